// Volumes: the mount table read from /proc/self/mountinfo, reference numbers, names,
// and the volume-information calls.
#include "utility/plat/FileCatalogueInternal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace korvane::catalogue
{

namespace
{

// The shared state behind every lookup here. `all` owns the volumes and `mounted` points into it,
// so a Volume pointer outlives a reload and is freed only by ResetVolumes.
struct VolumeTable {
    bool loaded = false;
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string labelDirectory = "/dev/disk/by-label";
    // Compared with the next read, so that unchanged text does not cause a rebuild.
    std::string lastText;
    std::vector<std::unique_ptr<Volume>> all; // every volume ever seen, never removed
    std::vector<Volume*> mounted;             // index order
    // Counts down: the first new volume gets -1, the next -2, and the count goes no lower than
    // -32768, the smallest signed 16-bit value.
    FSVolumeRefNum nextRefNum = -1;
    int watchFd = -1; // the kernel's mount table, polled for changes
};

VolumeTable& Table()
{
    static VolumeTable table;
    return table;
}

// LoadVolumes leaves mounts of these types out of the volume list.
const char* const kPseudoTypes[] = {
    "proc",        "sysfs",      "devpts",     "devtmpfs", "cgroup",    "cgroup2", "mqueue",      "debugfs",
    "tracefs",     "securityfs", "pstore",     "bpf",      "configfs",  "fusectl", "hugetlbfs",   "autofs",
    "binfmt_misc", "nsfs",       "rpc_pipefs", "efivarfs", "selinuxfs", "rootfs",  "fuse.portal", "overlayfs-meta",
};

// These types set Volume::network, which decides whether a mount record can be had.
const char* const kNetworkTypes[] = {
    "nfs",         "nfs4",        "cifs",      "smb3",         "smbfs",          "ncpfs",      "afs",
    "ceph",        "glusterfs",   "9p",        "lustre",       "afpfs",          "davfs",      "fuse.sshfs",
    "fuse.davfs2", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.glusterfs", "fuse.afpfs",
};

bool InList(const std::string& value, const char* const* list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (value == list[i])
            return true;
    return false;
}

// mountinfo escapes blanks, tabs, line ends and backslashes as \ooo.
std::string UnescapeOctal(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Three more characters must follow the backslash. The first digit may be at most 3 so
        // that the value fits a byte: \040 gives 0*64 + 4*8 + 0 = 32, a blank. Anything else is
        // copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// udev escapes label links as \xHH.
std::string UnescapeHex(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits are tested first, so std::stoi cannot throw; \x20 gives 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// Compares whole comma-separated options, so "ro" is not found in "errors=remount-ro".
bool HasOption(const std::string& options, const char* option)
{
    const size_t n = std::strlen(option);
    size_t start = 0;
    while (start <= options.size()) {
        size_t comma = options.find(',', start);
        if (comma == std::string::npos)
            comma = options.size();
        if (comma - start == n && options.compare(start, n, option) == 0)
            return true;
        // After the last option this passes options.size(), which ends the loop.
        start = comma + 1;
    }
    return false;
}

// Resolves the device path and each label link and compares the results, so a source that is
// itself a symbolic link still matches. Sources that are not absolute paths, such as "tmpfs", have
// no label.
std::string LabelOf(const std::string& source)
{
    VolumeTable& t = Table();
    if (source.empty() || source[0] != '/')
        return {};
    char sourceReal[PATH_MAX];
    if (!realpath(source.c_str(), sourceReal))
        return {};
    DIR* dir = opendir(t.labelDirectory.c_str());
    if (!dir)
        return {};
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes the choice repeatable when two labels lead to
    // the same device.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        char linkReal[PATH_MAX];
        const std::string full = t.labelDirectory + "/" + n;
        if (realpath(full.c_str(), linkReal) && std::strcmp(linkReal, sourceReal) == 0)
            return UnescapeHex(n);
    }
    return {};
}

struct MountEntry {
    std::string key, mountPoint, source, fsType;
    bool readOnly = false;
};

// Parses one mountinfo line; false for malformed lines.
bool ParseLine(const std::string& line, MountEntry* e)
{
    // Fields are separated by spaces (a space inside a field is written as \040).
    std::vector<std::string> fields;
    fields.reserve(12);
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        size_t end = pos;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        if (end > pos)
            fields.emplace_back(line, pos, end - pos);
        pos = end;
    }
    // The number of optional fields before the "-" varies, so type, source and super options are
    // counted from it. In "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw" it is field 7, and
    // sep[1] is "ext4".
    const auto sep = std::find(fields.begin(), fields.end(), "-");
    // Six fixed fields must stand before the separator, and at least type and source after it;
    // super options may be absent.
    if (fields.size() < 7 || sep == fields.end() || fields.end() - sep < 3 || sep - fields.begin() < 6)
        return false;
    const std::string& devNumbers = fields[2];
    const std::string root = UnescapeOctal(fields[3]);
    e->mountPoint = UnescapeOctal(fields[4]);
    const std::string& mountOptions = fields[5];
    e->fsType = sep[1];
    e->source = UnescapeOctal(sep[2]);
    const std::string superOptions = fields.end() - sep >= 4 ? sep[3] : std::string();
    // Either the single mount or the file system beneath it can be read-only, and both block
    // writing.
    e->readOnly = HasOption(mountOptions, "ro") || HasOption(superOptions, "ro");
    if (e->mountPoint.empty() || e->mountPoint[0] != '/')
        return false;
    // Below expects a directory without a trailing slash; "/" itself is kept.
    while (e->mountPoint.size() > 1 && e->mountPoint.back() == '/')
        e->mountPoint.pop_back();
    // Identifies the mount across reloads. Another device on the same point gets a new key and so
    // a new reference number, while a remount as read-only keeps both because that flag is not
    // part of the key.
    e->key = e->mountPoint + '\n' + devNumbers + '\n' + root + '\n' + e->fsType;
    return true;
}

// Matches at component borders only: "/proc" and "/proc/1" are below "/proc", "/process" is not.
// With "/" as dir only "/" itself matches, so VolumeForPath tests the root separately.
bool Below(const std::string& path, const char* dir)
{
    const size_t n = std::strlen(dir);
    return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
}

std::string LastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Volume* AddVolume(const MountEntry& e)
{
    VolumeTable& t = Table();
    // A mount seen before gets its old Volume back with the same reference number. Only the
    // mounted and read-only flags are updated; the name stays as it was first worked out.
    for (auto& v : t.all) {
        if (v->key == e.key) {
            v->mounted = true;
            v->readOnly = e.readOnly;
            return v.get();
        }
    }
    auto v = std::make_unique<Volume>();
    v->refNum = t.nextRefNum;
    if (t.nextRefNum > -32768)
        --t.nextRefNum;
    v->key = e.key;
    v->mountPoint = e.mountPoint;
    v->source = e.source;
    v->fsType = e.fsType;
    v->readOnly = e.readOnly;
    v->network = InList(e.fsType, kNetworkTypes, std::size(kNetworkTypes));
    // The label comes first, then the last part of the mount point: "/media/usb" without a label
    // becomes "usb".
    std::string name = LabelOf(e.source);
    if (name.empty())
        name = LastComponent(e.mountPoint);
    if (name.empty())
        name = "Root"; // "/" without a label
    v->name = name;
    // "/dev/sda1" becomes "sda1"; other sources are kept whole.
    v->deviceName = e.source.compare(0, 5, "/dev/") == 0 ? e.source.substr(5) : e.source;
    t.all.push_back(std::move(v));
    return t.all.back().get();
}

} // namespace

// Rebuilds the table on first use. With refresh set it also rebuilds when the mounts have changed,
// testing first the watch descriptor and then the text itself.
void LoadVolumes(bool refresh)
{
    VolumeTable& t = Table();
    if (t.loaded && !refresh)
        return;
    if (t.loaded && t.watchFd >= 0) {
        // The kernel flags the mount table with POLLPRI when it changes.
        struct pollfd pfd = {t.watchFd, POLLPRI, 0};
        // The zero timeout makes poll return at once. No event, or a failed poll, keeps the
        // present table.
        if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLPRI | POLLERR)))
            return;
    }
    // Only a /proc file is watched; any other file is read again and compared at each refresh.
    // Opening the watch before reading means that a mount made in between is still reported by the
    // next poll.
    if (!t.loaded && t.watchFd < 0 && t.mountInfoPath.compare(0, 6, "/proc/") == 0)
        t.watchFd = open(t.mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::string content;
    if (FILE* in = std::fopen(t.mountInfoPath.c_str(), "re")) {
        char chunk[8192];
        size_t n;
        // Files in /proc do not state their size beforehand, so this reads until nothing more
        // comes.
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            content.append(chunk, n);
        std::fclose(in);
    }
    if (t.loaded && content == t.lastText)
        return;
    t.loaded = true;
    t.lastText = content;

    std::vector<MountEntry> entries;
    for (size_t start = 0; start < content.size();) {
        size_t newline = content.find('\n', start);
        if (newline == std::string::npos)
            newline = content.size();
        const std::string line = content.substr(start, newline - start);
        start = newline + 1;
        MountEntry e;
        if (!ParseLine(line, &e))
            continue;
        // The path tests also drop mounts under /proc and /sys whose type is not in the list.
        if (InList(e.fsType, kPseudoTypes, std::size(kPseudoTypes)) || Below(e.mountPoint, "/proc") ||
            Below(e.mountPoint, "/sys"))
            continue;
        // A later mount on the same point hides the earlier one.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const MountEntry& o) { return o.mountPoint == e.mountPoint; }),
                      entries.end());
        // Appended after the erase, so a point mounted twice takes the place of its latest mount
        // in the index order.
        entries.push_back(e);
    }
    auto root = std::find_if(entries.begin(), entries.end(), [](const MountEntry& e) { return e.mountPoint == "/"; });
    // A table without "/" gets an entry for it, so `mounted` is never empty after a load. Its key
    // has an empty device field, which no parsed line can produce.
    if (root == entries.end()) {
        MountEntry e;
        e.mountPoint = "/";
        e.fsType = "unknown";
        e.key = "/\n\n\n";
        entries.insert(entries.begin(), e);
    } else {
        // Moves the root to the front and keeps the order of the others: a, b, /, c becomes /, a,
        // b, c. Index 1 is therefore the root volume.
        std::rotate(entries.begin(), root, root + 1);
    }

    // Everything counts as unmounted until AddVolume finds its key again. Volumes that are gone
    // stay in `all`, which keeps their numbers for a later return.
    for (auto& v : t.all)
        v->mounted = false;
    t.mounted.clear();
    for (const MountEntry& e : entries)
        t.mounted.push_back(AddVolume(e));
}

