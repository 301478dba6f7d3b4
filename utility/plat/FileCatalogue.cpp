// The file catalogue: the node table behind FSRef and FSSpec, names, catalogue
// information, changes to the catalogue, folder iteration, aliases and item facts.
#include "utility/plat/FileCatalogueInternal.h"

#include "utility/plat/TextEncoding.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_set>

#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace korvane::catalogue
{

// The one lock over the node table, the volumes and the open iterators. Public calls take it once
// and the helpers below expect it to be held. std::mutex is not recursive, so a public call that
// hands over to another public call (FSpCreate to HCreate) must not hold it at that point.
std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}

namespace
{

// Atomic because FSSetOpenForkProbe swaps it without taking the catalogue lock, while IsBusy may
// be reading it on another thread.
std::atomic<FSOpenForkProbe> gOpenForkProbe{nullptr};

// Owns every record. Volume::byID and the parent pointers of other records are plain pointers into
// it, so a record must not be freed on its own: it would leave those pointers dangling.
struct NodeTable {
    std::unordered_map<Identity, std::unique_ptr<Node>, IdentityHash> byIdentity;
    // Records of items whose identity another item has since (NodeForItem), kept for the records
    // and references that still point at them.
    std::vector<std::unique_ptr<Node>> retired;
};

NodeTable& Nodes()
{
    static NodeTable table;
    return table;
}

std::string Join(const std::string& dir, const std::string& name)
{
    // The root already ends in a slash: "/" and "usr" give "/usr", not "//usr".
    if (dir == "/")
        return "/" + name;
    return dir + "/" + name;
}

// The path the node had when last seen, from the cached names.
std::string CachedPath(const Node* node)
{
    // Measured first, then filled from the end: one allocation.
    size_t length = 0;
    // The topmost record has no parent and adds nothing, so "lib" in "usr" measures 4 + 4 = 8, the
    // length of "/usr/lib".
    for (const Node* n = node; n && n->parent; n = n->parent)
        length += 1 + n->name.size();
    if (length == 0)
        return "/";
    // Filled with slashes beforehand, so the loop below copies names alone and steps over one byte
    // for each separator.
    std::string path(length, '/');
    for (const Node* n = node; n && n->parent; n = n->parent) {
        length -= n->name.size();
        std::memcpy(path.data() + length, n->name.data(), n->name.size());
        length -= 1;
    }
    return path;
}

// The ID is enough to tell: NewNode gives fsRtDirID to mount points alone and numbers other items
// from the volume's counter.
bool IsVolumeRoot(const Node* node)
{
    return node->nodeID == fsRtDirID;
}

} // namespace

// Sockets, pipes and devices come out as Other: they are listed like files but carry no resource
// fork in the catalogue information.
Kind KindOfMode(uint32_t mode)
{
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISLNK(mode))
        return Kind::Link;
    if (S_ISREG(mode))
        return Kind::File;
    return Kind::Other;
}

int StatItem(const std::string& path, ItemStat* st)
{
    return StatItemAt(AT_FDCWD, path, st);
}

// Looks at path relative to the open folder dir and returns 0 or an errno; st is written on
// success only. An empty path looks at dir itself, which FSMoveRenameObjectAt uses for its
// destination folder.
int StatItemAt(int dir, const std::string& path, ItemStat* st)
{
    struct statx sx {
    };
    // Links are items in their own right here, so they are not followed, and a mere look must not
    // set off an automount.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (path.empty() ? AT_EMPTY_PATH : 0);
    if (statx(dir, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return errno;
    st->id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->id.ino = sx.stx_ino;
    // Some file systems report no birth time. The identity then carries zeros, so that two looks
    // at one item still compare equal, at the price of not telling a reused inode number from the
    // old item.
    st->hasBtime = (sx.stx_mask & STATX_BTIME) != 0;
    st->id.btimeSec = st->hasBtime ? sx.stx_btime.tv_sec : 0;
    st->id.btimeNsec = st->hasBtime ? sx.stx_btime.tv_nsec : 0;
    st->mode = sx.stx_mode;
    st->uid = sx.stx_uid;
    st->gid = sx.stx_gid;
    st->size = sx.stx_size;
    st->blocks = sx.stx_blocks;
    st->nlink = sx.stx_nlink;
    st->atime = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
    st->mtime = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
    st->ctime = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
    st->btime = st->hasBtime
                    ? timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)}
                    : timespec{};
    return 0;
}

// ---------------------------------------------------------------------------------------
// Names

std::u16string PosixNameToUnicode(const std::string& name)
{
    // Decodes UTF-8 strictly, so that UnicodeToPosixName can rebuild the exact bytes. Names on
    // disk may hold any byte but NUL and '/', so bytes that do not decode are carried along rather
    // than refused.
    std::u16string out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        char32_t cp = 0;
        size_t len = 0;
        // Lead bytes outside these ranges (0x80 to 0xC1 and 0xF5 up) leave len at 0 and take the
        // path for undecodable bytes.
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
        }
        // A sequence cut off by the end of the name counts as undecodable; without this test the
        // loop below would read past the last byte.
        bool ok = len > 0 && i + len <= n;
        if (ok && len > 1) {
            for (size_t k = 1; k < len; ++k)
                ok = ok && (s[i + k] & 0xC0) == 0x80;
            if (ok) {
                const uint8_t b1 = s[i + 1];
                // Refuses what the byte ranges alone let through: overlong forms (after E0 and
                // F0), encoded surrogates (after ED) and values above U+10FFFF (after F4).
                // Accepting an overlong form would lose the original bytes on the way back.
                if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) ||
                    (b == 0xF4 && b1 > 0x8F))
                    ok = false;
            }
            if (ok) {
                // Keeps the payload bits of the lead byte, then adds six from each later byte: E2
                // 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
                cp = b & (0xFF >> (len + 1));
                for (size_t k = 1; k < len; ++k)
                    cp = cp << 6 | (s[i + k] & 0x3F);
            }
        }
        if (!ok) {
            // A byte that is not UTF-8 travels as a lone low surrogate and comes back as itself.
            out.push_back(static_cast<char16_t>(0xDC00 + b));
            // Steps one byte, not len, so that a good character right after a broken lead byte is
            // still decoded.
            ++i;
            continue;
        }
        // A colon separates folders in HFS paths, so a colon in a POSIX name shows as a slash,
        // which no POSIX name can contain. UnicodeToPosixName swaps it back.
        if (cp == ':')
            cp = '/';
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give
            // D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// The inverse of PosixNameToUnicode. Returns false, with *out untouched, for a NUL, a colon, a
// surrogate that neither pairs up nor stands for a raw byte, or a result longer than a file name
// may be. An empty name passes; callers that need a name test for it.
bool UnicodeToPosixName(const UniChar* units, uint32_t count, std::string* out)
{
    std::string s;
    for (uint32_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        if (u == 0 || u == ':')
            return false;
        if (u == '/')
            u = ':';
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The count is tested before the next unit is read, so a high surrogate at the very
            // end is refused without reading beyond the array.
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            // Joins the pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // step of i skips the second unit.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            // Just DC80 to DCFF stand for raw bytes, since a byte below 0x80 decodes as itself and
            // never travels this way. DCE9 goes out as the single byte E9.
            if (u < 0xDC80 || u > 0xDCFF)
                return false;
            s.push_back(static_cast<char>(u - 0xDC00));
            continue;
        }
        if (u < 0x80) {
            s.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            s.push_back(static_cast<char>(0xC0 | u >> 6));
            s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | u >> 12));
            s.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | u >> 18));
            s.push_back(static_cast<char>(0x80 | (u >> 12 & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    // The limit counts bytes, not units: 100 characters of three bytes each make 300 and are
    // refused, though 100 units looks short enough.
    if (s.size() > NAME_MAX)
        return false;
    *out = std::move(s);
    return true;
}

namespace
{

// Mac OS Roman bytes of the units, or false when one has none.
bool UnicodeToMacRomanName(const char16_t* units, size_t count, std::string* out)
{
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        // Surrogates cover both characters beyond U+FFFF and raw bytes from undecodable names;
        // neither has a Mac OS Roman byte, so such names end up mangled.
        if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
            return false;
        const int b = UnicodeToMacRoman(units[i]);
        if (b < 0)
            return false;
        s.push_back(static_cast<char>(b));
    }
    *out = std::move(s);
    return true;
}

// A short stand-in for a name that does not fit an FSSpec: a prefix, "#", the node ID in
// hexadecimal and the extension, at most 31 bytes.
std::string MangledName(const std::u16string& u, uint32_t nodeID)
{
    // Room for '#', up to eight hexadecimal digits and the closing NUL. LookupChild reads the
    // digits back to find the record.
    char idPart[16];
    std::snprintf(idPart, sizeof idPart, "#%X", nodeID);
    std::string ext;
    size_t baseEnd = u.size();
    const size_t dot = u.rfind(u'.');
    // The extension is kept when it is at most 16 units with its dot and converts fully. A dot in
    // first place does not count, so ".profile" has no extension.
    if (dot != std::u16string::npos && dot > 0 && u.size() - dot <= 16 &&
        UnicodeToMacRomanName(u.data() + dot, u.size() - dot, &ext))
        baseEnd = dot;
    else
        ext.clear();
    // Cannot go below zero: the longest ID part is 9 bytes and the longest extension 16, which
    // leaves 6. With "#2A" and ".html" the prefix may take 31 - 3 - 5 = 23 bytes.
    const size_t budget = 31 - std::strlen(idPart) - ext.size();
    std::string prefix;
    // The prefix stops at the first character that does not convert instead of skipping it. It may
    // come out empty, and the ID alone still tells the item apart.
    for (size_t i = 0; i < baseEnd && prefix.size() < budget; ++i) {
        if (u[i] >= 0xD800 && u[i] <= 0xDFFF)
            break;
        const int b = UnicodeToMacRoman(u[i]);
        if (b < 0)
            break;
        prefix.push_back(static_cast<char>(b));
    }
    return prefix + idPart + ext;
}

// Names of up to 63 Mac OS Roman bytes pass unchanged, 63 being what the name field of an FSSpec
// holds. Longer, empty or unconvertible names are mangled, so the result depends on the node ID as
// well as on the name.
std::string MacNameFor(const std::string& posixName, uint32_t nodeID)
{
    const std::u16string u = PosixNameToUnicode(posixName);
    std::string mac;
    if (UnicodeToMacRomanName(u.data(), u.size(), &mac) && mac.size() <= 63 && !mac.empty())
        return mac;
    return MangledName(u, nodeID);
}

// A Mac OS Roman name (no ':') as POSIX name bytes; false when it makes no valid name.
bool MacNameToPosix(const std::string& mac, std::string* posix)
{
    // Goes through Unicode so that the swap of slash and colon and the length limit are applied in
    // one place.
    std::u16string u;
    for (unsigned char b : mac) {
        if (b == 0 || b == ':')
            return false;
        u.push_back(MacRomanToUnicode(b));
    }
    // "." and ".." would name the folder itself and its parent rather than a child, so they are
    // refused with the empty name.
    return UnicodeToPosixName(reinterpret_cast<const UniChar*>(u.data()), static_cast<uint32_t>(u.size()), posix) &&
           !posix->empty() && *posix != "." && *posix != "..";
}

// Used for volume names alone; the names of items are matched by the file system itself. The cast
// to unsigned char matters because tolower is undefined for negative values.
bool EqualIgnoringASCIICase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string MacNameOf(const Node* node)
{
    // The record of a root carries the name of its mount directory (empty for "/"), while callers
    // expect the name of the volume.
    if (IsVolumeRoot(node))
        return MacNameOfVolume(node->volume);
    return MacNameFor(node->name, node->nodeID);
}

std::string MacNameOfVolume(const Volume* volume)
{
    return MacNameFor(volume->name, fsRtDirID);
}

// ---------------------------------------------------------------------------------------
// The node table

namespace
{

// Makes the record of an item met for the first time. The caller must be sure that the identity
// has no entry in the table: the assignment below would otherwise destroy a record that children
// and volumes still point at.
Node* NewNode(Node* parent, const std::string& name, const ItemStat& st)
{
    auto node = std::make_unique<Node>();
    node->id = st.id;
    node->kind = KindOfMode(st.mode);
    node->parent = parent;
    node->name = name;
    Volume* volume = nullptr;
    // Only a directory can be a mount point. A root record starts a new volume; anything else
    // belongs to the volume of its parent and takes the next free number there.
    if (node->kind == Kind::Directory)
        volume = VolumeAtMountPoint(parent ? Join(CachedPath(parent), name) : "/");
    if (volume) {
        node->nodeID = fsRtDirID;
    } else {
        volume = parent ? parent->volume : VolumeForPath("/");
        node->nodeID = volume->nextNodeID++;
    }
    node->volume = volume;
    // Entered under its ID so that a folder ID handed out to a caller can be turned back into the
    // record (ResolveDirectory).
    volume->byID[node->nodeID] = node.get();
    // Taken before the move, after which node is null.
    Node* raw = node.get();
    Nodes().byIdentity[st.id] = std::move(node);
    return raw;
}

} // namespace

// Returns the one record for the item that st describes, making it when needed. Since records are
// keyed by identity and not by path, an item keeps its node ID, and references to it keep working,
// after a rename or a move. st must be a fresh look at name inside parent.
Node* NodeForItem(Node* parent, const std::string& name, const ItemStat& st)
{
    auto& table = Nodes().byIdentity;
    const auto found = table.find(st.id);
    if (found == table.end())
        return NewNode(parent, name, st);
    Node* node = found->second.get();
    // Another kind of item with the identity recorded: the item recorded is gone, and its numbers
    // went to this one (a file system without birth times, a share mounted again under the same
    // device number). A reference to the one recorded no longer finds it.
    if (node->kind != KindOfMode(st.mode)) {
        // The ID is unlisted only while it still leads to this record; a newer record, such as a
        // volume root made since, may hold the same ID.
        if (const auto listed = node->volume->byID.find(node->nodeID);
            listed != node->volume->byID.end() && listed->second == node)
            node->volume->byID.erase(listed);
        // Ownership moves to the retired list before the entry goes, so that children whose parent
        // pointer leads here keep a valid record.
        Nodes().retired.push_back(std::move(found->second));
        table.erase(found);
        return NewNode(parent, name, st);
    }
    if (node->parent != parent || node->name != name) {
        // Met somewhere else: a second hard link, or moved outside the catalogue. Follow
        // the item only when its recorded place no longer holds it.
        ItemStat old;
        // With two hard links "a" and "b", a record made as "a" stays "a" when the item is met as
        // "b", for as long as "a" still leads to it. Once "a" is gone the record becomes "b".
        if (!node->parent || StatItem(CachedPath(node), &old) != 0 || !(old.id == node->id)) {
            if (parent) {
                node->parent = parent;
                node->name = name;
            }
        }
    }
    return node;
}

// Every walk starts here. The root has no parent and an empty name, which is what ends the loops
// in CachedPath. On failure the errno goes to *err and the result is null.
Node* RootNode(int* err)
{
    ItemStat st;
    const int e = StatItem("/", &st);
    if (e != 0) {
        *err = e;
        return nullptr;
    }
    *err = 0;
    return NodeForItem(nullptr, "", st);
}

// Turns a path into a record in two steps: the folder part (or the whole path, when the leaf is to
// be followed) is made free of links with realpath, then the walk below goes down from "/" and
// records each component. Returns 0 or an errno; *out is set on success only.
int NodeForPath(const std::string& pathIn, bool followLeaf, Node** out, std::string* canonicalPath)
{
    if (pathIn.empty())
        return ENOENT;
    std::string path = pathIn;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return errno;
        path = Join(cwd, path);
    }
    std::string canonical;
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    // A trailing slash asks for the folder behind a link, so "/tmp/link/" is resolved in full even
    // when followLeaf is false.
    const bool trailingSlash = end < path.size();
    const size_t slash = path.rfind('/', end - 1);
    const std::string leaf = path.substr(slash + 1, end - slash - 1);
    char resolved[PATH_MAX];
    // An empty leaf (the path "/"), "." and ".." are not names that could be recorded, so realpath
    // has to replace them.
    if (followLeaf || trailingSlash || leaf.empty() || leaf == "." || leaf == "..") {
        if (!realpath(path.c_str(), resolved))
            return errno;
        canonical = resolved;
    } else {
        // Only the folder is resolved, which leaves a link in last place standing for itself. The
        // leaf need not exist for this step; the walk reports it when it is missing.
        const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (!realpath(dir.c_str(), resolved))
            return errno;
        canonical = Join(resolved, leaf);
        if (leaf.size() > NAME_MAX)
            return ENAMETOOLONG;
    }

    int err = 0;
    Node* node = RootNode(&err);
    if (!node)
        return err;
    std::string sofar = "/";
    size_t pos = 1;
    // Looks at each component anew, so the record returned has a complete and current chain of
    // parents up to the root, on which CachedPath depends.
    while (pos < canonical.size()) {
        size_t next = canonical.find('/', pos);
        if (next == std::string::npos)
            next = canonical.size();
        const std::string component = canonical.substr(pos, next - pos);
        pos = next + 1;
        if (component.empty())
            continue;
        // Possible when a folder was replaced by another kind of item after realpath resolved it.
        if (node->kind != Kind::Directory)
            return ENOTDIR;
        sofar = Join(sofar, component);
        ItemStat st;
        err = StatItem(sofar, &st);
        if (err != 0)
            return err;
        node = NodeForItem(node, component, st);
    }
    *out = node;
    if (canonicalPath)
        *canonicalPath = canonical;
    return 0;
}

// Finds where a recorded item is now, from the cheapest test to the dearest: the cached path, then
// the cached name in the place its parent has now, then a search of that parent. An item moved
// into another folder by someone else is not found and gives ENOENT, until NodeForItem meets it
// again. st is overwritten on failure too.
int LocateNode(Node* node, std::string* path, ItemStat* st)
{
    std::string candidate = CachedPath(node);
    // Something being at the path is not enough: the identity must match, or a new file saved
    // under the old name would pass for the recorded one.
    if (StatItem(candidate, st) == 0 && st->id == node->id) {
        *path = std::move(candidate);
        return 0;
    }
    if (!node->parent)
        return ENOENT;
    std::string parentPath;
    ItemStat parentStat;
    // Climbs until some ancestor is where it was last seen. Names corrected on the way stay in the
    // records, so a renamed folder is searched for once and not again for each item below it.
    const int e = LocateNode(node->parent, &parentPath, &parentStat);
    if (e != 0)
        return e == ENOTDIR ? ENOENT : e;
    candidate = Join(parentPath, node->name);
    if (StatItem(candidate, st) == 0 && st->id == node->id) {
        *path = std::move(candidate);
        return 0;
    }
    // Renamed where it stands by someone else: find it by its inode number.
    DIR* dir = opendir(parentPath.c_str());
    if (!dir)
        return ENOENT;
    int result = ENOENT;
    while (struct dirent* entry = readdir(dir)) {
        // The inode number in the entry costs nothing to compare, so a full look is taken at
        // likely entries only. That look then confirms the device and the birth time as well.
        if (entry->d_ino != node->id.ino)
            continue;
        candidate = Join(parentPath, entry->d_name);
        if (StatItem(candidate, st) == 0 && st->id == node->id) {
            node->name = entry->d_name;
            *path = std::move(candidate);
            result = 0;
            break;
        }
    }
    closedir(dir);
    return result;
}

// Gives the root record of a volume: the one already listed when it can still be located,
// otherwise one found by walking to the mount point.
int VolumeRoot(Volume* volume, Node** out)
{
    auto it = volume->byID.find(fsRtDirID);
    if (it != volume->byID.end()) {
        std::string path;
        ItemStat st;
        if (LocateNode(it->second, &path, &st) == 0) {
            *out = it->second;
            return 0;
        }
    }
    Node* node = nullptr;
    const int e = NodeForPath(volume->mountPoint, true, &node, nullptr);
    if (e != 0)
        return e;
    // After an unmount the mount point is an ordinary folder of another volume; that folder must
    // not be passed off as the root.
    if (node->volume != volume || !IsVolumeRoot(node))
        return ENOENT;
    *out = node;
    return 0;
}

// Packs the ID, the volume and the identity at fixed offsets that FindRefNode reads back, so the
// two must change together. No name or path goes in, which is why a reference outlives a rename.
// The block is cleared first because FSCompareFSRefs compares the unused bytes too.
void MakeRef(const Node* node, FSRef* ref)
{
    std::memset(ref, 0, sizeof *ref);
    uint8_t* p = ref->hidden;
    std::memcpy(p, "KvRf", 4);
    std::memcpy(p + 4, &node->nodeID, 4);
    std::memcpy(p + 8, &node->volume->refNum, 2);
    std::memcpy(p + 16, &node->id.dev, 8);
    std::memcpy(p + 24, &node->id.ino, 8);
    std::memcpy(p + 32, &node->id.btimeSec, 8);
    std::memcpy(p + 40, &node->id.btimeNsec, 4);
}

} // namespace korvane::catalogue

