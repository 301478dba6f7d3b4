/*
 * Opens the data and resource forks of files under 16-bit reference numbers and reads, writes,
 * positions and sizes them with classic Mac OS status codes. A reference number is the file
 * descriptor itself and indexes a table whose entries hold the mark. Data forks go straight to the
 * file, while a resource fork is loaded whole into a memory copy when first opened, changed there,
 * and stored in an extended attribute on flush or when a writable reference closes. Both tables,
 * the marks and the memory copies are guarded by gLock, which is released around data reads,
 * writes and syncs. The older calls with 32-bit counts and offsets are thin layers over the fork
 * calls.
 */
#include "utility/plat/Forks.h"

#include "utility/StopRequests.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// The memory copy of one file's resource fork, shared by every reference open on it.
struct ResourceForkImage {
    // The length of this vector is the size of the fork.
    std::vector<uint8_t> bytes;
    bool dirty = false; // changed since it was loaded or last stored
    // Counts table entries, not shared_ptr owners: Lookup hands out temporary copies of the
    // pointer, so use_count would not tell when the last reference closes.
    int references = 0;
};

// One entry of the reference table. The dev and ino pair is taken at open time and finds the
// shared image again on close; image is null for a data fork, and the I/O calls choose their path
// by that.
struct OpenFork {
    int fd = -1;
    bool resource = false;
    bool writable = false;
    // Kept here rather than in the descriptor, since data I/O uses pread and pwrite with explicit
    // offsets. Each reference has its own mark, even where the image is shared.
    int64_t mark = 0;
    uint64_t dev = 0;
    uint64_t ino = 0;
    std::shared_ptr<ResourceForkImage> image; // resource forks only
};

// Device and inode, so that two hard links to one file lead to the same resource fork image.
typedef std::pair<uint64_t, uint64_t> FileKey;

// Not recursive: Lookup and SetMark expect the caller to hold it and do not take it themselves.
std::mutex gLock;
std::unordered_map<int16_t, OpenFork>& Forks()
{
    static std::unordered_map<int16_t, OpenFork> forks;
    return forks;
}
// Holds an image just as long as at least one resource reference is open on the file; OpenPath
// adds it and FSCloseFork removes it.
std::map<FileKey, std::shared_ptr<ResourceForkImage>>& Images()
{
    static std::map<FileKey, std::shared_ptr<ResourceForkImage>> images;
    return images;
}

const char16_t kResourceForkName[] = u"RESOURCE_FORK";
// Counted in UTF-16 units without the terminator; byte lengths are this times sizeof(UniChar).
constexpr uint32_t kResourceForkNameLength = 13;

// Answers the catalogue's busy question from the table.
void ProbeOpenForks(uint64_t dev, uint64_t ino, bool* dataOpen, bool* rsrcOpen)
{
    // Takes gLock itself, so it must not be reached from code that already holds it. The flags are
    // only ever set to true, which leaves their starting values to the caller.
    std::lock_guard<std::mutex> lock(gLock);
    for (const auto& [refNum, fork] : Forks()) {
        if (fork.dev != dev || fork.ino != ino)
            continue;
        if (fork.resource)
            *rsrcOpen = true;
        else
            *dataOpen = true;
    }
}

// Registers the probe once per process. OpenPath calls this before it adds an entry, so the probe
// is in place before the table has anything to report.
void InstallProbe()
{
    static std::once_flag once;
    std::call_once(once, [] { FSSetOpenForkProbe(ProbeOpenForks); });
}

// For failures to store an attribute: running out of space or quota and a value too big for the
// file system all read as a full disk.
OSErr StatusOfXattrError(int err)
{
    if (err == ENOSPC || err == E2BIG || err == EDQUOT)
        return dskFulErr;
    return static_cast<OSErr>(FSForkStatusFromErrno(err));
}

