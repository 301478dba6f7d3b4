// Writing a tag writer's changes into its file: the stamp check, the one decision between
// an in-place write and a new file, and both ways of writing.
#include "tags/FileUpdate.h"
#include "tags/FailureCause.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

#include "tags/FileReplace.h"
#include "utility/StdioFiles.h"

namespace korvane::tags
{

namespace
{

constexpr size_t kCopyChunk = 1024 * 1024;

std::mutex gHookMutex;
FileUpdateStepHook gHook = nullptr;
void* gHookContext = nullptr;

int ErrnoOr(int fallback)
{
    return errno ? errno : fallback;
}

// The kill step the environment asks for, and how many times it is passed first.
bool KillRequested(const char* step)
{
    const char* want = getenv("KORVANE_UPDATE_KILL_STEP");
    if (!want || !*want)
        return false;
    const char* colon = strchr(want, ':');
    size_t nameLength = colon ? size_t(colon - want) : strlen(want);
    if (strlen(step) != nameLength || strncmp(step, want, nameLength) != 0)
        return false;
    static std::atomic<long> seen{0};
    long n = colon ? strtol(colon + 1, nullptr, 10) : 1;
    return ++seen >= (n > 0 ? n : 1);
}

int64_t NewSizeOf(const std::vector<FileEdit>& edits, int64_t fileSize)
{
    int64_t size = fileSize;
    for (const FileEdit& e : edits)
        size += int64_t(e.bytes.size()) - e.oldLength;
    return size;
}

bool EditsAreValid(const std::vector<FileEdit>& edits, int64_t fileSize)
{
    int64_t end = 0;
    for (const FileEdit& e : edits) {
        if (e.offset < end || e.oldLength < 0 || e.offset > fileSize || e.oldLength > fileSize - e.offset)
            return false;
        end = e.offset + e.oldLength;
    }
    return true;
}

OSStatus WriteRanges(const std::string& realPath, int fd, int out, const FileStamp& stamp,
                     const std::vector<FileEdit>& edits, const std::vector<std::vector<uint8_t>>& old, int64_t fileSize,
                     int64_t newSize);

// Writes the edits over the old bytes; a failure puts back what was already changed. The
// stamp is checked again just before the first byte (the lock may be missing), and before
// each later range against the file as this update left it, so that a change another program
// made in between ends the update (kMismatchErr) instead of a range written where the file
// has moved. The path must still lead to the file after the last: a write into a file that
// another writer has replaced meanwhile is no update of the file at the path. What is put
// back is only what this update wrote and only where it is still as written: another
// program's bytes stay; where it cannot be put back, kPartWrittenErr. Once every byte is written,
// the descriptor is closed with no flush of its own (the system writes the change out, as after
// any other tagger's): where the close fails (a network or FUSE file system reports there a write
// it could not keep), the file holds the change but is not known to keep it (kWriteUnconfirmedErr).
OSStatus WriteInPlace(const std::string& realPath, int fd, const KeptRead* kept, FileUpdateLock& lock,
                      const FileStamp& stamp, const std::vector<FileEdit>& edits, int64_t fileSize, int64_t newSize)
{
    // The old bytes, from what the handle's read kept where it kept them (the file is the one it
    // read: checked under the lock), else read.
    std::vector<std::vector<uint8_t>> old(edits.size());
    for (size_t i = 0; i < edits.size(); ++i) {
        old[i].resize(size_t(edits[i].oldLength));
        if (old[i].empty() || (kept && kept->bytesAt(edits[i].offset, old[i].data(), old[i].size())))
            continue;
        if (const korvane::ReadResult read = ReadFully(fd, old[i].data(), old[i].size(), edits[i].offset); !read)
            return UpdateReadFailure(read);
    }
    FileUpdateStep("write");
    if (OSStatus err = CheckFileStamp(stamp, realPath.c_str(), fd); err != kNoErr)
        return err;
    // The bytes go through a descriptor of their own, opened for writing only now.
    int out = -1;
    if (OSStatus err = lock.openForWriting(realPath.c_str(), &out); err != kNoErr)
        return err;
    OSStatus status = WriteRanges(realPath, fd, out, stamp, edits, old, fileSize, newSize);
    if (close(out) != 0 && status == kNoErr)
        status = kWriteUnconfirmedErr;
    if (status == kNoErr)
        FileUpdateStep("written");
    return status;
}

// The ranges of WriteInPlace written through `out`, a descriptor of the file `fd` reads.
OSStatus WriteRanges(const std::string& realPath, int fd, int out, const FileStamp& stamp,
                     const std::vector<FileEdit>& edits, const std::vector<std::vector<uint8_t>>& old, int64_t fileSize,
                     int64_t newSize)
{
    // Once the first byte is written over the file's own, the update finishes its ranges, or puts
    // back what it wrote, whatever stop is asked meanwhile.
    korvane::StopHeldOff finishing;
    size_t done = 0;        // ranges written whole
    size_t partial = 0;     // the bytes of range `done` written before its write failed
    bool truncated = false; // the file was cut to its new size
    FileStamp ownStamp = stamp;
    OSStatus err = kNoErr;
    for (; done < edits.size(); ++done) {
        const FileEdit& e = edits[done];
        if (done > 0 && CheckFileStamp(ownStamp, realPath.c_str(), fd) != kNoErr) {
            err = kMismatchErr;
            break;
        }
        errno = 0;
        size_t taken = 0;
        if (!e.bytes.empty() && !korvane::WriteFully(out, e.bytes.data(), e.bytes.size(), e.offset, &taken)) {
            err = UpdateWriteFailure(ErrnoOr(EIO));
            partial = taken;
            break;
        }
        // The file as this update left it, for the check before the next range or the cut.
        if (stamp.valid && (done + 1 < edits.size() || newSize < fileSize))
            ownStamp = FileStampOfDescriptor(fd);
        if (done + 1 < edits.size())
            FileUpdateStep("write-next");
    }
    if (!err && newSize < fileSize) {
        if (CheckFileStamp(ownStamp, realPath.c_str(), fd) != kNoErr)
            err = kMismatchErr;
        else if (ftruncate(out, off_t(newSize)) != 0)
            err = UpdateWriteFailure(ErrnoOr(EIO));
        else
            truncated = true;
    }
    if (!err && stamp.valid) {
        // `fd` is the file of the stamp (checked before the first byte); its identity never changes.
        struct stat named;
        if (stat(realPath.c_str(), &named) != 0 || named.st_dev != stamp.device || named.st_ino != stamp.inode)
            err = kMismatchErr;
    }
    if (err == kNoErr)
        return kNoErr;
    // What was written goes back: the ranges written whole where they still hold this update's
    // bytes (or where a read the system fails cannot tell), and the part of the range whose write
    // failed that the file took.
    bool putBack = true;
    if (truncated) {
        struct stat now;
        if (fstat(fd, &now) != 0)
            putBack = false;
        else if (int64_t(now.st_size) == newSize && ftruncate(out, off_t(fileSize)) != 0)
            putBack = false;
    }
    for (size_t i = 0; i < done + (partial > 0 ? 1 : 0) && i < edits.size(); ++i) {
        const FileEdit& e = edits[i];
        const size_t length = i == done ? partial : old[i].size();
        if (length == 0)
            continue;
        if (i < done && !e.bytes.empty()) {
            std::vector<uint8_t> current(e.bytes.size());
            const korvane::ReadResult read = ReadFully(fd, current.data(), current.size(), e.offset);
            if (read ? current != e.bytes : read.ended())
                continue; // another program's bytes now
        }
        if (!WriteFully(out, old[i].data(), length, e.offset))
            putBack = false;
    }
    return putBack ? err : OSStatus(kPartWrittenErr);
}

// Copies [from, to) of the source to the destination's current end.
int CopyRange(int source, int dest, int64_t from, int64_t to, std::vector<uint8_t>& buffer, int64_t* written,
              int64_t half, bool* halfReported)
{
    while (from < to) {
        size_t n = size_t(std::min<int64_t>(to - from, int64_t(buffer.size())));
        if (const korvane::ReadResult read = ReadFully(source, buffer.data(), n, from); !read)
            return UpdateReadFailure(read);
        if (int err = WriteAll(dest, buffer.data(), n); err != 0)
            return UpdateWriteFailure(err);
        from += int64_t(n);
        *written += int64_t(n);
        if (!*halfReported && *written >= half) {
            *halfReported = true;
            FileUpdateStep("copying");
        }
    }
    return 0;
}

// renameat2's swap of two names; a file system that cannot swap says EINVAL (or ENOSYS,
// EOPNOTSUPP where the call is missing).
bool SwapUnsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

} // namespace

OSStatus ReplaceFileWithTemp(int tempFd, const std::string& tempPath, const std::string& realPath, int oldFd,
                             const FileStamp& stamp, const FileUpdateLock& lock)
{
    FileUpdateStep("rename");
    if (OSStatus err = CheckFileStamp(stamp, realPath.c_str(), oldFd); err != kNoErr)
        return err;
    if (OSStatus err = lock.stillAlone(); err != kNoErr)
        return err;
    struct stat own, named;
    if (fstat(tempFd, &own) != 0 || lstat(tempPath.c_str(), &named) != 0)
        return UpdateWriteFailure(ErrnoOr(EIO));
    if (!SameFile(own, named))
        return kMismatchErr; // the temporary's name leads to another file now
    // The file swapped out lies under the temporary's name until it is removed: it is marked as a
    // temporary first. Where it cannot be, a plain rename leaves no copy of it behind.
    const bool marked = MarkAsUpdateTemp(oldFd) == 0;
    if (marked && renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, realPath.c_str(), RENAME_EXCHANGE) == 0) {
        FileUpdateStep("renamed");
        // The temporary's name now leads to what was at the path: the file read, unchanged.
        struct stat old, out;
        const bool same = fstat(oldFd, &old) == 0 && lstat(tempPath.c_str(), &out) == 0 && SameFile(old, out) &&
                          (!stamp.valid || SameContentStamp(stamp, FileStampFromStat(old)));
        if (!same) {
            // Another writer's file: it goes back, and this update is refused.
            if (renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, realPath.c_str(), RENAME_EXCHANGE) != 0)
                return UpdateWriteFailure(ErrnoOr(EIO)); // this update's file stays at the path, the other beside it
            UnmarkUpdateTemp(oldFd);
            return kMismatchErr;
        }
        // The old file's other links (if it has any) keep it, as no temporary. Where its name here
        // cannot be removed, it stays beside the new file marked, for a later update to remove once
        // this process is gone.
        if (unlink(tempPath.c_str()) == 0)
            UnmarkUpdateTemp(oldFd);
    } else {
        const int err = errno;
        if (marked)
            UnmarkUpdateTemp(oldFd);
        if (marked && !SwapUnsupported(err))
            return UpdateWriteFailure(err ? err : EIO);
        if (rename(tempPath.c_str(), realPath.c_str()) != 0)
            return UpdateWriteFailure(ErrnoOr(EIO));
        FileUpdateStep("renamed");
    }
    // The new file has its final name: only now does its mark go.
    UnmarkUpdateTemp(tempFd);
    SyncFolderOf(realPath);
    return kNoErr;
}

