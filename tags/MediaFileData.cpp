// Data access by data ID: display names and export keys, and the typed get, set,
// merge and remove calls, each handed to the format module of the handle's type.

#include "tags/MediaFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tags/exif/EXIFFile.h"
#include "tags/flac/FLACFile.h"
#include "tags/iff/IFFFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v1.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"
#include "tags/mp3/MPEGHeader.h"
#include "tags/mp4/MP4File.h"
#include "tags/ogg/OggVorbis.h"
#include "utility/StdioFiles.h"
#include "utility/Strings.h"

namespace
{

using korvane::mp3::IsIntegerTextID;
using korvane::mp3::IsReadOnlyIntegerID;

// One row ties a data ID to the two texts the name calls hand out. Both are string literals, so
// callers get pointers that stay valid for the whole run and must not be freed. The export key is
// set in every row, which lets the key search compare it without a NULL test; the display name may
// be NULL.
struct DataIDInfo {
    MediaFileDataID dataID;
    const char* name;      // display name; NULL: "(unidentified)"
    const char* exportKey; // the enumerator's name
};

// Adjacent string literals are joined at compile time: field "Album" yields the key
// "kMediaFileDataIDAlbum". The number is typed by hand, so it has to agree with the constant of
// that name in MediaFile.h; the compiler does not compare the two.
#define DATA_ID(number, display, field)                                                                                \
    {                                                                                                                  \
        number, display, "kMediaFileDataID" field                                                                      \
    }

// Searched from front to back in both directions, by ID and by key, so neither may occur twice: a
// second row would never be found. Display name and key may differ, as for 10 ("Encoder", but
// EncodedBy) and 155 ("Album Artist", but BandOrOrchestra). A new data ID needs a row here, or it
// has no export key.
const DataIDInfo kDataIDs[] = {
    DATA_ID(0, "None", "None"),
    DATA_ID(1, "Album", "Album"),
    DATA_ID(2, "Artist", "Artist"),
    DATA_ID(3, "Bit Rate", "BitRate"),
    DATA_ID(4, "BPM", "BPM"),
    DATA_ID(5, "Channels", "Channels"),
    DATA_ID(6, "Comment", "Comment"),
    DATA_ID(7, "Compilation", "Compilation"),
    DATA_ID(8, "Composer", "Composer"),
    DATA_ID(9, "Disk Number", "DiskNumber"),
    DATA_ID(10, "Encoder", "EncodedBy"),
    DATA_ID(11, "File ID", "FileID"),
    DATA_ID(12, "Filename", "Filename"),
    DATA_ID(13, "File path", "FilePath"),
    DATA_ID(14, "File Size", "FileSize"),
    DATA_ID(15, "Genre", "Genre"),
    DATA_ID(16, "Involved People", "InvolvedPeople"),
    DATA_ID(17, "Kind", "Kind"),
    DATA_ID(18, "Lyrics", "Lyrics"),
    DATA_ID(19, "Play Count", "PlayCount"),
    DATA_ID(20, "Sample Rate", "SampleRate"),
    DATA_ID(21, "Sort Order", "SortOrder"),
    DATA_ID(22, "Title", "Title"),
    DATA_ID(23, "Disks", "TotalDisks"),
    DATA_ID(24, "Play Time", "PlayTime"),
    DATA_ID(25, "Total Tracks", "TotalTracks"),
    DATA_ID(26, "Track Number", "TrackNumber"),
    DATA_ID(27, "Version", "Version"),
    DATA_ID(28, "Volume", "Volume"),
    DATA_ID(29, "Year", "Year"),
    DATA_ID(30, "Time", "Time"),
    DATA_ID(31, "Size", "Size"),
    DATA_ID(32, "Tag Version", "TagVersion"),
    DATA_ID(33, "Parent0", "Parent0"),
    DATA_ID(34, "Parent1", "Parent1"),
    DATA_ID(35, "Parent2", "Parent2"),
    DATA_ID(36, "Parent3", "Parent3"),
    DATA_ID(37, "Parent4", "Parent4"),
    DATA_ID(38, "Parent5", "Parent5"),
    DATA_ID(39, "Parent6", "Parent6"),
    DATA_ID(40, "Parent7", "Parent7"),
    DATA_ID(41, "Parent8", "Parent8"),
    DATA_ID(42, "Parent9", "Parent9"),
    DATA_ID(100, "Cover Art", "Artwork"),
    DATA_ID(101, "Grouping", "Grouping"),
    DATA_ID(102, "Network", "TVNetwork"),
    DATA_ID(103, "Show", "TVShow"),
    DATA_ID(104, "Episode", "TVEpisode"),
    DATA_ID(105, "Season", "TVSeason"),
    DATA_ID(106, "File Kind", "FileKind"),
    DATA_ID(150, "MetaData Size", "MetaDataSize"),
    DATA_ID(151, "Artwork Back", "ArtworkBack"),
    DATA_ID(152, "Artwork Misc", "ArtworkMisc"),
    DATA_ID(153, "Tag Frame Count", "TagFrameCount"),
    DATA_ID(154, "Publisher", "Publisher"),
    DATA_ID(155, "Album Artist", "BandOrOrchestra"),
    DATA_ID(156, nullptr, "Podcast"),
    DATA_ID(160, "Sort Name", "SortName"),
    DATA_ID(161, "Sort Album", "SortAlbum"),
    DATA_ID(162, "Sort Artist", "SortArtist"),
    DATA_ID(163, "Sort Composer", "SortComposer"),
    DATA_ID(164, "Sort Album Artist", "SortAlbumArtist"),
    DATA_ID(165, "Sort Show", "SortShow"),
    DATA_ID(200, "ISRC", "ISRC"),
    DATA_ID(201, "Location", "Location"),
    DATA_ID(202, "Contact", "Contact"),
    DATA_ID(203, "Date", "Date"),
    DATA_ID(204, "Organization", "Organization"),
    DATA_ID(205, "Performer", "Performer"),
    DATA_ID(206, "Copoyright", "Copyright"),
    DATA_ID(207, "Description", "Description"),
    DATA_ID(208, "License", "License"),
    DATA_ID(209, "Ensemble", "Ensemble"),
    DATA_ID(210, "Lyricist", "Lyricist"),
    DATA_ID(211, "Arranger", "Arranger"),
    DATA_ID(212, "Author", "Author"),
    DATA_ID(300, "BWF Description", "BWFDescription"),
    DATA_ID(301, "BWF Originator", "BWFOriginator"),
    DATA_ID(302, "BWF Originater Reference", "BWFOriginatorReference"),
    DATA_ID(303, "BWF Originator Date", "BWFOriginatorDate"),
    DATA_ID(304, "BWF Originator Time", "BWFOriginatorTime"),
    DATA_ID(305, "BWF UMID", "BWFUMID"),
    DATA_ID(306, "BWF Coding History", "BWFCodingHistory"),
    DATA_ID(400, "Filename Clean", "FilenameClean"),
    DATA_ID(501, "Make", "Make"),
    DATA_ID(502, "Model", "Model"),
};

#undef DATA_ID

// Returns a pointer into the constant table, or NULL for a number without a row. The IDs have gaps
// (42 is followed by 100), so the number cannot serve as an index and the rows are compared one by
// one.
const DataIDInfo* FindDataID(MediaFileDataID dataID)
{
    for (const DataIDInfo& info : kDataIDs)
        if (info.dataID == dataID)
            return &info;
    return nullptr;
}

// A base-10 number at the start of a text: leading blanks, an optional sign, digits;
// 0 when there are none. Saturates instead of overflowing.
int32_t ParseLeadingInteger(const char* text)
{
    const char* p = text;
    // These are the six characters isspace accepts in the C locale, spelled out so that the result
    // does not depend on the locale in force.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    // Only one sign is taken. In "--5" the second one stops the digit loop at once and the result
    // is 0.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // 64 bits leave room for one more digit before the cap is applied: the largest intermediate
    // value is 2147483648 * 10 + 9.
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // The cap is one above INT32_MAX because that is the magnitude of INT32_MIN: "-2147483648"
        // comes through exactly, and a longer negative number ends there too. Later digits are
        // still consumed but can no longer raise the value.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only a positive number can still be at 2147483648 here; it is lowered to 2147483647 so that
    // the cast below fits.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int32_t(value);
}

// The common exit for texts of this layer: `length` bytes plus a NUL in a new block from malloc,
// which the caller releases with free. The source need not be NUL-terminated, so parts of a path
// can be passed directly. *outText is written only on success.
OSStatus CopyText(const char* bytes, size_t length, char** outText)
{
    // A NULL outText asks for the status alone; nothing is allocated and the call succeeds.
    if (!outText)
        return 0;
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text)
        return kNoMemoryErr;
    memcpy(text, bytes, length);
    text[length] = '\0';
    *outText = text;
    return 0;
}

