// The in-memory ID3 tag: record, frame list, frame table and ID3 text codec.
#include "tags/mp3/MP3Tag.h"

#include <cstdlib>
#include <cstring>

#include "utility/Strings.h"
#include "utility/Unicode.h"

using namespace korvane::mp3;

namespace
{

// One value for the whole process: the accessors below take no tag, so a change applies to
// whatever consults it afterwards.
uint32_t gMP3Options = kMP3OptionsDefault;

#define ROW(code, id4, id3)                                                                                            \
    {                                                                                                                  \
        MP3FrameCode(code), id4, id3, 0, 0                                                                             \
    }

} // namespace

// Every 4-character ID is four capitals or digits and every 3-character ID three. The sort
// frames are TSOT/TST (name), TSOA/TSA (album), TSOP/TSP (artist), TSOC/TSC (composer) and
// TSO2/TS2 (album artist); files written by earlier builds hold them under the 3-character ID
// and a zero byte, which the reader takes for these rows.
const MP3FrameDispatchEntry kMP3FrameDispatchTable[] = {
    ROW("AENC", "AENC", "CRA"), ROW("APIC", "APIC", "PIC"), ROW("COMM", "COMM", "COM"), ROW("COMR", "COMR", ""),
    ROW("ENCR", "ENCR", ""),    ROW("EQUA", "EQUA", "EQU"), ROW("ETCO", "ETCO", "ETC"), ROW("GEOB", "GEOB", "GEO"),
    ROW("GRID", "GRID", ""),    ROW("IPLS", "IPLS", "IPL"), ROW("LINK", "LINK", "LNK"), ROW("MCDI", "MCDI", "MCI"),
    ROW("MLLT", "MLLT", "MLL"), ROW("OWNE", "OWNE", ""),    ROW("PRIV", "PRIV", ""),    ROW("PCNT", "PCNT", "CNT"),
    ROW("POPM", "POPM", "POP"), ROW("POSS", "POSS", ""),    ROW("RBUF", "RBUF", "BUF"), ROW("RVAD", "RVAD", "RVA"),
    ROW("RVRB", "RVRB", "REV"), ROW("SYLT", "SYLT", "SLT"), ROW("SYTC", "SYTC", "STC"), ROW("TALB", "TALB", "TAL"),
    ROW("TBPM", "TBPM", "TBP"), ROW("TCMP", "TCMP", ""),    ROW("PCST", "PCST", ""),    ROW("TCOM", "TCOM", "TCM"),
    ROW("TCON", "TCON", "TCO"), ROW("TCOP", "TCOP", "TCR"), ROW("TDAT", "TDAT", "TDA"), ROW("TDLY", "TDLY", "TDY"),
    ROW("TDRC", "TDRC", ""),    ROW("TENC", "TENC", "TEN"), ROW("TEXT", "TEXT", "TXT"), ROW("TFLT", "TFLT", "TFT"),
    ROW("TIME", "TIME", "TIM"), ROW("TIPL", "TIPL", ""),    ROW("TIT1", "TIT1", "TT1"), ROW("TIT2", "TIT2", "TT2"),
    ROW("TIT3", "TIT3", "TT3"), ROW("TKEY", "TKEY", "TKE"), ROW("TLAN", "TLAN", "TLA"), ROW("TLEN", "TLEN", "TLE"),
    ROW("TMED", "TMED", "TMT"), ROW("TOAL", "TOAL", "TOT"), ROW("TOFN", "TOFN", "TOF"), ROW("TOLY", "TOLY", "TOL"),
    ROW("TOPE", "TOPE", "TOA"), ROW("TORY", "TORY", "TOR"), ROW("TOWN", "TOWN", ""),    ROW("TPE1", "TPE1", "TP1"),
    ROW("TPE2", "TPE2", "TP2"), ROW("TPE3", "TPE3", "TP3"), ROW("TPE4", "TPE4", "TP4"), ROW("TPOS", "TPOS", "TPA"),
    ROW("TPUB", "TPUB", "TPB"), ROW("TRCK", "TRCK", "TRK"), ROW("TRDA", "TRDA", "TRD"), ROW("TRSN", "TRSN", ""),
    ROW("TRSO", "TRSO", ""),    ROW("TSRC", "TSRC", "TRC"), ROW("TSOA", "TSOA", "TSA"), ROW("TSOP", "TSOP", "TSP"),
    ROW("TSOT", "TSOT", "TST"), ROW("TSOC", "TSOC", "TSC"), ROW("TSO2", "TSO2", "TS2"), ROW("TSSE", "TSSE", "TSS"),
    ROW("TYER", "TYER", "TYE"), ROW("TXXX", "TXXX", "TXX"), ROW("UFID", "UFID", "UFI"), ROW("USER", "USER", ""),
    ROW("USLT", "USLT", "ULT"), ROW("WCOM", "WCOM", "WCM"), ROW("WCOP", "WCOP", "WCP"), ROW("WOAF", "WOAF", "WAF"),
    ROW("WOAR", "WOAR", "WAR"), ROW("WOAS", "WOAS", "WAS"), ROW("WORS", "WORS", ""),    ROW("WPAY", "WPAY", ""),
    ROW("WPUB", "WPUB", "WPB"), ROW("WXXX", "WXXX", "WXX"),
};