using namespace korvane::catalogue;

// ---------------------------------------------------------------------------------------
// Status mapping

OSStatus FSStatusFromErrno(int err)
{
    // An errno without a counterpart comes back as itself, a positive number that cannot be
    // confused with the negative Mac OS codes.
    switch (err) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EEXIST:
        return dupFNErr;
    case EACCES:
    case EPERM:
        return afpAccessDenied;
    case EROFS:
        return wPrErr;
    case ENOSPC:
    case EDQUOT:
        return dskFulErr;
    case ENOTEMPTY:
    case EBUSY:
        return fBsyErr;
    case EXDEV:
        return diffVolErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case EIO:
        return ioErr;
    case ENOMEM:
        return memFullErr;
    case EINVAL:
        return paramErr;
    case ENOTSUP:
        return errFSOperationNotSupported;
    default:
        return err;
    }
}

// Opening a fork reports a refusal as permErr, where catalogue calls say afpAccessDenied;
// everything else is mapped alike.
OSStatus FSForkStatusFromErrno(int err)
{
    if (err == EACCES || err == EPERM)
        return permErr;
    return FSStatusFromErrno(err);
}

// Returns the probe that was set before, so that a caller can put it back.
FSOpenForkProbe FSSetOpenForkProbe(FSOpenForkProbe probe)
{
    return gOpenForkProbe.exchange(probe);
}

void FSCatalogSetMountTableSourceForTesting(const char* mountInfoPath, const char* labelDirectory)
{
    std::lock_guard<std::mutex> lock(Lock());
    // Records and volumes point at each other, so both are dropped under one lock. References
    // handed out earlier find no record until their items are met again.
    Nodes().byIdentity.clear();
    Nodes().retired.clear();
    ResetVolumes(mountInfoPath, labelDirectory);
}

namespace
{

OSErr ErrnoStatus(int err)
{
    return static_cast<OSErr>(FSStatusFromErrno(err));
}

// A node and where it is now.
struct Located {
    Node* node = nullptr;
    std::string path;
    ItemStat st;
    // The Finder information read with the look at the item (a listing's look ahead), when
    // finderInfoRead.
    bool finderInfoRead = false;
    uint8_t finderInfo[32] = {};
};

// The node a reference names, as the catalogue last saw it (no look at the item).
OSErr FindRefNode(const FSRef* ref, Node** out)
{
    // Tests the tag first, so that a zeroed reference (as FSGetCatalogInfo gives for the parent of
    // a root) is reported as bad rather than as a missing file.
    if (!ref)
        return paramErr;
    const uint8_t* p = ref->hidden;
    if (std::memcmp(p, "KvRf", 4) != 0)
        return errFSBadFSRef;
    Identity id;
    uint32_t nodeID;
    FSVolumeRefNum vRefNum;
    std::memcpy(&nodeID, p + 4, 4);
    std::memcpy(&vRefNum, p + 8, 2);
    std::memcpy(&id.dev, p + 16, 8);
    std::memcpy(&id.ino, p + 24, 8);
    std::memcpy(&id.btimeSec, p + 32, 8);
    std::memcpy(&id.btimeNsec, p + 40, 4);
    const auto& table = Nodes().byIdentity;
    const auto it = table.find(id);
    if (it == table.end())
        return fnfErr;
    Node* node = it->second.get();
    // The identity alone is not enough: when a record was retired and its numbers went to another
    // item, the new record has another node ID, and an old reference must not lead to it.
    if (node->nodeID != nodeID || node->volume->refNum != vRefNum)
        return fnfErr;
    *out = node;
    return noErr;
}

// Finds the record, then looks at the disk: on success out holds the record, its present path and
// a fresh stat. out->node is set last, so it stays null on failure.
OSErr ResolveRef(const FSRef* ref, Located* out)
{
    Node* node = nullptr;
    const OSErr found = FindRefNode(ref, &node);
    if (found != noErr)
        return found;
    const int e = LocateNode(node, &out->path, &out->st);
    if (e != 0)
        return e == ENOENT ? OSErr(fnfErr) : ErrnoStatus(e);
    out->node = node;
    return noErr;
}

OSErr ResolveFolderRef(const FSRef* ref, Located* out)
{
    OSErr err = ResolveRef(ref, out);
    if (err == noErr && out->node->kind != Kind::Directory)
        err = errFSNotAFolder;
    return err;
}

// Writes a length byte and then the characters, cut at max, without a closing NUL. dest needs max
// + 1 bytes, and max must not exceed 255 or the length byte would overflow.
void WritePascal(StringPtr dest, const std::string& s, size_t max)
{
    const size_t n = std::min(s.size(), max);
    dest[0] = static_cast<unsigned char>(n);
    std::memcpy(dest + 1, s.data(), n);
}

// A root is described as a child of fsRtParID under the volume's name, a form that ResolveHFS
// understands, so the FSSpec of any recorded item can be resolved again.
void SpecOfNode(const Node* node, FSSpec* spec)
{
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = node->volume->refNum;
    if (IsVolumeRoot(node) || !node->parent)
        spec->parID = fsRtParID;
    else
        spec->parID = static_cast<int32_t>(node->parent->nodeID);
    WritePascal(spec->name, MacNameOf(node), 63);
}

void UnicodeNameOf(const Node* node, HFSUniStr255* out)
{
    const std::u16string u = PosixNameToUnicode(IsVolumeRoot(node) ? node->volume->name : node->name);
    // A file name of at most 255 bytes never makes more than 255 units, since each decoded unit
    // uses up at least one byte; the limit matters for volume names.
    out->length = static_cast<uint16_t>(std::min<size_t>(u.size(), 255));
    std::memcpy(out->unicode, u.data(), out->length * sizeof(UniChar));
}

OSErr Locate(Node* node, Located* out)
{
    const int e = LocateNode(node, &out->path, &out->st);
    if (e != 0)
        return e == ENOENT ? OSErr(fnfErr) : ErrnoStatus(e);
    out->node = node;
    return noErr;
}

// The current directory's node.
OSErr CurrentDirectory(Located* out)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return ErrnoStatus(errno);
    Node* node = nullptr;
    const int e = NodeForPath(cwd, true, &node, nullptr);
    if (e != 0)
        return ErrnoStatus(e);
    return Locate(node, out);
}

