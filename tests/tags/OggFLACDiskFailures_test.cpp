// Ogg Vorbis and FLAC files on a disk that fails: reads that fail are never taken for what the file
// holds, and a FLAC written in place whose write fails is put back as it was, or its status says
// what it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/Peers.h"
#include "tags/FailureCause.h"
#include "tags/IFFTestSupport.h"
#include "tags/MediaFile.h"
#include "tags/ogg/OggVorbis.h"

namespace fs = std::filesystem;
using ifftest::Quote;
using korvane::tags::FailureCauseOf;
using korvane::tags::FailureKind;
using korvane::test::ReadFile;
using korvane::test::TempDir;
using passthroughfs::Options;

namespace
{

bool HaveTools()
{
    return access("/usr/bin/ffmpeg", X_OK) == 0 && access("/usr/bin/metaflac", X_OK) == 0 &&
           korvane::test::HavePeers(korvane::test::kMutagen);
}

// A tone of `seconds` made by ffmpeg with `codec`, tagged (plus `extra` ffmpeg arguments).
fs::path Make(const fs::path& path, const char* codec, int seconds, const std::string& extra = "")
{
    int status = -1;
    ifftest::RunCommandWithErrors(
        "/usr/bin/ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
            " -ac 2 -c:a " + codec + " -metadata title=Old -metadata artist=Someone -metadata album=Record " +
            "-metadata genre=Jazz " + extra + " " + Quote(path),
        &status);
    return status == 0 && fs::exists(path) ? path : fs::path();
}

// Every comment mutagen reads, as "NAME=value" in its order.
std::vector<std::string> MutagenComments(const fs::path& path)
{
    const std::string script = "import sys, mutagen\n"
                               "f = mutagen.File(sys.argv[1])\n"
                               "for k, v in f.tags: print(k.upper() + '=' + v)\n";
    int status = -1;
    const std::string out =
        ifftest::RunCommandWithErrors("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path), &status);
    std::vector<std::string> lines;
    if (status != 0)
        return {"<unread: " + out + ">"};
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    return lines;
}

// What ffmpeg says decoding the whole file (empty: no error).
std::string DecodeErrors(const fs::path& path)
{
    int status = -1;
    std::string out =
        ifftest::RunCommandWithErrors("/usr/bin/ffmpeg -v error -i " + Quote(path) + " -f null -", &status);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

class OggFLACDiskFailures : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "ffmpeg, metaflac or mutagen missing";
        MediaFileUtilitiesFinalize();
        ASSERT_EQ(MediaFileUtilitiesInitialize(), noErr);
        mountPoint = passthroughfs::MakeMountFolders(dir.path());
        root = dir / "root";
    }
    void TearDown() override
    {
        if (ref)
            MediaFileClose(ref);
        MediaFileUtilitiesFinalize();
    }
    OSStatus Open(const fs::path& p)
    {
        if (ref)
            MediaFileClose(ref);
        ref = nullptr;
        return MediaFileOpen(p.c_str(), &ref);
    }
    std::string Title()
    {
        char* text = nullptr;
        const OSStatus st = MediaFileCopyString(ref, kMediaFileDataIDTitle, &text);
        std::string out = st == noErr && text ? text : "<" + std::to_string(st) + ">";
        free(text);
        return out;
    }
    // Opens `name` through a pass-through with `options` and writes a new title. The open's
    // status, and the update's (noErr where the open failed).
    std::pair<OSStatus, OSStatus> OpenAndRetitle(const std::string& name, const Options& options)
    {
        passthroughfs::PassThroughMount mount(root, mountPoint, options);
        if (!mount.mounted())
            return {1, 1};
        const fs::path p = mountPoint / name;
        const OSStatus opened = Open(p);
        if (opened != noErr)
            return {opened, noErr};
        EXPECT_EQ(Title(), "Old");
        EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "A New Title"), noErr);
        const OSStatus updated = MediaFileUpdate(ref, 0);
        MediaFileClose(ref);
        ref = nullptr;
        return {opened, updated};
    }

    TempDir dir;
    fs::path mountPoint, root;
    MediaFileRef ref = nullptr;
};

} // namespace

