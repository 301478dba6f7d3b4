/*
 * Runs media files through a folder-by-folder artwork and icon pass. processFile opens the file
 * and hands it to processOpenFile, which notes a change of folder, writes artwork out, stores the
 * folder's first picture in the file and sets or removes folder icons; the icon of the path itself
 * comes last, even when the open failed. The steps share the state of the current folder: its
 * path, its first picture and flags for work already done there. enterFolderOf resets that state
 * when the parent path changes, so it has to run before the other steps.
 */
#include "app/tools/MediaFileToolFoldersAndIcons.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/CustomIcons.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "engine/SmallFiles.h"

namespace
{

// Numbers the tools of this process. Together with the process id it keeps two tools from writing
// their temporary artwork to the same name.
std::atomic<unsigned> gToolCount{0};

// "/Music/a.mp3" gives "/Music" and "/a.mp3" gives "/". A path without a slash gives a null
// string, which doArtworkExtractionForMediaFile takes as nothing to do.
QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString LastComponent(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole string is the
    // name. A path that ends in a slash gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name without its extension (a leading dot does not start one).
QString WithoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Just the last extension goes: "Song.live.mp3" becomes "Song.live".
    return dot > 0 ? name.left(dot) : name;
}

// A reader that decides the format by the bytes.
void PrepareReader(QImageReader* reader)
{
    reader->setDecideFormatFromContent(true);
    // The callers test whether a picture decodes and drop the pixels, so its stored orientation
    // does not matter.
    reader->setAutoTransform(false);
}

} // namespace

std::shared_ptr<MediaFileToolFoldersAndIcons>
MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                           MediaFileToolDelegateProtocol* delegate)
{
    // The constructor is protected, which std::make_shared cannot reach; hence the plain new
    // inside this static member.
    std::shared_ptr<MediaFileToolFoldersAndIcons> tool(new MediaFileToolFoldersAndIcons());
    tool->setDelegate(delegate);
    tool->setPreferences(std::move(preferences));
    // The name stays the same for the tool's life, so the temporary artwork of one media file is
    // replaced by that of the next and has to be used before then. The localized text is put in
    // last, so a percent marker inside it is not taken for one of the numbered places.
    tool->temporaryArtworkName_ = QStringLiteral("FoldersAndIcons-%1-%2-%3")
                                      .arg(getpid())
                                      .arg(gToolCount.fetch_add(1))
                                      .arg(LocalizedString("kArtworkDefaultCoverFilenameKey"));
    return tool;
}

MediaFileToolFoldersAndIcons::~MediaFileToolFoldersAndIcons()
{
    clearOutData();
}

// The done-flags are not touched here. With both folder names empty, the next enterFolderOf for a
// file in a folder sees a change and resets them itself.
void MediaFileToolFoldersAndIcons::clearOutData()
{
    lastParentDirectory_ = QString();
    lastParentParentDirectory_ = QString();
    currentDirImagePath_ = QString();
    currentDirImageReadError_ = 0;
    probed_.clear();
    noImageFound_ = {};
}

QString MediaFileToolFoldersAndIcons::friendlyName() const
{
    return LocalizedString("kArtworkIconsNameKey");
}

bool MediaFileToolFoldersAndIcons::prepTool()
{
    // The record covers one run: pictures written by an earlier run count as already there and may
    // be replaced again.
    writtenImages_.clear();
    return true;
}

bool MediaFileToolFoldersAndIcons::finalizeTool()
{
    return MediaFileTool::finalizeTool();
}

// ---- images in a folder ----