namespace
{

// The new file beside the old one, renamed over it once it is complete and checked.
// `old` is the fstat of `fd` under the lock.
OSStatus Rewrite(const std::string& realPath, int fd, const struct stat& old, const FileUpdateLock& lock,
                 const FileStamp& stamp, const std::vector<FileEdit>& edits, int64_t fileSize, int64_t newSize,
                 FileUpdateResult* result)
{
    std::string tempPath;
    int out = CreateUpdateTempFile(realPath, &tempPath);
    if (out < 0)
        return NewFileRefusalStatus(out, UpdateWriteFailure(-out));
    // The temporary goes and the old file stays as it was, whatever step failed.
    auto abandon = [&](OSStatus err) {
        RemoveOwnTemp(out, tempPath);
        close(out);
        return FailureOfUpdate(UpdateWriteFailure(err), stamp, realPath.c_str(), fd);
    };
    // The new file keeps the old one's owner and group, or the update is refused.
    if (int err = GiveOwnerAndGroup(old, out); err != 0)
        return abandon(err);
    FileUpdateStep("temp-created");
    // The whole new size first: a full disk is found before anything is copied.
    if (int err = korvane::ReserveFileSpace(out, 0, newSize); err != 0)
        return abandon(err);

    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(std::min<int64_t>(std::max<int64_t>(fileSize, 1), int64_t(kCopyChunk))));
    } catch (...) {
        return abandon(ENOMEM);
    }
    int64_t written = 0;
    bool halfReported = false;
    const int64_t half = newSize / 2;
    int64_t position = 0;
    for (const FileEdit& e : edits) {
        if (int err = CopyRange(fd, out, position, e.offset, buffer, &written, half, &halfReported); err != 0)
            return abandon(err);
        if (!e.bytes.empty())
            if (int err = WriteAll(out, e.bytes.data(), e.bytes.size()); err != 0)
                return abandon(err);
        written += int64_t(e.bytes.size());
        position = e.offset + e.oldLength;
    }
    if (int err = CopyRange(fd, out, position, fileSize, buffer, &written, half, &halfReported); err != 0)
        return abandon(err);
    if (written != newSize)
        return abandon(EIO);
    FileUpdateStep("temp-written");

    // Where the old file has holes, so has the new one: between the edits the old bytes lie
    // at their old places shifted by what the edits before them added or removed.
    int64_t shift = 0;
    int64_t from = 0;
    for (const FileEdit& e : edits) {
        KeepHoles(fd, out, from, e.offset, shift);
        shift += int64_t(e.bytes.size()) - e.oldLength;
        from = e.offset + e.oldLength;
    }
    KeepHoles(fd, out, from, fileSize, shift);

    if (int err = CopyFileAttributes(fd, out); err != 0)
        return abandon(err);
    if (fsync(out) != 0)
        return abandon(ErrnoOr(EIO));
    FileUpdateStep("temp-synced");

    // Read back: the size, and every replaced range where it now lies.
    struct stat st;
    if (fstat(out, &st) != 0 || st.st_size != newSize)
        return abandon(EIO);
    shift = 0;
    std::vector<uint8_t> check;
    for (const FileEdit& e : edits) {
        check.resize(e.bytes.size());
        if (!check.empty() && (!ReadFully(out, check.data(), check.size(), e.offset + shift) || check != e.bytes))
            return abandon(EIO);
        shift += int64_t(e.bytes.size()) - e.oldLength;
    }

    if (int err = KeepTempForReading(&out, tempPath); err != 0)
        return abandon(err == EEXIST ? OSStatus(kMismatchErr) : OSStatus(err));
    // Another program may have changed the file while it was copied.
    if (OSStatus err = ReplaceFileWithTemp(out, tempPath, realPath, fd, stamp, lock); err != kNoErr)
        return abandon(err);
    result->way = FileUpdateWay::Rewritten;
    result->stamp = StampOfReplacement(out);
    result->newSize = newSize;
    close(out);
    return kNoErr;
}

} // namespace

