// The Artwork, Icons and Folders window: the user names a source folder and ticks the artwork and
// icon jobs; Start runs MediaFileToolFoldersAndIcons over the folder under the progress sheet and
// the status line reports the end (no results window). The source goes to the tool unchecked.
//
// The option mapping and the enabling rules below are shared with the tool chain's editor of the
// same options.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"
#include "desktop/LocalizedStrings.h"

#include <QComboBox>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class MediaFileToolPreferences;
class MediaFileToolSheetWindowController;
class QCheckBox;

namespace Ui
{
class ArtworkIconsAndMore;
}

// The option controls' states: check boxes as flags, pop-ups as item indexes.
struct ArtworkIconsOptions
{
    bool addArtworkToFilesFromArtworkFile = false;
    bool createSeparateArtworkFile = false;
    bool onlyCreateOneFilePerFolder = false;
    bool modifyCustomFolderIcons = false;
    int customFolderIconHandling = 0; // 0 add, 1 remove
    bool addCustomIconToParentsParentDirectory = false;
    int makeEnclosingFolderIconSameAs = 0; // 0 first image file, 1 first media file, 2 anything
    bool giveImagesCustomIcons = false;
    int modifyImageFileCustomIcons = 0; // 0 add, 1 remove
    bool overwriteExistingIcons = false;
};

// Folder icons: 1 to remove; when adding 2, 3 or 4 for icon source 0, 1 or 2, and 0 for any
// other source item.
uint32_t ArtworkIconsFolderIconAction(int handlingItem, int sourceItem);
// Image-file icons: 1 to remove, else 4.
uint32_t ArtworkIconsImageIconAction(int handlingItem);
// Fills the artwork and icon settings (not the source) from the options.
void ApplyArtworkIconsOptions(const ArtworkIconsOptions& options, MediaFileToolPreferences& preferences);

// Which option controls are enabled, and the folder-above check box's title key.
struct ArtworkIconsEnabling
{
    bool onlyCreateOneFilePerFolder = false;
    bool customFolderIconHandling = false;
    bool addCustomIconToParentsParentDirectory = false;
    bool makeEnclosingFolderIconSameAs = false;
    bool modifyImageFileCustomIcons = false;
    bool overwriteExistingIcons = false;
    const char* parentsParentTitleKey = "kAddParentIconString";

    bool operator==(const ArtworkIconsEnabling&) const = default;
};
ArtworkIconsEnabling ArtworkIconsEnablingFor(const ArtworkIconsOptions& options);