bool MediaFileToolFoldersAndIcons::probeImage(const QString& path, int* outReadError)
{
    *outReadError = 0;
    if (probeObserver_)
        probeObserver_(path);
    // Only a regular file is read: a pipe or a device would block.
    QFile file;
    if (!OpenRegularFileForReading(path, &file))
        return false;
    {
        QImageReader probe(&file);
        PrepareReader(&probe);
        // A cheap test on the beginning of the file, so that large files that are no pictures are
        // not loaded whole.
        if (!probe.canRead())
            return false; // a header no reader knows: the rest is not read
    }
    // Decoded from the whole file's bytes: a decoder that met a failed read could give part of it.
    SmallFileRead read = ReadSmallFile(path, kPictureFileReadLimit);
    // A failed read is told apart from a plain "no": the caller gets false both times, but a
    // non-zero error means that the answer is not known.
    if (read.failed())
        *outReadError = read.error;
    if (!read.read())
        return false;
    QBuffer buffer(&read.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PrepareReader(&reader);
    QImage image;
    // The picture has to decode in full; a good header with broken data behind it does not count
    // as an image.
    return reader.read(&image) && !image.isNull();
}

bool MediaFileToolFoldersAndIcons::imageProbeHit(const QString& name, int64_t size, int64_t modified,
                                                 bool* isImage) const
{
    // Names are looked up by their native bytes, the same form in which
    // getFirstImageFileInDirectory stores them. A hit needs both size and time to match, and
    // `isImage` is left alone on a miss.
    const auto it = probed_.constFind(NativePathBytes(name));
    if (it == probed_.cend() || it->size != size || it->modified != modified)
        return false;
    *isImage = it->isImage;
    return true;
}

QString MediaFileToolFoldersAndIcons::getFirstImageFileInDirectory(const QString& folder, int* outReadError)
{
    if (outReadError)
        *outReadError = 0;
    if (folder.isEmpty())
        return {};
    const QByteArray folderBytes = NativePathBytes(folder);
    // The probe results and the no-image record belong to the current folder alone. A search of
    // another folder probes everything afresh, and it also drops the record, which costs the
    // current folder one more search.
    const bool cached = folder == lastParentDirectory_;
    // The folder is looked at before it is listed: a change made while it is listed moves its time
    // past the one kept.
    struct stat folderInfo;
    // `folderInfo` is filled only when this is true, so each later use of it has to be guarded by
    // `looked`.
    const bool looked = cached && stat(folderBytes.constData(), &folderInfo) == 0;
    // Device and inode are compared besides the time, so another folder that has taken over the
    // same path is not mistaken for the one searched.
    if (looked && noImageFound_.valid && noImageFound_.device == folderInfo.st_dev &&
        noImageFound_.inode == folderInfo.st_ino && noImageFound_.modifiedSeconds == folderInfo.st_mtim.tv_sec &&
        noImageFound_.modifiedNanoseconds == folderInfo.st_mtim.tv_nsec)
        return {};
    noImageFound_ = {};
    std::vector<std::string> names;
    int listError = 0;
    for (const QByteArray& entry : FolderNameBytes(folder, &listError)) {
        const std::string name = entry.toStdString();
        if (name != kFolderIconImageName && name != kFolderIconFileName)
            names.push_back(name);
    }

    // Only a search that looked at every entry is kept.
    bool whole = listError == 0;
    for (const std::string& name : names) {
        const QByteArray full = folderBytes + '/' + QByteArray::fromStdString(name);
        struct stat st;
        // An entry that cannot be looked at, such as a link whose target is gone, might become a
        // picture without the folder's time changing. The search goes on, but its "none found" is
        // not kept.
        if (stat(full.constData(), &st) != 0) {
            whole = false;
            continue;
        }
        // stat follows links, so a link to a regular picture file takes part. Folders, pipes and
        // the like are passed over and do not make the search incomplete.
        if (!S_ISREG(st.st_mode))
            continue;
        const QString path = PathFromNativeBytes(full);
        const QString entryName = PathFromNativeBytes(QByteArray::fromStdString(name));
        // Seconds and nanoseconds go into one number: 5 s and 7 ns give 5000000007. Two writes
        // within the same second can so be told apart.
        const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        bool isImage = false;
        int readError = 0;
        if (!cached || !imageProbeHit(entryName, st.st_size, modified, &isImage)) {
            isImage = probeImage(path, &readError);
            // The result of a failed read is not stored, so the entry is probed again at the next
            // search.
            if (cached && readError == 0)
                probed_.insert(QByteArray::fromStdString(name), ProbedEntry{int64_t(st.st_size), modified, isImage});
        }
        // A picture the disk did not read is not known to be no picture: no later one is taken
        // for the folder's first.
        if (readError != 0) {
            if (outReadError)
                *outReadError = readError;
            return path;
        }
        if (isImage)
            return path;
    }
    if (looked && whole)
        noImageFound_ = {true, folderInfo.st_dev, folderInfo.st_ino, int64_t(folderInfo.st_mtim.tv_sec),
                         int64_t(folderInfo.st_mtim.tv_nsec)};
    return {};
}

// ---- artwork files ----

int MediaFileToolFoldersAndIcons::copyArtwork(MediaFileRef file, QByteArray* bytes, QString* extension)
{
    void* data = nullptr;
    uint32_t length = 0;
    // The buffer is handed over to this method, which frees it on each way out, also on an error;
    // free accepts a null pointer.
    const OSStatus err = MediaFileCopyData(file, kMediaFileDataIDArtwork, &data, &length);
    if (err != noErr) {
        free(data);
        return err;
    }
    if (!data || length == 0) {
        free(data);
        return kValueErr;
    }
    *bytes = QByteArray(static_cast<const char*>(data), qsizetype(length));
    // The QByteArray made its own copy of the data, so the C buffer can go.
    free(data);

    QBuffer buffer(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PrepareReader(&reader);
    const QByteArray format = reader.format();
    QImage image;
    // On this failure `bytes` already holds the rejected data while `extension` is untouched, so
    // callers have to go by the status and not by whether `bytes` is filled.
    if (format.isEmpty() || !reader.read(&image) || image.isNull()) {
        AddWarningLogEntry(nullptr, "[%s] Data extracted from file was corrupt or badly formatted: '%s'",
                           className().toUtf8().constData(), MediaFileGetPath(file));
        return kIntegrityErr;
    }
    *extension = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    return noErr;
}

int MediaFileToolFoldersAndIcons::writeArtworkBytes(const QByteArray& bytes, const QString& path)
{
    // An image of the run's own in the current folder is looked for at the next search, whatever
    // the folder's time says (a change within the tick of the last one leaves it as it was).
    if (ParentOf(path) == lastParentDirectory_)
        noImageFound_ = {};
    // Whatever went wrong in the write, the caller gets the one status kNotWritableErr; the cause
    // is not passed on.
    if (WriteFileThroughTemporaryName(path, bytes) != noErr) {
        AddWarningLogEntry(nullptr, "[%s] Couldn't write artwork file to disk (check permissions?): '%s'",
                           className().toUtf8().constData(), PathDisplayText(path).toUtf8().constData());
        return kNotWritableErr;
    }
    return noErr;
}

int MediaFileToolFoldersAndIcons::createSeparateArtworkFileForMediaFile(MediaFileRef file,
                                                                        const QString& newFileFullPath)
{
    if (newFileFullPath.isEmpty())
        return kPathErr;
    if (!file)
        return kParamErr;
    QByteArray bytes;
    // Filled by copyArtwork but not used: the file gets exactly the name the caller asked for,
    // whatever the picture's format.
    QString extension;
    const int err = copyArtwork(file, &bytes, &extension);
    if (err != noErr)
        return err;
    return writeArtworkBytes(bytes, newFileFullPath);
}

int MediaFileToolFoldersAndIcons::doArtworkExtractionForMediaFile(MediaFileRef file, const QString& path)
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    // Missing input, missing artwork and failed writes all end in noErr, so the extraction never
    // makes a media file count as failed.
    if (!file || path.isEmpty() || !prefs)
        return noErr;
    const QString folder = ParentOf(path);
    const QString name = LastComponent(path);
    if (folder.isEmpty() || name.isEmpty())
        return noErr;
    const bool onePerFolder = prefs->createSeparateImageFileForMediaFiles() && prefs->onlyCreateOneImageFilePerFolder();
    // The extension is dropped because the artwork's own format supplies the new one: "Song.mp3"
    // with PNG artwork is written as "Song.png".
    const QString base =
        onePerFolder ? WithoutExtension(LocalizedString("kArtworkDefaultCoverFilenameKey")) : WithoutExtension(name);

    QByteArray bytes;
    QString extension;
    const int copied = copyArtwork(file, &bytes, &extension);
    // When the copy failed, the extension is empty and "jpg" is assumed. The path is still needed
    // then, for the icon step at the end.
    QString imagePath =
        folder + QLatin1Char('/') + base + QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("jpg") : extension);
    struct stat existing;
    // Artwork is never written over the media file it came from. Once the folder's cover has been
    // exported it is left alone while it exists; a direct call after it was deleted writes it
    // again.
    if (copied == noErr && imagePath != path &&
        !(stat(NativePathBytes(imagePath).constData(), &existing) == 0 && exportedImageFileForDirectoryAlready_)) {
        // An image this run wrote (the cover of "Song.mp3" when "Song.flac" comes) is kept: the
        // second one takes a free name. One that was there before the run is replaced.
        if (writtenImages_.contains(imagePath)) {
            // The result is used as a bare name and joined to the folder again below. An empty one
            // means that no free name was had, and the artwork is given up.
            const QString free = MakeUniqueFilePath(LastComponent(imagePath), folder);
            if (free.isEmpty())
                return noErr;
            const QString freePath = folder + QLatin1Char('/') + free;
            AddWarningLogEntry(nullptr,
                               "[%s] '%s' was written by this run already: the artwork of '%s' is written to '%s'",
                               className().toUtf8().constData(), NativePathBytes(imagePath).constData(),
                               NativePathBytes(path).constData(), NativePathBytes(freePath).constData());
            imagePath = freePath;
        }
        // The folder's flag is set only after a successful write. A first file without usable
        // artwork therefore leaves the cover to the next file of the folder.
        if (writeArtworkBytes(bytes, imagePath) == noErr) {
            writtenImages_.insert(imagePath);
            if (onePerFolder)
                exportedImageFileForDirectoryAlready_ = true;
        }
    }
    // Reached also when nothing was written, so a picture that already stood at this path is
    // offered for an icon too. Where a free name was taken, the icon goes to that file.
    doCustomFileIconForPath(imagePath);
    return noErr;
}

