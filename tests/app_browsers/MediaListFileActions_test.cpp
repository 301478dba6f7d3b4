// The media list window's file actions: paths to the clipboard, the copy into a folder, the Trash,
// the export of the list, the menu rules, the volumes and iPod listing and the toolbar.
#include "BrowsersTestSupport.h"
#include "engine/NativePaths.h"

#include "app/browsers/CustomizableToolbar.h"
#include "app/common/VolumesPopUpButton.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "utility/plat/Files.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace korvane::test;

namespace
{

// Most tests here make short MP3s, open a window, add the files as rows and then call the window's
// action methods directly, without clicking buttons. The results are read back from the status
// text, the table cells, the clipboard and the disk. Prompts and file dialogs are answered by
// scripted objects, so an answer has to be queued before the action that asks for it. Exports,
// copies and volume listings go on after the call returns, and the tests wait for them before
// checking. The copy sheet's delay scheduler and the mount table source are set through global
// functions, so a test that replaces one also has to take it out again.
class MediaListFileActionsTest : public MediaListTest
{
  protected:
    // Gives three paths or an empty list, never a partial one: a failed make leaves an empty
    // string, and one of those discards the whole result. Callers therefore need a single isEmpty
    // check.
    QStringList makeThree()
    {
        QStringList files;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            files << make(MediaKind::MP3v24, QLatin1String(name));
        return files.contains(QString()) ? QStringList() : files;
    }
    // Adds the files in the given order, so that until a sort row i is files[i]. The tests use the
    // same index for selectRows and for the path.
    std::shared_ptr<MediaListWindowController> openOn(const QStringList& files)
    {
        auto window = open();
        for (const QString& file : files)
            window->addFileResultToTableWithPath(file, true, true);
        return window;
    }
};

TEST_F(MediaListFileActionsTest, CopyMenuRulesAndTheActionsWithoutSelection)
{
    const QStringList files = makeThree();
    // The skip has to stand in the test body, because GTEST_SKIP returns from the function it is
    // in and makeThree returns a value.
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    // Item 103 depends on the list having rows, not on a selection: it is off for the empty list
    // and on as soon as the three files are in, with nothing selected.
    EXPECT_FALSE(window->validateMenuItem(QString(), 103));
    for (const QString& file : files)
        window->addFileResultToTableWithPath(file, true, true);
    EXPECT_TRUE(window->validateMenuItem(QString(), 103));
    // With rows but no selection, 100 and 201 are off and 10005 is on. Both turn on below once
    // rows 0 and 2 are selected.
    EXPECT_FALSE(window->validateMenuItem(QString(), 100));
    EXPECT_FALSE(window->validateMenuItem(QString(), 201));
    EXPECT_TRUE(window->validateMenuItem(QString(), 10005));
    EXPECT_FALSE(window->validateMenuItem(QString(), 7));

    window->openInQuickEditButtonClicked();
    EXPECT_EQ(LocalizedString("kNoFilesSelectedToView"), window->statusText());
    // The count is read first and compared as a difference, so beeps from earlier actions do not
    // matter.
    const int beeps = BeepCount();
    window->makePlaylistButtonClicked();
    EXPECT_EQ(beeps + 1, BeepCount());

    window->selectRows({0, 2});
    EXPECT_TRUE(window->validateMenuItem(QString(), 100));
    EXPECT_TRUE(window->validateMenuItem(QString(), 201));
    // A carriage return follows every path, the last one included, and the unselected b.mp3
    // between the two is left out.
    const QString expected = files[0] + QLatin1Char('\r') + files[2] + QLatin1Char('\r');
    window->copy();
    EXPECT_EQ(expected, QGuiApplication::clipboard()->text());

    // The copy key in the table runs the same copy, not the current cell's.
    QGuiApplication::clipboard()->clear();
    // The clipboard was emptied just before, since the earlier copy left the very same text there
    // and would have let this check pass without the key doing anything.
    window->tableView()->setFocus();
    QTest::keyClick(window->tableView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(expected, QGuiApplication::clipboard()->text());
}

TEST_F(MediaListFileActionsTest, TheTrashTakesTheSelectedFilesOnlyAfterOK)
{
    const QStringList files = makeThree();
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn(files);
    // The answers are used in order: 0 cancels the first question and 1 accepts the second.
    ScriptedPrompter prompter({0, 1});
    window->selectRows({0, 1, 2});
    window->moveToTrashButtonClicked(); // Cancel
    EXPECT_EQ(3, window->getNumberOfEntries());
    for (const QString& file : files)
        EXPECT_TRUE(QFile::exists(file));

    // With b.mp3 gone from the disk, the accepted action meets one file it cannot move. That row
    // stays while a.mp3 and c.mp3 leave the list, and its number falls from 2 to 1.
    ASSERT_TRUE(QFile::remove(files[1])); // vanished meanwhile
    window->selectRows({0, 1, 2});
    window->moveToTrashButtonClicked(); // OK
    ASSERT_EQ(1, window->getNumberOfEntries());
    EXPECT_EQ(files[1], cell(window.get(), 0, "filename").toString());
    EXPECT_EQ(1, cell(window.get(), 0, "number").toInt());
    // The freedesktop Trash layout: the file itself goes under files, and a .trashinfo record of
    // the same name under info. The folder comes from XDG_DATA_HOME, so the variable has to be set
    // for the test run.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    for (int index : {0, 2}) {
        EXPECT_FALSE(QFile::exists(files[index]));
        const QString name = QFileInfo(files[index]).fileName();
        EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/") + name)) << name;
        EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"))) << name;
    }
    // One question for each click, not one for each of the three files.
    EXPECT_EQ(2, prompter.questions().size());
}

TEST_F(MediaListFileActionsTest, TheExportWritesEveryRowAsATabSeparatedLine)
{
    const QStringList files = makeThree();
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn(files);
    // The window title is what the save dialog's suggested name is built from: Results becomes
    // Results.txt.
    window->setWindowTitle(QStringLiteral("Results"));
    // Only one row is selected, yet three are expected in the file: the export does not go by the
    // selection.
    window->selectRows({1});
    // Sorts by file name, which gives a, b, c, the order in which the lines are compared with
    // files below.
    window->tableViewDidClickTableColumn(QStringLiteral("filename"));
    const QString output = path(QStringLiteral("Results.txt"));
    {
        // The chosen file exists already, so the export has to replace it. The inner block
        // destroys the QFile, which flushes and closes it before the export opens the same path.
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer than nothing at all");
    }
    ScriptedFileChooser chooser;
    chooser.addSaveAnswer(output);
    window->exportListButtonClicked();
    EXPECT_EQ(QStringList{QStringLiteral("Results.txt")}, chooser.suggestedNames());
    // The export is still running when the click returns. The row count 3 in the status text is
    // taken as its end, and the file is read only after that.
    ASSERT_TRUE(WaitUntil([&] { return window->statusText().contains(QLatin1String("3")); }, kToolRunEndMilliseconds))
        << window->statusText();
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains('\n'));
    // Lines end in a carriage return alone, so splitting gives one piece more than there are
    // lines: the header, three rows and an empty piece after the last return make 5.
    QList<QByteArray> lines = text.split('\r');
    ASSERT_EQ(5, lines.size()) << text.toStdString(); // header, three files, the end
    EXPECT_TRUE(lines.last().isEmpty());
    for (int line = 1; line <= 3; ++line) {
        // A row has 13 fields, indexes 0 to 12, with the full path last. A missing value is
        // written as a dash, which keeps the later fields in their columns.
        const QList<QByteArray> fields = lines[line].split('\t');
        ASSERT_EQ(13, fields.size()) << lines[line].toStdString();
        EXPECT_EQ("Test Artist", fields[0]);
        EXPECT_EQ("-", fields[5]); // no disk number
        EXPECT_EQ(files[line - 1].toUtf8(), fields[12]);
    }
}

