// Rectangle, point, region and polygon geometry over QuickDraw ports: placing, centring,
// pinning, scaling and limiting rectangles; local and global coordinates; region arithmetic on
// rectangles; scrolling pixels without erasing; the screen that shows most of a rectangle; and
// following the mouse while its button is down.
#pragma once

#include "plugin/toolkit/Toolbox.h"

// Edge flags of MinRect and MaxRect: which edge moves on each axis (neither: both by half,
// the left or top edge taking the smaller half).
enum : uint16_t {
    kMoveLeftEdge = 1,
    kMoveRightEdge = 2,
    kMoveTopEdge = 8,
    kMoveBottomEdge = 16,
};

// Movement of more than this many pixels (horizontal plus vertical distance) counts as a drag.
inline constexpr int kMouseMovedThreshold = 3;

void MoveRect(Rect* r, int16_t left, int16_t top);
void CenterRectAroundPoint(Rect* r, int16_t h, int16_t v);
void CenterRectInRect(const Rect* outer, Rect* inner);
void PositionRectInRect(const Rect* outer, Rect* inner, Fixed horizontal, Fixed vertical);
void ProportionalScaleRect(Rect* r, const Rect* bounds);
void PinRectInRect(Rect* r, const Rect* bounds, Boolean shrink);
void GetMinimumRectOffset(const Rect* container, const Rect* r, int16_t* vOffset, int16_t* hOffset, int16_t margin);
void MinRect(Rect* r, int16_t minWidth, int16_t minHeight, uint16_t flags);
void MaxRect(Rect* r, int16_t maxWidth, int16_t maxHeight, uint16_t flags);
Boolean IsRectWithinRect(const Rect* inner, const Rect* outer);
void SmartUnionRect(const Rect* a, const Rect* b, Rect* out);
// The region of the parts covered by exactly one rectangle (XorRect) or of a without b
// (DiffRect), and its bounds; either out may be NULL.
void XorRect(const Rect* a, const Rect* b, RgnHandle outRgn, Rect* outBounds);
void DiffRect(const Rect* a, const Rect* b, RgnHandle outRgn, Rect* outBounds);
// Replaces the region by its 3-pixel rim; memFullErr when no temporary region can be had.
OSStatus OutlineRegion(RgnHandle rgn);
Boolean EqualPointThreshold(Point a, Point b, int16_t hTolerance, int16_t vTolerance);

void LocalToGlobalRect(Rect* r);
void GlobalToLocalRect(Rect* r);
void LocalToGlobalRegion(RgnHandle rgn);
void GlobalToLocalRegion(RgnHandle rgn);
void LocalToGlobalPolygon(PolyHandle poly);
void GlobalToLocalPolygon(PolyHandle poly);
Point GetPortOrigin(GrafPtr port);
Point GetOrigin();

void GetMainScreenBounds(Rect* r);
void GetMainScreenBoundsMinusMenuBar(Rect* r);
void GetGrayRect(Rect* r);
// The screen that shows the largest part of the global rectangle (the main screen when none
// shows any of it) and its rectangle, the main screen's without the menu bar.
void FindScreenWithLargestPartOfRect(const Rect* globalRect, GDHandle* outDevice, Rect* outRect);
// The Device Loop procedure of the function above: userData is a ScreenAreaSearch.
struct ScreenAreaSearch {
    Rect globalRect;
    GDHandle best;
    int32_t bestArea;
};
void CalculateAreaOnScreen(int16_t depth, int16_t deviceFlags, GDHandle device, void* userData);
Boolean GetRectBestGray(GrafPtr port, const Rect* localRect, RGBColor* gray);
void ScrollRectNoErase(const Rect* r, int16_t dh, int16_t dv, RgnHandle updateRgn);

Boolean WaitUntilMouseMoved(Point globalStart);
Boolean TrackRect(Point localStart, const Rect* r);
Boolean TrackRegion(Point localStart, RgnHandle rgn);
Boolean TrackPolygon(Point localStart, PolyHandle poly);
