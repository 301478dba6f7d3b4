/*
 * Turns the states of the artwork and icon controls into settings for MediaFileToolFoldersAndIcons
 * and runs that tool from a window. The controls are read into an ArtworkIconsOptions value; from
 * it one free function fills the preferences and another works out which controls are enabled,
 * neither touching a widget. A change of an option control reads the whole form again. A start
 * builds preferences from the form, makes a tool from them and hands it to the base class;
 * operationDidEnd then closes the run.
 */
#include "app/toolwindows/ArtworkFoldersIconsAndMoreWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/toolwindows/ToolPreferencesDefaults.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

#include "ui_ArtworkIconsAndMore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Removing wins over the source: handling 1 with source 2 gives the remove action, not
// kIconActionFromAnything. Any other handling item counts as adding, so handling 0 with source 1
// gives kIconActionFromArtwork.
uint32_t ArtworkIconsFolderIconAction(int handlingItem, int sourceItem)
{
    using Tool = MediaFileToolFoldersAndIcons;
    if (handlingItem == 1)
        return Tool::kIconActionRemove;
    switch (sourceItem)
    {
    case 0:
        return Tool::kIconActionFromFirstImageFile;
    case 1:
        return Tool::kIconActionFromArtwork;
    case 2:
        return Tool::kIconActionFromAnything;
    // A pop-up with nothing selected reports index -1 and ends up here, as would a new item
    // without a case.
    default:
        return 0;
    }
}

uint32_t ArtworkIconsImageIconAction(int handlingItem)
{
    return handlingItem == 1 ? MediaFileToolFoldersAndIcons::kIconActionRemove
                             : MediaFileToolFoldersAndIcons::kIconActionFromAnything;
}

// The options are passed on whether or not their controls are enabled: a ticked
// onlyCreateOneFilePerFolder goes in as true even while createSeparateArtworkFile is false.
// Disabling a control therefore does not reset its setting.
void ApplyArtworkIconsOptions(const ArtworkIconsOptions& options, MediaFileToolPreferences& preferences)
{
    preferences.setCreateSeparateImageFileForMediaFiles(options.createSeparateArtworkFile,
                                                        options.onlyCreateOneFilePerFolder);
    preferences.setAddArtworkToFilesInFolderFromFirstImageFile(options.addArtworkToFilesFromArtworkFile);
    // The action is worked out and passed even with modifyCustomFolderIcons off; it is the flag
    // beside it that carries the off state.
    preferences.setFolderChangeCustomIcon(
        options.modifyCustomFolderIcons,
        ArtworkIconsFolderIconAction(options.customFolderIconHandling, options.makeEnclosingFolderIconSameAs),
        options.addCustomIconToParentsParentDirectory);
    preferences.setGiveImageFilesCustomIcons(options.giveImagesCustomIcons,
                                             ArtworkIconsImageIconAction(options.modifyImageFileCustomIcons));
    preferences.setOverwriteExistingCustomIcons(options.overwriteExistingIcons);
}

ArtworkIconsEnabling ArtworkIconsEnablingFor(const ArtworkIconsOptions& options)
{
    // Adding needs both the tick and pop-up item 0. With folder icons ticked but set to remove (1)
    // and image icons off, both flags are false: the folder pop-up and the folder-above box are
    // enabled, while the icon source and the overwrite box are not, as no new icon will be made.
    const bool addingFolderIcons = options.modifyCustomFolderIcons && options.customFolderIconHandling == 0;
    const bool addingImageIcons = options.giveImagesCustomIcons && options.modifyImageFileCustomIcons == 0;
    ArtworkIconsEnabling enabling;
    enabling.onlyCreateOneFilePerFolder = options.createSeparateArtworkFile;
    enabling.customFolderIconHandling = options.modifyCustomFolderIcons;
    enabling.addCustomIconToParentsParentDirectory = options.modifyCustomFolderIcons;
    enabling.makeEnclosingFolderIconSameAs = addingFolderIcons;
    enabling.modifyImageFileCustomIcons = options.giveImagesCustomIcons;
    enabling.overwriteExistingIcons = addingFolderIcons || addingImageIcons;
    enabling.parentsParentTitleKey =
        options.customFolderIconHandling == 0 ? "kAddParentIconString" : "kRemoveParentIconString";
    return enabling;
}

// ---- the window ----

std::shared_ptr<ArtworkFoldersIconsAndMoreWindowController> ArtworkFoldersIconsAndMoreWindowController::make()
{
    // The constructor is protected, which std::make_shared cannot reach, so the object is created
    // with new.
    return std::shared_ptr<ArtworkFoldersIconsAndMoreWindowController>(new ArtworkFoldersIconsAndMoreWindowController);
}

