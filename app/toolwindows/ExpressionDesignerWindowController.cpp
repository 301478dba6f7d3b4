/*
 * Runs a sheet in which an expression is typed, picked from saved ones or built with code buttons,
 * with a live sample below it. The caller may first limit the buttons with
 * disableItemsForToolType(), then opens the sheet with a starting text, a delegate and an end
 * function. Edits lead to updateSampleTextField(), while OK, Cancel and a rejected dialog all meet
 * in end(), which closes the sheet and reports once. The end function receives the text for OK and
 * a null string for a cancel.
 */
#include "app/toolwindows/ExpressionDesignerWindowController.h"

#include "ui_ExpressionDesigner.h"

#include "desktop/Categories.h"
#include "engine/EventLog.h"
#include "tags/MediaFileExpression.h"

#include <QApplication>

#include <cstdlib>

std::shared_ptr<ExpressionDesignerWindowController> ExpressionDesignerWindowController::make()
{
    return std::shared_ptr<ExpressionDesignerWindowController>(new ExpressionDesignerWindowController);
}

ExpressionDesignerWindowController::ExpressionDesignerWindowController() = default;
ExpressionDesignerWindowController::~ExpressionDesignerWindowController() = default;

QWidget* ExpressionDesignerWindowController::makeWindow()
{
    // Has to be a QDialog, because awakeFromNib() casts window() to one without a check.
    auto* dialog = new QDialog;
    _ui = std::make_unique<Ui::ExpressionDesigner>();
    _ui->setupUi(dialog);
    return dialog;
}

void ExpressionDesignerWindowController::awakeFromNib()
{
    setUpSavedExpressions(_ui->popUpButtonExpressions, _ui->buttonSave, _ui->buttonDelete);
    _ui->popUpButtonExpressions->setTextFieldForMetaData1OnChange(_ui->textFieldExpression);
    // Picking a saved expression puts its text into the field; this call then refreshes the
    // sample.
    _ui->popUpButtonExpressions->setDelegate(
        [this](const QString&, const QVariantMap&) { updateSampleTextField(_ui->textFieldExpression->text()); });
    QObject::connect(_ui->textFieldExpression, &QLineEdit::textChanged, this,
                     [this](const QString& text) { updateSampleTextField(text); });
    QObject::connect(_ui->checkBoxSmartMissingItemHandling, &QCheckBox::toggled, this,
                     [this] { updateSampleTextField(_ui->textFieldExpression->text()); });
    for (QPushButton* button : codeButtons())
    {
        button->setFocusPolicy(Qt::NoFocus); // the expression field keeps its selection
        QObject::connect(button, &QPushButton::clicked, this, [this, button] { expressionItemButtonClicked(button); });
    }
    QObject::connect(_ui->buttonOK, &QPushButton::clicked, this, [this] { buttonOKClicked(); });
    QObject::connect(_ui->buttonCancel, &QPushButton::clicked, this, [this] { buttonCancelClicked(); });
    // Escape rejects a QDialog without a click on Cancel, so the rejection is routed the same way
    // and the caller still hears of it. If both arrive, end() ignores the one that finds the sheet
    // no longer running.
    QObject::connect(static_cast<QDialog*>(window()), &QDialog::rejected, this, [this] { buttonCancelClicked(); });
}

QLineEdit* ExpressionDesignerWindowController::expressionField() const { return _ui ? _ui->textFieldExpression : nullptr; }
QLineEdit* ExpressionDesignerWindowController::sampleField() const { return _ui ? _ui->textFieldSampleExpression : nullptr; }
QCheckBox* ExpressionDesignerWindowController::smartMissingItemHandlingCheckBox() const
{
    return _ui ? _ui->checkBoxSmartMissingItemHandling : nullptr;
}

QList<QPushButton*> ExpressionDesignerWindowController::codeButtons() const
{
    QList<QPushButton*> buttons;
    if (!_ui)
        return buttons;
    // findChildren() also returns subclasses of QPushButton. Comparing the meta-object keeps the
    // plain buttons and leaves out any subclass that declares Q_OBJECT.
    for (QPushButton* button : _ui->groupBoxButtons->findChildren<QPushButton*>())
        if (button->metaObject() == &QPushButton::staticMetaObject)
            buttons += button;
    return buttons;
}

