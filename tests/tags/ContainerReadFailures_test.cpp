// WAVE, AIFF, M4A and JPEG (EXIF) files on a disk that fails their reads from a given byte on,
// and the same files cut short there on a disk that works: a failed read is the disk's error, a
// file that ends early stays what it is, and the file is never changed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "IFFTestSupport.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/Peers.h"
#include "tags/FailureCause.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFile.h"

namespace fs = std::filesystem;
using korvane::tags::FailureCauseOf;
using korvane::tags::FailureKind;
using korvane::test::TempDir;

namespace
{

using Bytes = std::vector<char>;

Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const Bytes& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool HasFFmpeg()
{
    return access("/usr/bin/ffmpeg", X_OK) == 0;
}

// A second of sine tone made by ffmpeg with `codec`, into `out`.
bool MakeTone(const fs::path& out, const std::string& codec, const std::string& extra = {})
{
    int status = -1;
    ifftest::RunCommand("/usr/bin/ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 "
                        "-c:a " +
                            codec + " " + extra + " " + ifftest::Quote(out),
                        &status);
    return status == 0 && fs::exists(out);
}

// An ID3 chunk with a title and an artist, written by mutagen.
bool TagWithMutagen(const fs::path& p)
{
    int status = -1;
    ifftest::RunCommand("/usr/bin/python3 -c 'import sys\n"
                        "from mutagen import File\n"
                        "from mutagen.id3 import TIT2, TPE1\n"
                        "f = File(sys.argv[1])\n"
                        "f.add_tags()\n"
                        "f.tags.add(TIT2(encoding=3, text=[\"Old Title\"]))\n"
                        "f.tags.add(TPE1(encoding=3, text=[\"Someone\"]))\n"
                        "f.save()' " +
                            ifftest::Quote(p),
                        &status);
    return status == 0;
}

// The sample files, made once into `folder`; each under its name, or absent where its maker is.
void MakeSamples(const fs::path& folder)
{
    if (HasFFmpeg() && korvane::test::MissingPeers(korvane::test::kMutagen).empty()) {
        if (MakeTone(folder / "song.wav", "pcm_s16le"))
            TagWithMutagen(folder / "song.wav");
        if (MakeTone(folder / "song.aif", "pcm_s16be"))
            TagWithMutagen(folder / "song.aif");
    }
    if (HasFFmpeg())
        MakeTone(folder / "song.m4a", "aac", "-metadata title=Old -metadata artist=Someone");
    korvane::test::CopyFixture("exif/Canon_PowerShot_S40.jpg", folder, "photo.jpg");
}

// Where the reads fail, or the file ends: from its first byte, from 4 KiB (past the first
// structures, before those at the end), 16 bytes before its end (inside its last structure).
enum class Place { kStart, k4KiB, kNearEnd };

int64_t Offset(Place place, int64_t size)
{
    switch (place) {
    case Place::kStart:
        return 0;
    case Place::k4KiB:
        return 4096;
    case Place::kNearEnd:
        break;
    }
    return size - 16;
}

const char* PlaceName(Place place)
{
    return place == Place::kStart ? "byte 0" : place == Place::k4KiB ? "4 KiB" : "near the end";
}

struct Row {
    const char* name;
    Place place;
    // The open on the failing disk; noErr where the reader never reads there, and then the
    // camera's make as exiftool reads it.
    OSStatus failing;
    const char* make;
    // The open of the file cut short there, and what its reader noted.
    OSStatus cut;
    FailureKind cutKind;
};

// An empty WAVE or AIFF file does not begin as one; an empty MP4 file holds no atom at all. The
// picture's EXIF block lies in its first 8 KiB: what of it is there is read, nothing near the
// file's end.
const Row kRows[] = {
    {"song.wav", Place::kStart, kReadErr, nullptr, kSizeErr, FailureKind::kOtherKind},
    {"song.wav", Place::k4KiB, kReadErr, nullptr, kOverrunErr, FailureKind::kNone},
    {"song.wav", Place::kNearEnd, kReadErr, nullptr, kOverrunErr, FailureKind::kNone},
    {"song.aif", Place::kStart, kReadErr, nullptr, kSizeErr, FailureKind::kOtherKind},
    {"song.aif", Place::k4KiB, kReadErr, nullptr, kOverrunErr, FailureKind::kNone},
    {"song.aif", Place::kNearEnd, kReadErr, nullptr, kOverrunErr, FailureKind::kNone},
    {"song.m4a", Place::kStart, kReadErr, nullptr, noErr, FailureKind::kNone},
    {"song.m4a", Place::k4KiB, kReadErr, nullptr, kReadErr, FailureKind::kCutShort},
    {"song.m4a", Place::kNearEnd, kReadErr, nullptr, kReadErr, FailureKind::kCutShort},
    {"photo.jpg", Place::kStart, kReadErr, nullptr, kTypeErr, FailureKind::kNone},
    {"photo.jpg", Place::k4KiB, kReadErr, nullptr, noErr, FailureKind::kNone},
    {"photo.jpg", Place::kNearEnd, noErr, "Canon", noErr, FailureKind::kNone},
};

// The camera's make as the picture gives it; the status where it gives none.
std::string Make(MediaFileRef ref)
{
    char* text = nullptr;
    const OSStatus err = MediaFileCopyString(ref, kMediaFileDataIDMake, &text);
    std::string result = err ? "status " + std::to_string(err) : std::string(text);
    free(text);
    return result;
}

class ContainerReadFailures : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        MediaFileUtilitiesInitialize();
        samples_ = new TempDir;
        MakeSamples(samples_->path());
    }
    static void TearDownTestSuite()
    {
        delete samples_;
        samples_ = nullptr;
    }
    static fs::path Sample(const char* name) { return samples_->path() / name; }
    static TempDir* samples_;
};

