// FLAC metadata: comments, vendor string, ESCN artwork and writing the chain back.
#include "tags/flac/FLACFile.h"

#include <gtest/gtest.h>

#include <cmath>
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
#include "support/PassThroughMount.h"
#include "support/SaveRefusals.h"

namespace fs = std::filesystem;
using korvane::test::CopyFixture;
using korvane::test::TempDir;

namespace
{

// Needs a full path: access does not search PATH.
bool HasTool(const char* path)
{
    return access(path, X_OK) == 0;
}

// Makes a path one word for the shell RunCommand uses. Inside single quotes everything is literal
// except the quote itself, which is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const fs::path& p)
{
    std::string s = "'";
    for (char c : p.string())
        s += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Runs a command; returns its standard output, and its exit status through *status.
std::string RunCommand(const std::string& command, int* status = nullptr)
{
    // If the shell cannot be started, *status is left as it was. Callers therefore begin with -1,
    // so a command that did not run is not taken for a success.
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose, which waits for the command; a command still writing would
    // otherwise meet a closed pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    // This is the wait status from pclose, not the bare exit code. It is zero exactly when the
    // command exited with 0, which is all the callers test.
    if (status)
        *status = rc;
    return out;
}

// A file that cannot be opened reads as an empty string, so tests that make a file unreadable must
// restore access before comparing.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// flac -t decodes the whole stream without writing it and checks it against the stored MD5, so
// damaged frames and wrong block lengths both show.
bool FlacTestPasses(const fs::path& p)
{
    int status = -1;
    RunCommand("/usr/bin/flac -t -s " + Quote(p), &status);
    return status == 0;
}

// The checksum stored in STREAMINFO, read without decoding. It shows that the header survived an
// update; DecodedMD5 shows that the audio did.
std::string StreamMD5(const fs::path& p)
{
    return RunCommand("/usr/bin/metaflac --show-md5sum " + Quote(p));
}

// Hashes the decoded samples. The map option selects the audio streams, so embedded pictures have
// no part in the result.
std::string DecodedMD5(const fs::path& p)
{
    return RunCommand("/usr/bin/ffmpeg -v error -i " + Quote(p) + " -map 0:a -f md5 -");
}

// One NAME=value line per comment in stored order, so a comparison also covers order and repeated
// names.
std::string ExportedTags(const fs::path& p)
{
    return RunCommand("/usr/bin/metaflac --export-tags-to=- " + Quote(p));
}

// Tells the two ways of saving apart: writing in place keeps the number, while putting a new file
// in the old one's place changes it.
ino_t Inode(const fs::path& p)
{
    struct stat st {
    };
    stat(p.c_str(), &st);
    return st.st_ino;
}

// A complete 16-bit stereo 44.1 kHz FLAC file with the given padding, encoded by the
// reference encoder; empty when the encoder is missing.
fs::path MakeFlac(const TempDir& dir, const std::string& name, unsigned padding)
{
    if (!HasTool("/usr/bin/flac"))
        return {};
    fs::path raw = dir / (name + ".raw");
    std::string pcm;
    // One second of sound: a sine of amplitude 8000 plus a repeatable disturbance of up to 299,
    // which stays well inside 16 bits. Both channels get the same sample, low byte first, as the
    // encoder is told below.
    for (int i = 0; i < 44100; ++i) {
        int16_t v = static_cast<int16_t>(8000 * std::sin(i * 0.05) + (i * 7919) % 300);
        for (int ch = 0; ch < 2; ++ch) {
            pcm.push_back(static_cast<char>(v & 0xFF));
            pcm.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
    }
    WriteBytes(raw, pcm);
    fs::path out = dir / name;
    // Raw input has no header, so these options must describe exactly the bytes written above. The
    // two ARTIST entries are deliberate: tests check that setting the name merges them and that
    // setting another name keeps both. With padding 0, added metadata has no spare room and forces
    // a rewrite.
    RunCommand("/usr/bin/flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
               "--sample-rate=44100 --padding=" +
               std::to_string(padding) + " -T ARTIST=one -T ARTIST=two -T TITLE=Song -o " + Quote(out) + " " +
               Quote(raw));
    // The raw samples go away so that tests counting the files in the folder see just the FLAC
    // file.
    fs::remove(raw);
    return fs::exists(out) ? out : fs::path();
}

// Lets FLACPtr close the file on every way out of a test, including a failed assertion. unique_ptr
// does not call the deleter for null, so a refused open closes nothing.
struct FLACCloser {
    void operator()(FLACFile* f) const { FLACFileClose(f); }
};
using FLACPtr = std::unique_ptr<FLACFile, FLACCloser>;

// The pointer starts as null and a refused open does not change it, so the caller gets an empty
// FLACPtr and can test that directly.
FLACPtr Open(const fs::path& p, OSStatus* status = nullptr)
{
    FLACFile* f = nullptr;
    OSStatus st = FLACFileOpen(p.c_str(), &f);
    if (status)
        *status = st;
    return FLACPtr(f);
}

std::string Copy(FLACFile* f, const char* name, OSStatus* status = nullptr)
{
    char* text = nullptr;
    OSStatus st = FLACFileCopyString(f, name, &text);
    if (status)
        *status = st;
    std::string out = text ? text : "<none>";
    free(text);
    return out;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the helper and the test would carry on. The do-while makes it a single statement.
#define SKIP_WITHOUT_TOOLS()                                                                                           \
    do {                                                                                                               \
        for (const char* tool : {"/usr/bin/flac", "/usr/bin/metaflac", "/usr/bin/ffmpeg"})                             \
            if (!HasTool(tool))                                                                                        \
                GTEST_SKIP() << tool << " not installed";                                                              \
    } while (0)

} // namespace

// ---------------------------------------------------------------------------
// Opening and reading

// libFLAC's chain statuses are small positive numbers that a message would take for system error
// numbers: the module gives this library's statuses instead.
TEST(FLACFileOpen, RefusesMissingDamagedAndForeignFilesWithTheLibrarysStatuses)
{
    TempDir dir;
    // 5000 bytes without the stream marker, enough that the refusal comes from the signature and
    // not from a short file.
    WriteBytes(dir / "garbage.flac", std::string(5000, 'x'));
    WriteBytes(dir / "zero.flac", "");
    struct Case {
        fs::path path;
        OSStatus expected; // 0: any of the library's (negative) statuses
    };
    std::vector<Case> cases = {
        {dir / "missing.flac", fnfErr}, {dir / "missing/below.flac", fnfErr},
        {dir.path(), kOpenErr},         {dir / "garbage.flac", kSignatureErr},
        {dir / "zero.flac", 0},
    };
    // A file that ends before its metadata does is damaged (libFLAC calls it a read error): cut
    // after its first block, and inside its second.
    if (const fs::path whole = MakeFlac(dir, "whole.flac", 4096); !whole.empty()) {
        // The stream marker takes 4 bytes, the first block header 4 and STREAMINFO 34. Byte 4 is
        // that header's first byte, and its top bit marks the last block. It must be clear, or a
        // cut at 42 would leave complete metadata.
        const std::string bytes = ReadBytes(whole);
        ASSERT_EQ(bytes[4] & 0x80, 0) << "STREAMINFO is not the last block";
        WriteBytes(dir / "cut-after-first.flac", bytes.substr(0, 4 + 4 + 34));
        // 48 bytes: the first block, the second block's 4-byte header and two bytes of its body.
        WriteBytes(dir / "cut-inside-second.flac", bytes.substr(0, 4 + 4 + 34 + 4 + 2));
        cases.push_back({dir / "cut-after-first.flac", kMalformedErr});
        cases.push_back({dir / "cut-inside-second.flac", kMalformedErr});
    }
    for (const char* name : {"ooming-header.flac", "106-invalid-streaminfo.flac", "empty.oggflac", "empty.ogg"}) {
        // Corpus files are added when present; the rest of the test runs without them. Their exact
        // status is left open by the 0.
        std::string rel = std::string("peer-corpus/") + name;
        if (korvane::test::HasFixture(rel))
            cases.push_back({korvane::test::FixturesDir() / rel, 0});
    }
    for (const Case& c : cases) {
        // A marker that is compared but not dereferenced, to show that a refused open leaves the
        // out-pointer alone.
        FLACFile* f = reinterpret_cast<FLACFile*>(0x1);
        OSStatus st = FLACFileOpen(c.path.c_str(), &f);
        if (c.expected)
            EXPECT_EQ(st, c.expected) << c.path;
        else
            EXPECT_LT(st, 0) << c.path;
        EXPECT_EQ(f, reinterpret_cast<FLACFile*>(0x1)) << c.path;
    }
    FLACFile* f = nullptr;
    EXPECT_EQ(FLACFileOpen(nullptr, &f), kParamErr);
}

// A read the disk refuses stays a read error: the file's comment block reaches past its first
// 16 KiB, where the file system serving it fails every read.
TEST(FLACFileOpen, AReadTheDiskRefusesIsAReadError)
{
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    // The folders must exist before the encoder writes into root. The file is made and changed
    // there, and later read through the mount point.
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    const fs::path made = MakeFlac(dir, "root/song.flac", 0);
    ASSERT_FALSE(made.empty());
    int status = -1;
    // A comment of 20000 bytes makes the metadata reach past 16384, the point where the mount
    // starts to fail reads.
    RunCommand("/usr/bin/metaflac --set-tag=COMMENT=" + std::string(20000, 'x') + " " + Quote(made), &status);
    ASSERT_EQ(status, 0);
    OSStatus st = noErr;
    // Opened directly first: this shows the file is sound, so the failure below comes from the
    // mount.
    ASSERT_TRUE(Open(made, &st)) << st;
    passthroughfs::PassThroughMount mount(dir / "root", mountPoint, passthroughfs::Options::FailingReadsPast(16384));
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    EXPECT_FALSE(Open(mountPoint / "song.flac", &st));
    EXPECT_EQ(st, kReadErr);
}

TEST(FLACFileRead, CommonFieldsAgreeWithThePeerReadings)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/peer-readings.tsv");
    std::ifstream tsv(korvane::test::FixturesDir() / "peer-corpus/peer-readings.tsv");
    std::string line;
    std::getline(tsv, line); // header
    // The order must match the table's columns: names[i] is compared with column 2 + i.
    const char* names[] = {"TITLE", "ARTIST", "ALBUM", "GENRE", "TRACKNUMBER", "DATE", "COMPOSER", "DISCNUMBER"};
    int checked = 0;
    while (std::getline(tsv, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, '\t');)
            cols.push_back(col);
        // The length check comes first because size() - 5 would wrap around for a shorter name.
        if (cols.empty() || cols[0].size() < 5 || cols[0].substr(cols[0].size() - 5) != ".flac")
            continue;
        // Splitting drops an empty field at the end of a line. Ten columns are needed for indices
        // up to 9, and the added ones are empty, which means no value.
        cols.resize(10);
        fs::path p = korvane::test::FixturesDir() / "peer-corpus" / cols[0];
        OSStatus st;
        FLACPtr f = Open(p, &st);
        // Where the peer reader recorded an error, this library must refuse the file too, though
        // the status may differ.
        if (cols[1].rfind("ERROR", 0) == 0) {
            EXPECT_NE(st, noErr) << cols[0] << " is refused by the peer reader";
            continue;
        }
        ASSERT_EQ(st, noErr) << cols[0];
        for (int i = 0; i < 8; ++i) {
            // For "A|B" this leaves "A", as Copy returns the first value; without a bar the whole
            // cell is kept.
            std::string expected = cols[2 + i].substr(0, cols[2 + i].find('|')); // the first of several values
            OSStatus cst;
            std::string value = Copy(f.get(), names[i], &cst);
            // An empty cell does not tell a missing comment from an empty one, so both are
            // accepted.
            if (expected.empty())
                EXPECT_TRUE(cst == kNotFoundErr || value.empty()) << cols[0] << " " << names[i] << " = " << value;
            else
                EXPECT_EQ(value, expected) << cols[0] << " " << names[i];
        }
        ++checked;
    }
    // Guards against a table whose rows were all skipped.
    EXPECT_GE(checked, 6);
}

TEST(FLACFileRead, TechnicalValuesVendorAndNumbers)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.flac");
    FLACPtr f = Open(korvane::test::FixturesDir() / "peer-corpus/silence-44-s.flac");
    ASSERT_TRUE(f);
    uint32_t rate = 0, channels = 0, bitRate = 0;
    EXPECT_EQ(FLACFileGetSampleRate(f.get(), &rate), noErr);
    EXPECT_EQ(FLACFileGetChannelCount(f.get(), &channels), noErr);
    EXPECT_EQ(FLACFileGetBitRate(f.get(), &bitRate), noErr);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(bitRate, 689u);
    EXPECT_EQ(FLACFileGetBitRate(f.get(), nullptr), noErr);

