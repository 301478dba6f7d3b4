/*
 * Moves Music Converter settings between a preferences object and the controls of an embedded
 * form. Loading copies each setting into its control, and reading back makes a new preferences
 * object and fills it through the template shared with the converter window. Both directions load
 * the form first and give up if that fails. The format pop-up ties them together: loading selects
 * by index, reading goes by item tag, so the two numbers must stay equal.
 */
#include "app/toolwindows/MusicConverterPreferencesEditorViewController.h"

#include "ui_MusicConverterPreferencesEditorViewController.h"

#include "app/toolwindows/MusicConverterWindowController.h"
#include "desktop/FileChooser.h"
#include "engine/MediaFileToolPreferences.h"

std::shared_ptr<MusicConverterPreferencesEditorViewController> MusicConverterPreferencesEditorViewController::make()
{
    // The constructor is protected, so std::make_shared could not call it.
    return std::shared_ptr<MusicConverterPreferencesEditorViewController>(
        new MusicConverterPreferencesEditorViewController);
}

MusicConverterPreferencesEditorViewController::MusicConverterPreferencesEditorViewController() = default;
// Defined here, where the generated form class is complete; the header only declares it, and the
// unique_ptr needs the full type to delete it.
MusicConverterPreferencesEditorViewController::~MusicConverterPreferencesEditorViewController() = default;

QWidget* MusicConverterPreferencesEditorViewController::makeView()
{
    QWidget* view = makeFormView(_ui);
    // Must precede any reading of the form, because FillMusicConverterPreferences takes the format
    // from the selected item's tag.
    TagMusicConverterFormatItems(_ui->popUpButtonFileFormat);
    _ui->dragAndDropBoxDestinationFolder->setTextField(_ui->textFieldDestinationFolderPath);
    return view;
}

void MusicConverterPreferencesEditorViewController::awakeFromNib()
{
    QObject::connect(_ui->buttonChangeDestinationFolder, &QPushButton::clicked, this,
                     [this] { changeOutputDirectoryButtonClicked(); });
    enableAndDisableControlsAsConfigured();
}

void MusicConverterPreferencesEditorViewController::loadMediaFileToolPreferencesIntoUI(
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    if (!preferences || !loadNib())
        return;
    // Only a null path keeps the field's present text; an empty but non-null path clears it.
    if (!preferences->outputFolderPath().isNull())
        _ui->textFieldDestinationFolderPath->setText(preferences->outputFolderPath());
    _ui->checkboxShowResultsInWindow->setChecked(preferences->showResultsInWindow());
    _ui->checkBoxRetainMetaData->setChecked(preferences->copyMetaDataIntoExportedFile());
    _ui->checkBoxOverwriteExistingFiles->setChecked(preferences->overwriteExisting());
    // A type outside the table selects index 0, so reading the form back then yields AIFF instead
    // of the type that was loaded.
    _ui->popUpButtonFileFormat->setCurrentIndex(MusicConverterTagForFileType(preferences->outputFileType()));
    enableAndDisableControlsAsConfigured();
}

std::shared_ptr<MediaFileToolPreferences> MusicConverterPreferencesEditorViewController::getMediaFileToolPreferencesObjectForUI()
{
    if (!loadNib())
        return nullptr;
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    FillMusicConverterPreferences(*_ui, *prefs);
    return prefs;
}

void MusicConverterPreferencesEditorViewController::changeOutputDirectoryButtonClicked()
{
    const QString chosen = FileChooser::sharedChooser()->chooseFolder(view() ? view()->window() : nullptr, QString(),
                                                                      _ui->textFieldDestinationFolderPath->text());
    // An empty result means no folder was chosen, and the field keeps its path.
    if (chosen.isEmpty())
        return;
    _ui->textFieldDestinationFolderPath->setText(chosen);
    isToolSetupValid();
}
