#include "engine/FileProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "utility/StdioFiles.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

std::string NameOf(const FSRef* ref)
{
    uint8_t path[4096];
    if (!ref || FSRefMakePath(ref, path, sizeof path) != noErr)
        return "?";
    return fs::path(reinterpret_cast<char*>(path)).filename().string();
}

// Records every call as a short text: "pre a.mp3 total=0", "file a.mp3 index=0", "listUpdated index=1".
class RecordingDelegate : public FileProcessorDelegateProtocol
{
  public:
    uint32_t fileProcessorDelegateCalls() const override { return answers; }
    void fileProcessorStarting(FileProcessor*) override { calls.push_back("starting"); }
    int fileProcessorBuildListStarting(FileProcessor*) override { return note("buildStarting"); }
    int fileProcessorPreProcessFile(FileProcessor* p) override
    {
        calls.push_back("pre " + NameOf(p->currentFSRef()) + " total=" + std::to_string(p->totalFiles()));
        if (onPre)
            onPre(p);
        return result;
    }
    int fileProcessorBuildListUpdated(FileProcessor* p) override
    {
        return note("buildUpdated total=" + std::to_string(p->totalFiles()));
    }
    void fileProcessorBuildListEnded(FileProcessor*) override { calls.push_back("buildEnded"); }
    int fileProcessorProcessListStarting(FileProcessor*) override { return note("processStarting"); }
    int fileProcessorProcessFile(FileProcessor* p) override
    {
        calls.push_back("file " + NameOf(p->currentFSRef()) + " index=" + std::to_string(p->currentIndex()));
        if (onFile)
            onFile(p);
        return result;
    }
    int fileProcessorProcessListUpdated(FileProcessor* p) override
    {
        return note("processUpdated index=" + std::to_string(p->currentIndex()));
    }
    void fileProcessorProcessListEnded(FileProcessor*) override { calls.push_back("processEnded"); }
    void fileProcessorEnded(FileProcessor* p) override
    {
        calls.push_back("ended");
        if (onEnded)
            onEnded(p);
    }

    int note(const std::string& call)
    {
        calls.push_back(call);
        return result;
    }

    uint32_t answers = kAllCalls;
    int result = 0;
    Calls calls;
    std::function<void(FileProcessor*)> onPre, onFile, onEnded;
};

class FileProcessorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder_ = dir_ / "music";
        Touch(folder_ / "a.mp3");
        Touch(folder_ / "b.mp3");
        Touch(folder_ / "sub" / "c.mp3");
        Touch(folder_ / ".hidden.mp3");
    }
    // A processor on a clock that the test moves (it stands still unless told otherwise).
    std::shared_ptr<FileProcessor> make(RecordingDelegate* delegate)
    {
        auto p = FileProcessor::fileProcessorWithDelegate(delegate);
        p->setClock([this] {
            clockNow_ += clockStep_;
            return clockNow_;
        });
        return p;
    }
    QString path(const fs::path& p) const { return QString::fromStdString(p.string()); }

    TempDir dir_;
    fs::path folder_;
    double clockNow_ = 1000.0;
    double clockStep_ = 0.0;
};

TEST_F(FileProcessorTest, NoSources)
{
    RecordingDelegate d;
    auto p = make(&d);
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls, (Calls{"starting", "buildStarting", "buildEnded", "processStarting", "processEnded", "ended"}));
    EXPECT_EQ(p->totalFiles(), 0);
}

TEST_F(FileProcessorTest, AFolderListedWithinTheProgressIntervalReportsOnce)
{
    RecordingDelegate d;
    auto p = make(&d);
    ASSERT_EQ(p->addSourcePath(path(folder_)), noErr);
    EXPECT_EQ(p->options(), 17u);
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls,
              (Calls{"starting", "buildStarting", "pre a.mp3 total=0", "buildUpdated total=1", "pre b.mp3 total=1",
                     "pre c.mp3 total=2", "buildEnded", "processStarting", "file a.mp3 index=0",
                     "processUpdated index=1", "file b.mp3 index=1", "file c.mp3 index=2", "processEnded", "ended"}));
    EXPECT_EQ(p->totalFiles(), 3);
    EXPECT_EQ(p->currentIndex(), 3);
    EXPECT_EQ(FSRefArrayGetCount(&p->fileArray()), 3);
}

