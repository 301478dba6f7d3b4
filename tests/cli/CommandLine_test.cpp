// The korvane program end to end: run as a process over a temporary folder of real files, its
// output compared line by line, the files checked with an independent reader.
#include "cli/CommandLine.h"

#include "KorvaneRuns.h"
#include "support/Environment.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/TempMarks.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawn below so the child inherits this process's environment. That is how a
// variable set with setenv before a run reaches the program.
extern char** environ;

using namespace korvane::test;

namespace
{

// The status is the exit code of a normal exit. It stays -1 when the program could not be started
// or was ended by a signal, so -1 can't be confused with a real exit code.
struct RunResult {
    std::string output;
    int status = -1;
};

// Runs the built program as a child with its standard output on a pipe, collects the output to the
// end, then reaps the child. Standard error is not redirected, so usage and error texts never
// appear in the output the tests compare.
RunResult RunKorvane(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {KORVANE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // posix_spawn wants writable char pointers, so argv points straight into the strings held by
    // all. That vector must not grow or change after this point, or the pointers would dangle.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    // The argument array has to end with a null pointer; that is how the child finds its last
    // argument.
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes descriptor 1, and the read end is closed because
    // only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    RunResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return result;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading. While it stays open the pipe never
    // reports end of file, and the loop below would wait forever.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    // Drains the pipe before waitpid: a child with more output than the pipe holds would block on
    // writing while the parent blocked on waiting.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS only means something after a normal exit, so a child killed by a signal is
    // reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Splits at newlines and drops them. A final newline adds no extra entry, so "a\n" gives one line,
// while "a\n\n" gives "a" and an empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A field as the independent reader sees it ("" when absent).
std::string Mutagen(const fs::path& file, const std::string& key)
{
    // The Python text uses only single quotes because the shell command wraps it in double quotes.
    // Easy mode gives the formats common key names such as "artist", and the first value of the
    // field is printed.
    std::string script =
        "import mutagen,sys\nf=mutagen.File(sys.argv[1],easy=True)\nv=(f.tags or {}).get(sys.argv[2])\n"
        "print(v[0] if v else '')\n";
    // Errors of the reader are discarded, so a file it fails on also yields an empty string and
    // shows up as a mismatch in the caller's comparison.
    std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "' " + key + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p))
        out += buffer;
    if (p)
        pclose(p);
    // The script's print ends with a newline; it is stripped so the value can be compared bare.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder with the sample media files, a text file, a dot-file and a custom-icon file.
class KorvaneFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The music folder sits one level below the temporary folder, which lets tests put links,
        // program copies and error logs beside it without a run over root_ meeting them.
        root_ = dir_ / "Music";
        fs::create_directories(root_ / "Sub");
        for (const auto& entry : fs::directory_iterator(KORVANE_SAMPLES_DIR)) {
            if (entry.path().extension() == ".md")
                continue;
            // The second character of the name picks the folder: "03 Third Rail.flac" has '3'
            // there and goes into Sub, while "01 First Light.mp3" has '1' and stays at the top. A
            // run over root_ therefore has to descend to reach everything.
            fs::path target = entry.path().filename().string()[1] == '3' ? root_ / "Sub" : root_;
            fs::copy_file(entry.path(), target / entry.path().filename());
        }
        // Each of these streams is a temporary that closes at the end of its statement, so the
        // files are complete on disk before a test starts. The contents are plain text, even for
        // the .mp3 name.
        std::ofstream(root_ / "notes.txt") << "not media";
        std::ofstream(root_ / ".hidden.mp3") << "hidden";
        std::ofstream(root_ / "Icon\r") << "icon";
    }

    // Searches the whole tree, since a sample may be at the top or in Sub. Returns an empty path
    // when no entry has the name.
    fs::path Sample(const char* name) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (entry.path().filename() == name)
                return entry.path();
        return {};
    }

    TempDir dir_;
    fs::path root_;
};