FileStamp FileStampFromStat(const struct stat& st)
{
    FileStamp stamp;
    stamp.valid = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = int64_t(st.st_size);
    stamp.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    stamp.changedSeconds = int64_t(st.st_ctim.tv_sec);
    stamp.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
    return stamp;
}

FileStamp FileStampOfDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return FileStamp{};
    return FileStampFromStat(st);
}

FileStamp StampOfReplacement(int fd)
{
    FileStamp stamp = FileStampOfDescriptor(fd);
    if (!stamp.valid) {
        stamp = FileStamp{};
        stamp.valid = true;
    }
    return stamp;
}

namespace
{
enum class LockWait { Taken, NoLocks, Held };

// Takes the exclusive advisory lock on the file `fd` reads (TakeWriterLock), waiting up to
// `kFileUpdateLockWait` (from the moment it is first found held, the step "lock-wait") for a writer
// or another program that holds it. A writer finishes in a moment for a tag written in place, later
// for a file written anew: short waits first, then longer ones. The lock goes on `fd` itself, or
// where the file system gives it only through a descriptor open for writing (NFS), on one of the
// file opened anew at each try, left in *writer (else -1) until the lock goes; no lease of this
// update's may be held then (the open for writing would break it). A file that cannot be opened for
// writing (the caller may not write it) is not written either: it has no lock then, as on a file
// system without locks.
LockWait WaitForLock(int fd, int* writer)
{
    using Clock = std::chrono::steady_clock;
    bool waiting = false;
    Clock::time_point deadline;
    std::chrono::microseconds pause(200);
    for (;;) {
        switch (TakeWriterLock(fd, writer)) {
        case WriterLock::Taken:
            return LockWait::Taken;
        case WriterLock::NoLocks:
        case WriterLock::CannotTell:
            return LockWait::NoLocks;
        case WriterLock::Held:
            break;
        }
        if (!waiting) {
            waiting = true;
            FileUpdateStep("lock-wait");
            deadline = Clock::now() + std::chrono::milliseconds(kFileUpdateLockWait);
        }
        if (Clock::now() >= deadline)
            return LockWait::Held;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}
} // namespace

FileStamp FileStampOfPath(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return FileStamp{};
    return FileStampFromStat(st);
}

bool SameFileAndSize(const FileStamp& a, const FileStamp& b)
{
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size;
}

bool SameContentStamp(const FileStamp& a, const FileStamp& b)
{
    return SameFileAndSize(a, b) && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

bool SameStamp(const FileStamp& a, const FileStamp& b)
{
    return SameContentStamp(a, b) && a.changedSeconds == b.changedSeconds &&
           a.changedNanoseconds == b.changedNanoseconds;
}

namespace
{
// One step of a checksum. It loses nothing, so one changed word always changes the result.
uint64_t MixWord(uint64_t state, uint64_t word)
{
    state = (state ^ word) * 0x9E3779B97F4A7C15ull;
    return state ^ (state >> 29);
}
constexpr uint64_t kChecksumSeed = 0x6B6F7276616E6521ull;

// The checksum of a stream of bytes, the same however the stream is cut into pieces: each 8-byte
// word is mixed in once it is whole, then the last bytes and the length.
class Checksum
{
  public:
    void add(const uint8_t* p, size_t n)
    {
        length_ += n;
        if (pendingCount_ > 0) {
            const size_t take = std::min(n, sizeof(pending_) - pendingCount_);
            memcpy(pending_ + pendingCount_, p, take);
            pendingCount_ += take;
            p += take;
            n -= take;
            if (pendingCount_ < sizeof(pending_))
                return;
            state_ = MixWord(state_, Word(pending_));
            pendingCount_ = 0;
        }
        for (; n >= 8; p += 8, n -= 8)
            state_ = MixWord(state_, Word(p));
        if (n > 0)
            memcpy(pending_, p, n);
        pendingCount_ = n;
    }
    uint64_t value() const
    {
        uint64_t tail = 0;
        memcpy(&tail, pending_, pendingCount_);
        return MixWord(MixWord(state_, tail), length_);
    }

  private:
    static uint64_t Word(const uint8_t* p)
    {
        uint64_t word;
        memcpy(&word, p, 8);
        return word;
    }
    uint64_t state_ = kChecksumSeed;
    uint64_t length_ = 0;
    uint8_t pending_[8] = {};
    size_t pendingCount_ = 0;
};

// A look without the lock keeps its reads as runs: a read that begins where the one before it
// ended goes on with it, so a header read from end to end in small pieces is one run however
// large. At most kMostRuns runs are kept; the stamp's ranges they are joined into hold at most
// kMostLookBytes in all, which are read again in steps of kCheckStep bytes.
constexpr size_t kMostRuns = 4096;
constexpr int64_t kMostLookBytes = int64_t(256) << 20;
constexpr int64_t kCheckStep = int64_t(1) << 20;

// The dates of no file: an update built on such a stamp is refused.
void ForgetDates(FileStamp* stamp)
{
    stamp->byContent = false;
    stamp->unverifiable = false;
    stamp->rangeCount = 0;
    stamp->modifiedNanoseconds = -1;
    stamp->changedNanoseconds = -1;
}

// Reads `range` of `fd` in steps of at most kCheckStep bytes through `buffer`, handing each step
// to `each(position, bytes, count)`. kNoErr; kMismatchErr where the file ends first (it has become
// shorter); else the system's error number.
template <class Each> OSStatus ReadInSteps(int fd, const LookRange& range, std::vector<uint8_t>& buffer, Each each)
{
    try {
        buffer.resize(size_t(std::min(range.length, kCheckStep)));
    } catch (...) {
        return ENOMEM;
    }
    const int64_t end = range.offset + range.length;
    for (int64_t at = range.offset; at < end;) {
        const size_t n = size_t(std::min<int64_t>(end - at, int64_t(buffer.size())));
        const korvane::ReadResult read = korvane::ReadFully(fd, buffer.data(), n, at);
        if (read.failed())
            return read.error();
        if (read.ended())
            return kMismatchErr;
        each(at, buffer.data(), n);
        at += int64_t(n);
    }
    return kNoErr;
}

// The checksum of a look's ranges, going on from `checksum` with one range: its place and the
// checksum of its bytes.
uint64_t MixRange(uint64_t checksum, const LookRange& range, const Checksum& bytes)
{
    return MixWord(MixWord(checksum, uint64_t(range.offset)), bytes.value());
}

// What became of a look's reads at its end: kept in the stamp, found changed, or more than a
// stamp keeps (or not to be read again), so that nothing can tell later whether they are still
// there.
enum class LookEnd { Kept, Changed, Unverifiable };

// A run of the reads of a look that could not have the shared lock: where it began, how many
// bytes it gave, and their checksum.
struct ReadRun {
    int64_t pos;
    int64_t count;
    Checksum sum;
};
class LookReads final : public korvane::ReadWatcher
{
  public:
    void start(int fd)
    {
        fd_ = fd;
        runs_.clear();
        overflow_ = false;
        korvane::WatchReads(fd, this);
    }
    bool watches(int fd) const { return fd >= 0 && fd == fd_; }
    void stop()
    {
        korvane::WatchReads(-1, nullptr);
        fd_ = -1;
    }
    void sawRead(int64_t pos, const void* bytes, size_t count) override
    {
        if (overflow_)
            return;
        const auto* p = static_cast<const uint8_t*>(bytes);
        if (!runs_.empty() && pos == runs_.back().pos + runs_.back().count) {
            runs_.back().count += int64_t(count);
            runs_.back().sum.add(p, count);
            return;
        }
        if (runs_.size() >= kMostRuns) {
            overflow_ = true;
            return;
        }
        runs_.push_back({pos, int64_t(count), Checksum()});
        runs_.back().sum.add(p, count);
    }
    // Puts the runs into `stamp`: the ranges they cover (near ones joined where there are more
    // than the stamp holds), each still holding the bytes its runs saw, and their checksum.
    LookEnd record(int fd, FileStamp* stamp)
    {
        if (overflow_)
            return LookEnd::Unverifiable;
        std::stable_sort(runs_.begin(), runs_.end(), [](const ReadRun& a, const ReadRun& b) { return a.pos < b.pos; });
        std::vector<LookRange> ranges;
        for (const ReadRun& r : runs_) {
            if (!ranges.empty() && r.pos <= ranges.back().offset + ranges.back().length)
                ranges.back().length = std::max(ranges.back().length, r.pos + r.count - ranges.back().offset);
            else
                ranges.push_back({r.pos, r.count});
        }
        while (ranges.size() > kLookRanges) {
            size_t closest = 0;
            for (size_t i = 1; i + 1 < ranges.size(); ++i)
                if (ranges[i + 1].offset - (ranges[i].offset + ranges[i].length) <
                    ranges[closest + 1].offset - (ranges[closest].offset + ranges[closest].length))
                    closest = i;
            ranges[closest].length = ranges[closest + 1].offset + ranges[closest + 1].length - ranges[closest].offset;
            ranges.erase(ranges.begin() + ptrdiff_t(closest) + 1);
        }
        int64_t total = 0;
        for (const LookRange& range : ranges)
            total += range.length;
        if (total > kMostLookBytes)
            return LookEnd::Unverifiable;
        // Each range is read once; every run in it is checked against the bytes it covers.
        uint64_t checksum = kChecksumSeed;
        std::vector<uint8_t> buffer;
        std::vector<Checksum> now(runs_.size());
        size_t first = 0;
        for (const LookRange& range : ranges) {
            size_t last = first;
            while (last < runs_.size() && runs_[last].pos < range.offset + range.length)
                ++last;
            Checksum bytes;
            const OSStatus err = ReadInSteps(fd, range, buffer, [&](int64_t at, const uint8_t* p, size_t n) {
                bytes.add(p, n);
                for (size_t i = first; i < last; ++i) {
                    const int64_t from = std::max(at, runs_[i].pos);
                    const int64_t to = std::min(at + int64_t(n), runs_[i].pos + runs_[i].count);
                    if (from < to)
                        now[i].add(p + (from - at), size_t(to - from));
                }
            });
            if (err != kNoErr)
                return err == kMismatchErr ? LookEnd::Changed : LookEnd::Unverifiable;
            for (size_t i = first; i < last; ++i)
                if (now[i].value() != runs_[i].sum.value())
                    return LookEnd::Changed; // changed since it was read
            checksum = MixRange(checksum, range, bytes);
            first = last;
        }
        stamp->rangeCount = uint32_t(ranges.size());
        std::copy(ranges.begin(), ranges.end(), stamp->ranges);
        stamp->checksum = checksum;
        return LookEnd::Kept;
    }
    void clear()
    {
        runs_.clear();
        if (runs_.capacity() > 256)
            runs_.shrink_to_fit();
    }

  private:
    int fd_ = -1;
    std::vector<ReadRun> runs_;
    bool overflow_ = false;
};
thread_local LookReads tLookReads;

// The checksum of `stamp`'s ranges as `fd` holds them now: kNoErr, kMismatchErr where the file
// ends before they do, or the system's error number.
OSStatus ChecksumOfRanges(const FileStamp& stamp, int fd, uint64_t* out)
{
    uint64_t checksum = kChecksumSeed;
    std::vector<uint8_t> buffer;
    for (uint32_t i = 0; i < stamp.rangeCount && i < kLookRanges; ++i) {
        const LookRange& range = stamp.ranges[i];
        Checksum bytes;
        const OSStatus err =
            ReadInSteps(fd, range, buffer, [&](int64_t, const uint8_t* p, size_t n) { bytes.add(p, n); });
        if (err != kNoErr)
            return err;
        checksum = MixRange(checksum, range, bytes);
    }
    *out = checksum;
    return kNoErr;
}

// Opens `path` as OpenRegularFile says. With `look`, the shared lock is taken before the
// fstat, without waiting, and kept; *look says how it went (Held: another has the lock).
int OpenRegular(const char* path, bool forWriting, struct stat* outStat, OSStatus* outErr, LockWait* look)
{
    OSStatus local = 0;
    OSStatus* err = outErr ? outErr : &local;
    *err = kNoErr;
    if (!path || !*path) {
        *err = ENOENT;
        return -1;
    }
    const int openFlags = (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, openFlags);
    if (fd < 0) {
        // A FIFO without a reader refuses a write-only open (ENXIO); O_RDWR does not.
        *err = ErrnoOr(EIO);
        if (*err == ENOENT)
            ExpectedFile::NoteMissing(path);
        return -1;
    }
    if (look) {
        *look = LockWait::NoLocks;
        if (flock(fd, LOCK_SH | LOCK_NB) == 0)
            *look = LockWait::Taken;
        else if (errno == EWOULDBLOCK || errno == EINTR)
            *look = LockWait::Held;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *err = kNotRegularFileErr;
        ExpectedFile::NoteMissing(path); // the file listed there was a regular one
        return -1;
    }
    if (!ExpectedFile::Accepts(path, st)) {
        close(fd);
        *err = ENOENT;
        return -1;
    }
    NoteFileOpened(path, FileStampFromStat(st));
    FileUpdateStep("open");
    // Reads of a regular file do not heed O_NONBLOCK, so a descriptor for reading keeps it; one
    // for writing goes back to blocking mode in one call (the status flags are the ones the
    // open was given; F_SETFL leaves the access mode and the open-time flags alone).
    if (forWriting)
        (void)fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK);
    if (outStat)
        *outStat = st;
    return fd;
}
} // namespace

OSStatus OpenRefusalStatus(OSStatus openErr, bool forWriting)
{
    switch (openErr) {
    case ENOENT:
    case ENOTDIR:
        return fnfErr;
    case EACCES:
    case EPERM:
        return forWriting ? OSStatus(wrPermErr) : OSStatus(permErr);
    case EROFS:
        return forWriting ? OSStatus(wrPermErr) : OSStatus(kOpenErr);
    default:
        return kOpenErr;
    }
}

int OpenRegularFile(const char* path, bool forWriting, struct stat* outStat, OSStatus* outErr)
{
    return OpenRegular(path, forWriting, outStat, outErr, nullptr);
}

int OpenRegularFileForLook(const char* path, bool forWriting, struct stat* outStat, FileStamp* outStamp,
                           OSStatus* outErr)
{
    struct stat st;
    LockWait look = LockWait::NoLocks;
    const int fd = OpenRegular(path, forWriting, &st, outErr, &look);
    if (fd < 0)
        return -1;
    if (outStat)
        *outStat = st;
    if (outStamp) {
        *outStamp = FileStampFromStat(st);
        if (look == LockWait::Held) {
            // The file and its size as read, the dates of no file; the reads decide.
            ForgetDates(outStamp);
            outStamp->byContent = true;
        }
    }
    if (look == LockWait::Held) {
        tLookReads.start(fd);
        NoteReadWhileLocked();
    } else if (tLookReads.watches(fd)) {
        tLookReads.stop(); // a descriptor number that an earlier look left unended
    }
    // The file is open and its stamp taken; the reading of its bytes begins.
    FileUpdateStep("read");
    return fd;
}

void EndLook(int fd, FileStamp* stamp)
{
    if (fd < 0)
        return;
    if (!tLookReads.watches(fd)) {
        (void)flock(fd, LOCK_UN);
        return;
    }
    tLookReads.stop();
    if (stamp && stamp->byContent) {
        switch (tLookReads.record(fd, stamp)) {
        case LookEnd::Kept:
            break;
        case LookEnd::Changed:
            ForgetDates(stamp);
            break;
        case LookEnd::Unverifiable:
            stamp->unverifiable = true;
            stamp->rangeCount = 0;
            break;
        }
    }
    tLookReads.clear();
}

OSStatus SettleStamp(FileStamp* stamp, int fd)
{
    if (!stamp || !stamp->valid || !stamp->byContent)
        return kNoErr;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return ErrnoOr(EIO);
    const FileStamp now = FileStampFromStat(st);
    if (!SameFileAndSize(*stamp, now))
        return kMismatchErr;
    if (stamp->unverifiable)
        return fBsyErr;
    uint64_t checksum = 0;
    if (OSStatus err = ChecksumOfRanges(*stamp, fd, &checksum); err != kNoErr)
        return err > 0 ? UpdateReadFailure(err) : err;
    if (checksum != stamp->checksum)
        return kMismatchErr;
    *stamp = now;
    return kNoErr;
}

namespace
{
thread_local ExpectedFile* tExpectedFile = nullptr;
}

ExpectedFile::ExpectedFile(const char* path, dev_t device, ino_t inode, bool firstOpenOnly)
    : path_(path), device_(device), inode_(inode), firstOpenOnly_(firstOpenOnly), previous_(tExpectedFile)
{
    tExpectedFile = this;
}

ExpectedFile::~ExpectedFile()
{
    tExpectedFile = previous_;
}

bool ExpectedFile::Accepts(const char* path, const struct stat& st)
{
    ExpectedFile* expected = tExpectedFile;
    if (!expected || !expected->path_ || expected->opened_ || strcmp(expected->path_, path) != 0)
        return true;
    expected->opened_ = expected->firstOpenOnly_;
    if (st.st_dev == expected->device_ && st.st_ino == expected->inode_)
        return true;
    expected->mismatched_ = true;
    return false;
}

void ExpectedFile::NoteMissing(const char* path)
{
    ExpectedFile* expected = tExpectedFile;
    if (expected && expected->path_ && !expected->opened_ && strcmp(expected->path_, path) == 0) {
        expected->opened_ = expected->firstOpenOnly_;
        expected->mismatched_ = true;
    }
}

namespace
{
// A stdio stream on `fd` (closed when there is none).
FILE* StreamOf(int fd, bool forWriting, OSStatus* outErr)
{
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, forWriting ? "r+b" : "rb");
    if (!stream) {
        if (outErr)
            *outErr = ErrnoOr(ENOMEM);
        EndLook(fd, nullptr);
        close(fd);
    }
    return stream;
}
} // namespace

