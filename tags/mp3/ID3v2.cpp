// ID3v2 tags: reading into the frame list, building from it, and putting the tag in place
// at the start of an MP3 file.
#include "tags/mp3/ID3v2.h"
#include "tags/FailureCause.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Dates.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v1.h"
#include "tags/mp3/ID3v2Layout.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MPEGHeader.h"
#include "utility/StdioFiles.h"
#include "utility/Unicode.h"

using namespace korvane::mp3;
namespace layout = korvane::mp3::layout;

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

// The frame table's rows by their 3- or 4-character IDs, the first row of an ID where two share
// it, as a scan of the table in its order finds them: every frame a walk lands on is looked up,
// several times over for each reading of a tag.
class FrameIDIndex
{
  public:
    explicit FrameIDIndex(size_t width)
    {
        for (uint32_t i = 0; i < kMP3FrameDispatchTableCount; ++i) {
            const MP3FrameDispatchEntry& row = kMP3FrameDispatchTable[i];
            const char* id = width == 4 ? row.id4 : row.id3;
            if (id[0])
                add(Key(id, width), &row);
        }
    }

    const MP3FrameDispatchEntry* find(const uint8_t* id, size_t width) const
    {
        const uint32_t key = Key(id, width);
        for (size_t n = 0, slot = Slot(key); n < kSlots && rows_[slot]; ++n, slot = (slot + 1) % kSlots)
            if (keys_[slot] == key)
                return rows_[slot];
        return nullptr;
    }

  private:
    static constexpr size_t kSlots = 256; // well over twice the table's rows

    static uint32_t Key(const void* id, size_t width)
    {
        uint32_t key = 0;
        memcpy(&key, id, width);
        return key;
    }

    static size_t Slot(uint32_t key) { return size_t((key * 2654435761u) >> 24) % kSlots; }

    void add(uint32_t key, const MP3FrameDispatchEntry* row)
    {
        for (size_t n = 0, slot = Slot(key); n < kSlots; ++n, slot = (slot + 1) % kSlots) {
            if (rows_[slot] && keys_[slot] == key)
                return; // an earlier row holds the ID
            if (!rows_[slot]) {
                keys_[slot] = key;
                rows_[slot] = row;
                return;
            }
        }
    }

    uint32_t keys_[kSlots] = {};
    const MP3FrameDispatchEntry* rows_[kSlots] = {};
};

const MP3FrameDispatchEntry* LookupID3(const uint8_t id[3])
{
    static const FrameIDIndex index(3);
    return index.find(id, 3);
}

