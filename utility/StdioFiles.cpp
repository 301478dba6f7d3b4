// Files as standard-library streams, POSIX path names and the zlib wrappers.
#include "utility/StdioFiles.h"

#include "utility/Buffers.h"
#include "utility/StopRequests.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace
{

constexpr size_t kDefaultShiftChunk = 1024 * 1024;

std::atomic<size_t> gShiftChunk{kDefaultShiftChunk};
thread_local size_t tShiftPeak = 0;

// Makes room for the file to grow to newSize before any data moves.
OSStatus ExtendFile(int fd, int64_t size, int64_t newSize)
{
    int err = korvane::ReserveFileSpace(fd, size, newSize - size);
    return err ? OSStatus(err) : kNoErr;
}

// Moves the tail [offset, size) by delta through one buffer of at most the chunk size:
// from the end backwards when growing, from the front when shrinking, so no byte is
// overwritten before it has been read.
OSStatus MoveTail(int fd, int64_t offset, int64_t size, int64_t delta)
{
    int64_t tail = size - offset;
    size_t chunk = std::min<size_t>(gShiftChunk.load(std::memory_order_relaxed), size_t(tail));
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(chunk));
    if (!buffer)
        return kNoMemoryErr;
    tShiftPeak = std::max(tShiftPeak, chunk);

    // Once bytes have moved, the file is whole only when all of them have: a stop waits.
    korvane::StopHeldOff finishing;
    OSStatus status = kNoErr;
    if (delta > 0) {
        int64_t remaining = tail;
        while (remaining > 0) {
            size_t n = size_t(std::min<int64_t>(remaining, int64_t(chunk)));
            int64_t pos = offset + remaining - int64_t(n);
            if (!korvane::ReadFully(fd, buffer, n, pos)) {
                status = kReadErr;
                break;
            }
            if (!korvane::WriteFully(fd, buffer, n, pos + delta)) {
                status = kWriteErr;
                break;
            }
            remaining -= int64_t(n);
        }
    } else {
        int64_t done = 0;
        while (done < tail) {
            size_t n = size_t(std::min<int64_t>(tail - done, int64_t(chunk)));
            int64_t pos = offset + done;
            if (!korvane::ReadFully(fd, buffer, n, pos)) {
                status = kReadErr;
                break;
            }
            if (!korvane::WriteFully(fd, buffer, n, pos + delta)) {
                status = kWriteErr;
                break;
            }
            done += int64_t(n);
        }
    }
    std::free(buffer);
    return status;
}

} // namespace

// Descriptors ------------------------------------------------------------------------------

namespace korvane
{

namespace
{
thread_local int tWatchedFd = -1;
thread_local ReadWatcher* tWatcher = nullptr;
} // namespace

void WatchReads(int fd, ReadWatcher* watcher)
{
    tWatchedFd = watcher ? fd : -1;
    tWatcher = watcher;
}

namespace
{
// How many times in a row a read that meets the end before the file's size is asked again while
// the file gives no new bytes but its size changes: a file that never settles still ends.
constexpr int kEarlyEndAsks = 64;

// The one rule for a read that met the end of a file at `pos` before the bytes it asked for: the
// file's end where the file really ends there (its size as it now is, or a file of no size such
// as a pipe); else asked again while the file gives new bytes or its size changes (another
// program is still writing it), and failed (EIO) where it gives none with its size unchanged (a
// share that passes a failed read on as the end of the file).
class EarlyEnd
{
  public:
    // Whether a read that has given `got` bytes in all and met the end at `pos` (-1 where the place
    // is not known: a stream that cannot tell it, which only a file of no size can be) asks again;
    // where it does not, *result is what it gave: the end of the file, or a failure.
    bool askAgain(int fd, int64_t pos, size_t got, ReadResult* result)
    {
        int error = 0;
        const Verdict verdict = judge(fd, pos, got != gotAtLastEnd_, &error);
        gotAtLastEnd_ = got;
        if (verdict == Verdict::kAskAgain)
            return true;
        *result = verdict == Verdict::kEnded ? ReadResult::Ended(got) : ReadResult::Failed(error, got);
        return false;
    }

  private:
    enum class Verdict { kEnded, kAskAgain, kFailed };

