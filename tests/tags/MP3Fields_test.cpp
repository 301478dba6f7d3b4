// MP3 tag fields: text frames, numbers, flags, comments, lyrics and the data-ID dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Gives each test a new tag that lives in memory only, with helpers that look at it from two
// sides: Body returns the stored bytes, while Text and ByID go through the public copy functions.
// Add puts in raw frame bodies, which lets tests build layouts that the setters would not write.
class MP3Fields : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(MP3NewTag(0, &tag), 0); }
    void TearDown() override { MP3FreeTag(tag); }

    // Bytes of the first frame with this code, including the encoding byte. A missing frame and an
    // empty one both give an empty vector, and later frames with the same code are not seen.
    Bytes Body(OSType code)
    {
        for (ID3Frame* f = tag->firstFrame; f; f = f->next)
            if (f->code == code)
                return Bytes(f->data, f->data + f->size);
        return {};
    }
    // A failure comes back as its status in angle brackets, such as "<-6727>", so one string
    // comparison covers both the text and the error.
    std::string Text(OSType code)
    {
        char* text = nullptr;
        OSStatus err = MP3CopyString(tag, code, &text);
        std::string s = err ? "<" + std::to_string(err) + ">" : text;
        free(text);
        return s;
    }
    std::string ByID(uint32_t id)
    {
        char* text = nullptr;
        OSStatus err = MP3CopyStringByID(tag, id, &text);
        std::string s = err ? "<" + std::to_string(err) + ">" : text;
        free(text);
        return s;
    }
    // The assertion leaves only this helper when it fails; the test that called it goes on.
    void Add(OSType code, const Bytes& body, bool append = true)
    {
        ASSERT_EQ(
            ID3SetFrame(tag, append ? 1 : 0, 0, code, nullptr, nullptr, 0, uint32_t(body.size()), body.data(), nullptr),
            0);
    }

    // Created in SetUp and released in TearDown, so tests must not free it.
    MP3Tag* tag = nullptr;
};

constexpr OSType kTIT2 = MP3FrameCode("TIT2");
constexpr OSType kTRCK = MP3FrameCode("TRCK");
constexpr OSType kCOMM = MP3FrameCode("COMM");

} // namespace

TEST_F(MP3Fields, TextFramesAreWrittenLatin1OrUTF16)
{
    ASSERT_EQ(MP3SetString(tag, kTIT2, "Caf\xC3\xA9", -1), 0);
    // Encoding byte 0 is Latin-1, where U+00E9 takes the single byte E9 instead of its two UTF-8
    // bytes.
    EXPECT_EQ(Body(kTIT2), (Bytes{0x00, 'C', 'a', 'f', 0xE9}));
    EXPECT_EQ(tag->firstFrame->kind, kID3FrameKindText);
    ASSERT_EQ(MP3SetString(tag, kTIT2, "\xE2\x82\xAC", -1), 0);
    // The euro sign does not fit Latin-1, so the encoding byte is 1 and a mark of FF FE announces
    // little-endian UTF-16: U+20AC is stored as AC 20.
    EXPECT_EQ(Body(kTIT2), (Bytes{0x01, 0xFF, 0xFE, 0xAC, 0x20}));
    EXPECT_EQ(Text(kTIT2), "\xE2\x82\xAC");
    // The second set replaced the frame instead of adding another.
    EXPECT_EQ(tag->frameCount, 1u);
    EXPECT_EQ(Text(MP3FrameCode("TALB")), "<-6727>");
}

TEST_F(MP3Fields, StringWithFrameIDNamesNewFramesItself)
{
    ASSERT_EQ(MP3SetStringWithFrameID(tag, MP3FrameCode("TXYZ"), "TXYZ", "v", -1), 0);
    ASSERT_EQ(tag->frameCount, 1u);
    EXPECT_EQ(memcmp(tag->firstFrame->id4, "TXYZ", 4), 0);
    // The three-letter name is the four-letter one cut short.
    EXPECT_EQ(memcmp(tag->firstFrame->id3, "TXY", 3), 0);
    EXPECT_EQ(Text(MP3FrameCode("TXYZ")), "v");
}