// The folder (vRefNum, dirID). dirID 1 gives *volumeParent = true and no folder.
OSErr ResolveDirectory(int16_t vRefNum, int32_t dirID, Located* out, Volume** volume, bool* volumeParent)
{
    *volumeParent = false;
    // Zero for both means the current directory. Zero for the volume alone means the volume that
    // holds the current directory, with dirID applied to it.
    if (vRefNum == 0 && dirID == 0) {
        const OSErr err = CurrentDirectory(out);
        if (err == noErr)
            *volume = out->node->volume;
        return err == fnfErr ? OSErr(dirNFErr) : err;
    }
    Volume* v = nullptr;
    if (vRefNum == 0) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return ErrnoStatus(errno);
        v = VolumeForPath(cwd);
    } else {
        v = VolumeByRefNum(vRefNum);
    }
    if (!v)
        return nsvErr;
    *volume = v;
    // This ID stands for the place above a volume's root, where no folder exists, so out stays
    // unset and callers have to test the flag before they use it.
    if (dirID == static_cast<int32_t>(fsRtParID)) {
        *volumeParent = true;
        return noErr;
    }
    Node* node = nullptr;
    if (dirID == 0 || dirID == static_cast<int32_t>(fsRtDirID)) {
        const int e = VolumeRoot(v, &node);
        if (e != 0)
            return e == ENOENT ? OSErr(nsvErr) : ErrnoStatus(e);
    } else {
        // Folder IDs are known only after the catalogue has recorded the folder; a number kept
        // from an earlier run of the process means nothing here.
        const auto it = v->byID.find(static_cast<uint32_t>(dirID));
        if (it == v->byID.end())
            return dirNFErr;
        node = it->second;
    }
    if (node->kind != Kind::Directory)
        return dirNFErr;
    const OSErr err = Locate(node, out);
    // The thing that is missing here is the folder, hence dirNFErr. fnfErr is left to mean that
    // the folder exists and the item does not, a distinction the creating calls depend on.
    return err == fnfErr ? OSErr(dirNFErr) : err;
}

// The child named (Mac OS Roman) in a folder: its literal name first, then a mangled name.
OSErr LookupChild(const Located& dir, const std::string& macName, Located* out, std::string* posixName)
{
    if (macName.size() > 255)
        return bdNamErr;
    // posixName is filled before the look at the disk, so it holds the name to create when the
    // child turns out to be missing.
    if (!MacNameToPosix(macName, posixName))
        return bdNamErr;
    const std::string path = Join(dir.path, *posixName);
    const int e = StatItem(path, &out->st);
    if (e == 0) {
        out->node = NodeForItem(dir.node, *posixName, out->st);
        out->path = path;
        return noErr;
    }
    if (e != ENOENT)
        return ErrnoStatus(e);
    // No such file, so the name may be one that MangledName made: "Report#2A.html" is read as node
    // 0x2A = 42.
    const size_t hash = macName.rfind('#');
    if (hash != std::string::npos) {
        size_t end = hash + 1;
        // Lower-case digits are left out because MangledName writes upper-case ones.
        while (end < macName.size() && isxdigit(static_cast<unsigned char>(macName[end])) &&
               !islower(static_cast<unsigned char>(macName[end])))
            ++end;
        // At most eight digits keep the number within 32 bits, so that stoul can neither throw nor
        // lose bits in the cast.
        if (end > hash + 1 && end - hash - 1 <= 8 && (end == macName.size() || macName[end] == '.')) {
            const uint32_t id =
                static_cast<uint32_t>(std::stoul(macName.substr(hash + 1, end - hash - 1), nullptr, 16));
            const auto it = dir.node->volume->byID.find(id);
            // The number is a hint and no more: the record must sit in this folder and its present
            // name must mangle to the very name given. Otherwise a made-up "#2A" could reach some
            // unrelated item.
            if (it != dir.node->volume->byID.end() && it->second->parent == dir.node &&
                MacNameOf(it->second) == macName) {
                const OSErr err = Locate(it->second, out);
                // The caller gets the real name on disk in place of the mangled one.
                if (err == noErr)
                    *posixName = it->second->name;
                return err;
            }
        }
    }
    return fnfErr;
}

// What an HFS address (volume, folder ID, name or path) names.
struct Target {
    Volume* volume = nullptr;
    Located folder; // the folder that holds the item (unset for a volume root)
    bool haveFolder = false;
    Located item; // the item, when it exists
    bool exists = false;
    std::string leafMac;   // the last name as given
    std::string leafPosix; // and as POSIX bytes (empty when no name)
};

// Resolves the address forms of the old calls: a folder by ID, a name in it, a partial path
// (":a:b") or a full path ("Disk:a:b"). When only the last name is missing it returns fnfErr with
// folder, leafMac and leafPosix filled, and HCreateLocked, FSMakeFSSpec and FSpGetPOSIXPath build
// on that. A null or empty name means the folder itself.
OSErr ResolveHFS(int16_t vRefNum, int32_t dirID, ConstStr255Param name, Target* t)
{
    std::string s;
    if (name)
        s.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    // A NUL would silently cut the path short once it reaches a system call.
    if (s.find('\0') != std::string::npos)
        return bdNamErr;

    Located cur;
    Volume* volume = nullptr;
    bool volumeParent = false;
    const size_t colon = s.find(':');
    if (colon == std::string::npos && !s.empty() && dirID == static_cast<int32_t>(fsRtParID)) {
        // (volume, 1, name): the name is a volume's.
        Located ignored;
        OSErr err = ResolveDirectory(vRefNum, dirID, &ignored, &volume, &volumeParent);
        if (err != noErr)
            return err;
        t->volume = volume;
        // Set before the comparison, so that FSMakeFSSpec can still describe a volume name that
        // does not match.
        t->leafMac = s;
        if (!EqualIgnoringASCIICase(s, MacNameOfVolume(volume)))
            return fnfErr;
        // With the colon added, "Disk" becomes the full path "Disk:" and takes the next branch,
        // which finds the root.
        s += ':';
    }
    if (!s.empty() && s[0] != ':' && s.find(':') != std::string::npos) {
        // A full path: the volume by name, then the path from its root.
        const std::string volName = s.substr(0, s.find(':'));
        volume = nullptr;
        // A full path ignores vRefNum and dirID. When two mounted volumes share a name, the first
        // in the list is taken.
        for (Volume* v : MountedVolumes())
            if (EqualIgnoringASCIICase(volName, MacNameOfVolume(v))) {
                volume = v;
                break;
            }
        if (!volume)
            return nsvErr;
        Node* root = nullptr;
        const int e = VolumeRoot(volume, &root);
        if (e != 0)
            return e == ENOENT ? OSErr(nsvErr) : ErrnoStatus(e);
        const OSErr err = Locate(root, &cur);
        if (err != noErr)
            return err == fnfErr ? OSErr(nsvErr) : err;
        // Keeps the part from the first colon on, so "Disk:a:b" becomes ":a:b" and both branches
        // end in the same form.
        s = s.substr(s.find(':'));
    } else {
        OSErr err = ResolveDirectory(vRefNum, dirID, &cur, &volume, &volumeParent);
        if (err != noErr)
            return err;
        if (volumeParent) {
            // (volume, 1, ""): the volume's root folder.
            t->volume = volume;
            Node* root = nullptr;
            const int e = VolumeRoot(volume, &root);
            if (e != 0)
                return e == ENOENT ? OSErr(nsvErr) : ErrnoStatus(e);
            err = Locate(root, &t->item);
            t->exists = err == noErr;
            return err;
        }
        // A bare name "a" becomes ":a", so the splitting below can always skip one leading colon.
        if (!s.empty() && s[0] != ':')
            s.insert(s.begin(), ':');
    }
    t->volume = volume;

    // Walk ":a:b", where an empty component ("::") climbs one folder.
    std::vector<std::string> parts;
    // Cuts at the colons after the first: ":a:b" gives "a" and "b", ":a:" gives "a" and an empty
    // part, "::a" gives an empty part and "a".
    if (!s.empty()) {
        size_t pos = 1;
        while (true) {
            const size_t next = s.find(':', pos);
            parts.push_back(s.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
            if (next == std::string::npos)
                break;
            pos = next + 1;
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string& part = parts[i];
        if (part.empty()) {
            if (last)
                break; // a trailing ':' names the folder itself
            // Climbing stops at the root of the volume: further empty parts are ignored there and
            // do not lead into the volume above.
            if (!IsVolumeRoot(cur.node) && cur.node->parent) {
                const OSErr err = Locate(cur.node->parent, &cur);
                if (err != noErr)
                    return err == fnfErr ? OSErr(dirNFErr) : err;
            }
            continue;
        }
        Located child;
        std::string posix;
        const OSErr err = LookupChild(cur, part, &child, &posix);
        if (last) {
            // Filled before err is looked at, because a missing last item is a useful answer: the
            // caller learns the folder and the name to create.
            t->folder = cur;
            t->haveFolder = true;
            t->leafMac = part;
            t->leafPosix = posix;
            if (err == noErr) {
                t->item = child;
                t->exists = true;
            }
            return err;
        }
        // A missing folder halfway is dirNFErr, so that it is not taken for an item that could be
        // created.
        if (err != noErr)
            return err == fnfErr ? OSErr(dirNFErr) : err;
        if (child.node->kind != Kind::Directory)
            return dirNFErr;
        cur = child;
    }
    // The address names a folder itself.
    t->item = cur;
    t->exists = true;
    // The folder around it is extra information; failing to locate it does not fail the call,
    // since the folder addressed was found.
    if (!IsVolumeRoot(cur.node) && cur.node->parent) {
        if (Locate(cur.node->parent, &t->folder) == noErr)
            t->haveFolder = true;
    }
    return noErr;
}

OSErr ResolveExisting(int16_t vRefNum, int32_t dirID, ConstStr255Param name, Located* out)
{
    Target t;
    const OSErr err = ResolveHFS(vRefNum, dirID, name, &t);
    if (err != noErr)
        return err;
    *out = t.item;
    return noErr;
}

OSErr ResolveSpec(const FSSpec* spec, Located* out)
{
    if (!spec)
        return paramErr;
    // The name field holds 63 characters; a greater length byte would make the code read beyond
    // it.
    if (spec->name[0] > 63)
        return bdNamErr;
    return ResolveExisting(spec->vRefNum, spec->parID, spec->name, out);
}

// ---------------------------------------------------------------------------------------
// Catalogue information

bool IsLocked(const ItemStat& st)
{
    // Locked means that nobody may write: 0444 is locked, 0464 is not. A link is never locked,
    // since its own mode bits say nothing about its contents.
    return !S_ISLNK(st.mode) && (st.mode & 0222) == 0;
}

// Sets both flags, to false when no probe is installed: without one, nothing counts as open.
bool IsBusy(const ItemStat& st, bool* dataOpen, bool* rsrcOpen)
{
    *dataOpen = *rsrcOpen = false;
    if (FSOpenForkProbe probe = gOpenForkProbe.load())
        probe(st.id.dev, st.id.ino, dataOpen, rsrcOpen);
    return *dataOpen || *rsrcOpen;
}

// The 32 bytes of Finder information in disk order; a symbolic link reads as an alias file.
void FinderInfoOf(const Located& item, uint8_t raw[32])
{
    // A link has no stored information of its own here, so a fixed record is made up for it: four
    // letters of type, four of creator, then the upper byte of the flags word, which disk order
    // puts first.
    if (item.node->kind == Kind::Link) {
        std::memset(raw, 0, 32);
        std::memcpy(raw, "slnkrhap", 8);
        raw[8] = kIsAlias >> 8;
        return;
    }
    // A listing may have read these bytes already on a helper thread (LookAheadAt); using them
    // saves a second read for each item.
    if (item.finderInfoRead) {
        std::memcpy(raw, item.finderInfo, 32);
        return;
    }
    ReadFinderInfoRaw(item.path, raw);
}

// Reads all names but "." and "..", sorted by their bytes. Returns 0 or an errno; after an error
// halfway, names may hold part of the listing.
int ReadListing(const std::string& path, std::vector<std::string>* names)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return errno;
    names->clear();
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it has to start at zero.
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names->emplace_back(e->d_name);
    }
    // Saved at once, as closedir may change errno.
    const int e = errno;
    closedir(dir);
    if (e != 0)
        return e;
    // readdir promises no order; the sort gives an index the same item from one call to the next
    // while the folder is unchanged.
    std::sort(names->begin(), names->end());
    return 0;
}

// How far a folder's last change must lie before a listing is read for the listing to be kept.
constexpr int64_t kListingSettleNs = 100000000;

