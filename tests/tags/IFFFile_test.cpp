// AIFF and WAVE files built chunk by chunk: the walk and its refusals, Broadcast-Wave
// fields, the embedded ID3 chunk, and the in-place rewrite of both chunks (what moves,
// what must not change, and the container size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "IFFTestSupport.h"
#include "support/Fixtures.h"
#include "tags/MediaFile.h"
#include "tags/iff/IFFFile.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"

using namespace ifftest;
using korvane::test::TempDir;

namespace
{

// Each test writes a built file into the temporary folder with Write, opens it with Open, edits it
// through the handle, and then compares the bytes on disk as well as the values read after a
// reopen. The handle in `file` is shared by all helpers and has one owner at a time: whoever
// closes it by hand must also set it to null.
class IFFFileTest : public ::testing::Test
{
  protected:
    // Runs after a failed ASSERT too, so a test may return early with the handle still open.
    void TearDown() override
    {
        if (file)
            IFFClose(file);
    }

    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        fs::path p = dir / name;
        WriteFile(p, bytes);
        return p;
    }

    // Closes the handle of an earlier call first, so a test can call this again after an update
    // and read what really reached the disk. `file` is null before IFFOpen runs, so a refused open
    // leaves nothing for TearDown to close.
    OSStatus Open(const fs::path& p)
    {
        if (file)
            IFFClose(file);
        file = nullptr;
        return IFFOpen(p.c_str(), &file);
    }

    std::string Text(uint32_t id, OSStatus* status = nullptr)
    {
        char* text = nullptr;
        OSStatus st = IFFCopyString(file, id, &text);
        if (status)
            *status = st;
        std::string out = st == 0 && text ? text : "<none>";
        free(text);
        return out;
    }

    // The sound chunk's body of a file, the bytes no update may change.
    static Bytes Sound(const Bytes& bytes)
    {
        // WAVE keeps its sound in "data" and AIFF in "SSND", so trying one and then the other
        // serves both kinds without a flag.
        Bytes data = ChunkBody(bytes, "data");
        return data.empty() ? ChunkBody(bytes, "SSND") : data;
    }

    // Walks the file and checks the container size against the real extent.
    static void ExpectWellFormed(const Bytes& bytes, std::vector<FoundChunk>* chunks = nullptr)
    {
        std::vector<FoundChunk> local;
        uint32_t containerSize = 0;
        // A failed ASSERT returns from this helper only, not from the test that called it. Tests
        // that index into the chunk list therefore check its size or its last ID with an ASSERT of
        // their own, or rely on the walk having worked.
        ASSERT_TRUE(Walk(bytes, chunks ? chunks : &local, &containerSize));
        // The container size leaves out its own eight header bytes, the four of the ID and the
        // four of the size.
        EXPECT_EQ(containerSize, bytes.size() - 8);
    }

    TempDir dir;
    // Null means that no handle is open; Open and TearDown both rely on that.
    IFFFile* file = nullptr;
};

// ---------------------------------------------------------------------------------------
// Broadcast-Wave

TEST_F(IFFFileTest, NewBextChunkIsAppendedInTheFilesByteOrder)
{
    // The expected raw bytes of two numbers: the chunk size 604, which is 0x025C, and the version
    // 1. WAVE stores the low byte first, AIFF the high byte first.
    struct Case {
        bool wave;
        uint8_t size[4];
        uint8_t version[2];
    };
    for (const Case& c : {Case{true, {0x5C, 0x02, 0, 0}, {1, 0}}, Case{false, {0, 0, 0x02, 0x5C}, {0, 1}}}) {
        SCOPED_TRACE(c.wave ? "WAVE" : "AIFF");
        const Bytes before = PlainFile(c.wave);
        fs::path p = Write(c.wave ? "a.wav" : "a.aif", before);
        ASSERT_EQ(Open(p), 0);
        EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "<none>");
        ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFDescription, "Take 3"), 0);
        ASSERT_EQ(IFFUpdate(file), 0);
        IFFClose(file);
        // Without this the next Open would close the same handle a second time.
        file = nullptr;

        const Bytes after = ReadFile(p);
        // 612 is the 8-byte chunk header plus a body of 604: 602 bytes of fixed fields and the two
        // bytes CR LF of an empty coding history.
        ASSERT_EQ(after.size(), before.size() + 612);
        std::vector<FoundChunk> chunks;
        ExpectWellFormed(after, &chunks);
        ASSERT_EQ(chunks.back().id, "bext");
        EXPECT_EQ(chunks.back().offset, before.size()) << "appended at the end";
        // The size field follows the four ID bytes of the new chunk, which starts where the old
        // file ended.
        EXPECT_EQ(memcmp(after.data() + before.size() + 4, c.size, 4), 0);
        EXPECT_EQ(memcmp(after.data(), before.data(), 4), 0);
        EXPECT_EQ(GetSize(after.data() + 4, c.wave), GetSize(before.data() + 4, c.wave) + 612);
        const Bytes body = ChunkBody(after, "bext");
        ASSERT_EQ(body.size(), 604u);
        // Seven bytes are compared, the six letters and the zero after them, so the test also sees
        // that the field is padded. The explicit length keeps the zero in the expected string.
        EXPECT_EQ(std::string(body.begin(), body.begin() + 7), std::string("Take 3\0", 7));
        EXPECT_EQ(body[346], c.version[0]);
        EXPECT_EQ(body[347], c.version[1]);
        EXPECT_EQ(body[602], '\r');
        EXPECT_EQ(body[603], '\n');
        EXPECT_EQ(Sound(after), Sound(before));
        // The comparison starts at byte 8 because bytes 4 to 7 hold the container size, the one
        // part of the old file that has to change.
        EXPECT_TRUE(std::equal(before.begin() + 8, before.end(), after.begin() + 8)) << "only appended";

        ASSERT_EQ(Open(p), 0);
        EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "Take 3");
        // The history was never set, yet it reads back as a single line ending, since that is what
        // the new body was given.
        EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), "\r\n");
    }
}

