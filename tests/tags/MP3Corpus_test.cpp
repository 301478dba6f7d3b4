// MP3 files from the shared corpus: what we read agrees with an independent reader, and
// what we write reads back the same here and in that reader, with the audio untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"
#include "tags/mp3/ID3v1.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Fields.h"
#include "tags/mp3/MP3Tag.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Peers.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Fields = std::map<std::string, std::string>;
using korvane::test::CopyFixture;
using korvane::test::FixturesDir;
using korvane::test::TempDir;

// Both helpers that start Python through system() use this absolute path, so the result does not
// depend on PATH.
const char* const kPython = "/usr/bin/python3";

// A file that cannot be opened gives the same empty vector as an empty one, so callers that need
// the file assert on the copy first or compare contents.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Length of the ID3v2 tag at the start of the data with its 10-byte header, or 0 when there is
// none. The size field at offset 6 keeps seven bits in each byte and leaves the header out: 00 00
// 02 01 means 257, so the tag takes 267 bytes.
size_t TagLength(const Bytes& data)
{
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0)
        return 0;
    return korvane::mp3::DecodeSizeField(data.data() + 6) + 10;
}

// The text a copy function hands out, empty when it fails.
template <typename F> std::string Copied(F copy)
{
    // Starts as null so that the free below is harmless when the copy function fails without
    // setting it. A failed copy and an empty text look the same to the caller.
    char* text = nullptr;
    OSStatus err = copy(&text);
    std::string s = err || !text ? std::string() : std::string(text);
    free(text);
    return s;
}

