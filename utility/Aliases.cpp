/*
 * Finds the user's special folders, makes and resolves aliases, reads and writes version
 * resources, and builds files out of resources. Folder types are mapped to XDG paths, and an alias
 * file is made as a symbolic link to the last item of the target's own alias chain. FindFolder
 * serves FSFindFolder, FindSpecialFolderFile and BuildFileFromResourcesInSpecialFolder, and the
 * last of these hands over to FSpBuildFileFromResources, which fills the forks. Failures leave as
 * Mac error codes, with errno values translated on the way. The one piece of shared state is
 * gLinkCounter, which keeps temporary link names apart.
 */
#include "utility/Aliases.h"

#include "utility/FileOps.h"
#include "utility/FileRefs.h"
#include "utility/ForkIO.h"
#include "utility/Memory.h"
#include "utility/Processes.h"
#include "utility/ResourceUtilities.h"
#include "utility/UniqueNames.h"
#include "utility/plat/Forks.h"
#include "utility/plat/TextEncoding.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr ResType kVersionType = 0x76657273; // 'vers'
// Room for the largest record: 4 bytes of version, 2 of region and two strings of up to 1 + 255
// bytes, so 4 + 2 + 256 + 256 = 518.
constexpr size_t kVersionRecordSize = 518;

// Atomic, so that threads making links at the same time draw different numbers.
std::atomic<uint32_t> gLinkCounter{0};

// ---------------------------------------------------------------------------------------
// Paths

std::string Home()
{
    // HOME counts only as an absolute path. Otherwise the password entry of the effective user
    // decides, and the root folder is the last resort.
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return "/";
}

// An XDG base directory: the variable when it holds an absolute path, else the default.
std::string BaseDirectory(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    // The fallback is appended as it stands and has to begin with a slash.
    return Home() + fallback;
}

std::string ConfigHome()
{
    return BaseDirectory("XDG_CONFIG_HOME", "/.config");
}

std::string DataHome()
{
    return BaseDirectory("XDG_DATA_HOME", "/.local/share");
}

// A user directory from user-dirs.dirs ("DESKTOP", "MUSIC", ...): a quoted "$HOME/..."
// or absolute path; without an entry $HOME/Desktop for the desktop and $HOME otherwise.
std::string UserDirectory(const std::string& which)
{
    const std::string home = Home();
    const std::string key = "XDG_" + which + "_DIR=";
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        // Only blanks may stand before the key, so a line that starts with '#' is passed over.
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
            continue;
        at += key.size();
        if (at >= line.size() || line[at] != '"')
            continue;
        std::string value;
        bool closed = false;
        for (size_t i = at + 1; i < line.size(); ++i) {
            // A backslash takes the next character literally, so an escaped quote does not end the
            // value.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        // Without its closing quote the value may be cut short, so the whole line is ignored.
        if (!closed)
            continue;
        // With a home of /home/u, "$HOME/Music" loses its first five characters and becomes
        // /home/u/Music. Testing for the slash keeps a name such as $HOMEWORK from matching. A
        // later entry for the same key replaces an earlier one.
        if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0)
            found = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            found = value;
    }
    if (!found.empty())
        return found;
    return which == "DESKTOP" ? home + "/Desktop" : home;
}

// The folder of the path (made with mode 0700 when missing and asked for), resolved.
OSErr FolderAt(const std::string& path, bool create, int16_t* outVRefNum, int32_t* outDirID, FSRef* outRef)
{
    struct stat st {
    };
    if (stat(path.c_str(), &st) != 0) {
        // Only a missing path may lead to creation. A denied access, or a plain file in the middle
        // of the path, comes back as its own error.
        if (errno != ENOENT)
            return static_cast<OSErr>(FSStatusFromErrno(errno));
        if (!create)
            return fnfErr;
        // Makes the levels from the top down: for /home/u/.cache these are /home, /home/u and,
        // once find returns npos, the full path. EEXIST is passed over, since a level may be there
        // already or have just been made by another process.
        for (size_t at = 1; at != std::string::npos;) {
            at = path.find('/', at + 1);
            const std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return static_cast<OSErr>(FSStatusFromErrno(errno));
        }
        if (stat(path.c_str(), &st) != 0)
            return static_cast<OSErr>(FSStatusFromErrno(errno));
    }
    if (!S_ISDIR(st.st_mode))
        return dirNFErr;
    char resolved[PATH_MAX];
    // stat follows links, so the path may lead through one. Resolving it first makes the reference
    // name the real folder.
    if (!realpath(path.c_str(), resolved))
        return static_cast<OSErr>(FSStatusFromErrno(errno));
    FSRef ref;
    OSErr err = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const uint8_t*>(resolved), &ref, nullptr));
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    // The outputs are written only here, after the last call that can fail, so an error leaves the
    // caller's values alone.
    if (outVRefNum)
        *outVRefNum = info.volume;
    if (outDirID)
        *outDirID = static_cast<int32_t>(info.nodeID);
    if (outRef)
        *outRef = ref;
    return noErr;
}

