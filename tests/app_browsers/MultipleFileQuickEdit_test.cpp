// The multi-file Quick Edit window on real files: what a load shows and enables, pins, the dirty
// mark, what a save writes (read back by our reader and mutagen, the audio unchanged), the save
// question on every way of leaving a file, renames, the artwork applied to every file, closing.
#include "BrowsersTestSupport.h"
#include "engine/NativePaths.h"

#include "app/browsers/MultipleFileQuickEditWindowController.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "desktop/AutoSave.h"
#include "desktop/ControlValues.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "engine/EventLog.h"
#include "support/Files.h"
#include "support/PassThroughMount.h"
#include "support/SaveRefusals.h"
#include "support/UnfinishedSaves.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// Each name is looked up as an outlet, so it must match a button of the window exactly. The list
// is also the expected set of remembered pins: GroupedPinsAreRememberedUnlessTheDefaultSaysNot
// wants these off in a first window and on in the second, so a pin that joins or leaves the
// remembered group has to change here too.
const QStringList kGroupedPins = {
    "buttonPinAlbumArtist", "buttonPinAlbum",      "buttonPinArtist",     "buttonPinEncoder",
    "buttonPinArtwork",     "buttonPinLyrics",     "buttonPinBPM",        "buttonPinComment",
    "buttonPinComposer",    "buttonPinDiskNumber", "buttonPinTotalDisks", "buttonPinGenre",
    "buttonPinCompilation", "buttonPinTitle",      "buttonPinGrouping",   "buttonPinTrackNumber",
    "buttonPinTotalTracks", "buttonPinYear",       "buttonPinID3v1",      "buttonPinID3v2",
};

using Window = MultipleFileQuickEditWindowController;

// Drives the window through its named widgets, as a user would: openOn lists files, select loads
// one, type edits a field, click presses a button. The tests then compare the form, the title's
// trailing * and the tags read back from disk. Questions are answered by a prompter that must be
// in scope before the click that raises them.
class MultipleFileQuickEditTest : public MediaListTest
{
  protected:
    // Clears the defaults that carry state from one window to the next, such as the pin switch and
    // the artwork drawer state. Without this, how one test closed its window could decide how the
    // next test's window starts.
    void SetUp() override
    {
        MediaListTest::SetUp();
        NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("MultipleFileQuickEditWindowController"));
        NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kMultipleQuickEditDontRememberPinStates));
        NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kMultipleQuickEditArtworkDrawerStateKey));
        // The requested delay is dropped and the work is posted with a zero timer. It still runs
        // from the event loop after the current call has returned, so the order stays as with a
        // real delay but the tests don't wait for it.
        MediaFileToolSheetWindowController::setDelayScheduler(
            [](int, std::function<void()> work) { QTimer::singleShot(0, std::move(work)); });
    }
    // The prompter is a local made before the base tear-down, so it can answer 0 (Don't Save)
    // while that runs. The delay scheduler is put back last, so that work begun during the
    // tear-down still goes through the zero timer.
    void TearDown() override
    {
        // A window left with changes closes without them.
        ScriptedPrompter dontSave({}, 0);
        MediaListTest::TearDown();
        MediaFileToolSheetWindowController::setDelayScheduler({});
    }

    // Lists the files but leaves loading one to the caller. An empty list is fine and gives a
    // window with no file. The shared pointer returned has to be kept: the tests work through a
    // raw pointer taken from it, which is good only while the window lives.
    std::shared_ptr<Window> openOn(const QStringList& paths)
    {
        auto window = Window::make();
        window->loadWindow();
        window->addFilesArray(paths);
        window->showWindow(nullptr);
        return window;
    }
    // A window on the files with the first one loaded.
    std::shared_ptr<Window> openOnFirstOf(const QStringList& paths)
    {
        auto window = openOn(paths);
        select(window.get(), 0);
        return window;
    }
    // Sets the table's selection and then calls the load itself, without going through a button.
    // The tests use it while the form has no unsaved edits; leaving an edited file is tested
    // through the buttons, close, allowSelectionChange and fileListingOrderChanged.
    static void select(Window* window, int row)
    {
        window->fileListTable()->selectRowsFromArray({row});
        window->loadSelectedFile();
    }
    // Looks a widget up by outlet name. The result is used unchecked, so the name must exist and T
    // must be a type the widget has; QWidget is enough where just the enabled state is asked.
    template <class T> static T* get(Window* window, const char* name) { return window->outlet<T>(name); }
    static QLineEdit* line(Window* window, const char* name) { return get<QLineEdit>(window, name); }
    // QLineEdit emits textEdited for a user's typing but not for setText, so the signal is sent by
    // hand. Without it the window would not be told of an edit, and the dirty mark would not
    // follow the text.
    static void type(Window* window, const char* name, const QString& text)
    {
        QLineEdit* field = line(window, name);
        field->setText(text);
        emit field->textEdited(text);
    }
    // QAbstractButton::click does nothing on a disabled button and reports nothing, so a wrong
    // enabled state shows up in the checks that follow the click, not here.
    static void click(Window* window, const char* name) { get<QAbstractButton>(window, name)->click(); }
    // The title has the form "QuickEdit [a.mp3]", with a * at the end while the form differs from
    // the file. The tests read the dirty state from it.
    static QString title(Window* window) { return window->window()->windowTitle(); }
};

// Four kinds of file are loaded one after another in the same window, so each load is also checked
// against what the load before it left enabled or filled in.
TEST_F(MultipleFileQuickEditTest, LoadingShowsTheFileAndEnablesWhatItsKindHas)
{
    const QString mp3 = make(MediaKind::MP3v23, "a.mp3");
    const QString m4a = make(MediaKind::M4A, "b.m4a", {{"title", "Movie Title"}, {"album", "Other"}});
    const QString wav = make(MediaKind::WAV, "c.wav", {{"title", "Wave Title"}});
    const QString aif = make(MediaKind::AIFF, "d.aif", {{"title", "Aiff Title"}});
    if (mp3.isEmpty() || m4a.isEmpty() || wav.isEmpty() || aif.isEmpty())
        GTEST_SKIP() << "ffmpeg and mutagen are needed";
    // The WAV and AIFF titles are written again through the engine's own setter, with 0 for the
    // tag version flags, so what the form shows for them below rests on our writer and reader
    // together.
    for (const auto& [file, text] : {std::pair{wav, "Wave Title"}, std::pair{aif, "Aiff Title"}})
        ASSERT_TRUE(change(file, [text](MediaFileRef ref) { MediaFileSetString(ref, kMediaFileDataIDTitle, text); }, 0));
    auto window = openOn({mp3, m4a, wav, aif});
    Window* w = window.get();
    ASSERT_EQ(4, w->fileListTable()->itemCount());

    select(w, 0);
    EXPECT_EQ(mp3, w->currentFilePath());
    // No tags were passed to make for this file, so the title, the track number 3 and the total 12
    // are the default tags.
    EXPECT_EQ(QStringLiteral("Test Title"), line(w, "textFieldTitle")->text());
    EXPECT_EQ(QStringLiteral("3"), line(w, "textFieldTrackNumber")->text());
    EXPECT_EQ(QStringLiteral("12"), line(w, "textFieldTotalTracks")->text());
    EXPECT_EQ(QStringLiteral("a.mp3"), line(w, "textFieldFileName")->text());
    EXPECT_EQ(QStringLiteral("QuickEdit [a.mp3]"), title(w));
    // In this pop-up index 2 is ID3v2.3 and index 3 is ID3v2.4: the save test picks 3 for a 2.3
    // file and mutagen then reads version 2.4.0.
    auto* v2 = get<QComboBox>(w, "popUpButtonID3v2");
    EXPECT_TRUE(v2->isEnabled());
    EXPECT_EQ(2, v2->currentIndex()); // ID3v2.3
    EXPECT_TRUE(get<QTextEdit>(w, "textViewLyrics")->isEnabled());
    EXPECT_FALSE(line(w, "textFieldTVShow")->isEnabled());

    select(w, 1);
    EXPECT_EQ(QStringLiteral("Movie Title"), line(w, "textFieldTitle")->text());
    EXPECT_FALSE(v2->isEnabled());
    EXPECT_EQ(2, v2->currentIndex()); // kept from the MP3 file
    // The TV show field was off for the MP3 file just above and must come on here, so the load has
    // to switch fields both ways, not just turn some off.
    for (const char* name : {"textFieldTVShow", "textFieldTVNetwork", "textFieldTVEpisodeID", "textFieldTVSeason",
                             "popUpButtonVideoKind", "buttonPinTVKind", "buttonPinCopyright"})
        EXPECT_TRUE(get<QWidget>(w, name)->isEnabled()) << name;
    EXPECT_TRUE(get<QWidget>(w, "imageViewArtwork")->isEnabled());
    EXPECT_FALSE(get<QWidget>(w, "textViewLyrics")->isEnabled());

    // WAV and AIFF are held to one list of disabled controls: lyrics, artwork, encoder,
    // compilation, both ID3 pop-ups and the TV fields.
    for (int row : {2, 3}) {
        select(w, row);
        EXPECT_EQ(row == 2 ? QStringLiteral("Wave Title") : QStringLiteral("Aiff Title"),
                  line(w, "textFieldTitle")->text());
        for (const char* name :
             {"textViewLyrics", "buttonPinLyrics", "buttonClearLyrics", "checkboxCompilation", "imageViewArtwork",
              "buttonPinArtwork", "buttonFindArtwork", "buttonClearArtwork", "buttonApplyArtworkToAllFiles",
              "textFieldEncoder", "buttonPinEncoder", "popUpButtonID3v1", "popUpButtonID3v2", "textFieldTVShow",
              "popUpButtonVideoKind"})
            EXPECT_FALSE(get<QWidget>(w, name)->isEnabled()) << row << " " << name;
        // The counter-check to the list above: the form as a whole is not disabled, a plain text
        // field still works.
        EXPECT_TRUE(line(w, "textFieldArtist")->isEnabled());
    }
}

