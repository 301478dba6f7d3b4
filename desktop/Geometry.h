// Geometry in the system's own terms and Qt's. The system's frames have their origin at the
// bottom left with y growing upwards, measured from the bottom of the main (first) screen, and a
// window's frame includes its 22-point title bar; Qt's have their origin at the top left with y
// growing downwards, and a widget's geometry excludes the title bar. The conversions below are
// the one place that turns one into the other.
#pragma once

#include <QList>
#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

class QWidget;

inline constexpr double kWindowTitleBarHeight = 22.0;

// A window's frame (title bar included, y up) to its Qt geometry (content, y down) and back;
// `mainScreenHeight` is the height of the first screen.
QRectF QtWindowGeometryFromFrame(const QRectF& frame, double mainScreenHeight);
QRectF WindowFrameFromQtGeometry(const QRectF& geometry, double mainScreenHeight);
// The text form of a rectangle, "{{x, y}, {width, height}}", and back; a text without four
// numbers gives the zero rectangle.
QString NSStringFromRect(const QRectF& rect);
QRectF NSRectFromString(const QString& text);

// The height of the main (first) screen, 0 without screens: what the conversions above take.
double MainScreenHeight();

// A rectangle inside a container of the given height, between y up and y down (both ways).
QRectF FlipRectInContainer(const QRectF& rect, double containerHeight);

// The screens' frames (y up), from the system or from frames a test sets.
class NSScreenExtensions
{
  public:
    // The frames used instead of the real screens (the first one is the main screen); nullopt
    // returns to the real screens, an empty list stands for "no screen list".
    static void setScreenFramesForTesting(std::optional<QList<QRectF>> frames);
    static QList<QRectF> screenFrames();

    // Each 0 without screens.
    static double getLeftmostPointOfAllScreens();   // the smallest x, never above 0
    static double getLeftmostPointOfMainScreen();   // the first screen's x
    static double getRightmostPointOfAllScreens();  // the largest x + width, never below 0
    static double getBottommostPointOfAllScreens(); // the smallest y, never above 0
    static double getBottommostPointOfMainScreen(); // the first screen's y
    static double getWidthOfAllScreens();           // the sum of the widths
    static double getHeightOfAllScreens();          // the sum of the heights
    static QRectF getAllScreensRect();
};

// Keeping windows on screen. Frames here are Qt's (y down, device-independent pixels, the window
// manager's title bar and borders outside the geometry).
//
// The window's geometry moved (and, when it is larger, first shrunk, never below `minimumSize`)
// so that the geometry plus `frameMargins` lies inside `available`; when even the minimum does not
// fit, its top left corner (title bar and menus) stays inside.
QRect FitWindowGeometryIntoArea(const QRect& geometry, const QMargins& frameMargins, const QSize& minimumSize,
                                const QRect& available);
// The available geometry (without panels and docks) of the screen a window with this frame
// opens on: the screen holding the frame's centre, else the one it overlaps most, else the
// primary screen. Screens a test set (NSScreenExtensions) are used whole.
QRect AvailableScreenGeometryForFrame(const QRect& frame);
// The window manager's frame around a top-level window: the real one once the window has been
// shown, else that of another shown window or the last one seen, else a title bar of
// kWindowTitleBarHeight. GUI thread only.
QMargins WindowFrameMargins(const QWidget* window);
// The least size the window can take: its minimum size, or what its layout needs.
QSize WindowMinimumSize(const QWidget* window);
// The largest geometry a window can take inside `available` with its frame: the area less the
// frame's margins, and less a title bar's height at the top at least (a window manager may add
// one once the window is shown).
QSize WindowRoomInArea(const QMargins& frameMargins, const QRect& available);
// The room (WindowRoomInArea) on the screen the window is on or opens on; an invalid size
// without screens.
QSize WindowRoomOnScreen(const QWidget* window);
// Puts a top-level window's frame, restored or default, inside the available geometry of the
// screen it opens on (FitWindowGeometryIntoArea); nothing when it fits already. The window's
// long forms (FormScrollArea) first give up height to scrolling where the room on that screen is
// too low for its minimum, and show whole where it is not; a minimum still larger than the room
// is then lowered to the room, so that no window's minimum exceeds the screen it opens on (its
// layout is to make do with that room).
void MoveWindowOntoScreen(QWidget* window);
// For a window about to be shown: MoveWindowOntoScreen now (with the assumed frame), and once
// more on the next turn of the event loop when the window manager's real frame turned out
// larger.
void PlaceWindowOnScreenForShowing(QWidget* window);
// Shows a top-level window in front: brought back from the task bar when minimized, shown,
// raised and activated (the window becomes the one the keyboard goes to).
void BringWindowToFront(QWidget* window);

// Cascading windows of one kind. From `position` (a window's top left), steps down and right by
// a title bar's height while a position in `taken` (those of the shown windows of its kind) is
// there; a step that would take a window of `size` past the area's right (bottom) edge starts
// again from its left (top) edge. Gives up after one step per taken position.
QPoint CascadedWindowPosition(QPoint position, const QSize& size, const QList<QPoint>& taken, const QRect& area);
// For a window about to be shown, among the shown windows of its kind in `others`: put on its
// screen, then moved to the first free cascaded position from its own place (`fromLast` false),
// or from one step past the last of the others (`fromLast` true; the top left of its screen's
// area when none is shown). Positions are the windows' geometries.
void CascadeWindowForShowing(QWidget* window, const QList<QWidget*>& others, bool fromLast);

class NSWindowGeometryExtensions
{
  public:
    // Keeps the window's size and moves its frame's origin to half the other window's size minus
    // half its own (the other window's origin is not added); returns that frame (y up).
    static QRectF centerWindowOnWindow(QWidget* window, const QWidget* otherWindow);
    static void fadeIntoView(QWidget* window, float amount); // does nothing
};

// Views keep a bounds origin (the point their drawing starts from) as a property.
class NSViewGeometryExtensions
{
  public:
    static QRectF centerRectOnPoint(const QRectF& rect, const QPointF& point);
    static QPointF boundsOrigin(const QWidget* view);
    static void setBoundsOrigin(QWidget* view, const QPointF& origin);
    // Moves the bounds origin so that `point` becomes the new origin.
    static void translateOriginToPoint(QWidget* view, const QPointF& point);
    static void centerOriginInRect(QWidget* view, const QRectF& rect);
    static void centerOriginInBounds(QWidget* view);
    static void centerOriginInFrame(QWidget* view);
    // The view's size placed at half the superview's size minus half its own (the superview's
    // origin is not added); with `apply` the view takes that frame.
    static QRectF centerViewInSuperView(QWidget* view, bool apply);
};
