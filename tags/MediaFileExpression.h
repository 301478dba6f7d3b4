// Naming expressions and tags from text.
//
// A naming expression is a text with "%" codes that stand for tag fields
// ("%a - %t" gives "Artist - Title"); it is expanded from a
// MediaFileExpressionData record, filled from an open file, with the fields'
// names or with fixed example values. The other direction fills tag fields of
// an open handle from text: from a name matched by a regular expression and a
// template of field assignments, or from the names of the folders above a file.
//
// Code letters (case-sensitive), the field each expands and the data ID the
// populate functions write:
//   #  track number   26      @  date           203     a  artist        2
//   $  total tracks   25      B  bit rate         3     b  BPM           4
//   %  a literal "%"  -       C  channels         5     c  composer      8
//   1..9 the N-th folder      D  total disks     23     d  disk number   9
//      above filePath 34..42  F  filename clean 400     e  encoder      10
//                             G  grouping       101     f  filename     12
//                             K  kind            17     g  genre        15
//                             P  description    207     i  ISRC        200
//                             S  sample rate     20     l  album         1
//                             T  time            30     m  comment       6
//                             V  tag version     32     o  album artist  -
//                             Z  size            31     p  file path    13
//                                                       t  title        22
//                                                       y  year         29
// Escapes in an expression: \n, \r, \t and \\ .
#pragma once

#include <cstdint>

#include "tags/MediaFile.h"
#include "utility/plat/Status.h"

struct Regex;

// Options of MediaFileExpressionParse (the record's options word).
typedef uint32_t MediaFileExpressionOptions;
enum : uint32_t {
    kMediaFileExpressionMaskOnly = 0x01,         // build no text; only set usedFields
    kMediaFileExpressionTrackTwoDigits = 0x02,   // track number with at least two digits
    kMediaFileExpressionTrackPadToTotal = 0x04,  // track number padded to the width of the total
    kMediaFileExpressionRemoveArticles = 0x08,   // artist, album, title without a leading article
    kMediaFileExpressionMoveArticles = 0x10,     // artist, album, title with the article moved to the end
    kMediaFileExpressionDigitsOnly = 0x20,       // keep only the digits of each field
    kMediaFileExpressionNoDigits = 0x40,         // remove the digits of each field
    kMediaFileExpressionConstantStrings = 0x80,  // the field texts are constants and are not freed
    kMediaFileExpressionDropEmptyFields = 0x100, // an empty field disappears with its separators
};

// Bits of the usedFields mask, one per field.
enum : uint32_t {
    kMediaFileExpressionFieldAlbum = 0x2,
    kMediaFileExpressionFieldArtist = 0x4,
    kMediaFileExpressionFieldBitRate = 0x8,
    kMediaFileExpressionFieldBPM = 0x10,
    kMediaFileExpressionFieldChannels = 0x20,
    kMediaFileExpressionFieldComment = 0x40,
    kMediaFileExpressionFieldComposer = 0x80,
    kMediaFileExpressionFieldDiskNumber = 0x100,
    kMediaFileExpressionFieldEncoder = 0x200,
    kMediaFileExpressionFieldFilePath = 0x400,
    kMediaFileExpressionFieldFilename = 0x800,
    kMediaFileExpressionFieldGenre = 0x1000,
    kMediaFileExpressionFieldGrouping = 0x2000,
    kMediaFileExpressionFieldKind = 0x4000,
    kMediaFileExpressionFieldSampleRate = 0x8000,
    kMediaFileExpressionFieldSize = 0x10000,
    kMediaFileExpressionFieldTagVersion = 0x20000,
    kMediaFileExpressionFieldTitle = 0x40000,
    kMediaFileExpressionFieldTotalTracks = 0x80000,
    kMediaFileExpressionFieldTotalDisks = 0x100000,
    kMediaFileExpressionFieldTrackNumber = 0x200000,
    kMediaFileExpressionFieldTime = 0x400000,
    kMediaFileExpressionFieldYear = 0x800000,
    kMediaFileExpressionFieldDate = 0x1000000,
    kMediaFileExpressionFieldFilenameClean = 0x2000000,
    kMediaFileExpressionFieldISRC = 0x4000000,
    kMediaFileExpressionFieldAlbumArtist = 0x8000000,
    kMediaFileExpressionFieldDescription = 0x10000000,
};

