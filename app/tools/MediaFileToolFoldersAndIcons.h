// MediaFileToolFoldersAndIcons: the batch tool of the Artwork, Icons and Folders window. Folder by
// folder it writes the media files' artwork out as image files beside them (one per file, or one
// cover file per folder), stores the folder's first image file as artwork of every media file in
// it, gives each folder (and optionally the folder above) a custom icon made from the folder's
// first image file or from a media file's artwork, or removes such icons, and gives image files
// their own picture as custom icon, or removes it (app/tools/CustomIcons.h).
//
// The per-folder state lasts while consecutive files share a folder. Within one folder visit each
// entry of the folder (name, size, modification time) is probed as an image once; a later search
// of the folder probes only entries that are new or changed since (a cover just written). A search
// that found no image is not made again while the folder's modification time stays as it was and
// the run has written no image into it: nothing came or went since, so a folder of many files
// without images is listed once, not once a file. (An entry another program rewrites in place,
// which leaves the folder's time, is seen at the next search the folder's change brings.)
//
// processFile runs on the tool's worker thread; the tool's state is touched only there.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

#include "engine/MediaFileTool.h"
#include "engine/MediaFileToolPreferences.h"
#include "tags/MediaFile.h"

class MediaFileToolFoldersAndIcons : public MediaFileTool
{
  public:
    // The icon actions of mediaFileToolCustomIconAction and giveImageFilesCustomIconsAction.
    enum IconAction : uint32_t {
        kIconActionRemove = 1,
        kIconActionFromFirstImageFile = 2,
        kIconActionFromArtwork = 3,
        kIconActionFromAnything = 4,
    };

    // A tool with the delegate (not owned) and the preferences; null when none can be made.
    static std::shared_ptr<MediaFileToolFoldersAndIcons>
    mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                 MediaFileToolDelegateProtocol* delegate);

    ~MediaFileToolFoldersAndIcons() override;

    QString className() const override { return QStringLiteral("MediaFileToolFoldersAndIcons"); }
    QString friendlyName() const override;
    bool prepTool() override;
    bool finalizeTool() override;
    int processFile(QString* path) override;

    // Forgets the folder state.
    void clearOutData();

    // The first entry of the folder, in name-byte order, invisible entries included, whose
    // contents load as an image (".folder-icon.png" and "Icon\r" passed over); null when there is
    // none, the folder cannot be listed or the path is null. An entry that begins as an image but
    // did not read whole (a read that failed, or ended before its size) may be the first picture:
    // the search ends there, its path is returned and `outReadError` (may be NULL) takes the
    // system's number for the read (0 otherwise).
    QString getFirstImageFileInDirectory(const QString& folder, int* outReadError = nullptr);
    // Gives the file its own picture as custom icon, or removes it (giveImageFilesCustomIcons...).
    void doCustomFileIconForPath(const QString& path);
    // The file's artwork written to the temporary-files folder; null when there is none.
    QString getTmpArtworkFileMediaFile(MediaFileRef file);
    // The file's artwork as an image file beside it (per file or one cover per folder). Always 0.
    int doArtworkExtractionForMediaFile(MediaFileRef file, const QString& path);
    // The artwork bytes, unchanged, as a new file at the path (replacing one). kPathErr without a
    // path; the copy's status; kValueErr without data; kIntegrityErr for data that is no image;
    // kNotWritableErr when the file cannot be written.
    int createSeparateArtworkFileForMediaFile(MediaFileRef file, const QString& newFileFullPath);

    // Called with the path of every entry probed as an image (tests count the probes).
    void setImageProbeObserver(std::function<void(const QString& path)> observer)
    {
        probeObserver_ = std::move(observer);
    }

  protected:
    MediaFileToolFoldersAndIcons() = default;

  private:
    struct ProbedEntry {
        int64_t size = -1;
        int64_t modified = 0;
        bool isImage = false;
    };

    // The artwork bytes and the extension of their image format ("jpg", "png", ...).
    int copyArtwork(MediaFileRef file, QByteArray* bytes, QString* extension);
    int writeArtworkBytes(const QByteArray& bytes, const QString& path);
    // Whether the file loads as an image; `outReadError` takes the system's number of a read that
    // failed, or ended before the file's size, after its beginning read as an image's (0 otherwise).
    bool probeImage(const QString& path, int* outReadError);
    // The failure of the file in hand where the folder's first picture did not read (`readError`):
    // the read's status, with words that name the picture.
    int firstPictureUnread(int readError);
    void enterFolderOf(const QString& path);
    int processOpenFile(MediaFileRef file, const QString& path);
    int changeFolderIcons(MediaFileRef file);
    // Sets the icon of the folder and, when asked, of the folder above from the image.
    int addFolderIcons(const QString& imagePath);
    bool imageProbeHit(const QString& name, int64_t size, int64_t modified, bool* isImage) const;

    // The folder of the current visit as it was when a search of it found no image.
    struct SearchedFolder {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
    };

    QString lastParentDirectory_;
    QString lastParentParentDirectory_;
    QString currentDirImagePath_;
    int currentDirImageReadError_ = 0; // the system's number where that picture did not read whole
    bool exportedImageFileForDirectoryAlready_ = false;
    bool iconRemovedForCurrentFolder_ = false;
    bool iconAddedForCurrentFolder_ = false;
    bool iconAddedOrRemovedForParentOfCurrentFolder_ = false;

    QHash<QByteArray, ProbedEntry> probed_; // the current folder's entries, by name bytes
    SearchedFolder noImageFound_;
    std::function<void(const QString&)> probeObserver_;
    QString temporaryArtworkName_;
    QSet<QString> writtenImages_; // the image files this run wrote: never replaced within the run
};
