// Windows open on screen: a frame, restored or the form's own, is moved (and if needed shrunk to
// the window's minimum) into the available geometry of the screen it opens on, and frames are kept
// in device-independent pixels. The Dashboard's windows, Quick Edit on a file of each kind and every
// page of the quick tour are opened for real in a child run of this program on a screen of
// 1280x690 device-independent pixels (a 1920x1080 display at 150% under a panel), at scale 1, 1.5
// and 2, where their layouts and every form's are checked too (no overlapping or cut controls).
#include "ShellTestSupport.h"

#include "WindowLayoutChecks.h"
#include "support/LayoutChecks.h"

#include "app/quickedit/QuickEditDocument.h"
#include "app/shell/QuickTourAssistant.h"
#include "desktop/EnhancedButton.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "engine/widgets/EventLogWindow.h"
#include "support/Fixtures.h"
#include "support/MediaMakers.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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

// A second Quick Edit window or media list (a results window) opening where one of its kind is
// shown opens one title bar lower and further right; the first Quick Edit window opens at the
// screen's top left.
TEST_F(ShellTest, WindowsOfAKindCascade)
{
    struct ScreensForTheTest {
        ScreensForTheTest() { NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1600, 1000)}); }
        ~ScreensForTheTest() { NSScreenExtensions::setScreenFramesForTesting(std::nullopt); }
    } screens;
    InstallWindowFactories();
    const QPoint step{int(kWindowTitleBarHeight), int(kWindowTitleBarHeight)};
    auto openDocument = [] {
        const auto before = QApplication::topLevelWidgets();
        OpenFilesInQuickEdit(nullptr, QString());
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!before.contains(window) && window->isVisible())
                return window;
        return static_cast<QWidget*>(nullptr);
    };
    QWidget* first = openDocument();
    QWidget* second = openDocument();
    ASSERT_TRUE(first && second);
    // (Its frame as assumed before it was shown: at most a title bar more than the real one.)
    EXPECT_EQ(0, first->frameGeometry().left());
    EXPECT_LE(first->frameGeometry().top(), int(kWindowTitleBarHeight));
    EXPECT_EQ(first->geometry().topLeft() + step, second->geometry().topLeft());

    auto list = OpenMediaListWindow(nullptr, std::nullopt);
    auto another = OpenMediaListWindow(nullptr, std::nullopt);
    ASSERT_TRUE(list && another);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->window()->geometry().topLeft() + step, another->window()->geometry().topLeft());
    // A third steps past both; where a step would pass the screen's edge, it starts again there.
    EXPECT_EQ(QPoint(0, 12), CascadedWindowPosition(QPoint(1000, 990), QSize(600, 400), {QPoint(1000, 990)},
                                                    QRect(0, 12, 1600, 1000)));
    auto third = OpenMediaListWindow(nullptr, std::nullopt);
    ASSERT_TRUE(third);
    EXPECT_EQ(list->window()->geometry().topLeft() + 2 * step, third->window()->geometry().topLeft());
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

    // The problems of the windows shown since the last call, one line each: their layouts, frames
    // outside the screen and buttons outside it (those of scrolled areas aside).
    QStringList CheckNewWindows(const QString& opener, const QRect& available, bool pictures)
    {
        QStringList problems;
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (seen_.contains(window) || !window->isVisible() || window->windowType() == Qt::Popup ||
                window->windowType() == Qt::ToolTip)
                continue;
            seen_ << window;
            // The pictures of the windows at scale 2 (those at scale 1 come from their own tests).
            if (pictures && window->devicePixelRatio() > 1.5 && !window->objectName().isEmpty())
                SaveScreenshot(window, window->objectName() + QStringLiteral("@2x"));
            problems << CheckWindow(opener + QLatin1Char(' ') + window->objectName(), window, available);
        }
        return problems;
    }

    static QStringList CheckWindow(const QString& name, QWidget* window, const QRect& available)
    {
        QStringList problems = LayoutProblems(window, name);
        const QRect frame = window->frameGeometry();
        if (!available.contains(frame))
            problems << QStringLiteral("%1 at %2,%3 %4x%5 (minimum %6x%7) outside %8x%9")
                            .arg(name)
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(WindowMinimumSize(window).width())
                            .arg(WindowMinimumSize(window).height())
                            .arg(available.width())
                            .arg(available.height());
        // The window at its smallest, with a title bar above it (the offscreen screen draws none).
        const QSize least = WindowMinimumSize(window);
        if (least.width() > available.width() || least.height() + int(kWindowTitleBarHeight) > available.height())
            problems << QStringLiteral("%1: minimum %2x%3 with its title bar larger than %4x%5")
                            .arg(name)
                            .arg(least.width())
                            .arg(least.height())
                            .arg(available.width())
                            .arg(available.height());
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            bool scrolled = false;
            for (QWidget* up = button->parentWidget(); up && up != window && !scrolled; up = up->parentWidget())
                scrolled = qobject_cast<QAbstractScrollArea*>(up) != nullptr;
            if (scrolled || !button->isVisibleTo(window))
                continue;
            const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!available.contains(global))
                problems << QStringLiteral("%1: button %2 at %3,%4 outside the screen")
                                .arg(name, button->objectName())
                                .arg(global.x())
                                .arg(global.y());
        }
        return problems;
    }

    // A picture of the whole screen (its available area marked) with the windows drawn where
    // they are, so that one sees each edge on it or off it.
    static void SaveScreenPicture(const QString& name, const QList<QWidget*>& windows)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect whole = screen->geometry();
        QRect extent = whole;
        for (QWidget* window : windows)
            extent = extent.united(window->frameGeometry());
        QImage picture(extent.size() + QSize(2, 2), QImage::Format_RGB32);
        picture.fill(QColor(200, 60, 60)); // off the screen
        QPainter painter(&picture);
        painter.translate(-extent.topLeft() + QPoint(1, 1));
        painter.fillRect(whole, QColor(90, 110, 140));
        painter.fillRect(screen->availableGeometry(), QColor(120, 140, 170));
        for (QWidget* window : windows) {
            painter.drawPixmap(window->geometry().topLeft(), window->grab());
            painter.setPen(Qt::yellow);
            painter.drawRect(window->frameGeometry().adjusted(0, 0, -1, -1));
        }
        painter.end();
        const QString folder = QStringLiteral(KORVANE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
    }

    // Opens every window of the Dashboard and Quick Edit on each file made, and answers the
    // problems found, one line each.
    QStringList OpenEveryWindow(const QRect& available, bool pictures)
    {
        auto dashboard = OpenDashboardWindow(nullptr, true);
        if (!dashboard)
            return {QStringLiteral("no Dashboard")};
        seen_ = QApplication::topLevelWidgets();
        QStringList problems = CheckNewWindows(QStringLiteral("Dashboard"), available, pictures);
        if (pictures && dashboard->window()->devicePixelRatio() > 1.5)
            SaveScreenshot(dashboard->window(), QStringLiteral("Dashboard@2x"));
        for (EnhancedButton* button : dashboard->window()->findChildren<EnhancedButton*>()) {
            const QString title = button->property("title").toString();
            if (title.isEmpty())
                continue;
            QTest::mouseClick(button, Qt::LeftButton);
            problems << CheckNewWindows(title, available, pictures);
        }
        for (const QString& path : mediaFiles_) {
            OpenFilesInQuickEdit(nullptr, path);
            problems << CheckNewWindows(QStringLiteral("Quick Edit on ") + QFileInfo(path).fileName(), available,
                                        false);
        }
        return problems;
    }

    // A file of every kind that Quick Edit shows with a panel of its own.
    void MakeMediaFiles()
    {
        if (!HaveMediaTools())
            return;
        for (const MediaKind kind :
             {MediaKind::MP3v24, MediaKind::M4A, MediaKind::FLAC, MediaKind::Ogg, MediaKind::AIFF, MediaKind::WAV}) {
            const QString path = PrivateRoot() + QStringLiteral("/file.") + MediaKindExtension(kind);
            if (MakeTaggedMediaFile(kind, path))
                mediaFiles_ << path;
        }
        const QString movie = PrivateRoot() + QStringLiteral("/clip.mov");
        int status = -1;
        RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
                   {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=640x480:d=1:r=5",
                    "-metadata", "title=Clip", "-c:v", "mjpeg", movie},
                   &status);
        if (status == 0)
            mediaFiles_ << movie;
        if (HasFixture("exif/Canon_40D.jpg"))
            mediaFiles_ << QString::fromStdString(
                CopyFixture("exif/Canon_40D.jpg", PrivateRoot().toStdString()).string());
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
    QList<QWidget*> seen_;
    QStringList mediaFiles_;
};

