// MP4 atom tree: reading the top level and the movie atom, and writing the movie
// atom back in place.

#include "tags/FailureCause.h"
#include "tags/mp4/MP4File.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "utility/StdioFiles.h"

namespace
{

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t ReadBE64(const uint8_t* p)
{
    return (uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4);
}

void WriteBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void WriteBE64(uint8_t* p, uint64_t v)
{
    WriteBE32(p, uint32_t(v >> 32));
    WriteBE32(p + 4, uint32_t(v));
}

// The types MP4AtomCreate makes; `hdlr` is the handler a new `meta` needs.
const uint32_t kCreatableTypes[] = {
    MP4FourCC("aART"),
    MP4FourCC("covr"),
    MP4FourCC("cpil"),
    MP4FourCC("data"),
    MP4FourCC("desc"),
    MP4FourCC("disk"),
    MP4FourCC("gnre"),
    MP4FourCC("ilst"),
    MP4FourCC("meta"),
    MP4FourCC("stik"),
    MP4FourCC("tmpo"),
    MP4FourCC("trkn"),
    MP4FourCC("tven"),
    MP4FourCC("tvnn"),
    MP4FourCC("tvsh"),
    MP4FourCC("tvsn"),
    MP4FourCC("udta"),
    MP4FourCC("hdlr"),
    MP4FourCC("\xA9"
              "ART"),
    MP4FourCC("\xA9"
              "alb"),
    MP4FourCC("\xA9"
              "cmt"),
    MP4FourCC("\xA9"
              "day"),
    MP4FourCC("\xA9"
              "gen"),
    MP4FourCC("\xA9"
              "grp"),
    MP4FourCC("\xA9"
              "lyr"),
    MP4FourCC("\xA9"
              "nam"),
    MP4FourCC("\xA9"
              "too"),
    MP4FourCC("\xA9"
              "wrt"),
};

// Atoms that hold absolute file offsets this module does not correct, or that mark a
// fragmented file whose fragments refer to data by position.
bool HoldsFixedOffsets(uint32_t type, bool topLevel)
{
    switch (type) {
    case MP4FourCC("moof"):
    case MP4FourCC("mfra"):
    case MP4FourCC("mvex"):
    case MP4FourCC("sidx"):
    case MP4FourCC("saio"):
    case MP4FourCC("iloc"):
        return true;
    case MP4FourCC("meta"):
        return topLevel; // a file-level meta box may locate items by offset
    default:
        return false;
    }
}

// A change that would make the file larger than this module writes.
OSStatus ChangeOverSizeLimit()
{
    korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kChangeOverSizeLimit, kMP4MaxFileSize);
    return kSizeErr;
}

// Sample tables of this size or more stay in the file while the movie atom is read.
const uint64_t kUnreadTableSize = 16 * 1024;

// Whether the rest of a movie atom's payload can stay in the file: a leaf sample table the
// module never looks into (chunk offsets are corrected, so they are read).
bool LeavesPayloadUnread(const MP4Atom* atom, uint64_t rest)
{
    return rest >= kUnreadTableSize && atom->dataLength == 0 && !atom->firstChild && atom->type != MP4FourCC("stco") &&
           atom->type != MP4FourCC("co64") && atom->type != MP4FourCC("stsd") &&
           MP4AtomReversePathMatch(atom, ".stbl.minf.mdia.trak.moov.");
}

