// The File Renamer window: a run on real files, its settings, the live sample and the designer.
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/FileRenamerWindowController.h"
#include "app/toolwindows/RegularExpressionPopUpButton.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "engine/MediaFileToolPreferences.h"
#include "toolwindows/FileToolWindowsSupport.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace korvane::test
{
namespace
{

// The controls are looked up by outlet name, so these tests depend on the names and types the
// window registers for them. The sample is read from its field at each call, never kept.
class FileRenamerWindowTest : public FileToolWindowTest
{
  protected:
    void SetUp() override
    {
        FileToolWindowTest::SetUp();
        window = Open<FileRenamerWindowController>();
    }
    QCheckBox* Box(const char* name) { return window->outlet<QCheckBox>(name); }
    QLineEdit* Field(const char* name) { return window->outlet<QLineEdit>(name); }
    QComboBox* PopUp(const char* name) { return window->outlet<QComboBox>(name); }
    QButtonGroup* Matrix() { return window->outlet<QButtonGroup>("matrixMissingExpressionDataDisposition"); }
    QString Sample() { return Field("textFieldSampleText")->text(); }

    std::shared_ptr<FileRenamerWindowController> window;
};

// The run needs real tagged files, so the test is skipped where the tools that make and read them
// are absent.
TEST_F(FileRenamerWindowTest, RenamesTheChosenFolderFromTheExpressionAndListsTheNewPaths)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = Folder(QStringLiteral("album"));
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, folder + "/a.mp3", {{"title", "Intro"}, {"track", "1"}}));
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, folder + "/b.mp3", {{"title", "The Long Way"}, {"track", "2"}}));

    // A missing source: red, one error entry, nothing renamed.
    Field("textFieldSourceFolderPath")->setText(files.filePath(QStringLiteral("missing")));
    Field("textFieldExpression")->setText(QStringLiteral("%#. %t"));
    PopUp("popupButtonLeadingZeros")->setCurrentIndex(0);
    Box("checkboxShowResultsWindow")->setChecked(true);
    window->outlet<QPushButton>("buttonStart")->click();
    EXPECT_TRUE(IsRed(Field("textFieldSourceFolderPath")));
    EXPECT_EQ(1, LogText().count(QStringLiteral("[FileRenamerWindowController] Source path does not exist on disk.")));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    EXPECT_TRUE(QFile::exists(folder + "/a.mp3"));

    ScriptedFileChooser chooser;
    // The answer has to be queued before the click, because the chooser is asked during it.
    chooser.addFolderAnswer(folder);
    window->outlet<QPushButton>("buttonChangeSourceFolder")->click();
    EXPECT_EQ(folder, Field("textFieldSourceFolderPath")->text());
    // The status line still shows the failure from the first run. Run empties it before starting,
    // as otherwise its wait for a filled status line would end at once.
    Run(*window);

    // With the first entry of the leading-zeros pop-up, track 1 is written as "01", so "%#. %t"
    // and the title "Intro" give "01. Intro", and the extension is kept.
    const QStringList renamed{folder + "/01. Intro.mp3", folder + "/02. The Long Way.mp3"};
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"01. Intro.mp3", "02. The Long Way.mp3"}));
    EXPECT_EQ(Completion(2, 0), window->statusField()->text());
    EXPECT_FALSE(IsRed(Field("textFieldSourceFolderPath")));
    ASSERT_NE(nullptr, Results(*window));
    EXPECT_EQ(LocalizedString("kFileRenamerResultsTitleKey"), Results(*window)->title);
    QStringList listed = Results(*window)->rows;
    // The order in which the files are processed is not part of the check, so the listed paths are
    // sorted before the comparison.
    listed.sort();
    EXPECT_EQ(renamed, listed);
    // Renaming changes the path only; the title read back from the renamed file is the one it was
    // made with.
    EXPECT_EQ(QStringLiteral("The Long Way"), MutagenText(ReadTagsWithMutagen(renamed[1]), "TIT2"));
    SaveScreenshot(window->window(), QStringLiteral("FileRenamerWindowController"));
}

