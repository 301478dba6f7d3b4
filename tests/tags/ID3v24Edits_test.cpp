// ID3v2.4 tags written by this library (sync-safe and plain frame sizes), by mutagen and by
// ffmpeg, with a long frame (whose size reads two ways from 128 bytes on) followed by other
// frames, changed again and again: every update succeeds, mutagen reads every field, and the
// audio stays as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Peers.h"

namespace v24edits
{

namespace fs = std::filesystem;
using korvane::test::TempDir;
using Bytes = std::vector<uint8_t>;

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Shell(const std::string& command, int* status = nullptr)
{
    return korvane::test::RunCommand(command + " 2>/dev/null", status);
}

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes after the ID3v2 tag at the start of a file: the audio, as the tag's writer left it.
Bytes AudioBytes(const Bytes& data)
{
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0)
        return data;
    const size_t size = size_t(data[6] & 0x7F) << 21 | size_t(data[7] & 0x7F) << 14 | size_t(data[8] & 0x7F) << 7 |
                        size_t(data[9] & 0x7F);
    const size_t footer = (data[5] & 0x10) ? 10 : 0;
    return Bytes(data.begin() + long(std::min(data.size(), 10 + size + footer)), data.end());
}

// The MD5 of the audio packets of each file as ffmpeg demuxes them, all in one run.
std::vector<std::string> AudioMD5s(const std::vector<fs::path>& files, const fs::path& scratch)
{
    std::string command = "/usr/bin/ffmpeg -nostdin -v error";
    for (const fs::path& f : files)
        command += " -i " + Quote(f.string());
    for (size_t i = 0; i < files.size(); ++i)
        command += " -map " + std::to_string(i) + ":a -c copy -f md5 -y " +
                   Quote((scratch / ("md5-" + std::to_string(i))).string());
    Shell(command);
    std::vector<std::string> sums;
    for (size_t i = 0; i < files.size(); ++i) {
        const Bytes sum = ReadAll(scratch / ("md5-" + std::to_string(i)));
        sums.emplace_back(sum.begin(), sum.end());
    }
    return sums;
}

// One line per file as mutagen reads its ID3 tag: version, the title's length and first
// character, artist, album, comment, and the cover's size ("-" without one).
std::map<std::string, std::string> MutagenReadings(const std::vector<fs::path>& files)
{
    static const char kScript[] = R"PY(
import sys, os
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    try:
        t = ID3(path)
        def text(key):
            f = t.get(key)
            return '/'.join(str(x) for x in f.text) if f else '?'
        title = text('TIT2')
        comments = t.getall('COMM')
        pics = t.getall('APIC')
        print(os.path.basename(path), '2.%d' % t.version[1], len(title), title[:1], text('TPE1'), text('TALB'),
              '/'.join(str(x) for x in comments[0].text) if comments else '?',
              len(pics[0].data) if pics else '-', sep='|')
    except Exception as e:
        print(os.path.basename(path), 'error', type(e).__name__, sep='|')
)PY";
    std::string command = "/usr/bin/python3 -c " + Quote(kScript);
    for (const fs::path& f : files)
        command += " " + Quote(f.string());
    std::map<std::string, std::string> readings;
    std::istringstream out(Shell(command));
    for (std::string line; std::getline(out, line);) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            readings[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return readings;
}

struct Case {
    std::string name;
    size_t titleFrame; // bytes of the title frame's body
    bool cover;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"f127", 127, false}, {"f128", 128, false}, {"f129", 129, false}, {"f4096", 4096, false}, {"cover", 200, true}};
    return cases;
}

// Writes the tags of every case with this library, through the media file handle.
void WriteOurs(const fs::path& file, const Case& c, const Bytes& cover, bool syncSafe)
{
    const uint32_t saved = MP3GetOptions();
    MP3SetOptions(syncSafe ? saved | kMP3OptionSyncSafeV24FrameSizes : saved & ~kMP3OptionSyncSafeV24FrameSizes);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpenWithOptions(file.c_str(), &ref, kMediaFileOpenAllowUntagged), 0);
    const std::string title(c.titleFrame - 1, 'T'); // encoding byte + text
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, title.c_str()), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, "Artist 0"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, "Album 0"), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDComment, "Comment 0"), 0);
    if (c.cover) {
        ASSERT_EQ(MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size())), 0);
    }
    EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateID3v24), 0);
    MediaFileClose(ref);
    MP3SetOptions(saved);
}

// Writes the tags of every case with mutagen (ID3v2.4, ISO-8859-1 texts).
bool WriteWithMutagen(const std::vector<std::pair<fs::path, Case>>& files, const fs::path& cover)
{
    static const char kScript[] = R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, COMM, APIC
cover = open(sys.argv[1], 'rb').read()
for arg in sys.argv[2:]:
    path, size, with_cover = arg.split(':')
    t = ID3()
    t.add(TIT2(encoding=0, text='M' * (int(size) - 1)))
    t.add(TPE1(encoding=0, text='Artist 0'))
    t.add(TALB(encoding=0, text='Album 0'))
    t.add(COMM(encoding=0, lang='eng', desc='', text='Comment 0'))
    if with_cover == '1':
        t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover))
    t.save(path, v2_version=4)
)PY";
    std::string command = "/usr/bin/python3 -c " + Quote(kScript) + " " + Quote(cover.string());
    for (const auto& [path, c] : files)
        command += " " + Quote(path.string() + ":" + std::to_string(c.titleFrame) + ":" + (c.cover ? "1" : "0"));
    int status = -1;
    Shell(command, &status);
    return status == 0;
}