// Reads failing from a byte on: where the open reads there, it fails as the disk's failure; where
// only the update reads there (a rewrite copies the audio), the update does; the file is left as
// it was.
TEST_F(OggFLACDiskFailures, AReadTheDiskFailsIsToldAsTheDisksAndChangesNothing)
{
    ASSERT_FALSE(Make(root / "song.ogg", "libvorbis", 10).empty());
    ASSERT_FALSE(Make(root / "long.ogg", "libvorbis", 2, "-metadata comment=" + std::string(30000, 'c')).empty());
    ASSERT_FALSE(Make(root / "song.flac", "flac", 2).empty());
    ASSERT_FALSE(Make(root / "tight.flac", "flac", 2).empty());
    ASSERT_EQ(system(("/usr/bin/metaflac --remove --block-type=PADDING --dont-use-padding " +
                      Quote((root / "tight.flac").string()))
                         .c_str()),
              0);
    const int64_t kEnd = -100; // this many bytes before the end
    struct Case {
        const char* name;
        int64_t failFrom; // kEnd: near the end
        OSStatus open;
        OSStatus update;
    };
    const Case cases[] = {
        {"song.ogg", 0, kReadErr, noErr},      {"song.ogg", 4096, kReadErr, noErr},
        {"song.ogg", kEnd, noErr, kReadErr},  // the headers read, the copy of the audio not
        {"long.ogg", 20000, kReadErr, noErr}, // inside the comment header, past the first read
        {"song.flac", 0, kReadErr, noErr},     {"song.flac", 100, kReadErr, noErr}, // inside the comment block
        {"song.flac", kEnd, noErr, noErr}, // written in place: nothing read there
        {"tight.flac", kEnd, noErr, kReadErr},
    };
    for (const Case& c : cases) {
        const fs::path backing = root / c.name;
        const int64_t at = c.failFrom == kEnd ? int64_t(fs::file_size(backing)) + kEnd : c.failFrom;
        SCOPED_TRACE(std::string(c.name) + " failing from " + std::to_string(at));
        const std::string before = ReadFile(backing);
        const auto [opened, updated] = OpenAndRetitle(c.name, Options::FailingReadsOf(c.name, at));
        if (opened == 1)
            GTEST_SKIP() << "no FUSE mount here";
        EXPECT_EQ(opened, c.open);
        EXPECT_EQ(updated, c.update);
        if (c.open != noErr || c.update != noErr) {
            const auto cause = FailureCauseOf((mountPoint / c.name).c_str());
            EXPECT_EQ(cause.status, kReadErr);
            EXPECT_EQ(cause.kind, FailureKind::kDiskFailed);
            EXPECT_EQ(ReadFile(backing), before);
        }
    }
}

// The same files cut short on a plain disk keep what they gave before: no disk is blamed.
TEST_F(OggFLACDiskFailures, AFileCutShortIsNotTheDisks)
{
    ASSERT_FALSE(Make(dir / "song.ogg", "libvorbis", 2).empty());
    ASSERT_FALSE(Make(dir / "long.ogg", "libvorbis", 2, "-metadata comment=" + std::string(30000, 'c')).empty());
    ASSERT_FALSE(Make(dir / "song.flac", "flac", 2).empty());
    struct Case {
        const char* name;
        int64_t keep; // bytes kept
        OSStatus open;
        FailureKind kind;
    };
    // An Ogg cut inside its headers opens without its comments (and is never written); a FLAC cut
    // inside its padding opens.
    const Case cases[] = {
        {"song.ogg", 0, kOggVorbisNotVorbisErr, FailureKind::kNone},
        {"song.ogg", 4096, noErr, FailureKind::kNone},
        {"long.ogg", 20000, noErr, FailureKind::kNone},
        {"song.flac", 0, kSignatureErr, FailureKind::kNone},
        {"song.flac", 100, kMalformedErr, FailureKind::kCutShort},
        {"song.flac", 4096, noErr, FailureKind::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(c.keep));
        const fs::path cut = dir / ("cut-" + std::to_string(c.keep) + "-" + c.name);
        fs::copy_file(dir / c.name, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, uintmax_t(c.keep));
        EXPECT_EQ(Open(cut), c.open);
        const auto cause = FailureCauseOf(cut.c_str());
        EXPECT_EQ(cause.status, c.open);
        EXPECT_EQ(cause.kind, c.kind);
    }
}

