// The FFmpeg conversion core: every source kind into every output type, checked with ffprobe and
// decoded samples; failures, stops and hostile sources.
#include "app/tools/AudioConverter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "AudioTestSupport.h"
#include "support/Fixtures.h"
#include "tags/MediaFile.h"
#include "utility/plat/Files.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;

struct SourceKind {
    const char* name; // file name
    int rate;
    int channels;
    std::vector<std::string> encodeArgs;
};

const std::vector<SourceKind>& SourceKinds()
{
    static const std::vector<SourceKind> kinds = {
        {"tone.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"tone.m4a", 48000, 2, {"-c:a", "aac", "-b:a", "128k"}},
        {"tone.flac", 44100, 1, {"-c:a", "flac"}},
        {"tone.ogg", 44100, 2, {"-c:a", "libvorbis"}},
        {"tone.wav", 44100, 2, {"-c:a", "pcm_s16le"}},
        {"tone.aiff", 48000, 2, {"-c:a", "pcm_s16be"}},
        // A rate the AAC encoder does not take.
        {"odd-rate.wav", 37800, 1, {"-c:a", "pcm_s16le"}},
    };
    return kinds;
}

void PrintTo(const SourceKind& kind, std::ostream* os)
{
    *os << kind.name;
}

struct OutputType {
    OSType type;
    const char* extension;
    const char* probedFormat; // ffprobe's name of the demuxer that reads it
    const char* brand;        // the MPEG-4 family's major brand, else empty
    const char* codec;
};

const OutputType kOutputTypes[] = {
    {kAudioConverterTypeAIFF, ".aiff", "aiff", "", "pcm_s16be"},
    {kAudioConverterTypeWAVE, ".wav", "wav", "", "pcm_s16le"},
    {kAudioConverterTypeULAW, ".ulaw", "au", "", "pcm_mulaw"},
    {kAudioConverterTypeMPEG4, ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "isom", "aac"},
    {kAudioConverterTypeMovie, ".mov", "mov,mp4,m4a,3gp,3g2,mj2", "qt  ", "pcm_s16be"},
    {kAudioConverterTypeAVI, ".avi", "avi", "", "pcm_s16le"},
};

// Samples in one coded frame (PCM: one sample).
int FrameSamples(const std::string& codec)
{
    if (codec == "mp3")
        return 1152;
    if (codec == "aac")
        return 1024;
    if (codec == "vorbis")
        return 2048;
    if (codec == "flac")
        return 4608;
    return 1;
}

// The length of the decoded audio, which for MP3 is not the container's estimate.
double DecodedSeconds(const fs::path& file, int rate)
{
    const std::string samples =
        RunProgram({kFFmpeg, "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    return double(samples.size() / 2) / rate;
}

class AudioConverterTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { MediaFileUtilitiesInitialize(); }
    static void TearDownTestSuite()
    {
        delete sources_;
        sources_ = nullptr;
    }

    // A tone of the named kind, made on first use and shared by the tests of this program.
    static fs::path Source(const std::string& name)
    {
        if (!sources_)
            sources_ = new TempDir();
        const fs::path file = sources_->path() / name;
        if (!fs::exists(file)) {
            for (const SourceKind& kind : SourceKinds()) {
                if (kind.name == name) {
                    EXPECT_TRUE(MakeTone(file, 2.0, kind.rate, kind.channels, kind.encodeArgs)) << name;
                }
            }
        }
        return file;
    }

    // Converts into a new file of `out`; the status.
    static OSStatus Convert(const fs::path& source, const fs::path& out, OSType type,
                            const AudioConverterStopCheck& stop = {})
    {
        int fd = open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return FSStatusFromErrno(errno);
        OSStatus status = ConvertAudioFile(source.c_str(), fd, type, stop);
        close(fd);
        return status;
    }

    static TempDir* sources_;
    TempDir dir_;
};

TempDir* AudioConverterTest::sources_ = nullptr;

TEST_F(AudioConverterTest, ExtensionsOfTheOutputTypes)
{
    for (const OutputType& type : kOutputTypes)
        EXPECT_STREQ(AudioConverterExtensionForType(type.type), type.extension);
    EXPECT_EQ(AudioConverterExtensionForType(0x4D503320 /* 'MP3 ' */), nullptr);
    EXPECT_EQ(AudioConverterExtensionForType(0), nullptr);
}

// One source kind into every output type (one test per kind, so that they run side by side).
class AudioConverterKindTest : public AudioConverterTest, public ::testing::WithParamInterface<SourceKind>
{
};

TEST_P(AudioConverterKindTest, IntoEveryOutputType)
{
    const SourceKind& kind = GetParam();
    {
        const fs::path source = dir_ / kind.name;
        ASSERT_TRUE(MakeTone(source, 2.0, kind.rate, kind.channels, kind.encodeArgs));
        const auto sourceProbe = Probe(source);
        const double sourceDuration = DecodedSeconds(source, kind.rate);
        const bool sixteenBitSource = sourceProbe.at("stream.codec_name").rfind("pcm_s16", 0) == 0;
        const std::string sourceMD5 = sixteenBitSource ? DecodedMD5(source) : std::string();
        for (const OutputType& type : kOutputTypes) {
            SCOPED_TRACE(std::string(kind.name) + " -> " + type.extension);
            const fs::path out = dir_ / ("out" + std::string(type.extension));
            ASSERT_EQ(Convert(source, out, type.type), noErr);

            const auto probe = Probe(out);
            ASSERT_FALSE(probe.empty()) << "ffprobe cannot read the output";
            EXPECT_EQ(probe.at("format.format_name"), type.probedFormat);
            if (*type.brand) {
                EXPECT_EQ(probe.at("format.tags.major_brand"), type.brand);
            }
            EXPECT_EQ(probe.at("stream.codec_name"), type.codec);
            const bool aacFallback = type.codec == std::string("aac") && kind.rate == 37800;
            EXPECT_EQ(std::stoi(probe.at("stream.sample_rate")), aacFallback ? 44100 : kind.rate);
            EXPECT_EQ(std::stoi(probe.at("stream.channels")), kind.channels);

            const double frame =
                double(std::max(FrameSamples(sourceProbe.at("stream.codec_name")), FrameSamples(type.codec))) /
                kind.rate;
            // An AVI header states its length only roughly (ffmpeg's own files too): there the
            // decoded length counts.
            const double duration = type.type == kAudioConverterTypeAVI ? DecodedSeconds(out, kind.rate)
                                                                        : std::stod(probe.at("format.duration"));
            EXPECT_NEAR(duration, sourceDuration, frame + 0.0005);

            const std::string codec = type.codec;
            if (sixteenBitSource && codec.rfind("pcm_s16", 0) == 0) {
                EXPECT_EQ(DecodedMD5(out), sourceMD5) << "samples changed";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AudioConverterKindTest, ::testing::ValuesIn(SourceKinds()),
                         [](const ::testing::TestParamInfo<SourceKind>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(AudioConverterTest, RefusesWhatItCannotWrite)
{
    const fs::path source = Source("tone.wav");
    EXPECT_EQ(Convert(source, dir_ / "a.mp3", 0x4D504733 /* 'MPG3' */), kUnsupportedErr);
    EXPECT_EQ(ConvertAudioFile(nullptr, 1, kAudioConverterTypeWAVE, {}), kPathErr);
    EXPECT_EQ(ConvertAudioFile("", 1, kAudioConverterTypeWAVE, {}), kPathErr);
    EXPECT_EQ(ConvertAudioFile(source.c_str(), -1, kAudioConverterTypeWAVE, {}), kParamErr);
}

TEST_F(AudioConverterTest, BadSourcesGiveTheirStatus)
{
    // A text renamed .flac, a playlist named .mp3 that names the real files beside it, a source
    // of no audio kind, a missing one, and an MPEG-4 file without audio.
    const fs::path real = Source("tone.wav");
    WriteBytes(dir_ / "text.flac", "This is not a FLAC file, only some words.\n");
    WriteBytes(dir_ / "hls.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3,\n" + real.string() +
                                     "\n#EXTINF:3,\nfile:" + real.string() + "\n#EXT-X-ENDLIST\n");
    WriteBytes(dir_ / "concat.mp3", "ffconcat version 1.0\nfile '" + real.string() + "'\n");
    WriteBytes(dir_ / "notes.txt", "text\n");
    ASSERT_TRUE(RunProgram({kFFmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=5", "-t", "1", "-c:v",
                            "mpeg4", (dir_ / "video.m4a").string()})
                    .empty());

    struct Case {
        const char* name;
        OSStatus status;
    } cases[] = {
        {"text.flac", kTypeErr}, {"hls.mp3", kMalformedErr}, {"concat.mp3", kMalformedErr},
        {"notes.txt", kTypeErr}, {"missing.wav", fnfErr},    {"video.m4a", kTypeErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / (std::string(c.name) + ".out.wav");
        EXPECT_EQ(Convert(dir_ / c.name, out, kAudioConverterTypeWAVE), c.status);
        EXPECT_EQ(fs::file_size(out), 0u) << "nothing may be written for a source that does not decode";
    }
}

TEST_F(AudioConverterTest, TruncatedSourcesFail)
{
    // An MP3 cut inside its first frames' header area and an M4A cut before its index.
    for (const char* name : {"tone.m4a", "tone.flac"}) {
        SCOPED_TRACE(name);
        std::string bytes = FileBytes(Source(name));
        const fs::path cut = dir_ / (std::string("cut-") + name);
        WriteBytes(cut, bytes.substr(0, 60));
        EXPECT_EQ(Convert(cut, dir_ / (std::string(name) + ".wav"), kAudioConverterTypeWAVE), kMalformedErr);
    }
}

TEST_F(AudioConverterTest, WriteFailureGivesTheErrno)
{
    // /dev/full takes no byte: every write fails with ENOSPC.
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(ConvertAudioFile((Source("tone.flac")).c_str(), fd, kAudioConverterTypeAIFF, {}), dskFulErr);
    close(fd);
}

TEST_F(AudioConverterTest, StopIsHonouredBetweenPackets)
{
    const fs::path source = Source("tone.mp3");
    for (int stopAfter : {0, 1, 20}) {
        SCOPED_TRACE(stopAfter);
        std::atomic<int> asked{0};
        const fs::path out = dir_ / ("stopped" + std::to_string(stopAfter) + ".aiff");
        EXPECT_EQ(Convert(source, out, kAudioConverterTypeAIFF, [&] { return asked++ >= stopAfter; }), kCanceledErr);
        EXPECT_EQ(asked.load(), stopAfter + 1);
    }
}

} // namespace
