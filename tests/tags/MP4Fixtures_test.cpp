// MP4 reading and writing checked against real files and independent readers
// (mutagen for the tags, ffmpeg for the decoded audio).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tags/MP4TestSupport.h"
#include "tags/MediaFile.h"
#include "tags/mp4/MP4File.h"

using namespace mp4test;
using korvane::test::CopyFixture;
using korvane::test::FixturesDir;
using korvane::test::TempDir;

namespace
{

// The MP4-kind files of the corpus (the default MP4 extensions), with what opening them gives.
struct CorpusFile {
    const char* name;
    // Zero also selects the file for the writing test, which skips entries with any other status.
    OSStatus openStatus;
};

// An entry that opens also needs a row in peer-readings.tsv whose first cell is the same name,
// because its tags are compared with that row.
const CorpusFile kCorpus[] = {
    {"alac.m4a", 0},
    {"covr-with-name.m4a", 0},
    {"has-tags.m4a", 0},
    {"no-tags.m4a", 0},
    {"ep7.m4b", 0},
    {"ep9.m4b", 0},
    {"nero-chapters.m4b", 0},
    {"64bit.mp4", kRangeErr},           // 64-bit atom sizes are not read
    {"truncated-64bit.mp4", kRangeErr}, // its media atom has a 64-bit size
    {"adif.aac", kReadErr},             // raw AAC: its first bytes read as an atom running past the end
    {"empty.aac", kRangeErr},
};

// Returns one row per file, keyed by the first cell, and each row maps a column name to its cell.
// A file that cannot be read gives an empty map, and a repeated first cell keeps the later row.
std::map<std::string, std::map<std::string, std::string>> PeerReadings()
{
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::ifstream in(FixturesDir() / "peer-corpus/peer-readings.tsv");
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        // The first line that yields a cell names the columns and is not itself a row.
        if (header.empty()) {
            header = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        // Splitting drops an empty cell at the end of a line: "a", tab, "b", tab gives two cells,
        // not three. Filling up with "" gives each row every column, so the lookups with at() find
        // their key.
        for (size_t i = 0; i < header.size(); ++i)
            row[header[i]] = i < cells.size() ? cells[i] : "";
        // A blank line has no cells, so there is no cells[0] to use as a key.
        if (!cells.empty())
            rows[cells[0]] = row;
    }
    return rows;
}

// Any failing status becomes "", the same text an empty peer cell has, so an absent tag compares
// equal on both sides.
std::string Read(MP4File* file, int32_t slot)
{
    char* text = nullptr;
    if (MP4FileCopyString(file, file->slots[slot], &text) != 0)
        return "";
    // The text is copied first because the buffer belongs to the caller and is released with free
    // on the next line.
    std::string s(text);
    free(text);
    return s;
}

std::string Genre(MP4File* file)
{
    char* text = nullptr;
    if (MP4FileCopyGenre(file, &text) != 0)
        return "";
    std::string s(text);
    free(text);
    return s;
}

// Splits each line at its first '=', so a value may hold more of them: "a=b=c" gives key "a" and
// value "b=c". Lines without '=' are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> ParseTags(const std::string& text)
{
    std::map<std::string, std::string> tags;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            tags[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return tags;
}

} // namespace

TEST(MP4Fixtures, EveryCorpusFileOpensOrIsRefusedUnchanged)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/peer-readings.tsv");
    TempDir dir;
    auto peers = PeerReadings();
    for (const CorpusFile& c : kCorpus) {
        // Working on a copy leaves the shared fixture untouched, whatever the library does to the
        // file.
        auto path = CopyFixture(std::string("peer-corpus/") + c.name, dir.path());
        ASSERT_FALSE(path.empty()) << c.name;
        Bytes before = ReadFile(path);
        // Starts as null so that the refusal branch can check that a failed open hands out no
        // handle.
        MP4File* file = nullptr;
        OSStatus err = MP4FileOpen(path.c_str(), &file);
        EXPECT_EQ(c.openStatus, err) << c.name;
        if (err == 0) {
            // A name without a row gets an empty one here, and the at() calls below then throw,
            // which fails the test instead of comparing against nothing.
            const auto& peer = peers[c.name];
            EXPECT_EQ(peer.at("title"), Read(file, kMP4SlotName)) << c.name;
            EXPECT_EQ(peer.at("artist"), Read(file, kMP4SlotArtist)) << c.name;
            EXPECT_EQ(peer.at("album"), Read(file, kMP4SlotAlbum)) << c.name;
            EXPECT_EQ(peer.at("genre"), Genre(file)) << c.name;
            EXPECT_EQ(peer.at("date"), Read(file, kMP4SlotDay)) << c.name;
            // The peer column holds "3/12" when a total is known and plain "3" when the total is
            // 0. A failing call leaves the text empty, like a file without a track number.
            int32_t track = 0, total = 0;
            std::string trackText;
            if (MP4FileGetTrackInfo(file, &track, &total) == 0)
                trackText = total ? std::to_string(track) + "/" + std::to_string(total) : std::to_string(track);
            EXPECT_EQ(peer.at("tracknumber"), trackText) << c.name;
            MP4FileClose(file);
        } else {
            EXPECT_EQ(nullptr, file);
        }
        // Runs after the close and for refused files too, so neither opening, reading nor closing
        // may alter a byte.
        EXPECT_EQ(before, ReadFile(path)) << c.name << " changed by reading";
    }
}

