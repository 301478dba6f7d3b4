/*
 * Puts each item of a batch under one target folder by copy or move, or moves it to the Trash. The
 * factory hands out a tool only once a target is stored, and processFile then picks the operation
 * for each item from the two move flags. Copies and moves share transfers_ across the run; the
 * Trash branch uses neither it nor the target.
 */
#include "app/tools/MediaFileToolCopier.h"

#include <QFile>
#include <QFileInfo>

#include "app/tools/ItemTransfer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "utility/FileOps.h"

std::shared_ptr<MediaFileToolCopier> MediaFileToolCopier::mediaFileToolCopier(const QString& source, uint32_t,
                                                                              const QString& target,
                                                                              MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolCopier> tool(new MediaFileToolCopier());
    tool->setDelegate(delegate);
    // An empty target is the one failure here; returning null lets the shared pointer destroy the
    // new tool.
    if (tool->setSourcePath(source, target) != noErr)
        return nullptr;
    return tool;
}

MediaFileToolCopier::~MediaFileToolCopier()
{
    clearOutData();
}

QString MediaFileToolCopier::friendlyName() const
{
    return LocalizedString("kFileCopierNameKey");
}

void MediaFileToolCopier::clearOutData()
{
    targetPath_.clear();
}

OSStatus MediaFileToolCopier::setSourcePath(const QString& source, const QString& target)
{
    if (target.isEmpty())
        return paramErr;
    if (!source.isEmpty())
        addSourcePath(source);
    targetPath_ = target;
    return noErr;
}

int MediaFileToolCopier::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    const QByteArray className8 = className().toUtf8();
    // Both flags are needed: with only the Trash flag set, the item is copied.
    if (moveFiles_ && moveFilesToTrash_) {
        // The listed item itself goes to the Trash: a link is trashed as a link, never its original.
        const QByteArray bytes = NativePathBytes(*path);
        FSRef ref;
        OSStatus err = FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr);
        FSSpec spec;
        // Each conversion runs only if the one before it succeeded, so the first failing status is
        // the one returned.
        if (err == noErr)
            err = FSRefMakeFSSpecPriv(&ref, &spec);
        if (err == noErr)
            err = FSpMoveToTrash(&spec);
        return err;
    }
    // Only the last path part is kept: /in/a/x.mp3 with target /out gives /out/x.mp3, and so does
    // /in/b/x.mp3.
    const QString destination = targetPath_ + QLatin1Char('/') + QFileInfo(*path).fileName();
    ItemTransfer::Failure failure;
    const OSStatus err = moveFiles_ ? ItemTransfer::moveItem(*path, destination, &transfers_, &failure)
                                    : ItemTransfer::copyItem(*path, destination, &transfers_, &failure);
    if (err != noErr) {
        // The status stays the tool's own; the words tell where the copy failed.
        if (failure.where != ItemTransfer::Failure::kNone)
            noteFileFailureCause(failure.cause());
        // Both formats take the same three arguments in the same order, so a change to one must be
        // made to the other.
        AddErrorLogEntry(nullptr,
                         moveFiles_ ? "[%s] Failed to move the file at this location: %s\nto this location: %s."
                                    : "[%s] Failed to copy the file at this location: %s\nto this location: %s.",
                         className8.constData(), PathDisplayText(*path).toUtf8().constData(),
                         PathDisplayText(destination).toUtf8().constData());
        return wrErr;
    }
    return noErr;
}
