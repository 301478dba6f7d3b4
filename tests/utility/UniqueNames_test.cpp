/*
 * Checks how free file names are found and how temporary files are made, by running the calls on
 * real folders and then looking at both the returned name and the disk. The fixture gives each
 * test its own directory, points $TMPDIR into it and replaces the clocks, so that names built from
 * the time can be predicted. Two naming rules are covered: one appends #n to the whole name within
 * 31 bytes, the other puts #n before the extension within at most 255. The later tests cover the
 * private temporary folder, names counted up from the clock, cleanup by creator and a second
 * volume.
 */
#include "utility/UniqueNames.h"

#include "utility/FileRefs.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvane::test;

namespace
{

// The fixed clocks return these two values. The fixture does not reset them, so a test that checks
// a time-based name must set its value first.
uint32_t gTicks = 0;
uint32_t gSeconds = 0;
uint32_t FixedTicks()
{
    return gTicks;
}
uint32_t FixedSeconds()
{
    return gSeconds;
}

// A temporary folder with $TMPDIR pointing into it and fixed clocks.
class UniqueNamesTest : public ::testing::Test
{
  protected:
    // Runs before each test. $TMPDIR has to be redirected before any temporary-folder call, or the
    // tests would work in the user's real temporary folder.
    void SetUp() override
    {
        const char* old = std::getenv("TMPDIR");
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        fs::create_directories(dir_ / "tmp");
        fs::create_directories(dir_ / "work");
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        UniqueNamesSetClocksForTesting(FixedTicks, FixedSeconds);
    }
    // Also runs after a failed ASSERT has left the test body, so environment, clocks and the
    // Unicode setting are put back without each test doing it.
    void TearDown() override
    {
        UniqueNamesSetClocksForTesting(nullptr, nullptr);
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        FileRefsSetUnicodeCallsForTesting(-1);
    }
    fs::path work() const { return dir_ / "work"; }
    // Only builds the path and creates nothing, so tests can use it to check that the folder is
    // absent. The name ends in the effective user id, which gives each user a separate folder.
    fs::path tempFolder() const { return dir_ / "tmp" / ("korvane-temp-" + std::to_string(geteuid())); }

    TempDir dir_;

