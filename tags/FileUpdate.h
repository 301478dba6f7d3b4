// How every tag writer puts its changes into a file, so that a full disk, a kill, another
// program's change and a failed step never leave a damaged file.
//
// - A writer describes the new file as the old one with some byte ranges replaced
//   (`FileEdit`). `ApplyFileEdits` decides in one place how that is written: in place when
//   every replacement has the length of what it replaces (the tag fits its old room) or the
//   file only loses bytes at its end; otherwise the new file is written beside the old one,
//   given the old one's owner, mode, access ACL (or none) and extended attributes, flushed,
//   read back and renamed over it, so that audio bytes are never moved inside the user's file.
// - That new file (the temporary) has a name of its own writer's (the process id and a random
//   part) and a mark naming its process; a writer removes or renames only the temporary it
//   made, checked by its descriptor, and takes another's for stale only when the process that
//   made it is gone (`RemoveStaleUpdateTemps`). An update looks for such leftovers in its file's
//   folder and removes every one of them there, of whichever file: once per folder in a batch of
//   updates (`UpdateBatch`: a command-line run, a tool's run, a multi-file save), else once for
//   the one update (`LookForStaleUpdateTemps`).
// - A handle opens its file once, as a regular file only (`OpenRegularFile`: a FIFO or a
//   device never blocks and is refused), and keeps what that one fstat said: identity, size,
//   modification and change times (`FileStamp`), taken under the shared advisory lock; a read
//   never waits for that lock, and one made while another holds it keeps a stamp by the bytes
//   it read instead. An update takes an exclusive advisory lock on the open file
//   (`FileUpdateLock`; 5 s of waiting at most, then fBsyErr), so that two writers of one file
//   take turns; under the lock the file is checked by its path and by the open descriptor, and
//   any difference gives kMismatchErr with nothing written. A second writer thus finds the first one's
//   change and is refused rather than writing over it. Where the file system has no flock,
//   the same check is made again at the last moment of each way of writing.
// - An update that writes a new file first checks that the caller may write the file itself
//   (a file the user may not write is never replaced through its folder) and that the new
//   file can keep the old one's owner and group; it keeps the old file's holes.
// - Tests stop an update at named steps (`SetFileUpdateStepHook`); a run with the
//   environment variable KORVANE_UPDATE_KILL_STEP=<step>[:<n>] kills itself at the n-th time
//   (default 1) that step is reached, with SIGKILL or the signal whose number
//   KORVANE_UPDATE_KILL_SIGNAL holds (a program that handles it goes on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "utility/StdioFiles.h"
#include "utility/plat/Status.h"