OSStatus CopyFormattedInteger(int32_t value, char** outText)
{
    // The longest result, "-2147483648", takes 11 characters and the NUL, so nothing is cut off
    // and `length` is also the number of bytes in the buffer.
    char buffer[16];
    int length = snprintf(buffer, sizeof buffer, "%d", value);
    if (length < 0)
        return kUnknownErr;
    return CopyText(buffer, size_t(length), outText);
}

// The IDs answered from the handle's path for every type; *outHandled tells whether
// the ID is one of them.
OSStatus CopyPathString(MediaFileRef ref, MediaFileDataID dataID, char** outText, bool* outHandled)
{
    *outHandled = true;
    // Parent0 lies outside this range, so it is not answered from the path and goes on to the
    // format modules like any other ID.
    bool parent = dataID >= kMediaFileDataIDParent1 && dataID <= kMediaFileDataIDParent9;
    if (dataID != kMediaFileDataIDFilename && dataID != kMediaFileDataIDFilenameClean &&
        dataID != kMediaFileDataIDFilePath && !parent) {
        *outHandled = false;
        // The status means nothing here; the caller looks at *outHandled first.
        return 0;
    }
    const char* path = ref->path;
    if (!path)
        return kNotFoundErr;
    if (dataID == kMediaFileDataIDFilePath)
        return CopyText(path, strlen(path), outText);
    const char* name = nullptr;
    uint32_t length = 0;
    // The distance from Parent0 is the level asked for: Parent1 (34) gives 1, the folder holding
    // the file, and Parent3 (36) gives 3. Both calls deliver a start and a length, which is why
    // the name is copied by length below.
    OSStatus err = parent ? FilePathGetNthParentName(path, int32_t(dataID - kMediaFileDataIDParent0), &name, &length)
                          : FilePathGetName(path, &name, &length);
    if (err)
        return err;
    if (dataID != kMediaFileDataIDFilenameClean)
        return CopyText(name, length, outText);
    // The name up to the dot that begins its extension.
    char* whole = nullptr;
    // StringFileExtension is given no length, so it needs a NUL-terminated text of the name alone.
    // This copy serves only to find where the extension begins.
    err = CopyText(name, length, &whole);
    if (err)
        return err;
    const char* extension = StringFileExtension(whole);
    // The result points behind the dot, so one more character is dropped: in "song.mp3" the
    // extension starts at offset 5 and the length becomes 4, "song". A name without an extension
    // gives an empty text and keeps its full length.
    if (*extension)
        length = uint32_t(extension - whole - 1);
    // Only the length is carried on from here. `extension` points into this copy and must not be
    // used after the free; the final copy is taken from `name` again.
    free(whole);
    return CopyText(name, length, outText);
}

// ---------------------------------------------------------------------------
// MP4 column

// The item slot of an MP4 text field, or kMP4SlotNone.
int32_t MP4TextSlot(MediaFileDataID dataID)
{
    // One mapping serves reading and writing, so a field added here becomes available both ways.
    // Genre and lyrics are left out because the callers hand them to calls of their own first.
    switch (dataID) {
    case kMediaFileDataIDAlbum:
        return kMP4SlotAlbum;
    case kMediaFileDataIDArtist:
        return kMP4SlotArtist;
    case kMediaFileDataIDComment:
        return kMP4SlotComment;
    case kMediaFileDataIDComposer:
        return kMP4SlotWriter;
    case kMediaFileDataIDEncodedBy:
        return kMP4SlotTool;
    case kMediaFileDataIDTitle:
        return kMP4SlotName;
    case kMediaFileDataIDGrouping:
        return kMP4SlotGrouping;
    case kMediaFileDataIDTVNetwork:
        return kMP4SlotTVNetwork;
    case kMediaFileDataIDTVShow:
        return kMP4SlotTVShow;
    case kMediaFileDataIDTVEpisode:
        return kMP4SlotTVEpisode;
    case kMediaFileDataIDBandOrOrchestra:
        return kMP4SlotAlbumArtist;
    case kMediaFileDataIDDescription:
        return kMP4SlotDescription;
    default:
        return kMP4SlotNone;
    }
}

// Genre and lyrics have their own readers in the MP4 module; the other text fields are read from
// the item slot that MP4TextSlot names.
OSStatus MP4CopyStringByID(MP4File* file, MediaFileDataID dataID, char** outText)
{
    switch (dataID) {
    case kMediaFileDataIDGenre:
        return MP4FileCopyGenre(file, outText);
    case kMediaFileDataIDLyrics:
        return MP4FileCopyLyrics(file, kLineEndingLF, outText);
    default:
        break;
    }
    int32_t slot = MP4TextSlot(dataID);
    // This test has to come before the array access: kMP4SlotNone marks a missing slot and is not
    // an index into file->slots.
    if (slot == kMP4SlotNone)
        return kUnsupportedErr;
    return MP4FileCopyString(file, file->slots[slot], outText);
}

// The counterpart of MP4CopyStringByID, with the same split. Writing passes the slot number
// together with the item path belonging to it, not the slot's present content.
OSStatus MP4SetStringByID(MP4File* file, MediaFileDataID dataID, const char* text)
{
    switch (dataID) {
    case kMediaFileDataIDGenre:
        return MP4FileSetGenre(file, text);
    case kMediaFileDataIDLyrics:
        return MP4FileSetLyrics(file, text);
    default:
        break;
    }
    int32_t slot = MP4TextSlot(dataID);
    if (slot == kMP4SlotNone)
        return kUnsupportedErr;
    return MP4FileSetString(file, slot, MP4SlotItemPath(slot), text);
}