// Nothing is written to disk here; the values come back from the body held by the open handle. A
// text that fills its field leaves no room for a closing zero, so reading has to stop at the
// field's width: 300 letters set as the description read back as 256 and do not run on into the
// originator.
TEST_F(IFFFileTest, TextFieldsAreCutAtTheirWidthAndZeroPadded)
{
    ASSERT_EQ(Open(Write("a.wav", PlainFile(true))), 0);
    const std::string forty(40, 'x');
    struct Case {
        uint32_t id;
        std::string text;
        std::string expected;
    } cases[] = {
        {kMediaFileDataIDBWFDescription, std::string(300, 'd'), std::string(256, 'd')},
        {kMediaFileDataIDBWFOriginator, forty, std::string(32, 'x')},
        {kMediaFileDataIDBWFOriginatorReference, "REF-1", "REF-1"},
        {kMediaFileDataIDBWFOriginatorDate, "2024-05-06 extra", "2024-05-06"},
        {kMediaFileDataIDBWFOriginatorTime, "12:34:56", "12:34:56"},
    };
    // All fields are set on one handle and stay set, so the later checks can tell whether writing
    // one field spilled into the next.
    for (const Case& c : cases) {
        ASSERT_EQ(IFFSetString(file, c.id, c.text.c_str()), 0);
        EXPECT_EQ(Text(c.id), c.expected) << c.id;
    }
    // A shorter text leaves nothing of the longer one behind.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFOriginator, "ab"), 0);
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginator), "ab");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginatorReference), "REF-1") << "neighbours untouched";
    // Bytes are kept as they are, not converted.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFDescription, "caf\xC3\xA9"), 0);
    // The last letter is two bytes in UTF-8. A conversion to a one-byte character set would store
    // a different byte and fail here.
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "caf\xC3\xA9");
}

TEST_F(IFFFileTest, CodingHistoryGetsCRLFLineEndings)
{
    // The chunk size is 602 plus the stored text, rounded up to an even number. "abc" becomes 5
    // bytes with its line ending, so 607 is rounded to 608; the second text becomes 16 bytes and
    // gives 618. Lone CR, lone LF and CR LF each turn into one CR LF, and a text that already ends
    // in a line break does not get another.
    struct Case {
        std::string text;
        std::string stored;
        uint32_t chunkSize;
    } cases[] = {
        {"abc", "abc\r\n", 608},
        {"A=PCM\nF=48000\n", "A=PCM\r\nF=48000\r\n", 618},
        {"one\rtwo\r\n", "one\r\ntwo\r\n", 612},
        {"", "\r\n", 604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fs::path p = Write("h.wav", PlainFile(true));
        ASSERT_EQ(Open(p), 0);
        ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFCodingHistory, c.text.c_str()), 0);
        EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), c.stored);
        ASSERT_EQ(IFFUpdate(file), 0);
        const Bytes body = ChunkBody(ReadFile(p), "bext");
        ASSERT_EQ(body.size(), c.chunkSize);
        EXPECT_EQ(std::string(body.begin() + 602, body.begin() + 602 + long(c.stored.size())), c.stored);
        // The rounding byte belongs to the chunk's body and is counted in its size, so it must be
        // zero. For "abc" this checks byte 607 alone; the other cases have none to check.
        for (size_t i = 602 + c.stored.size(); i < body.size(); ++i)
            EXPECT_EQ(body[i], 0) << i;
    }
}

