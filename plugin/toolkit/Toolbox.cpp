/*
 * Provides QuickDraw-style drawing, regions, ports, screens, events and text helpers on top of Qt.
 * Drawing works on one current port held in a global: SetPort chooses it, the pen, colour and font
 * setters change its fields, and the shape calls build a path that ShapeOp paints through a
 * short-lived PortPainter, which applies the port's origin and clipping. Screens, the event source
 * and the delay and beep hooks are globals too, which tests can replace and ToolboxResetForTesting
 * clears. Text arrives as bytes and is decoded in one place, PascalBytesToQString, before it is
 * measured or drawn.
 */
#include "plugin/toolkit/Toolbox.h"

#include "utility/plat/Processes.h"
#include "utility/plat/TextEncoding.h"

#include <QCollator>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStringDecoder>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

const Pattern kQDBlackPattern = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// Neighbouring rows are shifted by one pixel (10101010, then 01010101), which gives a checkerboard
// with half the bits set.
const Pattern kQDGrayPattern = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
const Pattern kQDWhitePattern = {{0, 0, 0, 0, 0, 0, 0, 0}};

namespace
{

GrafPtr gCurrentPort = nullptr;
OSErr gQDError = noErr;
bool gRegionFailure = false;
bool gScreensGiven = false;
std::vector<GDevice> gScreens;
int16_t gMenuBarHeight = 0;
ToolboxEventSource* gEventSource = nullptr;
std::function<void(uint32_t)> gDelayHook;
std::function<void()> gBeepHook;
uint32_t gBeepCount = 0;

// Stands for "no clipping": edges at -32767 and 32767 take in nearly the whole 16-bit coordinate
// range. SetOrigin compares against this exact value, so ports without a clip must use it
// unchanged.
const QRect kWideOpen(-32767, -32767, 65534, 65534);

QColor ToQColor(const RGBColor& c)
{
    return QColor::fromRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
}

RGBColor FromQColor(QRgb c)
{
    // Multiplying by 257 spreads 8 bits over the full 16-bit range, as 255 * 257 = 65535, and the
    // shift by 8 in ToQColor gives the same 8-bit value back.
    return RGBColor{uint16_t(qRed(c) * 257), uint16_t(qGreen(c) * 257), uint16_t(qBlue(c) * 257)};
}

bool IsSolid(const Pattern& p, uint8_t value)
{
    return std::all_of(std::begin(p.pat), std::end(p.pat), [value](uint8_t b) { return b == value; });
}

QBrush PatternBrush(const Pattern& pat, const QColor& fg, const QColor& bg)
{
    // Solid patterns skip the tile and become plain colour brushes; the rest become an 8 by 8
    // texture in which the highest bit of each byte is the leftmost pixel.
    if (IsSolid(pat, 0xFF))
        return QBrush(fg);
    if (IsSolid(pat, 0))
        return QBrush(bg);
    QImage tile(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.setPixel(x, y, (pat.pat[y] & (0x80 >> x)) ? fg.rgb() : bg.rgb());
    return QBrush(tile);
}

// The colour table a depth of 1 to 8 starts with.
ColorTable DefaultColorTable(int16_t depth)
{
    ColorTable t;
    auto add = [&t](uint16_t r, uint16_t g, uint16_t b) {
        // An entry's value is its position at the moment it is added, so the order of the add
        // calls fixes the index of each colour.
        t.entries.push_back({int16_t(t.entries.size()), RGBColor{r, g, b}});
    };
    if (depth == 1) {
        add(65535, 65535, 65535);
        add(0, 0, 0);
    } else if (depth == 2) {
        add(65535, 65535, 65535);
        add(43690, 43690, 43690);
        add(21845, 21845, 21845);
        add(0, 0, 0);
    } else if (depth == 4) {
        static const uint16_t k[16][3] = {
            {65535, 65535, 65535}, {64512, 62333, 1327},  {65535, 25738, 652},   {56683, 2242, 1698},
            {62167, 2134, 34028},  {18147, 0, 42302},     {0, 0, 54272},         {577, 43860, 60159},
            {7969, 46995, 5169},   {0, 25775, 4528},      {22016, 11421, 1316},  {37849, 29347, 14899},
            {49152, 49152, 49152}, {32768, 32768, 32768}, {16384, 16384, 16384}, {0, 0, 0}};
        for (auto& c : k)
            add(c[0], c[1], c[2]);
    } else {
        // A 6 by 6 by 6 cube with steps of 13107 (5 * 13107 = 65535) fills entries 0 to 215. It
        // counts down, so entry 0 is white, which ResizePortPixels relies on when it clears an
        // image with index 0.
        for (int r = 5; r >= 0; --r)
            for (int g = 5; g >= 0; --g)
                for (int b = 5; b >= 0; --b)
                    add(uint16_t(r * 13107), uint16_t(g * 13107), uint16_t(b * 13107));
        // Entries 216 to 254 are a grey ramp: entry 216 is 65535, and entry 254 is 65535 - 38 *
        // 1680 = 1695. The black added after the loop makes 256 entries.
        while (t.entries.size() < 255) {
            uint16_t v = uint16_t(65535 - (t.entries.size() - 216) * 1680);
            add(v, v, v);
        }
        add(0, 0, 0);
    }
    return t;
}

QVector<QRgb> QtColorTable(const ColorTable& t)
{
    QVector<QRgb> out;
    for (auto& e : t.entries)
        out.push_back(qRgb(e.rgb.red >> 8, e.rgb.green >> 8, e.rgb.blue >> 8));
    return out;
}

QImage::Format FormatForDepth(int16_t depth)
{
    switch (depth) {
    case 1:
        return QImage::Format_Mono;
    case 16:
        return QImage::Format_RGB555;
    case 32:
        return QImage::Format_RGB32;
    // Depths without a case of their own, such as 2, 4 and 8, are stored with one byte per pixel;
    // the colour table limits the colours in use.
    default:
        return QImage::Format_Indexed8;
    }
}

// A painter over a port's pixels in local coordinates, clipped to its visible and clip
// regions. Indexed images are painted through a 32-bit copy that is mapped back to the port's
// colour table at the end.
class PortPainter
{
  public:
    explicit PortPainter(GrafPtr port) : port_(port)
    {
        // Drawing on an indexed port goes to the working copy and reaches the port's pixels when
        // this object is destroyed, so code must not read those pixels while a painter for the
        // port is alive.
        indexed_ = port->pixels.format() == QImage::Format_Mono || port->pixels.format() == QImage::Format_Indexed8;
        if (indexed_)
            work_ = port->pixels.convertToFormat(QImage::Format_RGB32);
        QImage& target = indexed_ ? work_ : port->pixels;
        painter_.begin(&target);
        // Image pixel 0,0 belongs to the top left corner of portRect, so with left = 10 a shape at
        // h = 10 lands in pixel column 0.
        painter_.translate(-port->portRect.left, -port->portRect.top);
        // The clip is set after the translation because both regions are kept in local
        // coordinates.
        painter_.setClipRegion(port->visRgn.intersected(port->clipRgn));
    }
    ~PortPainter()
    {
        // Painting has to end before the working image is converted, so that all drawing is in it.
        painter_.end();
        if (indexed_)
            port_->pixels =
                work_.convertToFormat(port_->pixels.format(), QtColorTable(port_->colorTable), Qt::ThresholdDither);
    }
    QPainter* operator->() { return &painter_; }
    QPainter& get() { return painter_; }

  private:
    GrafPtr port_;
    bool indexed_ = false;
    QImage work_;
    QPainter painter_;
};

enum class Op { frame, paint, erase, invert, fill };

void ShapeOp(Op op, const QPainterPath& path, const Pattern* fillPat = nullptr)
{
    GrafPtr port = gCurrentPort;
    if (!port || port->pixels.isNull())
        return;
    if (port->pnVis < 0 && (op == Op::frame))
        return;
    PortPainter p(port);
    QColor fg = ToQColor(port->rgbFgColor), bg = ToQColor(port->rgbBkColor);
    switch (op) {
    case Op::frame: {
        // The pen draws inside the shape's outline, pnSize wide.
        QPainterPath inner;
        QRectF b = path.boundingRect();
        int w = std::max<int>(1, port->pnSize.h), h = std::max<int>(1, port->pnSize.v);
        // When the pen covers the whole width or height there is no inside left, so the shape is
        // filled. This also keeps a zero width or height out of the divisions below.
        if (b.width() <= 2 * w || b.height() <= 2 * h) {
            p->fillPath(path, PatternBrush(port->pnPat, fg, bg));
            break;
        }
        // The transform shrinks the shape about its bounding box by the pen size on each side: a
        // 20-wide shape with a pen 1 wide is scaled by 18/20 and starts one pixel further right.
        // Subtracting it leaves the frame.
        QTransform t;
        t.translate(b.left() + w, b.top() + h);
        t.scale((b.width() - 2 * w) / b.width(), (b.height() - 2 * h) / b.height());
        t.translate(-b.left(), -b.top());
        inner = t.map(path);
        p->fillPath(path.subtracted(inner), PatternBrush(port->pnPat, fg, bg));
        break;
    }
    case Op::paint:
        if (port->pnMode == notPatBic || port->pnMode == patBic || port->pnMode == srcBic) {
            // Bit-clear modes: the pattern's clear (notPatBic) or set bits become background.
            Pattern pat = port->pnPat;
            if (port->pnMode == notPatBic)
                for (auto& b : pat.pat)
                    b = uint8_t(~b);
            // The tile needs an alpha channel: pixels whose bit is clear stay transparent and
            // leave the port's content as it was.
            QImage tile(8, 8, QImage::Format_ARGB32);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    tile.setPixel(x, y, (pat.pat[y] & (0x80 >> x)) ? bg.rgb() : qRgba(0, 0, 0, 0));
            p->fillPath(path, QBrush(tile));
        } else if (port->pnMode == addMax) {
            // Lighten keeps the larger value of each colour component, whether it comes from the
            // port or from the pattern.
            p->setCompositionMode(QPainter::CompositionMode_Lighten);
            p->fillPath(path, PatternBrush(port->pnPat, fg, bg));
        } else if (port->pnMode == patXor || port->pnMode == srcXor) {
            // Difference with white turns a component v into 255 - v, and with black leaves it
            // alone, so set pattern bits invert the port whatever its fore and back colours are.
            p->setCompositionMode(QPainter::CompositionMode_Difference);
            p->fillPath(path, PatternBrush(port->pnPat, Qt::white, Qt::black));
        } else {
            p->fillPath(path, PatternBrush(port->pnPat, fg, bg));
        }
        break;
    case Op::erase:
        p->fillPath(path, PatternBrush(port->bkPat, fg, bg));
        break;
    case Op::invert:
        // Inverts by difference with white: 200 becomes 55, and on a 32-bit port a second call
        // brings 200 back.
        p->setCompositionMode(QPainter::CompositionMode_Difference);
        p->fillPath(path, Qt::white);
        break;
    case Op::fill:
        p->fillPath(path, PatternBrush(fillPat ? *fillPat : kQDBlackPattern, fg, bg));
        break;
    }
}

QPainterPath RectPath(const Rect* r)
{
    QPainterPath path;
    path.addRect(QRectF(QRectFromRect(*r)));
    return path;
}

QPainterPath RoundRectPath(const Rect* r, int16_t ow, int16_t oh)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QRectFromRect(*r)), ow / 2.0, oh / 2.0);
    return path;
}

