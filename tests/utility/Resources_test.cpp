/*
 * Exercises the resource file calls, and the helpers built on them, against real files. Forks come
 * about in two ways: RawFork assembles one byte by byte so that a single field can be damaged,
 * while MakeResFile goes through create, open, add and close, so the writer is tested along with
 * the reader. The chain of open files, the current file and the load flag are shared by the whole
 * process, so a test must balance its opens with closes, which the fixture checks afterwards.
 * Edits are made through handles and stored by CloseResFile, hence the pattern of closing and
 * reopening before stored contents are checked.
 */
#include "utility/ResourceUtilities.h"

#include "utility/FileRefs.h"
#include "utility/PascalStrings.h"
#include "utility/Printf.h"
#include "utility/plat/Forks.h"
#include "utility/plat/Resources.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace korvane::test;

namespace
{

const ResType kTest = FourCC("TEST");
const ResType kOther = FourCC("OTHR");

// One 12-byte entry of the reference list in the form RawFork writes it. The fields are wider than
// needed in places and are cut to their stored width by Put.
struct RawRef {
    uint16_t id;
    uint16_t nameOffset; // 0xFFFF: none
    uint8_t attrs;
    // Counted from the start of the data area to the resource's length word, not to its first
    // byte. Only the low three bytes are stored.
    uint32_t dataOffset;
};

// Appends the low bytes of v with the highest first, which is the byte order of a fork on any
// host: Put(s, 256, 2) adds 01 00. Higher bytes that do not fit are dropped without a sign.
void Put(std::string& s, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += static_cast<char>(v >> (8 * i));
}

// A fork of one type built byte by byte, so that tests can break any field of it.
std::string RawFork(const std::string& data, const std::vector<RawRef>& refs, const std::string& names,
                    ResType type = FourCC("TEST"))
{
    // The map is built first because the fork header needs its length. These 16 bytes stay zero,
    // and the undamaged fork still has to open, so the reader may not depend on them.
    std::string map(16, '\0');
    Put(map, 0, 4);  // next map
    Put(map, 0, 2);  // file reference
    Put(map, 0, 2);  // attributes
    Put(map, 28, 2); // type list
    // The names follow the type count (2 bytes), one type entry (8) and the references (12 each).
    // With one reference the offset is 28 + 2 + 8 + 12 = 50, and with two it is 62.
    Put(map, static_cast<uint32_t>(28 + 2 + 8 + 12 * refs.size()), 2);
    // Both counts in the map are stored as the number minus one, so 0 means one type. For the
    // references this requires a non-empty refs, since an empty one would be stored as 0xFFFF.
    Put(map, 0, 2); // one type
    Put(map, type, 4);
    Put(map, static_cast<uint32_t>(refs.size() - 1), 2);
    // The reference list offset is counted from the type list, not from the map: 2 bytes of count
    // plus the 8 of this entry make 10.
    Put(map, 10, 2);
    for (const RawRef& r : refs) {
        Put(map, r.id, 2);
        Put(map, r.nameOffset, 2);
        Put(map, r.attrs, 1);
        Put(map, r.dataOffset, 3);
        Put(map, 0, 4);
    }
    map += names;
    std::string fork;
    // The header holds the data offset, map offset, data length and map length, in that order. For
    // GoodFork the data is 8 bytes, so the map starts at 256 + 8 = 264.
    Put(fork, 256, 4);
    Put(fork, static_cast<uint32_t>(256 + data.size()), 4);
    Put(fork, static_cast<uint32_t>(data.size()), 4);
    Put(fork, static_cast<uint32_t>(map.size()), 4);
    // Pads the 16 header bytes to 256, where the header above says the data begins. Changing one
    // of the two without the other breaks each fork built here.
    fork.resize(256, '\0');
    return fork + data + map;
}

// Gives a resource body as it lies in the data area, behind a four-byte length. "DATA" therefore
// takes 8 bytes, and a second resource placed after it has data offset 8.
std::string Sized(const std::string& bytes)
{
    std::string s;
    Put(s, static_cast<uint32_t>(bytes.size()), 4);
    return s + bytes;
}

// The one-resource fork: 'TEST' 128 named "nm" holding "DATA".
std::string GoodFork()
{
    // The name is given with an explicit length of 3, its length byte and two letters. The
    // reference's name offset of 0 points at that length byte.
    return RawFork(Sized("DATA"), {{128, 0, 0, 0}}, std::string("\x02nm", 3));
}

// Overwrites a field with the same number of bytes, so the offsets of the fields behind it stay
// valid. The field has to lie wholly inside the fork, or the string would grow or replace would
// throw.
void Patch(std::string& fork, size_t at, uint32_t value, int bytes)
{
    std::string v;
    Put(v, value, bytes);
    fork.replace(at, static_cast<size_t>(bytes), v);
}

// Copies the contents, zero bytes included, so the result can still be compared after the handle
// is released. The handle is dereferenced without a check, so h must not be null.
std::string HandleBytes(Handle h)
{
    return std::string(*h, static_cast<size_t>(GetHandleSize(h)));
}

// Makes a plain handle that is not yet a resource. A successful AddResource gives it to the
// resource file; until then it belongs to the caller, as the refused replacement further down
// shows.
Handle NewData(const std::string& bytes)
{
    Handle h = nullptr;
    EXPECT_EQ(PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size())), noErr);
    return h;
}