namespace korvane::tags
{

class KeptRead;

// A range of a file that a look read (`FileStamp::ranges`).
struct LookRange {
    int64_t offset = 0;
    int64_t length = 0;
};
inline constexpr size_t kLookRanges = 16;

// What a handle knows of its file from the time it was read.
struct FileStamp {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    // The change time as well: a same-size change whose modification time was put back
    // still moves it.
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    // Set when the handle read the file while another program held its lock (a look does not
    // wait for it): the dates are then those of no file, and what the look read stands for them
    // (the ranges of the file it read, at most kLookRanges of them, and their checksum) until an
    // update, holding the lock, finds the same bytes there (`SettleStamp`).
    bool byContent = false;
    // With byContent: the look read more than a stamp keeps (more than 4,096 reads apart from one
    // another, or ranges of more than 256 MiB in all), or could not read its bytes again, so that
    // no update can tell whether they are still there; its update is refused with fBsyErr, as
    // while the other program held the file, and a handle opened again reads the file anew.
    bool unverifiable = false;
    uint32_t rangeCount = 0;
    uint64_t checksum = 0;
    LookRange ranges[kLookRanges] = {};
};

FileStamp FileStampFromStat(const struct stat& st);
// The stamp of an open descriptor (invalid when fstat fails).
FileStamp FileStampOfDescriptor(int fd);
// The stamp of a path, following links (invalid when stat fails).
FileStamp FileStampOfPath(const char* path);
// The stamp of the new file `fd` that has just taken the old one's place (taken after the
// rename, which moves its change time); when it cannot be read, a valid stamp that matches no
// file, so that the handle's next update is refused rather than guessed.
FileStamp StampOfReplacement(int fd);
bool SameStamp(const FileStamp& a, const FileStamp& b);
// The same file, size and modification time, whatever its change time says (a change of its
// extended attributes or permissions moves that alone).
bool SameContentStamp(const FileStamp& a, const FileStamp& b);
// Whether both stamps are valid and of the same file with the same size (dates aside).
bool SameFileAndSize(const FileStamp& a, const FileStamp& b);

// Opens `path` as a regular file only: without blocking (O_NONBLOCK, so that a FIFO or a
// device never hangs the caller), then checked by fstat on the descriptor, whose result is
// left in *outStat (the one stat of the open; a handle keeps it as its stamp). Anything but
// a regular file gives kNotRegularFileErr with nothing left open. `forWriting` opens for
// reading and writing. Returns the descriptor (close-on-exec; one for writing back in
// blocking mode, one for reading left non-blocking, which reads of a regular file ignore), or -1
// with the status in *outErr: kNotRegularFileErr or the system's error number of the open.
inline constexpr OSStatus kNotRegularFileErr = notAFileErr;
int OpenRegularFile(const char* path, bool forWriting, struct stat* outStat, OSStatus* outErr);
// The same as a stdio stream ("rb" or "r+b").
FILE* OpenRegularStream(const char* path, bool forWriting, struct stat* outStat, OSStatus* outErr);
// The status a module gives for a file that OpenRegularFile could not open, from its *outErr:
// fnfErr where the file is gone, permErr (wrPermErr for writing, also on a read-only file
// system) where it may not be opened so, else kOpenErr (a FIFO or a device included).
OSStatus OpenRefusalStatus(OSStatus openErr, bool forWriting);

// A handle takes the stamp of the file it reads while no writer of this library is writing
// the file (the shared advisory lock). A write moves the file's dates before its bytes land, so
// a stamp taken in the middle of one would describe bytes the reader has not seen, and an
// update built on them would pass its check. These open as OpenRegularFile and
// OpenRegularStream do, take the lock before the open's fstat and keep it on the descriptor
// until `EndLook` lets it go (or the descriptor is closed), so that the bytes read meanwhile are
// those of the stamp, left in *outStamp. A look never waits: where the lock is held (by a writer
// of this library or by another program, whose lock says nothing about the bytes), the file is
// read at once and the stamp is one by content (`FileStamp::byContent`): every read of the
// descriptor on this thread through ReadAtMost is noted until `EndLook` (a read that goes on
// where the one before it ended joins it), which checks that the bytes read are still there and
// puts their ranges and checksum into the stamp (or, where they are not, gives a stamp that no
// file matches, so that an update is refused; where they are more than a stamp keeps, an
// unverifiable one). A file system without flock gives the plain stamp.
int OpenRegularFileForLook(const char* path, bool forWriting, struct stat* outStat, FileStamp* outStamp,
                           OSStatus* outErr);
FILE* OpenRegularStreamForLook(const char* path, bool forWriting, struct stat* outStat, FileStamp* outStamp,
                               OSStatus* outErr);
// Ends the look at `fd`: the shared lock goes, or the reads of a look without it are put into
// *stamp (the stamp the open gave). Every opener calls it once its reading is done, also on
// failure; one that closes the descriptor then needs it only for a stamp by content.
void EndLook(int fd, FileStamp* stamp);

// For an update that holds the exclusive lock on `fd` (or finds no locks on the file system):
// a stamp by content becomes the plain stamp of the file as it is now when `fd` is the file it
// names, of the size it says, and its ranges hold the bytes the look read (read again in steps
// of 1 MiB); otherwise kMismatchErr (or the system's error number of a failed read), the stamp
// unchanged. An unverifiable stamp of the same file and size gives fBsyErr. Any other stamp is
// left as it is (0).
OSStatus SettleStamp(FileStamp* stamp, int fd);

// While an object of this class lives on a thread, every OpenRegularFile of `path` on that
// thread checks that it opened the file with this device and inode number: a caller that took
// the path from an earlier listing finds out in the open's own fstat whether the file there is
// still the one listed. Another file there (the listed one was moved or replaced since) is not
// used: that open fails with ENOENT, and `mismatched` tells the caller to find the file again.
// With `firstOpenOnly`, only the first open of `path` is checked so: a caller that reads the file
// listed and may then change it leaves the opens of its update (which check the file against what
// the read found) and of a file the update wrote anew to the update.
class ExpectedFile
{
  public:
    ExpectedFile(const char* path, dev_t device, ino_t inode, bool firstOpenOnly = false);
    ~ExpectedFile();
    ExpectedFile(const ExpectedFile&) = delete;
    ExpectedFile& operator=(const ExpectedFile&) = delete;
    bool mismatched() const { return mismatched_; }
    // For OpenRegularFile: false (and marked) when `st`, the open's fstat of `path`, is another file.
    static bool Accepts(const char* path, const struct stat& st);
    // For OpenRegularFile: the open of `path` found nothing there, or no regular file (marked).
    static void NoteMissing(const char* path);

