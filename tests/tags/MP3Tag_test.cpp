// In-memory ID3 tag: frame list, frame table and the ID3 text codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tags/mp3/MP3Tag.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Owns one tag for the length of a test, so a test left early by an ASSERT still frees it. The
// constructor can use only EXPECT, because gtest's ASSERT macros contain a return that a
// constructor does not allow.
struct TagHolder {
    MP3Tag* tag = nullptr;
    TagHolder() { EXPECT_EQ(MP3NewTag(0, &tag), 0); }
    ~TagHolder() { MP3FreeTag(tag); }
};

// Decodes a whole frame body whose first byte names the encoding. `mode` is either the number of
// bytes to read, the encoding byte included, or kID3TextTerminated. A null text becomes "", so
// callers must look at `err` to tell a failure from an empty text.
std::string Decode(const Bytes& body, int32_t mode, OSStatus* err)
{
    char* text = nullptr;
    *err =
        ID3TextToUTF8(body.data(), mode, uint32_t(body.size()), kID3EncodingFromData, &text, nullptr, nullptr, nullptr);
    std::string result = text ? text : "";
    free(text);
    return result;
}

// Copies the encoded bytes into a vector and frees the codec's buffer. The result holds no
// encoding byte: `utf16` is what tells the caller which one to write in front. After a failure
// that leaves the outputs alone, the null pointer and zero length give an empty vector.
Bytes Encode(const char* text, Boolean* utf16)
{
    void* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(UTF8toID3Text(text, -1, &bytes, &length, utf16), 0);
    Bytes out(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
    free(bytes);
    return out;
}

} // namespace

TEST(MP3Tag, NewTagIsEmptyWithWideLayouts)
{
    TagHolder h;
    EXPECT_EQ(h.tag->frameCount, 0u);
    EXPECT_EQ(h.tag->firstFrame, nullptr);
    EXPECT_EQ(h.tag->wideFrameIDs, 1);
    EXPECT_EQ(h.tag->pictureLayoutV23, 1);
    // Selectors 0 and 1 are accepted, but a new tag has no version to report for them; 2 is
    // outside the range and gets a different error. MP3GetTagSize already refuses 1.
    EXPECT_EQ(MP3GetTagVersion(h.tag, 1, nullptr, nullptr), kVersionErr);
    EXPECT_EQ(MP3GetTagVersion(h.tag, 0, nullptr, nullptr), kVersionErr);
    EXPECT_EQ(MP3GetTagVersion(h.tag, 2, nullptr, nullptr), kSelectorErr);
    EXPECT_EQ(MP3GetTagSize(h.tag, 1, nullptr), kSelectorErr);
}

