// The base of every batch-tool window (and of the album browser): a KorvaneWindowController with
// an optional results window, a media list window that lists the files a run has processed, and
// the two hooks with which the application menu saves a tool window's settings as a preferences
// object.
//
// A run, as a tool window drives it:
//   manageResultsWindowForProcessingStart(wanted, title);   // before the tool starts
//   MediaFileToolSheetWindowController::... begin(window(), tool, this, this, didEnd);
//     the sheet sends addFileToResultsWindow(path) for each file processed without error;
//   didEnd(sheet): manageResultsWindowForProcessingEnd(true); show sheet->totalErrors() etc.
//
// The results window is made through WindowFactories ("MediaListWindowController"); while it is
// the current one this controller is its close delegate. It owns itself once shown (like every
// main window); one that is dropped before it was shown is freed at once.
#pragma once

#include "app/shell/KorvaneWindowController.h"
#include "app/shell/ResultsWindow.h"

#include <QString>
#include <QStringList>

#include <memory>

// The user default: not 0 makes every run of a tool window reuse (clear) its results window.
inline constexpr char kReuseResultsWindowKey[] = "kReuseResultsWindowKey";

class KorvaneToolWindowController : public KorvaneWindowController
{
  public:
    ~KorvaneToolWindowController() override;
    QString className() const override { return QStringLiteral("KorvaneToolWindowController"); }

    // Detaches the results window (it stays open on its own), then the base's close.
    void windowWillClose() override;

    // The results window's close delegate: forgets it when it is the current one.
    void resultsWindowClosed(ResultsWindow* closed);
    // Before a run: with results not wanted the current results window is detached; wanted, it
    // is reused (cleared) when kReuseResultsWindowKey is not 0, else detached and replaced by a
    // new, unshown one titled `windowName`.
    void manageResultsWindowForProcessingStart(bool wanted, const QString& windowName);
    // Shows the results window and lists the paths (no source, no duplicates).
    void addFileArrayToResultsWindow(const QStringList& paths);
    // Adds one path to the results window (no reload, no duplicates); nothing without one.
    void addFileToResultsWindow(const QString& path);
    // After a run: a results window with entries is refreshed and shown (when `show`); one
    // without entries is detached and forgotten unshown.
    void manageResultsWindowForProcessingEnd(bool show = true);
    void showResultsWindow();
    // Detaches the results window without closing it.
    void manageResultsWindowForToolWindowClose();
    // Writes "closed " to the system log.
    void resultsWindowWillClose(ResultsWindow* closing);

    // The application menu's "save settings as preferences" item: enabled when this answers
    // true; it then calls saveCurrentSettingsAsPreferenceObject, which answers whether it saved.
    virtual bool toolSupportsSavingAsPreferenceObject() const { return false; }
    virtual bool saveCurrentSettingsAsPreferenceObject() { return false; }

    // The openers' source folder: shown only when it is an existing folder. The base ignores it.
    virtual void setSourceFolder(const QString& path);

    // The current results window, or null.
    std::shared_ptr<ResultsWindow> completedFilesResultsWindow() const { return _completedFilesResultsWindow; }

  protected:
    KorvaneToolWindowController();

  private:
    void detachResultsWindow();

    std::shared_ptr<ResultsWindow> _completedFilesResultsWindow;
};
