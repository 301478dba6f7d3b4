// The Finder window on real media: what a run lists, the bit-rate controls, its own source folder
// and the controls it keeps.
#include "app/toolwindows/FinderWindowController.h"

#include "WindowRunFixture.h"
#include "app/toolwindows/CatalogCreatorWindowController.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "desktop/DragAndDropBox.h"
#include "engine/MediaFileToolFinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace korvane::test
{
namespace
{

// Checks the Finder from both sides: which criteria its controls hand to the tool, and which paths
// a real run then lists. Tests that run on media tag two small files and read the listing back
// through Listed; the others work on controls, stored settings or a tool that is not run, and need
// no media. Closing a window stores its controls in the user defaults and a new window picks them
// up, so tests of kept settings close one window before opening the next.
class FinderWindowTest : public WindowRunFixture
{
  protected:
    std::shared_ptr<FinderWindowController> Open()
    {
        auto window = FinderWindowController::make();
        window->showWindow(nullptr);
        return window;
    }
    // The two files differ in artist and title, so a single criterion is enough to separate them.
    QString RockAndJazz()
    {
        return MediaFolder(QStringLiteral("music"), {{"rock.mp3", {{"artist", "Rock Band"}, {"title", "Loud"}}},
                                                     {"jazz.mp3", {{"artist", "Jazz Trio"}, {"title", "Soft"}}}});
    }
    // A missing results window and one of another type both give an empty list, as the cast yields
    // null for either. Tests that need to know that no window was made ask for the window itself.
    static QStringList Listed(const FinderWindowController& window)
    {
        auto* results = dynamic_cast<RecordingWindow*>(window.completedFilesResultsWindow().get());
        return results ? results->rows : QStringList();
    }
};

TEST_F(FinderWindowTest, ListsOnlyTheFilesThatMatch)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = RockAndJazz();
    auto window = Open();
    ScriptedFileChooser chooser;
    // The answer has to be in place before the click, which takes the folder at once: the field is
    // checked straight after.
    chooser.addFolderAnswer(folder);
    window->changeSourceFolderButtonClicked();
    ASSERT_EQ(folder, window->sourceField()->text());
    // A criterion needs its box ticked as well as its text. Rock is only part of the artist Rock
    // Band, so a hit here also shows that the whole text need not match.
    window->outlet<QCheckBox>("checkBoxArtist")->setChecked(true);
    window->outlet<QLineEdit>("textFieldArtist")->setText(QStringLiteral("Rock"));

    ASSERT_TRUE(Run(*window));
    // Both files were examined, so the count is 2 although one path is listed.
    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    EXPECT_EQ(QStringList{folder + "/rock.mp3"}, Listed(*window));
    auto* results = dynamic_cast<RecordingWindow*>(window->completedFilesResultsWindow().get());
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kFinderResultsTitleKey"), results->title);
    EXPECT_TRUE(window->outlet<QPushButton>("buttonStart")->isEnabled());
    // The window lets go of its tool once the run is over, so the tool must not be looked for
    // after that.
    EXPECT_EQ(nullptr, window->mediaTool());

    // The run's folder joined the favourites.
    const QVariantList favorites =
        NSUserDefaultsExtensions::arrayForKey(QStringLiteral("PathFavorites_Finder_SourcePath"));
    // A favourite is stored as a map with its path under kMetaData1Key. The paths are gathered
    // first so that a failure can print them all.
    QStringList favoritePaths;
    for (const QVariant& favorite : favorites)
        favoritePaths += favorite.toMap().value(QStringLiteral("kMetaData1Key")).toString();
    EXPECT_TRUE(favoritePaths.contains(folder)) << favoritePaths.join(QLatin1Char(','));
    EXPECT_FALSE(SaveScreenshot(window->window(), QStringLiteral("FinderWindowController")).isEmpty());
}

// With no box ticked the list of criteria is empty. A file meets all of zero criteria, so the
// first mode lists both files; it cannot meet any one of them, so the second mode lists none.
TEST_F(FinderWindowTest, WithoutTestsModeAllListsEveryFileAndModeAnyNone)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = RockAndJazz();
    auto window = Open();
    Drop(window->sourceDropBox(), {folder});
    ASSERT_EQ(folder, window->sourceField()->text());
    ASSERT_TRUE(Run(*window));
    QStringList listed = Listed(*window);
    listed.sort();
    EXPECT_EQ((QStringList{folder + "/jazz.mp3", folder + "/rock.mp3"}), listed);

    // Item 1 is the mode that asks for any match. The same window runs again, so the results
    // window of the first run must be gone afterwards and not merely left unfilled.
    window->outlet<QComboBox>("popUpButtonSearchType")->setCurrentIndex(1);
    ASSERT_TRUE(Run(*window));
    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
}

