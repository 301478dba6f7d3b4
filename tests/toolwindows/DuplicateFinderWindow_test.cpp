// The Duplicate Finder window on folders of tagged MP3 files: the duplicates listed pair by pair at
// the end of the run, the counts in the status line, and the option word of its boxes.
#include "app/toolwindows/DuplicateFinderWindowController.h"

#include "ToolWindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

namespace korvane::test
{
namespace
{

using DuplicateFinderWindowTest = ToolWindowTest;

TEST_F(DuplicateFinderWindowTest, OptionWordHasTheBitOfEachBox)
{
    auto window = Open<DuplicateFinderWindowController>();
    // Each box with the bit it must contribute to options(). The bits are distinct and run from
    // 0x02 to 0x4000, though the boxes are not listed in bit order.
    const std::pair<const char*, uint32_t> cases[] = {
        {"checkboxSkipFilesWithoutData", 0x02},
        {"checkboxExactMatch", 0x100},
        {"checkboxArtist", 0x08},
        {"checkboxAlbum", 0x04},
        {"checkboxTitle", 0x10},
        {"checkboxGenre", 0x20},
        {"checkboxFileSize", 0x40},
        {"checkboxYear", 0x400},
        {"checkboxTrackNumber", 0x800},
        {"checkboxTotalTracks", 0x1000},
        {"checkboxDiscNumber", 0x2000},
        {"checkboxTotalDiscs", 0x4000},
        {"checkboxFilename", 0x80},
        {"checkboxExcludeNumbers", 0x200},
    };
    // Boxes may start ticked, so all are cleared first and the word is checked to be 0; otherwise
    // a stray bit would show up in the comparisons below.
    for (const auto& [name, bit] : cases)
        window->checkBox(name)->setChecked(false);
    EXPECT_EQ(0u, window->options());
    for (const auto& [name, bit] : cases) {
        QCheckBox* box = window->outlet<QCheckBox>(name);
        ASSERT_NE(nullptr, box) << name;
        box->setChecked(true);
        // Equality, not a mask test: the box must set its own bit and no other.
        EXPECT_EQ(bit, window->options()) << name;
        // Without this the bits would add up: the second box would give 0x02 | 0x100 = 0x102 where
        // 0x100 is expected.
        box->setChecked(false);
    }
}

TEST_F(DuplicateFinderWindowTest, TwoPairsAreListedTogetherAndCounted)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("music"));
    // Files 1 and 4 agree in artist and title, as do 2 and 6. File 3 shares just the artist with 1
    // and 4, and file 5 just the title, so both fields must match together for a duplicate.
    const struct {
        const char* name;
        const char* artist;
        const char* title;
    } made[] = {
        {"1.mp3", "Alpha", "Morning"}, {"2.mp3", "Beta", "Evening"},  {"3.mp3", "Alpha", "Noon"},
        {"4.mp3", "Alpha", "Morning"}, {"5.mp3", "Gamma", "Morning"}, {"6.mp3", "Beta", "Evening"},
    };
    for (const auto& file : made)
        ASSERT_TRUE(MakeMP3(folder + "/" + file.name, {{"artist", file.artist}, {"title", file.title}}));

    auto window = Open<DuplicateFinderWindowController>();
    Drop(window->sourceDropBox(), {folder});
    ASSERT_EQ(folder, window->sourceField()->text());
    // Criteria other than artist and title are switched off, so that they cannot keep the pairs
    // apart.
    for (const char* name : {"checkboxAlbum", "checkboxGenre", "checkboxYear", "checkboxFileSize", "checkboxFilename"})
        window->checkBox(name)->setChecked(false);
    window->checkBox("checkboxArtist")->setChecked(true);
    window->checkBox("checkboxTitle")->setChecked(true);
    Run(*window);

