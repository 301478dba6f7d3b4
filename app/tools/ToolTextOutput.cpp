#include "app/tools/ToolTextOutput.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, next, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return StatusForWriteErrno(errno);
        }
        if (written == 0)
            return ioErr;
        next += written;
        length -= static_cast<size_t>(written);
    }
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

bool OutputNameIsLink(const QByteArray& path)
{
    struct stat st;
    return !path.isEmpty() && lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

int OpenOutputBesideLink(const QByteArray& path, QByteArray* temporary)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash > 0 ? slash : 1);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "/.korvane-output-%ld-%u.tmp", long(getpid()), attempt);
        const QByteArray candidate = (folder == "/" ? QByteArray() : folder) + name;
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *temporary = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

OSStatus ReplaceLinkWithOutput(const QByteArray& temporary, const QByteArray& path)
{
    if (::rename(temporary.constData(), path.constData()) == 0)
        return noErr;
    const int error = errno;
    ::unlink(temporary.constData());
    return FSStatusFromErrno(error);
}
