/*
 * Searches the window list, marks and draws the grow box and scroll bar areas, measures windows in
 * global coordinates, and moves, sizes or zooms them onto a screen. Placement works by measuring
 * the borders between content and frame, fitting the frame to the screen, then taking the borders
 * off again to get a content rectangle. For zooming, CalcIdealWindowRect finds the rectangle,
 * CalcZoomedWindowRect stores it as the window's standard state, and SmartZoomWindow applies it,
 * so that order matters. Nothing is kept here between calls; the lasting effects are in the
 * windows themselves, in their position, size and zoom states.
 */
#include "plugin/toolkit/Windows.h"

#include "plugin/toolkit/QuickDrawGeometry.h"
#include "utility/PascalStrings.h"

#include <algorithm>

namespace
{

// Takes a snapshot in list order, front to back, hidden windows included, so a caller's loop does
// not depend on the live links between windows.
std::vector<WindowRef> AllWindows()
{
    std::vector<WindowRef> out;
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
        out.push_back(w);
    return out;
}

// The windows from the front window on (the front window is the first visible one).
std::vector<WindowRef> FromFront()
{
    // Hidden windows ahead of the front window are dropped, but hidden ones behind it stay in, so
    // callers that want visible windows must still test each one. With no front window the search
    // ends at all.end() and the result is empty.
    std::vector<WindowRef> all = AllWindows();
    auto front = std::find(all.begin(), all.end(), FrontWindow());
    return front == all.end() ? std::vector<WindowRef>{} : std::vector<WindowRef>(front, all.end());
}

// Uses the port's local coordinates, as the two strips below do, so the result follows portRect
// when the origin is shifted.
Rect GrowBox(WindowRef w)
{
    const Rect& p = w->portRect;
    return MakeRect(int16_t(p.right - kGrowBoxSize), int16_t(p.bottom - kGrowBoxSize), p.right, p.bottom);
}

// Runs the full height and so takes in the grow box.
Rect RightStrip(WindowRef w)
{
    const Rect& p = w->portRect;
    return MakeRect(int16_t(p.right - kGrowBoxSize), p.top, p.right, p.bottom);
}

// Stops kGrowBoxSize short of the right edge, where RightStrip begins, so the two strips meet
// without overlapping.
Rect BottomStrip(WindowRef w)
{
    const Rect& p = w->portRect;
    return MakeRect(p.left, int16_t(p.bottom - kGrowBoxSize), int16_t(p.right - kGrowBoxSize), p.bottom);
}

// The borders between the frame and the content.
struct Borders {
    int16_t top, left, bottom, right;
};
// Content must lie inside frame for the values to be positive. A content top of 62 under a frame
// top of 40 gives a top border of 22. Grow and Shrink with the same borders undo each other.
Borders BordersOf(const Rect& content, const Rect& frame)
{
    return Borders{int16_t(content.top - frame.top), int16_t(content.left - frame.left),
                   int16_t(frame.bottom - content.bottom), int16_t(frame.right - content.right)};
}
void Grow(Rect* r, const Borders& b)
{
    *r = MakeRect(int16_t(r->left - b.left), int16_t(r->top - b.top), int16_t(r->right + b.right),
                  int16_t(r->bottom + b.bottom));
}
void Shrink(Rect* r, const Borders& b)
{
    *r = MakeRect(int16_t(r->left + b.left), int16_t(r->top + b.top), int16_t(r->right - b.right),
                  int16_t(r->bottom - b.bottom));
}

// Calls a callback with the rectangle and moves its result back to the rectangle's corner.
void CallKeepingCorner(CalcIdealWindowProcPtr proc, long refCon, WindowRef window, Rect* r)
{
    // The corner is saved first because the callback may rewrite the whole rectangle; only the
    // size it chooses survives.
    Point corner = MakePoint(r->left, r->top);
    proc(refCon, window, r);
    MoveRect(r, corner.h, corner.v);
}

// Compares the top left corner of either the frame or the content with pt and stops at the first
// match in list order. On failure *window is left as it was, and a null window just asks whether
// there is a match.
Boolean FindByCorner(Point pt, int16_t hTol, int16_t vTol, Boolean visibleOnly, WindowRef* window, bool structure)
{
    for (WindowRef w : visibleOnly ? FromFront() : AllWindows()) {
        if (visibleOnly && !IsWindowVisible(w))
            continue;
        Point corner = structure ? GetGlobalWindowStructurePosition(w) : GetGlobalWindowContentPosition(w);
        if (EqualPointThreshold(corner, pt, hTol, vTol)) {
            if (window)
                *window = w;
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The window list

WindowRef GetPreviousWindow(WindowRef window)
{
    WindowRef previous = nullptr;
    for (WindowRef w : AllWindows()) {
        // Returns what was remembered before this window, so the first window in the list gives
        // null, as does one that is not in the list.
        if (w == window)
            return previous;
        previous = w;
    }
    return nullptr;
}
WindowRef GetPreviousVisibleWindow(WindowRef window)
{
    WindowRef previous = nullptr;
    for (WindowRef w : AllWindows()) {
        if (w == window)
            return previous;
        // Remembers only visible windows, so hidden ones between the result and the given window
        // are passed over.
        if (IsWindowVisible(w))
            previous = w;
    }
    return nullptr;
}
WindowRef GetNextVisibleWindow(WindowRef window)
{
    for (WindowRef w = GetNextWindow(window); w; w = GetNextWindow(w))
        if (IsWindowVisible(w))
            return w;
    return nullptr;
}
WindowRef GetBottomWindow()
{
    // The last window may itself be hidden. Null comes back when nothing is visible, even if
    // hidden windows exist.
    std::vector<WindowRef> list = FromFront();
    return list.empty() ? nullptr : list.back();
}
int16_t GetWindowCount(Boolean includeSystemWindows, Boolean includeDialogs, Boolean includeHidden)
{
    int16_t count = 0;
    for (WindowRef w : AllWindows()) {
        int16_t kind = GetWindowKind(w);
        // Each flag lifts one exclusion and a window must pass all three tests. A hidden dialog,
        // for example, counts only when both includeHidden and includeDialogs are set.
        if ((!includeHidden && !IsWindowVisible(w)) || (!includeSystemWindows && kind < 0) ||
            (!includeDialogs && kind == dialogKind))
            continue;
        ++count;
    }
    return count;
}
Boolean IsApplicationWindow(WindowRef window)
{
    // The null test comes first so that the kind is never read from a null window. Dialogs fail
    // the test, since dialogKind is below 8.
    return window && GetWindowKind(window) > 7;
}
// Can return a hidden window that lies behind the front one. The window pointer is written without
// a test, so it must not be null; the same holds for FindWindowByRefCon.
Boolean FindWindowByKind(int16_t kind, WindowRef* window)
{
    for (WindowRef w : FromFront())
        if (GetWindowKind(w) == kind) {
            *window = w;
            return true;
        }
    return false;
}
Boolean FindWindowByRefCon(int32_t refCon, WindowRef* window)
{
    for (WindowRef w : FromFront())
        if (GetWRefCon(w) == refCon) {
            *window = w;
            return true;
        }
    return false;
}
Boolean FindWindowByName(const unsigned char* title, Boolean visibleOnly, Boolean caseSensitive, WindowRef* window)
{
    for (WindowRef w : visibleOnly ? FromFront() : AllWindows()) {
        if (visibleOnly && !IsWindowVisible(w))
            continue;
        Str255 t;
        GetWTitle(w, t);
        // Zero means equal titles, and caseSensitive is handed on to the comparison. The first
        // match wins when titles repeat.
        if (PascalStringCompare(t, title, caseSensitive) == 0) {
            if (window)
                *window = w;
            return true;
        }
    }
    return false;
}
Boolean FindWindowByPosition(Point pt, int16_t hTol, int16_t vTol, Boolean visibleOnly, WindowRef* window)
{
    return FindByCorner(pt, hTol, vTol, visibleOnly, window, false);
}
Boolean FindWindowByStructurePosition(Point pt, int16_t hTol, int16_t vTol, Boolean visibleOnly, WindowRef* window)
{
    return FindByCorner(pt, hTol, vTol, visibleOnly, window, true);
}

// ---------------------------------------------------------------------------------------
// Areas inside a window

void InvalidateGrowIcon(WindowRef w)
{
    PortSaver saver(w);
    Rect r = GrowBox(w);
    InvalWindowRect(w, &r);
}
void ValidateGrowIcon(WindowRef w)
{
    PortSaver saver(w);
    Rect r = GrowBox(w);
    ValidWindowRect(w, &r);
}
void EraseGrowIcon(WindowRef w, Boolean invalidate)
{
    PortSaver saver(w);
    Rect r = GrowBox(w);
    // EraseRect paints in the current port, so the port has to be settled before this call.
    EraseRect(&r);
    if (invalidate)
        InvalWindowRect(w, &r);
}
// DrawGrowIcon also draws the lines that set off the scroll bars, so the clip is narrowed to the
// grow box to keep them out. If no region can be allocated to hold the old clip, nothing is drawn
// or validated.
void DrawClippedGrowIcon(WindowRef w, Boolean validate)
{
    PortSaver saver(w);
    RgnHandle saved = NewRgn();
    if (!saved)
        return;
    GetClip(saved);
    Rect r = GrowBox(w);
    ClipRect(&r);
    DrawGrowIcon(w);
    SetClip(saved);
    DisposeRgn(saved);
    if (validate)
        ValidWindowRect(w, &r);
}
void DrawOffsetGrowIcon(WindowRef w, Point origin, Boolean validate)
{
    PortSaver saver(w);
    // Shifting the origin also shifts portRect, so the grow box worked out in DrawClippedGrowIcon
    // lands at the same place in the window. The origin is (0, 0) on return, whatever it was
    // before.
    SetOrigin(origin.h, origin.v);
    DrawClippedGrowIcon(w, validate);
    SetOrigin(0, 0);
}
void InvalidateScrollBars(WindowRef w)
{
    PortSaver saver(w);
    Rect right = RightStrip(w), bottom = BottomStrip(w);
    InvalWindowRect(w, &right);
    InvalWindowRect(w, &bottom);
}
void ValidateScrollBars(WindowRef w)
{
    PortSaver saver(w);
    Rect right = RightStrip(w), bottom = BottomStrip(w);
    ValidWindowRect(w, &right);
    ValidWindowRect(w, &bottom);
}
void EraseScrollBars(WindowRef w, Boolean invalidate)
{
    PortSaver saver(w);
    Rect right = RightStrip(w), bottom = BottomStrip(w);
    EraseRect(&right);
    EraseRect(&bottom);
    // Works out the same two strips again from the unchanged portRect.
    if (invalidate)
        InvalidateScrollBars(w);
}

// ---------------------------------------------------------------------------------------
// Places and regions

void GetGlobalWindowContentRect(WindowRef w, Rect* r)
{
    PortSaver saver(w);
    GetPortBounds(w, r);
    // The conversion uses the current port's origin, so w must be the current port here.
    LocalToGlobalRect(r);
}
void GetGlobalWindowBounds(WindowRef w, Rect* r)
{
    GetGlobalWindowContentRect(w, r);
}
Point GetGlobalWindowContentPosition(WindowRef w)
{
    Rect r;
    GetGlobalWindowContentRect(w, &r);
    return MakePoint(r.left, r.top);
}
void GetWindowLocation(WindowRef w, Point* pt)
{
    *pt = GetGlobalWindowContentPosition(w);
}

namespace
{

// A window region, measured off every screen when the window is hidden.
void GlobalRegion(WindowRef w, uint16_t code, RgnHandle rgn)
{
    // The caller's region is left untouched in this case.
    if (!w || !rgn)
        return;
    if (IsWindowVisible(w)) {
        GetWindowRegion(w, code, rgn);
        return;
    }
    // Both the corner and the user state must be read before the window is moved, as they are what
    // gets put back.
    Point corner = GetGlobalWindowContentPosition(w);
    Rect user{};
    bool zooms = GetWindowZoomFlag(w);
    // Moving a window that can zoom can alter its user state, so it is kept here and written back
    // after the second move.
    if (zooms)
        GetWindowUserState(w, &user);
    MoveWindow(w, kHiddenWindowParking, kHiddenWindowParking, false);
    // The flag is set directly, without showing the window, so that the region is worked out as
    // for a visible one. This must come after the move to the parking place and be undone before
    // the move back, or the window would count as visible at its real position.
    w->visible = true;
    GetWindowRegion(w, code, rgn);
    w->visible = false;
    MoveWindow(w, corner.h, corner.v, false);
    if (zooms)
        SetWindowUserState(w, &user);
    // The region was measured at the parking place, so it is shifted by the distance back to the
    // real corner. A corner at 100 with parking at P shifts it by 100 - P.
    OffsetRgn(rgn, int16_t(corner.h - kHiddenWindowParking), int16_t(corner.v - kHiddenWindowParking));
}

} // namespace

void GetGlobalWindowStructureRegion(WindowRef w, RgnHandle rgn)
{
    GlobalRegion(w, kWindowStructureRgn, rgn);
}
void GetGlobalWindowContentRegion(WindowRef w, RgnHandle rgn)
{
    GlobalRegion(w, kWindowContentRgn, rgn);
}
// Leaves an all-zero rectangle if the region cannot be allocated, so callers get defined values.
void GetGlobalWindowStructureRect(WindowRef w, Rect* r)
{
    *r = Rect{0, 0, 0, 0};
    RgnHandle rgn = NewRgn();
    if (!rgn)
        return;
    GetGlobalWindowStructureRegion(w, rgn);
    GetRegionBounds(rgn, r);
    DisposeRgn(rgn);
}
Point GetGlobalWindowStructurePosition(WindowRef w)
{
    Rect r;
    GetGlobalWindowStructureRect(w, &r);
    return MakePoint(r.left, r.top);
}
// Asks for the region directly, without the parking step that GetGlobalWindowStructureRegion uses
// for hidden windows.
void GetWindowStructureRgn(WindowRef w, RgnHandle rgn)
{
    GetWindowRegion(w, kWindowStructureRgn, rgn);
}
void GetWindowContentRgn(WindowRef w, RgnHandle rgn)
{
    GetWindowRegion(w, kWindowContentRgn, rgn);
}

// Places the window so that its outer frame matches the given rectangle. MoveWindow and SizeWindow
// work on the content, so the present borders are taken off the frame first. With a top border of
// 22, a frame top of 40 puts the content top at 62.
void SetGlobalWindowStructureRect(WindowRef w, const Rect* frame, Boolean update)
{
    Rect content, structure;
    GetGlobalWindowContentRect(w, &content);
    GetGlobalWindowStructureRect(w, &structure);
    Borders b = BordersOf(content, structure);
    Rect target = *frame;
    Shrink(&target, b);
    // Moving and sizing are each skipped when they would change nothing, which avoids needless
    // redrawing.
    if (target.left != content.left || target.top != content.top)
        MoveWindow(w, target.left, target.top, false);
    if (RectWidth(target) != RectWidth(w->portRect) || RectHeight(target) != RectHeight(w->portRect))
        SizeWindow(w, RectWidth(target), RectHeight(target), update);
}

void FindScreenWithLargestPartOfWindow(WindowRef w, GDHandle* device, Rect* screen)
{
    Rect r;
    GetGlobalWindowContentRect(w, &r);
    GDHandle best = nullptr;
    Rect bestRect{};
    FindScreenWithLargestPartOfRect(&r, &best, &bestRect);
    Rect part{};
    // If the content does not touch the chosen screen, the choice is made again with the whole
    // frame, which may still show, for instance when only the title bar is on a screen.
    if (best && !SectRect(&r, &best->gdRect, &part)) {
        GetGlobalWindowStructureRect(w, &r);
        FindScreenWithLargestPartOfRect(&r, &best, &bestRect);
    }
    if (device)
        *device = best;
    if (screen)
        *screen = bestRect;
}

// Tests a trial position: pt is where the frame's top left corner would go, and the window is not
// left there. The return value means partly on screen, while wholly, which may be null, asks for
// complete containment.
Boolean IsWindowOnScreen(WindowRef w, Point pt, Boolean* wholly)
{
    Rect frame;
    GetGlobalWindowStructureRect(w, &frame);
    MoveRect(&frame, pt.h, pt.v);
    GDHandle device = nullptr;
    Rect screen{};
    FindScreenWithLargestPartOfRect(&frame, &device, &screen);
    Rect part{};
    bool meets = SectRect(&frame, &screen, &part);
    if (wholly)
        *wholly = meets && IsRectWithinRect(&frame, &screen);
    return meets;
}

// Gives the shift along one axis that brings a span onto the screen, where part is the piece of it
// already showing. Called once for the horizontal and once for the vertical direction.
int16_t CalcPointOffsetAmount(int16_t spanStart, int16_t spanEnd, int16_t partStart, int16_t partEnd,
                              int16_t screenStart, int16_t screenEnd)
{
    // A span that overhangs both ends cannot be helped by moving, so it stays and the caller cuts
    // it down instead.
    if (spanStart < screenStart && spanEnd > screenEnd)
        return 0;
    // Nothing shows, so the shift comes from the screen edges. With a screen of 0 to 800 and
    // margin M, a span of 900 to 1000 gives 800 - 1000 - M, which puts its end at 800 - M.
    if (partEnd <= partStart) {
        if (screenStart >= spanEnd)
            return int16_t(screenStart - spanStart + kWindowScreenMargin);
        return int16_t(screenEnd - spanEnd - kWindowScreenMargin);
    }
    // The hidden length. For a span of 700 to 900 on a screen of 0 to 800, part is 700 to 800, so
    // outside is 100 and the result is -(100 + M). A span of -50 to 150 gives 50 + M.
    int16_t outside = int16_t((spanEnd - spanStart) - (partEnd - partStart));
    if (outside == 0)
        return 0;
    // Sticking out past the screen's end moves back (negative), past its start forward.
    return spanEnd > screenEnd ? int16_t(-(outside + kWindowScreenMargin)) : int16_t(outside + kWindowScreenMargin);
}

// Moves the window, then zooms it out with no callbacks or limits. CalcIdealWindowRect then keeps
// the current size and only shifts or trims the window if its frame does not fit the screen.
void SetWindowLocation(WindowRef w, Point pt)
{
    MoveWindow(w, pt.h, pt.v, false);
    Rect empty{0, 0, 0, 0};
    SetWindowStandardState(w, &empty);
    SmartZoomWindow(w, inZoomOut, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, false, false, nullptr);
}

// ---------------------------------------------------------------------------------------
// Zooming

void CalcIdealWindowRect(WindowRef w, CalcIdealWindowProcPtr idealSize, CalcIdealWindowProcPtr cut,
                         CalcIdealWindowProcPtr fits, long refCon, int16_t minWidth, int16_t minHeight,
                         int16_t maxWidth, int16_t maxHeight, Boolean keepDesktopMargin, Rect* ideal)
{
    Rect content, frame;
    GetGlobalWindowContentRect(w, &content);
    GetGlobalWindowStructureRect(w, &frame);
    Borders b = BordersOf(content, frame);
    GDHandle device = nullptr;
    Rect screen{};
    FindScreenWithLargestPartOfWindow(w, &device, &screen);

    // Without an idealSize callback the present size is the wanted one. With it, the callback
    // starts from the largest content area that leaves room for borders and margins, and changes
    // it in place.
    Rect size = content;
    if (idealSize) {
        size = screen;
        Shrink(&size, b);
        InsetRect(&size, kWindowScreenMargin, kWindowScreenMargin);
        idealSize(refCon, w, &size);
    }
    // Only the size is taken from the callback; the window's present corner is kept. Borders are
    // added because the fit is judged on the whole frame.
    Rect r = size;
    MoveRect(&r, content.left, content.top);
    Grow(&r, b);

    if (!IsRectWithinRect(&r, &screen)) {
        Rect part{};
        SectRect(&r, &screen, &part);
        int16_t dh = CalcPointOffsetAmount(r.left, r.right, part.left, part.right, screen.left, screen.right);
        int16_t dv = CalcPointOffsetAmount(r.top, r.bottom, part.top, part.bottom, screen.top, screen.bottom);
        OffsetRect(&r, dh, dv);
    }
    // Tested again because the shift may not have been enough, as when the frame is larger than
    // the screen.
    if (IsRectWithinRect(&r, &screen)) {
        Shrink(&r, b);
        // A limit of zero or less is ignored. Maximums are applied only if neither side is under
        // its minimum: with width 150, minWidth 200, height 500 and maxHeight 300, the width
        // becomes 200 and the height stays 500.
        bool belowMinimum = (minWidth > 0 && RectWidth(r) < minWidth) || (minHeight > 0 && RectHeight(r) < minHeight);
        if (belowMinimum) {
            if (minWidth > 0 && RectWidth(r) < minWidth)
                r.right = int16_t(r.left + minWidth);
            if (minHeight > 0 && RectHeight(r) < minHeight)
                r.bottom = int16_t(r.top + minHeight);
        } else {
            if (maxWidth > 0 && RectWidth(r) > maxWidth)
                r.right = int16_t(r.left + maxWidth);
            if (maxHeight > 0 && RectHeight(r) > maxHeight)
                r.bottom = int16_t(r.top + maxHeight);
        }
        if (fits)
            CallKeepingCorner(fits, refCon, w, &r);
    } else {
        // Each direction is cut to the screen less its margins only if it is too large, so a
        // window that is merely too tall keeps its width. The size limits are not applied on this
        // path.
        if (RectWidth(r) > RectWidth(screen) - 2 * kWindowScreenMargin) {
            r.left = int16_t(screen.left + kWindowScreenMargin);
            r.right = int16_t(screen.right - kWindowScreenMargin);
            // The wider strip at the right is kept only on the main screen, and only when the
            // width had to be cut.
            if (device == GetMainDevice() && keepDesktopMargin)
                r.right = int16_t(screen.right - kDesktopMargin);
        }
        if (RectHeight(r) > RectHeight(screen) - 2 * kWindowScreenMargin) {
            r.top = int16_t(screen.top + kWindowScreenMargin);
            r.bottom = int16_t(screen.bottom - kWindowScreenMargin);
        }
        Shrink(&r, b);
        if (cut)
            CallKeepingCorner(cut, refCon, w, &r);
    }
    *ideal = r;
}

void CalcZoomedWindowRect(WindowRef w, int16_t part, CalcIdealWindowProcPtr idealSize, CalcIdealWindowProcPtr cut,
                          CalcIdealWindowProcPtr fits, long refCon, int16_t minWidth, int16_t minHeight,
                          int16_t maxWidth, int16_t maxHeight, Boolean keepDesktopMargin, Rect* out)
{
    Rect target;
    if (part == inZoomOut) {
        CalcIdealWindowRect(w, idealSize, cut, fits, refCon, minWidth, minHeight, maxWidth, maxHeight,
                            keepDesktopMargin, &target);
        // More than a calculation: the stored state is what ZoomWindow will use, so a call with
        // inZoomOut changes the window's next zoom even if out is null.
        SetWindowStandardState(w, &target);
    } else {
        GetWindowUserState(w, &target);
    }
    if (out)
        *out = target;
}

void SmartZoomWindow(WindowRef w, int16_t part, CalcIdealWindowProcPtr idealSize, CalcIdealWindowProcPtr cut,
                     CalcIdealWindowProcPtr fits, long refCon, int16_t minWidth, int16_t minHeight, int16_t maxWidth,
                     int16_t maxHeight, Boolean keepDesktopMargin, Boolean eraseFirst, Rect* out)
{
    PortSaver saver(w);
    Rect target;
    CalcZoomedWindowRect(w, part, idealSize, cut, fits, refCon, minWidth, minHeight, maxWidth, maxHeight,
                         keepDesktopMargin, &target);
    Point corner = GetGlobalWindowContentPosition(w);
    // When the corner stays put, a plain resize is enough. Otherwise ZoomWindow takes its
    // rectangle from the zoom states, which is why the target had to be worked out and stored
    // first.
    if (target.left == corner.h && target.top == corner.v) {
        SizeWindow(w, RectWidth(target), RectHeight(target), true);
    } else {
        if (eraseFirst) {
            RgnHandle saved = NewRgn();
            // If the region cannot be allocated, only the erasing is skipped and the zoom still
            // goes ahead.
            if (saved) {
                GetClip(saved);
                ClipRect(&w->portRect);
                EraseRect(&w->portRect);
                SetClip(saved);
                DisposeRgn(saved);
            }
        }
        ZoomWindow(w, part, false);
    }
    if (out)
        *out = target;
}

// Empties the standard state so that it no longer matches the window's real rectangle; the next
// zoom out through CalcZoomedWindowRect fills it again.
void SetWindowNeedsZooming(WindowRef w)
{
    Rect empty{0, 0, 0, 0};
    SetWindowStandardState(w, &empty);
}
Boolean GetWindowZoomFlag(WindowRef w)
{
    // Starts at zero so that a failed call reads as no zoom box. The full zoom mask joins the
    // horizontal and vertical bits, so either one is enough for true.
    uint32_t attributes = 0;
    GetWindowAttributes(w, &attributes);
    return (attributes & kWindowFullZoomAttribute) != 0;
}
OSStatus SetWindowProxyFSSpecCompat(WindowRef w, const FSSpec* spec)
{
    return SetWindowProxyFSSpec(w, spec);
}
OSStatus SetWindowModifiedCompat(WindowRef w, Boolean modified)
{
    return SetWindowModified(w, modified);
}

// Blocks while it runs, with a wait of one tick, a sixtieth of a second, after each of the first
// four moves. Each move also brings the window to the front.
void ShakeWindow(WindowRef w)
{
    Point home = GetGlobalWindowContentPosition(w);
    // Offsets are from the starting place, not from the last step: a window at 100 goes to 110,
    // 125, 90, 75 and back to 100. The final zero is what restores the position.
    const int16_t steps[] = {10, 25, -10, -25, 0};
    for (size_t i = 0; i < 5; ++i) {
        MoveWindow(w, int16_t(home.h + steps[i]), home.v, true);
        if (i < 4)
            Delay(1, nullptr);
    }
}
