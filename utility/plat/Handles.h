// Relocatable memory blocks ("handles") and fixed blocks ("pointers").
//
// A handle points at a master pointer, which points at the block. Blocks carry a state
// byte (locked, purgeable, resource) and remember whether they came from the heap or from
// temporary memory. Nothing is ever purged: a purgeable block simply stays. MemError() is
// per thread. The memory-availability calls answer from one configurable figure, and
// allocation failure can be injected per origin so that fallback paths can be exercised.
#pragma once

#include "utility/plat/Status.h"

#include <cstddef>
#include <cstdint>

typedef char* Ptr;
typedef Ptr* Handle;
typedef int8_t SignedByte;
typedef int32_t Size;

// State byte bits as HGetState reports them.
enum : uint8_t {
    kHandleIsResourceBit = 5,
    kHandlePurgeableBit = 6,
    kHandleLockedBit = 7,
    kHandleIsResourceMask = 0x20,
    kHandlePurgeableMask = 0x40,
    kHandleLockedMask = 0x80,
};

enum HandleOrigin : uint8_t { kHandleOriginHeap = 0, kHandleOriginTemporary = 1 };

// Status of the last memory call on this thread.
OSErr MemError();

// Heap handles.
Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void HLock(Handle h);
void HUnlock(Handle h);
void HPurge(Handle h);
void HNoPurge(Handle h);
SignedByte HGetState(Handle h);
void HSetState(Handle h, SignedByte flags);
void EmptyHandle(Handle h);
void ReallocateHandle(Handle h, Size byteCount);
// The handle whose block is p, or NULL (MemError -111) when p is no handle's block.
Handle RecoverHandle(Ptr p);
HandleOrigin GetHandleOrigin(Handle h);
bool IsHandleValid(Handle h);

// Temporary memory: the same blocks, marked as temporary.
Handle TempNewHandle(Size byteCount, OSErr* resultCode);
Size TempMaxMem(Size* grow);
Size TempFreeMem();

// Heap figures. Every answer comes from the configured available figure.
Size MaxBlock();
Size FreeMem();
void PurgeSpace(int32_t* total, int32_t* contig);
Size MaxMem(Size* grow);
Size CompactMem(Size cbNeeded);

// Copies.
OSErr HandToHand(Handle* theHndl);
OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);
OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size);
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size);
OSErr HandAndHand(Handle hand1, Handle hand2);

// Fixed blocks.
Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
Size GetPtrSize(Ptr p);

void BlockMove(const void* src, void* dst, Size byteCount);
void BlockMoveData(const void* src, void* dst, Size byteCount);
void BlockZero(void* dst, Size byteCount);

// Test controls. The available figure bounds every allocation and is what MaxBlock,
// TempMaxMem and friends report (default 1 GiB). A failing origin refuses every new block
// and every growth of an existing block of that origin with memFullErr.
void MemorySetAvailableForTesting(Size bytes);
void MemorySetFailureForTesting(HandleOrigin origin, bool fail);
void MemoryResetForTesting();
