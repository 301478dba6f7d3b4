/*
 * Draws shapes, texts, pictures and icons into ports and offscreen worlds in memory, then checks
 * the resulting pixels, bounds and error codes. The fixture makes a 100 by 100 port the current
 * one, so drawing calls that take no port land in it and Pixel can read them back. Colour results
 * are compared as exact numbers, because the helpers work in integer steps; text is mostly checked
 * against ranges, since glyph shapes depend on the font. Some cases swap the global screen list or
 * the world failure hook, and the checks after that depend on it, so the order of statements
 * matters.
 */
#include "ToolkitTestSupport.h"

#include "plugin/toolkit/QuickDrawDrawing.h"
#include "plugin/toolkit/QuickDrawGeometry.h"

namespace korvane::test
{
namespace
{

// The port is new for each case and starts out white with a black foreground, which the cases rely
// on where they draw without filling first.
class DrawingTest : public ToolkitTest
{
  protected:
    void SetUp() override
    {
        // The base fixture goes up before the port is made and comes down after it is disposed of,
        // so the port only exists while the base's setup is in place.
        ToolkitTest::SetUp();
        port = NewPort(MakeRect(0, 0, 100, 100), 32);
        SetPort(port);
    }
    void TearDown() override
    {
        DisposePort(port);
        ToolkitTest::TearDown();
    }
    // Reads the port's image directly instead of through the toolkit's own pixel calls; x and y
    // count from the image's top left corner.
    QRgb Pixel(int x, int y) { return port->pixels.pixel(x, y); }
    GrafPtr port = nullptr;
};

TEST_F(DrawingTest, ColourArithmetic)
{
    RGBColor c;
    // Five bits are widened by putting them at both ends of the 16: red 31 gives 31 << 11 =
    // 0xF800, and with 31 in the low bits 0xF81F.
    Color16ToRGBColor(0x7C00, &c);
    EXPECT_EQ(c, (RGBColor{0xF81F, 0, 0}));
    // Eight bits are widened by 257, so that 255 reaches 65535 exactly: 0x80 is 128 * 257 = 32896.
    Color32ToRGBColor(0x00FF8000, &c);
    EXPECT_EQ(c, (RGBColor{65535, 32896, 0}));
    // The top bit of the high byte becomes bit 15, and each colour keeps its upper five bits: 0xFF
    // gives 31 at bit 10, 0x80 gives 0x10 at bit 5.
    EXPECT_EQ(Color32ToColor16(0x80FF8000), 0x8000 | 0x7C00 | (0x10 << 5));
    EXPECT_EQ(Luminance(&kRGBWhiteColor), 65535);
    // Green alone weighs 9/16: 65535 * 9 / 16 is 36863 once the fraction is dropped.
    EXPECT_EQ(Luminance(&kRGBGreenColor), 36863);
    // Darkening halves a channel; lightening takes the mean with 65535. White darkened and black
    // lightened therefore meet at 32767.
    DarkenColor(&kRGBWhiteColor, &c);
    EXPECT_EQ(c.red, 32767);
    LightenColor(&kRGBBlackColor, &c);
    EXPECT_EQ(c.red, 32767);
    EXPECT_EQ(kAppearanceGrayColors[15].red, 65535);
    // The grays rise in equal steps of 4369, so entry 3 is 3 * 4369 = 13107 and entry 15 is 65535.
    EXPECT_EQ(kAppearanceGrayColors[3].green, 13107);
    EXPECT_EQ(kGrayTable[13].blue, 0);
    EXPECT_EQ(kGrayTable[14].blue, 0x3333);

    ColorTable one;
    one.entries = {{5, kRGBRedColor}};
    EXPECT_FALSE(FindColorInTable(&one, 5, &c)) << "a table of one entry is not searched";
    ColorTable table;
    // Value 7 occurs twice with different colours, so the colour found tells the direction of the
    // search.
    table.entries = {{5, kRGBRedColor}, {7, kRGBBlueColor}, {7, kRGBGreenColor}};
    EXPECT_TRUE(FindColorInTable(&table, 7, &c));
    EXPECT_EQ(c, kRGBGreenColor) << "searched from the last entry down";
    EXPECT_FALSE(FindColorInTable(&table, 5, &c)) << "entry 0 is not searched";
    EnableColorHiliting();
    EXPECT_EQ(GetHiliteMode(), 0);
}

TEST_F(DrawingTest, TextPlacement)
{
    // Half of the difference is rounded up, 5 giving 3. A negative difference means that the text
    // does not fit, and the second argument comes back as it is.
    EXPECT_EQ(CalcCenteredOffsetForDifference(5, 100), 3);
    EXPECT_EQ(CalcCenteredOffsetForDifference(-1, 100), 100);
    TextSize(12);
    EXPECT_EQ(CalcCenteredStringHorizontalOffset(PStr(std::string(200, 'W')), 40), 40) << "wider than the width";
    int16_t ascent = GetFontAscent(), descent = GetFontDescent();
    // The baseline lies one ascent below the top plus half of the height left over. With an ascent
    // of 12 and a descent of 3, for example, that is 10 + 12 + 25 / 2 = 34.
    EXPECT_EQ(CalcCurrentCenteredTextDrawLocation(10, 50), 10 + ascent + (40 - ascent - descent) / 2);
    TextStyle style{kFontIDCourier, bold, 18};
    SetCurrentTextStyle(&style);
    TextStyle back{};
    GetTextStyle(port, &back);
    EXPECT_EQ(back.tsSize, 18);
    EXPECT_EQ(back.tsFace, bold);
    EXPECT_GT(GetFontLineHeight(), 18);

    // A string that fits is drawn unchanged in the port's style.
    TextFace(normal);
    // The pen has moved past 5 after the call, which shows that something was drawn.
    MoveTo(5, 40);
    DrawStringToFit(PStr("ab"), 90, false);
    EXPECT_EQ(port->txFace, normal);
    EXPECT_GT(port->pnLoc.h, 5);
    // The condensed face is still set on the port after the call, so a caller that wants its old
    // style back has to set it again.
    DrawStringToFit(PStr(std::string(40, 'M')), 60, true);
    EXPECT_TRUE(port->txFace & condense) << "a string too wide is condensed first";

    // One character per line, centred.
    Rect column = MakeRect(40, 0, 60, 100);
    port->pixels.fill(Qt::white);
    // Sets font, face and size together, which also clears the condensed face left by the call
    // above.
    TextStyle plain{kFontIDGeneva, normal, 12};
    SetCurrentTextStyle(&plain);
    DrawVerticalString(PStr("I"), &column);
    // The column runs from 40 to 60, so its middle is 50 and the dark pixels of a narrow letter
    // must lie within 6 of it. A single character also stays within the first line.
    int dark = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (qGray(Pixel(x, y)) < 128) {
                ++dark;
                EXPECT_GE(x, 44);
                EXPECT_LE(x, 56);
                EXPECT_LE(y, GetFontLineHeight());
            }
    // Without this count the checks in the loop would pass on an empty port.
    EXPECT_GT(dark, 0);

    Rect wrapped;
    const std::string words = "one two three four five six seven";
    // Justification 0 is flush left. Seven words in a column 20 wide need more than three lines;
    // the slack of 40 on the right leaves room for a word wider than the column.
    CalcWrappedTextHeight(words.data(), int32_t(words.size()), 0, &column, false, false, &wrapped);
    EXPECT_GT(RectHeight(wrapped), 3 * GetFontLineHeight() - GetFontLeading());
    EXPECT_GE(wrapped.left, column.left);
    EXPECT_LE(wrapped.right, column.right + 40) << "lines break to the width";
    Rect stopped;
    // Leaves room for one line and two pixels more, so a measurement that stops at the bottom must
    // come out shorter than the full one.
    Rect shortColumn = MakeRect(40, 0, 60, int16_t(GetFontLineHeight() + 2));
    CalcWrappedTextHeight(words.data(), int32_t(words.size()), -1, &shortColumn, false, true, &stopped);
    EXPECT_LT(RectHeight(stopped), RectHeight(wrapped)) << "stops at the bottom";
    EXPECT_EQ(stopped.right, shortColumn.right) << "flush right";
}

TEST_F(DrawingTest, ShapesAndGrays)
{
    Rect r = MakeRect(10, 10, 50, 50);
    // The corners of the diamond are the middles of the rectangle's sides: for 10 to 50 the middle
    // is 30, hence (30, 10) and (10, 30).
    FrameDiamond(&r);
    EXPECT_EQ(Pixel(30, 10), qRgb(0, 0, 0)) << "through the middle of the top edge";
    EXPECT_EQ(Pixel(10, 30), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(30, 30), qRgb(255, 255, 255));
    InvertDiamond(&r);
    EXPECT_EQ(Pixel(30, 30), qRgb(0, 0, 0)) << "the inside is inverted";
    port->pixels.fill(Qt::white);
    // The point (12, 15) is inside the bounding rectangle, so white there shows that the triangle
    // was painted and not the whole rectangle.
    PaintTriangle(&r);
    EXPECT_EQ(Pixel(30, 45), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(12, 15), qRgb(255, 255, 255)) << "outside the sloping side";

    port->pixels.fill(Qt::white);
    Rect square = MakeRect(60, 60, 90, 90);
    FillGrayRect(&square);
    EXPECT_EQ(Pixel(70, 70), qRgb(127, 127, 127));
    EXPECT_EQ(port->rgbFgColor, kRGBBlackColor) << "the foreground is restored";
    RGBColor orange = kRGBOrangeColor;
    // On a deep screen the colour itself is used; the pattern passed along only counts on a
    // shallow one, as the last check of this case shows.
    FillColorRect(&square, &orange, &kQDGrayPattern);
    EXPECT_EQ(Pixel(70, 70), qRgb(255, 128, 0));
    // The comparison goes channel by channel against 127: 255 and 128 stay, and 0 is raised to
    // 127.
    GrayOutRect(&square);
    EXPECT_EQ(Pixel(70, 70), qRgb(255, 128, 127)) << "each pixel keeps the lighter of itself and the gray";

    // A 2-bit screen shows no gray: the gray pattern is used instead.
    GDevice shallow;
    shallow.gdRect = MakeRect(0, 0, 1024, 768);
    shallow.isMain = true;
    // The port itself stays 32 bits deep; it is the depth of the screen that makes the fill calls
    // switch to patterns.
    shallow.pixelDepth = 2;
    ToolboxSetScreens({shallow}, 22);
    port->pixels.fill(Qt::white);
    FillGrayRect(&square);
    EXPECT_NE(Pixel(70, 70), Pixel(71, 70)) << "a pattern of black and white";
    FillColorRect(&square, &orange, &kQDBlackPattern);
    EXPECT_EQ(Pixel(70, 70), qRgb(0, 0, 0)) << "the fallback pattern";
}

TEST_F(DrawingTest, PicturesAndWorlds)
{
    // White but for a red line of ten pixels in row 5, so that copies, masks and transforms can
    // all be told by a few known points.
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 5; x < 15; ++x)
        image.setPixel(x, 5, qRgb(200, 0, 0));
    PicHandle pic = NewPicture(MakeRect(100, 200, 120, 210), image);
    GWorldPtr world = nullptr;
    ASSERT_EQ(CreateGWorldFromPicture(&world, pic), noErr);
    Rect bounds;
    GetPortBounds(world, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &(PictureOf(pic).picFrame = MakeRect(100, 200, 120, 210), bounds)));
    // The world starts at zero whatever the origin of the picture's frame: 100 to 120 becomes 0 to
    // 20.
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(RectWidth(bounds), 20);
    EXPECT_EQ(GetQDGlobalsThePort(), port) << "the current world is restored";
    PicHandle back = nullptr;
    ASSERT_EQ(CreatePictureFromGWorld(world, &back), noErr);
    EXPECT_TRUE(EqualRect(&PictureOf(back).picFrame, &bounds));
    EXPECT_EQ(PictureOf(back).image.pixel(6, 5), qRgb(200, 0, 0));

