/*
 * Shows an event log in a Qt window and saves its text as RTF. Clicks on Clear, Close and the
 * mirror box go to the controller, which reaches the window through the view methods; Save As is
 * handled here and takes its text from the controller, not from the widget. The window registers
 * as the controller's view once it is built and withdraws when destroyed. Saving builds the whole
 * document in memory, then writes it through a file descriptor.
 */
#include "engine/widgets/EventLogWindow.h"

#include "engine/NativePaths.h"

#include <QCheckBox>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace {

QColor ToQColor(EventLogColor color)
{
    // The colour is packed as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. Higher bits are
    // ignored.
    return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

}  // namespace

EventLogWindow::EventLogWindow(std::shared_ptr<EventLogWindowController> log, QWidget* parent)
    : QWidget(parent), log_(std::move(log))
{
    text_ = new QTextEdit(this);
    text_->setReadOnly(true);
    text_->setUndoRedoEnabled(false);

    // One container holds all four labels, so setStatusAreaHidden() can hide them together.
    status_ = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(status_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(new QLabel(QStringLiteral("Errors:"), status_));
    errorCount_ = new QLabel(QStringLiteral("0"), status_);
    statusLayout->addWidget(errorCount_);
    statusLayout->addWidget(new QLabel(QStringLiteral("Warnings:"), status_));
    warningCount_ = new QLabel(QStringLiteral("0"), status_);
    statusLayout->addWidget(warningCount_);
    statusLayout->addStretch();

    mirror_ = new QCheckBox(QStringLiteral("Mirror to file"), this);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* saveAs = new QPushButton(QStringLiteral("Save As\u2026"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(mirror_);
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(saveAs);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    resize(560, 360);

    // clicked, unlike toggled, is not emitted by setChecked(), so setMirrorCheckBoxChecked() does
    // not call back into the controller.
    connect(mirror_, &QCheckBox::clicked, this, [this](bool checked) { log_->mirrorToFileButtonClicked(checked); });
    connect(clear, &QPushButton::clicked, this, [this]() { log_->buttonClearClicked(); });
    connect(saveAs, &QPushButton::clicked, this, [this]() { buttonSaveAsClicked(); });
    connect(close, &QPushButton::clicked, this, [this]() { log_->buttonCloseClicked(); });

    // Must stay last: the view methods use the widgets created above.
    log_->setView(this);
}

EventLogWindow::~EventLogWindow()
{
    // Withdraws only if this window is still the view, so that a view set later stays attached.
    if (log_ && log_->view() == this)
        log_->setView(nullptr);
}

void EventLogWindow::appendText(const QString& text, EventLogColor color)
{
    QScrollBar* bar = text_->verticalScrollBar();
    // Read before the insertion, which can raise the maximum and make a view at the end look
    // scrolled up.
    bool atEnd = bar->value() == bar->maximum();
    bool selection = text_->textCursor().hasSelection();
    // A separate cursor leaves the user's own cursor and selection in text_ alone.
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(ToQColor(color));
    // Entries end with "\r": each is a line of its own in the view.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QChar::ParagraphSeparator);
    cursor.insertText(shown, format);
    // Follows new text only for a reader who was at the end and has nothing selected.
    if (atEnd && !selection)
        bar->setValue(bar->maximum());
}

void EventLogWindow::clearText() { text_->clear(); }

void EventLogWindow::setErrorCount(uint32_t count) { errorCount_->setText(QString::number(count)); }

void EventLogWindow::setWarningCount(uint32_t count) { warningCount_->setText(QString::number(count)); }

void EventLogWindow::setMirrorCheckBoxChecked(bool checked) { mirror_->setChecked(checked); }

// The qualified call reaches Qt's setter; unqualified, this method would call itself.
void EventLogWindow::setWindowTitle(const QString& title) { QWidget::setWindowTitle(title); }

void EventLogWindow::setStatusAreaHidden(bool hidden) { status_->setHidden(hidden); }

void EventLogWindow::setTextBackgroundColor(EventLogColor color)
{
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    text_->setPalette(palette);
}

void EventLogWindow::scrollToTop() { text_->verticalScrollBar()->setValue(0); }

void EventLogWindow::showWindow()
{
    // A window already on screen keeps its position.
    if (!isVisible() && placement_)
        placement_(this);
    show();
    raise();
    activateWindow();
}

void EventLogWindow::hideWindow() { hide(); }

void EventLogWindow::buttonSaveAsClicked()
{
    auto* dialog = new QFileDialog(this, QString(), windowTitle() + QStringLiteral(".rtf"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is asynchronous, so the log is read when a file is chosen and includes entries
    // added while the dialog was open.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { EventLogWriteRTF(path, log_->text()); });
    dialog->open();
}

QByteArray EventLogRTFDocument(const QString& text)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs24 ";
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        ushort u = c.unicode();
        if (u == '\r' || u == '\n') {
            // Takes "\r\n" as one paragraph end, not two.
            if (u == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += "\\par\n";
        } else if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            // The space ends the control word and is not shown as text.
            out += "\\tab ";
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // RTF takes signed 16-bit Unicode values, with "?" for readers that lack Unicode.
            out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + '?';
        }
    }
    out += "}\n";
    return out;
}

bool EventLogWriteRTF(const QString& path, const QString& text)
{
    const int fd = open(NativePathBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when its open succeeds, so here it must be closed
        // by hand.
        close(fd);
        return false;
    }
    QByteArray document = EventLogRTFDocument(text);
    // write() may only fill QFile's buffer; flush() brings a failure such as a full disk into the
    // result.
    return file.write(document) == document.size() && file.flush();
}
