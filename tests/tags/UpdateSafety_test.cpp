// Tag updates under a user's worst day: a full disk, another program changing the file
// between open and update, a kill in the middle of an update, files whose content is not
// what their extension says, and the small files whose tags used to lose data. Every kind
// of file is made by ffmpeg (and mutagen) and checked back with mutagen and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/SaveRefusals.h"
#include "support/SmallDisk.h"
#include "tags/FileUpdate.h"
#include "tags/IFFTestSupport.h"
#include "tags/MediaFile.h"

#if KORVANE_TEST_TAGLIB
#include <taglib/flacfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#endif

using namespace ifftest;
using korvane::test::SmallDisk;
using korvane::test::TempDir;

namespace
{

const char* const kFFmpeg = "/usr/bin/ffmpeg";
const char* const kPython = "/usr/bin/python3";

bool HaveTools()
{
    return korvane::test::HavePeers(korvane::test::kMutagen) && HaveProgram(kFFmpeg);
}

#define SKIP_WITHOUT_TOOLS()                                                                                           \
    do {                                                                                                               \
        if (!HaveTools())                                                                                              \
            GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";           \
    } while (0)

// Runs a Python script with mutagen over the arguments; its output, and its status.
std::string Python(const std::string& script, const std::vector<std::string>& args, int* status = nullptr)
{
    std::string quoted;
    for (char c : script)
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    std::string command = std::string(kPython) + " -c '" + quoted + "'";
    for (const std::string& a : args)
        command += " " + Quote(a);
    return RunCommand(command, status);
}

// The kinds of file every test goes through, each with its tag where its writers put it.
struct Kind {
    const char* name;
    const char* extension;
    const char* ffmpegArguments; // after the input; the title "Old" is always set
};

const Kind kKinds[] = {
    {"mp3", "mp3", "-c:a libmp3lame -b:a 128k"},                    // ID3v2 tag in front
    {"m4a-moov-last", "m4a", "-c:a aac"},                           // movie atom behind the audio
    {"m4a-moov-first", "m4a", "-c:a aac -movflags +faststart"},     // movie atom in front
    {"wav", "wav", "-c:a pcm_s16le"},                               // ID3 chunk last (mutagen's)
    {"aif", "aif", "-c:a pcm_s16be -write_id3v2 1"},                // ID3 chunk last (ffmpeg's)
    {"flac", "flac", "-c:a flac"},                                  // blocks in front
    {"ogg", "ogg", "-c:a libvorbis"},                               // comment header in front
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

std::string KindName(const testing::TestParamInfo<Kind>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Makes a file of the kind: `seconds` of a tone, or (seconds 0) the small sample.
bool MakeFile(const Kind& kind, const fs::path& path, double seconds, const char* extra = "")
{
    int status = 0;
    char duration[32];
    snprintf(duration, sizeof duration, "%g", seconds > 0 ? seconds : 2.0);
    RunCommand(std::string(kFFmpeg) + " -y -v error -f lavfi -i sine=frequency=440:duration=" + duration +
                   " -metadata title=Old " + kind.ffmpegArguments + " " + extra + " " + Quote(path),
               &status);
    if (status != 0)
        return false;
    if (std::string(kind.extension) == "wav") {
        Python("import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
               "w = WAVE(sys.argv[1])\nw.add_tags()\nw.tags.add(TIT2(encoding=3, text='Old'))\nw.save()\n",
               {path.string()}, &status);
    }
    return status == 0;
}

// A JPEG-looking cover of n bytes (the tag libraries keep it as bytes).
Bytes Cover(size_t n, uint32_t seed = 7)
{
    Bytes b(n);
    uint32_t x = seed;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = uint8_t(x >> 16);
    }
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0};
    memcpy(b.data(), head, 4);
    b[n - 2] = 0xFF;
    b[n - 1] = 0xD9;
    return b;
}

// The size of a large cover: as asked, or 128 KB in the sanitizer run (KORVANE_KILL_TEST_MB set),
// where the Vorbis library's comment packet, grown 256 bytes at a time, is copied whole at each
// step by the sanitizer's allocator.
size_t CoverSize(size_t n) { return getenv("KORVANE_KILL_TEST_MB") ? std::min<size_t>(n, 128 * 1024) : n; }

// Opens, sets a cover (and a title), updates, closes. The update's status.
OSStatus SetCover(const fs::path& path, const Bytes& cover, const char* title = "New")
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(path.c_str(), &ref);
    if (err)
        return err;
    if (!cover.empty()) {
        err = MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size()));
        if (err == kUnsupportedErr) {
            // No cover in this format (Ogg): a comment of the same length makes the tag grow.
            std::string text(cover.size(), 'c');
            err = MediaFileSetString(ref, kMediaFileDataIDComment, text.c_str());
        }
    }
    if (!err && title)
        err = MediaFileSetString(ref, kMediaFileDataIDTitle, title);
    if (!err)
        err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
    MediaFileClose(ref);
    return err;
}

// What mutagen reads: the title and the cover's length, "title|length" (for Ogg, which
// carries no cover, the length of the comment).
std::string MutagenTitleAndCover(const fs::path& p)
{
    return Python(R"(import sys
from mutagen import File
p = sys.argv[1]
f = File(p)
t = f.tags
title, cover = '', 0
if t is None:
    pass
elif p.endswith('.mp3') or p.endswith('.wav') or p.endswith('.aif'):
    title = str(t['TIT2']) if 'TIT2' in t else ''
    for pic in t.getall('APIC'):
        cover = len(pic.data)
elif p.endswith('.m4a'):
    title = t['\xa9nam'][0] if '\xa9nam' in t else ''
    cover = len(bytes(t['covr'][0])) if 'covr' in t else 0
else:
    title = (t.get('title') or [''])[0]
    cover = len((t.get('comment') or [''])[0])
    for b in getattr(f, 'metadata_blocks', []):
        if b.code == 2 and b.data[:8] == b'ESCNPIC1':
            cover = len(b.data) - 8
print(title + '|' + str(cover))
)",
                  {p.string()});
}