// Each case reads into a local value, and *outValue is written only after success, so a caller's
// variable keeps its old content on an error. outValue may be NULL when only the status matters.
OSStatus MP4GetIntegerByID(MP4File* file, MediaFileDataID dataID, int32_t* outValue)
{
    int32_t value = 0;
    OSStatus err = 0;
    switch (dataID) {
    case kMediaFileDataIDBPM:
        err = MP4FileGetTempo(file, &value);
        break;
    case kMediaFileDataIDCompilation: {
        uint8_t flag = 0;
        err = MP4FileGetCompilation(file, &flag);
        // Any nonzero flag byte is reported as 1, so callers can compare with 1.
        value = flag ? 1 : 0;
        break;
    }
    case kMediaFileDataIDDiskNumber:
        // Number and total share one item. The NULL argument stands for the half that was not
        // asked for; the next case asks for the other half.
        err = MP4FileGetDiskInfo(file, &value, nullptr);
        break;
    case kMediaFileDataIDTotalDisks:
        err = MP4FileGetDiskInfo(file, nullptr, &value);
        break;
    case kMediaFileDataIDTrackNumber:
        err = MP4FileGetTrackInfo(file, &value, nullptr);
        break;
    case kMediaFileDataIDTotalTracks:
        err = MP4FileGetTrackInfo(file, nullptr, &value);
        break;
    case kMediaFileDataIDYear: {
        char* text = nullptr;
        // The year is kept as text, which may hold a whole date: "2004-05-01" is read up to the
        // first character that is no digit and gives 2004. A text without leading digits gives 0
        // with a success status.
        err = MP4FileCopyString(file, file->slots[kMP4SlotDay], &text);
        if (!err) {
            value = ParseLeadingInteger(text);
            free(text);
        }
        break;
    }
    case kMediaFileDataIDTVSeason: {
        uint32_t season = 0;
        err = MP4FileGetTVSeason(file, &season);
        value = int32_t(season);
        break;
    }
    case kMediaFileDataIDFileKind: {
        uint8_t kind = 0;
        err = MP4FileGetVideoKind(file, &kind);
        value = kind;
        break;
    }
    default:
        // Leaves directly, so an unsupported field cannot reach the assignment below with its
        // initial 0.
        return kUnsupportedErr;
    }
    if (!err && outValue)
        *outValue = value;
    return err;
}

// Takes the same fields as MP4GetIntegerByID. Flags are reduced to 0 or 1, and each half of a
// number and total pair is set without touching the other.
OSStatus MP4SetIntegerByID(MP4File* file, MediaFileDataID dataID, int32_t value)
{
    switch (dataID) {
    case kMediaFileDataIDBPM:
        return MP4FileSetTempo(file, value);
    case kMediaFileDataIDCompilation:
        return MP4FileSetCompilation(file, value != 0 ? 1 : 0);
    // The trkn and disk items hold unsigned numbers, and a negative argument to the setters keeps
    // the current value: a number below 0 asked for is refused rather than passed over.
    case kMediaFileDataIDDiskNumber:
        // The -1 tells the setter to keep the stored total. Setting disk 2 in "1 of 3" therefore
        // gives "2 of 3", and the next case does the reverse.
        return value < 0 ? kRangeErr : MP4FileSetDiskInfo(file, value, -1);
    case kMediaFileDataIDTotalDisks:
        return value < 0 ? kRangeErr : MP4FileSetDiskInfo(file, -1, value);
    case kMediaFileDataIDTrackNumber:
        return value < 0 ? kRangeErr : MP4FileSetTrackInfo(file, value, -1);
    case kMediaFileDataIDTotalTracks:
        return value < 0 ? kRangeErr : MP4FileSetTrackInfo(file, -1, value);
    case kMediaFileDataIDYear: {
        // The day item gets the bare number, so a full date stored there is replaced: setting 2005
        // over "2004-05-01" leaves "2005".
        char text[16];
        snprintf(text, sizeof text, "%d", value);
        return MP4FileSetString(file, kMP4SlotDay, MP4SlotItemPath(kMP4SlotDay), text);
    }
    case kMediaFileDataIDTVSeason:
        return MP4FileSetTVSeason(file, uint32_t(value));
    case kMediaFileDataIDFileKind:
        return MP4FileSetVideoKind(file, uint8_t(value));
    default:
        return kUnsupportedErr;
    }
}

// Cover art is the only binary field of this column; the bytes and their ownership are as the MP4
// module delivers them.
OSStatus MP4CopyDataByID(MP4File* file, MediaFileDataID dataID, void** outData, uint32_t* outLength)
{
    if (dataID != kMediaFileDataIDArtwork)
        return kUnsupportedErr;
    return MP4FileCopyCoverArt(file, outData, outLength);
}

OSStatus MP4SetDataByID(MP4File* file, MediaFileDataID dataID, const void* data, uint32_t length)
{
    if (dataID != kMediaFileDataIDArtwork)
        return kUnsupportedErr;
    return MP4FileSetCoverArt(file, data, length);
}

// ---------------------------------------------------------------------------
// MP3 column

constexpr OSType Code(const char (&s)[5])
{
    // The parameter is a reference to exactly five characters, four letters and the NUL, so a
    // frame name of the wrong length does not compile.
    return MP3FrameCode(s);
}

// The frames MediaFileRemoveData removes for a data ID (the second may be 0); an ID
// without an entry is itself taken as a frame code.
void MP3RemovalFrames(MediaFileDataID dataID, OSType* first, OSType* second)
{
    *second = 0;
    // Several fields can live in one frame, and removal works on whole frames: removing the disk
    // number also removes the total in TPOS, and the same holds for track number and total in
    // TRCK. A field that ID3v2.3 and ID3v2.4 keep in different frames names both, so that it goes
    // whichever version the tag has.
    switch (dataID) {
    case kMediaFileDataIDAlbum:
        *first = Code("TALB");
        break;
    case kMediaFileDataIDArtist:
        *first = Code("TPE1");
        break;
    case kMediaFileDataIDBPM:
        *first = Code("TBPM");
        break;
    case kMediaFileDataIDComment:
        *first = Code("COMM");
        break;
    case kMediaFileDataIDCompilation:
        *first = Code("TCMP");
        break;
    case kMediaFileDataIDComposer:
        *first = Code("TCOM");
        break;
    case kMediaFileDataIDDiskNumber:
    case kMediaFileDataIDTotalDisks:
        *first = Code("TPOS");
        break;
    case kMediaFileDataIDEncodedBy:
        *first = Code("TENC");
        break;
    case kMediaFileDataIDGenre:
        *first = Code("TCON");
        break;
    case kMediaFileDataIDInvolvedPeople:
        *first = Code("IPLS"), *second = Code("TIPL");
        break;
    case kMediaFileDataIDLyrics:
        *first = Code("USLT");
        break;
    case kMediaFileDataIDPlayCount:
        *first = Code("PCNT");
        break;
    case kMediaFileDataIDSortOrder:
        *first = Code("TSOP");
        break;
    case kMediaFileDataIDTitle:
        *first = Code("TIT2");
        break;
    case kMediaFileDataIDTotalTracks:
    case kMediaFileDataIDTrackNumber:
        *first = Code("TRCK");
        break;
    case kMediaFileDataIDVolume:
        *first = Code("RVAD");
        break;
    case kMediaFileDataIDYear:
        *first = Code("TYER"), *second = Code("TDRC");
        break;
    case kMediaFileDataIDArtwork:
        *first = Code("APIC");
        break;
    case kMediaFileDataIDGrouping:
        *first = Code("TIT1");
        break;
    case kMediaFileDataIDPublisher:
        *first = Code("TPUB");
        break;
    case kMediaFileDataIDBandOrOrchestra:
        *first = Code("TPE2");
        break;
    case kMediaFileDataIDPodcast:
        *first = Code("PCST");
        break;
    case kMediaFileDataIDISRC:
        *first = Code("TSRC");
        break;
    default:
        *first = dataID;
        break;
    }
}