// Reads the payloads left in the file into memory, before a write that may move them.
OSStatus ReadUnreadPayloads(MP4File* file, MP4Atom* atom)
{
    for (; atom; atom = atom->next) {
        if (atom->unreadLength) {
            uint64_t newLength = atom->dataLength + atom->unreadLength;
            if (newLength > kMP4MaxFileSize)
                return kSizeErr;
            uint8_t* grown = static_cast<uint8_t*>(realloc(atom->data, size_t(newLength)));
            if (!grown)
                return kNoMemoryErr;
            atom->data = grown;
            if (const korvane::ReadResult read =
                    korvane::ReadFully(file->fd, atom->data + atom->dataLength, size_t(atom->unreadLength),
                                       int64_t(atom->fileOffset + atom->headerLength + atom->dataLength));
                !read) {
                // Nothing is written back from a payload that was not read. A file that no longer
                // holds it, or is no longer the one read, changed since it was read; else the disk
                // failed the read.
                const OSStatus status = korvane::tags::UpdateReadFailureOf(read, file->stamp, file->path, file->fd);
                return status > 0 ? OSStatus(kReadErr) : status;
            }
            atom->dataLength = newLength;
            atom->unreadLength = 0;
        }
        OSStatus err = ReadUnreadPayloads(file, atom->firstChild);
        if (err)
            return err;
    }
    return 0;
}

// The window the atoms are read through at the open.
const size_t kReadWindowSize = 4096;

// Reads exactly count bytes at the read position: through the open's window while the atoms
// are read, straight from the file afterwards.
OSStatus ReadBytes(MP4File* file, void* dest, uint64_t count)
{
    if (count == 0)
        return 0;
    const korvane::ReadResult read = file->reader
                                         ? file->reader->readRange(file->readPosition, dest, size_t(count))
                                         : korvane::ReadFully(file->fd, dest, size_t(count), file->readPosition);
    if (read && file->reader && file->keptRead)
        file->keptRead->noteRun(file->readPosition, dest, size_t(count));
    if (!read) {
        // Fewer bytes than the structure needs before the end: the file is cut short there. A
        // failed read says nothing of what the file holds.
        if (read.ended()) {
            korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kCutShort);
            return kReadErr;
        }
        return korvane::tags::NoteReadFailure(read, kReadErr);
    }
    file->readPosition += int64_t(count);
    return 0;
}

// Appends count payload bytes read from the file to the atom's data.
OSStatus ReadIntoData(MP4File* file, MP4Atom* atom, uint64_t count)
{
    if (count == 0)
        return 0;
    uint64_t newLength = atom->dataLength + count;
    if (newLength > kMP4MaxFileSize)
        return kSizeErr;
    uint8_t* grown = static_cast<uint8_t*>(realloc(atom->data, size_t(newLength)));
    if (!grown)
        return kNoMemoryErr;
    atom->data = grown;
    OSStatus err = ReadBytes(file, atom->data + atom->dataLength, count);
    if (err)
        return err;
    atom->dataLength = newLength;
    return 0;
}

// The link after the last atom of a level, where the reader appends.
MP4Atom** LevelEnd(MP4File* file, MP4Atom* parent)
{
    MP4Atom** link = parent ? &parent->firstChild : &file->firstAtom;
    while (*link)
        link = &(*link)->next;
    return link;
}

// Four characters a box type is made of (letters, digits, blank, and the (c) sign).
bool IsTypeCharacter(uint8_t c)
{
    return (c >= 0x20 && c < 0x7F) || c == 0xA9;
}

OSStatus AppendChunkOffsetTable(MP4File* file, MP4Atom* atom)
{
    auto* entry = static_cast<MP4ChunkOffsetEntry*>(calloc(1, sizeof(MP4ChunkOffsetEntry)));
    if (!entry)
        return kNoMemoryErr;
    entry->atom = atom;
    if (file->chunkOffsetTail)
        file->chunkOffsetTail->next = entry;
    else
        file->chunkOffsetHead = entry;
    file->chunkOffsetTail = entry;
    return 0;
}

