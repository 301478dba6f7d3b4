// The drawing and event core that the Carbon-style toolkit stands on: rectangles and points,
// regions (QRegion), polygons (QPolygon), pictures (a frame and a QImage), graphics ports with
// pixels of their own (a QImage of depth 1 to 32 with a colour table, an origin, clip and
// visible regions, pen, colours and font), the screens (Qt's, or a set given by tests), an
// injectable source of events and mouse samples, ticks, the beep, and the text utilities
// (number text, comparing, truncating and line breaking through Qt's text classes).
//
// Pascal strings hold UTF-8 bytes when they are valid UTF-8, else Mac OS Roman bytes; the
// conversion to Qt text is PascalBytesToQString. Font families 0 and 1 are the application
// font; the classic family numbers map to the DejaVu families.
//
// Everything here runs on the main thread only.
#pragma once

#include "utility/plat/AppleEvents.h"
#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Status.h"

#include <QFont>
#include <QImage>
#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef int32_t Fixed;
inline constexpr Fixed kFixedOne = 0x00010000;
inline Fixed Long2Fix(int32_t x)
{
    return x << 16;
}
inline int32_t Fix2Long(Fixed x)
{
    return x >> 16;
}
Fixed FixMul(Fixed a, Fixed b);
Fixed FixRatio(int16_t numer, int16_t denom);
int16_t FixRound(Fixed x);

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};
inline bool operator==(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

struct Pattern {
    uint8_t pat[8];
};
extern const Pattern kQDBlackPattern;
extern const Pattern kQDGrayPattern;
extern const Pattern kQDWhitePattern;

typedef int16_t Style;
enum : Style { normal = 0, bold = 1, italic = 2, underline = 4, outline = 8, shadow = 16, condense = 32, extend = 64 };

// Transfer modes.
enum : int16_t {
    srcCopy = 0,
    srcOr = 1,
    srcXor = 2,
    srcBic = 3,
    patCopy = 8,
    patOr = 9,
    patXor = 10,
    patBic = 11,
    notPatBic = 15,
    addMax = 37,
    ditherCopy = 64,
    hilite = 50,
};

// ---------------------------------------------------------------------------------------
// Rectangles and points

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect* r, int16_t dh, int16_t dv);
void InsetRect(Rect* r, int16_t dh, int16_t dv);
Boolean EmptyRect(const Rect* r);
Boolean EqualRect(const Rect* a, const Rect* b);
Boolean PtInRect(Point pt, const Rect* r);
// The intersection; false (and an empty result) when the rectangles do not meet.
Boolean SectRect(const Rect* a, const Rect* b, Rect* result);
void UnionRect(const Rect* a, const Rect* b, Rect* result);
void SetPt(Point* pt, int16_t h, int16_t v);
Boolean EqualPt(Point a, Point b);
inline int16_t RectWidth(const Rect& r)
{
    return int16_t(r.right - r.left);
}
inline int16_t RectHeight(const Rect& r)
{
    return int16_t(r.bottom - r.top);
}
inline Rect MakeRect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    return Rect{top, left, bottom, right};
}
inline Point MakePoint(int16_t h, int16_t v)
{
    return Point{v, h};
}
QRect QRectFromRect(const Rect& r);
Rect RectFromQRect(const QRect& r);

// ---------------------------------------------------------------------------------------
// Regions and polygons

struct OpaqueRgnHandle {
    QRegion region;
};
// The region a handle holds.
QRegion& RegionOf(RgnHandle rgn);

// NULL when regions cannot be had (see ToolboxSetRegionFailureForTesting).
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void RectRgn(RgnHandle rgn, const Rect* r);
void SetEmptyRgn(RgnHandle rgn);
void CopyRgn(RgnHandle src, RgnHandle dst);
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
Boolean EmptyRgn(RgnHandle rgn);
Boolean EqualRgn(RgnHandle a, RgnHandle b);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
// The status of the last region call (memFullErr when none could be made).
OSErr QDError();

