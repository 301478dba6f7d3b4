/*
 * Allocates and edits relocatable handles, routes block requests through replaceable allocator
 * records, and supplies byte-block, checksum and bit helpers. The handle functions choose between
 * TempNewHandle and the heap, several falling back from one to the other, and report failure as an
 * OSStatus or a null handle. NewPtrTemp and DisposePtrTemp present a locked temporary handle as a
 * plain pointer, and the temporary allocator and the fixed-size pool are built on that pair.
 * MemAllocate and MemFree turn a reference into a record and call through it, so a block must go
 * back through the reference that produced it. The dynamic CRC table is built on first use behind
 * a once flag, while a pool keeps its lists in its own record.
 */
#include "utility/Memory.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

// ---------------------------------------------------------------------------------------
// Handles and temporary memory
// ---------------------------------------------------------------------------------------

OSStatus NewHandleTemp(Size size, Handle* outHandle)
{
    OSErr err = noErr;
    Handle h = TempNewHandle(size, &err);
    // The null handle decides failure, not err. If no error code came with it, memFullErr stands
    // in so that a failure is not reported as noErr.
    if (!h)
        return err != noErr ? static_cast<OSStatus>(err) : static_cast<OSStatus>(memFullErr);
    // Without an output the call acts as a probe: the handle is disposed of at once and noErr says
    // the size could be had.
    if (outHandle)
        *outHandle = h;
    else
        DisposeHandle(h);
    return noErr;
}

Handle NewAnyHandle(Size size)
{
    OSErr err = noErr;
    Handle h = TempNewHandle(size, &err);
    // The heap is the second choice. The error codes are dropped, so callers learn of failure from
    // a null result.
    if (!h)
        h = NewHandle(size);
    return h;
}

// Same order of sources as NewAnyHandle, but with an error code. On failure *outHandle keeps its
// old value.
OSStatus MemAllocHandle(Size size, Handle* outHandle)
{
    if (!outHandle)
        return paramErr;
    OSErr err = noErr;
    Handle h = TempNewHandle(size, &err);
    if (!h) {
        h = NewHandle(size);
        // MemError describes the most recent Memory Manager call, so it is read right after
        // NewHandle and replaces the error from the temporary attempt.
        err = MemError();
    }
    if (!h)
        return err != noErr ? static_cast<OSStatus>(err) : static_cast<OSStatus>(memFullErr);
    *outHandle = h;
    return noErr;
}

// Tries both sources in the order given by preferTemporary. Here the error code, not the handle,
// decides whether the second source is tried, and *outHandle is written on failure too.
OSStatus NewTempOrRegularHandle(Size size, Boolean preferTemporary, Handle* outHandle)
{
    Handle h = nullptr;
    OSErr err = noErr;
    if (preferTemporary) {
        h = TempNewHandle(size, &err);
        if (err != noErr) {
            h = NewHandle(size);
            err = MemError();
        }
    } else {
        h = NewHandle(size);
        err = MemError();
        if (err != noErr)
            h = TempNewHandle(size, &err);
    }
    if (outHandle)
        *outHandle = h;
    return err;
}

// Walks the sizes in the caller's order and stops at the first that fits, so they should run from
// largest to smallest. With 64000, 32000 and 16000, where 32000 is the first to succeed, *outSize
// becomes 32000. If none fits the result is memFullErr and the outputs are untouched.
OSStatus NewHandleTempOrLess(Handle* outHandle, Size* outSize, uint32_t count, ...)
{
    if (count == 0)
        return paramErr;
    va_list args;
    va_start(args, count);
    OSStatus result = memFullErr;
    for (uint32_t i = 0; i < count; ++i) {
        // The arguments are read as Size, so each must be passed with that type. A plain int
        // literal is not converted by a variadic call.
        Size size = va_arg(args, Size);
        // A zero size ends the search with paramErr, even if later sizes would have fitted.
        if (size == 0) {
            result = paramErr;
            break;
        }
        OSErr err = noErr;
        Handle h = TempNewHandle(size, &err);
        if (h) {
            if (outHandle)
                *outHandle = h;
            else
                DisposeHandle(h);
            if (outSize)
                *outSize = size;
            result = noErr;
            break;
        }
    }
    va_end(args);
    return result;
}

// Gives temporary memory the shape of a pointer block. The handle itself is not returned;
// DisposePtrTemp finds it again from the pointer.
Ptr NewPtrTemp(Size size)
{
    OSErr err = noErr;
    Handle h = TempNewHandle(size, &err);
    if (!h)
        return nullptr;
    // An unlocked block may be moved by the Memory Manager, which would leave the returned pointer
    // stale. The lock stays on for the life of the block.
    HLock(h);
    return *h;
}

void DisposePtrTemp(Ptr p)
{
    if (!p)
        return;
    // RecoverHandle maps the start of a block to its handle, so p must be the exact pointer
    // NewPtrTemp returned, not one into the middle.
    if (Handle h = RecoverHandle(p))
        DisposeHandle(h);
}

// Common path of the copying functions: temporary memory first, then the heap if allowHeap is set.
// Any allocation failure is reported as memFullErr, and *outHandle is written on success only.
static OSStatus CopyIntoNewHandle(const void* source, Handle* outHandle, Size size, bool allowHeap)
{
    if (!outHandle || size < 0)
        return paramErr;
    OSErr err = noErr;
    Handle h = TempNewHandle(size, &err);
    if (!h && allowHeap)
        h = NewHandle(size);
    if (!h)
        return memFullErr;
    // A null source is accepted and leaves the new block's contents unset, so the call then merely
    // allocates.
    if (size > 0 && source)
        std::memcpy(*h, source, static_cast<size_t>(size));
    *outHandle = h;
    return noErr;
}

