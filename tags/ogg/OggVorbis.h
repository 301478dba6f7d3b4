// Ogg Vorbis comments: the Vorbis comment header (NAME=value texts and the vendor
// string) of the first logical stream of an Ogg Vorbis file, its sample rate,
// channel count and bit rate. The headers are read at open; comments are read and
// changed in memory; a save writes the whole stream anew into a temporary file in
// the same folder (new comment header, the file's own audio pages) which then
// replaces the original atomically.
#pragma once

#include <cstdint>
#include <cstdio>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "tags/FileUpdate.h"
#include "utility/plat/Status.h"

// Status codes of this module (besides 0, -1 for a failed save, positive system error numbers
// when a file cannot be opened for reading, and kReadErr where the system failed a read of the
// file that an open or a save needs: the disk's failure, noted as such, never taken for what the
// file holds).
enum : int32_t {
    kOggVorbisNoMemoryErr = 2001,  // memory could not be allocated
    kOggVorbisTempFileErr = 2002,  // the temporary file could not be created
    kOggVorbisNotVorbisErr = 2003, // not an Ogg Vorbis file (or its headers cannot be read)
    kOggVorbisParamErr = 2004,     // a NULL argument, or no vendor string
    kOggVorbisNoCommentErr = 2005, // no such comment
    kOggVorbisSaveErr = -1,        // the save failed while writing
};

// Called while a save copies the input, with the number of bytes just read.
typedef void (*OggVorbisProgressProc)(int64_t byteCount, void* context);

struct OggVorbisFile {
    ogg_sync_state* sync;     // reads pages from the input (owned)
    ogg_stream_state* stream; // the first logical stream (owned)
    vorbis_comment comments;  // comment texts, lengths, count, vendor
    vorbis_info info;         // version, channels, rate, bit rates
    int input;                // the file, open for reading while the read's descriptor is kept or a save reads it
                              // (-1 otherwise: a save opens the file anew)
    char* path;               // the path the file was opened with (owned, any length)
    uint32_t serialNumber;    // serial number of the first logical stream
    unsigned char* identificationPacket;
    uint32_t identificationLength;
    unsigned char* setupPacket;
    uint32_t setupLength;
    const char* lastError;     // NULL or one of the module's constant texts
    int32_t previousBlockSize; // block size of the previous audio packet
    OggVorbisProgressProc progressCallback;
    void* progressContext;
    bool headersComplete;           // the three header packets were read (the setup header kept unread)
    bool setupAccepted;             // libvorbis has accepted the setup header (checked by the first save)
    korvane::tags::FileStamp stamp; // the file as it was read (or last written)
    // The descriptor the open read through, kept for the update (owned; its descriptor is `input`;
    // NULL: none kept, the update opens the file).
    korvane::tags::KeptRead* keptRead;
};

// Comment names.
extern const char* const kOggCommentAlbum;
extern const char* const kOggCommentArranger;
extern const char* const kOggCommentArtist;
extern const char* const kOggCommentAuthor;
extern const char* const kOggCommentBPM;
extern const char* const kOggCommentComment;
extern const char* const kOggCommentCompilation;
extern const char* const kOggCommentComposer;
extern const char* const kOggCommentContact;
extern const char* const kOggCommentCopyright;
extern const char* const kOggCommentDate;
extern const char* const kOggCommentDescription;
extern const char* const kOggCommentDiscNumber;
extern const char* const kOggCommentDiscNumberOld;
extern const char* const kOggCommentEnsemble;
extern const char* const kOggCommentGenre;
extern const char* const kOggCommentISRC;
extern const char* const kOggCommentLicense;
extern const char* const kOggCommentLocation;
extern const char* const kOggCommentLyricist;
extern const char* const kOggCommentOrganization;
extern const char* const kOggCommentPerformer;
extern const char* const kOggCommentTitle;
extern const char* const kOggCommentTotalDiscs;
extern const char* const kOggCommentTotalTracks;
extern const char* const kOggCommentTrackNumber;
extern const char* const kOggCommentTrackTotal;
extern const char* const kOggCommentVersion;
extern const char* const kOggCommentYear;

