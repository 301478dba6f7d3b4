// Creating, renaming, deleting and trashing items over the file catalogue.
#include "utility/FileOps.h"

#include "utility/FileRefs.h"
#include "utility/Paths.h"
#include "utility/StdioFiles.h"
#include "utility/Unicode.h"
#include "utility/UniqueNames.h"
#include "utility/plat/FileChanges.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Null means the system clock is used. It is atomic, so a test can swap the function while another
// thread is reading it.
std::atomic<int64_t (*)()> gClock{nullptr};

// Seconds since 1970 for folder dates and trash records. The pointer is loaded once into f, so the
// pointer that was tested is also the one called, even if it is reset in between.
int64_t Now()
{
    if (const auto f = gClock.load())
        return f();
    return static_cast<int64_t>(time(nullptr));
}

OSErr StatusOf(int err)
{
    return static_cast<OSErr>(FSStatusFromErrno(err));
}

// The first byte of a Pascal string is its length, so a name of 31 bytes is still short and one of
// 32 is long. A null name counts as short and therefore takes the older calls.
bool IsLongName(ConstStr255Param name)
{
    return name && name[0] > 31;
}

std::string PascalToString(ConstStr255Param p)
{
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// Copies at most max bytes and drops the rest. The buffer must hold max + 1 bytes, and max may not
// exceed 255 because the length has to fit into the first byte.
void StringToPascal(const std::string& s, StringPtr out, size_t max = 255)
{
    const size_t n = std::min(s.size(), max);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, s.data(), n);
}

// The reference of the folder (vRefNum, dirID) itself.
OSErr FolderRef(int16_t vRefNum, int32_t dirID, FSRef* ref)
{
    return HMakeFSRef(vRefNum, dirID, nullptr, ref);
}

OSErr NameToUnicode(ConstStr255Param name, HFSUniStr255* out)
{
    // The capacity of 255 goes with the size of HFSUniStr255. The length field is written only
    // after a successful conversion, so callers must not look at out when an error comes back.
    uint32_t count = 0;
    const OSStatus err = ConvertPStringToUnicode(name, 255, &count, out->unicode);
    if (err != noErr)
        return static_cast<OSErr>(err);
    out->length = static_cast<uint16_t>(count);
    return noErr;
}

OSErr PathOf(const FSRef* ref, std::string* path)
{
    // The path arrives in a buffer that this function has to free. On failure *path keeps its old
    // value.
    char* p = nullptr;
    const OSErr err = static_cast<OSErr>(FSRefMakePathCopy(ref, &p));
    if (err != noErr)
        return err;
    *path = p;
    std::free(p);
    return noErr;
}

OSErr VolumeOfRef(const FSRef* ref, FSVolumeRefNum* volume)
{
    FSCatalogInfo info{};
    const OSErr err = FSGetCatalogInfo(ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
    if (err == noErr)
        *volume = info.volume;
    return err;
}

// The real volume of vRefNum (0: the current directory's).
OSErr RealVolume(int16_t vRefNum, FSVolumeRefNum* volume)
{
    // Goes through the volume's root folder: once that is a reference, the catalogue can name the
    // volume it really lies on, whatever form of number was passed in.
    FSRef root;
    const OSErr err = FolderRef(vRefNum, fsRtDirID, &root);
    return err != noErr ? err : VolumeOfRef(&root, volume);
}

} // namespace

void FileOpsSetClockForTesting(int64_t (*now)())
{
    // Passing null puts the system clock back.
    gClock = now;
}

// ---------------------------------------------------------------------------------------
// Refreshing a folder

OSErr FSRefreshFinderDisplay(int16_t vRefNum, int32_t folderID, uint32_t, Boolean flush)
{
    // A volume's root folder has fsRtParID as its parent, and no real folder stands behind that
    // ID. Callers pass an item's parent without checking, so this case succeeds with nothing done.
    if (folderID == static_cast<int32_t>(fsRtParID))
        return noErr;
    FSRef ref;
    OSErr err = FolderRef(vRefNum, folderID, &ref);
    if (err != noErr)
        return err;
    std::string path;
    err = PathOf(&ref, &path);
    if (err != noErr)
        return err;
    // One descriptor serves the reading of the date, its change and the flush, so all three act on
    // the same folder even if the path is renamed meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return StatusOf(errno);
    struct stat st {
    };
    err = noErr;
    if (fstat(fd, &st) != 0) {
        err = StatusOf(errno);
    } else {
        // Always a change: now, or one second later when the folder already says now.
        const int64_t now = Now();
        // With now at 1000, a folder dated 990 gets 1000 and a folder dated 1000 gets 1001. A
        // second refresh within that same second finds 1001 and sets 1000, which is again a
        // change.
        const int64_t when = st.st_mtim.tv_sec == now ? now + 1 : now;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is; only the modification time in times[1] is set.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(when);
        times[1].tv_nsec = 0;
        if (futimens(fd, times) != 0)
            err = StatusOf(errno);
        else if (flush && fsync(fd) != 0)
            err = StatusOf(errno);
    }
    // The status was already taken from errno above, so whatever close does to errno cannot alter
    // the result.
    close(fd);
    return err;
}

OSErr FSpRefreshFinderDisplay(const FSSpec* spec, Boolean flush)
{
    if (!spec)
        return paramErr;
    const FSSpec copy = *spec;
    return FSRefreshFinderDisplay(copy.vRefNum, copy.parID, 0, flush);
}

