/*
 * Keeps open resource files in memory: opening parses a whole fork into a ResFile, lookups hand
 * out handles to its entries, and updating builds the whole fork anew and writes it back. Open
 * files form a chain, and a search runs from the current file toward the older ones. An edit made
 * through a handle counts once its entry is marked resChanged and its file changed; UpdateResFile
 * or CloseResFile then carries it to the fork. The chain, the current file and the entries are
 * shared by all threads under gLock, while the result that ResError reports is kept per thread.
 */
#include "utility/plat/Resources.h"

#include "utility/plat/Forks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------------------
// The in-memory form of an open resource file

struct Entry {
    ResID id = 0;
    // The resChanged bit has a meaning only in memory: ParseFork strips it and BuildFork masks it
    // out.
    uint8_t attrs = 0;
    // Kept apart from an empty name, because a fork can hold a name of length zero, which is not
    // the same as no name.
    bool hasName = false;
    std::string name;
    std::vector<uint8_t> data; // what the file holds (or will hold once updated)
    Handle handle = nullptr;   // the map's handle, once one was made
    // A handle made while loading is off stays empty with this false, and its size then says
    // nothing about the resource.
    bool loaded = false;       // the handle holds the data
};

// A file holds one list per type. Adding or removing entries can move the others, so pointers to
// entries do not survive that.
struct TypeList {
    ResType type = 0;
    std::vector<Entry> entries;
};

struct ResFile {
    int16_t refNum = -1; // also the open resource fork
    // dev and ino together identify the file, so that OpenFork can notice that it is open already.
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool writable = false;
    // Opens that share this object. CloseResFile tears the file down when the count reaches zero.
    int opens = 1;
    // Never holds mapChanged; GetResFileAttrs derives that bit from the changed field.
    uint16_t attrs = 0;
    std::vector<uint8_t> reserved; // bytes 16 to 255 of the fork
    std::vector<TypeList> types;
    // Set when the map or a resource differs from the fork; UpdateFile does nothing while it is
    // false.
    bool changed = false;
};

constexpr uint32_t kHeaderSize = 16;
// Where BuildFork puts the data section: 16 header bytes plus 240 reserved ones. ParseFork accepts
// other offsets.
constexpr uint32_t kDataStart = 256;
// The parts add up as 16 + 4 + 2 + 2 + 2 + 2 = 28.
constexpr uint32_t kMapHeaderSize = 28; // header copy, next map, file ref, attributes, two offsets
// Type (4 bytes), number of resources less one (2), offset of the reference list (2).
constexpr uint32_t kTypeEntrySize = 8;
// ID (2 bytes), name offset (2), attributes (1), data offset (3), space for a handle (4).
constexpr uint32_t kRefEntrySize = 12;

// Pointers into the chain, its lists and its entries may be used only while this is held.
std::recursive_mutex gLock;
// Files are held by pointer, so a ResFile stays at its address when the chain grows or shrinks.
std::vector<std::unique_ptr<ResFile>> gChain; // oldest first
// The reference number of a file in the chain, or -1 when the chain is empty.
int16_t gCurrent = -1;
// Atomic because SetResLoad and GetResLoad work without gLock. The setting is shared by all
// threads.
std::atomic<bool> gResLoad{true};
thread_local OSErr tResError = noErr;

// Records the result for ResError and passes it on. It also takes noErr, so callers can hand it a
// final result of either kind.
OSErr Fail(OSErr err)
{
    tResError = err;
    return err;
}

uint16_t BE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t BE24(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
// The bytes are widened before the shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t BE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Writes only the low 16 bits. Put24 and Put32 rely on this, and other callers check the range
// first where a value could be too large.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Put24(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 16));
    Put16(out, v);
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v);
}

// ---------------------------------------------------------------------------------------
// Reading and writing the fork format

