// The Track Numberer window: numbering by file name in natural order with the folder's audio files
// as total, the option word of the ID3 pop-ups, the offset mode with an empty offset, and a run
// without a results window.
#include "app/toolwindows/TrackNumbererWindowController.h"

#include "ToolWindowTestSupport.h"

#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/MediaFileToolTrackNumberer.h"
#include "engine/NativePaths.h"
#include "support/PicturesAndMovies.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace korvane::test
{
namespace
{

using TrackNumbererWindowTest = ToolWindowTest;

// The pop-up indexes 0 and 2 give the word 0x28, and the keep-dates default adds 0x10000, so the
// second read gives 0x10028. The default is set while the window is already open, which shows that
// the word is worked out at the call and not kept from the opening.
TEST_F(TrackNumbererWindowTest, OptionWordFollowsThePopUpsAndTheKeepDatesDefault)
{
    auto window = Open<TrackNumbererWindowController>();
    window->outlet<QComboBox>("popupButtonID3v1")->setCurrentIndex(0);
    window->outlet<QComboBox>("popupButtonID3v2")->setCurrentIndex(2);
    EXPECT_EQ(0x28u, window->mp3TagOption());
    NSUserDefaultsExtensions::setBool(true, QLatin1String(kDontChangeFileModificationDatesKey));
    EXPECT_EQ(0x10028u, window->mp3TagOption());

    // The factory gets the controls as they stand.
    window->sourceField()->setText(Folder(QStringLiteral("any")));
    window->processingTypeMatrix()->button(2)->setChecked(true);
    window->outlet<QLineEdit>("textFieldOffsetNumber")->setText(QStringLiteral("5"));
    window->outlet<QCheckBox>("checkBoxOnlyAddDataIfMissing")->setChecked(true);
    // With this box off the tool must leave the tag version alone, yet it still receives the full
    // option word: the checks below expect false from changeID3TagVersion and 0x10028 from
    // ID3TagVersionOption.
    window->outlet<QCheckBox>("checkBoxUpdateMP3Tags")->setChecked(false);
    // The cast gives null for another kind of tool, and the assertion then ends the test before
    // the pointer is used.
    auto tool = std::dynamic_pointer_cast<MediaFileToolTrackNumberer>(window->makeTool());
    ASSERT_NE(nullptr, tool);
    EXPECT_EQ(MediaFileToolTrackNumberer::kTrackNumbererAddOffset, tool->trackNumbererOperationType());
    EXPECT_EQ(5, tool->addOffsetToTrackNumber());
    EXPECT_EQ(1u, tool->fileMergeFlags());
    EXPECT_TRUE(tool->onlyAddIfTrackInfoMissing());
    EXPECT_FALSE(tool->changeID3TagVersion());
    EXPECT_EQ(0x10028u, tool->ID3TagVersionOption());
}

TEST_F(TrackNumbererWindowTest, FileNameOrderNumbersTheFolderAndListsTheFiles)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("album"));
    // These names tell natural order from plain text order, which would sort them 1, 10, 2 and
    // make "2 b.mp3" track 3 instead of the expected 2/3.
    for (const char* name : {"10 c.mp3", "2 b.mp3", "1 a.mp3"})
        ASSERT_TRUE(MakeMP3(folder + "/" + name));
    QFile notes(folder + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not audio");
    notes.close();

    auto window = Open<TrackNumbererWindowController>();
    ScriptedFileChooser chooser;
    // The answer has to be queued before the click that asks for a folder.
    chooser.addFolderAnswer(folder);
    window->changeSourceFolderButtonClicked();
    ASSERT_EQ(folder, window->sourceField()->text());
    window->processingTypeMatrix()->button(1)->setChecked(true);
    window->outlet<QCheckBox>("checkBoxOnlyAddDataIfMissing")->setChecked(false);
    window->outlet<QCheckBox>("checkBoxUpdateMP3Tags")->setChecked(true);
    window->outlet<QComboBox>("popupButtonID3v1")->setCurrentIndex(0);
    // MakeMP3 writes ID3v2.4 tags. Index 2 together with the checked update box has to turn them
    // into version 2.3, read back below as {2, 3, 0}.
    window->outlet<QComboBox>("popupButtonID3v2")->setCurrentIndex(2);
    window->outlet<QCheckBox>("checkBoxShowResultsInWindow")->setChecked(true);
    Run(*window);

    const std::pair<const char*, const char*> expected[] = {
        {"1 a.mp3", "1/3"}, {"2 b.mp3", "2/3"}, {"10 c.mp3", "3/3"}};
    for (const auto& [name, track] : expected) {
        const QVariantMap read = ReadTagsWithMutagen(folder + "/" + name);
        EXPECT_EQ(QString::fromLatin1(track), MutagenText(read, QStringLiteral("TRCK"))) << name;
        EXPECT_EQ((QVariantList{2, 3, 0}), read.value(QStringLiteral("id3version")).toList()) << name;
    }
    // The text file counts as processed and as an error, hence 4 files and 1 error, while the
    // track total and the rows of the results window stay at 3.
    EXPECT_EQ(Completion(4, 1), window->statusField()->text());
    RecordingWindow* results = Results(*window);
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kTrackNumbererResultsTitleKey"), results->title);
    EXPECT_EQ(3, results->rows.size());
    EXPECT_TRUE(ResultsWindowShown());
    EXPECT_TRUE(FavoritePaths(QStringLiteral("PathFavorites_TrackNumberer_SourcePath")).contains(folder));
    SaveScreenshot(window->window(), QStringLiteral("TrackNumbererWindowController"));
}

// Over a folder of pictures and movies (and text files under their names) beside a song: the song
// is numbered and listed alone; each picture and movie is an error of the run, byte-identical.
TEST_F(TrackNumbererWindowTest, NoPictureOrMovieIsDone)
{
    if (!HaveMediaTools() || !HavePictureTools())
        GTEST_SKIP() << "no ffmpeg, exiftool or mutagen";
    const QString folder = Folder(QStringLiteral("pictures"));
    ASSERT_TRUE(MakeMP3(folder + "/song.mp3", {{"track", "4/9"}}));
    ASSERT_TRUE(MakePicturesAndMovies(NativePathBytes(folder).toStdString()));
    const std::string native = NativePathBytes(folder).toStdString();
    // The snapshot is taken after the files are made and before the run, so that the comparison at
    // the end covers just what the run did.
    const std::map<std::string, std::string> before = PicturesAndMoviesBytes(native);

    auto window = Open<TrackNumbererWindowController>();
    window->sourceField()->setText(folder);
    window->processingTypeMatrix()->button(1)->setChecked(true);
    // The song starts with track 4/9 and has to end as 1/1, so existing track data must not hold
    // the numbering back.
    window->outlet<QCheckBox>("checkBoxOnlyAddDataIfMissing")->setChecked(false);
    window->outlet<QCheckBox>("checkBoxShowResultsInWindow")->setChecked(true);
    Run(*window);

    // With n pictures and movies the run handles n + 1 files and reports n errors; the one left
    // over is the song.
    EXPECT_EQ(Completion(int(before.size()) + 1, int(before.size())), window->statusField()->text());
    RecordingWindow* results = Results(*window);
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(1, results->rows.size());
    EXPECT_EQ(QStringLiteral("1/1"), Mutagen(folder + "/song.mp3", QStringLiteral("TRCK")));
    EXPECT_EQ(before, PicturesAndMoviesBytes(native));
}

TEST_F(TrackNumbererWindowTest, EmptyOffsetKeepsEachTrackAndNoResultsWindowWhenOff)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("offset"));
    ASSERT_TRUE(MakeMP3(folder + "/a.mp3", {{"track", "4/9"}}));
    ASSERT_TRUE(MakeMP3(folder + "/b.mp3", {{"track", "7/9"}}));

    auto window = Open<TrackNumbererWindowController>();
    Drop(window->sourceDropBox(), {folder});
    window->processingTypeMatrix()->button(2)->setChecked(true);
    // An empty field has to act as an offset of 0: 4/9 and 7/9 stay as they are, and both files
    // still count as done without error.
    window->outlet<QLineEdit>("textFieldOffsetNumber")->clear();
    window->outlet<QCheckBox>("checkBoxShowResultsInWindow")->setChecked(false);
    Run(*window);

    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    EXPECT_EQ(QStringLiteral("4/9"), Mutagen(folder + "/a.mp3", QStringLiteral("TRCK")));
    EXPECT_EQ(QStringLiteral("7/9"), Mutagen(folder + "/b.mp3", QStringLiteral("TRCK")));
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
    EXPECT_FALSE(ResultsWindowShown());

    // filePath just builds the path and makes no folder, so the source does not exist.
    window->sourceField()->setText(files.filePath(QStringLiteral("gone")));
    // The button is clicked directly and not through Run, because the refusal is expected in the
    // status line as soon as the call returns.
    window->processButtonClicked();
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
}

} // namespace
} // namespace korvane::test
