// Ogg Vorbis and FLAC files through the media file handle: aliases, status-only
// queries, artwork, display texts, and the dates kept across an update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Environment.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tags/MediaFile.h"

namespace fs = std::filesystem;
using korvane::test::CopyFixture;
using korvane::test::TempDir;

namespace
{

// access() looks only at the exact path given, with no PATH search, so callers pass absolute
// paths. Zero means the file exists and this process may execute it.
bool HasTool(const char* path)
{
    return access(path, X_OK) == 0;
}

// Makes a path one shell word. A single quote inside it closes the string, adds an escaped quote
// and opens the string again: it's.ogg becomes 'it'\''s.ogg'.
std::string Quote(const fs::path& p)
{
    std::string s = "'";
    for (char c : p.string())
        s += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Returns the wait status of system(), not the command's exit code, so compare it only with 0.
int RunQuiet(const std::string& command)
{
    return system((command + " >/dev/null 2>&1").c_str());
}

// Sets access and modification time to one fixed second, so a later stat can tell a kept date from
// a fresh one by exact comparison.
void SetOldDates(const fs::path& p)
{
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}}; // 2001
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

class OggFLACMediaFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        MediaFileUtilitiesFinalize();
        // A fatal failure in SetUp keeps the test body from running on a library that did not
        // initialise.
        ASSERT_EQ(MediaFileUtilitiesInitialize(), noErr);
    }
    void TearDown() override
    {
        // ref is still null when a test skips before opening a file. An open handle is closed
        // before the library is finalized.
        if (ref)
            MediaFileClose(ref);
        MediaFileUtilitiesFinalize();
    }
    // Closes the handle of the previous call first, so a test that calls this after an update
    // reads the file through a new handle.
    OSStatus OpenPath(const fs::path& p)
    {
        if (ref)
            MediaFileClose(ref);
        // If the open fails without storing a handle, TearDown must not find the closed one here
        // and close it twice.
        ref = nullptr;
        return MediaFileOpen(p.c_str(), &ref);
    }
    std::string Text(MediaFileDataID id, OSStatus* status = nullptr)
    {
        char* text = nullptr;
        OSStatus st = MediaFileCopyString(ref, id, &text);
        if (status)
            *status = st;
        std::string out = (st == noErr && text) ? text : "<none>";
        free(text);
        return out;
    }
    // A complete 16-bit stereo FLAC file from the reference encoder, without padding.
    fs::path MakeTightFlac(const std::string& name)
    {
        // An empty path tells the caller to skip.
        if (!HasTool("/usr/bin/flac"))
            return {};
        fs::path raw = dir / (name + ".raw");
        {
            // The inner scope closes the stream, so every sample is written out before the encoder
            // reads the file.
            std::ofstream out(raw, std::ios::binary);
            // Each pass writes one sample twice, for left and right, which makes 4 bytes. 22050
            // passes at 44100 Hz give half a second, or 88200 bytes.
            for (int i = 0; i < 22050; ++i) {
                int16_t v = static_cast<int16_t>(6000 * std::sin(i * 0.03));
                out.write(reinterpret_cast<const char*>(&v), 2).write(reinterpret_cast<const char*>(&v), 2);
            }
        }
        fs::path out = dir / name;
        // With no padding block, a longer comment finds no spare room to grow into. The dates test
        // needs this to force a full rewrite.
        RunQuiet("/usr/bin/flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                 "--sample-rate=44100 --padding=0 -T TITLE=t -o " +
                 Quote(out) + " " + Quote(raw));
        fs::remove(raw);
        return fs::exists(out) ? out : fs::path();
    }

    TempDir dir;
    MediaFileRef ref = nullptr;
};

} // namespace