QPainterPath PolyPath(PolyHandle poly)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(PolygonOf(poly)));
    path.closeSubpath();
    // With the odd-even rule, areas that a self-crossing polygon encloses twice stay unpainted, in
    // line with PolyToRgn.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath RegionPath(RgnHandle rgn)
{
    QPainterPath path;
    path.addRegion(RegionOf(rgn));
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Fixed point

Fixed FixMul(Fixed a, Fixed b)
{
    // The product has 32 fraction bits and needs 64 bits before the shift: 1.5 * 2 is 0x18000 *
    // 0x20000 = 0x300000000, which shifts down to 0x30000, or 3.0.
    return Fixed((int64_t(a) * int64_t(b)) >> 16);
}
Fixed FixRatio(int16_t numer, int16_t denom)
{
    // A zero denominator gives the largest or smallest Fixed by the sign of the numerator, with
    // 0/0 counted as positive. Otherwise the result is cut towards zero: 1/3 gives 0x5555.
    if (denom == 0)
        return numer >= 0 ? 0x7FFFFFFF : int32_t(0x80000000);
    return Fixed((int64_t(numer) << 16) / denom);
}
int16_t FixRound(Fixed x)
{
    // Adding one half before the shift rounds halves upwards: 1.5 gives 2 and -1.5 gives -1. The
    // sum is made in 64 bits so that it cannot overflow.
    return int16_t((int64_t(x) + 0x8000) >> 16);
}

// ---------------------------------------------------------------------------------------
// Rectangles

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    *r = MakeRect(left, top, right, bottom);
}
void OffsetRect(Rect* r, int16_t dh, int16_t dv)
{
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}
void InsetRect(Rect* r, int16_t dh, int16_t dv)
{
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right - dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom - dv);
    // Insetting past the middle makes the edges cross, so such a result becomes the all-zero
    // rectangle.
    if (EmptyRect(r))
        *r = Rect{0, 0, 0, 0};
}
Boolean EmptyRect(const Rect* r)
{
    return r->bottom <= r->top || r->right <= r->left;
}
Boolean EqualRect(const Rect* a, const Rect* b)
{
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}
Boolean PtInRect(Point pt, const Rect* r)
{
    // The right and bottom edges lie outside: a rectangle from 0 to 10 contains 9 but not 10.
    return pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}
