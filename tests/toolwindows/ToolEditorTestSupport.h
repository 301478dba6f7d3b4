// Helpers of the tool settings editor tests: a modal runner that works the container's controls
// without a modal loop, and a record of the system log.
#pragma once

#include "app/toolwindows/ToolEditorContainerWindowController.h"
#include "app/toolwindows/ToolPreferencesEditorViewController.h"
#include "engine/MediaFileToolPreferences.h"
#include "toolwindows/ToolWindowTestSupport.h"

#include <QPushButton>
#include <QStringList>

#include <functional>

namespace korvane::test
{

// Installs a modal runner for its lifetime: `work` sets controls, then presses a button (or
// closes the dialog) itself.
class ScopedModalRunner
{
  public:
    explicit ScopedModalRunner(std::function<void(ToolEditorContainerWindowController&)> work)
    {
        ToolEditorContainerWindowController::setModalRunner(std::move(work));
    }
    ~ScopedModalRunner() { ToolEditorContainerWindowController::setModalRunner({}); }
    ScopedModalRunner(const ScopedModalRunner&) = delete;
    ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;

    // The runners of the container's three ways out.
    static void PressOK(ToolEditorContainerWindowController& c) { c.okButton()->click(); }
    static void PressCancel(ToolEditorContainerWindowController& c) { c.cancelButton()->click(); }
    static void CloseWindow(ToolEditorContainerWindowController& c) { c.close(); }
};

// Records the lines written to the system log while it lives.
class SystemLogRecorder
{
  public:
    SystemLogRecorder() : previous_(qInstallMessageHandler(&Record)) { Lines().clear(); }
    ~SystemLogRecorder() { qInstallMessageHandler(previous_); }
    const QStringList& lines() const { return Lines(); }

  private:
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Record(QtMsgType, const QMessageLogContext&, const QString& text) { Lines() += text; }
    QtMessageHandler previous_;
};

} // namespace korvane::test
