// Fork and file input and output: whole forks read into handles and written from
// buffers, appending and copying forks, padding, shifting a file's tail, searching a
// file's contents, reading up to a delimiter or a text, converting a text file's line
// endings, formatted writes into an open file, and reads and writes that give time to
// other work while they run.
//
// The forks are those of utility/plat/Forks.h (the data fork is the file, the resource
// fork the user.com.apple.ResourceFork attribute). Reads and writes are synchronous on
// this platform; the "asynchronous" calls move their bytes in chunks of
// kFSYieldChunkSize and give time between chunks as they would while waiting.
//
// Statuses made here: paramErr (-50) missing arguments, memFullErr (-108) no memory or a
// read over the whole-read limit, fnfErr (-43) not found or a folder where a file was
// needed, eofErr (-39) from the delimiter and text reads, -1 from FSPrintF, FRead and
// FWrite; the others are the file system's.
//
// Whole-fork reads (FSReadDataFork and friends, FSChangeLineEndings, the whole-file pass
// of FSpSearchFileContents) never take more than the whole-read limit, so that a large
// video is never loaded whole by accident: FSSetWholeReadLimit. Copying, appending and
// shifting go through a bounded buffer and take any size.
#pragma once

#include "utility/plat/Files.h"
#include "utility/plat/Forks.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

#include <cstdint>
#include <cstdio>

// The chunk of the yielding reads and writes, and of the copies.
enum : uint32_t { kFSYieldChunkSize = 65536 };

// The default whole-read limit: 256 MiB.
enum : int64_t { kFSDefaultWholeReadLimit = 256LL * 1024 * 1024 };

// Sets the most bytes a whole-fork read takes (0 or less restores the default); returns
// the previous limit.
int64_t FSSetWholeReadLimit(int64_t bytes);

// ---------------------------------------------------------------------------------------
// The give-time hook. Empty by default and set by nothing in this library. When set,
// FSWriteWithOptions (without option bit 1) and the files built from resources call it
// between the chunks of a write, with a parameter block describing the request (ioResult
// 1 while it runs, ioActCount the bytes written so far) and the context. Set it at
// start-up; it has no lock.

typedef void (*FSGiveTimeProcPtr)(HParmBlkPtr paramBlock, void* context);
extern FSGiveTimeProcPtr gFSGiveTimeProc;
extern void* gFSGiveTimeContextPtr;

// ---------------------------------------------------------------------------------------
// Whole forks. Handles are made in temporary memory; the caller disposes them.

// Reads the data fork from offset: length = the fork's size, or the limit when it is
// non-zero and smaller (the limit counts from the fork's start), less the offset.
// paramErr for a NULL reference or out; eofErr for an offset past the end.
OSErr FSReadDataFork(const FSRef* ref, int64_t offset, int64_t limit, Handle* outHandle);
OSErr FSpReadDataFork(const FSSpec* spec, int32_t offset, int32_t limit, Handle* outHandle);
OSErr FSpReadResourceFork(const FSSpec* spec, int32_t offset, int32_t limit, Handle* outHandle);

// Writes count bytes at the smaller of offset and the fork's size and makes the fork end
// right after them (cutting what was beyond). paramErr for a NULL reference, or a NULL
// buffer with a count.
OSErr FSWriteDataFork(const FSRef* ref, int64_t offset, const void* buffer, int64_t count);

// Writes count bytes at the smaller of offset and the end of the fork; the rest of the
// fork stays. A missing file is created (creator 'MPS ', type 'TEXT'; for the resource
// fork as a resource file). paramErr when spec or buffer is NULL or count is 0 or less.
OSErr FSpWriteDataFork(const FSSpec* spec, int32_t offset, const void* buffer, int32_t count);
OSErr FSpWriteResourceFork(const FSSpec* spec, int32_t offset, const void* buffer, int32_t count);

// A picture file: 512 zero bytes, then the picture, and nothing after it. A file that
// cannot be opened is created (creator 'ttxt', type 'PICT'). The handle's lock state is
// restored.
OSErr FSpWritePictureFile(const FSSpec* spec, Handle picture);

// Appends the source's data fork to the end of the destination's.
OSErr FSpAppendFileDataFork(const FSSpec* destination, const FSSpec* source);

// Copies the source's fork over the destination's, so that both hold the same bytes. A
// missing destination is created with the source's creator and type (fnfErr for a source
// folder).
OSErr FSpCopyFileDataFork(const FSSpec* source, const FSSpec* destination);
OSErr FSpCopyFileResourceFork(const FSSpec* source, const FSSpec* destination);

// Creates the destination with the source's creator and type (dupFNErr when it exists),
// then copies the resource fork and the data fork. fnfErr for a source folder. A
// destination made here is deleted again when a copy fails.
OSErr FSpCopyFileResourceAndDataFork(const FSSpec* source, const FSSpec* destination);

// Appends zero bytes up to the next multiple of blockSize (a power of two, else
// paramErr), then flushes the volume.
OSErr FSpPadFileDataFork(const FSSpec* spec, uint32_t blockSize);

// Converts the line endings of the whole data fork (TextHandleChangeLineEndings: 1 CR,
// 2 CR LF, 3 LF) and writes it back with its new length.
OSErr FSChangeLineEndings(const FSRef* ref, int32_t lineEndingType);
OSErr FSpChangeLineEndings(const FSSpec* spec, int32_t lineEndingType);

// The logical sizes of the data fork and the resource fork. Outs may be NULL.
OSErr FSpGetFileForkSize(const FSSpec* spec, int64_t* dataForkSize, int64_t* resourceForkSize);

