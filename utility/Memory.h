// Memory helpers: handles and temporary memory, pluggable allocators, byte blocks,
// checksums and bit operations.
#pragma once

#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Handles and temporary memory
// ---------------------------------------------------------------------------------------

OSStatus NewHandleTemp(Size size, Handle* outHandle);
// Reports failure by a null handle alone; use MemAllocHandle when the error code matters.
Handle NewAnyHandle(Size size);
OSStatus MemAllocHandle(Size size, Handle* outHandle);
// outHandle receives the handle of whichever source succeeded. The preference sets the order and
// does not exclude the other source.
OSStatus NewTempOrRegularHandle(Size size, Boolean preferTemporary, Handle* outHandle);
// Tries `count` sizes in order (variadic Size arguments) in temporary memory only.
OSStatus NewHandleTempOrLess(Handle* outHandle, Size* outSize, uint32_t count, ...);
// Release the result with DisposePtrTemp and not DisposePtr, because a locked handle lies behind
// it. Null means failure.
Ptr NewPtrTemp(Size size);
void DisposePtrTemp(Ptr p);

OSStatus PtrToAnyHand(const void* source, Handle* outHandle, Size size);
OSStatus PtrToTempHand(const void* source, Handle* outHandle, Size size);
// On success *ioHandle names the copy and the caller owns two handles, the original and the copy.
OSStatus HandToTempHand(Handle* ioHandle);
OSStatus HandToHandAndAllowTempMem(Handle* ioHandle, Boolean preferTemporary);
OSStatus HandToXHand(Handle source, Handle destination);
OSStatus PtrAndHandCString(Handle h, const char* text);

// outOldSize is optional and receives the size before the change, which is where newly added bytes
// begin.
OSStatus AdjustHandleSize(Handle h, int32_t delta, Boolean clear, Size* outOldSize);
// index and count are in items of itemSize bytes, not in bytes. Pointers into the handle's block
// must be fetched again afterwards, since the resize may move it.
OSStatus AddItemsToHandle(Handle h, Size itemSize, uint32_t index, uint32_t count, const void* items);
OSStatus RemoveItemsFromHandle(Handle h, Size itemSize, uint32_t index, uint32_t count);
SignedByte HGetStateAndLock(Handle h);

Size GetMaximumHandleSize(Size wantedSize, Size reserve, Boolean tryHard, Boolean useTemporary);
// ioSize goes in as the size wished for and comes back as the size obtained, so the buffer length
// must be taken from it after the call.
OSStatus NewMaximumHandle(Handle* outHandle, Size* ioSize, Size reserve, Boolean tryHard, Boolean useTemporary);
// ioCount works like ioSize in NewMaximumHandle but counts quanta. quantum must be positive and
// should be a power of two.
OSStatus NewMaximumQuantizedHandle(Handle* outHandle, Size quantum, uint32_t* ioCount, Size reserve, Boolean tryHard,
                                   Boolean useTemporary);
Handle NewHandleMax(Size size, Size reserve, Size* outSize);
Boolean IsMemoryAvailable(Size size);
// May purge and compact the heap while finding the answer, unlike IsMemoryAvailable.
Boolean IsMemoryAvailableAfterTryingHard(Size size, Boolean noTemporary, Boolean noHeap, Boolean temporaryFirst);
Size CompactAndPurgeHeap();

// Classic zone routines. There are no zones here: the lookups never find the routines.
typedef void* THz;
THz GetZoneCompat();
OSStatus SetZoneCompat(THz zone);
THz SystemZoneCompat();
THz GetPageableSystemZone();
OSStatus CalculateCacheLineSize();
Boolean IsPreviousPageContiguous(const uint32_t* pageTable, uint32_t index, uint32_t pageSize);
Boolean IsNextPageContiguous(const uint32_t* pageTable, uint32_t index, uint32_t pageSize);
void MemTrash(uint32_t length, void* block);

// ---------------------------------------------------------------------------------------
// Pluggable allocators
// ---------------------------------------------------------------------------------------

typedef intptr_t MemAllocatorRef;  // 0, -1 ... -5 for the built-in ones, else a MemAllocator*

enum : MemAllocatorRef {
    kMemAllocatorDefault = 0,
    kMemAllocatorTemporary = -1,
    kMemAllocatorSystem = -2,
    kMemAllocatorPageableSystem = -3,
    kMemAllocatorResident = -4,
    kMemAllocatorPhysicallyContiguous = -5,
};

// A bit mask, tested with a bitwise and, that asks for a zero-filled block. The built-in free
// functions ignore the flags.
enum : uint32_t { kMemAllocatorFlagClear = 1 };
// The first is returned by a fixed-size pool when the request differs from its block size, the
// second by allocators that have no memory source and by CalculateCacheLineSize.
enum : OSStatus { kMemAllocatorWrongSizeErr = -23002, kMemAllocatorUnsupportedErr = -2053 };

// An implementation returns noErr and stores the block in *outBlock, or returns an error.
// MemAllocate discards whatever was stored when an error is returned.
typedef OSStatus (*MemAllocateProc)(MemAllocatorRef allocator, void* context, uint32_t flags, size_t size,
                                    void** outBlock);