TEST_F(IFFFileTest, LongCodingHistorySurvivesAShorterFieldOrHistory)
{
    // A bext chunk of another program with a coding history of 1000 bytes.
    Bytes bext(602, 0);
    memcpy(bext.data(), "old description", 15);
    // The version is stored low byte first in a WAVE file, so this makes it 1.
    bext[346] = 1;
    std::string history;
    // Each line is 35 bytes: 32 characters, one digit and CR LF. Fifty of them make a history of
    // 1750 bytes and a body of 2352, far more than a newly made chunk of 604, so a rewrite that
    // assumed the small size would cut it off.
    for (int i = 0; i < 50; ++i)
        history += "A=PCM,F=48000,W=24,M=mono,T=line" + std::to_string(i % 10) + "\r\n";
    bext.insert(bext.end(), history.begin(), history.end());
    const Bytes before = PlainFile(true, {{"bext", bext}});
    fs::path p = Write("long.wav", before);

    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), history);
    // Only a fixed-width field changes, so the chunk must keep its length and the history behind
    // that field must come back whole.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFDescription, "new"), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    Bytes after = ReadFile(p);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(ChunkBody(after, "bext").size(), bext.size());
    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "new");
    EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), history);

    // A new, shorter history shrinks the chunk; the sound stays.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFCodingHistory, "A=PCM"), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    after = ReadFile(p);
    ExpectWellFormed(after);
    // "A=PCM" with CR LF is 7 bytes, and 602 + 7 = 609 is rounded up to 610. The rest of the old
    // history must be gone.
    EXPECT_EQ(ChunkBody(after, "bext").size(), 610u);
    EXPECT_EQ(Sound(after), Sound(before));
    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "new");
    EXPECT_EQ(Text(kMediaFileDataIDBWFCodingHistory), "A=PCM\r\n");
}

// IDs that are not handled as bext fields are passed on to the ID3 side. With no ID3 chunk in the
// file, a known ID such as the year answers "not found", while the UMID is refused as unsupported.
TEST_F(IFFFileTest, UMIDAndOtherIDsGoToTheEmbeddedTag)
{
    ASSERT_EQ(Open(Write("a.wav", PlainFile(true))), 0);
    OSStatus st = 0;
    Text(kMediaFileDataIDBWFUMID, &st);
    EXPECT_EQ(st, kUnsupportedErr) << "not a field of the ID3 column";
    EXPECT_EQ(IFFGetInteger(file, kMediaFileDataIDYear, nullptr), kNotFoundErr);
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(IFFCopyData(file, kMediaFileDataIDArtwork, &data, &size), kNotFoundErr);
    // Reads must not create a body, or a file that was only looked at could gain a chunk at its
    // next update.
    EXPECT_EQ(file->bextBody, nullptr) << "no bext body made by reading";
}

// ---------------------------------------------------------------------------------------
// The embedded ID3 chunk

TEST_F(IFFFileTest, SettersMakeAnID3ChunkAndARefusedSetWritesNothing)
{
    for (bool wave : {true, false}) {
        SCOPED_TRACE(wave ? "WAVE" : "AIFF");
        const Bytes before = PlainFile(wave);
        fs::path p = Write(wave ? "t.wav" : "t.aif", before);
        ASSERT_EQ(Open(p), 0);
        // A data ID the tag cannot hold: refused, and no empty chunk is left to write.
        EXPECT_NE(IFFSetString(file, kMediaFileDataIDBWFUMID, "x"), 0);
        EXPECT_EQ(file->tag, nullptr);
        ASSERT_EQ(IFFUpdate(file), 0);
        EXPECT_EQ(ReadFile(p), before);

        ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, "Song"), 0);
        ASSERT_EQ(IFFSetInteger(file, kMediaFileDataIDYear, 1999), 0);
        ASSERT_EQ(IFFSetInteger(file, kMediaFileDataIDTotalTracks, 9), 0);
        // The total was set to 9 just before, so reading 9 back after the update shows that the
        // "/12" in this text did not replace it.
        ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTrackNumber, "3/12"), 0) << "the number only";
        ASSERT_EQ(IFFUpdate(file), 0);
        const Bytes after = ReadFile(p);
        std::vector<FoundChunk> chunks;
        ExpectWellFormed(after, &chunks);
        EXPECT_EQ(chunks.back().id, "ID3 ");
        const Bytes id3 = ChunkBody(after, "ID3 ");
        ASSERT_GE(id3.size(), 10u);
        // The fourth byte of the block is the major version. A tag made from nothing is written as
        // version 2, unlike one read from a file, which keeps its own version.
        EXPECT_EQ(std::string(id3.begin(), id3.begin() + 4), std::string("ID3\x02", 4)) << "ID3v2.2";
        EXPECT_EQ(Sound(after), Sound(before));

        ASSERT_EQ(Open(p), 0);
        EXPECT_EQ(Text(kMediaFileDataIDTitle), "Song");
        int32_t value = 0;
        EXPECT_EQ(IFFGetInteger(file, kMediaFileDataIDYear, &value), 0);
        EXPECT_EQ(value, 1999);
        EXPECT_EQ(IFFGetInteger(file, kMediaFileDataIDTotalTracks, &value), 0);
        EXPECT_EQ(value, 9);
        EXPECT_EQ(Text(kMediaFileDataIDTrackNumber), "3");
        EXPECT_EQ(IFFSetString(file, kMediaFileDataIDTrackNumber, "seven"), kFormatErr);
    }
}

