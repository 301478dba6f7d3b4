// Colour constants and colour arithmetic, text style and font metrics of ports, text drawing
// (smoothed, vertical, fitted, centred, wrapped), triangles and diamonds, drawing in a gray each
// screen can show (per screen, through the Device Loop), pictures drawn as disabled or
// selected, masks and regions from pictures and icons, pixel access, and the screens' depths.
#pragma once

#include "plugin/toolkit/OffscreenWorlds.h"

extern const RGBColor kRGBFinderTableBackgroundColor;
extern const RGBColor kRGBFinderTableDarkBackgroundColor;
extern const RGBColor kRGBPinkColor;
extern const RGBColor kRGBSteelBlueColor;
extern const RGBColor kRGBBabyBlueColor;
extern const RGBColor kRGBDarkBlue;
extern const RGBColor kRGBDarkGreen;
extern const RGBColor kRGBBrownColor;
extern const RGBColor kRGBPurpleColor;
extern const RGBColor kRGBOrangeColor;
extern const RGBColor kRGBMagentaColor;
extern const RGBColor kRGBYellowColor;
extern const RGBColor kRGBCyanColor;
extern const RGBColor kRGBBlueColor;
extern const RGBColor kRGBGreenColor;
extern const RGBColor kRGBRedColor;
extern const RGBColor kRGBLightGrayColor;
extern const RGBColor kRGBDarkGrayColor;
extern const RGBColor kRGBGrayColor;
extern const RGBColor kRGBWhiteColor;
extern const RGBColor kRGBBlackColor;
extern const RGBColor kAppearanceGrayColors[16];
extern const RGBColor kGrayTable[16];

// Icon transforms of pictures.
enum : int16_t { kTransformNone = 0, kTransformDisabled = 1, kTransformSelected = 0x4000 };

struct TextStyle {
    int16_t tsFont;
    Style tsFace;
    int16_t tsSize;
};

// Colours.
void GetRGBForeColor(uint16_t* red, uint16_t* green, uint16_t* blue);
void GetRGBBackColor(uint16_t* red, uint16_t* green, uint16_t* blue);
void SetRGBForeColor(uint16_t red, uint16_t green, uint16_t blue);
void SetRGBBackColor(uint16_t red, uint16_t green, uint16_t blue);
void Color16ToRGBColor(uint16_t color, RGBColor* rgb);
void Color32ToRGBColor(uint32_t color, RGBColor* rgb);
uint16_t Color32ToColor16(uint32_t color);
uint16_t Luminance(const RGBColor* rgb);
void DarkenColor(const RGBColor* in, RGBColor* out);
void LightenColor(const RGBColor* in, RGBColor* out);
Boolean FindColorInTable(CTabHandle table, int16_t value, RGBColor* rgb);
void ForceEqualColorTableSeed(GrafPtr source, GrafPtr destination);
void EnableColorHiliting();
uint8_t GetHiliteMode();
Pattern* GetSystemGrayBackground(Pattern* pattern);

// Text.
void SetTextFont(GrafPtr port, int16_t font);
void SetTextSize(GrafPtr port, int16_t size);
void SetTextFace(GrafPtr port, Style face);
void GetTextStyle(GrafPtr port, TextStyle* style);
void SetTextStyle(GrafPtr port, const TextStyle* style);
void GetCurrentTextStyle(TextStyle* style);
void SetCurrentTextStyle(const TextStyle* style);
int16_t GetFontAscent();
int16_t GetFontDescent();
int16_t GetFontLeading();
int16_t GetFontLineHeight();
int16_t GetPortFontAscent(GrafPtr port);
int16_t GetPortFontDescent(GrafPtr port);
int16_t GetPortFontLeading(GrafPtr port);
int16_t GetPortFontLineHeight(GrafPtr port);
int16_t CalcCurrentCenteredTextDrawLocation(int16_t top, int16_t bottom);
int16_t CalcCenteredTextDrawLocation(GrafPtr port, int16_t top, int16_t bottom);
int16_t CalcCenteredStringHorizontalOffset(const unsigned char* text, int16_t width);
// The offset for a difference (width minus string width): half of it rounded up, or the width
// itself when the difference is negative.
int16_t CalcCenteredOffsetForDifference(int16_t difference, int16_t width);
OSErr DrawAntiAliasedText(const void* text, int16_t first, int16_t count);
OSErr DrawAntiAliasedString(const unsigned char* text);
void DrawVerticalString(const unsigned char* text, const Rect* r);
void DrawStringToFit(const unsigned char* text, int16_t width, Boolean truncateMiddle);
void DrawTextInRect(const void* text, int16_t count, const Rect* r, int16_t margin, Boolean truncate,
                    int16_t truncWhere);
