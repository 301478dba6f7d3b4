// ID3v1 blocks and the genre table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3v1.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Fields.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Peers.h"

#if KORVANE_TEST_TAGLIB
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#endif

namespace
{

using Bytes = std::vector<uint8_t>;
using korvane::test::TempDir;

// The left operand is taken by value, so the caller's vector stays as it was; the saving test
// relies on this when it puts a block behind the same audio in each round.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fills a zeroed 128-byte block: title at 3, year at 93, comment at 97, then the three bytes
// given. Artist (33) and album (63) stay zero. The title is copied up to its first zero byte with
// no length check, so it must be at most 30 bytes or it runs into the artist field.
Bytes V1Block(const char* title, uint8_t byte125, uint8_t byte126, uint8_t genre)
{
    Bytes b(128, 0);
    memcpy(b.data(), "TAG", 3);
    memcpy(b.data() + 3, title, strlen(title));
    memcpy(b.data() + 93, "1987", 4);
    memcpy(b.data() + 97, "note", 4);
    b[125] = byte125;
    b[126] = byte126;
    b[127] = genre;
    return b;
}

// Folds the error code into the returned text, so one string comparison covers both outcomes: a
// failed lookup with code -6727 gives "<-6727>". The text pointer starts as null because it is
// freed on both paths.
std::string Copy(const MP3Tag* tag, uint32_t id)
{
    char* text = nullptr;
    OSStatus err = MP3CopyStringByID(tag, id, &text);
    std::string s = err ? "<" + std::to_string(err) + ">" : text;
    free(text);
    return s;
}

int32_t GenreIndex(const char* text)
{
    // Starts away from the expected 17, so a call that reports success without storing an index
    // does not pass for Rock.
    int32_t index = 99;
    EXPECT_EQ(MP3GenreStringToIndex(text, &index), 0);
    return index;
}

// A file that cannot be opened gives an empty vector, which then shows up in the caller's size or
// content checks.
Bytes ReadFile(const std::string& path)
{
    Bytes data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            data.insert(data.end(), buffer, buffer + n);
        fclose(f);
    }
    return data;
}

