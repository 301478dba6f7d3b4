/*
 * Reads a media file into a row, a map from column identifier to value, and orders such rows for
 * sorting. ReadMediaListRow() opens and checks the file, LoadMediaFileIntoRow() fills in what the
 * file holds, and the path columns follow once the file is closed. One table, kWrittenColumns,
 * drives both the loading and the lookups of how a column is written. The comparison depends on
 * the value types chosen while loading: a number is a double, a missing number is "", and a
 * picture is a QImage.
 */
#include "app/browsers/MediaListRows.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>

#include <algorithm>
#include <cstdlib>

#include "engine/NativePaths.h"
#include "tags/mp3/MP3Tag.h"

using namespace MediaListKeys;

namespace
{

struct WrittenColumn {
    const char* identifier;
    MediaFileDataID dataID;
    MediaListColumnWrite kind;
};

// The two kTagKind columns have no data ID of their own; the loading loop passes over them, and
// their values come from MediaListTagVersionIndices(). An identifier is matched exactly, including
// its case.
constexpr WrittenColumn kWrittenColumns[] = {
    {"artist", kMediaFileDataIDArtist, MediaListColumnWrite::kText},
    {"title", kMediaFileDataIDTitle, MediaListColumnWrite::kText},
    {"grouping", kMediaFileDataIDGrouping, MediaListColumnWrite::kText},
    {"season", kMediaFileDataIDTVSeason, MediaListColumnWrite::kNumber},
    {"album", kMediaFileDataIDAlbum, MediaListColumnWrite::kText},
    {"genre", kMediaFileDataIDGenre, MediaListColumnWrite::kText},
    {"composer", kMediaFileDataIDComposer, MediaListColumnWrite::kText},
    {"comment", kMediaFileDataIDComment, MediaListColumnWrite::kText},
    {"year", kMediaFileDataIDYear, MediaListColumnWrite::kNumber},
    {"bpm", kMediaFileDataIDBPM, MediaListColumnWrite::kNumber},
    {"track", kMediaFileDataIDTrackNumber, MediaListColumnWrite::kNumber},
    {"total_tracks", kMediaFileDataIDTotalTracks, MediaListColumnWrite::kNumber},
    {"compilation", kMediaFileDataIDCompilation, MediaListColumnWrite::kNumber},
    {"ID3v1", kMediaFileDataIDNone, MediaListColumnWrite::kTagKind},
    {"ID3v2", kMediaFileDataIDNone, MediaListColumnWrite::kTagKind},
};

const WrittenColumn* FindWrittenColumn(const QString& column)
{
    for (const WrittenColumn& entry : kWrittenColumns) {
        if (column == QLatin1String(entry.identifier))
            return &entry;
    }
    return nullptr;
}

QString TextValue(MediaFileRef file, MediaFileDataID dataID)
{
    char* text = nullptr;
    // Missing text becomes an empty string and not an invalid value, so CompareValues() treats it
    // as text and sorts it before other texts when ascending.
    QString value = QStringLiteral("");
    if (MediaFileCopyString(file, dataID, &text) == noErr && text) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        value = decoder(QByteArray(text));
        // One malformed UTF-8 sequence replaces the whole text, so a partly decoded value is never
        // shown.
        if (decoder.hasError())
            value = QStringLiteral("?");
    }
    // The copied string belongs to the caller; free() accepts null, so the failure path needs no
    // branch of its own.
    free(text);
    return value;
}

QVariant NumberValue(MediaFileRef file, MediaFileDataID dataID)
{
    double value = 0;
    // Zero and negative numbers count as missing, so a year of 0 shows as an empty cell.
    // IsAbsent() relies on this "" when the other row has a number.
    if (MediaFileGetFloat(file, dataID, &value) == noErr && value > 0.0)
        return value;
    return QStringLiteral("");
}

// Orders kinds when two values differ in kind: numbers, texts, pictures.
int KindRank(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return 1;
    case QMetaType::QImage:
        return 2;
    default:
        return 0;
    }
}

bool IsNumber(const QVariant& value)
{
    return value.isValid() && value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QImage;
}

// A value is absent when missing, or "" set against a number.
bool IsAbsent(const QVariant& value, const QVariant& other)
{
    if (!value.isValid())
        return true;
    // The same "" is a present value beside another text and an absent one beside a number, which
    // is why the other side has to be passed in.
    return value.typeId() == QMetaType::QString && value.toString().isEmpty() && IsNumber(other);
}

