// ItemTransfer: copies keep data, mode, date and user attributes and never replace; moves on one
// volume keep the item's catalogue identity; moves across volumes never lose the source, whatever
// step fails.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ToolTestSupport.h"
#include "app/tools/ItemTransfer.h"
#include "utility/plat/Files.h"

namespace fs = std::filesystem;
using korvane::test::Q;
using korvane::test::ReadFile;
using korvane::test::TempDir;
using korvane::test::WriteFile;

namespace
{

// Names in a folder that a transfer could have left behind.
std::vector<std::string> Leftovers(const fs::path& folder)
{
    // Only direct entries of the folder are looked at. The names come back sorted, since directory
    // iteration has no fixed order and one test compares the result with a literal list.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().find("korvane-transfer") != std::string::npos)
            names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SetAttribute(const fs::path& p, const char* name, const std::string& value)
{
    // Flags 0 create the attribute or replace it. A false result also covers a volume without user
    // attributes, which one test uses as its reason to skip.
    return setxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

std::string Attribute(const fs::path& p, const char* name)
{
    // A value longer than 256 bytes makes getxattr fail, and a failure gives the same empty string
    // as a missing attribute, so callers can't tell these apart from an empty value.
    char buffer[256];
    const ssize_t n = getxattr(p.c_str(), name, buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

// A source tree: a file with mode 0640, an old date and a user attribute, a link and a folder.
fs::path MakeTree(const fs::path& base)
{
    fs::create_directories(base / "Album" / "Scans");
    // The file is 200003 bytes long and ends in different letters, so a copy cut short or missing
    // its last block compares unequal.
    WriteFile(base / "Album" / "song.mp3", std::string(200000, 'a') + "end");
    WriteFile(base / "Album" / "Scans" / "cover.jpg", "jpeg");
    // The target is relative, so the link text stays valid when the whole folder is copied or
    // moved elsewhere.
    fs::create_symlink("song.mp3", base / "Album" / "link.mp3");
    chmod((base / "Album" / "song.mp3").c_str(), 0640);
    // The first entry is the access time, the second the modification time. They are set after the
    // data is written, because writing would renew the modification time.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, (base / "Album" / "song.mp3").c_str(), times, 0);
    // The result is ignored on purpose: without attribute support the rest of the tree is still
    // usable, and the copy test checks for the attribute before comparing it.
    SetAttribute(base / "Album" / "song.mp3", "user.xdg.comment", "kept");
    return base / "Album";
}

// The whole tree as text (kind, name, bytes or link), for before/after comparisons.
std::string Snapshot(const fs::path& root)
{
    // Modes, dates and attributes are not part of the text, so equal snapshots say nothing about
    // them. File contents enter as std::hash values, which are only comparable within one run of
    // the program.
    std::vector<std::string> lines;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present.
    if (!fs::exists(fs::symlink_status(root)))
        return "(missing)";
    if (!fs::is_directory(fs::symlink_status(root)))
        return ReadFile(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        if (fs::is_symlink(it->symlink_status()))
            lines.push_back("L " + rel + " -> " + fs::read_symlink(it->path()).string());
        else if (fs::is_directory(it->symlink_status()))
            lines.push_back("D " + rel);
        else
            lines.push_back("F " + rel + " " + std::to_string(std::hash<std::string>{}(ReadFile(it->path()))));
    }
    // Two equal trees may be iterated in different orders, so the lines are sorted before they are
    // joined.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

// Clears the hook on every way out of a test, including the early return of a failed ASSERT. The
// hook is static state of ItemTransfer and would otherwise make transfers in later tests fail.
struct HookGuard {
    ~HookGuard() { ItemTransfer::setFailureHook({}); }
};

} // namespace

TEST(ItemTransfer, CopyKeepsDataModeDateAndAttributes)
{
    TempDir dir;
    const fs::path album = MakeTree(dir.path());
    fs::create_directory(dir / "out");
    ASSERT_EQ(ItemTransfer::copyItem(Q(album / "song.mp3"), Q(dir / "out" / "song.mp3")), noErr);
    const fs::path copy = dir / "out" / "song.mp3";
    EXPECT_EQ(ReadFile(copy), ReadFile(album / "song.mp3"));
    struct stat a, b;
    ASSERT_EQ(stat((album / "song.mp3").c_str(), &a), 0);
    ASSERT_EQ(stat(copy.c_str(), &b), 0);
    // The mask drops the file type bits and keeps the permission bits, so this compares with
    // exactly the mode MakeTree set.
    EXPECT_EQ(b.st_mode & 07777, 0640u);
    EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    // A different inode shows that the copy is a file of its own and not a hard link to the
    // source.
    EXPECT_NE(b.st_ino, a.st_ino);
    if (!Attribute(album / "song.mp3", "user.xdg.comment").empty()) { // the volume keeps user attributes
        EXPECT_EQ(Attribute(copy, "user.xdg.comment"), "kept");
    }
    EXPECT_TRUE(Leftovers(dir / "out").empty());

    // A link stays a link with the same content; a folder goes whole.
    ASSERT_EQ(ItemTransfer::copyItem(Q(album / "link.mp3"), Q(dir / "out" / "link.mp3")), noErr);
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "link.mp3"));
    EXPECT_EQ(fs::read_symlink(dir / "out" / "link.mp3"), "song.mp3");
    ASSERT_EQ(ItemTransfer::copyItem(Q(album), Q(dir / "out" / "Album")), noErr);
    EXPECT_EQ(Snapshot(dir / "out" / "Album"), Snapshot(album));
}

TEST(ItemTransfer, RefusalsLeaveBothSidesAlone)
{
    TempDir dir;
    const fs::path album = MakeTree(dir.path());
    fs::create_directory(dir / "out");
    WriteFile(dir / "out" / "song.mp3", "other");
    // Taken from the common parent after the setup, so one comparison covers source, target folder
    // and any temporary item left in either.
    const std::string before = Snapshot(dir.path());

    // Copy and move have separate expected codes, though they agree in each row here. The target
    // "/" stands for a path without a last name, and the two folder cases place the target below
    // the source, which is refused for copies as well.
    struct Case {
        const char* what;
        fs::path source, target;
        OSStatus copy, move;
    } cases[] = {
        {"name taken", album / "song.mp3", dir / "out" / "song.mp3", dupFNErr, dupFNErr},
        {"missing folder", album / "song.mp3", dir / "nowhere" / "song.mp3", dirNFErr, dirNFErr},
        {"missing source", album / "gone.mp3", dir / "out" / "gone.mp3", fnfErr, fnfErr},
        {"folder into itself", album, album / "Scans" / "Album", badMovErr, badMovErr},
        {"folder onto itself", album, album / "Album", badMovErr, badMovErr},
        {"empty name", album / "song.mp3", fs::path("/"), bdNamErr, bdNamErr},
    };
    // The cases share one tree, which works because a refused transfer changes nothing. A case
    // that did change something would also upset the snapshots of the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemTransfer::copyItem(Q(c.source), Q(c.target)), c.copy);
        EXPECT_EQ(ItemTransfer::moveItem(Q(c.source), Q(c.target)), c.move);
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
    EXPECT_EQ(ItemTransfer::copyItem(QString(), Q(dir / "x")), paramErr);
}

TEST(ItemTransfer, FailedCopyLeavesNoTemporaryItem)
{
    TempDir dir;
    // The loop ends with its last failure still armed, so the guard has to disarm it.
    HookGuard guard;
    const fs::path album = MakeTree(dir.path());
    fs::create_directory(dir / "out");
    for (ItemTransfer::Step step : {ItemTransfer::kStepCopyData, ItemTransfer::kStepSync, ItemTransfer::kStepPublish}) {
        SCOPED_TRACE(step);
        korvane::test::FailTransfersAt(step, EIO);
        // The folder holds several items, so the failure has to clean up a partly or fully built
        // tree. EIO comes back as ioErr.
        EXPECT_EQ(ItemTransfer::copyItem(Q(album), Q(dir / "out" / "Album")), ioErr);
        // The free name also matters for the next round: an item left here would turn its expected
        // ioErr into dupFNErr.
        EXPECT_FALSE(fs::exists(dir / "out" / "Album"));
        EXPECT_TRUE(Leftovers(dir / "out").empty());
    }
}

TEST(ItemTransfer, MoveOnOneVolumeKeepsTheReference)
{
    TempDir dir;
    const fs::path album = MakeTree(dir.path());
    fs::create_directory(dir / "out");
    FSRef ref;
    // The reference is made from the old path before the move. Resolving it afterwards must give
    // the new path, which shows that it follows the item and not the name.
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>((album / "song.mp3").c_str()), &ref, nullptr), noErr);
    const std::string bytes = ReadFile(album / "song.mp3");
    ASSERT_EQ(ItemTransfer::moveItem(Q(album / "song.mp3"), Q(dir / "out" / "New: name.mp3")), noErr);
    EXPECT_FALSE(fs::exists(album / "song.mp3"));
    EXPECT_EQ(ReadFile(dir / "out" / "New: name.mp3"), bytes);
    uint8_t path[1024];
    ASSERT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), (dir / "out" / "New: name.mp3").string());

    // A link moves as a link; a folder as a whole.
    ASSERT_EQ(ItemTransfer::moveItem(Q(album / "link.mp3"), Q(dir / "out" / "link.mp3")), noErr);
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "link.mp3"));
    // Taken after the song and the link have been moved out, so the expected tree is just the
    // Scans folder with its cover.
    const std::string tree = Snapshot(album);
    ASSERT_EQ(ItemTransfer::moveItem(Q(album), Q(dir / "out" / "Album")), noErr);
    EXPECT_EQ(Snapshot(dir / "out" / "Album"), tree);
}