int64_t Nanoseconds(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder's sorted listing, kept between index look-ups while the folder is unchanged.
int IndexedListing(const Located& dir, bool refresh, const std::vector<std::string>** out)
{
    Node* n = dir.node;
    // A listing is trusted while the folder's times are unchanged, and only once those
    // times lie clearly before the moment it was read: file-system clocks can be coarse,
    // so a change in the same tick would otherwise go unnoticed.
    const bool settled = n->listingValid && SameTime(n->listingMtime, dir.st.mtime) &&
                         SameTime(n->listingCtime, dir.st.ctime) && n->listingSettled;
    if (refresh || !settled) {
        // Marked invalid first, so that a read that fails halfway leaves nothing that looks like a
        // good listing.
        n->listingValid = false;
        timespec readAt{};
        // The clock is read before the folder, so a change made while it is being read does not
        // count as lying before the read.
        clock_gettime(CLOCK_REALTIME, &readAt);
        const int e = ReadListing(dir.path, &n->listing);
        if (e != 0)
            return e;
        // These times come from a look taken before the names were read. A change in between makes
        // the next look differ, and the folder is read again.
        n->listingMtime = dir.st.mtime;
        n->listingCtime = dir.st.ctime;
        n->listingValid = true;
        const int64_t changedNs = std::max(Nanoseconds(dir.st.mtime), Nanoseconds(dir.st.ctime));
        // With a last change 40 ms before the read, the listing serves this call but is read again
        // at the next; with a change two seconds old it is kept.
        n->listingSettled = Nanoseconds(readAt) - changedNs > kListingSettleNs;
    }
    *out = &n->listing;
    return 0;
}

// Counts the entries, hidden ones included. A folder that cannot be opened counts as empty, as no
// error can be reported from here.
uint32_t Valence(const Located& item)
{
    if (item.node->kind != Kind::Directory)
        return 0;
    uint32_t count = 0;
    if (DIR* dir = opendir(item.path.c_str())) {
        while (struct dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ++count;
        closedir(dir);
    }
    return count;
}

// Fills the fields asked for and leaves the others as they were, so the caller's record may hold
// old values there. Costs differ: most fields come from the stat at hand, while the valence, the
// Finder information and the resource size go back to the disk.
void FillCatalogInfo(const Located& item, FSCatalogInfoBitmap which, FSCatalogInfo* info)
{
    const Node* n = item.node;
    const ItemStat& st = item.st;
    const bool folder = n->kind == Kind::Directory;
    if (which & kFSCatInfoTextEncoding)
        info->textEncodingHint = kTextEncodingUTF8;
    if (which & kFSCatInfoNodeFlags) {
        uint16_t flags = 0;
        if (folder)
            flags |= kFSNodeIsDirectoryMask;
        if (IsLocked(st))
            flags |= kFSNodeLockedMask;
        bool dataOpen, rsrcOpen;
        // The probe is asked for files only; a folder never shows as open.
        if (!folder && IsBusy(st, &dataOpen, &rsrcOpen))
            flags |= kFSNodeForkOpenMask | (dataOpen ? kFSNodeDataOpenMask : 0) | (rsrcOpen ? kFSNodeResOpenMask : 0);
        if (!folder && st.nlink > 1)
            flags |= kFSNodeHardLinkMask;
        info->nodeFlags = flags;
    }
    if (which & kFSCatInfoVolume)
        info->volume = n->volume->refNum;
    if (which & kFSCatInfoParentDirID)
        info->parentDirID = IsVolumeRoot(n) || !n->parent ? fsRtParID : n->parent->nodeID;
    if (which & kFSCatInfoNodeID)
        info->nodeID = n->nodeID;
    if (which & kFSCatInfoSharingFlags)
        info->sharingFlags = 0;
    if (which & kFSCatInfoUserPrivs)
        info->userPrivileges = 0;
    // Falls back on the modification time where the file system keeps no birth time.
    if (which & kFSCatInfoCreateDate)
        UnixToUTCDateTime(st.hasBtime ? st.btime : st.mtime, &info->createDate);
    if (which & kFSCatInfoContentMod) {
        UnixToUTCDateTime(st.mtime, &info->contentModDate);
        // Kept at full precision, so that a caller who reads this date and later sets it again
        // gets the exact time back (ExactTime).
        item.node->readMtime = st.mtime;
    }
    if (which & kFSCatInfoAttrMod)
        UnixToUTCDateTime(st.ctime, &info->attributeModDate);
    if (which & kFSCatInfoAccessDate) {
        UnixToUTCDateTime(st.atime, &info->accessDate);
        item.node->readAtime = st.atime;
    }
    if (which & kFSCatInfoBackupDate)
        info->backupDate = UTCDateTime{};
    if (which & kFSCatInfoPermissions) {
        info->permissions[0] = st.uid;
        info->permissions[1] = st.gid;
        info->permissions[2] = st.mode;
        info->permissions[3] = 0;
    }
    // The two halves lie in one block of 32 bytes, read once even when both are wanted; the second
    // half starts at byte 16.
    if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
        uint8_t raw[32];
        FinderInfoOf(item, raw);
        if (which & kFSCatInfoFinderInfo)
            FinderInfoToHost(raw, folder, info->finderInfo);
        if (which & kFSCatInfoFinderXInfo)
            ExtFinderInfoToHost(raw + 16, folder, info->extFinderInfo);
    }
    if (which & kFSCatInfoValence)
        info->valence = Valence(item);
    if (which & kFSCatInfoDataSizes) {
        info->dataLogicalSize = folder ? 0 : st.size;
        // The system counts blocks in units of 512 bytes whatever the file system's own block
        // size: 8 blocks are 4096 bytes. For a sparse file this can be less than the logical size.
        info->dataPhysicalSize = folder ? 0 : st.blocks * 512;
    }
    if (which & kFSCatInfoRsrcSizes) {
        const uint64_t rsrc = n->kind == Kind::File ? ResourceForkSize(item.path) : 0;
        info->rsrcLogicalSize = rsrc;
        info->rsrcPhysicalSize = rsrc;
    }
}

// Sets either time and leaves a null one as it is. utimensat expects the access time first and the
// modification time second, the reverse of the parameters here.
int SetTimes(const std::string& path, const timespec* mtime, const timespec* atime)
{
    struct timespec times[2];
    times[0] = atime ? *atime : timespec{0, UTIME_OMIT};
    times[1] = mtime ? *mtime : timespec{0, UTIME_OMIT};
    if (!mtime && !atime)
        return 0;
    // Works on a link itself, not on what it points to, in line with the rest of the catalogue.
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool SameDate(const UTCDateTime& a, const UTCDateTime& b)
{
    return a.highSeconds == b.highSeconds && a.lowSeconds == b.lowSeconds && a.fraction == b.fraction;
}

// The time to set for a date: the exact time last read when the date is that one.
timespec ExactTime(const UTCDateTime& date, const timespec& lastRead)
{
    UTCDateTime read;
    UnixToUTCDateTime(lastRead, &read);
    // A zero lastRead means that nothing was read yet; it must not match a date that happens to be
    // the start of the Unix era.
    if ((lastRead.tv_sec || lastRead.tv_nsec) && SameDate(read, date))
        return lastRead;
    return UTCDateTimeToUnix(date);
}

// Takes write permission from everyone or gives it back to the owner: 0644 locks to 0444, and 0444
// unlocks to 0644. An item that somebody may already write is left as it is when unlocking. The
// group's and others' write bits are not remembered by the lock.
OSErr ChangeLock(const Located& item, bool lock)
{
    // A link cannot be locked, but unlocking one succeeds since it never is.
    if (item.node->kind == Kind::Link)
        return lock ? errFSOperationNotSupported : noErr;
    const mode_t mode = item.st.mode & 07777;
    const mode_t wanted = lock ? (mode & ~0222) : (mode | ((mode & 0222) ? 0 : S_IWUSR));
    if (wanted == mode)
        return noErr;
    return chmod(item.path.c_str(), wanted) == 0 ? OSErr(noErr) : ErrnoStatus(errno);
}

// Writes the Finder information (host-order halves; NULL keeps a half) when it changes.
OSErr WriteFinderInfo(const Located& item, const uint8_t* hostInfo, const uint8_t* hostExtInfo)
{
    if (item.node->kind == Kind::Link)
        return errFSOperationNotSupported;
    const bool folder = item.node->kind == Kind::Directory;
    uint8_t raw[32], updated[32];
    // Starts from what is stored, so that the half the caller leaves out survives the write.
    ReadFinderInfoRaw(item.path, raw);
    std::memcpy(updated, raw, 32);
    if (hostInfo)
        FinderInfoToDisk(hostInfo, folder, updated);
    if (hostExtInfo)
        ExtFinderInfoToDisk(hostExtInfo, folder, updated + 16);
    // Writing equal bytes would touch the item for nothing.
    if (std::memcmp(raw, updated, 32) == 0)
        return noErr;
    const int e = WriteFinderInfoRaw(item.path, updated);
    return e == 0 ? OSErr(noErr) : ErrnoStatus(e);
}

OSErr SetCatalogInfo(Located& item, FSCatalogInfoBitmap which, const FSCatalogInfo* info)
{
    // Refused before anything is touched, so a request that contains fields that cannot be set
    // changes nothing.
    if (which & ~kFSCatInfoSettableInfo)
        return errFSBadInfoBitmap;
    if (which && !info)
        return paramErr;
    const bool isLink = item.node->kind == Kind::Link;
    const bool wantLock = (which & kFSCatInfoNodeFlags) && (info->nodeFlags & kFSNodeLockedMask);
    // Unlock and change permissions first, so that the attribute writes are allowed.
    if ((which & kFSCatInfoNodeFlags) && !wantLock) {
        const OSErr err = ChangeLock(item, false);
        if (err != noErr)
            return err;
        // The mode has just changed, and the permission step below compares against item.st.
        StatItem(item.path, &item.st);
    }
    if ((which & kFSCatInfoPermissions) && !isLink) {
        const uid_t uid = info->permissions[0];
        const gid_t gid = info->permissions[1];
        // Owner and mode are written only when they differ, so that handing back the values just
        // read does not fail for a user who may not change them. For a link both are skipped
        // without an error.
        if ((uid != item.st.uid || gid != item.st.gid) && lchown(item.path.c_str(), uid, gid) != 0)
            return ErrnoStatus(errno);
        const mode_t mode = info->permissions[2] & 07777;
        if (mode != (item.st.mode & 07777) && chmod(item.path.c_str(), mode) != 0)
            return ErrnoStatus(errno);
        StatItem(item.path, &item.st);
    }
    if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
        const OSErr err = WriteFinderInfo(item, (which & kFSCatInfoFinderInfo) ? info->finderInfo : nullptr,
                                          (which & kFSCatInfoFinderXInfo) ? info->extFinderInfo : nullptr);
        if (err != noErr)
            return err;
    }
    // Dates are written only when they change, so that a value read back and written
    // again keeps the file's finer time stamp.
    timespec mtime{}, atime{};
    const timespec* mp = nullptr;
    const timespec* ap = nullptr;
    if (which & kFSCatInfoContentMod) {
        UTCDateTime now;
        UnixToUTCDateTime(item.st.mtime, &now);
        // The comparison uses the caller's date format, not the file's time: a date that reads the
        // same is no change, even though the file's own stamp is finer.
        if (!SameDate(now, info->contentModDate)) {
            mtime = ExactTime(info->contentModDate, item.node->readMtime);
            mp = &mtime;
        }
    }
    if (which & kFSCatInfoAccessDate) {
        UTCDateTime now;
        UnixToUTCDateTime(item.st.atime, &now);
        if (!SameDate(now, info->accessDate)) {
            atime = ExactTime(info->accessDate, item.node->readAtime);
            ap = &atime;
        }
    }
    // Both dates go in one call; null pointers leave the matching time alone, and two nulls do
    // nothing.
    if (const int e = SetTimes(item.path, mp, ap); e != 0)
        return ErrnoStatus(e);
    // The lock comes last because it takes away the write permission that the steps above may
    // need. The new look at the item is needed since the permission step may have given it another
    // mode.
    if (wantLock) {
        StatItem(item.path, &item.st);
        const OSErr err = ChangeLock(item, true);
        if (err != noErr)
            return err;
    }
    StatItem(item.path, &item.st);
    return noErr;
}

// The fields of the old parameter block are signed 32-bit numbers: a file of 3 GB shows as
// 0x7FFFFFFF rather than as a negative size.
int32_t Clip31(uint64_t v)
{
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v);
}

// Fills the old parameter block from the same information as FSGetCatalogInfo. The fields before
// the fork of files and folders are common to both forms of the block.
void FillCInfo(const Located& item, CInfoPBRec* pb)
{
    FSCatalogInfo info{};
    // The valence is left out here because counting means reading the folder; it is fetched once
    // below, for folders only.
    FillCatalogInfo(item, kFSCatInfoGettableInfo & ~kFSCatInfoValence, &info);
    const Node* n = item.node;
    const bool folder = n->kind == Kind::Directory;
    HFileInfo& f = pb->hFileInfo;
    f.ioVRefNum = n->volume->refNum;
    f.ioFRefNum = 0;
    f.ioFVersNum = 0;
    f.ioACUser = 0;
    uint8_t attrib = 0;
    if (info.nodeFlags & kFSNodeLockedMask)
        attrib |= kioFlAttribLockedMask;
    if (info.nodeFlags & kFSNodeResOpenMask)
        attrib |= kioFlAttribResOpenMask;
    if (info.nodeFlags & kFSNodeDataOpenMask)
        attrib |= kioFlAttribDataOpenMask;
    if (info.nodeFlags & kFSNodeForkOpenMask)
        attrib |= kioFlAttribFileOpenMask;
    if (folder)
        attrib |= kioFlAttribDirMask;
    f.ioFlAttrib = static_cast<int8_t>(attrib);
    const uint32_t crDat = UnixToLocalMacSeconds(item.st.hasBtime ? item.st.btime.tv_sec : item.st.mtime.tv_sec);
    const uint32_t mdDat = UnixToLocalMacSeconds(item.st.mtime.tv_sec);
    // PBSetCatInfoSync compares against this, so that a block read and written back keeps the
    // fraction of a second that the block cannot hold.
    item.node->readMtime = item.st.mtime;
    if (folder) {
        DirInfo& d = pb->dirInfo;
        std::memcpy(&d.ioDrUsrWds, info.finderInfo, 16);
        d.ioDrDirID = static_cast<int32_t>(n->nodeID);
        const uint32_t valence = Valence(item);
        // The count field has 16 bits; a folder with 70000 items reports 65535.
        d.ioDrNmFls = static_cast<uint16_t>(std::min<uint32_t>(valence, 0xFFFF));
        std::memset(d.filler3, 0, sizeof d.filler3);
        d.ioDrCrDat = crDat;
        d.ioDrMdDat = mdDat;
        d.ioDrBkDat = 0;
        std::memcpy(&d.ioDrFndrInfo, info.extFinderInfo, 16);
        d.ioDrParID = static_cast<int32_t>(info.parentDirID);
    } else {
        std::memcpy(&f.ioFlFndrInfo, info.finderInfo, 16);
        // The item's own ID replaces the folder ID that came in, so a caller stepping through an
        // index has to set the folder ID again before each call.
        f.ioDirID = static_cast<int32_t>(n->nodeID);
        f.ioFlStBlk = 0;
        f.ioFlLgLen = Clip31(info.dataLogicalSize);
        f.ioFlPyLen = Clip31(info.dataPhysicalSize);
        f.ioFlRStBlk = 0;
        f.ioFlRLgLen = Clip31(info.rsrcLogicalSize);
        f.ioFlRPyLen = Clip31(info.rsrcPhysicalSize);
        f.ioFlCrDat = crDat;
        f.ioFlMdDat = mdDat;
        f.ioFlBkDat = 0;
        std::memcpy(&f.ioFlXFndrInfo, info.extFinderInfo, 16);
        f.ioFlParID = static_cast<int32_t>(info.parentDirID);
        f.ioFlClpSiz = 0;
    }
}

