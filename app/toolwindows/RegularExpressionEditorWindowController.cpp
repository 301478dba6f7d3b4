/*
 * Runs the sheet in which a search and replace pair is tried out on a sample file name.
 * beginSheetModalForWindow loads the window, fills the fields and shows the sheet. From then on a
 * change to the search, replace or sample text goes to updateSampleTextField, which applies the
 * pair to a temporary example media file and shows the tags it yields. OK, Cancel and a rejected
 * dialog all finish in end, which stores the sample, closes the sheet and reports once to the
 * caller's function.
 */
#include "app/toolwindows/RegularExpressionEditorWindowController.h"

#include "ui_RegularExpressionEditorWindowController.h"

#include "app/common/ControlFunctions.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFileExpression.h"

namespace
{

// Each name completes "textFieldOutput" to the object name of a field in the form. A field renamed
// there is no longer found and clearOutputFields passes over it.
constexpr const char* kOutputNames[] = {"Artist", "Album", "Title", "Composer",
                                        "Genre",  "Year",  "TrackNumber", "TotalTracks"};

} // namespace

std::shared_ptr<RegularExpressionEditorWindowController> RegularExpressionEditorWindowController::make()
{
    return std::shared_ptr<RegularExpressionEditorWindowController>(new RegularExpressionEditorWindowController);
}

RegularExpressionEditorWindowController::RegularExpressionEditorWindowController() = default;
RegularExpressionEditorWindowController::~RegularExpressionEditorWindowController() = default;

QWidget* RegularExpressionEditorWindowController::makeWindow()
{
    // Has to be a QDialog: awakeFromNib casts the window to that type to connect its rejected
    // signal.
    auto* dialog = new QDialog;
    _ui = std::make_unique<Ui::RegularExpressionEditorWindowController>();
    _ui->setupUi(dialog);
    return dialog;
}

void RegularExpressionEditorWindowController::awakeFromNib()
{
    setUpSavedExpressions(_ui->expressionPopUpButton, _ui->buttonSave, _ui->buttonDelete);
    _ui->expressionPopUpButton->setTextFieldForMetaData1OnChange(_ui->textFieldSearchExpression);
    _ui->expressionPopUpButton->setTextFieldForMetaData2OnChange(_ui->textFieldReplaceExpression);
    _ui->expressionPopUpButton->setDelegate([this](const QString&, const QVariantMap&) { updateSampleTextField(); });
    for (QLineEdit* field : {_ui->textFieldSearchExpression, _ui->textFieldReplaceExpression, _ui->textFieldInput})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { updateSampleTextField(); });
    QObject::connect(_ui->buttonOK, &QPushButton::clicked, this, [this] { buttonOKClicked(); });
    QObject::connect(_ui->buttonCancel, &QPushButton::clicked, this, [this] { buttonCancelClicked(); });
    // Catches a dialog dismissed without the buttons, for instance with Escape, so that the caller
    // hears of it as a cancel.
    QObject::connect(static_cast<QDialog*>(window()), &QDialog::rejected, this, [this] { buttonCancelClicked(); });
}

// These three accessors return null until the window has been built.
QLineEdit* RegularExpressionEditorWindowController::searchField() const { return _ui ? _ui->textFieldSearchExpression : nullptr; }
QLineEdit* RegularExpressionEditorWindowController::replaceField() const { return _ui ? _ui->textFieldReplaceExpression : nullptr; }
QLineEdit* RegularExpressionEditorWindowController::inputField() const { return _ui ? _ui->textFieldInput : nullptr; }

QLineEdit* RegularExpressionEditorWindowController::outputField(const QString& name) const
{
    return isWindowLoaded() ? const_cast<RegularExpressionEditorWindowController*>(this)->outlet<QLineEdit>(
                                  qPrintable(QStringLiteral("textFieldOutput") + name))
                            : nullptr;
}

void RegularExpressionEditorWindowController::beginSheetModalForWindow(QWidget* parent, const QString& searchExpression,
                                                                       const QString& replaceExpression,
                                                                       QObject* delegate, DidEndFunction didEnd)
{
    // Without a parent the function returns at once, and didEnd is not called.
    if (!parent)
        return;
    _modalDelegate = delegate;
    _didEnd = std::move(didEnd);
    // Must come before the first use of _ui, which is empty until the window is loaded.
    loadWindow();
    const QVariant input = NSUserDefaultsExtensions::objectForKey(QLatin1String(kRegularExpressionSampleInputKey));
    if (input.typeId() == QMetaType::QString)
        _ui->textFieldInput->setText(input.toString());
    // A null string keeps the present text, whereas an empty but non-null one clears the field.
    if (!searchExpression.isNull())
        _ui->textFieldSearchExpression->setText(searchExpression);
    if (!replaceExpression.isNull())
        _ui->textFieldReplaceExpression->setText(replaceExpression);
    _ui->expressionPopUpButton->setDefaultsForExpressionType(kExpressionGroupRegularExpressionPairs, true);
    // Called explicitly because textChanged fires only when a text really differs; reopening with
    // the same strings would otherwise not refresh the result.
    updateSampleTextField();
    updateDeleteButton();
    beginSheet(parent);
}