  private:
    const char* path_;
    dev_t device_;
    ino_t inode_;
    bool firstOpenOnly_;
    bool opened_ = false; // with firstOpenOnly: the first open was made
    bool mismatched_ = false;
    ExpectedFile* previous_;
};

// What every update of a file holds from its first check to its last step, taken on the
// descriptor the update reads the file through (open for reading only: the update's own
// writes go through `openForWriting`):
// - the exclusive advisory lock (flock, taken by TakeWriterLock). Writers of one file through this
//   library take turns: a second writer waits up to `kFileUpdateLockWait` milliseconds in all for
//   the first to finish (or for another program that holds the lock to let go), then is refused
//   with fBsyErr. Where the file system gives that lock only through a descriptor open for writing
//   (NFS emulates flock with whole-file byte-range locks: EBADF on the descriptor for reading), it
//   is taken through a descriptor of the file opened for writing for it alone. A file system
//   without flock (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL, ...) is written without the lock: the stamp
//   is then checked again as late as possible (before an in-place write's first byte, after its
//   last, and at the rename).
// - a read lease (F_SETLEASE, F_RDLCK), which the kernel refuses while any process has the file
//   open for writing: a song another program is still writing (an encoder, a download) is not
//   written (kBeingWrittenErr). Another program that opens the file for writing meanwhile breaks
//   the lease (its open waits until the update lets go); the update then ends refused before its
//   last step (`stillAlone`). Where no lease can be had for another reason (a file of another
//   user without CAP_LEASE, a network or FUSE file system, leases turned off), the update goes on
//   without it, as before; so does one on a file system without flock, where writers of this
//   library do not take turns and would break each other's leases, and one whose lock is held
//   through a descriptor for writing (which would count as a writer; NFS gives no leases). The
//   lease's break signal (SIGIO) is ignored unless the program handles it.
// An empty file is no song: its update is refused (kEmptyFileErr). With the file's path, what
// killed updates left in the file's folder goes (LookForStaleUpdateTemps: once per folder in a
// batch), whatever way the update then writes. Everything is let go when the object goes (or by
// `release`).
inline constexpr int kFileUpdateLockWait = 5000;
class FileUpdateLock
{
  public:
    FileUpdateLock() = default;
    ~FileUpdateLock() { release(); }
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;
    // 0; fBsyErr when another writer or program held the lock for the whole wait; kBeingWrittenErr;
    // kEmptyFileErr. With `settle`, the stamp is then settled (SettleStamp) under the lock. On
    // failure nothing is held. `path`, when given, is the file's path (links resolved or not).
    OSStatus acquire(int fd, FileStamp* settle = nullptr, const char* path = nullptr);
    // 0 while no other program has opened the file for writing since `acquire`; else
    // kBeingWrittenErr. Asked before an update's last step (the rename, the first byte in place).
    OSStatus stillAlone() const;
    // For an in-place write: asks stillAlone, lets go of the lease (an open for writing breaks any
    // lease, this update's own too) and opens the file at `path` for reading and writing, without
    // waiting on another program's lease (fBsyErr). kMismatchErr where the path leads to another
    // file than the one locked (or to none), else OpenRefusalStatus's answer (wrPermErr where it
    // may not be opened for writing).
    OSStatus openForWriting(const char* path, int* outFd);
    // The fstat of the locked file that `acquire` took once it held the lock and the lease (which
    // found the file not empty), so that the update need not ask again: true and *out, or false
    // where there is none (nothing held, or that fstat failed).
    bool lockedStat(struct stat* out) const;
    void release();

