// The Convert Filenames to Data window: a run on a real file, its settings, the custom controls
// and their checks, and the folder levels' own expressions.
#include "app/toolwindows/ConvertFilenamesToDataWindowController.h"
#include "app/toolwindows/RegularExpressionEditorWindowController.h"
#include "app/toolwindows/RegularExpressionPopUpButton.h"
#include "desktop/Categories.h"
#include "engine/MediaFileToolPreferences.h"
#include "toolwindows/FileToolWindowsSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>

namespace korvane::test
{
namespace
{

using Window = ConvertFilenamesToDataWindowController;

// Tests drive one window through its named outlets and then look at one of two results: the
// settings object that getPrefObjectForControls makes from the controls, or the tags of a real
// file after a run. SetUp opens the window, Select and Choose set the pop-ups, and the checks
// follow. The four folder pop-ups share one numbering: pop-up 4 stands for the folder nearest the
// file and takes place 0 of the expression string, pop-up 1 takes place 3. The same place, 4 minus
// the level, is the index under which a level's own expression is stored.
class ConvertFilenamesWindowTest : public FileToolWindowTest
{
  protected:
    void SetUp() override
    {
        // An override hides the base SetUp, so without this call the base fixture would stay
        // unprepared. It goes first so that the window opens into a ready fixture.
        FileToolWindowTest::SetUp();
        window = Open<Window>();
    }
    QCheckBox* Box(const char* name) { return window->outlet<QCheckBox>(name); }
    QLineEdit* Field(const char* name) { return window->outlet<QLineEdit>(name); }
    QComboBox* PopUp(const char* name) { return window->outlet<QComboBox>(name); }
    QLabel* Label(const char* name) { return window->outlet<QLabel>(name); }
    void Select(const char* popUp, int tag)
    {
        // ASSERT_TRUE leaves this helper alone, not the calling test: with an unknown tag the
        // failure is recorded and the test goes on with the old selection.
        ASSERT_TRUE(NSPopUpButtonExtensions::selectItemWithTag(PopUp(popUp), tag));
    }
    // Chooses an item of a folder pop-up as the user does.
    void Choose(const char* popUp, int tag)
    {
        Select(popUp, tag);
        // Qt emits activated for a user's choice and not for an index set by code, so the test
        // sends the signal itself. Without it the window would not open or drop a level's
        // expression.
        emit PopUp(popUp)->activated(PopUp(popUp)->currentIndex());
    }

    std::shared_ptr<Window> window;
};

// Runs over music/Band/Album/Song.mp3. Level 4 reads Album as the album, level 3 reads Band as the
// artist, and the file name without its extension becomes the title.
TEST_F(ConvertFilenamesWindowTest, FolderAndFileNamesBecomeTags)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString root = Folder(QStringLiteral("music"));
    const QString song = Folder(QStringLiteral("music/Band/Album")) + "/Song.mp3";
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, song, {{"title", "Old"}, {"artist", "Old Artist"}}));
    // The hash is taken before the run, so the comparison at the end shows that writing tags left
    // the sound itself unchanged.
    const QString audio = DecodedAudioMD5(song);

    ScriptedFileChooser chooser;
    // The answer is queued before the click, because the click asks for the folder at once.
    chooser.addFolderAnswer(root);
    window->outlet<QPushButton>("buttonChangeSourceFolder")->click();
    EXPECT_EQ(root, Field("textFieldSourceFolderPath")->text());
    Select("popUpButtonFolderHierarchy4", 2);
    Select("popUpButtonFolderHierarchy3", 3);
    Select("popUpButtonFileName", Window::kFileNameIsTitle);
    // The song already has a title and an artist, and the run has to replace both.
    Box("checkBoxOverwriteExistingInfo")->setChecked(true);
    Box("checkBoxShowResultsWindow")->setChecked(true);
    const auto prefs = window->getPrefObjectForControls();
    EXPECT_EQ(QStringLiteral("la--"), prefs->folderHierarchyExpressionString());
    // Qt treats a null and an empty QString as equal, so comparing with an empty text would not
    // notice a null one. This choice must give a search text that exists but is empty.
    EXPECT_FALSE(prefs->searchExpressionString().isNull());
    EXPECT_TRUE(prefs->searchExpressionString().isEmpty());
    EXPECT_EQ(QStringLiteral("%t=$_"), prefs->replaceExpressionString());
    Run(*window);

    EXPECT_EQ(Completion(1, 0), window->statusField()->text());
    const QVariantMap read = ReadTagsWithMutagen(song);
    EXPECT_EQ(QStringLiteral("Album"), MutagenText(read, "TALB"));
    EXPECT_EQ(QStringLiteral("Band"), MutagenText(read, "TPE1"));
    EXPECT_EQ(QStringLiteral("Song"), MutagenText(read, "TIT2"));
    EXPECT_EQ(audio, DecodedAudioMD5(song));
    ASSERT_NE(nullptr, Results(*window));
    EXPECT_EQ(QStringList{song}, Results(*window)->rows);
    EXPECT_EQ(LocalizedString("kFileRenamerResultsTitleKey"), Results(*window)->title);
    SaveScreenshot(window->window(), QStringLiteral("ConvertFilenamesToDataWindowController"));
}

