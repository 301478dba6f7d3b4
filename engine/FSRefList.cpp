#include "engine/FSRefList.h"

#include "tags/FileReplace.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "utility/plat/Handles.h"

// ---------------------------------------------------------------------------------------
// FSRefArray

namespace
{

// The capacity the growth rule gives for `needed` records; 0 when it cannot be represented.
int GrowthCapacity(int needed)
{
    if (needed < 32)
        return 32;
    if (needed < 256)
        return 256;
    int64_t rounded = ((static_cast<int64_t>(needed) + 4095) / 4096) * 4096;
    return rounded > INT_MAX ? 0 : static_cast<int>(rounded);
}

// A released array keeps its counts but owns no records; anything that needs records starts over.
void ForgetReleasedCounts(FSRefArray* array)
{
    if (!array->storage) {
        array->nUsed = 0;
        array->nReserved = 0;
    }
}

} // namespace

OSStatus FSRefArrayInit(FSRefArray* array)
{
    if (!array)
        return kParamErr;
    array->storage = nullptr;
    array->nUsed = 0;
    array->nReserved = 0;
    return noErr;
}

OSStatus FSRefArrayRelease(FSRefArray* array)
{
    if (!array)
        return kParamErr;
    free(array->storage);
    array->storage = nullptr;
    return noErr;
}

OSStatus FSRefArrayClear(FSRefArray* array)
{
    if (!array)
        return kParamErr;
    free(array->storage);
    return FSRefArrayInit(array);
}

int FSRefArrayGetCount(const FSRefArray* array)
{
    return array ? array->nUsed : 0;
}

FSRef* FSRefArrayGetPtr(const FSRefArray* array)
{
    return array ? array->storage : nullptr;
}

OSStatus FSRefArrayGetIndexedPtr(const FSRefArray* array, int index, FSRef** outRef)
{
    if (!array || !outRef)
        return kParamErr;
    if (!array->storage || index < 0 || index >= array->nUsed || index >= array->nReserved)
        return kRangeErr;
    *outRef = array->storage + index;
    return noErr;
}

OSStatus FSRefArrayReserve(FSRefArray* array, int count)
{
    if (!array)
        return kParamErr;
    ForgetReleasedCounts(array);
    if (count <= array->nReserved)
        return noErr;
    int capacity = GrowthCapacity(count);
    if (capacity == 0 || static_cast<size_t>(capacity) > SIZE_MAX / sizeof(FSRef))
        return kNoMemoryErr;
    void* grown = realloc(array->storage, static_cast<size_t>(capacity) * sizeof(FSRef));
    if (!grown)
        return kNoMemoryErr;
    array->storage = static_cast<FSRef*>(grown);
    array->nReserved = capacity;
    return noErr;
}

OSStatus FSRefArrayAppend(FSRefArray* array, const FSRef* ref)
{
    if (!array || !ref)
        return kParamErr;
    ForgetReleasedCounts(array);
    if (array->nUsed == INT_MAX)
        return kNoMemoryErr;
    if (array->nUsed >= array->nReserved) {
        OSStatus err = FSRefArrayReserve(array, array->nUsed + 1);
        if (err)
            return err;
    }
    memcpy(array->storage + array->nUsed, ref, sizeof(FSRef));
    array->nUsed += 1;
    return noErr;
}

// ---------------------------------------------------------------------------------------
// FSRefSet

namespace
{

constexpr size_t kSetBucketCount = 8192;
constexpr size_t kSetBlockBytes = 65520;

struct SetNode {
    SetNode* next;
    FSRef ref;
};

struct SetBlock {
    SetBlock* next;
    SetNode* free; // the next node to hand out
    SetNode* end;  // one past the last whole node
    void* memory;
};

} // namespace

struct FSRefSet {
    SetBlock* firstBlock;
    SetBlock* currentBlock;
    SetNode* buckets[kSetBucketCount];
};