// Parses a fork; every offset and length is checked first. eofErr for an empty fork,
// mapReadErr for one that does not hold together.
OSErr ParseFork(const std::vector<uint8_t>& fork, ResFile* file)
{
    if (fork.empty())
        return eofErr;
    const uint64_t size = fork.size();
    if (size < kHeaderSize)
        return mapReadErr;
    const uint8_t* f = fork.data();
    // Held in 64 bits so that the sums below cannot wrap: 0xFFFFFFF0 + 0x20 would become 0x10 in
    // 32 bits and pass the check.
    const uint64_t dataOffset = BE32(f), mapOffset = BE32(f + 4), dataLength = BE32(f + 8), mapLength = BE32(f + 12);
    // The extra 2 bytes are the type count, which is present even in a map without types.
    if (dataOffset + dataLength > size || mapOffset + mapLength > size || mapLength < kMapHeaderSize + 2)
        return mapReadErr;
    const uint8_t* data = f + dataOffset;
    const uint8_t* map = f + mapOffset;
    const uint32_t typeListOffset = BE16(map + 24);
    const uint32_t nameListOffset = BE16(map + 26);
    if (uint64_t(typeListOffset) + 2 > mapLength || nameListOffset > mapLength)
        return mapReadErr;
    // The format stores the count less one, so 0xFFFF stands for no types: 0xFFFF + 1, cut to 16
    // bits, is 0.
    const uint32_t typeCount = (BE16(map + typeListOffset) + 1u) & 0xFFFFu;
    if (uint64_t(typeListOffset) + 2 + uint64_t(typeCount) * kTypeEntrySize > mapLength)
        return mapReadErr;

    std::vector<TypeList> types;
    uint64_t dataUsed = 0;
    for (uint32_t t = 0; t < typeCount; ++t) {
        const uint8_t* typeEntry = map + typeListOffset + 2 + t * kTypeEntrySize;
        const ResType type = BE32(typeEntry);
        const uint32_t count = (BE16(typeEntry + 4) + 1u) & 0xFFFFu;
        const uint32_t refListOffset = BE16(typeEntry + 6);
        // Reference list offsets count from the start of the type list, not from the start of the
        // map.
        if (uint64_t(typeListOffset) + refListOffset + uint64_t(count) * kRefEntrySize > mapLength)
            return mapReadErr;
        // A type that is listed twice is merged into one list, because ListOf stops at the first
        // match.
        auto list = std::find_if(types.begin(), types.end(), [&](const TypeList& l) { return l.type == type; });
        if (list == types.end()) {
            types.push_back(TypeList{type, {}});
            list = types.end() - 1;
        }
        for (uint32_t r = 0; r < count; ++r) {
            const uint8_t* ref = map + typeListOffset + refListOffset + r * kRefEntrySize;
            Entry entry;
            entry.id = static_cast<ResID>(BE16(ref));
            const uint32_t nameOffset = BE16(ref + 2);
            // No handle exists yet, so a resChanged bit found in the fork cannot stand for a
            // pending change.
            entry.attrs = ref[4] & ~uint8_t(resChanged);
            const uint64_t resourceOffset = BE24(ref + 5);
            if (nameOffset != 0xFFFF) {
                const uint64_t at = uint64_t(nameListOffset) + nameOffset;
                // The first test must come first: it makes sure that the length byte map[at] lies
                // inside the map before the second test reads it.
                if (at + 1 > mapLength || at + 1 + map[at] > mapLength)
                    return mapReadErr;
                entry.hasName = true;
                entry.name.assign(reinterpret_cast<const char*>(map + at + 1), map[at]);
            }
            if (resourceOffset + 4 > dataLength)
                return mapReadErr;
            // Each resource starts with its own length in 4 bytes, followed by that many bytes of
            // data.
            const uint64_t length = BE32(data + resourceOffset);
            if (resourceOffset + 4 + length > dataLength)
                return mapReadErr;
            // Resources never share bytes: more data than the data section holds means
            // entries point into each other.
            dataUsed += 4 + length;
            // In a data section of 100 bytes, two entries pointing at one 60-byte resource count
            // 64 and then 128, so the second is refused. This also limits the bytes copied to the
            // size of the section.
            if (dataUsed > dataLength)
                return mapReadErr;
            entry.data.assign(data + resourceOffset + 4, data + resourceOffset + 4 + length);
            list->entries.push_back(std::move(entry));
        }
    }
    types.erase(std::remove_if(types.begin(), types.end(), [](const TypeList& l) { return l.entries.empty(); }),
                types.end());
    // The file is filled only after all checks have passed, so a failed parse leaves it as it was.
    file->types = std::move(types);
    file->attrs = BE16(map + 22) & ~uint16_t(mapChanged);
    file->reserved.assign(kDataStart - kHeaderSize, 0);
    // The reserved bytes stop early if the data section begins before byte 256 or the fork ends
    // there. With data at 128, bytes 16 to 127 are kept and the rest stay zero.
    const uint64_t keep = std::min<uint64_t>(std::min<uint64_t>(size, dataOffset), kDataStart);
    if (keep > kHeaderSize)
        std::copy(f + kHeaderSize, f + keep, file->reserved.begin());
    return noErr;
}

// The bytes a resource holds now: the handle's when it holds unwritten changes.
const uint8_t* CurrentData(const Entry& e, size_t* size)
{
    // Edits in a handle count only once resChanged is set; otherwise, or if the handle was
    // disposed, the bytes in data are used. The returned pointer refers to that storage directly,
    // so it must be used before the handle or data changes.
    if (e.loaded && (e.attrs & resChanged) && e.handle && IsHandleValid(e.handle)) {
        *size = static_cast<size_t>(GetHandleSize(e.handle));
        return reinterpret_cast<const uint8_t*>(*e.handle);
    }
    *size = e.data.size();
    return e.data.data();
}