TEST_F(FileProcessorTest, ProgressIsReportedAtMostEveryInterval)
{
    RecordingDelegate d;
    auto p = make(&d);
    clockStep_ = 0.25; // every reading of the clock moves it on by a quarter second
    p->addSourcePath(path(folder_));
    p->process();
    int buildUpdates = 0, processUpdates = 0;
    for (const std::string& c : d.calls) {
        buildUpdates += c.rfind("buildUpdated", 0) == 0;
        processUpdates += c.rfind("processUpdated", 0) == 0;
    }
    // Readings at 0.25, 0.5, 0.75: reports at the first and at the third (0.5 s later).
    EXPECT_EQ(buildUpdates, 2);
    EXPECT_EQ(processUpdates, 2);
}

TEST_F(FileProcessorTest, ASourceFileIsListedAsGiven)
{
    RecordingDelegate d;
    auto p = make(&d);
    // An invisible file given as a source is listed, without any list-progress call.
    ASSERT_EQ(p->addSourcePath(path(folder_ / ".hidden.mp3")), noErr);
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls, (Calls{"starting", "buildStarting", "pre .hidden.mp3 total=0", "buildEnded", "processStarting",
                              "file .hidden.mp3 index=0", "processUpdated index=1", "processEnded", "ended"}));
}

TEST_F(FileProcessorTest, BuildOnly)
{
    RecordingDelegate d;
    auto p = make(&d);
    p->setOnlyBuildFileList(true);
    p->addSourcePath(path(folder_ / "sub"));
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls,
              (Calls{"starting", "buildStarting", "pre c.mp3 total=0", "buildUpdated total=1", "buildEnded", "ended"}));
    EXPECT_EQ(p->totalFiles(), 1);
}

TEST_F(FileProcessorTest, DelegateResultsDoNotChangeTheRun)
{
    RecordingDelegate zero, failing;
    failing.result = kWriteErr;
    auto a = make(&zero);
    auto b = make(&failing);
    a->addSourcePath(path(folder_));
    b->addSourcePath(path(folder_));
    EXPECT_EQ(a->process(), noErr);
    EXPECT_EQ(b->process(), noErr);
    EXPECT_EQ(failing.calls, zero.calls);
}

TEST_F(FileProcessorTest, OnlyAnsweredCallsAreMadeAndNoneGoesToTheMainThreadWithoutAnAnswer)
{
    RecordingDelegate d;
    d.answers = FileProcessorDelegateProtocol::kCallProcessFile; // the one required call
    auto p = make(&d);
    int handOffs = 0;
    p->setMainThreadInvoker([&](const std::function<void()>& work) {
        ++handOffs;
        work();
    });
    p->addSourcePath(path(folder_ / "sub"));
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls, (Calls{"file c.mp3 index=0"}));
    EXPECT_EQ(handOffs, 0);

    RecordingDelegate all;
    auto q = make(&all);
    q->setMainThreadInvoker([&](const std::function<void()>& work) {
        ++handOffs;
        work();
    });
    q->addSourcePath(path(folder_ / "sub"));
    q->process();
    EXPECT_EQ(handOffs, 8); // every call but the two per-file ones
}

TEST_F(FileProcessorTest, AbortDuringProcessing)
{
    RecordingDelegate d;
    auto p = make(&d);
    d.onFile = [&](FileProcessor* fp) {
        if (fp->currentIndex() == 1)
            fp->abort(kCanceledErr);
    };
    p->addSourcePath(path(folder_));
    EXPECT_EQ(p->process(), kCanceledErr);
    EXPECT_EQ(p->status(), kCanceledErr);
    // The file in hand finishes; the last two calls still come.
    Calls tail(d.calls.end() - 5, d.calls.end());
    EXPECT_EQ(tail,
              (Calls{"file a.mp3 index=0", "processUpdated index=1", "file b.mp3 index=1", "processEnded", "ended"}));

    // During the walk: the next file reported ends the build.
    RecordingDelegate w;
    auto q = make(&w);
    w.onPre = [](FileProcessor* fp) { fp->abort(kCanceledErr); };
    q->addSourcePath(path(folder_));
    EXPECT_EQ(q->process(), kCanceledErr);
    EXPECT_EQ(w.calls,
              (Calls{"starting", "buildStarting", "pre a.mp3 total=0", "buildUpdated total=1", "buildEnded", "ended"}));
}

