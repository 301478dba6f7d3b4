// AIFF/AIFC (an IFF "FORM" container, big-endian) and RIFF WAVE (little-endian) files:
// their Broadcast-Wave "bext" chunk and their embedded ID3 chunk ("ID3 ", or "id3 " as
// many WAVE writers spell it).
//
// Opening walks the chunks once and keeps those two in memory: the bext body as bytes,
// the ID3 chunk parsed into an MP3Tag. The Broadcast-Wave data IDs 300 to 304 and 306 are
// served from the bext body, every other data ID through the embedded tag. An update
// rewrites only those two chunks: in place when they keep their sizes, otherwise by
// writing the file anew beside the old one (tags/FileUpdate.h), so the sound data never
// moves inside the user's file. An ID3 chunk is written unpadded in the ID3v2 version it
// was found in; a new one as ID3v2.2.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tags/FileUpdate.h"
#include "utility/plat/Status.h"

struct MP3Tag;

// One of the two chunks the module rewrites.
struct IFFChunkRecord {
    OSType chunkID;       // four characters, first in the most significant byte
    const uint8_t* body;  // body to write (not owned)
    int64_t position;     // offset of the chunk's 8-byte header; 0 when not in the file yet
    uint32_t sizeInFile;  // chunk size as the file holds it; 0 when absent
    uint32_t sizeToWrite; // chunk size the next update writes
};

struct IFFFile {
    // The file, open for reading only: while the walk reads it, during an update, and between the
    // two where the walk's read was kept for the update (`keptRead`); -1 when none.
    int fd;
    korvane::tags::KeptRead* keptRead; // owned; NULL: none, the update opens the file
    OSType containerID;     // 'RIFF' or 'FORM'
    uint32_t containerSize; // as held in the file, in the machine's order
    OSType formType;        // 'WAVE', 'AIFF' or 'AIFC'
    uint32_t littleEndian;  // 1 for RIFF, 0 for FORM: the byte order of every size
    uint8_t* bextBody;      // owned; NULL when the file has no bext chunk and none was set
    IFFChunkRecord bext;
    MP3Tag* tag; // the embedded ID3 tag (owned); NULL when there is none
    IFFChunkRecord id3;

    // Bookkeeping.
    uint32_t bextCapacity;          // bytes allocated at bextBody (even, at least bext.sizeToWrite)
    int64_t fileSize;               // the file's size as last read or written
    char* path;                     // the path the file was opened with (owned)
    korvane::tags::FileStamp stamp; // the file as the walk found it
    // A WAVE whose data chunk says 0 bytes: players read its sound to the end of the file,
    // so a chunk written behind it would be played. Such a file is never written.
    uint32_t unsizedData;
};

// Chunk IDs and form types.
inline constexpr OSType kIFFChunkRIFF = 0x52494646; // 'RIFF'
inline constexpr OSType kIFFChunkFORM = 0x464F524D; // 'FORM'
inline constexpr OSType kIFFFormWAVE = 0x57415645;  // 'WAVE'
inline constexpr OSType kIFFFormAIFF = 0x41494646;  // 'AIFF'
inline constexpr OSType kIFFFormAIFC = 0x41494643;  // 'AIFC'
inline constexpr OSType kIFFChunkBext = 0x62657874; // 'bext'
inline constexpr OSType kIFFChunkData = 0x64617461; // 'data', the sound of a WAVE
inline constexpr OSType kIFFChunkID3 = 0x49443320;  // 'ID3 '
inline constexpr OSType kIFFChunkid3 = 0x69643320;  // 'id3 ', the lower-case spelling

// Layout of the bext body. A body of the fixed part only (602 bytes, no coding history,
// as ffmpeg writes version 0) is read; a new body gets 604 bytes (an empty history, CR LF).
inline constexpr uint32_t kIFFBextFixedSize = 602;
inline constexpr uint32_t kIFFBextMinimumSize = 604;
inline constexpr uint32_t kIFFBextVersionOffset = 346;
inline constexpr uint32_t kIFFBextCodingHistoryOffset = 602;

// Opens and walks the file. On failure nothing is handed out and nothing is left open.
OSStatus IFFOpen(const char* path, IFFFile** outFile);

// Frees the bext body and the embedded tag, closes the file, frees the record; returns 0.
OSStatus IFFClose(IFFFile* file);

// Texts are UTF-8 (the Broadcast-Wave fields: their bytes as they stand); texts handed out
// are new NUL-terminated blocks the caller frees with free(). outText may be NULL.
OSStatus IFFCopyString(IFFFile* file, uint32_t dataID, char** outText);
OSStatus IFFSetString(IFFFile* file, uint32_t dataID, const char* text);

// Always through the embedded tag. Readers give kNotFoundErr when there is none; setters
// make an empty one first, so that the next update writes an ID3 chunk.
OSStatus IFFGetInteger(IFFFile* file, uint32_t dataID, int32_t* outValue);
OSStatus IFFSetInteger(IFFFile* file, uint32_t dataID, int32_t value);
OSStatus IFFCopyData(IFFFile* file, uint32_t dataID, void** outData, uint32_t* outSize);
OSStatus IFFSetData(IFFFile* file, uint32_t dataID, const void* data, uint32_t size);

// Writes the two chunks back.
OSStatus IFFUpdate(IFFFile* file);

// Before an ID3 chunk's tag is written as ID3v2.2: the fields of frames ID3v2.2 has no ID for
// go into frames it has (the year, date and time of TDRC into TYER, TDAT and TIME, and a TDAT or
// TIME of another date removed, as the MP3 writer converts them; TDOR's year into TORY; TIPL,
// else TMCL, into IPL; the compilation flag as "TCP"), and frames whose ID has no ID3v2.2 form
// are left out rather than written with an invalid ID.
OSStatus PrepareTagForID3v22(MP3Tag* tag);