// The table row for a 4-character frame ID read from a file. Three ID characters and a zero
// byte are the frame's 3-character ID (earlier builds wrote the sort frames so, "TST\0"),
// except for a picture, whose body the 3-character layout shapes otherwise.
const MP3FrameDispatchEntry* LookupID4(const uint8_t id[4])
{
    if (id[3] == 0) {
        const MP3FrameDispatchEntry* row = LookupID3(id);
        return row && row->code != MP3FrameCode("APIC") ? row : nullptr;
    }
    static const FrameIDIndex index(4);
    return index.find(id, 4);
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

// Reads the frames a header walk passed, appending them to the tag.
OSStatus ReadFrames(MP3Tag* tag, const uint8_t* d, const layout::Reading& walk, uint32_t major, bool tagUnsync)
{
    const bool wide = major >= 3;
    const uint64_t headerSize = wide ? 10 : 6;
    for (const layout::Span& span : walk.frames) {
        const uint8_t* h = d + span.start;
        uint16_t flags = wide ? uint16_t(h[8] << 8 | h[9]) : 0;
        std::vector<uint8_t> body;
        if (wide) {
            OSStatus err = DecodeFrameBody(major, tagUnsync, flags, h + headerSize, span.size, body);
            if (err)
                return err;
        } else {
            body.assign(h + headerSize, h + headerSize + span.size);
        }

        char id4[5] = {0};
        char id3[4] = {0};
        OSType code;
        if (wide) {
            memcpy(id4, h, 4);
            const MP3FrameDispatchEntry* row = LookupID4(h);
            code = row ? row->code : kID3FrameCodeUnknown;
            if (row)
                memcpy(id3, row->id3, strlen(row->id3));
            // An encrypted body cannot be read as its field: kept under the unknown code, no
            // accessor takes it for the field's value (nor copies it into an ID3v1 block),
            // while the writer still carries it by its own ID.
            if ((major == 3 && (flags & kV23Encrypted)) || (major == 4 && (flags & kV24Encrypted)))
                code = kID3FrameCodeUnknown;
        } else {
            memcpy(id3, h, 3);
            const MP3FrameDispatchEntry* row = LookupID3(h);
            // ID3v2.2 has no compilation frame of the standard's; "TCP" is the one in use.
            if (!row && memcmp(h, "TCP", 3) == 0)
                row = LookupID4(reinterpret_cast<const uint8_t*>("TCMP"));
            code = row ? row->code : kID3FrameCodeUnknown;
            if (row)
                memcpy(id4, row->id4, strlen(row->id4));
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
    }
    return kNoErr;
}

// Parses a raw tag into the record (steps after the header was read). `source` holds the
// whole file or block the tag came from, for what lies behind the declared end.
//
// The steps: the body (decoded where the whole tag is unsynchronised); its bound, the first
// audio frame where that provably begins inside the declared size, else the declared end; the
// readings of the frame sizes up to the bound; a declared size that is too small mended where a
// frame runs past it exactly up to where the audio provably begins (after zeros, if any); the
// reading taken (ID3v2Layout.h says which; *takenRules, where given, gets the size rules that
// read it so); its frames. A tag that no reading explains, or whose readings disagree, is read
// as far as it goes and marked, so that it is never rewritten from a guess.
OSStatus ParseTag(MP3Tag* tag, RawTag& raw, const layout::TagSource& source, bool fromFile,
                  uint8_t* takenRules = nullptr)
{
    const uint32_t major = raw.header[3];
    const uint8_t flags = raw.header[5];
    tag->id3v2MajorVersion = uint8_t(major);
    tag->id3v2Revision = raw.header[4];
    tag->id3v2Flags = flags & uint8_t(~kTagFlagExtended);
    tag->id3v1Version = 0;
    tag->wideFrameIDs = major >= 3 ? 1 : 0;
    tag->pictureLayoutV23 = major >= 3 ? 1 : 0;

    const auto readBehind = [&](uint8_t behind[10]) { return source.read(kHeaderSize + raw.body.size(), behind, 10); };
    const uint64_t footer = korvane::mp3::HasFooter(raw.header, readBehind) ? 10 : 0;

    // Before ID3v2.4 the whole tag is unsynchronised; from 2.4 on each frame is.
    const bool wholeTagUnsync = major < 4 && (flags & kTagFlagUnsync);
    std::vector<uint8_t> decoded;
    if (wholeTagUnsync)
        decoded = Resync(raw.body.data(), raw.body.size());
    auto bodyBytes = [&]() -> const std::vector<uint8_t>& { return wholeTagUnsync ? decoded : raw.body; };

    uint64_t start = 0;
    {
        const uint8_t* d = bodyBytes().data();
        const uint64_t length = bodyBytes().size();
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
    }

    // Offsets in the source of a decoded body offset, and the other way round.
    auto sourceOffset = [&](uint64_t at) {
        return kHeaderSize + (wholeTagUnsync ? RawOffsetOfDecoded(raw.body.data(), raw.body.size(), at) : at);
    };
    auto decodedOffset = [&](uint64_t raw0) {
        return wholeTagUnsync ? Resync(raw.body.data(), size_t(raw0)).size() : raw0;
    };
    const uint64_t declaredEnd = kHeaderSize + raw.body.size();

    // The bound: the first audio frame that provably begins inside the declared size (its
    // stream reaching past the declared end), else the declared end.
    uint64_t audioAt = footer ? layout::kNone
                              : layout::FirstAudioIn(source, raw.body.data(), raw.body.size(), kHeaderSize,
                                                     sourceOffset(start) - kHeaderSize, declaredEnd);
    const bool truncated = audioAt != layout::kNone;
    // The byte behind the bound as far as a sync goes.
    auto behind = [&](uint64_t bound, uint64_t sourceBound) {
        if (bound < bodyBytes().size())
            return int(bodyBytes()[bound]);
        const int b = footer ? -1 : source.byteAt(sourceBound);
        return b == 0xFF && bound > 0 && bodyBytes()[bound - 1] == 0xFF && layout::AudioProvenAt(source, sourceBound, 0)
                   ? layout::kPaddingEndsInFFBeforeAudio
                   : b;
    };
    layout::Body body{bodyBytes().data(), start, bodyBytes().size(), major, -1};
    if (truncated) {
        body.bound = std::max(start, decodedOffset(audioAt - kHeaderSize));
        body.after = layout::kPaddingEndsInFFBeforeAudio;
    } else {
        body.after = behind(body.bound, declaredEnd);
    }
    std::vector<layout::Reading> readings = layout::Readings(body);

    // A declared size too small, mended where a frame runs past it up to where the audio
    // provably begins: the tag takes in the rest of the frame (and zeros behind it).
    if (!truncated && !wholeTagUnsync && !footer) {
        if (const uint64_t audio = layout::AudioBehindOverrun(source, readings, kHeaderSize, declaredEnd);
            audio != layout::kNone) {
            const size_t old = raw.body.size();
            try {
                raw.body.resize(size_t(audio - kHeaderSize));
            } catch (...) {
                return kNoMemoryErr;
            }
            if (!source.read(declaredEnd, raw.body.data() + old, raw.body.size() - old))
                return kReadErr;
            body.d = raw.body.data();
            body.bound = raw.body.size();
            body.after = layout::kPaddingEndsInFFBeforeAudio;
            readings = layout::Readings(body);
        }
    }

    const layout::Choice choice = layout::Choose(body, readings);
    const layout::Reading& chosen = readings[size_t(choice.index)];
    if (takenRules)
        *takenRules = chosen.rules;
    tag->plainV24FrameSizes = (chosen.rules & (1 << uint8_t(layout::SizeRule::Plain))) &&
                                      !(chosen.rules & (1 << uint8_t(layout::SizeRule::SyncSafe)))
                                  ? 1
                                  : 0;
    if (!choice.whole || choice.ambiguous)
        tag->id3v2Incomplete = 1;

    // A tag whose declared size ran into the audio ends where the audio begins; one whose
    // last frame ran past its declared end ends with that frame. Zeros between a tag read
    // whole and the audio that provably begins behind them are the tag's padding.
    uint64_t end = truncated ? audioAt : kHeaderSize + raw.body.size() + footer;
    if (fromFile && !truncated && !footer && choice.whole && source.byteAt(end) == 0) {
        if (const uint64_t audio = layout::AudioBehindZeros(source, end); audio != layout::kNone)
            end = audio;
    }
    tag->id3v2TagSize = end;
    tag->audioOffset = tag->id3v2TagSize;
    if (fromFile) {
        tag->id3v2Extent = tag->id3v2TagSize;
        tag->id3v2ExtentKnown = 1;
    }
    OSStatus err = ReadFrames(tag, body.d, chosen, major, major == 4 && (flags & kTagFlagUnsync));
    if (err)
        return err;
    // A frame that runs past the tag is a malformed tag: its frames before it are read, and
    // the ID3v1 block decides whether the file opens.
    return chosen.overrunEnd ? kSizeErr : kNoErr;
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
        err = ParseTag(tag, raw, layout::TagSource(file, uint64_t(std::max<int64_t>(fileSize, 0)), block, blockSize),
                       file != nullptr);
    if (err && sawHeader)
        tag->id3v2Incomplete = 1;
    return err;
}

// The status of an open or update whose input met a read the system failed: kReadErr, the
// disk's failure noted; kNoErr while every read gave the file's bytes or met its end.
OSStatus ReadFailureOf(const MP3Input* file)
{
    return file ? korvane::tags::NoteReadFailure(file->readFailure(), kNoErr) : kNoErr;
}

// Opening: ID3v2, then ID3v1, then the MPEG audio. `file` is a read-only stream just opened,
// still at its start, whose size is the one in the tag's stamp (the open's fstat).
//
// What the tags hold is decided by every read of them: a read the system failed (of the ID3v2
// tag, what lies behind it, or the ID3v1 block) fails the open, also where a file without tags
// would open, for the file may hold tags that were not read. One of the audio frames costs only
// what they tell (duration, bit rate), unless the caller requires it.
OSStatus ReadTags(MP3Tag* tag, MP3Input* file, const uint8_t* block, uint64_t blockSize, uint32_t options)
{
    const int64_t fileSize = tag->fileStamp.size;
    int64_t streamAt = -1;
    OSStatus status = ReadID3v2(tag, file, fileSize, block, blockSize, &streamAt);
    if (status == kNoMemoryErr)
        return status;
    if (const OSStatus failed = ReadFailureOf(file))
        return failed;
    if (status == kNoErr) {
        // In a block (an "ID3 " chunk) an ID3v1 block can only follow the ID3v2 tag: a "TAG"
        // among the tag's own last 128 bytes is frame data, and merging it would make every
        // save of the chunk read back with fields it never held.
        if (file || blockSize < 128 || blockSize - 128 >= tag->id3v2TagSize)
            ReadID3v1(tag, file, block, blockSize, kID3v1FillMissing);
    } else {
        status = ReadID3v1(tag, file, block, blockSize, kID3v1Overwrite);
    }
    if (const OSStatus failed = ReadFailureOf(file))
        return failed;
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
    if (err && require)
        return file->failed() ? ReadFailureOf(file) : err;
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
        } else if (texts[i].empty()) {
            // An empty UTF-16 text is its byte-order mark alone: readers drop a frame whose
            // UTF-16 text has none.
            auto* b = static_cast<uint8_t*>(malloc(2));
            if (!b)
                return false;
            b[0] = 0xFF;
            b[1] = 0xFE;
            bytes = b;
            n = 2;
        } else {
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

// ---------------------------------------------------------------------------------------
// The frames a tag is built from

// What a build leaves out, told to whoever takes the library's notices once the tag is built.
using Notices = std::vector<std::string>;

// What was left out, told once for a tag built (and, from a file, written).
void TellNotices(const MP3Tag* tag, const Notices& notices)
{
    for (const std::string& text : notices)
        MediaFileNotice(tag->updatePath, text.c_str());
}

// Builds the tag of `version` from the frame list (BuildID3v2), gathering what it leaves out.
OSStatus BuildBlock(MP3Tag* tag, uint32_t version, uint32_t options, uint64_t padTo, std::vector<uint8_t>& out,
                    Notices& notices);

void AddNotice(Notices& notices, const char* id, size_t idLength, const char* why, uint32_t version)
{
    char text[128];
    snprintf(text, sizeof text, "The frame \"%.*s\" %s in ID3v2.%u and was left out of the tag.",
             int(strnlen(id, idLength)), id, why, version);
    notices.emplace_back(text);
}

// The ID a frame is written under in the layout of `version` (4 or 3 bytes into `id`); false
// when the frame is left out. A frame without an ID in that layout is named in a notice when
// it has one in the other ("????" and "???" are what earlier builds wrote for such frames; no
// reader takes them). An ID holding a zero byte (earlier builds wrote the sort frames as
// "TST\0") stops other readers: such a frame goes under its frame's valid ID, or is left out.
bool WrittenID(const ID3Frame* f, uint32_t version, char* id, Notices& notices)
{
    const bool wide = version >= 3;
    const char* own = wide ? f->id4 : f->id3;
    const size_t length = wide ? 4 : 3;
    if (own[0] == 0 || memcmp(own, "????", length) == 0) {
        const char* other = wide ? f->id3 : f->id4;
        const size_t otherLength = wide ? 3 : 4;
        if (other[0] && memcmp(other, "????", otherLength) != 0)
            AddNotice(notices, other, otherLength, "has no ID", version);
        return false;
    }
    if (memchr(own, 0, length)) {
        const MP3FrameDispatchEntry* row = wide ? LookupID4(reinterpret_cast<const uint8_t*>(own)) : nullptr;
        if (!row) {
            AddNotice(notices, own, length, "has no valid ID", version);
            return false;
        }
        memcpy(id, row->id4, 4);
        return true;
    }
    // An ID of other bytes than printable characters is not written: readers stop at it.
    // (Reading such a frame marks the tag as not read whole.)
    if (wide && layout::FrameIDForm(reinterpret_cast<const uint8_t*>(own), true) == layout::IDForm::None)
        return false;
    memcpy(id, own, length);
    return true;
}

// One frame as a tag is built from it: a copy of a frame of the list under the ID it is
// written under, with the body a conversion gives it where `body` is set.
struct PlannedFrame {
    ID3Frame frame;
    std::optional<std::vector<uint8_t>> body;
};

// A text body of ISO-8859-1 (digits and punctuation) text.
std::vector<uint8_t> Latin1Body(const std::string& text)
{
    std::vector<uint8_t> body(text.size() + 1, kID3EncodingLatin1);
    std::copy(text.begin(), text.end(), body.begin() + 1);
    return body;
}

// A frame of the plan made from `from` for a value it holds: `code` under `id` (four characters
// for ID3v2.3 and 2.4, three for 2.2), its text `text`.
PlannedFrame ConvertedFrame(const ID3Frame& from, OSType code, const char* id, const std::string& text)
{
    PlannedFrame made{from, Latin1Body(text)};
    made.frame.prev = made.frame.next = nullptr;
    made.frame.code = code;
    if (strlen(id) == 4)
        memcpy(made.frame.id4, id, 4);
    else
        memcpy(made.frame.id3, id, 3);
    return made;
}

// The frames a tag of `version` is written from, in list order, and the notices of those left
// out. Converted between the versions (tags/mp3/ID3Dates.h): written as 2.3 or 2.2, the year,
// date and time of TDRC go into TYER, TDAT and TIME (TYE, TDA, TIM) in place of the tag's own;
// written as 2.4, TDAT and TIME are folded into TDRC (TYER stays beside it); written as 2.2,
// the involved people of TIPL go into IPL where it has no IPLS (2.2 has neither TDRC nor TIPL).
// Frames under IDs of other characters than capitals and digits come last. A frame that would
// be a second one of a code only because a frame under an ID with a zero byte was given its
// valid ID is left out: the first one is the one the fields read.
std::vector<PlannedFrame> PlanFrames(const MP3Tag* tag, uint32_t version, Notices& notices)
{
    const bool wide = version >= 3;
    const OSType kTDRC = MP3FrameCode("TDRC"), kTYER = MP3FrameCode("TYER"), kTDAT = MP3FrameCode("TDAT"),
                 kTIME = MP3FrameCode("TIME"), kTIPL = MP3FrameCode("TIPL");
    const ID3Frame* firstTDRC = FindFrame(tag, kTDRC);
    const ID3Frame* firstTYER = FindFrame(tag, kTYER);
    const ID3Frame* firstTIPL = FindFrame(tag, kTIPL);
    const ID3Frame* firstTDAT = FindFrame(tag, kTDAT);
    const ID3Frame* firstTIME = FindFrame(tag, kTIME);
    const V24Timestamp timestamp = version == 4 ? TimestampForV24(tag) : V24Timestamp{};
    const SplitDates dates = version < 4 ? SplitTimestamp(tag) : SplitDates{};

    std::vector<PlannedFrame> plan;
    // Frames read under printable IDs of other characters ("Txyz") are kept, after all others:
    // some readers stop at such an ID and would lose every frame behind it.
    std::vector<PlannedFrame> unusual;
    std::vector<std::pair<OSType, bool>> written; // codes written, and whether read under another spelling
    for (const ID3Frame* f = tag->firstFrame; f; f = f->next) {
        PlannedFrame p{*f, std::nullopt};
        p.frame.prev = p.frame.next = nullptr;
        if (version == 4) {
            if ((f == firstTDAT && timestamp.foldsDate) || (f == firstTIME && timestamp.foldsTime))
                continue;
            if (!timestamp.text.empty() && (f == firstTDRC || (!firstTDRC && f == firstTYER))) {
                plan.push_back(ConvertedFrame(*f, kTDRC, "TDRC", timestamp.text));
                if (f == firstTDRC)
                    continue;
            }
        } else {
            // The year, date and time of TDRC go into TYER, TDAT and TIME (TYE, TDA and TIM) in
            // place of the tag's own, in front of TDRC (which 2.3 keeps); a TDAT or TIME of
            // another date is left out.
            if ((f == firstTYER && !dates.year.empty()) ||
                (f == firstTDAT && (!dates.date.empty() || dates.dropsDate)) ||
                (f == firstTIME && (!dates.time.empty() || dates.dropsTime)))
                continue;
            if (f == firstTDRC) {
                const struct {
                    OSType code;
                    const char* id;
                    const std::string& text;
                } parts[] = {{kTYER, wide ? "TYER" : "TYE", dates.year},
                             {kTDAT, wide ? "TDAT" : "TDA", dates.date},
                             {kTIME, wide ? "TIME" : "TIM", dates.time}};
                for (const auto& part : parts)
                    if (!part.text.empty())
                        plan.push_back(ConvertedFrame(*f, part.code, part.id, part.text));
                if (!wide)
                    continue;
            }
        }
        if (version == 2 && f == firstTIPL && !FindFrame(tag, MP3FrameCode("IPLS"))) {
            memcpy(p.frame.id3, "IPL", 3);
        }
        char id[4] = {};
        if (!WrittenID(&p.frame, version, id, notices))
            continue;
        memcpy(wide ? p.frame.id4 : p.frame.id3, id, wide ? 4 : 3);
        // Read under an ID with a zero byte: the frame's code came from that spelling.
        const bool given = f->id4[0] && memchr(f->id4, 0, 4);
        if (f->code != kID3FrameCodeUnknown) {
            auto same = std::find_if(written.begin(), written.end(), [&](const auto& w) { return w.first == f->code; });
            if (same != written.end() && (given || same->second)) {
                AddNotice(notices, f->id4, 4, "repeats a frame of its ID", version);
                continue;
            }
            if (same == written.end())
                written.emplace_back(f->code, given);
        }
        (layout::FrameIDForm(reinterpret_cast<const uint8_t*>(id), wide) == layout::IDForm::Standard ? plan : unusual)
            .push_back(std::move(p));
    }
    for (PlannedFrame& p : unusual)
        plan.push_back(std::move(p));
    for (PlannedFrame& p : plan) {
        if (p.body) {
            p.frame.data = p.body->data();
            p.frame.size = uint32_t(p.body->size());
        }
    }
    return plan;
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

// Appends one frame under the ID it holds for the layout written (PlanFrames chose it).
OSStatus AppendFrame(MP3Tag* tag, const ID3Frame* f, uint32_t version, bool syncSafe, bool unsync,
                     std::vector<uint8_t>& out)
{
    const bool wide = version >= 3;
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
    if (version == 4 && unsync) {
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
// the tag ends elsewhere (its declared size ran into the audio, or fell short of its last
// frame's end where the audio provably begins).
OSStatus OldTagExtent(const MP3Tag* tag, MP3Input& file, uint64_t* outExtent)
{
    *outExtent = 0;
    int64_t fileSize = 0;
    OSStatus err = file.size(&fileSize);
    if (err)
        return err;
    uint8_t header[kHeaderSize];
    if (file.seekTo(0, -1) != 0)
        return -1;
    if (file.read(header, kHeaderSize) != kHeaderSize || memcmp(header, "ID3", 3) != 0 || header[3] > 4)
        return ReadFailureOf(&file);
    uint64_t declared = uint64_t(DecodeSizeField(header + 6)) + kHeaderSize;
    if (korvane::mp3::HasFooter(header, [&](uint8_t behind[10]) { return file.readAt(int64_t(declared), behind, 10); }))
        declared += 10;
    if (const OSStatus failed = ReadFailureOf(&file))
        return failed;
    uint64_t extent = declared;
    if (tag->id3v2TagSize)
        extent = tag->id3v2TagSize;
    else if (tag->fileStamp.valid && tag->id3v2ExtentKnown && tag->id3v2Extent >= kHeaderSize)
        extent = tag->id3v2Extent;
    if (extent > uint64_t(fileSize))
        return kMalformedErr;
    *outExtent = extent;
    return kNoErr;
}

// Whether the bytes at the start of a file are those of an MP3 file: an ID3v2 tag, or an
// MPEG audio frame header followed by another one exactly where the first frame ends (or
// by the end of the audio). A file that begins as another container does is never one.
// (False also where a read failed: the input's readFailure tells one the system failed.)
bool LooksLikeMP3(MP3Input& file)
{
    int64_t fileSize = 0;
    if (file.size(&fileSize) != kNoErr || file.seekTo(0, -1) != 0)
        return false;
    // An empty file (or one of an ID3v1 tag alone) holds nothing a tag could damage.
    if (fileSize == 0)
        return true;
    uint8_t head[12] = {};
    const size_t got = file.read(head, sizeof head);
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
    if (int64_t(length) + 4 > fileSize || !file.readAt(int64_t(length), next, 4))
        return false;
    return MPEGFrameLength(next) != 0;
}

// The ID3v1 tag may only be written in a file form v1.0 can hold everything of; under
// "keep versions" a file with only ID3v1.0 (or v1.1) gets an ID3v2.3 tag for the rest: a
// field ID3v1 has no place for, a track number in v1.0, a text longer than its field or with
// characters outside ISO-8859-1, a genre outside the genre table.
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
    return ID3v1FieldsFit(tag);
}

// Saving in file mode (file and path given) or memory mode (outBlock given).
OSStatus SaveTags(MP3Tag* tag, MP3Input* file, int fd, const korvane::tags::KeptRead* kept, const char* path,
                  uint32_t options, void** outBlock, uint32_t* outSize)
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
    const uint32_t version = (options & kMediaFileUpdateID3v24) ? 4 : (options & kMediaFileUpdateID3v23) ? 3 : 2;
    // The file is read through one input, `file` (none in memory mode, which returns with its
    // block before any read): where the system fails a read of it (its kind, its old tag's extent,
    // its ID3v1 block), nothing is written over what could not be read.
    // Only an MP3 file gets an ID3 tag put in front of it.
    if (fileMode && !LooksLikeMP3(*file)) {
        if (const OSStatus failed = ReadFailureOf(file))
            return failed;
        korvane::tags::NoteFailureCause(korvane::tags::FailureKind::kOtherKind);
        return kUnsupportedErr;
    }
    if (ID3Frame* tpe2 = FindFrame(tag, MP3FrameCode("TPE2"))) {
        char* text = nullptr;
        if (MP3CopyString(tag, MP3FrameCode("TPE2"), &text) == kNoErr && IsBlankText(text))
            RemoveFrame(tag, tpe2);
        free(text);
    }

    std::vector<korvane::tags::FileEdit> edits;
    Notices notices;
    uint64_t newExtent = 0;
    bool extentChanged = false;
    if (writeV2) {
        uint64_t oldExtent = 0;
        if (fileMode) {
            OSStatus err = OldTagExtent(tag, *file, &oldExtent);
            if (err)
                return err;
        }
        std::vector<uint8_t> block;
        OSStatus err = BuildBlock(tag, version, options, oldExtent, block, notices);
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
            TellNotices(tag, notices);
            return kNoErr;
        }
        newExtent = block.size();
        extentChanged = true;
        edits.push_back({0, int64_t(oldExtent), std::move(block)});
    } else if (options & kMediaFileUpdateRemoveUnwritten) {
        uint64_t extent = 0;
        OSStatus err = OldTagExtent(tag, *file, &extent);
        if (err)
            return err;
        if (extent)
            edits.push_back({0, int64_t(extent), {}});
        extentChanged = true;
    }

    // The ID3v1 block at the end (one inside the ID3v2 tag's extent is tag data).
    int64_t fileSize = 0;
    bool hasV1 = FileHasID3v1(*file, &fileSize);
    if (const OSStatus failed = ReadFailureOf(file))
        return failed;
    if (fileSize == 0 && file->size(&fileSize) != kNoErr)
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

    korvane::tags::FileUpdateResult result;
    OSStatus err = korvane::tags::ApplyFileEdits(path, fd, tag->fileStamp, edits, &result, {true, kept});
    if (err && err != kWriteUnconfirmedErr && err != kPartWrittenErr)
        return err;
    // The handle goes on from the file as written, also where the disk may not keep the change; a
    // file left part-written keeps the old extent, over which the next update writes the tag whole.
    if (tag->fileStamp.valid)
        tag->fileStamp = result.stamp;
    if (err == kPartWrittenErr)
        return err;
    if (extentChanged) {
        tag->id3v2Extent = newExtent;
        tag->id3v2ExtentKnown = newExtent ? 1 : 0;
    }
    TellNotices(tag, notices);
    return err;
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

// Builds the tag with one encoding of ID3v2.4 frame sizes (ignored for other versions), with
// or without the unsynchronisation the tag's flags ask for.
OSStatus BuildTag(MP3Tag* tag, const std::vector<PlannedFrame>& plan, uint32_t version, uint32_t options,
                  uint64_t padTo, bool syncSafe, bool unsync, std::vector<uint8_t>& out)
{
    uint8_t flags = tag->id3v2Flags;
    if (version == 2)
        flags = uint8_t((flags & 0x0C) | (flags & kTagFlagUnsync));
    else
        flags &= kTagFlagUnsync | kTagFlagExperimental; // no extended header, no footer
    if (!unsync)
        flags &= uint8_t(~kTagFlagUnsync);

    std::vector<uint8_t> frames;
    for (const PlannedFrame& p : plan) {
        OSStatus err = AppendFrame(tag, &p.frame, version, syncSafe, (flags & kTagFlagUnsync) != 0, frames);
        if (err)
            return err;
    }
    if (version < 4 && (flags & kTagFlagUnsync))
        frames = Unsynchronise(frames.data(), frames.size());

    out.clear();
    out.reserve(kHeaderSize + frames.size() + 512);
    const uint8_t header[kHeaderSize] = {'I', 'D', '3', uint8_t(version), 0, flags, 0, 0, 0, 0};
    out.insert(out.end(), header, header + kHeaderSize);
    out.insert(out.end(), frames.begin(), frames.end());

    if ((MP3GetOptions() & kMP3OptionPadding) && !(options & kMediaFileUpdateNoPadding)) {
        uint64_t target;
        if (padTo >= out.size() && padTo - kHeaderSize <= kMaxSyncSafe)
            target = padTo; // fill the old tag's room, so the audio stays where it is
        else
            target = (uint64_t(out.size()) + 511) / 512 * 512;
        out.resize(size_t(target), 0);
    }
    if (out.size() - kHeaderSize > kMaxSyncSafe)
        return kSizeErr;
    EncodeSyncSafe(uint32_t(out.size() - kHeaderSize), out.data() + 6);
    return kNoErr;
}

// Whether our own reader takes a built ID3v2.4 tag whole, with its frame sizes read the way
// they were written (the reading it takes is, among others where they read alike, the one the
// sizes were written for).
bool ReadsAsWritten(const std::vector<uint8_t>& block, bool syncSafe)
{
    RawTag raw;
    memcpy(raw.header, block.data(), kHeaderSize);
    MP3Tag* tag = nullptr;
    try {
        raw.body.assign(block.begin() + kHeaderSize, block.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (MP3NewTag(0, &tag) != kNoErr)
        return false;
    uint8_t rules = 0;
    const bool whole =
        ParseTag(tag, raw, layout::TagSource(nullptr, 0, block.data(), block.size()), false, &rules) == kNoErr &&
        !tag->id3v2Incomplete;
    MP3FreeTag(tag);
    const layout::SizeRule written = syncSafe ? layout::SizeRule::SyncSafe : layout::SizeRule::Plain;
    return whole && (rules & (1 << uint8_t(written))) != 0;
}

} // namespace

namespace
{

OSStatus BuildBlock(MP3Tag* tag, uint32_t version, uint32_t options, uint64_t padTo, std::vector<uint8_t>& out,
                    Notices& notices)
{
    if (version < 2 || version > 4)
        return kParamErr;
    tag->writtenWideFrameIDs = version >= 3 ? 1 : 0;
    // ID3v2.4 sizes are written sync-safe unless the engine's options say otherwise, and
    // never the other way: a tag whose sizes our reader would take otherwise is written
    // without unsynchronisation when that mends it, else not at all.
    const bool syncSafe = (MP3GetOptions() & kMP3OptionSyncSafeV24FrameSizes) != 0;
    std::vector<PlannedFrame> plan;
    try {
        plan = PlanFrames(tag, version, notices);
    } catch (const std::bad_alloc&) {
        return kNoMemoryErr;
    }
    OSStatus err = BuildTag(tag, plan, version, options, padTo, syncSafe, true, out);
    if (!err && version == 4 && !ReadsAsWritten(out, syncSafe)) {
        err = (tag->id3v2Flags & kTagFlagUnsync) ? BuildTag(tag, plan, version, options, padTo, syncSafe, false, out)
                                                 : kMalformedErr;
        if (!err && !ReadsAsWritten(out, syncSafe))
            err = kMalformedErr;
    }
    return err;
}

} // namespace

namespace korvane::mp3
{

bool HasFooter(const uint8_t* header, const std::function<bool(uint8_t behind[10])>& readBehind)
{
    if (header[3] != 4 || !(header[5] & kTagFlagFooter))
        return false;
    uint8_t behind[10];
    return readBehind(behind) && memcmp(behind, "3DI", 3) == 0;
}

bool IsKnownFrameID(const uint8_t* id, bool wide)
{
    if (!wide)
        return LookupID3(id) != nullptr;
    // Three characters and a zero byte name a 3-character ID, the picture's included.
    return LookupID4(id) != nullptr || (id[3] == 0 && LookupID3(id) != nullptr);
}

OSStatus BuildID3v2(MP3Tag* tag, uint32_t version, uint32_t options, uint64_t padTo, std::vector<uint8_t>& out)
{
    Notices notices;
    OSStatus err = BuildBlock(tag, version, options, padTo, out, notices);
    if (!err)
        TellNotices(tag, notices);
    return err;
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
    // The file is read under its look (closing the descriptor ends it).
    struct stat st;
    korvane::tags::FileStamp stamp;
    const int fd = korvane::tags::OpenRegularFileForLook(path, false, &st, &stamp, nullptr);
    if (fd < 0)
        return kOpenErr;
    MP3Tag* tag = nullptr;
    OSStatus err = MP3NewTag(0, &tag);
    // Where the handle may keep the descriptor for its update, so are the bytes the read takes.
    // A look made while another held the file's lock keeps nothing: its update settles its stamp by
    // the file's bytes.
    korvane::tags::KeptRead* kept =
        err || stamp.byContent ? nullptr : korvane::tags::KeptRead::Keep(fd, st.st_size, path);
    if (!err) {
        tag->fileStamp = stamp;
        MP3Input file(fd, int64_t(st.st_size), buffer.get(), kReadBufferSize);
        file.keepInto(kept);
        err = ReadTags(tag, &file, nullptr, 0, options);
    }
    // A look under the lock ends with the close (or, for a descriptor kept, here); one without it
    // takes its reads into the stamp.
    if (stamp.byContent) {
        korvane::tags::EndLook(fd, err ? nullptr : &stamp);
        if (tag)
            tag->fileStamp = stamp;
    }
    if (kept && !err) {
        korvane::tags::EndLook(fd, nullptr);
        tag->keptRead = kept;
    } else if (kept) {
        delete kept; // closes the descriptor
    } else {
        close(fd);
    }
    if (err) {
        MP3FreeTag(tag);
        return err;
    }
    *outTag = tag;
    return kNoErr;
}

OSStatus MP3GetMPEGInfoFromANSIFile(FILE* file, uint32_t options, MP3Tag** outTag)
{
    if (!file || !outTag)
        return kParamErr;
    int64_t fileSize = 0;
    OSStatus err = fgetsize(file, &fileSize);
    if (err)
        return err;
    if (fseeko(file, 0, SEEK_SET) != 0)
        return kReadErr;
    // The audio begins where the reader's ID3v2 tag ends (at the start without one).
    MP3Tag* tag = nullptr;
    err = MP3NewTag(0, &tag);
    if (err)
        return err;
    MP3Input input(file);
    int64_t streamAt = -1;
    ReadID3v2(tag, &input, fileSize, nullptr, 0, &streamAt);
    const uint64_t offset = tag->audioOffset;
    MP3FreeTag(tag);
    tag = nullptr;
    // Where a failed read hid the tag's end, the audio is not known to begin anywhere.
    if (input.failed())
        return ReadFailureOf(&input);
    err = MP3NewTag(0, &tag);
    if (err)
        return err;
    tag->audioOffset = offset;
    tag->audioSize = uint64_t(fileSize) > offset ? uint64_t(fileSize) - offset : 0;
    if (tag->audioSize) {
        err = ScanMPEGAudio(&input, int64_t(offset), options, tag, streamAt);
        if (err) {
            MP3FreeTag(tag);
            return input.failed() ? ReadFailureOf(&input) : err;
        }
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
    // The descriptor the handle's read kept serves this update alone, whatever its end, and only an
    // update of the file it was read from.
    std::unique_ptr<korvane::tags::KeptRead> kept(std::exchange(tag->keptRead, nullptr));
    if (kept && !kept->isFor(path))
        kept.reset();
    // A file that may not be written is refused before it is read (its messages tell why); the
    // update does not ask again.
    if (korvane::tags::CheckFileWritable(path) != 0)
        return kOpenErr;
    tag->id3v2TagSize = 0;
    tag->updatePath = path;
    OSStatus err = kNoErr;
    if (kept) {
        // The file is read through the descriptor and from the bytes the handle's read kept; the
        // update checks under its lock, against the descriptor and the path, that it is still the
        // file the handle read, or writes nothing.
        MP3Input input(*kept);
        err = SaveTags(tag, &input, kept->fd(), kept.get(), path, options, nullptr, nullptr);
    } else {
        // Read only: the update opens the file for writing itself, where it writes in place.
        FILE* file = korvane::tags::OpenRegularStream(path, false, nullptr, nullptr);
        if (!file) {
            tag->updatePath = nullptr;
            return kOpenErr;
        }
        MP3Input input(file);
        err = SaveTags(tag, &input, fileno(file), nullptr, path, options, nullptr, nullptr);
        if (fclose(file) != 0 && !err)
            err = kWriteErr;
    }
    tag->updatePath = nullptr;
    return err;
}

OSStatus MP3SetTagToMemory(MP3Tag* tag, uint32_t options, void** outBlock, uint32_t* outSize)
{
    if (!tag || !outBlock)
        return kParamErr;
    return SaveTags(tag, nullptr, -1, nullptr, nullptr, options, outBlock, outSize);
}
