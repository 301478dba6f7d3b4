// ID3v2 tags: reading every version, building tags, and in-place rewriting of files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "tags/FileReplace.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Peers.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using korvane::test::TempDir;
namespace mp3 = korvane::mp3;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s, uint8_t encoding = 0)
{
    Bytes b(s.size() + 1);
    b[0] = encoding;
    std::copy(s.begin(), s.end(), b.begin() + 1);
    return b;
}

void PutSize(Bytes& out, uint32_t size, bool syncSafe)
{
    if (syncSafe) {
        uint8_t b[4];
        mp3::EncodeSyncSafe(size, b);
        out.insert(out.end(), b, b + 4);
    } else {
        out.push_back(uint8_t(size >> 24));
        out.push_back(uint8_t(size >> 16));
        out.push_back(uint8_t(size >> 8));
        out.push_back(uint8_t(size));
    }
}

Bytes Frame(const char* id, const Bytes& body, bool syncSafe = false, uint16_t flags = 0)
{
    Bytes f(id, id + 4);
    PutSize(f, uint32_t(body.size()), syncSafe);
    f.push_back(uint8_t(flags >> 8));
    f.push_back(uint8_t(flags));
    return f + body;
}

Bytes Frame22(const char* id, const Bytes& body)
{
    Bytes f(id, id + 3);
    f.push_back(uint8_t(body.size() >> 16));
    f.push_back(uint8_t(body.size() >> 8));
    f.push_back(uint8_t(body.size()));
    return f + body;
}

Bytes Tag(uint8_t major, uint8_t flags, const Bytes& body, size_t padding = 0)
{
    Bytes t = {'I', 'D', '3', major, 0, flags};
    PutSize(t, uint32_t(body.size() + padding), true);
    t = t + body;
    t.resize(t.size() + padding, 0);
    return t;
}

// Audio data: a frame header, then bytes that are never all alike.
Bytes Audio(size_t n)
{
    Bytes a(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        a[i] = uint8_t(x >> 16);
    }
    // A frame header every 417 bytes (MPEG-1 Layer III, 128 kbit/s, 44.1 kHz): the writer
    // only puts a tag in front of what begins as MPEG audio.
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    for (size_t at = 0; at + 4 <= n; at += 417)
        memcpy(a.data() + at, header, 4);
    return a;
}

void WriteFile(const std::string& path, const Bytes& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty())
        fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

Bytes ReadFile(const std::string& path)
{
    Bytes data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            data.insert(data.end(), buffer, buffer + n);
        fclose(f);
    }
    return data;
}

// The bytes of an ID3v2 tag at the start of data (header size + 10), 0 when none.
size_t TagLength(const Bytes& data)
{
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0)
        return 0;
    return mp3::DecodeSizeField(data.data() + 6) + 10;
}

std::string Copy(const MP3Tag* tag, OSType code)
{
    char* text = nullptr;
    OSStatus err = MP3CopyString(tag, code, &text);
    std::string s = err ? "<" + std::to_string(err) + ">" : text;
    free(text);
    return s;
}

MP3Tag* ReadMemory(const Bytes& data, OSStatus expected = 0, uint32_t options = 0)
{
    MP3Tag* tag = nullptr;
    EXPECT_EQ(MP3GetTagFromMemory(data.data(), uint32_t(data.size()), options, &tag), expected);
    return tag;
}

Bytes WriteMemory(MP3Tag* tag, uint32_t options)
{
    void* block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(MP3SetTagToMemory(tag, options, &block, &size), 0);
    Bytes out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    free(block);
    return out;
}

// A file holding data in a temporary folder.
struct TestFile {
    TempDir dir;
    std::string path;
    explicit TestFile(const Bytes& data) : path((dir / "t.mp3").string()) { WriteFile(path, data); }
    MP3Tag* Open(OSStatus expected = 0, uint32_t options = kMediaFileOpenAllowUntagged)
    {
        MP3Tag* tag = nullptr;
        EXPECT_EQ(MP3GetTagFromPath(path.c_str(), options, &tag), expected);
        return tag;
    }
    Bytes Data() const { return ReadFile(path); }
};

constexpr OSType kTIT2 = MP3FrameCode("TIT2");
constexpr OSType kTALB = MP3FrameCode("TALB");

} // namespace

TEST(ID3v2, SizeFieldsAndUnsynchronisation)
{
    const uint8_t syncSafe[] = {0, 0, 2, 1};
    const uint8_t plain[] = {0, 0, 2, 0x81};
    EXPECT_EQ(mp3::DecodeSizeField(syncSafe), 257u);
    EXPECT_EQ(mp3::DecodeSizeField(plain), 641u);

    auto resync = [](Bytes b) { return mp3::Resynchronise(b.data(), b.size()); };
    auto unsync = [](Bytes b) { return mp3::Unsynchronise(b.data(), b.size()); };
    EXPECT_EQ(resync({0xFF, 0x00, 0xE0}), (Bytes{0xFF, 0xE0}));
    EXPECT_EQ(resync({0xFF, 0x00, 0x00}), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(unsync({0xFF, 0xE0}), (Bytes{0xFF, 0x00, 0xE0}));
    EXPECT_EQ(unsync({0x41, 0xFF}), (Bytes{0x41, 0xFF, 0x00}));
    EXPECT_EQ(unsync({0xFF, 0x41}), (Bytes{0xFF, 0x41}));
    EXPECT_EQ(unsync({0xFF, 0x00}), (Bytes{0xFF, 0x00, 0x00}));
}

TEST(ID3v2, ReadsEachVersion)
{
    const Bytes v22 = Tag(2, 0, Frame22("TT2", Text("two")) + Frame22("TRC", Text("ISRC")) + Frame22("XYZ", {1}));
    MP3Tag* tag = ReadMemory(v22);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->id3v2MajorVersion, 2);
    EXPECT_EQ(tag->wideFrameIDs, 0);
    EXPECT_EQ(Copy(tag, kTIT2), "two");
    EXPECT_EQ(Copy(tag, MP3FrameCode("TSRC")), "ISRC"); // TRC is the ISRC
    EXPECT_EQ(tag->lastFrame->code, kID3FrameCodeUnknown);
    EXPECT_EQ(memcmp(tag->lastFrame->id3, "XYZ", 3), 0);
    EXPECT_EQ(tag->lastFrame->id4[0], 0); // no 4-character ID: left out of a 2.3 or 2.4 tag
    MP3FreeTag(tag);

    const Bytes v23 = Tag(3, 0, Frame("TIT2", Text("three")) + Frame("TST\0", Text("sort")), 20);
    tag = ReadMemory(v23);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "three");
    EXPECT_EQ(Copy(tag, MP3FrameCode("TSOT")), "sort"); // the sort name as earlier builds wrote it
    EXPECT_EQ(tag->frameCount, 2u);
    EXPECT_EQ(tag->id3v2TagSize, v23.size());
    MP3FreeTag(tag);

    const Bytes v24 = Tag(4, 0, Frame("TIT2", Text("four", 3), true));
    tag = ReadMemory(v24);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "four");
    MP3FreeTag(tag);

    // Without an ID3v1 block to fall back on, the reading of the ID3v1 block decides.
    ReadMemory(Tag(5, 0, Frame("TIT2", Text("five"))) + Bytes(128, 0), kMismatchErr);
    ReadMemory(Bytes(200, 'x'), kMismatchErr);
    ReadMemory(Bytes{'I', 'D', '3', 3}, kReadErr);
}

TEST(ID3v2, UnsynchronisedAndExtendedHeaders)
{
    // 2.3: the whole tag is unsynchronised and its extended header is stepped over.
    const Bytes extended = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    Bytes frames = Frame("TIT2", Bytes{0, 'a', 0xFF, 0xE0, 'b'});
    Bytes body = mp3::Unsynchronise((extended + frames).data(), extended.size() + frames.size());
    MP3Tag* tag = ReadMemory(Tag(3, 0xC0, body));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "a\xC3\xBF\xC3\xA0"
                                "b");
    EXPECT_EQ(tag->id3v2Flags, 0x80); // the extended-header flag is not kept
    Bytes written = WriteMemory(tag, kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(written[5], 0x80);
    // As 2.4 each frame is unsynchronised on its own and says so.
    Bytes written24 = WriteMemory(tag, kMediaFileUpdateID3v24 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(written24[5], 0x80);
    EXPECT_EQ(written24[10 + 9], 0x02);
    MP3FreeTag(tag);
    for (const Bytes* again : {&written, &written24}) {
        tag = ReadMemory(*again);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(Copy(tag, kTIT2), "a\xC3\xBF\xC3\xA0"
                                    "b");
        MP3FreeTag(tag);
    }

    // 2.4: the extended header counts its own size bytes; unsynchronisation is per frame.
    const Bytes ext24 = {0, 0, 0, 6, 1, 0};
    const Bytes raw = {0, 'x', 0xFF, 0xF0};
    Bytes unsynced = mp3::Unsynchronise(raw.data(), raw.size());
    tag = ReadMemory(Tag(4, 0xC0, ext24 + Frame("TIT2", unsynced, true) + Frame("TALB", Text("b"), true)));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "x\xC3\xBF\xC3\xB0");
    EXPECT_EQ(Copy(tag, kTALB), "b");
    MP3FreeTag(tag);

    // A flag without an extended header: the frames begin at once.
    tag = ReadMemory(Tag(4, 0x40, Frame("TIT2", Text("direct"), true)));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "direct");
    MP3FreeTag(tag);
}

TEST(ID3v2, V24PlainFrameSizesReadOnce)
{
    const std::string longText(300, 'L');
    const Bytes frames = Frame("TIT2", Text(longText), false) + Frame("TALB", Text("album"), false);
    MP3Tag* tag = ReadMemory(Tag(4, 0, frames, 100));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), longText);
    EXPECT_EQ(Copy(tag, kTALB), "album");
    EXPECT_EQ(tag->frameCount, 2u);
    EXPECT_EQ(tag->plainV24FrameSizes, 1);
    EXPECT_EQ(tag->id3v2Incomplete, 0);
    MP3FreeTag(tag);
}