const uint32_t kMP3FrameDispatchTableCount = sizeof(kMP3FrameDispatchTable) / sizeof(kMP3FrameDispatchTable[0]);

// Adding or dropping a row stops the build until this number is changed with it.
static_assert(sizeof(kMP3FrameDispatchTable) / sizeof(kMP3FrameDispatchTable[0]) == 82);

#undef ROW

// ---------------------------------------------------------------------------------------
// Record and list

namespace korvane::mp3
{

const MP3FrameDispatchEntry* FindFrameEntry(OSType code)
{
    // Codes are compared as whole numbers in table order, and a code without a row gives NULL,
    // which callers must expect.
    for (uint32_t i = 0; i < kMP3FrameDispatchTableCount; ++i)
        if (kMP3FrameDispatchTable[i].code == code)
            return &kMP3FrameDispatchTable[i];
    return nullptr;
}

ID3Frame* FindFrame(const MP3Tag* tag, OSType code)
{
    if (!tag)
        return nullptr;
    // The first match in list order wins, so with two COMM frames the second is never returned
    // from here. A caller that wants a later one has to walk the list itself.
    for (ID3Frame* f = tag->firstFrame; f; f = f->next)
        if (f->code == code)
            return f;
    return nullptr;
}

static uint8_t* CopyBlock(const void* data, uint32_t size)
{
    // Always at least one byte, so an empty body still has a block.
    auto* block = static_cast<uint8_t*>(malloc(size ? size : 1));
    // A size with NULL data yields a zero-filled body of that size, so a caller can reserve a body
    // without having its bytes yet.
    if (block && size && data)
        memcpy(block, data, size);
    else if (block && size)
        memset(block, 0, size);
    return block;
}

// The encryption bit of a frame's format flags in the layout they follow (2.3: 0x40, 2.4: 0x04).
static uint16_t EncryptionFlag(const ID3Frame* frame)
{
    // Any other version gives 0, and the mask in ReplaceFrameData then clears nothing. Frames
    // fresh from InsertFrameAfter are in that state, because calloc leaves flagsVersion 0.
    return frame->flagsVersion == 3 ? 0x0040 : frame->flagsVersion == 4 ? 0x0004 : 0;
}

OSStatus ReplaceFrameData(ID3Frame* frame, const void* data, uint32_t size)
{
    // With an equal size the block is reused, so pointers to the body stay valid; memmove allows
    // `data` to lie inside that same body. With a different size the block moves and older
    // pointers to it dangle.
    if (frame->data && frame->size == size) {
        if (size && data)
            memmove(frame->data, data, size);
    } else {
        // The new block is filled before the old one is freed. `data` may therefore point into the
        // old body, and when memory runs out the frame keeps its old body and flags.
        uint8_t* block = CopyBlock(data, size);
        if (!block)
            return kNoMemoryErr;
        free(frame->data);
        frame->data = block;
        frame->size = size;
    }
    // The new body is plain: a frame that was encrypted in the file is no longer, else the
    // writer would store the new value marked as encrypted (or leave it out of a tag of
    // another version).
    frame->flags = uint16_t(frame->flags & ~EncryptionFlag(frame));
    return kNoErr;
}

// Copies an ID text into a field without a terminator (the field is zeroed first).
static void CopyID(char* field, size_t size, const char* id)
{
    memcpy(field, id, strnlen(id, size));
}

static void CopyIDs(ID3Frame* frame, OSType code, const char* id4, const char* id3)
{
    memset(frame->id4, 0, sizeof frame->id4);
    memset(frame->id3, 0, sizeof frame->id3);
    // The caller's IDs count only when both are given; with one of them NULL, both come from the
    // table.
    if (id4 && id3) {
        CopyID(frame->id4, sizeof frame->id4, id4);
        CopyID(frame->id3, sizeof frame->id3, id3);
        return;
    }
    // A row whose 3-character ID is "" leaves id3 as three zero bytes: TDRC gets id4 "TDRC" and an
    // empty id3. A code without a row gets question marks, so its IDs no longer tell which code it
    // was; only `code` does.
    const MP3FrameDispatchEntry* row = FindFrameEntry(code);
    if (row) {
        CopyID(frame->id4, sizeof frame->id4, row->id4);
        CopyID(frame->id3, sizeof frame->id3, row->id3);
    } else {
        memcpy(frame->id4, "????", 4);
        memcpy(frame->id3, "???", 3);
    }
}

OSStatus InsertFrameAfter(MP3Tag* tag, ID3Frame* after, uint32_t kind, OSType code, const char* id4, const char* id3,
                          uint16_t flags, uint32_t size, const void* data, ID3Frame** outFrame)
{
    // Both allocations come before any link is touched, so a failure leaves the list and its count
    // as they were. calloc also zeroes the fields that are not set below.
    auto* frame = static_cast<ID3Frame*>(calloc(1, sizeof(ID3Frame)));
    if (!frame)
        return kNoMemoryErr;
    frame->data = CopyBlock(data, size);
    if (!frame->data) {
        free(frame);
        return kNoMemoryErr;
    }
    frame->size = size;
    frame->owner = tag;
    frame->kind = kind;
    frame->code = code;
    frame->flags = flags;
    CopyIDs(frame, code, id4, id3);

    // NULL means "at the end", not "at the front". In an empty tag lastFrame is NULL too, so prev
    // and next both become NULL and the frame ends up as first and last at once.
    if (!after)
        after = tag->lastFrame;
    frame->prev = after;
    frame->next = after ? after->next : tag->firstFrame;
    // A missing neighbour means the frame sits at that end of the list, so the tag's own pointer
    // is updated in its place. Both ends must be kept right, since appending starts from lastFrame
    // and searching from firstFrame.
    if (frame->next)
        frame->next->prev = frame;
    else
        tag->lastFrame = frame;
    if (after)
        after->next = frame;
    else
        tag->firstFrame = frame;
    tag->frameCount++;
    if (outFrame)
        *outFrame = frame;
    return kNoErr;
}

void RemoveFrame(MP3Tag* tag, ID3Frame* frame)
{
    // The neighbours, or the tag's end pointers, are joined around the frame before it is freed.
    // The frame must belong to `tag`, and pointers to it or its body are dead afterwards; a loop
    // over the list has to fetch `next` first.
    if (frame->prev)
        frame->prev->next = frame->next;
    else
        tag->firstFrame = frame->next;
    if (frame->next)
        frame->next->prev = frame->prev;
    else
        tag->lastFrame = frame->prev;
    free(frame->data);
    free(frame);
    if (tag->frameCount)
        tag->frameCount--;
}

void RemoveAllFrames(MP3Tag* tag)
{
    // RemoveFrame moves firstFrame on to the next frame each time, which is what ends this loop.
    while (tag->firstFrame)
        RemoveFrame(tag, tag->firstFrame);
    tag->frameCount = 0;
}

OSStatus EncodeTextBody(const char* text, int32_t length, uint8_t** outBody, uint32_t* outSize)
{
    void* encoded = nullptr;
    uint32_t encodedLength = 0;
    Boolean utf16 = 0;
    OSStatus err = UTF8toID3Text(text, length, &encoded, &encodedLength, &utf16);
    if (err)
        return err;
    // The extra byte holds the encoding mark in front of the text. "Abc" fits Latin-1 and gives 1
    // + 3 = 4 bytes; a single Greek omega needs UTF-16 and gives 1 + 2 for the byte-order mark + 2
    // = 5. No terminator is added here, and the caller frees the body.
    auto* body = static_cast<uint8_t*>(malloc(size_t(encodedLength) + 1));
    if (!body) {
        free(encoded);
        return kNoMemoryErr;
    }
    body[0] = utf16 ? kID3EncodingUTF16 : kID3EncodingLatin1;
    if (encodedLength)
        memcpy(body + 1, encoded, encodedLength);
    free(encoded);
    *outBody = body;
    *outSize = encodedLength + 1;
    return kNoErr;
}

} // namespace korvane::mp3