// Hands the criteria to a tool directly, without a run, so the lists the tool receives can be
// compared entry by entry.
TEST_F(FinderWindowTest, ToolGetsTheTestsOfTheTickedBoxes)
{
    auto window = Open();
    const struct
    {
        const char* box;
        const char* field;
        const char* text;
        MediaFileDataID dataID;
        bool integer;
    } rows[] = {{"checkBoxArtist", "textFieldArtist", "Art", kMediaFileDataIDArtist, false},
                {"checkBoxAlbum", "textFieldAlbum", "Alb", kMediaFileDataIDAlbum, false},
                {"checkBoxComposer", "textFieldComposer", "Com", kMediaFileDataIDComposer, false},
                {"checkBoxTitle", "textFieldTitle", "Tit", kMediaFileDataIDTitle, false},
                {"checkBoxGrouping", "textFieldGrouping", "Gro", kMediaFileDataIDGrouping, false},
                {"checkBoxEncoder", "textFieldEncoder", "Enc", kMediaFileDataIDEncodedBy, false},
                {"checkBoxComment", "textFieldComment", "Cmt", kMediaFileDataIDComment, false},
                {"checkBoxBPM", "textFieldBPM", "120.7", kMediaFileDataIDBPM, true},
                {"checkBoxYear", "textFieldYear", "1999", kMediaFileDataIDYear, true},
                {"checkBoxTrackNumber", "textFieldTrackNumber", "3x", kMediaFileDataIDTrackNumber, true},
                {"checkBoxTotalTracks", "textFieldTotalTracks", "", kMediaFileDataIDTotalTracks, true},
                {"checkBoxDiscNumber", "textFieldDiscNumber", "2", kMediaFileDataIDDiskNumber, true},
                {"checkBoxTotalDiscs", "textFieldTotalDiscs", "4", kMediaFileDataIDTotalDisks, true}};
    // Two lists, because the tool keeps text and number criteria apart. They are filled in row
    // order, and the comparison below depends on that order.
    QVariantList strings, integers;
    // Starting with the first row, this ticks artist, composer, grouping, comment, year, total
    // tracks and total discs. The remaining six rows get a text but no tick, so only the box can
    // keep them out.
    bool on = true;
    for (const auto& row : rows)
    {
        // Every other row ticked; the others must not reach the tool.
        window->outlet<QCheckBox>(row.box)->setChecked(on);
        window->outlet<QLineEdit>(row.field)->setText(QLatin1String(row.text));
        if (on)
        {
            // A number field's text is read as a double and cut to an integer, so 1999 stays 1999
            // and a fraction would be dropped. Text fields are passed on as typed.
            const QVariantMap entry{{"MediaFileDataID", row.dataID},
                                    {"value", row.integer ? QVariant(int(QByteArray(row.text).toDouble()))
                                                          : QVariant(QLatin1String(row.text))}};
            (row.integer ? integers : strings).append(entry);
        }
        on = !on;
    }
    // Genre is set apart from the rows because its control is a combo box and not a line edit.
    window->outlet<QCheckBox>("checkBoxGenre")->setChecked(true);
    window->outlet<QComboBox>("comboBoxGenre")->setCurrentText(QStringLiteral("Jazz"));
    // The window adds genre after composer and before grouping. The ticked texts so far are
    // artist, composer, grouping and comment, so index 2 is that place.
    strings.insert(2, QVariantMap{{"MediaFileDataID", kMediaFileDataIDGenre}, {"value", QStringLiteral("Jazz")}});

    auto tool = MediaFileToolFinder::mediaFileToolFinder(QString(), 0, nullptr);
    window->prepToolWithItemsToFind(tool.get());
    // A null tool must be accepted. Since the first tool is compared afterwards, this call must
    // not add anything to it either.
    window->prepToolWithItemsToFind(nullptr);
    // Turns each entry into text such as id=1999, so the comparison covers ids, values and order
    // but not which variant type holds a number.
    const auto normalized = [](const QVariantList& list) {
        QStringList texts;
        for (const QVariant& entry : list)
            texts += entry.toMap().value("MediaFileDataID").toString() + "=" + entry.toMap().value("value").toString();
        return texts;
    };
    EXPECT_EQ(normalized(strings), normalized(tool->stringPropertiesArray()));
    EXPECT_EQ(normalized(integers), normalized(tool->integerPropertiesArray()));

    window->outlet<QCheckBox>("checkBoxExactMatch")->setChecked(true);
    window->outlet<QComboBox>("popUpButtonSearchType")->setCurrentIndex(1);
    // Reads the controls at the time of the call, so the box and mode changed just above must both
    // reach the tool.
    window->configureTool(tool.get());
    EXPECT_EQ(1, tool->searchType());
    EXPECT_TRUE(tool->exactMatch());
}

