/*
 * Reads, writes, copies, pads, searches and shifts the forks of files named by FSSpec or FSRef, or
 * already open under a reference number. The calls that take a file open its fork, hand the
 * reference number to a few shared helpers (ReadOpenFork, WriteAll, CopyRange) and close it on
 * success and failure alike, with FirstError keeping the earliest error. The calls that take a
 * reference number leave opening and closing to the caller, and several of them work from the
 * fork's current mark. Shared state is small: the limit on whole-fork reads, a replaceable tick
 * source for the yielding transfers, and the give-time hook that FSWriteWithOptions calls between
 * chunks.
 */
#include "utility/ForkIO.h"

#include "utility/LineEndings.h"
#include "utility/Memory.h"
#include "utility/Printf.h"
#include "utility/StdioFiles.h"
#include "utility/Text.h"
#include "utility/plat/Processes.h"
#include "utility/plat/Resources.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <sched.h>
#include <vector>

// While this is null, FSWriteWithOptions does a single write. When set, it is called before each
// chunk with gFSGiveTimeContextPtr as its second argument. Both are plain globals without locking,
// so set them before other threads start writing.
FSGiveTimeProcPtr gFSGiveTimeProc = nullptr;
void* gFSGiveTimeContextPtr = nullptr;

namespace
{

constexpr OSType kDefaultCreator = 0x4D505320;  // 'MPS '
constexpr OSType kDefaultFileType = 0x54455854; // 'TEXT'
constexpr OSType kPictureCreator = 0x74747874;  // 'ttxt'
constexpr OSType kPictureFileType = 0x50494354; // 'PICT'
// A PICT file starts with a 512-byte header that is not part of the picture; FSpWritePictureFile
// fills it with zeros.
constexpr uint32_t kPictureHeaderSize = 512;
constexpr uint32_t kPadPieceSize = 512;
// Memory that the search asks NewMaximumHandle to leave free when the whole file does not fit in
// one handle.
constexpr Size kSearchReserve = 32 * 1024;
constexpr uint32_t kFileBufferMax = 16u * 1024 * 1024;
// Also the rounding unit in FSCreateFileBuffer, whose mask arithmetic needs it to be a power of
// two.
constexpr uint32_t kFileBufferMin = 4096;
// A tick is a sixtieth of a second, so 10 ticks put about a sixth of a second between idle calls.
constexpr uint32_t kYieldTicks = 10;

// Atomic because FSSetWholeReadLimit may change it while another thread is reading a fork.
std::atomic<int64_t> gWholeReadLimit{kFSDefaultWholeReadLimit};
std::atomic<uint32_t (*)()> gTickSource{nullptr};

uint32_t Ticks()
{
    uint32_t (*source)() = gTickSource.load();
    return source ? source() : TickCount();
}

// Callers pass the close call as the second argument. It is evaluated whatever the first one
// holds, so the fork is closed even after a failure, and a close error shows only when nothing
// failed before it.
OSErr FirstError(OSErr first, OSErr next)
{
    return first != noErr ? first : next;
}

// Reads a whole (or limited) fork from offset into a new temporary handle.
OSErr ReadOpenFork(int16_t refNum, int64_t offset, int64_t limit, Handle* outHandle)
{
    int64_t size = 0;
    OSErr err = FSGetForkSize(refNum, &size);
    if (err != noErr)
        return err;
    // The limit is an end position counted from the start of the fork, not a number of bytes after
    // offset. With size 100, offset 40 and limit 60, length becomes 60 and then 20 once the offset
    // is taken off; with limit 0 it would be 100 and then 60.
    int64_t length = (limit > 0 && limit < size) ? limit : size;
    if (offset != 0) {
        err = FSSetForkPosition(refNum, fsFromStart | noCacheMask, offset);
        if (err != noErr)
            return err;
        length -= offset;
    } else {
        err = FSSetForkPosition(refNum, fsFromStart, 0);
        if (err != noErr)
            return err;
    }
    // An offset beyond the limit or the fork's end leaves a negative length, which becomes an
    // empty read instead of wrapping in the cast to ByteCount.
    if (length < 0)
        length = 0;
    // Checked before anything is allocated, so an oversized fork is refused with the same status
    // as a failed allocation. The INT32_MAX test holds even when the adjustable limit has been
    // raised above it.
    if (length > gWholeReadLimit.load() || length > INT32_MAX)
        return memFullErr;
    Handle h = nullptr;
    if (NewHandleTemp(static_cast<Size>(length), &h) != noErr || !h)
        return memFullErr;
    ByteCount actual = 0;
    // Reads from the mark set above. Any error, including eofErr when the fork has become shorter
    // since its size was taken, disposes the handle, so *outHandle is written only on success.
    err = FSReadFork(refNum, fsAtMark | noCacheMask, 0, static_cast<ByteCount>(length), *h, &actual);
    if (err != noErr) {
        DisposeHandle(h);
        return err;
    }
    *outHandle = h;
    return noErr;
}

// Writes count bytes (any size) at position, in pieces the fork calls take.
OSErr WriteAll(int16_t refNum, int64_t position, const void* buffer, int64_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    // The body runs at least once, so a count of 0 still issues one empty write. Longer data goes
    // out in pieces of at most 1 GB, each at an explicit position, so the fork's mark on entry
    // does not matter.
    do {
        const ByteCount piece = static_cast<ByteCount>(std::min<int64_t>(count - done, 1 << 30));
        const OSErr err = FSWriteFork(refNum, fsFromStart | noCacheMask, position + done, piece, bytes + done, nullptr);
        if (err != noErr)
            return err;
        done += piece;
    } while (done < count);
    return noErr;
}

// Copies count bytes from the source's position to the destination's through a bounded
// buffer.
OSErr CopyRange(int16_t source, int64_t sourcePosition, int16_t destination, int64_t destinationPosition, int64_t count)
{
    // The buffer holds at most kFSYieldChunkSize bytes and at least one, so it is a real
    // allocation even when count is 0 and the loop does not run.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), kFSYieldChunkSize)));
    int64_t done = 0;
    while (done < count) {
        const ByteCount piece = static_cast<ByteCount>(std::min<int64_t>(count - done, buffer.size()));
        ByteCount got = 0;
        // Both sides use absolute positions, so neither mark has to be set first. An eofErr counts
        // as a failure here: the caller asked for bytes the source was known to have.
        OSErr err = FSReadFork(source, fsFromStart | noCacheMask, sourcePosition + done, piece, buffer.data(), &got);
        if (err != noErr)
            return err;
        err = FSWriteFork(destination, fsFromStart | noCacheMask, destinationPosition + done, got, buffer.data(),
                          nullptr);
        if (err != noErr)
            return err;
        done += got;
    }
    return noErr;
}

typedef OSErr (*OpenSpecProc)(const FSSpec*, int8_t, int16_t*);

// The open routine is passed in, so the data fork and resource fork readers share one path. offset
// and limit mean what they do in ReadOpenFork.
OSErr ReadSpecFork(OpenSpecProc open, const FSSpec* spec, int32_t offset, int32_t limit, Handle* outHandle)
{
    if (!spec || !outHandle)
        return paramErr;
    int16_t refNum = 0;
    OSErr err = open(spec, fsRdPerm, &refNum);
    if (err != noErr)
        return err;
    err = ReadOpenFork(refNum, offset, limit, outHandle);
    return FirstError(err, FSClose(refNum));
}

// Writes at the smaller of offset and the fork's end without cutting the fork.
OSErr WriteSpecFork(bool resource, const FSSpec* spec, int32_t offset, const void* buffer, int32_t count)
{
    // A count of 0 is rejected here, unlike in FSWriteDataFork, where it cuts the fork.
    if (!spec || !buffer || count <= 0 || offset < 0)
        return paramErr;
    const OpenSpecProc open = resource ? FSpOpenRF : FSpOpenDF;
    int16_t refNum = 0;
    OSErr err = open(spec, fsRdWrPerm, &refNum);
    if (err == fnfErr) {
        // FSpCreateResFile returns no status of its own, so the result is fetched from ResError.
        // Either way the new file gets the default creator and type, and is then opened a second
        // time.
        if (resource) {
            FSpCreateResFile(spec, kDefaultCreator, kDefaultFileType, 0);
            err = ResError();
        } else {
            err = FSpCreate(spec, kDefaultCreator, kDefaultFileType, 0);
        }
        if (err != noErr)
            return err;
        err = open(spec, fsRdWrPerm, &refNum);
    }
    if (err != noErr)
        return err;
    int64_t size = 0;
    err = FSGetForkSize(refNum, &size);
    // An offset past the end is pulled back to the end, so no gap of undefined bytes appears. With
    // a 100-byte fork, offset 150 and 10 bytes, the data lands at 100 to 109; with offset 40 it
    // replaces 40 to 49 and the size stays 100.
    if (err == noErr)
        err = WriteAll(refNum, std::min<int64_t>(offset, size), buffer, count);
    return FirstError(err, FSClose(refNum));
}

// Copies the whole source fork over the destination fork (made with the source's
// creator and type when missing), leaving both with the same bytes.
OSErr CopySpecFork(bool resource, const FSSpec* source, const FSSpec* destination)
{
    if (!source || !destination)
        return paramErr;
    const OpenSpecProc open = resource ? FSpOpenRF : FSpOpenDF;
    FInfo info{};
    // The source is looked up and opened before the destination is touched, so a missing source
    // does not leave a new empty file behind.
    OSErr err = FSpGetFInfo(source, &info);
    if (err != noErr)
        return err;
    int16_t from = 0;
    err = open(source, fsRdPerm, &from);
    if (err != noErr)
        return err;
    int16_t to = 0;
    err = open(destination, fsRdWrPerm, &to);
    if (err == fnfErr) {
        err = FSpCreate(destination, info.fdCreator, info.fdType, 0);
        if (err == noErr)
            err = open(destination, fsRdWrPerm, &to);
    }
    if (err != noErr) {
        FSClose(from);
        return err;
    }
    int64_t size = 0;
    err = FSGetForkSize(from, &size);
    if (err == noErr)
        err = CopyRange(from, 0, to, 0, size);
    // Done after the copy, because a destination that was longer would keep its old tail behind
    // the copied bytes.
    if (err == noErr)
        err = FSSetForkSize(to, fsFromStart, size);
    err = FirstError(err, FSClose(to));
    return FirstError(err, FSClose(from));
}

// Moves count bytes in chunks, calling the idle callback every 10 ticks.
OSErr YieldTransfer(bool write, int16_t refNum, int16_t positionMode, int32_t positionOffset, int32_t count,
                    uint32_t options, void* buffer, FSYieldIdleProcPtr idleProc, void* refCon, int32_t* outActual)
{
    if (count < 0 || (!buffer && count > 0))
        return paramErr;
    // Only this call uses the caller's position mode; the chunks below all continue from the mark.
    // A failure up to here returns without writing outActual, which is why FSReadYield clears it
    // first.
    OSErr err = FSSetForkPosition(refNum, static_cast<uint16_t>(positionMode), positionOffset);
    if (err != noErr)
        return err;
    const uint16_t cache = (options & kFSOptionCache) ? pleaseCacheMask : noCacheMask;
    uint32_t last = Ticks();
    int32_t done = 0;
    while (done < count) {
        const ByteCount piece = std::min<ByteCount>(static_cast<ByteCount>(count - done), kFSYieldChunkSize);
        ByteCount moved = 0;
        uint8_t* at = static_cast<uint8_t*>(buffer) + done;
        err = write ? FSWriteFork(refNum, fsAtMark | cache, 0, piece, at, &moved)
                    : FSReadFork(refNum, fsAtMark | cache, 0, piece, at, &moved);
        // Bytes moved by a failing call still count, so outActual is right after a partial
        // transfer or an end of file. A call that moves nothing also ends the loop, which would
        // otherwise repeat forever.
        done += static_cast<int32_t>(moved);
        if (err != noErr || moved == 0)
            break;
        // No idle call follows the last chunk, when there is nothing left to wait for.
        if (done < count) {
            const uint32_t now = Ticks();
            // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFA to
            // 4 it gives 10, which is enough to yield.
            if (now - last >= kYieldTicks) {
                last = now;
                if (idleProc)
                    idleProc(refCon);
                if (options & kFSOptionYieldThreads)
                    sched_yield();
                // kFSOptionHandleEvents: no event queue on this platform.
            }
        }
    }
    if (outActual)
        *outActual = done;
    return err;
}

} // namespace