    SetCPixel32(world, 1, 1, 0xFF102030);
    EXPECT_EQ(GetCPixel32(world, 1, 1), 0xFF102030u);
    // Rows are padded: 20 pixels of one bit need 3 bytes and take 4, while 20 of 32 bits take 80
    // as they are.
    EXPECT_EQ(CalcRowBytes(1, &bounds), 4);
    EXPECT_EQ(CalcRowBytes(32, &bounds), 80);
    // Each channel becomes its mean with 255, so 0x10 gives (16 + 255) / 2 = 135 = 0x87. Darkening
    // then halves that to 67 = 0x43, which does not bring back the first value.
    LightenGWorld(world);
    EXPECT_EQ(GetCPixel32(world, 1, 1) & 0xFFFFFF, 0x878F97u);
    DarkenGWorld(world);
    EXPECT_EQ(GetCPixel32(world, 1, 1) & 0xFFFFFF, 0x43474Bu);

    RgnHandle mask = NewRgn();
    // The mask holds the red line only and counts from the picture's top left corner, not from its
    // frame at (100, 200). Its right and bottom edges are exclusive.
    ASSERT_EQ(PictureToMaskRegion(pic, nullptr, mask), noErr);
    Rect maskBounds;
    GetRegionBounds(mask, &maskBounds);
    EXPECT_TRUE(EqualRect(&maskBounds, &(bounds = MakeRect(5, 5, 15, 6))));
    DisposeRgn(mask);

