/*
 * Checks the calls that turn a volume, a folder ID and a name into FSRefs and FSSpecs, and those
 * that report names, parents, kinds, dates, counts and comments of such items. Tests that need the
 * disk first build a FakeVolume, make real files and folders under its media() directory, take
 * IDs, specs or refs of them with the support helpers, and compare the answers of the calls with
 * those. The switch between Unicode and classic calls is shared state: a test that turns it off
 * turns it on again before it ends. Output variables often start with odd values, so that a call
 * that failed to write, or wrote when it should not, shows up.
 */
#include "utility/FileRefs.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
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

// Compares all the bytes, including those of the name field behind its length and any padding. Two
// specs with the same volume, parent ID and name still differ here if their unused name bytes
// differ.
bool SameSpec(const FSSpec& a, const FSSpec& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// An FSRef is opaque, so its bytes are not compared; FSCompareFSRefs decides, and any status other
// than noErr counts as different.
bool SameRef(const FSRef& a, const FSRef& b)
{
    return FSCompareFSRefs(&a, &b) == noErr;
}

// The fake volumes with the Unicode calls on.
class FakeVolume : public FakeVolumes
{
  public:
    FakeVolume() : FakeVolumes(true) {}
};

} // namespace

TEST(FileRefs, ReferencesFromVolumeFolderAndName)
{
    FakeVolume vol;
    fs::create_directories(vol.media() / "Music");
    Touch(vol.media() / "Music" / "Song.mp3");
    const int32_t music = IDOf(vol.media() / "Music");
    const FSRef song = RefOf(vol.media() / "Music" / "Song.mp3");
    const FSRef musicRef = RefOf(vol.media() / "Music");

    FSRef ref{};
    // With a null name the folder ID alone names the item, so the result is the folder itself.
    ASSERT_EQ(FSMakeFSRef(FakeVolume::kMedia, music, nullptr, &ref), noErr);
    EXPECT_TRUE(SameRef(ref, musicRef));
    const HFSUniStr255 songName = U("Song.mp3");
    ASSERT_EQ(FSMakeFSRef(FakeVolume::kMedia, music, &songName, &ref), noErr);
    EXPECT_TRUE(SameRef(ref, song));
    const HFSUniStr255 missing = U("Missing.mp3");
    // The output reference may be null: the lookup still runs and its status tells whether the
    // item is there.
    EXPECT_EQ(FSMakeFSRef(FakeVolume::kMedia, music, &missing, nullptr), fnfErr);
    EXPECT_EQ(FSExists(FakeVolume::kMedia, music, &songName), noErr);
    EXPECT_EQ(FSExists(FakeVolume::kMedia, music, &missing), fnfErr);
    // An unknown folder ID gives dirNFErr, not the fnfErr of a missing name in a folder that
    // exists.
    EXPECT_EQ(FSExists(FakeVolume::kMedia, 0x7FFF0000, nullptr), dirNFErr);

    // Cleared because it still holds the song from the call above, which would let the next
    // comparison pass without anything being written.
    ref = {};
    ASSERT_EQ(HMakeFSRef(FakeVolume::kMedia, music, P("Song.mp3").data(), &ref), noErr);
    EXPECT_TRUE(SameRef(ref, song));
    // Folder ID 2 is the root of the volume, so with no name the answer is the top folder.
    ASSERT_EQ(HMakeFSRef(FakeVolume::kMedia, 2, nullptr, &ref), noErr);
    EXPECT_TRUE(SameRef(ref, RefOf(vol.media())));
    EXPECT_EQ(HMakeFSRef(FakeVolume::kMedia, music, P("Missing.mp3").data(), nullptr), fnfErr);

    FSCatalogInfo info{};
    HFSUniStr255 name{};
    FSSpec spec{};
    FSRef parent{};
    // One call fills four outputs. The mask asks only for the parent ID in info; name, spec and
    // parent come back through their own pointers.
    ASSERT_EQ(HGetCatalogInfo(FakeVolume::kMedia, music, P("Song.mp3").data(), kFSCatInfoParentDirID, &info, &name,
                              &spec, &parent),
              noErr);
    EXPECT_EQ(static_cast<int32_t>(info.parentDirID), music);
    // The length counts UTF-16 units without a length byte: "Song.mp3" has 8.
    EXPECT_EQ(name.length, 8);
    EXPECT_TRUE(SameSpec(spec, MakeSpec(FakeVolume::kMedia, music, "Song.mp3")));
    EXPECT_TRUE(SameRef(parent, musicRef));

    spec = {};
    ASSERT_EQ(FSRefMakeFSSpec(&song, &spec), noErr);
    EXPECT_TRUE(SameSpec(spec, MakeSpec(FakeVolume::kMedia, music, "Song.mp3")));
    ASSERT_EQ(FSRefGetParentFolder(&song, &parent), noErr);
    EXPECT_TRUE(SameRef(parent, musicRef));
}

