#include "engine/MediaFileTool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/EventLog.h"
#include "engine/MediaFileToolPreferences.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/QtPaths.h"
#include "tags/MediaFile.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;

std::string NameOf(const QString& path)
{
    return QFileInfo(path).fileName().toStdString();
}

// Progress reports then come exactly at the first opportunity of each phase.
void FreezeClock(const std::shared_ptr<MediaFileTool>& tool)
{
    tool->fileProcessor()->setClock([] { return 0.0; });
}

// A tool whose processFile answers from a table of file names (0 by default) and records what it
// saw and on which thread.
class ScriptedTool : public MediaFileTool
{
  public:
    static std::shared_ptr<ScriptedTool> make() { return std::shared_ptr<ScriptedTool>(new ScriptedTool()); }
    QString className() const override { return QStringLiteral("ScriptedTool"); }

    bool prepTool() override
    {
        prepCalls += 1;
        return prepResult;
    }
    int preProcessFile(const QString& path) override
    {
        preThreads.push_back(std::this_thread::get_id());
        prePaths.push_back(path.isNull() ? "<null>" : NameOf(path));
        return noErr;
    }
    int processFile(QString* path) override
    {
        processThreads.push_back(std::this_thread::get_id());
        processed.push_back(path->toStdString());
        const std::string name = NameOf(*path);
        if (renameTo.count(name))
            *path = QFileInfo(*path).dir().filePath(QString::fromStdString(renameTo[name]));
        return results.count(name) ? results[name] : noErr;
    }
    int processingEnded() override
    {
        endedThreads.push_back(std::this_thread::get_id());
        return endedResult;
    }

    int prepCalls = 0;
    bool prepResult = true;
    int endedResult = noErr;
    std::map<std::string, int> results;
    std::map<std::string, std::string> renameTo;
    std::vector<std::string> processed; // full paths
    std::vector<std::string> prePaths;  // names
    std::vector<std::thread::id> preThreads, processThreads, endedThreads;

  protected:
    ScriptedTool() = default;
};

// Records the calls it answers; for toolProcessFile also the tool's status and file name.
class RecordingDelegate : public MediaFileToolDelegateProtocol
{
  public:
    uint32_t mediaFileToolDelegateCalls() const override { return answers; }
    void toolStarting(MediaFileTool*) override { note("starting"); }
    int toolBuildListStarting(MediaFileTool*) override { return note("buildStarting"); }
    int toolPreProcessFile(MediaFileTool* t) override
    {
        if (onPre)
            onPre(t);
        return note("pre " + std::to_string(t->totalFiles()));
    }
    int toolBuildListUpdated(MediaFileTool*) override { return note("buildUpdated"); }
    void toolBuildListEnded(MediaFileTool*) override { note("buildEnded"); }
    int toolProcessListStarting(MediaFileTool*) override { return note("processStarting"); }
    int toolProcessFile(MediaFileTool* t) override
    {
        note("file " + NameOf(t->currentFilepath()) + " " + std::to_string(t->status()));
        if (onFile)
            onFile(t);
        return fileResult;
    }
    int toolProcessListUpdated(MediaFileTool*) override { return note("processUpdated"); }
    void toolProcessListEnded(MediaFileTool* t) override
    {
        note("processEnded");
        statusAtListEnd = t->status();
    }
    void toolEnded(MediaFileTool* t) override
    {
        note("ended");
        if (onEnded)
            onEnded(t);
    }

    int note(const std::string& call)
    {
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
        return 0;
    }
    std::vector<std::string> filesSeen() const
    {
        std::vector<std::string> files;
        for (const std::string& c : calls)
            if (c.rfind("file ", 0) == 0)
                files.push_back(c.substr(5));
        return files;
    }

    uint32_t answers = kAllCalls;
    int fileResult = 0;
    int statusAtListEnd = 12345;
    std::function<void(MediaFileTool*)> onPre, onFile, onEnded;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

// Points the user defaults and the log mirror at a temporary folder and captures the log entries.
class MediaFileToolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("HOME", Q(home.path()).toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        EventLogWindowController::setMirrorFilePath(Q(home.path() / "events.log"));
        log = EventLogWindowController::eventLogWithName(QStringLiteral("test"), 0);
        SetGlobalEventLogAccessor([this] { return log; });
    }
    void TearDown() override { SetGlobalEventLogAccessor(nullptr); }

    std::string logText() const { return log->text().toStdString(); }

