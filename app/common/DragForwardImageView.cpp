/*
 * Answers drag and mouse events by setting two flags, one for the highlight and one for the bezel,
 * and paints the bezel from its flag. The paths are read from the MIME data on entry, to decide
 * whether the drag is taken, and again on drop, to hand them over. The bezel flag changes only
 * through showBezel, which does nothing while the option is off.
 */
#include "app/common/DragForwardImageView.h"

#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>

DragForwardImageView::DragForwardImageView(QWidget* parent)
    : ImageView(parent), dragTypes_{QStringLiteral("text/uri-list")}
{
    setAcceptDrops(true);
}

DragForwardImageView::~DragForwardImageView()
{
    delegate_ = nullptr;
}

void DragForwardImageView::showBezel(bool show)
{
    if (!showBezelWhenDragEntered_)
        return;
    bezelShown_ = show;
    update();
}

void DragForwardImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!AnswerEnteringDrag(event, AcceptableDropPaths(event->mimeData(), dragTypes_)))
        return;
    hilited_ = true;
    update();
    showBezel(true);
}

void DragForwardImageView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only to a widget that accepted the entry, so the content is not tested again.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragForwardImageView::dragLeaveEvent(QDragLeaveEvent* event)
{
    hilited_ = false;
    showBezel(false);
    ImageView::dragLeaveEvent(event);
}

void DragForwardImageView::dropEvent(QDropEvent* event)
{
    const QStringList paths = AcceptableDropPaths(event->mimeData(), dragTypes_);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // A drop without a delegate is taken and let go.
    if (delegate_ && !paths.isEmpty())
        delegate_->filesDropped(this, paths);
    hilited_ = false;
    update();
    showBezel(false);
}

void DragForwardImageView::mousePressEvent(QMouseEvent* event)
{
    showBezel(true);
    event->accept();
}

void DragForwardImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    emit action(this);
}

void DragForwardImageView::mouseReleaseEvent(QMouseEvent* event)
{
    showBezel(false);
    event->accept();
}

void DragForwardImageView::paintEvent(QPaintEvent* event)
{
    ImageView::paintEvent(event);
    if (!bezelShown_)
        return;
    QPainter painter(this);
    QPen pen(QColor(128, 128, 128));
    pen.setWidth(3);
    painter.setPen(pen);
    // In a view 100 wide the outline runs at x 1 and 98, so the 3-pixel pen covers 0 to 2 and 97
    // to 99 without being clipped.
    painter.drawRoundedRect(rect().adjusted(1, 1, -2, -2), 6, 6);
}
