// Folder iteration and sub-item lists over the file catalogue.
#include "utility/FolderIteration.h"

#include "utility/FileOps.h"
#include "utility/FileRefs.h"
#include "utility/HashTable.h"
#include "utility/Memory.h"

#include <cstring>
#include <vector>

namespace
{

// How many items a folder listing reads at a time.
constexpr ItemCount kListBatch = 256;
// Blocks per chunk of the visited set's allocator.
constexpr uint32_t kVisitedBlocksPerChunk = 1024;

// Reads the attribute byte through the file view of the block. The folder bit in it decides
// whether dirInfo or hFileInfo describes the item, so test this before using fields that belong to
// one view.
bool IsFolderRecord(const CInfoPBRec& pb)
{
    return (static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib) & kioFlAttribDirMask) != 0;
}

uint16_t FinderFlagsOf(const CInfoPBRec& pb)
{
    // The file and folder views keep their Finder flags at the same offset.
    return pb.hFileInfo.ioFlFndrInfo.fdFlags;
}

// The items of the folder (vRefNum, dirID) in index order, as they are now.
OSErr ListFolder(int16_t vRefNum, int32_t dirID, std::vector<FSRef>* refs, std::vector<FSSpec>* specs)
{
    FSRef folder;
    OSErr err = HMakeFSRef(vRefNum, dirID, nullptr, &folder);
    if (err != noErr)
        return err;
    FSIterator iterator = nullptr;
    err = FSOpenIterator(&folder, kFSIterateFlat, &iterator);
    if (err != noErr)
        return err;
    std::vector<FSRef> refBatch(kListBatch);
    std::vector<FSSpec> specBatch(kListBatch);
    // A batch can arrive together with errFSNoMoreItems, so its items are appended before the loop
    // tests the status. A folder of 600 items may come as 256, 256 and 88, the last with that
    // code. refs and specs grow by the same amount, so one index names the same item in both.
    do {
        ItemCount actual = 0;
        err = FSGetCatalogInfoBulk(iterator, kListBatch, &actual, nullptr, kFSCatInfoNone, nullptr, refBatch.data(),
                                   specBatch.data(), nullptr);
        if (err != noErr && err != errFSNoMoreItems)
            break;
        refs->insert(refs->end(), refBatch.begin(), refBatch.begin() + actual);
        specs->insert(specs->end(), specBatch.begin(), specBatch.begin() + actual);
    } while (err == noErr);
    // Reached on failure too, since the loop leaves by break and not by return. After a failure
    // the vectors may still hold the batches read before it.
    FSCloseIterator(iterator);
    return err == errFSNoMoreItems ? OSErr(noErr) : err;
}

// Reads the catalogue record of (vRefNum, dirID, name) into pb, its name into nameBuffer.
OSErr ReadRecord(int16_t vRefNum, int32_t dirID, const unsigned char* name, StringPtr nameBuffer, CInfoPBRec* pb)
{
    // Copies the length byte and the characters, so nameBuffer needs room for up to 256 bytes. The
    // block keeps pointing at nameBuffer afterwards, so the buffer must live as long as the
    // block's name is used.
    std::memcpy(nameBuffer, name, name[0] + 1u);
    return FSGetCatInfo(vRefNum, dirID, nameBuffer, pb);
}

// A walk's callback, given the record and the reference of the current item.
typedef OSStatus (*WalkCallBack)(void* refCon, const CInfoPBRec* item, const FSRef* ref);

// The set hashes and compares the key as raw bytes. The zero field takes up the two bytes beside
// vRefNum and is set explicitly, so that equal folders give equal bytes: 2 + 2 + 4 = 8, with no
// padding.
struct VisitedKey {
    uint16_t zero;
    int16_t vRefNum;
    int32_t dirID;
};
static_assert(sizeof(VisitedKey) == 8, "visited-set keys are 8 bytes");