FILE* OpenRegularStream(const char* path, bool forWriting, struct stat* outStat, OSStatus* outErr)
{
    return StreamOf(OpenRegularFile(path, forWriting, outStat, outErr), forWriting, outErr);
}

FILE* OpenRegularStreamForLook(const char* path, bool forWriting, struct stat* outStat, FileStamp* outStamp,
                               OSStatus* outErr)
{
    return StreamOf(OpenRegularFileForLook(path, forWriting, outStat, outStamp, outErr), forWriting, outErr);
}

namespace
{
// A lease's break is told by SIGIO, whose default action ends the process: unless the program
// handles it, it is ignored (the update asks the lease itself before its last step).
void KeepLeaseBreaksHarmless()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current;
        if (sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return;
        struct sigaction ignore;
        memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        (void)sigaction(SIGIO, &ignore, nullptr);
    });
}

enum class ReadLease { Taken, OpenForWriting, NotGiven };
// Asks the kernel for a read lease on `fd`, open for reading only. It gives none while any process
// has the file open for writing (OpenForWriting), nor for another reason: another user's file
// without CAP_LEASE, a file system or a kernel without leases, leases turned off (NotGiven).
ReadLease TakeReadLease(int fd)
{
    KeepLeaseBreaksHarmless();
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return ReadLease::Taken;
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReadLease::OpenForWriting : ReadLease::NotGiven;
}
} // namespace

