// ID3v2 tags: reading into the frame list, building from it, and putting the tag in place
// at the start of an MP3 file.
#include "tags/mp3/ID3v2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v1.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MPEGHeader.h"
#include "utility/StdioFiles.h"
#include "utility/Unicode.h"

using namespace korvane::mp3;

namespace
{

constexpr uint32_t kHeaderSize = 10;
constexpr uint32_t kMaxSyncSafe = 0x0FFFFFFF;

enum : uint8_t {
    kTagFlagUnsync = 0x80,
    kTagFlagExtended = 0x40,
    kTagFlagExperimental = 0x20,
    kTagFlagFooter = 0x10,
};

// Format-byte flags of frames.
enum : uint8_t {
    kV23Compressed = 0x80,
    kV23Encrypted = 0x40,
    kV23Grouped = 0x20,
    kV24Grouped = 0x40,
    kV24Compressed = 0x08,
    kV24Encrypted = 0x04,
    kV24Unsync = 0x02,
    kV24DataLength = 0x01,
};

uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A status for a failed inflation: zlib's own small negative codes become kMalformedErr.
OSStatus InflateStatus(OSStatus err)
{
    if (err == kNoErr || err == kNoMemoryErr || err == kSizeErr)
        return err;
    return kMalformedErr;
}

bool IsFrameIDChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A well-formed 4-character frame ID: four ID characters, three and a zero byte (the iTunes
// sort frames such as "TST" are written so), or "????", under which a 3-character frame
// unknown to the frame table is written.
bool IsWellFormedID4(const void* id)
{
    const auto* c = static_cast<const uint8_t*>(id);
    if (memcmp(c, "????", 4) == 0)
        return true;
    return IsFrameIDChar(c[0]) && IsFrameIDChar(c[1]) && IsFrameIDChar(c[2]) && (IsFrameIDChar(c[3]) || c[3] == 0);
}

// The raw tag: its header and the bytes the header declares.
struct RawTag {
    uint8_t header[kHeaderSize];
    std::vector<uint8_t> body;
};

// Reads the header and body at the start of the file (a stream just opened, of `fileSize`
// bytes), or from the block. *outSawHeader tells whether an "ID3" header was there;
// *streamAt is where the stream is left (-1 after a failed read).
OSStatus ReadTagBytes(MP3Input* file, int64_t fileSize, const uint8_t* block, uint64_t blockSize, RawTag& raw,
                      bool* outSawHeader, int64_t* streamAt)
{
    *outSawHeader = false;
    *streamAt = file ? 0 : -1;
    uint64_t available = 0;
    if (file) {
        if (fileSize < int64_t(kHeaderSize))
            return kReadErr;
        *streamAt = -1;
        if (file->read(raw.header, kHeaderSize) != kHeaderSize)
            return kReadErr;
        *streamAt = kHeaderSize;
        available = uint64_t(fileSize) - kHeaderSize;
    } else {
        if (!block || blockSize < kHeaderSize)
            return kReadErr;
        memcpy(raw.header, block, kHeaderSize);
        available = blockSize - kHeaderSize;
    }
    if (memcmp(raw.header, "ID3", 3) != 0)
        return kMismatchErr;
    *outSawHeader = true;
    if (raw.header[3] >= 5)
        return kVersionErr;
    const uint32_t size = DecodeSizeField(raw.header + 6);
    if (size > available)
        return kReadErr; // the tag runs past the end of the data
    try {
        raw.body.resize(size);
    } catch (...) {
        return kNoMemoryErr;
    }
    if (file) {
        *streamAt = -1;
        if (size && file->read(raw.body.data(), size) != size)
            return kReadErr;
        *streamAt = int64_t(kHeaderSize) + int64_t(size);
    } else if (size) {
        memcpy(raw.body.data(), block + kHeaderSize, size);
    }
    return kNoErr;
}

// Undoes unsynchronisation pairwise: a 0xFF takes the byte after it along, which is
// dropped when it is 0x00. Also maps decoded offsets back to raw ones.
std::vector<uint8_t> Resync(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && i + 1 < size) {
            ++i;
            if (data[i] != 0x00)
                out.push_back(data[i]);
        }
    }
    return out;
}

size_t RawOffsetOfDecoded(const uint8_t* data, size_t size, size_t decodedOffset)
{
    size_t decoded = 0;
    size_t i = 0;
    while (i < size && decoded < decodedOffset) {
        if (data[i] == 0xFF && i + 1 < size) {
            ++decoded;
            ++i;
            if (data[i] != 0x00) {
                if (decoded == decodedOffset)
                    return i;
                ++decoded;
            }
            ++i;
        } else {
            ++decoded;
            ++i;
        }
    }
    return i;
}

// The table row for a frame ID read from a file (4 bytes compared with the row's ID and
// its terminator, or 3 bytes with the row's 3-character ID).
const MP3FrameDispatchEntry* LookupID4(const uint8_t id[4])
{
    for (uint32_t i = 0; i < kMP3FrameDispatchTableCount; ++i) {
        const char* rowID = kMP3FrameDispatchTable[i].id4;
        const size_t n = strlen(rowID);
        if (n == 4 ? memcmp(id, rowID, 4) == 0 : (memcmp(id, rowID, n) == 0 && id[n] == 0))
            return &kMP3FrameDispatchTable[i];
    }
    return nullptr;
}

const MP3FrameDispatchEntry* LookupID3(const uint8_t id[3])
{
    for (uint32_t i = 0; i < kMP3FrameDispatchTableCount; ++i) {
        const char* rowID = kMP3FrameDispatchTable[i].id3;
        if (rowID[0] && memcmp(id, rowID, 3) == 0)
            return &kMP3FrameDispatchTable[i];
    }
    return nullptr;
}

// Whether the audio data begins at d[pos] inside a tag's body: an MPEG audio frame header
// there, and behind it frame after frame, each beginning where the one before ends, up to
// the body's end. Any other byte 0xFF is tag data (a picture holds many), never the start
// of the audio.
bool AudioBeginsAt(const uint8_t* d, uint64_t length, uint64_t pos)
{
    if (pos > length || length - pos < 4)
        return false;
    for (uint64_t at = pos; at + 4 <= length;) {
        if (!IsMPEGFrameHeader(d + at))
            return false;
        at += MPEGFrameLength(d + at);
    }
    return true;
}

// A frame ID of printable characters that is not well-formed ("Txyz"): a frame unknown to
// every table, kept under its own ID bytes.
bool IsPrintableID4(const uint8_t* c)
{
    for (int i = 0; i < 4; ++i)
        if (c[i] < 0x20 || c[i] > 0x7E)
            return false;
    return c[0] != ' ';
}

// How the frame sizes of an ID3v2.4 tag are read: sync-safe (as the standard says) or as
// plain 32-bit numbers (as some programs write them).
enum class V24Reading { SyncSafe, Plain, Neither };

// How a walk over the frame headers ends, best first: exactly at the body's end or in zero
// padding that runs to it (Clean); at the audio data inside the body (Audio); in zero
// padding followed by other bytes, or with a few bytes left that are not zeros (Junk).
enum class WalkEnd { Clean, Audio, Junk };