TEST_F(MP3Fields, YearGoesIntoBothFramesAndReadsTDRCFirst)
{
    ASSERT_EQ(MP3SetYear(tag, 2006), 0);
    EXPECT_EQ(Text(MP3FrameCode("TDRC")), "2006");
    EXPECT_EQ(Text(MP3FrameCode("TYER")), "2006");
    // Changes TDRC alone, so the two frames now disagree and the result shows which one is read.
    // Only the leading year of the full date counts.
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TDRC"), "2004-05-01", -1), 0);
    int32_t year = 0;
    ASSERT_EQ(MP3GetYear(tag, &year), 0);
    EXPECT_EQ(year, 2004);
    // With TDRC gone, the 2006 that MP3SetYear also put into TYER comes back.
    MP3RemoveTagFrame(tag, MP3FrameCode("TDRC"));
    ASSERT_EQ(MP3GetYear(tag, &year), 0);
    EXPECT_EQ(year, 2006);
}

TEST_F(MP3Fields, TrackAndDiskPairsKeepTheOtherHalf)
{
    ASSERT_EQ(MP3SetString(tag, kTRCK, "5/12", -1), 0);
    // -1 keeps a half as it is: "5/12" with (3, -1) becomes "3/12". A 0 for the total drops it
    // together with the slash, so (-1, 0) then leaves "3".
    ASSERT_EQ(MP3SetTrackInfo(tag, 3, -1), 0);
    EXPECT_EQ(Text(kTRCK), "3/12");
    ASSERT_EQ(MP3SetTrackInfo(tag, -1, 0), 0);
    EXPECT_EQ(Text(kTRCK), "3");
    int32_t track = -1, total = -1;
    ASSERT_EQ(MP3GetTrackInfo(tag, &track, &total), 0);
    EXPECT_EQ(track, 3);
    // A total that is not stored reads as 0, with a status of success.
    EXPECT_EQ(total, 0);
    ASSERT_EQ(MP3SetDiskInfo(tag, 1, 2), 0);
    EXPECT_EQ(Text(MP3FrameCode("TPOS")), "1/2");
    // Either output may be null when the caller wants just the other half.
    EXPECT_EQ(MP3GetDiskInfo(tag, nullptr, &total), 0);
    EXPECT_EQ(total, 2);
}

TEST_F(MP3Fields, TempoKeepsItsFraction)
{
    struct {
        double value;
        const char* text;
    } cases[] = {{98.0, "98"}, {98.25, "98.25"}, {98.5, "98.5"}, {120.50, "120.5"}};
    // The loop leaves its last value, 120.5, in the tag, and the reads below depend on that; a new
    // case at the end would change them.
    for (auto& c : cases) {
        ASSERT_EQ(MP3SetBPMFloat(tag, c.value), 0);
        EXPECT_EQ(Text(MP3FrameCode("TBPM")), c.text);
    }
    double bpm = 0;
    int32_t whole = 0;
    ASSERT_EQ(MP3GetBPMFloat(tag, &bpm), 0);
    EXPECT_DOUBLE_EQ(bpm, 120.5);
    ASSERT_EQ(MP3GetBPM(tag, &whole), 0);
    // The whole-number reading drops the fraction instead of rounding up to 121.
    EXPECT_EQ(whole, 120);
}