// The field values an expression is expanded from. Texts are NUL-terminated
// UTF-8, NULL when absent. The record owns them (they are freed with free())
// unless kMediaFileExpressionConstantStrings is set in options.
struct MediaFileExpressionData {
    MediaFileExpressionOptions options;
    uint32_t usedFields;
    const char* album;
    const char* artist;
    const char* bitRate;
    const char* bpm;
    const char* channels;
    const char* comment;
    const char* composer;
    const char* date;
    const char* diskNumber;
    const char* encoder;
    const char* filePath;
    const char* filename;
    const char* filenameClean;
    const char* genre;
    const char* grouping;
    const char* kind;
    const char* title;
    const char* totalDisks;
    const char* totalTracks;
    const char* trackNumber;
    const char* sampleRate;
    const char* size;
    const char* tagVersion;
    const char* time;
    const char* year;
    const char* isrc;
    const char* description;
    const char* albumArtist;
    const char* replacement; // stands in for an empty field; no mask bit
};

// Expands `expression` with `data` into a new NUL-terminated text (free with
// free()), setting in data->usedFields the bit of every field code met.
// outText may be NULL: the mask is computed (and the text built and dropped
// unless kMediaFileExpressionMaskOnly is set). With kMediaFileExpressionMaskOnly
// NULL is stored through outText. kFormatErr for an unknown code or escape,
// kNotHandledErr for an empty field without a replacement (unless empty fields
// are dropped), kNotFoundErr for a folder code without a file path or with too
// few folders. On failure nothing is stored through outText.
OSStatus MediaFileExpressionParse(const char* expression, MediaFileExpressionData* data, char** outText);

// Zeroes the options, the mask and every field. Returns data.
MediaFileExpressionData* MediaFileExpressionDataInit(MediaFileExpressionData* data);
// Every field holds its own display name (constant texts, every mask bit set). Returns data.
MediaFileExpressionData* MediaFileExpressionDataInitNamed(MediaFileExpressionData* data);
// Every field holds a fixed example value (constant texts, every mask bit set). Returns data.
MediaFileExpressionData* MediaFileExpressionDataInitExamples(MediaFileExpressionData* data);
// Fills the record from an open handle: each field that can be read, with its
// mask bit. The texts belong to the record (release it with
// MediaFileExpressionDataRelease, also after a failure). kNoMemoryErr stops the filling.
OSStatus MediaFileExpressionDataInitForFile(MediaFileExpressionData* data, MediaFileRef ref);
// Frees the field texts unless they are constants, then zeroes the record.
void MediaFileExpressionDataRelease(MediaFileExpressionData* data);

// An in-memory MP3 handle (no file behind it) holding the example values; it
// serves reads, not MediaFileUpdate. Close it with MediaFileClose.
OSStatus MediaFileCreateExample(MediaFileRef* outRef);

// The data ID the populate functions write for a code letter; kParamErr for a
// letter without one. outDataID may be NULL.
OSStatus MediaFileExpressionCharToID(char code, MediaFileDataID* outDataID);

// Sets fields of `ref` from `text` (textLength bytes, -1: up to the NUL) by a
// template of assignments "%<code>=<value>": each value is a replacement
// template of `regex` (see utility/Regex.h), built from one match against the
// whole text and merged into the code's field with MediaFileMergeText. A value
// holding blanks is written in double quotes. Stops at the first failure;
// fields set before it stay set in memory.
OSStatus MediaFilePopulateFromText(MediaFileRef ref, const char* text, int32_t textLength, Regex* regex,
                                   const char* templateText, MediaFileMergeOptions mergeOptions);

// As MediaFilePopulateFromText with `pattern` compiled for the call
// (regexOptions: kRegexOptionCaseless, kRegexOptionStudy). kFormatErr for a
// pattern that does not compile.
OSStatus MediaFilePopulateFromTextSimple(MediaFileRef ref, const char* text, int32_t textLength, const char* pattern,
                                         uint32_t regexOptions, const char* templateText,
                                         MediaFileMergeOptions mergeOptions);

// Sets one field from each folder above the file: the first code letter takes
// the folder holding the file, the next the one above it, and so on; "-" skips
// a level.
OSStatus MediaFilePopulateFromParentFolders(MediaFileRef ref, MediaFileMergeOptions mergeOptions, const char* codes);
