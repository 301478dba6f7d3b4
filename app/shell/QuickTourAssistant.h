// The quick tour: an assistant that introduces the main windows, one page each (see
// QuickTourSubViews.h), with a side graphic that slides in when the window opens and a button
// that returns to the first page. It opens by itself on the first run and from the menu; when it
// closes on the first run, the Dashboard opens centred.
#pragma once

#include "app/shell/SetupAssistant.h"

#include <QPointer>
#include <QTimer>

class QuickTourAssistant : public SetupAssistant
{
  public:
    static std::shared_ptr<QuickTourAssistant> make();
    ~QuickTourAssistant() override;
    QString className() const override { return QStringLiteral("QuickTourAssistant"); }
    QString windowNibName() const override { return QStringLiteral("QuickTourAssistant"); }

    void showRestartButton(bool show);
    void returnToStartButtonClicked();

    // The slide-in: 26 steps of 12.75 points upwards, one per tick of the timer (50 ms).
    void startAnimation();
    void stopAnimation();
    void animationTimerFired();
    bool isAnimating() const { return _animationTimer.isActive(); }
    int animationFrameCount() const { return _animationFrameCount; }
    // How far the side graphic has moved up so far, in points.
    double sideGraphicOffset() const { return _sideGraphicOffset; }

    void windowWillClose() override;

    QWidget* restartButton() const { return _buttonRestart; }
    QWidget* sideGraphic() const { return _imageViewSideGraphic; }

    // The delay before the slide starts (500 ms) and the tick of its timer (50 ms).
    static void setAnimationTimingForTesting(int startDelayMs, int tickMs);
    // The link of the conclusion page (the build setting KORVANE_HOMEPAGE_URL).
    static QString homepageURL();
    static void setHomepageURLForTesting(const QString& url);

  protected:
    QuickTourAssistant();
    void setupForm(QWidget* window) override;
    void awakeFromNib() override;

  private:
    QPointer<QWidget> _buttonRestart;
    QPointer<QWidget> _imageViewSideGraphic;
    QPointer<QWidget> _imageViewSubGraphic;
    QTimer _animationTimer;
    int _animationFrameCount = 0;
    double _sideGraphicOffset = 0;
    QPoint _sideGraphicStart;
};
