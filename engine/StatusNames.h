// Names of status codes for log lines and alerts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tags/FailureCause.h"
#include "utility/plat/Status.h"

// The constant name of a status code (for example -6757 gives "kSkipErr"). A code
// without a name gives the operating system's error text for that number, or
// "<unknown error code>" when it has none.
//
// Without a buffer, or with size 0, the text is returned directly: a name is static
// text; the system text of an unknown code lives in a per-thread buffer that the
// thread's next such call overwrites. With a buffer and size > 0, at most size - 1
// characters are copied into it, always NUL-terminated, and the buffer is returned.
// Safe to call from any thread.
const char* GetErrorString(OSStatus code, char* buffer, size_t size);

// The constant name of a code, or NULL when the table has none.
const char* GetErrorName(OSStatus code);

// ---- statuses in messages to a user ----

// The name a message to a user gives a status: GetErrorString's, except for the file-system codes
// of the platform stand-ins that users meet (fnfErr, dskFulErr, permErr, ...), which the name
// table leaves to the system's text ("Unknown error -43") and which get their constant's name; the
// Ogg Vorbis module's codes 2001 to 2005, and any other number the system has no text for, are
// named by the number itself, never "Unknown error N" (their sentence comes from StatusCauseKey).
std::string StatusNameForMessage(OSStatus status);

// The system's words for a status that stands for one of its errors (a positive number, or a
// file-system code such as afpAccessDenied, which gives "Permission denied"), for log lines that
// say why an item could not be read; empty for any other status.
std::string StatusSystemWords(OSStatus status);

// Where a status comes from: most codes mean the same everywhere, but a web request's kParamErr
// and kFormatErr mean that its address is missing or not valid, and a file only read (a search)
// is refused permission to read it, not to change it, and meets the disk's error (EIO and the
// like, korvane::IsDiskReadError) while it is read.
enum class StatusCauseUse { kFile, kRequest, kRead };

// The string-table key of a short sentence that says in words why an operation failed with
// `status` (the file is gone, no permission, the disk is full, the file system is read-only,
// another program changed the file, the tag cannot be rewritten safely, the server could not be
// reached, the address is missing or not valid, the file is locked or in use by another program,
// a folder is at the name, the file's folder would not take the new file a change needs (whose
// sentence names that folder: SaveRefusalSubject), a new copy that cannot be given the file's
// owner (named likewise), a file cut short or whose header does not read, a file of no kind this
// program reads, a picture or a movie, which are read and never written (kReadOnlyKindErr), a
// change the file holds that the disk may not keep (kWriteUnconfirmedErr), a file left part-written
// (kPartWrittenErr), a file whose folder or share went away with it (kFolderGoneErr), a field,
// frame, track number or archive entry looked for that is not there (kNotFoundErr: told so, never
// as damage, which only what the tag library noted tells), a tool's copy of a file that could not
// be written (kCopyNotWrittenErr, naming the system's words), the Ogg Vorbis module's codes 2001
// to 2005), or NULL for a status without one. Positive statuses are the system's error numbers.
const char* StatusCauseKey(OSStatus status, StatusCauseUse use);

// Whether a failure told with `cause` (SaveRefusalCause's answer) is told as the file no longer
// being there (fnfErr, dirNFErr, nsvErr, ENOENT, ENOTDIR): the statuses a file's folder going
// away with it (kFolderGoneErr) is told in the place of.
bool TellsFileGone(OSStatus cause);

// How a read that the system failed with the error number `err` is told: as the disk's failure
// (kReadErr) for the disk's numbers and the connection's (korvane::IsDiskReadError), and where no
// number is known (0); else by kSystemReadErr, whose sentence takes the system's words for the
// number (ReadFailureWords) as its %1; a read given up for a stop (korvane::GivenUpForStop) is
// kCanceledErr, no failure of the file. Every message about a failed read words it through here.
OSStatus ReadFailureStatus(int err);
// The system's words for the number of a failed read (empty for 0).
std::string ReadFailureWords(int err);

// The status a refused save of the file at `path` is told with: kMismatchErr (another program
// changed the file after it was read: the user may be asked what to do) while something is at the
// path; fnfErr once nothing is (the file is gone: nothing to save over or revert to), also for the
// refusals a writer gives a file it cannot find or open again (kOpenErr, ENOENT). Other statuses
// pass unchanged.
OSStatus SaveRefusalStatus(OSStatus status, const char* path);

// Causes that no reader returns: a file of no kind this program reads (notes, a cue sheet), a
// picture that holds no camera data (the only tags this program reads in pictures), and a tool's
// copy of a file (a copy, or a move to another disk) that the system failed to make, write, flush,
// close or put in place, for another reason than a full disk (told with the system's words for
// the number of the step that failed).
inline constexpr OSStatus kNotMediaFileErr = kNotReadableErr;
inline constexpr OSStatus kNoPictureDataErr = kIncompatibleErr;
inline constexpr OSStatus kCopyNotWrittenErr = kCollisionErr;

