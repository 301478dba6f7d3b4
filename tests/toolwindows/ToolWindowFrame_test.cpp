// The tool-window frame on a small window that runs the Data Changer (it writes a comment into
// every file of the source folder), with recording results windows.
#include "app/toolwindows/ToolWindowFrame.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"
#include "toolwindows/FileToolWindowsSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStandardPaths>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace korvane::test
{
namespace
{

// Exercises the common tool-window frame through a small concrete window that runs a real tool on
// files on disk. The window supplies what the frame asks of a subclass: the widgets, the tool for
// a run, and whether and under which title results are shown. Tests set its controls, start a run
// and then look at the status field, the results window, the recorded window calls and the saved
// defaults. Saved values outlive a window, which the tests that close and reopen one depend on.
// Tests that need media files skip themselves when the media tools are absent.
class CommentWriterWindow : public ToolWindowFrame
{
  public:
    static std::shared_ptr<CommentWriterWindow> make(const QString& nibName = QStringLiteral("CommentWriterWindow"))
    {
        // The constructor is private, so std::make_shared can't reach it; this static member can.
        auto made = std::shared_ptr<CommentWriterWindow>(new CommentWriterWindow);
        // Set before the window is shown, because saved control values are kept under this name.
        // Two windows with different names therefore keep separate values, as the test of the
        // source folders requires.
        made->_nibName = nibName;
        return made;
    }
    QString className() const override { return QStringLiteral("CommentWriterWindow"); }
    QString windowNibName() const override { return _nibName; }

    // This pointer and the next two are null until makeWindow() has run. The widgets belong to the
    // window's widget tree and must not be used once it is gone.
    QCheckBox* showResults = nullptr;
    QLineEdit* comment = nullptr;
    QComboBox* favorites = nullptr;
    // Read anew through resultsWindowTitle(), so a test can change it between two runs.
    QString resultsTitle = QStringLiteral("Changed Files");

  protected:
    QWidget* makeWindow() override
    {
        auto* window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        auto* box = new DragAndDropBox(window);
        auto* source = new QLineEdit(box);
        // The name matters beyond this method: the field's text is saved under it with an
        // underscore in front, and the test of the source folders reads
        // "_textFieldSourceFolderPath" from the defaults.
        source->setObjectName(QStringLiteral("textFieldSourceFolderPath"));
        (new QVBoxLayout(box))->addWidget(source);
        showResults = new QCheckBox(QStringLiteral("Show results"), window);
        showResults->setObjectName(QStringLiteral("checkboxShowResultsWindow"));
        comment = new QLineEdit(window);
        comment->setObjectName(QStringLiteral("textFieldComment"));
        favorites = new QComboBox(window);
        favorites->setObjectName(QStringLiteral("popUpButtonSourcePathFavorites"));
        auto* status = new QLabel(window);
        status->setObjectName(QStringLiteral("textFieldStatus"));
        layout->addWidget(box);
        layout->addWidget(showResults);
        layout->addWidget(comment);
        layout->addWidget(favorites);
        layout->addWidget(status);
        // Hands the three widgets to the frame. awakeFromNib() and makeTool() get the source field
        // back through sourceField(), so this must have happened before they run.
        setFrameOutlets(source, box, status);
        return window;
    }
    void awakeFromNib() override
    {
        ToolWindowFrame::awakeFromNib();
        // The source field is listed here, but while source folders are kept in sync its text
        // isn't saved; each window then takes the shared folder when it opens.
        setUpAutoSaveControls({showResults, sourceField(), comment});
        observeSourceFolderChanges();
        // The string is the defaults key of the stored favorites. It is this window's own, and the
        // favorites test reads the list back under it.
        addFavoritesPopUp(favorites, QStringLiteral("PathFavorites_Test_SourcePath"), sourceField());
    }
    bool resultsWindowWanted() const override { return showResults->isChecked(); }
    QString resultsWindowTitle() const override { return resultsTitle; }
    std::shared_ptr<MediaFileTool> makeTool() override
    {
        // The settings are made new for each run from what the controls hold at that moment, so
        // edits between two runs take effect.
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(sourceField()->text());
        // The comment is added even when its field is empty, so a run always has a property to
        // write.
        prefs->addStringPropertyToChange(comment->text(), kMediaFileDataIDComment);
        if (!abortAfterFirstFile)
            return MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr);
        // The factory above gives a plain data changer. The aborting one is created by hand
        // instead and gets its settings through setPreferences().
        auto tool = std::shared_ptr<AbortingChanger>(new AbortingChanger);
        tool->setPreferences(prefs);
        return tool;
    }

  public:
    // The run is aborted after its first file, as the progress sheet's Cancel does.
    bool abortAfterFirstFile = false;

  private:
    // Stops the run from inside the run itself, so the test doesn't depend on hitting a button at
    // the right moment.
    class AbortingChanger : public MediaFileToolDataChanger
    {
      public:
        int processFile(QString* path) override
        {
            // The file is processed completely and its status kept before the abort, so the
            // stopped run still counts this file as done.
            const int status = MediaFileToolDataChanger::processFile(path);
            abort();
            return status;
        }
    };

  private:
    CommentWriterWindow() = default;
    QString _nibName;
};

// Open() returns a window that is already shown, so its controls exist and can be used at once.
// Different names give windows that save their values separately.
class ToolWindowFrameTest : public FileToolWindowTest
{
  protected:
    std::shared_ptr<CommentWriterWindow> Open(const QString& nibName = QStringLiteral("CommentWriterWindow"))
    {
        auto window = CommentWriterWindow::make(nibName);
        window->showWindow(nullptr);
        return window;
    }
};

// A run stopped after its first file: the window says that it was stopped.
TEST_F(ToolWindowFrameTest, AStoppedRunSaysItWasStopped)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    auto window = Open();
    window->sourceField()->setText(MediaFolder(QStringLiteral("stopped")));
    window->comment->setText(QStringLiteral("stopped run"));
    // Has to be set before Run(), because makeTool() looks at it when it creates the tool.
    window->abortAfterFirstFile = true;
    Run(*window);
    // The first number is the count of processed files: 1 here, where a full run over a folder
    // from the same helper reports 2.
    EXPECT_EQ(LocalizedString("kProcessingFilesXStoppedShowErrorsKey").arg(1).arg(0), window->statusField()->text());
    SaveScreenshot(window->window(), QStringLiteral("ToolWindowFrame-Stopped"));
}

