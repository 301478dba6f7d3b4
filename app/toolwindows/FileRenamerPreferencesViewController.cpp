/*
 * Edits the Renamer's settings inside a tool chain by copying them between a preferences object
 * and a form. The form's widgets are gathered into a RenamerControls, so reading, enabling,
 * sampling and the designer sheet go through the functions shared with the File Renamer window,
 * while loading and the show-results box are handled here. Loading and saving both call loadNib
 * first and give up when it fails, because the controls exist only once the form does. Later edits
 * reach the sample through the signals connected at set-up.
 */
#include "app/toolwindows/FileRenamerPreferencesViewController.h"

#include "ui_FileRenamerPreferencesViewController.h"

#include "app/tools/MediaFileToolRenamer.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "engine/MediaFileToolPreferences.h"

std::shared_ptr<FileRenamerPreferencesViewController> FileRenamerPreferencesViewController::make()
{
    return std::shared_ptr<FileRenamerPreferencesViewController>(new FileRenamerPreferencesViewController);
}

FileRenamerPreferencesViewController::FileRenamerPreferencesViewController() = default;
FileRenamerPreferencesViewController::~FileRenamerPreferencesViewController() = default;

QWidget* FileRenamerPreferencesViewController::makeView()
{
    QWidget* view = makeFormView(_ui);
    ApplyNibTags(view);
    return view;
}

RenamerControls FileRenamerPreferencesViewController::controls() const
{
    // _ui is dereferenced unchecked, so the form must have been built before this is called.
    const Ui::FileRenamerPreferencesViewController& ui = *_ui;
    // The values are matched to the fields of RenamerControls by position. Two swapped pointers of
    // the same type, such as two check boxes, would still compile and silently exchange their
    // settings.
    return {ui.popUpButtonExtensionHandling, ui.checkBoxConvertWhitespaceToUnderscores, ui.checkBoxRemoveArticles,
            ui.checkBoxRenameAliasesAndSymlinks, ui.checkBoxOnlyProcessAudioFiles, ui.textFieldMissingData,
            ui.textFieldExpression, ui.checkBoxSmartMissingItemHandling, ui.textFieldSampleText,
            ui.textFieldStripCharacters, ui.textFieldMaxCharacters, ui.checkBoxStripCharacters,
            ui.popUpButtonFilenameCompatibility, ui.popUpButtonLeadingZeros, ui.matrixMissingExpressionDataDisposition,
            ui.checkBoxRenameParentFolder, ui.textFieldParentFolderExpression};
}

void FileRenamerPreferencesViewController::awakeFromNib()
{
    _ui->popUpButtonExpression->setDefaultsForExpressionType(kExpressionGroupFileNames, true);
    ConnectRenamerControls(controls(), this, [this] { updateSampleTextField(); });
    QObject::connect(_ui->popUpButtonExpression, &QComboBox::activated, this, [this] { expressionSampleChanged(); });
    QObject::connect(_ui->buttonExpressionDesigner, &QPushButton::clicked, this,
                     [this] { expressionDesignerButtonClicked(); });
    // The signals report only later changes, so the first enabled state and the first sample are
    // set by hand.
    smartMissingItemHandlingClicked();
    updateSampleTextField();
}