TEST_F(MediaListFileActionsTest, CopyToRunsTheCopierUnderTheSheetAndCancelStopsIt)
{
    const QStringList files = makeThree();
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    // Ignores the requested delay but still goes through the event loop, so the work runs on a
    // later turn and not inside the call that scheduled it.
    MediaFileToolSheetWindowController::setDelayScheduler(
        [](int, std::function<void()> work) { QTimer::singleShot(0, std::move(work)); });
    auto window = openOn(files);
    // Both rounds use the same window, the full copy first. Each has its own target folder, so the
    // files of the first round cannot be counted in the second.
    for (const bool cancel : {false, true}) {
        const QString target = path(cancel ? QStringLiteral("cancelled") : QStringLiteral("copied"));
        ASSERT_TRUE(QDir().mkpath(target));
        ScriptedFileChooser chooser;
        chooser.addFolderAnswer(target);
        window->selectRows({0, 1, 2});
        window->copyToButtonClicked();
        // The first round's sheet can still be waiting for its deletion: take the one on screen.
        QDialog* sheet = nullptr;
        for (auto* dialog : window->window()->findChildren<QDialog*>(QStringLiteral("MediaFileToolSheetWindowController")))
            if (dialog->isVisible())
                sheet = dialog;
        ASSERT_NE(nullptr, sheet);
        // Cancel is pressed in the sheet's first progress call, while the worker waits for it.
        if (cancel) {
            auto* button = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
            auto* bar = sheet->findChild<QProgressBar*>(QStringLiteral("progressIndicator"));
            ASSERT_TRUE(button && bar);
            // The progress value can change more than once, so the button is clicked only while it
            // is enabled.
            auto press = [button] {
                if (button->isEnabled())
                    button->click();
            };
            // The button is the connection's context object, so the connection ends with it and
            // the lambda cannot use a deleted button.
            QObject::connect(bar, &QProgressBar::valueChanged, button, press);
        }
        // The folder is counted only once the window is no longer busy; before that the number
        // could still grow.
        ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }, 20000));
        const int copied = int(QDir(target).entryList(QDir::Files).size());
        // How far the copier gets before it stops is not fixed, so 0, 1 or 2 files all pass.
        // Copying leaves the rows alone in both rounds.
        if (cancel)
            EXPECT_LT(copied, 3);
        else
            EXPECT_EQ(3, copied);
        EXPECT_EQ(3, window->getNumberOfEntries());
    }
    // The scheduler is static and would otherwise stay in place for later tests in the same
    // process.
    MediaFileToolSheetWindowController::setDelayScheduler({});
}