OSStatus PtrToAnyHand(const void* source, Handle* outHandle, Size size)
{
    return CopyIntoNewHandle(source, outHandle, size, true);
}

OSStatus PtrToTempHand(const void* source, Handle* outHandle, Size size)
{
    return CopyIntoNewHandle(source, outHandle, size, false);
}

// Replaces the caller's handle variable with a temporary copy. The source handle is not disposed
// of, so a caller that no longer needs it must keep its own reference before the call.
OSStatus HandToTempHand(Handle* ioHandle)
{
    if (!ioHandle || !*ioHandle)
        return paramErr;
    Handle source = *ioHandle;
    Handle copy = nullptr;
    OSStatus err = CopyIntoNewHandle(*source, &copy, GetHandleSize(source), false);
    if (err == noErr)
        *ioHandle = copy;
    return err;
}

// Duplicates a handle, using temporary memory and HandToHand in the order asked for. As in
// HandToTempHand, the source stays allocated and *ioHandle changes on success only.
OSStatus HandToHandAndAllowTempMem(Handle* ioHandle, Boolean preferTemporary)
{
    if (!ioHandle || !*ioHandle)
        return paramErr;
    Handle source = *ioHandle;
    Size size = GetHandleSize(source);
    Handle copy = nullptr;
    OSStatus err;
    if (preferTemporary) {
        err = CopyIntoNewHandle(*source, &copy, size, false);
        if (err != noErr) {
            // HandToHand takes the handle to duplicate and returns the duplicate in the same
            // variable, so copy must first hold the source. Working on copy keeps *ioHandle intact
            // if this fails.
            copy = source;
            err = HandToHand(&copy);
        }
    } else {
        copy = source;
        err = HandToHand(&copy);
        if (err != noErr)
            err = CopyIntoNewHandle(*source, &copy, size, false);
    }
    if (err == noErr)
        *ioHandle = copy;
    return err;
}

// Makes destination an exact copy of source while keeping the destination handle, so other holders
// of that handle see the new contents.
OSStatus HandToXHand(Handle source, Handle destination)
{
    if (!source || !destination)
        return paramErr;
    Size size = GetHandleSize(source);
    if (GetHandleSize(destination) != size) {
        SetHandleSize(destination, size);
        if (OSErr err = MemError(); err != noErr)
            return err;
    }
    // Both handles are dereferenced after the resize, because SetHandleSize may move blocks. With
    // memmove the same handle may be given twice.
    if (size > 0)
        std::memmove(*destination, *source, static_cast<size_t>(size));
    return noErr;
}

// Appends the characters without the terminating zero: "abc" adds 3 bytes. A null text is passed
// on with length 0.
OSStatus PtrAndHandCString(Handle h, const char* text)
{
    return PtrAndHand(text, h, text ? static_cast<long>(std::strlen(text)) : 0);
}

// Grows or shrinks a handle by delta bytes. A handle of 100 bytes with delta 20 becomes 120, and
// with delta -150 gives paramErr and stays as it was.
OSStatus AdjustHandleSize(Handle h, int32_t delta, Boolean clear, Size* outOldSize)
{
    if (!h)
        return nilHandleErr;
    Size oldSize = GetHandleSize(h);
    // The sum is formed in 64 bits so that a large size plus a large delta is caught by the range
    // test instead of wrapping.
    int64_t wanted = static_cast<int64_t>(oldSize) + delta;
    if (wanted < 0 || wanted > INT32_MAX)
        return paramErr;
    if (delta != 0) {
        SetHandleSize(h, static_cast<Size>(wanted));
        if (OSErr err = MemError(); err != noErr)
            return err;
        // Just the added tail is cleared, bytes 100 to 119 in the example of 100 plus 20. Existing
        // contents are kept.
        if (clear && delta > 0)
            std::memset(*h + oldSize, 0, static_cast<size_t>(delta));
    }
    if (outOldSize)
        *outOldSize = oldSize;
    return noErr;
}

// Opens a gap at item position index and fills it from items. With 4-byte items in a 12-byte
// handle, index 1 and count 2 give offset 4 and 8 new bytes: the handle grows to 20, and the 8
// bytes at 4 move to 12.
OSStatus AddItemsToHandle(Handle h, Size itemSize, uint32_t index, uint32_t count, const void* items)
{
    if (!h)
        return nilHandleErr;
    Size oldSize = GetHandleSize(h);
    int64_t insertBytes = static_cast<int64_t>(itemSize) * count;
    int64_t offset = static_cast<int64_t>(itemSize) * index;
    if (insertBytes < 0 || oldSize + insertBytes > INT32_MAX)
        return paramErr;
    // An index past the end is treated as an append rather than an error.
    if (offset > oldSize)
        offset = oldSize;
    // The handle must grow before the tail moves, since the tail's new place lies partly or wholly
    // beyond the old end.
    SetHandleSize(h, static_cast<Size>(oldSize + insertBytes));
    if (OSErr err = MemError(); err != noErr)
        return err;
    // Source and target overlap when the tail is longer than the gap, hence memmove. *h is read
    // again because the resize may have moved the block.
    std::memmove(*h + offset + insertBytes, *h + offset, static_cast<size_t>(oldSize - offset));
    // With null items the gap is left for the caller to fill; until then it holds leftover bytes.
    if (items && insertBytes > 0)
        std::memcpy(*h + offset, items, static_cast<size_t>(insertBytes));
    return noErr;
}