  private:
    std::string oldTmp_;
    // Keeps an unset $TMPDIR apart from one set to an empty string; oldTmp_ is empty in both
    // cases.
    bool hadTmp_ = false;
};

// ---------------------------------------------------------------------------------------
// Short-name rule

TEST_F(UniqueNamesTest, ShortNameRule)
{
    const std::string name31 = "abcdefghijklmnopqrstuvwxyz01234"; // 31 bytes
    ASSERT_EQ(name31.size(), 31u);
    // The suffix must fit into 31 bytes, so a full-length name loses its tail. "#1" takes two
    // bytes and leaves 29 of the name; once #1 to #9 are taken, "#10" takes three and leaves 28.
    struct Case {
        std::string name;
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {"Song.mp3", {}, "Song.mp3"},
        {"Track.mp3", {"Track.mp3"}, "Track.mp3#1"},
        {"Track.mp3", {"Track.mp3", "Track.mp3#1"}, "Track.mp3#2"},
        {"Notes", {"Notes"}, "Notes#1"},
        {name31, {name31}, name31.substr(0, 29) + "#1"},
        {name31,
         {name31, name31.substr(0, 29) + "#1", name31.substr(0, 29) + "#2", name31.substr(0, 29) + "#3",
          name31.substr(0, 29) + "#4", name31.substr(0, 29) + "#5", name31.substr(0, 29) + "#6",
          name31.substr(0, 29) + "#7", name31.substr(0, 29) + "#8", name31.substr(0, 29) + "#9"},
         name31.substr(0, 28) + "#10"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A numbered folder for each case keeps the files of one case from blocking names in the
        // next.
        const fs::path folder = work() / std::to_string(n++);
        fs::create_directories(folder);
        for (const std::string& e : c.existing)
            Touch(folder / e);
        FSSpec spec = SpecIn(FolderOf(folder), c.name);
        ASSERT_EQ(FSpMakeNameUnique(&spec, nullptr), noErr) << c.name;
        EXPECT_EQ(Pascal(spec.name), c.expected) << c.name;
        // Built afresh because the first call has rewritten spec.name. Getting the same answer
        // again also shows that finding a name does not create the file.
        FSSpec again = SpecIn(FolderOf(folder), c.name);
        ASSERT_EQ(MakeFilenameUnique(&again), noErr);
        EXPECT_EQ(Pascal(again.name), c.expected);
    }
}

TEST_F(UniqueNamesTest, SecondFolderAndOptions)
{
    fs::create_directories(work() / "own");
    fs::create_directories(work() / "other");
    Touch(work() / "own" / "Mine.mp3");
    Touch(work() / "other" / "Theirs.mp3");
    Touch(work() / "other" / "Theirs.mp3#1");
    const Folder own = FolderOf(work() / "own");
    const FSSpec other = SpecOf(work() / "other");

    // The name must be free in both folders at once. Nothing in own blocks Theirs.mp3, but other
    // holds it and its #1, so the result is #2.
    FSSpec spec = SpecIn(own, "Theirs.mp3");
    ASSERT_EQ(FSpMakeNameUnique(&spec, &other), noErr);
    EXPECT_EQ(Pascal(spec.name), "Theirs.mp3#2");

    // Skipping the own folder: only the second folder decides.
    spec = SpecIn(own, "Mine.mp3");
    // Mine.mp3 does exist in own, yet it comes back unchanged because other does not have it.
    ASSERT_EQ(FSpMakeNameUniqueWithOptions(&spec, &other, true), noErr);
    EXPECT_EQ(Pascal(spec.name), "Mine.mp3");

    // Skipping the own folder without giving a second one leaves no folder to check, which is a
    // parameter error and not a free name.
    EXPECT_EQ(FSpMakeNameUniqueWithOptions(&spec, nullptr, true), paramErr);
    EXPECT_EQ(FSpMakeNameUnique(nullptr, nullptr), paramErr);
    // The second spec must name an existing folder: a file gives dirNFErr, a name that does not
    // exist gives fnfErr.
    const FSSpec aFile = SpecOf(work() / "own" / "Mine.mp3");
    EXPECT_EQ(FSpMakeNameUnique(&spec, &aFile), dirNFErr);
    const FSSpec missing = SpecIn(own, "nowhere");
    EXPECT_EQ(FSpMakeNameUnique(&spec, &missing), fnfErr);
}

TEST_F(UniqueNamesTest, RenameUniquely)
{
    fs::create_directories(work() / "trash");
    Touch(work() / "Song.mp3", "song");
    Touch(work() / "trash" / "Song.mp3#1");
    const FSSpec trash = SpecOf(work() / "trash");

    // Without a new name the item always moves off its own name.
    FSSpec spec = SpecOf(work() / "Song.mp3");
    // Song.mp3 is taken by the item itself and #1 by the file in trash, so #2 is chosen. The trash
    // folder only takes part in the name check; the item stays in work.
    ASSERT_EQ(FSpRenameUniquely(&spec, &trash, nullptr), noErr);
    EXPECT_EQ(Pascal(spec.name), "Song.mp3#2");
    EXPECT_FALSE(fs::exists(work() / "Song.mp3"));
    EXPECT_EQ(ReadFile(work() / "Song.mp3#2"), "song");

    // A free new name is taken as it is.
    ASSERT_EQ(FSpRenameUniquely(&spec, nullptr, P("Other.mp3").data()), noErr);
    // The spec is updated to the new name after each rename, which is why the next call can go on
    // with the same spec.
    EXPECT_EQ(Pascal(spec.name), "Other.mp3");
    EXPECT_EQ(ReadFile(work() / "Other.mp3"), "song");

    // A taken one gets the suffix; the holder of the name is not touched.
    Touch(work() / "Taken.mp3", "taken");
    ASSERT_EQ(FSpRenameUniquely(&spec, nullptr, P("Taken.mp3").data()), noErr);
    EXPECT_EQ(Pascal(spec.name), "Taken.mp3#1");
    EXPECT_EQ(ReadFile(work() / "Taken.mp3"), "taken");
    EXPECT_EQ(ReadFile(work() / "Taken.mp3#1"), "song");
    EXPECT_EQ(FSpRenameUniquely(nullptr, nullptr, nullptr), paramErr);
}

// ---------------------------------------------------------------------------------------
// Extension rule

TEST_F(UniqueNamesTest, ExtensionRule)
{
    // The limit covers the whole result. With 12, "Recording.aiff" is cut to 12 bytes if that is
    // free; if taken, "#1" and ".aiff" use 7 and leave 5 for "Recor". With 8, "#1" and ".mpeg4"
    // would use everything, so the extension is shortened instead, and with 4 it disappears. A
    // limit of 0 does not shorten these names.
    struct Case {
        std::string name;
        uint32_t maxLength;
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {"Track.mp3", 0, {}, "Track.mp3"},
        {"Track.mp3", 0, {"Track.mp3"}, "Track#1.mp3"},
        {"Track.mp3", 255, {"Track.mp3", "Track#1.mp3"}, "Track#2.mp3"},
        {"Notes", 0, {"Notes"}, "Notes#1"},
        {"take 5.1", 0, {"take 5.1"}, "take 5.1#1"}, // no extension after a digit
        {"Recording.aiff", 12, {}, "Recording.ai"},
        {"Recording.aiff", 12, {"Recording.ai"}, "Recor#1.aiff"},
        {"Ab.mpeg4", 8, {"Ab.mpeg4"}, "Ab#1.mpe"},
        {"ab.cd", 4, {"ab.c"}, "ab#1"},
        {"Song.mp3", 1000, {"Song.mp3"}, "Song#1.mp3"}, // above 255 counts as 255
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = work() / ("x" + std::to_string(n++));
        fs::create_directories(folder);
        for (const std::string& e : c.existing)
            Touch(folder / e);
        const Folder f = FolderOf(folder);
        Str255 out;
        // The two zeros stand for no second folder, and false keeps the own folder in the check.
        ASSERT_EQ(HMakeUniqueName(f.vRefNum, f.dirID, P(c.name).data(), 0, 0, false, c.maxLength, out), noErr)
            << c.name;
        EXPECT_EQ(Pascal(out), c.expected) << c.name << " max " << c.maxLength;
    }
}

TEST_F(UniqueNamesTest, ExtensionRuleFoldersAndLongNames)
{
    fs::create_directories(work() / "a");
    fs::create_directories(work() / "b");
    // 44 bytes, more than the 31 of the short-name rule. The result with "#1" has 46 and must come
    // back uncut.
    const std::string longName = std::string(40, 'L') + ".mp3";
    Touch(work() / "a" / longName);
    Touch(work() / "b" / "Song.mp3");
    const Folder a = FolderOf(work() / "a");
    const Folder b = FolderOf(work() / "b");
    Str255 out;
    // Both settings must give the same name. The second pass finds the folder unchanged, since
    // HMakeUniqueName creates nothing.
    for (int unicode : {0, 1}) {
        FileRefsSetUnicodeCallsForTesting(unicode);
        ASSERT_EQ(HMakeUniqueName(a.vRefNum, a.dirID, P(longName).data(), 0, 0, false, 0, out), noErr);
        EXPECT_EQ(Pascal(out), std::string(40, 'L') + "#1.mp3") << unicode;
    }
    // The second folder counts; skipping the own folder needs a complete second one.
    ASSERT_EQ(HMakeUniqueName(a.vRefNum, a.dirID, P("Song.mp3").data(), b.vRefNum, b.dirID, false, 0, out), noErr);
    EXPECT_EQ(Pascal(out), "Song#1.mp3");
    // The reverse case: a holds the long name, b does not, and skipping a returns it unchanged.
    ASSERT_EQ(HMakeUniqueName(a.vRefNum, a.dirID, P(longName).data(), b.vRefNum, b.dirID, true, 0, out), noErr);
    EXPECT_EQ(Pascal(out), longName);
    EXPECT_EQ(HMakeUniqueName(a.vRefNum, a.dirID, P("x").data(), 0, 0, true, 0, out), paramErr);
    // An unknown own folder is an error here, while FSMakeUniqueName treats it as free, as the
    // next test shows.
    EXPECT_EQ(HMakeUniqueName(a.vRefNum, 999999, P("x").data(), 0, 0, false, 0, out), dirNFErr);
}

TEST_F(UniqueNamesTest, UnicodeExtensionRule)
{
    Touch(work() / "Track.mp3");
    Touch(work() / "Track#1.mp3");
    const Folder f = FolderOf(work());
    HFSUniStr255 name = U("Track.mp3");
    ASSERT_EQ(FSMakeUniqueName(f.vRefNum, f.dirID, &name, 0, 0, false, &name), noErr); // out may equal in
    EXPECT_EQ(Ascii(name), "Track#2.mp3");

    // A missing own folder counts as free.
    name = U("Track.mp3");
    HFSUniStr255 out{};
    ASSERT_EQ(FSMakeUniqueName(f.vRefNum, 999999, &name, 0, 0, false, &out), noErr);
    EXPECT_EQ(Ascii(out), "Track.mp3");
}

TEST_F(UniqueNamesTest, CreateUniqueFiles)
{
    Touch(work() / "Song.mp3", "original");
    const Folder f = FolderOf(work());
    FSRef ref{};
    FSSpec spec{};
    FSCatalogInfo info{};
    FileInfo fi{};
    fi.fileType = 0x4D503320; // 'MP3 '
    fi.fileCreator = 0x6B72766E;
    // Finder info is handed over as raw bytes inside the catalog info, so the structure is copied
    // in.
    std::memcpy(info.finderInfo, &fi, sizeof fi);
    ASSERT_EQ(HCreateUniqueFile(f.vRefNum, f.dirID, P("Song.mp3").data(), kFSCatInfoFinderInfo, &info, &ref, &spec),
              noErr);
    EXPECT_EQ(Pascal(spec.name), "Song#1.mp3");
    EXPECT_EQ(ReadFile(work() / "Song.mp3"), "original");
    // A new file is created empty; the contents of the Song.mp3 it was named after are not copied.
    EXPECT_EQ(fs::file_size(work() / "Song#1.mp3"), 0u);
    FInfo got{};
    ASSERT_EQ(FSpGetFInfo(&spec, &got), noErr);
    EXPECT_EQ(got.fdType, fi.fileType);
    // The mask asks for Finder info but no info is passed. A null info is accepted further down,
    // where the mask is 0.
    EXPECT_EQ(HCreateUniqueFile(f.vRefNum, f.dirID, P("x").data(), kFSCatInfoFinderInfo, nullptr, &ref, &spec),
              paramErr);

    HFSUniStr255 name = U("Song.mp3");
    // Song.mp3 and the Song#1.mp3 created above are both on disk now, hence #2.
    ASSERT_EQ(FSCreateUniqueFile(f.vRefNum, f.dirID, &name, 0, nullptr, &ref, &spec), noErr);
    EXPECT_EQ(Pascal(spec.name), "Song#2.mp3");
    EXPECT_TRUE(fs::exists(work() / "Song#2.mp3"));

    // In the temporary-items folder, made when missing.
    ASSERT_EQ(
        HCreateUniqueSpecialFolderFile(f.vRefNum, kTemporaryFolderType, P("Scratch").data(), 0, nullptr, &ref, &spec),
        noErr);
    EXPECT_TRUE(fs::exists(tempFolder() / "Scratch"));
    // The assignment yields name itself, so its address can be passed on. Scratch exists from the
    // call before, which leads to Scratch#1.
    ASSERT_EQ(FSCreateUniqueSpecialFolderFile(f.vRefNum, kTemporaryFolderType, &(name = U("Scratch")), 0, nullptr, &ref,
                                              &spec),
              noErr);
    EXPECT_TRUE(fs::exists(tempFolder() / "Scratch#1"));
    // This other folder type is answered with fnfErr; no file is placed in the temporary folder
    // instead.
    EXPECT_EQ(HCreateUniqueSpecialFolderFile(f.vRefNum, 0x70726566, P("x").data(), 0, nullptr, &ref, &spec), fnfErr);
}

// ---------------------------------------------------------------------------------------
// Temporary files

TEST_F(UniqueNamesTest, TemporaryFolderIsPrivate)
{
    const Folder f = FolderOf(work());
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    // With the create flag false a missing folder is reported and not made.
    EXPECT_EQ(FSFindTemporaryFolder(f.vRefNum, false, &vRefNum, &dirID), fnfErr);
    ASSERT_EQ(FSFindTemporaryFolder(f.vRefNum, true, &vRefNum, &dirID), noErr);
    struct stat st {
    };
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(lstat(tempFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dirID, FolderOf(tempFolder()).dirID);

    // One that others may enter is closed again.
    chmod(tempFolder().c_str(), 0755);
    // The folder exists this time, so the call has to correct the mode of a folder it did not just
    // create.
    ASSERT_EQ(FSFindTemporaryFolder(f.vRefNum, true, &vRefNum, &dirID), noErr);
    ASSERT_EQ(lstat(tempFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in its place is refused and its target left alone.
    fs::remove_all(tempFolder());
    fs::create_directories(work() / "elsewhere");
    fs::create_directory_symlink(work() / "elsewhere", tempFolder());
    EXPECT_EQ(FSFindTemporaryFolder(f.vRefNum, true, &vRefNum, &dirID), afpAccessDenied);
    int16_t outV = 0;
    int32_t outD = 0;
    Str255 name;
    // A refused temporary folder does not make the call fail: the file goes into the folder passed
    // in, and outD says so.
    ASSERT_EQ(HCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, &outV, &outD, name), noErr)
        << "falls back to the caller's folder";
    EXPECT_EQ(outD, f.dirID);
    // Shows that nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(work() / "elsewhere"));
    // Removes the link itself and not its target, which frees the name for the real folder made
    // below.
    fs::remove(tempFolder());

    // A folder of another user is refused.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    // The name carries the current user's id, but the owner becomes 4242, so a match of the name
    // alone must not be enough.
    fs::create_directory(tempFolder());
    ASSERT_EQ(chown(tempFolder().c_str(), 4242, 4242), 0);
    EXPECT_EQ(FSFindTemporaryFolder(f.vRefNum, true, &vRefNum, &dirID), afpAccessDenied);
}

TEST_F(UniqueNamesTest, TemporaryFileNames)
{
    const Folder f = FolderOf(work());
    int16_t outV = 0;
    int32_t outD = 0;
    Str255 name;
    // The number in the name starts at the tick count. The clock stands still here, so a second
    // file with the same prefix must count up by itself.
    gTicks = 123456;
    ASSERT_EQ(HCreateTempFile(f.vRefNum, f.dirID, P("MyApp").data(), 0, &outV, &outD, name), noErr);
    EXPECT_EQ(Pascal(name), "MyApp-temp-123456");
    EXPECT_EQ(outD, FolderOf(tempFolder()).dirID);
    // Within the same tick: the next number.
    ASSERT_EQ(HCreateTempFile(f.vRefNum, f.dirID, P("MyApp").data(), 0, &outV, &outD, name), noErr);
    EXPECT_EQ(Pascal(name), "MyApp-temp-123457");
    // Without a prefix the name starts at "temp-". The number is 123456 again because only an
    // existing file with the same full name pushes it up.
    ASSERT_EQ(HCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, &outV, &outD, name), noErr);
    EXPECT_EQ(Pascal(name), "temp-123456");
    EXPECT_TRUE(fs::is_regular_file(tempFolder() / "temp-123456"));

    // A planted link under the next name is never opened.
    Touch(work() / "victim", "keep");
    gTicks = 500;
    // temp-500 is taken by the link, so the call must move on to temp-501 and leave the file
    // behind the link unchanged.
    fs::create_symlink(work() / "victim", tempFolder() / "temp-500");
    ASSERT_EQ(HCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, &outV, &outD, name), noErr);
    EXPECT_EQ(Pascal(name), "temp-501");
    EXPECT_EQ(ReadFile(work() / "victim"), "keep");

    // A nonzero fourth argument is rejected, as is a null pointer for a result.
    EXPECT_EQ(HCreateTempFile(f.vRefNum, f.dirID, nullptr, 1, &outV, &outD, name), paramErr);
    EXPECT_EQ(HCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, nullptr, &outD, name), paramErr);

    // A fresh tick for the two variants that return an FSSpec or an FSRef. Their prefixes differ,
    // so both get number 900.
    gTicks = 900;
    FSSpec spec{};
    ASSERT_EQ(FSpCreateTempFile(f.vRefNum, f.dirID, P("S").data(), 0, &spec), noErr);
    EXPECT_EQ(Pascal(spec.name), "S-temp-900");
    EXPECT_EQ(FSpExists(&spec), noErr);
    FSRef ref{};
    ASSERT_EQ(FSCreateTempFile(f.vRefNum, f.dirID, P("R").data(), 0, &ref), noErr);
    char path[4096];
    ASSERT_EQ(FSRefMakePath(&ref, reinterpret_cast<uint8_t*>(path), sizeof path), noErr);
    EXPECT_EQ(std::string(path), (tempFolder() / "R-temp-900").string());
    EXPECT_EQ(FSpCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, nullptr), paramErr);
    EXPECT_EQ(FSCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, nullptr), paramErr);
}

