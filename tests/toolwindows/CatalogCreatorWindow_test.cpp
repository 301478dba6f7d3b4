// The Catalog Creator window on real media: the catalogue it writes, the folders it accepts, the
// same-folder box, opening the catalogue afterwards and the controls it keeps.
#include "app/toolwindows/CatalogCreatorWindowController.h"

#include "WindowRunFixture.h"
#include "desktop/DragAndDropBox.h"
#include "app/toolwindows/ExpressionPopUpButton.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "engine/MediaFileToolPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>

namespace korvane::test
{
namespace
{

// Opens the window, finds its controls by name and fills in a standard column catalogue. The tests
// start from that set-up and change only the settings they are about.
class CatalogCreatorWindowTest : public WindowRunFixture
{
  protected:
    // The window is shown as well as made. The last test calls this a second time to see the saved
    // controls come back.
    std::shared_ptr<CatalogCreatorWindowController> Open()
    {
        auto window = CatalogCreatorWindowController::make();
        window->showWindow(nullptr);
        return window;
    }
    // This and the two helpers below take the control's name without the underscore that its saved
    // key has. The callers use the result without a null check, so the name must belong to a
    // control of the requested type.
    static QLineEdit* Field(CatalogCreatorWindowController& window, const char* name)
    {
        return window.outlet<QLineEdit>(name);
    }
    static QCheckBox* Box(CatalogCreatorWindowController& window, const char* name)
    {
        return window.outlet<QCheckBox>(name);
    }
    static QComboBox* PopUp(CatalogCreatorWindowController& window, const char* name)
    {
        return window.outlet<QComboBox>(name);
    }
    // Columns artist and title, tab separated, LF line ends, into `output`/`name`.
    static void SetUpColumns(CatalogCreatorWindowController& window, const QString& source, const QString& output,
                             const QString& name)
    {
        // The texts go in as given and nothing is checked here, so a test can pass folders that do
        // not exist as long as it does not expect a successful run.
        window.sourceField()->setText(source);
        Field(window, "textFieldOutputDirectoryPath")->setText(output);
        Field(window, "textFieldFilename")->setText(name);
        PopUp(window, "formatPopup")->setCurrentIndex(0);
        // These are positions in the column pop-ups, not data IDs: 2 is Artist, 10 is Title and 0
        // leaves the column empty. The test of the column tags below pins both the positions and
        // the IDs they stand for.
        const int tags[5] = {2, 10, 0, 0, 0};
        const char* popUps[5] = {"formatValuePopup1", "formatValuePopup2", "formatValuePopup3", "formatValuePopup4",
                                 "formatValuePopup5"};
        for (int column = 0; column < 5; ++column)
            PopUp(window, popUps[column])->setCurrentIndex(tags[column]);
        // The field receives two characters, a backslash and a t. They become a real tab only in
        // the written catalogue; the preferences still hold the two characters.
        Field(window, "formatValueSeparatorTextField")->setText(QStringLiteral("\\t"));
        PopUp(window, "popupButtonLineEndings")->setCurrentIndex(2);
        // Without the header line the first line of the catalogue is already a file's row, which
        // the comparison of the whole contents counts on.
        Box(window, "checkBoxAddHeaderDescriptionLine")->setChecked(false);
    }
    static QByteArray Contents(const QString& path)
    {
        // A file that cannot be opened reads as empty, so a missing catalogue fails the comparison
        // with the expected text. It also means that an empty result does not prove that the file
        // exists.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST(CatalogColumns, TagsStandForTheirDataIDs)
{
    // The position in the array is the tag and the value its data ID, so tag 10 gives 22 and tag
    // 11 gives 29. Tags 0 and 9 both give 0.
    const int32_t expected[] = {0, 1, 2, 8, 203, 13, 12, 15, 101, 0, 22, 29};
    for (int tag = 0; tag < 12; ++tag)
        EXPECT_EQ(expected[tag], CatalogColumnDataIDForTag(tag)) << tag;
    // One below the table, one just past its end and one far outside: each gives 0, the same as
    // the empty column.
    for (int tag : {-1, 12, 1000})
        EXPECT_EQ(0, CatalogColumnDataIDForTag(tag)) << tag;
    QComboBox popUp;
    FillCatalogColumnPopUp(&popUp);
    // The entries must sit at the same positions as the tags, because the tests choose a column by
    // its index. A wrong count would make the checks of single entries below pointless, so it ends
    // the test.
    ASSERT_EQ(12, popUp.count());
    EXPECT_EQ(QStringLiteral("Artist"), popUp.itemText(2));
    EXPECT_EQ(QStringLiteral("Title"), popUp.itemText(10));
    EXPECT_EQ(QStringLiteral("Year"), popUp.itemText(11));
}

TEST_F(CatalogCreatorWindowTest, ColumnCatalogListsEveryFileAndIsOpenedAfterwards)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    // The files are listed with b before a on purpose, so that the order of the rows below shows
    // the catalogue's own order and not that of this list.
    const QString source = MediaFolder(QStringLiteral("Records"),
                                       {{"b.mp3", {{"artist", "Beta"}, {"title", "Two"}}},
                                        {"a.mp3", {{"artist", "Alpha"}, {"title", "One"}}}});
    const QString output = Folder(QStringLiteral("OUT"));
    auto window = Open();
    SetUpColumns(*window, source, output, QStringLiteral("list.txt"));
    Box(*window, "checkBoxShowResultsInWindow")->setChecked(true);
    Box(*window, "checkBoxOpenCatalogFileAfterCataloging")->setChecked(true);

    ASSERT_TRUE(Run(*window));
    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    // All five columns are written, also the three empty ones, so each row has four separators:
    // one after the artist, one after the title and two between the empty columns.
    EXPECT_EQ(QByteArray("Alpha\tOne\t\t\t\nBeta\tTwo\t\t\t\n"), Contents(output + "/list.txt"));
    // The cast gives null if there is no results window or it is of another type, and the results
    // are read through it right after.
    auto* results = dynamic_cast<RecordingWindow*>(window->completedFilesResultsWindow().get());
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kCatalogerTitleKey").arg(QStringLiteral("Records")), results->title);
    EXPECT_EQ(2, results->rows.size());
    // Comparing with a list of one path also shows that the catalogue was opened once and nothing
    // else was.
    EXPECT_EQ(QStringList{output + "/list.txt"}, workspace.openedFiles);
    EXPECT_FALSE(SaveScreenshot(window->window(), QStringLiteral("CatalogCreatorWindowController")).isEmpty());
}

TEST_F(CatalogCreatorWindowTest, CatalogIsOpenedEvenWhenTheToolRefusedToStart)
{
    const QString source = Folder(QStringLiteral("empty"));
    auto window = Open();
    SetUpColumns(*window, source, source, QStringLiteral("never.txt"));
    // A separator ending in a lone backslash makes the tool refuse before it writes anything.
    Field(*window, "formatValueSeparatorTextField")->setText(QStringLiteral("\\"));
    Box(*window, "checkBoxOpenCatalogFileAfterCataloging")->setChecked(true);
    // The run still counts as finished although the tool refused. The status then shows the normal
    // completion text with both counts at zero, not the failure text that wrong folders give in
    // the next test.
    ASSERT_TRUE(Run(*window));
    EXPECT_EQ(Completion(0, 0), window->statusField()->text());
    EXPECT_FALSE(QFile::exists(source + "/never.txt"));
    // The path is handed over for opening although the check above has just shown that no such
    // file exists. Opening depends on the box and not on a written catalogue.
    EXPECT_EQ(QStringList{source + "/never.txt"}, workspace.openedFiles);
}

TEST_F(CatalogCreatorWindowTest, SourceAndOutputMustBeExistingFolders)
{
    const QString folder = Folder(QStringLiteral("folder"));
    const QString file = PlainFile(QStringLiteral("file.mp3"));
    // A plain file in place of the source, a missing output folder, and then an empty source
    // together with a file as output. The last row shows that both fields are marked in one go and
    // that checking does not stop at the first bad one.
    const struct
    {
        QString source, output;
        bool sourceRed, outputRed;
    } cases[] = {{file, folder, true, false},
                 {folder, files.filePath(QStringLiteral("missing")), false, true},
                 {QString(), file, true, true}};
    // One window serves all the rows, so a mark has to be taken back too: the source is red after
    // the first row and must not be after the second.
    auto window = Open();
    // Switched on so that the empty list of opened files further down means something: with wrong
    // folders nothing is opened, unlike when the tool itself refuses.
    Box(*window, "checkBoxOpenCatalogFileAfterCataloging")->setChecked(true);
    QLineEdit* output = Field(*window, "textFieldOutputDirectoryPath");
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.source + " -> " + entry.output);
        window->sourceField()->setText(entry.source);
        output->setText(entry.output);
        ASSERT_TRUE(Run(*window));
        EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
        EXPECT_EQ(entry.sourceRed, FieldTextColor(window->sourceField()) == QColor(Qt::red));
        EXPECT_EQ(entry.outputRed, FieldTextColor(output) == QColor(Qt::red));
        // The folders are turned down before a tool is made, so there is none to ask for results
        // afterwards.
        EXPECT_EQ(nullptr, window->mediaTool());
    }
    // Only what the test itself created may be there: the missing output folder was not made on
    // the way, and no catalogue was written. entryList sorts by name, which gives the order
    // expected here.
    const QStringList written = QDir(files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ((QStringList{QStringLiteral("file.mp3"), QStringLiteral("folder")}), written);
    // The loop compares the status with the looked-up text, which would also match if the lookup
    // gave something wrong. This pins the wording itself.
    EXPECT_EQ(QStringLiteral("The files could not be processed."), LocalizedString("kFileProcessingFailedKey"));
    EXPECT_TRUE(workspace.openedFiles.isEmpty());
    EXPECT_FALSE(LogText().contains(QStringLiteral("Source path does not exist")));

    // Both folders: black again.
    window->sourceField()->setText(folder);
    output->setText(folder);
    // Asking whether the set-up is valid also colours the fields, so the marks can be checked
    // again without a run.
    EXPECT_TRUE(window->isToolSetupValid());
    EXPECT_NE(QColor(Qt::red), FieldTextColor(window->sourceField()));
    EXPECT_NE(QColor(Qt::red), FieldTextColor(output));
}

TEST_F(CatalogCreatorWindowTest, SameFolderBoxMakesEverySourceTheOutput)
{
    const QString first = Folder(QStringLiteral("first")), second = Folder(QStringLiteral("second")),
                  third = Folder(QStringLiteral("third")), elsewhere = Folder(QStringLiteral("elsewhere"));
    auto window = Open();
    QLineEdit* output = Field(*window, "textFieldOutputDirectoryPath");
    QCheckBox* same = Box(*window, "checkBoxUseSameOutputFolderAsSourceFolder");

    // Off: the output stays.
    output->setText(elsewhere);
    // With the box off, a new source reaches the source field alone. This is the starting point
    // for the steps below, which change the source in different ways with the box on.
    window->setSourceFolder(first);
    EXPECT_EQ(first, window->sourceField()->text());
    EXPECT_EQ(elsewhere, output->text());

    // Clicking the box copies the source at once.
    same->click();
    EXPECT_EQ(first, output->text());

    ScriptedFileChooser chooser;
    // The answer has to be queued before the button is pressed, since the chooser is asked during
    // that call.
    chooser.addFolderAnswer(second);
    window->changeSourceFolderButtonClicked();
    EXPECT_EQ(second, output->text());

    Drop(window->sourceDropBox(), {third});
    EXPECT_EQ(third, window->sourceField()->text());
    EXPECT_EQ(third, output->text());

    // The same call as at the start, now with the box on. It also leaves the source at a folder
    // that none of the later steps use, so the last check can tell whether one of them touched it.
    window->setSourceFolder(first);
    EXPECT_EQ(first, output->text());

    // A file dropped on the output box gives its folder; the output chooser sets the output only.
    same->setChecked(false);
    const QString inside = elsewhere + "/catalog.txt";
    // The temporary QFile creates an empty file and closes it again at the end of the statement,
    // so the dropped path names a real file inside the folder.
    QFile(inside).open(QIODevice::WriteOnly);
    Drop(window->outlet<DragAndDropBox>("dragAndDropBoxOutputFolder"), {inside});
    EXPECT_EQ(elsewhere, output->text());
    // The answers are used in the order they were added: first an empty one, which leaves the
    // output as it was, then a folder, which replaces it.
    chooser.addFolderAnswer(QString());
    chooser.addFolderAnswer(second);
    window->changeOutputDirectoryButtonClicked();
    EXPECT_EQ(elsewhere, output->text());
    window->changeOutputDirectoryButtonClicked();
    EXPECT_EQ(second, output->text());
    // The drop on the output box and both choosers have left the source alone.
    EXPECT_EQ(first, window->sourceField()->text());
}

TEST_F(CatalogCreatorWindowTest, ExpressionFormatHandsOnlyTheExpression)
{
    auto window = Open();
    // These folders need not exist, because this test only reads the preferences made from the
    // controls and never starts the tool.
    SetUpColumns(*window, QStringLiteral("/music"), QStringLiteral("~/lists/"), QStringLiteral("sub/cat.txt"));
    Field(*window, "textFieldExpression")->setText(QStringLiteral("%a - %t"));
    Box(*window, "formatSeparatorStructureCheckBox")->setChecked(true);
    Field(*window, "textFieldReplaceMissingDataWith")->setText(QStringLiteral("?"));

    std::shared_ptr<MediaFileToolPreferences> columns = window->getPrefObjectForControls();
    EXPECT_EQ(0u, columns->formatType());
    // The preferences hold data IDs and not pop-up positions: tag 2 stays 2, but tag 10 has become
    // 22.
    EXPECT_EQ(2, columns->formatIDs()[0]);
    EXPECT_EQ(22, columns->formatIDs()[1]);
    EXPECT_EQ(QStringLiteral("\\t"), columns->valueSeparator());
    EXPECT_TRUE(columns->useSeparatorsToShowStructure());
    EXPECT_EQ(QStringLiteral("%a - %t"), columns->catalogExpressionString());
    EXPECT_EQ(QStringLiteral("?"), columns->missingDataString());
    EXPECT_EQ(2u, columns->lineEndingsType());
    // The tilde is replaced by the home folder, the slash at the end of the directory is not
    // doubled, and the subfolder within the file name is kept: "~/lists/" and "sub/cat.txt" give
    // lists/sub/cat.txt under the home folder.
    EXPECT_EQ(QDir::homePath() + "/lists/sub/cat.txt", columns->outputFilePath());
    EXPECT_FALSE(columns->openCatalogWhenFinished());

    PopUp(*window, "formatPopup")->setCurrentIndex(1);
    // Fresh preferences give the values to compare with, so the test does not repeat the defaults
    // and keeps working if they change.
    const auto defaults = MediaFileToolPreferences::mediaFileToolPreferences();
    std::shared_ptr<MediaFileToolPreferences> expression = window->getPrefObjectForControls();
    EXPECT_EQ(1u, expression->formatType());
    EXPECT_EQ(QStringLiteral("%a - %t"), expression->catalogExpressionString());
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(defaults->formatIDs()[column], expression->formatIDs()[column]);
    EXPECT_EQ(defaults->valueSeparator(), expression->valueSeparator());
    EXPECT_EQ(defaults->useSeparatorsToShowStructure(), expression->useSeparatorsToShowStructure());
    // The column pop-ups keep their values in the window.
    EXPECT_EQ(2, PopUp(*window, "formatValuePopup1")->currentIndex());

    // Choosing a preset puts its expression into the field.
    auto* presets = window->outlet<ExpressionPopUpButton>("popupButtonCommonExpressions");
    // Entry 1 is chosen below, so there must be at least two.
    ASSERT_GT(presets->count(), 1);
    presets->setCurrentIndex(1);
    // A combo box emits activated only when a user chooses an entry, not on setCurrentIndex(), so
    // the test has to send the signal itself.
    emit presets->activated(1);
    // Without this check, an empty preset that emptied the field would pass the comparison below.
    EXPECT_FALSE(presets->getMetaDataStringForCurrentItem().isEmpty());
    EXPECT_EQ(presets->getMetaDataStringForCurrentItem(), Field(*window, "textFieldExpression")->text());
}

TEST_F(CatalogCreatorWindowTest, KeepsExactlyItsControlsUnderTheNibName)
{
    const QString folder = Folder(QStringLiteral("kept"));
    auto window = Open();
    SetUpColumns(*window, folder, folder, QStringLiteral("kept.txt"));
    // This and the line endings are changed after SetUpColumns, which sets them to 0 and 2. Index
    // 1 differs from both, so finding it again cannot come from that helper's values.
    PopUp(*window, "formatPopup")->setCurrentIndex(1);
    Box(*window, "checkBoxUTF8BOM")->setChecked(true);
    PopUp(*window, "popupButtonLineEndings")->setCurrentIndex(1);
    // The keys are read after closing, and the second window is opened only then as well.
    window->close();

    QStringList expected = {"_textFieldSourceFolderPath",
                            "_textFieldOutputDirectoryPath",
                            "_textFieldFilename",
                            "_textFieldReplaceMissingDataWith",
                            "_textFieldExpression",
                            "_checkBoxUseSameOutputFolderAsSourceFolder",
                            "_checkBoxEliminateDuplicates",
                            "_checkBoxAddHeaderDescriptionLine",
                            "_checkBoxOpenCatalogFileAfterCataloging",
                            "_checkBoxShowResultsInWindow",
                            "_checkBoxOverwriteExisting",
                            "_popupButtonCommonExpressions",
                            "_popupButtonLineEndings",
                            "_checkBoxUTF8BOM",
                            "_formatPopup",
                            "_formatValuePopup1",
                            "_formatValuePopup2",
                            "_formatValuePopup3",
                            "_formatValuePopup4",
                            "_formatValuePopup5",
                            "_formatValueSeparatorTextField",
                            "_formatSeparatorStructureCheckBox"};
    // Both lists are sorted, so the order in which the controls are written above does not matter,
    // but an extra or a missing key does.
    expected.sort();
    QStringList saved = SavedKeys(QStringLiteral("CatalogCreatorWindowController"));
    saved.sort();
    EXPECT_EQ(expected, saved);

    // SetUpColumns is not called for this window, so what its controls show below was restored on
    // opening.
    auto again = Open();
    EXPECT_EQ(folder, again->sourceField()->text());
    EXPECT_EQ(QStringLiteral("kept.txt"), Field(*again, "textFieldFilename")->text());
    EXPECT_EQ(1, PopUp(*again, "formatPopup")->currentIndex());
    // The column pop-ups come back too, although the format chosen at closing was the expression
    // and not the columns.
    EXPECT_EQ(10, PopUp(*again, "formatValuePopup2")->currentIndex());
    EXPECT_EQ(1, PopUp(*again, "popupButtonLineEndings")->currentIndex());
    EXPECT_TRUE(Box(*again, "checkBoxUTF8BOM")->isChecked());
    // The restored format shows its own settings.
    EXPECT_EQ(1, again->outlet<QStackedWidget>("stackedWidgetFormat")->currentIndex());
}

} // namespace
} // namespace korvane::test