// A read of the file in hand that the disk interrupts every time (a share that hangs) is asked
// again until the run is aborted from another thread (a window's Stop): then it gives up as
// interrupted.
TEST_F(FileProcessorTest, AnAbortEndsAReadOfTheFileInHandThatIsInterruptedEveryTime)
{
    const fs::path served = dir_ / "served";
    fs::create_directories(served);
    const fs::path music = passthroughfs::MakeMountFolders(served);
    WriteFile(served / "root" / "a.mp3", std::string(4096, 'x'));
    passthroughfs::PassThroughMount mount(served / "root", music,
                                          passthroughfs::Options::InterruptingEveryReadOf("a.mp3"));
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    RecordingDelegate d;
    auto p = make(&d);
    korvane::ReadResult read;
    d.onFile = [&](FileProcessor*) {
        const int fd = open((music / "a.mp3").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        char buffer[4096];
        read = korvane::ReadFully(fd, buffer, sizeof buffer, 0);
        close(fd);
    };
    std::thread stopper([&] {
        if (mount.waitForInterruptedReads(2))
            p->abort(kCanceledErr);
    });
    p->addSourcePath(path(music));
    p->process();
    stopper.join();
    EXPECT_EQ(p->abortReason(), kCanceledErr);
    EXPECT_TRUE(read.stopped());
    EXPECT_EQ(read.count(), 0u);
}

TEST_F(FileProcessorTest, AbortBeforeARunIsForgottenAndIdleAbortReturnsAtOnce)
{
    RecordingDelegate d;
    auto p = make(&d);
    EXPECT_EQ(p->abortWithTimeout(kCanceledErr, 0.0), noErr);
    p->abort(kCanceledErr);
    p->addSourcePath(path(folder_ / "sub"));
    EXPECT_EQ(p->process(), noErr);
    EXPECT_FALSE(p->isRunning());
}

TEST_F(FileProcessorTest, Sources)
{
    auto p = FileProcessor::fileProcessor();
    EXPECT_EQ(p->addSourcePath(QString()), paramErr);
    EXPECT_EQ(p->addSourcePath(QString("")), kFileProcessorNoURLErr);
    EXPECT_EQ(p->addSourcePath(path(folder_ / "missing.mp3")), kFSURLNoRefErr);
    EXPECT_EQ(p->addSourceURL(QUrl("http://example.com/a.mp3")), kFSURLNoRefErr);
    EXPECT_EQ(p->getSourceCount(), 0);

    // The array forms stop at the first failure; what was added before stays.
    QVariantList paths{path(folder_ / "a.mp3"), path(folder_ / "nope"), path(folder_ / "b.mp3")};
    EXPECT_EQ(p->addSourcePathArray(paths), kFSURLNoRefErr);
    EXPECT_EQ(p->getSourceCount(), 1);
    EXPECT_EQ(p->addSourcePathArray(QVariantList{QVariant(5)}), paramErr);
    EXPECT_EQ(p->addSourceURLArray({QUrl::fromLocalFile(path(folder_ / "b.mp3"))}), noErr);
    EXPECT_EQ(p->getSourceCount(), 2);

    ASSERT_EQ(p->setRootFolderPath(path(folder_ / "sub")), noErr);
    EXPECT_EQ(p->getSourceCount(), 1);
    EXPECT_EQ(p->setRootFolderURL(QUrl("file:///no/such/folder")), kFSURLNoRefErr);
    p->clearSources();
    EXPECT_EQ(p->getSourceCount(), 0);

    FSRef refs[2];
    for (int i = 0; i < 2; ++i) {
        fs::path item = folder_ / (i ? "b.mp3" : "a.mp3");
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(item.c_str()), &refs[i], nullptr), noErr);
    }
    EXPECT_EQ(p->addSourceFSRefs(refs, 2), noErr);
    EXPECT_EQ(p->getSourceCount(), 2);

    // A relative path is taken from the current folder.
    fs::path cwd = fs::current_path();
    fs::current_path(folder_);
    EXPECT_EQ(p->addSourcePath("a.mp3"), noErr);
    fs::current_path(cwd);
    EXPECT_EQ(p->getSourceCount(), 3);

    RecordingDelegate d;
    auto withPath = FileProcessor::fileProcessorWithDelegate(&d, path(folder_));
    EXPECT_EQ(withPath->getSourceCount(), 1);
    EXPECT_EQ(withPath->delegate(), &d);
}

