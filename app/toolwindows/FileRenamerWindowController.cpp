/*
 * Turns the renaming controls into a preferences object, and uses that same object for the live
 * sample and for the actual run, so both follow the same settings. The free functions at the top
 * work on a RenamerControls and keep no state, which lets the window and the tool chain's editor
 * share them. The window class adds the source folder, the named-expression pop-up, the saved
 * control values and the start button. An expression reaches its field by typing, from the pop-up
 * or from the designer sheet, and the sample is then rebuilt from the controls.
 */
#include "app/toolwindows/FileRenamerWindowController.h"

#include "ui_FileRenamerWindowController.h"

#include "app/tools/MediaFileToolRenamer.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

// Reads the controls afresh at each call and leaves the source folder unset for the caller to fill
// in. None of the pointers may be null.
std::shared_ptr<MediaFileToolPreferences> RenamerPreferencesFromControls(const RenamerControls& controls)
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    uint32_t options = 0;
    const struct {
        const QCheckBox* box;
        uint32_t bit;
    } bits[] = {
        {controls.onlyProcessAudioFiles, MediaFileToolRenamer::kRenamerOnlyAudioFiles},
        {controls.smartMissingItemHandling, MediaFileToolRenamer::kRenamerSmartMissingValues},
        {controls.convertWhitespaceToUnderscores, MediaFileToolRenamer::kRenamerSpacesToUnderscores},
        {controls.removeArticles, MediaFileToolRenamer::kRenamerRemoveArticles},
        {controls.stripCharactersBox, MediaFileToolRenamer::kRenamerStripCharacters},
    };
    // The options start at 0 and gain a bit for each checked box, so an unchecked box needs no
    // step of its own.
    for (const auto& entry : bits)
        if (entry.box->isChecked())
            options |= entry.bit;
    prefs->setOptions(options);
    prefs->setRenameAliasesNotOriginals(controls.renameAliasesAndSymlinks->isChecked());
    prefs->setStripCharactersString(controls.stripCharacters->text());
    prefs->setMaxFileNameLength(ToolWindowFrame::controlIntValue(controls.maxCharacters));
    // A combo box without a selection has index -1, which would become 4294967295 as uint32_t; the
    // lower bound turns it into type 0. The same holds for the two other pop-ups below.
    prefs->setLeadingZeroType(uint32_t(std::max(controls.leadingZeros->currentIndex(), 0)));
    prefs->setFilenameCompatibilityType(uint32_t(std::max(controls.filenameCompatibility->currentIndex(), 0)));
    prefs->setSearchExpressionString(controls.expression->text());
    prefs->setExtensionHandlingType(uint32_t(std::max(controls.extensionHandling->currentIndex(), 0)));
    // Row 1 replaces missing values by the text, an empty one too; the other rows replace nothing.
    prefs->setMissingDataString(MatrixSelectedRow(controls.missingExpressionDataDisposition) == 1
                                    ? FieldText(controls.missingData)
                                    : QString());
    // A null string, not a separate flag, tells that the parent folder keeps its name, so text
    // left in the field has no effect while the box is off.
    prefs->setParentFolderExpression(
        controls.renameParentFolder->isChecked() ? FieldText(controls.parentFolderExpression) : QString());
    return prefs;
}

void EnableRenamerMissingDataControls(const RenamerControls& controls)
{
    const bool enable = !controls.smartMissingItemHandling->isChecked();
    // The row buttons are switched one by one because a QButtonGroup only groups them and cannot
    // be disabled itself.
    for (QAbstractButton* button : controls.missingExpressionDataDisposition->buttons())
        button->setEnabled(enable);
    controls.missingData->setEnabled(enable);
}

