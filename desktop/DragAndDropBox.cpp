#include "desktop/DragAndDropBox.h"

#include "desktop/NotificationCenter.h"
#include "engine/UserDefaults.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

QStringList DroppedFilePaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

DragAndDropBox::DragAndDropBox(QWidget* parent)
    : QFrame(parent), dragTypes_{QStringLiteral("text/uri-list")}
{
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
}

DragAndDropBox::~DragAndDropBox() { NotificationCenter::defaultCenter()->removeObserver(this); }

void DragAndDropBox::setNotificationName(const QString& name, const QString& key, const QString& prefKey)
{
    if (name.isEmpty() != key.isEmpty())
        return;
    notificationKey_ = key;
    prefKey_ = prefKey;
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
    if (notificationKey_.isEmpty() || sender == this)
        return;
    setPath(userInfo.value(notificationKey_).toString(), false);
}

void DragAndDropBox::hilite(bool on)
{
    hilited_ = on;
    update();
}

void DragAndDropBox::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    bool accepted = false;
    for (const QString& type : dragTypes_)
        accepted = accepted || (data && data->hasFormat(type));
    draggedPaths_ = DroppedFilePaths(data);
    if (!accepted || draggedPaths_.isEmpty()) {
        event->ignore();
        return;
    }
    hilite(true);
    // A drag of several items gets no action when it enters; once it moves over the box it is
    // taken as a copy and its first item is used.
    event->setDropAction(draggedPaths_.size() < 2 ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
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
    const QStringList paths = DroppedFilePaths(event->mimeData());
    if (paths.isEmpty()) {
        hilite(false);
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QString path = paths.first();
    if (useParentForDraggedFiles_ && !QFileInfo(path).isDir())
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
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}