TEST_F(MP3Fields, CompilationPodcastAndPlayCount)
{
    Boolean flag = 0;
    EXPECT_EQ(MP3GetCompilation(tag, &flag), kNotFoundErr);
    ASSERT_EQ(MP3SetCompilation(tag, 1), 0);
    EXPECT_EQ(Body(MP3FrameCode("TCMP")), (Bytes{0, '1'}));
    ASSERT_EQ(MP3GetCompilation(tag, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(MP3SetCompilation(tag, 0), 0);
    // Clearing the flag removes what the getter looks for, so callers see "not found" and not a
    // stored 0.
    EXPECT_EQ(MP3GetCompilation(tag, &flag), kNotFoundErr);

    EXPECT_EQ(MP3GetPodcast(tag, &flag), kNotFoundErr);
    ASSERT_EQ(MP3SetPodcast(tag, 1), 0);
    EXPECT_EQ(Body(MP3FrameCode("PCST")), (Bytes{0, 0, 0, 0}));
    // Reset so that the 1 expected below can only come from MP3GetPodcast.
    flag = 0;
    ASSERT_EQ(MP3GetPodcast(tag, &flag), 0); // a value of 0 still means podcast
    EXPECT_EQ(flag, 1);

    // Four different bytes, so a setter and getter that disagreed on byte order would give another
    // number.
    ASSERT_EQ(MP3SetPlayCount(tag, 0x01020304), 0);
    uint32_t count = 0;
    ASSERT_EQ(MP3GetPlayCount(tag, &count), 0);
    EXPECT_EQ(count, 0x01020304u);
}

TEST_F(MP3Fields, ArtistFallsBackToBandWhenBlank)
{
    EXPECT_EQ(MP3CopyArtist(tag, nullptr), kNotFoundErr);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE1"), "  ", -1), 0);
    // A blank artist is still returned as it is while there is no band to take its place.
    EXPECT_EQ(ByID(kMediaFileDataIDArtist), "  ");
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE2"), "Band", -1), 0);
    EXPECT_EQ(ByID(kMediaFileDataIDArtist), "Band");
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE1"), "Solo", -1), 0);
    EXPECT_EQ(ByID(kMediaFileDataIDArtist), "Solo");
}

TEST_F(MP3Fields, CommentLayoutAndPlayerFramesAreLeftAlone)
{
    // A player's own frame comes first; the comment accessors pass it by.
    Add(kCOMM, {0, 'e', 'n', 'g', 'i', 'T', 'u', 'n', 'N', 'O', 'R', 'M', 0, ' ', '1'});
    // With only the player's frame present, there is no comment as far as callers can tell.
    EXPECT_EQ(MP3CopyComment(tag, nullptr), kNotFoundErr);
    ASSERT_EQ(MP3SetComment(tag, "hello"), 0);
    ASSERT_EQ(tag->frameCount, 2u);
    // The layout is the encoding byte, three letters of language, a description ended by a zero,
    // then the text. The description is empty here, so its zero follows the language directly.
    EXPECT_EQ(Bytes(tag->lastFrame->data, tag->lastFrame->data + tag->lastFrame->size),
              (Bytes{0, 'e', 'n', 'g', 0, 'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(ByID(kMediaFileDataIDComment), "hello");
    ASSERT_EQ(MP3SetComment(tag, "\xE2\x82\xAC"), 0);
    // In UTF-16 the empty description has its own mark and a two-byte zero, and the text starts
    // with a second mark.
    EXPECT_EQ(Bytes(tag->lastFrame->data, tag->lastFrame->data + tag->lastFrame->size),
              (Bytes{1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 0xAC, 0x20}));
    EXPECT_EQ(ByID(kMediaFileDataIDComment), "\xE2\x82\xAC");
    // An empty text removes our comment frame instead of storing an empty one.
    ASSERT_EQ(MP3SetComment(tag, ""), 0);
    EXPECT_EQ(tag->frameCount, 1u);
    EXPECT_EQ(tag->firstFrame->data[4], 'i'); // the player's frame stays
}

TEST_F(MP3Fields, MalformedCommentsGiveClearStatuses)
{
    Add(kCOMM, {0, 'e', 'n', 'g', 'd', 'e', 's', 'c'}); // description never ends
    EXPECT_EQ(MP3CopyComment(tag, nullptr), kOverrunErr);
    // Removed between the cases because each is meant to meet one malformed frame only.
    MP3RemoveTagFrame(tag, kCOMM);
    // Three bytes cannot hold the encoding byte and the three-letter language.
    Add(kCOMM, {0, 'e', 'n'});
    EXPECT_EQ(MP3CopyComment(tag, nullptr), kSizeErr);
    MP3RemoveTagFrame(tag, kCOMM);
    // Encoding bytes run from 0 to 3 in ID3v2, so 9 names no encoding.
    Add(kCOMM, {9, 'e', 'n', 'g', 0});
    EXPECT_EQ(MP3CopyComment(tag, nullptr), kMalformedErr);
}

TEST_F(MP3Fields, LyricsAreStoredWithLineFeeds)
{
    ASSERT_EQ(MP3SetLyrics(tag, "one\r\ntwo\rthree"), 0);
    Bytes body = Body(MP3FrameCode("USLT"));
    // Skips the encoding byte, the three-letter language and the one-byte zero of an empty
    // description. The CR LF pair has become a single line feed, not two.
    EXPECT_EQ(std::string(body.begin() + 5, body.end()), "one\ntwo\nthree");
    char* text = nullptr;
    // With 2 as the argument the line breaks come back as CR LF, although line feeds are stored.
    ASSERT_EQ(MP3CopyLyrics(tag, 2, &text), 0);
    EXPECT_STREQ(text, "one\r\ntwo\r\nthree");
    free(text);
}

TEST_F(MP3Fields, DispatchByDataID)
{
    struct {
        uint32_t id;
        const char* text;
        OSType frame;
    } texts[] = {
        {kMediaFileDataIDAlbum, "Album", MP3FrameCode("TALB")},
        {kMediaFileDataIDArtist, "Artist", MP3FrameCode("TPE1")},
        {kMediaFileDataIDComposer, "Comp", MP3FrameCode("TCOM")},
        {kMediaFileDataIDEncodedBy, "Enc", MP3FrameCode("TENC")},
        {kMediaFileDataIDSortOrder, "Sort", MP3FrameCode("TSOP")},
        {kMediaFileDataIDTitle, "Title", kTIT2},
        {kMediaFileDataIDGrouping, "Group", MP3FrameCode("TIT1")},
        {kMediaFileDataIDPublisher, "Pub", MP3FrameCode("TPUB")},
        {kMediaFileDataIDBandOrOrchestra, "Band", MP3FrameCode("TPE2")},
    };
    // Text checks that the ID reached the right frame; ByID then checks that reading by the same
    // ID finds it again.
    for (auto& t : texts) {
        ASSERT_EQ(MP3SetStringByID(tag, t.id, t.text), 0) << t.id;
        EXPECT_EQ(Text(t.frame), t.text) << t.id;
        EXPECT_EQ(ByID(t.id), t.text) << t.id;
    }
    ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDTrackNumber, "7/12"), 0);
    // Replaces only the total: "7/12" becomes "7/14", and the track number ID still gives just
    // "7".
    ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDTotalTracks, "14"), 0);
    EXPECT_EQ(Text(kTRCK), "7/14");
    EXPECT_EQ(ByID(kMediaFileDataIDTrackNumber), "7");
    EXPECT_EQ(MP3SetStringByID(tag, kMediaFileDataIDTrackNumber, "seven"), kFormatErr);
    ASSERT_EQ(MP3SetIntegerByID(tag, kMediaFileDataIDYear, 1999), 0);
    EXPECT_EQ(ByID(kMediaFileDataIDYear), "1999");
    ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDGenre, "jazz"), 0);
    // The name is matched without regard to case and stored as a reference to ID3v1 genre 8, which
    // reads back with its usual spelling.
    EXPECT_EQ(Text(MP3FrameCode("TCON")), "(8)");
    EXPECT_EQ(ByID(kMediaFileDataIDGenre), "Jazz");
    ASSERT_EQ(MP3SetIntegerByID(tag, kMediaFileDataIDCompilation, 1), 0);
    EXPECT_EQ(ByID(kMediaFileDataIDCompilation), "1");

    // Read-only and unknown fields.
    EXPECT_EQ(MP3SetIntegerByID(tag, kMediaFileDataIDBitRate, 1), kUnsupportedErr);
    EXPECT_EQ(MP3GetIntegerByID(tag, kMediaFileDataIDBitRate, nullptr), kNotFoundErr); // no MPEG facts
    EXPECT_EQ(ByID(kMediaFileDataIDSortName), "<-6727>");
    EXPECT_EQ(MP3CopyDataByID(tag, kMediaFileDataIDTitle, nullptr, nullptr), kUnsupportedErr);
    // The literal holds only two bytes, so the size of 48 has to be refused before the data is
    // read.
    EXPECT_EQ(MP3SetDataByID(tag, kMediaFileDataIDVolume, "x", 48), kSizeErr);
}