// ---------------------------------------------------------------------------------------
// Creating

OSErr HCreateFile(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                  const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec)
{
    // A bitmap that asks for fields needs a record to take them from; with a bitmap of 0 the
    // record may be null.
    if (whichInfo && !catalogInfo)
        return paramErr;
    if (!name || name[0] == 0)
        return bdNamErr;
    // Here the choice of route does not depend on the length of the name, unlike in CreateFolder
    // and HRenameObject. The Unicode call fills newRef and newSpec itself.
    if (FileRefsUseUnicodeCalls()) {
        FSRef dir;
        OSErr err = FolderRef(vRefNum, dirID, &dir);
        if (err != noErr)
            return err;
        HFSUniStr255 unicodeName;
        err = NameToUnicode(name, &unicodeName);
        if (err != noErr)
            return err;
        return FSCreateFileUnicode(&dir, unicodeName.length, unicodeName.unicode, whichInfo, catalogInfo, newRef,
                                   newSpec);
    }
    OSType creator = 0, fileType = 0;
    // On this route only the creator and type reach the new file. Other fields selected in
    // whichInfo are not passed on, and without Finder info both codes are 0.
    if (whichInfo & kFSCatInfoFinderInfo) {
        FileInfo fi;
        std::memcpy(&fi, catalogInfo->finderInfo, sizeof fi);
        creator = fi.fileCreator;
        fileType = fi.fileType;
    }
    const OSErr err = HCreate(vRefNum, dirID, name, creator, fileType);
    if (err != noErr)
        return err;
    // HCreate yields no reference, so the caller gets a zeroed one and must not use it as the
    // address of the file.
    if (newRef)
        std::memset(newRef, 0, sizeof *newRef);
    if (newSpec) {
        // The file exists by now, so an error from here on means only that its spec could not be
        // made. The local copy keeps *newSpec unchanged in that case.
        FSSpec spec;
        const OSErr specErr = FSMakeFSSpec(vRefNum, dirID, name, &spec);
        if (specErr != noErr)
            return specErr;
        *newSpec = spec;
    }
    return noErr;
}

OSErr FSCreateFile(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name, FSCatalogInfoBitmap whichInfo,
                   const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec)
{
    if (!name)
        return paramErr;
    FSRef dir;
    const OSErr err = FolderRef(volume, dirID, &dir);
    if (err != noErr)
        return err;
    return FSCreateFileUnicode(&dir, name->length, name->unicode, whichInfo, catalogInfo, newRef, newSpec);
}

namespace
{

// The ID of the folder named in (vRefNum, dirID); dupFNErr when the item is no folder.
OSErr ExistingFolderID(int16_t vRefNum, int32_t dirID, ConstStr255Param name, int32_t* folderID)
{
    // The outputs of the lookup go to locals first, so *folderID is written only for a real
    // folder. folderID may be null when just the check is wanted.
    int32_t id = 0;
    Boolean isFolder = false;
    const OSErr err = FSGetFolderID(vRefNum, dirID, name, &id, &isFolder);
    if (err != noErr)
        return err;
    if (!isFolder)
        return dupFNErr;
    if (folderID)
        *folderID = id;
    return noErr;
}

// Makes a folder or accepts one that is already there. If "Logs" exists as a folder, the result is
// noErr with its ID; if "Logs" is a file, the result is dupFNErr. outFolderID may be null and is
// written only on success.
OSErr CreateFolder(int16_t vRefNum, int32_t parentDirID, ConstStr255Param name, int32_t* outFolderID)
{
    if (!name || name[0] == 0)
        return bdNamErr;
    OSErr err;
    int32_t id = 0;
    // Both conditions are needed: short names go to DirCreate even when the Unicode calls are
    // available, and long ones do so when they are not.
    if (IsLongName(name) && FileRefsUseUnicodeCalls()) {
        FSRef parent;
        err = FolderRef(vRefNum, parentDirID, &parent);
        if (err != noErr)
            return err;
        HFSUniStr255 unicodeName;
        err = NameToUnicode(name, &unicodeName);
        if (err != noErr)
            return err;
        uint32_t newID = 0;
        err = FSCreateDirectoryUnicode(&parent, unicodeName.length, unicodeName.unicode, 0, nullptr, nullptr, nullptr,
                                       &newID);
        id = static_cast<int32_t>(newID);
    } else {
        err = DirCreate(vRefNum, parentDirID, name, &id);
    }
    // Both routes report a taken name with the same code, so one lookup settles whether the thing
    // in the way is a folder.
    if (err == dupFNErr)
        return ExistingFolderID(vRefNum, parentDirID, name, outFolderID);
    if (err == noErr && outFolderID)
        *outFolderID = id;
    return err;
}

} // namespace

OSErr FSCreateFolder(int16_t vRefNum, int32_t parentDirID, ConstStr255Param name, int32_t* outFolderID)
{
    return CreateFolder(vRefNum, parentDirID, name, outFolderID);
}