void ExpressionDesignerWindowController::beginSheetModalForWindow(QWidget* parent, const QString& startingExpression,
                                                                  QObject* delegate, DidEndFunction didEndSelector)
{
    // Without a parent nothing is stored or opened, and the end function is not called.
    if (!parent)
        return;
    _modalDelegate = delegate;
    _didEndSelector = std::move(didEndSelector);
    loadWindow();
    // Null keeps the text already in the field, whereas an empty string clears it.
    if (!startingExpression.isNull())
        _ui->textFieldExpression->setText(startingExpression);
    // QLineEdit sends no textChanged when the text stays the same, so the sample is refreshed
    // explicitly.
    updateSampleTextField(_ui->textFieldExpression->text());
    beginSheet(parent);
}

void ExpressionDesignerWindowController::updateSampleTextField(const QString& expression)
{
    if (expression.isEmpty() || !_ui)
        return;
    MediaFileExpressionData data;
    MediaFileExpressionDataInitExamples(&data);
    if (_ui->checkBoxSmartMissingItemHandling->isChecked())
        data.options |= kMediaFileExpressionDropEmptyFields;
    char* text = nullptr;
    const OSStatus status = MediaFileExpressionParse(expression.toUtf8().constData(), &data, &text);
    QPalette palette = _ui->textFieldSampleExpression->palette();
    if (status == 0)
    {
        _ui->textFieldSampleExpression->setText(text ? QString::fromUtf8(text) : QString());
        palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    }
    else
    {
        // The text is left alone, so the last good sample stays visible in red while an expression
        // is half typed.
        palette.setColor(QPalette::Text, Qt::red);
    }
    _ui->textFieldSampleExpression->setPalette(palette);
    std::free(text);
    MediaFileExpressionDataRelease(&data);
}

void ExpressionDesignerWindowController::expressionItemButtonClicked(QPushButton* button)
{
    if (button)
    {
        // The code to insert sits in a dynamic property of the button. A button without one logs a
        // warning and leaves the expression unchanged.
        const QVariant code = button->property("alternateTitle");
        if (code.toString().isEmpty())
            AddWarningLogEntry(nullptr, "[%s] no expression constant defined for button.", qUtf8Printable(className()));
        else
            NSTextFieldExtensions::replaceSelectionWithString(_ui->textFieldExpression, code.toString());
    }
    updateSampleTextField(_ui->textFieldExpression->text());
}

void ExpressionDesignerWindowController::enableAllItems()
{
    for (QPushButton* button : codeButtons())
        button->setEnabled(true);
}

void ExpressionDesignerWindowController::disableItemsForToolType(unsigned type)
{
    // The buttons and the pop-up are needed before the sheet opens, so the window is loaded here.
    loadWindow();
    // The bits are tested in turn: with both set, file naming wins, and with neither, nothing
    // changes.
    if (type & kToolTypeFileNaming)
    {
        // The first three are two characters each, a backslash and a letter, as the buttons store
        // them, not control characters.
        static const QStringList notInNames{QStringLiteral("\\t"), QStringLiteral("\\n"), QStringLiteral("\\r"),
                                            QStringLiteral("%p"), QStringLiteral("%f")};
        for (QPushButton* button : codeButtons())
            if (notInNames.contains(button->property("alternateTitle").toString()))
                button->setEnabled(false);
        _ui->popUpButtonExpressions->setDefaultsForExpressionType(kExpressionGroupFileNames, true);
    }
    else if (type & kToolTypeCatalogLines)
    {
        // Undoes an earlier file-naming restriction, which only ever disables buttons.
        enableAllItems();
        _ui->popUpButtonExpressions->setDefaultsForExpressionType(kExpressionGroupCatalogLines, true);
    }
}

void ExpressionDesignerWindowController::addUserExpression(const QString& name)
{
    _ui->popUpButtonExpressions->addNewItemWithTitle(name, _ui->textFieldExpression->text(), QString(), true);
}

void ExpressionDesignerWindowController::buttonOKClicked()
{
    end(_ui->textFieldExpression->text());
}

void ExpressionDesignerWindowController::buttonCancelClicked()
{
    // The null string is what tells the end function that nothing was chosen.
    end(QString());
}

void ExpressionDesignerWindowController::end(const QString& expression)
{
    // Makes a second call harmless, so the end function runs at most once per sheet.
    if (!isRunning())
        return;
    // The function is moved out and the member emptied before the call, so nothing of this session
    // remains if the end function starts another.
    DidEndFunction didEnd = std::exchange(_didEndSelector, nullptr);
    // Read before the pointer is cleared on the next line. A delegate destroyed meanwhile means
    // the function may hold a dangling this, so it is not called.
    const bool delegateAlive = !_modalDelegate.isNull();
    _modalDelegate = nullptr;
    // The end function may read the controls; the controller lives until the next turn.
    endSheet();
    if (didEnd && delegateAlive)
        didEnd(this, expression);
}
