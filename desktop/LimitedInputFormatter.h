// Limits a field to a maximum length and to letters and/or digits. Over-long text is refused
// (the field keeps what it had); text with a character that is not allowed is cut back to its
// valid leading part; both beep. With the maximum 0 every text is refused.
#pragma once

#include <QValidator>
#include <QVariant>

class LimitedInputFormatter : public QValidator
{
    Q_OBJECT
  public:
    explicit LimitedInputFormatter(QObject* parent = nullptr);

    void setMaxCharacters(unsigned maxChars) { maxChars_ = maxChars; }
    void setAllowCharacters(bool allow);
    void setAllowNumbers(bool allow);
    void buildCharacterSet();

    // Whether the text is good; `validPart` (may be null) gets its leading part made of
    // allowed characters.
    bool isGoodString(const QString& text, QString* validPart) const;
    // "" for anything that is not a good string, else the string.
    QString stringForObjectValue(const QVariant& value) const;
    // The string itself when it is good, else an empty string.
    QString getObjectValue(const QString& text) const;

    State validate(QString& input, int& position) const override;

  private:
    bool allowed(QChar character) const;

    unsigned maxChars_ = 0;
    bool allowNumbers_ = true;
    bool allowAlpha_ = true;
    bool haveSet_ = true;
};