// Returns the live list, not a copy; the next rebuild changes it under the caller.
const std::vector<Volume*>& MountedVolumes()
{
    LoadVolumes(false);
    return Table().mounted;
}

Volume* VolumeByRefNum(FSVolumeRefNum refNum)
{
    LoadVolumes(false);
    // Searches all volumes but accepts only mounted ones, so the number of an unmounted volume
    // yields nullptr until it is mounted again.
    for (auto& v : Table().all)
        if (v->refNum == refNum && v->mounted)
            return v.get();
    return nullptr;
}

Volume* VolumeAtMountPoint(const std::string& path)
{
    for (Volume* v : MountedVolumes())
        if (v->mountPoint == path)
            return v;
    return nullptr;
}

// The longest mount point containing the path wins: with "/", "/home" and "/home/data" mounted,
// "/home/data/x" belongs to "/home/data". The root accepts any path, so there is always a result.
Volume* VolumeForPath(const std::string& path)
{
    Volume* best = nullptr;
    for (Volume* v : MountedVolumes()) {
        if (Below(path, v->mountPoint.c_str()) || v->mountPoint == "/") {
            if (!best || v->mountPoint.size() > best->mountPoint.size())
                best = v;
        }
    }
    return best;
}

// Frees every Volume, so pointers obtained earlier must not be used afterwards, and numbering
// starts again at -1. A null argument selects the default path.
void ResetVolumes(const char* mountInfoPath, const char* labelDirectory)
{
    VolumeTable& t = Table();
    t.all.clear();
    t.mounted.clear();
    t.loaded = false;
    t.lastText.clear();
    t.nextRefNum = -1;
    // The next load then opens a watch that fits the new path.
    if (t.watchFd >= 0)
        close(t.watchFd);
    t.watchFd = -1;
    t.mountInfoPath = mountInfoPath ? mountInfoPath : "/proc/self/mountinfo";
    t.labelDirectory = labelDirectory ? labelDirectory : "/dev/disk/by-label";
}

} // namespace korvane::catalogue