// State of one walk, shared by all its levels. name and pb are overwritten by the next item and by
// deeper levels, so a level must copy what it needs from them before it recurses.
struct IterationContext {
    Str255 name;
    CInfoPBRec pb;
    OSStatus result = noErr;
    uint32_t maxDepth = 0;
    // Number of folder levels being walked at the moment; 0 while the start folder is about to be
    // entered.
    uint32_t depth = 0;
    uint32_t options = 0;
    HashTable* visited = nullptr;
    MemAllocatorRef allocator = 0;
    // Kept apart from the walk's own status: a callback that stops the walk leaves that status at
    // noErr, and the levels above look here to know they must stop too.
    OSStatus callbackResult = noErr;
    WalkCallBack callback = nullptr;
    void* refCon = nullptr;
    VisitedKey key{};
    bool alreadyPresent = false;
    bool wasAlias = false;
};

// Adds the folder to the visited set; alreadyPresent tells whether it was there.
OSStatus Visit(IterationContext& ctx, int16_t vRefNum, int32_t dirID)
{
    ctx.key.zero = 0;
    ctx.key.vRefNum = vRefNum;
    ctx.key.dirID = dirID;
    uint32_t count = 0;
    // count comes back as the number of times the key has been added: 1 for a new folder, 2 or
    // more for one met before.
    const OSStatus err = AddToHashTable(ctx.visited, &ctx.key, sizeof ctx.key, &count);
    ctx.alreadyPresent = err == noErr && count > 1;
    return err;
}

// Walks one folder level. Returns the walk's status; the callback's stopping status is
// kept in ctx.callbackResult.
OSStatus IterateLevel(IterationContext& ctx, int16_t vRefNum, int32_t dirID)
{
    // A maxDepth of 0 means no limit. With 1, the start folder's items are listed at depth 0, and
    // the call for a sub-folder returns here at depth 1; that sub-folder has been reported to the
    // callback but is not entered.
    if (ctx.maxDepth != 0 && ctx.depth >= ctx.maxDepth)
        return noErr;
    std::vector<FSRef> refs;
    std::vector<FSSpec> specs;
    // The level is listed in full before the first callback, so a callback that removes or adds
    // items does not shift the positions of those still to come.
    OSStatus status = ListFolder(vRefNum, dirID, &refs, &specs);
    if (status != noErr)
        // A folder that cannot be read, or is gone, is passed over.
        return status == fnfErr || status == afpAccessDenied ? OSStatus(noErr) : status;
    // Balanced by the decrement after the loop. Exits inside the loop must therefore use break; a
    // return would leave the depth one too high for the remaining siblings of the levels above.
    ++ctx.depth;
    const bool followAliases = (ctx.options & kFSIterateFollowAliases) != 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        const FSSpec spec = specs[i];
        OSStatus err = ReadRecord(spec.vRefNum, spec.parID, spec.name, ctx.name, &ctx.pb);
        if (err == fnfErr)
            continue; // gone since the folder was read
        // Ends this level but leaves status at noErr, so the walk goes on with the next item of
        // the parent folder.
        if (err == afpAccessDenied)
            break;
        if (err != noErr) {
            status = err;
            break;
        }
        FSRef ref = refs[i];
        // The callback sees the item's own record, before any alias is resolved: for an alias file
        // it gets the alias, not the target.
        const OSStatus answer = ctx.callback(ctx.refCon, &ctx.pb, &ref);
        // The callback's way to keep a folder from being entered while the walk carries on with
        // its siblings.
        if (answer == kSkipErr)
            continue;
        if (answer != noErr) {
            ctx.callbackResult = answer;
            break;
        }
        ctx.wasAlias = false;
        if (followAliases && !IsFolderRecord(ctx.pb) && (FinderFlagsOf(ctx.pb) & kIsAlias)) {
            Boolean targetIsFolder = false, wasAliased = false;
            // Resolving replaces the reference with that of the target, so it works on a copy.
            FSRef target = ref;
            err = FSResolveAliasFile(&target, true, &targetIsFolder, &wasAliased);
            if (err != noErr) {
                if (ctx.options & kFSIterateIgnoreBadAliases)
                    continue; // treated as a plain file
                status = err;
                break;
            }
            ctx.wasAlias = wasAliased != 0;
            // An alias to a file has already been reported and has nothing to enter.
            if (!targetIsFolder)
                continue;
            FSSpec targetSpec;
            err = FSRefMakeFSSpec(&target, &targetSpec);
            // Replaces the alias file's record in ctx.pb with the target's, so that the folder
            // test and the IDs taken below are those of the target.
            if (err == noErr)
                err = ReadRecord(targetSpec.vRefNum, targetSpec.parID, targetSpec.name, ctx.name, &ctx.pb);
            if (err != noErr) {
                status = err;
                break;
            }
        }
        if (!IsFolderRecord(ctx.pb))
            continue;
        // Taken out of the shared block now, because the recursive call overwrites it.
        const int16_t subVRefNum = ctx.pb.dirInfo.ioVRefNum;
        const int32_t subID = ctx.pb.dirInfo.ioDrDirID;
        // Following aliases can lead back to a folder already walked. If folder A holds an alias
        // to A, the alias is reported, but A is already in the set, so it is not entered again and
        // the recursion ends.
        if (followAliases) {
            err = Visit(ctx, subVRefNum, subID);
            if (err != noErr) {
                status = err;
                break;
            }
            if (ctx.alreadyPresent)
                continue;
        }
        status = IterateLevel(ctx, subVRefNum, subID);
        // Both must be tested, as a stop asked for by the callback returns from the deeper level
        // with status noErr.
        if (status != noErr || ctx.callbackResult != noErr)
            break;
    }
    --ctx.depth;
    return status;
}

