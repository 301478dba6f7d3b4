/*
 * Creates offscreen worlds, fills them from pictures and colour icons, and turns worlds back into
 * pictures. Worlds for rectangles, pictures and icons come from MakeWorld, which allocates through
 * NewGWorld, erases the result and restores the previous port; WorldWithDrawing then makes the
 * world current again for a drawing callback. Drawing goes to the current port, so each switch
 * here is paired with a restore. Resource loading records its outcome in gResError, which the
 * resource-based functions return when they get no object.
 */
#include "plugin/toolkit/OffscreenWorlds.h"

#include "plugin/toolkit/QuickDrawGeometry.h"
#include "utility/plat/Resources.h"

#include <QPainter>

namespace
{

// Receives true for a request in temporary memory, and returns true to make NewGWorld fail.
std::function<bool(bool)> gFails;
OSErr gResError = noErr;
constexpr uint32_t kPictType = 0x50494354;  // 'PICT'
constexpr uint32_t kCIconType = 0x6369636E; // 'cicn'

// The deepest screen the global rectangle touches (32 when it touches none).
int16_t DeepestDepth(const Rect& global)
{
    int16_t depth = 0;
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d)) {
        Rect part;
        // Inactive devices and those that are not screens don't count, even where they overlap the
        // rectangle.
        if (d->isScreen && d->isActive && SectRect(&global, &d->gdRect, &part))
            depth = std::max(depth, d->pixelDepth);
    }
    return depth ? depth : 32;
}

// A world in temporary memory first, then in the application heap.
OSErr NewWorldEitherMemory(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle table, bool heapFirst)
{
    uint32_t temporary = useTempMem;
    // heapFirst swaps the order of the two attempts.
    uint32_t first = heapFirst ? 0u : temporary, second = heapFirst ? temporary : 0u;
    OSErr err = NewGWorld(world, depth, bounds, table, nullptr, first);
    // Whatever error the first attempt gives, the second is made, and its result is the one
    // reported.
    if (err != noErr)
        err = NewGWorld(world, depth, bounds, table, nullptr, second);
    return err;
}

// Makes a world for a global rectangle, erased, with the current world restored.
OSErr MakeWorld(GWorldPtr* world, const Rect& global, int16_t depth, CTabHandle table)
{
    *world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr made = nullptr;
    OSErr err = NewWorldEitherMemory(&made, depth, &global, table, false);
    if (err != noErr) {
        SetGWorld(savedPort, savedDevice);
        return err;
    }
    // EraseRect works on the current port, so without this switch it would wipe part of the
    // caller's port.
    SetGWorld(made, nullptr);
    EraseRect(&made->portRect);
    SetGWorld(savedPort, savedDevice);
    *world = made;
    return noErr;
}

OSErr MakeLocalWorld(GWorldPtr* world, const Rect* localRect, int16_t depth, CTabHandle table)
{
    if (!world || !localRect) {
        if (world)
            *world = nullptr;
        return paramErr;
    }
    Rect global = *localRect;
    // The conversion depends on the current port, so the port that localRect belongs to must be
    // current. Global coordinates are needed because a depth of 0 is resolved from the screens
    // under the rectangle.
    LocalToGlobalRect(&global);
    return MakeWorld(world, global, depth, table);
}

// Draws into a new world of the given frame (placed at the origin).
template <typename Draw> OSErr WorldWithDrawing(GWorldPtr* world, Rect frame, CTabHandle table, Draw draw)
{
    MoveRect(&frame, 0, 0);
    // With the frame at the origin, depth 0 picks the deepest screen under that spot, not under
    // the place where the drawing will be shown.
    OSErr err = MakeWorld(world, frame, 0, table);
    if (err != noErr)
        return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // MakeWorld has put the old port back, and the callbacks draw into whichever port is current.
    SetGWorld(*world, nullptr);
    draw(frame);
    SetGWorld(savedPort, savedDevice);
    return noErr;
}

Handle LoadResource(uint32_t type, int16_t id)
{
    Handle h = GetResource(type, id);
    // Written on success too, so an error from an earlier load doesn't linger.
    gResError = h ? OSErr(noErr) : OSErr(resNotFound);
    return h;
}

} // namespace

