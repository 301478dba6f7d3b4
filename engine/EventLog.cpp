/*
 * Keeps a log of coloured text and counters, shows it in an optional view and can copy entries to
 * a file. The free functions choose a target log, format on the calling thread and hand the
 * finished text to the main thread; the controller then mirrors, counts and appends it. The
 * controller's own state has no lock and relies on that hand-off, while the process-wide settings
 * share one mutex. Options persist through the user defaults, which a new log reads before its
 * caller's options are added.
 */
#include "engine/EventLog.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/MainThread.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"
#include "utility/StdioFiles.h"

namespace
{

// Guards the three settings below. The callbacks are copied out under the lock and called after it
// is released, so they may use these settings themselves.
std::mutex gSettingsMutex;
QString gMirrorPath;            // empty: kEventLogMirrorFilePath
std::function<time_t()> gClock; // empty: time()
std::function<std::shared_ptr<EventLogWindowController>()> gGlobalAccessor;

const char* ProcessName()
{
    const char* name = program_invocation_short_name;
    return (name && *name) ? name : "unknown";
}

EventLogColor ColorOfType(EventLogEntryType type)
{
    switch (type) {
    case kEventLogEntryTypeError:
        return kEventLogColorRed;
    case kEventLogEntryTypeWarning:
        return kEventLogColorOrange;
    default:
        return kEventLogColorBlack;
    }
}

// printf-style formatting into UTF-8 text.
std::string FormatText(const char* format, va_list args)
{
    if (!format)
        return {};
    va_list copy;
    // vsnprintf uses up the argument list it is given, so each pass works on its own copy and
    // `args` remains for the caller to end.
    va_copy(copy, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // The returned length leaves out the terminator: 511 bytes still fit the small buffer, while
    // 512 need a second pass into a buffer of 513.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    // Drops the terminator that the second pass needed room for.
    text.resize(static_cast<size_t>(n));
    return text;
}

// The current date as the entries' time stamp shows it: "2026-12-14 13:39:38 +0100".
QString DateDescription(time_t when)
{
    struct tm parts;
    char text[64];
    if (!localtime_r(&when, &parts) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &parts) == 0)
        return QStringLiteral("unknown");
    return QString::fromLatin1(text);
}

} // namespace

// ---- process-wide settings ----

void EventLogWindowController::setMirrorFilePath(const QString& path)
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gMirrorPath = path;
}

QString EventLogWindowController::mirrorFilePath()
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    return gMirrorPath.isEmpty() ? QStringLiteral(kEventLogMirrorFilePath) : gMirrorPath;
}

void EventLogWindowController::setClock(std::function<time_t()> clock)
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gClock = std::move(clock);
}

time_t EventLogWindowController::currentTime()
{
    std::function<time_t()> clock;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        clock = gClock;
    }
    // Runs after the lock is gone; a clock that called back into these settings would otherwise
    // deadlock on the mutex.
    return clock ? clock() : time(nullptr);
}

QByteArray EventLogWindowController::mirrorLine(const QString& text, time_t when, const char* processName)
{
    char timeText[64];
    QByteArray line;
    if (ctime_r(&when, timeText)) {
        size_t length = strlen(timeText);
        // ctime_r ends its text with a line feed, which would split the entry from its time: "Thu
        // Jan  1 00:00:00 1970" keeps 24 of 25 characters.
        while (length > 0 && (timeText[length - 1] == '\n' || timeText[length - 1] == '\r'))
            --length;
        line.append(timeText, static_cast<qsizetype>(length));
    } else {
        line.append("unknown");
    }
    line.append(" [");
    line.append((processName && *processName) ? processName : "unknown");
    line.append("]: ");
    line.append(text.toUtf8());
    line.append('\n');
    return line;
}

// ---- the log ----