void ShowRenamerSample(const RenamerControls& controls)
{
    // The sample comes from the complete settings and not from the expression alone, so options
    // such as underscores or stripped characters can show in it.
    const QString sample = RenamerPreferencesFromControls(controls)->getRenamedFileSample();
    // Null means that no name could be made, for instance while an expression is half typed.
    // Returning before setText keeps the last good sample readable.
    if (sample.isNull()) {
        SetControlTextColor(controls.sampleText, Qt::red);
        return;
    }
    controls.sampleText->setText(sample);
    // The colour is set on success too, because an earlier failure may have left the field red.
    SetControlTextColor(controls.sampleText, QColor());
}

void ConnectRenamerControls(const RenamerControls& controls, QObject* context, const std::function<void()>& changed)
{
    // textChanged also fires when code sets a different text, so loaded settings, named
    // expressions and designer results refresh the sample just as typing does.
    for (QLineEdit* field : {controls.expression, controls.stripCharacters, controls.maxCharacters, controls.missingData})
        QObject::connect(field, &QLineEdit::textChanged, context, changed);
    for (QCheckBox* box : {controls.convertWhitespaceToUnderscores, controls.removeArticles, controls.stripCharactersBox,
                           controls.onlyProcessAudioFiles})
        QObject::connect(box, &QCheckBox::toggled, context, changed);
    for (QComboBox* popUp : {controls.filenameCompatibility, controls.leadingZeros, controls.extensionHandling})
        QObject::connect(popUp, &QComboBox::currentIndexChanged, context, changed);
    // The struct is captured by value because callers may pass a temporary; a captured reference
    // would dangle by the time the box is toggled. Qt drops the connection when the context object
    // is destroyed.
    QObject::connect(controls.smartMissingItemHandling, &QCheckBox::toggled, context,
                     [controls] { EnableRenamerMissingDataControls(controls); });
}

std::shared_ptr<ExpressionDesignerWindowController> BeginRenamerExpressionDesigner(
    const RenamerControls& controls, QWidget* window, QObject* delegate,
    std::function<void(ExpressionDesignerWindowController* designer, const QString& expression)> done)
{
    auto designer = ExpressionDesignerWindowController::make();
    // The restriction and the smart-handling state are set before the sheet opens, so the user
    // starts with the right codes and the box as it stands in the caller's form.
    designer->disableItemsForToolType(ExpressionDesignerWindowController::kToolTypeFileNaming);
    designer->smartMissingItemHandlingCheckBox()->setChecked(controls.smartMissingItemHandling->isChecked());
    designer->beginSheetModalForWindow(window, controls.expression->text(), delegate, std::move(done));
    return designer;
}

void TakeRenamerExpressionDesignerResult(const RenamerControls& controls,
                                         ExpressionDesignerWindowController* designer, const QString& expression)
{
    // Done ahead of the test on the expression, so that Cancel, which gives a null one, still
    // brings the box's state back.
    if (designer) {
        controls.smartMissingItemHandling->setChecked(designer->smartMissingItemHandlingCheckBox()->isChecked());
        // Needed even though the box is connected to this function, as setChecked emits nothing
        // when the state stays the same.
        EnableRenamerMissingDataControls(controls);
    }
    // Only null means Cancel. An empty expression confirmed with OK is a result and clears the
    // field.
    if (!expression.isNull())
        controls.expression->setText(expression);
}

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
    // Runs after setupUi, which creates the widgets it works on.
    ApplyNibTags(window);
    return window;
}

