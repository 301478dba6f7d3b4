// The progress sheet running real engine tools over files the harness makes, under a tool window.
#include "ShellTestSupport.h"
#include "engine/NativePaths.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace korvane::test;

namespace
{

// A sheet that records its status line as it changes, and can press Cancel or take a picture at
// the first processed file.
class WatchedSheet : public MediaFileToolSheetWindowController
{
  public:
    static std::shared_ptr<WatchedSheet> make() { return std::shared_ptr<WatchedSheet>(new WatchedSheet); }

    // Repeats in a row are dropped, so A, A, B, A is kept as A, B, A. The tests can then compare
    // the list without knowing how often the sheet was called with the same text.
    void note()
    {
        const QString text = statusField()->text();
        if (texts.isEmpty() || texts.last() != text)
            texts += text;
    }
    int toolBuildListStarting(MediaFileTool* tool) override
    {
        // The base class runs while the argument is worked out, so the status line is already the
        // new one when after() notes it.
        return after(MediaFileToolSheetWindowController::toolBuildListStarting(tool));
    }
    int toolBuildListUpdated(MediaFileTool* tool) override
    {
        return after(MediaFileToolSheetWindowController::toolBuildListUpdated(tool));
    }
    void toolBuildListEnded(MediaFileTool* tool) override
    {
        MediaFileToolSheetWindowController::toolBuildListEnded(tool);
        note();
    }
    int toolProcessListStarting(MediaFileTool* tool) override
    {
        return after(MediaFileToolSheetWindowController::toolProcessListStarting(tool));
    }
    int toolProcessFile(MediaFileTool* tool) override
    {
        // The answer is taken before the hooks below run. A Cancel pressed there cannot change
        // what this call returns; it has to take effect through the sheet's own state.
        const int answer = MediaFileToolSheetWindowController::toolProcessFile(tool);
        // The text is noted before the hooks, so the progress of the first file is on record
        // before a Cancel can replace it.
        note();
        // The count goes on over the whole queue and is not set back for each tool, so the hooks
        // run once per sheet.
        if (++filesSeen == 1) {
            if (takePicture)
                screenshot = SaveScreenshot(window(), QStringLiteral("MediaFileToolSheetWindowController"));
            if (cancelAtFirstFile)
                buttonCancelClicked();
            // Calling an empty std::function throws, and most tests leave this one unset.
            if (atFirstFile)
                atFirstFile();
        }
        return answer;
    }
    void toolEnded(MediaFileTool* tool) override
    {
        MediaFileToolSheetWindowController::toolEnded(tool);
        note();
        // Names are added in the order in which the tools end, so a tool that never ran leaves a
        // gap that a test can see.
        endedTools += tool->className();
    }

    QStringList texts;
    QStringList endedTools;
    int filesSeen = 0;
    bool cancelAtFirstFile = false;
    bool takePicture = false;
    std::function<void()> atFirstFile;
    QString screenshot;

  private:
    int after(int answer)
    {
        note();
        return answer;
    }
};

// Reads the artist with the program's own media code. A file that cannot be opened gives a marker
// text, which keeps it apart from a file without an artist, where the result is empty.
QString OurArtist(const QString& path)
{
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &ref) != noErr)
        return QStringLiteral("<unreadable>");
    // The copied string belongs to this function, which frees it after the conversion to QString.
    // Starting at null keeps free() harmless if the call stores nothing.
    char* text = nullptr;
    const OSStatus err = MediaFileCopyString(ref, kMediaFileDataIDArtist, &text);
    const QString artist = err == noErr && text ? QString::fromUtf8(text) : QString();
    free(text);
    MediaFileClose(ref);
    return artist;
}

class ProgressSheetTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The skip leaves SetUp here, but GoogleTest still calls TearDown, which therefore has to
        // cope with a tool window that was never made.
        if (!HaveMediaTools())
            GTEST_SKIP() << "ffmpeg or python3 with mutagen is missing";
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        ASSERT_TRUE(files.isValid());
        // The sheet's delays are noted and not waited for. The work still runs from the event
        // loop, after the asking call has returned, so the order of events stays that of a real
        // delay.
        MediaFileToolSheetWindowController::setDelayScheduler([this](int milliseconds, std::function<void()> work) {
            delays += milliseconds;
            QTimer::singleShot(0, [this, work = std::move(work)]() {
                // The flag is up just while the delayed work runs, so the end function can tell
                // whether it was called from there.
                inDelayedCall = true;
                work();
                inDelayedCall = false;
            });
        });
        toolWindow = RecordingWindow::make(QStringLiteral("DataChangerWindowController"));
        toolWindow->showWindow(nullptr);
    }
    void TearDown() override
    {
        // The scheduler is set on the class, not on one sheet, and it captures this fixture. It
        // must be taken out before the fixture is destroyed, or a later sheet would call into a
        // dead object.
        MediaFileToolSheetWindowController::setDelayScheduler({});
        toolWindow.reset();
        ShellTest::TearDown();
    }

    // A folder of `count` MP3 files by "Old Artist" (and `texts` text files).
    QString Folder(const QString& name, int count, int texts = 0)
    {
        const QString folder = files.filePath(name);
        QDir().mkpath(folder);
        // One file is made, the others are copies of it.
        const QString made = files.filePath(QStringLiteral("template.mp3"));
        // The template lies beside the folders and not in one of them, so no tool counts it as a
        // track. It is made at the first call of a test and used again by the later ones.
        if (!QFile::exists(made)) {
            auto tags = DefaultMediaTags();
            tags[QStringLiteral("artist")] = QStringLiteral("Old Artist");
            EXPECT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, made, tags));
        }
        // Numbering starts at 0: a count of 8 gives track-0.mp3 to track-7.mp3. QFile::copy does
        // not overwrite, so a test must use a new folder name for each call.
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(QFile::copy(made, QStringLiteral("%1/track-%2.mp3").arg(folder).arg(i)));
        for (int i = 0; i < texts; ++i) {
            QFile text(QStringLiteral("%1/notes-%2.txt").arg(folder).arg(i));
            EXPECT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("not a media file\n");
        }
        return folder;
    }
    // Full paths in name order, the form in which the result rows are compared. The order is that
    // of text, so track-10 would come before track-2; an index matches its track number for up to
    // ten files.
    static QStringList Tracks(const QString& folder)
    {
        QStringList paths;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name))
            paths += folder + QLatin1Char('/') + name;
        return paths;
    }

    // Without an output folder the files in the source folder are themselves changed. With
    // usePrevious the source is still set, so that a test can prove that it was left alone.
    static std::shared_ptr<MediaFileTool> Changer(const QString& source, const QString& artist,
                                                  const QString& output = QString(), bool usePrevious = false)
    {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->addStringPropertyToChange(artist, kMediaFileDataIDArtist);
        prefs->setOutputFolderPath(output);
        prefs->setUsePreviousToolOutputPathAsSource(usePrevious);
        return MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr);
    }

    // Runs the queue under a sheet on the tool window until the end function ran.
    bool Run(const std::shared_ptr<WatchedSheet>& sheet, const QList<std::shared_ptr<MediaFileTool>>& tools)
    {
        // A test may run several sheets one after the other, and a flag left from the last run
        // would end the wait at once.
        ended = false;
        // The start call is paired with the one in the end function, so the results window is told
        // of both ends of each run that finishes.
        toolWindow->manageResultsWindowForProcessingStart(true, QStringLiteral("Results"));
        sheet->beginSheetModalForWindow(toolWindow->window(), tools, toolWindow.get(), toolWindow.get(),
                                        [this](MediaFileToolSheetWindowController* done) {
                                            ended = true;
                                            // These two are read inside the end function, because
                                            // the flag for the delayed call falls as soon as it
                                            // returns.
                                            endedFromDelay = inDelayedCall;
                                            endedSheetVisible = done->window()->isVisible();
                                            toolWindow->manageResultsWindowForProcessingEnd(true);
                                        });
        // beginSheetModalForWindow does not wait for the tools, so the wait is here. False means
        // that the time ran out before the end function was called.
        return WaitUntil([this] { return ended; }, kToolRunEndMilliseconds);
    }

    QStringList ResultRows() const
    {
        // No results window and an empty one both give an empty list. A test that must tell them
        // apart asks for the window itself.
        auto results = std::dynamic_pointer_cast<RecordingWindow>(toolWindow->completedFilesResultsWindow());
        return results ? results->rows : QStringList();
    }

    QTemporaryDir files;
    std::shared_ptr<RecordingWindow> toolWindow;
    // Delays add up over every run of a test, in the order in which they were asked for.
    QList<int> delays;
    bool inDelayedCall = false;
    bool ended = false;
    bool endedFromDelay = false;
    // Starts as true, the failing value, so the check for a hidden sheet passes on what the end
    // function really saw.
    bool endedSheetVisible = true;
};

