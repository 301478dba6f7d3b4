/*
 * Runs window fades and flights as small steps on a repeating timer, and provides the frameless
 * windows and the view drawn in them. An effect's start() sets the first state and the amount to
 * cover, then each tick calls one step method, which stops the timer and runs the completion at
 * the end. The window is held weakly, so an effect whose window is deleted carries on without
 * touching it. Type or direction, length and completion should be set before start(), which
 * computes the plan from them.
 */
#include "desktop/WindowEffects.h"

#include "desktop/Geometry.h"
#include "utility/Buffers.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// 20 steps a second; the factor 20 in the fade increments relies on this value.
constexpr int kStepMilliseconds = 50;
// A fraction of one step, not an absolute opacity, so the tolerance shrinks along with the step in
// long fades.
constexpr float kRoundingSlack = 1e-3f;

// A distance in points as the unsigned count the flight keeps; negative ones are 0.
unsigned Distance(double points) { return points > 0 ? static_cast<unsigned>(points) : 0; }

// Fractions are cut, so 449.9 becomes 449. Going through int64_t keeps the conversion of a
// negative value defined: it wraps, and -1 becomes 65535.
uint16_t Random(double low, double high)
{
    auto cut = [](double v) { return static_cast<uint16_t>(static_cast<int64_t>(v)); };
    return RangedRandom(cut(low), cut(high));
}

} // namespace

void WindowEffect::effectIsComplete()
{
    if (!mEffectComplete)
        return;
    // The reference keeps the effect alive if its owner drops it during the call, and the copy
    // below lets the completion set another one without destroying the function being run.
    // shared_from_this needs the effect to be owned by a shared_ptr, as create() arranges.
    std::shared_ptr<WindowEffect> keep = shared_from_this();
    Completion completion = mEffectComplete;
    completion(*this);
}

void WindowEffect::startStepTimer(std::function<void()> step)
{
    stopStepTimer();
    mTimer = std::make_unique<QTimer>();
    mTimer->setInterval(kStepMilliseconds);
    QObject::connect(mTimer.get(), &QTimer::timeout, std::move(step));
    mTimer->start();
}

// The timer is stopped but not destroyed, because the last step calls this from within the timer's
// own timeout signal.
void WindowEffect::stopStepTimer()
{
    if (mTimer)
        mTimer->stop();
}

// ---- fades ----

std::shared_ptr<TransparencyWindowEffect> TransparencyWindowEffect::create(QWidget* window, Completion completion)
{
    std::shared_ptr<TransparencyWindowEffect> effect(new TransparencyWindowEffect);
    effect->setWindow(window);
    effect->setEffectCompletion(std::move(completion));
    return effect;
}

void TransparencyWindowEffect::start()
{
    if (_fadeType == kFadeIn) {
        changeWindowTransparency(0);
        _transparency = 0;
        // With the default length of 0.5 seconds this is 1 / 10, so ten steps of 0.1. A length of
        // 0 gives an infinite increment, and the first step ends the fade.
        _transparencyChangeInc = 1.0f / (20.0f * _fadeLength);
    } else if (_fadeType == kFadeOut) {
        // A missing window reads as transparent and so takes the same early return.
        float alpha = mWindow ? static_cast<float>(mWindow->windowOpacity()) : 0;
        // A window already transparent has nothing to fade: no steps and no completion.
        if (alpha == 0)
            return;
        _transparency = alpha;
        // Scaled by the starting opacity so that the length holds from any start: 0.8 over 0.5
        // seconds falls by 0.08 in each of ten steps.
        _transparencyChangeInc = alpha / (20.0f * _fadeLength);
    } else {
        // Any other type, the initial 0 included, completes at once, inside start() itself.
        stop();
        effectIsComplete();
        return;
    }
    // The effect owns the timer and the timer owns this callback, so a strong reference here would
    // form a cycle and the effect would never be freed.
    std::weak_ptr<WindowEffect> weak = weak_from_this();
    startStepTimer([weak] {
        if (auto self = std::static_pointer_cast<TransparencyWindowEffect>(weak.lock()))
            self->effectStageTimer();
    });
}

