/*
 * Runs the quick tour's window: it slides a side graphic upwards, shows or hides the restart
 * button, and opens the Dashboard when the tour closes on a first run. awakeFromNib looks up the
 * controls, notes where the graphic starts and schedules startAnimation; the timer then calls
 * animationTimerFired until the last step stops it. The tour's pages call back into
 * showRestartButton and homepageURL. The timings and the test address are shared by the whole
 * process and must be set before the window loads to take effect.
 */
#include "app/shell/QuickTourAssistant.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/HiddenViewRepository.h"
#include "ui_QuickTourAssistant.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>

#include <cmath>
#include <optional>

namespace
{

constexpr double kSlideStep = 12.75;
constexpr int kSlideSteps = 26;
int gStartDelayMs = 500;
int gTickMs = 50;
std::optional<QString> gHomepageURLForTesting;

} // namespace

std::shared_ptr<QuickTourAssistant> QuickTourAssistant::make()
{
    // make_shared cannot reach the protected constructor. Shared ownership is required, as
    // awakeFromNib relies on weak_from_this.
    return std::shared_ptr<QuickTourAssistant>(new QuickTourAssistant);
}

QuickTourAssistant::QuickTourAssistant()
{
    QObject::connect(&_animationTimer, &QTimer::timeout, this, [this] { animationTimerFired(); });
}

QuickTourAssistant::~QuickTourAssistant()
{
    stopAnimation();
    // A restart button hidden at the end has no parent to take it along.
    if (_buttonRestart && !_buttonRestart->parentWidget())
        delete _buttonRestart.data();
}

void QuickTourAssistant::setAnimationTimingForTesting(int startDelayMs, int tickMs)
{
    gStartDelayMs = startDelayMs;
    gTickMs = tickMs;
}

QString QuickTourAssistant::homepageURL()
{
    // An override holding an empty string still counts as set; the conclusion page then hides its
    // link button.
    return gHomepageURLForTesting ? *gHomepageURLForTesting : QStringLiteral(KORVANE_HOMEPAGE_URL);
}

void QuickTourAssistant::setHomepageURLForTesting(const QString& url) { gHomepageURLForTesting = url; }

void QuickTourAssistant::setupForm(QWidget* window)
{
    Ui::QuickTourAssistant form;
    form.setupUi(window);
}

void QuickTourAssistant::awakeFromNib()
{
    _buttonRestart = outlet<QWidget>("buttonRestart");
    _imageViewSideGraphic = outlet<QWidget>("imageViewSideGraphic");
    _imageViewSubGraphic = outlet<QWidget>("imageViewSubGraphic");
    const QIcon graphic(QStringLiteral(":/korvane/QuickTourSideGraphic.svg"));
    if (auto* side = qobject_cast<QLabel*>(_imageViewSideGraphic.data()))
        side->setPixmap(graphic.pixmap(side->size()));
    if (auto* sub = qobject_cast<QLabel*>(_imageViewSubGraphic.data()))
        sub->setPixmap(QIcon(QStringLiteral(":/korvane/QuickTourSubGraphic.svg")).pixmap(sub->size()));
    if (_imageViewSideGraphic)
        _sideGraphicStart = _imageViewSideGraphic->pos();
    if (auto* restart = qobject_cast<QAbstractButton*>(_buttonRestart.data()))
        QObject::connect(restart, &QAbstractButton::clicked, this, [this] { returnToStartButtonClicked(); });

    std::weak_ptr<WindowController> weak = weak_from_this();
    // The shot is dropped if the controller is destroyed first; the locked pointer keeps it alive
    // while startAnimation runs.
    QTimer::singleShot(gStartDelayMs, this, [weak] {
        if (auto self = std::static_pointer_cast<QuickTourAssistant>(weak.lock()))
            self->startAnimation();
    });
    setDoLiveResizing(true);
    showRestartButton(true);
    SetupAssistant::awakeFromNib();
}

void QuickTourAssistant::showRestartButton(bool show)
{
    if (show)
        ShowView(_buttonRestart);
    else
        HideView(_buttonRestart);
}

void QuickTourAssistant::returnToStartButtonClicked() { switchToSubView(initialSubView(), 0); }

void QuickTourAssistant::startAnimation()
{
    // A window hidden before the delay is over gets no slide. The loaded test precedes window(),
    // which is thus not called without a loaded window.
    if (_animationTimer.isActive() || !isWindowLoaded() || !window()->isVisible())
        return;
    _animationFrameCount = 0;
    _animationTimer.start(gTickMs);
}

void QuickTourAssistant::stopAnimation() { _animationTimer.stop(); }

void QuickTourAssistant::animationTimerFired()
{
    ++_animationFrameCount;
    _sideGraphicOffset += kSlideStep;
    // Placed from the fixed start, not from the last position, so rounding does not add up. With a
    // start y of 400 the first frame is at 387 (12.75 rounds to 13), the second at 374 (25.5 to
    // 26) and the last at 68 (331.5 to 332).
    if (_imageViewSideGraphic)
        _imageViewSideGraphic->move(_sideGraphicStart.x(), _sideGraphicStart.y() - int(std::lround(_sideGraphicOffset)));
    if (isWindowLoaded())
        window()->update();
    if (_animationFrameCount >= kSlideSteps)
        stopAnimation();
}

void QuickTourAssistant::windowWillClose()
{
    stopAnimation();
    SetupAssistant::windowWillClose();
    if (IsFirstRunOfApplication())
        OpenDashboardWindow(this, true);
}
