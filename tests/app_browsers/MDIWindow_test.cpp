// The media list window with the folder tree: listing what the tree selects, its menu rules,
// toolbar and tools pop-up, and the column layout it shares with the media list window.
#include "BrowsersTestSupport.h"

#include "app/browsers/CustomizableToolbar.h"
#include "app/browsers/FileSystemOutline.h"
#include "app/browsers/MDIWindowController.h"
#include "app/browsers/MediaListPanels.h"
#include "app/shell/KorvaneToolWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "support/FakePlayerBackend.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace korvane::test;

namespace
{

// The fixture copies sample files into a temporary folder and opens the folder-tree window on it,
// so that tests can select rows, delete files and watch what the table lists. Selecting a tree row
// starts a listing that finishes later in the event loop, which is why most checks first wait for
// isBusy() to turn false. Other tests cover menu validation, tools, playing, and the toolbar and
// column settings that this window and the plain media list window both read and write. The tests
// count on names_ having the same order as the tree's rows.
class MDIWindowTest : public MediaListTest
{
  protected:
    void SetUp() override
    {
        // Must run first: it checks the temporary directory that path() uses below and clears the
        // shared defaults.
        MediaListTest::SetUp();
        // The base class's key list has no frame entry for this window, so a saved frame would
        // otherwise carry over between tests.
        for (const char* key : {"NSToolbar Configuration toolbar", "NSWindow Frame MDIWindowController"})
            NSUserDefaultsExtensions::removeObjectForKey(QLatin1String(key));
        samples_ = path(QStringLiteral("samples"));
        QDir().mkpath(samples_);
        // Sorted by name, so names_[i] is also row i under the root. Tests delete some of these
        // files, hence the work on copies.
        for (const QString& name : QDir(QStringLiteral(KORVANE_SAMPLES_DIR)).entryList(QDir::Files, QDir::Name)) {
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(KORVANE_SAMPLES_DIR "/") + name, samples_ + QLatin1Char('/') + name));
            names_ << name;
        }
        // With no samples, several loops and comparisons below would pass without checking
        // anything.
        ASSERT_FALSE(names_.isEmpty());
    }

    std::shared_ptr<MDIWindowController> openMDI()
    {
        auto window = MDIWindowController::make();
        window->showWindow(nullptr);
        // Replaces the default root after the window is shown. No row is selected by this, so the
        // table stays empty until a test calls select().
        window->outlineViewFileSystemDataSource()->setRootItemWithPath(samples_);
        return window;
    }

    // Selects the row in the outline as a click does.
    static void select(MDIWindowController* window, const QModelIndex& index)
    {
        // Changing the selection is what starts the listing; no mouse event is needed for a row
        // that was not selected before.
        window->outlineViewFileSystem()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    static QModelIndex rootRow(MDIWindowController* window)
    {
        // The model has a single top row, the root folder itself; the folder's entries are
        // children of this index.
        return window->outlineViewFileSystemDataSource()->index(0, 0);
    }

    static QStringList listedPaths(MediaListWindowController* window)
    {
        QStringList paths;
        for (const QVariant& file : window->getArrayOfObjectsFromColumnIdentifier(QStringLiteral("filename"), false))
            paths << file.toString();
        // Sorting removes the table's own row order from the comparison, so tests check only which
        // files are listed.
        paths.sort();
        return paths;
    }

    QString samples_;
    QStringList names_;
};

