/*
 * Tests a growing array of file references, a set that detects duplicates, an array of aliases
 * that finds files again, and a folder walker. The first two work on made-up reference bytes, the
 * others on real files in a temporary folder. For the walker, a callback turns each reported
 * reference into a path relative to a root and collects it in a struct passed as the context; its
 * return value steers the walk. The tests then compare the collected list, including its order,
 * with the expected one.
 */
#include "engine/FSRefList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Fixtures.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;

// Fills the reference with consecutive bytes from seed, wrapping at 256: seed 250 gives 250 to
// 255, then 0, 1 and so on. Such a reference names no file and serves only for comparing bytes.
FSRef MakeRef(uint8_t seed)
{
    FSRef ref;
    for (size_t i = 0; i < sizeof ref.hidden; ++i)
        ref.hidden[i] = static_cast<uint8_t>(seed + i);
    return ref;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The reference is
// zeroed first so that it has defined content if the call fails.
FSRef RefOf(const fs::path& path)
{
    FSRef ref;
    memset(&ref, 0, sizeof ref);
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), noErr) << path;
    return ref;
}

std::string PathOf(const FSRef& ref)
{
    uint8_t path[4096];
    if (FSRefMakePath(&ref, path, sizeof path) != noErr)
        return "<no path>";
    return reinterpret_cast<char*>(path);
}

// ---- FSRefArray ----

TEST(FSRefArray, GrowsInSteps)
{
    FSRefArray array;
    ASSERT_EQ(FSRefArrayInit(&array), noErr);
    EXPECT_EQ(FSRefArrayGetPtr(&array), nullptr);
    // Capacity goes 0, 32, 256, 4096 and then up by 4096 at a time. It grows only when a record no
    // longer fits: 32 records still have 32 places, the 33rd brings 256, and the 8193rd brings
    // 12288.
    struct Step {
        int appended; // records after the append
        int reserved; // capacity then
    } steps[] = {{1, 32}, {32, 32}, {33, 256}, {256, 256}, {257, 4096}, {4096, 4096}, {4097, 8192}, {8193, 12288}};
    int count = 0;
    for (const Step& step : steps) {
        while (count < step.appended) {
            FSRef ref = MakeRef(static_cast<uint8_t>(count));
            ASSERT_EQ(FSRefArrayAppend(&array, &ref), noErr);
            ++count;
        }
        EXPECT_EQ(FSRefArrayGetCount(&array), step.appended);
        EXPECT_EQ(array.nReserved, step.reserved) << "after " << step.appended << " records";
    }
    // Records survive every growth in order.
    for (int i : {0, 31, 32, 255, 256, 4095, 4096, count - 1}) {
        FSRef* ref = nullptr;
        ASSERT_EQ(FSRefArrayGetIndexedPtr(&array, i, &ref), noErr);
        // The indexes lie on both sides of the growth points. Seeds wrap, so 255 and 256 expect
        // seeds 255 and 0, and a shift by one place would show.
        FSRef expected = MakeRef(static_cast<uint8_t>(i));
        EXPECT_EQ(memcmp(ref, &expected, sizeof expected), 0) << i;
    }
    FSRef* ref = nullptr;
    EXPECT_EQ(FSRefArrayGetIndexedPtr(&array, -1, &ref), kRangeErr);
    EXPECT_EQ(FSRefArrayGetIndexedPtr(&array, count, &ref), kRangeErr);
    EXPECT_EQ(FSRefArrayClear(&array), noErr);
    EXPECT_EQ(array.storage, nullptr);
    EXPECT_EQ(array.nUsed, 0);
    EXPECT_EQ(array.nReserved, 0);
}

TEST(FSRefArray, ReserveFollowsTheGrowthRule)
{
    // Below 4096 a reservation equal to a step moves on to the next one: 31 gives 32, but 32 gives
    // 256 and 256 gives 4096. From there the count is rounded up to a multiple of 4096, so 4096
    // stays and 5000 becomes 8192.
    struct Case {
        int count;
        int reserved;
    } cases[] = {{0, 0}, {1, 32}, {31, 32}, {32, 256}, {255, 256}, {256, 4096}, {4096, 4096}, {5000, 8192}};
    for (const Case& c : cases) {
        FSRefArray array;
        FSRefArrayInit(&array);
        EXPECT_EQ(FSRefArrayReserve(&array, c.count), noErr);
        EXPECT_EQ(array.nReserved, c.reserved) << c.count;
        EXPECT_EQ(array.nUsed, 0);
        // Reserving less than there is changes nothing.
        FSRef* before = array.storage;
        EXPECT_EQ(FSRefArrayReserve(&array, c.count / 2), noErr);
        EXPECT_EQ(array.storage, before);
        FSRefArrayClear(&array);
    }
}

