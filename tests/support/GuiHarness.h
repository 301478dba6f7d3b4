// Helpers of the window tests (programs with the GUI main of GuiTestMain.cpp): screenshots,
// scripted questions and choosers, running a tool to its end, waiting for the event loop.
#pragma once

#include "desktop/FileChooser.h"
#include "desktop/Prompter.h"
#include "engine/MediaFileTool.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

class QMimeData;

// Test messages and failed comparisons show Qt strings as text.
inline std::ostream& operator<<(std::ostream& stream, const QString& text)
{
    return stream << text.toStdString();
}

namespace korvane::test
{

// The per-process private folder the GUI main made (HOME, XDG folders and TMPDIR live below it).
QString PrivateRoot();

// Grabs the widget (shown offscreen first when it is hidden) to build/screenshots/<name>.png and
// returns the file's path (empty when it could not be written).
QString SaveScreenshot(QWidget* widget, const QString& name);

// The bytes of an image file (`format` as Qt's writers name it, e.g. "PNG", "JPEG") of one colour.
QByteArray ImageBytes(int width, int height, const QColor& color, const char* format);

// New drag data holding the paths as file URLs (the caller owns it).
QMimeData* FileUrlMimeData(const QStringList& paths);

// Runs the event loop until `done` answers true or `maxMilliseconds` pass; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int maxMilliseconds = 10000);

// The bound of a wait for a tool run's own end (its sheet's completion, its status line): long,
// so that only a run that never ends fails, not one that a busy machine slows down.
inline constexpr int kToolRunEndMilliseconds = 180000;

// A Prompter that answers from a script and records every question. Installed as the shared
// prompter while it lives. With the script used up it answers `fallback` (1 unless set).
class ScriptedPrompter : public Prompter
{
  public:
    struct Question {
        QString title, text, defaultButton, alternateButton, otherButton;
        QWidget* window = nullptr;
    };
    explicit ScriptedPrompter(std::deque<int> answers = {}, int fallback = 1);
    ~ScriptedPrompter() override;
    int runAlert(QWidget* window, const QString& title, const QString& text, const QString& defaultButton,
                 const QString& alternateButton, const QString& otherButton, Style style) override;
    void addAnswer(int answer) { answers_.push_back(answer); }
    const QList<Question>& questions() const { return questions_; }

  private:
    std::deque<int> answers_;
    int fallback_;
    QList<Question> questions_;
};

// Answers the program's real questions (MessageBoxPrompter's window-modal message boxes) as a
// user would, by the Escape key or by closing the question's window, while it lives; no other
// prompter may be installed then. Records each question's title and text. A box that is still
// open a few seconds after the key (no button takes Escape) is closed by its last button, so
// that a test never stays in the modal loop.
class MessageBoxAnswerer
{
  public:
    enum Action { kPressEscape, kCloseWindow };
    explicit MessageBoxAnswerer(Action action);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
    // "title\ntext" of each question, in order.
    const QStringList& questions() const { return questions_; }

  private:
    void poll();
    Action action_;
    QStringList questions_;
    QObject* timer_;
    QPointer<QWidget> current_;
    int ticks_ = 0;
};

// A FileChooser that answers from scripts (one answer per call, in order; an empty answer is a
// cancel) and records the titles it was asked with. Installed as the shared chooser while it lives.
class ScriptedFileChooser : public FileChooser
{
  public:
    ScriptedFileChooser();
    ~ScriptedFileChooser() override;
    void addFilesAnswer(const QStringList& paths) { files_.push_back(paths); }
    void addFolderAnswer(const QString& path) { folders_.push_back(path); }
    void addSaveAnswer(const QString& path) { saves_.push_back(path); }
    QStringList chooseFiles(QWidget* window, const QString& title, const QString& startFolder,
                            const QStringList& nameFilters, bool multiple) override;
    QString chooseFolder(QWidget* window, const QString& title, const QString& startFolder) override;
    QString chooseSaveFile(QWidget* window, const QString& title, const QString& startFolder,
                           const QString& suggestedName) override;
    // Answered from the files answers; records which kinds the panel offered ("files",
    // "folders", "files and folders", with " several" when several may be chosen).
    QStringList chooseFilesAndFolders(QWidget* window, const QString& title, const QString& startFolder, bool files,
                                      bool folders, bool multiple) override;
    const QStringList& titlesAsked() const { return titles_; }
    const QStringList& kindsAsked() const { return kinds_; }
    // The names the save panels proposed, in order.
    const QStringList& suggestedNames() const { return suggestedNames_; }

  private:
    std::deque<QStringList> files_;
    std::deque<QString> folders_;
    std::deque<QString> saves_;
    QStringList titles_;
    QStringList suggestedNames_;
    QStringList kinds_;
};

// The delegate a tool runs under, as the progress sheet is: it lists the paths of files handled
// with status 0, counts the files whose status is neither 0 nor kSkipErr, and keeps the tool's
// file index at its end.
class ToolRun : public MediaFileToolDelegateProtocol
{
  public:
    // Runs the tool to its end: threaded, the event loop runs until toolEnded; otherwise
    // start(false) returns at the end. False when the tool did not start (or, threaded, did not
    // end within `maxMilliseconds`).
    bool run(const std::shared_ptr<MediaFileTool>& tool, bool threaded, int maxMilliseconds = kToolRunEndMilliseconds);

    // Only the two calls the progress sheet counts with are answered, so that the tool's own
    // statuses stay as its hooks set them.
    uint32_t mediaFileToolDelegateCalls() const override { return kCallToolProcessFile | kCallToolEnded; }
    int toolProcessFile(MediaFileTool* tool) override;
    void toolEnded(MediaFileTool* tool) override;

    QStringList processedPaths;
    int errors = 0;
    int totalFilesProcessed = 0; // the tool's file index at its end
    int finalStatus = 0;
    bool ended = false;
};

} // namespace korvane::test
