// How a korvane run ends: a source that leads nowhere, a mistyped option and an interrupting
// signal, each with its exit status, its total line and its words on standard error; the files
// checked by their bytes and by independent readers (mutagen, ffmpeg).
#include "KorvaneRuns.h"
#include "engine/StatusNames.h"
#include "support/Environment.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/Peers.h"
#include "support/PicturesAndMovies.h"
#include "support/TempMarks.h"
#include "tags/FileReplace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvane::test::cli
{
namespace endings
{

using ifftest::Quote;

struct Outcome {
    int status = -1; // the exit status; 128 + the signal for a program a signal ended
    std::string out;
    std::string err;
};

// Starts `command` (no shell) in `cwd` (when given) with its standard output on `outFd` and its
// standard error in the file `errFile`.
pid_t Start(const std::vector<std::string>& command, const fs::path& cwd, int outFd, const fs::path& errFile)
{
    std::vector<std::string> all = command;
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

// korvane (or `program`) with `arguments`, behind `prefix` (another user), in `cwd`.
Outcome Korvane(const std::vector<std::string>& arguments, const fs::path& cwd = {},
                const std::vector<std::string>& prefix = {}, const fs::path& program = KORVANE_CLI_PATH)
{
    TempDir scratch;
    std::vector<std::string> command = prefix;
    command.push_back(program.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    const int out = open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Outcome outcome;
    const pid_t pid = Start(command, cwd, out, scratch / "err");
    close(out);
    if (pid > 0)
        outcome.status = Wait(pid);
    outcome.out = ReadFile(scratch / "out");
    outcome.err = ReadFile(scratch / "err");
    return outcome;
}

// Every entry below `folder` (names of folders, links and dot-files included) with its bytes
// (for a link, where it leads): what a run that was asked to write nothing must leave as it was.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string key = path.lexically_relative(folder).string();
        if (it->is_symlink())
            entries[key] = "-> " + fs::read_symlink(path).string();
        else if (it->is_regular_file())
            entries[key] = ReadFile(path);
        else
            entries[key] = "(folder)";
    }
    return entries;
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A half-second tone made by ffmpeg with `codec` and the tags ffmpeg writes; true when made.
bool MakeTone(const fs::path& file, const std::string& codecAndTags)
{
    int status = -1;
    ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.5 " + codecAndTags +
                            " -metadata title=Old -metadata artist=Someone -metadata genre=Rock -y " + Quote(file),
                        &status);
    return status == 0 && fs::exists(file);
}

// The four kinds of file the command line changes, as another program makes them: an MP3 file with
// an ID3v2 tag and an ID3v1 block, FLAC, an Ogg Vorbis file and an MP4 file.
const std::pair<const char*, const char*> kKinds[] = {
    {"song.mp3", "-c:a libmp3lame -b:a 32k -id3v2_version 3 -write_id3v1 1"},
    {"song.flac", "-c:a flac"},
    {"song.ogg", "-c:a libvorbis"},
    {"song.m4a", "-c:a aac -b:a 32k"},
};

// Title and artist of every file of the folder as mutagen reads them: {"name": ["title", "artist"]}.
constexpr char kReadTitleAndArtist[] = R"PY(
import json, os, sys, mutagen
out = {}
for name in sorted(os.listdir(sys.argv[1])):
    f = mutagen.File(os.path.join(sys.argv[1], name), easy=True)
    tags = (f.tags if f is not None else None) or {}
    out[name] = [(tags.get('title') or [''])[0], (tags.get('artist') or [''])[0]]
print(json.dumps(out))
)PY";

std::string LastLine(const std::string& text)
{
    const std::vector<std::string> lines = LinesOf(text);
    return lines.empty() ? std::string() : lines.back();
}

const char* ToolClass(const std::string& tool)
{
    return tool == "-finder" ? "MediaFileToolFinder" : "MediaFileToolDataChanger";
}

// A source that leads nowhere or cannot be listed is an error of the run, counted in the total,
// told on standard error by its path, exit status 1; an empty folder and a folder of media are
// no error. Nothing is written where nothing was asked.
TEST(KorvaneEndings, SourceFailuresAreCountedAndTold)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path music = dir / "Music";
    fs::create_directories(music);
    ASSERT_TRUE(MakeTone(music / "song.flac", "-c:a flac"));
    fs::create_directories(dir / "Empty");
    fs::create_directory_symlink(dir / "unmounted disk" / "Music", dir / "Dangling");
    fs::create_directory_symlink("Loop B", dir / "Loop A");
    fs::create_directory_symlink("Loop A", dir / "Loop B");
    fs::create_directories(dir / "Closed");
    fs::copy_file(music / "song.flac", dir / "Closed" / "song.flac");
    fs::permissions(dir / "Closed", fs::perms(0700)); // root's own: closed to nobody
    fs::create_directory_symlink("Closed", dir / "Closed Link");

    std::string why;
    fs::path forNobody;
    std::vector<std::string> asNobody;
    TempDir bin; // apart from the folders compared before and after
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        fs::permissions(bin.path(), fs::perms(0755));
        forNobody = KorvaneForNobody(bin / "bin", &why);
        asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        why = "runs korvane as the user nobody through setpriv, which needs root";
    }

    struct Case {
        const char* source;
        bool nobody;
        int errors;
        const char* cause; // in the words on standard error; null: nothing is said there
    };
    const std::string closed = strerror(EACCES);
    const Case cases[] = {
        {"Dangling", false, 1, "which is not there"},
        {"Loop A", false, 1, "loop of links"},
        {"No Such Folder", false, 1, "no such file or folder"},
        {"Closed", true, 1, closed.c_str()},
        {"Closed Link", true, 1, closed.c_str()},
        {"Empty", false, 0, nullptr},
        {"Music", false, 0, nullptr},
    };
    for (const char* tool : {"-changer", "-finder"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool) + " over " + c.source);
            if (c.nobody && forNobody.empty()) {
                std::cout << "[  SKIPPED ] " << c.source << ": " << why << "\n";
                continue;
            }
            const fs::path source = dir / c.source;
            const auto before = Snapshot(dir.path());
            const Outcome run = c.nobody ? Korvane({source.string(), tool, "-t", "X"}, {}, asNobody, forNobody)
                                         : Korvane({source.string(), tool, "-t", "X"});
            EXPECT_EQ(run.status, c.errors == 0 ? 0 : 1) << run.out << run.err;
            EXPECT_EQ(LastLine(run.out),
                      std::string("[") + ToolClass(tool) + "] done. total errors = " + std::to_string(c.errors));
            if (c.cause) {
                EXPECT_NE(run.err.find(source.string()), std::string::npos) << run.err;
                EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
                EXPECT_EQ(Snapshot(dir.path()), before);
            } else {
                EXPECT_EQ(run.err, "");
            }
            if (std::string(tool) == "-finder" || c.errors != 0) {
                EXPECT_EQ(Snapshot(dir.path()), before) << "written where nothing was asked";
            }
        }
    }
}

