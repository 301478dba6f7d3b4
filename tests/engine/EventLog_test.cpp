/*
 * Drives the event log controller through its own methods and the free Add functions, with a
 * recording view in place of a window. An entry becomes text, a count and coloured runs for the
 * view, and with the right option a line in a mirror file; the tests compare these results. The
 * fixture sets the environment, defaults, mirror path and clock to known values first and undoes
 * that afterwards, because they are shared by the whole process.
 */
#include "engine/EventLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/MainThread.h"
#include "engine/UserDefaults.h"
#include "support/Files.h"
#include "support/Fixtures.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;

// 2021-03-04 05:06:07 UTC
constexpr time_t kFixedTime = 1614834367;

// Keeps what the controller sends to its view. appended and threads grow together, one element per
// appendText call, but clearText empties only appended, so their indexes no longer match after a
// clear.
class RecordingView : public EventLogView
{
  public:
    void appendText(const QString& text, EventLogColor color) override
    {
        appended.append({text, color});
        threads.push_back(std::this_thread::get_id());
    }
    void clearText() override { appended.clear(); }
    void setErrorCount(uint32_t n) override { errors = n; }
    void setWarningCount(uint32_t n) override { warnings = n; }
    void setMirrorCheckBoxChecked(bool on) override { mirrorBox = on; }
    void showWindow() override { ++shown; }

    QList<EventLogWindowController::TextRun> appended;
    std::vector<std::thread::id> threads;
    // No test expects 99, so reading 0 right after setView shows that the controller has pushed
    // its counts to the view.
    uint32_t errors = 99, warnings = 99;
    bool mirrorBox = false;
    int shown = 0;
};

// Every test gets its own defaults folder, mirror path, clock and time zone.
class EventLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        const char* old = getenv("XDG_CONFIG_HOME");
        // Copied at once, because the setenv below may invalidate the pointer from getenv. The
        // flag tells an unset variable from an empty one, which TearDown restores differently.
        oldConfig_ = old ? old : "";
        hadConfig_ = old != nullptr;
        const char* oldTz = getenv("TZ");
        oldTz_ = oldTz ? oldTz : "";
        hadTz_ = oldTz != nullptr;
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        setenv("TZ", "UTC", 1);
        // Makes the C library take over the new TZ, which localtime_r need not do itself.
        tzset();
        UserDefaults::resetStandardUserDefaults();
        mirror_ = dir_.path() / "events.log";
        EventLogWindowController::setMirrorFilePath(QString::fromStdString(mirror_.string()));
        EventLogWindowController::setClock([] { return kFixedTime; });
    }
    // Also clears the global accessor and the main thread invoker that single tests install, or
    // later tests would inherit them. The environment goes back before the defaults are reset, so
    // they are not reloaded from this test's folder.
    void TearDown() override
    {
        EventLogWindowController::setMirrorFilePath(QString());
        EventLogWindowController::setClock({});
        SetGlobalEventLogAccessor({});
        SetMainThreadInvoker({});
        if (hadConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        UserDefaults::resetStandardUserDefaults();
    }

    // Builds the mirror line for one entry: in a process called prog, "first" gives "Thu Mar  4
    // 05:06:07 2021 [prog]: first" and a line feed.
    std::string expectedMirrorLine(const std::string& entry) const
    {
        time_t t = kFixedTime;
        char text[64];
        std::string when = ctime_r(&t, text);
        when.pop_back(); // ctime's line end
        return when + " [" + program_invocation_short_name + "]: " + entry + "\n";
    }

    TempDir dir_;
    fs::path mirror_;
    std::string oldConfig_, oldTz_;
    bool hadConfig_ = false, hadTz_ = false;
};

TEST_F(EventLogTest, EntriesAreColouredCountedAndEndWithCarriageReturn)
{
    auto log = EventLogWindowController::eventLogWithName("Test Log", 0);
    RecordingView view;
    log->setView(&view);
    EXPECT_EQ(log->windowTitle(), "Test Log");
    EXPECT_EQ(view.errors, 0u);

    log->addStandardLogEntryString("started %d", 1);
    EXPECT_EQ(log->standardCount(), 1u);
    EXPECT_EQ(view.errors, 0u);
    EXPECT_EQ(view.warnings, 0u);
    log->addErrorLogEntryString("failed: %s", "x.mp3");
    EXPECT_EQ(log->errorCount(), 1u);
    EXPECT_EQ(view.errors, 1u);
    log->addWarningLogEntryString("careful");
    EXPECT_EQ(view.warnings, 1u);

    EXPECT_EQ(log->text(), "started 1\rfailed: x.mp3\rcareful\r");
    // Three entries make six runs, because a text and its carriage return arrive separately: texts
    // at 0, 2 and 4, returns at 1, 3 and 5. The return after the red text is black again.
    ASSERT_EQ(view.appended.size(), 6);
    EXPECT_EQ(view.appended[0].color, kEventLogColorBlack);
    EXPECT_EQ(view.appended[2].text, "failed: x.mp3");
    EXPECT_EQ(view.appended[2].color, kEventLogColorRed);
    EXPECT_EQ(view.appended[3].text, "\r");
    EXPECT_EQ(view.appended[3].color, kEventLogColorBlack);
    EXPECT_EQ(view.appended[4].color, kEventLogColorOrange);

    // Clear, then a warning: the warning field shows 1, the error field 0.
    log->buttonClearClicked();
    log->addWarningLogEntryString("again");
    EXPECT_EQ(view.warnings, 1u);
    EXPECT_EQ(view.errors, 0u);
    EXPECT_EQ(log->standardCount(), 0u);
    EXPECT_EQ(log->text(), "again\r");
}

