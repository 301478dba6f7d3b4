#include "desktop/Geometry.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <mutex>

QRectF QtWindowGeometryFromFrame(const QRectF& frame, double mainScreenHeight)
{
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

// ---- windows ----

QRectF NSWindowGeometryExtensions::centerWindowOnWindow(QWidget* window, const QWidget* otherWindow)
{
    if (!window || !otherWindow)
        return {};
    const double screenHeight = MainScreenHeight();
    const QRectF own = WindowFrameFromQtGeometry(window->geometry(), screenHeight);
    const QRectF other = WindowFrameFromQtGeometry(otherWindow->geometry(), screenHeight);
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
    setBoundsOrigin(view, boundsOrigin(view) - point);
}

void NSViewGeometryExtensions::centerOriginInRect(QWidget* view, const QRectF& rect)
{
    translateOriginToPoint(view, rect.center());
}

void NSViewGeometryExtensions::centerOriginInBounds(QWidget* view)
{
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
    if (apply)
        view->setGeometry(FlipRectInContainer(frame, outer.height()).toRect());
    return frame;
}
