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
    auto* view = new QWidget;
    _ui = std::make_unique<Ui::ArtworkIconsAndMorePreferencesEditorViewController>();
    _ui->setupUi(view);
    return view;
}

void ArtworkIconsAndMorePreferencesEditorViewController::awakeFromNib()
{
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
    switch (preferences->mediaFileToolCustomIconAction()) {
    case Tool::kIconActionRemove:
        ui.popUpButtonCustomFolderIconHandling->setCurrentIndex(1);
        break;
    case Tool::kIconActionFromFirstImageFile:
        ui.popUpButtonMakeEnclosingFolderIconSameAs->setCurrentIndex(0);
        break;
    case Tool::kIconActionFromArtwork:
        ui.popUpButtonMakeEnclosingFolderIconSameAs->setCurrentIndex(1);
        break;
    case Tool::kIconActionFromAnything:
        ui.popUpButtonMakeEnclosingFolderIconSameAs->setCurrentIndex(2);
        break;
    default:
        break;
    }
    ui.popUpButtonModifyImageFileCustomIcons->setCurrentIndex(
        preferences->giveImageFilesCustomIconsAction() == Tool::kIconActionRemove ? 1 : 0);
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