TEST_F(ToolWindowFrameTest, ChosenFolderRunsAndListsTheChangedFiles)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = MediaFolder(QStringLiteral("music"));
    auto window = Open();
    // A marker that needs no folder on disk; it shows whether the cancelled choice leaves the
    // field alone.
    window->sourceField()->setText(QStringLiteral("/before"));

    ScriptedFileChooser chooser;
    chooser.addFolderAnswer(QString()); // cancel
    chooser.addFolderAnswer(folder);
    // Each click takes the next scripted answer. The first gets the null string and must change
    // nothing, the second gets the folder.
    window->changeSourceFolderButtonClicked();
    EXPECT_EQ(QStringLiteral("/before"), window->sourceField()->text());
    window->changeSourceFolderButtonClicked();
    EXPECT_EQ(folder, window->sourceField()->text());
    // The chosen folder is also stored as the shared one, although this test hasn't switched on
    // the sync setting.
    EXPECT_EQ(folder, NSUserDefaultsExtensions::stringForKey(kSourceFolderKey));

    window->showResults->setChecked(true);
    window->comment->setText(QStringLiteral("frame run"));
    Run(*window);
    EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(2).arg(0), window->statusField()->text());
    // The window lets go of its tool when the run is over.
    EXPECT_EQ(nullptr, window->mediaTool());
    RecordingWindow* results = Results(*window);
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(QStringLiteral("Changed Files"), results->title);
    const QStringList listed(results->rows.begin(), results->rows.end());
    EXPECT_EQ(2, listed.size());
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("MediaListWindowController:show")));
    QStringList comments;
    // The tag is read back with mutagen and not with the engine that wrote it, so an error common
    // to the engine's writing and reading can't go unnoticed.
    const QVariantMap tags = ReadTagsWithMutagen(folder + "/a.mp3").value(QStringLiteral("tags")).toMap();
    // Mutagen's keys for ID3 comment frames begin with COMM and go on with description and
    // language, hence the comparison of the start only. All comment texts are collected, so a
    // second comment beside the new one would fail the check.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().startsWith(QLatin1String("COMM")))
            comments += it.value().toStringList();
    EXPECT_EQ(QStringList{QStringLiteral("frame run")}, comments);
}