bool SameFileBytes(const fs::path& a, const fs::path& b)
{
    FILE* fa = fopen(a.c_str(), "rb");
    FILE* fb = fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        size_t n = fread(x.data(), 1, x.size(), fa);
        size_t m = fread(y.data(), 1, y.size(), fb);
        same = n == m && memcmp(x.data(), y.data(), n) == 0;
        if (n == 0)
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return same;
}

// The MD5 of the audio packets as ffmpeg reads them from the file (no decoding: quick on
// large files, and the same whenever the audio bytes are).
std::string AudioPacketsMD5(const fs::path& p)
{
    int status = 0;
    std::string out = RunCommand(std::string(kFFmpeg) + " -v error -i " + Quote(p) + " -map 0:a -c copy -f md5 -", &status);
    return status == 0 ? out : std::string();
}

class UpdateSafety : public testing::TestWithParam<Kind>
{
protected:
    static void SetUpTestSuite() { MediaFileUtilitiesInitialize(); }

    void SetUp() override
    {
        SKIP_WITHOUT_TOOLS();
        sample = dir / (std::string("sample.") + GetParam().extension);
        ASSERT_TRUE(MakeFile(GetParam(), sample, 0)) << GetParam().name;
    }

    TempDir dir;
    fs::path sample;
};

// ---------------------------------------------------------------------------------------
// Full disk

TEST_P(UpdateSafety, FullDiskRefusesAGrowthUnchangedAndAnUpdateThatFitsSucceeds)
{
    const size_t size = size_t(fs::file_size(sample));
    SmallDisk disk(dir / "disk", size * 3 + 4 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root and the right to mount";
    const fs::path p = dir / "disk" / sample.filename();
    fs::copy_file(sample, p);
    const Bytes before = ReadFile(p);
    const std::string audio = AudioMD5(p);
    ASSERT_FALSE(audio.empty());

    // A 1 MB cover with 16 KB free: refused, not a byte changed.
    disk.Fill(16 * 1024);
    const Bytes big = Cover(CoverSize(1024 * 1024));
    EXPECT_NE(SetCover(p, big), 0);
    EXPECT_EQ(ReadFile(p), before) << "the file is as it was";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "disk"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << "no temporary file is left behind";

    // The same with room for the new file beside the old one: written, read back by mutagen.
    disk.Fill(size * 2 + 2 * 1024 * 1024);
    ASSERT_EQ(SetCover(p, big), 0);
    EXPECT_EQ(MutagenTitleAndCover(p), "New|" + std::to_string(big.size()) + "\n");
    EXPECT_EQ(AudioMD5(p), audio);

    // A small change that fits the room the tag now has, with the disk full again.
    disk.Fill(0);
    const Bytes afterGrowth = ReadFile(p);
    OSStatus err = SetCover(p, {}, "Newer");
    if (err == 0) {
        EXPECT_EQ(MutagenTitleAndCover(p), "Newer|" + std::to_string(big.size()) + "\n");
        EXPECT_EQ(AudioMD5(p), audio);
    } else {
        // Formats that always write a new file (Ogg) need room for it.
        EXPECT_EQ(ReadFile(p), afterGrowth);
    }
}

// ---------------------------------------------------------------------------------------
// A folder that takes no new file

// The user may write the file but not its folder: a change that needs the file written anew is
// refused with the folder's own status, the file as it was and nothing left beside it; a change
// that fits the tag's room is written in place (an Ogg file, always written anew, is refused).
TEST_P(UpdateSafety, AFolderThatTakesNoNewFileRefusesAGrowthButNotAChangeInPlace)
{
    const fs::path folder = dir / "closed";
    fs::create_directories(folder);
    const fs::path p = folder / sample.filename();
    fs::copy_file(sample, p);
    const bool alwaysAnew = std::string(GetParam().extension) == "ogg";
    const Bytes before = ReadFile(p);
    const std::string audio = AudioMD5(p);
    ASSERT_FALSE(audio.empty());
    {
        korvane::test::SaveRefusalScene scene(dir.path(), p);
        if (const std::string why = scene.arm(korvane::test::SaveRefusalKind::kFolderTakesNoNewFile); !why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(SetCover(p, Cover(CoverSize(64 * 1024))), korvane::tags::kFolderRefusedNewFileErr);
        EXPECT_EQ(ReadFile(p), before) << "the file is as it was";
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(folder))
            entries += e.path() == p ? 0 : 1;
        EXPECT_EQ(entries, 0u) << "nothing is left beside the file";
        // The same title length: the tag keeps its size.
        EXPECT_EQ(SetCover(p, {}, "Now"), alwaysAnew ? korvane::tags::kFolderRefusedNewFileErr : noErr);
    }
    EXPECT_EQ(MutagenTitleAndCover(p), alwaysAnew ? "Old|0\n" : "Now|0\n");
    EXPECT_EQ(AudioMD5(p), audio);
}

// ---------------------------------------------------------------------------------------
// Another program between open and update

TEST_P(UpdateSafety, AnotherProgramsChangeBetweenOpenAndUpdateIsNeverOverwritten)
{
    // The other program adds a title and 100 KB of its own data to the tag.
    const std::string otherProgram = R"(import sys
from mutagen import File
from mutagen.id3 import ID3, TIT2, PRIV
from mutagen.mp4 import MP4FreeForm
p = sys.argv[1]
f = File(p)
junk = b'x' * 100000
if p.endswith('.mp3') or p.endswith('.wav') or p.endswith('.aif'):
    if f.tags is None:
        f.add_tags()
    f.tags.add(TIT2(encoding=3, text='Theirs'))
    f.tags.add(PRIV(owner='other', data=junk))
elif p.endswith('.m4a'):
    f.tags['\xa9nam'] = ['Theirs']
    f.tags['----:com.other:junk'] = [MP4FreeForm(junk)]
else:
    f.tags['title'] = ['Theirs']
    f.tags['junk'] = ['x' * 100000]
f.save()
)";
    // Each way, alone and in a batch of updates (where a handle keeps the descriptor it read its
    // file through for its update), with a title that fits the tag's room and one that makes the
    // update write the file anew.
    const char* const ways[] = {"rewritten in place", "replaced by a rename", "a byte changed, the size kept"};
    const std::string hugeTitle(20000, 'o');
    for (size_t run = 0; run < 4 * std::size(ways); ++run) {
        const char* how = ways[run % std::size(ways)];
        const bool inBatch = (run / std::size(ways)) % 2 == 1;
        const bool grown = run >= 2 * std::size(ways);
        SCOPED_TRACE(how);
        SCOPED_TRACE(inBatch ? "in a batch" : "alone");
        SCOPED_TRACE(grown ? "written anew" : "a title that fits");
        const bool sameSize = std::string(how) == "a byte changed, the size kept";
        std::optional<korvane::tags::UpdateBatch> batch;
        if (inBatch)
            batch.emplace();
        const fs::path p = dir / (std::string("song.") + GetParam().extension);
        fs::copy_file(sample, p, fs::copy_options::overwrite_existing);
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, grown ? hugeTitle.c_str() : "Ours"), 0);
        int status = 0;
        if (std::string(how) == "rewritten in place") {
            Python(otherProgram, {p.string()}, &status);
        } else if (sameSize) {
            Python("import sys\nwith open(sys.argv[1], 'r+b') as f:\n    f.seek(-200, 2)\n    b = f.read(1)\n"
                   "    f.seek(-200, 2)\n    f.write(bytes([b[0] ^ 0xFF]))\n",
                   {p.string()}, &status);
        } else {
            const fs::path other = dir / (std::string("other.") + GetParam().extension);
            fs::copy_file(sample, other, fs::copy_options::overwrite_existing);
            Python(otherProgram, {other.string()}, &status);
            fs::rename(other, p);
        }
        ASSERT_EQ(status, 0);
        const Bytes theirs = ReadFile(p);
        EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), kMismatchErr);
        MediaFileClose(ref);
        EXPECT_EQ(ReadFile(p), theirs) << "the other program's file is intact";
        if (!sameSize) {
            EXPECT_EQ(MutagenTitleAndCover(p), "Theirs|0\n");
        }
    }
}

