// Windows open on screen: a frame, restored or the form's own, is moved (and if needed shrunk to
// the window's minimum, itself never larger than the screen) into the available geometry of the
// screen it opens on, and frames are kept in device-independent pixels. The Dashboard's windows,
// Quick Edit on a file of each kind and every page of the quick tour are opened for real in a
// child run of this program on a screen of 1280x690 device-independent pixels (a 1920x1080
// display at 150% under a panel), at scale 1, 1.5 and 2, where their layouts and every form's are
// checked too (no overlapping or cut controls). Quick Edit with and without its dump drawer, the
// Event Log, a listing media list, the tool windows with long forms, the multi-file editor and the
// artwork search window and sheet are opened on a display of 1280x720 pixels at scale 1 and 1.5
// (853x480), with pictures of the whole screen; there too the program is asked to quit with
// edited documents, whose questions each stand over their own window.
#include "ShellTestSupport.h"

#include "WindowLayoutChecks.h"
#include "support/LayoutChecks.h"

#include "app/browsers/MediaListWindowController.h"
#include "app/browsers/MultipleFileQuickEditWindowController.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/shell/QuickTourAssistant.h"
#include "app/toolwindows/ArtworkSearchSheetWindowController.h"
#include "desktop/ElidedLabel.h"
#include "desktop/EnhancedButton.h"
#include "desktop/FormScrollArea.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/widgets/EventLogWindow.h"
#include "support/Fixtures.h"
#include "support/MediaMakers.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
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