// Returns the previous limit so that a caller can restore it later. Zero or a negative value
// selects the default. The limit governs reads through ReadOpenFork and the size of the buffer
// that FSpSearchFileContents makes for itself.
int64_t FSSetWholeReadLimit(int64_t bytes)
{
    return gWholeReadLimit.exchange(bytes > 0 ? bytes : int64_t(kFSDefaultWholeReadLimit));
}

// Passing null goes back to TickCount. The source is global, so it affects the yielding transfers
// on all threads.
void FSSetTickSourceForTesting(uint32_t (*ticks)())
{
    gTickSource.store(ticks);
}

// ---------------------------------------------------------------------------------------
// Whole forks

OSErr FSReadDataFork(const FSRef* ref, int64_t offset, int64_t limit, Handle* outHandle)
{
    if (!ref || !outHandle)
        return paramErr;
    int16_t refNum = 0;
    // A name of length 0 selects the data fork.
    OSErr err = FSOpenFork(ref, 0, nullptr, fsRdPerm, &refNum);
    if (err != noErr)
        return err;
    err = ReadOpenFork(refNum, offset, limit, outHandle);
    return FirstError(err, FSCloseFork(refNum));
}

OSErr FSpReadDataFork(const FSSpec* spec, int32_t offset, int32_t limit, Handle* outHandle)
{
    return ReadSpecFork(FSpOpenDF, spec, offset, limit, outHandle);
}

