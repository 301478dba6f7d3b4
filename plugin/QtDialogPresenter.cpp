/*
 * Shows toolbox dialog records as Qt windows and brings the user's input back into the records.
 * The first show builds a window with widgets for the items' controls, and update copies the
 * record's state into them. runModal then waits in a nested event loop until an item is hit, and
 * takes back the edit texts, focus and selection. A window must have been made by show before
 * runModal can do anything, and it lives until dispose. Alerts bypass the records and run as
 * message boxes.
 */
#include "plugin/QtDialogPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <tuple>

namespace
{

// The dialog window: Escape and closing hit the cancel item, Return and Enter the default one.
class DialogWindow : public QDialog
{
  public:
    DialogWindow(DialogRef dialog) : dialog_(dialog) {}
    DialogRef dialog_;
    // The number of the item last hit, counted from 1; 0 means none yet.
    DialogItemIndex hit = 0;
    // Points at the loop on runModal's stack, and is null while no modal run is going on.
    QEventLoop* loop = nullptr;
    // The focus item and selection the widgets were last brought to or taken from: the widgets'
    // own focus is changed only when the records ask for another.
    std::tuple<int16_t, int16_t, int16_t> syncedFocus{-1, -1, -1};

    void hitItem(DialogItemIndex item)
    {
        // A dialog whose cancel item is 0 thus ignores Escape and the close box.
        if (item <= 0)
            return;
        hit = item;
        if (loop)
            loop->quit();
    }

