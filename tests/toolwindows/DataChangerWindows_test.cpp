// The Data Changer and Data Remover windows: the settings their controls give the tools, the form
// filled from dropped files, reset, the extended-attribute list, the saved controls, and real runs
// on copies of tagged files checked with mutagen.
#include "app/toolwindows/DataChangerWindowController.h"
#include "app/toolwindows/DataRemoverWindowController.h"

#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/tools/MediaFileToolDataRemover.h"
#include "app_shell/ShellTestSupport.h"
#include "toolwindows/ToolWindowTestSupport.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/ControlValues.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"
#include "support/PicturesAndMovies.h"
#include "tags/mp3/ID3Frames.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace korvane::test
{
namespace
{

// Drives the two windows that change and remove tags, and reads the outcome at three places: the
// settings handed to a tool, the controls saved in the user defaults, and files after a run. Entry
// and Entries write and read the lists of data ID and value in which settings travel. Most
// settings checks need no run: the fixture makes a bare tool, lets the window prepare it and looks
// at the result. StartAndWait serves the tests that do run, and the files are then read back with
// mutagen, which is independent of the code under test.
QVariantMap Entry(MediaFileDataID dataID, const QVariant& value)
{
    return {{kMediaFileToolPropertyDataIDKey, dataID}, {kMediaFileToolPropertyValueKey, value}};
}

// The entries of one property list as (data ID, value) pairs.
QList<std::pair<uint, QVariant>> Entries(const QVariantList& list)
{
    // The order is kept, since the tests compare entries by position. A map without the ID key
    // would give ID 0.
    QList<std::pair<uint, QVariant>> entries;
    for (const QVariant& element : list)
    {
        const QVariantMap map = element.toMap();
        entries.append({map.value(kMediaFileToolPropertyDataIDKey).toUInt(), map.value(kMediaFileToolPropertyValueKey)});
    }
    return entries;
}

// Starts a run with the window's Start button and waits for its end (the status line filled).
template <class Window> void StartAndWait(Window& window)
{
    // A filled status line is the sign that the run has ended. Text left from an earlier run would
    // end the wait at once, so the line is emptied before the click.
    window.statusField()->clear();
    // Window is a template parameter here, so the compiler needs the word template to read outlet
    // as a member template.
    window.template outlet<QPushButton>("buttonStart")->click();
    // A run that takes too long is recorded as a failure, but the calling test goes on.
    EXPECT_TRUE(WaitUntil([&] { return !window.statusField()->text().isEmpty(); }, kToolRunEndMilliseconds));
}

// ---------------------------------------------------------------- Data Changer

class DataChangerWindowTest : public ToolWindowTest
{
  protected:
    void TearDown() override
    {
        // The check is static and would stay in force for later tests. An empty function takes it
        // back.
        DataChangerWindowController::setMetaDataAvailabilityCheck({});
        ToolWindowTest::TearDown();
    }
    // Gives a new window at each call, so a test can close one, call this again and see what was
    // saved.
    std::shared_ptr<DataChangerWindowController> Open()
    {
        auto window = DataChangerWindowController::make();
        window->showWindow(nullptr);
        return window;
    }
    // The preferences the window gives a new tool.
    static std::shared_ptr<MediaFileToolPreferences> Preferences(DataChangerWindowController& window)
    {
        // The tool starts without preferences or a window and is not run. It serves as a container
        // that the window fills, and the returned pointer keeps the settings alive after the tool
        // is gone.
        auto tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(nullptr, nullptr);
        window.prepToolWithItemsToChange(tool.get());
        return tool->preferences();
    }
    static void Tick(DataChangerWindowController& window, const char* box, bool on = true)
    {
        window.outlet<QCheckBox>(box)->setChecked(on);
    }
    static QLineEdit* Field(DataChangerWindowController& window, const char* name)
    {
        return window.outlet<QLineEdit>(name);
    }
    static ObjectTableDataSource* MetaData(DataChangerWindowController& window)
    {
        // Gives null if the table has a model of another type.
        return dynamic_cast<ObjectTableDataSource*>(window.outlet<QTableView>("metaDataTableView")->model());
    }
};

// Fills three fields and ticks two of them. The title is typed but its box stays off, so the files
// must keep the title they had.
TEST_F(DataChangerWindowTest, ChosenFolderRunWritesOnlyTheTickedFields)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = MediaFolder(QStringLiteral("music"));
    // Read from a.mp3 before the run. It serves for b.mp3 as well, because both files of the
    // folder start with the same title.
    const QString before = MutagenText(ReadTagsWithMutagen(folder + "/a.mp3"), QStringLiteral("TIT2"));
    auto window = Open();
    ScriptedFileChooser chooser;
    chooser.addFolderAnswer(folder);
    window->outlet<QPushButton>("buttonChooseSourceFolder")->click();
    EXPECT_EQ(folder, window->sourceField()->text());

    Field(*window, "textFieldArtist")->setText(QStringLiteral("New"));
    Tick(*window, "checkboxChangeArtist");
    Field(*window, "textFieldBPM")->setText(QStringLiteral("120.5"));
    Tick(*window, "checkboxChangeBPM");
    Field(*window, "textFieldTitle")->setText(QStringLiteral("Not written"));
    Tick(*window, "checkboxShowResultsInWindow");

    StartAndWait(*window);
    SaveScreenshot(window->window(), QStringLiteral("DataChangerWindowController"));
    EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(2).arg(0), window->statusField()->text());
    EXPECT_TRUE(window->outlet<QPushButton>("buttonStart")->isEnabled());
    // The test build puts a recording window in place of the real list. The cast gives null if the
    // window made no list.
    auto* results = dynamic_cast<RecordingWindow*>(window->completedFilesResultsWindow().get());
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kDataChangerResultsTitleKey"), results->title);
    EXPECT_EQ(2, results->rows.size());
    for (const char* name : {"a.mp3", "b.mp3"})
    {
        const QVariantMap read = ReadTagsWithMutagen(folder + "/" + name);
        EXPECT_EQ(QStringLiteral("New"), MutagenText(read, QStringLiteral("TPE1"))) << name;
        EXPECT_EQ(before, MutagenText(read, QStringLiteral("TIT2"))) << name;
        // The row gives 120.5 as a float and 120 as an integer, and the check accepts a frame
        // written from either.
        EXPECT_TRUE(MutagenText(read, QStringLiteral("TBPM")).startsWith(QLatin1String("120"))) << name;
    }
}