OSErr FSpReadResourceFork(const FSSpec* spec, int32_t offset, int32_t limit, Handle* outHandle)
{
    return ReadSpecFork(FSpOpenRF, spec, offset, limit, outHandle);
}

// Unlike FSpWriteDataFork, this makes the fork end right after the written bytes. With a 100-byte
// fork, offset 40 and 10 bytes, the result is 50 bytes long; with count 0 it is cut to 40. The
// file must already exist.
OSErr FSWriteDataFork(const FSRef* ref, int64_t offset, const void* buffer, int64_t count)
{
    if (!ref || offset < 0 || count < 0 || (!buffer && count > 0))
        return paramErr;
    int16_t refNum = 0;
    OSErr err = FSOpenFork(ref, 0, nullptr, fsRdWrPerm, &refNum);
    if (err != noErr)
        return err;
    int64_t size = 0;
    err = FSGetForkSize(refNum, &size);
    // An offset past the end becomes an append, so the cut below never lengthens the fork beyond
    // the written data.
    const int64_t position = std::min(offset, size);
    // Written first and cut after, so a failed write never costs the bytes beyond it.
    if (err == noErr && count > 0)
        err = WriteAll(refNum, position, buffer, count);
    if (err == noErr)
        err = FSSetForkSize(refNum, fsFromStart, position + count);
    return FirstError(err, FSCloseFork(refNum));
}

// Bytes after the written range stay, and a missing file is created; see WriteSpecFork.
OSErr FSpWriteDataFork(const FSSpec* spec, int32_t offset, const void* buffer, int32_t count)
{
    return WriteSpecFork(false, spec, offset, buffer, count);
}

