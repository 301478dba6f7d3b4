// File references and catalogue facts over the platform catalogue.
#include "utility/FileRefs.h"

#include "utility/Unicode.h"
#include "utility/Versions.h"
#include "utility/plat/TextEncoding.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// Negative means the choice follows HasHFSPlusAPIs(); 0 or 1 forces the classic or the Unicode
// calls. It is atomic because one thread may set it while others read it through
// FileRefsUseUnicodeCalls.
std::atomic<int> gUnicodeCallsMode{-1};

// The text-encoding hint of Unicode look-ups: unknown.
constexpr uint32_t kUnknownTextEncodingHint = 0xFFFF;
constexpr OSType kApplicationType = 0x4150504C; // 'APPL'
constexpr char kCommentXattrName[] = "user.xdg.comment";
// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kMacToUnixEpoch = 2082844800;

// 31 bytes is the limit for a classic catalogue name: a length of 31 answers false, 32 answers
// true. NULL counts as short, so it takes the FSSpec or parameter-block route, where it stands for
// the folder itself.
bool IsLongName(ConstStr255Param name)
{
    return name && name[0] > 31;
}

// Builds the spec without asking the catalogue. A name longer than 63 bytes is cut to what the
// name field holds, so a caller that must not hit another item with the same first 63 bytes has to
// check the length before. With a NULL name the zeroing leaves an empty name, which stands for the
// folder dirID itself.
FSSpec MakeSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param name)
{
    FSSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.vRefNum = vRefNum;
    spec.parID = dirID;
    if (name) {
        const uint8_t n = name[0] > 63 ? 63 : name[0];
        spec.name[0] = n;
        std::memcpy(spec.name + 1, name + 1, n);
    }
    return spec;
}

// The reference of the folder (vRefNum, dirID) itself.
OSErr DirectoryRef(int16_t vRefNum, int32_t dirID, FSRef* ref)
{
    // The empty name makes the reference resolve to dirID itself and not to an item inside it.
    const FSSpec spec = MakeSpec(vRefNum, dirID, nullptr);
    return FSpMakeFSRef(&spec, ref);
}

// A Mac OS Roman Pascal name as UTF-16.
OSErr NameToUnicode(ConstStr255Param name, HFSUniStr255* out)
{
    // The limit of 255 is the room in out->unicode, so the count also fits the 16-bit length. The
    // length is set only on success; after a failure out must not be used.
    uint32_t count = 0;
    const OSStatus err = ConvertPStringToUnicode(name, 255, &count, out->unicode);
    if (err != noErr)
        return static_cast<OSErr>(err);
    out->length = static_cast<uint16_t>(count);
    return noErr;
}

// A Unicode name as a Mac OS Roman Pascal string; false when it has no such form.
bool UnicodeNameToPString(const HFSUniStr255& name, StringPtr out)
{
    // Converting into a local keeps the caller's buffer untouched when the name has no Roman form.
    Str255 text;
    if (ConvertUnicodeToPString(name.unicode, name.length, text) != noErr)
        return false;
    // The extra 1 takes the length byte along: a name of 5 characters copies 6 bytes.
    std::memcpy(out, text, text[0] + 1u);
    return true;
}

// The classic look-up by name (index 0); a NULL or empty name gives the folder dirID.
OSErr LookUpByName(int16_t vRefNum, int32_t dirID, ConstStr255Param name, CInfoPBRec* pb)
{
    // The block is cleared first so that no stale field acts as input. After the call it still
    // points at the caller's name, so ioNamePtr may be used only as long as that string lives.
    std::memset(pb, 0, sizeof *pb);
    pb->hFileInfo.ioCompletion = nullptr;
    pb->hFileInfo.ioNamePtr = const_cast<StringPtr>(name); // not written by a look-up by name
    pb->hFileInfo.ioVRefNum = vRefNum;
    pb->hFileInfo.ioFDirIndex = 0;
    pb->hFileInfo.ioDirID = dirID;
    return PBGetCatInfoSync(pb);
}