// A walk over the frame headers of an ID3v2.4 body with one reading of their sizes. It
// parses when every frame header on the way is a frame ID of printable characters and a
// size that ends within the body, and the walk ends the way the frame walk may end.
// `frames` holds where each frame passed on the way begins and how long it is; `oddIDs`
// counts those with an ID that is printable but not well-formed; `plainSign` tells that a
// size had a byte with its top bit set, which only a writer of plain sizes writes.
struct HeaderWalk {
    bool parses = false;
    WalkEnd end = WalkEnd::Clean;
    std::vector<std::pair<uint64_t, uint32_t>> frames;
    uint32_t oddIDs = 0;
    bool plainSign = false;
};

bool AllZero(const uint8_t* d, uint64_t from, uint64_t to)
{
    for (uint64_t i = from; i < to; ++i)
        if (d[i])
            return false;
    return true;
}

HeaderWalk WalkHeaders(const uint8_t* d, uint64_t length, uint64_t start, bool plain)
{
    HeaderWalk walk;
    uint64_t o = start;
    for (;;) {
        if (o > length)
            return walk;
        if (length - o < kHeaderSize) {
            walk.parses = true;
            walk.end = AllZero(d, o, length) ? WalkEnd::Clean : WalkEnd::Junk;
            return walk;
        }
        if (d[o] == 0xFF) {
            walk.parses = AudioBeginsAt(d, length, o);
            walk.end = WalkEnd::Audio;
            return walk;
        }
        if (d[o] == 0) {
            uint64_t q = o;
            while (q < length && d[q] == 0)
                ++q;
            walk.parses = true;
            walk.end = q == length ? WalkEnd::Clean : AudioBeginsAt(d, length, q) ? WalkEnd::Audio : WalkEnd::Junk;
            return walk;
        }
        if (!IsWellFormedID4(d + o)) {
            if (!IsPrintableID4(d + o))
                return walk;
            ++walk.oddIDs;
        }
        const uint8_t* sizeBytes = d + o + 4;
        if ((sizeBytes[0] | sizeBytes[1] | sizeBytes[2] | sizeBytes[3]) & 0x80)
            walk.plainSign = true;
        const uint32_t size = plain ? ReadBE32(sizeBytes) : DecodeSizeField(sizeBytes);
        if (size > length - o - kHeaderSize)
            return walk;
        walk.frames.emplace_back(o, size);
        o += kHeaderSize + uint64_t(size);
    }
}

// Whether the longer walk passes the same frames as the shorter one, but for the shorter
// one's last frame, which it begins at the same place and makes longer.
bool LengthensLastFrame(const HeaderWalk& shorter, const HeaderWalk& longer)
{
    const size_t n = shorter.frames.size();
    return n && longer.frames.size() >= n &&
           std::equal(shorter.frames.begin(), shorter.frames.end() - 1, longer.frames.begin()) &&
           longer.frames[n - 1].first == shorter.frames[n - 1].first &&
           longer.frames[n - 1].second > shorter.frames[n - 1].second;
}

// Chooses the reading of an ID3v2.4 tag's frame sizes from the walks with each. A frame of
// 128 bytes or more has a size that reads two ways, and the other reading can land in
// padding, on another valid frame header or on bytes that look like audio. When only one
// reading parses, it is taken. When both do and they pass the same frames, either serves.
// Otherwise, in this order: a size with a top bit set proves plain sizes; a walk that ends
// cleanly beats one that ends at audio inside the body; fewer printable but unusual frame
// IDs win; more frames win; a walk that does not end in junk beats one that does. When
// nothing of that decides, the sync-safe reading is shown, and *outUndecided tells that the
// tag must not be rewritten from it as if it were the only one: its frames could as well be
// those of the other reading. Where the two differ only in that the plain reading's last
// frame takes in zeros that the sync-safe one counts as padding, *outTail gets the
// sync-safe size of that frame and the number of those zeros. When neither parses, the tag
// cannot be read whole.
struct ZeroTail {
    uint32_t size = 0;
    uint32_t zeros = 0;
};

V24Reading ChooseV24Reading(const uint8_t* d, const HeaderWalk& syncSafe, const HeaderWalk& plain, bool* outUndecided,
                            ZeroTail* outTail)
{
    *outUndecided = false;
    *outTail = ZeroTail();
    // The plain reading taken over a sync-safe one whose last frame it only lengthens by
    // zeros, where the sync-safe one has its padding begin: whether those zeros belong to
    // the frame or are padding (with whatever follows in it) nothing tells.
    auto plainUnlessItTakesInPadding = [&]() {
        if (!plain.plainSign && LengthensLastFrame(syncSafe, plain)) {
            const auto& last = syncSafe.frames.back();
            const uint64_t from = last.first + kHeaderSize + last.second;
            *outUndecided = AllZero(d, from, from + plain.frames[syncSafe.frames.size() - 1].second - last.second);
        }
        return V24Reading::Plain;
    };
    if (!syncSafe.parses)
        return plain.parses ? plainUnlessItTakesInPadding() : V24Reading::Neither;
    if (!plain.parses || plain.frames == syncSafe.frames)
        return V24Reading::SyncSafe;
    if (plain.plainSign)
        return V24Reading::Plain;
    if (plain.end != syncSafe.end && plain.end != WalkEnd::Junk && syncSafe.end != WalkEnd::Junk)
        return plain.end < syncSafe.end ? plainUnlessItTakesInPadding() : V24Reading::SyncSafe;
    if (plain.oddIDs != syncSafe.oddIDs)
        return plain.oddIDs < syncSafe.oddIDs ? plainUnlessItTakesInPadding() : V24Reading::SyncSafe;
    if (plain.frames.size() != syncSafe.frames.size())
        return plain.frames.size() > syncSafe.frames.size() ? plainUnlessItTakesInPadding() : V24Reading::SyncSafe;
    if (plain.end != syncSafe.end)
        return plain.end < syncSafe.end ? plainUnlessItTakesInPadding() : V24Reading::SyncSafe;
    *outUndecided = true;
    if (syncSafe.end == WalkEnd::Clean && LengthensLastFrame(syncSafe, plain)) {
        const uint32_t size = syncSafe.frames.back().second;
        *outTail = {size, plain.frames[syncSafe.frames.size() - 1].second - size};
    }
    return V24Reading::SyncSafe;
}

// The zeros a frame of `size` bytes, written last with a sync-safe size, needs behind it for
// the plain reading of its size to end in them: 0 when the size reads one way.
uint32_t ZerosBehindTail(uint32_t size)
{
    uint8_t bytes[4];
    EncodeSyncSafe(size, bytes);
    return ReadBE32(bytes) - size;
}