OSErr FSpWriteResourceFork(const FSSpec* spec, int32_t offset, const void* buffer, int32_t count)
{
    return WriteSpecFork(true, spec, offset, buffer, count);
}

OSErr FSpWritePictureFile(const FSSpec* spec, Handle picture)
{
    if (!spec || !picture || !*picture)
        return paramErr;
    int16_t refNum = 0;
    OSErr err = FSpOpenDF(spec, fsRdWrPerm, &refNum);
    if (err == fnfErr) {
        err = FSpCreate(spec, kPictureCreator, kPictureFileType, 0);
        if (err == noErr)
            err = FSpOpenDF(spec, fsRdWrPerm, &refNum);
    }
    if (err != noErr)
        return err;
    // The handle is locked because WriteAll works through the dereferenced pointer, which would go
    // stale if the block moved. The caller's own lock state is saved here and put back before
    // returning.
    const SignedByte state = HGetState(picture);
    HLock(picture);
    const Size size = GetHandleSize(picture);
    static const uint8_t zeros[kPictureHeaderSize] = {};
    err = WriteAll(refNum, 0, zeros, kPictureHeaderSize);
    if (err == noErr && size > 0)
        err = WriteAll(refNum, kPictureHeaderSize, *picture, size);
    // A longer file before would otherwise keep a tail after the picture.
    if (err == noErr)
        err = FSSetForkSize(refNum, fsFromStart, int64_t(kPictureHeaderSize) + size);
    HSetState(picture, state);
    return FirstError(err, FSClose(refNum));
}

// Both files must exist; the destination is not created. The source is opened first and closed
// again when the destination cannot be opened.
OSErr FSpAppendFileDataFork(const FSSpec* destination, const FSSpec* source)
{
    if (!destination || !source)
        return paramErr;
    int16_t from = 0;
    OSErr err = FSpOpenDF(source, fsRdPerm, &from);
    if (err != noErr)
        return err;
    int16_t to = 0;
    err = FSpOpenDF(destination, fsRdWrPerm, &to);
    if (err != noErr) {
        FSClose(from);
        return err;
    }
    int64_t sourceSize = 0;
    int64_t end = 0;
    err = FSGetForkSize(from, &sourceSize);
    if (err == noErr)
        err = FSGetForkSize(to, &end);
    // Only the bytes the source had at the start move, also when both are one file.
    if (err == noErr)
        err = CopyRange(from, 0, to, end, sourceSize);
    err = FirstError(err, FSClose(to));
    return FirstError(err, FSClose(from));
}

OSErr FSpCopyFileDataFork(const FSSpec* source, const FSSpec* destination)
{
    return CopySpecFork(false, source, destination);
}

OSErr FSpCopyFileResourceFork(const FSSpec* source, const FSSpec* destination)
{
    return CopySpecFork(true, source, destination);
}

OSErr FSpCopyFileResourceAndDataFork(const FSSpec* source, const FSSpec* destination)
{
    if (!source || !destination)
        return paramErr;
    FInfo info{};
    OSErr err = FSpGetFInfo(source, &info);
    if (err != noErr)
        return err;
    // Creation fails when the destination already exists, and the function returns before any
    // clean-up. The FSpDelete below can therefore only remove a file that this call made itself.
    err = FSpCreate(destination, info.fdCreator, info.fdType, 0);
    if (err != noErr)
        return err;
    err = CopySpecFork(true, source, destination);
    if (err == noErr)
        err = CopySpecFork(false, source, destination);
    if (err != noErr)
        FSpDelete(destination);
    return err;
}

OSErr FSpPadFileDataFork(const FSSpec* spec, uint32_t blockSize)
{
    // A value with exactly one bit set passes. The remainder below is taken with a mask, which
    // works only for powers of two.
    if (!spec || blockSize == 0 || (blockSize & (blockSize - 1)) != 0)
        return paramErr;
    int16_t refNum = 0;
    OSErr err = FSpOpenDF(spec, fsRdWrPerm, &refNum);
    if (err != noErr)
        return err;
    int64_t size = 0;
    err = FSGetForkSize(refNum, &size);
    // With size 1300 and blockSize 1024, over is 276 and 748 zero bytes are missing, written as
    // pieces of 512 and 236. A size that is already a multiple, including 0, gives no padding.
    const uint32_t over = static_cast<uint32_t>(size & (blockSize - 1));
    if (err == noErr && over != 0) {
        static const uint8_t zeros[kPadPieceSize] = {};
        int64_t missing = blockSize - over;
        while (err == noErr && missing > 0) {
            const ByteCount piece = static_cast<ByteCount>(std::min<int64_t>(missing, kPadPieceSize));
            // Offset 0 from the logical end appends, and each piece moves that end, so the next
            // one needs no position of its own.
            err = FSWriteFork(refNum, fsFromLEOF, 0, piece, zeros, nullptr);
            missing -= piece;
        }
    }
    err = FirstError(err, FSClose(refNum));
    // The volume is flushed even when no padding was needed, but not after an error.
    if (err == noErr)
        err = FlushVol(nullptr, spec->vRefNum);
    return err;
}

