/*
 * Converts rectangles between y-up frames and Qt's y-down geometry, describes the screens, and
 * keeps windows inside them. Window placement centres on MoveWindowOntoScreen: it takes the
 * frame's margins, picks a screen, lets long forms give up height, lowers the window's minimum if
 * needed and only then sets a fitted geometry; showing and cascading build on it. The screen
 * functions share a mutex-guarded list of test frames that can replace the real screens. The view
 * helpers at the end work on an origin stored as a widget property.
 */
#include "desktop/Geometry.h"

#include "desktop/FormScrollArea.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <mutex>

QRectF QtWindowGeometryFromFrame(const QRectF& frame, double mainScreenHeight)
{
    // On a screen 1000 high, a frame at y 200 and 322 high has its top edge at 1000 - 522 = 478;
    // below the 22 of title bar the content starts at 500 and is 300 high.
    // WindowFrameFromQtGeometry takes these numbers back to y 200 and height 322.
    const double contentHeight = frame.height() - kWindowTitleBarHeight;
    const double top = mainScreenHeight - (frame.y() + frame.height()) + kWindowTitleBarHeight;
    return QRectF(frame.x(), top, frame.width(), contentHeight);
}

QRectF WindowFrameFromQtGeometry(const QRectF& geometry, double mainScreenHeight)
{
    const double height = geometry.height() + kWindowTitleBarHeight;
    const double y = mainScreenHeight - (geometry.y() - kWindowTitleBarHeight) - height;
    return QRectF(geometry.x(), y, geometry.width(), height);
}

QString NSStringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRectF NSRectFromString(const QString& text)
{
    // Four numbers in the order x, y, width, height, whatever punctuation surrounds them.
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() < 4;)
        values += it.next().captured().toDouble();
    if (values.size() < 4)
        return QRectF();
    return QRectF(values[0], values[1], values[2], values[3]);
}

