// AIFF/AIFC and WAVE chunks: the walk that finds the bext and ID3 chunks, the in-place
// rewrite of those two chunks, and the fields they carry.
#include "tags/iff/IFFFile.h"
#include "tags/FailureCause.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Dates.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/ID3v2Layout.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"
#include "utility/StdioFiles.h"
#include "utility/Strings.h"

using namespace korvane::mp3;

namespace
{

constexpr uint32_t kContainerHeaderSize = 12;
constexpr uint32_t kChunkHeaderSize = 8;

// Bounds on the chunks held in memory. An ID3v2 tag cannot be larger than its 28-bit
// size field allows; a bext body of megabytes is no Broadcast-Wave description.
constexpr uint64_t kMaxID3ChunkSize = 0x0FFFFFFFull + 10;
constexpr uint64_t kMaxBextSize = 16u * 1024 * 1024;

// Whether the tag holds a frame ID3v2.2 has no ID for (sort orders, compilation, podcast, ...),
// which writing ID3v2.2 would drop. The 2.4 date is not counted: the year goes along as TYE.
bool HoldsFramesWithoutV22Form(const MP3Tag* tag)
{
    for (const ID3Frame* f = tag->firstFrame; f; f = f->next)
        if (f->id3[0] == 0 && f->id4[0] != 0 && f->code != MP3FrameCode("TDRC"))
            return true;
    return false;
}

// The update options an ID3 chunk is written with: unpadded, in the version the chunk was
// found in (writing another would lose the frames it has no ID for); a new one as ID3v2.2.
// A 2.2 chunk given a value 2.2 cannot hold becomes ID3v2.3, so that a value set is never
// dropped in silence.
uint32_t ID3ChunkWriteOptions(const MP3Tag* tag)
{
    switch (tag->id3v2MajorVersion) {
    case 3:
        return kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding;
    case 4:
        return kMediaFileUpdateID3v24 | kMediaFileUpdateNoPadding;
    default:
        return (HoldsFramesWithoutV22Form(tag) ? kMediaFileUpdateID3v23 : kMediaFileUpdateID3v22) |
               kMediaFileUpdateNoPadding;
    }
}

// The Broadcast-Wave text fields: offset and width in the bext body.
struct BextField {
    uint32_t dataID;
    uint32_t offset;
    uint32_t width;
};

constexpr BextField kBextFields[] = {
    {kMediaFileDataIDBWFDescription, 0, 256},          {kMediaFileDataIDBWFOriginator, 256, 32},
    {kMediaFileDataIDBWFOriginatorReference, 288, 32}, {kMediaFileDataIDBWFOriginatorDate, 320, 10},
    {kMediaFileDataIDBWFOriginatorTime, 330, 8},
};

const BextField* FindBextField(uint32_t dataID)
{
    for (const BextField& field : kBextFields)
        if (field.dataID == dataID)
            return &field;
    return nullptr;
}

bool IsBextTextID(uint32_t dataID)
{
    return FindBextField(dataID) || dataID == kMediaFileDataIDBWFCodingHistory;
}

uint64_t Padded(uint64_t size)
{
    return size + (size & 1);
}

OSType ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t ReadSize(const uint8_t* p, bool littleEndian)
{
    if (littleEndian)
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    return ReadBE32(p);
}

void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void PutSize(uint8_t* p, uint32_t v, bool littleEndian)
{
    if (littleEndian) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    } else {
        PutBE32(p, v);
    }
}

void FreeRecord(IFFFile* f)
{
    if (!f)
        return;
    free(f->bextBody);
    MP3FreeTag(f->tag);
    if (f->keptRead)
        delete f->keptRead; // closes the descriptor
    else if (f->fd >= 0)
        close(f->fd);
    free(f->path);
    free(f);
}

// ---------------------------------------------------------------------------------------
// The embedded tag across ID3v2.2

// The frame whose 4-character ID spells `id`, or NULL.
ID3Frame* FindFrameByID4(const MP3Tag* tag, const char* id)
{
    for (ID3Frame* f = tag->firstFrame; f; f = f->next)
        if (memcmp(f->id4, id, 4) == 0)
            return f;
    return nullptr;
}

