// How many read calls opening and reading one file of each kind costs: the kernel's count of
// this process's read calls (/proc/self/io, syscr) before and after MediaFileOpen, the reading of
// the usual fields and MediaFileClose. Every count is printed, so that a change that reads a
// file twice shows. Each kind has its bound: an MP3 file takes one read of its start and one of
// its ID3v1 block, an MP4 file a window of its atoms (and a cover beyond it), the other kinds a
// window of their headers (and an AIFF file's ID3 chunk at its end).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tags/MediaFile.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"

using korvane::test::RunCommand;
using korvane::test::TempDir;

namespace
{

// The process's read calls so far. One read() of the whole text: the call that returns the
// text is not in it yet, the next snapshot counts it.
long long ReadCalls()
{
    int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = 0;
    const char* at = std::strstr(text, "syscr: ");
    return at ? std::atoll(at + 7) : -1;
}

// Opens the file, reads what a listing shows and closes it; the read calls that took.
long long ReadCallsOfOneFile(const std::string& path, OSStatus* status)
{
    const long long before = ReadCalls();
    MediaFileRef ref = nullptr;
    *status = MediaFileOpen(path.c_str(), &ref);
    if (*status == 0) {
        for (MediaFileDataID id : {kMediaFileDataIDTitle, kMediaFileDataIDArtist, kMediaFileDataIDAlbum,
                                   kMediaFileDataIDGenre, kMediaFileDataIDComment}) {
            char* text = nullptr;
            MediaFileCopyString(ref, id, &text);
            free(text);
        }
        for (MediaFileDataID id :
             {kMediaFileDataIDYear, kMediaFileDataIDTrackNumber, kMediaFileDataIDTotalTracks, kMediaFileDataIDBitRate,
              kMediaFileDataIDSampleRate, kMediaFileDataIDChannels, kMediaFileDataIDPlayTime}) {
            int32_t value = 0;
            MediaFileGetInteger(ref, id, &value);
        }
        MediaFileClose(ref);
    }
    const long long after = ReadCalls();
    return after - before - 1; // the read of the first snapshot
}

struct Kind {
    const char* name;
    const char* file;
    const char* options; // ffmpeg's output options; input 0 is the sound, input 1 a picture
    long long limit;     // the most read calls it may take
};

const Kind kKinds[] = {
    {"MP3, ID3v2.3 with a cover and ID3v1", "v23.mp3",
     "-map 0:a -map 1:v -frames:v 1 -c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1 -c:v mjpeg "
     "-disposition:v attached_pic",
     3}, // the first 16 KiB, the rest of the tag with its picture, ID3v1
    {"MP3, ID3v2.4, VBR", "v24.mp3", "-map 0:a -c:a libmp3lame -q:a 4 -id3v2_version 4", 2},
    {"M4A, movie atom first, with a cover", "first.m4a",
     "-map 0:a -map 1:v -frames:v 1 -c:a aac -b:a 96k -c:v mjpeg -disposition:v attached_pic -movflags +faststart", 3},
    {"M4A, movie atom last", "last.m4a", "-map 0:a -c:a aac -b:a 96k", 3},
    {"FLAC", "a.flac", "-map 0:a -c:a flac", 1},
    {"Ogg Vorbis", "a.ogg", "-map 0:a -c:a libvorbis -q:a 2", 2},
    {"AIFF", "a.aiff", "-map 0:a -c:a pcm_s16be -write_id3v2 1", 2},
    {"WAVE", "a.wav", "-map 0:a -c:a pcm_s16le", 1},
};

// The extension lists, set up for the test and let go at its end whatever the outcome.
struct MediaFileUtilities {
    MediaFileUtilities() { MediaFileUtilitiesInitialize(); }
    ~MediaFileUtilities() { MediaFileUtilitiesFinalize(); }
};

TEST(ReadCalls, OpeningAndReadingOneFileOfEachKind)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    MediaFileUtilities utilities;
    ASSERT_GT(ReadCalls(), 0) << "/proc/self/io cannot be read";
    TempDir dir;

    // Every kind in one ffmpeg run, tagged as a library's files are.
    std::string command = "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3 "
                          "-f lavfi -i testsrc=size=300x300:duration=1";
    for (const Kind& kind : kKinds)
        command += std::string(" ") + kind.options +
                   " -metadata title='A Title' -metadata artist='An Artist' -metadata album='An Album' "
                   "-metadata genre=Rock -metadata comment='A comment' -metadata date=2001 -metadata track=3/9 '" +
                   (dir / kind.file).string() + "'";
    int status = -1;
    RunCommand(command, &status);
    ASSERT_EQ(status, 0) << command;

    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        OSStatus openStatus = -1;
        const long long calls = ReadCallsOfOneFile((dir / kind.file).string(), &openStatus);
        ASSERT_EQ(openStatus, 0);
        std::printf("[ read calls ] %-40s %lld\n", kind.name, calls);
        EXPECT_LE(calls, kind.limit) << "a file of this kind is read in more calls than it needs";
        EXPECT_GT(calls, 0);
    }
}

} // namespace
