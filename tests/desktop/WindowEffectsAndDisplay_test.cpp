// Window fades and flights, the custom window's drag, and display control over a fake backend.
#include "desktop/DKDisplay.h"
#include "desktop/Geometry.h"
#include "desktop/WindowEffects.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Steps an effect by hand until it completes (or a limit), counting the steps.
int StepUntilComplete(const std::function<void()>& step, const bool& complete, int limit = 10000)
{
    // complete is taken by reference because step() sets it through the effect's callback; a copy
    // would never change and the loop would run to the limit. The limit keeps an effect that never
    // completes from hanging the test, and the returned count then fails the comparison.
    int steps = 0;
    while (!complete && steps < limit) {
        step();
        ++steps;
    }
    return steps;
}

TEST(WindowEffects, FadesStepTwentyTimesASecond)
{
    QWidget window;
    window.show();
    int completions = 0;
    bool complete = false;
    auto done = [&](WindowEffect&) {
        ++completions;
        complete = true;
    };

    // Half a second at twenty steps a second makes 10 steps. The test calls the timer method
    // itself and runs no event loop in between, so no real timer tick can add to the count.
    auto in = TransparencyWindowEffect::create(&window, done);
    in->setFadeType(TransparencyWindowEffect::kFadeIn);
    in->setEffectLength(0.5f);
    in->start();
    EXPECT_TRUE(in->isRunning());
    // start() makes the window fully transparent before the first step, whatever its opacity was.
    EXPECT_DOUBLE_EQ(0.0, window.windowOpacity());
    EXPECT_EQ(10, StepUntilComplete([&] { in->effectStageTimer(); }, complete));
    EXPECT_DOUBLE_EQ(1.0, window.windowOpacity());
    EXPECT_FALSE(in->isRunning());
    EXPECT_EQ(1, completions);

    // Out from 0.6 over 2.0 seconds: 40 equal steps down to 0.
    window.setWindowOpacity(0.6);
    complete = false;
    auto out = TransparencyWindowEffect::create(&window, done);
    out->setFadeType(TransparencyWindowEffect::kFadeOut);
    out->setEffectLength(2.0f);
    out->start();
    // 0.6 / (2.0 * 20) = 0.015 for each step. The tolerance is there because the length is given
    // as a float.
    EXPECT_NEAR(0.015, out->transparencyChangeInc(), 1e-6);
    EXPECT_EQ(40, StepUntilComplete([&] { out->effectStageTimer(); }, complete));
    EXPECT_DOUBLE_EQ(0.0, window.windowOpacity());
    EXPECT_EQ(2, completions);

    // Already transparent: no steps and no completion.
    complete = false;
    auto again = TransparencyWindowEffect::create(&window, done);
    again->setFadeType(TransparencyWindowEffect::kFadeOut);
    again->start();
    EXPECT_FALSE(again->isRunning());
    EXPECT_EQ(2, completions);

    // Any other type completes at once.
    auto other = TransparencyWindowEffect::create(&window, done);
    other->setFadeType(3);
    other->start();
    EXPECT_EQ(3, completions);
}

TEST(WindowEffects, ASineFlightFliesAsFarAsAFlightToTheRight)
{
    // Two fixed frames side by side make the distances independent of the machine's real screens.
    NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 800, 600), QRectF(800, 0, 640, 480)});
    QWidget window;
    window.resize(100, 50);
    std::map<unsigned, std::pair<unsigned, int>> flown;
    for (unsigned direction : {1u, 5u}) {
        bool complete = false;
        auto flight = MovePositionWindowEffect::create(&window, [&](WindowEffect&) { complete = true; });
        flight->setFlyingDirection(direction);
        flight->start();
        EXPECT_TRUE(flight->isRunning());
        StepUntilComplete([&] { flight->moveWindow(); }, complete);
        // Only the first half of the pair is compared; the second is always 0.
        flown[direction] = {flight->distanceFlown(), 0};
        // A flight ends on the step that carries it past its goal, so the distance flown is larger
        // than the distance to fly, not equal to it.
        EXPECT_GT(flight->distanceFlown(), flight->distanceToFly());
    }
    EXPECT_EQ(flown[1].first, flown[5].first);
    // The frames are shared by the whole process, so the override is taken away again before other
    // tests run.
    NSScreenExtensions::setScreenFramesForTesting(std::nullopt);
}