// Reads the stored resource fork; a file without one (or on a file system without
// extended attributes) has an empty fork. Returns 0 or an errno.
int LoadResourceFork(int fd, std::vector<uint8_t>* out)
{
    // The size is measured and the value read in two calls, and another process may change the
    // attribute in between. Growth gives ERANGE and a new round; after eight rounds the load gives
    // up with EIO.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = fgetxattr(fd, kResourceForkXattrName, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) {
                out->clear();
                return 0;
            }
            return errno;
        }
        if (size > kFSMaxResourceForkSize)
            return E2BIG;
        out->resize(static_cast<size_t>(size));
        // Must return before the read: with a buffer size of 0, fgetxattr only reports the length,
        // so an attribute that had grown meanwhile would come back as that many zero bytes.
        if (size == 0)
            return 0;
        const ssize_t got = fgetxattr(fd, kResourceForkXattrName, out->data(), out->size());
        // The value may have shrunk since it was measured, so the vector is cut to what was really
        // read.
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return 0;
        }
        if (errno == ENODATA) {
            out->clear();
            return 0;
        }
        if (errno != ERANGE) // ERANGE: it grew since it was measured; measure again
            return errno;
    }
    return EIO;
}

// Stores the memory copy as the file's resource fork. On failure the stored fork is as it
// was, and the memory copy goes back to it.
OSErr StoreResourceFork(int fd, ResourceForkImage* image)
{
    // Only a changed copy is written, so closing a writable reference that changed nothing leaves
    // the attribute alone.
    if (!image->dirty)
        return noErr;
    int rc;
    // An empty fork is kept as no attribute at all, which LoadResourceFork reads back as empty.
    // ENODATA means there was none to remove, which is the wanted result.
    if (image->bytes.empty()) {
        rc = fremovexattr(fd, kResourceForkXattrName);
        if (rc != 0 && errno == ENODATA)
            rc = 0;
    } else {
        rc = fsetxattr(fd, kResourceForkXattrName, image->bytes.data(), image->bytes.size(), 0);
    }
    if (rc == 0) {
        image->dirty = false;
        return noErr;
    }
    // Saved first, because the reload makes system calls that can overwrite errno.
    const int err = errno;
    std::vector<uint8_t> stored;
    if (LoadResourceFork(fd, &stored) == 0)
        image->bytes.swap(stored);
    // Cleared after a failure too: the change is given up, and a later flush or close does not try
    // it again unless something new is written.
    image->dirty = false;
    return StatusOfXattrError(err);
}

// Shared end of the open calls. The reference is usable only once it is in the table, so each
// earlier failure closes the descriptor and leaves *refNum untouched.
OSErr OpenPath(const char* path, bool resource, int8_t permission, int16_t* refNum)
{
    if (!refNum || permission < fsCurPerm || permission > fsRdWrShPerm)
        return paramErr;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on a FIFO before the regular file test below can reject it.
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // Anything but fsRdPerm asks for read and write access, fsWrPerm included.
    bool writable = permission != fsRdPerm;
    int fd = open(path, common | (writable ? O_RDWR : O_RDONLY));
    // Only fsCurPerm settles for less: if writing is refused it opens read-only, and later writes
    // on that reference return wrPermErr. The explicit write permissions fail instead.
    if (fd < 0 && permission == fsCurPerm && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        writable = false;
        fd = open(path, common | O_RDONLY);
    }
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR)
            return notAFileErr;
        return static_cast<OSErr>(FSForkStatusFromErrno(errno));
    }
    struct stat st {
    };
    // A read-only open of a directory succeeds, so the type has to be checked on the descriptor.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return notAFileErr;
    }
    // Non-blocking mode was wanted for the open alone.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // F_DUPFD_CLOEXEC picks the lowest free number from 3 up, so a file that landed on 1 moves to
    // 3 if that is free, and 1 is released again.
    if (fd < 3) { // keep 0, 1 and 2 free of forks
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (moved < 0)
            return static_cast<OSErr>(FSForkStatusFromErrno(errno));
        fd = moved;
    }
    // The descriptor becomes the reference number, which has to fit in an int16_t; 32768 and up
    // count as too many open files.
    if (fd > INT16_MAX) {
        close(fd);
        return tmfoErr;
    }
    InstallProbe();

    OpenFork fork;
    fork.fd = fd;
    fork.resource = resource;
    fork.writable = writable;
    fork.dev = static_cast<uint64_t>(st.st_dev);
    fork.ino = static_cast<uint64_t>(st.st_ino);

    std::lock_guard<std::mutex> lock(gLock);
    // Lookup, load and insertion happen under one lock, so two simultaneous opens of a file cannot
    // each load their own image.
    if (resource) {
        const FileKey key{fork.dev, fork.ino};
        auto found = Images().find(key);
        if (found == Images().end()) {
            auto image = std::make_shared<ResourceForkImage>();
            const int err = LoadResourceFork(fd, &image->bytes);
            // No image has been added yet, so closing the descriptor undoes everything. E2BIG here
            // means the stored fork exceeds kFSMaxResourceForkSize, which is reported as ioErr and
            // not as a full disk.
            if (err != 0) {
                close(fd);
                return err == E2BIG ? OSErr(ioErr) : static_cast<OSErr>(FSForkStatusFromErrno(err));
            }
            found = Images().emplace(key, std::move(image)).first;
        }
        fork.image = found->second;
        // Nothing after this can return an error, which keeps the count equal to the number of
        // table entries using the image.
        ++fork.image->references;
    }
    Forks()[static_cast<int16_t>(fd)] = fork;
    *refNum = static_cast<int16_t>(fd);
    return noErr;
}