TEST_F(MP3Fields, PicturesByDataID)
{
    // The two pictures differ only in their last byte, which is enough to show if front and back
    // were mixed up.
    const uint8_t front[] = {0xFF, 0xD8, 1};
    const uint8_t back[] = {0xFF, 0xD8, 2};
    ASSERT_EQ(MP3SetDataByID(tag, kMediaFileDataIDArtwork, front, 3), 0);
    ASSERT_EQ(MP3SetDataByID(tag, kMediaFileDataIDArtworkBack, back, 3), 0);
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MP3CopyDataByID(tag, kMediaFileDataIDArtwork, &data, &size), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), Bytes(front, front + 3));
    free(data);
    ASSERT_EQ(MP3CopyDataByID(tag, kMediaFileDataIDArtworkBack, &data, &size), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), Bytes(back, back + 3));
    free(data);
    // A picture kind that was not set is not found; the front and back covers do not stand in for
    // it.
    EXPECT_EQ(MP3CopyDataByID(tag, kMediaFileDataIDArtworkMisc, &data, &size), kNotFoundErr);
}

TEST_F(MP3Fields, TextFramesThroughCFStrings)
{
    auto utf8 = [](CFStringRef s) {
        char buffer[64] = {0};
        CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
        return std::string(buffer);
    };
    CFStringRef cafe = CFStringCreateWithCString(nullptr, "Caf\xC3\xA9", kCFStringEncodingUTF8);
    ASSERT_EQ(MP3SetTextFrameCFString(tag, kTIT2, cafe), 0);
    CFRelease(cafe);
    // Checked after the release, so the frame must hold its own bytes and not lean on the string.
    EXPECT_EQ(Body(kTIT2), (Bytes{0x00, 'C', 'a', 'f', 0xE9}));
    CFStringRef euro = CFStringCreateWithCString(nullptr, "\xE2\x82\xAC!", kCFStringEncodingUTF8);
    ASSERT_EQ(MP3SetTextFrameCFString(tag, kTIT2, euro), 0);
    CFRelease(euro);
    // The exclamation mark takes two bytes as well, 21 00, because every unit here is
    // little-endian UTF-16.
    EXPECT_EQ(Body(kTIT2), (Bytes{0x01, 0xFF, 0xFE, 0xAC, 0x20, '!', 0}));
    CFStringRef out = nullptr;
    ASSERT_EQ(MP3CopyTextFrameCFString(tag, kTIT2, &out), 0);
    EXPECT_EQ(utf8(out), "\xE2\x82\xAC!");
    CFRelease(out);

    struct {
        // Frame body put in as raw bytes. The first byte picks the encoding: 2 is big-endian
        // UTF-16 without a mark, and 3 is UTF-8, whose text ends at the zero, so the 'x' is
        // dropped. An empty body lacks even that byte and gets its own status.
        Bytes body;
        OSStatus err;
        const char* text;
    } cases[] = {
        {{0x02, 0x00, 0x41, 0x00, 0x42}, 0, "AB"},
        {{0x01, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, 0, "A"}, // no mark: big-endian, up to the zero unit
        {{0x03, 0xC3, 0xA9, 0x00, 'x'}, 0, "\xC3\xA9"},
        {{}, kIntegrityErr, ""},
        {{0x07, 'x'}, kMalformedErr, ""},
    };
    for (auto& c : cases) {
        // Without this the frame from the case before could be the one that is read.
        MP3RemoveTagFrame(tag, kTIT2);
        Add(kTIT2, c.body);
        out = nullptr;
        ASSERT_EQ(MP3CopyTextFrameCFString(tag, kTIT2, &out), c.err);
        // A string is handed out, and has to be released, only on success.
        if (!c.err) {
            EXPECT_EQ(utf8(out), c.text);
            CFRelease(out);
        }
    }
    EXPECT_EQ(MP3CopyTextFrameCFString(tag, MP3FrameCode("TALB"), &out), kNotFoundErr);
}
