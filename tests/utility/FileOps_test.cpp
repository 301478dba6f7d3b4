/*
 * Runs file creation, renaming, folder refreshing, deletion and trashing on real files in a
 * temporary folder, and checks both the returned codes and what is left on disk. The small helpers
 * at the top read and set modes, dates and environment values; the fixture builds on them to
 * redirect the Trash and freeze the time for one test at a time. The clock, the environment, the
 * Unicode switch and the mount table belong to the whole process, so a test that changes one
 * relies on the fixture's teardown or on a scoped object to put it back. Several tests run their
 * body twice, with the Unicode calls forced on and then off, and expect the same result on disk.
 */
#include "utility/FileOps.h"

#include "utility/FileRefs.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvane::test;

namespace
{

// Locked means that no write bit is set for owner, group or others. lstat looks at the item
// itself, so a link is not judged by its target, and an item that cannot be read counts as not
// locked.
bool Locked(const fs::path& path)
{
    struct stat st {
    };
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Clears the three write bits and keeps the rest, including the set-ID and sticky bits: 0644
// becomes 0444 and 0755 becomes 0555. A failed ASSERT leaves just this helper; the calling test
// goes on with the failure recorded.
void Lock(const fs::path& path)
{
    struct stat st {
    };
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    ASSERT_EQ(chmod(path.c_str(), st.st_mode & 07555), 0);
}

// Whole seconds are enough because the fixed clock counts in seconds too. EXPECT is used since
// ASSERT needs a function returning void; if lstat fails, the zeroed struct makes the result 0.
int64_t MTime(const fs::path& path)
{
    struct stat st {
    };
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec;
}

void SetMTime(const fs::path& path, int64_t seconds)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time, with no nanoseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Directory iteration has no defined order, so the names are sorted to let tests compare them with
// a literal list.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The clock hook is a plain function pointer and can carry no state, so the time lives in a
// global. Tests advance it by hand and it never moves by itself.
int64_t gNow = 0;
int64_t FixedNow()
{
    return gNow;
}

void SetEnv(const char* name, const std::string& value, std::vector<std::pair<std::string, std::string>>* saved)
{
    const char* old = std::getenv(name);
    // The '=' in front tells a variable that was set to nothing, saved as "=", from one that was
    // not set, saved as an empty string. The old value is copied before setenv, which may
    // invalidate the pointer from getenv.
    saved->emplace_back(name, old ? std::string(1, '=') + old : std::string());
    setenv(name, value.c_str(), 1);
}

// A work folder, the Trash under a private $XDG_DATA_HOME and a fixed clock.
class FileOpsTest : public ::testing::Test
{
  protected:
    // Nothing is created below the data folder here, so a Trash found there later was made by the
    // code under test. SetEnv has to come before any call that looks up the home trash.
    void SetUp() override
    {
        fs::create_directories(work());
        SetEnv("XDG_DATA_HOME", (dir_ / "data").string(), &saved_);
        SetEnv("HOME", (dir_ / "home").string(), &saved_);
        gNow = 1700000000;
        FileOpsSetClockForTesting(FixedNow);
    }
    // Runs after a failed test as well, so a forced Unicode mode or a changed variable cannot
    // reach the next test.
    void TearDown() override
    {
        FileOpsSetClockForTesting(nullptr);
        FileRefsSetUnicodeCallsForTesting(-1);
        // Goes backwards so that a variable changed twice would end with its oldest value. The + 1
        // skips the '=' that SetEnv put in front.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.empty())
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str() + 1, 1);
        }
    }
    fs::path work() const { return dir_ / "work"; }
    fs::path trash() const { return dir_ / "data" / "Trash"; }

    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// ---------------------------------------------------------------------------------------
// Creating

TEST_F(FileOpsTest, CreateFiles)
{
    const Folder f = FolderOf(work());
    FSCatalogInfo info{};
    FileInfo fi{};
    fi.fileType = 0x4D503320;
    fi.fileCreator = 0x6B72766E;
    // The type and creator travel as raw Finder info bytes and are read back below with
    // FSpGetFInfo, which shows they were stored with the file in both modes.
    std::memcpy(info.finderInfo, &fi, sizeof fi);
    // Each pass uses its own file name, so the second one does not meet the file of the first. The
    // FSSpec must be filled in both modes, the FSRef only with the Unicode calls.
    for (int unicode : {1, 0}) {
        FileRefsSetUnicodeCallsForTesting(unicode);
        const std::string name = unicode ? "Unicode.mp3" : "Classic.mp3";
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(HCreateFile(f.vRefNum, f.dirID, P(name).data(), kFSCatInfoFinderInfo, &info, &ref, &spec), noErr);
        EXPECT_EQ(PathOf(spec), (work() / name).string());
        if (unicode)
            EXPECT_EQ(PathOf(ref), (work() / name).string());
        else
            EXPECT_EQ(ref.hidden[0], 0) << "the classic path gives no reference";
        FInfo got{};
        ASSERT_EQ(FSpGetFInfo(&spec, &got), noErr);
        EXPECT_EQ(got.fdType, fi.fileType);
        EXPECT_EQ(got.fdCreator, fi.fileCreator);
        // A taken name is refused and the file keeps its content.
        Touch(work() / name, "content");
        // With no info flags, null info and null outs are accepted, so the taken name is the one
        // reason for the error.
        EXPECT_EQ(HCreateFile(f.vRefNum, f.dirID, P(name).data(), 0, nullptr, nullptr, nullptr), dupFNErr);
        EXPECT_EQ(ReadFile(work() / name), "content");
    }
    // Asking for Finder info without giving any is refused, even though the name is free.
    EXPECT_EQ(HCreateFile(f.vRefNum, f.dirID, P("x").data(), kFSCatInfoFinderInfo, nullptr, nullptr, nullptr),
              paramErr);
    // The loop left the switch at 0, so this creates a file from a Unicode name while the Unicode
    // calls are off.
    const HFSUniStr255 name = U("Made by name.txt");
    FSSpec spec{};
    ASSERT_EQ(FSCreateFile(f.vRefNum, f.dirID, &name, 0, nullptr, nullptr, &spec), noErr);
    EXPECT_TRUE(fs::is_regular_file(work() / "Made by name.txt"));
}

TEST_F(FileOpsTest, CreateFolders)
{
    const Folder f = FolderOf(work());
    // 40 letters and the digit of the pass make 41 characters, more than the 31 an FSSpec name can
    // hold. The folder must still be made under its full name with the Unicode calls off, and the
    // digit keeps the two passes apart.
    const std::string longName(40, 'F');
    for (int unicode : {1, 0}) {
        FileRefsSetUnicodeCallsForTesting(unicode);
        const std::string name = longName + std::to_string(unicode);
        int32_t id = 0, again = 0;
        ASSERT_EQ(FSCreateFolder(f.vRefNum, f.dirID, P(name).data(), &id), noErr);
        EXPECT_EQ(id, FolderOf(work() / name).dirID);
        // An existing folder is fine and gives its ID.
        ASSERT_EQ(FSCreateFolder(f.vRefNum, f.dirID, P(name).data(), &again), noErr);
        EXPECT_EQ(again, id);
        EXPECT_EQ(FSCreateFolder(f.vRefNum, f.dirID, P(name).data(), nullptr), noErr);
    }
    // A file of that name is no folder.
    Touch(work() / "file");
    // 77 is a marker: finding it unchanged shows that the ID is not written on failure.
    int32_t id = 77;
    EXPECT_EQ(FSCreateFolder(f.vRefNum, f.dirID, P("file").data(), &id), dupFNErr);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(FSCreateFolder(f.vRefNum, f.dirID, P("file").data(), nullptr), dupFNErr);
}

TEST_F(FileOpsTest, CreateSubFolders)
{
    const Folder f = FolderOf(work());
    // A exists beforehand, so the chain has to enter it and then make B and C.
    fs::create_directories(work() / "A");
    int32_t last = 0;
    ASSERT_EQ(FSCreateSubFolders(f.vRefNum, f.dirID, &last, 3, P("A").data(), P("B").data(), P("C").data()), noErr);
    EXPECT_TRUE(fs::is_directory(work() / "A" / "B" / "C"));
    EXPECT_EQ(last, FolderOf(work() / "A" / "B" / "C").dirID);
    // A count of zero makes nothing and gives back the starting folder's own ID.
    ASSERT_EQ(FSCreateSubFolders(f.vRefNum, f.dirID, &last, 0), noErr);
    EXPECT_EQ(last, f.dirID);

    // A file in the way stops the chain; the out is not written.
    Touch(work() / "A" / "file");
    last = 5;
    EXPECT_NE(FSCreateSubFolders(f.vRefNum, f.dirID, &last, 3, P("A").data(), P("file").data(), P("D").data()), noErr);
    EXPECT_EQ(last, 5);
    // D is looked for in both places where a chain that skipped the file, or started over, would
    // have put it.
    EXPECT_FALSE(fs::exists(work() / "D"));
    EXPECT_FALSE(fs::exists(work() / "A" / "D"));
}

// The root plus a volume mounted below the temporary folder.
class FakeVolume
{
  public:
    // Writes two lines in the layout of Linux's mountinfo: the root with ID 28 and, mounted on it,
    // the media folder with ID 40 and another device number. The folder is still an ordinary one
    // on the temporary folder's file system; it becomes a volume through this table alone.
    explicit FakeVolume(const fs::path& dir) : dir_(dir)
    {
        fs::create_directories(media());
        fs::create_directories(dir_ / "labels");
        std::ofstream out(dir_ / "mountinfo");
        out << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        out << "40 28 8:1 / " << media().string() << " rw,relatime - ext4 /dev/sdz1 rw\n";
        // Closing flushes the lines to disk before the table is read by its path.
        out.close();
        FSCatalogSetMountTableSourceForTesting((dir_ / "mountinfo").c_str(), (dir_ / "labels").c_str());
    }
    // As a local of a test this is destroyed when the body ends, before TearDown and before the
    // temporary folder goes, so the table is no longer in use when its files disappear.
    ~FakeVolume() { FSCatalogSetMountTableSourceForTesting(nullptr, nullptr); }
    fs::path media() const { return dir_ / "mnt" / "Media"; }