// Closes the gap left by the removed items, then shrinks. An offset beyond the end is an error
// here, unlike in AddItemsToHandle.
OSStatus RemoveItemsFromHandle(Handle h, Size itemSize, uint32_t index, uint32_t count)
{
    if (!h)
        return nilHandleErr;
    Size oldSize = GetHandleSize(h);
    int64_t offset = static_cast<int64_t>(itemSize) * index;
    int64_t removeBytes = static_cast<int64_t>(itemSize) * count;
    if (offset < 0 || removeBytes < 0 || offset > oldSize)
        return paramErr;
    // A count that runs past the end is cut to what is there. For 20 bytes of 4-byte items, index
    // 3 and count 5 ask for 20 bytes from offset 12; this becomes 8 and leaves 12.
    if (offset + removeBytes > oldSize)
        removeBytes = oldSize - offset;
    // The tail must move down before the handle shrinks, or its last bytes would be cut off.
    std::memmove(*h + offset, *h + offset + removeBytes, static_cast<size_t>(oldSize - offset - removeBytes));
    SetHandleSize(h, static_cast<Size>(oldSize - removeBytes));
    return MemError();
}

// Reads the state before locking, so the caller can pass the result to HSetState and return the
// handle to its earlier state, including one that was already locked.
SignedByte HGetStateAndLock(Handle h)
{
    SignedByte state = HGetState(h);
    HLock(h);
    return state;
}

// The largest block the chosen source can give for `wanted` bytes.
static Size AvailableFor(int64_t wanted, Boolean tryHard, Boolean useTemporary)
{
    Size available;
    if (useTemporary) {
        available = TempMaxMem(nullptr);
    } else {
        // MaxBlock counts free space without purging. If that is too little, PurgeSpace tells how
        // large a contiguous block purging could yield, without purging anything itself.
        available = MaxBlock();
        if (wanted > available) {
            int32_t total = 0, contig = 0;
            PurgeSpace(&total, &contig);
            available = contig;
        }
    }
    // MaxMem really compacts and purges the heap, so it is left to the last and to callers that
    // set tryHard. Its figure is for the heap, even when temporary memory was asked for.
    if (wanted > available && tryHard)
        available = MaxMem(nullptr);
    return available;
}

// Takes the smaller of wanted and available and holds back reserve. The caller's wanted already
// includes reserve: 1000 bytes plus a reserve of 200 gives wanted 1200, so with 900 available the
// result is 700, and with 5000 available it is 1000. Results below zero become 0.
static Size SizeToAllocate(int64_t wanted, Size reserve, Boolean tryHard, Boolean useTemporary)
{
    int64_t available = AvailableFor(wanted, tryHard, useTemporary);
    int64_t size = (wanted < available ? wanted : available) - reserve;
    if (size < 0)
        size = 0;
    return static_cast<Size>(size > INT32_MAX ? INT32_MAX : size);
}

// Does the sizing step without allocating. The answer can be out of date once other allocations
// happen, and with tryHard the call may purge the heap.
Size GetMaximumHandleSize(Size wantedSize, Size reserve, Boolean tryHard, Boolean useTemporary)
{
    return SizeToAllocate(static_cast<int64_t>(wantedSize) + reserve, reserve, tryHard, useTemporary);
}

// Steps shared by the maximal-handle functions: temporary memory when asked, else the heap.
static OSStatus AllocateMaximal(Size size, Boolean useTemporary, bool clearHeap, Handle* outHandle)
{
    Handle h = nullptr;
    if (useTemporary) {
        OSErr err = noErr;
        h = TempNewHandle(size, &err);
        if (h && err != noErr)
            return err;
    }
    bool fromFallback = useTemporary;
    if (!h) {
        // Zeroed memory is given when clearHeap is set and the heap was the first choice. A block
        // from temporary memory, or from the heap after a temporary failure, has unset contents.
        h = (clearHeap && !fromFallback) ? NewHandleClear(size) : NewHandle(size);
        if (!h)
            return MemError() != noErr ? static_cast<OSStatus>(MemError()) : static_cast<OSStatus>(memFullErr);
    }
    *outHandle = h;
    return noErr;
}

// Allocates as much of *ioSize as the chosen source allows while leaving reserve bytes free. On
// success *ioSize is the size obtained, which may be smaller than asked or even 0, so callers must
// check it. On error neither output changes.
OSStatus NewMaximumHandle(Handle* outHandle, Size* ioSize, Size reserve, Boolean tryHard, Boolean useTemporary)
{
    if (!outHandle || !ioSize)
        return paramErr;
    Size size = SizeToAllocate(static_cast<int64_t>(*ioSize) + reserve, reserve, tryHard, useTemporary);
    Handle h = nullptr;
    OSStatus err = AllocateMaximal(size, useTemporary, false, &h);
    if (err != noErr)
        return err;
    *outHandle = h;
    *ioSize = size;
    return noErr;
}

OSStatus NewMaximumQuantizedHandle(Handle* outHandle, Size quantum, uint32_t* ioCount, Size reserve, Boolean tryHard,
                                   Boolean useTemporary)
{
    if (!outHandle || !ioCount || quantum <= 0)
        return paramErr;
    // Widening quantum first keeps the product in 64 bits, so a large count is not wrapped before
    // SizeToAllocate limits it.
    int64_t wanted = static_cast<int64_t>(quantum) * *ioCount + reserve;
    Size size = SizeToAllocate(wanted, reserve, tryHard, useTemporary);
    // Rounds down to whole quanta by masking, which relies on quantum being a power of two. For
    // quantum 512 and 10 items, 5120 bytes are wanted; with 3000 available and no reserve, the
    // mask gives 2560 and the count becomes 5.
    size = size & ~(quantum - 1);
    Handle h = nullptr;
    OSStatus err = AllocateMaximal(size, useTemporary, true, &h);
    if (err != noErr)
        return err;
    *outHandle = h;
    *ioCount = static_cast<uint32_t>(size / quantum);
    return noErr;
}