// Counts the update steps "open" (a file opened, for reading or for writing) and "read" (a look
// at a file begins) while it lives.
class OpenCounts
{
  public:
    OpenCounts()
    {
        korvane::tags::SetFileUpdateStepHook(
            [](const char* step, void* context) {
                auto* self = static_cast<OpenCounts*>(context);
                if (strcmp(step, "open") == 0)
                    ++self->opens;
                else if (strcmp(step, "read") == 0)
                    ++self->reads;
            },
            this);
    }
    ~OpenCounts() { korvane::tags::SetFileUpdateStepHook(nullptr, nullptr); }
    std::atomic<int> opens{0};
    std::atomic<int> reads{0};
};

// A handle opened in a batch of updates keeps the descriptor it read its file through, and its
// update reads and writes through it: the file is opened once to be read and once more only for
// the bytes written in place (a change written anew makes its new file beside it, and the handle
// does not open that one). Outside a batch the update opens the file again (a FLAC update twice:
// to walk its blocks, and to write them).
TEST(UpdateSafetyOneRead, AnUpdateInABatchOpensAndReadsItsFileOnce)
{
    SKIP_WITHOUT_TOOLS();
    MediaFileUtilitiesInitialize();
    TempDir dir;
    const Kind& mp3 = kKinds[0];
    const Kind& m4aLast = kKinds[1];
    const Kind& m4aFirst = kKinds[2];
    const Kind& wav = kKinds[3];
    const Kind& aif = kKinds[4];
    const Kind& flac = kKinds[5];
    const Kind& ogg = kKinds[6];
    for (const Kind* kind : {&mp3, &m4aLast, &m4aFirst, &wav, &aif, &flac, &ogg})
        ASSERT_TRUE(MakeFile(*kind, dir / (std::string(kind->name) + "." + kind->extension), 0)) << kind->name;
    const std::string longTitle(300, 'n');
    const std::string outgrows(4000, 'n'); // more than the padding of any of the samples
    const std::string hugeTitle(20000, 'h'); // more than a FLAC file's padding takes
    struct Case {
        const Kind& kind;
        bool inBatch;
        const char* title;
        int opens; // of the file, for its read and its update
    } const cases[] = {
        {mp3, true, "New", 2},             // in place: the read's descriptor, the one for writing
        {mp3, true, longTitle.c_str(), 1}, // written anew: the read's descriptor alone
        {mp3, false, "New", 3},            // the update opens the file again to read it
        {mp3, false, longTitle.c_str(), 2},
        {flac, true, "New", 2}, // its padding takes the title: in place
        {flac, false, "New", 4},
        {flac, true, hugeTitle.c_str(), 1}, // written anew
        {flac, false, hugeTitle.c_str(), 3},
        {ogg, true, "New", 1},
        {ogg, false, "New", 2},
        {m4aLast, true, "New", 2}, // a title of the same length: in place
        {m4aLast, true, outgrows.c_str(), 1},
        {m4aLast, false, "New", 3},
        {m4aLast, false, outgrows.c_str(), 2},
        {m4aFirst, true, "New", 2},
        {m4aFirst, true, outgrows.c_str(), 1},
        {wav, true, "New", 2}, // a smaller ID3 chunk at the end: in place, the file cut
        {wav, true, outgrows.c_str(), 1},
        {wav, false, "New", 3},
        {wav, false, outgrows.c_str(), 2},
        {aif, true, "New", 2},
        {aif, true, outgrows.c_str(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + (c.inBatch ? ", in a batch, " : ", alone, ") +
                     std::to_string(strlen(c.title)));
        const fs::path p = dir / (std::string("song.") + c.kind.extension);
        fs::copy_file(dir / (std::string(c.kind.name) + "." + c.kind.extension), p,
                      fs::copy_options::overwrite_existing);
        std::optional<korvane::tags::UpdateBatch> batch;
        if (c.inBatch)
            batch.emplace();
        OpenCounts counts;
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, c.title), 0);
        EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), 0);
        EXPECT_EQ(MediaFileClose(ref), 0);
        EXPECT_EQ(counts.opens.load(), c.opens);
        EXPECT_EQ(counts.reads.load(), 1);
        EXPECT_EQ(MutagenTitleAndCover(p), std::string(c.title) + "|0\n");
    }
}

