/*
 * Builds small folder trees in a temporary folder and checks which items the folder walkers
 * report, in what order and with which final status. Callbacks such as Record note each item in
 * the structure passed as refCon and answer with a status that lets the walk go on, skip a folder
 * or end it. Other tests cover the calls that return lists, counts or one indexed item, and those
 * that delete or change items while they walk. Finder flags and types are set through
 * SetFinderInfo, so tests that need them skip where extended attributes do not work.
 */
#include "utility/FolderIteration.h"

#include "utility/FileRefs.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvane::test;

namespace
{

// Sets Finder information (type, creator, flags) of a file or folder.
void SetFinderInfo(const fs::path& path, OSType type, OSType creator, uint16_t flags)
{
    const FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    FileInfo fi{};
    fi.fileType = type;
    fi.fileCreator = creator;
    fi.finderFlags = flags;
    // finderInfo is raw bytes, so the structure is copied in rather than assigned.
    std::memcpy(info.finderInfo, &fi, sizeof fi);
    // On failure ASSERT leaves only this helper; the calling test goes on, already marked as
    // failed.
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr) << path;
}

// What a walk saw: names, with the answers to give for some of them.
struct Walk {
    std::vector<std::string> seen;
    // The first entry with a matching name wins; names not listed are answered with noErr.
    std::vector<std::pair<std::string, OSStatus>> answers;
};

// Walk callback; refCon must be a Walk. The name is stored before the answer is looked up, so an
// item that skips or stops the walk still appears in seen.
OSStatus Record(void* refCon, const CInfoPBRec* item)
{
    auto* w = static_cast<Walk*>(refCon);
    const std::string name = Pascal(item->hFileInfo.ioNamePtr);
    w->seen.push_back(name);
    for (const auto& [n, answer] : w->answers)
        if (n == name)
            return answer;
    return noErr;
}

class FolderIterationTest : public ::testing::Test
{
  protected:
    // root/ a.txt  b/ (c.txt  d/ (e.txt))  f.txt
    void SetUp() override
    {
        fs::create_directories(root() / "b" / "d");
        Touch(root() / "a.txt");
        Touch(root() / "b" / "c.txt");
        Touch(root() / "b" / "d" / "e.txt");
        Touch(root() / "f.txt");
    }
    // One level below dir_, so a test can put items beside the tree, such as dir_/outside, that a
    // walk must not reach by itself.
    fs::path root() const { return dir_ / "root"; }

    TempDir dir_;
};

TEST_F(FolderIterationTest, DepthAndOrder)
{
    // A depth of 0 means no limit, and 1 only the folder's own items. Each folder is reported
    // before its contents, and siblings come in name order: b, then c.txt, d and e.txt from inside
    // it, then f.txt.
    struct Case {
        uint32_t maxDepth;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"a.txt", "b", "c.txt", "d", "e.txt", "f.txt"}},
        {1, {"a.txt", "b", "f.txt"}},
        {2, {"a.txt", "b", "c.txt", "d", "f.txt"}},
    };
    const FSSpec spec = SpecOf(root());
    for (const Case& c : cases) {
        Walk w;
        ASSERT_EQ(FSpIterateFolder(&spec, c.maxDepth, 0, Record, &w), noErr);
        EXPECT_EQ(w.seen, c.expected) << "depth " << c.maxDepth;
    }
    // Started on a file: the folder that holds it.
    Walk w;
    const FSSpec file = SpecOf(root() / "b" / "c.txt");
    ASSERT_EQ(FSpIterateFolder(&file, 1, 0, Record, &w), noErr);
    // The walk starts in b, the parent of c.txt; depth 1 lists d but not d/e.txt.
    EXPECT_EQ(w.seen, (std::vector<std::string>{"c.txt", "d"}));
    const FSRef ref = RefOf(root() / "b");
    w.seen.clear();
    ASSERT_EQ(FSRefIterateFolder(&ref, 0, 0, Record, &w), noErr);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"c.txt", "d", "e.txt"}));
    EXPECT_EQ(FSpIterateFolder(&spec, 0, 0, nullptr, nullptr), paramErr);
}

