/*
 * Draws text, shapes, grays, pictures and icons with QuickDraw calls that act on one shared
 * current port, and converts between worlds, pictures, regions, pixel maps and icons. Gray and
 * coloured shapes go through a per-screen loop, so the choice between a real colour and a pattern
 * follows the depth of the screen being drawn; a guard object puts the port's colour, pen and clip
 * back after each screen. Work on single pixels happens in offscreen worlds: something is drawn
 * there, the world's image is read or changed, and the result is copied to a port or turned into a
 * region or picture.
 */
#include "plugin/toolkit/QuickDrawDrawing.h"

#include "plugin/toolkit/QuickDrawGeometry.h"

#include <algorithm>
#include <cstring>
#include <string>

// Channels run from 0 to 65535. Several values here are an 8-bit level times 257, which maps 255
// exactly to 65535; 61423 is level 239 and 57054 is level 222.
const RGBColor kRGBFinderTableBackgroundColor = {61423, 61423, 61423};
const RGBColor kRGBFinderTableDarkBackgroundColor = {57054, 57054, 57054};
const RGBColor kRGBPinkColor = {65535, 16384, 32768};
const RGBColor kRGBSteelBlueColor = {52428, 52428, 65535};
const RGBColor kRGBBabyBlueColor = {60947, 62258, 65535};
const RGBColor kRGBDarkBlue = {0, 0, 32768};
const RGBColor kRGBDarkGreen = {0, 32768, 0};
const RGBColor kRGBBrownColor = {32768, 16384, 0};
const RGBColor kRGBPurpleColor = {32768, 0, 65535};
const RGBColor kRGBOrangeColor = {65535, 32768, 0};
const RGBColor kRGBMagentaColor = {65535, 0, 65535};
const RGBColor kRGBYellowColor = {65535, 65535, 0};
const RGBColor kRGBCyanColor = {0, 65535, 65535};
const RGBColor kRGBBlueColor = {0, 0, 65535};
const RGBColor kRGBGreenColor = {0, 65535, 0};
const RGBColor kRGBRedColor = {65535, 0, 0};
const RGBColor kRGBLightGrayColor = {49152, 49152, 49152};
const RGBColor kRGBDarkGrayColor = {16384, 16384, 16384};
const RGBColor kRGBGrayColor = {32768, 32768, 32768};
const RGBColor kRGBWhiteColor = {65535, 65535, 65535};
const RGBColor kRGBBlackColor = {0, 0, 0};

// Repeats one level for red, green and blue, so that a table entry cannot end up tinted by a
// typing slip. It is undefined again right after the two tables.
#define KORVANE_GRAY(v)                                                                                                \
    RGBColor                                                                                                           \
    {                                                                                                                  \
        v, v, v                                                                                                        \
    }
// Runs from black to white in equal steps of 4369, so entry i is i * 4369; entry 3 is 13107.
const RGBColor kAppearanceGrayColors[16] = {
    KORVANE_GRAY(0),     KORVANE_GRAY(4369),  KORVANE_GRAY(8738),  KORVANE_GRAY(13107),
    KORVANE_GRAY(17476), KORVANE_GRAY(21845), KORVANE_GRAY(26214), KORVANE_GRAY(30583),
    KORVANE_GRAY(34952), KORVANE_GRAY(39321), KORVANE_GRAY(43690), KORVANE_GRAY(48059),
    KORVANE_GRAY(52428), KORVANE_GRAY(56797), KORVANE_GRAY(61166), KORVANE_GRAY(65535)};
// Starts at white and darkens by 0x1111 per entry up to index 11, but the last four entries leave
// that order. Look a gray up by index rather than computing it from the index.
const RGBColor kGrayTable[16] = {
    KORVANE_GRAY(0xFFFF), KORVANE_GRAY(0xEEEE), KORVANE_GRAY(0xDDDD), KORVANE_GRAY(0xCCCC),
    KORVANE_GRAY(0xBBBB), KORVANE_GRAY(0xAAAA), KORVANE_GRAY(0x9999), KORVANE_GRAY(0x8888),
    KORVANE_GRAY(0x7777), KORVANE_GRAY(0x6666), KORVANE_GRAY(0x5555), KORVANE_GRAY(0x4444),
    KORVANE_GRAY(0x2222), KORVANE_GRAY(0x0000), KORVANE_GRAY(0x3333), KORVANE_GRAY(0x1111)};
#undef KORVANE_GRAY

namespace
{

// Shared by the whole process, not kept per port. It starts with bit 7 set, which
// EnableColorHiliting clears.
uint8_t gHiliteMode = 0x80;

// Asks for the current port anew on each call, because a PortSaver or a world in use changes the
// answer. The result can be NULL, hence the tests in many callers.
GrafPtr Port()
{
    return GetQDGlobalsThePort();
}

// Saves and restores the foreground colour, pen and clip around one per-screen drawing, and
// limits the clip to that screen.
class ScreenDrawing
{
  public:
    // Must run with the target port current, and the same port must still be current at
    // destruction, since both ends look it up instead of storing it.
    explicit ScreenDrawing(GDHandle device)
    {
        GrafPtr port = Port();
        fore_ = port->rgbFgColor;
        GetPenState(&pen_);
        clip_ = port->clipRgn;
        // The device rectangle is in global coordinates while the clip is local to the port, so it
        // is converted before the two are intersected.
        Rect screen = device->gdRect;
        GlobalToLocalRect(&screen);
        port->clipRgn &= QRectFromRect(screen);
    }
    ~ScreenDrawing()
    {
        GrafPtr port = Port();
        port->rgbFgColor = fore_;
        SetPenState(&pen_);
        // Puts back the clip found at construction, so the narrowing to one screen does not pile
        // up over the next screens. Were it left in place, the second screen would be intersected
        // with the first and get nothing.
        port->clipRgn = clip_;
    }