// The fork bytes of a file's current state. dskFulErr when offsets would not fit the format.
OSErr BuildFork(const ResFile& file, std::vector<uint8_t>* out)
{
    // The sections grow side by side in separate buffers, because each reference needs the current
    // end of the data and of the names as its offsets.
    std::vector<uint8_t> data;
    std::vector<uint8_t> refs;
    std::vector<uint8_t> names;
    std::vector<uint8_t> typeList;
    uint32_t typeCount = 0;
    uint32_t refCount = 0;
    // Counted ahead of the main loop, because the reference lists start behind the type list and
    // their offsets depend on its length.
    for (const TypeList& list : file.types)
        if (!list.entries.empty())
            ++typeCount;
    // The leading 2 bytes are the type count. Two types give 2 + 2 * 8 = 18 for the first
    // reference list; if that holds three entries, the second starts at 18 + 36 = 54.
    const uint64_t refListStart = 2 + uint64_t(typeCount) * kTypeEntrySize;
    for (const TypeList& list : file.types) {
        if (list.entries.empty())
            continue;
        const uint64_t refListOffset = refListStart + uint64_t(refCount) * kRefEntrySize;
        if (refListOffset > 0xFFFF || list.entries.size() > 0x10000)
            return dskFulErr;
        Put32(typeList, list.type);
        Put16(typeList, static_cast<uint32_t>(list.entries.size() - 1));
        Put16(typeList, static_cast<uint32_t>(refListOffset));
        for (const Entry& e : list.entries) {
            size_t size = 0;
            const uint8_t* bytes = CurrentData(e, &size);
            // The data offset has only 24 bits in a reference, so a resource must start within the
            // first 16 MB of the data, though it may end beyond.
            if (data.size() > 0xFFFFFF || size > UINT32_MAX)
                return dskFulErr;
            Put16(refs, static_cast<uint16_t>(e.id));
            if (e.hasName) {
                // 0xFFFF marks a missing name, which leaves 0xFFFE as the last usable offset.
                if (names.size() > 0xFFFE)
                    return dskFulErr;
                Put16(refs, static_cast<uint32_t>(names.size()));
                // The length fits one byte, since names come from Pascal strings or from a fork
                // that stores them the same way.
                names.push_back(static_cast<uint8_t>(e.name.size()));
                names.insert(names.end(), e.name.begin(), e.name.end());
            } else {
                Put16(refs, 0xFFFF);
            }
            refs.push_back(static_cast<uint8_t>(e.attrs & ~resChanged));
            Put24(refs, static_cast<uint32_t>(data.size()));
            Put32(refs, 0); // handle, reserved
            Put32(data, static_cast<uint32_t>(size));
            data.insert(data.end(), bytes, bytes + size);
            ++refCount;
        }
    }
    // Counted from the start of the map, unlike the reference list offsets, hence the added map
    // header. A file without resources gives 28 + 2 = 30.
    const uint64_t nameListOffset = kMapHeaderSize + refListStart + uint64_t(refCount) * kRefEntrySize;
    const uint64_t mapLength = nameListOffset + names.size();
    // The 16-bit name list offset limits the number of resources. With a single type it allows
    // 5458 of them: 28 + 2 + 8 + 5458 * 12 = 65534.
    if (nameListOffset > 0xFFFF || uint64_t(kDataStart) + data.size() + mapLength > UINT32_MAX)
        return dskFulErr;

    std::vector<uint8_t> header;
    Put32(header, kDataStart);
    Put32(header, static_cast<uint32_t>(kDataStart + data.size()));
    Put32(header, static_cast<uint32_t>(data.size()));
    Put32(header, static_cast<uint32_t>(mapLength));

    std::vector<uint8_t>& fork = *out;
    fork.clear();
    fork.reserve(kDataStart + data.size() + mapLength);
    fork.insert(fork.end(), header.begin(), header.end());
    fork.insert(fork.end(), file.reserved.begin(), file.reserved.end());
    // Brings the front part to exactly 256 bytes whatever the length of reserved, since the header
    // already names that as the data offset.
    fork.resize(kDataStart, 0);
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), header.begin(), header.end()); // the map starts with a copy of the header
    Put32(fork, 0);                                        // next map
    Put16(fork, 0);                                        // file reference
    Put16(fork, file.attrs & ~uint16_t(mapChanged));
    // The type list follows the map header directly.
    Put16(fork, kMapHeaderSize);
    Put16(fork, static_cast<uint32_t>(nameListOffset));
    // Without types this wraps to 0xFFFF, which ParseFork reads back as zero.
    Put16(fork, (typeCount - 1) & 0xFFFF);
    fork.insert(fork.end(), typeList.begin(), typeList.end());
    fork.insert(fork.end(), refs.begin(), refs.end());
    fork.insert(fork.end(), names.begin(), names.end());
    return noErr;
}

// Replaces the whole resource fork of an open fork reference and flushes it.
OSErr StoreFork(int16_t refNum, const std::vector<uint8_t>& bytes)
{
    // Writing does not shorten a fork, so the size is set afterwards to cut off the tail of a
    // longer old one.
    OSErr err = FSWriteFork(refNum, fsFromStart, 0, static_cast<ByteCount>(bytes.size()), bytes.data(), nullptr);
    if (err == noErr)
        err = FSSetForkSize(refNum, fsFromStart, static_cast<int64_t>(bytes.size()));
    // Flushed even after a failed write, but the earlier error is the one returned.
    const OSErr flushErr = FSFlushFork(refNum);
    return err != noErr ? err : flushErr;
}

// The smallest fork that ParseFork accepts: 256 bytes up to an empty data section, then a map of
// 28 + 2 bytes, 286 in all.
std::vector<uint8_t> EmptyFork()
{
    ResFile empty;
    empty.reserved.assign(kDataStart - kHeaderSize, 0);
    std::vector<uint8_t> bytes;
    BuildFork(empty, &bytes);
    return bytes;
}

// ---------------------------------------------------------------------------------------
// The chain

ResFile* FileFor(int16_t refNum)
{
    for (auto& file : gChain)
        if (file->refNum == refNum)
            return file.get();
    return nullptr;
}