// Decodes the body of one frame as read (strips group byte and data-length indicator,
// undoes frame unsynchronisation and compression). Encrypted frames are kept as they are.
OSStatus DecodeFrameBody(uint32_t major, bool tagUnsync, uint16_t& flags, const uint8_t* data, uint32_t size,
                         std::vector<uint8_t>& body)
{
    uint8_t format = uint8_t(flags);
    const uint8_t* p = data;
    uint32_t n = size;
    if (major == 3) {
        if (format & kV23Encrypted) {
            body.assign(p, p + n);
            return kNoErr;
        }
        uint32_t expected = 0;
        if (format & kV23Compressed) {
            if (n < 4)
                return kSizeErr;
            expected = ReadBE32(p);
            p += 4;
            n -= 4;
        }
        if (format & kV23Grouped) {
            if (n < 1)
                return kSizeErr;
            ++p;
            --n;
            format &= uint8_t(~kV23Grouped);
        }
        if (format & kV23Compressed) {
            uint8_t* expanded = nullptr;
            uint32_t expandedLength = 0;
            OSStatus err = InflateStatus(ZLibExpand(p, n, expected, &expanded, &expandedLength));
            if (err)
                return err;
            body.assign(expanded, expanded + expandedLength);
            free(expanded);
        } else {
            body.assign(p, p + n);
        }
        flags = uint16_t((flags & 0xFF00) | format);
        return kNoErr;
    }

    // ID3v2.4
    if (format & kV24Encrypted) {
        body.assign(p, p + n);
        return kNoErr;
    }
    if (format & kV24Grouped) {
        if (n < 1)
            return kSizeErr;
        ++p;
        --n;
    }
    uint32_t dataLength = 0;
    if (format & (kV24Compressed | kV24DataLength)) {
        if (n < 4)
            return kSizeErr;
        dataLength = DecodeSizeField(p);
        p += 4;
        n -= 4;
    }
    std::vector<uint8_t> plain;
    if ((format & kV24Unsync) || tagUnsync)
        plain = Resync(p, n);
    else
        plain.assign(p, p + n);
    if (format & kV24Compressed) {
        uint8_t* expanded = nullptr;
        uint32_t expandedLength = 0;
        OSStatus err =
            InflateStatus(ZLibExpand(plain.data(), uint32_t(plain.size()), dataLength, &expanded, &expandedLength));
        if (err)
            return err;
        body.assign(expanded, expanded + expandedLength);
        free(expanded);
    } else {
        body = std::move(plain);
    }
    format &= uint8_t(~(kV24Grouped | kV24Unsync | kV24DataLength));
    flags = uint16_t((flags & 0xFF00) | format);
    return kNoErr;
}

// What to do at a frame start whose first byte is zero. Returns true when the walk goes
// on at *pos; false when it ends (*audioAt set when audio data begins there).
bool StepOverPadding(const uint8_t* d, uint64_t length, uint64_t headerSize, uint64_t* pos, int64_t* audioAt)
{
    const uint64_t at = *pos;
    uint64_t q = at;
    while (q < length && d[q] == 0)
        ++q;
    if (q == length)
        return false;
    if (d[q] == 0xFF) {
        if (AudioBeginsAt(d, length, q))
            *audioAt = int64_t(q); // the padding ends where the audio begins
        return false;              // else a stray byte inside the padding
    }
    if (q - at < headerSize) {
        // A frame whose ID begins with a zero byte is stepped over like any frame.
        uint64_t size = headerSize == 10 ? ReadBE32(d + at + 4)
                                         : (uint32_t(d[at + 3]) << 16 | uint32_t(d[at + 4]) << 8 | d[at + 5]);
        *pos = at + headerSize + size;
        return *pos <= length;
    }
    if ((q - at) % headerSize == 0) {
        *pos = q;
        return true;
    }
    return false; // stray bytes inside the padding
}

// Walks the frames of the (decoded) body from `start`, appending them to the tag.
// *audioAt gets the body offset where audio data begins inside the declared tag, or -1.
// *notWhole is set when the walk met what it cannot carry into a rewritten tag: a byte 0xFF
// where a frame should begin that is not the start of the audio (the walk stops there), or
// a frame ID that is not made of printable characters (such a frame is read but could not
// be written back).
OSStatus WalkFrames(MP3Tag* tag, const uint8_t* d, uint64_t length, uint64_t start, uint32_t major, bool plainSizes,
                    bool tagUnsync, int64_t* audioAt, bool* notWhole)
{
    *audioAt = -1;
    *notWhole = false;
    const bool wide = major >= 3;
    const uint64_t headerSize = wide ? 10 : 6;
    uint64_t pos = start;
    while (length - pos >= headerSize) {
        if (d[pos] == 0xFF) {
            if (AudioBeginsAt(d, length, pos))
                *audioAt = int64_t(pos);
            else
                *notWhole = true;
            return kNoErr;
        }
        if (d[pos] == 0) {
            if (!StepOverPadding(d, length, headerSize, &pos, audioAt))
                return kNoErr;
            continue;
        }
        const uint8_t* h = d + pos;
        uint64_t size;
        uint16_t flags = 0;
        if (wide) {
            size = (major == 4 && !plainSizes) ? DecodeSizeField(h + 4) : ReadBE32(h + 4);
            flags = uint16_t(h[8] << 8 | h[9]);
        } else {
            size = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
        }
        const uint64_t end = pos + headerSize + size;
        if (end > length)
            return kSizeErr;

        std::vector<uint8_t> body;
        if (wide) {
            OSStatus err = DecodeFrameBody(major, tagUnsync, flags, h + headerSize, uint32_t(size), body);
            if (err)
                return err;
        } else {
            body.assign(h + headerSize, h + end - pos);
        }

        char id4[5] = {0};
        char id3[4] = {0};
        OSType code;
        if (wide) {
            if (!IsWellFormedID4(h) && !IsPrintableID4(h))
                *notWhole = true;
            memcpy(id4, h, 4);
            const MP3FrameDispatchEntry* row = LookupID4(h);
            code = row ? row->code : kID3FrameCodeUnknown;
            memcpy(id3, row ? row->id3 : "???", row ? strlen(row->id3) : 3);
            // An encrypted body cannot be read as its field: kept under the unknown code, no
            // accessor takes it for the field's value (nor copies it into an ID3v1 block),
            // while the writer still carries it by its own ID.
            if ((major == 3 && (flags & kV23Encrypted)) || (major == 4 && (flags & kV24Encrypted)))
                code = kID3FrameCodeUnknown;
        } else {
            memcpy(id3, h, 3);
            const MP3FrameDispatchEntry* row = LookupID3(h);
            code = row ? row->code : kID3FrameCodeUnknown;
            memcpy(id4, row ? row->id4 : "????", row ? strlen(row->id4) : 4);
        }
        ID3Frame* frame = nullptr;
        OSStatus err = ID3SetFrame(tag, 1, 0, code, id4, id3, flags, uint32_t(body.size()), body.data(), &frame);
        if (err)
            return err;
        frame->flagsVersion = uint8_t(wide ? major : 0);
        // The frame keeps its own ID bytes, also those the table spells otherwise.
        if (wide)
            memcpy(frame->id4, h, 4);
        else
            memcpy(frame->id3, h, 3);
        pos = end;
    }
    return kNoErr;
}

