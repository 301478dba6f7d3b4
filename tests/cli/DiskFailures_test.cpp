// korvane over songs on a disk that fails: a read the system fails (with EIO or any other number
// from a given byte of the file on, through the tests' FUSE pass-through) or that ends early while
// the file keeps its size (a share that passes a failed read on as the end) is never taken for
// what the file holds. Each run ends either in the fault's words with the file byte for byte as it
// was, or, where nothing the run needed lay past the fault, in the change with every other field
// kept and the audio as it was; never a "changed" of a file that lost its tag.
#include "KorvaneRuns.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/Peers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::test::cli::diskfailures
{
namespace
{

using ifftest::Quote;
using ifftest::RunCommand;

// What a Python `script` (with Debian's mutagen) prints about `file`, its first argument.
std::string RunPython(const std::string& script, const fs::path& file)
{
    return RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(file));
}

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
    std::string out = RunPython(script, file);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Every field mutagen reads of a file, one "key=value" line each in the order of the keys (keys in
// lower case: Vorbis comments' are the same in any case); an MP3's from its ID3v2 tag alone, which
// mutagen reads whatever follows it. "error: ..." where mutagen cannot read the file.
std::string Fields(const fs::path& file)
{
    const std::string script = "import sys, mutagen, mutagen.id3\n"
                               "try:\n"
                               "    if sys.argv[1].endswith('.mp3'):\n"
                               "        try:\n"
                               "            t = mutagen.id3.ID3(sys.argv[1])\n"
                               "        except mutagen.id3.ID3NoHeaderError:\n"
                               "            t = None\n"
                               "    else:\n"
                               "        f = mutagen.File(sys.argv[1])\n"
                               "        t = f.tags if f is not None else None\n"
                               "    lines = []\n"
                               "    for k, v in (t.items() if t is not None else []):\n"
                               "        v = getattr(v, 'text', v)\n"
                               "        v = '/'.join(str(x) for x in v) if isinstance(v, list) else str(v)\n"
                               "        lines.append(k.lower() + '=' + v)\n"
                               "    for line in sorted(lines):\n"
                               "        print(line)\n"
                               "except Exception as e:\n"
                               "    print('error: ' + repr(e))\n";
    return RunPython(script, file);
}

// `fields` (as Fields gives them) of a file of the kind `name` names, with its title `title`.
std::string WithTitle(const std::string& fields, const std::string& name, const std::string& title)
{
    const std::string ext = fs::path(name).extension().string();
    const std::string key = ext == ".m4a" ? "\u00a9nam" : ext == ".ogg" || ext == ".flac" ? "title" : "tit2";
    std::vector<std::string> lines;
    std::istringstream in(fields);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind(key + "=", 0) != 0)
            lines.push_back(line);
    lines.push_back(key + "=" + title);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The songs, made once by ffmpeg with a title, the artist "Someone", an album and a genre (the
// untagged MP3 with none), then given by mutagen what ffmpeg does not write; and a photo with
// camera data.
struct Song {
    std::string name;
    std::string ffmpeg; // the arguments that make it (empty: a fixture)
    std::string python; // a script that changes it then, given its path (empty: none)
};

// ffmpeg gives a WAVE an INFO list; its tag is the ID3 chunk mutagen adds.
constexpr char kWaveTag[] =
    "import sys, mutagen.wave, mutagen.id3 as i\n"
    "f = mutagen.wave.WAVE(sys.argv[1]); f.add_tags()\n"
    "f.tags.add(i.TIT2(encoding=3, text=['Old Title'])); f.tags.add(i.TPE1(encoding=3, text=['Someone']))\n"
    "f.tags.add(i.TALB(encoding=3, text=['Album'])); f.save()\n";
// A cover of 100 KB in the ID3v2 tag, so that the tag reaches past 4 and 64 KiB.
constexpr char kCover[] = "import sys, mutagen.id3 as i\n"
                          "t = i.ID3(sys.argv[1])\n"
                          "t.add(i.APIC(encoding=0, mime='image/jpeg', type=3, desc='',\n"
                          "             data=b'\\xff\\xd8\\xff\\xe0' + bytes(range(256)) * 400))\n"
                          "t.save(v2_version=3)\n";

const std::vector<Song>& Songs()
{
    static const std::vector<Song> songs = {
        {"tagged.mp3", "-t 1 -c:a libmp3lame -b:a 64k -id3v2_version 3 -write_id3v1 0", ""},
        {"untagged.mp3", "-t 1 -c:a libmp3lame -b:a 64k -map_metadata -1 -id3v2_version 0 -write_id3v1 0", ""},
        {"withv1.mp3", "-t 180 -c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1", ""},
        {"cover.mp3", "-t 1 -c:a libmp3lame -b:a 64k -id3v2_version 3 -write_id3v1 0", kCover},
        {"song.wav", "-t 1 -c:a pcm_s16le", kWaveTag},
        {"song.aiff", "-t 1 -c:a pcm_s16be -write_id3v2 1", ""},
        {"song.ogg", "-t 1 -c:a libvorbis", ""},
        {"song.flac", "-t 1 -c:a flac", ""},
        {"song.m4a", "-t 1 -c:a aac -b:a 64k", ""},
        // Its movie header before the audio: a fault inside the audio leaves the tag whole.
        {"faststart.m4a", "-t 20 -c:a aac -b:a 64k -movflags +faststart", ""},
        {"photo.jpg", "", ""},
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
    if (!song.python.empty())
        RunCommand("/usr/bin/python3 -c " + Quote(song.python) + " " + Quote(file), &status);
    return status == 0;
}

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

// How the reads of a file go wrong (the system failing them with `error`; with 0, ending them
// early while the file keeps its size, as a share that passes a failed read on as the end of the
// file; with EINTR, the first read of each open interrupted once and then served), and from which
// byte of the file on.
struct ReadFault {
    const char* what;
    int error;
    int64_t at;        // from the file's start; negative: from its end
    bool half = false; // at half the file's size
};
const ReadFault kReadFaults[] = {
    {"EIO from byte 0", EIO, 0},
    {"EIO from 4 KiB", EIO, 4096},
    {"EIO from 1 MiB", EIO, 1024 * 1024},
    {"EIO in the last 128 bytes", EIO, -64},
    {"ending at byte 0", 0, 0},
    {"ending at 4 KiB", 0, 4096},
    {"ending at 64 KiB", 0, 64 * 1024},
    {"ending halfway", 0, 0, true},
    {"ending in the last 128 bytes", 0, -64},
    {"EPERM from byte 0", EPERM, 0},
    {"EPERM from 4 KiB", EPERM, 4096},
    {"EACCES from byte 0", EACCES, 0},
    {"EACCES from 4 KiB", EACCES, 4096},
    {"ECONNABORTED from byte 0", ECONNABORTED, 0},
    {"ECONNABORTED from 4 KiB", ECONNABORTED, 4096},
    {"ENODATA from byte 0", ENODATA, 0},
    {"ENODATA from 4 KiB", ENODATA, 4096},
    {"interrupted once at byte 0", EINTR, 0},
    {"interrupted once at 4 KiB", EINTR, 4096},
    {"interrupted once halfway", EINTR, 0, true},
};

// Where the fault begins in a file of `size` bytes.
int64_t FaultOffset(const ReadFault& fault, int64_t size)
{
    return fault.half ? size / 2 : fault.at < 0 ? size + fault.at : fault.at;
}

// The sentence a run is told a fault in: the disk's for the disk's numbers (ENODATA among them:
// the block layer's number for a medium error) and for a read that ends early, the system's own
// words for any other number.
std::string FaultSentence(const ReadFault& fault)
{
    if (fault.error == 0 || fault.error == EIO || fault.error == ENODATA)
        return kDiskRead;
    return std::string("A read of the file failed with the system\u2019s error \u201c") + std::strerror(fault.error) +
           "\u201d.";
}

// What each song is given on the faulty disk: a title that fits the tag's room (written in place),
// one longer than any padding (the file written anew), and a search its artist meets.
struct RunKind {
    const char* prefix; // of the song's copy
    bool changer;
    bool rewrite;
};
constexpr RunKind kRunKinds[] = {{"short-", true, false}, {"long-", true, true}, {"search-", false, false}};

// A title longer than any tag's padding (ffmpeg gives a FLAC 8 KiB of it).
std::string LongTitle()
{
    std::string title;
    for (int i = 0; title.size() < 9000; ++i)
        title += "Longer title " + std::to_string(i) + " ";
    return title;
}

// Every song with its reads failing or ending early from each place, changed and searched, all
// the songs of one fault on one mount: the fault's words with the file byte for byte as it was,
// or (where the run needed nothing past the fault) the change with every other field mutagen
// reads kept, the audio as ffmpeg decodes it kept and, with an ID3v1 block, that block's title
// new; a search that is done finds the song where mutagen reads the artist searched for. A fault
// from the first byte never lets a run through; a read interrupted once, wherever, is asked again
// and every run is done.
TEST_F(DiskFailures, EveryKindOnAFaultyDiskIsToldAsTheFaultOrChangedWhole)
{
    const std::string longTitle = LongTitle();
    // What mutagen and ffmpeg read of the songs as made.
    std::map<std::string, std::string> fields, audio, artist;
    for (const Song& song : Songs()) {
        fields[song.name] = Fields(made_ / song.name);
        EXPECT_EQ(fields[song.name].rfind("error: ", 0), std::string::npos) << song.name << ": " << fields[song.name];
        if (song.name != "photo.jpg") {
            audio[song.name] = ifftest::AudioMD5(made_ / song.name);
            EXPECT_NE(audio[song.name], "") << song.name;
        }
        const std::string titleAndArtist = TitleAndArtist(made_ / song.name);
        artist[song.name] = titleAndArtist.substr(titleAndArtist.find('|') + 1);
    }
    struct Copy {
        const Song* song;
        const RunKind* kind;
        std::string name;
        int64_t offset;
    };
    int mounted = 0;
    for (const ReadFault& fault : kReadFaults) {
        const fs::path folder = dir_.path() / ("fault" + std::to_string(&fault - kReadFaults));
        fs::create_directories(folder / "home");
        const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
        std::map<std::string, int64_t> offsets;
        std::vector<Copy> copies;
        for (const Song& song : Songs()) {
            const int64_t size = int64_t(fs::file_size(made_ / song.name));
            const int64_t offset = FaultOffset(fault, size);
            if (offset >= size)
                continue;
            for (const RunKind& kind : kRunKinds) {
                if (kind.changer && song.name == "photo.jpg")
                    continue; // pictures are never written
                const std::string name = kind.prefix + song.name;
                fs::copy_file(made_ / song.name, folder / "root" / name);
                offsets[name] = offset;
                copies.push_back({&song, &kind, name, offset});
            }
        }
        const auto past = [offsets](const std::string& name) {
            const auto it = offsets.find(name);
            return it == offsets.end() ? int64_t(-1) : it->second;
        };
        passthroughfs::PassThroughMount mount(folder / "root", mountPoint,
                                              fault.error == 0 ? passthroughfs::Options::EndingReadsPast(past)
                                              : fault.error == EINTR
                                                  ? passthroughfs::Options::InterruptingReadsPast(past)
                                                  : passthroughfs::Options::FailingReadsWith(fault.error, past));
        if (!mount.mounted())
            continue;
        ++mounted;
        for (const Copy& copy : copies) {
            const Song& song = *copy.song;
            const bool changer = copy.kind->changer;
            const std::string title = copy.kind->rewrite ? longTitle : "NewTitle";
            SCOPED_TRACE(song.name + ", reads " + fault.what + " (byte " + std::to_string(copy.offset) + "), " +
                         (changer ? copy.kind->rewrite ? "-changer with a long title" : "-changer" : "-finder"));
            const fs::path file = mountPoint / copy.name;
            const fs::path backing = folder / "root" / copy.name;
            const KorvaneRun run = RunKorvaneApart(
                folder / "home", Quote(file) + (changer ? " -changer -t " + Quote(title) : " -finder -a Someone"));
            // An interrupted read is asked again: the run is done whatever the place.
            const bool interrupted = fault.error == EINTR;
            if (!interrupted && (run.status != 0 || copy.offset == 0)) {
                EXPECT_EQ(run.status, 1) << run.out;
                EXPECT_EQ(run.err, "korvane: " + file.string() +
                                       (changer ? " was not written: " : " could not be read: ") +
                                       FaultSentence(fault) + "\n");
                EXPECT_TRUE(ReadFile(backing) == ReadFile(made_ / song.name)) << "the file changed";
                continue;
            }
            // Nothing past the fault was needed: done, and truly.
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.err, "");
            if (!changer) {
                EXPECT_EQ(run.out.find("] found: " + copy.name + "\n") != std::string::npos,
                          artist[song.name] == "Someone")
                    << run.out;
                EXPECT_TRUE(ReadFile(backing) == ReadFile(made_ / song.name)) << "the file changed";
                continue;
            }
            EXPECT_NE(run.out.find("] changed: " + copy.name + "\n"), std::string::npos) << run.out;
            EXPECT_EQ(Fields(backing), WithTitle(fields[song.name], song.name, title));
            EXPECT_EQ(ifftest::AudioMD5(backing), audio[song.name]);
            if (song.name == "withv1.mp3") {
                // The ID3v1 block: its title the new one's first 30 bytes, the rest as it was.
                std::string block = ReadFile(made_ / song.name);
                block.erase(0, block.size() - 128);
                block.replace(3, 30, (title + std::string(30, '\0')).substr(0, 30));
                const std::string now = ReadFile(backing);
                EXPECT_TRUE(now.size() >= 128 && now.substr(now.size() - 128) == block) << "the ID3v1 block";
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

// A share that goes away during a run over its songs (the pass-through unmounted and ended at the
// first open of 03.mp3, as sshfs when its connection dies): the songs reached before it are done;
// that song and every one after it is an error that says the folder or share holding it went
// away, never that the file was moved, renamed or deleted, and none is changed.
TEST_F(DiskFailures, ASongsShareThatWentAwayIsToldSoNotAsAFileMovedAway)
{
    constexpr char kFolderGone[] =
        "The folder or share that held the file went away: it was unmounted, moved or deleted.";
    struct Row {
        const char* what;
        const char* below; // the songs' folder below the share's root ("": the root)
        bool changer;
    };
    const Row rows[] = {
        {"-changer, songs at the share's root", "", true},
        {"-changer, songs in a folder of the share", "Album", true},
        {"-finder, songs at the share's root", "", false},
        {"-finder, songs in a folder of the share", "Album", false},
    };
    const std::vector<std::string> names = {"01.mp3", "02.mp3", "03.mp3", "04.mp3", "05.mp3"};
    const std::string made = ReadFile(made_ / "tagged.mp3");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = dir_.path() / ("gone" + std::to_string(&row - rows));
        fs::create_directories(folder / "home");
        const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
        const fs::path root = folder / "root" / row.below, songs = mountPoint / row.below;
        fs::create_directories(root);
        for (const std::string& name : names)
            fs::copy_file(made_ / "tagged.mp3", root / name);
        passthroughfs::Options options;
        options.goneAtOpenOf = [](const std::string& name) { return name == "03.mp3"; };
        passthroughfs::PassThroughMount mount(folder / "root", mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here";
        const KorvaneRun run = RunKorvaneApart(
            folder / "home", Quote(mountPoint) + (row.changer ? " -changer -t NewTitle" : " -finder -a Someone"));
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const bool reached = name < "03.mp3";
            const std::string done = (row.changer ? "] changed: " : "] found: ") + name + "\n";
            EXPECT_EQ(run.out.find(done) != std::string::npos, reached) << run.out;
            const std::string gone = "korvane: " + (songs / name).string() +
                                     (row.changer ? " was not written: " : " could not be read: ") + kFolderGone + "\n";
            EXPECT_EQ(run.err.find(gone) != std::string::npos, !reached) << run.err;
            if (!row.changer || !reached) {
                EXPECT_TRUE(ReadFile(root / name) == made) << "the song changed";
            }
        }
        EXPECT_EQ(run.err.find("The file is no longer there"), std::string::npos) << run.err;
        EXPECT_EQ(LinesOf(run.err).size(), 3u) << run.err;
    }
}

// The same songs cut short on a plain disk: the words they were given before reads that fail were
// told apart from files that end early ("" where the run gives no line and exits with 0).
TEST_F(DiskFailures, SongsCutShortOnAPlainDiskKeepTheirWords)
{
    constexpr char kCutShort[] = "The file is cut short or damaged: it does not read as a file of its kind.";
    struct Row {
        const char* name;
        int percent;          // the part of its size kept (a download that stopped); 0: its first 4 KiB
        const char* changed;  // the cause after "was not written: " ("" for none)
        const char* searched; // the cause after "could not be read: "
    };
    const Row rows[] = {
        {"tagged.mp3", 0, "", ""},
        {"tagged.mp3", 50, "", ""},
        {"untagged.mp3", 0, "", ""},
        {"untagged.mp3", 50, "", ""},
        {"withv1.mp3", 0, "", ""},
        {"withv1.mp3", 50, "", ""},
        {"song.wav", 0, kCutShort, kCutShort},
        {"song.wav", 50, kCutShort, kCutShort},
        {"song.aiff", 0, kCutShort, kCutShort},
        {"song.aiff", 50, kCutShort, kCutShort},
        {"song.m4a", 0, kCutShort, kCutShort},
        {"song.m4a", 50, kCutShort, kCutShort},
        {"song.m4a", 70, kCutShort, kCutShort},
        {"faststart.m4a", 70, kCutShort, kCutShort},
        {"song.flac", 0, "The file\u2019s tag is damaged or of a kind that cannot be rewritten safely.", ""},
        {"song.flac", 50, "", ""},
        {"song.ogg", 0, "", ""},
        {"song.ogg", 50, "The file is not an Ogg Vorbis file, or its headers cannot be read.", ""},
        {"photo.jpg", 0, "It is a picture or a movie: pictures and movies are read, never written.", ""},
        {"photo.jpg", 50, "It is a picture or a movie: pictures and movies are read, never written.", ""},
    };
    const fs::path folder = dir_.path() / "cut";
    fs::create_directories(folder / "home");
    for (const Row& row : rows) {
        for (const bool changer : {true, false}) {
            SCOPED_TRACE(
                std::string(row.name) +
                (row.percent ? " cut to " + std::to_string(row.percent) + " %" : std::string(" cut to 4 KiB")) +
                (changer ? ", -changer" : ", -finder"));
            const std::string whole = ReadFile(made_ / row.name);
            const std::string cut = whole.substr(0, row.percent ? whole.size() * size_t(row.percent) / 100 : 4096);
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
            if (!cause.empty() || !changer) {
                EXPECT_TRUE(ReadFile(file) == cut) << "the file changed";
                continue;
            }
            // The change, with every other field and the audio that is there kept.
            const fs::path before = folder / ("before-" + std::string(row.name));
            std::ofstream(before, std::ios::binary | std::ios::trunc) << cut;
            const std::string fields = Fields(before);
            EXPECT_EQ(fields.rfind("error: ", 0), std::string::npos) << fields;
            EXPECT_EQ(Fields(file), WithTitle(fields, row.name, "X"));
            EXPECT_EQ(ifftest::AudioMD5(file), ifftest::AudioMD5(before));
        }
    }
}

// A song that another program cuts short between the change's read of it and its write: the
// change is refused in those words, and the other program's file is left as it made it. The
// run stops itself (SIGSTOP) at the step of the update named, and the other program cuts the
// song there; it does so on the server's side of a share (a pass-through mount), as a local
// program's write would wait for the run's lease to be given up, and the run is stopped.
TEST_F(DiskFailures, ASongCutShortAfterItsReadIsLeftToTheOtherProgram)
{
    const struct {
        const char* name;
        const char* step; // "write" for a change in place, "temp-written" for one written anew
    } rows[] = {
        {"tagged.mp3", "write"}, {"untagged.mp3", "temp-written"}, {"withv1.mp3", "write"}, {"song.wav", "write"},
        {"song.aiff", "write"},  {"song.ogg", "temp-written"},     {"song.flac", "write"},  {"song.m4a", "write"},
    };
    const fs::path folder = dir_.path() / "cut-after-read";
    const std::string home = (folder / "home").string();
    fs::create_directories(home);
    const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
    passthroughfs::PassThroughMount mount(folder / "root", mountPoint, passthroughfs::Options());
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    const std::string out = home + "/out", err = home + "/err", stop = std::to_string(SIGSTOP);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", cut short at the step " + row.step);
        const fs::path backing = folder / "root" / row.name;
        const std::string file = (mountPoint / row.name).string();
        fs::copy_file(made_ / row.name, backing, fs::copy_options::overwrite_existing);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("KORVANE_UPDATE_KILL_STEP", row.step, 1);
            setenv("KORVANE_UPDATE_KILL_SIGNAL", stop.c_str(), 1);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
                _exit(126);
            execl(KORVANE_CLI_PATH, "korvane", file.c_str(), "-changer", "-t", "X", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the run ended before the step: " << ReadFile(out) << ReadFile(err);
            continue;
        }
        // The other program cuts the song to half its size.
        const std::string cut = ReadFile(made_ / row.name).substr(0, fs::file_size(made_ / row.name) / 2);
        std::error_code error;
        fs::resize_file(backing, cut.size(), error);
        EXPECT_FALSE(error) << error.message();
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadFile(err),
                  "korvane: " + file + " was not written: Another program changed the file after it was read.\n");
        EXPECT_TRUE(ReadFile(backing) == cut) << "the other program's file was written over";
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