void WriteFile(const std::string& path, const Bytes& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT needs a function returning void, and it leaves just this helper: the calling test
    // goes on after a failed open.
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// 4,000 bytes of MPEG audio: a frame header where each frame begins.
Bytes Audio()
{
    Bytes audio(4000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = uint8_t(i * 7);
    // 417 bytes is the frame length these header bytes give (MPEG-1 Layer III, 128 kbit/s, 44.1
    // kHz). Headers land at 0, 417 and so on up to 3753, so the last frame is cut short after 247
    // bytes. The bound at + 4 keeps the copy inside the buffer.
    for (size_t at = 0; at + 4 <= audio.size(); at += 417) {
        const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
        memcpy(audio.data() + at, header, 4);
    }
    return audio;
}

} // namespace

TEST(ID3v1Genres, TableAndSortOrder)
{
    EXPECT_EQ(kMP3GenreTableSize, 148u);
    const char* name = nullptr;
    ASSERT_EQ(MP3GenreIndexToString(17, &name), 0);
    EXPECT_STREQ(name, "Rock");
    ASSERT_EQ(MP3GenreIndexToString(147, &name), 0);
    EXPECT_STREQ(name, "SynthPop");
    // Valid indexes run from 0 to 147; the table size itself is the first one refused.
    EXPECT_EQ(MP3GenreIndexToString(148, &name), kRangeErr);

    // The sorted order is by plain bytes, so "AlternRock" comes before "Alternative".
    for (uint32_t i = 1; i < kMP3GenreTableSize; ++i)
        EXPECT_LT(strcmp(kMP3GenreTable[kMP3SortedToUnsortedGenreIndexTable[i - 1]],
                         kMP3GenreTable[kMP3SortedToUnsortedGenreIndexTable[i]]),
                  0);
    // 40 and 20 are the table indexes of AlternRock and Alternative. After the shared "Altern",
    // 'R' (0x52) sorts below 'a' (0x61).
    uint32_t alternRock = 0, alternative = 0;
    MP3GenreUnsortedToSortedIndex(40, &alternRock);
    MP3GenreUnsortedToSortedIndex(20, &alternative);
    EXPECT_LT(alternRock, alternative);
    uint32_t back = 0;
    // Mapping the sorted position back must give the index it came from, so the two lookup tables
    // have to stay inverse to each other when a genre is added.
    ASSERT_EQ(MP3GenreSortedToUnsortedIndex(alternRock, &back), 0);
    EXPECT_EQ(back, 40u);
    EXPECT_EQ(MP3GenreSortedToUnsortedIndex(148, &back), kRangeErr);
}

TEST(ID3v1Genres, TextToIndex)
{
    // Names match without regard to case, and a number in parentheses wins over the text behind
    // it, even when the closing parenthesis is missing.
    EXPECT_EQ(GenreIndex("rock"), 17);
    EXPECT_EQ(GenreIndex("(17)"), 17);
    EXPECT_EQ(GenreIndex("(17)Rock"), 17);
    EXPECT_EQ(GenreIndex("(17"), 17);
    // 200 is well formed but lies past the last index, 147, so it counts as a genre outside the
    // table and the conversion itself still succeeds.
    EXPECT_EQ(GenreIndex("(200)"), kMP3GenreIndexNotTable);
    // Blanks alone count as empty, yet a leading blank before a name is not trimmed, so " Rock"
    // matches nothing.
    EXPECT_EQ(GenreIndex("   "), kMP3GenreIndexEmpty);
    EXPECT_EQ(GenreIndex(" Rock"), kMP3GenreIndexNotTable);
    EXPECT_EQ(GenreIndex("Bigbeat"), kMP3GenreIndexNotTable);
}

TEST(ID3v1Genres, SetAndCopy)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    // With the "not in table" index the text decides: "Jazz" is looked up and stored as the
    // reference "(8)". The frame-text option shows that stored form, while the index still comes
    // back as 8.
    ASSERT_EQ(MP3SetGenre(tag, 0, kMP3GenreIndexNotTable, "Jazz"), 0);
    char* text = nullptr;
    int32_t index = -9;
    ASSERT_EQ(MP3CopyGenre(tag, kMP3GenreOptionFrameText, &index, &text), 0);
    EXPECT_STREQ(text, "(8)");
    EXPECT_EQ(index, 8);
    // The copied text belongs to the caller, and the same pointer is reused below, so it is freed
    // before the next copy.
    free(text);
    ASSERT_EQ(MP3SetGenre(tag, 0, kMP3GenreIndexNotTable, "Bigbeat"), 0);
    ASSERT_EQ(MP3CopyGenre(tag, 0, &index, &text), 0);
    EXPECT_STREQ(text, "Bigbeat");
    EXPECT_EQ(index, kMP3GenreIndexNotTable);
    free(text);
    // ID3v2.4 refers to table genres by their bare number.
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TCON"), "35", -1), 0);
    EXPECT_EQ(Copy(tag, kMediaFileDataIDGenre), "House");
    // An index outside the table and a missing name are both parameter errors here; with the
    // text-as-given option the same index 200 is reported as a range error instead.
    EXPECT_EQ(MP3SetGenre(tag, 0, 200, nullptr), kParamErr);
    EXPECT_EQ(MP3SetGenre(tag, 0, kMP3GenreIndexNotTable, nullptr), kParamErr);
    EXPECT_EQ(MP3SetGenre(tag, kMP3GenreOptionTextAsGiven, 200, nullptr), kRangeErr);
    // Text-as-given stores the table's name for index 8, so the raw frame text is now "Jazz" and
    // not "(8)".
    ASSERT_EQ(MP3SetGenre(tag, kMP3GenreOptionTextAsGiven, 8, nullptr), 0);
    ASSERT_EQ(MP3CopyGenre(tag, kMP3GenreOptionFrameText, nullptr, &text), 0);
    EXPECT_STREQ(text, "Jazz");
    free(text);
    // Setting the empty index takes the genre away, so the copy that follows finds nothing. That
    // copy also passes null for both outputs.
    ASSERT_EQ(MP3SetGenre(tag, 0, kMP3GenreIndexEmpty, nullptr), 0);
    EXPECT_EQ(MP3CopyGenre(tag, 0, nullptr, nullptr), kNotFoundErr);
    MP3FreeTag(tag);
}