// The item at a 1-based index of a folder in name order.
OSErr IndexedItem(const Located& dir, int index, Located* out)
{
    // The first try may use the listing kept with the folder. When the item it names is gone, the
    // second try reads the folder afresh, and the index then means a position in the new order.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::vector<std::string>* names = nullptr;
        const int e = IndexedListing(dir, attempt > 0, &names);
        if (e != 0)
            return ErrnoStatus(e);
        if (index < 1 || static_cast<size_t>(index) > names->size())
            return fnfErr;
        const std::string name = (*names)[static_cast<size_t>(index) - 1];
        const std::string path = Join(dir.path, name);
        const int se = StatItem(path, &out->st);
        if (se == 0) {
            out->node = NodeForItem(dir.node, name, out->st);
            out->path = path;
            return noErr;
        }
        if (se != ENOENT)
            return ErrnoStatus(se);
        // Gone since the listing was read: read the folder again.
    }
    return fnfErr;
}

// Checks in a fixed order, which decides the status: an empty name is missing, a null pointer is a
// bad parameter, and a name that is too long, will not convert or is "." or ".." is a bad name.
OSErr ValidateUnicodeName(uint32_t nameLength, const UniChar* name, std::string* posix)
{
    if (nameLength == 0)
        return errFSMissingName;
    if (!name)
        return paramErr;
    if (nameLength > 255 || !UnicodeToPosixName(name, nameLength, posix) || posix->empty())
        return bdNamErr;
    if (*posix == "." || *posix == "..")
        return bdNamErr;
    return noErr;
}

// A Pascal name that becomes one POSIX name (no path syntax).
OSErr PascalLeafName(ConstStr255Param name, std::string* posix)
{
    // Stricter than ResolveHFS: this is one name for an item to get, so a colon is refused instead
    // of being read as a path.
    if (!name || name[0] == 0)
        return bdNamErr;
    const std::string mac(reinterpret_cast<const char*>(name + 1), name[0]);
    if (!MacNameToPosix(mac, posix))
        return bdNamErr;
    return noErr;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    return RenameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

// Called after changes made here. The times of the folder may not move within one clock tick, so
// they alone would not show that the kept listing is out of date.
void InvalidateListing(Node* dir)
{
    if (dir)
        dir->listingValid = false;
}

// Renames in place and updates the record, so the node ID and all references stay good. A name
// already taken gives dupFNErr, never a replacement.
OSErr RenameItem(Located& item, const std::string& newPosix)
{
    if (IsVolumeRoot(item.node) || !item.node->parent)
        return errFSOperationNotSupported;
    if (IsLocked(item.st))
        return fLckdErr;
    // Nothing to do; going on would find the item's own name taken and report a duplicate.
    if (newPosix == item.node->name)
        return noErr;
    const std::string dirPath = item.path.substr(0, item.path.rfind('/'));
    // The folder comes from the path just located and not from cached names. For "/a" the part
    // before the slash is empty and stands for "/".
    const std::string to = Join(dirPath.empty() ? "/" : dirPath, newPosix);
    const int e = RenameNoReplace(item.path, to);
    if (e != 0)
        return ErrnoStatus(e);
    item.node->name = newPosix;
    item.path = to;
    InvalidateListing(item.node->parent);
    return noErr;
}

// Moves the item into destDir under newName (its own name when null), in one rename.
OSErr MoveItem(Located& item, const Located& destDir, const std::string* newName = nullptr)
{
    if (IsVolumeRoot(item.node) || !item.node->parent)
        return badMovErr;
    if (destDir.node->kind != Kind::Directory)
        return dirNFErr;
    // Compared by volume before the disk is touched: a rename cannot cross volumes, and nothing
    // here copies.
    if (destDir.node->volume != item.node->volume)
        return diffVolErr;
    const std::string& name = newName ? *newName : item.node->name;
    const std::string to = Join(destDir.path, name);
    const int e = RenameNoReplace(item.path, to);
    if (e == EINVAL)
        return badMovErr; // into itself
    if (e != 0)
        return ErrnoStatus(e);
    // Both folders changed, so neither kept listing may be used again. The old parent has to be
    // marked before the record is given its new one.
    InvalidateListing(item.node->parent);
    InvalidateListing(destDir.node);
    item.node->parent = destDir.node;
    item.node->name = name;
    item.path = to;
    return noErr;
}

// Removes a file, a link or an empty folder. The record stays in the table, since others may point
// at it; references to the item then fail because nothing is found on disk.
OSErr DeleteItem(const Located& item)
{
    if (IsVolumeRoot(item.node) || !item.node->parent)
        return fBsyErr;
    if (IsLocked(item.st))
        return fLckdErr;
    bool dataOpen, rsrcOpen;
    if (item.node->kind != Kind::Directory && IsBusy(item.st, &dataOpen, &rsrcOpen))
        return fBsyErr;
    const int rc = item.node->kind == Kind::Directory ? rmdir(item.path.c_str()) : unlink(item.path.c_str());
    // A folder that still has contents may be answered with either code; both are to reach the
    // caller as fBsyErr, not as a duplicate name.
    if (rc != 0)
        return ErrnoStatus(errno == EEXIST ? ENOTEMPTY : errno);
    InvalidateListing(item.node->parent);
    return noErr;
}

// Creates a file or folder named posix in dir; on success out holds the new item.
OSErr CreateItem(const Located& dir, const std::string& posix, bool folder, Located* out)
{
    if (dir.node->kind != Kind::Directory)
        return dirNFErr;
    const std::string path = Join(dir.path, posix);
    if (folder) {
        if (mkdir(path.c_str(), 0777) != 0)
            return ErrnoStatus(errno);
    } else {
        // O_EXCL makes the test and the creation one step, so an existing file is never opened or
        // emptied; it gives dupFNErr. A link with that name counts as existing, even when it
        // points nowhere.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return ErrnoStatus(errno);
        close(fd);
    }
    // Marked as soon as the item exists, even if the look below then fails.
    InvalidateListing(dir.node);
    const int e = StatItem(path, &out->st);
    if (e != 0)
        return ErrnoStatus(e);
    out->node = NodeForItem(dir.node, posix, out->st);
    out->path = path;
    return noErr;
}

// Undoes CreateItem when a later step fails. Errors are ignored: the caller is already reporting
// the first one.
void RemoveCreated(const Located& item)
{
    if (item.node->kind == Kind::Directory)
        rmdir(item.path.c_str());
    else
        unlink(item.path.c_str());
    InvalidateListing(item.node->parent);
}

OSErr SetFileTypeCreator(const Located& item, OSType creator, OSType fileType)
{
    // Two zeros mean that nothing was asked for, which spares plain files a stored attribute and
    // lets DirCreate share this path.
    if (!creator && !fileType)
        return noErr;
    FileInfo fi{};
    fi.fileType = fileType;
    fi.fileCreator = creator;
    uint8_t host[16];
    // The type and the creator are in host order here; WriteFinderInfo turns them into disk order.
    // The other fields of this half are written as zero, and the extended half is kept.
    std::memcpy(host, &fi, 16);
    return WriteFinderInfo(item, host, nullptr);
}

// Creation begins with a look-up that is expected to fail: success means the name is taken, and
// fnfErr with a folder means that it is free. Any other status, such as dirNFErr, goes back as it
// is.
OSErr HCreateLocked(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, OSType creator, OSType fileType,
                    bool folder, Located* created)
{
    Target t;
    OSErr err = ResolveHFS(vRefNum, dirID, fileName, &t);
    if (err == noErr)
        return dupFNErr;
    if (err != fnfErr || !t.haveFolder)
        return err;
    if (t.leafMac.size() > 255 || t.leafPosix.empty())
        return bdNamErr;
    err = CreateItem(t.folder, t.leafPosix, folder, created);
    if (err != noErr)
        return err;
    err = SetFileTypeCreator(*created, creator, fileType);
    if (err != noErr) {
        // A file without the type and creator asked for is worse than none, so the new item is
        // taken away again.
        RemoveCreated(*created);
        return err;
    }
    return noErr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Conversions

namespace
{

// The FSSpec of a POSIX path; fnfErr (with the FSSpec filled) when only the last component is missing.
OSErr PosixPathSpec(std::string path, FSSpec* spec)
{
    if (path.find('\0') != std::string::npos)
        return bdNamErr;
    Node* node = nullptr;
    int e = NodeForPath(path, false, &node, nullptr);
    if (e == 0) {
        SpecOfNode(node, spec);
        return noErr;
    }
    // Only a missing component is worth a second look below; a refusal or a path through a file
    // ends here.
    if (e != ENOENT)
        return ErrnoStatus(e);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    // The caller passes paths that begin with a slash, so one is always found: "/tmp/new" gives
    // the leaf "new" and the folder "/tmp".
    const std::string leaf = path.substr(slash + 1);
    Node* dir = nullptr;
    e = NodeForPath(slash == 0 ? "/" : path.substr(0, slash), true, &dir, nullptr);
    if (e != 0)
        return e == ENOENT ? OSErr(dirNFErr) : ErrnoStatus(e);
    if (dir->kind != Kind::Directory)
        return dirNFErr;
    const std::u16string u = PosixNameToUnicode(leaf);
    std::string mac;
    // The leaf has no record and so no node ID, which leaves nothing to mangle it with: it must
    // fit the FSSpec as it stands.
    if (leaf.empty() || !UnicodeToMacRomanName(u.data(), u.size(), &mac) || mac.size() > 63)
        return bdNamErr;
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = dir->volume->refNum;
    spec->parID = static_cast<int32_t>(dir->nodeID);
    WritePascal(spec->name, mac, 63);
    return fnfErr;
}

} // namespace

OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef)
{
    if (!source || !newRef)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveSpec(source, &item);
    if (err == noErr)
        MakeRef(item.node, newRef);
    return err;
}

OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FSSpec* spec)
{
    if (!spec)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    // A name that starts with a slash, with no volume and no folder given, is read as a POSIX path
    // such as "/usr/lib". With either of the two given, the slash is an ordinary character of a
    // name.
    if (vRefNum == 0 && dirID == 0 && fileName && fileName[0] > 0 && fileName[1] == '/')
        return PosixPathSpec(std::string(reinterpret_cast<const char*>(fileName + 1), fileName[0]), spec);
    Target t;
    const OSErr err = ResolveHFS(vRefNum, dirID, fileName, &t);
    if (err == noErr) {
        SpecOfNode(t.item.node, spec);
        return noErr;
    }
    // Covers two cases of fnfErr: a missing item in a folder that was found, and a volume name
    // that does not match. Other failures leave spec unwritten.
    if (err == fnfErr && t.volume && (t.haveFolder || dirID == static_cast<int32_t>(fsRtParID))) {
        // The folder exists: describe the item that could be made there.
        if (t.leafMac.size() > 63)
            return bdNamErr;
        std::memset(spec, 0, sizeof *spec);
        spec->vRefNum = t.volume->refNum;
        spec->parID = t.haveFolder ? static_cast<int32_t>(t.folder.node->nodeID) : static_cast<int32_t>(fsRtParID);
        WritePascal(spec->name, t.leafMac, 63);
    }
    return err;
}

// Makes a reference to an existing child. A link is not followed, so the reference names the link.
// The unnamed parameter is ignored.
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name, uint32_t, FSRef* newRef)
{
    if (!parentRef || !newRef)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located dir;
    OSErr err = ResolveFolderRef(parentRef, &dir);
    if (err != noErr)
        return err;
    std::string posix;
    err = ValidateUnicodeName(nameLength, name, &posix);
    if (err != noErr)
        return err;
    const std::string path = Join(dir.path, posix);
    ItemStat st;
    const int e = StatItem(path, &st);
    if (e != 0)
        return ErrnoStatus(e);
    MakeRef(NodeForItem(dir.node, posix, st), newRef);
    return noErr;
}

OSStatus FSPathMakeRef(const uint8_t* path, FSRef* ref, Boolean* isDirectory)
{
    if (!path || !ref)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    LoadVolumes(true);
    Node* node = nullptr;
    // A link in last place is recorded as itself; FSResolveAliasFile is the step that follows it.
    const int e = NodeForPath(reinterpret_cast<const char*>(path), false, &node, nullptr);
    if (e != 0)
        return FSStatusFromErrno(e);
    MakeRef(node, ref);
    if (isDirectory)
        *isDirectory = node->kind == Kind::Directory;
    return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, uint8_t* path, uint32_t maxPathSize)
{
    return FSRefMakePathAndMode(ref, path, maxPathSize, nullptr);
}

OSStatus FSRefMakeListedPath(const FSRef* ref, uint8_t* path, uint32_t maxPathSize)
{
    return FSRefMakeListedPathAndIdentity(ref, path, maxPathSize, nullptr, nullptr, nullptr);
}

OSStatus FSRefMakeListedPathAndIdentity(const FSRef* ref, uint8_t* path, uint32_t maxPathSize, uint32_t* outType,
                                        uint64_t* outDevice, uint64_t* outInode)
{
    // Answers from the records alone, without a look at the disk: quick, but the path is the one
    // last seen and may be out of date. FSRefMakePathAndMode is the form that checks.
    if (!ref || !path)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Node* node = nullptr;
    const OSErr err = FindRefNode(ref, &node);
    if (err != noErr)
        return err;
    const std::string listed = CachedPath(node);
    // The closing NUL counts too: a path of 10 bytes needs a buffer of 11. Nothing is written when
    // it does not fit.
    if (listed.size() + 1 > maxPathSize)
        return pathTooLongErr;
    std::memcpy(path, listed.c_str(), listed.size() + 1);
    if (outType) {
        // Gives the file-type bits of a mode without any permissions; kinds other than file,
        // folder and link give 0.
        switch (node->kind) {
        case Kind::File:
            *outType = S_IFREG;
            break;
        case Kind::Directory:
            *outType = S_IFDIR;
            break;
        case Kind::Link:
            *outType = S_IFLNK;
            break;
        default:
            *outType = 0;
            break;
        }
    }
    if (outDevice)
        *outDevice = uint64_t(node->id.dev);
    if (outInode)
        *outInode = uint64_t(node->id.ino);
    return noErr;
}