// Changes one control at a time and asks for a new settings object after each change, without a
// run.
TEST_F(ConvertFilenamesWindowTest, SettingsFollowTheControls)
{
    // Both splits use one pattern and differ in which group is the artist. The first group is
    // greedy, so "A - B - C" is cut at its last dash and $2 is "C". The row with tag 0 expects no
    // expression at all.
    const struct {
        int tag;
        const char* search;
        const char* replace;
    } splits[] = {{Window::kFileNameArtistThenTitle, "(.+)\\s*-\\s*(.+)", "%a=$1 %t=$2"},
                  {Window::kFileNameTitleThenArtist, "(.+)\\s*-\\s*(.+)", "%t=$1 %a=$2"},
                  {0, nullptr, nullptr}};
    for (const auto& split : splits) {
        SCOPED_TRACE(split.tag);
        Select("popUpButtonFileName", split.tag);
        const auto prefs = window->getPrefObjectForControls();
        EXPECT_EQ(split.search ? QString::fromLatin1(split.search) : QString(), prefs->searchExpressionString());
        EXPECT_EQ(split.replace ? QString::fromLatin1(split.replace) : QString(), prefs->replaceExpressionString());
    }
    Select("popUpButtonFileName", Window::kFileNameCustom);
    // For a name such as "07 Intro" the groups are "07" and "Intro". Both custom texts must reach
    // the settings exactly as typed.
    Field("textFieldSearchExpression")->setText(QStringLiteral("(\\d+) (.+)"));
    Field("textFieldReplaceExpression")->setText(QStringLiteral("%#=$1 %t=$2"));
    EXPECT_EQ(QStringLiteral("(\\d+) (.+)"), window->getPrefObjectForControls()->searchExpressionString());
    EXPECT_EQ(QStringLiteral("%#=$1 %t=$2"), window->getPrefObjectForControls()->replaceExpressionString());

    // The values are compared as whole numbers, so a box that also set a foreign bit would fail.
    // The overwrite box counts in the merge flags and leaves the options at 0.
    const struct {
        const char* box;
        uint32_t options;
        uint32_t mergeFlags;
    } boxes[] = {{"countTotalTracksInDirectory", 0x80, 0},
                 {"checkBoxTryCommentFirst", 0x200, 0},
                 {"checkBoxOverwriteExistingInfo", 0, 1}};
    // A box that is on from the start would add its bit to the other rows' results, so all three
    // go off first.
    for (const auto& entry : boxes)
        Box(entry.box)->setChecked(false);
    for (const auto& entry : boxes) {
        SCOPED_TRACE(entry.box);
        Box(entry.box)->setChecked(true);
        EXPECT_EQ(entry.options, window->getPrefObjectForControls()->options());
        EXPECT_EQ(entry.mergeFlags, window->getPrefObjectForControls()->fileMergeFlags());
        Box(entry.box)->setChecked(false);
    }

    // Every folder item adds its letter.
    const struct {
        int tag;
        char code;
    } letters[] = {{2, 'l'}, {3, 'a'}, {4, 'g'},  {5, 'y'},  {6, 'd'}, {7, 'b'},
                   {8, 'G'}, {9, 'c'}, {11, 'm'}, {10, '-'}, {0, '-'}};
    for (const auto& letter : letters) {
        Select("popUpButtonFolderHierarchy1", letter.tag);
        // Level 1 fills the last place, and the three untouched levels give a dash each. Case
        // counts: tag 4 gives g and tag 8 gives G. Tags 10 and 0 give the same dash as an
        // untouched level.
        EXPECT_EQ(QStringLiteral("---") + QLatin1Char(letter.code),
                  window->getPrefObjectForControls()->folderHierarchyExpressionString())
            << letter.tag;
    }
}

