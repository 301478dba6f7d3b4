// Walking folders: a recursive iterator with a depth limit, optional following of alias
// files (symbolic links here) with a set of visited folders so that loops end; lists of
// every item below a folder; a one-level walk that survives its callback deleting or
// renaming items; counting and picking items by index, file type and creator; and the
// removal of items marked invisible.
//
// Items come in each folder's index order (name order), parents before their contents.
// Each folder's items are those it held when the walk reached it: an item gone by its turn
// is passed over, one made meanwhile is not visited.
// Callbacks run on the caller's thread and answer noErr (go on, and enter the item when it
// is a folder), kSkipErr (-6757: go on without entering this item) or any other status
// (stop; that status becomes the result).
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>

// FSIterateFolder options.
enum : uint32_t {
    kFSIterateFollowAliases = 1,    // resolve alias files and enter folders they name
    kFSIterateIgnoreBadAliases = 2, // an alias that cannot be resolved counts as a plain file
};

// Receives the reference value and the current item's catalogue record (its name in
// ioNamePtr, its volume in ioVRefNum, its folder in ioFlParID).
typedef OSStatus (*FSIterateFolderCallBack)(void* refCon, const CInfoPBRec* item);
typedef OSStatus (*FSRefProcessItemsCallBack)(const FSRef* item, void* refCon);
typedef OSStatus (*FSpProcessFolderContentsCallBack)(const FSSpec* item, void* refCon);

// Walks the folder (vRefNum, dirID, name); started on a file it walks the folder holding
// it. maxDepth 0 is unlimited, n walks n levels (the folder's own items being level 1).
// With kFSIterateFollowAliases a start item that is an alias is resolved first and alias
// files met on the way are resolved, folders they name being entered unless visited
// already; an alias that cannot be resolved ends the walk with its status unless
// kFSIterateIgnoreBadAliases is set. Unreadable folders are passed over. The result is the
// callback's stopping status when there is one, else the walk's. paramErr without a
// callback.
OSStatus FSIterateFolder(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t maxDepth, uint32_t options,
                         FSIterateFolderCallBack callback, void* refCon);
OSStatus FSpIterateFolder(const FSSpec* folder, uint32_t maxDepth, uint32_t options, FSIterateFolderCallBack callback,
                          void* refCon);
OSStatus FSRefIterateFolder(const FSRef* folder, uint32_t maxDepth, uint32_t options, FSIterateFolderCallBack callback,
                            void* refCon);

// The FSRef of every item below the folder (no depth limit, no alias following), folders
// before their contents, in a handle of consecutive 80-byte records; count = handle size /
// 80. memFullErr when the handle cannot be made. The handle is disposed on failure or when
// outList is NULL. Either out may be NULL.
OSStatus FSRefBuildSubItemList(const FSRef* folder, Handle* outList, uint32_t* outCount);

// Builds that list and calls the callback for each reference in order until one answers
// non-zero (that status is returned). paramErr without a callback.
OSStatus FSRefProcessItems(const FSRef* folder, FSRefProcessItemsCallBack callback, void* refCon);

// Removes the items marked invisible (Finder flag kIsInvisible) below a folder: a marked
// folder is removed whole and not entered; each is removed with FSpTrashItem in walk order
// and the first failure returned. Given a file, deletes it when it is marked. Names
// beginning with "." alone do not count: they are ordinary items here.
OSStatus FSRefDeleteInvisibles(const FSRef* ref);

// One level of the folder: the callback gets each item's FSSpec and may delete, rename or
// move it. The items are those the folder held when the walk began, each given at most
// once: one deleted or moved away before its turn is passed over, one made or renamed by
// the callback is not given again. A non-zero answer is returned at once.
OSErr FSpProcessFolderContents(const FSSpec* folder, void* refCon, FSpProcessFolderContentsCallBack callback);

// Fills items with the folder's items in index order (with recurse, each sub-folder's
// items right after the sub-folder) until the folder ends or the array is full. ioCount:
// in, the array's capacity; out, the records filled.
OSErr FSpBuildSubItemList(const FSSpec* folder, Boolean recurse, uint32_t* ioCount, FSSpec* items);

// The index-th item (from 1) of the folder; fnfErr past the last.
OSErr FSGetIndexedSubItem(int16_t vRefNum, int32_t dirID, int16_t index, FSSpec* item);
OSErr FSpGetIndexedSubItem(const FSSpec* folder, int16_t index, FSSpec* item);

// Counts the folder's files that are not marked invisible and whose type and creator equal
// the given non-zero ones. count may be NULL.
OSErr HCountSubItems(int16_t vRefNum, int32_t dirID, OSType fileType, OSType creator, uint32_t* count);

// With fileType and creator both 0, the item at *ioIndex; otherwise the first item at or
// after it whose type and/or creator match, *ioIndex advanced to it. fnfErr at the end of
// the folder. name (256 bytes) may be NULL.
OSErr HGetSubItem(int16_t vRefNum, int32_t dirID, int16_t* ioIndex, OSType fileType, OSType creator, StringPtr name);