TEST(ID3v2, FrameFlagsOfBothVersions)
{
    const Bytes plain = Text("compressed text");
    uLongf length = compressBound(plain.size());
    Bytes deflated(length);
    ASSERT_EQ(compress(deflated.data(), &length, plain.data(), plain.size()), Z_OK);
    deflated.resize(length);

    // 2.3: compressed (4-byte inflated size) and grouped.
    Bytes body23 = {0, 0, 0, uint8_t(plain.size()), 7};
    body23 = body23 + deflated;
    MP3Tag* tag = ReadMemory(Tag(3, 0, Frame("TIT2", body23, false, 0x00A0)));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "compressed text");
    // Written as 2.4 it carries the 2.4 compression and data-length flags and reads back.
    Bytes written = WriteMemory(tag, kMediaFileUpdateID3v24 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(written[10 + 9], 0x09);
    MP3FreeTag(tag);
    tag = ReadMemory(written);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "compressed text");
    MP3FreeTag(tag);

    // 2.4: data-length indicator, compression and frame unsynchronisation.
    Bytes dli(4);
    mp3::EncodeSyncSafe(uint32_t(plain.size()), dli.data());
    Bytes body24 = dli + mp3::Unsynchronise(deflated.data(), deflated.size());
    tag = ReadMemory(Tag(4, 0, Frame("TIT2", body24, true, 0x400B)));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "compressed text");
    // Written as 2.3: the 2.3 compression flag and the status flag in its 2.3 place.
    written = WriteMemory(tag, kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(written[10 + 8], 0x80);
    EXPECT_EQ(written[10 + 9], 0x80);
    MP3FreeTag(tag);
    tag = ReadMemory(written);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "compressed text");
    MP3FreeTag(tag);
}

TEST(ID3v2, MalformedTagsAreReportedAndNotRewritten)
{
    const Bytes audio = Audio(3000);
    struct {
        const char* what;
        Bytes tag;
    } cases[] = {
        {"frame running past the tag",
         Tag(3, 0, Frame("TIT2", Text("ok")) + Bytes{'T', 'A', 'L', 'B', 0, 0, 9, 0, 0, 0})},
        {"bad compressed frame",
         Tag(3, 0, Frame("TIT2", Text("ok")) + Frame("TALB", {0, 0, 0, 9, 1, 2, 3}, false, 0x80))},
        {"tag longer than the file", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F}},
        {"unknown major version", Tag(5, 0, Frame("TIT2", Text("five")))},
    };
    for (auto& c : cases) {
        const Bytes original = c.tag + audio;
        TestFile file(original);
        MP3Tag* tag = file.Open();
        ASSERT_NE(tag, nullptr) << c.what;
        EXPECT_EQ(tag->id3v2Incomplete, 1) << c.what;
        MP3SetString(tag, kTIT2, "new", -1);
        EXPECT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v23, tag), kMalformedErr) << c.what;
        // Nor is any other update made (not even of ID3v1 alone) while reporting success.
        EXPECT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), kMalformedErr) << c.what;
        EXPECT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v11, tag), kMalformedErr) << c.what;
        EXPECT_EQ(file.Data(), original) << c.what;
        MP3FreeTag(tag);
        // Without kMediaFileOpenAllowUntagged such a file does not open.
        file.Open(kMismatchErr, 0);
    }
}

TEST(ID3v2, RemovingAnUnreadableTagStaysPossible)
{
    const Bytes audio = Audio(2000);
    TestFile file(Tag(3, 0, Frame("TIT2", Text("ok")) + Frame("TALB", {0, 0, 0, 9, 1, 2, 3}, false, 0x80)) + audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateRemoveUnwritten, tag), 0);
    EXPECT_EQ(file.Data(), audio);
    MP3FreeTag(tag);
}

TEST(ID3v2, PaddingAndInPlaceRewrite)
{
    // A tag whose frames take 700 bytes with the header.
    const Bytes audio = Audio(10000);
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    ASSERT_EQ(MP3SetString(tag, kTIT2, std::string(679, 't').c_str(), -1), 0); // 10 + 10 + 680
    Bytes unpadded = WriteMemory(tag, kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding);
    ASSERT_EQ(unpadded.size(), 700u);
    Bytes padded = WriteMemory(tag, kMediaFileUpdateID3v23);
    EXPECT_EQ(padded.size(), 1024u);

    TestFile file(padded + audio);
    MP3Tag* read = file.Open();
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(MP3SetString(read, kTALB, "short", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v23, read), 0);
    Bytes data = file.Data();
    EXPECT_EQ(data.size(), 1024 + audio.size());
    EXPECT_EQ(Bytes(data.begin() + 1024, data.end()), audio);

    MP3RemoveTagFrame(read, kTALB);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding, read), 0);
    data = file.Data();
    ASSERT_EQ(data.size(), 700 + audio.size()); // the audio moved 324 bytes towards the start
    EXPECT_EQ(Bytes(data.begin() + 700, data.end()), audio);

    // A tag that outgrows its room moves the audio back and is padded to 512 bytes.
    ASSERT_EQ(MP3SetString(read, kTALB, std::string(1000, 'a').c_str(), -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v24, read), 0);
    data = file.Data();
    ASSERT_EQ(TagLength(data), 2048u);
    EXPECT_EQ(Bytes(data.begin() + 2048, data.end()), audio);

    // A much larger room left by another program is kept as it is.
    TestFile roomy(Tag(3, 0, Frame("TIT2", Text("x")), 8000) + audio);
    MP3Tag* r = roomy.Open();
    ASSERT_NE(r, nullptr);
    const size_t before = roomy.Data().size();
    ASSERT_EQ(MP3SetTagFromPath(roomy.path.c_str(), kMediaFileUpdateID3v23, r), 0);
    EXPECT_EQ(roomy.Data().size(), before);
    MP3FreeTag(r);
    MP3FreeTag(read);
    MP3FreeTag(tag);
}

TEST(ID3v2, DeclaredSizeRunningIntoAudioKeepsEveryAudioByte)
{
    const Bytes audio = Audio(5000);
    // The title holds FF E0, which unsynchronisation lengthens by a byte.
    const Bytes frames = Frame("TIT2", Bytes{0, 't', 0xFF, 0xE0});
    struct {
        uint8_t flags;
        size_t padding; // zero bytes between the frames and the audio
    } cases[] = {{0, 0}, {0x80, 0}, {0, 7}, {0x80, 13}};
    for (auto& c : cases) {
        Bytes body = c.flags ? mp3::Unsynchronise(frames.data(), frames.size()) : frames;
        body.resize(body.size() + c.padding, 0);
        Bytes tagBytes = Tag(3, c.flags, body);
        const size_t realLength = tagBytes.size();
        mp3::EncodeSyncSafe(uint32_t(body.size() + 600), tagBytes.data() + 6); // claims 600 audio bytes
        TestFile file(tagBytes + audio);
        MP3Tag* tag = file.Open();
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->id3v2Incomplete, 0);
        EXPECT_EQ(tag->audioOffset, realLength) << int(c.flags) << " " << c.padding;
        EXPECT_EQ(tag->mpegValid, 1);
        EXPECT_EQ(Copy(tag, kTIT2), "t\xC3\xBF\xC3\xA0");
        ASSERT_EQ(MP3SetString(tag, kTIT2, "longer title", -1), 0);
        ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v24, tag), 0);
        Bytes data = file.Data();
        const size_t length = TagLength(data);
        EXPECT_EQ(Bytes(data.begin() + long(length), data.end()), audio) << int(c.flags) << " " << c.padding;
        MP3FreeTag(tag);
    }
}

TEST(ID3v2, EncryptedFramesStayInTheirOwnVersion)
{
    const Bytes secret = {0x42, 1, 2, 3, 0xFF}; // method byte, then data we cannot read
    MP3Tag* tag = ReadMemory(Tag(3, 0, Frame("TIT2", Text("t")) + Frame("TALB", secret, false, 0x0040)));
    ASSERT_NE(tag, nullptr);
    Bytes same = WriteMemory(tag, kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(Bytes(same.begin() + 22, same.end()), Frame("TALB", secret, false, 0x0040));
    Bytes other = WriteMemory(tag, kMediaFileUpdateID3v24 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(other.size(), 10u + 12u); // only the title
    MP3FreeTag(tag);
}

TEST(ID3v2, FooterBelongsToTheOldTag)
{
    const Bytes audio = Audio(3000);
    Bytes tagBytes = Tag(4, 0x10, Frame("TIT2", Text("foot"), true));
    Bytes footer = tagBytes;
    footer.resize(10);
    footer[0] = '3';
    footer[1] = 'D';
    footer[2] = 'I';
    TestFile file(tagBytes + footer + audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->audioOffset, tagBytes.size() + 10);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v24 | kMediaFileUpdateNoPadding, tag), 0);
    Bytes data = file.Data();
    EXPECT_EQ(data[5] & 0x10, 0); // no footer flag without a footer
    const size_t length = TagLength(data);
    EXPECT_EQ(Bytes(data.begin() + long(length), data.end()), audio);
    MP3FreeTag(tag);
}

