// Running the korvane program in the command-line tests: HOME and the XDG folders in a folder
// of the test's own, the output taken line by line, and a fixture with a music folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "tags/IFFTestSupport.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"

namespace korvane::test::cli
{

namespace fs = std::filesystem;

// korvane with `arguments` (quoted as they are to reach it), HOME and the XDG folders in
// `home`; `prefix` runs it as another user, `program` is another copy of korvane. Its standard
// output. A run that hangs (one that waits on a pipe) is cut off after 10 minutes and shows no
// closing line: a net under a fault, far above what any run takes on a loaded machine (a run over
// thousands of files may take more than a minute there), never a measure of speed.
inline std::string RunKorvane(const fs::path& home, const std::string& arguments, const std::string& prefix = {},
                              const fs::path& program = KORVANE_CLI_PATH)
{
    using ifftest::Quote;
    return ifftest::RunCommand("HOME=" + Quote(home) + " XDG_CONFIG_HOME=" + Quote(home) +
                               " XDG_DATA_HOME=" + Quote(home) + " /usr/bin/timeout -s KILL 600 " + prefix + " " +
                               Quote(program) + " " + arguments);
}

// The same over one source folder or file.
inline std::string RunKorvaneOver(const fs::path& source, const fs::path& home, const std::string& arguments,
                                  const std::string& prefix = {}, const fs::path& program = KORVANE_CLI_PATH)
{
    return RunKorvane(home, ifftest::Quote(source) + " " + arguments, prefix, program);
}

// What a korvane run gave: its exit status, and its standard output and error apart.
struct KorvaneRun {
    int status = -1;
    std::string out;
    std::string err;
};

// korvane with `arguments` as RunKorvane runs it, its standard error kept apart (in `home`/err).
inline KorvaneRun RunKorvaneApart(const fs::path& home, const std::string& arguments)
{
    const fs::path errFile = home / "err";
    KorvaneRun run;
    run.out = RunKorvane(home, arguments + " 2>" + ifftest::Quote(errFile) + "; echo \"exit=$?\"");
    const size_t at = run.out.rfind("exit=");
    if (at != std::string::npos) {
        run.status = std::atoi(run.out.c_str() + at + 5);
        run.out.erase(at);
    }
    run.err = ReadFile(errFile);
    return run;
}

// What runs korvane as the user nobody (root only).
constexpr char kAsNobody[] = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups";

// A copy of korvane in `folder` (made with mode 0755) that the user nobody may run: the build
// tree may lie in a folder only its owner may enter (a clone made under mktemp -d, or in
// /root). Empty, with why in `*why`, where that user cannot run it even there.
inline fs::path KorvaneForNobody(const fs::path& folder, std::string* why)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path copy = folder / "korvane";
    fs::permissions(folder, fs::perms(0755), error);
    if (!error)
        fs::copy_file(KORVANE_CLI_PATH, copy, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(copy, fs::perms(0755), error);
    if (error) {
        *why = "korvane could not be copied to " + folder.string() + ": " + error.message();
        return {};
    }
    if (ifftest::RunCommand(std::string(kAsNobody) + " /usr/bin/test -x " + ifftest::Quote(copy) + " && echo yes") !=
        "yes\n") {
        *why = "the user nobody cannot run " + copy.string() + " (a folder above it is closed to others)";
        return {};
    }
    return copy;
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

// The Python function cover(n, x) that the scripts making files use: a picture of n bytes, a
// JPEG start and then noise from the seed x. Put in front of a script.
constexpr char kPythonCover[] = R"PY(
def cover(n, x=5):
    data = bytearray(b'\xff\xd8\xff\xe0')
    while len(data) < n:
        x = (x * 1103515245 + 12345) & 0xffffffff
        data.append((x >> 16) & 0xff)
    return bytes(data)
)PY";

// A picture of `size` bytes: a JPEG start, then noise from `seed`.
inline std::vector<uint8_t> NoiseCover(size_t size, uint32_t seed)
{
    std::vector<uint8_t> cover(size);
    for (uint8_t& b : cover)
        b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    std::copy(jpeg, jpeg + std::min<size_t>(size, 4), cover.begin());
    return cover;
}

// Gives an MP3 file (tagged or not) the title "Title", the artist "Artist" and `cover` in an
// ID3v2.4 tag written, as this library once did, with plain frame sizes. True when written.
inline bool WriteWithPlainSizes(const fs::path& file, const std::vector<uint8_t>& cover)
{
    MediaFileUtilitiesInitialize();
    const uint32_t saved = MP3GetOptions();
    MP3SetOptions(saved & ~kMP3OptionSyncSafeV24FrameSizes);
    MediaFileRef ref = nullptr;
    bool written = MediaFileOpenWithOptions(file.c_str(), &ref, kMediaFileOpenAllowUntagged) == 0;
    written = written && MediaFileSetString(ref, kMediaFileDataIDTitle, "Title") == 0 &&
              MediaFileSetString(ref, kMediaFileDataIDArtist, "Artist") == 0 &&
              MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size())) == 0 &&
              MediaFileUpdate(ref, kMediaFileUpdateID3v24) == 0;
    if (ref)
        MediaFileClose(ref);
    MP3SetOptions(saved);
    return written;
}

// A test with its own HOME and an empty music folder; skipped without mutagen, which the
// tests read the files back with.
class KorvaneFolderTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HavePeers(kMutagen))
            GTEST_SKIP() << "needs /usr/bin/python3 with mutagen (scripts/install-deps)";
        fs::create_directories(home);
        fs::create_directories(folder);
    }

    TempDir dir;
    fs::path home = dir / "home";
    fs::path folder = dir / "music";
};

} // namespace korvane::test::cli
