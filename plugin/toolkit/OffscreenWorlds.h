// Offscreen graphics worlds for a rectangle, a picture or a colour icon, a world recorded back
// into a picture, and the smoothing of a world's pixels.
//
// A world is a port with pixels of its own (Toolbox.h). Depth 0 takes the depth of the deepest
// screen the world's global rectangle touches. Temporary memory is ordinary memory here, but
// the order of tries stays (temporary memory first, then the application heap;
// AntiAliasGWorld the other way round) and a failure hook shows it.
#pragma once

#include "plugin/toolkit/Toolbox.h"

#include <functional>

enum : uint32_t { useTempMem = 1u << 2 };
typedef OSErr QDErr;

// A colour icon: its image, its 1-bit mask and its bounds.
struct CIconRecord {
    Rect bounds;
    QImage image;
    QImage mask;
};
typedef CIconRecord** CIconHandle;
CIconHandle NewCIcon(const QImage& image, const QImage& mask);
void DisposeCIcon(CIconHandle icon);
// Draws the icon into the rectangle of the current port through its mask.
void PlotCIcon(const Rect* r, CIconHandle icon);
// The colour icon resource ('cicn'); NULL (ResError resNotFound) when missing. The classic
// resource's pixel data is not read here: a present resource gives NULL with kUnsupportedErr.
CIconHandle GetCIcon(int16_t id);
// The picture resource ('PICT') read through Qt's image readers; NULL with resNotFound when
// missing, kUnsupportedErr when its data is no image Qt reads (QuickDraw opcode pictures).
PicHandle GetPicture(int16_t id);
OSErr ToolboxResourceError();

// The platform's world calls.
QDErr NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle table, GDHandle device, uint32_t flags);
void DisposeGWorld(GWorldPtr world);
void GetGWorld(CGrafPtr* port, GDHandle* device);
void SetGWorld(CGrafPtr port, GDHandle device);
// Whether the next world asked for in temporary memory (true) or the application heap (false)
// fails; NULL: none fails.
void ToolboxSetGWorldFailureHook(std::function<bool(bool temporary)> fails);

OSErr CreateOptimumGWorld(GWorldPtr* world, const Rect* localRect);
OSErr CreateDeepGWorld(GWorldPtr* world, const Rect* localRect, int16_t depth);
OSErr CreateGWorldWithCTable(GWorldPtr* world, const Rect* localRect, CTabHandle table);
OSErr CreateGWorldFromPicture(GWorldPtr* world, PicHandle picture);
OSErr CreateGWorldFromPictWithCTable(GWorldPtr* world, PicHandle picture, CTabHandle table);
OSErr CreateGWorldFromPictResource(GWorldPtr* world, int16_t pictureID);
OSErr CreateGWorldFromPictResourceWithCTable(GWorldPtr* world, int16_t pictureID, CTabHandle table);
OSErr CreateGWorldFromCIcon(GWorldPtr* world, CIconHandle icon);
OSErr CreateGWorldFromCIconResource(GWorldPtr* world, int16_t iconID);
OSErr CreateGWorldFromCIconMask(GWorldPtr* world, CIconHandle icon);
OSErr CreatePictureFromGWorld(GWorldPtr world, PicHandle* picture);
OSErr AntiAliasGWorld(GWorldPtr world);
