// The Dashboard and the floating tool bar: buttons open windows by name (click or drop), and the
// tool bar's shapes, zoom and restored frame.
#include "ShellTestSupport.h"

#include "app/shell/DashboardWindowController.h"
#include "app/shell/ModifierKeys.h"
#include "app/shell/ToolbarWindowController.h"
#include "desktop/EnhancedButton.h"
#include "desktop/Geometry.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>

using namespace korvane::test;

namespace
{

// Drives the real Dashboard and tool bar controllers and checks what their buttons, drops, zooming
// and reopening do. The fixture installs factories for these two windows, so a click goes through
// the real button code, while the window it opens is seen as load and show entries in
// WindowCalls(). It also fixes the screen at 1600 by 1000, which makes frames predictable. Tests
// on restored frames close the window, drop their own pointer and release all controllers before
// opening again, so that the second window has to read its place from the defaults.
class LaunchersTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        WindowFactories::setFactory(QStringLiteral("DashboardWindowController"),
                                    [] { return DashboardWindowController::make(); });
        WindowFactories::setFactory(QStringLiteral("ToolbarWindowController"),
                                    [] { return ToolbarWindowController::make(); });
        // The height of 1000 is the same number Frame() uses to turn Qt's y-down geometry into
        // y-up frames. Change both together.
        NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1600, 1000)});
    }
    void TearDown() override
    {
        // The query installed by the zoom test captures the fixture, so it has to go before the
        // fixture is destroyed.
        SetOptionKeyQueryForTesting({});
        NSScreenExtensions::setScreenFramesForTesting(std::nullopt);
        ShellTest::TearDown();
    }

    // Plays a whole drag on the widget: enter, move, then drop, in the order Qt delivers them. The
    // events only point at the mime data and sendEvent returns after delivery, so the local owner
    // outlives all three.
    static void Drop(QWidget* target, const QStringList& paths)
    {
        std::unique_ptr<QMimeData> data(FileUrlMimeData(paths));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    std::shared_ptr<ToolbarWindowController> OpenToolbar()
    {
        // The cast gives null when the opener returns no controller or one of another class.
        return std::dynamic_pointer_cast<ToolbarWindowController>(OpenToolbarWindow(nullptr));
    }
    static void CloseAndRelease(const std::shared_ptr<WindowController>& controller)
    {
        controller->close();
        // Lets the work queued by closing run before a caller looks at the defaults or releases
        // the controller.
        QCoreApplication::processEvents();
    }
    // The window's frame in the system's terms (title bar included, y up).
    static QRectF Frame(QWidget* window) { return WindowFrameFromQtGeometry(QRectF(window->geometry()), 1000); }

    // What the Option key query answers in the zoom test. The query reads it at each call, so
    // setting it takes effect at once.
    bool option = false;
};

TEST_F(LaunchersTest, DashboardButtonsOpenTheirWindows)
{
    auto dashboard = OpenDashboardWindow(nullptr, true);
    ASSERT_TRUE(dashboard);
    QDir().mkpath(PrivateRoot() + "/Music/A");
    QDir().mkpath(PrivateRoot() + "/Music/B");

    // Every titled button is a window the openers know, with an icon and a tool tip.
    const auto buttons = dashboard->window()->findChildren<EnhancedButton*>();
    // A lower bound, so that the loop below cannot pass by finding no buttons.
    EXPECT_GE(buttons.size(), 20);
    for (EnhancedButton* button : buttons) {
        const QString title = button->property("title").toString();
        // QuickEdit and AboutBox are accepted by title alone; other titles must map to a window
        // class.
        EXPECT_TRUE(title == "QuickEdit" || title == "AboutBox" || !WindowClassForToolName(title).isEmpty()) << title;
        EXPECT_FALSE(button->icon().isNull()) << title;
        // A tip that starts with kToolTip would be the lookup key instead of the text meant for
        // the user.
        EXPECT_FALSE(button->toolTip().startsWith("kToolTip")) << title;
    }

    auto* organizer = dashboard->window()->findChild<EnhancedButton*>("buttonOrganizer");
    ASSERT_TRUE(organizer);
    QTest::mouseClick(organizer, Qt::LeftButton);
    EXPECT_EQ(WindowCalls(), QStringList({"OrganizerWindowController:load", "OrganizerWindowController:show"}));

    // Without clearing, the entries of the click above would still be in the list compared after
    // the drop.
    WindowCalls().clear();
    Drop(organizer, {PrivateRoot() + "/Music/A", PrivateRoot() + "/Music/B"});
    // Two folders are dropped but one call is expected: the window is loaded and shown first, then
    // gets the first folder, A.
    EXPECT_EQ(WindowCalls(), QStringList({"OrganizerWindowController:load", "OrganizerWindowController:show",
                                          "OrganizerWindowController:setSourceFolder:" + PrivateRoot() + "/Music/A"}));

    // A title no window has does nothing.
    WindowCalls().clear();
    // The title is looked up when the button is clicked, so changing the property on a live button
    // changes what it opens.
    organizer->setProperty("title", QStringLiteral("NoSuchWindow"));
    QTest::mouseClick(organizer, Qt::LeftButton);
    EXPECT_TRUE(WindowCalls().isEmpty());
    SaveScreenshot(dashboard->window(), "Dashboard");
}