    // `gaveBytes`: whether the reads since the last end met gave bytes.
    Verdict judge(int fd, int64_t pos, bool gaveBytes, int* error)
    {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            *error = errno;
            return Verdict::kFailed;
        }
        if (!S_ISREG(st.st_mode))
            return Verdict::kEnded;
        if (pos < 0) {
            *error = EIO;
            return Verdict::kFailed;
        }
        if (int64_t(st.st_size) <= pos)
            return Verdict::kEnded;
        if (gaveBytes)
            asks_ = 0;
        const bool grew = gaveBytes || int64_t(st.st_size) != size_;
        size_ = int64_t(st.st_size);
        if (grew && asks_ < kEarlyEndAsks) {
            ++asks_;
            return Verdict::kAskAgain;
        }
        *error = EIO;
        return Verdict::kFailed;
    }

    int64_t size_ = -1; // the size at the last end met (none yet)
    int asks_ = 0;
    size_t gotAtLastEnd_ = 0; // the bytes given when the last end was met
};
} // namespace

ReadResult ReadFully(int fd, void* buffer, size_t count, int64_t pos)
{
    const int saved = errno;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    EarlyEnd early;
    ReadResult result = ReadResult::Read(count);
    while (got < count) {
        const ssize_t n = pread(fd, p + got, count - got, off_t(pos + int64_t(got)));
        if (n < 0 && AskAgainAfter(errno))
            continue;
        if (n < 0) {
            result = ReadResult::Failed(errno, got);
            break;
        }
        if (n == 0) {
            if (early.askAgain(fd, pos + int64_t(got), got, &result))
                continue;
            break;
        }
        got += size_t(n);
    }
    if (fd == tWatchedFd && got > 0 && !result.failed())
        tWatcher->sawRead(pos, p, got);
    errno = result.failed() ? result.error() : saved;
    return result;
}

int64_t ReadAtMost(int fd, void* buffer, size_t count, int64_t pos)
{
    const ReadResult result = ReadFully(fd, buffer, count, pos);
    return result.failed() ? -1 : int64_t(result.count());
}

ReadResult ReadStream(FILE* stream, void* buffer, size_t count)
{
    const int saved = errno;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    EarlyEnd early;
    ReadResult result = ReadResult::Read(count);
    while (got < count) {
        errno = 0;
        got += fread(p + got, 1, count - got, stream);
        if (got == count)
            break;
        if (ferror(stream)) {
            const int error = errno;
            if (AskAgainAfter(error)) {
                clearerr(stream);
                continue;
            }
            result = ReadResult::Failed(error, got);
            break;
        }
        // The end of the file, as fread met it: judged where the stream now stands.
        const off_t at = ftello(stream);
        if (early.askAgain(fileno(stream), at < 0 ? -1 : int64_t(at), got, &result)) {
            clearerr(stream); // stdio's end of file is kept until cleared
            continue;
        }
        break;
    }
    errno = result.failed() ? result.error() : saved;
    return result;
}

WindowedReader::WindowedReader(int fd, int64_t size, size_t windowSize)
    : fd_(fd), size_(size), owned_(windowSize), window_(owned_.data()), windowSize_(windowSize)
{
}

WindowedReader::WindowedReader(int fd, int64_t size, uint8_t* window, size_t windowSize)
    : fd_(fd), size_(size), window_(window), windowSize_(windowSize)
{
}

size_t WindowedReader::read(void* out, size_t count)
{
    if (failure_.failed())
        return 0;
    const ReadResult got = readRange(position_, out, count);
    if (got.failed()) {
        failure_ = got;
        return 0;
    }
    position_ += int64_t(got.count());
    return got.count();
}

ReadResult WindowedReader::readAside(int64_t pos, void* out, size_t count)
{
    if (pos < 0)
        return ReadResult::Ended(0);
    if (pos >= start_ && pos + int64_t(count) <= start_ + int64_t(length_)) {
        memcpy(out, window_ + (pos - start_), count);
        return ReadResult::Read(count);
    }
    return ReadFully(fd_, out, count, pos);
}

int64_t WindowedReader::readAt(int64_t pos, void* out, size_t count)
{
    const ReadResult result = readRange(pos, out, count);
    return result.failed() ? -1 : int64_t(result.count());
}

