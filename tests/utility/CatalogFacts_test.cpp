/*
 * Checks reading and changing the facts kept about a file or folder: dates, lock state, Finder
 * flags, type and creator, and comment. The fixture makes one file in a temporary folder, skips
 * where user extended attributes do not work, and replaces the clock with one that returns gNow.
 * Each change goes through an FSSpec call and is then read back, often straight from the file
 * system with lstat or lgetxattr. Because the clock is fixed, a refreshed parent folder can be
 * recognised by its exact modification time.
 */
#include "utility/CatalogFacts.h"

#include "utility/FileOps.h"
#include "utility/FileRefs.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvane::test;

namespace
{

// lstat does not follow links, so for a link this would be the time of the link itself.
struct timespec MTimeOf(const fs::path& path)
{
    struct stat st {
    };
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mtim;
}

// A missing attribute, an empty one and one longer than 512 bytes all give an empty string, so an
// empty result alone does not tell them apart.
std::string Xattr(const fs::path& path, const char* name)
{
    char buffer[512];
    const ssize_t n = lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// 32 bytes of Finder information, big-endian as on disk.
std::string RawFinderInfo(OSType type, OSType creator, uint16_t flags, int16_t v, int16_t h)
{
    std::string raw(32, '\0');
    // Writes the highest byte first: 0x4D503320 is stored as 4D 50 33 20, whatever the byte order
    // of the machine.
    auto put32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            raw[at + i] = static_cast<char>(x >> (24 - 8 * i));
    };
    put32(0, type);
    put32(4, creator);
    raw[8] = static_cast<char>(flags >> 8);
    raw[9] = static_cast<char>(flags);
    raw[10] = static_cast<char>(v >> 8);
    raw[11] = static_cast<char>(v);
    raw[12] = static_cast<char>(h >> 8);
    raw[13] = static_cast<char>(h);
    raw[14] = 0x12; // the folder field: kept by every change
    raw[15] = 0x34;
    // Gives 0xB0 to 0xBF. Since these bytes are not zero, a change that cleared or rebuilt the
    // whole block would fail the comparison with Raw().
    for (int i = 16; i < 32; ++i)
        raw[i] = static_cast<char>(0xA0 + i); // the extended half: kept too
    return raw;
}

// The casts to uint8_t come first because char may be signed: a byte of 0x80 or more would
// otherwise widen to a negative number and spoil the high bits.
uint16_t FlagsOf(const std::string& raw)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(raw[8]) << 8 | static_cast<uint8_t>(raw[9]));
}

// A global because the clock hook is a plain function without arguments. SetUp resets it for each
// test, and a test may move it forward. The value is in Unix seconds, as compared with tv_sec.
int64_t gNow = 0;
int64_t FixedNow()
{
    return gNow;
}

class CatalogFactsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!UserXattrsWork(dir_.path()))
            GTEST_SKIP() << "no user extended attributes here";
        Touch(file());
        gNow = 1700000000;
        FileOpsSetClockForTesting(FixedNow);
    }
    void TearDown() override { FileOpsSetClockForTesting(nullptr); }
    fs::path file() const { return dir_ / "song.mp3"; }
    // With flags 0, setxattr creates the attribute or replaces it. A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void SetRaw(const std::string& raw)
    {
        ASSERT_EQ(setxattr(file().c_str(), kFinderInfoXattrName, raw.data(), raw.size(), 0), 0);
    }
    std::string Raw() const { return Xattr(file(), kFinderInfoXattrName); }

    TempDir dir_;
};

TEST_F(CatalogFactsTest, Dates)
{
    const FSSpec spec = SpecOf(file());
    uint32_t created = 0, modified = 0;
    ASSERT_EQ(FSpGetDateSeconds(&spec, &created, &modified), noErr);
    // Taken before any change, as the reference for the nanoseconds that whole-second dates cannot
    // carry.
    const struct timespec before = MTimeOf(file());

    // Both 0: written back unchanged, to the nanosecond.
    ASSERT_EQ(FSpChangeDate(&spec, 0, 0, false), noErr);
    EXPECT_EQ(MTimeOf(file()).tv_nsec, before.tv_nsec);
    EXPECT_EQ(MTimeOf(file()).tv_sec, before.tv_sec);

    // A 0 means leave that date alone, so only the modification date moves back, by one day. The
    // two clocks may count from different starting points, so the test compares the shift of 86400
    // seconds in each.
    ASSERT_EQ(FSpChangeDate(&spec, 0, modified - 86400, false), noErr);
    uint32_t c2 = 0, m2 = 0;
    ASSERT_EQ(FSpGetDateSeconds(&spec, &c2, &m2), noErr);
    EXPECT_EQ(m2, modified - 86400);
    EXPECT_EQ(MTimeOf(file()).tv_sec, before.tv_sec - 86400);

    // A creation date cannot be set: refused, and nothing else changes either.
    EXPECT_EQ(FSpChangeDate(&spec, c2 + 5, modified, false), errFSOperationNotSupported);
    ASSERT_EQ(FSpGetDateSeconds(&spec, nullptr, &m2), noErr);
    EXPECT_EQ(m2, modified - 86400);
    // The creation date it has already is no change.
    ASSERT_EQ(FSpChangeDate(&spec, c2, modified, true), noErr);
    ASSERT_EQ(FSpGetDateSeconds(&spec, nullptr, &m2), noErr);
    EXPECT_EQ(m2, modified);
    // The folder was really last changed when the test ran, so the fixed time can only have come
    // from the replaced clock.
    EXPECT_EQ(MTimeOf(dir_.path()).tv_sec, gNow) << "the folder was refreshed";

    // Made after the check above, because a new entry changes the modification time of the parent
    // folder.
    fs::create_directory(dir_ / "folder");
    const FSSpec folder = SpecOf(dir_ / "folder");
    ASSERT_EQ(FSpChangeDate(&folder, 0, modified - 60, false), noErr);
    ASSERT_EQ(FSpGetDateSeconds(&folder, nullptr, &m2), noErr);
    EXPECT_EQ(m2, modified - 60);
}

