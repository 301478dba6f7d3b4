// Test helpers: temporary folders and copies of the shared media fixtures.
#pragma once

#include "support/TempFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace korvane::test {

namespace fs = std::filesystem;

// The fixtures folder: $KORVANE_FIXTURES, else the path CMake saw at configure time.
inline fs::path FixturesDir()
{
    if (const char* env = std::getenv("KORVANE_FIXTURES"); env && *env)
        return fs::path(env);
#ifdef KORVANE_FIXTURES_DEFAULT
    return fs::path(KORVANE_FIXTURES_DEFAULT);
#else
    return fs::path();
#endif
}

// True when the fixtures must be present (CI sets KORVANE_REQUIRE_FIXTURES=1 when they exist).
inline bool FixturesRequired()
{
    const char* env = std::getenv("KORVANE_REQUIRE_FIXTURES");
    return env && *env && std::string(env) != "0";
}

// A folder below $TMPDIR (or /tmp), or below `base`, removed with everything in it when the object
// dies, by its names' bytes.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        path_ = MakeTempFolder(base && base[0] == '/' ? base : "/tmp", "korvane-test");
    }
    explicit TempDir(const std::string& base) : path_(MakeTempFolder(base, "korvane-test")) {}
    ~TempDir()
    {
        if (!path_.empty())
            RemoveTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Copies fixture `relative` (e.g. "peer-corpus/xing.mp3") into `dir`, owner-writable.
// Returns an empty path when the fixture is absent; callers skip with SKIP_WITHOUT_FIXTURE.
inline fs::path CopyFixture(const std::string& relative, const fs::path& dir, const std::string& newName = {})
{
    fs::path src = FixturesDir() / relative;
    std::error_code ec;
    if (!fs::exists(src, ec))
        return {};
    fs::path dst = dir / (newName.empty() ? src.filename().string() : newName);
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return {};
    fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return dst;
}

inline bool HasFixture(const std::string& relative)
{
    std::error_code ec;
    return fs::exists(FixturesDir() / relative, ec);
}

}  // namespace korvane::test

// Skips the current test when a fixture is missing, or fails when fixtures are required.
#define SKIP_WITHOUT_FIXTURE(relative)                                                              \
    do {                                                                                            \
        if (!::korvane::test::HasFixture(relative)) {                                               \
            if (::korvane::test::FixturesRequired())                                                \
                FAIL() << "required fixture missing: " << (::korvane::test::FixturesDir() / (relative)); \
            GTEST_SKIP() << "fixture not available: " << (relative);                                \
        }                                                                                           \
    } while (0)