// The common fields as the independent reader's table names them.
Fields OurFields(const MP3Tag* tag)
{
    // The keys must match the column names of peer-readings.tsv, because the comparison looks up
    // both sides by the same name.
    Fields f;
    f["title"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TIT2"), o); });
    f["artist"] = Copied([&](char** o) { return MP3CopyArtist(tag, o); });
    f["album"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TALB"), o); });
    f["genre"] = Copied([&](char** o) { return MP3CopyGenre(tag, 0, nullptr, o); });
    f["tracknumber"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TRCK"), o); });
    f["date"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TDRC"), o); });
    // TDRC is the ID3v2.4 date and TYER the year of older tags. The fallback also applies when
    // TDRC exists but holds no text, and it is why one known difference below expects 2004.
    if (f["date"].empty()) {
        f["date"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TYER"), o); });
    }
    f["composer"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TCOM"), o); });
    f["discnumber"] = Copied([&](char** o) { return MP3CopyString(tag, MP3FrameCode("TPOS"), o); });
    return f;
}

// peer-readings.tsv: file -> column -> value.
std::map<std::string, Fields> PeerReadings()
{
    std::map<std::string, Fields> table;
    std::ifstream in(FixturesDir() / "peer-corpus/peer-readings.tsv");
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        size_t start = 0;
        // Splits at each tab and keeps empty cells, so that later values stay under their own
        // column: "a<TAB><TAB>b" gives three cells, the middle one empty.
        for (;;) {
            size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // The first line names the columns and makes no row of its own.
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        Fields row;
        // Column 0 is the file name, which becomes the key of the table, so the values start at 1.
        // A row shorter than the header just lacks its last columns, and the comparison reads
        // those as empty.
        for (size_t i = 1; i < columns.size() && i < cells.size(); ++i)
            row[columns[i]] = cells[i];
        table[cells[0]] = row;
    }
    return table;
}

// Returns bare file names, not paths. An empty set takes every file; otherwise the extension has
// to match with its dot and its case. A directory that cannot be opened gives an empty list rather
// than an exception, so tests need their own check that something was looked at.
std::vector<std::string> CorpusFiles(const std::set<std::string>& extensions)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FixturesDir() / "peer-corpus", ec))
        if (extensions.empty() || extensions.count(entry.path().extension().string()))
            files.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of failures the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// The fields mutagen reads from a file's ID3v2 tag, as "key<TAB>value" lines.
Fields MutagenFields(const fs::path& file, const fs::path& scratch)
{
    const fs::path script = scratch / "read_id3.py";
    {
        // The inner block closes the stream, which flushes the script to disk before Python is
        // started on it.
        std::ofstream out(script);
        // translate=False keeps the frames as they are stored, so TYER and TDRC can be checked
        // separately, and load_v1=False keeps an ID3v1 block from filling in for a missing frame.
        // Comments whose description starts with "iTun" are passed over, and only a picture of
        // type 3, the front cover, counts. Line feeds in values become spaces because the output
        // holds one field a line.
        out << "import sys, hashlib\n"
               "from mutagen.id3 import ID3\n"
               "t = ID3(sys.argv[1], translate=False, load_v1=False)\n"
               "def text(k):\n"
               "    f = t.getall(k)\n"
               "    return str(f[0].text[0]) if f and f[0].text else ''\n"
               "out = {'version': str(t.version[1])}\n"
               "for k in ['TIT2', 'TPE1', 'TALB', 'TRCK', 'TYER', 'TDRC']:\n"
               "    out[k] = text(k)\n"
               "tcon = t.getall('TCON')\n"
               "out['genre'] = tcon[0].genres[0] if tcon and tcon[0].genres else ''\n"
               "comms = [c for c in t.getall('COMM') if not c.desc.startswith('iTun')]\n"
               "out['comment'] = comms[0].text[0] if comms and comms[0].text else ''\n"
               "pics = [p for p in t.getall('APIC') if p.type == 3]\n"
               "out['cover'] = hashlib.sha1(pics[0].data).hexdigest() if pics else ''\n"
               "out['mime'] = pics[0].mime if pics else ''\n"
               "for k, v in out.items():\n"
               "    sys.stdout.write(k + '\\t' + v.replace('\\n', ' ') + '\\n')\n";
    }
    const fs::path output = scratch / "mutagen.out";
    // Standard error goes into the same file, so a Python traceback ends up in the "error" entry
    // below.
    std::string command =
        std::string(kPython) + " '" + script.string() + "' '" + file.string() + "' > '" + output.string() + "' 2>&1";
    Fields fields;
    // On failure the map holds nothing but "error"; callers check for that key before they look at
    // any field.
    if (system(command.c_str()) != 0) {
        std::ifstream error(output);
        fields["error"] = std::string(std::istreambuf_iterator<char>(error), {});
        return fields;
    }
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first tab separates key from value, so a value may contain tabs itself. Lines
        // without a tab are dropped.
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            fields[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return fields;
}

// Hashes with the same Python hashlib that the mutagen script uses for the cover, so the two hex
// strings can be compared directly. A failed run gives "?", which can never equal a digest.
std::string Sha1Of(const Bytes& data, const fs::path& scratch)
{
    const fs::path file = scratch / "cover.bin";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    const fs::path output = scratch / "sha1.out";
    std::string command = std::string(kPython) +
                          " -c 'import hashlib,sys; print(hashlib.sha1(open(sys.argv[1],\"rb\")"
                          ".read()).hexdigest())' '" +
                          file.string() + "' > '" + output.string() + "'";
    if (system(command.c_str()) != 0)
        return "?";
    std::ifstream in(output);
    // Reading by word leaves out the line feed that print adds.
    std::string sha;
    in >> sha;
    return sha;
}

// Where our reading differs from the independent reader's table, and why.
struct KnownDifference {
    // Bare file name, as CorpusFiles returns it.
    const char* file;
    // Key as OurFields spells it.
    const char* field;
    // The exact text our reader must give; an empty string means that the field has to be missing
    // or blank.
    const char* ours;
    // Printed when the expected text is not met.
    const char* why;
};
// Each row is checked in two ways: our reading must equal the text given here, and it must still
// differ from the table. A row that has become needless therefore fails the test.
const KnownDifference kDifferences[] = {
    {"silence-44-s.mp3", "artist", "piman",
     "two TPE1 frames: the independent reader joins them, ours reads the first frame of a code"},
    {"apev2-lyricsv2.mp3", "date", "",
     "the year comes only from the ID3v1 block, where it is 0000; a year of 0 is not merged"},
    {"id3v1v2-combined.mp3", "date", "2004",
     "the ID3v2.4 tag holds a TYER frame (2004), which the independent reader passes over in a 2.4 tag "
     "before taking the ID3v1 year 1337"},
    {"bad-TYER-frame.mp3", "date", "\xC3\xBE\xC3\xBF",
     "the TYER frame holds two stray bytes; the independent reader refuses the frame, ours shows its text"},
};

// The parameters are strings, so == compares characters and not pointers. The result points into
// the static table, or is null when no difference is known.
const KnownDifference* FindDifference(const std::string& file, const std::string& field)
{
    for (const KnownDifference& d : kDifferences)
        if (file == d.file && field == d.field)
            return &d;
    return nullptr;
}

} // namespace

TEST(MP3Corpus, EveryFileOpensOrIsRefusedClearly)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/peer-readings.tsv");
    for (const std::string& name : CorpusFiles({})) {
        const std::string path = (FixturesDir() / "peer-corpus" / name).string();
        // Taken before the first open and compared after all four option sets, to show that
        // reading leaves the file alone.
        const Bytes before = ReadFile(path);
        for (uint32_t options : {0u, uint32_t(kMediaFileOpenAllowUntagged), uint32_t(kMediaFileOpenRequireMPEGInfo),
                                 uint32_t(kMediaFileOpenSkipMPEGInfo | kMediaFileOpenAllowUntagged)}) {
            MP3Tag* tag = nullptr;
            OSStatus err = MP3GetTagFromPath(path.c_str(), options, &tag);
            if (err) {
                // A failed open must leave the pointer null, so there is nothing to free on this
                // path.
                EXPECT_EQ(tag, nullptr) << name;
                // A closed list of accepted statuses: a malformed file may be refused, but only
                // with one of these.
                EXPECT_TRUE(err == kMismatchErr || err == kReadErr || err == kUnderrunErr || err == kSizeErr ||
                            err == kMalformedErr || err == kVersionErr)
                    << name << " " << err;
            } else {
                EXPECT_NE(tag, nullptr) << name;
                OurFields(tag); // every accessor copes with whatever was read
                MP3FreeTag(tag);
            }
        }
        EXPECT_EQ(ReadFile(path), before) << name;
    }
}

TEST(MP3Corpus, CommonFieldsAgreeWithTheIndependentReader)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/peer-readings.tsv");
    const auto peer = PeerReadings();
    const char* const fields[] = {"title", "artist", "album", "genre", "tracknumber", "date", "composer", "discnumber"};
    int compared = 0;
    for (const std::string& name : CorpusFiles({".mp3", ".id3"})) {
        auto row = peer.find(name);
        // A file added to the corpus needs a row in peer-readings.tsv, otherwise the whole test
        // stops here.
        ASSERT_NE(row, peer.end()) << name;
        const std::string path = (FixturesDir() / "peer-corpus" / name).string();
        MP3Tag* tag = nullptr;
        OSStatus err = MP3GetTagFromPath(path.c_str(), kMediaFileOpenAllowUntagged, &tag);
        // The independent reader refuses files without MPEG audio (the .id3 files, an empty
        // file and one whose audio is cut short); ours reads the tags of every one of them.
        ASSERT_EQ(err, 0) << name;
        // The map owns its strings, so it stays usable after the tag is freed below.
        Fields ours = OurFields(tag);
        EXPECT_EQ(tag->id3v2Incomplete, 0) << name;
        MP3FreeTag(tag);
        // rfind with position 0 is a starts-with test. Such rows carry no readings to compare, but
        // our own open has already been checked above.
        if (row->second.at("kind").rfind("ERROR", 0) == 0)
            continue;
        for (const char* field : fields) {
            const std::string theirs = row->second.count(field) ? row->second.at(field) : "";
            if (const KnownDifference* d = FindDifference(name, field)) {
                EXPECT_EQ(ours[field], d->ours) << name << " " << field << ": " << d->why;
                // Keeps the table of known differences short: once both readers agree, the row has
                // to go.
                EXPECT_NE(ours[field], theirs) << name << " " << field << " now agrees; drop the known difference";
                continue;
            }
            EXPECT_EQ(ours[field], theirs) << name << " " << field;
            ++compared;
        }
    }
    // Guards against a pass in which nothing was compared, such as with an empty file list. A file
    // adds at most 8, so 12 files give 96 and at least 13 are needed.
    EXPECT_GT(compared, 100);
}

TEST(MP3Corpus, WrittenTagsReadBackHereAndInTheIndependentReader)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/image.jpg");
    if (!korvane::test::HavePeers(korvane::test::kMutagen))
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen (scripts/install-deps)";
    TempDir dir;
    const Bytes jpeg = ReadFile(FixturesDir() / "peer-corpus/image.jpg");
    // The cover is the same for all files, so its hash is computed once and compared with
    // mutagen's for each copy.
    const std::string jpegSha = Sha1Of(jpeg, dir.path());
    int written = 0;
    for (const std::string& name : CorpusFiles({".mp3"})) {
        // Each version starts from a new copy of the fixture, so the second pass does not build on
        // the tag written by the first.
        for (uint32_t version : {3u, 4u}) {
            SCOPED_TRACE(name + " v2." + std::to_string(version));
            const fs::path copy = CopyFixture("peer-corpus/" + name, dir.path(), "copy.mp3");
            ASSERT_FALSE(copy.empty());
            const Bytes before = ReadFile(copy);
            MP3Tag* tag = nullptr;
            ASSERT_EQ(MP3GetTagFromPath(copy.c_str(), kMediaFileOpenAllowUntagged, &tag), 0);
            // Where the audio starts in the old file, read from the tag before it is changed and
            // freed. When no extent is known it is 0, and the whole old file has to reappear
            // behind the new tag.
            const size_t oldExtent = tag->id3v2ExtentKnown ? size_t(tag->id3v2Extent) : 0;

            // The euro sign has no Latin-1 code, so the title needs a Unicode encoding, while the
            // accented artist still fits Latin-1.
            ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDTitle, "T\xC3\xADtulo \xE2\x82\xAC"), 0);
            ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDArtist, "Art\xC3\xADst"), 0);
            ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDAlbum, "An Album"), 0);
            ASSERT_EQ(MP3SetIntegerByID(tag, kMediaFileDataIDYear, 1999), 0);
            ASSERT_EQ(MP3SetTrackInfo(tag, 4, 12), 0);
            ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDGenre, "Jazz"), 0);
            ASSERT_EQ(MP3SetStringByID(tag, kMediaFileDataIDComment, "A comment"), 0);
            ASSERT_EQ(MP3SetDataByID(tag, kMediaFileDataIDArtwork, jpeg.data(), uint32_t(jpeg.size())), 0);
            const uint32_t options = version == 4 ? kMediaFileUpdateID3v24 : kMediaFileUpdateID3v23;
            if (before.empty()) {
                // An empty file is no song: it is not written.
                EXPECT_EQ(MP3SetTagFromPath(copy.c_str(), options, tag), kEmptyFileErr);
                MP3FreeTag(tag);
                EXPECT_TRUE(ReadFile(copy).empty());
                continue;
            }
            ASSERT_EQ(MP3SetTagFromPath(copy.c_str(), options, tag), 0);
            MP3FreeTag(tag);

            // The audio (everything behind the old tag) is byte for byte the same.
            const Bytes after = ReadFile(copy);
            // Measured from the bytes on disk and not from our tag structure. With a 1000-byte old
            // tag in a 5000-byte file, a new tag of 2000 bytes must give a file of 6000.
            const size_t newLength = TagLength(after);
            ASSERT_GT(newLength, 0u);
            EXPECT_TRUE(Bytes(after.begin() + long(newLength), after.end()) ==
                        Bytes(before.begin() + long(oldExtent), before.end()));

            // Our reader.
            tag = nullptr;
            ASSERT_EQ(MP3GetTagFromPath(copy.c_str(), kMediaFileOpenAllowUntagged, &tag), 0);
            EXPECT_EQ(tag->id3v2MajorVersion, version);
            Fields ours = OurFields(tag);
            EXPECT_EQ(ours["title"], "T\xC3\xADtulo \xE2\x82\xAC");
            EXPECT_EQ(ours["artist"], "Art\xC3\xADst");
            EXPECT_EQ(ours["album"], "An Album");
            EXPECT_EQ(ours["date"], "1999");
            EXPECT_EQ(ours["tracknumber"], "4/12");
            EXPECT_EQ(ours["genre"], "Jazz");
            EXPECT_EQ(Copied([&](char** o) { return MP3CopyComment(tag, o); }), "A comment");
            void* cover = nullptr;
            uint32_t coverSize = 0;
            // Asserted, because the next line reads through the returned pointer. The buffer
            // belongs to the caller.
            ASSERT_EQ(MP3CopyDataByID(tag, kMediaFileDataIDArtwork, &cover, &coverSize), 0);
            EXPECT_TRUE(Bytes(static_cast<uint8_t*>(cover), static_cast<uint8_t*>(cover) + coverSize) == jpeg);
            free(cover);
            MP3FreeTag(tag);

            // The independent reader.
            Fields theirs = MutagenFields(copy, dir.path());
            ASSERT_EQ(theirs.count("error"), 0u) << theirs["error"];
            EXPECT_EQ(theirs["version"], std::to_string(version));
            EXPECT_EQ(theirs["TIT2"], "T\xC3\xADtulo \xE2\x82\xAC");
            EXPECT_EQ(theirs["TPE1"], "Art\xC3\xADst");
            EXPECT_EQ(theirs["TALB"], "An Album");
            // The year is expected in both TDRC and TYER whichever version was written, so readers
            // of either frame find it.
            EXPECT_EQ(theirs["TDRC"], "1999");
            EXPECT_EQ(theirs["TYER"], "1999");
            EXPECT_EQ(theirs["TRCK"], "4/12");
            EXPECT_EQ(theirs["genre"], "Jazz");
            EXPECT_EQ(theirs["comment"], "A comment");
            EXPECT_EQ(theirs["cover"], jpegSha);
            EXPECT_EQ(theirs["mime"], "image/jpeg");
            ++written;
        }
    }
    // Every file that is not empty counts twice, once for each version, so at least 11 such files
    // have to pass through.
    EXPECT_GT(written, 20);
}