OSStatus FileUpdateLock::acquire(int fd, FileStamp* settle, const char* path)
{
    release();
    int writer = -1;
    switch (WaitForLock(fd, &writer)) {
    case LockWait::Taken:
        fd_ = writer >= 0 ? writer : fd;
        writer_ = writer;
        break;
    case LockWait::NoLocks:
        break; // written as before
    case LockWait::Held:
        return fBsyErr;
    }
    file_ = fd;
    // The kernel gives no read lease while any process has the file open for writing. A
    // descriptor of the update's own that is open for writing would count as one: none is taken
    // on it (no writer of this library updates through one), nor where the lock is held through
    // one (the file system gives it no other way: NFS, which gives no leases). Where the file
    // system keeps no flock, writers of this library do not take turns, and one's write would
    // break another's lease: none is taken there either. The kernel itself gives no lease on a
    // descriptor open for writing (it counts as a writer), so the descriptor's mode is asked only
    // where the lease was refused for a writer.
    if (fd_ == fd) {
        switch (TakeReadLease(fd)) {
        case ReadLease::Taken:
            leased_ = fd;
            break;
        case ReadLease::OpenForWriting: {
            const int mode = fcntl(fd, F_GETFL);
            if (mode < 0 || (mode & O_ACCMODE) != O_RDONLY)
                break; // the update's own descriptor is open for writing: no lease on it
            release();
            return kBeingWrittenErr;
        }
        case ReadLease::NotGiven:
            break; // the update goes on without one
        }
    }
    statTaken_ = fstat(fd, &stat_) == 0;
    if (statTaken_ && stat_.st_size == 0) {
        release();
        return kEmptyFileErr;
    }
    if (OSStatus err = SettleStamp(settle, fd); err != kNoErr) {
        release();
        return err;
    }
    if (path) {
        std::string realPath;
        if ((statTaken_ ? ResolveOpenFilePath(path, fd, stat_, &realPath) : ResolveFilePath(path, &realPath)) == 0)
            LookForStaleUpdateTemps(realPath);
    }
    return kNoErr;
}

