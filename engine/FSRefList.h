// Lists of file references, the set of items a folder walk has met, arrays of alias records,
// and the recursive folder walker.
//
// Plain functions over plain records. Every status is 0 for success, one of the system's own
// codes, or a file-system code passed through unchanged.
#pragma once

#include <cstdint>

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

// ---------------------------------------------------------------------------------------
// FSRefArray: a growable array of FSRef records, in the order they were appended.
//
// Growth, for a needed count n: 32 records while n < 32, 256 while n < 256, then n rounded up
// to a multiple of 4096.

struct FSRefArray {
    FSRef* storage; // NULL while empty; owned
    int nUsed;
    int nReserved;
};

OSStatus FSRefArrayInit(FSRefArray* array);
// Frees the records and clears the pointer; the counts are left as they were (a caller may
// still read how many there were). A released array holds no records: index look-ups fail
// with kRangeErr and a later append or reserve starts a new, empty list.
OSStatus FSRefArrayRelease(FSRefArray* array);
// Frees the records and zeroes every field.
OSStatus FSRefArrayClear(FSRefArray* array);
int FSRefArrayGetCount(const FSRefArray* array);
FSRef* FSRefArrayGetPtr(const FSRefArray* array);
// kRangeErr for an index outside 0 ..< nUsed; else *outRef points at the record (valid until
// the array grows or is freed).
OSStatus FSRefArrayGetIndexedPtr(const FSRefArray* array, int index, FSRef** outRef);
// Makes room for `count` records; kNoMemoryErr leaves the array unchanged.
OSStatus FSRefArrayReserve(FSRefArray* array, int count);
OSStatus FSRefArrayAppend(FSRefArray* array, const FSRef* ref);

// ---------------------------------------------------------------------------------------
// FSRefSet: a set of FSRefs (equal when their 80 bytes are equal), hashed with 32-bit FNV-1
// into 8192 chains; nodes are cut from 65520-byte blocks.

struct FSRefSet;

// kParamErr for a NULL out; kNoMemoryErr without memory.
OSStatus FSRefSetCreate(FSRefSet** outSet);
OSStatus FSRefSetRelease(FSRefSet* set);
// kDuplicateErr (-6730) when an equal FSRef is in the set already.
OSStatus FSRefSetAdd(FSRefSet* set, const FSRef* ref);

// The FNV-1 hash of an FSRef's 80 bytes (start 0x811C9DC5; multiply by 16777619, then xor).
uint32_t FSRefSetHash(const FSRef* ref);

// ---------------------------------------------------------------------------------------
// AliasArray: alias records made from FSRefs, which give back fresh FSRefs later.

struct AliasArray {
    uint32_t count;
    AliasHandle* aliases; // `count` handles, owned
};

// count 0 gives an empty array. On a failure everything made is disposed and the array is
// left empty.
OSStatus AliasArrayInit(AliasArray* array, const FSRef* refs, uint32_t count);
// kRangeErr when count differs from the array's; else resolves every alias into outRefs, a
// record that cannot be resolved being zero-filled.
OSStatus AliasArrayUpdateFSRefs(const AliasArray* array, FSRef* outRefs, uint32_t count);
OSStatus AliasArrayRelease(AliasArray* array);

// ---------------------------------------------------------------------------------------
// The folder walker.

enum : uint32_t {
    kFSRefIterateResolveAliases = 0x01,    // resolve every item as an alias file first; items met twice are skipped
    kFSRefIterateIncludeInvisible = 0x02,  // without it invisible items are skipped with their contents
    kFSRefIterateReportStartFolder = 0x04, // report the start item when it is a folder
    kFSRefIterateReportFolders = 0x08,     // report folders below the start item
    kFSRefIterateReportFiles = 0x10,       // report files (the start item too)
    kFSRefIterateMaxLevelMask = 0xFF00,    // maximum level (start item 1), 0 for no limit
    kFSRefIterateMaxLevelShift = 8,
};

// Called for each reported item with its reference, its catalogue information (the requested
// bits plus node flags) and the caller's context. 0 goes on; kSkipErr goes on without
// entering the item; any other status ends the walk with it. The reference points into the
// walker's current batch and may be changed in place.
typedef OSStatus (*FSRefIterateCallBack)(FSRef* ref, const FSCatalogInfo* catalogInfo, void* context);

// Walks the tree below `start` depth first, folders in name order. kParamErr for a NULL start
// or callback, kFlagErr (-6741) for flag bits outside 0x1F and 0xFF00. Every failure of the
// file system, and every callback result other than 0 and kSkipErr, ends the walk and is
// returned.
OSStatus FSRefIterate(const FSRef* start, uint32_t flags, FSCatalogInfoBitmap whichInfo, FSRefIterateCallBack callback,
                      void* context);

// Called for a folder below the start whose items cannot be listed (no permission, gone
// meanwhile), with the failure. 0 goes on with the rest of the walk; any other status ends
// it with that status.
typedef OSStatus (*FSRefIterateErrorCallBack)(FSRef* folder, OSStatus error, void* context);

// FSRefIterate, except that a sub-folder that cannot be listed goes to `errorCallback`
// (when not NULL), so that one unreadable folder does not end the whole walk. With alias
// resolution, an item that cannot be resolved (a dangling link, a loop of links) goes there too
// with the failure, and a link to a folder already walked (to itself, to "..") with
// kDuplicateErr (-6730); both are passed as the link itself and are not entered.
OSStatus FSRefIterateReportingErrors(const FSRef* start, uint32_t flags, FSCatalogInfoBitmap whichInfo,
                                     FSRefIterateCallBack callback, FSRefIterateErrorCallBack errorCallback,
                                     void* context);
// The same from a POSIX path (NUL-terminated UTF-8); kParamErr for NULL.
OSStatus FSPathIterate(const char* path, uint32_t flags, FSCatalogInfoBitmap whichInfo, FSRefIterateCallBack callback,
                       void* context);
