// A field that shows a temporary message whose colours darken towards black (by 0.8 every
// tenth of the duration) until the duration has passed, when it clears.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>

#include <functional>

class FadeOutTextField : public QLabel
{
    Q_OBJECT
  public:
    explicit FadeOutTextField(QWidget* parent = nullptr);

    // The clock in whole seconds (the system clock unless set).
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    // Invalid colours default to white text on a clear background.
    void setFadingMessage(const QString& message, double seconds, const QColor& textColor = {},
                          const QColor& backgroundColor = {});
    // One tick of the fade (the timer calls it every tenth of the duration).
    void temporaryMessageTick();

    bool isFading() const { return timer_.isActive(); }
    int tickInterval() const { return timer_.interval(); }
    QColor currentTextColor() const { return textColor_; }
    QColor currentBackgroundColor() const { return backgroundColor_; }

  private:
    void showColours(const QColor& text, const QColor& background);

    QTimer timer_;
    std::function<qint64()> clock_;
    double duration_ = 0;
    qint64 startTime_ = 0;
    QColor textColor_, backgroundColor_;
};