QString MediaFileToolFoldersAndIcons::getTmpArtworkFileMediaFile(MediaFileRef file)
{
    if (!file)
        return {};
    const QString folder = CreateTempFilesFolder();
    if (folder.isEmpty())
        return {};
    const QString path = folder + QLatin1Char('/') + temporaryArtworkName_;
    return createSeparateArtworkFileForMediaFile(file, path) == noErr ? path : QString();
}

// ---- icons ----

void MediaFileToolFoldersAndIcons::doCustomFileIconForPath(const QString& path)
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs || !prefs->giveImageFilesCustomIconsToo() || path.isEmpty())
        return;
    FSSpec spec;
    // The one spec serves below as both source and target: the file's icon is made from its own
    // contents.
    if (NSStringPathToFSSpec(path, &spec) != noErr)
        return;
    // The results are not used: files that are no image fail quietly.
    if (prefs->giveImageFilesCustomIconsAction() == kIconActionRemove)
        RemoveCustomIcon(&spec);
    else
        SetCustomIconFromImageFile(&spec, &spec, prefs->overwriteExistingCustomIcons());
}

// Needs preferences and the folder names set by enterFolderOf; neither is checked here. The folder
// above is tried even when the folder itself failed, and the first failure is the one returned.
int MediaFileToolFoldersAndIcons::addFolderIcons(const QString& imagePath)
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    const bool overwrite = prefs->overwriteExistingCustomIcons();
    FSSpec image;
    FSSpec folder;
    OSStatus err = NSStringPathToFSSpec(imagePath, &image);
    if (err == noErr)
        err = NSStringPathToFSSpec(lastParentDirectory_, &folder);
    if (err != noErr)
        return err;
    err = SetCustomIconFromImageFile(&image, &folder, overwrite);
    if (err == noErr)
        iconAddedForCurrentFolder_ = true;
    int result = err;
    // The flag outlives a change between sister folders: with /Music/A and then /Music/B, the icon
    // set on /Music from A's picture is not replaced by B's.
    if (prefs->addOrRemoveIconToParentsParentDirectory() && !iconAddedOrRemovedForParentOfCurrentFolder_) {
        FSSpec above;
        err = NSStringPathToFSSpec(lastParentParentDirectory_, &above);
        if (err == noErr)
            err = SetCustomIconFromImageFile(&image, &above, overwrite);
        if (err == noErr)
            iconAddedOrRemovedForParentOfCurrentFolder_ = true;
        if (result == noErr)
            result = err;
    }
    return result;
}

