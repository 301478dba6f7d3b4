// MPEG audio frame header and Xing header of the first audio frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MPEGHeader.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using korvane::test::TempDir;

void WriteFile(const std::string& path, const Bytes& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// The MPEG facts of a file holding `data`.
MP3Tag* Scan(const Bytes& data, OSStatus expected = 0)
{
    TempDir dir;
    const std::string path = (dir / "a.mp3").string();
    WriteFile(path, data);
    FILE* f = fopen(path.c_str(), "rb");
    MP3Tag* tag = nullptr;
    EXPECT_EQ(MP3GetMPEGInfoFromANSIFile(f, 0, &tag), expected);
    fclose(f);
    return tag;
}

} // namespace

TEST(MP3Audio, HeaderFieldsOfMPEG1LayerIII)
{
    MP3Tag* tag = Scan({0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0});
    ASSERT_NE(tag, nullptr);
    uint32_t v = 0;
    uint8_t flag = 9;
    ASSERT_EQ(MP3GetAudioVersion(tag, &v), 0);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(MP3GetLayerDescription(tag, &v), 0);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(MP3GetBitRate(tag, &v), 0);
    EXPECT_EQ(v, 128u);
    ASSERT_EQ(MP3GetSamplingRate(tag, &v), 0);
    EXPECT_EQ(v, 44100u);
    ASSERT_EQ(MP3GetChannelMode(tag, &v), 0);
    EXPECT_EQ(v, 1u); // joint stereo
    ASSERT_EQ(MP3GetModeExtension(tag, &v), 0);
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(MP3IsCopyrighted(tag, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(MP3IsOriginal(tag, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(MP3GetEmphasis(tag, &v), 0);
    EXPECT_EQ(v, 0u);
    MP3FreeTag(tag);
}

TEST(MP3Audio, RateTables)
{
    struct {
        Bytes header;
        uint32_t bitRate, samplingRate, version;
    } cases[] = {
        {{0xFF, 0xF3, 0x80, 0xC4}, 64, 22050, 2},  // MPEG-2 Layer III, index 8
        {{0xFF, 0xE3, 0x80, 0xC4}, 64, 11025, 0},  // MPEG 2.5
        {{0xFF, 0xFD, 0x90, 0xC4}, 160, 44100, 3}, // MPEG-1 Layer II, index 9
        {{0xFF, 0xFF, 0xE0, 0xC4}, 448, 44100, 3}, // MPEG-1 Layer I, index 14
    };
    for (auto& c : cases) {
        MP3Tag* tag = Scan(c.header);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->bitRate, c.bitRate);
        EXPECT_EQ(tag->samplingRate, c.samplingRate);
        EXPECT_EQ(tag->mpegVersion, c.version);
        MP3FreeTag(tag);
    }
}

TEST(MP3Audio, SearchSkipsJunkAndFalseSyncs)
{
    MP3Tag* tag = Scan({0x00, 0x17, 0xFF, 0xFB, 0x90, 0x64});
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mpegHeader, 0xFFFB9064u);
    MP3FreeTag(tag);
    // FF FF FF FB: the first two candidates carry bit-rate index 15.
    tag = Scan({0xFF, 0xFF, 0xFF, 0xFB, 0x90, 0x64});
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mpegHeader, 0xFFFB9064u);
    MP3FreeTag(tag);
    Scan({0x00, 0xFF, 0xFB}, kUnderrunErr);
    Scan({0xFF, 0xFB, 0x90, 0x66}, kUnderrunErr); // emphasis 2 is no header

    // A frame far behind the start and across the scan's buffer boundaries.
    Bytes far(200000, 0x11);
    const size_t at = 65536 - 2;
    far[at] = 0xFF;
    far[at + 1] = 0xFB;
    far[at + 2] = 0x90;
    far[at + 3] = 0x64;
    tag = Scan(far);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mpegHeader, 0xFFFB9064u);
    MP3FreeTag(tag);
}

TEST(MP3Audio, XingGivesTheMeanBitRate)
{
    // 44100 Hz Layer III, stereo: the Xing header sits 36 bytes into the frame.
    Bytes data(5000000, 0);
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    memcpy(data.data(), header, 4);
    memcpy(data.data() + 36, "Xing\x00\x00\x00\x03", 8);
    const uint32_t frames = 11000;
    data[44] = uint8_t(frames >> 24);
    data[45] = uint8_t(frames >> 16);
    data[46] = uint8_t(frames >> 8);
    data[47] = uint8_t(frames);
    MP3Tag* tag = Scan(data);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->hasXing, 1);
    EXPECT_EQ(tag->xing.frameCount, 11000u);
    EXPECT_EQ(tag->bitRate, 139u);
    MP3FreeTag(tag);
}