// The classic look-up of the folder dirID itself (index -1); its name goes to name.
OSErr LookUpFolder(int16_t vRefNum, int32_t dirID, StringPtr name, CInfoPBRec* pb)
{
    std::memset(pb, 0, sizeof *pb);
    // With index -1 the name is output only: the buffer is filled with the folder's name, so
    // callers pass a whole Str255.
    name[0] = 0;
    pb->dirInfo.ioNamePtr = name;
    pb->dirInfo.ioVRefNum = vRefNum;
    pb->dirInfo.ioFDirIndex = -1;
    pb->dirInfo.ioDrDirID = dirID;
    return PBGetCatInfoSync(pb);
}

// Tells which view of the record is valid. The attribute byte lies at the same place in both
// views, so it can be read through the file view before the kind is known; fields that differ,
// such as ioDrDirID and ioFlParID, may be read only after this test.
bool IsFolderBlock(const CInfoPBRec& pb)
{
    return (static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib) & kioFlAttribDirMask) != 0;
}

// The item's attribute byte from its catalogue record.
OSErr SpecAttributes(const FSSpec* spec, uint8_t* attributes)
{
    CInfoPBRec pb;
    const OSErr err = FSpGetCatInfo(spec, &pb);
    // Written only on success, so callers test the status before they use the byte.
    if (err == noErr)
        *attributes = static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib);
    return err;
}

// The absolute POSIX path of a reference, any length.
OSStatus PathOfRef(const FSRef* ref, std::string* path)
{
    // Starts with 1024 bytes and doubles after each pathTooLongErr, up to 64 MiB (16 doublings);
    // if even that is too small the answer is memFullErr. Other failures end the loop at once, and
    // path is assigned only on success.
    std::vector<uint8_t> buffer(1024);
    while (true) {
        const OSStatus err = FSRefMakePath(ref, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (err == noErr) {
            path->assign(reinterpret_cast<const char*>(buffer.data()));
            return noErr;
        }
        if (err != pathTooLongErr || buffer.size() >= (1u << 26))
            return err == pathTooLongErr ? OSStatus(memFullErr) : err;
        buffer.resize(buffer.size() * 2);
    }
}

// Comment bytes (UTF-8, or Latin-1 when they are not UTF-8) as Mac OS Roman, at most 255.
void CommentToPString(const std::string& bytes, StringPtr out)
{
    // The text is written behind the length byte, which is set last. A full output buffer counts
    // as success: a longer comment is cut to the 255 bytes a Pascal string holds.
    size_t used = 0;
    OSStatus err = TextEncodingConvert(kTextEncodingUTF8, kTextEncodingMacRoman, bytes.data(), bytes.size(), out + 1,
                                       255, kTextConvertUseFallbacks, nullptr, &used);
    // Here the bytes were not valid UTF-8. The second try starts again at the same place and
    // overwrites what the first one left; if it fails too, the result is an empty string.
    if (err != noErr && err != kTECOutputBufferFullStatus) {
        used = 0;
        err = TextEncodingConvert(kTextEncodingISOLatin1, kTextEncodingMacRoman, bytes.data(), bytes.size(), out + 1,
                                  255, kTextConvertUseFallbacks, nullptr, &used);
        if (err != noErr && err != kTECOutputBufferFullStatus)
            used = 0;
    }
    out[0] = static_cast<uint8_t>(used > 255 ? 255 : used);
}

// Local clock seconds broken down (the seconds already count local time).
void SecondsToDateRecord(uint32_t seconds, DateTimeRec* d)
{
    // Moves the count from the 1904 epoch to the Unix one: 2082844800 becomes 0 (1970-01-01), and
    // 0 becomes -2082844800 (1904-01-01). Dates before 1970 therefore give negative times.
    const time_t t = static_cast<time_t>(static_cast<int64_t>(seconds) - kMacToUnixEpoch);
    struct tm tm {
    };
    // gmtime_r applies no zone. localtime_r would add the zone offset a second time, since the
    // seconds are local already.
    gmtime_r(&t, &tm);
    d->year = static_cast<int16_t>(tm.tm_year + 1900);
    d->month = static_cast<int16_t>(tm.tm_mon + 1);
    d->day = static_cast<int16_t>(tm.tm_mday);
    d->hour = static_cast<int16_t>(tm.tm_hour);
    d->minute = static_cast<int16_t>(tm.tm_min);
    d->second = static_cast<int16_t>(tm.tm_sec);
    // tm_wday counts from Sunday as 0, the record from Sunday as 1: 1904-01-01, a Friday, gives 6.
    d->dayOfWeek = static_cast<int16_t>(tm.tm_wday + 1);
}

} // namespace

