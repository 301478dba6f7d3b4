// The openers: the menu's tags, the Dashboard's names, the factory registry and its stubs.
#include "ShellTestSupport.h"
#include "app/quickedit/QuickEditDocument.h"

#include <gmock/gmock.h>

using namespace korvane::test;

namespace
{

class WindowOpenersTest : public ShellTest
{
  protected:
    // The calls one action made.
    QStringList CallsOf(const std::function<void()>& action)
    {
        // Clearing first leaves just the calls of this action, and the list is returned as a copy
        // that later calls cannot change. Windows opened by earlier actions stay open meanwhile;
        // TearDown closes them.
        WindowCalls().clear();
        action();
        return WindowCalls();
    }
};

TEST_F(WindowOpenersTest, MenuTagsOpenTheirWindows)
{
    // The usual expectation: the window is loaded, then shown, and nothing else is asked of it.
    // tool("PlayerWindowController") gives "PlayerWindowController:load" and
    // "PlayerWindowController:show".
    const auto tool = [](const char* name) {
        const QString cls = QString::fromLatin1(name);
        return QStringList{cls + ":load", cls + ":show"};
    };
    // Whole lists are compared, so an extra call or a changed order fails too. Tags 1 and 2 open
    // the same window and differ in the drawer; tag 17 hands over an empty file list before the
    // window is shown. Tags 0, 27, 30 and -1 open nothing. Tag 18 depends on a setting and has its
    // own test below.
    const struct {
        int tag;
        QStringList calls;
    } cases[] = {
        {0, {}},
        {1,
         {"MultipleFileQuickEditWindowController:load", "MultipleFileQuickEditWindowController:show",
          "MultipleFileQuickEditWindowController:openDrawers:lyrics=0,artwork=1"}},
        {2,
         {"MultipleFileQuickEditWindowController:load", "MultipleFileQuickEditWindowController:show",
          "MultipleFileQuickEditWindowController:openDrawers:lyrics=1,artwork=0"}},
        {3, tool("CatalogCreatorWindowController")},
        {4, tool("MediaListWindowController")},
        {5, tool("DashboardWindowController")},
        {6, tool("DataChangerWindowController")},
        {7, tool("DuplicateFinderWindowController")},
        {9, tool("FileRenamerWindowController")},
        {10, tool("FinderWindowController")},
        {11, tool("FindAndReplaceWindowController")},
        {12, tool("ConvertFilenamesToDataWindowController")},
        {13, tool("OrganizerWindowController")},
        {14, tool("PlayerWindowController")},
        {15, tool("PreferencesWindowController")},
        {16, tool("ToolbarWindowController")},
        {17,
         {"FreeDBQueryWindowController:load", "FreeDBQueryWindowController:addFilesArrayToTable:0",
          "FreeDBQueryWindowController:show"}},
        {19, tool("TrackNumbererWindowController")},
        {20, tool("ArtworkSearchWindowController")},
        {21, tool("AlbumRolodexWindowController")},
        {22, tool("ArtworkFoldersIconsAndMoreWindowController")},
        {23, tool("DataMoverWindowController")},
        {24, tool("QuickTourAssistant")},
        {25, tool("DataImportExportWindowController")},
        {26, tool("ToolChainWindowController")},
        {27, {}},
        {28, tool("DataRemoverWindowController")},
        {29, tool("MusicConverterWindowController")},
        {30, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallsOf([&] { CreateWindowForTag(c.tag, nullptr); }), c.calls) << "tag " << c.tag;
        // This must hold for the tags that open nothing as well: being available does not mean
        // that a window appears.
        EXPECT_TRUE(IsWindowTagAvailable(c.tag)) << "tag " << c.tag;
    }
}

TEST_F(WindowOpenersTest, TagEighteenOpensTheArtworkDrawerOnlyWhenItWasOpen)
{
    // Of the four stored states just 2 opens the artwork drawer; 0, 1 and 3 give artwork=0. The
    // lyrics drawer stays closed in each case.
    for (int state : {0, 1, 2, 3}) {
        NSUserDefaultsExtensions::setInteger(state, QString::fromLatin1(kMultipleQuickEditArtworkDrawerStateKey));
        const QStringList calls = CallsOf([] { CreateWindowForTag(18, nullptr); });
        // The drawer call comes third, after load and show. value(2) yields an empty string if
        // fewer calls were made, so the comparison fails without reading past the end.
        EXPECT_EQ(calls.value(2), QStringLiteral("MultipleFileQuickEditWindowController:openDrawers:lyrics=0,artwork=%1")
                                      .arg(state == 2 ? 1 : 0))
            << "state " << state;
    }
}

TEST_F(WindowOpenersTest, ToolWindowsByNameGetTheFirstPathOrAll)
{
    const QStringList three = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
    // Paths may be missing (nullopt), empty or filled. DataChanger treats the first two alike and
    // takes just the first of three paths, while Player takes them all. MediaScrubber passes on
    // even an empty list. Names are case-sensitive: "datachanger" opens nothing.
    // ArtworkIconsFolders and ArtworkFoldersIconsAndMore open the same window, but the former
    // leaves the paths unused. MultipleQuickEdit and Database hand the files over before showing
    // the window.
    const struct {
        const char* name;
        PathList paths;
        QStringList calls;
    } cases[] = {
        {"DataChanger",
         three,
         {"DataChangerWindowController:load", "DataChangerWindowController:show",
          "DataChangerWindowController:setSourceFolder:/a"}},
        {"DataChanger", QStringList(), {"DataChangerWindowController:load", "DataChangerWindowController:show"}},
        {"DataChanger", std::nullopt, {"DataChangerWindowController:load", "DataChangerWindowController:show"}},
        {"datachanger", three, {}},
        {"NoSuchWindow", three, {}},
        {"Player",
         three,
         {"PlayerWindowController:load", "PlayerWindowController:show",
          "PlayerWindowController:addFileArrayToTable:/a,/b,/c"}},
        {"MediaScrubber",
         three,
         {"MediaListWindowController:load", "MediaListWindowController:show",
          "MediaListWindowController:processFileArray:/a,/b,/c;dupes"}},
        {"MediaScrubber",
         QStringList(),
         {"MediaListWindowController:load", "MediaListWindowController:show",
          "MediaListWindowController:processFileArray:;dupes"}},
        {"ArtworkIconsFolders",
         three,
         {"ArtworkFoldersIconsAndMoreWindowController:load", "ArtworkFoldersIconsAndMoreWindowController:show"}},
        {"ArtworkFoldersIconsAndMore",
         three,
         {"ArtworkFoldersIconsAndMoreWindowController:load", "ArtworkFoldersIconsAndMoreWindowController:show",
          "ArtworkFoldersIconsAndMoreWindowController:setSourceFolder:/a"}},
        {"ArtworkSearch",
         three,
         {"ArtworkSearchWindowController:load", "ArtworkSearchWindowController:show",
          "ArtworkSearchWindowController:setTargetFolder:/a", "ArtworkSearchWindowController:setSearchType:0"}},
        {"MultipleQuickEdit",
         three,
         {"MultipleFileQuickEditWindowController:load", "MultipleFileQuickEditWindowController:addFilesArray:/a,/b,/c",
          "MultipleFileQuickEditWindowController:show",
          "MultipleFileQuickEditWindowController:openDrawers:lyrics=0,artwork=0"}},
        {"Database",
         three,
         {"FreeDBQueryWindowController:load", "FreeDBQueryWindowController:addFilesArrayToTable:3",
          "FreeDBQueryWindowController:show"}},
        {"MDI", three, {"MDIWindowController:load", "MDIWindowController:show"}},
        {"MediaConverter",
         three,
         {"MusicConverterWindowController:load", "MusicConverterWindowController:show",
          "MusicConverterWindowController:setSourceFolder:/a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallsOf([&] { OpenToolWindowByName(QString::fromLatin1(c.name), nullptr, c.paths); }), c.calls)
            << c.name;
    }
}

TEST_F(WindowOpenersTest, TheSameItemTwiceOpensTwoWindowsThatLiveUntilTheyClose)
{
    const int destroyedBefore = RecordingWindow::destroyed();
    // No pointer to the new windows is kept here, so they stay alive through the open controllers
    // alone.
    CreateWindowForTag(6, nullptr);
    CreateWindowForTag(6, nullptr);
    EXPECT_EQ(2, KorvaneWindowController::openControllerCount());
    EXPECT_EQ(2, WindowCalls().count(QStringLiteral("DataChangerWindowController:show")));
    QApplication::closeAllWindows();
    // Controllers may be freed after the close itself, from the event loop, so the test waits
    // before counting. Exactly two must be gone, one for each call.
    EXPECT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    EXPECT_EQ(destroyedBefore + 2, RecordingWindow::destroyed());
}

TEST_F(WindowOpenersTest, StubsMakeNothingAndSaySo)
{
    // Before the windows are installed every class is a stub: it makes nothing and says so.
    WindowFactories::resetToStubs();
    EXPECT_EQ(nullptr, WindowFactories::make("MDIWindowController"));
    EXPECT_THAT(LogText().toStdString(),
                testing::HasSubstr("[WindowOpeners] MDIWindowController is not available yet."));
    // The opener has to cope with a factory that made nothing and pass the null on to its caller.
    EXPECT_EQ(nullptr, OpenMDIWindow(nullptr));
    // Installed, every window is built.
    InstallWindowFactories();
    // This replaces the recording factories with the real ones for the rest of the test; TearDown
    // puts the stubs back.
    EXPECT_EQ(WindowFactories::stubClassNames(), QStringList());
    EXPECT_TRUE(IsWindowTagAvailable(8)); // the About box is always there
}

} // namespace

TEST_F(WindowOpenersTest, QuickEditsPlayOpensThePlayerOnTheFileAndPlaysIt)
{
    // Fills in the hooks of QuickEditDocument. The test then calls the hook directly, with no
    // document opened.
    InstallQuickEditDocuments();
    QuickEditDocument::hooks().openPlayerWindow({QStringLiteral("/music/song.mp3")});
    // Loading and showing the player are recorded too, so the file is looked for anywhere in the
    // list. Playing must be the last call: the file has to be in the table before playNextFile can
    // reach it.
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("PlayerWindowController:addFileArrayToTable:/music/song.mp3")))
        << WindowCalls().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(WindowCalls().last(), QStringLiteral("PlayerWindowController:playNextFile"));
}