TEST_F(ConvertFilenamesWindowTest, TheCustomSplitIsCheckedBeforeARun)
{
    const QString folder = Folder(QStringLiteral("music"));
    const QString song = folder + "/Artist - Title.mp3";
    // The test also runs without the media tools. In that case no tagged file is made and the tag
    // check further down is left out.
    const bool haveFile = HaveMediaTools() && MakeTaggedMediaFile(MediaKind::MP3v24, song, {{"title", "Kept"}});
    Field("textFieldSourceFolderPath")->setText(folder);

    // Only the custom choice enables its controls.
    QWidget* custom[] = {window->outlet<QPushButton>("regexEditorButton"), PopUp("expressionPopUpButton"),
                         Field("textFieldSearchExpression"), Field("textFieldReplaceExpression")};
    // The last pass leaves tag 5 selected, and the checks below go on from that choice.
    for (int tag : {0, 2, 3, 4, 5}) {
        Select("popUpButtonFileName", tag);
        for (QWidget* control : custom)
            EXPECT_EQ(tag == Window::kFileNameCustom, control->isEnabled()) << tag << control->objectName();
    }

    // The source folder is valid and the replace text is filled, so the empty search text is the
    // one reason left to refuse the run.
    Field("textFieldSearchExpression")->clear();
    Field("textFieldReplaceExpression")->setText(QStringLiteral("%t=$1"));
    window->outlet<QPushButton>("buttonStart")->click();
    EXPECT_TRUE(IsRed(Label("textFieldSearchExpressionLabel")));
    EXPECT_FALSE(IsRed(Label("textFieldReplaceExpressionLabel")));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());

    Field("textFieldSearchExpression")->setText(QStringLiteral("(.+)"));
    Field("textFieldReplaceExpression")->clear();
    window->processButtonClicked();
    // The search label is no longer red, so a new check also takes back the marks of the one
    // before.
    EXPECT_FALSE(IsRed(Label("textFieldSearchExpressionLabel")));
    EXPECT_TRUE(IsRed(Label("textFieldReplaceExpressionLabel")));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    // The run was refused before a tool was made, so nothing could touch the song.
    EXPECT_EQ(nullptr, window->mediaTool());
    if (haveFile) {
        EXPECT_EQ(QStringLiteral("Kept"), MutagenText(ReadTagsWithMutagen(song), "TIT2"));
    }

    // Choosing a preset turns the labels black again.
    auto* presets = window->outlet<RegularExpressionPopUpButton>("expressionPopUpButton");
    presets->menuItemSelected(0);
    EXPECT_FALSE(IsRed(Label("textFieldReplaceExpressionLabel")));
    EXPECT_FALSE(Field("textFieldReplaceExpression")->text().isEmpty());

    // A file is no source here: red, and nothing logged.
    Field("textFieldSourceFolderPath")->setText(song);
    // Append mode creates the file if the tools did not make it and keeps its content if they did.
    // The path must exist here, since the test is about a file in place of a folder.
    QFile(song).open(QIODevice::Append);
    window->processButtonClicked();
    EXPECT_TRUE(IsRed(Field("textFieldSourceFolderPath")));
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->statusField()->text());
    EXPECT_FALSE(LogText().contains(QStringLiteral("Source path does not exist")));
    Field("textFieldSourceFolderPath")->setText(folder);
    // Asking for validity alone removes the red from the field and starts no run. The preset
    // chosen above lets the custom texts pass.
    EXPECT_TRUE(window->isToolSetupValid());
    EXPECT_FALSE(IsRed(Field("textFieldSourceFolderPath")));

    // The editor's OK fills both fields.
    window->outlet<QPushButton>("regexEditorButton")->click();
    std::shared_ptr<RegularExpressionEditorWindowController> editor = window->regexEditor();
    ASSERT_NE(nullptr, editor);
    // The editor opens with the text that the window holds at this moment, which is the pattern of
    // the first preset.
    EXPECT_EQ(QStringLiteral("(.+)\\s*-\\s*(.+)"), editor->searchField()->text());
    editor->searchField()->setText(QStringLiteral("(\\w+)"));
    editor->replaceField()->setText(QStringLiteral("%l=$1"));
    editor->buttonOKClicked();
    EXPECT_EQ(QStringLiteral("(\\w+)"), Field("textFieldSearchExpression")->text());
    EXPECT_EQ(QStringLiteral("%l=$1"), Field("textFieldReplaceExpression")->text());
}

