// Unique names and temporary files over the file catalogue.
#include "utility/UniqueNames.h"

#include "utility/Dates.h"
#include "utility/FileOps.h"
#include "utility/FileRefs.h"
#include "utility/PascalStrings.h"
#include "utility/Processes.h"
#include "utility/Text.h"
#include "utility/Unicode.h"
#include "utility/plat/Processes.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Finds names that are free in one or two catalogue folders, then renames items or creates files
// under them. The short-name calls all end in one search loop, while the Pascal and Unicode
// extension-rule calls each run their own loop over a shared candidate builder. The unique-file
// calls search first and create second, so they repeat both steps on a duplicate. The
// temporary-file calls skip the search and let the create call itself report a taken name, after a
// per-user folder has been found or made. The only state kept between calls is the pair of
// replaceable clock functions.
std::atomic<uint32_t (*)()> gTicks{nullptr};
std::atomic<uint32_t (*)()> gSeconds{nullptr};

uint32_t CurrentTicks()
{
    // The pointer is loaded once into a local, so the null test and the call see the same value
    // even if another thread swaps the clock in between.
    const auto f = gTicks.load();
    return f ? f() : TickCount();
}

uint32_t CurrentSeconds()
{
    if (const auto f = gSeconds.load())
        return f();
    uint32_t seconds = 0;
    GetDateTime(&seconds);
    return seconds;
}

// The longest a name may grow under the short-name rule.
constexpr size_t kShortNameLimit = 31;
constexpr uint32_t kDefaultMaxLength = 255;
// How often a create call looks for a new free name when another process keeps taking
// the one it found.
constexpr int kCreateAttempts = 64;

// A Pascal string holds its length in byte 0 and its text from byte 1, without a terminator. A
// null pointer gives an empty string, which the name searches then reject with bdNamErr.
std::string PascalToString(ConstStr255Param p)
{
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// Text longer than max is cut without notice, so callers that must not lose the tail check the
// length first. The buffer needs max + 1 bytes because of the length byte, and 255 is the most
// that byte can express.
void StringToPascal(const std::string& s, StringPtr out, size_t max = 255)
{
    const size_t n = std::min(s.size(), max);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, s.data(), n);
}

// The largest counter gives "#4294967295", 11 characters and a terminator, so the 16-byte buffer
// is enough.
std::string CounterSuffix(uint32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%u", n);
    return text;
}

// The short-name rule's candidate for counter n: the name cut so that it and the suffix
// fit 31 bytes, then the suffix.
std::string ShortNameCandidate(const std::string& name, uint32_t n)
{
    // The cut depends on the suffix's length: a 31-byte name keeps 29 bytes before "#1" but only
    // 28 before "#10". Callers pass the original name each time, so suffixes don't pile up as in
    // "a#1#2".
    const std::string suffix = CounterSuffix(n);
    const size_t keep = suffix.size() >= kShortNameLimit ? 0 : std::min(name.size(), kShortNameLimit - suffix.size());
    return name.substr(0, keep) + suffix;
}

// The extension rule's candidate, on any kind of unit. base and ext (the dot and what
// follows) are the whole given name's parts; keepWhole(s, n) says where a cut to n units
// may fall (it backs off the low half of a surrogate pair for UTF-16).
template <typename Str, typename Cut>
Str ExtensionCandidate(const Str& base, const Str& ext, const Str& suffix, uint32_t maxLength, Cut cut)
{
    // The arithmetic is signed because the usual case is negative: "Track" + "#1" + ".mp3" is 11
    // units against 255. In unsigned arithmetic that would wrap to a huge overflow.
    const int64_t overflow = static_cast<int64_t>(base.size() + suffix.size() + ext.size()) - maxLength;
    if (overflow <= 0)
        return base + suffix + ext;
    const auto over = static_cast<size_t>(overflow);
    // The base gives way first, as long as at least one unit of it remains. With a maximum of 10,
    // "Track", "#1" and ".mp3" overflow by 1 and become "Trac#1.mp3".
    if (base.size() > over)
        return cut(base, base.size() - over) + suffix + ext;
    // The base is too short to absorb the overflow, so it stays whole and the extension is cut
    // instead. With a maximum of 6, "A", "#1" and ".jpeg" overflow by 2 and become "A#1.jp".
    if (over < ext.size())
        return base + suffix + cut(ext, ext.size() - over);
    // Neither part can absorb the overflow alone, so the extension is dropped entirely and the
    // base pays the rest. With a maximum of 5, "Track", "#1" and ".mp3" overflow by 6; the
    // extension covers 4, the base loses 2, giving "Tra#1".
    const size_t remaining = over - ext.size();
    return cut(base, base.size() > remaining ? base.size() - remaining : 0) + suffix;
}

