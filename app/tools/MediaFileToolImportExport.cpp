#include "app/tools/MediaFileToolImportExport.h"

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/ToolTextOutput.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "engine/StatusNames.h"
#include "tags/MediaFile.h"
#include "tags/MediaFileExpression.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// An archive holds every file's export, artwork included: it may be far larger than one file's.
constexpr int64_t kArchiveMaxFileSize = int64_t(512) * 1024 * 1024;

constexpr char kLineEnd[] = "\r\n";

// The non-empty components of a path.
std::vector<QByteArray> PathComponents(const QByteArray& path)
{
    std::vector<QByteArray> components;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty())
            components.push_back(part);
    }
    return components;
}

bool HoldsLineEnd(const QByteArray& bytes)
{
    return bytes.contains('\r') || bytes.contains('\n');
}

// The folder of a path (the path up to its last "/").
QString FolderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// The title of an entry when nothing better is had: the title tag, else the file name with its
// extension.
QByteArray TitleOrFileName(MediaFileWrapper* wrapper)
{
    QString title = GetNSStringFromMediaFileForDataID(kMediaFileDataIDTitle, wrapper->mediaFileRef());
    if (title.isEmpty())
        title = PathDisplayText(QFileInfo(wrapper->pathString()).fileName());
    return title.toUtf8();
}

OSStatus StatusOfPropertyListWrite(OSStatus status)
{
    return status > 0 ? StatusForWriteErrno(status) : status;
}

// Why the property list beside a media file at `path` gave it no tags: what its read gave (the
// read's status, the system's number of a read that failed: PropertyListReadFile) in words that
// name it. Empty where the read gave no failure.
QByteArray BesideListFailureWords(const QString& path, OSStatus readStatus, int readError)
{
    if (readError != 0)
        return OtherFileReadFailureWords("kOtherFileListNotReadKey", path, readError).toUtf8();
    switch (readStatus) {
    case noErr:
        return {};
    case fnfErr:
        return OtherFileWords("kOtherFileListAbsentKey", path).toUtf8();
    case ELOOP:
        return OtherFileWords("kOtherFileListLinkKey", path).toUtf8();
    case kMalformedErr:
        return OtherFileWords("kOtherFileListNoDictionaryKey", path).toUtf8();
    default:
        break;
    }
    if (readStatus < 0)
        return {};
    // The open the system refused.
    const char* key = StatusCauseKey(readStatus, StatusCauseUse::kRead);
    const QString sentence =
        key ? LocalizedString(key) : QString::fromStdString(StatusSystemWords(readStatus)) + QLatin1Char('.');
    return OtherFileWords("kOtherFileListNotOpenedKey", path, sentence).toUtf8();
}

} // namespace

std::shared_ptr<MediaFileToolImportExport>
MediaFileToolImportExport::mediaFileToolImportExport(const QString& sourcePath, bool updateMP3Tags,
                                                     uint32_t mp3TagOption, MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolImportExport> tool(new MediaFileToolImportExport());
    tool->setDelegate(delegate);
    tool->setMP3TagVersion(updateMP3Tags, mp3TagOption);
    if (tool->addSourcePath(sourcePath) != noErr)
        return nullptr;
    return tool;
}

MediaFileToolImportExport::~MediaFileToolImportExport()
{
    clearOutData();
}

QString MediaFileToolImportExport::friendlyName() const
{
    return LocalizedString("kDataImportExportNameKey");
}

void MediaFileToolImportExport::clearOutData()
{
    lastArchiveDictionary_ = QVariant();
    lastArchivePath_.clear();
    haveLastArchivePath_ = false;
    importArchiveName_ = QString();
    exportArchiveName_ = QString();
    lastParentDirectory_.clear();
    haveLastParentDirectory_ = false;
}

void MediaFileToolImportExport::setMP3TagVersion(bool changeTagVersion, uint32_t tagOption)
{
    changeID3TagVersion_ = changeTagVersion;
    ID3TagVersionOption_ = tagOption;
}

QString MediaFileToolImportExport::playlistPath() const
{
    const QString name = exportArchiveName_.isEmpty() ? QString::fromLatin1(kDefaultPlaylistName) : exportArchiveName_;
    return JoinPath(exportArchiveOutputDirectory_, name);
}

// ---- playlist paths ----

