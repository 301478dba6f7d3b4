// Ogg Vorbis comment reading, editing and the rewrite through a temporary file.
#include "tags/ogg/OggVorbis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "support/Fixtures.h"
#include "support/Peers.h"

namespace fs = std::filesystem;
using korvane::test::CopyFixture;
using korvane::test::TempDir;

namespace
{

bool HasTool(const char* path)
{
    return access(path, X_OK) == 0;
}

// Returns the command's standard output. Error text and exit status are dropped, so a failed
// command shows only as empty or partial output, and callers have to check the text.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appends by count, not as a C string, so zero bytes in the output survive.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Single quotes keep the shell from expanding anything in the path. A quote inside it is written
// as '\'' to leave and re-enter the quoted string.
std::string Quote(const fs::path& p)
{
    std::string s = "'";
    for (char c : p.string())
        s += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream closes on return, so the bytes can be read through another handle right after the
// call.
void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The MD5 of the decoded audio, as an independent decoder sees it.
std::string DecodedMD5(const fs::path& p)
{
    return RunCommand("/usr/bin/ffmpeg -v error -i " + Quote(p) + " -map 0:a -f md5 -");
}

// The comments as vorbiscomment lists them.
std::string VorbisCommentList(const fs::path& p)
{
    return RunCommand("/usr/bin/vorbiscomment -l " + Quote(p));
}

// The common fields as mutagen reads them, one "key=value" line each.
std::string MutagenTags(const fs::path& p)
{
    return RunCommand("/usr/bin/python3 -c \"import mutagen,sys\nf=mutagen.File(sys.argv[1])\n"
                      "for k in sorted(f.tags.keys()): print(k.lower()+'='+'|'.join(f.tags[k]))\" " +
                      Quote(p));
}

// One Ogg page copied out of libogg's buffers. It holds no page sequence number, since a rewrite
// may renumber pages.
struct Page {
    int serial;
    // libogg gives -1 here for a page on which no packet ends.
    int64_t granule;
    // continued means that the page begins with the rest of a packet from the page before.
    bool bos, eos, continued;
    int packets; // packets completed on the page
    std::string body;
};

// Every page of the file, in order.
std::vector<Page> ReadPages(const fs::path& p)
{
    std::vector<Page> pages;
    std::string bytes = ReadBytes(p);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into one buffer, so a 0 from ogg_sync_pageout below means the end of the
    // data and not a request for more.
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    memcpy(buf, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_page page;
    int r;
    while ((r = ogg_sync_pageout(&sync, &page)) != 0) {
        // A negative result means that bytes were skipped to find the next page. Junk and pages
        // with a wrong checksum are therefore missing from the list, without an error.
        if (r < 0)
            continue;
        // The body is copied because the page points into memory of the sync state, which is freed
        // below.
        pages.push_back({ogg_page_serialno(&page), ogg_page_granulepos(&page), ogg_page_bos(&page) != 0,
                         ogg_page_eos(&page) != 0, ogg_page_continued(&page) != 0, ogg_page_packets(&page),
                         std::string(reinterpret_cast<char*>(page.body), static_cast<size_t>(page.body_len))});
    }
    ogg_sync_clear(&sync);
    return pages;
}

// The audio pages of the first stream: pages after the one that ends the third packet.
std::vector<Page> AudioPages(const fs::path& p)
{
    std::vector<Page> all = ReadPages(p), audio;
    if (all.empty())
        return audio;
    // The first page names the stream to follow; pages with another serial number are passed over.
    int serial = all[0].serial, packets = 0;
    for (const Page& page : all) {
        if (page.serial != serial)
            continue;
        // The test comes before the count is raised, so the page that ends the third packet is
        // left out. With packets per page of 1, 2, 4, 5 the count before each page is 0, 1, 3, 7,
        // and the last two pages are returned.
        if (packets >= 3)
            audio.push_back(page);
        packets += page.packets;
    }
    return audio;
}

// Compares position, content and flags page by page, so moving a packet to another page counts as
// a difference even if the decoded audio stays the same. bos and packets are not compared.
bool SamePages(const std::vector<Page>& a, const std::vector<Page>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].granule != b[i].granule || a[i].body != b[i].body || a[i].eos != b[i].eos ||
            a[i].continued != b[i].continued || a[i].serial != b[i].serial)
            return false;
    return true;
}

// Lists the comments in the order they are stored. The lengths come from the structure, so a zero
// byte inside a comment does not cut it short.
std::vector<std::string> Comments(OggVorbisFile* file)
{
    std::vector<std::string> out;
    vorbis_comment* vc = OggVorbisFileGetVorbisCommentsPtr(file);
    for (int i = 0; i < vc->comments; ++i)
        out.emplace_back(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]));
    return out;
}

std::string Copy(OggVorbisFile* file, const char* name, OSStatus* status = nullptr)
{
    char* text = nullptr;
    OSStatus st = OggVorbisFileCopyData(file, name, &text);
    if (status)
        *status = st;
    std::string out = text ? text : "<none>";
    free(text);
    return out;
}

// Sorted because directory order is unspecified. Names with a leading dot are included, which
// matters because the save's temporary files start with one.
std::vector<std::string> FolderEntries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of empty.ogg whose comments were written by vorbiscomment (an independent writer).
fs::path MakeTagged(const TempDir& dir, const std::vector<std::string>& comments, const std::string& name = "t.ogg")
{
    // The result of vorbiscomment is not checked here, so tests that use this call
    // SKIP_WITHOUT_TOOLS first.
    fs::path p = CopyFixture("peer-corpus/empty.ogg", dir.path(), name);
    std::string cmd = "/usr/bin/vorbiscomment -w";
    for (const auto& c : comments)
        cmd += " -t " + Quote(c);
    RunCommand(cmd + " " + Quote(p));
    return p;
}

// unique_ptr does not call its deleter for a null pointer, so a failed Open needs no special case.
struct OggFileCloser {
    void operator()(OggVorbisFile* f) const { OggVorbisFileClose(f); }
};
using OggPtr = std::unique_ptr<OggVorbisFile, OggFileCloser>;

// On failure the returned pointer is null. Pass status to learn why.
OggPtr Open(const fs::path& p, OSStatus* status = nullptr)
{
    OggVorbisFile* f = nullptr;
    OSStatus st = OggVorbisFileOpen(p.c_str(), &f);
    if (status)
        *status = st;
    return OggPtr(f);
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper it
// would leave only the helper while the test went on.
#define SKIP_WITHOUT_TOOLS()                                                                                           \
    do {                                                                                                               \
        if (!korvane::test::HavePeers(korvane::test::kMutagen))                                                        \
            GTEST_SKIP() << "mutagen (/usr/bin/python3 with python3-mutagen) not installed";                           \
        for (const char* tool : {"/usr/bin/vorbiscomment", "/usr/bin/ogginfo", "/usr/bin/ffmpeg"})                                         \
            if (!HasTool(tool))                                                                                        \
                GTEST_SKIP() << tool << " not installed";                                                              \
    } while (0)

} // namespace