TEST(Korvane, BannerAndUsage)
{
    const RunResult none = RunKorvane({});
    EXPECT_EQ(none.output, "[Korvane]\n");
    EXPECT_EQ(none.status, 2); // no source and no tool: the usage text goes to standard error
    // Help wins over the rest of the line: the source does not exist and a tool is named, yet the
    // usage goes to standard output and the status is 0.
    RunResult help = RunKorvane({"/nowhere", "-changer", "-h", "-a", "x"});
    EXPECT_EQ(help.status, 0);
    std::vector<std::string> lines = Lines(help.output);
    // Stops the test here if the text is short, because the checks below index fixed lines up to
    // 15.
    ASSERT_GT(lines.size(), 30u);
    EXPECT_EQ(lines[0], "[Korvane]");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "korvane command line tool");
    EXPECT_EQ(lines[4],
              "   -changer\tInvokes Data Changer - alter the metadata (mp3 tags, mp4 atoms, etc.) in your files.");
    EXPECT_EQ(lines[13], "\t\t\tkorvane /private/tmp/myfiles -finder -t \"Sample Song\"");
    EXPECT_EQ(lines[15],
              "\t\t\t-rearrange\tRearrange artist articles. Example - \"The Samples\" becomes \"Samples, The\"");
    // The text ends with two newlines, so the last entry of lines is empty and the last option is
    // the one before it.
    EXPECT_EQ(lines[lines.size() - 2], "\t\t\t-b\t\tSet the BPM. Example: -b 88");
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(help.output.substr(help.output.size() - 2), "\n\n");
}

