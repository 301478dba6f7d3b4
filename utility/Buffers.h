// Byte-level toolkit under the tag readers and writers: growable buffers, a scratch
// buffer for chunked copies, the pack/unpack record language, a growable pointer
// array, an arena allocator and a few small byte and number helpers.
//
// Every status is a CommonErrorCode (0 is success).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------
// DataBuffer
// ---------------------------------------------------------------------------

// A growable byte block. `length` never exceeds `capacity`. The capacity always
// follows DataBufferCapacityFor(length-in-question): 256 up to 255 bytes, 4096 up to
// 4095 bytes, then the length rounded up to a multiple of 32768.
struct DataBuffer {
    uint8_t* data;
    uint32_t length;
    uint32_t capacity;
};

// Source convention of DataBufferCreate, DataBufferResize, DataBufferAdjustSize and
// DataBufferAppendData: NULL leaves the bytes unfilled, this all-ones pointer value
// zeroes them, any other pointer is copied from.
inline const void* const kDataBufferZeroFill = reinterpret_cast<const void*>(~static_cast<uintptr_t>(0));

// Capacity for a needed length L. Returns 0 when L cannot be given a capacity that
// fits in 32 bits (L above 0xFFFF8000).
uint32_t DataBufferCapacityFor(uint32_t length);

// Allocates a buffer of `length` bytes filled from `source` (convention above).
// kNoMemoryErr when an allocation fails; then nothing is allocated and *outBuffer is
// left alone.
OSStatus DataBufferCreate(const void* source, uint32_t length, DataBuffer** outBuffer);

// Frees the block and the record (NULL is accepted). Returns 0.
OSStatus DataBufferRelease(DataBuffer* buffer);

// Hands the block and its length to the caller (each out-parameter may be NULL) and
// frees only the record. The caller frees the block with free(). When outData is
// NULL the block is freed too, so nothing leaks. Returns 0.
OSStatus DataBufferReleaseContainer(DataBuffer* buffer, void** outData, uint32_t* outLength);

// Sets the length to newLength and the capacity to the rule's value for it (may
// shrink). When newLength > 0, bytes 0..newLength-1 are zeroed (zero-fill marker),
// copied from source, or kept (NULL).
OSStatus DataBufferResize(DataBuffer* buffer, const void* source, uint32_t newLength);

// Grows (delta > 0) or shrinks (delta < 0) the buffer by delta bytes. New bytes at
// the old end follow the source convention. kRangeErr when length + delta would be
// below zero or above 4 GiB; the buffer is then unchanged.
OSStatus DataBufferAdjustSize(DataBuffer* buffer, const void* source, int32_t delta);

// Appends count bytes (source convention). Grows the block only when needed and
// never shrinks it. kRangeErr when the length would pass 4 GiB.
OSStatus DataBufferAppendData(DataBuffer* buffer, const void* source, uint32_t count);

// Replaces the oldCount bytes at offset with newCount bytes copied from source
// (NULL leaves them unfilled; the zero-fill marker zeroes them).
// kRangeErr when offset + oldCount exceeds the length; nothing changes then.
OSStatus DataBufferReplaceData(DataBuffer* buffer, uint32_t offset, uint32_t oldCount, const void* source,
                               uint32_t newCount);

// ---------------------------------------------------------------------------
// TempBuffer
// ---------------------------------------------------------------------------

// The allocation value meaning "nothing was allocated; the caller's buffer is used".
inline void* const kTempBufferNoAllocation = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

// Largest scratch block TempBufferCreate hands out.
constexpr uint32_t kTempBufferMaxSize = 16777216;

// When wanted > callerSize, allocates a block of wanted rounded up to a multiple of
// 512 (at least 512, at most 16 MiB); otherwise, or when that allocation fails and
// callerSize > 0, uses the caller's buffer and sets *outAllocation to
// kTempBufferNoAllocation. kNoMemoryErr only when the allocation fails and
// callerSize is 0. outBuffer and outSize may be NULL; without outAllocation nothing
// is allocated (the caller's buffer is used, kParamErr when it has no room).
OSStatus TempBufferCreate(uint32_t wanted, void* callerBuffer, uint32_t callerSize, void** outAllocation,
                          void** outBuffer, uint32_t* outSize);

// Frees an allocation from TempBufferCreate unless it is NULL or the marker. Returns 0.
OSStatus TempBufferRelease(void* allocation);

// ---------------------------------------------------------------------------
// Pack / unpack
// ---------------------------------------------------------------------------
//
// Format letters (fields are big-endian, processed left to right):
//   letter  Pack arguments                  Unpack arguments
//   "b"     int (low 8 bits)                uint8_t*  (may be NULL)
//   "h"     int (low 16 bits)               uint16_t* (may be NULL)
//   "w"     uint32_t                        uint32_t* (may be NULL)
//   "i"     uint32_t n, uint32_t value      uint32_t n, uint32_t* (may be NULL)
//           (writes the low n bytes for     (consumes n bytes; stores the value
//            n = 1..4, nothing otherwise)    for n = 1..4, 0 otherwise)
//   "s"     const char* (written with NUL)  const char** text, uint32_t* length
//                                           (each may be NULL; the text points into
//                                            the source, length excludes the NUL)
//   "n"     uint32_t n, const void* bytes   uint32_t n, const uint8_t** (may be NULL;
//                                            points into the source, nothing copied)
//   " "     nothing                         nothing
// Any other letter stops the call with kUnsupportedErr; fields before it are done.

