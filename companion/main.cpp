// larkspin: the now-playing companion. Shows the music player's current track in a small window
// above the others; settings live in $XDG_CONFIG_HOME/Korvane/Larkspin.plist.
#include "companion/AppDelegate.h"
#include "companion/SingleInstance.h"
#include "desktop/DKDisplay.h"
#include "desktop/ITunesBridge.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/QtMainThread.h"
#include "engine/UserDefaults.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspin"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvane/companion/larkspin.png")));
    UserDefaults::setStandardApplicationName(QStringLiteral("Larkspin"));
    InstallQtMainThreadInvoker();
    InstallLocalizedStrings();
    ITunesBridgeInstall();

    // A second start activates the running companion and ends.
    AppDelegate* running = nullptr;
    SingleInstance single;
    if (single.start([&running] {
            if (running)
                running->applicationDidBecomeActive();
        }) == SingleInstance::Role::kOtherActivated)
        return 0;

    AppDelegate delegate;
    running = &delegate;
    delegate.applicationDidFinishLaunching();
    int status = app.exec();
    DKDisplayRestoreOriginalGamma();
    return status;
}
