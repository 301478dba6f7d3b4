/*
 * Does integer geometry on rectangles, points, regions and polygons, and applies it to the screens
 * and the mouse. Rectangles are changed in place with 16-bit edges, and the arithmetic between
 * them runs in int or Fixed. Conversions between local and global coordinates go through the
 * current port, so the right port must be set before they are called. The search for the best
 * screen converts its rectangle to local coordinates, lets the Device Loop visit the screens and
 * gathers the result in a ScreenAreaSearch. The tracking functions share one loop that inverts a
 * shape and inverts it again before returning.
 */
#include "plugin/toolkit/QuickDrawGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// Rounds toward minus infinity, where plain division would round toward zero: -3 gives -2, not -1.
// Centring then shifts the same way whether the inner rectangle is smaller or larger than the
// outer one.
int FloorHalf(int x)
{
    return x >= 0 ? x / 2 : -((-x + 1) / 2);
}

// Brings one axis of a rectangle to a length by moving the first edge, the second edge, or
// both (the first edge taking the smaller half).
void LimitAxis(int16_t& first, int16_t& second, int16_t length, bool moveFirst, bool moveSecond)
{
    // Positive when the axis must grow, negative when it must shrink; the same formulas serve
    // both. If both flags are set, the first edge is the one that moves.
    int diff = length - (second - first);
    if (moveFirst) {
        first = int16_t(first - diff);
    } else if (moveSecond) {
        second = int16_t(second + diff);
    } else {
        // The second edge takes whatever the halving left over, so the length comes out exact.
        // Growing 0..5 to 10 gives diff 5 and half 2, hence -2..8; shrinking 0..15 to 10 gives -5
        // and -2, hence 2..12.
        int half = diff / 2;
        first = int16_t(first - half);
        second = int16_t(second + diff - half);
    }
}

// The region of two rectangles combined by op, with its bounds; nothing is written when no
// temporary region can be had.
template <typename Op> void CombineRects(const Rect* a, const Rect* b, RgnHandle outRgn, Rect* outBounds, Op op)
{
    RgnHandle ra = NewRgn(), rb = NewRgn();
    if (ra && rb) {
        RectRgn(ra, a);
        RectRgn(rb, b);
        // ra is both an operand and the result, so the outputs below must be taken from it after
        // this call.
        op(ra, rb, ra);
        if (outRgn)
            CopyRgn(ra, outRgn);
        if (outBounds)
            GetRegionBounds(ra, outBounds);
    }
    DisposeRgn(ra);
    DisposeRgn(rb);
}

// Highlights the shape while the mouse is over it, as long as the button is down.
template <typename Inside, typename Invert> Boolean TrackShape(Point start, Inside inside, Invert invert)
{
    // Records whether the shape is inverted at the moment. Inverting twice restores the pixels, so
    // invert may run only when this state changes.
    bool lit = false;
    Point pt = start;
    while (StillDown()) {
        // The first pass tests the starting point itself, before the mouse is read. If the button
        // is already up, nothing is drawn and the result is false.
        bool in = inside(pt);
        if (in != lit) {
            invert();
            lit = in;
        }
        GetMouse(&pt);
    }
    // Takes the highlight away, but still returns whether the last point tested lay inside.
    if (lit)
        invert();
    return lit;
}

} // namespace

void MoveRect(Rect* r, int16_t left, int16_t top)
{
    OffsetRect(r, int16_t(left - r->left), int16_t(top - r->top));
}

void CenterRectAroundPoint(Rect* r, int16_t h, int16_t v)
{
    int16_t ch = int16_t((r->left + r->right) / 2), cv = int16_t((r->top + r->bottom) / 2);
    OffsetRect(r, int16_t(h - ch), int16_t(v - cv));
}

void CenterRectInRect(const Rect* outer, Rect* inner)
{
    // An inner rectangle wider than the outer one overhangs both sides: width 13 in width 10 gives
    // FloorHalf(-3) = -2, so 2 pixels stick out on the left and 1 on the right.
    int16_t left = int16_t(outer->left + FloorHalf(RectWidth(*outer) - RectWidth(*inner)));
    int16_t top = int16_t(outer->top + FloorHalf(RectHeight(*outer) - RectHeight(*inner)));
    MoveRect(inner, left, top);
}