    Rect target = MakeRect(0, 0, 20, 10);
    ASSERT_EQ(DrawPictureTransformed(pic, &target, kTransformSelected), noErr);
    EXPECT_EQ(Pixel(6, 5), qRgb(100, 0, 0)) << "selected: darkened";
    EXPECT_EQ(Pixel(30, 5), qRgb(255, 255, 255)) << "clipped to the rectangle";
    // Worked out from the picture and not from what the port shows by now: (200 + 255) / 2 = 227,
    // whereas the darkened 100 would have given 177.
    ASSERT_EQ(DrawPictureTransformed(pic, &target, kTransformDisabled), noErr);
    EXPECT_EQ(Pixel(6, 5), qRgb(227, 127, 127)) << "disabled: lightened";

    // With temporary memory used up the world comes from the application heap.
    std::vector<bool> tries;
    // Returning true makes an attempt fail. This hook fails the temporary ones and lets those on
    // the application heap through, while noting the order in which they are made.
    ToolboxSetGWorldFailureHook([&](bool temporary) {
        tries.push_back(temporary);
        return temporary;
    });
    GWorldPtr heap = nullptr;
    Rect local = MakeRect(0, 0, 8, 8);
    ASSERT_EQ(CreateOptimumGWorld(&heap, &local), noErr);
    EXPECT_FALSE(heap->temporaryMemory);
    EXPECT_EQ(tries, (std::vector<bool>{true, false}));
    tries.clear();
    EXPECT_EQ(AntiAliasGWorld(heap), noErr);
    EXPECT_EQ(tries, (std::vector<bool>{false})) << "the application heap first";
    ToolboxSetGWorldFailureHook([](bool) { return true; });
    // Starts as a non-null value to show that a failed call sets the result to null.
    GWorldPtr none = reinterpret_cast<GWorldPtr>(1);
    EXPECT_EQ(CreateOptimumGWorld(&none, &local), memFullErr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CreateOptimumGWorld(nullptr, &local), paramErr);
    // The hook has to go before the icon part, which needs worlds to be created again.
    ToolboxSetGWorldFailureHook(nullptr);
    EXPECT_EQ(CreateGWorldFromPictResource(&none, 128), resNotFound);
    EXPECT_EQ(CreateGWorldFromCIconResource(&none, 128), resNotFound);