// The files searched from the current one: itself, then the older ones.
std::vector<ResFile*> SearchOrder(bool currentOnly)
{
    std::vector<ResFile*> order;
    // Goes from the newest file down and skips files until the current one is reached, so files
    // opened after it are not searched. With 5, 7 and 9 opened in that order and 7 current, the
    // result is 7, 5. It is empty when no file is open.
    for (size_t i = gChain.size(); i-- > 0;) {
        if (order.empty() && gChain[i]->refNum != gCurrent)
            continue;
        order.push_back(gChain[i].get());
        if (currentOnly)
            break;
    }
    return order;
}

// Points straight into the chain, so it goes stale as soon as lists or entries are added or
// removed, or gLock is released.
struct Located {
    ResFile* file = nullptr;
    TypeList* list = nullptr;
    Entry* entry = nullptr;
};

// The map entry that owns the handle.
bool LocateHandle(Handle h, Located* out)
{
    // Entries without a handle store null, so a null argument would otherwise match the first of
    // them.
    if (!h)
        return false;
    for (auto& file : gChain)
        for (TypeList& list : file->types)
            for (Entry& e : list.entries)
                if (e.handle == h) {
                    *out = Located{file.get(), &list, &e};
                    return true;
                }
    return false;
}

// Null when the file has no resource list of the type. ParseFork and AddResource keep one list per
// type, so the first match is the only one.
TypeList* ListOf(ResFile* file, ResType type)
{
    for (TypeList& list : file->types)
        if (list.type == type)
            return &list;
    return nullptr;
}

// Both the permission of the open fork and the file's own mapReadOnly attribute must allow a
// change.
bool Modifiable(const ResFile* file)
{
    return file->writable && !(file->attrs & mapReadOnly);
}