    EXPECT_EQ(Copy(f.get(), "TITLE"), "Silence") << "the file stores title=Silence: names ignore case";
    int32_t track = 0;
    // The number is read from the digits at the start, so "02/10" gives 2. Text without digits
    // gives 0 with noErr, while a name that is not there gives kNotFoundErr.
    EXPECT_EQ(FLACFileGetInteger(f.get(), "TRACKNUMBER", &track), noErr);
    EXPECT_EQ(track, 2) << "02/10";
    EXPECT_EQ(FLACFileGetInteger(f.get(), "ALBUM", &track), noErr);
    EXPECT_EQ(track, 0) << "no digits";
    EXPECT_EQ(FLACFileGetInteger(f.get(), "BPM", &track), kNotFoundErr);
    char* vendor = nullptr;
    EXPECT_EQ(FLACFileCopyEncoderString(f.get(), &vendor), noErr);
    EXPECT_STREQ(vendor, "reference libFLAC 1.1.0 20030126");
    free(vendor);
    // The length starts at 99 to show that it is set to zero even when there is no artwork.
    void* data = reinterpret_cast<void*>(0x1);
    uint32_t length = 99;
    EXPECT_EQ(FLACFileCopyArtworkData(f.get(), &data, &length), kNotFoundErr);
    EXPECT_EQ(length, 0u);
}