// Turns the spec into a path for OpenPath; a path that cannot be made returns its own error before
// anything is opened.
OSErr OpenSpec(const FSSpec* spec, bool resource, int8_t permission, int16_t* refNum)
{
    if (!spec || !refNum)
        return paramErr;
    char path[PATH_MAX];
    const OSErr err = static_cast<OSErr>(FSpGetPOSIXPath(spec, path, sizeof path));
    if (err != noErr)
        return err;
    return OpenPath(path, resource, permission, refNum);
}

// Where a position mode and offset point, given the mark and the size. Unless bounded is
// false, a position past the end is eofErr (with *position the end).
OSErr Position(uint16_t mode, int64_t offset, int64_t mark, int64_t size, int64_t* position, bool bounded = true)
{
    int64_t pos;
    // Only the low two bits choose the base; higher bits of the mode are ignored. fsAtMark ignores
    // the offset as well.
    switch (mode & 0x0003) {
    case fsAtMark:
        pos = mark;
        break;
    case fsFromStart:
        pos = offset;
        break;
    case fsFromLEOF:
        // Only a positive offset can overflow here, since a size is never negative.
        if (offset > 0 && size > INT64_MAX - offset)
            return posErr;
        pos = size + offset;
        break;
    default: // fsFromMark
        // Tests before adding, because signed overflow is undefined in C++.
        if ((offset > 0 && mark > INT64_MAX - offset) || (offset < 0 && mark < INT64_MIN - offset))
            return posErr;
        pos = mark + offset;
        break;
    }
    if (pos < 0)
        return posErr;
    // With size 100, position 100 is valid and 150 gives eofErr with *position 100. The mark can
    // itself be past the end if the fork was shortened through another reference, so even fsAtMark
    // can end here.
    if (bounded && pos > size) {
        *position = size;
        return eofErr;
    }
    *position = pos;
    return noErr;
}

// Copies the entry, so the mark in the copy is a snapshot and a new one must go through SetMark.
// The copied pointer refers to the shared image, so changes made through it are seen by all its
// references.
bool Lookup(int16_t refNum, OpenFork* out)
{
    auto it = Forks().find(refNum);
    if (it == Forks().end())
        return false;
    *out = it->second;
    return true;
}

// Looks the entry up again because the lock may have been released for I/O since Lookup; if the
// reference has been closed, the new mark is dropped.
void SetMark(int16_t refNum, int fd, int64_t mark)
{
    auto it = Forks().find(refNum);
    if (it != Forks().end() && it->second.fd == fd)
        it->second.mark = mark;
}