TEST(ID3v2, WritingVersion22)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    tag->id3v2Flags = 0x80;                                         // unsynchronisation asked for
    ASSERT_EQ(MP3SetString(tag, kTIT2, "\xC3\xBF\xC3\xA0", -1), 0); // bytes FF E0 in ISO-8859-1
    ASSERT_EQ(MP3SetYear(tag, 2006), 0);
    ASSERT_EQ(MP3SetCompilation(tag, 1), 0);
    ASSERT_EQ(MP3SetPodcast(tag, 1), 0);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TSOP"), "sort", -1), 0);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TSRC"), "isrc", -1), 0);
    const uint8_t jpeg[] = {1, 2, 3};
    ASSERT_EQ(MP3SetPicture(tag, 3, "image/jpeg", jpeg, 3), 0);
    ID3SetFrame(tag, 1, 0, kID3FrameCodeUnknown, "XXXX", "???", 0, 1, "z", nullptr);
    Bytes written = WriteMemory(tag, kMediaFileUpdateID3v22 | kMediaFileUpdateNoPadding);
    MP3FreeTag(tag);

    EXPECT_EQ(written[3], 2);
    EXPECT_EQ(written[5], 0x80); // the unsynchronisation flag goes with the unsynchronised body
    Bytes body = mp3::Resynchronise(written.data() + 10, written.size() - 10);
    std::string ids;
    for (size_t pos = 0; pos + 6 <= body.size() && body[pos];) {
        ids += std::string(reinterpret_cast<char*>(body.data() + pos), 3) + " ";
        pos += 6 + (size_t(body[pos + 3]) << 16 | size_t(body[pos + 4]) << 8 | body[pos + 5]);
    }
    EXPECT_EQ(ids, "TT2 TYE TSP TRC PIC "); // a frame without a 3-character ID is left out
    tag = ReadMemory(written);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "\xC3\xBF\xC3\xA0");
    EXPECT_EQ(Copy(tag, MP3FrameCode("TSRC")), "isrc");
    ID3Frame* pic = mp3::FindFrame(tag, MP3FrameCode("APIC"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pic->data + 1), 3), "JPG");
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MP3CopyPicture(tag, 3, nullptr, nullptr, &data, &size), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), Bytes(jpeg, jpeg + 3));
    free(data);

    // Back to 2.3: the picture gets its MIME type again.
    written = WriteMemory(tag, kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding);
    MP3FreeTag(tag);
    tag = ReadMemory(written);
    ASSERT_NE(tag, nullptr);
    char* mime = nullptr;
    ASSERT_EQ(MP3CopyPicture(tag, 3, &mime, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(mime, "image/jpeg");
    free(mime);
    MP3FreeTag(tag);
}

TEST(ID3v2, WritingOlderVersionsConvertsWhatTheyCannotCarry)
{
    // A 2.4 tag with UTF-8 and UTF-16BE texts, a comment in UTF-8 and a 2.4-only frame flag.
    const Bytes comment = Bytes{3, 'e', 'n', 'g', 'd', 0} + Bytes{0xE2, 0x82, 0xAC};
    const Bytes frames = Frame("TIT2", Bytes{5} + Text("caf\xC3\xA9", 3), true, 0x0040) +
                         Frame("TALB", Bytes{2, 0, 'a', 0, 0, 0, 'b'}, true) + Frame("COMM", comment, true);
    MP3Tag* tag = ReadMemory(Tag(4, 0, frames));
    ASSERT_NE(tag, nullptr);
    Bytes written = WriteMemory(tag, kMediaFileUpdateID3v23 | kMediaFileUpdateNoPadding);
    MP3FreeTag(tag);
    // TIT2: ISO-8859-1 (every character fits), grouping flag dropped.
    EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 25),
              (Bytes{'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'c', 'a', 'f', 0xE9}));
    tag = ReadMemory(written);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(Copy(tag, kTIT2), "caf\xC3\xA9");
    EXPECT_EQ(Copy(tag, kTALB), "a"); // the first of the two texts
    ID3Frame* album = mp3::FindFrame(tag, kTALB);
    EXPECT_EQ(album->data[0], 0);
    EXPECT_EQ(Bytes(album->data, album->data + album->size), (Bytes{0, 'a', 0, 'b'}));
    ID3Frame* comm = mp3::FindFrame(tag, MP3FrameCode("COMM"));
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->data[0], 1); // the euro sign needs UTF-16
    char* text = nullptr;
    ASSERT_EQ(MP3CopyComment(tag, &text), 0);
    EXPECT_STREQ(text, "\xE2\x82\xAC");
    free(text);
    MP3FreeTag(tag);
}

TEST(ID3v2, SaveOptions)
{
    const Bytes audio = Audio(4000);
    // Untagged audio gains a 512-byte 2.3 tag in front.
    TestFile file(audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->frameCount, 0u);
    EXPECT_EQ(tag->id3v2MajorVersion, 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v23, tag), 0);
    Bytes data = file.Data();
    ASSERT_EQ(data.size(), 512 + audio.size());
    EXPECT_EQ(data[3], 3);
    EXPECT_EQ(Bytes(data.begin() + 512, data.end()), audio);
    MP3FreeTag(tag);

    // 2.4 wins over 2.3; a blank TPE2 is dropped on every save.
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE2"), " \t", -1), 0);
    ASSERT_EQ(MP3SetString(tag, kTIT2, "t", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v24 | kMediaFileUpdateID3v23, tag), 0);
    EXPECT_EQ(tag->frameCount, 1u);
    data = file.Data();
    EXPECT_EQ(data[3], 4);
    MP3FreeTag(tag);

    // Keeping the versions the file has.
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->id3v2MajorVersion, 4);
    ASSERT_EQ(MP3SetString(tag, kTALB, "kept", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
    MP3FreeTag(tag);
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->id3v2MajorVersion, 4);
    EXPECT_EQ(tag->id3v1Version, 0);
    EXPECT_EQ(Copy(tag, kTALB), "kept");

    // An update with ID3v1 only and removal of the rest leaves the audio and one block.
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v11 | kMediaFileUpdateRemoveUnwritten, tag), 0);
    data = file.Data();
    ASSERT_EQ(data.size(), audio.size() + 128);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + long(audio.size())), audio);
    MP3FreeTag(tag);
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->id3v1Version, 0x10); // no TRCK frame, so no track byte
    EXPECT_EQ(Copy(tag, kTALB), "kept");
    MP3FreeTag(tag);
}

TEST(ID3v2, MemoryModeWithoutID3v2BitsIsRefused)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    void* block = nullptr;
    EXPECT_EQ(MP3SetTagToMemory(tag, kMediaFileUpdateID3v1, &block, nullptr), kParamErr);
    Bytes written = WriteMemory(tag, kMediaFileUpdateID3v22 | kMediaFileUpdateNoPadding);
    EXPECT_EQ(written.size(), 10u);
    MP3FreeTag(tag);
}

TEST(ID3v2, OpenRefusesWhatItCannotRead)
{
    TempDir dir;
    MP3Tag* tag = nullptr;
    EXPECT_EQ(MP3GetTagFromPath((dir / "missing.mp3").c_str(), 0, &tag), kOpenErr);
    EXPECT_EQ(MP3GetTagFromPath(dir.path().c_str(), kMediaFileOpenAllowUntagged, &tag), kOpenErr);
    EXPECT_EQ(tag, nullptr);
    TestFile empty(Bytes{});
    empty.Open(kReadErr, 0);
    MP3Tag* untagged = empty.Open(0, kMediaFileOpenAllowUntagged);
    ASSERT_NE(untagged, nullptr);
    EXPECT_EQ(untagged->mpegValid, 0);
    MP3FreeTag(untagged);
    empty.Open(kUnderrunErr, kMediaFileOpenRequireMPEGInfo);
}

TEST(ID3v2, DamagedTagsNeverCrash)
{
    // Two rich tags; each round damages a copy and reads, queries and rewrites it.
    const Bytes plain = Text("compressed text");
    uLongf length = compressBound(plain.size());
    Bytes deflated(length);
    ASSERT_EQ(compress(deflated.data(), &length, plain.data(), plain.size()), Z_OK);
    deflated.resize(length);
    const Bytes apic = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 'd', 0, 0xFF, 0xD8, 0xFF};
    const Bytes rvad = {0x03, 16, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    const Bytes ipls = {1, 0xFF, 0xFE, 'a', 0, 0, 0, 0xFF, 0xFE, 'b', 0, 0, 0};
    const Bytes comm = {0, 'e', 'n', 'g', 'd', 0, 'c'};
    Bytes v23frames = Frame("TIT2", Text("title")) + Frame("APIC", apic) + Frame("RVAD", rvad) + Frame("IPLS", ipls) +
                      Frame("COMM", comm) +
                      Frame("TALB", Bytes{0, 0, 0, uint8_t(plain.size())} + deflated, false, 0x0080) +
                      Frame("TCON", Text("(17)")) + Frame("TRCK", Text("3/9"));
    const Bytes v23 = Tag(3, 0x80, mp3::Unsynchronise(v23frames.data(), v23frames.size()), 40);
    Bytes dli(4);
    mp3::EncodeSyncSafe(uint32_t(plain.size()), dli.data());
    const Bytes v24 = Tag(4, 0x40,
                          Bytes{0, 0, 0, 6, 1, 0} + Frame("TIT2", Text("t\xC3\xADtle", 3), true) +
                              Frame("TALB", dli + deflated, true, 0x0009) + Frame("APIC", apic, true) +
                              Frame("TIPL", ipls, true) + Frame("USLT", comm, true),
                          20);
    const Bytes v22 = Tag(2, 0,
                          Frame22("TT2", Text("t")) + Frame22("PIC", {0, 'J', 'P', 'G', 3, 0, 1, 2}) +
                              Frame22("COM", comm) + Frame22("TCO", Text("Rock")));

    uint32_t x = 2024;
    auto next = [&x]() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    const Bytes* bases[] = {&v23, &v24, &v22};
    for (int round = 0; round < 3000; ++round) {
        Bytes data = *bases[round % 3];
        const int damage = 1 + int(next() % 4);
        for (int d = 0; d < damage; ++d) {
            const uint32_t at = next() % uint32_t(data.size());
            switch (next() % 4) {
            case 0:
                data[at] = uint8_t(next());
                break;
            case 1:
                data[at] ^= uint8_t(1u << (next() % 8));
                break;
            case 2:
                data.resize(at > 10 ? at : 10);
                break;
            default:
                data[at] = (next() & 1) ? 0xFF : 0x00;
                break;
            }
        }
        MP3Tag* tag = nullptr;
        if (MP3GetTagFromMemory(data.data(), uint32_t(data.size()), kMediaFileOpenAllowUntagged, &tag) != 0)
            continue;
        for (uint32_t id = 0; id <= 165; ++id) {
            char* text = nullptr;
            if (MP3CopyStringByID(tag, id, &text) == 0)
                free(text);
        }
        MP3RelativeVolumeAdjustment rv;
        MP3GetRelativeVolumeAdjustment(tag, &rv);
        for (uint32_t type : {3u, 4u, 19u | kMP3PictureAnyTypeFallback}) {
            void* picture = nullptr;
            char* mime = nullptr;
            if (MP3CopyPicture(tag, type, &mime, nullptr, &picture, nullptr) == 0) {
                free(picture);
                free(mime);
            }
        }
        for (uint32_t options :
             {uint32_t(kMediaFileUpdateID3v22), uint32_t(kMediaFileUpdateID3v23), uint32_t(kMediaFileUpdateID3v24)}) {
            void* block = nullptr;
            uint32_t size = 0;
            OSStatus err = MP3SetTagToMemory(tag, options, &block, &size);
            if (tag->id3v2Incomplete) {
                EXPECT_EQ(err, kMalformedErr);
                continue;
            }
            if (err)
                continue;
            MP3Tag* again = nullptr;
            if (MP3GetTagFromMemory(block, size, kMediaFileOpenAllowUntagged, &again) == 0)
                MP3FreeTag(again);
            free(block);
        }
        MP3FreeTag(tag);
    }
}