// The record and the pointer to it are separate allocations, and DisposeCIcon frees both. A mask
// passed in must be an indexed image, because the drawing code reads it with pixelIndex; a null
// mask is replaced by one made from the image's alpha.
CIconHandle NewCIcon(const QImage& image, const QImage& mask)
{
    auto** h = new CIconRecord*;
    *h = new CIconRecord{MakeRect(0, 0, int16_t(image.width()), int16_t(image.height())), image,
                         mask.isNull() ? image.createAlphaMask() : mask};
    return h;
}
void DisposeCIcon(CIconHandle icon)
{
    if (!icon)
        return;
    delete *icon;
    delete icon;
}
void PlotCIcon(const Rect* r, CIconHandle icon)
{
    GrafPtr port = GetQDGlobalsThePort();
    if (!port || !icon || !r)
        return;
    // Clearing pixels needs an alpha channel, and working on a copy leaves the icon unchanged.
    QImage masked = (*icon)->image.convertToFormat(QImage::Format_ARGB32);
    const QImage& mask = (*icon)->mask;
    // Mask index 0 marks a pixel outside the icon. If the mask is smaller than the image, pixels
    // beyond it keep their own alpha.
    for (int y = 0; y < masked.height() && y < mask.height(); ++y)
        for (int x = 0; x < masked.width() && x < mask.width(); ++x)
            if (!(mask.pixelIndex(x, y)))
                masked.setPixel(x, y, qRgba(0, 0, 0, 0));
    GWorldPtr temp = NewPort(MakeRect(0, 0, int16_t(masked.width()), int16_t(masked.height())), 32);
    temp->pixels = masked;
    Rect from = temp->portRect;
    // Source and target rectangles may differ in size, in which case the icon is scaled to r.
    CopyBits(temp, port, &from, r, srcCopy, nullptr);
    DisposePort(temp);
}
CIconHandle GetCIcon(int16_t id)
{
    Handle h = LoadResource(kCIconType, id);
    if (!h)
        return nullptr;
    gResError = OSErr(kUnsupportedErr);
    return nullptr;
}
PicHandle GetPicture(int16_t id)
{
    Handle h = LoadResource(kPictType, id);
    if (!h)
        return nullptr;
    // The decoded image has its own pixels, so the resource can be released before the result is
    // tested, ahead of both exits.
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(*h), GetHandleSize(h));
    ReleaseResource(h);
    if (image.isNull()) {
        // The resource was found, so gResError holds noErr and must be replaced for callers that
        // return it as their error.
        gResError = OSErr(kUnsupportedErr);
        return nullptr;
    }
    return NewPicture(MakeRect(0, 0, int16_t(image.width()), int16_t(image.height())), image);
}
OSErr ToolboxResourceError()
{
    return gResError;
}

// bounds are global coordinates: they select the screens for depth 0, and their top left corner is
// kept as globalOrigin. The device argument is ignored.
QDErr NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle table, GDHandle, uint32_t flags)
{
    if (!world || !bounds)
        return paramErr;
    *world = nullptr;
    bool temporary = flags & useTempMem;
    // The hook sees which memory was asked for, so it can fail one kind and let the fallback in
    // NewWorldEitherMemory succeed.
    if (gFails && gFails(temporary))
        return memFullErr;
    if (depth == 0)
        depth = DeepestDepth(*bounds);
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32)
        return paramErr;
    GWorldPtr w = NewPort(*bounds, depth, table);
    w->temporaryMemory = temporary;
    w->globalOrigin = MakePoint(bounds->left, bounds->top);
    *world = w;
    return noErr;
}
void DisposeGWorld(GWorldPtr world)
{
    DisposePort(world);
}
// The device reported is the main one whatever was set before, as SetGWorld ignores its device.
// Saving and restoring therefore brings back the port alone.
void GetGWorld(CGrafPtr* port, GDHandle* device)
{
    GetPort(port);
    if (device)
        *device = GetMainDevice();
}
void SetGWorld(CGrafPtr port, GDHandle)
{
    SetPort(port);
}
void ToolboxSetGWorldFailureHook(std::function<bool(bool)> fails)
{
    // An empty function switches the hook off, since NewGWorld tests it before calling.
    gFails = std::move(fails);
}

