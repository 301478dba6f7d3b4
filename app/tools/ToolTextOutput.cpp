#include "app/tools/ToolTextOutput.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "app/tools/ItemTransfer.h"
#include "utility/StdioFiles.h"
#include "utility/StopRequests.h"
#include "utility/plat/Files.h"

std::string LineSafeText(const char* text)
{
    std::string safe(text ? text : "");
    for (char& c : safe) {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    }
    return safe;
}

QByteArray LineSafeText(const QByteArray& text)
{
    QByteArray safe = text;
    for (char& c : safe) {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    }
    return safe;
}

OSStatus StatusForWriteErrno(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return dskFulErr;
    return ioErr;
}

OSStatus WriteAllToDescriptor(int fd, const void* bytes, size_t length)
{
    if (fd < 0)
        return ioErr;
    if (const int err = korvane::WriteAll(fd, bytes, length); err != 0)
        return korvane::GivenUpForStop(err) ? OSStatus(kCanceledErr) : StatusForWriteErrno(err);
    return noErr;
}

OSStatus SyncAndCloseDescriptor(int fd)
{
    if (fd < 0)
        return noErr;
    OSStatus status = noErr;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        status = StatusForWriteErrno(errno);
    if (::close(fd) != 0 && errno != EINTR && status == noErr)
        status = StatusForWriteErrno(errno);
    return status;
}

namespace
{

// An output's temporary: ".korvane-output-*.tmp", marked and locked while its run writes it, so
// that the next run into the folder removes one a killed run left.
constexpr char kOutputTempPrefix[] = ".korvane-output-";
constexpr char kOutputTempSuffix[] = ".tmp";
constexpr char kOutputTempAttribute[] = "user.org.korvane.output-temp";

// A new hidden file in the folder of `path`, made with O_EXCL and without following a link, after
// the temporaries of killed runs are cleared from the folder; the descriptor, or -1 with errno
// set; its path through *temporary.
int OpenBeside(const QByteArray& path, QByteArray* temporary)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash > 0 ? slash : 1);
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ItemTransfer::removeStaleTemporaries(folderFd, kOutputTempPrefix, kOutputTempSuffix, kOutputTempAttribute);
        ::close(folderFd);
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "/.korvane-output-%ld-%u.tmp", long(getpid()), attempt);
        const QByteArray candidate = (folder == "/" ? QByteArray() : folder) + name;
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            ItemTransfer::markTemporary(fd, kOutputTempAttribute);
        if (fd >= 0 || errno != EEXIST) {
            *temporary = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Copies the whole of `from` to `to`: 0 or the status of the failed read or write. Every read goes
// through korvane::ReadAtMost: a read the system failed, whatever its number, or one that meets the
// end before the size the file still has (a share passing a failed read on as the end), fails the
// copy rather than end it.
OSStatus CopyDescriptor(int from, int to)
{
    char buffer[64 * 1024];
    for (int64_t at = 0;;) {
        const int64_t got = korvane::ReadAtMost(from, buffer, sizeof buffer, at);
        if (got == 0)
            return noErr;
        if (got < 0)
            return ioErr;
        if (const OSStatus status = WriteAllToDescriptor(to, buffer, size_t(got)))
            return status;
        at += got;
    }
}

} // namespace

OSStatus ToolOutputFile::open(const QByteArray& path, bool keepContent, bool* outFresh)
{
    // An output that cannot begin leaves nothing: no temporary, and no placeholder at the name.
    const OSStatus status = openOutput(path, keepContent, outFresh);
    if (status != noErr)
        discard();
    return status;
}