// A file without any tag that is updated with "keep the versions it has" still gets the new
// fields, in an ID3v2.3 tag, rather than a silent no-op.
TEST(ID3v2Write, KeepingVersionsOfAnUntaggedFileWritesVersion23)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    MediaFileUtilitiesInitialize();
    korvane::test::TempDir dir;
    auto path = korvane::test::CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    MediaFileRef file = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &file), noErr);
    ASSERT_EQ(MediaFileSetString(file, kMediaFileDataIDArtist, "Someone"), noErr);
    ASSERT_EQ(MediaFileUpdate(file, kMediaFileUpdateKeepTagVersions), noErr);
    MediaFileClose(file);
    ASSERT_EQ(MediaFileOpen(path.c_str(), &file), noErr);
    char* artist = nullptr;
    ASSERT_EQ(MediaFileCopyString(file, kMediaFileDataIDArtist, &artist), noErr);
    EXPECT_STREQ(artist, "Someone");
    free(artist);
    MediaFileClose(file);
    std::ifstream in(path, std::ios::binary);
    char header[4] = {};
    in.read(header, 4);
    EXPECT_EQ(std::string(header, 3), "ID3");
    EXPECT_EQ(header[3], 3);
}

#if KORVANE_TEST_TAGLIB
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#endif

namespace
{

// The frame IDs of the ID3v2 tag of a file as TagLib reads them, or "-" without TagLib (which
// fails the test where the peers are required).
std::string TagLibFrameIDs(const std::string& path)
{
#if KORVANE_TEST_TAGLIB
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag)
        return "";
    std::string ids;
    for (const TagLib::ID3v2::Frame* frame : tag->frameList())
        ids += std::string(frame->frameID().data(), frame->frameID().size()) + " ";
    return ids;
#else
    (void)path;
    korvane::test::HavePeers(korvane::test::kTagLib);
    return "-";
#endif
}

// The frame IDs of the ID3v2 tag of a file as mutagen reads them, or "-" without mutagen.
std::string MutagenFrameIDs(const std::string& path)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen))
        return "-";
    return korvane::test::RunCommand("/usr/bin/python3 -c \"import sys, mutagen.id3 as m; "
                                     "print(' '.join(f.FrameID for f in m.ID3(sys.argv[1]).values()), end=' ')\" '" +
                                     path + "' 2>&1");
}

// Both peers list the frames of a file as `ids` (each where it is installed).
void ExpectPeersList(const std::string& path, const std::string& ids)
{
    const std::string mutagen = MutagenFrameIDs(path);
    if (mutagen != "-") {
        EXPECT_EQ(mutagen, ids);
    }
    const std::string taglib = TagLibFrameIDs(path);
    if (taglib != "-") {
        EXPECT_EQ(taglib, ids);
    }
}

// Restores the engine's option word when a test ends.
struct OptionsGuard {
    uint32_t saved = MP3GetOptions();
    ~OptionsGuard() { MP3SetOptions(saved); }
};

} // namespace

// By default a 2.4 tag's frame sizes are sync-safe, as every other reader expects; with the
// option bit cleared they are plain 32-bit numbers, which we still read back.
TEST(ID3v2, V24FrameSizesAreSyncSafeByDefault)
{
    OptionsGuard guard;
    EXPECT_EQ(MP3GetOptions(), 0x47u);
    Bytes cover(4096);
    for (size_t i = 0; i < cover.size(); ++i)
        cover[i] = uint8_t(i * 7 + 1);
    for (bool syncSafe : {true, false}) {
        SCOPED_TRACE(syncSafe ? "sync-safe" : "plain");
        MP3SetOptions(syncSafe ? kMP3OptionsDefault : kMP3OptionsDefault & ~kMP3OptionSyncSafeV24FrameSizes);
        TestFile file(Audio(4170));
        MP3Tag* tag = file.Open();
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(MP3SetString(tag, kTIT2, "Cover song", -1), 0);
        ASSERT_EQ(MP3SetPicture(tag, 3, "image/jpeg", cover.data(), uint32_t(cover.size())), 0);
        ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v24, tag), 0);
        MP3FreeTag(tag);

        // Walk the frames in the file's bytes: the APIC size field is the cover's body size
        // in the asked form.
        const Bytes data = file.Data();
        const size_t end = TagLength(data);
        bool sawPicture = false;
        for (size_t at = 10; at + 10 <= end && data[at] != 0;) {
            const uint8_t* s = data.data() + at + 4;
            const uint32_t plainSize = uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
            const uint32_t size = syncSafe ? mp3::DecodeSyncSafe(s) : plainSize;
            if (syncSafe) {
                EXPECT_EQ((s[0] | s[1] | s[2] | s[3]) & 0x80, 0);
            }
            if (memcmp(data.data() + at, "APIC", 4) == 0) {
                sawPicture = true;
                EXPECT_GT(size, cover.size());
                EXPECT_NE(mp3::DecodeSyncSafe(s), plainSize); // the two forms differ here
            }
            at += 10 + size;
        }
        EXPECT_TRUE(sawPicture);

        tag = file.Open();
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(Copy(tag, kTIT2), "Cover song");
        void* picture = nullptr;
        uint32_t pictureSize = 0;
        ASSERT_EQ(MP3CopyPicture(tag, 3, nullptr, nullptr, &picture, &pictureSize), 0);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(picture), static_cast<uint8_t*>(picture) + pictureSize), cover);
        free(picture);
        MP3FreeTag(tag);

        if (syncSafe)
            ExpectPeersList(file.path, "TIT2 APIC ");
    }
}

// Writes the ID3v2.4 tags of the reading-choice cases with Python's struct module, each
// followed by audio (a run of MPEG frame headers), into `dir`; false without python3.
bool MakeReadingChoiceFiles(const std::string& dir)
{
    if (!korvane::test::HavePython())
        return false;
    static const char kScript[] = R"PY(
import struct, sys
out = sys.argv[1]

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def frame(fid, body, plain=False):
    size = struct.pack('>I', len(body)) if plain else syncsafe(len(body))
    return fid.encode() + size + b'\x00\x00' + body

def text(s):
    return b'\x00' + s.encode('latin-1')

audio = (b'\xff\xfb\x90\x64' + bytes(413)) * 12

def write(name, frames, padding=0, declared_extra=0):
    body = frames + bytes(padding)
    with open(out + '/' + name + '.mp3', 'wb') as f:
        f.write(b'ID3\x04\x00\x00' + syncsafe(len(body) + declared_extra) + body + audio)

# Sync-safe: the title's size 00 00 01 49 read plainly (329) swallows the frames after it
# and lands in the padding.
write('syncsafe-plain-lands-in-padding',
      frame('TIT2', text('s' * 200)) + frame('TPE1', text('artist')) + frame('TALB', text('album')), padding=400)

# Plain: the title's size 00 00 01 00 read sync-safe (128) lands inside its text on a valid
# TXXX header whose size runs to the end of the frames; that reading passes 2 frames, the
# plain one 3.
tail = frame('TPE1', text('artist'), True) + frame('TALB', text('album'), True)
fake_size = 256 - 128 - 10 + len(tail)
title_body = text('p' * 127) + b'TXXX' + syncsafe(fake_size) + b'\x00\x00'
title_body += b'q' * (256 - len(title_body))
write('plain-syncsafe-lands-on-a-header', frame('TIT2', title_body, True) + tail, padding=300)

# Sync-safe frames, then the audio's 0xFF inside the declared size (no padding): the walk
# ends at the audio.
write('syncsafe-ends-at-audio', frame('TIT2', text('a' * 300)) + frame('TPE1', text('artist')),
      declared_extra=600)

# The same with plain sizes.
write('plain-ends-at-audio', frame('TIT2', text('b' * 300), True) + frame('TPE1', text('artist'), True),
      declared_extra=600)

# A tie: one frame of 128 bytes (00 00 01 00), whose plain reading (256) ends in the padding.
write('tie', frame('TIT2', text('t' * 127)), padding=300)

# Neither reading parses: a frame ID of bytes that are not characters.
write('neither', frame('TIT2', text('n' * 20)) + frame('\x01b12', text('x')) + frame('TPE1', text('artist')),
      padding=100)
)PY";
    const std::string script = dir + "/make.py";
    std::ofstream(script) << kScript;
    int status = -1;
    korvane::test::RunCommand("/usr/bin/python3 '" + script + "' '" + dir + "' 2>&1", &status);
    return status == 0;
}

