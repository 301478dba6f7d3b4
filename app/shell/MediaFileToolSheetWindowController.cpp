#include "app/shell/MediaFileToolSheetWindowController.h"

#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/ProgressIndicator.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "utility/plat/Status.h"

#include "ui_MediaFileToolSheetWindowController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <utility>

namespace
{

// The notification a tag editor posts after it saved a file, and its key of the file's path.
const QString kFileUpdatedNotificationName = QStringLiteral("kNotification_FileAtPathUpdatedKey");
const QString kFileUpdatedPathKey = QStringLiteral("path");
// The path the file had before, when the run renamed or moved it.
const QString kFileUpdatedOldPathKey = QStringLiteral("oldPath");

// The path a handled file was listed under, when the tool renamed or moved it there: the listed
// path names nothing any more while the handled one does (a converter's new file leaves its
// source in place).
QString MovedFromPath(const MediaFileTool* tool, const QString& handled)
{
    const QString listed = tool->listedFilepath();
    if (listed.isEmpty() || listed == handled)
        return QString();
    struct stat st;
    const bool listedGone = lstat(NativePathBytes(listed).constData(), &st) != 0 && errno == ENOENT;
    return listedGone && lstat(NativePathBytes(handled).constData(), &st) == 0 ? listed : QString();
}

// The sheet cannot be dismissed with Escape or the window's close button: only Cancel stops a
// run, and the sheet closes itself at the end.
class SheetDialog : public QDialog
{
  public:
    using QDialog::QDialog;
    void reject() override {}
};

MediaFileToolSheetWindowController::DelayScheduler& Scheduler()
{
    static MediaFileToolSheetWindowController::DelayScheduler scheduler;
    return scheduler;
}

void Schedule(int milliseconds, std::function<void()> work)
{
    if (Scheduler())
        Scheduler()(milliseconds, std::move(work));
    else
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(work));
}

} // namespace

std::shared_ptr<MediaFileToolSheetWindowController> MediaFileToolSheetWindowController::sheet()
{
    return std::shared_ptr<MediaFileToolSheetWindowController>(new MediaFileToolSheetWindowController);
}

MediaFileToolSheetWindowController::MediaFileToolSheetWindowController() = default;

MediaFileToolSheetWindowController::~MediaFileToolSheetWindowController() = default;

void MediaFileToolSheetWindowController::setDelayScheduler(DelayScheduler scheduler)
{
    Scheduler() = std::move(scheduler);
}