TEST_F(MDIWindowTest, TheOpenerStartsEmptyEvenWhenGivenFiles)
{
    // A file is passed on purpose: the entry count of 0 below shows that this window does not list
    // it.
    OpenToolWindowByName(QStringLiteral("MDI"), nullptr, QStringList{samples_ + QLatin1Char('/') + names_.first()});
    MDIWindowController* opened = nullptr;
    // The opener's result is not used here, so the window is found by going through the top-level
    // widgets and asking for each one's controller.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* controller = dynamic_cast<MDIWindowController*>(KorvaneWindowController::controllerForWindow(top)))
            opened = controller;
    }
    ASSERT_NE(nullptr, opened);
    EXPECT_TRUE(opened->window()->isVisible());
    EXPECT_EQ(0, opened->getNumberOfEntries());
    EXPECT_FALSE(opened->isBusy());
    EXPECT_EQ(QStringLiteral("Drag a folder here to view the filesystem contents"),
              opened->outlineViewFileSystem()->overlayText());
    // This window did not come from openMDI(), so its tree still has the default root and not
    // samples_.
    EXPECT_EQ(OutlineViewFileSystemDataSource::defaultRootPath(),
              opened->outlineViewFileSystemDataSource()->getRootItem()->fullPath());
}

TEST_F(MDIWindowTest, SelectingAFileListsItAloneAndTheRootListsTheWholeTree)
{
    auto window = openMDI();
    select(window.get(), rootRow(window.get()));
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    QStringList all;
    for (const QString& name : names_)
        all << samples_ + QLatin1Char('/') + name;
    // The paths in all come in directory name order and listedPaths() sorts by string, so the
    // sample names must sort alike both ways.
    EXPECT_EQ(all, listedPaths(window.get()));
    EXPECT_EQ(samples_, window->toolSourcePath());

    window->outlineViewFileSystem()->expand(rootRow(window.get()));
    // Row 1 under the root is the second sample, all[1].
    select(window.get(), window->outlineViewFileSystemDataSource()->index(1, 0, rootRow(window.get())));
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(QStringList{all[1]}, listedPaths(window.get()));

    // A click on the selected row lists it again, as it now is on disk.
    QFile::remove(all[3]);
    const QModelIndex root = rootRow(window.get());
    select(window.get(), root);
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    // The comparison fixes the number of samples at four: with all[3] deleted, indices 0 to 2
    // remain.
    EXPECT_EQ(all.mid(0, 3), listedPaths(window.get()));
    QFile::remove(all[0]);
    // The root is already the selected row, so this click changes no selection; the click itself
    // has to start the new listing.
    QTest::mouseClick(window->outlineViewFileSystem()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      window->outlineViewFileSystem()->visualRect(root).center());
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    // all[0] and all[3] are gone by now, which leaves the two paths from index 1.
    EXPECT_EQ(all.mid(1, 2), listedPaths(window.get()));
    // A click on another row lists it once.
    const int beeps = BeepCount();
    // Row 1 is still all[1] although all[0] was deleted, because the tree keeps the entries it has
    // read and does not look at the disk again.
    const QModelIndex second = window->outlineViewFileSystemDataSource()->index(1, 0, root);
    QTest::mouseClick(window->outlineViewFileSystem()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      window->outlineViewFileSystem()->visualRect(second).center());
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(QStringList{all[1]}, listedPaths(window.get()));
    // Starting a listing while another runs beeps, so an unchanged count shows that the click and
    // the selection change it causes did not both start one.
    EXPECT_EQ(beeps, BeepCount());

    // A path that went away lists nothing.
    QFile::remove(all[2]);
    // The tree still has an item for the deleted file, so the row can be passed in; the call
    // returns true even though there is nothing to list.
    EXPECT_TRUE(window->outlineView(
        window->outlineViewFileSystemDataSource()->child(2, window->outlineViewFileSystemDataSource()->getRootItem())));
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(0, window->getNumberOfEntries());
}

TEST_F(MDIWindowTest, SelectingWhileAListingRunsEmptiesTheTableBeepsAndTheListingGoesOn)
{
    auto window = openMDI();
    select(window.get(), rootRow(window.get()));
    // No events are processed between the selection and this line, so the listing cannot have
    // finished yet.
    ASSERT_TRUE(window->isBusy());
    window->outlineViewFileSystem()->expand(rootRow(window.get()));
    const int beeps = BeepCount();
    select(window.get(), window->outlineViewFileSystemDataSource()->index(0, 0, rootRow(window.get())));
    EXPECT_EQ(beeps + 1, BeepCount());
    // The rows are cleared at once, before the refused selection could add anything.
    EXPECT_EQ(0, window->getNumberOfEntries());
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    // The full sample count comes from the first listing, of the root; the single file selected in
    // between did not replace it.
    EXPECT_EQ(names_.size(), window->getNumberOfEntries());
}

