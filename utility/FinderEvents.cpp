// Finder requests through the desktop's file manager and opener.
#include "utility/FinderEvents.h"

#include "utility/plat/DBus.h"
#include "utility/plat/Processes.h"

#include <string>
#include <vector>

namespace
{

// Longest POSIX path we hand on, and its file URL (every byte may be escaped).
constexpr uint32_t kPathCapacity = 4096 + 1;
constexpr uint32_t kURLCapacity = 3 * 4096 + 32;

} // namespace

OSStatus AEFinderUpdateItem(const FSSpec* item)
{
    if (!item)
        return paramErr;
    // The request goes to the item's folder: look it up, so that a missing folder is
    // reported as before. File managers watch their folders (inotify) and redraw on their
    // own, so there is nothing to send.
    FSSpec folder;
    unsigned char noName[1] = {0};
    return FSMakeFSSpec(item->vRefNum, item->parID, noName, &folder);
}

OSStatus AEFinderOpenFSSpec(const FSSpec* item)
{
    if (!item)
        return paramErr;
    std::vector<char> path(kPathCapacity);
    OSStatus err = FSpGetPOSIXPath(item, path.data(), kPathCapacity);
    if (err != noErr)
        return err;
    // The path is absolute, so it can never be taken for an option of the opener.
    const char* xdgOpen[] = {"xdg-open", path.data(), nullptr};
    err = SpawnProcess(xdgOpen, nullptr);
    if (err == fnfErr) {
        const char* gioOpen[] = {"gio", "open", path.data(), nullptr};
        err = SpawnProcess(gioOpen, nullptr);
    }
    return err == fnfErr ? static_cast<OSStatus>(procNotFound) : err;
}

OSStatus AEFinderOpenSelection(const FSSpec* item)
{
    return AEFinderOpenFSSpec(item);
}

OSStatus AEFinderRevealSelection(const FSSpec* item)
{
    if (!item)
        return paramErr;
    FSRef ref;
    OSStatus err = FSpMakeFSRef(item, &ref);
    if (err != noErr)
        return err;
    std::vector<char> url(kURLCapacity);
    err = FSRefMakeFileURL(&ref, url.data(), kURLCapacity);
    if (err != noErr)
        return err;
    korvane::DBusCallOptions options;
    options.timeoutMilliseconds = kFinderRevealTimeoutMilliseconds;
    err = korvane::DBusCallMethod(
        kFileManagerBusName, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
        {korvane::DBusValue::StringArray({std::string(url.data())}), korvane::DBusValue::String("")}, options, nullptr);
    // On success the file manager raises its own window for ShowItems; bringing it forward
    // from here is neither needed nor possible (another program's window).
    return err;
}

// No library call may shut down, restart or suspend the machine, or end every program of
// the session: these requests are not carried out on this platform.
OSStatus AEFinderShutDown()
{
    return errAEEventNotHandled;
}
OSStatus AEFinderRestart()
{
    return errAEEventNotHandled;
}
OSStatus AEFinderSleep()
{
    return errAEEventNotHandled;
}
OSStatus AEFinderQuitAll()
{
    return errAEEventNotHandled;
}