TEST(FLACFileRead, EntryWithoutEqualsIsMalformed)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.flac");
    FLACPtr f = Open(korvane::test::FixturesDir() / "peer-corpus/silence-44-s.flac");
    ASSERT_TRUE(f);
    // Looks up the comment block, which the next line reaches into; false is passed as this file
    // already has one.
    ASSERT_EQ(FLACFileFindComments(f.get(), false), noErr);
    FLAC__StreamMetadata_VorbisComment_Entry& entry = f->commentBlock->data.vorbis_comment.comments[0];
    // The entry is swapped in memory because the encoder tools would not write one without an
    // equals sign. libFLAC frees entries with free, so the replacement comes from strdup. Its
    // length of 7 leaves out the terminating zero.
    free(entry.entry);
    entry.entry = reinterpret_cast<FLAC__byte*>(strdup("COMMENT"));
    entry.length = 7;
    EXPECT_EQ(Copy(f.get(), "COMMENT"), "<none>");
    OSStatus st;
    Copy(f.get(), "comment", &st);
    EXPECT_EQ(st, kMalformedErr);
    // The whole name has to match: COMMEN is just a prefix of the broken entry, so it is not found
    // rather than malformed.
    Copy(f.get(), "COMMEN", &st);
    EXPECT_EQ(st, kNotFoundErr);
}