int MediaFileToolFoldersAndIcons::changeFolderIcons(MediaFileRef file)
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    const uint32_t action = prefs->mediaFileToolCustomIconAction();
    if (action == kIconActionRemove) {
        int result = noErr;
        // The flag is set only on success, so a removal that failed is tried again with the next
        // file of the folder.
        if (!iconRemovedForCurrentFolder_) {
            FSSpec folder;
            OSStatus err = NSStringPathToFSSpec(lastParentDirectory_, &folder);
            if (err != noErr)
                return err;
            err = RemoveCustomIcon(&folder);
            if (err == noErr)
                iconRemovedForCurrentFolder_ = true;
            result = err;
        }
        if (prefs->addOrRemoveIconToParentsParentDirectory() && !iconAddedOrRemovedForParentOfCurrentFolder_) {
            FSSpec above;
            OSStatus err = NSStringPathToFSSpec(lastParentParentDirectory_, &above);
            if (err == noErr)
                err = RemoveCustomIcon(&above);
            if (err == noErr)
                iconAddedOrRemovedForParentOfCurrentFolder_ = true;
            if (result == noErr)
                result = err;
        }
        return result;
    }
    // Beyond removal, the known actions are 2 to 4; other values do nothing. Once the folder has
    // its icon, its remaining files skip this work.
    if (action < kIconActionFromFirstImageFile || action > kIconActionFromAnything || iconAddedForCurrentFolder_)
        return noErr;
    int result = noErr;
    if ((action == kIconActionFromFirstImageFile || action == kIconActionFromAnything) &&
        !currentDirImagePath_.isEmpty())
        result = addFolderIcons(currentDirImagePath_);
    // With kIconActionFromAnything the artwork is the fallback when the folder's picture was
    // missing or gave no icon; its result then replaces the earlier failure. A file without
    // artwork leaves the flag unset, so the next file of the folder is tried.
    if (!iconAddedForCurrentFolder_ && (action == kIconActionFromArtwork || action == kIconActionFromAnything)) {
        const QString artwork = getTmpArtworkFileMediaFile(file);
        if (!artwork.isEmpty())
            result = addFolderIcons(artwork);
    }
    return result;
}