TEST_F(CatalogFactsTest, Lock)
{
    const FSSpec spec = SpecOf(file());
    ASSERT_EQ(FSpChangeLockState(&spec, true, true), noErr);
    // Set to the opposite of the expected answer, so the check fails if the call does not write
    // it.
    Boolean locked = false;
    ASSERT_EQ(FSpIsLocked(&spec, &locked), noErr);
    EXPECT_TRUE(locked);
    EXPECT_EQ(MTimeOf(dir_.path()).tv_sec, gNow);
    ASSERT_EQ(FSpChangeLockState(&spec, false, false), noErr);
    ASSERT_EQ(FSpIsLocked(&spec, &locked), noErr);
    EXPECT_FALSE(locked);
    // Only a starting value: the parent becomes that of the test file and the name a Pascal
    // string, length byte 4 and then "none". The result names a file that does not exist beside
    // song.mp3.
    const FSSpec missing = SpecOf(dir_.path());
    FSSpec gone = missing;
    gone.parID = SpecOf(file()).parID;
    gone.name[0] = 4;
    std::memcpy(gone.name + 1, "none", 4);
    EXPECT_EQ(FSpChangeLockState(&gone, true, true), fnfErr);
}

TEST_F(CatalogFactsTest, FinderFlagsKeepOtherBytes)
{
    const OSType mp3 = 0x4D503320, krvn = 0x4B52564E;
    SetRaw(RawFinderInfo(mp3, krvn, kHasBeenInited, 10, 20));
    const FSSpec spec = SpecOf(file());
    // The second argument chooses between setting and clearing, the third gives the bits to touch.
    // kHasBeenInited is not among them and stays set both times.
    ASSERT_EQ(FSpChangeFinderFlags(&spec, true, kIsInvisible, false), noErr);
    EXPECT_EQ(Raw(), RawFinderInfo(mp3, krvn, kHasBeenInited | kIsInvisible, 10, 20));
    Boolean visible = true;
    ASSERT_EQ(FSpIsVisible(&spec, &visible), noErr);
    EXPECT_FALSE(visible);
    ASSERT_EQ(FSpChangeFinderFlags(&spec, false, kIsInvisible, true), noErr);
    EXPECT_EQ(Raw(), RawFinderInfo(mp3, krvn, kHasBeenInited, 10, 20));
    ASSERT_EQ(FSpIsVisible(&spec, &visible), noErr);
    EXPECT_TRUE(visible);
    EXPECT_EQ(MTimeOf(dir_.path()).tv_sec, gNow);

    // Type and creator: only the non-zero ones change.
    ASSERT_EQ(FSpChangeTypeCreator(&spec, 0x54455854, 0, false), noErr);
    EXPECT_EQ(Raw(), RawFinderInfo(0x54455854, krvn, kHasBeenInited, 10, 20));
    ASSERT_EQ(FSpChangeTypeCreator(&spec, 0, 0, false), noErr);
    EXPECT_EQ(Raw(), RawFinderInfo(0x54455854, krvn, kHasBeenInited, 10, 20));
    fs::create_directory(dir_ / "folder");
    const FSSpec folder = SpecOf(dir_ / "folder");
    EXPECT_EQ(FSpChangeTypeCreator(&folder, mp3, krvn, false), notAFileErr);

    // A link has no Finder information of its own.
    fs::create_symlink(file(), dir_ / "link");
    const FSSpec link = SpecOf(dir_ / "link");
    // The link is refused rather than followed, so the information of the file it points to is
    // compared again below.
    EXPECT_EQ(FSpChangeFinderFlags(&link, true, kIsInvisible, false), errFSOperationNotSupported);
    EXPECT_EQ(Raw(), RawFinderInfo(0x54455854, krvn, kHasBeenInited, 10, 20));
}