    TempDir home;
    TempDir dir;
    std::shared_ptr<EventLogWindowController> log;
};

TEST_F(MediaFileToolTest, BookkeepingFilesAndFoldersArePassedOverButCounted)
{
    // Sources given one by one are listed whatever their names (a folder's invisible items are
    // not), so every kind of name reaches the tool. A link to a folder is walked as that folder.
    Touch(dir / "a.mp3");
    Touch(dir / ".DS_Store");
    Touch(dir / ".DS_Store.old");
    Touch(dir / "Icon\r");
    Touch(dir / "Icon");
    Touch(dir / "becomes-folder");
    Touch(dir / "target" / "c.mp3");
    fs::create_directory_symlink(dir / "target", dir / "folder-link");
    // The delegate makes one list entry a folder as it is listed (as a tool resolving an alias in
    // place does).
    FSRef folder;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const uint8_t*>((dir / "target").c_str()), &folder, nullptr));

    auto tool = ScriptedTool::make();
    RecordingDelegate delegate;
    delegate.onPre = [&](MediaFileTool* t) {
        if (t->totalFiles() == 5)
            *t->currentFSRef() = folder;
    };
    tool->setDelegate(&delegate);
    tool->setSkipFoldersDuringProcessing(true);
    for (const char* name : {"a.mp3", ".DS_Store", ".DS_Store.old", "Icon\r", "Icon", "becomes-folder", "folder-link"})
        ASSERT_EQ(noErr, tool->addSourcePath(Q(dir / name))) << name;
    int totalAtEnd = -1;
    delegate.onFile = [&](MediaFileTool* t) { totalAtEnd = t->totalFiles(); };

    ASSERT_TRUE(tool->start(false));
    std::vector<std::string> names;
    for (const std::string& p : tool->processed)
        names.push_back(NameOf(QString::fromStdString(p)));
    EXPECT_EQ((std::vector<std::string>{"a.mp3", "Icon", "c.mp3"}), names);
    EXPECT_EQ((std::vector<std::string>{"a.mp3 0", "Icon 0", "c.mp3 0"}), delegate.filesSeen());
    EXPECT_EQ(7, totalAtEnd);
    EXPECT_EQ(
        (std::vector<std::string>{"a.mp3", ".DS_Store", ".DS_Store.old", "Icon\r", "Icon", "becomes-folder", "c.mp3"}),
        tool->prePaths);
    EXPECT_EQ(3u, log->standardCount()); // one "About to process" per processed file
    EXPECT_EQ(0u, log->errorCount());
}

TEST_F(MediaFileToolTest, RunReportsEveryStageInOrderAndEndsOnce)
{
    Touch(dir / "src" / "a.mp3");
    Touch(dir / "src" / "b.mp3");
    auto tool = ScriptedTool::make();
    RecordingDelegate delegate;
    tool->setDelegate(&delegate);
    ASSERT_EQ(noErr, tool->addSourcePath(Q(dir / "src")));
    FreezeClock(tool);

    ASSERT_TRUE(tool->start(false));
    EXPECT_EQ((std::vector<std::string>{"starting", "buildStarting", "pre 0", "buildUpdated", "pre 1", "buildEnded",
                                        "processStarting", "file a.mp3 0", "processUpdated", "file b.mp3 0",
                                        "processEnded", "ended"}),
              delegate.calls);
    EXPECT_EQ(1, tool->prepCalls);
    EXPECT_TRUE(tool->processingInProgress());
    // The run has ended: the processor is gone and the tool cannot run again.
    EXPECT_EQ(nullptr, tool->fileProcessor());
    EXPECT_EQ(0, tool->totalFiles());
    EXPECT_EQ(nullptr, tool->currentFSRef());
    EXPECT_FALSE(tool->start(false));
    EXPECT_EQ(1, tool->prepCalls);
    EXPECT_EQ(12u, delegate.calls.size());
    EXPECT_EQ(paramErr, tool->addSourcePath(Q(dir / "src")));
    EXPECT_FALSE(tool->abort());
}

