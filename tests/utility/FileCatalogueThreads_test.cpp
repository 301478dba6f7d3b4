/*
 * Runs the catalogue calls from two threads at once and checks that neither thread sees a wrong
 * answer. One loop converts an item between reference, path and FSSpec while another renames a
 * second item in the same folder and lists that folder. A second test lists one folder from two
 * threads. The workers add mismatches to a shared atomic counter, which the test body reads only
 * after joining them.
 */
#include "utility/plat/Files.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using korvane::test::TempDir;

namespace
{

bool SameRef(const FSRef& a, const FSRef& b)
{
    // Compares the whole structure, so it relies on equal items giving equal bytes, unused ones
    // included.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Converts between the forms and resolves a link, over and over; counts mismatches.
void ConvertLoop(const fs::path& dir, int rounds, std::atomic<int>* failures)
{
    const std::string file = (dir / "song.mp3").string();
    const std::string link = (dir / "link.mp3").string();
    for (int i = 0; i < rounds; ++i) {
        FSRef ref{}, again{}, viaLink{};
        if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(file.c_str()), &ref, nullptr) != noErr) {
            // Without a reference the later checks of this round mean nothing, so the round counts
            // once and ends.
            ++*failures;
            continue;
        }
        uint8_t path[4096];
        if (FSRefMakePath(&ref, path, sizeof path) != noErr || file != reinterpret_cast<char*>(path))
            ++*failures;
        FSSpec spec{};
        if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr ||
            FSpMakeFSRef(&spec, &again) != noErr || !SameRef(ref, again))
            ++*failures;
        Boolean isFolder, wasAliased;
        // The link is looked up as an item of its own; only the resolve call turns it into the
        // song's reference.
        if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(link.c_str()), &viaLink, nullptr) != noErr ||
            FSResolveAliasFile(&viaLink, true, &isFolder, &wasAliased) != noErr || !SameRef(ref, viaLink))
            ++*failures;
    }
}

// Renames an item back and forth through the catalogue and walks the folder meanwhile.
void RenameAndWalkLoop(const FSRef& folder, const FSRef& moving, int rounds, std::atomic<int>* failures)
{
    const std::u16string names[2] = {u"moving-a", u"moving-b"};
    for (int i = 0; i < rounds; ++i) {
        // Round 0 renames moving-a to the name it already has, which must succeed too. With 200
        // rounds the last is i = 199, so the item ends as moving-b.
        const std::u16string& name = names[i % 2];
        if (FSRenameUnicode(&moving, static_cast<uint32_t>(name.size()), reinterpret_cast<const UniChar*>(name.data()),
                            0, nullptr) != noErr)
            ++*failures;
        // The new name must lead to the same reference at once, although the other thread is using
        // the catalogue too.
        FSRef found{};
        if (FSMakeFSRefUnicode(&folder, static_cast<uint32_t>(name.size()),
                               reinterpret_cast<const UniChar*>(name.data()), 0, &found) != noErr ||
            !SameRef(found, moving))
            ++*failures;
        FSIterator it = nullptr;
        if (FSOpenIterator(&folder, kFSIterateFlat, &it) != noErr) {
            ++*failures;
            continue;
        }
        FSRef refs[8];
        ItemCount count = 0;
        // The folder holds song.mp3, link.mp3 and the moving item. Three items fit into eight
        // places, so a single call returns them together with the end status.
        if (FSGetCatalogInfoBulk(it, 8, &count, nullptr, 0, nullptr, refs, nullptr, nullptr) != errFSNoMoreItems ||
            count != 3)
            ++*failures;
        FSCloseIterator(it);
        LSItemInfoRecord info{};
        if (LSCopyItemInfoForRef(&moving, kLSRequestBasicFlagsOnly, &info) != noErr)
            ++*failures;
    }
}

} // namespace

TEST(FileCatalogueThreads, ConvertingAndResolvingAtOnce)
{
    TempDir dir;
    std::ofstream(dir / "song.mp3") << "x";
    std::ofstream(dir / "moving-a") << "y";
    fs::create_symlink("song.mp3", dir / "link.mp3");
    FSRef folder{}, moving{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(dir.path().c_str()), &folder, nullptr), noErr);
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>((dir / "moving-a").c_str()), &moving, nullptr), noErr);

    std::atomic<int> failures{0};
    std::thread a(ConvertLoop, dir.path(), 200, &failures);
    std::thread b(RenameAndWalkLoop, folder, moving, 200, &failures);
    // The main thread converts as well, so three loops overlap. The joins must come before the
    // read of the counter, which the threads reach by pointer.
    ConvertLoop(dir.path(), 100, &failures);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(fs::exists(dir / "moving-b"));
}

// Listings large enough to be looked at a number of items at a time, from two threads at once.
TEST(FileCatalogueThreads, ListingsLookAheadFromTwoThreads)
{
    TempDir dir;
    for (int i = 0; i < 50; ++i)
        std::ofstream(dir / ("item" + std::to_string(i))) << "x";
    FSRef folder{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(dir.path().c_str()), &folder, nullptr), noErr);
    std::atomic<int> failures{0};
    auto walk = [&] {
        for (int round = 0; round < 40; ++round) {
            FSIterator it = nullptr;
            if (FSOpenIterator(&folder, kFSIterateFlat, &it) != noErr) {
                ++failures;
                continue;
            }
            ItemCount total = 0, count = 0;
            FSCatalogInfo infos[16];
            FSRef refs[16];
            OSErr err = noErr;
            while (err == noErr) {
                err = FSGetCatalogInfoBulk(it, 16, &count, nullptr, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags, infos,
                                           refs, nullptr, nullptr);
                // Added before the status is tested, because the last batch comes with the end
                // status: 50 items arrive as 16, 16, 16 and 2.
                total += count;
            }
            if (err != errFSNoMoreItems || total != 50)
                ++failures;
            FSCloseIterator(it);
        }
    };
    // Both threads share the folder reference and the counter, but each round opens its own
    // iterator, so no listing position is shared.
    std::thread other(walk);
    walk();
    other.join();
    EXPECT_EQ(failures.load(), 0);
}