  private:
    int fd_ = -1;     // the flock
    int writer_ = -1; // the descriptor for writing that holds it, where the file system needs one
    int leased_ = -1; // the lease
    int file_ = -1;   // the descriptor the update reads
    bool statTaken_ = false;
    struct stat stat_ = {};
};

// The updates of one batch: a command-line run, a tool's run (the Music Converter's copies of the
// tags into its outputs among them), a multi-file save. While an object of this class lives on a
// thread, the updates made on that thread look for what killed updates left in a folder
// (RemoveStaleUpdateTemps, which lists the folder and removes every stale temporary there) once
// for each folder, the first time one of them writes there; the batch's later updates into that
// folder do not list it again. A batch opened while another lives on the same thread is part of
// that one. Its owner opens it around the batch's run and nothing longer, so that the next batch
// looks again. An update made outside any batch (one library call, a Quick Edit save) looks for
// itself.
class UpdateBatch
{
  public:
    UpdateBatch();
    ~UpdateBatch();
    UpdateBatch(const UpdateBatch&) = delete;
    UpdateBatch& operator=(const UpdateBatch&) = delete;
};

// What a handle's read leaves for the update of its file, so that the update neither opens nor
// reads the file again: the descriptor the handle read it through (its look ended: no lock held)
// and some of the bytes it read, its first 4 KiB and its last 128 bytes where the read took them.
// The update still takes its lock and lease on that descriptor and checks the handle's stamp
// against the descriptor and the path before it writes, so that a file another program changed
// or put in the place of the one read is refused as before; the bytes kept are of the file the
// stamp describes. A handle keeps one only while a batch of updates is open on its thread (a
// command-line run, a tool's run), which closes its handles as it goes, and while the process keeps
// fewer than kKeptReadBudget of them (at most a sixteenth of the soft limit of open files), so that
// a run or a window that holds thousands of handles stays within that limit: a handle beyond it,
// or opened outside a batch, closes its descriptor after its read and its update opens the file
// anew. A kept read serves one update: the handle lets it go once its update is done.
inline constexpr int kKeptReadBudget = 64;
class KeptRead
{
  public:
    // Takes over `fd`, open for reading the file of `size` bytes at `path`, where a handle may keep
    // it now; else nullptr, and `fd` is the caller's still.
    static KeptRead* Keep(int fd, int64_t size, const char* path);
    ~KeptRead();
    KeptRead(const KeptRead&) = delete;
    KeptRead& operator=(const KeptRead&) = delete;
    // Whether it was kept for an update of the file at `path` (the same words): a tag read from one
    // file and written into another is written by that one's own open.
    bool isFor(const char* path) const { return path && path_ == path; }
    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    // Hands the descriptor over to an update that closes it itself (a stream made of it); the bytes
    // kept stay.
    int release() { return std::exchange(fd_, -1); }
    // The bytes the read found at `offset`, kept where they fall in the first 4 KiB (from the start
    // on, without a gap) or are the file's last 128 bytes.
    void note(int64_t offset, const void* bytes, size_t count);
    // The same for a walk of a container's chunks or atoms, whose tag lies where the walk read it
    // whole: the last run of its reads, each going on where the one before it ended, is kept too
    // while it holds at most kRun bytes (a longer run is let go, and the next read begins another).
    void noteRun(int64_t offset, const void* bytes, size_t count);
    // `count` bytes at `offset` where they are kept: true and *out.
    bool bytesAt(int64_t offset, void* out, size_t count) const;
    // How many descriptors the handles of the process keep now.
    static int Count();