  private:
    RGBColor fore_{};
    PenState pen_{};
    QRegion clip_;
};

// Runs draw(depth, device) once per screen the port's visible region touches.
template <typename Draw> void PerScreen(GrafPtr port, Draw draw)
{
    // A NULL port draws nothing, and so does a failed region allocation; neither is reported to
    // the caller.
    if (!port)
        return;
    RgnHandle rgn = NewRgn();
    if (!rgn)
        return;
    // Makes the port current for the whole loop, which is what lets ScreenDrawing and the draw
    // function find it through Port().
    PortSaver saver(port);
    GetPortVisibleRegion(port, rgn);
    // The callback is a plain function pointer, so the lambda captures nothing and draw travels
    // through the data pointer. That pointer is to a local, which is fine because the loop
    // finishes before this function returns. The singleDevices flag asks for one call per device
    // instead of one for a group of similar devices.
    DeviceLoop(
        rgn,
        [](int16_t depth, int16_t, GDHandle device, void* data) {
            ScreenDrawing state(device);
            (*static_cast<Draw*>(data))(depth, device);
        },
        &draw, singleDevices);
    DisposeRgn(rgn);
}

// Draws with the gray between the port's colours on that screen, or with the gray pattern.
template <typename Shape> void InGray(GDHandle device, Shape shape)
{
    // Leaves the foreground colour changed in the first branch. It relies on running inside
    // PerScreen, whose ScreenDrawing restores the colour after this screen.
    GrafPtr port = Port();
    RGBColor gray = port->rgbFgColor;
    // GetGray takes the foreground in gray and replaces it with the colour midway to the
    // background. It returns false when the device has no distinct colour in between, as on a
    // black and white screen, and then the pattern has to stand in.
    if (GetGray(device, &port->rgbBkColor, &gray)) {
        RGBForeColor(&gray);
        shape();
    } else {
        PenPat(&kQDGrayPattern);
        shape();
        PenPat(&kQDBlackPattern);
    }
}

// The first corner is repeated at the end so that FramePoly also draws the closing side. The apex
// is the midpoint rounded towards zero: left 10 and right 21 put it at 15. The caller owns the
// polygon; WithPoly disposes of it.
PolyHandle TrianglePoly(const Rect* r)
{
    int16_t mid = int16_t((r->left + r->right) / 2);
    return NewPolygon(
        QPolygon({QPoint(mid, r->top), QPoint(r->right, r->bottom), QPoint(r->left, r->bottom), QPoint(mid, r->top)}));
}

// Joins the midpoints of the four sides, again repeating the first point to close the outline.
PolyHandle DiamondPoly(const Rect* r)
{
    int16_t midH = int16_t((r->left + r->right) / 2), midV = int16_t((r->top + r->bottom) / 2);
    return NewPolygon(QPolygon({QPoint(midH, r->top), QPoint(r->left, midV), QPoint(midH, r->bottom),
                                QPoint(r->right, midV), QPoint(midH, r->top)}));
}

// Takes over the polygon: it is gone once op returns, so op must not keep the handle.
template <typename Op> void WithPoly(PolyHandle poly, Op op)
{
    op(poly);
    KillPoly(poly);
}

// Every pixel of a world's image changed by f.
// The region of the pixels for which inside(x, y) holds, row by row in runs.
template <typename Inside> QRegion RegionOfPixels(int width, int height, Inside inside)
{
    // Joining runs instead of single pixels keeps the number of region unions down. If pixels 3, 4
    // and 5 of row 2 match, they are added as one rectangle at (3, 2), 3 wide and 1 high. A width
    // or height of 0 gives an empty region.
    QRegion region;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width;) {
            if (!inside(x, y)) {
                ++x;
                continue;
            }
            int start = x;
            // The width test comes first, so inside is not asked about a column beyond the image.
            while (x < width && inside(x, y))
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    return region;
}

// Applies f to red, green and blue separately, as levels from 0 to 255; f should return the same
// range. A NULL world is ignored.
template <typename F> void ChangePixels(GWorldPtr world, F f)
{
    if (!world)
        return;
    // Works on an RGB32 copy because indexed pixels hold table positions, and arithmetic on those
    // would not be arithmetic on colours.
    QImage work = world->pixels.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < work.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
        for (int x = 0; x < work.width(); ++x)
            line[x] = qRgb(f(qRed(line[x])), f(qGreen(line[x])), f(qBlue(line[x])));
    }
    // Converts back to the world's own format, so its depth stays as it was. At 8 bits or less the
    // existing colour table is passed in, so the new colours are matched to entries already there
    // and the table itself does not change.
    world->pixels = world->pixelDepth <= 8 ? work.convertToFormat(world->pixels.format(), world->pixels.colorTable())
                                           : work.convertToFormat(world->pixels.format());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Colours

void GetRGBForeColor(uint16_t* r, uint16_t* g, uint16_t* b)
{
    RGBColor c;
    GetForeColor(&c);
    *r = c.red, *g = c.green, *b = c.blue;
}
void GetRGBBackColor(uint16_t* r, uint16_t* g, uint16_t* b)
{
    RGBColor c;
    GetBackColor(&c);
    *r = c.red, *g = c.green, *b = c.blue;
}
void SetRGBForeColor(uint16_t r, uint16_t g, uint16_t b)
{
    RGBColor c{r, g, b};
    RGBForeColor(&c);
}
void SetRGBBackColor(uint16_t r, uint16_t g, uint16_t b)
{
    RGBColor c{r, g, b};
    RGBBackColor(&c);
}
void Color16ToRGBColor(uint16_t color, RGBColor* rgb)
{
    // Places the five bits at the top of the 16-bit channel and again at the bottom: 0 stays 0, 1
    // becomes 2049 and 31 becomes 63519.
    auto expand = [](uint16_t c) { return uint16_t((c << 11) | c); };
    *rgb = RGBColor{expand((color >> 10) & 0x1F), expand((color >> 5) & 0x1F), expand(color & 0x1F)};
}
// Multiplying by 257 copies the byte into both halves of the channel, so 0x80 becomes 0x8080 and
// 0xFF becomes 0xFFFF. The top byte of color is ignored.
void Color32ToRGBColor(uint32_t color, RGBColor* rgb)
{
    *rgb = RGBColor{uint16_t(((color >> 16) & 0xFF) * 257), uint16_t(((color >> 8) & 0xFF) * 257),
                    uint16_t((color & 0xFF) * 257)};
}
// Drops the low three bits of each channel and keeps bit 31 as bit 15. For example 0x00FF8040
// gives red 31, green 16 and blue 8, packed as 0x7E08.
uint16_t Color32ToColor16(uint32_t color)
{
    return uint16_t(((color >> 31) & 1) << 15 | ((color >> 19) & 0x1F) << 10 | ((color >> 11) & 0x1F) << 5 |
                    ((color >> 3) & 0x1F));
}
// The weights 5, 9 and 2 add up to 16, so white stays 65535 and a pure green of 65535 gives 36863.
// The sum is formed in 32 bits before the division and cannot overflow there.
uint16_t Luminance(const RGBColor* c)
{
    return uint16_t((5u * c->red + 9u * c->green + 2u * c->blue) / 16u);
}
void DarkenColor(const RGBColor* in, RGBColor* out)
{
    *out = RGBColor{uint16_t(in->red / 2), uint16_t(in->green / 2), uint16_t(in->blue / 2)};
}
// Goes halfway to white: a channel of 0 becomes 32767 and 65535 stays as it is.
void LightenColor(const RGBColor* in, RGBColor* out)
{
    *out = RGBColor{uint16_t((in->red + 65535u) / 2), uint16_t((in->green + 65535u) / 2),
                    uint16_t((in->blue + 65535u) / 2)};
}
// Matches on the entry's value field, not on its position. The search runs from the last entry
// down to index 1, so the later of two duplicates wins and entry 0 is not consulted. When nothing
// matches, rgb is left untouched.
Boolean FindColorInTable(CTabHandle table, int16_t value, RGBColor* rgb)
{
    if (!table)
        return false;
    for (size_t i = table->entries.size(); i-- > 1;)
        if (table->entries[i].value == value) {
            *rgb = table->entries[i].rgb;
            return true;
        }
    return false;
}
// In QuickDraw, equal seeds mark two colour tables as the same, which lets a copy skip colour
// matching. Just the seed is copied, so the entries should already agree.
void ForceEqualColorTableSeed(GrafPtr source, GrafPtr destination)
{
    if (source && destination)
        destination->colorTable.ctSeed = source->colorTable.ctSeed;
}
void EnableColorHiliting()
{
    // Keeps bit 0 alone; the starting value 0x80 therefore becomes 0.
    gHiliteMode &= 1;
}
uint8_t GetHiliteMode()
{
    return gHiliteMode;
}
Pattern* GetSystemGrayBackground(Pattern* pattern)
{
    // There are no system pattern resources: the desktop's gray is the gray pattern.
    *pattern = kQDGrayPattern;
    return pattern;
}

// ---------------------------------------------------------------------------------------
// Text

void SetTextFont(GrafPtr port, int16_t font)
{
    // The font calls act on the current port, so the given port is made current until this
    // function returns. The size, face and metric functions below rely on the same switch.
    PortSaver saver(port);
    TextFont(font);
}
void SetTextSize(GrafPtr port, int16_t size)
{
    PortSaver saver(port);
    TextSize(size);
}
void SetTextFace(GrafPtr port, Style face)
{
    PortSaver saver(port);
    TextFace(face);
}
void GetTextStyle(GrafPtr port, TextStyle* style)
{
    if (port)
        *style = TextStyle{port->txFont, port->txFace, port->txSize};
}
// Writes the port's fields directly and so needs no change of the current port. The three fields
// match those read by GetTextStyle, which makes the pair usable for saving and restoring.
void SetTextStyle(GrafPtr port, const TextStyle* style)
{
    if (!port)
        return;
    port->txFont = style->tsFont;
    port->txFace = style->tsFace;
    port->txSize = style->tsSize;
}
void GetCurrentTextStyle(TextStyle* style)
{
    GetTextStyle(Port(), style);
}
void SetCurrentTextStyle(const TextStyle* style)
{
    SetTextStyle(Port(), style);
}
int16_t GetPortFontAscent(GrafPtr port)
{
    PortSaver saver(port);
    FontInfo info;
    GetFontInfo(&info);
    return info.ascent;
}
int16_t GetPortFontDescent(GrafPtr port)
{
    PortSaver saver(port);
    FontInfo info;
    GetFontInfo(&info);
    return info.descent;
}
int16_t GetPortFontLeading(GrafPtr port)
{
    PortSaver saver(port);
    FontInfo info;
    GetFontInfo(&info);
    return info.leading;
}
int16_t GetPortFontLineHeight(GrafPtr port)
{
    PortSaver saver(port);
    FontInfo info;
    GetFontInfo(&info);
    return int16_t(info.ascent + info.descent + info.leading);
}
int16_t GetFontAscent()
{
    return GetPortFontAscent(Port());
}
int16_t GetFontDescent()
{
    return GetPortFontDescent(Port());
}
int16_t GetFontLeading()
{
    return GetPortFontLeading(Port());
}
int16_t GetFontLineHeight()
{
    return GetPortFontLineHeight(Port());
}
// Returns the baseline that centres one line between top and bottom. With top 0, bottom 20, ascent
// 9 and descent 3, the spare 8 pixels are halved and the baseline is 0 + 9 + 4 = 13. Leading is
// not counted.
int16_t CalcCenteredTextDrawLocation(GrafPtr port, int16_t top, int16_t bottom)
{
    int16_t ascent = GetPortFontAscent(port), descent = GetPortFontDescent(port);
    return int16_t(top + ascent + (bottom - top - ascent - descent) / 2);
}
int16_t CalcCurrentCenteredTextDrawLocation(int16_t top, int16_t bottom)
{
    return CalcCenteredTextDrawLocation(Port(), top, bottom);
}
// Halves the spare space and rounds up, so 7 spare pixels give an offset of 4. A negative
// difference gives width itself.
int16_t CalcCenteredOffsetForDifference(int16_t difference, int16_t width)
{
    return difference < 0 ? width : int16_t((difference + 1) / 2);
}
int16_t CalcCenteredStringHorizontalOffset(const unsigned char* text, int16_t width)
{
    return CalcCenteredOffsetForDifference(int16_t(width - StringWidth(text)), width);
}

// Draws the text four times as large into a 1-bit world and copies it down to a quarter, so that
// each screen pixel stands for a block of 4 by 4. The text starts at the port's pen position,
// which then moves right. On an allocation error nothing is drawn and the port keeps its style.
OSErr DrawAntiAliasedText(const void* text, int16_t first, int16_t count)
{
    GrafPtr port = Port();
    if (!port)
        return paramErr;
    TextStyle style{port->txFont, port->txFace, port->txSize};
    // A size of 0 means the default size in QuickDraw; it has to become a real number here,
    // because four times 0 would still ask for the default.
    int16_t size = style.tsSize > 0 ? style.tsSize : 12;
    // The ascent at normal size must be read before the large style is set. It later places the
    // top of the small copy above the pen's baseline.
    int16_t ascent = GetFontAscent();
    TextStyle large{style.tsFont, style.tsFace, int16_t(size * 4)};
    SetCurrentTextStyle(&large);
    // Goes up to the next multiple of 32, even from an exact one: 100 becomes 128, and 96 becomes
    // 128 too. Together with the height, a multiple of 4, this makes the target exactly a quarter
    // of the source, with no uneven scaling.
    int16_t width = int16_t(TextWidth(text, first, count) / 32 * 32 + 32);
    int16_t height = int16_t((GetFontAscent() + GetFontDescent()) / 4 * 4 + 4);
    int16_t largeAscent = GetFontAscent();
    // Puts the normal style back before the allocation, so the error return below leaves the port
    // as it was found.
    SetCurrentTextStyle(&style);
    Rect bounds = MakeRect(0, 0, width, height);
    GWorldPtr world = nullptr;
    // Temporary memory is tried first and the application heap second; an error is returned just
    // when both fail.
    OSErr err = NewGWorld(&world, 1, &bounds, nullptr, nullptr, useTempMem);
    if (err != noErr)
        err = NewGWorld(&world, 1, &bounds, nullptr, nullptr, 0);
    if (err != noErr)
        return err;
    {
        // This inner scope ends before the copy, so the destination port is current again for
        // CopyBits and the world is no longer in use when it is disposed of.
        PortSaver inWorld(world);
        EraseRect(&bounds);
        SetCurrentTextStyle(&large);
        MoveTo(0, largeAscent);
        DrawText(text, first, count);
    }
    Rect target = MakeRect(port->pnLoc.h, int16_t(port->pnLoc.v - ascent), int16_t(port->pnLoc.h + width / 4),
                           int16_t(port->pnLoc.v - ascent + height / 4));
    CopyBits(world, port, &bounds, &target, ditherCopy, nullptr);
    Move(int16_t(width / 4), 0);
    DisposeGWorld(world);
    return noErr;
}
// A Pascal string holds its length in the first byte and its characters after it.
OSErr DrawAntiAliasedString(const unsigned char* text)
{
    return DrawAntiAliasedText(text + 1, 0, text[0]);
}

// Writes one character per line, each centred on the rectangle's middle by its own width. The
// first baseline lies a full line height below the top: with top 100 and line height 12 the
// baselines are 112, 124 and so on. The bottom of the rectangle is not checked.
void DrawVerticalString(const unsigned char* text, const Rect* r)
{
    int16_t middle = int16_t((r->left + r->right) / 2);
    int16_t lineHeight = GetFontLineHeight();
    int16_t baseline = int16_t(r->top + lineHeight);
    for (QChar c : PascalToQString(text)) {
        std::string bytes = QString(c).toStdString();
        int16_t w = TextWidth(bytes.data(), 0, int16_t(bytes.size()));
        MoveTo(int16_t(middle - w / 2), baseline);
        DrawText(bytes.data(), 0, int16_t(bytes.size()));
        baseline = int16_t(baseline + lineHeight);
    }
}

// Tries the gentler measure first: the condensed face, and then a cut if the string is still wider
// than width.
void DrawStringToFit(const unsigned char* text, int16_t width, Boolean truncateMiddle)
{
    GrafPtr port = Port();
    if (!port)
        return;
    if (StringWidth(text) > width)
        TextFace(Style(port->txFace | condense));
    // TruncString edits its argument, so it works on a copy. The extra byte is the length byte,
    // and a Str255 has room for the longest Pascal string.
    Str255 copy;
    std::memcpy(copy, text, size_t(text[0]) + 1);
    if (StringWidth(copy) > width)
        TruncString(width, copy, truncateMiddle ? smTruncMiddle : smTruncEnd);
    DrawString(copy);
}

void DrawTextInRect(const void* text, int16_t count, const Rect* r, int16_t margin, Boolean truncate,
                    int16_t truncWhere)
{
    GrafPtr port = Port();
    if (!port)
        return;
    int16_t ascent = GetFontAscent(), descent = GetFontDescent();
    // Centres the line as CalcCenteredTextDrawLocation does, but over a height one pixel smaller.
    // Top 0, bottom 21, ascent 9 and descent 3 give 9 + (20 - 12) / 2 = 13.
    int16_t baseline = int16_t(r->top + ascent + ((r->bottom - 1 - r->top) - ascent - descent) / 2);
    int16_t available = int16_t(RectWidth(*r) - 2 * margin);
    std::string copy(static_cast<const char*>(text), size_t(std::max<int16_t>(count, 0)));
    if (TextWidth(copy.data(), 0, count) > available) {
        TextFace(Style(port->txFace | condense));
        if (truncate && TextWidth(copy.data(), 0, count) > available) {
            // Leaves spare bytes in the buffer, since the mark that replaces the cut text may need
            // more bytes than were removed. TruncText also updates count, which the final DrawText
            // uses.
            copy.resize(copy.size() + 8);
            TruncText(available, copy.data(), &count, truncWhere);
        }
    }
    MoveTo(int16_t(r->left + margin), baseline);
    DrawText(copy.data(), 0, count);
}

// Breaks the text into lines as wide as r and returns in out the box they cover, without drawing.
// A justification of -1 is right, 1 is centred and other values are left. With top 0, ascent 9,
// descent 3 and leading 2, the first line ends at 14 and the second at 28. Empty text leaves a box
// of height 0 whose left and right are swapped.
void CalcWrappedTextHeight(const void* text, int32_t length, int16_t justification, const Rect* r, Boolean measureAll,
                           Boolean stopAtBottom, Rect* out)
{
    const char* bytes = static_cast<const char*>(text);
    FontInfo info;
    GetFontInfo(&info);
    *out = Rect{r->top, r->right, r->top, r->left};
    int32_t baseline = r->top + info.ascent + info.leading;
    int32_t lineHeight = info.ascent + info.descent + info.leading;
    int16_t width = RectWidth(*r);
    int32_t offset = 0;
    while (offset < length) {
        // Tests the baseline and not the descent, so a line whose baseline still fits is counted
        // even if its descenders pass the bottom.
        if (stopAtBottom && baseline > r->bottom)
            break;
        // The length is capped at 32767 because TextWidth below takes a 16-bit count. Longer text
        // is simply handled over several rounds.
        int32_t n = StyledLineBreakLength(bytes + offset, std::min<int32_t>(length - offset, 32767), width);
        // Without this exit a break length of 0 would leave offset where it is and loop forever.
        if (n <= 0)
            break;
        // Trailing white space is left out of the width unless measureAll is set; otherwise it
        // would widen the box and shift right-aligned or centred lines. It is still consumed,
        // since offset moves on by n.
        int32_t measured = n;
        if (!measureAll)
            while (measured > 0 && (bytes[offset + measured - 1] == ' ' || bytes[offset + measured - 1] == '\r' ||
                                    bytes[offset + measured - 1] == '\n' || bytes[offset + measured - 1] == '\t'))
                --measured;
        int16_t lineWidth = TextWidth(bytes + offset, 0, int16_t(measured));
        int16_t left = r->left;
        if (justification == -1)
            left = int16_t(r->right - lineWidth);
        else if (justification == 1)
            left = int16_t(r->left + (width - lineWidth) / 2);
        // The box starts with left at r's right edge and right at r's left edge, so the first line
        // sets both sides and later lines can just widen them.
        out->left = std::min(out->left, left);
        out->right = std::max(out->right, int16_t(left + lineWidth));
        out->bottom = int16_t(baseline + info.descent);
        baseline += lineHeight;
        offset += n;
    }
}

// ---------------------------------------------------------------------------------------
// Shapes and gray drawing

void FrameTriangle(const Rect* r)
{
    WithPoly(TrianglePoly(r), FramePoly);
}
void PaintTriangle(const Rect* r)
{
    WithPoly(TrianglePoly(r), PaintPoly);
}
void InvertTriangle(const Rect* r)
{
    WithPoly(TrianglePoly(r), InvertPoly);
}
void FrameDiamond(const Rect* r)
{
    WithPoly(DiamondPoly(r), FramePoly);
}
void PaintDiamond(const Rect* r)
{
    WithPoly(DiamondPoly(r), PaintPoly);
}
void InvertDiamond(const Rect* r)
{
    WithPoly(DiamondPoly(r), InvertPoly);
}
void HiliteRect(const Rect* r)
{
    EnableColorHiliting();
    InvertRect(r);
}
// Unlike the per-screen functions, this paints once for the whole rectangle, choosing between gray
// and pattern by the deepest active screen it touches. It therefore saves the pen and foreground
// colour itself.
void GrayOutRect(const Rect* r)
{
    GrafPtr port = Port();
    if (!port)
        return;
    Rect global = *r;
    LocalToGlobalRect(&global);
    GDHandle deepest = nullptr;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d)) {
        Rect part;
        if (d->isActive && SectRect(&global, &d->gdRect, &part) && (!deepest || d->pixelDepth > deepest->pixelDepth))
            deepest = d;
    }
    PenState pen;
    GetPenState(&pen);
    RGBColor fore = port->rgbFgColor, gray{0, 0, 0}, white = kRGBWhiteColor;
    if (GetGray(deepest, &white, &gray)) {
        RGBForeColor(&gray);
        // The addMax mode keeps the larger value per channel, so dark pixels are raised to the
        // gray while lighter ones stay as they are.
        PenMode(addMax);
    } else {
        PenPat(&kQDGrayPattern);
        PenMode(notPatBic);
    }
    PaintRect(r);
    RGBForeColor(&fore);
    SetPenState(&pen);
}
// Paints with the background colour as foreground instead of erasing, so the port's background
// pattern plays no part. The pen's pattern and mode do apply, because PaintRgn uses them.
void EraseRgnNonStriped(RgnHandle rgn)
{
    GrafPtr port = Port();
    if (!port)
        return;
    RGBColor fore = port->rgbFgColor;
    RGBForeColor(&port->rgbBkColor);
    PaintRgn(rgn);
    RGBForeColor(&fore);
}
void PenPatBlack()
{
    PenPat(&kQDBlackPattern);
}
void PenPatGray()
{
    PenPat(&kQDGrayPattern);
}
// Reads the background pattern of the given port but sets the pen pattern of the current one; the
// two may differ.
void SetPortPatFromBackPat(GrafPtr port)
{
    if (port && Port())
        Port()->pnPat = port->bkPat;
}
void DrawGrayRect(const Rect* r)
{
    PerScreen(Port(), [r](int16_t, GDHandle device) { InGray(device, [r] { FrameRect(r); }); });
}
void DrawGrayRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight)
{
    PerScreen(Port(),
              [=](int16_t, GDHandle device) { InGray(device, [=] { FrameRoundRect(r, ovalWidth, ovalHeight); }); });
}
void FillGrayRect(const Rect* r)
{
    PerScreen(Port(), [r](int16_t, GDHandle device) { InGray(device, [r] { PaintRect(r); }); });
}
// Has no pattern to fall back on: where the screen offers no gray in between, the polygon is
// framed in the plain foreground colour.
void FrameGrayPoly(GrafPtr port, PolyHandle poly)
{
    PerScreen(port, [poly](int16_t, GDHandle device) {
        GrafPtr p = Port();
        RGBColor gray = p->rgbFgColor;
        if (GetGray(device, &p->rgbBkColor, &gray))
            RGBForeColor(&gray);
        FramePoly(poly);
    });
}
// Uses the colour on screens deeper than 2 bits; with four colours or fewer the pattern is used.
// The choice is made per screen, so one rectangle across two screens can show both.
void FillColorRect(const Rect* r, const RGBColor* color, const Pattern* fallback)
{
    PerScreen(Port(), [=](int16_t depth, GDHandle device) {
        if (depth > 2 && device) {
            RGBForeColor(color);
            PaintRect(r);
        } else {
            FillRect(r, fallback);
        }
    });
}
// Draws nothing on screens of 2 bits or less. On deeper ones fallback is the fill pattern, drawn
// in the given colour.
void FillColorPoly(GrafPtr port, PolyHandle poly, const RGBColor* color, const Pattern* fallback)
{
    PerScreen(port, [=](int16_t depth, GDHandle) {
        if (depth <= 2)
            return;
        RGBForeColor(color);
        FillPoly(poly, fallback);
    });
}
// Loads the picture that suits each screen's depth and disposes of it after drawing. A missing
// picture does not stop the other screens, and the first error is the one returned.
OSErr DrawColorPict(int16_t colorPictureID, int16_t blackAndWhitePictureID, const Rect* r)
{
    OSErr result = noErr;
    PerScreen(Port(), [&](int16_t depth, GDHandle) {
        PicHandle picture = GetPicture(depth > 2 ? colorPictureID : blackAndWhitePictureID);
        if (!picture) {
            if (result == noErr)
                result = ToolboxResourceError();
            return;
        }
        DrawPicture(picture, r);
        KillPicture(picture);
    });
    return result;
}
OSErr DrawPictureTransformed(PicHandle picture, const Rect* r, int16_t transform)
{
    GrafPtr port = Port();
    if (!port || !picture || !r)
        return paramErr;
    // ScreenDrawing restores the clip it met, which is already cut down to r, so the caller's own
    // clip has to be kept here.
    QRegion savedClip = port->clipRgn;
    port->clipRgn &= QRectFromRect(*r);
    OSErr result = noErr;
    PerScreen(port, [&](int16_t depth, GDHandle) {
        if (transform == kTransformNone) {
            DrawPicture(picture, r);
            return;
        }
        // The world has the size of r but starts at (0, 0), so the picture is scaled while being
        // drawn into it and the final copy is one to one.
        Rect bounds = MakeRect(0, 0, RectWidth(*r), RectHeight(*r));
        GWorldPtr world = nullptr;
        OSErr err = NewGWorld(&world, depth, &bounds, nullptr, nullptr, useTempMem);
        if (err != noErr)
            err = NewGWorld(&world, depth, &bounds, nullptr, nullptr, 0);
        if (err != noErr) {
            if (result == noErr)
                result = err;
            return;
        }
        {
            PortSaver inWorld(world);
            DrawPicture(picture, &bounds);
            // Below 8 bits there are too few colours for a lighter or darker version, so a pattern
            // or an inversion shows the state instead. From 8 bits up the pixels themselves are
            // changed, once drawing into the world is finished.
            if (transform == kTransformDisabled && depth < 8) {
                PenPat(&kQDGrayPattern);
                PenMode(srcBic);
                PaintRect(&bounds);
            } else if (transform == kTransformSelected && depth < 8) {
                InvertRect(&bounds);
            }
        }
        if (transform == kTransformDisabled && depth >= 8)
            LightenGWorld(world);
        else if (transform == kTransformSelected && depth >= 8)
            DarkenGWorld(world);
        CopyBits(world, port, &bounds, r, srcCopy, nullptr);
        DisposeGWorld(world);
    });
    port->clipRgn = savedClip;
    return result;
}
// Moves each channel halfway to 255: 0 becomes 127 and 255 stays.
void LightenGWorld(GWorldPtr world)
{
    ChangePixels(world, [](int c) { return (c + 255) / 2; });
}
// Halves each channel: 255 becomes 127 and 0 stays.
void DarkenGWorld(GWorldPtr world)
{
    ChangePixels(world, [](int c) { return c / 2; });
}