TEST(FileRefs, LongNamesGoThroughTheUnicodeCalls)
{
    FakeVolume vol;
    fs::create_directories(vol.media() / "Sub");
    // Both files exist, so the classic calls could find either path. A bdNamErr below therefore
    // comes from the road taken and not from a missing file. The prefix ":Sub:" adds 5 bytes: 5 +
    // 26 = 31 and 5 + 27 = 32.
    Touch(vol.media() / "Sub" / std::string(26, 'a'));
    Touch(vol.media() / "Sub" / std::string(27, 'a'));
    const std::string longName(200, 'z');
    Touch(vol.media() / longName);

    // A name with ':' is a partial path to the classic calls but no valid name to the
    // Unicode ones, which tells the two roads apart: 31 bytes go the classic way, 32 the
    // Unicode way.
    const std::string short31 = ":Sub:" + std::string(26, 'a');
    const std::string long32 = ":Sub:" + std::string(27, 'a');
    ASSERT_EQ(short31.size(), 31u);
    EXPECT_EQ(HMakeFSRef(FakeVolume::kMedia, 2, P(short31).data(), nullptr), noErr);
    EXPECT_EQ(HMakeFSRef(FakeVolume::kMedia, 2, P(long32).data(), nullptr), bdNamErr);
    EXPECT_EQ(HExists(FakeVolume::kMedia, 2, P(long32).data()), bdNamErr);

    FSRef ref{};
    // 200 bytes without a colon also go the Unicode way, where this is a valid name and the file
    // is found.
    ASSERT_EQ(HMakeFSRef(FakeVolume::kMedia, 2, P(longName).data(), &ref), noErr);
    EXPECT_TRUE(SameRef(ref, RefOf(vol.media() / longName)));
    EXPECT_EQ(HExists(FakeVolume::kMedia, 2, P(longName).data()), noErr);

    // Without the Unicode calls everything goes the classic way; a name longer than an
    // FSSpec holds cannot be looked up there.
    FileRefsSetUnicodeCallsForTesting(0);
    // The same 32-byte path that gave bdNamErr above is now read as a partial path, and its last
    // part of 27 bytes is short enough to look up.
    EXPECT_EQ(HMakeFSRef(FakeVolume::kMedia, 2, P(long32).data(), nullptr), noErr);
    EXPECT_EQ(HMakeFSRef(FakeVolume::kMedia, 2, P(longName).data(), nullptr), bdNamErr);
    EXPECT_EQ(HExists(FakeVolume::kMedia, 2, P(long32).data()), noErr);
    // The setting outlasts this call, so it has to be put back before other code relies on the
    // Unicode calls.
    FileRefsSetUnicodeCallsForTesting(1);
}