// An ID3v2.4 tag is read the way its sizes were written: the reading that parses, the one that
// keeps every byte the other holds in a frame, the sync-safe one on a tie. A tag neither
// reading parses, or whose readings each lose a frame the other reads, is read as far as it
// goes and never rewritten from that.
TEST(ID3v2, ChoosingTheReadingOfAV24Tag)
{
    TempDir dir;
    if (!MakeReadingChoiceFiles(dir.path().string()))
        GTEST_SKIP() << "/usr/bin/python3 is missing";
    const OSType kTPE1 = MP3FrameCode("TPE1");
    struct {
        const char* name;
        uint8_t plain;
        uint32_t frames;
        const char* title; // its first characters
        const char* artist;
        const char* album;
    } cases[] = {
        {"syncsafe-plain-lands-in-padding", 0, 3, "sssss", "artist", "album"},
        {"syncsafe-ends-at-audio", 0, 2, "aaaaa", "artist", ""},
        {"plain-ends-at-audio", 1, 2, "bbbbb", "artist", ""},
        {"tie", 0, 1, "ttttt", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (std::string(c.name) + ".mp3")).string();
        const Bytes original = ReadFile(path);
        MP3Tag* tag = nullptr;
        ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
        EXPECT_EQ(tag->plainV24FrameSizes, c.plain);
        EXPECT_EQ(tag->frameCount, c.frames);
        EXPECT_EQ(tag->id3v2Incomplete, 0);
        EXPECT_EQ(Copy(tag, kTIT2).substr(0, 5), c.title);
        if (*c.artist) {
            EXPECT_EQ(Copy(tag, kTPE1), c.artist);
        }
        if (*c.album) {
            EXPECT_EQ(Copy(tag, kTALB), c.album);
        }
        EXPECT_EQ(tag->mpegValid, 1); // the audio was found where the tag ends
        // A change is saved, reads back, and the audio behind the tag is kept.
        const size_t oldEnd = size_t(tag->audioOffset);
        ASSERT_EQ(MP3SetString(tag, kTALB, "changed", -1), 0);
        ASSERT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
        MP3FreeTag(tag);
        const Bytes data = ReadFile(path);
        const size_t newEnd = TagLength(data);
        EXPECT_EQ(Bytes(data.begin() + long(newEnd), data.end()),
                  Bytes(original.begin() + long(oldEnd), original.end()));
        tag = nullptr;
        ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
        EXPECT_EQ(tag->plainV24FrameSizes, 0);
        EXPECT_EQ(tag->frameCount, c.frames + (*c.album ? 0 : 1));
        EXPECT_EQ(Copy(tag, kTALB), "changed");
        EXPECT_EQ(Copy(tag, kTIT2).substr(0, 5), c.title);
        if (*c.artist) {
            EXPECT_EQ(Copy(tag, kTPE1), c.artist);
        }
        MP3FreeTag(tag);
        const std::string mutagen = MutagenFrameIDs(path);
        if (mutagen != "-") {
            EXPECT_NE(mutagen.find("TALB"), std::string::npos) << mutagen;
            EXPECT_NE(mutagen.find("TIT2"), std::string::npos) << mutagen;
        }
    }

    // Neither reading parses, or both do and each takes for frame headers what the other holds
    // in a frame (mutagen reads the plain one, TagLib the sync-safe one): the fields read as far
    // as the walk goes, the tag counts as not read whole, and a change is refused with the file
    // as it was.
    for (const char* name : {"neither", "plain-syncsafe-lands-on-a-header"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / (std::string(name) + ".mp3")).string();
        const Bytes original = ReadFile(path);
        MP3Tag* tag = nullptr;
        ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
        EXPECT_EQ(tag->id3v2Incomplete, 1);
        EXPECT_EQ(Copy(tag, kTIT2).substr(0, 5), std::string(name) == "neither" ? "nnnnn" : "ppppp");
        ASSERT_EQ(MP3SetString(tag, kTALB, "changed", -1), 0);
        EXPECT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateKeepTagVersions, tag), kMalformedErr);
        EXPECT_EQ(ReadFile(path), original);
        MP3FreeTag(tag);
    }
}

// Frames read under IDs of other shapes, beside a frame long enough for its size to read
// two ways: what is written as 2.4 reads back the standard way. A sort frame is kept; a 2.2
// frame unknown to the table (no ID in 2.4) and an ID no reader accepts are dropped.
TEST(ID3v2, V24TagWithOddFrameIDsReadsBackWhole)
{
    const Bytes longText = Bytes{0} + Bytes(300, 'x');
    MP3Tag* tag = ReadMemory(Tag(2, 0, Frame22("TT2", Bytes{0, 't'}) + Frame22("ZZZ", longText)));
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TSOT"), "sort", -1), 0);
    ID3SetFrame(tag, 1, 0, kID3FrameCodeUnknown, "SS\0\0", "???", 0, 3, "abc", nullptr);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE1"), "artist", -1), 0);
    const Bytes written = WriteMemory(tag, kMediaFileUpdateID3v24 | kMediaFileUpdateNoPadding);
    MP3FreeTag(tag);

    tag = ReadMemory(written);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->plainV24FrameSizes, 0);
    EXPECT_EQ(Copy(tag, kTIT2), "t");
    EXPECT_EQ(Copy(tag, MP3FrameCode("TPE1")), "artist");
    EXPECT_EQ(Copy(tag, MP3FrameCode("TSOT")), "sort");
    std::string ids;
    for (const ID3Frame* f = tag->firstFrame; f; f = f->next)
        ids += std::string(f->id4, strnlen(f->id4, 4)) + " ";
    EXPECT_EQ(ids, "TIT2 TSOT TPE1 ");
    MP3FreeTag(tag);
}

#if KORVANE_TEST_TAGLIB
#include <taglib/attachedpictureframe.h>
#endif

namespace
{

// The length of the first cover as TagLib reads it, or -1 (and 0 without TagLib, which the
// callers then do not check).
long TagLibCoverLength(const std::string& path)
{
#if KORVANE_TEST_TAGLIB
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag || tag->frameListMap()["APIC"].isEmpty())
        return -1;
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag->frameListMap()["APIC"].front());
    return picture ? long(picture->picture().size()) : -1;
#else
    (void)path;
    korvane::test::HavePeers(korvane::test::kTagLib);
    return 0;
#endif
}

size_t Find(const Bytes& data, const char* what, size_t from = 0)
{
    const auto it = std::search(data.begin() + long(from), data.end(), what, what + strlen(what));
    return it == data.end() ? std::string::npos : size_t(it - data.begin());
}

} // namespace

// A frame with a printable ID of another shape ("Txyz") behind a comment whose size reads
// two ways, then padding: the frame is kept with its own bytes and the comment is unchanged.
TEST(ID3v2, UnusualIDBehindALongFrameIsKeptWithItsBytes)
{
    const Bytes comm = Bytes{0, 'e', 'n', 'g', 0} + Bytes(295, 'x');
    const Bytes odd = {3, 'o', 'd', 'd', 'v', 'a', 'l', 'u', 'e'};
    const Bytes audio = Audio(4000);
    TestFile file(
        Tag(4, 0, Frame("TIT2", Text("Title"), true) + Frame("COMM", comm, true) + Frame("Txyz", odd, true), 1024) +
        audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->id3v2Incomplete, 0);
    EXPECT_EQ(tag->plainV24FrameSizes, 0);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TALB"), "Album", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
    MP3FreeTag(tag);
    const Bytes data = file.Data();
    const size_t at = Find(data, "Txyz");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(Bytes(data.begin() + long(at), data.begin() + long(at) + 19), Frame("Txyz", odd, true));
    const size_t c = Find(data, "COMM");
    ASSERT_NE(c, std::string::npos);
    EXPECT_EQ(Bytes(data.begin() + long(c), data.begin() + long(c) + 310), Frame("COMM", comm, true));
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
}

// What a tag of this program's own with plain frame sizes holds reads back whole, also where
// the sync-safe reading of a cover's size lands on a zero byte inside the picture.
TEST(ID3v2, PlainSizedCoverWhoseOtherReadingLandsOnAZeroIsReadWhole)
{
    OptionsGuard guard;
    MP3SetOptions(MP3GetOptions() & ~kMP3OptionSyncSafeV24FrameSizes);
    Bytes picture(2624 - 14);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 13 + 5) | 1;
    const Bytes body = Bytes{0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0} + picture;
    ASSERT_EQ(body.size(), 2624u);
    // The sync-safe reading of 00 00 0A 40 is 1344: a zero byte there.
    Bytes changed = body;
    changed[1344] = 0;
    const Bytes audio = Audio(3000);
    TestFile file(Tag(4, 0, Frame("TIT2", Text("t")) + Frame("APIC", changed)) + audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->id3v2Incomplete, 0);
    EXPECT_EQ(tag->plainV24FrameSizes, 1);
    ASSERT_EQ(MP3SetString(tag, kTIT2, "new", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
    MP3FreeTag(tag);
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    const ID3Frame* apic = korvane::mp3::FindFrame(tag, MP3FrameCode("APIC"));
    ASSERT_NE(apic, nullptr);
    EXPECT_EQ(Bytes(apic->data, apic->data + apic->size), changed);
    EXPECT_EQ(Copy(tag, kTIT2), "new");
    MP3FreeTag(tag);
    const Bytes data = file.Data();
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
}

// Conversions leave no frame without an ID of the version written: ID3v2.2's "TCP" becomes
// "TCMP"; an unknown 2.2 frame written as 2.3 and an unknown 2.3 frame written as 2.2 are
// left out, never written under "????" or "???".
TEST(ID3v2, ConversionsWriteNoFrameWithoutAnID)
{
    const Bytes audio = Audio(3000);
    for (uint32_t options : {kMediaFileUpdateID3v23, kMediaFileUpdateID3v24}) {
        SCOPED_TRACE(options);
        TestFile file(Tag(2, 0,
                          Frame22("TT2", Text("Title")) + Frame22("TCP", Text("1")) + Frame22("XYZ", Text("odd")) +
                              Frame22("COM", Bytes{0, 'e', 'n', 'g', 0, 'c'}) +
                              Frame22("PIC", Bytes{0, 'J', 'P', 'G', 3, 0} + Bytes(500, 7))) +
                      audio);
        MP3Tag* tag = file.Open();
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), options, tag), 0);
        MP3FreeTag(tag);
        const Bytes data = file.Data();
        EXPECT_EQ(Find(data, "????"), std::string::npos);
        EXPECT_NE(Find(data, "TCMP"), std::string::npos);
        const std::string taglib = TagLibFrameIDs(file.path);
        if (taglib != "-") {
            EXPECT_EQ(taglib, "TIT2 TCMP COMM APIC ");
        }
        if (TagLibCoverLength(file.path)) {
            EXPECT_EQ(TagLibCoverLength(file.path), 500);
        }
        const std::string mutagen = MutagenFrameIDs(file.path);
        if (mutagen != "-") {
            EXPECT_EQ(mutagen, "TIT2 TCMP COMM APIC ");
        }
    }
    // The frame left out is named, with the file, to whoever takes the library's notices.
    static std::string notices;
    notices.clear();
    MediaFileSetNoticeProc([](const char* path, const char* text) { notices += std::string(path) + ": " + text; });
    TestFile file(Tag(3, 0, Frame("TIT2", Text("Title")) + Frame("XYZW", Text("odd"))) + audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v22, tag), 0);
    MP3FreeTag(tag);
    MediaFileSetNoticeProc(nullptr);
    EXPECT_EQ(notices, file.path + ": The frame \"XYZW\" has no ID in ID3v2.2 and was left out of the tag.");
    EXPECT_EQ(Find(file.Data(), "???"), std::string::npos);
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->frameCount, 1u);
    MP3FreeTag(tag);
}

