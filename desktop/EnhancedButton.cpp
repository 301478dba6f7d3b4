/*
 * Takes file drops on a push button. An entering drag is checked against the accepted types and
 * presses the button down; leaving or dropping releases it. A drop fills the text field before the
 * delegate is called, so the delegate can already read the new path there.
 */
#include "desktop/EnhancedButton.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>

EnhancedButton::EnhancedButton(QWidget* parent) : QPushButton(parent), dragTypes_{QStringLiteral("text/uri-list")}
{
    setAcceptDrops(true);
}

void EnhancedButton::hilite(bool on)
{
    hilited_ = on;
    setDown(on);
}

void EnhancedButton::dragEnterEvent(QDragEnterEvent* event)
{
    if (AnswerEnteringDrag(event, AcceptableDropPaths(event->mimeData(), dragTypes_)))
        hilite(true);
}

void EnhancedButton::dragMoveEvent(QDragMoveEvent* event)
{
    if (DroppedFilePaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void EnhancedButton::dragLeaveEvent(QDragLeaveEvent* event)
{
    hilite(false);
    QPushButton::dragLeaveEvent(event);
}

void EnhancedButton::dropEvent(QDropEvent* event)
{
    const QStringList paths = TakeFileDrop(event);
    if (paths.isEmpty()) {
        // Qt sends no leave event after a drop, so each way out of here must clear the highlight
        // itself.
        hilite(false);
        return;
    }
    if (textField_)
        textField_->setText(paths.first());
    if (delegate_)
        delegate_->filesDropped(this, paths);
    hilite(false);
}
