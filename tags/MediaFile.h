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

inline constexpr MediaFileType kMediaFileTypeUnsupported = 0;
inline constexpr MediaFileType kMediaFileTypeMP3 = 1;
inline constexpr MediaFileType kMediaFileTypeMP4 = 2;
inline constexpr MediaFileType kMediaFileTypeAIFF = 3;
inline constexpr MediaFileType kMediaFileTypeOgg = 4;
inline constexpr MediaFileType kMediaFileTypeWMA = 5;
inline constexpr MediaFileType kMediaFileTypeEXIF = 6;
inline constexpr MediaFileType kMediaFileTypeFLAC = 7;
inline constexpr MediaFileType kMediaFileTypeWAVE = 8;
inline constexpr MediaFileType kMediaFileTypeQuickTime = 9;

// ---------------------------------------------------------------------------
// Option words

// Options of MediaFileOpenWithOptions and IsMediaFile. The first three bits go
// to the MP3 reader unchanged.
typedef uint32_t MediaFileOpenOptions;
inline constexpr MediaFileOpenOptions kMediaFileOpenSkipMPEGInfo = 0x10;
inline constexpr MediaFileOpenOptions kMediaFileOpenRequireMPEGInfo = 0x40;
inline constexpr MediaFileOpenOptions kMediaFileOpenAllowUntagged = 0x2000;
inline constexpr MediaFileOpenOptions kMediaFileOpenAudioOnly = 0x20000;

// Options of MediaFileUpdate. All bits but kMediaFileUpdateKeepDates go to the
// MP3 tag writer unchanged; the other writers ignore them.
typedef uint32_t MediaFileUpdateOptions;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateID3v1 = 0x01;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateID3v11 = 0x02;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateID3v22 = 0x04;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateID3v23 = 0x08;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateRemoveUnwritten = 0x20;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateID3v24 = 0x80;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateKeepTagVersions = 0x1000;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateNoPadding = 0x4000;
inline constexpr MediaFileUpdateOptions kMediaFileUpdateKeepDates = 0x10000;

// Options of MediaFileMergeInteger and MediaFileMergeText.
typedef uint32_t MediaFileMergeOptions;
inline constexpr MediaFileMergeOptions kMediaFileMergeOverwrite = 1; // set the new value even when the field has one

// ---------------------------------------------------------------------------
// Data IDs

typedef uint32_t MediaFileDataID;

// General and technical fields
inline constexpr MediaFileDataID kMediaFileDataIDNone = 0;
inline constexpr MediaFileDataID kMediaFileDataIDAlbum = 1;
inline constexpr MediaFileDataID kMediaFileDataIDArtist = 2;
inline constexpr MediaFileDataID kMediaFileDataIDBitRate = 3;
inline constexpr MediaFileDataID kMediaFileDataIDBPM = 4;
inline constexpr MediaFileDataID kMediaFileDataIDChannels = 5;
inline constexpr MediaFileDataID kMediaFileDataIDComment = 6;
inline constexpr MediaFileDataID kMediaFileDataIDCompilation = 7;
inline constexpr MediaFileDataID kMediaFileDataIDComposer = 8;
inline constexpr MediaFileDataID kMediaFileDataIDDiskNumber = 9;
inline constexpr MediaFileDataID kMediaFileDataIDEncodedBy = 10;
inline constexpr MediaFileDataID kMediaFileDataIDFileID = 11;
inline constexpr MediaFileDataID kMediaFileDataIDFilename = 12;
inline constexpr MediaFileDataID kMediaFileDataIDFilePath = 13;
inline constexpr MediaFileDataID kMediaFileDataIDFileSize = 14;
inline constexpr MediaFileDataID kMediaFileDataIDGenre = 15;
inline constexpr MediaFileDataID kMediaFileDataIDInvolvedPeople = 16;
inline constexpr MediaFileDataID kMediaFileDataIDKind = 17;
inline constexpr MediaFileDataID kMediaFileDataIDLyrics = 18;
inline constexpr MediaFileDataID kMediaFileDataIDPlayCount = 19;
inline constexpr MediaFileDataID kMediaFileDataIDSampleRate = 20;
inline constexpr MediaFileDataID kMediaFileDataIDSortOrder = 21;
inline constexpr MediaFileDataID kMediaFileDataIDTitle = 22;
inline constexpr MediaFileDataID kMediaFileDataIDTotalDisks = 23;
inline constexpr MediaFileDataID kMediaFileDataIDPlayTime = 24;
inline constexpr MediaFileDataID kMediaFileDataIDTotalTracks = 25;
inline constexpr MediaFileDataID kMediaFileDataIDTrackNumber = 26;
inline constexpr MediaFileDataID kMediaFileDataIDVersion = 27;
inline constexpr MediaFileDataID kMediaFileDataIDVolume = 28;
inline constexpr MediaFileDataID kMediaFileDataIDYear = 29;
inline constexpr MediaFileDataID kMediaFileDataIDTime = 30;
inline constexpr MediaFileDataID kMediaFileDataIDSize = 31;
inline constexpr MediaFileDataID kMediaFileDataIDTagVersion = 32;