std::shared_ptr<EventLogWindowController> EventLogWindowController::eventLogWithName(const QString& title,
                                                                                     EventLogOptions options)
{
    // The constructor is protected, which rules out std::make_shared. Shared ownership matters,
    // because LogTarget can only reach a log that a shared_ptr holds.
    std::shared_ptr<EventLogWindowController> log(new EventLogWindowController());
    // Must run before the options are added, since it overwrites the whole word: a stored 2 with a
    // requested 4 gives 6. The added bits reach the user defaults only when setOptions or the
    // mirror check box next writes the word.
    log->awakeFromNib();
    log->setWindowTitle(title);
    log->options_ |= options;
    return log;
}

void EventLogWindowController::setView(EventLogView* view)
{
    view_ = view;
    if (!view_)
        return;
    // Clearing first keeps the replay from doubling text the view already holds.
    view_->clearText();
    for (const TextRun& run : runs_)
        view_->appendText(run.text, run.color);
    view_->setErrorCount(errorCount_);
    view_->setWarningCount(warningCount_);
    view_->setMirrorCheckBoxChecked((options_ & kEventLogOptionMirrorToFile) != 0);
    view_->setWindowTitle(title_);
    view_->setStatusAreaHidden(statusAreaHidden_);
    view_->setTextBackgroundColor(backgroundColor_);
}

void EventLogWindowController::awakeFromNib()
{
    options_ = static_cast<EventLogOptions>(NSUserDefaultsExtensions::integerForKey(kEventLogOptionsDefaultsKey));
    if (view_)
        view_->setMirrorCheckBoxChecked((options_ & kEventLogOptionMirrorToFile) != 0);
}

// Opens and closes the file for each entry, so a changed path takes effect at the next one.
// Failures are silent here; only a file owned by another user is remembered, and addLogEntryString
// reports that.
void EventLogWindowController::mirrorEntry(const QString& text)
{
    if (mirrorRefused_)
        return;
    const QByteArray path = NativePathBytes(mirrorFilePath());
    // Never through a symbolic link, never blocking on a planted FIFO, private when we create it.
    int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    // Checks the descriptor and not the path, so the answer concerns the very file that was
    // opened, even if the name now leads elsewhere.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        // Stops further attempts until the options are set again or the mirror check box is
        // clicked.
        mirrorRefused_ = true;
        return;
    }
    const QByteArray line = mirrorLine(text, currentTime(), ProcessName());
    (void)korvane::WriteAll(fd, line.constData(), static_cast<size_t>(line.size()));
    close(fd);
}

void EventLogWindowController::addLogEntryString(const QString& text, EventLogEntryType type)
{
    // Remembered so that the entry during which the mirror is first refused can be told from later
    // ones.
    const bool wasRefused = mirrorRefused_;
    if (options_ & kEventLogOptionMirrorToFile)
        mirrorEntry(text);
    incrementEventLogType(type);
    const EventLogColor color = ColorOfType(type);
    if (options_ & kEventLogOptionTimeStamp)
        insertText(QStringLiteral("[") + DateDescription(currentTime()) + QStringLiteral("] "), color);
    insertText(text, color);
    // The line end is inserted in black, so coloured entries stay separate runs while consecutive
    // standard entries merge into one.
    insertText(QStringLiteral("\r"), kEventLogColorBlack);
    if ((options_ & kEventLogOptionBringToFront) && !windowVisible_)
        showLogWindow();
    // Reported after the entry is complete, so the warning does not land in the middle of it. The
    // nested call finds the refusal already set, skips the file and does not warn again, which
    // ends the recursion after one step.
    if (mirrorRefused_ && !wasRefused)
        addLogEntryString(QStringLiteral("The event log is not mirrored to \"%1\": the file belongs to another user.")
                              .arg(mirrorFilePath()),
                          kEventLogEntryTypeWarning);
}

void EventLogWindowController::addFormatted(EventLogEntryType type, const char* format, va_list args)
{
    addLogEntryString(QString::fromStdString(FormatText(format, args)), type);
}

void EventLogWindowController::addStandardLogEntryString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addFormatted(kEventLogEntryTypeStandard, format, args);
    va_end(args);
}