std::string CutBytes(const std::string& s, size_t n)
{
    return s.substr(0, n);
}

std::u16string CutUnits(const std::u16string& s, size_t n)
{
    // 0xD800 to 0xDBFF are high surrogates, which mean nothing without the unit after them.
    // Cutting "ab" plus one surrogate pair to 3 units would end on the high half, so 2 are kept.
    // The n < s.size() test leaves an uncut string alone.
    if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF)
        --n; // never keep half of a surrogate pair
    return s.substr(0, n);
}

// 1 when an item named name exists in (vRefNum, dirID), 0 when not, else the look-up's
// failure (negative).
OSErr NameTakenIn(int16_t vRefNum, int32_t dirID, const std::string& name)
{
    Str255 p;
    StringToPascal(name, p);
    // Three outcomes share one OSErr here: positive is taken, zero is free, negative is an error.
    // Callers depend on the sign, so fnfErr has to be turned into 0 rather than passed on.
    const OSErr err = HExists(vRefNum, dirID, p);
    if (err == noErr)
        return 1;
    return err == fnfErr ? OSErr(0) : err;
}

struct FolderAddress {
    int16_t vRefNum = 0;
    int32_t dirID = 0;
};

// The search shared by the short-name calls. own may be NULL (skipped).
OSErr ShortNameSearch(const std::string& given, const FolderAddress* own, const FolderAddress* second,
                      std::string* result)
{
    // The colon separates path components in these catalogue names, so a name that contains one
    // could address an item in some other folder.
    if (given.empty() || given.find(':') != std::string::npos)
        return bdNamErr;
    std::string candidate = given;
    for (uint32_t n = 1;; ++n) {
        // The second folder is asked only once the own folder reports the name free. An error from
        // either look-up ends the search, since treating it as free could hand out a name that is
        // in use.
        OSErr taken = own ? NameTakenIn(own->vRefNum, own->dirID, candidate) : OSErr(0);
        if (taken == 0 && second)
            taken = NameTakenIn(second->vRefNum, second->dirID, candidate);
        if (taken < 0)
            return taken;
        if (taken == 0) {
            *result = candidate;
            return noErr;
        }
        // The counter is applied after the plain name has failed, so the first suffixed candidate
        // carries #1.
        candidate = ShortNameCandidate(given, n);
    }
}

// The folder an FSSpec names, which must be a folder.
OSErr SecondFolderOf(const FSSpec* folder, FolderAddress* out)
{
    int32_t id = 0;
    Boolean isFolder = false;
    const OSErr err = FSpGetFolderID(folder, &id, &isFolder);
    if (err != noErr)
        return err;
    if (!isFolder)
        return dirNFErr;
    out->vRefNum = folder->vRefNum;
    out->dirID = id;
    return noErr;
}