    // The text counts the duplicates, every marker filled; the processed count (none) is not shown.
    const QString status = window->statusField()->text();
    // Four, because both files of each pair are counted, not the two pairs.
    EXPECT_EQ(LocalizedString("kNumberOfDuplicatesFoundKey").arg(4), status);
    EXPECT_TRUE(status.contains(QLatin1String("4"))) << status.toStdString();
    // The comparison above would not notice a marker left unfilled, since the expected text would
    // contain it as well.
    EXPECT_FALSE(status.contains(QLatin1Char('%')) || status.contains(QLatin1String(" 0 "))) << status.toStdString();
    // The list comes from the tool, whole and in its order; the sheet listed nothing on its own.
    QString listed;
    for (const QString& call : WindowCalls())
        if (call.startsWith(QLatin1String("MediaListWindowController:processFileArray:")))
            listed = call.section(QLatin1Char(':'), 2);
    // The paths come before the first semicolon, separated by commas. If no call was recorded, the
    // split gives one empty string and the size check fails.
    const QStringList paths = listed.section(QLatin1Char(';'), 0, 0).split(QLatin1Char(','));
    ASSERT_EQ(4, paths.size()) << listed;
    QStringList pairs;
    for (const QString& path : paths)
        pairs += QFileInfo(path).fileName();
    const QStringList alpha = {QStringLiteral("1.mp3"), QStringLiteral("4.mp3")};
    const QStringList beta = {QStringLiteral("2.mp3"), QStringLiteral("6.mp3")};
    // Either pair may come first, but the two files of a pair must be neighbours and in name
    // order; 1, 2, 4, 6 would fail.
    EXPECT_TRUE((pairs == alpha + beta) || (pairs == beta + alpha)) << pairs.join(QLatin1Char(' '));
    EXPECT_TRUE(ResultsWindowShown());
    // After the run the window is ready for another one: the button is enabled and the tool is
    // gone.
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_EQ(nullptr, window->mediaTool());
    // The folder joined the favourites at the start.
    EXPECT_TRUE(FavoritePaths(QStringLiteral("PathFavorites_DuplicateFinder_SourcePath")).contains(folder));
    SaveScreenshot(window->window(), QStringLiteral("DuplicateFinderWindowController"));
}

TEST_F(DuplicateFinderWindowTest, WithoutDuplicatesNoResultsWindowAndAMissingSourceFails)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("distinct"));
    // The titles differ, and title is the one criterion left on below, so nothing can match.
    ASSERT_TRUE(MakeMP3(folder + "/a.mp3", {{"title", "One"}}));
    ASSERT_TRUE(MakeMP3(folder + "/b.mp3", {{"title", "Two"}}));

    auto window = Open<DuplicateFinderWindowController>();
    for (const char* name :
         {"checkboxArtist", "checkboxAlbum", "checkboxGenre", "checkboxYear", "checkboxFileSize", "checkboxFilename"})
        window->checkBox(name)->setChecked(false);
    window->checkBox("checkboxTitle")->setChecked(true);
    window->sourceField()->setText(folder);
    Run(*window);
    // A search without duplicates still ends with a message, carrying the count 0.
    EXPECT_EQ(LocalizedString("kNumberOfDuplicatesFoundKey").arg(0), window->statusField()->text());
    EXPECT_FALSE(window->statusField()->text().contains(QLatin1String("processed")));
    EXPECT_FALSE(ResultsWindowShown());
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());

    // The same window is used after a finished run, so the failure line must replace the old count
    // and no tool may remain.
    window->sourceField()->setText(files.filePath(QStringLiteral("gone")));
    window->processButtonClicked();
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    EXPECT_EQ(nullptr, window->mediaTool());
    // The failure appears in the window but is not logged, unlike in the Data Mover window.
    EXPECT_FALSE(LogText().contains(QLatin1String("Source path does not exist")));
}