void EventLogWindowController::addErrorLogEntryString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addFormatted(kEventLogEntryTypeError, format, args);
    va_end(args);
}

void EventLogWindowController::addWarningLogEntryString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addFormatted(kEventLogEntryTypeWarning, format, args);
    va_end(args);
}

void EventLogWindowController::addStandardLogEntryStringArgList(const char* format, va_list args)
{
    addFormatted(kEventLogEntryTypeStandard, format, args);
}

void EventLogWindowController::addErrorLogEntryStringArgList(const char* format, va_list args)
{
    addFormatted(kEventLogEntryTypeError, format, args);
}

void EventLogWindowController::addWarningLogEntryStringArgList(const char* format, va_list args)
{
    addFormatted(kEventLogEntryTypeWarning, format, args);
}

// Percent signs in the text are kept literally, because no formatting step is involved.
void EventLogWindowController::addStandardLogEntryStringNoFormat(const QString& text)
{
    addLogEntryString(text, kEventLogEntryTypeStandard);
}

void EventLogWindowController::incrementEventLogType(EventLogEntryType type)
{
    switch (type) {
    case kEventLogEntryTypeError:
        ++errorCount_;
        if (view_)
            view_->setErrorCount(errorCount_);
        break;
    case kEventLogEntryTypeWarning:
        ++warningCount_;
        if (view_)
            view_->setWarningCount(warningCount_);
        break;
    default:
        // Counted without telling the view, which has no display for standard entries.
        ++standardCount_;
        break;
    }
}

void EventLogWindowController::insertText(const QString& text, EventLogColor color)
{
    if (text.isEmpty())
        return;
    // Neighbouring text of one colour grows the last run, which keeps the list short. The view is
    // still sent only the new piece, since it already holds the rest.
    if (!runs_.isEmpty() && runs_.last().color == color)
        runs_.last().text += text;
    else
        runs_.append(TextRun{text, color});
    if (view_)
        view_->appendText(text, color);
}

// Replaces the whole word, so a bit left out is switched off. Lifting the refusal lets the mirror
// file be tried again, and warned about again if it still belongs to another user.
void EventLogWindowController::setOptions(EventLogOptions options)
{
    options_ = options;
    mirrorRefused_ = false;
    NSUserDefaultsExtensions::setInteger(static_cast<qint64>(options_), kEventLogOptionsDefaultsKey);
    if (view_)
        view_->setMirrorCheckBoxChecked((options_ & kEventLogOptionMirrorToFile) != 0);
}

void EventLogWindowController::mirrorToFileButtonClicked(bool checked)
{
    if (checked)
        options_ |= kEventLogOptionMirrorToFile;
    else
        options_ &= ~static_cast<EventLogOptions>(kEventLogOptionMirrorToFile);
    // Clicking the box counts as a new request, so an earlier refusal is forgotten and the next
    // entry tries the file.
    mirrorRefused_ = false;
    NSUserDefaultsExtensions::setInteger(static_cast<qint64>(options_), kEventLogOptionsDefaultsKey);
}

void EventLogWindowController::showLogWindow()
{
    windowVisible_ = true;
    if (view_)
        view_->showWindow();
}

void EventLogWindowController::hideLogWindow()
{
    windowVisible_ = false;
    if (view_)
        view_->hideWindow();
}

void EventLogWindowController::setWindowTitle(const QString& title)
{
    title_ = title;
    if (view_)
        view_->setWindowTitle(title);
}

void EventLogWindowController::setStatusAreaHidden(bool hidden)
{
    statusAreaHidden_ = hidden;
    if (view_)
        view_->setStatusAreaHidden(hidden);
}

void EventLogWindowController::setTextBackgroundColor(EventLogColor color)
{
    backgroundColor_ = color;
    if (view_)
        view_->setTextBackgroundColor(color);
}

void EventLogWindowController::scrollToTop()
{
    if (view_)
        view_->scrollToTop();
}

