// The receiver of files dropped on a drop box or button, and the drag answers both share.
#pragma once

#include <QStringList>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QObject;

class FilesDroppedDelegate
{
  public:
    virtual ~FilesDroppedDelegate() = default;
    virtual void filesDropped(QObject* sender, const QStringList& paths) = 0;
};

// The local file paths of a drag (file URLs; other URLs are left out).
QStringList DroppedFilePaths(const QMimeData* data);
// The file paths of a drag that offers one of the types; empty when it offers none.
QStringList AcceptableDropPaths(const QMimeData* data, const QStringList& types);
// Answers a drag entering a drop target: ignored without files; one file is a copy, several
// get no action (once the drag moves over the target it is taken as a copy).
bool AnswerEnteringDrag(QDragEnterEvent* event, const QStringList& paths);
// Takes a drop as a copy and hands out its file paths; a drop without files is refused (empty).
QStringList TakeFileDrop(QDropEvent* event);
