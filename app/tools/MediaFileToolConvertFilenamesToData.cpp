#include "app/tools/MediaFileToolConvertFilenamesToData.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFileExpression.h"
#include "utility/StdioFiles.h"

namespace
{

// The update options of a file without an ID3v1 tag: ID3v1.1 and ID3v2.3.
constexpr uint32_t kAddID3v1UpdateOptions = kMediaFileUpdateID3v11 | kMediaFileUpdateID3v23;

QByteArray FileNameOf(const QString& path)
{
    return PathDisplayText(QFileInfo(path).fileName()).toUtf8();
}

// A name's bytes as tag text: each byte that is not UTF-8 becomes U+FFFD.
QByteArray NameText(const char* name, qsizetype length)
{
    return PathDisplayText(PathFromNativeBytes(name, length)).toUtf8();
}

// Where the file open at `fd` lies now, every link resolved; empty when that cannot be told (the
// file was deleted meanwhile).
QString PlaceOfDescriptor(int fd)
{
    char link[64], target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, PATH_MAX);
    if (n <= 0 || target[0] != '/')
        return QString();
    const QByteArray place(target, n);
    struct stat there, open;
    if (::stat(place.constData(), &there) != 0 || fstat(fd, &open) != 0 || there.st_dev != open.st_dev ||
        there.st_ino != open.st_ino)
        return QString();
    return PathFromNativeBytes(place);
}

} // namespace

MediaFileToolConvertFilenamesToData::MediaFileToolConvertFilenamesToData()
{
    setSkipFoldersDuringProcessing(true);
}

std::shared_ptr<MediaFileToolConvertFilenamesToData>
MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(std::shared_ptr<MediaFileToolPreferences> preferences,
                                                                  MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolConvertFilenamesToData> tool(new MediaFileToolConvertFilenamesToData());
    tool->setPreferences(std::move(preferences));
    tool->setDelegate(delegate);
    return tool;
}

QString MediaFileToolConvertFilenamesToData::friendlyName() const
{
    return LocalizedString("kConvertNamesNameKey");
}

bool MediaFileToolConvertFilenamesToData::prepTool()
{
    links_.reset();
    return true;
}

bool MediaFileToolConvertFilenamesToData::finalizeTool()
{
    return MediaFileTool::finalizeTool();
}

OSStatus MediaFileToolConvertFilenamesToData::populateFromFolderNames(MediaFileRef ref,
                                                                      const MediaFileToolPreferences& prefs,
                                                                      const QString& path)
{
    const QString codes = prefs.folderHierarchyExpressionString();
    if (codes.isEmpty())
        return noErr;
    // One code for each folder level above the file ('-' passes one over), as
    // MediaFilePopulateFromParentFolders reads them; but each folder's name becomes tag text with
    // U+FFFD for each byte that is not UTF-8 (that function hands the bytes on as they are, and the
    // tag writer refuses them).
    const QByteArray codes8 = codes.toUtf8();
    const char* filePath = MediaFileGetPath(ref);
    OSStatus err = filePath ? noErr : OSStatus(kPathErr);
    for (qsizetype i = 0; err == noErr && i < codes8.size(); ++i) {
        if (codes8[i] == '-')
            continue;
        MediaFileDataID dataID = 0;
        const char* name = nullptr;
        uint32_t length = 0;
        err = MediaFileExpressionCharToID(codes8[i], &dataID);
        if (err == noErr)
            err = FilePathGetNthParentName(filePath, int32_t(i + 1), &name, &length);
        if (err == noErr) {
            const QByteArray text = NameText(name, qsizetype(length));
            err = MediaFileMergeText(ref, dataID, prefs.fileMergeFlags(), text.constData(), int32_t(text.size()));
        }
    }
    if (err != noErr)
        AddWarningLogEntry(nullptr, "[%s] Population from folder names failed. This file was not modified: %s",
                           className().toUtf8().constData(), FileNameOf(path).constData());
    return err;
}

void MediaFileToolConvertFilenamesToData::populateFromFolderExpressions(MediaFileRef ref,
                                                                        const MediaFileToolPreferences& prefs,
                                                                        const QString& path)
{
    const QByteArray native = NativePathBytes(path);
    for (const QVariant& item : prefs.folderExpressions()) {
        const QVariantMap entry = item.toMap();
        const QVariant search = entry.value(QLatin1String(kFolderExpressionSearchKey));
        const QVariant replace = entry.value(QLatin1String(kFolderExpressionReplaceKey));
        if (!search.isValid() || !replace.isValid())
            continue;
        const int level = entry.value(QLatin1String(kFolderExpressionIndexKey)).toInt() + 1;
        const char* name = nullptr;
        uint32_t nameLength = 0;
        if (FilePathGetNthParentName(native.constData(), level, &name, &nameLength) != noErr)
            continue; // the path has no such level
        const QByteArray text = NameText(name, qsizetype(nameLength));
        const OSStatus err = MediaFilePopulateFromTextSimple(
            ref, text.constData(), int32_t(text.size()), search.toString().toUtf8().constData(), 0,
            replace.toString().toUtf8().constData(), prefs.fileMergeFlags());
        if (err != noErr)
            AddWarningLogEntry(nullptr, "[%s] Regex of parent folder %d failed for file %s",
                               className().toUtf8().constData(), level, FileNameOf(path).constData());
    }
}