QByteArray MediaFileToolImportExport::getProperPathLocationForMediaWrapper(
    const MediaFileWrapper* wrapper, const QString& fakePath, uint32_t pathRelativityOption,
    const QString& pathPrefixForEachFile, int8_t pathSeparatorOption, const QString& exportArchiveOutputDirectory,
    bool includeVolumesPathComponent)
{
    QByteArray path;
    if (wrapper && wrapper->path())
        path = QByteArray(wrapper->path());
    else
        path = NativePathBytes(fakePath);

    if (pathRelativityOption == kPathRelativeToOutputFolder) {
        // Inside the folder only by whole components: /Music/AB/x.mp3 is not inside /Music/A.
        const QByteArray folder = NativePathBytes(exportArchiveOutputDirectory);
        if (!folder.isEmpty() && path.startsWith('/') && folder.startsWith('/')) {
            const std::vector<QByteArray> folderParts = PathComponents(folder);
            const std::vector<QByteArray> pathParts = PathComponents(path);
            if (pathParts.size() > folderParts.size() &&
                std::equal(folderParts.begin(), folderParts.end(), pathParts.begin())) {
                QByteArray relative;
                for (size_t index = folderParts.size(); index < pathParts.size(); ++index) {
                    if (!relative.isEmpty())
                        relative.append('/');
                    relative.append(pathParts[index]);
                }
                path = relative;
            }
        }
    } else if (pathRelativityOption == kPathFileNameOnly) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash >= 0)
            path = path.mid(slash + 1);
    }

    if (!includeVolumesPathComponent && (path == "/Volumes" || path.startsWith("/Volumes/")))
        path.remove(0, 8);

    path.prepend(pathPrefixForEachFile.toUtf8());

    if (pathSeparatorOption == kSeparatorColon)
        path.replace('/', ':');
    else if (pathSeparatorOption != kSeparatorSlash)
        path.replace('/', '\\');

    // A line beginning with "#" is a comment to every playlist reader.
    if (path.startsWith('#')) {
        if (pathSeparatorOption == kSeparatorColon)
            path.prepend(":");
        else if (pathSeparatorOption == kSeparatorSlash)
            path.prepend("./");
        else
            path.prepend(".\\");
    }
    return path;
}

QByteArray MediaFileToolImportExport::pathLineFor(const MediaFileWrapper* wrapper) const
{
    return getProperPathLocationForMediaWrapper(wrapper, QString(), pathRelativityOption_, pathPrefixForEachFile_,
                                                static_cast<int8_t>(pathSeparatorOption_),
                                                exportArchiveOutputDirectory_, includeVolumesPathComponent_);
}

// ---- run ----

OSStatus MediaFileToolImportExport::writePlaylist(const QByteArray& bytes)
{
    return playlist_.write(bytes);
}

bool MediaFileToolImportExport::prepTool()
{
    count_ = 0;
    exportsWritten_.clear();
    archiveReadFailure_ = noErr;
    if (action_ < kActionSimpleM3U || action_ > kActionPLS)
        return true;

    const QByteArray className = this->className().toUtf8();
    const QString path = playlistPath();
    const QByteArray nativePath = NativePathBytes(path);
    // Written beside its name and renamed over it at the end: an existing playlist stays whole
    // until the new one is complete.
    bool fresh = false;
    playlist_.setShouldStop([this] { return stopOrAbortAsked(); });
    if (exportArchiveOutputDirectory_.isEmpty() || playlist_.open(nativePath, false, &fresh) != noErr) {
        AddErrorLogEntry(nullptr,
                         "[%s] An error occurred creating a file for the playlist at the specified location '%s'",
                         className.constData(), nativePath.constData());
        setStatus(kPathErr);
        return false;
    }

    QByteArray header;
    if (action_ == kActionExtendedM3U)
        header = QByteArrayLiteral("#EXTM3U\r\n");
    else if (action_ == kActionPLS)
        header = QByteArrayLiteral("[playlist]\r\n");
    const OSStatus status = writePlaylist(header);
    if (status != noErr) {
        AddErrorLogEntry(nullptr, "[%s] Error (%d) writing the start of the playlist '%s'", className.constData(),
                         int(status), nativePath.constData());
        playlist_.discard();
        setStatus(status);
        return false;
    }
    return true;
}

