// Helpers shared by the tests of the file layers: Pascal and HFS Unicode names, small files,
// extended attributes, file references and specs of paths, and a fake mount table.
#pragma once

#include "support/Files.h"
#include "support/Fixtures.h"
#include "utility/FileRefs.h"
#include "utility/plat/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace korvane::test {

namespace fs = std::filesystem;

// ---- names ----

// A Str255 buffer (length byte, then the bytes) of 256 bytes; a longer text is cut at 255.
inline std::vector<unsigned char> P(const std::string& s)
{
    std::vector<unsigned char> v(256, 0);
    const size_t length = s.size() < 255 ? s.size() : 255;
    v[0] = static_cast<unsigned char>(length);
    if (length > 0)
        std::memcpy(v.data() + 1, s.data(), length);
    return v;
}

inline std::string Pascal(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

inline HFSUniStr255 U(const std::string& ascii)
{
    HFSUniStr255 u{};
    u.length = static_cast<uint16_t>(ascii.size());
    for (size_t i = 0; i < ascii.size(); ++i)
        u.unicode[i] = static_cast<UniChar>(ascii[i]);
    return u;
}

inline std::string Ascii(const HFSUniStr255& u)
{
    std::string s;
    for (uint16_t i = 0; i < u.length; ++i)
        s += static_cast<char>(u.unicode[i]);
    return s;
}

inline OSType FourCC(const char* s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// ---- files ----

// count bytes of a fixed pseudo-random sequence.
inline std::string Bytes(size_t count, uint32_t seed = 1)
{
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Whether the folder's file system takes user extended attributes.
inline bool UserXattrsWork(const fs::path& dir)
{
    const fs::path probe = dir / "xattr-probe";
    Touch(probe);
    const bool ok = setxattr(probe.c_str(), "user.korvane.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return ok;
}

// The resource fork attribute, or nothing when the file has none.
inline std::optional<std::string> ResourceFork(const fs::path& path)
{
    std::vector<char> buffer(70000);
    const ssize_t n = lgetxattr(path.c_str(), "user.com.apple.ResourceFork", buffer.data(), buffer.size());
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

inline void SetResourceFork(const fs::path& path, const std::string& bytes)
{
    ASSERT_EQ(lsetxattr(path.c_str(), "user.com.apple.ResourceFork", bytes.data(), bytes.size(), 0), 0) << path;
}

// ---- references ----

inline FSRef RefOf(const fs::path& path)
{
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), noErr) << path;
    return ref;
}

// The FSSpec of an item as the catalogue gives it or, for an item not yet made, of the place
// where one would be made (its folder must exist).
inline FSSpec SpecOf(const fs::path& path)
{
    FSSpec spec{};
    struct stat st {
    };
    if (lstat(path.c_str(), &st) == 0) {
        const FSRef ref = RefOf(path);
        EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr) << path;
        return spec;
    }
    FSSpec folder{};
    const FSRef parent = RefOf(path.parent_path());
    EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, &folder, nullptr), noErr);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    const OSErr err =
        FSMakeFSSpec(folder.vRefNum, static_cast<int32_t>(info.nodeID), P(path.filename().string()).data(), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << path << " " << err;
    return spec;
}

inline FSSpec MakeSpec(int16_t vRefNum, int32_t parID, const std::string& name)
{
    FSSpec spec{};
    spec.vRefNum = vRefNum;
    spec.parID = parID;
    spec.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(spec.name + 1, name.data(), name.size());
    return spec;
}

inline std::string PathOf(const FSRef& ref)
{
    char path[4096];
    EXPECT_EQ(FSRefMakePath(&ref, reinterpret_cast<uint8_t*>(path), sizeof path), noErr);
    return path;
}

inline std::string PathOf(const FSSpec& spec)
{
    char path[4096];
    EXPECT_EQ(FSpGetPOSIXPath(&spec, path, sizeof path), noErr);
    return path;
}

// The node ID of an item (a folder's directory ID).
inline int32_t IDOf(const fs::path& path)
{
    const FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    return static_cast<int32_t>(info.nodeID);
}

// The volume and ID of a folder.
struct Folder {
    int16_t vRefNum = 0;
    int32_t dirID = 0;
};

inline Folder FolderOf(const fs::path& path)
{
    const FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
    return {info.volume, static_cast<int32_t>(info.nodeID)};
}

inline FSSpec SpecIn(const Folder& f, const std::string& name) { return MakeSpec(f.vRefNum, f.dirID, name); }

// ---- volumes ----

// A mount table of the root (-1), a local volume "Media" (-2), a network volume "share" (-3)
// and a read-only volume "Backup" (-4), all mounted below a temporary folder; with
// unicodeCalls the file references take the Unicode calls as on a volume that has them.
class FakeVolumes {
public:
    explicit FakeVolumes(bool unicodeCalls = false) : unicodeCalls_(unicodeCalls)
    {
        for (const char* name : {"Media", "share", "Backup"})
            fs::create_directories(dir_ / "mnt" / name);
        fs::create_directories(dir_ / "labels");
        std::ofstream out(dir_ / "mountinfo");
        out << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        out << "40 28 8:1 / " << media().string() << " rw,relatime - ext4 /dev/sdz1 rw\n";
        out << "41 28 0:50 / " << share().string() << " rw - nfs4 user@server:/export rw\n";
        out << "42 28 8:2 / " << backup().string() << " ro - ext4 /dev/sdy1 ro\n";
        out.close();
        FSCatalogSetMountTableSourceForTesting((dir_ / "mountinfo").c_str(), (dir_ / "labels").c_str());
        if (unicodeCalls_)
            FileRefsSetUnicodeCallsForTesting(1);
    }
    ~FakeVolumes()
    {
        if (unicodeCalls_)
            FileRefsSetUnicodeCallsForTesting(-1);
        FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
    }
    FakeVolumes(const FakeVolumes&) = delete;
    FakeVolumes& operator=(const FakeVolumes&) = delete;

    fs::path media() const { return dir_ / "mnt" / "Media"; }
    fs::path share() const { return dir_ / "mnt" / "share"; }
    fs::path backup() const { return dir_ / "mnt" / "Backup"; }

    static constexpr int16_t kRoot = -1;
    static constexpr int16_t kMedia = -2;
    static constexpr int16_t kShare = -3;
    static constexpr int16_t kBackup = -4;

private:
    TempDir dir_;
    bool unicodeCalls_;
};

// Puts `probe` in as the open-fork probe for its lifetime, and the one it replaced back after.
class ScopedOpenForkProbe
{
  public:
    explicit ScopedOpenForkProbe(FSOpenForkProbe probe) : previous_(FSSetOpenForkProbe(probe)) {}
    ~ScopedOpenForkProbe() { FSSetOpenForkProbe(previous_); }
    ScopedOpenForkProbe(const ScopedOpenForkProbe&) = delete;
    ScopedOpenForkProbe& operator=(const ScopedOpenForkProbe&) = delete;

  private:
    FSOpenForkProbe previous_;
};

}  // namespace korvane::test