// ---------------------------------------------------------------------------
// Opening

TEST(OggVorbisOpen, RefusesWhatIsNotOggVorbis)
{
    TempDir dir;
    fs::path garbage = dir / "garbage.ogg";
    WriteBytes(garbage, std::string(10000, 'x'));
    fs::path empty = dir / "zero.ogg";
    WriteBytes(empty, "");
    fs::create_directory(dir / "folder.ogg");

    struct Case {
        fs::path path;
        OSStatus expected;
    };
    // A path that exists but holds no Ogg Vorbis stream gives the library's own code, even when it
    // is a folder. A missing path gives the plain errno value.
    std::vector<Case> cases = {
        {garbage, kOggVorbisNotVorbisErr},
        {empty, kOggVorbisNotVorbisErr},
        {dir / "folder.ogg", kOggVorbisNotVorbisErr},
        {dir / "missing.ogg", ENOENT},
    };
    // Other codecs inside Ogg, and FLAC without Ogg, are added only where the fixture is present,
    // so the test still runs on a partial corpus.
    for (const char* name : {"empty.spx", "multiplexed.spx", "example.opus", "empty.oggflac", "no-tags.flac"}) {
        std::string rel = std::string("peer-corpus/") + name;
        if (korvane::test::HasFixture(rel))
            cases.push_back({korvane::test::FixturesDir() / rel, kOggVorbisNotVorbisErr});
    }
    for (const Case& c : cases) {
        // This value is never dereferenced. It is only a mark that would change if a failed open
        // stored anything.
        OggVorbisFile* f = reinterpret_cast<OggVorbisFile*>(0x1);
        EXPECT_EQ(OggVorbisFileOpen(c.path.c_str(), &f), c.expected) << c.path;
        EXPECT_EQ(f, reinterpret_cast<OggVorbisFile*>(0x1)) << "nothing stored on failure: " << c.path;
        EXPECT_EQ(OggVorbisFileIsVorbis(c.path.c_str()), 0) << c.path;
    }
    OggVorbisFile* f = nullptr;
    EXPECT_EQ(OggVorbisFileOpen(nullptr, &f), kOggVorbisParamErr);
    EXPECT_EQ(OggVorbisFileOpen(garbage.c_str(), nullptr), kOggVorbisParamErr);
    // Closing null reports -1 instead of one of the named error codes.
    EXPECT_EQ(OggVorbisFileClose(nullptr), -1);
}

TEST(OggVorbisOpen, ReadsHeadersAndCommonFields)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipage-setup.ogg");
    fs::path p = korvane::test::FixturesDir() / "peer-corpus/multipage-setup.ogg";
    EXPECT_EQ(OggVorbisFileIsVorbis(p.c_str()), 1);
    OSStatus st;
    OggPtr f = Open(p, &st);
    ASSERT_EQ(st, noErr);
    // An open can succeed and still carry an error text, as the damaged header test shows. Null
    // here means that the remaining headers were read without complaint.
    EXPECT_EQ(OggVorbisFileGetLastErrorString(f.get()), nullptr);
    // Values as peer-readings.tsv has them.
    std::map<std::string, std::string> expected = {
        {"TITLE", "Burst"},   {"ARTIST", "UVERworld"}, {"ALBUM", "Timeless"},   {"GENRE", "JRock"},
        {"TRACKNUMBER", "7"}, {"DATE", "2006"},        {"COMMENT", "SRCL-6240"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Copy(f.get(), name.c_str()), value) << name;
    EXPECT_EQ(Copy(f.get(), "title"), "Burst") << "names ignore case";
    OSStatus missing;
    Copy(f.get(), "COMPOSER", &missing);
    EXPECT_EQ(missing, kOggVorbisNoCommentErr);

    uint32_t rate = 0, channels = 0;
    EXPECT_EQ(OggVorbisFileGetSampleRate(f.get(), &rate), noErr);
    EXPECT_EQ(OggVorbisFileGetChannels(f.get(), &channels), noErr);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(OggVorbisFileGetSampleRate(f.get(), nullptr), kOggVorbisParamErr);
    char* vendor = nullptr;
    EXPECT_EQ(OggVorbisFileCopyCommentEncoder(f.get(), &vendor), noErr);
    EXPECT_STREQ(vendor, "Xiph.Org libVorbis I 20050304");
    free(vendor);
}

// An intact identification header is enough for the open to succeed. The failure in the later
// headers shows in the error string, the empty comment list and the refusal to save.
TEST(OggVorbisOpen, DamagedSecondaryHeadersOpenWithoutCommentsAndAreNeverSaved)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipagecomment.ogg");
    TempDir dir;
    std::string whole = ReadBytes(korvane::test::FixturesDir() / "peer-corpus/multipagecomment.ogg");
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    std::string corrupt = whole;
    corrupt[200] ^= 0x55; // inside the comment header's first page: its checksum fails
    // The cut at 6000 bytes falls before the end of the comment header, whose two comments alone
    // take more than 8000 bytes, as MultiPageCommentHeaderSurvives asserts.
    std::vector<Case> cases = {
        {"cut.ogg", whole.substr(0, 6000), "EOF before end of vorbis headers."},
        {"corrupt.ogg", corrupt, "Corrupt secondary header."},
    };
    // The cases share one folder, so the expected number of entries is 1 in the first round and 2
    // in the second. One more would be a leftover temporary file.
    size_t written = 0;
    for (const Case& c : cases) {
        fs::path p = dir / c.name;
        WriteBytes(p, c.bytes);
        ++written;
        OSStatus st;
        OggPtr f = Open(p, &st);
        ASSERT_EQ(st, noErr) << c.name;
        ASSERT_NE(OggVorbisFileGetLastErrorString(f.get()), nullptr) << c.name;
        EXPECT_STREQ(OggVorbisFileGetLastErrorString(f.get()), c.error) << c.name;
        EXPECT_TRUE(Comments(f.get()).empty()) << c.name;
        uint32_t rate = 0;
        EXPECT_EQ(OggVorbisFileGetSampleRate(f.get(), &rate), noErr);
        EXPECT_EQ(rate, 44100u) << "the identification header was read";
        // Editing in memory still works; it is the save that refuses, and it must do so before it
        // touches the file.
        EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "x"), noErr);
        EXPECT_EQ(OggVorbisFileSaveChanges(f.get()), kOggVorbisNotVorbisErr) << c.name;
        EXPECT_EQ(ReadBytes(p), c.bytes) << c.name;
        EXPECT_EQ(FolderEntries(dir.path()).size(), written) << "no temporary file left";
    }
}