TEST_F(ToolWindowFrameTest, TheMediaListWindowListsTheResults)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    // Replaces the recording windows with the real ones, so this run opens an actual media list
    // window.
    InstallWindowFactories();
    const QString folder = MediaFolder(QStringLiteral("music"));
    auto window = Open();
    window->showResults->setChecked(true);
    window->sourceField()->setText(folder);
    Run(*window);
    std::shared_ptr<ResultsWindow> results = window->completedFilesResultsWindow();
    ASSERT_NE(nullptr, results);
    // Makes sure that the checks below look at the real window and not at a recording one.
    EXPECT_EQ(nullptr, dynamic_cast<RecordingWindow*>(results.get()));
    // The list may still be filling when the run ends, so the count is waited for.
    EXPECT_TRUE(WaitUntil([&] { return results->getNumberOfEntries() == 2; }));
    auto* controller = dynamic_cast<WindowController*>(results.get());
    ASSERT_NE(nullptr, controller);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(QStringLiteral("Changed Files"), controller->window()->windowTitle());
    // `results` shares ownership of the controller, so it can still be asked about its window
    // after the tool window has closed.
    window->close();
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(ToolWindowFrameTest, MissingSourceIsRefusedEachTimeAndAFilePasses)
{
    const QString file = files.filePath(QStringLiteral("plain.txt"));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(file).open(QIODevice::WriteOnly);
    auto window = Open();
    // Ticked so that the absence of a results window below is due to the refusal and not to the
    // box.
    window->showResults->setChecked(true);
    window->sourceField()->setText(files.filePath(QStringLiteral("missing")));

    const QString entry = QStringLiteral("[CommentWriterWindow] Source path does not exist on disk.");
    // Two attempts show that a refusal isn't remembered: each one writes its own log line, so the
    // count is 1 after the first and 2 after the second.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        window->processButtonClicked();
        EXPECT_EQ(attempt, LogText().count(entry));
        EXPECT_EQ(QColor(Qt::red), window->sourceField()->palette().color(QPalette::Text));
        EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
        EXPECT_EQ(nullptr, window->mediaTool());
        EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
        // A load call would mean that a results window had been prepared before the source was
        // checked.
        EXPECT_FALSE(WindowCalls().contains(QStringLiteral("MediaListWindowController:load")));
    }

    window->sourceField()->setText(file);
    // A plain file is a valid source too. Afterwards the red colour and the failure text must be
    // gone, and the log must still hold just the two entries from above.
    EXPECT_TRUE(window->isToolSetupValid());
    EXPECT_NE(QColor(Qt::red), window->sourceField()->palette().color(QPalette::Text));
    EXPECT_TRUE(window->statusField()->text().isEmpty());
    EXPECT_EQ(2, LogText().count(entry));
}

TEST_F(ToolWindowFrameTest, SourceFoldersFollowEachOtherAndTheSyncSetting)
{
    const QString one = Folder(QStringLiteral("one")), two = Folder(QStringLiteral("two")),
                  three = Folder(QStringLiteral("three"));
    auto first = Open(QStringLiteral("FirstWindow"));
    auto second = Open(QStringLiteral("SecondWindow"));

    // Sets the path on the drop box of one window; it reaches the other through the observing that
    // awakeFromNib() sets up.
    first->sourceDropBox()->setPath(one);
    EXPECT_EQ(one, second->sourceField()->text());
    EXPECT_EQ(one, first->sourceField()->text());

    // Only existing folders are taken.
    const QString file = files.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    // The existing file is refused here although it would pass as a typed source:
    // setSourceFolder() takes folders only. Both windows must keep `one` after each refusal.
    for (const QString& refused : {file, files.filePath(QStringLiteral("nothing")), QString()})
    {
        second->setSourceFolder(refused);
        EXPECT_EQ(one, first->sourceField()->text());
        EXPECT_EQ(one, second->sourceField()->text());
    }

    // Sync off: each window reopens with its own path.
    first->sourceField()->setText(two);
    // Writing to the field directly doesn't go through setSourceFolder(), so the path isn't passed
    // on and the two windows now hold different ones.
    second->sourceField()->setText(three);
    first->close();
    second->close();
    auto firstAgain = Open(QStringLiteral("FirstWindow"));
    auto secondAgain = Open(QStringLiteral("SecondWindow"));
    EXPECT_EQ(two, firstAgain->sourceField()->text());
    EXPECT_EQ(three, secondAgain->sourceField()->text());
    // This close leaves `two` saved for FirstWindow, the value that the last check of the test
    // expects to find unchanged.
    firstAgain->close();
    secondAgain->close();

    // Sync on: the shared folder, and the field is no longer saved.
    NSUserDefaultsExtensions::setBool(true, kKeepSourceFoldersInSyncKey);
    // The shared folder is `one` while the window's saved path is `two`, so the text of the
    // reopened field tells which of them was used.
    NSUserDefaultsExtensions::setObject(one, kSourceFolderKey);
    auto synced = Open(QStringLiteral("FirstWindow"));
    EXPECT_EQ(one, synced->sourceField()->text());
    synced->sourceField()->setText(three);
    synced->close();
    // `three` was typed before the close, but the saved entry still holds `two`.
    EXPECT_EQ(two, NSUserDefaultsExtensions::dictionaryForKey(QStringLiteral("FirstWindow"))
                       .value(QStringLiteral("_textFieldSourceFolderPath"))
                       .toString());
}