TEST_F(CatalogFactsTest, ChangeFinderInfo)
{
    const OSType mp3 = 0x4D503320, krvn = 0x4B52564E;
    SetRaw(RawFinderInfo(0, 0, 0, 1, 2));
    const FSSpec spec = SpecOf(file());
    uint32_t created = 0, modified = 0;
    ASSERT_EQ(FSpGetDateSeconds(&spec, &created, &modified), noErr);
    FInfo record{};
    record.fdType = mp3;
    record.fdCreator = krvn;
    record.fdFlags = kHasBeenInited | kIsStationery;
    record.fdLocation = {30, 40};

    // The file starts with location 1, 2 and the record carries 30, 40, so the expected location
    // tells whether the record's was used. kHasBeenInited in the record is dropped unless the
    // option keeps it.
    struct Case {
        uint32_t options;
        uint16_t flags;
        int16_t v, h;
    } cases[] = {
        {0, kIsStationery, 1, 2},
        {kFSChangeFinderInfoKeepInited, kHasBeenInited | kIsStationery, 1, 2},
        {kFSChangeFinderInfoSetLocation, kIsStationery, 30, 40},
        {kFSChangeFinderInfoKeepDates, kIsStationery, 1, 2},
    };
    for (const Case& c : cases) {
        SetRaw(RawFinderInfo(0, 0, 0, 1, 2));
        // The creation date is passed as the file already has it, since a different one is
        // refused.
        ASSERT_EQ(FSpChangeFinderInfo(&spec, c.options, &record, created, modified - 100, nullptr), noErr) << c.options;
        EXPECT_EQ(Raw(), RawFinderInfo(mp3, krvn, c.flags, c.v, c.h)) << c.options;
        uint32_t m = 0;
        ASSERT_EQ(FSpGetDateSeconds(&spec, nullptr, &m), noErr);
        EXPECT_EQ(m, (c.options & kFSChangeFinderInfoKeepDates) ? modified : modified - 100) << c.options;
        // Puts the modification date back for the next row. The last row keeps dates and expects
        // the original value, so it would fail if the earlier shift of 100 seconds remained.
        ASSERT_EQ(FSpChangeDate(&spec, 0, modified, false), noErr);
    }

    // Flags 0x0100 with options 0 are stored as 0.
    record.fdFlags = kHasBeenInited;
    ASSERT_EQ(FSpChangeFinderInfo(&spec, 0, &record, created, modified, nullptr), noErr);
    EXPECT_EQ(FlagsOf(Raw()), 0);

    // A creation date it does not have: refused before anything is written.
    const std::string before = Raw();
    // A different type, so that a write made before the refusal would show up in the stored bytes.
    record.fdType = 0x54455854;
    EXPECT_EQ(FSpChangeFinderInfo(&spec, 0, &record, created + 1, modified, nullptr), errFSOperationNotSupported);
    EXPECT_EQ(Raw(), before);
    EXPECT_EQ(FSpChangeFinderInfo(&spec, 0, nullptr, created, modified, nullptr), paramErr);

    // The comment (Mac OS Roman) is stored as UTF-8; the folder is refreshed.
    const std::string cafe = std::string("caf") + static_cast<char>(0x8E);
    // Moves the clock so that the folder time expected below cannot be left over from an earlier
    // call.
    gNow += 100;
    ASSERT_EQ(FSpChangeFinderInfo(&spec, kFSChangeFinderInfoKeepDates, &record, 0, 0, P(cafe).data()), noErr);
    EXPECT_EQ(Xattr(file(), "user.xdg.comment"), "caf\xC3\xA9");
    EXPECT_EQ(MTimeOf(dir_.path()).tv_sec, gNow);
    Str255 comment;
    ASSERT_EQ(FSpDTGetComment(&spec, comment), noErr);
    // A Str255 holds its length in the first byte and has no terminating zero. The comment comes
    // back in Mac OS Roman, so the stored UTF-8 was converted in both directions.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comment + 1), comment[0]), cafe);
    // An empty comment leaves the stored one; DTSetComment with an empty one removes it.
    ASSERT_EQ(FSpChangeFinderInfo(&spec, kFSChangeFinderInfoKeepDates, &record, 0, 0, P("").data()), noErr);
    EXPECT_EQ(Xattr(file(), "user.xdg.comment"), "caf\xC3\xA9");
    ASSERT_EQ(DTSetComment(spec.vRefNum, spec.parID, spec.name, P("").data()), noErr);
    EXPECT_EQ(Xattr(file(), "user.xdg.comment"), "");
    // Removing a comment that is no longer there is not an error.
    ASSERT_EQ(DTSetComment(spec.vRefNum, spec.parID, spec.name, P("").data()), noErr);
}

TEST_F(CatalogFactsTest, HiddenExtensionsAreNotAvailable)
{
    EXPECT_FALSE(HasLSSetExtensionHiddenForRef());
    // A valid reference to an existing file, so the error does not come from a bad argument.
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(file().c_str()), &ref, nullptr), noErr);
    EXPECT_EQ(LSSetExtensionHiddenForRefCompat(&ref, true), -1858);
}

} // namespace
