#include "tags/flac/FLACFile.h"
#include "tags/FailureCause.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tags/FileReplace.h"
#include "tags/FileUpdate.h"
#include "tags/mp3/ID3v2.h"
#include "utility/StdioFiles.h"

namespace
{

const FLAC__byte kArtworkApplicationID[4] = {'E', 'S', 'C', 'N'};
const FLAC__byte kArtworkMark[4] = {'P', 'I', 'C', '1'};
const uint32_t kMaxBlockLength = (1u << 24) - 1; // the 24-bit length field of a block header

// The last read of ReadProc on this thread that failed (one that did not fail where none did since
// it was reset): a copy that stops at a failed read is told from one that met the end of the file.
thread_local korvane::ReadResult tFailedRead;

// stdio behind libFLAC's I/O callbacks.
size_t ReadProc(void* ptr, size_t size, size_t count, FLAC__IOHandle handle)
{
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    const korvane::ReadResult got = korvane::ReadStream(static_cast<FILE*>(handle), ptr, size * count);
    if (got.failed())
        tFailedRead = got;
    return got.count() / size;
}
size_t WriteProc(const void* ptr, size_t size, size_t count, FLAC__IOHandle handle)
{
    // An empty block (an APPLICATION block of no data) is written with no buffer at all.
    if (size == 0 || count == 0)
        return 0;
    return fwrite(ptr, size, count, static_cast<FILE*>(handle));
}
int SeekProc(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    return fseeko(static_cast<FILE*>(handle), static_cast<off_t>(offset), whence);
}
FLAC__int64 TellProc(FLAC__IOHandle handle)
{
    return ftello(static_cast<FILE*>(handle));
}
int EofProc(FLAC__IOHandle handle)
{
    // An end that a failed read gave is not the file's: libFLAC stops with a read error there.
    return feof(static_cast<FILE*>(handle)) && !tFailedRead.failed();
}
const FLAC__IOCallbacks kCallbacks = {ReadProc, WriteProc, SeekProc, TellProc, EofProc, nullptr};

// The opening's view of the file: its bytes come through a window, so that the many small
// reads and seeks of a metadata walk cost no system call while they stay within the first
// 16 KiB (or the part last read). A block larger than the window, such as a picture, is read
// straight into its own memory.
struct BufferedReader {
    BufferedReader(int fd, int64_t fileSize) : window(fd, fileSize, 16 * 1024) {}

    korvane::WindowedReader window; // its size is the file's when it was opened

    // Up to `length` bytes from the window's position on; fewer where the file ends, or none once
    // a read has failed (`window.failure()` tells which).
    size_t Read(void* out, size_t length) { return window.read(out, length); }
    bool ReadAt(int64_t at, void* out, size_t length)
    {
        if (at < 0)
            return false;
        window.seek(at);
        return Read(out, length) == length;
    }
};

size_t BufferedReadProc(void* ptr, size_t size, size_t count, FLAC__IOHandle handle)
{
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    auto* reader = static_cast<BufferedReader*>(handle);
    const int64_t before = reader->window.position();
    const size_t items = reader->Read(ptr, size * count) / size;
    reader->window.seek(before + int64_t(items * size)); // a part of an item is not taken, as fread
    return items;
}
int BufferedSeekProc(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    auto* reader = static_cast<BufferedReader*>(handle);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? reader->window.position()
                                              : reader->window.size();
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0)
        return -1;
    reader->window.seek(base + offset);
    return 0;
}
FLAC__int64 BufferedTellProc(FLAC__IOHandle handle)
{
    return static_cast<BufferedReader*>(handle)->window.position();
}
int BufferedEofProc(FLAC__IOHandle handle)
{
    auto* reader = static_cast<BufferedReader*>(handle);
    return reader->window.position() >= reader->window.size();
}
const FLAC__IOCallbacks kBufferedReadCallbacks = {BufferedReadProc, nullptr,         BufferedSeekProc,
                                                  BufferedTellProc, BufferedEofProc, nullptr};

// This library's status for a libFLAC chain status. The chain's numbers are small positive
// ones, which every message would take for system error numbers (4, not writable, would read
// "Interrupted system call"), so none of them leaves this module. libFLAC names a read that came
// short a read error, and so a file that ends before its metadata does (cut short, or a block
// longer than the rest of the file): that file is damaged, and only a read the device refused
// (`deviceFailed`) is a read error.
OSStatus StatusOfChain(FLAC__Metadata_ChainStatus status, OSStatus whenNone, bool deviceFailed)
{
    switch (status) {
    case FLAC__METADATA_CHAIN_STATUS_OK:
        return whenNone;
    case FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE:
        return kOpenErr;
    case FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE:
        return kSignatureErr;
    case FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE:
        return wrPermErr;
    case FLAC__METADATA_CHAIN_STATUS_ILLEGAL_INPUT:
    case FLAC__METADATA_CHAIN_STATUS_BAD_METADATA:
        return kMalformedErr;
    case FLAC__METADATA_CHAIN_STATUS_READ_ERROR:
        return deviceFailed ? kReadErr : kMalformedErr;
    case FLAC__METADATA_CHAIN_STATUS_SEEK_ERROR:
        return kReadErr;
    case FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR:
    case FLAC__METADATA_CHAIN_STATUS_RENAME_ERROR:
    case FLAC__METADATA_CHAIN_STATUS_UNLINK_ERROR:
        return kWriteErr;
    case FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR:
        return kNoMemoryErr;
    default: // an internal error of libFLAC or a misuse of its calls
        return kUnknownErr;
    }
}

