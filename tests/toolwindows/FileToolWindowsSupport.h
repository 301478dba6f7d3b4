// The fixture of the tool-window tests that run real tools: fresh defaults, event log and
// recording results windows (ShellTest), the progress sheet's pause taken at once, a temporary
// folder for media files, and helpers to open a window, run it to its end and drop a folder on it.
#pragma once

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/toolwindows/ToolWindowFrame.h"
#include "app_shell/ShellTestSupport.h"
#include "toolwindows/ToolWindowTestSupport.h"
#include "desktop/ControlValues.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/LocalizedStrings.h"
#include "engine/StringRules.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace korvane::test
{

// The shared set-up (defaults, libraries, immediate progress sheet, temporary folder) is
// ToolWindowTest's.
class FileToolWindowTest : public ToolWindowTest
{
  protected:

    template <class Window> static std::shared_ptr<Window> Open()
    {
        std::shared_ptr<Window> window = Window::make();
        window->showWindow(nullptr);
        return window;
    }
    // A copy of a file of samples/ in `folder`, writable.
    static QString CopySample(const QString& name, const QString& folder)
    {
        const QString copy = folder + "/" + name;
        QFile::copy(QStringLiteral(KORVANE_SOURCE_DIR "/samples/") + name, copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
        return copy;
    }
    // Starts a run and waits for its end (the status line filled).
    static void Run(ToolWindowFrame& window)
    {
        window.statusField()->clear();
        window.processButtonClicked();
        EXPECT_TRUE(WaitUntil([&] { return !window.statusField()->text().isEmpty(); }, kToolRunEndMilliseconds));
    }
    static QString Completion(int processed, int errors)
    {
        return LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(processed).arg(errors);
    }
    static RecordingWindow* Results(const ToolWindowFrame& window)
    {
        return dynamic_cast<RecordingWindow*>(window.completedFilesResultsWindow().get());
    }
    // Drags the folder onto the window's source drop box and drops it.
    static void DropFolder(ToolWindowFrame& window, const QString& folder)
    {
        DragAndDropBox* box = window.sourceDropBox();
        std::unique_ptr<QMimeData> data(FileUrlMimeData({folder}));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(box, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(box, &drop);
    }
    // Closes the window and waits until its controller is gone, as it is before the user can
    // open the window again.
    template <class Window> static void CloseAndForget(std::shared_ptr<Window>& window)
    {
        QPointer<QWidget> shown = window->window();
        window->close();
        window.reset();
        EXPECT_TRUE(WaitUntil([&] { return shown.isNull(); }));
    }
    static bool IsRed(const QWidget* control) { return ControlTextColor(control) == QColor(Qt::red); }

};

} // namespace korvane::test