void RegularExpressionEditorWindowController::clearOutputFields()
{
    for (const char* name : kOutputNames)
        if (QLineEdit* field = outputField(QLatin1String(name)))
            field->clear();
}

void RegularExpressionEditorWindowController::updateSampleTextField()
{
    // Nothing to update before the window is built.
    if (!_ui)
        return;
    QString name = _ui->textFieldInput->text();
    if (name.isEmpty())
    {
        clearOutputFields();
        return;
    }
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts an extension of up to four characters. "Song.flac" has 9 characters and its dot at 4,
    // so 9 - 4 - 1 = 4 and "Song" remains. In "01.Intro" five characters follow the dot, and the
    // name stays whole. A short ending that is no extension goes too: "No.5" becomes "No".
    if (dot >= 0 && name.size() - dot - 1 <= 4)
        name.truncate(dot);

    MediaFileRef example = nullptr;
    // From here on the example must be closed, so the code below has no early return before
    // MediaFileClose.
    if (MediaFileCreateExample(&example) != 0 || !example)
    {
        clearOutputFields();
        return;
    }
    // Only what the pair produces shows (the band too, which an empty artist reads as).
    for (MediaFileDataID id : {kMediaFileDataIDArtist, kMediaFileDataIDAlbum, kMediaFileDataIDTitle,
                               kMediaFileDataIDGenre, kMediaFileDataIDComposer, kMediaFileDataIDBandOrOrchestra})
        MediaFileSetString(example, id, "");
    // The numbers are reset as well, or values the example came with could pass for results of the
    // pair.
    for (MediaFileDataID id : {kMediaFileDataIDYear, kMediaFileDataIDTrackNumber, kMediaFileDataIDTotalTracks})
        MediaFileSetInteger(example, id, 0);

    // Held in a variable so that pointer and length describe the same bytes. The length counts
    // UTF-8 bytes and not characters: "é" counts as 2.
    const QByteArray text = name.toUtf8();
    const OSStatus status = MediaFilePopulateFromTextSimple(
        example, text.constData(), int32_t(text.size()), _ui->textFieldSearchExpression->text().toUtf8().constData(), 0,
        _ui->textFieldReplaceExpression->text().toUtf8().constData(), kMediaFileMergeOverwrite);
    if (status == 0)
    {
        LoadControlFromMediaFileString(kMediaFileDataIDArtist, example, _ui->textFieldOutputArtist, nullptr);
        LoadControlFromMediaFileString(kMediaFileDataIDAlbum, example, _ui->textFieldOutputAlbum, nullptr);
        LoadControlFromMediaFileString(kMediaFileDataIDTitle, example, _ui->textFieldOutputTitle, nullptr);
        LoadControlFromMediaFileString(kMediaFileDataIDComposer, example, _ui->textFieldOutputComposer, nullptr);
        LoadControlFromMediaFileString(kMediaFileDataIDGenre, example, _ui->textFieldOutputGenre, nullptr);
        LoadControlFromMediaFileInteger(kMediaFileDataIDYear, example, _ui->textFieldOutputYear, nullptr);
        LoadControlFromMediaFileInteger(kMediaFileDataIDTrackNumber, example, _ui->textFieldOutputTrackNumber, nullptr);
        LoadControlFromMediaFileInteger(kMediaFileDataIDTotalTracks, example, _ui->textFieldOutputTotalTracks, nullptr);
    }
    else
    {
        // Clears the result of the previous pair, which would otherwise stay on show beside a
        // pattern that failed.
        clearOutputFields();
    }
    // Runs after success and failure alike; if closing fails, even fields just filled are emptied.
    if (MediaFileClose(example) != 0)
        clearOutputFields();
}

void RegularExpressionEditorWindowController::addUserExpression(const QString& name)
{
    // Saves what the two fields hold now, including edits made since a saved pair was chosen.
    _ui->expressionPopUpButton->addNewItemWithTitle(name, _ui->textFieldSearchExpression->text(),
                                                    _ui->textFieldReplaceExpression->text(), true);
}

void RegularExpressionEditorWindowController::buttonOKClicked()
{
    end(true);
}

void RegularExpressionEditorWindowController::buttonCancelClicked()
{
    end(false);
}

void RegularExpressionEditorWindowController::end(bool ok)
{
    // Ignores a further call once the sheet has ended, since a button and the rejected signal may
    // both lead here.
    if (!isRunning())
        return;
    // The sample is remembered after Cancel too; only the pair is discarded then.
    NSUserDefaultsExtensions::setObject(_ui->textFieldInput->text(), QLatin1String(kRegularExpressionSampleInputKey));
    // Emptied before the function is called, so it runs at most once and may itself open the
    // editor again with a new function.
    DidEndFunction didEnd = std::exchange(_didEnd, nullptr);
    // Read before the pointer is reset. If the delegate was destroyed while the sheet was open, or
    // was null from the start, didEnd is not called.
    const bool delegateAlive = !_modalDelegate.isNull();
    _modalDelegate = nullptr;
    // The sheet closes before the caller is told, so the caller's function does not run with it
    // still open.
    endSheet();
    if (didEnd && delegateAlive)
        didEnd(this, ok, ok ? _ui->textFieldSearchExpression->text() : QString(),
               ok ? _ui->textFieldReplaceExpression->text() : QString());
}