OSErr FSChangeLineEndings(const FSRef* ref, int32_t lineEndingType)
{
    if (!ref)
        return paramErr;
    int16_t refNum = 0;
    OSErr err = FSOpenFork(ref, 0, nullptr, fsRdWrPerm, &refNum);
    if (err != noErr)
        return err;
    Handle text = nullptr;
    // The whole fork is converted in memory, so one above the whole-read limit fails with
    // memFullErr before the file is changed.
    err = ReadOpenFork(refNum, 0, 0, &text);
    if (err == noErr)
        err = static_cast<OSErr>(TextHandleChangeLineEndings(text, lineEndingType));
    if (err == noErr) {
        // The size is taken again after the conversion, because turning one-byte endings into
        // two-byte ones or back changes it. The fork is then set to this size, which drops the old
        // tail when the text has shrunk.
        const Size size = GetHandleSize(text);
        if (size > 0)
            err = WriteAll(refNum, 0, *text, size);
        if (err == noErr)
            err = FSSetForkSize(refNum, fsFromStart, size);
    }
    if (text)
        DisposeHandle(text);
    return FirstError(err, FSCloseFork(refNum));
}

OSErr FSpChangeLineEndings(const FSSpec* spec, int32_t lineEndingType)
{
    if (!spec)
        return paramErr;
    FSRef ref;
    const OSErr err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    return FSChangeLineEndings(&ref, lineEndingType);
}

// The sizes come from the catalogue, so neither fork is opened. Either result pointer may be null.
OSErr FSpGetFileForkSize(const FSSpec* spec, int64_t* dataForkSize, int64_t* resourceForkSize)
{
    if (!spec)
        return paramErr;
    FSRef ref;
    OSErr err = FSpMakeFSRef(spec, &ref);
    if (err != noErr)
        return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&ref, kFSCatInfoDataSizes | kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr);
    if (err != noErr)
        return err;
    if (dataForkSize)
        *dataForkSize = static_cast<int64_t>(info.dataLogicalSize);
    if (resourceForkSize)
        *resourceForkSize = static_cast<int64_t>(info.rsrcLogicalSize);
    return noErr;
}

OSErr FSpSearchFileContents(const FSSpec* spec, const void* pattern, uint32_t patternLength, void* buffer,
                            uint32_t bufferSize, Boolean caseSensitive, int64_t* outOffset)
{
    if (!spec || !pattern || patternLength == 0 || !outOffset)
        return paramErr;
    *outOffset = 0;
    int16_t refNum = 0;
    OSErr err = FSpOpenDF(spec, fsRdPerm, &refNum);
    if (err != noErr)
        return err;
    int64_t size = 0;
    err = FSGetForkSize(refNum, &size);
    Handle handle = nullptr;
    // The last resort when no buffer was passed and none could be allocated: the search then runs
    // in 4-byte chunks, slow but with no need for memory.
    uint8_t small[4];
    uint8_t* chunk = small;
    uint32_t chunkSize = sizeof small;
    if (err == noErr) {
        if (buffer && bufferSize > 0) {
            chunk = static_cast<uint8_t*>(buffer);
            chunkSize = bufferSize;
        } else if (size > 0) {
            // One handle for the whole file is tried only when the file is within both limits.
            // Otherwise, or when that allocation fails, NewMaximumHandle is asked for what it can
            // get up to this amount, and the file is searched in several chunks.
            const int64_t wanted = std::min<int64_t>({size, gWholeReadLimit.load(), INT32_MAX});
            if (wanted == size && NewHandleTemp(static_cast<Size>(wanted), &handle) != noErr)
                handle = nullptr;
            if (!handle) {
                Size got = static_cast<Size>(wanted);
                if (NewMaximumHandle(&handle, &got, kSearchReserve, false, true) != noErr || got <= 0) {
                    if (handle)
                        DisposeHandle(handle);
                    handle = nullptr;
                }
            }
            if (handle) {
                // chunk points straight into the block, so the handle stays locked until it is
                // disposed at the end.
                HLock(handle);
                chunk = reinterpret_cast<uint8_t*>(*handle);
                chunkSize = static_cast<uint32_t>(GetHandleSize(handle));
            }
        }
    }
    bool found = false;
    if (err == noErr) {
        // A match that starts in one chunk and ends in a later one is completed by
        // TextPartialSearch, which counts the bytes it carried over from earlier chunks.
        uint32_t carry = 0;
        int64_t position = 0;
        while (!found && position < size) {
            ByteCount got = 0;
            const OSErr readErr = FSReadFork(refNum, fsFromStart | noCacheMask, position, chunkSize, chunk, &got);
            // An eofErr is normal for the last, short chunk, whose bytes must still be searched.
            if (readErr != noErr && readErr != eofErr) {
                err = readErr;
                break;
            }
            if (got == 0)
                break;
            const uint32_t count = static_cast<uint32_t>(got);
            // The offset subtracts carry because a match may begin before this chunk. With
            // position 4096, a hit at the first byte of the chunk and a carry of 2, the match
            // starts at 4094.
            if (const char* hit = TextPartialSearch(chunk, count, pattern, patternLength, caseSensitive, &carry)) {
                *outOffset = position + (hit - reinterpret_cast<const char*>(chunk)) - carry;
                found = true;
            }
            position += got;
        }
        // A match that ends exactly at the end of the file has no next chunk to report it.
        if (!found && carry == patternLength) {
            *outOffset = position - carry;
            found = true;
        }
        // A pattern that does not occur gives fnfErr with *outOffset still 0, the same status as a
        // missing file.
        if (err == noErr && !found)
            err = fnfErr;
    }
    if (handle)
        DisposeHandle(handle);
    return FirstError(err, FSClose(refNum));
}

