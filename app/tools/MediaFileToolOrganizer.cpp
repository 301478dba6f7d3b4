#include "app/tools/MediaFileToolOrganizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/tools/ItemTransfer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/CFStringBridge.h"
#include "engine/EventLog.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"

namespace
{

constexpr int kMaxOrganizedNameBytes = 255;
constexpr int kMaxFolderNameUnits = 255;

// A name's or path's bytes (on disk, and in the log).
QByteArray OrganizerUtf8(const QString& text)
{
    return NativePathBytes(text);
}

// Cuts to at most `units` UTF-16 units without splitting a surrogate pair.
void CutToUnits(QString* text, qsizetype units)
{
    if (text->size() <= units)
        return;
    if (units > 0 && text->at(units - 1).isHighSurrogate())
        --units;
    text->truncate(units);
}

// Cuts at a character boundary until the text fits `bytes` bytes of UTF-8.
void CutToBytes(QString* text, int bytes)
{
    while (!text->isEmpty() && OrganizerUtf8(*text).size() > bytes) {
        const qsizetype n = text->size();
        text->chop(n >= 2 && text->at(n - 1).isLowSurrogate() && text->at(n - 2).isHighSurrogate() ? 2 : 1);
    }
}

bool NamesNoFolder(const QString& component)
{
    return component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..");
}

// The path with links and "." / ".." resolved as far as it exists (a missing tail kept as is).
QString Canonical(const QString& path)
{
    const QString real = RealPathOf(path);
    if (!real.isEmpty())
        return real;
    const QFileInfo info(path);
    const QString parent = RealPathOf(info.path());
    return parent.isEmpty() ? QDir::cleanPath(path) : parent + QLatin1Char('/') + info.fileName();
}

// The path with its folder resolved and its own name kept (a link stays the link), so that one
// item compares equal however its folder was spelled.
QString ItemPath(const QString& path)
{
    const QFileInfo info(path);
    return Canonical(info.path()) + QLatin1Char('/') + info.fileName();
}

bool IsSameOrInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// A folder held open, with the path it was reached by.
struct OpenFolder {
    int fd = -1;
    QString path;
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder()
    {
        if (fd >= 0)
            close(fd);
    }
    void take(int newFd, const QString& newPath)
    {
        if (fd >= 0)
            close(fd);
        fd = newFd;
        path = newPath;
    }
};

bool ExistsIn(int folder, const QByteArray& name)
{
    struct stat st;
    return fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The file-name rule of MakeUniqueFilePath, looked up in an open folder through `names`: the name
// itself when free, else "name#1.ext", "name#2.ext", ... Folders (`extension` false) keep any
// point in the name.
QString UniqueNameIn(FreeNames& names, int folder, const QString& name, bool extension)
{
    FreeNames::Folder id;
    if (name.isEmpty() || !FreeNames::folderOfDescriptor(folder, &id))
        return {};
    const qsizetype point = extension ? name.lastIndexOf(QLatin1Char('.')) : -1;
    const bool hasExtension = point > 0 && point + 1 < name.size();
    const QString suffix = hasExtension ? name.mid(point) : QString();
    const QString base = hasExtension ? name.left(point) : name;
    const auto numbered = [&](uint32_t n) {
        const QString tail = QStringLiteral("#%1").arg(n) + suffix;
        QString head = base;
        CutToBytes(&head, kMaxOrganizedNameBytes - int(OrganizerUtf8(tail).size()));
        return head + tail;
    };
    // A copy into the folder takes a while: a numbered name another program frees meanwhile is
    // told by the watch, asked for the folders where the name itself is taken (where numbers are
    // given).
    const auto taken = [&](const QString& candidate) {
        if (!ExistsIn(folder, NativePathBytes(candidate)))
            return false;
        if (candidate == name)
            names.watch(id, folder);
        return true;
    };
    return names.find(id, name, numbered, taken, 99999);
}

// Opens the folder `name` below `parent` as a folder to place items in: never through a link.
// A name taken by a link, a file or a folder that may not be entered is passed over for
// "name#1", "name#2", ... (the first of them that is such a folder, or free and then made).
// The descriptor, or -1 with errno; *chosen gets the name used.
int EnterOrMakeFolder(int parent, const QString& name, QString* chosen)
{
    QString candidate = name;
    uint32_t n = 0;
    for (int attempts = 0; attempts < 100000; ++attempts) {
        const QByteArray bytes = NativePathBytes(candidate);
        const int fd = openat(parent, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0) {
                *chosen = candidate;
                return fd;
            }
            close(fd);
        } else if (errno == ENOENT) {
            if (mkdirat(parent, bytes.constData(), 0777) == 0 || errno == EEXIST)
                continue; // open what is there now
            return -1;
        } else if (errno != ELOOP && errno != ENOTDIR && errno != EACCES && errno != EPERM) {
            return -1;
        }
        // Taken by something that is not a folder to enter.
        const QString tail = QStringLiteral("#%1").arg(++n);
        QString head = name;
        CutToBytes(&head, kMaxOrganizedNameBytes - int(OrganizerUtf8(tail).size()));
        candidate = head + tail;
    }
    errno = EEXIST;
    return -1;
}

// Closes an open media file on every way out.
struct OpenMediaFile {
    MediaFileRef ref = nullptr;
    ~OpenMediaFile()
    {
        if (ref)
            MediaFileClose(ref);
    }
};

} // namespace

