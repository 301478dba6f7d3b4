/*
 * Opens a path, checks on the descriptor that it is a regular file, and reads it whole into a
 * QByteArray under a size limit. The path form of ReadSmallFile takes its descriptor from
 * OpenRegularFile, passes it to the descriptor form and closes it afterwards. Results travel in
 * the returned structs with a saved errno, which missing() and failed() sort for callers.
 */
#include "engine/SmallFiles.h"

#include "engine/NativePaths.h"
#include "utility/StdioFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

RegularFileOpen OpenRegularFile(const QString& path, uint32_t options)
{
    RegularFileOpen result;
    // O_NONBLOCK: a FIFO put in the file's place must not hang the open; cleared once the item is
    // known to be a regular file.
    const int fd = open(NativePathBytes(path).constData(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | ((options & kSmallFileNoFollow) ? O_NOFOLLOW : 0));
    if (fd < 0) {
        result.error = errno ? errno : EIO;
        return result;
    }
    struct stat st;
    // O_RDONLY carries no status flags, so F_SETFL with it clears O_NONBLOCK.
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        // Saved before close(), which may change errno; EIO stands in for 0 so that a failure has
        // a number.
        result.error = errno ? errno : EIO;
        close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        result.outcome = RegularFileOpen::Outcome::kNotRegularFile;
        return result;
    }
    result.outcome = RegularFileOpen::Outcome::kOpened;
    result.fd = fd;
    return result;
}

bool SmallFileRead::missing() const
{
    return outcome == Outcome::kNotOpened && (error == ENOENT || error == ENOTDIR);
}

bool SmallFileRead::failed() const
{
    // A file that is too large or not regular is neither missing nor failed.
    return outcome == Outcome::kReadFailed || (outcome == Outcome::kNotOpened && !missing());
}

SmallFileRead ReadSmallFile(int fd, int64_t maxSize)
{
    SmallFileRead result;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        result.outcome = SmallFileRead::Outcome::kReadFailed;
        result.error = errno ? errno : EIO;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.outcome = SmallFileRead::Outcome::kNotRegularFile;
        return result;
    }
    // A negative maxSize counts as 0; the upper bound keeps limit + 1 and the doubling of the
    // buffer below from overflowing.
    const int64_t limit = std::clamp<int64_t>(maxSize, 0, int64_t(std::numeric_limits<qsizetype>::max() / 2));
    if (int64_t(st.st_size) > limit) {
        result.outcome = SmallFileRead::Outcome::kTooLarge;
        return result;
    }
    // The size the file has now; one that grows while it is read is read on (to the limit):
    // ReadAtMost gives fewer bytes than asked only where the file ends.
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    int64_t have = 0;
    for (;;) {
        if (have == int64_t(bytes.size())) {
            if (have > limit) {
                result.outcome = SmallFileRead::Outcome::kTooLarge;
                return result;
            }
            // One byte past the limit tells a file of exactly that size from a larger one: with
            // limit 100 and 100 bytes read, the buffer grows to 101, and a 101st byte gives
            // kTooLarge. An empty file also gets room here, so a read is still tried.
            bytes.resize(qsizetype(std::min(limit + 1, have + std::max<int64_t>(have, 4096))));
        }
        const int64_t n = korvane::ReadAtMost(fd, bytes.data() + have, size_t(int64_t(bytes.size()) - have), have);
        if (n < 0) {
            result.outcome = SmallFileRead::Outcome::kReadFailed;
            result.error = errno ? errno : EIO;
            return result;
        }
        have += n;
        if (have < int64_t(bytes.size()))
            break;
    }
    bytes.truncate(qsizetype(have));
    result.outcome = SmallFileRead::Outcome::kRead;
    result.bytes = std::move(bytes);
    return result;
}

SmallFileRead ReadSmallFile(const QString& path, int64_t maxSize, uint32_t options)
{
    SmallFileRead result;
    const RegularFileOpen opened = OpenRegularFile(path, options);
    switch (opened.outcome) {
    case RegularFileOpen::Outcome::kNotOpened:
        // The outcome is already kNotOpened by default.
        result.error = opened.error;
        return result;
    case RegularFileOpen::Outcome::kNotRegularFile:
        result.outcome = SmallFileRead::Outcome::kNotRegularFile;
        return result;
    case RegularFileOpen::Outcome::kOpened:
        break;
    }
    result = ReadSmallFile(opened.fd, maxSize);
    close(opened.fd);
    return result;
}
