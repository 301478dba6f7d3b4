// The window-controller bases: frames kept under the layout's name, controllers freed when their
// windows close, and the results windows of tool windows.
#include "ShellTestSupport.h"

#include <QScreen>

using namespace korvane::test;

namespace
{

class WindowBasesTest : public ShellTest
{
  protected:
    // The window is not shown yet, so the returned pointer is what keeps it alive until showWindow
    // is called.
    std::shared_ptr<RecordingWindow> Tool() { return RecordingWindow::make(QStringLiteral("DataChangerWindowController")); }

    // The results window a run of `tool` leaves behind, as the progress sheet would fill it.
    static void Run(KorvaneToolWindowController* tool, const QStringList& processed)
    {
        // Start, one call per file, then end: the order the tool window's base expects of a run.
        // An empty list goes straight from start to end, which is how the test of a run with
        // nothing processed uses it.
        tool->manageResultsWindowForProcessingStart(true, QStringLiteral("Data Changer Results"));
        for (const QString& path : processed)
            tool->addFileToResultsWindow(path);
        tool->manageResultsWindowForProcessingEnd(true);
    }
};

TEST_F(WindowBasesTest, AMovedWindowReopensWhereItWasClosed)
{
    int destroyed = RecordingWindow::destroyed();
    // A weak pointer watches the controller without keeping it alive, so the test can tell when it
    // is freed.
    std::weak_ptr<RecordingWindow> first;
    {
        auto window = Tool();
        first = window;
        window->showWindow(nullptr);
        window->window()->move(137, 91);
    }
    EXPECT_FALSE(first.expired()); // shown: it keeps itself
    // The temporary from lock() holds the controller until close() has returned. Freeing may
    // happen later, from the event loop, hence the wait on the next line.
    first.lock()->window()->close();
    EXPECT_TRUE(WaitUntil([&] { return first.expired(); }));
    EXPECT_EQ(destroyed + 1, RecordingWindow::destroyed());
    EXPECT_TRUE(NSUserDefaultsExtensions::objectForKey(QStringLiteral("NSWindow Frame DataChangerWindowController")).isValid());

    auto second = Tool();
    second->showWindow(nullptr);
    EXPECT_EQ(second->window()->pos(), QPoint(137, 91));
    // Another kind of window has no saved frame and keeps its own.
    auto other = RecordingWindow::make(QStringLiteral("OrganizerWindowController"));
    other->showWindow(nullptr);
    EXPECT_NE(other->window()->pos(), QPoint(137, 91));
}

TEST_F(WindowBasesTest, ResultsWindowsAreReusedOnlyWhenAsked)
{
    // The setting is tried both ways. With reuse the three runs share one window; without it each
    // run gets its own.
    for (bool reuse : {true, false}) {
        NSUserDefaultsExtensions::setInteger(reuse ? 1 : 0, QString::fromLatin1(kReuseResultsWindowKey));
        auto tool = Tool();
        tool->showWindow(nullptr);
        // Weak pointers, so that the list itself does not keep a results window open.
        std::vector<std::weak_ptr<ResultsWindow>> seen;
        for (int run = 0; run < 3; ++run) {
            Run(tool.get(), {QStringLiteral("/music/%1.mp3").arg(run)});
            seen.push_back(tool->completedFilesResultsWindow());
        }
        auto last = std::dynamic_pointer_cast<RecordingWindow>(tool->completedFilesResultsWindow());
        ASSERT_TRUE(last);
        // A single row after three runs shows that a reused window is emptied between runs;
        // otherwise it would hold files 0, 1 and 2.
        EXPECT_EQ(last->rows, QStringList{QStringLiteral("/music/2.mp3")}) << reuse;
        EXPECT_EQ(last->title, QStringLiteral("Data Changer Results"));
        EXPECT_EQ(seen[0].lock() == seen[2].lock(), reuse) << reuse;
        // With reuse, the tool and one results window make 2; without it, the tool and three
        // results windows make 4.
        EXPECT_EQ(KorvaneWindowController::openControllerCount(), reuse ? 2 : 4) << reuse; // the tool and its results
        QApplication::closeAllWindows();
        // The next pass counts open controllers from zero, so this one has to wait until its own
        // are gone.
        EXPECT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    }
}

TEST_F(WindowBasesTest, ARunWithNothingProcessedLeavesNoResultsWindow)
{
    auto tool = Tool();
    tool->showWindow(nullptr);
    const int destroyed = RecordingWindow::destroyed();
    Run(tool.get(), {});
    EXPECT_EQ(nullptr, tool->completedFilesResultsWindow());
    // Checked without a wait: the results window must be freed before the end of the run returns.
    EXPECT_EQ(destroyed + 1, RecordingWindow::destroyed()); // never shown: freed at once
    EXPECT_EQ(1, KorvaneWindowController::openControllerCount());
}

TEST_F(WindowBasesTest, ClosingTheResultsOrTheToolWindowLetsEachGoItsWay)
{
    auto tool = Tool();
    tool->showWindow(nullptr);
    Run(tool.get(), {QStringLiteral("/music/1.mp3")});
    auto results = std::dynamic_pointer_cast<RecordingWindow>(tool->completedFilesResultsWindow());
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->window()->isVisible());

    // Closed during the next run: forgotten, later files are listed nowhere.
    tool->manageResultsWindowForProcessingStart(true, QStringLiteral("Again"));
    auto current = std::dynamic_pointer_cast<RecordingWindow>(tool->completedFilesResultsWindow());
    ASSERT_TRUE(current);
    // Starting a run does not by itself put a window on screen here, so it is shown by hand to be
    // closed in the ordinary way.
    current->showWindow(nullptr);
    current->window()->close();
    // Closing reaches windowShouldClose, which calls the close delegate, and the tool drops its
    // pointer there. The test's own shared pointer keeps the window alive so its rows can still be
    // read below.
    EXPECT_EQ(nullptr, tool->completedFilesResultsWindow());
    tool->addFileToResultsWindow(QStringLiteral("/music/2.mp3"));
    EXPECT_TRUE(current->rows.isEmpty());

    // Closing the tool window leaves its results open and detached.
    Run(tool.get(), {QStringLiteral("/music/3.mp3")});
    auto kept = std::dynamic_pointer_cast<RecordingWindow>(tool->completedFilesResultsWindow());
    ASSERT_TRUE(kept);
    std::weak_ptr<RecordingWindow> toolGone = tool;
    tool->window()->close();
    // The test's own reference has to go as well, or the weak pointer could not expire.
    tool.reset();
    EXPECT_TRUE(WaitUntil([&] { return toolGone.expired(); }));
    EXPECT_TRUE(kept->window()->isVisible());
    // A delegate left behind would lead back to a tool window that is gone.
    EXPECT_FALSE(kept->closeDelegate);
    EXPECT_EQ(kept->rows, QStringList{QStringLiteral("/music/3.mp3")});
}

} // namespace