// A run that holds more handles open than the soft limit of open files still opens, reads and
// saves every song, of each kind whose handles keep their read's descriptor: the handles keep no
// more descriptors than their budget.
TEST(UpdateSafetyOneRead, MoreHandlesThanTheDescriptorLimitAllOpenReadAndSave)
{
    SKIP_WITHOUT_TOOLS();
    MediaFileUtilitiesInitialize();
    TempDir dir;
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const size_t count = size_t(std::min<rlim_t>(limit.rlim_cur, 1024)) + 16;
    for (const Kind* kind : {&kKinds[0], &kKinds[1], &kKinds[3], &kKinds[6]}) {
        SCOPED_TRACE(kind->name);
        const fs::path sample = dir / (std::string("sample.") + kind->extension);
        ASSERT_TRUE(MakeFile(*kind, sample, 0));
        const fs::path folder = dir / kind->name;
        fs::create_directories(folder);
        std::vector<fs::path> songs;
        for (size_t i = 0; i < count; ++i) {
            songs.push_back(folder / (std::to_string(i) + "." + kind->extension));
            fs::copy_file(sample, songs.back());
        }
        // The soft limit as the programs leave it, at most 1,024, for the run.
        struct rlimit run = limit;
        run.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &run), 0);
        std::vector<MediaFileRef> refs(count, nullptr);
        {
            korvane::tags::UpdateBatch batch;
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(MediaFileOpen(songs[i].c_str(), &refs[i]), 0) << i;
                ASSERT_EQ(MediaFileSetString(refs[i], kMediaFileDataIDTitle, "New"), 0) << i;
            }
            EXPECT_LE(korvane::tags::KeptRead::Count(), korvane::tags::kKeptReadBudget);
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(MediaFileUpdate(refs[i], kMediaFileUpdateKeepTagVersions), 0) << i;
            for (MediaFileRef ref : refs)
                EXPECT_EQ(MediaFileClose(ref), 0);
        }
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(korvane::tags::KeptRead::Count(), 0);
        // mutagen reads the new title in every song.
        EXPECT_EQ(Python(R"(import os, sys
from mutagen import File
folder = sys.argv[1]
def title(path):
    song = File(path, easy=True)
    try:
        return song['title'][0]
    except KeyError:  # a WAVE file's ID3 chunk, which has no easy keys
        return str(song.tags['TIT2'])
print(sum(1 for n in os.listdir(folder) if title(os.path.join(folder, n)) == 'New'))
)",
                         {folder.string()}),
                  std::to_string(count) + "\n");
    }
}

// ---------------------------------------------------------------------------------------
// A kill in the middle

struct KillRequest {
    const char* step;
};

void KillAtStep(const char* step, void* context)
{
    if (strcmp(step, static_cast<KillRequest*>(context)->step) == 0)
        raise(SIGKILL);
}

