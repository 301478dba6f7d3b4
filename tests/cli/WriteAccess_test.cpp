// The korvane program over files it must not change or must not wait on: files of every kind
// that the user running it may not write, or whose owner a new file could not keep (run as
// the user nobody through setpriv); named pipes with every extension; a link out of the
// source folder; names with a new-line; a source path that is not valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Files.h"

namespace writeaccess
{

namespace fs = std::filesystem;
using ifftest::Quote;
using korvane::test::ReadFile;
using korvane::test::cli::LinesOf;
using korvane::test::cli::RunKorvaneOver;

const fs::path kSampleFolder = KORVANE_SAMPLES_DIR;

// A title no file of the table has room for: every update below writes a new file.
const std::string kLongTitle = "Changed by a run " + std::string(300, 'x');

// The kinds of the table: the samples, with no room left in their tags, and built WAVE and
// AIFF files.
struct AccessKind {
    // Without the dot: the name of a test file gets its dot when it is put together, and
    // MakeAccessFile compares this text with "wav".
    const char* extension;
    // Null where there is no sample to copy; MakeAccessFile then builds the file itself.
    const char* sample;
};
const AccessKind kAccessKinds[] = {
    {"mp3", "01 First Light.mp3"},
    {"m4a", "02 Second Wind.m4a"},
    {"flac", "03 Third Rail.flac"},
    {"ogg", "04 Fourth Wall.ogg"},
    {"wav", nullptr},
    {"aif", nullptr},
};

// Makes the file with the rights of the user running the test, so the caller sets owner and mode
// afterwards. The path must be free, since fs::copy_file throws when its target exists.
void MakeAccessFile(const AccessKind& kind, const fs::path& path)
{
    if (!kind.sample) {
        // The flag is true for "wav" and false for "aif", the two kinds without a sample.
        ifftest::WriteFile(path, ifftest::PlainFile(std::string(kind.extension) == "wav"));
        return;
    }
    fs::copy_file(kSampleFolder / kind.sample, path);
    // The copy can take over a read-only mode from the sample, and mutagen has to open the copy
    // for writing.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    // mutagen asks the padding function how many free bytes to leave after the tags. With zero
    // left, the long title cannot be fitted in place.
    ifftest::RunCommand("/usr/bin/python3 -c 'import mutagen,sys\n"
                        "f = mutagen.File(sys.argv[1])\n"
                        "f.save(padding=lambda info: 0)' " +
                        Quote(path));
}

using WriteAccess = korvane::test::cli::KorvaneFolderTest;

// Root makes one file for each pair of kind and case, 6 x 4 = 24 in one folder, and korvane runs
// once over them as nobody. Each file is then held against the stat and bytes recorded before the
// run.
TEST_F(WriteAccess, FilesTheUserMayNotWriteOrWhoseOwnerCannotBeKeptStayAsTheyWere)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "runs korvane as the user nobody through setpriv, which needs root";
    // The user nobody has to pass through this folder to reach both the program in bin and the
    // files.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string why;
    const fs::path program = korvane::test::cli::KorvaneForNobody(dir / "bin", &why);
    if (program.empty())
        GTEST_SKIP() << why;

    // For every kind: the user's own file made read-only, root's file, root's file that
    // anyone may write (a new file could not stay root's), and the user's own writable file.
    struct Case {
        const char* name;
        // Used for the group as well; 65534 is the user nobody, as whom korvane runs.
        uid_t owner;
        mode_t mode;
        // Picks the expected line, "changed: " or "error: ", and whether the bytes must differ or
        // stay equal.
        bool changes;
    } const cases[] = {
        {"a-own-read-only", 65534, 0444, false},
        {"b-root", 0, 0644, false},
        {"c-root-writable-by-all", 0, 0666, false},
        {"d-own", 65534, 0644, true},
    };
    struct Made {
        fs::path path;
        std::string content;
        // Taken after chown and chmod, so it holds the owner, mode and inode the run starts from.
        struct stat before;
        bool changes;
    };
    std::vector<Made> made;
    // With the folders owned by nobody, korvane may create and rename files in them. A refusal
    // therefore comes from the file itself and not from a folder closed to the user.
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    for (const AccessKind& kind : kAccessKinds)
        for (const Case& c : cases) {
            // The case name keeps the files of one kind apart, as in "b-root.mp3" and "d-own.mp3".
            const fs::path path = folder / (std::string(c.name) + "." + kind.extension);
            MakeAccessFile(kind, path);
            ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
            Made m{path, ReadFile(path), {}, c.changes};
            ASSERT_EQ(stat(path.c_str(), &m.before), 0);
            made.push_back(m);
        }