// What the reader does with an atom at its place in the tree.
OSStatus TreatAtom(MP4File* file, MP4Atom* atom)
{
    switch (atom->type) {
    case MP4FourCC("moov"):
        if (!MP4AtomReversePathMatch(atom, "."))
            return 0;
        if (file->moov)
            return kMalformedErr; // two movie atoms: which one the players use is anyone's guess
        {
            file->flags |= kMP4FileReadingMovie;
            OSStatus err = MP4FileReadAtoms(file, atom);
            file->flags &= ~kMP4FileReadingMovie;
            if (err)
                return err;
        }
        file->moov = atom;
        return 0;
    case MP4FourCC("trak"):
    case MP4FourCC("udta"):
        return MP4AtomReversePathMatch(atom, ".moov.") ? MP4FileReadAtoms(file, atom) : 0;
    case MP4FourCC("mdia"):
        return MP4AtomReversePathMatch(atom, ".trak.moov.") ? MP4FileReadAtoms(file, atom) : 0;
    case MP4FourCC("minf"):
        return MP4AtomReversePathMatch(atom, ".mdia.trak.moov.") ? MP4FileReadAtoms(file, atom) : 0;
    case MP4FourCC("stbl"):
        return MP4AtomReversePathMatch(atom, ".minf.mdia.trak.moov.") ? MP4FileReadAtoms(file, atom) : 0;
    case MP4FourCC("stco"):
    case MP4FourCC("co64"):
        if (MP4AtomReversePathMatch(atom, ".stbl.minf.mdia.trak.moov."))
            return AppendChunkOffsetTable(file, atom);
        return 0;
    case MP4FourCC("meta"): {
        if (!MP4AtomReversePathMatch(atom, ".udta.moov."))
            return 0;
        if (atom->payloadSize < 4)
            return kSizeErr;
        OSStatus err = ReadIntoData(file, atom, 4);
        if (err)
            return err;
        if (ReadBE32(atom->data) != 0)
            return kUnsupportedErr;
        return MP4FileReadAtoms(file, atom);
    }
    case MP4FourCC("ilst"):
        if (!MP4AtomReversePathMatch(atom, ".meta.udta.moov."))
            return 0;
        file->ilst = atom;
        return MP4FileReadAtoms(file, atom);
    case MP4FourCC("data"): {
        if (!MP4AtomReversePathMatch(atom, "..ilst.meta.udta.moov."))
            return 0;
        if (atom->payloadSize < 8)
            return kSizeErr;
        OSStatus err = ReadIntoData(file, atom, atom->payloadSize);
        if (err)
            return err;
        if (atom->data[0] != 0 || ReadBE32(atom->data + 4) != 0)
            return kUnsupportedErr;
        if (file->currentSlot != kMP4SlotNone)
            file->slots[file->currentSlot] = atom;
        return 0;
    }
    default: {
        int32_t slot = MP4ItemTypeSlot(atom->type);
        if (slot == kMP4SlotNone || !MP4AtomReversePathMatch(atom, ".ilst.meta.udta.moov."))
            return 0;
        file->currentSlot = slot;
        OSStatus err = MP4FileReadAtoms(file, atom);
        file->currentSlot = kMP4SlotNone;
        return err;
    }
    }
}

// Brings the recorded sizes and offsets of a subtree up to date after a write.
void RefreshPlacement(MP4Atom* atom, uint64_t offset)
{
    atom->fileOffset = offset;
    atom->totalSize = ReadBE32(atom->header);
    atom->payloadSize = atom->totalSize - atom->headerLength;
    uint64_t childOffset = offset + atom->headerLength + atom->dataLength;
    for (MP4Atom* child = atom->firstChild; child; child = child->next) {
        RefreshPlacement(child, childOffset);
        childOffset += child->totalSize;
    }
}

// Checks a chunk-offset table before anything is moved; its entry size through outWidth.
OSStatus CheckChunkOffsetTable(const MP4Atom* atom, uint32_t* outWidth, uint32_t* outCount)
{
    if (atom->dataLength < 8 || !atom->data)
        return kUnderrunErr;
    uint32_t width = atom->type == MP4FourCC("co64") ? 8 : 4;
    uint64_t count = ReadBE32(atom->data + 4);
    if (atom->dataLength != 8 + uint64_t(width) * count)
        return kSizeErr;
    *outWidth = width;
    *outCount = uint32_t(count);
    return 0;
}