// Favourite folders are listed, compared and stored by their normalised paths: "~" expanded and
// trailing separators removed, so a typed "folder/" is the listed "folder" and "~/Tunes" can be chosen.
TEST_F(DuplicateFinderWindowTest, FavouriteFoldersAreNormalisedPaths)
{
    const QString key = QStringLiteral("PathFavorites_DuplicateFinder_SourcePath");
    const QString stored = Folder(QStringLiteral("stored")), typed = Folder(QStringLiteral("typed"));
    const QString tunes = QDir::homePath() + QStringLiteral("/Tunes");
    // Must hold before the folder is created, because the test writes to the home folder and
    // deletes this folder at its end.
    ASSERT_TRUE(tunes.startsWith(PrivateRoot())) << "never the user's own home";
    ASSERT_TRUE(QDir().mkpath(tunes));
    const auto record = [](const QString& title, const QString& path) {
        return QVariantMap{{QLatin1String(kTitleDataKey), title}, {QLatin1String(kMetaData1Key), path}};
    };
    // Four records for two folders, stored before the window opens and reads them. The first has
    // no title and a trailing slash, the second uses "~" and a slash; the other two name the same
    // folders again, so the list must merge them after normalising.
    NSUserDefaultsExtensions::setObject(QVariantList{record(QString(), stored + "/"), record("Tunes", "~/Tunes/"),
                                                     record("stored", stored), record("Tunes", "~/Tunes")},
                                        key);

    auto window = Open<DuplicateFinderWindowController>();
    auto* popUp = window->window()->findChild<QComboBox*>(QStringLiteral("popUpButtonSourcePathFavorites"));
    ASSERT_NE(nullptr, popUp);
    // The pop-up as "title=path" texts, with the path taken from the tooltip. Entry 0 is not a
    // favourite folder and is passed over.
    const auto listed = [&] {
        QStringList items;
        for (int i = 1; i < popUp->count(); ++i)
            items += popUp->itemText(i) + "=" + popUp->itemData(i, Qt::ToolTipRole).toString();
        return items;
    };
    const QStringList restored = listed();
    // The untitled record and the titled one have become a single entry, named after its folder.
    EXPECT_EQ(1, restored.count("stored=" + stored)) << restored.join(' ').toStdString();
    EXPECT_EQ(1, restored.count("Tunes=" + tunes)) << restored.join(' ').toStdString();
    // An empty title would show as a leading "=", an unstripped separator as a final "/", an
    // unexpanded home as "~".
    for (const QString& item : restored)
        EXPECT_FALSE(item.startsWith('=') || item.endsWith('/') || item.contains('~')) << item.toStdString();

    // The restored "~/Tunes" is a folder the window can take.
    const int index = popUp->findText(QStringLiteral("Tunes"));
    // findText() gives -1 when the text is absent, and entry 0 is not a folder, so a usable index
    // is above 0.
    ASSERT_GT(index, 0);
    popUp->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt sends for a user's choice, so the
    // signal is sent by hand.
    emit popUp->activated(index);
    EXPECT_TRUE(WaitUntil([&] { return window->sourceField()->text() == tunes; }))
        << window->sourceField()->text().toStdString();

    // A folder typed with a trailing separator joins the list once, by its name, and is stored so.
    window->sourceField()->setText(typed + "//");
    Run(*window);
    const QStringList afterRun = listed();
    // Just the typed folder is new; "Tunes", chosen above, must not be added a second time.
    EXPECT_EQ(restored.size() + 1, afterRun.size()) << afterRun.join(' ').toStdString();
    EXPECT_EQ(1, afterRun.count("typed=" + typed)) << afterRun.join(' ').toStdString();
    SaveScreenshot(window->window(), QStringLiteral("DuplicateFinderWindowController-favourites"));
    // Counts entry 0 as well, and is compared with the same kind of count after reopening.
    const int count = popUp->count();
    // Closing must come before the stored favourites are read: they are compared with the list as
    // it stood after the run.
    window->window()->close();
    QCoreApplication::processEvents();
    const QStringList saved = FavoritePaths(key);
    // The saved list is as long as the one shown, so no merged duplicate has slipped back in.
    EXPECT_EQ(afterRun.size(), saved.size());
    EXPECT_EQ(1, saved.count(typed));
    EXPECT_EQ(1, saved.count(tunes));
    for (const QString& path : saved)
        EXPECT_FALSE(path.isEmpty() || path.endsWith('/') || path.startsWith('~')) << path.toStdString();

    // Opened again, the list is the same: nothing returns doubled.
    auto again = Open<DuplicateFinderWindowController>();
    auto* popUpAgain = again->window()->findChild<QComboBox*>(QStringLiteral("popUpButtonSourcePathFavorites"));
    ASSERT_NE(nullptr, popUpAgain);
    EXPECT_EQ(count, popUpAgain->count());
    // Removes the folder made under the home directory; the check on `tunes` at the start keeps
    // this inside the private root.
    QDir(tunes).removeRecursively();
}

} // namespace
} // namespace korvane::test
