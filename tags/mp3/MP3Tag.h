// The in-memory ID3 tag of one MP3 file (or of one "ID3 " chunk of an AIFF or WAVE
// file): whatever the file holds (ID3v2.2, 2.3 or 2.4, ID3v1 or v1.1, both or
// nothing), the record keeps one doubly linked list of ID3v2-style frames keyed by
// four-character frame codes, plus the facts of the first MPEG audio frame.
//
// The records are public: the tool engine and the Quick Edit panels read them.
// Texts passed in and out are UTF-8; a text handed out is a new NUL-terminated block
// the caller frees with free().
#pragma once

#include <cstdint>

#include "tags/FileUpdate.h"
#include "utility/plat/Status.h"

struct MP3Tag;

// Four-character frame code, first character in the most significant byte.
constexpr OSType MP3FrameCode(const char (&s)[5])
{
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

// Kind of a frame made by the text setters.
constexpr uint32_t kID3FrameKindText = MP3FrameCode("text");
// Code of frames whose ID the frame table does not know.
constexpr OSType kID3FrameCodeUnknown = MP3FrameCode("unkn");

// One node of a tag's frame list (owned by the tag).
struct ID3Frame {
    MP3Tag* owner;
    ID3Frame* prev;
    ID3Frame* next;
    uint32_t fromFile; // 1 for frames the ID3v2 reader appended
    uint32_t kind;     // kID3FrameKindText for frames of the text setters, else 0
    OSType code;
    char id4[4];          // 4-character ID, no terminator (as read: may hold a zero byte)
    char id3[3];          // 3-character ID, no terminator; a zero first byte: no ID3v2.2 form
    uint16_t flags;       // status byte << 8 | format byte, as read; 0 for new frames and ID3v2.2
    uint32_t size;        // body size
    uint8_t* data;        // body (inflated when the frame was compressed), owned
    uint8_t flagsVersion; // ID3v2 major version whose layout `flags` follows (0: none)
};

// The Xing header of the first MPEG audio frame.
struct MP3XingHeader {
    uint32_t samplingRate;
    uint32_t flags;
    uint32_t frameCount; // 0 unless flag bit 0
    uint32_t byteCount;  // 0 unless flag bit 1
};

struct MP3Tag {
    uint8_t id3v2MajorVersion; // 0: no ID3v2 tag was read
    uint8_t id3v2Revision;
    uint8_t id3v2Flags;          // header flags as read, extended-header bit cleared; 0x80 asks for unsynchronisation
    uint8_t id3v1Version;        // 0x10 ID3v1.0, 0x11 ID3v1.1, 0 none
    uint64_t id3v2TagSize;       // bytes of the tag in the file, header included; 0 when unknown
    uint8_t wideFrameIDs;        // 1: frames were read with 4-character IDs (or the tag is new)
    uint8_t writtenWideFrameIDs; // set by the writer: 1 for 2.3/2.4, 0 for 2.2
    uint8_t pictureLayoutV23;    // 1: APIC bodies carry a MIME type; 0: the 2.2 image format
    uint64_t audioOffset;
    uint64_t audioSize;
    uint32_t frameCount;
    ID3Frame* firstFrame;
    ID3Frame* lastFrame;

    // The first MPEG audio frame.
    uint8_t mpegValid;
    uint32_t mpegHeader;
    uint32_t mpegVersion; // 0 MPEG 2.5, 2 MPEG-2, 3 MPEG-1
    uint32_t mpegLayer;   // 1 Layer III, 2 Layer II, 3 Layer I
    uint32_t bitRate;     // kbit/s
    uint32_t samplingRate;
    uint32_t channelMode; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    uint32_t modeExtension;
    uint8_t copyright;
    uint8_t original;
    uint8_t emphasis;
    uint8_t hasXing;
    MP3XingHeader xing;
    // Audio frames of the stream as the header frame in front of them (Xing, "Info" or VBRI)
    // counts them; 0 when the stream has no such count.
    uint32_t streamFrameCount;

    uint8_t plainV24FrameSizes; // read ID3v2.4 frame sizes as plain 32-bit numbers

    // Bookkeeping of the reader and writer.
    uint8_t id3v2Incomplete;  // the ID3v2 tag in the file could not be read whole
    uint64_t id3v2Extent;     // bytes the ID3v2 tag occupies in the file (footer included); 0 none
    uint8_t id3v2ExtentKnown; // id3v2Extent was measured by reading or writing this file
    // The path of the file an update is writing, while it writes (not owned): what the writer
    // reports names it.
    const char* updatePath;

    // The file the tag was read from (or last written to), as it was then; an update into a
    // file that has changed since is refused.
    korvane::tags::FileStamp fileStamp;
    // The descriptor and bytes the read kept for the tag's update (owned; NULL: none kept, the
    // update opens the file again).
    korvane::tags::KeptRead* keptRead;
};

// Frame table row.
struct MP3FrameDispatchEntry {
    OSType code;
    const char* id4; // 4-character ID (text)
    const char* id3; // 3-character ID (text; empty when ID3v2.2 has no such frame)
    uint32_t reserved1;
    uint32_t reserved2;
};

extern const MP3FrameDispatchEntry kMP3FrameDispatchTable[];
extern const uint32_t kMP3FrameDispatchTableCount;

// The engine's option word.
enum : uint32_t {
    kMP3OptionPadding = 0x01,                                 // pad a written ID3v2 tag
    kMP3OptionSyncSafeV24FrameSizes = 0x40,                   // write ID3v2.4 frame sizes sync-safe
    kMP3OptionsDefault = 7 | kMP3OptionSyncSafeV24FrameSizes, // 0x47
};

// ID3 text encodings (first byte of a text-bearing body).
enum : uint8_t {
    kID3EncodingLatin1 = 0,
    kID3EncodingUTF16 = 1,   // with byte-order mark
    kID3EncodingUTF16BE = 2, // no mark
    kID3EncodingUTF8 = 3,
};

// Length modes of ID3TextToUTF8.
enum : int32_t {
    kID3TextTerminated = -1, // the text ends at its zero character, which must be there
};
// Encoding override of ID3TextToUTF8: none (read the encoding byte).
enum : int32_t {
    kID3EncodingFromData = -1,
};

OSStatus MP3NewTag(uint32_t reserved, MP3Tag** outTag);
OSStatus MP3FreeTag(MP3Tag* tag);

// 'MP3 ' for ".mp3", 'AIFF' for ".aiff", else 'Unkn' and kUnsupportedErr.
OSStatus MP3GetFileTypeFromPath(const char* path, OSType* outCode);

// Selector 1: ID3v2 major and revision; selector 0: the ID3v1 version's nibbles.
OSStatus MP3GetTagVersion(const MP3Tag* tag, uint32_t selector, uint32_t* outMajor, uint32_t* outMinor);
// Selector 1: the ID3v2 tag size; selector 0: 128.
OSStatus MP3GetTagSize(const MP3Tag* tag, uint32_t selector, uint64_t* outSize);
OSStatus MP3GetTagFrameCount(const MP3Tag* tag, uint32_t* outCount);

uint32_t MP3GetOptions(void);
OSStatus MP3SetOptions(uint32_t options);

// Adds a frame, or (append bit 0 clear) replaces the body of the first frame of that
// code. id4/id3 may be NULL: both then come from the frame table.
OSStatus ID3SetFrame(MP3Tag* tag, uint32_t append, uint32_t kind, OSType code, const char* id4, const char* id3,
                     uint16_t flags, uint32_t size, const void* data, ID3Frame** outFrame);

// Unlinks and frees the first frame of that code, else the first whose 4-character ID
// spells the code; kNotFoundErr when neither exists.
OSStatus MP3RemoveTagFrame(MP3Tag* tag, OSType code);

// A copy of the first frame's body (freed with free()); 0 and nothing handed out when the
// frame is absent or empty.
OSStatus MP3GetFrameData(const MP3Tag* tag, OSType code, void** outData, uint32_t* outSize);

// Decodes one ID3 text. lengthMode kID3TextTerminated: up to the zero character (which
// must lie within `available`); any other value: up to a zero character or the end.
// encodingOverride kID3EncodingFromData reads the encoding byte first.
OSStatus ID3TextToUTF8(const void* data, int32_t lengthMode, uint32_t available, int32_t encodingOverride,
                       char** outText, uint32_t* outLength, const uint8_t** outNext, uint32_t* outLeft);

// Encodes UTF-8 text (length -1: up to the NUL) as ISO-8859-1 when every character fits,
// else UTF-16 with the mark FF FE and little-endian units. outBytes is freed with free().
OSStatus UTF8toID3Text(const char* text, int32_t length, void** outBytes, uint32_t* outByteLength, Boolean* outUTF16);

// Helpers shared by the MP3 modules ------------------------------------------------------

namespace korvane::mp3
{

// The table row of a code, or NULL.
const MP3FrameDispatchEntry* FindFrameEntry(OSType code);
// The first frame of a code, or NULL.
ID3Frame* FindFrame(const MP3Tag* tag, OSType code);
// Replaces a frame's body with a copy of data.
OSStatus ReplaceFrameData(ID3Frame* frame, const void* data, uint32_t size);
// Makes a new frame and links it after `after` (NULL: at the end of the list).
OSStatus InsertFrameAfter(MP3Tag* tag, ID3Frame* after, uint32_t kind, OSType code, const char* id4, const char* id3,
                          uint16_t flags, uint32_t size, const void* data, ID3Frame** outFrame);
// Unlinks and frees one frame.
void RemoveFrame(MP3Tag* tag, ID3Frame* frame);
// Removes every frame.
void RemoveAllFrames(MP3Tag* tag);
// Body of an ID3 text for a frame: encoding byte then the encoded text (no terminator).
OSStatus EncodeTextBody(const char* text, int32_t length, uint8_t** outBody, uint32_t* outSize);

} // namespace korvane::mp3