// The status whose cause sentence tells why a tool or a save could not handle the file at `path`
// with `status`, for the refusals that do not say it themselves. For a refused write (kOpenErr, a
// writer's failed write or temporary file, EACCES, EPERM) the file looked at now gives fnfErr when
// it is gone, EISDIR for a folder, EROFS on a read-only file system, fLckdErr for a file with the
// immutable (or append-only) flag, EACCES when this process may not read and write it. For a file
// that could not be opened or read as its kind (kOpenErr, a header that did not read, a file cut
// short, a tag that does not read safely, an unknown kind: kSignatureErr, kSizeErr, kOverrunErr,
// kMalformedErr, kReadErr, kRangeErr, kTypeErr, kUnsupportedErr, ...) it gives kBeingWrittenErr
// while another program has the file open for writing (the file may not hold its header yet),
// kEmptyFileErr for an empty file; then what the reader or writer noted beside that status in its
// last failure on `path` (the tag library's FailureCause): kChangedWhileReadErr where another
// program changed the file while it was read, kMismatchErr where it had changed it before an update
// began (the writer met the other program's file), kOverrunErr for a file cut short, kSignatureErr for
// one of another kind than its name says, kFileTooLargeErr or kChangeTooLargeErr for a file that is
// or would become larger than its kind's reader or writer takes, kSizeFormNotReadErr; then
// kNoPictureDataErr for a picture without camera data, kNotMediaFileErr for a file of no kind this
// program reads. A kReadErr with nothing noted is a read the disk failed; one noted with a number
// that is not the disk's (EPERM from a share) gives kSystemReadErr. The Ogg Vorbis save's -1 and
// 2002 give what its writer noted of the write that failed beside them (kWriteErr for the disk's
// failure, ENOSPC for a full disk, ...) once the file is found there. Any other status (among
// them the writers' kFolderRefusedNewFileErr, kOwnerNotKeptErr and kGroupNotKeptErr), or one whose
// cause the file does not show, is returned as it is. The status the caller compares stays
// `status`: this one only chooses the message's words.
OSStatus SaveRefusalCause(OSStatus status, const char* path);

// The same, for a failure whose cause the tag library noted beside it (`noted`, which a road hands
// on with its status: NotedFailureCause) where the path's last entry may be another's by now, or
// where the road gives the failure a status of its own (the Music Converter's kTypeErr for every
// source that does not open): the words are those of the failure the tag library met (its status
// and cause), never a guess from the status handed on.
OSStatus SaveRefusalCause(OSStatus status, const char* path, const korvane::tags::FailureCause& noted);

// What the tag library noted beside `status` in its last failure on the file at `path`
// (FailureCauseOf), for a road that hands the failure on: an empty cause (status noErr) where that
// failure's status is another, or nothing failed.
korvane::tags::FailureCause NotedFailureCause(OSStatus status, const char* path);

// The words a message gives a failure of the file at `path` with `status`, beside which the tag
// library noted `noted`: the one way every message, log line and window tells it.
struct FailureWords {
    OSStatus cause = noErr;    // SaveRefusalCause's answer
    const char* key = nullptr; // the string-table key of its sentence (StatusCauseKey), NULL for none
    std::string subject;       // what the sentence takes as its %1 (SaveRefusalSubject)
};
FailureWords FileFailureWords(OSStatus status, const char* path, const korvane::tags::FailureCause& noted,
                              StatusCauseUse use);
// The same with what the tag library noted beside `status` for `path` (NotedFailureCause).
FailureWords FileFailureWords(OSStatus status, const char* path, StatusCauseUse use);

// What the cause sentence of the file at `path`, refused with `cause` (SaveRefusalCause's answer),
// takes as its %1: for kFolderRefusedNewFileErr the folder the new file was to be made in (that of
// the file a link at `path` leads to), as native path bytes; for kOwnerNotKeptErr the name of the
// file's owner, for kGroupNotKeptErr that of its group (the number where the system has no name for
// it); for kSystemReadErr the system's words for the number of the read it failed, for
// kCopyNotWrittenErr those of the step of the copy it failed; for
// kFileTooLargeErr and kChangeTooLargeErr the size limit in bytes, its digits grouped by
// commas; empty for any other cause, or without a path.
std::string SaveRefusalSubject(OSStatus cause, const char* path);
// The same, with the cause the tag library noted (the number of the read, the limit) given.
std::string SaveRefusalSubject(OSStatus cause, const char* path, const korvane::tags::FailureCause& noted);

// What a change that failed with `status` left in its file: the file as it was (most failures),
// the change, which the disk may not keep (kWriteUnconfirmedErr), or part of it (kPartWrittenErr).
// A message about the failure says it before the cause, never "left as it was" where it was not.
enum class FailedChangeLeft { kFileAsItWas, kChangeUnconfirmed, kPartWritten };
FailedChangeLeft WhatFailedChangeLeft(OSStatus status);
// The same for a change tried again by an editor whose change before it left `before`: one that
// fails with the file as it found it leaves what the one before left (a file part-written is
// still part-written; a change the disk may not keep is still in the file).
FailedChangeLeft WhatFailedChangeLeft(OSStatus status, FailedChangeLeft before);

// Every key StatusCauseKey answers, for the string tables' tests.
std::vector<const char*> StatusCauseKeys();