struct OpaquePolyHandle {
    QPolygon polygon;
};
typedef OpaquePolyHandle** PolyHandle;
PolyHandle NewPolygon(const QPolygon& points);
void KillPoly(PolyHandle poly);
QPolygon& PolygonOf(PolyHandle poly);
// The polygon's outline as a region (odd-even fill).
void PolyToRgn(PolyHandle poly, RgnHandle rgn);

// ---------------------------------------------------------------------------------------
// Pictures: a frame and its image.

struct OpaquePicture {
    Rect picFrame;
    QImage image;
};
typedef OpaquePicture** PicHandle;
PicHandle NewPicture(const Rect& frame, const QImage& image);
void KillPicture(PicHandle pic);
OpaquePicture& PictureOf(PicHandle pic);
// Draws the picture scaled into the rectangle of the current port.
void DrawPicture(PicHandle pic, const Rect* dst);

// ---------------------------------------------------------------------------------------
// Graphics ports

struct ColorTableEntry {
    int16_t value;
    RGBColor rgb;
};
struct ColorTable {
    int32_t ctSeed = 0;
    std::vector<ColorTableEntry> entries;
};
typedef ColorTable* CTabHandle;

struct WindowRecord;

struct GrafPort {
    virtual ~GrafPort() = default;
    QImage pixels; // the port's pixel image (indexed for depths 1 to 8)
    int16_t pixelDepth = 32;
    ColorTable colorTable; // the colour table of depths 1 to 8
    Rect portRect{};       // local bounds; its top-left is the port's origin
    Point globalOrigin{};  // global position of the port's local top-left corner
    QRegion visRgn;        // local coordinates
    QRegion clipRgn;       // local coordinates
    RGBColor rgbFgColor{0, 0, 0};
    RGBColor rgbBkColor{65535, 65535, 65535};
    Point pnLoc{};
    Point pnSize{1, 1};
    int16_t pnMode = patCopy;
    Pattern pnPat = kQDBlackPattern;
    Pattern bkPat = kQDWhitePattern;
    int16_t pnVis = 0; // below 0: the pen is hidden
    int16_t txFont = 0;
    Style txFace = normal;
    int16_t txSize = 0;
    int16_t txMode = srcOr;
    bool temporaryMemory = false; // made in temporary memory
    WindowRecord* window = nullptr;
};
typedef GrafPort* GrafPtr;
typedef GrafPort* CGrafPtr;
typedef GrafPort* GWorldPtr;

// A free-standing port of the given local bounds and depth (1, 2, 4, 8, 16 or 32), erased to
// white. The caller deletes it with DisposePort.
GrafPtr NewPort(const Rect& bounds, int16_t depth, const ColorTable* table = nullptr);
void DisposePort(GrafPtr port);
// Resizes the port's pixels to its portRect (after SizeWindow and the like).
void ResizePortPixels(GrafPtr port);

void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
GrafPtr GetQDGlobalsThePort();
// Sets and restores the current port for a scope.
class PortSaver
{
  public:
    explicit PortSaver(GrafPtr port = nullptr);
    ~PortSaver();
    PortSaver(const PortSaver&) = delete;
    PortSaver& operator=(const PortSaver&) = delete;

  private:
    GrafPtr saved_;
};

Rect* GetPortBounds(GrafPtr port, Rect* r);
void SetOrigin(int16_t h, int16_t v);
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);
void GetClip(RgnHandle rgn);
void SetClip(RgnHandle rgn);
void ClipRect(const Rect* r);
RgnHandle GetPortVisibleRegion(GrafPtr port, RgnHandle rgn);
RgnHandle GetPortClipRegion(GrafPtr port, RgnHandle rgn);

void RGBForeColor(const RGBColor* c);
void RGBBackColor(const RGBColor* c);
void GetForeColor(RGBColor* c);
void GetBackColor(RGBColor* c);
void ForeColor(int32_t classicColor);
void BackColor(int32_t classicColor);
enum : int32_t { blackColor = 33, whiteColor = 30 };

void TextFont(int16_t font);
void TextFace(Style face);
void TextSize(int16_t size);
void TextMode(int16_t mode);