Boolean SectRect(const Rect* a, const Rect* b, Rect* result)
{
    // Rect lists top, left, bottom, right. The result is built in a local first, so it may be the
    // same rectangle as a or b.
    Rect s{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
    if (EmptyRect(&s)) {
        *result = Rect{0, 0, 0, 0};
        return false;
    }
    *result = s;
    return true;
}
void UnionRect(const Rect* a, const Rect* b, Rect* result)
{
    *result = Rect{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
                   std::max(a->right, b->right)};
}
void SetPt(Point* pt, int16_t h, int16_t v)
{
    *pt = MakePoint(h, v);
}
Boolean EqualPt(Point a, Point b)
{
    return a.h == b.h && a.v == b.v;
}
QRect QRectFromRect(const Rect& r)
{
    // QRect is built from a width and height because its own right() is left + width - 1. The
    // subtraction runs in int, so a span such as 65534 does not overflow 16 bits.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
Rect RectFromQRect(const QRect& r)
{
    if (r.isEmpty())
        return Rect{0, 0, 0, 0};
    // The edges are computed as left + width and top + height, which turns Qt's inclusive right
    // and bottom back into exclusive ones.
    return MakeRect(int16_t(r.left()), int16_t(r.top()), int16_t(r.left() + r.width()), int16_t(r.top() + r.height()));
}

// ---------------------------------------------------------------------------------------
// Regions and polygons

QRegion& RegionOf(RgnHandle rgn)
{
    // Neither pointer is checked, so the region calls built on this need a valid handle.
    return (*rgn)->region;
}

RgnHandle NewRgn()
{
    // The test switch makes creation fail as if memory had run out. This function is the one place
    // where ordinary calls set gQDError, so QDError reports on the latest NewRgn.
    if (gRegionFailure) {
        gQDError = memFullErr;
        return nullptr;
    }
    gQDError = noErr;
    // A handle is two allocations, the record and a pointer to it; DisposeRgn must free both, the
    // record first.
    auto** h = new OpaqueRgnHandle*;
    *h = new OpaqueRgnHandle;
    return h;
}
void DisposeRgn(RgnHandle rgn)
{
    if (!rgn)
        return;
    delete *rgn;
    delete rgn;
}
void RectRgn(RgnHandle rgn, const Rect* r)
{
    RegionOf(rgn) = QRegion(QRectFromRect(*r));
}
void SetEmptyRgn(RgnHandle rgn)
{
    RegionOf(rgn) = QRegion();
}
void CopyRgn(RgnHandle src, RgnHandle dst)
{
    RegionOf(dst) = RegionOf(src);
}
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    // Qt builds the result as a new region before it is assigned, so dst may be the same handle as
    // a or b. The other region operations work the same way.
    RegionOf(dst) = RegionOf(a).intersected(RegionOf(b));
}
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    RegionOf(dst) = RegionOf(a).united(RegionOf(b));
}
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    RegionOf(dst) = RegionOf(a).subtracted(RegionOf(b));
}
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    RegionOf(dst) = RegionOf(a).xored(RegionOf(b));
}
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv)
{
    RegionOf(rgn).translate(dh, dv);
}
void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv)
{
    // Each rectangle of the region shrinks; what is left of thin parts goes.
    // Erode (or grow) by meeting (or joining) the region with itself shifted both ways.
    QRegion& r = RegionOf(rgn);
    // Every distance up to the inset is tried, not just the largest, so a hole narrower than the
    // inset still eats into the result. For a 10 by 10 square at 0,0 with dh = dv = 2, columns 2
    // to 7 and rows 2 to 7 remain, a 6 by 6 square. The shifts start from the unchanged r, which
    // is why the result is gathered in a separate region.
    QRegion in = r;
    for (int s = 1; s <= std::abs(int(dh)); ++s)
        in = dh > 0 ? in.intersected(r.translated(s, 0)).intersected(r.translated(-s, 0))
                    : in.united(r.translated(s, 0)).united(r.translated(-s, 0));
    for (int s = 1; s <= std::abs(int(dv)); ++s)
        in = dv > 0 ? in.intersected(r.translated(0, s)).intersected(r.translated(0, -s))
                    : in.united(r.translated(0, s)).united(r.translated(0, -s));
    r = in;
}
Boolean EmptyRgn(RgnHandle rgn)
{
    return RegionOf(rgn).isEmpty();
}
Boolean EqualRgn(RgnHandle a, RgnHandle b)
{
    return RegionOf(a) == RegionOf(b);
}
Boolean PtInRgn(Point pt, RgnHandle rgn)
{
    return RegionOf(rgn).contains(QPoint(pt.h, pt.v));
}
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds)
{
    *bounds = RectFromQRect(RegionOf(rgn).boundingRect());
    return bounds;
}
OSErr QDError()
{
    return gQDError;
}

PolyHandle NewPolygon(const QPolygon& points)
{
    auto** h = new OpaquePolyHandle*;
    *h = new OpaquePolyHandle{points};
    return h;
}
void KillPoly(PolyHandle poly)
{
    if (!poly)
        return;
    delete *poly;
    delete poly;
}
QPolygon& PolygonOf(PolyHandle poly)
{
    return (*poly)->polygon;
}
void PolyToRgn(PolyHandle poly, RgnHandle rgn)
{
    RegionOf(rgn) = QRegion(PolygonOf(poly), Qt::OddEvenFill);
}

// ---------------------------------------------------------------------------------------
// Pictures

PicHandle NewPicture(const Rect& frame, const QImage& image)
{
    auto** h = new OpaquePicture*;
    *h = new OpaquePicture{frame, image};
    return h;
}
void KillPicture(PicHandle pic)
{
    if (!pic)
        return;
    delete *pic;
    delete pic;
}
OpaquePicture& PictureOf(PicHandle pic)
{
    return **pic;
}
void DrawPicture(PicHandle pic, const Rect* dst)
{
    GrafPtr port = gCurrentPort;
    if (!pic || !dst || !port || port->pixels.isNull())
        return;
    // The image is stretched to the destination in local coordinates; the port's clipping still
    // applies.
    PortPainter p(port);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawImage(QRectFromRect(*dst), PictureOf(pic).image);
}

// ---------------------------------------------------------------------------------------
// Ports

GrafPtr NewPort(const Rect& bounds, int16_t depth, const ColorTable* table)
{
    auto* port = new GrafPort;
    port->portRect = bounds;
    port->pixelDepth = depth;
    // Ports of more than 8 bits hold colours directly, so a table passed for them is ignored.
    if (depth <= 8)
        port->colorTable = table ? *table : DefaultColorTable(depth);
    ResizePortPixels(port);
    return port;
}
void DisposePort(GrafPtr port)
{
    // Forgets a current port that is being deleted, so that later drawing calls do nothing instead
    // of using freed memory.
    if (gCurrentPort == port)
        gCurrentPort = nullptr;
    delete port;
}
void ResizePortPixels(GrafPtr port)
{
    int w = std::max<int>(0, RectWidth(port->portRect)), h = std::max<int>(0, RectHeight(port->portRect));
    // The image is at least 1 by 1 even for an empty portRect, since a QImage without size is null
    // and the drawing calls skip ports with null pixels.
    QImage img(std::max(w, 1), std::max(h, 1), FormatForDepth(port->pixelDepth));
    if (port->pixelDepth <= 8) {
        img.setColorTable(QtColorTable(port->colorTable));
        // Entry 0 of the classic tables is white.
        img.fill(0);
    } else {
        img.fill(Qt::white);
    }
    // The old content is kept at the top left corner; what no longer fits is cut off and new space
    // stays white. The copy goes through 32-bit images because a QPainter cannot draw on Indexed8.
    if (!port->pixels.isNull()) {
        QImage old = port->pixels.convertToFormat(QImage::Format_RGB32);
        QImage work = img.convertToFormat(QImage::Format_RGB32);
        QPainter p(&work);
        p.drawImage(0, 0, old);
        p.end();
        img = port->pixelDepth <= 8 ? work.convertToFormat(img.format(), QtColorTable(port->colorTable))
                                    : work.convertToFormat(img.format());
    }
    port->pixels = img;
    // The visible region is reset to the whole portRect, so any narrower one must be set again
    // after a resize.
    port->visRgn = QRegion(QRectFromRect(port->portRect));
    // An empty clip is taken as not set yet and opened wide; a clip that holds something survives
    // the resize.
    if (port->clipRgn.isEmpty())
        port->clipRgn = QRegion(kWideOpen);
}