OSStatus ToolOutputFile::openOutput(const QByteArray& path, bool keepContent, bool* outFresh)
{
    discard();
    failure_ = noErr;
    haveOld_ = false;
    *outFresh = true;
    if (path.isEmpty())
        return kPathErr;
    path_ = path;

    struct stat st {
    };
    bool exists = ::lstat(path.constData(), &st) == 0;
    if (!exists) {
        // The name is taken at the start, by an empty file: a name that cannot be made refuses the
        // run at once, and an output that lies among the sources is listed and passed over.
        const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (made < 0)
            return kPathErr;
        // The placeholder is the file made here, known by its descriptor rather than by whatever
        // stands at the name once it is closed.
        struct stat own;
        const bool known = fstat(made, &own) == 0;
        ::close(made);
        if (!known)
            return kPathErr;
        placeholder_ = true;
        placeholderDevice_ = own.st_dev;
        placeholderInode_ = own.st_ino;
        exists = ::lstat(path.constData(), &st) == 0;
        if (!exists || !S_ISREG(st.st_mode))
            return kPathErr;
    }
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        // A device or pipe is written from where it stands (opened for reading too, so that a pipe
        // without a reader does not hold the run up).
        if (S_ISDIR(st.st_mode))
            return kPathErr;
        fd_ = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return kPathErr;
        waitsForRoom_ = true;
        if (fstat(fd_, &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
            isPipe_ = S_ISFIFO(st.st_mode);
        }
        *outFresh = !keepContent;
        return noErr;
    }

    // A file the user may not write is not replaced (nor added to) either.
    if (exists && S_ISREG(st.st_mode) && !placeholder_ &&
        ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return kPathErr;

    // The regular file at the name stays as it is until the new one takes its place.
    int old = -1;
    if (exists && S_ISREG(st.st_mode)) {
        old = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (old >= 0 && (fstat(old, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(old);
            return kPathErr;
        }
        if (old >= 0) {
            haveOld_ = true;
            oldDevice_ = st.st_dev;
            oldInode_ = st.st_ino;
        } else if (keepContent) {
            return kPathErr;
        }
    }
    fd_ = OpenBeside(path, &temporary_);
    if (fd_ < 0) {
        const int refused = errno;
        temporary_.clear();
        if (old >= 0)
            ::close(old);
        // A writable file in a folder the user may not write: written in place, emptied first
        // unless added to (a failed write then leaves it cut short).
        if (old >= 0 && (refused == EACCES || refused == EPERM))
            return openInPlace(path, keepContent, outFresh);
        return kPathErr;
    }
    OSStatus status = noErr;
    if (old >= 0) {
        // The new file takes the owner and the mode of the one it replaces, where the user may.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not the owner's to give: the new file stays the user's.
        }
        ::fchmod(fd_, st.st_mode & 07777);
        if (keepContent && !placeholder_) {
            status = CopyDescriptor(old, fd_);
            *outFresh = false;
        }
        ::close(old);
    }
    if (fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    return status;
}

OSStatus ToolOutputFile::openInPlace(const QByteArray& path, bool keepContent, bool* outFresh)
{
    fd_ = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {
    };
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return kPathErr;
    const bool placed = keepContent ? ::lseek(fd_, 0, SEEK_END) >= 0 : ::ftruncate(fd_, 0) == 0;
    if (!placed)
        return kPathErr;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    *outFresh = !keepContent || st.st_size == 0;
    return noErr;
}

OSStatus ToolOutputFile::write(const void* bytes, size_t length)
{
    if (failure_ != noErr)
        return failure_;
    if (!waitsForRoom_) {
        failure_ = WriteAllToDescriptor(fd_, bytes, length);
        return failure_;
    }
    // A pipe is written without blocking: while it has no room the write waits in short steps,
    // and a stop or abort of the run ends the wait.
    const char* next = static_cast<const char*>(bytes);
    while (length > 0 && failure_ == noErr) {
        const ssize_t written = ::write(fd_, next, length);
        if (written > 0) {
            next += written;
            length -= static_cast<size_t>(written);
        } else if (written < 0 && korvane::AskAgainAfter(errno)) {
            continue;
        } else if (written < 0 && korvane::GivenUpForStop(errno)) {
            failure_ = kCanceledErr;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (shouldStop_ && shouldStop_()) {
                failure_ = kCanceledErr;
                break;
            }
            struct pollfd room = {fd_, POLLOUT, 0};
            ::poll(&room, 1, 100);
        } else {
            failure_ = written < 0 ? StatusForWriteErrno(errno) : OSStatus(ioErr);
        }
    }
    return failure_;
}

bool ToolOutputFile::isOutput(dev_t device, ino_t inode) const
{
    return (fd_ >= 0 && device == device_ && inode == inode_) ||
           (haveOld_ && device == oldDevice_ && inode == oldInode_);
}

OSStatus ToolOutputFile::finish()
{
    if (fd_ < 0)
        return failure_;
    if (!temporary_.isEmpty())
        ::fremovexattr(fd_, kOutputTempAttribute); // it stops being a temporary
    OSStatus status = SyncAndCloseDescriptor(fd_);
    fd_ = -1;
    waitsForRoom_ = false;
    isPipe_ = false;
    if (failure_ != noErr)
        status = failure_;
    if (!temporary_.isEmpty()) {
        if (status == noErr && ::rename(temporary_.constData(), path_.constData()) != 0)
            status = FSStatusFromErrno(errno);
        if (status != noErr)
            ::unlink(temporary_.constData());
        temporary_.clear();
    }
    if (status == noErr)
        placeholder_ = false; // replaced by the output
    else
        removePlaceholder();
    haveOld_ = false;
    return status;
}

void ToolOutputFile::removePlaceholder()
{
    if (!placeholder_)
        return;
    placeholder_ = false;
    // Only the empty file made at the start goes: a file another program put at the name since,
    // or wrote into, stays.
    struct stat st;
    if (!path_.isEmpty() && ::lstat(path_.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
        st.st_dev == placeholderDevice_ && st.st_ino == placeholderInode_)
        ::unlink(path_.constData());
}

void ToolOutputFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    waitsForRoom_ = false;
    isPipe_ = false;
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
    removePlaceholder();
    haveOld_ = false;
}
