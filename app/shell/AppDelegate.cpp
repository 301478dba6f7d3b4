/*
 * Runs the application's life from start-up to quit. LaunchApplication has AppDelegate::init
 * prepare the libraries, the event log and the update check, publishes the delegate to
 * SharedAppDelegate and the main menu, and then opens the launch windows. After that, menu
 * commands arrive as action names in performMenuAction, and the update check reports back through
 * productUpdateCheckComplete. The delegate pointer, the first-run answer and the event log with
 * its window are process-wide state in this namespace, each filled on first use or by a setter.
 * Quitting is two-phase: applicationShouldTerminate asks every question first, and only then does
 * terminate close documents.
 */
#include "app/shell/AppDelegate.h"

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/shell/KorvaneToolWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/AboutBoxWindowController.h"
#include "desktop/Beep.h"
#include "desktop/FileChooser.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "desktop/SettingsFile.h"
#include "desktop/Workspace.h"
#include "engine/EventLog.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "engine/widgets/EventLogWindow.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>

#include <cmath>
#include <optional>

#ifndef KORVANE_FEEDBACK_URL
// A build that defines this must give a string literal, because feedbackURL() wraps it in
// QStringLiteral.
#define KORVANE_FEEDBACK_URL ""
#endif

namespace
{

constexpr char kProcessName[] = "Korvane";

// Not owned: LaunchApplication's caller holds the shared_ptr, and the destructor clears this
// pointer.
AppDelegate* gSharedAppDelegate = nullptr;
// Empty until the first query. The answer must be kept, because that query also stores the key it
// was derived from.
std::optional<bool> gFirstRun;
// An optional rather than a plain string, so that a test can also replace the page with an empty
// URL.
std::optional<QString> gFeedbackURLForTesting;

// Never destroyed, so that no window outlives the application object in a static destructor.
std::shared_ptr<EventLogWindowController>& gEventLog = *new std::shared_ptr<EventLogWindowController>;
// Made by ApplicationEventLogWindow() and deleted only by ResetApplicationEventLogForTesting().
EventLogWindow*& gEventLogWindow = *new EventLogWindow*(nullptr);

// Pairs a user default with the window it opens at the end of launching.
struct LaunchWindow {
    const char* key;
    std::function<void(QObject* sender)> open;
};

// The order of the entries is the order in which the windows open, and also the order
// OpenOnLaunchKeys() reports. The table is built once, on the first call, so the returned
// reference stays valid.
const std::vector<LaunchWindow>& LaunchWindows()
{
    static const std::vector<LaunchWindow> table = {
        {"kOpenMediaScrubbertOnLaunchKey", [](QObject* s) { OpenMediaListWindow(s, std::nullopt); }},
        {"kOpenArtworkSearchOnLaunchKey", [](QObject* s) { OpenArtworkSearchWindow(s, QString(), QString(), -1); }},
        {"kOpenAlbumRolodexOnLaunchKey", [](QObject* s) { OpenAlbumRolodexWindow(s, QString()); }},
        {"kOpenCatalogerOnLaunchKey", [](QObject* s) { OpenCatalogCreatorWindow(s, QString()); }},
        {"kOpenConvertFilenamesToDataOnLaunchKey", [](QObject* s) { OpenConvertFilenamesToDataWindow(s, QString()); }},
        {"kOpenDataChangerOnLaunchKey", [](QObject* s) { OpenDataChangerWindow(s, QString()); }},
        {"kOpenDashboardOnLaunchKey", [](QObject* s) { OpenDashboardWindow(s, false); }},
        {"kOpenDuplicateFinderOnLaunchKey", [](QObject* s) { OpenDuplicateFinderWindow(s, QString()); }},
        {"kOpenOrganizerOnLaunchKey", [](QObject* s) { OpenOrganizerWindow(s, QString()); }},
        {"kOpenMultipleQuickEditOnLaunchKey",
         [](QObject* s) { OpenMultipleFileQuickEditWindow(s, std::nullopt, false, false); }},
        {"kOpenTrackNumbererOnLaunchKey", [](QObject* s) { OpenTrackNumbererWindow(s, QString()); }},
        {"kOpenToolbarOnLaunchKey", [](QObject* s) { OpenToolbarWindow(s); }},
        {"kOpenFreeDBTaggerOnLaunchKey", [](QObject* s) { OpenFreeDBQueryWindow(s, std::nullopt); }},
        {"kOpenFileRenamerOnLaunchKey", [](QObject* s) { OpenFileRenamerWindow(s, QString()); }},
        {"kOpenEventLogOnLaunchKey",
         [](QObject*) {
             // The log window is reached through the shared delegate instead of the sender, so
             // this entry does nothing until SetSharedAppDelegate has been called.
             if (AppDelegate* delegate = SharedAppDelegate())
                 delegate->showEventLogWindow();
         }},
        {"kOpenDataRemoverOnLaunchKey", [](QObject* s) { OpenDataRemoverWindow(s, QString()); }},
        {"kOpenMediaConverterOnLaunchKey", [](QObject* s) { OpenMusicConverterWindow(s, QString()); }},
        {"kOpenToolChainManagerOnLaunchKey", [](QObject* s) { OpenToolChainWindow(s, QString()); }},
    };
    return table;
}

QString Key(const char* key) { return QString::fromLatin1(key); }

// An informational panel with the title " " and the default button only.
void ShowPlainPanelText(const QString& text)
{
    Prompter::sharedPrompter()->runAlert(nullptr, QStringLiteral(" "), text, QString(), QString(), QString(),
                                         Prompter::kStyleInformational);
}

void ShowPlainPanel(const char* textKey)
{
    ShowPlainPanelText(LocalizedString(textKey));
}

// A check the user asked for that failed with `status`, with its cause in words.
void ShowUpdateCheckFailure(OSStatus status)
{
    ShowPlainPanelText(
        MessageWithStatusCause(LocalizedString("kUpdateCheckFailedExtendedKey"), status, StatusCauseUse::kRequest));
}

} // namespace