TEST(ID3v1, BlockVersionsAndFields)
{
    // Byte 126 is a track number when byte 125 is zero and byte 126 is not. {0, 7} is therefore
    // ID3v1.1 with track 7, {0, 0} has no track, and in {'x', 7} both bytes belong to a 30-byte
    // comment.
    struct {
        uint8_t b125, b126;
        uint8_t version;
        const char* track;
    } cases[] = {{0, 7, 0x11, "7"}, {0, 0, 0x10, "<-6727>"}, {'x', 7, 0x10, "<-6727>"}};
    for (auto& c : cases) {
        Bytes block(10, 0);
        // An ID3v2.3 header with size 0: the tag holds no frames, so the values read below must
        // come from the ID3v1 block right behind these 10 bytes.
        memcpy(block.data(), "ID3\x03\x00\x00\x00\x00\x00\x00", 10);
        // The three blanks after "Word" are padding that the reader has to strip.
        Bytes v1 = V1Block("Word   \0\0", c.b125, c.b126, 17);
        block.insert(block.end(), v1.begin(), v1.end());
        MP3Tag* tag = nullptr;
        ASSERT_EQ(MP3GetTagFromMemory(block.data(), uint32_t(block.size()), 0, &tag), 0);
        EXPECT_EQ(tag->id3v1Version, c.version);
        EXPECT_EQ(Copy(tag, kMediaFileDataIDTitle), "Word");
        EXPECT_EQ(Copy(tag, kMediaFileDataIDYear), "1987");
        EXPECT_EQ(Copy(tag, kMediaFileDataIDGenre), "Rock");
        EXPECT_EQ(Copy(tag, kMediaFileDataIDTrackNumber), c.track);
        MP3FreeTag(tag);
    }
}

TEST(ID3v1, FillsOnlyWhatTheID3v2TagLacks)
{
    // An ID3v2.3 tag with a title, followed by an ID3v1 block with a title and an album.
    Bytes block = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    const Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, 3, 0, 0, 0, 'v', '2'};
    block.insert(block.end(), frame.begin(), frame.end());
    // The frame is 13 bytes, a 10-byte header and a 3-byte body. Tag sizes are sync-safe, so a
    // single byte is enough while the size stays below 128.
    block[9] = uint8_t(frame.size());
    Bytes v1 = V1Block("v1 title", 0, 0, 255);
    // The album field starts at 63, after the marker (3 bytes), the title (30) and the artist
    // (30).
    memcpy(v1.data() + 63, "v1 album", 8);
    block.insert(block.end(), v1.begin(), v1.end());
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3GetTagFromMemory(block.data(), uint32_t(block.size()), 0, &tag), 0);
    EXPECT_EQ(Copy(tag, kMediaFileDataIDTitle), "v2");
    EXPECT_EQ(Copy(tag, kMediaFileDataIDAlbum), "v1 album");
    EXPECT_EQ(Copy(tag, kMediaFileDataIDGenre), "<-6727>"); // genre 255 is none
    MP3FreeTag(tag);
}

TEST(ID3v1, BuiltBlockDefaults)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TIT2"), "A title that is longer than thirty bytes", -1), 0);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE1"), "\xE2\x82\xAC uro", -1), 0);
    ASSERT_EQ(MP3SetTrackInfo(tag, 9, 10), 0);
    // The array is not initialised, so the zero bytes expected below rely on BuildID3v1 writing
    // the blank fields too.
    uint8_t block[128];
    korvane::mp3::BuildID3v1(tag, kMediaFileUpdateID3v1, block);
    EXPECT_EQ(memcmp(block, "TAG", 3), 0);
    // The 40-byte title is cut at 30 and fills its field without a terminator, so the length must
    // be given here; otherwise the string would run on into the artist.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 3), 30), "A title that is longer than th");
    // The euro sign is three bytes in UTF-8 and has no place in ISO-8859-1, so it becomes a single
    // question mark.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 33)), "? uro");
    EXPECT_EQ(Bytes(block + 93, block + 97), Bytes(4, 0)); // no year: the bytes stay blank
    EXPECT_EQ(block[126], 0);                              // ID3v1.0: no track byte
    EXPECT_EQ(block[127], 253);                            // no TCON frame
    // The same tag built as ID3v1.1 now carries track 9, with byte 125 zero to mark it. The total
    // of 10 has no field in the block.
    korvane::mp3::BuildID3v1(tag, kMediaFileUpdateID3v11, block);
    EXPECT_EQ(block[125], 0);
    EXPECT_EQ(block[126], 9);
    // A genre frame that is present but empty gives 255, and one with a name outside the table
    // gives 254; both differ from the 253 of a missing frame.
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TCON"), "", -1), 0);
    korvane::mp3::BuildID3v1(tag, 0, block);
    EXPECT_EQ(block[127], 255);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TCON"), "Bigbeat", -1), 0);
    korvane::mp3::BuildID3v1(tag, 0, block);
    EXPECT_EQ(block[127], 254);
    MP3FreeTag(tag);
}