// The albums are First, Second, First. Pinning the first one therefore gives a file whose own
// album differs from the pinned text (b.mp3, dirty on arrival) and one whose album equals it
// (c.mp3, clean on arrival).
TEST_F(MultipleFileQuickEditTest, APinnedAlbumIsKeptAndMarksTheNextFileWhenItsAlbumDiffers)
{
    const QString a = make(MediaKind::MP3v24, "a.mp3", {{"album", "First"}});
    const QString b = make(MediaKind::MP3v24, "b.mp3", {{"album", "Second"}});
    const QString c = make(MediaKind::MP3v24, "c.mp3", {{"album", "First"}});
    if (a.isEmpty() || b.isEmpty() || c.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn({a, b, c});
    Window* w = window.get();
    select(w, 0);
    // The pin is set while a.mp3 is loaded, so the text it carries to the next file is "First".
    click(w, "buttonPinAlbum");
    ASSERT_TRUE(get<QAbstractButton>(w, "buttonPinAlbum")->isChecked());

    click(w, "buttonNext");
    EXPECT_EQ(b, w->currentFilePath());
    // The pinned "First" stands in the form although b.mp3 holds "Second". Dirty means different
    // from the loaded file, not edited by hand, so the title has its * and the field its colour
    // before anything is typed.
    EXPECT_EQ(QStringLiteral("First"), line(w, "textFieldAlbum")->text());
    EXPECT_EQ(QStringLiteral("QuickEdit [b.mp3]*"), title(w));
    EXPECT_EQ(DirtyControlColor(), ControlBackgroundColor(line(w, "textFieldAlbum")));

    // Typing the file's own album back clears the mark at once.
    type(w, "textFieldAlbum", QStringLiteral("Second"));
    EXPECT_EQ(QStringLiteral("QuickEdit [b.mp3]"), title(w));
    // Puts the pinned text back so that the form is dirty again; on a clean form the Next below
    // would have nothing to ask about.
    type(w, "textFieldAlbum", QStringLiteral("First"));

    // Next saves when asked; the third file's own album equals the pinned one.
    ScriptedPrompter prompter({1});
    click(w, "buttonNext");
    EXPECT_EQ(1, prompter.questions().size());
    EXPECT_EQ(c, w->currentFilePath());
    EXPECT_EQ(QStringLiteral("QuickEdit [c.mp3]"), title(w));
    // Answer 1 was Save, so the pinned album has replaced b.mp3's own "Second" on disk.
    EXPECT_EQ(QStringLiteral("First"), MutagenText(ReadTagsWithMutagen(b), "TALB"));
}

TEST_F(MultipleFileQuickEditTest, GroupedPinsAreRememberedUnlessTheDefaultSaysNot)
{
    // Opens an empty window and reads the grouped pins before anything touches them. The window is
    // returned with the states to keep it alive for the clicks and the close that follow.
    auto open = [this] {
        auto window = openOn({});
        QList<bool> states;
        for (const QString& pin : kGroupedPins)
            states << get<QAbstractButton>(window.get(), pin.toLatin1().constData())->isChecked();
        return std::make_pair(window, states);
    };
    {
        auto [window, states] = open();
        EXPECT_FALSE(states.contains(true));
        click(window.get(), "buttonEnablePins");
        // setChecked gives a checked pin whatever Enable Pins did to this button, where a click
        // could toggle it back off. The pin is on when the window closes, so finding it off in the
        // next window shows that it was not remembered.
        get<QAbstractButton>(window.get(), "buttonPinTVShow")->setChecked(true);
        EXPECT_TRUE(window->close());
    }
    // Lets work that the close left in the event loop run before the next window reads the
    // remembered states.
    QApplication::processEvents();
    {
        auto [window, states] = open();
        EXPECT_FALSE(states.contains(false));
        // The other seven pins are not remembered.
        EXPECT_FALSE(get<QAbstractButton>(window.get(), "buttonPinTVShow")->isChecked());
        EXPECT_TRUE(window->close());
    }
    // The second window closed with the whole group on, so finding the group off in the third
    // comes from this default and not from pins that were saved as off.
    NSUserDefaultsExtensions::setBool(true, QString::fromLatin1(kMultipleQuickEditDontRememberPinStates));
    {
        auto [window, states] = open();
        EXPECT_FALSE(states.contains(true));
        EXPECT_TRUE(window->close());
    }
}

// One file goes through three saves: a title with a new tag version, then a BPM, then the removal
// of the ID3v2 tag. The audio's checksum is compared after the first and the last.
TEST_F(MultipleFileQuickEditTest, SavingWritesOnlyChangedFieldsWithTheChosenTagVersions)
{
    // 120.5 is chosen because the form shows it as 120. If a save wrote the form's text for fields
    // nobody edited, the file would come back with 120; it must still hold 120.5.
    QMap<QString, QString> tags = DefaultMediaTags();
    tags.insert("TBPM", "120.5");
    tags.insert("composer", "Old Composer");
    const QString mp3 = make(MediaKind::MP3v23, "a.mp3", tags);
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg and mutagen are needed";
    // The checksum is of the decoded audio, not of the file, because a tag that changes in size
    // moves the audio's bytes without changing the sound.
    const QString audio = DecodedAudioMD5(mp3);
    auto window = openOn({mp3});
    Window* w = window.get();
    select(w, 0);
    EXPECT_EQ(QStringLiteral("120"), line(w, "textFieldBPM")->text());
    type(w, "textFieldTitle", QStringLiteral("New Title"));
    EXPECT_EQ(QStringLiteral("QuickEdit [a.mp3]*"), title(w));
    // setCurrentIndex does not emit the activated signal that a user's choice does. Here the title
    // edit has already made the form dirty, so the new index just has to be read by the save.
    get<QComboBox>(w, "popUpButtonID3v2")->setCurrentIndex(3);
    click(w, "buttonSave");
    EXPECT_EQ(QStringLiteral("QuickEdit [a.mp3]"), title(w));

    QVariantMap read = ReadTagsWithMutagen(mp3);
    EXPECT_EQ(QStringLiteral("New Title"), MutagenText(read, "TIT2"));
    EXPECT_EQ(QStringLiteral("120.5"), MutagenText(read, "TBPM")); // not edited, not rewritten
    EXPECT_EQ(QStringLiteral("Old Composer"), MutagenText(read, "TCOM"));
    // The file was made with ID3v2.3, so 2.4.0 is the result of the pop-up's index 3.
    EXPECT_EQ(QVariantList({2, 4, 0}), read.value("id3version").toList());
    EXPECT_EQ(audio, DecodedAudioMD5(mp3));
    EXPECT_EQ(QStringLiteral("New Title"), line(w, "textFieldTitle")->text());
    // The file's row in the list shows what was saved, and stays selected.
    EXPECT_EQ(QStringLiteral("New Title"),
              w->fileListTable()->dataSource()->itemObject(0, QStringLiteral("title")).toString());
    // The save refreshes the list row, which must not cost the row its selection.
    EXPECT_EQ(QList<int>{0}, w->fileListTable()->getSelectedRowArray());
    SaveScreenshot(w->window(), QStringLiteral("MultipleFileQuickEditWindowController-AfterSave"));

    // Editing the BPM writes the integer.
    type(w, "textFieldBPM", QStringLiteral("98"));
    click(w, "buttonSave");
    EXPECT_EQ(QStringLiteral("98"), MutagenText(ReadTagsWithMutagen(mp3), "TBPM"));

    // Index 0 of the ID3v2 pop-up removes that tag.
    get<QComboBox>(w, "popUpButtonID3v1")->setCurrentIndex(2);
    get<QComboBox>(w, "popUpButtonID3v2")->setCurrentIndex(0);
    // With no other edit pending, the window has to learn of the choice itself, and
    // setCurrentIndex alone does not send activated. The signal is emitted by hand as a user's
    // pick would, and the * in the next check depends on it.
    emit get<QComboBox>(w, "popUpButtonID3v2")->activated(0);
    EXPECT_EQ(QStringLiteral("QuickEdit [a.mp3]*"), title(w));
    click(w, "buttonSave");
    // The pair matches the indexes picked above, 2 for ID3v1 and 0 for ID3v2, and the ID3v1 tag
    // has minor version 1.
    EXPECT_EQ(std::make_pair(2, 0), versions(mp3));
    EXPECT_EQ(1, id3v1Minor(mp3));
    EXPECT_EQ(audio, DecodedAudioMD5(mp3));
}

// Add Files offers files and folders in one panel, several at once; a folder is listed as a drop
// of it is, with its files.
TEST_F(MultipleFileQuickEditTest, AddFilesListsAFolderAndAFileChosenTogether)
{
    // The folder has to exist before make puts a.mp3 and b.mp3 into it.
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    const QStringList made{make(MediaKind::MP3v24, QStringLiteral("folder/a.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("folder/b.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("single.mp3"))};
    // make answers with an empty string when it could not build a file, and QString() compares
    // equal to an empty string, so one failure among the three is enough to skip.
    if (made.contains(QString()))
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn({});
    Window* w = window.get();
    ScriptedFileChooser chooser;
    chooser.addFilesAnswer({path(QStringLiteral("folder")), made[2]});
    click(w, "buttonAddFiles");
    // A single entry means that one panel was asked for, and its text says that the panel allowed
    // files, folders and several choices together.
    EXPECT_EQ(QStringList{QStringLiteral("files and folders several")}, chooser.kindsAsked());
    QStringList listed;
    for (const QString& file : w->fileListTable()->arrayOfFilesInList())
        listed << QFileInfo(file).fileName();
    // Sorted because the order of the rows is not what is tested: the folder must give its two
    // files and the single file must stand beside them.
    listed.sort();
    EXPECT_EQ((QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("single.mp3")}), listed);
}

// The program's own Add Files panel (a FilesAndFoldersDialog, the non-native Qt panel), shown
// without a modal loop and driven by the test as a user would; it answers what its Open took.
class DrivenAddFilesPanel : public FileChooser
{
  public:
    // Installs itself as the shared chooser, and the destructor sets that back to null. Only one
    // may therefore live at a time: if two overlapped, the end of the first would also remove the
    // second.
    explicit DrivenAddFilesPanel(std::function<void(FilesAndFoldersDialog*)> drive) : drive_(std::move(drive))
    {
        FileChooser::setSharedChooser(this);
    }
    ~DrivenAddFilesPanel() override { FileChooser::setSharedChooser(nullptr); }
    // This and the next two overrides record a failure if the window asks for another kind of
    // panel. ADD_FAILURE does not stop the test, so they also return an empty answer, as a
    // cancelled panel would.
    QStringList chooseFiles(QWidget*, const QString&, const QString&, const QStringList&, bool) override
    {
        ADD_FAILURE() << "a panel of files only";
        return {};
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override
    {
        ADD_FAILURE() << "a panel of folders only";
        return {};
    }
    QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        ADD_FAILURE() << "a save panel";
        return {};
    }
    // Shows the dialog instead of calling exec, so drive_ can act on it in the same call. drive_
    // must accept or reject before it returns: a dialog that was not accepted counts as cancelled,
    // gives an empty list and is destroyed on return.
    QStringList chooseFilesAndFolders(QWidget* window, const QString& title, const QString& startFolder, bool files,
                                      bool folders, bool multiple) override
    {
        EXPECT_TRUE(files && folders && multiple);
        FilesAndFoldersDialog dialog(window, title, startFolder, multiple);
        dialog.show();
        drive_(&dialog);
        return dialog.result() == QDialog::Accepted ? dialog.chosenPaths() : QStringList();
    }

  private:
    std::function<void(FilesAndFoldersDialog*)> drive_;
};

// Shows `folder` in the panel and waits until its listing holds `rows` rows; the view shown.
QAbstractItemView* ShowFolder(FilesAndFoldersDialog* dialog, const QString& folder, int rows)
{
    // The file system model reads a folder in the background, so its rows arrive some time after
    // setDirectory returns.
    dialog->setDirectory(folder);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    // The panel holds both a list view and a tree view and shows one of them, depending on its
    // view mode. The list is taken if it is visible, otherwise the tree.
    QAbstractItemView* view = list && list->isVisible() ? static_cast<QAbstractItemView*>(list) : tree;
    if (!view)
        return nullptr;
    WaitUntil([view, rows] { return view->model()->rowCount(view->rootIndex()) == rows; });
    // The count is looked at again because the wait may have ended by running out of time. The
    // null then fails the caller's ASSERT_TRUE before it clicks in a half-filled view.
    return view->model()->rowCount(view->rootIndex()) == rows ? view : nullptr;
}

// The asserts need a function returning void, and a failed one leaves just this function, not the
// caller. Checking that Open is enabled keeps a click that had no effect from being taken for a
// panel that refused the names and stayed open.
void ClickOpen(FilesAndFoldersDialog* dialog)
{
    auto* open = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
}

// Add Files takes only what the user named or selected. A name field with an empty quoted name,
// an unclosed quote (the panel reads either as its own folder) or a name of nothing says which
// with Qt's not-found message, adds nothing and keeps the panel open; whole names add those files
// once; the folder selected in its parent adds its files once.
TEST_F(MultipleFileQuickEditTest, AddFilesTakesOnlyTheNamesTypedOrTheFolderSelected)
{
    // mkpath makes both levels at once. The folder then holds four entries, the files a, b and c
    // and the folder inner, which is the count ShowFolder waits for below.
    QDir(dir_.path()).mkpath(QStringLiteral("music/inner"));
    const QStringList made{make(MediaKind::MP3v24, QStringLiteral("music/a.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("music/b.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("music/c.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("music/inner/d.mp3"))};
    if (made.contains(QString()))
        GTEST_SKIP() << "ffmpeg is needed";
    const QString music = path(QStringLiteral("music"));
    // Cuts each path down to what starts at "music/", so a file in the temporary folder reads
    // "music/a.mp3" and one deeper down "music/inner/d.mp3". Sorting makes the comparison
    // independent of the row order, while a file listed twice would still show up twice.
    const auto listed = [](Window* w) {
        QStringList names;
        for (const QString& file : w->fileListTable()->arrayOfFilesInList())
            names << QDir(file).path().mid(QDir(file).path().indexOf(QLatin1String("music/")));
        names.sort();
        return names;
    };
    struct Case {
        const char* typed;
        const char* notFound; // the name the panel says it did not find; none: the files are added
        QStringList added;
    };
    // The first four rows must add nothing although a.mp3 exists in each: one bad name refuses the
    // whole line. The name reported keeps its quotes where they are the trouble, as in "c.mp with
    // its opening quote, while gone.mp3 is reported bare. The last row is the control, where the
    // same kind of input is accepted.
    const Case cases[] = {
        {R"("a.mp3" "b.mp3" "")", R"("")", {}},
        {R"("a.mp3" "b.mp3" ")", R"(")", {}},
        {R"("a.mp3" "b.mp3" "c.mp)", R"("c.mp)", {}},
        {R"("a.mp3" "gone.mp3")", "gone.mp3", {}},
        {R"("a.mp3" "b.mp3")", nullptr, {"music/a.mp3", "music/b.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new window for each case, so the list starts empty and holds just what this case
        // added.
        auto window = openOn({});
        Window* w = window.get();
        ScriptedPrompter prompter;
        bool stayedOpen = false;
        // The lambda captures locals by reference, which is sound because the panel calls it
        // during the click on Add Files below. A failed assert inside leaves only the lambda; the
        // dialog then counts as cancelled and the checks after the click still run.
        DrivenAddFilesPanel panel([&](FilesAndFoldersDialog* dialog) {
            ASSERT_TRUE(ShowFolder(dialog, music, 4));
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(field);
            field->setFocus();
            // Typed key by key, so the panel sees the same edits as from a keyboard.
            QTest::keyClicks(field, QString::fromUtf8(c.typed));
            ClickOpen(dialog);
            // Accepting hides the dialog, so one still visible right after Open has refused the
            // names.
            stayedOpen = dialog->isVisible();
            if (c.notFound && QLatin1String(c.notFound) == QLatin1String(R"("")"))
                SaveScreenshot(dialog, QStringLiteral("FilesAndFoldersDialog-NotFound"));
            // Ends the refused panel as Cancel does, so that its result is not Accepted and no
            // path is returned.
            if (stayedOpen)
                dialog->reject();
        });
        click(w, "buttonAddFiles");
        EXPECT_EQ(c.added, listed(w));
        EXPECT_EQ(c.notFound != nullptr, stayedOpen);
        if (c.notFound) {
            // The expected message is taken from QFileDialog's own translation context, so the
            // comparison holds whatever language Qt is using.
            ASSERT_EQ(1, prompter.questions().size());
            EXPECT_EQ(QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                          .arg(QString::fromUtf8(c.notFound)),
                      prompter.questions().first().title);
        } else {
            EXPECT_TRUE(prompter.questions().isEmpty());
        }
        window->window()->close();
    }

    // The folder selected in the folder above it: its files, each once.
    auto window = openOn({});
    Window* w = window.get();
    DrivenAddFilesPanel panel([&](FilesAndFoldersDialog* dialog) {
        // The temporary folder holds just music, hence the single row to wait for.
        QAbstractItemView* view = ShowFolder(dialog, dir_.path(), 1);
        ASSERT_TRUE(view);
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        ASSERT_TRUE(model);
        const QModelIndex row = model->index(music);
        // The music row must be a direct child of the folder on show; otherwise its visualRect
        // would not be a place in this listing to click on.
        ASSERT_EQ(view->rootIndex(), row.parent());
        // visualRect is in viewport coordinates, so the click goes to the viewport, not to the
        // view. A single click selects the folder without entering it, and Open then takes it as
        // the choice.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        ClickOpen(dialog);
    });
    ScriptedPrompter prompter;
    click(w, "buttonAddFiles");
    // The folder brings in its subfolder's d.mp3 as well, and each file appears once.
    EXPECT_EQ((QStringList{"music/a.mp3", "music/b.mp3", "music/c.mp3", "music/inner/d.mp3"}), listed(w));
    EXPECT_TRUE(prompter.questions().isEmpty());
    SaveScreenshot(w->window(), QStringLiteral("MultipleFileQuickEdit-FolderAdded"));
}

TEST_F(MultipleFileQuickEditTest, TheMediaKindIsWrittenAtEverySaveAndClearedArtworkIsRemoved)
{
    const QString m4a = make(MediaKind::M4A, "a.m4a");
    const QString mp3 = make(MediaKind::MP3v24, "b.mp3");
    if (m4a.isEmpty() || mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg and mutagen are needed";
    QImage cover(40, 30, QImage::Format_RGB32);
    cover.fill(Qt::red);
    const QByteArray jpeg = JPEGDataFromImage(cover, kBitmapImageFileTypeJPEG);
    // The cover is put in through the engine beforehand, so the window starts from files that
    // already have a picture. The ID3v2.4 flag is passed for both files, though only the MP3 has
    // such a tag.
    for (const QString& file : {m4a, mp3})
        ASSERT_TRUE(change(
            file, [&](MediaFileRef ref) { MediaFileSetData(ref, kMediaFileDataIDArtwork, jpeg.constData(), jpeg.size()); },
            kMediaFileUpdateID3v24));
    const QString audio = DecodedAudioMD5(m4a);
    auto window = openOn({m4a, mp3});
    Window* w = window.get();
    select(w, 0);
    EXPECT_EQ(QSize(40, 30), get<MediaFileImageView>(w, "imageViewArtwork")->image().size());
    type(w, "textFieldComment", QStringLiteral("note"));
    click(w, "buttonSave");
    QVariantMap read = ReadTagsWithMutagen(m4a);
    EXPECT_EQ(QStringLiteral("note"), MutagenText(read, QString::fromUtf8("\xc2\xa9" "cmt")));
    // stik is the MP4 atom for the media kind. Only the comment was edited, so its presence shows
    // that the save writes the kind without being asked; the one picture shows that the cover
    // survived that save.
    EXPECT_TRUE(read.value("tags").toMap().contains("stik"));
    EXPECT_EQ(1, read.value("pictures").toList().size());

    // Clearing is done for both files because the picture is stored differently in an MP4 atom and
    // in an ID3 frame. An emptied view has to count as an edit, or the save would have no reason
    // to remove anything.
    for (int row : {0, 1}) {
        select(w, row);
        click(w, "buttonClearArtwork");
        EXPECT_TRUE(title(w).endsWith('*')) << row;
        click(w, "buttonSave");
        EXPECT_TRUE(ReadTagsWithMutagen(row == 0 ? m4a : mp3).value("pictures").toList().isEmpty()) << row;
    }
    EXPECT_EQ(audio, DecodedAudioMD5(m4a));
}

TEST_F(MultipleFileQuickEditTest, LargeFilesAreSavedUnderTheProgressSheet)
{
    const QString small = make(MediaKind::MP3v24, "small.mp3");
    const QString large = make(MediaKind::MP3v24, "large.mp3");
    if (small.isEmpty() || large.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    // 22020096 is 21 × 1024 × 1024. The first file is one byte short of it and must be saved
    // without the sheet, the second has exactly that size and must show it. truncate lengthens the
    // files with zero bytes, so no large audio has to be made.
    ASSERT_EQ(0, truncate(NativePathBytes(small).constData(), 22020095));
    ASSERT_EQ(0, truncate(NativePathBytes(large).constData(), 22020096));
    auto window = openOn({small, large});
    Window* w = window.get();
    select(w, 0);
    click(w, "buttonSave");
    EXPECT_EQ(0, w->progressSheetShowCount());
    select(w, 1);
    click(w, "buttonSave"); // nothing changed
    // The count runs over the window's whole life, so it goes from 0 to 1 here. The size alone
    // decides: the sheet is shown even for a save with nothing to change, and it is hidden again
    // when the click returns.
    EXPECT_EQ(1, w->progressSheetShowCount());
    EXPECT_FALSE(get<QWidget>(w, "progressSheet")->isVisible());
}

TEST_F(MultipleFileQuickEditTest, ButtonsFollowTheSelectionAndNavigationAsksAboutChanges)
{
    QStringList files;
    // Each title is the file's own name, so a title read back later tells at once whether that
    // file was written.
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        files << make(MediaKind::MP3v24, name, {{"title", QString::fromLatin1(name)}});
    if (files.contains(QString()))
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn(files);
    Window* w = window.get();
    // Gives one digit for each button in the order of the names, 1 for enabled. "01000001" thus
    // means that just Next and Remove All can be used.
    auto states = [w] {
        QString text;
        for (const char* name : {"buttonPrevious", "buttonNext", "buttonSave", "buttonSaveAndNext",
                                 "buttonRevealInFinder", "buttonPlay", "buttonRemove", "buttonRemoveAll"})
            text += get<QAbstractButton>(w, name)->isEnabled() ? '1' : '0';
        return text;
    };
    // The states are refreshed by hand, so the first check does not depend on when the cleared
    // selection is noticed.
    w->fileListTable()->clearSelection();
    w->updateButtonStates();
    EXPECT_EQ(QStringLiteral("01000001"), states());
    click(w, "buttonNext"); // no selection: the first row
    EXPECT_EQ(files[0], w->currentFilePath());
    // On the first row just Previous is off. On the middle row below, nothing is off.
    EXPECT_EQ(QStringLiteral("01111111"), states());
    click(w, "buttonNext");
    EXPECT_EQ(QStringLiteral("11111111"), states());

    // Cancel keeps the file and its edit; Don't Save drops the edit; Save writes it.
    ScriptedPrompter prompter({-1, 0, 1});
    // Three answers are queued for three attempts to leave b.mp3 with an edit. They are used up in
    // order, so an extra or a lacking question would shift the answers after it.
    type(w, "textFieldTitle", QStringLiteral("edited"));
    click(w, "buttonNext");
    EXPECT_EQ(files[1], w->currentFilePath());
    EXPECT_EQ(QStringLiteral("edited"), line(w, "textFieldTitle")->text());
    EXPECT_EQ(LocalizedString("kSaveChangesTitleKey"), prompter.questions().value(0).title);
    EXPECT_EQ(LocalizedString("kDontSaveKey"), prompter.questions().value(0).alternateButton);
    click(w, "buttonPrevious");
    EXPECT_EQ(files[0], w->currentFilePath());
    // The dropped edit must not have reached the disk: b.mp3 still has the title it was made with.
    EXPECT_EQ(QStringLiteral("b.mp3"), MutagenText(ReadTagsWithMutagen(files[1]), "TIT2"));
    select(w, 1);
    type(w, "textFieldTitle", QStringLiteral("saved"));
    click(w, "buttonNext");
    EXPECT_EQ(files[2], w->currentFilePath());
    EXPECT_EQ(QStringLiteral("saved"), MutagenText(ReadTagsWithMutagen(files[1]), "TIT2"));
    // On the last row Next is off but Save and Next stays on, since it still has a save to do.
    EXPECT_EQ(QStringLiteral("10111111"), states());
    EXPECT_EQ(3, prompter.questions().size());

    // Save and Next on the last row saves and stays there.
    type(w, "textFieldTitle", QStringLiteral("last"));
    click(w, "buttonSaveAndNext");
    EXPECT_EQ(files[2], w->currentFilePath());
    EXPECT_EQ(QStringLiteral("QuickEdit [c.mp3]"), title(w));
    EXPECT_EQ(QStringLiteral("last"), MutagenText(ReadTagsWithMutagen(files[2]), "TIT2"));
    // Still three: Save and Next saves the edit itself and has no need to ask.
    EXPECT_EQ(3, prompter.questions().size());

    // Remove with a dirty file asks; Cancel leaves the list as it was, Don't Save removes the row.
    type(w, "textFieldTitle", QStringLiteral("x"));
    // Each answer is added just before the click that needs it, so the queue is empty in between.
    prompter.addAnswer(-1);
    click(w, "buttonRemove");
    EXPECT_EQ(3, w->fileListTable()->itemCount());
    prompter.addAnswer(0);
    click(w, "buttonRemove");
    EXPECT_EQ(2, w->fileListTable()->itemCount());
    // Remove takes the row out of the list and leaves the file alone: it still has the title from
    // the last real save.
    EXPECT_EQ(QStringLiteral("last"), MutagenText(ReadTagsWithMutagen(files[2]), "TIT2"));

    // Closing with Don't Save leaves no file open.
    select(w, 0);
    type(w, "textFieldTitle", QStringLiteral("y"));
    prompter.addAnswer(0);
    // The artwork drawer is shown before closing so that there is an open state to record. The 2
    // checked below is what the close stores for it.
    get<QWidget>(w, "drawerArtwork")->show();
    EXPECT_TRUE(w->close());
    // Closing has to let go of the media file as well, not just hide the window.
    EXPECT_EQ(nullptr, w->mediaFileRef());
    EXPECT_EQ(2, NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kMultipleQuickEditArtworkDrawerStateKey)));
    EXPECT_EQ(QStringLiteral("a.mp3"), MutagenText(ReadTagsWithMutagen(files[0]), "TIT2"));
}

// The real save question, answered by the Escape key or by closing it, is Cancel: Next, Remove
// and closing the window all keep the edited file loaded with its edit, and nothing is written.
TEST_F(MultipleFileQuickEditTest, EscapeOrClosingTheSaveQuestionKeepsTheEdits)
{
    const QString a = make(MediaKind::MP3v24, "a.mp3", {{"title", "A"}});
    const QString b = make(MediaKind::MP3v24, "b.mp3", {{"title", "B"}});
    if (a.isEmpty() || b.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOnFirstOf({a, b});
    Window* w = window.get();
    ASSERT_EQ(a, w->currentFilePath());
    // The edit is typed once and must last through all six rounds, two ways of dismissing times
    // three commands, so each round also checks what the one before it left.
    type(w, "textFieldTitle", QStringLiteral("edited"));
    // The whole file is read, not just its tags, so that any write at all would show in the
    // comparison at the end.
    const QByteArray bytes = [&a] {
        QFile file(a);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (auto action : {MessageBoxAnswerer::kPressEscape, MessageBoxAnswerer::kCloseWindow}) {
        for (const char* command : {"buttonNext", "buttonRemove", "close"}) {
            SCOPED_TRACE(std::string(command) + (action == MessageBoxAnswerer::kPressEscape ? " Escape" : " closed"));
            // A new answerer each round, so the count of one question belongs to this command
            // alone.
            MessageBoxAnswerer answerer(action);
            // close is a call on the window, not a button, so it can't go through click. Its false
            // result says that the window stayed open.
            if (QLatin1String(command) == QLatin1String("close"))
                EXPECT_FALSE(w->close());
            else
                click(w, command);
            ASSERT_EQ(1, answerer.questions().size());
            EXPECT_TRUE(answerer.questions()[0].startsWith(LocalizedString("kSaveChangesTitleKey")));
            EXPECT_EQ(a, w->currentFilePath());
            EXPECT_EQ(QStringLiteral("edited"), line(w, "textFieldTitle")->text());
            EXPECT_EQ(2, w->fileListTable()->itemCount());
            EXPECT_TRUE(w->window()->isVisible());
        }
    }
    SaveScreenshot(w->window(), QStringLiteral("MultipleFileQuickEditKeptEdits"));
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes, file.readAll());
    // The edit is still there after the last round, so the final close asks once more; answer 0
    // drops it and lets the window go.
    ScriptedPrompter prompter({0});
    EXPECT_TRUE(w->close());
}

TEST_F(MultipleFileQuickEditTest, AFailedSaveKeepsTheFileAndAReorderCancelKeepsTheEdits)
{
    const QString a = make(MediaKind::MP3v24, "a.mp3", {{"title", "A"}});
    const QString b = make(MediaKind::MP3v24, "b.mp3", {{"title", "B"}});
    if (a.isEmpty() || b.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOnFirstOf({a, b});
    Window* w = window.get();
    type(w, "textFieldTitle", QStringLiteral("edited"));

    // A drop that moved the selection: Cancel keeps the form and selects the loaded file again.
    ScriptedPrompter prompter({-1});
    // Moves the selection and then calls the list's order callback directly, which is what the
    // window sees when a drop has moved rows while a file is loaded with edits.
    w->fileListTable()->selectRowsFromArray({1});
    w->fileListingOrderChanged(w->fileListTable());
    EXPECT_EQ(a, w->currentFilePath());
    EXPECT_EQ(QStringLiteral("edited"), line(w, "textFieldTitle")->text());
    EXPECT_EQ(a, w->fileListTable()->getFirstSelectedItemPath());

    // The file vanished: Save in the question fails, the error names it and the form stays.
    const QString moved = path("elsewhere.mp3");
    // Moved away, not deleted, after it was loaded. The two answers added next are for two
    // messages: Save in the question, then the dismissal of the error that the failed save brings
    // up.
    ASSERT_TRUE(QFile::rename(a, moved));
    prompter.addAnswer(1);
    prompter.addAnswer(1);
    w->fileListTable()->selectRowsFromArray({1});
    // False refuses the new selection. The three questions by now are the reorder's, the save
    // question and the error.
    EXPECT_FALSE(w->allowSelectionChange(w->fileListTable()));
    ASSERT_EQ(3, prompter.questions().size());
    EXPECT_EQ(LocalizedString("kSavingFileChangesDetailedErrorTitleKey").arg("a.mp3"), prompter.questions()[2].title);
    EXPECT_EQ(a, w->currentFilePath());
    EXPECT_EQ(QStringLiteral("edited"), line(w, "textFieldTitle")->text());
    EXPECT_TRUE(title(w).endsWith('*'));
    // A failed save must not leave a new file at the old path either.
    EXPECT_FALSE(QFile::exists(a));
}

// A file touched on disk after it was loaded (its times set, as another program's write sets
// them) asks before it is written; a save that does not happen keeps the file loaded and
// selected with its edits.
TEST_F(MultipleFileQuickEditTest, ATouchedFileAsksFirstAndAFailedSaveKeepsTheFileAndItsEdits)
{
    const QString a = make(MediaKind::MP3v24, "a.mp3", {{"title", "A"}});
    const QString b = make(MediaKind::MP3v24, "b.mp3", {{"title", "B"}});
    if (a.isEmpty() || b.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOnFirstOf({a, b});
    Window* w = window.get();
    const QString changed = LocalizedString("kFileChangedOnDiskTitleKey").arg(QStringLiteral("a.mp3"));
    // Sets the access and modification times to one fixed second and leaves the content alone. The
    // system also moves the status change time on with each call, so a touch makes a difference
    // even in the third step, where the file already has these times.
    const auto touch = [](const QString& file) {
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        return utimensat(AT_FDCWD, NativePathBytes(file).constData(), times, 0) == 0;
    };

    // Cancel keeps the edit; Revert shows the file as it is; Save Anyway writes and moves on.
    const struct {
        // -1 is Cancel, 0 Revert and 1 Save Anyway. The other members give what the title field,
        // the file's title and the selected row must be after the click. The order counts: a.mp3
        // still holds "A" until the last step writes "Mine" and moves on to b.mp3, whose title is
        // "B".
        int answer;
        const char* button;
        const char* formAfter;
        const char* fileAfter;
        int rowAfter;
    } steps[] = {
        {-1, "buttonSave", "Mine", "A", 0},
        {0, "buttonSave", "A", "A", 0},
        {1, "buttonSaveAndNext", "B", "Mine", 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.answer);
        // Typed in the first and third steps. In the second the form still holds "Mine" from the
        // cancelled save, and that kept edit is what Revert has to throw away.
        if (line(w, "textFieldTitle")->text() != QStringLiteral("Mine"))
            type(w, "textFieldTitle", QStringLiteral("Mine"));
        ASSERT_TRUE(touch(a));
        ScriptedPrompter prompter({step.answer});
        click(w, step.button);
        ASSERT_EQ(1, prompter.questions().size());
        EXPECT_EQ(changed, prompter.questions()[0].title);
        EXPECT_EQ(QLatin1String(step.formAfter), line(w, "textFieldTitle")->text());
        EXPECT_EQ(QLatin1String(step.fileAfter), MutagenText(ReadTagsWithMutagen(a), "TIT2"));
        // value gives -1 when nothing is selected, so a lost selection fails the check without
        // reading past the end of the list.
        EXPECT_EQ(step.rowAfter, w->fileListTable()->getSelectedRowArray().value(0, -1));
        // Just Cancel leaves the form dirty: Revert shows the file's own tags again, and Save
        // Anyway has moved on to a clean file.
        EXPECT_EQ(step.answer == -1, title(w).endsWith('*'));
    }

    // The file went away: Save names the cause and keeps the file selected with its edit.
    type(w, "textFieldTitle", QStringLiteral("Kept"));
    // The last step left b.mp3 loaded, so this is the file that is taken away.
    ASSERT_TRUE(QFile::rename(b, path("gone.mp3")));
    ScriptedPrompter prompter({1});
    click(w, "buttonSave");
    ASSERT_EQ(1, prompter.questions().size());
    EXPECT_EQ(LocalizedString("kSavingFileChangesDetailedErrorTitleKey").arg("b.mp3"), prompter.questions()[0].title);
    // The status's name, and the cause in words.
    EXPECT_EQ(LocalizedString("kSavingFileChangesDetailedErrorExplanationKey").arg(QStringLiteral("fnfErr")) +
                  QLatin1Char(' ') + LocalizedString("kStatusCauseFileGoneKey"),
              prompter.questions()[0].text);
    EXPECT_EQ(b, w->currentFilePath());
    EXPECT_EQ(1, w->fileListTable()->getSelectedRowArray().value(0, -1));
    EXPECT_EQ(QStringLiteral("Kept"), line(w, "textFieldTitle")->text());
    EXPECT_TRUE(title(w).endsWith('*'));
}

// A save refused for each cause the file shows (no permission, a file that cannot be read, a
// read-only file system, an immutable file, an Ogg file removed, a folder that takes no new file
// for a grown tag in MP3, MP4, FLAC and Ogg files; FLAC files among them) names the cause in words,
// never a system error's text; the file stays selected with its edit.
TEST_F(MultipleFileQuickEditTest, ASaveRefusedSaysItsCauseInWords)
{
    // Each case works in its own folder, with a file of the kind it asks for; MP3 is used when the
    // case names none of the others.
    for (const SaveRefusalCase& c : SaveRefusalCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir_.path()).mkpath(c.folder));
        const QString file = make(c.ogg()    ? MediaKind::Ogg
                                  : c.mp4()  ? MediaKind::M4A
                                  : c.flac() ? MediaKind::FLAC
                                             : MediaKind::MP3v24,
                                  QString::fromStdString(c.fileName()), {{"title", "A"}});
        if (file.isEmpty())
            GTEST_SKIP() << "ffmpeg is needed";
        // ready answers with an empty string when the file is prepared, otherwise with the reason,
        // which the failed assert then prints.
        ASSERT_EQ("", c.ready(NativePathBytes(file).toStdString()));
        const std::string before = ReadFile(NativePathBytes(file).toStdString());
        auto window = openOnFirstOf({file});
        Window* w = window.get();
        // The case has a say in the text that is typed, so the later check compares with typed and
        // not with "Mine".
        const QString typed = QString::fromStdString(c.typed("Mine"));
        type(w, "textFieldTitle", typed);
        ScriptedPrompter prompter({1});
        {
            // The scene is armed after the file was loaded and edited, so it is the save that is
            // refused and not the load. Its scope ends right after the click, before the file is
            // read back.
            SaveRefusalScene scene(NativePathBytes(dir_.path()).toStdString(), NativePathBytes(file).toStdString());
            // A refusal that cannot be set up on this machine comes back as a reason. The case is
            // then passed over with a printed line, because GTEST_SKIP would end the test and drop
            // the cases after it.
            if (const std::string why = scene.arm(c.kind); !why.empty()) {
                std::cout << "[  SKIPPED ] " << c.what << ": " << why << std::endl;
                continue;
            }
            click(w, "buttonSave");
        }
        ASSERT_EQ(1, prompter.questions().size());
        const QString shown = prompter.questions()[0].text;
        const QString cause =
            CauseSentence(c, NativePathBytes(file).toStdString(), [](const char* key) { return LocalizedString(key); });
        EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + cause)) << shown.toStdString();
        // "Unknown error" is how the C library words a number it does not know. Finding it would
        // mean that some other status had been handed over as a system error.
        EXPECT_FALSE(shown.contains(QLatin1String("Unknown error"))) << shown.toStdString();
        if (c.flac()) {
            EXPECT_EQ("", ChainStatusReadAsSystemError(shown.toStdString())) << shown.toStdString();
        }
        EXPECT_EQ(typed, line(w, "textFieldTitle")->text());
        EXPECT_TRUE(title(w).endsWith('*'));
        // Compared with c.armed(before) and not with before, since setting up the refusal may
        // itself account for a difference in the bytes.
        if (c.kind != SaveRefusalKind::kFileGone)
            EXPECT_EQ(c.armed(before), ReadFile(NativePathBytes(file).toStdString())) << "the file is as it was";
        else
            EXPECT_FALSE(QFile::exists(file)) << "nothing is written in the removed file's place";
        if (c.kind == SaveRefusalKind::kFileGone)
            SaveScreenshot(w->window(), QStringLiteral("MultipleFileQuickEdit-RemovedOgg"));
        if (c.kind == SaveRefusalKind::kFolderTakesNoNewFile && c.mp4())
            SaveScreenshot(w->window(), QStringLiteral("MultipleFileQuickEdit-FolderTakesNoNewFile"));
        // The refused edit is still in the form, so closing asks about it; 0 drops it. This
        // prompter is made after the one above and is there for the close alone.
        ScriptedPrompter dontSave({}, 0);
        w->window()->close();
    }
}

// A save the disk does not finish (the close fails, or a write fails midway with the disk then
// gone): Save says the save did not finish, and so does Save again while the disk still fails,
// never that another program changed the file nor that it was left as it was; the file stays
// loaded with its edit, and Save once the disk is back writes the change whole, as a sound disk's
// copy has it.
TEST_F(MultipleFileQuickEditTest, ASaveTheDiskDidNotFinishIsToldAndSaveAgainWritesTheChange)
{
    // Two formats, each run through every unfinished-save case, with the name under which mutagen
    // reports the title in that format.
    const struct {
        MediaKind kind;
        const char* name;
        const char* titleKey; // mutagen's
    } songs[] = {{MediaKind::MP3v24, "song.mp3", "TIT2"}, {MediaKind::FLAC, "song.flac", "TITLE"}};
    const QString typed = QStringLiteral("Done Title"); // as long as the made title: written in place
    int n = 0;
    for (const auto& s : songs)
        for (const UnfinishedSaveCase& c : kUnfinishedSaveCases) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << c.what);
            // n numbers the runs across both loops, so each has its own folder: "sound" for the
            // copy on a good disk, "root" for the real file, and the mount point through which the
            // window sees it.
            const QString caseFolder = QStringLiteral("case%1").arg(n++);
            const std::filesystem::path folder = NativePathBytes(path(caseFolder)).toStdString();
            std::filesystem::create_directories(folder / "sound");
            const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(folder);
            const QString song = make(s.kind, caseFolder + QStringLiteral("/root/") + QLatin1String(s.name));
            if (song.isEmpty())
                GTEST_SKIP() << "ffmpeg is needed";
            // Puts the tag in our own layout first, so the save under test can overwrite it in
            // place. The size check further down confirms that: if the file grew or shrank, the
            // position of the first changed byte would not mean the start of an in-place write.
            ASSERT_TRUE(WrittenOnceInOurLayout(NativePathBytes(song).toStdString(), kMediaFileUpdateID3v24));
            const std::string before = ReadFile(NativePathBytes(song).toStdString());

            // The same save on a sound disk: the bytes the change gives, and where they begin.
            const QString sound = QString::fromStdString((folder / "sound" / s.name).string());
            ASSERT_TRUE(QFile::copy(song, sound));
            {
                // Nothing may be asked while the sound copy is saved, as its bytes are the measure
                // for the rest. The window is closed in this block, before the copy is read.
                ScriptedPrompter none;
                auto window = openOnFirstOf({sound});
                type(window.get(), "textFieldTitle", typed);
                click(window.get(), "buttonSave");
                window->window()->close();
                ASSERT_EQ(0, none.questions().size());
            }
            const std::string written = ReadFile(NativePathBytes(sound).toStdString());
            ASSERT_EQ(written.size(), before.size()) << "the change is written in place";

            // The mount fails for as long as this file exists, so the test can break and mend the
            // disk without mounting again. FirstChangedByte tells it where the change begins in
            // the file.
            const std::filesystem::path marker = folder / "disk-failing";
            WriteFile(marker, "");
            passthroughfs::PassThroughMount mount(
                folder / "root", mountPoint, FailingWhileMarked(c, s.name, marker, FirstChangedByte(before, written)));
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
            ScriptedPrompter prompter;
            auto window = openOnFirstOf({QString::fromStdString((mountPoint / s.name).string())});
            Window* w = window.get();
            type(w, "textFieldTitle", typed);
            click(w, "buttonSave");
            // Read through root, under the mount, to see what really reached the disk. It has to
            // be taken between the two saves, since the second may change the file again.
            const std::string heldAfterFirst = ReadFile(NativePathBytes(song).toStdString());
            // n has been counted up already, so 1 is the first run.
            if (n == 1)
                SaveScreenshot(w->window(), QStringLiteral("MultipleFileQuickEdit-SaveDidNotFinish"));
            click(w, "buttonSave");
            ASSERT_EQ(2, prompter.questions().size());
            for (const ScriptedPrompter::Question& shown : prompter.questions()) {
                EXPECT_EQ(LocalizedString("kSavingFileChangesUnfinishedTitleKey").arg(QLatin1String(s.name)),
                          shown.title);
                // The failed save has itself changed the file since it was loaded, so the second
                // Save finds a file different from the one it knows. That must not be put down to
                // another program.
                EXPECT_FALSE(shown.text.contains(LocalizedString("kStatusCauseChangedByAnotherProgramKey")))
                    << shown.text;
                // section cuts off everything up to the first ". " of the usual explanation, so
                // "One. Two." leaves "Two." What remains is the part saying that the file was left
                // as it was, which would be untrue here.
                EXPECT_FALSE(shown.text.contains(
                    LocalizedString("kSavingFileChangesDetailedErrorExplanationKey").section(QStringLiteral(". "), 1)))
                    << shown.text;
            }
            EXPECT_TRUE(prompter.questions()[0].text.endsWith(QLatin1Char(' ') + LocalizedString(c.causeKey)))
                << prompter.questions()[0].text;
            EXPECT_EQ(typed, line(w, "textFieldTitle")->text());
            EXPECT_TRUE(title(w).endsWith('*'));
            // A write that broke off leaves a file that is neither the old one nor the finished
            // one. When only the close failed, the bytes are already complete, so the list row has
            // to show the new title even though the save is told as unfinished.
            if (c.partWritten) {
                EXPECT_TRUE(heldAfterFirst != before && heldAfterFirst != written) << "the save left it part-written";
            } else {
                EXPECT_TRUE(heldAfterFirst == written) << "the change is in the file";
                EXPECT_EQ(typed, w->fileListTable()->dataSource()->itemObject(0, QStringLiteral("title")).toString())
                    << "the row shows what the file holds";
            }

            // From here on the disk works again. The question count below must stay at the two
            // from the failed saves.
            std::filesystem::remove(marker);
            click(w, "buttonSave");
            EXPECT_EQ(2, prompter.questions().size()) << "the last save is not told as failed";
            EXPECT_FALSE(title(w).endsWith('*'));
            // Compared byte for byte with the sound copy, so a repaired title with leftovers of
            // the broken write around it would not pass.
            EXPECT_TRUE(ReadFile(NativePathBytes(song).toStdString()) == written)
                << "the last save wrote the change whole";
            EXPECT_EQ(typed, MutagenText(ReadTagsWithMutagen(song), QLatin1String(s.titleKey)));
            w->window()->close();
            window.reset(); // lets go of the file before the volume goes
        }
}

// Where the file system can neither rename without replacing nor make hard links (the FUSE
// pass-through refuses both), a name that is taken still gets a unique one.
TEST_F(MultipleFileQuickEditTest, ANewFileNameMovesTheFileWhereRenamesCannotRefuseToReplace)
{
    // root is the real folder and volume the mount point. The files are made in root before the
    // mount, and the window then gets its path through volume.
    QDir(dir_.path()).mkdir(QStringLiteral("root"));
    QDir(dir_.path()).mkdir(QStringLiteral("volume"));
    if (make(MediaKind::MP3v24, "root/a.mp3", {{"title", "A"}}).isEmpty() ||
        make(MediaKind::MP3v24, "root/Song.mp3", {{"title", "Taken"}}).isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    passthroughfs::PassThroughMount mount(NativePathBytes(path("root")).toStdString(),
                                          NativePathBytes(path("volume")).toStdString(),
                                          passthroughfs::Options::WithoutNoReplace(false));
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    const QString a = path("volume/a.mp3");
    auto window = openOn({a});
    Window* w = window.get();
    select(w, 0);
    type(w, "textFieldFileName", QStringLiteral("Song.mp3"));
    type(w, "textFieldTitle", QStringLiteral("renamed"));
    click(w, "buttonSave");
    // The number goes in before the extension: Song.mp3 is taken, so the file becomes Song#1.mp3.
    // The title of the file that had the name is checked too, since replacing it is the danger
    // here.
    const QString unique = path("volume/Song#1.mp3");
    EXPECT_FALSE(PathExists(a));
    EXPECT_EQ(QStringLiteral("renamed"), MutagenText(ReadTagsWithMutagen(unique), "TIT2"));
    EXPECT_EQ(QStringLiteral("Taken"), MutagenText(ReadTagsWithMutagen(path("volume/Song.mp3")), "TIT2"));
    EXPECT_EQ(unique, w->currentFilePath());
    window.reset(); // lets go of the file before the volume goes
}

TEST_F(MultipleFileQuickEditTest, ANewFileNameMovesTheFileWithoutReplacingAnother)
{
    const QString a = make(MediaKind::MP3v24, "a.mp3", {{"title", "A"}});
    const QString taken = make(MediaKind::MP3v24, "Song.mp3", {{"title", "Taken"}});
    if (a.isEmpty() || taken.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn({a});
    Window* w = window.get();
    // Each notification is noted as "new path<old path". The single entry expected later thus
    // checks both paths and that the move was posted once.
    QStringList posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("kNotification_FileAtPathUpdatedKey"), nullptr,
        [&](const QString&, QObject*, const QVariantMap& info) {
            posted << info.value("path").toString() + "<" + info.value("oldPath").toString();
        });
    select(w, 0);

    // A name that exists gets a unique one; the notification names the new and the old path.
    type(w, "textFieldFileName", QStringLiteral("Song.mp3"));
    type(w, "textFieldTitle", QStringLiteral("renamed"));
    click(w, "buttonSave");
    const QString unique = path("Song#1.mp3");
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(QStringLiteral("renamed"), MutagenText(ReadTagsWithMutagen(unique), "TIT2"));
    EXPECT_EQ(QStringLiteral("Taken"), MutagenText(ReadTagsWithMutagen(taken), "TIT2"));
    EXPECT_EQ(unique, w->fileListTable()->getFilePathAtRow(0));
    EXPECT_EQ(unique, w->currentFilePath());
    EXPECT_EQ(QStringLiteral("Song#1.mp3"), line(w, "textFieldFileName")->text());
    EXPECT_EQ(QStringList{unique + "<" + a}, posted);

    // A name with a "/" is refused; the tags are saved and the field shows the real name.
    QDir(dir_.path()).mkdir("a");
    // The folder "a" was just made, so this name would be a possible place to move to. The refusal
    // therefore comes from the slash and not from a folder that isn't there.
    type(w, "textFieldFileName", QStringLiteral("a/b.mp3"));
    type(w, "textFieldTitle", QStringLiteral("still saved"));
    click(w, "buttonSave");
    EXPECT_TRUE(QFile::exists(unique));
    EXPECT_FALSE(QFile::exists(path("a/b.mp3")));
    EXPECT_EQ(QStringLiteral("still saved"), MutagenText(ReadTagsWithMutagen(unique), "TIT2"));
    EXPECT_EQ(QStringLiteral("Song#1.mp3"), line(w, "textFieldFileName")->text());
    EXPECT_EQ(QStringLiteral("QuickEdit [Song#1.mp3]"), title(w));

    // Without its extension: Change Setup cancels the save, Continue moves the file.
    ScriptedPrompter prompter({-1, 1});
    // Two answers for two saves of the same form. After the first, neither the name nor the title
    // may have changed on disk, since Change Setup stops the tags as well as the move. The form
    // keeps both edits, so the second click needs no new typing.
    type(w, "textFieldFileName", QStringLiteral("plain"));
    type(w, "textFieldTitle", QStringLiteral("no extension"));
    click(w, "buttonSave");
    EXPECT_EQ(LocalizedString("kMsgTitleNewFileNameHasNoExtensionKey"), prompter.questions().value(0).title);
    EXPECT_EQ(LocalizedString("kChangeSetupKey"), prompter.questions().value(0).otherButton);
    EXPECT_TRUE(QFile::exists(unique));
    EXPECT_EQ(QStringLiteral("still saved"), MutagenText(ReadTagsWithMutagen(unique), "TIT2"));
    click(w, "buttonSave");
    EXPECT_EQ(2, prompter.questions().size());
    EXPECT_FALSE(QFile::exists(unique));
    EXPECT_EQ(QStringLiteral("no extension"), MutagenText(ReadTagsWithMutagen(path("plain")), "TIT2"));
    EXPECT_EQ(path("plain"), w->fileListTable()->getFilePathAtRow(0));
}

TEST_F(MultipleFileQuickEditTest, ArtworkIsAppliedToEveryListedFile)
{
    const QString mp3 = make(MediaKind::MP3v24, "a.mp3");
    const QString m4a = make(MediaKind::M4A, "b.m4a");
    if (mp3.isEmpty() || m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg and mutagen are needed";
    // The log is emptied before it is installed, so the entry looked for later can only come from
    // this test.
    ResetApplicationEventLogForTesting();
    InstallApplicationEventLog();
    QImage cover(64, 48, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    const QString image = path("cover.jpg");
    ASSERT_TRUE(cover.save(image, "JPEG"));
    QFile jpegFile(image);
    ASSERT_TRUE(jpegFile.open(QIODevice::ReadOnly));
    // The bytes as they stand on disk are kept for the checksum at the end: the picture has to be
    // stored as it was chosen, and encoding it again would give other bytes.
    const QByteArray jpeg = jpegFile.readAll();

    auto window = openOn({mp3, m4a});
    Window* w = window.get();
    select(w, 0);
    w->openLyricsDrawer(false, true);

    // The cover-art search is asked with the artist and the album; its choice fills the view.
    struct FakeSheet : ArtworkSearchSheet {
        // Answers at once, inside the call, as if the user had picked a picture. The selector must
        // name a method of the delegate that can be invoked with a QObject pointer and a QString,
        // here null and the path of the cover.
        void beginSheetModalForWindow(QWidget*, const QString& text, QObject* delegate, const char* selector) override
        {
            searched = text;
            QMetaObject::invokeMethod(delegate, selector, Q_ARG(QObject*, nullptr), Q_ARG(QString, choice));
        }
        void startSearch() override {}
        QString searched, choice;
    };
    auto sheet = std::make_shared<FakeSheet>();
    sheet->choice = image;
    // The factory hands out this same sheet, so the test can read afterwards what was searched
    // for.
    SetArtworkSearchSheetFactory([sheet] { return sheet; });
    click(w, "buttonFindArtwork");
    // The default artist and album, joined by a space.
    EXPECT_EQ(QStringLiteral("Test Artist Test Album"), sheet->searched);
    EXPECT_EQ(QSize(64, 48), get<MediaFileImageView>(w, "imageViewArtwork")->image().size());
    EXPECT_TRUE(title(w).endsWith('*'));

    // Cancel in the save question stops it with a log entry.
    ScriptedPrompter prompter({-1});
    click(w, "buttonApplyArtworkToAllFiles");
    // With Cancel no tool is started, so there is no run to wait for.
    EXPECT_EQ(nullptr, w->mediaTool());
    const auto log = GetGlobalEventLog();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->text().contains(
        "[MultipleFileQuickEditWindowController] Error occurred attempting to add artwork to all files."));

    // Don't Save leaves the loaded file's edits unwritten, yet the run goes on with the cover that
    // was chosen. Both files, the loaded one among them, must end up with exactly one picture, and
    // it must be this one.
    prompter.addAnswer(0);
    click(w, "buttonApplyArtworkToAllFiles");
    // The run goes on after the click has returned, and the window lets go of its tool when it
    // ends. Running out of time fails here, before half-written files are read.
    ASSERT_TRUE(WaitUntil([w] { return !w->mediaTool(); }, kToolRunEndMilliseconds));
    for (const QString& file : {mp3, m4a}) {
        const QVariantList pictures = ReadTagsWithMutagen(file).value("pictures").toList();
        ASSERT_EQ(1, pictures.size()) << file;
        EXPECT_EQ(QString(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()),
                  pictures[0].toMap().value("md5").toString())
            << file;
    }
    // The log is global, so it is emptied and its accessor removed to keep later tests from
    // writing into this one's.
    ResetApplicationEventLogForTesting();
    SetGlobalEventLogAccessor({});
}

TEST_F(MultipleFileQuickEditTest, Screenshot)
{
    const QString a = make(MediaKind::MP3v24, "Track One.mp3",
                           {{"title", "Morning Light"}, {"artist", "The Quiet Hours"}, {"album", "Dawn"}, {"track", "1/9"}});
    const QString b = make(MediaKind::M4A, "Track Two.m4a", {{"title", "Second"}, {"album", "Dawn"}});
    if (a.isEmpty() || b.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = openOn({a, b});
    Window* w = window.get();
    // Sets up as much as one picture can show: two kinds of file in the list, pins on, an edited
    // title with its dirty mark, and the drawer open.
    select(w, 0);
    click(w, "buttonEnablePins");
    type(w, "textFieldTitle", QStringLiteral("Morning Light (Remastered)"));
    w->openLyricsDrawer(false, true);
    // SaveScreenshot answers with an empty string if no picture was written.
    EXPECT_FALSE(SaveScreenshot(w->window(), "MultipleFileQuickEditWindowController").isEmpty());
    // The title was edited for the picture, so closing asks; 0 drops the edit.
    ScriptedPrompter prompter({0});
    EXPECT_TRUE(w->close());
}

} // namespace