// The file holds the ID3 chunk, then bext, then LIST, so any change in the length of the tag
// shifts both chunks behind it. The handle has recorded where bext starts, and that record must
// shift as well.
TEST_F(IFFFileTest, GrowingTheID3ChunkMovesTheBextChunkBehindIt)
{
    Bytes bext(604, 0);
    memcpy(bext.data(), "behind", 6);
    bext[346] = 1;
    bext[602] = '\r';
    bext[603] = '\n';
    const Bytes before =
        PlainFile(true, {{"ID3 ", ID3Block(3, {{"TIT2", "short"}})}, {"bext", bext}, {"LIST", Str("INFOxx")}});
    fs::path p = Write("grow.wav", before);
    ASSERT_EQ(Open(p), 0);
    const int64_t bextAt = file->bext.position;
    EXPECT_GT(bextAt, file->id3.position);

    const std::string longTitle(3000, 'T');
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, longTitle.c_str()), 0);
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFOriginator, "desk"), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    const int64_t grownBy = int64_t(ReadFile(p).size()) - int64_t(before.size());
    // The title grows by 2995 characters, from 5 to 3000. The limit is set a little lower so that
    // small differences in how the tag is laid out do not matter.
    EXPECT_GT(grownBy, 2900);
    EXPECT_EQ(file->bext.position, bextAt + grownBy) << "the record follows its chunk";

    // A second update through the same handle uses the moved position.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFOriginatorReference, "ref"), 0);
    // With the old position, this update would look for the bext chunk inside the grown ID3 chunk.
    // The header there would not match, or tag bytes would be overwritten.
    ASSERT_EQ(IFFUpdate(file), 0);

    const Bytes after = ReadFile(p);
    std::vector<FoundChunk> chunks;
    ExpectWellFormed(after, &chunks);
    // Two chunks that PlainFile writes itself, for format and sound, and the three given above.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[2].id, "ID3 ");
    EXPECT_EQ(chunks[3].id, "bext");
    // The handle's position and the walked offset both name the start of the chunk header, not of
    // its body, so they can be compared directly.
    EXPECT_EQ(chunks[3].offset, size_t(bextAt + grownBy));
    EXPECT_EQ(ChunkBody(after, "LIST"), Str("INFOxx"));
    EXPECT_EQ(Sound(after), Sound(before));

    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), longTitle);
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "behind");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginator), "desk");
    EXPECT_EQ(Text(kMediaFileDataIDBWFOriginatorReference), "ref");

    // Shrinking moves it back; the file ends up as long as a fresh write would make it.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, "s"), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    const Bytes shrunk = ReadFile(p);
    ExpectWellFormed(shrunk);
    // The title is now four characters shorter than "short", and the two texts added to bext sit
    // in fixed-width fields that do not lengthen it.
    EXPECT_LT(shrunk.size(), before.size());
    EXPECT_EQ(Sound(shrunk), Sound(before));
    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "s");
    EXPECT_EQ(Text(kMediaFileDataIDBWFDescription), "behind");
}

// An odd chunk keeps its odd size in the header and is followed by one byte that is not counted
// there. Without that byte the sound chunk would start at an odd offset, and the walk would
// misread everything behind the tag.
TEST_F(IFFFileTest, OddSizedID3ChunkGetsItsPadByte)
{
    // Chunks in AIFF order with the tag before the sound: every odd size must be padded.
    for (int titleLength = 1; titleLength <= 2; ++titleLength) {
        SCOPED_TRACE(titleLength);
        const Bytes before =
            BuildFile(false, {FormatChunk(false), {"ID3 ", ID3Block(2, {{"TIT2", "ab"}})}, SoundChunk(false, 3000)});
        fs::path p = Write("odd.aif", before);
        ASSERT_EQ(Open(p), 0);
        ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, std::string(size_t(titleLength), 'x').c_str()), 0);
        ASSERT_EQ(IFFUpdate(file), 0);
        const Bytes after = ReadFile(p);
        std::vector<FoundChunk> chunks;
        ExpectWellFormed(after, &chunks);
        ASSERT_EQ(chunks.size(), 3u);
        // With version 2 frames the tag takes 10 bytes for its header, 6 for the frame header, 1
        // for the encoding and then the title: 18 bytes for one letter and 19 for two. Only the
        // second needs the pad byte.
        EXPECT_EQ(chunks[1].size % 2, uint32_t(titleLength % 2 ? 0 : 1)) << "both parities are exercised";
        EXPECT_EQ(Sound(after), Sound(before));
        ASSERT_EQ(Open(p), 0);
        EXPECT_EQ(Text(kMediaFileDataIDTitle), std::string(size_t(titleLength), 'x'));
    }
}