// Clears the log in memory and in the view; the mirror file, the options and the title stay as
// they are.
void EventLogWindowController::buttonClearClicked()
{
    runs_.clear();
    standardCount_ = warningCount_ = errorCount_ = 0;
    if (view_) {
        view_->clearText();
        view_->setErrorCount(0);
        view_->setWarningCount(0);
    }
}

QString EventLogWindowController::text() const
{
    QString all;
    for (const TextRun& run : runs_)
        all += run.text;
    return all;
}

// ---- the entry functions ----

std::shared_ptr<EventLogWindowController> GetGlobalEventLog()
{
    std::function<std::shared_ptr<EventLogWindowController>()> accessor;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        accessor = gGlobalAccessor;
    }
    // Called without the lock, because the accessor may build a log and use the settings that the
    // same mutex guards. With no accessor installed the result is null.
    return accessor ? accessor() : nullptr;
}

void SetGlobalEventLogAccessor(std::function<std::shared_ptr<EventLogWindowController>()> accessor)
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gGlobalAccessor = std::move(accessor);
}

namespace
{

// The log an entry goes to: the one given, else the program's (none when neither is there). It
// is held for the length of the hand-off, so that its owner may let it go meanwhile.
std::shared_ptr<EventLogWindowController> LogTarget(EventLogWindowController* log)
{
    // lock() gives null for a log that no shared_ptr owns, and the entry is then dropped, not sent
    // to the process-wide log. A pointer passed in must still be valid at this moment.
    return log ? log->weak_from_this().lock() : GetGlobalEventLog();
}

void Deliver(const std::shared_ptr<EventLogWindowController>& target, EventLogEntryType type, const QString& text)
{
    // Capturing by reference is sound only because the call waits: the text and target live in the
    // caller's frame until the entry is appended.
    PerformOnMainThreadAndWait([&] { target->addLogEntryString(text, type); });
}

} // namespace

void AddLogEntryText(EventLogWindowController* log, EventLogEntryType type, const QString& text)
{
    if (const std::shared_ptr<EventLogWindowController> target = LogTarget(log))
        Deliver(target, type, text);
}

namespace
{

// Declared separately because GCC does not accept the format attribute on a function definition.
// The 0 says that the arguments come as a va_list, so only the format string can be checked.
void AddEntry(EventLogWindowController* log, EventLogEntryType type, const char* format, va_list args)
    KORVANE_PRINTF_FORMAT(3, 0);

void AddEntry(EventLogWindowController* log, EventLogEntryType type, const char* format, va_list args)
{
    // Formatted here, on the calling thread, and only when a log takes it; the result is
    // appended as it stands.
    const std::shared_ptr<EventLogWindowController> target = LogTarget(log);
    if (!target)
        return;
    Deliver(target, type, QString::fromStdString(FormatText(format, args)));
}

} // namespace

void AddStandardLogEntry(EventLogWindowController* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AddEntry(log, kEventLogEntryTypeStandard, format, args);
    va_end(args);
}

void AddErrorLogEntry(EventLogWindowController* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AddEntry(log, kEventLogEntryTypeError, format, args);
    va_end(args);
}

void AddWarningLogEntry(EventLogWindowController* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AddEntry(log, kEventLogEntryTypeWarning, format, args);
    va_end(args);
}

namespace
{

// What the tag writers report beside their status (a frame left out of a tag) goes into the
// process-wide log as a warning naming the file.
void LogMediaFileNotice(const char* path, const char* text)
{
    // The notice is passed as an argument and never as the format, so percent signs in it or in
    // the path do no harm.
    if (path)
        AddWarningLogEntry(nullptr, "%s (file named '%s')", text, path);
    else
        AddWarningLogEntry(nullptr, "%s", text);
}

// The comma expression registers the callback while the program's static objects are initialised;
// the value true only gives the constant something to hold. Notices that arrive before a log
// accessor is installed are dropped.
[[maybe_unused]] const bool gMediaFileNoticesLogged = (MediaFileSetNoticeProc(LogMediaFileNotice), true);

} // namespace
