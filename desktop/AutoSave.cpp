/*
 * Saves the state of registered controls in the user defaults, as one map per autosave name, and
 * puts it back. The registry lists key and control pairs under each name; the window variants read
 * that name from a property of the window, so SetFrameAutosaveName must run before a control is
 * registered for the window. saveAutoSaveObject turns a control into a value and
 * restoreAutoSaveObject takes the same form back, so a change to one kind of control has to be
 * made in both. The registry does not own the controls.
 */
#include "desktop/AutoSave.h"

#include "desktop/ImageView.h"
#include "engine/UserDefaults.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTextEdit>
#include <QVector>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <utility>

namespace
{

constexpr char kFrameAutosaveNameProperty[] = "frameAutosaveName";
// A combo box with this property set to true is saved as its plain text, without a history.
constexpr char kUsesDataSourceProperty[] = "usesDataSource";
// Counts the current text too, so at most nine older entries are kept.
constexpr int kHistoryLength = 10;

// name -> (key, control) in the order the keys were registered.
using Entries = QVector<std::pair<QString, QPointer<QObject>>>;
// Built on first use. The reference lets callers add to it, but operator[] also creates a missing
// name, which is why the save and restore functions ask contains() first.
QHash<QString, Entries>& Registry()
{
    static QHash<QString, Entries> registry;
    return registry;
}

// Tests the stored type itself and not whether it could be converted, so the string "1" is not a
// number here.
bool IsNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool IsString(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool IsHistoryCombo(const QComboBox* combo)
{
    return combo->isEditable() && !combo->property(kUsesDataSourceProperty).toBool();
}

// Gives -1 for a partially checked box, 0 for off and 1 for on; restoring reads a negative value
// back as partially checked.
int ButtonState(const QAbstractButton* button)
{
    if (auto* check = qobject_cast<const QCheckBox*>(button); check && check->checkState() == Qt::PartiallyChecked)
        return -1;
    return button->isChecked() ? 1 : 0;
}

} // namespace

QVariant NSUserDefaultsAutoSave::saveAutoSaveObject(const QObject* control)
{
    if (!control)
        return {};
    if (auto* combo = qobject_cast<const QComboBox*>(control)) {
        if (IsHistoryCombo(combo)) {
            // The current text moves to the front and its other copies go: A, B, C with B showing
            // is saved as B, A, C. With twelve items and a newly typed text, that text and the
            // first nine items remain.
            const QString current = combo->currentText();
            QStringList history;
            for (int i = 0; i < combo->count(); ++i)
                if (combo->itemText(i) != current)
                    history << combo->itemText(i);
            history = history.mid(0, kHistoryLength - 1);
            history.prepend(current);
            return history;
        }
        if (combo->isEditable())
            return combo->currentText();
        // A fixed list is saved by position, so reordering its items changes what a stored value
        // selects.
        return qint64(combo->currentIndex());
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return qint64(ButtonState(button));
    // Saved by id, so the ids must be the same in the next run. Ids that QButtonGroup assigns
    // itself depend on the order in which the buttons were added.
    if (auto* group = qobject_cast<const QButtonGroup*>(control))
        return double(group->checkedId());
    if (auto* image = qobject_cast<const ImageView*>(control)) {
        QByteArray png;
        if (image->hasImage()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image->image().save(&buffer, "PNG");
        }
        // Empty data stands for a view without an image; restoring it returns false and leaves the
        // view as it is.
        return png.isNull() ? QByteArray("") : png;
    }
    if (auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return double(slider->value());
    if (auto* doubleSpin = qobject_cast<const QDoubleSpinBox*>(control))
        return doubleSpin->value();
    if (auto* spin = qobject_cast<const QSpinBox*>(control))
        return double(spin->value());
    if (auto* text = qobject_cast<const QTextEdit*>(control))
        return text->toPlainText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    // The page's object name is saved, not its index, so pages can be moved without spoiling
    // stored settings.
    if (auto* tabs = qobject_cast<const QTabWidget*>(control))
        return tabs->currentWidget() ? tabs->currentWidget()->objectName() : QString();
    // An invalid value marks a kind of control that is not handled; saveAutoSaveObjectsForName
    // leaves it out of the map.
    return {};
}

// Returns true when the value was handled for the control. A value of the wrong type is logged and
// refused; an empty or out-of-range one, such as a combo index past the end, returns false without
// a log line.
bool NSUserDefaultsAutoSave::restoreAutoSaveObject(QObject* control, const QVariant& value)
{
    if (!control)
        return false;
    // A value of a type or shape the control cannot take: the control keeps its state.
    auto refuse = [] {
        fprintf(stderr, "Exception throwing restoring auto-save preferences. Resetting to defaults.\n");
        return false;
    };
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (IsHistoryCombo(combo)) {
            const int type = value.metaType().id();
            if (type != QMetaType::QVariantList && type != QMetaType::QStringList)
                return refuse();
            // Both list types are accepted and read as one. Every item is checked before the combo
            // box is cleared, so one bad item leaves the old history whole.
            const QVariantList items = value.toList();
            QStringList history;
            for (const QVariant& item : items) {
                if (!IsString(item))
                    return refuse();
                history << item.toString();
            }
            if (history.isEmpty())
                return false;
            combo->clear();
            combo->addItems(history);
            // The first entry is the text that was showing when the history was saved.
            combo->setEditText(history.constFirst());
            return true;
        }
        if (combo->isEditable()) {
            if (!IsString(value))
                return refuse();
            combo->setEditText(value.toString());
            return true;
        }
        if (!IsNumber(value))
            return refuse();
        // Compared as 64 bits before the cast to int, so a huge stored number cannot wrap round
        // into a valid index.
        const qint64 index = value.toLongLong();
        if (combo->count() == 0 || index < 0 || index >= combo->count())
            return false;
        combo->setCurrentIndex(int(index));
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (!IsString(value))
            return refuse();
        edit->setText(value.toString());
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (!IsNumber(value))
            return refuse();
        const qint64 state = value.toLongLong();
        auto* check = qobject_cast<QCheckBox*>(button);
        // Only a check box can show the partial state; on another button a negative number counts
        // as on, like any value except 0.
        if (state < 0 && check) {
            check->setTristate(true);
            check->setCheckState(Qt::PartiallyChecked);
        } else {
            button->setChecked(state != 0);
        }
        return true;
    }
    if (auto* group = qobject_cast<QButtonGroup*>(control)) {
        if (!IsNumber(value))
            return refuse();
        // The fraction is dropped, so 2.7 selects id 2. The limit below keeps the cast within int
        // and also turns away NaN, for which the comparison is false.
        const double row = std::trunc(value.toDouble());
        QAbstractButton* button = std::abs(row) < 1e9 ? group->button(int(row)) : nullptr;
        if (!button)
            return refuse();
        button->setChecked(true);
        return true;
    }
    if (auto* image = qobject_cast<ImageView*>(control)) {
        if (value.metaType().id() != QMetaType::QByteArray)
            return refuse();
        const QByteArray data = value.toByteArray();
        if (data.isEmpty())
            return false;
        QImage decoded;
        // Decoded into a separate image first, so unreadable data does not disturb the one on
        // show.
        if (!decoded.loadFromData(data))
            return refuse();
        image->setImage(decoded);
        return true;
    }
    if (qobject_cast<QAbstractSlider*>(control) || qobject_cast<QAbstractSpinBox*>(control)) {
        if (!IsNumber(value))
            return refuse();
        // Sliders and whole-number spin boxes drop the fraction, 7.9 becoming 7, while a double
        // spin box keeps it. Qt's setValue then holds the number within the control's range.
        if (auto* slider = qobject_cast<QAbstractSlider*>(control))
            slider->setValue(int(std::trunc(value.toDouble())));
        else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(control))
            doubleSpin->setValue(value.toDouble());
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            spin->setValue(int(std::trunc(value.toDouble())));
        return true;
    }
    if (qobject_cast<QTextEdit*>(control) || qobject_cast<QPlainTextEdit*>(control)) {
        if (!IsString(value))
            return refuse();
        if (auto* text = qobject_cast<QTextEdit*>(control))
            text->setPlainText(value.toString());
        else
            qobject_cast<QPlainTextEdit*>(control)->setPlainText(value.toString());
        return true;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
        if (!IsString(value))
            return refuse();
        // The first page with the stored name wins, so object names should differ within a tab
        // widget. If no page matches, the current one stays.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->objectName() == value.toString()) {
                tabs->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }
    return false;
}

void NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(QObject* control, const QString& name, const QString& key)
{
    if (!control || name.isEmpty())
        return;
    Entries& entries = Registry()[name];
    // A key registered again keeps its place and gets the new control, so a rebuilt window can
    // take over its entries without leaving duplicates.
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = control;
            return;
        }
    }
    entries.append({key, QPointer<QObject>(control)});
}