int MediaFileToolImportExport::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    // The tool's own files in the source folders are passed over without an error.
    if (QFileInfo(*path).suffix() == QLatin1String("plist"))
        return kSkipErr;
    if (playlist_.isOpen()) {
        struct stat st {
        };
        if (::stat(NativePathBytes(*path).constData(), &st) == 0 && playlist_.isOutput(st.st_dev, st.st_ino))
            return kSkipErr;
    }

    OSStatus status = noErr;
    try {
        std::shared_ptr<MediaFileWrapper> wrapper =
            MediaFileWrapper::audioMediaFileWithFileAtPath(*path, true, &status);
        if (!wrapper)
            return status != noErr ? status : OSStatus(kPathErr);
        status = processOpenFile(*path, wrapper.get());
    } catch (const std::exception&) {
        const QByteArray className = this->className().toUtf8();
        const QByteArray shown = NativePathBytes(*path);
        AddWarningLogEntry(nullptr, "[%s] An exception occurred processing '%s'", className.constData(),
                           shown.constData());
    }
    return status;
}

int MediaFileToolImportExport::processOpenFile(const QString& path, MediaFileWrapper* wrapper)
{
    switch (action_) {
    case kActionImportPerFile: {
        const QString plistPath =
            QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".plist");
        OSStatus readStatus = noErr;
        int readError = 0;
        const OSStatus status = wrapper->setMediaFileDataFromDictionaryRepresentationAtPath(
            plistPath, overwriteExistingData_, &readStatus, &readError);
        // The property list's own failure is told in words that name it.
        if (status == kParamErr) {
            if (const QByteArray words = BesideListFailureWords(plistPath, readStatus, readError); !words.isEmpty())
                noteFileFailureWords(words);
        } else if (status == kMalformedErr) {
            noteFileFailureWords(OtherFileWords("kOtherFileListTooDeepKey", plistPath).toUtf8());
        } else if (status == kSizeErr) {
            noteFileFailureWords(
                OtherFileWords("kOtherFileListTooLargeKey", plistPath,
                               QLocale(QLocale::English).toString(qlonglong(kPropertyListImportMaxFileSize)))
                    .toUtf8());
        }
        return status == noErr ? writeBack(wrapper) : status;
    }
    case kActionImportPerFolder: {
        const QString name =
            importArchiveName_.isEmpty() ? QString::fromLatin1(kDefaultArchiveName) : importArchiveName_;
        const QString archivePath = JoinPath(FolderOfPath(path), name);
        if (!haveLastArchivePath_ || archivePath != lastArchivePath_) {
            lastArchivePath_ = archivePath;
            haveLastArchivePath_ = true;
            QVariantMap archive;
            bool tooDeep = false;
            int readError = 0;
            // A large archive takes a while to read: a stop ends the reading.
            const OSStatus read = PropertyListReadDictionaryFileInPieces(
                archivePath, kArchiveMaxFileSize, &archive, [this] { return stopOrAbortAsked(); }, 0, &tooDeep, nullptr,
                &readError);
            if (read == kCanceledErr) {
                // Read again should the folder come up once more.
                haveLastArchivePath_ = false;
                lastArchiveDictionary_ = QVariant();
                return kCanceledErr;
            }
            if (read == noErr)
                lastArchiveDictionary_ = archive;
            else
                lastArchiveDictionary_ = QVariant();
            // A hostile archive is reported once, with the file that met it; the other files of
            // its folder are left unchanged as for a missing archive.
            if (tooDeep) {
                noteFileFailureWords(OtherFileWords("kOtherFileArchiveTooDeepKey", archivePath).toUtf8());
                return kMalformedErr;
            }
            // So is an archive the disk failed to read, which is no missing one: what it holds is
            // not known. It is the run's failure too.
            if (readError != 0) {
                const OSStatus failure = ReadFailureStatus(readError);
                if (archiveReadFailure_ == noErr)
                    archiveReadFailure_ = failure;
                noteFileFailureWords(
                    OtherFileReadFailureWords("kOtherFileArchiveNotReadKey", archivePath, readError).toUtf8());
                return failure;
            }
        }
        if (!lastArchiveDictionary_.isValid())
            return noErr;
        const OSStatus status =
            wrapper->setMediaFileDataFromArchiveDictionary(lastArchiveDictionary_, overwriteExistingData_);
        return status == noErr ? writeBack(wrapper) : status;
    }
    case kActionExport:
        if (onlyCreateOneExportFilePerFolder_) {
            const QString folder = FolderOfPath(path);
            if (haveLastParentDirectory_ && folder == lastParentDirectory_)
                return noErr;
            lastParentDirectory_ = folder;
            haveLastParentDirectory_ = true;
            return exportDataForContentsOfFolder(folder);
        }
        return exportFile(wrapper);
    case kActionSimpleM3U:
    case kActionExtendedM3U:
        return addM3UEntry(wrapper, action_ == kActionExtendedM3U);
    case kActionPLS:
        return addPLSEntry(wrapper);
    default:
        return noErr;
    }
}