OSStatus MP3NewTag(uint32_t /*reserved*/, MP3Tag** outTag)
{
    if (!outTag)
        return kParamErr;
    // Zeroed memory is a valid empty tag: no frames, and both version fields 0, which
    // MP3GetTagVersion reports as kVersionErr.
    auto* tag = static_cast<MP3Tag*>(calloc(1, sizeof(MP3Tag)));
    if (!tag)
        return kNoMemoryErr;
    tag->wideFrameIDs = 1;
    tag->pictureLayoutV23 = 1;
    *outTag = tag;
    return kNoErr;
}

OSStatus MP3FreeTag(MP3Tag* tag)
{
    if (!tag)
        return kNoErr;
    RemoveAllFrames(tag);
    // The kept read is a C++ object and needs delete, while the record itself came from calloc and
    // needs free. Both it and the frames hang off the record, so the record goes last.
    delete tag->keptRead;
    free(tag);
    return kNoErr;
}

OSStatus MP3GetFileTypeFromPath(const char* path, OSType* outCode)
{
    // The output is written on failure as well: an unknown extension or a NULL path stores the
    // "Unkn" code and returns kUnsupportedErr.
    OSType code = MP3FrameCode("Unkn");
    OSStatus err = kUnsupportedErr;
    if (path && StringFileExtensionMatch(path, "mp3")) {
        code = MP3FrameCode("MP3 ");
        err = kNoErr;
    } else if (path && StringFileExtensionMatch(path, "aiff")) {
        code = MP3FrameCode("AIFF");
        err = kNoErr;
    }
    if (outCode)
        *outCode = code;
    return err;
}

