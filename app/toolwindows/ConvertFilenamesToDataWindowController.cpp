/*
 * Turns the choices in a tool window into preferences for a run that reads tags out of file and
 * folder names. Four folder pop-ups, numbered as levels 0 to 3, pick a field or an expression of
 * their own; another pop-up picks how the file name is split. _folderPopupDicts and
 * _folderPopupPrevs hold, by level, the expression and the last settled choice, and one shared
 * sheet edits the expression of the level that opened it. makeWindow has to run before
 * awakeFromNib, which uses its widgets, restores stored expressions and then connects the signals.
 * makeTool reads the controls through getPrefObjectForControls.
 */
#include "app/toolwindows/ConvertFilenamesToDataWindowController.h"

#include "ui_ConvertFilenamesToDataWindowController.h"

#include "app/tools/MediaFileToolConvertFilenamesToData.h"
#include "app/toolwindows/RegularExpressionEditorWindowController.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "desktop/Categories.h"
#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>

namespace
{

using Tool = MediaFileToolConvertFilenamesToData;

// The folder pop-ups' items: tag -> the code letter of the field a folder's name fills.
struct FolderField {
    int tag;
    char code;
};
// Tag 10 has no row because it is kFolderCustomExpression, which names no field;
// appendHierarchyPopUpSelectedValue gives '-' for it, as for other tags not listed.
constexpr FolderField kFolderFields[] = {{2, 'l'}, {3, 'a'}, {4, 'g'}, {5, 'y'}, {6, 'd'},
                                         {7, 'b'}, {8, 'G'}, {9, 'c'}, {11, 'm'}};

// The file-name pop-up's fixed splits: tag -> search pattern and replace template.
struct FileNameSplit {
    int tag;
    const char* search;
    const char* replace;
};
// The greedy first group puts the split at the last hyphen: "A-B-C" gives $1 "A-B" and $2 "C". The
// two hyphen rows share one pattern and differ in which field takes which group. Custom has no
// row, so its texts must come from the window.
constexpr FileNameSplit kFileNameSplits[] = {
    {ConvertFilenamesToDataWindowController::kFileNameIsTitle, "", "%t=$_"},
    {ConvertFilenamesToDataWindowController::kFileNameArtistThenTitle, "(.+)\\s*-\\s*(.+)", "%a=$1 %t=$2"},
    {ConvertFilenamesToDataWindowController::kFileNameTitleThenArtist, "(.+)\\s*-\\s*(.+)", "%t=$1 %a=$2"},
};

// Returns null for a null pop-up, since -1 matches no row, and for a tag outside the table. The
// result points into the static table, so it stays valid and must not be freed.
const FileNameSplit* SplitForPopUp(const QComboBox* popUp)
{
    const int tag = popUp ? NSPopUpButtonExtensions::tagOfSelectedItem(popUp) : -1;
    for (const FileNameSplit& split : kFileNameSplits)
        if (split.tag == tag)
            return &split;
    return nullptr;
}

// A folder pop-up's level: 0 for the file's own folder up to 3.
int LevelOfPopUp(const QComboBox* popUp)
{
    // A widget without the "tag" property reads as 0, the same as the file's own folder, so every
    // folder pop-up has to carry it. Null gives -1, which the callers' range checks reject.
    return popUp ? popUp->property("tag").toInt() : -1;
}

} // namespace

std::shared_ptr<ConvertFilenamesToDataWindowController> ConvertFilenamesToDataWindowController::make()
{
    // std::make_shared cannot reach the protected constructor, so the object is created with new
    // inside this static member.
    return std::shared_ptr<ConvertFilenamesToDataWindowController>(new ConvertFilenamesToDataWindowController);
}

ConvertFilenamesToDataWindowController::ConvertFilenamesToDataWindowController() = default;
// Defined here, where the ui header makes the form class complete, because the unique_ptr in _ui
// has to be able to delete it.
ConvertFilenamesToDataWindowController::~ConvertFilenamesToDataWindowController() = default;

// The widgets belong to the returned window and _ui only points at them, so _ui must not be used
// once the window is destroyed.
QWidget* ConvertFilenamesToDataWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::ConvertFilenamesToDataWindowController>();
    _ui->setupUi(window);
    ApplyNibTags(window);
    return window;
}