TEST(MP4Fixtures, WrittenTagsReadBackByIndependentReaders)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/has-tags.m4a");
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || !HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "mutagen (/usr/bin/python3) or /usr/bin/ffmpeg missing";
    TempDir dir;
    // The eight-byte PNG signature and four zero bytes, 12 in total; that length comes back in the
    // covr check below.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
    for (const CorpusFile& c : kCorpus) {
        if (c.openStatus != 0)
            continue;
        auto path = CopyFixture(std::string("peer-corpus/") + c.name, dir.path());
        // The hash is of the decoded sound, so it stays the same when the audio data merely moves
        // within the file, but differs if chunk offsets no longer point at it.
        std::string audioBefore = DecodedAudioMD5(path);
        ASSERT_FALSE(audioBefore.empty()) << c.name;

        MP4File* file = nullptr;
        ASSERT_EQ(0, MP4FileOpen(path.c_str(), &file)) << c.name;
        // The two bytes C3 BC are one UTF-8 character, so the title also checks that text outside
        // ASCII survives.
        const std::string title = "Round \xC3\xBC Trip";
        ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), title.c_str()));
        ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotArtist, MP4SlotItemPath(kMP4SlotArtist), "An Artist"));
        ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotAlbum, MP4SlotItemPath(kMP4SlotAlbum), "An Album"));
        ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotDay, MP4SlotItemPath(kMP4SlotDay), "2004"));
        ASSERT_EQ(0, MP4FileSetGenre(file, "Rock"));
        ASSERT_EQ(0, MP4FileSetTrackInfo(file, 3, 12));
        ASSERT_EQ(0, MP4FileSetDiskInfo(file, 1, 2));
        ASSERT_EQ(0, MP4FileSetTempo(file, 120));
        ASSERT_EQ(0, MP4FileSetCompilation(file, 1));
        ASSERT_EQ(0, MP4FileSetCoverArt(file, png.data(), uint32_t(png.size())));
        ASSERT_EQ(0, MP4FileWrite(file)) << c.name;
        MP4FileClose(file);

        auto tags = ParseTags(MutagenTags(path));
        EXPECT_EQ(title, tags["\xC2\xA9nam"]) << c.name;
        // The literal is split because a hex escape takes in every hex digit that follows: the A
        // of ART would become part of \xA9. The key ending in "nam" needs no split, as n is not a
        // hex digit.
        EXPECT_EQ("An Artist", tags["\xC2\xA9"
                                    "ART"])
            << c.name;
        EXPECT_EQ("An Album", tags["\xC2\xA9"
                                   "alb"])
            << c.name;
        EXPECT_EQ("2004", tags["\xC2\xA9"
                               "day"])
            << c.name;
        EXPECT_EQ("Rock", tags["\xC2\xA9"
                               "gen"])
            << c.name; // mutagen shows gnre as its name
        EXPECT_EQ("(3, 12)", tags["trkn"]) << c.name;
        EXPECT_EQ("(1, 2)", tags["disk"]) << c.name;
        EXPECT_EQ("120", tags["tmpo"]) << c.name;
        EXPECT_EQ("True", tags["cpil"]) << c.name;
        // The new image replaces the value the reader kept (the last one); earlier images stay.
        std::string covr = tags["covr"];
        // Takes the part after the last '|', or the whole text when there is none: "13:500|14:12"
        // and "14:12" both give "14:12". The 12 is the length of the image set above.
        EXPECT_EQ("14:12", covr.substr(covr.rfind('|') == std::string::npos ? 0 : covr.rfind('|') + 1)) << c.name;
        EXPECT_EQ(audioBefore, DecodedAudioMD5(path)) << c.name;

        // And our own reader agrees after reopening.
        ASSERT_EQ(0, MP4FileOpen(path.c_str(), &file));
        EXPECT_EQ(title, Read(file, kMP4SlotName));
        EXPECT_EQ("Rock", Genre(file));
        MP4FileClose(file);
    }
}

// Setting a tag succeeds on this file and the refusal comes only from the write, which must leave
// the file byte for byte as it was.
TEST(MP4Fixtures, FragmentedFileRefusesToMoveData)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.3g2");
    TempDir dir;
    auto path = CopyFixture("peer-corpus/no-tags.3g2", dir.path());
    Bytes before = ReadFile(path);
    MP4File* file = nullptr;
    ASSERT_EQ(0, MP4FileOpen(path.c_str(), &file));
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), "Title"));
    EXPECT_EQ(kUnsupportedErr, MP4FileWrite(file));
    MP4FileClose(file);
    EXPECT_EQ(before, ReadFile(path));
}

