// The event-log window: the log's coloured text, the error and warning counters, the mirror
// check box and the Clear, Save As and Close buttons, over an EventLogWindowController.
#pragma once

#include "engine/EventLog.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QTextEdit;
class QWidget;

class EventLogWindow : public QWidget, public EventLogView
{
  public:
    // Shows `log` in a new window; the window follows the log from then on.
    explicit EventLogWindow(std::shared_ptr<EventLogWindowController> log, QWidget* parent = nullptr);
    ~EventLogWindow() override;

    std::shared_ptr<EventLogWindowController> log() const { return log_; }

    // Where the window goes before it is shown: the program's own rule for keeping windows on
    // their screen (none by default).
    void setPlacementForShowing(std::function<void(QWidget*)> placement) { placement_ = std::move(placement); }

    // EventLogView
    void appendText(const QString& text, EventLogColor color) override;
    void clearText() override;
    void setErrorCount(uint32_t count) override;
    void setWarningCount(uint32_t count) override;
    void setMirrorCheckBoxChecked(bool checked) override;
    void setWindowTitle(const QString& title) override;
    void setStatusAreaHidden(bool hidden) override;
    void setTextBackgroundColor(EventLogColor color) override;
    void scrollToTop() override;
    void showWindow() override;
    void hideWindow() override;

    // The parts, for tests and for the application's menus.
    QTextEdit* textView() const { return text_; }
    QLabel* errorCountField() const { return errorCount_; }
    QLabel* warningCountField() const { return warningCount_; }
    QCheckBox* mirrorCheckBox() const { return mirror_; }

    // Asks for a file (proposing the title followed by ".rtf") and writes the log as RTF.
    void buttonSaveAsClicked();

  private:
    std::shared_ptr<EventLogWindowController> log_;
    QTextEdit* text_ = nullptr;
    QLabel* errorCount_ = nullptr;
    QLabel* warningCount_ = nullptr;
    QCheckBox* mirror_ = nullptr;
    QWidget* status_ = nullptr;
    std::function<void(QWidget*)> placement_;
};

// The RTF form of plain text (the colours are not kept): "\r" and "\n" end paragraphs, and
// characters outside ASCII are written as Unicode escapes.
QByteArray EventLogRTFDocument(const QString& text);
// Creates or empties the file and writes the RTF form of the text; false when it cannot.
bool EventLogWriteRTF(const QString& path, const QString& text);