TEST_F(UniqueNamesTest, CreatorTemporaryFiles)
{
    const Folder f = FolderOf(work());
    const OSType creator = 0x4B52564E; // 'KRVN'
    // Appears in the name as eight uppercase hex digits. The second file counts up by one, from
    // 1234ABCD to 1234ABCE.
    gSeconds = 0x1234ABCD;
    FSSpec spec{};
    ASSERT_EQ(CreateTempFileOnVolume(f.vRefNum, creator, &spec), noErr);
    EXPECT_EQ(Pascal(spec.name), "KRVN-Temp-1234ABCD");
    FInfo fi{};
    ASSERT_EQ(FSpGetFInfo(&spec, &fi), noErr);
    EXPECT_EQ(fi.fdType, kTemporaryFileType);
    EXPECT_EQ(fi.fdCreator, creator);
    ASSERT_EQ(CreateTempFileOnVolume(f.vRefNum, creator, &spec), noErr);
    EXPECT_EQ(Pascal(spec.name), "KRVN-Temp-1234ABCE");

    // The cleanup takes that creator's files only: case counts, folders stay, and files
    // that follow one another in the folder all go.
    for (const char* other : {"KRV", "krvn-x", "other", "KRVM1"})
        Touch(tempFolder() / other);
    // The bare four letters are already a match, with nothing after them. Together with the two
    // files created above, four matching files have to go.
    Touch(tempFolder() / "KRVN");
    Touch(tempFolder() / "KRVNa");
    fs::create_directory(tempFolder() / "KRVNdir");
    ASSERT_EQ(DeleteAllTempFilesOnVolume(f.vRefNum, creator), noErr);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tempFolder()))
        left.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order. Sorting compares bytes, so uppercase names come
    // before lowercase ones.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"KRV", "KRVM1", "KRVNdir", "krvn-x", "other"}));

    // Creator 0 stands for the current process's.
    ASSERT_EQ(CreateTempFileOnVolume(f.vRefNum, 0, &spec), noErr);
    ASSERT_EQ(FSpGetFInfo(&spec, &fi), noErr);
    EXPECT_NE(fi.fdCreator, 0u);
    // Creator 0 must mean the same here as it did on creation, or the file just made would be left
    // behind.
    ASSERT_EQ(DeleteAllTempFilesOnVolume(f.vRefNum, 0), noErr);
    EXPECT_EQ(FSpExists(&spec), fnfErr);

    // No folder: nothing to delete.
    fs::remove_all(tempFolder());
    // An absent folder counts as success, and the cleanup must not create it.
    EXPECT_EQ(DeleteAllTempFilesOnVolume(f.vRefNum, creator), noErr);
    EXPECT_FALSE(fs::exists(tempFolder()));
}