void TransparencyWindowEffect::stop() { stopStepTimer(); }

void TransparencyWindowEffect::effectStageTimer()
{
    if (_fadeType == kFadeIn) {
        _transparency += _transparencyChangeInc;
        // Steps that sum to the whole range end the fade even when rounding leaves a trace of it.
        if (_transparency >= 1.0f - kRoundingSlack * _transparencyChangeInc)
            _transparency = 1.0f;
        changeWindowTransparency(_transparency);
        if (_transparency >= 1.0f) {
            stop();
            effectIsComplete();
        }
    } else if (_fadeType == kFadeOut) {
        // The mirror of the fade in: with steps of 0.08, a remainder up to 0.00008 counts as 0,
        // which avoids an eleventh step for a rounding trace.
        _transparency -= _transparencyChangeInc;
        if (_transparency <= kRoundingSlack * _transparencyChangeInc)
            _transparency = 0.0f;
        changeWindowTransparency(_transparency);
        if (_transparency <= 0.0f) {
            stop();
            effectIsComplete();
        }
    }
}

void TransparencyWindowEffect::changeWindowTransparency(float alpha)
{
    if (mWindow)
        mWindow->setWindowOpacity(std::clamp(alpha, 0.0f, 1.0f));
}

// ---- flights ----

std::shared_ptr<MovePositionWindowEffect> MovePositionWindowEffect::create(QWidget* window, Completion completion)
{
    std::shared_ptr<MovePositionWindowEffect> effect(new MovePositionWindowEffect);
    effect->setWindow(window);
    effect->setEffectCompletion(std::move(completion));
    return effect;
}

// The smaller y of a y-up frame is its bottom edge, so topLeft() here is the bottom left corner on
// screen. Without a window the planned position stands in, and the flight still counts to its end.
QPointF MovePositionWindowEffect::windowOrigin() const
{
    if (!mWindow)
        return mPosition;
    return WindowFrameFromQtGeometry(QRectF(mWindow->geometry()), MainScreenHeight()).topLeft();
}

void MovePositionWindowEffect::setWindowOrigin(QPointF origin)
{
    if (!mWindow)
        return;
    QRectF frame = WindowFrameFromQtGeometry(QRectF(mWindow->geometry()), MainScreenHeight());
    frame.moveTopLeft(origin); // QRectF's top-left is the frame's origin in y-up terms
    mWindow->setGeometry(QtWindowGeometryFromFrame(frame, MainScreenHeight()).toRect());
}

void MovePositionWindowEffect::start()
{
    mDistanceFlown = 0;
    QSizeF size = mWindow ? WindowFrameFromQtGeometry(QRectF(mWindow->geometry()), MainScreenHeight()).size() : QSizeF();
    prepareFlightPlan(size);
    std::weak_ptr<WindowEffect> weak = weak_from_this();
    startStepTimer([weak] {
        if (auto self = std::static_pointer_cast<MovePositionWindowEffect>(weak.lock()))
            self->moveWindow();
    });
}

void MovePositionWindowEffect::stop() { stopStepTimer(); }

void MovePositionWindowEffect::prepareFlightPlan(QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const double m = MainScreenHeight();
    // From one width beyond one side to one width beyond the other: a 300-point window over 1920
    // points of screens flies 2520.
    const double acrossAll = 2 * w + NSScreenExtensions::getWidthOfAllScreens();
    switch (mFlyingDirection) {
    case kRight:
        mPosition = QPointF(NSScreenExtensions::getLeftmostPointOfAllScreens() - w, Random(0, m - h));
        mDistanceToFly = Distance(acrossAll);
        break;
    case kLeft:
        mPosition = QPointF(NSScreenExtensions::getRightmostPointOfAllScreens() + w, Random(0, m - h));
        mDistanceToFly = Distance(acrossAll);
        break;
    case kSineRight:
        // Half the main screen's height; the sine is scaled by a further quarter, so on a
        // 1000-point screen the wave swings 125 points either way around mWaveYOffset.
        mHeightOfScreens = static_cast<float>(0.5 * m);
        mWaveYOffset = static_cast<float>(Random(h, m - h)) - 0.5f * mHeightOfScreens;
        mPosition = QPointF(NSScreenExtensions::getLeftmostPointOfAllScreens() + w,
                            mHeightOfScreens * std::sin(mDegreesForWave) * 0.25f + mWaveYOffset);
        mDistanceToFly = Distance(acrossAll);
        break;
    case kUp:
        // Starts just below the bottom edge and rises about half its height: for 200 points the
        // distance is 100, covered by 13 steps of 8, which leaves the top edge at 104.
        mPosition = QPointF(0, -h);
        mDistanceToFly = Distance(0.5 * h);
        break;
    case kDown:
        // Leaves from where the window stands and covers enough to take its top below the screen:
        // height 200 at y 300 gives 500. A window already below gets distance 0 and completes on
        // the first tick.
        mPosition = windowOrigin();
        mDistanceToFly = Distance(h + mPosition.y());
        break;
    default:
        break;
    }
    setWindowOrigin(mPosition);
}

