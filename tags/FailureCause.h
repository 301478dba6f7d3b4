// What the status of a failed open or update of a file cannot say by itself.
//
// A reader returns the status its format fixes (an MP4 atom that runs past the file's end is
// kReadErr, as is a read the disk failed); the reader that tells the cases apart notes which one
// it met beside the status (`NoteFailureCause`). MediaFileOpen and MediaFileUpdate keep what was
// noted during the call, with its status, for the file's path (`FailureCauseScope`), so that the
// message of whoever shows the failure can tell a file cut short, or of another kind under a
// song's name, from a disk that failed. The status callers compare stays the reader's.
#pragma once

#include <cstdint>

#include "tags/FileUpdate.h"
#include "utility/StdioFiles.h"
#include "utility/plat/Status.h"

namespace korvane::tags
{

enum class FailureKind : uint8_t {
    kNone,
    // A structure of the file runs past its end: the file is cut short (or damaged).
    kCutShort,
    // The file does not begin as a file of the kind its name says.
    kOtherKind,
    // The file is larger than the reader takes (`limit` bytes).
    kOverSizeLimit,
    // The change would make the file larger than the writer writes (`limit` bytes).
    kChangeOverSizeLimit,
    // The file gives its sizes in a form the reader does not read (an MP4 atom of 64-bit size).
    kUnreadSizeForm,
    // The system failed a read of the file (`systemError`, any number: EIO and the like from the
    // disk or the connection to it, EPERM, EACCES, ... from a share), or gave the end of the file
    // before its size (EIO): what the file holds there is not known. Never noted for a file that
    // merely ends early.
    kDiskFailed,
    // A write, flush or rename of an update that the system failed, where the update's status
    // cannot say it (the Ogg Vorbis save's -1): `systemError` holds the status another writer
    // gives it (UpdateWriteFailure: kWriteErr for the disk's failure, ENOSPC for a full disk, ...).
    kWriteFailed,
};

struct FailureCause {
    OSStatus status = noErr; // the status the call returned
    FailureKind kind = FailureKind::kNone;
    int64_t limit = 0;
    // kDiskFailed: the errno of the read the system failed; kWriteFailed: the write's status (for
    // a tool's copy, kCopyNotWrittenErr, the errno of the step that failed).
    int systemError = 0;
    // The file at the path changed while it was opened and read (another program wrote it or put
    // another file in its place, or held the update lock while it was read): what the read met
    // may be the other program's half-written change, not the file's own state.
    bool changedWhileRead = false;
    // For an update: the file at the path was no longer the one the handle read when the update
    // began (another program changed or replaced it since).
    bool changedSinceRead = false;
};

// Notes, for the open or update under way on this thread, what its failure is beside its status.
// A later note of the same call replaces an earlier one.
void NoteFailureCause(FailureKind kind, int64_t limit = 0);

// Notes a read that failed (`read`, with the system's number, whatever it is) as kDiskFailed, and
// returns kReadErr, the status of such an open or update; a read that gave its bytes, or met the
// end of the file, notes nothing and returns `otherwise`. A reader calls it where a failed read
// decides what the file holds.
OSStatus NoteReadFailure(const korvane::ReadResult& read, OSStatus otherwise);

// Notes a write of an update that failed, for a writer whose status cannot say it (kWriteFailed):
// `cause` is the status another writer gives that failure (UpdateWriteFailure of its errno).
void NoteWriteFailure(OSStatus cause);

// For an open that looks at its file while another program holds the update lock (a writer at
// work): what it reads may be that writer's half-written change.
void NoteReadWhileLocked();

// For OpenRegularFile: the file that an open of `path` on this thread found there (the open's own
// fstat), which the FailureCauseScope of that path under way on the thread keeps as the file the
// call met first (`firstOpened`), so that the scope asks the path nothing of its own.
void NoteFileOpened(const char* path, const FileStamp& stamp);

// Held by MediaFileOpen and MediaFileUpdate across the call (one at a time on a thread: neither
// calls the other): starts with nothing noted, and at
// `end` keeps the status with what was noted for `path` (a success forgets the path's entry). A
// call that failed after one of its reads or writes was given up for a stop (korvane::AskAgainAfter)
// ends with kCanceledErr, and keeps nothing: the file is as it was (unless the update had begun to
// write it: kPartWrittenErr and kWriteUnconfirmedErr stay).
// With `watchChange` (an open), it also tells whether the file at the path changed during the
// call: the file its first open of the path found (NoteFileOpened) against the path at the end,
// by identity, size and dates. A call that opened nothing there read nothing there: it is not told
// as changed.
class FailureCauseScope
{
  public:
    FailureCauseScope(const char* path, bool watchChange);
    ~FailureCauseScope();
    FailureCauseScope(const FailureCauseScope&) = delete;
    FailureCauseScope& operator=(const FailureCauseScope&) = delete;
    OSStatus end(OSStatus status);
    // For an update whose handle finds, before writing, that the file at the path is no longer the
    // one it read.
    void noteChangedSinceRead() { changedSinceRead_ = true; }
    // The file that the call's first open of the path found, or null where it opened none.
    const FileStamp* firstOpened() const { return firstOpened_.valid ? &firstOpened_ : nullptr; }

  private:
    friend void NoteFileOpened(const char* path, const FileStamp& stamp);
    const char* path_;
    bool watchChange_;
    bool ended_ = false;
    bool changedSinceRead_ = false;
    uint64_t givenUpAtStart_; // the thread's calls given up for a stop before this one
    FileStamp firstOpened_;
    FailureCauseScope* previous_;
};

// What was kept for the last open or update of `path` in this process that failed; a cause with
// status noErr where none failed since (or the entry is long gone: a few hundred are kept).
FailureCause FailureCauseOf(const char* path);

} // namespace korvane::tags
