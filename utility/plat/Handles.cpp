/*
 * Implements relocatable memory blocks reached through handles, plus plain pointer blocks, on top
 * of malloc, realloc and free. A handle is the address of a small heap record whose first field
 * points at the data, so a resize can move the data while the handle stays the same. Two tables
 * under one mutex track live records and map data addresses back to them; pointer blocks stay out
 * of both and carry a header instead. Most calls leave their status in a per-thread error that
 * MemError returns, so it must be read before the next call overwrites it.
 */
#include "utility/plat/Handles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The master record: its first field is the master pointer, so a Handle is the record's address.
struct MasterRecord {
    char* block;
    Size size;
    uint8_t state;
    HandleOrigin origin;
};
// Callers dereference a Handle directly to reach the data, which works only while block sits at
// offset 0.
static_assert(offsetof(MasterRecord, block) == 0, "the master pointer must come first");

// 1 << 30 is 1073741824 bytes. This is a ceiling tested against each request, not a budget:
// allocations never reduce gAvailable.
constexpr Size kDefaultAvailable = 1 << 30;
constexpr OSErr memWZErrLocal = -111;

// Per thread, so a failure on one thread cannot overwrite the status another is about to read.
thread_local OSErr tMemError = noErr;

std::mutex gLock;
// Maps a block's start address to its record for RecoverHandle. The table is allocated once and
// never freed, so it remains usable while static objects are being destroyed at exit.
std::unordered_map<const char*, MasterRecord*>& BlockTable()
{
    static auto* table = new std::unordered_map<const char*, MasterRecord*>();
    return *table;
}
// Serves as a set of live records: lookups test only whether the key is present, and the bool
// carries no meaning.
std::unordered_map<const MasterRecord*, bool>& MasterTable()
{
    static auto* table = new std::unordered_map<const MasterRecord*, bool>();
    return *table;
}

std::atomic<Size> gAvailable{kDefaultAvailable};
std::atomic<bool> gFailHeap{false};
std::atomic<bool> gFailTemp{false};

bool OriginFails(HandleOrigin origin)
{
    return origin == kHandleOriginTemporary ? gFailTemp.load() : gFailHeap.load();
}

// Returns the code it stores, so a caller can record and return a status in one statement.
OSErr SetError(OSErr err)
{
    tMemError = err;
    return err;
}

MasterRecord* Record(Handle h) { return reinterpret_cast<MasterRecord*>(h); }

// Blocks are never of length 0 in memory, so every handle has its own block address.
char* AllocBlock(Size size, bool clear)
{
    // A zero-size request still takes one byte, because malloc(0) may return null, which would
    // look like a failure here.
    size_t n = size > 0 ? static_cast<size_t>(size) : 1;
    return static_cast<char*>(clear ? std::calloc(1, n) : std::malloc(n));
}

// Shared by the calls that create handles. The record enters the tables only after both
// allocations succeed, so a failure leaves nothing to undo there. Unless clear is set, the
// contents are uninitialised.
Handle NewHandleFrom(Size size, bool clear, HandleOrigin origin)
{
    if (size < 0) {
        SetError(paramErr);
        return nullptr;
    }
    if (OriginFails(origin) || size > gAvailable.load()) {
        SetError(memFullErr);
        return nullptr;
    }
    auto* rec = new (std::nothrow) MasterRecord{nullptr, size, 0, origin};
    if (!rec) {
        SetError(memFullErr);
        return nullptr;
    }
    rec->block = AllocBlock(size, clear);
    if (!rec->block) {
        delete rec;
        SetError(memFullErr);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(gLock);
        BlockTable()[rec->block] = rec;
        MasterTable()[rec] = true;
    }
    SetError(noErr);
    return reinterpret_cast<Handle>(rec);
}

// Uses the handle only as a lookup key and never dereferences it, so a disposed handle can be
// passed. The thread's error is left alone.
bool Valid(Handle h)
{
    if (!h)
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    return MasterTable().count(Record(h)) != 0;
}

// Pointer blocks carry their size in a header in front of the data.
struct PtrHeader {
    Size size;
    uint32_t magic;
    uint64_t pad;
};
constexpr uint32_t kPtrMagic = 0x4B505452;

}  // namespace

OSErr MemError() { return tMemError; }

Handle NewHandle(Size byteCount) { return NewHandleFrom(byteCount, false, kHandleOriginHeap); }

Handle NewHandleClear(Size byteCount) { return NewHandleFrom(byteCount, true, kHandleOriginHeap); }

Handle TempNewHandle(Size byteCount, OSErr* resultCode)
{
    Handle h = NewHandleFrom(byteCount, false, kHandleOriginTemporary);
    if (resultCode)
        *resultCode = tMemError;
    return h;
}

// Null counts as success. The erase under the lock decides who frees the record: a handle that is
// not in the table gets -111 and its memory is not touched.
void DisposeHandle(Handle h)
{
    if (!h) {
        SetError(noErr);
        return;
    }
    MasterRecord* rec = Record(h);
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (!MasterTable().erase(rec)) {
            SetError(memWZErrLocal);
            return;
        }
        if (rec->block)
            BlockTable().erase(rec->block);
    }
    std::free(rec->block);
    delete rec;
    SetError(noErr);
}

