// Tagged one-second media files made by ffmpeg, and an independent reader (mutagen) of what a file
// holds. Both run the tools by absolute path (/usr/bin/ffmpeg, /usr/bin/python3); tests skip when
// they are missing (HaveMediaTools), or fail where the peer readers are required (support/Peers.h).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace korvane::test
{

enum class MediaKind { MP3v23, MP3v24, M4A, FLAC, Ogg, AIFF, WAV };

// The extension a kind's file is made with ("mp3", "m4a", "flac", "ogg", "aif", "wav").
QString MediaKindExtension(MediaKind kind);

// Tags written when a test names none: title, artist, album, track 3 of 12, year, genre.
QMap<QString, QString> DefaultMediaTags();

// True when ffmpeg and mutagen are here.
bool HaveMediaTools();

// Writes a 440 Hz tone (one second, two channels unless asked otherwise) tagged with `tags`
// (ffmpeg -metadata names) to `path`. `encoding`, when given, are ffmpeg's output arguments in place
// of the kind's codec (a variant of the kind: ALAC, the movie header first); the kind's container
// stays. Returns whether the file was made.
bool MakeTaggedMediaFile(MediaKind kind, const QString& path, const QMap<QString, QString>& tags = DefaultMediaTags(),
                         int channels = 2, double seconds = 1.0, const QStringList& encoding = {});

// What mutagen reads: {"kind": class name, "length": seconds, "id3version": [2, 4, 0] for ID3,
// "tags": {key: [texts]}, "pictures": [{"type", "mime", "size", "md5"}],
// "applications": [{"id", "size", "md5", "head"}] (FLAC application blocks: the four-character
// id, then the payload's size, md5 and first four bytes)}. Empty when mutagen cannot read it.
// Tag keys: ID3 frame IDs ("TIT2", "TXXX:desc", "COMM"), MP4 atom names, Vorbis comment names in
// upper case.
QVariantMap ReadTagsWithMutagen(const QString& path);
// The same for many files at once (one reader run), in their order. The paths reach the reader as
// their bytes, so a name that is not UTF-8 is read as it is.
QVariantList ReadTagsWithMutagen(const QStringList& paths);

// The first text of a tag key as mutagen reads it; null when absent.
QString MutagenText(const QVariantMap& read, const QString& key);

// The md5 of the decoded audio (ffmpeg -f md5); empty on failure.
QString DecodedAudioMD5(const QString& path);

// Runs a program (no shell) and gives its standard output; exit status in *outStatus.
QByteArray RunProgram(const QString& program, const QStringList& arguments, int* outStatus = nullptr,
                      const QByteArray& input = {});

} // namespace korvane::test