// Release drops the storage but leaves the count, whereas Clear resets both. Index 0 is then out
// of range although the count says 3, and the next append starts again at a count of 1.
TEST(FSRefArray, AReleasedArrayKeepsItsCountsButNoRecords)
{
    FSRefArray array;
    FSRefArrayInit(&array);
    for (uint8_t i = 0; i < 3; ++i) {
        FSRef ref = MakeRef(i);
        FSRefArrayAppend(&array, &ref);
    }
    EXPECT_EQ(FSRefArrayRelease(&array), noErr);
    EXPECT_EQ(array.storage, nullptr);
    EXPECT_EQ(FSRefArrayGetCount(&array), 3); // the count is still readable
    FSRef* ref = nullptr;
    EXPECT_EQ(FSRefArrayGetIndexedPtr(&array, 0, &ref), kRangeErr);
    // Appending starts a new list rather than writing behind a freed pointer.
    FSRef fresh = MakeRef(9);
    EXPECT_EQ(FSRefArrayAppend(&array, &fresh), noErr);
    EXPECT_EQ(FSRefArrayGetCount(&array), 1);
    ASSERT_EQ(FSRefArrayGetIndexedPtr(&array, 0, &ref), noErr);
    EXPECT_EQ(memcmp(ref, &fresh, sizeof fresh), 0);
    FSRefArrayClear(&array);
    EXPECT_EQ(FSRefArrayAppend(nullptr, &fresh), kParamErr);
    EXPECT_EQ(FSRefArrayGetCount(nullptr), 0);
}

// ---- FSRefSet ----

TEST(FSRefSet, DuplicatesAreRecognised)
{
    FSRefSet* set = nullptr;
    EXPECT_EQ(FSRefSetCreate(nullptr), kParamErr);
    ASSERT_EQ(FSRefSetCreate(&set), noErr);
    FSRef ref = MakeRef(1);
    EXPECT_EQ(FSRefSetAdd(set, &ref), noErr);
    EXPECT_EQ(FSRefSetAdd(set, &ref), kDuplicateErr);
    EXPECT_EQ(FSRefSetAdd(nullptr, &ref), kParamErr);
    EXPECT_EQ(FSRefSetAdd(set, nullptr), kParamErr);

    // Enough items to need several node blocks; differences in the last byte only.
    std::vector<FSRef> many;
    // The last two bytes hold i, high byte first: 2999 gives 11 and 183. The first byte is 0 here
    // and 1 in the reference added above, so none of these is a duplicate yet.
    for (int i = 0; i < 3000; ++i) {
        FSRef r;
        memset(&r, 0, sizeof r);
        r.hidden[78] = static_cast<uint8_t>(i >> 8);
        r.hidden[79] = static_cast<uint8_t>(i);
        many.push_back(r);
    }
    for (const FSRef& r : many)
        ASSERT_EQ(FSRefSetAdd(set, &r), noErr);
    // A second pass, so that the lookups run against the full set.
    for (const FSRef& r : many)
        ASSERT_EQ(FSRefSetAdd(set, &r), kDuplicateErr);
    EXPECT_EQ(FSRefSetRelease(set), noErr);
    EXPECT_EQ(FSRefSetRelease(nullptr), kParamErr);
}