// Over a folder of pictures and movies (and text files under their names) beside a song: only the
// song is done and listed; each picture and movie is an error of the run and keeps every byte.
// With non-media files ignored, they are passed over without an error.
TEST_F(DataChangerWindowTest, NoPictureOrMovieIsDone)
{
    if (!HaveMediaTools() || !HavePictureTools())
        GTEST_SKIP() << "no ffmpeg, exiftool or mutagen";
    const QString folder = MediaFolder(QStringLiteral("pictures"), {QStringLiteral("song.mp3")});
    ASSERT_TRUE(MakePicturesAndMovies(NativePathBytes(folder).toStdString()));
    const std::string native = NativePathBytes(folder).toStdString();
    // Holds the content of each picture and movie by name, so one comparison after a run covers
    // them all.
    const std::map<std::string, std::string> before = PicturesAndMoviesBytes(native);

    // Both passes use the same folder. The artist differs, First and then Second, so the second
    // pass cannot succeed on what the first one wrote.
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignoring non-media files" : "reporting every file");
        auto window = Open();
        window->sourceField()->setText(folder);
        Field(*window, "textFieldArtist")->setText(ignore ? QStringLiteral("Second") : QStringLiteral("First"));
        Tick(*window, "checkboxChangeArtist");
        Tick(*window, "checkboxShowResultsInWindow");
        // Set in both passes, so the result does not depend on the state in which the box opens.
        Tick(*window, "checkboxIgnoreNonMediaFiles", ignore);
        StartAndWait(*window);
        // The number of files is the same in both passes. With 10 pictures and movies it would be
        // 11 files and 10 errors at first, then 11 files and 0 errors: an ignored file still
        // counts as done.
        EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey")
                      .arg(before.size() + 1)
                      .arg(ignore ? 0 : before.size()),
                  window->statusField()->text());
        auto* results = dynamic_cast<RecordingWindow*>(window->completedFilesResultsWindow().get());
        ASSERT_NE(nullptr, results);
        EXPECT_EQ(1, results->rows.size());
        EXPECT_EQ(ignore ? QStringLiteral("Second") : QStringLiteral("First"),
                  MutagenText(ReadTagsWithMutagen(folder + "/song.mp3"), QStringLiteral("TPE1")));
        EXPECT_EQ(before, PicturesAndMoviesBytes(native));
    }
}

// Each row tries a different input: a normal text, a fraction, a text without its tick, empty
// fields and a word in a number field. No files are needed.
TEST_F(DataChangerWindowTest, TickedRowsGiveTheirEntriesAndUntickedRowsNone)
{
    auto window = Open();
    Field(*window, "textFieldArtist")->setText(QStringLiteral("New"));
    Tick(*window, "checkboxChangeArtist");
    // BPM is the one row with two entries. The text 120.5 gives the float 120.5 and the integer
    // 120.
    Field(*window, "textFieldBPM")->setText(QStringLiteral("120.5"));
    Tick(*window, "checkboxChangeBPM");
    Field(*window, "textFieldAlbum")->setText(QStringLiteral("left out"));
    Field(*window, "textFieldComment")->clear();
    Tick(*window, "checkboxChangeComment");
    Field(*window, "textFieldYear")->clear();
    Tick(*window, "checkboxChangeYear");
    // A text that is no number gives 0, as the empty year does. The entry is still made, because
    // the box decides about it and not the text.
    Field(*window, "textFieldTrackNumber")->setText(QStringLiteral("abc"));
    Tick(*window, "checkboxChangeTrackNumber");
    window->outlet<QComboBox>("popupButtonPartOfCompilation")->setCurrentIndex(1);
    Tick(*window, "checkboxChangePartOfCompilation");
    window->outlet<QComboBox>("popupButtonAACKind")->setCurrentIndex(1);
    Tick(*window, "checkboxChangeAACKind");
    Tick(*window, "checkboxChangeArtwork1");

    auto preferences = Preferences(*window);
    EXPECT_EQ(window->sourceField()->text(), preferences->sourceFolderPath());
    const auto strings = Entries(preferences->stringPropertiesArray());
    // Artist and comment. The album was typed but not ticked, so it is missing.
    ASSERT_EQ(2, strings.size());
    EXPECT_EQ(std::make_pair(uint(kMediaFileDataIDArtist), QVariant(QStringLiteral("New"))), strings[0]);
    EXPECT_EQ(uint(kMediaFileDataIDComment), strings[1].first);
    EXPECT_FALSE(strings[1].second.toString().isNull()); // an empty field writes an empty text
    EXPECT_TRUE(strings[1].second.toString().isEmpty());
    EXPECT_EQ(QVariantList{Entry(kMediaFileDataIDBPM, 120.5)}, preferences->floatPropertiesArray());
    const auto integers = Entries(preferences->integerPropertiesArray());
    const QList<std::pair<uint, QVariant>> expectedIntegers = {
        {kMediaFileDataIDBPM, 120},        {kMediaFileDataIDYear, 0}, {kMediaFileDataIDTrackNumber, 0},
        {kMediaFileDataIDCompilation, 1}, {kMediaFileDataIDFileKind, 2}, // the selected item's tag: audiobook
    };
    ASSERT_EQ(expectedIntegers.size(), integers.size());
    for (qsizetype i = 0; i < integers.size(); ++i)
    {
        // IDs and values are compared one by one, the values as ints, so the exact integer type
        // inside the variant does not matter.
        EXPECT_EQ(expectedIntegers[i].first, integers[i].first) << i;
        EXPECT_EQ(expectedIntegers[i].second.toInt(), integers[i].second.toInt()) << i;
    }
    // The artwork box with an empty well: one empty value.
    const auto data = Entries(preferences->dataPropertiesArray());
    ASSERT_EQ(1, data.size());
    EXPECT_EQ(uint(kMediaFileDataIDArtwork), data[0].first);
    EXPECT_TRUE(data[0].second.toByteArray().isEmpty());

    // Every row of the form exists in the window: all boxes on, one entry per row and two for BPM.
    for (const DataChangerFieldRow& row : DataChangerFieldForm::kRows)
    {
        // A row whose control is missing would stop the test here with its name.
        ASSERT_NE(nullptr, window->outlet<QWidget>(row.valueControl)) << row.valueControl;
        Tick(*window, row.checkBox);
    }
    preferences = Preferences(*window);
    // That is 45 rows with one entry each, and one more for BPM. A new row in the table changes
    // this number and also the count of saved controls further down.
    EXPECT_EQ(46, preferences->stringPropertiesArray().size() + preferences->integerPropertiesArray().size() +
                      preferences->floatPropertiesArray().size() + preferences->dataPropertiesArray().size());
}