// An ID3v2.4 tag unsynchronised as a whole, its cover last, grows on a write: its frame sizes
// stay sync-safe and TagLib reads the whole cover.
TEST(ID3v2, UnsynchronisedV24TagThatGrowsKeepsSyncSafeSizes)
{
    Bytes cover(3000);
    for (size_t i = 0; i < cover.size(); ++i)
        cover[i] = uint8_t(i % 7 == 0 ? 0xFF : i);
    const Bytes apic = Bytes{0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0} + cover;
    const Bytes unsynced = mp3::Unsynchronise(apic.data(), apic.size());
    const Bytes audio = Audio(3000);
    TestFile file(Tag(4, 0x80, Frame("TIT2", Text("t"), true) + Frame("APIC", unsynced, true, 0x0002)) + audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->id3v2Incomplete, 0);
    ASSERT_EQ(MP3SetString(tag, kTIT2, std::string(400, 'T').c_str(), -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
    MP3FreeTag(tag);
    const Bytes data = file.Data();
    const size_t at = Find(data, "APIC");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(data[at + 4] & 0x80, 0);
    EXPECT_EQ(mp3::DecodeSyncSafe(&data[at + 4]), unsynced.size() + 0) << "the size is not sync-safe";
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
    if (TagLibCoverLength(file.path)) {
        EXPECT_EQ(TagLibCoverLength(file.path), 3000);
    }
    tag = file.Open();
    ASSERT_NE(tag, nullptr);
    const ID3Frame* frame = korvane::mp3::FindFrame(tag, MP3FrameCode("APIC"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Bytes(frame->data, frame->data + frame->size), apic);
    MP3FreeTag(tag);
}

// An in-place update whose file another program grows between the ID3v2 write and the ID3v1
// write stops there (kMismatchErr): the tag it wrote is put back, and every byte the other
// program wrote stays.
TEST(ID3v2, InPlaceUpdateStopsWhenTheFileGrowsBetweenItsWrites)
{
    Bytes v1(128, 0);
    memcpy(v1.data(), "TAGOld", 6);
    const Bytes original = Tag(3, 0, Frame("TIT2", Text("Old")), 500) + Audio(4000) + v1;
    TestFile file(original);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetString(tag, kTIT2, "New", -1), 0);
    const Bytes other(1000, 'o');
    korvane::tags::SetFileUpdateStepHook(
        [](const char* step, void* path) {
            if (strcmp(step, "write-next") == 0)
                if (FILE* f = fopen(static_cast<std::string*>(path)->c_str(), "ab")) {
                    fwrite(std::string(1000, 'o').data(), 1, 1000, f);
                    fclose(f);
                }
        },
        &file.path);
    EXPECT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v23 | kMediaFileUpdateID3v1, tag), kMismatchErr);
    korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
    MP3FreeTag(tag);
    EXPECT_EQ(file.Data(), original + other);
}

// Files named as temporaries of the song beside it: an update in place removes the one marked by a
// process that is gone, keeps the one marked by a process that runs, and keeps every unmarked one,
// empty or not, whatever process its name holds (those are the user's).
TEST(ID3v2, OnlyMarkedTemporariesOfGoneWritersAreRemoved)
{
    TestFile file(Tag(3, 0, Frame("TIT2", Text("Old")), 500) + Audio(3000));
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string folder = file.path.substr(0, file.path.rfind('/') + 1);
    const std::string name = file.path.substr(folder.size());
    const std::string gone = folder + "." + name + "-" + std::to_string(child) + "-0badcafe";
    const std::string running = folder + "." + name + "-1-0badcafe";
    const std::string unmarkedEmpty = file.path + "-" + std::to_string(child) + "-0badcafe";
    const std::string unmarked = folder + "." + name + "-" + std::to_string(child) + "-1a2b3c4d";
    for (const std::string* each : {&gone, &running, &unmarkedEmpty})
        WriteFile(*each, {});
    WriteFile(unmarked, Bytes(100, 'u'));
    const std::string goneMark = "1"; // the mark of earlier versions names no process
    const std::string runningMark = korvane::tags::OwnTempMark();
    if (setxattr(gone.c_str(), korvane::tags::kUpdateTempAttribute, goneMark.data(), goneMark.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    ASSERT_EQ(setxattr(running.c_str(), korvane::tags::kUpdateTempAttribute, runningMark.data(), runningMark.size(), 0),
              0);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetString(tag, kTIT2, "New", -1), 0); // fits the old room: written in place
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
    MP3FreeTag(tag);
    EXPECT_NE(access(gone.c_str(), F_OK), 0) << "the temporary of a process that is gone is still there";
    EXPECT_EQ(access(running.c_str(), F_OK), 0) << "the temporary of a running process was removed";
    EXPECT_EQ(access(unmarkedEmpty.c_str(), F_OK), 0) << "an unmarked file was removed";
    EXPECT_EQ(access(unmarked.c_str(), F_OK), 0) << "an unmarked file was removed";
}

#if KORVANE_TEST_TAGLIB
#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>
#endif

// ID3v2.4 tags as TagLib writes them by default (sync-safe sizes, 1 KB of padding), with a
// long comment or a cover last: every mode of update writes them, TagLib reads every frame
// back, and the audio is unchanged.
TEST(ID3v2, TagLibTagsAreWrittenInEveryMode)
{
#if KORVANE_TEST_TAGLIB
    const Bytes audio = Audio(6000);
    for (const bool cover : {false, true}) {
        for (const uint32_t options : {kMediaFileUpdateKeepTagVersions, kMediaFileUpdateID3v22, kMediaFileUpdateID3v23,
                                       kMediaFileUpdateID3v24}) {
            SCOPED_TRACE(std::to_string(cover) + " " + std::to_string(options));
            TestFile file(audio);
            {
                TagLib::MPEG::File f(file.path.c_str(), false);
                TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
                tag->setTitle("Title");
                tag->setArtist("Artist");
                if (cover) {
                    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
                    picture->setMimeType("image/jpeg");
                    picture->setPicture(TagLib::ByteVector(1000, '\x7f'));
                    tag->addFrame(picture);
                } else {
                    tag->setComment(TagLib::String(std::string(200, 'c')));
                }
                ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
            }
            MP3Tag* tag = file.Open();
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->id3v2Incomplete, 0);
            ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TALB"), "Album", -1), 0);
            ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), options, tag), 0);
            MP3FreeTag(tag);
            const Bytes data = file.Data();
            EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
            TagLib::MPEG::File f(file.path.c_str(), false);
            ASSERT_NE(f.ID3v2Tag(), nullptr);
            EXPECT_EQ(f.ID3v2Tag()->title().to8Bit(), "Title");
            EXPECT_EQ(f.ID3v2Tag()->artist().to8Bit(), "Artist");
            EXPECT_EQ(f.ID3v2Tag()->album().to8Bit(), "Album");
            if (cover) {
                EXPECT_EQ(TagLibCoverLength(file.path), 1000);
            } else {
                EXPECT_EQ(f.ID3v2Tag()->comment().to8Bit(), std::string(200, 'c'));
            }
        }
    }
#else
    if (!korvane::test::HavePeers(korvane::test::kTagLib))
        GTEST_SKIP() << "TagLib is not installed";
#endif
}