TEST_F(IFFFileTest, LowerCaseID3ChunkIsUpdatedInPlace)
{
    const Bytes before =
        PlainFile(true, {{"id3 ", ID3Block(3, {{"TIT2", "Old"}, {"TALB", "Album"}})}, {"LIST", Str("INFOtail")}});
    fs::path p = Write("lower.wav", before);
    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "Old");
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, "New title"), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    // The second update runs on the same handle and must find the chunk under its lower-case ID
    // again; a search for the upper-case ID alone would append another one.
    ASSERT_EQ(IFFUpdate(file), 0);
    const Bytes after = ReadFile(p);
    std::vector<FoundChunk> chunks;
    ExpectWellFormed(after, &chunks);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2].id, "id3 ");
    EXPECT_EQ(FindChunk(chunks, "ID3 "), nullptr) << "no second ID3 chunk";
    EXPECT_EQ(chunks[3].id, "LIST");
    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "New title");
    EXPECT_EQ(Text(kMediaFileDataIDAlbum), "Album");
}

TEST_F(IFFFileTest, ID3v24ChunkKeepsItsVersionAndEveryFrame)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    MP3SetString(tag, Code("TIT2"), "Title", -1);
    MP3SetString(tag, Code("TDRC"), "2004-05-06T07:08", -1);
    MP3SetCompilation(tag, 1);
    // The length is given because the text has a zero in the middle: 8 + 1 + 7 characters and the
    // closing zero make 17. Measured up to the first zero, it would end after "producer".
    MP3SetString(tag, Code("TIPL"), "producer\0Someone", 17);
    MP3SetString(tag, Code("TSOP"), "Sort", -1);
    std::vector<uint8_t> block;
    ASSERT_EQ(korvane::mp3::BuildID3v2(tag, 4, 0x4000, 0, block), 0);
    MP3FreeTag(tag);
    const Bytes before = PlainFile(false, {{"ID3 ", block}});
    fs::path p = Write("v24.aif", before);

    ASSERT_EQ(Open(p), 0);
    // No field is set, so whatever differs afterwards comes from reading and writing the tag back.
    ASSERT_EQ(IFFUpdate(file), 0);
    const Bytes id3 = ChunkBody(ReadFile(p), "ID3 ");
    ASSERT_GE(id3.size(), 10u);
    EXPECT_EQ(id3[3], 4);
    // Frames that ID3v2.2 has no ID for are all still there.
    const std::string text(id3.begin(), id3.end());
    for (const char* id : {"TIT2", "TDRC", "TCMP", "TIPL", "TSOP"})
        EXPECT_NE(text.find(id), std::string::npos) << id;
    EXPECT_EQ(text.find("???"), std::string::npos) << "no invalid frame IDs";

    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "Title");
    int32_t value = 0;
    EXPECT_EQ(IFFGetInteger(file, kMediaFileDataIDYear, &value), 0);
    EXPECT_EQ(value, 2004);
    EXPECT_EQ(IFFGetInteger(file, kMediaFileDataIDCompilation, &value), 0);
    EXPECT_EQ(value, 1);
    char* people = nullptr;
    EXPECT_EQ(IFFCopyString(file, kMediaFileDataIDInvolvedPeople, &people), 0);
    // A null text turns into npos and so fails the check instead of crashing the test.
    EXPECT_NE(people ? std::string(people).find("Someone") : std::string::npos, std::string::npos);
    free(people);
}

TEST_F(IFFFileTest, UnsynchronisedTagStaysUnsynchronised)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    // Bit 0x80 in the tag header's flags marks an unsynchronised tag: a zero byte is put after an
    // FF that could otherwise be taken, with the byte behind it, for the start of an MPEG frame.
    tag->id3v2Flags = 0x80;
    const char* title = "\xC3\xBF\xC3\xA0 sync"; // ISO-8859-1 bytes FF E0: a false sync without the flag
    MP3SetString(tag, Code("TIT2"), title, -1);
    std::vector<uint8_t> block;
    ASSERT_EQ(korvane::mp3::BuildID3v2(tag, 3, 0x4000, 0, block), 0);
    MP3FreeTag(tag);
    fs::path p = Write("unsync.wav", PlainFile(true, {{"ID3 ", block}}));

    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), title);
    ASSERT_EQ(IFFUpdate(file), 0);
    const Bytes id3 = ChunkBody(ReadFile(p), "ID3 ");
    ASSERT_GE(id3.size(), 10u);
    EXPECT_EQ(id3[3], 3);
    EXPECT_EQ(id3[5] & 0x80, 0x80);
    const uint8_t falseSync[] = {0xFF, 0xE0};
    // The pair FF E0 must not occur anywhere in the block, while the title still reads back
    // unchanged, so the inserted zero has to be taken out again on reading.
    EXPECT_EQ(std::search(id3.begin(), id3.end(), falseSync, falseSync + 2), id3.end());
    ASSERT_EQ(Open(p), 0);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), title);
}