// Gives each test its own directory and a way to make resource files, and checks at the end that
// the shared chain of open files is empty again. A reference left open would otherwise change the
// current file that the next test starts with.
class ResourceTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Every test closes what it opened.
        EXPECT_EQ(CurResFile(), -1);
        // A test that stops at a failed ASSERT between SetResLoad(false) and SetResLoad(true)
        // would leave loading off for the tests after it.
        SetResLoad(true);
        MemoryResetForTesting();
    }
    // A file with a resource map holding the given resources.
    fs::path MakeResFile(const std::string& name,
                         const std::vector<std::tuple<ResType, ResID, std::string, std::string>>& resources)
    {
        const fs::path path = dir_.path() / name;
        // The data fork gets known contents so that tests can later show that work on the resource
        // fork did not touch it.
        WriteFile(path, "data fork");
        const FSSpec spec = SpecOf(path);
        FSpCreateResFile(&spec, FourCC("KRVN"), FourCC("TEXT"), 0);
        EXPECT_EQ(ResError(), noErr);
        const int16_t ref = FSpOpenResFile(&spec, fsRdWrPerm);
        // The checks in this method are EXPECT rather than ASSERT because ASSERT leaves with a
        // plain return, which does not compile in a function that returns a value.
        EXPECT_NE(ref, -1);
        for (const auto& [type, id, resourceName, bytes] : resources) {
            AddResource(NewData(bytes), type, id, P(resourceName).data());
            EXPECT_EQ(ResError(), noErr);
        }
        // This is the step that stores the resources, so its error is checked as well: a failed
        // write would show up here and not in the AddResource calls.
        CloseResFile(ref);
        EXPECT_EQ(ResError(), noErr);
        return path;
    }
    TempDir dir_;
};

} // namespace

// ---------------------------------------------------------------------------------------
// The map format

TEST_F(ResourceTest, MalformedMapsAreRefusedWithAStatus)
{
    // Each case changes one field of a fork that is otherwise good, so a refusal can be put down
    // to that field alone. The good fork is opened at the end of the test to prove that the
    // starting point is acceptable.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
    };
    // Offsets into GoodFork(): header 0-15, data 256-263, map 264-316 (type list at 292,
    // its entry at 294, the reference at 302, the names at 314).
    const Case cases[] = {
        {"data offset past the end", 0, 0xFFFFFFF0u, 4},
        {"map offset past the end", 4, 1000, 4},
        {"data length past the end", 8, 0xFFFFFFFFu, 4},
        {"map length past the end", 12, 1000, 4},
        {"map too short", 12, 20, 4},
        {"type list past the map", 288, 0xFFF0, 2},
        {"name list past the map", 290, 0x0100, 2},
        {"too many types", 292, 0x00FF, 2},
        {"too many resources", 298, 0x00FF, 2},
        {"reference list past the map", 300, 0x0100, 2},
        {"name past the map", 304, 0x00FF, 2},
        {"name longer than the map", 314, 0xFF, 1},
        {"data past the data", 307, 0x000100, 3},
        {"length past the data", 256, 0x00000100, 4},
        {"length wraps", 256, 0xFFFFFFFFu, 4},
    };
    const fs::path path = dir_.path() / "bad";
    WriteFile(path, "data");
    const FSSpec spec = SpecOf(path);
    // The values aim at different range checks. For "length wraps" the resource length 0xFFFFFFFF
    // plus its own 4 bytes gives 3 in 32 bits, so a check that adds before it compares would let
    // it through; "length past the data" uses 256 in an area of 8 bytes, with no wrap. Opening
    // with write permission makes the last check in the loop meaningful, since only such an open
    // could lead to a write.
    for (const Case& c : cases) {
        std::string fork = GoodFork();
        Patch(fork, c.at, c.value, c.bytes);
        SetResourceFork(path, fork);
        EXPECT_EQ(FSpOpenResFile(&spec, fsRdWrPerm), -1) << c.what;
        EXPECT_EQ(ResError(), mapReadErr) << c.what;
        EXPECT_EQ(ResourceFork(path).value_or(""), fork) << "refused forks are never written: " << c.what;
    }
    // Two references to one resource's bytes.
    SetResourceFork(path, RawFork(Sized("DATA"), {{128, 0xFFFF, 0, 0}, {129, 0xFFFF, 0, 0}}, ""));
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), -1);
    EXPECT_EQ(ResError(), mapReadErr);
    // Fifteen bytes are one fewer than the four header fields take, so the header itself cannot be
    // read.
    SetResourceFork(path, std::string(15, '\0'));
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), -1);
    EXPECT_EQ(ResError(), mapReadErr);

    // No resource fork at all, and a missing file.
    removexattr(path.c_str(), "user.com.apple.ResourceFork");
    EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), -1);
    EXPECT_EQ(ResError(), eofErr);
    const FSSpec missing = SpecOf(dir_.path() / "missing");
    EXPECT_EQ(FSpOpenResFile(&missing, fsRdPerm), -1);
    EXPECT_EQ(ResError(), fnfErr);

    // The good fork itself reads.
    SetResourceFork(path, GoodFork());
    const int16_t ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, -1);
    Handle h = Get1Resource(kTest, 128);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HandleBytes(h), "DATA");
    Str255 name;
    // The ID and type pointers may be null when only the name is wanted.
    GetResInfo(h, nullptr, nullptr, name);
    EXPECT_EQ(Pascal(name), "nm");
    CloseResFile(ref);
}