TEST(FileRefs, FolderIDs)
{
    FakeVolume vol;
    // At 40 bytes both names are past the 31 at which HMakeFSRef changes roads. The rows that use
    // them expect the same IDs with the Unicode calls on and off.
    const std::string longFolder(40, 'F');
    const std::string longFile(40, 'f');
    fs::create_directories(vol.media() / "Music" / longFolder);
    Touch(vol.media() / "Music" / "Song.mp3");
    Touch(vol.media() / "Music" / longFile);
    const int32_t music = IDOf(vol.media() / "Music");
    const int32_t longFolderID = IDOf(vol.media() / "Music" / longFolder);

    // One lookup and its expected answer. noName passes a null pointer, which is a different input
    // from an empty name, though both stand for the folder dirID itself.
    struct Case {
        const char* what;
        int32_t dirID;
        std::string name;
        bool noName;
        int32_t id;
        bool folder;
    };
    // A file answers with the ID of the folder that holds it, a folder with its own ID. So
    // "Song.mp3" in Music gives Music's ID and false, while "Music" in folder 2 gives the same ID
    // and true. The volume's name under parent ID 1 gives the root, 2.
    const Case cases[] = {
        {"file", music, "Song.mp3", false, music, false},
        {"no name", music, "", true, music, true},
        {"empty name", music, "", false, music, true},
        {"folder", 2, "Music", false, music, true},
        {"long-named file", music, longFile, false, music, false},
        {"long-named folder", music, longFolder, false, longFolderID, true},
        {"volume root", 1, "Media", false, 2, true},
    };
    for (int unicode = 1; unicode >= 0; --unicode) {
        FileRefsSetUnicodeCallsForTesting(unicode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unicode ? " (Unicode)" : " (classic)"));
            // No row expects -5, so an ID that the call left unwritten fails the comparison.
            int32_t id = -5;
            Boolean folder = 9;
            ASSERT_EQ(FSGetFolderID(FakeVolume::kMedia, c.dirID, c.noName ? nullptr : P(c.name).data(), &id, &folder),
                      noErr);
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(folder != 0, c.folder);
            // The FSSpec form is tried only for rows with a real name, since a spec has no way to
            // pass a null name.
            if (!c.noName && !c.name.empty()) {
                const FSSpec spec = MakeSpec(FakeVolume::kMedia, c.dirID, c.name);
                id = -5;
                ASSERT_EQ(FSpGetFolderID(&spec, &id, &folder), noErr);
                EXPECT_EQ(id, c.id);
            }
        }
    }
    FileRefsSetUnicodeCallsForTesting(1);
    int32_t id = -5;
    // The folder flag may be null. On failure the ID stays as it was, which the -5 on the next
    // line confirms.
    EXPECT_EQ(FSGetFolderID(FakeVolume::kMedia, music, P("Missing").data(), &id, nullptr), fnfErr);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(FSGetFolderID(FakeVolume::kMedia, 0x7FFF0000, nullptr, &id, nullptr), dirNFErr);

    FSSpec spec{};
    // A folder's spec holds its parent's ID and its own name: Music gives 2 and "Music". The root
    // has the volume as its name and 1 as its parent ID.
    ASSERT_EQ(FSMakeFolderFSSpec(FakeVolume::kMedia, music, &spec), noErr);
    EXPECT_TRUE(SameSpec(spec, MakeSpec(FakeVolume::kMedia, 2, "Music")));
    ASSERT_EQ(FSMakeFolderFSSpec(FakeVolume::kMedia, 2, &spec), noErr);
    EXPECT_TRUE(SameSpec(spec, MakeSpec(FakeVolume::kMedia, 1, "Media")));
    EXPECT_EQ(FSMakeFolderFSSpec(FakeVolume::kMedia, music, nullptr), paramErr);
    // The ID of a file is a valid ID but not a folder, so it is refused like an unknown one.
    EXPECT_EQ(FSMakeFolderFSSpec(FakeVolume::kMedia, IDOf(vol.media() / "Music" / "Song.mp3"), &spec), dirNFErr);
}

TEST(FileRefs, VolumesAnswerWithoutTheDisk)
{
    // No volume -30000 exists: only parent ID 1 decides.
    const FSSpec volume = MakeSpec(-30000, 1, "Nowhere");
    EXPECT_TRUE(FSpIsVolume(&volume));
    Boolean folder = false;
    EXPECT_EQ(FSpIsFolder(&volume, &folder), noErr);
    EXPECT_TRUE(folder);
    // The same volume number with parent ID 2 is an ordinary item. FSpIsFolder then has to look it
    // up, and fails with nsvErr.
    const FSSpec item = MakeSpec(-30000, 2, "Nowhere");
    EXPECT_FALSE(FSpIsVolume(&item));
    EXPECT_EQ(FSpIsFolder(&item, &folder), nsvErr);
    EXPECT_FALSE(FSpIsVolume(nullptr));
}