// Resolves the start to a folder ID and a real volume, prepares the visited set if aliases are
// followed, then runs the recursion. The start folder itself is not passed to the callback. If the
// start is a file, FSpGetFolderID yields the folder that holds it, and that folder is walked.
OSStatus Walk(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t maxDepth, uint32_t options,
              WalkCallBack callback, void* refCon)
{
    IterationContext ctx;
    ctx.maxDepth = maxDepth;
    ctx.options = options;
    ctx.callback = callback;
    ctx.refCon = refCon;

    FSSpec start;
    std::memset(&start, 0, sizeof start);
    start.vRefNum = vRefNum;
    start.parID = dirID;
    // An FSSpec name holds 63 characters after its length byte. The copy is bounded to 64 bytes,
    // and a longer name is refused just below, before start is used.
    if (name)
        std::memcpy(start.name, name, std::min<unsigned>(name[0], 63) + 1u);
    if (name && name[0] > 63)
        return bdNamErr;
    if (options & kFSIterateFollowAliases) {
        FSRef ref;
        OSStatus err = HMakeFSRef(vRefNum, dirID, name, &ref);
        if (err != noErr)
            return err;
        Boolean targetIsFolder = false, wasAliased = false;
        err = FSResolveAliasFile(&ref, true, &targetIsFolder, &wasAliased);
        if (err != noErr)
            return err;
        // start is rewritten only if an alias was involved; otherwise it already names the folder.
        if (wasAliased && (err = FSRefMakeFSSpec(&ref, &start)) != noErr)
            return err;
    }
    int32_t folderID = 0;
    OSStatus err = FSpGetFolderID(&start, &folderID, nullptr);
    if (err != noErr)
        return err;
    // The folder's real volume (the start may name the current one with 0).
    FSRef folder;
    // Sub-folders enter the visited set under the volume number from their records. If the start
    // went in under 0, an alias leading back to it would give a different key and the folder would
    // be walked twice.
    err = HMakeFSRef(start.vRefNum, folderID, nullptr, &folder);
    FSCatalogInfo info{};
    if (err == noErr)
        err = FSGetCatalogInfo(&folder, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;

    // Without alias following the set is not created, and IterateLevel does not touch it. The
    // start folder goes in first, so that an alias to it counts as a repeat.
    if (options & kFSIterateFollowAliases) {
        err = FixedSizeBlockMemAllocatorNew(GetHashTableNodeSize(sizeof(VisitedKey)), kVisitedBlocksPerChunk, 0,
                                            &ctx.allocator);
        if (err == noErr)
            err = CreateHashTable(0, 0, nullptr, kHashBinary, 0, kMemAllocatorDefault, ctx.allocator, &ctx.visited);
        if (err == noErr)
            err = Visit(ctx, info.volume, folderID);
    }
    if (err == noErr) {
        ctx.result = IterateLevel(ctx, info.volume, folderID);
        // The callback's status wins. If it returned userCanceledErr, IterateLevel still gives
        // noErr, and the caller receives userCanceledErr from here.
        err = ctx.callbackResult != noErr ? ctx.callbackResult : ctx.result;
    }
    // The table takes its nodes from the allocator, so it must go first. The tests cover a walk
    // without a set and a set-up that failed halfway.
    if (ctx.visited)
        DeleteHashTable(ctx.visited);
    if (ctx.allocator)
        FixedSizeBlockMemAllocatorDispose(ctx.allocator);
    return err;
}

struct PublicCallBack {
    FSIterateFolderCallBack callback;
    void* refCon;
};

// Adapts the public callback, which has no reference parameter, to the walk's form. Its answer
// goes back unchanged, so kSkipErr works for public callers too.
OSStatus CallPublic(void* refCon, const CInfoPBRec* item, const FSRef*)
{
    const auto* p = static_cast<const PublicCallBack*>(refCon);
    return p->callback(p->refCon, item);
}

} // namespace

