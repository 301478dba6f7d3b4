// Windows open on screen: a frame, restored or the form's own, is moved (and if needed shrunk to
// the window's minimum) into the available geometry of the screen it opens on, and frames are kept
// in device-independent pixels. The Dashboard's windows are opened for real in a child run of this
// program on a 1280x800 screen, at scale 1 and at scale 2, where their layouts and every form's
// are checked too (no overlapping or cut controls).
#include "ShellTestSupport.h"

#include "WindowLayoutChecks.h"
#include "support/LayoutChecks.h"

#include "app/quickedit/QuickEditDocument.h"
#include "desktop/EnhancedButton.h"
#include "desktop/Geometry.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <set>

using namespace korvane::test;

namespace
{

// The child run's screen: the offscreen platform's configuration file and the scale.
constexpr char kScreenCheckVariable[] = "KORVANE_TEST_SCREEN_CHECK";

TEST(WindowPlacement, FramesAreMovedAndShrunkIntoTheArea)
{
    const QRect screen(0, 0, 1280, 800);
    const QMargins bar(0, 22, 0, 0);
    const struct {
        const char* what;
        QRect geometry;
        QSize minimum;
        QRect expected;
    } cases[] = {
        {"fits: unchanged", QRect(100, 122, 600, 400), QSize(200, 100), QRect(100, 122, 600, 400)},
        {"past the right edge: moved left", QRect(819, 122, 832, 500), QSize(400, 300), QRect(448, 122, 832, 500)},
        {"past the bottom: moved up", QRect(10, 400, 600, 415), QSize(400, 300), QRect(10, 385, 600, 415)},
        {"above the top: title bar brought down", QRect(40, -918, 1550, 908), QSize(500, 400), QRect(0, 22, 1280, 778)},
        {"larger than the screen: shrunk", QRect(0, 22, 3100, 1860), QSize(300, 200), QRect(0, 22, 1280, 778)},
        {"minimum larger than the screen: top left kept", QRect(500, 300, 1400, 900), QSize(1400, 900),
         QRect(0, 22, 1400, 900)},
        {"left of the screen", QRect(-300, 50, 400, 300), QSize(100, 100), QRect(0, 50, 400, 300)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, FitWindowGeometryIntoArea(c.geometry, bar, c.minimum, screen)) << c.what;
    // A second screen to the right: the area is that screen's.
    const QRect right(1280, 0, 1024, 768);
    EXPECT_EQ(QRect(1280 + 1024 - 500, 100, 500, 300),
              FitWindowGeometryIntoArea(QRect(2000, 100, 500, 300), bar, QSize(10, 10), right));
}

TEST_F(ShellTest, ARestoredFrameLargerThanTheScreenComesBackInsideIt)
{
    struct ScreensForTheTest {
        ScreensForTheTest() { NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1024, 600)}); }
        ~ScreensForTheTest() { NSScreenExtensions::setScreenFramesForTesting(std::nullopt); }
    } screens;
    // A frame saved on a 1600x1000 screen: 1550x930 with its top near that screen's top.
    NSUserDefaultsExtensions::setObject(QStringLiteral("25 48 1550 930"), WindowFrameDefaultsKey("Dashboard"));
    InstallWindowFactories();
    auto dashboard = OpenDashboardWindow(nullptr, false);
    ASSERT_TRUE(dashboard);
    QWidget* window = dashboard->window();
    QCoreApplication::processEvents(); // the window system's real frame is known once shown
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(QRect(0, 0, 1024, 600).contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Stored as it is now, in device-independent pixels, it comes back the same.
    const QRect geometry = window->geometry();
    const QRectF stored = WindowFrameFromQtGeometry(QRectF(geometry), 600);
    dashboard->close();
    dashboard.reset();
    QCoreApplication::processEvents();
    KorvaneWindowController::releaseAllControllers();
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(stored.x()).arg(stored.y()).arg(stored.width()).arg(stored.height()),
              NSUserDefaultsExtensions::stringForKey(WindowFrameDefaultsKey("Dashboard")));
    auto again = OpenDashboardWindow(nullptr, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(geometry, again->window()->geometry());
}

// The child run: every button of the Dashboard, clicked once, opens windows that lie inside the
// screen; then again with frames saved much larger, as on a bigger screen at scale 1.
class ScreenCheckChild : public ShellTest
{
  protected:
    void SetUp() override
    {
        if (!std::getenv(kScreenCheckVariable))
            GTEST_SKIP() << "runs as a child of WindowsOnScreen.DashboardWindowsLieInsideTheScreen";
        ShellTest::SetUp();
        InstallWindowFactories();
    }