OSStatus MediaFileToolImportExport::exportFile(MediaFileWrapper* wrapper)
{
    // Song.mp3 and Song.flac both export to Song.plist: the later one of a run is refused rather
    // than replacing the earlier one's export (a name of its own would never be imported). The
    // export is known by its device and inode, so that a name that leads to it on a volume that
    // folds case (song.plist) is refused too.
    const QByteArray exportPath = NativePathBytes(wrapper->dictionaryRepresentationPath());
    struct stat st;
    if (!exportPath.isEmpty() && ::lstat(exportPath.constData(), &st) == 0 &&
        exportsWritten_.count({st.st_dev, st.st_ino}))
        return kAlreadyExistsErr;
    const OSStatus status = wrapper->saveDictionaryRepresentation(overwriteExistingFiles_, exportArtwork_);
    if (status == noErr && !exportPath.isEmpty() && ::lstat(exportPath.constData(), &st) == 0)
        exportsWritten_.insert({st.st_dev, st.st_ino});
    return status;
}

OSStatus MediaFileToolImportExport::writeBack(MediaFileWrapper* wrapper)
{
    const uint32_t options =
        changeID3TagVersion_ ? GetMediaFileUpdateOptions(nullptr, nullptr, ID3TagVersionOption_) : kKeepTagKindsOption;
    return UpdateMediaFileAndRefreshiTunes(wrapper->mediaFileRef(), options);
}

OSStatus MediaFileToolImportExport::exportDataForContentsOfFolder(const QString& folderPath)
{
    if (folderPath.isNull())
        return kParamErr;
    // One listing order for every run: by the names' bytes.
    int listError = 0;
    const std::vector<QByteArray> names = FolderNameBytes(folderPath, &listError);
    if (listError != 0)
        return kPathErr;

    const QString archiveName =
        exportArchiveName_.isEmpty() ? QString::fromLatin1(kDefaultArchiveName) : exportArchiveName_;
    const QString archivePath = JoinPath(folderPath, archiveName);
    struct stat existing;
    if (!overwriteExistingFiles_ && ::stat(NativePathBytes(archivePath).constData(), &existing) == 0)
        return kAlreadyExistsErr;

    QVariantMap archive;
    for (const QByteArray& name : names) {
        const QString entryPath = JoinPath(folderPath, PathFromNativeBytes(name));
        OSStatus openStatus = noErr;
        std::shared_ptr<MediaFileWrapper> wrapper =
            MediaFileWrapper::audioMediaFileWithFileAtPath(entryPath, false, &openStatus);
        if (!wrapper)
            continue;
        const QVariantMap dictionary = wrapper->getDictionaryRepresentation(exportArtwork_);
        if (dictionary.isEmpty())
            continue;
        const QString key = dictionary.value(QStringLiteral("kMediaFileDataIDFilenameClean")).toString();
        archive.insert(key, dictionary);
    }
    if (archive.isEmpty())
        return noErr;
    return StatusOfPropertyListWrite(PropertyListWriteFile(archivePath, archive));
}