void FileRefsSetUnicodeCallsForTesting(int mode)
{
    // Folds the argument to the three stored values: a negative one restores the automatic choice,
    // 0 forces classic calls, anything above 0 forces Unicode calls.
    gUnicodeCallsMode = mode < 0 ? -1 : (mode ? 1 : 0);
}

Boolean FileRefsUseUnicodeCalls()
{
    // Read once, so that both tests below see the same value even when another thread changes the
    // mode in between.
    const int mode = gUnicodeCallsMode;
    return mode < 0 ? HasHFSPlusAPIs() : mode != 0;
}

// ---------------------------------------------------------------------------------------
// Conversion and look-up

OSErr FSMakeFSRef(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name, FSRef* newRef)
{
    // The folder is resolved before the name is looked at, so a bad dirID fails with a NULL name
    // too. newRef may be NULL, which turns the call into a pure existence test (FSExists uses it
    // so), and it is written only on success.
    FSRef dir;
    OSErr err = DirectoryRef(volume, dirID, &dir);
    if (err != noErr)
        return err;
    if (!name) {
        if (newRef)
            *newRef = dir;
        return noErr;
    }
    FSRef item;
    err = FSMakeFSRefUnicode(&dir, name->length, name->unicode, kUnknownTextEncodingHint, &item);
    if (err == noErr && newRef)
        *newRef = item;
    return err;
}

// Picks the route by name length. A 40-byte name is looked up as Unicode inside the folder's
// reference when Unicode calls are on, and through an FSSpec when they are off. A name of up to 31
// bytes, or NULL, goes through an FSSpec in both modes.
OSErr HMakeFSRef(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSRef* newRef)
{
    FSRef result;
    OSErr err;
    if (IsLongName(name) && FileRefsUseUnicodeCalls()) {
        FSRef dir;
        err = DirectoryRef(vRefNum, dirID, &dir);
        if (err != noErr)
            return err;
        HFSUniStr255 unicodeName;
        err = NameToUnicode(name, &unicodeName);
        if (err != noErr)
            return err;
        err = FSMakeFSRefUnicode(&dir, unicodeName.length, unicodeName.unicode, kUnknownTextEncodingHint, &result);
    } else {
        // Reached with such a name only when Unicode calls are off. Without this test MakeSpec
        // would cut a 70-byte name to 63 bytes, and the look-up could find a different item.
        if (name && name[0] > 63)
            return bdNamErr; // no FSSpec holds it
        const FSSpec spec = MakeSpec(vRefNum, dirID, name);
        err = FSpMakeFSRef(&spec, &result);
    }
    // The result is built in a local, so newRef keeps its old value on failure.
    if (err == noErr && newRef)
        *newRef = result;
    return err;
}

OSErr HGetCatalogInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                      FSCatalogInfo* catalogInfo, HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef)
{
    FSRef ref;
    const OSErr err = HMakeFSRef(vRefNum, dirID, name, &ref);
    if (err != noErr)
        return err;
    return FSGetCatalogInfo(&ref, whichInfo, catalogInfo, outName, fsSpec, parentRef);
}

OSErr FSRefMakeFSSpec(const FSRef* ref, FSSpec* spec)
{
    // No catalogue fields are requested; the call serves only to fill the spec.
    return FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr);
}

