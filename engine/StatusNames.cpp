#include "engine/StatusNames.h"
#include "engine/MediaFileTool.h"
#include "engine/NativePaths.h"
#include "tags/FailureCause.h"
#include "tags/FileUpdate.h"
#include "tags/ogg/OggVorbis.h"
#include "utility/StdioFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct StatusName {
    int32_t code;
    const char* name;
};

constexpr StatusName kStatusNames[] = {
#define KORVANE_STATUS_NAME(code, name) {static_cast<int32_t>(code), name},
#include "utility/plat/StatusNames.inc"
};
static_assert(sizeof(kStatusNames) / sizeof(kStatusNames[0]) == 337, "one entry per named code");

constexpr size_t kSystemTextSize = 256;
constexpr const char kUnknownText[] = "<unknown error code>";

// glibc's GNU strerror_r returns the text (possibly a static one); the XSI form fills
// the buffer and returns 0. Both overloads lead to the same answer.
[[maybe_unused]] const char* StrerrorResult(char* result, char*)
{
    return result;
}
[[maybe_unused]] const char* StrerrorResult(int result, char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

// Writes the system's text for code (or the fallback) into buffer of size > 0.
void SystemText(int32_t code, char* buffer, size_t size)
{
    char scratch[kSystemTextSize];
    scratch[0] = '\0';
    const char* text = StrerrorResult(strerror_r(code, scratch, sizeof(scratch)), scratch);
    if (text == nullptr || text[0] == '\0')
        text = kUnknownText;
    size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memmove(buffer, text, n);
    buffer[n] = '\0';
}

} // namespace