// Tells whether the folder around an item is no longer where it was listed. True needs clear
// evidence: the place is empty, or something else is there. An unknown reference, a root or an
// error such as a refused look gives false.
bool FSRefListedFolderIsGone(const FSRef* ref)
{
    if (!ref)
        return false;
    std::lock_guard<std::mutex> lock(Lock());
    Node* node = nullptr;
    if (FindRefNode(ref, &node) != noErr || !node->parent)
        return false;
    const Node* folder = node->parent;
    ItemStat st;
    const int e = StatItem(CachedPath(folder), &st);
    if (e == ENOENT || e == ENOTDIR)
        return true;
    if (e != 0)
        return false;
    return KindOfMode(st.mode) != Kind::Directory || st.id.dev != folder->id.dev || st.id.ino != folder->id.ino;
}

// Locates the item on disk first, so the path is current even after a rename by another program.
// The mode comes from that same look.
OSStatus FSRefMakePathAndMode(const FSRef* ref, uint8_t* path, uint32_t maxPathSize, uint32_t* outMode)
{
    if (!ref || !path)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveRef(ref, &item);
    if (err != noErr)
        return err;
    if (item.path.size() + 1 > maxPathSize)
        return pathTooLongErr;
    std::memcpy(path, item.path.c_str(), item.path.size() + 1);
    if (outMode)
        *outMode = item.st.mode;
    return noErr;
}

OSStatus FSRefMakeFileURL(const FSRef* ref, char* url, uint32_t maxSize)
{
    if (!ref || !url)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveRef(ref, &item);
    if (err != noErr)
        return err;
    std::string text = "file://";
    static const char hex[] = "0123456789ABCDEF";
    // Works on bytes, not characters: a space becomes %20, and an e with acute accent, stored as
    // C3 A9, becomes %C3%A9.
    for (unsigned char c : item.path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back('%');
            text.push_back(hex[c >> 4]);
            text.push_back(hex[c & 15]);
        }
    }
    // A folder's URL ends in a slash; the root's path already brings one.
    if (item.node->kind == Kind::Directory && text.back() != '/')
        text.push_back('/');
    if (text.size() + 1 > maxSize)
        return pathTooLongErr;
    std::memcpy(url, text.c_str(), text.size() + 1);
    return noErr;
}

OSStatus FSFileURLMakeRef(const char* url, FSRef* ref, Boolean* isDirectory)
{
    if (!url || !ref)
        return paramErr;
    std::string s(url);
    if (s.size() < 5 || strncasecmp(s.c_str(), "file:", 5) != 0)
        return kFSURLNoRefErr;
    s.erase(0, 5);
    if (s.compare(0, 2, "//") == 0) {
        const size_t slash = s.find('/', 2);
        const std::string host = s.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0)
            return kFSURLNoRefErr;
        if (slash == std::string::npos)
            return kFSURLNoRefErr;
        s.erase(0, slash);
    }
    // Cut before the escapes are decoded, so that a %3F or %23 in a file name stays part of the
    // name.
    const size_t stop = s.find_first_of("?#");
    if (stop != std::string::npos)
        s.resize(stop);
    std::string path;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            path.push_back(s[i]);
            continue;
        }
        // Both digits must lie inside the string: for "%41" at the very end, i + 2 is the last
        // index and still passes.
        if (i + 2 >= s.size() || !isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(s[i + 2])))
            return kFSURLNoRefErr;
        const char c = static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        // A decoded NUL would end the path early and name some other item.
        if (c == '\0')
            return kFSURLNoRefErr;
        path.push_back(c);
        i += 2;
    }
    if (path.empty() || path[0] != '/')
        return kFSURLNoRefErr;
    const OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), ref, isDirectory);
    return err == noErr ? noErr : OSStatus(kFSURLNoRefErr);
}

// Compares bytes, without the lock and without looking at the disk, so it says whether two
// references name one record, not whether the item still exists. References taken before and after
// a rename are equal.
OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2)
{
    if (!ref1 || !ref2)
        return paramErr;
    if (std::memcmp(ref1->hidden, "KvRf", 4) != 0 || std::memcmp(ref2->hidden, "KvRf", 4) != 0)
        return errFSBadFSRef;
    return std::memcmp(ref1, ref2, sizeof(FSRef)) == 0 ? noErr : errFSRefsDifferent;
}

OSStatus FSpGetPOSIXPath(const FSSpec* spec, char* path, uint32_t maxPathSize)
{
    if (!spec || !path)
        return paramErr;
    if (spec->name[0] > 63)
        return bdNamErr;
    std::lock_guard<std::mutex> lock(Lock());
    Target t;
    const OSErr err = ResolveHFS(spec->vRefNum, spec->parID, spec->name, &t);
    std::string result;
    if (err == noErr)
        result = t.item.path;
    else if (err == fnfErr && t.haveFolder && !t.leafPosix.empty())
        result = Join(t.folder.path, t.leafPosix);
    else
        return err;
    if (result.size() + 1 > maxPathSize)
        return pathTooLongErr;
    std::memcpy(path, result.c_str(), result.size() + 1);
    return err;
}

// ---------------------------------------------------------------------------------------
// Catalogue information

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveRef(ref, &item);
    if (err != noErr)
        return err;
    if (catalogInfo && whichInfo)
        FillCatalogInfo(item, whichInfo, catalogInfo);
    if (outName)
        UnicodeNameOf(item.node, outName);
    if (fsSpec)
        SpecOfNode(item.node, fsSpec);
    if (parentRef) {
        // A root has no parent to report; the zeroed reference carries no tag and is refused by
        // later calls.
        if (IsVolumeRoot(item.node) || !item.node->parent)
            std::memset(parentRef, 0, sizeof *parentRef);
        else
            MakeRef(item.node->parent, parentRef);
    }
    return noErr;
}

OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveRef(ref, &item);
    if (err != noErr)
        return err;
    return SetCatalogInfo(item, whichInfo, catalogInfo);
}

OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock)
{
    if (!paramBlock)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    HFileInfo& f = paramBlock->hFileInfo;
    Located item;
    OSErr err = noErr;
    bool writeName = false;
    // The index picks the form: above zero, the item at that place in the folder; below zero, the
    // folder itself; zero, the item named by ioNamePtr.
    if (f.ioFDirIndex > 0 || f.ioFDirIndex < 0) {
        Located dir;
        Volume* volume = nullptr;
        bool volumeParent = false;
        err = ResolveDirectory(f.ioVRefNum, f.ioDirID, &dir, &volume, &volumeParent);
        if (err == noErr && volumeParent) {
            // The only item "in" a volume's parent is its root folder.
            Node* root = nullptr;
            // One item is to be found there, the volume's own root, so just index 1 has an answer.
            if (f.ioFDirIndex < 0 || f.ioFDirIndex > 1) {
                err = f.ioFDirIndex < 0 ? dirNFErr : fnfErr;
            } else {
                const int e = VolumeRoot(volume, &root);
                err = e != 0 ? ErrnoStatus(e) : Locate(root, &item);
            }
        } else if (err == noErr) {
            if (f.ioFDirIndex > 0)
                err = IndexedItem(dir, f.ioFDirIndex, &item);
            else
                item = dir;
        }
        // In the indexed forms the name buffer is for output and receives the name found. In the
        // named form it is the caller's input and is left alone.
        writeName = true;
    } else {
        err = ResolveExisting(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item);
    }
    if (err == noErr) {
        if (writeName && f.ioNamePtr)
            WritePascal(f.ioNamePtr, MacNameOf(item.node), 63);
        FillCInfo(item, paramBlock);
    }
    f.ioResult = err;
    return err;
}

// Writes back the Finder information and the modification date of a block that PBGetCatInfoSync
// filled; its other fields are ignored.
OSErr PBSetCatInfoSync(CInfoPBPtr paramBlock)
{
    if (!paramBlock)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    HFileInfo& f = paramBlock->hFileInfo;
    Located item;
    OSErr err = ResolveExisting(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item);
    if (err == noErr) {
        const bool folder = item.node->kind == Kind::Directory;
        uint8_t info[16], ext[16];
        if (folder) {
            std::memcpy(info, &paramBlock->dirInfo.ioDrUsrWds, 16);
            std::memcpy(ext, &paramBlock->dirInfo.ioDrFndrInfo, 16);
        } else {
            std::memcpy(info, &f.ioFlFndrInfo, 16);
            std::memcpy(ext, &f.ioFlXFndrInfo, 16);
        }
        // Links are passed over rather than refused, so that their date can still be set.
        if (item.node->kind != Kind::Link)
            err = WriteFinderInfo(item, info, ext);
        const uint32_t mdDat = folder ? paramBlock->dirInfo.ioDrMdDat : f.ioFlMdDat;
        // The block holds whole seconds, so the file's time is compared in seconds. When the date
        // is the one last read, the remembered time goes back with its fraction; otherwise the
        // fraction is zero.
        if (err == noErr && mdDat != UnixToLocalMacSeconds(item.st.mtime.tv_sec)) {
            const timespec& last = item.node->readMtime;
            const timespec mtime = (last.tv_sec || last.tv_nsec) && UnixToLocalMacSeconds(last.tv_sec) == mdDat
                                       ? last
                                       : timespec{LocalMacSecondsToUnix(mdDat), 0};
            const int e = SetTimes(item.path, &mtime, nullptr);
            err = e == 0 ? OSErr(noErr) : ErrnoStatus(e);
        }
    }
    f.ioResult = err;
    return err;
}

namespace
{

OSErr GetFInfoLocked(const Located& item, FInfo* fndrInfo)
{
    // These calls are for files: a folder answers as if no such file existed.
    if (item.node->kind == Kind::Directory)
        return fnfErr;
    FSCatalogInfo info{};
    FillCatalogInfo(item, kFSCatInfoFinderInfo, &info);
    if (fndrInfo)
        std::memcpy(fndrInfo, info.finderInfo, sizeof *fndrInfo);
    return noErr;
}

OSErr SetFInfoLocked(const Located& item, const FInfo* fndrInfo)
{
    if (!fndrInfo)
        return paramErr;
    if (item.node->kind == Kind::Directory)
        return fnfErr;
    uint8_t host[16];
    std::memcpy(host, fndrInfo, 16);
    // The null second half tells WriteFinderInfo to keep the extended information as stored.
    return WriteFinderInfo(item, host, nullptr);
}

} // namespace

// The H calls address an item by volume, folder ID and name, the FSp calls by an FSSpec. Both
// resolve it under the lock and share the work below that.
OSErr HGetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, FInfo* fndrInfo)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
    return err != noErr ? err : GetFInfoLocked(item, fndrInfo);
}

OSErr HSetFInfo(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, const FInfo* fndrInfo)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
    return err != noErr ? err : SetFInfoLocked(item, fndrInfo);
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveSpec(spec, &item);
    return err != noErr ? err : GetFInfoLocked(item, fndrInfo);
}

OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveSpec(spec, &item);
    return err != noErr ? err : SetFInfoLocked(item, fndrInfo);
}

OSErr HSetFLock(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
    return err != noErr ? err : ChangeLock(item, true);
}

OSErr HRstFLock(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
    return err != noErr ? err : ChangeLock(item, false);
}

OSErr FSpSetFLock(const FSSpec* spec)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveSpec(spec, &item);
    return err != noErr ? err : ChangeLock(item, true);
}

OSErr FSpRstFLock(const FSSpec* spec)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveSpec(spec, &item);
    return err != noErr ? err : ChangeLock(item, false);
}

// ---------------------------------------------------------------------------------------
// Creating, renaming, moving and deleting

OSErr HCreate(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, OSType creator, OSType fileType)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located created;
    return HCreateLocked(vRefNum, dirID, fileName, creator, fileType, false, &created);
}

OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, int16_t)
{
    if (!spec)
        return paramErr;
    if (spec->name[0] > 63)
        return bdNamErr;
    // Handed on without taking the lock, as HCreate takes it itself.
    return HCreate(spec->vRefNum, spec->parID, spec->name, creator, fileType);
}

OSErr DirCreate(int16_t vRefNum, int32_t parentDirID, ConstStr255Param directoryName, int32_t* createdDirID)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located created;
    const OSErr err = HCreateLocked(vRefNum, parentDirID, directoryName, 0, 0, true, &created);
    // The record for the new folder exists by now, so this ID can be used at once as a dirID.
    if (err == noErr && createdDirID)
        *createdDirID = static_cast<int32_t>(created.node->nodeID);
    return err;
}

OSErr FSpDirCreate(const FSSpec* spec, int16_t, int32_t* createdDirID)
{
    if (!spec)
        return paramErr;
    if (spec->name[0] > 63)
        return bdNamErr;
    return DirCreate(spec->vRefNum, spec->parID, spec->name, createdDirID);
}

namespace
{

// Creates a file or folder and sets its information as one operation: the arguments are tested
// before anything is made, and the item is removed again when its information cannot be set.
OSErr CreateUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name, FSCatalogInfoBitmap whichInfo,
                    const FSCatalogInfo* catalogInfo, bool folder, FSRef* newRef, FSSpec* newSpec, uint32_t* newDirID)
{
    if (!parentRef)
        return paramErr;
    if ((whichInfo & ~kFSCatInfoSettableInfo) != 0)
        return errFSBadInfoBitmap;
    if (whichInfo && !catalogInfo)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located dir;
    OSErr err = ResolveFolderRef(parentRef, &dir);
    if (err != noErr)
        return err;
    std::string posix;
    err = ValidateUnicodeName(nameLength, name, &posix);
    if (err != noErr)
        return err;
    Located created;
    err = CreateItem(dir, posix, folder, &created);
    if (err != noErr)
        return err;
    if (whichInfo) {
        err = SetCatalogInfo(created, whichInfo, catalogInfo);
        if (err != noErr) {
            // The item is new and empty: take it away again rather than leave it half made.
            RemoveCreated(created);
            return err;
        }
    }
    if (newRef)
        MakeRef(created.node, newRef);
    if (newSpec)
        SpecOfNode(created.node, newSpec);
    if (newDirID)
        *newDirID = created.node->nodeID;
    return noErr;
}

} // namespace