RenamerControls FileRenamerWindowController::controls() const
{
    const Ui::FileRenamerWindowController& ui = *_ui;
    // Matched by position to the fields of RenamerControls, so the order here must follow the
    // struct; a swap between two fields of the same type would compile unnoticed.
    return {ui.popupButtonExtensionHandling, ui.checkboxConvertWhitespaceToUnderscores, ui.checkboxRemoveArticles,
            ui.checkboxRenameAliasesAndSymlinks, ui.checkboxOnlyProcessAudioFiles, ui.textFieldMissingData,
            ui.textFieldExpression, ui.checkboxSmartMissingItemHandling, ui.textFieldSampleText,
            ui.textFieldStripCharacters, ui.textFieldMaxCharacters, ui.checkboxStripCharacters,
            ui.popupButtonFilenameCompatibility, ui.popupButtonLeadingZeros, ui.matrixMissingExpressionDataDisposition,
            ui.checkboxRenameParentFolder, ui.textFieldParentFolderExpression};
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

    // The pop-up starts empty, so its file-naming items are loaded before it is tied to the
    // expression field and the callback.
    _ui->popupButtonExpression->setDefaultsForExpressionType(kExpressionGroupFileNames, true);
    _ui->popupButtonExpression->setTextFieldForMetaData1OnChange(_ui->textFieldExpression);
    _ui->popupButtonExpression->setDelegate(
        [this](const QString& title, const QVariantMap& record) { menuItemSelected(title, record); });
    // Called directly because the controls are connected only further down, so nothing has
    // refreshed the sample or the missing-data controls yet.
    updateSampleTextField();
    smartMissingItemHandlingClicked();
    observeSourceFolderChanges();

    ConnectRenamerControls(controls(), this, [this] { updateSampleTextField(); });
    QObject::connect(_ui->buttonExpressionDesigner, &QPushButton::clicked, this,
                     [this] { expressionDesignerButtonClicked(); });
    QObject::connect(_ui->buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
}

void FileRenamerWindowController::expressionDesignerButtonClicked()
{
    // While a sheet is up a further click is ignored, which keeps _designer pointing at the
    // running one.
    if (_designer && _designer->isRunning())
        return;
    // This window is both the delegate and the captured pointer: the end function runs only while
    // the delegate exists, so the lambda is not called for a destroyed window.
    _designer = BeginRenamerExpressionDesigner(
        controls(), window(), this, [this](ExpressionDesignerWindowController* designer, const QString& expression) {
            expressionDesignerDone(designer, expression);
        });
}

void FileRenamerWindowController::expressionDesignerDone(ExpressionDesignerWindowController* designer,
                                                         const QString& expression)
{
    TakeRenamerExpressionDesignerResult(controls(), designer, expression);
    // The smart-handling box is not connected to the sample, so a change of that box alone shows
    // only through this call.
    updateSampleTextField();
    // Comes last because the designer's controls are read above. Afterwards expressionDesigner()
    // gives null and the button can open a new sheet.
    _designer.reset();
}

void FileRenamerWindowController::menuItemSelected(const QString&, const QVariantMap&)
{
    // Neither argument is needed, since the sample is read from the expression field that the
    // pop-up has already filled.
    updateSampleTextField();
}

void FileRenamerWindowController::smartMissingItemHandlingClicked()
{
    EnableRenamerMissingDataControls(controls());
}

std::shared_ptr<MediaFileToolPreferences> FileRenamerWindowController::getPrefObjectForControls() const
{
    auto prefs = RenamerPreferencesFromControls(controls());
    // Added here and not in the shared function, because in a tool chain the source comes from the
    // chain.
    prefs->setSourceFolderPath(_ui->textFieldSourceFolderPath->text());
    return prefs;
}

void FileRenamerWindowController::updateSampleTextField()
{
    // Without the form there are no controls to read, so a call before makeWindow does nothing.
    if (_ui)
        ShowRenamerSample(controls());
}

bool FileRenamerWindowController::resultsWindowWanted() const
{
    // Read straight from the box: this window does not put the choice into its preferences object,
    // whereas the tool chain's editor does.
    return _ui->checkboxShowResultsWindow->isChecked();
}

QString FileRenamerWindowController::resultsWindowTitle() const
{
    return LocalizedString("kFileRenamerResultsTitleKey");
}

std::shared_ptr<MediaFileTool> FileRenamerWindowController::makeTool()
{
    // The settings are collected when the tool is made, so a run starts from what the controls
    // show at that moment.
    return MediaFileToolRenamer::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr);
}