bool HasID3Form(const MP3Tag* tag, const char* id3)
{
    for (const ID3Frame* f = tag->firstFrame; f; f = f->next)
        if (memcmp(f->id3, id3, 3) == 0)
            return true;
    return false;
}

bool IsDigits(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

// The first text of a text frame, as UTF-8 (empty when it cannot be decoded).
std::string FrameText(const ID3Frame* f)
{
    std::string result;
    char* text = nullptr;
    if (f->size &&
        ID3TextToUTF8(f->data, int32_t(f->size), f->size, kID3EncodingFromData, &text, nullptr, nullptr, nullptr) ==
            kNoErr &&
        text)
        result = text;
    free(text);
    return result;
}

// iTunes writes the compilation flag of ID3v2.2 tags as "TCP"; read it as TCMP.
void AdoptITunesV22Frames(MP3Tag* tag)
{
    for (ID3Frame* f = tag->firstFrame; f; f = f->next)
        if (f->code == kID3FrameCodeUnknown && memcmp(f->id3, "TCP", 3) == 0) {
            f->code = MP3FrameCode("TCMP");
            memcpy(f->id4, "TCMP", 4);
        }
}

} // namespace

OSStatus PrepareTagForID3v22(MP3Tag* tag)
{
    // The year, date and time of TDRC, in place of those the tag holds (one conversion with the
    // MP3 writer's).
    if (OSStatus err = korvane::mp3::PutSplitTimestamp(tag))
        return err;
    if (ID3Frame* tdor = FindFrameByID4(tag, "TDOR"); tdor && !FindFrame(tag, MP3FrameCode("TORY"))) {
        const std::string date = FrameText(tdor);
        if (date.size() >= 4 && IsDigits(date.c_str(), 4)) {
            OSStatus err = MP3SetString(tag, MP3FrameCode("TORY"), date.c_str(), 4);
            if (err)
                return err;
        }
    }
    if (!HasID3Form(tag, "IPL")) {
        ID3Frame* people = FindFrameByID4(tag, "TIPL");
        if (!people)
            people = FindFrameByID4(tag, "TMCL");
        if (people)
            memcpy(people->id3, "IPL", 3);
    }
    for (ID3Frame* f = tag->firstFrame; f; f = f->next) {
        if (f->code == MP3FrameCode("TCMP") && f->id3[0] == 0)
            memcpy(f->id3, "TCP", 3);
        if (f->id3[0] && korvane::mp3::layout::FrameIDForm(reinterpret_cast<const uint8_t*>(f->id3), false) !=
                             korvane::mp3::layout::IDForm::Standard)
            memset(f->id3, 0, sizeof f->id3);
    }
    return kNoErr;
}