TEST_F(ProgressSheetTest, ADataChangerRunCountsErrorsAndListsTheChangedFiles)
{
    // Eight tracks and two text files make the 10 files and 2 errors expected below.
    const QString folder = Folder(QStringLiteral("ten"), 8, 2);
    auto sheet = WatchedSheet::make();
    sheet->takePicture = true;
    auto changer = Changer(folder, QStringLiteral("New Artist"));
    changer->preferences()->setIgnoreNonMediaFiles(false); // the two files that are no media count
    ASSERT_TRUE(Run(sheet, {changer}));

    EXPECT_EQ(2u, sheet->totalErrors());
    // A file that fails still counts as processed, so the total is 10 and not 8.
    EXPECT_EQ(10u, sheet->totalFilesProcessed());
    EXPECT_FALSE(sheet->didUserCancel());
    EXPECT_FALSE(sheet->wasStopped());
    EXPECT_EQ(sheet->completionText(), LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(10).arg(2));
    // The two failed text files must not be listed, and the tracks must come in name order.
    EXPECT_EQ(ResultRows(), Tracks(folder));
    // Each tag is read back by the program's own code and by mutagen. A mistake shared by the
    // program's writer and reader would pass the first check but not the second.
    for (const QString& path : Tracks(folder)) {
        EXPECT_EQ(OurArtist(path), QStringLiteral("New Artist")) << path;
        EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), QStringLiteral("TPE1")), QStringLiteral("New Artist")) << path;
    }
    // The texts, in their order, and the end from the delayed call after 0.35 s.
    QStringList expected = {LocalizedString("kBuildingFileListStartedKey")};
    // How many counting texts appear while the list is built is not fixed, so they are taken over
    // from what was seen. The part of the pattern before its first % picks them out: "Found %1
    // files" would give "Found ". The comparison at the end still holds them to their place
    // between the start and the complete text.
    for (const QString& text : sheet->texts) {
        if (text.startsWith(LocalizedString("kBuildingFileListKey").section(QLatin1Char('%'), 0, 0)) &&
            text != expected.last())
            expected += text;
    }
    expected += LocalizedString("kBuildingFileListCompleteKey").arg(10);
    expected += LocalizedString("kProcessingFilesStartedKey");
    // Each of the ten texts differs from the one before, so note() drops none, and a skipped or
    // doubled step shows up in the comparison.
    for (int i = 1; i <= 10; ++i)
        expected += LocalizedString("kProcessingFilesXofXCompleteKey").arg(i).arg(10);
    expected += LocalizedString("kProcessingCompleteKey").arg(10);
    EXPECT_EQ(sheet->texts, expected);
    // Exactly one delay may be asked for in the whole run, the one before the end.
    EXPECT_EQ(delays, QList<int>{350});
    EXPECT_TRUE(endedFromDelay);
    EXPECT_FALSE(endedSheetVisible);
    EXPECT_FALSE(sheet->screenshot.isEmpty());
}