// FNV-1 multiplies before it XORs each byte in. XOR with zero changes nothing, so the first value
// would be the same with the two steps swapped; the counting bytes are there to tell the orders
// apart.
TEST(FSRefSet, HashIsFNV1OfTheReferenceBytes)
{
    FSRef zeros;
    memset(&zeros, 0, sizeof zeros);
    EXPECT_EQ(FSRefSetHash(&zeros), 0xC1B82605u);
    FSRef counting;
    for (int i = 0; i < 80; ++i)
        counting.hidden[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(FSRefSetHash(&counting), 0x0E5F1FC5u);
}

// ---- AliasArray ----

TEST(AliasArray, GivesBackReferencesAndZeroesLostOnes)
{
    TempDir dir;
    Touch(dir / "one");
    Touch(dir / "two");
    FSRef refs[2] = {RefOf(dir / "one"), RefOf(dir / "two")};

    AliasArray aliases;
    ASSERT_EQ(AliasArrayInit(&aliases, refs, 2), noErr);
    EXPECT_EQ(aliases.count, 2u);
    FSRef out[2];
    // Room for one reference is too little for two aliases, and the call refuses instead of
    // filling a part.
    EXPECT_EQ(AliasArrayUpdateFSRefs(&aliases, out, 1), kRangeErr);
    ASSERT_EQ(AliasArrayUpdateFSRefs(&aliases, out, 2), noErr);
    EXPECT_EQ(FSCompareFSRefs(&out[0], &refs[0]), noErr);
    EXPECT_EQ(FSCompareFSRefs(&out[1], &refs[1]), noErr);

    fs::remove(dir / "two");
    // A lost file does not fail the call: its place is zeroed, and the other reference is still
    // delivered at its own index.
    ASSERT_EQ(AliasArrayUpdateFSRefs(&aliases, out, 2), noErr);
    EXPECT_EQ(FSCompareFSRefs(&out[0], &refs[0]), noErr);
    FSRef zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&out[1], &zero, sizeof zero), 0);

    EXPECT_EQ(AliasArrayRelease(&aliases), noErr);
    EXPECT_EQ(aliases.count, 0u);
    EXPECT_EQ(AliasArrayRelease(nullptr), noErr);

    AliasArray empty;
    EXPECT_EQ(AliasArrayInit(&empty, nullptr, 0), noErr);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(AliasArrayUpdateFSRefs(&empty, nullptr, 0), noErr);
    AliasArrayRelease(&empty);
}

// ---- the walker ----

struct Walk {
    fs::path root;
    std::vector<std::string> reported; // paths relative to root ("." for root itself)
    // Returned by Record at stopAt. Both stopAt and skipAt are compared with the recorded form, so
    // a folder needs its final slash, and an empty string switches the check off.
    OSStatus stopWith = noErr;
    std::string stopAt;
    std::string skipAt;
};

// Walker callback; context is a Walk. Folders get a final slash, so root itself is "./" and an
// item outside root starts with "../". The item is recorded before the stop and skip checks, and
// therefore a stopped or skipped item is still in the list.
OSStatus Record(FSRef* ref, const FSCatalogInfo* info, void* context)
{
    auto* walk = static_cast<Walk*>(context);
    std::string path = PathOf(*ref);
    std::string rel = fs::path(path).lexically_relative(walk->root).string();
    if (info->nodeFlags & kFSNodeIsDirectoryMask)
        rel += "/";
    walk->reported.push_back(rel);
    if (!walk->stopAt.empty() && rel == walk->stopAt)
        return walk->stopWith;
    if (!walk->skipAt.empty() && rel == walk->skipAt)
        return kSkipErr;
    return noErr;
}

class WalkerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root_ = dir_ / "root";
        Touch(root_ / "a.mp3");
        Touch(root_ / ".hidden.mp3");
        Touch(root_ / "sub" / "b.mp3");
        Touch(root_ / "sub" / "deeper" / "c.mp3");
        Touch(root_ / ".dot-folder" / "d.mp3");
        Touch(root_ / "z.mp3");
    }
    // An empty start means root_. Paths are relative to root_ whatever the start, so results from
    // different starts can be compared directly.
    std::vector<std::string> walk(uint32_t flags, OSStatus* status, const fs::path& start = {})
    {
        Walk w;
        w.root = root_;
        FSRef ref = RefOf(start.empty() ? root_ : start);
        *status = FSRefIterate(&ref, flags, kFSCatInfoNone, Record, &w);
        return w.reported;
    }
    TempDir dir_;
    fs::path root_;
};

using Paths = std::vector<std::string>;

