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

// The bytes of the sound: those behind the ID3v2 tag of an MP3 file, the "data" or "SSND"
// chunk of a WAVE or AIFF file (empty where there is none).
Bytes Sound(const fs::path& path)
{
    const Bytes data = ReadAll(path);
    const std::string extension = path.extension().string();
    if (extension == ".mp3")
        return AfterTag(data);
    const bool big = extension == ".aif";
    for (size_t at = 12; at + 8 <= data.size();) {
        const uint8_t* s = &data[at + 4];
        const size_t size = big ? size_t(s[0]) << 24 | size_t(s[1]) << 16 | size_t(s[2]) << 8 | s[3]
                                : size_t(s[3]) << 24 | size_t(s[2]) << 16 | size_t(s[1]) << 8 | s[0];
        if (memcmp(&data[at], big ? "SSND" : "data", 4) == 0)
            return Bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 8 + size)));
        at += 8 + size + (size & 1);
    }
    return {};
}

// Runs "korvane SONGS -changer -l NewAlbum" over the files of `songs` and judges each by
// mutagen and TagLib: where both read a file alike it is changed (unless an MPEG header stands
// in its padding, its name saying "mpeg": then it is left as it was) and both read every other
// frame as before, the sound byte for byte as it was; where they differ it is left as it was,
// or each reads it as one of them read it before. How many files were changed.
size_t ChangeAndJudge(const fs::path& songs, const fs::path& home)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(songs))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> before, sound;
    std::vector<std::string> taglibBefore;
    for (const fs::path& file : files) {
        before.push_back(ReadAll(file));
        sound.push_back(Sound(file));
        EXPECT_FALSE(sound.back().empty()) << file;
        taglibBefore.push_back(peers::TagLibReading(file));
    }
    const auto mutagenBefore = peers::MutagenReadings(files);

    const std::string out = korvane::test::cli::RunKorvaneOver(songs, home, "-changer -l NewAlbum");
    const auto mutagenAfter = peers::MutagenReadings(files);
    const std::string newAlbum = peers::Entry("TALB", "\x1eNewAlbum");
    size_t written = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        SCOPED_TRACE(name);
        const std::string mutagen = mutagenBefore.at(files[i].string()), taglib = taglibBefore[i];
        const bool alike = mutagen == taglib && mutagen != "error";
        const bool mpeg = name.find("mpeg") != std::string::npos;
        if (out.find("changed: " + name) == std::string::npos) {
            EXPECT_TRUE(ReadAll(files[i]) == before[i]) << "a refused update changed the file";
            EXPECT_TRUE(!alike || mpeg) << "refused, though mutagen and TagLib read it alike: " << mutagen << "\n"
                                        << out;
            continue;
        }
        ++written;
        EXPECT_FALSE(mpeg) << "written, though an MPEG header stands in its padding";
        EXPECT_TRUE(Sound(files[i]) == sound[i]) << "the sound is not what it was, byte for byte";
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
    return written;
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

    size_t made = 0;
    for (const auto& entry : fs::directory_iterator(songs)) {
        ++made;
        // The audio stands right behind each tag: a sound kept byte for byte is this audio.
        ASSERT_TRUE(AfterTag(ReadAll(entry.path())) == audio) << entry.path();
    }
    ASSERT_EQ(made, 21u);
    EXPECT_GT(ChangeAndJudge(songs, home), 0u);
}

// Makes the files: argv[1] the folder, argv[2..6] the audio with an Info frame, with a Xing
// frame, with neither, a WAVE and an AIFF file. ID3v2.4 tags with plain frame sizes as this
// library once wrote them (a title, a cover, a comment whose size byte is 0x80 last) and
// padding of 0, 1 or 11 bytes ending in 0x00 or 0xFF; sync-safe tags (a title, an artist, a
// last cover) with padding of 0, 10, 56 or 64 bytes holding nothing, junk, a stale frame or an
// MPEG header at 0 or 1. Each tag in front of the three MP3 audios and in the ID3 chunk of
// the WAVE and the AIFF file.
constexpr char kMakeTable[] = R"PY(
import sys, os, struct
top, info, xing, plain, wave, aiff = sys.argv[1:7]

def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

def frame(fid, body, plain_size):
    return fid + (struct.pack('>I', len(body)) if plain_size else syncsafe(len(body))) + b'\x00\x00' + body

def apic(data):
    return b'\x00image/jpeg\x00\x03\x00' + data

def tag(frames, padding):
    body = frames + padding
    return b'ID3\x04\x00\x00' + syncsafe(len(body)) + body