OSErr CreateOptimumGWorld(GWorldPtr* world, const Rect* localRect)
{
    // Depth 0 leaves the choice to NewGWorld, which takes the deepest screen under the rectangle.
    return MakeLocalWorld(world, localRect, 0, nullptr);
}
// The depth must be 1, 2, 4, 8, 16 or 32, or 0 for the deepest screen; others end in paramErr.
OSErr CreateDeepGWorld(GWorldPtr* world, const Rect* localRect, int16_t depth)
{
    return MakeLocalWorld(world, localRect, depth, nullptr);
}
OSErr CreateGWorldWithCTable(GWorldPtr* world, const Rect* localRect, CTabHandle table)
{
    return MakeLocalWorld(world, localRect, 0, table);
}
OSErr CreateGWorldFromPictWithCTable(GWorldPtr* world, PicHandle picture, CTabHandle table)
{
    if (!world || !picture)
        return paramErr;
    return WorldWithDrawing(world, PictureOf(picture).picFrame, table,
                            [picture](const Rect& r) { DrawPicture(picture, &r); });
}
OSErr CreateGWorldFromPicture(GWorldPtr* world, PicHandle picture)
{
    return CreateGWorldFromPictWithCTable(world, picture, nullptr);
}
OSErr CreateGWorldFromPictResourceWithCTable(GWorldPtr* world, int16_t pictureID, CTabHandle table)
{
    if (!world)
        return paramErr;
    *world = nullptr;
    PicHandle picture = GetPicture(pictureID);
    if (!picture)
        return ToolboxResourceError();
    OSErr err = CreateGWorldFromPictWithCTable(world, picture, table);
    // The picture was loaded for this call alone and drawing is finished, so it is freed whether
    // or not the world could be made.
    KillPicture(picture);
    return err;
}
OSErr CreateGWorldFromPictResource(GWorldPtr* world, int16_t pictureID)
{
    return CreateGWorldFromPictResourceWithCTable(world, pictureID, nullptr);
}
OSErr CreateGWorldFromCIcon(GWorldPtr* world, CIconHandle icon)
{
    if (!world || !icon)
        return paramErr;
    return WorldWithDrawing(world, (*icon)->bounds, nullptr, [icon](const Rect& r) { PlotCIcon(&r, icon); });
}
OSErr CreateGWorldFromCIconResource(GWorldPtr* world, int16_t iconID)
{
    if (!world)
        return paramErr;
    *world = nullptr;
    CIconHandle icon = GetCIcon(iconID);
    if (!icon)
        return ToolboxResourceError();
    OSErr err = CreateGWorldFromCIcon(world, icon);
    DisposeCIcon(icon);
    return err;
}
OSErr CreateGWorldFromCIconMask(GWorldPtr* world, CIconHandle icon)
{
    if (!world || !icon)
        return paramErr;
    return WorldWithDrawing(world, (*icon)->bounds, nullptr, [icon](const Rect&) {
        // WorldWithDrawing has made the new world current, so this port is that world. Pixels with
        // a nonzero mask index turn black and the others keep the erased background.
        GrafPtr port = GetQDGlobalsThePort();
        const QImage& mask = (*icon)->mask;
        QPainter painter(&port->pixels);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                if (mask.pixelIndex(x, y))
                    painter.fillRect(x, y, 1, 1, Qt::black);
    });
}
// The picture takes the world's portRect as its frame, and its copy of the pixels has no alpha
// channel. The caller has to free it with KillPicture.
OSErr CreatePictureFromGWorld(GWorldPtr world, PicHandle* picture)
{
    if (!world || !picture)
        return paramErr;
    *picture = NewPicture(world->portRect, world->pixels.convertToFormat(QImage::Format_RGB32));
    return *picture ? OSErr(noErr) : OSErr(memFullErr);
}
// Smooths a world in place by enlarging it fourfold each way and dithering it back down: 100 by 50
// goes through 400 by 200. The enlarged sides are held in 16 bits, so neither side may exceed
// 8191. If the large world can't be made, the original stays as it was.
OSErr AntiAliasGWorld(GWorldPtr world)
{
    if (!world)
        return paramErr;
    Rect large = MakeRect(0, 0, int16_t(RectWidth(world->portRect) * 4), int16_t(RectHeight(world->portRect) * 4));
    GWorldPtr big = nullptr;
    // Unlike MakeWorld, this tries the application heap first. Depth 0 takes the depth from the
    // screens, which may differ from the world's own.
    OSErr err = NewWorldEitherMemory(&big, 0, &large, nullptr, true);
    if (err != noErr)
        return err;
    Rect own = world->portRect;
    CopyBits(world, big, &own, &large, ditherCopy, nullptr);
    CopyBits(big, world, &large, &own, ditherCopy, nullptr);
    DisposeGWorld(big);
    return noErr;
}
