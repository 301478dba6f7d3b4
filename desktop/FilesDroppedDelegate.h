// The receiver of files dropped on a drop box or button.
#pragma once

#include <QStringList>

class QObject;

class FilesDroppedDelegate
{
  public:
    virtual ~FilesDroppedDelegate() = default;
    virtual void filesDropped(QObject* sender, const QStringList& paths) = 0;
};

// The local file paths of a drag (file URLs; other URLs are left out).
class QMimeData;
QStringList DroppedFilePaths(const QMimeData* data);