// The large files of the kill test, made once per run of this program.
const fs::path& LargeFile(const Kind& kind, const fs::path& where)
{
    static std::map<std::string, fs::path> made;
    auto it = made.find(kind.name);
    if (it != made.end())
        return it->second;
    // About 100 MB (KORVANE_KILL_TEST_MB to change): a short tone, its packets repeated.
    const char* env = getenv("KORVANE_KILL_TEST_MB");
    const double megabytes = env && atof(env) > 0 ? atof(env) : 100.0;
    const std::string ext = kind.extension;
    const fs::path small = where / ("tone-" + std::string(kind.name) + "." + ext);
    fs::path big = where / ("large-" + std::string(kind.name) + "." + ext);
    bool ok = MakeFile(kind, small, 10);
    if (ok) {
        int status = 0;
        const double smallSize = double(fs::file_size(small));
        const std::string loops = std::to_string(int(megabytes * 1024 * 1024 / smallSize));
        std::string args = std::string(kind.ffmpegArguments);
        // Packets are copied, not encoded again, where the format allows it.
        const bool copy = ext == "mp3" || ext == "m4a" || ext == "flac" || ext == "ogg";
        RunCommand(std::string(kFFmpeg) + " -y -v error -stream_loop " + loops + " -i " + Quote(small) +
                       " -map 0:a -metadata title=Old " + (copy ? "-c:a copy " : args + " ") +
                       (ext == "m4a" && std::string(kind.name) == "m4a-moov-first" ? "-movflags +faststart " : "") +
                       (ext == "aif" ? "-write_id3v2 1 " : "") + Quote(big),
                   &status);
        ok = status == 0;
        if (ok && ext == "wav")
            Python("import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
                   "w = WAVE(sys.argv[1])\nw.add_tags()\nw.tags.add(TIT2(encoding=3, text='Old'))\nw.save()\n",
                   {big.string()}, &status);
        ok = ok && status == 0;
    }
    return made[kind.name] = ok ? big : fs::path();
}

TEST_P(UpdateSafety, AKillAtAnyStepLeavesTheOldFileOrTheNewOne)
{
    static TempDir large; // shared by every kind, removed when the program ends
    const fs::path& original = LargeFile(GetParam(), large.path());
    ASSERT_FALSE(original.empty()) << "ffmpeg could not make the large file";
    const Bytes cover = Cover(CoverSize(3 * 1024 * 1024));

    // The new file as an update that runs to its end makes it; the audio is the same.
    const fs::path p = dir / original.filename();
    fs::copy_file(original, p, fs::copy_options::overwrite_existing);
    ASSERT_EQ(SetCover(p, cover), 0);
    const fs::path expected = dir / ("expected-" + original.filename().string());
    fs::rename(p, expected);
    EXPECT_EQ(MutagenTitleAndCover(expected), "New|" + std::to_string(cover.size()) + "\n");
    const std::string audio = AudioPacketsMD5(original);
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(AudioPacketsMD5(expected), audio);

    // The steps of an update that writes a new file (the cover does not fit the old room).
    const char* steps[] = {"temp-created", "copying", "temp-written", "temp-synced", "rename", "renamed"};
    int killed = 0;
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        fs::copy_file(original, p, fs::copy_options::overwrite_existing);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KillRequest request{step};
            korvane::tags::SetFileUpdateStepHook(KillAtStep, &request);
            _exit(SetCover(p, cover) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++killed;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an update not killed succeeds";
        const bool old = SameFileBytes(p, original);
        EXPECT_TRUE(old || SameFileBytes(p, expected)) << "neither the old file nor the new one";
        // Whatever a kill left beside the file goes with the folder.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string(), prefix = p.filename().string() + "-";
            if (name.rfind(prefix, 0) == 0 || name.rfind("." + prefix, 0) == 0)
                fs::remove(e.path());
        }
    }
    EXPECT_GE(killed, 4) << "the update went through the steps of a new file";
}

// ---------------------------------------------------------------------------------------
// A file whose content is not what its extension says

TEST_P(UpdateSafety, AFileNamedAsAnotherKindIsRefusedUnchanged)
{
    for (const char* asExtension : {"mp3", "m4a", "flac"}) {
        if (std::string(asExtension) == GetParam().extension)
            continue;
        SCOPED_TRACE(asExtension);
        const fs::path p = dir / (std::string("misnamed.") + asExtension);
        fs::copy_file(sample, p, fs::copy_options::overwrite_existing);
        const Bytes before = ReadFile(p);
        EXPECT_NE(SetCover(p, Cover(1000), "Changed"), 0);
        EXPECT_EQ(ReadFile(p), before);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, UpdateSafety, testing::ValuesIn(kKinds), KindName);

TEST(UpdateSafetyMisnamed, JPEGAndTextNamedMP3AreRefusedUnchanged)
{
    MediaFileUtilitiesInitialize();
    TempDir dir;
    const Bytes jpeg = Cover(5000);
    Bytes text;
    for (const char* line = "just some notes\nthat are not music\n"; *line; ++line)
        text.push_back(uint8_t(*line));
    for (const Bytes* content : {&jpeg, const_cast<const Bytes*>(&text)}) {
        const fs::path p = dir / "song.mp3";
        WriteFile(p, *content);
        EXPECT_EQ(SetCover(p, {}, "Changed"), kUnsupportedErr);
        EXPECT_EQ(ReadFile(p), *content);
    }
}

// ---------------------------------------------------------------------------------------
// Small files that used to lose data or be refused

class UpdateSafetySmallFiles : public testing::Test
{
protected:
    static void SetUpTestSuite() { MediaFileUtilitiesInitialize(); }
    void SetUp() override { SKIP_WITHOUT_TOOLS(); }

    fs::path Make(const char* name, const std::string& ffmpegArguments)
    {
        const fs::path p = dir / name;
        int status = 0;
        RunCommand(std::string(kFFmpeg) + " -y -v error -f lavfi -i sine=duration=1 " + ffmpegArguments + " " +
                       Quote(p),
                   &status);
        EXPECT_EQ(status, 0) << name;
        return p;
    }

    TempDir dir;
};

TEST_F(UpdateSafetySmallFiles, MP3TagThatCannotBeReadWholeIsNotReportedWritten)
{
    // A tag whose size runs past the end of the file, and one whose frame fails to inflate.
    const fs::path audio = Make("plain.mp3", "-c:a libmp3lame -id3v2_version 0 -write_xing 0");
    const Bytes plain = ReadFile(audio);
    const Bytes pastTheEnd = {'I', 'D', '3', 3, 0, 0, 0, 0x7F, 0x7F, 0x7F};
    const Bytes badFrame = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 27, 'T', 'I', 'T', '2', 0, 0, 0, 7, 0,
                            0x80, 0, 0, 0, 9, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Bytes* tag : {&pastTheEnd, &badFrame}) {
        Bytes content = *tag;
        content.insert(content.end(), plain.begin(), plain.end());
        const fs::path p = dir / "broken.mp3";
        WriteFile(p, content);
        for (MediaFileUpdateOptions options :
             {kMediaFileUpdateKeepTagVersions, kMediaFileUpdateID3v11, kMediaFileUpdateID3v23 | kMediaFileUpdateID3v11}) {
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
            ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "New"), 0);
            EXPECT_EQ(MediaFileUpdate(ref, options), kMalformedErr) << options;
            MediaFileClose(ref);
            EXPECT_EQ(ReadFile(p), content);
        }
    }
}