TEST_F(MediaFileToolTest, ProcessFileStatusesReachTheDelegateAndTheLog)
{
    Touch(dir / "src" / "fails.mp3");
    Touch(dir / "src" / "moved.mp3");
    Touch(dir / "src" / "skipped.mp3");
    auto tool = ScriptedTool::make();
    tool->results = {{"skipped.mp3", kSkipErr}, {"fails.mp3", kUnsupportedErr}};
    tool->renameTo = {{"fails.mp3", "fails-renamed.mp3"}, {"moved.mp3", "moved-renamed.mp3"}};
    tool->endedResult = kValueErr;
    RecordingDelegate delegate;
    delegate.fileResult = 7; // what the delegate answers becomes the status
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "src"));
    FreezeClock(tool);

    ASSERT_TRUE(tool->start(false));
    // A failure keeps the listed path; a success hands on the path the hook left.
    EXPECT_EQ((std::vector<std::string>{"fails.mp3 -6735", "moved-renamed.mp3 0", "skipped.mp3 -6757"}),
              delegate.filesSeen());
    EXPECT_EQ(1u, log->errorCount());
    EXPECT_NE(std::string::npos, logText().find("[ScriptedTool] Error (kUnsupportedErr) processing: " +
                                                (dir / "src").string() + "/fails-renamed.mp3"));
    EXPECT_NE(std::string::npos,
              logText().find("[ScriptedTool] About to process: " + (dir / "src" / "skipped.mp3").string()));
    // processingEnded's status is kept only when the last step ended with 0; here the delegate's 7.
    EXPECT_EQ(7, delegate.statusAtListEnd);
    EXPECT_EQ(7, tool->status());
}

// Settings that ask to ignore non-media files make a run pass over a file the tool could not handle
// when the tag library has no type for it (notes, a cue sheet), refused it as a picture without
// data, or the tool refused it as a picture or a movie, which are never written: the delegate sees
// kSkipErr and the log has no error for it. A media file that fails, and a
// picture refused for another reason, still fail; without the setting (or without settings) every
// failure stays one.
TEST_F(MediaFileToolTest, NonMediaFilesArePassedOverOnlyWhenTheSettingsAsk)
{
    ASSERT_EQ(noErr, MediaFileUtilitiesInitialize());
    const std::map<std::string, int> results = {
        {"notes.txt", kUnsupportedErr}, {"sheet.cue", kUnsupportedErr}, {"cover.jpg", kTypeErr},
        {"photo.jpg", kWriteErr},       {"broken.flac", kMalformedErr}, {"song.mp3", noErr},
        {"clip.mov", kReadOnlyKindErr},
    };
    for (const auto& [name, result] : results)
        Touch(dir / "src" / name);
    const auto seen = [&](bool ignoring) {
        std::vector<std::string> lines;
        for (const auto& [name, result] : results) {
            const bool noMedia =
                name == "notes.txt" || name == "sheet.cue" || name == "cover.jpg" || name == "clip.mov";
            lines.push_back(name + " " + std::to_string(ignoring && noMedia ? kSkipErr : result));
        }
        return lines;
    };
    for (const int settings : {-1, 0, 1}) { // none, not ignoring, ignoring
        SCOPED_TRACE(settings);
        const uint32_t errorsBefore = log->errorCount();
        auto tool = ScriptedTool::make();
        tool->results = results;
        if (settings >= 0) {
            auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
            preferences->setIgnoreNonMediaFiles(settings == 1);
            tool->setPreferences(preferences);
        }
        RecordingDelegate delegate;
        tool->setDelegate(&delegate);
        ASSERT_EQ(noErr, tool->addSourcePath(Q(dir / "src")));
        ASSERT_TRUE(tool->start(false));
        std::vector<std::string> files = delegate.filesSeen();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(seen(settings == 1), files);
        EXPECT_EQ(settings == 1 ? 2u : 6u, log->errorCount() - errorsBefore) << logText();
    }
    MediaFileUtilitiesFinalize();
}

TEST_F(MediaFileToolTest, ProcessingEndedStatusIsKeptAfterACleanRun)
{
    Touch(dir / "src" / "a.mp3");
    auto tool = ScriptedTool::make();
    tool->endedResult = kValueErr;
    RecordingDelegate delegate;
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "src"));
    FreezeClock(tool);
    ASSERT_TRUE(tool->start(false));
    EXPECT_EQ(kValueErr, delegate.statusAtListEnd);
}