// A fake mount table of the root and the given volumes (mount points under the test's folder).
class FakeMounts
{
  public:
    // Writes a table in the format of Linux's mountinfo and makes the catalog read it, together
    // with an empty folder for the volume labels. The mount points are plain folders; nothing is
    // really mounted.
    FakeMounts(const QString& folder, const QStringList& mountPoints)
    {
        QDir().mkpath(folder + QStringLiteral("/labels"));
        QFile table(folder + QStringLiteral("/mountinfo"));
        table.open(QIODevice::WriteOnly);
        table.write("28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n");
        int id = 40;
        for (const QString& mountPoint : mountPoints) {
            QDir().mkpath(mountPoint);
            // The ids start at 40 and the device number is the id less 39: the first volume is 40
            // with 8:1 and /dev/sdz1, the second 41 with 8:2 and /dev/sdz2. The mount point is
            // filled in last, so a percent sign in the path is not taken for a placeholder.
            table.write(QStringLiteral("%1 28 8:%2 / %3 rw,relatime - ext4 /dev/sdz%2 rw\n")
                            .arg(id)
                            .arg(id - 39)
                            .arg(mountPoint)
                            .toUtf8());
            ++id;
        }
        // Closed before its path is handed over, so that the catalog reads the complete table.
        table.close();
        FSCatalogSetMountTableSourceForTesting(NativePathBytes(table.fileName()).constData(),
                                               NativePathBytes(folder + QStringLiteral("/labels")).constData());
    }
    // Takes the fake source out again. The source is global, so a second FakeMounts must not be
    // created before the first is destroyed.
    ~FakeMounts() { FSCatalogSetMountTableSourceForTesting(nullptr, nullptr); }
};