OSStatus FSIterateFolder(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t maxDepth, uint32_t options,
                         FSIterateFolderCallBack callback, void* refCon)
{
    if (!callback)
        return paramErr;
    // Can live on the stack, because the walk has ended by the time Walk returns.
    PublicCallBack p{callback, refCon};
    return Walk(vRefNum, dirID, name, maxDepth, options, CallPublic, &p);
}

OSStatus FSpIterateFolder(const FSSpec* folder, uint32_t maxDepth, uint32_t options, FSIterateFolderCallBack callback,
                          void* refCon)
{
    if (!folder)
        return paramErr;
    const FSSpec copy = *folder;
    return FSIterateFolder(copy.vRefNum, copy.parID, copy.name, maxDepth, options, callback, refCon);
}

OSStatus FSRefIterateFolder(const FSRef* folder, uint32_t maxDepth, uint32_t options, FSIterateFolderCallBack callback,
                            void* refCon)
{
    FSSpec spec;
    const OSErr err = FSRefMakeFSSpec(folder, &spec);
    if (err != noErr)
        return err;
    return FSpIterateFolder(&spec, maxDepth, options, callback, refCon);
}

// ---------------------------------------------------------------------------------------
// Sub-item lists

namespace
{

// Appends the reference to the handle, which thus holds a plain array of FSRef in walk order. A
// failure to grow it is returned as the answer and stops the walk.
OSStatus FSRefBuildSubItemListIterateCallBack(void* refCon, const CInfoPBRec*, const FSRef* ref)
{
    return PtrAndHand(ref, static_cast<Handle>(refCon), sizeof(FSRef));
}

// Walks below the folder reference; callback receives refCon.
OSStatus WalkRef(const FSRef* folder, WalkCallBack callback, void* refCon)
{
    FSSpec spec;
    const OSErr err = FSRefMakeFSSpec(folder, &spec);
    if (err != noErr)
        return err;
    // Depth 0 and options 0: all levels are walked and alias files are not followed.
    return Walk(spec.vRefNum, spec.parID, spec.name, 0, 0, callback, refCon);
}

} // namespace