TEST_F(UpdateSafetySmallFiles, ID3v1OnlyFileKeepsATrackNumberAndACoverInAnID3v23Tag)
{
    // MPEG audio and an ID3v1.0 block (its comment fills all 30 bytes: no track byte).
    const fs::path p = Make("v1.mp3", "-c:a libmp3lame -id3v2_version 0 -write_xing 0");
    Bytes content = ReadFile(p);
    Bytes v1(128, 0);
    memcpy(v1.data(), "TAGOne", 6);
    memcpy(v1.data() + 97, "A comment of thirty characters", 30);
    v1[127] = 255;
    content.insert(content.end(), v1.begin(), v1.end());
    WriteFile(p, content);
    const std::string audio = AudioMD5(p);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
    char* version = nullptr;
    ASSERT_EQ(MediaFileCopyDataVersionString(ref, &version, nullptr), 0);
    EXPECT_STREQ(version, "ID3v1.0");
    free(version);
    ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, 7), 0);
    const Bytes cover = Cover(2000);
    ASSERT_EQ(MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size())), 0);
    ASSERT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), 0);
    MediaFileClose(ref);
    EXPECT_EQ(Python(R"(import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t.version[1], t['TIT2'], t['TRCK'], len(t.getall('APIC')[0].data))
)",
                     {p.string()}),
              "3 One 7 2000\n");
    EXPECT_EQ(AudioMD5(p), audio);
}

TEST_F(UpdateSafetySmallFiles, SortAndMoodFramesOfAnAIFFOrWAVETagSurviveAnUpdate)
{
    for (const char* name : {"frames.aif", "frames.wav"}) {
        SCOPED_TRACE(name);
        const fs::path p = Make(name, "");
        int status = 0;
        Python(R"(import sys
from mutagen import File
from mutagen.id3 import TIT2, TSST, TMOO, TDRL, PRIV, TSOA
f = File(sys.argv[1])
if f.tags is None:
    f.add_tags()
f.tags.add(TIT2(encoding=3, text='Old'))
f.tags.add(TSST(encoding=3, text='Set subtitle'))
f.tags.add(TMOO(encoding=3, text='Calm'))
f.tags.add(TDRL(encoding=3, text='2001-02-03'))
f.tags.add(PRIV(owner='me', data=b'private'))
f.tags.add(TSOA(encoding=3, text='Album sort'))
f.save(v2_version=4)
)",
               {p.string()}, &status);
        ASSERT_EQ(status, 0);
        const std::string audio = AudioMD5(p);
        ASSERT_EQ(SetCover(p, {}, "New"), 0);
        EXPECT_EQ(Python(R"(import sys
from mutagen import File
t = File(sys.argv[1]).tags
print(t.version[1], t['TIT2'], t['TSST'], t['TMOO'], t['TDRL'], t.getall('PRIV')[0].data, t['TSOA'], 'TSRC' in t)
)",
                         {p.string()}),
                  "4 New Set subtitle Calm 2001-02-03 b'private' Album sort False\n");
        EXPECT_EQ(AudioMD5(p), audio);
    }
}

TEST_F(UpdateSafetySmallFiles, VorbisTrackTotalSurvivesASetOfTheTrackNumber)
{
    for (const char* name : {"total.ogg", "total.flac"}) {
        SCOPED_TRACE(name);
        const fs::path p = Make(name, std::string(strstr(name, "ogg") ? "-c:a libvorbis" : "-c:a flac") +
                                          " -metadata TRACKNUMBER=3/12");
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
        ASSERT_EQ(MediaFileSetInteger(ref, kMediaFileDataIDTrackNumber, 7), 0);
        ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
        MediaFileClose(ref);
        const std::string total = strstr(name, "ogg") ? "TRACKTOTAL" : "TOTALTRACKS";
        EXPECT_EQ(Python("import sys\nfrom mutagen import File\nt = File(sys.argv[1]).tags\n"
                         "print(t['tracknumber'][0], t[sys.argv[2]][0])\n",
                         {p.string(), total}),
                  "7 12\n");
    }
}