TEST_F(FolderIterationTest, CallbackAnswers)
{
    const FSSpec spec = SpecOf(root());
    Walk skip;
    // kSkipErr on b passes over c.txt, d and e.txt, while the walk goes on to f.txt and still ends
    // with noErr.
    skip.answers = {{"b", kSkipErr}};
    ASSERT_EQ(FSpIterateFolder(&spec, 0, 0, Record, &skip), noErr);
    EXPECT_EQ(skip.seen, (std::vector<std::string>{"a.txt", "b", "f.txt"}));

    Walk stop;
    // 42 is neither noErr nor kSkipErr, so it ends the walk at once and is returned unchanged.
    stop.answers = {{"c.txt", 42}};
    EXPECT_EQ(FSpIterateFolder(&spec, 0, 0, Record, &stop), 42);
    EXPECT_EQ(stop.seen, (std::vector<std::string>{"a.txt", "b", "c.txt"}));
}

TEST_F(FolderIterationTest, Aliases)
{
    fs::create_directory_symlink(root(), root() / "b" / "back"); // to an enclosing folder
    fs::create_directory_symlink(root() / "b" / "d", root() / "toD");
    fs::create_directories(dir_ / "outside");
    Touch(dir_ / "outside" / "o.txt");
    fs::create_directory_symlink(dir_ / "outside", root() / "z-out");
    const FSSpec spec = SpecOf(root());

    // Without following: links are plain items.
    Walk plain;
    ASSERT_EQ(FSpIterateFolder(&spec, 0, 0, Record, &plain), noErr);
    EXPECT_EQ(plain.seen,
              (std::vector<std::string>{"a.txt", "b", "back", "c.txt", "d", "e.txt", "f.txt", "toD", "z-out"}));

    // Following: each folder is entered once, the loop ends.
    Walk follow;
    ASSERT_EQ(FSpIterateFolder(&spec, 0, kFSIterateFollowAliases, Record, &follow), noErr);
    // back and toD are reported but not entered again: back leads to the root itself, and toD to
    // d, already walked through b. Only z-out adds something new, o.txt.
    EXPECT_EQ(follow.seen, (std::vector<std::string>{"a.txt", "b", "back", "c.txt", "d", "e.txt", "f.txt", "toD",
                                                     "z-out", "o.txt"}));

    // A broken alias ends the walk with its status unless told to ignore it.
    fs::create_symlink(dir_ / "missing", root() / "b" / "broken");
    Walk broken;
    EXPECT_EQ(FSpIterateFolder(&spec, 0, kFSIterateFollowAliases, Record, &broken), fnfErr);
    Walk ignored;
    ASSERT_EQ(FSpIterateFolder(&spec, 0, kFSIterateFollowAliases | kFSIterateIgnoreBadAliases, Record, &ignored),
              noErr);
    // The extra item is the broken link itself, which is still reported though it cannot be
    // followed.
    EXPECT_EQ(ignored.seen.size(), follow.seen.size() + 1);

    // A start that is an alias is resolved first.
    const FSSpec link = SpecOf(root() / "z-out");
    Walk start;
    ASSERT_EQ(FSpIterateFolder(&link, 0, kFSIterateFollowAliases, Record, &start), noErr);
    EXPECT_EQ(start.seen, (std::vector<std::string>{"o.txt"}));
}

TEST_F(FolderIterationTest, UnreadableFoldersArePassedOver)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    // With mode 0 the folder d cannot be listed; its own name comes from b, so d is reported and
    // e.txt is not.
    chmod((root() / "b" / "d").c_str(), 0);
    Walk w;
    const FSSpec spec = SpecOf(root());
    const OSStatus err = FSpIterateFolder(&spec, 0, 0, Record, &w);
    // Restored before the assertion, which may leave the test, so that the folder can be removed
    // afterwards.
    chmod((root() / "b" / "d").c_str(), 0755);
    ASSERT_EQ(err, noErr);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"a.txt", "b", "c.txt", "d", "f.txt"}));
}