// ---------------------------------------------------------------------------------------
// Pictures, masks and pixels

OSErr PictureToMaskRegion(PicHandle picture, const Rect* r, RgnHandle rgn)
{
    if (!picture || !rgn)
        return paramErr;
    // Without a rectangle the picture's own frame gives the size. Moving it to (0, 0) makes port
    // coordinates equal image coordinates, and the region comes out relative to that origin.
    Rect bounds = r ? *r : PictureOf(picture).picFrame;
    MoveRect(&bounds, 0, 0);
    GWorldPtr deep = nullptr, mask = nullptr;
    // Uses 32 bits so that a very light colour is not rounded to white by a small colour table,
    // which would drop it from the mask.
    OSErr err = NewGWorld(&deep, 32, &bounds, nullptr, nullptr, useTempMem);
    if (err != noErr)
        err = NewGWorld(&deep, 32, &bounds, nullptr, nullptr, 0);
    // The second world is asked for once the first exists. Both pointers start as NULL and both
    // are disposed of at the end, so a failure here does not leak the first world.
    if (err == noErr && (err = NewGWorld(&mask, 1, &bounds, nullptr, nullptr, useTempMem)) != noErr)
        err = NewGWorld(&mask, 1, &bounds, nullptr, nullptr, 0);
    if (err == noErr) {
        PortSaver inWorld(deep);
        // Parts the picture does not draw must be white, or they would count as inside.
        EraseRect(&bounds);
        DrawPicture(picture, &bounds);
        // Pure white is outside the mask, every other colour inside.
        const QImage& drawn = deep->pixels;
        auto inside = [&drawn](int x, int y) { return (drawn.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF; };
        mask->pixels.fill(0);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (inside(x, y))
                    mask->pixels.setPixel(x, y, 1);
        RegionOf(rgn) = RegionOfPixels(drawn.width(), drawn.height(), inside);
    }
    DisposeGWorld(deep);
    DisposeGWorld(mask);
    return err;
}
// The new region belongs to the caller. Its coordinates start at the mask's top left pixel and do
// not follow the icon's bounds. The mask must be an indexed image, since pixelIndex works on those
// alone.
OSErr CreateRegionFromCIconMask(RgnHandle* rgn, CIconHandle icon)
{
    if (!rgn || !icon)
        return paramErr;
    *rgn = NewRgn();
    if (!*rgn)
        return memFullErr;
    const QImage& mask = (*icon)->mask;
    RegionOf(*rgn) =
        RegionOfPixels(mask.width(), mask.height(), [&mask](int x, int y) { return mask.pixelIndex(x, y) != 0; });
    return noErr;
}
// Draws the picture into a world and records that world as a new picture, so its drawing steps
// become one image. The original stays with the caller, who also owns the result.
OSErr OptimizePicture(PicHandle picture, PicHandle* optimized)
{
    if (!picture || !optimized)
        return paramErr;
    GWorldPtr world = nullptr;
    OSErr err = CreateGWorldFromPicture(&world, picture);
    if (err != noErr)
        return err;
    err = CreatePictureFromGWorld(world, optimized);
    DisposeGWorld(world);
    return err;
}
// Takes port coordinates: with portRect.left at 10, h = 12 is image column 2. Another depth or a
// point outside gives 0, which cannot be told apart from a pixel whose value is 0.
uint32_t GetCPixel32(GWorldPtr world, int16_t h, int16_t v)
{
    if (!world || world->pixelDepth != 32)
        return 0;
    QPoint p(h - world->portRect.left, v - world->portRect.top);
    if (!world->pixels.valid(p))
        return 0;
    return reinterpret_cast<const uint32_t*>(world->pixels.constScanLine(p.y()))[p.x()];
}
void SetCPixel32(GWorldPtr world, int16_t h, int16_t v, uint32_t value)
{
    // The depth test protects the cast below, which treats the row as 32-bit values. Other depths
    // and points outside are ignored without an error.
    if (!world || world->pixelDepth != 32)
        return;
    QPoint p(h - world->portRect.left, v - world->portRect.top);
    if (world->pixels.valid(p))
        reinterpret_cast<uint32_t*>(world->pixels.scanLine(p.y()))[p.x()] = value;
}
// Rounds a row up to whole 32-bit words: 33 pixels of 1 bit take two words, so 8 bytes. The
// product is formed in 32 bits to keep depth times width from overflowing.
int16_t CalcRowBytes(int16_t depth, const Rect* r)
{
    return int16_t(((int32_t(depth) * RectWidth(*r) + 31) / 32) * 4);
}
// Uses r in both ports' own coordinates, so nothing is scaled.
void SimpleCopyBits(GrafPtr source, GrafPtr destination, const Rect* r)
{
    CopyBits(source, destination, r, r, srcCopy, nullptr);
}
void SimpleCopyBitsWithMode(GrafPtr source, GrafPtr destination, const Rect* r, int16_t mode)
{
    CopyBits(source, destination, r, r, mode, nullptr);
}
void AverageRectColors(const Rect* r, RGBColor* average)
{
    // Sums need 64 bits: a white area of 300 by 300 pixels already exceeds 32 bits at 65535 per
    // pixel. The pixels are read from the current port.
    uint64_t red = 0, green = 0, blue = 0, count = 0;
    for (int16_t v = r->top; v < r->bottom; ++v)
        for (int16_t h = r->left; h < r->right; ++h) {
            RGBColor c;
            GetCPixel(h, v, &c);
            red += c.red, green += c.green, blue += c.blue, ++count;
        }
    // An empty rectangle has no pixels: its average is black.
    *average =
        count ? RGBColor{uint16_t(red / count), uint16_t(green / count), uint16_t(blue / count)} : RGBColor{0, 0, 0};
}

// ---------------------------------------------------------------------------------------
// Screen depths

namespace
{

// Copied as raw bytes into and out of a handle, so it must stay a plain structure without members
// that need construction.
struct DepthRecord {
    GDHandle device;
    int16_t depth;
};

// Defines which devices the depth functions consider; an inactive screen is left out of counting,
// saving and changing alike.
bool Counts(GDHandle d)
{
    return d->isScreen && d->isActive;
}

} // namespace

int16_t GetActiveScreenCount()
{
    int16_t n = 0;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        n = int16_t(n + Counts(d));
    return n;
}
int16_t GetBitDepth(GDHandle device)
{
    return device ? device->pixelDepth : 0;
}
// The desktop's depth is the display server's: it cannot be changed from here.
Boolean SetBitDepth(GDHandle, int16_t)
{
    return false;
}
int16_t GetMainDeviceBitDepth()
{
    return GetBitDepth(GetMainDevice());
}
Boolean SetMainDeviceBitDepth(int16_t depth)
{
    return SetBitDepth(GetMainDevice(), depth);
}
// Returns 255 when no active screen exists, so callers should not take the result as a real depth
// without checking.
int16_t QDGetShallowestBitDepth()
{
    int16_t shallowest = 255;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        if (Counts(d))
            shallowest = std::min(shallowest, d->pixelDepth);
    return shallowest;
}
// On success the caller holds the handle until QDRestoreColorBitDepthState takes it. It stores
// device pointers, so it is meaningful just while those devices exist.
OSErr QDSaveColorBitDepthState(Handle* state)
{
    if (!state)
        return paramErr;
    std::vector<DepthRecord> records;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        if (Counts(d))
            records.push_back({d, d->pixelDepth});
    OSErr err = noErr;
    Handle h = TempNewHandle(Size(records.size() * sizeof(DepthRecord)), &err);
    // A NULL handle may come with err still at noErr; memFullErr is returned then, so failure is
    // not reported as success.
    if (!h)
        return err ? err : OSErr(memFullErr);
    // With no active screens the vector's data pointer may be NULL, which memcpy must not be
    // given.
    if (!records.empty())
        std::memcpy(*h, records.data(), records.size() * sizeof(DepthRecord));
    *state = h;
    return noErr;
}
OSErr QDChangeColorBitDepth(int16_t depth)
{
    // A screen's recorded depth changes just when SetBitDepth reports success. The function
    // returns noErr even if a screen refuses.
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        if (Counts(d) && d->pixelDepth != depth && SetBitDepth(d, depth))
            d->pixelDepth = depth;
    return noErr;
}
OSErr QDRestoreColorBitDepthState(Handle state)
{
    if (!state)
        return paramErr;
    // The number of records is not stored; it follows from the handle's size.
    size_t count = size_t(GetHandleSize(state)) / sizeof(DepthRecord);
    for (size_t i = 0; i < count; ++i) {
        DepthRecord record;
        std::memcpy(&record, *state + i * sizeof(DepthRecord), sizeof record);
        if (record.device->pixelDepth != record.depth && SetBitDepth(record.device, record.depth))
            record.device->pixelDepth = record.depth;
    }
    // The state is used up here and must not be passed in again or disposed of by the caller.
    DisposeHandle(state);
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Pixel maps and patterns

PixMapHandle NewPixMapFromGWorld(GWorldPtr world)
{
    if (!world)
        return nullptr;
    auto* map = new PixMapRecord;
    map->bounds = world->portRect;
    map->pixelSize = world->pixelDepth;
    map->table = world->colorTable;
    int16_t rowBytes = CalcRowBytes(world->pixelDepth, &world->portRect);
    // The top bit marks a pixel map as opposed to an old bitmap, so readers of rowBytes must mask
    // it off, as PixMap2PixPat does. A row of 12 bytes is stored as 0x800C.
    map->rowBytes = int16_t(rowBytes | 0x8000);
    int width = RectWidth(world->portRect), height = RectHeight(world->portRect);
    map->data.assign(size_t(rowBytes) * size_t(height), 0);
    QImage rgb = world->pixels.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* row = map->data.data() + size_t(y) * size_t(rowBytes);
            int depth = world->pixelDepth;
            if (depth == 32) {
                QRgb c = rgb.pixel(x, y);
                row[x * 4] = 0;
                row[x * 4 + 1] = uint8_t(qRed(c));
                row[x * 4 + 2] = uint8_t(qGreen(c));
                row[x * 4 + 3] = uint8_t(qBlue(c));
            } else if (depth == 16) {
                QRgb c = rgb.pixel(x, y);
                // Keeps the top five bits of each channel and stores the 16-bit result high byte
                // first; white becomes 0x7FFF.
                uint16_t v = uint16_t((qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3));
                row[x * 2] = uint8_t(v >> 8);
                row[x * 2 + 1] = uint8_t(v);
            } else {
                int index = world->pixels.pixelIndex(x, y);
                // Several pixels share a byte, the leftmost in the high bits. At depth 4, pixel 3
                // goes to the low half of byte 1; at depth 1, pixel 10 is shifted by 5 in byte 1.
                // The OR relies on data having been filled with zeros.
                int perByte = 8 / depth, shift = (perByte - 1 - x % perByte) * depth;
                row[x / perByte] = uint8_t(row[x / perByte] | (index << shift));
            }
        }
    return map;
}

// Keeps the map's pointer but copies its pixels, so the map has to outlive its use by the pattern.
void PixMap2PixPat(PixMapHandle map, PixPatHandle pattern)
{
    if (!map || !pattern)
        return;
    pattern->patMap = map;
    // Strips the flag bits from rowBytes and treats an upside-down rectangle as height 0. The copy
    // is limited to the data really present.
    size_t bytes = size_t(map->rowBytes & 0x3FFF) * size_t(std::max(0, int(RectHeight(map->bounds))));
    pattern->patData.assign(map->data.begin(), map->data.begin() + long(std::min(bytes, map->data.size())));
}

// Writes the pattern as a flat 'ppat' record, high byte first: pattern, pixel map, pixels, colour
// table. Handles inside the record become offsets from its start. The caller owns the handle; NULL
// means no pattern, no pixel map or no memory.
Handle PixPat2ppat(PixPatHandle pattern)
{
    if (!pattern || !pattern->patMap)
        return nullptr;
    const PixMapRecord& map = *pattern->patMap;
    std::string out;
    auto put16 = [&out](uint32_t v) {
        out.push_back(char(v >> 8));
        out.push_back(char(v));
    };
    auto put32 = [&](uint32_t v) {
        put16(v >> 16);
        put16(v & 0xFFFF);
    };
    // The pixel map follows the 28-byte pattern record and the pixels follow the 50-byte map,
    // hence 78. The table comes after the pixels: 64 bytes of them put it at 142. Adding or
    // removing a field below breaks these offsets.
    const uint32_t mapOffset = 28, dataOffset = 78;
    uint32_t tableOffset = dataOffset + uint32_t(pattern->patData.size());
    // The pattern record (28 bytes).
    put16(uint16_t(pattern->patType));
    put32(mapOffset);
    put32(dataOffset);
    put32(0); // patXData
    put16(0); // patXValid
    put32(0); // patXMap
    out.append(reinterpret_cast<const char*>(pattern->pat1Data.pat), 8);
    // The pixel map (50 bytes).
    put32(0); // baseAddr
    put16(uint16_t(map.rowBytes));
    for (int16_t v : {map.bounds.top, map.bounds.left, map.bounds.bottom, map.bounds.right})
        put16(uint16_t(v));
    put16(0);                          // pmVersion
    put16(0);                          // packType
    put32(0);                          // packSize
    put32(0x00480000);                 // hRes 72 dpi
    put32(0x00480000);                 // vRes
    put16(map.pixelSize > 8 ? 16 : 0); // pixelType: direct or indexed
    put16(uint16_t(map.pixelSize));
    put16(map.pixelSize > 8 ? 3 : 1);                                                   // cmpCount
    put16(map.pixelSize == 32 ? 8 : map.pixelSize == 16 ? 5 : uint16_t(map.pixelSize)); // cmpSize
    put32(0);                                                                           // planeBytes
    put32(tableOffset);                                                                 // pmTable
    put32(0);                                                                           // pmReserved
    out.append(reinterpret_cast<const char*>(pattern->patData.data()), pattern->patData.size());
    // The colour table.
    put32(uint32_t(map.table.ctSeed));
    put16(0);
    // The format stores the number of entries minus one, so an empty table is written as 0xFFFF,
    // which reads as -1.
    put16(uint16_t(map.table.entries.empty() ? 0xFFFF : map.table.entries.size() - 1));
    for (const ColorTableEntry& e : map.table.entries) {
        put16(uint16_t(e.value));
        put16(e.rgb.red);
        put16(e.rgb.green);
        put16(e.rgb.blue);
    }
    Handle h = NewHandle(Size(out.size()));
    if (!h)
        return nullptr;
    std::memcpy(*h, out.data(), out.size());
    return h;
}

// ---------------------------------------------------------------------------------------
// Icons

IconRef NewIconRefFromImage(const QImage& image)
{
    return new OpaqueIconRef{
        image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32)};
}
void ReleaseIconRef(IconRef icon)
{
    delete icon;
}
OSErr IconRefToRgn(RgnHandle rgn, const Rect* r, IconRef icon)
{
    if (!rgn || !r || !icon)
        return paramErr;
    // The shape keeps its proportions and sits at the top left of r, not centred: a 128 by 64 icon
    // in a 32 by 32 rectangle covers the upper 16 rows. A pixel counts as soon as it is not fully
    // transparent.
    QImage image = icon->image.scaled(RectWidth(*r), RectHeight(*r), Qt::KeepAspectRatio);
    RegionOf(rgn) = RegionOfPixels(image.width(), image.height(), [&image](int x, int y) {
                        return qAlpha(image.pixel(x, y)) > 0;
                    }).translated(r->left, r->top);
    return noErr;
}
OSErr IconRefToPicture(IconRef icon, PicHandle* picture)
{
    if (!icon || !picture)
        return paramErr;
    *picture = nullptr;
    RgnHandle shape = NewRgn();
    if (!shape)
        return memFullErr;
    // Icons made by NewIconRefFromImage have a longer side of 128, so at this size they are not
    // rescaled and the region's coordinates are also those of the image.
    Rect full = MakeRect(0, 0, 128, 128), bounds;
    OSErr err = IconRefToRgn(shape, &full, icon);
    GetRegionBounds(shape, &bounds);
    DisposeRgn(shape);
    if (err != noErr)
        return err;
    // Two rectangles are needed from here on: shapeBounds says where the visible part lies in the
    // icon, while bounds, moved to (0, 0), is its place in the world and the picture.
    Rect shapeBounds = bounds;
    MoveRect(&bounds, 0, 0);
    GWorldPtr world = nullptr;
    if ((err = CreateOptimumGWorld(&world, &bounds)) != noErr)
        return err;
    {
        PortSaver inWorld(world);
        // Cuts away the transparent border, so the picture is just as large as the visible shape.
        // The temporary colour icon exists to draw the part through its mask and is released at
        // once.
        QImage part = icon->image.copy(QRectFromRect(shapeBounds));
        CIconHandle asIcon = NewCIcon(part, part.createAlphaMask());
        PlotCIcon(&bounds, asIcon);
        DisposeCIcon(asIcon);
    }
    err = CreatePictureFromGWorld(world, picture);
    DisposeGWorld(world);
    return err;
}
