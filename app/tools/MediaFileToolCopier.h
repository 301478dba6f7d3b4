// MediaFileToolCopier: copies every listed item into one target folder, or moves it there, or
// moves it to the Trash. Items are placed through ItemTransfer, so nothing at the target is ever
// replaced and a failed copy or move leaves the source whole and no partial item behind. Folders
// are not passed over: a folder handed to processFile is copied or moved with its contents.
#pragma once

#include <QString>

#include <memory>

#include "app/tools/ItemTransfer.h"
#include "engine/MediaFileTool.h"

class MediaFileToolCopier : public MediaFileTool
{
  public:
    // A copier for `source` (none when null) into `target`; nullptr without a target folder.
    // The options are not used.
    static std::shared_ptr<MediaFileToolCopier> mediaFileToolCopier(const QString& source, uint32_t options,
                                                                    const QString& target,
                                                                    MediaFileToolDelegateProtocol* delegate);
    ~MediaFileToolCopier() override;

    QString className() const override { return QStringLiteral("MediaFileToolCopier"); }
    QString friendlyName() const override;

    void clearOutData();
    // paramErr (-50) without a target folder, nothing changed; else the source (when given) is
    // added to the sources and the target kept.
    OSStatus setSourcePath(const QString& source, const QString& target);
    void setMoveFilesInsteadOfCopying(bool move) { moveFiles_ = move; }
    // Takes effect only together with the move flag.
    void setMoveFilesToTrash(bool trash) { moveFilesToTrash_ = trash; }
    QString targetPath() const { return targetPath_; }
    bool moveFiles() const { return moveFiles_; }
    bool moveFilesToTrash() const { return moveFilesToTrash_; }

    bool prepTool() override { return true; }
    // 0; kPathErr without a path; wrErr (-20) for a failed copy or move (logged); the Trash
    // move's own status.
    int processFile(QString* path) override;
    // What this run's transfers share (each target folder is cleared of stale temporaries once).
    const ItemTransfer::Run& transfers() const { return transfers_; }

  protected:
    MediaFileToolCopier() = default;

  private:
    QString targetPath_;
    bool moveFiles_ = false;
    bool moveFilesToTrash_ = false;
    ItemTransfer::Run transfers_;
};