// Looks for a source that can hold size plus reserve, temporary memory first. If neither can, it
// asks for the whole of the larger one.
Handle NewHandleMax(Size size, Size reserve, Size* outSize)
{
    int64_t wanted = static_cast<int64_t>(size) + reserve;
    Size temp = TempMaxMem(nullptr);
    Handle h = nullptr;
    Size tried;
    OSErr err = noErr;
    if (wanted <= temp) {
        tried = size;
        h = TempNewHandle(size, &err);
    } else {
        // Asked for after temporary memory has proved too small, because MaxMem purges the heap as
        // a side effect.
        Size heap = MaxMem(nullptr);
        if (wanted <= heap) {
            tried = size;
            h = NewHandle(size);
        } else if (temp > heap) {
            tried = temp;
            h = TempNewHandle(temp, &err);
        } else {
            tried = heap;
            h = NewHandle(heap);
        }
    }
    // This is the size that was asked for. It is set even when the allocation failed, so the
    // returned handle must be tested first.
    if (outSize)
        *outSize = tried;
    return h;
}

// Looks at the heap as it stands, without compacting or purging, so a false answer may turn true
// after CompactAndPurgeHeap.
Boolean IsMemoryAvailable(Size size) { return MaxBlock() >= size; }

Boolean IsMemoryAvailableAfterTryingHard(Size size, Boolean noTemporary, Boolean noHeap, Boolean temporaryFirst)
{
    // Starting with temporary memory spares the heap a purge when that source is already large
    // enough.
    if (temporaryFirst && !noTemporary) {
        if (TempMaxMem(nullptr) >= size)
            return true;
        return !noHeap && MaxMem(nullptr) >= size;
    }
    if (MaxMem(nullptr) >= size)
        return true;
    return !noTemporary && TempMaxMem(nullptr) >= size;
}

// The work is a side effect of MaxMem, which purges and compacts before it measures. The result is
// the largest free block afterwards.
Size CompactAndPurgeHeap() { return MaxMem(nullptr); }

// There is no shared library of classic zone routines on this platform: every lookup
// fails (and, as a failed lookup, is tried again on the next call).
static constexpr OSStatus kCFragNoSymbolErr = -2804;

THz GetZoneCompat() { return nullptr; }
OSStatus SetZoneCompat(THz) { return kCFragNoSymbolErr; }
THz SystemZoneCompat() { return nullptr; }
THz GetPageableSystemZone() { return nullptr; }
OSStatus CalculateCacheLineSize() { return kMemAllocatorUnsupportedErr; }

// Tests whether the page before index lies directly below it. With a page size of 4096 and an
// entry of 0x5003, the low bits are masked off to give 0x5000, and the previous entry must equal
// 0x4000. pageSize must be a power of two for the mask to work.
Boolean IsPreviousPageContiguous(const uint32_t* pageTable, uint32_t index, uint32_t pageSize)
{
    if (!pageTable || index == 0)
        return false;
    uint32_t base = pageTable[index] & ~(pageSize - 1);
    return pageTable[index - 1] == base - pageSize;
}

// Reads the entry after index, so the table must hold at least index + 2 entries. The last page of
// a table cannot be tested without an extra entry behind it.
Boolean IsNextPageContiguous(const uint32_t* pageTable, uint32_t index, uint32_t pageSize)
{
    if (!pageTable)
        return false;
    uint32_t base = pageTable[index] & ~(pageSize - 1);
    return pageTable[index + 1] == base + pageSize;
}

// Overwrites a block with alternating bytes, 0xF1 at even offsets and 0x68 at odd ones, so a
// length of 3 gives F1 68 F1.
void MemTrash(uint32_t length, void* block)
{
    auto* p = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < length; ++i)
        p[i] = (i & 1) ? 0x68 : 0xF1;
}

// ---------------------------------------------------------------------------------------
// Pluggable allocators
// ---------------------------------------------------------------------------------------

static OSStatus DefaultMemAllocate(MemAllocatorRef, void*, uint32_t flags, size_t size, void** outBlock)
{
    Ptr p = (flags & kMemAllocatorFlagClear) ? NewPtrClear(static_cast<Size>(size)) : NewPtr(static_cast<Size>(size));
    if (!p)
        return memFullErr;
    *outBlock = p;
    return noErr;
}

static OSStatus DefaultMemFree(MemAllocatorRef, void*, uint32_t, void* block)
{
    DisposePtr(static_cast<Ptr>(block));
    return noErr;
}

static OSStatus TempMemAllocate(MemAllocatorRef, void*, uint32_t flags, size_t size, void** outBlock)
{
    Ptr p = NewPtrTemp(static_cast<Size>(size));
    if (!p)
        return memFullErr;
    // NewPtrTemp gives unset contents, so the clear flag is honoured here by hand.
    if (flags & kMemAllocatorFlagClear)
        std::memset(p, 0, size);
    *outBlock = p;
    return noErr;
}

static OSStatus TempMemFree(MemAllocatorRef, void*, uint32_t, void* block)
{
    // The block is a locked handle's contents, not a pointer block, so it has to go through
    // DisposePtrTemp and not DisposePtr.
    DisposePtrTemp(static_cast<Ptr>(block));
    return noErr;
}