void NSUserDefaultsAutoSave::addAutoSaveObjectForWindowWithKey(QObject* control, const QWidget* window,
                                                               const QString& key)
{
    // A null window or one without an autosave name gives an empty name, and the call then does
    // nothing.
    addAutoSaveObjectForNameWithKey(control, FrameAutosaveName(window), key);
}

void NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(const QString& name)
{
    if (name.isEmpty() || !Registry().contains(name))
        return;
    QVariantMap values;
    // The map is built afresh from the controls that still exist; QPointer turns null when a
    // control is destroyed, and its key is then left out.
    for (const auto& [key, control] : std::as_const(Registry()[name])) {
        if (control.isNull())
            continue;
        const QVariant value = saveAutoSaveObject(control.data());
        if (value.isValid())
            values.insert(key, value);
    }
    NSUserDefaultsExtensions::setObject(values, name);
}

void NSUserDefaultsAutoSave::saveAutoSaveObjectsForWindow(const QWidget* window)
{
    saveAutoSaveObjectsForName(FrameAutosaveName(window));
}

void NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(const QString& name)
{
    if (name.isEmpty() || !Registry().contains(name))
        return;
    const QVariant stored = NSUserDefaultsExtensions::objectForKey(name);
    // With nothing stored, or something other than a map, the controls keep the state they have.
    if (stored.metaType().id() != QMetaType::QVariantMap)
        return;
    const QVariantMap values = stored.toMap();
    // Works on a copy: setting a control can emit signals, and a slot that registers another
    // control would otherwise change the list during the loop.
    const Entries entries = Registry().value(name);
    for (const auto& [key, control] : entries) {
        if (control.isNull() || !values.contains(key))
            continue;
        restoreAutoSaveObject(control.data(), values.value(key));
    }
}

void NSUserDefaultsAutoSave::restoreAutoSaveObjectsForWindow(const QWidget* window)
{
    restoreAutoSaveObjectsForName(FrameAutosaveName(window));
}

void SetFrameAutosaveName(QWidget* window, const QString& name)
{
    if (window)
        window->setProperty(kFrameAutosaveNameProperty, name);
}

QString FrameAutosaveName(const QWidget* window)
{
    // An unset property reads as an empty string, which the save, restore and registration
    // functions treat as no name.
    return window ? window->property(kFrameAutosaveNameProperty).toString() : QString();
}