QRectF FlipRectInContainer(const QRectF& rect, double containerHeight)
{
    // Its own inverse: in a container 100 high, y 10 with height 30 becomes 60, and 60 becomes 10
    // again.
    return QRectF(rect.x(), containerHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

// ---- screens ----

namespace
{

std::mutex gScreenMutex;
std::optional<QList<QRectF>> gTestFrames;

} // namespace

double MainScreenHeight()
{
    const QList<QRectF> frames = NSScreenExtensions::screenFrames();
    return frames.isEmpty() ? 0.0 : frames.constFirst().height();
}

void NSScreenExtensions::setScreenFramesForTesting(std::optional<QList<QRectF>> frames)
{
    std::lock_guard<std::mutex> lock(gScreenMutex);
    gTestFrames = std::move(frames);
}

QList<QRectF> NSScreenExtensions::screenFrames()
{
    {
        std::lock_guard<std::mutex> lock(gScreenMutex);
        if (gTestFrames)
            return *gTestFrames;
    }
    QList<QRectF> frames;
    if (!QGuiApplication::instance())
        return frames;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return frames;
    // The main screen's top edge is y = its height in the system's terms.
    const QRect main = screens.constFirst()->geometry();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // With a main screen 1080 high at y 0, a screen 1024 high whose top is also at y 0 gets y
        // = 1080 - 1024 = 56; the main screen itself gets 0.
        frames << QRectF(g.x(), main.y() + main.height() - (g.y() + g.height()), g.width(), g.height());
    }
    return frames;
}

double NSScreenExtensions::getLeftmostPointOfAllScreens()
{
    double leftmost = 0;
    for (const QRectF& frame : screenFrames())
        leftmost = std::min(leftmost, frame.x());
    return leftmost;
}

double NSScreenExtensions::getLeftmostPointOfMainScreen()
{
    const QList<QRectF> frames = screenFrames();
    return frames.isEmpty() ? 0.0 : frames.constFirst().x();
}

double NSScreenExtensions::getRightmostPointOfAllScreens()
{
    double rightmost = 0;
    for (const QRectF& frame : screenFrames())
        rightmost = std::max(rightmost, frame.x() + frame.width());
    return rightmost;
}

double NSScreenExtensions::getBottommostPointOfAllScreens()
{
    double bottommost = 0;
    for (const QRectF& frame : screenFrames())
        bottommost = std::min(bottommost, frame.y());
    return bottommost;
}

double NSScreenExtensions::getBottommostPointOfMainScreen()
{
    const QList<QRectF> frames = screenFrames();
    return frames.isEmpty() ? 0.0 : frames.constFirst().y();
}

double NSScreenExtensions::getWidthOfAllScreens()
{
    double width = 0;
    for (const QRectF& frame : screenFrames())
        width += frame.width();
    return width;
}

double NSScreenExtensions::getHeightOfAllScreens()
{
    double height = 0;
    for (const QRectF& frame : screenFrames())
        height += frame.height();
    return height;
}

QRectF NSScreenExtensions::getAllScreensRect()
{
    return QRectF(getLeftmostPointOfAllScreens(), getBottommostPointOfAllScreens(), getWidthOfAllScreens(),
                  getHeightOfAllScreens());
}

// ---- windows on screen ----

QRect FitWindowGeometryIntoArea(const QRect& geometry, const QMargins& frameMargins, const QSize& minimumSize,
                                const QRect& available)
{
    if (!available.isValid())
        return geometry;
    const int horizontal = frameMargins.left() + frameMargins.right();
    const int vertical = frameMargins.top() + frameMargins.bottom();
    QRect frame = geometry.marginsAdded(frameMargins);
    // Shrink first, never below the minimum.
    const int width = std::max(std::min(frame.width(), available.width()), minimumSize.width() + horizontal);
    const int height = std::max(std::min(frame.height(), available.height()), minimumSize.height() + vertical);
    // At least one pixel of content remains beyond the margins, so that removing them at the end
    // leaves a valid rectangle.
    frame.setSize(QSize(std::max(width, horizontal + 1), std::max(height, vertical + 1)));
    // Then move: right and bottom edges in, then left and top (which win when the frame is still
    // larger than the area, so that the title bar stays reachable).
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    // With a title bar of 22 and an area of 1920 x 1080 at the origin, a geometry of 400 x 300 at
    // (1800, 100) has a frame reaching to x 2199; moving its right edge to 1919 brings the
    // geometry to (1520, 100).
    return frame.marginsRemoved(frameMargins);
}

QRect AvailableScreenGeometryForFrame(const QRect& frame)
{
    QList<QRect> areas;
    {
        std::lock_guard<std::mutex> lock(gScreenMutex);
        if (gTestFrames && !gTestFrames->isEmpty()) {
            // Test frames are y up, so each is flipped against the first one's height before it is
            // compared with a Qt frame.
            const double mainHeight = gTestFrames->constFirst().height();
            for (const QRectF& screen : *gTestFrames)
                areas << FlipRectInContainer(screen, mainHeight).toRect();
        }
    }
    QRect primary;
    if (areas.isEmpty()) {
        if (!QGuiApplication::instance())
            return {};
        for (QScreen* screen : QGuiApplication::screens())
            areas << screen->availableGeometry();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            primary = screen->availableGeometry();
    }
    if (areas.isEmpty())
        return {};
    // Test screens, or a missing primary screen, leave this null; the first area then stands in.
    if (primary.isNull())
        primary = areas.constFirst();
    for (const QRect& area : areas)
        if (area.contains(frame.center()))
            return area;
    // Stays the answer when the frame overlaps no area, since an empty overlap has size 0 and does
    // not beat bestOverlap. On equal overlaps the earlier area is kept.
    QRect best = primary;
    qint64 bestOverlap = 0;
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(frame);
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = area;
        }
    }
    return best;
}

QMargins WindowFrameMargins(const QWidget* window)
{
    auto shownMargins = [](const QWidget* shown) {
        // Null margins stand for "not known yet"; a shown window whose frame is reported as all
        // zeros counts the same.
        if (!shown || !shown->isVisible() || !shown->windowHandle())
            return QMargins();
        return shown->windowHandle()->frameMargins();
    };
    // The window manager frames its windows alike: the last frame seen stands for a window that
    // is not shown yet.
    static QMargins lastSeen(0, int(kWindowTitleBarHeight), 0, 0);
    // A real frame is remembered as well as returned, so the answer for a window not shown yet
    // depends on earlier calls.
    if (const QMargins own = shownMargins(window); !own.isNull())
        return lastSeen = own;
    // The list of top-level widgets needs a QApplication. Dialogs, tools and popups are passed
    // over, as their type is not Qt::Window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (const QWidget* other : QApplication::topLevelWidgets())
            if (other != window && other->windowType() == Qt::Window)
                if (const QMargins theirs = shownMargins(other); !theirs.isNull())
                    return lastSeen = theirs;
    return lastSeen;
}