void FileRenamerPreferencesViewController::loadMediaFileToolPreferencesIntoUI(
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    if (!preferences || !loadNib())
        return;
    const RenamerControls c = controls();
    const uint32_t options = preferences->options();
    const struct {
        QCheckBox* box;
        uint32_t bit;
    } bits[] = {
        {c.smartMissingItemHandling, MediaFileToolRenamer::kRenamerSmartMissingValues},
        {c.convertWhitespaceToUnderscores, MediaFileToolRenamer::kRenamerSpacesToUnderscores},
        {c.removeArticles, MediaFileToolRenamer::kRenamerRemoveArticles},
        {c.stripCharactersBox, MediaFileToolRenamer::kRenamerStripCharacters},
        {c.onlyProcessAudioFiles, MediaFileToolRenamer::kRenamerOnlyAudioFiles},
    };
    // Each listed box is set either way, so a missing bit also clears a box that earlier settings
    // left checked.
    for (const auto& entry : bits)
        entry.box->setChecked(options & entry.bit);
    c.renameAliasesAndSymlinks->setChecked(preferences->renameAliasesNotOriginals());
    _ui->checkBoxShowResultsWindow->setChecked(preferences->showResultsInWindow());
    // Unset values leave what the fields show.
    if (preferences->maxFileNameLength() > 0)
        c.maxCharacters->setText(QString::number(preferences->maxFileNameLength()));
    // Null means unset and keeps the field; an empty string is a value and clears it.
    if (!preferences->searchExpressionString().isNull())
        c.expression->setText(preferences->searchExpressionString());
    if (!preferences->stripCharactersString().isNull())
        c.stripCharacters->setText(preferences->stripCharactersString());
    // The box has no option bit of its own: a null expression unchecks it, while an empty one
    // leaves it checked beside an empty field.
    const QString parentExpression = preferences->parentFolderExpression();
    c.parentFolderExpression->setText(parentExpression.isNull() ? QString() : parentExpression);
    c.renameParentFolder->setChecked(!parentExpression.isNull());
    const QString missing = preferences->missingDataString();
    // A null text selects row 0, and any other text, even an empty one, selects row 1.
    MatrixSelectRow(c.missingExpressionDataDisposition, missing.isNull() ? 0 : 1);
    if (!missing.isNull())
        c.missingData->setText(missing);
    // The stored types are used directly as item indexes, so the order of the items in the form
    // must match the type values.
    c.leadingZeros->setCurrentIndex(int(preferences->leadingZeroType()));
    c.filenameCompatibility->setCurrentIndex(int(preferences->filenameCompatibilityType()));
    c.extensionHandling->setCurrentIndex(int(preferences->extensionHandlingType()));
    // setChecked emits toggled only when the state changes, so the missing-data controls are
    // brought into line explicitly.
    smartMissingItemHandlingClicked();
    updateSampleTextField();
}

std::shared_ptr<MediaFileToolPreferences> FileRenamerPreferencesViewController::getMediaFileToolPreferencesObjectForUI()
{
    if (!loadNib())
        return nullptr;
    auto preferences = RenamerPreferencesFromControls(controls());
    preferences->setShowResultsInWindow(_ui->checkBoxShowResultsWindow->isChecked());
    // An empty replacement text is no replacement here.
    if (preferences->missingDataString().isEmpty())
        preferences->setMissingDataString(QString());
    // Row 1 with no text therefore comes back as row 0 when these settings are loaded again.
    return preferences;
}

void FileRenamerPreferencesViewController::expressionDesignerButtonClicked()
{
    // A second click while the sheet is up must not replace the running designer.
    if (_designer && _designer->isRunning())
        return;
    _designer = BeginRenamerExpressionDesigner(controls(), view() ? view()->window() : nullptr, this,
                                               [this](ExpressionDesignerWindowController* designer,
                                                      const QString& expression) {
                                                   expressionDesignerDone(designer, expression);
                                               });
}

void FileRenamerPreferencesViewController::expressionDesignerDone(ExpressionDesignerWindowController* designer,
                                                                  const QString& expression)
{
    // The result is taken before the reset, since this object's hold on the designer ends there. A
    // changed expression refreshes the sample through the field's textChanged signal.
    TakeRenamerExpressionDesignerResult(controls(), designer, expression);
    _designer.reset();
}

void FileRenamerPreferencesViewController::expressionSampleChanged()
{
    const QString expression = _ui->popUpButtonExpression->getMetaDataStringForCurrentItem();
    if (!expression.isNull())
        _ui->textFieldExpression->setText(expression);
    // The pop-up acts as a menu of choices and does not keep one. Setting the index from code does
    // not emit activated, so this does not call the method again.
    _ui->popUpButtonExpression->setCurrentIndex(0);
}

void FileRenamerPreferencesViewController::smartMissingItemHandlingClicked()
{
    EnableRenamerMissingDataControls(controls());
}

void FileRenamerPreferencesViewController::updateSampleTextField()
{
    // Before the form is built there are no controls to read.
    if (_ui)
        ShowRenamerSample(controls());
}