// ---------------------------------------------------------------------------
// Changing and writing back

TEST(FLACFileUpdate, FileWithoutCommentBlockGetsOne)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.flac");
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    fs::path p = CopyFixture("peer-corpus/no-tags.flac", dir.path());
    std::string md5 = StreamMD5(p);
    FLACPtr f = Open(p);
    ASSERT_TRUE(f);
    OSStatus st;
    Copy(f.get(), "TITLE", &st);
    EXPECT_EQ(st, kNotFoundErr);
    uint32_t rate = 0;
    EXPECT_EQ(FLACFileGetSampleRate(f.get(), &rate), kNotFoundErr) << "no comment block: technical values too";
    // Setting a comment creates the missing block in memory, after which the technical values can
    // be read even before an update.
    EXPECT_EQ(FLACFileSetString(f.get(), "TITLE", "Fresh"), noErr);
    EXPECT_EQ(FLACFileGetSampleRate(f.get(), &rate), noErr);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(FLACFileSetEncoderString(f.get(), "Korvane test"), noErr);
    ASSERT_EQ(FLACFileUpdate(f.get()), noErr);
    EXPECT_EQ(Copy(f.get(), "TITLE"), "Fresh") << "blocks are found again after an update";
    // Closes the object, so that the checks below depend on what is on disk.
    f.reset();

    EXPECT_TRUE(FlacTestPasses(p));
    EXPECT_EQ(StreamMD5(p), md5);
    // The new block holds the one comment that was set and nothing else.
    EXPECT_EQ(ExportedTags(p), "TITLE=Fresh\n");
    EXPECT_NE(RunCommand("/usr/bin/metaflac --list " + Quote(p)).find("vendor string: Korvane test"),
              std::string::npos);
}

