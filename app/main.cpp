// korvane-gui: the desktop application. `korvane-gui [PATH...]` opens the paths in a media list
// window; `korvane-gui --version` prints the version.
#include "app/InstallWindowFactories.h"
#include "app/browsers/iTunesActionWindowController.h"
#include "app/common/ControlFunctions.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/KorvaneWindowController.h"
#include "desktop/AboutBoxWindowController.h"
#include "desktop/ITunesBridge.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/QtMainThread.h"
#include "utility/plat/Processes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int gSignalSocket[2] = {-1, -1};

void QuitOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gSignalSocket[0], &byte, 1);
}

// SIGINT and SIGTERM take the Quit path on the event loop (documents asked, the temporary files
// removed). Installed before anything else, so that an early signal is not lost.
void InstallQuitSignals()
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalSocket) != 0)
        return;
    // A signal the program was started with ignored (nohup, a script's `&`) stays ignored.
    HandleSignalUnlessIgnored(SIGINT, QuitOnSignal);
    HandleSignalUnlessIgnored(SIGTERM, QuitOnSignal);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Korvane %s\n", KORVANE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: korvane-gui [PATH...]\nOpens the desktop application, with the paths in a media "
                        "list window.\n");
            return 0;
        }
    }
    InstallQuitSignals();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtMainThreadInvoker();
    InstallLocalizedStrings();
    InstallWindowFactories();
    // The music player is reached over MPRIS2: saved files are refreshed in it, and its track
    // cache is built, under its panel, when the preferences ask for refreshes.
    ITunesBridgeInstall();
    SetITunesCacheHooks({&ITunesIsRunning, &IsiTunesTrackCacheLoaded, &iTunesActionWindowController::runCachePanel});

    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths += QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();

    std::shared_ptr<AppDelegate> delegate = LaunchApplication(paths);
    if (!delegate) {
        std::fprintf(stderr, "Korvane: the media tag library could not be initialised.\n");
        return 1;
    }
    AppDelegate* target = delegate.get();
    if (gSignalSocket[1] >= 0) {
        auto* notifier = new QSocketNotifier(gSignalSocket[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, target, [target]() {
            char bytes[16];
            [[maybe_unused]] const ssize_t drained = read(gSignalSocket[1], bytes, sizeof bytes);
            target->terminate();
        });
    }
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, target, [target]() { target->terminate(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, target, [target]() {
        target->applicationWillTerminate();
        QApplication::closeAllWindows();
    });

    const int status = app.exec();
    KorvaneWindowController::releaseAllControllers();
    SetSharedAppDelegate(nullptr);
    return status;
}