// ---------------------------------------------------------------------------
// Ogg and FLAC columns: named comments

// The comment name of a text field; NULL when the field has none.
const char* CommentName(MediaFileDataID dataID)
{
    // Shared by both comment formats, for reading and writing. The names are literals and are not
    // freed. The encoder is missing because it is not reached by a comment name here, and the
    // number fields are missing because NumberCommentsOf lists theirs.
    switch (dataID) {
    case kMediaFileDataIDAlbum:
        return "ALBUM";
    case kMediaFileDataIDArtist:
        return "ARTIST";
    case kMediaFileDataIDComment:
        return "COMMENT";
    case kMediaFileDataIDComposer:
        return "COMPOSER";
    case kMediaFileDataIDGenre:
        return "GENRE";
    case kMediaFileDataIDTitle:
        return "TITLE";
    case kMediaFileDataIDISRC:
        return "ISRC";
    case kMediaFileDataIDLocation:
        return "LOCATION";
    case kMediaFileDataIDContact:
        return "CONTACT";
    case kMediaFileDataIDDate:
        return "DATE";
    case kMediaFileDataIDOrganization:
        return "ORGANIZATION";
    case kMediaFileDataIDPerformer:
        return "PERFORMER";
    case kMediaFileDataIDCopyright:
        return "COPYRIGHT";
    case kMediaFileDataIDDescription:
        return "DESCRIPTION";
    case kMediaFileDataIDLicense:
        return "LICENSE";
    case kMediaFileDataIDEnsemble:
        return "ENSEMBLE";
    case kMediaFileDataIDLyricist:
        return "LYRICIST";
    case kMediaFileDataIDArranger:
        return "ARRANGER";
    case kMediaFileDataIDAuthor:
        return "AUTHOR";
    default:
        return nullptr;
    }
}

// The comments a number field of the Ogg and FLAC comments is held in. Taggers spell the disc
// number, the track total and the disc total in more than one way, and write a track or disc
// number with its total ("3/12"), so that a total may also be held after the "/" of its
// number's comments.
struct NumberComments {
    // The field's own comments, in the order they are read; the first is the one written to a
    // file that holds none. NULL after the last (and for a field that is no number comment).
    const char* names[3];
    // For a total: its number's comments, the one other readers take first ahead. NULL after
    // the last.
    const char* numbers[2];
    // For a track or disc number: its total's field.
    MediaFileDataID total;
};

// Describes how a number field is spelled in the two comment formats. Entries not listed in an
// initializer become NULL, which ends the loops over the arrays. An empty names[0] is how callers
// recognise a field that is no number comment.
NumberComments NumberCommentsOf(MediaFileDataID dataID, bool flac)
{
    switch (dataID) {
    case kMediaFileDataIDBPM:
        return {{"BPM"}, {}, kMediaFileDataIDNone};
    case kMediaFileDataIDYear:
        return {{"YEAR"}, {}, kMediaFileDataIDNone};
    case kMediaFileDataIDCompilation: // the Ogg module keeps it as a flag of its own
        // For Ogg the name is NULL, which makes the field unsupported here. That case does not
        // arise in the integer calls, as OggGetIntegerForID and OggSetIntegerForID take
        // Compilation out beforehand.
        return {{flac ? "COMPILATION" : nullptr}, {}, kMediaFileDataIDNone};
    case kMediaFileDataIDTrackNumber:
        return {{"TRACKNUMBER"}, {}, kMediaFileDataIDTotalTracks};
    case kMediaFileDataIDTotalTracks:
        // Both formats know both spellings but prefer different ones. The order decides which is
        // read when a file holds both, and the first is the one created in a file that has
        // neither: TOTALTRACKS in FLAC, TRACKTOTAL in Ogg.
        return {{flac ? "TOTALTRACKS" : "TRACKTOTAL", flac ? "TRACKTOTAL" : "TOTALTRACKS"},
                {"TRACKNUMBER"},
                kMediaFileDataIDNone};
    case kMediaFileDataIDDiskNumber:
        // DISC is read ahead of DISCNUMBER, while the total below looks behind the "/" of
        // DISCNUMBER first. The two orders are separate rules and must not be made equal without
        // thought.
        return {{"DISC", "DISCNUMBER"}, {}, kMediaFileDataIDTotalDisks};
    case kMediaFileDataIDTotalDisks:
        return {{"DISCC", "DISCTOTAL", "TOTALDISCS"}, {"DISCNUMBER", "DISC"}, kMediaFileDataIDNone};
    default:
        // All pointers are NULL, so reading and writing both answer kUnsupportedErr.
        return {};
    }
}

// The comments of an open Ogg or FLAC file as the number fields use them.
struct Comments {
    // Selects the spellings in NumberCommentsOf; the access itself goes through the two functions
    // below.
    bool flac;
    OSStatus absent; // the module's status for a comment the file does not hold
    // The value of the first comment of exactly that name (case aside), a text the caller frees.
    std::function<OSStatus(const char* name, char** outText)> copy;
    // Puts NAME=text in the place of the first comment of that name, or appends it.
    std::function<OSStatus(const char* name, const char* text)> set;

    // Whether the file holds a comment of that name (a FLAC entry without "=" counts).
    bool holds(const char* name) const
    {
        // Only the module's own "absent" status means that the comment is missing. Any other
        // failure counts as held, so that SetNumberComment does not add a second entry beside one
        // that merely could not be read.
        char* text = nullptr;
        const OSStatus err = copy(name, &text);
        free(text);
        return err != absent;
    }
    // The total after the "/" of that comment ("3/12" gives 12); 0 when there is none.
    int32_t totalIn(const char* name) const
    {
        char* text = nullptr;
        // The text is searched only after a successful copy; a failed one may leave the pointer
        // NULL. `slash` points into the text, so the number has to be read before the free below.
        const char* slash = copy(name, &text) == noErr ? strchr(text, '/') : nullptr;
        const long total = slash ? strtol(slash + 1, nullptr, 10) : 0;
        free(text);
        // An empty or unreadable total, as in "3/" or "3/x", gives 0 and is treated like a comment
        // without a "/". Negative totals and those too large for 32 bits are treated the same way.
        return total > 0 && total <= INT32_MAX ? int32_t(total) : 0;
    }
};