// Exported reference data.
extern const unsigned char kVorbisIdentifier[6]; // "vorbis"
extern const char* const kCommentIdentifiers[];
extern const char* const kCommentIdentifiersUppercase[];
extern const int kCommentIdentifiersArraySize; // 17
extern const char* const* const kOggGenreTable;
extern const int kOggGenreTableSize; // 126

// 1 when the file's first page starts a Vorbis stream, else 0.
int OggVorbisFileIsVorbis(const char* path);

OSStatus OggVorbisFileOpen(const char* path, OggVorbisFile** outFile);
OSStatus OggVorbisFileClose(OggVorbisFile* file);

// The value of the first comment of `name` (aliases DISC/DISCNUMBER and
// TRACKTOTAL/TOTALTRACKS), a new text the caller frees.
OSStatus OggVorbisFileCopyData(OggVorbisFile* file, const char* name, char** outText);
// The same under `name` exactly as given (no alias).
OSStatus OggVorbisFileCopyDataAsNamed(OggVorbisFile* file, const char* name, char** outText);
// Replaces the first comment of `name` (in its place) or appends NAME=value; the name
// "DISCNUMBER" is written as "DISC".
OSStatus OggVorbisFileSetCommentData(OggVorbisFile* file, const char* name, const char* value);
// The same under `name` exactly as given: a file that spells its disc number "DISCNUMBER"
// keeps that one entry when the number changes.
OSStatus OggVorbisFileSetCommentDataAsNamed(OggVorbisFile* file, const char* name, const char* value);

OSStatus OggVorbisFileGetCompilation(OggVorbisFile* file, Boolean* outFlag);
OSStatus OggVorbisFileSetCompilation(OggVorbisFile* file, Boolean flag);

OSStatus OggVorbisFileGetSampleRate(OggVorbisFile* file, uint32_t* outRate);
OSStatus OggVorbisFileGetChannels(OggVorbisFile* file, uint32_t* outChannels);
// Kbps and a display text ("125", "VBR (62-187)"); both out-parameters may be NULL.
OSStatus OggVorbisFileGetBitRate(OggVorbisFile* file, uint32_t* outKbps, char** outText);
// A copy of the vendor string ("-" and 2004 when there is none).
OSStatus OggVorbisFileCopyCommentEncoder(OggVorbisFile* file, char** outText);

// The vendor string and every comment, each followed by a line feed. Returns the
// number of comment entries (not a status).
int OggVorbisGetAllCommentStrings(OggVorbisFile* file, char** outText);
// Prints the vendor, the count and every comment to standard output; returns the count.
int OggVorbisDumpComments(OggVorbisFile* file);

// Rewrites the file with the comments in memory. May be called more than once.
OSStatus OggVorbisFileSaveChanges(OggVorbisFile* file);

vorbis_comment* OggVorbisFileGetVorbisCommentsPtr(OggVorbisFile* file);
vorbis_info* OggVorbisFileGetVorbisInfoPtr(OggVorbisFile* file);
const char* OggVorbisFileGetLastErrorString(OggVorbisFile* file);
OggVorbisFile* OggVorbisFileSetProgressCallback(OggVorbisFile* file, OggVorbisProgressProc callback, void* context);
vorbis_comment* OggVorbisFileClearAndInitVorbisComments(OggVorbisFile* file);

// Writes the folder part of `path` into outPath as "/" + each component but the
// last, each followed by "/" (components split at "/" and ":"). outPath must hold
// strlen(path) + 2 bytes. Returns -1 for a NULL argument, else 0.
int GetPathParentDirectory(const char* path, char* outPath);

// Steps of a save, reported to the save-step hook (tests inject failures with it).
enum OggVorbisSaveStep : int {
    kOggSaveStepTempCreated = 1,
    kOggSaveStepHeadersWritten,
    kOggSaveStepAudioCopied,
    kOggSaveStepAttributesCopied,
    kOggSaveStepSynced,
    kOggSaveStepVerified,
    kOggSaveStepReplaced,
};
// A hook called after each step of a save with the temporary file's path; a non-zero
// answer makes that step fail with it as the system error number. NULL removes it.
typedef int (*OggVorbisSaveStepHook)(int step, const char* tempPath, void* context);
void OggVorbisSetSaveStepHook(OggVorbisSaveStepHook hook, void* context);