// Opens 3000 randomly damaged forks. An open may be refused, but one that succeeds must hand out a
// consistent map: each counted resource can be fetched by index, has readable information, and
// loads with the same size that the map reports. The generator has a fixed seed, so a failing
// round comes back on the next run.
TEST_F(ResourceTest, DamagedForksNeverCrashTheReader)
{
    // The first body takes 4 + 4 = 8 bytes, so the second reference points to data offset 8. One
    // resource has a name and the other has none, so both forms go through the damage.
    const std::string good =
        RawFork(Sized("DATA") + Sized("more bytes"), {{128, 0, 8, 0}, {300, 0xFFFF, 0, 8}}, std::string("\x02nm", 3));
    const fs::path path = dir_.path() / "fuzz";
    WriteFile(path, "");
    const FSSpec spec = SpecOf(path);
    uint32_t seed = 12345;
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string fork = good;
        // One to four bytes are overwritten, depending on the round. The generator's low bits
        // repeat quickly, so position and value are taken from higher bits.
        for (int k = 0; k < 1 + round % 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            const size_t at = (seed >> 8) % fork.size();
            seed = seed * 1103515245u + 12345u;
            fork[at] = static_cast<char>(seed >> 16);
        }
        // Some rounds also cut the fork short. The new length is always smaller than the old one
        // and can be 0, which is why empty forks are passed over below.
        if (round % 7 == 0)
            fork.resize((seed >> 4) % fork.size());
        if (fork.empty())
            continue;
        SetResourceFork(path, fork);
        const int16_t ref = FSpOpenResFile(&spec, fsRdPerm);
        if (ref == -1)
            continue;
        ++opened;
        for (int16_t t = 1; t <= Count1Types(); ++t) {
            ResType type = 0;
            Get1IndType(&type, t);
            for (int16_t i = 1; i <= Count1Resources(type); ++i) {
                Handle h = Get1IndResource(type, i);
                ASSERT_NE(h, nullptr);
                Str255 name;
                GetResInfo(h, nullptr, nullptr, name);
                ASSERT_EQ(GetHandleSize(h), GetResourceSizeOnDisk(h));
            }
        }
        CloseResFile(ref);
    }
    // Guards the test itself: if each damaged fork were refused, the loop over the resources would
    // never have run.
    EXPECT_GT(opened, 0);
}

TEST_F(ResourceTest, ChangesReachTheFileOnCloseInTheClassicLayout)
{
    // The entries cover a named and an unnamed resource, a second type, a negative ID, which must
    // survive storage in two bytes, and data made of zero bytes, which must not be cut at the
    // first of them.
    const fs::path path = MakeResFile(
        "round", {{kTest, 128, "first", "one"}, {kTest, 129, "", "two"}, {kOther, -5, "neg", std::string(3, '\0')}});
    const std::string fork = ResourceFork(path).value_or("");
    ASSERT_GE(fork.size(), 256u);
    EXPECT_EQ(fork.substr(0, 4), std::string("\0\0\x01\x00", 4)) << "data at 256";
    EXPECT_EQ(ReadFile(path), "data fork");

    const FSSpec spec = SpecOf(path);
    const int16_t ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, -1);
    EXPECT_EQ(Count1Types(), 2);
    EXPECT_EQ(Count1Resources(kTest), 2);
    Handle h = Get1Resource(kOther, -5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HandleBytes(h), std::string(3, '\0'));
    EXPECT_NE(HGetState(h) & kHandleIsResourceMask, 0);
    ResID id = 0;
    ResType type = 0;
    Str255 name;
    GetResInfo(h, &id, &type, name);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(type, kOther);
    EXPECT_EQ(Pascal(name), "neg");
    EXPECT_EQ(HomeResFile(h), ref);
    h = Get1NamedResource(kTest, P("FIRST").data());
    ASSERT_NE(h, nullptr) << "names compare without case";
    EXPECT_EQ(HandleBytes(h), "one");
    h = Get1IndResource(kTest, 2);
    ASSERT_NE(h, nullptr);
    GetResInfo(h, nullptr, nullptr, name);
    EXPECT_EQ(Pascal(name), "");
    // IDs 128 and 129 are taken, so 130 is the first free one after them.
    EXPECT_EQ(Unique1ID(kTest), 130);

    // A read-only file refuses changes.
    AddResource(NewData("x"), kTest, 1, nullptr);
    EXPECT_EQ(ResError(), wrPermErr);
    RemoveResource(h);
    EXPECT_EQ(ResError(), wrPermErr);
    CloseResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    // Comparing the whole fork shows that neither the refused edits nor closing the read-only file
    // wrote anything.
    EXPECT_EQ(ResourceFork(path).value_or(""), fork);
}

