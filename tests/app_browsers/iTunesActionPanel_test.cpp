// The track-cache panel: when the cache counts as loaded, and the panel shown while a (fake) build
// runs on its worker, gone when the build returns, before the caller goes on.
#include "app/browsers/iTunesActionWindowController.h"
#include "app/common/ControlFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "support/GuiHarness.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace korvane::test;

namespace
{

// A hidden panel counts as absent, so a null result means that none is on the screen. Widgets may
// be touched only on the GUI thread, so it has to be called there.
QWidget* Panel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("iTunesActionWindow") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The port and the hooks are global and hold lambdas that refer to locals of the test bodies. They
// are reset after each test so that no later call can run one whose variables are gone.
class ITunesActionPanelTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        SetITunesTrackCachePort({});
        SetITunesCacheHooks({});
    }
};

TEST_F(ITunesActionPanelTest, TheCacheIsLoadedOnlyWithBothArrays)
{
    const struct {
        bool locations, ids, loaded;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        // Only the query for the arrays is supplied, as this test never builds. Having one array
        // without the other must count as not loaded.
        SetITunesTrackCachePort({{}, [&] { return ITunesTrackCacheArrays{c.locations, c.ids}; }});
        EXPECT_EQ(c.loaded, IsiTunesTrackCacheLoaded()) << c.locations << c.ids;
    }
}

TEST_F(ITunesActionPanelTest, ThePanelShowsWhileTheBuildRunsAndTheCallerWaitsForIt)
{
    for (const bool buildSucceeds : {true, false}) {
        ITunesTrackCacheArrays arrays;
        std::atomic<int> builds{0};
        // These are written on the worker and read on the GUI thread, hence the atomics. The title
        // strings are set on the GUI thread itself.
        std::atomic<bool> forced{false}, onWorker{false}, finished{false};
        QString shownTitle, shownSubTitle;
        bool shownDuringBuild = false;
        QThread* gui = QThread::currentThread();
        // The fake build runs on the worker and stops halfway to have the GUI thread look at the
        // panel. The blocking call returns only when that thread's event loop has run the inner
        // lambda, so a caller that waited without turning its loop would hang here.
        SetITunesTrackCachePort({[&](bool force) {
                                     ++builds;
                                     forced = force;
                                     onWorker = QThread::currentThread() != gui;
                                     // Looked at from the GUI thread, which turns the panel's loop.
                                     QMetaObject::invokeMethod(
                                         qApp,
                                         [&] {
                                             QWidget* panel = Panel();
                                             shownDuringBuild = panel != nullptr;
                                             // A missing panel ends the look early; the flag set
                                             // just before then makes the test fail without a null
                                             // pointer being used.
                                             if (!panel)
                                                 return;
                                             shownTitle = panel->findChild<QLabel*>("textFieldTitle")->text();
                                             shownSubTitle = panel->findChild<QLabel*>("textFieldSubTitle")->text();
                                             if (buildSucceeds)
                                                 SaveScreenshot(panel, QStringLiteral("iTunesActionWindowController"));
                                         },
                                         Qt::BlockingQueuedConnection);
                                     // A failed build leaves both arrays false, so the cache still
                                     // counts as not loaded afterwards.
                                     if (buildSucceeds)
                                         arrays = {true, true};
                                     finished = true;
                                 },
                                 [&] { return arrays; }});
        SetITunesCacheHooks({[] { return true; }, &IsiTunesTrackCacheLoaded, &iTunesActionWindowController::runCachePanel});

        // The result is noErr in both rounds, so it does not tell whether the build filled the
        // cache.
        EXPECT_EQ(noErr, RefreshiTunesInfoCache(false));
        EXPECT_TRUE(finished) << "the caller went on before the build ended";
        EXPECT_EQ(nullptr, Panel());
        EXPECT_EQ(1, builds.load());
        // The caller passed false, yet the build itself is told to force.
        EXPECT_TRUE(forced);
        EXPECT_TRUE(onWorker);
        EXPECT_TRUE(shownDuringBuild);
        EXPECT_EQ(LocalizedString("kRefreshingiTunesInfoCacheTitleKey"), shownTitle);
        EXPECT_EQ(LocalizedString("kRefreshingiTunesInfoCacheExplanationKey"), shownSubTitle);

        // A loaded cache is not built again; one that failed is.
        RefreshiTunesInfoCache(false);
        // After a success both arrays are there and the count stays at 1. After a failure the
        // second call builds again and brings it to 2.
        EXPECT_EQ(buildSucceeds ? 1 : 2, builds.load()) << buildSucceeds;
    }
}

} // namespace