// A mistyped option ends the program before anything is opened (exit status 2, the option named
// and the usage text on standard error), and so do a Data Changer run with nothing to change and a
// value option that ends the line; values that begin with "-" still work, a source folder named
// "-dir" is still the source, and "-h" still prints the usage text whatever else is there.
TEST(KorvaneEndings, MistypedOptionsChangeNothing)
{
    if (!HavePeers(kMutagen) || !fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    TempDir dir;
    const fs::path music = dir / "music";
    fs::create_directories(music);
    for (const auto& [name, codec] : kKinds)
        ASSERT_TRUE(MakeTone(music / name, codec)) << name;

    struct Typo {
        std::vector<std::string> arguments; // after the source
        const char* said;                   // how standard error begins
    };
    const Typo typos[] = {
        {{"-changer", "-n", "5"}, "korvane: -n is not an option"},
        {{"-changer", "-N", "9"}, "korvane: -N is not an option"},
        {{"-changer", "-A", "B"}, "korvane: -A is not an option"},
        {{"-changer", "-x"}, "korvane: -x is not an option"},
        {{"-changer", "--title", "X"}, "korvane: --title is not an option"},
        {{"-changer", "-t", "Title", "-n", "5"}, "korvane: -n is not an option"}, // beside an option that would change
        {{"-finder", "-g", "Rock", "-gnre"}, "korvane: -gnre is not an option"},
        {{"-changer"}, "korvane: -changer was given nothing to change"},
        {{"-changer", "-ignore", "-t"}, "korvane: -t needs a value"}, // "-t" without its value
    };
    const auto before = Snapshot(music);
    for (const Typo& typo : typos) {
        std::vector<std::string> arguments = {music.string()};
        arguments.insert(arguments.end(), typo.arguments.begin(), typo.arguments.end());
        SCOPED_TRACE(arguments.back());
        const Outcome run = Korvane(arguments);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_EQ(run.out, "[Korvane]\n");
        EXPECT_EQ(run.err.rfind(typo.said, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("korvane command line tool"), std::string::npos) << run.err;
        EXPECT_EQ(Snapshot(music), before) << "a file was changed";
    }

    // "-h" with a typo: the usage text, exit status 0, nothing opened.
    const Outcome help = Korvane({music.string(), "-changer", "-n", "5", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("korvane command line tool"), std::string::npos) << help.out;
    EXPECT_EQ(Snapshot(music), before);

    // Values that begin with "-" are values.
    const Outcome values = Korvane({music.string(), "-changer", "-t", "-5", "-a", "-X-"});
    EXPECT_EQ(values.status, 0) << values.out << values.err;
    EXPECT_EQ(LastLine(values.out), "[MediaFileToolDataChanger] done. total errors = 0");
    const QJsonObject read = PythonJSON(kReadTitleAndArtist, music);
    for (const auto& [name, codec] : kKinds) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read.value(QLatin1String(name)).toArray().at(0).toString().toStdString(), "-5");
        EXPECT_EQ(read.value(QLatin1String(name)).toArray().at(1).toString().toStdString(), "-X-");
    }

    // A source folder named "-dir" is the source.
    fs::create_directories(dir / "-dir");
    fs::copy_file(music / "song.flac", dir / "-dir" / "song.flac");
    const Outcome dashed = Korvane({"-dir", "-changer", "-t", "In Dir"}, dir.path());
    EXPECT_EQ(dashed.status, 0) << dashed.out << dashed.err;
    EXPECT_NE(dashed.out.find("[MediaFileToolDataChanger] changed: song.flac"), std::string::npos) << dashed.out;
    EXPECT_EQ(PythonJSON(kReadTitleAndArtist, dir / "-dir").value("song.flac").toArray().at(0).toString(), "In Dir");
}

// Title and year of every file of the folder as mutagen reads them (ID3 frames, Vorbis comments,
// MP4 items): {"name": ["title", "year"]}.
constexpr char kReadTitleAndYear[] = R"PY(
import json, os, sys, mutagen
out = {}
for name in sorted(os.listdir(sys.argv[1])):
    f = mutagen.File(os.path.join(sys.argv[1], name))
    tags = f.tags if f is not None else None
    def first(*keys):
        for key in keys:
            try:
                held = tags is not None and key in tags
            except ValueError: # a key Vorbis comments cannot have
                held = False
            if held:
                value = tags[key]
                return str((value.text if hasattr(value, 'text') else value)[0])
        return ''
    out[name] = [first('TIT2', 'title', '\xa9nam'), first('TDRC', 'TYER', 'date', 'year', '\xa9day')]
print(json.dumps(out))
)PY";

// Gives the WAVE file argv[1] an ID3 chunk with a title, an artist and a genre.
constexpr char kTagWave[] = R"PY(
import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, TCON
f = WAVE(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text='Old'))
f.tags.add(TPE1(encoding=3, text='Someone'))
f.tags.add(TCON(encoding=3, text='Rock'))
f.save()
)PY";