TEST_F(MDIWindowTest, MenuItemsAreEnabledByTagRowsAndSelection)
{
    auto window = openMDI();
    struct Case {
        int tag;
        bool empty, oneRow, selected;
    };
    // The pairs at the edges mark the ranges: 10001 and 10012 are enabled while 10000 and 10013
    // are not, and 250 to 269 need a row while 249 and 270 stay disabled. Tags 100 and 201 need a
    // selected row, 103 needs only a row, and 104 is off in all three states.
    const Case cases[] = {
        {10001, true, true, true},    {10012, true, true, true},    {103, false, true, true},
        {100, false, false, true},    {201, false, false, true},    {250, false, true, true},
        {269, false, true, true},     {249, false, false, false},   {270, false, false, false},
        {10000, false, false, false}, {10013, false, false, false}, {104, false, false, false},
    };
    // The member pointer chooses which column of the table is expected, so one loop serves all
    // three states.
    auto check = [&](bool Case::*state, const char* what) {
        for (const Case& c : cases)
            EXPECT_EQ(c.*state, window->validateMenuItem(QString(), c.tag)) << what << " tag " << c.tag;
    };
    check(&Case::empty, "empty table");
    // Adds one row directly, without a listing and without selecting it; the second state depends
    // on the row being unselected.
    window->addFileResultToTableWithPath(samples_ + QLatin1Char('/') + names_.first(), true, false);
    ASSERT_EQ(1, window->getNumberOfEntries());
    check(&Case::oneRow, "one row");
    window->selectRows({0});
    check(&Case::selected, "one selected row");

    // The tools pop-up's items carry the range's tags and are validated as the menu opens.
    QMenu* tools = window->menuTools();
    ASSERT_FALSE(tools->actions().isEmpty());
    // Emitting the signal by hand runs the validation that opening the menu would run, without
    // showing a pop-up that has to be closed again.
    emit tools->aboutToShow();
    for (QAction* item : tools->actions()) {
        EXPECT_GE(item->data().toInt(), 250);
        EXPECT_LE(item->data().toInt(), 269);
        EXPECT_TRUE(item->isEnabled()) << item->text();
    }
}

// A tool window that only records the folder it is opened on.
class RecordingToolWindow : public KorvaneToolWindowController
{
  public:
    QString windowNibName() const override { return QStringLiteral("RecordingToolWindow"); }
    void setSourceFolder(const QString& path) override { opened() << path; }
    // The list is static because the window is created inside the factory and the test holds no
    // pointer to it. It outlives each window, so a test must clear it before use.
    static QStringList& opened()
    {
        static QStringList paths;
        return paths;
    }
};

TEST_F(MDIWindowTest, ToolsOpenOnTheListedFolderOnlyWhileTheTableHasRows)
{
    // Takes the place of the real tool that tag 250 opens, so that opening it only records a path.
    WindowFactories::setFactory(QStringLiteral("DataChangerWindowController"),
                                [] { return std::make_shared<RecordingToolWindow>(); });
    RecordingToolWindow::opened().clear();
    auto window = openMDI();
    // Calls the handler directly, past the menu's enabled state, to show that the handler itself
    // does nothing while the table is empty.
    window->toolMenuItemClicked(250);
    EXPECT_TRUE(RecordingToolWindow::opened().isEmpty()) << "nothing is listed yet";
    select(window.get(), rootRow(window.get()));
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    window->menuTools()->actions().first()->trigger();
    // A list of exactly one path also shows that the refused click above left no entry.
    EXPECT_EQ(QStringList{samples_}, RecordingToolWindow::opened());
    // Registers the real factories again, since the registry is shared by the whole process and
    // would keep the recording one.
    InstallWindowFactories();
}

