#include "app/toolwindows/FileRenamerWindowController.h"

#include "ui_FileRenamerWindowController.h"

#include "app/tools/MediaFileToolRenamer.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

std::shared_ptr<FileRenamerWindowController> FileRenamerWindowController::make()
{
    return std::shared_ptr<FileRenamerWindowController>(new FileRenamerWindowController);
}

FileRenamerWindowController::FileRenamerWindowController() = default;
FileRenamerWindowController::~FileRenamerWindowController() = default;

QWidget* FileRenamerWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::FileRenamerWindowController>();
    _ui->setupUi(window);
    ApplyNibTags(window);
    return window;
}

void FileRenamerWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    setUpAutoSaveControls(
        {_ui->popupButtonExtensionHandling, _ui->checkboxConvertWhitespaceToUnderscores, _ui->checkboxRemoveArticles,
         _ui->popupButtonFilenameCompatibility, _ui->textFieldMaxCharacters, _ui->textFieldMissingData,
         _ui->textFieldExpression, _ui->checkboxOnlyProcessAudioFiles, _ui->checkboxSmartMissingItemHandling,
         _ui->textFieldSourceFolderPath, _ui->popupButtonLeadingZeros, _ui->checkboxRenameAliasesAndSymlinks,
         _ui->textFieldStripCharacters, _ui->checkboxStripCharacters, _ui->matrixMissingExpressionDataDisposition,
         _ui->checkboxRenameParentFolder, _ui->textFieldParentFolderExpression});

    _ui->popupButtonExpression->setDefaultsForExpressionType(kExpressionGroupFileNames, true);
    _ui->popupButtonExpression->setTextFieldForMetaData1OnChange(_ui->textFieldExpression);
    _ui->popupButtonExpression->setDelegate(
        [this](const QString& title, const QVariantMap& record) { menuItemSelected(title, record); });
    updateSampleTextField();
    smartMissingItemHandlingClicked();
    observeSourceFolderChanges();

    // Every control that goes into the settings keeps the sample current.
    for (QLineEdit* field : {_ui->textFieldExpression, _ui->textFieldStripCharacters, _ui->textFieldMaxCharacters,
                             _ui->textFieldMissingData})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { updateSampleTextField(); });
    for (QCheckBox* box : {_ui->checkboxConvertWhitespaceToUnderscores, _ui->checkboxRemoveArticles,
                           _ui->checkboxStripCharacters, _ui->checkboxOnlyProcessAudioFiles})
        QObject::connect(box, &QCheckBox::toggled, this, [this] { updateSampleTextField(); });
    for (QComboBox* popUp :
         {_ui->popupButtonFilenameCompatibility, _ui->popupButtonLeadingZeros, _ui->popupButtonExtensionHandling})
        QObject::connect(popUp, &QComboBox::currentIndexChanged, this, [this] { updateSampleTextField(); });
    QObject::connect(_ui->checkboxSmartMissingItemHandling, &QCheckBox::toggled, this,
                     [this] { smartMissingItemHandlingClicked(); });
    QObject::connect(_ui->buttonExpressionDesigner, &QPushButton::clicked, this,
                     [this] { expressionDesignerButtonClicked(); });
    QObject::connect(_ui->buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
}

void FileRenamerWindowController::expressionDesignerButtonClicked()
{
    if (_designer && _designer->isRunning())
        return;
    _designer = ExpressionDesignerWindowController::make();
    _designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeFileNaming);
    _designer->smartMissingItemHandlingCheckBox()->setChecked(_ui->checkboxSmartMissingItemHandling->isChecked());
    _designer->beginSheetModalForWindow(
        window(), _ui->textFieldExpression->text(), this,
        [this](ExpressionDesignerWindowController* designer, const QString& expression) {
            expressionDesignerDone(designer, expression);
        });
}