// Common body of the short-name calls. It works on copies and writes spec->name only after the
// search has succeeded, so on any error the caller's spec is unchanged.
OSErr MakeNameUnique(FSSpec* spec, const FSSpec* secondFolder, bool skipOwnFolder)
{
    if (!spec)
        return paramErr;
    // With the own folder skipped and no second folder, nothing would be looked up and every name
    // would pass as free.
    if (skipOwnFolder && !secondFolder)
        return paramErr;
    FolderAddress second;
    if (secondFolder) {
        const OSErr err = SecondFolderOf(secondFolder, &second);
        if (err != noErr)
            return err;
    }
    FolderAddress own;
    own.vRefNum = spec->vRefNum;
    own.dirID = spec->parID;
    std::string result;
    // A null address tells the search to leave that folder out, which is how both the skip option
    // and the absent second folder are expressed.
    const OSErr err = ShortNameSearch(PascalToString(spec->name), skipOwnFolder ? nullptr : &own,
                                      secondFolder ? &second : nullptr, &result);
    if (err != noErr)
        return err;
    // The name field of an FSSpec holds 63 bytes. Suffixed results are at most 31, but a given
    // name that was already free comes back uncut and may be longer than that.
    StringToPascal(result, spec->name, 63);
    return noErr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Short-name rule

OSErr FSpMakeNameUnique(FSSpec* spec, const FSSpec* secondFolder)
{
    return MakeNameUnique(spec, secondFolder, false);
}

OSErr FSpMakeNameUniqueWithOptions(FSSpec* spec, const FSSpec* secondFolder, Boolean skipOwnFolder)
{
    return MakeNameUnique(spec, secondFolder, skipOwnFolder != 0);
}

OSErr MakeFilenameUnique(FSSpec* spec)
{
    return MakeNameUnique(spec, nullptr, false);
}

OSErr FSpRenameUniquely(FSSpec* spec, const FSSpec* secondFolder, ConstStr255Param newName)
{
    if (!spec)
        return paramErr;
    // The upper limit protects the copy below, because candidate.name has room for 63 bytes plus
    // the length byte.
    if (newName && (newName[0] == 0 || newName[0] > 63))
        return bdNamErr;
    FSSpec candidate = *spec;
    // The extra byte is the length byte, so length and text are copied together.
    if (newName)
        std::memcpy(candidate.name, newName, newName[0] + 1u);
    // The item being renamed counts as an occupant too. If it is called "A#1", the new name is "A"
    // and another "A" exists, then "A" and "A#1" are both taken and the result is "A#2".
    OSErr err = FSpMakeNameUnique(&candidate, secondFolder);
    if (err != noErr)
        return err;
    // Lengths are compared first, so memcmp runs only over bytes that are valid in both names. The
    // comparison is exact, so names that differ only in letter case count as different.
    if (candidate.name[0] == spec->name[0] && std::memcmp(candidate.name + 1, spec->name + 1, spec->name[0]) == 0)
        return noErr;
    err = FSpRename(spec, candidate.name);
    // spec takes the new name only after the rename succeeded; after a failure it still names the
    // item as it was.
    if (err == noErr)
        std::memcpy(spec->name, candidate.name, candidate.name[0] + 1u);
    return err;
}

// ---------------------------------------------------------------------------------------
// Extension rule

OSErr HMakeUniqueName(int16_t vRefNum, int32_t dirID, ConstStr255Param name, int16_t secondVRefNum, int32_t secondDirID,
                      Boolean skipOwnFolder, uint32_t maxLength, StringPtr outName)
{
    if (!name || !outName)
        return paramErr;
    if (skipOwnFolder && (secondVRefNum == 0 || secondDirID == 0))
        return paramErr;
    if (maxLength == 0 || maxLength > kDefaultMaxLength)
        maxLength = kDefaultMaxLength;
    // The name is copied before outName is written, which is what lets both point to the same
    // buffer.
    const std::string given = PascalToString(name);
    if (given.empty() || given.find(':') != std::string::npos)
        return bdNamErr;

    uint32_t extCount = 0;
    const char* ext = TextFindExtension(given.data(), static_cast<uint32_t>(given.size()), &extCount);
    std::string base = given, extPart;
    if (ext && extCount > 0) {
        // The returned pointer is just past the dot, so one is subtracted to move the dot into the
        // extension part. For "Track.mp3" the extension starts at 6 and the dot is at 5, giving
        // "Track" and ".mp3".
        const size_t dot = static_cast<size_t>(ext - given.data()) - 1;
        base = given.substr(0, dot);
        extPart = given.substr(dot);
    }
    const bool haveSecond = secondDirID != 0;
    // Only this first candidate is a plain cut, which may lose the extension. Later candidates are
    // built from base and extPart of the whole name, so they can still carry it.
    std::string candidate = given.substr(0, maxLength);
    for (uint32_t n = 1;; ++n) {
        OSErr taken = skipOwnFolder ? OSErr(0) : NameTakenIn(vRefNum, dirID, candidate);
        if (taken == 0 && haveSecond)
            taken = NameTakenIn(secondVRefNum, secondDirID, candidate);
        if (taken < 0)
            return taken;
        if (taken == 0)
            break;
        candidate = ExtensionCandidate(base, extPart, CounterSuffix(n), maxLength, CutBytes);
    }
    StringToPascal(candidate, outName);
    return noErr;
}

namespace
{

// 1 when the Unicode name exists in the folder, 0 when not (or when the folder is missing
// and that counts as free), else the failure.
OSErr UnicodeNameTakenIn(const FSRef* folder, const std::u16string& name)
{
    FSRef item;
    // The look-up doubles as the existence test: the reference it makes is discarded and only the
    // status matters.
    const OSErr err = FSMakeFSRefUnicode(folder, static_cast<uint32_t>(name.size()), name.data(), 0xFFFF, &item);
    if (err == noErr)
        return 1;
    return err == fnfErr ? OSErr(0) : err;
}

} // namespace

OSErr FSMakeUniqueName(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name, FSVolumeRefNum secondVolume,
                       int32_t secondDirID, Boolean skipOwnFolder, HFSUniStr255* outName)
{
    if (!name || !outName)
        return paramErr;
    if (skipOwnFolder && (secondVolume == 0 || secondDirID == 0))
        return paramErr;
    // The length is checked before the units are read, since unicode holds at most 255 of them.
    if (name->length == 0 || name->length > 255)
        return bdNamErr;
    const std::u16string given(name->unicode, name->length);

    FSRef ownRef, secondRef;
    // Any failure to resolve the own folder leaves haveOwn false, and the loop then treats the
    // name as free there. The second folder is stricter: its failure is returned to the caller.
    const bool haveOwn = !skipOwnFolder && FSMakeFSRef(volume, dirID, nullptr, &ownRef) == noErr;
    const bool haveSecond = secondDirID != 0;
    if (haveSecond) {
        const OSErr err = FSMakeFSRef(secondVolume, secondDirID, nullptr, &secondRef);
        if (err != noErr)
            return err;
    }

    uint32_t extCount = 0;
    const UniChar* ext = UnicodeFindFilenameExtension(given.data(), static_cast<uint32_t>(given.size()), &extCount);
    std::u16string base = given, extPart;
    if (ext && extCount > 0) {
        const size_t dot = static_cast<size_t>(ext - given.data()) - 1;
        base = given.substr(0, dot);
        extPart = given.substr(dot);
    }
    std::u16string candidate = given;
    for (uint32_t n = 1;; ++n) {
        OSErr taken = haveOwn ? UnicodeNameTakenIn(&ownRef, candidate) : OSErr(0);
        if (taken == 0 && haveSecond)
            taken = UnicodeNameTakenIn(&secondRef, candidate);
        if (taken < 0)
            return taken;
        if (taken == 0)
            break;
        const std::string suffix = CounterSuffix(n);
        // The suffix is plain ASCII ("#" and digits), so widening it byte by byte gives correct
        // UTF-16.
        candidate = ExtensionCandidate(base, extPart, std::u16string(suffix.begin(), suffix.end()), kDefaultMaxLength,
                                       CutUnits);
    }
    outName->length = static_cast<uint16_t>(candidate.size());
    // The copy fits because the given name has at most 255 units and later candidates are cut to
    // kDefaultMaxLength, with a suffix of at most 11 units.
    std::memcpy(outName->unicode, candidate.data(), candidate.size() * sizeof(UniChar));
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Creating files under free names

OSErr HCreateUniqueFile(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                        const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec)
{
    if (whichInfo && !catalogInfo)
        return paramErr;
    OSErr err = noErr;
    // Between finding a free name and creating the file, another process may take that name. Only
    // dupFNErr leads to a new search; other errors return at once. After 64 lost races in a row
    // the caller gets dupFNErr.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        Str255 unique;
        // The two zeros mean there is no second folder, so only the target folder decides whether
        // a name is free.
        err = HMakeUniqueName(vRefNum, dirID, name, 0, 0, false, kDefaultMaxLength, unique);
        if (err != noErr)
            return err;
        err = HCreateFile(vRefNum, dirID, unique, whichInfo, catalogInfo, newRef, newSpec);
        if (err != dupFNErr)
            break;
    }
    return err;
}

namespace
{

// Both look-ups pass true for creation, so asking for a file in a special folder may make that
// folder as a side effect.
OSErr FindSpecialFolder(int16_t vRefNum, OSType folderType, int16_t* foundVRefNum, int32_t* foundDirID)
{
    switch (folderType) {
    case kTemporaryFolderType:
        return FSFindTemporaryFolder(vRefNum, true, foundVRefNum, foundDirID);
    case kTrashFolderType:
        return FSFindTrashFolder(vRefNum, true, foundVRefNum, foundDirID);
    default:
        return fnfErr;
    }
}

} // namespace

OSErr HCreateUniqueSpecialFolderFile(int16_t vRefNum, OSType folderType, ConstStr255Param name,
                                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                     FSSpec* newSpec)
{
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    const OSErr err = FindSpecialFolder(vRefNum, folderType, &folderVRefNum, &folderID);
    if (err != noErr)
        return err;
    // From here on the found volume and folder replace the caller's vRefNum, so the name is made
    // unique inside the special folder.
    return HCreateUniqueFile(folderVRefNum, folderID, name, whichInfo, catalogInfo, newRef, newSpec);
}

OSErr FSCreateUniqueFile(FSVolumeRefNum volume, int32_t dirID, ConstHFSUniStr255Param name,
                         FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                         FSSpec* newSpec)
{
    if (whichInfo && !catalogInfo)
        return paramErr;
    OSErr err = noErr;
    // Same search-and-create loop as HCreateUniqueFile, on Unicode names: only a duplicate starts
    // another round.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        HFSUniStr255 unique;
        err = FSMakeUniqueName(volume, dirID, name, 0, 0, false, &unique);
        if (err != noErr)
            return err;
        err = FSCreateFile(volume, dirID, &unique, whichInfo, catalogInfo, newRef, newSpec);
        if (err != dupFNErr)
            break;
    }
    return err;
}

