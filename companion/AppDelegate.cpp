/*
 * Brings the companion up and wires it to the desktop. applicationDidFinishLaunching creates the
 * control window, which later calls reach through _mainController, then fills in first-run
 * settings, runs the update check and hangs the commands on the window's context menu. Showing,
 * hiding and activation test _mainController first, so they do nothing before launch. An update
 * check reports to productUpdateCheckComplete, which shows something only for a newer version.
 */
#include "companion/AppDelegate.h"

#include "companion/PreferencesWindowController.h"
#include "desktop/AboutBoxWindowController.h"
#include "desktop/SettingsFile.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"

#include <QAction>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>

namespace {

QString Key(const char* key) { return QString::fromLatin1(key); }

} // namespace

AppDelegate::AppDelegate(std::shared_ptr<GlobalHotKeyPort> hotKeys, std::function<QDateTime()> clock)
    : _hotKeys(std::move(hotKeys)), _clock(std::move(clock))
{
    // Filled in here because runAutomaticUpdateCheck calls _clock untested, and calling an empty
    // std::function throws.
    if (!_clock)
        _clock = [] { return QDateTime::currentDateTime(); };
    // A failure is only logged; startup goes on.
    if (OSStatus status = CFStringUtilitiesInitialize())
        fprintf(stderr, "Error intialize CFStringUtilities: 0x%x\n", static_cast<unsigned>(status));
    MediaFileUtilitiesInitialize();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    _mainController = ControlWindowController::create(_hotKeys);
    _mainController->showWindow(this);
    TellSettingsFileProblem();

    // The first run is recognised by the absence of the show style, which nothing else writes.
    if (NSUserDefaultsExtensions::objectForKey(Key(kWindowShowStyle)).isNull()) {
        NSUserDefaultsExtensions::setInteger(1, Key(kWindowShowStyle));
        NSUserDefaultsExtensions::setInteger(8, Key(kSecondsToShowWindow));
        NSUserDefaultsExtensions::setInteger(53, Key(kShowWindowKeyCode));
        NSUserDefaultsExtensions::setInteger(8, Key(kShowWindowKeyModifierKeyCode1));
        NSUserDefaultsExtensions::setInteger(0, Key(kShowWindowKeyModifierKeyCode2));
        NSUserDefaultsExtensions::synchronize();
    }
    runAutomaticUpdateCheck();

    QWidget* window = _mainController->window();
    // With this policy Qt builds the context menu from the window's own actions, so adding an
    // action below is all a command needs.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addAction = [&](const QString& title, std::function<void()> run) {
        auto* action = new QAction(title, window);
        // With this as the context object, Qt drops the connection when the delegate is destroyed.
        QObject::connect(action, &QAction::triggered, this, std::move(run));
        window->addAction(action);
    };
    addAction(QStringLiteral("Show or Hide Window"), [this] { toggleWindowVisibility(); });
    addAction(QStringLiteral("Preferences…"), [this] { createWindow(kPreferencesTag); });
    addAction(QStringLiteral("About Larkspin"), [this] { createWindow(kAboutBoxTag); });
    addAction(QStringLiteral("Larkspin Help"), [this] { showHelpFile(); });
    addAction(QStringLiteral("Quit Larkspin"), [this] { _mainController->buttonClickedQuit(); });
    // The cast gives null under a plain QCoreApplication, which has no activation state to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
}

void AppDelegate::runAutomaticUpdateCheck()
{
    if (SettingsFileUnread() || NSUserDefaultsExtensions::boolForKey(Key(kDontCheckForUpdatesKey)))
        return;
    const QDateTime now = _clock();
    // With no stored time the default is now, so the interval is 0 and the check runs at once; a
    // value that is no date is treated the same way below.
    QDateTime last = NSUserDefaultsExtensions::objectForKeyWithDefault(Key(kLastUpdateCheckTimeKey), now).toDateTime();
    if (!last.isValid())
        last = now;
    const double interval = static_cast<double>(last.msecsTo(now)) / 1000.0;
    const auto days = static_cast<int64_t>(interval / 60 / 60 / 24);
    // Days are truncated: 29 days and 23 hours count as 29 and wait, 30 full days pass. A stored
    // time in the future gives a negative interval and waits too.
    if (days < 30 && interval != 0)
        return;
    // The time is stored before the request starts, so a check that fails also counts and the next
    // one waits its 30 days.
    NSUserDefaultsExtensions::setObject(now, Key(kLastUpdateCheckTimeKey));
    NSUserDefaultsExtensions::synchronize();
    _productUpdateCheck =
        ProductUpdateCheck::initWithTargetURLString(ProductUpdateCheck::defaultTargetURLString(), this, nullptr);
    _productUpdateCheck->start();
}

void AppDelegate::applicationDidBecomeActive()
{
    if (!_mainController)
        return;
    if (!_mainController->window()->isActiveWindow() && !_mainController->isWindowVisible())
        _mainController->startWindowMovingIntoView(true);
}

void AppDelegate::toggleWindowVisibility()
{
    if (_mainController)
        _mainController->toggleWindowVisibility();
}

void AppDelegate::createWindow(int tag)
{
    if (tag == kPreferencesTag)
        ShowPreferencesWindow(this);
    else if (tag == kAboutBoxTag) {
        // Above the control window, which stays on top of the other windows.
        if (auto box = AboutBoxWindowController::aboutBoxWindowController();
            box && !box->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            box->window()->setWindowFlag(Qt::WindowStaysOnTopHint);
        // Comes after the flag change, because Qt hides a widget whose window flags change. The
        // flag test above keeps an open box that already has it from being hidden.
        ShowAboutBoxWindow(this);
    }
}

// The companion's own guide, which its string table names.
void AppDelegate::showHelpFile()
{
    ShowHelpFile(ApplicationHelpFileName());
}

// A failed check, an absent response or an up-to-date version ends silently, as nobody asked for
// this check.
void AppDelegate::productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response)
{
    if (status == 0 && response && response->isNewVersionAvailable())
        PresentProductUpdateResponse(nullptr, response, nullptr, {});
}