// Builds the one sheet that serves all four folder levels. It is a child of the window and is
// deleted with it; the QPointer members then read null.
void ConvertFilenamesToDataWindowController::makeExpressionSheet()
{
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("expressionSheet"));
    sheet->setWindowTitle(LocalizedString("kFolderExpressionSheetTitleKey"));
    // The window is blocked while the sheet is up, so the user cannot change the pop-up that
    // opened it before the sheet ends.
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QFormLayout(sheet);
    _expressionSearchTextField = new QLineEdit(sheet);
    _expressionSearchTextField->setObjectName(QStringLiteral("expressionSearchTextField"));
    _expressionSearchTextField->setMinimumWidth(320);
    _expressionReplaceTextField = new QLineEdit(sheet);
    _expressionReplaceTextField->setObjectName(QStringLiteral("expressionReplaceTextField"));
    layout->addRow(_ui->textFieldSearchExpressionLabel->text(), _expressionSearchTextField);
    layout->addRow(_ui->textFieldReplaceExpressionLabel->text(), _expressionReplaceTextField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, sheet);
    layout->addRow(buttons);
    // Both buttons end in QDialog::done, and finished then reports the code. Escape or closing the
    // dialog also finishes with 0, so it takes the same path as Cancel.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { expressionSheetOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { expressionSheetCancel(); });
    QObject::connect(sheet, &QDialog::finished, this,
                     [this](int code) { expressionSheetDidEnd(code, _expressionSheetPopUp); });
    _expressionSheet = sheet;
}

void ConvertFilenamesToDataWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    makeExpressionSheet();
    setUpAutoSaveControls(
        {_ui->checkBoxOverwriteExistingInfo, _ui->checkBoxShowResultsWindow, _ui->countTotalTracksInDirectory,
         _ui->textFieldSearchExpression, _ui->textFieldReplaceExpression, _ui->popUpButtonFolderHierarchy1,
         _ui->popUpButtonFolderHierarchy2, _ui->popUpButtonFolderHierarchy3, _ui->popUpButtonFolderHierarchy4,
         _ui->popUpButtonFileName, _ui->checkBoxTryCommentFirst, _ui->textFieldSourceFolderPath});
    // Records the selection each level starts with, so that cancelling the sheet has a choice to
    // return to; otherwise it would go back to tag 0 from the initialiser.
    for (int level = 0; level < 4; ++level)
        _folderPopupPrevs[size_t(level)] = NSPopUpButtonExtensions::tagOfSelectedItem(folderPopUp(level));
    restoreFolderExpressions();

    _ui->expressionPopUpButton->setDefaultsForExpressionType(kExpressionGroupRegularExpressionPairs, true);
    _ui->expressionPopUpButton->setTextFieldForMetaData1OnChange(_ui->textFieldSearchExpression);
    _ui->expressionPopUpButton->setTextFieldForMetaData2OnChange(_ui->textFieldReplaceExpression);
    _ui->expressionPopUpButton->setDelegate([this](const QString&, const QVariantMap&) { expressionPopUpChanged(); });
    // Called by hand because the signal is connected further down; this sets the first enabled
    // state of the custom controls.
    controlChanged(_ui->popUpButtonFileName);
    observeSourceFolderChanges();

    // activated comes only from the user's choice, so selectItemWithTag in expressionSheetDidEnd
    // does not run folderPopUpChanged again. It also comes when the current item is picked again,
    // which lets the own-expression item reopen the sheet for editing.
    for (int level = 0; level < 4; ++level) {
        QComboBox* popUp = folderPopUp(level);
        QObject::connect(popUp, &QComboBox::activated, this, [this, popUp] { folderPopUpChanged(popUp); });
    }
    // Unlike activated, currentIndexChanged also follows changes made by code, so the custom
    // controls stay in step with the pop-up in that case too.
    QObject::connect(_ui->popUpButtonFileName, &QComboBox::currentIndexChanged, this,
                     [this] { controlChanged(_ui->popUpButtonFileName); });
    QObject::connect(_ui->regexEditorButton, &QPushButton::clicked, this, [this] { regexDesignerButtonClicked(); });
    QObject::connect(_ui->buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
}