// The system, pageable, resident and physically contiguous allocators have no source of
// their own here: they refuse to allocate. Blocks of the system and pageable ones are heap
// pointers, so their free disposes of the pointer; the other two refuse that as well.
static OSStatus SystemMemAllocate(MemAllocatorRef, void*, uint32_t, size_t, void**)
{
    return kMemAllocatorUnsupportedErr;
}

static OSStatus SystemMemFree(MemAllocatorRef allocator, void* context, uint32_t flags, void* block)
{
    return DefaultMemFree(allocator, context, flags, block);
}

static OSStatus PageableSystemMemAllocate(MemAllocatorRef, void*, uint32_t, size_t, void**)
{
    return kMemAllocatorUnsupportedErr;
}

static OSStatus PageableSystemMemFree(MemAllocatorRef allocator, void* context, uint32_t flags, void* block)
{
    return DefaultMemFree(allocator, context, flags, block);
}

static OSStatus ResidentMemAllocate(MemAllocatorRef, void*, uint32_t, size_t, void**)
{
    return kMemAllocatorUnsupportedErr;
}

static OSStatus ResidentMemFree(MemAllocatorRef, void*, uint32_t, void*) { return kMemAllocatorUnsupportedErr; }

static OSStatus PhysicallyContiguousMemAllocate(MemAllocatorRef, void*, uint32_t, size_t, void**)
{
    return kMemAllocatorUnsupportedErr;
}

static OSStatus PhysicallyContiguousMemFree(MemAllocatorRef, void*, uint32_t, void*)
{
    return kMemAllocatorUnsupportedErr;
}

static const MemAllocator kDefaultMemAllocator = {DefaultMemAllocate, DefaultMemFree, nullptr};
static const MemAllocator kTempMemAllocator = {TempMemAllocate, TempMemFree, nullptr};
static const MemAllocator kSystemMemAllocator = {SystemMemAllocate, SystemMemFree, nullptr};
static const MemAllocator kPageableSystemMemAllocator = {PageableSystemMemAllocate, PageableSystemMemFree, nullptr};
static const MemAllocator kResidentMemAllocator = {ResidentMemAllocate, ResidentMemFree, nullptr};
static const MemAllocator kPhysicallyContiguousMemAllocator = {PhysicallyContiguousMemAllocate,
                                                               PhysicallyContiguousMemFree, nullptr};

// Maps the built-in references to their static records and takes other values as the address of a
// MemAllocator. This also works for a fixed-size pool, whose record begins with its MemAllocator.
// An arbitrary number such as -6 would be used as an address, so callers must pass a listed
// constant or a live record.
static const MemAllocator* ResolveAllocator(MemAllocatorRef allocator)
{
    switch (allocator) {
    case kMemAllocatorDefault:
        return &kDefaultMemAllocator;
    case kMemAllocatorTemporary:
        return &kTempMemAllocator;
    case kMemAllocatorSystem:
        return &kSystemMemAllocator;
    case kMemAllocatorPageableSystem:
        return &kPageableSystemMemAllocator;
    case kMemAllocatorResident:
        return &kResidentMemAllocator;
    case kMemAllocatorPhysicallyContiguous:
        return &kPhysicallyContiguousMemAllocator;
    default:
        return reinterpret_cast<const MemAllocator*>(allocator);
    }
}

// Dispatches to the record's allocate function with the record's own context. The output is
// cleared first and set on success only, so after an error the caller holds null and not a stale
// pointer.
OSStatus MemAllocate(MemAllocatorRef allocator, uint32_t flags, size_t size, void** outBlock)
{
    if (!outBlock)
        return paramErr;
    *outBlock = nullptr;
    const MemAllocator* record = ResolveAllocator(allocator);
    void* block = nullptr;
    OSStatus err = record->allocate(allocator, record->context, flags, size, &block);
    if (err == noErr)
        *outBlock = block;
    return err;
}

// The allocator must be the one that supplied the block: each free function assumes its own kind
// of memory, and nothing in the block names its origin.
OSStatus MemFree(MemAllocatorRef allocator, uint32_t flags, void* block)
{
    const MemAllocator* record = ResolveAllocator(allocator);
    return record->free(allocator, record->context, flags, block);
}

// Hands out the head of the pool's free list, first adding a chunk if the list is empty. The lists
// are changed without a lock, so use of one pool from several threads has to be serialised by the
// callers.
static OSStatus FixedSizeBlockMemAllocate(MemAllocatorRef, void* context, uint32_t flags, size_t size,
                                          void** outBlock)
{
    auto* pool = static_cast<FixedSizeBlockMemAllocator*>(context);
    // Compared with the stored block size, which FixedSizeBlockMemAllocatorNew may have raised: a
    // pool created for 2 bytes accepts requests of 4.
    if (size != pool->blockSize)
        return kMemAllocatorWrongSizeErr;
    if (!pool->freeList) {
        // One link plus the blocks: with 8-byte pointers, 1024 blocks at a stride of 16 need 8 +
        // 16384 = 16392 bytes.
        size_t chunkBytes = sizeof(void*) + static_cast<size_t>(pool->blocksPerChunk) * pool->stride;
        if (chunkBytes > INT32_MAX)
            return memFullErr;
        Ptr chunk = NewPtrTemp(static_cast<Size>(chunkBytes));
        if (!chunk)
            return memFullErr;
        // The chunk's first bytes hold the address of the chunk made before it, and the new chunk
        // becomes the list head. FixedSizeBlockMemAllocatorDispose follows this chain.
        std::memcpy(chunk, &pool->chunkList, sizeof(void*));
        pool->chunkList = chunk;
        char* first = chunk + sizeof(void*);
        for (uint32_t i = 0; i < pool->blocksPerChunk; ++i) {
            char* block = first + static_cast<size_t>(i) * pool->stride;
            // Links the new blocks in address order, and the last gets null. That null empties the
            // free list when the chunk is used up and triggers the next chunk.
            void* next = (i + 1 < pool->blocksPerChunk) ? block + pool->stride : nullptr;
            std::memcpy(block, &next, sizeof(void*));
        }
        pool->freeList = first;
    }
    char* block = static_cast<char*>(pool->freeList);
    // A free block stores the address of the next free block in its first bytes, so the link must
    // be read before the block is cleared or handed out.
    std::memcpy(&pool->freeList, block, sizeof(void*));
    if (flags & kMemAllocatorFlagClear)
        std::memset(block, 0, pool->blockSize);
    *outBlock = block;
    return noErr;
}

