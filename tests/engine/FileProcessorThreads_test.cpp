// Threaded runs: per-file calls on the worker, every other call on the main thread.
#include "engine/FileProcessor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/EventLog.h"
#include "engine/MainThread.h"
#include "support/Files.h"
#include "support/Fixtures.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;

// Records which thread made each call. Every member is guarded, since the calls come from two
// threads.
class ThreadRecorder : public FileProcessorDelegateProtocol
{
  public:
    void fileProcessorStarting(FileProcessor*) override { note("starting"); }
    int fileProcessorBuildListStarting(FileProcessor*) override { return note("buildStarting"); }
    int fileProcessorPreProcessFile(FileProcessor*) override { return note("pre"); }
    int fileProcessorBuildListUpdated(FileProcessor*) override { return note("buildUpdated"); }
    void fileProcessorBuildListEnded(FileProcessor* p) override
    {
        note("buildEnded");
        if (onBuildEnded)
            onBuildEnded(p);
    }
    int fileProcessorProcessListStarting(FileProcessor*) override { return note("processStarting"); }
    int fileProcessorProcessFile(FileProcessor* p) override
    {
        note("file");
        if (onFile)
            onFile(p);
        return 0;
    }
    int fileProcessorProcessListUpdated(FileProcessor*) override { return note("processUpdated"); }
    void fileProcessorProcessListEnded(FileProcessor*) override { note("processEnded"); }
    void fileProcessorEnded(FileProcessor*) override
    {
        note("ended");
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }

    int note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({call, std::this_thread::get_id()});
        return 0;
    }
    bool hasEnded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
    std::vector<std::pair<std::string, std::thread::id>> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> calls;
    bool ended = false;
    std::function<void(FileProcessor*)> onFile, onBuildEnded;
};

class FileProcessorThreadsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder_ = dir_ / "music";
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d/e.mp3"})
            Touch(folder_ / name);
    }
    void TearDown() override
    {
        SetMainThreadInvoker({});
        SetGlobalEventLogAccessor({});
    }
    std::shared_ptr<FileProcessor> make(ThreadRecorder* delegate)
    {
        auto p = FileProcessor::fileProcessorWithDelegate(delegate, QString::fromStdString(folder_.string()));
        p->setMainThreadInvoker(queue_.invoker());
        p->setClock([] { return 50.0; });
        return p;
    }
    // Serves the main-thread queue until the run's last call, then waits until it is idle.
    void finish(ThreadRecorder& d, const std::shared_ptr<FileProcessor>& p)
    {
        queue_.serveUntil([&] { return d.hasEnded(); });
        EXPECT_EQ(p->abortWithTimeout(0, 600.0), noErr);
    }

    TempDir dir_;
    fs::path folder_;
    MainThreadQueue queue_;
};

TEST_F(FileProcessorThreadsTest, PerFileCallsOnTheWorkerEverythingElseOnTheMainThread)
{
    ThreadRecorder d;
    auto p = make(&d);
    p->processThreaded();
    finish(d, p);

    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> order;
    std::thread::id worker;
    for (const auto& [call, thread] : d.snapshot()) {
        order.push_back(call);
        if (call == "pre" || call == "file") {
            EXPECT_NE(thread, main) << call;
            if (worker == std::thread::id())
                worker = thread;
            EXPECT_EQ(thread, worker) << call;
        } else {
            EXPECT_EQ(thread, main) << call;
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"starting", "buildStarting", "pre", "buildUpdated", "pre", "pre", "pre",
                                               "buildEnded", "processStarting", "file", "processUpdated", "file",
                                               "file", "file", "processEnded", "ended"}));
    EXPECT_EQ(p->totalFiles(), 4);
    EXPECT_EQ(p->status(), noErr);
}