std::shared_ptr<MediaFileToolOrganizer>
MediaFileToolOrganizer::mediaFileToolOrganizer(const QString& source, const QString& destination, uint32_t options,
                                               uint32_t fileHandlingType, uint32_t filenameCompatibilityType,
                                               int32_t maxFolderNameCharacters, int32_t maxFilenameCharacters,
                                               MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolOrganizer> tool(new MediaFileToolOrganizer());
    tool->setDelegate(delegate);
    tool->setFileHandlingType(fileHandlingType);
    tool->setFilenameCompatibilityType(filenameCompatibilityType);
    tool->setDestinationPath(destination);
    tool->setMaxFolderNameCharacters(maxFolderNameCharacters);
    tool->setMaxFilenameCharacters(maxFilenameCharacters);
    tool->setOptions(options);
    if (source.isEmpty() || tool->addSourcePath(source) != noErr)
        return nullptr;
    return tool;
}

MediaFileToolOrganizer::~MediaFileToolOrganizer()
{
    clearOutData();
}

QString MediaFileToolOrganizer::friendlyName() const
{
    return LocalizedString("kOrganizerNameKey");
}

void MediaFileToolOrganizer::clearOutData()
{
    destinationPath_.clear();
    compilationsString_.clear();
    lastParentDirectory_.clear();
    missingDataTextGenre_ = missingDataTextFileType_ = missingDataTextYear_ = QString();
    missingDataTextArtist_ = missingDataTextComposer_ = missingDataTextAlbum_ = QString();
    organizedNonMediaFiles_.clear();
}

void MediaFileToolOrganizer::setDestinationPath(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    destinationPath_ = p;
}

void MediaFileToolOrganizer::setMissingDataTextForGenre(const QString& genre, const QString& fileType,
                                                        const QString& year, const QString& artist,
                                                        const QString& album, const QString& composer)
{
    if (!genre.isNull())
        missingDataTextGenre_ = genre;
    if (!fileType.isNull())
        missingDataTextFileType_ = fileType;
    if (!year.isNull())
        missingDataTextYear_ = year;
    if (!artist.isNull())
        missingDataTextArtist_ = artist;
    if (!album.isNull())
        missingDataTextAlbum_ = album;
    if (!composer.isNull())
        missingDataTextComposer_ = composer;
}

void MediaFileToolOrganizer::setOrganizationTypeForTier1(int32_t tier1, int32_t tier2, int32_t tier3, int32_t tier4,
                                                         int32_t tier5)
{
    const int32_t tiers[5] = {tier1, tier2, tier3, tier4, tier5};
    for (int i = 0; i < 5; ++i)
        orgTypeTier_[i] = uint32_t(tiers[i]);
}