TEST(FLACFileUpdate, InPlaceAndRewriteBothKeepTheAudio)
{
    SKIP_WITHOUT_TOOLS();
    // The comment of 3000 bytes added below fits into 8192 bytes of padding, so that file is
    // changed in place. Without padding it does not fit and the file has to be replaced.
    struct Case {
        const char* name;
        unsigned padding;
        bool rewrite;
    };
    for (const Case& c : {Case{"padded.flac", 8192, false}, Case{"tight.flac", 0, true}}) {
        TempDir dir;
        fs::path p = MakeFlac(dir, c.name, c.padding);
        ASSERT_FALSE(p.empty());
        // The mode, the extended attribute and the link are things a replacement file could lose.
        // Some file systems refuse user attributes, and the attribute is then not checked.
        fs::permissions(p, fs::perms(0640));
        bool haveXattr = setxattr(p.c_str(), "user.korvane.test", "kept", 4, 0) == 0;
        fs::path link = dir / "link.flac";
        fs::create_symlink(p.filename(), link);
        std::string md5 = StreamMD5(p), decoded = DecodedMD5(p);
        ASSERT_FALSE(decoded.empty());
        ino_t inode = Inode(p);

        // Opened through the link: a save must reach the target, and a replacement must not be put
        // in the place of the link itself.
        FLACPtr f = Open(link);
        ASSERT_TRUE(f);
        EXPECT_EQ(Copy(f.get(), "ARTIST"), "one");
        ASSERT_EQ(FLACFileSetString(f.get(), "ARTIST", "B"), noErr);
        ASSERT_EQ(FLACFileSetInteger(f.get(), "TRACKNUMBER", 7), noErr);
        ASSERT_EQ(FLACFileSetString(f.get(), "COMMENT", std::string(3000, 'c').c_str()), noErr);
        ASSERT_EQ(FLACFileUpdate(f.get()), noErr) << c.name;

        // The inode must change exactly in the case that expects a rewrite.
        EXPECT_EQ(Inode(p) != inode, c.rewrite) << c.name;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(FlacTestPasses(p)) << c.name;
        EXPECT_EQ(StreamMD5(p), md5) << c.name;
        EXPECT_EQ(DecodedMD5(p), decoded) << c.name;
        EXPECT_EQ(ExportedTags(p), "ARTIST=B\nTITLE=Song\nTRACKNUMBER=7\nCOMMENT=" + std::string(3000, 'c') + "\n")
            << "two ARTIST entries become one, in the place of the first";
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0640)) << c.name;
        if (haveXattr) {
            char value[8] = {};
            EXPECT_EQ(getxattr(p.c_str(), "user.korvane.test", value, sizeof value), 4) << c.name;
        }
        // The file and its link are all that may remain in the folder.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names.size(), 2u) << "no temporary file left";

        // A second update through the same object, now in place or not, stays sound.
        ASSERT_EQ(FLACFileSetString(f.get(), "COMMENT", "short"), noErr);
        // After a rewrite the path leads to a new file with other block offsets, so the object
        // must have caught up with it for this update to work.
        ASSERT_EQ(FLACFileUpdate(f.get()), noErr) << c.name;
        EXPECT_TRUE(FlacTestPasses(p)) << c.name;
        EXPECT_EQ(DecodedMD5(p), decoded) << c.name;
        EXPECT_EQ(ExportedTags(p), "ARTIST=B\nTITLE=Song\nTRACKNUMBER=7\nCOMMENT=short\n");
    }
}