// ---------------------------------------------------------------------------------------
// Open files and forks

OSErr FSFlushFile(int16_t refNum)
{
    return FSFlushFork(refNum);
}

OSErr FSReadDontCache(int16_t refNum, int32_t* ioCount, void* buffer)
{
    if (!ioCount || *ioCount < 0)
        return paramErr;
    // The count is written back even on failure, so after eofErr the caller sees how many bytes
    // did arrive.
    ByteCount actual = 0;
    const OSErr err = FSReadFork(refNum, fsAtMark | noCacheMask, 0, static_cast<ByteCount>(*ioCount), buffer, &actual);
    *ioCount = static_cast<int32_t>(actual);
    return err;
}

OSErr FSWriteDontCache(int16_t refNum, int32_t* ioCount, const void* buffer)
{
    if (!ioCount || *ioCount < 0)
        return paramErr;
    ByteCount actual = 0;
    const OSErr err = FSWriteFork(refNum, fsAtMark | noCacheMask, 0, static_cast<ByteCount>(*ioCount), buffer, &actual);
    *ioCount = static_cast<int32_t>(actual);
    return err;
}

// Writes at the mark, either in one call or, with a give-time hook and without
// kFSOptionSynchronous, in chunks of at most kFSYieldChunkSize with the hook called before each.
OSErr FSWriteWithOptions(uint32_t options, int16_t refNum, const void* buffer, int32_t count, int32_t* outActualCount)
{
    if (count < 0 || (!buffer && count > 0))
        return paramErr;
    const uint16_t mode = fsAtMark | ((options & kFSOptionCache) ? pleaseCacheMask : noCacheMask);
    // Copied once, so a hook that is changed or cleared during the write cannot leave this loop
    // calling a null pointer.
    const FSGiveTimeProcPtr giveTime = gFSGiveTimeProc;
    int32_t done = 0;
    OSErr err = noErr;
    if (!giveTime || (options & kFSOptionSynchronous)) {
        ByteCount actual = 0;
        err = FSWriteFork(refNum, mode, 0, static_cast<ByteCount>(count), buffer, &actual);
        done = static_cast<int32_t>(actual);
    } else {
        // This block is not used to do the writing; it only shows the hook what is under way.
        // ioActCount holds the bytes finished before the coming chunk.
        HParamBlockRec block{};
        block.ioParam.ioRefNum = refNum;
        // The field is not const, but the write only reads from the buffer.
        block.ioParam.ioBuffer = static_cast<char*>(const_cast<void*>(buffer));
        block.ioParam.ioReqCount = count;
        block.ioParam.ioPosMode = static_cast<int16_t>(mode);
        // With a count of 0 the hook and an empty write still run once.
        do {
            block.ioParam.ioResult = 1; // in progress
            block.ioParam.ioActCount = done;
            giveTime(&block, gFSGiveTimeContextPtr);
            const ByteCount piece = std::min<ByteCount>(static_cast<ByteCount>(count - done), kFSYieldChunkSize);
            ByteCount actual = 0;
            err = FSWriteFork(refNum, mode, 0, piece, static_cast<const uint8_t*>(buffer) + done, &actual);
            done += static_cast<int32_t>(actual);
        } while (err == noErr && done < count);
    }
    if (outActualCount)
        *outActualCount = done;
    return err;
}

OSErr FSReadYield(int16_t refNum, int16_t positionMode, int32_t positionOffset, int32_t count, int32_t* outActualCount,
                  uint32_t options, void* buffer, FSYieldIdleProcPtr idleProc, void* refCon)
{
    // Cleared first because YieldTransfer returns early on bad arguments or a failed positioning
    // without setting it.
    if (outActualCount)
        *outActualCount = 0;
    return YieldTransfer(false, refNum, positionMode, positionOffset, count, options, buffer, idleProc, refCon,
                         outActualCount);
}

OSErr FSWriteYield(int16_t refNum, int16_t positionMode, int32_t positionOffset, int32_t count, uint32_t options,
                   const void* buffer, FSYieldIdleProcPtr idleProc, void* refCon)
{
    // The const is dropped only to share one signature with reading; with write true the buffer is
    // only read. No count is passed back, so after an error the caller gets just the status.
    return YieldTransfer(true, refNum, positionMode, positionOffset, count, options, const_cast<void*>(buffer),
                         idleProc, refCon, nullptr);
}