OSErr FSMakeFolderFSSpec(int16_t vRefNum, int32_t dirID, FSSpec* spec)
{
    if (!spec)
        return paramErr;
    // The spec names the folder from outside: its parent's ID with its own name, not dirID with an
    // empty name. Volume, parent and name come from the catalogue's answer, not from the
    // arguments.
    Str255 name;
    CInfoPBRec pb;
    const OSErr err = LookUpFolder(vRefNum, dirID, name, &pb);
    if (err != noErr)
        return err;
    *spec = MakeSpec(pb.dirInfo.ioVRefNum, pb.dirInfo.ioDrParID, name);
    return noErr;
}

// Here refNum is a POSIX file descriptor. Its path is read from the link in /proc/self/fd, checked
// against the open file, and then turned into a reference and a spec. spec may be NULL and is
// written only on success.
OSErr FileReferenceToFSSpec(int16_t refNum, FSSpec* spec)
{
    struct stat open {
    };
    if (refNum < 0 || fstat(refNum, &open) != 0)
        return rfNumErr;
    if (!S_ISREG(open.st_mode) && !S_ISDIR(open.st_mode))
        return rfNumErr; // a pipe, socket or device: no catalogue item
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(refNum));
    std::vector<char> target(1024);
    ssize_t n;
    // readlink cuts a long path without an error and adds no NUL, so a result that fills the
    // buffer exactly may be incomplete and is read again with twice the room. The growth ends at 1
    // MiB with memFullErr.
    while ((n = readlink(link, target.data(), target.size())) == static_cast<ssize_t>(target.size())) {
        if (target.size() >= (1u << 20))
            return memFullErr;
        target.resize(target.size() * 2);
    }
    if (n <= 0)
        return rfNumErr;
    const std::string path(target.data(), static_cast<size_t>(n));
    struct stat named {
    };
    // The link text alone proves nothing: for a deleted file it is the old path with a suffix, and
    // a new file may by now stand at the old path. Only equal device and inode numbers show that
    // the path still leads to the open file. lstat keeps a symbolic link put there since from
    // passing as its target.
    if (path[0] != '/' || lstat(path.c_str(), &named) != 0 || named.st_dev != open.st_dev ||
        named.st_ino != open.st_ino)
        return fnfErr; // removed or replaced since it was opened
    FSRef ref;
    const OSErr err = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr));
    if (err != noErr)
        return err;
    FSSpec result;
    const OSErr specErr = FSRefMakeFSSpec(&ref, &result);
    if (specErr == noErr && spec)
        *spec = result;
    return specErr;
}

int16_t GetApplicationFileReference()
{
    // Not a valid descriptor: FileReferenceToFSSpec answers rfNumErr for it.
    return -1;
}

// A folder answers with its own ID, a file with the ID of the folder that holds it; isFolder tells
// which. A file in folder 20 gives 20 and false, a subfolder with ID 35 gives 35 and true. An
// empty or NULL name asks about dirID itself. The outs may be NULL and are written only on
// success.
OSErr FSGetFolderID(int16_t vRefNum, int32_t dirID, ConstStr255Param name, int32_t* folderID, Boolean* isFolder)
{
    int32_t id = 0;
    bool folder = false;
    if (IsLongName(name) && FileRefsUseUnicodeCalls()) {
        FSRef ref;
        OSErr err = HMakeFSRef(vRefNum, dirID, name, &ref);
        if (err != noErr)
            return err;
        FSCatalogInfo info{};
        err = FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr,
                               nullptr, nullptr);
        if (err != noErr)
            return err;
        folder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
        // A file answers with the folder that holds it, whatever the length of its name.
        id = static_cast<int32_t>(folder ? info.nodeID : info.parentDirID);
    } else {
        CInfoPBRec pb;
        Str255 folderName;
        const OSErr err =
            name && name[0] ? LookUpByName(vRefNum, dirID, name, &pb) : LookUpFolder(vRefNum, dirID, folderName, &pb);
        if (err != noErr)
            return err;
        folder = IsFolderBlock(pb);
        // The two IDs belong to different views of the record, so the kind has to be known before
        // either is read.
        id = folder ? pb.dirInfo.ioDrDirID : pb.hFileInfo.ioFlParID;
    }
    if (folderID)
        *folderID = id;
    if (isFolder)
        *isFolder = folder;
    return noErr;
}