TEST(MP3Tag, FrameTableHas82RowsAndEveryIDIsCapitalsOrDigits)
{
    EXPECT_EQ(kMP3FrameDispatchTableCount, 82u);
    auto isIDChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    for (uint32_t i = 0; i < kMP3FrameDispatchTableCount; ++i) {
        const MP3FrameDispatchEntry& row = kMP3FrameDispatchTable[i];
        SCOPED_TRACE(row.id4);
        ASSERT_EQ(strlen(row.id4), 4u);
        EXPECT_TRUE(std::all_of(row.id4, row.id4 + 4, isIDChar));
        // The three-character ID may be empty, for a frame that has none in the table; the
        // four-character one may not.
        EXPECT_TRUE(strlen(row.id3) == 0 || (strlen(row.id3) == 3 && std::all_of(row.id3, row.id3 + 3, isIDChar)));
    }
    TagHolder h;
    ID3Frame* f = nullptr;
    const uint8_t body[] = {0, 'x'};
    // With both spelled IDs null, the frame's id4 and id3 are filled in from the code's table row.
    ASSERT_EQ(ID3SetFrame(h.tag, 0, 0, MP3FrameCode("TIT2"), nullptr, nullptr, 0, 2, body, &f), 0);
    EXPECT_EQ(memcmp(f->id4, "TIT2", 4), 0);
    EXPECT_EQ(memcmp(f->id3, "TT2", 3), 0);
    // The sort frames: their IDs of ID3v2.3 and 2.4 and the iTunes ones of ID3v2.2 (never
    // "TRC", which is the ISRC).
    const struct {
        OSType code;
        const char* id4;
        const char* id3;
    } sorts[] = {{MP3FrameCode("TSOT"), "TSOT", "TST"},
                 {MP3FrameCode("TSOA"), "TSOA", "TSA"},
                 {MP3FrameCode("TSOP"), "TSOP", "TSP"},
                 {MP3FrameCode("TSOC"), "TSOC", "TSC"},
                 {MP3FrameCode("TSO2"), "TSO2", "TS2"}};
    for (const auto& sort : sorts) {
        ASSERT_EQ(ID3SetFrame(h.tag, 0, 0, sort.code, nullptr, nullptr, 0, 2, body, &f), 0);
        EXPECT_EQ(memcmp(f->id4, sort.id4, 4), 0);
        EXPECT_EQ(memcmp(f->id3, sort.id3, 3), 0) << sort.id4;
    }
    // A code without a row is still stored with status 0, and its IDs become question marks. The
    // status alone does not show that a frame has no usable ID.
    ASSERT_EQ(ID3SetFrame(h.tag, 0, 0, MP3FrameCode("ZZZZ"), nullptr, nullptr, 0, 2, body, &f), 0);
    EXPECT_EQ(memcmp(f->id4, "????", 4), 0);
    EXPECT_EQ(memcmp(f->id3, "???", 3), 0);
}

TEST(MP3Tag, SetFrameReplacesFirstOrAppends)
{
    TagHolder h;
    const uint8_t a[] = {0, 'a'};
    const uint8_t bc[] = {0, 'b', 'c'};
    ID3Frame* first = nullptr;
    ASSERT_EQ(ID3SetFrame(h.tag, 0, 0, MP3FrameCode("TIT2"), nullptr, nullptr, 0, 2, a, &first), 0);
    ID3Frame* again = nullptr;
    // With 0 as the second argument, a frame of the same code is overwritten in place: the pointer
    // stays valid, the count stays 1, and the size goes from 2 to 3.
    ASSERT_EQ(ID3SetFrame(h.tag, 0, 0, MP3FrameCode("TIT2"), nullptr, nullptr, 0, 3, bc, &again), 0);
    EXPECT_EQ(first, again);
    EXPECT_EQ(h.tag->frameCount, 1u);
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(memcmp(first->data, bc, 3), 0);

    ID3Frame* appended = nullptr;
    // With 1 as the second argument, the frame goes to the end of the list even though a TIT2 is
    // there, and the 1 is kept in `fromFile`.
    ASSERT_EQ(ID3SetFrame(h.tag, 1, 0, MP3FrameCode("TIT2"), nullptr, nullptr, 0, 2, a, &appended), 0);
    EXPECT_NE(appended, first);
    EXPECT_EQ(appended->fromFile, 1u);
    EXPECT_EQ(h.tag->frameCount, 2u);
    EXPECT_EQ(h.tag->firstFrame, first);
    EXPECT_EQ(h.tag->lastFrame, appended);
    EXPECT_EQ(appended->prev, first);
}

