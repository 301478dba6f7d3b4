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
    const QMimeData* data = event->mimeData();
    bool accepted = false;
    for (const QString& type : dragTypes_)
        accepted = accepted || (data && data->hasFormat(type));
    const QStringList paths = DroppedFilePaths(data);
    if (!accepted || paths.isEmpty()) {
        event->ignore();
        return;
    }
    hilite(true);
    event->setDropAction(paths.size() < 2 ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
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
    const QStringList paths = DroppedFilePaths(event->mimeData());
    if (paths.isEmpty()) {
        hilite(false);
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (textField_)
        textField_->setText(paths.first());
    if (delegate_)
        delegate_->filesDropped(this, paths);
    hilite(false);
}