int Sign(double difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// `main`: the absent value is the smallest (first ascending, last descending); otherwise absent
// values go after present ones. The result is ascending; the caller turns it for descending.
int CompareValues(const QVariant& va, const QVariant& vb, bool main, bool descending)
{
    // Example with 1999 as va and "" as vb: as the main column the result is 1 ascending and -1
    // descending, so the empty year comes first and then last. As a further column it is -1, which
    // puts the empty year last.
    const bool absentA = IsAbsent(va, vb), absentB = IsAbsent(vb, va);
    if (absentA && absentB)
        return 0;
    if (absentA || absentB) {
        const int aFirst = absentA ? -1 : 1; // absent as smallest
        if (main)
            return descending ? -aFirst : aFirst;
        return absentA ? 1 : -1;
    }
    // Stays 0 for two pictures, which have no order among themselves, so the next sort column
    // decides.
    int order = 0;
    const int rankA = KindRank(va), rankB = KindRank(vb);
    if (rankA != rankB)
        order = rankA < rankB ? -1 : 1;
    else if (rankA == 0)
        order = Sign(va.toDouble() - vb.toDouble());
    else if (rankA == 1)
        order = va.toString().compare(vb.toString(), Qt::CaseInsensitive);
    // The main column's result is already turned for descending here, as it is in the absent case
    // above, so negating it again would undo the direction.
    return main && descending ? -order : order;
}

} // namespace

const QStringList& MediaListColumnIdentifiers()
{
    static const QStringList identifiers = {
        QStringLiteral("number"),   QStringLiteral("image"),       QStringLiteral("filetype"),
        QStringLiteral("artist"),   QStringLiteral("album"),       QStringLiteral("title"),
        QStringLiteral("track"),    QStringLiteral("total_tracks"), QStringLiteral("year"),
        QStringLiteral("genre"),    QStringLiteral("composer"),    QStringLiteral("grouping"),
        QStringLiteral("comment"),  QStringLiteral("bpm"),         QStringLiteral("season"),
        QStringLiteral("compilation"), QStringLiteral("bitrate"),  QStringLiteral("artwork"),
        QStringLiteral("lyrics"),   QStringLiteral("ID3v1"),       QStringLiteral("ID3v2"),
        QStringLiteral("filenameonly"), QStringLiteral("filename"),
    };
    return identifiers;
}

MediaListColumnWrite MediaListColumnWriteKind(const QString& column)
{
    // Columns outside the table, such as "filename" or "bitrate", give kNone.
    const WrittenColumn* entry = FindWrittenColumn(column);
    return entry ? entry->kind : MediaListColumnWrite::kNone;
}

MediaFileDataID MediaListColumnDataID(const QString& column)
{
    const WrittenColumn* entry = FindWrittenColumn(column);
    return entry ? entry->dataID : kMediaFileDataIDNone;
}