// The option controls of a form that has them under their outlet names (the window's and the tool
// chain editor's).
template <class Form> ArtworkIconsOptions ArtworkIconsOptionsOfForm(const Form& ui)
{
    ArtworkIconsOptions options;
    options.addArtworkToFilesFromArtworkFile = ui.checkBoxAddArtworkToFilesFromArtworkFile->isChecked();
    options.createSeparateArtworkFile = ui.checkBoxCreateSeparateArtworkFile->isChecked();
    options.onlyCreateOneFilePerFolder = ui.checkBoxOnlyCreateOneFilePerFolder->isChecked();
    options.modifyCustomFolderIcons = ui.checkBoxModifyCustomFolderIcons->isChecked();
    options.customFolderIconHandling = ui.popUpButtonCustomFolderIconHandling->currentIndex();
    options.addCustomIconToParentsParentDirectory = ui.checkBoxAddCustomIconToParentsParentDirectory->isChecked();
    options.makeEnclosingFolderIconSameAs = ui.popUpButtonMakeEnclosingFolderIconSameAs->currentIndex();
    options.giveImagesCustomIcons = ui.checkBoxGiveImagesCustomIcons->isChecked();
    options.modifyImageFileCustomIcons = ui.popUpButtonModifyImageFileCustomIcons->currentIndex();
    options.overwriteExistingIcons = ui.checkBoxOverwriteExistingIcons->isChecked();
    return options;
}
// Applies the enabling rules to such a form, the folder-above box's title included.
template <class Form> void EnableArtworkIconsControlsOfForm(const Form& ui)
{
    const ArtworkIconsEnabling enabling = ArtworkIconsEnablingFor(ArtworkIconsOptionsOfForm(ui));
    ui.checkBoxOnlyCreateOneFilePerFolder->setEnabled(enabling.onlyCreateOneFilePerFolder);
    ui.popUpButtonCustomFolderIconHandling->setEnabled(enabling.customFolderIconHandling);
    ui.checkBoxAddCustomIconToParentsParentDirectory->setEnabled(enabling.addCustomIconToParentsParentDirectory);
    ui.popUpButtonMakeEnclosingFolderIconSameAs->setEnabled(enabling.makeEnclosingFolderIconSameAs);
    ui.labelMakeEnclosingFolderIconSameAs->setEnabled(enabling.makeEnclosingFolderIconSameAs);
    ui.popUpButtonModifyImageFileCustomIcons->setEnabled(enabling.modifyImageFileCustomIcons);
    ui.checkBoxOverwriteExistingIcons->setEnabled(enabling.overwriteExistingIcons);
    ui.checkBoxAddCustomIconToParentsParentDirectory->setText(LocalizedString(enabling.parentsParentTitleKey));
}
// Every option control of such a form calls `changed` when it changes.
template <class Form> void ConnectArtworkIconsControlsOfForm(const Form& ui, QObject* context, const std::function<void()>& changed)
{
    for (auto* box : {ui.checkBoxAddArtworkToFilesFromArtworkFile, ui.checkBoxCreateSeparateArtworkFile,
                      ui.checkBoxModifyCustomFolderIcons, ui.checkBoxGiveImagesCustomIcons,
                      ui.checkBoxOnlyCreateOneFilePerFolder, ui.checkBoxAddCustomIconToParentsParentDirectory,
                      ui.checkBoxOverwriteExistingIcons})
        QObject::connect(box, &QAbstractButton::toggled, context, changed);
    for (auto* popUp : {ui.popUpButtonCustomFolderIconHandling, ui.popUpButtonMakeEnclosingFolderIconSameAs,
                        ui.popUpButtonModifyImageFileCustomIcons})
        QObject::connect(popUp, &QComboBox::currentIndexChanged, context, changed);
}

class ArtworkFoldersIconsAndMoreWindowController : public ToolWindowFrame
{
  public:
    static std::shared_ptr<ArtworkFoldersIconsAndMoreWindowController> make();
    ~ArtworkFoldersIconsAndMoreWindowController() override;
    QString className() const override { return QStringLiteral("ArtworkFoldersIconsAndMoreWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ArtworkIconsAndMore"); }
    bool toolSupportsSavingAsPreferenceObject() const override { return true; }

    // The controls' current states.
    ArtworkIconsOptions options() const;
    // The preferences of a run: the tool's defaults, the source field's path and the options.
    std::shared_ptr<MediaFileToolPreferences> preferencesForUI() const;
    void enableAndDisableControlsAsConfigured();
    // Runs the tool over the source (unchecked) under the progress sheet; when no tool or sheet
    // can be made the status shows "kFileProcessingFailedKey".
    void startButtonClicked();

    QCheckBox* checkBoxAddArtworkToFilesFromArtworkFile() const;
    QCheckBox* checkBoxCreateSeparateArtworkFile() const;
    QCheckBox* checkBoxModifyCustomFolderIcons() const;
    QCheckBox* checkBoxGiveImagesCustomIcons() const;
    QComboBox* popUpButtonCustomFolderIconHandling() const;
    QCheckBox* checkBoxOnlyCreateOneFilePerFolder() const;
    QCheckBox* checkBoxAddCustomIconToParentsParentDirectory() const;
    QComboBox* popUpButtonMakeEnclosingFolderIconSameAs() const;
    QComboBox* popUpButtonModifyImageFileCustomIcons() const;
    QCheckBox* checkBoxOverwriteExistingIcons() const;

  protected:
    ArtworkFoldersIconsAndMoreWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    // The tool is released and the completion line shown; there is no results window.
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;

  private:
    std::unique_ptr<Ui::ArtworkIconsAndMore> _ui;
};