TEST_F(FileProcessorThreadsTest, AbortFromTheMainThreadWhileRunning)
{
    ThreadRecorder d;
    auto p = make(&d);
    OSStatus waited = 0;
    // The worker waits for this main-thread call, so the run cannot become idle meanwhile.
    d.onBuildEnded = [&](FileProcessor* fp) { waited = fp->abortWithTimeout(kCanceledErr, 0.0); };
    p->processThreaded();
    finish(d, p);
    EXPECT_EQ(waited, kTimeoutErr);
    EXPECT_EQ(p->status(), kCanceledErr);
    std::vector<std::string> tail;
    for (const auto& entry : d.snapshot())
        tail.push_back(entry.first);
    tail.erase(tail.begin(), tail.end() - 4);
    EXPECT_EQ(tail, (std::vector<std::string>{"buildEnded", "processStarting", "processEnded", "ended"}));
}

// A Cancel pressed at once, before the worker has run a line, still stops the run; no file is
// processed. The previous run's abort does not carry over into the next threaded run.
TEST_F(FileProcessorThreadsTest, AnAbortRightAfterTheStartIsKept)
{
    ThreadRecorder d;
    auto p = make(&d);
    p->processThreaded();
    p->abort(kCanceledErr);
    finish(d, p);
    EXPECT_EQ(p->status(), kCanceledErr);
    for (const auto& entry : d.snapshot())
        EXPECT_NE(entry.first, "file");

    ThreadRecorder again;
    p->setDelegate(&again);
    p->processThreaded();
    finish(again, p);
    EXPECT_EQ(p->status(), noErr);
}

TEST_F(FileProcessorThreadsTest, ResetDuringAWorkerCallDefersTheRelease)
{
    // The worker's per-file call logs through the main thread while the main thread resets.
    SetMainThreadInvoker(queue_.invoker());
    auto log = EventLogWindowController::eventLogWithName("Test", 0);
    SetGlobalEventLogAccessor([log] { return log; });

    auto d = std::make_unique<ThreadRecorder>();
    auto p = make(d.get());
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, go = false, callReturned = false;
    d->onFile = [&](FileProcessor*) {
        {
            std::unique_lock<std::mutex> lock(m);
            inside = true;
            queue_.wake(); // the main thread tests `inside` again
            cv.wait(lock, [&] { return go; });
        }
        AddStandardLogEntry(nullptr, "worker still inside its call");
        std::lock_guard<std::mutex> lock(m);
        callReturned = true;
    };
    p->processThreaded();

    // Serve the main thread until the worker is inside its first per-file call.
    queue_.serveUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return inside;
    });
    bool released = false, releasedAfterCall = false;
    std::thread::id releaseThread;
    p->reset([&] {
        released = true;
        releaseThread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(m);
        releasedAfterCall = callReturned;
        d.reset(); // the owner frees its delegate now that no call uses it
    });
    EXPECT_FALSE(released); // reset never waits and never frees what the worker uses
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
        cv.notify_all();
    }
    queue_.serveUntil([&] { return released; });
    EXPECT_EQ(p->abortWithTimeout(0, 600.0), noErr);
    EXPECT_TRUE(releasedAfterCall);
    EXPECT_EQ(releaseThread, std::this_thread::get_id());
    EXPECT_EQ(log->text(), "worker still inside its call\r");
    EXPECT_EQ(p->totalFiles(), 4);
    EXPECT_EQ(p->currentIndex(), 4); // the list was finished without delegate calls
}

TEST_F(FileProcessorThreadsTest, TheWorkerKeepsTheProcessorAlive)
{
    ThreadRecorder d;
    auto p = make(&d);
    std::weak_ptr<FileProcessor> watch = p;
    p->processThreaded();
    p.reset(); // the caller lets go at once; the run goes on
    queue_.serveUntil([&] { return d.hasEnded(); });
    EXPECT_EQ(d.snapshot().back().first, "ended");
    // The worker drops its reference after its last step; wait for that without a clock.
    while (!watch.expired())
        std::this_thread::yield();
}

} // namespace