// The buttons show only icons: pointing at one shows its name (its tool tip) also while another
// window is active, without a click into the Dashboard first.
TEST_F(LaunchersTest, DashboardNamesShowWhileAnotherWindowIsActive)
{
    auto dashboard = OpenDashboardWindow(nullptr, true);
    ASSERT_TRUE(dashboard);
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow(); }, 2000));
    // By default Qt shows tool tips only in the active window, so the test proves nothing unless
    // the Dashboard is inactive here.
    ASSERT_FALSE(dashboard->window()->isActiveWindow());
    auto* organizer = dashboard->window()->findChild<EnhancedButton*>("buttonOrganizer");
    ASSERT_TRUE(organizer);
    // Two different points make sure the pointer really moves over the button, which is what
    // starts Qt's tool tip timer.
    QTest::mouseMove(organizer, QPoint(10, 10));
    QTest::mouseMove(organizer, organizer->rect().center());
    // The tip comes after Qt's wake-up delay, so it is waited for, up to three seconds.
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(organizer->toolTip(), QToolTip::text());
    // The tip belongs to the application and not to this window, so it is hidden before the next
    // test.
    QToolTip::hideText();
}

TEST_F(LaunchersTest, DashboardFrameComesBack)
{
    auto dashboard = OpenDashboardWindow(nullptr, false);
    dashboard->window()->setGeometry(120, 140, 520, 420);
    // Read back from the window instead of reusing the numbers, so the comparison is with the
    // geometry it really took.
    const QRect placed = dashboard->window()->geometry();
    CloseAndRelease(dashboard);
    // Both this pointer and the controllers' own list have to let go, or the next opening could
    // hand back the old window with its geometry still in place.
    dashboard.reset();
    KorvaneWindowController::releaseAllControllers();
    EXPECT_TRUE(NSUserDefaultsExtensions::objectForKey(WindowFrameDefaultsKey("Dashboard")).isValid());
    auto again = OpenDashboardWindow(nullptr, false);
    EXPECT_EQ(again->window()->geometry(), placed);
}

TEST_F(LaunchersTest, ToolbarFirstOpensInTheLargeRow)
{
    auto bar = OpenToolbar();
    ASSERT_TRUE(bar);
    // Orientation 0 is the big wide view, the shape used when no orientation is stored.
    EXPECT_EQ(bar->currentOrientation(), 0u);
    EXPECT_EQ(bar->currentView(), bar->viewBigWide());
    const QRectF frame = Frame(bar->window());
    EXPECT_EQ(frame.width(), bar->viewBigWide()->width());
    // The 22 is the title bar, which a frame includes and the view's height does not.
    EXPECT_EQ(frame.height(), bar->viewBigWide()->height() + 22);
    // Equal minimum and maximum sizes mean the user cannot resize the bar; its size comes from the
    // view.
    EXPECT_EQ(bar->window()->minimumSize(), bar->window()->maximumSize());
    SaveScreenshot(bar->window(), "Toolbar");
}

