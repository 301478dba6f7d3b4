// File names are bytes; QString is UTF-16. A name that is not valid UTF-8 must still name
// its own file after a trip through QString: each byte that is not part of valid UTF-8 is
// carried as the lone low surrogate U+DC80..U+DCFF and turned back into that byte, so the
// file is opened, written and reported by its own bytes, never as the name with U+FFFD in
// its place (which may well be another file).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

// The path of a file as the engine's QString texts carry it.
QString PathFromNativeBytes(const char* bytes, qsizetype length);
QString PathFromNativeBytes(const QByteArray& bytes);

// The bytes of the file a QString path names (the reverse of PathFromNativeBytes).
QByteArray NativePathBytes(const QString& path);

// The file URL of a path, its bytes percent-encoded (QUrl::fromLocalFile would encode the
// U+DC80.. units as three bytes each, a name no other program finds), and the path of a local
// file URL, by the bytes it encodes (QUrl::toLocalFile would make U+FFFD of a byte that is not
// UTF-8); null for a URL that is no local file.
QUrl UrlFromNativePath(const QString& path);
QString PathFromFileUrl(const QUrl& url);

// The path as text to show or to store as tag text: each byte that is not UTF-8 is the
// replacement character U+FFFD, so that it is visibly marked (the path itself is unchanged).
QString PathDisplayText(const QString& path);

// The path's bytes for one line of a program's output: a control character (a new-line above
// all, which would split the line) is written as its C escape, and so is the backslash, so that
// every name reads back as itself; a byte that is not UTF-8 stays as it is.
QByteArray EscapedName(const QString& path);

// A sentence that names a folder or a user as its %1 with that name (native bytes) filled in as
// display text; empty where it names one and `subject` is empty. One without %1 as it is.
QString SentenceNaming(const QString& sentence, const std::string& subject);

// The path with every link and "." / ".." resolved, by its bytes (realpath); empty when it
// cannot be resolved.
QString RealPathOf(const QString& path);

// Whether the path names an item (links followed), and whether that item is a folder; by the
// path's bytes.
bool PathExists(const QString& path);
bool PathIsFolder(const QString& path);

// Opens the regular file a path names, by its bytes, for reading through `file` (which then
// owns the descriptor); false when it cannot be opened or is no regular file (a pipe or
// device would block a reader or never end). Qt's own path-taking readers would open the
// name's U+FFFD form instead.
bool OpenRegularFileForReading(const QString& path, QFile* file);

// The names in a folder (without "." and "..") as their bytes, sorted by them: the folder order.
// The temporaries of tag updates (live, or left by a killed writer) are left out: they are
// never files of the user's. Empty when the folder cannot be read, with the system error number in
// `*outError` when given (0 otherwise). Every listing of a folder's entries by name goes through
// here.
std::vector<QByteArray> FolderNameBytes(const QString& folder, int* outError = nullptr);