QWidget* MediaFileToolSheetWindowController::makeWindow()
{
    auto* dialog = new SheetDialog(_parentWindow);
    Ui::MediaFileToolSheetWindowController form;
    form.setupUi(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

void MediaFileToolSheetWindowController::awakeFromNib()
{
    _textFieldStatusText = outlet<QLabel>("textFieldStatusText");
    _cancelButton = outlet<QPushButton>("cancelButton");
    _progressIndicator = outlet<QProgressBar>("progressIndicator");
    _textFieldTitle = outlet<QLabel>("textFieldTitle");
    if (_cancelButton)
        connect(_cancelButton, &QPushButton::clicked, this, [this]() { buttonCancelClicked(); });
    setStatus(QString(QLatin1String("")));
    if (_textFieldTitle)
        _textFieldTitle->setText(QString(QLatin1String("")));
    ProgressIndicatorStartAnimation(_progressIndicator);
}

void MediaFileToolSheetWindowController::setStatus(const QString& text)
{
    if (_textFieldStatusText)
        _textFieldStatusText->setText(text);
}

void MediaFileToolSheetWindowController::beginSheetModalForWindow(QWidget* window, std::shared_ptr<MediaFileTool> tool,
                                                                  KorvaneToolWindowController* toolWindow,
                                                                  QObject* modalDelegate, DidEndFunction didEndSelector)
{
    QList<std::shared_ptr<MediaFileTool>> tools;
    tools.append(std::move(tool));
    beginSheetModalForWindow(window, tools, toolWindow, modalDelegate, std::move(didEndSelector));
}

void MediaFileToolSheetWindowController::beginSheetModalForWindow(QWidget* window,
                                                                  const QList<std::shared_ptr<MediaFileTool>>& tools,
                                                                  KorvaneToolWindowController* toolWindow,
                                                                  QObject* modalDelegate, DidEndFunction didEndSelector)
{
    if (!window)
        return;
    _modalDelegate = modalDelegate;
    _hasModalDelegate = modalDelegate != nullptr;
    _didEndSelector = std::move(didEndSelector);
    _parentWindow = window->window();
    loadWindow();
    this->window()->setParent(_parentWindow, this->window()->windowFlags());
    static_cast<QDialog*>(this->window())->open();

    _self = shared_from_this();
    _errorCount = 0;
    _lastFileStatus = 0;
    _totalFilesProcessed = 0;
    _handledPaths.clear();
    _userCanceled = false;
    _stopped = false;
    _toolWindow = toolWindow;
    _korvaneToolWindowController = toolWindow ? toolWindow->weak_from_this().lock() : nullptr;
    _mediaFileToolArray = tools;
    runNextTool();
}

void MediaFileToolSheetWindowController::runNextTool()
{
    for (;;) {
        if (_userCanceled || _mediaFileToolArray.isEmpty()) {
            endThisPanel();
            return;
        }
        std::shared_ptr<MediaFileTool> candidate = _mediaFileToolArray.first();
        const auto preferences = candidate ? candidate->preferences() : nullptr;
        const bool usePreviousOutput = preferences && preferences->usePreviousToolOutputPathAsSource();
        // The output folder of every tool that had one is remembered, so that a tool asking for
        // the previous output gets the latest folder even when a tool without one ran between.
        if (_currentMediaFileTool && _currentMediaFileTool->preferences() &&
            !_currentMediaFileTool->preferences()->outputFolderPath().isEmpty())
            _newSourcePath = _currentMediaFileTool->preferences()->outputFolderPath();

        _currentMediaFileTool = candidate;
        _mediaFileToolArray.removeAll(candidate);
        if (!candidate)
            continue;
        candidate->setDelegate(this);

        bool started = false;
        if (usePreviousOutput && !_newSourcePath.isNull()) {
            candidate->clearSources();
            candidate->addSourcePath(_newSourcePath);
            started = candidate->startLoadPathsFromPreferences(true, false);
        } else {
            started = candidate->startLoadPathsFromPreferences(true, true);
        }
        if (started) {
            if (_textFieldTitle)
                _textFieldTitle->setText(candidate->friendlyName());
            return;
        }
    }
}

void MediaFileToolSheetWindowController::buttonCancelClicked()
{
    _userCanceled = true;
    if (_cancelButton)
        _cancelButton->setEnabled(false);
    setStatus(LocalizedString("kCancellingOperation"));
    if (_currentMediaFileTool)
        _currentMediaFileTool->abort();
}

void MediaFileToolSheetWindowController::endThisPanel()
{
    if (isWindowLoaded()) {
        ProgressIndicatorStopAnimation(_progressIndicator);
        window()->hide();
    }
    _mediaFileToolArray.clear();
    _currentMediaFileTool.reset();
    _korvaneToolWindowController.reset();
    _toolWindow = nullptr;

    // The windows that show these files read them again, as after a save in a tag editor.
    // Rows of a file the run renamed or moved follow it to its new path.
    const QList<HandledFile> handled = std::exchange(_handledPaths, {});
    for (const HandledFile& file : handled) {
        QVariantMap info{{kFileUpdatedPathKey, file.path}};
        if (!file.movedFrom.isEmpty())
            info.insert(kFileUpdatedOldPathKey, file.movedFrom);
        NotificationCenter::defaultCenter()->postNotificationName(kFileUpdatedNotificationName, this, info);
    }

    DidEndFunction didEnd = std::move(_didEndSelector);
    _didEndSelector = nullptr;
    if (_hasModalDelegate && _modalDelegate && didEnd)
        didEnd(this);
    _modalDelegate = nullptr;
    _hasModalDelegate = false;

    // Let go of the sheet once this call (and whoever called it) has returned.
    if (_self)
        QTimer::singleShot(0, QCoreApplication::instance(), [keep = std::move(_self)]() {});
    _self.reset();
}

QString MediaFileToolSheetWindowController::completionText() const
{
    return LocalizedString(_stopped || _userCanceled ? "kProcessingFilesXStoppedShowErrorsKey"
                                                     : "kProcessingFilesXCompleteShowErrorsKey")
        .arg(_totalFilesProcessed)
        .arg(_errorCount);
}

// ---- the tools' calls ----

void MediaFileToolSheetWindowController::toolStarting(MediaFileTool*)
{
    if (_cancelButton)
        _cancelButton->setEnabled(!_userCanceled);
    if (_progressIndicator) {
        ProgressIndicatorStartAnimation(_progressIndicator);
        _progressIndicator->setValue(0);
    }
}

int MediaFileToolSheetWindowController::toolBuildListStarting(MediaFileTool*)
{
    setStatus(LocalizedString("kBuildingFileListStartedKey"));
    return 0;
}

int MediaFileToolSheetWindowController::toolBuildListUpdated(MediaFileTool* tool)
{
    setStatus(LocalizedString("kBuildingFileListKey").arg(tool->totalFiles()));
    return 0;
}

void MediaFileToolSheetWindowController::toolBuildListEnded(MediaFileTool* tool)
{
    setStatus(LocalizedString("kBuildingFileListCompleteKey").arg(tool->totalFiles()));
}

int MediaFileToolSheetWindowController::toolProcessListStarting(MediaFileTool*)
{
    setStatus(LocalizedString("kProcessingFilesStartedKey"));
    if (_textFieldStatusText)
        _textFieldStatusText->repaint();
    return 0;
}

int MediaFileToolSheetWindowController::toolProcessFile(MediaFileTool* tool)
{
    // The engine's index counts from 0 while a file is handled (and reaches the count at the
    // end): the line and the bar show the file's ordinal, so that the last file reads "10 of 10".
    const int total = tool->totalFiles();
    const int index = tool->currentFileIndex() + 1;
    ProgressIndicatorSetDeterminate(_progressIndicator, index, total);
    setStatus(LocalizedString("kProcessingFilesXofXCompleteKey").arg(index).arg(total));
    const int status = tool->status();
    if (status == 0) {
        const QString handled = tool->currentFilepath();
        _handledPaths.append({handled, MovedFromPath(tool, handled)});
    }
    if (_toolWindow && status == 0)
        _toolWindow->addFileToResultsWindow(tool->currentFilepath());
    if (status != 0 && status != kSkipErr)
        ++_errorCount;
    _lastFileStatus = status;
    return 0;
}

int MediaFileToolSheetWindowController::toolProcessListUpdated(MediaFileTool*)
{
    return 0;
}

void MediaFileToolSheetWindowController::toolProcessListEnded(MediaFileTool*) {}

void MediaFileToolSheetWindowController::toolEnded(MediaFileTool* tool)
{
    _totalFilesProcessed = unsigned(tool->currentFileIndex());
    if (_cancelButton)
        _cancelButton->setEnabled(false);
    ProgressIndicatorStartAnimation(_progressIndicator);
    // A run the processor stopped (a cancel, a failed walk) ends with the processor's status.
    int status = tool->status();
    if (const auto processor = tool->fileProcessor(); processor && processor->status() != 0)
        status = processor->status();
    // A failure of the run itself (an output that could not be put in place, a walk that could not
    // go on) counts as an error beside the files' own.
    if (status != 0 && status != kSkipErr && status != kCanceledErr && status != _lastFileStatus)
        ++_errorCount;
    if (status == kCanceledErr)
        _stopped = true;
    if (status == 0 || status == kSkipErr)
        setStatus(LocalizedString("kProcessingCompleteKey").arg(tool->currentFileIndex()));
    else if (status == kCanceledErr)
        setStatus(LocalizedString("kProcessingStoppedByUserKey").arg(tool->currentFileIndex()));
    else
        setStatus(LocalizedString("kProcessingStoppedShowErrorsKey").arg(status).arg(tool->currentFileIndex()));
    QPointer<MediaFileToolSheetWindowController> guard(this);
    Schedule(kRunNextToolDelayMilliseconds, [guard]() {
        if (guard)
            guard->runNextTool();
    });
}