TEST(ID3v1, SavingTwiceLeavesOneBlockAndRemovalCutsIt)
{
    TempDir dir;
    const std::string path = (dir / "a.mp3").string();
    const Bytes audio = Audio();
    WriteFile(path, audio);

    MP3Tag* tag = nullptr;
    // The file is bare audio at this point, so opening it needs the option that accepts a file
    // without a tag.
    ASSERT_EQ(MP3GetTagFromPath(path.c_str(), kMediaFileOpenAllowUntagged, &tag), 0);
    ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TIT2"), "Once", -1), 0);
    ASSERT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateID3v11, tag), 0);
    // The second save has to find and replace the first block: 4,128 bytes are expected, where
    // appending again would give 4,256.
    ASSERT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateID3v11, tag), 0);
    Bytes data = ReadFile(path);
    ASSERT_EQ(data.size(), audio.size() + 128);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4000), audio);
    EXPECT_EQ(memcmp(data.data() + 4000, "TAGOnce", 7), 0);

    // No tag version is requested along with the removal flag, so nothing is written and the
    // existing block is cut off, which leaves the original 4,000 bytes.
    ASSERT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateRemoveUnwritten, tag), 0);
    EXPECT_EQ(ReadFile(path), audio);
    MP3FreeTag(tag);
}

TEST(ID3v1, AFileWithoutYearKeepsTheYearBlank)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg and python3 (mutagen) are needed";
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    const std::string path = (dir / "a.mp3").string();
    int status = -1;
    korvane::test::RunCommand("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a libmp3lame "
                              "-metadata title=Plain '" +
                                  path + "'",
                              &status);
    ASSERT_EQ(status, 0);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, "Someone"), 0);
    ASSERT_EQ(MediaFileUpdate(ref, kMediaFileUpdateID3v11 | kMediaFileUpdateID3v23), 0);
    MediaFileClose(ref);

    // mutagen's own ID3v1 parser, on the last 128 bytes.
    const std::string v1 =
        korvane::test::RunCommand("/usr/bin/python3 -c 'import sys; from mutagen.id3 import ParseID3v1; "
                                  "d = open(sys.argv[1], \"rb\").read()[-128:]; f = ParseID3v1(d); "
                                  "print(sorted((k, str(v)) for k, v in f.items() if k != \"TCON\"))' '" +
                                  path + "'");
    // A blank year must not turn into a frame of its own, so the list holds just title and artist.
    // The genre is filtered out by the script and plays no part here.
    EXPECT_EQ(v1, "[('TIT2', 'Plain'), ('TPE1', 'Someone')]");
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
    EXPECT_NE(tag->id3v1Version, 0); // the block is there, without a track byte it reads as ID3v1.0
    // Neither tag supplies a year, so the lookup must fail rather than return an empty text.
    EXPECT_EQ(Copy(tag, kMediaFileDataIDYear), "<-6727>");
    MP3FreeTag(tag);
}

// A track number ID3v1.1 cannot hold leaves the track byte at 0: byte 126 would read as
// another track.
TEST(ID3v1, TrackOutsideTheByteIsNotWritten)
{
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3NewTag(0, &tag), 0);
    uint8_t block[128];
    // Cut to one byte, 300 would become 44, a different track. 255 is the largest number that
    // fits, and 256 follows it directly, so a byte left over from the previous build would show.
    for (const auto& [track, expected] : {std::pair{300, 0}, {255, 255}, {256, 0}, {1, 1}}) {
        ASSERT_EQ(MP3SetTrackInfo(tag, track, 0), 0);
        korvane::mp3::BuildID3v1(tag, kMediaFileUpdateID3v11, block);
        EXPECT_EQ(block[126], expected) << track;
    }
    MP3FreeTag(tag);
}

