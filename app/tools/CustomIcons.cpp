#include "app/tools/CustomIcons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "engine/SmallFiles.h"
#include "engine/StatusNames.h"
#include "utility/FileRefs.h"
#include "utility/StdioFiles.h"
#include "utility/plat/Forks.h"
#include "utility/plat/Resources.h"

namespace
{

std::atomic<int64_t> gForkLimit{0};

constexpr uint32_t kFinderUpdateEvent = 0x66757064; // 'fupd'
constexpr char kDesktopEntryGroup[] = "[Desktop Entry]";
constexpr char kOurIconValue[] = "./.folder-icon.png";

// The three family sizes, largest first: tried in turn while the fork does not fit.
struct FamilyElement {
    uint32_t type;
    int edge;
};
constexpr FamilyElement kFamilyElements[] = {
    {0x69633037, 128}, // 'ic07'
    {0x69637035, 32},  // 'icp5'
    {0x69637034, 16},  // 'icp4'
};

const unsigned char kIconFileName255[] = {5, 'I', 'c', 'o', 'n', '\r'};

void Put32(QByteArray& bytes, uint32_t value)
{
    bytes.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

uint16_t* FinderFlagsOf(FSCatalogInfo& info)
{
    // FileInfo and FolderInfo both keep the flags at byte 8.
    return reinterpret_cast<uint16_t*>(info.finderInfo + 8);
}

// Sets or clears Finder flag bits of the item (no write when nothing changes).
OSStatus ChangeFinderFlags(const FSSpec* spec, uint16_t set, uint16_t clear)
{
    FSRef ref;
    OSStatus err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    FSCatalogInfo info;
    err = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    uint16_t flags = 0;
    std::memcpy(&flags, FinderFlagsOf(info), sizeof flags);
    const uint16_t changed = uint16_t((flags | set) & ~clear);
    if (changed == flags)
        return noErr;
    std::memcpy(FinderFlagsOf(info), &changed, sizeof changed);
    return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
}

OSStatus SendUpdateEvent(const FSSpec* spec)
{
    FSRef ref;
    OSStatus err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    AliasHandle alias = nullptr;
    err = FSNewAlias(nullptr, &ref, &alias);
    if (err != noErr)
        return err;
    err = SendFinderAppleEvent(alias, kFinderUpdateEvent);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

bool IsFolder(const CInfoPBRec& pb)
{
    return (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
}

int32_t FolderID(const CInfoPBRec& pb)
{
    return pb.dirInfo.ioDrDirID;
}

bool IsNotSupported(OSStatus err)
{
    return err == errFSOperationNotSupported || err == ENOTSUP;
}

// The largest .directory, .hidden or folder icon read: each is written back from what was read.
constexpr int64_t kFolderFileReadLimit = 16 * 1024 * 1024;

// The status of a file that is there but did not read whole (a read that failed, or ended before
// the file's size; a file too large, or that is no regular file), after an error entry that names
// the file, says why, and what is left as it is.
OSStatus UnreadFileStatus(const SmallFileRead& read, const QString& path, const char* left)
{
    // A read given up for a stop says nothing of the file: the run was stopped.
    if (read.failed() && korvane::GivenUpForStop(read.error))
        return kCanceledErr;
    OSStatus status = kUnsupportedErr;
    QString why = QStringLiteral("It is not a regular file.");
    if (read.failed()) {
        status = ReadFailureStatus(read.error);
        why = ReadFailureSentence(read.error);
    } else if (read.outcome == SmallFileRead::Outcome::kTooLarge) {
        status = kFileTooLargeErr;
        why = QStringLiteral("It is larger than %1 bytes.").arg(kFolderFileReadLimit);
    }
    AddErrorLogEntry(nullptr, "Error (%s) reading '%s': %s %s", StatusNameForMessage(status).c_str(),
                     PathDisplayText(path).toUtf8().constData(), why.toUtf8().constData(), left);
    return status;
}

// Reads a file of the folder's icon forms whole, before anything is written from it: 0, with
// `*exists` false where nothing is at the path; else UnreadFileStatus. Nothing is written from a
// file that did not read: the folder's files stay as they are.
OSStatus ReadFileBytes(const QString& path, QByteArray* bytes, bool* exists)
{
    SmallFileRead read = ReadSmallFile(path, kFolderFileReadLimit);
    *exists = !read.missing();
    *bytes = std::move(read.bytes);
    if (read.read() || read.missing())
        return noErr;
    return UnreadFileStatus(read, path, "The folder's icon files are left as they were.");
}

// ---- the freedesktop.org form ----

// Splits into lines on "\n" only, so that "Icon\r" stays one name; the last piece is empty when
// the text ends with a line end.
QList<QByteArray> SplitLines(const QByteArray& text)
{
    return text.split('\n');
}

QByteArray JoinLines(const QList<QByteArray>& lines)
{
    return lines.join('\n');
}

bool IsGroupHeader(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

// The value of an "Icon=" line (the unlocalised key), or a null array for another line.
QByteArray IconKeyValue(const QByteArray& line)
{
    QByteArray t = line.trimmed();
    if (!t.startsWith("Icon"))
        return {};
    t = t.mid(4).trimmed();
    if (!t.startsWith('='))
        return {};
    QByteArray value = t.mid(1).trimmed();
    if (value.isNull())
        value = QByteArray("");
    return value;
}

// The index range of the lines of the [Desktop Entry] group: [first key line, end). -1 when
// the group is missing.
int DesktopEntryGroup(const QList<QByteArray>& lines, int* end)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() != kDesktopEntryGroup)
            continue;
        int j = i + 1;
        while (j < lines.size() && !IsGroupHeader(lines[j]))
            ++j;
        *end = j;
        return i + 1;
    }
    return -1;
}

struct FreedesktopState {
    QString folder;
    QByteArray directory, hidden, image;
    bool hasDirectory = false, hasHidden = false, hasImage = false;

    QString path(const char* name) const { return folder + QLatin1Char('/') + QString::fromUtf8(name); }
    // 0, or the status of the first file that is there but did not read (ReadFileBytes).
    OSStatus read()
    {
        OSStatus err = ReadFileBytes(path(".directory"), &directory, &hasDirectory);
        if (err == noErr)
            err = ReadFileBytes(path(".hidden"), &hidden, &hasHidden);
        if (err == noErr)
            err = ReadFileBytes(path(kFolderIconImageName), &image, &hasImage);
        return err;
    }
    // Any Icon= in the group (ours or another image).
    bool hasIconKey(bool oursOnly) const
    {
        const QList<QByteArray> lines = SplitLines(directory);
        int end = 0;
        const int first = DesktopEntryGroup(lines, &end);
        for (int i = first; first >= 0 && i < end; ++i) {
            const QByteArray value = IconKeyValue(lines[i]);
            if (!value.isNull() && (!oursOnly || value == kOurIconValue))
                return true;
        }
        return false;
    }
};

OSStatus StatusOfErrno(int err)
{
    return err == 0 ? OSStatus(noErr) : FSStatusFromErrno(err);
}

OSStatus RemoveFile(const QString& path)
{
    if (unlink(NativePathBytes(path).constData()) != 0 && errno != ENOENT)
        return StatusOfErrno(errno);
    return noErr;
}

// Puts a saved file back as it was (or removes it when it was not there).
void RestoreFile(const QString& path, bool existed, const QByteArray& bytes)
{
    if (existed)
        WriteFileThroughTemporaryName(path, bytes);
    else
        RemoveFile(path);
}

void RestoreFreedesktop(const FreedesktopState& saved)
{
    RestoreFile(saved.path(".directory"), saved.hasDirectory, saved.directory);
    RestoreFile(saved.path(".hidden"), saved.hasHidden, saved.hidden);
    RestoreFile(saved.path(kFolderIconImageName), saved.hasImage, saved.image);
}

QByteArray DirectoryWithOurIcon(const QByteArray& directory)
{
    QList<QByteArray> lines = SplitLines(directory);
    const QByteArray ours = QByteArray("Icon=") + kOurIconValue;
    int end = 0;
    const int first = DesktopEntryGroup(lines, &end);
    if (first >= 0) {
        for (int i = first; i < end; ++i)
            if (!IconKeyValue(lines[i]).isNull()) {
                lines[i] = ours;
                return JoinLines(lines);
            }
        lines.insert(first, ours);
        return JoinLines(lines);
    }
    QByteArray text = directory;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    if (!text.isEmpty())
        text += '\n';
    return text + kDesktopEntryGroup + '\n' + ours + '\n';
}

// The text without our Icon= line; `empty` tells whether nothing but the bare group is left.
QByteArray DirectoryWithoutOurIcon(const QByteArray& directory, bool* empty)
{
    QList<QByteArray> lines = SplitLines(directory);
    int end = 0;
    const int first = DesktopEntryGroup(lines, &end);
    for (int i = first; first >= 0 && i < end; ++i)
        if (IconKeyValue(lines[i]) == kOurIconValue) {
            lines.removeAt(i);
            break;
        }
    *empty = true;
    for (const QByteArray& line : lines)
        if (!line.trimmed().isEmpty() && line.trimmed() != kDesktopEntryGroup)
            *empty = false;
    return JoinLines(lines);
}

QByteArray HiddenWithIconFile(const QByteArray& hidden)
{
    const QList<QByteArray> lines = SplitLines(hidden);
    if (lines.contains(QByteArray(kFolderIconFileName)))
        return hidden;
    QByteArray text = hidden;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    return text + kFolderIconFileName + '\n';
}

QByteArray HiddenWithoutIconFile(const QByteArray& hidden, bool* empty)
{
    QList<QByteArray> lines = SplitLines(hidden);
    lines.removeAll(QByteArray(kFolderIconFileName));
    QByteArray text = JoinLines(lines);
    *empty = text.trimmed().isEmpty();
    return text;
}

OSStatus WriteFreedesktopForm(const FreedesktopState& saved, const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!MakeSquareIcon(picture, 128).save(&buffer, "PNG"))
        return kWriteErr;
    OSStatus err = WriteFileThroughTemporaryName(saved.path(kFolderIconImageName), png);
    if (err == noErr)
        err = WriteFileThroughTemporaryName(saved.path(".directory"), DirectoryWithOurIcon(saved.directory));
    if (err == noErr)
        err = WriteFileThroughTemporaryName(saved.path(".hidden"), HiddenWithIconFile(saved.hidden));
    return err;
}

OSStatus RemoveFreedesktopForm(const FreedesktopState& state)
{
    OSStatus err = RemoveFile(state.path(kFolderIconImageName));
    if (err == noErr && state.hasDirectory && state.hasIconKey(true)) {
        bool empty = false;
        const QByteArray text = DirectoryWithoutOurIcon(state.directory, &empty);
        err = empty ? RemoveFile(state.path(".directory"))
                    : WriteFileThroughTemporaryName(state.path(".directory"), text);
    }
    if (err == noErr && state.hasHidden) {
        bool empty = false;
        const QByteArray text = HiddenWithoutIconFile(state.hidden, &empty);
        if (empty)
            err = RemoveFile(state.path(".hidden"));
        else if (text != state.hidden)
            err = WriteFileThroughTemporaryName(state.path(".hidden"), text);
    }
    return err;
}

// ---- the classic form ----

// The FSSpec of the fork that holds the item's icon: the item itself, or its folder's "Icon\r"
// (fnfErr, with *forkSpec still filled in, when that file is missing).
OSStatus IconForkSpec(const FSSpec* target, const CInfoPBRec& pb, FSSpec* forkSpec)
{
    if (!IsFolder(pb)) {
        *forkSpec = *target;
        return noErr;
    }
    return FSMakeFSSpec(target->vRefNum, FolderID(pb), kIconFileName255, forkSpec);
}

int64_t StoredForkSize(const FSSpec* spec)
{
    FSRef ref;
    FSCatalogInfo info;
    if (FSpMakeFSRef(spec, &ref) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr) != noErr)
        return 0;
    return int64_t(info.rsrcLogicalSize);
}