TEST_F(OggFLACMediaFileTest, OggAliasesAndStatusOnlyQueries)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/empty.ogg");
    if (!HasTool("/usr/bin/vorbiscomment"))
        GTEST_SKIP() << "vorbiscomment not installed";
    fs::path p = CopyFixture("peer-corpus/empty.ogg", dir.path());
    // The -w option replaces the whole comment list, so the file then holds just these three
    // comments. The missing album checked below depends on that.
    ASSERT_EQ(RunQuiet("/usr/bin/vorbiscomment -w -t DISCNUMBER=2 -t TOTALTRACKS=12 -t title=Old " + Quote(p)), 0);
    ASSERT_EQ(OpenPath(p), noErr);

    int32_t value = 0;
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDDiskNumber, &value), noErr);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &value), noErr);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "Old");

    // Asking only for the status answers whether the field is there.
    EXPECT_EQ(MediaFileCopyString(ref, kMediaFileDataIDTitle, nullptr), noErr);
    EXPECT_EQ(MediaFileCopyString(ref, kMediaFileDataIDAlbum, nullptr), 2005);
    // No encoder comment was written above, yet this query has to succeed.
    EXPECT_EQ(MediaFileCopyString(ref, kMediaFileDataIDEncodedBy, nullptr), noErr);
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDSampleRate, nullptr), noErr);

    char* text = nullptr;
    EXPECT_EQ(MediaFileCopyBitRateString(ref, &text, nullptr), noErr);
    EXPECT_STREQ(text, "109 Kbps");
    free(text);

    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "New"), noErr);
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDDiskNumber, 3), noErr);
    ASSERT_EQ(MediaFileUpdate(ref, 0), noErr);
    // A new handle shows what reached the file, not what the old one held in memory.
    ASSERT_EQ(OpenPath(p), noErr);
    EXPECT_EQ(Text(kMediaFileDataIDTitle), "New");
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDDiskNumber, &value), noErr);
    EXPECT_EQ(value, 3);
}

TEST_F(OggFLACMediaFileTest, FLACArtworkAndDisplayTexts)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.flac");
    fs::path p = CopyFixture("peer-corpus/no-tags.flac", dir.path());
    ASSERT_EQ(OpenPath(p), noErr);
    char* text = nullptr;
    // The same query succeeds further down, once the update has stored the artwork and its file is
    // reopened.
    EXPECT_EQ(MediaFileCopyBitRateString(ref, &text, nullptr), kNotFoundErr) << "no comment block yet";

    // These bytes are no real picture, so the test also needs the artwork to be stored without
    // being parsed.
    std::string image(1000, 'i');
    ASSERT_EQ(MediaFileSetData(ref, kMediaFileDataIDArtwork, image.data(), 1000), noErr);
    ASSERT_EQ(MediaFileUpdate(ref, 0), noErr);
    ASSERT_EQ(OpenPath(p), noErr);
    void* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(MediaFileCopyData(ref, kMediaFileDataIDArtwork, &data, &length), noErr);
    // The returned length bounds the comparison, because the data carries no terminator to rely
    // on.
    EXPECT_EQ(std::string(static_cast<char*>(data), length), image);
    free(data);
    EXPECT_EQ(MediaFileCopyBitRateString(ref, &text, nullptr), noErr);
    EXPECT_STREQ(text, "689 Kbps");
    free(text);
    if (HasTool("/usr/bin/flac")) {
        // flac -t decodes the whole file, so damage to the audio frames shows here as well as
        // damage to the metadata.
        EXPECT_EQ(RunQuiet("/usr/bin/flac -t -s " + Quote(p)), 0);
    }
}