ReadResult WindowedReader::readRange(int64_t pos, void* out, size_t count)
{
    if (pos < 0 || pos >= size_)
        return count == 0 ? ReadResult::Read(0) : ReadResult::Ended(0);
    const size_t asked = count;
    count = size_t(std::min<int64_t>(int64_t(count), size_ - pos));
    // What lies beyond the size the reader was given is the end of the file as it knows it.
    auto given = [asked](size_t n) { return n == asked ? ReadResult::Read(n) : ReadResult::Ended(n); };
    auto* dest = static_cast<uint8_t*>(out);
    size_t done = 0;
    if (pos >= start_ && pos < start_ + int64_t(length_)) {
        done = std::min(count, size_t(start_ + int64_t(length_) - pos));
        memcpy(dest, window_ + (pos - start_), done);
    }
    if (done == count)
        return given(count);
    const int64_t at = pos + int64_t(done);
    if (count - done >= windowSize_) {
        const ReadResult got = ReadFully(fd_, dest + done, count - done, at);
        if (got.failed())
            return ReadResult::Failed(got.error(), done + got.count());
        return given(done + got.count());
    }
    const ReadResult got = ReadFully(fd_, window_, size_t(std::min<int64_t>(int64_t(windowSize_), size_ - at)), at);
    if (got.failed())
        return ReadResult::Failed(got.error(), done);
    start_ = at;
    length_ = got.count();
    const size_t take = std::min(count - done, length_);
    memcpy(dest + done, window_, take);
    return given(done + take);
}

bool IsDiskReadError(int err)
{
    switch (err) {
    case EIO:
    case ENODATA:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ETIMEDOUT:
    case ENOTCONN:
    case EREMOTEIO:
    case ECONNRESET:
    case EHOSTDOWN:
    case ENOMEDIUM:
    case EBADE:
    case ENOLINK:
        return true;
    default:
        return false;
    }
}

bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos)
{
    size_t written = 0;
    return WriteFully(fd, buffer, count, pos, &written);
}

bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos, size_t* written)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    *written = 0;
    while (*written < count) {
        const ssize_t n = pwrite(fd, p + *written, count - *written, off_t(pos + int64_t(*written)));
        if (n < 0 && AskAgainAfter(errno))
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        *written += size_t(n);
    }
    return true;
}

int WriteAll(int fd, const void* bytes, size_t length)
{
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (AskAgainAfter(errno))
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        length -= size_t(n);
    }
    return 0;
}

int ReserveFileSpace(int fd, int64_t offset, int64_t length)
{
    if (length <= 0)
        return 0;
    if (fallocate(fd, 0, off_t(offset), off_t(length)) == 0)
        return 0;
    int err = errno;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    if (err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
        // Give back whatever was reserved and keep the file as it was.
        (void)ftruncate(fd, st.st_size);
        return err;
    }
    // No reservation on this file system: the new bytes are written as zeros, which takes
    // the blocks just the same (extending with ftruncate would take none, and a full disk
    // would only show once data no longer fits).
    static const uint8_t zeros[64 * 1024] = {};
    const int64_t end = offset + length;
    for (int64_t pos = std::max<int64_t>(int64_t(st.st_size), offset); pos < end;) {
        size_t n = size_t(std::min<int64_t>(end - pos, int64_t(sizeof zeros)));
        errno = 0;
        if (!WriteFully(fd, zeros, n, pos)) {
            err = errno ? errno : EIO;
            (void)ftruncate(fd, st.st_size);
            return err;
        }
        pos += int64_t(n);
    }
    return 0;
}

} // namespace korvane

// Streams ---------------------------------------------------------------------------------

OSStatus fgetsize(FILE* stream, int64_t* size)
{
    if (!stream)
        return kParamErr;
    // A read-only stream of a regular file takes its size from fstat: seeking to the end and
    // back would make stdio drop its buffer and read it again at both places. Update streams
    // keep the seeks, which also stand between their reads and writes.
    struct stat st;
    const int fd = fileno(stream);
    if (fd >= 0 && __freadable(stream) && !__fwritable(stream) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (size)
            *size = int64_t(st.st_size);
        return kNoErr;
    }
    off_t saved = ftello(stream);
    if (saved < 0)
        return -1;
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(stream);
    if (fseeko(stream, saved, SEEK_SET) != 0)
        return -1;
    if (end < 0)
        return kRangeErr;
    if (size)
        *size = int64_t(end);
    return kNoErr;
}

int fseekto(FILE* stream, int64_t offset, int64_t at)
{
    // A stream at its end keeps the seek, which clears that mark.
    if (stream && at >= 0 && at == offset && __freadable(stream) && !__fwritable(stream) && !feof(stream))
        return 0;
    return fseeko(stream, off_t(offset), SEEK_SET) == 0 ? 0 : -1;
}

OSStatus fsetsize(FILE* stream, int64_t size)
{
    if (!stream)
        return kParamErr;
    if (size < 0)
        return kRangeErr;
    rewind(stream);
    if (int result = fflush(stream); result != 0)
        return result;
    if (ftruncate(fileno(stream), off_t(size)) != 0)
        return errno ? errno : kRangeErr;
    return fflush(stream);
}