TEST(Korvane, MissingSourceGivesOnlyTheTotalAndFails)
{
    // The missing source itself counts as the one error but gets no outcome line, which is why the
    // whole output can be compared exactly.
    RunResult run = RunKorvane({"/no/such/folder", "-changer", "-a", "x"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "[Korvane]\n[MediaFileToolDataChanger] done. total errors = 1\n");
    run = RunKorvane({"/no/such/folder", "-finder", "-a", "x"});
    EXPECT_EQ(run.status, 1);
    // Only the last line is compared here, as the Finder also prints a status line before its
    // results.
    EXPECT_EQ(Lines(run.output).back(), "[MediaFileToolFinder] done. total errors = 1");
    // Without a tool nothing runs: the line is wrong.
    EXPECT_EQ(RunKorvane({"/no/such/folder"}).status, 2);
}

TEST(Korvane, ExitStatusTellsWhetherTheRunCountedAnError)
{
    TempDir dir;
    fs::create_directories(dir / "Clean");
    fs::copy_file(fs::path(KORVANE_SAMPLES_DIR) / "01 First Light.mp3", dir / "Clean" / "01 First Light.mp3");
    RunResult clean = RunKorvane({(dir / "Clean").string(), "-finder", "-g", "Rock"});
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(Lines(clean.output).back(), "[MediaFileToolFinder] done. total errors = 0");

    // A media file that cannot be read: a FLAC file cut off inside its first block.
    fs::create_directories(dir / "Broken");
    fs::copy_file(dir / "Clean" / "01 First Light.mp3", dir / "Broken" / "01 First Light.mp3");
    std::string flac = ReadAll(fs::path(KORVANE_SAMPLES_DIR) / "03 Third Rail.flac");
    std::ofstream(dir / "Broken" / "02 Broken.flac", std::ios::binary) << flac.substr(0, 100);
    // The broken file sits beside a good song, and both tools must report just the broken one: a
    // single error line and a total of 1.
    for (const char* tool : {"-finder", "-changer"}) {
        RunResult broken = RunKorvane({(dir / "Broken").string(), tool, "-g", "Rock"});
        EXPECT_EQ(broken.status, 1) << broken.output;
        // The character after the dash tells the tools apart: 'f' in "-finder" selects the
        // Finder's prefix, and "-changer" falls to the Data Changer's.
        const std::string prefix =
            std::string("[") + (tool[1] == 'f' ? "MediaFileToolFinder" : "MediaFileToolDataChanger");
        std::vector<std::string> lines = Lines(broken.output);
        // Searched for anywhere in the output, because the order in which a folder's files are
        // visited is not fixed. Only the total has a known place, the last line.
        EXPECT_NE(std::find(lines.begin(), lines.end(), prefix + "] error: 02 Broken.flac"), lines.end())
            << broken.output;
        EXPECT_EQ(lines.back(), prefix + "] done. total errors = 1");
    }
}

// Over the folder, and over a link to it given as the source (a music folder kept on another
// disk): the same lines, and every media file of the folder changed.
TEST_F(KorvaneFolder, DataChangerChangesEveryMediaFile)
{
    if (!HavePeers(kMutagen))
        GTEST_SKIP() << "no /usr/bin/python3 with mutagen";
    // The target is relative and is resolved from the folder holding the link, so "Music" leads to
    // root_.
    fs::create_directory_symlink("Music", dir_ / "Linked");
    std::string hidden = ReadAll(root_ / ".hidden.mp3");
    std::string icon = ReadAll(root_ / "Icon\r");
    // Each round writes a different artist, so the second round's checks can't pass on values left
    // by the first.
    for (const auto& [given, artist] : {std::pair{root_, "New Artist"}, std::pair{dir_ / "Linked", "Linked Artist"}}) {
        SCOPED_TRACE(given.string());
        RunResult run = RunKorvane({given.string(), "-changer", "-a", artist, "-v", "2.3"});
        EXPECT_EQ(run.status, 1); // notes.txt is no media file
        std::vector<std::string> lines = Lines(run.output);
        int changed = 0, errors = 0;
        for (const std::string& line : lines) {
            // An rfind limited to position 0 is a starts-with test; the file name after the prefix
            // is free to vary.
            if (line.rfind("[MediaFileToolDataChanger] changed: ", 0) == 0)
                ++changed;
            if (line == "[MediaFileToolDataChanger] error: notes.txt")
                ++errors;
        }
        EXPECT_EQ(changed, 4) << run.output;
        EXPECT_EQ(errors, 1) << run.output;
        EXPECT_EQ(lines.back(), "[MediaFileToolDataChanger] done. total errors = 1");
        for (const char* name :
             {"01 First Light.mp3", "02 Second Wind.m4a", "03 Third Rail.flac", "04 Fourth Wall.ogg"})
            EXPECT_EQ(Mutagen(Sample(name), "artist"), artist) << name;
        // The dot-file and the icon file must be byte for byte as before. Neither adds to the
        // total either, which stays at 1 for notes.txt.
        EXPECT_EQ(ReadAll(root_ / ".hidden.mp3"), hidden);
        EXPECT_EQ(ReadAll(root_ / "Icon\r"), icon);
        size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it)
            ++entries;
        EXPECT_EQ(entries, 8u); // 4 media files, Sub, notes.txt, .hidden.mp3, Icon\r: no temporary file left
    }
    // The run must work through the link and leave it a link, not put a real folder in its place.
    EXPECT_TRUE(fs::is_symlink(dir_ / "Linked"));
}