TEST_F(ProgressSheetTest, AFinderWithoutAMatchEndsCompleteWithNoResults)
{
    const QString folder = Folder(QStringLiteral("three"), 3);
    auto finder = MediaFileToolFinder::mediaFileToolFinder(folder, 0, nullptr);
    finder->addStringPropertyToFind(QStringLiteral("Nobody At All"), kMediaFileDataIDArtist);
    auto sheet = WatchedSheet::make();
    ASSERT_TRUE(Run(sheet, {finder}));
    EXPECT_EQ(0u, sheet->totalErrors());
    // The closing text counts the files looked at, which is 3, and not the matches, of which there
    // are none.
    EXPECT_EQ(sheet->texts.last(), LocalizedString("kProcessingCompleteKey").arg(3));
    // A null window is asked for here, as ResultRows() would also be empty for a window without
    // rows.
    EXPECT_EQ(nullptr, toolWindow->completedFilesResultsWindow());
}

// A run whose every file went well but whose catalogue could not be put in place (its name became
// a folder meanwhile) ends as a failure, counted as an error.
TEST_F(ProgressSheetTest, ACatalogueThatCannotBePutInPlaceEndsTheRunWithAnError)
{
    const QString folder = Folder(QStringLiteral("catalogued"), 3);
    // The catalogue lies outside the source folder, so it cannot become one of the files to be
    // listed.
    const QString catalogue = files.filePath(QStringLiteral("catalog.txt"));
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(folder);
    prefs->setOutputFilePath(catalogue);
    prefs->setOverwriteExisting(true);
    auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
    auto sheet = WatchedSheet::make();
    // This runs inside the call for the first file, while the tool is still at work. The subfolder
    // keeps the new folder from being empty, so it cannot simply be removed to make room for the
    // catalogue.
    sheet->atFirstFile = [&] {
        QFile::remove(catalogue);
        QDir().mkpath(catalogue + QStringLiteral("/inside"));
    };
    ASSERT_TRUE(Run(sheet, {tool}));
    EXPECT_NE(tool->status(), 0);
    // None of the three files failed, so the one error is the catalogue itself.
    EXPECT_EQ(1u, sheet->totalErrors());
    // The closing text carries the tool's status and all 3 files, which shows that the run failed
    // after the last file and not before.
    EXPECT_EQ(sheet->texts.last(), LocalizedString("kProcessingStoppedShowErrorsKey").arg(tool->status()).arg(3));
    EXPECT_TRUE(QFileInfo(catalogue + QStringLiteral("/inside")).isDir());
}

TEST_F(ProgressSheetTest, AToolTakingThePreviousOutputRunsOverThatFolder)
{
    // The folders hold different tracks by "Old Artist", and each changer writes its own artist,
    // so the name found in a file tells which tool wrote it last.
    const QString first = Folder(QStringLiteral("first"), 1);
    const QString output = Folder(QStringLiteral("output"), 2);
    const QString own = Folder(QStringLiteral("own"), 2);
    const QString other = Folder(QStringLiteral("other"), 1);

    // Second in the queue.
    auto sheet = WatchedSheet::make();
    ASSERT_TRUE(Run(sheet, {Changer(first, QStringLiteral("First"), output),
                            Changer(own, QStringLiteral("Second"), QString(), true)}));
    // The output folder held two tracks before the run and the first tool had one to add, so
    // finding "Second" in every track means that the second tool took the whole folder and not
    // just the new file.
    for (const QString& path : Tracks(output))
        EXPECT_EQ(OurArtist(path), QStringLiteral("Second")) << path;
    // The second tool had this folder as its own source, and must have passed over it for the
    // previous output.
    for (const QString& path : Tracks(own))
        EXPECT_EQ(OurArtist(path), QStringLiteral("Old Artist")) << path;

    // Third, after a tool without an output folder.
    auto finder = MediaFileToolFinder::mediaFileToolFinder(other, 0, nullptr);
    // The finder has no output folder, so the third tool has to reach back past it to the output
    // of the first.
    finder->addStringPropertyToFind(QStringLiteral("Nobody"), kMediaFileDataIDArtist);
    auto again = WatchedSheet::make();
    ASSERT_TRUE(Run(again, {Changer(first, QStringLiteral("First"), output), finder,
                            Changer(own, QStringLiteral("Third"), QString(), true)}));
    // All three have to end, in queue order; a finder without a match does not stop the queue.
    EXPECT_EQ(again->endedTools,
              (QStringList{"MediaFileToolDataChanger", "MediaFileToolFinder", "MediaFileToolDataChanger"}));
    // "Third" differs from the name written by the earlier run, so that run's results cannot
    // satisfy this check.
    for (const QString& path : Tracks(output))
        EXPECT_EQ(OurArtist(path), QStringLiteral("Third")) << path;
    for (const QString& path : Tracks(own))
        EXPECT_EQ(OurArtist(path), QStringLiteral("Old Artist")) << path;
}