OSErr FSReadUntilDelimiter(int16_t refNum, void* buffer, int32_t* ioCount, uint8_t delimiter, Boolean* outFound)
{
    if (!buffer || !ioCount || *ioCount < 0)
        return paramErr;
    // The start is remembered because the read goes past the delimiter, and the mark has to come
    // back to the byte after it.
    int64_t start = 0;
    OSErr err = FSGetForkPosition(refNum, &start);
    if (err != noErr)
        return err;
    int32_t count = *ioCount;
    err = FSRead(refNum, &count, buffer);
    if (err != noErr && err != eofErr) {
        *ioCount = 0;
        return err;
    }
    // Searches only the bytes actually read, so leftovers in the buffer cannot match after a short
    // read. Without a hit the count becomes 0, the status of the read is returned and outFound is
    // not touched, so the caller must set it to false beforehand.
    const void* hit = std::memchr(buffer, delimiter, static_cast<size_t>(count));
    if (!hit) {
        *ioCount = 0;
        return err;
    }
    const int32_t index = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - static_cast<const uint8_t*>(buffer));
    *ioCount = index;
    if (outFound)
        *outFound = true;
    // Reading 80 bytes from position 200 with the delimiter at index 12 gives a count of 12 and a
    // mark of 213. This status replaces an eofErr from the read, since the delimiter was found.
    return FSSetForkPosition(refNum, fsFromStart, start + index + 1);
}

OSErr FSReadUntilText(int16_t refNum, void* buffer, int32_t* ioChunkSize, const void* text, uint32_t textLength,
                      Boolean* outFound)
{
    if (!buffer || !ioChunkSize || *ioChunkSize <= 0 || !text || textLength == 0)
        return paramErr;
    int64_t start = 0;
    OSErr err = FSGetForkPosition(refNum, &start);
    if (err != noErr)
        return err;
    // Bytes in the chunks already searched. Each read overwrites the buffer, so this sum is what
    // turns an index within the chunk into a fork position.
    int64_t before = 0;
    for (;;) {
        int32_t count = *ioChunkSize;
        err = FSRead(refNum, &count, buffer);
        if (err != noErr && err != eofErr)
            break;
        const int64_t index =
            SearchTextBlock(buffer, static_cast<uint32_t>(count), text, textLength, 0, CompareTextBlock);
        if (index >= 0) {
            if (outFound)
                *outFound = true;
            // Leaves the mark just after the text. With start 100, one full chunk of 512 bytes
            // passed, index 20 and a 4-byte text, it is 636. *ioChunkSize keeps its value in this
            // case.
            return FSSetForkPosition(refNum, fsFromStart, start + before + index + textLength);
        }
        if (err == eofErr || count == 0) {
            err = eofErr;
            break;
        }
        before += count;
    }
    // Not finding the text, or failing to read, puts the mark back where the call began. A fork
    // that ended without a match returns eofErr.
    FSSetForkPosition(refNum, fsFromStart, start);
    *ioChunkSize = 0;
    return err;
}

// Moves the bytes from offset to the end of the fork by delta and adjusts the size to fit. With
// size 100, offset 60 and delta -20, bytes 60 to 99 go to 40 to 79 and the size becomes 80. With
// delta 20 they go to 80 to 119, and 60 to 79 keep their old bytes for the caller to overwrite.
OSErr FSShiftData(void*, int16_t refNum, int64_t offset, int64_t delta)
{
    int64_t size = 0;
    OSErr err = FSGetForkSize(refNum, &size);
    if (err != noErr)
        return err;
    if (offset < 0)
        return paramErr;
    // An offset at or past the end leaves nothing to move and succeeds without changing the fork.
    const int64_t tail = size - offset;
    if (tail < 1 || delta == 0)
        return noErr;
    if (offset + delta < 0)
        return paramErr;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(tail, kFSYieldChunkSize)));
    if (delta > 0) {
        // The fork grows first, so the moved bytes have room at the new end.
        err = FSSetForkSize(refNum, fsFromStart, offset + delta + tail);
        // From the end, so no byte is overwritten before it has moved.
        int64_t left = tail;
        while (err == noErr && left > 0) {
            const int64_t piece = std::min<int64_t>(left, buffer.size());
            const int64_t from = offset + left - piece;
            err = FSReadFork(refNum, fsFromStart, from, static_cast<ByteCount>(piece), buffer.data(), nullptr);
            if (err == noErr)
                err = FSWriteFork(refNum, fsFromStart, from + delta, static_cast<ByteCount>(piece), buffer.data(),
                                  nullptr);
            left -= piece;
        }
    } else {
        // Moving towards the start goes front to back, since the target lies below the source and
        // overwrites only bytes already moved or about to be dropped. The fork is cut last, and
        // only when every piece has been moved.
        int64_t moved = 0;
        while (err == noErr && moved < tail) {
            const int64_t piece = std::min<int64_t>(tail - moved, buffer.size());
            const int64_t from = offset + moved;
            err = FSReadFork(refNum, fsFromStart, from, static_cast<ByteCount>(piece), buffer.data(), nullptr);
            if (err == noErr)
                err = FSWriteFork(refNum, fsFromStart, from + delta, static_cast<ByteCount>(piece), buffer.data(),
                                  nullptr);
            moved += piece;
        }
        if (err == noErr)
            err = FSSetForkSize(refNum, fsFromStart, offset + delta + tail);
    }
    return err;
}

