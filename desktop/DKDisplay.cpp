/*
 * Controls displays through a replaceable DisplayBackend: capture, mode switches, gamma fades and
 * the cursor. Each DKDisplay keeps the backend it was built with, reports failures as
 * DKDisplayException and remembers the mode and gamma table to go back to. Fades run through
 * setGamma(), which first stores the display's original table in storage shared by the whole
 * process. From there the tables are put back at normal exit, on SIGINT or SIGTERM, or on request.
 * gMutex guards the shared backend, the cached main display and the saving of tables.
 */
#include "desktop/DKDisplay.h"

#include "desktop/Geometry.h"
#include "utility/plat/Processes.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace {

// Limits both the list of displays and the number of original gamma tables that can be kept.
constexpr uint32_t kMaxDisplays = 50;

std::mutex gMutex;
std::shared_ptr<DisplayBackend> gBackend;
std::shared_ptr<DKDisplay> gMainDisplay;

// The gamma each display had before this process first changed it. Kept in fixed storage, so
// that the signal handler reads it without allocating.
struct SavedGamma {
    CGDirectDisplayID display;
    _DKGammaTable table;
};
SavedGamma gSaved[kMaxDisplays];
volatile sig_atomic_t gSavedCount = 0;
DisplayBackend* gSavedBackend = nullptr;   // the backend the tables came from
// Keeps the backend alive for as long as the raw pointer above refers to it, even after
// setBackend() has replaced it.
std::shared_ptr<DisplayBackend> gSavedBackendOwner;
struct sigaction gOldInt, gOldTerm;

// Takes no lock: the signal handler may interrupt a thread that holds gMutex, and waiting for it
// there would hang. Other callers hold the mutex themselves. The entries stay in place, so a later
// call restores them again.
void RestoreSaved()
{
    DisplayBackend* backend = gSavedBackend;
    if (!backend)
        return;
    for (sig_atomic_t i = 0; i < gSavedCount; ++i)
        backend->setGamma(gSaved[i].display, gSaved[i].table);
}

void OnSignal(int signal)
{
    RestoreSaved();
    // Puts back the earlier disposition first, so that the raised signal reaches it and not this
    // handler again. With the default one, the process still ends by the signal.
    sigaction(signal, signal == SIGINT ? &gOldInt : &gOldTerm, nullptr);
    raise(signal);
}

void InstallRestoreHandlers()
{
    // A second installation would record OnSignal itself as the old handler. A plain bool is
    // enough, because the caller, rememberOriginalGamma(), holds gMutex.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Exit functions run in reverse order of registration, so this one runs before the destructors
    // of globals that were set up earlier.
    std::atexit(&DKDisplayRestoreOriginalGamma);
    // A signal the program was started with ignored (nohup, a script's `&`) stays ignored.
    HandleSignalUnlessIgnored(SIGINT, &OnSignal, 0, &gOldInt);
    HandleSignalUnlessIgnored(SIGTERM, &OnSignal, 0, &gOldTerm);
}

// A missing key counts as 0.
int ModeValue(const QVariantMap& mode, const char* key) { return mode.value(QString::fromLatin1(key)).toInt(); }

// Every entry of a channel gets the same value, so each input level comes out as this one colour
// and the whole screen fills with it. Alpha plays no part.
_DKGammaTable ColorTable(const QColor& color)
{
    _DKGammaTable table;
    table.red.fill(static_cast<float>(color.redF()));
    table.green.fill(static_cast<float>(color.greenF()));
    table.blue.fill(static_cast<float>(color.blueF()));
    return table;
}

} // namespace