void GetPort(GrafPtr* port)
{
    *port = gCurrentPort;
}
void SetPort(GrafPtr port)
{
    gCurrentPort = port;
}
GrafPtr GetQDGlobalsThePort()
{
    return gCurrentPort;
}
PortSaver::PortSaver(GrafPtr port) : saved_(gCurrentPort)
{
    // A null port leaves the current one in place, and the destructor still puts it back if the
    // code in between changes it.
    if (port)
        gCurrentPort = port;
}
PortSaver::~PortSaver()
{
    gCurrentPort = saved_;
}

Rect* GetPortBounds(GrafPtr port, Rect* r)
{
    *r = port ? port->portRect : Rect{0, 0, 0, 0};
    return r;
}
void SetOrigin(int16_t h, int16_t v)
{
    GrafPtr port = gCurrentPort;
    if (!port)
        return;
    // The port is renumbered, not moved: its top left corner becomes h,v while the pixels and
    // globalOrigin stay. The visible region and the clip shift along so that they cover the same
    // pixels as before.
    int16_t dh = int16_t(h - port->portRect.left), dv = int16_t(v - port->portRect.top);
    OffsetRect(&port->portRect, dh, dv);
    port->visRgn.translate(dh, dv);
    // The wide-open clip is left alone, because a shifted one would no longer equal kWideOpen and
    // would fall short at one side.
    if (port->clipRgn != QRegion(kWideOpen))
        port->clipRgn.translate(dh, dv);
}
void LocalToGlobal(Point* pt)
{
    if (GrafPtr port = gCurrentPort) {
        // The distance from the port's corner is added to the port's place on the screen: h = 15
        // with left = 10 and a global origin of 100 gives 105. GlobalToLocal undoes this exactly.
        pt->h = int16_t(pt->h - port->portRect.left + port->globalOrigin.h);
        pt->v = int16_t(pt->v - port->portRect.top + port->globalOrigin.v);
    }
}
void GlobalToLocal(Point* pt)
{
    if (GrafPtr port = gCurrentPort) {
        pt->h = int16_t(pt->h + port->portRect.left - port->globalOrigin.h);
        pt->v = int16_t(pt->v + port->portRect.top - port->globalOrigin.v);
    }
}
void GetClip(RgnHandle rgn)
{
    if (gCurrentPort && rgn)
        RegionOf(rgn) = gCurrentPort->clipRgn;
}
void SetClip(RgnHandle rgn)
{
    if (gCurrentPort && rgn)
        gCurrentPort->clipRgn = RegionOf(rgn);
}
void ClipRect(const Rect* r)
{
    if (gCurrentPort)
        gCurrentPort->clipRgn = QRegion(QRectFromRect(*r));
}
RgnHandle GetPortVisibleRegion(GrafPtr port, RgnHandle rgn)
{
    if (port && rgn)
        RegionOf(rgn) = port->visRgn;
    return rgn;
}
RgnHandle GetPortClipRegion(GrafPtr port, RgnHandle rgn)
{
    if (port && rgn)
        RegionOf(rgn) = port->clipRgn;
    return rgn;
}

void RGBForeColor(const RGBColor* c)
{
    if (gCurrentPort)
        gCurrentPort->rgbFgColor = *c;
}
void RGBBackColor(const RGBColor* c)
{
    if (gCurrentPort)
        gCurrentPort->rgbBkColor = *c;
}
void GetForeColor(RGBColor* c)
{
    *c = gCurrentPort ? gCurrentPort->rgbFgColor : RGBColor{0, 0, 0};
}
void GetBackColor(RGBColor* c)
{
    *c = gCurrentPort ? gCurrentPort->rgbBkColor : RGBColor{65535, 65535, 65535};
}
void ForeColor(int32_t classicColor)
{
    // Only whiteColor is told apart here; every other constant gives black. BackColor mirrors
    // this, with only blackColor giving black.
    RGBColor c = classicColor == whiteColor ? RGBColor{65535, 65535, 65535} : RGBColor{0, 0, 0};
    RGBForeColor(&c);
}
void BackColor(int32_t classicColor)
{
    RGBColor c = classicColor == blackColor ? RGBColor{0, 0, 0} : RGBColor{65535, 65535, 65535};
    RGBBackColor(&c);
}

void TextFont(int16_t font)
{
    if (gCurrentPort)
        gCurrentPort->txFont = font;
}
void TextFace(Style face)
{
    if (gCurrentPort)
        gCurrentPort->txFace = face;
}
void TextSize(int16_t size)
{
    if (gCurrentPort)
        gCurrentPort->txSize = size;
}
void TextMode(int16_t mode)
{
    if (gCurrentPort)
        gCurrentPort->txMode = mode;
}