const char* GetErrorName(OSStatus code)
{
    for (const StatusName& entry : kStatusNames)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

const char* GetErrorString(OSStatus code, char* buffer, size_t size)
{
    const char* name = GetErrorName(code);
    if (buffer == nullptr || size == 0) {
        if (name != nullptr)
            return name;
        thread_local char text[kSystemTextSize];
        SystemText(code, text, sizeof(text));
        return text;
    }
    if (name == nullptr) {
        SystemText(code, buffer, size);
        return buffer;
    }
    size_t n = std::strlen(name);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return buffer;
}

namespace
{

// The cause sentences' keys.
constexpr const char kCauseFileGone[] = "kStatusCauseFileGoneKey";
constexpr const char kCauseNoPermission[] = "kStatusCauseNoPermissionKey";
constexpr const char kCauseDiskFull[] = "kStatusCauseDiskFullKey";
constexpr const char kCauseReadOnly[] = "kStatusCauseReadOnlyKey";
constexpr const char kCauseChanged[] = "kStatusCauseChangedByAnotherProgramKey";
constexpr const char kCauseUnsafeTag[] = "kStatusCauseTagNotRewritableKey";
constexpr const char kCauseUnreachable[] = "kStatusCauseServerUnreachableKey";
constexpr const char kCauseAddress[] = "kStatusCauseAddressNotValidKey";
constexpr const char kCauseLocked[] = "kStatusCauseFileLockedKey";
constexpr const char kCauseBusy[] = "kStatusCauseFileBusyKey";
constexpr const char kCauseIsFolder[] = "kStatusCauseIsFolderKey";
constexpr const char kCauseNoMemory[] = "kStatusCauseNoMemoryKey";
constexpr const char kCauseTemporary[] = "kStatusCauseTemporaryFileKey";
constexpr const char kCauseNotVorbis[] = "kStatusCauseNotOggVorbisKey";
constexpr const char kCauseMissingValue[] = "kStatusCauseMissingValueKey";
constexpr const char kCauseNoComment[] = "kStatusCauseNoSuchCommentKey";
constexpr const char kCauseReadFailed[] = "kStatusCauseReadFailedKey";
constexpr const char kCauseWriteFailed[] = "kStatusCauseWriteFailedKey";
constexpr const char kCauseWrongType[] = "kStatusCauseWrongTypeKey";
constexpr const char kCauseUnsupported[] = "kStatusCauseUnsupportedChangeKey";
constexpr const char kCauseFolderRefused[] = "kStatusCauseFolderRefusedNewFileKey";
constexpr const char kCauseBeingWritten[] = "kStatusCauseBeingWrittenKey";
constexpr const char kCauseEmptyFile[] = "kStatusCauseEmptyFileKey";
constexpr const char kCauseOwnerNotKept[] = "kStatusCauseOwnerNotKeptKey";
constexpr const char kCauseNotMediaFile[] = "kStatusCauseNotMediaFileKey";
constexpr const char kCauseNoPictureData[] = "kStatusCauseNoPictureDataKey";
constexpr const char kCauseUnreadable[] = "kStatusCauseUnreadableKey";
constexpr const char kCauseNoReadPermission[] = "kStatusCauseNoReadPermissionKey";
constexpr const char kCauseGroupNotKept[] = "kStatusCauseGroupNotKeptKey";
constexpr const char kCauseFileTooLarge[] = "kStatusCauseFileTooLargeKey";
constexpr const char kCauseChangeTooLarge[] = "kStatusCauseChangeTooLargeKey";
constexpr const char kCauseSizeFormNotRead[] = "kStatusCauseSizeFormNotReadKey";
constexpr const char kCauseChangedWhileRead[] = "kStatusCauseChangedWhileReadKey";
constexpr const char kCauseReadOnlyKind[] = "kStatusCauseReadOnlyKindKey";
constexpr const char kCauseWriteUnconfirmed[] = "kStatusCauseWriteUnconfirmedKey";
constexpr const char kCausePartWritten[] = "kStatusCausePartWrittenKey";
constexpr const char kCauseSystemReadFailed[] = "kStatusCauseSystemReadFailedKey";
constexpr const char kCauseNotThere[] = "kStatusCauseNotThereKey";
constexpr const char kCauseCopyNotWritten[] = "kStatusCauseCopyNotWrittenKey";
constexpr const char kCauseFolderGone[] = "kStatusCauseFolderGoneKey";

// The Ogg Vorbis module's own codes.
struct OwnCodeCause {
    int32_t code;
    const char* cause;
};
constexpr OwnCodeCause kOggVorbisCauses[] = {
    {kOggVorbisNoMemoryErr, kCauseNoMemory},   {kOggVorbisTempFileErr, kCauseTemporary},
    {kOggVorbisNotVorbisErr, kCauseNotVorbis}, {kOggVorbisParamErr, kCauseMissingValue},
    {kOggVorbisNoCommentErr, kCauseNoComment},
};

// The platform's file-system codes that a user meets, with their constant's names, causes and the
// system error each stands for (0 for none).
struct PlatformCause {
    int32_t code;
    const char* name;
    const char* cause;
    int systemError;
};
constexpr PlatformCause kPlatformCauses[] = {
    {dskFulErr, "dskFulErr", kCauseDiskFull, ENOSPC},
    {nsvErr, "nsvErr", kCauseFileGone, ENOENT},
    {ioErr, "ioErr", nullptr, EIO},
    {fnfErr, "fnfErr", kCauseFileGone, ENOENT},
    {wPrErr, "wPrErr", kCauseReadOnly, EROFS},
    {fLckdErr, "fLckdErr", kCauseLocked, EPERM},
    {vLckdErr, "vLckdErr", kCauseReadOnly, EROFS},
    {fBsyErr, "fBsyErr", kCauseBusy, EBUSY},
    {permErr, "permErr", kCauseNoPermission, EACCES},
    {wrPermErr, "wrPermErr", kCauseNoPermission, EACCES},
    {dirNFErr, "dirNFErr", kCauseFileGone, ENOTDIR},
    {afpAccessDenied, "afpAccessDenied", kCauseNoPermission, EACCES},
};

const PlatformCause* FindPlatformCause(OSStatus status)
{
    for (const PlatformCause& entry : kPlatformCauses)
        if (entry.code == status)
            return &entry;
    return nullptr;
}

} // namespace

std::string StatusNameForMessage(OSStatus status)
{
    if (!GetErrorName(status))
        if (const PlatformCause* entry = FindPlatformCause(status))
            return entry->name;
    char buffer[kSystemTextSize];
    const std::string text = GetErrorString(status, buffer, sizeof buffer);
    // A number the system has no text for is shown as the number, not as "Unknown error N".
    if (text.rfind("Unknown error", 0) == 0 || text == kUnknownText)
        return std::to_string(status);
    return text;
}

std::string StatusSystemWords(OSStatus status)
{
    int error = status > 0 ? int(status) : 0;
    if (const PlatformCause* entry = status < 0 ? FindPlatformCause(status) : nullptr)
        error = entry->systemError;
    if (error == 0)
        return std::string();
    char buffer[kSystemTextSize];
    SystemText(error, buffer, sizeof buffer);
    const std::string text = buffer;
    if (text == kUnknownText || text.rfind("Unknown error", 0) == 0)
        return std::string();
    return text;
}

namespace
{
const char* CauseKey(OSStatus status, StatusCauseUse use)
{
    if (status > 0) {
        switch (status) {
        case ENOENT:
        case ENOTDIR:
            return kCauseFileGone;
        case EACCES:
        case EPERM:
            return kCauseNoPermission;
        case ENOSPC:
        case EDQUOT:
            return kCauseDiskFull;
        case EROFS:
            return kCauseReadOnly;
        case EISDIR:
            return kCauseIsFolder;
        case EBUSY:
        case ETXTBSY:
            return kCauseBusy;
        case ENOMEM:
            return kCauseNoMemory;
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ETIMEDOUT:
            return use == StatusCauseUse::kRequest ? kCauseUnreachable : nullptr;
        default:
            break;
        }
        for (const OwnCodeCause& entry : kOggVorbisCauses)
            if (entry.code == status)
                return entry.cause;
        return nullptr;
    }
    switch (status) {
    case kMismatchErr:
        return kCauseChanged;
    case kMalformedErr:
    case kIntegrityErr:
        return kCauseUnsafeTag;
    case kNoSpaceErr:
        return kCauseDiskFull;
    case kNoMemoryErr:
        return kCauseNoMemory;
    case kReadErr:
        return kCauseReadFailed;
    case kWriteErr:
        return kCauseWriteFailed;
    case kWriteUnconfirmedErr:
        return kCauseWriteUnconfirmed;
    case kPartWrittenErr:
        return kCausePartWritten;
    case kSystemReadErr:
        return kCauseSystemReadFailed;
    case kCopyNotWrittenErr:
        return kCauseCopyNotWritten;
    case kFolderGoneErr:
        return kCauseFolderGone;
    case kSignatureErr:
        return kCauseWrongType;
    case kUnsupportedErr:
        return kCauseUnsupported;
    case korvane::tags::kFolderRefusedNewFileErr:
        return kCauseFolderRefused;
    case kBeingWrittenErr:
        return kCauseBeingWritten;
    case kEmptyFileErr:
        return kCauseEmptyFile;
    case kOwnerNotKeptErr:
        return kCauseOwnerNotKept;
    case kGroupNotKeptErr:
        return kCauseGroupNotKept;
    case kFileTooLargeErr:
        return kCauseFileTooLarge;
    case kChangeTooLargeErr:
        return kCauseChangeTooLarge;
    case kSizeFormNotReadErr:
        return kCauseSizeFormNotRead;
    case kChangedWhileReadErr:
        return kCauseChangedWhileRead;
    case kNotMediaFileErr:
        return kCauseNotMediaFile;
    case kNoPictureDataErr:
        return kCauseNoPictureData;
    case kReadOnlyKindErr:
        return kCauseReadOnlyKind;
    // What was looked for (a field, a frame, a track number, an archive's entry) is not there: it
    // says nothing of the file's state. A file the tag library found cut short or damaged is told
    // so by what it noted beside the status (SaveRefusalCause).
    case kNotFoundErr:
        return kCauseNotThere;
    case kSizeErr:
    case kEndOfDataErr:
    case kUnderrunErr:
    case kOverrunErr:
    case eofErr:
        return use == StatusCauseUse::kFile ? kCauseUnreadable : nullptr;
    case kConnectionErr:
        return kCauseUnreachable;
    case kTimeoutErr:
        return use == StatusCauseUse::kRequest ? kCauseUnreachable : nullptr;
    case kFormatErr:
    case kParamErr:
        return use == StatusCauseUse::kRequest ? kCauseAddress : nullptr;
    default:
        break;
    }
    const PlatformCause* entry = FindPlatformCause(status);
    return entry ? entry->cause : nullptr;
}

} // namespace

const char* StatusCauseKey(OSStatus status, StatusCauseUse use)
{
    const char* key = CauseKey(status, use == StatusCauseUse::kRead ? StatusCauseUse::kFile : use);
    if (use == StatusCauseUse::kRead && key == kCauseNoPermission)
        return kCauseNoReadPermission;
    // A file only read: the disk's error (EIO and the like) came while it was read. Elsewhere the
    // step it came in (a read or a write) is not known here.
    if (use == StatusCauseUse::kRead && !key) {
        const PlatformCause* entry = status < 0 ? FindPlatformCause(status) : nullptr;
        if (korvane::IsDiskReadError(entry ? entry->systemError : int(status)))
            return kCauseReadFailed;
    }
    return key;
}

bool TellsFileGone(OSStatus cause)
{
    return CauseKey(cause, StatusCauseUse::kFile) == kCauseFileGone;
}

OSStatus ReadFailureStatus(int err)
{
    if (korvane::GivenUpForStop(err))
        return kCanceledErr;
    return err == 0 || korvane::IsDiskReadError(err) ? OSStatus(kReadErr) : OSStatus(kSystemReadErr);
}

std::string ReadFailureWords(int err)
{
    if (err == 0)
        return {};
    char buffer[kSystemTextSize];
    SystemText(err, buffer, sizeof buffer);
    return buffer;
}

OSStatus SaveRefusalStatus(OSStatus status, const char* path)
{
    if (status != kMismatchErr && status != kOpenErr && status != ENOENT && status != kOggVorbisTempFileErr)
        return status;
    struct stat st;
    if (path && lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return fnfErr;
    return status;
}

namespace
{

// Whether the file open at fd carries the immutable or the append-only flag, which keep every
// user, even the owner and root, from replacing it.
bool HasLockFlag(int fd)
{
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Why this process may not change the file at `path`, which a writer reads as well as writes:
// EROFS, EACCES, fLckdErr for a file with a lock flag, ENOENT; 0 when nothing keeps it from that.
OSStatus WriteRefusal(const char* path)
{
    if (faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS) == 0)
        return noErr;
    const int err = errno;
    // Only a regular file is opened to read its flags (opening a device may act on it).
    struct stat st;
    if ((err == EPERM || err == EACCES) && stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            const bool locked = HasLockFlag(fd);
            close(fd);
            if (locked)
                return fLckdErr;
        }
    }
    return err;
}

// The statuses of a file that could not be read as what its name says: its header did not read,
// it was cut short, its tag does not read safely, it is of no kind this program reads.
bool IsReadRefusal(OSStatus status)
{
    switch (status) {
    case kMalformedErr:
    case kIntegrityErr:
    case kSignatureErr:
    case kSizeErr:
    case kNotFoundErr:
    case kFormatErr:
    case kReadErr:
    case kRangeErr:
    case kTypeErr:
    case kUnsupportedErr:
    case kEndOfDataErr:
    case kUnderrunErr:
    case kOverrunErr:
    case eofErr:
    case kOggVorbisNotVorbisErr:
        return true;
    default:
        return false;
    }
}

// The cause the reader or writer noted beside `status`, the last failure of the file at `path`
// (the tag library's FailureCause): another program changed the file while it was read, or before
// the update began; it is cut
// short; it is of another kind than its name says; it is, or would become, larger than its kind's
// reader or writer takes; its sizes are of a form not read. noErr where nothing was noted.
OSStatus NotedCause(const korvane::tags::FailureCause& noted)
{
    using korvane::tags::FailureKind;
    if (noted.status == noErr)
        return noErr;
    // A read the system failed says nothing of what the file holds, nor whether it changed: told as
    // the disk's failure where its number is the disk's, else in the system's words for it.
    if (noted.kind == FailureKind::kDiskFailed)
        return ReadFailureStatus(noted.systemError);
    if (noted.changedWhileRead)
        return kChangedWhileReadErr;
    if (noted.changedSinceRead)
        return kMismatchErr; // told as changed by another program after it was read
    switch (noted.kind) {
    case FailureKind::kCutShort:
        return kOverrunErr; // told as cut short or damaged
    case FailureKind::kOtherKind:
        return kSignatureErr; // told as not of the type its name says
    case FailureKind::kOverSizeLimit:
        return kFileTooLargeErr;
    case FailureKind::kChangeOverSizeLimit:
        return kChangeTooLargeErr;
    case FailureKind::kUnreadSizeForm:
        return kSizeFormNotReadErr;
    case FailureKind::kNone:
    case FailureKind::kWriteFailed:
    case FailureKind::kDiskFailed:
        break;
    }
    return noErr;
}

// Why the file at `path` could not be read (or opened) with `status`, a read refusal or kOpenErr:
// another program has it open for writing, so that it may not hold its header yet; it is empty;
// what its reader noted beside the status (NotedCause); it is a picture without camera data, or of
// no kind this program reads. Else `status`.
OSStatus ReadRefusalCause(OSStatus status, const char* path, const korvane::tags::FailureCause& noted)
{
    if (const OSStatus unfinished = korvane::tags::UnfinishedFileStatus(path); unfinished != noErr)
        return unfinished;
    if (const OSStatus cause = NotedCause(noted); cause != noErr)
        return cause;
    const QString file = PathFromNativeBytes(QByteArray(path));
    if (!MediaFileTool::isNonMediaFile(file, status))
        return status;
    return MediaFileTool::isPictureWithoutData(file, status) ? kNoPictureDataErr : kNotMediaFileErr;
}

} // namespace

korvane::tags::FailureCause NotedFailureCause(OSStatus status, const char* path)
{
    if (status == noErr || !path || path[0] == '\0')
        return {};
    const korvane::tags::FailureCause noted = korvane::tags::FailureCauseOf(path);
    return noted.status == status ? noted : korvane::tags::FailureCause();
}

OSStatus SaveRefusalCause(OSStatus status, const char* path)
{
    return SaveRefusalCause(status, path, NotedFailureCause(status, path));
}

OSStatus SaveRefusalCause(OSStatus handedOn, const char* path, const korvane::tags::FailureCause& noted)
{
    // The failure the tag library met is told, whatever status a road gave it since.
    const OSStatus status = noted.status != noErr ? noted.status : handedOn;
    if (IsReadRefusal(status))
        return path && path[0] != '\0' ? ReadRefusalCause(status, path, noted) : status;
    switch (status) {
    case kOpenErr:
    case kWriteErr:
    case ioErr:
    case permErr:
    case wrPermErr:
    case afpAccessDenied:
    case EACCES:
    case EPERM:
    case kOggVorbisTempFileErr:
    case kOggVorbisSaveErr:
        break;
    default:
        return status;
    }
    if (!path || path[0] == '\0')
        return status;
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OSStatus(fnfErr) : status;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // The Ogg Vorbis save's statuses do not say which write failed: its writer noted it beside them.
    if (status == kOggVorbisSaveErr || status == kOggVorbisTempFileErr)
        if (noted.status == status && noted.kind == korvane::tags::FailureKind::kWriteFailed)
            return noted.systemError;
    // The file itself. A folder that would not take a new file is told by the writer that tried to
    // make one there (kFolderRefusedNewFileErr), not guessed here.
    if (OSStatus cause = WriteRefusal(path); cause != noErr && cause != ENOENT)
        return cause;
    // A file that could not be opened may be one another program is still making.
    return status == kOpenErr ? ReadRefusalCause(status, path, noted) : status;
}

FailureWords FileFailureWords(OSStatus status, const char* path, const korvane::tags::FailureCause& noted,
                              StatusCauseUse use)
{
    FailureWords words;
    words.cause = SaveRefusalCause(status, path, noted);
    words.key = StatusCauseKey(words.cause, use);
    if (words.key)
        words.subject = SaveRefusalSubject(words.cause, path, noted);
    return words;
}

FailureWords FileFailureWords(OSStatus status, const char* path, StatusCauseUse use)
{
    return FileFailureWords(status, path, NotedFailureCause(status, path), use);
}

std::string SaveRefusalSubject(OSStatus cause, const char* path)
{
    return SaveRefusalSubject(cause, path, path ? korvane::tags::FailureCauseOf(path) : korvane::tags::FailureCause());
}

std::string SaveRefusalSubject(OSStatus cause, const char* path, const korvane::tags::FailureCause& noted)
{
    if (!path || path[0] == '\0')
        return {};
    if (cause == kOwnerNotKeptErr || cause == kGroupNotKeptErr) {
        // The owner or the group of the file a link leads to, by name where the system knows one.
        struct stat st;
        if (stat(path, &st) != 0)
            return {};
        std::vector<char> buffer(16384);
        if (cause == kGroupNotKeptErr) {
            struct group entry;
            struct group* found = nullptr;
            if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
                return found->gr_name;
            return std::to_string(st.st_gid);
        }
        struct passwd entry;
        struct passwd* found = nullptr;
        if (getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
            return found->pw_name;
        return std::to_string(st.st_uid);
    }
    if (cause == kSystemReadErr || cause == kCopyNotWrittenErr) {
        // The system's words for the number of the read or the write it failed.
        return ReadFailureWords(noted.systemError);
    }
    if (cause == kFileTooLargeErr || cause == kChangeTooLargeErr) {
        // The limit the reader or writer noted, its digits in groups of three.
        const int64_t limit = noted.limit;
        if (limit <= 0)
            return {};
        std::string digits = std::to_string(limit);
        for (size_t at = digits.size(); at > 3; at -= 3)
            digits.insert(at - 3, ",");
        return digits;
    }
    if (cause != korvane::tags::kFolderRefusedNewFileErr)
        return {};
    // The folder the writer made its new file in: that of the file a link leads to.
    std::string file = path;
    if (char* real = realpath(path, nullptr)) {
        file = real;
        std::free(real);
    }
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : file.substr(0, slash);
}

FailedChangeLeft WhatFailedChangeLeft(OSStatus status)
{
    switch (status) {
    case kWriteUnconfirmedErr:
        return FailedChangeLeft::kChangeUnconfirmed;
    case kPartWrittenErr:
        return FailedChangeLeft::kPartWritten;
    default:
        return FailedChangeLeft::kFileAsItWas;
    }
}

FailedChangeLeft WhatFailedChangeLeft(OSStatus status, FailedChangeLeft before)
{
    const FailedChangeLeft left = WhatFailedChangeLeft(status);
    return left == FailedChangeLeft::kFileAsItWas ? before : left;
}

std::vector<const char*> StatusCauseKeys()
{
    return {kCauseFileGone,         kCauseNoPermission,  kCauseDiskFull,         kCauseReadOnly,
            kCauseChanged,          kCauseUnsafeTag,     kCauseUnreachable,      kCauseAddress,
            kCauseLocked,           kCauseBusy,          kCauseIsFolder,         kCauseNoMemory,
            kCauseTemporary,        kCauseNotVorbis,     kCauseMissingValue,     kCauseNoComment,
            kCauseReadFailed,       kCauseWriteFailed,   kCauseWrongType,        kCauseUnsupported,
            kCauseFolderRefused,    kCauseBeingWritten,  kCauseEmptyFile,        kCauseOwnerNotKept,
            kCauseNotMediaFile,     kCauseNoPictureData, kCauseUnreadable,       kCauseNoReadPermission,
            kCauseGroupNotKept,     kCauseFileTooLarge,  kCauseChangeTooLarge,   kCauseSizeFormNotRead,
            kCauseChangedWhileRead, kCauseReadOnlyKind,  kCauseWriteUnconfirmed, kCausePartWritten,
            kCauseSystemReadFailed, kCauseNotThere,      kCauseCopyNotWritten,   kCauseFolderGone};
}