struct PenState {
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    Pattern pnPat;
};
void GetPenState(PenState* state);
void SetPenState(const PenState* state);
void PenNormal();
void PenSize(int16_t width, int16_t height);
void PenMode(int16_t mode);
void PenPat(const Pattern* pat);
void HidePen();
void ShowPen();
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void GetPen(Point* pt);

void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pat);
void FrameRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly);
void InvertPoly(PolyHandle poly);
void FillPoly(PolyHandle poly, const Pattern* pat);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FrameRgn(RgnHandle rgn);

// Pixel colour at a local point of the current port.
void GetCPixel(int16_t h, int16_t v, RGBColor* c);
void SetCPixel(int16_t h, int16_t v, const RGBColor* c);

// Copies pixels between two ports' images (source rectangle in the source port's local
// coordinates, destination in the destination's). Modes: srcCopy, srcOr, srcBic, ditherCopy
// (smooth scaling), addMax; a mask region (destination local) limits the copy.
void CopyBits(GrafPtr src, GrafPtr dst, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn);

// The font of a family, face and size: 0 and 1 the application font, classic numbers DejaVu.
QFont ToolboxFont(int16_t family, Style face, int16_t size);
QFont PortFont(GrafPtr port);
enum : int16_t {
    systemFont = 0,
    applFont = 1,
    kFontIDNewYork = 2,
    kFontIDGeneva = 3,
    kFontIDMonaco = 4,
    kFontIDTimes = 20,
    kFontIDHelvetica = 21,
    kFontIDCourier = 22,
};
struct FontInfo {
    int16_t ascent;
    int16_t descent;
    int16_t widMax;
    int16_t leading;
};
void GetFontInfo(FontInfo* info);
int16_t StringWidth(const unsigned char* pstr);
int16_t TextWidth(const void* text, int16_t first, int16_t count);
void DrawString(const unsigned char* pstr);
void DrawText(const void* text, int16_t first, int16_t count);
void DrawChar(uint16_t ch);
// True when the family has the size as a real (bitmap) font: here, every size from 9 to 24 of
// the outline families counts as real at 9, 10, 12, 14, 18 and 24.
Boolean RealFont(int16_t family, int16_t size);

// ---------------------------------------------------------------------------------------
// Screens

struct GDevice {
    Rect gdRect{};
    int16_t pixelDepth = 32;
    bool isScreen = true;
    bool isActive = true;
    bool isMain = false;
};
typedef GDevice* GDHandle;

// The screens: Qt's when a QGuiApplication exists and no set was given, else the given set;
// the menu-bar height is the main screen's reserved top.
void ToolboxSetScreens(const std::vector<GDevice>& screens, int16_t menuBarHeight);
void ToolboxUseQtScreens();
GDHandle GetMainDevice();
GDHandle GetDeviceList();
GDHandle GetNextDevice(GDHandle device);
int16_t GetMBarHeight();
// The desktop's gray region: the union of the screens, without the menu bar.
RgnHandle GetGrayRgn();
// The gray half way between two colours on a device; false when the device is 2 bits deep or
// less (it shows no such gray).
Boolean GetGray(GDHandle device, const RGBColor* background, RGBColor* foreground);
// Runs the procedure once per active screen that the region (local to the current port)
// touches, with that screen's depth.
typedef void (*DeviceLoopDrawingProcPtr)(int16_t depth, int16_t deviceFlags, GDHandle device, void* userData);
void DeviceLoop(RgnHandle drawingRgn, DeviceLoopDrawingProcPtr proc, void* userData, int32_t flags);
enum : int32_t { singleDevices = 1 << 1 };

// ---------------------------------------------------------------------------------------
// Events, mouse and time

// Where events and mouse samples come from: Qt in the program, a script in tests.
class ToolboxEventSource
{
  public:
    virtual ~ToolboxEventSource() = default;
    // The next event of the kinds in the mask; false when there is none.
    virtual bool nextEvent(uint16_t mask, EventRecord* event) = 0;
    // Advances to the next mouse sample and tells whether the button is down in it.
    virtual bool nextMouseSample() = 0;
    // The mouse position of the current sample (global).
    virtual Point mouse() = 0;
};