void PositionRectInRect(const Rect* outer, Rect* inner, Fixed horizontal, Fixed vertical)
{
    // The fraction says how much of the free space goes before the rectangle: 0 puts it at the
    // left, 0x10000 at the right. With 30 pixels free, 0x8000 moves it 15 pixels in.
    int16_t left = int16_t(outer->left + FixRound(FixMul(Long2Fix(RectWidth(*outer) - RectWidth(*inner)), horizontal)));
    int16_t top = int16_t(outer->top + FixRound(FixMul(Long2Fix(RectHeight(*outer) - RectHeight(*inner)), vertical)));
    MoveRect(inner, left, top);
}

void ProportionalScaleRect(Rect* r, const Rect* bounds)
{
    int16_t w = RectWidth(*r), h = RectHeight(*r);
    // An empty rectangle has no proportions and would put a zero divisor into FixRatio, so it is
    // left unchanged.
    if (w <= 0 || h <= 0)
        return;
    // The smaller ratio makes both sides fit. A 200 by 100 rectangle in 100 by 100 bounds has
    // ratios 0.5 and 1, and becomes 100 by 50 with its top left corner in place. Smaller
    // rectangles are enlarged the same way.
    Fixed scale = std::min(FixRatio(RectWidth(*bounds), w), FixRatio(RectHeight(*bounds), h));
    r->right = int16_t(r->left + Fix2Long(FixMul(Long2Fix(w), scale)));
    r->bottom = int16_t(r->top + Fix2Long(FixMul(Long2Fix(h), scale)));
}

void PinRectInRect(Rect* r, const Rect* bounds, Boolean shrink)
{
    // Left and top are corrected first. The right and bottom steps then shift only a rectangle
    // that fits, so they cannot push it out again on the other side. One that is too large keeps
    // its size unless shrink is set.
    if (r->left < bounds->left)
        OffsetRect(r, int16_t(bounds->left - r->left), 0);
    if (r->top < bounds->top)
        OffsetRect(r, 0, int16_t(bounds->top - r->top));
    if (r->right > bounds->right) {
        if (RectWidth(*r) <= RectWidth(*bounds))
            OffsetRect(r, int16_t(bounds->right - r->right), 0);
        else if (shrink) {
            r->left = bounds->left;
            r->right = bounds->right;
        }
    }
    if (r->bottom > bounds->bottom) {
        if (RectHeight(*r) <= RectHeight(*bounds))
            OffsetRect(r, 0, int16_t(bounds->bottom - r->bottom));
        else if (shrink) {
            r->top = bounds->top;
            r->bottom = bounds->bottom;
        }
    }
}

void GetMinimumRectOffset(const Rect* container, const Rect* r, int16_t* vOffset, int16_t* hOffset, int16_t margin)
{
    // An offset is written only when the rectangle sticks out or is too large for the container
    // (then 0). If it already lies inside, the caller's value stays, so callers must set both
    // offsets beforehand.
    if (RectWidth(*r) <= RectWidth(*container)) {
        // The margin is added to the shift: 90..120 in a container 0..100 with margin 5 gives -25,
        // which lands on 65..95.
        if (r->right > container->right)
            *hOffset = int16_t(container->right - r->right - margin);
        else if (r->left < container->left)
            *hOffset = int16_t(container->left - r->left + margin);
    } else {
        *hOffset = 0;
    }
    if (RectHeight(*r) <= RectHeight(*container)) {
        if (r->bottom > container->bottom)
            *vOffset = int16_t(container->bottom - r->bottom - margin);
        else if (r->top < container->top)
            *vOffset = int16_t(container->top - r->top + margin);
    } else {
        *vOffset = 0;
    }
}

void MinRect(Rect* r, int16_t minWidth, int16_t minHeight, uint16_t flags)
{
    if (RectWidth(*r) < minWidth)
        LimitAxis(r->left, r->right, minWidth, flags & kMoveLeftEdge, flags & kMoveRightEdge);
    if (RectHeight(*r) < minHeight)
        LimitAxis(r->top, r->bottom, minHeight, flags & kMoveTopEdge, flags & kMoveBottomEdge);
}

void MaxRect(Rect* r, int16_t maxWidth, int16_t maxHeight, uint16_t flags)
{
    if (RectWidth(*r) > maxWidth)
        LimitAxis(r->left, r->right, maxWidth, flags & kMoveLeftEdge, flags & kMoveRightEdge);
    if (RectHeight(*r) > maxHeight)
        LimitAxis(r->top, r->bottom, maxHeight, flags & kMoveTopEdge, flags & kMoveBottomEdge);
}

Boolean IsRectWithinRect(const Rect* inner, const Rect* outer)
{
    return inner->left >= outer->left && inner->top >= outer->top && inner->right <= outer->right &&
           inner->bottom <= outer->bottom;
}