TEST_F(FileRenamerWindowTest, SettingsFollowTheControls)
{
    // Each box stands for one bit of the option word. With all of them off first, the exact value
    // shows that a box sets its own bit and no other.
    const struct {
        const char* box;
        uint32_t option;
    } boxes[] = {{"checkboxOnlyProcessAudioFiles", 0x400},
                 {"checkboxSmartMissingItemHandling", 0x100},
                 {"checkboxConvertWhitespaceToUnderscores", 0x01},
                 {"checkboxRemoveArticles", 0x08},
                 {"checkboxStripCharacters", 0x02}};
    for (const auto& entry : boxes)
        Box(entry.box)->setChecked(false);
    EXPECT_EQ(0u, window->getPrefObjectForControls()->options());
    for (const auto& entry : boxes) {
        SCOPED_TRACE(entry.box);
        Box(entry.box)->setChecked(true);
        EXPECT_EQ(entry.option, window->getPrefObjectForControls()->options());
        // The box is turned off again so that the next pass does not see its bit.
        Box(entry.box)->setChecked(false);
    }

    // The missing-data text only with row 1, an empty one too.
    Field("textFieldMissingData")->setText(QStringLiteral("None"));
    MatrixSelectRow(Matrix(), 1);
    EXPECT_EQ(QStringLiteral("None"), window->getPrefObjectForControls()->missingDataString());
    Field("textFieldMissingData")->clear();
    EXPECT_FALSE(window->getPrefObjectForControls()->missingDataString().isNull());
    EXPECT_TRUE(window->getPrefObjectForControls()->missingDataString().isEmpty());
    MatrixSelectRow(Matrix(), 0);
    Field("textFieldMissingData")->setText(QStringLiteral("None"));
    EXPECT_TRUE(window->getPrefObjectForControls()->missingDataString().isNull());

    // The folder expression only with its box on.
    Field("textFieldParentFolderExpression")->setText(QStringLiteral("%a"));
    Box("checkboxRenameParentFolder")->setChecked(false);
    EXPECT_TRUE(window->getPrefObjectForControls()->parentFolderExpression().isNull());
    Box("checkboxRenameParentFolder")->setChecked(true);
    EXPECT_EQ(QStringLiteral("%a"), window->getPrefObjectForControls()->parentFolderExpression());

    Field("textFieldMaxCharacters")->setText(QStringLiteral("40"));
    // The index of the entry is itself the stored value, 1 and 2 here, so the order of the entries
    // in these two pop-ups must not change on its own.
    PopUp("popupButtonFilenameCompatibility")->setCurrentIndex(1);
    PopUp("popupButtonExtensionHandling")->setCurrentIndex(2);
    Box("checkboxRenameAliasesAndSymlinks")->setChecked(true);
    const auto prefs = window->getPrefObjectForControls();
    EXPECT_EQ(40, prefs->maxFileNameLength());
    EXPECT_EQ(1u, prefs->filenameCompatibilityType());
    EXPECT_EQ(2u, prefs->extensionHandlingType());
    EXPECT_TRUE(prefs->renameAliasesNotOriginals());
}

TEST_F(FileRenamerWindowTest, TheSampleFollowsEachChange)
{
    QLineEdit* expression = Field("textFieldExpression");
    expression->clear();
    // The text is typed key by key, so the sample has to follow edits as a user makes them and not
    // only a text set from code.
    QTest::keyClicks(expression, QStringLiteral("%t"));
    // The expected sample is worked out from the controls at the time of the call, so these checks
    // compare the shown text with the current settings and do not fix its wording.
    const QString title = window->getPrefObjectForControls()->getRenamedFileSample();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(title, Sample());
    QTest::keyClicks(expression, QStringLiteral(" %#"));
    EXPECT_EQ(window->getPrefObjectForControls()->getRenamedFileSample(), Sample());
    EXPECT_NE(title, Sample());

    // Neither control touches the expression, so the sample has to listen to them as well. The
    // expression is "%t %#" by now, and the space between the codes is enough to give an
    // underscore.
    PopUp("popupButtonLeadingZeros")->setCurrentIndex(2);
    Box("checkboxConvertWhitespaceToUnderscores")->setChecked(true);
    EXPECT_EQ(window->getPrefObjectForControls()->getRenamedFileSample(), Sample());
    EXPECT_TRUE(Sample().contains(QLatin1Char('_')));
    EXPECT_FALSE(IsRed(Field("textFieldSampleText")));

    // A named file-naming expression replaces the text and the sample at once.
    auto* named = window->outlet<RegularExpressionPopUpButton>("popupButtonExpression");
    EXPECT_EQ(unsigned(kExpressionGroupFileNames), named->defaultExpressionType());
    const int index = named->indexOfTitle(LocalizedString("kExpressionPopupDefaultString8"));
    // A missing title gives a negative index, which must not reach the selection handler.
    ASSERT_GE(index, 0);
    named->menuItemSelected(index);
    EXPECT_EQ(QStringLiteral("%#. %t"), expression->text());
    EXPECT_EQ(window->getPrefObjectForControls()->getRenamedFileSample(), Sample());

    // An unknown code keeps the last good sample, in red.
    const QString good = Sample();
    // Only the appended code is unknown, yet the whole sample stays as it was; the valid part is
    // not shown on its own.
    expression->setText(expression->text() + QStringLiteral(" %Q"));
    EXPECT_EQ(good, Sample());
    EXPECT_TRUE(IsRed(Field("textFieldSampleText")));
    // Red lasts only as long as the error: the next valid expression restores the normal colour
    // without any other action.
    expression->setText(QStringLiteral("%t"));
    EXPECT_FALSE(IsRed(Field("textFieldSampleText")));
}

