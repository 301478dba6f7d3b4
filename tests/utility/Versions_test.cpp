/*
 * Checks the version comparison and the system queries in three ways: a table of pairs for
 * NumVersionCompare, the answers expected from the running system, and two tests of what is
 * cached. The caching tests swap in CountingRegistry or EmptyRegistry through SetGestaltHook and
 * then read gQueries to see how often the registry was asked. They need a process in which no
 * query has run yet, so ExpectChildSucceeds runs each body in a child and takes its return code as
 * the verdict.
 */
#include "utility/Versions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Packs four characters into one code with the first in the top byte: "sysv" gives 0x73797376. The
// array of five holds the characters and the closing NUL, so a literal of another length does not
// compile.
constexpr OSType FourCC(const char (&s)[5])
{
    // Going through uint8_t keeps a character above 0x7F from sign-extending over the other bytes.
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

TEST(VersionsCompare, Table)
{
    // The result is 1, 0 or -1 for a first version above, equal to or below the second. In a final
    // release revision 0 ranks above revision 3, while in a beta revision 0 ranks below 2. The
    // version number outweighs the stage, and the stage outweighs the revision.
    struct Case {
        NumVersion first;
        NumVersion second;
        int32_t result;
    } cases[] = {
        {MakeNumVersion(1, 0, 0, finalStage, 0), MakeNumVersion(1, 0, 0, finalStage, 3), 1},
        {MakeNumVersion(1, 0, 0, finalStage, 3), MakeNumVersion(1, 0, 0, finalStage, 0), -1},
        {MakeNumVersion(1, 0, 0, finalStage, 0), MakeNumVersion(1, 0, 0, finalStage, 0), 0},
        {MakeNumVersion(1, 0, 0, finalStage, 2), MakeNumVersion(1, 0, 0, finalStage, 3), -1},
        {MakeNumVersion(1, 0, 0, betaStage, 0), MakeNumVersion(1, 0, 0, betaStage, 2), -1},
        {MakeNumVersion(1, 1, 0, finalStage, 0), MakeNumVersion(1, 0, 2, finalStage, 0), 1},
        {MakeNumVersion(2, 0, 0, developStage, 1), MakeNumVersion(1, 15, 15, finalStage, 0), 1},
        {MakeNumVersion(1, 0, 0, alphaStage, 9), MakeNumVersion(1, 0, 0, betaStage, 1), -1},
        {MakeNumVersion(1, 0, 0, betaStage, 9), MakeNumVersion(1, 0, 0, finalStage, 1), -1},
        {MakeNumVersion(1, 2, 3, developStage, 0), MakeNumVersion(1, 2, 2, finalStage, 0), 1},
        {MakeNumVersion(200, 0, 0, finalStage, 0), MakeNumVersion(100, 0, 0, finalStage, 0), 1}, // unsigned bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " vs " << c.second);
        EXPECT_EQ(NumVersionCompare(c.first, c.second), c.result);
    }
    // Major 1 fills the top byte, minor 2 and fix 3 share the next as 0x23, then come the stage
    // byte 0x60 and the revision 0x04.
    EXPECT_EQ(MakeNumVersion(1, 2, 3, betaStage, 4), 0x01236004u);
}

TEST(VersionsChecks, AnswersOfThisSystem)
{
    int32_t version = 0;
    // The minimum is inclusive: the reported 0x1040 meets 0x1040 but not 0x1050.
    EXPECT_TRUE(IsRunningMinimumSystem(0x1040, &version));
    EXPECT_EQ(version, 0x1040);
    EXPECT_FALSE(IsRunningMinimumSystem(0x1050, nullptr));
    EXPECT_TRUE(IsRunningMacOSXOrLater(nullptr));
    EXPECT_TRUE(IsRunningMacOS9OrLater(nullptr));
    EXPECT_TRUE(IsRunningMacOS8Pt6OrLater(nullptr));
    EXPECT_TRUE(IsRunningMacOS8OrLater(nullptr));
    EXPECT_TRUE(HasLongFilenameSupport());
    EXPECT_TRUE(IsSystem7Available());

    EXPECT_TRUE(HasHFSPlusAPIs());
    EXPECT_TRUE(IsFSSpecSupportAvailable());
    EXPECT_TRUE(HasLargeVolumeSupport());
    EXPECT_TRUE(HasAliasManagerHFSPlusSupport());
    EXPECT_TRUE(HasResourceManagerHFSPlusSupport());
    EXPECT_TRUE(IsVirtualMemoryOn());
    EXPECT_TRUE(IsModernTempMemoryAvailable());
    EXPECT_TRUE(HasProcessManagerLoaded());
    EXPECT_TRUE(IsThreadManagerAvailable());
    EXPECT_TRUE(HasContextualMenus());

    EXPECT_FALSE(HasPageableSystemZone());
    EXPECT_FALSE(IsAppleScriptAvailable());
    EXPECT_FALSE(IsQuickTimeAvailable(nullptr));
    EXPECT_FALSE(IsOpenTransportAvailable());
    EXPECT_FALSE(HasAquaMenuLayout());
    EXPECT_FALSE(IsRunningMinimumCarbonVersion(0, nullptr));
    EXPECT_FALSE(IsSoundManager3Available());
    EXPECT_FALSE(IsWorldScriptAvailable());
    EXPECT_FALSE(IsNonRomanScriptEnabled());
    EXPECT_FALSE(IsMultipleUsersOn());
    EXPECT_FALSE(HasNavServices());
    EXPECT_EQ(GetMachineColorCode(), -2539);

    // 1234 marks an untouched output, which tells a query that writes 0 from one that writes
    // nothing.
    int32_t scratch = 1234;
    EXPECT_FALSE(HasFindByContent(&scratch));
    EXPECT_EQ(scratch, 1234); // not written when the query fails
    EXPECT_FALSE(HasPowerManager(&scratch));
    EXPECT_EQ(scratch, 0); // the power answer is written in every case
    scratch = 1234;
    EXPECT_FALSE(HasControlStrip(&scratch));
    EXPECT_EQ(scratch, 0);

    int32_t word = 0;
    int16_t word16 = 0;
    // Both outputs are filled although the answer is no.
    EXPECT_FALSE(IsDebuggerAvailable(&word, &word16));
    EXPECT_EQ(word, -1);
    EXPECT_EQ(word16, 0x2020);

    int32_t answer = 0;
    // An unknown selector and a missing response pointer have separate error codes. The attribute
    // query can only say yes or no, so an unknown selector there is a no.
    EXPECT_EQ(Gestalt(FourCC("zzzz"), &answer), gestaltUndefSelectorErr);
    EXPECT_EQ(Gestalt(FourCC("sysv"), nullptr), paramErr);
    EXPECT_TRUE(IsGestaltAttributeAvailable(FourCC("fs  "), 12));
    EXPECT_TRUE(IsGestaltAttributeAvailable(FourCC("fs  "), 12 + 32)); // bit taken mod 32
    EXPECT_FALSE(IsGestaltAttributeAvailable(FourCC("fs  "), 0));
    EXPECT_FALSE(IsGestaltAttributeAvailable(FourCC("zzzz"), 0));
}

// Registry stand-ins for the caching tests, which run in child processes so that
// the process-wide caches of this test program stay as the real system leaves them.
std::atomic<int> gQueries[4];

// Slot 0 counts 'fs  ', which is made to fail, slot 1 counts 'sysv' and slot 2 'menu', which both
// answer. Other selectors fail uncounted. The counters are atomic because one test may get here
// from several threads.
OSStatus CountingRegistry(OSType selector, int32_t* response)
{
    if (selector == FourCC("fs  ")) {
        ++gQueries[0];
        return gestaltUndefSelectorErr;
    }
    if (selector == FourCC("sysv")) {
        ++gQueries[1];
        *response = 0x0922;
        return noErr;
    }
    if (selector == FourCC("menu")) {
        ++gQueries[2];
        *response = 2;
        return noErr;
    }
    return gestaltUndefSelectorErr;
}

OSStatus EmptyRegistry(OSType, int32_t*)
{
    ++gQueries[3];
    return gestaltUndefSelectorErr;
}

// Runs body in a freshly started copy of this test program (the "threadsafe"
// death-test style re-executes it), so that no earlier test has filled a cache.
void ExpectChildSucceeds(int (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The value returned by body becomes the exit status, so a failing child names the check that
    // stopped it. Body is a plain function pointer, which is why the lambdas passed in capture
    // nothing.
    EXPECT_EXIT(exit(body()), testing::ExitedWithCode(0), "");
}

TEST(VersionsChecks, FileSystemAnswerIsAskedOnceEvenWhenItFails)
{
    ExpectChildSucceeds([]() -> int {
        SetGestaltHook(CountingRegistry);
        if (HasHFSPlusAPIs())
            return 1;
        if (HasHFSPlusAPIs())
            return 2;
        SetGestaltHook(nullptr); // the real table would say yes now
        if (HasHFSPlusAPIs())
            return 3;
        // Three calls made one query, so the failure itself was cached.
        if (gQueries[0] != 1)
            return 4;
        // Threads asking at once still ask the registry only once.
        SetGestaltHook(CountingRegistry);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([] { HasAquaMenuLayout(); });
        for (auto& t : threads)
            t.join();
        // The count is read before the extra call, which then shows that the threads left a yes in
        // the cache.
        if (gQueries[2] != 1 || !HasAquaMenuLayout())
            return 5;
        return 0;
    });
}

TEST(VersionsChecks, SystemVersionIsCachedOnlyAfterSuccess)
{
    ExpectChildSucceeds([]() -> int {
        SetGestaltHook(EmptyRegistry);
        int32_t version = 77;
        // Any positive version would meet a minimum of 0, so this no comes from the failed query
        // alone.
        if (IsRunningMinimumSystem(0, &version) || version != 77)
            return 1; // unknown 'sysv': answer no and write nothing
        if (IsRunningMacOSXOrLater(nullptr))
            return 2;
        // One failed query from each of the two calls above.
        if (gQueries[3] != 2)
            return 3; // the failure was not cached
        SetGestaltHook(CountingRegistry);
        if (!IsRunningMacOS9OrLater(&version) || version != 0x0922)
            return 4;
        // The cached 0x0922 is enough for Mac OS 9 but not for Mac OS X.
        if (IsRunningMacOSXOrLater(nullptr) || HasLongFilenameSupport())
            return 5;
        if (!IsRunningMinimumSystem(0x0922, nullptr) || IsRunningMinimumSystem(0x0923, nullptr))
            return 6;
        if (gQueries[1] != 1)
            return 7; // answered from the cache after the first success
        IsSystem7Available();
        if (gQueries[1] != 2)
            return 8; // this one asks every time
        return 0;
    });
}

} // namespace