// Follows the expression of a level through Cancel, OK, a change to another item, and closing and
// opening the window.
TEST_F(ConvertFilenamesWindowTest, AFolderLevelKeepsItsOwnExpression)
{
    QComboBox* level2 = PopUp("popUpButtonFolderHierarchy2");
    // This choice gives Cancel an earlier item to go back to. It also shows that an ordinary item
    // leaves the sheet hidden.
    Choose("popUpButtonFolderHierarchy2", 3);
    QDialog* sheet = window->expressionSheet();
    ASSERT_NE(nullptr, sheet);
    EXPECT_FALSE(sheet->isVisible());

    // Cancel goes back to the earlier item.
    Choose("popUpButtonFolderHierarchy2", Window::kFolderCustomExpression);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(Qt::WindowModal, sheet->windowModality());
    window->expressionSheetCancel();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(3, NSPopUpButtonExtensions::tagOfSelectedItem(level2));
    EXPECT_TRUE(window->folderExpression(2).isEmpty());

    // OK with both fields empty keeps an empty pair.
    Choose("popUpButtonFolderHierarchy2", Window::kFolderCustomExpression);
    window->expressionSearchTextField()->clear();
    window->expressionReplaceTextField()->clear();
    SaveScreenshot(sheet, QStringLiteral("ConvertFilenamesToDataFolderExpressionSheet"));
    window->expressionSheetOK();
    EXPECT_EQ(Window::kFolderCustomExpression, NSPopUpButtonExtensions::tagOfSelectedItem(level2));
    // Level 2 is stored under index 2, from 4 minus 2. Level 4 below is index 0 by the same rule.
    const QVariantMap stored{{"index", 2}, {"search", ""}, {"replace", ""}};
    EXPECT_EQ(QVariantList{stored}, window->buildFolderExpressionsArray());
    // A level with its own expression adds no letter. It keeps its dash here, and the pair travels
    // in the separate array.
    EXPECT_EQ(QStringLiteral("----"), window->getPrefObjectForControls()->folderHierarchyExpressionString());

    // A second level, then dropped again by another item.
    Choose("popUpButtonFolderHierarchy4", Window::kFolderCustomExpression);
    window->expressionSearchTextField()->setText(QStringLiteral("(.+)"));
    window->expressionReplaceTextField()->setText(QStringLiteral("%l=$1"));
    window->expressionSheetOK();
    // Leaving the custom item deletes the stored pair of level 4, so the saved array holds level 2
    // alone.
    Choose("popUpButtonFolderHierarchy4", 2);
    EXPECT_TRUE(window->folderExpression(0).isEmpty());

    CloseAndForget(window);
    EXPECT_EQ(QVariantList{stored},
              NSUserDefaultsExtensions::arrayForKey(QLatin1String(kConvertFilenamesFolderExpressionsKey)));
    // A second window has to get the pair and the selected item from the user defaults, as the
    // first one is closed.
    auto again = Open<Window>();
    EXPECT_EQ(stored, again->folderExpression(2));
    EXPECT_EQ(Window::kFolderCustomExpression,
              NSPopUpButtonExtensions::tagOfSelectedItem(again->outlet<QComboBox>("popUpButtonFolderHierarchy2")));
}

} // namespace
} // namespace korvane::test