// Resource 1 is in both files and resource 2 only in a, so the text found tells which file
// answered. GetResource starts at the current file and goes on to files opened before it, while
// the Get1 and Count1 calls stay in the current file.
TEST_F(ResourceTest, TheChainIsSearchedFromTheCurrentFile)
{
    const fs::path a = MakeResFile("a", {{kTest, 1, "", "from a"}, {kTest, 2, "", "only a"}});
    const fs::path b = MakeResFile("b", {{kTest, 1, "", "from b"}});
    const FSSpec aSpec = SpecOf(a), bSpec = SpecOf(b);
    EXPECT_EQ(CurResFile(), -1);
    const int16_t aRef = FSpOpenResFile(&aSpec, fsRdPerm);
    const int16_t bRef = FSpOpenResFile(&bSpec, fsRdPerm);
    ASSERT_NE(aRef, -1);
    ASSERT_NE(bRef, -1);
    EXPECT_EQ(CurResFile(), bRef);
    EXPECT_EQ(HandleBytes(GetResource(kTest, 1)), "from b");
    EXPECT_EQ(HandleBytes(GetResource(kTest, 2)), "only a");
    EXPECT_EQ(Get1Resource(kTest, 2), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    // Counts across the chain do not merge equal IDs: two in a and one in b give 3, although ID 1
    // appears twice.
    EXPECT_EQ(CountResources(kTest), 3);
    EXPECT_EQ(Count1Resources(kTest), 1);

    // Opening an open file again gives the same number and counts the open.
    EXPECT_EQ(FSpOpenResFile(&aSpec, fsRdPerm), aRef);
    EXPECT_EQ(CurResFile(), aRef);
    EXPECT_EQ(HandleBytes(GetResource(kTest, 1)), "from a");
    CloseResFile(aRef);
    EXPECT_EQ(HandleBytes(GetResource(kTest, 2)), "only a") << "still open once";

    UseResFile(12345);
    EXPECT_EQ(ResError(), resFNotFound);
    UseResFile(bRef);
    CloseResFile(bRef);
    EXPECT_EQ(CurResFile(), aRef) << "closing the current file makes the older one current";
    CloseResFile(aRef);
    CloseResFile(aRef);
    EXPECT_EQ(ResError(), resFNotFound);
}

TEST_F(ResourceTest, LoadingOffGivesEmptyHandlesAndChangedResourcesStayUntilWritten)
{
    const fs::path path = MakeResFile("load", {{kTest, 128, "", "payload"}});
    const FSSpec spec = SpecOf(path);
    const int16_t ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, -1);
    // The flag acts at the moment of the look-up, so it is switched off for this one call only.
    // The handle it yields is valid but empty, while the size in the file stays available.
    SetResLoad(false);
    Handle h = Get1Resource(kTest, 128);
    SetResLoad(true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 0);
    EXPECT_FALSE(ResourceHandleIsLoaded(h));
    EXPECT_EQ(GetResourceSizeOnDisk(h), 7);
    char part[4] = {};
    // Reads from the file without loading the resource: three bytes from offset 2 of "payload" are
    // "ylo". The next read asks for bytes 5 to 7 of a resource that ends at byte 6 and gets
    // eofErr.
    ReadPartialResource(h, 2, part, 3);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(std::string(part, 3), "ylo");
    ReadPartialResource(h, 5, part, 3);
    EXPECT_EQ(ResError(), eofErr);

    // Marking an unloaded resource changed loads it first, so nothing is lost.
    ChangedResource(h);
    EXPECT_TRUE(ResourceHandleIsLoaded(h));
    EXPECT_EQ(HandleBytes(h), "payload");
    // Shrinking to 3 leaves "pay". The size reported below is then already 3 and no longer the 7
    // read earlier, and the same three bytes are found after the file is closed and reopened.
    SetHandleSize(h, 3);
    ReleaseResource(h);
    EXPECT_EQ(ResError(), resAttrErr) << "a changed resource is not let go";
    EXPECT_EQ(GetResourceSizeOnDisk(h), 3);
    CloseResFile(ref);

    const int16_t again = FSpOpenResFile(&spec, fsRdPerm);
    EXPECT_EQ(HandleBytes(Get1Resource(kTest, 128)), "pay");
    CloseResFile(again);
}