// Command lines over an album of every kind of song the command line writes, a cover picture and
// notes: a line with a word of a value cut off, the options before the source, no tool, or a value
// its option cannot take runs nothing (exit status 2, the reason on standard error, every file as
// it was); "-h" anywhere prints the usage text; a year an ID3 tag cannot hold leaves those songs
// as they were, each with its error and its cause; "-ignore" passes over the picture and the notes
// for both tools.
TEST(KorvaneEndings, EveryElementOfTheLineIsUsedOrRefused)
{
    if (!HavePeers(kMutagen) || !fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    TempDir dir;
    const fs::path album = dir / "Album";
    fs::create_directories(album);
    for (const auto& [name, codec] : kKinds)
        ASSERT_TRUE(MakeTone(album / name, codec)) << name;
    // ffmpeg gives a WAVE file an INFO list; its ID3 chunk is mutagen's.
    ASSERT_TRUE(MakeTone(album / "song.wav", "-c:a pcm_s16le"));
    int tagged = -1;
    ifftest::RunCommand("/usr/bin/python3 -c " + Quote(kTagWave) + " " + Quote(album / "song.wav"), &tagged);
    ASSERT_EQ(tagged, 0);
    ASSERT_TRUE(MakeTone(album / "song.aiff", "-c:a pcm_s16be -write_id3v2 1"));
    int made = -1;
    ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 -y " +
                            Quote(album / "cover.jpg"),
                        &made);
    ASSERT_EQ(made, 0);
    std::ofstream(album / "notes.txt") << "Recorded in one afternoon.\n";
    const std::set<std::string> songs = {"song.mp3", "song.flac", "song.ogg", "song.m4a", "song.wav", "song.aiff"};
    const std::string a = album.string();

    struct Refused {
        std::vector<std::string> arguments;
        const char* said; // how standard error begins
        const char* also; // more it says; null for nothing more
    };
    const Refused refused[] = {
        {{a, "-changer", "-t", "My", "Song"},
         "korvane: \"Song\" is neither an option nor an option's value",
         "-t \"My Song\""},
        {{a, "-changer", "-a", "The", "Beatles", "-l", "Abbey", "Road"},
         "korvane: \"Beatles\" is neither",
         "-a \"The Beatles\""},
        {{"-changer", a, "-t", "X"}, "korvane: the source comes first", nullptr},
        {{}, "korvane: no source and no tool were given", nullptr},
        {{"--help"}, "korvane: no tool was chosen", nullptr},
        {{"-H"}, "korvane: no tool was chosen", nullptr},
        {{a}, "korvane: no tool was chosen", nullptr},
        {{a, "-t", "X"}, "korvane: no tool was chosen", nullptr},
        {{a, "-changer", "-v", "2.5"}, "korvane: -v \"2.5\" names no ID3 version", nullptr},
        {{a, "-changer", "-v", ""}, "korvane: -v \"\" names no ID3 version", nullptr},
        {{a, "-finder", "-v", "9"}, "korvane: -v \"9\" names no ID3 version", nullptr},
        {{a, "-changer", "-#", "abc"}, "korvane: -# \"abc\" is no number", nullptr},
        {{a, "-changer", "-l", "Album", "-t"}, "korvane: -t needs a value", nullptr},
    };
    const auto before = Snapshot(dir.path());
    for (const Refused& line : refused) {
        SCOPED_TRACE(line.said);
        const Outcome run = Korvane(line.arguments);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_EQ(run.out, "[Korvane]\n");
        EXPECT_EQ(run.err.rfind(line.said, 0), 0u) << run.err;
        if (line.also) {
            EXPECT_NE(run.err.find(line.also), std::string::npos) << run.err;
        }
        EXPECT_NE(run.err.find("korvane command line tool"), std::string::npos) << "no usage text";
        EXPECT_EQ(Snapshot(dir.path()), before) << "a file was changed";
    }
    for (const std::vector<std::string>& help :
         {std::vector<std::string>{"-h"}, {a, "-changer", "-n", "5", "-h"}, {a, "-changer", "-t", "-h"}}) {
        SCOPED_TRACE(help.back());
        const Outcome run = Korvane(help);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("korvane command line tool"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(Snapshot(dir.path()), before) << "a file was changed";

    // The lines of a run: the changed or found files, the ones with an error, and the total.
    const auto outcomes = [](const Outcome& run, const char* done) {
        std::set<std::string> good, bad;
        for (const std::string& line : LinesOf(run.out)) {
            const std::string said = line.substr(line.find("] ") + 2);
            for (const char* verb : {"changed: ", "found: ", "error: "})
                if (said.rfind(verb, 0) == 0)
                    (verb[0] == 'e' ? bad : good).insert(said.substr(std::strlen(verb)));
        }
        EXPECT_EQ(LastLine(run.out).rfind(done, 0), 0u) << run.out;
        return std::pair{good, bad};
    };

    // A value that begins with "-" is a value: every song takes it; the picture and the notes are
    // errors as before.
    Outcome run = Korvane({a, "-changer", "-t", "-5"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    auto [changed, failed] = outcomes(run, "[MediaFileToolDataChanger] done. total errors = 2");
    EXPECT_EQ(changed, songs);
    EXPECT_EQ(failed, (std::set<std::string>{"cover.jpg", "notes.txt"}));
    QJsonObject read = PythonJSON(kReadTitleAndYear, album);
    for (const std::string& song : songs)
        EXPECT_EQ(read.value(QString::fromStdString(song)).toArray().at(0).toString().toStdString(), "-5") << song;

    // A year below 0: an ID3 tag (MP3, WAVE, AIFF) cannot hold it, and those songs stay as they
    // were, each with its error and the cause; Vorbis comments and MP4 items take it.
    const auto songsBefore = Snapshot(album);
    run = Korvane({a, "-changer", "-y", "-1", "-ignore"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::tie(changed, failed) = outcomes(run, "[MediaFileToolDataChanger] done. total errors = 3");
    EXPECT_EQ(changed, (std::set<std::string>{"song.flac", "song.ogg", "song.m4a"}));
    EXPECT_EQ(failed, (std::set<std::string>{"song.mp3", "song.wav", "song.aiff"}));
    const auto songsAfter = Snapshot(album);
    for (const std::string& name : failed) {
        EXPECT_EQ(songsAfter.at(name), songsBefore.at(name)) << name << " was written";
        EXPECT_NE(run.err.find((album / name).string() + " was not written: its tag cannot hold the year -1 (-y)."),
                  std::string::npos)
            << run.err;
    }
    read = PythonJSON(kReadTitleAndYear, album);
    for (const std::string& name : changed)
        EXPECT_EQ(read.value(QString::fromStdString(name)).toArray().at(1).toString().toStdString(), "-1") << name;

    // "-ignore" with each tool: no error for the picture and the notes.
    run = Korvane({a, "-changer", "-t", "New", "-ignore"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::tie(changed, failed) = outcomes(run, "[MediaFileToolDataChanger] done. total errors = 0");
    EXPECT_EQ(changed, songs);
    EXPECT_EQ(failed, std::set<std::string>());
    EXPECT_EQ(run.err, "");
    run = Korvane({a, "-finder", "-g", "Rock", "-ignore"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::tie(changed, failed) = outcomes(run, "[MediaFileToolFinder] done. total errors = 0");
    EXPECT_EQ(changed, songs);
    EXPECT_EQ(failed, std::set<std::string>());
    EXPECT_EQ(run.err, "");
    // Without it, as before: the picture and the notes are errors.
    run = Korvane({a, "-finder", "-g", "Rock"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::tie(changed, failed) = outcomes(run, "[MediaFileToolFinder] done. total errors = 2");
    EXPECT_EQ(failed, (std::set<std::string>{"cover.jpg", "notes.txt"}));
}

// Marks a file as a temporary of tag updates made by the process whose mark is `mark`; false
// where the file system keeps no marks.
bool MarkAsTemporary(const fs::path& file, const std::string& mark)
{
    return setxattr(file.c_str(), korvane::tags::kUpdateTempAttribute, mark.data(), mark.size(), 0) == 0;
}

// Temporaries planted beside the songs as a run killed outright leaves them (half written, marked
// by a process that is gone; in this version's name and in an earlier one's), and one of a live
// program: no run lists any of them, the next write of the song removes the dead ones, and the
// live one is never touched.
TEST(KorvaneEndings, TemporariesOfKilledRunsAreNeitherListedNorKept)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    const fs::path music = dir / "music";
    fs::create_directories(music);
    ASSERT_TRUE(MakeTone(music / "a.ogg", "-c:a libvorbis"));
    ASSERT_TRUE(MakeTone(music / "b.flac", "-c:a flac"));
    pid_t gone = 0;
    const std::string goneMark = MarkOfGoneProcess(&gone);
    ASSERT_FALSE(goneMark.empty());
    const std::string song = ReadFile(music / "a.ogg");
    const std::string half = song.substr(0, song.size() / 2);
    const fs::path dead = music / (".a.ogg-" + std::to_string(gone) + "-0badcafe");
    const fs::path deadEarlier = music / ("a.ogg-" + std::to_string(gone) + "-deadbeef");
    const fs::path live = music / (".b.flac-" + std::to_string(getpid()) + "-0123abcd");
    for (const fs::path& planted : {dead, deadEarlier, live})
        std::ofstream(planted, std::ios::binary) << half;
    if (!MarkAsTemporary(dead, goneMark))
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    ASSERT_TRUE(MarkAsTemporary(deadEarlier, goneMark));
    ASSERT_TRUE(MarkAsTemporary(live, korvane::tags::OwnTempMark()));

    const Outcome found = Korvane({music.string(), "-finder", "-t", "nothing like it"});
    EXPECT_EQ(found.status, 0) << found.out << found.err;
    EXPECT_EQ(LinesOf(found.out).size(), 3u) << found.out; // banner, description, total
    EXPECT_EQ(LastLine(found.out), "[MediaFileToolFinder] done. total errors = 0");

    const Outcome changed = Korvane({music.string(), "-changer", "-c", "X"});
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    EXPECT_EQ(LinesOf(changed.out), (std::vector<std::string>{"[Korvane]", "[MediaFileToolDataChanger] changed: a.ogg",
                                                              "[MediaFileToolDataChanger] changed: b.flac",
                                                              "[MediaFileToolDataChanger] done. total errors = 0"}));
    EXPECT_EQ(Names(music), (std::set<std::string>{"a.ogg", "b.flac", live.filename().string()}));
    EXPECT_EQ(ReadFile(live), half);
}

// `korvane DIR -changer -c X` over Ogg, MP3 and FLAC files, stopped by SIGINT or SIGTERM at a
// random moment (often while a file is written): exit status 128 + the signal, the total line,
// every song either as it was or as the run writes it (a content mutagen reads and ffmpeg decodes),
// as many written as the run said, and nothing else in the folder. KORVANE_INTERRUPTED_FILES sets
// the number of files (240 by default).
TEST(KorvaneEndings, AnInterruptedRunLeavesEverySongWholeAndNothingBesideIt)
{
    if (!HavePeers(kMutagen) || !fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    const char* wanted = std::getenv("KORVANE_INTERRUPTED_FILES");
    const int count = std::max(30, wanted ? std::atoi(wanted) : 240);
    TempDir dir;
    const fs::path originals = dir / "originals";
    fs::create_directories(originals);
    const char* const names[] = {"song.ogg", "song.mp3", "song.flac"};
    ASSERT_TRUE(MakeTone(originals / names[0], "-c:a libvorbis"));
    ASSERT_TRUE(MakeTone(originals / names[1], "-c:a libmp3lame -b:a 32k -id3v2_version 3"));
    ASSERT_TRUE(MakeTone(originals / names[2], "-c:a flac"));
    // What a run writes into each kind, from a run over one copy of each.
    const fs::path reference = dir / "reference";
    fs::copy(originals, reference);
    ASSERT_EQ(Korvane({reference.string(), "-changer", "-c", "X"}).status, 0);
    std::map<std::string, std::pair<std::string, std::string>> contents; // extension: old, new
    for (const char* name : names) {
        const std::string old = ReadFile(originals / name), written = ReadFile(reference / name);
        ASSERT_NE(old, written) << name;
        contents[fs::path(name).extension().string()] = {old, written};
        for (const fs::path& folder : {originals, reference}) {
            SCOPED_TRACE((folder / name).string());
            int status = -1;
            ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -i " + Quote(folder / name) + " -f null -", &status);
            EXPECT_EQ(status, 0) << "ffmpeg does not decode it";
        }
    }
    const QJsonObject readBack = PythonJSON(kReadTitleAndArtist, reference);
    for (const char* name : names)
        EXPECT_EQ(readBack.value(QLatin1String(name)).toArray().at(0).toString(), "Old")
            << "mutagen does not read " << name;

    std::mt19937 random(std::random_device{}());
    for (const int signal : {SIGINT, SIGTERM, SIGINT, SIGTERM}) {
        const int after = std::uniform_int_distribution<int>(0, count / 3)(random);
        SCOPED_TRACE(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + " after " + std::to_string(after) +
                     " files");
        const fs::path music = dir / "music";
        fs::remove_all(music);
        fs::create_directories(music);
        std::set<std::string> songs;
        for (int i = 0; i < count; ++i) {
            char name[64];
            snprintf(name, sizeof name, "%02d Song %04d%s", i % 20, i, fs::path(names[i % 3]).extension().c_str());
            fs::copy_file(originals / names[i % 3], music / name);
            songs.insert(name);
        }
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t pid =
            Start({KORVANE_CLI_PATH, music.string(), "-changer", "-c", "X"}, {}, fds[1], dir / "interrupted.err");
        close(fds[1]);
        ASSERT_GT(pid, 0);
        std::string out;
        int seen = -1; // the banner comes first
        bool sent = false;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
            for (ssize_t i = 0; i < n; ++i)
                seen += buffer[i] == '\n';
            out.append(buffer, size_t(n));
            if (!sent && seen >= after) {
                kill(pid, signal);
                sent = true;
            }
        }
        close(fds[0]);
        EXPECT_EQ(Wait(pid), 128 + signal) << out;
        const std::vector<std::string> lines = LinesOf(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[MediaFileToolDataChanger] done. total errors = 0");
        const std::string changedPrefix = "[MediaFileToolDataChanger] changed: ";
        std::set<std::string> said;
        for (const std::string& line : lines)
            if (line.rfind(changedPrefix, 0) == 0)
                said.insert(line.substr(changedPrefix.size()));
        EXPECT_LT(said.size(), size_t(count)) << "the run was not stopped";
        EXPECT_EQ(Names(music), songs) << "a file beside the songs";
        for (const std::string& song : songs) {
            const auto& [old, written] = contents[fs::path(song).extension().string()];
            const std::string now = ReadFile(music / song);
            EXPECT_TRUE(now == (said.count(song) ? written : old)) << song << " is neither as it was nor as written";
        }
        EXPECT_NE(ReadFile(dir / "interrupted.err").find(signal == SIGINT ? "SIGINT" : "SIGTERM"), std::string::npos);
    }
}

// Runs korvane as Korvane does, with the writers' kill hook set: at the first time an update
// reaches `step`, the program raises `signal`.
Outcome KorvaneStoppedAt(const std::vector<std::string>& arguments, const char* step, int signal)
{
    setenv("KORVANE_UPDATE_KILL_STEP", step, 1);
    setenv("KORVANE_UPDATE_KILL_SIGNAL", std::to_string(signal).c_str(), 1);
    Outcome outcome = Korvane(arguments);
    unsetenv("KORVANE_UPDATE_KILL_STEP");
    unsetenv("KORVANE_UPDATE_KILL_SIGNAL");
    return outcome;
}

// The MD5 of a file's audio packets as ffmpeg copies them out (tags and headers left aside).
std::string AudioMD5(const fs::path& file)
{
    return ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0:a -c copy -f md5 -");
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGKILL";
    }
}

// Every step of every way a song is written (an Ogg file, always written anew; a FLAC file whose
// comment fits its padding, in place; one without padding, written anew; an MP3 file whose tag
// outgrows its room, written anew), each stopped there by SIGHUP, SIGINT or SIGTERM (the run
// finishes the song, prints its total and exits 128 + the signal) or killed by SIGKILL: the song
// is as it was or as written (the written one read by mutagen, its audio as before), whatever is
// left beside it is a marked temporary, and the next write of the song (in place or anew) leaves
// only the song and the user's own file named like a temporary, which it keeps as it was.
TEST(KorvaneEndings, ASignalOrAKillAtAnyStepOfAWriteLeavesTheSongWholeAndNoTemporaryBehind)
{
    if (!HavePeers(kMutagen) || !fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/metaflac"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg, /usr/bin/metaflac and /usr/bin/python3 with mutagen "
                        "(scripts/install-deps)";
    struct Song {
        const char* name;
        const char* codec;
        bool dropPadding;
        std::vector<const char*> steps;
    };
    const std::vector<const char*> anew = {"temp-created", "temp-written", "temp-synced", "rename", "renamed"};
    std::vector<const char*> grown = anew;
    grown.insert(grown.begin() + 1, "copying");
    const Song songs[] = {
        {"01 Song.ogg", "-c:a libvorbis", false, anew},
        {"02 In Place.flac", "-c:a flac", false, {"write", "written"}},
        {"03 Whole.flac", "-c:a flac", true, anew},
        {"04 Grown.mp3", "-c:a libmp3lame -b:a 32k -id3v2_version 3", false, grown},
    };
    const std::vector<std::string> change = {"-changer", "-c", "Written " + std::string(200, 'x')};
    TempDir dir;
    const fs::path originals = dir / "originals", once = dir / "once", twice = dir / "twice";
    for (const fs::path& folder : {originals, once, twice})
        fs::create_directories(folder);
    for (const Song& song : songs) {
        ASSERT_TRUE(MakeTone(originals / song.name, song.codec)) << song.name;
        if (song.dropPadding) {
            ASSERT_EQ(std::system(("/usr/bin/metaflac --remove --block-type=PADDING --dont-use-padding " +
                                   Quote(originals / song.name))
                                      .c_str()),
                      0);
        }
        fs::copy_file(originals / song.name, once / song.name);
        fs::copy_file(originals / song.name, twice / song.name);
    }
    // What a write makes of each song, and what a second write makes of that.
    std::vector<std::string> onceArguments = {once.string()}, twiceArguments = {twice.string()};
    onceArguments.insert(onceArguments.end(), change.begin(), change.end());
    twiceArguments.insert(twiceArguments.end(), change.begin(), change.end());
    ASSERT_EQ(Korvane(onceArguments).status, 0);
    ASSERT_EQ(Korvane(twiceArguments).status, 0);
    ASSERT_EQ(Korvane(twiceArguments).status, 0);
    const QJsonObject read = PythonJSON(kReadTitleAndArtist, once);
    for (const Song& song : songs) {
        SCOPED_TRACE(song.name);
        EXPECT_NE(ReadFile(once / song.name), ReadFile(originals / song.name));
        EXPECT_EQ(read.value(QLatin1String(song.name)).toArray().at(0).toString(), "Old") << "mutagen does not read it";
        const std::string audio = AudioMD5(originals / song.name);
        EXPECT_NE(audio, "");
        EXPECT_EQ(AudioMD5(once / song.name), audio);
        EXPECT_EQ(AudioMD5(twice / song.name), audio);
    }

    const fs::path music = dir / "music";
    for (const Song& song : songs) {
        const std::string old = ReadFile(originals / song.name), written = ReadFile(once / song.name),
                          again = ReadFile(twice / song.name);
        // A file of the user's that only looks like a temporary of the song.
        const std::string usersOwn = "." + std::string(song.name) + "-99999-1a2b3c4d";
        for (const char* step : song.steps) {
            for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGKILL}) {
                SCOPED_TRACE(std::string(song.name) + " at " + step + " by " + SignalName(signal));
                fs::remove_all(music);
                fs::create_directories(music);
                fs::copy_file(originals / song.name, music / song.name);
                WriteFile(music / usersOwn, "the user's own");
                std::vector<std::string> arguments = {music.string()};
                arguments.insert(arguments.end(), change.begin(), change.end());
                const Outcome stopped = KorvaneStoppedAt(arguments, step, signal);
                const std::string now = ReadFile(music / song.name);
                if (signal == SIGKILL) {
                    ASSERT_EQ(stopped.status, 1000 + SIGKILL) << "the write never reached the step";
                    EXPECT_TRUE(now == old || now == written) << "neither as it was nor as written";
                    // Whatever else the kill left is a temporary, named and marked as one.
                    for (const std::string& name : Names(music)) {
                        if (name != song.name && name != usersOwn) {
                            EXPECT_TRUE(korvane::tags::IsUpdateTemporary((music / name).string()))
                                << name << " is left unmarked";
                        }
                    }
                } else {
                    EXPECT_EQ(stopped.status, 128 + signal) << stopped.out << stopped.err;
                    EXPECT_EQ(LastLine(stopped.out), "[MediaFileToolDataChanger] done. total errors = 0");
                    EXPECT_NE(stopped.err.find(SignalName(signal)), std::string::npos) << stopped.err;
                    EXPECT_TRUE(now == written) << "the song in hand was not finished";
                    EXPECT_EQ(Names(music), (std::set<std::string>{song.name, usersOwn}));
                }
                // The next write of the song, in place or anew.
                const Outcome next = Korvane(arguments);
                EXPECT_EQ(next.status, 0) << next.out << next.err;
                EXPECT_EQ(Names(music), (std::set<std::string>{song.name, usersOwn}));
                const std::string after = ReadFile(music / song.name);
                EXPECT_TRUE(after == written || after == again) << "the next write did not write the song";
                EXPECT_EQ(ReadFile(music / usersOwn), "the user's own");
                // Nor is the song itself left marked as a temporary.
                char mark[128];
                EXPECT_LT(
                    lgetxattr((music / song.name).c_str(), korvane::tags::kUpdateTempAttribute, mark, sizeof mark), 0);
            }
        }
    }
}

// On a file system that keeps no extended attributes (vfat, exFAT, NFSv3; here a FUSE pass-through
// that refuses them), nothing marks a temporary: a run killed while it writes a song anew leaves
// its copy in sight, and no later write removes any file for its name alone, neither that copy nor
// the user's own files of that shape (a dated copy, one named by a process that is gone).
TEST(KorvaneEndings, OnADiskWithoutMarksNoFileIsRemovedForItsName)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    const fs::path music = passthroughfs::MakeMountFolders(dir.path());
    passthroughfs::PassThroughMount mount(dir / "root", music, passthroughfs::Options::WithoutXattrs());
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    ASSERT_TRUE(MakeTone(music / "song.ogg", "-c:a libvorbis"));
    const std::set<std::string> usersOwn = {"song.ogg-20241201-1", "song.ogg-99999-1a2b3c", ".song.ogg-99999-1a2b3c4d"};
    for (const std::string& name : usersOwn)
        WriteFile(music / name, "the user's own " + name);
    const Outcome killed = KorvaneStoppedAt({music.string(), "-changer", "-t", "Killed"}, "temp-written", SIGKILL);
    ASSERT_EQ(killed.status, 1000 + SIGKILL);
    const std::set<std::string> left = Names(music);
    EXPECT_EQ(left.size(), usersOwn.size() + 2) << "the killed run left no copy in sight";

    const Outcome next = Korvane({(music / "song.ogg").string(), "-changer", "-t", "Next"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(Names(music), left) << "a file was removed for its name alone";
    for (const std::string& name : usersOwn)
        EXPECT_EQ(ReadFile(music / name), "the user's own " + name);
}

// A song another program is still writing (an encoder fed through a pipe, which keeps its output
// open until the pipe ends), MP3, Ogg and FLAC, and an empty MP3 file: korvane writes none of them
// (an error line for each, exit status 1), the library says why in words ("another program is
// writing it", "the file is empty"), and each encoder's output is whole when it ends: the audio
// the same encoder makes of the same sound untouched.
TEST(KorvaneEndings, ASongAnotherProgramIsWritingAndAnEmptyFileAreNotWritten)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    // Four seconds of a tone as raw samples, the encoders' input (an encoder fed through a pipe
    // starts its output once it has read about two seconds, an Ogg muxer its first audio page
    // after about three).
    const fs::path sound = dir / "sound.raw";
    ASSERT_EQ(std::system(
                  ("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=4 -f s16le -ac 1 -ar 44100 -y " + Quote(sound))
                      .c_str()),
              0);
    const std::string samples = ReadFile(sound);
    const std::string input = "-f s16le -ac 1 -ar 44100 -i ";
    const std::string output = " -flush_packets 1 -y ";
    const std::pair<const char*, const char*> rips[] = {
        {"rip.mp3", "-c:a libmp3lame -b:a 64k"},
        {"rip.ogg", "-c:a libvorbis"},
        {"rip.flac", "-c:a flac"},
    };
    const fs::path reference = dir / "reference";
    fs::create_directories(reference);
    for (const auto& [name, codec] : rips) {
        SCOPED_TRACE(name);
        ASSERT_EQ(std::system(("/usr/bin/ffmpeg -nostdin -v error " + input + Quote(sound) + " " + codec + output +
                               Quote(reference / name))
                                  .c_str()),
                  0);
        const fs::path music = dir / "music";
        fs::remove_all(music);
        fs::create_directories(music);
        const fs::path rip = music / name;
        int feed[2];
        ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
        posix_spawn_file_actions_adddup2(&actions, devNull, 1);
        posix_spawn_file_actions_adddup2(&actions, devNull, 2);
        const std::string command =
            "/usr/bin/ffmpeg -nostdin -v error " + input + "pipe:0 " + codec + output + Quote(rip);
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t encoder = -1;
        ASSERT_EQ(posix_spawn(&encoder, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(feed[0]);
        close(devNull);
        // Three quarters of the sound; then the encoder has written the start of its output.
        const size_t first = samples.size() / 4 * 3;
        ASSERT_EQ(korvane::tags::WriteAll(feed[1], samples.data(), first), 0);
        struct stat st {
        };
        for (int status = 0;
             (stat(rip.c_str(), &st) != 0 || st.st_size < 4096) && waitpid(encoder, &status, WNOHANG) == 0;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(st.st_size, 4096) << "the encoder ended early";

        const Outcome run = Korvane({music.string(), "-changer", "-t", "Too Early"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(LinesOf(run.out),
                  (std::vector<std::string>{"[Korvane]", std::string("[MediaFileToolDataChanger] error: ") + name,
                                            "[MediaFileToolDataChanger] done. total errors = 1"}));
        EXPECT_NE(run.err.find(name + std::string(" was not written: Another program has the file open for writing")),
                  std::string::npos)
            << run.err;
        // The library's own answer, and its words.
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(rip.c_str(), &ref), 0);
        EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Too Early"), 0);
        EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), kBeingWrittenErr);
        MediaFileClose(ref);
        EXPECT_STREQ(StatusCauseKey(kBeingWrittenErr, StatusCauseUse::kFile), "kStatusCauseBeingWrittenKey");

        ASSERT_EQ(korvane::tags::WriteAll(feed[1], samples.data() + first, samples.size() - first), 0);
        close(feed[1]);
        int status = -1;
        ASSERT_EQ(waitpid(encoder, &status, 0), encoder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string audio = AudioMD5(reference / name);
        EXPECT_NE(audio, "");
        EXPECT_EQ(AudioMD5(rip), audio) << "the encoder's output is not whole";
    }

    // An empty file is no song.
    const fs::path empty = dir / "empty" / "empty.mp3";
    fs::create_directories(empty.parent_path());
    WriteFile(empty, "");
    const Outcome run = Korvane({empty.parent_path().string(), "-changer", "-t", "Nothing"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), "[MediaFileToolDataChanger] done. total errors = 1");
    EXPECT_NE(run.err.find("empty.mp3 was not written: The file is empty"), std::string::npos) << run.err;
    EXPECT_EQ(fs::file_size(empty), 0u);
    MP3Tag* tag = nullptr;
    ASSERT_EQ(MP3GetTagFromPath(empty.c_str(), kMediaFileOpenAllowUntagged, &tag), 0);
    EXPECT_EQ(MP3SetStringByID(tag, kMediaFileDataIDTitle, "Nothing"), 0);
    EXPECT_EQ(MP3SetTagFromPath(empty.c_str(), kMediaFileUpdateID3v23, tag), kEmptyFileErr);
    MP3FreeTag(tag);
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_STREQ(StatusCauseKey(kEmptyFileErr, StatusCauseUse::kFile), "kStatusCauseEmptyFileKey");
    MediaFileUtilitiesFinalize();
}

// An Ogg song cut short inside its audio (a download that stopped) is written with every byte it
// had after its header pages, its change told: the same bytes as the whole song given the same
// change and then cut where the short one ends.
TEST(KorvaneEndings, AnOggCutShortInItsAudioIsWrittenWithItsLastBytes)
{
    if (!HavePeers(kMutagen) || !fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/python3 with mutagen (scripts/install-deps)";
    TempDir dir;
    const fs::path whole = dir / "whole" / "song.ogg", cut = dir / "cut" / "song.ogg";
    fs::create_directories(whole.parent_path());
    fs::create_directories(cut.parent_path());
    int status = -1;
    ifftest::RunCommand(
        "/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=12 -c:a libvorbis -metadata title=Old -y " + Quote(whole),
        &status);
    ASSERT_EQ(status, 0);
    const std::string bytes = ReadFile(whole);
    const std::string start = bytes.substr(0, bytes.size() / 3 * 2);
    WriteFile(cut, start);
    const std::string audio = AudioMD5(cut);
    ASSERT_NE(audio, "");
    for (const fs::path& song : {whole, cut}) {
        const Outcome run = Korvane({song.string(), "-changer", "-a", "X"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(LinesOf(run.out),
                  (std::vector<std::string>{"[Korvane]", "[MediaFileToolDataChanger] changed: song.ogg",
                                            "[MediaFileToolDataChanger] done. total errors = 0"}));
        EXPECT_EQ(run.err, "");
    }
    const std::string tagged = ReadFile(whole);
    const long grown = long(tagged.size()) - long(bytes.size());
    EXPECT_EQ(ReadFile(cut), tagged.substr(0, size_t(long(start.size()) + grown)));
    EXPECT_EQ(AudioMD5(cut), audio);
    EXPECT_EQ(PythonJSON(kReadTitleAndArtist, cut.parent_path()).value("song.ogg").toArray().at(1).toString(), "X");
}

// A signal that was ignored when korvane started (nohup, a script's `&`) stays ignored: the run
// goes on to its end. Not ignored, the same signal stops it after the file in hand. The signal
// comes from the writers' step hook, at the first song's new copy.
TEST(KorvaneEndings, ASignalIgnoredAtTheStartIsStillIgnored)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    const fs::path originals = dir / "originals";
    fs::create_directories(originals);
    for (const auto& [name, codec] : kKinds)
        ASSERT_TRUE(MakeTone(originals / name, codec)) << name;
    // A title too long for any song's room: every song is written anew, through "temp-written".
    const std::string title(20000, 'x');
    for (const int signal : {SIGHUP, SIGINT}) {
        for (const bool ignored : {true, false}) {
            SCOPED_TRACE(std::string(SignalName(signal)) + (ignored ? " ignored at the start" : " handled"));
            const fs::path music = dir / "music";
            fs::remove_all(music);
            fs::copy(originals, music);
            // nohup ignores SIGHUP; a shell's `trap ""` ignores a signal for the program it runs.
            std::vector<std::string> prefix;
            if (ignored && signal == SIGHUP)
                prefix = {"/usr/bin/nohup"};
            else if (ignored)
                prefix = {"/bin/sh", "-c", "trap '' INT; exec \"$@\"", "sh"};
            setenv("KORVANE_UPDATE_KILL_STEP", "temp-written", 1);
            setenv("KORVANE_UPDATE_KILL_SIGNAL", std::to_string(signal).c_str(), 1);
            const Outcome run = Korvane({music.string(), "-changer", "-t", title}, dir.path(), prefix);
            unsetenv("KORVANE_UPDATE_KILL_STEP");
            unsetenv("KORVANE_UPDATE_KILL_SIGNAL");
            size_t changed = 0;
            for (const std::string& line : LinesOf(run.out))
                changed += line.rfind("[MediaFileToolDataChanger] changed: ", 0) == 0;
            if (ignored) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                EXPECT_EQ(changed, std::size(kKinds)) << run.out;
                EXPECT_EQ(run.err.find("stopped by"), std::string::npos) << run.err;
            } else {
                EXPECT_EQ(run.status, 128 + signal) << run.out << run.err;
                EXPECT_EQ(changed, 1u) << "the file in hand is finished, the others not begun: " << run.out;
                EXPECT_NE(run.err.find(std::string("stopped by ") + SignalName(signal)), std::string::npos) << run.err;
            }
        }
    }
}

// A song whose every read the disk interrupts (a share that hangs, interrupted at each signal that
// reaches the reader), read by the Data Changer or the Finder, beside a song whose reads are served:
// SIGINT, SIGTERM or SIGHUP sent once the pass-through has interrupted the run's reads of it ends the
// run as a signal does (128 + the signal, the total line with no error, the signal named), the song
// byte for byte as it was, the other song as it was or as the run writes it, nothing beside them.
TEST(KorvaneEndings, ASignalEndsAReadThatIsInterruptedEveryTime)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    struct Tool {
        std::vector<std::string> arguments;
        const char* name;
    };
    const Tool tools[] = {
        {{"-changer", "-t", "Stopped"}, "MediaFileToolDataChanger"},
        {{"-finder", "-t", "Old"}, "MediaFileToolFinder"},
    };
    TempDir dir;
    const fs::path originals = dir / "originals", written = dir / "written";
    fs::create_directories(originals);
    // The song the disk keeps interrupting comes first in the run, so that it is the file in hand
    // when the signal comes (the Finder reads the files after it ahead, on threads of its own).
    ASSERT_TRUE(MakeTone(originals / "song.mp3", "-c:a libmp3lame -b:a 32k -id3v2_version 3")) << "song.mp3";
    ASSERT_TRUE(MakeTone(originals / "tail.flac", "-c:a flac")) << "tail.flac";
    // What the Data Changer writes into the other song.
    fs::copy(originals, written);
    ASSERT_EQ(Korvane({(written / "tail.flac").string(), "-changer", "-t", "Stopped"}).status, 0);
    const std::string song = ReadFile(originals / "song.mp3"), other = ReadFile(originals / "tail.flac"),
                      otherWritten = ReadFile(written / "tail.flac");
    for (const Tool& tool : tools) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(tool.name) + " stopped by " + SignalName(signal));
            const fs::path folder = dir / "run", root = folder / "root";
            fs::remove_all(folder);
            fs::create_directories(folder);
            const fs::path music = passthroughfs::MakeMountFolders(folder);
            fs::copy(originals, root);
            passthroughfs::PassThroughMount mount(root, music,
                                                  passthroughfs::Options::InterruptingEveryReadOf("song.mp3"));
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
            std::vector<std::string> command = {KORVANE_CLI_PATH, music.string()};
            command.insert(command.end(), tool.arguments.begin(), tool.arguments.end());
            const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const pid_t pid = Start(command, {}, out, folder / "err");
            close(out);
            ASSERT_GT(pid, 0);
            // The run is in the read the disk keeps interrupting: it asked again after the first.
            const bool inTheRead = mount.waitForInterruptedReads(2);
            kill(pid, signal);
            const int status = Wait(pid);
            ASSERT_TRUE(inTheRead) << "the pass-through ended before it interrupted a read";
            const std::string said = ReadFile(folder / "out"), err = ReadFile(folder / "err");
            EXPECT_EQ(status, 128 + signal) << said << err;
            EXPECT_EQ(LastLine(said), std::string("[") + tool.name + "] done. total errors = 0") << said;
            EXPECT_EQ(said.find("song.mp3"), std::string::npos) << said;
            EXPECT_NE(err.find(std::string("stopped by ") + SignalName(signal)), std::string::npos) << err;
            EXPECT_NE(err.find("song.mp3"), std::string::npos) << "the song left as it was is not named: " << err;
            EXPECT_EQ(ReadFile(root / "song.mp3"), song);
            const std::string otherNow = ReadFile(root / "tail.flac");
            EXPECT_TRUE(otherNow == other || otherNow == otherWritten) << "neither as it was nor as written";
            EXPECT_EQ(Names(root), (std::set<std::string>{"song.mp3", "tail.flac"}));
        }
    }
}

// An option given twice in option position refuses the line before any file is opened, naming
// the option; a value that spells an option is a value.
TEST(KorvaneEndings, AnOptionGivenTwiceRefusesTheLine)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    const fs::path song = dir / "song.mp3";
    ASSERT_TRUE(MakeTone(song, kKinds[0].second));
    const std::string before = ReadFile(song);
    const struct {
        std::vector<std::string> options;
        const char* option;
    } cases[] = {
        {{"-t", "Typo", "-t", "Fixed"}, "-t"}, {{"-y", "1", "-y", "2"}, "-y"},
        {{"-v", "2.3", "-v", "2.4"}, "-v"},    {{"-ignore", "-t", "A", "-ignore"}, "-ignore"},
        {{"-t", "A", "-changer"}, "-changer"}, {{"-#", "1", "-t", "-#", "-#", "2"}, "-#"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {song.string(), "-changer"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.option);
        const Outcome run = Korvane(arguments);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_EQ(LinesOf(run.err).at(0), "korvane: " + std::string(c.option) +
                                              " is given twice (each option goes on the line once); nothing was done.");
        EXPECT_EQ(ReadFile(song), before) << "the file was opened";
    }
    // "-t -t": the title is "-t".
    const Outcome run = Korvane({song.string(), "-changer", "-t", "-t"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(ReadFile(song), before);
    // "-h" anywhere still prints the usage text.
    EXPECT_EQ(Korvane({song.string(), "-changer", "-t", "A", "-t", "B", "-h"}).status, 0);
}

// Every file korvane could not change gets one line on standard error with its true cause, no
// placeholder left: a table of refusals, each with its exact line. The cases that need another
// user or a mount run as root only.
TEST(KorvaneEndings, EveryFileNotChangedIsToldWithItsCause)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    const fs::path originals = dir / "originals";
    fs::create_directories(originals);
    const std::pair<const char*, const char*> kinds[] = {
        {"song.mp3", "-c:a libmp3lame -b:a 32k -id3v2_version 3"},
        {"song.flac", "-c:a flac"},
        {"song.ogg", "-c:a libvorbis"},
        {"song.m4a", "-c:a aac -b:a 32k"},
        {"song.wav", "-c:a pcm_s16le"},
        {"song.aiff", "-c:a pcm_s16be"},
    };
    for (const auto& [name, codec] : kinds)
        ASSERT_TRUE(MakeTone(originals / name, codec)) << name;
    const std::string kNoPermission = "You do not have permission to change the file.";
    const std::string kReadOnly = "The disk or file system holding the file is read-only.";
    const std::string kEmpty = "The file is empty: it holds nothing.";
    const std::string kOpenForWriting = "Another program has the file open for writing. Try again once that program "
                                        "has closed it.";
    const bool root = geteuid() == 0;
    std::string why;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path forNobody = root ? KorvaneForNobody(dir / "bin", &why) : fs::path();
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::string longTitle(20000, 'x');

    // Runs korvane over `file` with `options`: the run fails with one error line and the file is
    // as it was; the line on standard error is returned.
    const auto refusal = [&](const fs::path& file, std::vector<std::string> options, bool nobody = false) {
        const std::string before = ReadFile(file);
        options.insert(options.begin(), file.string());
        const Outcome run = nobody ? Korvane(options, {}, asNobody, forNobody) : Korvane(options);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(ReadFile(file), before) << file << " was written";
        EXPECT_EQ(run.err.find("%1"), std::string::npos) << run.err;
        const std::vector<std::string> lines = LinesOf(run.err);
        EXPECT_EQ(lines.size(), 1u) << run.err;
        return lines.empty() ? std::string() : lines[0];
    };
    const auto line = [](const fs::path& file, const std::string& cause, const char* verb = " was not written: ") {
        return "korvane: " + file.string() + verb + cause;
    };

    for (const auto& [name, codec] : kinds) {
        SCOPED_TRACE(name);
        const fs::path folder = dir / (std::string("case-") + name);
        fs::create_directories(folder);
        const fs::path file = folder / name;

        // An empty file; a file another program has open for writing, empty or with only the
        // start of its song (a WAVE's, AIFF's or MP4's header does not read yet); a file a program
        // holds open for reading and writing without writing it.
        WriteFile(file, "");
        EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}), line(file, kEmpty));
        {
            const int writer = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}), line(file, kOpenForWriting));
            const std::string song = ReadFile(originals / name);
            const std::string start = song.substr(0, song.size() / 3);
            ASSERT_EQ(korvane::tags::WriteAll(writer, start.data(), start.size()), 0);
            EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}), line(file, kOpenForWriting));
            close(writer);
        }
        fs::copy_file(originals / name, file, fs::copy_options::overwrite_existing);
        {
            const int holder = open(file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}), line(file, kOpenForWriting));
            close(holder);
        }
        if (!root)
            continue;
        // A read-only file of another user; a file of another owner that the user may write (by
        // its group) but that must be written anew; a file that may be written in a folder that
        // takes no new file; a read-only file system.
        if (forNobody.empty()) {
            std::cout << "[  SKIPPED ] " << why << std::endl;
            continue;
        }
        fs::permissions(folder, fs::perms(0755));
        fs::permissions(file, fs::perms(0644));
        EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}, true), line(file, kNoPermission));
        fs::permissions(file, fs::perms(0600));
        EXPECT_EQ(refusal(file, {"-finder", "-t", "New"}, true),
                  line(file, "You do not have permission to read the file.", " could not be read: "));
        EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}, true), line(file, kNoPermission));
        ASSERT_EQ(chown(file.c_str(), 0, 65534), 0);
        fs::permissions(file, fs::perms(0664));
        fs::permissions(folder, fs::perms(0777));
        EXPECT_EQ(refusal(file, {"-changer", "-t", longTitle}, true),
                  line(file, "This change needs a new copy of the file, and the copy cannot be given the file’s "
                             "owner “root”: only that user (or the administrator) may make it."));
        fs::permissions(folder, fs::perms(0755));
        fs::permissions(file, fs::perms(0666));
        EXPECT_EQ(refusal(file, {"-changer", "-t", longTitle}, true),
                  line(file, "You may change the file, but not add files to its folder “" + folder.string() +
                                 "”, and this change needs a new copy of the file made there."));
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
                EXPECT_EQ(refusal(file, {"-changer", "-t", "New"}), line(file, kReadOnly));
            else
                ADD_FAILURE() << "the bind mount could not be made read-only: " << std::strerror(errno);
            umount2(folder.c_str(), MNT_DETACH);
        }
    }

    // A number the file's tag cannot hold, by its field; files of no kind this program reads, for
    // both tools.
    const fs::path mp3 = dir / "numbers" / "song.mp3";
    fs::create_directories(mp3.parent_path());
    fs::copy_file(originals / "song.mp3", mp3);
    EXPECT_EQ(refusal(mp3, {"-changer", "-#", "-3", "-D", "-1"}),
              line(mp3, "its tag cannot hold the track number -3 (-#) and the total of disks -1 (-D)."));
    const fs::path notes = dir / "other" / "notes.txt", cover = dir / "other" / "cover.jpg";
    fs::create_directories(notes.parent_path());
    WriteFile(notes, "Side A\n");
    WriteFile(cover, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22));
    const fs::path emptyFLAC = dir / "other" / "empty.flac";
    WriteFile(emptyFLAC, "");
    for (const char* tool : {"-changer", "-finder"}) {
        const char* verb = tool[1] == 'c' ? " was not written: " : " could not be read: ";
        EXPECT_EQ(refusal(emptyFLAC, {tool, "-t", "New"}), line(emptyFLAC, kEmpty, verb));
        EXPECT_EQ(refusal(notes, {tool, "-t", "New"}),
                  line(notes, "It is not a media file: this program reads no tags from a file of this kind.", verb));
        EXPECT_EQ(refusal(cover, {tool, "-t", "New"}),
                  line(cover, "The picture holds no camera (EXIF) data, the only tags this program reads in a picture.",
                       verb));
    }
    // Pictures and movies, and text files under their names, are read but never written.
    if (!HavePictureTools()) {
        std::cout << "[  SKIPPED ] pictures and movies: no /usr/bin/exiftool" << std::endl;
        return;
    }
    const fs::path pictures = dir / "pictures";
    fs::create_directories(pictures);
    ASSERT_TRUE(MakePicturesAndMovies(pictures));
    for (const std::string& name : PictureAndMovieNames())
        EXPECT_EQ(refusal(pictures / name, {"-changer", "-t", "New"}),
                  line(pictures / name, "It is a picture or a movie: pictures and movies are read, never written."));
}