double UnavailableDisplayBackend::now()
{
    // A steady clock, so that setting the system time cannot stretch or cut short a fade.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The text is built from the members, since the parameters have been moved from. This relies on
// name_ and reason_ being declared before whatText_.
DKDisplayException::DKDisplayException(QString name, QString reason, CGError code)
    : name_(std::move(name)), reason_(std::move(reason)), code_(code),
      whatText_((name_ + QStringLiteral(": ") + reason_).toStdString())
{
}

QVariantMap DKDisplayException::userInfo() const { return {{QStringLiteral("CoreGraphicsErrorNum"), code_}}; }

// The cached main display is dropped because it holds the old backend; the next mainDisplay()
// builds one on the new backend. DKDisplay objects held elsewhere keep the backend they have.
void DKDisplay::setBackend(std::shared_ptr<DisplayBackend> backend)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gBackend = std::move(backend);
    gMainDisplay.reset();
}

std::shared_ptr<DisplayBackend> DKDisplay::backend()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gBackend)
        gBackend = DisplayBackendForSystem();
    return gBackend;
}

// Always throws, so callers need no return after it. The code is printed as unsigned: -1 would
// read 4294967295.
void DKDisplay::raiseException(const QString& name, const QString& functionName, CGError error)
{
    throw DKDisplayException(name,
                             QStringLiteral("%1 returned an error (%2).").arg(functionName).arg(static_cast<uint32_t>(error)),
                             error);
}

std::vector<std::shared_ptr<DKDisplay>> DKDisplay::displays()
{
    std::vector<CGDirectDisplayID> ids;
    CGError error = backend()->activeDisplays(kMaxDisplays, &ids);
    if (error)
        raiseException(QStringLiteral("DKGetActiveDisplayListFailedException"), QStringLiteral("CGGetActiveDisplayList()"),
                       error);
    // Makes new objects on each call, also for the main display, whose cached object is not used
    // here.
    std::vector<std::shared_ptr<DKDisplay>> result;
    for (size_t i = 0; i < ids.size() && i < kMaxDisplays; ++i)
        result.push_back(initWithDisplay(ids[i]));
    return result;
}

std::shared_ptr<DKDisplay> DKDisplay::mainDisplay() { return initWithMainDisplay(); }

std::shared_ptr<DKDisplay> DKDisplay::initWithDisplay(CGDirectDisplayID display)
{
    return std::shared_ptr<DKDisplay>(new DKDisplay(display, backend()));
}

std::shared_ptr<DKDisplay> DKDisplay::initWithMainDisplay()
{
    // Fetched before the lock is taken, because backend() locks gMutex itself and the mutex is not
    // recursive.
    std::shared_ptr<DisplayBackend> b = backend();
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gMainDisplay)
        gMainDisplay = std::shared_ptr<DKDisplay>(new DKDisplay(b->mainDisplay(), b));
    return gMainDisplay;
}

DKDisplay::DKDisplay(CGDirectDisplayID display, std::shared_ptr<DisplayBackend> backend)
    : _displayID(display), _backend(std::move(backend))
{
}

DKDisplay::~DKDisplay()
{
    // A display still captured is released with the kind of capture it had; the destructor
    // reports no failure.
    try {
        // Exceptions must not leave a destructor, yet both release methods can throw, hence the
        // catch around them.
        if (isCaptured()) {
            if (_didCaptureAll)
                uncaptureAll();
            else
                uncapture();
        }
    } catch (const DKDisplayException&) {
    }
}

QString DKDisplay::description() const
{
    return QStringLiteral("ID: %1, Frame: (%2)").arg(static_cast<int>(_displayID)).arg(NSStringFromRect(frame()));
}

void DKDisplay::capture()
{
    if (CGError error = _backend->capture(_displayID))
        raiseException(QStringLiteral("DKDisplayCaptureFailedException"), QStringLiteral("CGDisplayCapture()"), error);
}

void DKDisplay::captureAll()
{
    if (CGError error = _backend->captureAll())
        raiseException(QStringLiteral("DKCaptureAllDisplaysFailedException"), QStringLiteral("CGCaptureAllDisplays()"),
                       error);
    // Set only after success; the destructor uses it to choose between uncaptureAll() and
    // uncapture().
    _didCaptureAll = true;
}

