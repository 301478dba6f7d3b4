// The small modal panel shown while the music player's track cache is built: a title, a subtitle
// and a spinning indicator. The build runs on a worker thread while the panel's modal loop turns,
// so the panel keeps drawing; the loop ends when the build returns, whatever it did, and only then
// does the caller go on. RefreshiTunesInfoCache reaches it through its panel hook
// (iTunesActionWindowController::runCachePanel).
//
// GUI thread only, except the cache build itself.
#pragma once

#include "desktop/WindowController.h"

#include <functional>
#include <memory>

class QEventLoop;
class QLabel;
class QProgressBar;

// The two arrays of the player's track cache (file locations and database IDs): whether each
// exists. A cache with either missing is not loaded.
struct ITunesTrackCacheArrays {
    bool haveLocations = false;
    bool haveIDs = false;
};

// How the panel builds the cache and reads its arrays. Unset members use the music player bridge
// (ITunesBuildLibraryTrackCache, ITunesLibraryTrackCacheIsBuilt); tests put fakes here.
struct ITunesTrackCachePort {
    std::function<void(bool force)> build; // called on the worker thread
    std::function<ITunesTrackCacheArrays()> arrays;
};
void SetITunesTrackCachePort(ITunesTrackCachePort port);

// Whether both arrays of the track cache exist.
bool IsiTunesTrackCacheLoaded();

class iTunesActionWindowController : public WindowController
{
  public:
    static std::shared_ptr<iTunesActionWindowController> make();
    ~iTunesActionWindowController() override;

    QString className() const override { return QStringLiteral("iTunesActionWindowController"); }
    QString windowNibName() const override { return QStringLiteral("iTunesActionWindowController"); }

    // Shows the panel application-modal with the two lines, queues delayedPerformAction and turns
    // the modal loop until the build has returned and the panel is hidden.
    void runModalWithTitle(const QString& title, const QString& subTitle);
    // Starts the forced cache build on a worker; when it returns, the panel is hidden and the modal
    // loop stops.
    void delayedPerformAction();
    // Stops the indicator, closes the panel and stops the modal loop (nothing when none turns).
    void endThisPanel();
    bool isRunningModal() const { return _modalLoop != nullptr; }

    // The panel hook of RefreshiTunesInfoCache: a new panel, run and ended.
    static void runCachePanel(const QString& title, const QString& subTitle);

  protected:
    iTunesActionWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    void buildEnded();

    QProgressBar* _progressIndicator = nullptr;
    QLabel* _textFieldTitle = nullptr;
    QLabel* _textFieldSubTitle = nullptr;
    QEventLoop* _modalLoop = nullptr;
    struct Worker;
    std::unique_ptr<Worker> _worker;
};
