// The korvane program over folders a user's collection may hold: files whose content is not
// what their extension says, a sub-folder the user may not read, and names that are not
// valid UTF-8 next to their U+FFFD twins. Each run's output is read line by line and the
// files are checked with mutagen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Files.h"

using namespace korvane::test;

namespace
{

using ifftest::Quote;
using korvane::test::cli::LinesOf;
using korvane::test::cli::RunKorvaneOver;

// Each run changes the title.
const std::string kChangeTitle = "-changer -t Changed";

// Runs a shell command line; its standard output.
std::string Shell(const std::string& command)
{
    return ifftest::RunCommand(command);
}

// The title mutagen reads; the path is given as bytes, whatever they are.
std::string MutagenTitle(const fs::path& file)
{
    return Shell("/usr/bin/python3 -c 'import mutagen,os,sys\n"
                 "f = mutagen.File(os.fsencode(sys.argv[1]), easy=True)\n"
                 "print((f.tags or {}).get(\"title\", [\"\"])[0])' " +
                 Quote(file.string()));
}

const fs::path kSamples = KORVANE_SAMPLES_DIR;

using UpdateRefusals = korvane::test::cli::KorvaneFolderTest;

TEST_F(UpdateRefusals, FilesNamedAsAnotherKindGetAnErrorLineAndStayUnchanged)
{
    // Every sample under the name of another kind, and a JPEG and a text named .mp3.
    struct Misnamed {
        const char* sample;
        const char* name;
    } cases[] = {
        {"02 Second Wind.m4a", "a-m4a.mp3"}, {"03 Third Rail.flac", "b-flac.mp3"}, {"04 Fourth Wall.ogg", "c-ogg.mp3"},
        {"01 First Light.mp3", "d-mp3.m4a"}, {"01 First Light.mp3", "e-mp3.flac"}, {"04 Fourth Wall.ogg", "f-ogg.m4a"},
    };
    std::vector<std::pair<fs::path, std::string>> files;
    for (const Misnamed& c : cases) {
        fs::copy_file(kSamples / c.sample, folder / c.name);
        files.emplace_back(folder / c.name, ReadFile(folder / c.name));
    }
    {
        std::ofstream(folder / "g-text.mp3") << "a shopping list, not music\n";
        std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(300, 'j') + "\xFF\xD9";
        std::ofstream(folder / "h-jpeg.mp3", std::ios::binary) << jpeg;
    }
    for (const char* name : {"g-text.mp3", "h-jpeg.mp3"})
        files.emplace_back(folder / name, ReadFile(folder / name));
    fs::copy_file(kSamples / "01 First Light.mp3", folder / "z-real.mp3");

    const std::vector<std::string> lines = LinesOf(RunKorvaneOver(folder, home, kChangeTitle));
    ASSERT_FALSE(lines.empty());
    for (const auto& [path, before] : files) {
        const std::string expected = "[MediaFileToolDataChanger] error: " + path.filename().string();
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
        EXPECT_EQ(ReadFile(path), before) << path.filename();
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[MediaFileToolDataChanger] changed: z-real.mp3"), lines.end());
    EXPECT_EQ(MutagenTitle(folder / "z-real.mp3"), "Changed\n");
    EXPECT_EQ(lines.back(), "[MediaFileToolDataChanger] done. total errors = " + std::to_string(files.size()));
}

TEST_F(UpdateRefusals, AnUnreadableSubFolderIsOneErrorAndTheRunGoesOn)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "runs korvane as the user nobody through setpriv, which needs root";
    // korvane itself must be reachable by that user.
    chmod(dir.path().c_str(), 0755);
    std::string why;
    const fs::path program = korvane::test::cli::KorvaneForNobody(dir / "bin", &why);
    if (program.empty())
        GTEST_SKIP() << why;
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b-locked");
    fs::create_directories(folder / "c");
    fs::copy_file(kSamples / "01 First Light.mp3", folder / "a" / "one.mp3");
    fs::copy_file(kSamples / "01 First Light.mp3", folder / "b-locked" / "hidden.mp3");
    fs::copy_file(kSamples / "03 Third Rail.flac", folder / "c" / "three.flac");
    Shell("chown -R 65534:65534 " + Quote(dir.path().string()));
    chmod((folder / "b-locked").c_str(), 0);

    const std::vector<std::string> lines =
        LinesOf(RunKorvaneOver(folder, home, kChangeTitle, korvane::test::cli::kAsNobody, program));
    chmod((folder / "b-locked").c_str(), 0755);
    const std::vector<std::string> expected = {
        "[Korvane]",
        "[MediaFileToolDataChanger] changed: one.mp3",
        "[MediaFileToolDataChanger] error: b-locked",
        "[MediaFileToolDataChanger] changed: three.flac",
        "[MediaFileToolDataChanger] done. total errors = 1",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(MutagenTitle(folder / "a" / "one.mp3"), "Changed\n");
    EXPECT_EQ(MutagenTitle(folder / "c" / "three.flac"), "Changed\n");
    EXPECT_EQ(MutagenTitle(folder / "b-locked" / "hidden.mp3"), "First Light\n");
}

TEST_F(UpdateRefusals, ANameThatIsNotUTF8IsHandledByItsOwnBytes)
{
    // "Song\xFF.mp3" and its twin, where the byte became U+FFFD.
    const std::string raw = std::string("Song") + char(0xFF) + ".mp3";
    const std::string twin = "Song\xEF\xBF\xBD.mp3";
    fs::copy_file(kSamples / "01 First Light.mp3", folder / raw);
    fs::copy_file(kSamples / "01 First Light.mp3", folder / twin);

    const std::vector<std::string> lines = LinesOf(RunKorvaneOver(folder, home, kChangeTitle));
    const std::vector<std::string> expected = {
        "[Korvane]",
        "[MediaFileToolDataChanger] changed: " + twin,
        "[MediaFileToolDataChanger] changed: " + raw,
        "[MediaFileToolDataChanger] done. total errors = 0",
    };
    EXPECT_EQ(lines, expected);
    // Had the raw name been taken for its twin, the twin would be changed twice and the
    // raw file not at all.
    EXPECT_EQ(MutagenTitle(folder / raw), "Changed\n");
    EXPECT_EQ(MutagenTitle(folder / twin), "Changed\n");
}

} // namespace