  protected:
    // The base class is not called, as it would hide the window; whoever called runModal decides
    // what happens to the window after a hit.
    void reject() override { hitItem(dialog_->cancelItem); }
    void closeEvent(QCloseEvent* event) override
    {
        // Refusing the event keeps the window open, so closing it is just another way to hit the
        // cancel item.
        event->ignore();
        hitItem(dialog_->cancelItem);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // With no default item the key goes on to QDialog's own handling.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && dialog_->defaultItem) {
            hitItem(dialog_->defaultItem);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            hitItem(dialog_->cancelItem);
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

DialogWindow* Window(DialogRef dialog)
{
    return static_cast<DialogWindow*>(dialog ? dialog->presenterData : nullptr);
}

QString Text(const std::string& bytes)
{
    return PascalBytesToQString(bytes.data(), bytes.size());
}

QWidget* ItemWidget(DialogRef dialog, size_t index)
{
    DialogWindow* window = Window(dialog);
    if (!window)
        return nullptr;
    // Widgets are found by object name, so item names must be unique within a dialog; with a
    // repeated name both items would get the same widget.
    return window->findChild<QWidget*>(QString::fromStdString(dialog->items[index].name));
}

} // namespace

bool QtEventSource::nextEvent(uint16_t, EventRecord*)
{
    // No event is handed out here; the widgets receive their input through Qt's event loop.
    return false;
}

bool QtEventSource::nextMouseSample()
{
    // Qt updates the button state only as it handles events, so a caller polling for the release
    // would never see it without this. It works through pending events for at most about 10 ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

Point QtEventSource::mouse()
{
    // Screen coordinates, not those of a window, narrowed to 16 bits.
    QPoint at = QCursor::pos();
    return MakePoint(int16_t(at.x()), int16_t(at.y()));
}

QtDialogPresenter::QtDialogPresenter(std::map<int16_t, QString> windowNames) : names_(std::move(windowNames)) {}
QtDialogPresenter::~QtDialogPresenter() = default;

QDialog* QtDialogPresenter::WindowOf(DialogRef dialog)
{
    return Window(dialog);
}

QDialog* QtDialogPresenter::make(DialogRef dialog)
{
    // The widgets made below are children of this window and are deleted with it. Their handlers
    // hold plain pointers to the controls, so the controls must stay alive as long as the window
    // can take input.
    auto* window = new DialogWindow(dialog);
    dialog->presenterData = window;
    auto name = names_.find(dialog->resourceID);
    window->setObjectName(name != names_.end() ? name->second : QStringLiteral("Dialog"));
    window->setWindowTitle(Text(dialog->title));
    window->setFixedSize(RectWidth(dialog->portRect), RectHeight(dialog->portRect));
    for (size_t i = 0; i < dialog->items.size(); ++i) {
        const DialogItemRecord& rec = dialog->items[i];
        ControlRef c = rec.control;
        // An item without a control gets no widget, and update passes over it.
        if (!c)
            continue;
        auto item = DialogItemIndex(i + 1);
        QWidget* widget = nullptr;
        switch (c->kind) {
        case ControlKind::editText: {
            auto* edit = new QLineEdit(window);
            // textEdited fires for the user's typing but not for setText, so update can fill the
            // field without writing back into the record.
            QObject::connect(edit, &QLineEdit::textEdited, edit,
                             [c](const QString& text) { c->text = text.toUtf8().toStdString(); });
            widget = edit;
            break;
        }
        case ControlKind::popup: {
            auto* combo = new QComboBox(window);
            // activated fires only when the user picks an entry, even the one already shown.
            // Control values count from 1, so picking index 0 stores 1, and it is stored before
            // the hit so that the caller reads the new value.
            QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [window, c, item](int index) {
                c->value = index + 1;
                window->hitItem(item);
            });
            widget = combo;
            break;
        }
        case ControlKind::button: {
            auto* button = new QPushButton(window);
            // Otherwise Qt would make whichever button has the focus the default one, in place of
            // the record's default item.
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, button, [window, item] { window->hitItem(item); });
            widget = button;
            break;
        }
        case ControlKind::checkBox: {
            auto* box = new QCheckBox(window);
            // The click only reports the hit and leaves the control's value alone; the next update
            // sets the box to whatever value the record then holds.
            QObject::connect(box, &QCheckBox::clicked, box, [window, item] { window->hitItem(item); });
            widget = box;
            break;
        }
        case ControlKind::radioButton: {
            auto* radio = new QRadioButton(window);
            // Qt would otherwise uncheck the other radio buttons of the window by itself; here the
            // record values decide which are on.
            radio->setAutoExclusive(false);
            QObject::connect(radio, &QRadioButton::clicked, radio, [window, item] { window->hitItem(item); });
            widget = radio;
            break;
        }
        case ControlKind::staticText:
            widget = new QLabel(window);
            break;
        default:
            // Goes on to the next item of the loop, so a control of another kind has no widget.
            continue;
        }
        // This is the name by which ItemWidget finds the widget again.
        widget->setObjectName(QString::fromStdString(rec.name));
        widget->setGeometry(QRectFromRect(rec.rect));
    }
    return window;
}

void QtDialogPresenter::show(DialogRef dialog)
{
    QDialog* window = Window(dialog) ? Window(dialog) : make(dialog);
    // Filled before it is shown, so the window does not first appear with empty widgets.
    update(dialog);
    window->move(dialog->globalOrigin.h, dialog->globalOrigin.v);
    window->show();
    window->activateWindow();
}

void QtDialogPresenter::hide(DialogRef dialog)
{
    if (QDialog* window = Window(dialog))
        window->hide();
}

void QtDialogPresenter::update(DialogRef dialog)
{
    DialogWindow* window = Window(dialog);
    if (!window)
        return;
    // Applied at the end: the focus and selection the widgets now show.
    struct Synced {
        // The destructor runs when update returns. Setting the tuple earlier would make the focus
        // comparison in the item loop see no change.
        DialogWindow* window;
        DialogRef dialog;
        ~Synced() { window->syncedFocus = std::make_tuple(dialog->focusItem, dialog->selStart, dialog->selEnd); }
    } synced{window, dialog};
    for (size_t i = 0; i < dialog->items.size(); ++i) {
        ControlRef c = dialog->items[i].control;
        QWidget* widget = ItemWidget(dialog, i);
        if (!c || !widget)
            continue;
        // A highlight of 255 marks a control as inactive, whatever its enabled flag says.
        bool enabled = !(dialog->items[i].type & kItemDisableBit) && c->enabled && c->hilite != 255;
        // Labels are left enabled, so that static text is not greyed.
        if (c->kind != ControlKind::staticText)
            widget->setEnabled(enabled);
        widget->setVisible(c->visible);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QString text = Text(c->text);
            // setText moves the cursor to the end and drops the selection, so it is called only
            // for a text that differs.
            if (edit->text() != text)
                edit->setText(text);
            // Compared with what was last synchronised, not with the widget, so an update for some
            // other change leaves the user's cursor where it is.
            bool focusAsked =
                std::make_tuple(dialog->focusItem, dialog->selStart, dialog->selEnd) != window->syncedFocus;
            if (focusAsked && dialog->focusItem == DialogItemIndex(i + 1) && dialog->editActive) {
                edit->setFocus();
                QByteArray bytes = QByteArray::fromStdString(c->text);
                // The record counts the selection in UTF-8 bytes, the widget in UTF-16 units. In
                // "Café.txt" a selEnd of 5 covers "Café", which is 4 units, so 4 characters are
                // selected.
                int start = QString::fromUtf8(bytes.left(dialog->selStart)).size();
                int end = QString::fromUtf8(bytes.left(dialog->selEnd)).size();
                edit->setSelection(start, end - start);
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QStringList entries;
            if (c->menu)
                for (const MenuItemRecord& entry : c->menu->items)
                    entries << Text(entry.text);
            QStringList shown;
            for (int k = 0; k < combo->count(); ++k)
                shown << combo->itemText(k);
            // The list is rebuilt only when its entries changed.
            if (shown != entries) {
                combo->clear();
                combo->addItems(entries);
            }
            // A value of 1 shows the first entry, and 0 gives index -1, no entry. Setting the
            // index does not emit activated, so it causes no hit.
            combo->setCurrentIndex(c->value - 1);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(Text(c->title));
            button->setDefault(dialog->defaultItem == DialogItemIndex(i + 1));
            // Any highlight other than 0 and 255 draws the button pressed.
            button->setDown(c->hilite != 0 && c->hilite != 255);
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setText(Text(c->title));
            // 0 is off, 1 is on and any other value, such as 2, shows the mixed state.
            check->setCheckState(c->value == 0 ? Qt::Unchecked : c->value == 1 ? Qt::Checked : Qt::PartiallyChecked);
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            radio->setText(Text(c->title));
            radio->setChecked(c->value != 0);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(Text(c->text));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

DialogItemIndex QtDialogPresenter::runModal(DialogRef dialog)
{
    DialogWindow* window = Window(dialog);
    if (!window)
        return 0;
    // The window may be deleted while the loop runs; the guard then turns null and the run ends as
    // a cancel, without touching the window.
    QPointer<DialogWindow> guard(window);
    QEventLoop loop;
    // Clears a hit left from an earlier run or made while no loop was running.
    window->hit = 0;
    window->loop = &loop;
    window->setModal(true);
    if (!window->isVisible())
        window->show();
    loop.exec();
    if (!guard)
        return dialog->cancelItem;
    // The loop dies with this call, so a later hit must not reach it.
    window->loop = nullptr;
    // The widgets hold the latest texts (the records take them whole) and the focus.
    for (size_t i = 0; i < dialog->items.size(); ++i) {
        auto* edit = qobject_cast<QLineEdit*>(ItemWidget(dialog, i));
        if (!edit)
            continue;
        dialog->items[i].control->text = edit->text().toUtf8().toStdString();
        // When a button has the focus no edit field matches, and the record keeps its earlier
        // focus item and selection.
        if (edit == window->focusWidget()) {
            dialog->focusItem = DialogItemIndex(i + 1);
            // Without a selection both ends become the cursor position, an empty range.
            int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            int length = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
            // The reverse of the conversion in update: a cursor after the 4 characters of "Café"
            // is stored as 5 bytes.
            dialog->selStart = int16_t(edit->text().left(start).toUtf8().size());
            dialog->selEnd = int16_t(edit->text().left(start + length).toUtf8().size());
        }
    }
    // Marks this state as already shown, so the next update moves the focus or selection only if
    // the caller changed them in between.
    window->syncedFocus = std::make_tuple(dialog->focusItem, dialog->selStart, dialog->selEnd);
    return window->hit;
}

void QtDialogPresenter::dispose(DialogRef dialog)
{
    delete Window(dialog);
    // With the pointer cleared, a later show builds a new window instead of using the deleted one.
    dialog->presenterData = nullptr;
}

DialogItemIndex QtDialogPresenter::runAlert(AlertType type, const StandardAlertTexts& texts)
{
    DialogRef front = GetDialogFromWindow(FrontWindow());
    QWidget* parent = front ? WindowOf(front) : nullptr;
    const QMessageBox::Icon icon = type == kAlertStopAlert      ? QMessageBox::Critical
                                   : type == kAlertCautionAlert ? QMessageBox::Warning
                                   : type == kAlertNoteAlert    ? QMessageBox::Information
                                                                : QMessageBox::NoIcon;
    // A hidden dialog is not used as parent; the box then stands alone and blocks the whole
    // application rather than one window.
    QMessageBox box(icon, QString(), QString::fromStdString(texts.error), QMessageBox::NoButton,
                    parent && parent->isVisible() ? parent : nullptr);
    box.setObjectName(QStringLiteral("StandardAlert"));
    box.setInformativeText(QString::fromStdString(texts.explanation));
    box.setWindowModality(box.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    const bool noButtons = texts.defaultText.empty() && texts.cancelText.empty() && texts.otherText.empty();
    // Made even when there is no default text, because the code below needs it as default button
    // and as the fallback for Escape; it is then hidden if another button has a text.
    QPushButton* okButton = box.addButton(noButtons ? QStringLiteral("OK") : QString::fromStdString(texts.defaultText),
                                          QMessageBox::AcceptRole);
    if (!noButtons && texts.defaultText.empty())
        okButton->hide();
    QPushButton* otherButton = texts.otherText.empty()
                                   ? nullptr
                                   : box.addButton(QString::fromStdString(texts.otherText), QMessageBox::ActionRole);
    QPushButton* cancelButton = texts.cancelText.empty()
                                    ? nullptr
                                    : box.addButton(QString::fromStdString(texts.cancelText), QMessageBox::RejectRole);
    box.setDefaultButton(okButton);
    // Escape and closing are Cancel when there is one, else the default.
    box.setEscapeButton(cancelButton ? cancelButton : okButton);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // otherButton is null when there is no such text, so without the first test a box ended with
    // no clicked button would be reported as Other.
    if (clicked && clicked == otherButton)
        return kAlertStdAlertOtherButton;
    if (clicked == okButton)
        return kAlertStdAlertOKButton;
    // Reached for the cancel button, or when no button was recorded; the latter counts as Cancel
    // if the alert has one, else as OK.
    return cancelButton ? kAlertStdAlertCancelButton : kAlertStdAlertOKButton;
}