TEST_F(WalkerTest, FlagsChooseWhatIsReported)
{
    // 0x10 reports files, 0x08 folders below the start, 0x04 the start folder, and 0x02 lets
    // invisible items in. The next byte limits the depth, with 0 for no limit: 1 is the start item
    // alone, 2 adds its direct contents. So 0x0318 lists sub/deeper/ on the third level but not
    // the c.mp3 inside it.
    struct Case {
        uint32_t flags;
        Paths expected;
    } cases[] = {
        {0x10, {"a.mp3", "sub/b.mp3", "sub/deeper/c.mp3", "z.mp3"}},
        {0x12, {".dot-folder/d.mp3", ".hidden.mp3", "a.mp3", "sub/b.mp3", "sub/deeper/c.mp3", "z.mp3"}},
        {0x0C, {"./", "sub/", "sub/deeper/"}},
        {0x08, {"sub/", "sub/deeper/"}},
        {0x04, {"./"}},
        {0x1C, {"./", "a.mp3", "sub/", "sub/b.mp3", "sub/deeper/", "sub/deeper/c.mp3", "z.mp3"}},
        {0x0110, {}},
        {0x0114, {"./"}},
        {0x0210, {"a.mp3", "z.mp3"}},
        {0x0218, {"a.mp3", "sub/", "z.mp3"}},
        {0x0318, {"a.mp3", "sub/", "sub/b.mp3", "sub/deeper/", "z.mp3"}},
        {0x00, {}},
    };
    for (const Case& c : cases) {
        // Starts at a value other than noErr, so the check proves that walk set it.
        OSStatus status = 1;
        Paths got = walk(c.flags, &status);
        EXPECT_EQ(status, noErr) << std::hex << c.flags;
        EXPECT_EQ(got, c.expected) << "flags 0x" << std::hex << c.flags;
    }
}

TEST_F(WalkerTest, RefusesUnknownFlagsBeforeReadingAnything)
{
    for (uint32_t flags : {0x20u, 0x30u, 0x10000u, 0x80000000u}) {
        OSStatus status = 0;
        // 0x10 is added so that a walk that ignored the unknown bit would report files and fail
        // here.
        EXPECT_TRUE(walk(flags | 0x10, &status).empty());
        EXPECT_EQ(status, kFlagErr) << std::hex << flags;
    }
    FSRef ref = RefOf(root_);
    EXPECT_EQ(FSRefIterate(nullptr, 0x10, 0, Record, nullptr), kParamErr);
    EXPECT_EQ(FSRefIterate(&ref, 0x10, 0, nullptr, nullptr), kParamErr);
    EXPECT_EQ(FSPathIterate(nullptr, 0x10, 0, Record, nullptr), kParamErr);
    Walk w;
    EXPECT_EQ(FSPathIterate((root_ / "missing").c_str(), 0x10, 0, Record, &w), fnfErr);
    EXPECT_TRUE(w.reported.empty());
}

TEST_F(WalkerTest, StartItems)
{
    OSStatus status = 1;
    // An invisible start folder: nothing without 0x02, its contents with it.
    EXPECT_EQ(walk(0x1C, &status, root_ / ".dot-folder"), Paths{});
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(walk(0x12, &status, root_ / ".dot-folder"), Paths{".dot-folder/d.mp3"});
    // A file as start item is reported with 0x10 only.
    EXPECT_EQ(walk(0x10, &status, root_ / "a.mp3"), Paths{"a.mp3"});
    // 0x0C asks for folders only, so a file as start item gives nothing, and that is no error.
    EXPECT_EQ(walk(0x0C, &status, root_ / "a.mp3"), Paths{});
    // By path.
    Walk w;
    w.root = root_;
    EXPECT_EQ(FSPathIterate(root_.c_str(), 0x0210, 0, Record, &w), noErr);
    EXPECT_EQ(w.reported, (Paths{"a.mp3", "z.mp3"}));
}

