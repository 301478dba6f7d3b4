// The korvane Data Changer over ID3v2.4 tags whose frame sizes read two ways: mutagen's tags
// with a cover or a comment of 128 bytes or more last and a stale frame, junk or an MPEG
// header in the padding; frames whose plain size lands on four printable bytes and a size
// byte with its top bit set; covers this library wrote with plain sizes; padding that ends in
// 0xFF right before the audio. mutagen and TagLib are the oracle: where both read a file
// alike it is changed and both read every other frame as before, the audio following the new
// tag byte for byte (a padding holding an MPEG header is refused, the file left as it was);
// where they differ it is refused and left as it was, or read as one of them reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"
#include "tags/PeerReadings.h"

namespace framesizes
{

namespace fs = std::filesystem;
namespace peers = korvane::test::peers;
using Bytes = std::vector<uint8_t>;
using ifftest::Quote;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the files: argv[1] the folder, argv[2] the audio. mutagen's default ID3v2.4 tag (a
// title, an artist, a last frame) with what the case plants in its padding; hand-made tags
// where the plain reading of a 200-byte comment's size lands on "abcd" and 0xE9.
constexpr char kMakeFiles[] = R"PY(
import sys, os
from mutagen.id3 import ID3, TIT2, TPE1, COMM, APIC
top, base = sys.argv[1:3]
audio = open(base, 'rb').read()

def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

def frame(fid, body):
    return fid + syncsafe(len(body)) + b'\x00\x00' + body

lasts = {
    'cover300': lambda: APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=cover(300)),
    'comment200': lambda: COMM(encoding=0, lang='eng', desc='', text='c' * 200),
}
plants = {
    'none': (b'', 0),
    'stale-title-at-10': (frame(b'TIT2', b'\x00Stale Title'), 10),
    'junk-at-0': (b'\x9c\x01\x5a\x33\xc4\x7e\x10\x2b', 0),
    'junk-at-10': (b'\x9c\x01\x5a\x33\xc4\x7e\x10\x2b', 10),
    'mpeg-at-0': (b'\xff\xfb\x90\x64', 0),
    'mpeg-at-10': (b'\xff\xfb\x90\x64', 10),
    'mpeg-at-100': (b'\xff\xfb\x90\x64', 100),
}
for last in lasts:
    for plant, (data, at) in plants.items():
        path = os.path.join(top, '%s-%s.mp3' % (last, plant))
        open(path, 'wb').write(audio)
        t = ID3()
        t.add(TIT2(encoding=0, text='Title'))
        t.add(TPE1(encoding=0, text='Artist'))
        t.add(lasts[last]())
        t.save(path)
        d = bytearray(open(path, 'rb').read())
        end = 10
        while d[end]:
            end += 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(d[end + 4:end + 8]))
        d[end + at:end + at + len(data)] = data
        if plant == 'none':
            # And one whose padding ends in 0xFF right before the audio.
            e = bytearray(d)
            e[len(e) - len(audio) - 1] = 0xff
            open(os.path.join(top, '%s-padding-ending-in-ff.mp3' % last), 'wb').write(e)
        open(path, 'wb').write(d)

# The plain size of the comment (328) lands 128 bytes behind it.
comment = frame(b'COMM', b'\x00eng\x00' + b'c' * 195)
txxx = b'\x00note\x00' + b'x' * 112 + 'abcdé'.encode('latin-1') + b'y' * 30
frames = frame(b'TIT2', b'\x00Title') + comment + frame(b'TXXX', txxx) + frame(b'TPE1', b'\x00Artist')
priv = b'org.example\x00' + b'p' * 73 + b'abcd\x00\x00\x00\xe9\x00\x00' + b'q' * 0xe9
frames_fit = comment + frame(b'TIT2', b'\x00Title') + frame(b'TPE1', b'\x00Artist') + frame(b'PRIV', priv)
for name, f in (('printable-landing', frames), ('printable-landing-fits', frames_fit)):
    tag = b'ID3\x04\x00\x00' + syncsafe(len(f) + 1024) + f + b'\x00' * 1024
    open(os.path.join(top, name + '.mp3'), 'wb').write(tag + audio)
print('made')
)PY";

// The bytes behind the ID3v2 tag at the start of a file.
Bytes AfterTag(const Bytes& data)
{
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0)
        return data;
    const size_t end = 10 + (size_t(data[6]) << 21 | size_t(data[7]) << 14 | size_t(data[8]) << 7 | data[9]);
    return Bytes(data.begin() + long(std::min(end, data.size())), data.end());
}

TEST(FrameSizes, TagsReadAlikeByMutagenAndTagLibAreChangedAsTheyReadThem)
{
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home", songs = dir / "songs", base = dir / "base.mp3";
    fs::create_directories(home);
    fs::create_directories(songs);
    ASSERT_TRUE(korvane::test::cli::MakeMP3(base));
    const Bytes audio = ReadAll(base);
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " +
                                        Quote(std::string(korvane::test::cli::kPythonCover) + kMakeFiles) + " " +
                                        Quote(songs) + " " + Quote(base) + " 2>&1"),
              "made");
    for (size_t size : {200, 300, 2624}) {
        const fs::path file = songs / ("plain-cover-" + std::to_string(size) + ".mp3");
        fs::copy_file(base, file);
        ASSERT_TRUE(
            korvane::test::cli::WriteWithPlainSizes(file, korvane::test::cli::NoiseCover(size, uint32_t(size))));
    }

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(songs))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 21u);
    std::vector<Bytes> before;
    std::vector<std::string> taglibBefore;
    for (const fs::path& file : files) {
        before.push_back(ReadAll(file));
        taglibBefore.push_back(peers::TagLibReading(file));
    }
    const auto mutagenBefore = peers::MutagenReadings(files);

    const std::string out = korvane::test::cli::RunKorvaneOver(songs, home, "-changer -l NewAlbum");
    const auto mutagenAfter = peers::MutagenReadings(files);
    const std::string newAlbum = peers::Entry("TALB", "\x1eNewAlbum");
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        SCOPED_TRACE(name);
        const std::string mutagen = mutagenBefore.at(files[i].string()), taglib = taglibBefore[i];
        const bool alike = mutagen == taglib && mutagen != "error";
        const bool changed = out.find("changed: " + name) != std::string::npos;
        const Bytes now = ReadAll(files[i]);
        if (!changed) {
            EXPECT_TRUE(now == before[i]) << "a refused update changed the file";
            EXPECT_TRUE(!alike || name.find("mpeg") != std::string::npos)
                << "refused, though mutagen and TagLib read it alike: " << mutagen << "\n"
                << out;
            continue;
        }
        EXPECT_EQ(name.find("mpeg"), std::string::npos) << "written, though an MPEG header stands in its padding";
        EXPECT_TRUE(AfterTag(now) == audio) << "the audio does not follow the new tag byte for byte";
        const std::string m = mutagenAfter.at(files[i].string()), t = peers::TagLibReading(files[i]);
        EXPECT_NE(m.find(newAlbum), std::string::npos) << m;
        EXPECT_NE(t.find(newAlbum), std::string::npos) << t;
        for (const std::string& reading : {m, t}) {
            const std::string frames = peers::Without(reading, "TALB");
            EXPECT_TRUE(frames == peers::Without(mutagen, "TALB") ||
                        (!alike && frames == peers::Without(taglib, "TALB")))
                << (alike ? "read otherwise than both peers read it before" : "read as neither peer read it")
                << ":\n now:     " << reading << "\n mutagen: " << mutagen << "\n TagLib:  " << taglib;
        }
    }
}

} // namespace framesizes