OSStatus FSRefBuildSubItemList(const FSRef* folder, Handle* outList, uint32_t* outCount)
{
    if (!folder)
        return paramErr;
    Handle list = nullptr;
    if (NewHandleTemp(0, &list) != noErr || !list)
        return memFullErr;
    OSStatus err = WalkRef(folder, FSRefBuildSubItemListIterateCallBack, list);
    if (err != noErr) {
        DisposeHandle(list);
        return err;
    }
    // The list has no header, so its size alone gives the count: three items make 3 *
    // sizeof(FSRef) bytes.
    if (outCount)
        *outCount = static_cast<uint32_t>(GetHandleSize(list) / static_cast<Size>(sizeof(FSRef)));
    // The caller now owns the handle and must dispose of it. A caller that passes no outList gets
    // just the count.
    if (outList)
        *outList = list;
    else
        DisposeHandle(list);
    return noErr;
}

OSStatus FSRefProcessItems(const FSRef* folder, FSRefProcessItemsCallBack callback, void* refCon)
{
    if (!callback)
        return paramErr;
    Handle list = nullptr;
    uint32_t count = 0;
    OSStatus err = FSRefBuildSubItemList(folder, &list, &count);
    if (err != noErr)
        return err;
    // The list is complete before the first callback, so the callback may move or delete items
    // without disturbing the walk. The first status other than noErr ends the loop and is
    // returned.
    for (uint32_t i = 0; i < count && err == noErr; ++i) {
        FSRef ref;
        // The handle is dereferenced anew for each item, since its block may move if a callback
        // allocates memory. The callback gets a local copy for the same reason.
        std::memcpy(&ref, *list + static_cast<size_t>(i) * sizeof(FSRef), sizeof ref);
        err = callback(&ref, refCon);
    }
    DisposeHandle(list);
    return err;
}

namespace
{

// Only collects references; the removal waits until the walk is over, so the tree does not change
// under it.
OSStatus FSRefDeleteInvisiblesIterateCallBack(void* refCon, const CInfoPBRec* item, const FSRef* ref)
{
    // Only the Finder's invisible flag counts: a name beginning with "." is an ordinary
    // item here (.git, .ssh), and a link carries no Finder flags of its own.
    if (!(FinderFlagsOf(*item) & kIsInvisible))
        return noErr;
    static_cast<std::vector<FSRef>*>(refCon)->push_back(*ref);
    return kSkipErr; // removed whole, not entered
}

} // namespace

OSStatus FSRefDeleteInvisibles(const FSRef* ref)
{
    if (!ref)
        return paramErr;
    FSCatalogInfo info{};
    OSStatus err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    // A file is judged by its own flag and deleted outright. For a folder the flag is not looked
    // at: the folder stays, and the invisible items below it are moved to the Trash.
    if (!(info.nodeFlags & kFSNodeIsDirectoryMask)) {
        FileInfo fi;
        std::memcpy(&fi, info.finderInfo, sizeof fi);
        if (!(fi.finderFlags & kIsInvisible))
            return noErr;
        if (info.nodeFlags & kFSNodeLockedMask) {
            FSCatalogInfo unlock{};
            // Clears the lock bit alone and writes the other node flags back as they were read,
            // because a locked file cannot be deleted.
            unlock.nodeFlags = static_cast<uint16_t>(info.nodeFlags & ~kFSNodeLockedMask);
            err = FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &unlock);
            if (err != noErr)
                return err;
        }
        return FSDeleteObject(ref);
    }
    std::vector<FSRef> invisible;
    err = WalkRef(ref, FSRefDeleteInvisiblesIterateCallBack, &invisible);
    if (err != noErr)
        return err;
    // The first failure ends the loop; items handled before it stay in the Trash.
    for (const FSRef& item : invisible) {
        FSSpec spec;
        err = FSRefMakeFSSpec(&item, &spec);
        if (err == noErr)
            err = FSpTrashItem(&spec);
        if (err != noErr)
            return err;
    }
    return noErr;
}

