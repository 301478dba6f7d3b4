/*
 * Shows the artwork and icon settings of a preferences object in a form and builds preferences
 * from that form. Loading sets the controls one by one and turns action codes back into pop-up
 * items, while saving reads the form through the functions shared with the Artwork, Icons and
 * Folders window. The loaded object is not kept, so settings without a control here are not
 * carried over to the saved one.
 */
#include "app/toolwindows/ArtworkIconsAndMorePreferencesEditorViewController.h"

#include "ui_ArtworkIconsAndMorePreferencesEditorViewController.h"

#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/toolwindows/ArtworkFoldersIconsAndMoreWindowController.h"
#include "engine/MediaFileToolPreferences.h"

std::shared_ptr<ArtworkIconsAndMorePreferencesEditorViewController>
ArtworkIconsAndMorePreferencesEditorViewController::make()
{
    return std::shared_ptr<ArtworkIconsAndMorePreferencesEditorViewController>(
        new ArtworkIconsAndMorePreferencesEditorViewController);
}

ArtworkIconsAndMorePreferencesEditorViewController::ArtworkIconsAndMorePreferencesEditorViewController() = default;
ArtworkIconsAndMorePreferencesEditorViewController::~ArtworkIconsAndMorePreferencesEditorViewController() = default;

QWidget* ArtworkIconsAndMorePreferencesEditorViewController::makeView()
{
    QWidget* view = makeFormView(_ui);
    return view;
}

void ArtworkIconsAndMorePreferencesEditorViewController::awakeFromNib()
{
    // Enabling a control or setting its title raises neither toggled nor currentIndexChanged, so
    // the callback cannot trigger itself.
    ConnectArtworkIconsControlsOfForm(*_ui, this, [this] { enableAndDisableControlsAsConfigured(); });
    enableAndDisableControlsAsConfigured();
}

void ArtworkIconsAndMorePreferencesEditorViewController::enableAndDisableControlsAsConfigured()
{
    if (_ui)
        EnableArtworkIconsControlsOfForm(*_ui);
}

void ArtworkIconsAndMorePreferencesEditorViewController::loadMediaFileToolPreferencesIntoUI(
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    // Without preferences or a form the controls stay as they are. loadNib has to come before _ui
    // is used, as the form may not have been built yet.
    if (!preferences || !loadNib())
        return;
    using Tool = MediaFileToolFoldersAndIcons;
    Ui::ArtworkIconsAndMorePreferencesEditorViewController& ui = *_ui;
    ui.checkBoxCreateSeparateArtworkFile->setChecked(preferences->createSeparateImageFileForMediaFiles());
    ui.checkBoxOnlyCreateOneFilePerFolder->setChecked(preferences->onlyCreateOneImageFilePerFolder());
    ui.checkBoxAddArtworkToFilesFromArtworkFile->setChecked(preferences->addArtworkToFilesInFolderFromFirstImageFile());
    ui.checkBoxModifyCustomFolderIcons->setChecked(preferences->changeCustomIcon());
    ui.checkBoxAddCustomIconToParentsParentDirectory->setChecked(preferences->addOrRemoveIconToParentsParentDirectory());
    ui.checkBoxGiveImagesCustomIcons->setChecked(preferences->giveImageFilesCustomIconsToo());
    ui.checkBoxOverwriteExistingIcons->setChecked(preferences->overwriteExistingCustomIcons());
    // Remove shows in the handling pop-up; the three sources of an added icon in the source pop-up.
    const uint32_t folderAction = preferences->mediaFileToolCustomIconAction();
    // Folder action 3 gives 3 - 2 = 1, the second source item. This holds as long as the three
    // source actions are consecutive and in the pop-up's order. Action 0 matches neither branch
    // and leaves both pop-ups alone.
    if (folderAction == Tool::kIconActionRemove)
        ui.popUpButtonCustomFolderIconHandling->setCurrentIndex(1);
    else if (folderAction >= Tool::kIconActionFromFirstImageFile && folderAction <= Tool::kIconActionFromAnything)
        ui.popUpButtonMakeEnclosingFolderIconSameAs->setCurrentIndex(int(folderAction - Tool::kIconActionFromFirstImageFile));
    ui.popUpButtonModifyImageFileCustomIcons->setCurrentIndex(
        preferences->giveImageFilesCustomIconsAction() == Tool::kIconActionRemove ? 1 : 0);
    // Setters that change nothing raise no signal, so the rules are applied once here for the form
    // as a whole.
    enableAndDisableControlsAsConfigured();
}

std::shared_ptr<MediaFileToolPreferences>
ArtworkIconsAndMorePreferencesEditorViewController::getMediaFileToolPreferencesObjectForUI()
{
    if (!loadNib())
        return nullptr;
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    ApplyArtworkIconsOptions(ArtworkIconsOptionsOfForm(*_ui), *preferences);
    return preferences;
}