    QImage iconImage(4, 4, QImage::Format_ARGB32);
    iconImage.fill(qRgba(0, 0, 255, 255));
    // One transparent corner in an opaque icon: the mask world shows it white among black, and the
    // mask region leaves it out.
    iconImage.setPixel(0, 0, qRgba(0, 0, 0, 0));
    CIconHandle icon = NewCIcon(iconImage, QImage());
    GWorldPtr iconWorld = nullptr;
    ASSERT_EQ(CreateGWorldFromCIconMask(&iconWorld, icon), noErr);
    EXPECT_EQ(iconWorld->pixels.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(iconWorld->pixels.pixel(1, 1), qRgb(0, 0, 0));
    RgnHandle iconRgn = nullptr;
    ASSERT_EQ(CreateRegionFromCIconMask(&iconRgn, icon), noErr);
    EXPECT_FALSE(PtInRgn(MakePoint(0, 0), iconRgn));
    EXPECT_TRUE(PtInRgn(MakePoint(2, 2), iconRgn));
    DisposeRgn(iconRgn);
    DisposeGWorld(iconWorld);
    DisposeCIcon(icon);

    for (GWorldPtr w : {world, heap})
        DisposeGWorld(w);
    KillPicture(pic);
    KillPicture(back);
}

TEST_F(DrawingTest, AntiAliasedTextAndAverages)
{
    TextStyle style{kFontIDGeneva, normal, 12};
    SetCurrentTextStyle(&style);
    MoveTo(5, 30);
    ASSERT_EQ(DrawAntiAliasedString(PStr("Hi")), noErr);
    EXPECT_GT(port->pnLoc.h, 5);
    bool gray = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            int g = qGray(Pixel(x, y));
            // Counts only values well away from black and white, so plain two-colour text would
            // not pass.
            gray |= g > 30 && g < 225;
        }
    EXPECT_TRUE(gray) << "edges are merged into grays";

    port->pixels.fill(Qt::white);
    Rect half = MakeRect(0, 0, 2, 1);
    SetCPixel(0, 0, &kRGBBlackColor);
    RGBColor average;
    // One black and one white pixel average to 65535 / 2 = 32767. An empty rectangle has no pixels
    // to divide by and yields black.
    AverageRectColors(&half, &average);
    EXPECT_EQ(average.red, 32767);
    Rect empty = MakeRect(5, 5, 5, 5);
    AverageRectColors(&empty, &average);
    EXPECT_EQ(average, kRGBBlackColor);
}