// Handles one level, in listing order. If given a file, it works on the folder that holds it. A
// folder that has gone by the time it is listed counts as empty.
OSErr FSpProcessFolderContents(const FSSpec* folder, void* refCon, FSpProcessFolderContentsCallBack callback)
{
    if (!folder || !callback)
        return paramErr;
    int32_t folderID = 0;
    OSErr err = FSpGetFolderID(folder, &folderID, nullptr);
    if (err != noErr)
        return err;
    std::vector<FSRef> refs;
    std::vector<FSSpec> specs;
    err = ListFolder(folder->vRefNum, folderID, &refs, &specs);
    if (err != noErr)
        return err == fnfErr ? OSErr(noErr) : err;
    for (const FSRef& ref : refs) {
        // The item as it is now: passed over when it is gone or no longer in the folder.
        FSSpec spec;
        if (FSRefMakeFSSpec(&ref, &spec) != noErr || spec.parID != folderID)
            continue;
        const OSStatus answer = callback(&spec, refCon);
        // Any status other than noErr stops here, kSkipErr included; it has no special meaning in
        // this call.
        if (answer != noErr)
            return static_cast<OSErr>(answer);
    }
    return noErr;
}

namespace
{

// Appends the folder's items (and, with recurse, each sub-folder's right after it) until
// the array is full.
OSErr AppendSubItems(int16_t vRefNum, int32_t dirID, bool recurse, uint32_t capacity, uint32_t* filled, FSSpec* items)
{
    std::vector<FSRef> refs;
    std::vector<FSSpec> specs;
    OSErr err = ListFolder(vRefNum, dirID, &refs, &specs);
    if (err != noErr)
        return err;
    // filled is shared by all levels, so capacity limits the whole tree. If A holds x and B
    // follows A, the array gets A, x, B; with a capacity of 2 it gets A, x.
    for (size_t i = 0; i < specs.size() && *filled < capacity; ++i) {
        items[(*filled)++] = specs[i];
        if (!recurse)
            continue;
        FSCatalogInfo info{};
        err = FSGetCatalogInfo(&refs[i], kFSCatInfoNodeFlags | kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr,
                               nullptr, nullptr);
        // The item disappeared after the listing. Its FSSpec stays in the array, but there is
        // nothing to enter.
        if (err == fnfErr)
            continue;
        if (err != noErr)
            return err;
        if (info.nodeFlags & kFSNodeIsDirectoryMask) {
            err = AppendSubItems(info.volume, static_cast<int32_t>(info.nodeID), true, capacity, filled, items);
            if (err != noErr)
                return err;
        }
    }
    return noErr;
}

} // namespace

// On entry *ioCount is the capacity of items, on return the number written. If the folder holds
// more, the rest is dropped and the status is still noErr. items may be NULL when the capacity is
// 0.
OSErr FSpBuildSubItemList(const FSSpec* folder, Boolean recurse, uint32_t* ioCount, FSSpec* items)
{
    if (!folder || !ioCount || (!items && *ioCount > 0))
        return paramErr;
    const uint32_t capacity = *ioCount;
    int32_t folderID = 0;
    Boolean isFolder = false;
    OSErr err = FSpGetFolderID(folder, &folderID, &isFolder);
    if (err != noErr)
        return err;
    if (!isFolder)
        return dirNFErr;
    uint32_t filled = 0;
    // The count is stored even if this fails, so the caller can use the entries written before the
    // failure. The earlier returns leave *ioCount as it was.
    err = AppendSubItems(folder->vRefNum, folderID, recurse != 0, capacity, &filled, items);
    *ioCount = filled;
    return err;
}