// An Ogg Vorbis file made by ffmpeg whose setup header has its first codebook's sync pattern
// overwritten (the page checksum made right again), so that libvorbis refuses the header
// while the identification and comment headers are sound. Built with Python's struct.
bool MakeDamagedCodebookOgg(const fs::path& path)
{
    if (!HasTool("/usr/bin/ffmpeg") || !HasTool("/usr/bin/python3"))
        return false;
    RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=f=440:d=1 -c:a libvorbis -q:a 2 -metadata "
               "TITLE='Broken Books' -metadata ARTIST='Setup Tester' -metadata ALBUM='Codebooks' -y " +
               Quote(path));
    // The raw string hands Python its backslashes unchanged. The packet starts with 7 bytes (the
    // type and "vorbis") and the count byte, so the pattern stands at offset 8. The loop steps
    // from page to page (27 header bytes, the segment table, the sum of its entries) and corrects
    // only the page that was changed. Its checksum field is zeroed first because Ogg computes the
    // checksum that way. With a wrong checksum libogg would drop the page, and libvorbis would
    // never see the header.
    static const char kScript[] = R"PY(
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())

def crc(page):
    c = 0
    for b in page:
        c ^= b << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c

at = data.index(b'\x05vorbis')  # the setup header; one byte of codebook count, then "BCV"
assert data[at + 8:at + 11] == b'BCV'
data[at + 8:at + 11] = b'XYZ'
offset = 0
while offset < len(data):
    assert data[offset:offset + 4] == b'OggS'
    segments = data[offset + 26]
    length = 27 + segments + sum(data[offset + 27:offset + 27 + segments])
    if offset <= at + 8 < offset + length:
        struct.pack_into('<I', data, offset + 22, 0)
        struct.pack_into('<I', data, offset + 22, crc(data[offset:offset + length]))
    offset += length
open(path, 'wb').write(data)
)PY";
    // The script lies beside the Ogg file only while it runs. The caller later expects that folder
    // to hold nothing but the Ogg file.
    const fs::path script = path.parent_path() / "damage.py";
    WriteBytes(script, kScript);
    RunCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(path) + " && echo ok");
    fs::remove(script);
    // Success is read from the file itself. If one of the script's asserts fails, nothing is
    // written back and the marker is not there.
    return fs::exists(path) && ReadBytes(path).find("XYZ") != std::string::npos;
}

// A setup header libvorbis refuses does not hide the comments: they read as mutagen reads them.
// A save of such a file is refused and leaves it byte for byte as it was.
TEST(OggVorbisOpen, SetupHeaderLibvorbisRefusesStillReadsButIsNeverSaved)
{
    TempDir dir;
    const fs::path p = dir / "books.ogg";
    if (!MakeDamagedCodebookOgg(p))
        GTEST_SKIP() << "/usr/bin/ffmpeg or /usr/bin/python3 is missing";
    const std::string original = ReadBytes(p);
    OSStatus st;
    OggPtr f = Open(p, &st);
    ASSERT_EQ(st, noErr);
    // Unlike a header that is cut off or fails its checksum, a setup header that only libvorbis
    // refuses sets no error text.
    EXPECT_EQ(OggVorbisFileGetLastErrorString(f.get()), nullptr);
    EXPECT_EQ(Copy(f.get(), "TITLE"), "Broken Books");
    EXPECT_EQ(Copy(f.get(), "ARTIST"), "Setup Tester");
    EXPECT_EQ(Copy(f.get(), "ALBUM"), "Codebooks");
    // Every comment as mutagen reads it, which never looks at the setup header.
    const std::string mutagen = MutagenTags(p);
    if (korvane::test::HavePeers(korvane::test::kMutagen)) {
        std::string ours;
        // Builds the same text as MutagenTags: lower-case keys in sorted order, one line each. A
        // repeated name would keep only its last value here, where MutagenTags joins the values
        // with '|', so this suits a file without repeated names.
        std::map<std::string, std::string> sorted;
        for (const std::string& entry : Comments(f.get())) {
            const size_t eq = entry.find('=');
            std::string key = entry.substr(0, eq);
            for (char& c : key)
                c = char(tolower(static_cast<unsigned char>(c)));
            sorted[key] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : sorted)
            ours += key + "=" + value + "\n";
        EXPECT_EQ(ours, mutagen);
    }
    uint32_t rate = 0;
    EXPECT_EQ(OggVorbisFileGetSampleRate(f.get(), &rate), noErr);
    EXPECT_EQ(rate, 44100u);

    EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "New"), noErr);
    EXPECT_EQ(OggVorbisFileSaveChanges(f.get()), kOggVorbisNotVorbisErr);
    // The first refusal must not change the object in a way that lets a second attempt through.
    EXPECT_EQ(OggVorbisFileSaveChanges(f.get()), kOggVorbisNotVorbisErr) << "refused again";
    EXPECT_EQ(ReadBytes(p), original);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"books.ogg"}) << "no temporary file left";
}

// Goes through a table of readings: file name, kind, then eight fields in the order of names. Rows
// whose kind does not start with "Ogg" are skipped, "OggVorbis" rows must open and match, and the
// other Ogg kinds must be refused.
TEST(OggVorbisOpen, PeerCorpusOpensOrIsRefusedAndAgreesWithThePeerReadings)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/peer-readings.tsv");
    std::ifstream tsv(korvane::test::FixturesDir() / "peer-corpus/peer-readings.tsv");
    std::string line;
    std::getline(tsv, line); // header
    const char* names[] = {"TITLE", "ARTIST", "ALBUM", "GENRE", "TRACKNUMBER", "DATE", "COMPOSER", "DISCNUMBER"};
    int opened = 0, refused = 0;
    while (std::getline(tsv, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');)
            cols.push_back(col);
        if (cols.size() < 2 || cols[1].rfind("Ogg", 0) != 0)
            continue;
        // getline yields no column after a final tab, so a row with an empty last field comes out
        // short. Padding to 2 + 8 columns makes the indexing below valid.
        cols.resize(10);
        fs::path p = korvane::test::FixturesDir() / "peer-corpus" / cols[0];
        OSStatus st;
        OggPtr f = Open(p, &st);
        if (cols[1] != "OggVorbis") { // Speex, Opus, Ogg FLAC: not ours
            EXPECT_EQ(st, kOggVorbisNotVorbisErr) << cols[0];
            ++refused;
            continue;
        }
        ASSERT_EQ(st, noErr) << cols[0];
        EXPECT_EQ(OggVorbisFileGetLastErrorString(f.get()), nullptr) << cols[0];
        for (int i = 0; i < 8; ++i) {
            // The table separates several values with '|', and Copy returns the first comment of a
            // name, so only the part before the first '|' is compared. Without a '|' find gives
            // npos and substr keeps the whole column.
            std::string expected = cols[2 + i].substr(0, cols[2 + i].find('|'));
            OSStatus cst;
            std::string value = Copy(f.get(), names[i], &cst);
            if (expected.empty()) {
                EXPECT_EQ(cst, kOggVorbisNoCommentErr) << cols[0] << " " << names[i] << " = " << value;
            } else {
                EXPECT_EQ(value, expected) << cols[0] << " " << names[i];
            }
        }
        ++opened;
    }
    // Lower bounds, so that an empty or misread table cannot pass with no file checked.
    EXPECT_GE(opened, 3);
    EXPECT_GE(refused, 4);
}

