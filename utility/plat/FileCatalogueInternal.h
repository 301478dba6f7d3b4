// Shared internals of the file catalogue: the node table, volumes, names and Finder
// information. Everything here expects the catalogue lock to be held by the caller.
#pragma once

#include "utility/plat/Files.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace korvane::catalogue
{

// The catalogue lock: guards the node table, the volume table and the open iterators.
std::mutex& Lock();

// The identity of a file-system item.
struct Identity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t btimeSec = 0; // 0 when the file system keeps no birth time
    uint32_t btimeNsec = 0;
    bool operator==(const Identity& o) const
    {
        return dev == o.dev && ino == o.ino && btimeSec == o.btimeSec && btimeNsec == o.btimeNsec;
    }
};

struct IdentityHash {
    size_t operator()(const Identity& id) const
    {
        uint64_t h = id.dev * 0x9E3779B97F4A7C15ull ^ id.ino;
        h ^= static_cast<uint64_t>(id.btimeSec) * 0xC2B2AE3D27D4EB4Full + id.btimeNsec;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// An lstat of one item, with its identity.
struct ItemStat {
    Identity id;
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint64_t size = 0;
    uint64_t blocks = 0;
    uint32_t nlink = 0;
    struct timespec atime {
    };
    struct timespec mtime {
    };
    struct timespec ctime {
    };
    struct timespec btime {
    }; // zero when unknown
    bool hasBtime = false;
};

// lstat (never follows a final symbolic link). Returns 0 or an errno.
int StatItem(const std::string& path, ItemStat* st);
// The same relative to the folder open at `dir` (an empty path: that folder itself).
int StatItemAt(int dir, const std::string& path, ItemStat* st);

enum class Kind : uint8_t { File, Directory, Link, Other };
Kind KindOfMode(uint32_t mode);

struct Volume;

struct Node {
    Identity id;
    Kind kind = Kind::File;
    Node* parent = nullptr; // NULL only for "/"
    std::string name;       // POSIX name bytes ("" for "/")
    Volume* volume = nullptr;
    uint32_t nodeID = 0;
    // Sorted listing kept for look-ups by index, valid while the folder's times match.
    std::vector<std::string> listing;
    struct timespec listingMtime {
    };
    struct timespec listingCtime {
    };
    bool listingValid = false;
    bool listingSettled = false; // read well after the folder's last change
    // The exact times last handed out, so that a date read and written back unchanged
    // restores the time stamp to the nanosecond.
    struct timespec readMtime {
    };
    struct timespec readAtime {
    };
};

struct Volume {
    FSVolumeRefNum refNum = 0;
    std::string key;        // what identifies the mount across re-reads of the table
    std::string mountPoint; // absolute path, no trailing "/" except for "/"
    std::string source;
    std::string fsType;
    std::string name;       // POSIX-form bytes
    std::string deviceName; // for the volume-parameters record; never changes once set
    bool readOnly = false;
    bool network = false;
    bool mounted = true;
    uint32_t nextNodeID = kFSFirstNodeID;
    std::unordered_map<uint32_t, Node*> byID;
};

// --- Volumes (Volumes.cpp) ---
// Re-reads the mount table when asked to (refresh) or when it was never read.
void LoadVolumes(bool refresh);
// Mounted volumes in index order ("/" first).
const std::vector<Volume*>& MountedVolumes();
Volume* VolumeByRefNum(FSVolumeRefNum refNum);
// The volume whose mount point is exactly path, or NULL.
Volume* VolumeAtMountPoint(const std::string& path);
// The volume that holds path (longest mount-point prefix); never NULL.
Volume* VolumeForPath(const std::string& path);
// Forgets every volume and sets where the mount table and label links are read (tests).
void ResetVolumes(const char* mountInfoPath, const char* labelDirectory);

// --- Nodes (FileCatalogue.cpp) ---
// The node of the item whose lstat is st, at parent/name. Creates it on first sight.
Node* NodeForItem(Node* parent, const std::string& name, const ItemStat& st);
// The node of "/".
Node* RootNode(int* err);
// The node of an absolute path; symbolic links are followed in the folders of the path
// and, when followLeaf is true, in the last component too. Returns 0 or an errno.
int NodeForPath(const std::string& path, bool followLeaf, Node** out, std::string* canonicalPath);
// Finds where the node is now (repairing renames made outside the catalogue within the
// same folder). Returns 0 or an errno (ENOENT when gone or replaced).
int LocateNode(Node* node, std::string* path, ItemStat* st);
// The FSRef of a node.
void MakeRef(const Node* node, FSRef* ref);
// The root node of a volume (created from its mount point when needed); errno.
int VolumeRoot(Volume* volume, Node** out);

// --- Names (FileCatalogue.cpp) ---
// POSIX name bytes <-> UTF-16 with ':' and '/' swapped; undecodable bytes as U+DC80..U+DCFF.
std::u16string PosixNameToUnicode(const std::string& name);
// false when the units make no valid POSIX name (NUL, '/', unpaired surrogates, > 255 bytes).
bool UnicodeToPosixName(const UniChar* units, uint32_t count, std::string* out);
// The FSSpec form of a node's name (Mac OS Roman, mangled when needed).
std::string MacNameOf(const Node* node);
std::string MacNameOfVolume(const Volume* volume);

// --- Finder information (FinderInfo.cpp) ---
// Reads the 32 bytes (zeros when absent or unreadable) in on-disk (big-endian) order.
void ReadFinderInfoRaw(const std::string& path, uint8_t raw[32]);
// Writes the 32 bytes, removing the attribute when all are zero. Returns 0 or an errno.
int WriteFinderInfoRaw(const std::string& path, const uint8_t raw[32]);
// Converts 16-byte halves between disk order and the host-order records.
void FinderInfoToHost(const uint8_t disk[16], bool folder, uint8_t host[16]);
void FinderInfoToDisk(const uint8_t host[16], bool folder, uint8_t disk[16]);
void ExtFinderInfoToHost(const uint8_t disk[16], bool folder, uint8_t host[16]);
void ExtFinderInfoToDisk(const uint8_t host[16], bool folder, uint8_t disk[16]);
// Size of the resource-fork attribute (0 when none).
uint64_t ResourceForkSize(const std::string& path);

// --- Dates ---
void UnixToUTCDateTime(const struct timespec& ts, UTCDateTime* out);
struct timespec UTCDateTimeToUnix(const UTCDateTime& dt);
uint32_t UnixToLocalMacSeconds(time_t t);
time_t LocalMacSecondsToUnix(uint32_t secs);

} // namespace korvane::catalogue
