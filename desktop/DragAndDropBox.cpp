/*
 * Accepts dropped files and keeps one path in step between a text field, a stored preference, a
 * delegate and other listeners. A drop or setPath() shows and stores the path, then tells the
 * delegate, then posts the notification if wanted. Notifications of the same name from other
 * senders come back through pathDidChange(), which updates this box without posting again.
 */
#include "desktop/DragAndDropBox.h"

#include "desktop/NotificationCenter.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>

DragAndDropBox::DragAndDropBox(QWidget* parent)
    : QFrame(parent), dragTypes_{QStringLiteral("text/uri-list")}
{
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
}

// The observer's lambda captures this, so it must be unregistered before the box goes away.
DragAndDropBox::~DragAndDropBox() { NotificationCenter::defaultCenter()->removeObserver(this); }

void DragAndDropBox::setNotificationName(const QString& name, const QString& key, const QString& prefKey)
{
    // Name and key must be given together or both be empty; a lone one changes nothing. Both empty
    // stops observing.
    if (name.isEmpty() != key.isEmpty())
        return;
    notificationKey_ = key;
    prefKey_ = prefKey;
    // The keys above are already updated, so the same name needs no new registration.
    if (name == notificationName_)
        return;
    NotificationCenter::defaultCenter()->removeObserver(this);
    notificationName_ = name;
    if (!name.isEmpty())
        NotificationCenter::defaultCenter()->addObserver(
            this, name, nullptr,
            [this](const QString&, QObject* sender, const QVariantMap& info) { pathDidChange(sender, info); });
}

QString DragAndDropBox::path() const { return textField_ ? textField_->text() : QString(); }

void DragAndDropBox::showAndStore(const QString& path)
{
    if (textField_) {
        QPalette colours = textField_->palette();
        colours.setColor(QPalette::Text, Qt::black);
        textField_->setPalette(colours);
        textField_->setText(path);
    }
    if (!prefKey_.isEmpty())
        NSUserDefaultsExtensions::setObject(path, prefKey_);
}

void DragAndDropBox::post(const QString& path)
{
    if (!notificationName_.isEmpty() && !notificationKey_.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(notificationName_, this,
                                                                  {{notificationKey_, path}});
}

void DragAndDropBox::setPath(const QString& path, bool notify)
{
    showAndStore(path);
    if (delegate_)
        delegate_->filesDropped(this, {path});
    if (notify)
        post(path);
}

void DragAndDropBox::pathDidChange(QObject* sender, const QVariantMap& userInfo)
{
    // Skips the box's own post, which would otherwise store the path and call the delegate a
    // second time.
    if (notificationKey_.isEmpty() || sender == this)
        return;
    // Passing false keeps boxes that share a name from answering each other endlessly.
    setPath(userInfo.value(notificationKey_).toString(), false);
}

void DragAndDropBox::hilite(bool on)
{
    hilited_ = on;
    update();
}

void DragAndDropBox::dragEnterEvent(QDragEnterEvent* event)
{
    draggedPaths_ = AcceptableDropPaths(event->mimeData(), dragTypes_);
    if (AnswerEnteringDrag(event, draggedPaths_))
        hilite(true);
}

void DragAndDropBox::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragAndDropBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    hilite(false);
    QFrame::dragLeaveEvent(event);
}

void DragAndDropBox::dropEvent(QDropEvent* event)
{
    const QStringList paths = TakeFileDrop(event);
    if (paths.isEmpty()) {
        hilite(false);
        return;
    }
    QString path = paths.first();
    // A dropped /a/b.txt becomes /a, while a folder stays itself. The delegate still gets the full
    // list as dropped.
    if (useParentForDraggedFiles_ && !PathIsFolder(path))
        path = QFileInfo(path).absolutePath();
    showAndStore(path);
    if (delegate_)
        delegate_->filesDropped(this, paths);
    post(path);
    hilite(false);
}

void DragAndDropBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!hilited_)
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(3);
    painter.setPen(pen);
    // The 3-pixel pen is centred on the line, so the inset keeps it inside: at width 100 the sides
    // run at 1 and 98, covering 0-2 and 97-99.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}
