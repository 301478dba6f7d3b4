/*
 * Hands links and files to the desktop's default handlers through one replaceable process-wide
 * object; the atomic pointer holds an installed replacement, and null selects the built-in one.
 */
#include "desktop/Workspace.h"

#include "engine/NativePaths.h"

#include <QDesktopServices>

#include <atomic>

namespace {
std::atomic<Workspace*> gWorkspace{nullptr};
} // namespace

bool Workspace::isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

Workspace* Workspace::sharedWorkspace()
{
    // Built on the first call, thread-safely, so the fallback exists as soon as a caller needs it.
    static DesktopServicesWorkspace standard;
    Workspace* installed = gWorkspace.load();
    return installed ? installed : &standard;
}

void Workspace::setSharedWorkspace(Workspace* workspace)
{
    gWorkspace.store(workspace);
}

bool DesktopServicesWorkspace::openURL(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool DesktopServicesWorkspace::openFile(const QString& path)
{
    return !path.isEmpty() && QDesktopServices::openUrl(UrlFromNativePath(path));
}
