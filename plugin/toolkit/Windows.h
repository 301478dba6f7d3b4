// Window functions: walking the front-to-back window list, finding a window by kind, reference
// constant, title or position, the grow box and scroll-bar strips, the global rectangles and
// regions of a window's frame and content (also of a hidden window), moving a frame to a
// rectangle, and a smart zoom that finds the ideal size and place of a window on the screen that
// shows most of it, within minimum and maximum sizes, with callbacks for the window's own idea
// of its ideal content.
#pragma once

#include "plugin/toolkit/Managers.h"

inline constexpr int16_t kGrowBoxSize = 15;
inline constexpr int16_t kWindowScreenMargin = 3;
inline constexpr int16_t kDesktopMargin = 64;
inline constexpr int16_t kHiddenWindowParking = 16384;

// Callbacks of the ideal-rectangle computation: the caller's reference constant, the window and
// a global rectangle it may change.
typedef void (*CalcIdealWindowProcPtr)(long refCon, WindowRef window, Rect* rect);

WindowRef GetPreviousWindow(WindowRef window);
WindowRef GetPreviousVisibleWindow(WindowRef window);
WindowRef GetNextVisibleWindow(WindowRef window);
WindowRef GetBottomWindow();
int16_t GetWindowCount(Boolean includeSystemWindows, Boolean includeDialogs, Boolean includeHidden);
Boolean IsApplicationWindow(WindowRef window);
Boolean FindWindowByKind(int16_t kind, WindowRef* window);
Boolean FindWindowByRefCon(int32_t refCon, WindowRef* window);
Boolean FindWindowByName(const unsigned char* title, Boolean visibleOnly, Boolean caseSensitive, WindowRef* window);
Boolean FindWindowByPosition(Point globalPoint, int16_t hTolerance, int16_t vTolerance, Boolean visibleOnly,
                             WindowRef* window);
Boolean FindWindowByStructurePosition(Point globalPoint, int16_t hTolerance, int16_t vTolerance, Boolean visibleOnly,
                                      WindowRef* window);

void InvalidateGrowIcon(WindowRef window);
void ValidateGrowIcon(WindowRef window);
void EraseGrowIcon(WindowRef window, Boolean invalidate);
void DrawClippedGrowIcon(WindowRef window, Boolean validate);
void DrawOffsetGrowIcon(WindowRef window, Point origin, Boolean validate);
void InvalidateScrollBars(WindowRef window);
void ValidateScrollBars(WindowRef window);
void EraseScrollBars(WindowRef window, Boolean invalidate);

void GetWindowLocation(WindowRef window, Point* globalPoint);
void SetWindowLocation(WindowRef window, Point globalPoint);
void GetGlobalWindowBounds(WindowRef window, Rect* r);
void GetGlobalWindowContentRect(WindowRef window, Rect* r);
Point GetGlobalWindowContentPosition(WindowRef window);
void GetGlobalWindowStructureRegion(WindowRef window, RgnHandle rgn);
void GetGlobalWindowContentRegion(WindowRef window, RgnHandle rgn);
void GetGlobalWindowStructureRect(WindowRef window, Rect* r);
Point GetGlobalWindowStructurePosition(WindowRef window);
void SetGlobalWindowStructureRect(WindowRef window, const Rect* frame, Boolean update);
void GetWindowStructureRgn(WindowRef window, RgnHandle rgn);
void GetWindowContentRgn(WindowRef window, RgnHandle rgn);
void FindScreenWithLargestPartOfWindow(WindowRef window, GDHandle* device, Rect* screen);
Boolean IsWindowOnScreen(WindowRef window, Point globalPoint, Boolean* wholly);
int16_t CalcPointOffsetAmount(int16_t spanStart, int16_t spanEnd, int16_t partStart, int16_t partEnd,
                              int16_t screenStart, int16_t screenEnd);

void CalcIdealWindowRect(WindowRef window, CalcIdealWindowProcPtr idealSize, CalcIdealWindowProcPtr cut,
                         CalcIdealWindowProcPtr fits, long refCon, int16_t minWidth, int16_t minHeight,
                         int16_t maxWidth, int16_t maxHeight, Boolean keepDesktopMargin, Rect* ideal);
void CalcZoomedWindowRect(WindowRef window, int16_t part, CalcIdealWindowProcPtr idealSize, CalcIdealWindowProcPtr cut,
                          CalcIdealWindowProcPtr fits, long refCon, int16_t minWidth, int16_t minHeight,
                          int16_t maxWidth, int16_t maxHeight, Boolean keepDesktopMargin, Rect* out);
void SmartZoomWindow(WindowRef window, int16_t part, CalcIdealWindowProcPtr idealSize, CalcIdealWindowProcPtr cut,
                     CalcIdealWindowProcPtr fits, long refCon, int16_t minWidth, int16_t minHeight, int16_t maxWidth,
                     int16_t maxHeight, Boolean keepDesktopMargin, Boolean eraseFirst, Rect* out);
void SetWindowNeedsZooming(WindowRef window);
Boolean GetWindowZoomFlag(WindowRef window);
OSStatus SetWindowProxyFSSpecCompat(WindowRef window, const FSSpec* spec);
OSStatus SetWindowModifiedCompat(WindowRef window, Boolean modified);
void ShakeWindow(WindowRef window);