TEST_F(MediaListFileActionsTest, VolumesAreListedAndAnIPodWithTheDefaultSort)
{
    // One song is made and then copied four times, which needs only one run of ffmpeg.
    const QString song = make(MediaKind::MP3v24, QStringLiteral("song.mp3"));
    if (song.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    const QString media = path(QStringLiteral("mnt/Media")), player = path(QStringLiteral("mnt/Player"));
    // The iPod_Control/Music folder is what sets Player apart from Media in this test. The songs
    // lie in F00 below it, where browseiPod has to find them.
    const QString music = player + QStringLiteral("/iPod_Control/Music/F00");
    ASSERT_TRUE(QDir().mkpath(media) && QDir().mkpath(music));
    for (const QString& copy : {media + "/a.mp3", media + "/b.mp3", music + "/c.mp3", music + "/d.mp3"})
        ASSERT_TRUE(QFile::copy(song, copy));

    // Held in an optional so the table can be exchanged in the middle of the test. It has to be in
    // place before the window opens, as the pop-up is checked right after that.
    std::optional<FakeMounts> mounts(std::in_place, path(QStringLiteral("mounts")), QStringList{media, player});
    QStringList titles;
    // The root is left out here because the pop-up does not list it either: its three items are
    // the empty one and the two volumes, in this same order.
    for (const auto& volume : VolumesPopUpButton::mountedVolumes()) {
        if (volume.second != QLatin1String("/"))
            titles << volume.first;
    }
    ASSERT_EQ(2, titles.size());
    auto window = open();
    VolumesPopUpButton* popUp = window->volumesPopup();
    ASSERT_EQ(3, popUp->count());
    EXPECT_EQ(QString(), popUp->itemText(0));
    EXPECT_EQ(titles, (QStringList{popUp->itemText(1), popUp->itemText(2)}));

    // A volume chosen in the pop-up: its files, under its title.
    popUp->setCurrentIndex(1);
    window->volumesPopupChanged();
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(2, window->getNumberOfEntries());
    EXPECT_EQ(LocalizedString("kVolumeMediaList").arg(titles[0]), window->window()->windowTitle());
    EXPECT_TRUE(window->sortState().main.isEmpty());

    // The iPod: its music folder, sorted by the default columns.
    window->browseiPod();
    // The wait includes the sort because the checks below read it. It was still empty after the
    // volume listing, so an old value cannot end the wait early.
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy() && !window->sortState().main.isEmpty(); }));
    ASSERT_EQ(2, window->getNumberOfEntries());
    EXPECT_TRUE(cell(window.get(), 0, "filename").toString().startsWith(music));
    EXPECT_EQ(LocalizedString("kVolumeMediaList").arg(titles[1]), window->window()->windowTitle());
    // Goes through the shown columns in order and keeps the later of filetype and artist. If
    // filetype stands before artist, artist is expected as the main sort.
    QString lastDefault;
    for (const QString& column : window->shownColumnIdentifiers()) {
        if (column == QLatin1String("filetype") || column == QLatin1String("artist"))
            lastDefault = column;
    }
    EXPECT_EQ(lastDefault, window->sortState().main);

    // The empty item empties the list; without an iPod the list stays and the status says so.
    popUp->setCurrentIndex(0);
    window->volumesPopupChanged();
    EXPECT_EQ(0, window->getNumberOfEntries());
    // Fills the list with the first volume's two songs again, so there is something to keep when
    // no iPod is found.
    popUp->setCurrentIndex(1);
    window->volumesPopupChanged();
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    // emplace destroys the old FakeMounts before it builds the new one. The other way round, the
    // old destructor would take out the source just set.
    mounts.emplace(path(QStringLiteral("mounts")), QStringList{media});
    QTest::mousePress(popUp, Qt::LeftButton); // a click fills the pop-up anew
    popUp->hidePopup();
    EXPECT_EQ(2, popUp->count());
    window->browseiPod();
    EXPECT_EQ(LocalizedString("kNoiPodFound"), window->statusText());
    EXPECT_EQ(2, window->getNumberOfEntries());
    EXPECT_FALSE(window->isBusy());
    EXPECT_EQ(0, popUp->currentIndex());
}

