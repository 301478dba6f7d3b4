/*
 * Turns the state of one window's controls into a configured MediaFileToolImportExport and starts
 * it on the source folder, either to import or export property lists or to write a playlist,
 * depending on the tab in front. makeWindow builds the controls, and awakeFromNib brings them into
 * a consistent state and connects their signals. Edits then flow through controlTextDidChange into
 * two sample fields that preview a playlist entry's name and location. Start runs isToolSetupValid
 * first, and only a valid setup reaches makeTool and beginRun. Selected button rows serve as
 * option values and array indexes throughout, so the button order matters.
 */
#include "app/toolwindows/DataImportExportWindowController.h"

#include "ui_DataImportExportWindowController.h"

#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolWindowFields.h"
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileWrapper.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFileExpression.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace
{

// The tabs, by their identifiers (the pages' object names).
constexpr char kPropertyListsTab[] = "1";
constexpr char kPlaylistsTab[] = "2";

// Rows of the import/export matrix.
enum : int
{
    // These values are compared with what SelectedMatrixRow returns for matrixImportExport, so
    // they have to follow the order of that group's buttons.
    kRowImportPerFile = 0,
    kRowImportPerFolder = 1,
    kRowExport = 2,
};

// The tag version of a run when the default names none.
constexpr int kDefaultID3TagVersion = 0x80;

// Looks at the text after the last dot and compares it case-sensitively: "Tags.old.plist" passes,
// while "Tags.PLIST", "Tags" and an empty name do not.
bool HasPropertyListExtension(const QString& name)
{
    return QFileInfo(name).suffix() == QLatin1String("plist");
}

} // namespace

std::shared_ptr<DataImportExportWindowController> DataImportExportWindowController::make()
{
    return std::shared_ptr<DataImportExportWindowController>(new DataImportExportWindowController);
}

DataImportExportWindowController::DataImportExportWindowController() = default;
// Defined here because destroying the Ui object needs its complete type, which the generated ui
// header supplies to this file.
DataImportExportWindowController::~DataImportExportWindowController() = default;

QWidget* DataImportExportWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::DataImportExportWindowController>();
    _ui->setupUi(window);
    // isToolSetupValid and makeTool pick their branch by comparing the current page's object name
    // with these identifiers. Without the renaming no comparison would match: validation would
    // skip the name checks and makeTool would take the playlist branch for either tab.
    _ui->tabPropertyLists->setObjectName(QLatin1String(kPropertyListsTab));
    _ui->tabPlaylists->setObjectName(QLatin1String(kPlaylistsTab));
    // The groups are numbered before awakeFromNib runs, since its first calls already read
    // selected rows.
    for (QButtonGroup* matrix : {_ui->matrixImportExport, _ui->matrixCreatePlistFilesOption, _ui->matrixCreatePlaylist,
                                 _ui->matrixFileLocationOptions, _ui->matrixPathSeparatorStyle})
        NumberMatrixRows(matrix);
    // From here on the source and status fields are reached through the frame's sourceField() and
    // statusField().
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    return window;
}

