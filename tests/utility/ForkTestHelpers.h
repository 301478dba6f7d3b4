// Small helpers shared by the fork, resource and alias tests: files, extended attributes
// and file addresses of paths.
#pragma once

#include "utility/plat/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/xattr.h>

namespace forktest
{

namespace fs = std::filesystem;

// Builds a Pascal string: a length byte, then the characters. "ab" becomes 2, 'a', 'b' and zeros.
// The length has to fit one byte, so pass at most 255 characters.
inline std::vector<unsigned char> P(const std::string& s)
{
    std::vector<unsigned char> v(1, static_cast<unsigned char>(s.size()));
    v.insert(v.end(), s.begin(), s.end());
    // Fills up to 256 bytes, so a callee may treat the data as a full-size Pascal string buffer.
    v.resize(256);
    return v;
}

// Takes the length from the first byte, so zero bytes inside the text are kept.
inline std::string Pascal(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Replaces any earlier content; the stream is flushed and closed on return.
inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The resource fork attribute, or nothing when the file has none.
inline std::optional<std::string> ResourceFork(const fs::path& path)
{
    char buffer[70000];
    const ssize_t n = lgetxattr(path.c_str(), "user.com.apple.ResourceFork", buffer, sizeof buffer);
    // Any failure lands here, including an attribute larger than the buffer.
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

inline void SetResourceFork(const fs::path& path, const std::string& bytes)
{
    // Flags of 0 create the attribute or replace it. ASSERT leaves just this helper, so the
    // calling test carries on.
    ASSERT_EQ(lsetxattr(path.c_str(), "user.com.apple.ResourceFork", bytes.data(), bytes.size(), 0), 0) << path;
}

inline FSRef RefOf(const fs::path& path)
{
    // Zeroed first, because EXPECT doesn't stop a failing call from returning it.
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), noErr) << path;
    return ref;
}

// The FSSpec of an item, or of the place where one would be made (its folder must exist).
inline FSSpec SpecOf(const fs::path& path)
{
    FSSpec folder{};
    const FSRef parent = RefOf(path.parent_path());
    EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, &folder, nullptr), noErr);
    FSCatalogInfo info{};
    // The parent's node ID serves as the directory ID that FSMakeFSSpec takes.
    EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    FSSpec spec{};
    const OSErr err =
        FSMakeFSSpec(folder.vRefNum, static_cast<int32_t>(info.nodeID), P(path.filename().string()).data(), &spec);
    // fnfErr is accepted because the spec is still filled in for an item not yet made.
    EXPECT_TRUE(err == noErr || err == fnfErr) << path << " " << err;
    return spec;
}

// Repeatable pseudo-random bytes from a linear congruential generator; seed 1 starts with 0xC6.
// The arithmetic relies on unsigned wraparound.
inline std::string Bytes(size_t count, uint32_t seed = 1)
{
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Packs four characters with the first one highest: "abcd" gives 0x61626364. The uint8_t casts
// keep characters above 0x7F from sign-extending.
inline OSType FourCC(const char* s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

} // namespace forktest
