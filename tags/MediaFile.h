// The media file handle: one interface over every tag format the library reads
// and writes. A MediaFileRef is opened from a path, its fields are read and
// changed by data ID, MediaFileUpdate writes the changes back, MediaFileClose
// releases it. All texts are UTF-8; every function returns an OSStatus unless
// its declaration says otherwise.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

// Format records; each format module defines its own.
struct MP3Tag;
struct MP4File;
struct OggVorbisFile;
struct FLACFile;
struct IFFFile;
struct EXIFFile;
struct QTMetaDataFile;

// ---------------------------------------------------------------------------
// File types

typedef uint32_t MediaFileType;

enum : uint32_t {
    kMediaFileTypeUnsupported = 0,
    kMediaFileTypeMP3 = 1,
    kMediaFileTypeMP4 = 2,
    kMediaFileTypeAIFF = 3,
    kMediaFileTypeOgg = 4,
    kMediaFileTypeWMA = 5,
    kMediaFileTypeEXIF = 6,
    kMediaFileTypeFLAC = 7,
    kMediaFileTypeWAVE = 8,
    kMediaFileTypeQuickTime = 9,
};

// ---------------------------------------------------------------------------
// Option words

// Options of MediaFileOpenWithOptions and IsMediaFile. The first three bits go
// to the MP3 reader unchanged.
typedef uint32_t MediaFileOpenOptions;
enum : uint32_t {
    kMediaFileOpenSkipMPEGInfo = 0x10,
    kMediaFileOpenRequireMPEGInfo = 0x40,
    kMediaFileOpenAllowUntagged = 0x2000,
    kMediaFileOpenAudioOnly = 0x20000,
};

// Options of MediaFileUpdate. All bits but kMediaFileUpdateKeepDates go to the
// MP3 tag writer unchanged; the other writers ignore them.
typedef uint32_t MediaFileUpdateOptions;
enum : uint32_t {
    kMediaFileUpdateID3v1 = 0x01,
    kMediaFileUpdateID3v11 = 0x02,
    kMediaFileUpdateID3v22 = 0x04,
    kMediaFileUpdateID3v23 = 0x08,
    kMediaFileUpdateRemoveUnwritten = 0x20,
    kMediaFileUpdateID3v24 = 0x80,
    kMediaFileUpdateKeepTagVersions = 0x1000,
    kMediaFileUpdateNoPadding = 0x4000,
    kMediaFileUpdateKeepDates = 0x10000,
};

// Options of MediaFileMergeInteger and MediaFileMergeText.
typedef uint32_t MediaFileMergeOptions;
enum : uint32_t {
    kMediaFileMergeOverwrite = 1, // set the new value even when the field has one
};

// ---------------------------------------------------------------------------
// Data IDs

typedef uint32_t MediaFileDataID;

enum : uint32_t {
    // General and technical fields
    kMediaFileDataIDNone = 0,
    kMediaFileDataIDAlbum = 1,
    kMediaFileDataIDArtist = 2,
    kMediaFileDataIDBitRate = 3,
    kMediaFileDataIDBPM = 4,
    kMediaFileDataIDChannels = 5,
    kMediaFileDataIDComment = 6,
    kMediaFileDataIDCompilation = 7,
    kMediaFileDataIDComposer = 8,
    kMediaFileDataIDDiskNumber = 9,
    kMediaFileDataIDEncodedBy = 10,
    kMediaFileDataIDFileID = 11,
    kMediaFileDataIDFilename = 12,
    kMediaFileDataIDFilePath = 13,
    kMediaFileDataIDFileSize = 14,
    kMediaFileDataIDGenre = 15,
    kMediaFileDataIDInvolvedPeople = 16,
    kMediaFileDataIDKind = 17,
    kMediaFileDataIDLyrics = 18,
    kMediaFileDataIDPlayCount = 19,
    kMediaFileDataIDSampleRate = 20,
    kMediaFileDataIDSortOrder = 21,
    kMediaFileDataIDTitle = 22,
    kMediaFileDataIDTotalDisks = 23,
    kMediaFileDataIDPlayTime = 24,
    kMediaFileDataIDTotalTracks = 25,
    kMediaFileDataIDTrackNumber = 26,
    kMediaFileDataIDVersion = 27,
    kMediaFileDataIDVolume = 28,
    kMediaFileDataIDYear = 29,
    kMediaFileDataIDTime = 30,
    kMediaFileDataIDSize = 31,
    kMediaFileDataIDTagVersion = 32,