OSStatus MediaFileToolImportExport::addM3UEntry(MediaFileWrapper* wrapper, bool extendedFormat)
{
    if (!wrapper)
        return kParamErr;
    const QByteArray pathLine = pathLineFor(wrapper);
    if (HoldsLineEnd(QByteArray(wrapper->path() ? wrapper->path() : "")) || HoldsLineEnd(pathLine))
        return kPathErr;

    QByteArray entry;
    OSStatus expansionStatus = noErr;
    if (extendedFormat) {
        int32_t seconds = 0;
        MediaFileGetInteger(wrapper->mediaFileRef(), kMediaFileDataIDPlayTime, &seconds);
        entry.append("#EXTINF:");
        entry.append(QByteArray::number(seconds));
        entry.append(',');

        QByteArray display;
        MediaFileExpressionData data;
        MediaFileExpressionDataInit(&data);
        expansionStatus = MediaFileExpressionDataInitForFile(&data, wrapper->mediaFileRef());
        if (expansionStatus == noErr)
            expansionStatus = FilterExpressionDataFields(&data, [](const char* text) { return LineSafeText(text); });
        if (expansionStatus == noErr) {
            data.options = kMediaFileExpressionDropEmptyFields;
            char* expanded = nullptr;
            const QByteArray expression = expressionString_.toUtf8();
            expansionStatus = expressionString_.isNull()
                                  ? OSStatus(kParamErr)
                                  : MediaFileExpressionParse(expression.constData(), &data, &expanded);
            if (expansionStatus == noErr && expanded)
                display = LineSafeText(QByteArray(expanded));
            free(expanded);
        }
        MediaFileExpressionDataRelease(&data);
        if (display.isEmpty())
            display = LineSafeText(TitleOrFileName(wrapper));
        entry.append(display);
        entry.append(kLineEnd);
    }
    entry.append(pathLine);
    entry.append(kLineEnd);
    const OSStatus writeStatus = writePlaylist(entry);
    if (writeStatus == noErr && expansionStatus != noErr)
        noteFileGaveOutput();
    return writeStatus != noErr ? writeStatus : expansionStatus;
}

OSStatus MediaFileToolImportExport::addPLSEntry(MediaFileWrapper* wrapper)
{
    if (!wrapper)
        return kParamErr;
    const QByteArray pathLine = pathLineFor(wrapper);
    if (HoldsLineEnd(QByteArray(wrapper->path() ? wrapper->path() : "")) || HoldsLineEnd(pathLine))
        return kPathErr;

    ++count_;
    QString performer = GetNSStringFromMediaFileForDataID(kMediaFileDataIDArtist, wrapper->mediaFileRef());
    if (performer.isEmpty())
        performer = GetNSStringFromMediaFileForDataID(kMediaFileDataIDBandOrOrchestra, wrapper->mediaFileRef());
    QByteArray title;
    if (!performer.isEmpty())
        title = performer.toUtf8() + " - ";
    title.append(TitleOrFileName(wrapper));
    int32_t seconds = 0;
    MediaFileGetInteger(wrapper->mediaFileRef(), kMediaFileDataIDPlayTime, &seconds);

    const QByteArray number = QByteArray::number(count_);
    QByteArray entry;
    entry.append("File" + number + "=" + pathLine + kLineEnd);
    entry.append("Title" + number + "=" + LineSafeText(title) + kLineEnd);
    entry.append("Length" + number + "=" + QByteArray::number(seconds) + kLineEnd);
    return writePlaylist(entry);
}

OSStatus MediaFileToolImportExport::publishPlaylist()
{
    // The entries written so far take the playlist's name, also after a stop; after a failed
    // write the file at the name stays as it was.
    if (!playlist_.isOpen())
        return noErr;
    // A run that processed no file produced nothing: the file at the name stays.
    if (!runProducedOutput()) {
        playlist_.discard();
        logOutputLeftAsItWas("playlist '" + NativePathBytes(playlistPath()) + '\'');
        return noErr;
    }
    if (action_ == kActionPLS) {
        const QByteArray closing = "NumberOfEntries=" + QByteArray::number(count_) + kLineEnd + "Version=2" + kLineEnd;
        writePlaylist(closing);
    }
    const OSStatus status = playlist_.finish();
    if (status != noErr) {
        const QByteArray className = this->className().toUtf8();
        const QByteArray nativePath = NativePathBytes(playlistPath());
        AddErrorLogEntry(nullptr, "[%s] Error (%d) finishing the playlist '%s'; the file at its name is left as it was",
                         className.constData(), int(status), nativePath.constData());
    }
    return status;
}

int MediaFileToolImportExport::processingEnded()
{
    // The playlist takes its name before the run's end is reported: one that could not be put in
    // place is the run's failure, whatever the last file gave.
    const OSStatus status = publishPlaylist();
    if (status != noErr)
        setStatus(status);
    // An archive the disk failed to read is the run's failure, whatever the last file gave.
    return status != noErr ? status : archiveReadFailure_;
}

bool MediaFileToolImportExport::finalizeTool()
{
    // A run whose list never ended (an abort, a failed walk) puts its playlist in place here.
    if (const OSStatus status = publishPlaylist(); status != noErr)
        setStatus(status);
    // An export writes each folder's archive as it goes: a run that processed no file wrote none.
    if (action_ == kActionExport && !runProducedOutput())
        logOutputLeftAsItWas("tag-data export");
    MediaFileTool::finalizeTool();
    return true;
}