// Parent folders: Parent1 is the folder holding the file, Parent2 the one above, ...
inline constexpr MediaFileDataID kMediaFileDataIDParent0 = 33;
inline constexpr MediaFileDataID kMediaFileDataIDParent1 = 34;
inline constexpr MediaFileDataID kMediaFileDataIDParent2 = 35;
inline constexpr MediaFileDataID kMediaFileDataIDParent3 = 36;
inline constexpr MediaFileDataID kMediaFileDataIDParent4 = 37;
inline constexpr MediaFileDataID kMediaFileDataIDParent5 = 38;
inline constexpr MediaFileDataID kMediaFileDataIDParent6 = 39;
inline constexpr MediaFileDataID kMediaFileDataIDParent7 = 40;
inline constexpr MediaFileDataID kMediaFileDataIDParent8 = 41;
inline constexpr MediaFileDataID kMediaFileDataIDParent9 = 42;

// Further tag fields
inline constexpr MediaFileDataID kMediaFileDataIDArtwork = 100;
inline constexpr MediaFileDataID kMediaFileDataIDGrouping = 101;
inline constexpr MediaFileDataID kMediaFileDataIDTVNetwork = 102;
inline constexpr MediaFileDataID kMediaFileDataIDTVShow = 103;
inline constexpr MediaFileDataID kMediaFileDataIDTVEpisode = 104;
inline constexpr MediaFileDataID kMediaFileDataIDTVSeason = 105;
inline constexpr MediaFileDataID kMediaFileDataIDFileKind = 106;
inline constexpr MediaFileDataID kMediaFileDataIDMetaDataSize = 150;
inline constexpr MediaFileDataID kMediaFileDataIDArtworkBack = 151;
inline constexpr MediaFileDataID kMediaFileDataIDArtworkMisc = 152;
inline constexpr MediaFileDataID kMediaFileDataIDTagFrameCount = 153;
inline constexpr MediaFileDataID kMediaFileDataIDPublisher = 154;
inline constexpr MediaFileDataID kMediaFileDataIDBandOrOrchestra = 155;
inline constexpr MediaFileDataID kMediaFileDataIDPodcast = 156;

// Sort fields
inline constexpr MediaFileDataID kMediaFileDataIDSortName = 160;
inline constexpr MediaFileDataID kMediaFileDataIDSortAlbum = 161;
inline constexpr MediaFileDataID kMediaFileDataIDSortArtist = 162;
inline constexpr MediaFileDataID kMediaFileDataIDSortComposer = 163;
inline constexpr MediaFileDataID kMediaFileDataIDSortAlbumArtist = 164;
inline constexpr MediaFileDataID kMediaFileDataIDSortShow = 165;

// Vorbis-comment style text fields
inline constexpr MediaFileDataID kMediaFileDataIDISRC = 200;
inline constexpr MediaFileDataID kMediaFileDataIDLocation = 201;
inline constexpr MediaFileDataID kMediaFileDataIDContact = 202;
inline constexpr MediaFileDataID kMediaFileDataIDDate = 203;
inline constexpr MediaFileDataID kMediaFileDataIDOrganization = 204;
inline constexpr MediaFileDataID kMediaFileDataIDPerformer = 205;
inline constexpr MediaFileDataID kMediaFileDataIDCopyright = 206;
inline constexpr MediaFileDataID kMediaFileDataIDDescription = 207;
inline constexpr MediaFileDataID kMediaFileDataIDLicense = 208;
inline constexpr MediaFileDataID kMediaFileDataIDEnsemble = 209;
inline constexpr MediaFileDataID kMediaFileDataIDLyricist = 210;
inline constexpr MediaFileDataID kMediaFileDataIDArranger = 211;
inline constexpr MediaFileDataID kMediaFileDataIDAuthor = 212;

// Broadcast-Wave fields
inline constexpr MediaFileDataID kMediaFileDataIDBWFDescription = 300;
inline constexpr MediaFileDataID kMediaFileDataIDBWFOriginator = 301;
inline constexpr MediaFileDataID kMediaFileDataIDBWFOriginatorReference = 302;
inline constexpr MediaFileDataID kMediaFileDataIDBWFOriginatorDate = 303;
inline constexpr MediaFileDataID kMediaFileDataIDBWFOriginatorTime = 304;
inline constexpr MediaFileDataID kMediaFileDataIDBWFUMID = 305;
inline constexpr MediaFileDataID kMediaFileDataIDBWFCodingHistory = 306;

// The file name without its extension
inline constexpr MediaFileDataID kMediaFileDataIDFilenameClean = 400;

// Camera make and model
inline constexpr MediaFileDataID kMediaFileDataIDMake = 501;
inline constexpr MediaFileDataID kMediaFileDataIDModel = 502;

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

// What the writers report besides a status (a frame left out of a tag that has no place for
// it): the path of the file written (NULL when not known) and a sentence. The engine sends it
// to the event log; without a handler it is dropped. The handler may be called from any
// thread that updates a file.
typedef void (*MediaFileNoticeProc)(const char* path, const char* text);
void MediaFileSetNoticeProc(MediaFileNoticeProc proc);
void MediaFileNotice(const char* path, const char* text);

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
// The caller itself has changed only the file's extended attributes, which moves the file's
// change time: when the file is otherwise as the handle knew it (same file, size and modification
// time), the handle takes it as it now is, so that its next update is not refused as if another
// program had changed the file. Otherwise the handle's record stays, and its next update is refused.
OSStatus MediaFileTakeAttributeChange(MediaFileRef ref);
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