OSStatus fshiftdata(FILE* stream, int64_t offset, int64_t delta)
{
    if (!stream)
        return kParamErr;
    if (delta == 0)
        return kNoErr;
    if (delta == INT64_MIN)
        return kRangeErr;
    if (delta < 0 && offset >= 0 && offset < -delta)
        return kRangeErr;

    int64_t size = 0;
    OSStatus status = fgetsize(stream, &size);
    if (status != kNoErr)
        return status;
    if (offset < 0)
        offset = size;
    if (offset > size)
        return kRangeErr;
    if (delta < 0 && offset < -delta)
        return kRangeErr; // removing more than there is before the end
    if (delta > 0 && size > INT64_MAX - delta)
        return kRangeErr;

    int64_t tail = size - offset;
    if (tail == 0 && delta < 0)
        return fsetsize(stream, offset + delta);

    // The data moves through the descriptor; the stream's buffers are flushed first and
    // its position reset afterwards so that it sees the new contents.
    if (int result = fflush(stream); result != 0)
        return result;
    int fd = fileno(stream);
    if (fd < 0)
        return kParamErr;
    // Positioned writes on an append-mode descriptor would go to the end of the file.
    int flags = fcntl(fd, F_GETFL);
    bool append = flags >= 0 && (flags & O_APPEND);
    if (append && fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0)
        return errno ? errno : kWriteErr;

    if (delta > 0) {
        // The whole growth is reserved before any byte moves, also when nothing moves.
        status = ExtendFile(fd, size, size + delta);
        if (status == kNoErr && tail > 0)
            status = MoveTail(fd, offset, size, delta);
    } else {
        status = MoveTail(fd, offset, size, delta);
        if (status == kNoErr && ftruncate(fd, off_t(size + delta)) != 0)
            status = errno ? errno : kRangeErr;
    }

    if (append)
        (void)fcntl(fd, F_SETFL, flags);
    if (fseeko(stream, 0, SEEK_SET) != 0 && status == kNoErr)
        status = -1;
    return status;
}

OSStatus fcopy(const char* sourcePath, const char* destPath)
{
    if (!sourcePath || !destPath)
        return kParamErr;
    FILE* source = fopen(sourcePath, "rb");
    if (!source)
        return kOpenErr;
    // Opening the destination truncates it: refuse when it is the source itself.
    struct stat sourceInfo, destInfo;
    if (fstat(fileno(source), &sourceInfo) == 0 && stat(destPath, &destInfo) == 0 &&
        sourceInfo.st_dev == destInfo.st_dev && sourceInfo.st_ino == destInfo.st_ino) {
        fclose(source);
        return kParamErr;
    }
    FILE* dest = fopen(destPath, "wb");
    if (!dest) {
        fclose(source);
        return kOpenErr;
    }

    uint8_t local[512];
    void* allocation = nullptr;
    void* buffer = nullptr;
    uint32_t bufferSize = 0;
    OSStatus status = TempBufferCreate(0x7FFFFFFF, local, sizeof local, &allocation, &buffer, &bufferSize);
    if (status == kNoErr) {
        for (bool more = true; more;) {
            const korvane::ReadResult got = korvane::ReadStream(source, buffer, bufferSize);
            if (got.failed()) {
                status = kReadErr;
                break;
            }
            more = !got.ended();
            const size_t n = got.count();
            if (n > 0 && fwrite(buffer, 1, n, dest) != n) {
                status = kWriteErr;
                break;
            }
        }
        TempBufferRelease(allocation);
    }
    fclose(source);
    // Closing writes out what is still buffered; a failure there is a failed copy.
    if (fclose(dest) != 0 && status == kNoErr)
        status = kWriteErr;
    return status;
}

OSStatus freadfile(const char* path, char** data, int64_t* size)
{
    if (!path)
        return kParamErr;
    FILE* file = fopen(path, "rb");
    if (!file)
        return kOpenErr;
    int64_t length = 0;
    OSStatus status = fgetsize(file, &length);
    if (status != kNoErr) {
        fclose(file);
        return status;
    }
    if (uint64_t(length) >= SIZE_MAX) {
        fclose(file);
        return kNoMemoryErr;
    }
    char* block = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!block) {
        fclose(file);
        return kNoMemoryErr;
    }
    // A file that ends before the size it had when asked has become shorter since: it is read as it
    // now is. A failed read is a failed call.
    const korvane::ReadResult got = korvane::ReadStream(file, block, size_t(length));
    if (got.failed()) {
        std::free(block);
        fclose(file);
        return kReadErr;
    }
    fclose(file);
    length = int64_t(got.count());
    block[length] = 0;
    if (size)
        *size = length;
    if (data)
        *data = block;
    else
        std::free(block);
    return kNoErr;
}