// Uses the list's own length as its counter: the second item makes size() 2, and 7 ends the walk.
OSStatus StopAtSecond(const FSRef* item, void* refCon)
{
    auto* seen = static_cast<std::vector<std::string>*>(refCon);
    seen->push_back(PathOf(*item));
    return seen->size() == 2 ? 7 : noErr;
}

TEST_F(FolderIterationTest, SubItemLists)
{
    const FSRef ref = RefOf(root());
    Handle list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(FSRefBuildSubItemList(&ref, &list, &count), noErr);
    ASSERT_EQ(count, 6u);
    // The handle holds the FSRef records back to back with no header.
    ASSERT_EQ(GetHandleSize(list), static_cast<Size>(6 * sizeof(FSRef)));
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < count; ++i) {
        FSRef item;
        std::memcpy(&item, *list + i * sizeof(FSRef), sizeof item);
        paths.push_back(fs::path(PathOf(item)).lexically_relative(root()).string());
    }
    DisposeHandle(list);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b", "b/c.txt", "b/d", "b/d/e.txt", "f.txt"}));

    fs::create_directory(dir_ / "empty");
    const FSRef empty = RefOf(dir_ / "empty");
    ASSERT_EQ(FSRefBuildSubItemList(&empty, &list, &count), noErr);
    EXPECT_EQ(count, 0u);
    // An empty folder still yields a handle, of size 0, which the caller disposes of.
    EXPECT_EQ(GetHandleSize(list), 0);
    DisposeHandle(list);
    // Without a list pointer only the number is returned.
    ASSERT_EQ(FSRefBuildSubItemList(&ref, nullptr, &count), noErr);
    EXPECT_EQ(count, 6u);

    std::vector<std::string> seen;
    EXPECT_EQ(FSRefProcessItems(&ref, StopAtSecond, &seen), 7);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(FSRefProcessItems(&ref, nullptr, nullptr), paramErr);
}