OSErr FSpGetFolderID(const FSSpec* spec, int32_t* folderID, Boolean* isFolder)
{
    if (!spec)
        return paramErr;
    // The name field has room for 63 characters; with a larger length byte the look-up would read
    // past its end.
    if (spec->name[0] > 63)
        return bdNamErr;
    const FSSpec copy = *spec;
    return FSGetFolderID(copy.vRefNum, copy.parID, copy.name, folderID, isFolder);
}

OSErr FSGetCatInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param name, CInfoPBRec* pb)
{
    if (!pb)
        return paramErr;
    // An empty or NULL name gives the record of the folder dirID. The status of the look-up is
    // passed on unchanged.
    return LookUpByName(vRefNum, dirID, name, pb);
}

OSErr FSpGetCatInfo(const FSSpec* spec, CInfoPBRec* pb)
{
    if (!spec || !pb)
        return paramErr;
    if (spec->name[0] > 63)
        return bdNamErr;
    const int32_t parID = spec->parID;
    return LookUpByName(spec->vRefNum, parID, spec->name, pb);
}

// ---------------------------------------------------------------------------------------
// Parents and names

OSErr FSRefGetParentFolder(const FSRef* ref, FSRef* parentRef)
{
    return FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, nullptr, parentRef);
}

// Looks up only the folder parID; the item's own name is not used, so the item need not exist. The
// result is read from the catalogue's answer, so parentSpec may point to the same record as spec.
OSErr FSpGetParentFolder(const FSSpec* spec, FSSpec* parentSpec)
{
    if (!spec)
        return paramErr;
    Str255 name;
    CInfoPBRec pb;
    OSErr err = LookUpFolder(spec->vRefNum, spec->parID, name, &pb);
    if (err == noErr && !IsFolderBlock(pb))
        err = dirNFErr;
    if (err != noErr)
        return err;
    if (parentSpec)
        *parentSpec = MakeSpec(pb.dirInfo.ioVRefNum, pb.dirInfo.ioDrParID, name);
    return noErr;
}

OSErr FSpGetParentVolume(const FSSpec* spec, FSSpec* volumeSpec)
{
    if (!spec)
        return paramErr;
    Str255 name;
    name[0] = 0;
    HParamBlockRec pb;
    std::memset(&pb, 0, sizeof pb);
    pb.volumeParam.ioNamePtr = name;
    pb.volumeParam.ioVRefNum = spec->vRefNum;
    // Index 0 selects the volume by ioVRefNum alone; the name buffer then only receives its name.
    pb.volumeParam.ioVolIndex = 0;
    const OSErr err = PBHGetVInfoSync(&pb);
    if (err != noErr)
        return err;
    // The parent ID fsRtParID together with the volume's name is the form in which a spec denotes
    // a volume's root, and the one FSpIsVolume recognises.
    if (volumeSpec)
        *volumeSpec = MakeSpec(pb.volumeParam.ioVRefNum, static_cast<int32_t>(fsRtParID), name);
    return noErr;
}

// Prefers the name the catalogue holds, which may be longer than the 63 bytes of a spec, so the
// buffer must have room for a Str255. The answer is noErr in each case; with a NULL argument
// nothing is written.
OSErr FSpGetName(const FSSpec* spec, StringPtr name)
{
    if (!spec || !name)
        return noErr;
    if (FileRefsUseUnicodeCalls()) {
        FSRef ref;
        HFSUniStr255 unicodeName;
        if (FSpMakeFSRef(spec, &ref) == noErr &&
            FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &unicodeName, nullptr, nullptr) == noErr &&
            UnicodeNameToPString(unicodeName, name))
            return noErr;
    }
    // Reached with Unicode calls off, for an item that cannot be found, or for a name without a
    // Roman form: the spec's own name is the answer then.
    const uint8_t n = spec->name[0] > 63 ? 63 : spec->name[0];
    name[0] = n;
    std::memcpy(name + 1, spec->name + 1, n);
    return noErr;
}