// ---------------------------------------------------------------------------------------
// The helpers

TEST_F(ResourceTest, TempReadsDetachTheDataAndLeaveTheMapUnloaded)
{
    const fs::path path = MakeResFile("temp", {{kTest, 128, "named", "temporary"}, {kTest, 200, "", "second"}});
    const FSSpec spec = SpecOf(path);
    // A marker value that is never dereferenced. It shows that a failed call leaves the caller's
    // handle variable alone.
    Handle h = reinterpret_cast<Handle>(1);
    EXPECT_EQ(FSpGet1TempResource(&spec, kTest, 999, &h), resNotFound);
    EXPECT_EQ(h, reinterpret_cast<Handle>(1)) << "no handle for a missing resource";
    ASSERT_EQ(FSpGet1TempResource(&spec, kTest, 128, &h), noErr);
    EXPECT_EQ(HandleBytes(h), "temporary");
    EXPECT_EQ(GetHandleOrigin(h), kHandleOriginTemporary);
    EXPECT_EQ(HGetState(h) & kHandleIsResourceMask, 0);
    DisposeHandle(h);
    ASSERT_EQ(FSpGet1IndTempResource(&spec, kTest, 2, &h), noErr);
    EXPECT_EQ(HandleBytes(h), "second");
    DisposeHandle(h);

    char buffer[4];
    int32_t size = 0;
    // The buffer takes 4 of the 9 bytes. The returned size is the full length of the resource, so
    // a caller can tell that its buffer was too small.
    EXPECT_EQ(FSpReadResourceData(&spec, kTest, 128, buffer, sizeof buffer, &size), noErr);
    EXPECT_EQ(std::string(buffer, 4), "temp");
    EXPECT_EQ(size, 9);
    EXPECT_TRUE(FSpDoesResourceExist(&spec, kTest, 200));
    EXPECT_FALSE(FSpDoesResourceExist(&spec, kOther, 200));
    int16_t count = 0;
    EXPECT_EQ(FSpCountResourceOfType(&spec, kTest, &count), noErr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FSpGet1TempResource(nullptr, kTest, 128, &h), paramErr);
    EXPECT_EQ(FSpCountResourceOfType(&spec, kTest, nullptr), paramErr);

    const int16_t ref = FSpOpenResFile(&spec, fsRdPerm);
    // Held across the look-ups that follow. They must not release a resource that was loaded
    // before they were called.
    Handle loaded = Get1Resource(kTest, 200);
    ASSERT_EQ(Get1IndexedTempResourceWithInfo(kTest, 1, &h, nullptr, nullptr, nullptr), noErr);
    DisposeHandle(h);
    ResID id = 0;
    Str255 name;
    ResAttributes attrs = -1;
    ASSERT_EQ(Get1IndexedTempResourceWithInfo(kTest, 1, &h, &id, name, &attrs), noErr);
    EXPECT_EQ(id, 128);
    EXPECT_EQ(Pascal(name), "named");
    EXPECT_EQ(attrs, 0);
    DisposeHandle(h);
    EXPECT_EQ(Get1ResourceName(kTest, 128, name), noErr);
    EXPECT_EQ(Pascal(name), "named");
    EXPECT_EQ(GetResourceNameByTypeAndID(kTest, 7, name), resNotFound);
    EXPECT_TRUE(DoesResourceExist(kTest, 200));
    EXPECT_EQ(HandleBytes(loaded), "second") << "a loaded resource survives the look-ups";
    int32_t got = 0;
    char wide[100];
    // Reads from offset 4 with more room than there is data: 9 - 4 = 5 bytes are left, and that is
    // the count returned.
    EXPECT_EQ(ReadResourceData(kTest, 128, 4, sizeof wide, wide, &got), noErr);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(wide, 5), "orary");
    EXPECT_EQ(ReadResourceData(kTest, 1, 0, 1, buffer, &got), resNotFound);
    CloseResFile(ref);
}

