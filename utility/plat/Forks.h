// Open forks: the data fork and the resource fork of a file, read and written through
// 16-bit reference numbers.
//
// How forks map onto a POSIX file system:
// - The data fork is the file's contents. An open data fork is a file descriptor; reads
//   and writes go through pread/pwrite at the reference's own mark, sizes through
//   fstat/ftruncate.
// - The resource fork is the extended attribute user.com.apple.ResourceFork (the classic
//   resource-fork bytes). An open resource fork is held in memory: loaded when the first
//   reference to it opens, shared by every reference open on the same file, and written
//   back whole (one fsetxattr, so the stored fork is always either the old or the new one)
//   by FSFlushFork and by closing a reference that wrote to it. An empty resource fork is
//   stored as no attribute at all. A fork that does not fit the file system's attribute
//   limit fails to flush with dskFulErr and the stored fork stays as it was; the memory
//   copy then returns to the stored bytes as well, so a later flush cannot write the
//   refused bytes after all. A resource fork never grows past kFSMaxResourceForkSize.
// - A reference number is the file descriptor the fork was opened on (always 3 or more),
//   so FileReferenceToFSSpec of utility/FileRefs.h works with it. tmfoErr when the
//   descriptor does not fit 16 bits.
// - Only regular files have forks: a folder gives notAFileErr, a symbolic link (an alias
//   file) is not followed and gives notAFileErr too, as do devices, pipes and sockets
//   (which are never opened in a way that could block).
// - Position modes: fsAtMark (the offset is ignored), fsFromStart, fsFromLEOF (the offset
//   counts from the end, normally <= 0) and fsFromMark; the cache hints (pleaseCacheMask,
//   noCacheMask) and the other high bits are accepted and ignored. A position before the
//   start gives posErr; a position past the end gives eofErr and leaves the mark at the
//   end. A read that reaches the end moves the bytes there are and returns eofErr.
// - The calls taking 32-bit sizes and positions give fileBoundsErr for a fork of 2 GiB
//   or more where a value would not fit.
//
// While a fork is open the catalogue reports its file as busy (FSSetOpenForkProbe).
// All calls are thread-safe. Out-parameters given as NULL are not written.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Status.h"

#include <cstdint>

typedef int16_t FSIORefNum;
typedef uint32_t ByteCount;

// The name of the extended attribute that holds a file's resource fork.
#define kResourceForkXattrName "user.com.apple.ResourceFork"

// The largest resource fork kept here (the largest extended attribute Linux allows).
enum : int64_t { kFSMaxResourceForkSize = 65536 };

// Open permissions.
enum : int8_t {
    fsCurPerm = 0,    // read and write when allowed, else read only
    fsRdPerm = 1,     // read only
    fsWrPerm = 2,     // read and write
    fsRdWrPerm = 3,   // read and write
    fsRdWrShPerm = 4, // read and write
};

// Position modes and cache hints.
enum : uint16_t {
    fsAtMark = 0,
    fsFromStart = 1,
    fsFromLEOF = 2,
    fsFromMark = 3,
    pleaseCacheMask = 0x0010,
    noCacheMask = 0x0020,
    rdVerifyMask = 0x0040,
};

// ---------------------------------------------------------------------------------------
// Opening and closing

// The Unicode fork names: the data fork's is empty, the resource fork's "RESOURCE_FORK".
OSErr FSGetDataForkName(HFSUniStr255* dataForkName);
OSErr FSGetResourceForkName(HFSUniStr255* resourceForkName);

// Opens the fork named (data or resource; any other name errFSForkNotFound) of the item.
// fnfErr for a missing item, notAFileErr for one that is not a regular file, permErr when
// the permission is refused.
OSErr FSOpenFork(const FSRef* ref, uint32_t forkNameLength, const UniChar* forkName, int8_t permissions,
                 FSIORefNum* forkRefNum);
OSErr FSpOpenDF(const FSSpec* spec, int8_t permission, int16_t* refNum);
OSErr FSpOpenRF(const FSSpec* spec, int8_t permission, int16_t* refNum);
OSErr HOpenDF(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission, int16_t* refNum);
OSErr HOpenRF(int16_t vRefNum, int32_t dirID, ConstStr255Param fileName, int8_t permission, int16_t* refNum);

// Closes the reference; a resource fork it wrote to is flushed first, and that status is
// returned (the reference is closed either way). rfNumErr for a number that is not open.
OSErr FSCloseFork(FSIORefNum forkRefNum);
OSErr FSClose(int16_t refNum);

// Writes the fork out: fsync for a data fork, the attribute for a changed resource fork.
OSErr FSFlushFork(FSIORefNum forkRefNum);

// ---------------------------------------------------------------------------------------
// Reading and writing

// Moves up to requestCount bytes after positioning (the mark ends after the last byte
// moved). A write to a reference opened read-only gives wrPermErr.
OSErr FSReadFork(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset, ByteCount requestCount,
                 void* buffer, ByteCount* actualCount);
OSErr FSWriteFork(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset, ByteCount requestCount,
                  const void* buffer, ByteCount* actualCount);

// At the mark; *count (>= 0, else paramErr) becomes the number of bytes moved.
OSErr FSRead(int16_t refNum, int32_t* count, void* buffer);
OSErr FSWrite(int16_t refNum, int32_t* count, const void* buffer);

// ---------------------------------------------------------------------------------------
// Marks and sizes

OSErr FSGetForkPosition(FSIORefNum forkRefNum, int64_t* position);
OSErr FSSetForkPosition(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset);
OSErr FSGetForkSize(FSIORefNum forkRefNum, int64_t* forkSize);
// Sets the fork's size to the position given (a larger size adds zero bytes); a mark past
// the new end moves to it.
OSErr FSSetForkSize(FSIORefNum forkRefNum, uint16_t positionMode, int64_t positionOffset);

OSErr GetFPos(int16_t refNum, int32_t* filePos);
OSErr SetFPos(int16_t refNum, int16_t posMode, int32_t posOff);
OSErr GetEOF(int16_t refNum, int32_t* logEOF);
OSErr SetEOF(int16_t refNum, int32_t logEOF);

// ---------------------------------------------------------------------------------------
// Facts about an open reference

// Whether the reference is a resource fork, its permission (fsRdPerm or fsRdWrPerm) and
// the identity of its file. rfNumErr for a number that is not open.
OSErr FSGetForkRefInfo(FSIORefNum forkRefNum, Boolean* isResourceFork, int8_t* permission, uint64_t* device,
                       uint64_t* inode);