// The volume of a path, or of its nearest existing folder; 0 when none can be told.
int16_t VolumeOfPath(std::string path)
{
    // Climbs one level at a time: /a/b falls back to /a and then to "/". The loop ends at "/" or
    // at a relative path with no slash left, so it cannot run forever.
    for (;;) {
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr) == noErr) {
            FSCatalogInfo info{};
            if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) == noErr)
                return info.volume;
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/")
            return 0;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool IsSystemDomain(int16_t vRefNum)
{
    // Both ends are included. FindFolder replaces a value in this range by the volume of the
    // user's own folder and takes other values as real volumes.
    return vRefNum >= kOnSystemDisk && vRefNum <= -32762;
}

// The path of an XDG folder type; empty for other types.
std::string XdgFolder(OSType folderType)
{
    // Without entries in user-dirs.dirs the documents, music, pictures, movies and downloads types
    // all yield the home folder itself.
    switch (folderType) {
    case kDesktopFolderType:
        return UserDirectory("DESKTOP");
    case kDocumentsFolderType:
        return UserDirectory("DOCUMENTS");
    case kMusicDocumentsFolderType:
        return UserDirectory("MUSIC");
    case kPictureDocumentsFolderType:
        return UserDirectory("PICTURES");
    case kMovieDocumentsFolderType:
        return UserDirectory("VIDEOS");
    case kDownloadsFolderType:
        return UserDirectory("DOWNLOAD");
    case kPreferencesFolderType:
        return ConfigHome();
    case kApplicationSupportFolderType:
        return DataHome();
    case kCachedDataFolderType:
        return BaseDirectory("XDG_CACHE_HOME", "/.cache");
    default:
        return std::string();
    }
}

std::string TemporaryBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// ---------------------------------------------------------------------------------------
// Links