TEST_F(ToolWindowFrameTest, ResultsWindowsAreNewOrReusedAndOutliveTheToolWindow)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = MediaFolder(QStringLiteral("music"));
    auto window = Open();
    window->showResults->setChecked(true);
    window->sourceField()->setText(folder);

    Run(*window);
    // Holding the pointer keeps the first window alive. If it were released, the second could get
    // the same address and the comparison below would mean nothing.
    std::shared_ptr<ResultsWindow> first = window->completedFilesResultsWindow();
    ASSERT_NE(nullptr, first);
    // Emptied before each further run, so that no text of the previous run is left in it.
    window->statusField()->clear();
    Run(*window);
    std::shared_ptr<ResultsWindow> second = window->completedFilesResultsWindow();
    EXPECT_NE(first, second);
    EXPECT_EQ(2, WindowCalls().count(QStringLiteral("MediaListWindowController:show")));
    EXPECT_TRUE(dynamic_cast<RecordingWindow*>(first.get())->window()->isVisible());

    NSUserDefaultsExtensions::setInteger(1, kReuseResultsWindowKey);
    // A reused window keeps its old title: the tool window now asks for "Another Title", but
    // "Changed Files" must remain.
    window->resultsTitle = QStringLiteral("Another Title");
    window->statusField()->clear();
    Run(*window);
    EXPECT_EQ(second, window->completedFilesResultsWindow());
    EXPECT_EQ(QStringLiteral("Changed Files"), Results(*window)->title);
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("MediaListWindowController:clearTable")));
    // Two rows and not four: the table was cleared before the reused window took the new results.
    EXPECT_EQ(2, Results(*window)->getNumberOfEntries());

    // Closing the tool window leaves the results window open.
    auto* results = Results(*window);
    // The raw pointer `results` stays valid after this, because `second` still shares ownership of
    // the same window.
    window->close();
    EXPECT_TRUE(results->window()->isVisible());
    // With the callback empty, nothing leads back from the surviving results window to the closed
    // tool window.
    EXPECT_FALSE(results->closeDelegate);
}

TEST_F(ToolWindowFrameTest, RunWithoutProcessedFilesOpensNoResultsWindow)
{
    auto window = Open();
    // Ticked, so that only the lack of processed files can be the reason for having no results
    // window.
    window->showResults->setChecked(true);
    window->sourceField()->setText(Folder(QStringLiteral("empty")));
    Run(*window);
    // An empty folder is a completed run with 0 files, not a failed one.
    EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(0).arg(0), window->statusField()->text());
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
    EXPECT_FALSE(WindowCalls().contains(QStringLiteral("MediaListWindowController:show")));
}