// Makes a chain of nested folders, each inside the one before. count must match the number of
// Pascal strings that follow it, since nothing else marks their end. With a count of 0 the result
// is dirID itself. Folders made before a failure stay.
OSErr FSCreateSubFolders(int16_t vRefNum, int32_t dirID, int32_t* outDirID, uint32_t count, ...)
{
    va_list args;
    va_start(args, count);
    int32_t current = dirID;
    OSErr err = noErr;
    for (uint32_t i = 0; i < count && err == noErr; ++i) {
        ConstStr255Param name = va_arg(args, ConstStr255Param);
        int32_t next = 0;
        err = CreateFolder(vRefNum, current, name, &next);
        // Any failure to create, not just a taken name, is forgiven when a folder of that name can
        // be found; the chain then goes on inside it.
        if (err != noErr && ExistingFolderID(vRefNum, current, name, &next) == noErr)
            err = noErr;
        // After a failure next may still be 0, but the loop then ends and *outDirID is not
        // written, so that value goes nowhere.
        current = next;
    }
    va_end(args);
    if (err == noErr && outDirID)
        *outDirID = current;
    return err;
}

// Walks a colon-separated path from the start folder and makes what is missing. The text has its
// length beside it and needs no terminator. With "::A:B" the two leading colons go up two levels,
// then A is opened or made there, and B inside A. Folders made before a failure stay.
OSErr FSCreateFolderHierarchy(int16_t vRefNum, int32_t startDirID, const void* text, uint32_t length, FSSpec* outSpec)
{
    if (!text || length == 0)
        return paramErr;
    FSSpec start;
    // The start may be given in an indirect form. Making a spec of it and asking for that spec's
    // folder ID yields a fixed volume and ID, on which the steps below rely.
    OSErr err = FSMakeFolderFSSpec(vRefNum, startDirID, &start);
    if (err != noErr)
        return err;
    // The folder's own ID on its real volume.
    int16_t volume = start.vRefNum;
    int32_t current = 0;
    err = FSpGetFolderID(&start, &current, nullptr);
    if (err != noErr)
        return err;
    const auto* p = static_cast<const unsigned char*>(text);
    uint32_t pos = 0;
    for (; pos < length && p[pos] == ':'; ++pos) {
        if (current == static_cast<int32_t>(fsRtDirID))
            continue; // never above the volume's root
        FSSpec here;
        err = FSMakeFolderFSSpec(volume, current, &here);
        if (err != noErr)
            return err;
        // A parent of fsRtParID means that this folder is the root, so the walk stays at fsRtDirID
        // instead of stepping to an ID that holds no items.
        current = here.parID == static_cast<int32_t>(fsRtParID) ? static_cast<int32_t>(fsRtDirID) : here.parID;
    }
    while (pos < length) {
        uint32_t end = pos;
        while (end < length && p[end] != ':')
            ++end;
        const uint32_t size = end - pos;
        // The size has to fit into the length byte of a Str255, so the test must come before the
        // copy below.
        if (size > 255)
            return bdNamErr;
        // Empty parts are skipped, so "A::B" and "A:B:" lead to the same folders as "A:B". Only
        // colons at the very start move upwards.
        if (size > 0) {
            Str255 name;
            name[0] = static_cast<unsigned char>(size);
            std::memcpy(name + 1, p + pos, size);
            // Three outcomes: a missing item is created, an existing one must be a folder (a file
            // gives dupFNErr), and any other error ends the walk.
            err = HExists(volume, current, name);
            int32_t next = 0;
            if (err == fnfErr)
                err = CreateFolder(volume, current, name, &next);
            else if (err == noErr)
                err = ExistingFolderID(volume, current, name, &next);
            if (err != noErr)
                return err;
            current = next;
        }
        // Steps over the colon. After the last part there is none, so pos becomes length and the
        // loop ends.
        pos = end < length ? end + 1 : end;
    }
    if (!outSpec)
        return noErr;
    FSRef ref;
    err = FolderRef(volume, current, &ref);
    if (err == noErr)
        err = FSRefMakeFSSpec(&ref, outSpec);
    return err;
}

// ---------------------------------------------------------------------------------------
// Renaming

OSErr HRenameObject(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, ConstStr255Param newName, FSSpec* outSpec,
                    FSRef* outRef)
{
    if (!newName || newName[0] == 0)
        return bdNamErr;
    // One long name out of the two is enough to need the Unicode call: the old name must be found
    // and the new one written.
    if ((IsLongName(oldName) || IsLongName(newName)) && FileRefsUseUnicodeCalls()) {
        FSRef item;
        OSErr err = HMakeFSRef(vRefNum, dirID, oldName, &item);
        if (err != noErr)
            return err;
        HFSUniStr255 unicodeName;
        err = NameToUnicode(newName, &unicodeName);
        if (err != noErr)
            return err;
        FSRef renamed;
        err = FSRenameUnicode(&item, unicodeName.length, unicodeName.unicode, 0xFFFF, &renamed);
        if (err != noErr)
            return err;
        // The old reference may no longer lead to the item after a rename, so callers get the one
        // the call returned.
        if (outRef)
            *outRef = renamed;
        // The rename is done at this point. An error from making the spec is returned all the
        // same, with *outRef already set.
        if (outSpec)
            err = FSRefMakeFSSpec(&renamed, outSpec);
        return err;
    }
    OSErr err = HRename(vRefNum, dirID, oldName, newName);
    if (err != noErr)
        return err;
    // As in HCreateFile, the older call gives no reference, so a zeroed one marks that there is
    // none.
    if (outRef)
        std::memset(outRef, 0, sizeof *outRef);
    // Looks the item up by its new name, since the old one no longer exists in the folder.
    if (outSpec)
        err = FSMakeFSSpec(vRefNum, dirID, newName, outSpec);
    return err;
}