// Goes from the item to its volume number and from there to the volume's name. The string comes
// from a Create call, so the caller owns it and must release it. On failure volumeName is not
// written.
OSStatus FSRefGetParentVolumeName(const FSRef* ref, CFStringRef* volumeName)
{
    if (!volumeName)
        return paramErr;
    FSCatalogInfo info{};
    OSErr err = FSGetCatalogInfo(ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    HFSUniStr255 name;
    err = FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, &name, nullptr);
    if (err != noErr)
        return err;
    CFStringRef text = CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, name.length);
    if (!text)
        return memFullErr;
    *volumeName = text;
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Existence and kind

OSErr FSpExists(const FSSpec* spec)
{
    CInfoPBRec pb;
    return FSpGetCatInfo(spec, &pb);
}

OSErr HExists(int16_t vRefNum, int32_t dirID, ConstStr255Param name)
{
    // HMakeFSRef still sends short names through an FSSpec. An empty or NULL name takes the
    // classic look-up below, which tests the folder dirID.
    if (name && name[0] && FileRefsUseUnicodeCalls())
        return HMakeFSRef(vRefNum, dirID, name, nullptr);
    CInfoPBRec pb;
    return LookUpByName(vRefNum, dirID, name, &pb);
}

OSErr FSExists(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name)
{
    return FSMakeFSRef(volume, dirID, name, nullptr);
}

Boolean FSpIsVolume(const FSSpec* spec)
{
    // Judged by the parent ID alone, without a look-up, so the answer is true even for a volume
    // that is not there.
    return spec && spec->parID == static_cast<int32_t>(fsRtParID);
}