namespace
{
// The batch open on this thread: how deep, and the folders its updates have looked in.
struct BatchState {
    int depth = 0;
    std::unordered_set<std::string> looked;
};
thread_local BatchState tBatch;
} // namespace

UpdateBatch::UpdateBatch()
{
    ++tBatch.depth;
}

UpdateBatch::~UpdateBatch()
{
    if (--tBatch.depth == 0) {
        tBatch.looked.clear();
        tBatch.looked.rehash(0);
    }
}

void LookForStaleUpdateTemps(const std::string& realPath)
{
    std::string folder = FolderOf(realPath);
    if (tBatch.depth > 0 && !tBatch.looked.insert(folder).second)
        return; // looked at in this batch already
    FileUpdateStep("temps-look");
    RemoveStaleUpdateTemps(folder);
}

namespace
{
std::atomic<int> gKeptReads{0};

// The budget of kept reads: kKeptReadBudget, or a sixteenth of the soft limit of open files where
// that is less (asked once).
int KeptReadBudget()
{
    static const int budget = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return kKeptReadBudget;
        return int(std::min<rlim_t>(rlim_t(kKeptReadBudget), limit.rlim_cur / 16));
    }();
    return budget;
}
} // namespace

KeptRead* KeptRead::Keep(int fd, int64_t size, const char* path)
{
    if (fd < 0 || !path || tBatch.depth == 0)
        return nullptr;
    const int budget = KeptReadBudget();
    int count = gKeptReads.load();
    do {
        if (count >= budget)
            return nullptr;
    } while (!gKeptReads.compare_exchange_weak(count, count + 1));
    KeptRead* kept = nullptr;
    try {
        kept = new KeptRead(fd, size, path);
    } catch (const std::bad_alloc&) {
        --gKeptReads;
    }
    return kept;
}

KeptRead::~KeptRead()
{
    if (fd_ >= 0)
        close(fd_);
    --gKeptReads;
}

int KeptRead::Count()
{
    return gKeptReads.load();
}

void KeptRead::note(int64_t offset, const void* bytes, size_t count)
{
    const auto* from = static_cast<const uint8_t*>(bytes);
    const int64_t end = offset + int64_t(count);
    if (offset <= int64_t(headLength_) && end > int64_t(headLength_) && headLength_ < kHead) {
        const size_t to = size_t(std::min<int64_t>(end, int64_t(kHead)));
        memcpy(head_ + headLength_, from + (int64_t(headLength_) - offset), to - headLength_);
        headLength_ = to;
    }
    if (!tailKept_ && size_ >= int64_t(kTail) && offset <= size_ - int64_t(kTail) && end >= size_) {
        memcpy(tail_, from + (size_ - int64_t(kTail) - offset), kTail);
        tailKept_ = true;
    }
}

void KeptRead::noteRun(int64_t offset, const void* bytes, size_t count)
{
    note(offset, bytes, count);
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (run_.empty() || offset != runOffset_ + int64_t(run_.size()) || run_.size() + count > kRun) {
        run_.clear();
        runOffset_ = offset;
        if (count > kRun)
            return;
    }
    try {
        run_.insert(run_.end(), from, from + count);
    } catch (const std::bad_alloc&) {
        run_.clear();
    }
}

bool KeptRead::bytesAt(int64_t offset, void* out, size_t count) const
{
    const int64_t end = offset + int64_t(count);
    if (offset < 0)
        return false;
    if (!run_.empty() && offset >= runOffset_ && end <= runOffset_ + int64_t(run_.size())) {
        memcpy(out, run_.data() + (offset - runOffset_), count);
        return true;
    }
    if (end <= int64_t(headLength_)) {
        memcpy(out, head_ + offset, count);
        return true;
    }
    if (tailKept_ && offset >= size_ - int64_t(kTail) && end <= size_) {
        memcpy(out, tail_ + (offset - (size_ - int64_t(kTail))), count);
        return true;
    }
    return false;
}

