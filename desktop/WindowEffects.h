// Timed window effects stepped by a 0.05-second timer (fades of the window's opacity and flights
// across the screens), and borderless, translucent windows: CustomWindow (dragged by its
// content, never above the main screen's top), CustomView (draws the "background" image) and
// BorderlessWindow.
//
// Effects are made by create() and kept by their owner while they run; the completion runs once
// per completed effect, with the effect kept alive across the call. Positions are the system's
// frames (y up, see Geometry.h).
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class WindowEffect : public std::enable_shared_from_this<WindowEffect>
{
  public:
    using Completion = std::function<void(WindowEffect&)>;
    virtual ~WindowEffect() = default;
    virtual QString className() const { return QStringLiteral("WindowEffect"); }

    void setWindow(QWidget* window) { mWindow = window; }
    QWidget* window() const { return mWindow; }
    void setEffectCompletion(Completion completion) { mEffectComplete = std::move(completion); }
    // Runs the completion, when one is set.
    void effectIsComplete();

    virtual void start() {}
    virtual void stop() {}
    virtual void modifyWindow(QWidget*) {}

    // The step timer (tests step effects by hand instead of waiting for it).
    bool isRunning() const { return mTimer && mTimer->isActive(); }

  protected:
    WindowEffect() = default;
    // Starts the repeating step timer calling `step`; any old one is stopped first.
    void startStepTimer(std::function<void()> step);
    void stopStepTimer();

    QPointer<QWidget> mWindow;
    Completion mEffectComplete;
    std::unique_ptr<QTimer> mTimer;
};

class TransparencyWindowEffect : public WindowEffect
{
  public:
    enum FadeType { kFadeIn = 1, kFadeOut = 2 };
    static std::shared_ptr<TransparencyWindowEffect> create(QWidget* window, Completion completion);
    QString className() const override { return QStringLiteral("TransparencyWindowEffect"); }

    void setFadeType(int type) { _fadeType = type; }
    int fadeType() const { return _fadeType; }
    void setEffectLength(float seconds) { _fadeLength = seconds; }
    float transparencyChangeInc() const { return _transparencyChangeInc; }

    void start() override;
    void stop() override;
    // One step of the fade.
    void effectStageTimer();
    void changeWindowTransparency(float alpha);

  private:
    float _fadeLength = 0.5f;
    float _transparency = 0;
    float _transparencyChangeInc = 0;
    int _fadeType = 0;
};

class MovePositionWindowEffect : public WindowEffect
{
  public:
    enum Direction { kRight = 1, kLeft = 2, kSineRight = 5, kUp = 6, kDown = 7 };
    static std::shared_ptr<MovePositionWindowEffect> create(QWidget* window, Completion completion);
    QString className() const override { return QStringLiteral("MovePositionWindowEffect"); }

    void setFlyingDirection(unsigned direction) { mFlyingDirection = direction; }
    void start() override;
    void stop() override;
    // One step of the flight.
    void moveWindow();
    // Places the window at the flight's start and sets the distance, for a window of that size.
    void prepareFlightPlan(QSizeF size);

    unsigned distanceToFly() const { return mDistanceToFly; }
    unsigned distanceFlown() const { return mDistanceFlown; }

  private:
    QPointF windowOrigin() const;
    void setWindowOrigin(QPointF origin);

    QPointF mPosition;
    unsigned mDistanceToFly = 0;
    unsigned mDistanceFlown = 0;
    unsigned mFlyingDirection = 0;
    float mDegreesForWave = 0;
    float mHeightOfScreens = 0;
    float mWaveYOffset = 0;
};

// A borderless, translucent window above the others, moved by dragging its content.
class CustomWindow : public QWidget
{
  public:
    explicit CustomWindow(QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPoint initialLocation;
};

// Draws the "background" image: circleImage while the window's opacity is above 0.7, else
// pentaImage (both the same image).
class CustomView : public QWidget
{
  public:
    explicit CustomView(QWidget* parent = nullptr);
    const QImage& drawnImage() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage circleImage;
    QImage pentaImage;
};

class BorderlessWindow : public QWidget
{
  public:
    explicit BorderlessWindow(QWidget* parent = nullptr);
    void changeTransparency(float alpha);
};