// ---------------------------------------------------------------------------------------
// Refusals: nothing handed out, nothing changed

TEST_F(IFFFileTest, MalformedFilesAreRefusedWithAClearStatus)
{
    Bytes bext(604, 0);
    const Bytes plainWave = PlainFile(true);
    Bytes partialHeader = plainWave;
    partialHeader.insert(partialHeader.end(), {'L', 'I', 'S'});
    Bytes aviForm = plainWave;
    memcpy(aviForm.data() + 8, "AVI ", 4);
    Bytes aiffInRiff = PlainFile(false);
    memcpy(aiffInRiff.data(), "RIFF", 4);
    // In a chunk's braces the third value is the size written in its header, where -1 stands for
    // the true size, and the fourth tells whether an odd body gets its pad byte. The size
    // 0xFFFFFFF0 matters because an end offset worked out in 32 bits would wrap round to a small
    // number and seem to lie inside the file.
    struct Case {
        const char* name;
        Bytes bytes;
        OSStatus expected;
    } cases[] = {
        {"short header", Bytes(plainWave.begin(), plainWave.begin() + 10), kSizeErr},
        {"empty", {}, kSizeErr},
        {"AVI form", aviForm, kUnsupportedErr},
        {"AIFF form in RIFF", aiffInRiff, kUnsupportedErr},
        {"partial chunk header", partialHeader, kSizeErr},
        {"odd last chunk without pad byte", PlainFile(true, {{"LIST", Str("abc"), -1, false}}), kOverrunErr},
        {"chunk past the end", PlainFile(true, {{"LIST", Str("abcd"), 400}}), kOverrunErr},
        {"sound chunk past the end", PlainFile(false, {{"SSND", Str("abcd"), 0xFFFFFFF0}}), kOverrunErr},
        {"two bext chunks", PlainFile(true, {{"bext", bext}, {"bext", bext}}), kDuplicateErr},
        {"two ID3 chunks",
         PlainFile(true, {{"ID3 ", ID3Block(3, {{"TIT2", "a"}})}, {"id3 ", ID3Block(3, {{"TIT2", "b"}})}}),
         kDuplicateErr},
        {"short bext", PlainFile(true, {{"bext", Bytes(100, 0)}}), kUnderrunErr},
        {"empty ID3 chunk", PlainFile(true, {{"ID3 ", {}}}), kUnderrunErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = Write("bad.wav", c.bytes);
        // A marker that is never followed, only compared. IFFOpen is called directly because the
        // Open helper would set the pointer to null first and hide a write to it.
        file = reinterpret_cast<IFFFile*>(0x1);
        EXPECT_EQ(IFFOpen(p.c_str(), &file), c.expected);
        EXPECT_EQ(file, reinterpret_cast<IFFFile*>(0x1)) << "nothing handed out";
        // TearDown would otherwise pass the marker to IFFClose.
        file = nullptr;
        EXPECT_EQ(ReadFile(p), c.bytes);
    }

    // A chunk that holds no ID3 tag at all fails with the parser's status.
    fs::path p = Write("junk.wav", PlainFile(true, {{"ID3 ", Str("not a tag at all")}}));
    // The exact status belongs to the tag parser, so the test asks only that it is not zero.
    EXPECT_NE(Open(p), 0);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(IFFOpen(nullptr, &file), kParamErr);
    EXPECT_EQ(IFFOpen((dir / "missing.wav").c_str(), &file), kOpenErr);
    // On POSIX systems a folder can be opened for reading, so a successful open call alone does
    // not prove that the path is a file.
    EXPECT_EQ(IFFOpen(dir.path().c_str(), &file), kOpenErr) << "a folder";
    // The output pointer is null as well; the status shows that the handle is checked first.
    EXPECT_EQ(IFFCopyString(nullptr, kMediaFileDataIDTitle, nullptr), kBadReferenceErr);
    EXPECT_EQ(IFFSetString(nullptr, kMediaFileDataIDBWFDescription, "x"), kBadReferenceErr);
    EXPECT_EQ(IFFUpdate(nullptr), kBadReferenceErr);
}

TEST_F(IFFFileTest, RefusedUpdatesLeaveTheFileByteIdentical)
{
    // An ID3 chunk whose ID3v2 tag breaks off part-way, with an ID3v1 block behind it: it
    // opens, but writing it back would lose frames.
    Bytes broken = ID3Block(3, {{"TIT2", "first"}, {"TALB", "second"}});
    // The index counts from the end of the block, so this has to happen before the 128 bytes of
    // the ID3v1 block are appended.
    broken[broken.size() - 11] = 0x7F; // the last frame's size now runs past the tag
    Bytes v1(128, 0);
    memcpy(v1.data(), "TAG", 3);
    memcpy(v1.data() + 3, "v1 title", 8);
    broken.insert(broken.end(), v1.begin(), v1.end());
    const Bytes incomplete = PlainFile(true, {{"ID3 ", broken}});
    fs::path p = Write("incomplete.wav", incomplete);
    ASSERT_EQ(Open(p), 0);
    // A valid bext edit is pending next to the tag that cannot be written. The update must settle
    // whether both chunks can be written before it writes either of them.
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFDescription, "x"), 0);
    EXPECT_EQ(IFFUpdate(file), kMalformedErr);
    EXPECT_EQ(ReadFile(p), incomplete) << "not even the bext chunk was written";

    // The file changed behind the handle's back.
    const Bytes plain = PlainFile(true, {{"ID3 ", ID3Block(3, {{"TIT2", "t"}})}});
    p = Write("changed.wav", plain);
    ASSERT_EQ(Open(p), 0);
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, std::string(500, 'n').c_str()), 0);
    // The LIST chunk pushes the ID3 chunk back by 12 bytes, so at the position the handle recorded
    // there is now another chunk's header. Writing there without looking again would destroy it.
    Bytes other = PlainFile(true, {{"LIST", Str("INFO")}, {"ID3 ", ID3Block(3, {{"TIT2", "t"}})}});
    WriteFile(p, other);
    EXPECT_EQ(IFFUpdate(file), kMismatchErr);
    EXPECT_EQ(ReadFile(p), other);
}