TEST_F(MediaFileToolTest, UnansweredCallsAreNotMadeAndLeaveTheStatus)
{
    Touch(dir / "src" / "a.mp3");
    Touch(dir / "src" / "b.mp3");
    auto tool = ScriptedTool::make();
    tool->results = {{"a.mp3", kUnsupportedErr}};
    RecordingDelegate delegate;
    delegate.answers =
        MediaFileToolDelegateProtocol::kCallToolProcessFile | MediaFileToolDelegateProtocol::kCallToolEnded;
    delegate.fileResult = kUnsupportedErr; // keeps the hook's status
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "src"));
    ASSERT_TRUE(tool->start(false));
    EXPECT_EQ((std::vector<std::string>{"file a.mp3 -6735", "file b.mp3 0", "ended"}), delegate.calls);
    // The delegate's answer for b.mp3 is the last word: the progress calls are not answered.
    EXPECT_EQ(kUnsupportedErr, tool->status());
}

TEST_F(MediaFileToolTest, PrepToolRefusalCancelsTheStart)
{
    Touch(dir / "a.mp3");
    auto tool = ScriptedTool::make();
    tool->prepResult = false;
    RecordingDelegate delegate;
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "a.mp3"));
    EXPECT_FALSE(tool->start(false));
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_FALSE(tool->processingInProgress());
    EXPECT_NE(nullptr, tool->fileProcessor());
}

TEST_F(MediaFileToolTest, SourcesComeFromThePreferencesWhenAsked)
{
    Touch(dir / "one" / "a.mp3");
    Touch(dir / "two" / "b.mp3");
    Touch(dir / "three" / "c.mp3");
    for (bool load : {true, false}) {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(Q(dir / "one"));
        prefs->setSourcePathArray(QVariantList{Q(dir / "two"), Q(dir / "missing"), Q(dir / "three")});
        auto tool = ScriptedTool::make();
        tool->setPreferences(prefs);
        ASSERT_TRUE(tool->startLoadPathsFromPreferences(false, load));
        std::vector<std::string> names;
        for (const std::string& p : tool->processed)
            names.push_back(NameOf(QString::fromStdString(p)));
        // The array stops at its first failure; what was added before it stays.
        const std::vector<std::string> expected =
            load ? std::vector<std::string>{"a.mp3", "b.mp3"} : std::vector<std::string>{};
        EXPECT_EQ(expected, names);
    }
}

TEST_F(MediaFileToolTest, AliasesAreResolvedOnlyWhenAsked)
{
    Touch(dir / "elsewhere" / "target.mp3");
    fs::create_directories(dir / "src");
    fs::create_symlink(dir / "elsewhere" / "target.mp3", dir / "src" / "link.mp3");

    struct Case {
        bool toolBit;
        bool prefsBit;
        const char* seen;
    } cases[] = {{false, false, "link.mp3"}, {true, false, "target.mp3"}, {false, true, "target.mp3"}};
    for (const Case& c : cases) {
        auto tool = ScriptedTool::make();
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setAutoResolveAliases(c.prefsBit);
        tool->setPreferences(prefs);
        tool->setAutoResolveAliases(c.toolBit);
        tool->addSourcePath(Q(dir / "src"));
        EXPECT_EQ(c.toolBit || c.prefsBit, tool->resolvesAliases());
        ASSERT_TRUE(tool->start(false));
        ASSERT_EQ(1u, tool->processed.size());
        EXPECT_EQ(c.seen, NameOf(QString::fromStdString(tool->processed[0])));
    }
}

TEST_F(MediaFileToolTest, DescriptionNamesClassAndFlags)
{
    auto tool = ScriptedTool::make();
    EXPECT_EQ("[ScriptedTool] Status: 0, Processing: 0, Skip Folders: 0, Autoresolve Aliases: 0",
              tool->description().toStdString());
    tool->setSkipFoldersDuringProcessing(true);
    tool->setAutoResolveAliases(true);
    Touch(dir / "a.mp3");
    tool->addSourcePath(Q(dir / "a.mp3"));
    tool->results = {{"a.mp3", kSkipErr}};
    tool->start(false);
    EXPECT_EQ("[ScriptedTool] Status: -6757, Processing: 1, Skip Folders: 1, Autoresolve Aliases: 1",
              tool->description().toStdString());
    EXPECT_EQ("ScriptedTool", tool->friendlyName().toStdString());
}

TEST_F(MediaFileToolTest, BaseToolWarnsThatProcessFileIsMissing)
{
    Touch(dir / "a.mp3");
    auto tool = MediaFileTool::mediaFileTool();
    tool->addSourcePath(Q(dir / "a.mp3"));
    ASSERT_TRUE(tool->start(false));
    EXPECT_EQ(1u, log->warningCount());
    EXPECT_NE(std::string::npos, logText().find("[MediaFileTool] Tool does not implement processFile method."));
    EXPECT_EQ("MediaFileTool", tool->friendlyName().toStdString());
}

