/*
 * Carries catalogue settings between a MediaFileToolPreferences object and the controls of an
 * editor form. Loading copies an object's values into the controls and remembers its source
 * folder; reading builds a new object through FillCatalogPreferences, which the Catalog Creator
 * window uses too. The controls exist only once makeView has run, so the check, the load and the
 * read call loadNib first and give up when it fails. The button handlers are reached from the
 * form's own controls and use them directly.
 */
#include "app/toolwindows/CatalogCreatorPreferencesEditorViewController.h"

#include "ui_CatalogCreatorPreferencesEditorViewController.h"

#include "app/toolwindows/CatalogCreatorWindowController.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"

#include <QFileInfo>

std::shared_ptr<CatalogCreatorPreferencesEditorViewController> CatalogCreatorPreferencesEditorViewController::make()
{
    // The constructor is protected, so std::make_shared could not call it.
    return std::shared_ptr<CatalogCreatorPreferencesEditorViewController>(
        new CatalogCreatorPreferencesEditorViewController);
}

// Defined here because the unique_ptr to the Ui class needs the complete type to delete it, and
// the header only declares that class.
CatalogCreatorPreferencesEditorViewController::CatalogCreatorPreferencesEditorViewController() = default;
CatalogCreatorPreferencesEditorViewController::~CatalogCreatorPreferencesEditorViewController() = default;

QWidget* CatalogCreatorPreferencesEditorViewController::makeView()
{
    QWidget* view = makeFormView(_ui);
    // The items must be in place before settings are loaded, since setCurrentIndex on an empty
    // pop-up selects nothing.
    for (QComboBox* popUp : {_ui->formatValuePopup1, _ui->formatValuePopup2, _ui->formatValuePopup3,
                             _ui->formatValuePopup4, _ui->formatValuePopup5})
        FillCatalogColumnPopUp(popUp);
    return view;
}

void CatalogCreatorPreferencesEditorViewController::awakeFromNib()
{
    Ui::CatalogCreatorPreferencesEditorViewController& ui = *_ui;
    ui.popupButtonCommonExpressions->setDefaultsForExpressionType(kExpressionGroupCatalogLines, true);
    ui.dragAndDropBoxOutputFolder->setTextField(ui.textFieldOutputDirectoryPath);
    ui.dragAndDropBoxOutputFolder->setUseParentForDraggedFiles(true);
    ConnectCatalogControls(ui, this);
    // The connections report later changes only, so the page for the starting format is set here.
    formatPopupChanged();
}

void CatalogCreatorPreferencesEditorViewController::formatPopupChanged()
{
    ShowCatalogFormatPage(*_ui);
}

bool CatalogCreatorPreferencesEditorViewController::isToolSetupValid()
{
    if (!loadNib())
        return false;
    QLineEdit* output = _ui->textFieldOutputDirectoryPath;
    // Clears the red of an earlier failed check, which would otherwise stay on a corrected path.
    SetFieldDefaultTextColor(output);
    if (!output->text().isEmpty() && PathIsFolder(ExpandTildeInPath(output->text())))
        return true;
    SetFieldTextColor(output, Qt::red);
    return false;
}

std::shared_ptr<MediaFileToolPreferences> CatalogCreatorPreferencesEditorViewController::getMediaFileToolPreferencesObjectForUI()
{
    if (!loadNib())
        return nullptr;
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    FillCatalogPreferences(*_ui, *prefs);
    // FillCatalogPreferences leaves these two choices out because the window reads its own boxes
    // for them; here they have to travel in the settings.
    prefs->setOpenCatalogWhenFinished(_ui->checkBoxOpenCatalogFileAfterCataloging->isChecked());
    prefs->setShowResultsInWindow(_ui->checkBoxShowResultsInWindow->isChecked());
    return prefs;
}

