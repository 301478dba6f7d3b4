// The auto-save registry: a window registers its controls under a name (as a rule its frame
// auto-save name or nib name) and a key per control (as a rule the control's outlet name); saving
// stores one dictionary key -> value per name in the user defaults, restoring gives every stored
// value back to the control registered under the same key.
//
// Values by kind of control (the first that matches decides):
//   editable QComboBox without the property usesDataSource: its history, at most 10 strings,
//     the current text first (restored only when not empty)
//   editable QComboBox with usesDataSource, QLineEdit: the text
//   non-editable QComboBox (pop-up): the selected index (restored when below the item count)
//   QAbstractButton: the state, 0 off, 1 on, -1 mixed
//   QButtonGroup (a matrix; id = row): the checked row as a floating-point number (truncated back)
//   ImageView: the image as PNG, empty data without an image (restored only when not empty)
//   QAbstractSlider, QAbstractSpinBox: the value as a floating-point number
//   QTextEdit, QPlainTextEdit: the text
//   QTabWidget: the current page's objectName (restored when such a page exists)
//   anything else: no value
// A stored value that cannot be given back (a list for a line edit, a row outside the matrix)
// leaves the control as it is and writes one line to stderr; the other controls still restore.
//
// GUI thread only. The registry keeps each control until the control is destroyed.
#pragma once

#include <QString>
#include <QVariant>

class QObject;
class QWidget;

class NSUserDefaultsAutoSave
{
  public:
    // Nothing for a null control or an empty name; a second control under the same name and key
    // replaces the first.
    static void addAutoSaveObjectForNameWithKey(QObject* control, const QString& name, const QString& key);
    static void addAutoSaveObjectForWindowWithKey(QObject* control, const QWidget* window, const QString& key);

    static void saveAutoSaveObjectsForName(const QString& name);
    static void saveAutoSaveObjectsForWindow(const QWidget* window);
    static void restoreAutoSaveObjectsForName(const QString& name);
    static void restoreAutoSaveObjectsForWindow(const QWidget* window);

    // The control's value (invalid: no value), and giving one back (false when it could not be).
    static QVariant saveAutoSaveObject(const QObject* control);
    static bool restoreAutoSaveObject(QObject* control, const QVariant& value);
};

// The name a window saves its frame and controls under (a property of the window).
void SetFrameAutosaveName(QWidget* window, const QString& name);
QString FrameAutosaveName(const QWidget* window);
