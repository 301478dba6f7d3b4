// The tools' settings editors of the tool chain: what each loads into its controls and builds
// from them, shown in the container (screenshots build/screenshots/<form name>.png).
#include "app/toolwindows/ArtworkIconsAndMorePreferencesEditorViewController.h"
#include "app/toolwindows/CatalogCreatorPreferencesEditorViewController.h"
#include "app/toolwindows/ExpressionPopUpButton.h"
#include "app/toolwindows/FileRenamerPreferencesViewController.h"
#include "app/toolwindows/MusicConverterPreferencesEditorViewController.h"
#include "app/toolwindows/ToolPreferencesDefaults.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "app/tools/AudioConverter.h"
#include "toolwindows/ToolEditorTestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace korvane::test
{
namespace
{

using Prefs = std::shared_ptr<MediaFileToolPreferences>;

// Checks the settings editors of four tools in both directions: what loaded settings show in the
// controls, and what settings are built from the controls. Contain() starts from the default
// settings, lets the test change them and hands them to a container together with the editor. A
// test then works the controls directly and asks the editor or the container for newly built
// settings. One editor serves a whole test and its controls keep their state between loads, so
// many steps rest on what an earlier step left behind and can't be reordered freely.
class ToolEditorTest : public ToolWindowTest
{
  protected:
    // The editor in a container loaded with the settings (made by `change` from the defaults).
    template <class Editor>
    std::shared_ptr<ToolEditorContainerWindowController> Contain(const std::shared_ptr<Editor>& editor,
                                                                const std::function<void(MediaFileToolPreferences&)>& change = {})
    {
        // `change` edits the same object that the container receives below, and it runs before the
        // hand-over, so the first load already shows the changed values.
        Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        if (change)
            change(*prefs);
        // The settings are loaded while the container is made: tests read the controls right after
        // Contain() without calling setPreferences() first.
        auto container =
            ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(editor, prefs);
        // ASSERT_TRUE returns without a value and so can't be used in a function that returns one.
        // A null container is only recorded here; each caller repeats the check with ASSERT_TRUE
        // before it uses the pointer.
        EXPECT_TRUE(container);
        return container;
    }
    template <class Editor> static void Screenshot(const std::shared_ptr<Editor>& editor, ToolEditorContainerWindowController& c)
    {
        EXPECT_FALSE(SaveScreenshot(&c, editor->nibName()).isEmpty());
    }
};

// ---- File Renamer ----

TEST_F(ToolEditorTest, RenamerEditorLoadsAndBuildsEachSetting)
{
    auto editor = FileRenamerPreferencesViewController::make();
    auto container = Contain(editor, [](MediaFileToolPreferences& p) {
        // Assigns into the object rather than replacing a pointer, because Contain() passes on its
        // own pointer to this object.
        p = *mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QStringLiteral("MediaFileToolRenamer"));
    });
    ASSERT_TRUE(container);
    const RenamerControls c = editor->controls();
    // Comes from the first load, with the renamer's smart defaults. It has to be checked before
    // the loads further down replace those settings.
    EXPECT_EQ(QStringLiteral("%#. %t"), c.expression->text());
    EXPECT_FALSE(c.sampleText->text().isEmpty());
    Screenshot(editor, *container);

    // Each option bit and its box, both ways.
    const struct {
        uint32_t bit;
        QCheckBox* box;
    } bits[] = {{0x100, c.smartMissingItemHandling}, {0x01, c.convertWhitespaceToUnderscores},
                {0x08, c.removeArticles}, {0x02, c.stripCharactersBox}, {0x400, c.onlyProcessAudioFiles}};
    // One bit is set at a time and all five boxes are compared. With 0x08 loaded, removeArticles
    // must be ticked and the other four clear, including the box that the round before had ticked.
    // Building from the untouched controls must then give exactly 0x08, which also catches a box
    // that writes a wrong or additional bit.
    for (const auto& entry : bits) {
        SCOPED_TRACE(entry.bit);
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        p->setOptions(entry.bit);
        editor->setPreferences(p);
        for (const auto& other : bits)
            EXPECT_EQ(other.bit == entry.bit, other.box->isChecked()) << other.bit;
        EXPECT_EQ(entry.bit, editor->preferences()->options());
    }

    // Loading: what each setting shows, and what unset settings leave.
    c.maxCharacters->setText(QStringLiteral("40"));
    // A marker: a load that leaves the field alone keeps this text, while a load that writes to
    // the field replaces it.
    c.missingData->setText(QStringLiteral("kept"));
    c.parentFolderExpression->setText(QStringLiteral("old"));
    const struct {
        const char* what;
        std::function<void(MediaFileToolPreferences&)> set;
        std::function<void()> check;
    } loads[] = {
        {"length 0 keeps the field", [](auto& p) { p.setMaxFileNameLength(0); },
         [&] { EXPECT_EQ(QStringLiteral("40"), c.maxCharacters->text()); }},
        {"a length shows", [](auto& p) { p.setMaxFileNameLength(64); },
         [&] { EXPECT_EQ(QStringLiteral("64"), c.maxCharacters->text()); }},
        {"no missing text: row 0, text kept", [](auto& p) { p.setMissingDataString(QString()); },
         [&] {
             EXPECT_EQ(0, MatrixSelectedRow(c.missingExpressionDataDisposition));
             EXPECT_EQ(QStringLiteral("kept"), c.missingData->text());
         }},
        {"a missing text: row 1", [](auto& p) { p.setMissingDataString(QStringLiteral("??")); },
         [&] {
             EXPECT_EQ(1, MatrixSelectedRow(c.missingExpressionDataDisposition));
             EXPECT_EQ(QStringLiteral("??"), c.missingData->text());
         }},
        {"a parent expression ticks its box", [](auto& p) { p.setParentFolderExpression(QStringLiteral("%a")); },
         [&] {
             EXPECT_TRUE(c.renameParentFolder->isChecked());
             EXPECT_EQ(QStringLiteral("%a"), c.parentFolderExpression->text());
         }},
        {"no parent expression empties the field", [](auto& p) { p.setParentFolderExpression(QString()); },
         [&] {
             // The case before put "%a" into the field, so an empty field here shows that the load
             // cleared it. The missing-data field behaves differently: it keeps its text when the
             // setting is null.
             EXPECT_FALSE(c.renameParentFolder->isChecked());
             EXPECT_TRUE(c.parentFolderExpression->text().isEmpty());
         }},
        {"the pop-ups take the types", [](auto& p) {
             p.setLeadingZeroType(2);
             p.setFilenameCompatibilityType(1);
             p.setExtensionHandlingType(0);
             p.setRenameAliasesNotOriginals(true);
         },
         [&] {
             // The type numbers serve directly as item indexes: type 2 shows item 2, type 1 item 1
             // and type 0 item 0.
             EXPECT_EQ(2, c.leadingZeros->currentIndex());
             EXPECT_EQ(1, c.filenameCompatibility->currentIndex());
             EXPECT_EQ(0, c.extensionHandling->currentIndex());
             EXPECT_TRUE(c.renameAliasesAndSymlinks->isChecked());
         }},
    };
    // Each case loads fresh default settings with one change, but the controls carry over from
    // case to case. That is why "length 0" stands before "a length": it needs the 40 typed in
    // above.
    for (const auto& load : loads) {
        SCOPED_TRACE(load.what);
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        load.set(*p);
        editor->setPreferences(p);
        load.check();
    }

    // Building.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<void(const MediaFileToolPreferences&)> check;
    } builds[] = {
        {"an empty length is no limit", [&] { c.maxCharacters->clear(); },
         [](const auto& p) { EXPECT_EQ(0, p.maxFileNameLength()); }},
        {"row 1 with no text gives no text", [&] {
             // An empty field under row 1 must give a null string, not merely an empty one;
             // isNull() tells the two apart.
             MatrixSelectRow(c.missingExpressionDataDisposition, 1);
             c.missingData->clear();
         },
         [](const auto& p) { EXPECT_TRUE(p.missingDataString().isNull()); }},
        {"row 1 with a text gives it", [&] { c.missingData->setText(QStringLiteral("None")); },
         [](const auto& p) { EXPECT_EQ(QStringLiteral("None"), p.missingDataString()); }},
        {"row 0 gives no text", [&] { MatrixSelectRow(c.missingExpressionDataDisposition, 0); },
         [](const auto& p) { EXPECT_TRUE(p.missingDataString().isNull()); }},
        {"the parent box gives the parent expression", [&] {
             c.renameParentFolder->setChecked(true);
             c.parentFolderExpression->setText(QStringLiteral("%l"));
         },
         [](const auto& p) { EXPECT_EQ(QStringLiteral("%l"), p.parentFolderExpression()); }},
        {"the show-results box", [&] { editor->outlet<QCheckBox>("checkBoxShowResultsWindow")->setChecked(true); },
         [](const auto& p) { EXPECT_TRUE(p.showResultsInWindow()); }},
        {"no source", [] {}, [](const auto& p) { EXPECT_TRUE(p.sourceFolderPath().isNull()); }},
    };
    // The controls aren't reset between cases. "None" is typed while row 1 is still selected from
    // the case before, and row 0 must then give no text although "None" is still in the field.
    for (const auto& build : builds) {
        SCOPED_TRACE(build.what);
        build.set();
        build.check(*container->mediaFileToolPreferences());
    }

    // A named expression goes to the field and the pop-up returns to its first item.
    auto* popUp = editor->outlet<ExpressionPopUpButton>("popUpButtonExpression");
    // Without a second item, `last` would be 0, the item that the pop-up returns to, and the final
    // check would prove nothing.
    ASSERT_GT(popUp->count(), 1);
    const int last = popUp->count() - 1;
    popUp->setCurrentIndex(last);
    // Read before the signal is sent, because the handler moves the pop-up back to item 0 and the
    // chosen item is then no longer the current one.
    const QString chosen = popUp->getMetaDataStringForCurrentItem();
    ASSERT_FALSE(chosen.isEmpty());
    // setCurrentIndex() doesn't emit activated(), which Qt sends only for a choice by the user, so
    // the test emits it.
    emit popUp->activated(last);
    EXPECT_EQ(chosen, c.expression->text());
    EXPECT_EQ(0, popUp->currentIndex());
}