using namespace korvane::catalogue;

namespace
{

// Finds the volume of a look-up: by index (> 0), by name (index < 0 and a name given),
// else by reference number (0 = the current directory's volume).
OSErr FindVolume(int16_t index, ConstStr255Param name, int16_t refNum, Volume** out)
{
    // Each look-up checks for mount changes first; the load inside MountedVolumes then returns at
    // once.
    LoadVolumes(true);
    const auto& vols = MountedVolumes();
    // The index counts from 1. Going past the end gives nsvErr, which tells a caller stepping
    // through the volumes to stop.
    if (index > 0) {
        if (static_cast<size_t>(index) > vols.size())
            return nsvErr;
        *out = vols[index - 1];
        return noErr;
    }
    if (index < 0 && name && name[0] > 0) {
        std::string wanted(reinterpret_cast<const char*>(name + 1), name[0]);
        // Only the volume part of a path counts: "Data:Folder" looks for "Data". A name starting
        // with a colon leaves nothing and falls through to the reference number.
        const size_t colon = wanted.find(':');
        if (colon != std::string::npos)
            wanted.resize(colon);
        if (!wanted.empty()) {
            for (Volume* v : vols) {
                const std::string mac = MacNameOfVolume(v);
                // The sizes must agree first, because std::equal takes the length from `mac` alone
                // and would read past a shorter `wanted`.
                if (mac.size() == wanted.size() &&
                    std::equal(mac.begin(), mac.end(), wanted.begin(), [](char a, char b) {
                        return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
                    })) {
                    *out = v;
                    return noErr;
                }
            }
            // An unknown name is an error; the reference number is not tried instead.
            return nsvErr;
        }
    }
    if (refNum == 0) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return FSStatusFromErrno(errno);
        *out = VolumeForPath(cwd);
        return noErr;
    }
    Volume* v = VolumeByRefNum(refNum);
    if (!v)
        return nsvErr;
    *out = v;
    return noErr;
}