// Binds the number code to an Ogg file. The functions keep the bare file pointer, so the result
// must not outlive the open file; the callers here use it as a temporary for one call.
Comments OggComments(OggVorbisFile* file)
{
    return {
        false, kOggVorbisNoCommentErr,
        [file](const char* name, char** out) { return OggVorbisFileCopyDataAsNamed(file, name, out); },
        [file](const char* name, const char* text) { return OggVorbisFileSetCommentDataAsNamed(file, name, text); }};
}

// The FLAC counterpart of OggComments. The absent status has to be the one this module returns for
// a missing comment: with a wrong one, reading would stop at the first name instead of trying the
// next spelling.
Comments FLACComments(FLACFile* file)
{
    return {true, kNotFoundErr, [file](const char* name, char** out) { return FLACFileCopyString(file, name, out); },
            [file](const char* name, const char* text) { return FLACFileSetString(file, name, text); }};
}

// Reads a number comment as a base-10 number: the first of the field's comments the file holds;
// for a total the file holds under none of them, the total after the "/" of its number.
OSStatus GetNumberComment(const Comments& comments, MediaFileDataID dataID, int32_t* outValue)
{
    const NumberComments field = NumberCommentsOf(dataID, comments.flac);
    // Also the way out for IDs that are no number at all, since the integer calls of both formats
    // send everything they do not know here.
    if (!field.names[0])
        return kUnsupportedErr;
    for (const char* name : field.names) {
        if (!name)
            break;
        char* text = nullptr;
        const OSStatus err = comments.copy(name, &text);
        // A comment without digits reads as 0 and still counts as found, so the other spellings
        // are not tried.
        const int32_t value = err == noErr ? ParseLeadingInteger(text) : 0;
        free(text);
        if (err == noErr && outValue)
            *outValue = value;
        // Success and real errors both end the search. Only an absent comment leads on to the next
        // spelling, so a read error is not hidden by a later name.
        if (err != comments.absent)
            return err;
    }
    // Reached only when none of the field's own comments is there. With just TRACKNUMBER=3/12 in
    // the file, the track total comes out as 12. For fields other than totals the array is empty
    // and the loop ends at once.
    for (const char* name : field.numbers) {
        if (!name)
            break;
        if (const int32_t total = comments.totalIn(name); total != 0) {
            if (outValue)
                *outValue = total;
            return noErr;
        }
    }
    return comments.absent;
}

// Sets a number comment as "%d". The file keeps its spellings of the field: the value goes to each
// comment of the field the file holds, a total also after the "/" of its number's comments ("1/2"
// becomes "1/3"), and to the field's first name only where the file holds it nowhere, so that no
// second, disagreeing entry appears beside the one another reader takes. A track or disc number
// is written as the number alone: the total its old text held (that of the comment other readers
// take first) goes to the total's first name when the file holds none of the total's own.
OSStatus SetNumberComment(const Comments& comments, MediaFileDataID dataID, int32_t value)
{
    // Works in three steps: rescue the old total, rewrite totals behind a "/", then rewrite the
    // field's own comments. An error stops at once, and comments already changed in memory stay
    // changed.
    const NumberComments field = NumberCommentsOf(dataID, comments.flac);
    if (!field.names[0])
        return kUnsupportedErr;
    char text[16];
    if (field.total != kMediaFileDataIDNone) {
        // Writing a track or disc number replaces the whole comment, so a total behind its "/"
        // would be lost. Example for FLAC: TRACKNUMBER=3/12 set to 5 first adds TOTALTRACKS=12,
        // then becomes TRACKNUMBER=5.
        const NumberComments total = NumberCommentsOf(field.total, comments.flac);
        // A total comment of its own under any spelling takes precedence; the one behind the "/"
        // is then dropped, even if it differs.
        bool heldApart = false;
        for (const char* name : total.names)
            heldApart = heldApart || (name && comments.holds(name));
        // The first comment with a usable total wins: with DISCNUMBER=1/2 and DISC=1/3 the 2 is
        // kept.
        int32_t kept = 0;
        for (const char* name : total.numbers)
            if (name && kept == 0)
                kept = comments.totalIn(name);
        snprintf(text, sizeof text, "%d", int(kept));
        // This has to happen before the number is written below, which erases the only other copy.
        // If it fails, the number comment is still as it was.
        if (kept != 0 && !heldApart)
            if (OSStatus err = comments.set(total.names[0], text); err != noErr)
                return err;
    }
    // The buffer is used a second time; the kept total in it has been stored by now.
    snprintf(text, sizeof text, "%d", int(value));
    // Becomes true once the value has been placed somewhere; only while it stays false is a new
    // comment created at the end.
    bool held = false;
    // Does something for totals only, as the list is empty for other fields. Every listed comment
    // with a "/" is updated, not just the first, so that DISCNUMBER and DISC do not end up
    // disagreeing.
    for (const char* name : field.numbers) {
        char* old = nullptr;
        const char* slash = name && comments.copy(name, &old) == noErr ? strchr(old, '/') : nullptr;
        // Keeps the old text up to and including the "/" and puts the new total in place of all
        // that follows: "3/12" set to 14 gives "3/14". The string owns its characters, so `old`
        // can be freed before it is used.
        const std::string replaced = slash ? std::string(old, size_t(slash - old) + 1) + text : std::string();
        free(old);
        // A number without a "/" is left as it is and does not count as holding the total.
        if (slash) {
            held = true;
            if (OSStatus err = comments.set(name, replaced.c_str()); err != noErr)
                return err;
        }
    }
    // All spellings present get the value. A file with both DISC and DISCNUMBER shows the same
    // disc number to every reader, whichever name it looks for.
    for (const char* name : field.names) {
        if (name && comments.holds(name)) {
            held = true;
            if (OSStatus err = comments.set(name, text); err != noErr)
                return err;
        }
    }
    // Creates the preferred spelling only in a file that had no place for the value. Setting a
    // track total of 12 beside a plain TRACKNUMBER=3 in an Ogg file adds TRACKTOTAL=12.
    return held ? noErr : comments.set(field.names[0], text);
}

OSStatus OggCopyStringForID(OggVorbisFile* file, MediaFileDataID dataID, char** outText)
{
    // The Ogg module refuses a NULL out-parameter, so the text always comes into a local
    // one. A failing call may still have made one (the "-" of a missing vendor string);
    // like every failure of this layer it hands nothing out, and the text is freed.
    char* text = nullptr;
    OSStatus err;
    if (dataID == kMediaFileDataIDEncodedBy) {
        err = OggVorbisFileCopyCommentEncoder(file, &text);
    } else {
        const char* name = CommentName(dataID);
        // A field without a comment name, such as Lyrics, is refused without touching the file.
        err = name ? OggVorbisFileCopyData(file, name, &text) : kUnsupportedErr;
    }
    // The text goes either to the caller or to free, never to both. The free also covers a caller
    // that passed no outText; free accepts NULL when no text was made.
    if (err == 0 && outText)
        *outText = text;
    else
        free(text);
    return err;
}