// Some writers put an ID3v2 tag before the FLAC stream. libFLAC (and mutagen) skip it by its
// sync-safe size alone; a tag whose footer is there makes the file none of theirs. A file that
// metaflac reads is updated in place and anew with the tag's bytes, the audio and the other
// comments kept; one it does not read is not opened, and stays as it was.
TEST(FLACFileUpdate, AnID3v2TagBeforeTheStreamIsKeptAndSkippedAsLibFLACSkipsIt)
{
    SKIP_WITHOUT_TOOLS();
    // An ID3v2 size holds seven bits per byte with the top bit clear: 257 becomes 0, 0, 2, 1.
    const auto syncSafe = [](size_t n) {
        return std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    };
    // One title frame of 7 bytes, the encoding byte 3 and six letters, followed by 40 zero bytes
    // of padding. Below 128 a sync-safe number equals a plain one, so the same frame is valid in
    // versions 2.3 and 2.4.
    const std::string body =
        std::string("TIT2") + syncSafe(7) + std::string(2, '\0') + "\3Hello!" + std::string(40, '\0');
    struct Case {
        const char* name;
        char version;
        char flags;
        bool footer; // "3DI" and a copy of the header behind the tag
    };
    const Case cases[] = {
        {"2.3", 3, 0, false},
        {"2.4", 4, 0, false},
        {"2.3, the footer's flag bit", 3, 0x10, false},
        {"2.4, the footer flag without a footer", 4, 0x10, false},
        {"2.4 with its footer", 4, 0x10, true},
    };
    for (const Case& c : cases) {
        for (const unsigned padding : {8192u, 0u}) {
            SCOPED_TRACE(std::string(c.name) + (padding ? ", in place" : ", anew"));
            TempDir dir;
            const fs::path made = MakeFlac(dir, "made.flac", padding);
            ASSERT_FALSE(made.empty());
            // The version, a zero revision and the flags, then the tag's size. The size covers the
            // 57 bytes of the body and not the header or a footer, so it is the same in all cases.
            const std::string sizeAndFlags = std::string{c.version, 0, c.flags} + syncSafe(body.size());
            const std::string tag = "ID3" + sizeAndFlags + body + (c.footer ? "3DI" + sizeAndFlags : "");
            const fs::path p = dir / "tagged.flac";
            WriteBytes(p, tag + ReadBytes(made));
            const std::string before = ReadBytes(p);
            // metaflac's own verdict decides what is expected, so the test follows the installed
            // libFLAC and not a fixed table.
            int status = -1;
            RunCommand("/usr/bin/metaflac --list " + Quote(p), &status);
            OSStatus opened = noErr;
            FLACPtr f = Open(p, &opened);
            if (status != 0) {
                EXPECT_FALSE(f) << "opened a file metaflac does not read";
                EXPECT_EQ(ReadBytes(p), before);
                continue;
            }
            ASSERT_TRUE(f) << opened;
            const std::string md5 = StreamMD5(p), decoded = DecodedMD5(p);
            ASSERT_EQ(FLACFileSetString(f.get(), "TITLE", "Tagged"), noErr);
            ASSERT_EQ(FLACFileUpdate(f.get()), noErr);
            f.reset();
            const std::string after = ReadBytes(p);
            // The tag must still be there byte for byte at the front, in the in-place case and in
            // the rewritten one.
            EXPECT_EQ(after.substr(0, tag.size()), tag) << "the ID3v2 tag was not kept";
            EXPECT_TRUE(FlacTestPasses(p));
            EXPECT_EQ(StreamMD5(p), md5);
            EXPECT_EQ(DecodedMD5(p), decoded);
            EXPECT_EQ(ExportedTags(p), "ARTIST=one\nARTIST=two\nTITLE=Tagged\n");
            // A reader independent of libFLAC must find the new title behind the tag as well.
            EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import mutagen.flac,sys; "
                                 "print(mutagen.flac.FLAC(sys.argv[1])['title'][0])\" " +
                                 Quote(p)),
                      "Tagged\n");
        }
    }
}

