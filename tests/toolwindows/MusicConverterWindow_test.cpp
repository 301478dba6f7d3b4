// The Music Converter window: WAVE files written into the destination and listed, the set-up
// check of the two paths, the format table, and the start button after a cancelled run.
#include "app/toolwindows/MusicConverterWindowController.h"

#include "ToolWindowTestSupport.h"

#include "app/tools/MediaFileToolMusicConverter.h"
#include "desktop/Categories.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace korvane::test
{
namespace
{

using MusicConverterWindowTest = ToolWindowTest;

// Asks ffprobe for the container's format name alone. The writer options nw=1 and nk=1 drop the
// section wrapper and the key, so after trimming only a bare word such as "wav" is left to
// compare.
QString FormatName(const QString& path)
{
    return QString::fromUtf8(RunProgram(QStringLiteral("/usr/bin/ffprobe"),
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                         QStringLiteral("format=format_name"), QStringLiteral("-of"),
                                         QStringLiteral("default=nw=1:nk=1"), path}))
        .trimmed();
}

TEST_F(MusicConverterWindowTest, TagsStandForTheirFileTypes)
{
    // Tags 6 and -1 lie just outside the table at either end, and both fall back to AIFF, the type
    // of tag 0. The blank in "VfW " is part of the code, since a type fills four bytes.
    const std::pair<int, const char*> cases[] = {{0, "AIFF"}, {1, "VfW "}, {2, "MooV"}, {3, "ULAW"},
                                                 {4, "WAVE"}, {5, "mpg4"}, {6, "AIFF"}, {-1, "AIFF"}};
    for (const auto& [tag, code] : cases) {
        // Packs the first character into the top byte, so "WAVE" becomes 0x57415645. The uint8_t
        // cast comes before the widening so that a char with its high bit set could not
        // sign-extend over the other bytes.
        const OSType expected = OSType(uint8_t(code[0])) << 24 | OSType(uint8_t(code[1])) << 16 |
                                OSType(uint8_t(code[2])) << 8 | OSType(uint8_t(code[3]));
        EXPECT_EQ(expected, MusicConverterFileTypeForTag(tag)) << tag;
    }
}

TEST_F(MusicConverterWindowTest, WaveFilesAreWrittenIntoTheDestinationAndListed)
{
    // ffprobe is looked for separately because FormatName starts it from this fixed path.
    if (!HaveMediaTools() || !QFile::exists(QStringLiteral("/usr/bin/ffprobe")))
        GTEST_SKIP() << "no ffmpeg, ffprobe or mutagen";
    const QString source = Folder(QStringLiteral("source"));
    const QString destination = Folder(QStringLiteral("converted"));
    ASSERT_TRUE(MakeMP3(source + "/one.mp3", {{"title", "One"}}));
    ASSERT_TRUE(MakeMP3(source + "/two.mp3", {{"title", "Two"}}));

    auto window = Open<MusicConverterWindowController>();
    // The chooser hands out its answers in the order they were added, so the source button has to
    // be clicked before the destination button.
    ScriptedFileChooser chooser;
    chooser.addFolderAnswer(source);
    chooser.addFolderAnswer(destination);
    window->changeSourceFolderButtonClicked();
    window->changeDestinationFolderButtonClicked();
    ASSERT_EQ(source, window->sourceField()->text());
    ASSERT_EQ(destination, window->destinationField()->text());
    // Chosen by tag and not by row; tag 4 is WAVE in the table tested above. The test stops here
    // on failure, as every later wav check depends on this choice.
    ASSERT_TRUE(NSPopUpButtonExtensions::selectItemWithTag(window->outlet<QComboBox>("popUpButtonFileFormat"), 4));
    window->outlet<QCheckBox>("checkBoxRetainMetaData")->setChecked(true);
    window->outlet<QCheckBox>("checkBoxOverwriteExistingFiles")->setChecked(false);
    window->outlet<QCheckBox>("checkboxShowResultsInWindow")->setChecked(true);

    // Read before the run, so a control that is read wrongly shows up apart from a conversion that
    // fails.
    auto prefs = window->getPrefObjectForControls();
    EXPECT_EQ(source, prefs->sourceFolderPath());
    EXPECT_EQ(destination, prefs->outputFolderPath());
    EXPECT_EQ(MusicConverterFileTypeForTag(4), prefs->outputFileType());
    EXPECT_TRUE(prefs->copyMetaDataIntoExportedFile());
    EXPECT_FALSE(prefs->overwriteExisting());
    EXPECT_TRUE(prefs->showResultsInWindow());
    // Keeping metadata and showing results are switched on, yet no option bit is set: the object
    // carries both settings outside options().
    EXPECT_EQ(0u, prefs->options());

    Run(*window);
    // The first number counts the files handled, the second those that failed.
    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    // Comparing the whole list also shows that no other visible file, such as a copied mp3, ended
    // up in the destination.
    QStringList written = QDir(destination).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ((QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}), written);
    // The extension proves nothing about the content, so ffprobe has to recognise each file as
    // well.
    for (const QString& name : written)
        EXPECT_EQ(QStringLiteral("wav"), FormatName(destination + "/" + name)) << name;
    RecordingWindow* results = Results(*window);
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kDataChangerResultsTitleKey"), results->title);
    EXPECT_EQ(2, results->rows.size());
    EXPECT_TRUE(window->startButton()->isEnabled());
    SaveScreenshot(window->window(), QStringLiteral("MusicConverterWindowController"));
}