OSStatus ChainStatus(FLAC__Metadata_Chain* chain, OSStatus whenNone, bool deviceFailed)
{
    return StatusOfChain(FLAC__metadata_chain_status(chain), whenNone, deviceFailed);
}

bool IsArtworkBlock(const FLAC__StreamMetadata* block)
{
    return block->type == FLAC__METADATA_TYPE_APPLICATION && block->length >= 8 &&
           memcmp(block->data.application.id, kArtworkApplicationID, 4) == 0 && block->data.application.data &&
           memcmp(block->data.application.data, kArtworkMark, 4) == 0;
}

// Compares the field name of a comment entry (the text before "=", or the whole entry
// when it has none) with `name`, ignoring case. *outHasEquals tells whether "=" follows.
bool FieldNameMatches(const FLAC__StreamMetadata_VorbisComment_Entry& entry, const char* name, size_t nameLength,
                      bool* outHasEquals)
{
    if (!entry.entry || entry.length < nameLength)
        return false;
    if (strncasecmp(reinterpret_cast<const char*>(entry.entry), name, nameLength) != 0)
        return false;
    if (entry.length == nameLength) {
        *outHasEquals = false;
        return true;
    }
    if (entry.entry[nameLength] != '=')
        return false;
    *outHasEquals = true;
    return true;
}

char* CopyCounted(const FLAC__byte* bytes, size_t length)
{
    auto* text = static_cast<char*>(malloc(length + 1));
    if (!text)
        return nullptr;
    if (length)
        memcpy(text, bytes, length);
    text[length] = '\0';
    return text;
}