TEST(FileRefs, EqualSpecsIgnoreCase)
{
    struct Case {
        FSSpec a, b;
        bool equal;
    };
    // After the two equal pairs each row differs in one respect: folder ID, volume, length,
    // accent, or a non-letter. In the last row '@' is 0x40 and '`' is 0x60, the same distance as
    // between 'A' (0x41) and 'a' (0x61). Folding case by that bit alone would wrongly make them
    // equal.
    const Case cases[] = {
        {MakeSpec(-2, 40, "Song.mp3"), MakeSpec(-2, 40, "song.MP3"), true},
        {MakeSpec(-2, 40, "Song.mp3"), MakeSpec(-2, 40, "Song.mp3"), true},
        {MakeSpec(-2, 40, "Song.mp3"), MakeSpec(-2, 41, "Song.mp3"), false},
        {MakeSpec(-2, 40, "Song.mp3"), MakeSpec(-3, 40, "Song.mp3"), false},
        {MakeSpec(-2, 40, "Song.mp3"), MakeSpec(-2, 40, "Song.mp"), false},
        {MakeSpec(-2, 40, "Caf\x8E"), MakeSpec(-2, 40, "Cafe"), false}, // diacritical marks count
        {MakeSpec(-2, 40, "a@"), MakeSpec(-2, 40, "A`"), false},        // only letters fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Pascal(c.a.name) + " / " + Pascal(c.b.name));
        EXPECT_EQ(FSpIsEqual(&c.a, &c.b) != 0, c.equal);
    }
}