// The lines of a text, sorted.
std::string SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// TagLib's reading of the Vorbis comments of an Ogg Vorbis or FLAC file, "NAME=value" lines
// sorted (TagLib keeps them by name); "-" without TagLib.
std::string TagLibComments(const fs::path& p)
{
#if KORVANE_TEST_TAGLIB
    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comments = nullptr;
    if (p.extension() == ".flac") {
        auto* flac = new TagLib::FLAC::File(p.c_str(), false);
        file.reset(flac);
        comments = flac->xiphComment();
    } else {
        auto* vorbis = new TagLib::Ogg::Vorbis::File(p.c_str(), false);
        file.reset(vorbis);
        comments = vorbis->tag();
    }
    if (!file->isValid() || !comments)
        return "error";
    std::string out;
    for (const auto& [name, values] : comments->fieldListMap())
        for (const TagLib::String& value : values)
            out += name.to8Bit(true) + "=" + value.to8Bit(true) + "\n";
    return SortedLines(out);
#else
    (void)p;
    return "-";
#endif
}

// Taggers write a disc or track number with its total ("1/2"), spell the disc number DISCNUMBER
// and the disc total DISCTOTAL or TOTALDISCS. A new number replaces that entry under the file's own
// spelling, so that other readers, which take the first disc number they find, read the new one;
// its total goes to the total comment, where the total's data ID reads it back. A new total
// replaces every total the file holds, after the "/" of a number too, and is added as a comment of
// its own only where the file holds none. Each case as metaflac or vorbiscomment, mutagen and
// TagLib read the comments after the update, in the file's order, then as this library reads
// the number and the total back.
TEST_F(UpdateSafetySmallFiles, ANumberOrTotalSetKeepsTheFilesSpellings)
{
    const bool tools = HaveProgram("/usr/bin/metaflac") && HaveProgram("/usr/bin/vorbiscomment");
    if (!tools)
        GTEST_SKIP() << "needs metaflac and vorbiscomment (scripts/install-deps)";
    struct Case {
        const char* name;
        std::vector<const char*> kinds;    // the extensions it is made as
        std::vector<std::string> comments; // the file's comments before the update
        MediaFileDataID id;                // the field set, and its value
        int32_t value;
        int32_t number, total; // the disc or track number and total read back
        const char* after;     // the comments after it
    };
    const Case cases[] = {
        {"disc", {".flac", ".ogg"}, {"DISCNUMBER=1/2"}, kMediaFileDataIDDiskNumber, 2, 2, 2, "DISCNUMBER=2\nDISCC=2\n"},
        {"track",
         {".flac"},
         {"TRACKNUMBER=3/12"},
         kMediaFileDataIDTrackNumber,
         4,
         4,
         12,
         "TRACKNUMBER=4\nTOTALTRACKS=12\n"},
        {"track",
         {".ogg"},
         {"TRACKNUMBER=3/12"},
         kMediaFileDataIDTrackNumber,
         4,
         4,
         12,
         "TRACKNUMBER=4\nTRACKTOTAL=12\n"},
        // A file that holds the number under both spellings gets it under both.
        {"both",
         {".flac", ".ogg"},
         {"DISCNUMBER=1/2", "DISC=2", "DISCC=2"},
         kMediaFileDataIDDiskNumber,
         3,
         3,
         2,
         "DISCNUMBER=3\nDISC=3\nDISCC=2\n"},
        // Where the two disagree, the total kept is the one other readers read, DISCNUMBER's.
        {"disagreeing",
         {".flac", ".ogg"},
         {"DISCNUMBER=1/2", "DISC=1/3"},
         kMediaFileDataIDDiskNumber,
         2,
         2,
         2,
         "DISCNUMBER=2\nDISC=2\nDISCC=2\n"},
        // A disc total under each spelling.
        {"disctotal",
         {".flac", ".ogg"},
         {"DISCNUMBER=1", "DISCTOTAL=2"},
         kMediaFileDataIDTotalDisks,
         3,
         1,
         3,
         "DISCNUMBER=1\nDISCTOTAL=3\n"},
        {"totaldiscs",
         {".flac", ".ogg"},
         {"DISCNUMBER=1", "TOTALDISCS=2"},
         kMediaFileDataIDTotalDisks,
         3,
         1,
         3,
         "DISCNUMBER=1\nTOTALDISCS=3\n"},
        {"discnumber-total",
         {".flac", ".ogg"},
         {"DISCNUMBER=1/2"},
         kMediaFileDataIDTotalDisks,
         3,
         1,
         3,
         "DISCNUMBER=1/3\n"},
        {"disc-total", {".flac", ".ogg"}, {"DISC=1/3"}, kMediaFileDataIDTotalDisks, 5, 1, 5, "DISC=1/5\n"},
        {"every-total",
         {".flac", ".ogg"},
         {"DISCNUMBER=1/2", "DISC=1/2", "DISCTOTAL=2", "TOTALDISCS=2", "DISCC=2"},
         kMediaFileDataIDTotalDisks,
         3,
         1,
         3,
         "DISCNUMBER=1/3\nDISC=1/3\nDISCTOTAL=3\nTOTALDISCS=3\nDISCC=3\n"},
        {"no-total",
         {".flac", ".ogg"},
         {"DISCNUMBER=1"},
         kMediaFileDataIDTotalDisks,
         3,
         1,
         3,
         "DISCNUMBER=1\nDISCC=3\n"},
        // The track total by the same rule.
        {"tracknumber-total",
         {".flac", ".ogg"},
         {"TRACKNUMBER=3/12"},
         kMediaFileDataIDTotalTracks,
         14,
         3,
         14,
         "TRACKNUMBER=3/14\n"},
    };
    // One made file of each kind, and its audio packets, that each case starts from.
    std::map<std::string, std::pair<fs::path, std::string>> made;
    for (const char* kind : {".flac", ".ogg"}) {
        const fs::path p =
            Make((std::string("made") + kind).c_str(), strcmp(kind, ".flac") == 0 ? "-c:a flac" : "-c:a libvorbis");
        made[kind] = {p, AudioPacketsMD5(p)};
        ASSERT_FALSE(made[kind].second.empty());
    }
    struct Updated {
        const Case* c;
        fs::path path;
        bool flac;
    };
    std::vector<Updated> updated;
    for (const Case& c : cases) {
        for (const char* kind : c.kinds) {
            const fs::path p = dir / (std::string(c.name) + kind);
            SCOPED_TRACE(p.filename().string());
            const bool flac = strcmp(kind, ".flac") == 0;
            fs::copy_file(made[kind].first, p);
            std::string tags;
            for (const std::string& comment : c.comments)
                tags += (flac ? " --set-tag=" : " -t ") + Quote(comment);
            int status = 0;
            RunCommand(flac ? "/usr/bin/metaflac --remove-all-tags" + tags + " " + Quote(p)
                            : "/usr/bin/vorbiscomment -w" + tags + " " + Quote(p),
                       &status);
            ASSERT_EQ(status, 0);
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
            ASSERT_EQ(MediaFileSetInteger(ref, c.id, c.value), 0);
            ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
            MediaFileClose(ref);
            updated.push_back({&c, p, flac});
        }
    }
    // mutagen's reading of every file at once, each file's comments followed by "-".
    std::vector<std::string> paths;
    for (const Updated& u : updated)
        paths.push_back(u.path.string());
    std::istringstream mutagen(Python("import sys\nfrom mutagen import File\n"
                                      "for p in sys.argv[1:]:\n"
                                      "    for k, v in File(p).tags: print(k + \"=\" + v)\n"
                                      "    print(\"-\")\n",
                                      paths));
    for (const Updated& u : updated) {
        const Case& c = *u.c;
        SCOPED_TRACE(u.path.filename().string());
        std::string read;
        for (std::string line; std::getline(mutagen, line) && line != "-";)
            read += line + "\n";
        EXPECT_EQ(read, c.after);
        const std::string listed = RunCommand(u.flac ? "/usr/bin/metaflac --export-tags-to=- " + Quote(u.path)
                                                     : "/usr/bin/vorbiscomment -l " + Quote(u.path));
        EXPECT_EQ(listed, c.after);
        if (const std::string taglib = TagLibComments(u.path); korvane::test::HavePeers(korvane::test::kTagLib)) {
            EXPECT_EQ(taglib, SortedLines(c.after));
        }
        EXPECT_EQ(AudioPacketsMD5(u.path), made[u.flac ? ".flac" : ".ogg"].second)
            << "the audio packets are as they were";

        const bool disc = c.id == kMediaFileDataIDDiskNumber || c.id == kMediaFileDataIDTotalDisks;
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(u.path.c_str(), &ref), 0);
        int32_t number = 0, total = 0;
        EXPECT_EQ(MediaFileGetInteger(ref, disc ? kMediaFileDataIDDiskNumber : kMediaFileDataIDTrackNumber, &number),
                  0);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(MediaFileGetInteger(ref, disc ? kMediaFileDataIDTotalDisks : kMediaFileDataIDTotalTracks, &total), 0);
        EXPECT_EQ(total, c.total);
        MediaFileClose(ref);
    }
}