// ---- Catalog Creator ----

TEST_F(ToolEditorTest, CatalogEditorLoadsAndBuildsTheCatalogSettings)
{
    auto editor = CatalogCreatorPreferencesEditorViewController::make();
    const QString output = Folder(QStringLiteral("out"));
    auto container = Contain(editor, [&](MediaFileToolPreferences& p) {
        p = *mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QStringLiteral("MediaFileToolCatalogCreator"));
        p.setOutputFilePath(output + QStringLiteral("/List.txt"));
        // 999 stands among four ids that have a column. Its pop-up falls back to item 0 and the
        // build writes 0 in its place, so {2, 1, 22, 999, 29} comes back as {2, 1, 22, 0, 29}.
        const int32_t ids[5] = {2, 1, 22, 999, 29};
        p.setFormatIDs(ids);
        p.setOpenCatalogWhenFinished(true);
    });
    ASSERT_TRUE(container);
    auto* outputField = editor->outlet<QLineEdit>("textFieldOutputDirectoryPath");
    auto* nameField = editor->outlet<QLineEdit>("textFieldFilename");
    auto* format = editor->outlet<QComboBox>("formatPopup");
    auto* column4 = editor->outlet<QComboBox>("formatValuePopup4");
    // The single output path is split over two fields, folder and file name; the build below joins
    // them with a slash again.
    EXPECT_EQ(output, outputField->text());
    EXPECT_EQ(QStringLiteral("List.txt"), nameField->text());
    // The escapes in this literal are a backslash followed by the letter t, not tab characters.
    EXPECT_EQ(QStringLiteral("%g\\t%a\\t%l\\t%t\\t%p"), editor->outlet<QLineEdit>("textFieldExpression")->text());
    EXPECT_EQ(0, column4->currentIndex()); // data ID 999 is no column
    EXPECT_TRUE(editor->isToolSetupValid());
    Screenshot(editor, *container);

    Prefs built = container->mediaFileToolPreferences();
    EXPECT_EQ(output + QStringLiteral("/List.txt"), built->outputFilePath());
    // formatIDs() gives a pointer to the first of five numbers; they are copied into a vector so
    // that one comparison covers them all.
    EXPECT_EQ((std::vector<int32_t>{2, 1, 22, 0, 29}), std::vector<int32_t>(built->formatIDs(), built->formatIDs() + 5));
    EXPECT_TRUE(built->openCatalogWhenFinished());
    EXPECT_TRUE(built->sourceFolderPath().isNull());

    // The expression format leaves the columns as they are and builds only the expression.
    auto expressionFormat = MediaFileToolPreferences::mediaFileToolPreferences();
    expressionFormat->setFormatType(1);
    editor->setPreferences(expressionFormat);
    EXPECT_EQ(1, format->currentIndex());
    EXPECT_EQ(QStringLiteral("Title"), editor->outlet<QComboBox>("formatValuePopup3")->currentText());
    built = editor->preferences();
    EXPECT_EQ(1u, built->formatType());
    // The third pop-up still shows "Title" from id 22 of the first load, yet 0 is built in its
    // place: with format type 1 the visible columns don't reach the settings.
    EXPECT_EQ(0, built->formatIDs()[2]);

    // The same-folder box copies only the source of the settings last loaded.
    auto* sameFolder = editor->outlet<QCheckBox>("checkBoxUseSameOutputFolderAsSourceFolder");
    sameFolder->click();
    // The settings loaded last were given no source folder, so there is nothing to copy and the
    // field keeps its path.
    EXPECT_EQ(output, outputField->text());
    auto withSource = MediaFileToolPreferences::mediaFileToolPreferences();
    withSource->setSourceFolderPath(QStringLiteral("/music/in"));
    editor->setPreferences(withSource);
    // The box is still ticked from the first click. It is cleared here so that the next click
    // ticks it; otherwise that click would untick it.
    sameFolder->setChecked(false);
    sameFolder->click();
    EXPECT_EQ(QStringLiteral("/music/in"), outputField->text());

    // A missing output folder turns red and is no usable setup, but OK still closes with 1.
    outputField->setText(files.filePath(QStringLiteral("missing")));
    // The validity check comes before the colour is read, as the red text is part of its outcome.
    EXPECT_FALSE(container->isToolSetupValid());
    EXPECT_EQ(QColor(Qt::red), TextColor(outputField));
    // Has to be alive when runModal() is called, since it presses OK in place of a modal loop. Its
    // destructor resets the runner, so the next test doesn't inherit it.
    ScopedModalRunner runner(&ScopedModalRunner::PressOK);
    EXPECT_EQ(1, container->runModal());
}