TEST_F(ScreenCheckChild, EveryDashboardWindowLiesInsideTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    std::printf("screen %dx%d, scale %.1f\n", available.width(), available.height(), screen->devicePixelRatio());
    MakeMediaFiles();
    EXPECT_TRUE(!HaveMediaTools() || mediaFiles_.size() >= 7) << mediaFiles_.join(QLatin1Char(' '));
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

TEST_F(ScreenCheckChild, EveryPageOfTheQuickTourLiesInsideTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QuickTourAssistant::setAnimationTimingForTesting(0, 1);
    auto tour = std::dynamic_pointer_cast<QuickTourAssistant>(OpenQuickTourWindow(nullptr, true));
    ASSERT_TRUE(tour);
    // Once its side graphic has slid in.
    ASSERT_TRUE(WaitUntil([&] { return tour->animationFrameCount() > 25 && !tour->isAnimating(); }, 5000));
    QStringList pages, problems;
    // Forward from the introduction to the conclusion, whose forward move would close the tour.
    while (SetupAssistantSubView* page = tour->getCurrentSubPanel()) {
        if (pages.contains(page->objectName()) || !tour->window()->isVisible())
            break;
        pages << page->objectName();
        QCoreApplication::processEvents();
        problems << CheckWindow(QStringLiteral("quick tour on ") + page->objectName(), tour->window(), available);
        if (!page->getNextSubView())
            break;
        tour->goToNextSubView();
    }
    EXPECT_GE(pages.size(), 8) << pages.join(QLatin1Char(' '));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n'));
    if (tour->window()->devicePixelRatio() > 1.5)
        SaveScreenshot(tour->window(), QStringLiteral("QuickTourAssistant@2x"));
    CloseEveryWindow();
}

// The Event Log opened from the Windows menu, and a third Quick Edit window (cascaded) that Data
// Dump widens by its drawer, stay on the screen; their pictures are saved with the screen's size.
TEST_F(ScreenCheckChild, TheEventLogAndAWidenedQuickEditWindowLieInsideTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QString size =
        QStringLiteral("%1x%2@%3x").arg(available.width()).arg(available.height()).arg(screen->devicePixelRatio());
    std::printf("screen %dx%d, scale %.1f\n", available.width(), available.height(), screen->devicePixelRatio());
    QStringList problems;

    // The menu's commands go to the application's delegate (one that asks no server).
    AppDelegate::Services services = AppDelegate::standardServices();
    services.updateCheckURL = [] { return QString(); };
    const std::shared_ptr<AppDelegate> delegate = AppDelegate::init(services);
    ASSERT_TRUE(delegate);
    SetSharedAppDelegate(delegate.get());
    MainMenu::setApplicationTarget(delegate.get());
    auto dashboard = OpenDashboardWindow(nullptr, true);
    ASSERT_TRUE(dashboard);
    QAction* eventLog = nullptr;
    for (QAction* action : dashboard->window()->findChildren<QAction*>())
        if (action->text().remove(QLatin1Char('&')) == LocalizedString("kMenuEventLogKey"))
            eventLog = action;
    ASSERT_TRUE(eventLog);
    // Where it was left on a larger screen: past this one's bottom right corner.
    QWidget* log = ApplicationEventLogWindow();
    ASSERT_TRUE(log);
    log->move(available.right() - 200, available.bottom() - 100);
    eventLog->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(log->isVisible());
    problems << CheckWindow(QStringLiteral("Event Log"), log, available);
    SaveScreenshot(log, QStringLiteral("EventLog-") + size);
    SaveScreenPicture(QStringLiteral("Screen-EventLog-") + size, {log});

    if (HaveMediaTools()) {
        QWidget* third = nullptr;
        for (int i = 0; i < 3; ++i) {
            const QString path = PrivateRoot() + QStringLiteral("/widened%1.mp3").arg(i);
            ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, path));
            const auto before = QApplication::topLevelWidgets();
            OpenFilesInQuickEdit(nullptr, path);
            QCoreApplication::processEvents();
            for (QWidget* window : QApplication::topLevelWidgets())
                if (!before.contains(window) && window->isVisible())
                    third = window;
        }
        ASSERT_TRUE(third);
        auto* dump = third->findChild<QAbstractButton*>(QStringLiteral("buttonShowDataDump"));
        ASSERT_TRUE(dump);
        // Widened where it opened, and again once moved against the screen's right edge.
        const int narrow = third->width();
        QTest::mouseClick(dump, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return third->width() > narrow; }));
        QCoreApplication::processEvents();
        problems << CheckWindow(QStringLiteral("Quick Edit after Data Dump"), third, available);
        QTest::mouseClick(dump, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return third->width() == narrow; }));
        third->move(available.right() + 1 - third->frameGeometry().width(), third->y());
        QTest::mouseClick(dump, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return third->width() > narrow; }));
        QCoreApplication::processEvents();
        problems << CheckWindow(QStringLiteral("Quick Edit after Data Dump"), third, available);
        SaveScreenshot(third, QStringLiteral("QuickEditAfterDataDump-") + size);
        SaveScreenPicture(QStringLiteral("Screen-QuickEditAfterDataDump-") + size, {third});
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    CloseEveryWindow();
    MainMenu::setApplicationTarget(nullptr);
    SetSharedAppDelegate(nullptr);
}

