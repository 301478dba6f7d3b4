/*
 * Reads and writes a control's text, number and colours by testing its class with qobject_cast, so
 * callers need not know the kind of control. Integers go straight to spin boxes and sliders and as
 * decimal text to the rest. Text meant for a numeric control passes through the two parsers at the
 * end, which take the number at the start and ignore what follows.
 */
#include "desktop/ControlValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

#include <climits>
#include <cstdlib>
#include <string>

// An unsupported object returns a null string before the null-to-empty step at the end, so
// isNull() tells "no text value" from "empty text".
QString ControlStringValue(const QObject* control)
{
    if (!control)
        return {};
    QString text;
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        text = edit->text();
    else if (auto* combo = qobject_cast<const QComboBox*>(control))
        text = combo->currentText();
    else if (auto* textEdit = qobject_cast<const QTextEdit*>(control))
        text = textEdit->toPlainText();
    else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        text = plain->toPlainText();
    else if (auto* label = qobject_cast<const QLabel*>(control))
        text = label->text();
    else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
        text = spin->text();
    else if (auto* slider = qobject_cast<const QAbstractSlider*>(control))
        text = QString::number(slider->value());
    else if (auto* button = qobject_cast<const QAbstractButton*>(control))
        text = button->text();
    else
        return {};
    // A control's text is never "none": an empty text is an empty, non-null string.
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

bool SetControlStringValue(QObject* control, const QString& text)
{
    if (!control)
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A pop-up can only show one of its own items: findText() gives -1 for an unknown text,
        // which clears the selection, and the result is still true.
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text));
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(control))
        textEdit->setPlainText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(control))
        doubleSpin->setValue(StringDoubleValue(text));
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(StringIntValue(text));
    else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        slider->setValue(StringIntValue(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else
        return false;
    return true;
}

// Other controls, QDoubleSpinBox among them, get the decimal text. A null control fails both casts
// and ends as false in SetControlStringValue.
bool SetControlIntValue(QObject* control, int value)
{
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        spin->setValue(value);
        return true;
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        slider->setValue(value);
        return true;
    }
    return SetControlStringValue(control, QString::number(value));
}

void SetControlBackgroundColor(QWidget* control, const QColor& color)
{
    if (!control)
        return;
    // Starts from the control's own palette, so that its other roles keep their colours.
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, color);
    control->setPalette(palette);
}

QColor ControlBackgroundColor(const QWidget* control)
{
    return control ? control->palette().color(QPalette::Base) : QColor();
}

namespace
{

// The setter and the getter of the text colour both choose the role here, so the getter reads the
// role that was set. A QComboBox falls under WindowText.
QPalette::ColorRole TextRole(const QWidget* control)
{
    return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
                   qobject_cast<const QTextEdit*>(control) || qobject_cast<const QPlainTextEdit*>(control)
               ? QPalette::Text
               : QPalette::WindowText;
}

} // namespace

void SetControlTextColor(QWidget* control, const QColor& color)
{
    if (!control)
        return;
    const QPalette::ColorRole role = TextRole(control);
    QPalette palette = control->palette();
    palette.setColor(role, color.isValid() ? color : QApplication::palette().color(role));
    control->setPalette(palette);
}

QColor ControlTextColor(const QWidget* control)
{
    return control ? control->palette().color(TextRole(control)) : QColor();
}

namespace
{

// The number at the start of the text after white space, as C's strtol/strtod read it.
std::string LeadingNumberText(const QString& text)
{
    // isSpace() knows Unicode white space, such as a no-break space, which the C functions may not
    // skip.
    int at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return text.mid(at).toStdString();
}

} // namespace

int StringIntValue(const QString& text)
{
    const std::string s = LeadingNumberText(text);
    if (s.empty() || !(s[0] == '+' || s[0] == '-' || (s[0] >= '0' && s[0] <= '9')))
        return 0;
    // Parsed in 64 bits and then clamped: "3000000000" gives 2147483647. Longer numbers saturate
    // in strtoll and are clamped the same way. Parsing stops at the first non-digit, so "42px"
    // gives 42.
    const long long value = std::strtoll(s.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double StringDoubleValue(const QString& text)
{
    const std::string s = LeadingNumberText(text);
    if (s.empty())
        return 0.0;
    // Only plain decimal numbers: strtod would also read "inf", "nan" and hexadecimal forms.
    const char c = s[0];
    const bool numberStart = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
    if (!numberStart)
        return 0.0;
    size_t end = 0;
    if (s[end] == '+' || s[end] == '-')
        ++end;
    std::string plain = s.substr(0, end);
    bool point = false, exponent = false;
    for (; end < s.size(); ++end) {
        const char d = s[end];
        if (d >= '0' && d <= '9')
            plain += d;
        else if (d == '.' && !point && !exponent) {
            point = true;
            // An exponent needs at least one character after it; a sign there is taken in the same
            // step, since the loop would otherwise stop at it.
            plain += d;
        } else if ((d == 'e' || d == 'E') && !exponent && end + 1 < s.size()) {
            exponent = true;
            plain += d;
            if (s[end + 1] == '+' || s[end + 1] == '-')
                plain += s[++end];
        } else
            break;
    }
    // Drops an exponent that got no digits: "5em" was collected as "5e" and becomes "5". A lone
    // sign becomes an empty string, which converts to 0.
    while (!plain.empty() && (plain.back() == 'e' || plain.back() == 'E' || plain.back() == '+' || plain.back() == '-'))
        plain.pop_back();
    // The C locale's point, whatever locale the program runs in.
    return QLocale::c().toDouble(QString::fromStdString(plain));
}