TEST(MP3Tag, RemoveFrameByCodeOrSpelledID)
{
    TagHolder h;
    const uint8_t body[] = {1, 2, 3};
    // The code says nothing about this frame, so its spelled ID is what the removal by
    // MP3FrameCode("XYZW") further down has to match.
    ASSERT_EQ(ID3SetFrame(h.tag, 1, 0, kID3FrameCodeUnknown, "XYZW", "???", 0, 3, body, nullptr), 0);
    ASSERT_EQ(ID3SetFrame(h.tag, 1, 0, MP3FrameCode("TALB"), nullptr, nullptr, 0, 3, body, nullptr), 0);
    ASSERT_EQ(ID3SetFrame(h.tag, 1, 0, MP3FrameCode("TPE1"), nullptr, nullptr, 0, 3, body, nullptr), 0);

    // The list is XYZW, TALB, TPE1; taking out the middle one must link XYZW straight to TPE1.
    EXPECT_EQ(MP3RemoveTagFrame(h.tag, MP3FrameCode("TALB")), 0); // middle
    EXPECT_EQ(h.tag->frameCount, 2u);
    EXPECT_EQ(h.tag->firstFrame->next, h.tag->lastFrame);
    EXPECT_EQ(MP3RemoveTagFrame(h.tag, MP3FrameCode("XYZW")), 0); // an unknown frame by its own ID
    EXPECT_EQ(h.tag->firstFrame, h.tag->lastFrame);
    EXPECT_EQ(MP3RemoveTagFrame(h.tag, MP3FrameCode("TALB")), kNotFoundErr);
    // Removing the sole remaining frame must clear both ends of the list, or a later append would
    // link to freed memory.
    EXPECT_EQ(MP3RemoveTagFrame(h.tag, MP3FrameCode("TPE1")), 0);
    EXPECT_EQ(h.tag->firstFrame, nullptr);
    EXPECT_EQ(h.tag->lastFrame, nullptr);
    EXPECT_EQ(h.tag->frameCount, 0u);
}

TEST(MP3Tag, GetFrameDataCopiesTheFirstBody)
{
    TagHolder h;
    void* data = reinterpret_cast<void*>(0x1);
    uint32_t size = 77;
    // An absent frame is status 0, unlike MP3RemoveTagFrame's kNotFoundErr. Callers must set both
    // outputs beforehand and see whether they changed; the odd values here show that neither was
    // written.
    EXPECT_EQ(MP3GetFrameData(h.tag, MP3FrameCode("TIT2"), &data, &size), 0);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1)); // untouched when absent
    EXPECT_EQ(size, 77u);
    const uint8_t body[] = {0, 'h', 'i'};
    ASSERT_EQ(ID3SetFrame(h.tag, 0, 0, MP3FrameCode("TIT2"), nullptr, nullptr, 0, 3, body, nullptr), 0);
    // The copy is the raw body with its encoding byte, so the size is 3 for a two-letter text. The
    // caller frees it.
    ASSERT_EQ(MP3GetFrameData(h.tag, MP3FrameCode("TIT2"), &data, &size), 0);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(memcmp(data, body, 3), 0);
    free(data);
}