    // The title contains spaces, so it is quoted to reach korvane as one argument.
    const std::vector<std::string> lines = LinesOf(
        RunKorvaneOver(folder, home, "-changer -t " + Quote(kLongTitle), korvane::test::cli::kAsNobody, program));
    int errors = 0;
    for (const Made& m : made) {
        SCOPED_TRACE(m.path.filename().string());
        const std::string name = m.path.filename().string();
        const std::string line =
            std::string("[MediaFileToolDataChanger] ") + (m.changes ? "changed: " : "error: ") + name;
        // Looked up anywhere in the output: this test does not depend on the order in which the
        // files are walked.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "no line " << line;
        struct stat after;
        ASSERT_EQ(stat(m.path.c_str(), &after), 0);
        // This matters most for the "d-own" files: their change writes a new file, which must end
        // up with the old owner, group and mode.
        EXPECT_EQ(after.st_uid, m.before.st_uid) << "the owner changed";
        EXPECT_EQ(after.st_gid, m.before.st_gid) << "the group changed";
        EXPECT_EQ(after.st_mode, m.before.st_mode);
        if (m.changes) {
            EXPECT_NE(ReadFile(m.path), m.content);
        } else {
            // Three refused cases for each of six kinds make 18, the total expected in the last
            // line.
            ++errors;
            // An equal inode shows that no copy was renamed over the file, which equal bytes alone
            // would not tell.
            EXPECT_EQ(after.st_ino, m.before.st_ino) << "the file was replaced";
            EXPECT_EQ(ReadFile(m.path), m.content) << "a refused file changed";
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[MediaFileToolDataChanger] done. total errors = " + std::to_string(errors));
    // Nothing was left beside the files.
    size_t entries = 0;
    // A temporary file left by a refused or finished update would raise the count above 24.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, made.size());
}

// Opening a pipe for reading normally blocks until a writer comes, and here none does. A korvane
// that opened one that way would hang, so the run coming to its end is part of the check.
TEST_F(WriteAccess, NamedPipesWithEveryExtensionAreOneErrorLineEachAndTheRunEnds)
{
    std::vector<std::string> extensions = {"mp3",  "m4a", "m4p",  "mp4", "m4b",  "aac", "m4v", "aif",  "aiff",
                                           "aifc", "ogg", "flac", "wav", "wave", "bwf", "tif", "tiff", "jpg",
                                           "jpeg", "avi", "mov",  "gif", "mpeg", "mpg", "swf"};
    std::vector<std::string> expected = {"[Korvane]"};
    // The whole output is compared in order. The names differ only after "pipe.", so sorting the
    // extensions sorts the names, from "pipe.aac" to "pipe.wave".
    std::sort(extensions.begin(), extensions.end());
    for (const std::string& e : extensions) {
        const std::string name = "pipe." + e;
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0644), 0);
        expected.push_back("[MediaFileToolDataChanger] error: " + name);
    }
    // Sorts after the pipes, so its line shows that the run went on past all 25 errors.
    fs::copy_file(kSampleFolder / "01 First Light.mp3", folder / "z-song.mp3");
    expected.push_back("[MediaFileToolDataChanger] changed: z-song.mp3");
    expected.push_back("[MediaFileToolDataChanger] done. total errors = " + std::to_string(extensions.size()));
    EXPECT_EQ(LinesOf(RunKorvaneOver(folder, home, "-changer -t Changed")), expected);
}