TEST_F(MediaFileToolTest, StopDuringASynchronousRunChangesNothing)
{
    Touch(dir / "src" / "a.mp3");
    Touch(dir / "src" / "b.mp3");
    auto tool = ScriptedTool::make();
    RecordingDelegate delegate;
    bool stopAnswer = true;
    delegate.onFile = [&](MediaFileTool* t) { stopAnswer = t->stop(); };
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "src"));
    ASSERT_TRUE(tool->start(false));
    EXPECT_FALSE(stopAnswer);
    EXPECT_EQ(2u, tool->processed.size());
}

TEST_F(MediaFileToolTest, ThreadedRunStopsSoftlyAndKeepsTheDelegateOnTheMainThread)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        Touch(dir / "src" / name);
    MainThreadQueue queue;
    std::shared_ptr<ScriptedTool> tool = ScriptedTool::make();
    std::weak_ptr<ScriptedTool> watch = tool;
    RecordingDelegate delegate;
    bool ended = false;
    delegate.onFile = [&](MediaFileTool* t) { EXPECT_TRUE(t->stop()); };
    delegate.onEnded = [&](MediaFileTool*) { ended = true; };
    tool->setDelegate(&delegate);
    tool->setMainThreadInvoker(queue.invoker());
    tool->addSourcePath(Q(dir / "src"));

    ASSERT_TRUE(tool->start(true));
    tool.reset(); // the run keeps the tool alive until it has ended
    EXPECT_FALSE(watch.expired());
    queue.serveUntil([&] { return ended; });
    // The last call let the tool go.
    EXPECT_TRUE(watch.expired());

    EXPECT_EQ((std::vector<std::string>{"a.mp3 0"}), delegate.filesSeen());
    EXPECT_EQ("processEnded", delegate.calls[delegate.calls.size() - 2]);
    EXPECT_EQ(kCanceledErr, delegate.statusAtListEnd); // the run ends as stopped
    EXPECT_EQ("ended", delegate.calls.back());
    for (std::thread::id id : delegate.threads)
        EXPECT_EQ(queue.mainThreadId(), id);
}

TEST_F(MediaFileToolTest, HooksRunOnTheWorkerThread)
{
    Touch(dir / "src" / "a.mp3");
    MainThreadQueue queue;
    auto tool = ScriptedTool::make();
    RecordingDelegate delegate;
    bool ended = false;
    delegate.onEnded = [&](MediaFileTool*) { ended = true; };
    tool->setDelegate(&delegate);
    tool->setMainThreadInvoker(queue.invoker());
    tool->addSourcePath(Q(dir / "src"));
    ASSERT_TRUE(tool->start(true));
    queue.serveUntil([&] { return ended; });
    ASSERT_EQ(1u, tool->preThreads.size());
    ASSERT_EQ(1u, tool->processThreads.size());
    ASSERT_EQ(1u, tool->endedThreads.size());
    EXPECT_NE(queue.mainThreadId(), tool->preThreads[0]);
    EXPECT_NE(queue.mainThreadId(), tool->processThreads[0]);
    // The outputs are finished where a stop from the main thread can reach a wait in them.
    EXPECT_NE(queue.mainThreadId(), tool->endedThreads[0]);
    for (std::thread::id id : delegate.threads)
        EXPECT_EQ(queue.mainThreadId(), id);
    EXPECT_EQ(nullptr, tool->fileProcessor());
}

TEST_F(MediaFileToolTest, AbortStopsTheProcessorAndTheRunStillEnds)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        Touch(dir / "src" / name);
    auto tool = ScriptedTool::make();
    RecordingDelegate delegate;
    delegate.onFile = [&](MediaFileTool* t) { EXPECT_TRUE(t->abort()); };
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "src"));
    ASSERT_TRUE(tool->start(false));
    EXPECT_EQ(1u, tool->processed.size());
    EXPECT_EQ("ended", delegate.calls.back());
    EXPECT_EQ(kCanceledErr, tool->status());
}