// The defaults stand when the file system cannot be queried. The block size is never zero, since
// callers divide by it.
struct VolumeFacts {
    uint64_t blockSize = 512;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    uint64_t usedFiles = 0;
    uint32_t rootItems = 0;
    uint32_t createSecs = 0;
    uint32_t modSecs = 0;
    struct timespec create {
    };
    struct timespec modify {
    };
    bool longNames = true;
    uint32_t nextID = kFSFirstNodeID;
};

VolumeFacts FactsOf(Volume* v)
{
    VolumeFacts f;
    struct statvfs sv {
    };
    if (statvfs(v->mountPoint.c_str(), &sv) == 0) {
        // statvfs counts blocks in f_frsize units; f_bsize and then 512 step in when it is zero.
        f.blockSize = sv.f_frsize ? sv.f_frsize : (sv.f_bsize ? sv.f_bsize : 512);
        f.totalBytes = static_cast<uint64_t>(sv.f_blocks) * f.blockSize;
        // f_bavail is the space open to ordinary users, which can be less than all free blocks.
        f.freeBytes = static_cast<uint64_t>(sv.f_bavail) * f.blockSize;
        // Unsigned subtraction would wrap if more files were reported free than exist.
        f.usedFiles = sv.f_files >= sv.f_ffree ? sv.f_files - sv.f_ffree : 0;
        f.longNames = sv.f_namemax >= 255;
    }
    ItemStat st;
    if (StatItem(v->mountPoint, &st) == 0) {
        // Not every file system records a creation time; the modification time serves instead.
        f.create = st.hasBtime ? st.btime : st.mtime;
        f.modify = st.mtime;
        f.createSecs = UnixToLocalMacSeconds(f.create.tv_sec);
        f.modSecs = UnixToLocalMacSeconds(f.modify.tv_sec);
    }
    // Counts files and directories alike, hidden ones included. A root that cannot be opened
    // counts as 0.
    if (DIR* d = opendir(v->mountPoint.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ++f.rootItems;
        closedir(d);
    }
    f.nextID = v->nextNodeID;
    return f;
}

// Stops at the limit instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
uint16_t Clip16(uint64_t v)
{
    return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
}
uint32_t Clip32(uint64_t v)
{
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// A length byte followed by the text, without a terminating zero. The buffer needs up to 256
// bytes; longer names are cut.
void WritePascal(StringPtr dest, const std::string& s)
{
    const size_t n = std::min<size_t>(s.size(), 255);
    dest[0] = static_cast<unsigned char>(n);
    std::memcpy(dest + 1, s.data(), n);
}

// The fields HVolumeParam and XVolumeParam share.
template <typename P> void FillVolumeParam(P* pb, Volume* v, const VolumeFacts& f, bool writeName, bool compatBlocks)
{
    // Callers pass writeName as false for a negative index, where ioNamePtr may be the name
    // searched for and must not be overwritten.
    if (writeName && pb->ioNamePtr)
        WritePascal(pb->ioNamePtr, MacNameOfVolume(v));
    pb->ioVRefNum = v->refNum;
    pb->ioVCrDate = f.createSecs;
    pb->ioVLsMod = f.modSecs;
    pb->ioVAtrb = static_cast<int16_t>(v->readOnly ? kHFSVolumeHardwareLockMask : 0);
    pb->ioVNmFls = Clip16(f.rootItems);
    pb->ioVBitMap = 0;
    pb->ioAllocPtr = 0;
    // The classic counts are 16 bits: the old platform reported larger volumes in bigger
    // blocks, so that blocks times block size still gives the size (up to 4 GB).
    uint64_t blockSize = f.blockSize;
    // For 1 GiB in 4096-byte blocks the count is 262144; doubling to 32768 brings it to 32768,
    // which fits. The bound on blockSize keeps the doubled size within 32 bits.
    if (compatBlocks) {
        while (f.totalBytes / blockSize > 0xFFFF && blockSize < 0x80000000u)
            blockSize *= 2;
    }
    pb->ioVNmAlBlks = Clip16(f.totalBytes / blockSize);
    pb->ioVAlBlkSiz = Clip32(blockSize);
    pb->ioVClpSiz = Clip32(blockSize);
    pb->ioAlBlSt = 0;
    pb->ioVNxtCNID = f.nextID;
    // Uses the same enlarged block size as the total, so the two counts can be compared.
    pb->ioVFrBlk = Clip16(f.freeBytes / blockSize);
    // Long Unicode names are what the HFS Plus signature stood for.
    pb->ioVSigWord = f.longNames ? kHFSPlusSigWord : kHFSSigWord;
    pb->ioVDrvInfo = 0;
    pb->ioVDRefNum = v->refNum; // negative: on line
    pb->ioVFSID = 0;
    pb->ioVBkUp = 0;
    pb->ioVSeqNum = 0;
    pb->ioVWrCnt = 0;
    // usedFiles counts inodes in use, directories among them.
    pb->ioVFilCnt = Clip32(f.usedFiles);
    pb->ioVDirCnt = 0;
    std::memset(pb->ioVFndrInfo, 0, sizeof pb->ioVFndrInfo);
}

} // namespace

OSErr PBHGetVInfoSync(HParmBlkPtr paramBlock)
{
    if (!paramBlock)
        return paramErr;
    // Held until the block is filled, because the table and the Volume behind `v` are shared.
    std::lock_guard<std::mutex> lock(Lock());
    HVolumeParam* pb = &paramBlock->volumeParam;
    Volume* v = nullptr;
    OSErr err = FindVolume(pb->ioVolIndex, pb->ioNamePtr, pb->ioVRefNum, &v);
    if (err == noErr)
        FillVolumeParam(pb, v, FactsOf(v), pb->ioVolIndex >= 0, true);
    // The result goes into the block as well as to the caller, on failure too.
    pb->ioResult = err;
    return err;
}

OSErr PBXGetVolInfoSync(XVolumeParamPtr pb)
{
    if (!pb)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Volume* v = nullptr;
    OSErr err = FindVolume(pb->ioVolIndex, pb->ioNamePtr, pb->ioVRefNum, &v);
    if (err == noErr) {
        const VolumeFacts f = FactsOf(v);
        // Keeps the real block size, so the 16-bit counts may stop at 65535; the 64-bit byte
        // totals below carry the full size.
        FillVolumeParam(pb, v, f, pb->ioVolIndex >= 0, false);
        pb->ioVTotalBytes = f.totalBytes;
        pb->ioVFreeBytes = f.freeBytes;
    }
    pb->ioResult = err;
    return err;
}

OSErr PBHGetVolParmsSync(HParmBlkPtr paramBlock)
{
    if (!paramBlock)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    HIOParam* pb = &paramBlock->ioParam;
    Volume* v = nullptr;
    // Looks up by reference number alone, 0 meaning the current directory's volume. A negative
    // count is refused because it would become a huge size in the memcpy.
    OSErr err = pb->ioBuffer && pb->ioReqCount >= 0 ? FindVolume(0, nullptr, pb->ioVRefNum, &v) : OSErr(paramErr);
    if (err == noErr) {
        GetVolParmsInfoBuffer info{};
        info.vMVersion = 4;
        info.vMServerAdr = v->network ? 1 : 0;
        // Points into the Volume's own string: the caller must not free it, and it ends with
        // ResetVolumes.
        info.vMDeviceID = const_cast<char*>(v->deviceName.c_str());
        // A smaller buffer receives only the leading part of the structure, and ioActCount tells
        // how much.
        const int32_t n = std::min<int32_t>(pb->ioReqCount, static_cast<int32_t>(sizeof info));
        std::memcpy(pb->ioBuffer, &info, static_cast<size_t>(n));
        pb->ioActCount = n;
    }
    pb->ioResult = err;
    return err;
}

OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum* actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo* info, HFSUniStr255* volumeName, FSRef* rootDirectory)
{
    std::lock_guard<std::mutex> lock(Lock());
    Volume* v = nullptr;
    // A larger index would turn negative in the cast to int16_t, and FindVolume would then go by
    // the reference number.
    if (volumeIndex > 0x7FFF)
        return nsvErr;
    OSErr err = FindVolume(static_cast<int16_t>(volumeIndex), nullptr, volume, &v);
    if (err != noErr)
        return err;
    // Without an index, kFSInvalidVolumeRefNum names no volume here, even if FindVolume came up
    // with one.
    if (volumeIndex == 0 && volume == kFSInvalidVolumeRefNum)
        return nsvErr;
    // Done before the other outputs, so a failure here returns with none of them written.
    if (rootDirectory) {
        Node* root = nullptr;
        const int e = VolumeRoot(v, &root);
        if (e != 0)
            return FSStatusFromErrno(e);
        MakeRef(root, rootDirectory);
    }
    // Any bit in whichInfo fills the whole structure; single bits are not told apart.
    if (info && whichInfo) {
        const VolumeFacts f = FactsOf(v);
        std::memset(info, 0, sizeof *info);
        UnixToUTCDateTime(f.create, &info->createDate);
        UnixToUTCDateTime(f.modify, &info->modifyDate);
        info->fileCount = Clip32(f.usedFiles);
        info->totalBytes = f.totalBytes;
        info->freeBytes = f.freeBytes;
        info->blockSize = Clip32(f.blockSize);
        info->totalBlocks = Clip32(f.totalBytes / f.blockSize);
        info->freeBlocks = Clip32(f.freeBytes / f.blockSize);
        info->nextCatalogID = f.nextID;
        info->flags = v->readOnly ? kFSVolFlagHardwareLockedMask : 0;
        info->signature = f.longNames ? kHFSPlusSigWord : kHFSSigWord;
        info->driverRefNum = v->refNum;
    }
    if (volumeName) {
        const std::u16string u = PosixNameToUnicode(v->name);
        // The length counts UTF-16 units, at most 255, and no terminator is added.
        volumeName->length = static_cast<uint16_t>(std::min<size_t>(u.size(), 255));
        std::memcpy(volumeName->unicode, u.data(), volumeName->length * sizeof(UniChar));
    }
    if (actualVolume)
        *actualVolume = v->refNum;
    return noErr;
}