// Checks (apply false) or adds (apply true) `change` to every chunk offset behind `after`.
OSStatus CorrectChunkOffsets(MP4File* file, uint64_t after, int64_t change, bool apply)
{
    for (MP4ChunkOffsetEntry* entry = file->chunkOffsetHead; entry; entry = entry->next) {
        MP4Atom* atom = entry->atom;
        uint32_t width = 0, count = 0;
        OSStatus err = CheckChunkOffsetTable(atom, &width, &count);
        if (err)
            return err;
        uint8_t* p = atom->data + 8;
        for (uint32_t i = 0; i < count; ++i, p += width) {
            uint64_t offset = width == 8 ? ReadBE64(p) : ReadBE32(p);
            if (offset <= after)
                continue;
            int64_t moved = int64_t(offset) + change;
            uint64_t limit = width == 8 ? uint64_t(INT64_MAX) : 0xFFFFFFFFull;
            if (offset > uint64_t(INT64_MAX) || moved < 0 || uint64_t(moved) > limit)
                return kRangeErr;
            if (!apply)
                continue;
            if (width == 8)
                WriteBE64(p, uint64_t(moved));
            else
                WriteBE32(p, uint32_t(moved));
        }
    }
    return 0;
}

// Whether a write of a movie atom whose size stays may write just ilst, or ilst and the
// free atom after it: both were read from the file, lie next to each other there and
// together keep their size, and the atoms around them keep theirs.
bool WritesItemsOnly(const MP4File* file, const MP4Atom* pad)
{
    const MP4Atom* ilst = file->ilst;
    if (!ilst || ilst->fileOffset == 0)
        return false;
    uint64_t oldSize = ilst->totalSize;
    uint64_t newSize = ReadBE32(ilst->header);
    if (pad && pad->type == MP4FourCC("free") && pad->fileOffset != 0 &&
        pad->fileOffset == ilst->fileOffset + ilst->totalSize) {
        oldSize += pad->totalSize;
        newSize += ReadBE32(pad->header);
    }
    if (oldSize != newSize)
        return false;
    for (const MP4Atom* a = ilst->parent; a; a = a->parent) {
        if (ReadBE32(a->header) != a->totalSize)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

bool MP4AtomReversePathMatch(const MP4Atom* atom, const char* path)
{
    if (!atom || !path)
        return false;
    const MP4Atom* current = atom;
    const char* p = path;
    while (*p) {
        if (*p == '.') {
            const MP4Atom* parent = current->parent;
            if (p[1] == '\0')
                return parent == nullptr;
            if (!parent)
                return false;
            current = parent;
            ++p;
            continue;
        }
        size_t length = 0;
        while (p[length] && p[length] != '.')
            ++length;
        if (length != 4)
            return false;
        uint32_t type = (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                        (uint32_t(uint8_t(p[2])) << 8) | uint32_t(uint8_t(p[3]));
        if (type != current->type)
            return false;
        p += 4;
    }
    return true;
}

OSStatus MP4AtomCreate(uint32_t type, MP4Atom* parent, const void* data, uint64_t size, MP4Atom** outAtom)
{
    if (type != 0) {
        bool allowed = false;
        for (uint32_t t : kCreatableTypes)
            allowed = allowed || t == type;
        if (!allowed)
            return kUnsupportedErr;
    }
    if (size > kMP4MaxFileSize)
        return kSizeErr;
    auto* atom = static_cast<MP4Atom*>(calloc(1, sizeof(MP4Atom)));
    if (!atom)
        return kNoMemoryErr;
    atom->parent = parent;
    atom->type = type;
    if (type != 0) {
        WriteBE32(atom->header, 8);
        WriteBE32(atom->header + 4, type);
        atom->headerLength = 8;
        atom->totalSize = 8;
        if (size == 0 && type == MP4FourCC("meta"))
            size = 4, data = nullptr; // version and flags, zero
        if (size > 0) {
            atom->data = static_cast<uint8_t*>(calloc(1, size_t(size)));
            if (!atom->data) {
                free(atom);
                return kNoMemoryErr;
            }
            if (data)
                memcpy(atom->data, data, size_t(size));
            atom->dataLength = size;
        }
    }
    if (outAtom)
        *outAtom = atom;
    else
        MP4AtomRelease(atom);
    return 0;
}

OSStatus MP4AtomRelease(MP4Atom* atom)
{
    if (!atom)
        return 0;
    if (atom->parent) {
        for (MP4Atom** link = &atom->parent->firstChild; *link; link = &(*link)->next) {
            if (*link == atom) {
                *link = atom->next;
                break;
            }
        }
    }
    MP4Atom* child = atom->firstChild;
    while (child) {
        MP4Atom* next = child->next;
        child->parent = nullptr; // already detached with its parent
        MP4AtomRelease(child);
        child = next;
    }
    free(atom->data);
    free(atom);
    return 0;
}

OSStatus MP4AtomUpdateHeaders(MP4Atom* atom, uint64_t* outSize)
{
    uint64_t size = atom->headerLength + atom->dataLength + atom->unreadLength;
    for (MP4Atom* child = atom->firstChild; child; child = child->next) {
        uint64_t childSize = 0;
        MP4AtomUpdateHeaders(child, &childSize);
        size += childSize;
    }
    WriteBE32(atom->header, uint32_t(size));
    if (outSize)
        *outSize = size;
    return 0;
}

OSStatus MP4FileWriteAtom(MP4File* file, MP4Atom* atom)
{
    if (atom->unreadLength)
        return kParamErr; // its payload must be read in first
    if (fwrite(atom->header, 1, size_t(atom->headerLength), file->stream) != size_t(atom->headerLength))
        return kWriteErr;
    if (atom->dataLength && fwrite(atom->data, 1, size_t(atom->dataLength), file->stream) != size_t(atom->dataLength))
        return kWriteErr;
    for (MP4Atom* child = atom->firstChild; child; child = child->next) {
        OSStatus err = MP4FileWriteAtom(file, child);
        if (err)
            return err;
    }
    return 0;
}

OSStatus MP4FileReadAtoms(MP4File* file, MP4Atom* parent)
{
    uint64_t room = 0;
    if (parent)
        room = parent->payloadSize - parent->dataLength;
    // Appending at a remembered end keeps reading linear in the number of atoms.
    MP4Atom** end = LevelEnd(file, parent);
    for (;;) {
        if (parent) {
            if (room == 0)
                return 0;
            if (room < 8)
                return kSizeErr;
        } else if (file->readPosition >= file->fileSize) {
            return 0;
        }

        if (++file->atomCount > kMP4MaxAtomCount)
            return kSizeErr;
        MP4Atom* atom = nullptr;
        OSStatus err = MP4AtomCreate(0, parent, nullptr, 0, &atom);
        if (err)
            return err;
        atom->fileOffset = uint64_t(file->readPosition);

        uint8_t* h = atom->header;
        err = ReadBytes(file, h, 8);
        uint64_t size = err ? 0 : ReadBE32(h);
        if (!err) {
            if (size == 1) {
                err = kRangeErr; // 64-bit sizes are not supported
                korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kUnreadSizeForm);
            } else if (size == 0)
                size = uint64_t(file->fileSize) - atom->fileOffset;
        }
        if (!err && size > kMP4MaxFileSize) {
            // Larger than any file this module reads, and so larger than this one.
            err = kRangeErr;
            korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kCutShort);
        }
        if (!err) {
            atom->type = ReadBE32(h + 4);
            atom->headerLength = 8;
            if (atom->type == MP4FourCC("uuid")) {
                err = ReadBytes(file, h + 8, 16);
                atom->headerLength = 24;
                atom->uuid = h + 8;
            }
        }
        if (!err && size < atom->headerLength)
            err = kMalformedErr;

        if (!err && parent && size > room)
            err = kOverrunErr;
        if (!err && !parent && atom->fileOffset + size > uint64_t(file->fileSize)) {
            err = kReadErr;
            korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kCutShort);
        }
        // The first atom of the file says whether it is one of this format at all.
        if (!err && !parent && atom->fileOffset == 0 &&
            !(IsTypeCharacter(h[4]) && IsTypeCharacter(h[5]) && IsTypeCharacter(h[6]) && IsTypeCharacter(h[7])))
            err = kUnsupportedErr;
        // Whatever else went wrong, a file whose first bytes are no atom header is not an MP4 file.
        if (err && !parent && atom->fileOffset == 0 && (err != kReadErr || file->readPosition >= 8) &&
            !(IsTypeCharacter(h[4]) && IsTypeCharacter(h[5]) && IsTypeCharacter(h[6]) && IsTypeCharacter(h[7])))
            korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kOtherKind);
        if (err) {
            MP4AtomRelease(atom);
            return err;
        }
        atom->totalSize = size;
        atom->payloadSize = size - atom->headerLength;
        if (HoldsFixedOffsets(atom->type, parent == nullptr))
            file->flags |= kMP4FileFixedOffsets;

        *end = atom;
        atom->next = nullptr;
        end = &atom->next;
        err = TreatAtom(file, atom);
        if (err)
            return err;

        int64_t end = int64_t(atom->fileOffset + size);
        if (file->readPosition > end)
            return kOverrunErr;
        if (file->readPosition < end) {
            uint64_t rest = uint64_t(end - file->readPosition);
            // A payload skipped is only a new read position (reads are positioned).
            if ((file->flags & kMP4FileReadingMovie) && LeavesPayloadUnread(atom, rest)) {
                file->readPosition = end;
                atom->unreadLength = rest;
            } else if (file->flags & kMP4FileReadingMovie) {
                err = ReadIntoData(file, atom, rest);
                if (err)
                    return err;
            } else {
                file->readPosition = end;
            }
        }
        if (parent)
            room -= size;
    }
}