OSErr HChangeName(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, ConstStr255Param newName, Boolean refresh)
{
    const OSErr err = HRenameObject(vRefNum, dirID, oldName, newName, nullptr, nullptr);
    // The refresh is a courtesy to whoever displays the folder. Its result is dropped, because the
    // rename stands whether or not the folder's date could be changed.
    if (err == noErr && refresh)
        (void)FSRefreshFinderDisplay(vRefNum, dirID, 0, true);
    return err;
}

OSErr FSpChangeName(const FSSpec* spec, ConstStr255Param newName, Boolean refresh, FSSpec* outSpec)
{
    if (!spec)
        return paramErr;
    if (!newName || newName[0] == 0)
        return bdNamErr;
    // spec and outSpec may be the same record. The copy keeps the volume and parent for the
    // refresh at the end, after *outSpec has been written.
    const FSSpec item = *spec;
    OSErr err;
    // Only the new name decides here, since the item itself is found through its spec.
    if (IsLongName(newName) && FileRefsUseUnicodeCalls()) {
        FSRef ref;
        err = FSpMakeFSRef(&item, &ref);
        if (err != noErr)
            return err;
        HFSUniStr255 unicodeName;
        err = NameToUnicode(newName, &unicodeName);
        if (err != noErr)
            return err;
        FSRef renamed;
        err = FSRenameUnicode(&ref, unicodeName.length, unicodeName.unicode, 0xFFFF, &renamed);
        if (err == noErr && outSpec)
            err = FSRefMakeFSSpec(&renamed, outSpec);
    } else {
        err = FSpRename(&item, newName);
        if (err == noErr && outSpec) {
            FSSpec result = item;
            // Keeps at most 63 bytes of the name in the spec. The result is built in a local from
            // the copied item, as a rename changes neither volume nor parent.
            StringToPascal(PascalToString(newName), result.name, 63);
            *outSpec = result;
        }
    }
    if (err == noErr && refresh)
        (void)FSRefreshFinderDisplay(item.vRefNum, item.parID, 0, true);
    return err;
}

// ---------------------------------------------------------------------------------------
// Deleting

OSErr HDeleteObject(int16_t vRefNum, int32_t dirID, ConstStr255Param name)
{
    // A long name is first turned into a reference and deleted through that; everything else, a
    // null name included, goes to HDelete.
    if (IsLongName(name) && FileRefsUseUnicodeCalls()) {
        FSRef ref;
        const OSErr err = HMakeFSRef(vRefNum, dirID, name, &ref);
        return err != noErr ? err : FSDeleteObject(&ref);
    }
    return HDelete(vRefNum, dirID, name);
}

namespace
{

// One record is shared by all levels of the recursion, so a deep tree does not put a name buffer
// and parameter block on the stack for each folder entered. The price is that name and pb are
// valid only until the next catalogue call or the descent into a subfolder.
struct DeleteContext {
    int16_t vRefNum = 0;
    FSDeleteIdleProcPtr idleProc = nullptr;
    void* refCon = nullptr;
    Str255 name;
    CInfoPBRec pb;
};

bool IsFolderRecord(const CInfoPBRec& pb)
{
    // Taken as unsigned so that the mask tests just the eight bits of the attribute byte.
    return (static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib) & kioFlAttribDirMask) != 0;
}

bool IsLockedRecord(const CInfoPBRec& pb)
{
    return (static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib) & kioFlAttribLockedMask) != 0;
}

// Deletes (vRefNum, dirID, name); a refusal because the item is locked is retried once
// after unlocking it.
OSErr DeleteUnlocking(int16_t vRefNum, int32_t dirID, ConstStr255Param name)
{
    // With a null name the item is the folder dirID itself. Errors other than fLckdErr are
    // returned at once, and a failed unlock replaces the first error.
    OSErr err = HDelete(vRefNum, dirID, name);
    if (err == fLckdErr) {
        err = HRstFLock(vRefNum, dirID, name);
        if (err == noErr)
            err = HDelete(vRefNum, dirID, name);
    }
    return err;
}