TEST_F(WriteAccess, AFileLinkOutOfTheSourceFolderIsAnErrorAndTheFileElsewhereStaysAsItWas)
{
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(kSampleFolder / "01 First Light.mp3", elsewhere / "outside.mp3");
    fs::copy_file(kSampleFolder / "01 First Light.mp3", folder / "b-inside.mp3");
    // A relative target is resolved from the folder holding the link, so this one reaches the file
    // only while the source folder lies directly in dir.
    fs::create_symlink("../elsewhere/outside.mp3", folder / "a-out.mp3");
    fs::create_symlink(elsewhere / "outside.mp3", folder / "c-out-absolute.mp3");
    // Its target is in the source folder, so the same song is updated twice, once by its own name
    // and once through the link, and both lines say "changed".
    fs::create_symlink("b-inside.mp3", folder / "d-in.mp3");
    const std::string outside = ReadFile(elsewhere / "outside.mp3");

    const std::vector<std::string> expected = {
        "[Korvane]",
        "[MediaFileToolDataChanger] error: a-out.mp3",
        "[MediaFileToolDataChanger] changed: b-inside.mp3",
        "[MediaFileToolDataChanger] error: c-out-absolute.mp3",
        "[MediaFileToolDataChanger] changed: d-in.mp3",
        "[MediaFileToolDataChanger] done. total errors = 2",
    };
    EXPECT_EQ(LinesOf(RunKorvaneOver(folder, home, "-changer -t Changed")), expected);
    EXPECT_EQ(ReadFile(elsewhere / "outside.mp3"), outside);
    // A new file renamed over the link's own name would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(folder / "a-out.mp3"));
    EXPECT_TRUE(fs::is_symlink(folder / "d-in.mp3"));
}

TEST_F(WriteAccess, NamesWithANewLineArePrintedEscapedOnOneLine)
{
    // In the file names themselves these are a new-line, a single backslash and a tab.
    const std::string names[] = {"a\nb.mp3", "c\\d.mp3", "e\tf.mp3"};
    for (const std::string& name : names)
        fs::copy_file(kSampleFolder / "01 First Light.mp3", folder / name);
    // The backslash is doubled in the output so that a name holding a backslash and an "n" cannot
    // be read as one holding a new-line.
    const std::vector<std::string> expected = {
        "[Korvane]",
        "[MediaFileToolDataChanger] changed: a\\nb.mp3",
        "[MediaFileToolDataChanger] changed: c\\\\d.mp3",
        "[MediaFileToolDataChanger] changed: e\\tf.mp3",
        "[MediaFileToolDataChanger] done. total errors = 0",
    };
    EXPECT_EQ(LinesOf(RunKorvaneOver(folder, home, "-changer -t Changed")), expected);
}

TEST_F(WriteAccess, ASourcePathThatIsNotUTF8IsTheFileOfThoseBytes)
{
    // The byte 0xFF occurs nowhere in valid UTF-8, so a decoder that replaces bad bytes would turn
    // this name into the twin's.
    const std::string raw = std::string("Song") + char(0xFF) + ".mp3";
    const std::string twin = "Song\xEF\xBF\xBD.mp3"; // what U+FFFD in its place would name
    fs::copy_file(kSampleFolder / "01 First Light.mp3", folder / raw);
    fs::copy_file(kSampleFolder / "01 First Light.mp3", folder / twin);
    const std::string twinBefore = ReadFile(folder / twin);
    const std::string rawBefore = ReadFile(folder / raw);

    const std::vector<std::string> expected = {
        "[Korvane]",
        "[MediaFileToolDataChanger] changed: " + raw,
        "[MediaFileToolDataChanger] done. total errors = 0",
    };
    // The source is the file itself and not its folder, so the twin beside it must neither be
    // listed nor changed.
    EXPECT_EQ(LinesOf(RunKorvaneOver((folder / raw).string(), home, "-changer -t Changed")), expected);
    EXPECT_NE(ReadFile(folder / raw), rawBefore);
    EXPECT_EQ(ReadFile(folder / twin), twinBefore);

    // A folder of such a name is walked too.
    const fs::path rawFolder = dir / (std::string("Album") + char(0xFE));
    // Made beside the usual source folder, so the run sees only the one song in it.
    fs::create_directories(rawFolder);
    fs::copy_file(kSampleFolder / "01 First Light.mp3", rawFolder / "x.mp3");
    const std::vector<std::string> inFolder = {
        "[Korvane]",
        "[MediaFileToolDataChanger] changed: x.mp3",
        "[MediaFileToolDataChanger] done. total errors = 0",
    };
    EXPECT_EQ(LinesOf(RunKorvaneOver(rawFolder.string(), home, "-changer -t Changed")), inFolder);
}

} // namespace writeaccess