bool IsHandleValid(Handle h) { return Valid(h); }

Size GetHandleSize(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return 0;
    }
    SetError(noErr);
    return Record(h)->block ? Record(h)->size : 0;
}

// Resizes in place or by moving the data, keeping the contents up to the smaller of the two sizes;
// bytes gained are uninitialised. Any failure leaves the handle, its data and its size as they
// were. A move makes earlier copies of *h stale.
void SetHandleSize(Handle h, Size newSize)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    MasterRecord* rec = Record(h);
    if (newSize < 0) {
        SetError(paramErr);
        return;
    }
    // Only growth is tested, so shrinking still works when failures are being simulated or the
    // ceiling is below the current size.
    if (newSize > rec->size && (OriginFails(rec->origin) || newSize > gAvailable.load())) {
        SetError(memFullErr);
        return;
    }
    if (rec->block && newSize > rec->size && (rec->state & kHandleLockedMask)) {
        // A locked block cannot move; growing it would need to move it.
        SetError(memFullErr);
        return;
    }
    char* old = rec->block;
    // The size is kept at 1 or more because realloc with 0 may free the block. On failure realloc
    // leaves the old block intact.
    char* grown = static_cast<char*>(std::realloc(old, newSize > 0 ? static_cast<size_t>(newSize) : 1));
    if (!grown) {
        SetError(memFullErr);
        return;
    }
    // A moved block needs a new key, or RecoverHandle would miss the new address and still match
    // the old one.
    if (grown != old) {
        std::lock_guard<std::mutex> guard(gLock);
        if (old)
            BlockTable().erase(old);
        BlockTable()[grown] = rec;
    }
    rec->block = grown;
    rec->size = newSize;
    SetError(noErr);
}

// The lock is one bit, not a count: a single HUnlock undoes any number of HLock calls.
void HLock(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    Record(h)->state |= kHandleLockedMask;
    SetError(noErr);
}

void HUnlock(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    Record(h)->state &= static_cast<uint8_t>(~kHandleLockedMask);
    SetError(noErr);
}

// Only records the flag; nothing in this code discards a block because of it.
void HPurge(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    Record(h)->state |= kHandlePurgeableMask;
    SetError(noErr);
}

void HNoPurge(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    Record(h)->state &= static_cast<uint8_t>(~kHandlePurgeableMask);
    SetError(noErr);
}

SignedByte HGetState(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return 0;
    }
    SetError(noErr);
    return static_cast<SignedByte>(Record(h)->state);
}

// Replaces the whole state, so a value saved from HGetState restores the earlier flags. Bits
// outside the three masks are dropped.
void HSetState(Handle h, SignedByte flags)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    Record(h)->state = static_cast<uint8_t>(flags) & (kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask);
    SetError(noErr);
}

// The handle stays valid and keeps a one-byte block, so *h does not become null. A locked handle
// can be emptied too, since the lock test applies only to growth.
void EmptyHandle(Handle h)
{
    if (!h) {
        SetError(nilHandleErr);
        return;
    }
    SetHandleSize(h, 0);
}

void ReallocateHandle(Handle h, Size byteCount) { SetHandleSize(h, byteCount); }

// Matches only the exact start of a handle's block; an address inside it, or one from NewPtr,
// gives null and -111.
Handle RecoverHandle(Ptr p)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto it = BlockTable().find(p);
    if (it == BlockTable().end()) {
        tMemError = memWZErrLocal;
        return nullptr;
    }
    tMemError = noErr;
    return reinterpret_cast<Handle>(it->second);
}

HandleOrigin GetHandleOrigin(Handle h) { return h ? Record(h)->origin : kHandleOriginHeap; }

Size TempMaxMem(Size* grow)
{
    if (grow)
        *grow = 0;
    SetError(noErr);
    return gFailTemp.load() ? 0 : gAvailable.load();
}

Size TempFreeMem() { return gFailTemp.load() ? 0 : gAvailable.load(); }

// Reports the configured ceiling, or 0 while heap failures are simulated; it does not fall as
// memory is used.
Size MaxBlock() { return gFailHeap.load() ? 0 : gAvailable.load(); }

Size FreeMem() { return MaxBlock(); }

void PurgeSpace(int32_t* total, int32_t* contig)
{
    if (total)
        *total = MaxBlock();
    if (contig)
        *contig = MaxBlock();
}

Size MaxMem(Size* grow)
{
    if (grow)
        *grow = 0;
    return MaxBlock();
}

Size CompactMem(Size) { return MaxBlock(); }