  private:
    fs::path dir_;
};

TEST_F(FileOpsTest, CreateFolderHierarchy)
{
    FakeVolume volume(dir_.path());
    const fs::path start = volume.media() / "Music" / "Album";
    fs::create_directories(start);
    const Folder album = FolderOf(start);
    FSSpec out{};
    // The cases run in order and build on each other: the second needs the A and B made by the
    // first. Starting in Music/Album, one leading colon leads to Music and two lead to the top of
    // Media; five would go higher but stop there too.
    struct Case {
        std::string text;
        fs::path made;
    } cases[] = {
        {"A:B:C", start / "A" / "B" / "C"},
        {"A:B:D", start / "A" / "B" / "D"}, // existing folders are entered
        {":Beside", volume.media() / "Music" / "Beside"},
        {"::Top", volume.media() / "Top"},
        {":::::Root:X", volume.media() / "Root" / "X"}, // never above the volume's root
        {"P::Q:", start / "P" / "Q"},                   // an empty name stays where it is
    };
    for (const Case& c : cases) {
        // The text goes in with its length and is no Pascal string, which is why an empty length
        // can be tested apart from a null pointer below.
        ASSERT_EQ(FSCreateFolderHierarchy(album.vRefNum, album.dirID, c.text.data(),
                                          static_cast<uint32_t>(c.text.size()), &out),
                  noErr)
            << c.text;
        EXPECT_TRUE(fs::is_directory(c.made)) << c.text;
        EXPECT_EQ(PathOf(out), c.made.string()) << c.text;
    }
    Touch(start / "file");
    EXPECT_EQ(FSCreateFolderHierarchy(album.vRefNum, album.dirID, "file:Sub", 8, &out), dupFNErr);
    EXPECT_EQ(FSCreateFolderHierarchy(album.vRefNum, album.dirID, nullptr, 3, &out), paramErr);
    EXPECT_EQ(FSCreateFolderHierarchy(album.vRefNum, album.dirID, "A", 0, &out), paramErr);
}

// ---------------------------------------------------------------------------------------
// Renaming

TEST_F(FileOpsTest, RenameNeverReplaces)
{
    Touch(work() / "a.mp3", "A");
    Touch(work() / "b.mp3", "B");
    // The long names exceed 31 characters and have to give the same dupFNErr as the short ones, in
    // both modes and through each of the three rename calls.
    const std::string longA(40, 'a'), longB(40, 'b');
    Touch(work() / longA, "LA");
    Touch(work() / longB, "LB");
    const Folder f = FolderOf(work());
    for (int unicode : {1, 0}) {
        FileRefsSetUnicodeCallsForTesting(unicode);
        EXPECT_EQ(HRenameObject(f.vRefNum, f.dirID, P("a.mp3").data(), P("b.mp3").data(), nullptr, nullptr), dupFNErr);
        EXPECT_EQ(HRenameObject(f.vRefNum, f.dirID, P(longA).data(), P(longB).data(), nullptr, nullptr), dupFNErr);
        EXPECT_EQ(HChangeName(f.vRefNum, f.dirID, P("a.mp3").data(), P("b.mp3").data(), true), dupFNErr);
        FSSpec spec = SpecOf(work() / "a.mp3");
        EXPECT_EQ(FSpChangeName(&spec, P("b.mp3").data(), false, nullptr), dupFNErr);
        EXPECT_EQ(FSpChangeName(&spec, P(longB).data(), false, nullptr), dupFNErr);
    }
    // Read once after both passes: as each rename was refused, all four files must still have
    // their first content, which differs from file to file so that a swap would show.
    EXPECT_EQ(ReadFile(work() / "a.mp3"), "A");
    EXPECT_EQ(ReadFile(work() / "b.mp3"), "B");
    EXPECT_EQ(ReadFile(work() / longA), "LA");
    EXPECT_EQ(ReadFile(work() / longB), "LB");
}

TEST_F(FileOpsTest, Rename)
{
    Touch(work() / "old.mp3", "data");
    const Folder f = FolderOf(work());
    FSSpec spec{};
    FSRef ref{};
    // The 35-character name is too long for an FSSpec to hold whole, yet both the spec and the
    // reference must lead to the full path.
    ASSERT_EQ(HRenameObject(f.vRefNum, f.dirID, P("old.mp3").data(), P(std::string(35, 'n')).data(), &spec, &ref),
              noErr);
    EXPECT_EQ(PathOf(ref), (work() / std::string(35, 'n')).string());
    EXPECT_EQ(PathOf(spec), (work() / std::string(35, 'n')).string());
    FileRefsSetUnicodeCallsForTesting(0);
    // Renames from a long name to a short one with the Unicode calls off. ref still comes from the
    // rename above, so the call itself has to leave hidden[0] at 0.
    ASSERT_EQ(HRenameObject(f.vRefNum, f.dirID, P(std::string(35, 'n')).data(), P("mid.mp3").data(), &spec, &ref),
              noErr);
    EXPECT_EQ(Pascal(spec.name), "mid.mp3");
    EXPECT_EQ(ref.hidden[0], 0);
    FileRefsSetUnicodeCallsForTesting(-1);

    // With refresh the folder's date moves.
    SetMTime(work(), gNow - 100);
    ASSERT_EQ(HChangeName(f.vRefNum, f.dirID, P("mid.mp3").data(), P("new.mp3").data(), true), noErr);
    EXPECT_EQ(MTime(work()), gNow);
    spec = SpecOf(work() / "new.mp3");
    FSSpec renamed{};
    ASSERT_EQ(FSpChangeName(&spec, P("last.mp3").data(), false, &renamed), noErr);
    EXPECT_EQ(PathOf(renamed), (work() / "last.mp3").string());
    EXPECT_EQ(ReadFile(work() / "last.mp3"), "data");
}

// ---------------------------------------------------------------------------------------
// Refreshing

TEST_F(FileOpsTest, RefreshAlwaysChangesTheDate)
{
    const Folder f = FolderOf(work());
    // The date already equals the clock, so writing the current time would change nothing and a
    // second is added: 1700000000 becomes 1700000001. After the clock moves on by 50 the date
    // differs from it, and plain gNow, 1700000050, is used.
    SetMTime(work(), gNow);
    ASSERT_EQ(FSRefreshFinderDisplay(f.vRefNum, f.dirID, 0, false), noErr);
    EXPECT_EQ(MTime(work()), gNow + 1);
    gNow += 50;
    ASSERT_EQ(FSRefreshFinderDisplay(f.vRefNum, f.dirID, 0, true), noErr);
    EXPECT_EQ(MTime(work()), gNow);

    // The item's folder; a volume (parent 1) and folder ID 1 are left alone.
    Touch(work() / "item");
    const FSSpec item = SpecOf(work() / "item");
    // A date far in the past has to jump to gNow, which shows that the refresh of the item reached
    // its parent folder.
    SetMTime(work(), 1000);
    ASSERT_EQ(FSpRefreshFinderDisplay(&item, false), noErr);
    EXPECT_EQ(MTime(work()), gNow);
    const FSSpec root = SpecOf("/");
    // The date of the real root is noted first, so that the two calls returning noErr can be shown
    // to have left it alone.
    const int64_t rootTime = MTime("/");
    EXPECT_EQ(FSpRefreshFinderDisplay(&root, true), noErr);
    EXPECT_EQ(FSRefreshFinderDisplay(f.vRefNum, 1, 0, true), noErr);
    EXPECT_EQ(MTime("/"), rootTime);
    EXPECT_EQ(FSRefreshFinderDisplay(f.vRefNum, 999999, 0, false), dirNFErr);
}

// ---------------------------------------------------------------------------------------
// Deleting

TEST_F(FileOpsTest, DeleteLinksNotTargets)
{
    fs::create_directories(dir_ / "outside" / "deep");
    Touch(dir_ / "outside" / "deep" / "precious", "keep");
    Touch(dir_ / "outside" / "file", "keep");
    fs::create_directory_symlink(dir_ / "outside", work() / "link-to-folder");
    fs::create_symlink(dir_ / "outside" / "file", work() / "link-to-file");
    const Folder f = FolderOf(work());
    ASSERT_EQ(HDeleteObject(f.vRefNum, f.dirID, P("link-to-file").data()), noErr);
    // is_symlink asks about the link itself; exists would follow it to the target.
    EXPECT_FALSE(fs::is_symlink(work() / "link-to-file"));
    EXPECT_EQ(ReadFile(dir_ / "outside" / "file"), "keep");

    // A folder deletion removes a link inside as a link.
    fs::create_directories(work() / "tree" / "sub");
    // Two traps for a deletion that follows links: escape would lead to the files outside, and
    // loop leads back to the folder being deleted.
    fs::create_directory_symlink(dir_ / "outside", work() / "tree" / "sub" / "escape");
    fs::create_directory_symlink(work() / "tree", work() / "tree" / "loop");
    const FSSpec tree = SpecOf(work() / "tree");
    ASSERT_EQ(FSpDeleteFolder(&tree, nullptr, nullptr), noErr);
    EXPECT_FALSE(fs::exists(work() / "tree"));
    EXPECT_EQ(ReadFile(dir_ / "outside" / "deep" / "precious"), "keep");

    // A link to a folder is no folder to delete.
    const FSSpec link = SpecOf(work() / "link-to-folder");
    // A folder deletion refuses the link, while FSpTrashItem removes it directly. The target keeps
    // its file and nothing arrives in the Trash.
    EXPECT_EQ(FSpDeleteFolder(&link, nullptr, nullptr), dirNFErr);
    EXPECT_EQ(FSpTrashItem(&link), noErr);
    EXPECT_FALSE(fs::is_symlink(work() / "link-to-folder"));
    EXPECT_EQ(ReadFile(dir_ / "outside" / "file"), "keep");
    EXPECT_FALSE(fs::exists(trash() / "files" / "link-to-folder"));
}

TEST_F(FileOpsTest, DeleteFolders)
{
    const fs::path tree = work() / "tree";
    fs::create_directories(tree / "a" / "b");
    Touch(tree / "locked.mp3");
    Touch(tree / "a" / "b" / "deep.mp3");
    // Locking comes after the files are made, as a folder without write permission takes no new
    // entries. For the same reason an ordinary user cannot remove deep.mp3 until its folder is
    // unlocked, so the deletion has to do that on the way.
    Lock(tree / "locked.mp3");
    Lock(tree / "a" / "b"); // a locked folder inside
    Touch(work() / "file");
    const FSSpec file = SpecOf(work() / "file");
    EXPECT_EQ(FSpDeleteFolderContents(&file, nullptr, nullptr), dirNFErr);
    EXPECT_EQ(FSpDeleteFolder(&file, nullptr, nullptr), dirNFErr);

    // The contents go, the folder (locked itself) stays as it was.
    Lock(tree);
    const FSSpec spec = SpecOf(tree);
    ASSERT_EQ(FSpDeleteFolderContents(&spec, nullptr, nullptr), noErr);
    EXPECT_TRUE(fs::is_directory(tree));
    EXPECT_TRUE(fs::is_empty(tree));
    // Emptying a locked folder means unlocking it for a while; this checks that the lock is back
    // afterwards. The next call then removes the folder while it is locked.
    EXPECT_TRUE(Locked(tree));
    ASSERT_EQ(FSpDeleteFolder(&spec, nullptr, nullptr), noErr);
    EXPECT_FALSE(fs::exists(tree));
}

// Passed to CountingIdle as its refCon. calls is at least 1 when compared, so the default stopAt
// of 0 never stops anything.
struct IdleCounter {
    int calls = 0;
    int stopAt = 0;
};

// Returns -128 on call number stopAt and noErr on the others, so a caller that went on after the
// stop would show up in calls.
OSStatus CountingIdle(void* refCon)
{
    auto* c = static_cast<IdleCounter*>(refCon);
    return ++c->calls == c->stopAt ? -128 : noErr;
}

TEST_F(FileOpsTest, IdleCallbackStopsDeletion)
{
    const fs::path tree = work() / "tree";
    fs::create_directories(tree);
    for (const char* name : {"1", "2", "3", "4", "5"})
        Touch(tree / name);
    IdleCounter counter;
    counter.stopAt = 3;
    const FSSpec spec = SpecOf(tree);
    // The callback's own code comes back unchanged. Calls 1 and 2 let files 1 and 2 go, and call 3
    // stops before file 3, so 3, 4 and 5 remain along with the folder.
    EXPECT_EQ(FSpDeleteFolder(&spec, CountingIdle, &counter), -128);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(Names(tree), (std::vector<std::string>{"3", "4", "5"}));
}

// ---------------------------------------------------------------------------------------
// The Trash

std::string InfoOf(const fs::path& trash, const std::string& name)
{
    return ReadFile(trash / "info" / (name + ".trashinfo"));
}

TEST_F(FileOpsTest, MoveToHomeTrash)
{
    Touch(work() / "Song.mp3", "first");
    FSSpec spec = SpecOf(work() / "Song.mp3");
    ASSERT_EQ(FSpMoveToTrash(&spec), noErr);
    EXPECT_FALSE(fs::exists(work() / "Song.mp3"));
    EXPECT_EQ(ReadFile(trash() / "files" / "Song.mp3"), "first");
    const std::string info = InfoOf(trash(), "Song.mp3");
    // rfind with position 0 matches at the very start only, so this tests that the header is the
    // first line. The newlines around Path= below make the search match a whole line.
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nPath=" + (work() / "Song.mp3").string() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    struct stat st {
    };
    ASSERT_EQ(stat(trash().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A clash: the item is renamed where it stands to a name free in both places.
    Touch(work() / "Song.mp3", "second");
    // Song.mp3 is taken in the Trash and Song.mp3#1 in the work folder, so the first name free in
    // both is Song.mp3#2.
    Touch(work() / "Song.mp3#1", "neighbour");
    spec = SpecOf(work() / "Song.mp3");
    ASSERT_EQ(FSpMoveToTrash(&spec), noErr);
    EXPECT_EQ(ReadFile(trash() / "files" / "Song.mp3"), "first");
    EXPECT_EQ(ReadFile(trash() / "files" / "Song.mp3#2"), "second");
    EXPECT_EQ(ReadFile(work() / "Song.mp3#1"), "neighbour");
    EXPECT_NE(InfoOf(trash(), "Song.mp3#2").find("\nPath=" + (work() / "Song.mp3").string() + "\n"), std::string::npos)
        << "the record keeps where the item was";

    // A record left without its item also counts as taken.
    Touch(trash() / "info" / "Song.mp3#3.trashinfo", "orphan");
    Touch(work() / "Song.mp3", "third");
    spec = SpecOf(work() / "Song.mp3");
    ASSERT_EQ(FSpMoveToTrash(&spec), noErr);
    EXPECT_EQ(ReadFile(trash() / "files" / "Song.mp3#4"), "third");
    EXPECT_EQ(ReadFile(trash() / "info" / "Song.mp3#3.trashinfo"), "orphan");

    // Names that need escaping in the record, and folders.
    fs::create_directories(work() / "My Album");
    Touch(work() / "My Album" / "t%1.mp3");
    spec = SpecOf(work() / "My Album");
    ASSERT_EQ(FSpMoveToTrash(&spec), noErr);
    EXPECT_TRUE(fs::is_regular_file(trash() / "files" / "My Album" / "t%1.mp3"));
    // The space is written as %20 in the record. The file inside keeps its percent sign, since
    // escaping concerns the recorded path and not the names on disk.
    EXPECT_NE(InfoOf(trash(), "My Album").find("My%20Album\n"), std::string::npos);
}

TEST_F(FileOpsTest, MoveToTrashByReference)
{
    Touch(work() / "a.mp3", "one");
    FSRef ref = RefOf(work() / "a.mp3");
    FSRef moved{};
    // Unlike FSpMoveToTrash, this call does not look for another name on a clash, as the second
    // half of the test shows.
    ASSERT_EQ(FSMoveToTrash(&ref, &moved), noErr);
    EXPECT_EQ(PathOf(moved), (trash() / "files" / "a.mp3").string());
    EXPECT_EQ(PathOf(ref), (trash() / "files" / "a.mp3").string()) << "references follow the item";

    // A clash is returned as it is; nothing moves and no record is left behind.
    Touch(work() / "a.mp3", "two");
    ref = RefOf(work() / "a.mp3");
    // With the old record gone only the item itself is in the way. A record written for the failed
    // move would therefore be visible in the last check, and it has to be taken back.
    fs::remove(trash() / "info" / "a.mp3.trashinfo");
    EXPECT_EQ(FSMoveToTrash(&ref, nullptr), dupFNErr);
    EXPECT_EQ(ReadFile(work() / "a.mp3"), "two");
    EXPECT_EQ(ReadFile(trash() / "files" / "a.mp3"), "one");
    EXPECT_FALSE(fs::exists(trash() / "info" / "a.mp3.trashinfo"));
    EXPECT_EQ(FSMoveToTrash(nullptr, nullptr), paramErr);

    // The Trash itself cannot go into the Trash.
    FSRef trashRef = RefOf(trash());
    EXPECT_NE(FSMoveToTrash(&trashRef, nullptr), noErr);
    EXPECT_TRUE(fs::is_directory(trash() / "files"));
}

TEST_F(FileOpsTest, TrashOfAnotherVolume)
{
    FakeVolume volume(dir_.path());
    const std::string uid = std::to_string(geteuid());
    // The file lies physically in the same temporary folder as the home trash, so it is the fake
    // mount table that sends it to a trash at the volume's top.
    Touch(volume.media() / "Song.mp3", "media");
    FSSpec spec = SpecOf(volume.media() / "Song.mp3");
    ASSERT_EQ(FSpMoveToTrash(&spec), noErr);
    const fs::path mediaTrash = volume.media() / (".Trash-" + uid);
    EXPECT_EQ(ReadFile(mediaTrash / "files" / "Song.mp3"), "media");
    EXPECT_NE(InfoOf(mediaTrash, "Song.mp3").find("\nPath=Song.mp3\n"), std::string::npos)
        << "relative to the volume's top";
    EXPECT_FALSE(fs::exists(trash())) << "the home trash is for its own volume";

    char files[4096], info[4096], top[4096];
    // One size is passed for all three buffers, so they must be equally large.
    ASSERT_EQ(FSFindTrashPaths(spec.vRefNum, false, files, info, top, sizeof files), noErr);
    EXPECT_EQ(std::string(files), (mediaTrash / "files").string());
    EXPECT_EQ(std::string(info), (mediaTrash / "info").string());
    EXPECT_EQ(std::string(top), volume.media().string());
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    ASSERT_EQ(FSFindTrashFolder(spec.vRefNum, false, &vRefNum, &dirID), noErr);
    EXPECT_EQ(dirID, FolderOf(mediaTrash / "files").dirID);

    // A shared .Trash with the sticky bit takes precedence.
    fs::create_directory(volume.media() / ".Trash");
    // chmod sets the exact mode, whatever the umask took away when the folder was created. The
    // user's own part is then a subfolder named by the user ID.
    chmod((volume.media() / ".Trash").c_str(), 01777);
    Touch(volume.media() / "Two.mp3");
    spec = SpecOf(volume.media() / "Two.mp3");
    ASSERT_EQ(FSpMoveToTrash(&spec), noErr);
    EXPECT_TRUE(fs::exists(volume.media() / ".Trash" / uid / "files" / "Two.mp3"));

    // Without the sticky bit it is not used; a link in the private trash's place is refused.
    chmod((volume.media() / ".Trash").c_str(), 0777);
    // The private trash made earlier must go first, because a link cannot be created over an
    // existing folder. The move has to fail without writing anything through the link, and the
    // song stays where it was.
    fs::remove_all(mediaTrash);
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", mediaTrash);
    Touch(volume.media() / "Three.mp3", "three");
    spec = SpecOf(volume.media() / "Three.mp3");
    EXPECT_EQ(FSpMoveToTrash(&spec), afpAccessDenied);
    EXPECT_EQ(ReadFile(volume.media() / "Three.mp3"), "three");
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(FileOpsTest, TrashOnDevShm)
{
    // A real second file system, when this machine mounts one at /dev/shm.
    const fs::path shm = "/dev/shm";
    struct stat shmStat {
    }, tmpStat{};
    // The test makes sense only if the two folders lie on different devices; on one device the
    // item would go to the home trash.
    if (stat(shm.c_str(), &shmStat) != 0 || stat(dir_.path().c_str(), &tmpStat) != 0 ||
        shmStat.st_dev == tmpStat.st_dev || access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no separate writable file system at /dev/shm";
    const fs::path shmTrash = shm / (".Trash-" + std::to_string(geteuid()));
    // The clean-up below removes the whole trash folder, so the test runs only when there was none
    // before.
    if (fs::exists(shmTrash) || fs::exists(shm / ".Trash"))
        GTEST_SKIP() << "a trash folder exists there already; not touching it";
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char made[] = "/dev/shm/korvane-test-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const fs::path item = fs::path(made) / "Song.mp3";
    Touch(item, "shm");
    const FSSpec spec = SpecOf(item);
    const OSErr err = FSpMoveToTrash(&spec);
    // Results are read into variables, the folders are removed, and only then are they checked, so
    // a failed check leaves nothing behind in /dev/shm. The error_code overload keeps a failed
    // removal from throwing.
    const std::string moved = ReadFile(shmTrash / "files" / "Song.mp3");
    const std::string info = InfoOf(shmTrash, "Song.mp3");
    std::error_code ec;
    fs::remove_all(made, ec);
    fs::remove_all(shmTrash, ec);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(moved, "shm");
    EXPECT_NE(info.find("\nPath=" + fs::path(made).filename().string() + "/Song.mp3\n"), std::string::npos) << info;
}

// The probe has no parameter for user data, so the inode to report as open is passed through this
// global.
std::atomic<uint64_t> gBusyInode{0};
void BusyProbe(uint64_t, uint64_t ino, bool* dataOpen, bool* rsrcOpen)
{
    *dataOpen = ino == gBusyInode.load();
    *rsrcOpen = false;
}

TEST_F(FileOpsTest, TrashItemDeletesFirst)
{
    // Deleted at once: nothing reaches the Trash.
    Touch(work() / "gone.mp3");
    // The lock alone must not send the file to the Trash; it is lifted and the file is deleted.
    Lock(work() / "gone.mp3");
    FSSpec spec = SpecOf(work() / "gone.mp3");
    ASSERT_EQ(FSpTrashItem(&spec), noErr);
    EXPECT_FALSE(fs::exists(work() / "gone.mp3"));
    EXPECT_FALSE(fs::exists(trash() / "files" / "gone.mp3"));
    fs::create_directories(work() / "folder" / "sub");
    Touch(work() / "folder" / "sub" / "x");
    spec = SpecOf(work() / "folder");
    ASSERT_EQ(FSpTrashItem(&spec), noErr);
    EXPECT_FALSE(fs::exists(work() / "folder"));

    // Missing: fnfErr, and no Trash.
    EXPECT_EQ(FSpTrashItem(&spec), fnfErr);

    // A file that cannot be deleted (open elsewhere) goes to the Trash instead, locked as
    // it was.
    Touch(work() / "busy.mp3", "busy");
    Lock(work() / "busy.mp3");
    struct stat st {
    };
    ASSERT_EQ(stat((work() / "busy.mp3").c_str(), &st), 0);
    // The inode is taken after the file is written and identifies it independently of its name.
    // Only this inode is reported as open, so the folder further down can still be deleted item by
    // item although the probe object lives to the end of the test.
    gBusyInode = st.st_ino;
    const ScopedOpenForkProbe busy(BusyProbe);
    spec = SpecOf(work() / "busy.mp3");
    ASSERT_EQ(FSpTrashItem(&spec), noErr);
    EXPECT_EQ(ReadFile(trash() / "files" / "busy.mp3"), "busy");
    // The attempt to delete may have lifted the lock, so it is checked again at the new place.
    EXPECT_TRUE(Locked(trash() / "files" / "busy.mp3"));

    // The idle callback's stop also sends the rest to the Trash.
    fs::create_directories(work() / "stopped");
    Touch(work() / "stopped" / "1");
    Touch(work() / "stopped" / "2");
    IdleCounter counter;
    counter.stopAt = 2;
    spec = SpecOf(work() / "stopped");
    // Call 1 lets file 1 go and call 2 stops the deletion, so the folder moves to the Trash
    // holding only file 2. The caller sees noErr and not the callback's -128.
    ASSERT_EQ(FSpTrashItemWithIdle(&spec, CountingIdle, &counter), noErr);
    EXPECT_FALSE(fs::exists(work() / "stopped"));
    EXPECT_EQ(Names(trash() / "files" / "stopped"), (std::vector<std::string>{"2"}));
}

} // namespace