uint32_t FSRefSetHash(const FSRef* ref)
{
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i < sizeof(ref->hidden); ++i) {
        hash *= 16777619u;
        hash ^= ref->hidden[i];
    }
    return hash;
}

OSStatus FSRefSetCreate(FSRefSet** outSet)
{
    if (!outSet)
        return kParamErr;
    auto* set = static_cast<FSRefSet*>(calloc(1, sizeof(FSRefSet)));
    if (!set)
        return kNoMemoryErr;
    *outSet = set;
    return noErr;
}

OSStatus FSRefSetRelease(FSRefSet* set)
{
    if (!set)
        return kParamErr;
    SetBlock* block = set->firstBlock;
    while (block) {
        SetBlock* next = block->next;
        free(block->memory);
        free(block);
        block = next;
    }
    free(set);
    return noErr;
}

static SetNode* NewSetNode(FSRefSet* set)
{
    SetBlock* block = set->currentBlock;
    if (!block || block->free == block->end) {
        block = static_cast<SetBlock*>(calloc(1, sizeof(SetBlock)));
        if (!block)
            return nullptr;
        block->memory = malloc(kSetBlockBytes);
        if (!block->memory) {
            free(block);
            return nullptr;
        }
        block->free = static_cast<SetNode*>(block->memory);
        block->end = block->free + kSetBlockBytes / sizeof(SetNode);
        if (set->currentBlock)
            set->currentBlock->next = block;
        else
            set->firstBlock = block;
        set->currentBlock = block;
    }
    return block->free++;
}

OSStatus FSRefSetAdd(FSRefSet* set, const FSRef* ref)
{
    if (!set || !ref)
        return kParamErr;
    SetNode** bucket = &set->buckets[FSRefSetHash(ref) & (kSetBucketCount - 1)];
    for (SetNode* node = *bucket; node; node = node->next) {
        if (memcmp(&node->ref, ref, sizeof(FSRef)) == 0)
            return kDuplicateErr;
    }
    SetNode* node = NewSetNode(set);
    if (!node)
        return kNoMemoryErr;
    memcpy(&node->ref, ref, sizeof(FSRef));
    node->next = *bucket;
    *bucket = node;
    return noErr;
}

// ---------------------------------------------------------------------------------------
// AliasArray

OSStatus AliasArrayInit(AliasArray* array, const FSRef* refs, uint32_t count)
{
    if (!array)
        return kParamErr;
    array->count = 0;
    array->aliases = nullptr;
    if (count == 0)
        return noErr;
    if (!refs)
        return kParamErr;
    auto* handles = static_cast<AliasHandle*>(calloc(count, sizeof(AliasHandle)));
    if (!handles)
        return kNoMemoryErr;
    for (uint32_t i = 0; i < count; ++i) {
        OSStatus err = FSNewAlias(nullptr, &refs[i], &handles[i]);
        if (err == noErr && !handles[i])
            err = kNoMemoryErr;
        if (err) {
            for (uint32_t j = 0; j < i; ++j)
                DisposeHandle(reinterpret_cast<Handle>(handles[j]));
            free(handles);
            return err;
        }
    }
    array->count = count;
    array->aliases = handles;
    return noErr;
}

OSStatus AliasArrayUpdateFSRefs(const AliasArray* array, FSRef* outRefs, uint32_t count)
{
    if (!array)
        return kParamErr;
    if (count != array->count)
        return kRangeErr;
    if (count > 0 && !outRefs)
        return kParamErr;
    for (uint32_t i = 0; i < count; ++i) {
        Boolean changed = false;
        OSStatus err = array->aliases[i] ? FSResolveAliasWithMountFlags(nullptr, array->aliases[i], &outRefs[i],
                                                                        &changed, kResolveAliasFileNoUI)
                                         : static_cast<OSStatus>(nilHandleErr);
        if (err)
            memset(&outRefs[i], 0, sizeof(FSRef));
    }
    return noErr;
}