TEST_F(UniqueNamesTest, TemporaryFolderOfAnotherVolume)
{
    // A volume mounted below the work folder, away from $TMPDIR's volume.
    const fs::path media = dir_ / "mnt" / "Media";
    fs::create_directories(media);
    fs::create_directories(dir_ / "labels");
    // Two entries in mountinfo format: the root, and Media as a separate device mounted below it.
    // The temporary stream closes at the end of the statement, so the table is completely written
    // before it is used.
    std::ofstream(dir_ / "mountinfo") << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                      << "40 28 8:1 / " << media.string() << " rw,relatime - ext4 /dev/sdz1 rw\n";
    FSCatalogSetMountTableSourceForTesting((dir_ / "mountinfo").c_str(), (dir_ / "labels").c_str());
    // Looked up only after the table is replaced, so that the volume number is the one of Media.
    const Folder f = FolderOf(media);
    int16_t outV = 0;
    int32_t outD = 0;
    Str255 name;
    gTicks = 77;
    // The result is kept and checked later. A failing ASSERT here would leave the test with the
    // replaced mount table still active, and TearDown does not restore it.
    const OSErr err = HCreateTempFile(f.vRefNum, f.dirID, nullptr, 0, &outV, &outD, name);
    // On another volume the folder sits at the top of that volume and its name starts with a dot.
    const fs::path made = media / (".korvane-temp-" + std::to_string(geteuid())) / "temp-77";
    const bool exists = fs::is_regular_file(made);
    const int16_t mediaVolume = f.vRefNum;
    FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
    ASSERT_EQ(err, noErr);
    EXPECT_EQ(outV, mediaVolume);
    EXPECT_TRUE(exists);
    // The folder below $TMPDIR must not be made when the file belongs on another volume.
    EXPECT_FALSE(fs::exists(tempFolder()));
}

} // namespace