// Reads the bytes that the slider turns into and compares them field by field with a volume
// record.
TEST_F(DataChangerWindowTest, VolumeSliderGivesFrontChannelRecords)
{
    auto window = Open();
    auto* slider = window->outlet<QAbstractSlider>("sliderRelativeVolume");
    EXPECT_EQ(-100, slider->minimum());
    EXPECT_EQ(100, slider->maximum());
    Tick(*window, "checkboxChangeRelativeVolume");
    // Small moves count as no change: 5 and -7 give 0. From 8 on, the value is a share of 65535
    // with the fraction cut off, so 8 gives 5242 from 5242.8, and both ends give the full 65535.
    const struct
    {
        int value;
        int32_t change;
    } cases[] = {{5, 0}, {-7, 0}, {8, 5242}, {100, 65535}, {-100, -65535}};
    for (const auto& c : cases)
    {
        slider->setValue(c.value);
        const auto data = Entries(Preferences(*window)->dataPropertiesArray());
        ASSERT_EQ(1, data.size());
        EXPECT_EQ(uint(kMediaFileDataIDVolume), data[0].first);
        const QByteArray bytes = data[0].second.toByteArray();
        ASSERT_EQ(52, bytes.size());
        MP3RelativeVolumeAdjustment record;
        // The bytes are copied into a real record, because the data of a QByteArray need not be
        // aligned for one.
        std::memcpy(&record, bytes.constData(), sizeof record);
        EXPECT_EQ(1u, record.selectorBits) << c.value;
        EXPECT_EQ(c.change, record.rightFrontVolumeChange) << c.value;
        EXPECT_EQ(c.change, record.leftFrontVolumeChange) << c.value;
        // With the three known fields set to 0, the rest must be 52 zero bytes. This covers the
        // other channels without naming each one.
        MP3RelativeVolumeAdjustment rest = record;
        rest.selectorBits = 0;
        rest.rightFrontVolumeChange = rest.leftFrontVolumeChange = 0;
        EXPECT_EQ(QByteArray(52, '\0'), QByteArray(reinterpret_cast<const char*>(&rest), sizeof rest)) << c.value;
    }
}

// Goes through the tag version controls for the option they produce, then through the text
// treatments.
TEST_F(DataChangerWindowTest, ID3BoxesAndOptionsGiveTheToolSettings)
{
    const struct
    {
        bool v2On;
        int v2;
        bool v1On;
        int v1;
        bool keepDates;
        bool change;
        // Keeping the dates adds 0x10000, so 0x20 becomes 0x10020 and 0x08 becomes 0x10008. A
        // pop-up whose box is off has no say: index 2 of the v1 pop-up changes nothing in the
        // first row. With both boxes off the option is 0x1000, and keeping the dates adds nothing
        // to it.
        uint32_t option; // what the files are written with
    } cases[] = {
        {true, 0, false, 2, false, true, 0x20},      {true, 0, false, 2, true, true, 0x10020},
        {true, 2, false, 0, false, true, 0x08},      {true, 2, false, 0, true, true, 0x10008},
        {false, 0, true, 0, false, true, 0x20},      {true, 3, true, 2, false, true, 0x82},
        {false, 1, false, 1, false, false, 0x1000}, {false, 1, false, 1, true, false, 0x1000},
    };
    auto window = Open();
    for (const auto& c : cases)
    {
        // The window stays open through all rows, so this setting has to be read when a tool is
        // prepared and not when the window opens.
        NSUserDefaultsExtensions::setBool(c.keepDates, kDontChangeFileModificationDatesKey);
        Tick(*window, "checkboxChangeIDv2", c.v2On);
        Tick(*window, "checkboxChangeIDv1", c.v1On);
        window->outlet<QComboBox>("popupButtonIDv2")->setCurrentIndex(c.v2);
        window->outlet<QComboBox>("popupButtonIDv1")->setCurrentIndex(c.v1);
        const auto preferences = Preferences(*window);
        EXPECT_EQ(c.change, preferences->changeID3TagVersion()) << c.v2 << c.v1;
        EXPECT_EQ(c.option, preferences->getMP3TagOption()) << c.v2 << c.v1;
    }

    // The treatments pass their pop-ups' indexes whatever their boxes say.
    window->outlet<QComboBox>("popupButtonChangeCase")->setCurrentIndex(5);
    Tick(*window, "checkboxChangeCase");
    window->outlet<QComboBox>("popupButtonRemoveSpace")->setCurrentIndex(2);
    window->outlet<QComboBox>("popupButtonSwapDataInFields")->setCurrentIndex(1);
    Tick(*window, "checkboxSwapDataInFields");
    window->outlet<QComboBox>("popUpModifyArtistArticles")->setCurrentIndex(3);
    Tick(*window, "checkboxIgnoreNonMediaFiles");
    const auto preferences = Preferences(*window);
    EXPECT_TRUE(preferences->changeCaseInFields());
    EXPECT_EQ(5, preferences->changeCaseType());
    // The box was left off and the index is passed all the same. The switch decides whether the
    // treatment is used, the index says which one.
    EXPECT_FALSE(preferences->removeSpaceInFields());
    EXPECT_EQ(2, preferences->removeSpaceType());
    EXPECT_TRUE(preferences->swapDataInFields());
    EXPECT_EQ(1, preferences->swapDataType());
    EXPECT_EQ(3u, preferences->artistArticlesAction());
    EXPECT_TRUE(preferences->ignoreNonMediaFiles());
}