OSStatus AliasArrayRelease(AliasArray* array)
{
    if (!array)
        return noErr;
    for (uint32_t i = 0; i < array->count; ++i) {
        if (array->aliases && array->aliases[i])
            DisposeHandle(reinterpret_cast<Handle>(array->aliases[i]));
    }
    free(array->aliases);
    array->aliases = nullptr;
    array->count = 0;
    return noErr;
}

// ---------------------------------------------------------------------------------------
// The folder walker

namespace
{

constexpr uint32_t kAllowedWalkFlags = 0x1F | kFSRefIterateMaxLevelMask;
constexpr ItemCount kWalkBatchSize = 32;

struct WalkContext {
    FSRefSet* visited;
    uint32_t flags;
    uint32_t level;
    uint32_t maxLevel; // 0: no limit
    FSCatalogInfoBitmap whichInfo;
    FSRefIterateCallBack callback;
    FSRefIterateErrorCallBack errorCallback; // NULL: a folder that cannot be listed ends the walk
    void* context;
    bool failedListing; // the error being returned is the listing of the folder just walked
};

// One batch of a folder listing; on the heap, so that a deep tree does not exhaust the stack.
struct WalkBatch {
    FSRef refs[kWalkBatchSize];
    FSCatalogInfo infos[kWalkBatchSize];
    HFSUniStr255 names[kWalkBatchSize];
};

bool IsFolder(const FSCatalogInfo& info)
{
    return (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
}

OSStatus IsInvisible(const FSRef* ref, bool* invisible)
{
    LSItemInfoRecord record;
    memset(&record, 0, sizeof record);
    OSStatus err = LSCopyItemInfoForRef(ref, kLSRequestBasicFlagsOnly, &record);
    if (err)
        return err;
    *invisible = (record.flags & kLSItemInfoIsInvisible) != 0;
    return noErr;
}

bool ShouldReport(const WalkContext& walk, const FSCatalogInfo& info, bool isStart)
{
    if (IsFolder(info))
        return (walk.flags & (isStart ? kFSRefIterateReportStartFolder : kFSRefIterateReportFolders)) != 0;
    return (walk.flags & kFSRefIterateReportFiles) != 0;
}

// Whether a listed item is invisible, from what its listing gave: a name that begins with a
// dot (a volume's root, listed under the volume's name, never counts so), or the invisible
// Finder flag (at the same place in the file and folder records).
bool IsListedInvisible(const HFSUniStr255& name, const FSCatalogInfo& info)
{
    FileInfo finderInfo;
    memcpy(&finderInfo, info.finderInfo, sizeof finderInfo);
    const bool dotName = info.nodeID != fsRtDirID && name.length > 0 && name.unicode[0] == u'.';
    return dotName || (finderInfo.finderFlags & kIsInvisible) != 0;
}

OSStatus WalkFolder(WalkContext* walk, const FSRef* folder);

// Whether a listed file is the temporary of a tag update, live or left by a killed writer: never
// a file of the user's, whatever the walk's flags. `name`, when given, is the item's name from its
// folder's listing; only a name of a temporary's shape costs a further look.
bool IsListedUpdateTemporary(const FSRef* ref, const HFSUniStr255* name)
{
    HFSUniStr255 own;
    if (!name) {
        if (FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &own, nullptr, nullptr) != noErr)
            return false;
        name = &own;
    }
    // The shape is made of ASCII characters; any other character stands in as one byte that is
    // none of them.
    std::string shape;
    shape.reserve(name->length);
    for (uint16_t i = 0; i < name->length && i < 255; ++i)
        shape += name->unicode[i] < 0x80 ? char(name->unicode[i]) : '\x80';
    if (!korvane::tags::HasUpdateTempNameShape(shape))
        return false;
    uint8_t path[PATH_MAX];
    if (FSRefMakePath(ref, path, sizeof path) != noErr)
        return false;
    return korvane::tags::IsUpdateTemporary(reinterpret_cast<const char*>(path));
}

// Gives the error callback the link `item` itself (not what it leads to) with `status`, unless
// the link is invisible and the walk leaves invisible items out.
OSStatus ReportLinkItself(WalkContext* walk, FSRef* ref, const FSRef& item, OSStatus status)
{
    *ref = item;
    bool invisible = false;
    if (!(walk->flags & kFSRefIterateIncludeInvisible) && IsInvisible(ref, &invisible) == noErr && invisible)
        return noErr;
    return walk->errorCallback(ref, status, walk->context);
}

// `name`: the item's name from its folder's listing, whose catalogue information then holds its
// Finder information too; null asks the catalogue whether the item is invisible.
OSStatus WalkItem(WalkContext* walk, FSRef* ref, FSCatalogInfo* info, const HFSUniStr255* name)
{
    const FSCatalogInfoBitmap bits = walk->whichInfo | kFSCatInfoNodeFlags;
    OSStatus err = noErr;
    if (walk->flags & kFSRefIterateResolveAliases) {
        const FSRef item = *ref;
        Boolean isFolder = false, wasAliased = false;
        err = FSResolveAliasFileWithMountFlags(ref, true, &isFolder, &wasAliased, kResolveAliasFileNoUI);
        if (err && walk->errorCallback && err != kNoMemoryErr) {
            // A link that leads nowhere (dangling, or a loop of links) is reported as itself.
            return ReportLinkItself(walk, ref, item, err);
        }
        if (err)
            return err;
        err = FSRefSetAdd(walk->visited, ref);
        if (err == kDuplicateErr) {
            // Met before: neither reported nor entered again. A link to a folder already walked
            // (to itself, to "..") is reported as itself, so that it does not pass unnoticed.
            if (wasAliased && isFolder && walk->errorCallback)
                return ReportLinkItself(walk, ref, item, kDuplicateErr);
            return noErr;
        }
        if (err)
            return err;
        if (wasAliased) {
            err = FSGetCatalogInfo(ref, bits, info, nullptr, nullptr, nullptr);
            if (err)
                return err;
            name = nullptr; // the listing named the link, not its target
        }
    }
    if (!(walk->flags & kFSRefIterateIncludeInvisible)) {
        bool invisible = false;
        if (name) {
            invisible = IsListedInvisible(*name, *info);
        } else {
            err = IsInvisible(ref, &invisible);
            if (err)
                return err;
        }
        if (invisible)
            return noErr;
    }
    if (!IsFolder(*info) && IsListedUpdateTemporary(ref, name))
        return noErr;
    if (ShouldReport(*walk, *info, false)) {
        err = walk->callback(ref, info, walk->context);
        if (err == kSkipErr)
            return noErr; // go on, without entering this item
        if (err)
            return err;
    }
    if (IsFolder(*info) && (walk->maxLevel == 0 || walk->level < walk->maxLevel)) {
        // The callback may have changed the reference; walk what it now names.
        FSRef child = *ref;
        err = WalkFolder(walk, &child);
        if (err && walk->errorCallback && err != kNoMemoryErr && walk->failedListing)
            err = walk->errorCallback(&child, err, walk->context);
        walk->failedListing = false;
    }
    return err;
}

OSStatus WalkFolder(WalkContext* walk, const FSRef* folder)
{
    FSIterator iterator = nullptr;
    OSStatus err = FSOpenIterator(folder, kFSIterateFlat, &iterator);
    if (err) {
        walk->failedListing = true;
        return err;
    }
    WalkBatch* batch = new (std::nothrow) WalkBatch;
    if (!batch) {
        FSCloseIterator(iterator);
        return kNoMemoryErr;
    }
    walk->level += 1;
    // The listing's own look at each item also answers whether it is invisible.
    const bool visibleOnly = !(walk->flags & kFSRefIterateIncludeInvisible);
    const FSCatalogInfoBitmap bits = walk->whichInfo | kFSCatInfoNodeFlags |
                                     (visibleOnly ? kFSCatInfoFinderInfo | kFSCatInfoNodeID : kFSCatInfoNone);
    bool last = false;
    while (!last && err == noErr) {
        ItemCount count = 0;
        err = FSGetCatalogInfoBulk(iterator, kWalkBatchSize, &count, nullptr, bits, batch->infos, batch->refs, nullptr,
                                   visibleOnly ? batch->names : nullptr);
        if (err == errFSNoMoreItems) {
            last = true;
            err = noErr;
        }
        if (err) {
            walk->failedListing = true;
            break;
        }
        if (count > kWalkBatchSize)
            count = kWalkBatchSize;
        for (ItemCount i = 0; i < count && err == noErr; ++i)
            err = WalkItem(walk, &batch->refs[i], &batch->infos[i], visibleOnly ? &batch->names[i] : nullptr);
    }
    walk->level -= 1;
    delete batch;
    FSCloseIterator(iterator);
    return err;
}

} // namespace