TEST_F(WalkerTest, CallbackResultsStopOrSkip)
{
    Walk w;
    w.root = root_;
    w.stopAt = "sub/b.mp3";
    w.stopWith = kCanceledErr;
    FSRef ref = RefOf(root_);
    // The callback's own status comes back unchanged, and nothing after the item that caused it is
    // visited.
    EXPECT_EQ(FSRefIterate(&ref, 0x10, 0, Record, &w), kCanceledErr);
    EXPECT_EQ(w.reported, (Paths{"a.mp3", "sub/b.mp3"}));

    // kSkipErr for a folder: the walk goes on without entering it.
    Walk skip;
    skip.root = root_;
    skip.skipAt = "sub/";
    // Unlike other results, kSkipErr is used up by the walker and does not become the status of
    // the walk.
    EXPECT_EQ(FSRefIterate(&ref, 0x18, 0, Record, &skip), noErr);
    EXPECT_EQ(skip.reported, (Paths{"a.mp3", "sub/", "z.mp3"}));
}

TEST_F(WalkerTest, ResolvingAliasesListsEachItemOnce)
{
    fs::path tree = dir_ / "aliases";
    Touch(tree / "f.mp3");
    fs::create_symlink("f.mp3", tree / "g-alias");
    fs::create_symlink(tree / "f.mp3", tree / "h-alias");
    fs::create_symlink(".", tree / "self");
    fs::create_directories(tree / "inner");
    Touch(tree / "inner" / "i.mp3");
    fs::create_symlink("..", tree / "inner" / "up");
    fs::create_symlink(root_ / "sub", tree / "outside"); // a folder elsewhere, walked through the alias

    Walk w;
    w.root = tree;
    FSRef ref = RefOf(tree);
    // 0x01 resolves aliases. f.mp3 can be reached under three names but is listed once, and self
    // and inner/up lead back to a folder already walked, which passes here without an error.
    EXPECT_EQ(FSRefIterate(&ref, 0x11, 0, Record, &w), noErr);
    // The aliases report their targets, each item once, and the loops end.
    EXPECT_EQ(w.reported, (Paths{"f.mp3", "inner/i.mp3", "../root/sub/b.mp3", "../root/sub/deeper/c.mp3"}));

    // Without resolution the links are alias files, reported as files and not entered.
    Walk plain;
    plain.root = tree;
    EXPECT_EQ(FSRefIterate(&ref, 0x10, 0, Record, &plain), noErr);
    EXPECT_EQ(plain.reported, (Paths{"f.mp3", "g-alias", "h-alias", "inner/i.mp3", "inner/up", "outside", "self"}));

    // A start item that is an alias is resolved first.
    Walk viaAlias;
    viaAlias.root = root_;
    // The reference names the link itself, not its target; the walker does the resolving.
    FSRef link = RefOf(tree / "outside");
    EXPECT_EQ(FSRefIterate(&link, 0x11, 0, Record, &viaAlias), noErr);
    EXPECT_EQ(viaAlias.reported, (Paths{"sub/b.mp3", "sub/deeper/c.mp3"}));
}

// Without an error callback the first failure is final. In name order m-dangling follows a.mp3, so
// sub and z.mp3 are never reached.
TEST_F(WalkerTest, AFailureEndsTheWholeWalk)
{
    // An alias whose target is gone cannot be resolved: the walk ends with that status.
    fs::create_symlink(root_ / "gone.mp3", root_ / "m-dangling");
    OSStatus status = 0;
    Paths got = walk(0x11, &status);
    EXPECT_EQ(status, fnfErr);
    EXPECT_EQ(got, (Paths{"a.mp3"}));
}

// A folder that cannot be listed (here: removed by the callback before the walk reaches it;
// as a normal user, one without read permission) goes to the error callback, and the walk
// goes on with the rest.
struct ErrorWalk {
    Walk walk;
    fs::path removeWhenSeen; // removed when the walk reports it, before it is entered
    FSRef removed{};                                 // the reference it was reported with
    std::vector<std::pair<FSRef, OSStatus>> failures;
    OSStatus answer = noErr;
};

// Record must run first: it needs the folder's path while the folder still exists, and it fills
// reported, whose last element is read next. The folder disappears after it was reported but
// before the walker lists it.
OSStatus RecordAndRemove(FSRef* ref, const FSCatalogInfo* info, void* context)
{
    auto* errorWalk = static_cast<ErrorWalk*>(context);
    OSStatus err = Record(ref, info, &errorWalk->walk);
    if (errorWalk->walk.reported.back() == "sub/deeper/") {
        errorWalk->removed = *ref;
        fs::remove_all(errorWalk->removeWhenSeen);
    }
    return err;
}