// The widget names count the other way from the levels: level 0 is the pop-up ending in 4 and
// level 3 the one ending in 1. The "tag" property read by LevelOfPopUp has to give the same
// numbers, because both are used to index the per-level arrays.
QComboBox* ConvertFilenamesToDataWindowController::folderPopUp(int level) const
{
    switch (level) {
    case 0:
        return _ui->popUpButtonFolderHierarchy4;
    case 1:
        return _ui->popUpButtonFolderHierarchy3;
    case 2:
        return _ui->popUpButtonFolderHierarchy2;
    case 3:
        return _ui->popUpButtonFolderHierarchy1;
    default:
        return nullptr;
    }
}

// The checks stop at the first failure, so a call marks at most one of them. The labels are reset
// first, or a red one from an earlier call would outlast an early return.
bool ConvertFilenamesToDataWindowController::isToolSetupValid()
{
    SetControlTextColor(_ui->textFieldSearchExpressionLabel, QColor());
    SetControlTextColor(_ui->textFieldReplaceExpressionLabel, QColor());
    // Only a folder is a source here: a single file is refused, and nothing is logged.
    if (!sourcePathExists(false) || !PathIsFolder(_ui->textFieldSourceFolderPath->text())) {
        SetControlTextColor(_ui->textFieldSourceFolderPath, kMissingSourcePathColor);
        return false;
    }
    // The fixed splits bring their own patterns, so the two text fields matter for the custom
    // choice alone.
    if (NSPopUpButtonExtensions::tagOfSelectedItem(_ui->popUpButtonFileName) == kFileNameCustom) {
        if (_ui->textFieldSearchExpression->text().isEmpty()) {
            SetControlTextColor(_ui->textFieldSearchExpressionLabel, Qt::red);
            return false;
        }
        if (_ui->textFieldReplaceExpression->text().isEmpty()) {
            SetControlTextColor(_ui->textFieldReplaceExpressionLabel, Qt::red);
            return false;
        }
    }
    return true;
}

std::shared_ptr<MediaFileToolPreferences> ConvertFilenamesToDataWindowController::getPrefObjectForControls() const
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(_ui->textFieldSourceFolderPath->text());
    uint32_t options = 0;
    if (_ui->countTotalTracksInDirectory->isChecked())
        options |= Tool::kCountTotalTracksOption;
    if (_ui->checkBoxTryCommentFirst->isChecked())
        options |= Tool::kUseFinderCommentOption;
    prefs->setOptions(options);
    prefs->setFileMergeFlags(_ui->checkBoxOverwriteExistingInfo->isChecked() ? 1 : 0);
    // One character per level, starting with the file's own folder. Tags 3, 2, 10 and an unlisted
    // one give "al--". The position carries the level, so the order of the loop matters.
    QString hierarchy;
    for (int level = 0; level < 4; ++level)
        appendHierarchyPopUpSelectedValue(folderPopUp(level), &hierarchy);
    prefs->setFolderHierarchyExpressionString(hierarchy);
    // A level with its own expression is only '-' in the string above; its search and replace
    // texts travel in this list.
    prefs->setFolderExpressions(buildFolderExpressionsArray());
    if (NSPopUpButtonExtensions::tagOfSelectedItem(_ui->popUpButtonFileName) == kFileNameCustom) {
        prefs->setSearchExpressionString(FieldText(_ui->textFieldSearchExpression));
        prefs->setReplaceExpressionString(FieldText(_ui->textFieldReplaceExpression));
    } else {
        // A choice that is neither custom nor in the table stores two null strings.
        prefs->setSearchExpressionString(getSearchExpressionForPopup(_ui->popUpButtonFileName));
        prefs->setReplaceExpressionString(getReplaceExpressionForPopup(_ui->popUpButtonFileName));
    }
    return prefs;
}

// Levels without an expression are skipped, so an entry's place in the list does not tell its
// level: with expressions at 1 and 3 there are two entries, marked 1 and 3. The index is written
// into a copy, and _folderPopupDicts stays as it was.
QVariantList ConvertFilenamesToDataWindowController::buildFolderExpressionsArray() const
{
    QVariantList expressions;
    for (int level = 0; level < 4; ++level) {
        if (!_folderPopupDicts[size_t(level)])
            continue;
        QVariantMap entry = *_folderPopupDicts[size_t(level)];
        entry.insert(QLatin1String(Tool::kFolderExpressionIndexKey), level);
        expressions += entry;
    }
    return expressions;
}