// As the user nobody: a folder that user may not enter, given directly or through a link, ends the
// run with the closing total (counting it) and exit status 1, the cause in words on standard error,
// and no file changed.
TEST_F(KorvaneFolder, AFolderTheUserMayNotEnterFailsGivenDirectlyOrThroughALink)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "runs korvane as the user nobody through setpriv, which needs root";
    // Opens the temporary folder to other users, so that nobody can get as far as root_ and is
    // refused there and not on the way.
    fs::permissions(dir_.path(), fs::perms(0755));
    std::string why;
    // An empty path means the program could not be made available to that user; the test is then
    // skipped with the reason placed in why.
    const fs::path program = cli::KorvaneForNobody(dir_ / "bin", &why);
    if (program.empty())
        GTEST_SKIP() << why;
    fs::permissions(root_, fs::perms(0700)); // root's own: closed to nobody
    fs::create_directory_symlink("Music", dir_ / "Linked");
    const std::string before = ReadAll(Sample("01 First Light.mp3"));
    RunResult seen[2];
    for (const fs::path& given : {root_, dir_ / "Linked"}) {
        SCOPED_TRACE(given.string());
        const fs::path errors = dir_ / "errors.txt";
        int status = -1;
        // Standard error goes to a file so that it stays apart from the output captured here. The
        // shell's 2> truncates that file, so each round sees only its own message.
        const std::string out =
            korvane::test::RunCommand(std::string(cli::kAsNobody) + " " + ifftest::Quote(program) + " " +
                                          ifftest::Quote(given) + " -changer -t X 2>" + ifftest::Quote(errors),
                                      &status);
        RunResult& run = seen[given == root_ ? 0 : 1];
        run.output = out;
        run.status = status;
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_EQ(Lines(out).back(), "[MediaFileToolDataChanger] done. total errors = 1");
        const std::string said = ReadAll(errors);
        // The message must name the path as it was given, so the second round has to mention the
        // link and not the folder behind it.
        EXPECT_NE(said.find(given.string()), std::string::npos) << said;
        EXPECT_NE(said.find(strerror(EACCES)), std::string::npos) << said;
    }
    // Standard output carries no trace of how the folder was reached; only the message on standard
    // error differs.
    EXPECT_EQ(seen[1].output, seen[0].output);
    EXPECT_EQ(ReadAll(Sample("01 First Light.mp3")), before);
}