// Percent signs in data must come through unchanged. Formatting finished text a second time would
// read arguments that were never passed, and %n would write through one.
TEST_F(EventLogTest, TextIsNeverUsedAsAFormat)
{
    auto log = EventLogWindowController::eventLogWithName("Log", 0);
    const char* path = "/music/100% %s %n %x.mp3";
    AddErrorLogEntry(log.get(), "[%s] Error (%s) processing: %s", "MediaFileTool", "kParamErr", path);
    log->addStandardLogEntryStringNoFormat(QStringLiteral("%s%n%%"));
    AddLogEntryText(log.get(), kEventLogEntryTypeWarning, QStringLiteral("%d%p"));
    EXPECT_EQ(log->text().toStdString(),
              std::string("[MediaFileTool] Error (kParamErr) processing: ") + path + "\r%s%n%%\r%d%p\r");
    EXPECT_EQ(log->errorCount(), 1u);
    EXPECT_EQ(log->warningCount(), 1u);

    // Long entries are not cut.
    std::string longText(5000, 'a');
    log->addStandardLogEntryString("%s", longText.c_str());
    EXPECT_TRUE(log->text().endsWith(QString::fromStdString(longText) + "\r"));
}

// The two options write the time differently: the bracketed stamp goes into the log's text, while
// a mirrored line has the ctime form and no stamp.
TEST_F(EventLogTest, TimeStampAndMirrorFile)
{
    auto log =
        EventLogWindowController::eventLogWithName("Log", kEventLogOptionMirrorToFile | kEventLogOptionTimeStamp);
    log->addStandardLogEntryString("first");
    log->addErrorLogEntryString("second é");
    EXPECT_EQ(log->text(), "[2021-03-04 05:06:07 +0000] first\r[2021-03-04 05:06:07 +0000] second é\r");
    EXPECT_EQ(ReadFile(mirror_), expectedMirrorLine("first") + expectedMirrorLine("second é"));
    struct stat st;
    ASSERT_EQ(stat(mirror_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Without bit 2 nothing more is mirrored.
    log->setOptions(kEventLogOptionTimeStamp);
    log->addStandardLogEntryString("third");
    EXPECT_EQ(ReadFile(mirror_), expectedMirrorLine("first") + expectedMirrorLine("second é"));
}

// ctime pads the day to two places, hence the two spaces before the 4. An empty process name and a
// null one both become "unknown".
TEST_F(EventLogTest, MirrorLineFormat)
{
    EXPECT_EQ(EventLogWindowController::mirrorLine("entry", kFixedTime, "proc").toStdString(),
              "Thu Mar  4 05:06:07 2021 [proc]: entry\n");
    EXPECT_EQ(EventLogWindowController::mirrorLine("entry", kFixedTime, "").toStdString(),
              "Thu Mar  4 05:06:07 2021 [unknown]: entry\n");
    EXPECT_EQ(EventLogWindowController::mirrorLine("entry", kFixedTime, nullptr).toStdString(),
              "Thu Mar  4 05:06:07 2021 [unknown]: entry\n");
}

TEST_F(EventLogTest, MirrorRefusesLinksAndSpecialFiles)
{
    const fs::path victim = dir_.path() / "victim";
    {
        std::ofstream out(victim);
        out << "keep";
    }
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"symbolic link", [&] { fs::create_symlink(victim, mirror_); }},
        {"fifo", [&] { ASSERT_EQ(mkfifo(mirror_.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(mirror_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous round planted. remove deletes a link and not its target, so
        // victim survives, and a missing path is no error.
        fs::remove(mirror_);
        c.plant();
        auto log = EventLogWindowController::eventLogWithName("Log", kEventLogOptionMirrorToFile);
        // Opening a fifo for writing normally waits for a reader, and there is none here.
        log->addStandardLogEntryString("entry"); // must not block or follow anything
        EXPECT_EQ(log->text(), "entry\r");
        EXPECT_EQ(ReadFile(victim), "keep");
        // symlink_status looks at the link itself; status would follow it to victim, a regular
        // file, and fail the first case.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(mirror_)));
    }
}

// Root can write to a file whoever owns it, so unchanged content shows that the controller looks
// at the owner and does not rely on a failed open.
TEST_F(EventLogTest, MirrorFileOfAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the mirror file to another user";
    {
        std::ofstream out(mirror_);
        out << "theirs\n";
    }
    ASSERT_EQ(chown(mirror_.c_str(), 65534, 65534), 0);
    auto log = EventLogWindowController::eventLogWithName("Log", kEventLogOptionMirrorToFile);
    log->addStandardLogEntryString("one");
    log->addStandardLogEntryString("two");
    EXPECT_EQ(ReadFile(mirror_), "theirs\n");
    // One warning, after the first entry; nothing more.
    EXPECT_EQ(log->warningCount(), 1u);
    // The text ends with a carriage return, and SkipEmptyParts drops the empty piece after it.
    QStringList lines = log->text().split('\r', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "one");
    EXPECT_TRUE(lines[1].contains("another user"));
    EXPECT_EQ(lines[2], "two");
}

// The options in force are the stored ones combined with those given at creation: 2 from the
// defaults and 4 from the call give 6.
TEST_F(EventLogTest, OptionsLiveInTheUserDefaults)
{
    NSUserDefaultsExtensions::setInteger(kEventLogOptionMirrorToFile, "EventsLogOptions");
    auto log = EventLogWindowController::eventLogWithName("Log", kEventLogOptionTimeStamp);
    RecordingView view;
    log->setView(&view);
    EXPECT_EQ(log->options(), 6u);
    EXPECT_TRUE(view.mirrorBox);
    // The bits given at creation are not stored.
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 2);

    // Taking 2 out of 6 leaves 4. A change stores the whole set, so the time stamp bit given at
    // creation now reaches the defaults too.
    log->mirrorToFileButtonClicked(false);
    EXPECT_EQ(log->options(), 4u);
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 4);
    log->mirrorToFileButtonClicked(true);
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 6);
    log->setOptions(1);
    UserDefaults::resetStandardUserDefaults(); // read back from the file
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey("EventsLogOptions"), 1);
}

// Only an entry that finds the window hidden shows it, so shown goes to 1, stays there for the
// second entry, and reaches 2 after a close and another entry.
TEST_F(EventLogTest, BringToFrontWhenHidden)
{
    auto log = EventLogWindowController::eventLogWithName("Log", kEventLogOptionBringToFront);
    RecordingView view;
    log->setView(&view);
    EXPECT_FALSE(log->isWindowVisible());
    log->addStandardLogEntryString("wake up");
    EXPECT_TRUE(log->isWindowVisible());
    EXPECT_EQ(view.shown, 1);
    log->addStandardLogEntryString("already visible");
    EXPECT_EQ(view.shown, 1);
    log->buttonCloseClicked();
    log->addStandardLogEntryString("again");
    EXPECT_EQ(view.shown, 2);

    auto quiet = EventLogWindowController::eventLogWithName("Quiet", 0);
    quiet->addStandardLogEntryString("x");
    EXPECT_FALSE(quiet->isWindowVisible());
}

// The free functions accept a null log and then turn to the global accessor; with none installed
// the entry is dropped.
TEST_F(EventLogTest, EntriesWithoutALogGoNowhereOrToTheGlobalLog)
{
    EXPECT_EQ(GetGlobalEventLog(), nullptr);
    AddStandardLogEntry(nullptr, "dropped %d", 1); // the command-line tool: no log, no effect

    auto global = EventLogWindowController::eventLogWithName("Global", 0);
    // The lambda holds its own copy of the smart pointer, which keeps the log alive until the
    // accessor is replaced.
    SetGlobalEventLogAccessor([global] { return global; });
    AddErrorLogEntry(nullptr, "to %s", "global");
    AddWarningLogEntry(nullptr, "w");
    EXPECT_EQ(global->text(), "to global\rw\r");
    EXPECT_EQ(global->errorCount(), 1u);
}

TEST_F(EventLogTest, EntriesFromOtherThreadsAreAppendedOnTheMainThread)
{
    MainThreadQueue queue;
    SetMainThreadInvoker(queue.invoker());
    auto log = EventLogWindowController::eventLogWithName("Log", 0);
    RecordingView view;
    log->setView(&view);

    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            AddStandardLogEntry(log.get(), "entry %d", i);
        AddLogEntryText(log.get(), kEventLogEntryTypeStandard, "done");
    });
    // Serving comes before the join, because entries are appended only as this thread runs the
    // queued work. Three formatted entries and one finished text make the 4 it waits for.
    queue.serveUntil([&] { return log->standardCount() == 4; });
    worker.join();
    EXPECT_EQ(log->text(), "entry 0\rentry 1\rentry 2\rdone\r");
    for (std::thread::id id : view.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

} // namespace