// ---- Music Converter ----

TEST_F(ToolEditorTest, MusicConverterEditorBuildsPlainSettings)
{
    auto editor = MusicConverterPreferencesEditorViewController::make();
    auto container = Contain(editor, [](MediaFileToolPreferences& p) {
        p.setOutputFolderPath(QStringLiteral("/music/out"));
        p.setOutputFileType(kAudioConverterTypeWAVE);
        // Set to true to show that this editor doesn't carry the setting over: the built settings
        // say false, while the metadata setting of the next line comes back as true.
        p.setAdjustVolumes(true);
        p.setCopyMetaDataIntoExportedFile(true);
    });
    ASSERT_TRUE(container);
    auto* format = editor->outlet<QComboBox>("popUpButtonFileFormat");
    EXPECT_EQ(4, format->currentIndex());
    EXPECT_EQ(QStringLiteral("/music/out"), editor->outlet<QLineEdit>("textFieldDestinationFolderPath")->text());
    Screenshot(editor, *container);

    Prefs built = container->mediaFileToolPreferences();
    EXPECT_EQ(QStringLiteral("MediaFileToolPreferences"), built->className());
    EXPECT_FALSE(built->adjustVolumes());
    EXPECT_TRUE(built->copyMetaDataIntoExportedFile());
    EXPECT_EQ(kAudioConverterTypeWAVE, built->outputFileType());
    EXPECT_EQ(QStringLiteral("/music/out"), built->outputFolderPath());
    EXPECT_TRUE(built->sourceFolderPath().isNull());

    // A type outside the table loads as the first item and builds 'AIFF'; no folder keeps the field.
    auto odd = MediaFileToolPreferences::mediaFileToolPreferences();
    odd->setOutputFileType(0x3F3F3F3F);
    odd->setOutputFolderPath(QString());
    editor->setPreferences(odd);
    EXPECT_EQ(0, format->currentIndex());
    EXPECT_EQ(kAudioConverterTypeAIFF, editor->preferences()->outputFileType());
    // The build reads the field, not the settings loaded last: their folder was null, but the
    // field still shows the path of the first load.
    EXPECT_EQ(QStringLiteral("/music/out"), editor->preferences()->outputFolderPath());
}