// Compares without regard to the case of ASCII letters; all other bytes must be equal. The wanted
// name is a Pascal string with its length in byte 0, hence the i + 1 below.
bool SameName(const std::string& name, ConstStr255Param wanted)
{
    if (name.size() != wanted[0])
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t a = static_cast<uint8_t>(name[i]), b = wanted[i + 1];
        if (a >= 'a' && a <= 'z')
            a = static_cast<uint8_t>(a - 32);
        if (b >= 'a' && b <= 'z')
            b = static_cast<uint8_t>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// The map's handle for an entry, filled when loading is on.
Handle HandleFor(Entry& e)
{
    if (e.handle && !IsHandleValid(e.handle)) { // disposed behind the map's back
        e.handle = nullptr;
        e.loaded = false;
    }
    if (!e.handle) {
        // Starts empty. It gets its size and bytes below if loading is on, or through a later call
        // if not.
        e.handle = NewHandle(0);
        if (!e.handle) {
            Fail(memFullErr);
            return nullptr;
        }
        HSetState(e.handle, static_cast<SignedByte>(HGetState(e.handle) | kHandleIsResourceMask));
        e.loaded = false;
    }
    // A loaded handle is left alone, so asking for a resource again does not overwrite edits its
    // user has made.
    if (gResLoad.load() && !e.loaded) {
        SetHandleSize(e.handle, static_cast<Size>(e.data.size()));
        // Without memory the caller still gets the handle, with loaded false and the error
        // recorded, and a later call tries to fill it again.
        if (MemError() != noErr) {
            Fail(MemError());
            return e.handle;
        }
        if (!e.data.empty())
            std::memcpy(*e.handle, e.data.data(), e.data.size());
        e.loaded = true;
    }
    tResError = noErr;
    return e.handle;
}

// Cuts the link between map and handle without freeing the handle. ReleaseResource disposes of it
// afterwards; after DetachResource and RemoveResource it belongs to the caller.
void ForgetHandle(Entry& e)
{
    if (e.handle && IsHandleValid(e.handle))
        HSetState(e.handle, static_cast<SignedByte>(HGetState(e.handle) & ~kHandleIsResourceMask));
    e.handle = nullptr;
    e.loaded = false;
}

// The caller holds gLock. The resChanged marks are cleared only after the fork was stored, so
// after a failure the changes are still pending and can be written by another update.
OSErr UpdateFile(ResFile* file)
{
    if (!file->changed)
        return noErr;
    if (!file->writable)
        return wrPermErr;
    std::vector<uint8_t> bytes;
    OSErr err = BuildFork(*file, &bytes);
    if (err == noErr)
        err = StoreFork(file->refNum, bytes);
    if (err != noErr)
        return err;
    // The file now holds the handles' changes.
    for (TypeList& list : file->types)
        for (Entry& e : list.entries)
            if (e.attrs & resChanged) {
                size_t size = 0;
                const uint8_t* current = CurrentData(e, &size);
                e.data.assign(current, current + size);
                e.attrs &= ~uint8_t(resChanged);
            }
    file->changed = false;
    return noErr;
}

// Takes over forkRef: it becomes the reference number of a new file, or is closed here if the file
// is shared or cannot be read.
ResFileRefNum OpenFork(int16_t forkRef, int8_t permission)
{
    Boolean isResource = false;
    int8_t granted = fsRdPerm;
    uint64_t dev = 0, ino = 0;
    FSGetForkRefInfo(forkRef, &isResource, &granted, &dev, &ino);
    const bool writable = granted != fsRdPerm;

    // Held from the search to the push_back below, so that two threads opening one file cannot
    // both add it.
    std::lock_guard<std::recursive_mutex> lock(gLock);
    for (auto& file : gChain) {
        // Share an open file when its permission covers the request.
        if (file->dev == dev && file->ino == ino && (file->writable || !writable || permission == fsCurPerm)) {
            // The file in the chain keeps its own fork reference, so the new one is not needed.
            // The caller gets the existing number, and each open needs its own CloseResFile.
            FSClose(forkRef);
            ++file->opens;
            gCurrent = file->refNum;
            tResError = noErr;
            return file->refNum;
        }
    }
    int64_t size = 0;
    OSErr err = FSGetForkSize(forkRef, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (err == noErr && size > 0)
        err = FSReadFork(forkRef, fsFromStart, 0, static_cast<ByteCount>(size), bytes.data(), nullptr);
    auto file = std::make_unique<ResFile>();
    if (err == noErr)
        err = ParseFork(bytes, file.get());
    // A failed open leaves the chain and the current file untouched.
    if (err != noErr) {
        FSClose(forkRef);
        Fail(err);
        return -1;
    }
    file->refNum = forkRef;
    file->dev = dev;
    file->ino = ino;
    file->writable = writable;
    // The newest file goes last and becomes the current one, so searches begin there.
    gChain.push_back(std::move(file));
    gCurrent = forkRef;
    tResError = noErr;
    return forkRef;
}

// Gives the file at spec an empty resource map; create makes a missing file first.
OSErr CreateMapAtSpec(const FSSpec* spec, bool create, OSType creator, OSType fileType, int16_t script)
{
    int16_t forkRef = 0;
    // Trying to open comes first, because only fnfErr may lead to creating a file.
    OSErr err = FSpOpenRF(spec, fsRdWrPerm, &forkRef);
    bool created = false;
    if (err == fnfErr && create) {
        err = FSpCreate(spec, creator, fileType, script);
        if (err != noErr)
            return err;
        created = true;
        err = FSpOpenRF(spec, fsRdWrPerm, &forkRef);
    }
    if (err != noErr)
        return err;
    int64_t size = 0;
    err = FSGetForkSize(forkRef, &size);
    if (err == noErr && size > 0)
        err = dupFNErr; // it has a resource map already
    if (err == noErr)
        err = StoreFork(forkRef, EmptyFork());
    const OSErr closeErr = FSClose(forkRef);
    if (err == noErr)
        err = closeErr;
    // Removes only a file that this call created; one that existed before stays, whatever failed.
    if (err != noErr && created)
        FSpDelete(spec);
    return err;
}

// Picks the match rule from its arguments: a name wins over an index above 0, and without either
// the ID counts. The first match in search order is returned, so a resource in the current file
// hides one with the same ID in an older file.
Handle Find(ResType type, bool currentOnly, ResID id, int16_t index, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Runs on across files. If the current file has two resources of the type and the next three,
    // index 4 is the second one in the next file.
    int16_t seen = 0;
    for (ResFile* file : SearchOrder(currentOnly)) {
        TypeList* list = ListOf(file, type);
        if (!list)
            continue;
        for (Entry& e : list->entries) {
            bool match;
            if (name)
                match = e.hasName && SameName(e.name, name);
            else if (index > 0)
                match = ++seen == index;
            else
                match = e.id == id;
            if (match)
                return HandleFor(e);
        }
    }
    Fail(resNotFound);
    return nullptr;
}

// Counts what an indexed Find would step through, so equal IDs in different files count
// separately. The result is capped at 32767.
int16_t CountOf(ResType type, bool currentOnly)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    size_t count = 0;
    for (ResFile* file : SearchOrder(currentOnly))
        if (TypeList* list = ListOf(file, type))
            count += list->entries.size();
    tResError = noErr;
    return static_cast<int16_t>(std::min<size_t>(count, INT16_MAX));
}

// Does not lock, so the caller must hold gLock. A type found in several files appears once, at the
// place where it was first met, and this order gives GetIndType its indexes.
std::vector<ResType> TypesOf(bool currentOnly)
{
    std::vector<ResType> types;
    for (ResFile* file : SearchOrder(currentOnly))
        for (const TypeList& list : file->types)
            if (!list.entries.empty() && std::find(types.begin(), types.end(), list.type) == types.end())
                types.push_back(list.type);
    return types;
}

// Gives the lowest free ID from kResourceUniqueIDFirst up. Only the files in the search order are
// checked, so a file opened after the current one may already use it.
ResID UniqueIn(ResType type, bool currentOnly)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    const std::vector<ResFile*> files = SearchOrder(currentOnly);
    // The counter is wider than an ID so that it can pass 32767 and end the loop; a 16-bit one
    // never could.
    for (int32_t id = kResourceUniqueIDFirst; id <= INT16_MAX; ++id) {
        bool used = false;
        for (ResFile* file : files)
            if (TypeList* list = ListOf(file, type))
                for (const Entry& e : list->entries)
                    used = used || e.id == id;
        if (!used) {
            tResError = noErr;
            return static_cast<ResID>(id);
        }
    }
    Fail(addResFailed);
    return 0;
}

// A null name and one of length zero both leave the entry without a name.
void SetName(Entry& e, ConstStr255Param name)
{
    e.hasName = name && name[0] > 0;
    e.name = e.hasName ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : std::string();
}

} // namespace

// ---------------------------------------------------------------------------------------
// State

OSErr ResError()
{
    // Gives the result left on the calling thread; reading it does not clear it.
    return tResError;
}