OSErr FlushVol(ConstStr63Param volName, int16_t vRefNum)
{
    // The path is copied under the lock and the flush runs after its release, so a slow disk does
    // not hold up other calls.
    std::string mountPoint;
    {
        std::lock_guard<std::mutex> lock(Lock());
        Volume* v = nullptr;
        // Index -1 makes FindVolume use the name; 0 makes it go by vRefNum.
        OSErr err = FindVolume(volName && volName[0] ? -1 : 0, volName, vRefNum, &v);
        if (err != noErr)
            return err;
        mountPoint = v->mountPoint;
    }
    const int fd = open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FSStatusFromErrno(errno);
    // syncfs writes out the whole file system holding the descriptor, so opening the mount point
    // is enough.
    const int rc = syncfs(fd);
    // Saved at once because close may change errno.
    const int e = errno;
    close(fd);
    return rc == 0 ? noErr : FSStatusFromErrno(e);
}

namespace
{

// The AppleShare-shaped mount record of a network volume.
std::string MountRecord(const Volume* v)
{
    std::string server = v->source;
    if (server.compare(0, 2, "//") == 0) {
        server.erase(0, 2); // //server/share
        // find returns npos when there is no slash, and std::min then keeps the whole string.
        // "//user@nas/share" is "user@nas" here and "nas" after the user part is removed.
        server.resize(std::min(server.find('/'), server.size()));
    } else {
        server.resize(std::min(server.find(':'), server.size())); // server:/export
    }
    const size_t at = server.rfind('@'); // user@host
    if (at != std::string::npos)
        server.erase(0, at + 1);
    const std::string volume = MacNameOfVolume(v);
    // A 20-byte header, then server and volume as Pascal strings whose offsets go to 14 and 16,
    // with the total length at 0. For "nas" and "Data" the offsets are 20 and 24 and the length is
    // 29.
    std::string rec(20, '\0');
    const auto put16 = [&](size_t offset, uint16_t value) { std::memcpy(&rec[offset], &value, 2); };
    const uint32_t media = 0x6166706D; // 'afpm'
    // memcpy because offset 2 is not aligned for a 32-bit value; like put16, it writes in the
    // machine's byte order.
    std::memcpy(&rec[2], &media, 4);
    put16(14, static_cast<uint16_t>(rec.size()));
    rec.push_back(static_cast<char>(std::min<size_t>(server.size(), 255)));
    rec.append(server, 0, 255);
    put16(16, static_cast<uint16_t>(rec.size()));
    rec.push_back(static_cast<char>(std::min<size_t>(volume.size(), 255)));
    rec.append(volume, 0, 255);
    put16(0, static_cast<uint16_t>(rec.size()));
    return rec;
}

// Shared by the two calls below, which take the lock first. Only network volumes have a record;
// others give errFSOperationNotSupported.
OSErr MountRecordOf(HParmBlkPtr paramBlock, std::string* rec)
{
    if (!paramBlock || !paramBlock->ioParam.ioBuffer)
        return paramErr;
    Volume* v = nullptr;
    const OSErr err = FindVolume(0, nullptr, paramBlock->ioParam.ioVRefNum, &v);
    if (err != noErr)
        return err;
    if (!v->network)
        return errFSOperationNotSupported;
    *rec = MountRecord(v);
    return noErr;
}

} // namespace