// Whether the item at path (not followed) is the file at target.
bool SameItem(const std::string& path, const std::string& target)
{
    struct stat x {
    }, y{};
    // lstat looks at a link itself, which has its own inode, so a link to the target does not
    // count as the same item. A second hard link to it does, as it shares device and inode.
    return lstat(path.c_str(), &x) == 0 && stat(target.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

OSErr LinkStatus(int err)
{
    // rename reports EISDIR when a folder stands at the place. To the caller that is a name
    // already taken, like EEXIST.
    if (err == EEXIST || err == EISDIR || err == ENOTEMPTY)
        return dupFNErr;
    return static_cast<OSErr>(FSStatusFromErrno(err));
}

// Makes a symbolic link at place pointing at target; with replace it takes the place of
// whatever file or link is there, in one rename.
OSErr MakeLink(const std::string& target, const std::string& place, bool replace)
{
    // symlink never overwrites: whatever is at the place, even a dangling link, gives EEXIST and
    // so dupFNErr.
    if (!replace)
        return symlink(target.c_str(), place.c_str()) == 0 ? OSErr(noErr) : LinkStatus(errno);
    const size_t slash = place.rfind('/');
    // The temporary link goes beside the final place because rename works only within one file
    // system. "/x" gives the folder "/", and a bare name gives ".".
    const std::string folder = slash == std::string::npos ? "." : place.substr(0, slash == 0 ? 1 : slash);
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = folder + (folder == "/" ? "" : "/") + ".korvane-alias-" + std::to_string(getpid()) + "-" +
                    std::to_string(gLinkCounter.fetch_add(1));
        if (symlink(target.c_str(), temporary.c_str()) == 0)
            break;
        // A link left over from an earlier process with the same ID makes the name collide, and
        // the next counter value is tried. Other errors end the loop at once, and so does a long
        // run of collisions.
        if (errno != EEXIST || attempt > 100)
            return LinkStatus(errno);
    }
    if (rename(temporary.c_str(), place.c_str()) != 0) {
        // unlink may change errno, so the reason for the failed rename is kept first.
        const int err = errno;
        unlink(temporary.c_str());
        return LinkStatus(err);
    }
    return noErr;
}

// The absolute path of the final item of a chain of alias files.
OSErr FinalTargetPath(FSRef* target, std::string* path)
{
    Boolean isFolder = false, wasAliased = false;
    // Resolving rewrites target in place, so the caller's reference then names the final item and
    // not the alias it started from.
    OSErr err = FSResolveAliasFile(target, true, &isFolder, &wasAliased);
    if (err != noErr)
        return err;
    char buffer[PATH_MAX];
    err = static_cast<OSErr>(FSRefMakePath(target, reinterpret_cast<uint8_t*>(buffer), sizeof buffer));
    if (err != noErr)
        return err;
    *path = buffer;
    return noErr;
}

// A POSIX name from a Pascal name (Mac OS Roman; '/' becomes ':').
OSErr PosixName(ConstStr255Param name, std::string* out)
{
    if (!name || name[0] == 0)
        return bdNamErr;
    std::string utf8;
    // name[0] is the length byte and the text starts at name + 1.
    if (TextEncodingConvertToString(kTextEncodingMacRoman, kTextEncodingUTF8, name + 1, name[0], 0, &utf8) != noErr)
        return bdNamErr;
    // A slash is an ordinary character in a Mac name but a separator in a POSIX path, so "AC/DC"
    // becomes "AC:DC".
    for (char& c : utf8)
        if (c == '/')
            c = ':';
    // "." and ".." would name a folder, and a NUL would cut the name short once it is passed on as
    // a C string.
    if (utf8 == "." || utf8 == ".." || utf8.find('\0') != std::string::npos)
        return bdNamErr;
    *out = utf8;
    return noErr;
}

OSErr FirstError(OSErr first, OSErr next)
{
    return first != noErr ? first : next;
}

uint32_t BE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Writes a resource's bytes as a whole fork (through the give-time hook when it is set).
OSErr WriteWholeFork(bool resource, const FSSpec* spec, Handle bytes)
{
    // The fork is opened for writing, then the bytes are written from position 0 and its end is
    // set. With 100 old bytes and 40 new ones, bytes 0 to 39 are replaced and SetEOF(40) drops the
    // rest. An empty resource skips the write and leaves an empty fork.
    int16_t refNum = 0;
    OSErr err = resource ? FSpOpenRF(spec, fsRdWrPerm, &refNum) : FSpOpenDF(spec, fsRdWrPerm, &refNum);
    if (err != noErr)
        return err;
    const Size size = GetHandleSize(bytes);
    err = SetFPos(refNum, fsFromStart, 0);
    if (err == noErr && size > 0)
        err = FSWriteWithOptions(0, refNum, *bytes, size, nullptr);
    // Cut after writing, so a failed write never leaves less than it found.
    if (err == noErr)
        err = SetEOF(refNum, size);
    // The arguments are evaluated before the call, so the fork is closed after a failed write too.
    // An error from closing counts only when nothing failed earlier.
    return FirstError(err, FSClose(refNum));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Special folders

OSErr FindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, int16_t* foundVRefNum, int32_t* foundDirID)
{
    // The temporary and trash folders depend on the volume, so a real vRefNum is passed on. A
    // system value stands for the volume that holds the user's temporary or data folder, even if
    // that folder does not exist yet.
    if (folderType == kTemporaryFolderType) {
        const int16_t volume = IsSystemDomain(vRefNum) ? VolumeOfPath(TemporaryBase()) : vRefNum;
        return FSFindTemporaryFolder(volume, createFolder, foundVRefNum, foundDirID);
    }
    if (folderType == kTrashFolderType) {
        const int16_t volume = IsSystemDomain(vRefNum) ? VolumeOfPath(DataHome()) : vRefNum;
        return FSFindTrashFolder(volume, createFolder, foundVRefNum, foundDirID);
    }
    // For these types vRefNum plays no part: the path comes from the user's settings, wherever it
    // lies.
    const std::string path = XdgFolder(folderType);
    if (path.empty())
        return fnfErr;
    return FolderAt(path, createFolder != 0, foundVRefNum, foundDirID, nullptr);
}

OSErr FSFindFolder(int16_t vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef)
{
    if (!foundRef)
        return paramErr;
    // An XDG folder yields its reference directly. The temporary and trash folders are found as
    // volume and directory ID first, and the missing name in HMakeFSRef then means the directory
    // itself.
    const std::string path = XdgFolder(folderType);
    if (!path.empty())
        return FolderAt(path, createFolder != 0, nullptr, nullptr, foundRef);
    int16_t volume = 0;
    int32_t dirID = 0;
    const OSErr err = FindFolder(vRefNum, folderType, createFolder, &volume, &dirID);
    if (err != noErr)
        return err;
    return HMakeFSRef(volume, dirID, nullptr, foundRef);
}

OSErr FindSpecialFolderFile(OSType folderType, OSType fileType, OSType creator, FSSpec* outSpec)
{
    if (!outSpec)
        return paramErr;
    int16_t volume = 0;
    int32_t dirID = 0;
    OSErr err = FindFolder(kOnSystemDisk, folderType, kDontCreateFolder, &volume, &dirID);
    if (err != noErr)
        return err;
    // The folder is filled in before the search, so when nothing matches the caller still has it,
    // with an empty name.
    outSpec->vRefNum = volume;
    outSpec->parID = dirID;
    outSpec->name[0] = 0;
    for (int16_t index = 1;; ++index) {
        Str255 name;
        // A fresh block for each index, because the call overwrites fields such as ioDirID with
        // those of the item found.
        CInfoPBRec pb{};
        pb.hFileInfo.ioNamePtr = name;
        pb.hFileInfo.ioVRefNum = volume;
        pb.hFileInfo.ioDirID = dirID;
        pb.hFileInfo.ioFDirIndex = index;
        err = PBGetCatInfoSync(&pb);
        if (err != noErr)
            return err; // fnfErr past the last item
        const bool isFolder = (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
        // A folder has no file type or creator to compare, so it can match only when neither is
        // asked for. With both 0 the first item of any kind is returned.
        if (isFolder && (fileType || creator))
            continue;
        if (fileType && pb.hFileInfo.ioFlFndrInfo.fdType != fileType)
            continue;
        if (creator && pb.hFileInfo.ioFlFndrInfo.fdCreator != creator)
            continue;
        // The copy is limited to the length byte and 63 characters. An 80-character name copies 64
        // bytes, and the length byte, which still says 80, is then set to 63.
        std::memcpy(outSpec->name, name, static_cast<size_t>(std::min<int>(name[0], 63)) + 1);
        outSpec->name[0] = static_cast<unsigned char>(std::min<int>(name[0], 63));
        return noErr;
    }
}

// ---------------------------------------------------------------------------------------
// Alias files and records

OSErr FSpCreateFinderAliasFile(const FSSpec* aliasFile, const FSSpec* target)
{
    if (!aliasFile || !target)
        return paramErr;
    FSRef targetRef;
    OSErr err = FSpMakeFSRef(target, &targetRef);
    if (err != noErr)
        return err;
    std::string targetPath;
    if ((err = FinalTargetPath(&targetRef, &targetPath)) != noErr)
        return err;
    char place[PATH_MAX];
    err = static_cast<OSErr>(FSpGetPOSIXPath(aliasFile, place, sizeof place));
    // fnfErr is let through, as the alias need not exist yet.
    if (err != noErr && err != fnfErr)
        return err;
    // Replacing the target itself by the alias would lose it (a link to it may go).
    if (SameItem(place, targetPath))
        return paramErr;
    return MakeLink(targetPath, place, true);
}

OSErr HCreateFinderAliasFile(int16_t targetVRefNum, int32_t targetDirID, ConstStr255Param targetName,
                             int16_t aliasVRefNum, int32_t aliasDirID, ConstStr255Param aliasName)
{
    if (!aliasName || aliasName[0] == 0)
        return paramErr;
    // Names of more than 31 characters need the HFS Plus calls. Both lengths are checked before
    // anything is looked up.
    const bool longNames = aliasName[0] > 31 || (targetName && targetName[0] > 31);
    if (longNames && !HasHFSPlusAPIs())
        return errFSNameTooLong;
    FSRef targetRef;
    OSErr err = HMakeFSRef(targetVRefNum, targetDirID, targetName, &targetRef);
    if (err != noErr)
        return err;
    std::string targetPath;
    if ((err = FinalTargetPath(&targetRef, &targetPath)) != noErr)
        return err;
    FSRef folderRef;
    if ((err = HMakeFSRef(aliasVRefNum, aliasDirID, nullptr, &folderRef)) != noErr)
        return err;
    char folder[PATH_MAX];
    err = static_cast<OSErr>(FSRefMakePath(&folderRef, reinterpret_cast<uint8_t*>(folder), sizeof folder));
    if (err != noErr)
        return err;
    std::string name;
    if ((err = PosixName(aliasName, &name)) != noErr)
        return err;
    const std::string place = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + name;
    // Unlike FSpCreateFinderAliasFile this does not replace: an item of that name gives dupFNErr.
    return MakeLink(targetPath, place, false);
}

OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias)
{
    if (!target || !alias)
        return paramErr;
    FSRef targetRef;
    OSErr err = FSpMakeFSRef(target, &targetRef);
    if (err != noErr)
        return err;
    FSRef fromRef;
    // The starting file is optional: if no reference can be made for it, the alias is created
    // without one and no error is raised.
    const bool haveFrom = fromFile && FSpMakeFSRef(fromFile, &fromRef) == noErr;
    return FSNewAlias(haveFrom ? &fromRef : nullptr, &targetRef, alias);
}

OSErr FSNewAliasCompat(const FSRef* fromFile, const FSRef* target, AliasHandle* alias)
{
    if (!target || !alias)
        return paramErr;
    // Without HFS Plus support in the Alias Manager both references are turned into FSSpecs and go
    // through NewAlias.
    if (HasAliasManagerHFSPlusSupport())
        return FSNewAlias(fromFile, target, alias);
    FSSpec targetSpec;
    OSErr err = FSRefMakeFSSpec(target, &targetSpec);
    if (err != noErr)
        return err;
    FSSpec fromSpec;
    const bool haveFrom = fromFile && FSRefMakeFSSpec(fromFile, &fromSpec) == noErr;
    return NewAlias(haveFrom ? &fromSpec : nullptr, &targetSpec, alias);
}

OSErr HResolveAliasFile(int16_t vRefNum, int32_t dirID, ConstStr255Param name, uint32_t mountFlags, int16_t* outVRefNum,
                        int32_t* outDirID, StringPtr outName, Boolean* outIsFolder, Boolean* outWasAliased)
{
    FSRef ref;
    OSErr err = HMakeFSRef(vRefNum, dirID, name, &ref);
    if (err != noErr)
        return err;
    Boolean isFolder = false, wasAliased = false;
    // Both calls follow the whole chain and rewrite ref; the flags matter only when the caller
    // gave some.
    err = mountFlags ? FSResolveAliasFileWithMountFlags(&ref, true, &isFolder, &wasAliased, mountFlags)
                     : FSResolveAliasFile(&ref, true, &isFolder, &wasAliased);
    if (err != noErr)
        return err;
    FSSpec spec;
    if ((err = FSRefMakeFSSpec(&ref, &spec)) != noErr)
        return err;
    // Each output is optional, and none is written until the item has been resolved and described.
    // outName needs room for the length byte and the name.
    if (outVRefNum)
        *outVRefNum = spec.vRefNum;
    if (outDirID)
        *outDirID = spec.parID;
    if (outName)
        std::memcpy(outName, spec.name, static_cast<size_t>(spec.name[0]) + 1);
    if (outIsFolder)
        *outIsFolder = isFolder;
    if (outWasAliased)
        *outWasAliased = wasAliased;
    return noErr;
}

OSErr ResolveAliasQuietly(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged)
{
    if (!alias || !target)
        return paramErr;
    FSRef fromRef;
    const bool haveFrom = fromFile && FSpMakeFSRef(fromFile, &fromRef) == noErr;
    FSRef found;
    Boolean changed = false;
    OSErr err =
        FSResolveAliasWithMountFlags(haveFrom ? &fromRef : nullptr, alias, &found, &changed, kResolveAliasFileNoUI);
    if (err != noErr)
        return err;
    if ((err = FSRefMakeFSSpec(&found, target)) != noErr)
        return err;
    // Bring the record up to date with the item found.
    AliasHandle fresh = nullptr;
    // A new record is made for the item found and compared with the caller's byte by byte. Failing
    // here is no error, since the target is already known.
    if (FSNewAlias(haveFrom ? &fromRef : nullptr, &found, &fresh) == noErr && fresh) {
        Handle oldRecord = reinterpret_cast<Handle>(alias);
        Handle newRecord = reinterpret_cast<Handle>(fresh);
        const Size size = GetHandleSize(newRecord);
        if (GetHandleSize(oldRecord) != size || std::memcmp(*oldRecord, *newRecord, static_cast<size_t>(size)) != 0) {
            // The new bytes are copied into the caller's own handle, so the handle itself stays
            // valid for all who hold it. It is resized first, as the records may differ in length,
            // and without the memory the copy is left out and the call still succeeds.
            SetHandleSize(oldRecord, size);
            if (MemError() == noErr) {
                std::memcpy(*oldRecord, *newRecord, static_cast<size_t>(size));
                changed = true;
            }
        }
        DisposeHandle(newRecord);
    }
    if (wasChanged)
        *wasChanged = changed;
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Version resources

OSErr FSpGetVersion(const FSSpec* spec, ResID resID, NumVersion* numVersion, int16_t* regionCode,
                    StringPtr shortVersion, StringPtr longVersion)
{
    // Opening a resource file makes it the current one, so the previous file is noted here and put
    // back at the end. With no spec the current file is read and stays open.
    const int16_t previous = CurResFile();
    int16_t refNum = -1;
    if (spec) {
        refNum = FSpOpenResFile(spec, fsRdPerm);
        if (refNum == -1)
            return ResError() != noErr ? ResError() : OSErr(kResourceNoFileReferenceErr);
    }
    Handle h = nullptr;
    // Resource ID 0 means the first version resource of the file, whatever its ID.
    OSErr err = resID ? Get1TempResource(kVersionType, resID, &h) : Get1IndexedTempResource(kVersionType, 1, &h);
    if (err == noErr) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*h);
        const size_t size = static_cast<size_t>(GetHandleSize(h));
        // Numeric version, region, then two length-prefixed strings, each inside the data.
        const size_t shortAt = 6;
        // The second string starts after the first one's length byte and text: a short version of
        // 3 characters at offset 6 puts it at 6 + 1 + 3 = 10. Each length byte is tested to lie
        // inside the data before it is read, and a record that ends too early gives mapReadErr
        // with no output written.
        const size_t longAt = size > shortAt ? shortAt + 1 + bytes[shortAt] : 0;
        if (size <= shortAt || longAt >= size || longAt + 1 + bytes[longAt] > size) {
            err = mapReadErr;
        } else {
            if (numVersion)
                *numVersion = BE32(bytes);
            if (regionCode)
                *regionCode = static_cast<int16_t>(bytes[4] << 8 | bytes[5]);
            if (shortVersion)
                std::memcpy(shortVersion, bytes + shortAt, 1 + bytes[shortAt]);
            if (longVersion)
                std::memcpy(longVersion, bytes + longAt, 1 + bytes[longAt]);
        }
        DisposeHandle(h);
    }
    if (refNum != -1) {
        CloseResFile(refNum);
        if (previous != -1)
            UseResFile(previous);
    }
    return err;
}