TEST_F(FolderIterationTest, DeleteInvisibles)
{
    if (!UserXattrsWork(dir_.path()))
        GTEST_SKIP() << "no user extended attributes here";
    // Dot-names are ordinary items; only the Finder's flag counts.
    fs::create_directories(root() / ".git" / "objects");
    Touch(root() / ".git" / "HEAD");
    Touch(root() / ".profile");
    Touch(root() / "hidden.txt");
    SetFinderInfo(root() / "hidden.txt", 0, 0, kIsInvisible);
    // Comes after the flag, because setting a user attribute needs write permission. Deletion must
    // work on a read-only file too.
    chmod((root() / "hidden.txt").c_str(), 0444);
    // Only secret carries the flag; inner and x are unflagged and go with it.
    fs::create_directories(root() / "b" / "secret" / "inner");
    Touch(root() / "b" / "secret" / "inner" / "x");
    SetFinderInfo(root() / "b" / "secret", 0, 0, kIsInvisible);
    // A link out of the tree is not followed.
    fs::create_directories(dir_ / "outside");
    Touch(dir_ / "outside" / "flagged");
    SetFinderInfo(dir_ / "outside" / "flagged", 0, 0, kIsInvisible);
    fs::create_directory_symlink(dir_ / "outside", root() / "link");

    const FSRef ref = RefOf(root());
    ASSERT_EQ(FSRefDeleteInvisibles(&ref), noErr);
    EXPECT_FALSE(fs::exists(root() / "hidden.txt"));
    EXPECT_FALSE(fs::exists(root() / "b" / "secret"));
    EXPECT_TRUE(fs::exists(root() / ".git" / "HEAD"));
    EXPECT_TRUE(fs::exists(root() / ".profile"));
    EXPECT_TRUE(fs::exists(root() / "b" / "d" / "e.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "outside" / "flagged"));
    EXPECT_TRUE(fs::is_symlink(root() / "link"));

    // Given a file: deleted only when flagged.
    const FSRef visible = RefOf(root() / "a.txt");
    ASSERT_EQ(FSRefDeleteInvisibles(&visible), noErr);
    EXPECT_TRUE(fs::exists(root() / "a.txt"));
    SetFinderInfo(root() / "a.txt", 0, 0, kIsInvisible);
    chmod((root() / "a.txt").c_str(), 0444);
    const FSRef flagged = RefOf(root() / "a.txt");
    ASSERT_EQ(FSRefDeleteInvisibles(&flagged), noErr);
    EXPECT_FALSE(fs::exists(root() / "a.txt"));
}

// Shared state of one FSpProcessFolderContents run: mode selects what Process does to the folder
// while it is being walked, and folder is needed just for mode 2.
struct Processing {
    fs::path folder;
    std::vector<std::string> seen;
    int mode = 0; // 0 delete it, 1 rename it to a later name, 2 delete the next one, 3 stop at "c"
};

OSStatus Process(const FSSpec* item, void* refCon)
{
    auto* p = static_cast<Processing*>(refCon);
    const std::string name = Pascal(item->name);
    p->seen.push_back(name);
    switch (p->mode) {
    case 0:
        return FSpDelete(item);
    case 1: {
        // "a" becomes "za", which sorts after "d", so a walk that read the folder afresh would
        // meet it again.
        const std::string renamed = "z" + name;
        Str255 newName;
        newName[0] = static_cast<unsigned char>(renamed.size());
        std::memcpy(newName + 1, renamed.data(), renamed.size());
        return FSpRename(item, newName);
    }
    case 2:
        if (name == "a")
            fs::remove(p->folder / "b");
        return noErr;
    default:
        return name == "c" ? -9 : noErr;
    }
}

TEST_F(FolderIterationTest, ProcessFolderContents)
{
    for (int mode = 0; mode < 4; ++mode) {
        // Each mode gets a folder of its own, p0 to p3, since modes 0 to 2 change the contents.
        const fs::path folder = dir_ / ("p" + std::to_string(mode));
        fs::create_directories(folder);
        for (const char* name : {"a", "b", "c", "d"})
            Touch(folder / name);
        Processing p;
        p.folder = folder;
        p.mode = mode;
        const FSSpec spec = SpecOf(folder);
        const OSErr err = FSpProcessFolderContents(&spec, &p, Process);
        switch (mode) {
        case 0:
            EXPECT_EQ(err, noErr);
            EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b", "c", "d"}));
            EXPECT_TRUE(fs::is_empty(folder));
            break;
        case 1:
            EXPECT_EQ(err, noErr);
            EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b", "c", "d"})) << "renamed items are not seen again";
            EXPECT_TRUE(fs::exists(folder / "za") && fs::exists(folder / "zd"));
            break;
        case 2:
            EXPECT_EQ(err, noErr);
            EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "c", "d"}));
            break;
        default:
            EXPECT_EQ(err, -9);
            EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b", "c"}));
        }
    }
    const FSSpec spec = SpecOf(root());
    EXPECT_EQ(FSpProcessFolderContents(&spec, nullptr, nullptr), paramErr);
}