TEST(ItemTransfer, MoveAcrossVolumesNeverLosesTheSource)
{
    TempDir dir;
    korvane::test::OtherVolumeFolder volume(dir.path());
    if (!volume.available())
        GTEST_SKIP() << "/dev/shm is not another volume here";
    const fs::path other(volume.path().toStdString());

    const fs::path album = MakeTree(dir.path());
    const std::string tree = Snapshot(album);
    // Each step fails in turn on the same album. That is possible because a failure before the
    // deletion leaves the source complete and the target name free.
    for (ItemTransfer::Step step : korvane::test::kStepsBeforeDelete) {
        SCOPED_TRACE(step);
        korvane::test::FailTransfersAt(step, ENOSPC);
        EXPECT_EQ(ItemTransfer::moveItem(Q(album), Q(other / "Album")), dskFulErr);
        EXPECT_EQ(Snapshot(album), tree);
        EXPECT_FALSE(fs::exists(other / "Album"));
        EXPECT_TRUE(Leftovers(other).empty());
    }

    // Failing while the source is deleted keeps the whole copy and reports the failure.
    ItemTransfer::setFailureHook(
        [](ItemTransfer::Step s, const QString&) { return s == ItemTransfer::kStepRemoveSource ? EACCES : 0; });
    // The failure strikes once the copy is already published, so both trees are complete at this
    // point: the item exists twice instead of being lost.
    EXPECT_EQ(ItemTransfer::moveItem(Q(album), Q(other / "Album")), FSStatusFromErrno(EACCES));
    EXPECT_EQ(Snapshot(other / "Album"), tree);
    EXPECT_EQ(Snapshot(album), tree);
    // The published copy must go first, or the next move would be refused because its name is
    // taken.
    fs::remove_all(other / "Album");

    ItemTransfer::setFailureHook({});
    ASSERT_EQ(ItemTransfer::moveItem(Q(album), Q(other / "Album")), noErr);
    EXPECT_EQ(Snapshot(other / "Album"), tree);
    EXPECT_FALSE(fs::exists(album));
    EXPECT_TRUE(Leftovers(other).empty());
}