// Parses a raw tag into the record (steps after the header was read).
OSStatus ParseTag(MP3Tag* tag, const RawTag& raw, bool fromFile)
{
    const uint32_t major = raw.header[3];
    const uint8_t flags = raw.header[5];
    tag->id3v2MajorVersion = uint8_t(major);
    tag->id3v2Revision = raw.header[4];
    tag->id3v2Flags = flags & uint8_t(~kTagFlagExtended);
    tag->id3v1Version = 0;

    const uint64_t footer = (major == 4 && (flags & kTagFlagFooter)) ? 10 : 0;
    const uint64_t declared = uint64_t(raw.body.size()) + kHeaderSize + footer;
    tag->id3v2TagSize = declared;
    tag->audioOffset = declared;
    if (fromFile) {
        tag->id3v2Extent = declared;
        tag->id3v2ExtentKnown = 1;
    }

    // Before ID3v2.4 the whole tag is unsynchronised; from 2.4 on each frame is.
    const bool wholeTagUnsync = major < 4 && (flags & kTagFlagUnsync);
    std::vector<uint8_t> decoded;
    const uint8_t* d = raw.body.data();
    uint64_t length = raw.body.size();
    if (wholeTagUnsync) {
        decoded = Resync(raw.body.data(), raw.body.size());
        d = decoded.data();
        length = decoded.size();
    }

    uint64_t start = 0;
    // Some programs set the extended-header flag without writing one: when the body
    // begins with a known frame ID, the frames begin at once.
    if ((flags & kTagFlagExtended) && length >= 4 && major >= 3 && LookupID4(d))
        ;
    else if ((flags & kTagFlagExtended) && length >= 4) {
        const uint32_t extended = DecodeSizeField(d);
        if (major == 3 && uint64_t(extended) + 4 < length)
            start = uint64_t(extended) + 4;
        else if (major == 4) {
            // The ID3v2.4 extended header's size counts its own size bytes.
            if (extended < 6 || extended > length)
                return kSizeErr;
            start = extended;
        }
    }

    tag->wideFrameIDs = major >= 3 ? 1 : 0;
    tag->pictureLayoutV23 = major >= 3 ? 1 : 0;

    // An ID3v2.4 tag's frame sizes are read the way ChooseV24Reading decides. When the walk
    // with that reading fails on a frame's body, the other reading is tried when it parses
    // too; a tag that neither reading parses, or that both read and nothing decides between,
    // is read as well as it goes (sync-safe first) and marked as not read whole, so that it
    // is never rewritten from what was read.
    bool plain = false;
    bool otherMayServe = false;
    bool undecided = false;
    ZeroTail tail;
    if (major == 4) {
        const HeaderWalk syncSafeWalk = WalkHeaders(d, length, start, false);
        const HeaderWalk plainWalk = WalkHeaders(d, length, start, true);
        const V24Reading reading = ChooseV24Reading(d, syncSafeWalk, plainWalk, &undecided, &tail);
        plain = reading == V24Reading::Plain;
        otherMayServe = (syncSafeWalk.parses && plainWalk.parses && !undecided) || reading == V24Reading::Neither;
        if (reading == V24Reading::Neither || (undecided && (!tail.zeros || (flags & kTagFlagUnsync))))
            tag->id3v2Incomplete = 1;
    }
    const bool frameUnsync = major == 4 && (flags & kTagFlagUnsync);
    int64_t audioAt = -1;
    bool notWhole = false;
    OSStatus err = WalkFrames(tag, d, length, start, major, plain, frameUnsync, &audioAt, &notWhole);
    if (err && otherMayServe) {
        RemoveAllFrames(tag);
        int64_t otherAudioAt = -1;
        bool otherNotWhole = false;
        OSStatus second = WalkFrames(tag, d, length, start, major, !plain, frameUnsync, &otherAudioAt, &otherNotWhole);
        if (second) {
            // Neither walk gets through: keep the frames of the first, up to where it failed.
            RemoveAllFrames(tag);
            WalkFrames(tag, d, length, start, major, plain, frameUnsync, &audioAt, &notWhole);
        } else {
            plain = !plain;
            audioAt = otherAudioAt;
            notWhole = otherNotWhole;
            err = kNoErr;
        }
    }
    tag->plainV24FrameSizes = plain ? 1 : 0;
    if (notWhole)
        tag->id3v2Incomplete = 1;
    if (err)
        return err;
    if (undecided && !tag->id3v2Incomplete) {
        // Both readings hold, the plain one with zeros at the end of the last frame: that
        // frame is written back last, with the zeros behind it (or the tag is not written).
        ID3Frame* last = tag->lastFrame;
        if (last && last->size == tail.size && uint8_t(last->flags) == 0 && ZerosBehindTail(last->size) == tail.zeros)
            tag->v24TailFrame = last;
        else
            tag->id3v2Incomplete = 1;
    }
    if (audioAt >= 0) {
        // The declared size runs into audio data: the tag ends where the audio begins.
        uint64_t rawAt =
            wholeTagUnsync ? RawOffsetOfDecoded(raw.body.data(), raw.body.size(), size_t(audioAt)) : uint64_t(audioAt);
        tag->id3v2TagSize = rawAt + kHeaderSize;
        tag->audioOffset = rawAt + kHeaderSize;
        if (fromFile)
            tag->id3v2Extent = rawAt + kHeaderSize;
    }
    return kNoErr;
}

// Reads and parses the ID3v2 tag. A tag that was there but could not be read whole is
// marked incomplete. *streamAt: where the stream is left (-1 when not known).
OSStatus ReadID3v2(MP3Tag* tag, MP3Input* file, int64_t fileSize, const uint8_t* block, uint64_t blockSize,
                   int64_t* streamAt)
{
    RawTag raw;
    bool sawHeader = false;
    OSStatus err = ReadTagBytes(file, fileSize, block, blockSize, raw, &sawHeader, streamAt);
    if (!err)
        err = ParseTag(tag, raw, file != nullptr);
    if (err && sawHeader)
        tag->id3v2Incomplete = 1;
    return err;
}