OSErr FSCreateUniqueSpecialFolderFile(FSVolumeRefNum volume, OSType folderType, ConstHFSUniStr255Param name,
                                      FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                                      FSSpec* newSpec)
{
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    const OSErr err = FindSpecialFolder(volume, folderType, &folderVRefNum, &folderID);
    if (err != noErr)
        return err;
    return FSCreateUniqueFile(folderVRefNum, folderID, name, whichInfo, catalogInfo, newRef, newSpec);
}

// ---------------------------------------------------------------------------------------
// The temporary-items folder

namespace
{

std::string TemporaryBase()
{
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, because it would make the folder depend on the current
    // directory.
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    // Trailing slashes go so that joining a folder name adds exactly one: "/var/tmp//" becomes
    // "/var/tmp". The size test keeps a lone "/" from becoming empty.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

// The real volume of vRefNum (0: the current directory's) and its mount point.
OSErr VolumeOf(int16_t vRefNum, FSVolumeRefNum* volume, std::string* mountPoint)
{
    FSRef root;
    // The root folder's reference leads to the actual volume number. The caller compares that
    // number with the one VolumeOfPath returns, so an input such as 0 has to be resolved first.
    OSErr err = HMakeFSRef(vRefNum, fsRtDirID, nullptr, &root);
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&root, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    char path[PATH_MAX];
    err = static_cast<OSErr>(FSGetVolumeMountPoint(info.volume, path, sizeof path));
    if (err != noErr)
        return err;
    *volume = info.volume;
    *mountPoint = path;
    return noErr;
}

// The volume that holds a path; 0 when it cannot be told.
FSVolumeRefNum VolumeOfPath(const std::string& path)
{
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr) != noErr)
        return 0;
    FSCatalogInfo info{};
    if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr)
        return 0;
    return info.volume;
}