// Derived from the launch table, so a window added there appears here without a second list to
// maintain.
QStringList OpenOnLaunchKeys()
{
    QStringList keys;
    for (const LaunchWindow& entry : LaunchWindows())
        keys += Key(entry.key);
    return keys;
}

bool IsFirstRunOfApplication()
{
    // Later queries skip this block. Without the cached answer, the second query of a first launch
    // would find the key written below and answer false.
    if (!gFirstRun) {
        // A settings file that is there but could not be read was left by an earlier launch.
        gFirstRun =
            !SettingsFileUnread() && !NSUserDefaultsExtensions::objectForKey(Key(kHasLaunchedBeforeKey)).isValid();
        NSUserDefaultsExtensions::setBool(true, Key(kHasLaunchedBeforeKey));
    }
    return *gFirstRun;
}

void ResetFirstRunOfApplicationForTesting() { gFirstRun.reset(); }

std::shared_ptr<EventLogWindowController> GetApplicationEventLog()
{
    // The header lines are written once, when the log is made. A failed creation is not
    // remembered, so the next call tries again.
    if (gEventLog)
        return gEventLog;
    gEventLog = EventLogWindowController::eventLogWithName(QStringLiteral("%1 Event Log").arg(kProcessName), 0);
    if (!gEventLog)
        return nullptr;
    gEventLog->addStandardLogEntryString("Process: %s %s", kProcessName, qUtf8Printable(ApplicationVersionString()));
    gEventLog->addStandardLogEntryString("Operating System: %s", qUtf8Printable(QSysInfo::prettyProductName()));
    gEventLog->addStandardLogEntryString("Host: %s", qUtf8Printable(QSysInfo::machineHostName()));
    gEventLog->addStandardLogEntryString("Date: %s\n",
                                         qUtf8Printable(QDateTime::currentDateTime().toString(Qt::ISODate)));
    return gEventLog;
}

void InstallApplicationEventLog() { SetGlobalEventLogAccessor([] { return GetApplicationEventLog(); }); }