TEST_F(FileProcessorTest, AFailingSourceEndsTheBuildWithItsStatus)
{
    RecordingDelegate d;
    auto p = make(&d);
    p->addSourcePath(path(folder_ / "a.mp3"));
    p->addSourcePath(path(folder_ / "b.mp3"));
    fs::remove(folder_ / "b.mp3"); // gone between adding and running
    EXPECT_EQ(p->process(), fnfErr);
    EXPECT_EQ(d.calls, (Calls{"starting", "buildStarting", "pre a.mp3 total=0", "buildEnded", "ended"}));
}

// A source file that another program wrote anew under its name between adding and running (a
// second update of the same song) is the file now at that name, not a source that is gone.
TEST_F(FileProcessorTest, ASourceReplacedUnderItsNameIsTheFileThere)
{
    RecordingDelegate d;
    auto p = make(&d);
    ASSERT_EQ(p->addSourcePath(path(folder_ / "a.mp3")), noErr);
    Touch(folder_ / "a.mp3.new");
    fs::rename(folder_ / "a.mp3.new", folder_ / "a.mp3");
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls, (Calls{"starting", "buildStarting", "pre a.mp3 total=0", "buildEnded", "processStarting",
                              "file a.mp3 index=0", "processUpdated index=1", "processEnded", "ended"}));
}

// What a run makes of a source put anew under its name between adding and running: a regular
// file where a regular file was is that song and is changed (the delegate below appends to the
// file it is given); a folder, a link, a re-pointed link, or a file where a link was, is not the
// source that was given: the build ends with fnfErr at it, and no file anywhere is changed.
TEST_F(FileProcessorTest, OnlyAFileWrittenAnewWhereAFileWasIsTakenAsTheSource)
{
    struct ReplaceCase {
        const char* name;
        const char* source;                           // below music/; "to b" is made as a link to b.mp3 first
        std::function<void(const fs::path&)> replace; // given the source's path
        bool taken;
    };
    const auto putInPlace = [](const fs::path& at, const std::function<void(const fs::path&)>& make) {
        const fs::path aside = at.string() + ".new";
        make(aside);
        fs::rename(aside, at); // as another program writes anew: rename over the name
    };
    const ReplaceCase cases[] = {
        {"by a file", "a.mp3", [&](const fs::path& at) { putInPlace(at, [](const fs::path& p) { Touch(p, "new"); }); },
         true},
        {"by a folder", "a.mp3",
         [](const fs::path& at) {
             fs::remove(at);
             Touch(at / "inside.mp3", "inside");
         },
         false},
        {"by a link to a song", "a.mp3",
         [&](const fs::path& at) { putInPlace(at, [](const fs::path& p) { fs::create_symlink("b.mp3", p); }); }, false},
        {"a link re-pointed", "to b",
         [&](const fs::path& at) { putInPlace(at, [](const fs::path& p) { fs::create_symlink("sub/c.mp3", p); }); },
         false},
        {"a link replaced by a file", "to b",
         [&](const fs::path& at) { putInPlace(at, [](const fs::path& p) { Touch(p, "new"); }); }, false},
    };
    const auto contents = [this] {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (entry.is_regular_file() && !entry.is_symlink())
                bytes[fs::relative(entry.path(), folder_).string()] = ReadFile(entry.path());
        return bytes;
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        Touch(folder_ / "a.mp3", "a");
        Touch(folder_ / "b.mp3", "b");
        Touch(folder_ / "sub" / "c.mp3", "c");
        fs::create_symlink("b.mp3", folder_ / "to b");
        RecordingDelegate d;
        d.onFile = [](FileProcessor* p) {
            uint8_t at[4096];
            ASSERT_EQ(FSRefMakePath(p->currentFSRef(), at, sizeof at), noErr);
            std::ofstream(reinterpret_cast<const char*>(at), std::ios::app) << "+changed";
        };
        auto p = make(&d);
        ASSERT_EQ(p->addSourcePath(path(folder_ / c.source)), noErr);
        c.replace(folder_ / c.source);
        auto expected = contents();
        if (c.taken)
            expected[c.source] += "+changed";

        EXPECT_EQ(p->process(), c.taken ? OSStatus(noErr) : OSStatus(fnfErr));
        const Calls takenCalls{
            "starting",           "buildStarting",          "pre a.mp3 total=0", "buildEnded", "processStarting",
            "file a.mp3 index=0", "processUpdated index=1", "processEnded",      "ended"};
        const Calls refusedCalls{"starting", "buildStarting", "buildEnded", "ended"};
        EXPECT_EQ(d.calls, c.taken ? takenCalls : refusedCalls);
        EXPECT_EQ(p->failedSource() != nullptr, !c.taken);
        EXPECT_EQ(contents(), expected);
    }
}

