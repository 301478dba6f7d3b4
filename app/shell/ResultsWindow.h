// What a tool window asks of its results window, the media list window that lists the files a
// run has processed. The media list window implements it; the tool-window base
// (KorvaneToolWindowController) is its only user.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

class ResultsWindow
{
  public:
    // Told with the results window when its window closes (after it has stopped its own work);
    // the window clears it right after the call.
    using CloseDelegate = std::function<void(ResultsWindow* closed)>;

    virtual ~ResultsWindow() = default;

    virtual void setWindowTitle(const QString& title) = 0;
    // The one close delegate; an empty function detaches the window from its tool window.
    virtual void setCloseDelegate(CloseDelegate closeDelegate) = 0;
    // Removes every row.
    virtual void clearTable() = 0;
    virtual int getNumberOfEntries() const = 0;
    // Redisplays the rows.
    virtual void refreshTableViewData() = 0;
    // Adds one file's row, reading its tags; with `allowDupes` false a listed path is not added
    // again.
    virtual void addFileResultToTableWithPath(const QString& path, bool reload, bool allowDupes) = 0;
    // Lists the paths (files or folders) through the window's own file run; `sourcePath` may be
    // null.
    virtual void processFileArray(const QStringList& paths, const QString& sourcePath, bool allowDupes) = 0;
    // Shows the window and brings it to the front. The media list window, also a window
    // controller, overrides this once for both bases (forwarding to KorvaneWindowController's).
    virtual void showWindow(QObject* sender) = 0;
};