void MovePositionWindowEffect::moveWindow()
{
    // The test for 0 matters because 0 <= 0 would otherwise allow one step. As the comparison
    // includes equality, a distance of 500 in steps of 10 takes 51 steps, and the completion comes
    // on the tick after the last.
    if (mDistanceFlown <= mDistanceToFly && mDistanceToFly != 0) {
        switch (mFlyingDirection) {
        case kRight:
            mPosition.rx() += 5;
            mDistanceFlown += 5;
            break;
        case kLeft:
            mPosition.rx() -= 5;
            mDistanceFlown += 5;
            break;
        case kSineRight:
            mPosition.rx() += 5;
            mDistanceFlown += 5;
            mPosition.setY(mHeightOfScreens * std::sin(mDegreesForWave) * 0.25f + mWaveYOffset);
            // std::sin takes radians, so a full wave lasts about 126 steps, or some 630 points of
            // travel.
            mDegreesForWave += 0.05f;
            if (mDegreesForWave > 360)
                mDegreesForWave = 0;
            break;
        case kUp:
            mPosition.ry() += 8;
            mDistanceFlown += 8;
            break;
        case kDown:
            mPosition.ry() -= 10;
            mDistanceFlown += 10;
            break;
        default:
            break;
        }
        setWindowOrigin(mPosition);
        // Reads back where the window really is, after rounding to whole points or a placement by
        // the system, so the next step goes on from there. The distance flown counts steps
        // instead, so a window that is held back still finishes.
        mPosition = windowOrigin();
        return;
    }
    stop();
    effectIsComplete();
}

// ---- windows ----

CustomWindow::CustomWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(1.0);
}

void CustomWindow::mousePressEvent(QMouseEvent* event)
{
    // The grab point relative to the frame, which mouseMoveEvent subtracts again: a press at
    // 520,340 on a window at 500,300 keeps 20,40, and a pointer moved to 600,400 puts the window
    // at 580,360.
    initialLocation = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void CustomWindow::mouseMoveEvent(QMouseEvent* event)
{
    QPoint origin = event->globalPosition().toPoint() - initialLocation;
    // The window's top never passes above the main screen's top edge.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        origin.setY(std::max(origin.y(), screen->geometry().top()));
    move(origin);
}

CustomView::CustomView(QWidget* parent) : QWidget(parent)
{
    circleImage = QImage(QStringLiteral(":/korvane/desktop/background.png"));
    pentaImage = circleImage;
    setAttribute(Qt::WA_TranslucentBackground);
    update();
}

const QImage& CustomView::drawnImage() const
{
    QWidget* w = window();
    return w && w->windowOpacity() > 0.7 ? circleImage : pentaImage;
}

void CustomView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the old pixels with transparent ones; under SourceOver a transparent
    // fill would change nothing and the previous image would show through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), drawnImage());
}

BorderlessWindow::BorderlessWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}

void BorderlessWindow::changeTransparency(float alpha)
{
    // Values outside 0 to 1 are clamped, so 1.3 gives a fully opaque window.
    setWindowOpacity(std::clamp(alpha, 0.0f, 1.0f));
    update();
}