// Opens (making it when asked) a per-user folder name inside parent: mode 0700, never a
// link, refused when it belongs to someone else. Returns noErr and the folder's path.
OSErr OpenPrivateFolder(const std::string& parent, const std::string& name, bool create, std::string* path)
{
    // The parent is held open so that mkdirat and openat work in the same directory, even if its
    // path is renamed or replaced in between.
    const int dirFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return static_cast<OSErr>(FSStatusFromErrno(errno));
    // EEXIST is accepted because the folder may be left from an earlier run or just made by
    // another process. The checks further down then decide whether it may be used.
    if (create && mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        // errno is saved first because close may overwrite it.
        const int e = errno;
        close(dirFd);
        return static_cast<OSErr>(FSStatusFromErrno(e));
    }
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_DIRECTORY refuses
    // anything that is not a folder.
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openErr = errno;
    close(dirFd);
    if (fd < 0) {
        if (openErr == ENOENT)
            return fnfErr;
        // A link or a file in the folder's place.
        return openErr == ELOOP || openErr == ENOTDIR ? OSErr(afpAccessDenied)
                                                      : static_cast<OSErr>(FSStatusFromErrno(openErr));
    }
    struct stat st {
    };
    OSErr err = noErr;
    // Owner and mode are read from the open descriptor, so they describe the folder that was
    // opened and not whatever the path names by now. An own folder with other permissions is set
    // back to 0700; if that fails, the call fails.
    if (fstat(fd, &st) != 0)
        err = static_cast<OSErr>(FSStatusFromErrno(errno));
    else if (st.st_uid != geteuid())
        err = afpAccessDenied;
    else if ((st.st_mode & 0777) != 0700 && fchmod(fd, 0700) != 0)
        err = static_cast<OSErr>(FSStatusFromErrno(errno));
    close(fd);
    // The path is handed out only when every check has passed. The root is special-cased because
    // "/" + "/" + name would begin with two slashes.
    if (err == noErr)
        *path = parent == "/" ? "/" + name : parent + "/" + name;
    return err;
}