TEST(ItemTransfer, TemporariesAreMarkedAndOnlyStaleMarkedOnesAreCleared)
{
    TempDir dir;
    HookGuard guard;
    const fs::path album = MakeTree(dir.path());
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const char* mark = ItemTransfer::kTemporaryAttribute;
    // Left by killed transfers: a file and a folder, marked. Beside them a lookalike the user
    // made (no mark) and one whose transfer still runs (marked and locked).
    WriteFile(out / ".korvane-transfer-1-1.tmp", "stale");
    // The first attribute doubles as the probe for support; once it has been set, the later ones
    // are asserted.
    if (!SetAttribute(out / ".korvane-transfer-1-1.tmp", mark, "1"))
        GTEST_SKIP() << "no user attributes here";
    // The nested file makes clearing this one a recursive removal.
    fs::create_directories(out / ".korvane-transfer-1-2.tmp" / "inner");
    WriteFile(out / ".korvane-transfer-1-2.tmp" / "inner" / "x", "stale");
    ASSERT_TRUE(SetAttribute(out / ".korvane-transfer-1-2.tmp", mark, "1"));
    WriteFile(out / ".korvane-transfer-1-3.tmp", "the user's");
    WriteFile(out / ".korvane-transfer-1-4.tmp", "busy");
    ASSERT_TRUE(SetAttribute(out / ".korvane-transfer-1-4.tmp", mark, "1"));
    const int busy = open((out / ".korvane-transfer-1-4.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    // flock belongs to the open file, not to the process, so this lock also blocks another
    // descriptor opened in the same process. It lasts until busy is closed at the end.
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    // While the copy is made, its temporary carries the mark naming this process and is locked.
    int checked = 0;
    // The hook serves as an observer here: it returns 0 throughout, so no step fails, and it looks
    // at the folder just before the finished copy gets its final name.
    ItemTransfer::setFailureHook([&](ItemTransfer::Step step, const QString&) {
        if (step != ItemTransfer::kStepPublish)
            return 0;
        for (const std::string& name : Leftovers(out)) {
            // Passes over the planted items, whose names share this prefix, and leaves the
            // temporary of the running copy.
            if (name.rfind(".korvane-transfer-1-", 0) == 0)
                continue;
            // The colons on both sides keep a process ID from matching inside a longer one: ":12:"
            // is not found in ":123:".
            EXPECT_NE(Attribute(out / name, mark).find(":" + std::to_string(getpid()) + ":"), std::string::npos);
            const int fd = open((out / name).c_str(), O_RDONLY | O_CLOEXEC);
            // A fresh descriptor has to be refused the lock. LOCK_NB makes flock return at once,
            // where a plain LOCK_EX would wait for the transfer that is itself waiting for this
            // hook.
            EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
            close(fd);
            ++checked;
        }
        return 0;
    });
    ASSERT_EQ(ItemTransfer::copyItem(Q(album / "song.mp3"), Q(out / "song.mp3")), noErr);
    // Proves that the hook found exactly one temporary; with none, the checks inside the loop
    // would have passed unexecuted.
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(Attribute(out / "song.mp3", mark), "");
    // Items 1 and 2 were marked and unlocked and are gone, item 3 lacks the mark and item 4 is
    // locked. The copy's own temporary is gone too.
    EXPECT_EQ(Leftovers(out), (std::vector<std::string>{".korvane-transfer-1-3.tmp", ".korvane-transfer-1-4.tmp"}));
    close(busy);
}
