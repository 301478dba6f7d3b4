// korvane over songs on a disk that fails: a read the system fails (EIO from a given byte of the
// file on, through the tests' FUSE pass-through) is never taken for what the file holds. Each run
// ends either in the disk's words with the file byte for byte as it was, or, where nothing the
// run needed lay past the failing byte, in the change with every other field kept and the audio
// as it was; never a "changed" of a file that lost its tag.
#include "KorvaneRuns.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/Peers.h"

#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace korvane::test::cli::diskfailures
{
namespace
{

using ifftest::Quote;
using ifftest::RunCommand;

// What mutagen reads of a file's title and artist, whatever its kind ("title|artist").
std::string TitleAndArtist(const fs::path& file)
{
    const std::string script = "import sys, mutagen\n"
                               "f = mutagen.File(sys.argv[1])\n"
                               "t = f.tags if f is not None else None\n"
                               "def one(keys):\n"
                               "    for k in keys:\n"
                               "        try:\n"
                               "            v = t[k]\n"
                               "        except Exception:\n"
                               "            continue\n"
                               "        v = getattr(v, 'text', v)\n"
                               "        return str(v[0]) if isinstance(v, list) and v else str(v)\n"
                               "    return ''\n"
                               "print(one(['TIT2', '\\xa9nam', 'title', 'TITLE']) + '|' + one(['TPE1', '\\xa9ART', "
                               "'artist', 'ARTIST']))\n";
    std::string quoted;
    for (char c : script)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::string out = RunCommand("/usr/bin/python3 -c '" + quoted + "' " + Quote(file));
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The songs, made once by ffmpeg with a title, the artist "Someone", an album and a genre (the
// untagged MP3 with none), and a photo with camera data.
struct Song {
    std::string name;
    std::string ffmpeg; // the arguments that make it (empty: a fixture)
};

const std::vector<Song>& Songs()
{
    static const std::vector<Song> songs = {
        {"tagged.mp3", "-t 1 -c:a libmp3lame -b:a 64k -id3v2_version 3 -write_id3v1 0"},
        {"untagged.mp3", "-t 1 -c:a libmp3lame -b:a 64k -map_metadata -1 -id3v2_version 0 -write_id3v1 0"},
        {"withv1.mp3", "-t 180 -c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1"},
        {"song.wav", "-t 1 -c:a pcm_s16le"},
        {"song.aiff", "-t 1 -c:a pcm_s16be -write_id3v2 1"},
        {"song.ogg", "-t 1 -c:a libvorbis"},
        {"song.flac", "-t 1 -c:a flac"},
        {"song.m4a", "-t 1 -c:a aac -b:a 64k"},
        {"photo.jpg", ""},
    };
    return songs;
}

bool MakeSong(const Song& song, const fs::path& file)
{
    if (song.ffmpeg.empty())
        return !CopyFixture("exif/Canon_40D.jpg", file.parent_path(), file.filename().string()).empty();
    int status = 0;
    RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100' " + song.ffmpeg +
                   " -metadata title='Old Title' -metadata artist=Someone -metadata album=Album -metadata genre=Rock " +
                   Quote(file),
               &status);
    if (status != 0 || !fs::exists(file))
        return false;
    if (file.extension() != ".wav")
        return true;
    // ffmpeg gives a WAVE an INFO list; its tag is the ID3 chunk mutagen adds.
    RunCommand(
        "/usr/bin/python3 -c 'import sys, mutagen.wave, mutagen.id3 as i\n"
        "f = mutagen.wave.WAVE(sys.argv[1]); f.add_tags()\n"
        "f.tags.add(i.TIT2(encoding=3, text=[\"Old Title\"])); f.tags.add(i.TPE1(encoding=3, text=[\"Someone\"]))\n"
        "f.tags.add(i.TALB(encoding=3, text=[\"Album\"])); f.save()' " +
            Quote(file),
        &status);
    return status == 0;
}

// Where reads of the file begin to fail.
struct FailFrom {
    const char* what;
    int64_t offset; // from the file's start; negative: from its end
};
constexpr FailFrom kFailPoints[] = {{"byte 0", 0}, {"4 KiB", 4096}, {"1 MiB", 1024 * 1024}, {"near the end", -64}};

constexpr char kDiskRead[] = "The disk, or the connection to it, failed a read of the file.";

class DiskFailures : public ::testing::Test
{
  protected:
    // The songs are made once for all the cases.
    static void SetUpTestSuite()
    {
        songs_ = new TempDir();
        fs::create_directories(songs_->path() / "made");
        for (const Song& song : Songs())
            if (!MakeSong(song, songs_->path() / "made" / song.name))
                fs::remove(songs_->path() / "made" / song.name);
    }
    static void TearDownTestSuite()
    {
        delete songs_;
        songs_ = nullptr;
    }
    void SetUp() override
    {
        if (!HasFixture("exif/Canon_40D.jpg")) {
            if (FixturesRequired())
                FAIL() << "the fixtures are missing: " << FixturesDir();
            GTEST_SKIP() << "no fixtures at " << FixturesDir();
        }
        if (!HavePeers(kMutagen))
            GTEST_SKIP() << MissingPeers(kMutagen);
        made_ = songs_->path() / "made";
        for (const Song& song : Songs())
            ASSERT_TRUE(fs::exists(made_ / song.name)) << song.name << " could not be made";
    }
    static TempDir* songs_;
    TempDir dir_;
    fs::path made_;
};
TempDir* DiskFailures::songs_ = nullptr;

// Every song with reads failing from each place, changed and searched: the disk's words and the
// file as it was, or (where the run read nothing past the failing byte) the change with the
// other fields and the audio kept.
TEST_F(DiskFailures, EveryKindOnAFailingDiskIsToldAsTheDiskOrChangedWhole)
{
    int mounted = 0, cases = 0;
    for (const Song& song : Songs()) {
        const int64_t size = int64_t(fs::file_size(made_ / song.name));
        for (const FailFrom& from : kFailPoints) {
            const int64_t offset = from.offset < 0 ? size + from.offset : from.offset;
            if (offset >= size)
                continue;
            for (const bool changer : {true, false}) {
                if (changer && song.name == "photo.jpg")
                    continue; // pictures are never written
                const std::string label =
                    song.name + ", reads failing from " + from.what + (changer ? ", -changer" : ", -finder");
                SCOPED_TRACE(label);
                const fs::path folder = dir_.path() / ("case" + std::to_string(cases++));
                fs::create_directories(folder / "home");
                const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
                const fs::path backing = folder / "root" / song.name;
                fs::copy_file(made_ / song.name, backing);
                const std::string before = ReadFile(backing);
                KorvaneRun run;
                {
                    passthroughfs::PassThroughMount mount(folder / "root", mountPoint,
                                                          passthroughfs::Options::FailingReadsOf(song.name, offset));
                    if (!mount.mounted())
                        continue;
                    ++mounted;
                    const fs::path file = mountPoint / song.name;
                    run = RunKorvaneApart(folder / "home",
                                          Quote(file) + (changer ? " -changer -t NewTitle" : " -finder -a Someone"));
                    const std::string failed = "korvane: " + file.string() +
                                               (changer ? " was not written: " : " could not be read: ") + kDiskRead +
                                               "\n";
                    if (run.status == 0) {
                        // Nothing past the failing byte was needed: done, and truly.
                        EXPECT_EQ(run.err, "");
                        const bool meets = song.name != "untagged.mp3" && song.name != "photo.jpg";
                        if (changer || meets) {
                            EXPECT_NE(run.out.find(changer ? "changed: " : "found: "), std::string::npos) << run.out;
                        }
                    } else {
                        EXPECT_EQ(run.status, 1) << run.out;
                        EXPECT_EQ(run.err, failed);
                    }
                }
                if (run.status == 0 && changer) {
                    EXPECT_EQ(TitleAndArtist(backing), "NewTitle|Someone");
                    EXPECT_EQ(ifftest::AudioMD5(backing), ifftest::AudioMD5(made_ / song.name));
                } else {
                    EXPECT_TRUE(ReadFile(backing) == before) << "the file changed";
                }
                // Reads that fail from the first byte never let a run through.
                if (offset == 0) {
                    EXPECT_EQ(run.status, 1);
                }
            }
        }
    }
    if (mounted == 0)
        GTEST_SKIP() << "no FUSE mount here";
}

// The MP3 with both tags, reads failing from 1 MiB (inside its audio, before its ID3v1 block):
// the search for the old title finds the file unread, and the change leaves both tags as they
// were.
TEST_F(DiskFailures, AnID3v1BlockPastTheFailingByteIsNeverLeftBehind)
{
    const fs::path folder = dir_.path() / "v1";
    fs::create_directories(folder / "home");
    const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
    fs::copy_file(made_ / "withv1.mp3", folder / "root" / "withv1.mp3");
    const std::string before = ReadFile(folder / "root" / "withv1.mp3");
    ASSERT_GT(before.size(), size_t(2 * 1024 * 1024));
    passthroughfs::PassThroughMount mount(folder / "root", mountPoint,
                                          passthroughfs::Options::FailingReadsOf("withv1.mp3", 1024 * 1024));
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    const fs::path file = mountPoint / "withv1.mp3";
    const KorvaneRun change = RunKorvaneApart(folder / "home", Quote(file) + " -changer -t NewT");
    EXPECT_EQ(change.status, 1);
    EXPECT_EQ(change.err, "korvane: " + file.string() + " was not written: " + kDiskRead + "\n");
    const KorvaneRun search = RunKorvaneApart(folder / "home", Quote(file) + " -finder -t " + Quote("Old Title"));
    EXPECT_EQ(search.status, 1);
    EXPECT_EQ(search.err, "korvane: " + file.string() + " could not be read: " + kDiskRead + "\n");
    EXPECT_TRUE(ReadFile(folder / "root" / "withv1.mp3") == before);
}

// The same songs cut short on a plain disk: the words they were given before reads that fail were
// told apart from files that end early ("" where the run gives no line and exits with 0).
TEST_F(DiskFailures, SongsCutShortOnAPlainDiskKeepTheirWords)
{
    constexpr char kCutShort[] = "The file is cut short or damaged: it does not read as a file of its kind.";
    struct Row {
        const char* name;
        bool half;            // cut to half its size, else to 4 KiB
        const char* changed;  // the cause after "was not written: " ("" for none)
        const char* searched; // the cause after "could not be read: "
    };
    const Row rows[] = {
        {"tagged.mp3", false, "", ""},
        {"tagged.mp3", true, "", ""},
        {"untagged.mp3", false, "", ""},
        {"untagged.mp3", true, "", ""},
        {"withv1.mp3", false, "", ""},
        {"withv1.mp3", true, "", ""},
        {"song.wav", false, kCutShort, kCutShort},
        {"song.wav", true, kCutShort, kCutShort},
        {"song.aiff", false, kCutShort, kCutShort},
        {"song.aiff", true, kCutShort, kCutShort},
        {"song.m4a", false, kCutShort, kCutShort},
        {"song.m4a", true, kCutShort, kCutShort},
        {"song.flac", false, "The file\u2019s tag is damaged or of a kind that cannot be rewritten safely.", ""},
        {"song.flac", true, "", ""},
        {"song.ogg", false, "", ""},
        {"song.ogg", true, "The file is not an Ogg Vorbis file, or its headers cannot be read.", ""},
        {"photo.jpg", false, "It is a picture or a movie: pictures and movies are read, never written.", ""},
        {"photo.jpg", true, "It is a picture or a movie: pictures and movies are read, never written.", ""},
    };
    const fs::path folder = dir_.path() / "cut";
    fs::create_directories(folder / "home");
    for (const Row& row : rows) {
        for (const bool changer : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (row.half ? " cut to half" : " cut to 4 KiB") +
                         (changer ? ", -changer" : ", -finder"));
            const std::string whole = ReadFile(made_ / row.name);
            const std::string cut = whole.substr(0, row.half ? whole.size() / 2 : 4096);
            const fs::path file = folder / row.name;
            std::ofstream(file, std::ios::binary | std::ios::trunc) << cut;
            const KorvaneRun run =
                RunKorvaneApart(folder / "home", Quote(file) + (changer ? " -changer -t X" : " -finder -a Someone"));
            const std::string cause = changer ? row.changed : row.searched;
            EXPECT_EQ(run.status, cause.empty() ? 0 : 1);
            EXPECT_EQ(run.err, cause.empty()
                                   ? std::string()
                                   : "korvane: " + file.string() +
                                         (changer ? " was not written: " : " could not be read: ") + cause + "\n");
            if (!cause.empty()) {
                EXPECT_TRUE(ReadFile(file) == cut) << "the file changed";
            }
        }
    }
}

// On a plain disk an untagged MP3 that the search's condition does not meet gives no line.
TEST_F(DiskFailures, AnUntaggedSongOnAPlainDiskIsNoError)
{
    fs::create_directories(dir_.path() / "home");
    const KorvaneRun search =
        RunKorvaneApart(dir_.path() / "home", Quote(made_ / "untagged.mp3") + " -finder -a Someone");
    EXPECT_EQ(search.status, 0);
    EXPECT_EQ(search.err, "");
}

} // namespace
} // namespace korvane::test::cli::diskfailures