TEST_F(MediaListFileActionsTest, TheToolbarShowsItsDefaultItemsAndItsMenuShowsOrHidesTheAllowedOnes)
{
    auto window = open();
    CustomizableToolbar* bar = window->toolbarView();
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(MediaListWindowController::toolbarDefaultItemIdentifiers(), bar->itemIdentifiers());
    // The order of this table counts: the identifiers, followed by the four standard toolbar
    // items, are compared in sequence with the allowed list.
    const struct {
        const char* identifier;
        const char* label;
    } items[] = {{"quickedit", "kQuickEditNameKey"}, {"quickchange", "kQuickChangeNameKey"}, {"copyto", "kCopyToKey"},
                 {"trash", "kTrashNameKey"},         {"reveal", "kRevealNameKey"},           {"play", "kPlayNameKey"},
                 {"add-files", "kAddFilesNameKey"}};
    QStringList allowed;
    for (const auto& item : items) {
        allowed << QLatin1String(item.identifier);
        QAction* action = bar->itemAction(QLatin1String(item.identifier));
        ASSERT_NE(nullptr, action) << item.identifier;
        EXPECT_EQ(LocalizedString(item.label), action->text());
        EXPECT_FALSE(action->toolTip().isEmpty());
        // A QIcon whose image cannot be loaded still counts as an icon but yields a null pixmap,
        // so the pixmap is what gets checked.
        EXPECT_FALSE(action->icon().pixmap(32, 32).isNull()) << item.identifier;
        EXPECT_TRUE(action->isEnabled());
    }
    allowed << QLatin1String(kToolbarCustomizeItemIdentifier) << QLatin1String(kToolbarFlexibleSpaceItemIdentifier)
            << QLatin1String(kToolbarSpaceItemIdentifier) << QLatin1String(kToolbarSeparatorItemIdentifier);
    EXPECT_EQ(allowed, MediaListWindowController::toolbarAllowedItemIdentifiers());
    EXPECT_EQ(nullptr, window->toolbar(bar, QStringLiteral("print"), true));

    // The items run their commands: without a selection these only say so.
    bar->itemAction(QStringLiteral("reveal"))->trigger();
    EXPECT_EQ(LocalizedString("kNoFilesSelectedToReveal"), window->statusText());
    bar->itemAction(QStringLiteral("copyto"))->trigger();
    EXPECT_EQ(LocalizedString("kNoFilesSelectedToCopy"), window->statusText());

    // Hidden from the menu, and so in the next window; shown again where the defaults put it.
    std::unique_ptr<QMenu> menu(bar->makeCustomizeMenu(nullptr));
    // This is the menu's own checkable action, found by the item identifier as its object name,
    // and not the toolbar's action of that identifier. It belongs to the menu.
    QAction* trash = menu->findChild<QAction*>(QStringLiteral("trash"));
    ASSERT_NE(nullptr, trash);
    EXPECT_TRUE(trash->isChecked());
    trash->trigger();
    EXPECT_FALSE(bar->itemIdentifiers().contains(QStringLiteral("trash")));
    EXPECT_EQ(nullptr, bar->itemAction(QStringLiteral("trash")));
    window->close();
    auto next = open();
    CustomizableToolbar* nextBar = next->toolbarView();
    EXPECT_FALSE(nextBar->itemIdentifiers().contains(QStringLiteral("trash")));
    nextBar->setItemShown(QStringLiteral("trash"), true);
    // Comparing the whole list checks the place of the restored item as well as its presence.
    EXPECT_EQ(MediaListWindowController::toolbarDefaultItemIdentifiers(), nextBar->itemIdentifiers());
}

} // namespace