// Items 0 to 4 compare with a number and need the field; items 5 and 6 do not, so the field and
// its label are disabled together.
TEST_F(FinderWindowTest, VariableBitRateComparisonsDisableTheBitRateField)
{
    auto window = Open();
    QComboBox* comparison = window->outlet<QComboBox>("popUpButtonBiteRateCriteria");
    QLineEdit* field = window->outlet<QLineEdit>("textFieldBitRate");
    QLabel* label = window->outlet<QLabel>("textLabelBitRate");
    // The limit of 5 below is a position in this list. A changed number of items should stop the
    // test here before the positions are misread.
    ASSERT_EQ(7, comparison->count());
    for (int item = 0; item < comparison->count(); ++item)
    {
        comparison->setCurrentIndex(item);
        EXPECT_EQ(item < 5, field->isEnabled()) << item;
        EXPECT_EQ(item < 5, label->isEnabled()) << item;
    }
    comparison->setCurrentIndex(6);
    window->close();
    // Nobody picks an item in the new window, so the disabled field has to follow from the
    // restored item 6 alone.
    auto again = Open();
    EXPECT_EQ(6, again->outlet<QComboBox>("popUpButtonBiteRateCriteria")->currentIndex());
    EXPECT_FALSE(again->outlet<QLineEdit>("textFieldBitRate")->isEnabled());
    EXPECT_FALSE(again->outlet<QLabel>("textLabelBitRate")->isEnabled());
    EXPECT_EQ(QStringLiteral("22000 Hz"), again->outlet<QComboBox>("popUpButtonSampleRate")->itemText(2));
}

// Checks the separation in both directions: a folder given to the Finder does not reach another
// window or the shared key, and a folder given to the other window does not reach the Finder.
TEST_F(FinderWindowTest, SourceFolderIsItsOwnAndMissingSourceIsRefused)
{
    const QString mine = Folder(QStringLiteral("mine")), theirs = Folder(QStringLiteral("theirs"));
    auto finder = Open();
    auto other = CatalogCreatorWindowController::make();
    other->showWindow(nullptr);
    // A text that no drop in this test produces, so any change to the other window's field would
    // show.
    other->sourceField()->setText(QStringLiteral("/other"));

    Drop(finder->sourceDropBox(), {mine});
    EXPECT_EQ(mine, finder->sourceField()->text());
    EXPECT_EQ(QStringLiteral("/other"), other->sourceField()->text());
    // Contrast with the windows that write a dropped folder to this key.
    EXPECT_TRUE(NSUserDefaultsExtensions::stringForKey(kSourceFolderKey).isEmpty());
    // The other window's drop box receives a different folder, which the Finder's field must not
    // follow.
    other->sourceDropBox()->setPath(theirs);
    EXPECT_EQ(mine, finder->sourceField()->text());

    // A file is accepted when typed; a missing path is refused without a log entry.
    finder->sourceField()->setText(PlainFile(QStringLiteral("file.mp3")));
    EXPECT_TRUE(finder->isToolSetupValid());
    finder->sourceField()->setText(files.filePath(QStringLiteral("missing")));
    // Run reports true for a refused start as well, so the refusal has to be read from the status
    // line and the field's colour.
    ASSERT_TRUE(Run(*finder));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), finder->statusField()->text());
    EXPECT_EQ(QColor(Qt::red), FieldTextColor(finder->sourceField()));
    EXPECT_FALSE(LogText().contains(QStringLiteral("Source path does not exist")));
    EXPECT_EQ(nullptr, finder->completedFilesResultsWindow());
}