// A comment with an empty description and a text outside ISO-8859-1, read from a 2.4 tag in
// UTF-8, is written into a 2.3 tag in UTF-16 with a byte-order mark before each text, the
// empty one too: ffprobe lists it.
TEST(ID3v2, EmptyUTF16DescriptionKeepsItsByteOrderMark)
{
    if (access("/usr/bin/ffprobe", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffprobe is missing";
    const Bytes comm = Bytes{3, 'e', 'n', 'g', 0} + Bytes{0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC};
    TestFile file(Tag(4, 0, Frame("TIT2", Text("t"), true) + Frame("COMM", comm, true), 100) + Audio(20000));
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateID3v23, tag), 0);
    MP3FreeTag(tag);
    const Bytes data = file.Data();
    const size_t at = Find(data, "COMM");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(Bytes(data.begin() + long(at) + 10, data.begin() + long(at) + 20),
              (Bytes{1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE}));
    const std::string probe = korvane::test::RunCommand(
        "/usr/bin/ffprobe -v error -show_entries format_tags -of default=nw=1 '" + file.path + "' 2>&1");
    EXPECT_NE(probe.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << probe;
}

// A file whose name takes the whole of a folder entry (255 bytes) is rewritten through a
// temporary whose name fits beside it, and a stale one of a gone writer is still found.
TEST(ID3v2, FileWithTheLongestNameIsRewritten)
{
    korvane::test::TempDir dir;
    const std::string path = (dir / (std::string(251, 'n') + ".mp3")).string();
    const Bytes audio = Audio(3000);
    WriteFile(path, Tag(3, 0, Frame("TIT2", Text("Old"))) + audio);
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
    ASSERT_EQ(MP3SetString(tag, kTIT2, std::string(3000, 'N').c_str(), -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateID3v23, tag), 0);
    MP3FreeTag(tag);
    const Bytes data = ReadFile(path);
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary was left";
}

// ---------------------------------------------------------------------------------------
// Frame IDs written and the conversions between the versions, read by TagLib and mutagen.

#if KORVANE_TEST_TAGLIB
#include <taglib/commentsframe.h>
#endif

namespace
{

// The frame IDs of the ID3v2 tag at the start of data as its bytes hold them (a byte that is
// not a capital or a digit shows as '.'). Frame sizes of 2.4 are read sync-safe.
std::string WrittenFrameIDs(const Bytes& data)
{
    const size_t end = TagLength(data);
    const bool wide = end && data[3] >= 3;
    const size_t header = wide ? 10 : 6;
    std::string ids;
    for (size_t at = 10; end && at + header <= end && data[at] != 0;) {
        const uint8_t* h = data.data() + at;
        for (size_t i = 0; i < (wide ? 4u : 3u); ++i)
            ids += (h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9') ? char(h[i]) : '.';
        ids += ' ';
        const uint32_t size = !wide          ? uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5]
                              : data[3] == 4 ? mp3::DecodeSyncSafe(h + 4)
                                             : uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
        at += header + size;
    }
    return ids;
}

// Frame texts as mutagen reads them, one line per file: "ID=text" for each of `ids` the tag
// holds, "-" without mutagen (one run for every file).
std::vector<std::string> MutagenTexts(const std::vector<std::string>& paths, const std::string& ids)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen))
        return std::vector<std::string>(paths.size(), "-");
    std::string command = "/usr/bin/python3 -c \"import sys, mutagen.id3 as m\nfor p in sys.argv[1:]:\n"
                          "    t = m.ID3(p)\n"
                          "    print(' '.join(k + '=' + str(t[k]) for k in '" +
                          ids + "'.split(',') if k in t))\"";
    for (const std::string& p : paths)
        command += " '" + p + "'";
    std::vector<std::string> lines;
    std::istringstream out(korvane::test::RunCommand(command + " 2>&1"));
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    lines.resize(paths.size());
    return lines;
}

// The first text of a frame as TagLib reads it ("-" without TagLib).
std::string TagLibText(const std::string& path, const char* id)
{
#if KORVANE_TEST_TAGLIB
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag || tag->frameListMap()[id].isEmpty())
        return "";
    return tag->frameListMap()[id].front()->toString().to8Bit(true);
#else
    (void)path;
    (void)id;
    korvane::test::HavePeers(korvane::test::kTagLib);
    return "-";
#endif
}

std::string MediaFileText(MediaFileRef ref, MediaFileDataID id)
{
    char* text = nullptr;
    const OSStatus err = MediaFileCopyString(ref, id, &text);
    std::string s = err ? "<" + std::to_string(err) + ">" : text;
    free(text);
    return s;
}

// Sets data IDs through the media file layer and writes the file with `options`.
void UpdateThroughMediaFile(const std::string& path, const std::vector<std::pair<MediaFileDataID, std::string>>& values,
                            MediaFileUpdateOptions options)
{
    MediaFileUtilitiesInitialize();
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
    for (const auto& [id, text] : values)
        ASSERT_EQ(MediaFileSetString(ref, id, text.c_str()), noErr) << id;
    EXPECT_EQ(MediaFileUpdate(ref, options), noErr);
    MediaFileClose(ref);
}

struct SortField {
    MediaFileDataID id;
    const char* text;
};
const SortField kSorts[] = {{kMediaFileDataIDSortName, "Name, The"},
                            {kMediaFileDataIDSortAlbum, "Album, The"},
                            {kMediaFileDataIDSortArtist, "Artist, The"},
                            {kMediaFileDataIDSortComposer, "Composer, The"},
                            {kMediaFileDataIDSortAlbumArtist, "Band, The"}};
const char kSortsByMutagen[] = "TSOT=Name, The TSOA=Album, The TSOP=Artist, The TSOC=Composer, The TSO2=Band, The";

// Reads the five sorts (and the sort order, which is the sort artist) back through the media
// file layer.
void ExpectSortsRead(const std::string& path)
{
    MediaFileUtilitiesInitialize();
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
    for (const SortField& sort : kSorts)
        EXPECT_EQ(MediaFileText(ref, sort.id), sort.text) << sort.id;
    EXPECT_EQ(MediaFileText(ref, kMediaFileDataIDSortOrder), "Artist, The");
    MediaFileClose(ref);
}

// A 2.3 or 2.4 file of the title, the five sorts and the album: the audio as it was, every
// frame under its valid ID, TagLib listing every frame, and the fields reading the sorts.
void ExpectSortsWritten(const std::string& path, const Bytes& audio)
{
    const Bytes data = ReadFile(path);
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
    EXPECT_EQ(WrittenFrameIDs(data), "TIT2 TSOT TSOA TSOP TSOC TSO2 TALB ");
    const std::string taglib = TagLibFrameIDs(path);
    if (taglib != "-") {
        EXPECT_EQ(taglib, "TIT2 TSOT TSOA TSOP TSOC TSO2 TALB ");
    }
    ExpectSortsRead(path);
}

// mutagen reads the frames `ids` of every file as `expected` (one run for all).
void ExpectMutagenReads(const std::vector<std::unique_ptr<TestFile>>& files, const std::string& ids,
                        const std::string& expected)
{
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(f->path);
    for (const std::string& line : MutagenTexts(paths, ids)) {
        if (line != "-") {
            EXPECT_EQ(line, expected);
        }
    }
}

} // namespace

// The five sort fields set on a 2.3 and a 2.4 file, then an album set after them: every frame
// is under an ID of capitals and digits, which TagLib lists whole and mutagen reads as
// TSOT, TSOA, TSOP, TSOC, TSO2; written as 2.2 they are TST, TSA, TSP, TSC, TS2.
TEST(ID3v2FrameIDs, SortFieldsAreWrittenUnderValidIDsInEveryVersion)
{
    const Bytes audio = Audio(3000);
    std::vector<std::unique_ptr<TestFile>> files;
    for (uint8_t major : {3, 4}) {
        SCOPED_TRACE(int(major));
        files.push_back(std::make_unique<TestFile>(Tag(major, 0, Frame("TIT2", Text("Title"), major == 4)) + audio));
        const std::string& path = files.back()->path;
        std::vector<std::pair<MediaFileDataID, std::string>> sorts;
        for (const SortField& sort : kSorts)
            sorts.emplace_back(sort.id, sort.text);
        UpdateThroughMediaFile(path, sorts, kMediaFileUpdateKeepTagVersions);
        UpdateThroughMediaFile(path, {{kMediaFileDataIDAlbum, "Album"}}, kMediaFileUpdateKeepTagVersions);
        EXPECT_EQ(files.back()->Data()[3], major);
        ExpectSortsWritten(path, audio);
        // The sort order and the sort artist are one frame: setting either sets it.
        UpdateThroughMediaFile(path, {{kMediaFileDataIDSortOrder, "Artist, The"}}, kMediaFileUpdateKeepTagVersions);
        EXPECT_EQ(WrittenFrameIDs(files.back()->Data()), "TIT2 TSOT TSOA TSOP TSOC TSO2 TALB ");
    }
    // Written as 2.2, from the 2.4 file.
    files.push_back(std::make_unique<TestFile>(files.back()->Data()));
    UpdateThroughMediaFile(files.back()->path, {}, kMediaFileUpdateID3v22);
    const Bytes data = files.back()->Data();
    EXPECT_EQ(WrittenFrameIDs(data), "TT2 TST TSA TSP TSC TS2 TAL ");
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
    ExpectSortsRead(files.back()->path);
    ExpectMutagenReads(files, "TSOT,TSOA,TSOP,TSOC,TSO2", kSortsByMutagen);
}

// Files written by earlier builds hold the sorts under the 3-character ID and a zero byte
// ("TST\0"), at which other readers stop: the fields read them, and a rewrite puts them under
// their valid IDs, so that TagLib reads every frame behind them. Of the sort artist held both
// ways only the first frame stays; a frame of another ID with a zero byte is left out, told
// once.
TEST(ID3v2FrameIDs, OldSpellingsAreReadAndWrittenUnderValidIDs)
{
    const Bytes audio = Audio(3000);
    const Bytes frames = Frame("TIT2", Text("Title")) + Frame("TST\0", Text("Name, The")) +
                         Frame("TSA\0", Text("Album, The")) + Frame("TSP\0", Text("Artist, The")) +
                         Frame("TSC\0", Text("Composer, The")) + Frame("TS2\0", Text("Band, The")) +
                         Frame("XYZ\0", Text("odd")) + Frame("TSOP", Text("Other")) + Frame("TALB", Text("Album"));
    static std::vector<std::string> notices;
    std::vector<std::unique_ptr<TestFile>> files;
    for (MediaFileUpdateOptions options : {kMediaFileUpdateID3v23, kMediaFileUpdateID3v24}) {
        SCOPED_TRACE(options);
        files.push_back(std::make_unique<TestFile>(Tag(3, 0, frames) + audio));
        const std::string& path = files.back()->path;
        ExpectSortsRead(path);
        notices.clear();
        MediaFileSetNoticeProc([](const char*, const char* text) { notices.emplace_back(text); });
        UpdateThroughMediaFile(path, {}, options);
        MediaFileSetNoticeProc(nullptr);
        const std::string version = options == kMediaFileUpdateID3v23 ? "3" : "4";
        const std::vector<std::string> expected = {
            "The frame \"XYZ\" has no valid ID in ID3v2." + version + " and was left out of the tag.",
            "The frame \"TSOP\" repeats a frame of its ID in ID3v2." + version + " and was left out of the tag."};
        EXPECT_EQ(notices, expected);
        ExpectSortsWritten(path, audio);
    }
    ExpectMutagenReads(files, "TSOT,TSOA,TSOP,TSOC,TSO2,TALB", std::string(kSortsByMutagen) + " TALB=Album");
}