TEST_F(ToolWindowFrameTest, RunsAddTheirFoldersToTheFavorites)
{
    const QStringList defaults{QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                               QStandardPaths::writableLocation(QStandardPaths::MusicLocation), QDir::homePath()};
    const auto listed = [](const CommentWriterWindow& window) {
        QStringList paths;
        // Starts at 1 because item 0 is the pop-up's empty title item. The full path is in the
        // tool tip; the stored title is just the folder's name.
        for (int index = 1; index < window.favorites->count(); ++index)
            paths += window.favorites->itemData(index, Qt::ToolTipRole).toString();
        return paths;
    };
    auto window = Open();
    EXPECT_EQ(defaults, listed(*window));
    EXPECT_EQ(QString(), window->favorites->itemText(0));

    QStringList runs;
    // Three defaults and seven runs make ten entries, which fills the list. Until then new folders
    // are added at the end.
    for (int number = 1; number <= 7; ++number)
    {
        runs += Folder(QStringLiteral("run%1").arg(number));
        window->sourceField()->setText(runs.last());
        window->statusField()->clear();
        Run(*window);
    }
    window->statusField()->clear();
    Run(*window); // the same folder again
    EXPECT_EQ(defaults + runs.mid(0, 7), listed(*window));

    // Closing saves; reopening neither doubles the defaults nor loses a folder.
    window->close();
    // The old window object is released only after Open() has returned, so the favorites must have
    // been saved by close() and not by a destructor.
    window = Open();
    EXPECT_EQ(defaults + runs.mid(0, 7), listed(*window));
    const QVariantList stored = NSUserDefaultsExtensions::arrayForKey(QStringLiteral("PathFavorites_Test_SourcePath"));
    ASSERT_EQ(10, stored.size());
    // Entry 3 is the first one after the three defaults, so it belongs to the first run.
    EXPECT_EQ((QVariantMap{{"kTitleDataKey", "run1"}, {"kMetaData1Key", runs[0]}}), stored[3].toMap());

    // Full: the next folder goes on top, the last one drops.
    const QString eleventh = Folder(QStringLiteral("eleventh"));
    window->sourceField()->setText(eleventh);
    window->statusField()->clear();
    Run(*window);
    // The new folder, three defaults and runs 1 to 6 make ten again; run 7, which stood last, is
    // gone.
    EXPECT_EQ(QStringList{eleventh} + defaults + runs.mid(0, 6), listed(*window));

    // A choice sets the source folder once the pop-up has handled it.
    window->favorites->setCurrentIndex(5);
    // Item 5 is the first run: item 0 is the title, 1 the new folder, 2 to 4 the defaults. The
    // signal is emitted by hand because setCurrentIndex() doesn't send it.
    emit window->favorites->activated(5);
    // Right after the signal the old path is still there. The change follows later from the event
    // loop, which is why the next line waits for it.
    EXPECT_EQ(eleventh, window->sourceField()->text());
    EXPECT_TRUE(WaitUntil([&] { return window->sourceField()->text() == runs[0]; }));
}

TEST(ToolWindowFrameValues, FieldsReadTheirLeadingNumber)
{
    const struct
    {
        const char* text;
        int integer;
        double real;
    } cases[] = {{"12abc", 12, 12.0}, {"abc", 0, 0.0}, {"", 0, 0.0}, {"  -7", -7, -7.0}, {"+3.5x", 3, 3.5}};
    QLineEdit field;
    // Reading stops at the first character that can't continue the number: "+3.5x" gives 3 as an
    // integer and 3.5 as a real number. Leading spaces are skipped, and text without a leading
    // number gives 0.
    for (const auto& entry : cases)
    {
        field.setText(QLatin1String(entry.text));
        EXPECT_EQ(entry.integer, ToolWindowFrame::controlIntValue(&field)) << entry.text;
        EXPECT_DOUBLE_EQ(entry.real, ToolWindowFrame::controlFloatValue(&field)) << entry.text;
    }
}

TEST(ToolWindowTable, DescribesEveryToolWindowOnce)
{
    std::set<QString> classes;
    for (const ToolWindowDescription& entry : kToolWindowTable)
    {
        SCOPED_TRACE(entry.className);
        // insert() reports false when the name is already in the set, so a class described twice
        // fails here.
        EXPECT_TRUE(classes.insert(QLatin1String(entry.className)).second);
        // Checks both directions: an entry without results must have no title key, and an entry
        // with results must have one.
        EXPECT_EQ(entry.results == ToolWindowResults::None, entry.resultsTitleKey == nullptr);
        const bool ownNib = QLatin1String(entry.className) == QLatin1String(entry.nibName);
        // Exactly one class may have a nib name that differs from its class name. A second one, or
        // this one with its own nib, fails.
        EXPECT_EQ(!ownNib, QLatin1String(entry.className) == "ArtworkFoldersIconsAndMoreWindowController");
        for (const char* key : entry.favoritesKeys)
        {
            // Places without a favorites list hold null and are skipped.
            if (key)
            {
                EXPECT_TRUE(QLatin1String(key).startsWith(QLatin1String("PathFavorites_")));
            }
        }
        // Compares addresses, so the lookup must return the table's own entry and not a copy. The
        // loop variable has to stay a reference for this.
        EXPECT_EQ(&entry, ToolWindowDescriptionForClass(QLatin1String(entry.className)));
    }
    // A window class that isn't in the table gives null, not some default entry.
    EXPECT_EQ(nullptr, ToolWindowDescriptionForClass(QStringLiteral("MediaListWindowController")));
}

} // namespace
} // namespace korvane::test