// Whether the fork holds the icon resource (read only).
bool ForkHasIconResource(const FSSpec* forkSpec)
{
    const ResFileRefNum saved = CurResFile();
    const ResFileRefNum refNum = FSpOpenResFile(forkSpec, fsRdPerm);
    if (refNum == -1)
        return false;
    UseResFile(refNum);
    const bool has = Get1Resource(kIconFamilyType, kCustomIconResource) != nullptr;
    CloseResFile(refNum);
    if (saved != -1)
        UseResFile(saved);
    return has;
}

// Writes the family into the item's fork; `kept` tells that an existing icon stayed.
OSStatus WriteIconResource(const FSSpec* target, Handle family, bool overwrite, bool* kept)
{
    *kept = false;
    if (!target || !family)
        return paramErr;
    CInfoPBRec pb;
    FSSpec copy = *target;
    OSStatus err = FSpGetCatInfo(&copy, &pb);
    if (err != noErr)
        return err;
    const bool folder = IsFolder(pb);
    FSSpec forkSpec;
    err = IconForkSpec(target, pb, &forkSpec);
    bool created = false;
    if (folder && err == fnfErr) {
        HCreateResFile(target->vRefNum, FolderID(pb), kIconFileName255);
        err = ResError();
        created = err == noErr;
    }
    if (err != noErr)
        return err;
    auto dropCreated = [&] {
        if (created)
            FSpDelete(&forkSpec);
    };

    ResFileRefNum refNum = FSpOpenResFile(&forkSpec, folder ? fsRdWrPerm : fsCurPerm);
    if (refNum == -1 && !folder && ResError() == eofErr) {
        HCreateResFile(forkSpec.vRefNum, forkSpec.parID, forkSpec.name);
        if (ResError() == noErr)
            refNum = FSpOpenResFile(&forkSpec, fsCurPerm);
    }
    if (refNum == -1) {
        err = ResError();
        dropCreated();
        return err != noErr ? err : OSStatus(ioErr);
    }
    const ResFileRefNum previous = CurResFile();
    UseResFile(refNum);
    auto finish = [&](OSStatus status) {
        CloseResFile(refNum);
        const OSStatus closeErr = ResError();
        if (previous != -1 && previous != refNum)
            UseResFile(previous);
        return status != noErr ? status : closeErr;
    };

    Handle existing = Get1Resource(kIconFamilyType, kCustomIconResource);
    if (existing && !overwrite) {
        *kept = true;
        return finish(noErr);
    }
    ResAttributes oldAttrs = 0;
    if (existing) {
        oldAttrs = GetResAttrs(existing);
        RemoveResource(existing);
        if ((err = ResError()) != noErr)
            return finish(err);
    }
    Handle added = family;
    err = HandToHand(&added);
    if (err == noErr) {
        AddResource(added, kIconFamilyType, kCustomIconResource, nullptr);
        err = ResError();
        if (err != noErr) {
            DisposeHandle(added);
            added = nullptr;
        }
    } else {
        added = nullptr;
    }
    if (err == noErr) {
        UpdateResFile(refNum);
        err = ResError();
    }
    const int64_t limit = gForkLimit.load();
    if (err == noErr && limit > 0 && StoredForkSize(&forkSpec) > limit)
        err = dskFulErr;
    if (err == noErr && folder)
        err = ChangeFinderFlags(&forkSpec, kIsInvisible, 0);
    if (err == noErr)
        err = ChangeFinderFlags(target, kHasCustomIcon, 0);
    if (err != noErr) {
        // Back to what the fork held.
        if (added) {
            RemoveResource(added);
            DisposeHandle(added);
        }
        if (existing) {
            AddResource(existing, kIconFamilyType, kCustomIconResource, nullptr);
            SetResAttrs(existing, ResAttributes(oldAttrs & ~resChanged));
            ChangedResource(existing);
        }
        UpdateResFile(refNum);
        finish(noErr);
        dropCreated();
        return err;
    }
    if (existing)
        DisposeHandle(existing);
    return finish(SendUpdateEvent(target));
}