OSErr FSpSetVersion(const FSSpec* spec, ResID resID, NumVersion numVersion, int16_t regionCode,
                    ConstStr255Param shortVersion, ConstStr255Param longVersion, ConstStr255Param resourceName)
{
    if (!spec)
        return paramErr;
    Handle h = nullptr;
    if (NewHandleTemp(kVersionRecordSize, &h) != noErr || !h)
        return memFullErr;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    // Clears the whole record, as the strings seldom fill it and the unused tail is stored too.
    std::memset(p, 0, kVersionRecordSize);
    p[0] = static_cast<uint8_t>(numVersion >> 24);
    p[1] = static_cast<uint8_t>(numVersion >> 16);
    p[2] = static_cast<uint8_t>(numVersion >> 8);
    p[3] = static_cast<uint8_t>(numVersion);
    p[4] = static_cast<uint8_t>(static_cast<uint16_t>(regionCode) >> 8);
    p[5] = static_cast<uint8_t>(regionCode);
    size_t at = 6;
    // The second string follows directly after the first. A missing text is stored as a length
    // byte of 0. Even two strings of 255 characters end exactly at 518.
    for (ConstStr255Param text : {shortVersion, longVersion}) {
        const size_t length = text ? text[0] : 0;
        p[at] = static_cast<uint8_t>(length);
        if (length)
            std::memcpy(p + at + 1, text + 1, length);
        at += 1 + length;
    }
    const OSErr err =
        FSpWriteResourceData(spec, kVersionType, resID, resourceName, p, static_cast<int32_t>(kVersionRecordSize), 0);
    DisposeHandle(h);
    return err;
}