// Replaces *theHndl with a copy, and the caller still owns the original, so its value must be kept
// elsewhere. On failure *theHndl is unchanged. The copy has heap origin and cleared flags,
// whatever the source had.
OSErr HandToHand(Handle* theHndl)
{
    if (!theHndl || !*theHndl)
        return SetError(nilHandleErr);
    Handle src = *theHndl;
    Size size = GetHandleSize(src);
    Handle copy = NewHandleFrom(size, false, kHandleOriginHeap);
    if (!copy)
        return tMemError;
    if (size > 0)
        std::memcpy(*copy, *src, static_cast<size_t>(size));
    *theHndl = copy;
    return SetError(noErr);
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size)
{
    if (!dstHndl || size < 0)
        return SetError(paramErr);
    Handle h = NewHandleFrom(static_cast<Size>(size), false, kHandleOriginHeap);
    if (!h)
        return tMemError;
    if (size > 0 && srcPtr)
        std::memcpy(*h, srcPtr, static_cast<size_t>(size));
    *dstHndl = h;
    return SetError(noErr);
}

// Overwrites the handle's contents and sets its size to match. A negative size is refused by
// SetHandleSize with paramErr.
OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size)
{
    if (!dstHndl)
        return SetError(nilHandleErr);
    SetHandleSize(dstHndl, static_cast<Size>(size));
    if (tMemError != noErr)
        return tMemError;
    if (size > 0 && srcPtr)
        std::memmove(*dstHndl, srcPtr, static_cast<size_t>(size));
    return SetError(noErr);
}

// Appends: with 4 bytes in hand2 and a size of 3, the handle grows to 7 and the new bytes land at
// offset 4. A null ptr1 still grows the handle but leaves the added bytes unset.
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size)
{
    if (!hand2)
        return SetError(nilHandleErr);
    if (size < 0)
        return SetError(paramErr);
    Size old = GetHandleSize(hand2);
    SetHandleSize(hand2, old + static_cast<Size>(size));
    if (tMemError != noErr)
        return tMemError;
    if (size > 0 && ptr1)
        std::memcpy(*hand2 + old, ptr1, static_cast<size_t>(size));
    return SetError(noErr);
}

// Both sizes are read before the resize and both data pointers after it, so passing the same
// handle twice works: 5 bytes become 10, the second half repeating the first.
OSErr HandAndHand(Handle hand1, Handle hand2)
{
    if (!hand1 || !hand2)
        return SetError(nilHandleErr);
    Size size = GetHandleSize(hand1);
    Size old = GetHandleSize(hand2);
    SetHandleSize(hand2, old + size);
    if (tMemError != noErr)
        return tMemError;
    if (size > 0)
        std::memmove(*hand2 + old, *hand1, static_cast<size_t>(size));
    return SetError(noErr);
}

Ptr NewPtr(Size byteCount)
{
    if (byteCount < 0) {
        SetError(paramErr);
        return nullptr;
    }
    if (gFailHeap.load() || byteCount > gAvailable.load()) {
        SetError(memFullErr);
        return nullptr;
    }
    auto* header = static_cast<PtrHeader*>(std::malloc(sizeof(PtrHeader) + static_cast<size_t>(byteCount)));
    if (!header) {
        SetError(memFullErr);
        return nullptr;
    }
    header->size = byteCount;
    header->magic = kPtrMagic;
    SetError(noErr);
    return reinterpret_cast<Ptr>(header + 1);
}

Ptr NewPtrClear(Size byteCount)
{
    Ptr p = NewPtr(byteCount);
    if (p && byteCount > 0)
        std::memset(p, 0, static_cast<size_t>(byteCount));
    return p;
}

// Null is accepted as success. The magic is checked before anything is freed and cleared just
// before the free.
void DisposePtr(Ptr p)
{
    if (!p) {
        SetError(noErr);
        return;
    }
    PtrHeader* header = reinterpret_cast<PtrHeader*>(p) - 1;
    if (header->magic != kPtrMagic) {
        SetError(memWZErrLocal);
        return;
    }
    header->magic = 0;
    std::free(header);
    SetError(noErr);
}

Size GetPtrSize(Ptr p)
{
    if (!p) {
        SetError(paramErr);
        return 0;
    }
    SetError(noErr);
    return (reinterpret_cast<PtrHeader*>(p) - 1)->size;
}

// Uses memmove, so the ranges may overlap. A zero or negative count does nothing, and the thread's
// error is not changed.
void BlockMove(const void* src, void* dst, Size byteCount)
{
    if (byteCount > 0)
        std::memmove(dst, src, static_cast<size_t>(byteCount));
}

void BlockMoveData(const void* src, void* dst, Size byteCount) { BlockMove(src, dst, byteCount); }

void BlockZero(void* dst, Size byteCount)
{
    if (byteCount > 0)
        std::memset(dst, 0, static_cast<size_t>(byteCount));
}

// Later requests above this many bytes fail with memFullErr; existing blocks are unaffected.
void MemorySetAvailableForTesting(Size bytes) { gAvailable.store(bytes); }

void MemorySetFailureForTesting(HandleOrigin origin, bool fail)
{
    (origin == kHandleOriginTemporary ? gFailTemp : gFailHeap).store(fail);
}

// Restores the ceiling and both failure switches, but keeps live handles and each thread's last
// error.
void MemoryResetForTesting()
{
    gAvailable.store(kDefaultAvailable);
    gFailHeap.store(false);
    gFailTemp.store(false);
}
