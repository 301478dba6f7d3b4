/*
 * Shows an editor's window as a sheet and lets the user save or delete named expressions through
 * two child panels. setUpSavedExpressions builds the panels and connects the buttons; a panel then
 * reports back through the callback given to MakePanel. Saving goes through the subclass's
 * addUserExpression, deleting through the pop-up, and both end in updateDeleteButton, which counts
 * the stored items. beginSheet and endSheet bracket the time in which the controller holds a
 * reference to itself.
 */
#include "app/toolwindows/SavedExpressionSheet.h"

#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "engine/UserDefaults.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// A small panel: a label, the control, Cancel and the confirming button.
QDialog* MakePanel(QWidget* parent, const QString& objectName, const QString& prompt, QWidget* control,
                   const QString& confirmTitle, std::function<void()> confirm)
{
    auto* panel = new QDialog(parent);
    panel->setObjectName(objectName);
    panel->setWindowModality(Qt::WindowModal);
    auto* layout = new QFormLayout(panel);
    // The control arrives without a parent; from here on the panel owns and deletes it.
    control->setParent(panel);
    control->setMinimumWidth(220);
    layout->addRow(new QLabel(prompt, panel), control);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, panel);
    QPushButton* confirmButton = buttons->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
    confirmButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);
    // Nothing here closes the panel on confirm, so the callback must hide it itself and can leave
    // it open when it refuses the input.
    QObject::connect(confirmButton, &QPushButton::clicked, panel, std::move(confirm));
    layout->addRow(buttons);
    return panel;
}

} // namespace

SavedExpressionSheet::~SavedExpressionSheet() = default;

void SavedExpressionSheet::setUpSavedExpressions(RegularExpressionPopUpButton* popUp, QPushButton* save,
                                                 QPushButton* remove)
{
    _popUp = popUp;
    _buttonDelete = remove;
    _panelExpressionName_textFieldName = new QLineEdit;
    _panelExpressionName_textFieldName->setObjectName(QStringLiteral("panelExpressionName_textFieldName"));
    _panelExpressionName = MakePanel(window(), QStringLiteral("panelExpressionName"),
                                     LocalizedString("kExpressionNamePromptKey"), _panelExpressionName_textFieldName,
                                     LocalizedString("kSaveKey"), [this] { namePanelButtonOKClicked(); });
    _panelExpressionDelete_popUpName = new QComboBox;
    _panelExpressionDelete_popUpName->setObjectName(QStringLiteral("panelExpressionDelete_popUpName"));
    _panelExpressionDelete = MakePanel(window(), QStringLiteral("panelExpressionDelete"),
                                       LocalizedString("kExpressionDeletePromptKey"), _panelExpressionDelete_popUpName,
                                       LocalizedString("kDeleteKey"), [this] { panelExpressionDeleteButtonDeleteClicked(); });
    QObject::connect(save, &QPushButton::clicked, this, [this] { buttonSaveClicked(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { buttonDeleteClicked(); });
}

void SavedExpressionSheet::updateDeleteButton()
{
    // The count is read from the stored default and not from the pop-up's items, so call this
    // after a change has been saved.
    if (_buttonDelete && _popUp)
        _buttonDelete->setEnabled(_popUp->totalNumberOfUserDefinedExpressions() > 0);
}

void SavedExpressionSheet::buttonSaveClicked()
{
    _panelExpressionName->open();
}

void SavedExpressionSheet::buttonDeleteClicked()
{
    const QVariant stored = NSUserDefaultsExtensions::objectForKey(QLatin1String(kExpressionsDefaultsKey));
    if (stored.typeId() != QMetaType::QVariantList)
        return;
    // The panel is reused, so the titles of the last showing go first.
    _panelExpressionDelete_popUpName->clear();
    for (const QVariant& entry : stored.toList())
        if (IsUserDefinedExpression(entry.toMap()))
            _panelExpressionDelete_popUpName->addItem(entry.toMap().value(QLatin1String(kExpressionTitleKey)).toString());
    _panelExpressionDelete->open();
}

void SavedExpressionSheet::panelExpressionDeleteButtonDeleteClicked()
{
    // The index is -1 when the panel lists nothing; then there is no removal.
    if (_panelExpressionDelete_popUpName->currentIndex() >= 0)
        _popUp->removeExpressionWithTitle(_panelExpressionDelete_popUpName->currentText());
    updateDeleteButton();
    _panelExpressionDelete->hide();
}

void SavedExpressionSheet::namePanelButtonOKClicked()
{
    const QString name = _panelExpressionName_textFieldName->text();
    // The pop-up lists just its own groups; the last test catches built-in titles of the other
    // groups. Names are compared exactly as typed.
    if (name.isEmpty() || _popUp->indexOfTitle(name) >= 0 || BuiltInExpressionTitles().contains(name))
    {
        Beep();
    }
    else
    {
        addUserExpression(name);
        _panelExpressionName->hide();
    }
    updateDeleteButton();
}

bool SavedExpressionSheet::beginSheet(QWidget* parent)
{
    if (!parent)
        return false;
    QWidget* dialog = window();
    // setParent replaces the window flags, so Qt::Dialog is passed along to keep the widget a
    // window of its own and not a child drawn inside the parent.
    dialog->setParent(parent, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // The controller must already be held by a shared_ptr. This self-reference keeps it alive
    // until endSheet drops it.
    _self = shared_from_this();
    if (auto* asDialog = qobject_cast<QDialog*>(dialog))
        asDialog->open();
    else
        dialog->show();
    return true;
}

void SavedExpressionSheet::endSheet()
{
    // _self is emptied at once, so isRunning turns false straight away, while the timer's lambda
    // holds the reference until the event loop has run it.
    if (QWidget* dialog = isWindowLoaded() ? window() : nullptr)
        dialog->hide();
    // Let go after the click that ended the sheet has been handled.
    QTimer::singleShot(0, [self = std::exchange(_self, nullptr)] {});
}