// Entries that are not maps, or whose index does not convert to a number from 0 to 3, are skipped,
// which also keeps the array access in range. If two entries name one level, the later wins.
// Levels not mentioned keep what they had.
void ConvertFilenamesToDataWindowController::restoreFolderExpressions()
{
    const QVariantList stored =
        NSUserDefaultsExtensions::arrayForKey(QLatin1String(kConvertFilenamesFolderExpressionsKey));
    for (const QVariant& value : stored) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QVariant index = entry.value(QLatin1String(Tool::kFolderExpressionIndexKey));
        bool isNumber = false;
        const int level = index.toInt(&isNumber);
        if (isNumber && level >= 0 && level <= 3)
            _folderPopupDicts[size_t(level)] = entry;
    }
}

void ConvertFilenamesToDataWindowController::saveFolderExpressions() const
{
    NSUserDefaultsExtensions::setObject(buildFolderExpressionsArray(),
                                        QLatin1String(kConvertFilenamesFolderExpressionsKey));
}

// Returns a copy. A level out of range and a level without an expression both give an empty map,
// so callers cannot tell them apart.
QVariantMap ConvertFilenamesToDataWindowController::folderExpression(int level) const
{
    return level >= 0 && level <= 3 ? _folderPopupDicts[size_t(level)].value_or(QVariantMap()) : QVariantMap();
}

// The real work follows in expressionSheetDidEnd, reached through the finished signal that done
// emits.
void ConvertFilenamesToDataWindowController::expressionSheetCancel()
{
    if (_expressionSheet)
        _expressionSheet->done(0);
}

void ConvertFilenamesToDataWindowController::expressionSheetOK()
{
    if (_expressionSheet)
        _expressionSheet->done(1);
}

// Settles the choice that folderPopUpChanged left open. On Cancel the stored expression is
// untouched and the pop-up goes back: if it stood at tag 3 before, 3 is selected again. A null
// pop-up has level -1, and nothing happens.
void ConvertFilenamesToDataWindowController::expressionSheetDidEnd(int returnCode, QComboBox* popUp)
{
    const int level = LevelOfPopUp(popUp);
    if (level < 0 || level > 3)
        return;
    if (returnCode == 1) {
        // folderExpression hands over a copy made before emplace destroys the old map, so keys
        // other than the two set below survive. Returning a reference there would break this.
        QVariantMap& entry = _folderPopupDicts[size_t(level)].emplace(folderExpression(level));
        entry.insert(QLatin1String(Tool::kFolderExpressionSearchKey), FieldText(_expressionSearchTextField));
        entry.insert(QLatin1String(Tool::kFolderExpressionReplaceKey), FieldText(_expressionReplaceTextField));
        // From here on, cancelling a later edit returns to the own-expression item.
        _folderPopupPrevs[size_t(level)] = kFolderCustomExpression;
    } else {
        NSPopUpButtonExtensions::selectItemWithTag(popUp, _folderPopupPrevs[size_t(level)]);
    }
}

void ConvertFilenamesToDataWindowController::folderPopUpChanged(QComboBox* popUp)
{
    const int level = LevelOfPopUp(popUp);
    if (level < 0 || level > 3)
        return;
    const int tag = NSPopUpButtonExtensions::tagOfSelectedItem(popUp);
    if (tag == kFolderCustomExpression) {
        const QVariantMap entry = folderExpression(level);
        _expressionSearchTextField->setText(entry.value(QLatin1String(Tool::kFolderExpressionSearchKey)).toString());
        _expressionReplaceTextField->setText(entry.value(QLatin1String(Tool::kFolderExpressionReplaceKey)).toString());
        // Set before the sheet opens, because the finished handler finds the level through it.
        // open returns at once, and until the sheet ends _folderPopupPrevs still holds the earlier
        // tag that Cancel needs.
        _expressionSheetPopUp = popUp;
        _expressionSheet->open();
        _expressionSearchTextField->setFocus();
        return;
    }
    // Any other item is final at once. With the expression gone, picking the own-expression item
    // later starts with empty fields.
    _folderPopupDicts[size_t(level)].reset();
    _folderPopupPrevs[size_t(level)] = tag;
}