void CalcWrappedTextHeight(const void* text, int32_t length, int16_t justification, const Rect* r, Boolean measureAll,
                           Boolean stopAtBottom, Rect* out);

// Shapes and gray drawing.
void FrameTriangle(const Rect* r);
void PaintTriangle(const Rect* r);
void InvertTriangle(const Rect* r);
void FrameDiamond(const Rect* r);
void PaintDiamond(const Rect* r);
void InvertDiamond(const Rect* r);
void HiliteRect(const Rect* r);
void GrayOutRect(const Rect* r);
void EraseRgnNonStriped(RgnHandle rgn);
void PenPatBlack();
void PenPatGray();
void SetPortPatFromBackPat(GrafPtr port);
void DrawGrayRect(const Rect* r);
void DrawGrayRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void FillGrayRect(const Rect* r);
void FrameGrayPoly(GrafPtr port, PolyHandle poly);
void FillColorRect(const Rect* r, const RGBColor* color, const Pattern* fallback);
void FillColorPoly(GrafPtr port, PolyHandle poly, const RGBColor* color, const Pattern* fallback);
OSErr DrawColorPict(int16_t colorPictureID, int16_t blackAndWhitePictureID, const Rect* r);
OSErr DrawPictureTransformed(PicHandle picture, const Rect* r, int16_t transform);
void LightenGWorld(GWorldPtr world);
void DarkenGWorld(GWorldPtr world);

// Pixel maps and pixel patterns: a map holds its pixels packed by depth, rows of rowBytes
// (flag bit 15 set for a colour map), with its colour table for depths up to 8.
struct PixMapRecord {
    Rect bounds{};
    int16_t rowBytes = 0;
    int16_t pixelSize = 32;
    ColorTable table;
    std::vector<uint8_t> data;
};
typedef PixMapRecord* PixMapHandle;
struct PixPatRecord {
    int16_t patType = 1; // a full pixel pattern
    PixMapHandle patMap = nullptr;
    std::vector<uint8_t> patData;
    Pattern pat1Data = kQDBlackPattern;
};
typedef PixPatRecord* PixPatHandle;
// A new map of a world's pixels; the caller deletes it.
PixMapHandle NewPixMapFromGWorld(GWorldPtr world);
void PixMap2PixPat(PixMapHandle map, PixPatHandle pattern);
// A new handle in the 'ppat' resource layout (big-endian); NULL when memory cannot be had.
Handle PixPat2ppat(PixPatHandle pattern);

// Icons of the desktop's icon theme or of an image: the icon at 128 by 128 pixels.
struct OpaqueIconRef {
    QImage image;
};
typedef OpaqueIconRef* IconRef;
IconRef NewIconRefFromImage(const QImage& image);
void ReleaseIconRef(IconRef icon);
// The icon's shape (its opaque pixels) at 128 by 128.
OSErr IconRefToRgn(RgnHandle rgn, const Rect* r, IconRef icon);
OSErr IconRefToPicture(IconRef icon, PicHandle* picture);

// Pictures, masks and pixels.
OSErr PictureToMaskRegion(PicHandle picture, const Rect* r, RgnHandle rgn);
OSErr CreateRegionFromCIconMask(RgnHandle* rgn, CIconHandle icon);
OSErr OptimizePicture(PicHandle picture, PicHandle* optimized);
uint32_t GetCPixel32(GWorldPtr world, int16_t h, int16_t v);
void SetCPixel32(GWorldPtr world, int16_t h, int16_t v, uint32_t value);
int16_t CalcRowBytes(int16_t depth, const Rect* r);
void SimpleCopyBits(GrafPtr source, GrafPtr destination, const Rect* r);
void SimpleCopyBitsWithMode(GrafPtr source, GrafPtr destination, const Rect* r, int16_t mode);
void AverageRectColors(const Rect* r, RGBColor* average);

// Screen depths (only active screen devices count). Depths cannot be changed here.
int16_t GetActiveScreenCount();
int16_t GetBitDepth(GDHandle device);
Boolean SetBitDepth(GDHandle device, int16_t depth);
int16_t GetMainDeviceBitDepth();
Boolean SetMainDeviceBitDepth(int16_t depth);
int16_t QDGetShallowestBitDepth();
OSErr QDSaveColorBitDepthState(Handle* state);
OSErr QDChangeColorBitDepth(int16_t depth);
OSErr QDRestoreColorBitDepthState(Handle state);