OSStatus WriteIconResourceFittingFork(const FSSpec* target, const QImage& picture, bool overwrite, bool* kept)
{
    OSStatus err = dskFulErr;
    for (const FamilyElement& element : kFamilyElements) {
        const QByteArray bytes = MakeIconFamily(picture, element.type, element.edge);
        if (bytes.isEmpty())
            return kWriteErr;
        Handle family = nullptr;
        err = PtrToHand(bytes.constData(), &family, long(bytes.size()));
        if (err != noErr)
            return err;
        err = WriteIconResource(target, family, overwrite, kept);
        DisposeHandle(family);
        if (err != dskFulErr || *kept)
            break;
    }
    return err;
}

} // namespace

void SetCustomIconResourceForkLimit(int64_t bytes)
{
    gForkLimit = bytes;
}

OSStatus WriteFileThroughTemporaryName(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QByteArray folder = NativePathBytes(info.absolutePath());
    const QByteArray target = NativePathBytes(info.absoluteFilePath());
    QByteArray name = NativePathBytes(info.fileName());
    if (name.size() > 200)
        name.truncate(200);
    int fd = -1;
    QByteArray temp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return StatusOfErrno(errno);
    }
    if (fd < 0)
        return dupFNErr;
    int err = korvane::WriteAll(fd, bytes.constData(), size_t(bytes.size()));
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(temp.constData(), target.constData()) != 0)
        err = errno;
    if (err)
        unlink(temp.constData());
    return StatusOfErrno(err);
}

