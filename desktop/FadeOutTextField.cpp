/*
 * Fades a message by changing the label's palette on a timer. setFadingMessage() sets the colours,
 * start time and duration, and each tick either darkens the stored colours or, once the time has
 * passed, clears the text and stops the timer.
 */
#include "desktop/FadeOutTextField.h"

#include <QDateTime>

FadeOutTextField::FadeOutTextField(QWidget* parent)
    : QLabel(parent), clock_([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // Without this the label would not paint the palette's Window colour behind its text.
    setAutoFillBackground(true);
    connect(&timer_, &QTimer::timeout, this, &FadeOutTextField::temporaryMessageTick);
}

void FadeOutTextField::showColours(const QColor& text, const QColor& background)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
}

void FadeOutTextField::setFadingMessage(const QString& message, double seconds, const QColor& textColor,
                                        const QColor& backgroundColor)
{
    timer_.stop();
    textColor_ = textColor.isValid() ? textColor : QColor(Qt::white);
    backgroundColor_ = backgroundColor.isValid() ? backgroundColor : QColor(Qt::transparent);
    startTime_ = clock_();
    duration_ = seconds;
    showColours(textColor_, backgroundColor_);
    setText(message);
    // Milliseconds for a tenth of the duration: 5 seconds give 500. The minimum of 1 keeps a very
    // short duration from giving an interval of 0.
    timer_.start(std::max(1, static_cast<int>(seconds * 100.0)));
}

void FadeOutTextField::temporaryMessageTick()
{
    // The clock counts whole seconds, so a duration of 2.5 ends when the difference reaches 3.
    if (static_cast<double>(clock_() - startTime_) >= duration_) {
        showColours(palette().color(QPalette::WindowText), QColor(Qt::black));
        setText(QString());
        textColor_ = QColor();
        backgroundColor_ = QColor();
        timer_.stop();
        return;
    }
    auto darker = [](const QColor& colour) {
        const QColor rgb = colour.toRgb();
        // White goes to 0.8, 0.64, 0.512 and so on. Alpha is set to 1, so a clear background turns
        // opaque black at the first darkening.
        return QColor::fromRgbF(rgb.redF() * 0.8f, rgb.greenF() * 0.8f, rgb.blueF() * 0.8f, 1.0f);
    };
    textColor_ = darker(textColor_);
    backgroundColor_ = darker(backgroundColor_);
    showColours(textColor_, backgroundColor_);
}