OSErr FolderOfPath(const std::string& path, int16_t* vRefNum, int32_t* dirID)
{
    FSRef ref;
    OSErr err = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr));
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    // The outs are written only after both look-ups succeeded, so on failure the caller's values
    // stay as they were.
    if (vRefNum)
        *vRefNum = info.volume;
    if (dirID)
        *dirID = static_cast<int32_t>(info.nodeID);
    return noErr;
}

} // namespace

OSErr FSFindTemporaryFolder(int16_t vRefNum, Boolean createFolder, int16_t* foundVRefNum, int32_t* foundDirID)
{
    FSVolumeRefNum volume = 0;
    std::string mountPoint;
    OSErr err = VolumeOf(vRefNum, &volume, &mountPoint);
    if (err != noErr)
        return err;
    // The effective user ID is used because OpenPrivateFolder compares the folder's owner with the
    // same ID. Each user thus gets a separate folder.
    const std::string uid = std::to_string(geteuid());
    const std::string base = TemporaryBase();
    std::string path;
    // If the temporary base lies on the requested volume, the folder goes there; otherwise it goes
    // to the root of that volume. For user 501 this gives "/tmp/korvane-temp-501" or, on a volume
    // mounted at "/mnt/data", "/mnt/data/.korvane-temp-501".
    if (VolumeOfPath(base) == volume)
        err = OpenPrivateFolder(base, "korvane-temp-" + uid, createFolder != 0, &path);
    else
        err = OpenPrivateFolder(mountPoint, ".korvane-temp-" + uid, createFolder != 0, &path);
    if (err != noErr)
        return err;
    return FolderOfPath(path, foundVRefNum, foundDirID);
}