typedef OSStatus (*MemFreeProc)(MemAllocatorRef allocator, void* context, uint32_t flags, void* block);

// A custom allocator is such a record, and its address cast to MemAllocatorRef is the reference.
// The record must outlive the blocks taken from it, because MemFree reads it again.
struct MemAllocator {
    MemAllocateProc allocate;
    MemFreeProc free;
    // Passed back unchanged to both procedures, to give them their own state. The built-in records
    // leave it null.
    void* context;
};

// A fixed-size-block allocator: the record extended by its pool. Requests must be of
// blockSize bytes (at least 4). On 64-bit the free-list links are pointer-sized, so blocks
// are laid out `stride` bytes apart: blockSize rounded up to a multiple of 8, at least 8
// (a block size of 2 or 4 gives 8-byte blocks). A chunk is one pointer-sized link followed
// by the blocks: 8 + blocksPerChunk * stride bytes.
struct FixedSizeBlockMemAllocator {
    // Must stay the first member: a pool's address is used as a MemAllocator address when a
    // reference is resolved.
    MemAllocator base;
    // The size requests are checked against and the number of bytes cleared, while stride sets the
    // spacing of the blocks.
    size_t blockSize;
    size_t stride;
    uint32_t blocksPerChunk;
    // The newest chunk; each chunk's leading link names the one before it, and null ends the
    // chain.
    void* chunkList;
    // The next block to hand out. Null means that the next allocation must add a chunk.
    void* freeList;
};

OSStatus MemAllocate(MemAllocatorRef allocator, uint32_t flags, size_t size, void** outBlock);
OSStatus MemFree(MemAllocatorRef allocator, uint32_t flags, void* block);
// A blocksPerChunk of 0 selects 1024. The reference is released with
// FixedSizeBlockMemAllocatorDispose, which also invalidates its blocks.
OSStatus FixedSizeBlockMemAllocatorNew(size_t blockSize, uint32_t blocksPerChunk, uint32_t flags,
                                       MemAllocatorRef* outAllocator);
OSStatus FixedSizeBlockMemAllocatorDispose(MemAllocatorRef allocator);

// ---------------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------------

void MemFill(uint32_t patternSize, const void* pattern, uint32_t size, void* destination);
// Same operation as MemFill with the arguments in another order. Note that both lengths are plain
// 32-bit integers, so swapping them still compiles.
void BlockFill(const void* pattern, uint32_t patternSize, void* destination, uint32_t size);
void BlockSet(void* block, uint32_t length, uint8_t value);
void BlockClear(void* block, uint32_t length);
bool MemEqual(const void* first, uint32_t firstLength, const void* second, uint32_t secondLength);
bool BlockCompare(uint32_t length, const void* first, const void* second);
// The two ranges must not overlap.
void BlockSwap(void* first, void* second, uint32_t length);
void BlockReverse(void* block, uint32_t length);
void BlockReverseIndexed(void* base, uint32_t elementSize, uint32_t count);
void BlockSwapIndexed(void* base, uint32_t elementSize, uint32_t indexA, uint32_t indexB);

// The sign tells where the keys lie relative to the element: negative before it, positive after
// it, zero for a match.
typedef int32_t (*BinarySearchCompareProc)(void* context, const void* key1, const void* key2, const void* element,
                                           uint32_t elementSize);
void* BinarySearch(const void* base, uint32_t count, uint32_t elementSize, const void* key1, const void* key2,
                   BinarySearchCompareProc compare, void* context);

// ---------------------------------------------------------------------------------------
// Checksums
// ---------------------------------------------------------------------------------------

extern const uint32_t kCRC32Table[256];
// Exponents of the CRC-32 polynomial below 32, from which CRC32Dynamic builds its table.
extern const uint8_t kPolyTerms[14];

uint32_t CRC32(uint32_t crc, const void* data, uint32_t length);
// Gives the same values as CRC32, but builds its table on the first call.
uint32_t CRC32Dynamic(uint32_t crc, const void* data, uint32_t length);
// blockSize limits how many bytes are summed between reductions; 0 or a value above 5552 selects
// 5552.
uint32_t Adler32(uint32_t adler, uint32_t blockSize, const void* data, uint32_t length);
uint8_t CHRPNVRAMChecksum(const void* data, uint32_t length);

// ---------------------------------------------------------------------------------------
// Bits (positions count from the most significant bit: position 0 is bit 31)
// ---------------------------------------------------------------------------------------

uint32_t GetBits(uint32_t word, uint32_t start, uint32_t count);
// bits is given in place within the word, not shifted down to bit 0.
uint32_t SetBits(uint32_t word, uint32_t start, uint32_t count, uint32_t bits);
uint32_t CountBits(uint32_t word);
uint32_t CountBits2(uint32_t word);
uint32_t CountBits64(uint64_t word);
// Zero gives 32 here and in CountTrailingZeroBits.
uint32_t CountLeadingZeroBits(uint32_t word);
uint32_t CountTrailingZeroBits(uint32_t word);
uint8_t ReverseBits8(uint8_t value);
uint16_t ReverseBits16(uint16_t value);
uint32_t ReverseBits32(uint32_t value);
uint64_t ReverseBits64(uint64_t value);