TEST_F(KorvaneFolder, OptionsAndValues)
{
    if (!HavePeers(kMutagen))
        GTEST_SKIP() << "no /usr/bin/python3 with mutagen";
    fs::path mp3 = Sample("01 First Light.mp3");
    // "-t" as the last argument has no value: the line is refused and nothing is written.
    const std::string before = ReadAll(mp3);
    RunResult run = RunKorvane({mp3.string(), "-changer", "-g", "Jazz", "-y", "12abc", "-t"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "[Korvane]\n");
    EXPECT_EQ(ReadAll(mp3), before);
    // The same line without the dangling "-t" is accepted. The year "12abc" is read up to its
    // first non-digit and stored as 12, which the library confirms below.
    run = RunKorvane({mp3.string(), "-changer", "-g", "Jazz", "-y", "12abc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.output).back(), "[MediaFileToolDataChanger] done. total errors = 0");
    EXPECT_EQ(Mutagen(mp3, "genre"), "Jazz");
    // Album and title were not on the command line, so they must keep the sample's values.
    EXPECT_EQ(Mutagen(mp3, "album"), "The Samples");
    EXPECT_EQ(Mutagen(mp3, "title"), "First Light");
    MediaFileUtilitiesInitialize();
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(mp3.c_str(), &ref), noErr);
    int32_t year = 0;
    EXPECT_EQ(MediaFileGetInteger(ref, kMediaFileDataIDYear, &year), noErr);
    EXPECT_EQ(year, 12);
    MediaFileClose(ref);

    // Asks for two tag versions at once; the bytes are then inspected directly, one tag at the
    // start of the file and the other at its end.
    RunKorvane({mp3.string(), "-changer", "-l", "Other", "-#", "7", "-v", "1.1+2.4"});
    EXPECT_EQ(Mutagen(mp3, "genre"), "Jazz");
    EXPECT_EQ(Mutagen(mp3, "album"), "Other");
    std::string bytes = ReadAll(mp3);
    // Guards the subtraction below, which would wrap around for a file shorter than 128 bytes.
    ASSERT_GT(bytes.size(), 128u);
    // The byte after "ID3" is the major version, 4 for ID3v2.4.
    EXPECT_EQ(bytes.substr(0, 4), std::string("ID3\x04", 4));
    // An ID3v1 tag is the last 128 bytes of the file and begins with "TAG". In version 1.1 a zero
    // at offset 125 marks the next byte as the track number.
    std::string v1 = bytes.substr(bytes.size() - 128);
    EXPECT_EQ(v1.substr(0, 3), "TAG");
    EXPECT_EQ(v1[125], 0);
    EXPECT_EQ(v1[126], 7); // the ID3v1.1 track byte

    fs::path flac = Sample("03 Third Rail.flac");
    // With a value given, the rearranging applies to that value before it is stored: "The Samples"
    // is written as "Samples, The".
    RunKorvane({flac.string(), "-changer", "-a", "The Samples", "-rearrange"});
    EXPECT_EQ(Mutagen(flac, "artist"), "Samples, The");
    // No artist is given this time, so the value stored by the run above is the one rewritten, and
    // "Samples, The" turns back into "The Samples".
    RunKorvane({flac.string(), "-changer", "-moveArticlesToFront", "-rearrange"});
    EXPECT_EQ(Mutagen(flac, "artist"), "The Samples");
}

TEST_F(KorvaneFolder, Finder)
{
    RunResult run = RunKorvane({root_.string(), "-finder", "-g", "rock"});
    std::vector<std::string> lines = Lines(run.output);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[MediaFileToolFinder] Status: 0, Processing: 0, Skip Folders: 0, Autoresolve Aliases: 0");
    // Drops the banner, the status line and the closing total, leaving the outcome lines. They are
    // sorted because the visiting order is not fixed. The size check above keeps this range valid.
    std::vector<std::string> found(lines.begin() + 2, lines.end() - 1);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"[MediaFileToolFinder] error: notes.txt",
                                               "[MediaFileToolFinder] found: 01 First Light.mp3",
                                               "[MediaFileToolFinder] found: 03 Third Rail.flac"}));
    EXPECT_EQ(lines.back(), "[MediaFileToolFinder] done. total errors = 1");

    // By default "rock" found two songs, so case is ignored there. Exact matching respects it:
    // "rock" finds nothing, while "Rock" finds the first song.
    run = RunKorvane({root_.string(), "-finder", "-g", "rock", "-m", "exact"});
    EXPECT_EQ(run.output.find("found:"), std::string::npos) << run.output;
    run = RunKorvane({root_.string(), "-finder", "-g", "Rock", "-m", "all+exact"});
    EXPECT_NE(run.output.find("found: 01 First Light.mp3"), std::string::npos);

    // For the Finder, -v is a search condition on the tag version: the first song matches 2.3 and,
    // in the next run, not 2.4.
    run = RunKorvane({root_.string(), "-finder", "-v", "2.3"});
    EXPECT_NE(run.output.find("found: 01 First Light.mp3"), std::string::npos);
    EXPECT_EQ(run.output.find("found: 02"), std::string::npos);
    run = RunKorvane({root_.string(), "-finder", "-v", "2.4"});
    EXPECT_EQ(run.output.find("found: 01"), std::string::npos);

    // Both tools asked for: only the Data Changer runs, and its total ends the process.
    run = RunKorvane({(root_ / "Sub").string(), "-changer", "-finder", "-c", "Someone"});
    EXPECT_EQ(run.output.find("MediaFileToolFinder"), std::string::npos);
    EXPECT_EQ(Lines(run.output).back(), "[MediaFileToolDataChanger] done. total errors = 0");
}

TEST(KorvaneInProcess, DelegateCountsAndEnds)
{
    TempDir dir;
    std::ofstream(dir / "a.txt") << "x";
    char* text = nullptr;
    size_t size = 0;
    // The stream fills a heap buffer. The pointer and size are only dependable after the fclose
    // below, and the buffer is then the test's to free.
    FILE* out = open_memstream(&text, &size);
    int endStatus = -1;
    // Runs the same entry point inside the test process. The callback installs an end handler that
    // records the status, so the test can check that it agrees with the return value.
    EXPECT_EQ(KorvaneMain({"korvane", QString::fromStdString(dir.path().string()), "-changer", "-finder", "-a", "x"},
                          out, [&](MediaFileToolDelegate* d) { d->setEndProcess([&](int s) { endStatus = s; }); }),
              1);
    fclose(out);
    EXPECT_EQ(
        std::string(text, size),
        "[Korvane]\n[MediaFileToolDataChanger] error: a.txt\n[MediaFileToolDataChanger] done. total errors = 1\n");
    EXPECT_EQ(endStatus, 1);
    free(text);
}