void SmartUnionRect(const Rect* a, const Rect* b, Rect* out)
{
    // An empty rectangle adds nothing, so its coordinates must not stretch the union.
    if (EmptyRect(a))
        *out = *b;
    else if (EmptyRect(b))
        *out = *a;
    else
        UnionRect(a, b, out);
}

void XorRect(const Rect* a, const Rect* b, RgnHandle outRgn, Rect* outBounds)
{
    CombineRects(a, b, outRgn, outBounds, XorRgn);
}

void DiffRect(const Rect* a, const Rect* b, RgnHandle outRgn, Rect* outBounds)
{
    CombineRects(a, b, outRgn, outBounds, DiffRgn);
}

OSStatus OutlineRegion(RgnHandle rgn)
{
    RgnHandle inner = NewRgn();
    if (!inner)
        return memFullErr;
    CopyRgn(rgn, inner);
    // Parts too thin to survive the inset vanish from inner and therefore stay whole in the
    // result.
    InsetRgn(inner, 3, 3);
    DiffRgn(rgn, inner, rgn);
    DisposeRgn(inner);
    return noErr;
}

Boolean EqualPointThreshold(Point a, Point b, int16_t hTolerance, int16_t vTolerance)
{
    return std::abs(a.h - b.h) <= hTolerance && std::abs(a.v - b.v) <= vTolerance;
}

void LocalToGlobalRect(Rect* r)
{
    Point tl = MakePoint(r->left, r->top), br = MakePoint(r->right, r->bottom);
    LocalToGlobal(&tl);
    LocalToGlobal(&br);
    *r = MakeRect(tl.h, tl.v, br.h, br.v);
}

void GlobalToLocalRect(Rect* r)
{
    Point tl = MakePoint(r->left, r->top), br = MakePoint(r->right, r->bottom);
    GlobalToLocal(&tl);
    GlobalToLocal(&br);
    *r = MakeRect(tl.h, tl.v, br.h, br.v);
}

namespace
{
// Where the local origin lies in global coordinates. The conversion is a pure translation, so this
// one point is enough to move a whole region or polygon.
Point GlobalShift()
{
    Point p{0, 0};
    LocalToGlobal(&p);
    return p;
}
} // namespace

void LocalToGlobalRegion(RgnHandle rgn)
{
    Point s = GlobalShift();
    OffsetRgn(rgn, s.h, s.v);
}
void GlobalToLocalRegion(RgnHandle rgn)
{
    Point s = GlobalShift();
    OffsetRgn(rgn, int16_t(-s.h), int16_t(-s.v));
}
void LocalToGlobalPolygon(PolyHandle poly)
{
    Point s = GlobalShift();
    PolygonOf(poly).translate(s.h, s.v);
}
void GlobalToLocalPolygon(PolyHandle poly)
{
    Point s = GlobalShift();
    PolygonOf(poly).translate(-s.h, -s.v);
}
Point GetPortOrigin(GrafPtr port)
{
    Rect r;
    GetPortBounds(port, &r);
    return MakePoint(r.left, r.top);
}
Point GetOrigin()
{
    return GetPortOrigin(GetQDGlobalsThePort());
}

void GetMainScreenBounds(Rect* r)
{
    GDHandle main = GetMainDevice();
    *r = main ? main->gdRect : Rect{0, 0, 0, 0};
}
void GetMainScreenBoundsMinusMenuBar(Rect* r)
{
    GetMainScreenBounds(r);
    r->top = int16_t(r->top + GetMBarHeight());
}
void GetGrayRect(Rect* r)
{
    GetRegionBounds(GetGrayRgn(), r);
}

void CalculateAreaOnScreen(int16_t, int16_t, GDHandle device, void* userData)
{
    auto* search = static_cast<ScreenAreaSearch*>(userData);
    Rect part;
    if (!SectRect(&search->globalRect, &device->gdRect, &part))
        return;
    // Widened to 32 bits because a screen's area exceeds 16 bits: 1000 by 800 is already 800000.
    int32_t area = int32_t(RectWidth(part)) * RectHeight(part);
    // Strictly greater, so on a tie the screen visited first stays chosen.
    if (area > search->bestArea) {
        search->bestArea = area;
        search->best = device;
    }
}