namespace
{

// ---------------------------------------------------------------------------------------
// Opening

// A read of the walk, whose bytes go into what the handle keeps for its update where it keeps any.
korvane::ReadResult WalkRead(IFFFile* f, korvane::WindowedReader& reader, int64_t pos, void* out, size_t count)
{
    const korvane::ReadResult got = reader.readRange(pos, out, count);
    if (got && f->keptRead)
        f->keptRead->noteRun(pos, out, count);
    return got;
}

// Reads `size` bytes at `pos` into a new block.
OSStatus ReadBody(IFFFile* f, korvane::WindowedReader& reader, int64_t pos, uint64_t size, uint8_t** outBlock)
{
    auto* block = static_cast<uint8_t*>(malloc(size ? size_t(size) : 1));
    if (!block)
        return kNoMemoryErr;
    if (const korvane::ReadResult got = WalkRead(f, reader, pos, block, size_t(size)); !got) {
        free(block);
        // The walk checked that the chunk ends inside the file: fewer bytes mean that the file
        // shrank since its size was taken.
        return korvane::tags::NoteReadFailure(got, kReadErr);
    }
    *outBlock = block;
    return kNoErr;
}

// Walks the chunks of the file just opened, whose size the open's stat gave.
OSStatus WalkChunks(IFFFile* f)
{
    f->fileSize = f->stamp.size;
    // The walk reads through a window of the file, so that a chunk passed over costs no system call.
    korvane::WindowedReader reader(f->fd, f->fileSize, 4096);
    OSStatus err = kNoErr;
    uint8_t header[kContainerHeaderSize];
    if (const korvane::ReadResult read = WalkRead(f, reader, 0, header, kContainerHeaderSize); !read) {
        // A failed read tells nothing of the file's kind.
        if (read.failed())
            return korvane::tags::NoteReadFailure(read, kSizeErr);
        // Too short for the container's header: cut short where what is there begins as one.
        const size_t got = read.count();
        const bool begun = got > 0 && (std::memcmp(header, "RIFF", std::min<size_t>(got, 4)) == 0 ||
                                       std::memcmp(header, "FORM", std::min<size_t>(got, 4)) == 0);
        korvane::tags::NoteFailureCause(begun ? korvane::tags::FailureKind::kCutShort
                                              : korvane::tags::FailureKind::kOtherKind);
        return kSizeErr;
    }
    f->containerID = ReadBE32(header);
    f->formType = ReadBE32(header + 8);
    if (f->containerID == kIFFChunkRIFF && f->formType == kIFFFormWAVE)
        f->littleEndian = 1;
    else if (f->containerID == kIFFChunkFORM && (f->formType == kIFFFormAIFF || f->formType == kIFFFormAIFC))
        f->littleEndian = 0;
    else {
        korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kOtherKind);
        return kUnsupportedErr;
    }
    const bool le = f->littleEndian != 0;
    f->containerSize = ReadSize(header + 4, le);