void SetResLoad(Boolean load)
{
    // While this is off, lookups return empty handles for resources that are not loaded yet.
    gResLoad.store(load != 0);
}

Boolean GetResLoad()
{
    return gResLoad.load();
}

// ---------------------------------------------------------------------------------------
// Resource files

ResFileRefNum FSpOpenResFile(const FSSpec* spec, int8_t permission)
{
    int16_t forkRef = 0;
    const OSErr err = FSpOpenRF(spec, permission, &forkRef);
    if (err != noErr) {
        Fail(err);
        return -1;
    }
    // From here on OpenFork owns the fork reference, including closing it on failure.
    return OpenFork(forkRef, permission);
}

ResFileRefNum HOpenResFile(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission)
{
    int16_t forkRef = 0;
    const OSErr err = HOpenRF(vRefNum, dirID, fileName, permission, &forkRef);
    if (err != noErr) {
        Fail(err);
        return -1;
    }
    return OpenFork(forkRef, permission);
}

ResFileRefNum FSOpenResFile(const FSRef* ref, int8_t permission)
{
    HFSUniStr255 name;
    // An FSRef names only the file, so its resource fork has to be opened by name.
    FSGetResourceForkName(&name);
    int16_t forkRef = 0;
    const OSErr err = FSOpenFork(ref, name.length, name.unicode, permission, &forkRef);
    if (err != noErr) {
        Fail(err);
        return -1;
    }
    return OpenFork(forkRef, permission);
}

void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, int16_t scriptTag)
{
    if (!spec) {
        Fail(paramErr);
        return;
    }
    // There is no return value: callers learn of success or failure through ResError.
    Fail(CreateMapAtSpec(spec, true, creator, fileType, scriptTag));
}

void HCreateResFile(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName)
{
    FSSpec spec;
    OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
    // fnfErr still leaves a usable spec, one for a file that does not exist yet, and that is the
    // usual case here.
    if (err == noErr || err == fnfErr)
        err = CreateMapAtSpec(&spec, true, 0, 0, 0);
    Fail(err);
}

void FSCreateResFile(const FSRef* parentRef, uint32_t nameLength, const UniChar* name, FSCatalogInfoBitmap whichInfo,
                     const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec)
{
    // Results go into locals first, so newRef and newSpec are written only once everything has
    // succeeded.
    FSRef made;
    FSSpec madeSpec;
    OSErr err = FSCreateFileUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, &made, &madeSpec);
    if (err != noErr) {
        Fail(err);
        return;
    }
    HFSUniStr255 forkName;
    FSGetResourceForkName(&forkName);
    int16_t forkRef = 0;
    err = FSOpenFork(&made, forkName.length, forkName.unicode, fsRdWrPerm, &forkRef);
    if (err == noErr) {
        err = StoreFork(forkRef, EmptyFork());
        const OSErr closeErr = FSClose(forkRef);
        if (err == noErr)
            err = closeErr;
    }
    if (err != noErr) {
        // A file without its resource map is not left behind.
        FSDeleteObject(&made);
        Fail(err);
        return;
    }
    if (newRef)
        *newRef = made;
    if (newSpec)
        *newSpec = madeSpec;
    tResError = noErr;
}

void CloseResFile(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    auto it = std::find_if(gChain.begin(), gChain.end(), [&](const auto& f) { return f->refNum == refNum; });
    if (it == gChain.end()) {
        Fail(resFNotFound);
        return;
    }
    ResFile* file = it->get();
    // Each close writes pending changes, even while other opens remain. An error does not stop the
    // closing; it is reported at the end.
    OSErr err = UpdateFile(file);
    if (--file->opens > 0) {
        Fail(err);
        return;
    }
    // Handles still tied to the map are disposed with the file, so callers must not use them
    // afterwards. Detached ones are no longer known here and survive.
    for (TypeList& list : file->types)
        for (Entry& e : list.entries)
            if (e.handle && IsHandleValid(e.handle))
                DisposeHandle(e.handle);
    // Taken before the erase, which makes the iterator invalid.
    const size_t index = static_cast<size_t>(it - gChain.begin());
    const OSErr closeErr = FSClose(file->refNum);
    if (err == noErr)
        err = closeErr;
    gChain.erase(it);
    // The next older file becomes current, or the newest if the oldest was closed. With the chain
    // 5, 7, 9, closing a current 7 selects 5, and closing a current 5 selects 9.
    if (gCurrent == refNum) {
        if (gChain.empty())
            gCurrent = -1;
        else
            gCurrent = gChain[index > 0 ? index - 1 : gChain.size() - 1]->refNum;
    }
    Fail(err);
}

void UpdateResFile(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FileFor(refNum);
    Fail(file ? UpdateFile(file) : OSErr(resFNotFound));
}

ResFileRefNum CurResFile()
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    return gCurrent;
}

void UseResFile(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!FileFor(refNum)) {
        Fail(resFNotFound);
        return;
    }
    // Only the starting point of searches moves; the order of the chain stays the same.
    gCurrent = refNum;
    tResError = noErr;
}

ResFileAttributes GetResFileAttrs(ResFileRefNum refNum)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FileFor(refNum);
    if (!file) {
        Fail(resFNotFound);
        return 0;
    }
    tResError = noErr;
    return static_cast<ResFileAttributes>(file->attrs | (file->changed ? mapChanged : 0));
}