void GetPenState(PenState* s)
{
    if (GrafPtr p = gCurrentPort)
        *s = PenState{p->pnLoc, p->pnSize, p->pnMode, p->pnPat};
}
void SetPenState(const PenState* s)
{
    if (GrafPtr p = gCurrentPort) {
        p->pnLoc = s->pnLoc;
        p->pnSize = s->pnSize;
        p->pnMode = s->pnMode;
        p->pnPat = s->pnPat;
    }
}
void PenNormal()
{
    if (GrafPtr p = gCurrentPort) {
        p->pnSize = Point{1, 1};
        p->pnMode = patCopy;
        p->pnPat = kQDBlackPattern;
    }
}
void PenSize(int16_t width, int16_t height)
{
    // Point holds v before h, so the height comes first.
    if (gCurrentPort)
        gCurrentPort->pnSize = Point{height, width};
}
void PenMode(int16_t mode)
{
    if (gCurrentPort)
        gCurrentPort->pnMode = mode;
}
void PenPat(const Pattern* pat)
{
    if (gCurrentPort)
        gCurrentPort->pnPat = *pat;
}
void HidePen()
{
    // Visibility is a counter: each HidePen needs its own ShowPen before the value is back at its
    // start, so the calls can be nested. Lines and frames are skipped while it is below zero.
    if (gCurrentPort)
        --gCurrentPort->pnVis;
}
void ShowPen()
{
    if (gCurrentPort)
        ++gCurrentPort->pnVis;
}
void MoveTo(int16_t h, int16_t v)
{
    if (gCurrentPort)
        gCurrentPort->pnLoc = MakePoint(h, v);
}
void Move(int16_t dh, int16_t dv)
{
    if (gCurrentPort)
        gCurrentPort->pnLoc = MakePoint(int16_t(gCurrentPort->pnLoc.h + dh), int16_t(gCurrentPort->pnLoc.v + dv));
}
void LineTo(int16_t h, int16_t v)
{
    GrafPtr port = gCurrentPort;
    if (!port)
        return;
    if (port->pnVis >= 0 && !port->pixels.isNull()) {
        PortPainter p(port);
        QColor fg = ToQColor(port->rgbFgColor), bg = ToQColor(port->rgbBkColor);
        // The pen hangs below and to the right of the line's points.
        QPainterPath path;
        int w = port->pnSize.h, ht = port->pnSize.v;
        QPoint a(port->pnLoc.h, port->pnLoc.v), b(h, v);
        QPolygon hull;
        for (QPoint c : {a, b}) {
            hull << c << c + QPoint(w, 0) << c + QPoint(w, ht) << c + QPoint(0, ht);
        }
        // Covers lines along one axis, with both end points included: from h = 2 to h = 7 with a
        // pen 1 wide, the rectangle is 5 + 1 = 6 pixels wide.
        path.addRect(QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()) + w,
                           std::abs(a.y() - b.y()) + ht));
        if (a.x() != b.x() && a.y() != b.y()) {
            path = QPainterPath();
            QPolygonF poly;
            poly << QPointF(a) << QPointF(a + QPoint(w, 0)) << QPointF(b + QPoint(w, 0)) << QPointF(b + QPoint(w, ht))
                 << QPointF(b + QPoint(0, ht)) << QPointF(a + QPoint(0, ht));
            path.addPolygon(poly);
        }
        p->fillPath(path, PatternBrush(port->pnPat, fg, bg));
    }
    // The pen moves even when it is hidden or the port has no pixels, so the next line starts
    // where it should.
    port->pnLoc = MakePoint(h, v);
}
void GetPen(Point* pt)
{
    *pt = gCurrentPort ? gCurrentPort->pnLoc : Point{0, 0};
}

void FrameRect(const Rect* r)
{
    ShapeOp(Op::frame, RectPath(r));
}
void PaintRect(const Rect* r)
{
    ShapeOp(Op::paint, RectPath(r));
}
void EraseRect(const Rect* r)
{
    ShapeOp(Op::erase, RectPath(r));
}
void InvertRect(const Rect* r)
{
    ShapeOp(Op::invert, RectPath(r));
}
void FillRect(const Rect* r, const Pattern* pat)
{
    ShapeOp(Op::fill, RectPath(r), pat);
}
void FrameRoundRect(const Rect* r, int16_t ow, int16_t oh)
{
    ShapeOp(Op::frame, RoundRectPath(r, ow, oh));
}
void PaintRoundRect(const Rect* r, int16_t ow, int16_t oh)
{
    ShapeOp(Op::paint, RoundRectPath(r, ow, oh));
}
void FramePoly(PolyHandle poly)
{
    GrafPtr port = gCurrentPort;
    if (!poly || !port || port->pnVis < 0 || port->pixels.isNull())
        return;
    const QPolygon& pts = PolygonOf(poly);
    if (pts.isEmpty())
        return;
    // The outline is drawn with the ordinary pen, which ends at the last point. No closing line is
    // added: the outline is closed only when the last point repeats the first.
    MoveTo(int16_t(pts[0].x()), int16_t(pts[0].y()));
    for (int i = 1; i < pts.size(); ++i)
        LineTo(int16_t(pts[i].x()), int16_t(pts[i].y()));
}
void PaintPoly(PolyHandle poly)
{
    ShapeOp(Op::paint, PolyPath(poly));
}
void InvertPoly(PolyHandle poly)
{
    ShapeOp(Op::invert, PolyPath(poly));
}
void FillPoly(PolyHandle poly, const Pattern* pat)
{
    ShapeOp(Op::fill, PolyPath(poly), pat);
}
void PaintRgn(RgnHandle rgn)
{
    ShapeOp(Op::paint, RegionPath(rgn));
}
void EraseRgn(RgnHandle rgn)
{
    ShapeOp(Op::erase, RegionPath(rgn));
}
void InvertRgn(RgnHandle rgn)
{
    ShapeOp(Op::invert, RegionPath(rgn));
}
void FrameRgn(RgnHandle rgn)
{
    QRegion& r = RegionOf(rgn);
    RgnHandle inner = NewRgn();
    if (!inner)
        return;
    CopyRgn(rgn, inner);
    // The frame is the region less a copy inset by the pen size; the caller's region stays
    // unchanged. A pen of 1 by 1 leaves a border one pixel wide.
    InsetRgn(inner, gCurrentPort ? gCurrentPort->pnSize.h : 1, gCurrentPort ? gCurrentPort->pnSize.v : 1);
    QPainterPath path;
    path.addRegion(r.subtracted(RegionOf(inner)));
    DisposeRgn(inner);
    // The border is painted, not framed, so the pen's pattern and mode apply to it as in PaintRgn.
    ShapeOp(Op::paint, path);
}

void GetCPixel(int16_t h, int16_t v, RGBColor* c)
{
    GrafPtr port = gCurrentPort;
    *c = RGBColor{65535, 65535, 65535};
    if (!port)
        return;
    QPoint px(h - port->portRect.left, v - port->portRect.top);
    // A point outside the image keeps the white set above, so callers cannot tell it from a white
    // pixel.
    if (port->pixels.valid(px))
        *c = FromQColor(port->pixels.pixel(px));
}
void SetCPixel(int16_t h, int16_t v, const RGBColor* c)
{
    GrafPtr port = gCurrentPort;
    if (!port)
        return;
    QPoint px(h - port->portRect.left, v - port->portRect.top);
    if (!port->pixels.valid(px))
        return;
    // Going through the painter makes the pixel obey the clip. On an indexed port each call
    // converts the whole image twice, so it is costly in a loop over many pixels.
    PortPainter p(port);
    p->fillRect(QRect(h, v, 1, 1), ToQColor(*c));
}

