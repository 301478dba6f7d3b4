// Updates on a disk that fails them: writes cut short, a flush (asked for by a file written anew
// only), a close or a rename that fails, a disk that goes away after its first failure. The update's status says what
// the file holds: the old bytes (checked byte for byte), the new ones (the same bytes an update on a sound disk wrote,
// read back by mutagen with every other field kept), or a part-written file; and no temporary is
// left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/Peers.h"
#include "tags/IFFTestSupport.h"
#include "tags/MediaFile.h"

namespace writefailures
{

using namespace ifftest;
using korvane::test::TempDir;

// A tone of the kind made by ffmpeg, titled "Old" by "Keeper" on "Kept Album" (a WAVE's tag by
// mutagen, ffmpeg writing none).
bool MakeSong(const std::string& extension, const fs::path& path)
{
    int status = 0;
    const std::string codec = extension == "mp3"   ? "-c:a libmp3lame"
                              : extension == "m4a" ? "-c:a aac"
                                                   : "-c:a pcm_s16le";
    RunCommand("/usr/bin/ffmpeg -nostdin -y -v error -f lavfi -i sine=duration=1 -metadata title=Old -metadata "
               "artist=Keeper -metadata album='Kept Album' " +
                   codec + " " + Quote(path),
               &status);
    if (status == 0 && extension == "wav")
        RunCommand("/usr/bin/python3 -c 'import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2, "
                   "TPE1, TALB\nw = WAVE(sys.argv[1])\nw.add_tags()\nw.tags.add(TIT2(encoding=3, text=\"Old\"))\n"
                   "w.tags.add(TPE1(encoding=3, text=\"Keeper\"))\nw.tags.add(TALB(encoding=3, text=\"Kept Album\"))\n"
                   "w.save()' " +
                       Quote(path),
                   &status);
    return status == 0;
}

// What mutagen reads: "title|artist|album|cover bytes".
std::string MutagenFields(const fs::path& path)
{
    return RunCommand("/usr/bin/python3 -c 'import sys\nfrom mutagen import File\nt = File(sys.argv[1]).tags\n"
                      "if sys.argv[1].endswith(\".m4a\"):\n"
                      "    v = [t.get(k, [\"\"])[0] for k in (\"\\xa9nam\", \"\\xa9ART\", \"\\xa9alb\")]\n"
                      "    c = len(bytes(t[\"covr\"][0])) if \"covr\" in t else 0\n"
                      "else:\n"
                      "    v = [str(t[k]) if k in t else \"\" for k in (\"TIT2\", \"TPE1\", \"TALB\")]\n"
                      "    c = sum(len(p.data) for p in t.getall(\"APIC\"))\n"
                      "print(\"|\".join(v + [str(c)]))' " +
                      Quote(path));
}

// A cover that does not fit the tag's room: the file is written anew.
Bytes Cover()
{
    Bytes cover(64 * 1024, 0x5A);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0};
    std::copy(std::begin(head), std::end(head), cover.begin());
    cover[cover.size() - 2] = 0xFF;
    cover[cover.size() - 1] = 0xD9;
    return cover;
}

// The title "New" (as long as the old one: written in place), with the cover where `grow`.
OSStatus Update(const fs::path& path, bool grow)
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(path.c_str(), &ref);
    if (err)
        return err;
    const Bytes cover = Cover();
    if (grow)
        err = MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size()));
    if (!err)
        err = MediaFileSetString(ref, kMediaFileDataIDTitle, "New");
    if (!err)
        err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
    MediaFileClose(ref);
    return err;
}

enum class Holds { Old, New, PartWritten };

struct Case {
    const char* what;
    bool grow;              // the file is written anew
    int64_t writesFailPast; // -1: none; -2: from the first byte the update changes, the rest taken
    bool fsyncFails, closeFails, renameFails, goneAfter;
    OSStatus expected;
    Holds holds;
};

constexpr int64_t kInsideTheChange = -2;

const Case kCases[] = {
    {"in place, a write taken in part", false, kInsideTheChange, false, false, false, false, kWriteErr, Holds::Old},
    {"in place, the disk gone after a write taken in part", false, kInsideTheChange, false, false, false, true,
     kPartWrittenErr, Holds::PartWritten},
    {"in place, fsync would fail (no flush is asked for)", false, -1, true, false, false, false, noErr, Holds::New},
    {"in place, the close fails", false, -1, false, true, false, false, kWriteUnconfirmedErr, Holds::New},
    {"anew, writes fail", true, 4096, false, false, false, false, kWriteErr, Holds::Old},
    {"anew, the flush fails", true, -1, true, false, false, false, kWriteErr, Holds::Old},
    {"anew, the close fails", true, -1, false, true, false, false, kWriteErr, Holds::Old},
    {"anew, the rename fails", true, -1, false, false, true, false, kWriteErr, Holds::Old},
};

class WriteFailures : public testing::TestWithParam<const char*>
{
  protected:
    static void SetUpTestSuite() { MediaFileUtilitiesInitialize(); }
};

TEST_P(WriteFailures, TheStatusSaysWhatTheFileHolds)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || !HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs /usr/bin/ffmpeg and mutagen";
    const std::string extension = GetParam();
    TempDir dir;
    const std::string name = "song." + extension;
    ASSERT_TRUE(MakeSong(extension, dir / name));
    const Bytes before = ReadFile(dir / name);
    // The same updates on a sound disk: the bytes a written change holds, and where it begins.
    Bytes written[2];
    for (const bool grow : {false, true}) {
        const fs::path sound = dir / (grow ? "grown" : "same") / name;
        fs::create_directories(sound.parent_path());
        fs::copy_file(dir / name, sound);
        ASSERT_EQ(Update(sound, grow), noErr) << grow;
        written[grow] = ReadFile(sound);
        EXPECT_EQ(MutagenFields(sound), "New|Keeper|Kept Album|" + std::to_string(grow ? Cover().size() : 0) + "\n");
    }
    const size_t common = std::min(before.size(), written[0].size());
    const int64_t firstChange =
        std::mismatch(before.begin(), before.begin() + ptrdiff_t(common), written[0].begin()).first - before.begin();
    ASSERT_LT(firstChange, int64_t(common));

    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        const fs::path mountPoint = passthroughfs::MakeMountFolders(folder);
        fs::copy_file(dir / name, folder / "root" / name);
        passthroughfs::Options options;
        options.failWritesPast = c.writesFailPast == kInsideTheChange ? firstChange + 1 : c.writesFailPast;
        options.failFsync = c.fsyncFails;
        options.failClose = c.closeFails;
        options.failRename = c.renameFails;
        options.goneAfterFailure = c.goneAfter;
        OSStatus status = noErr;
        {
            passthroughfs::PassThroughMount mount(folder / "root", mountPoint, options);
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE mount here";
            status = Update(mountPoint / name, c.grow);
        }
        EXPECT_EQ(status, c.expected);
        const fs::path file = folder / "root" / name;
        const Bytes now = ReadFile(file);
        switch (c.holds) {
        case Holds::Old:
            EXPECT_TRUE(now == before) << "the file is as it was";
            break;
        case Holds::New:
            EXPECT_TRUE(now == written[c.grow]) << "the file holds the change as a sound disk does";
            EXPECT_EQ(MutagenFields(file), "New|Keeper|Kept Album|0\n");
            break;
        case Holds::PartWritten:
            EXPECT_TRUE(now != before && now != written[c.grow]) << "the file is part-written";
            break;
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "root"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{name}) << "nothing is left beside the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteFailures, testing::Values("mp3", "m4a", "wav"));

} // namespace writefailures