// A file another program replaces while the run goes (a new copy renamed over it, or removed
// and copied again): when the run's first outcome line is printed, the other of two files is
// replaced. Each file still gets exactly one line, the replaced one is changed or has an error
// line, and the count and the exit status follow the lines.
struct ReplacingOutput {
    fs::path folder;
    fs::path sample;
    bool renameOver = true;
    // Gathers the output across calls, since one line may arrive in several writes.
    std::string text;
    // Empty until a file has been replaced. It also acts as the flag that keeps the replacement to
    // one per run.
    std::string replaced;
};

// Write function of a custom stream: it runs in the middle of the tool's own printing, which
// places the replacement between the two files' updates. Returning the full size tells the C
// library that everything was accepted.
ssize_t WriteAndReplace(void* cookie, const char* bytes, size_t size)
{
    auto* out = static_cast<ReplacingOutput*>(cookie);
    out->text.append(bytes, size);
    if (!out->replaced.empty())
        return ssize_t(size);
    for (const char* name : {"a.mp3", "z.mp3"}) {
        // The pattern, such as ": a.mp3\n", fits both a "changed" and an "error" line, and the
        // newline makes sure the line is complete.
        if (out->text.find(std::string(": ") + name + "\n") == std::string::npos)
            continue;
        out->replaced = std::string(name) == "a.mp3" ? "z.mp3" : "a.mp3";
        const fs::path target = out->folder / out->replaced;
        if (out->renameOver) {
            // The copy is made beside the music folder, so the run does not come across it, and
            // the rename then swaps in a finished file in one step.
            const fs::path copy = out->folder.parent_path() / "copy.mp3";
            fs::copy_file(out->sample, copy, fs::copy_options::overwrite_existing);
            fs::rename(copy, target);
        } else {
            // Here the name is missing for a moment and the file then grows in place, unlike the
            // rename above.
            fs::remove(target);
            fs::copy_file(out->sample, target);
        }
        break;
    }
    return ssize_t(size);
}

TEST(KorvaneInProcess, AFileReplacedDuringTheRunGetsOneOutcomeLine)
{
    const fs::path sample = fs::path(KORVANE_SAMPLES_DIR) / "01 First Light.mp3";
    for (const bool renameOver : {true, false}) {
        SCOPED_TRACE(renameOver ? "a new copy renamed over it" : "removed and copied again");
        TempDir dir;
        const fs::path folder = dir / "music";
        fs::create_directory(folder);
        for (const char* name : {"a.mp3", "z.mp3"})
            fs::copy_file(sample, folder / name);
        ReplacingOutput output{folder, sample, renameOver, {}, {}};
        FILE* out = fopencookie(&output, "w", cookie_io_functions_t{nullptr, WriteAndReplace, nullptr, nullptr});
        ASSERT_NE(out, nullptr);
        // Line buffering hands each line to WriteAndReplace as it is printed. With full buffering
        // the text could arrive only at fclose, after both files were done. It must be set before
        // anything is written.
        setvbuf(out, nullptr, _IOLBF, 0);
        int endStatus = -1;
        KorvaneMain({"korvane", QString::fromStdString(folder.string()), "-changer", "-t", "Replaced"}, out,
                    [&](MediaFileToolDelegate* d) { d->setEndProcess([&](int s) { endStatus = s; }); });
        fclose(out);
        // If no outcome line triggered a replacement, the checks below would prove nothing about
        // it.
        ASSERT_FALSE(output.replaced.empty()) << output.text;

        int errors = 0;
        for (const char* name : {"a.mp3", "z.mp3"}) {
            SCOPED_TRACE(name);
            const std::vector<std::string> lines = Lines(output.text);
            const auto changed =
                std::count(lines.begin(), lines.end(), std::string("[MediaFileToolDataChanger] changed: ") + name);
            const auto failed =
                std::count(lines.begin(), lines.end(), std::string("[MediaFileToolDataChanger] error: ") + name);
            // Whichever way the replacement turned out, a name may appear once only: not skipped,
            // not listed twice, not both changed and failed.
            EXPECT_EQ(changed + failed, 1) << output.text;
            errors += int(failed);
            if (changed == 1) {
                ASSERT_EQ(MediaFileUtilitiesInitialize(), 0); // the run finalised it
                MediaFileRef ref = nullptr;
                ASSERT_EQ(MediaFileOpen((folder / name).c_str(), &ref), 0);
                // The library returns an allocated copy, which is freed below.
                char* title = nullptr;
                EXPECT_EQ(MediaFileCopyString(ref, kMediaFileDataIDTitle, &title), 0);
                EXPECT_STREQ(title, "Replaced");
                free(title);
                MediaFileClose(ref);
                MediaFileUtilitiesFinalize();
            }
        }
        EXPECT_EQ(Lines(output.text).back(),
                  "[MediaFileToolDataChanger] done. total errors = " + std::to_string(errors));
        // The expected status is derived from the lines counted above, since either outcome is
        // allowed for the replaced file.
        EXPECT_EQ(endStatus, errors > 0 ? 1 : 0);
    }
}