TEST(MP3Audio, PlayTime)
{
    MP3Tag tag{};
    uint32_t seconds = 0;
    EXPECT_EQ(MP3GetMusicPlayTime(&tag, &seconds), kNotFoundErr);
    tag.mpegValid = 1;
    tag.bitRate = 128;
    tag.audioSize = 4000000;
    ASSERT_EQ(MP3GetMusicPlayTime(&tag, &seconds), 0);
    EXPECT_EQ(seconds, 250u); // 128 kbit/s are 16,000 bytes a second
    tag.bitRate = 0;
    ASSERT_EQ(MP3GetMusicPlayTime(&tag, &seconds), 0);
    EXPECT_EQ(seconds, 0u);
    // A counted stream: 2880 MPEG-1 Layer III frames of 1152 samples at 44100 Hz.
    tag.mpegVersion = 3;
    tag.mpegLayer = 1;
    tag.samplingRate = 44100;
    tag.streamFrameCount = 2880;
    ASSERT_EQ(MP3GetMusicPlayTime(&tag, &seconds), 0);
    EXPECT_EQ(seconds, 75u);
}

TEST(MP3Audio, FixtureRatesAgreeWithAnIndependentReader)
{
    // Bit rates as mutagen reports them (kbit/s, truncated); MPEG-2 and 2.5 frames hold
    // half the samples of MPEG-1 ones.
    struct {
        const char* file;
        uint32_t bitRate, samplingRate, version;
    } cases[] = {
        {"peer-corpus/silence-44-s-mpeg2.mp3", 18, 24000, 2},
        {"peer-corpus/silence-44-s-mpeg25.mp3", 9, 12000, 0},
        {"peer-corpus/xing.mp3", 32, 44100, 3},
        {"peer-corpus/vbri.mp3", 233, 44100, 3}, // the mean over its VBRI header's bytes and frames
    };
    for (auto& c : cases) {
        SKIP_WITHOUT_FIXTURE(c.file);
        const std::string path = (korvane::test::FixturesDir() / c.file).string();
        MP3Tag* tag = nullptr;
        ASSERT_EQ(MP3GetTagFromPath(path.c_str(), kMediaFileOpenRequireMPEGInfo, &tag), 0) << c.file;
        EXPECT_EQ(tag->bitRate, c.bitRate) << c.file;
        EXPECT_EQ(tag->samplingRate, c.samplingRate) << c.file;
        EXPECT_EQ(tag->mpegVersion, c.version) << c.file;
        MP3FreeTag(tag);
    }
}

TEST(MP3Audio, PlayTimeAndBitRateOfEncodedStreamsAgreeWithFFprobe)
{
    // The encoder puts an "Info" header frame in front of a constant-bit-rate stream and a
    // "Xing" one in front of a variable one; neither frame's own bit rate is the stream's.
    if (access("/usr/bin/ffmpeg", X_OK) != 0 || access("/usr/bin/ffprobe", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    struct {
        const char* name;
        const char* encoding;
        int samplingRate, channels;
        double seconds;
        uint32_t bitRate; // 0: variable, only checked to lie in the encoder's range
        uint8_t variable;
    } cases[] = {
        {"cbr128.mp3", "-b:a 128k", 44100, 2, 75.2, 128, 0},
        {"cbr320.mp3", "-b:a 320k", 48000, 2, 238.4, 320, 0},
        {"vbr.mp3", "-q:a 2", 44100, 2, 75.2, 0, 1},
        {"mpeg2-mono.mp3", "-b:a 32k", 22050, 1, 10.0, 32, 0},
    };
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    for (auto& c : cases) {
        const std::string path = (dir / c.name).string();
        int status = -1;
        korvane::test::RunCommand("/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                      std::to_string(c.samplingRate) + ":duration=" + std::to_string(c.seconds) +
                                      " -ac " + std::to_string(c.channels) + " -c:a libmp3lame " + c.encoding +
                                      " -metadata title=T '" + path + "'",
                                  &status);
        ASSERT_EQ(status, 0) << c.name;
        const double probed = std::stod(korvane::test::RunCommand(
            "/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"));

        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0) << c.name;
        int32_t seconds = -1, bitRate = -1;
        EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDPlayTime, &seconds), 0) << c.name;
        EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDBitRate, &bitRate), 0) << c.name;
        EXPECT_EQ(seconds, int32_t(probed)) << c.name << " ffprobe: " << probed;
        if (c.bitRate)
            EXPECT_EQ(bitRate, int32_t(c.bitRate)) << c.name;
        else
            EXPECT_TRUE(bitRate >= 32 && bitRate <= 320) << c.name << ": " << bitRate;
        EXPECT_EQ(ref->mp3->hasXing, c.variable) << c.name;
        MediaFileClose(ref);
    }
}