// Writes the fields from dest onward. destSize is the room at dest: a field that
// would pass it is not written and the call returns kSizeErr (the fields before it
// are written). On success *outPackedSize (when not NULL) gets the byte count.
OSStatus Pack(void* dest, uint32_t destSize, uint32_t* outPackedSize, const char* format, ...);
OSStatus PackVAList(void* dest, uint32_t destSize, uint32_t* outPackedSize, const char* format, va_list args);

// Adds up the field sizes of a format and its arguments: "b" 1, "h" 2, "w" 4, "s" the
// string's length + 1, "i" and "n" their count. kRangeErr when the sum passes 4 GiB.
OSStatus PackedSize(uint32_t* outSize, const char* format, ...);
OSStatus PackedSizeVAList(uint32_t* outSize, const char* format, va_list args);

// Reads the fields from source, never past sourceLength bytes. A field that does not
// fit ends the call with kSizeErr; the fields before it are stored.
OSStatus Unpack(const void* source, uint32_t sourceLength, const char* format, ...);
OSStatus UnpackVAList(const void* source, uint32_t sourceLength, const char* format, va_list args);

// Writes the low count bytes of value big-endian for count 1..4, nothing otherwise.
// Returns count.
uint32_t PackN(void* dest, uint32_t count, uint32_t value);

// The big-endian value of count bytes for count 1..4, 0 otherwise.
uint32_t UnpackN(const void* source, uint32_t count);

// ---------------------------------------------------------------------------
// PtrArray
// ---------------------------------------------------------------------------

// A growable array of pointers; it does not own what the slots point to.
struct PtrArray {
    void** storage;
    uint32_t nUsed;
    uint32_t nReserved;
};

// Zeroes the fields and returns array.
PtrArray* PtrArrayInit(PtrArray* array);

// Appends pointer, reserving 4096 slots first and doubling afterwards.
// kNoMemoryErr leaves the array unchanged.
OSStatus PtrArrayAppend(PtrArray* array, void* pointer);

// Frees the storage and zeroes the fields.
void PtrArrayFree(PtrArray* array);

// ---------------------------------------------------------------------------
// MemZone
// ---------------------------------------------------------------------------

// One heap block: this header, then the usable bytes.
struct MemZoneChunk {
    uint8_t* nextFree;  // next free address
    uint8_t* end;       // one past the last usable byte
    MemZoneChunk* next; // next chunk in creation order, or NULL
};

// An arena: pieces are handed out byte for byte (no alignment, no header) and freed
// only all together by MemZoneFree.
struct MemZone {
    MemZoneChunk* currentChunk;
    MemZoneChunk* chunkList;
    uint32_t minSize;
};

// Empties the zone record; minSize 0 means 4096.
void MemZoneInit(MemZone* zone, uint32_t minSize);

// Takes size bytes from the current chunk, else the first chunk with room, else a new
// zero-filled chunk of max(minSize, size) usable bytes. kNoMemoryErr when a new chunk
// cannot be had.
OSStatus MemZoneAlloc(MemZone* zone, uint32_t size, void** outPointer);

// Frees every chunk; minSize is kept.
void MemZoneFree(MemZone* zone);

// ---------------------------------------------------------------------------
// Byte and number helpers
// ---------------------------------------------------------------------------

// Reverses count bytes in place.
void MemReverse(void* data, uint32_t count);

// Writes the count bytes of source to dest in reverse order.
void MemReverseCopy(const void* source, uint32_t count, void* dest);

// Swaps the two bytes of every 16-bit unit; a trailing odd byte is left alone.
void EndianSwapData16Bit(void* data, uint32_t byteCount);
void EndianSwapData16BitCopy(const void* source, uint32_t byteCount, void* dest);

// Reads count packed-BCD bytes (high nibble first) as a decimal number.
uint32_t BCDToInteger(const void* bytes, uint32_t count);

// min + (rand() mod (max - min + 1)); min is returned when min > max.
uint16_t RangedRandom(uint16_t min, uint16_t max);

// Maps value linearly from [inMin, inMax] onto [outMin, outMax], truncating toward
// zero. An empty input range (inMin == inMax) gives outMin.
int32_t TranslateValue(int32_t inMin, int32_t inMax, int32_t value, int32_t outMin, int32_t outMax);

// step * floor(value / step + 0.5).
double RoundTo(double value, double step);

namespace korvane
{
// Replaces the reallocation routine behind DataBuffer and PtrArray growth (NULL
// restores realloc). Lets tests make an allocation fail; not for production use.
using BufferReallocFunc = void* (*)(void* block, size_t size);
void SetBufferReallocForTesting(BufferReallocFunc func);
} // namespace korvane
