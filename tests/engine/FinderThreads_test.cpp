// The Finder opens the files after the one it tests on the thread pool: runs on the calling
// thread and on the worker find what a file-by-file reading finds, and a stop part way leaves
// nothing open.
#include "engine/MediaFileToolFinder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <atomic>
#include <set>
#include <string>

#include "engine/MainThread.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/QtPaths.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;
using Names = std::set<std::string>;

class Collector : public MediaFileToolDelegateProtocol
{
  public:
    int toolProcessFile(MediaFileTool* tool) override
    {
        ++processed;
        const std::string name = QFileInfo(tool->currentFilepath()).fileName().toStdString();
        if (tool->status() == noErr)
            found.insert(name);
        if (stopAfter > 0 && processed == stopAfter)
            tool->abort();
        return 0;
    }
    void toolEnded(MediaFileTool*) override { ended = true; }
    Names found;
    int processed = 0;
    int stopAfter = 0;
    std::atomic<bool> ended{false};
};

// Three folders of 40 files: MP3 copies titled "Silence" and untagged ones, MPEG-4 copies and
// text files.
Names MakeLibrary(const fs::path& root)
{
    Names titled;
    for (int folder = 0; folder < 3; ++folder) {
        const fs::path dir = root / ("folder" + std::to_string(folder));
        fs::create_directories(dir);
        for (int i = 0; i < 40; ++i) {
            const std::string name = "f" + std::to_string(i) + (i % 5 == 4 ? ".txt" : i % 5 == 2 ? ".m4a" : ".mp3");
            if (i % 5 == 4) {
                WriteFile(dir / name, "not a media file\n");
            } else if (i % 5 == 2) {
                // An MPEG-4 file's handle keeps its file open until it is closed.
                if (CopyFixture("peer-corpus/has-tags.m4a", dir, name).empty())
                    return {};
            } else if (i % 3 == 0) {
                if (CopyFixture("peer-corpus/silence-44-s.mp3", dir, name).empty())
                    return {};
                titled.insert(name);
            } else if (CopyFixture("peer-corpus/no-tags.mp3", dir, name).empty()) {
                return {};
            }
        }
    }
    return titled;
}

std::shared_ptr<MediaFileToolFinder> TitleFinder(const fs::path& root, Collector* collector)
{
    auto finder = MediaFileToolFinder::mediaFileToolFinder(Q(root), 0, collector);
    finder->addStringPropertyToFind(QStringLiteral("Silence"), kMediaFileDataIDTitle);
    return finder;
}

} // namespace

TEST(FinderThreads, RunsFindWhatEachFileHoldsOnEitherThread)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    MediaFileUtilitiesInitialize();
    TempDir dir;
    const Names titled = MakeLibrary(dir.path());
    ASSERT_FALSE(titled.empty());

    Collector direct;
    ASSERT_TRUE(TitleFinder(dir.path(), &direct)->start(false));
    EXPECT_EQ(titled, direct.found);
    EXPECT_EQ(120, direct.processed);

    MainThreadQueue queue;
    Collector threaded;
    auto finder = TitleFinder(dir.path(), &threaded);
    finder->setMainThreadInvoker(queue.invoker());
    ASSERT_TRUE(finder->start(true));
    queue.serveUntil([&] { return threaded.ended.load(); });
    EXPECT_EQ(titled, threaded.found);
    EXPECT_EQ(120, threaded.processed);
}

TEST(FinderThreads, AStopPartWayEndsTheRunWithNothingLeftOpen)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    MediaFileUtilitiesInitialize();
    TempDir dir;
    ASSERT_FALSE(MakeLibrary(dir.path()).empty());
    Collector collector;
    collector.stopAfter = 10;
    auto finder = TitleFinder(dir.path(), &collector);
    ASSERT_TRUE(finder->start(false));
    EXPECT_TRUE(collector.ended);
    EXPECT_EQ(10, collector.processed);
    // Every file opened ahead was closed with the run's end: none is held open by this process.
    int open = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(dir.path().string(), 0) == 0)
            ++open;
    }
    EXPECT_EQ(0, open);
}