void CopyBits(GrafPtr src, GrafPtr dst, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn)
{
    if (!src || !dst || !srcRect || !dstRect || src->pixels.isNull() || dst->pixels.isNull())
        return;
    // The source rectangle is in the source port's local coordinates and is shifted into image
    // pixels; the destination needs no shift because the painter makes it.
    QRect from = QRectFromRect(*srcRect).translated(-src->portRect.left, -src->portRect.top);
    // The pixels are copied out before a painter is opened on the destination, so both ports may
    // be the same one even when the rectangles overlap.
    QImage part = src->pixels.copy(from).convertToFormat(QImage::Format_ARGB32);
    QRect to = QRectFromRect(*dstRect);
    if (part.size() != to.size())
        part = part.scaled(to.size(), Qt::IgnoreAspectRatio,
                           mode == ditherCopy ? Qt::SmoothTransformation : Qt::FastTransformation);
    PortPainter p(dst);
    // The mask region is in the destination's local coordinates and narrows the port's own
    // clipping instead of replacing it.
    if (maskRgn)
        p->setClipRegion(RegionOf(maskRgn), Qt::IntersectClip);
    // Lighten and Darken keep the larger or smaller value of each component, so with srcOr black
    // source pixels stay black and white ones leave the destination alone. Modes not named here
    // copy plainly.
    if (mode == addMax)
        p->setCompositionMode(QPainter::CompositionMode_Lighten);
    else if (mode == srcOr)
        p->setCompositionMode(QPainter::CompositionMode_Darken);
    else if (mode == srcXor)
        p->setCompositionMode(QPainter::CompositionMode_Difference);
    p->drawImage(to.topLeft(), part);
}

// ---------------------------------------------------------------------------------------
// Fonts and text drawing

QFont ToolboxFont(int16_t family, Style face, int16_t size)
{
    QFont font;
    switch (family) {
    case systemFont:
    case applFont:
        font = QGuiApplication::instance() ? QGuiApplication::font() : QFont(QStringLiteral("DejaVu Sans"));
        break;
    case kFontIDNewYork:
    case kFontIDTimes:
        font = QFont(QStringLiteral("DejaVu Serif"));
        break;
    case kFontIDMonaco:
    case kFontIDCourier:
        font = QFont(QStringLiteral("DejaVu Sans Mono"));
        break;
    default:
        font = QFont(QStringLiteral("DejaVu Sans"));
        break;
    }
    // The size is set in pixels, since port coordinates are pixels, and a size of 0 or less means
    // 12.
    font.setPixelSize(size > 0 ? size : 12);
    font.setBold(face & bold);
    font.setItalic(face & italic);
    font.setUnderline(face & underline);
    // Condense wins when both style bits are set, as a font has a single stretch value.
    if (face & condense)
        font.setStretch(QFont::Condensed);
    else if (face & extend)
        font.setStretch(QFont::Expanded);
    return font;
}
QFont PortFont(GrafPtr port)
{
    // Without a port the text measuring calls still work, using a plain 12-pixel font.
    return port ? ToolboxFont(port->txFont, port->txFace, port->txSize) : ToolboxFont(0, 0, 0);
}