// Leading blanks, an optional sign and digits; 0 when there are none. Clamped to 32 bits.
int32_t ParseInteger(const char* text)
{
    while (*text && isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = (*text++ == '-');
    long long value = 0;
    while (isdigit(static_cast<unsigned char>(*text))) {
        value = value * 10 + (*text++ - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1)
            value = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

void ForgetBlocks(FLACFile* file)
{
    file->artworkBlock = nullptr;
    file->commentBlock = nullptr;
    if (file->iterator) {
        FLAC__metadata_iterator_delete(file->iterator);
        file->iterator = nullptr;
    }
}

// The chain's offsets belong to the file it was read from: an update is only made
// into that same file, unchanged (`st`: the fstat of the descriptor the update reads).
bool IsSameFileAsRead(FLACFile* file, const struct stat& st)
{
    return korvane::tags::SameStamp(file->stamp, korvane::tags::FileStampFromStat(st));
}

// Moves a fresh iterator to `target`, or to the last block when target is NULL.
bool IterateTo(FLACFile* file, const FLAC__StreamMetadata* target)
{
    if (file->iterator)
        FLAC__metadata_iterator_delete(file->iterator);
    file->iterator = FLAC__metadata_iterator_new();
    if (!file->iterator)
        return false;
    FLAC__metadata_iterator_init(file->iterator, file->chain);
    do {
        if (target && FLAC__metadata_iterator_get_block(file->iterator) == target)
            return true;
    } while (FLAC__metadata_iterator_next(file->iterator));
    return target == nullptr;
}

uint32_t LE32(const unsigned char* b)
{
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Where the FLAC stream of a file whose first ten bytes are `header` begins: behind the ID3v2 tag
// that some writers put before it, which libFLAC skips, by the ID3v2 reader's own rules (the
// sync-safe size, and a footer only where one is there), else at 0. `readAt(offset, bytes, count)`
// reads the file.
template <class ReadAt> off_t StreamStart(const unsigned char header[10], ReadAt readAt)
{
    if (memcmp(header, "ID3", 3) != 0)
        return 0;
    const off_t end = 10 + off_t(korvane::mp3::DecodeSyncSafe(header + 6));
    return korvane::mp3::HasFooter(header, [&](uint8_t behind[10]) { return readAt(end, behind, 10); }) ? end + 10
                                                                                                        : end;
}

// Some writers stored a VORBIS_COMMENT block whose length field is smaller than its
// comments, which then run into what follows (libFLAC reads only what fits). Walks the
// file's own blocks to the first comment block and reads its comments by their own
// lengths, every length checked against the file. Returns true when they overrun the
// block; *outEntries then holds them when all could be read.
bool CommentsOverrunTheirBlock(BufferedReader& in, std::vector<std::string>* outEntries)
{
    const off_t fileSize = off_t(in.window.size());
    unsigned char b[10];
    if (!in.ReadAt(0, b, 10))
        return false;
    auto readAt = [&](off_t at, void* dst, size_t n) {
        return at >= 0 && at + static_cast<off_t>(n) <= fileSize && in.ReadAt(at, dst, n);
    };
    off_t pos = StreamStart(b, readAt);
    if (!readAt(pos, b, 4) || memcmp(b, "fLaC", 4) != 0)
        return false;
    pos += 4;
    for (int blocks = 0; blocks < 4096; ++blocks) {
        if (!readAt(pos, b, 4))
            return false;
        const bool last = b[0] & 0x80;
        const int type = b[0] & 0x7F;
        const off_t blockLength = (b[1] << 16) | (b[2] << 8) | b[3];
        const off_t start = pos + 4;
        if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            off_t at = start;
            if (!readAt(at, b, 4))
                return false;
            at += 4 + LE32(b); // the vendor string
            if (!readAt(at, b, 4))
                return false;
            const uint32_t count = LE32(b);
            at += 4;
            if (count > static_cast<uint64_t>(fileSize - at) / 4)
                return false;
            std::vector<std::string> entries;
            for (uint32_t i = 0; i < count; ++i) {
                if (!readAt(at, b, 4))
                    return false;
                const uint32_t length = LE32(b);
                at += 4;
                if (length > kMaxBlockLength || at + static_cast<off_t>(length) > fileSize)
                    return false;
                std::string entry(length, '\0');
                if (length && !readAt(at, entry.data(), length))
                    return false;
                at += length;
                entries.push_back(std::move(entry));
            }
            if (at <= start + blockLength)
                return false;
            *outEntries = std::move(entries);
            return true;
        }
        if (last)
            return false;
        pos = start + blockLength;
    }
    return false;
}

// libFLAC reads a STREAMINFO block as 34 bytes whatever its header says, and writes a chain
// back by the lengths it read: a file whose block headers disagree with that, or run past
// its end (damaged or cut short), would be written back as garbage. Walks the file's own
// headers: a 34-byte STREAMINFO first and nowhere else, every block within the file, and a
// last block. noErr where the file keeps these rules, with where its blocks begin (behind the
// signature) and end in *outStart and *outEnd, or where it cannot be opened (the writer reports
// its own failure; the range is then empty); kMalformedErr where it breaks one; kReadErr, noted
// as the disk's failure, where a read the system failed cut the walk short.
OSStatus CheckBlocksFitTheFile(const char* path, const korvane::tags::KeptRead* kept, int64_t* outStart,
                               int64_t* outEnd)
{
    *outStart = *outEnd = 0;
    // Read through the descriptor the handle's read kept, where it kept one (the file as it is now:
    // another program may have changed it since), else opened anew; the update checks under its
    // lock that the file is still the one read.
    struct stat st;
    const int in = kept ? kept->fd() : korvane::tags::OpenRegularFile(path, false, &st, nullptr);
    if (in < 0 || (kept && fstat(in, &st) != 0))
        return noErr;
    const off_t fileSize = st.st_size;
    korvane::ReadResult failure; // a read that failed, if one did
    auto readAt = [&](off_t at, void* dst, size_t n) {
        if (at < 0 || at + static_cast<off_t>(n) > fileSize)
            return false;
        if (kept && kept->bytesAt(at, dst, n))
            return true; // what the handle's read found there (the update checks it is still there)
        const korvane::ReadResult got = korvane::ReadFully(in, dst, n, at);
        if (got.failed())
            failure = got;
        return bool(got);
    };
    bool fits = false;
    unsigned char b[10];
    if (readAt(0, b, 10)) {
        off_t pos = StreamStart(b, readAt);
        if (readAt(pos, b, 4) && memcmp(b, "fLaC", 4) == 0) {
            pos += 4;
            *outStart = pos;
            for (int blocks = 0; readAt(pos, b, 4); ++blocks) {
                const int type = b[0] & 0x7F;
                const off_t length = (b[1] << 16) | (b[2] << 8) | b[3];
                if ((type == FLAC__METADATA_TYPE_STREAMINFO) != (blocks == 0) ||
                    (blocks == 0 && length != FLAC__STREAM_METADATA_STREAMINFO_LENGTH))
                    break;
                pos += 4 + length;
                if (pos > fileSize)
                    break;
                if (b[0] & 0x80) {
                    fits = true;
                    *outEnd = pos;
                    break;
                }
            }
        }
    }
    if (!kept)
        close(in);
    if (fits)
        return noErr;
    *outStart = *outEnd = 0;
    return korvane::tags::NoteReadFailure(failure, kMalformedErr);
}

// libFLAC writes a block back with the length its header had when read, and its data from
// what it understood of it. The two disagree when the file's length field was wrong (a seek
// table that is no whole number of points, a comment or picture block longer than its
// fields), and the written file's headers would then lie. True when every block's length is
// what its contents take.
bool ChainLengthsMatchContents(FLAC__Metadata_Chain* chain)
{
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it)
        return false;
    FLAC__metadata_iterator_init(it, chain);
    bool match = true;
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        uint64_t expected = block->length;
        switch (block->type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            expected = FLAC__STREAM_METADATA_STREAMINFO_LENGTH;
            break;
        case FLAC__METADATA_TYPE_SEEKTABLE:
            expected = uint64_t(block->data.seek_table.num_points) * FLAC__STREAM_METADATA_SEEKPOINT_LENGTH;
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
            const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
            expected = 8 + uint64_t(vc.vendor_string.length); // vendor length and comment count
            for (uint32_t i = 0; i < vc.num_comments; ++i)
                expected += 4 + uint64_t(vc.comments[i].length);
            break;
        }
        case FLAC__METADATA_TYPE_CUESHEET: {
            // 396 bytes of header, 36 per track and 12 per index point.
            const FLAC__StreamMetadata_CueSheet& cue = block->data.cue_sheet;
            expected = 396 + 36 * uint64_t(cue.num_tracks);
            for (uint32_t i = 0; i < cue.num_tracks; ++i)
                expected += 12 * uint64_t(cue.tracks[i].num_indices);
            break;
        }
        case FLAC__METADATA_TYPE_PICTURE: {
            const FLAC__StreamMetadata_Picture& picture = block->data.picture;
            expected = 32 + uint64_t(picture.data_length); // eight 32-bit fields
            expected += picture.mime_type ? strlen(picture.mime_type) : 0;
            expected += picture.description ? strlen(reinterpret_cast<const char*>(picture.description)) : 0;
            break;
        }
        case FLAC__METADATA_TYPE_APPLICATION:
            match = block->length >= 4; // the application ID
            break;
        default:
            break;
        }
        match = match && expected == block->length;
    } while (match && FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    return match;
}

// Shows the comments of an overrun block as they were written (for reading only).
void RecoverOverrunComments(FLACFile* file, const std::vector<std::string>& entries)
{
    FLAC__StreamMetadata* block = nullptr;
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it)
        return;
    FLAC__metadata_iterator_init(it, file->chain);
    do {
        if (FLAC__metadata_iterator_get_block_type(it) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            block = FLAC__metadata_iterator_get_block(it);
            break;
        }
    } while (FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    if (!block || block->data.vorbis_comment.num_comments >= entries.size())
        return;
    FLAC__StreamMetadata* copy = FLAC__metadata_object_clone(block);
    if (!copy)
        return;
    bool ok = FLAC__metadata_object_vorbiscomment_resize_comments(copy, 0);
    for (const std::string& e : entries) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        entry.length = static_cast<FLAC__uint32>(e.size());
        entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(e.data()));
        ok = ok && FLAC__metadata_object_vorbiscomment_append_comment(copy, entry, true);
    }
    if (ok) {
        std::swap(block->data.vorbis_comment, copy->data.vorbis_comment);
        block->length = copy->length;
    }
    FLAC__metadata_object_delete(copy);
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing

OSStatus FLACFileOpen(const char* path, FLACFile** outFile)
{
    if (!path || !outFile)
        return kParamErr;
    auto* file = static_cast<FLACFile*>(calloc(1, sizeof(FLACFile)));
    if (!file)
        return kNoMemoryErr;
    file->path = strdup(path);
    file->chain = FLAC__metadata_chain_new();
    if (!file->path || !file->chain) {
        FLACFileClose(file);
        return kNoMemoryErr;
    }
    // The chain describes the file as this one look at it found it (closing `in` ends the look).
    struct stat st;
    OSStatus openErr = noErr;
    const int in = korvane::tags::OpenRegularFileForLook(path, false, &st, &file->stamp, &openErr);
    if (in < 0) {
        FLACFileClose(file);
        return korvane::tags::OpenRefusalStatus(openErr, false);
    }
    // A look under the lock may keep its descriptor for the update (in a batch, within the budget):
    // the bytes it reads at the file's start and end are then noted for the update's walk.
    struct NoteReads final : korvane::ReadWatcher {
        korvane::tags::KeptRead* kept = nullptr;
        void sawRead(int64_t pos, const void* bytes, size_t count) override { kept->note(pos, bytes, count); }
    } noteReads;
    if (!file->stamp.byContent && (noteReads.kept = korvane::tags::KeptRead::Keep(in, st.st_size, path)) != nullptr)
        korvane::WatchReads(in, &noteReads);
    OSStatus status = noErr;
    BufferedReader reader(in, st.st_size);
    if (!FLAC__metadata_chain_read_with_callbacks(file->chain, &reader, kBufferedReadCallbacks)) {
        // Asking the chain's status resets it: it is asked once.
        const FLAC__Metadata_ChainStatus chainStatus = FLAC__metadata_chain_status(file->chain);
        status = StatusOfChain(chainStatus, kReadErr, reader.window.failed());
        // The metadata ran out before its blocks did, with no failed read of the disk: the file
        // is cut short inside them.
        if (chainStatus == FLAC__METADATA_CHAIN_STATUS_READ_ERROR && !reader.window.failed())
            korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kCutShort);
    }
    std::vector<std::string> overrun;
    if (status == noErr && CommentsOverrunTheirBlock(reader, &overrun)) {
        file->commentBlockOverrun = true;
        RecoverOverrunComments(file, overrun);
    }
    // Whatever libFLAC made of it, a read the disk failed leaves the blocks unknown.
    status = korvane::tags::NoteReadFailure(reader.window.failure(), status);
    // A look under the lock ends with the close (or, for a descriptor kept for the update, here);
    // one without it takes its reads into the stamp and keeps no descriptor. A handle that failed
    // keeps none either.
    if (noteReads.kept) {
        korvane::WatchReads(-1, nullptr);
        if (status == noErr) {
            file->keptRead = noteReads.kept;
            korvane::tags::EndLook(in, nullptr);
        } else {
            noteReads.kept->release(); // `in` is closed below
            delete noteReads.kept;
        }
    }
    if (file->stamp.byContent)
        korvane::tags::EndLook(in, status != noErr ? nullptr : &file->stamp);
    if (!file->keptRead)
        close(in);
    if (status != noErr) {
        FLACFileClose(file);
        return status;
    }
    *outFile = file;
    return noErr;
}

OSStatus FLACFileClose(FLACFile* file)
{
    if (!file)
        return noErr;
    if (file->iterator)
        FLAC__metadata_iterator_delete(file->iterator);
    if (file->chain)
        FLAC__metadata_chain_delete(file->chain);
    delete file->keptRead;
    free(file->path);
    free(file);
    return noErr;
}

// ---------------------------------------------------------------------------
// Finding the blocks