ArtworkFoldersIconsAndMoreWindowController::ArtworkFoldersIconsAndMoreWindowController() = default;
// Defined here, where the generated Ui class is complete: the header only declares it, and the
// unique_ptr needs the full type to delete it.
ArtworkFoldersIconsAndMoreWindowController::~ArtworkFoldersIconsAndMoreWindowController() = default;

QWidget* ArtworkFoldersIconsAndMoreWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::ArtworkIconsAndMore>();
    _ui->setupUi(window);
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    return window;
}

void ArtworkFoldersIconsAndMoreWindowController::awakeFromNib()
{
    setUpAutoSaveControls({_ui->textFieldSourceFolderPath, _ui->checkBoxCreateSeparateArtworkFile,
                           _ui->checkBoxOnlyCreateOneFilePerFolder, _ui->checkBoxAddArtworkToFilesFromArtworkFile,
                           _ui->popUpButtonCustomFolderIconHandling, _ui->checkBoxAddCustomIconToParentsParentDirectory,
                           _ui->checkBoxModifyCustomFolderIcons, _ui->checkBoxGiveImagesCustomIcons,
                           _ui->popUpButtonModifyImageFileCustomIcons, _ui->popUpButtonMakeEnclosingFolderIconSameAs,
                           _ui->checkBoxOverwriteExistingIcons});
    // The signals connected below fire on a change, not for the state the form starts with, so the
    // first enabling is done by hand.
    enableAndDisableControlsAsConfigured();
    ToolWindowFrame::awakeFromNib();
    observeSourceFolderChanges();

    ConnectArtworkIconsControlsOfForm(*_ui, this, [this] { enableAndDisableControlsAsConfigured(); });
    QObject::connect(_ui->buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { startButtonClicked(); });
}

ArtworkIconsOptions ArtworkFoldersIconsAndMoreWindowController::options() const
{
    return ArtworkIconsOptionsOfForm(*_ui);
}

void ArtworkFoldersIconsAndMoreWindowController::enableAndDisableControlsAsConfigured()
{
    // This is public and can be called before makeWindow has built the form; there is nothing to
    // enable then.
    if (_ui)
        EnableArtworkIconsControlsOfForm(*_ui);
}

std::shared_ptr<MediaFileToolPreferences> ArtworkFoldersIconsAndMoreWindowController::preferencesForUI() const
{
    // The defaults for this tool supply whatever the form has no control for; the path and the
    // options are then set over them.
    std::shared_ptr<MediaFileToolPreferences> preferences =
        mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QStringLiteral("MediaFileToolFoldersAndIcons"));
    preferences->setSourceFolderPath(_ui->textFieldSourceFolderPath->text());
    ApplyArtworkIconsOptions(options(), *preferences);
    return preferences;
}

void ArtworkFoldersIconsAndMoreWindowController::startButtonClicked()
{
    releaseMediaTool();
    std::shared_ptr<MediaFileTool> tool =
        MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(preferencesForUI(), nullptr);
    // Cleared before beginRun, so that a message written during the start stays visible.
    statusField()->clear();
    beginRun(std::move(tool));
}

void ArtworkFoldersIconsAndMoreWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    releaseMediaTool();
    showCompletion(sheet);
}

// This and the accessors below hand out widgets that belong to the window. They use _ui unchecked,
// so the window must have been made first.
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxAddArtworkToFilesFromArtworkFile() const
{
    return _ui->checkBoxAddArtworkToFilesFromArtworkFile;
}
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxCreateSeparateArtworkFile() const
{
    return _ui->checkBoxCreateSeparateArtworkFile;
}
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxModifyCustomFolderIcons() const
{
    return _ui->checkBoxModifyCustomFolderIcons;
}
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxGiveImagesCustomIcons() const
{
    return _ui->checkBoxGiveImagesCustomIcons;
}
QComboBox* ArtworkFoldersIconsAndMoreWindowController::popUpButtonCustomFolderIconHandling() const
{
    return _ui->popUpButtonCustomFolderIconHandling;
}
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxOnlyCreateOneFilePerFolder() const
{
    return _ui->checkBoxOnlyCreateOneFilePerFolder;
}
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxAddCustomIconToParentsParentDirectory() const
{
    return _ui->checkBoxAddCustomIconToParentsParentDirectory;
}
QComboBox* ArtworkFoldersIconsAndMoreWindowController::popUpButtonMakeEnclosingFolderIconSameAs() const
{
    return _ui->popUpButtonMakeEnclosingFolderIconSameAs;
}
QComboBox* ArtworkFoldersIconsAndMoreWindowController::popUpButtonModifyImageFileCustomIcons() const
{
    return _ui->popUpButtonModifyImageFileCustomIcons;
}
QCheckBox* ArtworkFoldersIconsAndMoreWindowController::checkBoxOverwriteExistingIcons() const
{
    return _ui->checkBoxOverwriteExistingIcons;
}