TEST_F(OggFLACMediaFileTest, FLACDatesFollowTheKeepDatesOptionAlsoWhenRewritten)
{
    fs::path p = MakeTightFlac("dates.flac");
    if (p.empty())
        GTEST_SKIP() << "the reference FLAC encoder is not installed";
    // 0604 is a mode that a newly created file would hardly get from the umask (022 gives 0644),
    // so finding it later means it was carried over.
    fs::permissions(p, fs::perms(0604));
    struct Case {
        MediaFileUpdateOptions options;
        bool kept;
    };
    // The second pass works on the file the first one wrote. The comment is 2001 characters long
    // in the first pass and 2000 in the second, so each pass sets a different value.
    for (const Case& c : {Case{kMediaFileUpdateKeepDates, true}, Case{0, false}}) {
        SetOldDates(p);
        struct stat before {
        };
        stat(p.c_str(), &before);
        ASSERT_EQ(OpenPath(p), noErr);
        // Too long for the file's metadata space: the whole file is written anew.
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDComment, std::string(2000 + c.kept, 'c').c_str()), noErr);
        ASSERT_EQ(MediaFileUpdate(ref, c.options), noErr);
        struct stat after {
        };
        stat(p.c_str(), &after);
        // A different inode number shows that another file took the path, rather than the old one
        // being changed in place.
        EXPECT_NE(after.st_ino, before.st_ino) << "rewritten";
        // Compares two booleans: with the option the second must be exactly the old one, without
        // it any other second passes.
        EXPECT_EQ(after.st_mtim.tv_sec == 1000000000, c.kept) << "options " << c.options;
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0604));
    }
    if (HasTool("/usr/bin/flac")) {
        EXPECT_EQ(RunQuiet("/usr/bin/flac -t -s " + Quote(p)), 0);
    }
}

TEST_F(OggFLACMediaFileTest, FLACReadsEitherSpellingOfTheTrackTotalAndDiscNumber)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || !HasTool("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg and python3 (mutagen) are needed";
    // ffmpeg spells them TRACKTOTAL and DISCNUMBER.
    const fs::path p = dir / "spelled.flac";
    ASSERT_EQ(RunQuiet("/usr/bin/ffmpeg -nostdin -y -f lavfi -i sine=duration=1 -metadata TRACKTOTAL=12 "
                       "-metadata disc=2 -metadata track=3 " +
                       Quote(p)),
              0);
    ASSERT_EQ(OpenPath(p), noErr);
    int32_t value = 0;
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &value), noErr);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDDiskNumber, &value), noErr);
    EXPECT_EQ(value, 2);

    // A change keeps the file's spelling, so no second, disagreeing comment appears.
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, 10), noErr);
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDDiskNumber, 4), noErr);
    ASSERT_EQ(MediaFileUpdate(ref, 0), noErr);
    ASSERT_EQ(OpenPath(p), noErr);
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &value), noErr);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDDiskNumber, &value), noErr);
    EXPECT_EQ(value, 4);
    // Prints the comments as sorted pairs, so their order in the file does not matter and a second
    // spelling of a field would show as an extra pair. ENCODER is left out because its value
    // depends on the ffmpeg installed.
    const auto mutagen = [](const fs::path& file) {
        return korvane::test::RunCommand(
            "/usr/bin/python3 -c 'import sys, mutagen; t = mutagen.File(sys.argv[1]).tags; "
            "print(sorted((k.upper(), v) for k, v in t if k.upper() != \"ENCODER\"))' " +
            Quote(file));
    };
    EXPECT_EQ(mutagen(p), "[('DISCNUMBER', '4'), ('TRACKNUMBER', '3'), ('TRACKTOTAL', '10')]");

    // A file without a total gets the spelling this library writes.
    const fs::path q = dir / "plain.flac";
    ASSERT_EQ(RunQuiet("/usr/bin/ffmpeg -nostdin -y -f lavfi -i sine=duration=1 -metadata title=T " + Quote(q)), 0);
    ASSERT_EQ(OpenPath(q), noErr);
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDTotalTracks, &value), kNotFoundErr);
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDTotalTracks, 9), noErr);
    ASSERT_EQ(MediaFileUpdate(ref, 0), noErr);
    EXPECT_EQ(mutagen(q), "[('TITLE', 'T'), ('TOTALTRACKS', '9')]");
}
