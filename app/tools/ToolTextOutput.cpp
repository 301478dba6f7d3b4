#include "app/tools/ToolTextOutput.h"

#include <cerrno>
#include <unistd.h>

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