void ConvertFilenamesToDataWindowController::expressionPopUpChanged()
{
    SetControlTextColor(_ui->textFieldSearchExpressionLabel, QColor());
    SetControlTextColor(_ui->textFieldReplaceExpressionLabel, QColor());
}

// A new choice also clears the status text and the red labels, which belonged to an attempt with
// the previous one.
void ConvertFilenamesToDataWindowController::controlChanged(QObject* sender)
{
    if (sender != _ui->popUpButtonFileName)
        return;
    expressionPopUpChanged();
    _ui->textFieldStatus->clear();
    const bool custom = NSPopUpButtonExtensions::tagOfSelectedItem(_ui->popUpButtonFileName) == kFileNameCustom;
    for (QWidget* control :
         std::initializer_list<QWidget*>{_ui->regexEditorButton, _ui->expressionPopUpButton,
                                         _ui->textFieldSearchExpression, _ui->textFieldReplaceExpression})
        control->setEnabled(custom);
}

// Null and empty differ here: a null string leaves its field alone, while an empty one that is not
// null clears it.
void ConvertFilenamesToDataWindowController::regexExpressionDesignerOKClicked(const QString& searchExpression,
                                                                              const QString& replaceExpression)
{
    if (!searchExpression.isNull())
        _ui->textFieldSearchExpression->setText(searchExpression);
    if (!replaceExpression.isNull())
        _ui->textFieldReplaceExpression->setText(replaceExpression);
}

void ConvertFilenamesToDataWindowController::regexDesignerButtonClicked()
{
    std::shared_ptr<RegularExpressionEditorWindowController> editor = RegularExpressionEditorWindowController::make();
    // Only a weak reference is kept, so regexEditor() turns null when the last owner lets the
    // editor go. The local pointer holds it just until this method returns.
    _regexEditor = editor;
    editor->beginSheetModalForWindow(
        window(), _ui->textFieldSearchExpression->text(), _ui->textFieldReplaceExpression->text(), this,
        [this](RegularExpressionEditorWindowController*, bool ok, const QString& search, const QString& replace) {
            if (ok)
                regexExpressionDesignerOKClicked(search, replace);
        });
}

// The folder expressions are in none of the auto-saved controls, so they have to be stored
// separately here.
void ConvertFilenamesToDataWindowController::windowWillClose()
{
    saveFolderExpressions();
    ToolWindowFrame::windowWillClose();
}

// Adds exactly one character when both arguments are non-null, even for an unknown tag, since a
// missing one would shift the levels after it.
void ConvertFilenamesToDataWindowController::appendHierarchyPopUpSelectedValue(const QComboBox* popUp, QString* string)
{
    if (!popUp || !string)
        return;
    const int tag = NSPopUpButtonExtensions::tagOfSelectedItem(popUp);
    char code = '-';
    for (const FolderField& field : kFolderFields)
        if (field.tag == tag)
            code = field.code;
    string->append(QLatin1Char(code));
}

QString ConvertFilenamesToDataWindowController::getReplaceExpressionForPopup(const QComboBox* popUp)
{
    const FileNameSplit* split = SplitForPopUp(popUp);
    return split ? QString::fromLatin1(split->replace) : QString();
}

QString ConvertFilenamesToDataWindowController::getSearchExpressionForPopup(const QComboBox* popUp)
{
    const FileNameSplit* split = SplitForPopUp(popUp);
    return split ? QString::fromLatin1(split->search) : QString();
}

bool ConvertFilenamesToDataWindowController::resultsWindowWanted() const
{
    return _ui->checkBoxShowResultsWindow->isChecked();
}

QString ConvertFilenamesToDataWindowController::resultsWindowTitle() const
{
    return LocalizedString("kFileRenamerResultsTitleKey");
}

// The controls are read when the tool is made. isToolSetupValid is not called here, so an
// incomplete custom pair would be passed on as it stands.
std::shared_ptr<MediaFileTool> ConvertFilenamesToDataWindowController::makeTool()
{
    return Tool::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr);
}