namespace
{
// The status of an update's open of its file that failed with `openErr`: the file read is no
// longer there (no regular file at the path) is another program's change; else the open's refusal.
OSStatus UpdateOpenRefusal(OSStatus openErr, bool forWriting)
{
    if (openErr == ENOENT || openErr == ENOTDIR || openErr == kNotRegularFileErr)
        return kMismatchErr;
    return OpenRefusalStatus(openErr, forWriting);
}
} // namespace

int OpenFileForUpdate(const char* path, OSStatus* outStatus)
{
    OSStatus openErr = kNoErr;
    const int fd = OpenRegularFile(path, false, nullptr, &openErr);
    *outStatus = fd < 0 ? UpdateOpenRefusal(openErr, false) : kNoErr;
    return fd;
}

OSStatus FileUpdateLock::stillAlone() const
{
    // A break under way gives the lease type it is broken to (F_UNLCK); the lease is gone once the
    // kernel's break time is over.
    if (leased_ >= 0 && fcntl(leased_, F_GETLEASE) != F_RDLCK)
        return kBeingWrittenErr;
    return kNoErr;
}

OSStatus FileUpdateLock::openForWriting(const char* path, int* outFd)
{
    if (OSStatus err = stillAlone(); err != kNoErr)
        return err;
    if (leased_ >= 0)
        (void)fcntl(leased_, F_SETLEASE, F_UNLCK);
    leased_ = -1;
    struct stat st;
    OSStatus openErr = kNoErr;
    const int fd = OpenRegularFile(path, true, &st, &openErr);
    // Another program's lease refuses the open at once (fBsyErr).
    if (fd < 0)
        return openErr == EWOULDBLOCK ? OSStatus(fBsyErr) : UpdateOpenRefusal(openErr, true);
    // The file the update reads is the one its lock was taken on (a descriptor's file never changes).
    struct stat read;
    if (file_ >= 0 && ((!lockedStat(&read) && fstat(file_, &read) != 0) || !SameFile(read, st))) {
        close(fd);
        return kMismatchErr;
    }
    // The file at its own name is never a temporary: a mark an update killed just after its rename
    // left on it goes with this write, as a rewrite (which copies no mark) drops it.
    UnmarkUpdateTemp(fd);
    *outFd = fd;
    return kNoErr;
}

bool FileUpdateLock::lockedStat(struct stat* out) const
{
    if (file_ < 0 || !statTaken_)
        return false;
    *out = stat_;
    return true;
}

void FileUpdateLock::release()
{
    statTaken_ = false;
    if (leased_ >= 0)
        (void)fcntl(leased_, F_SETLEASE, F_UNLCK);
    leased_ = -1;
    if (fd_ >= 0)
        (void)flock(fd_, LOCK_UN);
    if (writer_ >= 0)
        close(writer_);
    fd_ = -1;
    writer_ = -1;
    file_ = -1;
}

int CheckFileWritable(const char* path)
{
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0)
        return 0;
    return ErrnoOr(EACCES);
}

OSStatus NewFileRefusalStatus(int created, OSStatus otherwise)
{
    // Making a file in a folder needs write (and search) permission on the folder; an immutable
    // folder refuses new entries to every user (EPERM).
    return created == -EACCES || created == -EPERM ? kFolderRefusedNewFileErr : otherwise;
}

void KeepHoles(int src, int dst, int64_t from, int64_t to, int64_t shift)
{
    struct stat st;
    if (from >= to || fstat(dst, &st) != 0)
        return;
    const int64_t block = st.st_blksize > 0 ? int64_t(st.st_blksize) : 4096;
    std::vector<uint8_t> buffer;
    for (int64_t pos = from; pos < to;) {
        const off_t hole = lseek(src, off_t(pos), SEEK_HOLE);
        if (hole < 0 || int64_t(hole) >= to)
            return; // no hole left in the range (or the file system does not say)
        off_t data = lseek(src, hole, SEEK_DATA);
        const int64_t holeEnd = data < 0 ? to : std::min<int64_t>(int64_t(data), to);
        // Whole blocks of the new file inside the hole's new place.
        const int64_t start = (int64_t(hole) + shift + block - 1) / block * block;
        const int64_t end = (holeEnd + shift) / block * block;
        if (end > start) {
            // Only bytes that read as zeros are given back: a wrong reckoning never loses data.
            bool zeros = true;
            try {
                buffer.resize(size_t(std::min<int64_t>(end - start, int64_t(kCopyChunk))));
            } catch (...) {
                return;
            }
            for (int64_t at = start; zeros && at < end;) {
                const size_t n = size_t(std::min<int64_t>(end - at, int64_t(buffer.size())));
                if (!ReadFully(dst, buffer.data(), n, at))
                    return;
                zeros = std::all_of(buffer.begin(), buffer.begin() + ptrdiff_t(n), [](uint8_t b) { return b == 0; });
                at += int64_t(n);
            }
            if (zeros &&
                fallocate(dst, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(start), off_t(end - start)) != 0)
                return;
        }
        pos = holeEnd;
    }
}

namespace
{
// CheckFileStamp with the descriptor's fstat at hand: `opened` (none where null).
OSStatus CheckStampWith(const FileStamp& stamp, const char* path, const struct stat* opened)
{
    if (!stamp.valid)
        return kNoErr;
    if (stamp.byContent)
        return kMismatchErr; // not settled
    if (!SameStamp(stamp, FileStampOfPath(path)))
        return kMismatchErr;
    if (opened && !SameStamp(stamp, FileStampFromStat(*opened)))
        return kMismatchErr;
    return kNoErr;
}
} // namespace

OSStatus CheckFileStamp(const FileStamp& stamp, const char* path, int fd)
{
    if (!stamp.valid || stamp.byContent || fd < 0)
        return CheckStampWith(stamp, path, nullptr);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return kMismatchErr; // as a stamp of no file
    return CheckStampWith(stamp, path, &st);
}

OSStatus CheckFileStamp(const FileStamp& stamp, const char* path, const struct stat& opened)
{
    return CheckStampWith(stamp, path, &opened);
}

