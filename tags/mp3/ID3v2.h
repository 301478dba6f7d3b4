// ID3v2.2/2.3/2.4 tags in MP3 files and in memory blocks, and the entry points with
// which the media file layer opens and saves the tags of an MP3 file.
//
// Opening reads the ID3v2 tag at the start of the file, merges the ID3v1 block and
// scans the MPEG audio. Saving writes one ID3v2 tag of the version the options ask for
// in place at the start of the file (moving the audio when the tag's length changes)
// and then writes or removes the ID3v1 block. Option words are those of
// tags/MediaFile.h (MediaFileOpenOptions, MediaFileUpdateOptions).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tags/mp3/MP3Tag.h"

// Reads the tags (and, as the options ask, the MPEG facts) of a file; kOpenErr when it
// cannot be opened. The caller frees the record with MP3FreeTag.
OSStatus MP3GetTagFromPath(const char* path, uint32_t options, MP3Tag** outTag);

// The same over a block that begins with an ID3v2 header (no MPEG scan).
OSStatus MP3GetTagFromMemory(const void* block, uint32_t size, uint32_t options, MP3Tag** outTag);

// Writes the tag into the file in place. A tag that could not be read whole from the
// file is not written back (kMalformedErr; the file is left as it was), except that
// removing it with kMediaFileUpdateRemoveUnwritten stays possible.
OSStatus MP3SetTagFromPath(const char* path, uint32_t options, MP3Tag* tag);

// Builds the ID3v2 tag in a new block (freed with free()).
OSStatus MP3SetTagToMemory(MP3Tag* tag, uint32_t options, void** outBlock, uint32_t* outSize);

namespace korvane::mp3
{

// 28-bit sync-safe numbers (7 bits per byte, most significant first).
uint32_t DecodeSyncSafe(const uint8_t bytes[4]);
void EncodeSyncSafe(uint32_t value, uint8_t bytes[4]);
// A header size field: sync-safe unless a byte has its top bit set, then plain.
uint32_t DecodeSizeField(const uint8_t bytes[4]);

// Whether an ID3v2 tag whose 10-byte header is `header` has a footer: an ID3v2.4 header with
// the footer flag, and "3DI" in the ten bytes behind its declared end, which `readBehind` reads
// (only where the flag is set; false when they cannot be read). A flag without a footer claims
// nothing behind the tag, which may be the audio.
bool HasFooter(const uint8_t* header, const std::function<bool(uint8_t behind[10])>& readBehind);

// Whether a frame ID read from a tag is one of the frame table: `wide`, four characters (or
// three and a zero byte, as some writers put the 3-character IDs); else three characters.
bool IsKnownFrameID(const uint8_t* id, bool wide);

// Unsynchronisation: a 0x00 after every 0xFF that is followed by 0xE0 or more, by 0x00 or
// by the end; and its reverse (a 0x00 after 0xFF is dropped).
std::vector<uint8_t> Unsynchronise(const uint8_t* data, size_t size);
std::vector<uint8_t> Resynchronise(const uint8_t* data, size_t size);

// Builds the ID3v2 tag of `version` (2, 3 or 4) from the frame list, padded to padTo
// bytes when that is larger, else (with padding on) to a multiple of 512.
OSStatus BuildID3v2(MP3Tag* tag, uint32_t version, uint32_t options, uint64_t padTo, std::vector<uint8_t>& out);

} // namespace korvane::mp3