TEST_F(ResourceTest, WritingResourceDataSizesTheResourceExactly)
{
    const fs::path path = MakeResFile("write", {{kTest, 1, "", std::string(100, 'x')}});
    const FSSpec spec = SpecOf(path);
    const int16_t ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, -1);
    // Resource 2 does not exist yet and the write starts at offset 4, so the resource is created
    // with four zero bytes in front of "ab", 6 bytes in all.
    EXPECT_EQ(WriteResourceData(kTest, 2, nullptr, 4, "ab", 2), noErr);
    // A write also cuts: the 100 bytes shrink to the 10 written. The name passed here replaces the
    // empty one.
    EXPECT_EQ(WriteResourceData(kTest, 1, P("renamed").data(), 0, "0123456789", 10), noErr);
    EXPECT_EQ(WriteResourceData(kTest, 1, nullptr, -1, "x", 1), paramErr);
    CloseResFile(ref);
    EXPECT_EQ(ResError(), noErr);

    Handle h = nullptr;
    ASSERT_EQ(FSpGet1TempResource(&spec, kTest, 2, &h), noErr);
    EXPECT_EQ(HandleBytes(h), std::string(4, '\0') + "ab");
    DisposeHandle(h);
    ASSERT_EQ(FSpGet1TempResource(&spec, kTest, 1, &h), noErr);
    EXPECT_EQ(HandleBytes(h), "0123456789");
    DisposeHandle(h);
    const int16_t again = FSpOpenResFile(&spec, fsRdPerm);
    Str255 name;
    EXPECT_EQ(Get1ResourceName(kTest, 1, name), noErr);
    EXPECT_EQ(Pascal(name), "renamed");
    CloseResFile(again);
}

TEST_F(ResourceTest, WritingByFileCreatesReplacesOrRefuses)
{
    const FSSpec fresh = SpecOf(dir_.path() / "fresh");
    // The file does not exist yet, so this one call makes the file, its resource fork and the
    // resource. The type and creator checked next are those given to a file made this way.
    EXPECT_EQ(FSpWriteResourceData(&fresh, kTest, 5, P("five").data(), "first", 5, 0), noErr);
    OSType type = 0, creator = 0;
    EXPECT_EQ(FSpGetTypeAndCreator(&fresh, &type, &creator), noErr);
    EXPECT_EQ(type, FourCC("TEXT"));
    EXPECT_EQ(creator, FourCC("MPS "));

    const std::string before = ResourceFork(dir_.path() / "fresh").value_or("");
    EXPECT_EQ(FSpWriteResourceData(&fresh, kTest, 5, nullptr, "second", 6, kResourceNoReplaceOption),
              kResourceExistsErr);
    EXPECT_EQ(ResourceFork(dir_.path() / "fresh").value_or(""), before) << "a refused write changes nothing";
    EXPECT_EQ(FSpWriteResourceData(&fresh, kTest, 5, nullptr, "second", 6, 0), noErr);
    char buffer[16];
    int32_t size = 0;
    EXPECT_EQ(FSpReadResourceData(&fresh, kTest, 5, buffer, sizeof buffer, &size), noErr);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "second");
    EXPECT_EQ(FSpCountResourceOfType(&fresh, kTest, reinterpret_cast<int16_t*>(&size)), noErr);

    // A resource fork the file system cannot store leaves the file as it was.
    const std::string stored = ResourceFork(dir_.path() / "fresh").value_or("");
    const std::string big = Bytes(30000);
    const OSErr err = FSpWriteResourceData(&fresh, kTest, 6, nullptr, big.data(), static_cast<int32_t>(big.size()), 0);
    // How large an attribute can be depends on the file system. GTEST_SKIP returns from the test,
    // so what follows runs only where the large fork was refused.
    if (err == noErr)
        GTEST_SKIP() << "this file system stores large attributes";
    EXPECT_EQ(err, dskFulErr);
    EXPECT_EQ(ResourceFork(dir_.path() / "fresh").value_or(""), stored);

    // A damaged map is never replaced by a new one.
    const fs::path damaged = dir_.path() / "damaged";
    WriteFile(damaged, "");
    // Each header field becomes 0x7F7F7F7F, far beyond the 40 bytes present. Since a fork exists,
    // the call reports dupFNErr and must not treat the file as one that still needs a map.
    SetResourceFork(damaged, std::string(40, '\x7F'));
    const FSSpec damagedSpec = SpecOf(damaged);
    EXPECT_EQ(FSpWriteResourceData(&damagedSpec, kTest, 1, nullptr, "x", 1, 0), dupFNErr);
    EXPECT_EQ(ResourceFork(damaged).value_or(""), std::string(40, '\x7F'));
}