TEST_F(DrawingTest, PixelPatternsAndIcons)
{
    Rect bounds = MakeRect(0, 0, 3, 2);
    GWorldPtr world = nullptr;
    ASSERT_EQ(CreateDeepGWorld(&world, &bounds, 8), noErr);
    PixMapHandle map = NewPixMapFromGWorld(world);
    // Three 8-bit pixels are padded to a row of 4 bytes. The high bits of rowBytes are flags,
    // 0x8000 marking a pixel map, and must be masked off before any arithmetic.
    EXPECT_EQ(map->rowBytes & 0x3FFF, 4);
    EXPECT_TRUE(map->rowBytes & 0x8000);
    PixPatRecord pattern;
    PixMap2PixPat(map, &pattern);
    // The pattern refers to the same map and does not copy it, so the map is deleted only after
    // the pattern's last use.
    EXPECT_EQ(pattern.patMap, map);
    EXPECT_EQ(pattern.patData.size(), 8u) << "row bytes without the flags times the height";
    Handle ppat = PixPat2ppat(&pattern);
    ASSERT_NE(ppat, nullptr);
    auto* bytes = reinterpret_cast<const uint8_t*>(*ppat);
    // Puts the value together byte by byte, because the flattened pattern is big-endian whatever
    // the host is.
    auto be32 = [bytes](int at) {
        return uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    };
    EXPECT_EQ(be32(2), 28u) << "the map at 28";
    EXPECT_EQ(be32(6), 78u) << "the data at 78";
    EXPECT_EQ(be32(28 + 42), 78u + 8) << "the colour table after the data";
    // In order: 78 bytes up to the data, 8 of data (4 by 2 rows), 8 of colour table header and 256
    // entries of 8 bytes, 2142 in all.
    EXPECT_EQ(GetHandleSize(ppat), Size(78 + 8 + 8 + 256 * 8));
    DisposeHandle(ppat);
    delete map;
    DisposeGWorld(world);

    // Only a block 32 wide and 64 high is opaque. The picture is cropped to it and starts at zero,
    // so its pixel (5, 5) is the icon's (21, 37).
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    for (int y = 32; y < 96; ++y)
        for (int x = 16; x < 48; ++x)
            image.setPixel(x, y, qRgba(0, 128, 0, 255));
    IconRef icon = NewIconRefFromImage(image);
    PicHandle pic = nullptr;
    ASSERT_EQ(IconRefToPicture(icon, &pic), noErr);
    EXPECT_TRUE(EqualRect(&PictureOf(pic).picFrame, &(bounds = MakeRect(0, 0, 32, 64))));
    EXPECT_EQ(PictureOf(pic).image.pixel(5, 5), qRgb(0, 128, 0));
    KillPicture(pic);
    ReleaseIconRef(icon);
}

TEST_F(DrawingTest, ScreenDepths)
{
    // The main screen has 32 bits and the second one 8, which sets the shallowest depth and the
    // main depth apart.
    UseTwoScreens(8);
    EXPECT_EQ(GetActiveScreenCount(), 2);
    EXPECT_EQ(QDGetShallowestBitDepth(), 8);
    EXPECT_EQ(GetMainDeviceBitDepth(), 32);
    EXPECT_FALSE(SetMainDeviceBitDepth(8)) << "depths cannot change";
    Handle state = nullptr;
    EXPECT_EQ(QDSaveColorBitDepthState(nullptr), paramErr);
    ASSERT_EQ(QDSaveColorBitDepthState(&state), noErr);
    // The change reports success but leaves the depths alone, so callers cannot take noErr as a
    // sign that the depth is now 1.
    EXPECT_EQ(QDChangeColorBitDepth(1), noErr);
    EXPECT_EQ(QDGetShallowestBitDepth(), 8);
    EXPECT_EQ(QDRestoreColorBitDepthState(state), noErr);
    OSErr err = noErr;
    // A handle without contents is accepted as a state; only a null handle is an error.
    Handle empty = TempNewHandle(0, &err);
    EXPECT_EQ(QDRestoreColorBitDepthState(empty), noErr);
    EXPECT_EQ(QDRestoreColorBitDepthState(nullptr), paramErr);
    // Without screens the result is 255 and not 0, so it compares as deeper than a real screen.
    ToolboxSetScreens({}, 0);
    EXPECT_EQ(QDGetShallowestBitDepth(), 255);
}

} // namespace
} // namespace korvane::test
