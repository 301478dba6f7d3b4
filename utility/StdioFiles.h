// Files as standard-library streams: size, in-place shifting of file data (how tags grow
// and shrink inside media files), whole-file copy and read, names picked out of POSIX
// paths, and the zlib memory-to-memory wrappers.
//
// Statuses: 0, CommonErrorCode values, positive errno values passed through, -1 from a
// failed seek or flush, and zlib's own codes from the two zlib wrappers. Out-parameters
// may be NULL.
#pragma once

#include "utility/StopRequests.h"
#include "utility/plat/Status.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// The size of the file behind the stream; the stream position is kept.
OSStatus fgetsize(FILE* stream, int64_t* size);

// Moves a stream to `offset` (from the start) for reading, as fseeko does. A read-only stream
// that the caller knows to be there already (`at`, its position as the caller counted it; -1
// when not known) is left as it is, without a system call: fseeko always asks the kernel,
// even for a place inside its buffer, and so does ftello until the stream's first seek.
// Returns 0 or -1.
int fseekto(FILE* stream, int64_t offset, int64_t at);

// Truncates or extends (with zero bytes) the file behind the stream. The position is 0
// afterwards.
OSStatus fsetsize(FILE* stream, int64_t size);

// Moves everything from offset to the end of the file by delta bytes. delta > 0 opens a
// gap at offset (still holding the old bytes, for the caller to overwrite); delta < 0
// removes the |delta| bytes before offset. A negative offset means the end of the file.
// The data moves in bounded chunks, so memory use does not grow with the file. Afterwards
// the stream position is unspecified: seek before the next read or write. A stop asked meanwhile
// waits for the move's end (StopHeldOff): the file is whole only once every byte has moved.
OSStatus fshiftdata(FILE* stream, int64_t offset, int64_t delta);

// Copies a file's bytes to destPath (created or truncated).
OSStatus fcopy(const char* sourcePath, const char* destPath);

// Reads a whole file into a new block (freed with free()) with one 0 byte after the data.
OSStatus freadfile(const char* path, char** data, int64_t* size);

// The last component of a path, ignoring one trailing "/". Returns 0.
OSStatus FilePathGetName(const char* path, const char** name, uint32_t* nameLength);

// The name of the n-th folder above the item (n = 1: the folder holding it); the root
// counts as one more level with an empty name. kNotFoundErr when there is no such level.
OSStatus FilePathGetNthParentName(const char* path, int32_t n, const char** name, uint32_t* nameLength);

// zlib compression at the default level into a new block (freed with free()).
OSStatus ZLibCompress(const void* data, uint32_t length, uint8_t** compressed, uint32_t* compressedLength);

// zlib decompression into a new block of expectedSize bytes (freed with free()).
// expectedSize above kZLibExpandMaxSize gives kSizeErr before anything is allocated.
OSStatus ZLibExpand(const void* data, uint32_t length, uint32_t expectedSize, uint8_t** expanded,
                    uint32_t* expandedLength);

inline constexpr uint32_t kZLibExpandMaxSize = 16u * 1024 * 1024;

namespace korvane
{
// What a read gave: all the bytes asked for; fewer, where the file really ends (its size as it
// now is); or a failure with the system's error number (any number: none is a sign of the end).
// True only where every byte asked for was read.
class ReadResult
{
  public:
    enum class Kind : uint8_t { kRead, kEnded, kFailed };

    constexpr ReadResult() = default;
    static constexpr ReadResult Read(size_t count) { return ReadResult(Kind::kRead, count, 0); }
    static constexpr ReadResult Ended(size_t count) { return ReadResult(Kind::kEnded, count, 0); }
    // A failure with no number of its own is EIO.
    static constexpr ReadResult Failed(int error, size_t count = 0)
    {
        return ReadResult(Kind::kFailed, count, error > 0 ? error : EIO);
    }

    constexpr Kind kind() const { return kind_; }
    constexpr bool ended() const { return kind_ == Kind::kEnded; }
    constexpr bool failed() const { return kind_ == Kind::kFailed; }
    // A read that was interrupted and given up because a stop was asked (AskAgainAfter): it says
    // nothing of the file, which the work that asked for it leaves as it was.
    bool stopped() const { return kind_ == Kind::kFailed && GivenUpForStop(error_); }
    // The bytes given (before the end or the failure).
    constexpr size_t count() const { return count_; }
    // The system's error number of a failed read; 0 for any other.
    constexpr int error() const { return error_; }
    constexpr explicit operator bool() const { return kind_ == Kind::kRead; }

