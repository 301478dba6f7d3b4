/*
 * Reads local file paths out of drags and sets the event's answer, so that a drop target only has
 * to act on the paths returned.
 */
#include "desktop/FilesDroppedDelegate.h"

#include "engine/NativePaths.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

QStringList DroppedFilePaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(PathFromFileUrl(url));
    return paths;
}

// The types only decide whether the drag is looked at; the paths still come from its URLs, so a
// matching type without file URLs gives an empty list.
QStringList AcceptableDropPaths(const QMimeData* data, const QStringList& types)
{
    for (const QString& type : types)
        if (data && data->hasFormat(type))
            return DroppedFilePaths(data);
    return {};
}

bool AnswerEnteringDrag(QDragEnterEvent* event, const QStringList& paths)
{
    if (paths.isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(paths.size() < 2 ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
    return true;
}

QStringList TakeFileDrop(QDropEvent* event)
{
    const QStringList paths = DroppedFilePaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return paths;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return paths;
}
