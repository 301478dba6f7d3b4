// The progress sheet through which the application runs batch tools: a window-modal dialog on the
// caller's window that runs one tool or a queue of them, one after the other, on the tool engine's
// worker thread. It is each tool's delegate (the engine calls it on the main thread), shows what
// the tool is doing, lets the user cancel, counts processed files and errors, adds each file
// processed without error to the caller's results window, and finally calls the caller's end
// function with itself.
//
// Use (a tool window):
//   manageResultsWindowForProcessingStart(true, title);
//   auto sheet = MediaFileToolSheetWindowController::sheet();
//   sheet->beginSheetModalForWindow(window(), tool, this, this, [this](MediaFileToolSheetWindowController* s) {
//       manageResultsWindowForProcessingEnd();   // then report s->totalFilesProcessed() etc.
//   });
// The sheet keeps itself alive from the beginning until the end function has run.
//
// At the end, every file a tool handled without error is announced with the
// "kNotification_FileAtPathUpdatedKey" notification (user info "path"; "oldPath" too for a file
// the tool renamed or moved), so that windows listing it read it again, at its new path.
//
// The next tool starts, and the sheet ends, 0.35 s after a tool ended, through the delay
// scheduler (replaceable in tests).
#pragma once

#include "app/shell/KorvaneToolWindowController.h"
#include "desktop/WindowController.h"
#include "engine/MediaFileTool.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class MediaFileToolSheetWindowController : public WindowController, public MediaFileToolDelegateProtocol
{
  public:
    using DidEndFunction = std::function<void(MediaFileToolSheetWindowController* sheet)>;
    // Runs `work` after `milliseconds` on the main thread's event loop.
    using DelayScheduler = std::function<void(int milliseconds, std::function<void()> work)>;
    static constexpr int kRunNextToolDelayMilliseconds = 350;

    static std::shared_ptr<MediaFileToolSheetWindowController> sheet();
    ~MediaFileToolSheetWindowController() override;
    QString className() const override { return QStringLiteral("MediaFileToolSheetWindowController"); }
    QString windowNibName() const override { return QStringLiteral("MediaFileToolSheetWindowController"); }

    // Runs the tool (or the queue) under a sheet on `window`. With no window nothing happens, not
    // even the end function. `toolWindow` (may be null) receives the processed files;
    // `modalDelegate` (may be null) must still exist for the end function to run.
    void beginSheetModalForWindow(QWidget* window, std::shared_ptr<MediaFileTool> tool,
                                  KorvaneToolWindowController* toolWindow, QObject* modalDelegate,
                                  DidEndFunction didEndSelector);
    void beginSheetModalForWindow(QWidget* window, const QList<std::shared_ptr<MediaFileTool>>& tools,
                                  KorvaneToolWindowController* toolWindow, QObject* modalDelegate,
                                  DidEndFunction didEndSelector);

    // Starts the next tool of the queue that can start, or ends the sheet.
    void runNextTool();
    void buttonCancelClicked();
    // Closes the sheet, lets go of the tools and calls the end function.
    void endThisPanel();

    unsigned totalFilesProcessed() const { return _totalFilesProcessed; }
    unsigned totalErrors() const { return _errorCount; }
    bool didUserCancel() const { return _userCanceled; }
    // Whether a tool of the run ended stopped (kCanceledErr: a cancel here, or a stop or abort
    // asked elsewhere) rather than at the end of its list.
    bool wasStopped() const { return _stopped; }
    // What the caller's window says when the sheet has ended: the files processed and the
    // errors, and whether the run was stopped.
    QString completionText() const;
    bool isRunning() const { return _self != nullptr; }

    // The status line, title and controls (tests, screenshots).
    QLabel* statusField() const { return _textFieldStatusText; }
    QLabel* titleField() const { return _textFieldTitle; }
    QPushButton* cancelButton() const { return _cancelButton; }
    QProgressBar* progressIndicator() const { return _progressIndicator; }

    // The process-wide scheduler of the 0.35 s pause; empty restores the timer.
    static void setDelayScheduler(DelayScheduler scheduler);

    // MediaFileToolDelegateProtocol: every call but the pre-processing one.
    uint32_t mediaFileToolDelegateCalls() const override { return kAllCalls & ~uint32_t(kCallToolPreProcessFile); }
    void toolStarting(MediaFileTool* tool) override;
    int toolBuildListStarting(MediaFileTool* tool) override;
    int toolBuildListUpdated(MediaFileTool* tool) override;
    void toolBuildListEnded(MediaFileTool* tool) override;
    int toolProcessListStarting(MediaFileTool* tool) override;
    int toolProcessFile(MediaFileTool* tool) override;
    int toolProcessListUpdated(MediaFileTool* tool) override;
    void toolProcessListEnded(MediaFileTool* tool) override;
    void toolEnded(MediaFileTool* tool) override;

  protected:
    MediaFileToolSheetWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    void setStatus(const QString& text);

    QLabel* _textFieldStatusText = nullptr;
    QPushButton* _cancelButton = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QLabel* _textFieldTitle = nullptr;
    QPointer<QWidget> _parentWindow;
    QPointer<QObject> _modalDelegate;
    bool _hasModalDelegate = false;
    DidEndFunction _didEndSelector;
    unsigned _errorCount = 0;
    int _lastFileStatus = 0; // the status of the last file handled
    bool _userCanceled = false;
    bool _stopped = false;
    unsigned _totalFilesProcessed = 0;
    // The files the run handled without error: at the end each is announced as updated, with
    // the path it had before when the run renamed or moved it.
    struct HandledFile {
        QString path;
        QString movedFrom;
    };
    QList<HandledFile> _handledPaths;
    std::shared_ptr<MediaFileTool> _currentMediaFileTool;
    QList<std::shared_ptr<MediaFileTool>> _mediaFileToolArray;
    std::shared_ptr<WindowController> _korvaneToolWindowController; // kept while the sheet runs
    KorvaneToolWindowController* _toolWindow = nullptr;
    QString _newSourcePath;
    std::shared_ptr<WindowController> _self; // the sheet keeps itself alive while it runs
};