void SetResFileAttrs(ResFileRefNum refNum, ResFileAttributes attrs)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    ResFile* file = FileFor(refNum);
    if (!file) {
        Fail(resFNotFound);
        return;
    }
    // Tests writable rather than Modifiable, so that mapReadOnly can be taken off again.
    if (!file->writable) {
        Fail(wrPermErr);
        return;
    }
    // mapChanged cannot be set or cleared by callers; the line below marks the file as changed in
    // any case.
    file->attrs = static_cast<uint16_t>(attrs) & ~uint16_t(mapChanged);
    file->changed = true;
    tResError = noErr;
}

ResFileRefNum HomeResFile(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return -1;
    }
    tResError = noErr;
    return at.file->refNum;
}

// ---------------------------------------------------------------------------------------
// Finding resources

Handle GetResource(ResType type, ResID id)
{
    return Find(type, false, id, 0, nullptr);
}

Handle Get1Resource(ResType type, ResID id)
{
    return Find(type, true, id, 0, nullptr);
}

Handle GetIndResource(ResType type, int16_t index)
{
    // Refused here because Find reads an index of 0 or less as a request by ID and would look for
    // ID 0.
    if (index < 1)
        return Fail(resNotFound), nullptr;
    return Find(type, false, 0, index, nullptr);
}

Handle Get1IndResource(ResType type, int16_t index)
{
    if (index < 1)
        return Fail(resNotFound), nullptr;
    return Find(type, true, 0, index, nullptr);
}

Handle GetNamedResource(ResType type, ConstStr255Param name)
{
    // Without a name Find would fall back to looking for ID 0.
    if (!name)
        return Fail(paramErr), nullptr;
    return Find(type, false, 0, 0, name);
}

Handle Get1NamedResource(ResType type, ConstStr255Param name)
{
    if (!name)
        return Fail(paramErr), nullptr;
    return Find(type, true, 0, 0, name);
}

int16_t CountResources(ResType type)
{
    return CountOf(type, false);
}

int16_t Count1Resources(ResType type)
{
    return CountOf(type, true);
}

int16_t CountTypes()
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    tResError = noErr;
    return static_cast<int16_t>(TypesOf(false).size());
}

int16_t Count1Types()
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    tResError = noErr;
    return static_cast<int16_t>(TypesOf(true).size());
}

void GetIndType(ResType* type, int16_t index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    const std::vector<ResType> types = TypesOf(false);
    // Indexes start at 1. One outside the range gives type 0, and the result is still noErr.
    if (type)
        *type = index >= 1 && static_cast<size_t>(index) <= types.size() ? types[index - 1] : 0;
    tResError = noErr;
}

void Get1IndType(ResType* type, int16_t index)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    const std::vector<ResType> types = TypesOf(true);
    if (type)
        *type = index >= 1 && static_cast<size_t>(index) <= types.size() ? types[index - 1] : 0;
    tResError = noErr;
}

ResID UniqueID(ResType type)
{
    return UniqueIn(type, false);
}

// Looks at the current file alone, so the ID may be in use in an older one.
ResID Unique1ID(ResType type)
{
    return UniqueIn(type, true);
}

// ---------------------------------------------------------------------------------------
// Resource handles

void LoadResource(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    // HandleFor fills a handle only while loading is on, so it is switched on for this call and
    // then put back. HandleFor also records the result.
    const bool load = gResLoad.exchange(true);
    HandleFor(*at.entry);
    gResLoad.store(load);
}

// Gives false for a handle that is in no map, and leaves ResError as it was.
Boolean ResourceHandleIsLoaded(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    return LocateHandle(resource, &at) && at.entry->loaded;
}

void ReleaseResource(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    if (at.entry->attrs & resChanged) {
        Fail(resAttrErr); // its changes must still reach the file
        return;
    }
    // Copied first, because ForgetHandle clears the entry's own pointer. The entry stays in the
    // map, and the next lookup makes a new handle from its data.
    Handle h = at.entry->handle;
    ForgetHandle(*at.entry);
    DisposeHandle(h);
    tResError = noErr;
}

void DetachResource(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    // Pending changes exist only in the handle, so cutting it loose would lose them for the file.
    if (at.entry->attrs & resChanged) {
        Fail(resAttrErr);
        return;
    }
    ForgetHandle(*at.entry);
    tResError = noErr;
}

void GetResInfo(Handle resource, ResID* id, ResType* type, StringPtr name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    if (id)
        *id = at.entry->id;
    if (type)
        *type = at.list->type;
    if (name) {
        // Writes a Pascal string, so the caller's buffer needs room for up to 256 bytes, the
        // length byte included.
        name[0] = static_cast<unsigned char>(at.entry->name.size());
        std::memcpy(name + 1, at.entry->name.data(), at.entry->name.size());
    }
    tResError = noErr;
}

void SetResInfo(Handle resource, ResID id, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    if (at.entry->attrs & resProtected) {
        Fail(resAttrErr);
        return;
    }
    if (!Modifiable(at.file)) {
        Fail(wrPermErr);
        return;
    }
    at.entry->id = id;
    // A null name keeps the old one, while an empty name removes it.
    if (name)
        SetName(*at.entry, name);
    at.file->changed = true;
    tResError = noErr;
}

ResAttributes GetResAttrs(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return 0;
    }
    tResError = noErr;
    return at.entry->attrs;
}

