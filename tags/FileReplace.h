// Writing a file anew beside the original and putting it in the original's place
// in one atomic step. Used by every writer that writes a file anew (Ogg Vorbis, FLAC,
// and the byte-range updates of MP3, MP4 and AIFF/WAVE), by the folder listings that
// leave temporaries out and by the tools' transfers: the new
// file is created exclusively in the same folder, receives the original's owner,
// group, permissions and extended attributes, is flushed to disk, and only then
// renamed over the original. Every failure leaves the original untouched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "utility/StdioFiles.h"
#include "utility/plat/Status.h"

namespace korvane::tags
{

// The folder a path lies in ("." for a bare name).
std::string FolderOf(const std::string& path);

// The path with every symbolic link resolved (so that a link keeps pointing at the
// rewritten file). Returns 0 or the system error number.
int ResolveFilePath(const char* path, std::string* outReal);
// The same for the path of the file open at `fd` (`opened` its fstat): the name the kernel keeps
// for the open file (/proc/self/fd) stands for the resolved path where `path` still leads to that
// file (the same name, or the same device and inode by a stat of `path`), without asking about
// every part of the path; elsewhere (no /proc, a file moved, replaced or removed since it was
// opened) the path is resolved as ResolveFilePath does.
int ResolveOpenFilePath(const char* path, int fd, const struct stat& opened, std::string* outReal);

// Creates the temporary file of one update beside `base`: "." + the name of `base` + "-" + the
// process id + "-" + a random part, exclusively (O_EXCL, no link followed, mode 0600), for
// reading and writing, marks it with kUpdateTempAttribute naming this process and holds a
// writer's lock on it until the descriptor is closed (TakeWriterLock; none on a file system
// without locks). Where the file system can, the file is
// marked before it has a name, so that no kill leaves it unmarked; elsewhere it is marked at once
// after it is made (a file system without marks keeps none). The leading "." keeps it out of every
// folder walk. Two writers of one file, in one process or in two, never share a name. Returns the
// open descriptor, or -errno.
int CreateUpdateTempFile(const std::string& base, std::string* outPath);

// Every temporary file of an update carries this extended attribute until it has its final name,
// so that one a killed update left behind is known as such and never taken for a file of the
// user's. Its value names the process that made it: the boot id, the process id and the
// process's start time ("<boot id>:<pid>:<start>"); the files of earlier versions carry "1".
// A file is a temporary only where both its name (HasUpdateTempNameShape) and this mark say so:
// a file without the mark is the user's, whatever its name, and is never removed nor hidden
// (on a file system that keeps no marks, a killed update's temporary therefore stays in sight).
inline constexpr char kUpdateTempAttribute[] = "user.org.korvane.update-temp";

// The mark of a temporary made by this process, as kUpdateTempAttribute holds it. The tools'
// temporaries are marked the same way, under attributes of their own.
std::string OwnTempMark();

// Gives the open file `fd` this process's mark (0), or takes it away again (best effort). 0 or the
// system's error number (ENOTSUP where the file system keeps no marks).
int MarkAsUpdateTemp(int fd);
void UnmarkUpdateTemp(int fd);

// How taking a writer's lock went (TakeWriterLock):
// - Taken: held through the descriptor given, or through *lockFd, until it is let go or that
//   descriptor's last copy closes.
// - Held: another writer or program holds a lock on the file (EWOULDBLOCK), or holds a lease that
//   an open for writing would have to wait out.
// - NoLocks: the file system keeps no advisory locks (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL, and any
//   other error flock is not known to give).
// - CannotTell: the file system gives the exclusive lock only through a descriptor open for
//   writing (EBADF: NFS emulates flock with whole-file byte-range locks, and a write lock needs
//   such a descriptor), and none is to be had: no reopen was asked for, or the file cannot be
//   opened so (a folder, a file the caller may not write), or flock refuses even that one.
enum class WriterLock { Taken, Held, NoLocks, CannotTell };

// The one way a writer's exclusive advisory lock (flock, without waiting) is taken on the file
// open at `fd`: on `fd` itself, or, where the file system gives it only through a descriptor open
// for writing and `lockFd` is given, on a descriptor of the same file opened for reading and
// writing here (reached through `fd`, not a name, checked to be the same regular file, with an
// open file description of its own; the open never waits on another program's lease), which is
// left in *lockFd for the caller to close once the lock is to go (-1 otherwise: only a Taken lock
// leaves a descriptor behind). A lock a look holds through `fd` (shared) is let go before that
// reopen, as it would stand in the way.
WriterLock TakeWriterLock(int fd, int* lockFd);

// The one rule for whether the writer of the temporary open at `fd` (a file, or a folder of the
// tools' own) is gone, so that the temporary may be removed: its mark (the extended attribute
// `attribute`, read through `fd`) must name a process that is gone, and no writer may hold its
// lock (TakeWriterLock; on success it is held until `fd` closes, or through *lockFd, left for the
// caller to close, else -1). Every writer holds that lock on its temporary while it works, from
// any machine that shares the folder (but for short spans in which only its mark keeps it, and so
// only from this machine: KeepTempForReading's change of descriptor, a conversion's tag write), so
// where the lock is to be had, the writer is gone; where another holds it, the writer is at work.
// A mark names a process of one machine: its boot id,
// process id and start time. Where the lock cannot tell (a file system without locks, or one that
// locks only through a descriptor open for writing where none can be had), the mark alone decides,
// and it tells only of this machine since it last started: a mark of this boot naming a process
// that is gone says the writer is gone (taken as one of this machine's, as every process sharing
// this boot id is); a mark of another boot may be that of a writer at work on another machine
// that shares the folder, so such a temporary is kept (one left by a run killed before this
// machine last started stays until it is removed by hand), and so is one with the "1" of earlier
// versions, which names no process. Unmarked: never gone.
bool TempWriterIsGone(int fd, const char* attribute, int* lockFd);

// Removes what killed updates left in `folder`: every file there named as a temporary of an update
// is (of whichever file of the folder, with or without the leading ".", which earlier versions did
// not write; their names may also end in "-" + digits alone), regular, owned by the caller, and
// whose writer is gone (TempWriterIsGone, of kUpdateTempAttribute, which takes the temporary's own
// lock: the look needs no lock of a song's). An unmarked file is never touched; nor is the
// temporary of a writer at work, where the lock or the mark can tell: on a file system whose
// locks cannot, the temporary of a writer on another machine that shares the folder is safe only
// because its mark's boot id is not this machine's (TempWriterIsGone). The folder is listed once;
// updates call it through LookForStaleUpdateTemps (FileUpdate.h), once per folder in a batch.
void RemoveStaleUpdateTemps(const std::string& folder);

// Whether the file at `path` is an update's temporary, live or left by a killed writer, and so
// never a file of the user's to list: named as a temporary is, regular, and marked with
// kUpdateTempAttribute.
bool IsUpdateTemporary(const std::string& path);
// The cheap first half of IsUpdateTemporary, from the name alone: whether it has the shape of a
// temporary's name.
bool HasUpdateTempNameShape(std::string_view name);

// The finished temporary `*tempFd` (named `tempPath`) held for reading only from here on: a
// descriptor for reading of the same file takes the place of `*tempFd` (closed, or `*stream`
// over it, then NULL), with the temporary's lock. Once the temporary has the song's name, no
// descriptor of this update has the song open for writing, so that the next writer's lease
// finds none. Where the file system gives the exclusive lock only through a descriptor open for
// writing (NFS, which gives no leases either), `*tempFd` stays as it is, holding the lock, so that
// no other writer takes the temporary for stale before it has the song's name. 0, or the system's
// error number (EEXIST where the name leads to another file now; nothing is closed then). Where the
// close of the descriptor that wrote the file fails (its last flush: the disk, or the connection to
// it, reported an error), the descriptor for reading has taken its place all the same and the close's
// error number is returned: the file is not known to hold what was written.
int KeepTempForReading(int* tempFd, const std::string& tempPath, FILE** stream = nullptr);

// Removes the temporary `tempPath` only when that name still leads to the open file `tempFd`
// (the same device and inode): never another writer's file that took the name.
void RemoveOwnTemp(int tempFd, const std::string& tempPath);

// Gives `dst` the owner and group of `old` (as fstat gave them); 0, or kOwnerNotKeptErr when the
// caller may not give it the owner and kGroupNotKeptErr when it may not give it the group, so that
// an update is refused rather than changing the file's owner or group (else the system error
// number of the fstat or fchown).
int GiveOwnerAndGroup(const struct stat& old, int dst);

// Gives `dst` the owner and group (kOwnerNotKeptErr, kGroupNotKeptErr when the caller may not), the access ACL (none
// when `src` has none, whatever `dst` inherited from its folder), the permission bits and the extended attributes of
// the open file `src` (a temporary's mark that `src` may still carry is not copied). Returns 0, kOwnerNotKeptErr,
// kGroupNotKeptErr or the system error number.
int CopyFileAttributes(int src, int dst);

// The folder of `path` flushed to disk (best effort: a rename already made stays made).
void SyncFolderOf(const std::string& path);

// Writes all of `length` bytes; returns 0 or the system error number.
using korvane::WriteAll;

// True when the two stat records name the same file.
inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace korvane::tags