OSErr FSCreateFileUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec)
{
    return CreateUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, false, newRef, newSpec, nullptr);
}

OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, uint32_t nameLength, const UniChar* name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                               FSSpec* newSpec, uint32_t* newDirID)
{
    return CreateUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, true, newRef, newSpec, newDirID);
}

OSErr HRename(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, ConstStr255Param newName)
{
    std::lock_guard<std::mutex> lock(Lock());
    std::string posix;
    // The new name is tested before the item is looked up, so a bad name is reported even when the
    // item is missing.
    OSErr err = PascalLeafName(newName, &posix);
    if (err != noErr)
        return err;
    Located item;
    err = ResolveExisting(vRefNum, dirID, oldName, &item);
    return err != noErr ? err : RenameItem(item, posix);
}

OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName)
{
    if (!spec)
        return paramErr;
    if (spec->name[0] > 63)
        return bdNamErr;
    return HRename(spec->vRefNum, spec->parID, spec->name, newName);
}

// The reference passed in stays good after the rename, as the record and the identity are
// unchanged; newRef receives the same contents.
OSErr FSRenameUnicode(const FSRef* ref, uint32_t nameLength, const UniChar* name, uint32_t, FSRef* newRef)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    OSErr err = ResolveRef(ref, &item);
    if (err != noErr)
        return err;
    std::string posix;
    err = ValidateUnicodeName(nameLength, name, &posix);
    if (err == noErr)
        err = RenameItem(item, posix);
    if (err == noErr && newRef)
        MakeRef(item.node, newRef);
    return err;
}

OSErr CatMove(int16_t vRefNum, int32_t dirID, ConstStr255Param oldName, int32_t newDirID, ConstStr255Param newName)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item, dest;
    OSErr err = ResolveExisting(vRefNum, dirID, oldName, &item);
    if (err != noErr)
        return err;
    // newName names the destination folder, not the item's new name; when it is null or empty,
    // newDirID is the destination. The item keeps its own name.
    err = ResolveExisting(vRefNum, newDirID, newName, &dest);
    if (err != noErr)
        return err == fnfErr ? OSErr(dirNFErr) : err;
    return MoveItem(item, dest);
}

OSErr FSpCatMove(const FSSpec* source, const FSSpec* dest)
{
    if (!source || !dest)
        return paramErr;
    if (source->name[0] > 63 || dest->name[0] > 63)
        return bdNamErr;
    // CatMove takes one volume for both sides, so a difference has to be caught before the second
    // number is dropped.
    if (source->vRefNum != dest->vRefNum)
        return diffVolErr;
    return CatMove(source->vRefNum, source->parID, source->name, dest->parID, dest->name);
}

namespace
{

// Moves the item into the folder, under `name` when given; newRef follows it.
OSErr MoveObject(const FSRef* ref, const FSRef* destDirectory, const std::string* name, FSRef* newRef)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item, dest;
    OSErr err = ResolveRef(ref, &item);
    if (err == noErr)
        err = ResolveFolderRef(destDirectory, &dest);
    if (err == noErr)
        err = MoveItem(item, dest, name);
    if (err == noErr && newRef)
        MakeRef(item.node, newRef);
    return err;
}

} // namespace

OSErr FSMoveObject(const FSRef* ref, const FSRef* destDirectory, FSRef* newRef)
{
    return MoveObject(ref, destDirectory, nullptr, newRef);
}

OSErr FSMoveRenameObjectUTF8(const FSRef* ref, const FSRef* destDirectory, const char* name, FSRef* newRef)
{
    if (!name)
        return paramErr;
    const std::string posix(name);
    if (posix.empty())
        return errFSMissingName;
    // This name is in POSIX form already, with no swapping: a slash is refused, a colon is an
    // ordinary character.
    if (posix.size() > 255 || posix == "." || posix == ".." || posix.find('/') != std::string::npos)
        return bdNamErr;
    return MoveObject(ref, destDirectory, &posix, newRef);
}

// File systems that refuse RENAME_NOREPLACE (FUSE, NFS, 9p and ntfs-3g among them) answer the flag
// with one of these (ENOTSUP is also EOPNOTSUPP).
static bool NoReplaceRefused(int error)
{
    // EINVAL is also the answer when a folder is moved into itself. The plain rename tried
    // afterwards says EINVAL again, so the callers still report that case correctly.
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Renames without replacing an existing item, between folders given as descriptors. Returns 0 or
// an errno, EEXIST when the new name is taken. The kernel does it in one step where it can.
int RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (!from || !to)
        return EINVAL;
    if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!NoReplaceRefused(errno))
        return errno;
    // A file (or link) is linked under its new name first, which fails with EEXIST instead of
    // replacing anything, then its old name is removed; a folder, or a file system without hard
    // links, is checked, then renamed (an item that takes the name between the two is replaced).
    struct stat st;
    if (fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // Flags of 0 link a symbolic link itself rather than its target.
        if (linkat(fromFolder, from, toFolder, to, 0) == 0) {
            if (unlinkat(fromFolder, from, 0) == 0)
                return 0;
            const int e = errno;
            // The old name could not be removed, so the new one is taken away again and the item
            // is left with the name it had.
            unlinkat(toFolder, to, 0);
            return e;
        }
        // These errors mean that this item cannot get a second hard link, so the checked rename is
        // tried. Anything else, EEXIST above all, is the final answer.
        if (errno != EPERM && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
            return errno;
    }
    if (fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

OSErr FSMoveRenameObjectAt(int fromFolder, const char* name, int toFolder, const char* newName)
{
    if (!name || !newName || fromFolder < 0 || toFolder < 0)
        return paramErr;
    const std::string from(name), to(newName);
    if (to.empty())
        return errFSMissingName;
    // Each name must be a single component, so that neither can lead out of the folder held open
    // for it.
    for (const std::string* n : {&from, &to}) {
        if (n->empty() || n->size() > 255 || *n == "." || *n == ".." || n->find('/') != std::string::npos)
            return bdNamErr;
    }
    std::lock_guard<std::mutex> lock(Lock());
    ItemStat item, folder;
    // Taken before the move: the identity is what finds the item's record afterwards, when its old
    // path no longer does.
    if (const int e = StatItemAt(fromFolder, from, &item))
        return ErrnoStatus(e);
    if (const int e = StatItemAt(toFolder, std::string(), &folder))
        return ErrnoStatus(e);
    if (!S_ISDIR(folder.mode))
        return dirNFErr;
    // Tells apart what the rename would answer with EXDEV anyway; the test below still covers
    // mounts for which the device number is the same.
    if (folder.id.dev != item.id.dev)
        return diffVolErr;
    const int e = RenameNoReplaceAt(fromFolder, name, toFolder, newName);
    if (e == EXDEV)
        return diffVolErr;
    if (e == EINVAL)
        return badMovErr; // into itself
    if (e != 0)
        return ErrnoStatus(e);

    // The item's record, when there is one, follows it into the folder held open, found by its
    // identity (or by the path that folder has now, when it is the same folder).
    auto& table = Nodes().byIdentity;
    const auto moved = table.find(item.id);
    // An item never recorded needs no update: it gets a record when it is next met.
    if (moved == table.end())
        return noErr;
    Node* node = moved->second.get();
    Node* into = nullptr;
    if (const auto known = table.find(folder.id); known != table.end()) {
        into = known->second.get();
    } else {
        char self[64], path[PATH_MAX];
        // The system keeps this link pointing at the path the open folder has now, even after a
        // rename.
        snprintf(self, sizeof self, "/proc/self/fd/%d", toFolder);
        const ssize_t n = readlink(self, path, sizeof path - 1);
        if (n > 0 && path[0] == '/') {
            path[n] = '\0';
            // The path may lead to another folder by now, so the identity decides whether it is
            // the one held open.
            if (NodeForPath(path, true, &into, nullptr) != 0 || !(into->id == folder.id))
                into = nullptr;
        }
    }
    InvalidateListing(node->parent);
    // When the new folder could not be recorded, the record keeps its old place, and NodeForItem
    // corrects it when the item is met again.
    if (into && into->kind == Kind::Directory && into->volume == node->volume) {
        node->parent = into;
        node->name = to;
        InvalidateListing(into);
    }
    return noErr;
}

OSErr HDelete(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveExisting(vRefNum, dirID, fileName, &item);
    return err != noErr ? err : DeleteItem(item);
}

OSErr FSpDelete(const FSSpec* spec)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveSpec(spec, &item);
    return err != noErr ? err : DeleteItem(item);
}

OSErr FSDeleteObject(const FSRef* ref)
{
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveRef(ref, &item);
    return err != noErr ? err : DeleteItem(item);
}

// ---------------------------------------------------------------------------------------
// Iteration

// One item's look, taken ahead of the listing's position.
struct LookedAhead {
    int error = 0;
    ItemStat st;
    bool finderInfoRead = false;
    uint8_t finderInfo[32] = {};
};

struct OpaqueFSIterator {
    // The folder is kept as a reference and not as a path, so a listing can go on after the folder
    // has been renamed.
    FSRef folder;
    std::vector<std::string> names;
    size_t position = 0;
    // The looks at names[aheadStart ...], taken together in the folder `aheadFolder`; valid only
    // while no other listing has been read since (lastCall).
    std::vector<LookedAhead> ahead;
    size_t aheadStart = 0;
    std::string aheadFolder;
    bool aheadHasFinderInfo = false;
    uint64_t lastCall = 0;
};

namespace
{

// A few threads that look at the items of a listing together: each look is one or two system
// calls whose cost is mostly the call itself, so that looks taken side by side end sooner.
// One listing at a time uses them (the catalogue lock is held throughout).
class LookPool
{
  public:
    // Made once and kept for the life of the process (its threads wait for work until the
    // process ends); a child made by fork has none of them and looks on its own thread.
    static LookPool& Shared()
    {
        // Never deleted: the detached threads use the pool until the process ends, so destroying
        // it at exit would pull it from under them.
        static LookPool* pool = [] {
            pthread_atfork(nullptr, nullptr, [] { forked_ = true; });
            return new LookPool();
        }();
        return *pool;
    }
    // A child made by fork reports 1, which keeps LookAheadAt from calling run: it would wait
    // there for threads that do not exist.
    size_t size() const { return forked_ ? 1 : helpers_ + 1; }

    // Runs job(0 .. count-1) on the pool and the calling thread; returns when all have run.
    void run(size_t count, const std::function<void(size_t)>& job)
    {
        {
            // The job is set up under the mutex, and a new generation number tells the helpers
            // that it is new. Without the number a helper could run the same job twice.
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            count_ = count;
            next_.store(0);
            busy_ = helpers_;
            ++generation_;
        }
        wake_.notify_all();
        work(job, count);
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits until every helper has checked in, even one that found no index left. job belongs
        // to the caller, and a helper waking late must not touch it after this returns.
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

  private:
    LookPool()
    {
        const unsigned cores = std::thread::hardware_concurrency();
        // Leaves one core for the caller and starts at most three threads: 8 cores give 3, 2 give
        // 1. A count of 0 (unknown) gives none.
        const unsigned helpers = cores > 1 ? std::min(cores - 1, 3u) : 0u;
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                std::thread([this] { loop(); }).detach();
                ++helpers_;
            } catch (...) {
                break; // fewer helpers
            }
        }
    }

    void work(const std::function<void(size_t)>& job, size_t count)
    {
        // Each index is handed out once, so no two threads take the same item; a slow look holds
        // up one thread while the others go on.
        for (size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1))
            job(i);
    }

    void loop()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The test of the number guards against wake-ups without cause, and against a notice
            // sent before this thread began to wait.
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            const std::function<void(size_t)>* job = job_;
            const size_t count = count_;
            // Job and count were copied under the mutex, so the looks themselves run without it;
            // holding it would make them take turns.
            lock.unlock();
            work(*job, count);
            lock.lock();
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    size_t helpers_ = 0; // threads besides the caller, waiting for work
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    size_t busy_ = 0;
    uint64_t generation_ = 0;
    static inline std::atomic<bool> forked_{false};
};

// Listings read so far, for telling whether another listing was read between two reads of one.
uint64_t gListingCalls = 0;

// How many items one look ahead takes, and the fewest worth taking together.
constexpr size_t kLookAheadItems = 128;
constexpr size_t kLookAheadAtLeast = 8;

// The look ahead at names[index] of `folderPath`, taken (with the items after it) when it is not
// there yet; NULL when the items are better looked at one by one, as they are read.
const LookedAhead* LookAheadAt(OpaqueFSIterator* it, const std::string& folderPath, size_t index, bool finderInfo)
{
    // Looks taken without the Finder information cannot serve a request for it, whereas the
    // reverse is fine.
    const bool fresh = it->aheadFolder == folderPath && (it->aheadHasFinderInfo || !finderInfo);
    // With aheadStart 128 and 128 looks taken, indexes 128 to 255 are answered from here.
    if (fresh && index >= it->aheadStart && index < it->aheadStart + it->ahead.size())
        return &it->ahead[index - it->aheadStart];
    // The last batch is shorter: at index 256 of 300 names, 44 are left.
    const size_t count = std::min(kLookAheadItems, it->names.size() - index);
    LookPool& pool = LookPool::Shared();
    if (count < kLookAheadAtLeast || pool.size() < 2)
        return nullptr;
    try {
        // The slots are made before the threads start. Running out of memory here costs speed and
        // nothing else, as the caller then looks at items one by one.
        it->ahead.assign(count, LookedAhead{});
    } catch (...) {
        it->ahead.clear();
        return nullptr;
    }
    it->aheadStart = index;
    it->aheadFolder = folderPath;
    it->aheadHasFinderInfo = finderInfo;
    const std::function<void(size_t)> look = [&](size_t i) {
        // Each call writes its own slot and reads names that nobody changes meanwhile, so the
        // threads need no lock among themselves. The node table is left alone here; records are
        // made later on the calling thread.
        LookedAhead& a = it->ahead[i];
        const std::string path = Join(folderPath, it->names[index + i]);
        a.error = StatItem(path, &a.st);
        // Links are skipped because FinderInfoOf makes up their information without reading.
        if (a.error == 0 && finderInfo && !S_ISLNK(a.st.mode)) {
            ReadFinderInfoRaw(path, a.finderInfo);
            a.finderInfoRead = true;
        }
    };
    pool.run(count, look);
    return &it->ahead[0];
}