// The offset of the first occurrence of the pattern in the data fork. The file is read
// whole when it fits (the caller's buffer, else a new handle), else in chunks of the
// caller's buffer or of the largest handle that leaves 32 KB free (else 4 bytes); a
// match that spans chunks is found. caseSensitive 0 ignores the case of A-Z. paramErr for
// a missing spec, pattern, length or out; fnfErr when the pattern does not occur.
OSErr FSpSearchFileContents(const FSSpec* spec, const void* pattern, uint32_t patternLength, void* buffer,
                            uint32_t bufferSize, Boolean caseSensitive, int64_t* outOffset);

// ---------------------------------------------------------------------------------------
// Open files and forks

OSErr FSFlushFile(int16_t refNum);
// At the mark; the count becomes the number of bytes moved.
OSErr FSReadDontCache(int16_t refNum, int32_t* ioCount, void* buffer);
OSErr FSWriteDontCache(int16_t refNum, int32_t* ioCount, const void* buffer);

// Option bits of FSWriteWithOptions and the yielding calls.
enum : uint32_t {
    kFSOptionCache = 1u << 0,       // ask for caching
    kFSOptionSynchronous = 1u << 1, // FSWriteWithOptions: never through the give-time hook
    kFSOptionYieldThreads = 1u << 2,
    kFSOptionHandleEvents = 1u << 3,
};

// Writes at the mark; with the give-time hook set and option bit 1 clear, in chunks with
// the hook called between them. outActualCount may be NULL.
OSErr FSWriteWithOptions(uint32_t options, int16_t refNum, const void* buffer, int32_t count, int32_t* outActualCount);

// The idle callback of the yielding calls.
typedef void (*FSYieldIdleProcPtr)(void* refCon);

// Reads or writes count bytes after positioning, in chunks. Whenever 10 ticks have passed
// since the last time: the idle callback (may be NULL) is called with refCon, with option
// bit 2 the thread yields, with option bit 3 pending events are handled (there is no
// event queue here: nothing to do).
OSErr FSReadYield(int16_t refNum, int16_t positionMode, int32_t positionOffset, int32_t count, int32_t* outActualCount,
                  uint32_t options, void* buffer, FSYieldIdleProcPtr idleProc, void* refCon);
OSErr FSWriteYield(int16_t refNum, int16_t positionMode, int32_t positionOffset, int32_t count, uint32_t options,
                   const void* buffer, FSYieldIdleProcPtr idleProc, void* refCon);

// Reads one record: up to *ioCount bytes from the mark. When the delimiter is among them
// at index i: *ioCount = i, *outFound = true and the mark just after the delimiter. Else
// *ioCount = 0, *outFound is not changed, the mark stays after the bytes read and the
// read's status (noErr or eofErr) is returned.
OSErr FSReadUntilDelimiter(int16_t refNum, void* buffer, int32_t* ioCount, uint8_t delimiter, Boolean* outFound);

// Positions the file just after the next occurrence of the text, reading chunks of up to
// *ioChunkSize bytes into the buffer; each chunk is searched on its own, so a text that
// spans two chunks is not found. At the end of the file without a match (eofErr) or on a
// read error the mark returns to where it was and *ioChunkSize becomes 0.
OSErr FSReadUntilText(int16_t refNum, void* buffer, int32_t* ioChunkSize, const void* text, uint32_t textLength,
                      Boolean* outFound);

// Moves everything from offset to the end of the file by delta bytes (growing: the file
// grows first and the tail moves from its end; shrinking: the tail moves from its front
// and the file is cut after). A tail of less than one byte does nothing; paramErr when
// the tail would move before the start. unused has no effect.
OSErr FSShiftData(void* unused, int16_t refNum, int64_t offset, int64_t delta);

// Copies count bytes from the source's mark to the destination's mark in pieces of at
// most bufferSize. Count 0 returns noErr; bufferSize 0 or a NULL buffer paramErr.
OSErr FSCopyForkData(int16_t sourceRefNum, int16_t destinationRefNum, int64_t count, void* buffer, uint32_t bufferSize);

// Reads min(count, bufferSize) bytes after positioning; when count was larger the mark
// moves on past the rest. outActualCount (may be NULL) receives the bytes read.
OSErr FSReadForkSkip(int16_t refNum, uint16_t positionMode, int64_t positionOffset, uint32_t count, uint32_t bufferSize,
                     void* buffer, uint32_t* outActualCount);

// A transfer buffer: 16 MB for wanted sizes above it, 4096 below it, else the wanted
// size rounded up to 4096. The caller's buffer when it is at least that large (handle
// -1); else a locked temporary handle, halving the size on failure while it stays at
// least 512 and above the caller's size; then the caller's buffer (memFullErr without
// one). Outs may be NULL.
OSErr FSCreateFileBuffer(uint32_t wantedSize, uint32_t unused, void* callerBuffer, uint32_t callerSize,
                         Handle* outHandle, void** outBuffer, uint32_t* outSize);
// The value of a caller's own buffer in place of a handle.
#define kFSCallerBufferHandle (reinterpret_cast<Handle>(static_cast<intptr_t>(-1)))
// Disposes a handle made by FSCreateFileBuffer (not 0 or -1).
void FSDeleteFileBuffer(Handle handle);

// Formats with ExpandFormat into 512 bytes (longer output is cut at 511) and writes the
// text at the mark. -1 for reference -1 or a NULL format; else the write's status.
OSErr FSPrintF(int16_t refNum, const char* format, ...);

// 0 when the C library's read or write moved exactly count bytes, else -1.
OSErr FRead(FILE* stream, uint32_t count, void* buffer);
OSErr FWrite(FILE* stream, uint32_t count, const void* buffer);

// For tests: the tick count the yielding calls read (NULL restores TickCount).
void FSSetTickSourceForTesting(uint32_t (*ticks)());