OSStatus MP4FileOpen(const char* path, MP4File** outFile)
{
    if (!path)
        return kParamErr;
    auto* file = static_cast<MP4File*>(calloc(1, sizeof(MP4File)));
    if (!file)
        return kNoMemoryErr;
    file->currentSlot = kMP4SlotNone;
    file->fd = -1;
    file->path = strdup(path);
    if (!file->path) {
        free(file);
        return kNoMemoryErr;
    }
    // Opened for reading: most handles are only read; the first write opens the file for
    // writing as well.
    struct stat st;
    file->fd = korvane::tags::OpenRegularFileForLook(path, false, &st, &file->stamp, nullptr);
    if (file->fd < 0) {
        free(file->path);
        free(file);
        return kOpenErr;
    }
    // The open's fstat gives the size: asking the update stream would seek to the end and back
    // and read a block at both places.
    int64_t size = st.st_size;
    OSStatus err = 0;
    // Where the handle may keep the descriptor for its update, so are the bytes the read takes. A
    // look made while another held the file's lock keeps nothing: its update settles its stamp by
    // the file's bytes.
    if (!file->stamp.byContent)
        file->keptRead = korvane::tags::KeptRead::Keep(file->fd, size, path);
    if (!err && size > int64_t(kMP4MaxFileSize)) {
        err = kSizeErr;
        korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kOverSizeLimit, kMP4MaxFileSize);
    }
    if (!err)
        file->fileSize = size;
    if (!err && size > 0) {
        // The atoms are read through the window.
        korvane::WindowedReader reader(file->fd, size, kReadWindowSize);
        file->reader = &reader;
        err = MP4FileReadAtoms(file, nullptr);
        file->reader = nullptr;
    }
    // The descriptor stays open only where it was kept for the update: writers need not wait for it.
    korvane::tags::EndLook(file->fd, err ? nullptr : &file->stamp);
    if (!file->keptRead) {
        close(file->fd);
        file->fd = -1;
    }
    if (err) {
        MP4FileClose(file);
        return err;
    }
    if (outFile)
        *outFile = file;
    else
        MP4FileClose(file);
    return 0;
}