bool MediaFileToolOrganizer::prepTool()
{
    struct stat st;
    return !destinationPath_.isEmpty() && stat(NativePathBytes(destinationPath_).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

QString MediaFileToolOrganizer::buildFileNameForSourceFile(const QString& source, const QString&) const
{
    const QString name = QFileInfo(source).fileName();
    if (name.isEmpty())
        return QString();
    QString cleaned = ModifyStringWithOptions(name, options_ & kOrganizerSpacesToUnderscores, false, false, QString(),
                                              false, filenameCompatibilityType_);
    CutToBytes(&cleaned, kMaxOrganizedNameBytes);
    return NamesNoFolder(cleaned) ? QString() : cleaned;
}

QString MediaFileToolOrganizer::missingDataTextForType(uint32_t type) const
{
    switch (type) {
    case kOrganizerTierAlbum:
        return missingDataTextAlbum_;
    case kOrganizerTierArtist:
        return missingDataTextArtist_;
    case kOrganizerTierGenre:
        return missingDataTextGenre_;
    case kOrganizerTierFileType:
        return missingDataTextFileType_;
    case kOrganizerTierYear:
        return missingDataTextYear_;
    case kOrganizerTierComposer:
        return missingDataTextComposer_;
    default:
        return QString();
    }
}

QString MediaFileToolOrganizer::folderNameForValue(const QString& value, bool alphabetizing) const
{
    QString text = value;
    if (maxFolderNameCharacters_ > 0)
        CutToUnits(&text, qsizetype(maxFolderNameCharacters_));
    CutToUnits(&text, kMaxFolderNameUnits);
    text = ModifyStringWithOptions(text, options_ & kOrganizerSpacesToUnderscores, false,
                                   options_ & kOrganizerStripCharacters, stripCharactersString_, true,
                                   filenameCompatibilityType_);
    CutToBytes(&text, kMaxOrganizedNameBytes);
    if (alphabetizing && !text.isEmpty()) {
        const qsizetype n = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
        text = text.left(n).toUpper();
    }
    return NamesNoFolder(text) ? QString() : text;
}

bool MediaFileToolOrganizer::appendPathComponent(QString* path, MediaFileRef ref, uint32_t type, bool alphabetizing)
{
    if (!path || type == kOrganizerTierNone || type > kOrganizerTierComposer)
        return true;
    QString value;
    OSStatus status = noErr;
    bool compilation = false;
    switch (type) {
    case kOrganizerTierAlbum:
        status = LoadControlFromMediaFileString(kMediaFileDataIDAlbum, ref, nullptr, &value);
        break;
    case kOrganizerTierArtist:
        if (groupCompilations_) {
            int32_t flag = 0;
            if (MediaFileGetInteger(ref, kMediaFileDataIDCompilation, &flag) == noErr && flag != 0) {
                if (compilationsString_.isNull())
                    compilationsString_ = LocalizedString("kCompilationsKey");
                value = compilationsString_;
                compilation = true;
            }
        }
        if (!compilation)
            status = LoadControlFromMediaFileString(kMediaFileDataIDArtist, ref, nullptr, &value);
        break;
    case kOrganizerTierGenre:
        status = LoadControlFromMediaFileString(kMediaFileDataIDGenre, ref, nullptr, &value);
        break;
    case kOrganizerTierFileType:
        if (const char* kind = MediaFileGetTypeShortString(ref))
            value = QString::fromUtf8(kind);
        break;
    case kOrganizerTierYear:
        status = LoadControlFromMediaFileInteger(kMediaFileDataIDYear, ref, nullptr, &value);
        break;
    case kOrganizerTierComposer:
        status = LoadControlFromMediaFileString(kMediaFileDataIDComposer, ref, nullptr, &value);
        break;
    }

    // A value that names no folder after cleaning counts as missing.
    QString component = status == noErr ? folderNameForValue(value, alphabetizing) : QString();
    if (component.isEmpty()) {
        if (!modifyIfMissingData_)
            return false;
        const QString missing = compilation ? QString() : missingDataTextForType(type);
        if (missing.isNull())
            return true;
        component = folderNameForValue(missing, alphabetizing);
        if (component.isEmpty())
            return true; // a missing-data text that names no folder gives this tier none
    }
    path->append(QLatin1Char('/'));
    path->append(component);
    return true;
}

QString MediaFileToolOrganizer::buildFolderHierarchyForMediaFile(MediaFileRef ref)
{
    QString path = destinationPath_;
    const QByteArray className8 = OrganizerUtf8(className());
    if (alphabetize_) {
        uint32_t type = orgTypeTier_[4];
        for (uint32_t tier : orgTypeTier_) {
            if (tier != kOrganizerTierNone) {
                type = tier;
                break;
            }
        }
        if (!appendPathComponent(&path, ref, type, true)) {
            AddErrorLogEntry(nullptr,
                             "[%s] buildFolderHierarchyForMediaFile (alphabetize) failed appending path component: %s.",
                             className8.constData(), OrganizerUtf8(path).constData());
            return QString();
        }
    }
    for (int i = 0; i < 5; ++i) {
        if (orgTypeTier_[i] == kOrganizerTierNone)
            continue;
        if (!appendPathComponent(&path, ref, orgTypeTier_[i], false)) {
            AddErrorLogEntry(nullptr,
                             "[%s] buildFolderHierarchyForMediaFile (tier%d) failed appending path component: %s.",
                             className8.constData(), i + 1, OrganizerUtf8(path).constData());
            return QString();
        }
    }
    return path;
}

OSStatus MediaFileToolOrganizer::organizeFileNamed(const QString& name, const QString& directory,
                                                   const QString& original, bool rememberIt)
{
    const int fd = open(NativePathBytes(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        AddErrorLogEntry(nullptr, "[%s] Failed to open the folder: %s.", OrganizerUtf8(className()).constData(),
                         OrganizerUtf8(directory).constData());
        return kPathErr;
    }
    const OSStatus err = placeItem(name, fd, directory, original, rememberIt);
    close(fd);
    return err;
}

OSStatus MediaFileToolOrganizer::placeItem(const QString& name, int folder, const QString& directory,
                                           const QString& original, bool rememberIt)
{
    const QString target = directory + QLatin1Char('/') + name;
    const QByteArray className8 = OrganizerUtf8(className());
    const QByteArray name8 = NativePathBytes(name);
    OSStatus err = noErr;
    // Where a copy failed, for the words that tell it (the status stays the tool's own).
    ItemTransfer::Failure failure;
    switch (fileHandlingType_) {
    case kOrganizerCopy:
        if (ItemTransfer::copyItemInto(original, folder, directory, name, &transfers_, &failure) != noErr) {
            AddErrorLogEntry(nullptr, "[%s] Failed to copy the file at this location: %s\nto this location: %s.",
                             className8.constData(), OrganizerUtf8(original).constData(),
                             OrganizerUtf8(target).constData());
            err = kPathErr;
        }
        break;
    case kOrganizerMove: {
        // The name the item leaves is free again.
        const QFileInfo left(original);
        FreeNames::Folder leftFolder;
        const bool knownFolder = FreeNames::folderAtPath(left.path(), &leftFolder);
        if (ItemTransfer::moveItemInto(original, folder, directory, name, &transfers_, &failure) != noErr) {
            AddErrorLogEntry(nullptr, "[%s] Failed to move the file at this location: %s\nto this location: %s.",
                             className8.constData(), OrganizerUtf8(original).constData(),
                             OrganizerUtf8(target).constData());
            err = kPathErr;
        } else if (knownFolder) {
            freeNames_.nameFreed(leftFolder, left.fileName());
            if (FreeNames::folderAtPath(left.path(), &leftFolder))
                freeNames_.changedByUs(leftFolder);
        }
        break;
    }
    case kOrganizerAlias:
        // An alias records where its original really lies: its folder resolved, its own name kept.
        if (symlinkat(NativePathBytes(ItemPath(original)).constData(), folder, name8.constData()) != 0)
            err = FSStatusFromErrno(errno);
        break;
    case kOrganizerSymbolicLink:
        if (symlinkat(NativePathBytes(original).constData(), folder, name8.constData()) != 0) {
            AddErrorLogEntry(
                nullptr,
                "[%s] Failed to create a symblic link for the file at this location: %s\nto this location: %s.",
                className8.constData(), OrganizerUtf8(original).constData(), OrganizerUtf8(target).constData());
            err = kPathErr;
        }
        break;
    default:
        return noErr;
    }
    if (err != noErr && failure.where != ItemTransfer::Failure::kNone)
        noteFileFailureCause(failure.cause());
    // What the tool put into the folder is a change of its own, not one that may have freed a name.
    FreeNames::Folder now;
    if (err == noErr && FreeNames::folderOfDescriptor(folder, &now))
        freeNames_.changedByUs(now);
    if (err == noErr && rememberIt) {
        // A moved item is remembered at both ends: the list may name it at its new place (a move
        // on one volume) or by the name it no longer has (a copy made on another volume).
        organizedNonMediaFiles_.insert(ItemPath(original));
        if (fileHandlingType_ == kOrganizerMove)
            organizedNonMediaFiles_.insert(ItemPath(target));
    }
    return err;
}

void MediaFileToolOrganizer::organizeAllNonMediaFilesFromDirectory(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return;
    const int fd = open(NativePathBytes(to).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    carryNonMediaItems(from, fd, to);
    close(fd);
}

void MediaFileToolOrganizer::carryNonMediaItems(const QString& from, int folder, const QString& to)
{
    // The names as their bytes, whatever they are, in folder order.
    QStringList names;
    for (const QByteArray& name : FolderNameBytes(from))
        names.append(PathFromNativeBytes(name));
    const QString destination = Canonical(destinationPath_);
    const QString into = Canonical(QStringLiteral("/proc/self/fd/%1").arg(folder));
    for (const QString& name : names) {
        const QString entry = from + QLatin1Char('/') + name;
        const QByteArray entry8 = NativePathBytes(entry);
        struct stat st;
        if (lstat(entry8.constData(), &st) != 0)
            continue;
        // Only a regular file is looked into (a pipe or device would block the run); links, folders
        // and the rest are carried as they are.
        if (S_ISREG(st.st_mode) && IsMediaFile(entry8.constData(), 0))
            continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
            continue;
        // Never the destination, a folder holding the target folder, or the target folder itself:
        // that would copy a folder into itself.
        if (S_ISDIR(st.st_mode)) {
            const QString real = Canonical(entry);
            if (IsSameOrInside(destination, real) || IsSameOrInside(into, real))
                continue;
        }
        const QString unique = UniqueNameIn(freeNames_, folder, name, true);
        if (unique.isEmpty())
            continue;
        placeItem(unique, folder, to, entry, true);
    }
}

bool MediaFileToolOrganizer::isRemembered(const QString& path) const
{
    // Only the items the non-media step placed: a media file inside a folder it carried along is
    // organised by its own tags, from where the list finds it.
    return !organizedNonMediaFiles_.isEmpty() && organizedNonMediaFiles_.contains(ItemPath(path));
}

bool MediaFileToolOrganizer::movedByThisRun(const QString& path) const
{
    return isRemembered(path) || liesInRememberedFolder(path);
}

bool MediaFileToolOrganizer::liesInRememberedFolder(const QString& path) const
{
    if (organizedNonMediaFiles_.isEmpty())
        return false;
    for (QString folder = QFileInfo(path).path(); folder.size() > 1 && folder != QLatin1String(".");
         folder = QFileInfo(folder).path())
        if (organizedNonMediaFiles_.contains(ItemPath(folder)))
            return true;
    return false;
}

OSStatus MediaFileToolOrganizer::openPlacedFolder(const QString& folder, int* fd, QString* opened)
{
    // The destination itself is the user's choice and may be reached through a link; every
    // folder below it is entered (or made) beneath it without following one.
    int current = open(NativePathBytes(destinationPath_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return FSStatusFromErrno(errno);
    QString path = destinationPath_;
    const QStringList components = folder.mid(destinationPath_.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& component : components) {
        QString chosen;
        const int next = EnterOrMakeFolder(current, component, &chosen);
        const int error = errno;
        close(current);
        if (next < 0)
            return FSStatusFromErrno(error);
        if (chosen != component)
            AddWarningLogEntry(nullptr, "[%s] '%s' is taken by an item that is not a folder, used '%s' instead in: %s",
                               OrganizerUtf8(className()).constData(), OrganizerUtf8(component).constData(),
                               OrganizerUtf8(chosen).constData(), OrganizerUtf8(path).constData());
        current = next;
        path += QLatin1Char('/') + chosen;
    }
    *fd = current;
    *opened = path;
    return noErr;
}

int MediaFileToolOrganizer::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    const QString source = *path;
    if (isRemembered(source))
        return kSkipErr;
    const QFileInfo sourceInfo(source);
    // A file that another program moved away, or that went with a folder this tool carried along,
    // is passed over; one gone with the folder or share that held it is its error, as is any other
    // failure to look at it.
    struct stat looked;
    if (stat(NativePathBytes(source).constData(), &looked) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return FSStatusFromErrno(errno);
        return goneFileStatus(source) == kFolderGoneErr ? OSStatus(kFolderGoneErr) : OSStatus(noErr);
    }
    if (S_ISDIR(looked.st_mode))
        return noErr;

    OpenMediaFile file;
    OSStatus err = MediaFileOpenWithOptions(NativePathBytes(source).constData(), &file.ref,
                                            kMediaFileOpenAllowUntagged | kMediaFileOpenAudioOnly);
    if (err != noErr)
        return err;
    const QString sourceFolder = sourceInfo.path();

    OSStatus saveStatus = noErr;
    if (options_ & kOrganizerRearrangeArtistArticles) {
        ModifyArticlesForMediaFileRef(file.ref, kMediaFileDataIDArtist, kMediaFileArticlesRearrange);
        if (options_ & kOrganizerSaveRearrangedArtist)
            saveStatus = UpdateMediaFileAndRefreshiTunes(
                file.ref, GetMediaFileUpdateOptions(nullptr, nullptr, kMediaFileUpdateKeepTagVersions));
    }

    const QString folderPath = buildFolderHierarchyForMediaFile(file.ref);
    if (folderPath.isEmpty())
        return kPathErr;
    const QString name = buildFileNameForSourceFile(source, folderPath);
    if (name.isEmpty())
        return kNameErr;

    // A file that already lies where it would go stays there.
    if (ItemPath(folderPath + QLatin1Char('/') + name) == ItemPath(source))
        return noErr;
    // A handling type this tool does not know places nothing and makes no folder.
    if (fileHandlingType_ > kOrganizerSymbolicLink)
        return noErr;

    OpenFolder folder;
    {
        int fd = -1;
        QString opened;
        err = openPlacedFolder(folderPath, &fd, &opened);
        if (err != noErr) {
            AddWarningLogEntry(nullptr, "[%s] Error (%d) organizing: %s into directory: %s.",
                               OrganizerUtf8(className()).constData(), int(err), OrganizerUtf8(source).constData(),
                               OrganizerUtf8(folderPath).constData());
            return err;
        }
        folder.take(fd, opened);
    }
    const QByteArray name8 = NativePathBytes(name);
    struct stat placed, original;
    if (fstatat(folder.fd, name8.constData(), &placed, AT_SYMLINK_NOFOLLOW) == 0) {
        if (lstat(NativePathBytes(source).constData(), &original) == 0 && placed.st_dev == original.st_dev &&
            placed.st_ino == original.st_ino)
            return noErr; // already in its place, reached by another spelling
        if (options_ & kOrganizerSkipExisting)
            return saveStatus;
    }
    const QString unique = UniqueNameIn(freeNames_, folder.fd, name, true);
    if (unique.isEmpty())
        return kNameErr;
    err = placeItem(unique, folder.fd, folder.path, source, false);
    if (err != noErr)
        return err;

    if (organizeNonMediaFiles_ && sourceFolder != lastParentDirectory_) {
        lastParentDirectory_ = sourceFolder;
        carryNonMediaItems(sourceFolder, folder.fd, folder.path);
    }
    return noErr;
}