OSStatus MediaFileToolConvertFilenamesToData::populateFromFileName(MediaFileRef ref,
                                                                   const MediaFileToolPreferences& prefs,
                                                                   const QString& path)
{
    const QString search = prefs.searchExpressionString();
    const QString replace = prefs.replaceExpressionString();
    if (search.isNull() || replace.isNull())
        return noErr;

    QByteArray text;
    bool haveText = false;
    if (prefs.options() & kUseFinderCommentOption) {
        QString comment;
        CopyFinderCommentForPath(NativePathBytes(path).constData(), &comment);
        if (!comment.isEmpty()) {
            text = comment.toUtf8();
            haveText = true;
        }
    }
    if (!haveText) {
        char* name = nullptr;
        if (MediaFileCopyString(ref, kMediaFileDataIDFilenameClean, &name) != noErr || !name) {
            free(name);
            return kNameErr;
        }
        text = NameText(name, qsizetype(strlen(name)));
        free(name);
    }

    const OSStatus err =
        MediaFilePopulateFromTextSimple(ref, text.constData(), int32_t(text.size()), search.toUtf8().constData(), 0,
                                        replace.toUtf8().constData(), prefs.fileMergeFlags());
    if (err != noErr && text.isEmpty())
        AddWarningLogEntry(nullptr, "[%s] Regex of file name failed. This file was not modified: %s",
                           className().toUtf8().constData(), FileNameOf(path).constData());
    return err;
}

void MediaFileToolConvertFilenamesToData::setTotalTracks(MediaFileRef ref, const MediaFileToolPreferences& prefs,
                                                         const QString& path)
{
    if (!(prefs.options() & kCountTotalTracksOption))
        return;
    int32_t total = 0;
    if (!(prefs.fileMergeFlags() & kMediaFileMergeOverwrite) &&
        MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &total) != noErr)
        total = 0;
    if (total == 0)
        total = GetTotalTracksForPath(QFileInfo(path).absolutePath());
    MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, total);
}

uint32_t MediaFileToolConvertFilenamesToData::updateOptionsForFile(MediaFileRef ref)
{
    MediaFileType type = kMediaFileTypeUnsupported;
    MediaFileGetType(ref, &type);
    uint32_t base = kMediaFileUpdateKeepTagVersions;
    if (type == kMediaFileTypeMP3) {
        // The combined size of the ID3 tags can be read only when the file has an ID3v1 tag.
        int32_t tagSize = 0;
        if (MediaFileGetInteger(ref, kMediaFileDataIDMetaDataSize, &tagSize) != noErr || tagSize == 0)
            base = kAddID3v1UpdateOptions;
    }
    return GetMediaFileUpdateOptions(nullptr, nullptr, base);
}

int MediaFileToolConvertFilenamesToData::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    std::shared_ptr<MediaFileToolPreferences> prefs = preferences();
    if (!prefs)
        return kParamErr; // nothing says what to set
    // A file reached through a link that leads out of the source folders is not written to. The
    // file is opened first and the place of the opened file is what is checked; the tag library
    // then takes that same file only (another one at the path, a link swapped in meanwhile, is
    // refused at its open and again before its write).
    const QByteArray native = NativePathBytes(*path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FSStatusFromErrno(errno);
    struct stat opened {
    };
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const QString real = PlaceOfDescriptor(fd);
    ::close(fd);
    const std::shared_ptr<FileProcessor> processor = fileProcessor();
    if (regular && (real.isEmpty() || !links_.isInsideSources(processor.get(), real))) {
        const QString link = links_.linkLeadingTo(processor.get(), real);
        AddWarningLogEntry(
            nullptr, "[%s] '%s' leads to '%s', which lies outside the folders being converted: left as it is",
            className().toUtf8().constData(), PathDisplayText(link.isEmpty() ? *path : link).toUtf8().constData(),
            PathDisplayText(real).toUtf8().constData());
        return kSkipErr;
    }
    // The tag library's open takes the file looked at above, or none: the update's own opens (and
    // that of the file it wrote anew) are the update's to check.
    std::optional<korvane::tags::ExpectedFile> expected;
    if (regular)
        expected.emplace(native.constData(), opened.st_dev, opened.st_ino, checksFirstOpenOnly());
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(native.constData(), &ref);
    if (err != noErr)
        return expected && expected->mismatched() ? OSStatus(kMismatchErr) : err;
    if (!ref)
        return noErr;

    err = populateFromFolderNames(ref, *prefs, *path);
    if (err == noErr) {
        populateFromFolderExpressions(ref, *prefs, *path);
        err = populateFromFileName(ref, *prefs, *path);
    }
    if (err == noErr) {
        setTotalTracks(ref, *prefs, *path);
        err = UpdateMediaFileAndRefreshiTunes(ref, updateOptionsForFile(ref));
    }
    // A file whose steps failed is closed without writing: it keeps its tags.
    MediaFileClose(ref);
    return expected && expected->mismatched() ? OSStatus(kMismatchErr) : err;
}