OSStatus FLACFileFindComments(FLACFile* file, bool create)
{
    if (!file)
        return kParamErr;
    if (file->commentBlock)
        return noErr;
    if (file->iterator)
        FLAC__metadata_iterator_delete(file->iterator);
    file->iterator = FLAC__metadata_iterator_new();
    if (!file->iterator)
        return kNoMemoryErr;
    FLAC__metadata_iterator_init(file->iterator, file->chain);
    do {
        FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(file->iterator);
        if (!block)
            continue;
        switch (block->type) {
        case FLAC__METADATA_TYPE_STREAMINFO: {
            const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
            file->streamInfoFound = 1;
            file->sampleRate = info.sample_rate;
            file->channels = info.channels;
            file->bitRate =
                static_cast<uint32_t>(static_cast<uint64_t>(info.sample_rate) * info.bits_per_sample / 1024);
            break;
        }
        case FLAC__METADATA_TYPE_APPLICATION:
            if (IsArtworkBlock(block)) {
                file->artworkFound = 1;
                file->artworkBlock = block;
            }
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            file->commentBlock = block; // with several, the last one
            break;
        default:
            break;
        }
    } while (FLAC__metadata_iterator_next(file->iterator));

    if (file->commentBlock)
        return noErr;
    if (!create)
        return kNotFoundErr;
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!block)
        return kNoMemoryErr;
    // The iterator stands on the last block after the walk.
    if (!FLAC__metadata_iterator_insert_block_after(file->iterator, block)) {
        FLAC__metadata_object_delete(block);
        return kUnknownErr;
    }
    file->commentBlock = block;
    return noErr;
}

// ---------------------------------------------------------------------------
// Technical values

static OSStatus GetStreamValue(FLACFile* file, uint32_t FLACFile::*field, uint32_t* outValue)
{
    OSStatus status = FLACFileFindComments(file, false);
    if (status != noErr)
        return status;
    if (!file->streamInfoFound)
        return kNotFoundErr;
    if (outValue)
        *outValue = file->*field;
    return noErr;
}

OSStatus FLACFileGetSampleRate(FLACFile* file, uint32_t* outRate)
{
    return GetStreamValue(file, &FLACFile::sampleRate, outRate);
}

OSStatus FLACFileGetChannelCount(FLACFile* file, uint32_t* outChannels)
{
    return GetStreamValue(file, &FLACFile::channels, outChannels);
}

OSStatus FLACFileGetBitRate(FLACFile* file, uint32_t* outRate)
{
    return GetStreamValue(file, &FLACFile::bitRate, outRate);
}

// ---------------------------------------------------------------------------
// Comments

OSStatus FLACFileCopyString(FLACFile* file, const char* name, char** outText)
{
    if (!file || !name)
        return kParamErr;
    OSStatus status = FLACFileFindComments(file, false);
    if (status != noErr)
        return status;
    const FLAC__StreamMetadata_VorbisComment& vc = file->commentBlock->data.vorbis_comment;
    size_t nameLength = strlen(name);
    for (uint32_t i = 0; i < vc.num_comments; ++i) {
        bool hasEquals = false;
        if (!FieldNameMatches(vc.comments[i], name, nameLength, &hasEquals))
            continue;
        if (!hasEquals)
            return kMalformedErr;
        if (!outText)
            return noErr;
        char* text = CopyCounted(vc.comments[i].entry + nameLength + 1, vc.comments[i].length - nameLength - 1);
        if (!text)
            return kNoMemoryErr;
        *outText = text;
        return noErr;
    }
    return kNotFoundErr;
}

OSStatus FLACFileGetInteger(FLACFile* file, const char* name, int32_t* outValue)
{
    char* text = nullptr;
    OSStatus status = FLACFileCopyString(file, name, &text);
    if (status != noErr)
        return status;
    if (outValue)
        *outValue = ParseInteger(text);
    free(text);
    return noErr;
}

OSStatus FLACFileSetString(FLACFile* file, const char* name, const char* value)
{
    if (!file || !name || !value)
        return kParamErr;
    OSStatus status = FLACFileFindComments(file, true);
    if (status != noErr)
        return status;
    // libFLAC refuses field names outside printable ASCII (or with "=") and values
    // that are not UTF-8; that is a refusal, not a memory shortage.
    if (!FLAC__format_vorbiscomment_entry_name_is_legal(name) ||
        !FLAC__format_vorbiscomment_entry_value_is_legal(reinterpret_cast<const FLAC__byte*>(value),
                                                         static_cast<uint32_t>(-1)))
        return kUnknownErr;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value))
        return kNoMemoryErr;
    if (!FLAC__metadata_object_vorbiscomment_replace_comment(file->commentBlock, entry, true, false)) {
        free(entry.entry);
        return kUnknownErr;
    }
    return noErr;
}

OSStatus FLACFileSetInteger(FLACFile* file, const char* name, int32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return FLACFileSetString(file, name, text);
}

OSStatus FLACFileCopyEncoderString(FLACFile* file, char** outText)
{
    if (!file || !outText)
        return kParamErr;
    OSStatus status = FLACFileFindComments(file, false);
    if (status != noErr)
        return status;
    const FLAC__StreamMetadata_VorbisComment_Entry& vendor = file->commentBlock->data.vorbis_comment.vendor_string;
    char* text = CopyCounted(vendor.entry, vendor.entry ? vendor.length : 0);
    if (!text)
        return kNoMemoryErr;
    *outText = text;
    return noErr;
}

