// MP3 files on a disk whose reads fail: the open and the update fail as the disk's failure and
// leave the file as it was; the same files cut short on a plain disk open as they always did.
#include "tags/FailureCause.h"
#include "tags/MediaFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "support/Environment.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"

namespace fs = std::filesystem;
using korvane::tags::FailureCauseOf;
using korvane::tags::FailureKind;
using korvane::test::TempDir;

namespace
{

std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The songs, made by ffmpeg (three seconds, about 48 KB): its ID3v2 tag of artist, album and
// genre; no tag at all; an ID3v2 tag and an ID3v1 block.
struct Song {
    const char* name;
    const char* options;
};
const Song kSongs[] = {
    {"tagged.mp3", "-metadata artist=Someone -metadata album=Album -metadata genre=Rock"},
    {"untagged.mp3", "-map_metadata -1 -id3v2_version 0"},
    {"both.mp3", "-id3v2_version 3 -write_id3v1 1 -metadata 'title=Old Title' -metadata artist=Someone"},
};

bool MakeSongs(const fs::path& folder)
{
    for (const Song& song : kSongs) {
        int status = -1;
        korvane::test::RunCommand("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3 "
                                  "-c:a libmp3lame -b:a 128k " +
                                      std::string(song.options) + " '" + (folder / song.name).string() + "'",
                                  &status);
        if (status != 0)
            return false;
    }
    return true;
}

// Where reads begin to fail, for a file of `size` bytes: its first byte, 4 KiB, and inside its
// last 128 bytes (the ID3v1 block, where there is one).
std::vector<int64_t> FailingPlaces(int64_t size)
{
    return {0, 4096, size - 64};
}

OSStatus Open(const fs::path& path, MediaFileOpenOptions options)
{
    MediaFileRef ref = nullptr;
    const OSStatus err = MediaFileOpenWithOptions(path.c_str(), &ref, options);
    if (ref)
        MediaFileClose(ref);
    return err;
}

} // namespace

// Reads of one song failing from a place on: its open fails with the disk's failure, with and
// without leave to open an untagged file; an update of a handle opened while the disk still read
// refuses the same way, and the file keeps every byte.
TEST(MP3ReadFailures, AFailedReadIsTheDisksFailureNeverAFileWithoutTags)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is needed";
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    ASSERT_TRUE(MakeSongs(dir / "root"));
    // The reads fail while this file is there, from the open of the file that sees it on.
    const std::string failNow = (dir / "fail-now").string();

    for (const Song& song : kSongs) {
        const std::string name = song.name;
        const std::string before = ReadBytes(dir / "root" / name);
        ASSERT_GT(before.size(), 20000u) << name;
        for (int64_t place : FailingPlaces(int64_t(before.size()))) {
            SCOPED_TRACE(name + ", reads failing from " + std::to_string(place));
            passthroughfs::Options options;
            options.failReadsPast = place;
            options.failing = [name, failNow](const std::string& n) {
                return n == name && access(failNow.c_str(), F_OK) == 0;
            };
            passthroughfs::PassThroughMount mount(dir / "root", mountPoint, options);
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE mount here";
            const fs::path path = mountPoint / name;

            std::ofstream(failNow).put('x');
            for (MediaFileOpenOptions open :
                 {MediaFileOpenOptions(kMediaFileOpenAllowUntagged), MediaFileOpenOptions(0),
                  MediaFileOpenOptions(kMediaFileOpenSkipMPEGInfo | kMediaFileOpenAllowUntagged),
                  MediaFileOpenOptions(kMediaFileOpenRequireMPEGInfo)}) {
                EXPECT_EQ(Open(path, open), kReadErr) << "options " << open;
                EXPECT_EQ(FailureCauseOf(path.c_str()).kind, FailureKind::kDiskFailed) << "options " << open;
            }

            fs::remove(failNow);
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
            ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "NewTitle"), 0);
            std::ofstream(failNow).put('x');
            EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), kReadErr);
            EXPECT_EQ(FailureCauseOf(path.c_str()).kind, FailureKind::kDiskFailed);
            MediaFileClose(ref);
            fs::remove(failNow);

            EXPECT_TRUE(ReadBytes(dir / "root" / name) == before) << "the file changed";
        }
    }
}

// The same songs cut short on a plain disk open as the build before this reader's read-failure
// rule opened them (its statuses, recorded); the whole songs open, the untagged one too.
TEST(MP3ReadFailures, ASongCutShortOpensAsBefore)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is needed";
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    ASSERT_TRUE(MakeSongs(dir.path()));
    struct Cut {
        const char* name;
        int64_t place; // where the file is cut, from its end where negative (0: not cut)
        OSStatus allowUntagged, strict;
    } cuts[] = {
        {"tagged.mp3", 0, 0, 0},        {"untagged.mp3", 0, 0, kMismatchErr},    {"both.mp3", 0, 0, 0},
        {"tagged.mp3", 1, 0, kReadErr}, {"untagged.mp3", 1, 0, kReadErr},        {"both.mp3", 1, 0, kReadErr},
        {"tagged.mp3", 4096, 0, 0},     {"untagged.mp3", 4096, 0, kMismatchErr}, {"both.mp3", 4096, 0, 0},
        {"tagged.mp3", -64, 0, 0},      {"untagged.mp3", -64, 0, kMismatchErr},  {"both.mp3", -64, 0, 0},
    };
    for (const Cut& cut : cuts) {
        const fs::path whole = dir / cut.name;
        const fs::path path = dir / ("cut-" + std::string(cut.name));
        fs::copy_file(whole, path, fs::copy_options::overwrite_existing);
        if (cut.place)
            fs::resize_file(path, cut.place > 0 ? uint64_t(cut.place) : fs::file_size(whole) - uint64_t(-cut.place));
        SCOPED_TRACE(std::string(cut.name) + " cut at " + std::to_string(fs::file_size(path)));
        EXPECT_EQ(Open(path, kMediaFileOpenAllowUntagged), cut.allowUntagged);
        EXPECT_NE(FailureCauseOf(path.c_str()).kind, FailureKind::kDiskFailed);
        EXPECT_EQ(Open(path, 0), cut.strict);
        EXPECT_NE(FailureCauseOf(path.c_str()).kind, FailureKind::kDiskFailed);
    }
}