// ---------------------------------------------------------------------------
// Comments in memory

TEST(OggVorbisComments, AliasesAndInPlaceReplacement)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    // Two ARTIST comments, a lower-case name and no DISC or TRACKTOTAL comment: the reads and
    // writes below depend on each of these.
    fs::path p = MakeTagged(dir, {"title=Old", "DISCC=2", "DISCNUMBER=2", "TOTALTRACKS=12", "ARTIST=first",
                                  "ARTIST=second", "COMPILATION=1"});
    OSStatus st;
    OggPtr f = Open(p, &st);
    ASSERT_EQ(st, noErr);

    // Neither DISC nor TRACKTOTAL is in the file, so both reads have to be answered from a comment
    // with another name.
    EXPECT_EQ(Copy(f.get(), "DISC"), "2");
    EXPECT_EQ(Copy(f.get(), "TRACKTOTAL"), "12");
    EXPECT_EQ(Copy(f.get(), "ARTIST"), "first") << "the first of two comments";
    Boolean compilation = 0;
    EXPECT_EQ(OggVorbisFileGetCompilation(f.get(), &compilation), noErr);
    EXPECT_EQ(compilation, 1);

    EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "New"), noErr);
    EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), "ARTIST", "changed"), noErr);
    EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), "DISCNUMBER", "3"), noErr);
    EXPECT_EQ(OggVorbisFileSetCompilation(f.get(), 0), noErr);
    EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), "GENRE", ""), noErr);
    // A set replaces the first comment of that name where it stands and writes the name as the
    // caller gave it: title=Old becomes TITLE=New, and the second ARTIST stays. Setting DISCNUMBER
    // leaves the old comment alone and adds DISC=3 at the end. An empty value is stored as GENRE=
    // and does not remove the comment.
    std::vector<std::string> expected = {"TITLE=New",      "DISCC=2",        "DISCNUMBER=2",
                                         "TOTALTRACKS=12", "ARTIST=changed", "ARTIST=second",
                                         "COMPILATION=0",  "DISC=3",         "GENRE="};
    EXPECT_EQ(Comments(f.get()), expected);
    EXPECT_EQ(Copy(f.get(), "DISC"), "3") << "DISC now exists and wins over DISCNUMBER";

    // Names that would read back as another field are refused.
    for (const char* bad : {"", "A=B", "T\nX"})
        EXPECT_EQ(OggVorbisFileSetCommentData(f.get(), bad, "v"), kOggVorbisParamErr) << bad;
    // The refused names must not have left a partial entry behind.
    EXPECT_EQ(Comments(f.get()), expected);
}

TEST(OggVorbisComments, AllCommentStringsAndClear)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    fs::path p = MakeTagged(dir, {"A=1", "TITLE=x"});
    OggPtr f = Open(p);
    ASSERT_TRUE(f);
    char* text = nullptr;
    // The return value counts the comments only. The text also begins with the vendor line, so two
    // comments make three lines, each ended by a newline.
    EXPECT_EQ(OggVorbisGetAllCommentStrings(f.get(), &text), 2);
    ASSERT_NE(text, nullptr);
    std::string vendor = f->comments.vendor;
    EXPECT_EQ(std::string(text), vendor + "\nA=1\nTITLE=x\n");
    free(text);
    EXPECT_EQ(OggVorbisGetAllCommentStrings(nullptr, &text), 0);

    // Clears the list inside the open file and returns the same structure that the getter gives,
    // not a new one.
    vorbis_comment* vc = OggVorbisFileClearAndInitVorbisComments(f.get());
    EXPECT_EQ(vc, OggVorbisFileGetVorbisCommentsPtr(f.get()));
    EXPECT_EQ(vc->comments, 0);
    char* enc = nullptr;
    // With the vendor string gone the call reports an error but still hands out "-", which the
    // caller has to free.
    EXPECT_EQ(OggVorbisFileCopyCommentEncoder(f.get(), &enc), kOggVorbisParamErr);
    EXPECT_STREQ(enc, "-");
    free(enc);
}

TEST(OggVorbisInfo, BitRateFromTheThreeRates)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    OggPtr f = Open(korvane::test::FixturesDir() / "peer-corpus/empty.ogg");
    ASSERT_TRUE(f);
    struct Case {
        long upper, nominal, lower;
        uint32_t kbps;
        const char* text;
    };
    // The expected figures are the rates divided by 1024 with the fraction cut off: 192000 gives
    // 187.5, so 187, and 64000 gives 62.5, so 62. The upper rate decides when it is set, otherwise
    // the nominal one. Equal bounds print as a single number, and a missing lower bound prints as
    // 0 in the range.
    const Case cases[] = {
        {192000, 128000, 64000, 187, "VBR (62-187)"},
        {128000, 128000, 128000, 125, "125"},
        {-1, 112000, -1, 109, "109"},
        {0, 112000, 0, 109, "109"},
        {-1, -1, -1, 0, "0"},
        {0, 0, 0, 0, "0"},
        {-1, 0, -1, 0, "0"},
        {256000, -1, -1, 250, "VBR (0-250)"},
    };
    // The rates are overwritten in the open file's own structure, so one fixture serves for all
    // combinations. Nothing is saved.
    vorbis_info* vi = OggVorbisFileGetVorbisInfoPtr(f.get());
    for (const Case& c : cases) {
        vi->bitrate_upper = c.upper;
        vi->bitrate_nominal = c.nominal;
        vi->bitrate_lower = c.lower;
        // A starting value that no case expects, so a call that leaves it unset is noticed.
        uint32_t kbps = 999;
        char* text = nullptr;
        EXPECT_EQ(OggVorbisFileGetBitRate(f.get(), &kbps, &text), noErr);
        EXPECT_EQ(kbps, c.kbps) << c.upper << "/" << c.nominal << "/" << c.lower;
        EXPECT_STREQ(text, c.text) << c.upper << "/" << c.nominal << "/" << c.lower;
        free(text);
        // Both outputs are optional; only a null file is a parameter error.
        EXPECT_EQ(OggVorbisFileGetBitRate(f.get(), nullptr, nullptr), noErr);
    }
    EXPECT_EQ(OggVorbisFileGetBitRate(nullptr, nullptr, nullptr), kOggVorbisParamErr);
}