// Asks the file each time, so growth or shrinkage caused by others is noticed.
OSErr DataForkSize(int fd, int64_t* size)
{
    struct stat st {
    };
    if (fstat(fd, &st) != 0)
        return static_cast<OSErr>(FSForkStatusFromErrno(errno));
    *size = static_cast<int64_t>(st.st_size);
    return noErr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Opening and closing

OSErr FSGetDataForkName(HFSUniStr255* dataForkName)
{
    // The data fork's name is the empty string, matching the zero length that FSOpenFork takes for
    // it.
    if (!dataForkName)
        return paramErr;
    dataForkName->length = 0;
    return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255* resourceForkName)
{
    if (!resourceForkName)
        return paramErr;
    resourceForkName->length = kResourceForkNameLength;
    std::memcpy(resourceForkName->unicode, kResourceForkName, kResourceForkNameLength * sizeof(UniChar));
    return noErr;
}

// The name must match exactly, case included, and forkNameLength counts UTF-16 units, not bytes. A
// name that is neither empty nor RESOURCE_FORK gives errFSForkNotFound before the file is touched.
OSErr FSOpenFork(const FSRef* ref, uint32_t forkNameLength, const UniChar* forkName, int8_t permissions,
                 FSIORefNum* forkRefNum)
{
    if (!ref || !forkRefNum || (forkNameLength > 0 && !forkName))
        return paramErr;
    bool resource;
    if (forkNameLength == 0)
        resource = false;
    else if (forkNameLength == kResourceForkNameLength &&
             std::memcmp(forkName, kResourceForkName, kResourceForkNameLength * sizeof(UniChar)) == 0)
        resource = true;
    else
        return errFSForkNotFound;
    char path[PATH_MAX];
    const OSErr err = static_cast<OSErr>(FSRefMakePath(ref, reinterpret_cast<uint8_t*>(path), sizeof path));
    if (err != noErr)
        return err;
    return OpenPath(path, resource, permissions, forkRefNum);
}

OSErr FSpOpenDF(const FSSpec* spec, int8_t permission, int16_t* refNum)
{
    return OpenSpec(spec, false, permission, refNum);
}

OSErr FSpOpenRF(const FSSpec* spec, int8_t permission, int16_t* refNum)
{
    return OpenSpec(spec, true, permission, refNum);
}

// Any status but noErr from FSMakeFSSpec ends the call, so OpenSpec gets only a spec that was
// fully resolved.
OSErr HOpenDF(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission, int16_t* refNum)
{
    FSSpec spec;
    const OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
    if (err != noErr)
        return err;
    return OpenSpec(&spec, false, permission, refNum);
}

OSErr HOpenRF(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission, int16_t* refNum)
{
    FSSpec spec;
    const OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
    if (err != noErr)
        return err;
    return OpenSpec(&spec, true, permission, refNum);
}

// The reference is gone after this call even if it returns an error, so a failed close must not be
// repeated with the same number.
OSErr FSCloseFork(FSIORefNum forkRefNum)
{
    OpenFork fork;
    OSErr err = noErr;
    {
        std::lock_guard<std::mutex> lock(gLock);
        auto it = Forks().find(forkRefNum);
        if (it == Forks().end())
            return rfNumErr;
        fork = it->second;
        // Must come before close: once the descriptor is closed, another thread's open may receive
        // the same number and enter it in the table.
        Forks().erase(it);
        if (fork.image) {
            // Each writable reference stores on its own close, even while others remain open.
            // Writes need a writable reference, so no unsaved change is left when a read-only one
            // closes last.
            if (fork.writable)
                err = StoreResourceFork(fork.fd, fork.image.get());
            if (--fork.image->references == 0)
                Images().erase(FileKey{fork.dev, fork.ino});
        }
    }
    // A store error takes precedence over a close error. On Linux the descriptor is released even
    // when close reports EINTR, so that is neither an error nor a reason to retry.
    if (close(fork.fd) != 0 && err == noErr && errno != EINTR)
        err = static_cast<OSErr>(FSForkStatusFromErrno(errno));
    return err;
}

OSErr FSClose(int16_t refNum)
{
    return FSCloseFork(refNum);
}

OSErr FSFlushFork(FSIORefNum forkRefNum)
{
    std::unique_lock<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    // The image is shared, so this also stores changes made through other references to the file.
    if (fork.image)
        return StoreResourceFork(fork.fd, fork.image.get());
    // fsync can take long, and holding the lock would stall every other fork. EINVAL, which fsync
    // gives for files that cannot be synchronised, counts as success.
    lock.unlock();
    if (fsync(fork.fd) != 0 && errno != EINVAL)
        return static_cast<OSErr>(FSForkStatusFromErrno(errno));
    return noErr;
}

// ---------------------------------------------------------------------------------------
// Reading and writing

OSErr FSReadFork(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset, ByteCount requestCount,
                 void* buffer, ByteCount* actualCount)
{
    if (actualCount)
        *actualCount = 0;
    if (!buffer && requestCount > 0)
        return paramErr;
    std::unique_lock<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    int64_t size = 0;
    if (fork.image) {
        size = static_cast<int64_t>(fork.image->bytes.size());
    } else {
        const OSErr err = DataForkSize(fork.fd, &size);
        if (err != noErr)
            return err;
    }
    int64_t pos = 0;
    OSErr err = Position(positionMode, positionOffset, fork.mark, size, &pos);
    // A start past the end transfers nothing but still moves the mark to the end.
    if (err != noErr) {
        if (err == eofErr)
            SetMark(forkRefNum, fork.fd, pos);
        return err;
    }
    // With size 100, mark 90 and a request of 20, wanted is 10: ten bytes are read, the mark
    // becomes 100 and the result is eofErr with an actual count of 10.
    const int64_t wanted = std::min<int64_t>(requestCount, size - pos);
    int64_t done = 0;
    if (fork.image) {
        if (wanted > 0)
            std::memcpy(buffer, fork.image->bytes.data() + pos, static_cast<size_t>(wanted));
        done = wanted;
    } else {
        // The image has to be copied under the lock, but a data read may block, so other forks
        // stay usable meanwhile.
        lock.unlock();
        while (done < wanted) {
            const ssize_t n = pread(fork.fd, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(wanted - done),
                                    static_cast<off_t>(pos + done));
            if (n < 0) {
                if (korvane::AskAgainAfter(errno))
                    continue;
                err = static_cast<OSErr>(FSForkStatusFromErrno(errno));
                break;
            }
            if (n == 0)
                break; // the file shrank under us
            done += n;
        }
        lock.lock();
    }
    // After a failure part-way, the mark and the count still cover the bytes that did arrive.
    SetMark(forkRefNum, fork.fd, pos + done);
    if (actualCount)
        *actualCount = static_cast<ByteCount>(done);
    // Covers both a request running past the end and a file that shrank during the read. A request
    // for 0 bytes at the end is noErr.
    if (err == noErr && done < static_cast<int64_t>(requestCount))
        err = eofErr;
    return err;
}

OSErr FSWriteFork(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset, ByteCount requestCount,
                  const void* buffer, ByteCount* actualCount)
{
    if (actualCount)
        *actualCount = 0;
    if (!buffer && requestCount > 0)
        return paramErr;
    std::unique_lock<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    if (!fork.writable)
        return wrPermErr;
    int64_t size = 0;
    if (fork.image) {
        size = static_cast<int64_t>(fork.image->bytes.size());
    } else {
        const OSErr err = DataForkSize(fork.fd, &size);
        if (err != noErr)
            return err;
    }
    int64_t pos = 0;
    OSErr err = Position(positionMode, positionOffset, fork.mark, size, &pos);
    // A write may start at the end at most, so it never leaves a gap; beyond that it returns
    // eofErr, writes nothing and moves the mark to the end. Use FSSetForkSize to extend the fork
    // first.
    if (err != noErr) {
        if (err == eofErr)
            SetMark(forkRefNum, fork.fd, pos);
        return err;
    }
    int64_t done = 0;
    if (fork.image) {
        // Checked before the image is touched, so a write that would pass the limit changes
        // nothing, not even in part.
        if (pos + static_cast<int64_t>(requestCount) > kFSMaxResourceForkSize)
            return dskFulErr;
        auto& bytes = fork.image->bytes;
        // Grows only by the part that overhangs: 20 bytes at position 90 of a 100-byte fork make
        // it 110. The attribute itself is written later by StoreResourceFork.
        if (pos + static_cast<int64_t>(requestCount) > static_cast<int64_t>(bytes.size()))
            bytes.resize(static_cast<size_t>(pos + requestCount));
        if (requestCount > 0) {
            std::memcpy(bytes.data() + pos, buffer, requestCount);
            fork.image->dirty = true;
        }
        done = requestCount;
    } else {
        lock.unlock();
        while (done < static_cast<int64_t>(requestCount)) {
            const ssize_t n = pwrite(fork.fd, static_cast<const uint8_t*>(buffer) + done,
                                     static_cast<size_t>(requestCount - done), static_cast<off_t>(pos + done));
            if (n < 0) {
                if (korvane::AskAgainAfter(errno))
                    continue;
                err = static_cast<OSErr>(FSForkStatusFromErrno(errno));
                break;
            }
            done += n;
        }
        lock.lock();
    }
    // If pwrite fails after some bytes, the mark stands behind those already written and err tells
    // why it stopped.
    SetMark(forkRefNum, fork.fd, pos + done);
    if (actualCount)
        *actualCount = static_cast<ByteCount>(done);
    return err;
}

// Reads at the mark and advances it, so repeated calls walk through the fork. *count is replaced
// by the number of bytes read, on errors from FSReadFork as well; a negative count is refused and
// left as it is.
OSErr FSRead(int16_t refNum, int32_t* count, void* buffer)
{
    if (!count || *count < 0)
        return paramErr;
    ByteCount actual = 0;
    const OSErr err = FSReadFork(refNum, fsAtMark, 0, static_cast<ByteCount>(*count), buffer, &actual);
    *count = static_cast<int32_t>(actual);
    return err;
}

OSErr FSWrite(int16_t refNum, int32_t* count, const void* buffer)
{
    if (!count || *count < 0)
        return paramErr;
    ByteCount actual = 0;
    const OSErr err = FSWriteFork(refNum, fsAtMark, 0, static_cast<ByteCount>(*count), buffer, &actual);
    *count = static_cast<int32_t>(actual);
    return err;
}

// ---------------------------------------------------------------------------------------
// Marks and sizes

OSErr FSGetForkPosition(FSIORefNum forkRefNum, int64_t* position)
{
    std::lock_guard<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    // The stored mark is returned unchecked, so it can exceed the size if another reference has
    // shortened the fork.
    if (position)
        *position = fork.mark;
    return noErr;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset)
{
    std::lock_guard<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    int64_t size = 0;
    if (fork.image) {
        size = static_cast<int64_t>(fork.image->bytes.size());
    } else {
        const OSErr err = DataForkSize(fork.fd, &size);
        if (err != noErr)
            return err;
    }
    int64_t pos = 0;
    const OSErr err = Position(positionMode, positionOffset, fork.mark, size, &pos);
    // eofErr still moves the mark: asking for 150 in a 100-byte fork leaves it at 100 and returns
    // the error.
    if (err == noErr || err == eofErr)
        SetMark(forkRefNum, fork.fd, pos);
    return err;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, int64_t* forkSize)
{
    std::lock_guard<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    int64_t size = 0;
    if (fork.image) {
        size = static_cast<int64_t>(fork.image->bytes.size());
    } else {
        const OSErr err = DataForkSize(fork.fd, &size);
        if (err != noErr)
            return err;
    }
    if (forkSize)
        *forkSize = size;
    return noErr;
}

OSErr FSSetForkSize(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset)
{
    std::lock_guard<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    if (!fork.writable)
        return wrPermErr;
    int64_t size = 0;
    if (fork.image) {
        size = static_cast<int64_t>(fork.image->bytes.size());
    } else {
        const OSErr err = DataForkSize(fork.fd, &size);
        if (err != noErr)
            return err;
    }
    int64_t newSize = 0;
    // Unbounded, since a size past the present end is how a fork grows. A result below zero is
    // still posErr.
    const OSErr err = Position(positionMode, positionOffset, fork.mark, size, &newSize, false);
    if (err != noErr)
        return err;
    if (fork.image) {
        if (newSize > kFSMaxResourceForkSize)
            return dskFulErr;
        if (newSize != size) {
            // Growing fills the new bytes with zeros, as ftruncate does for a data fork.
            fork.image->bytes.resize(static_cast<size_t>(newSize));
            fork.image->dirty = true;
        }
    } else if (newSize != size) {
        int rc;
        do
            rc = ftruncate(fork.fd, static_cast<off_t>(newSize));
        while (rc != 0 && korvane::AskAgainAfter(errno));
        // EFBIG, a size beyond what the file system or process limit allows, is reported like a
        // full disk.
        if (rc != 0)
            return static_cast<OSErr>(FSForkStatusFromErrno(errno == EFBIG ? ENOSPC : errno));
    }
    // Cutting a 100-byte fork to 60 with the mark at 80 moves the mark to 60. Marks of other
    // references stay put until Position next finds them past the end.
    if (fork.mark > newSize)
        SetMark(forkRefNum, fork.fd, newSize);
    return noErr;
}

OSErr GetFPos(int16_t refNum, int32_t* filePos)
{
    int64_t pos = 0;
    const OSErr err = FSGetForkPosition(refNum, &pos);
    if (err != noErr)
        return err;
    // A position that does not fit in 32 bits is an error rather than a truncated number, and
    // *filePos keeps its value.
    if (pos > INT32_MAX)
        return fileBoundsErr;
    if (filePos)
        *filePos = static_cast<int32_t>(pos);
    return noErr;
}

OSErr SetFPos(int16_t refNum, int16_t posMode, int32_t posOff)
{
    return FSSetForkPosition(refNum, static_cast<uint16_t>(posMode), posOff);
}

OSErr GetEOF(int16_t refNum, int32_t* logEOF)
{
    int64_t size = 0;
    const OSErr err = FSGetForkSize(refNum, &size);
    if (err != noErr)
        return err;
    if (size > INT32_MAX)
        return fileBoundsErr;
    if (logEOF)
        *logEOF = static_cast<int32_t>(size);
    return noErr;
}

OSErr SetEOF(int16_t refNum, int32_t logEOF)
{
    // Tested first, so a negative size gives posErr even for an unknown or read-only reference.
    if (logEOF < 0)
        return posErr;
    return FSSetForkSize(refNum, fsFromStart, logEOF);
}

OSErr FSGetForkRefInfo(FSIORefNum forkRefNum, Boolean* isResourceFork, int8_t* permission, uint64_t* device,
                       uint64_t* inode)
{
    std::lock_guard<std::mutex> lock(gLock);
    OpenFork fork;
    if (!Lookup(forkRefNum, &fork))
        return rfNumErr;
    if (isResourceFork)
        *isResourceFork = fork.resource;
    // Reports the access obtained, not the one requested: an fsCurPerm open that fell back to
    // reading shows fsRdPerm, and fsWrPerm shows fsRdWrPerm.
    if (permission)
        *permission = fork.writable ? fsRdWrPerm : fsRdPerm;
    if (device)
        *device = fork.dev;
    if (inode)
        *inode = fork.ino;
    return noErr;
}
