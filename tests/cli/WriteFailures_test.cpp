// A change on a disk that fails its write: the line on standard error says what the file now holds
// (as it was, changed but not known kept, or part-written), the exit status is 1, and the file
// holds what the line says, by its bytes and as mutagen reads it. A change written in place asks
// for no flush: an fsync that would fail leaves it made, with no line and exit status 0.
#include "KorvaneRuns.h"
#include "support/Files.h"
#include "support/PassThroughMount.h"
#include "support/SmallDisk.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvane::test::cli
{
namespace writefailures
{

using ifftest::Quote;

// korvane's Data Changer over `file` with `arguments`; HOME and the XDG folders in `home`.
KorvaneRun Changer(const fs::path& file, const std::string& arguments, const fs::path& home)
{
    return RunKorvaneApart(home, Quote(file) + " -changer " + arguments);
}

// Title, artist and genre as mutagen reads them, "title|artist|genre".
std::string MutagenFields(const fs::path& file)
{
    return ifftest::RunCommand("/usr/bin/python3 -c " +
                               Quote("import sys, mutagen\nt = mutagen.File(sys.argv[1], easy=True).tags or {}\n"
                                     "print('|'.join((t.get(k) or [''])[0] for k in ('title', 'artist', 'genre')))") +
                               " " + Quote(file));
}

// Runs the Data Changer with `arguments` over a copy of `song` on a pass-through with `options`, in
// the fresh folder `folder` (the copy is left in folder/root); false where no mount can be made.
bool ChangeOnMount(const fs::path& folder, const fs::path& song, const passthroughfs::Options& options,
                   const std::string& arguments, const fs::path& home, KorvaneRun* run)
{
    fs::create_directories(folder);
    const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
    fs::copy_file(song, folder / "root" / song.filename());
    passthroughfs::PassThroughMount mount(folder / "root", mountPoint, options);
    if (!mount.mounted())
        return false;
    *run = Changer(mountPoint / song.filename(), arguments, home);
    return true;
}

// The names in a folder.
std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

enum class Holds { Old, New, PartWritten };

struct Case {
    const char* what;
    const char* change;   // korvane's options
    bool insideTheChange; // writes fail from the first byte the change alters, the part before it taken
    bool fsyncFails, closeFails, renameFails, goneAfter;
    int status;
    const char* line; // after "korvane: <file>"; none for a change made
    Holds holds;
};

const std::string kLongComment(8000, 'c'); // outgrows the tag's room: the file is written anew

const Case kCases[] = {
    {"in place, a write taken in part", "-t New", true, false, false, false, false, 1,
     " was not written: The disk, or the connection to it, reported an error while the file was written.", Holds::Old},
    {"in place, the disk gone after a write taken in part", "-t New", true, false, false, false, true, 1,
     " is left damaged: The disk, or the connection to it, reported an error while the file was written, and the "
     "file could not be put back as it was: it is left part-written.",
     Holds::PartWritten},
    {"in place, fsync would fail (no flush is asked for)", "-t New", false, true, false, false, false, 0, nullptr,
     Holds::New},
    {"in place, the close fails", "-t New", false, false, true, false, false, 1,
     " was written: The file holds the change, but the disk, or the connection to it, reported an error as it was "
     "finished: the change may not be kept.",
     Holds::New},
    {"anew, the rename fails", "-t New -c LONG", false, false, false, true, false, 1,
     " was not written: The disk, or the connection to it, reported an error while the file was written.", Holds::Old},
    {"anew, the flush fails", "-t New -c LONG", false, true, false, false, false, 1,
     " was not written: The disk, or the connection to it, reported an error while the file was written.", Holds::Old},
};

std::string Options(const char* change)
{
    std::string options = change;
    if (const size_t at = options.find("LONG"); at != std::string::npos)
        options.replace(at, 4, kLongComment);
    return options;
}

TEST(WriteFailures, TheLineSaysWhatTheFileHolds)
{
    if (!HavePeers(kMutagen) || !ifftest::HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and mutagen";
    TempDir dir;
    for (const char* name : {"song.mp3", "song.m4a"}) {
        const std::string codec =
            std::string(name) == "song.mp3" ? "-c:a libmp3lame -id3v2_version 3 -write_id3v1 1" : "-c:a aac";
        int made = -1;
        ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.5 " + codec +
                                " -metadata title=Old -metadata artist=Someone -metadata genre=Rock -y " +
                                Quote(dir / name),
                            &made);
        ASSERT_EQ(made, 0) << name;
        const std::string before = ReadFile(dir / name);
        // The change on a sound disk: where its first byte lies.
        const fs::path sound = dir / "sound" / name;
        fs::create_directories(sound.parent_path());
        fs::copy_file(dir / name, sound);
        ASSERT_EQ(Changer(sound, "-t New", dir.path()).status, 0) << name;
        const std::string changed = ReadFile(sound);
        const size_t common = std::min(before.size(), changed.size());
        const auto firstChange = int64_t(
            std::mismatch(before.begin(), before.begin() + ptrdiff_t(common), changed.begin()).first - before.begin());

        int n = 0;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(name) + ", " + c.what);
            const fs::path folder = dir / (std::string(name) + "-" + std::to_string(n++));
            const fs::path mountPoint = folder / "mount";
            passthroughfs::Options options;
            options.failWritesPast = c.insideTheChange ? firstChange + 1 : -1;
            options.failFsync = c.fsyncFails;
            options.failClose = c.closeFails;
            options.failRename = c.renameFails;
            options.goneAfterFailure = c.goneAfter;
            KorvaneRun run;
            if (!ChangeOnMount(folder, dir / name, options, Options(c.change), dir.path(), &run))
                GTEST_SKIP() << "no FUSE mount here";
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.line ? "korvane: " + (mountPoint / name).string() + c.line + "\n" : "");
            if (!c.line) {
                EXPECT_NE(run.out.find("] changed: "), std::string::npos) << run.out;
            }
            const fs::path file = folder / "root" / name;
            const std::string now = ReadFile(file);
            switch (c.holds) {
            case Holds::Old:
                EXPECT_TRUE(now == before) << "the file is as it was";
                break;
            case Holds::New:
                EXPECT_TRUE(now == changed) << "the file holds the change as on a sound disk";
                EXPECT_EQ(MutagenFields(file), "New|Someone|Rock\n");
                break;
            case Holds::PartWritten:
                EXPECT_TRUE(now != before && now != changed) << "the file is part-written";
                break;
            }
            EXPECT_EQ(NamesIn(folder / "root"), std::vector<std::string>{name}) << "nothing is left beside the file";
        }
    }
}