TEST(OggVorbisPaths, ParentDirectory)
{
    // The last component is dropped, colons count as separators, runs of slashes shrink to one,
    // and the result starts and ends with a slash. So "//a//b/" loses b and becomes "/a/", and a
    // bare name or an empty path gives "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/x/song.ogg", "/Users/x/"},   {"song.ogg", "/"},  {"", "/"},
        {"Disk:Music:a.ogg", "/Disk/Music/"}, {"//a//b/", "/a/"}, {"a:b", "/a/"},
    };
    for (const auto& [path, expected] : cases) {
        // Filled with '#' so that a missing terminator shows up as wrong text.
        std::vector<char> out(strlen(path) + 2, '#');
        EXPECT_EQ(GetPathParentDirectory(path, out.data()), 0);
        EXPECT_STREQ(out.data(), expected) << path;
        // The result is never longer than the input, except that an empty path still gives the one
        // character "/".
        EXPECT_LE(strlen(out.data()), std::max<size_t>(strlen(path), 1));
    }
    char out[4];
    EXPECT_EQ(GetPathParentDirectory(nullptr, out), -1);
    EXPECT_EQ(GetPathParentDirectory("a", nullptr), -1);
}

// ---------------------------------------------------------------------------
// Saving

TEST(OggVorbisSave, RoundTripKeepsAudioAndOracleAgrees)
{
    // Saves three files with different header layouts and compares the result through several
    // independent readers: ffmpeg for the audio, libogg for the pages, vorbiscomment and mutagen
    // for the comments.
    SKIP_WITHOUT_TOOLS();
    for (const char* name : {"multipage-setup.ogg", "multipagecomment.ogg", "empty.ogg"}) {
        std::string rel = std::string("peer-corpus/") + name;
        SKIP_WITHOUT_FIXTURE(rel);
        TempDir dir;
        fs::path p = CopyFixture(rel, dir.path());
        std::string md5 = DecodedMD5(p);
        // RunCommand returns an empty string on failure. Without this check, two failed decodes
        // would compare as equal.
        ASSERT_FALSE(md5.empty());
        std::vector<Page> audio = AudioPages(p);
        std::string before = MutagenTags(p);

        OggPtr f = Open(p);
        ASSERT_TRUE(f);
        // The callback adds up the bytes reported in each call, so the total is right only if the
        // calls report increments and not running totals.
        int64_t progressed = 0;
        OggVorbisFileSetProgressCallback(
            f.get(), [](int64_t bytes, void* ctx) { *static_cast<int64_t*>(ctx) += bytes; }, &progressed);
        ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "Neu \xC3\xA4 Titel"), noErr);
        ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TRACKNUMBER", "3"), noErr);
        ASSERT_EQ(OggVorbisFileSaveChanges(f.get()), noErr) << name;
        // The size is taken from the untouched fixture, because the copy has been replaced by now
        // and has a different length. Progress counts the bytes of the input file.
        EXPECT_EQ(progressed, static_cast<int64_t>(fs::file_size(korvane::test::FixturesDir() / rel))) << name;
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{name}) << "no temporary file left";

        EXPECT_EQ(DecodedMD5(p), md5) << name;
        EXPECT_TRUE(SamePages(AudioPages(p), audio)) << name << ": audio pages and granules unchanged";
        std::string listed = VorbisCommentList(p);
        EXPECT_NE(listed.find("TITLE=Neu \xC3\xA4 Titel\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find("TRACKNUMBER=3\n"), std::string::npos) << listed;

        // Everything else mutagen saw is still there.
        std::string after = MutagenTags(p);
        // Each line mutagen printed before the save must appear again, apart from the two fields
        // that were changed.
        std::istringstream lines(before);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("title=", 0) != 0 && line.rfind("tracknumber=", 0) != 0) {
                EXPECT_NE(after.find(line + "\n"), std::string::npos) << name << " lost " << line.substr(0, 40);
            }
        }

        // A second save through the same object works and reads back in a new object.
        ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "ALBUM", "Second"), noErr);
        ASSERT_EQ(OggVorbisFileSaveChanges(f.get()), noErr) << name;
        // Closes the first object, so what follows is read from disk by a new one.
        f.reset();
        OggPtr g = Open(p);
        ASSERT_TRUE(g);
        EXPECT_EQ(Copy(g.get(), "ALBUM"), "Second");
        EXPECT_EQ(Copy(g.get(), "TITLE"), "Neu \xC3\xA4 Titel");
        EXPECT_EQ(DecodedMD5(p), md5) << name;
        EXPECT_TRUE(SamePages(AudioPages(p), audio)) << name;
        if (HasTool("/usr/bin/ogginfo")) {
            std::string info = RunCommand("/usr/bin/ogginfo " + Quote(p));
            EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
            EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
        }
    }
}

TEST(OggVorbisSave, MultiPageCommentHeaderSurvives)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipagecomment.ogg");
    TempDir dir;
    fs::path p = CopyFixture("peer-corpus/multipagecomment.ogg", dir.path());
    OggPtr f = Open(p);
    ASSERT_TRUE(f);
    std::vector<std::string> original = Comments(f.get());
    ASSERT_EQ(original.size(), 2u);
    // Guards the fixture: with short comments this test would pass without exercising a header
    // that runs over several pages.
    ASSERT_GT(original[0].size() + original[1].size(), 8000u) << "the comment header spans pages";
    ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "t"), noErr);
    ASSERT_EQ(OggVorbisFileSaveChanges(f.get()), noErr);
    f.reset();
    OggPtr g = Open(p);
    ASSERT_TRUE(g);
    std::vector<std::string> expected = original;
    // A name the file did not have is added after the existing comments, whose order stays the
    // same.
    expected.push_back("TITLE=t");
    EXPECT_EQ(Comments(g.get()), expected);
}