TEST_F(FinderWindowTest, KeepsEveryCriterionButTheEncoder)
{
    const QString folder = Folder(QStringLiteral("kept"));
    auto window = Open();
    window->sourceField()->setText(folder);
    // Both encoder controls get values that differ from a fresh window's, so finding them unset
    // after reopening proves that they were not kept.
    window->outlet<QCheckBox>("checkBoxEncoder")->setChecked(true);
    window->outlet<QLineEdit>("textFieldEncoder")->setText(QStringLiteral("LAME"));
    window->outlet<QCheckBox>("checkBoxYear")->setChecked(true);
    window->outlet<QLineEdit>("textFieldYear")->setText(QStringLiteral("1999"));
    window->outlet<QComboBox>("comboBoxGenre")->setCurrentText(QStringLiteral("Blues"));
    window->outlet<QComboBox>("popUpButtonID3v2Tag")->setCurrentIndex(4);
    window->close();

    // The keys apart from the tick boxes. The source folder is among them because the Finder
    // remembers its own.
    QStringList expected = {"_checkBoxExactMatch", "_popUpButtonSearchType", "_textFieldComment", "_textFieldArtist",
                            "_textFieldAlbum", "_textFieldTitle", "_textFieldComposer", "_textFieldTrackNumber",
                            "_textFieldTotalTracks", "_textFieldDiscNumber", "_textFieldTotalDiscs", "_textFieldYear",
                            "_comboBoxGenre", "_textFieldBitRate", "_popUpButtonSampleRate",
                            "_popUpButtonBiteRateCriteria", "_popUpButtonChannels", "_popUpButtonSampleRateCriteria",
                            "_popUpButtonID3v1Tag", "_popUpButtonID3v2Tag", "_popUpButtonFileType",
                            "_popUpButtonArtwork", "_textFieldBPM", "_textFieldGrouping",
                            "_textFieldSourceFolderPath"};
    // Each name becomes a key, for example Artist gives _checkBoxArtist. There are 20 of them and
    // Encoder is left out on purpose; a box added to the window and stored needs its name here.
    for (const char* box : {"Artist", "Album", "Title", "Composer", "Channels", "TrackNumber", "TotalTracks",
                            "DiscNumber", "TotalDiscs", "Year", "Genre", "BitRate", "SampleRate", "ID3v1Tag",
                            "Artwork", "ID3v2Tag", "FileType", "BPM", "Comment", "Grouping"})
        expected += QStringLiteral("_checkBox") + QLatin1String(box);
    expected.sort();
    QStringList saved = SavedKeys(QStringLiteral("FinderWindowController"));
    saved.sort();
    // Equality of the full lists also fails when a key appears that was not expected, which is how
    // a stored encoder control would be noticed.
    EXPECT_EQ(expected, saved);

    auto again = Open();
    EXPECT_EQ(folder, again->sourceField()->text());
    EXPECT_TRUE(again->outlet<QCheckBox>("checkBoxYear")->isChecked());
    EXPECT_EQ(QStringLiteral("1999"), again->outlet<QLineEdit>("textFieldYear")->text());
    EXPECT_EQ(QStringLiteral("Blues"), again->outlet<QComboBox>("comboBoxGenre")->currentText());
    EXPECT_EQ(4, again->outlet<QComboBox>("popUpButtonID3v2Tag")->currentIndex());
    EXPECT_FALSE(again->outlet<QCheckBox>("checkBoxEncoder")->isChecked());
    EXPECT_TRUE(again->outlet<QLineEdit>("textFieldEncoder")->text().isEmpty());
}

} // namespace
} // namespace korvane::test
