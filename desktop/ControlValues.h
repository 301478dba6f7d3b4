// The value of a control as text, whatever kind of control it is, and its background colour.
//
// Controls with a text value: QLineEdit, QComboBox (its current text), QTextEdit and
// QPlainTextEdit (plain text), QLabel, QAbstractSpinBox (its text), QAbstractSlider (its value in
// decimal), QAbstractButton (its title). Any other object has no text value.
#pragma once

#include <QColor>
#include <QString>

class QObject;
class QWidget;

// The control's text; a null QString when it has no text value (or for nullptr).
QString ControlStringValue(const QObject* control);
// Shows the text in the control; false when the control has no text value. A spin box or slider
// takes the text's integer value.
bool SetControlStringValue(QObject* control, const QString& text);
// Shows an integer: a spin box or slider takes the number, a text control its decimal text.
bool SetControlIntValue(QObject* control, int value);

// The colour behind the control's text (the palette's Base role).
void SetControlBackgroundColor(QWidget* control, const QColor& color);
QColor ControlBackgroundColor(const QWidget* control);
// The colour of the control's text (a text field's Text role, any other widget's WindowText
// role); an invalid colour gives back the application's usual text colour.
void SetControlTextColor(QWidget* control, const QColor& color);
QColor ControlTextColor(const QWidget* control);

// Leading white space, an optional sign and the digits that follow, as the platform's
// `intValue` and `doubleValue` read a string: 0 when there is no number; an integer too large
// for 32 bits gives INT_MAX or INT_MIN.
int StringIntValue(const QString& text);
double StringDoubleValue(const QString& text);