OSErr FSCopyForkData(int16_t sourceRefNum, int16_t destinationRefNum, int64_t count, void* buffer, uint32_t bufferSize)
{
    // Tested before the buffer, so copying nothing succeeds even with a null buffer.
    if (count == 0)
        return noErr;
    if (count < 0 || bufferSize == 0 || !buffer)
        return paramErr;
    int64_t done = 0;
    while (done < count) {
        const ByteCount piece = static_cast<ByteCount>(std::min<int64_t>(count - done, bufferSize));
        ByteCount got = 0;
        // Reads and writes at the two marks, so both advance and the caller positions them
        // beforehand. When the source ends early, the bytes that did arrive are written before
        // eofErr is returned.
        const OSErr readErr = FSReadFork(sourceRefNum, fsAtMark | noCacheMask, 0, piece, buffer, &got);
        if (readErr != noErr && readErr != eofErr)
            return readErr;
        const OSErr err = FSWriteFork(destinationRefNum, fsAtMark | noCacheMask, 0, got, buffer, nullptr);
        if (err != noErr)
            return err;
        if (readErr == eofErr)
            return eofErr;
        done += got;
    }
    return noErr;
}

// Takes count bytes of the fork but stores only what fits, then moves the mark over the rest. With
// count 1000 and a 256-byte buffer, 256 bytes are read and 744 skipped, so the next read starts
// where the full count would have ended. After a read error nothing is skipped.
OSErr FSReadForkSkip(int16_t refNum, uint16_t positionMode, int64_t positionOffset, uint32_t count, uint32_t bufferSize,
                     void* buffer, uint32_t* outActualCount)
{
    const uint32_t wanted = std::min(count, bufferSize);
    ByteCount got = 0;
    OSErr err = FSReadFork(refNum, positionMode | noCacheMask, positionOffset, wanted, buffer, &got);
    if (outActualCount)
        *outActualCount = got;
    if (err == noErr && count > wanted)
        err = FSSetForkPosition(refNum, fsFromMark, int64_t(count) - wanted);
    return err;
}

OSErr FSCreateFileBuffer(uint32_t wantedSize, uint32_t, void* callerBuffer, uint32_t callerSize, Handle* outHandle,
                         void** outBuffer, uint32_t* outSize)
{
    // Sizes are held between 4 KB and 16 MB and rounded up to a multiple of 4 KB, so 5000 becomes
    // 8192. The upper test comes first, which keeps the addition from overflowing.
    uint32_t size;
    if (wantedSize > kFileBufferMax)
        size = kFileBufferMax;
    else if (wantedSize < kFileBufferMin)
        size = kFileBufferMin;
    else
        size = (wantedSize + kFileBufferMin - 1) & ~(kFileBufferMin - 1);
    auto useCallers = [&]() -> OSErr {
        if (!callerBuffer || callerSize == 0)
            return memFullErr;
        // A marker instead of a real handle: it tells FSDeleteFileBuffer that the memory belongs
        // to the caller and must not be disposed.
        if (outHandle)
            *outHandle = kFSCallerBufferHandle;
        if (outBuffer)
            *outBuffer = callerBuffer;
        if (outSize)
            *outSize = callerSize;
        return noErr;
    };
    if (callerBuffer && callerSize >= size)
        return useCallers();
    // Halves the size until an allocation works, and gives up below 512 bytes or once the caller's
    // buffer is at least as large. Starting from 8192 with a 3000-byte caller buffer, it tries
    // 8192 and 4096, then takes the caller's 3000 bytes rather than allocate 2048.
    for (;;) {
        OSErr err = noErr;
        Handle h = TempNewHandle(static_cast<Size>(size), &err);
        if (h) {
            // Locked for as long as it lives, because outBuffer hands out the dereferenced
            // pointer.
            HLock(h);
            if (outHandle)
                *outHandle = h;
            else
                DisposeHandle(h);
            if (outBuffer)
                *outBuffer = outHandle ? *h : nullptr;
            if (outSize)
                *outSize = size;
            return noErr;
        }
        size /= 2;
        if (size < 512 || size <= callerSize)
            break;
    }
    return useCallers();
}

// Accepts whatever FSCreateFileBuffer put in *outHandle; null and the caller-buffer marker are
// ignored.
void FSDeleteFileBuffer(Handle handle)
{
    if (handle && handle != kFSCallerBufferHandle)
        DisposeHandle(handle);
}

OSErr FSPrintF(int16_t refNum, const char* format, ...)
{
    if (refNum == -1 || !format)
        return -1;
    char text[512];
    va_list args;
    va_start(args, format);
    const size_t length = ExpandFormat(text, sizeof text, format, args);
    va_end(args);
    // At most 511 bytes are written, so longer output is cut and the terminating zero never
    // reaches the file.
    int32_t count = static_cast<int32_t>(std::min<size_t>(length, sizeof text - 1));
    return FSWrite(refNum, &count, text);
}

OSErr FRead(FILE* stream, uint32_t count, void* buffer)
{
    if (!stream || (!buffer && count > 0))
        return -1;
    // An interrupted read is asked again; a failed one, or the file's end before `count` bytes, is -1.
    return korvane::ReadStream(stream, buffer, count) ? OSErr(noErr) : OSErr(-1);
}

OSErr FWrite(FILE* stream, uint32_t count, const void* buffer)
{
    if (!stream || (!buffer && count > 0))
        return -1;
    // A short write counts as failure. With count 0 and a null buffer, fwrite returns 0, which
    // equals count, so the call succeeds.
    return std::fwrite(buffer, 1, count, stream) == count ? OSErr(noErr) : OSErr(-1);
}