// EncodedBy has no comment name, so for Ogg it can be read but not set.
OSStatus OggSetStringForID(OggVorbisFile* file, MediaFileDataID dataID, const char* text)
{
    const char* name = CommentName(dataID);
    return name ? OggVorbisFileSetCommentData(file, name, text) : kUnsupportedErr;
}

// Stream properties and the compilation flag come from calls of their own; all other IDs are tried
// as number comments. Values are collected in one unsigned local and converted at the end.
OSStatus OggGetIntegerForID(OggVorbisFile* file, MediaFileDataID dataID, int32_t* outValue)
{
    uint32_t number = 0;
    OSStatus err = 0;
    switch (dataID) {
    case kMediaFileDataIDBitRate:
        err = OggVorbisFileGetBitRate(file, &number, nullptr);
        break;
    case kMediaFileDataIDChannels:
        err = OggVorbisFileGetChannels(file, &number);
        break;
    case kMediaFileDataIDSampleRate:
        err = OggVorbisFileGetSampleRate(file, &number);
        break;
    case kMediaFileDataIDCompilation: {
        Boolean flag = 0;
        err = OggVorbisFileGetCompilation(file, &flag);
        number = flag ? 1 : 0;
        break;
    }
    default:
        // This call writes *outValue itself and therefore returns without passing the assignment
        // below.
        return GetNumberComment(OggComments(file), dataID, outValue);
    }
    if (!err && outValue)
        *outValue = int32_t(number);
    return err;
}

// Stream properties such as the sample rate need no case here: NumberCommentsOf has no entry for
// them, so SetNumberComment refuses them.
OSStatus OggSetIntegerForID(OggVorbisFile* file, MediaFileDataID dataID, int32_t value)
{
    if (dataID == kMediaFileDataIDCompilation)
        return OggVorbisFileSetCompilation(file, value != 0);
    return SetNumberComment(OggComments(file), dataID, value);
}

// The encoder text has its own call; the rest is looked up by comment name. Unlike the Ogg
// function, this one hands outText straight to the FLAC module.
OSStatus FLACCopyStringForID(FLACFile* file, MediaFileDataID dataID, char** outText)
{
    if (dataID == kMediaFileDataIDEncodedBy)
        return FLACFileCopyEncoderString(file, outText);
    const char* name = CommentName(dataID);
    return name ? FLACFileCopyString(file, name, outText) : kUnsupportedErr;
}

// In contrast to Ogg, the encoder text can be written as well.
OSStatus FLACSetStringForID(FLACFile* file, MediaFileDataID dataID, const char* text)
{
    if (dataID == kMediaFileDataIDEncodedBy)
        return FLACFileSetEncoderString(file, text);
    const char* name = CommentName(dataID);
    return name ? FLACFileSetString(file, name, text) : kUnsupportedErr;
}

// Compilation has no case because it is an ordinary COMPILATION comment in FLAC and is read with
// the number comments.
OSStatus FLACGetIntegerForID(FLACFile* file, MediaFileDataID dataID, int32_t* outValue)
{
    uint32_t number = 0;
    OSStatus err = 0;
    switch (dataID) {
    case kMediaFileDataIDBitRate:
        err = FLACFileGetBitRate(file, &number);
        break;
    case kMediaFileDataIDChannels:
        err = FLACFileGetChannelCount(file, &number);
        break;
    case kMediaFileDataIDSampleRate:
        err = FLACFileGetSampleRate(file, &number);
        break;
    default:
        return GetNumberComment(FLACComments(file), dataID, outValue);
    }
    if (!err && outValue)
        *outValue = int32_t(number);
    return err;
}

OSStatus FLACSetIntegerForID(FLACFile* file, MediaFileDataID dataID, int32_t value)
{
    return SetNumberComment(FLACComments(file), dataID, value);
}

// True for the types whose fields the tables of this file serve.
bool IsTableType(MediaFileType type)
{
    // The public calls test this before they use the handle's object, so the default branches of
    // their switches are not reached by these types. A new table type needs an entry here and a
    // case in each of those switches.
    return type == kMediaFileTypeMP3 || type == kMediaFileTypeMP4 || type == kMediaFileTypeOgg ||
           type == kMediaFileTypeFLAC;
}

// True for AIFF and WAVE, whose requests all go to the IFF module with the data ID as is.
bool IsIFFType(MediaFileType type)
{
    return type == kMediaFileTypeAIFF || type == kMediaFileTypeWAVE;
}

} // namespace

// ---------------------------------------------------------------------------
// Names

const char* MediaFileGetGenericNameForDataID(MediaFileDataID dataID)
{
    const DataIDInfo* info = FindDataID(dataID);
    // Covers both ways of having no name: a number without a row, and a row whose name is NULL, as
    // for Podcast.
    return info && info->name ? info->name : "(unidentified)";
}

const char* MediaFileGetExportKeyForDataID(MediaFileDataID dataID)
{
    const DataIDInfo* info = FindDataID(dataID);
    // A row without a display name still has its key, so Podcast can be exported.
    return info ? info->exportKey : nullptr;
}

MediaFileDataID MediaFileGetDataIDForExportKey(const char* key)
{
    // The comparison is exact, including case. A NULL key is answered like an unknown one; the key
    // of None itself also gives kMediaFileDataIDNone, so the result does not tell these cases
    // apart.
    if (key)
        for (const DataIDInfo& info : kDataIDs)
            if (strcmp(info.exportKey, key) == 0)
                return info.dataID;
    return kMediaFileDataIDNone;
}

// ---------------------------------------------------------------------------
// Integers

OSStatus MediaFileGetInteger(MediaFileRef ref, MediaFileDataID dataID, int32_t* outValue)
{
    if (!ref)
        return kBadReferenceErr;
    // Comes ahead of the range check because the IFF module judges the IDs itself, and the
    // Broadcast-Wave fields start at 300, above the range accepted below.
    if (IsIFFType(ref->type))
        return ref->iff ? IFFGetInteger(ref->iff, dataID, outValue) : kUnsupportedErr;
    if (!IsTableType(ref->type) || !ref->object)
        return kUnsupportedErr;
    // Below Bit Rate (3) are only None, Album and Artist, and integer fields end at Podcast (156).
    // The range is a coarse filter: it still contains text fields such as Title, which the MP4,
    // Ogg and FLAC functions refuse on their own.
    if (dataID < kMediaFileDataIDBitRate || dataID > kMediaFileDataIDPodcast)
        return kUnsupportedErr;
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3GetIntegerByID(ref->mp3, dataID, outValue);
    case kMediaFileTypeMP4:
        return MP4GetIntegerByID(ref->mp4, dataID, outValue);
    case kMediaFileTypeOgg:
        return OggGetIntegerForID(ref->oggVorbis, dataID, outValue);
    case kMediaFileTypeFLAC:
        return FLACGetIntegerForID(ref->flac, dataID, outValue);
    default:
        return kUnsupportedErr;
    }
}