TEST_F(FileRenamerWindowTest, SmartHandlingGreysTheMissingDataControlsAndTravelsThroughTheDesigner)
{
    QCheckBox* smart = Box("checkboxSmartMissingItemHandling");
    // Returns the state of the text field after checking that every button of the matrix shares
    // it, so one call stands for the whole group.
    const auto missingControlsEnabled = [&] {
        bool enabled = Field("textFieldMissingData")->isEnabled();
        for (QAbstractButton* button : Matrix()->buttons())
            EXPECT_EQ(enabled, button->isEnabled());
        return enabled;
    };
    smart->setChecked(true);
    EXPECT_FALSE(missingControlsEnabled());
    smart->setChecked(false);
    EXPECT_TRUE(missingControlsEnabled());

    // Into the designer and back on Cancel: the expression stays, the state comes back.
    smart->setChecked(true);
    Field("textFieldExpression")->setText(QStringLiteral("%a - %t"));
    window->outlet<QPushButton>("buttonExpressionDesigner")->click();
    // The pointer is valid only while the sheet is open. The window returns null once it has
    // ended, so the pointer is fetched again for the second opening.
    ExpressionDesignerWindowController* designer = window->expressionDesigner();
    ASSERT_NE(nullptr, designer);
    EXPECT_TRUE(designer->smartMissingItemHandlingCheckBox()->isChecked());
    EXPECT_EQ(QStringLiteral("%a - %t"), designer->expressionField()->text());
    // Both values are changed before Cancel, because they are treated differently: the edited "%t"
    // is dropped, but the check box goes back to the window, which switches from on to off and
    // enables the missing-data controls again.
    designer->smartMissingItemHandlingCheckBox()->setChecked(false);
    designer->expressionField()->setText(QStringLiteral("%t"));
    SaveScreenshot(designer->window(), QStringLiteral("ExpressionDesignerOnFileRenamer"));
    designer->buttonCancelClicked();
    EXPECT_EQ(nullptr, window->expressionDesigner());
    EXPECT_EQ(QStringLiteral("%a - %t"), Field("textFieldExpression")->text());
    EXPECT_FALSE(smart->isChecked());
    EXPECT_TRUE(missingControlsEnabled());

    // OK hands the expression back.
    window->expressionDesignerButtonClicked();
    designer = window->expressionDesigner();
    ASSERT_NE(nullptr, designer);
    EXPECT_FALSE(designer->smartMissingItemHandlingCheckBox()->isChecked());
    designer->smartMissingItemHandlingCheckBox()->setChecked(true);
    designer->expressionField()->setText(QStringLiteral("%# %t"));
    designer->buttonOKClicked();
    EXPECT_EQ(QStringLiteral("%# %t"), Field("textFieldExpression")->text());
    // The expression comes from the sheet and not from typing, and the sample must be refreshed
    // for that as well.
    EXPECT_EQ(window->getPrefObjectForControls()->getRenamedFileSample(), Sample());
    EXPECT_TRUE(smart->isChecked());
    EXPECT_FALSE(missingControlsEnabled());
}

} // namespace
} // namespace korvane::test