TEST(FLACFileUpdate, ArtworkIsCreatedReplacedAndReadBack)
{
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    fs::path p = MakeFlac(dir, "art.flac", 4096);
    ASSERT_FALSE(p.empty());
    std::string decoded = DecodedMD5(p);
    // Since 31 is odd, the pattern runs through all 256 byte values, zeros included, so code that
    // treated the image as a C string would cut it short.
    std::string image(1000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 31 + 7);

    FLACPtr f = Open(p);
    ASSERT_TRUE(f);
    ASSERT_EQ(FLACFileSetArtworkData(f.get(), image.data(), 1000), noErr);
    ASSERT_EQ(FLACFileUpdate(f.get()), noErr);
    f.reset();
    std::string listing = RunCommand("/usr/bin/metaflac --list --block-type=APPLICATION " + Quote(p));
    // The block holds the 1000 bytes of the image and eight more, four of which are the
    // application ID. That ID, 4553434e, is "ESCN" in ASCII.
    EXPECT_NE(listing.find("length: 1008"), std::string::npos) << listing;
    EXPECT_NE(listing.find("application ID: 4553434e"), std::string::npos) << listing;

    f = Open(p);
    ASSERT_TRUE(f);
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(FLACFileCopyArtworkData(f.get(), &data, &length), noErr);
    ASSERT_EQ(length, 1000u);
    EXPECT_EQ(std::string(static_cast<char*>(data), length), image);
    free(data);
    // Without a data pointer the call just reports the length, and there is nothing to free.
    EXPECT_EQ(FLACFileCopyArtworkData(f.get(), nullptr, &length), noErr);
    EXPECT_EQ(length, 1000u);

    // Replacing keeps one artwork block.
    ASSERT_EQ(FLACFileSetArtworkData(f.get(), "PNGDATA", 7), noErr);
    data = nullptr;
    // The new artwork can be read back before the update, from the object's own blocks.
    ASSERT_EQ(FLACFileCopyArtworkData(f.get(), &data, &length), noErr);
    EXPECT_EQ(std::string(static_cast<char*>(data), length), "PNGDATA");
    free(data);
    ASSERT_EQ(FLACFileUpdate(f.get()), noErr);
    f.reset();
    listing = RunCommand("/usr/bin/metaflac --list --block-type=APPLICATION " + Quote(p));
    size_t first = listing.find("4553434e");
    EXPECT_NE(first, std::string::npos);
    // Searching on from just behind the first hit shows that no second artwork block was left.
    EXPECT_EQ(listing.find("4553434e", first + 1), std::string::npos) << listing;
    EXPECT_TRUE(FlacTestPasses(p));
    EXPECT_EQ(DecodedMD5(p), decoded);

    f = Open(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(FLACFileSetArtworkData(f.get(), nullptr, 5), kParamErr);
    // With the eight bytes in front of the image this makes 2^24, one more than the 24-bit block
    // length can hold. The size has to be refused before any copying, as "x" is far shorter than
    // claimed.
    EXPECT_EQ(FLACFileSetArtworkData(f.get(), "x", (1u << 24) - 8), kSizeErr);
}

TEST(FLACFileUpdate, RefusalsLeaveTheFileAlone)
{
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    fs::path p = MakeFlac(dir, "r.flac", 0);
    ASSERT_FALSE(p.empty());
    FLACPtr f = Open(p);
    ASSERT_TRUE(f);
    // Names and values libFLAC does not accept are refused, nothing is stored.
    EXPECT_EQ(FLACFileSetString(f.get(), "A=B", "x"), kUnknownErr);
    // Comment names are limited to printable ASCII without the equals sign, so a control character
    // is refused.
    EXPECT_EQ(FLACFileSetString(f.get(), "T\x01", "x"), kUnknownErr);
    // Values must be UTF-8, in which the bytes FF and FE do not occur.
    EXPECT_EQ(FLACFileSetString(f.get(), "TITLE", "\xFF\xFE"), kUnknownErr);
    EXPECT_EQ(FLACFileSetString(f.get(), nullptr, "x"), kParamErr);
    // The earlier title is still there, so the refused value did not replace or remove it.
    EXPECT_EQ(Copy(f.get(), "TITLE"), "Song");

    // The file changed behind the object's back: its block offsets no longer apply.
    ASSERT_EQ(FLACFileSetString(f.get(), "TITLE", std::string(5000, 't').c_str()), noErr);
    RunCommand("/usr/bin/metaflac --set-tag=X=1 " + Quote(p));
    // Taken after metaflac's change and before the update, so the comparison shows that the other
    // program's version survives.
    std::string changed = ReadBytes(p);
    EXPECT_EQ(FLACFileUpdate(f.get()), kMismatchErr);
    EXPECT_EQ(ReadBytes(p), changed);
}

TEST(FLACFileUpdate, ReadOnlyFileIsRefusedAndUnchanged)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not refuse root";
    SKIP_WITHOUT_TOOLS();
    TempDir dir;
    fs::path p = MakeFlac(dir, "ro.flac", 4096);
    ASSERT_FALSE(p.empty());
    std::string before = ReadBytes(p);
    FLACPtr f = Open(p);
    ASSERT_TRUE(f);
    ASSERT_EQ(FLACFileSetString(f.get(), "TITLE", "x"), noErr);
    // The mode changes after the file was opened and the title set, so the refusal has to come
    // from the update itself.
    fs::permissions(p, fs::perms(0444));
    EXPECT_EQ(FLACFileUpdate(f.get()), wrPermErr);
    EXPECT_EQ(ReadBytes(p), before);
}

