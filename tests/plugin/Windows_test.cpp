/*
 * Checks the window calls on a 1024 by 768 screen: searching the window list, frame and content
 * geometry, ideal sizes, zooming, and the grow box and scroll-bar areas. Windows come from the
 * fixture's Make, which takes the content rectangle; the frame reaches 1 pixel further on the
 * left, right and bottom and 22 on top, and many expected numbers follow from that. The ideal-size
 * test steers its callbacks through file-level variables, which it sets before each call that uses
 * them.
 */
#include "ToolkitTestSupport.h"

#include "plugin/toolkit/QuickDrawGeometry.h"
#include "plugin/toolkit/Windows.h"

namespace korvane::test
{
namespace
{

class WindowsTest : public ToolkitTest
{
  protected:
    WindowRef Make(const char* title, Rect content, bool visible, int16_t kind = userKind, int32_t refCon = 0)
    {
        // A null window to go behind puts the new one at the back, so windows stand in the list
        // from front to back in the order they are made.
        WindowRef w = NewCWindow(nullptr, &content, PStr(title), visible, 0, nullptr, false, refCon);
        SetWindowKind(w, kind);
        return w;
    }
    static bool Same(const Rect& a, const Rect& b) { return EqualRect(&a, &b); }
};

TEST_F(WindowsTest, WindowListAndFinding)
{
    // The tests below depend on this order: hidden, a, dialog, system, b. The first and last are
    // invisible, which separates the plain searches from the visible ones.
    WindowRef hidden = Make("Hidden", MakeRect(10, 40, 110, 140), false);
    WindowRef a = Make("Alpha", MakeRect(100, 100, 300, 300), true, userKind, 7);
    WindowRef dialog = Make("Dialog", MakeRect(400, 100, 500, 200), true, dialogKind);
    WindowRef system = Make("System", MakeRect(600, 100, 700, 200), true, -1);
    WindowRef b = Make("Beta", MakeRect(50, 400, 150, 500), false, 9);

    EXPECT_EQ(FrontWindow(), a) << "the first visible window";
    EXPECT_EQ(GetPreviousWindow(a), hidden);
    EXPECT_EQ(GetPreviousWindow(hidden), nullptr);
    EXPECT_EQ(GetPreviousVisibleWindow(system), dialog);
    EXPECT_EQ(GetPreviousVisibleWindow(a), nullptr);
    EXPECT_EQ(GetNextVisibleWindow(system), nullptr);
    EXPECT_EQ(GetNextVisibleWindow(hidden), a);
    EXPECT_EQ(GetBottomWindow(), b);
    // Just a is counted: hidden and b are invisible, dialog is a dialog, and system has kind -1.
    EXPECT_EQ(GetWindowCount(false, false, false), 1) << "visible, kind 0 or more and not a dialog";
    EXPECT_EQ(GetWindowCount(true, true, false), 3);
    EXPECT_EQ(GetWindowCount(true, true, true), 5);
    EXPECT_TRUE(IsApplicationWindow(a));
    EXPECT_FALSE(IsApplicationWindow(dialog));
    EXPECT_FALSE(IsApplicationWindow(nullptr));

    WindowRef found = nullptr;
    EXPECT_TRUE(FindWindowByKind(dialogKind, &found));
    EXPECT_EQ(found, dialog);
    EXPECT_TRUE(FindWindowByRefCon(7, &found));
    EXPECT_EQ(found, a);
    EXPECT_FALSE(FindWindowByName(PStr("Hidden"), true, false, &found)) << "hidden windows skipped";
    // With the third argument false "hidden" matches the title "Hidden"; with it true, as in the
    // last call of this group, case counts.
    EXPECT_TRUE(FindWindowByName(PStr("hidden"), false, false, &found));
    EXPECT_EQ(found, hidden);
    EXPECT_FALSE(FindWindowByName(PStr("hidden"), false, true, nullptr));

    // Corners within tolerance, measured both ways.
    EXPECT_TRUE(FindWindowByPosition(MakePoint(100, 100), 0, 0, true, &found));
    EXPECT_EQ(found, a);
    EXPECT_FALSE(FindWindowByPosition(MakePoint(105, 100), 0, 0, true, &found));
    // The tolerance includes its limit: 105 and 95 both lie exactly 5 from the window's 100.
    EXPECT_TRUE(FindWindowByPosition(MakePoint(105, 100), 5, 0, true, &found));
    EXPECT_TRUE(FindWindowByPosition(MakePoint(95, 100), 5, 0, true, &found));
    // The frame's corner is the content's (100, 100) less 1 pixel on the left and 22 on top.
    EXPECT_TRUE(FindWindowByStructurePosition(MakePoint(99, 78), 0, 0, true, &found));
    EXPECT_EQ(found, a);
}

TEST_F(WindowsTest, RegionsOfShownAndHiddenWindows)
{
    WindowRef shown = Make("Shown", MakeRect(100, 100, 300, 200), true);
    WindowRef hidden = Make("Hidden", MakeRect(100, 100, 300, 200), false);
    RgnHandle a = NewRgn(), b = NewRgn();
    GetGlobalWindowStructureRegion(shown, a);
    GetGlobalWindowStructureRegion(hidden, b);
    EXPECT_TRUE(EqualRgn(a, b)) << "a hidden window's frame has its real shape and place";
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(GetGlobalWindowContentPosition(hidden).h, 100);
    GetGlobalWindowContentRegion(hidden, b);
    Rect content;
    GetRegionBounds(b, &content);
    EXPECT_TRUE(Same(content, MakeRect(100, 100, 300, 200)));
    Rect frame;
    GetGlobalWindowStructureRect(shown, &frame);
    EXPECT_TRUE(Same(frame, MakeRect(99, 78, 301, 201)));
    DisposeRgn(a);
    DisposeRgn(b);

    // Setting the frame works the content out backwards: 9 + 1 = 10, 38 + 22 = 60, 411 - 1 = 410
    // and 341 - 1 = 340.
    SetGlobalWindowStructureRect(shown, &(frame = MakeRect(9, 38, 411, 341)), true);
    GetGlobalWindowContentRect(shown, &content);
    EXPECT_TRUE(Same(content, MakeRect(10, 60, 410, 340)));
}

TEST_F(WindowsTest, PointOffsets)
{
    // The arguments are a span, the part of it that is on the screen (0, 0 for none) and the
    // screen's span. Here 300 passes 250 by 50, and 3 more for the margin gives -53, which moves
    // 100..300 to 47..247.
    EXPECT_EQ(CalcPointOffsetAmount(100, 300, 100, 250, 0, 250), -53);
    EXPECT_EQ(CalcPointOffsetAmount(300, 400, 0, 0, 0, 250), -153);
    // A span off the low side moves up until it starts at 3: -100 + 103 = 3.
    EXPECT_EQ(CalcPointOffsetAmount(-100, 50, 0, 50, 0, 250), 103);
    EXPECT_EQ(CalcPointOffsetAmount(-400, -300, 0, 0, 0, 250), 403);
    EXPECT_EQ(CalcPointOffsetAmount(-10, 300, 0, 250, 0, 250), 0) << "larger than the screen";
    EXPECT_EQ(CalcPointOffsetAmount(10, 30, 10, 30, 0, 250), 0);
}

struct IdealSize {
    int16_t width, height;
};
// The callbacks are plain functions with a fixed signature, so the test passes them the wanted
// size, and reads back their call counts, through these globals.
IdealSize gIdeal;
int gCuts = 0, gFits = 0;
// Keeps the top left corner and sets the size from it, as an ideal-size procedure for
// CalcIdealWindowRect.
void Ideal(long, WindowRef, Rect* r)
{
    r->right = int16_t(r->left + gIdeal.width);
    r->bottom = int16_t(r->top + gIdeal.height);
}
// Counts the call and leaves the rectangle alone, so the size that comes out is the one
// CalcIdealWindowRect chose.
void Cut(long, WindowRef, Rect*)
{
    ++gCuts;
}
void Fits(long, WindowRef, Rect* r)
{
    // The large move is deliberate bait: were it kept, the left edge would be 1100 instead of the
    // 100 the test expects.
    ++gFits, OffsetRect(r, 1000, 1000);
}

TEST_F(WindowsTest, IdealWindowRectangles)
{
    WindowRef w = Make("W", MakeRect(100, 50, 300, 250), true);
    struct Case {
        IdealSize ideal;
        int16_t minW, minH, maxW, maxH;
        int16_t width, height;
        const char* why;
    };
    // A limit of 0 means none. In the first row the width is raised from 200 to its minimum of 500
    // although the maximum is 300, and the height stays 600 although its maximum is 500. In the
    // second row 600 is cut to 400.
    const Case cases[] = {
        {{200, 600}, 500, 0, 0, 300, 500, 600, "minimums win and no maximum is applied"},
        {{600, 300}, 0, 0, 400, 0, 400, 300, "only the width is cut"},
        {{300, 300}, 0, 0, 0, 0, 300, 300, "as asked"},
    };
    for (const Case& c : cases) {
        gIdeal = c.ideal;
        gFits = 0;
        Rect r;
        CalcIdealWindowRect(w, Ideal, Cut, Fits, 0, c.minW, c.minH, c.maxW, c.maxH, false, &r);
        EXPECT_EQ(RectWidth(r), c.width) << c.why;
        EXPECT_EQ(RectHeight(r), c.height) << c.why;
        EXPECT_EQ(r.left, 100) << "the fits procedure's move is taken back";
        EXPECT_EQ(gFits, 1);
    }
    // Too large for the screen: 3 pixels inside it, the desktop margin on the main screen.
    gIdeal = {2000, 2000};
    gCuts = 0;
    Rect r;
    CalcIdealWindowRect(w, Ideal, Cut, Fits, 0, 0, 0, 0, 0, true, &r);
    // The cut procedure runs when the wanted size does not fit on the screen.
    EXPECT_EQ(gCuts, 1);
    // These are content edges, so the frame's own width is taken off after the margin: left 3 + 1
    // = 4, right 1024 - 64 - 1 = 959, top 22 + 3 + 22 = 47, bottom 768 - 3 - 1 = 764.
    EXPECT_EQ(r.left, 3 + 1);
    EXPECT_EQ(r.right, 1024 - 64 - 1);
    EXPECT_EQ(r.top, 22 + 3 + 22);
    EXPECT_EQ(r.bottom, 768 - 3 - 1);

    // A window partly off the right edge moves left until its frame is 3 pixels inside.
    WindowRef off = Make("Off", MakeRect(900, 100, 1100, 300), true);
    // Without an ideal procedure the window keeps its size. The frame's right edge lands on 1021,
    // so the content runs from 820 to 1020.
    CalcIdealWindowRect(off, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, false, &r);
    EXPECT_EQ(r.right + 1, 1024 - 3);
    EXPECT_EQ(RectWidth(r), 200);
}

TEST_F(WindowsTest, ZoomingAndLocations)
{
    WindowRef w = Make("W", MakeRect(900, 100, 1100, 300), true);
    Rect target;
    SmartZoomWindow(w, inZoomOut, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, false, true, &target);
    Rect content;
    GetGlobalWindowContentRect(w, &content);
    EXPECT_TRUE(Same(content, target));
    Rect user;
    // Zooming out stores the earlier rectangle as the user state, and the zoom in below returns to
    // it, even though it lies partly off the screen.
    GetWindowUserState(w, &user);
    EXPECT_TRUE(Same(user, MakeRect(900, 100, 1100, 300)));
    SmartZoomWindow(w, inZoomIn, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, false, false, &target);
    GetGlobalWindowContentRect(w, &content);
    EXPECT_TRUE(Same(content, MakeRect(900, 100, 1100, 300)));
    SetWindowNeedsZooming(w);
    Rect standard;
    GetWindowStandardState(w, &standard);
    // An empty standard state is how the request for zooming shows here.
    EXPECT_TRUE(EmptyRect(&standard));

    SetWindowLocation(w, MakePoint(-500, 200));
    Point at;
    GetWindowLocation(w, &at);
    EXPECT_EQ(at.h, 3 + 1) << "moved wholly onto the screen";
    Boolean wholly = false;
    // The point is a position to try, not where the window stands. A content of 200 by 200 placed
    // at (900, 600) would reach 1100 and 800, past both edges of the screen, so it is on the
    // screen but not wholly.
    EXPECT_TRUE(IsWindowOnScreen(w, MakePoint(900, 600), &wholly));
    EXPECT_FALSE(wholly);
    EXPECT_FALSE(IsWindowOnScreen(w, MakePoint(5000, 500), &wholly));
    EXPECT_TRUE(GetWindowZoomFlag(w));

    Point before = GetGlobalWindowContentPosition(w);
    ShakeWindow(w);
    // The shake asks for 4 ticks in all, which the fixture's delay hook adds up without waiting.
    EXPECT_EQ(waited, 4u);
    EXPECT_EQ(GetGlobalWindowContentPosition(w).h, before.h);
}

TEST_F(WindowsTest, GrowBoxAndScrollBars)
{
    WindowRef w = Make("W", MakeRect(100, 100, 300, 300), true);
    InvalidateScrollBars(w);
    // Points are local to the 200 by 200 content: (190, 10) is in the right-hand strip, (10, 190)
    // in the bottom one, and (100, 100) in neither.
    EXPECT_TRUE(w->updateRgn.contains(QPoint(190, 10)));
    EXPECT_TRUE(w->updateRgn.contains(QPoint(10, 190)));
    EXPECT_FALSE(w->updateRgn.contains(QPoint(100, 100)));
    ValidateScrollBars(w);
    ValidateGrowIcon(w);
    EXPECT_TRUE(w->updateRgn.isEmpty());
    InvalidateGrowIcon(w);
    // The grow box is the bottom right corner, 15 pixels square: 200 - 15 = 185.
    EXPECT_EQ(w->updateRgn.boundingRect(), QRect(185, 185, 15, 15));
    ValidateGrowIcon(w);
    // The clipped grow icon draws inside the box only.
    DrawClippedGrowIcon(w, true);
    EXPECT_EQ(w->pixels.pixel(100, 184), qRgb(255, 255, 255)) << "no scroll-bar line outside the box";
    // The same pixel is checked again after the erase, so black here followed by white there shows
    // both that the icon was drawn and that it was removed.
    EXPECT_EQ(w->pixels.pixel(188, 190), qRgb(0, 0, 0));
    EraseGrowIcon(w, true);
    EXPECT_EQ(w->pixels.pixel(188, 190), qRgb(255, 255, 255));
}

} // namespace
} // namespace korvane::test