OSStatus FLACFileSetEncoderString(FLACFile* file, const char* text)
{
    if (!file || !text)
        return kParamErr;
    OSStatus status = FLACFileFindComments(file, true);
    if (status != noErr)
        return status;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = static_cast<FLAC__uint32>(strlen(text));
    entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text));
    if (!FLAC__metadata_object_vorbiscomment_set_vendor_string(file->commentBlock, entry, true))
        return kUnknownErr;
    return noErr;
}

// ---------------------------------------------------------------------------
// Cover art

OSStatus FLACFileCopyArtworkData(FLACFile* file, void** outData, uint32_t* outLength)
{
    if (outLength)
        *outLength = 0;
    if (!file)
        return kParamErr;
    OSStatus status = FLACFileFindComments(file, false);
    if (status != noErr)
        return status;
    if (!file->artworkBlock)
        return kNotFoundErr;
    // The block holds the ID (4 bytes), the mark (4 bytes), then the image.
    uint32_t imageLength = file->artworkBlock->length - 8;
    const FLAC__byte* image = file->artworkBlock->data.application.data + 4;
    if (outData && imageLength > 0) {
        void* copy = malloc(imageLength);
        if (!copy)
            return kNoMemoryErr;
        memcpy(copy, image, imageLength);
        *outData = copy;
    }
    if (outLength)
        *outLength = imageLength;
    return noErr;
}

OSStatus FLACFileSetArtworkData(FLACFile* file, const void* data, uint32_t length)
{
    if (!file || (!data && length > 0))
        return kParamErr;
    if (length > kMaxBlockLength - 8)
        return kSizeErr; // cannot be stored in one metadata block
    OSStatus status = FLACFileFindComments(file, true);
    if (status != noErr)
        return status;

    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    auto* bytes = static_cast<FLAC__byte*>(malloc(static_cast<size_t>(length) + 4));
    if (!block || !bytes) {
        if (block)
            FLAC__metadata_object_delete(block);
        free(bytes);
        return kNoMemoryErr;
    }
    memcpy(block->data.application.id, kArtworkApplicationID, 4);
    memcpy(bytes, kArtworkMark, 4);
    if (length)
        memcpy(bytes + 4, data, length);
    bool ok = FLAC__metadata_object_application_set_data(block, bytes, length + 4, false);
    if (!ok) {
        free(bytes);
        FLAC__metadata_object_delete(block);
        return kUnknownErr;
    }

    if (file->artworkBlock) {
        // Put the new block in the old one's place (libFLAC deletes the old block).
        if (!IterateTo(file, file->artworkBlock) || !FLAC__metadata_iterator_set_block(file->iterator, block)) {
            FLAC__metadata_object_delete(block);
            return kUnknownErr;
        }
    } else {
        // A file without artwork gets a new artwork block after its last block.
        if (!IterateTo(file, nullptr) || !FLAC__metadata_iterator_insert_block_after(file->iterator, block)) {
            FLAC__metadata_object_delete(block);
            return kUnknownErr;
        }
    }
    file->artworkBlock = block;
    file->artworkFound = 1;
    return noErr;
}

// ---------------------------------------------------------------------------
// Writing back

