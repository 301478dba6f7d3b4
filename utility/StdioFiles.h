// Files as standard-library streams: size, in-place shifting of file data (how tags grow
// and shrink inside media files), whole-file copy and read, names picked out of POSIX
// paths, and the zlib memory-to-memory wrappers.
//
// Statuses: 0, CommonErrorCode values, positive errno values passed through, -1 from a
// failed seek or flush, and zlib's own codes from the two zlib wrappers. Out-parameters
// may be NULL.
#pragma once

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
// the stream position is unspecified: seek before the next read or write.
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
// Whether a failed read's (or write's) errno is the disk's, or the connection's to it (a share, a
// USB stick that went away): EIO, ENXIO, ENODEV, ESTALE, ETIMEDOUT, ENOTCONN, EREMOTEIO,
// ECONNRESET, EHOSTDOWN, ENOMEDIUM, EBADE, ENOLINK. It picks the words a failure is told in, not
// whether a read failed: every read that failed (IsFailedRead) says nothing of what the file holds
// there, whatever its number. False for ENODATA, which ReadFully gives where a file merely ends
// early.
bool IsReadFailure(int err);

// Whether the errno of a read that did not give its bytes says that the read failed (any error
// number but ENODATA, the end of the file), rather than that the file ended there. 0 and the
// statuses of this program (negative) are none.
inline bool IsFailedRead(int err)
{
    return err > 0 && err != ENODATA;
}

// Reads or writes exactly `count` bytes at `pos` through a descriptor, retrying interrupted
// calls. False on an error, or when the file ends first: errno is ENODATA then for a read, which
// IsReadFailure tells from a read the system failed.
bool ReadFully(int fd, void* buffer, size_t count, int64_t pos);
bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos);
// The same, leaving in *written how many of the bytes the file took before a failure.
bool WriteFully(int fd, const void* buffer, size_t count, int64_t pos, size_t* written);

// Up to `count` bytes at `pos` (fewer only where the file ends), retrying interrupted and
// short reads; -1 on an error (errno set). A read that meets the end of a regular file before
// the size the file still has (a share that gives a failed read as the end of the file) is such
// an error, EIO: never a file shorter than it is.
int64_t ReadAtMost(int fd, void* buffer, size_t count, int64_t pos);

// Whether the regular file open at `fd` still holds bytes at `pos`, where a read has just met its
// end: then that end was a read the disk or the connection failed, not the file's.
bool ReadEndedBeforeSize(int fd, int64_t pos);

// After a stdio read of `stream` that gave fewer bytes than asked, with `err` the errno it left:
// the error number of a read that failed (`err`, EIO where it set none), EIO for one that met the
// end before the size the file still has (ReadEndedBeforeSize), 0 where the file ended there.
int ShortStreamReadFailure(FILE* stream, int err);

// Is told every read of one descriptor that the calling thread makes through ReadAtMost (and
// so through ReadFully and WindowedReader): where it was and the bytes it gave.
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

    // Up to `count` bytes at `pos` (fewer only where the file ends); -1 on an error.
    int64_t readAt(int64_t pos, void* out, size_t count);
    // Exactly `count` bytes at `pos`: from the window when it holds them all, else straight from
    // the file, the window left as it is (a look elsewhere, such as at the end of the file, does
    // not cost the part the window holds a second read).
    bool readAside(int64_t pos, void* out, size_t count);
    int64_t size() const { return size_; }

    // Reads one after the other from a position of the reader's own (0 at first), as fread
    // gives them: up to `count` bytes, fewer only at the end of the file, and none once a read
    // has failed (`failed`).
    size_t read(void* out, size_t count);
    int64_t position() const { return position_; }
    void seek(int64_t pos) { position_ = pos; }
    bool failed() const { return failed_; }

  private:
    int fd_;
    int64_t size_;
    std::vector<uint8_t> owned_;
    uint8_t* window_;
    size_t windowSize_;
    int64_t start_ = 0;
    size_t length_ = 0;
    int64_t position_ = 0;
    bool failed_ = false;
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
