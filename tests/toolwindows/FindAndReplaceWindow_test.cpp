// The Find and Replace window: a replacement in the text fields of the matching files only, both
// search boxes off, a missing source that turns red without a log entry, and a single file as
// source.
#include "app/toolwindows/FindAndReplaceWindowController.h"

#include "ToolWindowTestSupport.h"

#include "engine/MediaFileToolPreferences.h"

#include <QCheckBox>
#include <QPushButton>

namespace korvane::test
{
namespace
{

// Runs replacements on real MP3 files and reads the genre back from disk, so the outcome does not
// rest on the tool's own report. Each test opens a window, gives it a source, fills the controls
// through Set and starts it. Two separate outcomes are compared: the status line counts the files
// that were gone through, while the results window lists just those that matched. Without the
// media tools the tests are skipped, since neither making nor reading the files would work.
class FindAndReplaceWindowTest : public ToolWindowTest
{
  protected:
    // Two rock files and a jazz file.
    QString Music()
    {
        const QString folder = Folder(QStringLiteral("music"));
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that has
        // a return value. A file that could not be made is still reported here.
        EXPECT_TRUE(MakeMP3(folder + "/rock1.mp3", {{"genre", "Rock"}}));
        EXPECT_TRUE(MakeMP3(folder + "/rock2.mp3", {{"genre", "Rock"}}));
        EXPECT_TRUE(MakeMP3(folder + "/jazz.mp3", {{"genre", "Jazz"}}));
        return folder;
    }
    // Sets every search control the window's tests depend on, so no test leans on a default or on
    // a stored setting. Case is not a parameter: it is matched exactly throughout.
    static void Set(FindAndReplaceWindowController& window, const QString& find, const QString& replace, bool text,
                    bool numbers)
    {
        window.outlet<QLineEdit>("textFieldFind")->setText(find);
        window.outlet<QLineEdit>("textFieldReplace")->setText(replace);
        window.outlet<QCheckBox>("checkBoxSearchText")->setChecked(text);
        window.outlet<QCheckBox>("checkBoxSearchNumbers")->setChecked(numbers);
        window.outlet<QCheckBox>("checkBoxIgnoreCase")->setChecked(false);
    }
};

TEST_F(FindAndReplaceWindowTest, MatchingFilesGetTheNewGenreAndOnlyTheyAreListed)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Music();
    auto window = Open<FindAndReplaceWindowController>();
    Drop(window->sourceDropBox(), {folder});
    Set(*window, QStringLiteral("Rock"), QStringLiteral("Pop"), true, false);

    // Read before the run, so a control that is passed on wrongly shows up here and not as a
    // puzzling result in the files.
    auto prefs = window->getPrefObjectForControls();
    EXPECT_EQ(folder, prefs->sourceFolderPath());
    EXPECT_EQ(QStringLiteral("Rock"), prefs->findString());
    EXPECT_EQ(QStringLiteral("Pop"), prefs->replaceString());
    EXPECT_TRUE(prefs->searchText());
    EXPECT_FALSE(prefs->searchNumbers());
    EXPECT_FALSE(prefs->ignoreCase());
    EXPECT_EQ(0u, prefs->options());

    Run(*window);
    // All three files count as processed, jazz.mp3 too, although only two of them change.
    EXPECT_EQ(Completion(3, 0), window->statusField()->text());
    EXPECT_EQ(QStringLiteral("Pop"), Mutagen(folder + "/rock1.mp3", QStringLiteral("TCON")));
    EXPECT_EQ(QStringLiteral("Pop"), Mutagen(folder + "/rock2.mp3", QStringLiteral("TCON")));
    EXPECT_EQ(QStringLiteral("Jazz"), Mutagen(folder + "/jazz.mp3", QStringLiteral("TCON")));
    RecordingWindow* results = Results(*window);
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kFindAndReplaceResultsTitleKey"), results->title);
    QStringList listed;
    for (const QString& path : results->rows)
        listed += QFileInfo(path).fileName();
    // Sorted because the order in which the run reaches the files is not part of the check.
    listed.sort();
    EXPECT_EQ((QStringList{QStringLiteral("rock1.mp3"), QStringLiteral("rock2.mp3")}), listed);
    EXPECT_TRUE(window->startButton()->isEnabled());
    // A finished run also adds its source to the favourites list kept for this tool.
    EXPECT_TRUE(FavoritePaths(QStringLiteral("PathFavorites_FindAndReplace_SourcePath")).contains(folder));
    SaveScreenshot(window->window(), QStringLiteral("FindAndReplaceWindowController"));
}

TEST_F(FindAndReplaceWindowTest, BothBoxesOffSkipsEveryFileAndShowsNoResults)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Music();
    auto window = Open<FindAndReplaceWindowController>();
    window->sourceField()->setText(folder);
    Set(*window, QStringLiteral("Rock"), QStringLiteral("Pop"), false, false);
    Run(*window);
    // The files are still gone through and counted with nothing to search in. What shows that they
    // were skipped is the unchanged genre and the absent results window.
    EXPECT_EQ(Completion(3, 0), window->statusField()->text());
    EXPECT_EQ(QStringLiteral("Rock"), Mutagen(folder + "/rock1.mp3", QStringLiteral("TCON")));
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
    EXPECT_FALSE(ResultsWindowShown());
}

TEST_F(FindAndReplaceWindowTest, MissingSourceTurnsRedUnloggedAndASingleFileRuns)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    auto window = Open<FindAndReplaceWindowController>();
    // Only a path so far. The file is made halfway through the test, so the same text in the field
    // is first refused and then accepted.
    const QString later = files.filePath(QStringLiteral("later.mp3"));
    window->sourceField()->setText(later);
    Set(*window, QStringLiteral("Rock"), QStringLiteral("Pop"), true, false);
    // Called directly and checked on the next lines without waiting, so the refusal has to be
    // complete when the click handler returns.
    window->processButtonClicked();
    EXPECT_EQ(QColor(Qt::red), TextColor(window->sourceField()));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    EXPECT_FALSE(LogText().contains(QLatin1String("Source path does not exist")));
    EXPECT_FALSE(ResultsWindowShown());

    // Once a file is there (a single file, not a folder) the next start takes it.
    ASSERT_TRUE(MakeMP3(later, {{"genre", "Rock"}}));
    // Holds the searched genre as well, so it would change if the run went beyond the one file it
    // was given.
    const QString untouched = Folder(QStringLiteral("other")) + "/rock.mp3";
    ASSERT_TRUE(MakeMP3(untouched, {{"genre", "Rock"}}));
    Run(*window);
    // The field's text was not edited in between, so it is the new start that takes the red away.
    EXPECT_NE(QColor(Qt::red), TextColor(window->sourceField()));
    EXPECT_EQ(Completion(1, 0), window->statusField()->text());
    EXPECT_EQ(QStringLiteral("Pop"), Mutagen(later, QStringLiteral("TCON")));
    EXPECT_EQ(QStringLiteral("Rock"), Mutagen(untouched, QStringLiteral("TCON")));
}

} // namespace
} // namespace korvane::test