OSStatus MediaFileSetInteger(MediaFileRef ref, MediaFileDataID dataID, int32_t value)
{
    if (!ref)
        return kBadReferenceErr;
    // Asked before the type is looked at, so the same IDs are refused for every format, AIFF and
    // WAVE included.
    if (IsReadOnlyIntegerID(dataID))
        return kUnsupportedErr;
    if (IsIFFType(ref->type))
        return ref->iff ? IFFSetInteger(ref->iff, dataID, value) : kUnsupportedErr;
    // The members of the union are all pointers, so testing `object` tells whether the format
    // object is there whatever its type.
    if (!IsTableType(ref->type) || !ref->object)
        return kUnsupportedErr;
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3SetIntegerByID(ref->mp3, dataID, value);
    case kMediaFileTypeMP4:
        return MP4SetIntegerByID(ref->mp4, dataID, value);
    case kMediaFileTypeOgg:
        return OggSetIntegerForID(ref->oggVorbis, dataID, value);
    case kMediaFileTypeFLAC:
        return FLACSetIntegerForID(ref->flac, dataID, value);
    default:
        return kUnsupportedErr;
    }
}

// ---------------------------------------------------------------------------
// Texts

OSStatus MediaFileCopyString(MediaFileRef ref, MediaFileDataID dataID, char** outText)
{
    if (!ref)
        return kBadReferenceErr;
    // The path fields are answered first because they need no format object: they work for every
    // file type, including those without a tag module.
    bool handled = false;
    OSStatus err = CopyPathString(ref, dataID, outText, &handled);
    if (handled)
        return err;
    if (IsIFFType(ref->type))
        return ref->iff ? IFFCopyString(ref->iff, dataID, outText) : kUnsupportedErr;
    // Has to precede the checks below: EXIF is not a table type, and Make and Model (501, 502) lie
    // above the limit for texts.
    if (ref->type == kMediaFileTypeEXIF) // the camera fields (203, 206, 501, 502)
        return ref->exif ? EXIFCopyString(ref->exif, dataID, outText) : kUnsupportedErr;
    if (!IsTableType(ref->type) || !ref->object)
        return kUnsupportedErr;
    // Author (212) is the last text field of the tables. The file name without its extension (400)
    // has already been answered from the path.
    if (dataID > kMediaFileDataIDAuthor)
        return kUnsupportedErr;
    if (IsIntegerTextID(dataID)) {
        int32_t value = 0;
        // Number fields go through the integer call and are formatted here, so both ways of
        // reading give the same value. A missing number remains an error and does not become "0".
        err = MediaFileGetInteger(ref, dataID, &value);
        if (err)
            return err;
        return CopyFormattedInteger(value, outText);
    }
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3CopyStringByID(ref->mp3, dataID, outText);
    case kMediaFileTypeMP4:
        return MP4CopyStringByID(ref->mp4, dataID, outText);
    case kMediaFileTypeOgg:
        return OggCopyStringForID(ref->oggVorbis, dataID, outText);
    case kMediaFileTypeFLAC:
        return FLACCopyStringForID(ref->flac, dataID, outText);
    default:
        return kUnsupportedErr;
    }
}

OSStatus MediaFileSetString(MediaFileRef ref, MediaFileDataID dataID, const char* text)
{
    if (!ref)
        return kBadReferenceErr;
    // Clearing a field is not done with NULL; an empty text is passed on to the format module.
    if (!text)
        return kParamErr;
    if (IsIFFType(ref->type))
        return ref->iff ? IFFSetString(ref->iff, dataID, text) : kUnsupportedErr;
    if (!IsTableType(ref->type) || !ref->object)
        return kUnsupportedErr;
    if (dataID > kMediaFileDataIDAuthor)
        return kUnsupportedErr;
    // Number fields given as text take the integer path, with its checks and its way of writing.
    // Podcast is named in addition to the IDs IsIntegerTextID knows.
    if (IsIntegerTextID(dataID) || dataID == kMediaFileDataIDPodcast) {
        int value = 0;
        // Leading blanks are skipped and whatever follows the number is ignored, so "3/12" sets 3.
        // A text that does not begin with a number is refused and the field stays as it is.
        if (sscanf(text, "%d", &value) != 1)
            return kFormatErr;
        return MediaFileSetInteger(ref, dataID, value);
    }
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3SetStringByID(ref->mp3, dataID, text);
    case kMediaFileTypeMP4:
        return MP4SetStringByID(ref->mp4, dataID, text);
    case kMediaFileTypeOgg:
        return OggSetStringForID(ref->oggVorbis, dataID, text);
    case kMediaFileTypeFLAC:
        return FLACSetStringForID(ref->flac, dataID, text);
    default:
        return kUnsupportedErr;
    }
}

OSStatus MediaFileSetText(MediaFileRef ref, MediaFileDataID dataID, const void* bytes, uint32_t length)
{
    if (!bytes && length > 0)
        return kParamErr;
    char* text = nullptr;
    // The setters expect a NUL-terminated text, so the bytes are copied once with a NUL added. A
    // NUL within the bytes ends the text early, because only the pointer is passed on.
    OSStatus err = CopyText(static_cast<const char*>(bytes), length, &text);
    if (err)
        return err;
    err = MediaFileSetString(ref, dataID, text);
    // The copy belongs to this call and is released whether or not the field could be set.
    free(text);
    return err;
}

// ---------------------------------------------------------------------------
// Floating point

OSStatus MediaFileGetFloat(MediaFileRef ref, MediaFileDataID dataID, double* outValue)
{
    // Only MP3 has a tempo with a fraction; other formats and fields use the integer call. The
    // handle is tested here merely to be read, and a NULL one falls through to
    // MediaFileGetInteger, which returns kBadReferenceErr.
    if (ref && ref->type == kMediaFileTypeMP3 && ref->mp3 && dataID == kMediaFileDataIDBPM)
        return MP3GetBPMFloat(ref->mp3, outValue);
    int32_t value = 0;
    // NULL is passed along when the caller wants only the status; otherwise the integer is
    // widened, which a double holds exactly.
    OSStatus err = MediaFileGetInteger(ref, dataID, outValue ? &value : nullptr);
    if (!err && outValue)
        *outValue = value;
    return err;
}

OSStatus MediaFileSetFloat(MediaFileRef ref, MediaFileDataID dataID, double value)
{
    if (ref && ref->type == kMediaFileTypeMP3 && ref->mp3 && dataID == kMediaFileDataIDBPM)
        return MP3SetBPMFloat(ref->mp3, value);
    // The fraction is cut off toward zero before the range check: 120.9 sets 120, -0.5 sets 0, and
    // 2147483647.5 still fits.
    double truncated = std::trunc(value);
    // Written as a negated "in range" test because comparisons with NaN are false: NaN is refused
    // here instead of reaching the cast, which is undefined for it.
    if (!(truncated >= double(INT32_MIN) && truncated <= double(INT32_MAX)))
        return kRangeErr;
    return MediaFileSetInteger(ref, dataID, int32_t(truncated));
}

// ---------------------------------------------------------------------------
// Binary data

