#include "app/tools/MediaFileToolMusicConverter.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/AudioConverter.h"
#include "app/tools/ItemTransfer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "tags/FileReplace.h"
#include "utility/plat/Files.h"

namespace
{

constexpr size_t kMaxConvertedNameBytes = 255;

// The last path component without its extension.
QByteArray ConvertedBaseName(const QByteArray& path)
{
    QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// At most `limit` bytes of UTF-8 text, not cutting a character in two.
QByteArray CutUTF8(const QByteArray& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

QByteArray RandomPart()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return QByteArray(text, 8);
}

// A conversion's temporary is marked and locked while it is being written, so that the next run
// into the folder removes one a killed run left.
constexpr char kConvertTempAttribute[] = "user.org.korvane.converter-temp";

// A new hidden file in `folder` for the output named `name`: "." + the name cut to fit + "-" + a
// random part + the extension, made with O_EXCL and without following a link, mode 0666 less
// the umask, marked as a temporary. The descriptor, or -1 with errno set; the path through
// *outPath.
int CreateTemporaryOutput(const QByteArray& folder, const QByteArray& name, const char* extension, QByteArray* outPath)
{
    const QByteArray suffix = QByteArray("-") + QByteArray(8, 'x') + extension;
    const QByteArray head = "." + CutUTF8(name, qsizetype(kMaxConvertedNameBytes) - 1 - suffix.size());
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray path = folder + "/" + head + "-" + RandomPart() + extension;
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            ItemTransfer::markTemporary(fd, kConvertTempAttribute);
        if (fd >= 0 || errno != EEXIST) {
            *outPath = path;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Makes the finished file's bytes durable before it takes the final name: 0, or the errno of the
// open or flush that failed.
int SyncFile(const QByteArray& path)
{
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    const int e = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return e;
}

// Gives the temporary file its final name: without overwriting, an item that appeared meanwhile
// is kept and kAlreadyExistsErr returned; with it, an existing file is replaced in one step.
OSStatus MoveIntoPlace(const QByteArray& from, const QByteArray& to, bool overwrite)
{
    if (overwrite)
        return ::rename(from.constData(), to.constData()) == 0 ? noErr : FSStatusFromErrno(errno);
    const int e = RenameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
    if (e == EEXIST)
        return kAlreadyExistsErr;
    return e == 0 ? noErr : FSStatusFromErrno(e);
}

} // namespace

std::shared_ptr<MediaFileToolMusicConverter>
MediaFileToolMusicConverter::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                          MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolMusicConverter> tool(new MediaFileToolMusicConverter());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolMusicConverter::friendlyName() const
{
    return LocalizedString("kMusicConverterKey");
}

bool MediaFileToolMusicConverter::prepTool()
{
    std::lock_guard<std::mutex> lock(runMutex_);
    inputs_.reset();
    outputNames_.clear();
    outputs_.clear();
    clearedFolders_.clear();
    return true;
}

bool MediaFileToolMusicConverter::isInputOfRun(const QByteArray& path)
{
    struct stat item;
    if (::stat(path.constData(), &item) != 0)
        return false;
    std::lock_guard<std::mutex> lock(runMutex_);
    if (!inputs_) {
        inputs_.emplace();
        const std::shared_ptr<FileProcessor> processor = fileProcessor();
        const FSRefArray* files = processor ? &processor->fileArray() : nullptr;
        for (int i = 0; files && i < files->nUsed; ++i) {
            const QByteArray listed = NativePathBytes(getPathForFSRef(&files->storage[i]));
            struct stat st;
            if (!listed.isEmpty() && ::stat(listed.constData(), &st) == 0)
                inputs_->emplace(st.st_dev, st.st_ino);
        }
    }
    return inputs_->count({item.st_dev, item.st_ino}) != 0;
}

bool MediaFileToolMusicConverter::isOutputOfRun(const QByteArray& path)
{
    struct stat item;
    if (::lstat(path.constData(), &item) != 0)
        return false;
    std::lock_guard<std::mutex> lock(runMutex_);
    return outputs_.count({item.st_dev, item.st_ino}) != 0;
}

bool MediaFileToolMusicConverter::conversionShouldStop() const
{
    return stopOrAbortAsked();
}

int MediaFileToolMusicConverter::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs)
        return kParamErr;
    const char* extension = AudioConverterExtensionForType(prefs->outputFileType());
    if (!extension)
        return kUnsupportedErr;

    const QString outputFolder = prefs->outputFolderPath();
    if (outputFolder.isEmpty())
        return kPathErr;
    QByteArray folder = NativePathBytes(outputFolder);
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat folderInfo;
    if (::stat(folder.constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return dirNFErr;

    const QByteArray source = NativePathBytes(*path);
    const QByteArray name = ConvertedBaseName(source) + extension;
    if (size_t(name.size()) > kMaxConvertedNameBytes)
        return FSStatusFromErrno(ENAMETOOLONG);
    // An output this run has written is never replaced by a later file of the same run (song.mp3
    // of two folders converted into one): the name is taken for the run until its file fails.
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        if (!outputNames_.insert(name).second)
            return kAlreadyExistsErr;
    }
    const int status = convertInto(path, *prefs, folder, name, extension);
    if (status != noErr) {
        std::lock_guard<std::mutex> lock(runMutex_);
        outputNames_.erase(name);
    }
    return status;
}

int MediaFileToolMusicConverter::convertInto(QString* path, const MediaFileToolPreferences& prefs,
                                             const QByteArray& folder, const QByteArray& name, const char* extension)
{
    const QByteArray source = NativePathBytes(*path);
    const QByteArray target = (folder == "/" ? QByteArray() : folder) + "/" + name;
    const bool overwrite = prefs.overwriteExisting();

    struct stat targetInfo;
    if (::lstat(target.constData(), &targetInfo) == 0) {
        if (!overwrite)
            return kAlreadyExistsErr;
        // The file being read is never written over, whatever name leads to it.
        struct stat sourceInfo;
        if (::stat(target.constData(), &targetInfo) == 0 && ::stat(source.constData(), &sourceInfo) == 0 &&
            targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino)
            return kInUseErr;
        // Nor is another file this run reads (song.wav beside song.mp3, both converted to WAVE),
        // nor one it wrote (Song.mp3 and song.flac where the volume folds case: one item).
        if (isInputOfRun(target) || isOutputOfRun(target))
            return kAlreadyExistsErr;
    }

    OSStatus status = noErr;
    std::shared_ptr<MediaFileWrapper> sourceFile =
        MediaFileWrapper::audioMediaFileWithFileAtPath(*path, false, &status);
    if (!sourceFile) {
        // Every source the tag library does not open is the converter's kTypeErr, whatever the cause;
        // what the library noted beside its own status goes with it, so that the words tell a song
        // cut short as such and give the disk's words only for a read the disk failed.
        noteFileFailureCause(NotedFailureCause(status, source.constData()));
        return kTypeErr;
    }

    {
        // The temporaries killed runs left in the folder go, once per run.
        std::lock_guard<std::mutex> lock(runMutex_);
        if (clearedFolders_.insert(folder).second) {
            const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd >= 0) {
                ItemTransfer::removeStaleTemporaries(folderFd, ".", extension, kConvertTempAttribute);
                ::close(folderFd);
            }
        }
    }
    QByteArray temporary;
    const int fd = CreateTemporaryOutput(folder, name, extension, &temporary);
    if (fd < 0)
        return FSStatusFromErrno(errno);
    status =
        ConvertAudioFile(source.constData(), fd, prefs.outputFileType(), [this] { return conversionShouldStop(); });
    // The temporary keeps its mark until it has its final name (a kill before that leaves it for the
    // next run to remove). The lock goes while the tag library writes it, which takes a lock of its
    // own: meanwhile the mark, which names this process, keeps another run on this machine from
    // taking it for stale (a run on another machine that shares the folder may take it for stale
    // in the instants the file is locked by neither).
    // A file system that writes back on close tells its failure only there.
    if (::close(fd) != 0 && !status)
        status = FSStatusFromErrno(errno);
    if (status) {
        ::unlink(temporary.constData());
        return status;
    }

    if (prefs.copyMetaDataIntoExportedFile()) {
        const QVariantMap tags = sourceFile->getDictionaryRepresentation(true);
        if (!tags.isEmpty()) {
            OSStatus openStatus = noErr;
            std::shared_ptr<MediaFileWrapper> converted =
                MediaFileWrapper::initWithFileAtPath(PathFromNativeBytes(temporary), true, false, &openStatus);
            // A format the tag library does not open as audio (movie, AVI, mu-law) keeps no tags.
            if (converted && openStatus == noErr) {
                converted->setMediaFileDataFromDictionaryRepresentation(tags, true);
                const OSStatus written = UpdateMediaFileAndRefreshiTunes(
                    converted->mediaFileRef(), GetMediaFileUpdateOptions(nullptr, nullptr, 0));
                if (written != noErr) {
                    const QByteArray tool = className().toUtf8();
                    AddWarningLogEntry(nullptr,
                                       "[%s] Attempt to copy metadata from:\n\t%sinto converted file\n\t%s has failed.",
                                       tool.constData(), source.constData(), target.constData());
                }
            }
        }
    }
    sourceFile.reset();

    if (const int e = SyncFile(temporary)) {
        ::unlink(temporary.constData());
        return FSStatusFromErrno(e);
    }
    // Locked again (the tag library may have written it anew) until it has its final name; a lock
    // that another holds (where the file system has locks) ends the conversion. Where the lock is
    // not to be had, the mark alone keeps it, as during the tag write.
    const int held = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int writer = -1; // the lock's descriptor where the file system locks only through one for writing
    const bool lockedByAnother =
        held >= 0 && korvane::tags::TakeWriterLock(held, &writer) == korvane::tags::WriterLock::Held;
    // An output of the run that the name has led to meanwhile is kept; an input of the run that
    // took the name is not replaced either.
    struct stat written;
    if (overwrite && isOutputOfRun(target))
        status = kAlreadyExistsErr;
    else if (held < 0 || ::fstat(held, &written) != 0)
        status = FSStatusFromErrno(errno);
    else if (lockedByAnother)
        status = fBsyErr;
    else
        status = MoveIntoPlace(temporary, target, overwrite && !isInputOfRun(target));
    if (status) {
        ::unlink(temporary.constData());
        if (held >= 0)
            ::close(held);
        if (writer >= 0)
            ::close(writer);
        return status;
    }
    ::fremovexattr(held, kConvertTempAttribute); // the output is no temporary
    ::close(held);
    if (writer >= 0)
        ::close(writer);
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        outputs_.emplace(written.st_dev, written.st_ino);
    }
    *path = PathFromNativeBytes(target);
    return noErr;
}