  private:
    constexpr ReadResult(Kind kind, size_t count, int error) : kind_(kind), error_(error), count_(count) {}
    Kind kind_ = Kind::kRead;
    int error_ = 0;
    size_t count_ = 0;
};

// Whether the errno of a read (or write) that failed is the disk's, or the connection's to it (a
// share, a USB stick that went away): EIO, ENXIO, ENODEV, ESTALE, ETIMEDOUT, ENOTCONN, EREMOTEIO,
// ECONNRESET, EHOSTDOWN, ENOMEDIUM, EBADE, ENOLINK, ENODATA (a medium error of the block layer, or
// a server passing one on). It picks the words a failure is told in, not whether a read failed:
// every failed read (ReadResult::failed) says nothing of what the file holds there.
bool IsDiskReadError(int err);

// Exactly `count` bytes at `pos` through a descriptor: the result says whether they were read,
// the file ended first, or the read failed. An interrupted read is asked again until a stop is
// asked (AskAgainAfter: then it fails with EINTR, ReadResult::stopped), and errno is as it was
// unless the read failed (then it is the failure's number). A read that meets the end
// of a regular file before the size the file has is asked again while the file gives new bytes
// or its size changes (a file still being written), a bounded number of times; where it gives
// none with its size unchanged, the read failed (EIO: a share that gives a failed read as the end
// of the file), never a file shorter than it is.
ReadResult ReadFully(int fd, void* buffer, size_t count, int64_t pos);
// Exactly `count` bytes at `pos`, an interrupted call asked again until a stop is asked
// (AskAgainAfter). False on an error (errno set; EINTR for a write given up for a stop).
bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos);
// The same, leaving in *written how many of the bytes the file took before a failure.
bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos, size_t* written);

// All `length` bytes through a descriptor from its position on (a new file, a pipe), an interrupted
// call asked again until a stop is asked (AskAgainAfter). 0, or the system's error number: EIO for a
// write that took nothing, EINTR for one given up for a stop.
int WriteAll(int fd, const void* bytes, size_t length);

// ReadFully as a count: up to `count` bytes at `pos`, fewer only where the file ends; -1 with
// errno set where the read failed.
int64_t ReadAtMost(int fd, void* buffer, size_t count, int64_t pos);

// Up to `count` bytes from a stdio stream's position on, by ReadFully's rules: an interrupted
// read (which sets the stream's error) is asked again until a stop is asked, and an end met before
// the file's size is judged as ReadFully judges it. At the file's end the stream's end-of-file mark
// is set, as fread leaves it; errno is as it was unless the read failed.
ReadResult ReadStream(FILE* stream, void* buffer, size_t count);

// Is told every read of one descriptor that the calling thread makes through ReadFully (and so
// through ReadAtMost and WindowedReader) that did not fail: where it was and the bytes it gave.
class ReadWatcher
{
  public:
    virtual void sawRead(int64_t pos, const void* bytes, size_t count) = 0;

  protected:
    ~ReadWatcher() = default;
};
// Watches the reads of `fd` on the calling thread from now on (one descriptor at a time; NULL
// ends the watch).
void WatchReads(int fd, ReadWatcher* watcher);

// Positioned reads of an open file through a window of its bytes, for the many small reads of
// walking a file's structure: what the window holds costs no system call, a read at least as
// large as the window goes straight to the caller's memory, and any other fills the window
// from its position on. Nothing at or beyond `size` (the file's size as the caller's stat gave
// it) is asked for.
class WindowedReader
{
  public:
    WindowedReader(int fd, int64_t size, size_t windowSize);
    // The same through a window the caller keeps (`windowSize` bytes at `window`), such as a
    // thread's buffer that serves one file after the other.
    WindowedReader(int fd, int64_t size, uint8_t* window, size_t windowSize);
    WindowedReader(const WindowedReader&) = delete;
    WindowedReader& operator=(const WindowedReader&) = delete;

    // Up to `count` bytes at `pos`: all of them, fewer where the file (or the size the reader
    // was given) ends, or a failure.
    ReadResult readRange(int64_t pos, void* out, size_t count);
    // The same as a count: -1 on an error (errno set).
    int64_t readAt(int64_t pos, void* out, size_t count);
    // Exactly `count` bytes at `pos`: from the window when it holds them all, else straight from
    // the file, the window left as it is (a look elsewhere, such as at the end of the file, does
    // not cost the part the window holds a second read).
    ReadResult readAside(int64_t pos, void* out, size_t count);
    int64_t size() const { return size_; }

    // Reads one after the other from a position of the reader's own (0 at first), as fread
    // gives them: up to `count` bytes, fewer only at the end of the file, and none once a read
    // has failed (`failed`).
    size_t read(void* out, size_t count);
    int64_t position() const { return position_; }
    void seek(int64_t pos) { position_ = pos; }
    bool failed() const { return failure_.failed(); }
    // The read of `read` that failed (a result that did not fail while none did).
    const ReadResult& failure() const { return failure_; }

  private:
    int fd_;
    int64_t size_;
    std::vector<uint8_t> owned_;
    uint8_t* window_;
    size_t windowSize_;
    int64_t start_ = 0;
    size_t length_ = 0;
    int64_t position_ = 0;
    ReadResult failure_;
};

// Takes the disk blocks of [offset, offset + length) of an open file before anything is
// written there, so that a full disk is found first: fallocate where the file system can,
// else zeros written beyond the file's end. The file is as it was after a failure. Returns 0
// or the system's error number (ENOSPC for a full disk).
int ReserveFileSpace(int fd, int64_t offset, int64_t length);
} // namespace korvane

// Inspection and tuning of fshiftdata's chunked move, for tests.
namespace korvane::shiftdata
{
// The chunk size in use (1 MiB unless changed).
size_t ChunkSize();
// Changes the chunk size (0 restores the default); returns the previous one.
size_t SetChunkSize(size_t bytes);
// The largest block fshiftdata allocated on this thread since the last reset.
size_t PeakAllocation();
void ResetPeakAllocation();
} // namespace korvane::shiftdata