// Sources of which none is there (a missing path, a link that reaches nothing, a path through a
// loop of links): the run starts and ends for its delegate, but the tool is neither prepared nor
// asked to finish, and the run fails with fnfErr. With one source there, the run goes on over it
// and still fails.
TEST_F(MediaFileToolTest, ARunWithoutItsSourcesDoesNothingAndFails)
{
    Touch(dir / "here" / "a.mp3");
    fs::create_symlink("missing", dir / "dangling");
    fs::create_symlink("loop", dir / "loop");
    for (const char* gone : {"gone", "dangling", "loop/sub"}) {
        for (const bool oneThere : {false, true}) {
            SCOPED_TRACE(gone);
            auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
            prefs->setSourceFolderPath(Q(dir / gone));
            if (oneThere)
                prefs->setSourcePathArray(QVariantList{Q(dir / "here")});
            auto tool = ScriptedTool::make();
            tool->setPreferences(prefs);
            RecordingDelegate delegate;
            tool->setDelegate(&delegate);
            ASSERT_TRUE(tool->start(false));
            EXPECT_EQ(oneThere ? 1 : 0, tool->prepCalls);
            EXPECT_EQ(oneThere ? 1u : 0u, tool->endedThreads.size());
            EXPECT_EQ(oneThere ? 1u : 0u, tool->processed.size());
            EXPECT_EQ(fnfErr, delegate.statusAtListEnd);
            EXPECT_EQ(fnfErr, tool->status());
            EXPECT_EQ("ended", delegate.calls.back());
            EXPECT_EQ(oneThere, tool->runProducedOutput());
        }
    }
}

// A run produced what may take the place of an earlier output only when it processed a file, or
// when its list held none and nothing failed; a run none of whose files could be processed ends
// with the first failure, whatever was passed over after it.
TEST_F(MediaFileToolTest, ARunProducedOutputOnlyWhenItProcessedAFile)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::map<std::string, int> results; // 0 for the others
        bool produced;
        int status;
    };
    const Case cases[] = {
        {"an empty folder", {}, {}, true, noErr},
        {"every file handled", {"a.mp3", "b.mp3"}, {}, true, noErr},
        {"one file failed, the next handled", {"a.mp3", "b.mp3"}, {{"a.mp3", kOpenErr}}, true, noErr},
        {"every file passed over", {"a.mp3"}, {{"a.mp3", kSkipErr}}, true, kSkipErr},
        {"every file failed",
         {"a.mp3", "b.mp3"},
         {{"a.mp3", kOpenErr}, {"b.mp3", kUnsupportedErr}},
         false,
         kUnsupportedErr},
        {"a failure, then a file passed over",
         {"a.mp3", "b.mp3"},
         {{"a.mp3", kOpenErr}, {"b.mp3", kSkipErr}},
         false,
         kOpenErr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("produced" + std::to_string(n++));
        fs::create_directories(folder);
        for (const std::string& name : c.files)
            Touch(folder / name);
        auto tool = ScriptedTool::make();
        tool->results = c.results;
        RecordingDelegate delegate;
        // A delegate's answers would become the status.
        delegate.answers = RecordingDelegate::kCallToolEnded;
        tool->setDelegate(&delegate);
        ASSERT_EQ(tool->addSourcePath(Q(folder)), noErr);
        ASSERT_TRUE(tool->start(false));
        EXPECT_EQ(c.produced, tool->runProducedOutput()) << tool->runProducedNothingBecause().toStdString();
        EXPECT_EQ(c.status, tool->status());
    }
}

TEST_F(MediaFileToolTest, OwnerMayLetTheToolGoInsideToolEnded)
{
    Touch(dir / "a.mp3");
    std::shared_ptr<MediaFileTool> tool = ScriptedTool::make();
    RecordingDelegate delegate;
    delegate.onEnded = [&](MediaFileTool*) { tool.reset(); };
    tool->setDelegate(&delegate);
    tool->addSourcePath(Q(dir / "a.mp3"));
    MediaFileTool* raw = tool.get();
    EXPECT_TRUE(raw->start(false)); // start itself holds the tool until it returns
    EXPECT_EQ(nullptr, tool);
    EXPECT_EQ("ended", delegate.calls.back());
}

TEST_F(MediaFileToolTest, MissingSourceGivesAnEmptyRun)
{
    auto tool = ScriptedTool::make();
    RecordingDelegate delegate;
    tool->setDelegate(&delegate);
    EXPECT_NE(noErr, tool->addSourcePath(Q(dir / "nothing-here")));
    ASSERT_TRUE(tool->start(false));
    EXPECT_TRUE(tool->processed.empty());
    EXPECT_TRUE(delegate.filesSeen().empty());
    EXPECT_EQ("ended", delegate.calls.back());
}

} // namespace