QSize WindowMinimumSize(const QWidget* window)
{
    if (!window)
        return {};
    QSize least = window->minimumSize();
    // A layout with SetNoConstraint does not impose its least size on the window, so its hint is
    // left out.
    if (window->layout() && window->layout()->sizeConstraint() != QLayout::SetNoConstraint)
        least = least.expandedTo(window->minimumSizeHint());
    return least.expandedTo(QSize(0, 0));
}

QSize WindowRoomInArea(const QMargins& frameMargins, const QRect& available)
{
    if (!available.isValid())
        return {};
    QMargins reserved = frameMargins;
    // An area of 1920 x 1040 with zero margins still gives a room of 1920 x 1018.
    reserved.setTop(std::max(reserved.top(), int(kWindowTitleBarHeight)));
    // Margins larger than the area still leave 1 x 1, so an invalid size is left to mean an
    // unknown area.
    return available.marginsRemoved(reserved).size().expandedTo(QSize(1, 1));
}

QSize WindowRoomOnScreen(const QWidget* window)
{
    if (!window)
        return {};
    const QMargins margins = WindowFrameMargins(window);
    return WindowRoomInArea(margins, AvailableScreenGeometryForFrame(window->geometry().marginsAdded(margins)));
}

void MoveWindowOntoScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    const QRect geometry = window->geometry();
    const QMargins margins = WindowFrameMargins(window);
    const QRect available = AvailableScreenGeometryForFrame(geometry.marginsAdded(margins));
    const QSize room = WindowRoomInArea(margins, available);
    // Long forms in scroll areas scroll where the screen is too low for them, and show whole
    // where it is not.
    FormScrollArea::fitFormsOfWindowIntoRoom(window, room);
    // Read only now: the height limits just set lower the hint this minimum is built on.
    QSize least = WindowMinimumSize(window);
    // Set explicitly, a lowered minimum is the window's own: its layout no longer raises it (in
    // that direction only).
    if (room.isValid()) {
        // Width and height are lowered separately, so a window that is only too tall keeps its
        // layout's least width. This comes before setGeometry, which would otherwise hold the
        // window to the old minimum. A minimum height of 900 with a room of 700 becomes 700.
        if (least.width() > room.width()) {
            least.setWidth(room.width());
            window->setMinimumWidth(least.width());
        }
        if (least.height() > room.height()) {
            least.setHeight(room.height());
            window->setMinimumHeight(least.height());
        }
    }
    const QRect fitted = FitWindowGeometryIntoArea(geometry, margins, least, available);
    if (fitted != geometry)
        window->setGeometry(fitted);
}

void BringWindowToFront(QWidget* window)
{
    if (!window)
        return;
    // Only the minimized flag is cleared, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void PlaceWindowOnScreenForShowing(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    MoveWindowOntoScreen(window);
    const QMargins assumed = WindowFrameMargins(window);
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, window, [guard, assumed] {
        if (!guard || !guard->isVisible())
            return;
        const QMargins real = WindowFrameMargins(guard);
        // A frame larger on any side may reach past an edge: an assumed top of 22 and a real one
        // of 30 place the window again. With a smaller frame the first placement still holds.
        if (real.left() > assumed.left() || real.top() > assumed.top() || real.right() > assumed.right() ||
            real.bottom() > assumed.bottom())
            MoveWindowOntoScreen(guard);
    });
}

QPoint CascadedWindowPosition(QPoint position, const QSize& size, const QList<QPoint>& taken, const QRect& area)
{
    const int step = int(kWindowTitleBarHeight);
    // With windows at (0, 0) and (22, 22), a start of (0, 0) ends at (44, 44). The bound on tries
    // ends the loop when wrapping around a small area keeps coming back to taken places; the
    // position returned may then be a taken one.
    for (qsizetype tries = 0; tries < taken.size() && taken.contains(position); ++tries) {
        position += QPoint(step, step);
        // The right and bottom edges of a QRect are inclusive, hence the - 1. The two axes wrap
        // independently: a step past the bottom alone keeps its new x.
        if (area.isValid() && position.x() + size.width() - 1 > area.right())
            position.setX(area.left());
        if (area.isValid() && position.y() + size.height() - 1 > area.bottom())
            position.setY(area.top());
    }
    return position;
}