TEST_F(ProgressSheetTest, CancelStopsTheRunAndTheQueue)
{
    const QString folder = Folder(QStringLiteral("cancel"), 3);
    auto sheet = WatchedSheet::make();
    sheet->cancelAtFirstFile = true;
    // The end function runs after a Cancel too, so Run() returns true here as it does for a full
    // run.
    ASSERT_TRUE(Run(sheet, {Changer(folder, QStringLiteral("New Artist"))}));
    EXPECT_TRUE(sheet->didUserCancel());
    // The sheet, and then the window it ran for, say that the run was stopped.
    EXPECT_TRUE(sheet->wasStopped());
    // Cancel is pressed when one file has been processed, and that file is counted.
    EXPECT_EQ(sheet->texts.last(), LocalizedString("kProcessingStoppedByUserKey").arg(1));
    EXPECT_EQ(sheet->completionText(), LocalizedString("kProcessingFilesXStoppedShowErrorsKey").arg(1).arg(0));
    const QStringList tracks = Tracks(folder);
    // The file at which Cancel was pressed keeps its change, and the two after it are untouched: a
    // stop undoes nothing.
    EXPECT_EQ(OurArtist(tracks[0]), QStringLiteral("New Artist"));
    EXPECT_EQ(OurArtist(tracks[1]), QStringLiteral("Old Artist"));
    EXPECT_EQ(OurArtist(tracks[2]), QStringLiteral("Old Artist"));
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());

    // In a queue of three, the other two never start.
    const QString second = Folder(QStringLiteral("second"), 1);
    const QString third = Folder(QStringLiteral("third"), 1);
    auto queue = WatchedSheet::make();
    queue->cancelAtFirstFile = true;
    ASSERT_TRUE(
        Run(queue, {Changer(Folder(QStringLiteral("queue"), 2), QStringLiteral("New Artist")),
                    Changer(second, QStringLiteral("New Artist")), Changer(third, QStringLiteral("New Artist"))}));
    // All three tools have the same class name, so it is the length of the list, one entry, that
    // shows that the others did not run.
    EXPECT_EQ(queue->endedTools, QStringList{"MediaFileToolDataChanger"});
    EXPECT_EQ(OurArtist(Tracks(second)[0]), QStringLiteral("Old Artist"));
    EXPECT_EQ(OurArtist(Tracks(third)[0]), QStringLiteral("Old Artist"));
}

TEST_F(ProgressSheetTest, WithoutAWindowNothingHappens)
{
    const QString folder = Folder(QStringLiteral("none"), 1);
    auto sheet = WatchedSheet::make();
    bool called = false;
    sheet->beginSheetModalForWindow(nullptr, Changer(folder, QStringLiteral("New Artist")), toolWindow.get(),
                                    toolWindow.get(), [&](MediaFileToolSheetWindowController*) { called = true; });
    // Work that was put off to the event loop gets its chance to run here; without this, the
    // checks below could pass too early.
    QCoreApplication::processEvents();
    // With no window the end function is not called either, so a caller must not wait for it.
    EXPECT_FALSE(called);
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(OurArtist(Tracks(folder)[0]), QStringLiteral("Old Artist"));
}

} // namespace