// The returned answer decides what happens next: noErr lets the walk go on, another status ends it
// and becomes its result.
OSStatus RecordFailure(FSRef* folder, OSStatus error, void* context)
{
    auto* errorWalk = static_cast<ErrorWalk*>(context);
    errorWalk->failures.emplace_back(*folder, error);
    return errorWalk->answer;
}

TEST_F(WalkerTest, AFolderThatCannotBeListedIsReportedAndTheWalkGoesOn)
{
    for (OSStatus answer : {OSStatus(noErr), OSStatus(kCanceledErr)}) {
        SCOPED_TRACE(answer);
        // The first round deletes sub/deeper, so it is made anew for the second.
        Touch(root_ / "sub" / "deeper" / "c.mp3");
        ErrorWalk w;
        w.walk.root = root_;
        w.removeWhenSeen = root_ / "sub" / "deeper";
        w.answer = answer;
        FSRef ref = RefOf(root_);
        OSStatus status = FSRefIterateReportingErrors(&ref, 0x18, kFSCatInfoNone, RecordAndRemove, RecordFailure, &w);
        ASSERT_EQ(w.failures.size(), 1u);
        EXPECT_EQ(memcmp(&w.failures[0].first, &w.removed, sizeof(FSRef)), 0) << "the folder that went away";
        EXPECT_NE(w.failures[0].second, noErr);
        if (answer == noErr) {
            EXPECT_EQ(status, noErr);
            EXPECT_EQ(w.walk.reported, (Paths{"a.mp3", "sub/", "sub/b.mp3", "sub/deeper/", "z.mp3"}));
        } else {
            EXPECT_EQ(status, kCanceledErr);
            // The failure comes before z.mp3 in the walk, so z.mp3 is missing here and present in
            // the case above.
            EXPECT_EQ(w.walk.reported, (Paths{"a.mp3", "sub/", "sub/b.mp3", "sub/deeper/"}));
        }
    }
}

// The same kinds of links as in the tests above, now with an error callback: one that leads back
// is passed to it as kDuplicateErr, and a dangling one no longer ends the walk.
TEST_F(WalkerTest, LinksThatLeadNowhereOrBackAreReportedAndTheWalkGoesOn)
{
    fs::path tree = dir_ / "links";
    Touch(tree / "f.mp3");
    Touch(tree / "z.mp3");
    fs::create_directories(tree / "inner");
    Touch(tree / "inner" / "i.mp3");
    fs::create_symlink(root_ / "gone.mp3", tree / "m-dangling");
    fs::create_symlink("n-loop", tree / "n-loop");
    fs::create_symlink(".", tree / "self");
    fs::create_symlink("..", tree / "inner" / "up");

    ErrorWalk w;
    w.walk.root = tree;
    FSRef ref = RefOf(tree);
    EXPECT_EQ(FSRefIterateReportingErrors(&ref, 0x11, kFSCatInfoNone, RecordAndRemove, RecordFailure, &w), noErr);
    EXPECT_EQ(w.walk.reported, (Paths{"f.mp3", "inner/i.mp3", "z.mp3"}));
    std::vector<OSStatus> statuses;
    for (const auto& failure : w.failures)
        statuses.push_back(failure.second);
    // In name order: inner/up, m-dangling, n-loop, self.
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[0], kDuplicateErr);
    EXPECT_EQ(statuses[1], fnfErr);
    // n-loop points to itself and never reaches an item. It must count as a failure, but not as a
    // duplicate; the exact status is left open.
    EXPECT_NE(statuses[2], noErr);
    EXPECT_NE(statuses[2], kDuplicateErr);
    EXPECT_EQ(statuses[3], kDuplicateErr);

    // An answer other than 0 ends the walk with it.
    ErrorWalk stopped;
    stopped.walk.root = tree;
    stopped.answer = kCanceledErr;
    EXPECT_EQ(FSRefIterateReportingErrors(&ref, 0x11, kFSCatInfoNone, RecordAndRemove, RecordFailure, &stopped),
              kCanceledErr);
    // The first failure is inner/up, which follows i.mp3 in name order, so the walk ends before
    // z.mp3.
    EXPECT_EQ(stopped.walk.reported, (Paths{"f.mp3", "inner/i.mp3"}));
}

} // namespace