TEST(MP3Tag, DecodesTheFourEncodings)
{
    struct Case {
        Bytes body;
        int32_t mode;
        OSStatus err;
        std::string text;
    } cases[] = {
        {{0x01, 0xFF, 0xFE, 0x41, 0x00}, 5, 0, "A"},               // UTF-16 with mark
        {{0x01, 0xFE, 0xFF, 0x00, 0x41}, 5, 0, "A"},               // big-endian mark
        {{0x01, 0x41, 0x00}, 3, 0, "A"},                           // no mark: little-endian
        {{0x02, 0x00, 0x41, 0x00, 0x42}, 5, 0, "AB"},              // UTF-16 big-endian
        {{0x03, 0xC3, 0xA9}, 3, 0, "\xC3\xA9"},                    // UTF-8
        {{0x00, 0xE9}, 2, 0, "\xC3\xA9"},                          // ISO-8859-1
        {{0x00, 0x41, 0x42, 0x00, 0x43}, 5, 0, "AB"},              // to the end stops at a zero
        {{0x04, 0x41}, 2, kMalformedErr, ""},                      // unknown encoding
        {{}, 0, kOverrunErr, ""},                                  // no encoding byte
        {{0x00, 0x41, 0x42}, kID3TextTerminated, kOverrunErr, ""}, // no terminator
        {{0x01, 0xFF, 0xFE, 0x41, 0x00, 0x42}, 6, 0, "A"},         // odd UTF-16 length: last byte unread
    };
    for (const Case& c : cases) {
        OSStatus err = 0;
        std::string text = Decode(c.body, c.mode, &err);
        EXPECT_EQ(err, c.err);
        // The text is compared only after a success; a failed decode makes no promise about it
        // here.
        if (!c.err) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(MP3Tag, TerminatedTextsHandOutWhereTheNextBegins)
{
    // Byte 0 is the encoding, 1 and 2 the mark, 3 and 4 the letter, 5 and 6 the two-byte
    // terminator. The second text therefore begins at 7, with 11 - 7 = 4 bytes left.
    const Bytes body = {0x01, 0xFF, 0xFE, 'a', 0, 0, 0, 0xFF, 0xFE, 'b', 0};
    char* text = nullptr;
    const uint8_t* next = nullptr;
    uint32_t left = 0;
    ASSERT_EQ(ID3TextToUTF8(body.data(), kID3TextTerminated, uint32_t(body.size()), kID3EncodingFromData, &text,
                            nullptr, &next, &left),
              0);
    EXPECT_STREQ(text, "a");
    free(text);
    EXPECT_EQ(next, body.data() + 7);
    EXPECT_EQ(left, 4u);
    // The second text has a mark but no encoding byte of its own, so the encoding is passed in. It
    // also has no terminator, so it is read by length.
    ASSERT_EQ(ID3TextToUTF8(next, int32_t(left), left, kID3EncodingUTF16, &text, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(text, "b");
    free(text);
}

TEST(MP3Tag, EncodesLatin1WhenPossibleElseUTF16WithMark)
{
    // Starts at 1 so that the first check proves the encoder writes the flag for Latin-1 too.
    Boolean utf16 = 1;
    EXPECT_EQ(Encode("A", &utf16), (Bytes{0x41}));
    EXPECT_EQ(utf16, 0);
    EXPECT_EQ(Encode("Caf\xC3\xA9", &utf16), (Bytes{0x43, 0x61, 0x66, 0xE9}));
    EXPECT_EQ(utf16, 0);
    // U+20AC does not fit in one byte, so the whole text becomes little-endian UTF-16: the mark FF
    // FE, then AC 20.
    EXPECT_EQ(Encode("\xE2\x82\xAC", &utf16), (Bytes{0xFF, 0xFE, 0xAC, 0x20})); // euro sign
    EXPECT_EQ(utf16, 1);
    EXPECT_EQ(Encode("", &utf16), Bytes{});
}

TEST(MP3Tag, OptionsAndFileTypes)
{
    // The options belong to no tag, so a change would carry over into later tests; the saved value
    // is put back below.
    const uint32_t saved = MP3GetOptions();
    EXPECT_EQ(saved, kMP3OptionsDefault);
    EXPECT_EQ(MP3SetOptions(0x41), 0);
    EXPECT_EQ(MP3GetOptions(), 0x41u);
    MP3SetOptions(saved);

    OSType code = 0;
    // The extension is matched without regard to case.
    EXPECT_EQ(MP3GetFileTypeFromPath("/a/b.MP3", &code), 0);
    EXPECT_EQ(code, MP3FrameCode("MP3 "));
    EXPECT_EQ(MP3GetFileTypeFromPath("/a/b.aiff", &code), 0);
    EXPECT_EQ(code, MP3FrameCode("AIFF"));
    // An unknown extension fails but still writes a code, so the output alone must not be taken as
    // a supported type.
    EXPECT_EQ(MP3GetFileTypeFromPath("/a/b.ogg", &code), kUnsupportedErr);
    EXPECT_EQ(code, MP3FrameCode("Unkn"));
}