// Under "keep versions" a file with only an ID3v1 tag gets an ID3v2.3 tag as well when a
// value does not fit its ID3v1 field (too long, outside ISO-8859-1, a genre outside the table);
// values that fit stay in ID3v1 alone. Mutagen and TagLib read the values as set.
TEST(ID3v1, KeepingVersionsAddsID3v23ForWhatID3v1CannotHold)
{
    TempDir dir;
    const Bytes audio = Audio();
    // Ten bytes more than the 30-byte artist field. The cases below keep a pointer into this
    // string, so it must outlive them.
    const std::string artist(40, 'a');
    const struct {
        const char* title;
        const char* artist;
        const char* genre; // set where given; the block holds Rock (17)
        bool v2;
        const char* reads; // the genre read
        uint8_t genreByte; // of the ID3v1 block: 254 for a genre outside the table
    } cases[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "Artist", nullptr, true, "Rock", 17}, // 日本語
        {"Title", artist.c_str(), nullptr, true, "Rock", 17},
        {"Caf\xC3\xA9", "Artist", nullptr, false, "Rock", 17}, // ISO-8859-1 holds it
        {"Title", "Artist", "Shoegaze", true, "Shoegaze", 254},
        {"Title", "Artist", "\xC3\x89lectro", true, "\xC3\x89lectro", 254}, // Électro
        {"Title", "Artist", "jazz", false, "Jazz", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + std::string(" ") + (c.genre ? c.genre : "-"));
        const std::string path = (dir / "a.mp3").string();
        // Writes the file afresh, so an ID3v2 tag added in one case cannot carry over into the
        // next. The starting block holds track 3 and genre 17 (Rock), which remains where a case
        // sets no genre.
        WriteFile(path, audio + V1Block("Old", 0, 3, 17));
        MP3Tag* tag = nullptr;
        ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
        ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TIT2"), c.title, -1), 0);
        ASSERT_EQ(MP3SetString(tag, MP3FrameCode("TPE1"), c.artist, -1), 0);
        if (c.genre) {
            ASSERT_EQ(MP3SetGenre(tag, 0, kMP3GenreIndexNotTable, c.genre), 0);
        }
        ASSERT_EQ(MP3SetTagFromPath(path.c_str(), kMediaFileUpdateKeepTagVersions, tag), 0);
        MP3FreeTag(tag);
        const Bytes data = ReadFile(path);
        EXPECT_EQ(memcmp(data.data(), "ID3\x03", 4) == 0, c.v2);
        EXPECT_EQ(memcmp(data.data() + data.size() - 128, "TAG", 3), 0);
        EXPECT_EQ(data.back(), c.genreByte);
        // Without an ID3v2 tag mutagen falls back to the ID3v1 block, so one script serves both
        // kinds of case. Its genres list gives names even where the frame stores a number.
        if (korvane::test::HavePeers(korvane::test::kMutagen)) {
            EXPECT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3; "
                                                "t = ID3(sys.argv[1]); print(t['TIT2'], t['TPE1'], "
                                                "t['TCON'].genres[0], end='')\" '" +
                                                path + "' 2>&1"),
                      std::string(c.title) + " " + c.artist + " " + c.reads);
        }
#if KORVANE_TEST_TAGLIB
        // The false skips reading the audio properties, as the check needs just the tag.
        TagLib::MPEG::File taglib(path.c_str(), false);
        EXPECT_EQ(taglib.tag()->genre().to8Bit(true), c.reads);
#else
        korvane::test::HavePeers(korvane::test::kTagLib);
#endif
        tag = nullptr;
        // Reading back must give the full values: the 40-byte artist would come out as 30 bytes if
        // the ID3v1 block were preferred over the ID3v2 tag.
        ASSERT_EQ(MP3GetTagFromPath(path.c_str(), 0, &tag), 0);
        EXPECT_EQ(Copy(tag, kMediaFileDataIDTitle), c.title);
        EXPECT_EQ(Copy(tag, kMediaFileDataIDArtist), c.artist);
        EXPECT_EQ(Copy(tag, kMediaFileDataIDGenre), c.reads);
        MP3FreeTag(tag);
    }
}