TEST_F(LaunchersTest, ZoomChangesTheShape)
{
    SetOptionKeyQueryForTesting([this] { return option; });
    auto bar = OpenToolbar();
    bar->window()->move(200, 300);
    // With y pointing up, QRectF's top() is the lower edge of the frame, so the upper edge is
    // top() plus height().
    const double top = Frame(bar->window()).top() + Frame(bar->window()).height();

    // False tells the caller not to zoom the window itself, because the bar has already changed
    // its shape.
    EXPECT_FALSE(bar->windowShouldZoom(QRectF()));
    EXPECT_EQ(bar->currentOrientation(), 2u);
    EXPECT_EQ(bar->currentView(), bar->viewSmallWide());
    // The small view has another height, so the frame's origin must shift for the upper edge to
    // stay where it was.
    EXPECT_EQ(Frame(bar->window()).top() + Frame(bar->window()).height(), top);
    EXPECT_EQ(bar->window()->size(), bar->viewSmallWide()->size());

    // Without Alt, 0 swaps with 2 and 1 with 3. With Alt the result is 2 or 3: 2 and 3 swap, 0
    // goes to 3 and 1 to 2. An unknown value such as 9 goes to 0 without Alt and to 2 with it.
    const struct {
        bool option;
        unsigned from, to;
    } cases[] = {{true, 2, 3}, {true, 3, 2}, {false, 2, 0}, {false, 0, 2}, {false, 1, 3},
                 {false, 3, 1}, {true, 0, 3}, {true, 1, 2}, {false, 9, 0}, {true, 9, 2}};
    for (const auto& c : cases) {
        bar->setToolbarOrientation(c.from);
        option = c.option;
        bar->windowShouldZoom(QRectF());
        EXPECT_EQ(bar->currentOrientation(), c.to) << c.from << (c.option ? " with Alt" : "");
    }

    // A maximize request from the window manager zooms the same way, and each view's shape
    // button does too.
    option = false;
    // The last case left the bar at 2 with Alt held, so both are put back; from 0 a plain zoom
    // must give 2.
    bar->setToolbarOrientation(0);
    bar->window()->setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(bar->currentOrientation(), 2u);
    // The maximized state has to be cleared again, or the fixed-size bar would stay marked as
    // maximized.
    EXPECT_FALSE(bar->window()->windowState() & Qt::WindowMaximized);
    auto* shape = bar->viewSmallWide()->findChild<QPushButton*>("viewSmallWideShapeButton");
    ASSERT_TRUE(shape);
    // The small view is the one showing now, so its own button is clicked, and a plain zoom leads
    // from 2 back to 0.
    QTest::mouseClick(shape, Qt::LeftButton);
    EXPECT_EQ(bar->currentOrientation(), 0u);
}

TEST_F(LaunchersTest, ToolbarComesBackInItsShapeAndPlace)
{
    NSUserDefaultsExtensions::setInteger(7, QString::fromLatin1(kLastToolbarOrientationKey));
    auto bar = OpenToolbar();
    // An unknown stored number is kept as it is, but the bar shows the small wide view, the same
    // one as for 2.
    EXPECT_EQ(bar->currentOrientation(), 7u);
    EXPECT_EQ(bar->currentView(), bar->viewSmallWide());

    bar->setToolbarOrientation(3);
    // Moved after the shape is set, so the recorded geometry has both the small column's size and
    // the new position.
    bar->window()->move(300, 240);
    const QRect placed = bar->window()->geometry();
    CloseAndRelease(bar);
    // Closing is what writes the orientation and the frame; the pointer is still held here, so
    // this does not depend on the controller being destroyed.
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kLastToolbarOrientationKey)), 3);
    EXPECT_TRUE(NSUserDefaultsExtensions::stringForKey(QString::fromLatin1(kLastToolbarFrameSizeKey)).startsWith("{{"));
    bar.reset();
    KorvaneWindowController::releaseAllControllers();

    auto again = OpenToolbar();
    EXPECT_EQ(again->currentOrientation(), 3u);
    EXPECT_EQ(again->window()->geometry(), placed);
    SaveScreenshot(again->window(), "Toolbar-SmallColumn");
    CloseAndRelease(again);
    again.reset();
    KorvaneWindowController::releaseAllControllers();

    // A frame that is no rectangle is ignored.
    NSUserDefaultsExtensions::setObject(QStringLiteral("{{no, frame}}"), QString::fromLatin1(kLastToolbarFrameSizeKey));
    auto third = OpenToolbar();
    // The orientation is stored apart from the frame, so 3 survives the bad text and the size
    // comes from its view.
    EXPECT_EQ(third->currentOrientation(), 3u);
    EXPECT_EQ(third->window()->size(), third->viewSmallTall()->size());
}

TEST_F(LaunchersTest, ToolbarButtonsOpenTheirWindows)
{
    auto bar = OpenToolbar();
    auto* catalog = bar->viewBigWide()->findChild<EnhancedButton*>("viewBigWideCatalog");
    ASSERT_TRUE(catalog);
    // The tool bar's buttons take the same path as the Dashboard's: load, then show, recorded in
    // that order.
    QTest::mouseClick(catalog, Qt::LeftButton);
    EXPECT_EQ(WindowCalls(), QStringList({"CatalogCreatorWindowController:load", "CatalogCreatorWindowController:show"}));
}

} // namespace