void ResetApplicationEventLogForTesting()
{
    // The window goes before the log it was made from. Both pointers end up null, so the next use
    // makes a fresh pair.
    delete gEventLogWindow;
    gEventLogWindow = nullptr;
    gEventLog.reset();
}

EventLogWindow* ApplicationEventLogWindow()
{
    // Without a log no window is made, and the callers treat null as nothing to show.
    if (!gEventLogWindow) {
        std::shared_ptr<EventLogWindowController> log = GetApplicationEventLog();
        if (!log)
            return nullptr;
        gEventLogWindow = new EventLogWindow(log);
        MainMenu::installMenuBar(gEventLogWindow);
        // Kept on its screen, as the other windows are, wherever it was left.
        gEventLogWindow->setPlacementForShowing(PlaceWindowOnScreenForShowing);
    }
    return gEventLogWindow;
}

AppDelegate* SharedAppDelegate() { return gSharedAppDelegate; }

void SetSharedAppDelegate(AppDelegate* delegate) { gSharedAppDelegate = delegate; }

// ---- start-up ----

AppDelegate::Services AppDelegate::standardServices()
{
    // updateCheckURL stays empty here, which makes init() fall back on the default URL of
    // ProductUpdateCheck.
    Services services;
    services.mediaFileUtilitiesInitialize = [] { return MediaFileUtilitiesInitialize(); };
    services.cfStringUtilitiesInitialize = [] { return CFStringUtilitiesInitialize(); };
    services.clock = [] { return QDateTime::currentDateTime(); };
    return services;
}

AppDelegate::AppDelegate(Services services) : _services(std::move(services)) {}

AppDelegate::~AppDelegate()
{
    // Each registration is cleared only if it still names this object, so destroying an old
    // delegate does not unregister a newer one.
    if (gSharedAppDelegate == this)
        gSharedAppDelegate = nullptr;
    if (MainMenu::applicationTarget() == this)
        MainMenu::setApplicationTarget(nullptr);
}

std::shared_ptr<AppDelegate> AppDelegate::init(Services services)
{
    // This has to come first: on failure nothing has been changed yet, neither options nor log nor
    // delegate. An empty function counts as success, since calling one would throw.
    if (services.mediaFileUtilitiesInitialize && services.mediaFileUtilitiesInitialize() != 0)
        return nullptr;

    const struct {
        const char* key;
        MediaFileType type;
    } extensionLists[] = {
        {kMP3DefaultExtensionsKey, kMediaFileTypeMP3},
        {kMP4DefaultExtensionsKey, kMediaFileTypeMP4},
        {kOggDefaultExtensionsKey, kMediaFileTypeOgg},
        {kFLACDefaultExtensionsKey, kMediaFileTypeFLAC},
    };
    // A type without a stored value keeps the extension list it already has. The UTF-8 bytes
    // passed on are a temporary that ends with the statement.
    for (const auto& list : extensionLists) {
        const QVariant stored = NSUserDefaultsExtensions::objectForKey(Key(list.key));
        if (stored.isValid())
            MediaFileSetFilenameExtensionList(list.type, stored.toString().toUtf8().constData());
    }

    // Sync-safe ID3v2.4 sizes unless the user asked for the old form: other readers (and ours)
    // misread the other form.
    uint32_t options = MP3GetOptions();
    if (NSUserDefaultsExtensions::boolForKeyWithDefault(Key(kWriteSyncSafeID3v24), true))
        options |= kMP3OptionWriteSyncSafeID3v24;
    else
        options &= ~kMP3OptionWriteSyncSafeID3v24;
    // Only bit 0x40 differs from what was read, so the other options survive: 0x03 becomes 0x43
    // with the setting on, and 0x43 becomes 0x03 with it off.
    MP3SetOptions(options);

    // The services are moved into the delegate here, so from this point on they must be read
    // through delegate->_services.
    std::shared_ptr<AppDelegate> delegate(new AppDelegate(std::move(services)));
    delegate->_userInitiatedProductUpdateCheck = false;
    InstallApplicationEventLog();
    // The result is dropped on purpose: the call makes the log now, so its header lines, with the
    // start date, come ahead of later entries.
    GetGlobalEventLog();
    const QString url = delegate->_services.updateCheckURL ? delegate->_services.updateCheckURL()
                                                           : ProductUpdateCheck::defaultTargetURLString();
    delegate->_productUpdateCheck = ProductUpdateCheck::initWithTargetURLString(url, delegate.get(), nullptr);
    // Unlike a failure of the tag library, a failure here is only logged and start-up goes on.
    if (delegate->_services.cfStringUtilitiesInitialize) {
        const OSStatus status = delegate->_services.cfStringUtilitiesInitialize();
        if (status != 0)
            AddWarningLogEntry(nullptr, "[%s] Error intialize CFStringUtilities: 0x%x",
                               qUtf8Printable(delegate->className()), unsigned(status));
    }
    return delegate;
}