// A link that reaches nothing names no item: as a source it is not added, like a missing path. A
// link that reaches a file or a folder is added; a run lists a link to a file as given and walks
// a link to a folder as that folder, whether the walk resolves links or not.
TEST_F(FileProcessorTest, ALinkThatReachesNothingIsNoSource)
{
    struct LinkCase {
        const char* name;
        const char* target;
        bool added;
        Calls files; // what a run over the link processes
    };
    const LinkCase cases[] = {
        {"dangling", "gone.mp3", false, {}},
        {"self", "self", false, {}},
        {"loop1", "loop2", false, {}},
        {"loop2", "loop1", false, {}},
        {"through a file", "a.mp3/x", false, {}},
        {"to a link that dangles", "dangling", false, {}},
        {"to a file", "a.mp3", true, {"file to a file index=0"}},
        {"to a folder", "sub", true, {"file c.mp3 index=0"}},
        {"to a link to a folder", "to a folder", true, {"file c.mp3 index=0"}},
    };
    for (const LinkCase& c : cases)
        fs::create_symlink(c.target, folder_ / c.name);
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = FileProcessor::fileProcessor();
        const QString link = path(folder_ / c.name);
        const OSStatus expected = c.added ? OSStatus(noErr) : OSStatus(kFSURLNoRefErr);
        EXPECT_EQ(p->addSourcePath(link), expected);
        EXPECT_EQ(p->getSourceCount(), c.added ? 1 : 0);
        EXPECT_EQ(p->addSourceURL(QUrl::fromLocalFile(link)), expected);
        EXPECT_EQ(p->setRootFolderPath(link), expected);
        for (const uint32_t options : {16u, 17u}) {
            SCOPED_TRACE(options);
            RecordingDelegate d;
            auto run = make(&d);
            run->setOptions(options);
            if (c.added) {
                ASSERT_EQ(run->addSourcePath(link), noErr);
            }
            EXPECT_EQ(run->process(), noErr);
            Calls files;
            for (const std::string& call : d.calls)
                if (call.rfind("file ", 0) == 0)
                    files.push_back(call);
            EXPECT_EQ(files, c.files);
        }
    }
}

