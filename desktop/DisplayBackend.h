// What DKDisplay needs of the display system: the active displays, capture and release, modes,
// gamma transfer tables, the cursor and a clock. Every call answers a status (0 = success,
// otherwise an error code such as kDisplayNotImplemented). DisplayBackendForSystem() gives the
// X11 implementation (RandR and XFixes) when an X display is reachable, else one whose every
// call answers kDisplayNotImplemented.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

typedef uint32_t CGDirectDisplayID;
typedef int32_t CGError;

inline constexpr CGError kDisplayNotImplemented = 1006;
inline constexpr int kGammaTableSize = 256;

struct _DKGammaTable {
    std::array<float, kGammaTableSize> red{};
    std::array<float, kGammaTableSize> green{};
    std::array<float, kGammaTableSize> blue{};
    bool operator==(const _DKGammaTable&) const = default;
};

class DisplayBackend
{
  public:
    virtual ~DisplayBackend() = default;
    virtual CGError activeDisplays(uint32_t maxDisplays, std::vector<CGDirectDisplayID>* displays) = 0;
    virtual CGDirectDisplayID mainDisplay() = 0;
    virtual CGError capture(CGDirectDisplayID display) = 0;
    virtual CGError captureAll() = 0;
    virtual CGError release(CGDirectDisplayID display) = 0;
    virtual CGError releaseAll() = 0;
    virtual bool isCaptured(CGDirectDisplayID display) = 0;
    virtual CGError gamma(CGDirectDisplayID display, _DKGammaTable* table) = 0;
    virtual CGError setGamma(CGDirectDisplayID display, const _DKGammaTable& table) = 0;
    virtual CGError hideCursor(CGDirectDisplayID display) = 0;
    virtual CGError showCursor(CGDirectDisplayID display) = 0;
    // The point in the display's own coordinates, origin at the top left.
    virtual CGError moveCursor(CGDirectDisplayID display, QPointF point) = 0;
    virtual QRectF bounds(CGDirectDisplayID display) = 0;
    // Modes are dictionaries with "Width", "Height", "BitsPerPixel" and "RefreshRate".
    virtual QVariantMap currentMode(CGDirectDisplayID display) = 0;
    virtual QList<QVariantMap> availableModes(CGDirectDisplayID display) = 0;
    virtual CGError switchToMode(CGDirectDisplayID display, const QVariantMap& mode) = 0;
    virtual int shieldingWindowLevel() = 0;
    // Seconds on a steady clock (fades are timed by it).
    virtual double now() = 0;
};

// Answers kDisplayNotImplemented (or nothing) to everything.
class UnavailableDisplayBackend : public DisplayBackend
{
  public:
    CGError activeDisplays(uint32_t, std::vector<CGDirectDisplayID>*) override { return kDisplayNotImplemented; }
    CGDirectDisplayID mainDisplay() override { return 0; }
    CGError capture(CGDirectDisplayID) override { return kDisplayNotImplemented; }
    CGError captureAll() override { return kDisplayNotImplemented; }
    CGError release(CGDirectDisplayID) override { return kDisplayNotImplemented; }
    CGError releaseAll() override { return kDisplayNotImplemented; }
    bool isCaptured(CGDirectDisplayID) override { return false; }
    CGError gamma(CGDirectDisplayID, _DKGammaTable*) override { return kDisplayNotImplemented; }
    CGError setGamma(CGDirectDisplayID, const _DKGammaTable&) override { return kDisplayNotImplemented; }
    CGError hideCursor(CGDirectDisplayID) override { return kDisplayNotImplemented; }
    CGError showCursor(CGDirectDisplayID) override { return kDisplayNotImplemented; }
    CGError moveCursor(CGDirectDisplayID, QPointF) override { return kDisplayNotImplemented; }
    QRectF bounds(CGDirectDisplayID) override { return {}; }
    QVariantMap currentMode(CGDirectDisplayID) override { return {}; }
    QList<QVariantMap> availableModes(CGDirectDisplayID) override { return {}; }
    CGError switchToMode(CGDirectDisplayID, const QVariantMap&) override { return kDisplayNotImplemented; }
    int shieldingWindowLevel() override { return 0; }
    double now() override;
};

std::shared_ptr<DisplayBackend> DisplayBackendForSystem();