    // The walk ends where the file ends; the container size is not trusted to say so.
    int64_t position = kContainerHeaderSize;
    for (;;) {
        uint8_t chunk[kChunkHeaderSize];
        const korvane::ReadResult read = WalkRead(f, reader, position, chunk, kChunkHeaderSize);
        if (read.failed())
            return korvane::tags::NoteReadFailure(read, kReadErr);
        const int64_t got = int64_t(read.count());
        if (got == 0)
            break;
        if (got < kChunkHeaderSize)
            return kSizeErr;
        const OSType id = ReadBE32(chunk);
        const uint32_t size = ReadSize(chunk + 4, le);
        const uint64_t padded = Padded(size);
        const uint64_t end = uint64_t(position) + kChunkHeaderSize + padded;
        if (end > uint64_t(f->fileSize))
            return kOverrunErr;

        if (le && id == kIFFChunkData && size == 0)
            f->unsizedData = 1;
        if (id == kIFFChunkBext) {
            if (f->bext.sizeInFile)
                return kDuplicateErr;
            if (size < kIFFBextFixedSize)
                return kUnderrunErr;
            if (padded > kMaxBextSize)
                return kSizeErr;
            err = ReadBody(f, reader, position + kChunkHeaderSize, padded, &f->bextBody);
            if (err)
                return err;
            f->bextCapacity = uint32_t(padded);
            f->bext.chunkID = id;
            f->bext.position = position;
            f->bext.sizeInFile = size;
            f->bext.sizeToWrite = size;
        } else if (id == kIFFChunkID3 || id == kIFFChunkid3) {
            if (f->id3.sizeInFile)
                return kDuplicateErr;
            if (size == 0)
                return kUnderrunErr;
            if (padded > kMaxID3ChunkSize)
                return kSizeErr;
            uint8_t* body = nullptr;
            err = ReadBody(f, reader, position + kChunkHeaderSize, padded, &body);
            if (err)
                return err;
            err = MP3GetTagFromMemory(body, size, 0, &f->tag);
            free(body);
            if (err)
                return err;
            AdoptITunesV22Frames(f->tag);
            f->id3.chunkID = id; // an "id3 " chunk keeps its spelling
            f->id3.position = position;
            f->id3.sizeInFile = size;
            f->id3.sizeToWrite = size;
        }
        position = int64_t(end);
    }
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// Updating

// How much a chunk's rewrite changes the file's size.
int64_t SizeChange(const IFFChunkRecord& rec)
{
    if (rec.sizeInFile)
        return int64_t(Padded(rec.sizeToWrite)) - int64_t(Padded(rec.sizeInFile));
    return int64_t(kChunkHeaderSize + Padded(rec.sizeToWrite));
}

// The chunk's bytes as the update writes them: header, body, pad byte.
std::vector<uint8_t> ChunkBytes(const IFFChunkRecord& rec, bool littleEndian)
{
    std::vector<uint8_t> bytes(kChunkHeaderSize + Padded(rec.sizeToWrite), 0);
    PutBE32(bytes.data(), rec.chunkID);
    PutSize(bytes.data() + 4, rec.sizeToWrite, littleEndian);
    if (rec.sizeToWrite)
        memcpy(bytes.data() + kChunkHeaderSize, rec.body, rec.sizeToWrite);
    return bytes;
}

// The replaced ranges of an update: the chunks that are in the file where they are, new
// chunks at the end, and the container size when the file's size changes.
void CollectEdits(IFFFile* f, IFFChunkRecord* const* records, size_t count, int64_t newSize,
                  std::vector<korvane::tags::FileEdit>& edits)
{
    const bool le = f->littleEndian != 0;
    if (newSize != f->fileSize) {
        std::vector<uint8_t> bytes(4);
        PutSize(bytes.data(), uint32_t(newSize - kChunkHeaderSize), le);
        edits.push_back({4, 4, std::move(bytes)});
    }
    for (size_t i = 0; i < count; ++i) {
        const IFFChunkRecord& rec = *records[i];
        if (rec.sizeInFile)
            edits.push_back({rec.position, int64_t(kChunkHeaderSize + Padded(rec.sizeInFile)), ChunkBytes(rec, le)});
    }
    for (size_t i = 0; i < count; ++i) {
        const IFFChunkRecord& rec = *records[i];
        if (!rec.sizeInFile)
            edits.push_back({f->fileSize, 0, ChunkBytes(rec, le)});
    }
    std::stable_sort(
        edits.begin(), edits.end(),
        [](const korvane::tags::FileEdit& a, const korvane::tags::FileEdit& b) { return a.offset < b.offset; });
}

// Where each chunk lies after the edits were written.
void RecordNewPlaces(IFFFile* f, IFFChunkRecord* const* records, size_t count,
                     const std::vector<korvane::tags::FileEdit>& edits)
{
    for (size_t i = 0; i < count; ++i) {
        IFFChunkRecord& rec = *records[i];
        int64_t shift = 0;
        for (const korvane::tags::FileEdit& e : edits) {
            const bool mine = e.bytes.size() >= kChunkHeaderSize && ReadBE32(e.bytes.data()) == rec.chunkID &&
                              (rec.sizeInFile ? e.offset == rec.position : e.offset == f->fileSize);
            if (mine) {
                rec.position = e.offset + shift;
                break;
            }
            shift += int64_t(e.bytes.size()) - e.oldLength;
        }
        rec.sizeInFile = rec.sizeToWrite;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

OSStatus IFFOpen(const char* path, IFFFile** outFile)
{
    if (!path || !outFile)
        return kParamErr;
    auto* f = static_cast<IFFFile*>(calloc(1, sizeof(IFFFile)));
    if (!f)
        return kNoMemoryErr;
    // Read only: an update opens the file for writing itself, where it writes in place.
    struct stat st;
    f->fd = korvane::tags::OpenRegularFileForLook(path, false, &st, &f->stamp, nullptr);
    if (f->fd < 0) {
        free(f);
        return kOpenErr;
    }
    f->path = strdup(path);
    if (!f->path) {
        korvane::tags::EndLook(f->fd, nullptr);
        FreeRecord(f);
        return kNoMemoryErr;
    }
    // Where the handle may keep the descriptor for its update, so are the bytes the walk takes. A
    // look made while another held the file's lock keeps nothing: its update settles its stamp by
    // the file's bytes.
    if (!f->stamp.byContent)
        f->keptRead = korvane::tags::KeptRead::Keep(f->fd, int64_t(st.st_size), path);
    OSStatus err = WalkChunks(f);
    // The descriptor stays open only where it was kept for the update: writers need not wait for it.
    korvane::tags::EndLook(f->fd, err ? nullptr : &f->stamp);
    if (!f->keptRead) {
        close(f->fd);
        f->fd = -1;
    }
    if (err) {
        FreeRecord(f);
        return err;
    }
    *outFile = f;
    return kNoErr;
}

OSStatus IFFClose(IFFFile* file)
{
    FreeRecord(file);
    return kNoErr;
}

namespace
{

OSStatus UpdateChunks(IFFFile* f, const korvane::tags::KeptRead* kept)
{
    if (!f->bextBody && !f->tag)
        return kNoErr;
    // A file that may not be written is refused before anything is built (the system's number);
    // the update does not ask again.
    if (const int err = korvane::tags::CheckFileWritable(f->path); err != 0)
        return err;
    if (f->unsizedData)
        return kUnsupportedDataErr;

    // Everything that can fail without touching the file comes first: the new ID3 chunk
    // is built and the file checked before a byte moves.
    void* block = nullptr;
    uint32_t blockSize = 0;
    if (f->tag) {
        const uint32_t options = ID3ChunkWriteOptions(f->tag);
        OSStatus err = (options & kMediaFileUpdateID3v22) ? PrepareTagForID3v22(f->tag) : kNoErr;
        if (!err) {
            f->tag->updatePath = f->path;
            err = MP3SetTagToMemory(f->tag, options, &block, &blockSize);
            f->tag->updatePath = nullptr;
        }
        if (err)
            return err;
        if (f->id3.chunkID != kIFFChunkid3)
            f->id3.chunkID = kIFFChunkID3;
        f->id3.body = static_cast<const uint8_t*>(block);
        f->id3.sizeToWrite = blockSize;
    }
    if (f->bextBody) {
        f->bext.chunkID = kIFFChunkBext;
        f->bext.body = f->bextBody;
    }
    int64_t newSize = f->fileSize;
    // The file is read through the descriptor the walk kept, else opened anew. Whether it is still
    // the file the walk read, its chunks where the walk found them, is the update's check of the
    // stamp under its lock, once its turn has come: another writer's change is never overwritten
    // from stale positions.
    OSStatus err = kNoErr;
    if (f->fd < 0)
        f->fd = korvane::tags::OpenFileForUpdate(f->path, &err);
    if (!err) {
        if (f->bextBody)
            newSize += SizeChange(f->bext);
        if (f->tag)
            newSize += SizeChange(f->id3);
        if (newSize - int64_t(kChunkHeaderSize) > int64_t(UINT32_MAX))
            err = kSizeErr; // the container size could not say how large the file is
    }
    IFFChunkRecord* records[2];
    size_t count = 0;
    if (f->bextBody)
        records[count++] = &f->bext;
    if (f->tag)
        records[count++] = &f->id3;
    std::vector<korvane::tags::FileEdit> edits;
    if (!err) {
        // The container size is written from the extent the chunks really have: a size
        // another program left wrong (0, or 0xFFFFFFFF from a streaming recorder) is not
        // carried forward.
        CollectEdits(f, records, count, newSize, edits);
        korvane::tags::FileUpdateResult result;
        err = korvane::tags::ApplyFileEdits(f->path, f->fd, f->stamp, edits, &result,
                                            {.writableAsked = true, .kept = kept});
        // A file left part-written is the file the handle knows now; its next update writes the
        // same ranges whole.
        if (err == kPartWrittenErr)
            f->stamp = result.stamp;
        if (!err || err == kWriteUnconfirmedErr) {
            RecordNewPlaces(f, records, count, edits);
            if (result.newSize != f->fileSize)
                f->containerSize = uint32_t(result.newSize - kChunkHeaderSize);
            // A file written anew is opened again by the handle's next update, which finds it by
            // this stamp.
            f->stamp = result.stamp;
            f->fileSize = result.newSize;
        }
    }
    f->id3.body = nullptr;
    free(block);
    return err;
}

} // namespace

OSStatus IFFUpdate(IFFFile* f)
{
    if (!f)
        return kBadReferenceErr;
    // The descriptor the walk kept serves this update alone, whatever its end; one the update
    // opened goes with it.
    const std::unique_ptr<korvane::tags::KeptRead> kept(std::exchange(f->keptRead, nullptr));
    const OSStatus err = UpdateChunks(f, kept.get());
    if (!kept && f->fd >= 0)
        close(f->fd);
    f->fd = -1;
    return err;
}

// ---------------------------------------------------------------------------------------
// Fields

namespace
{

// Makes sure the bext body holds `size` bytes (a zeroed body with version 1 and an empty
// coding history when there was none) and sets the size to write.
OSStatus ReserveBext(IFFFile* f, uint32_t size)
{
    if (!f->bextBody) {
        const uint32_t capacity = uint32_t(Padded(size));
        auto* body = static_cast<uint8_t*>(calloc(1, capacity));
        if (!body)
            return kNoMemoryErr;
        if (f->littleEndian)
            body[kIFFBextVersionOffset] = 1;
        else
            body[kIFFBextVersionOffset + 1] = 1;
        body[kIFFBextCodingHistoryOffset] = '\r';
        body[kIFFBextCodingHistoryOffset + 1] = '\n';
        f->bextBody = body;
        f->bextCapacity = capacity;
    } else if (f->bextCapacity < Padded(size)) {
        const uint32_t capacity = uint32_t(Padded(size));
        auto* body = static_cast<uint8_t*>(realloc(f->bextBody, capacity));
        if (!body)
            return kNoMemoryErr;
        memset(body + f->bextCapacity, 0, capacity - f->bextCapacity);
        f->bextBody = body;
        f->bextCapacity = capacity;
    }
    f->bext.sizeToWrite = size;
    return kNoErr;
}

OSStatus CopyBytes(const uint8_t* bytes, size_t length, char** outText)
{
    if (!outText)
        return kNoErr;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return kNoMemoryErr;
    if (length)
        memcpy(copy, bytes, length);
    copy[length] = '\0';
    *outText = copy;
    return kNoErr;
}

OSStatus CopyBextString(IFFFile* f, uint32_t dataID, char** outText)
{
    if (!f->bextBody)
        return kNotFoundErr;
    if (const BextField* field = FindBextField(dataID)) {
        const uint8_t* start = f->bextBody + field->offset;
        const void* zero = memchr(start, 0, field->width);
        const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - start) : field->width;
        return CopyBytes(start, length, outText);
    }
    const uint32_t end = f->bext.sizeToWrite;
    if (end <= kIFFBextCodingHistoryOffset)
        return CopyBytes(nullptr, 0, outText);
    const uint8_t* start = f->bextBody + kIFFBextCodingHistoryOffset;
    const void* zero = memchr(start, 0, end - kIFFBextCodingHistoryOffset);
    const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - start) : end - kIFFBextCodingHistoryOffset;
    return CopyBytes(start, length, outText);
}

OSStatus SetBextString(IFFFile* f, uint32_t dataID, const char* text)
{
    const size_t textLength = strlen(text);
    if (const BextField* field = FindBextField(dataID)) {
        // The body keeps its size when it is larger: a long coding history stays whole.
        uint32_t size = f->bextBody ? kIFFBextFixedSize : kIFFBextMinimumSize;
        if (f->bextBody && f->bext.sizeToWrite > size)
            size = f->bext.sizeToWrite;
        OSStatus err = ReserveBext(f, size);
        if (err)
            return err;
        uint8_t* dest = f->bextBody + field->offset;
        const size_t n = textLength < field->width ? textLength : field->width;
        memset(dest, 0, field->width);
        memcpy(dest, text, n);
        return kNoErr;
    }

    // Coding history: CR LF line endings and a final CR LF.
    if (textLength > kMaxBextSize)
        return kSizeErr;
    char* history = nullptr;
    uint32_t historyLength = 0;
    OSStatus err = ChangeLineEndingsCopy(text, uint32_t(textLength), kLineEndingCRLF, &history, &historyLength);
    if (err)
        return err;
    const bool terminated =
        historyLength >= 2 && history[historyLength - 2] == '\r' && history[historyLength - 1] == '\n';
    const uint64_t needed = uint64_t(kIFFBextCodingHistoryOffset) + historyLength + (terminated ? 0 : 2);
    if (needed > kMaxBextSize) {
        free(history);
        return kSizeErr;
    }
    const uint32_t size = uint32_t(Padded(needed));
    err = ReserveBext(f, size);
    if (err) {
        free(history);
        return err;
    }
    uint8_t* dest = f->bextBody + kIFFBextCodingHistoryOffset;
    memset(dest, 0, f->bextCapacity - kIFFBextCodingHistoryOffset);
    memcpy(dest, history, historyLength);
    if (!terminated)
        memcpy(dest + historyLength, "\r\n", 2);
    free(history);
    return kNoErr;
}

// Runs a setter on the embedded tag, making an empty one first when there is none. A new
// tag that the setter leaves unused is dropped again, so a refused set writes no chunk.
template <typename Setter> OSStatus SetThroughTag(IFFFile* f, Setter setter)
{
    const bool made = f->tag == nullptr;
    if (made) {
        OSStatus err = MP3NewTag(0, &f->tag);
        if (err)
            return err;
    }
    OSStatus err = setter(f->tag);
    if (err && made) {
        MP3FreeTag(f->tag);
        f->tag = nullptr;
    }
    return err;
}

// Reads through the file's ID3 tag; a file without one answers as an empty tag does, so
// that every data ID gets the status it gets in an MP3 file.
template <typename Getter> OSStatus GetThroughTag(IFFFile* f, Getter getter)
{
    if (f->tag)
        return getter(f->tag);
    MP3Tag* empty = nullptr;
    OSStatus err = MP3NewTag(0, &empty);
    if (err)
        return err;
    err = getter(empty);
    MP3FreeTag(empty);
    return err;
}

} // namespace

OSStatus IFFCopyString(IFFFile* file, uint32_t dataID, char** outText)
{
    if (!file)
        return kBadReferenceErr;
    if (IsBextTextID(dataID))
        return CopyBextString(file, dataID, outText);
    return GetThroughTag(file, [&](const MP3Tag* tag) { return MP3CopyStringByID(tag, dataID, outText); });
}

OSStatus IFFSetString(IFFFile* file, uint32_t dataID, const char* text)
{
    if (!file)
        return kBadReferenceErr;
    if (!text)
        return kParamErr;
    if (IsBextTextID(dataID))
        return SetBextString(file, dataID, text);
    return SetThroughTag(file, [&](MP3Tag* tag) { return MP3SetStringByID(tag, dataID, text); });
}

OSStatus IFFGetInteger(IFFFile* file, uint32_t dataID, int32_t* outValue)
{
    if (!file)
        return kBadReferenceErr;
    return GetThroughTag(file, [&](const MP3Tag* tag) { return MP3GetIntegerByID(tag, dataID, outValue); });
}

OSStatus IFFSetInteger(IFFFile* file, uint32_t dataID, int32_t value)
{
    if (!file)
        return kBadReferenceErr;
    return SetThroughTag(file, [&](MP3Tag* tag) { return MP3SetIntegerByID(tag, dataID, value); });
}

OSStatus IFFCopyData(IFFFile* file, uint32_t dataID, void** outData, uint32_t* outSize)
{
    if (!file)
        return kBadReferenceErr;
    return GetThroughTag(file, [&](const MP3Tag* tag) { return MP3CopyDataByID(tag, dataID, outData, outSize); });
}

OSStatus IFFSetData(IFFFile* file, uint32_t dataID, const void* data, uint32_t size)
{
    if (!file)
        return kBadReferenceErr;
    return SetThroughTag(file, [&](MP3Tag* tag) { return MP3SetDataByID(tag, dataID, data, size); });
}