OSStatus MP3GetTagVersion(const MP3Tag* tag, uint32_t selector, uint32_t* outMajor, uint32_t* outMinor)
{
    if (!tag)
        return kParamErr;
    // Selector 1 asks for the ID3v2 version and selector 0 for the ID3v1 version. A version of 0
    // means the tag has none of that kind, and the outputs then stay untouched.
    if (selector == 1) {
        if (!tag->id3v2MajorVersion)
            return kVersionErr;
        if (outMajor)
            *outMajor = tag->id3v2MajorVersion;
        if (outMinor)
            *outMinor = tag->id3v2Revision;
        return kNoErr;
    }
    if (selector == 0) {
        if (!tag->id3v1Version)
            return kVersionErr;
        // Both ID3v1 numbers share one value, the major in the bits above the low four and the
        // minor in those four: 0x11 comes out as 1 and 1.
        if (outMajor)
            *outMajor = tag->id3v1Version >> 4;
        if (outMinor)
            *outMinor = tag->id3v1Version & 0x0F;
        return kNoErr;
    }
    return kSelectorErr;
}

OSStatus MP3GetTagSize(const MP3Tag* tag, uint32_t selector, uint64_t* outSize)
{
    if (!tag)
        return kParamErr;
    // A kind of tag that is absent falls through to kSelectorErr here, the same answer as for an
    // unknown selector, whereas MP3GetTagVersion tells the two apart.
    if (selector == 1 && tag->id3v2MajorVersion) {
        if (outSize)
            *outSize = tag->id3v2TagSize;
        return kNoErr;
    }
    if (selector == 0 && tag->id3v1Version) {
        // An ID3v1 tag has a fixed length of 128 bytes, so no size is stored for it.
        if (outSize)
            *outSize = 128;
        return kNoErr;
    }
    return kSelectorErr;
}

OSStatus MP3GetTagFrameCount(const MP3Tag* tag, uint32_t* outCount)
{
    if (!tag)
        return kParamErr;
    if (outCount)
        *outCount = tag->frameCount;
    return kNoErr;
}

uint32_t MP3GetOptions(void)
{
    return gMP3Options;
}

OSStatus MP3SetOptions(uint32_t options)
{
    gMP3Options = options;
    return kNoErr;
}

