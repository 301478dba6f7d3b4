// The korvane Data Changer on MP3 files with ID3v2.4 tags: a tag it wrote with a long frame
// followed by other frames is changed again under "keep versions", and a frame holding
// several values is set to exactly one. Files are made with ffmpeg and mutagen and read back
// with mutagen.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"

namespace id3v24changes
{

namespace fs = std::filesystem;

using ifftest::Quote;
using korvane::test::cli::RunKorvaneOver;

// Runs a Python script (with mutagen) over one file; its output.
std::string Python(const std::string& script, const fs::path& file)
{
    return korvane::test::RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(file.string()) + " 2>&1");
}

// Every text frame of the file's ID3 tag as mutagen reads it: "ID=value/value" lines, and
// the tag's version.
std::string TextFrames(const fs::path& file)
{
    return Python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                  "print('v2.%d' % t.version[1])\n"
                  "for f in t.values():\n"
                  "    if f.FrameID.startswith('T') and f.FrameID not in ('TSSE', 'TXXX'):\n"
                  "        print(f.FrameID + '=' + '|'.join(str(x) for x in f.text))\n",
                  file);
}

} // namespace id3v24changes

using namespace id3v24changes;

// A title of 126 characters makes a frame of 127 bytes, whose size reads only one way; from
// 127 characters on the frame's size reads two ways. Every later change keeps working.
TEST(ID3v24Changes, LongFrameFollowedByOthersStaysEditable)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg or /usr/bin/python3 with mutagen is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path songs = dir / "songs";
    fs::create_directory(home);
    fs::create_directory(songs);
    const fs::path base = dir / "base.mp3";
    ASSERT_TRUE(korvane::test::cli::MakeMP3(base));
    const std::vector<size_t> lengths = {126, 127, 128, 4095};
    std::vector<fs::path> files;
    for (size_t length : lengths) {
        files.push_back(songs / ("song-" + std::to_string(length) + ".mp3"));
        fs::copy_file(base, files.back());
    }
    // mutagen gives each a title and an artist; korvane then writes the long title as 2.4.
    Python("import sys, glob\nfrom mutagen.id3 import ID3, TIT2, TPE1\n"
           "for path in glob.glob(sys.argv[1] + '/*.mp3'):\n"
           "    t = ID3()\n    t.add(TIT2(encoding=3, text='t'))\n    t.add(TPE1(encoding=3, text='a'))\n"
           "    t.save(path)\n",
           songs);
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string out =
            RunKorvaneOver(files[i], home, "-changer -t " + std::string(lengths[i], 'x') + " -a P -v 2.4");
        EXPECT_NE(out.find("changed: "), std::string::npos) << out;
    }
    // Every file of the folder changed again and again, keeping its tag's version.
    const std::string readAll = "import sys, glob\nfrom mutagen.id3 import ID3\n"
                                "for path in sorted(glob.glob(sys.argv[1] + '/*.mp3')):\n"
                                "    t = ID3(path)\n"
                                "    print('2.%d' % t.version[1], len(str(t['TIT2'])), t['TPE1'], end=' ')\n";
    for (const char* artist : {"P", "Q", "R", "S"}) {
        SCOPED_TRACE(artist);
        if (std::string(artist) != "P") {
            const std::string out = RunKorvaneOver(songs, home, std::string("-changer -a ") + artist);
            EXPECT_EQ(out.find("error:"), std::string::npos) << out;
            EXPECT_NE(out.find("total errors = 0"), std::string::npos) << out;
        }
        std::string expected;
        for (size_t length : {126, 127, 128, 4095}) // in the order of the sorted names
            expected += "2.4 " + std::to_string(length) + " " + artist + " ";
        EXPECT_EQ(Python(readAll, songs), expected);
    }
}

// Setting a field replaces the whole body of its frame: a frame of several values then holds
// exactly the new one. Of two frames with one ID only the first changes.
TEST(ID3v24Changes, SettingAMultiValueFrameLeavesOneValue)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg or /usr/bin/python3 with mutagen is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directory(home);
    for (int encoding : {1, 3}) {
        SCOPED_TRACE(encoding);
        const fs::path file = dir / ("multi-" + std::to_string(encoding) + ".mp3");
        ASSERT_TRUE(korvane::test::cli::MakeMP3(file));
        const std::string e = std::to_string(encoding);
        Python("import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TALB, TCOM, TCON\nt = ID3()\n"
               "for frame in (TIT2, TPE1, TALB, TCOM, TCON):\n"
               "    t.add(frame(encoding=" +
                   e +
                   ", text=['piman', 'jzig']))\n"
                   "t.save(sys.argv[1], v2_version=4)\n",
               file);
        const std::string out = RunKorvaneOver(file, home,
                                               "-changer -t 'Bar Title' -a 'Bar Artist' -l 'Bar Album' -c "
                                               "'Bar Composer' -g Jazz");
        EXPECT_NE(out.find("changed: "), std::string::npos) << out;
        EXPECT_EQ(TextFrames(file),
                  "v2.4\nTIT2=Bar Title\nTPE1=Bar Artist\nTALB=Bar Album\nTCON=Jazz\nTCOM=Bar Composer");
    }

    // Two TPE1 frames (as a tag may hold): the first one takes the new value, the second stays.
    const fs::path file = dir / "repeated.mp3";
    ASSERT_TRUE(korvane::test::cli::MakeMP3(file));
    const std::string made =
        Python("import sys\nfrom mutagen.id3 import ID3, TPE1\nt = ID3()\n"
               "t.add(TPE1(encoding=0, text=['first', 'one']))\nt.save(sys.argv[1], v2_version=4)\n"
               "data = open(sys.argv[1], 'rb').read()\n"
               "frame = b'TPE1\\x00\\x00\\x00\\x07\\x00\\x00\\x00second'\n"
               "start = data.index(b'TPE1')\n"
               "at = start + 10 + data[start + 7]\n"
               "data = data[:at] + frame + data[at + len(frame):]\n"
               "open(sys.argv[1], 'wb').write(data)\nprint('ok')\n",
               file);
    ASSERT_EQ(made, "ok");
    const std::string out = RunKorvaneOver(file, home, "-changer -a New");
    EXPECT_NE(out.find("changed: "), std::string::npos) << out;
    const std::string ids = korvane::test::RunCommand(
        "/usr/bin/python3 -c " +
        Quote("import sys\nd = open(sys.argv[1], 'rb').read()\nprint(d.count(b'TPE1'), b'New' in d, "
              "b'second' in d, b'first' in d)\n") +
        " " + Quote(file.string()));
    EXPECT_EQ(ids, "2 True True False");
}