TEST_F(ScreenCheckChild, NoFormHasOverlappingOrCutControls)
{
    const QStringList problems = FormLayoutProblems();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n'));
}

// The child's screen: its size in device-independent pixels and its scale.
struct Screen {
    int width, height;
    double scale;
    const char* tests = "ScreenCheckChild.*"; // the child's tests
};

class WindowsOnScreen : public ::testing::TestWithParam<Screen>
{
};

TEST_P(WindowsOnScreen, DashboardWindowsLieInsideTheScreen)
{
    if (std::getenv(kScreenCheckVariable))
        GTEST_SKIP() << "already the child";
    const Screen screen = GetParam();
    const QString config = PrivateRoot() + QStringLiteral("/screen-%1.json").arg(screen.scale);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}")
                   .arg(qRound(screen.width * screen.scale))
                   .arg(qRound(screen.height * screen.scale))
                   .toUtf8());
    file.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scale));
    environment.insert(QString::fromLatin1(kScreenCheckVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QLatin1String(screen.tests), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForStarted(20000));
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(0, child.exitCode()) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("screen %1x%2").arg(screen.width).arg(screen.height).toUtf8()))
        << output.toStdString();
}

// A 1920x1080 display at 150% under a panel, the same size at scale 1 and at scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, WindowsOnScreen,
                         ::testing::Values(Screen{1280, 690, 1}, Screen{1280, 690, 1.5}, Screen{1280, 690, 2}));
// A 1280x720 screen at scale 1 and 1.5, for the windows that grow or open where the others do not.
INSTANTIATE_TEST_SUITE_P(
    Screen720, WindowsOnScreen,
    ::testing::Values(Screen{1280, 720, 1, "ScreenCheckChild.TheEventLogAndAWidenedQuickEditWindowLieInsideTheScreen"},
                      Screen{1280, 720, 1.5,
                             "ScreenCheckChild.TheEventLogAndAWidenedQuickEditWindowLieInsideTheScreen"}));

} // namespace