TempDir* ContainerReadFailures::samples_ = nullptr;

TEST_F(ContainerReadFailures, AFailedReadIsTheDisksErrorAndAnEarlyEndIsNot)
{
    SKIP_WITHOUT_FIXTURE("exif/Canon_PowerShot_S40.jpg");
    if (!HasFFmpeg() || !korvane::test::HavePeers(korvane::test::kMutagen))
        GTEST_SKIP() << "needs ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.name) + ", from " + PlaceName(row.place));
        const fs::path sample = Sample(row.name);
        if (!fs::exists(sample)) {
            ADD_FAILURE() << "ffmpeg or mutagen could not make the sample";
            continue;
        }
        const Bytes original = ReadAll(sample);
        const int64_t offset = Offset(row.place, int64_t(original.size()));

        TempDir dir;
        const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
        const fs::path stored = dir.path() / "root" / row.name;
        WriteAll(stored, original);
        {
            passthroughfs::PassThroughMount mount(dir.path() / "root", mountPoint,
                                                  passthroughfs::Options::FailingReadsOf(row.name, offset));
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE mount here";
            const fs::path path = mountPoint / row.name;
            MediaFileRef ref = nullptr;
            EXPECT_EQ(MediaFileOpen(path.c_str(), &ref), row.failing);
            if (row.failing != noErr) {
                EXPECT_EQ(FailureCauseOf(path.c_str()).kind, FailureKind::kDiskFailed);
            } else if (ref) {
                EXPECT_EQ(Make(ref), row.make);
            }
            if (ref)
                MediaFileClose(ref);
        }
        EXPECT_TRUE(ReadAll(stored) == original) << "the file changed";

        // The same file ending there.
        const fs::path cut = dir.path() / row.name;
        WriteAll(cut, Bytes(original.begin(), original.begin() + offset));
        MediaFileRef ref = nullptr;
        EXPECT_EQ(MediaFileOpen(cut.c_str(), &ref), row.cut);
        if (ref)
            MediaFileClose(ref);
        else
            EXPECT_EQ(FailureCauseOf(cut.c_str()).kind, row.cutKind);
    }
}

// The file the hook makes when the update has put its new file in place: from then on the song's
// reads fail.
void MakeMarkerOnceRenamed(const char* step, void* context)
{
    if (std::string(step) == "renamed")
        std::ofstream(*static_cast<fs::path*>(context)) << "failing";
}

// An update reads the chunks it rewrites again first: where the disk fails that read, nothing is
// written and the disk's error is told.
TEST_F(ContainerReadFailures, AnUpdateWhoseRereadFailsWritesNothing)
{
    if (!HasFFmpeg() || !korvane::test::HavePeers(korvane::test::kMutagen))
        GTEST_SKIP() << "needs ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    const fs::path sample = Sample("song.wav");
    ASSERT_TRUE(fs::exists(sample)) << "ffmpeg or mutagen could not make the sample";
    TempDir dir;
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    const fs::path stored = dir.path() / "root" / "song.wav";
    fs::copy_file(sample, stored);
    const fs::path marker = dir.path() / "failing";
    passthroughfs::Options options;
    options.failReadsPast = 0;
    options.failing = [marker](const std::string& n) { return n == "song.wav" && fs::exists(marker); };
    passthroughfs::PassThroughMount mount(dir.path() / "root", mountPoint, options);
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    const fs::path path = mountPoint / "song.wav";

    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
    // A longer tag: the file is written anew, and the handle opens the new file, whose reads fail.
    fs::path markerPath = marker;
    korvane::tags::SetFileUpdateStepHook(MakeMarkerOnceRenamed, &markerPath);
    EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, std::string(3000, 't').c_str()), noErr);
    EXPECT_EQ(MediaFileUpdate(ref, 0), noErr);
    korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
    ASSERT_TRUE(fs::exists(marker));
    const Bytes written = ReadAll(stored);

    EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, "Other"), noErr);
    EXPECT_EQ(MediaFileUpdate(ref, 0), kReadErr);
    EXPECT_EQ(FailureCauseOf(path.c_str()).kind, FailureKind::kDiskFailed);
    MediaFileClose(ref);
    EXPECT_TRUE(ReadAll(stored) == written) << "the file changed";
    EXPECT_NE(ifftest::MutagenFrames(stored, "TIT2,TPE1").find("TPE1=Someone"), std::string::npos);
}

} // namespace