void CascadeWindowForShowing(QWidget* window, const QList<QWidget*>& others, bool fromLast)
{
    if (!window || !window->isWindow() || window->isVisible())
        return;
    // Where it would open, then compared with the others' geometries (the frames' margins of a
    // window not shown yet are only assumed).
    MoveWindowOntoScreen(window);
    const QMargins margins = WindowFrameMargins(window);
    const QRect geometry = window->geometry();
    // The margins come off because the positions compared are those of contents, not frames.
    const QRect area = AvailableScreenGeometryForFrame(geometry.marginsAdded(margins)).marginsRemoved(margins);
    QList<QPoint> taken;
    const QWidget* last = nullptr;
    for (const QWidget* other : others)
        if (other && other != window && other->isVisible()) {
            taken << other->geometry().topLeft();
            last = other;
        }
    QPoint start = geometry.topLeft();
    if (fromLast) {
        const int step = int(kWindowTitleBarHeight);
        start = last ? last->geometry().topLeft() + QPoint(step, step) : area.topLeft();
    }
    const QPoint position = CascadedWindowPosition(start, geometry.size(), taken, area);
    if (position != geometry.topLeft())
        window->setGeometry(QRect(position, geometry.size()));
}

// ---- windows ----

QRectF NSWindowGeometryExtensions::centerWindowOnWindow(QWidget* window, const QWidget* otherWindow)
{
    if (!window || !otherWindow)
        return {};
    const double screenHeight = MainScreenHeight();
    const QRectF own = WindowFrameFromQtGeometry(window->geometry(), screenHeight);
    const QRectF other = WindowFrameFromQtGeometry(otherWindow->geometry(), screenHeight);
    // The sizes are those of frames, title bars included: 400 x 322 in 1000 x 822 gives the origin
    // (300, 250).
    const QRectF frame(other.width() / 2 - own.width() / 2, other.height() / 2 - own.height() / 2, own.width(),
                       own.height());
    window->setGeometry(QtWindowGeometryFromFrame(frame, screenHeight).toRect());
    window->update();
    return frame;
}

void NSWindowGeometryExtensions::fadeIntoView(QWidget*, float) {}

// ---- views ----

namespace
{

constexpr char kBoundsOriginProperty[] = "boundsOrigin";

} // namespace

QRectF NSViewGeometryExtensions::centerRectOnPoint(const QRectF& rect, const QPointF& point)
{
    return QRectF(point.x() - rect.width() / 2, point.y() - rect.height() / 2, rect.width(), rect.height());
}

QPointF NSViewGeometryExtensions::boundsOrigin(const QWidget* view)
{
    // Without the property set, the empty variant reads as (0, 0).
    return view ? view->property(kBoundsOriginProperty).toPointF() : QPointF();
}

void NSViewGeometryExtensions::setBoundsOrigin(QWidget* view, const QPointF& origin)
{
    if (!view)
        return;
    view->setProperty(kBoundsOriginProperty, origin);
    view->update();
}

void NSViewGeometryExtensions::translateOriginToPoint(QWidget* view, const QPointF& point)
{
    // The view's corner takes the coordinate that puts `point` at (0, 0): from an origin of (0,
    // 0), the point (50, 25) gives (-50, -25).
    setBoundsOrigin(view, boundsOrigin(view) - point);
}

void NSViewGeometryExtensions::centerOriginInRect(QWidget* view, const QRectF& rect)
{
    translateOriginToPoint(view, rect.center());
}

void NSViewGeometryExtensions::centerOriginInBounds(QWidget* view)
{
    // Whatever the origin was, it ends at minus half the view's size, (-50, -25) for 100 x 50, so
    // repeating the call changes nothing.
    if (view)
        centerOriginInRect(view, QRectF(boundsOrigin(view), QSizeF(view->size())));
}

void NSViewGeometryExtensions::centerOriginInFrame(QWidget* view)
{
    // The frame in the view's own coordinates: it starts at the bounds origin (views are neither
    // scaled nor rotated here).
    if (view)
        centerOriginInRect(view, QRectF(boundsOrigin(view), QSizeF(view->geometry().size())));
}

QRectF NSViewGeometryExtensions::centerViewInSuperView(QWidget* view, bool apply)
{
    if (!view || !view->parentWidget())
        return {};
    const QSizeF outer = view->parentWidget()->size();
    const QSizeF own = view->size();
    const QRectF frame(outer.width() / 2 - own.width() / 2, outer.height() / 2 - own.height() / 2, own.width(),
                       own.height());
    // The frame is y up, so it is flipped for Qt and rounded to whole pixels; the returned frame
    // keeps its fractions. A view of 50 x 20 in 200 x 100 lands at (75, 40).
    if (apply)
        view->setGeometry(FlipRectInContainer(frame, outer.height()).toRect());
    return frame;
}
