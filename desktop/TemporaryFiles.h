// The desktop programs' temporary files: the per-user temporary-items folder and files written
// into it without following links, so that nobody else can plant a link or a file there.
#pragma once

#include <QByteArray>
#include <QString>

// The per-user temporary-items folder (mode 0700, never a link, never another user's) of the
// volume that holds `volumePath` (empty: TMPDIR), made when missing and `create` is set; empty
// when it cannot be had.
QString PerUserTemporaryFolder(const QString& volumePath = {}, bool create = true);

// The folder `name` inside `parent` (mode 0700), made when missing; empty when it cannot be made
// or when a link, another user's folder or something that is not a folder stands in its place.
QString MakePrivateSubfolder(const QString& parent, const QString& name);

// Writes the file `name` in `folder` from `bytes`, or with a copy of the file at `source`: an
// item of that name is removed first (a link itself, never what it points to), and the new file
// is created exclusively with mode 0600. Returns the file's path; empty on failure, with no file
// left behind.
QString WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes);
QString CopyFileIntoFolder(const QString& source, const QString& folder, const QString& name);