// ---------------------------------------------------------------------------------------
// Temporary files

OSErr HCreateTempFile(int16_t vRefNum, int32_t dirID, ConstStr255Param prefix, uint32_t options, int16_t* outVRefNum,
                      int32_t* outDirID, StringPtr outName)
{
    if ((options & 1) || !outVRefNum || !outDirID || !outName)
        return paramErr;
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    // Three places are tried in turn: the requested volume, the volume of the temporary base, and
    // the caller's own folder. The errors of the first two are dropped, so a failure shows up only
    // if the file can't be created in the last one.
    if (FSFindTemporaryFolder(vRefNum, true, &folderVRefNum, &folderID) != noErr) {
        const FSVolumeRefNum systemVolume = VolumeOfPath(TemporaryBase());
        if (systemVolume == 0 || FSFindTemporaryFolder(systemVolume, true, &folderVRefNum, &folderID) != noErr) {
            folderVRefNum = vRefNum;
            folderID = dirID;
        }
    }
    std::string head;
    if (prefix && prefix[0] > 0)
        head = PascalToString(prefix) + "-";
    head += "temp-";
    uint32_t number = CurrentTicks();
    OSErr err = noErr;
    std::string name;
    // There is no look-up before creation: HCreate itself reports a taken name as dupFNErr, so no
    // gap exists between test and creation. Any other status ends the loop.
    do {
        name = head + std::to_string(number++);
        // StringToPascal would cut a longer name silently and lose the digits that tell candidates
        // apart. A 240-byte prefix plus "-temp-" makes 246 bytes, so a 9-digit number just fits
        // and a 10-digit one is refused.
        if (name.size() > 255)
            return bdNamErr;
        Str255 p;
        StringToPascal(name, p);
        err = HCreate(folderVRefNum, folderID, p, 0, 0);
    } while (err == dupFNErr);
    if (err != noErr)
        return err;
    *outVRefNum = folderVRefNum;
    *outDirID = folderID;
    StringToPascal(name, outName);
    return noErr;
}

OSErr FSpCreateTempFile(int16_t vRefNum, int32_t dirID, ConstStr255Param prefix, uint32_t options, FSSpec* spec)
{
    if (!spec)
        return paramErr;
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    Str255 name;
    const OSErr err = HCreateTempFile(vRefNum, dirID, prefix, options, &folderVRefNum, &folderID, name);
    if (err != noErr)
        return err;
    // The folder passed here is the one HCreateTempFile reported, which may differ from the
    // caller's vRefNum and dirID.
    return FSMakeFSSpec(folderVRefNum, folderID, name, spec);
}

OSErr FSCreateTempFile(int16_t vRefNum, int32_t dirID, ConstStr255Param prefix, uint32_t options, FSRef* ref)
{
    if (!ref)
        return paramErr;
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    Str255 name;
    const OSErr err = HCreateTempFile(vRefNum, dirID, prefix, options, &folderVRefNum, &folderID, name);
    if (err != noErr)
        return err;
    return HMakeFSRef(folderVRefNum, folderID, name, ref);
}

namespace
{

// creator is taken by value and out is written last, so callers can pass the same variable for
// both. On failure it keeps its old value.
OSErr CreatorOrCurrent(OSType creator, OSType* out)
{
    if (creator == 0) {
        const OSStatus err = GetProcessCreator(nullptr, &creator);
        if (err != noErr)
            return static_cast<OSErr>(err);
    }
    *out = creator;
    return noErr;
}

std::string CreatorBytes(OSType creator)
{
    // The shifts take the highest byte first, so the text reads the same on any byte order:
    // 0x54656D70 gives "Temp".
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(creator >> (24 - 8 * i));
    return s;
}

} // namespace