TEST_F(FolderIterationTest, BuildSubItemArray)
{
    const FSSpec spec = SpecOf(root());
    FSSpec items[10];
    // Goes in as the capacity of items and comes out as the number stored, so it is set again
    // before each call.
    uint32_t count = 10;
    ASSERT_EQ(FSpBuildSubItemList(&spec, true, &count, items), noErr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(Pascal(items[i].name));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b", "c.txt", "d", "e.txt", "f.txt"}));

    count = 3; // never past the capacity
    // A fill pattern that shows writes past the capacity: with count 3, items[3] must keep its
    // 0xEE.
    std::memset(items, 0xEE, sizeof items);
    ASSERT_EQ(FSpBuildSubItemList(&spec, true, &count, items), noErr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Pascal(items[2].name), "c.txt");
    EXPECT_EQ(items[3].name[0], 0xEE);

    count = 10;
    ASSERT_EQ(FSpBuildSubItemList(&spec, false, &count, items), noErr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Pascal(items[2].name), "f.txt");
    EXPECT_EQ(FSpExists(&items[1]), noErr);
}

TEST_F(FolderIterationTest, IndexedItemsAndCounts)
{
    const Folder f = FolderOf(root());
    FSSpec item{};
    // Indexes start at 1: a.txt, b, f.txt; 4 is past the end.
    ASSERT_EQ(FSGetIndexedSubItem(f.vRefNum, f.dirID, 2, &item), noErr);
    EXPECT_EQ(Pascal(item.name), "b");
    EXPECT_EQ(FSpExists(&item), noErr);
    EXPECT_EQ(FSGetIndexedSubItem(f.vRefNum, f.dirID, 4, &item), fnfErr);
    const FSSpec folder = SpecOf(root() / "b");
    ASSERT_EQ(FSpGetIndexedSubItem(&folder, 1, &item), noErr);
    EXPECT_EQ(Pascal(item.name), "c.txt");

    // Placed here so that the index checks above run even where attributes do not work.
    if (!UserXattrsWork(dir_.path()))
        GTEST_SKIP() << "no user extended attributes here";
    const OSType mp3 = 0x4D503320, krvn = 0x4B52564E, text = 0x54455854;
    SetFinderInfo(root() / "a.txt", mp3, krvn, 0);
    SetFinderInfo(root() / "f.txt", mp3, 0x3F3F3F3F, 0);
    Touch(root() / "g.txt");
    SetFinderInfo(root() / "g.txt", mp3, krvn, kIsInvisible);
    Touch(root() / "h.txt");
    SetFinderInfo(root() / "h.txt", text, krvn, 0);
    SetFinderInfo(root() / "b", mp3, krvn, 0); // a folder never counts
    struct Case {
        OSType type, creator;
        uint32_t expected;
    } cases[] = {{0, 0, 3}, {mp3, 0, 2}, {mp3, krvn, 1}, {0, krvn, 2}, {text, 0, 1}};
    // 0 matches any type or creator. The invisible g.txt and the folder b are left out, so {0, 0}
    // counts a.txt, f.txt and h.txt, and {0, krvn} only a.txt and h.txt.
    for (const Case& c : cases) {
        uint32_t count = 99;
        ASSERT_EQ(HCountSubItems(f.vRefNum, f.dirID, c.type, c.creator, &count), noErr);
        EXPECT_EQ(count, c.expected) << c.type << " " << c.creator;
    }

    // Items: a.txt b f.txt g.txt h.txt
    int16_t index = 1;
    Str255 name;
    ASSERT_EQ(HGetSubItem(f.vRefNum, f.dirID, &index, 0, 0, name), noErr);
    EXPECT_EQ(Pascal(name), "a.txt");
    index = 2;
    ASSERT_EQ(HGetSubItem(f.vRefNum, f.dirID, &index, mp3, 0, name), noErr);
    EXPECT_EQ(index, 2) << "the folder matches too: no kind filter";
    // From 3 the search passes f.txt and g.txt, both mp3, and stops at h.txt. It is number 5
    // because the invisible g.txt takes 4.
    index = 3;
    ASSERT_EQ(HGetSubItem(f.vRefNum, f.dirID, &index, text, 0, name), noErr);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(Pascal(name), "h.txt");
    index = 5;
    EXPECT_EQ(HGetSubItem(f.vRefNum, f.dirID, &index, mp3, 0, nullptr), fnfErr);
}

} // namespace
