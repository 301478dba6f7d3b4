/*
 * Checks rectangle, point, region and screen arithmetic against results worked out by hand, along
 * with scrolling and mouse tracking. Pure rectangle functions run from a table of small closures;
 * the rest set up the toolkit state they need, such as a current port, a pair of screens or a
 * scripted mouse, and then look at the outputs. Rounding, edges that just touch, and outputs that
 * must stay untouched get the most attention. MakeRect takes left, top, right, bottom and
 * MakePoint takes h before v, which is needed to read the numbers.
 */
#include "ToolkitTestSupport.h"

#include "plugin/toolkit/QuickDrawGeometry.h"

namespace korvane::test
{
namespace
{

using GeometryTest = ToolkitTest;

// Takes references so that a freshly made rectangle can be compared directly; EqualRect itself
// wants pointers.
bool Same(const Rect& a, const Rect& b)
{
    return EqualRect(&a, &b);
}

TEST_F(GeometryTest, RectanglePlacementTable)
{
    // Each row builds its own rectangles when run, so no row depends on another, and the name is
    // printed if the row fails.
    struct Case {
        const char* what;
        std::function<Rect()> run;
        Rect expected;
    };
    const Case cases[] = {
        {"MoveRect keeps the size",
         [] {
             Rect r = MakeRect(10, 10, 30, 50);
             MoveRect(&r, 100, 5);
             return r;
         },
         MakeRect(100, 5, 120, 45)},
        {"CenterRectAroundPoint",
         [] {
             // Half of 11 is cut to 5, so the edges are 50 - 5 = 45 and 45 + 11 = 56.
             Rect r = MakeRect(0, 0, 11, 11);
             CenterRectAroundPoint(&r, 50, 50);
             return r;
         },
         MakeRect(45, 45, 56, 56)},
        {"CenterRectInRect rounds the half difference down",
         [] {
             // The difference of 79 halves to 39, which leaves the spare pixel on the right and at
             // the bottom.
             Rect o = MakeRect(0, 0, 100, 100), i = MakeRect(0, 0, 21, 21);
             CenterRectInRect(&o, &i);
             return i;
         },
         MakeRect(39, 39, 60, 60)},
        {"CenterRectInRect of a larger inner rectangle",
         [] {
             // Half of -3 goes down to -2, not towards zero to -1, so rounding has the same
             // direction for positive and negative differences.
             Rect o = MakeRect(0, 0, 10, 10), i = MakeRect(0, 0, 13, 13);
             CenterRectInRect(&o, &i);
             return i;
         },
         MakeRect(-2, -2, 11, 11)},
        {"PositionRectInRect by a third and a half",
         [] {
             // The ratios divide the free space, not the outer size: a third of 100 - 40 is 20 and
             // half of 200 - 100 is 50. A third in fixed point is slightly too small, so the
             // product is rounded rather than cut to 19.
             Rect o = MakeRect(0, 0, 100, 200), i = MakeRect(0, 0, 40, 100);
             PositionRectInRect(&o, &i, FixRatio(1, 3), FixRatio(1, 2));
             return i;
         },
         MakeRect(20, 50, 60, 150)},
        {"ProportionalScaleRect by the smaller ratio",
         [] {
             // The width would need a factor of 50 / 100 and the height 50 / 50. The smaller one
             // applies to both, giving 50 by 25, and the top left corner stays.
             Rect r = MakeRect(5, 5, 105, 55), b = MakeRect(0, 0, 50, 50);
             ProportionalScaleRect(&r, &b);
             return r;
         },
         MakeRect(5, 5, 55, 30)},
        {"PinRectInRect wider than the bounds without shrink keeps its width",
         [] {
             // When it cannot fit, the left edge is lined up with the bounds and the right one
             // sticks out.
             Rect r = MakeRect(-20, 10, 180, 20), b = MakeRect(0, 0, 100, 100);
             PinRectInRect(&r, &b, false);
             return r;
         },
         MakeRect(0, 10, 200, 20)},
        {"PinRectInRect with shrink takes the bounds' width",
         [] {
             // Only the side that is too long is cut; the height fits and stays.
             Rect r = MakeRect(-20, 10, 180, 20), b = MakeRect(0, 0, 100, 100);
             PinRectInRect(&r, &b, true);
             return r;
         },
         MakeRect(0, 10, 100, 20)},
        {"PinRectInRect moves an overhang back",
         [] {
             // Each direction moves by its own overhang, 10 to the left and 5 up, and the size is
             // kept.
             Rect r = MakeRect(90, 95, 110, 105), b = MakeRect(0, 0, 100, 100);
             PinRectInRect(&r, &b, false);
             return r;
         },
         MakeRect(80, 90, 100, 100)},
        {"MinRect 20 wide, minimum 50, flag 2 keeps the left edge",
         [] {
             // The missing 30 go to the right edge alone. A minimum height of 0 is already met and
             // changes nothing.
             Rect r = MakeRect(10, 0, 30, 10);
             MinRect(&r, 50, 0, kMoveRightEdge);
             return r;
         },
         MakeRect(10, 0, 60, 10)},
        {"MinRect flag 1 moves the left edge",
         [] {
             Rect r = MakeRect(10, 0, 30, 10);
             MinRect(&r, 50, 0, kMoveLeftEdge);
             return r;
         },
         MakeRect(-20, 0, 30, 10)},
        {"MinRect without flags moves both edges, the left by the smaller half",
         [] {
             // The width lacks 31, so the left edge moves by 15 and the right by 16; the height
             // lacks 20 and gets 10 at either end.
             Rect r = MakeRect(10, 0, 30, 10);
             MinRect(&r, 51, 30, 0);
             return r;
         },
         MakeRect(-5, -10, 46, 20)},
        {"MaxRect flag 16 moves the bottom edge",
         [] {
             // The height of 100 is cut to 40 from below, while the width of 10 is under its limit
             // of 50 and is not stretched to it.
             Rect r = MakeRect(0, 0, 10, 100);
             MaxRect(&r, 50, 40, kMoveBottomEdge);
             return r;
         },
         MakeRect(0, 0, 10, 40)},
        {"SmartUnionRect with an empty rectangle",
         [] {
             // The empty rectangle is left out; counting its corner at (0, 0) would have given (0,
             // 0, 3, 4).
             Rect a{}, b = MakeRect(1, 2, 3, 4), out;
             SmartUnionRect(&a, &b, &out);
             return out;
         },
         MakeRect(1, 2, 3, 4)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Same(c.run(), c.expected)) << c.what;
}

TEST_F(GeometryTest, MinimumRectOffset)
{
    Rect container = MakeRect(0, 0, 100, 100);
    // Odd starting values show that a rectangle already inside leaves both outputs unwritten, so
    // callers must set them beforehand.
    int16_t v = 77, h = 88;
    Rect inside = MakeRect(10, 10, 20, 20);
    GetMinimumRectOffset(&container, &inside, &v, &h, 3);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(h, 88);
    // Sticks out by 20 on the right and 10 at the top. The offsets take it back inside with the
    // margin of 3 added: -20 - 3 = -23 and 10 + 3 = 13.
    Rect out = MakeRect(90, -10, 120, 10);
    GetMinimumRectOffset(&container, &out, &v, &h, 3);
    EXPECT_EQ(h, -23);
    EXPECT_EQ(v, 13);
    // Too wide for the container, so no shift would help; h is set to 0 and does not keep the -23
    // from before.
    Rect wide = MakeRect(-10, 0, 200, 10);
    GetMinimumRectOffset(&container, &wide, &v, &h, 3);
    EXPECT_EQ(h, 0);
}

TEST_F(GeometryTest, PointsAndRegions)
{
    // The points differ by 5 in their second member only. The first threshold applies to it and is
    // inclusive, and the sign of the difference does not matter.
    EXPECT_TRUE(EqualPointThreshold(Point{10, 10}, Point{10, 15}, 5, 5));
    EXPECT_FALSE(EqualPointThreshold(Point{10, 10}, Point{10, 15}, 4, 5));
    EXPECT_TRUE(EqualPointThreshold(Point{10, 15}, Point{10, 10}, 5, 0));
    // The shared right and bottom edges still count as within.
    Rect inner = MakeRect(1, 1, 5, 5), outer = MakeRect(0, 0, 5, 5);
    EXPECT_TRUE(IsRectWithinRect(&inner, &outer));
    EXPECT_FALSE(IsRectWithinRect(&outer, &inner));

    RgnHandle rgn = NewRgn();
    Rect a = MakeRect(0, 0, 10, 10), b = MakeRect(5, 0, 15, 10), bounds;
    // The region is both rectangles without their overlap from 5 to 10, yet the bounds span the
    // whole 0 to 15.
    XorRect(&a, &b, rgn, &bounds);
    EXPECT_TRUE(Same(bounds, MakeRect(0, 0, 15, 10)));
    EXPECT_FALSE(PtInRgn(MakePoint(7, 5), rgn));
    EXPECT_TRUE(PtInRgn(MakePoint(2, 5), rgn));
    // Takes the second rectangle away from the first and replaces what the region held before.
    DiffRect(&a, &b, rgn, &bounds);
    EXPECT_TRUE(Same(bounds, MakeRect(0, 0, 5, 10)));
    Rect big = MakeRect(0, 0, 20, 20);
    RectRgn(rgn, &big);
    // Turns the region into a band three pixels wide along the inside of its edge: x = 2 is in, x
    // = 3 is out.
    ASSERT_EQ(OutlineRegion(rgn), noErr);
    EXPECT_TRUE(PtInRgn(MakePoint(2, 10), rgn));
    EXPECT_FALSE(PtInRgn(MakePoint(3, 10), rgn));
    EXPECT_FALSE(PtInRgn(MakePoint(10, 10), rgn));

    // Without temporary regions the outputs stay as they were.
    ToolboxSetRegionFailureForTesting(true);
    Rect untouched = MakeRect(1, 1, 2, 2);
    XorRect(&a, &b, nullptr, &untouched);
    EXPECT_TRUE(Same(untouched, MakeRect(1, 1, 2, 2)));
    EXPECT_EQ(OutlineRegion(rgn), memFullErr);
    ToolboxSetRegionFailureForTesting(false);
    DisposeRgn(rgn);
}

TEST_F(GeometryTest, LocalAndGlobalCoordinates)
{
    Rect bounds = MakeRect(100, 50, 300, 250);
    WindowRef w = NewCWindow(nullptr, &bounds, PStr("w"), true, 0, kFirstWindowOfClass, false, 0);
    // Makes the window the current port, which the coordinate calls below work on.
    PortSaver saver(w);
    Rect r = MakeRect(0, 0, 10, 10);
    LocalToGlobalRect(&r);
    EXPECT_TRUE(Same(r, MakeRect(100, 50, 110, 60)));
    GlobalToLocalRect(&r);
    EXPECT_TRUE(Same(r, MakeRect(0, 0, 10, 10)));
    // The window's top left corner is now (20, 30) in local coordinates, so that point, and not
    // (0, 0), maps to the global (100, 50).
    SetOrigin(20, 30);
    Point origin = GetOrigin();
    EXPECT_EQ(origin.h, 20);
    EXPECT_EQ(origin.v, 30);
    Point p = MakePoint(20, 30);
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 100);
    EXPECT_EQ(p.v, 50);
    PolyHandle poly = NewPolygon(QPolygon({QPoint(20, 30), QPoint(25, 35)}));
    LocalToGlobalPolygon(poly);
    EXPECT_EQ(PolygonOf(poly)[0], QPoint(100, 50));
    KillPoly(poly);
}

TEST_F(GeometryTest, Screens)
{
    // The main screen is 32 bits deep and the one to its right 2 bits.
    UseTwoScreens(2);
    GDHandle device = nullptr;
    Rect screen;
    // Covers 24 pixels of the main screen's width and 176 of the right one's.
    Rect mostlyRight = MakeRect(1000, 100, 1200, 200);
    FindScreenWithLargestPartOfRect(&mostlyRight, &device, &screen);
    EXPECT_EQ(device, GetNextDevice(GetDeviceList()));
    EXPECT_TRUE(Same(screen, MakeRect(1024, 0, 2048, 768)));
    // Touches no screen, so the main one is chosen. Its rectangle begins at 22, below the menu
    // bar, whereas the second screen's began at 0.
    Rect nowhere = MakeRect(-5000, -5000, -4000, -4000);
    FindScreenWithLargestPartOfRect(&nowhere, &device, &screen);
    EXPECT_EQ(device, GetMainDevice());
    EXPECT_TRUE(Same(screen, MakeRect(0, 22, 1024, 768)));
    GetMainScreenBoundsMinusMenuBar(&screen);
    EXPECT_TRUE(Same(screen, MakeRect(0, 22, 1024, 768)));
    GetGrayRect(&screen);
    EXPECT_TRUE(Same(screen, MakeRect(0, 0, 2048, 768)));

    // A gray exists on the deep screen only.
    GrafPtr port = NewPort(MakeRect(0, 0, 10, 10), 32);
    RGBColor gray;
    EXPECT_TRUE(GetRectBestGray(port, &port->portRect, &gray));
    EXPECT_EQ(gray.red, 32767);
    // Moves the port onto the 2-bit screen while its local rectangle stays the same, so the answer
    // must come from the global position.
    port->globalOrigin = MakePoint(1500, 0);
    EXPECT_FALSE(GetRectBestGray(port, &port->portRect, &gray));
    EXPECT_FALSE(GetRectBestGray(nullptr, &port->portRect, &gray));
    DisposePort(port);
}

TEST_F(GeometryTest, ScrollRectNoErase)
{
    GrafPtr port = NewPort(MakeRect(0, 0, 40, 40), 32);
    PortSaver saver(port);
    Rect black = MakeRect(0, 0, 10, 10);
    PaintRect(&black);
    RgnHandle update = NewRgn();
    Rect all = MakeRect(0, 0, 40, 40);
    // Filled in advance to show that a scroll by nothing empties the update region and does not
    // just leave it alone.
    RectRgn(update, &all);
    ScrollRectNoErase(&all, 0, 0, update);
    EXPECT_TRUE(EmptyRgn(update));

    // The square moves from 0 to 20, and the strip it came from, 20 wide over the full height, is
    // handed to the caller as the region to redraw.
    ScrollRectNoErase(&all, 20, 0, update);
    RGBColor c;
    GetCPixel(25, 5, &c);
    EXPECT_EQ(c.red, 0) << "the black square moved right";
    GetCPixel(5, 5, &c);
    EXPECT_EQ(c.red, 0) << "the uncovered strip is not erased";
    Rect updateBounds;
    GetRegionBounds(update, &updateBounds);
    EXPECT_TRUE(Same(updateBounds, MakeRect(0, 0, 20, 40)));
    DisposeRgn(update);
    DisposePort(port);
}

TEST_F(GeometryTest, MouseTracking)
{
    // The samples are what the mouse reports in turn. Once they run out the button counts as up,
    // as the empty case shows.
    struct Case {
        std::vector<std::pair<Point, bool>> samples;
        bool moved;
    };
    const Case cases[] = {
        {{{MakePoint(102, 102), true}}, true},                                // 2 + 2
        {{{MakePoint(103, 100), true}, {MakePoint(103, 100), false}}, false}, // 3 then released
        {{{MakePoint(101, 101), true}, {MakePoint(100, 104), true}}, true},   // 4 down
        {{}, false},                                                          // already up
    };
    // Horizontal and vertical distances are added up and 4 is enough: (102, 102) counts as moved,
    // a distance of 3 does not, and waiting goes on while the button is down.
    for (const Case& c : cases) {
        ScriptedEventSource source;
        for (auto& [pt, down] : c.samples)
            source.addMouse(pt.h, pt.v, down);
        ToolboxSetEventSource(&source);
        EXPECT_EQ(bool(WaitUntilMouseMoved(MakePoint(100, 100))), c.moved);
    }

    GrafPtr port = NewPort(MakeRect(0, 0, 20, 20), 32);
    PortSaver saver(port);
    Rect target = MakeRect(5, 5, 15, 15);
    // The mouse stays in the rectangle until the release, so the click counts.
    ScriptedEventSource inside;
    inside.addMouse(8, 8, true);
    inside.addMouse(10, 10, true);
    ToolboxSetEventSource(&inside);
    EXPECT_TRUE(TrackRect(MakePoint(8, 8), &target));
    RGBColor c;
    GetCPixel(10, 10, &c);
    EXPECT_EQ(c.red, 65535) << "the highlight is taken back on release";
    // The press began inside but the mouse is outside when the button comes up, which cancels the
    // click.
    ScriptedEventSource leaving;
    leaving.addMouse(30, 30, true);
    leaving.addMouse(30, 30, true);
    ToolboxSetEventSource(&leaving);
    EXPECT_FALSE(TrackRect(MakePoint(8, 8), &target));
    DisposePort(port);
}

} // namespace
} // namespace korvane::test