TEST(MP4Fixtures, MoovBeforeMdatGrowsAndKeepsTheAudio)
{
    if (!HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "/usr/bin/ffmpeg missing";
    TempDir dir;
    std::string path = (dir / "made.m4a").string();
    // The faststart flag makes ffmpeg place moov ahead of mdat, so growth in moov pushes the audio
    // data back.
    ASSERT_EQ(0, mp4test::Run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=1", "-c:a", "aac", "-movflags", "+faststart", path}));
    Bytes before = ReadFile(path);
    std::string audioBefore = DecodedAudioMD5(path);
    ASSERT_FALSE(audioBefore.empty());
    std::vector<uint64_t> offsetsBefore = ChunkOffsetsIn(before);
    // With no offsets the comparison loop below would pass without checking anything.
    ASSERT_FALSE(offsetsBefore.empty());

    MP4File* file = nullptr;
    ASSERT_EQ(0, MP4FileOpen(path.c_str(), &file));
    ASSERT_EQ(nullptr, file->ilst->next); // no free atom to absorb the change
    std::string title(92, 't');
    ASSERT_EQ(0, MP4FileSetString(file, kMP4SlotName, MP4SlotItemPath(kMP4SlotName), title.c_str()));
    ASSERT_EQ(0, MP4FileWrite(file));
    MP4FileClose(file);

    Bytes after = ReadFile(path);
    // Signed, so a file that shrank shows as a negative number instead of wrapping to a huge one.
    int64_t growth = int64_t(after.size()) - int64_t(before.size());
    EXPECT_EQ(8 + 16 + 92, growth); // item atom, data atom with its 8 value-header bytes, text
    std::vector<uint64_t> offsetsAfter = ChunkOffsetsIn(after);
    // Stops here on a different count, since the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(offsetsBefore.size(), offsetsAfter.size());
    // Chunk offsets count from the start of the file, so with mdat behind moov each one must rise
    // by the growth, here 8 + 16 + 92 = 116.
    for (size_t i = 0; i < offsetsBefore.size(); ++i)
        EXPECT_EQ(offsetsBefore[i] + uint64_t(growth), offsetsAfter[i]);
    EXPECT_EQ(audioBefore, DecodedAudioMD5(path));
    EXPECT_EQ(std::string(92, 't'), ParseTags(MutagenTags(path))["\xC2\xA9nam"]);
}

// A file cut inside its last top-level atom (mdat last, or moov last) does not open: the
// status is kReadErr, through the atom reader and through the media file handle alike.
TEST(MP4Fixtures, CutInsideTheLastTopLevelAtomOpensWithReadErr)
{
    if (!HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "/usr/bin/ffmpeg missing";
    MediaFileUtilitiesInitialize();
    TempDir dir;
    // With faststart mdat is the last atom; without it ffmpeg writes moov last, so the cut falls
    // once in the media data and once in the metadata.
    for (bool moovFirst : {true, false}) {
        const std::string path = (dir / (moovFirst ? "first.m4a" : "last.m4a")).string();
        std::vector<std::string> args = {"/usr/bin/ffmpeg",
                                         "-nostdin",
                                         "-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:duration=1",
                                         "-c:a",
                                         "aac",
                                         "-metadata",
                                         "title=Cut"};
        if (moovFirst)
            args.insert(args.end(), {"-movflags", "+faststart"});
        // The output path goes last because ffmpeg applies options to the file named after them.
        args.push_back(path);
        ASSERT_EQ(0, mp4test::Run(args));
        const Bytes whole = ReadFile(path);
        // The offset of the last top-level atom.
        size_t last = 0;
        for (size_t at = 0; at + 8 <= whole.size();) {
            // The size is big-endian and counts the header: bytes 00 00 00 1C mean 28. Widening
            // before the shift keeps a first byte of 0x80 or more from overflowing int.
            const size_t size =
                size_t(whole[at]) << 24 | size_t(whole[at + 1]) << 16 | size_t(whole[at + 2]) << 8 | whole[at + 3];
            // A size of 0 would keep the loop at the same place forever, and anything below 8
            // cannot even cover the atom's own header.
            ASSERT_GE(size, 8u);
            last = at;
            at += size;
        }
        const std::string cutPath = (dir / "cut.m4a").string();
        // For a last atom at 1000 in a file of 5000 bytes the cuts are 1004 (size without type),
        // 1008 (header only), 1009 (one payload byte), 3000 (half) and 4999 (one byte short).
        for (size_t cut : {last + 4, last + 8, last + 9, last + (whole.size() - last) / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(moovFirst ? "moov first" : "moov last") + ", cut at " + std::to_string(cut));
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the opens below. Truncating clears the previous, possibly longer, cut.
            std::ofstream(cutPath, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(cut));
            MP4File* file = nullptr;
            EXPECT_EQ(kReadErr, MP4FileOpen(cutPath.c_str(), &file));
            MediaFileRef ref = nullptr;
            EXPECT_EQ(kReadErr, MediaFileOpen(cutPath.c_str(), &ref));
            // Needed only when the expectation above failed and a handle came back after all.
            if (ref)
                MediaFileClose(ref);
        }
    }
}