// ---- Artwork and icons ----

TEST_F(ToolEditorTest, ArtworkIconsEditorRoundTripsTheIconSettings)
{
    auto editor = ArtworkIconsAndMorePreferencesEditorViewController::make();
    // Used for the settings that are loaded and again for the expected ones further down, so the
    // two can't drift apart when a value changes here.
    auto icons = [](MediaFileToolPreferences& p) {
        p.setCreateSeparateImageFileForMediaFiles(true, true);
        p.setAddArtworkToFilesInFolderFromFirstImageFile(true);
        p.setFolderChangeCustomIcon(true, 3, true);
        p.setGiveImageFilesCustomIcons(true, 1);
        p.setOverwriteExistingCustomIcons(false);
    };
    auto container = Contain(editor, icons);
    ASSERT_TRUE(container);
    auto* source = editor->outlet<QComboBox>("popUpButtonMakeEnclosingFolderIconSameAs");
    EXPECT_EQ(1, source->currentIndex());
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(1, editor->outlet<QComboBox>("popUpButtonModifyImageFileCustomIcons")->currentIndex());
    // Equal minimum and maximum sizes mean that the user can't resize the container.
    EXPECT_EQ(container->minimumSize(), container->maximumSize());
    Screenshot(editor, *container);

    // Untouched, the editor gives the same icon settings and defaults for everything else.
    auto expected = MediaFileToolPreferences::mediaFileToolPreferences();
    icons(*expected);
    // Comparing the dictionary forms covers all the settings they hold at once, so one that the
    // editor drops or adds shows up without a check of its own.
    EXPECT_EQ(expected->getDictionaryRepresentation(), container->mediaFileToolPreferences()->getDictionaryRepresentation());

    // With the folder box off the source pop-up is disabled; remove disables it too.
    editor->outlet<QCheckBox>("checkBoxModifyCustomFolderIcons")->setChecked(false);
    // setChecked() emits toggled() but not clicked(), so the pop-up has to follow the state of the
    // box and not only a click by the user.
    EXPECT_FALSE(source->isEnabled());
    auto removing = MediaFileToolPreferences::mediaFileToolPreferences();
    removing->setFolderChangeCustomIcon(true, 1, false);
    editor->setPreferences(removing);
    EXPECT_EQ(1, editor->outlet<QComboBox>("popUpButtonCustomFolderIconHandling")->currentIndex());
    EXPECT_FALSE(source->isEnabled());
    // The disabled source pop-up must not disturb the build: the action still comes back as 1.
    EXPECT_EQ(1u, editor->preferences()->mediaFileToolCustomIconAction());
}

} // namespace
} // namespace korvane::test
