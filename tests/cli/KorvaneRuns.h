// Running the korvane program in the command-line tests: HOME and the XDG folders in a folder
// of the test's own, the output taken line by line, and a fixture with a music folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Fixtures.h"
#include "tags/IFFTestSupport.h"

namespace korvane::test::cli
{

namespace fs = std::filesystem;

// korvane with `arguments` (quoted as they are to reach it), HOME and the XDG folders in
// `home`, the whole run at most 60 seconds (a run that waits on a pipe is cut off there and
// shows no closing line); `prefix` runs it as another user. Its standard output.
inline std::string RunKorvane(const fs::path& home, const std::string& arguments, const std::string& prefix = {})
{
    using ifftest::Quote;
    return ifftest::RunCommand("HOME=" + Quote(home) + " XDG_CONFIG_HOME=" + Quote(home) +
                               " XDG_DATA_HOME=" + Quote(home) + " /usr/bin/timeout -s KILL 60 " + prefix + " " +
                               Quote(KORVANE_CLI_PATH) + " " + arguments);
}

// The same over one source folder or file.
inline std::string RunKorvaneOver(const fs::path& source, const fs::path& home, const std::string& arguments,
                                  const std::string& prefix = {})
{
    return RunKorvane(home, ifftest::Quote(source) + " " + arguments, prefix);
}

inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An MP3 file of `seconds` of a sine tone made by ffmpeg at `bitRate` (CBR, the encoder's Info
// frame first), without any tag. True when ffmpeg made it.
inline bool MakeMP3(const fs::path& file, const std::string& seconds = "1", const std::string& bitRate = "64k")
{
    int status = -1;
    ifftest::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=" + seconds + " -c:a libmp3lame -b:a " +
                            bitRate + " -id3v2_version 0 -y " + ifftest::Quote(file) + " 2>&1",
                        &status);
    return status == 0;
}

// What a Python script (with mutagen) prints as JSON about `folder`: its object, empty when the
// script printed something else.
inline QJsonObject PythonJSON(const std::string& script, const fs::path& folder)
{
    const std::string out =
        ifftest::RunCommand("/usr/bin/python3 -c " + ifftest::Quote(script) + " " + ifftest::Quote(folder) + " 2>&1");
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

inline bool HaveMutagen()
{
    return ifftest::RunCommand("/usr/bin/python3 -c 'import mutagen; print(1)'") == "1\n";
}

// A test with its own HOME and an empty music folder; skipped without mutagen, which the
// tests read the files back with.
class KorvaneFolderTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HaveMutagen())
            GTEST_SKIP() << "needs /usr/bin/python3 with mutagen (scripts/install-deps)";
        fs::create_directories(home);
        fs::create_directories(folder);
    }

    TempDir dir;
    fs::path home = dir / "home";
    fs::path folder = dir / "music";
};

} // namespace korvane::test::cli