// Play opens a new player window on the selected files at each click and starts the first of
// them (the player's playNextFile), in the media list and in the extended media list alike.
TEST_F(MDIWindowTest, PlayOpensAPlayerThatPlaysTheSelectedFiles)
{
    // Declared before the windows, so the fake backends are in place by the time a player is made.
    ScopedFakePlayerBackends players;
    for (const QString& name : names_)
        players.addMedia(samples_ + QLatin1Char('/') + name, {.durationMs = 1000, .size = QSize()});
    auto mdi = openMDI();
    select(mdi.get(), rootRow(mdi.get()));
    // Also waits for a second row, because rows 1 and 0 are selected below.
    ASSERT_TRUE(WaitUntil([&] { return !mdi->isBusy() && mdi->tableStorage()->rowCount() > 1; }));
    auto media = open();
    ASSERT_TRUE(
        list(media.get(), {samples_ + QLatin1Char('/') + names_.last(), samples_ + QLatin1Char('/') + names_.first()}));
    // Both windows are handled through the base class, so the same steps run on each kind.
    for (MediaListWindowController* window : {static_cast<MediaListWindowController*>(mdi.get()), media.get()}) {
        SCOPED_TRACE(window->className().toStdString());
        window->selectRows({1, 0});
        const QStringList selected = window->selectedPaths();
        ASSERT_FALSE(selected.isEmpty());
        QAction* play = window->toolbarView()->itemAction(QStringLiteral("play"));
        ASSERT_NE(nullptr, play);
        for (int click = 1; click <= 2; ++click) {
            // The count is taken before each click. On the second click the first player may
            // already satisfy the wait below, so the growth in this number is what proves a new
            // one.
            const qsizetype before = players.backends().size();
            play->trigger();
            ASSERT_TRUE(WaitUntil([&] { return players.last() && players.last()->isPlaying(); }));
            EXPECT_GT(players.backends().size(), before) << "a new player window at each Play";
            // Accepts either selected file, so the test does not depend on which row's file comes
            // first.
            EXPECT_TRUE(selected.contains(players.last()->path())) << players.last()->path();
        }
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        KorvaneWindowController* controller = KorvaneWindowController::controllerForWindow(top);
        if (top->isVisible() && controller && controller->className() == QLatin1String("PlayerWindowController")) {
            SaveScreenshot(top, QStringLiteral("PlayerWindowFromMediaList"));
            break;
        }
    }
}

