// The 128-byte ID3v1/ID3v1.1 block at the end of an MP3 file, and the genre table that
// the ID3 genre field, the ID3v1 block and MP4 share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tags/mp3/MP3Input.h"
#include "tags/mp3/MP3Tag.h"

constexpr uint32_t kMP3GenreTableSize = 148;

// Genre names by index; 0 to 79 are the ID3v1 list, 80 to 147 its common extension.
extern const char* const kMP3GenreTable[kMP3GenreTableSize];
// The order of the names sorted by plain byte comparison, and its inverse.
extern const uint8_t kMP3SortedToUnsortedGenreIndexTable[kMP3GenreTableSize];
extern const uint8_t kMP3UnsortedToSortedGenreIndexTable[kMP3GenreTableSize];

// Index results of MP3GenreStringToIndex besides 0 to 147.
enum : int32_t {
    kMP3GenreIndexEmpty = -1,    // empty text (MP3SetGenre: remove the genre)
    kMP3GenreIndexNotTable = -2, // not a table genre (MP3SetGenre: take the genre from the text)
};

// Options of MP3CopyGenre and MP3SetGenre.
enum : uint32_t {
    kMP3GenreOptionTextAsGiven = 0x01, // MP3SetGenre: write the text (or the table name) as it is
    kMP3GenreOptionFrameText = 0x02,   // MP3CopyGenre: hand out the frame's own text
};

// The table's name (a constant); kRangeErr above 147.
OSStatus MP3GenreIndexToString(uint32_t index, const char** outName);
OSStatus MP3GenreSortedToUnsortedIndex(uint32_t index, uint32_t* outIndex);
OSStatus MP3GenreUnsortedToSortedIndex(uint32_t index, uint32_t* outIndex);

// 0 to 147, kMP3GenreIndexEmpty or kMP3GenreIndexNotTable. "(17)", "(17)Rock" and "rock"
// all give 17. Returns 0.
OSStatus MP3GenreStringToIndex(const char* text, int32_t* outIndex);

// The TCON frame's genre: its index and its text (the table's name for a table genre,
// unless kMP3GenreOptionFrameText asks for the frame's own text).
OSStatus MP3CopyGenre(const MP3Tag* tag, uint32_t options, int32_t* outIndex, char** outText);
// index kMP3GenreIndexEmpty removes the genre; kMP3GenreIndexNotTable takes it from text.
OSStatus MP3SetGenre(MP3Tag* tag, uint32_t options, int32_t index, const char* text);

namespace korvane::mp3
{

enum ID3v1MergeMode { kID3v1Overwrite, kID3v1FillMissing };

// Reads the ID3v1 block (from the end of the file, or of the block when file is NULL)
// and merges its fields into the frame list. kMismatchErr when there is none.
OSStatus ReadID3v1(MP3Tag* tag, korvane::mp3::MP3Input* file, const uint8_t* block, uint64_t blockSize,
                   ID3v1MergeMode mode);

// Builds the 128-byte block from the frames (track byte only with kMediaFileUpdateID3v11).
void BuildID3v1(const MP3Tag* tag, uint32_t options, uint8_t out[128]);

// Whether the title, artist, album and comment fit their ID3v1 fields whole (ISO-8859-1 text
// of at most 30 bytes, 28 for the comment) and the genre its byte (none, or one of the table).
bool ID3v1FieldsFit(const MP3Tag* tag);

// Writes the block over an ID3v1 block at the end of the file, or appends it.
OSStatus WriteID3v1(const MP3Tag* tag, FILE* file, uint32_t options);

// True when the last 128 bytes of the file begin with "TAG" (sets *outSize to the size).
// False also where the read failed: the input's readFailure tells a read the system failed.
bool FileHasID3v1(FILE* file, int64_t* outFileSize);
bool FileHasID3v1(korvane::mp3::MP3Input& input, int64_t* outFileSize);

} // namespace korvane::mp3