// A folder of pictures and movies (and text files under their names) beside a song, under
// "-changer": no picture or movie is "changed", each keeps every byte and gets an error line with
// its cause, exit status 1; with "-ignore" only the song is changed and nothing else is said,
// exit status 0. The Finder still reads them: only the JPEG without camera data is its error.
TEST(KorvaneEndings, PicturesAndMoviesAreNeverChanged)
{
    if (!HavePictureTools())
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and /usr/bin/exiftool (scripts/install-deps)";
    TempDir dir;
    const fs::path album = dir / "Album";
    fs::create_directories(album);
    ASSERT_TRUE(MakePicturesAndMovies(album));
    ASSERT_TRUE(MakeTone(album / "song.mp3", kKinds[0].second));
    std::vector<std::string> pictures = PictureAndMovieNames();
    pictures.push_back(kPlainPictureName);
    const auto picturesNow = [&] {
        auto entries = Snapshot(album);
        entries.erase("song.mp3");
        return entries;
    };
    const auto before = picturesNow();
    ASSERT_EQ(before.size(), pictures.size());
    // The names after each verb of standard output.
    const auto said = [](const Outcome& run, const std::string& verb) {
        std::set<std::string> names;
        for (const std::string& each : LinesOf(run.out))
            if (const size_t at = each.find("] " + verb); at != std::string::npos)
                names.insert(each.substr(at + 2 + verb.size()));
        return names;
    };

    Outcome run = Korvane({album.string(), "-changer", "-a", "X"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(said(run, "changed: "), std::set<std::string>{"song.mp3"});
    EXPECT_EQ(said(run, "error: "), std::set<std::string>(pictures.begin(), pictures.end()));
    EXPECT_EQ(LastLine(run.out), "[MediaFileToolDataChanger] done. total errors = " + std::to_string(pictures.size()));
    std::set<std::string> causes;
    for (const std::string& name : PictureAndMovieNames())
        causes.insert("korvane: " + (album / name).string() +
                      " was not written: It is a picture or a movie: pictures and movies are read, never written.");
    causes.insert("korvane: " + (album / kPlainPictureName).string() +
                  " was not written: The picture holds no camera (EXIF) data, the only tags this program reads in a "
                  "picture.");
    const std::vector<std::string> errorLines = LinesOf(run.err);
    EXPECT_EQ(std::set<std::string>(errorLines.begin(), errorLines.end()), causes) << run.err;
    EXPECT_EQ(picturesNow(), before);

    run = Korvane({album.string(), "-changer", "-a", "Y", "-ignore"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(said(run, "changed: "), std::set<std::string>{"song.mp3"});
    EXPECT_EQ(said(run, "error: "), std::set<std::string>());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LastLine(run.out), "[MediaFileToolDataChanger] done. total errors = 0");
    EXPECT_EQ(picturesNow(), before);

    run = Korvane({album.string(), "-finder", "-a", "Y"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(said(run, "found: "), std::set<std::string>{"song.mp3"});
    EXPECT_EQ(said(run, "error: "), std::set<std::string>{kPlainPictureName});
    EXPECT_EQ(picturesNow(), before);
}

// Files that do not read as the songs their names say, each told by what is wrong with it: cut
// short, of another kind, over the size the MP4 reader takes (or would be after the change), with a
// size of a form not read, a file whose new copy cannot keep its group, a folder named in a cause
// written as the path beside it; a read the disk fails is still told as the disk's. Each file stays
// byte for byte as it was.
TEST(KorvaneEndings, FilesThatDoNotReadAsTheirKindAreToldWhy)
{
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path originals = dir / "originals";
    fs::create_directories(originals);
    for (const auto& [name, codec] : {std::pair<const char*, const char*>{"song.m4a", "-c:a aac -b:a 32k"},
                                      {"song.mp3", "-c:a libmp3lame -b:a 32k -id3v2_version 3"},
                                      {"bare.mp3", "-c:a libmp3lame -b:a 32k -map_metadata -1 -id3v2_version 0"},
                                      {"song.flac", "-c:a flac"},
                                      {"song.ogg", "-c:a libvorbis"}})
        ASSERT_TRUE(MakeTone(originals / name, codec)) << name;
    const std::string m4a = ReadFile(originals / "song.m4a");
    const std::string flac = ReadFile(originals / "song.flac");
    ASSERT_EQ(flac.compare(0, 4, "fLaC"), 0);
    // Where the FLAC file's second metadata block (after the 34-byte stream information) ends.
    const size_t secondBlockEnd = 42 + 4 + ((uint8_t(flac[43]) << 16) | (uint8_t(flac[44]) << 8) | uint8_t(flac[45]));
    ASSERT_LT(secondBlockEnd, flac.size());
    const std::string html = "<html><body>502 Bad Gateway</body></html>\n";
    const auto bigEndian32 = [](uint64_t n) {
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    };
    const fs::path files = dir / "files";
    fs::create_directories(files);

    const std::string kCutShort = "The file is cut short or damaged: it does not read as a file of its kind.";
    const std::string kWrongType = "The file is not of the type its name says it is.";
    const struct {
        const char* name;
        std::string bytes;
        std::string cause;
        bool searchReadsIt = false; // the MP3 reader takes any file as a song without tags
    } kRows[] = {
        {"half.m4a", m4a.substr(0, m4a.size() / 2), kCutShort},
        {"mp3.m4a", ReadFile(originals / "song.mp3"), kWrongType},
        {"cut.flac", flac.substr(0, secondBlockEnd - 5), kCutShort},
        {"page.mp3", html, kWrongType, true},
        {"page.wav", html, kWrongType},
        {"page.jpg", html, kWrongType},
        {"empty.jpg", "", "The file is empty: it holds nothing."},
        // An atom of 64-bit size (size field 1, then the size in 8 bytes) after the song's atoms.
        {"large-sizes.m4a", m4a + bigEndian32(1) + "free" + bigEndian32(0) + bigEndian32(16),
         "The file gives a size in 64-bit form, which this program does not read in a file of its kind."},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const fs::path file = files / row.name;
        WriteFile(file, row.bytes);
        for (const char* tool : {"-changer", "-finder"}) {
            const Outcome run = Korvane({file.string(), tool, "-a", "X"});
            const bool read = tool[1] == 'f' && row.searchReadsIt;
            EXPECT_EQ(run.status, read ? 0 : 1) << run.out << run.err;
            EXPECT_EQ(run.err, read ? std::string()
                                    : "korvane: " + file.string() +
                                          (tool[1] == 'c' ? " was not written: " : " could not be read: ") + row.cause +
                                          "\n");
            EXPECT_EQ(ReadFile(file), row.bytes) << "written";
        }
    }

    // An untagged song of its kind is read without a word.
    const Outcome bare = Korvane({(originals / "bare.mp3").string(), "-finder", "-a", "X"});
    EXPECT_EQ(bare.status, 0) << bare.out << bare.err;
    EXPECT_EQ(bare.err, "");

    // An M4A file of 2,147,487,744 bytes (a free atom of 64-bit size makes up the rest, its blocks
    // left unwritten), and one just under the MP4 size limit that a longer artist would take past it.
    const auto sparse = [&](const fs::path& file, const std::string& start, uint64_t size) {
        WriteFile(file, start);
        ASSERT_EQ(truncate(file.c_str(), off_t(size)), 0);
    };
    const uint64_t kLimit = 0x7FFFFFFE;
    const fs::path big = files / "big.m4a", near = files / "near.m4a";
    const std::string bigStart = m4a + bigEndian32(1) + "free" + bigEndian32(0) + bigEndian32(2147487744u - m4a.size());
    const std::string nearStart = m4a + bigEndian32(kLimit - 4 - m4a.size()) + "free";
    sparse(big, bigStart, 2147487744u);
    sparse(near, nearStart, kLimit - 4);
    const auto startOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string start(65536, '\0');
        in.read(start.data(), std::streamsize(start.size()));
        return start;
    };
    const std::string bigBefore = startOf(big), nearBefore = startOf(near);
    ASSERT_EQ(bigBefore.compare(0, bigStart.size(), bigStart), 0);
    const Outcome tooLarge = Korvane({big.string(), "-changer", "-a", "X"});
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_EQ(tooLarge.err, "korvane: " + big.string() +
                                " was not written: The file is larger than this program reads in a file of its kind "
                                "(2,147,483,646 bytes at most).\n");
    const Outcome wouldBe = Korvane({near.string(), "-changer", "-a", std::string(300, 'A')});
    EXPECT_EQ(wouldBe.status, 1);
    EXPECT_EQ(wouldBe.err, "korvane: " + near.string() +
                               " was not written: With this change the file would be larger than this program writes "
                               "in a file of its kind (2,147,483,646 bytes at most).\n");
    EXPECT_EQ(fs::file_size(big), 2147487744u);
    EXPECT_EQ(fs::file_size(near), kLimit - 4);
    EXPECT_EQ(startOf(big), bigBefore);
    EXPECT_EQ(startOf(near), nearBefore);
    fs::remove(big);
    fs::remove(near);

    // A read the disk fails (past the first KiB) is the disk's.
    {
        fs::create_directories(dir / "failing");
        const fs::path mountPoint = passthroughfs::MakeMountFolders(dir / "failing");
        fs::copy_file(originals / "song.m4a", dir / "failing" / "root" / "song.m4a");
        passthroughfs::PassThroughMount mount(dir / "failing" / "root", mountPoint,
                                              passthroughfs::Options::FailingReadsPast(1024));
        if (mount.mounted()) {
            const fs::path file = mountPoint / "song.m4a";
            const Outcome run = Korvane({file.string(), "-changer", "-a", "X"});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "korvane: " + file.string() +
                                   " was not written: The disk, or the connection to it, failed a read of the file.\n");
        } else {
            std::cout << "[  SKIPPED ] the failing read: no FUSE mount here" << std::endl;
        }
    }

    // As the user nobody: an Ogg file of nobody's own in the group root, which a new copy cannot
    // keep; Oggs nobody may write in folders nobody may not add to, whose names hold a byte that is
    // not UTF-8 and a new-line: each named as the path on the same line is.
    if (geteuid() != 0)
        return;
    std::string why;
    const fs::path forNobody = KorvaneForNobody(dir / "bin", &why);
    if (forNobody.empty()) {
        std::cout << "[  SKIPPED ] " << why << std::endl;
        return;
    }
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto asNobodyRun = [&](const fs::path& file) {
        const std::string before = ReadFile(file);
        const Outcome run = Korvane({file.string(), "-changer", "-a", "X"}, {}, asNobody, forNobody);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(ReadFile(file), before) << file << " was written";
        return run.err;
    };
    const fs::path grouped = dir / "grouped";
    fs::create_directories(grouped);
    fs::permissions(grouped, fs::perms(0777));
    const fs::path ogg = grouped / "song.ogg";
    fs::copy_file(originals / "song.ogg", ogg);
    ASSERT_EQ(chown(ogg.c_str(), 65534, 0), 0);
    fs::permissions(ogg, fs::perms(0664));
    EXPECT_EQ(asNobodyRun(ogg), "korvane: " + ogg.string() +
                                    " was not written: This change needs a new copy of the file, and the copy cannot "
                                    "be given the file’s group “root”: only a member of that group (or the "
                                    "administrator) may give it.\n");
    for (const auto& [folderName, shown] : {std::pair<std::string, std::string>{"caf\xE9", "caf\xE9"},
                                            {"two\nlines\tand tab", "two\\nlines\\tand tab"}}) {
        const fs::path folder = dir / folderName;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        const fs::path file = folder / "song.ogg";
        fs::copy_file(originals / "song.ogg", file);
        fs::permissions(file, fs::perms(0666));
        const std::string shownFolder = (dir / shown).string();
        EXPECT_EQ(asNobodyRun(file), "korvane: " + shownFolder +
                                         "/song.ogg was not written: You may change the file, "
                                         "but not add files to its folder “" +
                                         shownFolder + "”, and this change needs a new copy of the file made there.\n");
    }
}

} // namespace endings
} // namespace korvane::test::cli