OSErr FSGetIndexedSubItem(int16_t vRefNum, int32_t dirID, int16_t index, FSSpec* item)
{
    if (!item)
        return paramErr;
    // Indexes start at 1. PBGetCatInfoSync gives 0 and negative indexes other meanings (look-up by
    // name, the folder itself), so they must not reach it.
    if (index < 1)
        return fnfErr;
    Str255 name;
    CInfoPBRec pb;
    std::memset(&pb, 0, sizeof pb);
    name[0] = 0;
    pb.hFileInfo.ioNamePtr = name;
    pb.hFileInfo.ioVRefNum = vRefNum;
    pb.hFileInfo.ioDirID = dirID;
    pb.hFileInfo.ioFDirIndex = index;
    const OSErr err = PBGetCatInfoSync(&pb);
    if (err != noErr)
        return err;
    std::memset(item, 0, sizeof *item);
    // The block now holds the item's actual volume and parent, which replace the caller's values;
    // a vRefNum of 0 does not end up in the result.
    item->vRefNum = pb.hFileInfo.ioVRefNum;
    item->parID = pb.hFileInfo.ioFlParID;
    std::memcpy(item->name, name, std::min<unsigned>(name[0], 63) + 1u);
    return noErr;
}

OSErr FSpGetIndexedSubItem(const FSSpec* folder, int16_t index, FSSpec* item)
{
    if (!folder)
        return paramErr;
    int32_t folderID = 0;
    const OSErr err = FSpGetFolderID(folder, &folderID, nullptr);
    if (err != noErr)
        return err;
    return FSGetIndexedSubItem(folder->vRefNum, folderID, index, item);
}

// Counts the visible files directly in the folder. A type or creator of 0 matches any: 'TEXT' with
// creator 0 counts text files of all creators.
OSErr HCountSubItems(int16_t vRefNum, int32_t dirID, OSType fileType, OSType creator, uint32_t* count)
{
    std::vector<FSRef> refs;
    std::vector<FSSpec> specs;
    OSErr err = ListFolder(vRefNum, dirID, &refs, &specs);
    if (err != noErr)
        return err;
    uint32_t found = 0;
    for (const FSSpec& spec : specs) {
        Str255 name;
        CInfoPBRec pb;
        err = ReadRecord(spec.vRefNum, spec.parID, spec.name, name, &pb);
        if (err == fnfErr)
            continue;
        if (err != noErr)
            return err;
        if (IsFolderRecord(pb) || (FinderFlagsOf(pb) & kIsInvisible))
            continue;
        const FInfo& fi = pb.hFileInfo.ioFlFndrInfo;
        if ((fileType == 0 || fi.fdType == fileType) && (creator == 0 || fi.fdCreator == creator))
            ++found;
    }
    if (count)
        *count = found;
    return noErr;
}

// The search includes *ioIndex itself, so to find the next match the caller must add 1 to the
// index returned. A start below 1 gives fnfErr without a look-up, and on failure *ioIndex and name
// are left alone.
OSErr HGetSubItem(int16_t vRefNum, int32_t dirID, int16_t* ioIndex, OSType fileType, OSType creator, StringPtr name)
{
    if (!ioIndex)
        return paramErr;
    for (int16_t index = *ioIndex; index > 0; ++index) {
        Str255 itemName;
        CInfoPBRec pb;
        std::memset(&pb, 0, sizeof pb);
        itemName[0] = 0;
        pb.hFileInfo.ioNamePtr = itemName;
        pb.hFileInfo.ioVRefNum = vRefNum;
        pb.hFileInfo.ioDirID = dirID;
        pb.hFileInfo.ioFDirIndex = index;
        const OSErr err = PBGetCatInfoSync(&pb);
        if (err != noErr)
            return err;
        const FInfo& fi = pb.hFileInfo.ioFlFndrInfo;
        // Unlike HCountSubItems, this does not pass over folders or invisible items; with both
        // filters 0 the first item read matches.
        if ((fileType == 0 || fi.fdType == fileType) && (creator == 0 || fi.fdCreator == creator)) {
            *ioIndex = index;
            if (name)
                std::memcpy(name, itemName, itemName[0] + 1u);
            return noErr;
        }
        // Stops at 32767, the largest index an int16_t can hold, before the increment would take
        // it out of range.
        if (index == INT16_MAX)
            break;
    }
    return fnfErr;
}