def chunked(path, tagbytes, big):
    base = open(path, 'rb').read()
    pad = b'\x00' if len(tagbytes) % 2 else b''
    size = struct.pack('>I' if big else '<I', len(tagbytes))
    data = base + (b'ID3 ' if big else b'id3 ') + size + tagbytes + pad
    return data[:4] + struct.pack('>I' if big else '<I', len(data) - 8) + data[8:]

tags = {}
title = frame(b'TIT2', b'\x00Title', True)
comment = b'\x00eng\x00' + b'c' * 123
for n in (200, 300, 520, 2624):
    frames = title + frame(b'APIC', apic(cover(n, n)), True) + frame(b'COMM', comment, True)
    tags['plain-cover-%d-padding-0' % n] = tag(frames, b'')
    for pad in (1, 11):
        for last in (0, 0xff):
            tags['plain-cover-%d-padding-%d-%02x' % (n, pad, last)] = tag(frames, bytes(pad - 1) + bytes([last]))
plants = {
    'junk': b'\x9c\x01\x5a\x33\xc4\x7e\x10\x2b',
    'stale': frame(b'TIT2', b'\x00Stale Title', False),
    'mpeg': b'\xff\xfb\x90\x64',
}
for n in (127, 128, 300, 600):
    frames = (frame(b'TIT2', b'\x00Title', False) + frame(b'TPE1', b'\x00Artist', False) +
              frame(b'APIC', apic(cover(n - 14, n)), False))
    for pad in (0, 10, 56, 64):
        tags['syncsafe-%d-padding-%d-none' % (n, pad)] = tag(frames, bytes(pad))
        for name, data in plants.items():
            for at in (0, 1):
                if at + len(data) <= pad:
                    padding = bytearray(pad)
                    padding[at:at + len(data)] = data
                    tags['syncsafe-%d-padding-%d-%s-at-%d' % (n, pad, name, at)] = tag(frames, bytes(padding))
for name, t in tags.items():
    for audio, path in (('info', info), ('xing', xing), ('plain', plain)):
        open(os.path.join(top, '%s-%s.mp3' % (name, audio)), 'wb').write(t + open(path, 'rb').read())
    open(os.path.join(top, name + '.wav'), 'wb').write(chunked(wave, t, False))
    open(os.path.join(top, name + '.aif'), 'wb').write(chunked(aiff, t, True))
print(len(tags))
)PY";

TEST(FrameSizes, EarlierPlainTagsAndPaddingsBeforeTheFirstAudioFrameAreChangedAsThePeersReadThem)
{
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
    korvane::test::TempDir dir;
    const fs::path home = dir / "home", songs = dir / "songs";
    fs::create_directories(home);
    fs::create_directories(songs);
    const fs::path info = dir / "info.mp3", xing = dir / "xing.mp3", plain = dir / "plain.mp3", wave = dir / "base.wav",
                   aiff = dir / "base.aif";
    ASSERT_TRUE(korvane::test::cli::MakeMP3(info, "0.3"));
    const std::string ffmpeg = "/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.3 ";
    int status = -1;
    korvane::test::RunCommand(ffmpeg + "-c:a libmp3lame -q:a 4 -id3v2_version 0 -y " + Quote(xing) + " && " + ffmpeg +
                                  "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 -y " + Quote(plain) +
                                  " && " + ffmpeg + "-y " + Quote(wave) + " && " + ffmpeg + "-y " + Quote(aiff) +
                                  " 2>&1",
                              &status);
    ASSERT_EQ(status, 0);
    const Bytes infoAudio = ReadAll(info);
    const char kInfo[] = "Info";
    ASSERT_NE(std::search(infoAudio.begin(), infoAudio.begin() + std::min<long>(64, long(infoAudio.size())), kInfo,
                          kInfo + 4),
              infoAudio.begin() + std::min<long>(64, long(infoAudio.size())))
        << "no Info frame first";
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " +
                                        Quote(std::string(korvane::test::cli::kPythonCover) + kMakeTable) + " " +
                                        Quote(songs) + " " + Quote(info) + " " + Quote(xing) + " " + Quote(plain) +
                                        " " + Quote(wave) + " " + Quote(aiff) + " 2>&1"),
              "100");

    ASSERT_EQ(std::distance(fs::directory_iterator(songs), fs::directory_iterator()), 500);
    // All but the 120 files with an MPEG header in their padding.
    EXPECT_GT(ChangeAndJudge(songs, home), 300u);
}

} // namespace framesizes