OSErr GetProcessVersion(const ProcessSerialNumber* psn, NumVersion* numVersion)
{
    FSSpec program;
    const OSErr err = static_cast<OSErr>(GetProcessFile(psn, &program));
    if (err != noErr)
        return err;
    // Reads version resource 1 of the program's file and asks for the numeric version only.
    return FSpGetVersion(&program, 1, numVersion, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------
// Files built from resources

OSErr FSpBuildFileFromResources(ResType rsrcType, ResID rsrcID, ResType dataType, ResID dataID, uint32_t,
                                OSType fileType, OSType creator, const FSSpec* spec)
{
    if (!spec)
        return paramErr;
    Handle rsrcBytes = nullptr;
    Handle dataBytes = nullptr;
    OSErr err = noErr;
    // Both resources are loaded before the file is created or changed, so a missing one leaves the
    // disk as it was. A type of 0 means that this fork is not wanted.
    if (rsrcType)
        err = Get1TempResource(rsrcType, rsrcID, &rsrcBytes);
    if (err == noErr && dataType)
        err = Get1TempResource(dataType, dataID, &dataBytes);
    if (err == noErr) {
        if (rsrcType) {
            FSpCreateResFile(spec, creator, fileType, 0);
            err = ResError() == dupFNErr ? OSErr(noErr) : ResError(); // an existing file is used as it is
            if (err == noErr)
                err = WriteWholeFork(true, spec, rsrcBytes);
        } else {
            // Without a resource fork to fill, a plain file is created, and one that exists is
            // kept here too.
            err = FSpCreate(spec, creator, fileType, 0);
            if (err == dupFNErr)
                err = noErr;
        }
    }
    if (err == noErr && dataType)
        err = WriteWholeFork(false, spec, dataBytes);
    // Reached on success and failure alike. The handles start as null, so only a copy that was
    // really loaded is disposed of.
    if (rsrcBytes)
        DisposeHandle(rsrcBytes);
    if (dataBytes)
        DisposeHandle(dataBytes);
    if (err == noErr)
        (void)FSpRefreshFinderDisplay(spec, true); // a view that is not refreshed is no failure
    return err;
}

OSErr BuildFileFromResourcesInSpecialFolder(ResType rsrcType, ResID rsrcID, ResType dataType, ResID dataID,
                                            uint32_t options, OSType fileType, OSType creator, int16_t vRefNum,
                                            OSType folderType, ConstStr255Param name)
{
    int16_t volume = 0;
    int32_t dirID = 0;
    // The folder is created if missing, even when a later step fails.
    OSErr err = FindFolder(vRefNum, folderType, kCreateFolder, &volume, &dirID);
    if (err != noErr)
        return err;
    Str255 fileName;
    // A given name wins. Otherwise the file takes the name of the resource for its resource fork
    // or, failing that type, of the one for its data fork.
    if (name) {
        std::memcpy(fileName, name, static_cast<size_t>(name[0]) + 1);
    } else if (rsrcType || dataType) {
        err = rsrcType ? Get1ResourceName(rsrcType, rsrcID, fileName) : Get1ResourceName(dataType, dataID, fileName);
        if (err != noErr)
            return err;
    } else {
        return resNotFound;
    }
    if (fileName[0] == 0)
        return bdNamErr; // an empty name would name the folder itself
    FSSpec spec;
    err = FSMakeFSSpec(volume, dirID, fileName, &spec);
    // noErr means that the file exists, fnfErr that the spec is usable for a new one. An existing
    // file is unlocked and deleted with the replace option, which goes before overwrite. Overwrite
    // keeps the file and rewrites the forks asked for, and with neither option the call ends in
    // dupFNErr.
    if (err == noErr) {
        if (options & kBuildFileReplaceOption) {
            (void)FSpRstFLock(&spec);
            if ((err = FSpDelete(&spec)) != noErr)
                return err;
        } else if (!(options & kBuildFileOverwriteOption)) {
            return dupFNErr;
        }
    } else if (err != fnfErr) {
        return err;
    }
    return FSpBuildFileFromResources(rsrcType, rsrcID, dataType, dataID, options, fileType, creator, &spec);
}