// Compares the fields without asking the catalogue, so two specs that reach one folder through
// different volume numbers (0 and the real one) are unequal. Case is ignored for ASCII letters
// only: "README" equals "readme", while an accented letter and its capital differ.
Boolean FSpIsEqual(const FSSpec* a, const FSSpec* b)
{
    if (!a || !b)
        return false;
    // The lengths are equal by the time the last test runs, so checking one of them against 63
    // keeps the loop inside both name fields.
    if (a->vRefNum != b->vRefNum || a->parID != b->parID || a->name[0] != b->name[0] || a->name[0] > 63)
        return false;
    for (uint32_t i = 1; i <= a->name[0]; ++i) {
        uint8_t x = a->name[i], y = b->name[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<uint8_t>(x - 0x20);
        if (y >= 'a' && y <= 'z')
            y = static_cast<uint8_t>(y - 0x20);
        if (x != y)
            return false;
    }
    return true;
}

OSErr FSRefIsFolder(const FSRef* ref, Boolean* isFolder)
{
    FSCatalogInfo info{};
    const OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
    if (err == noErr && isFolder)
        *isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
    return err;
}

OSErr FSpIsFolder(const FSSpec* spec, Boolean* isFolder)
{
    // A volume's root is a folder by definition and is answered without a look-up, so noErr here
    // does not show that the volume exists.
    if (FSpIsVolume(spec)) {
        if (isFolder)
            *isFolder = true;
        return noErr;
    }
    uint8_t attributes = 0;
    const OSErr err = SpecAttributes(spec, &attributes);
    if (err == noErr && isFolder)
        *isFolder = (attributes & kioFlAttribDirMask) != 0;
    return err;
}

OSErr FSpIsBusy(const FSSpec* spec, Boolean* isBusy)
{
    uint8_t attributes = 0;
    const OSErr err = SpecAttributes(spec, &attributes);
    if (err == noErr && isBusy)
        *isBusy = (attributes & kioFlAttribFileOpenMask) != 0;
    return err;
}

OSErr FSpIsLocked(const FSSpec* spec, Boolean* isLocked)
{
    uint8_t attributes = 0;
    const OSErr err = SpecAttributes(spec, &attributes);
    if (err == noErr && isLocked)
        *isLocked = (attributes & kioFlAttribLockedMask) != 0;
    return err;
}

OSErr FSpIsApplication(const FSSpec* spec, Boolean* isApplication)
{
    CInfoPBRec pb;
    const OSErr err = FSpGetCatInfo(spec, &pb);
    // The folder test has to come first: in a folder's record the bytes at fdType belong to its
    // window rectangle and could match by chance.
    if (err == noErr && isApplication)
        *isApplication = !IsFolderBlock(pb) && pb.hFileInfo.ioFlFndrInfo.fdType == kApplicationType;
    return err;
}

// An item is visible only if neither the Finder flag nor Launch Services calls it invisible. The
// flag is tested first and, when set, settles the answer without the second query.
OSErr FSpIsVisible(const FSSpec* spec, Boolean* isVisible)
{
    CInfoPBRec pb;
    OSErr err = FSpGetCatInfo(spec, &pb);
    if (err != noErr)
        return err;
    // The Finder flags sit at the same place in the file and folder views.
    if (pb.hFileInfo.ioFlFndrInfo.fdFlags & kIsInvisible) {
        if (isVisible)
            *isVisible = false;
        return noErr;
    }
    // Set before the second query, so when Launch Services fails the caller gets its status
    // together with true. A failed catalogue look-up, by contrast, leaves isVisible untouched.
    if (isVisible)
        *isVisible = true;
    LSItemInfoRecord info{};
    const OSStatus lsErr = LSCopyItemInfoForFSSpecCompat(spec, kLSRequestBasicFlagsOnly, &info);
    if (lsErr != noErr)
        return static_cast<OSErr>(lsErr);
    if (isVisible)
        *isVisible = (info.flags & kLSItemInfoIsInvisible) == 0;
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Catalogue facts

OSErr FSpGetTypeAndCreator(const FSSpec* spec, OSType* fileType, OSType* creator)
{
    CInfoPBRec pb;
    const OSErr err = FSpGetCatInfo(spec, &pb);
    if (err != noErr)
        return err;
    // A folder has no type or creator, so it is reported like a missing file and the outs stay
    // unwritten.
    if (IsFolderBlock(pb))
        return fnfErr;
    if (fileType)
        *fileType = pb.hFileInfo.ioFlFndrInfo.fdType;
    if (creator)
        *creator = pb.hFileInfo.ioFlFndrInfo.fdCreator;
    return noErr;
}

// Each out may be NULL. For a folder, finderInfo receives the folder's own Finder bytes, whose
// first 8 are not a type and creator. How a comment that cannot be read is treated depends on
// whether any other out was asked for.
OSErr FSpGetFinderInfo(const FSSpec* spec, FInfo* finderInfo, uint32_t* creationDate, uint32_t* modificationDate,
                       StringPtr comment)
{
    if (!spec)
        return paramErr;
    if (finderInfo || creationDate || modificationDate) {
        CInfoPBRec pb;
        const OSErr err = FSpGetCatInfo(spec, &pb);
        if (err != noErr)
            return err;
        // The file and folder views share these fields' offsets.
        if (finderInfo)
            std::memcpy(finderInfo, &pb.hFileInfo.ioFlFndrInfo, sizeof(FInfo));
        if (creationDate)
            *creationDate = pb.hFileInfo.ioFlCrDat;
        if (modificationDate)
            *modificationDate = pb.hFileInfo.ioFlMdDat;
        if (comment) {
            comment[0] = 0;
            (void)FSpDTGetComment(spec, comment); // the item exists; a comment that cannot be read stays empty
        }
        return noErr;
    }
    // With nothing requested the answer is noErr without checking that the item exists.
    if (!comment)
        return noErr;
    comment[0] = 0;
    // Only the comment was asked for: an item that is not there is still reported.
    const OSErr err = FSpDTGetComment(spec, comment);
    // These statuses mean the item could not be reached or named. Other failures concern only the
    // comment, which then stays empty while the call succeeds.
    if (err == fnfErr || err == dirNFErr || err == nsvErr || err == bdNamErr || err == paramErr)
        return err;
    return noErr;
}

OSErr FSpGetDate(const FSSpec* spec, DateTimeRec* creationDate, DateTimeRec* modificationDate)
{
    // Both dates come from one look-up, and neither record is written when it fails.
    uint32_t created = 0, modified = 0;
    const OSErr err = FSpGetDateSeconds(spec, &created, &modified);
    if (err != noErr)
        return err;
    if (creationDate)
        SecondsToDateRecord(created, creationDate);
    if (modificationDate)
        SecondsToDateRecord(modified, modificationDate);
    return noErr;
}

// The values are the catalogue's unsigned 32-bit counts of seconds since 1904-01-01. Folders work
// too, since both views keep the dates at the same offsets.
OSErr FSpGetDateSeconds(const FSSpec* spec, uint32_t* creationSeconds, uint32_t* modificationSeconds)
{
    CInfoPBRec pb;
    const OSErr err = FSpGetCatInfo(spec, &pb);
    if (err != noErr)
        return err;
    if (creationSeconds)
        *creationSeconds = pb.hFileInfo.ioFlCrDat;
    if (modificationSeconds)
        *modificationSeconds = pb.hFileInfo.ioFlMdDat;
    return noErr;
}

OSErr FSpCountItems(const FSSpec* spec, uint32_t* count)
{
    if (!spec)
        return paramErr;
    // The catalogue's full count: the classic record holds only 16 bits of it.
    FSRef ref;
    OSErr err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoValence, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    // Valence counts a folder's items, so a file is refused. The full count matters for large
    // folders: 70000 items cut to 16 bits would read as 4464.
    if (!(info.nodeFlags & kFSNodeIsDirectoryMask))
        return dirNFErr;
    if (count)
        *count = info.valence;
    return noErr;
}

// The caller owns whatever strings whichInfo asks for in info. FSpIsVisible requests the basic
// flags only and so has nothing to release.
OSStatus LSCopyItemInfoForFSSpecCompat(const FSSpec* spec, LSRequestedInfo whichInfo, LSItemInfoRecord* info)
{
    FSRef ref;
    const OSErr err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    return LSCopyItemInfoForRef(&ref, whichInfo, info);
}

OSStatus LSCopyItemInfoForRefCompat(const FSRef* ref, LSRequestedInfo whichInfo, LSItemInfoRecord* info)
{
    return LSCopyItemInfoForRef(ref, whichInfo, info);
}

// Goes from spec to reference to POSIX path and reads the comment from an extended attribute. An
// item without a comment gives noErr and an empty string. On failure comment is not written, so
// FSpGetFinderInfo empties it beforehand.
OSErr FSpDTGetComment(const FSSpec* spec, StringPtr comment)
{
    if (!spec || !comment)
        return paramErr;
    FSRef ref;
    OSErr err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    std::string path;
    err = static_cast<OSErr>(PathOfRef(&ref, &path));
    if (err != noErr)
        return err;
    std::string value;
    // The size is asked first and the value read after it, and the attribute may grow in between;
    // that repeats the pair, up to four times. If it grows each time, value ends up empty and so
    // does the comment.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The l form reads the attribute of a symbolic link itself, not of its target.
        const ssize_t size = lgetxattr(path.c_str(), kCommentXattrName, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP || errno == EPERM) {
                comment[0] = 0; // no comment (or none possible here)
                return noErr;
            }
            return static_cast<OSErr>(FSStatusFromErrno(errno));
        }
        value.resize(static_cast<size_t>(size));
        const ssize_t got = lgetxattr(path.c_str(), kCommentXattrName, value.data(), value.size());
        if (got >= 0) {
            // The value may also have shrunk since its size was asked; this drops the unused tail.
            value.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) // ERANGE: the comment grew between the two calls
            return static_cast<OSErr>(FSStatusFromErrno(errno));
        value.clear();
    }
    // Drops terminators stored with the text, so "abc" followed by two NULs gives a length of 3. A
    // NUL inside the text stays.
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    CommentToPString(value, comment);
    return noErr;
}