    // Parent folders: Parent1 is the folder holding the file, Parent2 the one above, ...
    kMediaFileDataIDParent0 = 33,
    kMediaFileDataIDParent1 = 34,
    kMediaFileDataIDParent2 = 35,
    kMediaFileDataIDParent3 = 36,
    kMediaFileDataIDParent4 = 37,
    kMediaFileDataIDParent5 = 38,
    kMediaFileDataIDParent6 = 39,
    kMediaFileDataIDParent7 = 40,
    kMediaFileDataIDParent8 = 41,
    kMediaFileDataIDParent9 = 42,

    // Further tag fields
    kMediaFileDataIDArtwork = 100,
    kMediaFileDataIDGrouping = 101,
    kMediaFileDataIDTVNetwork = 102,
    kMediaFileDataIDTVShow = 103,
    kMediaFileDataIDTVEpisode = 104,
    kMediaFileDataIDTVSeason = 105,
    kMediaFileDataIDFileKind = 106,
    kMediaFileDataIDMetaDataSize = 150,
    kMediaFileDataIDArtworkBack = 151,
    kMediaFileDataIDArtworkMisc = 152,
    kMediaFileDataIDTagFrameCount = 153,
    kMediaFileDataIDPublisher = 154,
    kMediaFileDataIDBandOrOrchestra = 155,
    kMediaFileDataIDPodcast = 156,

    // Sort fields
    kMediaFileDataIDSortName = 160,
    kMediaFileDataIDSortAlbum = 161,
    kMediaFileDataIDSortArtist = 162,
    kMediaFileDataIDSortComposer = 163,
    kMediaFileDataIDSortAlbumArtist = 164,
    kMediaFileDataIDSortShow = 165,

    // Vorbis-comment style text fields
    kMediaFileDataIDISRC = 200,
    kMediaFileDataIDLocation = 201,
    kMediaFileDataIDContact = 202,
    kMediaFileDataIDDate = 203,
    kMediaFileDataIDOrganization = 204,
    kMediaFileDataIDPerformer = 205,
    kMediaFileDataIDCopyright = 206,
    kMediaFileDataIDDescription = 207,
    kMediaFileDataIDLicense = 208,
    kMediaFileDataIDEnsemble = 209,
    kMediaFileDataIDLyricist = 210,
    kMediaFileDataIDArranger = 211,
    kMediaFileDataIDAuthor = 212,

    // Broadcast-Wave fields
    kMediaFileDataIDBWFDescription = 300,
    kMediaFileDataIDBWFOriginator = 301,
    kMediaFileDataIDBWFOriginatorReference = 302,
    kMediaFileDataIDBWFOriginatorDate = 303,
    kMediaFileDataIDBWFOriginatorTime = 304,
    kMediaFileDataIDBWFUMID = 305,
    kMediaFileDataIDBWFCodingHistory = 306,

    // The file name without its extension
    kMediaFileDataIDFilenameClean = 400,

    // Camera make and model
    kMediaFileDataIDMake = 501,
    kMediaFileDataIDModel = 502,
};

// ---------------------------------------------------------------------------
// The handle

struct MediaFile {
    MediaFileType type;
    char* path; // owned copy of the path the file was opened with
    union {     // the format object; `type` says which member is valid (NULL when none)
        MP3Tag* mp3;
        MP4File* mp4;
        OggVorbisFile* oggVorbis;
        FLACFile* flac;
        IFFFile* iff;
        EXIFFile* exif;
        QTMetaDataFile* qtMetaData;
        void* object;
    };
};

typedef MediaFile* MediaFileRef;

// ---------------------------------------------------------------------------
// Library life cycle and extension lists

OSStatus MediaFileUtilitiesInitialize(void);
void MediaFileUtilitiesFinalize(void);

// Replaces the user-list extensions of `type` by those in `text` (NULL: the type's defaults).
OSStatus MediaFileSetFilenameExtensionList(MediaFileType type, const char* text);
void MediaFileClearFilenameExtensionList(void);
// ".ext, .ext" texts; the caller frees *outText.
OSStatus MediaFileCopyFilenameExtensionList(MediaFileType type, char** outText);
OSStatus MediaFileCopyAcceptableFilenameExtensionList(char** outText);