OSStatus FSRefIterate(const FSRef* start, uint32_t flags, FSCatalogInfoBitmap whichInfo, FSRefIterateCallBack callback,
                      void* context)
{
    return FSRefIterateReportingErrors(start, flags, whichInfo, callback, nullptr, context);
}

OSStatus FSRefIterateReportingErrors(const FSRef* start, uint32_t flags, FSCatalogInfoBitmap whichInfo,
                                     FSRefIterateCallBack callback, FSRefIterateErrorCallBack errorCallback,
                                     void* context)
{
    if (!start || !callback)
        return kParamErr;
    if (flags & ~kAllowedWalkFlags)
        return kFlagErr;

    FSRef item = *start;
    OSStatus err = noErr;
    if (flags & kFSRefIterateResolveAliases) {
        Boolean isFolder = false, wasAliased = false;
        err = FSResolveAliasFileWithMountFlags(&item, true, &isFolder, &wasAliased, kResolveAliasFileNoUI);
        if (err)
            return err;
    }
    FSCatalogInfo info;
    memset(&info, 0, sizeof info);
    err = FSGetCatalogInfo(&item, whichInfo | kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
    if (err)
        return err;
    if (!(flags & kFSRefIterateIncludeInvisible)) {
        bool invisible = false;
        err = IsInvisible(&item, &invisible);
        if (err)
            return err;
        if (invisible)
            return noErr;
    }

    WalkContext walk;
    walk.visited = nullptr;
    walk.flags = flags;
    walk.level = 1;
    walk.maxLevel = (flags & kFSRefIterateMaxLevelMask) >> kFSRefIterateMaxLevelShift;
    walk.whichInfo = whichInfo;
    walk.callback = callback;
    walk.errorCallback = errorCallback;
    walk.context = context;
    walk.failedListing = false;

    if (ShouldReport(walk, info, true)) {
        err = callback(&item, &info, context);
        if (err == kSkipErr)
            return noErr;
        if (err)
            return err;
    }
    if (IsFolder(info) && (walk.maxLevel == 0 || walk.maxLevel > 1)) {
        if (flags & kFSRefIterateResolveAliases) {
            err = FSRefSetCreate(&walk.visited);
            if (err)
                return err;
            err = FSRefSetAdd(walk.visited, &item);
        }
        if (!err)
            err = WalkFolder(&walk, &item);
        if (walk.visited)
            FSRefSetRelease(walk.visited);
    }
    return err;
}

OSStatus FSPathIterate(const char* path, uint32_t flags, FSCatalogInfoBitmap whichInfo, FSRefIterateCallBack callback,
                       void* context)
{
    if (!path)
        return kParamErr;
    FSRef ref;
    OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(path), &ref, nullptr);
    if (err)
        return err;
    return FSRefIterate(&ref, flags, whichInfo, callback, context);
}
