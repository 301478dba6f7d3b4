/*
 * Gives window tests their input data, screenshots and waits, and stands in for the user wherever
 * the program would ask something. The scripted prompter and file chooser install themselves as
 * the shared instance when constructed, note each question, and answer from queues filled
 * beforehand. MessageBoxAnswerer instead dismisses real message boxes from a timer. ToolRun acts
 * as a tool's delegate, so the callbacks it receives during a run fill in the results that run and
 * the test then read.
 */
#include "support/GuiHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>

namespace korvane::test
{

QString PrivateRoot()
{
    const char* root = std::getenv("KORVANE_TEST_PRIVATE_ROOT");
    return root ? QString::fromUtf8(root) : QString();
}

// The object has no parent, so the caller owns it.
QMimeData* FileUrlMimeData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// RGB32 holds no alpha, so a translucent color comes out opaque.
QByteArray ImageBytes(int width, int height, const QColor& color, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString SaveScreenshot(QWidget* widget, const QString& name)
{
    if (!widget)
        return {};
#ifdef KORVANE_SCREENSHOT_DIR
    const QString folder = QStringLiteral(KORVANE_SCREENSHOT_DIR);
#else
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
#endif
    QDir().mkpath(folder);
    // A hidden widget is shown for the picture and stays shown afterwards.
    if (!widget->isVisible())
        widget->show();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path, "PNG") ? path : QString();
}

bool WaitUntil(const std::function<bool()>& done, int maxMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // done is asked again at the deadline, so it can run twice in a row and should have no
        // side effects.
        if (timer.elapsed() > maxMilliseconds)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// ---- questions and choosers ----

ScriptedPrompter::ScriptedPrompter(std::deque<int> answers, int fallback)
    : answers_(std::move(answers)), fallback_(fallback)
{
    Prompter::setSharedPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    // If another prompter has been installed since, it stays in place.
    if (Prompter::sharedPrompter() == this)
        Prompter::setSharedPrompter(nullptr);
}

int ScriptedPrompter::runAlert(QWidget* window, const QString& title, const QString& text, const QString& defaultButton,
                               const QString& alternateButton, const QString& otherButton, Style)
{
    questions_.append(Question{title, text, defaultButton, alternateButton, otherButton, window});
    // The question is recorded even when no answer is left. With answers {1, 0} and fallback 2,
    // successive calls return 1, 0, 2, 2.
    if (answers_.empty())
        return fallback_;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

MessageBoxAnswerer::MessageBoxAnswerer(Action action) : action_(action)
{
    Prompter::setSharedPrompter(nullptr);
    auto* timer = new QTimer;
    timer->setInterval(5);
    // A modal box runs its own event loop, which still fires this timer, so poll can answer while
    // the test is blocked in the call that opened the box. Deleting the timer ends the connection,
    // and with it the use of this.
    QObject::connect(timer, &QTimer::timeout, timer, [this] { poll(); });
    timer->start();
    timer_ = timer;
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    delete timer_;
}

void MessageBoxAnswerer::poll()
{
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
            box = candidate;
    if (!box) {
        // Forgetting the box lets a later one count as new even if it is allocated at the same
        // address.
        current_ = nullptr;
        return;
    }
    if (box != current_) {
        current_ = box;
        // Each box gets its own count: at 5 ms a poll, 600 polls are 3000 ms.
        ticks_ = 0;
        questions_.append(box->text() + QLatin1Char('\n') + box->informativeText());
        if (action_ == kPressEscape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
        return;
    }
    // About three seconds without an answer: the key found no button.
    if (++ticks_ > 600 && !box->buttons().isEmpty())
        box->buttons().constLast()->click();
}

ScriptedFileChooser::ScriptedFileChooser()
{
    FileChooser::setSharedChooser(this);
}

ScriptedFileChooser::~ScriptedFileChooser()
{
    if (FileChooser::sharedChooser() == this)
        FileChooser::setSharedChooser(nullptr);
}

namespace
{

template <typename T> T TakeFront(std::deque<T>& queue)
{
    if (queue.empty())
        return T();
    // Copied before pop_front, which destroys the element.
    T value = queue.front();
    queue.pop_front();
    return value;
}

} // namespace

// Takes from the same queue as chooseFilesAndFolders, so a test queues its answers in the order of
// the calls to both. An empty queue gives an empty list.
QStringList ScriptedFileChooser::chooseFiles(QWidget*, const QString& title, const QString&, const QStringList&, bool)
{
    titles_.append(title);
    return TakeFront(files_);
}

QStringList ScriptedFileChooser::chooseFilesAndFolders(QWidget*, const QString& title, const QString&, bool files,
                                                       bool folders, bool multiple)
{
    titles_.append(title);
    QString kind = files && folders ? QStringLiteral("files and folders")
                   : files          ? QStringLiteral("files")
                                    : QStringLiteral("folders");
    // For example, files and multiple without folders are noted as "files several".
    kinds_.append(multiple ? kind + QStringLiteral(" several") : kind);
    return TakeFront(files_);
}

QString ScriptedFileChooser::chooseFolder(QWidget*, const QString& title, const QString&)
{
    titles_.append(title);
    return TakeFront(folders_);
}

QString ScriptedFileChooser::chooseSaveFile(QWidget*, const QString& title, const QString&, const QString& suggestedName)
{
    titles_.append(title);
    suggestedNames_.append(suggestedName);
    return TakeFront(saves_);
}

// ---- tool runs ----

bool ToolRun::run(const std::shared_ptr<MediaFileTool>& tool, bool threaded, int maxMilliseconds)
{
    if (!tool)
        return false;
    tool->setDelegate(this);
    // An unthreaded run must have reached toolEnded by the time start returns, or it counts as
    // failed.
    if (!threaded)
        return tool->start(false) && ended;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!tool->start(true))
        return false;
    guard.start(maxMilliseconds);
    // The single-shot guard turns inactive when the time is up, which ends the wait with ended
    // still false.
    while (!ended && guard.isActive())
        loop.processEvents(QEventLoop::WaitForMoreEvents, 20);
    return ended;
}

// Statuses 0, -6757 and -1 in turn leave one processed path and one error, as -6757 counts as
// neither. The status goes back to the tool unchanged.
int ToolRun::toolProcessFile(MediaFileTool* tool)
{
    const int status = tool->status();
    if (status == 0)
        processedPaths.append(tool->currentFilepath());
    else if (status != -6757)
        ++errors;
    return status;
}

void ToolRun::toolEnded(MediaFileTool* tool)
{
    totalFilesProcessed = tool->currentFileIndex();
    finalStatus = tool->status();
    // Set last, since the loop in run stops on it and the totals must be in place by then.
    ended = true;
}

} // namespace korvane::test
