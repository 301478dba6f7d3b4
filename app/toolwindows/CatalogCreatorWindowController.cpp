/*
 * Collects a catalogue's settings from a window, builds the tool that writes the catalogue and can
 * open the file afterwards. makeWindow creates the form and its starting columns; awakeFromNib
 * then brings back saved values, connects the controls and makes a first check. For a run,
 * makeTool reads the controls through getPrefObjectForControls, and operationDidEnd reads them
 * once more for the path to open. FillCatalogColumnPopUp and ChooseCatalogOutputFolder stand
 * outside the class because the tool chain's editor calls them as well.
 */
#include "app/toolwindows/CatalogCreatorWindowController.h"

#include "ui_CatalogCreatorWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Workspace.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"

#include <QComboBox>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace
{

// The expression pop-up's type of the catalogue expressions.
constexpr unsigned kCatalogExpressionType = 1;

// Refuses an empty path before expanding "~", so a blank field counts as no folder.
bool IsExistingFolder(const QString& path)
{
    return !path.isEmpty() && PathIsFolder(ExpandTildeInPath(path));
}

} // namespace

void FillCatalogColumnPopUp(QComboBox* popUp)
{
    if (!popUp)
        return;
    // The order has to follow kCatalogColumnDataIDs, since an item's index is used to look up its
    // data ID. The null entry at index 9 stands for the separator.
    static const char* const titles[] = {"None",      "Album",     "Artist", "Composer", "Date", "File Path",
                                         "File Name", "Genre",     "Grouping", nullptr,  "Title", "Year"};
    // Catches a title added without its data ID, or the reverse; it cannot catch two entries in a
    // different order.
    static_assert(std::size(titles) == kCatalogColumnDataIDs.size());
    popUp->clear();
    for (const char* title : titles)
    {
        // A separator takes up an index like an item does, which keeps "Title" at 10 and "Year" at
        // 11, in step with the table.
        if (title)
            popUp->addItem(QString::fromLatin1(title));
        else
            popUp->insertSeparator(popUp->count());
    }
}

std::shared_ptr<CatalogCreatorWindowController> CatalogCreatorWindowController::make()
{
    return std::shared_ptr<CatalogCreatorWindowController>(new CatalogCreatorWindowController);
}

CatalogCreatorWindowController::CatalogCreatorWindowController() = default;
CatalogCreatorWindowController::~CatalogCreatorWindowController() = default;

QWidget* CatalogCreatorWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::CatalogCreatorWindowController>();
    _ui->setupUi(window);
    // Filled before the starting columns are chosen below, because an index set on an empty pop-up
    // has no effect.
    for (QComboBox* popUp : {_ui->formatValuePopup1, _ui->formatValuePopup2, _ui->formatValuePopup3,
                             _ui->formatValuePopup4, _ui->formatValuePopup5})
        FillCatalogColumnPopUp(popUp);
    // The first columns of a new window: artist, album, title.
    _ui->formatValuePopup1->setCurrentIndex(2);
    _ui->formatValuePopup2->setCurrentIndex(1);
    _ui->formatValuePopup3->setCurrentIndex(10);
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    return window;
}

void CatalogCreatorWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    Ui::CatalogCreatorWindowController& ui = *_ui;
    // The pop-up holds its items before its saved choice comes back.
    ui.popupButtonCommonExpressions->setDefaultsForExpressionType(kCatalogExpressionType, true);
    // Comes after the pop-ups are filled, so that a saved index finds its item, and before
    // ConnectCatalogControls, so that restored values do not set off the actions connected there.
    setUpAutoSaveControls({sourceField(),
                           ui.textFieldOutputDirectoryPath,
                           ui.textFieldFilename,
                           ui.textFieldReplaceMissingDataWith,
                           ui.textFieldExpression,
                           ui.checkBoxUseSameOutputFolderAsSourceFolder,
                           ui.checkBoxEliminateDuplicates,
                           ui.checkBoxAddHeaderDescriptionLine,
                           ui.checkBoxOpenCatalogFileAfterCataloging,
                           ui.checkBoxShowResultsInWindow,
                           ui.checkBoxOverwriteExisting,
                           ui.popupButtonCommonExpressions,
                           ui.popupButtonLineEndings,
                           ui.checkBoxUTF8BOM,
                           ui.formatPopup,
                           ui.formatValuePopup1,
                           ui.formatValuePopup2,
                           ui.formatValuePopup3,
                           ui.formatValuePopup4,
                           ui.formatValuePopup5,
                           ui.formatValueSeparatorTextField,
                           ui.formatSeparatorStructureCheckBox});

    ui.dragAndDropBoxOutputFolder->setTextField(ui.textFieldOutputDirectoryPath);
    ui.dragAndDropBoxOutputFolder->setUseParentForDraggedFiles(true);
    ui.dragAndDropBoxOutputFolder->setDelegate(this);
    ui.dragAndDropBoxSourceFolder->setDelegate(this);
    observeSourceFolderChanges();

    QObject::connect(ui.buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(ui.buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
    ConnectCatalogControls(ui, this);

    // The restored values arrived before the signals were connected, so the format page and the
    // field colours are brought into line here.
    formatPopupChanged();
    isToolSetupValid();
}

void CatalogCreatorWindowController::formatPopupChanged()
{
    // Index 0 shows the columns and any other index the expression, the same test by which
    // FillCatalogPreferences picks the format type.
    ShowCatalogFormatPage(*_ui);
}

bool CatalogCreatorWindowController::isToolSetupValid()
{
    QLineEdit* source = sourceField();
    QLineEdit* output = _ui->textFieldOutputDirectoryPath;
    SetFieldDefaultTextColor(source);
    SetFieldDefaultTextColor(output);
    // Both folders are tested before the results are joined; calling the tests inside the && would
    // skip the output, and leave it uncoloured, whenever the source is wrong.
    const bool sourceIsFolder = IsExistingFolder(source->text());
    if (!sourceIsFolder)
        SetFieldTextColor(source, kMissingSourcePathColor);
    const bool outputIsFolder = IsExistingFolder(output->text());
    if (!outputIsFolder)
        SetFieldTextColor(output, kMissingSourcePathColor);
    return sourceIsFolder && outputIsFolder;
}

// Joins the same two fields as FillCatalogPreferences does for the run, and the two must agree or
// another file would be opened afterwards. A "~" stays in the result, so operationDidEnd expands
// it.
QString CatalogCreatorWindowController::catalogPath() const
{
    return AppendPathComponent(_ui->textFieldOutputDirectoryPath->text(), _ui->textFieldFilename->text());
}

std::shared_ptr<MediaFileToolPreferences> CatalogCreatorWindowController::getPrefObjectForControls() const
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    // FillCatalogPreferences leaves the source to its caller, because the tool chain's editor has
    // no source field.
    prefs->setSourceFolderPath(sourceField()->text());
    FillCatalogPreferences(*_ui, *prefs);
    return prefs;
}