OSStatus MP4FileClose(MP4File* file)
{
    if (!file)
        return 0;
    MP4ChunkOffsetEntry* entry = file->chunkOffsetHead;
    while (entry) {
        MP4ChunkOffsetEntry* next = entry->next;
        free(entry);
        entry = next;
    }
    MP4Atom* atom = file->firstAtom;
    while (atom) {
        MP4Atom* next = atom->next;
        MP4AtomRelease(atom);
        atom = next;
    }
    if (file->keptRead)
        delete file->keptRead; // closes the descriptor
    else if (file->fd >= 0)
        close(file->fd);
    free(file->path);
    free(file);
    return 0;
}

namespace
{

// The bytes of atoms as MP4FileWriteAtom writes them.
OSStatus SerializeAtoms(MP4File* file, MP4Atom* const* atoms, size_t count, std::vector<uint8_t>* out)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&buffer, &length);
    if (!memory)
        return kNoMemoryErr;
    FILE* stream = file->stream;
    file->stream = memory;
    OSStatus err = 0;
    for (size_t i = 0; i < count && !err; ++i)
        err = MP4FileWriteAtom(file, atoms[i]);
    file->stream = stream;
    if (fclose(memory) != 0 && !err)
        err = kNoMemoryErr;
    if (!err) {
        try {
            out->assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + length);
        } catch (...) {
            err = kNoMemoryErr;
        }
    }
    free(buffer);
    return err;
}