// A scripted source: events taken in order, mouse samples taken one per button test; after
// the last sample the button is up at the last position.
class ScriptedEventSource : public ToolboxEventSource
{
  public:
    struct MouseSample {
        Point where;
        bool down;
    };
    void addEvent(const EventRecord& event) { events_.push_back(event); }
    void addKey(char character, uint8_t keyCode = 0, uint16_t modifiers = 0);
    void addMouse(int16_t h, int16_t v, bool down) { samples_.push_back({MakePoint(h, v), down}); }
    bool nextEvent(uint16_t mask, EventRecord* event) override;
    bool nextMouseSample() override;
    Point mouse() override { return current_.where; }
    size_t pendingEvents() const { return events_.size() - next_; }

  private:
    std::vector<EventRecord> events_;
    size_t next_ = 0;
    std::vector<MouseSample> samples_;
    size_t nextSample_ = 0;
    MouseSample current_{{0, 0}, false};
};

void ToolboxSetEventSource(ToolboxEventSource* source);
ToolboxEventSource* ToolboxGetEventSource();
enum : uint16_t { everyEvent = 0xFFFF, highLevelEventMask = 0x0400 };
Boolean WaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleep, RgnHandle mouseRgn);
// Advances to the next mouse sample: true while the button stays down.
Boolean StillDown();
Boolean WaitMouseUp();
Boolean Button();
// The mouse of the current sample, local to the current port.
void GetMouse(Point* pt);
void GetGlobalMouse(Point* pt);

// Waits (or, in tests, only counts) the ticks.
void Delay(uint32_t ticks, uint32_t* finalTicks);
// Time hooks: wait replaces the real wait (tests count instead of sleeping).
void ToolboxSetDelayHook(std::function<void(uint32_t)> wait);
void SysBeep(int16_t duration);
uint32_t ToolboxBeepCount();
void ToolboxSetBeepHook(std::function<void()> beep);

// ---------------------------------------------------------------------------------------
// Text utilities

// Pascal-string bytes as Qt text: UTF-8 when valid, else Mac OS Roman.
QString PascalBytesToQString(const void* bytes, size_t length);
QString PascalToQString(const unsigned char* pstr);
// UTF-8 bytes of the text, at most maxBytes, never cutting a character.
std::string QStringToBytes(const QString& text, size_t maxBytes);
// The text as a Pascal string (at most 255 bytes of UTF-8, never cutting a character).
void QStringToPascal(const QString& text, unsigned char* pstr);
void SetPascal(unsigned char* pstr, const std::string& bytes);
std::string PascalToStd(const unsigned char* pstr);

void NumToString(int32_t number, unsigned char* pstr);
// An optional sign and decimal digits; reading stops at the first other character; the
// empty text gives 0.
void StringToNum(const unsigned char* pstr, int32_t* number);
// The system script's order of two texts (-1, 0, 1).
int16_t CompareString(const unsigned char* a, const unsigned char* b, void* itl2Handle);
Boolean EqualString(const unsigned char* a, const unsigned char* b, Boolean caseSensitive, Boolean diacSensitive);
// Truncates the text to the width in the current port's font; the result is 0 when it fit,
// 1 when it was truncated.
enum : int16_t { smTruncEnd = 0, smTruncMiddle = 0x4000 };
int16_t TruncString(int16_t width, unsigned char* pstr, int16_t truncWhere);
int16_t TruncText(int16_t width, void* text, int16_t* length, int16_t truncWhere);
// The length in bytes of the next line of text that fits the width (in the current port's
// font); breaks after white space where it can.
int32_t StyledLineBreakLength(const void* text, int32_t length, int32_t width);
Boolean IsDecimalDigitByte(uint8_t c);

// ---------------------------------------------------------------------------------------
// Test controls

void ToolboxSetRegionFailureForTesting(bool fail);
// Forgets the screens set, the current port, the event source, the hooks and the counts.
void ToolboxResetForTesting();
