// The Artwork, Icons and Folders window: its option mapping and enabling rules, a run of the real
// tool on copies in a temporary folder, and the controls kept across closing.
#include "app/toolwindows/ArtworkFoldersIconsAndMoreWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"
#include "toolwindows/ToolWindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace korvane::test
{
namespace
{

// The mapping is checked in two steps: first the two functions that turn pop-up indexes into
// action numbers, then the copying of a whole option set into a preferences object, where the
// folder action has to come out of the same mapping. Neither step needs a window.
TEST(ArtworkIconsOptions, IconActionsFollowTheHandlingAndSourceItems)
{
    struct Case {
        int handling, source;
        // Handling 0 takes the action from the source item, index plus 2 for items 0 to 2; an
        // index outside that, such as 3 or the -1 a QComboBox reports for no selection, gives 0.
        // Handling 1 gives 1 whatever the source is, so {1, 2} does not become 4.
        uint32_t folderAction;
    } cases[] = {{0, 0, 2}, {0, 1, 3}, {0, 2, 4}, {0, 3, 0}, {0, -1, 0}, {1, 0, 1}, {1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handling << "/" << c.source);
        EXPECT_EQ(c.folderAction, ArtworkIconsFolderIconAction(c.handling, c.source));
    }
    EXPECT_EQ(4u, ArtworkIconsImageIconAction(0));
    EXPECT_EQ(1u, ArtworkIconsImageIconAction(1));

    // customFolderIconHandling is not set here. The 3 expected below is what the table gives for
    // handling 0 and source 1, so the check also depends on 0 being the default handling.
    ArtworkIconsOptions options;
    options.createSeparateArtworkFile = true;
    options.onlyCreateOneFilePerFolder = true;
    options.addArtworkToFilesFromArtworkFile = true;
    options.modifyCustomFolderIcons = true;
    options.makeEnclosingFolderIconSameAs = 1;
    options.addCustomIconToParentsParentDirectory = true;
    options.giveImagesCustomIcons = true;
    options.modifyImageFileCustomIcons = 1;
    options.overwriteExistingIcons = false;
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    ApplyArtworkIconsOptions(options, *preferences);
    EXPECT_TRUE(preferences->createSeparateImageFileForMediaFiles());
    EXPECT_TRUE(preferences->onlyCreateOneImageFilePerFolder());
    EXPECT_TRUE(preferences->addArtworkToFilesInFolderFromFirstImageFile());
    EXPECT_TRUE(preferences->changeCustomIcon());
    EXPECT_EQ(3u, preferences->mediaFileToolCustomIconAction());
    EXPECT_TRUE(preferences->addOrRemoveIconToParentsParentDirectory());
    EXPECT_TRUE(preferences->giveImageFilesCustomIconsToo());
    EXPECT_EQ(1u, preferences->giveImageFilesCustomIconsAction());
    EXPECT_FALSE(preferences->overwriteExistingCustomIcons()); // the default is on
}

// Gives each test its own temporary folder, removed together with the fixture, and a way to open
// the window as often as needed; the last test opens it twice to see what survives closing.
class ArtworkIconsWindowTest : public ToolWindowTest
{
  protected:
    void SetUp() override
    {
        ToolWindowTest::SetUp();
        // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so no test goes on
        // with an unusable folder path.
        ASSERT_TRUE(files.isValid());
    }
    static std::shared_ptr<ArtworkFoldersIconsAndMoreWindowController> Open()
    {
        auto window = ArtworkFoldersIconsAndMoreWindowController::make();
        window->showWindow(nullptr);
        return window;
    }
    QTemporaryDir files;
};

// The rows run one after another on the same window, so each row sets all five inputs and inherits
// nothing from the row before. Setting a control from code works even while it is disabled, which
// lets a row set the pop-ups in any state.
TEST_F(ArtworkIconsWindowTest, EnablingRulesAndTheFolderAboveTitle)
{
    auto window = Open();
    // The overwrite box is on when at least one switched-on icon part adds icons: removing folder
    // icons alone turns it off, and adding image icons beside that turns it on again. The icon
    // source needs folder icons on and handling 0, while the box for the folder above needs just
    // folder icons on.
    struct Case {
        const char* name;
        bool separate, folderIcons;
        int handling;
        bool imageIcons;
        int imageHandling;
        // enabled: one-per-folder, handling, folder above, icon source, image pop-up, overwrite
        bool onePerFolder, handlingOn, above, source, imagePopUp, overwrite;
        const char* aboveTitleKey;
    } cases[] = {
        {"all off", false, false, 0, false, 0, false, false, false, false, false, false, "kAddParentIconString"},
        {"separate files", true, false, 0, false, 0, true, false, false, false, false, false, "kAddParentIconString"},
        {"add folder icons", false, true, 0, false, 0, false, true, true, true, false, true, "kAddParentIconString"},
        {"remove folder icons", false, true, 1, false, 0, false, true, true, false, false, false,
         "kRemoveParentIconString"},
        {"remove folder, add image icons", false, true, 1, true, 0, false, true, true, false, true, true,
         "kRemoveParentIconString"},
        {"remove image icons", false, false, 0, true, 1, false, false, false, false, true, false,
         "kAddParentIconString"},
        {"folder icons off, image icons added", false, false, 0, true, 0, false, false, false, false, true, true,
         "kAddParentIconString"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing a control re-applies the rules by itself.
        window->checkBoxCreateSeparateArtworkFile()->setChecked(c.separate);
        window->checkBoxModifyCustomFolderIcons()->setChecked(c.folderIcons);
        window->popUpButtonCustomFolderIconHandling()->setCurrentIndex(c.handling);
        window->checkBoxGiveImagesCustomIcons()->setChecked(c.imageIcons);
        window->popUpButtonModifyImageFileCustomIcons()->setCurrentIndex(c.imageHandling);
        EXPECT_EQ(c.onePerFolder, window->checkBoxOnlyCreateOneFilePerFolder()->isEnabled());
        EXPECT_EQ(c.handlingOn, window->popUpButtonCustomFolderIconHandling()->isEnabled());
        EXPECT_EQ(c.above, window->checkBoxAddCustomIconToParentsParentDirectory()->isEnabled());
        EXPECT_EQ(c.source, window->popUpButtonMakeEnclosingFolderIconSameAs()->isEnabled());
        EXPECT_EQ(c.imagePopUp, window->popUpButtonModifyImageFileCustomIcons()->isEnabled());
        EXPECT_EQ(c.overwrite, window->checkBoxOverwriteExistingIcons()->isEnabled());
        // The title follows the handling pop-up: index 1 gives the remove wording and index 0 the
        // add wording, also while the box itself is disabled.
        EXPECT_EQ(LocalizedString(c.aboveTitleKey), window->checkBoxAddCustomIconToParentsParentDirectory()->text());
    }
    // If both keys gave the same text, the title checks in the loop would pass without proving
    // anything.
    EXPECT_NE(LocalizedString("kAddParentIconString"), LocalizedString("kRemoveParentIconString"));
    EXPECT_TRUE(window->toolSupportsSavingAsPreferenceObject());
}

// Runs the real tool on one MP3 and one PNG in a folder of their own and then reads the song back
// with mutagen, so the result is not judged by the code that wrote it.
TEST_F(ArtworkIconsWindowTest, ChosenFolderGetsItsImageAsArtworkAndTheStatusReportsTheEnd)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    const QString folder = files.filePath(QStringLiteral("album"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString song = folder + QStringLiteral("/song.mp3");
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, song));
    QImage cover(32, 32, QImage::Format_RGB32);
    cover.fill(Qt::darkBlue);
    ASSERT_TRUE(cover.save(folder + QStringLiteral("/cover.png")));
    // A digest of the decoded sound, not of the file: the tags have to change in the run, the
    // audio must not. It has to be taken before the tool starts.
    const QString audioBefore = DecodedAudioMD5(song);

    auto window = Open();
    // Only folders are taken: a file leaves the source as it is, the chooser's folder goes in.
    window->setSourceFolder(song);
    EXPECT_TRUE(window->sourceField()->text().isEmpty());
    // The scripted answer must be in place before the button is clicked, because the click asks
    // the chooser at once and the field is checked without waiting.
    ScriptedFileChooser chooser;
    chooser.addFolderAnswer(folder);
    window->changeSourceFolderButtonClicked();
    EXPECT_EQ(folder, window->sourceField()->text());

    window->checkBoxAddArtworkToFilesFromArtworkFile()->setChecked(true);
    SaveScreenshot(window->window(), QStringLiteral("ArtworkIconsAndMore"));
    window->startButtonClicked();
    // The status line stays empty until the run ends, so its first text marks the end. The run
    // goes on in the event loop after startButtonClicked returns.
    ASSERT_TRUE(WaitUntil([&] { return !window->statusField()->text().isEmpty(); }, kToolRunEndMilliseconds));
    // The completion line; both items of the folder are listed (the song and the image, which
    // the tool cannot open as media and counts as it counts its errors).
    const QString completion = LocalizedString("kProcessingFilesXCompleteShowErrorsKey");
    // arg() fills the lowest numbered place first, so 2 is the count of items and the second value
    // the count of errors. Both 0 and 1 errors are accepted for the image.
    EXPECT_TRUE(window->statusField()->text() == completion.arg(2).arg(0) ||
                window->statusField()->text() == completion.arg(2).arg(1))
        << window->statusField()->text();
    // The tool is released by the time the completion line appears, so a finished run leaves no
    // tool object behind.
    EXPECT_EQ(nullptr, window->mediaTool());
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow()); // the run lists no files

    const QVariantList pictures = ReadTagsWithMutagen(song).value(QStringLiteral("pictures")).toList();
    ASSERT_EQ(1, pictures.size());
    // The cover was saved as PNG but arrives in the tag as JPEG, so the tool converts it on the
    // way.
    EXPECT_EQ(QStringLiteral("image/jpeg"), pictures.first().toMap().value(QStringLiteral("mime")).toString());
    EXPECT_EQ(audioBefore, DecodedAudioMD5(song));
}

// Sets the controls, closes the window, checks the stored dictionary and opens a second window
// that must show the same state. The artwork-adding box is left alone, so one value that stays off
// is covered as well.
TEST_F(ArtworkIconsWindowTest, OptionsComeBackAfterReopeningUnderTheNibName)
{
    const QString folder = files.path();
    auto window = Open();
    window->setSourceFolder(folder);
    window->checkBoxCreateSeparateArtworkFile()->setChecked(true);
    window->checkBoxOnlyCreateOneFilePerFolder()->setChecked(true);
    window->checkBoxModifyCustomFolderIcons()->setChecked(true);
    window->popUpButtonMakeEnclosingFolderIconSameAs()->setCurrentIndex(2);
    window->popUpButtonCustomFolderIconHandling()->setCurrentIndex(1);
    window->checkBoxAddCustomIconToParentsParentDirectory()->setChecked(true);
    window->checkBoxGiveImagesCustomIcons()->setChecked(true);
    window->popUpButtonModifyImageFileCustomIcons()->setCurrentIndex(1);
    window->checkBoxOverwriteExistingIcons()->setChecked(false);
    // Read before close(), so that the reopened window can be compared with the state the first
    // one really had.
    const ArtworkIconsOptions before = window->options();
    window->close();

    const QVariantMap saved = NSUserDefaultsExtensions::objectForKey(QStringLiteral("ArtworkIconsAndMore")).toMap();
    // The list must stay in alphabetical order: QVariantMap hands out its keys sorted, and the
    // comparison is by position.
    const QStringList expectedKeys = {"_checkBoxAddArtworkToFilesFromArtworkFile",
                                      "_checkBoxAddCustomIconToParentsParentDirectory",
                                      "_checkBoxCreateSeparateArtworkFile",
                                      "_checkBoxGiveImagesCustomIcons",
                                      "_checkBoxModifyCustomFolderIcons",
                                      "_checkBoxOnlyCreateOneFilePerFolder",
                                      "_checkBoxOverwriteExistingIcons",
                                      "_popUpButtonCustomFolderIconHandling",
                                      "_popUpButtonMakeEnclosingFolderIconSameAs",
                                      "_popUpButtonModifyImageFileCustomIcons",
                                      "_textFieldSourceFolderPath"};
    EXPECT_EQ(expectedKeys, QStringList(saved.keys()));

    auto again = Open();
    const ArtworkIconsOptions after = again->options();
    EXPECT_EQ(folder, again->sourceField()->text());
    EXPECT_TRUE(after.createSeparateArtworkFile && after.onlyCreateOneFilePerFolder && after.modifyCustomFolderIcons &&
                after.addCustomIconToParentsParentDirectory && after.giveImagesCustomIcons);
    // Index 2 was chosen before the handling went to 1, which disables this pop-up. A disabled
    // control is stored and restored like the others.
    EXPECT_EQ(before.makeEnclosingFolderIconSameAs, after.makeEnclosingFolderIconSameAs);
    EXPECT_EQ(1, after.customFolderIconHandling);
    EXPECT_EQ(1, after.modifyImageFileCustomIcons);
    EXPECT_FALSE(after.overwriteExistingIcons);
    EXPECT_FALSE(after.addArtworkToFilesFromArtworkFile);
    // The rules hold for the restored states: removing disables the icon source and the overwrite box.
    EXPECT_FALSE(again->popUpButtonMakeEnclosingFolderIconSameAs()->isEnabled());
    EXPECT_FALSE(again->checkBoxOverwriteExistingIcons()->isEnabled());
    EXPECT_EQ(LocalizedString("kRemoveParentIconString"), again->checkBoxAddCustomIconToParentsParentDirectory()->text());
    auto preferences = again->preferencesForUI();
    EXPECT_EQ(folder, preferences->sourceFolderPath());
    // The restored source index 2 would mean action 4 if icons were added; with handling 1 the
    // action is 1, as in the first test's table.
    EXPECT_EQ(1u, preferences->mediaFileToolCustomIconAction());
    EXPECT_EQ(1u, preferences->giveImageFilesCustomIconsAction());
}

} // namespace
} // namespace korvane::test
