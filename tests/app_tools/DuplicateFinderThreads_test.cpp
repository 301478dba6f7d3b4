// The Duplicate Finder's threaded run: keys are built on the run's thread, the sort runs on the main
// thread while the run waits, and the result is read on the main thread afterwards. Also run in the
// ThreadSanitizer build.
#include "app/tools/MediaFileToolDuplicateFinder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <string>

#include "engine/MainThread.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/QtPaths.h"
#include "tags/MediaFile.h"

namespace
{

using namespace korvane::test;
using Finder = MediaFileToolDuplicateFinder;

class EndWatcher : public MediaFileToolDelegateProtocol
{
  public:
    uint32_t mediaFileToolDelegateCalls() const override { return kCallToolBuildListEnded | kCallToolEnded; }
    void toolBuildListEnded(MediaFileTool* tool) override
    {
        // The duplicates are known on the main thread once the list is built.
        duplicatesAtListEnd = int(static_cast<Finder*>(tool)->duplicateFiles().size());
    }
    void toolEnded(MediaFileTool*) override { ended = true; }
    std::atomic<bool> ended{false};
    int duplicatesAtListEnd = -1;
};

TEST(DuplicateFinderThreads, ThreadedRunOverManyFiles)
{
    MediaFileUtilitiesInitialize();
    TempDir temp;
    // 60 text files keyed by name: "Song 7", "song-7" and "SONG_7!" share a key for every n.
    for (int n = 0; n < 20; ++n)
        for (const char* pattern : {"Song %d.txt", "song-%d.text", "SONG_%d!.txt"}) {
            char name[64];
            snprintf(name, sizeof name, pattern, n);
            Touch(temp / name, "");
        }

    MainThreadQueue queue;
    EndWatcher watcher;
    std::shared_ptr<Finder> finder =
        Finder::mediaFileToolDuplicateFinder(temp.path().c_str(), Finder::kDuplicateFinderTitle, &watcher);
    ASSERT_TRUE(finder);
    finder->setMainThreadInvoker(queue.invoker());
    ASSERT_TRUE(finder->start(true));
    queue.serveUntil([&] { return watcher.ended.load(); });

    EXPECT_EQ(watcher.duplicatesAtListEnd, 60);
    const QVariantList paths = finder->getArrayOfDuplicates();
    ASSERT_EQ(paths.size(), 60);
    // Groups in key order ("song0", "song1", "song10", ...), each in listing order.
    EXPECT_EQ(QFileInfo(paths[0].toString()).fileName().toStdString(), "SONG_0!.txt");
    EXPECT_EQ(QFileInfo(paths[1].toString()).fileName().toStdString(), "Song 0.txt");
    EXPECT_EQ(QFileInfo(paths[2].toString()).fileName().toStdString(), "song-0.text");
    EXPECT_EQ(QFileInfo(paths[3].toString()).fileName().toStdString(), "SONG_1!.txt");
    EXPECT_EQ(QFileInfo(paths[6].toString()).fileName().toStdString(), "SONG_10!.txt");
}

} // namespace