void DKDisplay::captureWithWidth(int width, int height, int colors)
{
    // The mode is read before the switch, so that uncapture() can bring it back through
    // restoreDisplayMode().
    _oldDisplayMode = currentMode();
    capture();
    switchToWidth(width, height, colors);
}

void DKDisplay::captureAllWithWidth(int width, int height, int colors)
{
    _oldDisplayMode = currentMode();
    captureAll();
    switchToWidth(width, height, colors);
}

bool DKDisplay::isCaptured() const { return _backend->isCaptured(_displayID); }

void DKDisplay::uncapture()
{
    // The old mode comes back while the display is still captured. If that switch throws, the
    // release below is not reached.
    restoreDisplayMode();
    if (CGError error = _backend->release(_displayID))
        raiseException(QStringLiteral("DKDisplayReleaseFailedException"), QStringLiteral("CGDisplayRelease()"), error);
}

void DKDisplay::uncaptureAll()
{
    restoreDisplayMode();
    if (CGError error = _backend->releaseAll())
        raiseException(QStringLiteral("DKReleaseAllDisplaysFailedException"), QStringLiteral("CGReleaseAllDisplays()"),
                       error);
    _didCaptureAll = false;
}

_DKGammaTable DKDisplay::gamma() const
{
    _DKGammaTable table;
    if (CGError error = _backend->gamma(_displayID, &table))
        raiseException(QStringLiteral("DKGetDisplayTransferByTableFaileDException"),
                       QStringLiteral("CGGetDisplayTransferByTable()"), error);
    return table;
}

void DKDisplay::rememberOriginalGamma()
{
    std::lock_guard<std::mutex> lock(gMutex);
    // The table holds entries of one backend at a time, since display IDs mean something only to
    // the backend that gave them.
    if (gSavedBackend && gSavedBackend != _backend.get()) {
        // Another backend now: what was saved belongs to the old one, which puts it back first.
        RestoreSaved();
        gSavedCount = 0;
    }
    // Only the first table seen for a display counts as its original. Later calls, such as the
    // steps of a fade, would save an already changed one.
    for (sig_atomic_t i = 0; i < gSavedCount; ++i)
        if (gSaved[i].display == _displayID)
            return;
    if (gSavedCount >= static_cast<sig_atomic_t>(kMaxDisplays))
        return;
    _DKGammaTable table;
    // A table that cannot be read is not saved, and setGamma() still goes ahead; the same holds
    // when the storage is full.
    if (_backend->gamma(_displayID, &table))
        return;
    gSavedBackendOwner = _backend;
    gSavedBackend = _backend.get();
    gSaved[gSavedCount].display = _displayID;
    gSaved[gSavedCount].table = table;
    // Raised last, once the entry is filled, because RestoreSaved() reads every entry below the
    // count.
    gSavedCount = gSavedCount + 1;
    InstallRestoreHandlers();
}

void DKDisplay::setGamma(const _DKGammaTable& table)
{
    // Must come before the change, or the changed table would be saved as the original.
    rememberOriginalGamma();
    if (CGError error = _backend->setGamma(_displayID, table))
        raiseException(QStringLiteral("DKSetDisplayTransferByTableFailedException"),
                       QStringLiteral("CGSetDisplayTransferByTable()"), error);
}

void DKDisplay::fadeToGamma(const _DKGammaTable& table) { fadeToGammaInSeconds(table, _fadeSeconds); }