namespace
{

// Takes the update lock on `fd` and settles the handle's stamp under it: 0, fBsyErr, kMismatchErr,
// or kReadErr for a file that could not be read again (noted as the disk's failure where the
// system failed the read).
OSStatus LockAndSettle(korvane::tags::FileUpdateLock& lock, FLACFile* file, int fd, const char* path)
{
    const OSStatus err = lock.acquire(fd, &file->stamp, path);
    return err == noErr || err == fBsyErr || err == kMismatchErr || err == kBeingWrittenErr || err == kEmptyFileErr
               ? err
           : err > 0 ? korvane::tags::NoteReadFailure(korvane::ReadResult::Failed(err), kReadErr)
                     : OSStatus(kReadErr);
}

// What libFLAC writes for a chain that fits the file's blocks and padding, caught in memory
// instead of the file: it seeks to the first block and writes every block from there on. The
// bytes then go into the file as every format's in-place change does (ApplyFileEdits), which
// keeps the old bytes and puts them back where a write fails.
struct BlocksImage {
    int64_t position = 0;
    int64_t start = -1; // where the first byte written goes
    std::vector<uint8_t> bytes;
    bool scattered = false; // a write elsewhere than right behind the one before
};

size_t ImageWriteProc(const void* ptr, size_t size, size_t count, FLAC__IOHandle handle)
{
    // An empty block (an APPLICATION block of no data) is written with no buffer at all.
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    auto* image = static_cast<BlocksImage*>(handle);
    if (image->start < 0)
        image->start = image->position;
    if (image->position != image->start + int64_t(image->bytes.size())) {
        image->scattered = true;
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(ptr);
    image->bytes.insert(image->bytes.end(), bytes, bytes + size * count);
    image->position += int64_t(size * count);
    return count;
}
int ImageSeekProc(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    auto* image = static_cast<BlocksImage*>(handle);
    const int64_t at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? image->position + offset : -1;
    if (at < 0)
        return -1;
    image->position = at;
    return 0;
}
FLAC__int64 ImageTellProc(FLAC__IOHandle handle)
{
    return static_cast<BlocksImage*>(handle)->position;
}
size_t ImageReadProc(void*, size_t, size_t, FLAC__IOHandle)
{
    return 0; // nothing of the file is read back through the image
}
int ImageEofProc(FLAC__IOHandle)
{
    return 1;
}
const FLAC__IOCallbacks kImageCallbacks = {ImageReadProc, ImageWriteProc, ImageSeekProc,
                                           ImageTellProc, ImageEofProc,   nullptr};

// Writes the blocks into the file itself (they fit the existing blocks and padding), which the
// walk of its headers found in [blocksStart, blocksEnd).
OSStatus WriteInPlace(FLACFile* file, const korvane::tags::KeptRead* kept, int64_t blocksStart, int64_t blocksEnd)
{
    using namespace korvane::tags;
    BlocksImage image;
    if (!FLAC__metadata_chain_write_with_callbacks(file->chain, true, &image, kImageCallbacks))
        return ChainStatus(file->chain, kWriteErr, false);
    // The descriptor the handle's read kept, else the file opened anew.
    OSStatus openErr = noErr;
    const int in = kept ? kept->fd() : OpenRegularFile(file->path, false, nullptr, &openErr);
    if (in < 0)
        return OpenRefusalStatus(openErr, true); // an update that reads and writes it
    auto closeIn = [&] {
        if (!kept)
            close(in);
    };
    // libFLAC's offsets and the file's own headers must name the same bytes. Where they do not,
    // the file changed since it was read, or its blocks do not hold together: which, is asked once
    // the update's turn has come, as every update's check is.
    if (image.scattered || image.start != blocksStart || image.start + int64_t(image.bytes.size()) != blocksEnd) {
        FileUpdateLock lock;
        OSStatus status = LockAndSettle(lock, file, in, file->path);
        if (status == noErr)
            status = CheckFileStamp(file->stamp, file->path, in) != noErr ? OSStatus(kMismatchErr) : kMalformedErr;
        lock.release();
        closeIn();
        return status;
    }
    // The shared in-place edit keeps the old bytes, puts them back where a write fails, and tells
    // a change written but not known kept (its close failed), and one left part-written.
    std::vector<FileEdit> edits(1);
    edits[0].offset = image.start;
    edits[0].oldLength = int64_t(image.bytes.size());
    edits[0].bytes = std::move(image.bytes);
    FileUpdateResult result;
    // FLACFileUpdate asked whether the file may be written before it wrote the blocks' image.
    const OSStatus status = ApplyFileEdits(file->path, in, file->stamp, edits, &result, {true, kept});
    // A handle whose change the file holds goes on from the file as written; one that left it
    // part-written, from the file as left, its blocks' place kept for the next update.
    if (status == noErr || status == kWriteUnconfirmedErr || status == kPartWrittenErr)
        file->stamp = result.stamp;
    file->partWrittenStart = status == kPartWrittenErr ? blocksStart : 0;
    file->partWrittenEnd = status == kPartWrittenErr ? blocksEnd : 0;
    closeIn();
    return status;
}

// Checks that the new file reads back as a FLAC file with the blocks written.
bool VerifyRewrite(FILE* written, unsigned expectedBlocks)
{
    if (fseeko(written, 0, SEEK_SET) != 0)
        return false;
    FLAC__Metadata_Chain* check = FLAC__metadata_chain_new();
    if (!check)
        return false;
    bool ok = FLAC__metadata_chain_read_with_callbacks(check, written, kCallbacks);
    unsigned blocks = 0;
    if (ok) {
        FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
        ok = it != nullptr;
        if (ok) {
            FLAC__metadata_iterator_init(it, check);
            do
                ++blocks;
            while (FLAC__metadata_iterator_next(it));
            FLAC__metadata_iterator_delete(it);
        }
    }
    FLAC__metadata_chain_delete(check);
    return ok && blocks == expectedBlocks;
}

unsigned CountBlocks(FLAC__Metadata_Chain* chain)
{
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it)
        return 0;
    FLAC__metadata_iterator_init(it, chain);
    unsigned blocks = 0;
    do
        ++blocks;
    while (FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    return blocks;
}

// Writes the whole file anew next to the original (same owner, group, permissions,
// extended attributes and holes), checks it, and renames it over the original. The old file is
// read through the descriptor the handle's read kept, where it kept one (the update then owns it),
// else opened anew. The caller asked whether the file may be written.
OSStatus Rewrite(FLACFile* file, korvane::tags::KeptRead* keptRead)
{
    using namespace korvane::tags;
    struct stat old;
    FILE* in = nullptr;
    if (keptRead) {
        const int fd = keptRead->release();
        in = fdopen(fd, "rb");
        if (!in) {
            close(fd);
            return kNoMemoryErr;
        }
    } else {
        OSStatus openErr = noErr;
        in = OpenRegularStream(file->path, false, &old, &openErr);
        if (!in)
            return OpenRefusalStatus(openErr, false);
    }
    // One writer at a time, from the check to the rename.
    FileUpdateLock lock;
    auto refuse = [&](OSStatus status) {
        lock.release();
        fclose(in);
        return status;
    };
    if (OSStatus err = LockAndSettle(lock, file, fileno(in), nullptr); err != noErr)
        return refuse(err);
    // The file as the lock found it; one whose descriptor tells nothing is no longer the one read
    // (a file system may refuse the fstat of a file another program replaced).
    if (!lock.lockedStat(&old) && fstat(fileno(in), &old) != 0)
        return refuse(kMismatchErr);
    // A symbolic link is resolved, so that it keeps pointing at the new file; what killed updates
    // left in the folder goes once that is known.
    std::string realPath;
    if (const int err = ResolveOpenFilePath(file->path, fileno(in), old, &realPath); err != 0)
        return refuse(OpenRefusalStatus(err, false));
    LookForStaleUpdateTemps(realPath);
    // The file read, unchanged, and still at its name.
    if (!IsSameFileAsRead(file, old) || CheckFileStamp(file->stamp, realPath.c_str(), old) != noErr)
        return refuse(kMismatchErr);
    std::string tempPath;
    int fd = CreateUpdateTempFile(realPath, &tempPath);
    if (fd < 0)
        return refuse(NewFileRefusalStatus(fd, fd == -EROFS ? OSStatus(wrPermErr) : OSStatus(kWriteErr)));
    // The new file keeps the old one's owner and group, or the update is refused.
    if (const int err = GiveOwnerAndGroup(old, fd); err != 0) {
        RemoveOwnTemp(fd, tempPath);
        close(fd);
        return refuse(err == kOwnerNotKeptErr || err == kGroupNotKeptErr ? OSStatus(err) : OSStatus(wrPermErr));
    }
    FILE* out = fdopen(fd, "w+b");
    if (!out) {
        RemoveOwnTemp(fd, tempPath);
        close(fd);
        return refuse(kNoMemoryErr);
    }
    OSStatus status = noErr;
    bool chainRewritten = false; // the chain now describes the new file
    struct stat written;
    FileUpdateStep("temp-created");
    tFailedRead = korvane::ReadResult();
    korvane::ReadResult readFailure; // a read of the file that failed, if one did
    if (!FLAC__metadata_chain_write_with_callbacks_and_tempfile(file->chain, true, in, kCallbacks, out, kCallbacks)) {
        status = ChainStatus(file->chain, kWriteErr, ferror(in) != 0 || tFailedRead.failed());
        readFailure = tFailedRead;
    } else if ((chainRewritten = true, tFailedRead.failed())) {
        status = kReadErr; // the copy stopped at a failed read, taken for the end
        readFailure = tFailedRead;
    } else if (fflush(out) != 0 || fstat(fileno(out), &written) != 0)
        status = kWriteErr;
    if (status == noErr) {
        FileUpdateStep("temp-written");
        // Only the blocks changed: the rest lies shifted by the change of size.
        KeepHoles(fileno(in), fileno(out), 0, old.st_size, int64_t(written.st_size) - int64_t(old.st_size));
        if (CopyFileAttributes(fileno(in), fileno(out)) != 0 || fsync(fileno(out)) != 0)
            status = kWriteErr;
    }
    if (status == noErr && ((FileUpdateStep("temp-synced"), false) || !VerifyRewrite(out, CountBlocks(file->chain))))
        status = kWriteErr;
    int kept = fileno(out);
    if (status == noErr && KeepTempForReading(&kept, tempPath, &out) != 0)
        status = kWriteErr;
    // Another program may have changed or replaced the file while it was copied.
    if (status == noErr) {
        const OSStatus err = ReplaceFileWithTemp(kept, tempPath, realPath, fileno(in), file->stamp, lock);
        if (err != noErr)
            status = err == kMismatchErr || err == kBeingWrittenErr ? err : OSStatus(kWriteErr);
    }
    if (status == noErr)
        file->stamp = StampOfReplacement(kept);
    else
        RemoveOwnTemp(kept, tempPath);
    status = FailureOfUpdate(status, file->stamp, realPath.c_str(), fileno(in));
    if (status == kReadErr)
        status = NoteReadFailure(readFailure, status);
    if (out)
        fclose(out); // flushed and synced before: nothing is left to fail here
    else
        close(kept);
    lock.release();
    fclose(in);
    if (status != noErr) {
        // The original is untouched, but the chain's offsets no longer describe it:
        // refuse further updates rather than write them into the wrong places.
        if (chainRewritten) {
            file->stamp = FileStamp{};
            file->stamp.valid = true; // matches no file
        }
        return status;
    }
    return status;
}

} // namespace

OSStatus FLACFileUpdate(FLACFile* file)
{
    if (!file)
        return kParamErr;
    // Written back, the comments beyond the block's end would be buried in the audio.
    if (file->commentBlockOverrun)
        return kMalformedErr;
    int64_t blocksStart = file->partWrittenStart, blocksEnd = file->partWrittenEnd;
    // Blocks this handle left part-written go where they were; the update's check of the file's
    // stamp refuses a file another program changed since.
    // The descriptor the handle's read kept serves this update alone, whatever its end.
    const std::unique_ptr<korvane::tags::KeptRead> kept(std::exchange(file->keptRead, nullptr));
    if (blocksEnd == 0)
        if (const OSStatus err = CheckBlocksFitTheFile(file->path, kept.get(), &blocksStart, &blocksEnd); err != noErr)
            return err;
    if (!ChainLengthsMatchContents(file->chain))
        return kMalformedErr;
    // A file that may not be written is refused before it is looked at again (its handle reads it
    // through a descriptor for reading only, and a change of its permissions is a change of the
    // file's stamp, which would tell another cause).
    if (const int err = korvane::tags::CheckFileWritable(file->path); err != 0)
        return korvane::tags::OpenRefusalStatus(err, true);
    // The next access finds the blocks again.
    ForgetBlocks(file);
    FLAC__metadata_chain_sort_padding(file->chain);
    if (FLAC__metadata_chain_check_if_tempfile_needed(file->chain, true)) {
        const OSStatus err = Rewrite(file, kept.get());
        if (err == noErr)
            file->partWrittenStart = file->partWrittenEnd = 0;
        return err;
    }
    return WriteInPlace(file, kept.get(), blocksStart, blocksEnd);
}