TEST(WindowEffects, ADraggedCustomWindowStopsAtTheScreensTop)
{
    CustomWindow window;
    window.setGeometry(100, 200, 120, 80);
    window.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto send = [&](QEvent::Type type, QPoint global) {
        // The local position is worked out from where the window is at that moment. The window
        // moves between events, so a fixed local point would not match the global one.
        QMouseEvent event(type, QPointF(global - window.pos()), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(130, 220));
    send(QEvent::MouseMove, QPoint(150, 170));
    // The press lies 30 right of and 20 below the window's corner at (100, 200). The drag keeps
    // that offset: (150, 170) less (30, 20) gives (120, 150).
    EXPECT_EQ(QPoint(120, 150), window.pos());
    // Only the vertical position is held back at the screen's top edge; x still follows the
    // pointer, 150 - 30 = 120.
    send(QEvent::MouseMove, QPoint(150, screen.top() - 500));
    EXPECT_EQ(screen.top(), window.pos().y());
    EXPECT_EQ(120, window.pos().x());

    CustomView view(&window);
    EXPECT_FALSE(view.drawnImage().isNull());
}

// A display backend in memory: one display (or more), a clock that moves 0.1 s per reading, and
// failures on request.
class FakeDisplayBackend : public UnavailableDisplayBackend
{
  public:
    CGError activeDisplays(uint32_t max, std::vector<CGDirectDisplayID>* displays) override
    {
        // Up to 60 displays are on offer, with IDs from 7 upwards, but never more than the
        // caller's max. FadesReturnToTheLastFadesStart expects 50, so it sees the caller's limit
        // and not this one.
        for (uint32_t i = 0; i < 60 && i < max; ++i)
            displays->push_back(7 + i);
        return 0;
    }
    CGDirectDisplayID mainDisplay() override { return 7; }
    CGError capture(CGDirectDisplayID) override
    {
        // A failed capture leaves captured as it was.
        if (captureError)
            return captureError;
        captured = true;
        return 0;
    }
    CGError release(CGDirectDisplayID) override
    {
        captured = false;
        return 0;
    }
    bool isCaptured(CGDirectDisplayID) override { return captured; }
    CGError gamma(CGDirectDisplayID, _DKGammaTable* table) override
    {
        *table = current;
        return 0;
    }
    CGError setGamma(CGDirectDisplayID, const _DKGammaTable& table) override
    {
        current = table;
        // The count lets a test tell that nothing was written at all, which comparing tables could
        // not show.
        ++gammaWrites;
        return 0;
    }
    QRectF bounds(CGDirectDisplayID) override { return QRectF(0, 0, 1024, 768); }
    QVariantMap currentMode(CGDirectDisplayID) override { return mode; }
    QList<QVariantMap> availableModes(CGDirectDisplayID) override { return modes; }
    CGError switchToMode(CGDirectDisplayID, const QVariantMap& m) override
    {
        mode = m;
        return 0;
    }
    // Each reading moves time on, so a fade that watches the clock ends without real waiting: half
    // a second passes in about five readings.
    double now() override { return clock += 0.1; }

    static QVariantMap Mode(int w, int h, int bpp)
    {
        return {{QStringLiteral("Width"), w}, {QStringLiteral("Height"), h}, {QStringLiteral("BitsPerPixel"), bpp}};
    }

    bool captured = false;
    CGError captureError = 0;
    _DKGammaTable current = Ramp(1.0f);
    int gammaWrites = 0;
    double clock = 0;
    QVariantMap mode = Mode(1024, 768, 24);
    QList<QVariantMap> modes = {Mode(640, 480, 24), Mode(800, 600, 24), Mode(1024, 768, 24)};

    static _DKGammaTable Ramp(float top)
    {
        _DKGammaTable t;
        // A straight ramp from 0 up to top at entry 255, so Ramp(1.0f) and Ramp(0.5f) differ in
        // slope and are easy to tell apart.
        for (int i = 0; i < kGammaTableSize; ++i)
            t.red[i] = t.green[i] = t.blue[i] = top * static_cast<float>(i) / 255.0f;
        return t;
    }
};

class DKDisplayTest : public ::testing::Test
{
  protected:
    // The backend is shared by the whole process, so TearDown takes it out again. The fixture
    // keeps its own pointer to read what the display code wrote and to order failures.
    void SetUp() override { DKDisplay::setBackend(fake_); }
    void TearDown() override { DKDisplay::setBackend(nullptr); }
    std::shared_ptr<FakeDisplayBackend> fake_ = std::make_shared<FakeDisplayBackend>();
};

TEST_F(DKDisplayTest, FadesReturnToTheLastFadesStart)
{
    auto display = DKDisplay::mainDisplay();
    EXPECT_EQ(display, DKDisplay::mainDisplay());
    EXPECT_EQ(display, DKDisplay::initWithMainDisplay());
    EXPECT_EQ(50u, DKDisplay::displays().size());
    EXPECT_EQ(QStringLiteral("ID: 7, Frame: ({{0, 0}, {1024, 768}})"), display->description());

    // Without an earlier fade there is nothing to return to, so no table is written.
    display->fadeIn();
    EXPECT_EQ(0, fake_->gammaWrites);
    EXPECT_FALSE(display->isFaded());

    display->fadeToRed();
    EXPECT_TRUE(display->isFaded());
    // Entry 0 of red is already at full and green is 0 even at entry 200: the fade ends in flat
    // tables, not in a scaled ramp.
    EXPECT_FLOAT_EQ(1.0f, fake_->current.red[0]);
    EXPECT_FLOAT_EQ(0.0f, fake_->current.green[200]);
    _DKGammaTable half = FakeDisplayBackend::Ramp(0.5f);
    // Set between two fades, this table becomes the start of the second one. fadeIn() must then
    // bring back half and not the full ramp from before the first fade.
    display->setGamma(half);
    display->fadeToBlackInSeconds(0.5f);
    EXPECT_FLOAT_EQ(0.0f, fake_->current.red[0]);
    display->fadeIn();
    EXPECT_FALSE(display->isFaded());
    EXPECT_EQ(half, fake_->current);

    // The gamma from before the first change comes back on request (as at exit).
    DKDisplayRestoreOriginalGamma();
    EXPECT_EQ(FakeDisplayBackend::Ramp(1.0f), fake_->current);
}

TEST_F(DKDisplayTest, FailuresRaiseNamedExceptionsAndCapturesRestoreModes)
{
    auto display = DKDisplay::mainDisplay();
    fake_->captureError = 1001;
    try {
        display->capture();
        ADD_FAILURE() << "no exception";
    } catch (const DKDisplayException& e) {
        EXPECT_EQ(QStringLiteral("DKDisplayCaptureFailedException"), e.name());
        EXPECT_EQ(QStringLiteral("CGDisplayCapture() returned an error (1001)."), e.reason());
        EXPECT_EQ(1001, e.userInfo().value(QStringLiteral("CoreGraphicsErrorNum")).toInt());
    }
    // Cleared so that the capture further down can succeed.
    fake_->captureError = 0;

    bool exact = false;
    // 640x480 is smaller than the 700x500 asked for, so the next larger mode, 800x600, is chosen
    // and exact is set to false.
    EXPECT_EQ(FakeDisplayBackend::Mode(800, 600, 24), display->bestModeForWidth(700, 500, 24, &exact));
    EXPECT_FALSE(exact);
    EXPECT_TRUE(display->hasResolutionWidth(640, 480, 24));
    display->captureWithWidth(640, 480, 24);
    EXPECT_TRUE(display->isCaptured());
    EXPECT_EQ(FakeDisplayBackend::Mode(640, 480, 24), display->currentMode());
    // Releasing the display also undoes the mode switch: 640x480 goes back to the 1024x768 in use
    // before the capture.
    display->uncapture();
    EXPECT_FALSE(display->isCaptured());
    EXPECT_EQ(FakeDisplayBackend::Mode(1024, 768, 24), display->currentMode());
    EXPECT_EQ(24, display->colors());
    EXPECT_EQ(nullptr, display->baseAddress());

    // Without a display system every call fails with "not implemented".
    DKDisplay::setBackend(std::make_shared<UnavailableDisplayBackend>());
    try {
        DKDisplay::mainDisplay()->hideCursor();
        ADD_FAILURE() << "no exception";
    } catch (const DKDisplayException& e) {
        EXPECT_EQ(QStringLiteral("DKHideCursorFailedException"), e.name());
        EXPECT_EQ(1006, e.code());
    }
}

// Writes each gamma table's top red entry to a file, so that another process sees the fade.
class FileGammaBackend : public FakeDisplayBackend
{
  public:
    explicit FileGammaBackend(int fd) : fd_(fd) {}
    CGError setGamma(CGDirectDisplayID display, const _DKGammaTable& table) override
    {
        // The base class still stores the table, so gamma() goes on returning what was last set.
        FakeDisplayBackend::setGamma(display, table);
        float top = table.red[255];
        // Writing at offset 0 each time replaces the old value, so the file holds only the latest
        // top entry.
        if (pwrite(fd_, &top, sizeof top, 0) != sizeof top)
            return 1;
        return 0;
    }
    double now() override { return clock; } // the fade never ends by itself

  private:
    int fd_;
};

TEST(DKDisplayProcess, TerminatedMidFadeTheSavedGammaIsRestored)
{
    korvane::test::TempDir dir;
    std::string path = (dir.path() / "gamma").string();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // -1 cannot be a gamma value, so the parent can tell "nothing written yet" from a first step
    // of the fade.
    float start = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof start), pwrite(fd, &start, sizeof start, 0));
    // The child inherits the descriptor and writes to the same file; O_CLOEXEC would close it only
    // on exec, which is not called.
    pid_t child = fork();
    if (child == 0) {
        DKDisplay::setBackend(std::make_shared<FileGammaBackend>(fd));
        DKDisplay::mainDisplay()->fadeToBlackInSeconds(1.0f);
        // Not reached while the clock stands still. If the fade did return, the child would exit
        // normally and the check for death by a signal would fail.
        _exit(3);
    }
    ASSERT_GT(child, 0);
    float seen = -1;
    // The signal must arrive during the fade, so the parent waits until the child has written a
    // first gamma value.
    EXPECT_TRUE(korvane::test::WaitUntil([&] { return pread(fd, &seen, sizeof seen, 0) == sizeof seen && seen >= 0; }));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must restore the gamma and still die of SIGTERM, so that its parent sees the true
    // cause and not an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Read only after waitpid, when the child is gone and its last write is in the file. The full
    // ramp's top entry, 1.0, must be back.
    ASSERT_EQ(static_cast<ssize_t>(sizeof seen), pread(fd, &seen, sizeof seen, 0));
    EXPECT_FLOAT_EQ(1.0f, seen);
    close(fd);
}

} // namespace