// Empties the folder: always its first item, until the folder reports no more items.
OSErr DeleteFolderLevel(DeleteContext& ctx, int32_t folderID)
{
    for (;;) {
        // Asked before every item on every level, and once more before a folder is found empty.
        // Any answer but noErr stops the whole deletion and becomes its result; what was deleted
        // until then is gone.
        if (ctx.idleProc) {
            const OSStatus answer = ctx.idleProc(ctx.refCon);
            if (answer != noErr)
                return static_cast<OSErr>(answer);
        }
        // The block still holds the results of the previous call, perhaps from a deeper level, so
        // all inputs are set again on each pass.
        std::memset(&ctx.pb, 0, sizeof ctx.pb);
        ctx.name[0] = 0;
        ctx.pb.hFileInfo.ioNamePtr = ctx.name;
        ctx.pb.hFileInfo.ioVRefNum = ctx.vRefNum;
        ctx.pb.hFileInfo.ioDirID = folderID;
        // Deleting an item moves the others down. With A, B and C, once A is gone B is number 1;
        // counting on to 2 would fetch C and skip B. This also means each pass must remove an item
        // or return, or the loop would meet the same item for ever.
        ctx.pb.hFileInfo.ioFDirIndex = 1;
        OSErr err = PBGetCatInfoSync(&ctx.pb);
        if (err == fnfErr)
            return noErr; // empty
        if (err != noErr)
            return err;
        if (IsFolderRecord(ctx.pb)) {
            // A link is never a folder here, so this never leaves the tree being deleted.
            const int32_t subID = ctx.pb.dirInfo.ioDrDirID;
            // A locked folder's contents cannot change: unlock it first.
            if (IsLockedRecord(ctx.pb) && (err = HRstFLock(ctx.vRefNum, subID, nullptr)) != noErr)
                return err;
            // The recursion overwrites ctx.pb, which is why the ID was put into subID first. The
            // folder itself can go only when its contents are gone, and it is then addressed by
            // its ID with no name.
            err = DeleteFolderLevel(ctx, subID);
            if (err == noErr)
                err = DeleteUnlocking(ctx.vRefNum, subID, nullptr);
        } else {
            Str255 name;
            // Copies the length byte and the text, so a name of 5 bytes takes 6.
            std::memcpy(name, ctx.name, ctx.name[0] + 1u);
            err = DeleteUnlocking(ctx.vRefNum, folderID, name);
        }
        if (err != noErr)
            return err;
    }
}

// The folder's ID, real volume and lock state; dirNFErr for anything but a folder.
OSErr FolderToDelete(const FSSpec* folder, int16_t* volume, int32_t* folderID, bool* locked)
{
    if (!folder)
        return paramErr;
    // Tells a file from a folder before anything is changed: a file's spec is refused here with
    // dirNFErr.
    Boolean isFolder = false;
    OSErr err = FSpGetFolderID(folder, folderID, &isFolder);
    if (err != noErr)
        return err;
    if (!isFolder)
        return dirNFErr;
    // The spec's volume number may be an indirect one, so the real volume is read from the
    // catalogue. The deletion then uses that number throughout.
    FSRef ref;
    err = FolderRef(folder->vRefNum, *folderID, &ref);
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    *volume = info.volume;
    *locked = (info.nodeFlags & kFSNodeLockedMask) != 0;
    return noErr;
}

// Common part of FSpDeleteFolder and FSpDeleteFolderContents. The order matters: find the folder,
// unlock it, empty it, and only then delete it or put its lock back.
OSErr DeleteFolder(const FSSpec* folder, FSDeleteIdleProcPtr idleProc, void* refCon, bool deleteItself)
{
    int16_t volume = 0;
    int32_t folderID = 0;
    bool locked = false;
    OSErr err = FolderToDelete(folder, &volume, &folderID, &locked);
    if (err != noErr)
        return err;
    if (locked && (err = HRstFLock(volume, folderID, nullptr)) != noErr)
        return err;
    DeleteContext ctx;
    ctx.vRefNum = volume;
    ctx.idleProc = idleProc;
    ctx.refCon = refCon;
    err = DeleteFolderLevel(ctx, folderID);
    // When only the contents are to go, the lock is restored even after a failed or cancelled run,
    // and the result is still that of the emptying.
    if (!deleteItself) {
        if (locked)
            (void)HSetFLock(volume, folderID, nullptr); // as it was
        return err;
    }
    if (err != noErr)
        return err;
    return DeleteUnlocking(volume, folderID, nullptr);
}

} // namespace

OSErr FSpDeleteFolderContents(const FSSpec* folder, FSDeleteIdleProcPtr idleProc, void* refCon)
{
    return DeleteFolder(folder, idleProc, refCon, false);
}

OSErr FSpDeleteFolder(const FSSpec* folder, FSDeleteIdleProcPtr idleProc, void* refCon)
{
    return DeleteFolder(folder, idleProc, refCon, true);
}

// Deletes the item for good if it can, and moves it to the Trash only when that fails. A folder
// whose deletion stopped halfway is moved with whatever it still holds. Callers who want the item
// kept in the Trash need FSpMoveToTrash instead.
OSErr FSpTrashItemWithIdle(const FSSpec* spec, FSDeleteIdleProcPtr idleProc, void* refCon)
{
    if (!spec)
        return paramErr;
    const FSSpec item = *spec;
    Boolean isFolder = false;
    OSErr err = FSpGetFolderID(&item, nullptr, &isFolder);
    if (err == noErr) {
        if (isFolder) {
            err = FSpDeleteFolder(&item, idleProc, refCon);
        } else {
            Boolean locked = false;
            (void)FSpIsLocked(&item, &locked);
            // A locked file is unlocked before the attempt. If the lock state cannot be read,
            // locked stays false and the deletion is simply tried.
            err = locked ? FSpRstFLock(&item) : OSErr(noErr);
            if (err == noErr)
                err = HDeleteObject(item.vRefNum, item.parID, item.name);
            // The item still exists and will go to the Trash below, so it gets its lock back
            // first.
            if (err != noErr && locked)
                (void)FSpSetFLock(&item); // left as it was
        }
    }
    // For fnfErr there is nothing left to move, so only other errors lead on to the Trash.
    if (err == noErr || err == fnfErr)
        return err;
    return FSpMoveToTrash(&item);
}