// Writes the tags of every case with ffmpeg in one run (ID3v2.4, its default; UTF-8 texts
// with a terminator). ffmpeg keeps the comment in a TXXX frame, not in COMM.
bool WriteWithFFmpeg(const fs::path& source, const std::vector<std::pair<fs::path, Case>>& files, const fs::path& cover)
{
    std::string command =
        "/usr/bin/ffmpeg -nostdin -v error -i " + Quote(source.string()) + " -i " + Quote(cover.string());
    for (const auto& [target, c] : files) {
        command += c.cover ? " -map 0 -map 1 -disposition:v attached_pic" : " -map 0";
        const std::string title(c.titleFrame - 2, 'F'); // encoding byte + text + terminator
        command += " -c copy -id3v2_version 4 -metadata title=" + title +
                   " -metadata artist='Artist 0' -metadata album='Album 0' -metadata comment='Comment 0' -y " +
                   Quote(target.string());
    }
    int status = -1;
    Shell(command, &status);
    return status == 0;
}

} // namespace v24edits

using namespace v24edits;

TEST(ID3v24Edits, TagsOfEveryWriterStayEditable)
{
    if (!korvane::test::HavePeers(korvane::test::kMutagen) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg or /usr/bin/python3 with mutagen is missing";
    MediaFileUtilitiesInitialize();
    TempDir dir;
    // The audio and a 300 KB picture of noise (a real JPEG, so that ffmpeg takes it as a cover).
    const fs::path base = dir / "base.mp3";
    const fs::path coverPath = dir / "cover.jpg";
    int status = -1;
    Shell("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=f=330:d=1 -f lavfi -i "
          "'nullsrc=s=560x560:d=0.04,geq=random(1)*255:random(2)*255:random(3)*255' -map 0 -c:a libmp3lame -b:a 64k "
          "-id3v2_version 0 -y " +
              Quote(base.string()) + " -map 1 -frames:v 1 -q:v 2 -update 1 -y " + Quote(coverPath.string()),
          &status);
    ASSERT_EQ(status, 0);
    const Bytes cover = ReadAll(coverPath);
    ASSERT_GT(cover.size(), 200000u);

    // Every file: writer + case, with the title's first letter each writer uses.
    struct File {
        fs::path path;
        Case c;
        char letter;
        bool plainSizes; // written (and changed) with the option bit 0x40 cleared
    };
    std::vector<File> files;
    std::vector<std::pair<fs::path, Case>> mutagenFiles, ffmpegFiles;
    for (const Case& c : Cases()) {
        for (const char* writer : {"ours", "ours-plain", "mutagen", "ffmpeg"}) {
            const fs::path path = dir / (std::string(writer) + "-" + c.name + ".mp3");
            const std::string w = writer;
            if (w == "ffmpeg") {
                ffmpegFiles.push_back({path, c});
                files.push_back({path, c, 'F', false});
                continue;
            }
            fs::copy_file(base, path);
            if (w == "mutagen") {
                mutagenFiles.push_back({path, c});
                files.push_back({path, c, 'M', false});
            } else {
                WriteOurs(path, c, cover, w == "ours");
                files.push_back({path, c, 'T', w == "ours-plain"});
            }
        }
    }
    ASSERT_TRUE(WriteWithMutagen(mutagenFiles, coverPath));
    ASSERT_TRUE(WriteWithFFmpeg(base, ffmpegFiles, coverPath));

    std::map<std::string, Bytes> audio;
    std::vector<fs::path> paths;
    for (const File& f : files) {
        audio[f.path.filename().string()] = AudioBytes(ReadAll(f.path));
        paths.push_back(f.path);
    }

    for (int round = 1; round <= 3; ++round) {
        const std::string artist = "Artist " + std::to_string(round);
        const std::string album = "Album " + std::to_string(round);
        for (const File& f : files) {
            SCOPED_TRACE(f.path.filename().string() + ", round " + std::to_string(round));
            const uint32_t saved = MP3GetOptions();
            if (f.plainSizes)
                MP3SetOptions(saved & ~kMP3OptionSyncSafeV24FrameSizes);
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(f.path.c_str(), &ref), 0);
            EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, artist.c_str()), 0);
            EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, album.c_str()), 0);
            EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), 0);
            MediaFileClose(ref);
            MP3SetOptions(saved);
            // Not one byte of the audio behind the tag has changed.
            EXPECT_TRUE(AudioBytes(ReadAll(f.path)) == audio[f.path.filename().string()]);
        }
        const auto readings = MutagenReadings(paths);
        for (const File& f : files) {
            const std::string name = f.path.filename().string();
            SCOPED_TRACE(name + ", round " + std::to_string(round));
            const size_t titleLength = f.c.titleFrame - (f.letter == 'F' ? 2 : 1);
            const std::string expected = "2.4|" + std::to_string(titleLength) + "|" + std::string(1, f.letter) + "|" +
                                         artist + "|" + album + "|" +
                                         (f.letter == 'F' ? "?|" : "Comment 0|") + // ffmpeg writes no COMM
                                         (f.c.cover ? std::to_string(cover.size()) : "-");
            ASSERT_TRUE(readings.count(name)) << "mutagen read nothing";
            EXPECT_EQ(readings.at(name), expected);
        }
    }
    // The audio as ffmpeg demuxes it is that of the file every writer started from.
    paths.push_back(base);
    const std::vector<std::string> sums = AudioMD5s(paths, dir.path());
    const std::string& baseMD5 = sums.back();
    ASSERT_NE(baseMD5.find("MD5="), std::string::npos);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(sums[i], baseMD5) << files[i].path.filename();
}
