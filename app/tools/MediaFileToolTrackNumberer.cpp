/*
 * Writes track numbers into audio files, either by shifting the number already there or by
 * numbering files after their place in their folder. processFile opens the file, turns away kinds
 * that are not to be written, and passes the open file to processFileAddOffset or processFileSort.
 * Sorting relies on a listing of one folder, held in previousDirectory_, fileArray_ and places_
 * and rebuilt by buildFileArray when a file of another folder arrives. Files should therefore come
 * folder by folder, or the same folder is listed and sorted repeatedly. clearOutData drops that
 * listing.
 */
#include "app/tools/MediaFileToolTrackNumberer.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileWrites.h"
#include "engine/NativePaths.h"
#include "utility/Text.h"

namespace
{

// One audio file of a folder with what its order needs.
struct ListedFile {
    // The path is the key used later to find the file's place, while utf8 holds the same path as
    // bytes, so that sorting need not convert it at every comparison. The two time fields mean
    // something only while hasDate is true.
    QString path;
    QByteArray utf8;
    bool hasDate = false;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

// The folder part of a path ("/" for an item at the root).
QString FolderOfTrack(const QString& path)
{
    // A path without a slash gives an empty string that is not null, because a null
    // previousDirectory_ stands for "no folder listed yet". "/Music/A/1.mp3" gives "/Music/A".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString(QLatin1String(""));
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// The creation date: the birth time where the file system keeps one, else the modification time;
// links followed.
void ReadCreationDate(ListedFile* file)
{
    struct statx info;
    // On failure hasDate stays false, which sorts the file behind those with dates.
    if (::statx(AT_FDCWD, file->utf8.constData(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return;
    // statx may succeed without supplying a birth time, so the returned mask decides, not the
    // return value.
    if (info.stx_mask & STATX_BTIME) {
        file->hasDate = true;
        file->seconds = info.stx_btime.tv_sec;
        file->nanoseconds = info.stx_btime.tv_nsec;
    } else if (info.stx_mask & STATX_MTIME) {
        file->hasDate = true;
        file->seconds = info.stx_mtime.tv_sec;
        file->nanoseconds = info.stx_mtime.tv_nsec;
    }
}

// Whole paths are compared, but the files of one listing share their folder part, so the names
// decide.
bool NaturalLess(const ListedFile& a, const ListedFile& b)
{
    return TextCompareNatural(a.utf8.constData(), uint32_t(a.utf8.size()), b.utf8.constData(), uint32_t(b.utf8.size()),
                              false) < 0;
}

// Oldest first; a file whose date cannot be read after those with dates; equal dates in natural
// name order.
bool CreationDateLess(const ListedFile& a, const ListedFile& b)
{
    // Seconds are compared before nanoseconds: 100 s 5 ns comes before 100 s 9 ns, and both before
    // 101 s 0 ns. Two files without dates fall through to the name order, which keeps the ordering
    // consistent for the sort.
    if (a.hasDate != b.hasDate)
        return a.hasDate;
    if (a.hasDate && (a.seconds != b.seconds || a.nanoseconds != b.nanoseconds))
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
    return NaturalLess(a, b);
}

} // namespace

// The source is added last, on a tool that is already set up; if it is refused, the tool is
// dropped and the caller gets nullptr.
std::shared_ptr<MediaFileToolTrackNumberer> MediaFileToolTrackNumberer::mediaFileToolTrackNumberer(
    const QString& sourcePath, int32_t operationType, uint32_t mergeFlags, int32_t offset,
    bool onlyAddIfTrackInfoMissing, bool updateMP3Tags, uint32_t mp3TagOption, MediaFileToolDelegateProtocol* delegate)
{
    std::shared_ptr<MediaFileToolTrackNumberer> tool(new MediaFileToolTrackNumberer());
    tool->setDelegate(delegate);
    tool->setTrackNumbererOperationType(operationType);
    tool->setOnlyAddIfTrackInfoMissing(onlyAddIfTrackInfoMissing);
    tool->setFileMergeFlags(mergeFlags);
    tool->setAddOffsetToTrackNumber(offset);
    tool->setMP3TagVersion(updateMP3Tags, mp3TagOption);
    if (tool->addSourcePath(sourcePath) != noErr)
        return nullptr;
    return tool;
}

QString MediaFileToolTrackNumberer::friendlyName() const
{
    return LocalizedString("kTrackNumbererNameKey");
}

bool MediaFileToolTrackNumberer::prepTool()
{
    return true;
}

void MediaFileToolTrackNumberer::clearOutData()
{
    // A null folder makes the next sorted file build a new listing, so files added or removed in
    // the meantime are taken into account.
    previousDirectory_ = QString();
    fileArray_.clear();
    places_.clear();
}

uint32_t MediaFileToolTrackNumberer::updateOptions() const
{
    // Unless a change of the ID3 version was asked for, the update is told to keep the tag
    // versions the file has.
    return GetMediaFileUpdateOptions(nullptr, nullptr,
                                     changeID3TagVersion_ ? ID3TagVersionOption_ : kMediaFileUpdateKeepTagVersions);
}

int MediaFileToolTrackNumberer::processFile(QString* path)
{
    if (!path || path->isEmpty())
        return kPathErr;
    try {
        const QByteArray native = NativePathBytes(*path);
        MediaFileRef ref = nullptr;
        // Untagged files are let in because numbering may be the first thing written to them.
        OSStatus err =
            MediaFileOpenWithOptions(native.constData(), &ref, kMediaFileOpenAllowUntagged | kMediaFileOpenSkipMPEGInfo);
        if (err != noErr)
            return err;
        // Closes the file on each way out below, exceptions included. Being local to the try
        // block, it runs after the return value has been worked out.
        struct Closer {
            MediaFileRef ref;
            ~Closer() { MediaFileClose(ref); }
        } closer{ref};
        // A picture or a movie is no track, and is never written: it is left as it is and told so.
        if (const OSStatus refusal = MediaFileWriteRefusal(ref); refusal != noErr)
            return refusal;
        if (trackNumbererOperationType_ == kTrackNumbererAddOffset)
            return processFileAddOffset(ref);
        return processFileSort(ref, *path);
    } catch (const std::exception&) {
        const QByteArray name = className().toUtf8();
        const QByteArray shown = NativePathBytes(*path);
        AddWarningLogEntry(nullptr, "[%s] An exception occurred processing '%s'", name.constData(), shown.constData());
        return noErr;
    }
}

int MediaFileToolTrackNumberer::processFileAddOffset(MediaFileRef ref)
{
    // If the track number cannot be read, the error goes back and nothing is written, so no number
    // is made up from the offset alone.
    int32_t track = 0;
    OSStatus err = MediaFileGetInteger(ref, kMediaFileDataIDTrackNumber, &track);
    if (err != noErr)
        return err;
    // No bound is set on the new number, but one that does not fit the field is refused rather
    // than wrapped round.
    const int64_t moved = int64_t(track) + offset_;
    if (moved < std::numeric_limits<int32_t>::min() || moved > std::numeric_limits<int32_t>::max())
        return kRangeErr;
    err = MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, int32_t(moved));
    if (err != noErr)
        return err;
    return UpdateMediaFileAndRefreshiTunes(ref, updateOptions());
}

void MediaFileToolTrackNumberer::buildFileArray(const QString& folder)
{
    fileArray_.clear();
    places_.clear();
    // Remembering the folder lets processFileSort use this listing for the folder's other files,
    // even if it turns out empty.
    previousDirectory_ = folder;

    // Every entry, hidden ones too, in name-byte order (the folder order of a listing).
    const std::vector<QByteArray> nativeNames = FolderNameBytes(folder);

    // The root already ends in a slash, and a second one would give paths that do not match those
    // looked up in places_.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    std::vector<ListedFile> files;
    for (const QByteArray& name : nativeNames) {
        ListedFile file;
        file.path = prefix + PathFromNativeBytes(name);
        file.utf8 = NativePathBytes(file.path);
        struct stat st;
        // stat follows links, so a link to a regular audio file is numbered too. The order of the
        // tests matters: IsMediaFile is reached only once the item is known to be a regular file.
        if (stat(file.utf8.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !IsMediaFile(file.utf8.constData(), 0))
            continue; // only a regular file is looked into: a pipe or a device would block

        files.push_back(std::move(file));
    }

    if (trackNumbererOperationType_ == kTrackNumbererByCreationDate) {
        // Dates are read once before sorting, which spares a system call per comparison and keeps
        // the values fixed while the sort runs.
        for (ListedFile& file : files)
            ReadCreationDate(&file);
        std::stable_sort(files.begin(), files.end(), CreationDateLess);
    } else {
        // Being stable, the sort leaves names that compare equal in the byte order of the listing,
        // so a repeated run gives the same numbers.
        std::stable_sort(files.begin(), files.end(), NaturalLess);
    }
    fileArray_.reserve(qsizetype(files.size()));
    places_.reserve(qsizetype(files.size()));
    for (ListedFile& file : files) {
        // A path met twice keeps its first place.
        if (!places_.contains(file.path))
            places_.insert(file.path, fileArray_.size());
        // Appending comes after the insert: the size before it is the file's zero-based place, and
        // the move takes the path out of file.
        fileArray_.append(std::move(file.path));
    }
}

int MediaFileToolTrackNumberer::processFileSort(MediaFileRef ref, const QString& path)
{
    const QString folder = FolderOfTrack(path);
    // The null test is needed besides the comparison, because Qt treats a null and an empty string
    // as equal, and a path without a folder part would otherwise never get a listing.
    if (previousDirectory_.isNull() || folder != previousDirectory_)
        buildFileArray(folder);

    // The lookup is by exact path text. A file that is not in the listing has no place, so it is
    // left unchanged without an error.
    const auto place = places_.constFind(path);
    if (place == places_.cend())
        return noErr;
    // Places count from 0 and tracks from 1: the third of 12 files has place 2 and becomes track 3
    // of 12. The total is the number of files listed in the folder, not of those in the run.
    const int32_t track = int32_t(*place + 1);
    const int32_t total = int32_t(fileArray_.size());

    bool writeTrack = true;
    bool writeTotal = true;
    // A field that cannot be read or holds 0 counts as missing, and the two are judged separately:
    // a file with track 4 and total 0 keeps its 4 and gets just the total. With both present, the
    // file is not written at all.
    if (onlyAddIfTrackInfoMissing_) {
        int32_t value = 0;
        writeTrack = MediaFileGetInteger(ref, kMediaFileDataIDTrackNumber, &value) != noErr || value == 0;
        value = 0;
        writeTotal = MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &value) != noErr || value == 0;
        if (!writeTrack && !writeTotal)
            return noErr;
    }
    OSStatus err = noErr;
    if (writeTrack && (err = MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, track)) != noErr)
        return err;
    if (writeTotal && (err = MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, total)) != noErr)
        return err;
    // Both fields go out in one update, reached only when the sets before it succeeded, so a
    // failure there leaves the file without a half-done numbering.
    return UpdateMediaFileAndRefreshiTunes(ref, updateOptions());
}
