// File names are bytes; QString is UTF-16. A name that is not valid UTF-8 must still name
// its own file after a trip through QString: each byte that is not part of valid UTF-8 is
// carried as the lone low surrogate U+DC80..U+DCFF and turned back into that byte, so the
// file is opened, written and reported by its own bytes, never as the name with U+FFFD in
// its place (which may well be another file).
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The path of a file as the engine's QString texts carry it.
QString PathFromNativeBytes(const char* bytes, qsizetype length);
QString PathFromNativeBytes(const QByteArray& bytes);

// The bytes of the file a QString path names (the reverse of PathFromNativeBytes).
QByteArray NativePathBytes(const QString& path);

// The path with every link and "." / ".." resolved, by its bytes (realpath); empty when it
// cannot be resolved.
QString RealPathOf(const QString& path);

// The names in a folder (without "." and "..") as their bytes, sorted by them: the folder order.
// Empty when the folder cannot be read.
std::vector<QByteArray> FolderNameBytes(const QString& folder);