OSErr PBGetVolMountInfoSize(HParmBlkPtr paramBlock)
{
    std::lock_guard<std::mutex> lock(Lock());
    std::string rec;
    const OSErr err = MountRecordOf(paramBlock, &rec);
    if (err == noErr) {
        // The record is at most 20 + 256 + 256 = 532 bytes, so the size fits 16 bits. The caller
        // uses it to provide the buffer for PBGetVolMountInfo.
        const int16_t size = static_cast<int16_t>(rec.size());
        std::memcpy(paramBlock->ioParam.ioBuffer, &size, sizeof size);
    }
    // With a null block there is nowhere to store the result, so it is only returned.
    if (paramBlock)
        paramBlock->ioParam.ioResult = err;
    return err;
}

OSErr PBGetVolMountInfo(HParmBlkPtr paramBlock)
{
    std::lock_guard<std::mutex> lock(Lock());
    std::string rec;
    const OSErr err = MountRecordOf(paramBlock, &rec);
    // Copies the whole record without looking at ioReqCount, so ioBuffer must have room for the
    // size reported by PBGetVolMountInfoSize.
    if (err == noErr)
        std::memcpy(paramBlock->ioParam.ioBuffer, rec.data(), rec.size());
    if (paramBlock)
        paramBlock->ioParam.ioResult = err;
    return err;
}

OSStatus FSGetVolumeMountPoint(FSVolumeRefNum volume, char* path, uint32_t maxPathSize)
{
    if (!path)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    // Unlike FindVolume, this gives 0 no special meaning, and it does not check for mount changes
    // once the table is loaded.
    Volume* v = VolumeByRefNum(volume);
    if (!v)
        return nsvErr;
    // The extra byte is for the terminating zero. A path that does not fit is refused whole,
    // leaving the buffer untouched.
    if (v->mountPoint.size() + 1 > maxPathSize)
        return pathTooLongErr;
    std::memcpy(path, v->mountPoint.c_str(), v->mountPoint.size() + 1);
    return noErr;
}