TEST_F(MusicConverterWindowTest, SetUpCheckTestsTheSourceThenTheDestination)
{
    auto window = Open<MusicConverterWindowController>();
    const QString missing = files.filePath(QStringLiteral("missing"));
    const QString folder = Folder(QStringLiteral("folder"));
    const QString file = files.filePath(QStringLiteral("file.txt"));
    // The unnamed QFile is destroyed at the end of the statement, which closes it and leaves an
    // empty file on disk.
    QFile(file).open(QIODevice::WriteOnly);
    const QColor red(Qt::red);

    // Both paths are missing, but only the source turns red: the check stops at the first path
    // that fails.
    window->sourceField()->setText(missing);
    window->destinationField()->setText(missing);
    window->processButtonClicked();
    EXPECT_EQ(red, TextColor(window->sourceField()));
    EXPECT_NE(red, TextColor(window->destinationField()));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    EXPECT_EQ(nullptr, window->mediaTool());

    // With a source that exists the check reaches the destination, and it also takes the earlier
    // red off the source field.
    window->sourceField()->setText(folder);
    EXPECT_FALSE(window->isToolSetupValid());
    EXPECT_NE(red, TextColor(window->sourceField()));
    EXPECT_EQ(red, TextColor(window->destinationField()));

    // Existence is all the check asks of either path.
    window->destinationField()->setText(file);
    EXPECT_TRUE(window->isToolSetupValid());
    EXPECT_NE(red, TextColor(window->destinationField()));
    EXPECT_TRUE(window->statusField()->text().isEmpty());
    // Two refusals have happened by now, and neither wrote such a line to the log.
    EXPECT_FALSE(LogText().contains(QLatin1String("does not exist")));

    // Only an existing folder is taken as destination.
    window->setDestinationFolder(folder);
    for (const QString& refused : {file, missing}) {
        window->setDestinationFolder(refused);
        EXPECT_EQ(folder, window->destinationField()->text());
    }
}

TEST_F(MusicConverterWindowTest, StartIsEnabledAgainAfterACancelledRun)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString source = Folder(QStringLiteral("source"));
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        ASSERT_TRUE(MakeMP3(source + "/" + name));
    auto window = Open<MusicConverterWindowController>();
    window->sourceField()->setText(source);
    window->destinationField()->setText(Folder(QStringLiteral("out")));
    // Disabled by hand, so the last expectation can hold only if the run itself enables the
    // button. The status is emptied for the same reason: any text in it then comes from this run.
    window->startButton()->setEnabled(false);
    window->statusField()->clear();
    window->processButtonClicked();
    QPushButton* cancel = nullptr;
    // A quick run may finish before the cancel button is found, so status text ends the wait too.
    // In that case cancel stays null and the click below is left out.
    ASSERT_TRUE(WaitUntil([&] {
        cancel = window->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        return cancel != nullptr || !window->statusField()->text().isEmpty();
    }));
    if (cancel)
        cancel->click();
    // Waits for the closing text and for the tool to be let go, so that the button is looked at
    // only when the run is wholly over.
    ASSERT_TRUE(WaitUntil([&] { return !window->statusField()->text().isEmpty() && !window->mediaTool(); },
                          kToolRunEndMilliseconds));
    EXPECT_TRUE(window->startButton()->isEnabled());
}

} // namespace
} // namespace korvane::test