TEST_F(UpdateSafetySmallFiles, BroadcastWaveWithAFixedPartOnlyBextOpensAndUpdates)
{
    const fs::path p = Make("bext.wav", "-write_bext 1 -metadata description=Desc -metadata originator=Me");
    const Bytes before = ReadFile(p);
    std::vector<FoundChunk> chunks;
    ASSERT_TRUE(Walk(before, &chunks));
    const FoundChunk* bext = FindChunk(chunks, "bext");
    ASSERT_NE(bext, nullptr);
    EXPECT_EQ(bext->size, 602u);
    const std::string audio = AudioMD5(p);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(p.c_str(), &ref), 0);
    char* text = nullptr;
    ASSERT_EQ(MediaFileCopyString(ref, kMediaFileDataIDBWFDescription, &text), 0);
    EXPECT_STREQ(text, "Desc");
    free(text);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDBWFOriginator, "Someone"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Title"), 0);
    ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
    MediaFileClose(ref);
    EXPECT_EQ(AudioMD5(p), audio);
    // ffprobe names the bext originator "encoded_by".
    const std::string tags =
        RunCommand("/usr/bin/ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(p));
    EXPECT_NE(tags.find("TAG:encoded_by=Someone\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:comment=Desc\n"), std::string::npos) << tags;
    EXPECT_EQ(MutagenTitleAndCover(p), "Title|0\n");
}

TEST_F(UpdateSafetySmallFiles, OddSizedChunkWithItsPadByteOpensAndUpdates)
{
    for (bool wave : {false, true}) {
        SCOPED_TRACE(wave ? "WAVE" : "AIFF");
        const fs::path p = dir / (wave ? "odd.wav" : "odd.aif");
        WriteFile(p, PlainFile(wave, {{"ANNO", Str("odd")}}));
        const Bytes before = ReadFile(p);
        std::vector<FoundChunk> chunks;
        ASSERT_TRUE(Walk(before, &chunks));
        ASSERT_NE(FindChunk(chunks, "ANNO"), nullptr);
        ASSERT_EQ(SetCover(p, Cover(1001), "Odd"), 0);
        ASSERT_TRUE(Walk(ReadFile(p), &chunks));
        EXPECT_EQ(ChunkBody(ReadFile(p), "ANNO"), Str("odd"));
        EXPECT_EQ(MutagenTitleAndCover(p), "Odd|1001\n");
    }
}

} // namespace