// Pushes the block on the head of the free list, so the block freed last is handed out first. Its
// first bytes are overwritten by the link. Chunks are not released here, even when all their
// blocks are free.
static OSStatus FixedSizeBlockMemFree(MemAllocatorRef, void* context, uint32_t, void* block)
{
    if (!block)
        return noErr;
    auto* pool = static_cast<FixedSizeBlockMemAllocator*>(context);
    std::memcpy(block, &pool->freeList, sizeof(void*));
    pool->freeList = block;
    return noErr;
}

// Creates the pool record in temporary memory without any chunk; the first allocation makes one.
// The flags argument is ignored.
OSStatus FixedSizeBlockMemAllocatorNew(size_t blockSize, uint32_t blocksPerChunk, uint32_t,
                                       MemAllocatorRef* outAllocator)
{
    if (!outAllocator)
        return paramErr;
    if (blockSize < 4)
        blockSize = 4;
    // Blocks hold a pointer-sized free-list link and stay pointer-aligned.
    size_t stride = blockSize < sizeof(void*) ? sizeof(void*) : blockSize;
    // Rounds up to a multiple of the pointer size. With 8-byte pointers a block size of 20 gives a
    // stride of 24, and 4 was already raised to 8 above.
    stride = (stride + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
    if (blocksPerChunk == 0)
        blocksPerChunk = 1024;
    Ptr record = NewPtrTemp(static_cast<Size>(sizeof(FixedSizeBlockMemAllocator)));
    if (!record)
        return memFullErr;
    auto* pool = reinterpret_cast<FixedSizeBlockMemAllocator*>(record);
    pool->base.allocate = FixedSizeBlockMemAllocate;
    pool->base.free = FixedSizeBlockMemFree;
    // The allocator procedures receive the context and not a pool pointer, so the record points to
    // itself. It must therefore stay at its address.
    pool->base.context = pool;
    pool->blockSize = blockSize;
    pool->stride = stride;
    pool->blocksPerChunk = blocksPerChunk;
    pool->chunkList = nullptr;
    pool->freeList = nullptr;
    *outAllocator = reinterpret_cast<MemAllocatorRef>(pool);
    return noErr;
}

// Releases the chunks and then the record. Blocks still in use become invalid, as does the
// reference. It must be a pool reference: apart from the zero default, built-in constants are not
// recognised here.
OSStatus FixedSizeBlockMemAllocatorDispose(MemAllocatorRef allocator)
{
    auto* pool = reinterpret_cast<FixedSizeBlockMemAllocator*>(allocator);
    if (!pool)
        return paramErr;
    void* chunk = pool->chunkList;
    while (chunk) {
        void* previous;
        // The link lives inside the chunk, so it has to be copied out before the chunk is disposed
        // of.
        std::memcpy(&previous, chunk, sizeof(void*));
        DisposePtrTemp(static_cast<Ptr>(chunk));
        chunk = previous;
    }
    DisposePtrTemp(reinterpret_cast<Ptr>(pool));
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------------

void MemFill(uint32_t patternSize, const void* pattern, uint32_t size, void* destination)
{
    BlockFill(pattern, patternSize, destination, size);
}

// Repeats the pattern across the destination and cuts the last copy short if need be. A 3-byte
// pattern in 10 bytes is written as 3 bytes, then 3, then 4. The pattern must not overlap the
// destination, as the first step uses memcpy.
void BlockFill(const void* pattern, uint32_t patternSize, void* destination, uint32_t size)
{
    if (size == 0 || patternSize == 0 || !pattern || !destination)
        return;
    auto* dst = static_cast<uint8_t*>(destination);
    uint32_t first = patternSize < size ? patternSize : size;
    std::memcpy(dst, pattern, first);
    // Double the filled prefix until the block is full.
    uint32_t filled = first;
    while (filled < size) {
        // Before each copy the filled part is a whole number of patterns, so copying from its
        // start keeps the pattern in step. A chunk is at most as long as that part, so the two
        // ranges do not overlap.
        uint32_t chunk = filled < size - filled ? filled : size - filled;
        std::memcpy(dst + filled, dst, chunk);
        filled += chunk;
    }
}

void BlockSet(void* block, uint32_t length, uint8_t value)
{
    if (length)
        std::memset(block, value, length);
}

void BlockClear(void* block, uint32_t length)
{
    if (length)
        std::memset(block, 0, length);
}

// Unequal lengths settle the answer before any byte is read, and two empty blocks are equal even
// if the pointers are null.
bool MemEqual(const void* first, uint32_t firstLength, const void* second, uint32_t secondLength)
{
    if (firstLength != secondLength)
        return false;
    return firstLength == 0 || std::memcmp(first, second, firstLength) == 0;
}

// True means equal, the reverse of memcmp's zero result.
bool BlockCompare(uint32_t length, const void* first, const void* second)
{
    return length == 0 || std::memcmp(first, second, length) == 0;
}

// Exchanges the blocks through a 256-byte stack buffer, so length is not limited by it: 600 bytes
// go as 256, 256 and 88. The blocks must not overlap because of memcpy.
void BlockSwap(void* first, void* second, uint32_t length)
{
    auto* a = static_cast<uint8_t*>(first);
    auto* b = static_cast<uint8_t*>(second);
    uint8_t temp[256];
    while (length) {
        uint32_t n = length < sizeof temp ? length : static_cast<uint32_t>(sizeof temp);
        std::memcpy(temp, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, temp, n);
        a += n;
        b += n;
        length -= n;
    }
}

void BlockReverse(void* block, uint32_t length)
{
    // Besides saving work, this keeps length - 1 from wrapping for an empty block. With an odd
    // length the middle byte stays in place.
    if (length < 2)
        return;
    auto* p = static_cast<uint8_t*>(block);
    for (uint32_t i = 0, j = length - 1; i < j; ++i, --j) {
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// Reverses the order of the elements while the bytes inside each element keep theirs: the 2-byte
// elements AB CD EF become EF CD AB.
void BlockReverseIndexed(void* base, uint32_t elementSize, uint32_t count)
{
    if (count < 2 || elementSize == 0)
        return;
    auto* p = static_cast<uint8_t*>(base);
    for (uint32_t i = 0, j = count - 1; i < j; ++i, --j)
        BlockSwap(p + static_cast<size_t>(i) * elementSize, p + static_cast<size_t>(j) * elementSize, elementSize);
}

void BlockSwapIndexed(void* base, uint32_t elementSize, uint32_t indexA, uint32_t indexB)
{
    // The same index twice would hand BlockSwap two identical ranges, which its memcpy calls do
    // not permit.
    if (indexA == indexB)
        return;
    auto* p = static_cast<uint8_t*>(base);
    BlockSwap(p + static_cast<size_t>(indexA) * elementSize, p + static_cast<size_t>(indexB) * elementSize,
              elementSize);
}

// Searches elements sorted in ascending order. The callback returns zero for a match, a negative
// value if the keys come before the element and a positive one if they come after. Both keys are
// passed through untouched. Among duplicates the match returned need not be the first.
void* BinarySearch(const void* base, uint32_t count, uint32_t elementSize, const void* key1, const void* key2,
                   BinarySearchCompareProc compare, void* context)
{
    if (!base || count == 0 || elementSize == 0 || !compare)
        return nullptr;
    auto* p = static_cast<const uint8_t*>(base);
    int32_t c = compare(context, key1, key2, p, elementSize);
    if (c == 0)
        return const_cast<uint8_t*>(p);
    // Keys below the first element cannot occur in sorted data, so the search ends after one
    // comparison.
    if (c < 0 || count == 1)
        return nullptr;
    // Element 0 is already ruled out. For 5 elements and a match at 3, the middles tried are 2 and
    // then 3. The bounds are signed 64-bit, so their sum cannot overflow for a 32-bit count.
    int64_t low = 1, high = static_cast<int64_t>(count) - 1;
    while (low <= high) {
        int64_t middle = (low + high) / 2;
        const uint8_t* element = p + static_cast<size_t>(middle) * elementSize;
        c = compare(context, key1, key2, element, elementSize);
        if (c == 0)
            return const_cast<uint8_t*>(element);
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Checksums
// ---------------------------------------------------------------------------------------

namespace {

// Advances one byte value through eight steps of the CRC-32 division, lowest bit first, which is
// why the polynomial appears in its bit-reversed form. Being constexpr, it lets the table be
// computed at compile time.
constexpr uint32_t CRCEntry(uint32_t i)
{
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
}

struct CRCTableBuilder {
    uint32_t entries[256];
    constexpr CRCTableBuilder() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i)
            entries[i] = CRCEntry(i);
    }
};

constexpr CRCTableBuilder kBuiltTable;

// Common loop of both CRC functions. The register is inverted on entry and again on exit, so the
// result of one chunk can be passed as crc for the next; a new checksum starts from 0. The nine
// characters "123456789" give 0xCBF43926.
uint32_t CRC32WithTable(const uint32_t* table, uint32_t crc, const void* data, uint32_t length)
{
    // An empty block leaves the running value alone, so chunked checksums are not reset.
    if (length == 0)
        return crc;
    auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    while (length >= 8) {
        // Same step as the tail loop below, grouped by eight bytes; the grouping does not change
        // the result.
        for (int k = 0; k < 8; ++k)
            crc = table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8);
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t gDynamicTable[256];
// Guards gDynamicTable, so that it is filled once and concurrent first callers of CRC32Dynamic
// wait until it is complete.
std::once_flag gDynamicOnce;

void BuildDynamicTable()
{
    uint32_t poly = 0;
    for (uint8_t e : kPolyTerms)
        poly |= 1u << (31 - e);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        gDynamicTable[i] = c;
    }
}

}  // namespace

// Copies the compile-time entries into a plain array with external linkage. Each R(i) expands to
// eight entries, and the 32 uses cover 0 to 255.
const uint32_t kCRC32Table[256] = {
#define E(i) kBuiltTable.entries[i]
#define R(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
#undef E
};

const uint8_t kPolyTerms[14] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};

uint32_t CRC32(uint32_t crc, const void* data, uint32_t length)
{
    return CRC32WithTable(kCRC32Table, crc, data, length);
}

uint32_t CRC32Dynamic(uint32_t crc, const void* data, uint32_t length)
{
    std::call_once(gDynamicOnce, BuildDynamicTable);
    return CRC32WithTable(gDynamicTable, crc, data, length);
}

// Keeps two running sums, of the bytes and of the successive first sums, packed as low and high
// halves. A new checksum starts from 1 by convention: the single byte 0x41 then gives 66 in both
// halves, or 0x00420042.
uint32_t Adler32(uint32_t adler, uint32_t blockSize, const void* data, uint32_t length)
{
    constexpr uint32_t kBase = 65521;
    if (length == 0)
        return adler;
    // 5552 is the longest run for which s2 still fits in 32 bits before the remainder is taken. A
    // smaller blockSize merely reduces more often, without changing the result.
    if (blockSize == 0 || blockSize > 5552)
        blockSize = 5552;
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    auto* p = static_cast<const uint8_t*>(data);
    while (length) {
        uint32_t n = length < blockSize ? length : blockSize;
        length -= n;
        while (n--) {
            s1 += *p++;
            s2 += s1;
        }
        s1 %= kBase;
        s2 %= kBase;
    }
    return (s2 << 16) | s1;
}

uint8_t CHRPNVRAMChecksum(const void* data, uint32_t length)
{
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum += p[i];
        // Adds the carry out of bit 7 back in at the bottom: 0xF0 + 0x20 = 0x110 becomes 0x11.
        // Empty data gives 0.
        if (sum > 0xFF)
            sum = (sum & 0xFF) + 1;
    }
    return static_cast<uint8_t>(sum);
}

// ---------------------------------------------------------------------------------------
// Bits
// ---------------------------------------------------------------------------------------

static uint32_t FieldMask(uint32_t start, uint32_t count)
{
    if (count == 0 || start >= 32)
        return 0;
    // A field running past bit 0 is cut short: start 28 and count 10 leave 4 bits. This also keeps
    // the final shift from going negative.
    if (count > 32 - start)
        count = 32 - start;
    // A full-width field is handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t ones = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1);
    return ones << (32 - start - count);
}

// Returns the field moved down to bit 0. For 0x12345678 with start 4 and count 8 the result is
// 0x23, and an empty field gives 0.
uint32_t GetBits(uint32_t word, uint32_t start, uint32_t count)
{
    uint32_t mask = FieldMask(start, count);
    if (!mask)
        return 0;
    // FieldMask shortened its own copy of count, so the same limit is applied here before count
    // enters the shift.
    if (count > 32 - start)
        count = 32 - start;
    return (word & mask) >> (32 - start - count);
}

// The new bits must already stand at the field's position, unlike the shifted-down result of
// GetBits. To write 0x23 at start 4, count 8, pass 0x02300000. Bits outside the field are ignored.
uint32_t SetBits(uint32_t word, uint32_t start, uint32_t count, uint32_t bits)
{
    uint32_t mask = FieldMask(start, count);
    return (word & ~mask) | (bits & mask);
}

uint32_t CountBits(uint32_t word)
{
    uint32_t n = 0;
    while (word) {
        // Clears the lowest set bit, so the loop runs once for each set bit and not for each
        // position.
        word &= word - 1;
        ++n;
    }
    return n;
}

// Same result as CountBits without a loop, by adding neighbouring counts in 2-bit, 4-bit and then
// 8-bit groups. For 0xFF the stages are 0xAA, 0x44 and 0x08.
uint32_t CountBits2(uint32_t word)
{
    word = word - ((word >> 1) & 0x55555555u);
    word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0Fu;
    // The multiplication sums the four byte counts into the top byte. The total is at most 32, so
    // it does not overflow that byte.
    return (word * 0x01010101u) >> 24;
}

uint32_t CountBits64(uint64_t word) { return CountBits2(static_cast<uint32_t>(word)) + CountBits2(word >> 32); }

// The builtin is undefined for zero, so that case is answered separately with the full width of
// 32.
uint32_t CountLeadingZeroBits(uint32_t word) { return word ? static_cast<uint32_t>(__builtin_clz(word)) : 32; }

uint32_t CountTrailingZeroBits(uint32_t word) { return word ? static_cast<uint32_t>(__builtin_ctz(word)) : 32; }

// Swaps the two halves, then neighbouring pairs, then neighbouring bits: 0x12 becomes 0x21, 0x84
// and finally 0x48.
uint8_t ReverseBits8(uint8_t value)
{
    value = static_cast<uint8_t>((value & 0xF0) >> 4 | (value & 0x0F) << 4);
    value = static_cast<uint8_t>((value & 0xCC) >> 2 | (value & 0x33) << 2);
    value = static_cast<uint8_t>((value & 0xAA) >> 1 | (value & 0x55) << 1);
    return value;
}

// Each half is reversed and the halves trade places, so 0x0001 becomes 0x8000. The 32-bit and
// 64-bit versions repeat this scheme on the next smaller width.
uint16_t ReverseBits16(uint16_t value)
{
    return static_cast<uint16_t>(ReverseBits8(static_cast<uint8_t>(value)) << 8 | ReverseBits8(value >> 8));
}

uint32_t ReverseBits32(uint32_t value)
{
    return static_cast<uint32_t>(ReverseBits16(static_cast<uint16_t>(value))) << 16 |
           ReverseBits16(static_cast<uint16_t>(value >> 16));
}

uint64_t ReverseBits64(uint64_t value)
{
    return static_cast<uint64_t>(ReverseBits32(static_cast<uint32_t>(value))) << 32 |
           ReverseBits32(static_cast<uint32_t>(value >> 32));
}