bool CatalogCreatorWindowController::resultsWindowWanted() const
{
    return _ui->checkBoxShowResultsInWindow->isChecked();
}

QString CatalogCreatorWindowController::resultsWindowTitle() const
{
    return LocalizedString("kCatalogerTitleKey").arg(LastPathComponent(sourceField()->text()));
}

std::shared_ptr<MediaFileTool> CatalogCreatorWindowController::makeTool()
{
    std::shared_ptr<MediaFileTool> tool =
        MediaFileToolCatalogCreator::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr);
    // The status text is cleared only when a tool was made; otherwise it stays and the null goes
    // back to the caller.
    if (tool)
        statusField()->clear();
    return tool;
}

void CatalogCreatorWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    // The frame finishes its own handling of the run before the catalogue is opened.
    ToolWindowFrame::operationDidEnd(sheet);
    if (_ui->checkBoxOpenCatalogFileAfterCataloging->isChecked())
        Workspace::sharedWorkspace()->openFile(ExpandTildeInPath(catalogPath()));
}

bool ChooseCatalogOutputFolder(QWidget* window, QLineEdit* outputField)
{
    const QString chosen = FileChooser::sharedChooser()->chooseFolder(window, QString(), outputField->text());
    // An empty path means the chooser was cancelled. Checking a chosen folder is left to the
    // callers, each of which has its own isToolSetupValid.
    if (chosen.isEmpty())
        return false;
    outputField->setText(chosen);
    return true;
}

void CatalogCreatorWindowController::changeOutputDirectoryButtonClicked()
{
    if (ChooseCatalogOutputFolder(window(), _ui->textFieldOutputDirectoryPath))
        isToolSetupValid();
}

void CatalogCreatorWindowController::copySourceToOutputWhenWanted()
{
    // Copies the text as it stands, with any "~" in it. Clearing the box does not bring back the
    // earlier output folder.
    if (_ui->checkBoxUseSameOutputFolderAsSourceFolder->isChecked())
        _ui->textFieldOutputDirectoryPath->setText(sourceField()->text());
}

// Both drop boxes report here and the sender is not looked at, so a drop on either one applies the
// same-folder choice.
void CatalogCreatorWindowController::filesDropped(QObject*, const QStringList&)
{
    copySourceToOutputWhenWanted();
}

void CatalogCreatorWindowController::useSameOutputFolderAsSourceButtonClicked()
{
    copySourceToOutputWhenWanted();
}

void CatalogCreatorWindowController::setSourceFolder(const QString& path)
{
    // The drop box tells filesDropped, which follows the same-folder box.
    ToolWindowFrame::setSourceFolder(path);
    // Checked last, when the output field may already have taken over the new source, so both
    // colours fit the final texts.
    isToolSetupValid();
}

void CatalogCreatorWindowController::expressionDesignerButtonClicked()
{
    auto designer = ExpressionDesignerWindowController::make();
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeCatalogLines);
    designer->beginSheetModalForWindow(window(), _ui->textFieldExpression->text(), this,
                                       [this](ExpressionDesignerWindowController*, const QString& expression) {
                                           // A null expression leaves the field untouched; an
                                           // empty one that is not null clears it.
                                           if (!expression.isNull())
                                               _ui->textFieldExpression->setText(expression);
                                       });
}