// A file this process may not write, or not read, is refused with the library's permission
// statuses (libFLAC's own, 4 and 2, read as system error numbers, would say "Interrupted system
// call" and "No such file or directory"), in place and written anew alike; the file is untouched.
TEST(FLACFileUpdate, AFileThatMayNotBeWrittenOrReadIsRefusedForPermission)
{
    SKIP_WITHOUT_TOOLS();
    using korvane::test::SaveRefusalKind;
    struct Case {
        SaveRefusalKind kind;
        unsigned padding; // 0: the new title does not fit, the file is written anew
        OSStatus expected;
    };
    // An unreadable file gives different statuses: with padding the update is refused as a write,
    // while writing the file anew needs to read the old one and gives permErr.
    const Case cases[] = {
        {SaveRefusalKind::kNoPermission, 4096, wrPermErr},
        {SaveRefusalKind::kNoPermission, 0, wrPermErr},
        {SaveRefusalKind::kNotReadable, 4096, wrPermErr},
        {SaveRefusalKind::kNotReadable, 0, permErr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " padding " + std::to_string(c.padding));
        const fs::path p = MakeFlac(dir, "refused" + std::to_string(c.padding) + ".flac", c.padding);
        ASSERT_FALSE(p.empty());
        const std::string before = ReadBytes(p);
        FLACPtr f = Open(p);
        ASSERT_TRUE(f);
        ASSERT_EQ(FLACFileSetString(f.get(), "TITLE", "A longer title"), noErr);
        // The scene is armed after the open and the change, because opening needs a readable file.
        // arm returns the reason when it cannot set up the refusal, and the test is then skipped.
        korvane::test::SaveRefusalScene scene(dir.path(), p);
        if (const std::string why = scene.arm(c.kind); !why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(FLACFileUpdate(f.get()), c.expected);
        // A fresh open of the unreadable file must report the read permission as well.
        if (c.kind == SaveRefusalKind::kNotReadable) {
            FLACFile* again = nullptr;
            EXPECT_EQ(FLACFileOpen(p.c_str(), &again), permErr);
        }
        // Access has to be restored first; ReadBytes would otherwise see an empty string.
        scene.disarm();
        EXPECT_EQ(ReadBytes(p), before);
        // The name depends on the padding alone, so the later cases use the same names in this
        // shared folder.
        fs::remove(p);
    }
}

TEST(FLACFileUpdate, CommentsRunningPastTheirBlockAreShownButNeverWrittenOver)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/52-too-short-block-size.flac");
    TempDir dir;
    fs::path p = CopyFixture("peer-corpus/52-too-short-block-size.flac", dir.path());
    std::string before = ReadBytes(p);
    FLACPtr f = Open(p);
    ASSERT_TRUE(f);
    // The open notes that the comments run past the length their block declares. Reading still
    // works, as the next lines show.
    EXPECT_TRUE(f->commentBlockOverrun);
    EXPECT_EQ(Copy(f.get(), "ARTIST"), "Tunng");
    EXPECT_EQ(Copy(f.get(), "TRACKNUMBER"), "1");
    // The change is accepted in memory; the refusal comes with the update, since writing by the
    // declared length could destroy what follows the block.
    ASSERT_EQ(FLACFileSetString(f.get(), "TITLE", "x"), noErr);
    EXPECT_EQ(FLACFileUpdate(f.get()), kMalformedErr);
    EXPECT_EQ(ReadBytes(p), before);
}