OSErr FSpTrashItem(const FSSpec* spec)
{
    return FSpTrashItemWithIdle(spec, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------
// The Trash

namespace
{

// A trashed item is a pair: "a.txt" lies in files as "a.txt", and its record lies in info as
// "a.txt.trashinfo". Both must carry the same name.
struct TrashPlace {
    std::string files; // where trashed items go
    std::string info;  // their .trashinfo records
    std::string top;   // what relative record paths are relative to; empty: absolute paths
};

// The root needs its own case: "/" and "x" give "/x", not "//x".
std::string Join(const std::string& dir, const std::string& name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Only absolute paths count; a relative XDG_DATA_HOME is passed over in favour of HOME. An empty
// result means there is no home trash, and FindTrash goes on to the volume's own.
std::string DataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return std::string();
}

// The volume of the nearest existing folder on the way to path; 0 when there is none.
FSVolumeRefNum VolumeOfNearest(std::string path)
{
    // The home trash may not exist yet, so the path is shortened until something is found. If
    // "/home/u/.local/share/Trash" and "share" are both missing, ".local" gives the answer. The
    // walk ends at "/" or when no slash is left.
    for (;;) {
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr) == noErr) {
            FSVolumeRefNum volume = 0;
            return VolumeOfRef(&ref, &volume) == noErr ? volume : FSVolumeRefNum(0);
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/")
            return 0;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// Opens name inside the folder dirFd as a folder of ours, making it (mode 0700) when asked;
// never through a link. Returns the descriptor or -1 with errno set (EACCES for a folder
// that belongs to someone else).
int OpenOwnFolderAt(int dirFd, const char* name, bool create)
{
    // An existing entry is no error here; the open and the owner check below decide whether it
    // will do.
    if (create && mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            errno = EACCES; // a link or a file in the folder's place
        return -1;
    }
    struct stat st {
    };
    // The owner is read from the open descriptor, so the folder checked is the very one returned.
    // errno is set after close, which might change it.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// With the trash folder open as trashFd: its "files" and "info" folders.
int PrepareTrash(int trashFd, bool create)
{
    // Opening each folder proves that it exists, is no link and belongs to this user; the
    // descriptors are not kept. The result is 0 or an errno value, as in HomeTrash and TopTrash.
    for (const char* sub : {"files", "info"}) {
        const int fd = OpenOwnFolderAt(trashFd, sub, create);
        if (fd < 0)
            return errno;
        close(fd);
    }
    return 0;
}

// The home trash, made (with $XDG_DATA_HOME where missing) when asked.
int HomeTrash(const std::string& dataHome, bool create, TrashPlace* out)
{
    if (create) {
        // Make the data folder and its missing parents (mode 0700, as the base-directory
        // rules ask of new ones).
        for (size_t pos = 1; pos <= dataHome.size(); ++pos) {
            // For "/home/u/.local/share" this makes "/home", "/home/u", "/home/u/.local" and then
            // the whole path. Starting at 1 keeps the leading slash from counting as an empty
            // part. Existing parts give EEXIST and are passed over.
            if (pos == dataHome.size() || dataHome[pos] == '/') {
                const std::string part = dataHome.substr(0, pos);
                if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                    return errno;
            }
        }
    }
    // The data folder itself may be a link, so O_NOFOLLOW is absent here; the Trash folder inside
    // it may not be one.
    const int dataFd = open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dataFd < 0)
        return errno;
    const int trashFd = OpenOwnFolderAt(dataFd, "Trash", create);
    // Saved before close can change errno. It has a meaning only when trashFd is negative.
    const int openErr = errno;
    close(dataFd);
    if (trashFd < 0)
        return openErr;
    const int e = PrepareTrash(trashFd, create);
    close(trashFd);
    if (e != 0)
        return e;
    const std::string trash = Join(dataHome, "Trash");
    out->files = trash + "/files";
    out->info = trash + "/info";
    // An empty top makes TrashInfoText record absolute paths for the home trash.
    out->top.clear();
    return 0;
}

// The trash at a volume's top folder: "<top>/.Trash/<uid>" when "<top>/.Trash" is a real
// folder with the sticky bit, else "<top>/.Trash-<uid>".
int TopTrash(const std::string& top, bool create, TrashPlace* out)
{
    const std::string uid = std::to_string(geteuid());
    const int topFd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (topFd < 0)
        return errno;
    // Any value but 0 leads to the second form below, so a missing or unusable shared folder is
    // not yet a failure.
    int result = ENOENT;
    struct stat shared {
    };
    // The link itself is examined, so a link to a folder fails the S_ISDIR test. The sticky bit
    // keeps users from removing or renaming each other's folders in a shared one.
    if (fstatat(topFd, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        const int sharedFd = openat(topFd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sharedFd >= 0) {
            const int trashFd = OpenOwnFolderAt(sharedFd, uid.c_str(), create);
            close(sharedFd);
            if (trashFd >= 0) {
                result = PrepareTrash(trashFd, create);
                close(trashFd);
                if (result == 0) {
                    const std::string trash = Join(top, ".Trash/" + uid);
                    out->files = trash + "/files";
                    out->info = trash + "/info";
                }
            }
        }
    }
    // For user 1000 on "/mnt/disk", this tries "/mnt/disk/.Trash-1000" after
    // "/mnt/disk/.Trash/1000" could not be used. Its error replaces the earlier one.
    if (result != 0) {
        const std::string name = ".Trash-" + uid;
        const int trashFd = OpenOwnFolderAt(topFd, name.c_str(), create);
        result = trashFd < 0 ? errno : PrepareTrash(trashFd, create);
        if (trashFd >= 0)
            close(trashFd);
        if (result == 0) {
            out->files = Join(top, name) + "/files";
            out->info = Join(top, name) + "/info";
        }
    }
    close(topFd);
    // Set for both forms, so that records in a volume's trash hold paths relative to its top
    // folder and stay right when the volume is mounted elsewhere.
    if (result == 0)
        out->top = top;
    return result;
}

// The folder's catalogue address; it must lie on the volume.
OSErr TrashFolderAddress(const std::string& files, FSVolumeRefNum volume, int16_t* vRefNum, int32_t* dirID)
{
    FSRef ref;
    OSErr err = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const uint8_t*>(files.c_str()), &ref, nullptr));
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    // Items are moved within the catalogue, which works only inside one volume, so a Trash on
    // another volume is of no use for them.
    if (info.volume != volume)
        return diffVolErr;
    if (vRefNum)
        *vRefNum = info.volume;
    if (dirID)
        *dirID = static_cast<int32_t>(info.nodeID);
    return noErr;
}

// The Trash for items on the volume.
OSErr FindTrash(FSVolumeRefNum volume, bool create, TrashPlace* out, int16_t* vRefNum, int32_t* dirID)
{
    const std::string dataHome = DataHome();
    // The order of the tests matters: the volume is compared before HomeTrash runs, so no home
    // trash is created for an item that lies elsewhere. A failure of any test is not reported but
    // leads to the volume's own trash, where TopTrash sets all fields of out anew.
    if (!dataHome.empty() && VolumeOfNearest(Join(dataHome, "Trash")) == volume &&
        HomeTrash(dataHome, create, out) == 0 && TrashFolderAddress(out->files, volume, vRefNum, dirID) == noErr)
        return noErr;
    char mountPoint[PATH_MAX];
    OSErr err = static_cast<OSErr>(FSGetVolumeMountPoint(volume, mountPoint, sizeof mountPoint));
    if (err != noErr)
        return err;
    const int e = TopTrash(mountPoint, create, out);
    if (e != 0)
        return StatusOf(e);
    return TrashFolderAddress(out->files, volume, vRefNum, dirID);
}

// RFC 2396 escaping of a path for a .trashinfo record.
std::string EscapePath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte is taken as unsigned, which isalnum requires and which keeps the index c >> 4
    // within 0 to 15. "My File" becomes "My%20File", as a space is 0x20; slashes stay, so the path
    // keeps its parts.
    for (const unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string TrashInfoText(const std::string& originalPath, const TrashPlace& place)
{
    std::string recorded = originalPath;
    if (!place.top.empty()) {
        // The slash at the end of the prefix matters: with top "/mnt/disk", "/mnt/disk/a/b.txt" is
        // recorded as "a/b.txt", while "/mnt/disk2/x" does not match and stays whole.
        const std::string prefix = place.top == "/" ? "/" : place.top + "/";
        if (recorded.compare(0, prefix.size(), prefix) == 0)
            recorded.erase(0, prefix.size());
    }
    const time_t now = static_cast<time_t>(Now());
    struct tm local {
    };
    // The record carries local time without a zone, for example 2006-03-09T14:05:09.
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EscapePath(recorded) + "\nDeletionDate=" + date + "\n";
}

// Records the item as name in the Trash (made exclusively: dupFNErr when a record of that
// name exists) and moves it into the Trash; the record is removed again when the move fails.
OSErr MoveUnderName(const FSRef* item, const std::string& name, const std::string& originalPath,
                    const TrashPlace& place, const FSRef* files, FSRef* newRef)
{
    const std::string infoPath = place.info + "/" + name + ".trashinfo";
    // O_EXCL claims the name: of two processes trashing items of the same name, one creates the
    // record and the other gets an error before it moves anything.
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return StatusOf(errno);
    const std::string text = TrashInfoText(originalPath, place);
    int writeErr = korvane::WriteAll(fd, text.data(), text.size());
    // Some write errors show up only at close, so its result counts too, but an earlier write
    // error takes precedence.
    if (close(fd) != 0 && writeErr == 0)
        writeErr = errno;
    if (writeErr != 0) {
        // A half-written record would otherwise stay behind and block the name.
        unlink(infoPath.c_str());
        return StatusOf(writeErr);
    }
    const OSErr err = FSMoveObject(item, files, newRef);
    if (err != noErr)
        unlink(infoPath.c_str());
    return err;
}

// There are three outcomes: true for a taken name, false with *error 0 for a free one, and false
// with an errno value when it cannot be told. lstat makes a link with a missing target count as
// taken. On true *error is not written.
bool Exists(const std::string& path, int* error)
{
    struct stat st {
    };
    if (lstat(path.c_str(), &st) == 0)
        return true;
    *error = errno == ENOENT ? 0 : errno;
    return false;
}

// The short-name rule on a POSIX name ("#" and a counter at the end, at most 31 bytes, never
// splitting a UTF-8 character): the first name free in the item's folder, the Trash and its
// records.
int UniqueTrashName(const std::string& name, const std::string& dir, const TrashPlace& place, std::string* out)
{
    for (uint32_t n = 1;; ++n) {
        const std::string suffix = "#" + std::to_string(n);
        // "report.txt" becomes "report.txt#1". A name of 40 bytes keeps 29 of them before "#1" and
        // 28 before "#10", so the result stays at 31 bytes.
        size_t keep = std::min(name.size(), suffix.size() >= 31 ? size_t(0) : 31 - suffix.size());
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts
        // at 28 and the cut falls at 29, keep goes back to 28 and the character is dropped whole.
        // An uncut name needs no such step.
        while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        const std::string candidate = name.substr(0, keep) + suffix;
        int e = 0;
        // The item's own folder is checked as well, because the rename takes place there before
        // the move. A failed check ends the search with its error, so an unknown state never
        // passes for a free name.
        if (!Exists(Join(dir, candidate), &e) && e == 0 && !Exists(place.files + "/" + candidate, &e) && e == 0 &&
            !Exists(place.info + "/" + candidate + ".trashinfo", &e) && e == 0) {
            *out = candidate;
            return 0;
        }
        if (e != 0)
            return e;
    }
}

OSErr MoveToTrash(const FSRef* item, bool renameOnClash, FSRef* newRef)
{
    FSVolumeRefNum volume = 0;
    OSErr err = VolumeOfRef(item, &volume);
    if (err != noErr)
        return err;
    std::string path;
    err = PathOf(item, &path);
    if (err != noErr)
        return err;
    TrashPlace place;
    int16_t trashVRefNum = 0;
    int32_t trashID = 0;
    err = FindTrash(volume, true, &place, &trashVRefNum, &trashID);
    if (err != noErr)
        return err;
    FSRef files;
    err = FolderRef(trashVRefNum, trashID, &files);
    if (err != noErr)
        return err;
    // "/a/b" gives the folder "/a" and the name "b"; "/b" gives "/" and "b". For "/" the name is
    // empty, which is refused below.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty())
        return badMovErr; // the root of everything
    err = MoveUnderName(item, name, path, place, &files, newRef);
    // Only a name clash gets a second attempt, and only when the caller allows the item to be
    // renamed.
    if (err != dupFNErr || !renameOnClash)
        return err;
    // The Trash holds that name already: rename the item where it stands, then move it.
    std::string unique;
    const int e = UniqueTrashName(name, dir, place, &unique);
    if (e != 0)
        return StatusOf(e);
    HFSUniStr255 unicodeName;
    err = FSPosixNameToUnicode(unique.data(), static_cast<uint32_t>(unique.size()), &unicodeName);
    if (err != noErr)
        return err;
    FSRef renamed;
    err = FSRenameUnicode(item, unicodeName.length, unicodeName.unicode, 0xFFFF, &renamed);
    if (err != noErr)
        return err;
    // path is still the one from before the rename, so the record names the place and name the
    // user knew, while the files in the Trash carry the unique name.
    return MoveUnderName(&renamed, unique, path, place, &files, newRef);
}

} // namespace

OSErr FSpMoveToTrash(const FSSpec* spec)
{
    if (!spec)
        return paramErr;
    FSRef ref;
    const OSErr err = FSpMakeFSRef(spec, &ref);
    // Allows renaming on a clash, whereas FSMoveToTrash leaves the item alone and returns dupFNErr
    // to its caller.
    return err != noErr ? err : MoveToTrash(&ref, true, nullptr);
}

OSErr FSMoveToTrash(const FSRef* ref, FSRef* newRef)
{
    if (!ref)
        return paramErr;
    return MoveToTrash(ref, false, newRef);
}

OSErr FSFindTrashFolder(int16_t vRefNum, Boolean createFolder, int16_t* foundVRefNum, int32_t* foundDirID)
{
    FSVolumeRefNum volume = 0;
    const OSErr err = RealVolume(vRefNum, &volume);
    if (err != noErr)
        return err;
    TrashPlace place;
    // Either output may be null; TrashFolderAddress then skips it. Without createFolder a Trash
    // that does not exist yet is an error.
    return FindTrash(volume, createFolder != 0, &place, foundVRefNum, foundDirID);
}

OSErr FSFindTrashPaths(int16_t vRefNum, Boolean createFolder, char* filesPath, char* infoPath, char* topPath,
                       uint32_t pathSize)
{
    FSVolumeRefNum volume = 0;
    OSErr err = RealVolume(vRefNum, &volume);
    if (err != noErr)
        return err;
    TrashPlace place;
    err = FindTrash(volume, createFolder != 0, &place, nullptr, nullptr);
    if (err != noErr)
        return err;
    // pathSize applies to each buffer separately, and a null buffer is skipped. For the home trash
    // topPath receives an empty string.
    const std::pair<char*, const std::string*> outs[] = {
        {filesPath, &place.files}, {infoPath, &place.info}, {topPath, &place.top}};
    // All sizes, with their terminating NUL, are checked before anything is copied, so
    // pathTooLongErr leaves every buffer unwritten.
    for (const auto& [out, text] : outs)
        if (out && text->size() + 1 > pathSize)
            return pathTooLongErr;
    for (const auto& [out, text] : outs)
        if (out)
            std::memcpy(out, text->c_str(), text->size() + 1);
    return noErr;
}