void FindScreenWithLargestPartOfRect(const Rect* globalRect, GDHandle* outDevice, Rect* outRect)
{
    // Starts with the main screen and area 0, which is the answer if no screen shows any part or
    // no region can be had.
    ScreenAreaSearch search{*globalRect, GetMainDevice(), 0};
    if (RgnHandle rgn = NewRgn()) {
        Rect local = *globalRect;
        // The Device Loop takes its region in the current port's coordinates, while the search
        // itself compares global rectangles.
        GlobalToLocalRect(&local);
        RectRgn(rgn, &local);
        // With singleDevices the procedure is called for each screen separately; otherwise similar
        // screens would be grouped and their areas missed.
        DeviceLoop(rgn, CalculateAreaOnScreen, &search, singleDevices);
        DisposeRgn(rgn);
    }
    if (outDevice)
        *outDevice = search.best;
    if (outRect && search.best) {
        *outRect = search.best->gdRect;
        if (search.best == GetMainDevice())
            outRect->top = int16_t(outRect->top + GetMBarHeight());
    }
}

Boolean GetRectBestGray(GrafPtr port, const Rect* localRect, RGBColor* gray)
{
    if (!port)
        return false;
    PortSaver saver(port);
    Rect global = *localRect;
    LocalToGlobalRect(&global);
    GDHandle device = nullptr;
    FindScreenWithLargestPartOfRect(&global, &device, nullptr);
    // GetGray takes the foreground colour in this variable and replaces it with the gray. A copy
    // is used so that neither the port nor the caller's value changes on failure.
    RGBColor result = port->rgbFgColor;
    if (!GetGray(device, &port->rgbBkColor, &result))
        return false;
    *gray = result;
    return true;
}

void ScrollRectNoErase(const Rect* r, int16_t dh, int16_t dv, RgnHandle updateRgn)
{
    GrafPtr port = GetQDGlobalsThePort();
    // With no port, a hidden pen or no distance to move, nothing is scrolled and so nothing needs
    // redrawing.
    if (!port || port->pnVis < 0 || (dh == 0 && dv == 0)) {
        if (updateRgn)
            SetEmptyRgn(updateRgn);
        return;
    }
    RGBColor fg = port->rgbFgColor, bg = port->rgbBkColor;
    // CopyBits tints what it copies with the port's colours; black on white leaves the pixels as
    // they are. The port's own colours are put back at the end.
    port->rgbFgColor = RGBColor{0, 0, 0};
    port->rgbBkColor = RGBColor{65535, 65535, 65535};
    RgnHandle src = NewRgn(), dst = NewRgn(), vis = NewRgn(), clip = NewRgn();
    if (src && dst && vis && clip) {
        RectRgn(src, r);
        GetPortVisibleRegion(port, vis);
        GetPortClipRegion(port, clip);
        SectRgn(src, vis, src);
        SectRgn(src, clip, src);
        CopyRgn(src, dst);
        OffsetRgn(dst, dh, dv);
        // Only pixels that are visible both before and after the move are copied. Scrolling a
        // width of 0..100 by 10 fills 10..100.
        SectRgn(dst, src, dst);
        Rect to = *r;
        OffsetRect(&to, dh, dv);
        CopyBits(port, port, r, &to, srcCopy, dst);
        // What no copied pixel covered, 0..10 in that example, still shows its old contents and is
        // left for the caller to redraw.
        if (updateRgn)
            DiffRgn(src, dst, updateRgn);
    }
    DisposeRgn(src);
    DisposeRgn(dst);
    DisposeRgn(vis);
    DisposeRgn(clip);
    port->rgbFgColor = fg;
    port->rgbBkColor = bg;
}

Boolean WaitUntilMouseMoved(Point globalStart)
{
    while (StillDown()) {
        Point pt;
        GetGlobalMouse(&pt);
        // The distances of both axes are added: a move of 2 and 1 makes 3 and is not yet a drag, 2
        // and 2 makes 4 and is.
        if (std::abs(pt.h - globalStart.h) + std::abs(pt.v - globalStart.v) > kMouseMovedThreshold)
            return true;
    }
    return false;
}

Boolean TrackRect(Point localStart, const Rect* r)
{
    return TrackShape(
        localStart, [r](Point pt) { return PtInRect(pt, r); }, [r] { InvertRect(r); });
}

Boolean TrackRegion(Point localStart, RgnHandle rgn)
{
    return TrackShape(
        localStart, [rgn](Point pt) { return PtInRgn(pt, rgn); }, [rgn] { InvertRgn(rgn); });
}

Boolean TrackPolygon(Point localStart, PolyHandle poly)
{
    // A region gives the hit test and the inversion the same outline; without one, the mouse is
    // not followed at all.
    RgnHandle rgn = NewRgn();
    if (!rgn)
        return false;
    PolyToRgn(poly, rgn);
    Boolean inside = TrackRegion(localStart, rgn);
    DisposeRgn(rgn);
    return inside;
}