QImage DrawImageFileToPicture(QImageReader* importer, bool scale, float width, float height)
{
    (void)width; // the height decides the scale; every caller passes a square
    if (!importer)
        return {};
    QImage image;
    if (!importer->read(&image) || image.isNull())
        return {};
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!scale)
        return image;
    const double factor = double(height) / double(image.height());
    const int w = int(std::lround(image.width() * factor));
    const int h = int(std::lround(image.height() * factor));
    if (w <= 0 || h <= 0)
        return {};
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage MakeSquareIcon(const QImage& picture, int edge)
{
    if (picture.isNull() || edge <= 0)
        return {};
    QImage square(edge, edge, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    const QImage fitted = picture.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((edge - fitted.width()) / 2, (edge - fitted.height()) / 2, fitted);
    painter.end();
    return square;
}

QByteArray MakeIconFamily(const QImage& picture, uint32_t elementType, int edge)
{
    const QImage square = MakeSquareIcon(picture, edge);
    if (square.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG"))
        return {};
    QByteArray family;
    Put32(family, kIconFamilyType);
    Put32(family, uint32_t(8 + 8 + png.size()));
    Put32(family, elementType);
    Put32(family, uint32_t(8 + png.size()));
    return family + png;
}

OSStatus WriteCustomIconFamily(const FSSpec* spec, Handle iconFamily, Boolean overwrite)
{
    bool kept = false;
    return WriteIconResource(spec, iconFamily, overwrite != 0, &kept);
}

namespace
{
// Whether the item has the classic form of a custom icon; `pb` its catalogue entry.
bool HasClassicCustomIcon(const FSSpec* spec, const CInfoPBRec& pb)
{
    FSSpec forkSpec;
    return IconForkSpec(spec, pb, &forkSpec) == noErr && ForkHasIconResource(&forkSpec);
}
} // namespace

bool HasCustomIcon(const FSSpec* spec)
{
    if (!spec)
        return false;
    CInfoPBRec pb;
    FSSpec copy = *spec;
    if (FSpGetCatInfo(&copy, &pb) != noErr)
        return false;
    if (HasClassicCustomIcon(spec, pb))
        return true;
    if (!IsFolder(pb))
        return false;
    FreedesktopState state;
    state.folder = FSSpecToNSStringPath(spec);
    return state.read() == noErr && state.hasIconKey(false);
}

OSStatus SetCustomIconFromImageFile(const FSSpec* imageSpec, const FSSpec* targetSpec, Boolean overwrite)
{
    if (!imageSpec || !targetSpec)
        return paramErr;
    const QString imagePath = FSSpecToNSStringPath(imageSpec);
    if (imagePath.isEmpty())
        return fnfErr;
    // The picture is decoded from the whole file's bytes: a decoder that met a failed read could
    // give part of it, which would become the icon.
    SmallFileRead imageRead = ReadSmallFile(imagePath, kPictureFileReadLimit);
    if (imageRead.missing())
        return fnfErr;
    if (imageRead.failed())
        return UnreadFileStatus(imageRead, imagePath, "No icon is made from it.");
    if (!imageRead.read())
        return kUnsupportedErr;
    QBuffer imageBuffer(&imageRead.bytes);
    imageBuffer.open(QIODevice::ReadOnly);
    QImageReader reader(&imageBuffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return OSStatus(kUnsupportedErr);
    const QImage picture = DrawImageFileToPicture(&reader, true, 128, 128);
    if (picture.isNull())
        return noErr;

    CInfoPBRec pb;
    FSSpec copy = *targetSpec;
    OSStatus err = FSpGetCatInfo(&copy, &pb);
    if (err != noErr)
        return err;
    bool kept = false;
    if (!IsFolder(pb))
        return WriteIconResourceFittingFork(targetSpec, picture, overwrite != 0, &kept);

    // The folder's files are read whole before anything is written: one that does not read is
    // never written from what a failed read gave, nor put back from it after a later failure.
    FreedesktopState saved;
    saved.folder = FSSpecToNSStringPath(targetSpec);
    if (saved.folder.isEmpty())
        return fnfErr;
    if ((err = saved.read()) != noErr)
        return err;
    if (!overwrite && (HasClassicCustomIcon(targetSpec, pb) || saved.hasIconKey(false)))
        return noErr;
    err = WriteFreedesktopForm(saved, picture);
    if (err != noErr) {
        RestoreFreedesktop(saved);
        return err;
    }
    err = WriteIconResourceFittingFork(targetSpec, picture, true, &kept);
    if (IsNotSupported(err)) {
        // No user attributes here: the folder has the file managers' form only.
        RestoreFile(saved.path(".hidden"), saved.hasHidden, saved.hidden);
        return noErr;
    }
    if (err != noErr)
        RestoreFreedesktop(saved);
    return err;
}

OSStatus RemoveCustomIcon(const FSSpec* spec)
{
    if (!spec)
        return paramErr;
    CInfoPBRec pb;
    FSSpec copy = *spec;
    OSStatus err = FSpGetCatInfo(&copy, &pb);
    if (err != noErr)
        return err;
    const bool folder = IsFolder(pb);
    FSSpec forkSpec;
    const OSStatus forkLookup = IconForkSpec(spec, pb, &forkSpec);
    FreedesktopState state;
    bool hasFreedesktop = false;
    if (folder) {
        state.folder = FSSpecToNSStringPath(spec);
        // Read whole before anything is removed: a file that does not read is not written.
        if ((err = state.read()) != noErr)
            return err;
        hasFreedesktop = state.hasImage || state.hasIconKey(true);
        if (forkLookup != noErr && !hasFreedesktop)
            return forkLookup;
    } else if (forkLookup != noErr) {
        return forkLookup;
    }
    const bool hasForkFile = forkLookup == noErr;

    if (hasForkFile) {
        ResFileRefNum refNum = FSpOpenResFile(&forkSpec, folder ? fsRdWrPerm : fsCurPerm);
        if (refNum == -1 && !folder && ResError() == eofErr) {
            HCreateResFile(forkSpec.vRefNum, forkSpec.parID, forkSpec.name);
            if ((err = ResError()) != noErr)
                return err;
            refNum = FSpOpenResFile(&forkSpec, fsCurPerm);
        }
        if (refNum == -1) {
            err = ResError();
            // A folder's "Icon\r" without a resource map holds no icon; it goes below.
            if (!(folder && (err == eofErr || IsNotSupported(err))))
                return err != noErr ? err : OSStatus(ioErr);
        } else {
            const ResFileRefNum previous = CurResFile();
            UseResFile(refNum);
            if (Handle icon = Get1Resource(kIconFamilyType, kCustomIconResource)) {
                RemoveResource(icon);
                err = ResError();
                if (err == noErr)
                    DisposeHandle(icon);
            }
            CloseResFile(refNum);
            const OSStatus closeErr = ResError();
            if (previous != -1 && previous != refNum)
                UseResFile(previous);
            if (err == noErr)
                err = closeErr;
            if (err != noErr)
                return err;
        }
    }
    err = ChangeFinderFlags(spec, 0, kHasCustomIcon);
    if (err != noErr && !(folder && IsNotSupported(err)))
        return err;
    if (folder && hasForkFile && (err = FSpDelete(&forkSpec)) != noErr)
        return err;
    if (folder && (err = RemoveFreedesktopForm(state)) != noErr)
        return err;
    return SendUpdateEvent(spec);
}