// Decides the type of a path from the extension lists, then the Finder file type.
OSStatus MediaFileDetermineType(const char* path, MediaFileType* outType);

// 1 when the path is a media file (audio only, or any kind when `options` holds a bit
// other than kMediaFileOpenAudioOnly); 0 otherwise, also when detection fails.
Boolean IsAudioMediaFile(const char* path);
Boolean IsMediaFile(const char* path, MediaFileOpenOptions options);

// ---------------------------------------------------------------------------
// Handles

// outRef may be NULL: the file is opened and closed again, the status says whether it opens.
OSStatus MediaFileOpenWithOptions(const char* path, MediaFileRef* outRef, MediaFileOpenOptions options);
OSStatus MediaFileOpen(const char* path, MediaFileRef* outRef);
OSStatus MediaFileUpdate(MediaFileRef ref, MediaFileUpdateOptions options);
OSStatus MediaFileClose(MediaFileRef ref);

const char* MediaFileGetPath(MediaFileRef ref);
OSStatus MediaFileGetType(MediaFileRef ref, MediaFileType* outType);
const char* MediaFileGetTypeShortString(MediaFileRef ref);

// Descriptive texts: new NUL-terminated texts the caller frees; outLength may be NULL.
OSStatus MediaFileCopyKindString(MediaFileRef ref, char** outText, uint32_t* outLength);
OSStatus MediaFileCopyDataVersionString(MediaFileRef ref, char** outText, uint32_t* outLength);

// ---------------------------------------------------------------------------
// Data access by data ID. Changes stay in memory until MediaFileUpdate.

// The display name of a data ID; never NULL ("(unidentified)" for unnamed numbers).
const char* MediaFileGetGenericNameForDataID(MediaFileDataID dataID);
// The export key of a data ID, its enumerator name ("kMediaFileDataIDAlbum"); NULL
// for numbers that are not data IDs.
const char* MediaFileGetExportKeyForDataID(MediaFileDataID dataID);
// The data ID whose export key is `key`; kMediaFileDataIDNone when there is none.
MediaFileDataID MediaFileGetDataIDForExportKey(const char* key);

OSStatus MediaFileGetInteger(MediaFileRef ref, MediaFileDataID dataID, int32_t* outValue);
OSStatus MediaFileSetInteger(MediaFileRef ref, MediaFileDataID dataID, int32_t value);

// *outText is a new text the caller frees; outText may be NULL (status only).
OSStatus MediaFileCopyString(MediaFileRef ref, MediaFileDataID dataID, char** outText);
OSStatus MediaFileSetString(MediaFileRef ref, MediaFileDataID dataID, const char* text);
// Sets a text given as `length` bytes (need not be NUL-terminated).
OSStatus MediaFileSetText(MediaFileRef ref, MediaFileDataID dataID, const void* bytes, uint32_t length);

OSStatus MediaFileGetFloat(MediaFileRef ref, MediaFileDataID dataID, double* outValue);
OSStatus MediaFileSetFloat(MediaFileRef ref, MediaFileDataID dataID, double value);

// New bytes (the caller frees *outData) and their length. For kMediaFileDataIDVolume
// `outData` is the address of the caller's MP3RelativeVolumeAdjustment record, filled in place.
OSStatus MediaFileCopyData(MediaFileRef ref, MediaFileDataID dataID, void** outData, uint32_t* outLength);
OSStatus MediaFileSetData(MediaFileRef ref, MediaFileDataID dataID, const void* data, uint32_t length);
OSStatus MediaFileRemoveData(MediaFileRef ref, MediaFileDataID dataID);

// Fill a field only when it is empty, unless mergeOptions holds kMediaFileMergeOverwrite.
OSStatus MediaFileMergeInteger(MediaFileRef ref, MediaFileDataID dataID, MediaFileMergeOptions mergeOptions,
                               int32_t value);
// length -1 means up to the NUL.
OSStatus MediaFileMergeText(MediaFileRef ref, MediaFileDataID dataID, MediaFileMergeOptions mergeOptions,
                            const char* text, int32_t length);

// "192 Kbps" / "VBR (192 Kbps)" and "44.1 kHz"; outLength may be NULL.
OSStatus MediaFileCopyBitRateString(MediaFileRef ref, char** outText, uint32_t* outLength);
OSStatus MediaFileCopySampleRateString(MediaFileRef ref, char** outText, uint32_t* outLength);