// Moves each table entry in a straight line from the current gamma to the target, by elapsed time
// and not by a fixed number of steps. With 2 seconds, 0.5 seconds in, the fraction is 0.25, so an
// entry going from 1.0 to 0.0 stands at 0.75. With zero or negative seconds the loop is skipped,
// which also avoids dividing by zero, and the target is set at once.
void DKDisplay::fadeToGammaInSeconds(const _DKGammaTable& target, float seconds)
{
    const double start = _backend->now();
    const double end = start + seconds;
    _oldGammaTable = gamma();
    const _DKGammaTable old = _oldGammaTable;
    for (double now = _backend->now(); now < end; now = _backend->now()) {
        const float fraction = static_cast<float>((now - start) / seconds);
        _DKGammaTable step;
        for (int i = 0; i < kGammaTableSize; ++i) {
            step.red[i] = old.red[i] + (target.red[i] - old.red[i]) * fraction;
            step.green[i] = old.green[i] + (target.green[i] - old.green[i]) * fraction;
            step.blue[i] = old.blue[i] + (target.blue[i] - old.blue[i]) * fraction;
        }
        setGamma(step);
    }
    // The loop ends before the fraction reaches 1, so the exact target is set here.
    setGamma(target);
    _isFaded = true;
}

void DKDisplay::fadeToColor(const QColor& color) { fadeToColorInSeconds(color, _fadeSeconds); }

void DKDisplay::fadeToColorInSeconds(const QColor& color, float seconds) { fadeToGammaInSeconds(ColorTable(color), seconds); }

void DKDisplay::fadeIn() { fadeInInSeconds(_fadeSeconds); }

void DKDisplay::fadeInInSeconds(float seconds)
{
    if (!_isFaded)
        return;
    // A copy is needed: fadeToGammaInSeconds() takes its target by reference and overwrites
    // _oldGammaTable with the current gamma, which would make the target equal to the start.
    _DKGammaTable back = _oldGammaTable;
    fadeToGammaInSeconds(back, seconds);
    // Cleared here because the fade just made has set it again. A second fadeIn() then does
    // nothing.
    _isFaded = false;
}

void DKDisplay::fadeToBlackInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(0, 0, 0, 0), s); }
void DKDisplay::fadeToRedInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(1, 0, 0), s); }
void DKDisplay::fadeToGreenInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(0, 1, 0), s); }
void DKDisplay::fadeToBlueInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(0, 0, 1), s); }
void DKDisplay::fadeToCyanInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(0, 1, 1), s); }
void DKDisplay::fadeToYellowInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(1, 1, 0), s); }
void DKDisplay::fadeToMagentaInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(1, 0, 1), s); }
void DKDisplay::fadeToOrangeInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(1, 0.5, 0), s); }
void DKDisplay::fadeToPurpleInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(0.5, 0, 0.5), s); }
void DKDisplay::fadeToBrownInSeconds(float s) { fadeToColorInSeconds(QColor::fromRgbF(0.6, 0.4, 0.2), s); }

void DKDisplay::hideCursor()
{
    if (CGError error = _backend->hideCursor(_displayID))
        raiseException(QStringLiteral("DKHideCursorFailedException"), QStringLiteral("CGDisplayHideCursor()"), error);
}

void DKDisplay::showCursor()
{
    if (CGError error = _backend->showCursor(_displayID))
        raiseException(QStringLiteral("DKShowCursorFailedException"), QStringLiteral("CGDisplayShowCursor()"), error);
}

void DKDisplay::moveCursorToPoint(QPointF point)
{
    // Turns a y measured from the bottom into one measured from the top: on a display 1080 high,
    // 100 becomes 980.
    point.setY(frame().height() - point.y());
    if (CGError error = _backend->moveCursor(_displayID, point))
        raiseException(QStringLiteral("DKMoveCursorToPointFailedException"), QStringLiteral("CGDisplayMoveCursorToPoint()"),
                       error);
}

int DKDisplay::shieldingWindowLevel() const { return _backend->shieldingWindowLevel(); }
QRectF DKDisplay::frame() const { return _backend->bounds(_displayID); }
int DKDisplay::colors() const { return ModeValue(currentMode(), "BitsPerPixel"); }
QVariantMap DKDisplay::currentMode() const { return _backend->currentMode(_displayID); }
QList<QVariantMap> DKDisplay::availableModes() const { return _backend->availableModes(_displayID); }