OSErr CreateTempFileOnVolume(int16_t vRefNum, OSType creator, FSSpec* spec)
{
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    OSErr err = FSFindTemporaryFolder(vRefNum, true, &folderVRefNum, &folderID);
    if (err != noErr)
        return err;
    err = CreatorOrCurrent(creator, &creator);
    if (err != noErr)
        return err;
    const std::string code = CreatorBytes(creator);
    if (code.find('\0') != std::string::npos || code.find(':') != std::string::npos)
        return bdNamErr; // no name can begin with these bytes
    uint32_t seconds = CurrentSeconds();
    Str255 name;
    do {
        char hex[16];
        // Eight padded digits give every name the same length: 4 creator bytes, 6 for "-Temp-" and
        // 8 digits make 18. A name already taken moves the seconds on by one, so the digits may
        // run ahead of the clock.
        std::snprintf(hex, sizeof hex, "%08X", seconds++);
        StringToPascal(code + "-Temp-" + hex, name);
        err = HCreate(folderVRefNum, folderID, name, creator, kTemporaryFileType);
    } while (err == dupFNErr);
    if (err != noErr)
        return err;
    // A null spec is allowed: the file has been created, and the caller simply isn't told its
    // name.
    if (!spec)
        return noErr;
    return FSMakeFSSpec(folderVRefNum, folderID, name, spec);
}

OSErr DeleteAllTempFilesOnVolume(int16_t vRefNum, OSType creator)
{
    int16_t folderVRefNum = 0;
    int32_t folderID = 0;
    OSErr err = FSFindTemporaryFolder(vRefNum, false, &folderVRefNum, &folderID);
    if (err == fnfErr)
        return noErr; // no folder, no temporary files
    if (err != noErr)
        return err;
    err = CreatorOrCurrent(creator, &creator);
    if (err != noErr)
        return err;
    const std::string code = CreatorBytes(creator);
    // Items are read by their 1-based position in the folder. The index > 0 condition also stops
    // the loop should the 16-bit index turn negative after 32767.
    for (int16_t index = 1; index > 0;) {
        Str255 name;
        CInfoPBRec pb;
        // The block is cleared and filled again for each item, because the look-up writes its
        // results into the same fields that carry the request.
        std::memset(&pb, 0, sizeof pb);
        name[0] = 0;
        pb.hFileInfo.ioNamePtr = name;
        pb.hFileInfo.ioVRefNum = folderVRefNum;
        pb.hFileInfo.ioDirID = folderID;
        pb.hFileInfo.ioFDirIndex = index;
        // Any error counts as the end of the listing, so files deleted so far stay deleted and the
        // call still returns noErr.
        if (PBGetCatInfoSync(&pb) != noErr)
            break;
        const bool isFolder = (static_cast<uint8_t>(pb.hFileInfo.ioFlAttrib) & kioFlAttribDirMask) != 0;
        // The length test ensures that four name bytes exist before they are compared. Only those
        // four count, so a file that HCreateTempFile made with the prefix "MyApp" also matches the
        // creator 'MyAp'. A file that can't be deleted falls through to ++index, which keeps the
        // loop from retrying it forever.
        if (!isFolder && name[0] > 3 && std::memcmp(name + 1, code.data(), 4) == 0 &&
            HDelete(folderVRefNum, folderID, name) == noErr)
            continue; // the next item has moved into this index
        ++index;
    }
    return noErr;
}

// The replacements apply to the whole process and stay until they are set again, so the functions
// must remain callable that long. The two stores are separate, so a concurrent caller may see one
// new clock and one old.
void UniqueNamesSetClocksForTesting(uint32_t (*ticks)(), uint32_t (*seconds)())
{
    gTicks = ticks;
    gSeconds = seconds;
}