// ---- the run ----

void MediaFileToolFoldersAndIcons::enterFolderOf(const QString& path)
{
    const QString folder = ParentOf(path);
    if (folder != lastParentDirectory_) {
        // Has to be set before the search below: getFirstImageFileInDirectory uses its caches only
        // for the folder named here.
        lastParentDirectory_ = folder;
        exportedImageFileForDirectoryAlready_ = false;
        iconRemovedForCurrentFolder_ = false;
        iconAddedForCurrentFolder_ = false;
        probed_.clear();
        noImageFound_ = {};
        currentDirImagePath_ = getFirstImageFileInDirectory(folder, &currentDirImageReadError_);
    }
    // Compared on its own because a new folder often has the same parent. Going from /Music/A to
    // /Music/B resets the folder's flags but keeps the parent's.
    const QString above = ParentOf(folder);
    if (above != lastParentParentDirectory_) {
        lastParentParentDirectory_ = above;
        iconAddedOrRemovedForParentOfCurrentFolder_ = false;
    }
}

int MediaFileToolFoldersAndIcons::processOpenFile(MediaFileRef file, const QString& path)
{
    const std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs)
        return noErr;
    // This also searches the folder before any artwork is written out, so a picture that was there
    // already is preferred to a cover extracted below.
    enterFolderOf(path);
    if (prefs->createSeparateImageFileForMediaFiles() && !exportedImageFileForDirectoryAlready_)
        doArtworkExtractionForMediaFile(file, path);
    // Looks again because the extraction may just have written the folder's first picture, which
    // then serves this file and the following ones. Until a picture is found this runs for each
    // file; the no-image record keeps the repeats cheap.
    if (currentDirImagePath_.isEmpty())
        currentDirImagePath_ = getFirstImageFileInDirectory(lastParentDirectory_, &currentDirImageReadError_);

    int result = noErr;
    if (prefs->addArtworkToFilesInFolderFromFirstImageFile() && !currentDirImagePath_.isEmpty()) {
        // A picture that did not read stores nothing: each file of its folder fails with the
        // read's status and words naming the picture, and is not written.
        int readError = currentDirImageReadError_;
        const OSStatus stored = readError != 0
                                    ? noErr
                                    : SaveImageFileArtworkToMediaFile(file, kMediaFileDataIDArtwork,
                                                                      currentDirImagePath_, false, &readError);
        // The error comes either from the folder search or from the store just made. One from the
        // search stays for the whole visit, since a picture path that is set is not searched for
        // again.
        if (readError != 0) {
            result = firstPictureUnread(readError);
        } else {
            const OSStatus written = UpdateMediaFileAndRefreshiTunes(
                file, GetMediaFileUpdateOptions(nullptr, nullptr, prefs->getMP3TagOption()));
            // The file is updated whatever the store gave; if both fail, the store's status is
            // reported.
            result = stored != noErr ? stored : written;
        }
    }
    // Icons are handled even when storing the artwork failed, and that earlier failure remains the
    // result.
    if (prefs->changeCustomIcon()) {
        const int iconResult = changeFolderIcons(file);
        if (result == noErr)
            result = iconResult;
    }
    return result;
}

