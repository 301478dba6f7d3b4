// The other readers the tests check this library's files against: mutagen (python3-mutagen),
// TagLib (libtag1-dev, linked into the test programs that define KORVANE_TEST_TAGLIB) and
// python3 itself where its standard library (plistlib) is the reader. Without one a test skips,
// or leaves out the checks that reader makes. Where they are required (CI sets
// KORVANE_REQUIRE_PEERS=1; scripts/install-deps installs them all) a missing one fails the test
// instead, so that a run cannot pass without the second reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace korvane::test
{

enum PeerReader : unsigned { kPlistlib = 1, kMutagen = 2, kTagLib = 4 };

// True when the peer readers must be present.
inline bool PeersRequired()
{
    const char* env = std::getenv("KORVANE_REQUIRE_PEERS");
    return env && *env && std::string(env) != "0";
}

// The readers of `peers` that are missing, in words ("" when all are here).
inline std::string MissingPeers(unsigned peers)
{
    static const bool python = access("/usr/bin/python3", X_OK) == 0;
    static const bool mutagen = python && std::system("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") == 0;
    std::string missing;
    const auto add = [&](const char* what) { missing += (missing.empty() ? "" : ", ") + std::string(what); };
    if ((peers & kPlistlib) && !python)
        add("/usr/bin/python3 (plistlib)");
    if ((peers & kMutagen) && !mutagen)
        add("mutagen (/usr/bin/python3 with python3-mutagen)");
#if !KORVANE_TEST_TAGLIB
    if (peers & kTagLib)
        add("TagLib (libtag1-dev, found when CMake configures the tests)");
#endif
    return missing;
}

// True when every reader of `peers` is here. Where the peers are required, a missing one also
// fails the running test (told once per test), and the caller skips or leaves out its checks as
// it does anyway. The failure is a fatal one, so that a fixture's SetUp that skips on it does
// not go on into the test's body.
inline bool HavePeers(unsigned peers)
{
    const std::string missing = MissingPeers(peers);
    if (missing.empty())
        return true;
    if (PeersRequired()) {
        static const testing::TestInfo* told = nullptr;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        if (!test || test != told)
            [&] { FAIL() << "required peer reader missing (KORVANE_REQUIRE_PEERS): " << missing; }();
        told = test;
    }
    return false;
}

} // namespace korvane::test