TEST_F(MDIWindowTest, TheToolbarListsItsItemsAndSharesItsConfigurationWithTheMediaList)
{
    // The lists are compared whole, so order and repeated entries count; the flexible space is in
    // this one twice.
    const QStringList allowed = {"quickedit",
                                 "quickchange",
                                 "copyto",
                                 "trash",
                                 "reveal",
                                 "play",
                                 "toolPopUp",
                                 "add-files",
                                 "NSToolbarCustomizeToolbarItem",
                                 "NSToolbarFlexibleSpaceItem",
                                 "NSToolbarSpaceItem",
                                 "NSToolbarSeparatorItem",
                                 "NSToolbarFlexibleSpaceItem",
                                 "inspector"};
    const QStringList defaults = {"add-files",
                                  "NSToolbarSeparatorItem",
                                  "copyto",
                                  "trash",
                                  "reveal",
                                  "quickedit",
                                  "quickchange",
                                  "play",
                                  "toolPopUp",
                                  "NSToolbarSeparatorItem",
                                  "NSToolbarCustomizeToolbarItem",
                                  "NSToolbarFlexibleSpaceItem",
                                  "inspector"};
    EXPECT_EQ(allowed, MDIWindowController::toolbarAllowedItemIdentifiers());
    EXPECT_EQ(defaults, MDIWindowController::toolbarDefaultItemIdentifiers());

    auto window = openMDI();
    CustomizableToolbar* bar = window->toolbarView();
    ASSERT_NE(nullptr, bar);
    // SetUp removed the saved configuration, so a new bar shows the default set.
    EXPECT_EQ(defaults, bar->itemIdentifiers());
    // "volumes" is not among the allowed identifiers, and the window returns no item for it.
    EXPECT_EQ(nullptr, window->toolbar(bar, QStringLiteral("volumes"), true));
    QAction* inspectorItem = bar->itemAction(QStringLiteral("inspector"));
    ASSERT_NE(nullptr, inspectorItem);
    EXPECT_EQ(LocalizedString("kInspectorKey"), inspectorItem->text());
    EXPECT_EQ(LocalizedString("kInspectorToolTipKey"), inspectorItem->toolTip());
    EXPECT_TRUE(inspectorItem->isEnabled());
    ASSERT_NE(nullptr, bar->itemAction(QStringLiteral("toolPopUp")));
    EXPECT_EQ(LocalizedString("kToolsKey"), bar->itemAction(QStringLiteral("toolPopUp"))->text());
    ASSERT_NE(nullptr, window->menuToolsPopUpView());
    EXPECT_EQ(window->menuTools(), window->menuToolsPopUpView()->menu());
    EXPECT_EQ(window->menuTools(), bar->itemAction(QStringLiteral("toolPopUp"))->menu());

    // The inspector item shows the inspector, then hides it.
    EXPECT_FALSE(window->inspector()->isVisible());
    inspectorItem->trigger();
    EXPECT_TRUE(window->inspector()->isVisible());
    inspectorItem->trigger();
    EXPECT_FALSE(window->inspector()->isVisible());

    // Customised here, the media list window shows the same set without this window's two items.
    bar->setItemShown(QStringLiteral("trash"), false);
    auto list = open();
    // Three of the 13 default items are removed, which leaves 10: trash was hidden by hand, and
    // the other two belong to the folder-tree window alone. Both separators stay.
    QStringList expected = defaults;
    for (const char* item : {"trash", "toolPopUp", "inspector"})
        expected.removeAll(QLatin1String(item));
    EXPECT_EQ(expected, list->toolbarView()->itemIdentifiers());
    auto again = openMDI();
    EXPECT_FALSE(again->toolbarView()->itemIdentifiers().contains(QStringLiteral("trash")));
    // Opening the plain media list, which lacks this item, did not remove it from the shared
    // configuration.
    EXPECT_TRUE(again->toolbarView()->itemIdentifiers().contains(QStringLiteral("inspector")));
}

TEST_F(MDIWindowTest, TheColumnLayoutIsSharedWithTheMediaListWindow)
{
    // Section 1 is the second column by logical index, which stays the same if columns are moved.
    auto widthIn = [](MediaListWindowController* window) {
        return window->tableView()->horizontalHeader()->sectionSize(1);
    };
    auto mdi = openMDI();
    mdi->tableView()->horizontalHeader()->resizeSection(1, 211);
    // The window is closed before the next one opens, so the new window can take the width only
    // from what was saved.
    mdi->close();
    auto list = open();
    EXPECT_EQ(211, widthIn(list.get()));
    // A second, different width tests the other direction: 177 in the last window cannot be left
    // over from the earlier 211.
    list->tableView()->horizontalHeader()->resizeSection(1, 177);
    list->close();
    auto again = openMDI();
    EXPECT_EQ(177, widthIn(again.get()));
}

TEST_F(MDIWindowTest, Screenshot)
{
    auto window = openMDI();
    window->window()->resize(1150, 420);
    select(window.get(), rootRow(window.get()));
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    window->outlineViewFileSystem()->expand(rootRow(window.get()));
    window->selectRows({0});
    // SaveScreenshot gives an empty result when no picture was written, so this also fails if
    // saving fails.
    EXPECT_FALSE(SaveScreenshot(window->window(), QStringLiteral("MDIWindowController")).isEmpty());
}

} // namespace