TEST(FileRefs, ParentsAndNames)
{
    FakeVolume vol;
    const std::string longName = std::string(70, 'N') + "\xC3\xA9.mp3"; // ends in "é.mp3"
    fs::create_directories(vol.media() / "Music" / "Album");
    Touch(vol.media() / "Music" / "Album" / "Song.mp3");
    Touch(vol.media() / "Music" / longName);
    const int32_t music = IDOf(vol.media() / "Music");
    const FSSpec song = SpecOf(vol.media() / "Music" / "Album" / "Song.mp3");

    FSSpec parent{};
    // The parent ID in the song's spec is Album's, so the answer is Album's own spec, with Music's
    // ID as its parent ID.
    ASSERT_EQ(FSpGetParentFolder(&song, &parent), noErr);
    EXPECT_TRUE(SameSpec(parent, MakeSpec(FakeVolume::kMedia, music, "Album")));
    // For an item in the root folder the parent is the volume itself, written as parent ID 1 and
    // the volume's name.
    const FSSpec atRoot = MakeSpec(FakeVolume::kMedia, 2, "Music");
    ASSERT_EQ(FSpGetParentFolder(&atRoot, &parent), noErr);
    EXPECT_TRUE(SameSpec(parent, MakeSpec(FakeVolume::kMedia, 1, "Media")));
    // This spec names a file's ID as its folder, which cannot hold anything, so there is no parent
    // to return.
    const FSSpec inFile = MakeSpec(FakeVolume::kMedia, IDOf(vol.media() / "Music" / "Album" / "Song.mp3"), "x");
    EXPECT_EQ(FSpGetParentFolder(&inFile, &parent), dirNFErr);
    ASSERT_EQ(FSpGetParentVolume(&song, &parent), noErr);
    EXPECT_TRUE(SameSpec(parent, MakeSpec(FakeVolume::kMedia, 1, "Media")));

    // The whole name through the Unicode name; the FSSpec only holds a short form.
    const FSSpec longSpec = SpecOf(vol.media() / "Music" / longName);
    EXPECT_LE(longSpec.name[0], 31);
    Str255 name;
    ASSERT_EQ(FSpGetName(&longSpec, name), noErr);
    // The full name converted to Mac OS Roman: 70 letters, one byte 0x8E for the two UTF-8 bytes
    // of the accented letter, and 4 for the extension, 75 bytes in all.
    EXPECT_EQ(Pascal(name), std::string(70, 'N') + "\x8E.mp3");
    // With the Unicode calls off the long name is out of reach, and FSpGetName returns the short
    // form stored in the spec.
    FileRefsSetUnicodeCallsForTesting(0);
    ASSERT_EQ(FSpGetName(&longSpec, name), noErr);
    EXPECT_EQ(Pascal(name), Pascal(longSpec.name));
    FileRefsSetUnicodeCallsForTesting(1);
    // An item that does not exist is no error here: the name is taken from the spec itself.
    const FSSpec gone = MakeSpec(FakeVolume::kMedia, music, "Gone.mp3");
    ASSERT_EQ(FSpGetName(&gone, name), noErr);
    EXPECT_EQ(Pascal(name), "Gone.mp3");

    const FSRef ref = RefOf(vol.media() / "Music" / "Album");
    CFStringRef volumeName = nullptr;
    ASSERT_EQ(FSRefGetParentVolumeName(&ref, &volumeName), noErr);
    char text[32];
    ASSERT_TRUE(CFStringGetCString(volumeName, text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Media");
    // The caller releases the string it was given.
    CFRelease(volumeName);
    EXPECT_EQ(FSRefGetParentVolumeName(&ref, nullptr), paramErr);
}

TEST(FileRefs, ExistenceAndKinds)
{
    FakeVolume vol;
    fs::create_directories(vol.media() / "Folder");
    Touch(vol.media() / "Song.mp3");
    Touch(vol.media() / ".hidden");
    Touch(vol.media() / "Flagged");
    Touch(vol.media() / "App");
    const FSSpec song = SpecOf(vol.media() / "Song.mp3");
    const FSSpec folder = SpecOf(vol.media() / "Folder");
    const FSSpec missing = MakeSpec(FakeVolume::kMedia, 2, "Missing");

    EXPECT_EQ(FSpExists(&song), noErr);
    EXPECT_EQ(FSpExists(&missing), fnfErr);
    EXPECT_EQ(HExists(FakeVolume::kMedia, 2, P("Song.mp3").data()), noErr);
    // A null name asks about the folder itself, here the root.
    EXPECT_EQ(HExists(FakeVolume::kMedia, 2, nullptr), noErr);
    EXPECT_EQ(HExists(FakeVolume::kMedia, 2, P("Missing").data()), fnfErr);

    // 9 is neither true nor false as the calls return them, so it also shows, further down, that a
    // failed call leaves the flag alone.
    Boolean flag = 9;
    const FSRef folderRef = RefOf(vol.media() / "Folder");
    ASSERT_EQ(FSRefIsFolder(&folderRef, &flag), noErr);
    EXPECT_TRUE(flag);
    ASSERT_EQ(FSpIsFolder(&song, &flag), noErr);
    EXPECT_FALSE(flag);
    ASSERT_EQ(FSpIsFolder(&folder, &flag), noErr);
    EXPECT_TRUE(flag);
    flag = 9;
    EXPECT_EQ(FSpIsFolder(&missing, &flag), fnfErr);
    EXPECT_EQ(flag, 9);

    // Busy: the open-fork table says the file is open.
    static uint64_t busyInode;
    struct stat st {
    };
    ASSERT_EQ(stat((vol.media() / "Song.mp3").c_str(), &st), 0);
    busyInode = st.st_ino;
    ASSERT_EQ(FSpIsBusy(&song, &flag), noErr);
    EXPECT_FALSE(flag);
    {
        // The probe reports the data fork as open only for the inode read by stat above. That
        // inode is kept in a static variable because the lambda captures nothing. The block limits
        // the probe's life to this one check.
        const ScopedOpenForkProbe busy([](uint64_t, uint64_t ino, bool* data, bool* rsrc) {
            *data = ino == busyInode;
            *rsrc = false;
        });
        ASSERT_EQ(FSpIsBusy(&song, &flag), noErr);
        EXPECT_TRUE(flag);
    }

    ASSERT_EQ(FSpIsLocked(&song, &flag), noErr);
    EXPECT_FALSE(flag);
    // Taking away the write permission is what makes the file count as locked.
    fs::permissions(vol.media() / "Song.mp3", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(FSpIsLocked(&song, &flag), noErr);
    EXPECT_TRUE(flag);

    const FSSpec app = SpecOf(vol.media() / "App");
    FInfo finfo{};
    finfo.fdType = 0x4150504C; // 'APPL'
    finfo.fdCreator = 0x4B6F7276;
    ASSERT_EQ(FSpSetFInfo(&app, &finfo), noErr);
    ASSERT_EQ(FSpIsApplication(&app, &flag), noErr);
    EXPECT_TRUE(flag);
    // A file without the application type, and a folder, both answer false with noErr; neither is
    // treated as a failure.
    ASSERT_EQ(FSpIsApplication(&song, &flag), noErr);
    EXPECT_FALSE(flag);
    ASSERT_EQ(FSpIsApplication(&folder, &flag), noErr);
    EXPECT_FALSE(flag);

    const FSSpec flagged = SpecOf(vol.media() / "Flagged");
    // Cleared first so that the application's type and creator are not written to this file as
    // well.
    finfo = {};
    finfo.fdFlags = kIsInvisible;
    ASSERT_EQ(FSpSetFInfo(&flagged, &finfo), noErr);
    struct Visibility {
        FSSpec spec;
        bool visible;
    };
    // Two separate things hide an item: a name that begins with a dot, and the kIsInvisible flag
    // in its Finder information.
    const Visibility cases[] = {
        {song, true},
        {folder, true},
        {SpecOf(vol.media() / ".hidden"), false},
        {flagged, false},
    };
    for (const Visibility& c : cases) {
        SCOPED_TRACE(Pascal(c.spec.name));
        flag = 9;
        ASSERT_EQ(FSpIsVisible(&c.spec, &flag), noErr);
        EXPECT_EQ(flag != 0, c.visible);
    }
    flag = 9;
    EXPECT_EQ(FSpIsVisible(&missing, &flag), fnfErr);
    EXPECT_EQ(flag, 9);
}

TEST(FileRefs, CatalogueBlocks)
{
    FakeVolume vol;
    Touch(vol.media() / "Song.mp3", "12345");
    const FSSpec song = SpecOf(vol.media() / "Song.mp3");
    CInfoPBRec pb;
    // Filled with junk to show that the call sets the input fields itself. Left at 0x5555,
    // ioFDirIndex would ask for an item by its index instead of by name, and ioCompletion would be
    // a wild pointer.
    std::memset(&pb, 0x55, sizeof pb);
    ASSERT_EQ(FSpGetCatInfo(&song, &pb), noErr);
    // Compares addresses: the block points at the caller's own name and not at a copy.
    EXPECT_EQ(pb.hFileInfo.ioNamePtr, song.name);
    EXPECT_EQ(pb.hFileInfo.ioCompletion, nullptr);
    EXPECT_EQ(pb.hFileInfo.ioFDirIndex, 0);
    EXPECT_EQ(pb.hFileInfo.ioFlLgLen, 5);
    EXPECT_EQ(pb.hFileInfo.ioFlParID, 2);

    // Kept in a variable because the block still holds a pointer to these bytes after the call. A
    // temporary, as used for the failing lookup below, would be gone by the time of the
    // comparison.
    const auto name = P("Song.mp3");
    ASSERT_EQ(FSGetCatInfo(FakeVolume::kMedia, 2, name.data(), &pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioNamePtr, name.data());
    EXPECT_EQ(FSGetCatInfo(FakeVolume::kMedia, 2, P("Missing").data(), &pb), fnfErr);
    EXPECT_EQ(FSGetCatInfo(FakeVolume::kMedia, 2, name.data(), nullptr), paramErr);
    FSSpec bad = song;
    bad.name[0] = 200; // more than an FSSpec holds
    EXPECT_EQ(FSpGetCatInfo(&bad, &pb), bdNamErr);
}

TEST(FileRefs, TypesDatesCountsAndLaunchServicesFacts)
{
    FakeVolume vol;
    fs::create_directories(vol.media() / "Folder");
    for (const char* n : {"a", "b", "c"})
        Touch(vol.media() / "Folder" / n);
    Touch(vol.media() / "Song.mp3");
    const FSSpec song = SpecOf(vol.media() / "Song.mp3");
    const FSSpec folder = SpecOf(vol.media() / "Folder");

    FInfo finfo{};
    finfo.fdType = 0x4D503320;    // 'MP3 '
    finfo.fdCreator = 0x686F6F6B; // 'hook'
    ASSERT_EQ(FSpSetFInfo(&song, &finfo), noErr);
    OSType type = 0, creator = 0;
    ASSERT_EQ(FSpGetTypeAndCreator(&song, &type, &creator), noErr);
    EXPECT_EQ(type, 0x4D503320u);
    EXPECT_EQ(creator, 0x686F6F6Bu);
    // A folder has no type or creator to give, so the call reports fnfErr and must leave this 1 in
    // place.
    type = 1;
    EXPECT_EQ(FSpGetTypeAndCreator(&folder, &type, &creator), fnfErr);
    EXPECT_EQ(type, 1u);

    // A known modification time: 2006-03-09 14:05:09 local time.
    struct tm local {
    };
    // tm_year counts from 1900 and tm_mon from 0, so 106 and 2 mean March 2006. The -1 in tm_isdst
    // lets mktime work out daylight saving time, so the hour reads 14 in the local time zone.
    local.tm_year = 106;
    local.tm_mon = 2;
    local.tm_mday = 9;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    // The first entry is the access time, the second the modification time; whole seconds keep
    // rounding out of the comparison.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (vol.media() / "Song.mp3").c_str(), times, 0), 0);
    uint32_t created = 0, modified = 0;
    ASSERT_EQ(FSpGetDateSeconds(&song, &created, &modified), noErr);
    DateTimeRec createdRec{}, modifiedRec{};
    ASSERT_EQ(FSpGetDate(&song, &createdRec, &modifiedRec), noErr);
    EXPECT_EQ(modifiedRec.year, 2006);
    EXPECT_EQ(modifiedRec.month, 3);
    EXPECT_EQ(modifiedRec.day, 9);
    EXPECT_EQ(modifiedRec.hour, 14);
    EXPECT_EQ(modifiedRec.minute, 5);
    EXPECT_EQ(modifiedRec.second, 9);
    // Days count from Sunday as 1, which makes Thursday 5.
    EXPECT_EQ(modifiedRec.dayOfWeek, 5); // a Thursday
    EXPECT_GE(created, modified - 1);    // created now (or, without birth times, equal)
    EXPECT_GE(createdRec.year, 2006);

    FInfo got{};
    uint32_t cr = 0, md = 0;
    Str255 comment;
    // A length byte of 3 and three letters. The file has no comment, so the call must set the
    // length to 0 itself and not leave the old text.
    std::memcpy(comment, "\003old", 4);
    ASSERT_EQ(FSpGetFinderInfo(&song, &got, &cr, &md, comment), noErr);
    EXPECT_EQ(got.fdType, finfo.fdType);
    EXPECT_EQ(got.fdCreator, finfo.fdCreator);
    EXPECT_EQ(cr, created);
    EXPECT_EQ(md, modified);
    EXPECT_EQ(comment[0], 0);

    uint32_t count = 0;
    ASSERT_EQ(FSpCountItems(&folder, &count), noErr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(FSpCountItems(&song, &count), dirNFErr);
    const FSSpec volume = MakeSpec(FakeVolume::kMedia, 1, "Media");
    // Only direct children count: Folder and Song.mp3 make 2, and the three files inside Folder
    // are not added.
    ASSERT_EQ(FSpCountItems(&volume, &count), noErr);
    EXPECT_EQ(count, 2u);

    LSItemInfoRecord info{};
    ASSERT_EQ(LSCopyItemInfoForFSSpecCompat(&song, kLSRequestAllInfo, &info), noErr);
    EXPECT_TRUE(info.flags & kLSItemInfoIsPlainFile);
    EXPECT_EQ(info.filetype, 0x4D503320u);
    const FSRef folderRef = RefOf(vol.media() / "Folder");
    ASSERT_EQ(LSCopyItemInfoForRefCompat(&folderRef, kLSRequestBasicFlagsOnly, &info), noErr);
    EXPECT_TRUE(info.flags & kLSItemInfoIsContainer);
    const FSSpec missing = MakeSpec(FakeVolume::kMedia, 2, "Missing");
    EXPECT_EQ(LSCopyItemInfoForFSSpecCompat(&missing, kLSRequestAllInfo, &info), fnfErr);
}

TEST(FileRefs, FinderComments)
{
    FakeVolume vol;
    // The comments are read from the extended attribute user.xdg.comment, which not every file
    // system can store.
    if (!UserXattrsWork(vol.media()))
        GTEST_SKIP() << "no user extended attributes on this file system";
    Touch(vol.media() / "Song.mp3");
    Touch(vol.media() / "Plain.mp3");
    Touch(vol.media() / "Long.mp3");
    const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5"; // "Café € 日"
    ASSERT_EQ(setxattr((vol.media() / "Song.mp3").c_str(), "user.xdg.comment", text.data(), text.size(), 0), 0);
    // A Str255 has one length byte, so it holds at most 255 characters; of these 300 the first 255
    // are expected back.
    const std::string longText(300, 'c');
    ASSERT_EQ(setxattr((vol.media() / "Long.mp3").c_str(), "user.xdg.comment", longText.data(), longText.size(), 0), 0);

    struct Case {
        const char* file;
        std::string comment;
    };
    const Case cases[] = {
        {"Song.mp3", "Caf\x8E \xDB ?"}, // Mac OS Roman; no form for the CJK character
        {"Plain.mp3", ""},
        {"Long.mp3", std::string(255, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FSSpec spec = SpecOf(vol.media() / c.file);
        Str255 comment;
        std::memcpy(comment, "\003old", 4);
        ASSERT_EQ(FSpDTGetComment(&spec, comment), noErr);
        EXPECT_EQ(Pascal(comment), c.comment);
        std::memcpy(comment, "\003old", 4);
        // The same comment through the second call. The null pointers leave out the Finder
        // information and both dates.
        ASSERT_EQ(FSpGetFinderInfo(&spec, nullptr, nullptr, nullptr, comment), noErr);
        EXPECT_EQ(Pascal(comment), c.comment);
    }
    // Only the comment asked for, of an item that is not there: the item's status.
    const FSSpec missing = MakeSpec(FakeVolume::kMedia, 2, "Missing");
    Str255 comment;
    std::memcpy(comment, "\003old", 4);
    // Unlike the flags and IDs of other failed calls, the comment is emptied even though the item
    // is missing.
    EXPECT_EQ(FSpGetFinderInfo(&missing, nullptr, nullptr, nullptr, comment), fnfErr);
    EXPECT_EQ(comment[0], 0);
    // With nothing asked for, the missing item is not reported and the status is noErr.
    EXPECT_EQ(FSpGetFinderInfo(&missing, nullptr, nullptr, nullptr, nullptr), noErr);
}

TEST(FileRefs, OpenFileReferences)
{
    FakeVolume vol;
    Touch(vol.media() / "Song.mp3");
    const FSSpec song = SpecOf(vol.media() / "Song.mp3");
    const int fd = open((vol.media() / "Song.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A file reference number is a 16-bit signed integer, so a descriptor above 32767 would not
    // survive the casts below.
    ASSERT_LT(fd, 32768);
    FSSpec spec{};
    ASSERT_EQ(FileReferenceToFSSpec(static_cast<int16_t>(fd), &spec), noErr);
    EXPECT_TRUE(SameSpec(spec, song));

    // Replaced under its name: the open file has no name any more.
    Touch(vol.media() / "Other.mp3");
    // Renaming over the old file removes its last name, but the descriptor still refers to it. The
    // path now leads to a different file, so returning a spec for "Song.mp3" would be wrong.
    fs::rename(vol.media() / "Other.mp3", vol.media() / "Song.mp3");
    spec = MakeSpec(0, 0, "untouched");
    EXPECT_EQ(FileReferenceToFSSpec(static_cast<int16_t>(fd), &spec), fnfErr);
    EXPECT_EQ(Pascal(spec.name), "untouched");
    close(fd);
    // The closed number is tested before anything else is opened, because the system hands out the
    // lowest free descriptor again and the number could then be valid.
    EXPECT_EQ(FileReferenceToFSSpec(static_cast<int16_t>(fd), &spec), rfNumErr);
    EXPECT_EQ(FileReferenceToFSSpec(-1, &spec), rfNumErr);

    int pipeEnds[2];
    // A pipe end is an open descriptor but no file on a volume, so it is refused like a closed
    // one.
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(FileReferenceToFSSpec(static_cast<int16_t>(pipeEnds[0]), &spec), rfNumErr);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    // The answer is -1, the value that FileReferenceToFSSpec rejects above as no reference number.
    EXPECT_EQ(GetApplicationFileReference(), -1);
}
