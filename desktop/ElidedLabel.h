// A one-line label that never asks its window for the width of its text: a text wider than the
// label is shown shortened in the middle, with the whole text as its tool tip, so that a long
// status line never widens the window that shows it. text() is always the whole text.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // A few characters wide, whatever the text.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as the label shows it at its present width.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