// An iTunes ID3v2.2 tag (title, sort name, comment, cover) written as 2.3 and as 2.4: TagLib
// reads the comment and the cover, and no written ID holds a byte other than capitals and
// digits.
TEST(ID3v2FrameIDs, ITunesV22TagConvertsToFramesEveryReaderTakes)
{
    Bytes cover(500);
    for (size_t i = 0; i < cover.size(); ++i)
        cover[i] = uint8_t(i * 13 + 5);
    const Bytes source = Tag(2, 0,
                             Frame22("TT2", Text("Title")) + Frame22("TST", Text("Title, The")) +
                                 Frame22("COM", Bytes{0, 'e', 'n', 'g', 0, 'N', 'i', 'c', 'e'}) +
                                 Frame22("PIC", Bytes{0, 'J', 'P', 'G', 3, 0} + cover)) +
                         Audio(3000);
    for (uint32_t options : {kMediaFileUpdateID3v23, kMediaFileUpdateID3v24}) {
        SCOPED_TRACE(options);
        TestFile file(source);
        MP3Tag* tag = file.Open();
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), options, tag), 0);
        MP3FreeTag(tag);
        EXPECT_EQ(WrittenFrameIDs(file.Data()), "TIT2 TSOT COMM APIC ");
        const std::string taglib = TagLibFrameIDs(file.path);
        if (taglib != "-") {
            EXPECT_EQ(taglib, "TIT2 TSOT COMM APIC ");
            EXPECT_EQ(TagLibText(file.path, "COMM"), "Nice");
            EXPECT_EQ(TagLibText(file.path, "TSOT"), "Title, The");
            EXPECT_EQ(TagLibCoverLength(file.path), long(cover.size()));
        }
    }
}

// The date between the versions. Written as 2.2, a year held only in TDRC (as mutagen, TagLib
// and ffmpeg write 2.4 tags) goes into TYE, and TIPL into IPL; written as 2.4, TDAT and TIME
// are folded into TDRC, as TagLib reads the 2.3 tag, and TYER stays beside it.
TEST(ID3v2FrameIDs, ConversionsKeepTheDateAndTheInvolvedPeople)
{
    const Bytes audio = Audio(3000);
    // mutagen folds TIME into a time with seconds, where TagLib and this library write none.
    auto minutes = [](std::vector<std::string> lines) {
        for (std::string& line : lines)
            line = std::regex_replace(line, std::regex("( [0-9][0-9]:[0-9][0-9]):00$"), "$1");
        return lines;
    };

    // 2.4 tags (mutagen, TagLib and ffmpeg write the date only in TDRC) to 2.2: mutagen reads
    // the date and the involved people as before.
    const Bytes people = Bytes{0} + Bytes{'p', 'r', 'o', 'd', 'u', 'c', 'e', 'r', 0, 'X', 0};
    const struct {
        const char* tdrc;
        const char* ids;
    } v24Cases[] = {{"2001", "TT2 TYE IPL "}, {"2001-02-03T10:30", "TT2 TYE TDA TIM IPL "}};
    for (const auto& c : v24Cases) {
        SCOPED_TRACE(c.tdrc);
        TestFile v24(
            Tag(4, 0,
                Frame("TIT2", Text("Title"), true) + Frame("TDRC", Text(c.tdrc), true) + Frame("TIPL", people, true)) +
            audio);
        const std::string taglibBefore = TagLibText(v24.path, "TDRC");
        const std::vector<std::string> mutagenBefore = MutagenTexts({v24.path}, "TIPL,TDRC");
        MP3Tag* tag = v24.Open();
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(MP3SetTagFromPath(v24.path.c_str(), kMediaFileUpdateID3v22, tag), 0);
        MP3FreeTag(tag);
        EXPECT_EQ(WrittenFrameIDs(v24.Data()), c.ids);
        tag = v24.Open();
        ASSERT_NE(tag, nullptr);
        int32_t year = 0;
        EXPECT_EQ(MP3GetYear(tag, &year), 0);
        EXPECT_EQ(year, 2001);
        char* involved = nullptr;
        ASSERT_EQ(MP3CopyInvolvedPeopleText(tag, 3, &involved), 0);
        EXPECT_STREQ(involved, "producer=X");
        free(involved);
        MP3FreeTag(tag);
        // TagLib takes only the year of a 2.2 tag (it has no date of TDA and TIM).
        if (taglibBefore != "-") {
            EXPECT_EQ(taglibBefore, c.tdrc);
            EXPECT_EQ(TagLibText(v24.path, "TDRC"), "2001");
        }
        EXPECT_EQ(minutes(MutagenTexts({v24.path}, "TIPL,TDRC")), minutes(mutagenBefore));
    }

    // 2.3 tags to 2.4: both peers read the date of the 2.4 tag as they read that of the 2.3
    // tag (they fold TDAT and TIME of four digits into it themselves).
    const struct {
        Bytes frames;
        const char* ids;
        const char* date;
    } cases[] = {
        {Frame("TYER", Text("2003")) + Frame("TDAT", Text("0504")), "TIT2 TDRC TYER ", "2003-04-05"},
        {Frame("TYER", Text("2003")) + Frame("TDAT", Text("0504")) + Frame("TIME", Text("1030")), "TIT2 TDRC TYER ",
         "2003-04-05T10:30"},
        {Frame("TYER", Text("2003")), "TIT2 TDRC TYER ", "2003"},
        // A TDAT that is no date of four digits is left as it is, and so is a TIME without a date.
        {Frame("TYER", Text("2003")) + Frame("TDAT", Text("12")) + Frame("TIME", Text("1030")),
         "TIT2 TDRC TYER TDAT TIME ", "2003"},
    };
    std::vector<std::unique_ptr<TestFile>> files;
    std::vector<std::string> paths, taglibBefore;
    for (const auto& c : cases) {
        files.push_back(std::make_unique<TestFile>(Tag(3, 0, Frame("TIT2", Text("Title")) + c.frames) + audio));
        paths.push_back(files.back()->path);
        taglibBefore.push_back(TagLibText(paths.back(), "TDRC"));
    }
    const std::vector<std::string> mutagenBefore = minutes(MutagenTexts(paths, "TDRC"));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].date);
        MP3Tag* tag = files[i]->Open();
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(MP3SetTagFromPath(paths[i].c_str(), kMediaFileUpdateID3v24, tag), 0);
        MP3FreeTag(tag);
        const Bytes data = files[i]->Data();
        EXPECT_EQ(WrittenFrameIDs(data), cases[i].ids);
        EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
        if (taglibBefore[i] != "-") {
            EXPECT_EQ(TagLibText(paths[i], "TDRC"), cases[i].date);
            EXPECT_EQ(TagLibText(paths[i], "TDRC"), taglibBefore[i]);
        }
    }
    EXPECT_EQ(minutes(MutagenTexts(paths, "TDRC")), mutagenBefore);
}

// A frame under a printable ID of other characters ("Txyz") is kept, behind every other frame:
// TagLib stops reading at it, and an album set after it is still read by both peers.
TEST(ID3v2FrameIDs, UnusualIDsAreWrittenLast)
{
    const Bytes audio = Audio(3000);
    TestFile file(Tag(3, 0, Frame("TIT2", Text("Title")) + Frame("Txyz", Text("odd")) + Frame("TPE1", Text("A"))) +
                  audio);
    MP3Tag* tag = file.Open();
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(MP3SetString(tag, kTALB, "Album", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
    MP3FreeTag(tag);
    const Bytes data = file.Data();
    EXPECT_EQ(WrittenFrameIDs(data), "TIT2 TPE1 TALB T... ");
    EXPECT_NE(Find(data, "Txyz"), std::string::npos);
    EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
    ExpectPeersList(file.path, "TIT2 TPE1 TALB ");
}

// An ID3v2.4 header whose footer flag is set with no footer behind the declared end ("3DI"
// there is one): the ten bytes behind the tag belong to what follows, here the audio, which an
// update keeps byte for byte; with a footer, the footer goes with the old tag.
TEST(ID3v2, FooterFlagWithoutFooterClaimsNothingBehindTheTag)
{
    const Bytes audio = Audio(4000);
    const Bytes frames = Frame("TIT2", Text("Title"), false);
    Bytes footer = {'3', 'D', 'I', 4, 0, 0x10};
    PutSize(footer, uint32_t(frames.size()), true);
    for (bool withFooter : {false, true}) {
        SCOPED_TRACE(withFooter ? "a footer" : "no footer");
        TestFile file(Tag(4, 0x10, frames) + (withFooter ? footer : Bytes()) + audio);
        MP3Tag* tag = file.Open();
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->audioOffset, 10 + frames.size() + (withFooter ? 10 : 0));
        ASSERT_EQ(MP3SetString(tag, kTALB, "Album", -1), 0);
        ASSERT_EQ(MP3SetTagFromPath(file.path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
        MP3FreeTag(tag);
        const Bytes data = file.Data();
        EXPECT_EQ(Bytes(data.begin() + long(TagLength(data)), data.end()), audio);
    }
}