TEST(OggVorbisSave, SymbolicLinkKeepsPointingAtTheNewFileWithItsAttributes)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    TempDir dir;
    fs::create_directory(dir / "real");
    // The real file lies in a folder of its own, apart from the link, so the listing of that
    // folder shows whether the save cleaned up beside the target.
    fs::path target = CopyFixture("peer-corpus/empty.ogg", dir / "real");
    fs::permissions(target, fs::perms(0640));
    // Some file systems refuse user attributes. The attribute is checked later only if it could be
    // set here.
    bool haveXattr = setxattr(target.c_str(), "user.korvane.test", "kept", 4, 0) == 0;
    fs::path link = dir / "link.ogg";
    fs::create_symlink(target, link);

    OggPtr f = Open(link);
    ASSERT_TRUE(f);
    ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "via link"), noErr);
    ASSERT_EQ(OggVorbisFileSaveChanges(f.get()), noErr);

    // Renaming a new file onto the link's own path would have turned the link into a plain file
    // and left the target with its old content.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(FolderEntries(dir / "real"), std::vector<std::string>{"empty.ogg"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    if (haveXattr) {
        // Only 4 bytes were stored, without a terminator. The zeroed buffer supplies it for the
        // string comparison.
        char value[16] = {};
        EXPECT_EQ(getxattr(target.c_str(), "user.korvane.test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    OggPtr g = Open(target);
    ASSERT_TRUE(g);
    EXPECT_EQ(Copy(g.get(), "TITLE"), "via link");
}

TEST(OggVorbisSave, PathLongerThanAnyFixedBuffer)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    TempDir dir;
    fs::path folder = dir.path();
    // Each round adds 201 characters, a separator and a 200-character name, until the path has at
    // least 1400. The single names stay below the usual limit of 255, so only the total length is
    // put to the test.
    while (folder.string().size() < 1400)
        folder /= std::string(200, 'd');
    ASSERT_TRUE(fs::create_directories(folder));
    // The file name has 184 characters. The save's temporary name adds two dashes, a dot, the
    // process id and 8 characters, about 202 in all with a 7-digit id, which still fits into 255.
    fs::path p = CopyFixture("peer-corpus/empty.ogg", folder, std::string(180, 'n') + ".ogg");
    ASSERT_FALSE(p.empty());
    OggPtr f = Open(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(std::string(f->path), p.string());
    ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "long"), noErr);
    ASSERT_EQ(OggVorbisFileSaveChanges(f.get()), noErr);
    OggPtr g = Open(p);
    ASSERT_TRUE(g);
    EXPECT_EQ(Copy(g.get(), "TITLE"), "long");
    EXPECT_EQ(FolderEntries(folder).size(), 1u);
}

TEST(OggVorbisSave, TemporaryNamesAreTheWritersOwnAndNeverReplaceAnExistingFile)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    TempDir dir;
    fs::path a = CopyFixture("peer-corpus/empty.ogg", dir.path(), "a.ogg");
    fs::path b = CopyFixture("peer-corpus/empty.ogg", dir.path(), "b.ogg");
    std::vector<std::string> temps;
    // The hook is not tied to one file, so this one sees both saves. It notes the temporary path
    // as soon as the file is created and returns 0 to let the save go on. The lambda captures
    // nothing and reaches the vector through ctx.
    OggVorbisSetSaveStepHook(
        [](int step, const char* temp, void* ctx) {
            if (step == kOggSaveStepTempCreated)
                static_cast<std::vector<std::string>*>(ctx)->push_back(temp);
            return 0;
        },
        &temps);
    // Files of someone else's with the names of earlier versions' temporaries: left alone.
    std::vector<fs::path> squatters;
    for (int n = 0; n < 3; ++n) {
        squatters.push_back(dir / ("b.ogg-" + std::to_string(n)));
        WriteBytes(squatters.back(), "mine");
    }
    // Both files are open at the same time, so the two saves happen with two live objects in one
    // process.
    OggPtr fa = Open(a), fb = Open(b);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(OggVorbisFileSaveChanges(fa.get()), noErr);
    EXPECT_EQ(OggVorbisFileSaveChanges(fb.get()), noErr);
    // Must be cleared before temps goes out of scope, or a later save would write through a
    // dangling pointer.
    OggVorbisSetSaveStepHook(nullptr, nullptr);
    ASSERT_EQ(temps.size(), 2u);
    // ".", the file's name, "-", this process's id, "-" and a random part.
    for (size_t i = 0; i < 2; ++i) {
        // canonical() resolves links in the temporary folder's own path, since the hook reports
        // the resolved location.
        const std::string prefix =
            fs::canonical(dir.path()).string() + (i == 0 ? "/.a.ogg-" : "/.b.ogg-") + std::to_string(getpid()) + "-";
        // rfind with position 0 can match only at the start, so this is a prefix test.
        ASSERT_EQ(temps[i].rfind(prefix, 0), 0u) << temps[i];
        const std::string part = temps[i].substr(prefix.size());
        EXPECT_EQ(part.size(), 8u) << temps[i];
        EXPECT_EQ(part.find_first_not_of("0123456789abcdef"), std::string::npos) << temps[i];
    }
    for (const fs::path& squatter : squatters)
        EXPECT_EQ(ReadBytes(squatter), "mine");
}

TEST(OggVorbisSave, FailureAtAnyStepLeavesTheOriginalAndNoTemporaryFile)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipage-setup.ogg");
    // Steps are walked as consecutive integers. A step added between these two is covered
    // automatically, one added after kOggSaveStepVerified is not.
    for (int failing = kOggSaveStepTempCreated; failing <= kOggSaveStepVerified; ++failing) {
        TempDir dir;
        fs::path p = CopyFixture("peer-corpus/multipage-setup.ogg", dir.path());
        std::string original = ReadBytes(p);
        OggPtr f = Open(p);
        ASSERT_TRUE(f);
        ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "never written"), noErr);
        // Returns EIO at the one step under test and 0 at the others. ctx points at the loop
        // variable, so the hook follows the current round.
        OggVorbisSetSaveStepHook(
            [](int step, const char*, void* ctx) { return step == *static_cast<int*>(ctx) ? EIO : 0; }, &failing);
        OSStatus st = OggVorbisFileSaveChanges(f.get());
        // Taken out at once, because the second save below has to run without the injected error.
        OggVorbisSetSaveStepHook(nullptr, nullptr);
        EXPECT_NE(st, noErr) << "step " << failing;
        // A failure right after creating the temporary file has its own code; at the later steps
        // it is the general save error, which also sets the text checked below.
        EXPECT_EQ(st, failing == kOggSaveStepTempCreated ? kOggVorbisTempFileErr : kOggVorbisSaveErr);
        EXPECT_EQ(ReadBytes(p), original) << "step " << failing;
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"multipage-setup.ogg"}) << "step " << failing;
        if (st == kOggVorbisSaveErr) {
            EXPECT_STREQ(OggVorbisFileGetLastErrorString(f.get()),
                         "Error writing stream to output. Output stream may be corrupted or truncated.");
        }
        // The object is still good for a save that succeeds.
        EXPECT_EQ(OggVorbisFileSaveChanges(f.get()), noErr) << "step " << failing;
        OggPtr g = Open(p);
        ASSERT_TRUE(g);
        // The edit stayed in the object through the failed save, so the retry writes it without
        // setting it again.
        EXPECT_EQ(Copy(g.get(), "TITLE"), "never written");
    }
}