OSStatus MediaFileCopyData(MediaFileRef ref, MediaFileDataID dataID, void** outData, uint32_t* outLength)
{
    if (!ref)
        return kBadReferenceErr;
    // Checked once for all types through the shared pointer, so the cases below can use their own
    // member without a test.
    if (!ref->object)
        return kUnsupportedErr;
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3CopyDataByID(ref->mp3, dataID, outData, outLength);
    case kMediaFileTypeMP4:
        return MP4CopyDataByID(ref->mp4, dataID, outData, outLength);
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        return IFFCopyData(ref->iff, dataID, outData, outLength);
    case kMediaFileTypeFLAC:
        // FLAC offers the artwork only. Ogg has no case and falls to the default, so it has no
        // binary fields here.
        return dataID == kMediaFileDataIDArtwork ? FLACFileCopyArtworkData(ref->flac, outData, outLength)
                                                 : kUnsupportedErr;
    default:
        return kUnsupportedErr;
    }
}

OSStatus MediaFileSetData(MediaFileRef ref, MediaFileDataID dataID, const void* data, uint32_t length)
{
    if (!ref)
        return kBadReferenceErr;
    if (!ref->object)
        return kUnsupportedErr;
    // Accepts the same types as MediaFileCopyData, with the artwork again the only field for FLAC.
    switch (ref->type) {
    case kMediaFileTypeMP3:
        return MP3SetDataByID(ref->mp3, dataID, data, length);
    case kMediaFileTypeMP4:
        return MP4SetDataByID(ref->mp4, dataID, data, length);
    case kMediaFileTypeAIFF:
    case kMediaFileTypeWAVE:
        return IFFSetData(ref->iff, dataID, data, length);
    case kMediaFileTypeFLAC:
        return dataID == kMediaFileDataIDArtwork ? FLACFileSetArtworkData(ref->flac, data, length) : kUnsupportedErr;
    default:
        return kUnsupportedErr;
    }
}

OSStatus MediaFileRemoveData(MediaFileRef ref, MediaFileDataID dataID)
{
    if (!ref)
        return kBadReferenceErr;
    // Removal by frame exists for MP3 alone. The type is tested first because `mp3` is the valid
    // member of the union only for that type.
    if (ref->type != kMediaFileTypeMP3 || !ref->mp3)
        return kUnsupportedErr;
    // Without this exit, None would reach the default of MP3RemovalFrames and be taken as frame
    // code 0.
    if (dataID == kMediaFileDataIDNone)
        return 0;
    OSType first = 0, second = 0;
    MP3RemovalFrames(dataID, &first, &second);
    OSStatus err = MP3RemoveTagFrame(ref->mp3, first);
    // `second` is 0 for fields kept in a single frame.
    if (second)
        err = MP3RemoveTagFrame(ref->mp3, second);
    return err;
}

// ---------------------------------------------------------------------------
// Merging

OSStatus MediaFileMergeInteger(MediaFileRef ref, MediaFileDataID dataID, MediaFileMergeOptions mergeOptions,
                               int32_t value)
{
    // Unknown option bits are refused before anything is read or written, so a wrong option word
    // cannot change a field.
    if (mergeOptions & ~kMediaFileMergeOverwrite)
        return kFlagErr;
    if (!(mergeOptions & kMediaFileMergeOverwrite)) {
        int32_t present = 0;
        // A failed read means there is nothing to protect, and the value is set. If the field is
        // not supported at all, the set call below reports it.
        if (MediaFileGetInteger(ref, dataID, &present) == 0) {
            // For these fields a stored 0 means "not given". A year of 0 is filled with 2004,
            // while a year of 1999 stays. Elsewhere 0 is a value of its own: a Compilation flag of
            // 0 is not overwritten.
            bool zeroCountsAsEmpty = dataID == kMediaFileDataIDBPM || dataID == kMediaFileDataIDDiskNumber ||
                                     dataID == kMediaFileDataIDTotalDisks || dataID == kMediaFileDataIDTrackNumber ||
                                     dataID == kMediaFileDataIDYear;
            if (!(zeroCountsAsEmpty && present == 0))
                return 0;
        }
    }
    return MediaFileSetInteger(ref, dataID, value);
}

OSStatus MediaFileMergeText(MediaFileRef ref, MediaFileDataID dataID, MediaFileMergeOptions mergeOptions,
                            const char* text, int32_t length)
{
    if (mergeOptions & ~kMediaFileMergeOverwrite)
        return kFlagErr;
    if (!text)
        return kParamErr;
    // -1 has to be resolved before the next test, which refuses every other negative length and so
    // makes the later cast to an unsigned length valid.
    if (length == -1)
        length = int32_t(strlen(text));
    if (length < 0)
        return kParamErr;
    if (!(mergeOptions & kMediaFileMergeOverwrite)) {
        char* present = nullptr;
        if (MediaFileCopyString(ref, dataID, &present) == 0) {
            // An empty text counts as no text, so a field that exists but is blank gets filled.
            bool filled = present && present[0] != '\0';
            // Freed before the early return below, so both ways on are covered.
            free(present);
            if (filled)
                return 0;
        }
    }
    // Handing over the length lets the caller pass a part of a longer text that has no NUL at its
    // end.
    return MediaFileSetText(ref, dataID, text, uint32_t(length));
}

// ---------------------------------------------------------------------------
// Display texts

OSStatus MediaFileCopyBitRateString(MediaFileRef ref, char** outText, uint32_t* outLength)
{
    // The result is the whole purpose of the call, so a NULL outText is an error here, unlike in
    // MediaFileCopyString.
    if (!ref || !outText)
        return kParamErr;
    int32_t bitRate = 0;
    OSStatus err = MediaFileGetInteger(ref, kMediaFileDataIDBitRate, &bitRate);
    if (err)
        return err;
    // The type test guards the access: `mp3` shares its storage with the other format pointers and
    // may be followed only for an MP3 handle.
    bool variable = ref->type == kMediaFileTypeMP3 && ref->mp3 && ref->mp3->hasXing;
    char buffer[64];
    // Both formats take the same single argument. Even the widest int gives only 22 characters in
    // the longer one, so the 64 bytes suffice and `length` matches the text.
    int length = snprintf(buffer, sizeof buffer, variable ? "VBR (%d Kbps)" : "%d Kbps", bitRate);
    if (length < 0)
        return kUnknownErr;
    err = CopyText(buffer, size_t(length), outText);
    // The length is reported without the NUL, and only when there is a text to go with it.
    if (!err && outLength)
        *outLength = uint32_t(length);
    return err;
}

OSStatus MediaFileCopySampleRateString(MediaFileRef ref, char** outText, uint32_t* outLength)
{
    if (!ref || !outText)
        return kParamErr;
    int32_t sampleRate = 0;
    OSStatus err = MediaFileGetInteger(ref, kMediaFileDataIDSampleRate, &sampleRate);
    if (err)
        return err;
    char buffer[64];
    // The division by 1000.0 keeps the fraction, which is rounded to one digit: 44100 gives "44.1
    // kHz" and 48000 gives "48.0 kHz".
    int length = snprintf(buffer, sizeof buffer, "%.1f kHz", sampleRate / 1000.0);
    if (length < 0)
        return kUnknownErr;
    // The block is allocated last, so the earlier returns have nothing to free.
    err = CopyText(buffer, size_t(length), outText);
    if (!err && outLength)
        *outLength = uint32_t(length);
    return err;
}