// A FLAC written in place on a disk that fails: put back where the write failed (and ffmpeg
// decodes it as before), the change made where an fsync would fail (none is asked for), kept and
// said to be where its close failed, and said to be left part-written where the disk went away
// before it could be put back.
TEST_F(OggFLACDiskFailures, AFLACWrittenInPlaceIsPutBackOrSaysWhatItHolds)
{
    const fs::path backing = Make(root / "song.flac", "flac", 2);
    ASSERT_FALSE(backing.empty());
    const std::string original = ReadFile(backing);
    std::vector<std::string> changed = MutagenComments(backing);
    ASSERT_EQ(changed.size(), 5u); // title, artist, album, genre, encoder
    ASSERT_EQ(changed[0], "TITLE=Old");
    changed[0] = "TITLE=A New Title";
    auto failing = [](auto set) {
        Options options;
        set(options);
        return options;
    };
    struct Case {
        const char* what;
        Options options;
        OSStatus update;
    };
    // The blocks begin behind the 4-byte signature: 100 bytes on lies inside the comment block.
    const Case cases[] = {
        {"write failing midway", failing([](Options& o) { o.failWritesPast = 100; }), kWriteErr},
        {"fsync failing (no flush is asked for)", failing([](Options& o) { o.failFsync = true; }), noErr},
        {"close failing", failing([](Options& o) { o.failClose = true; }), kWriteUnconfirmedErr},
        {"disk gone after a write failing midway", failing([](Options& o) {
             o.failWritesPast = 100;
             o.goneAfterFailure = true;
         }),
         kPartWrittenErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korvane::test::WriteFile(backing, original);
        const auto [opened, updated] = OpenAndRetitle("song.flac", c.options);
        if (opened == 1)
            GTEST_SKIP() << "no FUSE mount here";
        ASSERT_EQ(opened, noErr);
        EXPECT_EQ(updated, c.update);
        if (c.update == kWriteErr) {
            EXPECT_EQ(ReadFile(backing), original);
            EXPECT_EQ(DecodeErrors(backing), "");
        } else if (c.update == noErr || c.update == kWriteUnconfirmedErr) {
            EXPECT_EQ(MutagenComments(backing), changed);
        } else {
            EXPECT_NE(ReadFile(backing), original);
        }
    }
}

// A FLAC written anew through a temporary whose fsync fails: the old file stays as it was, and no
// temporary is left.
TEST_F(OggFLACDiskFailures, AFLACRewriteThatFailsLeavesTheOldFile)
{
    const fs::path backing = Make(root / "tight.flac", "flac", 2);
    ASSERT_FALSE(backing.empty());
    ASSERT_EQ(
        system(
            ("/usr/bin/metaflac --remove --block-type=PADDING --dont-use-padding " + Quote(backing.string())).c_str()),
        0);
    const std::string original = ReadFile(backing);
    {
        Options options;
        options.failFsync = true;
        const auto [opened, updated] = OpenAndRetitle("tight.flac", options);
        if (opened == 1)
            GTEST_SKIP() << "no FUSE mount here";
        ASSERT_EQ(opened, noErr);
        EXPECT_EQ(updated, kWriteErr);
        EXPECT_EQ(ReadFile(backing), original);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"tight.flac"});
    }
}