    // Opens every window of the Dashboard and answers the problems found, one line each.
    QStringList OpenEveryWindow(const QRect& available, bool pictures)
    {
        QStringList problems;
        auto dashboard = OpenDashboardWindow(nullptr, true);
        if (!dashboard)
            return {QStringLiteral("no Dashboard")};
        QList<QWidget*> seen = QApplication::topLevelWidgets();
        auto check = [&](const QString& opener) {
            QCoreApplication::processEvents();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (seen.contains(window) || !window->isVisible() || window->windowType() == Qt::Popup ||
                    window->windowType() == Qt::ToolTip)
                    continue;
                seen << window;
                // The pictures of the windows at scale 2 (those at scale 1 come from their own tests).
                if (pictures && window->devicePixelRatio() > 1.5 && !window->objectName().isEmpty())
                    SaveScreenshot(window, window->objectName() + QStringLiteral("@2x"));
                problems << LayoutProblems(window, opener + QLatin1Char(' ') + window->objectName());
                const QRect frame = window->frameGeometry();
                if (!available.contains(frame))
                    problems << QStringLiteral("%1: %2 at %3,%4 %5x%6 (minimum %7x%8) outside %9x%10")
                                    .arg(opener, window->objectName())
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(WindowMinimumSize(window).width())
                                    .arg(WindowMinimumSize(window).height())
                                    .arg(available.width())
                                    .arg(available.height());
            }
        };
        check(QStringLiteral("Dashboard"));
        if (pictures && dashboard->window()->devicePixelRatio() > 1.5)
            SaveScreenshot(dashboard->window(), QStringLiteral("Dashboard@2x"));
        for (EnhancedButton* button : dashboard->window()->findChildren<EnhancedButton*>()) {
            const QString title = button->property("title").toString();
            if (title.isEmpty())
                continue;
            QTest::mouseClick(button, Qt::LeftButton);
            check(title);
        }
        return problems;
    }

    static void CloseEveryWindow()
    {
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
        KorvaneWindowController::releaseAllControllers();
        QCoreApplication::processEvents();
    }

    ScriptedPrompter prompter{{}, 0};
    ScriptedFileChooser chooser;
};

TEST_F(ScreenCheckChild, EveryDashboardWindowLiesInsideTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    std::printf("screen %dx%d, scale %.1f\n", available.width(), available.height(), screen->devicePixelRatio());
    const QStringList atFirst = OpenEveryWindow(available, true);
    EXPECT_TRUE(atFirst.isEmpty()) << atFirst.join(QLatin1Char('\n'));
    CloseEveryWindow(); // each window keeps its frame
    std::set<QString> names;
    for (const QString& key : UserDefaults::standardUserDefaults()->dictionaryRepresentation().keys())
        if (key.startsWith(QLatin1String("NSWindow Frame ")))
            names.insert(key);
    // Frames as a 1600x1000 screen at scale 1 would have kept them: large, their tops near that
    // screen's top (far above this one's in the system's y-up terms).
    for (const QString& key : names)
        NSUserDefaultsExtensions::setObject(QStringLiteral("25 48 1550 930"), key);
    const QStringList restored = OpenEveryWindow(available, false);
    EXPECT_TRUE(restored.isEmpty()) << restored.join(QLatin1Char('\n'));
    EXPECT_GE(names.size(), 15u);
    CloseEveryWindow();
}

TEST_F(ScreenCheckChild, NoFormHasOverlappingOrCutControls)
{
    const QStringList problems = FormLayoutProblems();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n'));
}

class WindowsOnScreen : public ::testing::TestWithParam<int>
{
};

TEST_P(WindowsOnScreen, DashboardWindowsLieInsideTheScreen)
{
    if (std::getenv(kScreenCheckVariable))
        GTEST_SKIP() << "already the child";
    const int scale = GetParam();
    // A 1280x800 screen at scale 1, and one of 1280x800 device-independent pixels at scale 2.
    const QString config = PrivateRoot() + QStringLiteral("/screen-%1.json").arg(scale);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}")
                   .arg(1280 * scale)
                   .arg(800 * scale)
                   .toUtf8());
    file.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    environment.insert(QString::fromLatin1(kScreenCheckVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScreenCheckChild.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForStarted(20000));
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(0, child.exitCode()) << output.toStdString();
    EXPECT_TRUE(output.contains("screen 1280x800")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowsOnScreen, ::testing::Values(1, 2));

} // namespace