QString MediaListBPMText(double bpm)
{
    // Written as a negation so that NaN ends here too, along with zero and negative values.
    if (!(bpm > 0.0))
        return QStringLiteral("");
    QString text = QString::asprintf("%.2f", bpm);
    // Stops at the decimal point, so zeros of the whole part survive: 120.00 becomes "120." and
    // then "120", while 99.50 becomes "99.5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Gives the tag versions of an MP3 file as small indices, with 0 for no tag. For ID3v1, 1 is plain
// and 2 is version 1.1; for ID3v2, 1, 2 and 3 stand for 2.2, 2.3 and 2.4. Other file types and
// other ID3v2 versions leave 0. MediaListTagBitsForRow() reads the same numbers, so the two must
// change together.
void MediaListTagVersionIndices(MediaFileRef file, int* outID3v1, int* outID3v2)
{
    *outID3v1 = 0;
    *outID3v2 = 0;
    MediaFileType type = kMediaFileTypeUnsupported;
    if (!file || MediaFileGetType(file, &type) != noErr || type != kMediaFileTypeMP3 || !file->mp3)
        return;
    uint32_t major = 0, minor = 0;
    if (MP3GetTagVersion(file->mp3, 0, &major, &minor) == noErr)
        *outID3v1 = minor == 1 ? 2 : 1;
    if (MP3GetTagVersion(file->mp3, 1, &major, &minor) == noErr) {
        if (major == 2)
            *outID3v2 = 1;
        else if (major == 3 && minor == 0)
            *outID3v2 = 2;
        else if (major == 4)
            *outID3v2 = 3;
    }
}

uint32_t MediaListTagBitsForRow(const QVariantMap& row)
{
    // The indices mean something only for MP3 rows; other types give no bits, whatever the row
    // holds.
    if (row.value(kFiletype).toString().compare(QLatin1String("MP3"), Qt::CaseInsensitive) != 0)
        return 0;
    uint32_t bits = 0;
    // A missing or zero index adds nothing. A row with ID3v1 at 2 and ID3v2 at 3 gives the bits
    // for 1.1 and 2.4 together.
    switch (row.value(kID3v1).toInt()) {
    case 1: bits |= kMediaFileUpdateID3v1; break;
    case 2: bits |= kMediaFileUpdateID3v11; break;
    default: break;
    }
    switch (row.value(kID3v2).toInt()) {
    case 1: bits |= kMediaFileUpdateID3v22; break;
    case 2: bits |= kMediaFileUpdateID3v23; break;
    case 3: bits |= kMediaFileUpdateID3v24; break;
    default: break;
    }
    return bits;
}

namespace
{

// The picture's bytes decoded at no more than `side` pixels a side (a JPEG picture at a reduced
// scale straight away); a null image when they cannot be decoded.
QImage DecodeListPicture(const QByteArray& bytes, int side)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    side = std::clamp(side, 1, kLargestListPicture);
    // Only shrinks: with a side of 100, a 1000 by 500 picture is read at 100 by 50, and a smaller
    // one keeps its size. The lower bound of 1 matters for very long pictures, where 1000 by 5
    // would otherwise round to a height of 0.
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

void LoadMediaFileIntoRow(MediaFileRef file, QVariantMap* row, const QString& presentMarker, int pictureSide)
{
    const char* shortType = MediaFileGetTypeShortString(file);
    row->insert(kFiletype, shortType ? QString::fromUtf8(shortType) : QStringLiteral(""));
    // BPM is left out of the number branch because its column holds formatted text, inserted after
    // the loop.
    for (const WrittenColumn& entry : kWrittenColumns) {
        const QString key = QLatin1String(entry.identifier);
        if (entry.kind == MediaListColumnWrite::kText)
            row->insert(key, TextValue(file, entry.dataID));
        else if (entry.kind == MediaListColumnWrite::kNumber && entry.dataID != kMediaFileDataIDBPM)
            row->insert(key, NumberValue(file, entry.dataID));
    }
    double bpm = 0;
    row->insert(QStringLiteral("bpm"),
                MediaFileGetFloat(file, kMediaFileDataIDBPM, &bpm) == noErr ? MediaListBPMText(bpm) : QStringLiteral(""));

    char* bitRate = nullptr;
    row->insert(kBitrate, MediaFileCopyBitRateString(file, &bitRate, nullptr) == noErr && bitRate
                              ? QString::fromUtf8(bitRate)
                              : QStringLiteral(""));
    free(bitRate);

    void* data = nullptr;
    uint32_t length = 0;
    // A file without artwork clears both keys, so a row that is loaded again does not keep a
    // picture that has since been removed.
    if (MediaFileCopyData(file, kMediaFileDataIDArtwork, &data, &length) == noErr && data && length > 0) {
        // A picture that cannot be decoded leaves the artwork keys as they were. The list shows
        // the picture at row height only: a small copy keeps every row light to hold and quick
        // to decode and paint.
        const QImage image =
            DecodeListPicture(QByteArray(static_cast<const char*>(data), qsizetype(length)), pictureSide);
        if (!image.isNull()) {
            row->insert(kImage, image);
            row->insert(kArtwork, presentMarker);
        }
    } else {
        row->insert(kArtwork, QStringLiteral(""));
        row->remove(kImage);
    }
    // Safe for both branches: the decoder worked on its own copy of the bytes, and the pointer may
    // be null.
    free(data);

    char* lyrics = nullptr;
    // Only the presence of lyrics is kept, as the marker text; the lyrics themselves are freed at
    // once.
    const bool hasLyrics = MediaFileCopyString(file, kMediaFileDataIDLyrics, &lyrics) == noErr && lyrics;
    free(lyrics);
    row->insert(kLyrics, hasLyrics ? presentMarker : QStringLiteral(""));

    int id3v1 = 0, id3v2 = 0;
    MediaListTagVersionIndices(file, &id3v1, &id3v2);
    row->insert(kID3v1, id3v1);
    row->insert(kID3v2, id3v2);
}

// Returns false for an empty path, a file that does not open or an unsupported type, and leaves
// the row untouched in those cases. Once the file is open, each way out closes it.
bool ReadMediaListRow(const QString& path, QVariantMap* row, const QString& presentMarker, int pictureSide)
{
    if (path.isEmpty())
        return false;
    MediaFileRef file = nullptr;
    if (MediaFileOpenWithOptions(NativePathBytes(path).constData(), &file, kMediaFileOpenAllowUntagged | kMediaFileOpenAudioOnly) !=
            noErr ||
        !file)
        return false;
    MediaFileType type = kMediaFileTypeUnsupported;
    if (MediaFileGetType(file, &type) != noErr || type == kMediaFileTypeUnsupported) {
        MediaFileClose(file);
        return false;
    }
    LoadMediaFileIntoRow(file, row, presentMarker, pictureSide);
    MediaFileClose(file);
    // The full path is kept as it came, since it identifies the file; only the name column goes
    // through PathDisplayText().
    row->insert(kFilename, path);
    row->insert(kFilenameOnly, PathDisplayText(QFileInfo(path).fileName()));
    return true;
}

int CompareMediaListRows(const QVariantMap& a, const QVariantMap& b, const MediaListSort& sort)
{
    // Without a main column all rows compare equal, even if further columns are set.
    if (sort.main.isEmpty())
        return 0;
    // Only the main column follows the descending flag. The further ones break ties in turn and
    // stay ascending: with artist descending and then album, artists run from Z to A while the
    // albums of one artist still run from A to Z.
    int order = CompareValues(a.value(sort.main), b.value(sort.main), true, sort.descending);
    if (order == 0 && !sort.sub1.isEmpty())
        order = CompareValues(a.value(sort.sub1), b.value(sort.sub1), false, false);
    if (order == 0 && !sort.sub2.isEmpty())
        order = CompareValues(a.value(sort.sub2), b.value(sort.sub2), false, false);
    return order;
}