// Dropping a file is a way to look at its tags. The boxes stay off, so nothing would be written
// until the user ticks a row.
TEST_F(DataChangerWindowTest, DropsFillTheValuesButNotTheBoxes)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    QMap<QString, QString> tags = DefaultMediaTags();
    // Both values differ from the default tags, so finding them in the form shows that they came
    // from this file.
    tags.insert(QStringLiteral("compilation"), QStringLiteral("1"));
    tags.insert(QStringLiteral("artist"), QStringLiteral("Dropped Artist"));
    const QString folder = Folder(QStringLiteral("drops"));
    const QString file = folder + "/song.m4a"; // ffmpeg gives MP3 files no compilation frame
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::M4A, file, tags));
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, folder + "/other.mp3"));
    QFile notes(folder + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("no media here");
    // Closing writes the text to disk before the file is dropped.
    notes.close();

    auto window = Open();
    const auto drop = [&](const QStringList& paths) {
        // The events keep a bare pointer to this data, so it has to live until both have been
        // handled. sendEvent returns after the handling is done.
        std::unique_ptr<QMimeData> data(FileUrlMimeData(paths));
        QWidget* target = window->window();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The window must show that it takes the drag before the drop itself is sent.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    // Writes down the value and the box of each row in one list, so one comparison can show that a
    // drop changed nothing else.
    const auto form = [&] {
        QStringList values;
        for (const DataChangerFieldRow& row : DataChangerFieldForm::kRows)
        {
            values += ControlStringValue(window->outlet<QObject>(row.valueControl));
            values += window->outlet<QCheckBox>(row.checkBox)->isChecked() ? "on" : "off";
        }
        return values;
    };

    drop({file});
    EXPECT_EQ(QStringLiteral("Dropped Artist"), Field(*window, "textFieldArtist")->text());
    EXPECT_EQ(tags.value(QStringLiteral("title")), Field(*window, "textFieldTitle")->text());
    EXPECT_EQ(QStringLiteral("3"), Field(*window, "textFieldTrackNumber")->text());
    EXPECT_EQ(QStringLiteral("12"), Field(*window, "textFieldTotalTracks")->text());
    EXPECT_EQ(1, window->outlet<QComboBox>("popupButtonPartOfCompilation")->currentIndex());
    for (const DataChangerFieldRow& row : DataChangerFieldForm::kRows)
        EXPECT_FALSE(window->outlet<QCheckBox>(row.checkBox)->isChecked()) << row.checkBox;

    // A folder sets the total tracks only (its two audio files).
    Field(*window, "textFieldTotalTracks")->setText(QStringLiteral("99"));
    QStringList before = form();
    drop({folder});
    EXPECT_EQ(QStringLiteral("2"), Field(*window, "textFieldTotalTracks")->text());
    // The expected form is the old one with this single value replaced. The search finds the 99
    // set above.
    before[before.indexOf(QStringLiteral("99"))] = QStringLiteral("2");
    EXPECT_EQ(before, form());

    // Two files: nothing; a file that is no media file: a beep and nothing.
    before = form();
    const int beeps = BeepCount();
    // Two files are passed over in silence, while one unusable file gets a beep. That is why the
    // count is checked after both drops.
    drop({file, folder + "/other.mp3"});
    EXPECT_EQ(before, form());
    EXPECT_EQ(beeps, BeepCount());
    drop({folder + "/notes.txt"});
    EXPECT_EQ(before, form());
    EXPECT_EQ(beeps + 1, BeepCount());
    QMimeData empty;
    // Handed straight to the method, without a drag entering first. Data with no files in it beeps
    // like a file that is no media file.
    window->concludeDragOperation(&empty);
    EXPECT_EQ(beeps + 2, BeepCount());
    EXPECT_EQ(before, form());
}

// Changes as many controls as possible, resets them and checks which ones keep their value. The
// three named text fields and six of the pop-ups do.
TEST_F(DataChangerWindowTest, ResetEmptiesTheFormButKeepsTheNamedControls)
{
    auto window = Open();
    const char* const kept[] = {"textFieldGrouping", "textFieldPublisher", "textFieldOrchestra"};
    for (const DataChangerFieldRow& row : DataChangerFieldForm::kRows)
    {
        // The cast gives null for rows with a slider, a pop-up or an image. Those are set one by
        // one below. The text 7 works for number and text fields alike.
        if (auto* field = window->outlet<QLineEdit>(row.valueControl))
            field->setText(QStringLiteral("7"));
        Tick(*window, row.checkBox);
    }
    window->outlet<QComboBox>("comboBoxGenre")->setEditText(QStringLiteral("Rock"));
    window->outlet<MediaFileImageView>("imageViewArtwork1")->setImage(QImage(8, 8, QImage::Format_RGB32));
    window->outlet<QAbstractSlider>("sliderRelativeVolume")->setValue(50);
    // All nine are moved to index 1, so a reset to 0 can be seen.
    const char* const popUps[] = {"popupButtonPodcast",  "popupButtonPartOfCompilation", "popUpModifyArtistArticles",
                                  "popupButtonAACKind",  "popupButtonIDv2",              "popupButtonIDv1",
                                  "popupButtonSwapDataInFields", "popupButtonRemoveSpace", "popupButtonChangeCase"};
    for (const char* name : popUps)
        window->outlet<QComboBox>(name)->setCurrentIndex(1);
    const char* const options[] = {"checkboxChangeIDv2",     "checkboxChangeIDv1",  "checkboxIgnoreNonMediaFiles",
                                   "checkboxSwapDataInFields", "checkboxRemoveSpace", "checkboxChangeCase",
                                   "checkboxShowResultsInWindow"};
    for (const char* name : options)
        Tick(*window, name);
    window->metaDataAddButtonClicked();

    // The first answer cancels and the second confirms. A cancelled reset still counts as a
    // question, so two are expected.
    ScriptedPrompter prompter({0, 1});
    window->outlet<QPushButton>("buttonReset")->click(); // Cancel: nothing
    EXPECT_EQ(QStringLiteral("7"), Field(*window, "textFieldTitle")->text());
    window->outlet<QPushButton>("buttonReset")->click();
    ASSERT_EQ(2, prompter.questions().size());
    EXPECT_EQ(LocalizedString("kMsgTitleResetControlsTitleKey"), prompter.questions()[1].title);
    EXPECT_EQ(LocalizedString("kMsgExplanationResetControlsMessageKey"), prompter.questions()[1].text);
    EXPECT_EQ(LocalizedString("kOKKey"), prompter.questions()[1].defaultButton);
    EXPECT_EQ(LocalizedString("kCancelKey"), prompter.questions()[1].alternateButton);

    for (const DataChangerFieldRow& row : DataChangerFieldForm::kRows)
    {
        EXPECT_FALSE(window->outlet<QCheckBox>(row.checkBox)->isChecked()) << row.checkBox;
        if (auto* field = window->outlet<QLineEdit>(row.valueControl))
        {
            // The field is known by its object name, which is the same as its outlet name.
            const bool keeps = std::any_of(std::begin(kept), std::end(kept),
                                           [&](const char* name) { return field->objectName() == name; });
            EXPECT_EQ(keeps ? QStringLiteral("7") : QString(), field->text()) << row.valueControl;
        }
    }
    for (const char* name : options)
        EXPECT_FALSE(window->outlet<QCheckBox>(name)->isChecked()) << name;
    EXPECT_TRUE(window->outlet<QComboBox>("comboBoxGenre")->currentText().isEmpty());
    EXPECT_FALSE(window->outlet<MediaFileImageView>("imageViewArtwork1")->hasImage());
    EXPECT_EQ(0, window->outlet<QAbstractSlider>("sliderRelativeVolume")->value());
    // The podcast, compilation and article pop-ups go back to their first item. The tag version
    // and treatment pop-ups keep index 1, although their boxes go off.
    for (const char* name : popUps)
        EXPECT_EQ(QString(name).contains(QRegularExpression("Podcast|Compilation|Articles")) ? 0 : 1,
                  window->outlet<QComboBox>(name)->currentIndex())
            << name;
    EXPECT_EQ(0, MetaData(*window)->count());
}

TEST_F(DataChangerWindowTest, AttributeRowsAndTheTabComeBack)
{
    auto window = Open();
    ObjectTableDataSource* rows = MetaData(*window);
    window->outlet<QPushButton>("metaDataAddButton")->click();
    ASSERT_EQ(1, rows->count());
    // A new row comes with sample texts for the user to replace, and its switch is on.
    EXPECT_EQ((QVariantMap{{"add", 1}, {"name", "< Item Name >"}, {"data", "< Item Value >"}}), rows->data()[0]);
    auto* table = window->outlet<QTableView>("metaDataTableView");
    // The new row is also the selected one, so it can be edited or removed right away.
    EXPECT_EQ(QList<int>{0}, [&] {
        QList<int> selected;
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            selected += index.row();
        return selected;
    }());
    window->metaDataAddButtonClicked();
    // Column 1 is the name, 2 the value and 0 the switch. The second row is changed so that
    // removing the first one leaves a row that can be recognised.
    rows->setData(rows->index(1, 1), QStringLiteral("korvane.test"));
    rows->setData(rows->index(1, 2), QStringLiteral("value"));
    rows->setData(rows->index(1, 0), 0);
    table->selectRow(0);
    window->outlet<QPushButton>("metaDataRemoveButton")->click();
    ASSERT_EQ(1, rows->count());
    const QVariantList expected{QVariantMap{{"add", 0}, {"name", "korvane.test"}, {"data", "value"}}};
    EXPECT_EQ(expected, Preferences(*window)->metaData());
    // The list is in the user defaults while the window is still open, so it does not wait for the
    // window to close.
    EXPECT_EQ(expected, NSUserDefaultsExtensions::arrayForKey(kDataChangerMetaDataKey));

    auto* tabs = window->outlet<QTabWidget>("tabView");
    for (int index = 0; index < tabs->count(); ++index)
    {
        tabs->setCurrentIndex(index);
        SaveScreenshot(window->window(), "DataChangerWindowController-" + tabs->currentWidget()->objectName());
    }
    tabs->setCurrentWidget(window->outlet<QWidget>("Options"));
    window->close();
    EXPECT_EQ(QStringLiteral("Options"), NSUserDefaultsExtensions::stringForKey(kDataChangerTabViewKey));

    // A malformed element is skipped; the rows and the tab come back.
    QVariantList stored = expected;
    // A text in place of the number makes this row malformed. One bad element stands before the
    // good row and one after it, so loading must go on past a bad one.
    stored.prepend(QVariantMap{{"add", "1"}, {"name", "skipped"}, {"data", "x"}});
    stored.append(QStringLiteral("not a row"));
    NSUserDefaultsExtensions::setObject(stored, kDataChangerMetaDataKey);
    window = Open();
    EXPECT_EQ(expected, Preferences(*window)->metaData());
    // The tab is stored by its object name and not by its position, so it can be found again when
    // another tab is missing.
    EXPECT_EQ(QStringLiteral("Options"), window->outlet<QTabWidget>("tabView")->currentWidget()->objectName());
    window->close();

    // Without extended attributes the tab is taken out; its rows still reach the tool.
    DataChangerWindowController::setMetaDataAvailabilityCheck([] { return false; });
    window = Open();
    tabs = window->outlet<QTabWidget>("tabView");
    for (int index = 0; index < tabs->count(); ++index)
        EXPECT_NE(QLatin1String(kFileSystemMetaDataTabIdentifier), tabs->widget(index)->objectName());
    EXPECT_EQ(expected, Preferences(*window)->metaData());
}

// Compares the whole set of saved names, so a control that is added or forgotten shows up here.
TEST_F(DataChangerWindowTest, ControlsAreSavedUnderTheNibNameAndRestored)
{
    auto window = Open();
    Field(*window, "textFieldArtist")->setText(QStringLiteral("Saved"));
    Tick(*window, "checkboxChangeGenre");
    Tick(*window, "checkboxIgnoreNonMediaFiles");
    window->outlet<QComboBox>("popupButtonChangeCase")->setCurrentIndex(4);
    window->outlet<QAbstractSlider>("sliderRelativeVolume")->setValue(-40);
    window->outlet<QComboBox>("comboBoxGenre")->setEditText(QStringLiteral("Jazz"));
    window->sourceField()->setText(files.path());
    window->close();

    const QVariantMap saved = NSUserDefaultsExtensions::dictionaryForKey(QStringLiteral("DataChangerWindowController"));
    // Every control of the form and the options, except the ignore box, the status line and the
    // performer's change box (which the window has never kept).
    QSet<QString> expected{"_textFieldSourceFolderPath", "_popupButtonIDv2", "_popupButtonIDv1",
                           "_checkboxChangeIDv2", "_checkboxChangeIDv1", "_popUpModifyArtistArticles",
                           "_checkboxSwapDataInFields", "_checkboxRemoveSpace", "_checkboxChangeCase",
                           "_checkboxShowResultsInWindow", "_popupButtonSwapDataInFields", "_popupButtonRemoveSpace",
                           "_popupButtonChangeCase"};
    // The name of a saved control is its outlet name with an underscore in front. Each row adds
    // two, one for the value and one for the box.
    for (const DataChangerFieldRow& row : DataChangerFieldForm::kRows)
        expected << "_" + QLatin1String(row.valueControl) << "_" + QLatin1String(row.checkBox);
    expected.remove(QStringLiteral("_checkboxChangePerformer"));
    // Kept in a variable, because both ends of the range below must come from the same list.
    const QStringList keys = saved.keys();
    EXPECT_EQ(expected, QSet<QString>(keys.begin(), keys.end()));
    // 45 rows give 90 names and the controls listed above 13 more. Without the performer's box
    // that makes 102.
    EXPECT_EQ(102, saved.size());

    window = Open();
    EXPECT_EQ(QStringLiteral("Saved"), Field(*window, "textFieldArtist")->text());
    EXPECT_TRUE(window->outlet<QCheckBox>("checkboxChangeGenre")->isChecked());
    // It was ticked before closing and comes back off, since it is not among the saved controls.
    EXPECT_FALSE(window->outlet<QCheckBox>("checkboxIgnoreNonMediaFiles")->isChecked());
    EXPECT_EQ(4, window->outlet<QComboBox>("popupButtonChangeCase")->currentIndex());
    EXPECT_EQ(-40, window->outlet<QAbstractSlider>("sliderRelativeVolume")->value());
    EXPECT_EQ(QStringLiteral("Jazz"), window->outlet<QComboBox>("comboBoxGenre")->currentText());
    EXPECT_EQ(files.path(), window->sourceField()->text());
    EXPECT_TRUE(window->toolSupportsSavingAsPreferenceObject());
}

// The cover-art search as the shared sheet offers it: it records what it was asked.
class RecordingArtworkSheet : public ArtworkSearchSheet
{
  public:
    // Returns at once and shows nothing. The test plays the user's answer later by calling the
    // remembered delegate.
    void beginSheetModalForWindow(QWidget* window, const QString& searchString, QObject* modalDelegate,
                                  const char* didEndSelector) override
    {
        // The parameter hides the member of the same name, so the member needs this in front.
        this->window = window;
        ++begins;
        search = searchString;
        delegate = modalDelegate;
        selector = didEndSelector;
    }
    void startSearch() override { ++starts; }
    // The window and the delegate belong to others. The sheet only points at them.
    QWidget* window = nullptr;
    QString search;
    QObject* delegate = nullptr;
    // Holds its own copy of the name, so it does not depend on how long the caller's text lives.
    QByteArray selector;
    int begins = 0;
    int starts = 0;
};

TEST_F(DataChangerWindowTest, ArtworkComesFromAFileOrTheSearchSheet)
{
    const QString png = files.filePath(QStringLiteral("cover.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    const QString text = files.filePath(QStringLiteral("cover.txt"));
    // Creates an empty file. It exists and can be chosen, but it is no picture.
    QFile(text).open(QIODevice::WriteOnly);

    auto window = Open();
    auto* view = window->outlet<MediaFileImageView>("imageViewArtwork1");
    ScriptedFileChooser chooser;
    // Three answers for three clicks: a picture, a file that is none, and a cancelled dialog,
    // which gives an empty list.
    chooser.addFilesAnswer({png});
    chooser.addFilesAnswer({text});
    chooser.addFilesAnswer({});
    window->outlet<QPushButton>("buttonAddArtwork")->click();
    EXPECT_EQ(QSize(40, 30), view->image().size());
    window->outlet<QPushButton>("buttonAddArtwork")->click(); // no image: the view is emptied
    EXPECT_FALSE(view->hasImage());
    // Filled again, because a cancelled choice can only be seen to keep a picture if there is one.
    view->setImage(picture);
    window->outlet<QPushButton>("buttonAddArtwork")->click(); // cancelled: kept
    EXPECT_TRUE(view->hasImage());
    window->outlet<QPushButton>("buttonClearArtwork")->click();
    EXPECT_FALSE(view->hasImage());

    auto sheet = std::make_shared<RecordingArtworkSheet>();
    // The factory gives out the same sheet each time, so its counters run on over both searches.
    SetArtworkSearchSheetFactory([sheet] { return sheet; });
    Field(*window, "textFieldArtist")->setText(QStringLiteral("Band"));
    Field(*window, "textFieldAlbum")->setText(QStringLiteral("Record"));
    window->outlet<QPushButton>("buttonFindArtwork")->click();
    // Artist and album are joined with a space. If both are empty, the search text below is empty
    // too, with no space left over.
    EXPECT_EQ(QStringLiteral("Band Record"), sheet->search);
    EXPECT_EQ(window->window(), sheet->window);
    ASSERT_EQ(window.get(), sheet->delegate);
    // The sheet's answer reaches the window by the selector's name.
    ASSERT_TRUE(QMetaObject::invokeMethod(sheet->delegate, sheet->selector.constData(),
                                          Q_ARG(QObject*, nullptr), Q_ARG(QString, png)));
    EXPECT_EQ(QSize(40, 30), view->image().size());

    // Empty fields still search in the sheet.
    Field(*window, "textFieldArtist")->clear();
    Field(*window, "textFieldAlbum")->clear();
    window->outlet<QPushButton>("buttonFindArtwork")->click();
    EXPECT_TRUE(sheet->search.isEmpty());
    EXPECT_EQ(2, sheet->begins);
    // The factory is shared and holds on to the sheet, so it is taken back for the tests that
    // follow.
    SetArtworkSearchSheetFactory({});
}

// ---------------------------------------------------------------- Data Remover

class DataRemoverWindowTest : public ToolWindowTest
{
  protected:
    std::shared_ptr<DataRemoverWindowController> Open()
    {
        auto window = DataRemoverWindowController::make();
        window->showWindow(nullptr);
        return window;
    }
    // Works like its counterpart for the Data Changer: the window fills a tool that is not run,
    // and the test reads the lists from it.
    static std::shared_ptr<MediaFileToolDataRemover> Tool(DataRemoverWindowController& window)
    {
        auto tool = MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
        window.prepToolWithItemsToRemove(tool.get());
        return tool;
    }
    static void SelectField(QComboBox* popUp, MediaFileDataID dataID)
    {
        // The item is found by its stored data ID. If there is none, findData gives -1 and nothing
        // is selected, which the next line reports.
        popUp->setCurrentIndex(popUp->findData(uint(dataID)));
        ASSERT_GE(popUp->currentIndex(), 0);
    }
};

// Checks the attributes first, then the frame field, then the tag version, each with a new tool
// from the same window.
TEST_F(DataRemoverWindowTest, ControlsGiveTheToolItsListsAndSwitches)
{
    auto window = Open();
    // The title is chosen but its box stays off, so genre from the second pop-up is the one ID
    // that may reach the tool.
    SelectField(window->outlet<QComboBox>("popUpButtonAttributeNumber1"), kMediaFileDataIDTitle);
    SelectField(window->outlet<QComboBox>("popUpButtonAttributeNumber2"), kMediaFileDataIDGenre);
    window->outlet<QCheckBox>("checkBoxRemoveAttributeNumber2")->setChecked(true);
    window->outlet<QLineEdit>("textFieldID3FrameID")->setText(QStringLiteral("TIT2"));
    auto tool = Tool(*window);
    EXPECT_EQ(std::vector<uint32_t>{kMediaFileDataIDGenre}, tool->dataIDsToRemove());
    EXPECT_TRUE(tool->ID3FrameIDsToRemove().empty()); // the frame box is off
    EXPECT_FALSE(tool->changeID3TagVersion());
    EXPECT_FALSE(tool->removeAllInstancesOfAttributes());
    EXPECT_EQ(window->sourceField()->text(), window->getPrefObjectForControls()->sourceFolderPath());
    EXPECT_EQ(0u, window->getPrefObjectForControls()->options());

    // A frame code is the text's ASCII bytes, the first one highest: T, I, T, 2 are 54, 49, 54, 32
    // in hexadecimal. A text of three characters is filled with a zero byte at the end, so TT2
    // gives 0x54543200.
    const struct
    {
        const char* text;
        uint32_t code;
    } frames[] = {{"TIT2", 0x54495432}, {"TT2", 0x54543200}, {"TXXX", 0x54585858}};
    window->outlet<QCheckBox>("checkBoxRemoveID3Frame")->setChecked(true);
    for (const auto& frame : frames)
    {
        window->outlet<QLineEdit>("textFieldID3FrameID")->setText(QLatin1String(frame.text));
        EXPECT_EQ(std::vector<uint32_t>{frame.code}, Tool(*window)->ID3FrameIDsToRemove()) << frame.text;
    }
    EXPECT_EQ(0u, FrameCodeFromText(QString()));
    // Characters after the fourth are left out, so TIT2X gives the code of TIT2. An empty text
    // gives 0.
    EXPECT_EQ(0x54495432u, FrameCodeFromText(QStringLiteral("TIT2X")));

    window->outlet<QCheckBox>("checkboxChangeIDv1")->setChecked(true);
    window->outlet<QComboBox>("popupButtonIDv1")->setCurrentIndex(0);
    window->outlet<QComboBox>("popupButtonIDv2")->setCurrentIndex(3); // does not count: its box is off
    window->outlet<QCheckBox>("checkboxRemoveAllInstancesOfAttributes")->setChecked(true);
    tool = Tool(*window);
    EXPECT_TRUE(tool->changeID3TagVersion());
    EXPECT_EQ(0x20u, tool->ID3TagVersionOption());
    EXPECT_TRUE(tool->removeAllInstancesOfAttributes());
    NSUserDefaultsExtensions::setBool(true, kDontChangeFileModificationDatesKey);
    // The same choice as before, with 0x10000 added for keeping the dates. The setting is read
    // each time a tool is prepared.
    EXPECT_EQ(0x10020u, Tool(*window)->ID3TagVersionOption());
}

TEST_F(DataRemoverWindowTest, DroppedFolderRunRemovesTheGenre)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = MediaFolder(QStringLiteral("music"));
    // The genre has to be there before the run, or its absence afterwards would prove nothing.
    ASSERT_FALSE(MutagenText(ReadTagsWithMutagen(folder + "/a.mp3"), QStringLiteral("TCON")).isEmpty());
    auto window = Open();
    std::unique_ptr<QMimeData> data(FileUrlMimeData({folder}));
    DragAndDropBox* box = window->sourceDropBox();
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The events go to the drop box itself and not to the window, and the path must then appear in
    // the source field.
    QApplication::sendEvent(box, &enter);
    QDropEvent drop(QPointF(3, 3), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    ASSERT_EQ(folder, window->sourceField()->text());

    SelectField(window->outlet<QComboBox>("popUpButtonAttributeNumber1"), kMediaFileDataIDGenre);
    window->outlet<QCheckBox>("checkBoxRemoveAttributeNumber1")->setChecked(true);
    window->outlet<QCheckBox>("checkboxShowResultsInWindow")->setChecked(true);
    StartAndWait(*window);
    SaveScreenshot(window->window(), QStringLiteral("DataRemoverWindowController"));
    EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(2).arg(0), window->statusField()->text());
    auto* results = dynamic_cast<RecordingWindow*>(window->completedFilesResultsWindow().get());
    ASSERT_NE(nullptr, results);
    // The list has the same title as that of the Data Changer.
    EXPECT_EQ(LocalizedString("kDataChangerResultsTitleKey"), results->title);
    for (const char* name : {"a.mp3", "b.mp3"})
    {
        const QVariantMap read = ReadTagsWithMutagen(folder + "/" + name);
        // A null text means that the frame is gone, while an emptied frame would give an empty
        // text. The title is checked as well, to show that the other tags were left alone.
        EXPECT_TRUE(MutagenText(read, QStringLiteral("TCON")).isNull()) << name;
        EXPECT_EQ(DefaultMediaTags().value(QStringLiteral("title")), MutagenText(read, QStringLiteral("TIT2"))) << name;
    }
}

TEST_F(DataRemoverWindowTest, ControlsAreSavedUnderTheNibNameAndRestored)
{
    auto window = Open();
    SelectField(window->outlet<QComboBox>("popUpButtonAttributeNumber3"), kMediaFileDataIDComment);
    window->outlet<QCheckBox>("checkBoxRemoveAttributeNumber3")->setChecked(true);
    // The frame box stays off. The text is saved all the same, so it is there when the box is
    // turned on later.
    window->outlet<QLineEdit>("textFieldID3FrameID")->setText(QStringLiteral("PRIV"));
    window->outlet<QComboBox>("popupButtonIDv2")->setCurrentIndex(2);
    window->close();
    const QVariantMap saved = NSUserDefaultsExtensions::dictionaryForKey(QStringLiteral("DataRemoverWindowController"));
    const QStringList keys = {"_textFieldSourceFolderPath", "_popUpButtonAttributeNumber1",
                              "_popUpButtonAttributeNumber2", "_popUpButtonAttributeNumber3",
                              "_checkBoxRemoveAttributeNumber1", "_checkBoxRemoveAttributeNumber2",
                              "_checkBoxRemoveAttributeNumber3", "_checkBoxRemoveID3Frame",
                              "_textFieldID3FrameID", "_popupButtonIDv2", "_popupButtonIDv1",
                              "_checkboxChangeIDv2", "_checkboxChangeIDv1", "_checkboxShowResultsInWindow",
                              "_checkboxRemoveAllInstancesOfAttributes"};
    QStringList savedKeys = saved.keys();
    QStringList expectedKeys = keys;
    // Both lists are sorted, so the comparison depends on the names and not on the order in which
    // they are written here.
    savedKeys.sort();
    expectedKeys.sort();
    EXPECT_EQ(expectedKeys, savedKeys);

    window = Open();
    // The item is checked by its data ID, so it must be the same field and not just the same
    // position.
    EXPECT_EQ(uint(kMediaFileDataIDComment), window->outlet<QComboBox>("popUpButtonAttributeNumber3")->currentData().toUInt());
    EXPECT_TRUE(window->outlet<QCheckBox>("checkBoxRemoveAttributeNumber3")->isChecked());
    EXPECT_EQ(QStringLiteral("PRIV"), window->outlet<QLineEdit>("textFieldID3FrameID")->text());
    EXPECT_EQ(2, window->outlet<QComboBox>("popupButtonIDv2")->currentIndex());
    EXPECT_TRUE(window->toolSupportsSavingAsPreferenceObject());
}

} // namespace
} // namespace korvane::test