// A run is one batch of updates: it lists each folder it writes into once for what killed updates
// left there, and removes it. The copy a run killed while it rewrote a song is gone after the next
// run over the folders, which looks in each of its two folders once.
TEST(KorvaneInProcess, ARunListsEachFolderOnceAndRemovesWhatAKilledRunLeft)
{
    const fs::path sample = fs::path(KORVANE_SAMPLES_DIR) / "01 First Light.mp3";
    TempDir dir;
    const fs::path music = dir / "music";
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(music / folder);
        // With 25 songs in each of two folders, a look per song would give 50 and a look per
        // folder gives 2, so the count at the end tells them apart clearly.
        for (int i = 0; i < 25; ++i)
            fs::copy_file(sample, music / folder / ("song" + std::to_string(i) + ".mp3"));
    }
    auto entries = [](const fs::path& folder) {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            (void)entry;
            ++n;
        }
        return n;
    };
    // A title too long for the song's room: the song is written anew, and the run killed there.
    setenv("KORVANE_UPDATE_KILL_STEP", "temp-written", 1);
    // This run has to be a separate process, because the kill step ends the process that performs
    // the update.
    const RunResult killed =
        RunKorvane({(music / "b" / "song3.mp3").string(), "-changer", "-t", std::string(20000, 'k')});
    // Cleared before the next run, which happens inside this process and would otherwise be killed
    // at the same step.
    unsetenv("KORVANE_UPDATE_KILL_STEP");
    // A status of -1 means the child did not exit normally, so the kill really took place.
    EXPECT_EQ(killed.status, -1) << killed.output;
    // The 25 songs plus the abandoned copy. Without that extra file the cleanup check at the end
    // would pass without testing anything.
    ASSERT_EQ(entries(music / "b"), 26u) << "the killed run left no copy";

    // Created after the killed run and before the batch, and the batch runs in this process so
    // that its looks are counted here.
    korvane::test::StaleTempLooks looks;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    int endStatus = -1;
    KorvaneMain({"korvane", QString::fromStdString(music.string()), "-changer", "-t", "Batch"}, out,
                [&](MediaFileToolDelegate* d) { d->setEndProcess([&](int s) { endStatus = s; }); });
    fclose(out);
    const std::string output(text, size);
    free(text);
    EXPECT_EQ(endStatus, 0) << output;
    EXPECT_EQ(Lines(output).back(), "[MediaFileToolDataChanger] done. total errors = 0");
    EXPECT_EQ(looks.count(), 2) << "each folder is listed once";
    // Back to the songs alone in both folders: the old copy is gone and the batch left none of its
    // own.
    EXPECT_EQ(entries(music / "a"), 25u);
    EXPECT_EQ(entries(music / "b"), 25u) << "the killed run's copy was kept";
}

} // namespace
