// A field whose clicks cycle through alternate strings (the string set last comes first).
#pragma once

#include <QLabel>
#include <QStringList>

class RotatingTextField : public QLabel
{
    Q_OBJECT
  public:
    explicit RotatingTextField(QWidget* parent = nullptr) : QLabel(parent) {}

    void removeAllAlternateStrings();
    void addAlternateString(const QString& text) { alternateStrings_.append(text); }
    void setStringValue(const QString& text);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QStringList alternateStrings_;
    qsizetype alternateStringIndex_ = 1;
};