// An Ogg Vorbis file is always written anew: each step of the new file that the disk fails, and a
// full disk, is told as for every other kind, the file left as it was and nothing beside it.
TEST(WriteFailures, AnOggFileWrittenAnewIsToldAsEveryOtherKind)
{
    if (!HavePeers(kMutagen) || !ifftest::HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and mutagen";
    TempDir dir;
    int made = -1;
    ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.5 -c:a libvorbis -metadata title=Old "
                        "-metadata artist=Someone -y " +
                            Quote(dir / "song.ogg"),
                        &made);
    ASSERT_EQ(made, 0);
    const std::string before = ReadFile(dir / "song.ogg");
    constexpr char kWriteFailed[] =
        " was not written: The disk, or the connection to it, reported an error while the file was written.";
    struct Row {
        const char* what;
        bool writeFails, fsyncFails, renameFails;
        const char* line;
    };
    const Row rows[] = {
        {"a write of the new file fails", true, false, false, kWriteFailed},
        {"its flush fails", false, true, false, kWriteFailed},
        {"its rename fails", false, false, true, kWriteFailed},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = dir / ("ogg-" + std::to_string(n++));
        const fs::path mountPoint = folder / "mount";
        passthroughfs::Options options;
        options.failWritesPast = row.writeFails ? 0 : -1;
        options.failFsync = row.fsyncFails;
        options.failRename = row.renameFails;
        KorvaneRun run;
        if (!ChangeOnMount(folder, dir / "song.ogg", options, "-t New", dir.path(), &run))
            GTEST_SKIP() << "no FUSE mount here";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "korvane: " + (mountPoint / "song.ogg").string() + row.line + "\n");
        EXPECT_TRUE(ReadFile(folder / "root" / "song.ogg") == before) << "the file is as it was";
        EXPECT_EQ(NamesIn(folder / "root"), std::vector<std::string>{"song.ogg"}) << "nothing is left beside the file";
    }
    // A full disk.
    SmallDisk disk(dir / "small", 1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a small disk cannot be mounted here (not root)";
    fs::copy_file(dir / "song.ogg", dir / "small" / "song.ogg");
    disk.Fill(0);
    const KorvaneRun full = Changer(dir / "small" / "song.ogg", "-t New", dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "korvane: " + (dir / "small" / "song.ogg").string() + " was not written: The disk is full.\n");
    EXPECT_TRUE(ReadFile(dir / "small" / "song.ogg") == before) << "the file is as it was";
}

} // namespace writefailures
} // namespace korvane::test::cli