void AppDelegate::applicationDidFinishLaunching()
{
    TellSettingsFileProblem();
    // A first launch shows the tour and neither checks for updates nor stores a check time. With
    // unread settings the check is skipped too, since the user's choice and the last check time
    // are unknown.
    if (IsFirstRunOfApplication()) {
        OpenQuickTourWindow(this, true);
    } else if (!SettingsFileUnread() && !NSUserDefaultsExtensions::boolForKey(Key(kDontCheckForUpdatesKey))) {
        const QDateTime now = _services.clock ? _services.clock() : QDateTime::currentDateTime();
        const QVariant stored = NSUserDefaultsExtensions::objectForKey(Key(kLastUpdateCheckTimeKey));
        // A missing value, or one that is not a date, counts as now. The interval is then exactly
        // 0, which the test below takes as never checked, so the check runs at once.
        const QDateTime last = stored.typeId() == QMetaType::QDateTime ? stored.toDateTime() : now;
        const double interval = double(last.msecsTo(now)) / 1000.0;
        // Whole days, with the fraction cut off: 29 days and 23 hours give 29 and no check, while
        // 30 days and 1 hour give 30 and start one. A stored time in the future gives a negative
        // count and no check.
        const double days = std::trunc(interval / 60.0 / 60.0 / 24.0);
        if (days > 29 || interval == 0) {
            // Stored before the result is known, so a check that fails is also not repeated
            // automatically until 30 days have passed.
            NSUserDefaultsExtensions::setObject(now, Key(kLastUpdateCheckTimeKey));
            if (_productUpdateCheck && !_productUpdateCheck->running())
                _productUpdateCheck->start();
        }
    }
    for (const LaunchWindow& entry : LaunchWindows()) {
        if (NSUserDefaultsExtensions::boolForKey(Key(entry.key)))
            entry.open(this);
    }
    // Without a stored value the default 1 applies, so the refresh runs only when 2 was stored.
    if (NSUserDefaultsExtensions::integerForKeyWithDefault(Key(kRefreshiTunesKey), 1) == 2)
        RefreshiTunesInfoCache(false);
}

bool AppDelegate::applicationShouldOpenUntitledFile() const
{
    return NSUserDefaultsExtensions::boolForKey(Key(kOpenNewQuickEditOnLaunchKey));
}

void AppDelegate::openUntitledFileIfWanted()
{
    if (applicationShouldOpenUntitledFile())
        OpenFilesInQuickEdit(this, QString());
}

bool AppDelegate::applicationShouldTerminate()
{
    // The open documents are asked first. Returning false at the first cancelled question leaves
    // the later ones unasked.
    DocumentOpener* documents = DocumentOpener::sharedDocumentOpener();
    if (documents && !documents->reviewUnsavedDocumentsBeforeQuit())
        return false;
    // The multi-file editors are asked too before any window closes, so that Cancel in one of
    // them leaves every window open.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // The cast gives null for windows of other kinds, which are passed over.
        auto* editor = dynamic_cast<MultipleFileQuickEditWindow*>(KorvaneWindowController::controllerForWindow(window));
        if (editor && !editor->reviewUnsavedChangesBeforeQuit())
            return false;
    }
    return true;
}

