/*
 * Builds the track cache on a worker thread while a nested event loop keeps a modal panel drawing.
 * runCachePanel calls runModalWithTitle, which queues delayedPerformAction and then turns the
 * loop. When the worker finishes it posts buildEnded to the GUI thread, which joins it, hides the
 * panel and exits the loop; only then does endThisPanel close the window. The build and the loaded
 * check go through one process-wide port guarded by a mutex.
 */
#include "app/browsers/iTunesActionWindowController.h"

#include "desktop/ITunesBridge.h"
#include "desktop/ProgressIndicator.h"

#include "ui_iTunesActionWindowController.h"

#include <QEventLoop>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>

#include <thread>

namespace
{

QMutex gPortMutex;
ITunesTrackCachePort gPort;

ITunesTrackCachePort CurrentPort()
{
    // Handing out a copy lets the callbacks run with the mutex free, so a long build does not
    // block SetITunesTrackCachePort.
    QMutexLocker lock(&gPortMutex);
    return gPort;
}

} // namespace

void SetITunesTrackCachePort(ITunesTrackCachePort port)
{
    QMutexLocker lock(&gPortMutex);
    gPort = std::move(port);
}

bool IsiTunesTrackCacheLoaded()
{
    const ITunesTrackCachePort port = CurrentPort();
    if (!port.arrays)
        return ITunesLibraryTrackCacheIsBuilt(); // the bridge makes both arrays at once
    const ITunesTrackCacheArrays arrays = port.arrays();
    return arrays.haveLocations && arrays.haveIDs;
}

// The build's thread; joined on the GUI thread once it has posted its end.
struct iTunesActionWindowController::Worker {
    std::thread thread;
};

std::shared_ptr<iTunesActionWindowController> iTunesActionWindowController::make()
{
    return std::shared_ptr<iTunesActionWindowController>(new iTunesActionWindowController());
}

iTunesActionWindowController::iTunesActionWindowController() = default;

iTunesActionWindowController::~iTunesActionWindowController()
{
    // Destroying a joinable std::thread terminates the process. After buildEnded the thread is
    // already joined and this does nothing.
    if (_worker && _worker->thread.joinable())
        _worker->thread.join();
}

QWidget* iTunesActionWindowController::makeWindow()
{
    // CustomizeWindowHint drops the default window decorations and only the title bar is asked for
    // again, so no close button is requested while the build runs.
    auto* made = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Ui::iTunesActionWindowController form;
    form.setupUi(made);
    return made;
}

void iTunesActionWindowController::awakeFromNib()
{
    _progressIndicator = outlet<QProgressBar>("progressIndicator");
    _textFieldTitle = outlet<QLabel>("textFieldTitle");
    _textFieldSubTitle = outlet<QLabel>("textFieldSubTitle");
    if (_textFieldTitle)
        _textFieldTitle->clear();
    ProgressIndicatorStartAnimation(_progressIndicator);
}

void iTunesActionWindowController::runModalWithTitle(const QString& title, const QString& subTitle)
{
    QWidget* panel = window();
    if (_textFieldTitle)
        _textFieldTitle->setText(title);
    if (_textFieldSubTitle)
        _textFieldSubTitle->setText(subTitle);
    panel->setWindowModality(Qt::ApplicationModal);
    center();
    panel->show();
    panel->raise();
    // The build starts once the loop turns, so the panel is on screen first.
    QMetaObject::invokeMethod(this, [this] { delayedPerformAction(); }, Qt::QueuedConnection);
    QEventLoop loop;
    // The loop lives on this stack frame, so the pointer must be null again once exec returns;
    // isRunningModal and endThisPanel go by it.
    _modalLoop = &loop;
    loop.exec();
    _modalLoop = nullptr;
}

void iTunesActionWindowController::delayedPerformAction()
{
    if (_worker)
        return; // one build per panel
    _worker = std::make_unique<Worker>();
    std::function<void(bool)> build = CurrentPort().build;
    if (!build)
        build = &ITunesBuildLibraryTrackCache;
    // The controller outlives the thread: the modal loop does not end before buildEnded runs.
    _worker->thread = std::thread([this, build] {
        // An exception that left the thread's function would terminate the process.
        try {
            build(true);
        } catch (...) {
            // A failed build leaves the cache as it was; the panel closes all the same.
        }
        // Posted after a failed build too, since nothing else here ends the loop. Queuing moves
        // the widget work to the GUI thread.
        QMetaObject::invokeMethod(this, [this] { buildEnded(); }, Qt::QueuedConnection);
    });
}

void iTunesActionWindowController::buildEnded()
{
    if (_worker && _worker->thread.joinable())
        _worker->thread.join();
    if (isWindowLoaded())
        window()->hide();
    if (_modalLoop)
        _modalLoop->exit(0);
}

void iTunesActionWindowController::endThisPanel()
{
    ProgressIndicatorStopAnimation(_progressIndicator);
    if (isWindowLoaded())
        close();
    if (_modalLoop)
        _modalLoop->exit(0);
}

void iTunesActionWindowController::runCachePanel(const QString& title, const QString& subTitle)
{
    std::shared_ptr<iTunesActionWindowController> panel = make();
    panel->runModalWithTitle(title, subTitle);
    panel->endThisPanel();
}
