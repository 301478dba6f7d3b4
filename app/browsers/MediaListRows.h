// The rows of the media list window: what one media file contributes to a row (read on any
// thread), how rows compare when the list is sorted, and which tag kinds an MP3 row's two
// tag-version cells choose.
//
// A row is a QVariantMap keyed by column identifier and carries every key whether or not its
// column is shown. Absent values are stored as "" (the artwork picture, a QImage under "image", is
// left out instead). Numbers are doubles; "bpm" is a text.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

#include "tags/MediaFile.h"

namespace MediaListKeys
{
inline const QString kNumber = QStringLiteral("number");
inline const QString kFilename = QStringLiteral("filename");
inline const QString kFilenameOnly = QStringLiteral("filenameonly");
inline const QString kFiletype = QStringLiteral("filetype");
inline const QString kImage = QStringLiteral("image");
inline const QString kArtwork = QStringLiteral("artwork");
inline const QString kLyrics = QStringLiteral("lyrics");
inline const QString kID3v1 = QStringLiteral("ID3v1");
inline const QString kID3v2 = QStringLiteral("ID3v2");
inline const QString kBitrate = QStringLiteral("bitrate");
} // namespace MediaListKeys

// Every column identifier, in the table's default order.
const QStringList& MediaListColumnIdentifiers();

// How a column is written into a file when its cell is edited.
enum class MediaListColumnWrite { kNone, kText, kNumber, kTagKind };
MediaListColumnWrite MediaListColumnWriteKind(const QString& column);
// The data ID of a written column; kMediaFileDataIDNone for the others.
MediaFileDataID MediaListColumnDataID(const QString& column);

// The largest side a row's picture is kept at when the window needs no less.
inline constexpr int kLargestListPicture = 512;

// The row values of an open file: every tag key (filetype, texts, numbers, bpm, bit rate, artwork,
// lyrics, tag versions). The file-identity keys ("number", "filename", "filenameonly") are left
// alone. `presentMarker` is the text shown for present artwork and lyrics. `pictureSide` is the
// largest side, in pixels, at which the window shows the picture: the row keeps the picture
// decoded at no more than that (a JPEG picture is decoded at a reduced scale straight away); a
// picture that cannot be decoded leaves the artwork keys as they were.
void LoadMediaFileIntoRow(MediaFileRef file, QVariantMap* row, const QString& presentMarker,
                          int pictureSide = kLargestListPicture);
// Opens the file as the list does (untagged files allowed, audio only) and reads a whole row, with
// "filename" and "filenameonly" (not "number"); false when the file gets no row.
bool ReadMediaListRow(const QString& path, QVariantMap* row, const QString& presentMarker,
                      int pictureSide = kLargestListPicture);

// A positive BPM as "%.2f" without trailing zeros or point (120.50 -> "120.5"); "" otherwise.
QString MediaListBPMText(double bpm);
// The tag-version indices of an open MP3 file (ID3v1: 0 none, 1 "1.0", 2 "1.1"; ID3v2: 0 none or
// another revision, 1 2.2, 2 2.3.0, 3 2.4); both 0 for other files.
void MediaListTagVersionIndices(MediaFileRef file, int* outID3v1, int* outID3v2);
// The update bits the row's tag-version cells choose (0x01/0x02 for ID3v1 1/2, 0x04/0x08/0x80 for
// ID3v2 1/2/3); 0 for rows that are not MP3.
uint32_t MediaListTagBitsForRow(const QVariantMap& row);

// The sort columns of a list: the main column (descending or not) and up to two subordinate
// columns (always ascending). Empty identifiers are unset.
struct MediaListSort {
    QString main, sub1, sub2;
    bool descending = false;
};
// Negative, 0 or positive as a sorts before, with or after b. Strings compare without regard to
// case, "" first; an absent value sorts after a present one in every column. In the main and
// subordinate columns alike numbers come before texts and texts before pictures; "" against a
// number counts as absent.
int CompareMediaListRows(const QVariantMap& a, const QVariantMap& b, const MediaListSort& sort);