int MediaFileToolFoldersAndIcons::firstPictureUnread(int readError)
{
    // The failure lies in another file than the one being processed, so the words have to name the
    // picture; the status alone would point at the media file.
    noteFileFailureWords(
        OtherFileReadFailureWords("kOtherFilePictureNotReadKey", currentDirImagePath_, readError).toUtf8());
    return ReadFailureStatus(readError);
}

int MediaFileToolFoldersAndIcons::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    MediaFileRef file = nullptr;
    int result = MediaFileOpenWithOptions(NativePathBytes(*path).constData(), &file,
                                          kMediaFileOpenAllowUntagged | kMediaFileOpenSkipMPEGInfo);
    // An open that reports success without a file is turned into kOpenErr. `file` is null from
    // here on, which skips the close at the end.
    if (result != noErr || !file) {
        file = nullptr;
        if (result == noErr)
            result = kOpenErr;
    } else {
        // An exception is logged and ends the work on this file with noErr, so control still
        // reaches the icon step and the close.
        try {
            result = processOpenFile(file, *path);
        } catch (const std::exception&) {
            AddWarningLogEntry(nullptr, "[%s] An exception occurred processing '%s'", className().toUtf8().constData(),
                               PathDisplayText(*path).toUtf8().constData());
            result = noErr;
        }
    }
    // Runs after a failed open as well: a picture is no media file, yet it can get its icon here.
    // The status of the open is still what is returned.
    try {
        doCustomFileIconForPath(*path);
    } catch (const std::exception&) {
        AddWarningLogEntry(nullptr, "[%s] An exception occurred processing '%s'", className().toUtf8().constData(),
                           PathDisplayText(*path).toUtf8().constData());
    }
    if (file)
        MediaFileClose(file);
    return result;
}