// Paths -----------------------------------------------------------------------------------

OSStatus FilePathGetName(const char* path, const char** name, uint32_t* nameLength)
{
    if (!path)
        path = "";
    size_t end = std::strlen(path);
    if (end > 0 && path[end - 1] == '/')
        --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/')
        --start;
    if (name)
        *name = path + start;
    if (nameLength)
        *nameLength = uint32_t(end - start);
    return kNoErr;
}

OSStatus FilePathGetNthParentName(const char* path, int32_t n, const char** name, uint32_t* nameLength)
{
    if (!path || n <= 0)
        return kNotFoundErr;
    size_t end = std::strlen(path);
    if (end > 0 && path[end - 1] == '/')
        --end;

    size_t nameStart = 0, nameLen = 0;
    for (int32_t level = 0; level < n; ++level) {
        if (end == 0)
            return kNotFoundErr;
        size_t slash;
        if (path[end - 1] == '/') {
            slash = end - 1;
        } else {
            // Skip back over the current component to the "/" before it.
            size_t i = end;
            while (i > 0 && path[i - 1] != '/')
                --i;
            if (i == 0)
                return kNotFoundErr;
            slash = i - 1;
        }
        if (slash == 0 || path[slash - 1] == '/') {
            // An empty component (the root, or between two slashes).
            nameStart = slash;
            nameLen = 0;
            end = slash;
        } else {
            size_t start = slash;
            while (start > 0 && path[start - 1] != '/')
                --start;
            nameStart = start;
            nameLen = slash - start;
            end = start;
        }
    }
    if (name)
        *name = path + nameStart;
    if (nameLength)
        *nameLength = uint32_t(nameLen);
    return kNoErr;
}

// zlib --------------------------------------------------------------------------------------

OSStatus ZLibCompress(const void* data, uint32_t length, uint8_t** compressed, uint32_t* compressedLength)
{
    if (!data && length)
        return kParamErr;
    // The traditional bound (length + 10% + 12), never below zlib's own.
    uLong capacity = std::max<uLong>(uLong(length) + length / 10 + 12, compressBound(length));
    uint8_t* block = static_cast<uint8_t*>(std::malloc(capacity));
    if (!block)
        return kNoMemoryErr;
    uLongf outLength = capacity;
    int result = compress(block, &outLength, static_cast<const Bytef*>(data), length);
    if (result == Z_OK && outLength > UINT32_MAX)
        result = kSizeErr;
    if (result != Z_OK) {
        std::free(block);
        return result;
    }
    if (compressedLength)
        *compressedLength = uint32_t(outLength);
    if (compressed)
        *compressed = block;
    else
        std::free(block);
    return kNoErr;
}

OSStatus ZLibExpand(const void* data, uint32_t length, uint32_t expectedSize, uint8_t** expanded,
                    uint32_t* expandedLength)
{
    if (!data && length)
        return kParamErr;
    // The expected size comes from the file being read: cap it before allocating.
    if (expectedSize > kZLibExpandMaxSize)
        return kSizeErr;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(expectedSize ? expectedSize : 1));
    if (!block)
        return kNoMemoryErr;
    uLongf outLength = expectedSize;
    int result = uncompress(block, &outLength, static_cast<const Bytef*>(data), length);
    if (result != Z_OK) {
        std::free(block);
        return result;
    }
    if (expandedLength)
        *expandedLength = uint32_t(outLength);
    if (expanded)
        *expanded = block;
    else
        std::free(block);
    return kNoErr;
}

// fshiftdata tuning and inspection ----------------------------------------------------------

namespace korvane::shiftdata
{

size_t ChunkSize()
{
    return gShiftChunk.load(std::memory_order_relaxed);
}

size_t SetChunkSize(size_t bytes)
{
    return gShiftChunk.exchange(bytes ? bytes : kDefaultShiftChunk, std::memory_order_relaxed);
}

size_t PeakAllocation()
{
    return tShiftPeak;
}

void ResetPeakAllocation()
{
    tShiftPeak = 0;
}

} // namespace korvane::shiftdata