// Opening: ID3v2, then ID3v1, then the MPEG audio. `file` is a read-only stream just opened,
// still at its start, whose size is the one in the tag's stamp (the open's fstat).
OSStatus ReadTags(MP3Tag* tag, MP3Input* file, const uint8_t* block, uint64_t blockSize, uint32_t options)
{
    const int64_t fileSize = tag->fileStamp.size;
    int64_t streamAt = -1;
    OSStatus status = ReadID3v2(tag, file, fileSize, block, blockSize, &streamAt);
    if (status == kNoMemoryErr)
        return status;
    if (status == kNoErr) {
        // In a block (an "ID3 " chunk) an ID3v1 block can only follow the ID3v2 tag: a "TAG"
        // among the tag's own last 128 bytes is frame data, and merging it would make every
        // save of the chunk read back with fields it never held.
        if (file || blockSize < 128 || blockSize - 128 >= tag->id3v2TagSize)
            ReadID3v1(tag, file, block, blockSize, kID3v1FillMissing);
    } else {
        status = ReadID3v1(tag, file, block, blockSize, kID3v1Overwrite);
    }
    if (status && !(options & (kMediaFileOpenRequireMPEGInfo | kMediaFileOpenAllowUntagged)))
        return status;
    if (!file)
        return kNoErr;
    const bool require = (options & kMediaFileOpenRequireMPEGInfo) != 0;
    if ((options & kMediaFileOpenSkipMPEGInfo) && !require)
        return kNoErr;
    tag->audioSize = uint64_t(fileSize) > tag->audioOffset ? uint64_t(fileSize) - tag->audioOffset : 0;
    // The ID3v1 block is read beside the stream (pread), which stays where the ID3v2 tag ends.
    OSStatus err = ScanMPEGAudio(file, int64_t(tag->audioOffset), options, tag, streamAt);
    if (err)
        return require ? err : kNoErr;
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// Writing

// Frames whose text a 2.3 or 2.2 tag cannot carry in encodings 2 and 3 are re-encoded.
enum class TextShape { None, Texts, LangTexts, URLWithDescription, Picture, Object };

TextShape ShapeOf(const ID3Frame* f, const MP3Tag* tag)
{
    const char* id = f->id4;
    if (memcmp(id, "COMM", 4) == 0 || memcmp(id, "USLT", 4) == 0 || memcmp(id, "USER", 4) == 0)
        return TextShape::LangTexts;
    if (memcmp(id, "WXXX", 4) == 0)
        return TextShape::URLWithDescription;
    if (memcmp(id, "APIC", 4) == 0)
        return tag->pictureLayoutV23 ? TextShape::Picture : TextShape::None;
    if (memcmp(id, "GEOB", 4) == 0)
        return TextShape::Object;
    if (memcmp(id, "IPLS", 4) == 0 || id[0] == 'T')
        return TextShape::Texts;
    return TextShape::None;
}

// Reads encoded texts: `count` terminated ones, or (count < 0) every text to the end.
bool ReadTexts(const uint8_t*& p, uint32_t& left, int32_t encoding, int count, std::vector<std::string>& texts,
               bool& lastTerminated)
{
    lastTerminated = false;
    for (int i = 0; count < 0 ? left > 0 : i < count; ++i) {
        char* text = nullptr;
        const uint8_t* next = nullptr;
        uint32_t rest = 0;
        OSStatus err = ID3TextToUTF8(p, kID3TextTerminated, left, encoding, &text, nullptr, &next, &rest);
        if (err == kOverrunErr && count < 0) {
            err = ID3TextToUTF8(p, int32_t(left), left, encoding, &text, nullptr, &next, &rest);
            if (err)
                return false;
            texts.emplace_back(text);
            free(text);
            p = next;
            left = rest;
            lastTerminated = false;
            return true;
        }
        if (err)
            return false;
        texts.emplace_back(text);
        free(text);
        p = next;
        left = rest;
        lastTerminated = true;
    }
    return true;
}

// Re-encodes the texts of a body whose encoding byte is 2 or 3: ISO-8859-1 when every
// text fits, else UTF-16 with byte-order marks.
bool ReencodeBody(const ID3Frame* f, TextShape shape, std::vector<uint8_t>& body)
{
    if (body.empty() || (body[0] != kID3EncodingUTF16BE && body[0] != kID3EncodingUTF8))
        return true;
    const int32_t encoding = body[0];
    const uint8_t* p = body.data() + 1;
    uint32_t left = uint32_t(body.size() - 1);
    std::vector<uint8_t> prefix;
    auto takeLatin1 = [&]() -> bool {
        const void* zero = memchr(p, 0, left);
        if (!zero)
            return false;
        uint32_t n = uint32_t(static_cast<const uint8_t*>(zero) - p) + 1;
        prefix.insert(prefix.end(), p, p + n);
        p += n;
        left -= n;
        return true;
    };
    std::vector<std::string> texts;
    bool lastTerminated = false;
    int count = -1;
    switch (shape) {
    case TextShape::LangTexts:
        if (left < 3)
            return false;
        prefix.assign(p, p + 3);
        p += 3;
        left -= 3;
        break;
    case TextShape::URLWithDescription:
        count = 1;
        break;
    case TextShape::Picture:
        if (!takeLatin1() || left < 1)
            return false;
        prefix.push_back(*p++);
        --left;
        count = 1;
        break;
    case TextShape::Object:
        if (!takeLatin1())
            return false;
        count = 2;
        break;
    default:
        break;
    }
    if (!ReadTexts(p, left, encoding, count, texts, lastTerminated))
        return false;

    bool latin1 = true;
    for (const std::string& t : texts)
        if (UTF8toLatin1(t.data(), uint32_t(t.size()), 0, nullptr, nullptr) != kNoErr)
            latin1 = false;
    std::vector<uint8_t> out;
    out.push_back(latin1 ? kID3EncodingLatin1 : kID3EncodingUTF16);
    out.insert(out.end(), prefix.begin(), prefix.end());
    for (size_t i = 0; i < texts.size(); ++i) {
        void* bytes = nullptr;
        uint32_t n = 0;
        if (latin1) {
            char* l = nullptr;
            if (UTF8toLatin1(texts[i].data(), uint32_t(texts[i].size()), 0, &l, &n) != kNoErr)
                return false;
            bytes = l;
        } else if (!texts[i].empty()) {
            Boolean wide = 0;
            if (UTF8toID3Text(texts[i].data(), int32_t(texts[i].size()), &bytes, &n, &wide) != kNoErr)
                return false;
            if (!wide) {
                // Force UTF-16 for every text of the frame.
                free(bytes);
                UniChar* units = nullptr;
                uint32_t count16 = 0;
                if (UTF8toUTF16(texts[i].data(), uint32_t(texts[i].size()), kUnicodeOrderLittleEndian, &units,
                                &count16) != kNoErr)
                    return false;
                auto* b = static_cast<uint8_t*>(malloc(2 + size_t(count16) * 2));
                if (!b) {
                    free(units);
                    return false;
                }
                b[0] = 0xFF;
                b[1] = 0xFE;
                memcpy(b + 2, units, size_t(count16) * 2);
                free(units);
                bytes = b;
                n = 2 + count16 * 2;
            }
        }
        const auto* b = static_cast<const uint8_t*>(bytes);
        if (n)
            out.insert(out.end(), b, b + n);
        free(bytes);
        const bool terminate = count >= 0 || i + 1 < texts.size() || lastTerminated;
        if (terminate) {
            out.push_back(0);
            if (!latin1)
                out.push_back(0);
        }
    }
    out.insert(out.end(), p, p + left); // binary or ISO-8859-1 tail
    (void)f;
    body.swap(out);
    return true;
}

// Status flags between the layouts of 2.3 (0x80, 0x40, 0x20) and 2.4 (0x40, 0x20, 0x10).
uint8_t StatusFlagsFor(uint8_t status, uint32_t from, uint32_t to)
{
    if (from == to || from == 0)
        return to == 4 ? (status & 0x70) : (status & 0xE0);
    if (from == 3 && to == 4)
        return uint8_t((status & 0xE0) >> 1);
    if (from == 4 && to == 3)
        return uint8_t((status & 0x70) << 1);
    return 0;
}

bool FrameIsEncrypted(const ID3Frame* f)
{
    const uint8_t format = uint8_t(f->flags);
    return (f->flagsVersion == 3 && (format & kV23Encrypted)) || (f->flagsVersion == 4 && (format & kV24Encrypted));
}

bool FrameIsCompressed(const ID3Frame* f)
{
    const uint8_t format = uint8_t(f->flags);
    if (f->flagsVersion == 4)
        return (format & kV24Compressed) != 0;
    return (format & kV23Compressed) != 0;
}

OSStatus AppendFrame(MP3Tag* tag, const ID3Frame* f, uint32_t version, bool syncSafe, std::vector<uint8_t>& out)
{
    const bool wide = version >= 3;
    if (wide ? f->id4[0] == 0 : f->id3[0] == 0)
        return kNoErr;
    // A frame under a 4-character ID of other bytes than printable characters is not
    // written: readers stop at it. (Reading such a frame marks the tag as not read whole.)
    if (wide && !IsWellFormedID4(f->id4) && !IsPrintableID4(reinterpret_cast<const uint8_t*>(f->id4)))
        return kNoErr;

    // Encrypted frames can only be carried into a tag of the version they came from.
    if (FrameIsEncrypted(f)) {
        if (!wide || f->flagsVersion != version)
            return kNoErr;
        if (f->size > (version == 4 && syncSafe ? kMaxSyncSafe : UINT32_MAX))
            return kSizeErr;
        out.insert(out.end(), f->id4, f->id4 + 4);
        uint8_t sizeBytes[4];
        if (version == 4 && syncSafe)
            EncodeSyncSafe(f->size, sizeBytes);
        else
            sizeBytes[0] = uint8_t(f->size >> 24), sizeBytes[1] = uint8_t(f->size >> 16),
            sizeBytes[2] = uint8_t(f->size >> 8), sizeBytes[3] = uint8_t(f->size);
        out.insert(out.end(), sizeBytes, sizeBytes + 4);
        out.push_back(uint8_t(f->flags >> 8));
        out.push_back(uint8_t(f->flags));
        out.insert(out.end(), f->data, f->data + f->size);
        return kNoErr;
    }

    std::vector<uint8_t> body(f->data, f->data + f->size);
    if (version < 4) {
        TextShape shape = ShapeOf(f, tag);
        if (shape != TextShape::None)
            ReencodeBody(f, shape, body);
    }
    if (f->code == MP3FrameCode("APIC") && (tag->pictureLayoutV23 != 0) != wide) {
        uint8_t* converted = nullptr;
        uint32_t convertedSize = 0;
        OSStatus err = wide ? PictureBodyToV23(body.data(), uint32_t(body.size()), &converted, &convertedSize)
                            : PictureBodyToV22(body.data(), uint32_t(body.size()), &converted, &convertedSize);
        if (err)
            return err;
        body.assign(converted, converted + convertedSize);
        free(converted);
    }

    if (!wide) {
        if (body.size() > 0xFFFFFF)
            return kSizeErr;
        out.insert(out.end(), f->id3, f->id3 + 3);
        out.push_back(uint8_t(body.size() >> 16));
        out.push_back(uint8_t(body.size() >> 8));
        out.push_back(uint8_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return kNoErr;
    }

    uint8_t status = StatusFlagsFor(uint8_t(f->flags >> 8), f->flagsVersion, version);
    uint8_t format = 0;
    std::vector<uint8_t> data;
    if (FrameIsCompressed(f)) {
        uint8_t* compressed = nullptr;
        uint32_t compressedLength = 0;
        OSStatus err = ZLibCompress(body.data(), uint32_t(body.size()), &compressed, &compressedLength);
        if (err)
            return err == kNoMemoryErr ? err : kWriteErr;
        if (version == 4) {
            uint8_t length[4];
            EncodeSyncSafe(uint32_t(body.size()), length);
            data.assign(length, length + 4);
            format = kV24Compressed | kV24DataLength;
        } else {
            PutBE32(data, uint32_t(body.size()));
            format = kV23Compressed;
        }
        data.insert(data.end(), compressed, compressed + compressedLength);
        free(compressed);
    } else {
        data.swap(body);
    }
    if (version == 4 && (tag->id3v2Flags & kTagFlagUnsync)) {
        data = Unsynchronise(data.data(), data.size());
        format |= kV24Unsync;
    }

    syncSafe = syncSafe && version == 4;
    if (data.size() > (syncSafe ? kMaxSyncSafe : UINT32_MAX))
        return kSizeErr;
    out.insert(out.end(), f->id4, f->id4 + 4);
    if (syncSafe) {
        uint8_t sizeBytes[4];
        EncodeSyncSafe(uint32_t(data.size()), sizeBytes);
        out.insert(out.end(), sizeBytes, sizeBytes + 4);
    } else {
        PutBE32(out, uint32_t(data.size()));
    }
    out.push_back(status);
    out.push_back(format);
    out.insert(out.end(), data.begin(), data.end());
    return kNoErr;
}

bool IsBlankText(const char* text)
{
    for (; *text; ++text)
        if (!(*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r'))
            return false;
    return true;
}

// The old tag's extent in the file: what the file's header declares, unless reading this
// very file (its stamp still matches, which the update checks before writing) found that
// the tag ends earlier (its declared size ran into the audio).
OSStatus OldTagExtent(const MP3Tag* tag, FILE* file, uint64_t* outExtent)
{
    *outExtent = 0;
    int64_t fileSize = 0;
    OSStatus err = fgetsize(file, &fileSize);
    if (err)
        return err;
    uint8_t header[kHeaderSize];
    if (fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    if (fread(header, 1, kHeaderSize, file) != kHeaderSize || memcmp(header, "ID3", 3) != 0 || header[3] > 4)
        return kNoErr;
    uint64_t declared = uint64_t(DecodeSizeField(header + 6)) + kHeaderSize;
    if (header[3] == 4 && (header[5] & kTagFlagFooter))
        declared += 10;
    uint64_t extent = declared;
    if (tag->id3v2TagSize)
        extent = tag->id3v2TagSize;
    else if (tag->fileStamp.valid && tag->id3v2ExtentKnown && tag->id3v2Extent >= kHeaderSize &&
             tag->id3v2Extent <= declared)
        extent = tag->id3v2Extent;
    if (extent > uint64_t(fileSize))
        return kMalformedErr;
    *outExtent = extent;
    return kNoErr;
}

// Whether the bytes at the start of a file are those of an MP3 file: an ID3v2 tag, or an
// MPEG audio frame header followed by another one exactly where the first frame ends (or
// by the end of the audio). A file that begins as another container does is never one.
bool LooksLikeMP3(FILE* file)
{
    int64_t fileSize = 0;
    if (fgetsize(file, &fileSize) != kNoErr || fseeko(file, 0, SEEK_SET) != 0)
        return false;
    // An empty file (or one of an ID3v1 tag alone) holds nothing a tag could damage.
    if (fileSize == 0)
        return true;
    uint8_t head[12] = {};
    const size_t got = fread(head, 1, sizeof head, file);
    if (fileSize == 128 && got >= 3 && memcmp(head, "TAG", 3) == 0)
        return true;
    if (got < 4)
        return false;
    if (memcmp(head, "fLaC", 4) == 0 || memcmp(head, "OggS", 4) == 0 || memcmp(head, "RIFF", 4) == 0 ||
        memcmp(head, "FORM", 4) == 0 || (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) ||
        (got >= 8 && memcmp(head + 4, "ftyp", 4) == 0))
        return false;
    if (memcmp(head, "ID3", 3) == 0)
        return got >= kHeaderSize && head[3] <= 4;
    const uint32_t length = MPEGFrameLength(head);
    if (length == 0)
        return false;
    int64_t audioEnd = fileSize;
    if (int64_t v1Size = 0; FileHasID3v1(file, &v1Size))
        audioEnd = v1Size - 128;
    if (int64_t(length) == audioEnd)
        return true; // a single frame
    uint8_t next[4];
    if (int64_t(length) + 4 > fileSize || fseeko(file, off_t(length), SEEK_SET) != 0 || fread(next, 1, 4, file) != 4)
        return false;
    return MPEGFrameLength(next) != 0;
}

// The ID3v1 tag may only be written in a file form v1.0 can hold everything of; under
// "keep versions" a file with only ID3v1.0 (or v1.1) gets an ID3v2.3 tag for the rest: a
// field ID3v1 has no place for, a track number in v1.0.
bool ID3v1HoldsEverything(const MP3Tag* tag, bool v11)
{
    static const OSType kV1Frames[] = {MP3FrameCode("TIT2"), MP3FrameCode("TPE1"), MP3FrameCode("TALB"),
                                       MP3FrameCode("TYER"), MP3FrameCode("TDRC"), MP3FrameCode("COMM"),
                                       MP3FrameCode("TCON")};
    for (const ID3Frame* f = tag->firstFrame; f; f = f->next) {
        bool held = false;
        for (OSType code : kV1Frames)
            held = held || f->code == code;
        if (f->code == MP3FrameCode("TRCK")) {
            int32_t track = 0, total = 0;
            held = v11 && MP3GetTrackInfo(tag, &track, &total) == kNoErr && track >= 0 && track <= 255 && total <= 0;
        }
        if (!held)
            return false;
    }
    return true;
}

// Saving in file mode (file and path given) or memory mode (outBlock given).
OSStatus SaveTags(MP3Tag* tag, FILE* file, const char* path, uint32_t options, void** outBlock, uint32_t* outSize)
{
    const bool fileMode = file != nullptr;
    if (options & kMediaFileUpdateKeepTagVersions) {
        if (tag->id3v2MajorVersion == 4)
            options |= kMediaFileUpdateID3v24;
        else if (tag->id3v2MajorVersion == 3)
            options |= kMediaFileUpdateID3v23;
        else if (tag->id3v2MajorVersion == 2)
            options |= kMediaFileUpdateID3v22;
        if (tag->id3v1Version & 0x0F)
            options |= kMediaFileUpdateID3v11;
        else if (tag->id3v1Version)
            options |= kMediaFileUpdateID3v1;
        // A file without any ID3v2 tag keeps nothing of what ID3v1 cannot hold: new fields
        // would be dropped while the update reports success. They go into an ID3v2.3 tag,
        // the version most readers know.
        if (!tag->id3v2MajorVersion && !tag->id3v2Incomplete && tag->frameCount > 0 &&
            (!tag->id3v1Version || !ID3v1HoldsEverything(tag, (tag->id3v1Version & 0x0F) != 0)))
            options |= kMediaFileUpdateID3v23;
    }
    const bool writeV2 = (options & (kMediaFileUpdateID3v24 | kMediaFileUpdateID3v23 | kMediaFileUpdateID3v22)) != 0;
    if (!fileMode && !writeV2)
        return kParamErr;
    // A tag that was not read whole would lose its remaining frames; only removing it
    // stays possible.
    if (tag->id3v2Incomplete && (writeV2 || (fileMode && !(options & kMediaFileUpdateRemoveUnwritten))))
        return kMalformedErr;
    // A tag that reads two ways keeps both only when written again as ID3v2.4 with sync-safe
    // sizes and padding, as it came.
    const uint32_t version = (options & kMediaFileUpdateID3v24) ? 4 : (options & kMediaFileUpdateID3v23) ? 3 : 2;
    if (writeV2 && tag->v24TailFrame &&
        (version != 4 || !(MP3GetOptions() & kMP3OptionSyncSafeV24FrameSizes) ||
         !(MP3GetOptions() & kMP3OptionPadding) || (options & kMediaFileUpdateNoPadding) ||
         (tag->id3v2Flags & kTagFlagUnsync) || uint8_t(tag->v24TailFrame->flags) != 0))
        return kMalformedErr;
    // Only an MP3 file gets an ID3 tag put in front of it.
    if (fileMode && !LooksLikeMP3(file))
        return kUnsupportedErr;
    if (ID3Frame* tpe2 = FindFrame(tag, MP3FrameCode("TPE2"))) {
        char* text = nullptr;
        if (MP3CopyString(tag, MP3FrameCode("TPE2"), &text) == kNoErr && IsBlankText(text))
            RemoveFrame(tag, tpe2);
        free(text);
    }

    std::vector<korvane::tags::FileEdit> edits;
    uint64_t newExtent = 0;
    bool extentChanged = false;
    if (writeV2) {
        uint64_t oldExtent = 0;
        if (fileMode) {
            OSStatus err = OldTagExtent(tag, file, &oldExtent);
            if (err)
                return err;
        }
        std::vector<uint8_t> block;
        OSStatus err = BuildID3v2(tag, version, options, oldExtent, block);
        if (err)
            return err;
        if (!fileMode) {
            void* copy = malloc(block.size());
            if (!copy)
                return kNoMemoryErr;
            memcpy(copy, block.data(), block.size());
            *outBlock = copy;
            if (outSize)
                *outSize = uint32_t(block.size());
            return kNoErr;
        }
        newExtent = block.size();
        extentChanged = true;
        edits.push_back({0, int64_t(oldExtent), std::move(block)});
    } else if (options & kMediaFileUpdateRemoveUnwritten) {
        uint64_t extent = 0;
        OSStatus err = OldTagExtent(tag, file, &extent);
        if (err)
            return err;
        if (extent)
            edits.push_back({0, int64_t(extent), {}});
        extentChanged = true;
    }

    // The ID3v1 block at the end (one inside the ID3v2 tag's extent is tag data).
    int64_t fileSize = 0;
    bool hasV1 = FileHasID3v1(file, &fileSize);
    if (fileSize == 0 && fgetsize(file, &fileSize) != kNoErr)
        return kReadErr;
    const int64_t v2End = edits.empty() ? 0 : edits.front().offset + edits.front().oldLength;
    if (hasV1 && fileSize - 128 < v2End)
        hasV1 = false;
    if (options & (kMediaFileUpdateID3v1 | kMediaFileUpdateID3v11)) {
        std::vector<uint8_t> v1(128);
        BuildID3v1(tag, options, v1.data());
        edits.push_back({hasV1 ? fileSize - 128 : fileSize, hasV1 ? 128 : 0, std::move(v1)});
    } else if ((options & kMediaFileUpdateRemoveUnwritten) && hasV1) {
        edits.push_back({fileSize - 128, 128, {}});
    }

    if (fflush(file) != 0)
        return kWriteErr;
    korvane::tags::FileUpdateResult result;
    OSStatus err = korvane::tags::ApplyFileEdits(path, fileno(file), tag->fileStamp, edits, &result);
    if (err)
        return err;
    if (tag->fileStamp.valid)
        tag->fileStamp = result.stamp;
    if (extentChanged) {
        tag->id3v2Extent = newExtent;
        tag->id3v2ExtentKnown = newExtent ? 1 : 0;
    }
    return kNoErr;
}

} // namespace

// ---------------------------------------------------------------------------------------

namespace korvane::mp3
{

uint32_t DecodeSyncSafe(const uint8_t b[4])
{
    return uint32_t(b[0] & 0x7F) << 21 | uint32_t(b[1] & 0x7F) << 14 | uint32_t(b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

void EncodeSyncSafe(uint32_t value, uint8_t b[4])
{
    b[0] = uint8_t((value >> 21) & 0x7F);
    b[1] = uint8_t((value >> 14) & 0x7F);
    b[2] = uint8_t((value >> 7) & 0x7F);
    b[3] = uint8_t(value & 0x7F);
}

uint32_t DecodeSizeField(const uint8_t b[4])
{
    if ((b[0] | b[1] | b[2] | b[3]) & 0x80)
        return ReadBE32(b);
    return DecodeSyncSafe(b);
}

std::vector<uint8_t> Unsynchronise(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size + size / 64 + 1);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && (i + 1 == size || data[i + 1] >= 0xE0 || data[i + 1] == 0x00))
            out.push_back(0x00);
    }
    return out;
}

std::vector<uint8_t> Resynchronise(const uint8_t* data, size_t size)
{
    return Resync(data, size);
}

} // namespace korvane::mp3

namespace
{

// Builds the tag with one encoding of ID3v2.4 frame sizes (ignored for other versions).
OSStatus BuildTag(MP3Tag* tag, uint32_t version, uint32_t options, uint64_t padTo, bool syncSafe,
                  std::vector<uint8_t>& out)
{
    uint8_t flags = tag->id3v2Flags;
    if (version == 2)
        flags = uint8_t((flags & 0x0C) | (flags & kTagFlagUnsync));
    else
        flags &= kTagFlagUnsync | kTagFlagExperimental; // no extended header, no footer

    // A frame whose size reads two ways with the padding behind it stays last, followed by
    // at least as many zeros as its plain reading takes in.
    ID3Frame* tail = version == 4 ? tag->v24TailFrame : nullptr;
    std::vector<uint8_t> frames;
    for (ID3Frame* f = tag->firstFrame; f; f = f->next) {
        OSStatus err = f == tail ? kNoErr : AppendFrame(tag, f, version, syncSafe, frames);
        if (err)
            return err;
    }
    uint32_t tailZeros = 0;
    if (tail) {
        OSStatus err = AppendFrame(tag, tail, version, syncSafe, frames);
        if (err)
            return err;
        tailZeros = ZerosBehindTail(tail->size);
    }
    if (version < 4 && (flags & kTagFlagUnsync))
        frames = Unsynchronise(frames.data(), frames.size());

    out.clear();
    out.reserve(kHeaderSize + frames.size() + 512);
    const uint8_t header[kHeaderSize] = {'I', 'D', '3', uint8_t(version), 0, flags, 0, 0, 0, 0};
    out.insert(out.end(), header, header + kHeaderSize);
    out.insert(out.end(), frames.begin(), frames.end());

    const uint64_t needed = uint64_t(out.size()) + tailZeros;
    if ((MP3GetOptions() & kMP3OptionPadding) && !(options & kMediaFileUpdateNoPadding)) {
        uint64_t target;
        if (padTo >= needed && padTo - kHeaderSize <= kMaxSyncSafe)
            target = padTo; // fill the old tag's room, so the audio stays where it is
        else
            target = (needed + 511) / 512 * 512;
        out.resize(size_t(target), 0);
    } else if (tailZeros) {
        return kMalformedErr;
    }
    if (out.size() - kHeaderSize > kMaxSyncSafe)
        return kSizeErr;
    EncodeSyncSafe(uint32_t(out.size() - kHeaderSize), out.data() + 6);
    return kNoErr;
}

// Whether our own reader takes a built ID3v2.4 tag the way it was written: the frame sizes
// read the written way (or both ways alike), and the tag is read whole.
bool ReadsAsWritten(const std::vector<uint8_t>& block, bool syncSafe)
{
    const uint8_t* body = block.data() + kHeaderSize;
    const uint64_t length = block.size() - kHeaderSize;
    const HeaderWalk syncSafeWalk = WalkHeaders(body, length, 0, false);
    const HeaderWalk plainWalk = WalkHeaders(body, length, 0, true);
    bool undecided = false;
    ZeroTail tail;
    const V24Reading reading = ChooseV24Reading(body, syncSafeWalk, plainWalk, &undecided, &tail);
    if (syncSafe) {
        if (reading != V24Reading::SyncSafe)
            return false;
        // A tie of readings is read whole only where the plain one adds zeros to a last frame
        // that the reader can write back as it was (see ParseTag).
        return !undecided ||
               (tail.zeros && !(block[5] & kTagFlagUnsync) && body[syncSafeWalk.frames.back().first + 9] == 0);
    }
    if (reading == V24Reading::Plain)
        return !undecided;
    return reading == V24Reading::SyncSafe && !undecided && syncSafeWalk.frames == plainWalk.frames;
}

} // namespace

namespace korvane::mp3
{

OSStatus BuildID3v2(MP3Tag* tag, uint32_t version, uint32_t options, uint64_t padTo, std::vector<uint8_t>& out)
{
    if (version < 2 || version > 4)
        return kParamErr;
    tag->writtenWideFrameIDs = version >= 3 ? 1 : 0;
    const bool syncSafe = (MP3GetOptions() & kMP3OptionSyncSafeV24FrameSizes) != 0;
    OSStatus err = BuildTag(tag, version, options, padTo, syncSafe, out);
    if (err || version != 4 || ReadsAsWritten(out, syncSafe))
        return err;
    // The frame sizes as asked would read another way (a size that reads two ways, and the
    // other reading landing where a reader takes it): the other encoding, if that reads
    // back as written; else nothing is written rather than a tag that reads otherwise.
    err = BuildTag(tag, version, options, padTo, !syncSafe, out);
    if (err)
        return err;
    return ReadsAsWritten(out, !syncSafe) ? kNoErr : kMalformedErr;
}

} // namespace korvane::mp3

// ---------------------------------------------------------------------------------------
// Entry points

constexpr size_t kReadBufferSize = 16 * 1024;

OSStatus MP3GetTagFromPath(const char* path, uint32_t options, MP3Tag** outTag)
{
    if (!path || !outTag)
        return kParamErr;
    // The start of the file is read once: 16 KiB hold the ID3v2 tag of most files and the first
    // audio frames after it, which the MPEG scan then takes from the same buffer (a tag with a
    // picture takes a read more; a larger buffer would copy bytes most files never need). Each
    // thread keeps its buffer for its next file.
    thread_local std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadBufferSize]);
    if (!buffer)
        return kNoMemoryErr;
    struct stat st;
    const int fd = korvane::tags::OpenRegularFile(path, false, &st, nullptr);
    if (fd < 0)
        return kOpenErr;
    MP3Tag* tag = nullptr;
    OSStatus err = MP3NewTag(0, &tag);
    if (!err) {
        tag->fileStamp = korvane::tags::FileStampFromStat(st);
        MP3Input file(fd, int64_t(st.st_size), buffer.get(), kReadBufferSize);
        err = ReadTags(tag, &file, nullptr, 0, options);
    }
    close(fd);
    if (err) {
        MP3FreeTag(tag);
        return err;
    }
    *outTag = tag;
    return kNoErr;
}

OSStatus MP3GetTagFromMemory(const void* block, uint32_t size, uint32_t options, MP3Tag** outTag)
{
    if (!block || !outTag)
        return kParamErr;
    MP3Tag* tag = nullptr;
    OSStatus err = MP3NewTag(0, &tag);
    if (!err)
        err = ReadTags(tag, nullptr, static_cast<const uint8_t*>(block), size, options);
    if (err) {
        MP3FreeTag(tag);
        return err;
    }
    *outTag = tag;
    return kNoErr;
}

OSStatus MP3SetTagFromPath(const char* path, uint32_t options, MP3Tag* tag)
{
    if (!path || !tag)
        return kParamErr;
    FILE* file = korvane::tags::OpenRegularStream(path, true, nullptr, nullptr);
    if (!file)
        return kOpenErr;
    tag->id3v2TagSize = 0;
    OSStatus err = SaveTags(tag, file, path, options, nullptr, nullptr);
    if (fclose(file) != 0 && !err)
        err = kWriteErr;
    return err;
}

OSStatus MP3SetTagToMemory(MP3Tag* tag, uint32_t options, void** outBlock, uint32_t* outSize)
{
    if (!tag || !outBlock)
        return kParamErr;
    return SaveTags(tag, nullptr, nullptr, options, outBlock, outSize);
}