void GetFontInfo(FontInfo* info)
{
    QFontMetrics fm(PortFont(gCurrentPort));
    *info = FontInfo{int16_t(fm.ascent()), int16_t(fm.descent()), int16_t(fm.maxWidth()), int16_t(fm.leading())};
}
int16_t StringWidth(const unsigned char* pstr)
{
    return TextWidth(pstr + 1, 0, pstr[0]);
}
int16_t TextWidth(const void* text, int16_t first, int16_t count)
{
    QFontMetrics fm(PortFont(gCurrentPort));
    // The offset and count are in bytes, so a character that takes two bytes in UTF-8 counts as
    // two.
    return int16_t(fm.horizontalAdvance(PascalBytesToQString(static_cast<const char*>(text) + first, size_t(count))));
}
void DrawText(const void* text, int16_t first, int16_t count)
{
    GrafPtr port = gCurrentPort;
    if (!port)
        return;
    QString s = PascalBytesToQString(static_cast<const char*>(text) + first, size_t(count));
    QFont font = PortFont(port);
    int width = QFontMetrics(font).horizontalAdvance(s);
    if (!port->pixels.isNull()) {
        PortPainter p(port);
        p->setFont(font);
        p->setPen(ToQColor(port->rgbFgColor));
        p->drawText(QPoint(port->pnLoc.h, port->pnLoc.v), s);
    }
    // The pen moves by the text's advance even when nothing could be drawn, so that strings drawn
    // one after another join up.
    port->pnLoc.h = int16_t(port->pnLoc.h + width);
}
void DrawString(const unsigned char* pstr)
{
    DrawText(pstr + 1, 0, pstr[0]);
}
void DrawChar(uint16_t ch)
{
    GrafPtr port = gCurrentPort;
    if (!port)
        return;
    QString s = QString(QChar(char16_t(ch)));
    // The code unit is turned into UTF-8 because DrawText takes bytes: 0x00E9 becomes the two
    // bytes C3 A9, so the count comes from the encoded string.
    std::string bytes = s.toStdString();
    DrawText(bytes.data(), 0, int16_t(bytes.size()));
}
Boolean RealFont(int16_t /*family*/, int16_t size)
{
    // The family plays no part: the answer is whether the size is one of these six.
    static const int16_t kSizes[] = {9, 10, 12, 14, 18, 24};
    return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

// ---------------------------------------------------------------------------------------
// Screens

namespace
{

void LoadScreens()
{
    // Screens given by ToolboxSetScreens stay until ToolboxUseQtScreens or a reset. Otherwise each
    // query reads Qt's screens again and so sees screens that were added or removed.
    if (gScreensGiven)
        return;
    // A GDHandle points into this vector, so handles from an earlier query must not be used after
    // the list has been rebuilt.
    gScreens.clear();
    gMenuBarHeight = 0;
    // With no application object there are no Qt screens to ask, so a single main screen of 1024
    // by 768 stands in.
    if (!QGuiApplication::instance()) {
        GDevice d;
        d.gdRect = MakeRect(0, 0, 1024, 768);
        d.isMain = true;
        gScreens.push_back(d);
        return;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
        GDevice d;
        d.gdRect = RectFromQRect(s->geometry());
        // Depths above 16 are reported as 32, so a screen of 24 bits counts as 32.
        d.pixelDepth = int16_t(s->depth() > 16 ? 32 : s->depth());
        d.isMain = s == primary;
        if (d.isMain) {
            // The height of the strip reserved at the top of the main screen serves as the menu
            // bar: available space from 25 on a screen starting at 0 gives 25.
            gMenuBarHeight = int16_t(s->availableGeometry().top() - s->geometry().top());
            // The main screen goes to the front, so GetDeviceList starts with it whatever order Qt
            // uses.
            gScreens.insert(gScreens.begin(), d);
        } else {
            gScreens.push_back(d);
        }
    }
    if (gScreens.empty()) {
        GDevice d;
        d.gdRect = MakeRect(0, 0, 1024, 768);
        d.isMain = true;
        gScreens.push_back(d);
    }
}

} // namespace

void ToolboxSetScreens(const std::vector<GDevice>& screens, int16_t menuBarHeight)
{
    gScreens = screens;
    gMenuBarHeight = menuBarHeight;
    gScreensGiven = true;
}
void ToolboxUseQtScreens()
{
    gScreensGiven = false;
    LoadScreens();
}
GDHandle GetMainDevice()
{
    LoadScreens();
    for (auto& d : gScreens)
        if (d.isMain)
            return &d;
    return gScreens.empty() ? nullptr : &gScreens.front();
}
GDHandle GetDeviceList()
{
    LoadScreens();
    return gScreens.empty() ? nullptr : &gScreens.front();
}
GDHandle GetNextDevice(GDHandle device)
{
    if (!device || gScreens.empty())
        return nullptr;
    // The position is worked out from the address, so the device must come from the present list.
    // The screens are not loaded again here, because a rebuild in the middle of a walk would
    // invalidate the caller's handle.
    size_t i = size_t(device - gScreens.data()) + 1;
    return i < gScreens.size() ? &gScreens[i] : nullptr;
}
int16_t GetMBarHeight()
{
    LoadScreens();
    return gMenuBarHeight;
}
RgnHandle GetGrayRgn()
{
    static RgnHandle gray = nullptr;
    if (!gray) {
        // The region is made directly, not with NewRgn, so the test switch cannot make it fail and
        // QDError keeps its value. One handle is reused for every call; callers must neither
        // dispose of it nor expect its content to outlast the next call.
        auto** h = new OpaqueRgnHandle*;
        *h = new OpaqueRgnHandle;
        gray = h;
    }
    LoadScreens();
    QRegion r;
    for (auto& d : gScreens) {
        if (!d.isScreen || !d.isActive)
            continue;
        Rect b = d.gdRect;
        // The menu bar is taken off the main screen's top, so the region holds just the space
        // where windows can go.
        if (d.isMain)
            b.top = int16_t(b.top + gMenuBarHeight);
        r += QRectFromRect(b);
    }
    RegionOf(gray) = r;
    return gray;
}
Boolean GetGray(GDHandle device, const RGBColor* background, RGBColor* foreground)
{
    // A screen of 1 or 2 bits is refused and foreground stays unchanged. Otherwise it becomes the
    // average of the two colours, summed in 32 bits because two 16-bit values can overflow: 65535
    // and 0 give 32767.
    if (!device || device->pixelDepth <= 2)
        return false;
    *foreground = RGBColor{uint16_t((uint32_t(background->red) + foreground->red) / 2),
                           uint16_t((uint32_t(background->green) + foreground->green) / 2),
                           uint16_t((uint32_t(background->blue) + foreground->blue) / 2)};
    return true;
}
void DeviceLoop(RgnHandle drawingRgn, DeviceLoopDrawingProcPtr proc, void* userData, int32_t /*flags*/)
{
    if (!drawingRgn || !proc)
        return;
    LoadScreens();
    QRegion global = RegionOf(drawingRgn);
    // The drawing region is in the port's local coordinates and the screens are in global ones, so
    // it is shifted before the comparison. Without a port it is taken as global already.
    if (GrafPtr port = gCurrentPort)
        global.translate(port->globalOrigin.h - port->portRect.left, port->globalOrigin.v - port->portRect.top);
    for (auto& d : gScreens) {
        if (!d.isScreen || !d.isActive)
            continue;
        // The procedure runs once for each active screen the region touches, with that screen's
        // depth, so one drawing across two screens may run twice.
        if (global.intersects(QRectFromRect(d.gdRect)))
            proc(d.pixelDepth, 0, &d, userData);
    }
}

// ---------------------------------------------------------------------------------------
// Events and time

void ScriptedEventSource::addKey(char character, uint8_t keyCode, uint16_t modifiers)
{
    EventRecord e{};
    e.what = keyDown;
    // The character fills the low byte and the key code the next one: 0x0D with key code 0x24
    // gives 0x240D. The cast to uint8_t keeps characters above 0x7F from spreading sign bits over
    // the key code.
    e.message = uint32_t(uint8_t(character)) | (uint32_t(keyCode) << 8);
    e.modifiers = modifiers;
    events_.push_back(e);
}
bool ScriptedEventSource::nextEvent(uint16_t mask, EventRecord* event)
{
    while (next_ < events_.size()) {
        const EventRecord& e = events_[next_++];
        // Bit number "what" of the mask admits an event. The index has already moved on, so events
        // the mask leaves out are dropped, not kept for a later call.
        if (mask & (1u << e.what)) {
            *event = e;
            return true;
        }
    }
    return false;
}
bool ScriptedEventSource::nextMouseSample()
{
    if (nextSample_ < samples_.size())
        current_ = samples_[nextSample_++];
    else
        current_.down = false;
    // When the samples run out the button counts as released, so a loop on StillDown ends; the
    // rest of the last sample stays as it was.
    return current_.down;
}

void ToolboxSetEventSource(ToolboxEventSource* source)
{
    // The pointer is kept without taking ownership, so the source must stay alive until another
    // one, or null, is set.
    gEventSource = source;
}
ToolboxEventSource* ToolboxGetEventSource()
{
    return gEventSource;
}
Boolean WaitNextEvent(uint16_t mask, EventRecord* event, uint32_t /*sleep*/, RgnHandle /*mouseRgn*/)
{
    *event = EventRecord{};
    event->when = TickCount();
    // Sleep and the mouse region are ignored: without a matching event the call returns false at
    // once with a null event.
    if (gEventSource && gEventSource->nextEvent(mask, event))
        return true;
    event->what = nullEvent;
    return false;
}
Boolean StillDown()
{
    // Each call takes one sample from the source. WaitMouseUp and Button come through here too, so
    // mixing them in a loop uses samples up faster. Without a source the button is up.
    return gEventSource ? gEventSource->nextMouseSample() : false;
}
Boolean WaitMouseUp()
{
    return StillDown();
}
Boolean Button()
{
    return StillDown();
}
void GetGlobalMouse(Point* pt)
{
    *pt = gEventSource ? gEventSource->mouse() : Point{0, 0};
}
void GetMouse(Point* pt)
{
    GetGlobalMouse(pt);
    GlobalToLocal(pt);
}

void Delay(uint32_t ticks, uint32_t* finalTicks)
{
    if (gDelayHook) {
        // The hook replaces the real wait, so tests need not sleep.
        gDelayHook(ticks);
    } else {
        // A tick is a sixtieth of a second, so 30 ticks make 500 ms; fractions are dropped, and 1
        // tick gives 16 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(ticks * 1000 / 60));
    }
    if (finalTicks)
        *finalTicks = TickCount();
}
void ToolboxSetDelayHook(std::function<void(uint32_t)> wait)
{
    gDelayHook = std::move(wait);
}
void SysBeep(int16_t /*duration*/)
{
    // Counted before the hook runs, so a beep shows in ToolboxBeepCount with or without a hook.
    ++gBeepCount;
    if (gBeepHook)
        gBeepHook();
}
uint32_t ToolboxBeepCount()
{
    return gBeepCount;
}
void ToolboxSetBeepHook(std::function<void()> beep)
{
    gBeepHook = std::move(beep);
}

// ---------------------------------------------------------------------------------------
// Text utilities

QString PascalBytesToQString(const void* bytes, size_t length)
{
    const char* p = static_cast<const char*>(bytes);
    // The stateless flag makes a sequence cut off at the end count as an error instead of waiting
    // for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(p, qsizetype(length)));
    if (!utf8.hasError())
        return s;
    QString roman;
    // One invalid sequence makes the whole text Mac OS Roman; the two encodings are never mixed.
    // Plain ASCII reads the same either way.
    for (size_t i = 0; i < length; ++i)
        roman.append(QChar(MacRomanToUnicode(uint8_t(p[i]))));
    return roman;
}
QString PascalToQString(const unsigned char* pstr)
{
    return pstr ? PascalBytesToQString(pstr + 1, pstr[0]) : QString();
}
std::string QStringToBytes(const QString& text, size_t maxBytes)
{
    QByteArray utf8 = text.toUtf8();
    // The limit counts bytes, not characters: a two-byte character with room for 1 gives an empty
    // string.
    size_t n = std::min<size_t>(size_t(utf8.size()), maxBytes);
    // Never end inside a character: step back over continuation bytes.
    if (n < size_t(utf8.size()))
        while (n > 0 && (uint8_t(utf8[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
    return std::string(utf8.constData(), n);
}
void QStringToPascal(const QString& text, unsigned char* pstr)
{
    SetPascal(pstr, QStringToBytes(text, 255));
}
void SetPascal(unsigned char* pstr, const std::string& bytes)
{
    // At most 255 bytes fit behind the length byte, and longer input is cut, so the buffer should
    // have room for 256 bytes. The cut here is by bytes; QStringToPascal shortens at a character
    // boundary first.
    size_t n = std::min<size_t>(bytes.size(), 255);
    pstr[0] = uint8_t(n);
    std::copy_n(bytes.data(), n, pstr + 1);
}
std::string PascalToStd(const unsigned char* pstr)
{
    return pstr ? std::string(reinterpret_cast<const char*>(pstr + 1), pstr[0]) : std::string();
}

void NumToString(int32_t number, unsigned char* pstr)
{
    char buf[16];
    int n = snprintf(buf, sizeof buf, "%d", number);
    SetPascal(pstr, std::string(buf, size_t(n)));
}
void StringToNum(const unsigned char* pstr, int32_t* number)
{
    // Unsigned arithmetic wraps on overflow, where signed would be undefined, and lets
    // "-2147483648" come out exactly. Reading stops at the first byte that is not a digit, so
    // "-12a" gives -12 and text without digits gives 0.
    uint32_t value = 0;
    bool negative = false;
    size_t i = 1, end = size_t(pstr[0]) + 1;
    if (i < end && (pstr[i] == '-' || pstr[i] == '+'))
        negative = pstr[i++] == '-';
    for (; i < end && pstr[i] >= '0' && pstr[i] <= '9'; ++i)
        value = value * 10u + uint32_t(pstr[i] - '0');
    *number = int32_t(negative ? 0u - value : value);
}
int16_t CompareString(const unsigned char* a, const unsigned char* b, void* /*itl2Handle*/)
{
    // The order follows the rules of the locale, not byte values, and the result is reduced to -1,
    // 0 or 1.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    int r = collator.compare(PascalToQString(a), PascalToQString(b));
    return int16_t(r < 0 ? -1 : r > 0 ? 1 : 0);
}
Boolean EqualString(const unsigned char* a, const unsigned char* b, Boolean caseSensitive, Boolean diacSensitive)
{
    QString x = PascalToQString(a), y = PascalToQString(b);
    if (!diacSensitive) {
        auto strip = [](const QString& s) {
            // Form D splits an accented letter into its base letter and combining marks; dropping
            // the marks makes "é" equal to "e".
            QString d = s.normalized(QString::NormalizationForm_D), out;
            for (QChar c : d)
                if (c.category() != QChar::Mark_NonSpacing)
                    out.append(c);
            return out;
        };
        x = strip(x);
        y = strip(y);
    }
    return x.compare(y, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}
int16_t TruncText(int16_t width, void* text, int16_t* length, int16_t truncWhere)
{
    QFontMetrics fm(PortFont(gCurrentPort));
    QString s = PascalBytesToQString(text, size_t(*length));
    if (fm.horizontalAdvance(s) <= width)
        return 0;
    QString cut = fm.elidedText(s, truncWhere == smTruncMiddle ? Qt::ElideMiddle : Qt::ElideRight, width);
    // The text is changed in place, so the result is held to the old byte length. The ellipsis
    // takes three bytes in UTF-8 and is dropped if it does not fit: "ab" with an ellipsis needs 5
    // bytes and in a 4-byte text becomes "ab".
    std::string bytes = QStringToBytes(cut, size_t(*length));
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(text));
    *length = int16_t(bytes.size());
    return 1;
}
int16_t TruncString(int16_t width, unsigned char* pstr, int16_t truncWhere)
{
    int16_t length = pstr[0];
    // The ellipsis may need more bytes than what it replaces: work on a roomy copy.
    char buf[512] = {};
    std::copy_n(pstr + 1, length, buf);
    QFontMetrics fm(PortFont(gCurrentPort));
    QString s = PascalBytesToQString(pstr + 1, size_t(length));
    if (fm.horizontalAdvance(s) <= width)
        return 0;
    QString cut = fm.elidedText(s, truncWhere == smTruncMiddle ? Qt::ElideMiddle : Qt::ElideRight, width);
    // The limit here is the full 255 bytes, so the string can grow: 4 letters cut to 3 and an
    // ellipsis take 6 bytes. The caller's buffer needs room for that.
    SetPascal(pstr, QStringToBytes(cut, 255));
    return 1;
}
int32_t StyledLineBreakLength(const void* text, int32_t length, int32_t width)
{
    if (length <= 0)
        return 0;
    QString s = PascalBytesToQString(text, size_t(length));
    QTextLayout layout(s, PortFont(gCurrentPort));
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int chars = s.size();
    if (line.isValid()) {
        line.setLineWidth(std::max(1, int(width)));
        chars = line.textLength();
    }
    layout.endLayout();
    // At least one character is always taken; otherwise a caller that breaks text line by line
    // would never get past a width too narrow for anything.
    if (chars <= 0)
        chars = 1;
    // Back to bytes of the original text (Mac OS Roman text has one byte per character).
    QString head = s.left(chars);
    // The text is decoded both ways to learn which encoding it had, since the layout counts
    // characters and callers need bytes: a first line "aé" is 3 bytes of UTF-8 but 2 of Mac OS
    // Roman.
    int32_t bytes =
        PascalBytesToQString(text, size_t(length)) == QString::fromUtf8(static_cast<const char*>(text), length)
            ? int32_t(head.toUtf8().size())
            : int32_t(head.size());
    return std::min(bytes, length);
}
Boolean IsDecimalDigitByte(uint8_t c)
{
    return QChar(c).isDigit() && c < 0x80;
}

void ToolboxSetRegionFailureForTesting(bool fail)
{
    gRegionFailure = fail;
}
void ToolboxResetForTesting()
{
    // The port is forgotten, not deleted; whoever made it must still dispose of it.
    gCurrentPort = nullptr;
    gRegionFailure = false;
    gScreensGiven = false;
    gScreens.clear();
    gMenuBarHeight = 0;
    gEventSource = nullptr;
    gDelayHook = nullptr;
    gBeepHook = nullptr;
    gBeepCount = 0;
    gQDError = noErr;
}