// A source that goes away while the list is built (after the sources were added) ends the build
// with fnfErr at that source: removed, or a link whose target was removed or became a loop.
TEST_F(FileProcessorTest, ASourceGoneDuringTheBuildEndsItAtThatSource)
{
    struct GoneCase {
        const char* what;
        bool link; // the source is a link to `target`, else a folder of its own
        std::function<void(const fs::path& source, const fs::path& target)> takeAway;
    };
    const GoneCase cases[] = {
        {"removed", false, [](const fs::path& source, const fs::path&) { fs::remove(source); }},
        {"a link whose target is removed", true,
         [](const fs::path&, const fs::path& target) { fs::remove_all(target); }},
        {"a link whose target becomes a link back", true,
         [](const fs::path& source, const fs::path& target) {
             fs::remove_all(target);
             fs::create_symlink(source, target);
         }},
    };
    int n = 0;
    for (const GoneCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir_ / ("target" + std::to_string(n));
        const fs::path source = folder_ / ("second" + std::to_string(n++));
        Touch(target / "t.mp3");
        if (c.link)
            fs::create_symlink(target, source);
        else
            fs::create_directory(source);
        RecordingDelegate d;
        auto p = make(&d);
        ASSERT_EQ(p->addSourcePath(path(folder_ / "a.mp3")), noErr);
        ASSERT_EQ(p->addSourcePath(path(source)), noErr);
        d.onPre = [&](FileProcessor*) { c.takeAway(source, target); };
        std::string failed;
        d.onEnded = [&](FileProcessor* ended) { failed = NameOf(ended->failedSource()); };
        EXPECT_EQ(p->process(), fnfErr);
        EXPECT_EQ(d.calls, (Calls{"starting", "buildStarting", "pre a.mp3 total=0", "buildEnded", "ended"}));
        // A removed source has no name any more; a link still has its own.
        if (c.link) {
            EXPECT_EQ(failed, source.filename().string());
        }
    }
}

TEST_F(FileProcessorTest, TheDelegateMayReplaceTheOfferedReference)
{
    RecordingDelegate d;
    auto p = make(&d);
    FSRef replacement;
    fs::path b = folder_ / "b.mp3";
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(b.c_str()), &replacement, nullptr), noErr);
    d.onPre = [&](FileProcessor* fp) { *fp->currentFSRef() = replacement; };
    p->addSourcePath(path(folder_ / "sub"));
    p->process();
    EXPECT_EQ(d.calls[d.calls.size() - 4], "file b.mp3 index=0");
}

TEST_F(FileProcessorTest, OwnerMayReleaseTheProcessorInItsLastCall)
{
    RecordingDelegate d;
    auto p = make(&d);
    std::weak_ptr<FileProcessor> watch = p;
    p->addSourcePath(path(folder_ / "sub"));
    FileProcessor* raw = p.get();
    d.onEnded = [&](FileProcessor*) { p.reset(); }; // the tool lets go of its processor here
    EXPECT_EQ(raw->process(), noErr);
    EXPECT_TRUE(watch.expired());
}

TEST_F(FileProcessorTest, ResetStopsEveryFurtherCall)
{
    RecordingDelegate d;
    auto p = make(&d);
    int released = 0;
    d.onFile = [&](FileProcessor* fp) {
        fp->reset([&] { ++released; });
        EXPECT_EQ(released, 0); // not while the call is still running
    };
    p->addSourcePath(path(folder_));
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(d.calls.back(), "file a.mp3 index=0");
    EXPECT_EQ(released, 1);
    EXPECT_EQ(p->delegate(), nullptr);
    EXPECT_EQ(p->totalFiles(), 3);
    EXPECT_EQ(p->currentIndex(), 3); // the list was finished silently

    // Outside a call the release happens at once.
    int now = 0;
    p->reset([&] { ++now; });
    EXPECT_EQ(now, 1);
}

TEST_F(FileProcessorTest, OneRunAtATime)
{
    RecordingDelegate d;
    auto p = make(&d);
    OSStatus nested = 0;
    d.onFile = [&](FileProcessor* fp) { nested = fp->process(); };
    p->addSourcePath(path(folder_ / "sub"));
    EXPECT_EQ(p->process(), noErr);
    EXPECT_EQ(nested, kInUseErr);
}

} // namespace