void DataImportExportWindowController::awakeFromNib()
{
    Ui::DataImportExportWindowController& ui = *_ui;
    // The expression field and the volumes box are not kept.
    setUpAutoSaveControls({sourceField(),
                           ui.tabView,
                           ui.matrixImportExport,
                           ui.matrixCreatePlaylist,
                           ui.matrixCreatePlistFilesOption,
                           ui.matrixPathSeparatorStyle,
                           ui.checkBoxInsertPathPrefixForEachFile,
                           ui.comboBoxInsertPathPrefixForEachFile,
                           ui.checkBoxExportArtwork,
                           ui.checkBoxOverwriteExistingFiles,
                           ui.matrixFileLocationOptions,
                           ui.checkBoxOverwriteExistingMetaDataImportSingle,
                           ui.checkBoxOverwriteExistingMetaDataImportMultiple,
                           ui.textFieldFolderImportArchiveName,
                           ui.textFieldFolderExportArchiveName,
                           ui.textFieldFolderExportArchiveNameM3USimple,
                           ui.textFieldFolderExportArchiveNameM3UExtended,
                           ui.textFieldFolderExportArchiveNamePLS});
    // The signals connected below report later changes only, so both handlers are called once by
    // hand to set the enabled states. This call also fills the two sample fields, through
    // controlTextDidChange.
    playlistControlChanged();
    matrixChangedImportExportChoice();
    ToolWindowFrame::awakeFromNib();
    observeSourceFolderChanges();

    QObject::connect(ui.buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(ui.buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
    QObject::connect(ui.buttonExpressionDesigner, &QPushButton::clicked, this,
                     [this] { expressionDesignerButtonClicked(); });
    // idClicked is emitted for clicks, not when code checks a button with setChecked. Code that
    // changes a selection itself must therefore call the matching handler afterwards.
    QObject::connect(ui.matrixImportExport, &QButtonGroup::idClicked, this,
                     [this] { matrixChangedImportExportChoice(); });
    for (QButtonGroup* matrix : {ui.matrixCreatePlaylist, ui.matrixFileLocationOptions, ui.matrixPathSeparatorStyle})
        QObject::connect(matrix, &QButtonGroup::idClicked, this, [this] { playlistControlChanged(); });
    for (QAbstractButton* box : {static_cast<QAbstractButton*>(ui.checkBoxInsertPathPrefixForEachFile),
                                 static_cast<QAbstractButton*>(ui.checkBoxIncludeVolumePathComponent)})
        QObject::connect(box, &QAbstractButton::clicked, this, [this] { playlistControlChanged(); });
    // textChanged fires for setText as well as for typing, so a path or expression set by code
    // refreshes the samples too. The source path is watched because the location sample is
    // computed from it.
    for (QLineEdit* field : {ui.textFieldExpression, ui.textFieldSourceFolderPath})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    QObject::connect(ui.comboBoxInsertPathPrefixForEachFile, &QComboBox::currentTextChanged, this,
                     [this] { controlTextDidChange(); });
}

void DataImportExportWindowController::controlTextDidChange()
{
    updateSampleNameTextField(_ui->textFieldExpression->text());
    updateSampleLocationTextField();
}

// Evaluates the expression against built-in example data instead of a real file. A null string is
// returned for an empty expression or a failed parse, and updateSampleNameTextField tests for
// exactly that null.
QString DataImportExportWindowController::getPlaylistEntrySample() const
{
    const QString expression = _ui->textFieldExpression->text();
    if (expression.isEmpty())
        return QString();
    MediaFileExpressionData data;
    MediaFileExpressionDataInitExamples(&data);
    char* text = nullptr;
    const OSStatus status = MediaFileExpressionParse(expression.toUtf8().constData(), &data, &text);
    QString sample;
    if (status == 0)
        sample = ModifyStringWithOptions(QString::fromUtf8(text ? text : ""), false, false, false, QString(), false,
                                         kFilenameCompatibilityMac);
    // The parser hands over a C buffer that this method must free. The call is also right after a
    // failed parse that left the pointer null, because free ignores null.
    std::free(text);
    MediaFileExpressionDataRelease(&data);
    return sample;
}

// The argument is ignored: the sample is computed from the expression field's current text, so a
// caller has to update that field first.
void DataImportExportWindowController::updateSampleNameTextField(const QString&)
{
    const QString sample = getPlaylistEntrySample();
    QLineEdit* field = _ui->textFieldSampleTextItemName;
    if (sample.isNull())
    {
        // The previous sample stays in the field and only turns red, so while an expression is
        // half typed the user still sees the last text shown.
        SetFieldTextColor(field, Qt::red);
        return;
    }
    field->setText(sample);
    SetFieldDefaultTextColor(field);
}

void DataImportExportWindowController::updateSampleLocationTextField()
{
    const Ui::DataImportExportWindowController& ui = *_ui;
    MediaFileExpressionData data;
    MediaFileExpressionDataInitExamples(&data);
    // The path is copied into a QString before the release below, because the example data owns
    // the buffer.
    const QString examplePath = QString::fromUtf8(data.filePath ? data.filePath : "");
    MediaFileExpressionDataRelease(&data);
    const QString prefix = ui.checkBoxInsertPathPrefixForEachFile->isChecked()
                               ? ui.comboBoxInsertPathPrefixForEachFile->currentText()
                               : QString();
    // No media wrapper exists for a preview, so null is passed along with the example path. Rows
    // count from 0 and the options from 1, so the third row becomes option 3. makeTool adds the
    // same 1, and the two must stay in step or the sample would no longer show what a run writes.
    const QByteArray line = MediaFileToolImportExport::getProperPathLocationForMediaWrapper(
        nullptr, examplePath, uint32_t(SelectedMatrixRow(ui.matrixFileLocationOptions) + 1), prefix,
        int8_t(SelectedMatrixRow(ui.matrixPathSeparatorStyle) + 1), sourceField()->text(),
        ui.checkBoxIncludeVolumePathComponent->isChecked());
    QLineEdit* field = ui.textFieldSampleTextItemLocation;
    if (line.isNull())
    {
        SetFieldTextColor(field, Qt::red);
        return;
    }
    field->setText(QString::fromUtf8(line));
    SetFieldDefaultTextColor(field);
}

// Enables just the controls that belong to the selected action. A row outside the three known ones
// fails each comparison and leaves them all disabled.
void DataImportExportWindowController::matrixChangedImportExportChoice()
{
    const Ui::DataImportExportWindowController& ui = *_ui;
    const int row = SelectedMatrixRow(ui.matrixImportExport);
    ui.checkBoxOverwriteExistingMetaDataImportSingle->setEnabled(row == kRowImportPerFile);
    ui.checkBoxOverwriteExistingMetaDataImportMultiple->setEnabled(row == kRowImportPerFolder);
    ui.textFieldFolderImportArchiveName->setEnabled(row == kRowImportPerFolder);
    for (QAbstractButton* button : ui.matrixCreatePlistFilesOption->buttons())
        button->setEnabled(row == kRowExport);
    ui.checkBoxExportArtwork->setEnabled(row == kRowExport);
    ui.checkBoxOverwriteExistingFiles->setEnabled(row == kRowExport);
    ui.textFieldFolderExportArchiveName->setEnabled(row == kRowExport);
}

// Serves the playlist, location and separator groups as well as the prefix and volume boxes. It
// enables the file name field of the chosen format, then ends in controlTextDidChange so that any
// of these changes shows in the samples at once.
void DataImportExportWindowController::playlistControlChanged()
{
    const Ui::DataImportExportWindowController& ui = *_ui;
    const int format = SelectedMatrixRow(ui.matrixCreatePlaylist);
    ui.textFieldFolderExportArchiveNameM3USimple->setEnabled(format == 0);
    ui.textFieldFolderExportArchiveNameM3UExtended->setEnabled(format == 1);
    ui.textFieldFolderExportArchiveNamePLS->setEnabled(format == 2);
    ui.checkBoxIncludeVolumePathComponent->setEnabled(SelectedMatrixRow(ui.matrixFileLocationOptions) == 1);
    controlTextDidChange();
}

bool DataImportExportWindowController::isToolSetupValid()
{
    const Ui::DataImportExportWindowController& ui = *_ui;
    // The order matters: the playlist names start at index 2 and follow the rows of
    // matrixCreatePlaylist, so format 2 (PLS) is found at index 4.
    QLineEdit* const nameFields[] = {ui.textFieldFolderImportArchiveName, ui.textFieldFolderExportArchiveName,
                                     ui.textFieldFolderExportArchiveNameM3USimple,
                                     ui.textFieldFolderExportArchiveNameM3UExtended,
                                     ui.textFieldFolderExportArchiveNamePLS};
    // Clears the mark a refused earlier attempt may have left, before any check can return.
    for (QLineEdit* field : nameFields)
        SetControlBackgroundColor(field, Qt::white);
    if (!sourcePathExists(false))
    {
        showProcessingFailed();
        return false;
    }
    // Reports the reason in the status field, colours the offending field and returns false, so
    // each check below can return its result directly.
    const auto refuse = [&](QLineEdit* field, const char* key) {
        statusField()->setText(LocalizedString(key));
        SetControlBackgroundColor(field, RefusedFieldColor());
        return false;
    };
    // Only the tab in front is checked; an unsuitable name on the other one does not block the
    // start.
    const QString tab = ui.tabView->currentWidget()->objectName();
    if (tab == QLatin1String(kPropertyListsTab))
    {
        const int row = SelectedMatrixRow(ui.matrixImportExport);
        // Importing per file uses no archive name, so that row passes without a name check.
        if (row == kRowImportPerFolder && !HasPropertyListExtension(ui.textFieldFolderImportArchiveName->text()))
            return refuse(ui.textFieldFolderImportArchiveName, "kArchiveMustEndWithPListExtensionKey");
        if (row == kRowExport && !HasPropertyListExtension(ui.textFieldFolderExportArchiveName->text()))
            return refuse(ui.textFieldFolderExportArchiveName, "kArchiveMustEndWithPListExtensionKey");
    }
    else if (tab == QLatin1String(kPlaylistsTab))
    {
        const int format = SelectedMatrixRow(ui.matrixCreatePlaylist);
        // The range test guards the array index: a format of -1 would otherwise read the export
        // archive name at index 1. Playlist names just have to be non-empty; their extension is
        // not checked.
        if (format >= 0 && format < 3 && nameFields[2 + format]->text().isEmpty())
            return refuse(nameFields[2 + format], "kNoPlaylistFileNameHasBeenProvidedKey");
    }
    return true;
}

void DataImportExportWindowController::processButtonClicked()
{
    if (!isToolSetupValid())
        return;
    // The earlier tool is released only once the setup has passed, so a refused start leaves it
    // alone, and before makeTool builds its successor.
    releaseMediaTool();
    beginRun(makeTool());
}

std::shared_ptr<MediaFileTool> DataImportExportWindowController::makeTool()
{
    const Ui::DataImportExportWindowController& ui = *_ui;
    std::shared_ptr<MediaFileToolImportExport> tool =
        MediaFileToolImportExport::mediaFileToolImportExport(sourceField()->text(), true,
                                                             MediaFileToolImportExport::kKeepTagKindsOption, nullptr);
    if (!tool)
        return nullptr;
    // The setters from here to the tab test apply to both tabs; the action type and the names that
    // depend on it follow in the branches.
    tool->setOnlyCreateOneExportFilePerFolder(SelectedMatrixRow(ui.matrixCreatePlistFilesOption) == 1);
    tool->setExportArtwork(ui.checkBoxExportArtwork->isChecked());
    tool->setImportFolderArchiveName(ui.textFieldFolderImportArchiveName->text());
    tool->setPathRelativityOption(uint32_t(SelectedMatrixRow(ui.matrixFileLocationOptions) + 1));
    tool->setPathSeparatorOption(uint32_t(SelectedMatrixRow(ui.matrixPathSeparatorStyle) + 1));
    tool->setIncludeVolumesPathComponent(ui.checkBoxIncludeVolumePathComponent->isChecked());
    tool->setExpressionString(ui.textFieldExpression->text());
    if (ui.tabView->currentWidget()->objectName() == QLatin1String(kPropertyListsTab))
    {
        switch (SelectedMatrixRow(ui.matrixImportExport))
        {
        case kRowImportPerFile:
            tool->setActionType(MediaFileToolImportExport::kActionImportPerFile);
            // Each import row has its own overwrite box, and both feed this one setter, so the box
            // read must match the row.
            tool->setOverwriteExistingData(ui.checkBoxOverwriteExistingMetaDataImportSingle->isChecked());
            break;
        case kRowImportPerFolder:
            tool->setActionType(MediaFileToolImportExport::kActionImportPerFolder);
            tool->setOverwriteExistingData(ui.checkBoxOverwriteExistingMetaDataImportMultiple->isChecked());
            break;
        // Export also serves as the fallback when no known row is selected.
        default:
            tool->setActionType(MediaFileToolImportExport::kActionExport);
            tool->setExportFolderArchiveName(ui.textFieldFolderExportArchiveName->text());
            tool->setOverwriteExistingFiles(ui.checkBoxOverwriteExistingFiles->isChecked());
            break;
        }
    }
    else
    {
        // While the box is off the tool keeps its own initial prefix, whatever text the combo box
        // holds.
        if (ui.checkBoxInsertPathPrefixForEachFile->isChecked())
            tool->setPathPrefixForEachFile(ui.comboBoxInsertPathPrefixForEachFile->currentText());
        // This array and the names below run parallel, in the order of the playlist rows: row 1
        // selects extended M3U and its name field.
        static const uint32_t actions[] = {MediaFileToolImportExport::kActionSimpleM3U,
                                           MediaFileToolImportExport::kActionExtendedM3U,
                                           MediaFileToolImportExport::kActionPLS};
        QLineEdit* const names[] = {ui.textFieldFolderExportArchiveNameM3USimple,
                                    ui.textFieldFolderExportArchiveNameM3UExtended,
                                    ui.textFieldFolderExportArchiveNamePLS};
        // Keeps both array lookups in bounds; a row of -1 becomes 0 and gives a simple M3U.
        const int format = std::clamp(SelectedMatrixRow(ui.matrixCreatePlaylist), 0, 2);
        tool->setActionType(actions[format]);
        // The playlist's output directory is the source folder itself.
        tool->setExportArchiveOutputDirectory(sourceField()->text());
        tool->setExportFolderArchiveName(names[format]->text());
    }
    tool->setMP3TagVersion(true, uint32_t(NSUserDefaultsExtensions::integerForKeyWithDefault(
                                     QLatin1String(kDefaultID3TagVersionStringKey), kDefaultID3TagVersion)));
    return tool;
}

void DataImportExportWindowController::expressionDesignerButtonClicked()
{
    auto designer = ExpressionDesignerWindowController::make();
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeFileNaming);
    designer->smartMissingItemHandlingCheckBox()->setChecked(true);
    designer->beginSheetModalForWindow(window(), _ui->textFieldExpression->text(), this,
                                       [this](ExpressionDesignerWindowController*, const QString& expression) {
                                           // A null expression leaves the field untouched, whereas
                                           // an empty but non-null one is accepted and clears it.
                                           if (expression.isNull())
                                               return;
                                           _ui->textFieldExpression->setText(expression);
                                           // setText emits textChanged only if the text differs,
                                           // so this call refreshes the name sample even when the
                                           // designer returns the same expression.
                                           updateSampleNameTextField(expression);
                                       });
}