// The descriptor the update reads the file through: the one the handle's read kept, else the
// file opened anew at the update's first need of it.
OSStatus UpdateDescriptor(MP4File* file)
{
    if (file->fd >= 0)
        return 0;
    OSStatus err = 0;
    file->fd = korvane::tags::OpenFileForUpdate(file->path, &err);
    return err;
}

// Writes the replaced range through the one update path and takes the file's new state (a file
// written anew is opened again by the handle's next update, which finds it by its stamp).
OSStatus WriteEdit(MP4File* file, const korvane::tags::KeptRead* kept, korvane::tags::FileEdit edit,
                   korvane::tags::FileUpdateResult* result)
{
    if (OSStatus err = UpdateDescriptor(file); err != 0)
        return err;
    std::vector<korvane::tags::FileEdit> edits;
    edits.push_back(std::move(edit));
    // MP4FileWrite asked whether the file may be written before it prepared the edit.
    OSStatus err = korvane::tags::ApplyFileEdits(file->path, file->fd, file->stamp, edits, result,
                                                 {.writableAsked = true, .kept = kept});
    if (err && err != kWriteUnconfirmedErr && err != kPartWrittenErr)
        return err;
    // Also a change the disk may not keep, or a file left part-written, is the file the handle
    // knows now: its next update writes the same range whole.
    file->stamp = result->stamp;
    return err;
}