TEST_F(ResourceTest, ReplacingCopyingRenumberingAndDeleting)
{
    const fs::path path = MakeResFile("edit", {{kTest, 1, "one", "old one"}, {kTest, 2, "", "two"}});
    const FSSpec spec = SpecOf(path);
    int16_t ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, -1);
    Handle fresh = NewData("new one");
    // On success the file takes over the new handle, so only the refused handle further down is
    // disposed of here. The count stays at 2 because ID 1 is replaced, not added.
    EXPECT_EQ(ReplaceResource(fresh, kTest, 1, P("uno").data()), noErr);
    EXPECT_EQ(Count1Resources(kTest), 2);
    EXPECT_EQ(HandleBytes(Get1Resource(kTest, 1)), "new one");
    EXPECT_EQ(ReplaceResource(NewData("three"), kTest, 3, nullptr), noErr) << "a missing one is added";

    // A protected resource keeps its place.
    Handle two = Get1Resource(kTest, 2);
    SetResAttrs(two, resProtected);
    Handle refused = NewData("refused");
    EXPECT_EQ(ReplaceResource(refused, kTest, 2, nullptr), resAttrErr);
    DisposeHandle(refused);
    EXPECT_EQ(HandleBytes(Get1Resource(kTest, 2)), "two");
    EXPECT_EQ(Delete1Resource(kTest, 2), rmvResFailed);
    CloseResFile(ref);

    // Copies into another file keep the protection.
    const fs::path target = MakeResFile("target", {{kTest, 2, "", "replaced by the copy"}});
    const FSSpec targetSpec = SpecOf(target);
    ref = FSpOpenResFile(&spec, fsRdPerm);
    const int16_t dst = FSpOpenResFile(&targetSpec, fsRdWrPerm);
    // The target was opened last and is current, so the source is selected first. The copy has to
    // work in both files and must leave this selection as it found it.
    UseResFile(ref);
    EXPECT_EQ(CopyFileResources(ref, dst), noErr);
    EXPECT_EQ(CurResFile(), ref);
    CloseResFile(dst);
    EXPECT_EQ(ResError(), noErr);
    CloseResFile(ref);
    ref = FSpOpenResFile(&targetSpec, fsRdWrPerm);
    EXPECT_EQ(Count1Resources(kTest), 3);
    EXPECT_EQ(HandleBytes(Get1Resource(kTest, 2)), "two");
    EXPECT_NE(GetResAttrs(Get1Resource(kTest, 2)) & resProtected, 0);
    Str255 name;
    EXPECT_EQ(Get1ResourceName(kTest, 1, name), noErr);
    EXPECT_EQ(Pascal(name), "uno");
    EXPECT_EQ(RemoveResourceByTypeAndID(kTest, 3), noErr);
    EXPECT_EQ(RemoveResourceByTypeAndID(kTest, 3), resNotFound);
    CloseResFile(ref);

    EXPECT_EQ(FSpChangeResourceTypeAndID(&targetSpec, kTest, 1, kOther, 77), noErr);
    EXPECT_FALSE(FSpDoesResourceExist(&targetSpec, kTest, 1));
    Handle h = nullptr;
    ASSERT_EQ(FSpGet1TempResource(&targetSpec, kOther, 77, &h), noErr);
    EXPECT_EQ(HandleBytes(h), "new one");
    DisposeHandle(h);
    EXPECT_EQ(FSpChangeResourceTypeAndID(&targetSpec, kTest, 1, kOther, 78), resNotFound);
    // Resource 2 is still protected after the copy, so the old entry cannot be removed. The new
    // entry must not stay behind either, or the data would exist under both IDs.
    EXPECT_EQ(FSpChangeResourceTypeAndID(&targetSpec, kTest, 2, kOther, 78), rmvResFailed);
    EXPECT_FALSE(FSpDoesResourceExist(&targetSpec, kOther, 78)) << "a refused change leaves no copy";
    EXPECT_EQ(FSpDelete1Resource(&targetSpec, kOther, 77), noErr);
    EXPECT_FALSE(FSpDoesResourceExist(&targetSpec, kOther, 77));
}

