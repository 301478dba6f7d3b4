// The event log: standard, error and warning entries with their counters, an optional time stamp
// per entry and an optional mirror of every entry into a shared text file.
//
// EventLogWindowController holds the log itself (its text as coloured runs, counters, options,
// visibility); a window shows it through an EventLogView, which the desktop application's window
// target provides. Without a view the log still keeps its text, counts and mirrors.
//
// Entries come from any thread through AddStandardLogEntry, AddErrorLogEntry and
// AddWarningLogEntry: the text is formatted on the calling thread and appended on the main thread
// while the caller waits. Every member of EventLogWindowController runs on the main thread.
#pragma once

#include <QList>
#include <QString>

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "utility/plat/Status.h"

#if defined(__GNUC__)
#define KORVANE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KORVANE_PRINTF_FORMAT(fmt, args)
#endif

enum EventLogEntryType : int32_t {
    kEventLogEntryTypeStandard = 0, // black, counted but not shown
    kEventLogEntryTypeError = 1,    // red, counted and shown
    kEventLogEntryTypeWarning = 2,  // orange, counted and shown
};

typedef uint32_t EventLogOptions;
enum : uint32_t {
    kEventLogOptionBringToFront = 1, // order the window front when an entry arrives while it is hidden
    kEventLogOptionMirrorToFile = 2, // append every entry to the mirror file
    kEventLogOptionTimeStamp = 4,    // put the current date before each entry
};

// The user default that keeps the option word between runs.
#define kEventLogOptionsDefaultsKey "EventsLogOptions"
// Where entries are mirrored unless EventLogWindowController::setMirrorFilePath says otherwise.
#define kEventLogMirrorFilePath "/tmp/events.log"

// Colours of the log text, 0xRRGGBB.
typedef uint32_t EventLogColor;
enum : uint32_t {
    kEventLogColorBlack = 0x000000,
    kEventLogColorRed = 0xFF0000,
    kEventLogColorOrange = 0xFF8000,
    kEventLogColorWhite = 0xFFFFFF,
};

// The window side of a log: a thin view that shows what the controller tells it.
class EventLogView
{
  public:
    virtual ~EventLogView() = default;
    virtual void appendText(const QString& text, EventLogColor color) = 0;
    virtual void clearText() {}
    virtual void setErrorCount(uint32_t) {}
    virtual void setWarningCount(uint32_t) {}
    virtual void setMirrorCheckBoxChecked(bool) {}
    virtual void setWindowTitle(const QString&) {}
    virtual void setStatusAreaHidden(bool) {}
    virtual void setTextBackgroundColor(EventLogColor) {}
    virtual void scrollToTop() {}
    virtual void showWindow() {} // show and order front
    virtual void hideWindow() {} // order out
};

class EventLogWindowController : public std::enable_shared_from_this<EventLogWindowController>
{
  public:
    struct TextRun {
        QString text;
        EventLogColor color;
    };

    // A new log titled `title`: reads the stored option word (awakeFromNib) and ORs `options` in.
    static std::shared_ptr<EventLogWindowController> eventLogWithName(const QString& title, EventLogOptions options);

    virtual ~EventLogWindowController() = default;
    virtual QString className() const { return QStringLiteral("EventLogWindowController"); }
    QString windowNibName() const { return QStringLiteral("EventLogWindowController"); }

    // The window (view) of this log; not owned. Setting it shows the current state in it.
    void setView(EventLogView* view);
    EventLogView* view() const { return view_; }

    // Reads the option word from the user defaults; the mirror check box shows bit 2.
    void awakeFromNib();

    // Appends one entry: mirror line, counter, optional date, the text in its colour, "\r".
    void addLogEntryString(const QString& text, EventLogEntryType type);

    void addStandardLogEntryString(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
    void addErrorLogEntryString(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
    void addWarningLogEntryString(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
    void addStandardLogEntryStringArgList(const char* format, va_list args) KORVANE_PRINTF_FORMAT(2, 0);
    void addErrorLogEntryStringArgList(const char* format, va_list args) KORVANE_PRINTF_FORMAT(2, 0);
    void addWarningLogEntryStringArgList(const char* format, va_list args) KORVANE_PRINTF_FORMAT(2, 0);
    // Appends the text as it stands (never used as a format).
    void addStandardLogEntryStringNoFormat(const QString& text);

    void incrementEventLogType(EventLogEntryType type);
    // Appends text at the end of the log in a colour.
    void insertText(const QString& text, EventLogColor color);

    EventLogOptions options() const { return options_; }
    // Stores the word and writes it to the user defaults.
    void setOptions(EventLogOptions options);
    // The mirror check box: sets or clears bit 2 and writes the word to the user defaults.
    void mirrorToFileButtonClicked(bool checked);

    void showLogWindow();
    void hideLogWindow();
    void buttonCloseClicked() { hideLogWindow(); }
    bool isWindowVisible() const { return windowVisible_; }
    void setWindowTitle(const QString& title);
    QString windowTitle() const { return title_; }
    void setStatusAreaHidden(bool hidden);
    bool isStatusAreaHidden() const { return statusAreaHidden_; }
    void setTextBackgroundColor(EventLogColor color);
    void scrollToTop();
    // Empties the text and resets all three counters.
    void buttonClearClicked();

    uint32_t standardCount() const { return standardCount_; }
    uint32_t warningCount() const { return warningCount_; }
    uint32_t errorCount() const { return errorCount_; }

    // The log's text as plain text, and as the coloured runs it was inserted in.
    QString text() const;
    const QList<TextRun>& textRuns() const { return runs_; }

    // The mirror file's path (default "/tmp/events.log") and the clock used for the mirror's and
    // the entries' times; process-wide, for tests and special builds. Empty values restore the
    // defaults.
    static void setMirrorFilePath(const QString& path);
    static QString mirrorFilePath();
    static void setClock(std::function<time_t()> clock);
    static time_t currentTime();

    // The line written to the mirror file for an entry: ctime text without its line end
    // ("unknown" when there is none), " [process]: ", the entry, a line feed.
    static QByteArray mirrorLine(const QString& text, time_t when, const char* processName);

  protected:
    EventLogWindowController() = default;

  private:
    void mirrorEntry(const QString& text);
    void addFormatted(EventLogEntryType type, const char* format, va_list args) KORVANE_PRINTF_FORMAT(3, 0);

    EventLogView* view_ = nullptr;
    QList<TextRun> runs_;
    QString title_;
    EventLogOptions options_ = 0;
    uint32_t standardCount_ = 0;
    uint32_t warningCount_ = 0;
    uint32_t errorCount_ = 0;
    bool windowVisible_ = false;
    bool statusAreaHidden_ = false;
    bool mirrorRefused_ = false; // the mirror file belongs to another user: told once, not used
    EventLogColor backgroundColor_ = kEventLogColorWhite;
};

// The process-wide log that entries without an explicit log go to. The command-line tool has
// none (nullptr); the desktop application installs an accessor that makes its log on first use.
std::shared_ptr<EventLogWindowController> GetGlobalEventLog();
void SetGlobalEventLogAccessor(std::function<std::shared_ptr<EventLogWindowController>()> accessor);

// Format an entry on the calling thread, then append it on the main thread and wait. `log` may be
// NULL for the process-wide log; with no log at all the text is dropped.
void AddStandardLogEntry(EventLogWindowController* log, const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
void AddErrorLogEntry(EventLogWindowController* log, const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
void AddWarningLogEntry(EventLogWindowController* log, const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
// The same for a text that is already made (it is not used as a format).
void AddLogEntryText(EventLogWindowController* log, EventLogEntryType type, const QString& text);