// The iterators now open. A handle is looked up here by its value before it is used, so one that
// was closed already is reported instead of being read.
std::unordered_set<OpaqueFSIterator*>& Iterators()
{
    static std::unordered_set<OpaqueFSIterator*> live;
    return live;
}

} // namespace

OSErr FSOpenIterator(const FSRef* container, FSIteratorFlags iteratorFlags, FSIterator* iterator)
{
    if (!container || !iterator)
        return paramErr;
    if (iteratorFlags & kFSIterateSubtree)
        return errFSIteratorNotSupported;
    if (iteratorFlags & ~static_cast<uint32_t>(kFSIterateDelete))
        return errFSBadIteratorFlags;
    std::lock_guard<std::mutex> lock(Lock());
    Located dir;
    OSErr err = ResolveFolderRef(container, &dir);
    if (err != noErr)
        return err;
    auto it = std::make_unique<OpaqueFSIterator>();
    // All names are read now: items added later do not appear in this iteration, and items removed
    // later are skipped when their turn comes.
    const int e = ReadListing(dir.path, &it->names);
    if (e != 0)
        return ErrnoStatus(e);
    MakeRef(dir.node, &it->folder);
    *iterator = it.release();
    Iterators().insert(*iterator);
    return noErr;
}

OSErr FSCloseIterator(FSIterator iterator)
{
    std::lock_guard<std::mutex> lock(Lock());
    if (!iterator)
        return paramErr;
    // Erased from the set before it is deleted, so closing the same iterator twice gives an error
    // the second time.
    if (Iterators().erase(iterator) == 0)
        return errFSIteratorNotFound;
    delete iterator;
    return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount* actualObjects,
                           Boolean* containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfos,
                           FSRef* refs, FSSpec* specs, HFSUniStr255* names)
{
    // Set before the first test, so that every early return leaves a count of zero.
    if (actualObjects)
        *actualObjects = 0;
    if (containerChanged)
        *containerChanged = false;
    std::lock_guard<std::mutex> lock(Lock());
    if (!iterator || Iterators().count(iterator) == 0)
        return errFSIteratorNotFound;
    if (maximumObjects == 0)
        return errFSBadItemCount;
    Located dir;
    // The folder is located again at each call. If its path changed, LookAheadAt notices and drops
    // the looks taken under the old one.
    const OSErr err = ResolveFolderRef(&iterator->folder, &dir);
    if (err != noErr)
        return err;
    // The items are looked at a good number at a time, ahead of the position; a listing read
    // in between (the caller walked into a folder) makes the looks of this one stale.
    const bool finderInfo = catalogInfos && (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo));
    if (iterator->lastCall != gListingCalls)
        iterator->ahead.clear();
    // The destructor stamps this iterator on every way out, errors included. It runs before the
    // lock is released, being declared after it, so the shared counter is still protected.
    struct CallEnd {
        OpaqueFSIterator* it;
        ~CallEnd() { it->lastCall = ++gListingCalls; }
    } callEnd{iterator};
    ItemCount count = 0;
    while (count < maximumObjects && iterator->position < iterator->names.size()) {
        // Moves on before the item is looked at: one that fails is not tried again, and the next
        // call goes on behind it.
        const size_t index = iterator->position++;
        const std::string& name = iterator->names[index];
        Located item;
        item.path = Join(dir.path, name);
        int e;
        if (const LookedAhead* ahead = LookAheadAt(iterator, dir.path, index, finderInfo)) {
            e = ahead->error;
            item.st = ahead->st;
            item.finderInfoRead = ahead->finderInfoRead;
            std::memcpy(item.finderInfo, ahead->finderInfo, sizeof item.finderInfo);
        } else {
            e = StatItem(item.path, &item.st);
        }
        if (e == ENOENT)
            continue; // removed since the folder was read
        if (e != 0)
            return ErrnoStatus(e);
        // Records are made here, one at a time and under the catalogue lock, for the items
        // actually returned.
        item.node = NodeForItem(dir.node, name, item.st);
        if (catalogInfos && whichInfo)
            FillCatalogInfo(item, whichInfo, &catalogInfos[count]);
        if (refs)
            MakeRef(item.node, &refs[count]);
        if (specs)
            SpecOfNode(item.node, &specs[count]);
        if (names)
            UnicodeNameOf(item.node, &names[count]);
        ++count;
        // Kept up to date after each item, so that an error halfway still tells the caller how
        // many entries are filled.
        if (actualObjects)
            *actualObjects = count;
    }
    // The final batch can bring items together with errFSNoMoreItems: 10 items read 8 at a time
    // give 8 with noErr, then 2 with errFSNoMoreItems. Callers have to use the count before they
    // stop.
    return count < maximumObjects ? errFSNoMoreItems : noErr;
}

// ---------------------------------------------------------------------------------------
// Aliases

namespace
{

// Follows links from item; one step unless chains is true.
OSErr ResolveLinks(const Located& start, bool chains, Located* out)
{
    // Remembers each record passed, so a circle of links ends at the first repeat; the step limit
    // ends chains that are merely too long. Something that is not a link resolves to itself.
    std::unordered_set<const Node*> seen{start.node};
    Located cur = start;
    for (int steps = 0; cur.node->kind == Kind::Link; ++steps) {
        if (steps >= kFSAliasChainLimit)
            return ELOOP;
        char target[PATH_MAX];
        // readlink adds no closing NUL, so one byte is kept back for it.
        const ssize_t n = readlink(cur.path.c_str(), target, sizeof target - 1);
        if (n < 0)
            return ErrnoStatus(errno);
        target[n] = '\0';
        std::string targetPath = target;
        if (targetPath.empty())
            return fnfErr;
        // A relative target counts from the folder that holds the link, not from the current
        // directory.
        if (targetPath[0] != '/') {
            const std::string dir = cur.path.substr(0, cur.path.rfind('/'));
            targetPath = Join(dir.empty() ? "/" : dir, targetPath);
        }
        Node* next = nullptr;
        // The leaf is not followed, so each link in a chain is met and counted on its own turn of
        // the loop.
        const int e = NodeForPath(targetPath, false, &next, nullptr);
        if (e != 0)
            return e == ENOENT || e == ENOTDIR ? OSErr(fnfErr) : ErrnoStatus(e);
        if (!seen.insert(next).second)
            return ELOOP;
        const OSErr err = Locate(next, &cur);
        if (err != noErr)
            return err;
        // Without chains the target of the first link is the answer, even when it is a link
        // itself.
        if (!chains)
            break;
    }
    *out = cur;
    return noErr;
}

const char kAliasMagic[4] = {'K', 'v', 'A', 'l'};
// Layout of an alias: the tag, a version number, the reference, the path's length, and then the
// path without a closing NUL. FSNewAlias and FSResolveAliasWithMountFlags both rely on it.
constexpr size_t kAliasHeader = 4 + 4 + sizeof(FSRef) + 4;

} // namespace

OSErr FSResolveAliasFileWithMountFlags(FSRef* theRef, Boolean resolveAliasChains, Boolean* targetIsFolder,
                                       Boolean* wasAliased, uint32_t)
{
    if (!theRef)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    OSErr err = ResolveRef(theRef, &item);
    if (err != noErr)
        return err;
    const bool isLink = item.node->kind == Kind::Link;
    Located target;
    err = ResolveLinks(item, resolveAliasChains, &target);
    if (err != noErr)
        return err;
    // Written after everything has succeeded, so a broken link leaves the caller's reference as it
    // was.
    MakeRef(target.node, theRef);
    if (wasAliased)
        *wasAliased = isLink;
    if (targetIsFolder)
        *targetIsFolder = target.node->kind == Kind::Directory;
    return noErr;
}

OSErr FSResolveAliasFile(FSRef* theRef, Boolean resolveAliasChains, Boolean* targetIsFolder, Boolean* wasAliased)
{
    return FSResolveAliasFileWithMountFlags(theRef, resolveAliasChains, targetIsFolder, wasAliased, 0);
}

OSErr FSNewAlias(const FSRef*, const FSRef* target, AliasHandle* inAlias)
{
    if (!target || !inAlias)
        return paramErr;
    std::string path;
    {
        // The lock covers just the look-up; the path is copied out, and the handle is made without
        // holding it.
        std::lock_guard<std::mutex> lock(Lock());
        Located item;
        const OSErr err = ResolveRef(target, &item);
        if (err != noErr)
            return err;
        path = item.path;
    }
    Handle h = NewHandle(static_cast<Size>(kAliasHeader + path.size()));
    if (!h)
        return memFullErr;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    const uint32_t version = 1;
    const uint32_t pathLength = static_cast<uint32_t>(path.size());
    // Copied byte by byte because the fields need not be aligned for their types.
    std::memcpy(p, kAliasMagic, 4);
    std::memcpy(p + 4, &version, 4);
    std::memcpy(p + 8, target, sizeof(FSRef));
    std::memcpy(p + 8 + sizeof(FSRef), &pathLength, 4);
    std::memcpy(p + kAliasHeader, path.data(), path.size());
    *inAlias = reinterpret_cast<AliasHandle>(h);
    return noErr;
}

OSErr FSResolveAliasWithMountFlags(const FSRef*, AliasHandle inAlias, FSRef* target, Boolean* wasChanged, uint32_t)
{
    if (!inAlias || !target)
        return paramErr;
    Handle h = reinterpret_cast<Handle>(inAlias);
    if (!*h)
        return nilHandleErr;
    const Size size = GetHandleSize(h);
    // Tested before the path length is read, and it also keeps the subtraction below from wrapping
    // round.
    if (size < static_cast<Size>(kAliasHeader))
        return paramErr;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    uint32_t pathLength;
    std::memcpy(&pathLength, p + 8 + sizeof(FSRef), 4);
    // The length comes from the record itself and must fit into what follows the header, or the
    // path would be read beyond the block.
    if (std::memcmp(p, kAliasMagic, 4) != 0 || pathLength > static_cast<uint64_t>(size) - kAliasHeader)
        return paramErr;
    FSRef recorded;
    std::memcpy(&recorded, p + 8, sizeof recorded);
    const std::string path(reinterpret_cast<const char*>(p + kAliasHeader), pathLength);

    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    // The recorded item comes first, wherever it is now, so an alias follows a renamed file even
    // when another file has taken the old path.
    if (ResolveRef(&recorded, &item) == noErr) {
        *target = recorded;
        if (wasChanged)
            *wasChanged = false;
        return noErr;
    }
    // The item the record knew is gone: take whatever is at its path now.
    Node* node = nullptr;
    if (path.empty() || path.find('\0') != std::string::npos || NodeForPath(path, false, &node, nullptr) != 0)
        return fnfErr;
    MakeRef(node, target);
    // The alias now remembers the item that was found, so the next call takes the direct way. The
    // stored path needs no change, as it is the one that led here.
    std::memcpy(p + 8, target, sizeof(FSRef));
    if (wasChanged)
        *wasChanged = true;
    return noErr;
}

OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged)
{
    return FSResolveAliasWithMountFlags(fromFile, alias, target, wasChanged, 0);
}

// ---------------------------------------------------------------------------------------
// Launch Services

OSStatus LSCopyItemInfoForRef(const FSRef* inItemRef, LSRequestedInfo inWhichInfo, LSItemInfoRecord* outItemInfo)
{
    if (!inItemRef || !outItemInfo)
        return paramErr;
    std::lock_guard<std::mutex> lock(Lock());
    Located item;
    const OSErr err = ResolveRef(inItemRef, &item);
    if (err != noErr)
        return err;
    std::memset(outItemInfo, 0, sizeof *outItemInfo);
    FSCatalogInfo info{};
    FillCatalogInfo(item, kFSCatInfoFinderInfo, &info);
    FileInfo fi;
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    const Kind kind = item.node->kind;
    uint32_t flags = 0;
    if (kind == Kind::Directory) {
        flags |= kLSItemInfoIsContainer;
        // A volume is marked as a container as well, so callers that look for folders alone still
        // see it.
        if (IsVolumeRoot(item.node))
            flags |= kLSItemInfoIsVolume;
    } else {
        flags |= kLSItemInfoIsPlainFile;
        if (kind == Kind::Link)
            flags |= kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink;
        else if (fi.fileType == 0x4150504C) // 'APPL'
            flags |= kLSItemInfoIsApplication;
    }
    // The root of a volume is left out, since its record carries the name of the mount directory,
    // which is not the name users see.
    const bool dotName = !IsVolumeRoot(item.node) && !item.node->name.empty() && item.node->name[0] == '.';
    if (dotName || (fi.finderFlags & kIsInvisible))
        flags |= kLSItemInfoIsInvisible;
    // Any one of these requests brings the full set of flags; without them the field stays zero.
    if (inWhichInfo & (kLSRequestBasicFlagsOnly | kLSRequestAllFlags | kLSRequestAppTypeFlags))
        outItemInfo->flags = flags;
    // Folders have no type and creator: the same bytes mean something else in their Finder
    // information.
    if ((inWhichInfo & kLSRequestTypeCreator) && kind != Kind::Directory) {
        outItemInfo->filetype = fi.fileType;
        outItemInfo->creator = fi.fileCreator;
    }
    return noErr;
}