TEST_F(ResourceTest, DeletingEveryResourceOfATypeAndRemovingTheFork)
{
    const fs::path path =
        MakeResFile("many", {{kTest, 1, "", "a"}, {kTest, 2, "", "b"}, {kTest, 3, "", "c"}, {kOther, 1, "", "d"}});
    const FSSpec spec = SpecOf(path);
    Handle protect = nullptr;
    {
        const int16_t ref = FSpOpenResFile(&spec, fsRdWrPerm);
        protect = Get1Resource(kTest, 2);
        SetResAttrs(protect, resProtected);
        // The attribute has to be stored before the file is locked, and closing is what stores it.
        CloseResFile(ref);
    }
    ASSERT_EQ(FSpSetFLock(&spec), noErr);
    int16_t count = -1;
    // With false the lock is respected and nothing is deleted, as the count of 3 afterwards shows.
    // With true the call goes ahead in spite of the lock and of the protected resource.
    EXPECT_EQ(FSpDeleteAllResourcesOfType(&spec, kTest, false, &count), fLckdErr);
    EXPECT_EQ(FSpCountResourceOfType(&spec, kTest, &count), noErr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(FSpDeleteAllResourcesOfType(&spec, kTest, true, &count), noErr);
    EXPECT_EQ(count, 3) << "protection does not stop it";
    EXPECT_EQ(FSpCountResourceOfType(&spec, kTest, &count), noErr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(FSpDoesResourceExist(&spec, kOther, 1));

    EXPECT_EQ(FSpRemoveResourceFork(&spec), noErr);
    EXPECT_FALSE(ResourceFork(path).has_value());
    EXPECT_EQ(ReadFile(path), "data fork");
    const fs::path other = MakeResFile("other", {{kTest, 1, "", "a"}});
    const FSRef otherRef = RefOf(other);
    EXPECT_EQ(FSRemoveResourceFork(&otherRef), noErr);
    EXPECT_FALSE(ResourceFork(other).has_value());
}

TEST_F(ResourceTest, CompatibilityCallsIconIDsAndInitDetaching)
{
    const FSRef folder = RefOf(dir_.path());
    const std::u16string name = u"A resource file with a name longer than thirty-one bytes";
    FSRef made;
    FSSpec madeSpec;
    ASSERT_EQ(FSCreateResFileCompat(&folder, static_cast<uint32_t>(name.size()),
                                    reinterpret_cast<const UniChar*>(name.data()), 0, nullptr, &made, &madeSpec),
              noErr);
    EXPECT_EQ(FSCreateResFileCompat(&folder, static_cast<uint32_t>(name.size()),
                                    reinterpret_cast<const UniChar*>(name.data()), 0, nullptr, nullptr, nullptr),
              dupFNErr);
    int16_t ref = 0;
    ASSERT_EQ(FSOpenResFileCompat(&made, fsRdWrPerm, &ref), noErr);
    // The two zero bytes are added with an explicit length, because a string built from the
    // pointer alone would end at the first of them.
    std::string fref = "APPL";
    fref += std::string("\0\0", 2);
    AddResource(NewData("TEXT\0\0"), FourCC("FREF"), 130, nullptr);
    AddResource(NewData(fref), FourCC("FREF"), 131, nullptr);
    AddResource(NewData("init code"), FourCC("INIT"), 1, nullptr);
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);

    ResID id = 0;
    // The search goes by the type at the start of each 'FREF' resource and gives back that
    // resource's ID: 'APPL' is found in 131, and 'PICT' in neither of the two.
    EXPECT_EQ(FSpFindTypedIconResourceID(&madeSpec, FourCC("APPL"), &id), noErr);
    EXPECT_EQ(id, 131);
    EXPECT_EQ(FSpFindTypedIconResourceID(&madeSpec, FourCC("PICT"), &id), resNotFound);

    ASSERT_EQ(FSOpenResFileCompat(&made, fsRdPerm, &ref), noErr);
    EXPECT_EQ(DetachINIT(), noErr);
    EXPECT_EQ(DetachINIT(), noErr);
    CloseResFile(ref);
}

TEST_F(ResourceTest, StringListsAndTextResourcesReachTheStringFunctions)
{
    // A string list is a two-byte count followed by strings that each start with a length byte;
    // here there are three, the second one empty. The length escapes are separate literals because
    // a hex escape takes in all hex digits after it: "\x0Acount" would read the c as part of the
    // number.
    std::string list("\0\3", 2);
    list += std::string("\x05"
                        "Hello",
                        6) +
            std::string("\x00", 1) +
            std::string("\x0A"
                        "count = %d",
                        11);
    // List 201 claims 9 strings but its 6 bytes hold only "abc". Index 2 is within the claimed
    // count, so only a check against the end of the data can refuse it.
    const fs::path path = MakeResFile("strings", {{FourCC("STR#"), 200, "", list},
                                                  {FourCC("STR#"), 201, "",
                                                   std::string("\0\x09\x03"
                                                               "abc",
                                                               6)},
                                                  {FourCC("TEXT"), 300, "", "text %d"}});
    const FSSpec spec = SpecOf(path);
    char cstr[256];
    EXPECT_EQ(GetIndCString(200, 1, cstr), resNotFound) << "no file open";
    const int16_t ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, -1);
    Str255 text;
    // This call returns no status, so its result is read from ResError, unlike the C string form
    // below.
    GetIndString(text, 200, 1);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(Pascal(text), "Hello");
    EXPECT_EQ(GetIndCString(200, 2, cstr), noErr);
    EXPECT_STREQ(cstr, "");
    EXPECT_EQ(GetIndCString(200, 4, cstr), resNotFound);
    EXPECT_EQ(GetIndCString(201, 2, cstr), resNotFound) << "a list claiming more strings than it holds";
    EXPECT_EQ(GetIndCString(202, 1, cstr), resNotFound);
    GetIndCStringFormatted(200, 3, cstr, 7);
    EXPECT_STREQ(cstr, "count = 7");
    Handle formatted = nullptr;
    ASSERT_EQ(GetTextFormatted(300, 10, &formatted, 42), noErr);
    EXPECT_STREQ(*formatted, "text 42");
    DisposeHandle(formatted);
    CloseResFile(ref);
}
