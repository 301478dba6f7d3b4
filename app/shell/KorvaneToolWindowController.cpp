/*
 * Gives a batch tool a list window of the files its run has processed, and decides around each run
 * whether to clear, replace, show or drop it. The start call leaves at most one current window,
 * the add calls fill it and do nothing without one, and the end call lets an empty one go.
 * Detaching removes the close delegate before the reference, so a results window that outlives
 * this controller does not call back into it.
 */
#include "app/shell/KorvaneToolWindowController.h"

#include "app/shell/WindowFactories.h"
#include "desktop/Beep.h"
#include "engine/UserDefaults.h"

KorvaneToolWindowController::KorvaneToolWindowController() = default;

// The close delegate holds a bare pointer to this controller, so it has to be removed before the
// controller is gone.
KorvaneToolWindowController::~KorvaneToolWindowController() { detachResultsWindow(); }

void KorvaneToolWindowController::detachResultsWindow()
{
    if (_completedFilesResultsWindow)
        _completedFilesResultsWindow->setCloseDelegate({});
    _completedFilesResultsWindow.reset();
}

void KorvaneToolWindowController::windowWillClose()
{
    detachResultsWindow();
    KorvaneWindowController::windowWillClose();
}

void KorvaneToolWindowController::resultsWindowClosed(ResultsWindow* closed)
{
    // Only the current window is forgotten; the closing of any other must not drop the one a later
    // run is using.
    if (closed && closed == _completedFilesResultsWindow.get())
        _completedFilesResultsWindow.reset();
}

void KorvaneToolWindowController::manageResultsWindowForProcessingStart(bool wanted, const QString& windowName)
{
    if (!wanted) {
        detachResultsWindow();
        return;
    }
    if (_completedFilesResultsWindow) {
        // The default is read at every start, so a change takes effect with the next run. A reused
        // window keeps its old title, since windowName is applied only to a new one.
        if (NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kReuseResultsWindowKey)) != 0) {
            _completedFilesResultsWindow->clearTable();
            return;
        }
        detachResultsWindow();
    }
    std::shared_ptr<ResultsWindow> made = WindowFactories::makeResultsWindow();
    if (!made)
        return;
    made->setWindowTitle(windowName);
    // The results window is held by this controller and, once shown, by itself: the delegate
    // must not keep this controller alive.
    KorvaneToolWindowController* self = this;
    made->setCloseDelegate([self](ResultsWindow* closed) { self->resultsWindowClosed(closed); });
    _completedFilesResultsWindow = std::move(made);
}

void KorvaneToolWindowController::addFileArrayToResultsWindow(const QStringList& paths)
{
    if (!_completedFilesResultsWindow)
        return;
    _completedFilesResultsWindow->showWindow(this);
    _completedFilesResultsWindow->processFileArray(paths, QString(), false);
}

void KorvaneToolWindowController::addFileToResultsWindow(const QString& path)
{
    if (_completedFilesResultsWindow)
        _completedFilesResultsWindow->addFileResultToTableWithPath(path, false, false);
}

void KorvaneToolWindowController::manageResultsWindowForProcessingEnd(bool show)
{
    if (!_completedFilesResultsWindow)
        return;
    // A window with entries stays current even when show is false, so showResultsWindow can still
    // bring it up.
    if (_completedFilesResultsWindow->getNumberOfEntries() > 0) {
        if (show) {
            _completedFilesResultsWindow->refreshTableViewData();
            _completedFilesResultsWindow->showWindow(this);
        }
        return;
    }
    detachResultsWindow();
}

void KorvaneToolWindowController::showResultsWindow()
{
    if (_completedFilesResultsWindow)
        _completedFilesResultsWindow->showWindow(this);
}

void KorvaneToolWindowController::manageResultsWindowForToolWindowClose() { detachResultsWindow(); }

void KorvaneToolWindowController::resultsWindowWillClose(ResultsWindow*) { SystemLog(QStringLiteral("closed ")); }

void KorvaneToolWindowController::setSourceFolder(const QString&) {}