OSStatus FailureOfUpdate(OSStatus err, const FileStamp& stamp, const char* path, int fd)
{
    if (err == kNoErr || err == kMismatchErr || !stamp.valid)
        return err;
    // Not settled, only the file and its size can tell; else its size and modification time too.
    // Its change time alone moves with what changes no byte: the permissions, the extended
    // attributes, among them the mark this update gives the old file just before a swap.
    const auto same = stamp.byContent ? SameFileAndSize : SameContentStamp;
    // A stat the system fails says nothing of the file; one that finds nothing there, that it is gone.
    struct stat st;
    if (path && (stat(path, &st) != 0 ? errno == ENOENT || errno == ENOTDIR : !same(stamp, FileStampFromStat(st))))
        return kMismatchErr;
    if (fd >= 0 && fstat(fd, &st) == 0 && !same(stamp, FileStampFromStat(st)))
        return kMismatchErr;
    return err;
}

OSStatus UpdateReadFailure(const korvane::ReadResult& read)
{
    if (!read.failed())
        return kMismatchErr; // it ended before bytes its handle read: it has become shorter since
    return NoteReadFailure(read, kReadErr);
}

OSStatus UpdateReadFailure(int err)
{
    return UpdateReadFailure(korvane::ReadResult::Failed(err));
}

OSStatus UpdateReadFailureOf(const korvane::ReadResult& read, const FileStamp& stamp, const char* path, int fd)
{
    const OSStatus changed = FailureOfUpdate(kReadErr, stamp, path, fd);
    return changed != kReadErr ? changed : UpdateReadFailure(read);
}

OSStatus UpdateReadFailureOf(int err, const FileStamp& stamp, const char* path, int fd)
{
    return UpdateReadFailureOf(korvane::ReadResult::Failed(err), stamp, path, fd);
}

OSStatus UpdateWriteFailure(OSStatus err)
{
    return korvane::IsDiskReadError(err) ? OSStatus(kWriteErr) : err;
}

bool EditsFitInPlace(const std::vector<FileEdit>& edits, int64_t fileSize)
{
    for (size_t i = 0; i < edits.size(); ++i) {
        const FileEdit& e = edits[i];
        if (int64_t(e.bytes.size()) == e.oldLength)
            continue;
        // Only the last range may shrink, and only when the file ends with it: the file is
        // cut there and nothing behind it moves.
        const bool last = i + 1 == edits.size();
        if (!(last && int64_t(e.bytes.size()) < e.oldLength && e.offset + e.oldLength == fileSize))
            return false;
    }
    return true;
}

OSStatus ApplyFileEdits(const char* path, int fd, const FileStamp& stamp, std::vector<FileEdit>& edits,
                        FileUpdateResult* outResult, const FileEditsHelp& help)
{
    FileUpdateResult local;
    FileUpdateResult* result = outResult ? outResult : &local;
    *result = FileUpdateResult{};
    if (!path || fd < 0)
        return kParamErr;
    // Ranges that change nothing are dropped.
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [](const FileEdit& e) { return e.oldLength == 0 && e.bytes.empty(); }),
                edits.end());
    // One writer at a time: the lock is taken before the file is looked at, so that a
    // writer that waited finds the change of the one before it.
    // A handle that read the file while another held its lock finds its bytes here, or nothing
    // is written.
    // What killed updates left in the folder goes once the path is resolved (once per folder in a
    // batch), whatever way the file is then written.
    FileUpdateLock lock;
    FileStamp settled = stamp;
    if (OSStatus err = edits.empty() ? SettleStamp(&settled, fd) : lock.acquire(fd, &settled); err != kNoErr)
        return err;
    // The file as the lock found it (asked again where no lock was taken).
    struct stat st;
    if (!lock.lockedStat(&st) && fstat(fd, &st) != 0)
        return UpdateReadFailureOf(ErrnoOr(EIO), settled, path, fd);
    const int64_t fileSize = int64_t(st.st_size);
    result->stamp = FileStampFromStat(st);
    result->newSize = fileSize;
    // The path is resolved once, under the lock.
    std::string realPath;
    if (int err = ResolveOpenFilePath(path, fd, st, &realPath); err != 0)
        return err == ENOENT ? kMismatchErr : OSStatus(err);
    if (!edits.empty())
        LookForStaleUpdateTemps(realPath);
    // A change by another writer shows here, before the edits are held against the file.
    if (OSStatus err = CheckStampWith(settled, realPath.c_str(), &st); err != kNoErr)
        return err;
    if (!EditsAreValid(edits, fileSize))
        return kParamErr;
    if (edits.empty())
        return kNoErr;
    // A file the caller may not write is not written, neither in place nor anew (asked here unless
    // the writer asked it before it began).
    if (int err = help.writableAsked ? 0 : CheckFileWritable(realPath.c_str()); err != 0)
        return err;
    const int64_t newSize = NewSizeOf(edits, fileSize);
    if (EditsFitInPlace(edits, fileSize)) {
        const KeptRead* kept = help.kept && help.kept->fd() == fd ? help.kept : nullptr;
        const OSStatus err = WriteInPlace(realPath, fd, kept, lock, settled, edits, fileSize, newSize);
        if (err != kNoErr && err != kWriteUnconfirmedErr && err != kPartWrittenErr)
            return err;
        // The file as this update left it: changed, or part-written (its size then as it is).
        result->way = FileUpdateWay::InPlace;
        result->stamp = FileStampOfDescriptor(fd);
        result->newSize = newSize;
        if (err == kPartWrittenErr && fstat(fd, &st) == 0)
            result->newSize = int64_t(st.st_size);
        return err;
    }
    return Rewrite(realPath, fd, st, lock, settled, edits, fileSize, newSize, result);
}

void SetFileUpdateStepHook(FileUpdateStepHook hook, void* context)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHook = hook;
    gHookContext = context;
}

void FileUpdateStep(const char* step)
{
    FileUpdateStepHook hook;
    void* context;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gHook;
        context = gHookContext;
    }
    if (hook)
        hook(step, context);
    if (KillRequested(step)) {
        // KORVANE_UPDATE_KILL_SIGNAL: another signal than SIGKILL (by its number).
        const char* signal = getenv("KORVANE_UPDATE_KILL_SIGNAL");
        raise(signal && atoi(signal) > 0 ? atoi(signal) : SIGKILL);
    }
}

OSStatus UnfinishedFileStatus(const char* path)
{
    struct stat st;
    OSStatus openErr = kNoErr;
    const int fd = path ? OpenRegularFile(path, false, &st, &openErr) : -1;
    if (fd < 0)
        return kNoErr;
    OSStatus status = kNoErr;
    // As an update tells it. Where the kernel gives no lease for another reason (another user's
    // file, a network file system), nothing is told.
    switch (TakeReadLease(fd)) {
    case ReadLease::Taken:
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
        break;
    case ReadLease::OpenForWriting:
        status = kBeingWrittenErr;
        break;
    case ReadLease::NotGiven:
        break;
    }
    if (status == kNoErr && st.st_size == 0)
        status = kEmptyFileErr;
    close(fd);
    return status;
}

} // namespace korvane::tags