OSStatus ID3SetFrame(MP3Tag* tag, uint32_t append, uint32_t kind, OSType code, const char* id4, const char* id3,
                     uint16_t flags, uint32_t size, const void* data, ID3Frame** outFrame)
{
    if (!tag)
        return kParamErr;
    // Only the low bit asks for a new frame regardless of what exists. Without it the first frame
    // of this code gets the new body and keeps its kind, IDs and place in the list; `kind`, `id4`,
    // `id3` and `flags` are then ignored.
    if (!(append & 1)) {
        if (ID3Frame* frame = FindFrame(tag, code)) {
            OSStatus err = ReplaceFrameData(frame, data, size);
            if (err)
                return err;
            if (outFrame)
                *outFrame = frame;
            return kNoErr;
        }
    }
    ID3Frame* frame = nullptr;
    OSStatus err = InsertFrameAfter(tag, nullptr, kind, code, id4, id3, flags, size, data, &frame);
    if (err)
        return err;
    frame->fromFile = append;
    if (outFrame)
        *outFrame = frame;
    return kNoErr;
}

OSStatus MP3RemoveTagFrame(MP3Tag* tag, OSType code)
{
    if (!tag)
        return kParamErr;
    ID3Frame* frame = FindFrame(tag, code);
    if (!frame) {
        // The code is spelled out from its highest byte down, so 0x54495432 becomes "TIT2". This
        // second search finds a frame whose `code` differs from its 4-character ID, and like the
        // first it settles on one frame, so duplicates need repeated calls.
        const char spelled[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
        for (ID3Frame* f = tag->firstFrame; f && !frame; f = f->next)
            if (memcmp(f->id4, spelled, 4) == 0)
                frame = f;
    }
    if (!frame)
        return kNotFoundErr;
    RemoveFrame(tag, frame);
    return kNoErr;
}

OSStatus MP3GetFrameData(const MP3Tag* tag, OSType code, void** outData, uint32_t* outSize)
{
    ID3Frame* frame = FindFrame(tag, code);
    // A missing frame and an empty body both return kNoErr with the outputs untouched. Callers
    // must set the outputs beforehand to notice either case.
    if (!frame || !frame->size)
        return kNoErr;
    if (outData) {
        // The caller gets its own copy to free, which stays valid when the frame is later replaced
        // or removed.
        void* copy = malloc(frame->size);
        if (!copy)
            return kNoMemoryErr;
        memcpy(copy, frame->data, frame->size);
        *outData = copy;
    }
    if (outSize)
        *outSize = frame->size;
    return kNoErr;
}

// ---------------------------------------------------------------------------------------
// ID3 text

namespace
{

// UTF-16 bytes (any alignment) to UTF-8 in the given order.
OSStatus ConvertUTF16(const uint8_t* bytes, uint32_t byteCount, uint32_t order, char** outText, uint32_t* outLength)
{
    // An odd last byte is dropped by the division: 5 bytes make 2 units.
    uint32_t units = byteCount / 2;
    if (units == 0) {
        // Even empty text is a fresh block, so callers can free the result without a special case.
        char* empty = static_cast<char*>(calloc(1, 1));
        if (!empty)
            return kNoMemoryErr;
        *outText = empty;
        *outLength = 0;
        return kNoErr;
    }
    auto* aligned = static_cast<UniChar*>(malloc(size_t(units) * sizeof(UniChar)));
    if (!aligned)
        return kNoMemoryErr;
    // The bytes are copied as they stand, without swapping; `order` tells the converter how to
    // read them. The copy is needed because text after a one-byte encoding mark usually starts at
    // an odd address.
    memcpy(aligned, bytes, size_t(units) * 2);
    OSStatus err = UTF16toUTF8(aligned, units, order, outText, outLength);
    free(aligned);
    return err;
}

} // namespace

OSStatus ID3TextToUTF8(const void* data, int32_t lengthMode, uint32_t available, int32_t encodingOverride,
                       char** outText, uint32_t* outLength, const uint8_t** outNext, uint32_t* outLeft)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t n = p ? available : 0;
    uint32_t encoding;
    // The encoding byte is taken off the front here, so the counts below, outLeft included, cover
    // only what follows it. With an override the data is taken to start with the text itself.
    if (encodingOverride == kID3EncodingFromData) {
        if (n == 0)
            return kOverrunErr;
        encoding = p[0];
        ++p;
        --n;
    } else {
        encoding = uint32_t(encodingOverride);
    }
    if (encoding > kID3EncodingUTF8)
        return kMalformedErr;

    const bool wide = encoding == kID3EncodingUTF16 || encoding == kID3EncodingUTF16BE;
    const uint32_t unit = wide ? 2 : 1;
    // Only whole units take part; an odd trailing byte of UTF-16 text is never read.
    const uint32_t usable = wide ? (n & ~1u) : n;
    uint32_t textBytes = usable;
    bool terminated = false;
    // The scan steps by whole units, so two zero bytes that belong to different characters do not
    // end the text. In UTF-16 bytes 41 00 00 42 the pairs are 41 00 and 00 42, and no terminator
    // is found.
    for (uint32_t i = 0; i + unit <= usable; i += unit) {
        if (p[i] == 0 && (unit == 1 || p[i + 1] == 0)) {
            textBytes = i;
            terminated = true;
            break;
        }
    }
    uint32_t consumed;
    // Text stops at the first terminator in either mode; the modes differ in what counts as used.
    // For Latin-1 "abc", a zero and "xyz" (7 bytes), terminated mode uses 4 and leaves 3 for the
    // next field, while the other mode uses all 7. Only terminated mode insists that a terminator
    // exists.
    if (lengthMode == kID3TextTerminated) {
        if (!terminated)
            return kOverrunErr;
        consumed = textBytes + unit;
    } else {
        consumed = n;
    }

    char* text = nullptr;
    uint32_t length = 0;
    OSStatus err = kNoErr;
    switch (encoding) {
    case kID3EncodingLatin1:
        err = Latin1toUTF8(p, textBytes, &text, &length);
        break;
    case kID3EncodingUTF8:
        text = static_cast<char*>(malloc(size_t(textBytes) + 1));
        if (!text)
            return kNoMemoryErr;
        memcpy(text, p, textBytes);
        text[textBytes] = 0;
        length = textBytes;
        break;
    case kID3EncodingUTF16BE:
        err = ConvertUTF16(p, textBytes, kUnicodeOrderBigEndian, &text, &length);
        break;
    default:
        err = ConvertUTF16(p, textBytes, kUnicodeOrderMarked, &text, &length);
        // When reading by the byte-order mark fails, the same bytes are tried as little-endian.
        // Running out of memory is excluded, since it says nothing about the text.
        if (err && err != kNoMemoryErr)
            err = ConvertUTF16(p, textBytes, kUnicodeOrderLittleEndian, &text, &length);
        break;
    }
    if (err)
        return err;

    // Outputs are written only once the conversion has succeeded. The text passes to the caller,
    // or is freed here if unwanted; outNext points into the caller's own data and lives no longer
    // than that.
    if (outText)
        *outText = text;
    else
        free(text);
    if (outLength)
        *outLength = length;
    if (outNext)
        *outNext = p + consumed;
    if (outLeft)
        *outLeft = n - consumed;
    return kNoErr;
}