// A window's minimum, its own or its layout's, never exceeds the room on the screen it opens on (a
// title bar's height kept above it); a direction that fits keeps its minimum.
TEST_F(ShellTest, AWindowsMinimumNeverExceedsTheScreenItOpensOn)
{
    struct ScreensForTheTest {
        ScreensForTheTest() { NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1024, 600)}); }
        ~ScreensForTheTest() { NSScreenExtensions::setScreenFramesForTesting(std::nullopt); }
    } screens;
    const QRect screen(0, 0, 1024, 600);
    const struct {
        const char* what;
        QSize own;     // the window's own minimum
        QSize content; // the minimum of a widget in its layout, if any
    } cases[] = {
        {"fits", QSize(300, 200), QSize()},
        {"larger both ways", QSize(1400, 900), QSize()},
        {"wider only", QSize(1500, 300), QSize()},
        {"its layout's minimum larger", QSize(), QSize(1400, 700)},
    };
    for (const auto& c : cases) {
        QWidget window;
        if (c.own.isValid())
            window.setMinimumSize(c.own);
        if (c.content.isValid()) {
            auto* content = new QWidget;
            content->setMinimumSize(c.content);
            (new QVBoxLayout(&window))->addWidget(content);
        }
        const QSize before = WindowMinimumSize(&window);
        window.setGeometry(QRect(QPoint(100, 100), before));
        MoveWindowOntoScreen(&window);
        const QMargins margins = WindowFrameMargins(&window);
        const QSize after = window.minimumSize();
        EXPECT_LE(after.width() + margins.left() + margins.right(), screen.width()) << c.what;
        EXPECT_LE(after.height() + std::max(margins.top(), 22) + margins.bottom(), screen.height()) << c.what;
        if (before.width() + margins.left() + margins.right() <= screen.width()) {
            EXPECT_EQ(before.width(), after.width()) << c.what;
        }
        if (before.height() + std::max(margins.top(), 22) + margins.bottom() <= screen.height()) {
            EXPECT_EQ(before.height(), after.height()) << c.what;
        }
        EXPECT_TRUE(screen.contains(window.geometry().marginsAdded(margins))) << c.what;
    }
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

    // The part of a widget that its parents leave visible, in the window's coordinates.
    static QRect ShownRect(const QWidget* widget, const QWidget* window)
    {
        QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
        for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
            shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
        return shown;
    }

    // The visible buttons that share pixels with another and the visible buttons and labels whose
    // text is cut (wider than the control, or for a label that wraps, taller), one line each. A
    // label that shortens its text itself (ElidedLabel) is not asked.
    static QStringList TextProblems(const QString& name, QWidget* window)
    {
        QStringList problems;
        auto describe = [](const QWidget* widget) {
            return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                  : widget->objectName();
        };
        QList<std::pair<const QAbstractButton*, QRect>> shown;
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->window() != window || !button->isVisibleTo(window))
                continue;
            const QRect rect = ShownRect(button, window);
            for (const auto& [other, otherRect] : shown)
                if (rect.intersects(otherRect))
                    problems
                        << QStringLiteral("%1: button %2 overlaps %3").arg(name, describe(button), describe(other));
            if (!rect.isEmpty())
                shown.append({button, rect});
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                problems << QStringLiteral("%1: button %2 (\"%3\") is %4 wide, its text needs %5")
                                .arg(name, describe(button), button->text())
                                .arg(button->width())
                                .arg(button->sizeHint().width());
        }
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->window() != window || !label->isVisibleTo(window) || label->text().isEmpty() ||
                qobject_cast<const ElidedLabel*>(label))
                continue;
            const bool cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                               : label->sizeHint().width() > label->width();
            if (cut)
                problems << QStringLiteral("%1: label %2 (\"%3\") at %4x%5 cuts its text (it needs %6x%7)")
                                .arg(name, describe(label), label->text())
                                .arg(label->width())
                                .arg(label->height())
                                .arg(label->sizeHint().width())
                                .arg(label->wordWrap() ? label->heightForWidth(label->width())
                                                       : label->sizeHint().height());
        }
        return problems;
    }

    // A picture of the whole screen (its available area marked) with the windows drawn where
    // they are, in the display's own pixels, so that one sees each edge on it or off it: the
    // screen's size, larger (red) only where a window passes its edge. With `titles`, each window's
    // title (which the offscreen screen draws no bar for) in a band just above it.
    static void SaveScreenPicture(const QString& name, const QList<QWidget*>& windows, bool titles = false)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect whole = screen->geometry();
        QRect extent = whole;
        for (QWidget* window : windows)
            extent = extent.united(window->frameGeometry());
        const qreal scale = screen->devicePixelRatio();
        QImage picture((QSizeF(extent.size()) * scale).toSize(), QImage::Format_RGB32);
        picture.setDevicePixelRatio(scale);
        picture.fill(QColor(200, 60, 60)); // off the screen
        QPainter painter(&picture);
        painter.translate(-extent.topLeft());
        painter.fillRect(whole, QColor(90, 110, 140));
        painter.fillRect(screen->availableGeometry(), QColor(120, 140, 170));
        for (QWidget* window : windows) {
            painter.drawPixmap(window->geometry().topLeft(), window->grab());
            painter.setPen(Qt::yellow);
            painter.drawRect(window->frameGeometry().adjusted(0, 0, -1, -1));
            if (titles) {
                const QRect band(window->geometry().left(), window->geometry().top() - 20, window->width(), 20);
                painter.fillRect(band, QColor(40, 40, 60));
                painter.setPen(Qt::white);
                painter.drawText(band, Qt::AlignCenter, window->windowTitle());
            }
        }
        painter.end();
        const QString folder = QStringLiteral(KORVANE_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
    }

    // The screen's name in the pictures' names: its size in the display's pixels and its scale.
    static QString ScreenName()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize pixels = (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
        return QStringLiteral("%1x%2@%3x").arg(pixels.width()).arg(pixels.height()).arg(screen->devicePixelRatio());
    }

    // The widgets of a window's row of buttons that are not wholly inside both the window and
    // the screen's available area, one line each.
    static QStringList RowProblems(const QString& name, QWidget* window, const QLayout* row, const QRect& available)
    {
        QStringList problems;
        if (!row)
            return {name + QStringLiteral(": no button row")};
        const QRect inside = window->rect();
        for (int i = 0; i < row->count(); ++i) {
            QWidget* widget = row->itemAt(i)->widget();
            if (!widget || !widget->isVisibleTo(window))
                continue;
            const QRect local(widget->mapTo(window, QPoint(0, 0)), widget->size());
            const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            if (!inside.contains(local) || !available.contains(global))
                problems << QStringLiteral("%1: %2 at %3,%4 %5x%6 not inside the window and the screen")
                                .arg(name, widget->objectName())
                                .arg(global.x())
                                .arg(global.y())
                                .arg(global.width())
                                .arg(global.height());
        }
        return problems;
    }

    // Quick Edit on a file: its window, once shown.
    static QWidget* OpenInQuickEdit(const QString& path)
    {
        const auto before = QApplication::topLevelWidgets();
        OpenFilesInQuickEdit(nullptr, path);
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!before.contains(window) && window->isVisible() && window->windowType() == Qt::Window)
                return window;
        return nullptr;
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

    // The application's delegate (one that asks no server), the target of the menus' commands.
    static std::shared_ptr<AppDelegate> InstallDelegate()
    {
        AppDelegate::Services services = AppDelegate::standardServices();
        services.updateCheckURL = [] { return QString(); };
        std::shared_ptr<AppDelegate> delegate = AppDelegate::init(services);
        if (delegate) {
            SetSharedAppDelegate(delegate.get());
            MainMenu::setApplicationTarget(delegate.get());
        }
        return delegate;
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
    const QString size = ScreenName();
    std::printf("screen %dx%d, scale %.1f\n", available.width(), available.height(), screen->devicePixelRatio());
    QStringList problems;

    // The menu's commands go to the application's delegate.
    const std::shared_ptr<AppDelegate> delegate = InstallDelegate();
    ASSERT_TRUE(delegate);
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

// Quick Edit on an MP3, an MP4 and an Ogg file, each without and with its dump drawer, and a media
// list while it lists 2,000 files: each window, its edges and its row of buttons lie on the
// screen; a picture of the whole screen is saved with each. A dump drawer remembered open opens
// where the screen has room for it beside the panel (the MP3 panel is 640 wide and the drawer
// 380: they fit side by side on a screen 1280 wide, not on one 853 wide).
TEST_F(ScreenCheckChild, QuickEditAndAListingMediaListLieInsideTheScreen)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg is needed to make the media files";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    std::printf("screen %dx%d, scale %.1f\n", available.width(), available.height(), screen->devicePixelRatio());
    QStringList problems;
    const struct {
        MediaKind kind;
        QString name;
    } files[] = {{MediaKind::MP3v24, QStringLiteral("MP3")},
                 {MediaKind::M4A, QStringLiteral("MP4")},
                 {MediaKind::Ogg, QStringLiteral("Ogg")}};
    QString mp3;
    for (const auto& file : files) {
        const QString path = PrivateRoot() + QStringLiteral("/file.") + MediaKindExtension(file.kind);
        ASSERT_TRUE(MakeTaggedMediaFile(file.kind, path));
        if (file.kind == MediaKind::MP3v24)
            mp3 = path;
        // Each window opens without the drawer the one before left open.
        NSUserDefaultsExtensions::setObject(0, QString::fromLatin1(kQuickEditDataDumpDrawerStateKey));
        QWidget* window = OpenInQuickEdit(path);
        ASSERT_TRUE(window) << file.name.toStdString();
        auto* dump = window->findChild<QAbstractButton*>(QStringLiteral("buttonShowDataDump"));
        auto* drawer = window->findChild<QWidget*>(QStringLiteral("drawerDataDump"));
        auto* row = window->findChild<QWidget*>(QStringLiteral("buttonBar"));
        ASSERT_TRUE(dump && drawer && row);
        for (const bool withDump : {false, true}) {
            if (withDump) {
                QTest::mouseClick(dump, Qt::LeftButton);
                ASSERT_TRUE(WaitUntil([&] { return drawer->isVisible(); }));
                QCoreApplication::processEvents();
            }
            const QString name = QStringLiteral("Quick Edit on ") + file.name + (withDump ? " with Data Dump" : "");
            problems << CheckWindow(name, window, available) << RowProblems(name, window, row->layout(), available);
            SaveScreenPicture(QStringLiteral("Screen-QuickEdit-%1%2-%3")
                                  .arg(file.name, withDump ? QStringLiteral("-DataDump") : QString(), ScreenName()),
                              {window});
        }
        window->close();
        QCoreApplication::processEvents();
    }

    // The drawer remembered open (as the last window closed above left it).
    EXPECT_EQ(2, NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kQuickEditDataDumpDrawerStateKey)));
    QWidget* remembered = OpenInQuickEdit(mp3);
    ASSERT_TRUE(remembered);
    QCoreApplication::processEvents();
    auto* drawer = remembered->findChild<QWidget*>(QStringLiteral("drawerDataDump"));
    ASSERT_TRUE(drawer);
    EXPECT_EQ(available.width() >= 1280, drawer->isVisible());
    problems << CheckWindow(QStringLiteral("Quick Edit with the dump drawer remembered"), remembered, available);
    remembered->close();
    QCoreApplication::processEvents();

    // 2,000 files to list: copies of one short file (the listing takes links to one file for one).
    const QString folder = PrivateRoot() + QStringLiteral("/Two thousand files to list in the media list window");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString tone = PrivateRoot() + QStringLiteral("/tone.mp3");
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, tone, DefaultMediaTags(), 1, 0.1));
    QFile toneFile(tone);
    ASSERT_TRUE(toneFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = toneFile.readAll();
    for (int i = 0; i < 2000; ++i) {
        QFile copy(folder + QStringLiteral("/A rather long file name for the listing, number %1.mp3").arg(i));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size()) << i;
    }
    auto list = std::dynamic_pointer_cast<MediaListWindowController>(OpenMediaListWindow(nullptr, std::nullopt));
    ASSERT_TRUE(list);
    QWidget* window = list->window();
    QCoreApplication::processEvents();
    const int leastWidth = WindowMinimumSize(window).width();
    list->processFileArray({folder}, QString(), true);
    // While it lists: rows in the table, a status line and the Stop button in the bottom row.
    ASSERT_TRUE(WaitUntil([&] { return list->getNumberOfEntries() > 50 || !list->isBusy(); }));
    ASSERT_TRUE(list->isBusy()) << "the listing ended before a row was seen";
    EXPECT_FALSE(list->statusText().isEmpty());
    problems << CheckWindow(QStringLiteral("Media list while it lists"), window, available)
             << RowProblems(QStringLiteral("Media list while it lists"), window,
                            window->findChild<QLayout*>(QStringLiteral("bottomLayout")), available);
    SaveScreenPicture(QStringLiteral("Screen-MediaList-Listing-") + ScreenName(), {window});
    // Nor does a long status line widen the window (the bottom row shows its Stop button now).
    const int listingWidth = WindowMinimumSize(window).width();
    auto* status = window->findChild<QLabel*>(QStringLiteral("progressText"));
    ASSERT_TRUE(status);
    status->setText(folder + QStringLiteral("/A rather long file name for the listing, number 1999.mp3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(listingWidth, WindowMinimumSize(window).width());
    list->stopCurrentOperation();
    ASSERT_TRUE(WaitUntil([&] { return !list->isBusy(); }));
    QCoreApplication::processEvents(); // the layout takes the hidden Stop button out
    EXPECT_EQ(leastWidth, WindowMinimumSize(window).width());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    CloseEveryWindow();
}

// The tool windows with long forms, the multi-file editor (also with its lyrics drawer and with its
// artwork drawer open) and the artwork search window and sheet, each opened on the screen: its
// frame inside the available area, its layout's minimum within the room there (a title bar above
// it), no overlapping controls, no two visible buttons sharing pixels, every visible button and
// label showing its whole text, and a long form never scrolling sideways; a picture of the whole
// screen with each.
TEST_F(ScreenCheckChild, ToolWindowsShowTheirWholeFormsOnTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    std::printf("screen %dx%d, scale %.1f\n", available.width(), available.height(), screen->devicePixelRatio());
    const QString none;
    const struct {
        const char* name;
        std::function<WindowControllerPtr()> open;
    } windows[] = {
        {"CatalogCreator", [&] { return OpenCatalogCreatorWindow(nullptr, none); }},
        {"ConvertFilenamesToData", [&] { return OpenConvertFilenamesToDataWindow(nullptr, none); }},
        {"DataImportExport", [&] { return OpenDataImportExportWindow(nullptr, none); }},
        {"DataMover", [&] { return OpenDataMoverWindow(nullptr, none); }},
        {"FileRenamer", [&] { return OpenFileRenamerWindow(nullptr, none); }},
        {"Finder", [&] { return OpenFinderWindow(nullptr, none); }},
        {"Organizer", [&] { return OpenOrganizerWindow(nullptr, none); }},
        {"TrackNumberer", [&] { return OpenTrackNumbererWindow(nullptr, none); }},
        {"MultipleFileQuickEdit", [] { return OpenMultipleFileQuickEditWindow(nullptr, {}, false, false); }},
        {"ArtworkSearch", [&] { return OpenArtworkSearchWindow(nullptr, none, none, 0); }},
    };
    QStringList problems;
    auto check = [&](const QString& name, QWidget* window) {
        // A control that changed after the window was placed has its window's layout asked again,
        // one level up each turn of the event loop.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        problems << CheckWindow(name, window, available) << TextProblems(name, window);
        // A long form scrolls up and down only: its whole width shows.
        for (const FormScrollArea* area : window->findChildren<FormScrollArea*>())
            if (area->isVisibleTo(window) && area->widget() && area->widget()->width() > area->viewport()->width())
                problems << QStringLiteral("%1: the form is %2 wide in %3")
                                .arg(name)
                                .arg(area->widget()->width())
                                .arg(area->viewport()->width());
        if (QLayout* layout = window->layout()) {
            const QSize least = layout->totalMinimumSize();
            const QSize room = WindowRoomOnScreen(window);
            if (least.width() > room.width() || least.height() > room.height())
                problems << QStringLiteral("%1: its layout needs %2x%3, the screen has %4x%5")
                                .arg(name)
                                .arg(least.width())
                                .arg(least.height())
                                .arg(room.width())
                                .arg(room.height());
        }
        SaveScreenPicture(QStringLiteral("Screen-%1-%2").arg(name, ScreenName()), {window});
    };
    for (const auto& entry : windows) {
        const QString name = QString::fromLatin1(entry.name);
        WindowControllerPtr controller = entry.open();
        ASSERT_TRUE(controller) << entry.name;
        QWidget* window = controller->window();
        ASSERT_TRUE(window->isVisible()) << entry.name;
        check(name, window);
        // The multi-file editor with its lyrics drawer, then its artwork drawer, open beside the form.
        if (name == QLatin1String("MultipleFileQuickEdit")) {
            auto* editor = dynamic_cast<MultipleFileQuickEditWindow*>(controller.get());
            ASSERT_TRUE(editor);
            for (const bool lyrics : {true, false}) {
                editor->openLyricsDrawer(lyrics, !lyrics);
                const char* drawer = lyrics ? "drawerLyrics" : "drawerArtwork";
                ASSERT_TRUE(window->findChild<QWidget*>(QLatin1String(drawer))->isVisible()) << drawer;
                check(name + (lyrics ? QStringLiteral("-LyricsDrawer") : QStringLiteral("-ArtworkDrawer")), window);
            }
            editor->openLyricsDrawer(false, false);
        }
        // The artwork search sheet, over the multi-file editor that asks for it.
        if (name == QLatin1String("MultipleFileQuickEdit")) {
            auto sheet = ArtworkSearchSheetWindowController::make();
            sheet->beginSheetModalForWindow(window, QStringLiteral("Night Train"), nullptr, nullptr);
            ASSERT_TRUE(sheet->window()->isVisible());
            check(QStringLiteral("ArtworkSearchSheet"), sheet->window());
            sheet->cancelButtonClicked();
        }
        window->close();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    CloseEveryWindow();
}

// Quit with three edited Quick Edit documents and the multi-file editor (its file edited too) open,
// the editor in front: each save question stands over its own window, which was brought forward
// and made active before it, names that window's file in its own title and keeps the save
// question's texts. The program's real questions (message boxes) are answered Don't Save, with a
// picture of the whole screen under each.
TEST_F(ScreenCheckChild, EachQuitQuestionStandsOverItsOwnWindowAndNamesItsFile)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg is needed to make the media files";
    QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("screen %dx%d, scale %.1f\n", screen->availableGeometry().width(), screen->availableGeometry().height(),
                screen->devicePixelRatio());
    const std::shared_ptr<AppDelegate> delegate = InstallDelegate();
    ASSERT_TRUE(delegate);

    QStringList files;
    for (const char* name : {"First Song.mp3", "Second Song.mp3", "Third Song.mp3", "In The Editor.mp3"}) {
        files << PrivateRoot() + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, files.last()));
    }
    auto edit = [](QWidget* window, const char* field) {
        auto* line = window->findChild<QLineEdit*>(QLatin1String(field));
        ASSERT_TRUE(line) << field;
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("Edited"));
    };
    QList<QWidget*> windows; // the documents', then the editor's
    for (int i = 0; i < 3; ++i) {
        windows << OpenInQuickEdit(files[i]);
        ASSERT_TRUE(windows.last()) << i;
        edit(windows.last(), "textFieldArtist");
    }
    WindowControllerPtr editor = OpenMultipleFileQuickEditWindow(nullptr, QStringList{files[3]}, false, false);
    ASSERT_TRUE(editor);
    auto* multi = dynamic_cast<MultipleFileQuickEditWindowController*>(editor.get());
    ASSERT_TRUE(multi);
    multi->fileListTable()->selectRowsFromArray({0});
    multi->loadSelectedFile();
    ASSERT_EQ(files[3], multi->currentFilePath());
    windows << editor->window();
    edit(windows.last(), "textFieldTitle");
    ASSERT_TRUE(multi->isLoadedFileDirty());
    BringWindowToFront(editor->window());
    QCoreApplication::processEvents();

    // The windows made active, in order, and each question as it shows.
    struct Asked {
        QString windowTitle, title, text;
        QWidget* over = nullptr;
        QWidget* activeBefore = nullptr;
    };
    QList<Asked> asked;
    QList<QWidget*> activated;
    struct ActivationLog : QObject {
        QList<QWidget*>* log;
        explicit ActivationLog(QList<QWidget*>* into) : log(into) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow() && !qobject_cast<QMessageBox*>(watched))
                log->append(static_cast<QWidget*>(watched));
            return false;
        }
    } activations(&activated);
    qApp->installEventFilter(&activations);
    Prompter::setSharedPrompter(nullptr); // the program's own questions
    // Each question is answered once it is the active window (after a second at the latest).
    QPointer<QMessageBox> current, waiting;
    int ticks = 0;
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box == current)
                continue;
            if (box != waiting) {
                waiting = box;
                ticks = 0;
            }
            if (!box->isActiveWindow() && ++ticks < 200)
                continue;
            current = box;
            QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            asked.append({box->windowTitle(), box->text(), box->informativeText(), over,
                          activated.isEmpty() ? nullptr : activated.last()});
            // The other windows, then the one asked about and its question over it.
            QList<QWidget*> shown;
            for (QWidget* window : windows)
                if (window != over)
                    shown << window;
            shown << over << box;
            SaveScreenPicture(QStringLiteral("Screen-QuitQuestion%1-%2").arg(asked.size()).arg(ScreenName()), shown,
                              true);
            for (QAbstractButton* button : box->buttons())
                if (button->text() == LocalizedString("kDontSaveKey"))
                    button->click();
        }
    });
    answerer.start();
    const bool mayQuit = delegate->applicationShouldTerminate();
    answerer.stop();
    qApp->removeEventFilter(&activations);
    Prompter::setSharedPrompter(&prompter);
    EXPECT_TRUE(mayQuit);

    ASSERT_EQ(4, asked.size());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const QString file = QFileInfo(files[i]).fileName();
        EXPECT_EQ(windows[i], asked[i].over) << "the question stands over its own window";
        EXPECT_EQ(windows[i], asked[i].activeBefore) << "that window was brought forward first";
        EXPECT_TRUE(asked[i].windowTitle.contains(file)) << asked[i].windowTitle.toStdString();
        EXPECT_EQ(LocalizedString("kSaveChangesTitleKey"), asked[i].title);
        EXPECT_EQ(LocalizedString("kSaveChangesExplanationKey"), asked[i].text);
    }
    DocumentOpener::sharedDocumentOpener()->closeAllDocuments();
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
// A display of 1280x720 pixels at scale 1 and at 1.5 (853x480), for the windows that grow or open
// where the others do not.
constexpr char kScreen720Tests[] = "ScreenCheckChild.TheEventLogAndAWidenedQuickEditWindowLieInsideTheScreen:"
                                   "ScreenCheckChild.QuickEditAndAListingMediaListLieInsideTheScreen:"
                                   "ScreenCheckChild.ToolWindowsShowTheirWholeFormsOnTheScreen:"
                                   "ScreenCheckChild.EachQuitQuestionStandsOverItsOwnWindowAndNamesItsFile";
INSTANTIATE_TEST_SUITE_P(Screen720, WindowsOnScreen,
                         ::testing::Values(Screen{1280, 720, 1, kScreen720Tests},
                                           Screen{853, 480, 1.5, kScreen720Tests}));

} // namespace
