/*
 * Shows one string and steps to the next at each click, wrapping at the end.
 */
#include "desktop/RotatingTextField.h"

void RotatingTextField::removeAllAlternateStrings()
{
    alternateStrings_.clear();
    // Index 0 is the string setStringValue() puts on display, so with A, B, C the clicks show B,
    // C, then A.
    alternateStringIndex_ = 1;
}

void RotatingTextField::setStringValue(const QString& text)
{
    removeAllAlternateStrings();
    alternateStrings_.append(text);
    setText(text);
}

void RotatingTextField::mousePressEvent(QMouseEvent* event)
{
    if (alternateStrings_.isEmpty())
        return QLabel::mousePressEvent(event);
    if (alternateStringIndex_ >= alternateStrings_.size())
        alternateStringIndex_ = 0;
    setText(alternateStrings_[alternateStringIndex_]);
    ++alternateStringIndex_;
}
