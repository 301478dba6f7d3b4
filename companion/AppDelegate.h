// The companion's application delegate: makes the control window at launch, stores the first-run
// settings, runs the automatic update check (at most every 30 days), and answers the menu
// commands (show or hide the window, Preferences, About, the user guide).
#pragma once

#include "companion/ControlWindowController.h"
#include "desktop/ProductUpdateCheck.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

inline constexpr char kLastUpdateCheckTimeKey[] = "kLastUpdateCheckTimeKey";

class AppDelegate : public QObject, public ProductUpdateCheckDelegateProtocol
{
  public:
    // Menu tags of createWindow.
    enum { kPreferencesTag = 2, kAboutBoxTag = 3 };

    // hotKeys as for ControlWindowController; clock gives the current date (the system's when
    // empty).
    explicit AppDelegate(std::shared_ptr<GlobalHotKeyPort> hotKeys = nullptr, std::function<QDateTime()> clock = {});
    ~AppDelegate() override;
    QString className() const { return QStringLiteral("AppDelegate"); }

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    bool applicationShouldOpenUntitledFile() const { return false; }
    void toggleWindowVisibility();
    void createWindow(int tag);
    void showHelpFile();
    void productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response) override;

    ControlWindowController* mainController() const { return _mainController.get(); }
    ProductUpdateCheck* productUpdateCheck() const { return _productUpdateCheck.get(); }

  private:
    void runAutomaticUpdateCheck();

    std::shared_ptr<GlobalHotKeyPort> _hotKeys;
    std::function<QDateTime()> _clock;
    std::shared_ptr<ControlWindowController> _mainController;
    std::shared_ptr<ProductUpdateCheck> _productUpdateCheck;
};