void AppDelegate::applicationWillTerminate() { RemoveTempFilesFolder(QString()); }

// ---- menu commands ----

void AppDelegate::createWindow(int tag) { CreateWindowForTag(tag, this); }

void AppDelegate::showEventLogWindow()
{
    // Without a log there is no window, and the command does nothing.
    if (EventLogWindow* window = ApplicationEventLogWindow())
        window->log()->showLogWindow();
}

void AppDelegate::checkForUpdates()
{
    // Only one check runs at a time. A request during a running check just beeps and leaves the
    // flag alone, so an automatic check under way stays silent.
    if (!_productUpdateCheck || _productUpdateCheck->running()) {
        Beep();
        return;
    }
    // Set before the start, so that productUpdateCheckComplete finds it whenever the answer comes.
    _userInitiatedProductUpdateCheck = true;
    startUpdateCheckOrReport(true);
}

void AppDelegate::startUpdateCheckOrReport(bool userInitiated)
{
    const OSStatus status = _productUpdateCheck->start();
    // A check that could not be sent never reports back: say so now.
    if (status != 0 && userInitiated) {
        // Cleared here because productUpdateCheckComplete, which otherwise clears it, will not be
        // called.
        _userInitiatedProductUpdateCheck = false;
        ShowUpdateCheckFailure(status);
    }
}

void AppDelegate::productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response)
{
    if (status == 0 && response) {
        // A new version is shown for automatic checks as well. Being up to date, or a failure, is
        // reported only when the user asked.
        if (response->isNewVersionAvailable())
            PresentProductUpdateResponse(nullptr, response, nullptr, {});
        else if (_userInitiatedProductUpdateCheck)
            ShowPlainPanel("kUpToDateKey");
    } else if (_userInitiatedProductUpdateCheck) {
        ShowUpdateCheckFailure(status);
    }
    // Reset after every outcome, so that the user's request covers one check only.
    _userInitiatedProductUpdateCheck = false;
}

QString AppDelegate::feedbackURL()
{
    return gFeedbackURLForTesting ? *gFeedbackURLForTesting : QStringLiteral(KORVANE_FEEDBACK_URL);
}

void AppDelegate::setFeedbackURLForTesting(const QString& url) { gFeedbackURLForTesting = url; }

void AppDelegate::sendFeedback()
{
    // Strict parsing makes a malformed address an invalid QUrl instead of repairing it. Such an
    // address, one that is not a web URL, and a page that fails to open all end in a beep.
    const QUrl url(feedbackURL(), QUrl::StrictMode);
    if (!Workspace::isWebURL(url) || !Workspace::sharedWorkspace()->openURL(url))
        Beep();
}

void AppDelegate::savePreferencesObjectForActiveTool(KorvaneWindowController* mainWindowController)
{
    // Null both for no main window and for a window that is not a tool; neither is an error, so
    // nothing is logged.
    auto* tool = dynamic_cast<KorvaneToolWindowController*>(mainWindowController);
    if (!tool)
        return;
    if (!tool->saveCurrentSettingsAsPreferenceObject()) {
        AddWarningLogEntry(nullptr, "[%s] Failed to save global preferences object.", qUtf8Printable(tool->className()));
        Beep();
    }
}

void AppDelegate::showHelpFile() { OpenHelpFile(); }

bool AppDelegate::respondsToMenuAction(const QString& action) const
{
    // These names, colon included, must match the branches of performMenuAction. A new command has
    // to be added in both places.
    static const QStringList actions = {
        QStringLiteral("createWindow:"),        QStringLiteral("showEventLogWindow:"),
        QStringLiteral("checkForUpdates:"),     QStringLiteral("sendFeedback:"),
        QStringLiteral("showHelpFile:"),        QStringLiteral("savePreferencesObjectForActiveTool:"),
        QStringLiteral("terminate:"),           QStringLiteral("newDocument:"),
        QStringLiteral("openDocument:"),
    };
    return actions.contains(action);
}