void FileRenamerWindowController::expressionDesignerDone(ExpressionDesignerWindowController* designer,
                                                         const QString& expression)
{
    if (designer) {
        _ui->checkboxSmartMissingItemHandling->setChecked(designer->smartMissingItemHandlingCheckBox()->isChecked());
        smartMissingItemHandlingClicked();
    }
    if (!expression.isNull())
        _ui->textFieldExpression->setText(expression);
    updateSampleTextField();
    _designer.reset();
}

void FileRenamerWindowController::menuItemSelected(const QString&, const QVariantMap&)
{
    updateSampleTextField();
}

void FileRenamerWindowController::smartMissingItemHandlingClicked()
{
    const bool enable = !_ui->checkboxSmartMissingItemHandling->isChecked();
    for (QAbstractButton* button : _ui->matrixMissingExpressionDataDisposition->buttons())
        button->setEnabled(enable);
    _ui->textFieldMissingData->setEnabled(enable);
}

std::shared_ptr<MediaFileToolPreferences> FileRenamerWindowController::getPrefObjectForControls() const
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    uint32_t options = 0;
    const struct {
        const QCheckBox* box;
        uint32_t bit;
    } bits[] = {
        {_ui->checkboxOnlyProcessAudioFiles, MediaFileToolRenamer::kRenamerOnlyAudioFiles},
        {_ui->checkboxSmartMissingItemHandling, MediaFileToolRenamer::kRenamerSmartMissingValues},
        {_ui->checkboxConvertWhitespaceToUnderscores, MediaFileToolRenamer::kRenamerSpacesToUnderscores},
        {_ui->checkboxRemoveArticles, MediaFileToolRenamer::kRenamerRemoveArticles},
        {_ui->checkboxStripCharacters, MediaFileToolRenamer::kRenamerStripCharacters},
    };
    for (const auto& entry : bits)
        if (entry.box->isChecked())
            options |= entry.bit;
    prefs->setOptions(options);
    prefs->setSourceFolderPath(_ui->textFieldSourceFolderPath->text());
    prefs->setRenameAliasesNotOriginals(_ui->checkboxRenameAliasesAndSymlinks->isChecked());
    prefs->setStripCharactersString(_ui->textFieldStripCharacters->text());
    prefs->setMaxFileNameLength(controlIntValue(_ui->textFieldMaxCharacters));
    prefs->setLeadingZeroType(uint32_t(std::max(_ui->popupButtonLeadingZeros->currentIndex(), 0)));
    prefs->setFilenameCompatibilityType(uint32_t(std::max(_ui->popupButtonFilenameCompatibility->currentIndex(), 0)));
    prefs->setSearchExpressionString(_ui->textFieldExpression->text());
    prefs->setExtensionHandlingType(uint32_t(std::max(_ui->popupButtonExtensionHandling->currentIndex(), 0)));
    // Row 1 replaces missing values by the text, an empty one too; the other rows replace nothing.
    prefs->setMissingDataString(MatrixSelectedRow(_ui->matrixMissingExpressionDataDisposition) == 1
                                    ? FieldText(_ui->textFieldMissingData)
                                    : QString());
    prefs->setParentFolderExpression(
        _ui->checkboxRenameParentFolder->isChecked() ? FieldText(_ui->textFieldParentFolderExpression) : QString());
    return prefs;
}

void FileRenamerWindowController::updateSampleTextField()
{
    if (!_ui)
        return;
    const QString sample = getPrefObjectForControls()->getRenamedFileSample();
    if (sample.isNull()) {
        SetControlTextColor(_ui->textFieldSampleText, Qt::red);
        return;
    }
    _ui->textFieldSampleText->setText(sample);
    SetControlTextColor(_ui->textFieldSampleText, QColor());
}

bool FileRenamerWindowController::resultsWindowWanted() const
{
    return _ui->checkboxShowResultsWindow->isChecked();
}

QString FileRenamerWindowController::resultsWindowTitle() const
{
    return LocalizedString("kFileRenamerResultsTitleKey");
}

std::shared_ptr<MediaFileTool> FileRenamerWindowController::makeTool()
{
    return MediaFileToolRenamer::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr);
}