void SetResAttrs(Handle resource, ResAttributes attrs)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    // resProtected is not tested here, so a protected resource can have its protection taken off.
    if (!Modifiable(at.file)) {
        Fail(wrPermErr);
        return;
    }
    uint8_t value = static_cast<uint8_t>(attrs);
    if (!at.entry->loaded)
        value &= ~uint8_t(resChanged); // an empty handle holds no changes
    // The whole byte is replaced, resChanged included, so a caller who wants to keep a pending
    // change must pass that bit back in.
    at.entry->attrs = value;
    at.file->changed = true;
    tResError = noErr;
}

int32_t GetResourceSizeOnDisk(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return -1;
    }
    size_t size = 0;
    // For a resource with a pending change this is the size of its handle, which is what the next
    // update would write.
    CurrentData(*at.entry, &size);
    tResError = noErr;
    return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
}

int32_t GetMaxResourceSize(Handle resource)
{
    return GetResourceSizeOnDisk(resource);
}

void ReadPartialResource(Handle resource, int32_t offset, void* buffer, int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    // Negative values have to go before the conversion to unsigned below, which would turn them
    // into huge numbers.
    if (offset < 0 || count < 0 || (!buffer && count > 0)) {
        Fail(paramErr);
        return;
    }
    size_t size = 0;
    // Reads without loading the handle, so it also works while loading is off.
    const uint8_t* data = CurrentData(*at.entry, &size);
    // Added in 64 bits, as offset 2147483647 plus count 1 would overflow 32. A range that passes
    // the end copies nothing at all.
    if (uint64_t(offset) + uint64_t(count) > size) {
        Fail(eofErr);
        return;
    }
    if (count > 0)
        std::memcpy(buffer, data + offset, static_cast<size_t>(count));
    tResError = noErr;
}

void AddResource(Handle data, ResType type, ResID id, ConstStr255Param name)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    // A handle may belong to one entry only, since LocateHandle stops at the first match.
    if (!data || !IsHandleValid(data) || LocateHandle(data, &at)) {
        Fail(addResFailed);
        return;
    }
    ResFile* file = FileFor(gCurrent);
    if (!file) {
        Fail(addResFailed);
        return;
    }
    if (!Modifiable(file)) {
        Fail(wrPermErr);
        return;
    }
    TypeList* list = ListOf(file, type);
    if (!list) {
        file->types.push_back(TypeList{type, {}});
        list = &file->types.back();
    }
    Entry entry;
    entry.id = id;
    SetName(entry, name);
    // The map now owns the handle, and closing the file disposes of it unless it was detached or
    // removed before.
    entry.handle = data;
    // Loaded and resChanged together make CurrentData take the bytes from the handle, as the
    // entry's own data is still empty.
    entry.loaded = true;
    entry.attrs = resChanged;
    list->entries.push_back(std::move(entry));
    HSetState(data, static_cast<SignedByte>(HGetState(data) | kHandleIsResourceMask));
    file->changed = true;
    tResError = noErr;
}

void RemoveResource(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    if (at.entry->attrs & resProtected) {
        Fail(rmvResFailed);
        return;
    }
    if (!Modifiable(at.file)) {
        Fail(wrPermErr);
        return;
    }
    // Must come before the erase, while the entry still exists. The handle is not disposed and
    // stays with the caller.
    ForgetHandle(*at.entry);
    auto& entries = at.list->entries;
    // Turns the pointer into an index for the erase; after this at.entry must not be used.
    entries.erase(entries.begin() + (at.entry - entries.data()));
    // An emptied list is dropped, so that the type disappears from the file as well.
    if (entries.empty()) {
        auto& types = at.file->types;
        types.erase(types.begin() + (at.list - types.data()));
    }
    at.file->changed = true;
    tResError = noErr;
}

void ChangedResource(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    if (at.entry->attrs & resProtected) {
        Fail(resAttrErr);
        return;
    }
    if (!Modifiable(at.file)) {
        Fail(wrPermErr);
        return;
    }
    if (!at.entry->loaded) { // an empty handle would otherwise replace the data
        const bool load = gResLoad.exchange(true);
        HandleFor(*at.entry);
        gResLoad.store(load);
        // HandleFor has already recorded the error, and the resource stays unmarked so that its
        // data is kept.
        if (!at.entry->loaded)
            return;
    }
    at.entry->attrs |= resChanged;
    at.file->changed = true;
    tResError = noErr;
}

void WriteResource(Handle resource)
{
    std::lock_guard<std::recursive_mutex> lock(gLock);
    Located at;
    if (!LocateHandle(resource, &at)) {
        Fail(resNotFound);
        return;
    }
    if (at.entry->attrs & resChanged) {
        // Checked before anything is copied, so a refused call leaves the change pending.
        if (!at.file->writable) {
            Fail(wrPermErr);
            return;
        }
        size_t size = 0;
        const uint8_t* current = CurrentData(*at.entry, &size);
        // Moves the handle's bytes into the entry; the fork itself is written by the next
        // UpdateResFile or CloseResFile. Later edits to the handle need a new ChangedResource to
        // count.
        at.entry->data.assign(current, current + size);
        at.entry->attrs &= ~uint8_t(resChanged);
        // Keeps the file due for an update now that the entry no longer carries its own mark.
        at.file->changed = true;
    }
    tResError = noErr;
}
