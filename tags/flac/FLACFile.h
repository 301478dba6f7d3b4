// FLAC metadata: the Vorbis comments and vendor string of a FLAC file's
// VORBIS_COMMENT block, cover art kept in an APPLICATION block "ESCN" whose data
// is "PIC1" followed by the image bytes, and the sample rate, channel count and a
// bit rate from STREAMINFO. The whole chain of metadata blocks is read at open,
// changed in memory and written back with padding at update: in place when it fits,
// otherwise through a new file that atomically replaces the original.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <time.h>

#include <FLAC/metadata.h>

#include "tags/FileUpdate.h"
#include "utility/plat/Status.h"

struct FLACFile {
    FLAC__Metadata_Chain* chain;        // the file's metadata blocks (owned)
    FLAC__Metadata_Iterator* iterator;  // current block iterator (owned, may be NULL)
    FLAC__StreamMetadata* artworkBlock; // the "ESCN"/"PIC1" APPLICATION block, or NULL
    FLAC__StreamMetadata* commentBlock; // the VORBIS_COMMENT block, or NULL until found or created
    uint32_t artworkFound;
    uint32_t streamInfoFound;
    uint32_t sampleRate; // Hz
    uint32_t bitRate;    // sample rate x bits per sample / 1024
    uint32_t channels;
    char* path;                     // the path the file was opened with (owned)
    korvane::tags::FileStamp stamp; // the file the chain was read from (or last written)
    bool commentBlockOverrun;       // the file's comments run past their block: never written back
    // Where the blocks were when an update left them part-written (end 0: it did not): the next
    // update writes them whole there, the headers in the file no longer telling it.
    int64_t partWrittenStart;
    int64_t partWrittenEnd;
    // The descriptor the read kept for the update (owned; NULL: none, the update opens the file).
    korvane::tags::KeptRead* keptRead;
};

// Open and update give this library's statuses, never libFLAC's chain statuses (small positive
// numbers that a message would take for system error numbers): fnfErr for a file that is gone,
// permErr for one that may not be read, wrPermErr for one that may not be written (also on a
// read-only file system, or a locked file), kOpenErr for another failed open, kSignatureErr for
// a file without the FLAC signature, kMalformedErr for metadata that does not hold together,
// kReadErr and kWriteErr for failed reads and writes, kNoMemoryErr, and for an update also
// fBsyErr and kMismatchErr (another program holds or changed the file). A read the system failed
// (the disk, or the connection to it) is kReadErr noted as the disk's failure, never taken for
// what the file holds; a file that merely ends early is damaged. An update written in place
// whose write fails puts the old bytes back (kWriteErr); where all the new bytes were written
// but their close failed it gives kWriteUnconfirmedErr (the file holds the change), and
// where the old bytes could not be put back kPartWrittenErr.
OSStatus FLACFileOpen(const char* path, FLACFile** outFile);
OSStatus FLACFileClose(FLACFile* file);
OSStatus FLACFileUpdate(FLACFile* file);

// Locates the STREAMINFO, comment and artwork blocks; with `create` a missing
// comment block is added after the last block.
OSStatus FLACFileFindComments(FLACFile* file, bool create);

OSStatus FLACFileGetSampleRate(FLACFile* file, uint32_t* outRate);
OSStatus FLACFileGetChannelCount(FLACFile* file, uint32_t* outChannels);
OSStatus FLACFileGetBitRate(FLACFile* file, uint32_t* outRate);

// The value of the first comment of `name` (names ignore case), a new text the caller frees.
OSStatus FLACFileCopyString(FLACFile* file, const char* name, char** outText);
// Replaces the first comment of `name` and removes the others of that name, or appends one.
OSStatus FLACFileSetString(FLACFile* file, const char* name, const char* value);
OSStatus FLACFileGetInteger(FLACFile* file, const char* name, int32_t* outValue);
OSStatus FLACFileSetInteger(FLACFile* file, const char* name, int32_t value);

OSStatus FLACFileCopyEncoderString(FLACFile* file, char** outText);
OSStatus FLACFileSetEncoderString(FLACFile* file, const char* text);

// The image bytes of the artwork block (new bytes the caller frees; NULL outData asks
// for the length only).
OSStatus FLACFileCopyArtworkData(FLACFile* file, void** outData, uint32_t* outLength);
// Replaces the artwork block, or adds one when the file has none.
OSStatus FLACFileSetArtworkData(FLACFile* file, const void* data, uint32_t length);