OSStatus UTF8toID3Text(const char* text, int32_t length, void** outBytes, uint32_t* outByteLength, Boolean* outUTF16)
{
    if (!text)
        text = "";
    // A negative length means up to the terminator; otherwise exactly `length` bytes are taken.
    uint32_t byteLength = length < 0 ? uint32_t(strlen(text)) : uint32_t(length);

    char* latin1 = nullptr;
    uint32_t latin1Length = 0;
    OSStatus err = UTF8toLatin1(text, byteLength, 0, &latin1, &latin1Length);
    if (err == kNoErr) {
        if (outBytes)
            *outBytes = latin1;
        else
            free(latin1);
        if (outByteLength)
            *outByteLength = latin1Length;
        if (outUTF16)
            *outUTF16 = 0;
        return kNoErr;
    }
    // Any other failure is taken to mean that the text does not fit Latin-1, and UTF-16 is tried.
    // Text that is no valid UTF-8 therefore gets its error from the second conversion.
    if (err == kNoMemoryErr)
        return err;

    UniChar* units = nullptr;
    uint32_t unitCount = 0;
    err = UTF8toUTF16(text, byteLength, kUnicodeOrderLittleEndian, &units, &unitCount);
    if (err)
        return err;
    // The size covers the byte-order mark and two bytes per unit. A Greek omega, U+03A9, is one
    // unit and gives 4 bytes: FF FE A9 03. The mark has to agree with the little-endian order
    // asked for above, or readers would swap each unit.
    uint32_t bytes = 2 + unitCount * 2;
    auto* block = static_cast<uint8_t*>(malloc(bytes));
    if (!block) {
        free(units);
        return kNoMemoryErr;
    }
    block[0] = 0xFF;
    block[1] = 0xFE;
    memcpy(block + 2, units, size_t(unitCount) * 2);
    free(units);
    if (outBytes)
        *outBytes = block;
    else
        free(block);
    if (outByteLength)
        *outByteLength = bytes;
    if (outUTF16)
        *outUTF16 = 1;
    return kNoErr;
}
