/*
 * Decides whether a text keeps to the length limit and the allowed kinds of character.
 * isGoodString makes the decision and beeps on a refusal; the two conversions turn a refused text
 * into an empty string, while validate uses the leading part it found to cut the input back.
 */
#include "desktop/LimitedInputFormatter.h"

#include "desktop/Beep.h"

LimitedInputFormatter::LimitedInputFormatter(QObject* parent) : QValidator(parent) { buildCharacterSet(); }

void LimitedInputFormatter::setAllowCharacters(bool allow)
{
    allowAlpha_ = allow;
    buildCharacterSet();
}

void LimitedInputFormatter::setAllowNumbers(bool allow)
{
    allowNumbers_ = allow;
    buildCharacterSet();
}

void LimitedInputFormatter::buildCharacterSet()
{
    haveSet_ = allowAlpha_ || allowNumbers_;
    if (!haveSet_)
        SystemLog(QStringLiteral("LimitedInputFormatter: not allowing any characters in the character set!"));
}

bool LimitedInputFormatter::allowed(QChar character) const
{
    // Qt classifies by Unicode, so accented letters pass; half of a surrogate pair is neither
    // letter nor digit and ends the scan.
    if (allowAlpha_ && character.isLetter())
        return true;
    return allowNumbers_ && character.isDigit();
}

bool LimitedInputFormatter::isGoodString(const QString& text, QString* validPart) const
{
    // Empty text passes once a limit and a character kind are set. When these checks fail,
    // validPart is left untouched.
    bool good = maxChars_ != 0 && static_cast<unsigned>(text.size()) <= maxChars_ && haveSet_;
    if (good) {
        qsizetype scanned = 0;
        while (scanned < text.size() && allowed(text[scanned]))
            ++scanned;
        if (validPart)
            *validPart = text.left(scanned);
        good = scanned == text.size();
    }
    if (!good)
        Beep();
    return good;
}

QString LimitedInputFormatter::stringForObjectValue(const QVariant& value) const
{
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return QString(QLatin1String(""));
    const QString text = value.toString();
    return isGoodString(text, nullptr) ? text : QString(QLatin1String(""));
}

QString LimitedInputFormatter::getObjectValue(const QString& text) const
{
    return isGoodString(text, nullptr) ? text : QString(QLatin1String(""));
}

QValidator::State LimitedInputFormatter::validate(QString& input, int& position) const
{
    QString validPart;
    if (isGoodString(input, &validPart))
        return Acceptable;
    // A character that is not allowed leaves the field holding the valid leading part; an
    // over-long text (or a field that allows nothing) is refused and the field unchanged.
    if (maxChars_ != 0 && haveSet_ && static_cast<unsigned>(input.size()) <= maxChars_) {
        // The condition repeats the first checks of isGoodString, so validPart has been filled in
        // here. With only letters allowed, "ab-c" with the cursor at 4 becomes "ab" with the
        // cursor at 2.
        input = validPart;
        position = std::min(position, static_cast<int>(input.size()));
        return Acceptable;
    }
    return Invalid;
}