void AppDelegate::performMenuAction(const QString& action, int tag, KorvaneWindowController* mainWindowController)
{
    // An action without a branch falls through to the end and is ignored.
    if (action == QLatin1String("createWindow:"))
        createWindow(tag);
    else if (action == QLatin1String("showEventLogWindow:"))
        showEventLogWindow();
    else if (action == QLatin1String("checkForUpdates:"))
        checkForUpdates();
    else if (action == QLatin1String("sendFeedback:"))
        sendFeedback();
    else if (action == QLatin1String("showHelpFile:"))
        showHelpFile();
    else if (action == QLatin1String("savePreferencesObjectForActiveTool:"))
        savePreferencesObjectForActiveTool(mainWindowController);
    else if (action == QLatin1String("terminate:"))
        terminate();
    else if (action == QLatin1String("newDocument:"))
        OpenFilesInQuickEdit(this, QString());
    else if (action == QLatin1String("openDocument:")) {
        const QStringList paths = FileChooser::sharedChooser()->chooseFiles(nullptr, LocalizedString("kMenuOpenKey"),
                                                                            QString(), QStringList(), true);
        // Each chosen path gets its own Quick Edit call; an empty list opens nothing.
        for (const QString& path : paths)
            OpenFilesInQuickEdit(this, path);
    }
}

bool AppDelegate::validateMenuItem(const QString& action, int tag, KorvaneWindowController* mainWindowController) const
{
    // These two commands depend on the document opener, whatever their tag, so they are decided
    // before the tag is looked at.
    if (action == QLatin1String("newDocument:") || action == QLatin1String("openDocument:"))
        return DocumentOpener::sharedDocumentOpener() != nullptr;
    // Tag 399 is enabled only while the main window is a tool that can save its settings as a
    // preference object. Other tags are always enabled.
    if (tag != 399)
        return true;
    auto* tool = dynamic_cast<KorvaneToolWindowController*>(mainWindowController);
    return tool && tool->toolSupportsSavingAsPreferenceObject();
}

void AppDelegate::terminate()
{
    // A cancelled question ends the quit here, with no document closed yet.
    if (!applicationShouldTerminate())
        return;
    // Every edited document has had its one question: the windows closed at the loop's end must
    // not ask again.
    if (DocumentOpener* documents = DocumentOpener::sharedDocumentOpener())
        documents->closeAllDocuments();
    QCoreApplication::quit();
}

// ---- the program's launch ----

void OpenHomeWindowIfNoneVisible(QObject* sender)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            return;
    }
    // Only the first visible window matters above; from here on none is visible, and the Dashboard
    // is preferred to the log.
    if (WindowFactories::isAvailable(QStringLiteral("DashboardWindowController"))) {
        OpenDashboardWindow(sender, true);
        return;
    }
    if (EventLogWindow* log = ApplicationEventLogWindow()) {
        log->log()->showLogWindow();
        // The log is centred after it is shown, because frameGeometry() includes the title bar and
        // borders only once the window is on screen. An 800 by 600 frame in an available area of
        // 1920 by 1040 at the origin goes to (560, 220). Without a screen it stays where it is.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = log->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            log->move(frame.topLeft());
        }
    }
}

std::shared_ptr<AppDelegate> LaunchApplication(const QStringList& paths, AppDelegate::Services services)
{
    std::shared_ptr<AppDelegate> delegate = AppDelegate::init(std::move(services));
    if (!delegate)
        return nullptr;
    // The delegate must be registered before applicationDidFinishLaunching: the event log's launch
    // entry looks it up through SharedAppDelegate() and would otherwise open nothing.
    SetSharedAppDelegate(delegate.get());
    MainMenu::setApplicationTarget(delegate.get());
    delegate->applicationDidFinishLaunching();
    delegate->openUntitledFileIfWanted();
    if (!paths.isEmpty())
        OpenToolWindowByName(QStringLiteral("MediaScrubber"), delegate.get(), paths);
    // Last, so that any window opened by the steps above keeps the home window from appearing.
    OpenHomeWindowIfNoneVisible(delegate.get());
    return delegate;
}