// The folder that would take the new file refuses it: the save names that refusal (as every
// writer does), not the temporary file's own failure.
TEST(OggVorbisSave, ReadOnlyFolderGivesFolderRefusalAndLeavesTheFile)
{
    // Root may write regardless of the mode bits, so the refusal this test waits for would not
    // come.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: a read-only folder does not refuse root";
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    TempDir dir;
    fs::path p = CopyFixture("peer-corpus/empty.ogg", dir.path());
    std::string original = ReadBytes(p);
    OggPtr f = Open(p);
    ASSERT_TRUE(f);
    OggVorbisFileSetCommentData(f.get(), "TITLE", "x");
    // Without write permission on the folder no new entry can be made in it, although the file
    // itself stays writable. The file is opened before this.
    fs::permissions(dir.path(), fs::perms(0500));
    EXPECT_EQ(OggVorbisFileSaveChanges(f.get()), korvane::tags::kFolderRefusedNewFileErr);
    // Gives the folder back its write permission so that it can be cleaned up. The check above is
    // an EXPECT and not an ASSERT, because an early return would skip this line.
    fs::permissions(dir.path(), fs::perms(0700));
    EXPECT_EQ(ReadBytes(p), original);
}

namespace
{

// Builds an Ogg file from the packets of `source` with a chosen page layout.
// interleaveSerial != 0: a foreign stream's pages are put between the audio pages.
// audioOnSetupPage: the first audio packets share the setup header's page.
std::string Repaginate(const fs::path& source, int interleaveSerial, bool audioOnSetupPage)
{
    std::vector<Page> pages = ReadPages(source);
    std::string bytes = ReadBytes(source);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    memcpy(buf, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state in, out, foreign;
    ogg_page page;
    // The first page supplies the serial number, which the new stream takes over so that the
    // result still looks like the same logical stream.
    ogg_sync_pageout(&sync, &page);
    int serial = ogg_page_serialno(&page);
    ogg_stream_init(&in, serial);
    ogg_stream_init(&out, serial);
    // With interleaveSerial 0 this state is set up and cleared, but no packet is ever put into it.
    ogg_stream_init(&foreign, interleaveSerial);
    ogg_stream_pagein(&in, &page);
    std::string result;
    auto emit = [&result](const ogg_page& pg) {
        result.append(reinterpret_cast<char*>(pg.header), static_cast<size_t>(pg.header_len));
        result.append(reinterpret_cast<char*>(pg.body), static_cast<size_t>(pg.body_len));
    };
    int packetno = 0;
    unsigned char junk[50];
    memset(junk, 7, sizeof junk);
    for (;;) {
        ogg_packet packet;
        int r = ogg_stream_packetout(&in, &packet);
        // 0 means that the packet needs more data, so the next page is fed in. The loop ends when
        // no further page can be read.
        if (r == 0) {
            if (ogg_sync_pageout(&sync, &page) != 1)
                break;
            ogg_stream_pagein(&in, &page);
            continue;
        }
        if (r < 0)
            continue;
        ogg_stream_packetin(&out, &packet);
        ++packetno;
        // The flush after packet 1 puts the identification header on a page of its own. The one
        // after packet 3 ends the header pages, so audio starts on a new page. With
        // audioOnSetupPage that flush waits until packet 5, so packets 4 and 5, the first audio,
        // follow the setup header with no forced page break.
        if (packetno == 1 || (packetno == 3 && !audioOnSetupPage) || (packetno == 5 && audioOnSetupPage)) {
            while (ogg_stream_flush(&out, &page))
                emit(page);
        } else if (packetno > 3) {
            // pageout gives a page only when enough data has gathered, so audio pages get a usual
            // size. Reusing page for the foreign stream is fine because the emitted content has
            // already been copied.
            while (ogg_stream_pageout(&out, &page)) {
                emit(page);
                if (interleaveSerial) {
                    ogg_packet fp = {};
                    fp.packet = junk;
                    fp.bytes = sizeof junk;
                    fp.b_o_s = 0;
                    fp.packetno = packetno;
                    ogg_stream_packetin(&foreign, &fp);
                    while (ogg_stream_flush(&foreign, &page))
                        emit(page);
                }
            }
        }
    }
    // Writes out the packets that had not filled a page when the input ended.
    while (ogg_stream_flush(&out, &page))
        emit(page);
    ogg_stream_clear(&in);
    ogg_stream_clear(&out);
    ogg_stream_clear(&foreign);
    ogg_sync_clear(&sync);
    return result;
}

} // namespace

TEST(OggVorbisSave, RefusesStreamsItCannotRewriteWholeAndLeavesThem)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipage-setup.ogg");
    fs::path source = korvane::test::FixturesDir() / "peer-corpus/multipage-setup.ogg";
    struct Case {
        const char* name;
        int foreignSerial;
        bool audioOnSetupPage;
    };
    // The first case puts pages of a foreign stream between the audio pages; the second lets audio
    // share a page with the setup header. Both must open and read normally, and only the save
    // refuses them.
    for (const Case& c : {Case{"interleaved.ogg", 4711, false}, Case{"shared-setup-page.ogg", 0, true}}) {
        TempDir dir;
        fs::path p = dir / c.name;
        std::string bytes = Repaginate(source, c.foreignSerial, c.audioOnSetupPage);
        WriteBytes(p, bytes);
        OSStatus st;
        OggPtr f = Open(p, &st);
        ASSERT_EQ(st, noErr) << c.name;
        EXPECT_EQ(Copy(f.get(), "TITLE"), "Burst") << c.name;
        ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "x"), noErr);
        EXPECT_EQ(OggVorbisFileSaveChanges(f.get()), kUnsupportedErr) << c.name;
        // Compares with the bytes that were built, so a refusal after a partial write would be
        // caught.
        EXPECT_EQ(ReadBytes(p), bytes) << c.name;
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{c.name});
    }
}