OSStatus WriteMovie(MP4File* file, const korvane::tags::KeptRead* kept)
{
    MP4Atom* moov = file->moov;
    if (!moov || !file->ilst)
        return kNotFoundErr;
    // The handle reads the file through a descriptor for reading only: a file that may not be
    // written is refused here, before anything is prepared.
    if (korvane::tags::CheckFileWritable(file->path) != 0)
        return kWriteErr;

    uint64_t newSize = 0;
    MP4AtomUpdateHeaders(moov, &newSize);
    int64_t change = int64_t(newSize) - int64_t(moov->totalSize);

    // A free atom right after ilst takes up the change when it can.
    MP4Atom* pad = file->ilst->next;
    if (change != 0 && pad && pad->type == MP4FourCC("free") && pad->headerLength == 8) {
        if (change > 0) {
            if (pad->dataLength >= uint64_t(change)) {
                pad->dataLength -= uint64_t(change);
                change = 0;
            }
        } else {
            uint64_t grownLength = pad->dataLength + uint64_t(-change);
            uint8_t* grown = static_cast<uint8_t*>(realloc(pad->data, size_t(grownLength)));
            if (!grown)
                return kNoMemoryErr;
            memset(grown + pad->dataLength, 0, size_t(grownLength - pad->dataLength));
            pad->data = grown;
            pad->dataLength = grownLength;
            change = 0;
        }
        MP4AtomUpdateHeaders(moov, &newSize);
    }
    if (newSize > kMP4MaxFileSize)
        return ChangeOverSizeLimit();

    korvane::tags::FileUpdateResult result;
    if (change == 0 && WritesItemsOnly(file, pad)) {
        // Only ilst (and the free atom that took up its change) differs from the file.
        MP4Atom* last = pad && pad->fileOffset == file->ilst->fileOffset + file->ilst->totalSize ? pad : nullptr;
        MP4Atom* atoms[2] = {file->ilst, last};
        korvane::tags::FileEdit edit;
        edit.offset = int64_t(file->ilst->fileOffset);
        edit.oldLength = int64_t(file->ilst->totalSize + (last ? last->totalSize : 0));
        OSStatus err = SerializeAtoms(file, atoms, last ? 2 : 1, &edit.bytes);
        if (!err)
            err = WriteEdit(file, kept, std::move(edit), &result);
        if (err && err != kWriteUnconfirmedErr)
            return err;
        RefreshPlacement(moov, moov->fileOffset);
        return err;
    }
    // Everything inside moov is written, and may move: the payloads left in the file first. A
    // handle that read the file while another program held it settles its stamp before, under
    // the lock, so that a change made to those payloads since is refused as for any other handle.
    // So does one whose update opened the file anew where another file is at its path now: its
    // payloads are never taken from that one, and it is refused once its turn has come.
    if (OSStatus err = UpdateDescriptor(file); err != 0)
        return err;
    const bool another =
        !kept && !file->stamp.byContent && korvane::tags::CheckFileStamp(file->stamp, file->path, file->fd) != 0;
    if (file->stamp.byContent || another) {
        korvane::tags::FileUpdateLock lock;
        if (OSStatus err = lock.acquire(file->fd, &file->stamp); err != 0)
            return err;
        if (another)
            return kMismatchErr;
    }
    if (OSStatus err = ReadUnreadPayloads(file, moov->firstChild); err != 0)
        return err;

    const bool atomsBehind = moov->next != nullptr;
    if (change != 0) {
        // Everything behind moov moves in the new file: check first that every offset into it
        // can be corrected, so that a refusal leaves the file untouched.
        if ((file->flags & kMP4FileFixedOffsets) && atomsBehind)
            return kUnsupportedErr;
        if (file->fileSize + change > int64_t(kMP4MaxFileSize))
            return ChangeOverSizeLimit();
        OSStatus err = CorrectChunkOffsets(file, moov->fileOffset, change, false);
        if (err)
            return err;
        CorrectChunkOffsets(file, moov->fileOffset, change, true);
    }
    korvane::tags::FileEdit edit;
    edit.offset = int64_t(moov->fileOffset);
    edit.oldLength = int64_t(moov->totalSize);
    OSStatus err = SerializeAtoms(file, &moov, 1, &edit.bytes);
    if (!err)
        err = WriteEdit(file, kept, std::move(edit), &result);
    if (err && err != kWriteUnconfirmedErr) {
        if (change != 0)
            CorrectChunkOffsets(file, moov->fileOffset, -change, true); // as the file still has them
        return err;
    }
    if (change != 0) {
        // The file now has the new layout: a later write measures against it.
        moov->totalSize = newSize;
        moov->payloadSize = newSize - moov->headerLength;
        file->fileSize += change;
        for (MP4Atom* atom = moov->next; atom; atom = atom->next)
            atom->fileOffset = uint64_t(int64_t(atom->fileOffset) + change);
    }
    RefreshPlacement(moov, moov->fileOffset);
    return err;
}

} // namespace

OSStatus MP4FileWrite(MP4File* file)
{
    if (!file)
        return kParamErr;
    // The descriptor the handle's read kept serves this update alone, whatever its end; one the
    // update opened goes with it.
    const std::unique_ptr<korvane::tags::KeptRead> kept(std::exchange(file->keptRead, nullptr));
    const OSStatus err = WriteMovie(file, kept.get());
    if (!kept && file->fd >= 0)
        close(file->fd);
    file->fd = -1;
    return err;
}