TEST_F(IFFFileTest, ReadOnlyFileOpensButRefusesTheUpdate)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file; the refusal cannot be seen";
    const Bytes before = PlainFile(true);
    fs::path p = Write("ro.wav", before);
    chmod(p.c_str(), 0444);
    ASSERT_EQ(Open(p), 0);
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFDescription, "x"), 0);
    // Opening needs read access only; write access is first asked for by the update, and the
    // system's error number is passed on as the status.
    EXPECT_EQ(IFFUpdate(file), EACCES);
    EXPECT_EQ(ReadFile(p), before);
}

TEST_F(IFFFileTest, UpdateWithNothingHeldWritesNothing)
{
    const Bytes before = PlainFile(false);
    fs::path p = Write("n.aif", before);
    ASSERT_EQ(Open(p), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    EXPECT_EQ(ReadFile(p), before);
}

TEST_F(IFFFileTest, WrongContainerSizeIsWrittenFromTheRealExtent)
{
    // One size is too small to hold anything, one is far too large, and one ends inside the 2000
    // bytes of sound. The walk therefore cannot rely on the stored size and must go by the length
    // of the file.
    for (uint32_t wrong : {0u, 0xFFFFFFFFu, 100u}) {
        SCOPED_TRACE(wrong);
        const Bytes before = BuildFile(true, {FormatChunk(true), SoundChunk(true, 2000)}, wrong);
        fs::path p = Write("w.wav", before);
        ASSERT_EQ(Open(p), 0);
        // The handle keeps the stored value as it was read; the right one is worked out when the
        // file is written.
        EXPECT_EQ(file->containerSize, wrong);
        ASSERT_EQ(IFFSetString(file, kMediaFileDataIDTitle, "t"), 0);
        ASSERT_EQ(IFFUpdate(file), 0);
        ExpectWellFormed(ReadFile(p));
        EXPECT_EQ(Sound(ReadFile(p)), Sound(before));
    }
}

TEST_F(IFFFileTest, RewritingTheSameTagKeepsTheFileIdentical)
{
    fs::path p = Write("same.aif", PlainFile(false, {{"ID3 ", ID3Block(3, {{"TIT2", "x"}, {"TPE1", "y"}})}}));
    ASSERT_EQ(Open(p), 0);
    ASSERT_EQ(IFFSetString(file, kMediaFileDataIDBWFDescription, "d"), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    // The comparison starts from the first written file, not from the built one, since the first
    // update adds the bext chunk and may lay the tag out differently.
    const Bytes first = ReadFile(p);
    ASSERT_EQ(Open(p), 0);
    ASSERT_EQ(IFFUpdate(file), 0);
    EXPECT_EQ(ReadFile(p), first);
}

} // namespace

// An ID3 chunk's tag prepared for ID3v2.2 and the MP3 writer's own conversion give one date: a
// TDRC of 2005-06-07 beside a TYER of 2003 is written as TYE 2005 and TDA 0706 both ways, and a
// TDAT of another year or month than TDRC's is left out both ways.
TEST(IFFID3v22Preparation, GivesTheDatesTheMP3WriterGives)
{
    // Builds one ID3v2.4 frame: the ID, the size in four bytes of seven bits each, two flag bytes
    // and an encoding byte of 0, then the text. The size counts the encoding byte, so "2005-06-07"
    // gives 11.
    auto frame = [](const char* id, const std::string& text) {
        Bytes f(id, id + 4);
        const uint32_t n = uint32_t(text.size() + 1);
        f.insert(f.end(), {uint8_t(n >> 21 & 0x7F), uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F),
                           0, 0, 0});
        f.insert(f.end(), text.begin(), text.end());
        return f;
    };
    auto block = [&](std::initializer_list<std::pair<const char*, const char*>> texts) {
        Bytes frames = frame("TIT2", "Title");
        for (const auto& [id, text] : texts) {
            const Bytes f = frame(id, text);
            frames.insert(frames.end(), f.begin(), f.end());
        }
        // The two upper size bytes are fixed at 0, which limits the frames to 16383 bytes. The
        // first case has 16 + 21 + 15 = 52 bytes of frames and so ends in 0, 52.
        Bytes b = {'I', 'D', '3', 4, 0, 0, 0, 0, uint8_t(frames.size() >> 7), uint8_t(frames.size() & 0x7F)};
        b.insert(b.end(), frames.begin(), frames.end());
        return b;
    };
    // TDA and TDAT hold the day and then the month, so 7 June is 0706 and 0102 is 1 February. In
    // the second case the date belongs to 2003, not 2005, and is dropped; in the third its month
    // is not June, and the time goes with it. In the last the years agree and TDRC names no month,
    // so the date stays.
    const struct {
        Bytes block;
        const char* written;
    } cases[] = {
        {block({{"TDRC", "2005-06-07"}, {"TYER", "2003"}}), "TT2=Title TYE=2005 TDA=0706"},
        {block({{"TDRC", "2005"}, {"TYER", "2003"}, {"TDAT", "0102"}}), "TT2=Title TYE=2005"},
        {block({{"TDRC", "2005-06"}, {"TDAT", "0102"}, {"TIME", "1030"}}), "TT2=Title TYE=2005"},
        {block({{"TDRC", "2005"}, {"TYER", "2005"}, {"TDAT", "0102"}}), "TT2=Title TYE=2005 TDA=0102"},
    };

    // The texts of the 2.2 frames of a block as a line: "TT2=Title TYE=2005 ...".
    auto frames22 = [](const void* data, uint32_t size) {
        const auto* d = static_cast<const uint8_t*>(data);
        std::string out;
        // Starts behind the 10-byte tag header and stops at a zero byte, where padding begins, or
        // when no whole 6-byte frame header is left.
        for (uint32_t at = 10; at + 6 <= size && d[at];) {
            const uint32_t n = uint32_t(d[at + 3]) << 16 | uint32_t(d[at + 4]) << 8 | d[at + 5];
            // The text starts at byte 7, after three ID bytes, three size bytes and the encoding
            // byte, so it is one shorter than the size: a TYE frame of size 5 holds four digits. A
            // size of 0 is caught, as n - 1 would wrap round.
            out += (out.empty() ? "" : " ") + std::string(reinterpret_cast<const char*>(d + at), 3) + "=" +
                   std::string(reinterpret_cast<const char*>(d + at + 7), n ? n - 1 : 0);
            at += 6 + n;
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string written[2];
        // The first pass lets the MP3 writer convert the tag by itself; the second prepares it
        // first and then uses the same writer. The tag is parsed anew each time because the
        // preparation works on the tag itself.
        for (int chunk = 0; chunk < 2; ++chunk) {
            MP3Tag* tag = nullptr;
            ASSERT_EQ(MP3GetTagFromMemory(c.block.data(), uint32_t(c.block.size()), 0, &tag), 0);
            if (chunk) {
                ASSERT_EQ(PrepareTagForID3v22(tag), 0);
            }
            void* out = nullptr;
            uint32_t size = 0;
            ASSERT_EQ(MP3SetTagToMemory(tag, kMediaFileUpdateID3v22, &out, &size), 0);
            written[chunk] = frames22(out, size);
            free(out);
            MP3FreeTag(tag);
        }
        EXPECT_EQ(written[0], c.written);
        EXPECT_EQ(written[1], written[0]);
    }
}