  private:
    KeptRead(int fd, int64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    static constexpr size_t kHead = 4096;
    static constexpr size_t kTail = 128;
    static constexpr size_t kRun = 256 * 1024;
    int fd_;
    int64_t size_;
    std::string path_;
    int64_t runOffset_ = 0;
    std::vector<uint8_t> run_;
    size_t headLength_ = 0;
    bool tailKept_ = false;
    uint8_t head_[kHead];
    uint8_t tail_[kTail];
};

// Opens the file at `path` for reading, for an update whose handle kept no descriptor of it: the
// descriptor, or -1 with *outStatus: kMismatchErr where no regular file is there any longer (the
// file read is gone), else OpenRefusalStatus's answer for reading. Whether it is still the file the
// handle read is the update's check under its lock, once its turn has come.
int OpenFileForUpdate(const char* path, OSStatus* outStatus);

// What killed updates left in the folder of the file at `realPath` (its links resolved) goes
// (RemoveStaleUpdateTemps): at once outside a batch, in a batch only where none of its updates has
// looked in that folder yet. Each listing it makes is reported as the step "temps-look".
void LookForStaleUpdateTemps(const std::string& realPath);

// Why the file at `path`, which could not be read as a song, may hold none yet: kBeingWrittenErr
// while another program has it open for writing (told by a read lease, as FileUpdateLock tells
// it; where the kernel gives no lease for another reason, this is not told), kEmptyFileErr for
// an empty file, else 0 (also where it cannot be opened).
OSStatus UnfinishedFileStatus(const char* path);

// 0 when the caller may write the file at `path` itself (faccessat with the effective ids);
// otherwise the system's error number (EACCES, EROFS, EPERM). An update that writes a new
// file in the folder asks this first, so that permission on the folder alone never lets it
// replace a file the caller may not write.
int CheckFileWritable(const char* path);

// The status of an update whose change needs the file written anew when the file's folder would
// not take the new file (the caller may write the file itself, but not make files in its folder):
// a change that fits in place is still written, one that does not cannot be, whatever the file's
// own permissions. Messages tell it apart from a refusal of the file itself.
inline constexpr OSStatus kFolderRefusedNewFileErr = kNotWritableErr;

// The status of an update whose new file could not be made beside the old one, from `created`,
// the -errno that CreateUpdateTempFile gave: kFolderRefusedNewFileErr where the folder refused it
// (EACCES, EPERM; the file itself was found writable before), else `otherwise`, the writer's own
// status for a failed temporary.
OSStatus NewFileRefusalStatus(int created, OSStatus otherwise);

// kMismatchErr unless both the path and the descriptor (when fd >= 0) still name the file
// the stamp was taken of, with the same size and modification time. An invalid stamp
// (nothing recorded) passes; a stamp by content that was not settled does not.
OSStatus CheckFileStamp(const FileStamp& stamp, const char* path, int fd);
// The same with the descriptor's fstat at hand (`opened`, such as FileUpdateLock::lockedStat gives).
OSStatus CheckFileStamp(const FileStamp& stamp, const char* path, const struct stat& opened);

// The status of an update that failed with `err` on the file it read through `fd`: kMismatchErr
// when the file was changed or replaced meanwhile (the failure then comes from that change: a
// file system may refuse to read a replaced file, ESTALE), else `err`. Changed means another file
// at the path (or none), or another size or modification time: a change of the change time alone
// (permissions, extended attributes, the mark an update gives the file it replaces) changes no
// byte, and a stat the system fails tells nothing.
OSStatus FailureOfUpdate(OSStatus err, const FileStamp& stamp, const char* path, int fd);

// The status of an update's read of its file that did not give its bytes (`read`): a file that
// ended before bytes its handle read there has become shorter since it was read: another
// program's change, kMismatchErr; a failed read, whatever its number (ReadFully's EIO for one
// that met the end before the file's size among them), is kReadErr, noted with its number
// (NoteReadFailure).
OSStatus UpdateReadFailure(const korvane::ReadResult& read);
// The same for a call that failed with `err` while the update looked at its file (an fstat, or the
// checksum of its ranges): a failure with that number, whatever it is.
OSStatus UpdateReadFailure(int err);
// The same for a read through the handle of a file that may have changed since it was read: where
// the file at `path`, or behind `fd`, is no longer the one `stamp` describes (FailureOfUpdate;
// a read through the handle of a file another program replaced fails with ESTALE), another
// program's change, kMismatchErr, whatever the read gave; else UpdateReadFailure's status.
OSStatus UpdateReadFailureOf(const korvane::ReadResult& read, const FileStamp& stamp, const char* path, int fd);
OSStatus UpdateReadFailureOf(int err, const FileStamp& stamp, const char* path, int fd);
// The status of an update's write, flush, close or rename that failed with `err`: kWriteErr where
// the disk, or the connection to it, failed it (korvane::IsDiskReadError); any other status as it
// is (ENOSPC and EDQUOT, a full disk, among them).
OSStatus UpdateWriteFailure(OSStatus err);

// One replaced range of the old file: `oldLength` bytes at `offset` become `bytes`.
// An insertion has oldLength 0; a removal an empty `bytes`.
struct FileEdit {
    int64_t offset = 0;
    int64_t oldLength = 0;
    std::vector<uint8_t> bytes;
};

// How ApplyFileEdits wrote the file.
enum class FileUpdateWay { Nothing, InPlace, Rewritten };

struct FileUpdateResult {
    FileUpdateWay way = FileUpdateWay::Nothing;
    FileStamp stamp;     // the file's stamp after the update
    int64_t newSize = 0; // the file's size after the update
};

// Writes the edits (sorted by offset, not overlapping, within the file) into the file at
// `path`, whose contents are read through `fd` (open for reading, and for writing when an
// in-place write may be needed). `stamp` is checked first (and again before a rename).
// Status: 0, kMismatchErr, kParamErr for edits that do not fit the file, kReadErr for a read the
// disk failed (UpdateReadFailure), kWriteErr for a write, flush, close or rename it failed
// (UpdateWriteFailure), or the system's error number of the failed step (ENOSPC for a full disk);
// on failure the file at `path` is as it was, but for two statuses of an in-place write:
// kWriteUnconfirmedErr, every new byte written but the close failed (the file holds
// the change, not known to be kept; *outResult tells it as for a success), and kPartWrittenErr, a
// write that failed midway and whose bytes could not all be put back (the file is part-written;
// *outResult gives its stamp and size as left, so that the handle's next update, made of the same
// ranges, writes the change whole over them rather than being refused as another program's file).
// What a writer tells ApplyFileEdits that it need not ask again:
// - `writableAsked`: the writer asked CheckFileWritable of the file itself for this update (and
//   refused it where it may not be written);
// - `kept`: the handle's kept read, whose descriptor is `fd`: the old bytes of a range written in
//   place are taken from the bytes it kept, where it kept them, once the stamp's check under the
//   lock has found the file as the handle read it.
struct FileEditsHelp {
    bool writableAsked = false;
    const KeptRead* kept = nullptr;
};
OSStatus ApplyFileEdits(const char* path, int fd, const FileStamp& stamp, std::vector<FileEdit>& edits,
                        FileUpdateResult* outResult, const FileEditsHelp& help = {});

// Whether ApplyFileEdits would write these edits in place into a file of `fileSize` bytes.
bool EditsFitInPlace(const std::vector<FileEdit>& edits, int64_t fileSize);

// Steps of an update, for tests: "lock-wait" (the update lock found held by another, once per
// update, before the wait), "write" (in place, before the first byte), "write-next"
// (between two ranges), "written" (in place, after the last), "temp-created", "copying" (halfway
// through the copy), "temp-written", "temp-synced", "rename" (just before the rename),
// "renamed" (just after it, the new file still marked), "temps-look" (a folder listed for what
// killed updates left, LookForStaleUpdateTemps), "open" (a file opened by OpenRegularFile or the
// open of a look, for reading or for writing), "read" (a look's open, its stamp taken).
typedef void (*FileUpdateStepHook)(const char* step, void* context);
void SetFileUpdateStepHook(FileUpdateStepHook hook, void* context);
// Reports a step to the hook and to the environment's kill request.
void FileUpdateStep(const char* step);

// Puts the finished temporary `tempFd` (named `tempPath`) in the place of the file at
// `realPath`, which the update read through `oldFd` as `stamp` describes it under `lock`,
// reporting the steps "rename" (before) and "renamed" (the new file has its final name, its
// mark not yet taken away). The stamp and the lease are checked last of all; then, where the
// file system swaps two names in one step, the two are swapped and the file swapped out must be
// the one read, unchanged: one another writer put there or changed after that check is swapped
// back and the update refused, so that another writer's reported success is never undone, lock
// or no lock. The file swapped out is marked as a temporary before the swap, so that a kill
// before it is removed leaves a marked temporary, never an unmarked copy of the song; where it
// cannot be marked, a plain rename follows the check. The new file's mark goes only once it has
// its final name: whatever moment a kill comes, every file with a temporary's name is marked,
// and the song is whole under its own name. The temporary is renamed only while its name still
// leads to `tempFd`. 0, kMismatchErr, kBeingWrittenErr or the system's error number; on failure
// the temporary is left for the caller to remove (RemoveOwnTemp).
OSStatus ReplaceFileWithTemp(int tempFd, const std::string& tempPath, const std::string& realPath, int oldFd,
                             const FileStamp& stamp, const FileUpdateLock& lock);

// Gives the new file `dst` the holes the old file `src` has in [from, to): each hole is
// punched at its place in the new file, shifted by `shift`, where the new file reads as
// zeros there (it is checked first). Best effort: a file system that cannot punch keeps the
// new file as it is.
void KeepHoles(int src, int dst, int64_t from, int64_t to, int64_t shift);

} // namespace korvane::tags