QVariantMap DKDisplay::bestModeForWidth(int width, int height, int colors, bool* gotExactMode) const
{
    // An exact mode when there is one; else the smallest mode of the depth (any depth when that
    // has none) that holds the size; else the largest.
    QList<QVariantMap> modes = availableModes();
    QVariantMap best;
    bool exact = false;
    for (const QVariantMap& mode : modes)
        if (ModeValue(mode, "Width") == width && ModeValue(mode, "Height") == height &&
            ModeValue(mode, "BitsPerPixel") == colors) {
            best = mode;
            exact = true;
            break;
        }
    if (!exact) {
        QList<QVariantMap> candidates;
        for (const QVariantMap& mode : modes)
            if (ModeValue(mode, "BitsPerPixel") == colors)
                candidates << mode;
        if (candidates.isEmpty())
            candidates = modes;
        // Computed in 64 bits, so that large sizes cannot overflow an int.
        auto area = [](const QVariantMap& m) { return int64_t(ModeValue(m, "Width")) * ModeValue(m, "Height"); };
        // A mode that holds the size beats one that does not; among holders the smaller area wins,
        // among the rest the larger. For 800 x 500 with modes 640 x 480, 1600 x 1200 and 1024 x
        // 768, the first is taken as a start, the second replaces it because it holds the size,
        // and the third wins as the smaller holder. On equal areas the earlier mode stays.
        for (const QVariantMap& mode : candidates) {
            bool holds = ModeValue(mode, "Width") >= width && ModeValue(mode, "Height") >= height;
            bool bestHolds = !best.isEmpty() && ModeValue(best, "Width") >= width && ModeValue(best, "Height") >= height;
            if (best.isEmpty() || (holds && (!bestHolds || area(mode) < area(best))) ||
                (!holds && !bestHolds && area(mode) > area(best)))
                best = mode;
        }
    }
    // Still empty only when no usable mode was listed, since the first candidate is otherwise
    // taken.
    if (best.isEmpty())
        raiseException(QStringLiteral("DKDisplayBestModeForParametersFailedException"),
                       QStringLiteral("CGDisplayBestModeForParameters()"), kDisplayNotImplemented);
    if (gotExactMode)
        *gotExactMode = exact;
    return best;
}

bool DKDisplay::hasResolutionWidth(int width, int height, int colors) const
{
    for (const QVariantMap& mode : availableModes())
        if (ModeValue(mode, "Width") == width && ModeValue(mode, "Height") == height &&
            ModeValue(mode, "BitsPerPixel") == colors)
            return true;
    return false;
}

// Switches to the nearest mode even without an exact match; false then means that the display now
// shows another size or depth than asked for.
bool DKDisplay::switchToWidth(int width, int height, int colors)
{
    bool exact = false;
    QVariantMap mode = bestModeForWidth(width, height, colors, &exact);
    switchToMode(mode);
    return exact;
}

bool DKDisplay::switchToWidth(int width, int height) { return switchToWidth(width, height, colors()); }

bool DKDisplay::switchToColors(int colors)
{
    QVariantMap mode = currentMode();
    return switchToWidth(ModeValue(mode, "Width"), ModeValue(mode, "Height"), colors);
}

void DKDisplay::switchToMode(const QVariantMap& mode)
{
    if (CGError error = _backend->switchToMode(_displayID, mode))
        raiseException(QStringLiteral("DKDisplaySwitchToModeFailedException"), QStringLiteral("CGDisplaySwitchToMode()"),
                       error);
}

void DKDisplay::restoreDisplayMode()
{
    if (_oldDisplayMode.isEmpty())
        return;
    // Copied and cleared before the switch, so that the mode is restored once at most and a later
    // uncapture() does not try again after a failure.
    QVariantMap mode = _oldDisplayMode;
    _oldDisplayMode.clear();
    switchToMode(mode);
}

// Also runs as the exit function. The tables stay stored, so it can be called repeatedly, and
// without any saved table it does nothing.
void DKDisplayRestoreOriginalGamma()
{
    std::lock_guard<std::mutex> lock(gMutex);
    RestoreSaved();
}
