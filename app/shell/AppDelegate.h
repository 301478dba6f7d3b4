// The application object's delegate: prepares the tag library and the process-wide services at
// start-up, decides at the end of launching between the quick tour and the periodic update check,
// opens the windows the user asked to have opened at launch, answers the application-wide menu
// commands and removes the temporary-files folder at quit.
//
// One AppDelegate lives as long as the program. GUI thread only.
#pragma once

#include "app/common/ControlFunctions.h"
#include "app/shell/MainMenu.h"
#include "desktop/ProductUpdateCheck.h"
#include "utility/plat/Status.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EventLogWindowController;
class EventLogWindow;
class KorvaneWindowController;

// User defaults read at start-up and launch.
inline constexpr char kMP3DefaultExtensionsKey[] = "kMP3DefaultExtensionsKey";
inline constexpr char kMP4DefaultExtensionsKey[] = "kMP4DefaultExtensionsKey";
inline constexpr char kOggDefaultExtensionsKey[] = "kOggDefaultExtensionsKey";
inline constexpr char kFLACDefaultExtensionsKey[] = "kFLACDefaultExtensionsKey";
inline constexpr char kWriteSyncSafeID3v24[] = "kWriteSyncSafeID3v24";
inline constexpr char kDontCheckForUpdatesKey[] = "kDontCheckForUpdatesKey";
inline constexpr char kLastUpdateCheckTimeKey[] = "kLastUpdateCheckTimeKey";
inline constexpr char kOpenNewQuickEditOnLaunchKey[] = "kOpenNewQuickEditOnLaunchKey";
inline constexpr char kHasLaunchedBeforeKey[] = "kHasLaunchedBeforeKey";

// The ID3 writer's option bit: ID3v2.4 frame sizes written sync-safe.
inline constexpr uint32_t kMP3OptionWriteSyncSafeID3v24 = 0x40;

// The open-on-launch keys, in the order their windows open.
QStringList OpenOnLaunchKeys();

// YES during the first launch for this user: decided by the first query in the process (from the
// absence of kHasLaunchedBeforeKey, which that query stores) and the same for the rest of it.
bool IsFirstRunOfApplication();
// Forgets the process's answer (tests).
void ResetFirstRunOfApplicationForTesting();

// The application's event log ("Korvane Event Log"), made with its four header lines by the first
// call and installed as the process-wide log; null only when it could not be made.
std::shared_ptr<EventLogWindowController> GetApplicationEventLog();
// Installs GetApplicationEventLog as the log of the engine's GetGlobalEventLog.
void InstallApplicationEventLog();
// Forgets the log and its window (tests).
void ResetApplicationEventLogForTesting();
// The log's window, made on first use.
EventLogWindow* ApplicationEventLogWindow();

class AppDelegate : public QObject, public MenuTarget, public ProductUpdateCheckDelegateProtocol
{
  public:
    // What start-up calls and what "now" is; tests replace them.
    struct Services {
        std::function<OSStatus()> mediaFileUtilitiesInitialize;
        std::function<OSStatus()> cfStringUtilitiesInitialize;
        std::function<QDateTime()> clock;
        // The update-check URL; empty: ProductUpdateCheck::defaultTargetURLString().
        std::function<QString()> updateCheckURL;
    };
    static Services standardServices();

    // Start-up; null when the tag library cannot be initialised (nothing else is done then).
    static std::shared_ptr<AppDelegate> init(Services services = standardServices());
    ~AppDelegate() override;
    virtual QString className() const { return QStringLiteral("AppDelegate"); }

    // End of launching: quick tour or update check, then the open-on-launch windows and the
    // music player's cache.
    void applicationDidFinishLaunching();
    // kOpenNewQuickEditOnLaunchKey; when true the caller opens an untitled Quick Edit document.
    bool applicationShouldOpenUntitledFile() const;
    // Launch and re-open with no window: an untitled Quick Edit document when the default says so.
    void openUntitledFileIfWanted();
    // The quit path: asks about open documents (false: the quit is cancelled).
    bool applicationShouldTerminate();
    // Removes the temporary-files folder.
    void applicationWillTerminate();

    void createWindow(int tag);
    void showEventLogWindow();
    void checkForUpdates();
    void sendFeedback();
    void savePreferencesObjectForActiveTool(KorvaneWindowController* mainWindowController);
    void showHelpFile();
    // The Quit item, the last window's closing and SIGINT/SIGTERM: quits unless a document
    // question cancels it (the program then calls applicationWillTerminate).
    void terminate();

    // MenuTarget
    bool respondsToMenuAction(const QString& action) const override;
    void performMenuAction(const QString& action, int tag, KorvaneWindowController* mainWindowController) override;
    bool validateMenuItem(const QString& action, int tag, KorvaneWindowController* mainWindowController) const override;

    void productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response) override;

    ProductUpdateCheck* productUpdateCheck() const { return _productUpdateCheck.get(); }
    bool userInitiatedProductUpdateCheck() const { return _userInitiatedProductUpdateCheck; }

    // The feedback page (the build setting KORVANE_FEEDBACK_URL); tests may replace it.
    static QString feedbackURL();
    static void setFeedbackURLForTesting(const QString& url);

  private:
    explicit AppDelegate(Services services);
    void startUpdateCheckOrReport(bool userInitiated);

    Services _services;
    std::shared_ptr<ProductUpdateCheck> _productUpdateCheck;
    bool _userInitiatedProductUpdateCheck = false;
};

// The program's launch: start-up (null when it fails), the end of launching, an untitled Quick
// Edit document when wanted, the paths given on the command line in a media list window, and the
// home window when no window is visible.
std::shared_ptr<AppDelegate> LaunchApplication(const QStringList& paths,
                                               AppDelegate::Services services = AppDelegate::standardServices());
// The home window (the Dashboard, centred; the event log while there is no Dashboard) when no
// window is visible.
void OpenHomeWindowIfNoneVisible(QObject* sender);

// The one delegate of the running program (null before start-up or when it failed).
AppDelegate* SharedAppDelegate();
void SetSharedAppDelegate(AppDelegate* delegate);