namespace
{

// The file's bytes as pages and the runs between them that are no page: each page with its
// sequence number and checksum zeroed (a rewrite renumbers pages), each other run as it is. The
// second member is where the third packet of the first page's stream ends (the header pages).
std::pair<std::string, size_t> WithoutPageNumbers(const std::string& bytes)
{
    // The copy keeps the length of the input, so offsets found while scanning the one are valid in
    // the other.
    std::string masked = bytes;
    size_t headerEnd = 0;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    memcpy(buf, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_page page;
    size_t at = 0;
    int packets = 0, serial = -1;
    // pageseek returns the page's length, a negative count of skipped bytes, or 0 when no further
    // page can be completed. The loop's last part adds the absolute value in both cases, also
    // after continue, so at stays the offset of the next unread byte. Example: 26 bytes of junk
    // before a page give -26, and at becomes 26.
    for (long r; (r = ogg_sync_pageseek(&sync, &page)) != 0; at += size_t(std::labs(r))) {
        if (r < 0)
            continue;
        // In an Ogg page header, bytes 18 to 21 hold the sequence number and 22 to 25 the
        // checksum. A page whose checksum is wrong never gets here, so its bytes are compared
        // unmasked.
        std::fill(masked.begin() + long(at) + 18, masked.begin() + long(at) + 26, '\0');
        if (serial == -1)
            serial = ogg_page_serialno(&page);
        // Counts only packets of the first stream and stops at the third, so headerEnd rests at
        // the end of the page on which the last header packet finishes. It stays 0 if no page is
        // found.
        if (ogg_page_serialno(&page) == serial && packets < 3) {
            packets += ogg_page_packets(&page);
            headerEnd = at + size_t(r);
        }
    }
    ogg_sync_clear(&sync);
    return {masked, headerEnd};
}

// The warnings and errors of ogginfo, without the offsets and page numbers they name; the holes
// (bytes that are no page) as their total, which ogginfo splits where its reads do.
std::string OgginfoWarnings(const fs::path& p)
{
    // ogginfo's report is reduced to what should be the same before and after a save. Its other
    // lines are ignored.
    std::istringstream lines(RunCommand("/usr/bin/ogginfo " + Quote(p)));
    std::string out;
    long holes = 0;
    for (std::string line; std::getline(lines, line);) {
        // atol stops at the first character that is not a digit. Holes reported as 3000 and 2000
        // bytes count the same as one of 5000.
        if (line.rfind("WARNING: Hole in data (", 0) == 0)
            holes += std::atol(line.c_str() + strlen("WARNING: Hole in data ("));
        else if (line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0)
            out += line.substr(0, line.find(" Got page")) + "\n";
    }
    return out + "holes: " + std::to_string(holes);
}

} // namespace

// Every byte after the header pages is written again: a last page cut short (a download that
// stopped), a tag another program appended, junk, a page whose checksum fails; bytes before the
// first page stay in front. The file grows only by the comment header's change. Bytes that are no
// page among the header pages have no place among new ones: that file is refused, untouched.
TEST(OggVorbisSave, KeepsEveryByteAfterTheHeaderPagesWhereItStood)
{
    SKIP_WITHOUT_TOOLS();
    SKIP_WITHOUT_FIXTURE("peer-corpus/multipage-setup.ogg");
    const fs::path source = korvane::test::FixturesDir() / "peer-corpus/multipage-setup.ogg";
    const std::string whole = ReadBytes(source);
    // 3 + 124 + 1 makes the 128 bytes of an ID3v1 tag. The title overwrites 5 of the zero bytes,
    // so the length does not change.
    std::string id3v1 = "TAG" + std::string(124, '\0') + "\x0c";
    id3v1.replace(3, 5, "Title");
    // The length is given because the literal contains zero bytes, where a plain C string would
    // end: 8 bytes, then "Artist" with its zero (7) and "Nobody" (6) make 21.
    const std::string apeItem = std::string("\x06\0\0\0\0\0\0\0Artist\0Nobody", 21);
    // The size byte counts the footer's 32 bytes and the item's 21, so 53. The footer itself comes
    // to 12 + 1 + 11 + 8 = 32 bytes.
    const std::string apeFooter = std::string("APETAGEX\xD0\x07\0\0", 12) + char(32 + apeItem.size()) +
                                  std::string("\0\0\0\x01\0\0\0\0\0\0\x80", 11) + std::string(8, '\0');
    // Changes one byte in the middle of the file, far behind the headers, so that one later page
    // fails its checksum while the open still succeeds.
    std::string badChecksum = whole;
    badChecksum[whole.size() / 2] ^= 0x55;
    const std::string id3v2 = std::string("ID3\x03\0\0\0\0\0\x10", 10) + std::string(16, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        OSStatus status;
    };
    // In the last case the junk goes in at byte 58, directly behind the first page (27 header
    // bytes, 1 segment entry and the 30 bytes of the identification header). It therefore stands
    // among the header pages, and this is the one case that must be refused.
    const Case cases[] = {
        {"cut-at-two-thirds.ogg", whole.substr(0, whole.size() / 3 * 2), noErr},
        {"id3v1-appended.ogg", whole + id3v1, noErr},
        {"ape-appended.ogg", whole + apeItem + apeFooter, noErr},
        {"page-header-cut-short.ogg", whole + "OggS" + std::string(10, '\0'), noErr},
        {"junk-appended.ogg", whole + std::string(5000, 'x'), noErr},
        {"bad-checksum-inside.ogg", badChecksum, noErr},
        {"id3v2-in-front.ogg", id3v2 + whole, noErr},
        {"junk-among-headers.ogg", whole.substr(0, 58) + "junk" + whole.substr(58), kOverrunErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path p = dir / c.name;
        WriteBytes(p, c.bytes);
        // The reference readings are taken before the save, while the path still holds the
        // original bytes.
        const std::vector<Page> audio = AudioPages(p);
        const std::string md5 = DecodedMD5(p);
        const std::string original = OgginfoWarnings(p);
        OggPtr f = Open(p);
        ASSERT_TRUE(f);
        ASSERT_EQ(OggVorbisFileSetCommentData(f.get(), "TITLE", "Kept"), noErr);
        ASSERT_EQ(OggVorbisFileSaveChanges(f.get()), c.status);
        f.reset();
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{c.name});
        const std::string after = ReadBytes(p);
        if (c.status != noErr) {
            EXPECT_EQ(after, c.bytes);
            continue;
        }
        // Both files are split at the end of their own header pages, because the new comment
        // header may move that point.
        const auto [before, oldHeaderEnd] = WithoutPageNumbers(c.bytes);
        const auto [written, newHeaderEnd] = WithoutPageNumbers(after);
        ASSERT_GT(oldHeaderEnd, 0u);
        // Everything after the headers must match byte for byte, apart from the masked page
        // numbers and checksums, including runs that are no page at all.
        EXPECT_EQ(written.substr(newHeaderEnd), before.substr(oldHeaderEnd));
        EXPECT_EQ(after.size() - newHeaderEnd, c.bytes.size() - oldHeaderEnd);
        // Whatever precedes the first page must still be in front: 26 bytes in the id3v2 case. In
        // the other saved cases the file starts with a page, and two empty strings are compared.
        EXPECT_EQ(after.substr(0, c.bytes.find("OggS")), c.bytes.substr(0, c.bytes.find("OggS")));
        EXPECT_TRUE(SamePages(AudioPages(p), audio));
        EXPECT_EQ(DecodedMD5(p), md5);
        EXPECT_NE(VorbisCommentList(p).find("TITLE=Kept\n"), std::string::npos);
        // ogginfo finds what it found before (the same holes, a stream without its end), and no
        // gap in the page numbers that the original did not have.
        EXPECT_EQ(OgginfoWarnings(p), original);
    }
}