void CatalogCreatorPreferencesEditorViewController::loadMediaFileToolPreferencesIntoUI(
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    if (!preferences || !loadNib())
        return;
    Ui::CatalogCreatorPreferencesEditorViewController& ui = *_ui;
    const QString outputFilePath = preferences->outputFilePath();
    if (!outputFilePath.isEmpty()) {
        const QString name = LastPathComponent(outputFilePath);
        const qsizetype slash = outputFilePath.lastIndexOf(QLatin1Char('/'));
        // "/Music/list.txt" has its last slash at 6 and gives "/Music"; "/list.txt" has it at 0
        // and keeps "/"; "list.txt" has none and gives an empty folder, which isToolSetupValid
        // refuses.
        const QString folder = slash > 0 ? outputFilePath.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
        ui.textFieldFilename->setText(name);
        ui.textFieldOutputDirectoryPath->setText(folder);
    }
    // A null string leaves the field's text alone, while an empty one that is not null clears it.
    if (!preferences->catalogExpressionString().isNull())
        ui.textFieldExpression->setText(preferences->catalogExpressionString());
    if (!preferences->missingDataString().isNull())
        ui.textFieldReplaceMissingDataWith->setText(preferences->missingDataString());
    ui.popupButtonLineEndings->setCurrentIndex(int(preferences->lineEndingsType()));
    ui.checkBoxOverwriteExisting->setChecked(preferences->overwriteExisting());
    ui.checkBoxAddHeaderDescriptionLine->setChecked(preferences->addHeaderDescriptionLine());
    ui.checkBoxEliminateDuplicates->setChecked(preferences->eliminateDuplicates());
    ui.checkBoxUTF8BOM->setChecked(preferences->useUTF8BOM());
    ui.checkBoxOpenCatalogFileAfterCataloging->setChecked(preferences->openCatalogWhenFinished());
    ui.checkBoxShowResultsInWindow->setChecked(preferences->showResultsInWindow());
    ui.formatPopup->setCurrentIndex(int(preferences->formatType()));
    // FillCatalogPreferences stores columns, separator and structure choice for format 0 alone, so
    // for another format these controls keep what they show.
    if (preferences->formatType() == 0) {
        const int32_t* ids = preferences->formatIDs();
        QComboBox* columns[] = {ui.formatValuePopup1, ui.formatValuePopup2, ui.formatValuePopup3,
                                ui.formatValuePopup4, ui.formatValuePopup5};
        // Data ID 22 selects item 10, "Title"; an ID outside the table selects item 0, "None".
        for (int column = 0; column < 5; ++column)
            columns[column]->setCurrentIndex(CatalogColumnTagForDataID(ids[column]));
        if (!preferences->valueSeparator().isNull())
            ui.formatValueSeparatorTextField->setText(preferences->valueSeparator());
        ui.formatSeparatorStructureCheckBox->setChecked(preferences->useSeparatorsToShowStructure());
    }
    formatPopupChanged();
    // Replaced at each load, also by a null path, so the same-folder box cannot use the folder of
    // earlier settings.
    _cachedSourceFolderString = preferences->sourceFolderPath();
}

void CatalogCreatorPreferencesEditorViewController::useSameOutputFolderAsSourceButtonClicked()
{
    if (_ui->checkBoxUseSameOutputFolderAsSourceFolder->isChecked() && !_cachedSourceFolderString.isNull())
        _ui->textFieldOutputDirectoryPath->setText(_cachedSourceFolderString);
}

void CatalogCreatorPreferencesEditorViewController::changeOutputDirectoryButtonClicked()
{
    // Called for the colour it gives the field; the result is not needed. A cancel leaves text and
    // colour as they were.
    if (ChooseCatalogOutputFolder(view() ? view()->window() : nullptr, _ui->textFieldOutputDirectoryPath))
        isToolSetupValid();
}

void CatalogCreatorPreferencesEditorViewController::expressionDesignerButtonClicked()
{
    // One designer at a time: a click while it runs does nothing.
    if (_designer && _designer->isRunning())
        return;
    _designer = ExpressionDesignerWindowController::make();
    _designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeCatalogLines);
    _designer->beginSheetModalForWindow(view() ? view()->window() : nullptr, _ui->textFieldExpression->text(), this,
                                        [this](ExpressionDesignerWindowController* designer, const QString& expression) {
                                            expressionDesignerDone(designer, expression);
                                        });
}

void CatalogCreatorPreferencesEditorViewController::expressionDesignerDone(ExpressionDesignerWindowController*,
                                                                           const QString& expression)
{
    // A null expression keeps the field's text; an empty one that is not null replaces it.
    if (!expression.isNull())
        _ui->textFieldExpression->setText(expression);
    _designer.reset();
}
