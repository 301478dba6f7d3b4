// The korvane Data Changer over ID3v2.4 tags whose frame sizes read two ways: mutagen's tags
// with a cover or a comment of 128 bytes or more last and a stale frame, junk or an MPEG
// header in the padding; frames whose plain size lands on four printable bytes and a size
// byte with its top bit set; covers this library wrote with plain sizes; padding that ends in
// 0xFF right before the audio; a table of tags with plain, sync-safe and mixed sizes whose
// other reading lands on zeros, on frame headers inside a picture or past the frames, and
// tags declaring more than their frames so that the audio's first frame starts inside them;
// and random tags. mutagen and TagLib are the oracle for the frames, the bytes the generator
// wrote for the audio (peers::JudgeUpdate): a written file ends in its audio byte for byte
// behind the new tag; where both peers read a tag alike, each reads every frame byte for byte as
// before, else every frame it read at least as long; a file both read alike is written (one
// holding an MPEG header in its padding may be refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/KorvaneRuns.h"
#include "support/Environment.h"
#include "support/Files.h"
#include "tags/PeerReadings.h"

namespace framesizes
{

namespace fs = std::filesystem;
namespace peers = korvane::test::peers;
using Bytes = std::vector<uint8_t>;
using ifftest::Quote;
using korvane::test::ReadFileBytes;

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

// The "data" or "SSND" chunk of a WAVE or AIFF file (empty where there is none).
Bytes Sound(const fs::path& path)
{
    const Bytes data = ReadFileBytes(path);
    const bool big = path.extension() == ".aif";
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

// The audio an MP3 file was made with, by its name.
using AudioOf = std::function<const Bytes&(const std::string& name)>;

// The audio of a table's MP3 file: the one the last part of its name names ("…-xing.mp3").
AudioOf ByLastPart(const std::map<std::string, Bytes>& audios)
{
    return [&audios](const std::string& name) -> const Bytes& {
        const size_t dash = name.rfind('-'), dot = name.rfind('.');
        return audios.at(name.substr(dash + 1, dot - dash - 1));
    };
}

// Runs "korvane SONGS -changer -l NewAlbum" over the files of `songs` and judges each
// (peers::JudgeUpdate): an MP3 file must end in its audio (`audioOf`) behind the new tag, a
// WAVE or AIFF file keep its sound chunk byte for byte. Each file judged wrong is one failure.
void ChangeAndJudge(const fs::path& songs, const fs::path& home, const AudioOf& audioOf)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(songs))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> before, sound;
    std::vector<peers::Reading> taglibBefore;
    for (const fs::path& file : files) {
        before.push_back(ReadFileBytes(file));
        sound.push_back(file.extension() == ".mp3" ? Bytes() : Sound(file));
        taglibBefore.push_back(peers::TagLibReading(file));
    }
    auto mutagenBefore = peers::MutagenReadings(files);

    const std::string out = korvane::test::cli::RunKorvaneOver(songs, home, "-changer -l NewAlbum");
    auto mutagenAfter = peers::MutagenReadings(files);
    size_t written = 0, wrong = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        peers::Update u;
        u.mutagenBefore = mutagenBefore[files[i].string()];
        u.taglibBefore = taglibBefore[i];
        u.written = out.find("changed: " + name) != std::string::npos;
        const Bytes now = ReadFileBytes(files[i]);
        u.unchanged = now == before[i];
        u.audioKept = files[i].extension() == ".mp3" ? peers::AudioBehindTag(now, audioOf(name))
                                                     : !sound[i].empty() && Sound(files[i]) == sound[i];
        if (u.written) {
            ++written;
            u.mutagenAfter = mutagenAfter[files[i].string()];
            u.taglibAfter = peers::TagLibReading(files[i]);
        }
        const std::string verdict = peers::JudgeUpdate(u, "TALB", "\x1eNewAlbum");
        wrong += !verdict.empty();
        EXPECT_EQ(verdict, "") << name;
    }
    printf("%zu files, %zu written, %zu refused, %zu judged wrong\n", files.size(), written, files.size() - written,
           wrong);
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
    const Bytes audio = ReadFileBytes(base);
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
        ASSERT_TRUE(peers::AudioBehindTag(ReadFileBytes(entry.path()), audio)) << entry.path();
    }
    ASSERT_EQ(made, 21u);
    ChangeAndJudge(songs, home, [&audio](const std::string&) -> const Bytes& { return audio; });
}

// What the scripts making the tables share: argv[1] the folder, argv[2..7] the audio with an
// Info frame at 44.1 kHz, with a Xing frame, with neither, with an Info frame at 48 kHz, a WAVE
// and an AIFF file. put(name, tag) writes the tag in front of each MP3 audio ("NAME-info.mp3",
// "NAME-xing.mp3", …) and in the ID3 chunk of the WAVE and the AIFF file, or where `where` says.
// Frames and paddings: frame(), tag(), padded(); pictures made by PIL: picture().
constexpr char kPythonTags[] = R"PY(
import sys, os, struct, io, random
from PIL import Image
top = sys.argv[1]
audios = dict(zip(('info', 'xing', 'plain', 'info48'), (open(p, 'rb').read() for p in sys.argv[2:6])))
wave, aiff = (open(p, 'rb').read() for p in sys.argv[6:8])

def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

def frame(fid, body, plain_size):
    return fid + (struct.pack('>I', len(body)) if plain_size else syncsafe(len(body))) + b'\x00\x00' + body

def apic(data, mime='image/jpeg'):
    return b'\x00' + mime.encode() + b'\x00\x03\x00' + data

def tag(frames, padding, more=0):
    body = frames + padding
    return b'ID3\x04\x00\x00' + syncsafe(len(body) + more) + body

def padded(n, data=b'', at=0):
    p = bytearray(n)
    p[at:at + len(data)] = data
    return bytes(p)

def picture(kind, w, h, colour=None, seed=1, **options):
    if colour is None:
        r = random.Random(seed)
        image = Image.frombytes('RGB', (w, h), bytes(r.randrange(256) for _ in range(w * h * 3)))
    else:
        image = Image.new('RGB', (w, h), colour)
    out = io.BytesIO()
    image.save(out, kind, **options)
    return out.getvalue()

def chunked(base, tagbytes, big):
    pad = b'\x00' if len(tagbytes) % 2 else b''
    size = struct.pack('>I' if big else '<I', len(tagbytes))
    data = base + (b'ID3 ' if big else b'id3 ') + size + tagbytes + pad
    return data[:4] + struct.pack('>I' if big else '<I', len(data) - 8) + data[8:]

made = 0
def put(name, t, where=('info', 'xing', 'plain', 'wav', 'aif')):
    global made
    for w in where:
        if w in audios:
            name_data = ('%s-%s.mp3' % (name, w), t + audios[w])
        else:
            name_data = ('%s.%s' % (name, w), chunked(wave if w == 'wav' else aiff, t, w == 'aif'))
        open(os.path.join(top, name_data[0]), 'wb').write(name_data[1])
        made += 1
)PY";

// The table: ID3v2.4 tags with plain frame sizes as this library once wrote them (a title, a
// cover, a comment whose size byte is 0x80 last) and padding of 0, 1 or 11 bytes ending in 0x00
// or 0xFF; sync-safe tags (a title, an artist, a last cover) with padding of 0, 10, 56 or 64
// bytes holding nothing, junk, a stale frame or an MPEG header at 0 or 1. Plain sizes whose
// sync-safe reading lands inside a text frame (on a zero of UTF-16 text, or on a letter),
// inside a last cover or comment followed by zeros, or on zeros inside a single-colour JPEG.
// A sync-safe title or comment before a cover with a plain size whose byte 0x90 keeps it from
// reading sync-safe. Plain-size covers holding frame headers where the sync-safe reading lands.
// Tags declaring 1 to 20 bytes more than their frames, over the audio's first frame (these in
// front of the MP3 audios only). Padding holding the tail of an old value.
constexpr char kMakeTable[] = R"PY(
title = frame(b'TIT2', b'\x00Title', True)
comment = b'\x00eng\x00' + b'c' * 123
for n in (200, 300, 520, 2624):
    frames = title + frame(b'APIC', apic(cover(n, n)), True) + frame(b'COMM', comment, True)
    put('plain-cover-%d-padding-0' % n, tag(frames, b''))
    for pad in (1, 11):
        for last in (0, 0xff):
            put('plain-cover-%d-padding-%d-%02x' % (n, pad, last), tag(frames, bytes(pad - 1) + bytes([last])))
plants = {
    'junk': b'\x9c\x01\x5a\x33\xc4\x7e\x10\x2b',
    'stale': frame(b'TIT2', b'\x00Stale Title', False),
    'mpeg': b'\xff\xfb\x90\x64',
}
for n in (127, 128, 300, 600):
    frames = (frame(b'TIT2', b'\x00Title', False) + frame(b'TPE1', b'\x00Artist', False) +
              frame(b'APIC', apic(cover(n - 14, n)), False))
    for pad in (0, 10, 56, 64):
        put('syncsafe-%d-padding-%d-none' % (n, pad), tag(frames, bytes(pad)))
        for name, data in plants.items():
            for at in (0, 1):
                if at + len(data) <= pad:
                    put('syncsafe-%d-padding-%d-%s-at-%d' % (n, pad, name, at), tag(frames, padded(pad, data, at)))

paddings = {
    'padding-0': b'',
    'leftover-32': padded(32, b'\x00Old Title leftover\x00'),
    'ten-zeros-ff': bytes(10) + b'\xff',
    'stale-48': padded(48, frame(b'TIT2', b'\x00Stale Title', False)),
    'mpeg-24': padded(24, b'\xff\xfb\x90\x64', 4),
}
def text(n):
    return ('The Long Ensemble of Players ' * 40)[:n]
# A text frame of n bytes between a title and an artist, all with plain sizes.
bodies = {
    'utf16be-301': b'\x02' + text(149).encode('utf-16-be') + b'\x00\x00',
    'utf16be-557': b'\x02' + text(277).encode('utf-16-be') + b'\x00\x00',
    'utf16be-639': b'\x02' + text(318).encode('utf-16-be') + b'\x00\x00',
    'utf16bom-301': b'\x01' + text(148).encode('utf-16') + b'\x00\x00',
    'latin1-300': b'\x00' + text(299).encode(),
}
for body, data in bodies.items():
    frames = title + frame(b'TPE2', data, True) + frame(b'TPE1', b'\x00Artist', True)
    for pad in paddings if body == 'utf16be-301' else ('leftover-32', 'ten-zeros-ff'):
        put('plain-tpe2-%s-%s' % (body, pad), tag(frames, paddings[pad]))

# A last cover (a real picture and then zeros) or comment (ending in zeros) with a plain size.
pictures = {
    'png-16-single': (picture('PNG', 16, 16, (10, 200, 10)), 'image/png'),
    'png-200-single': (picture('PNG', 200, 200, (10, 200, 10)), 'image/png'),
    'png-10-noise': (picture('PNG', 10, 10), 'image/png'),
    'jpeg-16-single': (picture('JPEG', 16, 16, (200, 30, 30), optimize=True), 'image/jpeg'),
    'jpeg-10-noise': (picture('JPEG', 10, 10, optimize=True), 'image/jpeg'),
}
start = title + frame(b'TPE1', b'\x00Artist', True)
for name, (data, mime) in pictures.items():
    for zeros in (10, 30, 64):
        put('zero-tail-%s-%d' % (name, zeros), tag(start + frame(b'APIC', apic(data + bytes(zeros), mime), True), bytes(16)))
for n in (300, 520, 600):
    put('zero-tail-comment-%d' % n, tag(start + frame(b'COMM', b'\x00eng\x00' + b'c' * (n - 35) + bytes(30), True), bytes(16)))
# Single-colour JPEGs of 1000x1000 and 1001x1001 (whose sync-safe reading lands on a zero).
for name, data in (('1000-420', picture('JPEG', 1000, 1000, (200, 30, 30))),
                   ('1000-444', picture('JPEG', 1000, 1000, (0, 0, 255), subsampling=0)),
                   ('1001-444', picture('JPEG', 1001, 1001, (0, 0, 255), subsampling=0))):
    cover_frame = frame(b'APIC', apic(data), True)
    put('single-colour-%s-last' % name, tag(start + cover_frame, bytes(64)))
    put('single-colour-%s-first' % name, tag(cover_frame + start, bytes(64)))

# A long sync-safe title or comment, an artist, a cover whose plain size cannot read sync-safe
# (400: 00 00 01 90) or can (300, 200).
for first in (b'TIT2', b'COMM'):
    for n in (642, 300):
        body = b'\x00' + b'T' * (n - 1) if first == b'TIT2' else b'\x00eng\x00' + b'c' * (n - 5)
        for size in (400, 300, 200):
            frames = (frame(first, body, False) + frame(b'TPE1', b'\x00Artist', False) +
                      frame(b'APIC', apic(cover(size - 14, size)), True))
            for pad in (1024, 0, 16) if (n, size) == (642, 400) else (1024,):
                put('mixed-%s-%d-cover-%d-padding-%d' % (first.decode().lower(), n, size, pad), tag(frames, bytes(pad)))

# Covers with a plain size holding, where its sync-safe reading lands, frame headers with
# printable IDs: the cover between a title and an artist, or last.
landings = {
    'two-headers': b'abcd\x00\x00\x00\x05\x00\x00vwxyzefgh\x00\x00\x00\x05\x00\x00vwxyz',
    'one-header': b'abcd\x00\x00\x00\x05\x00\x00vwxyz',
    'header-past-tag': b'abcd\x00\x00\x7f\x7f\x00\x00',
    'noise': b'',
}
for size in (520, 300, 600):
    for name, data in landings.items():
        body = bytearray(apic(cover(size - 14, size)))
        at = sum(b << (7 * (3 - i)) for i, b in enumerate(struct.pack('>I', size)))
        body[at:at + len(data)] = data
        cover_frame = frame(b'APIC', bytes(body), True)
        put('landing-%s-%d-middle' % (name, size), tag(title + cover_frame + frame(b'TPE1', b'\x00Artist', True), bytes(16)))
        put('landing-%s-%d-last' % (name, size), tag(start + cover_frame, bytes(16)))

# A title, a cover of 400 bytes (plain or sync-safe size), an album of 300 bytes, no padding;
# the tag declares 1, 4 or 20 bytes more, over the audio's first frame.
for sizing in ('mixed', 'syncsafe'):
    frames = (frame(b'TIT2', b'\x00Title', False) + frame(b'APIC', apic(cover(386, 400)), sizing == 'mixed') +
              frame(b'TALB', b'\x00' + b'A' * 299, False))
    for more in (1, 4, 20):
        put('declared-past-frames-%s-by-%d' % (sizing, more), tag(frames, b'', more), ('info', 'info48', 'plain'))

# The tail of an old, longer artist left in the padding by a tagger that rewrote the tag in place.
tails = {'rtist': b'rtist', 'zero-tist': b'\x00tist', 'one-tist': b'\x01tist'}
for sizing in ('syncsafe', 'plain'):
    frames = (frame(b'TIT2', b'\x00Title', sizing == 'plain') +
              frame(b'APIC', apic(cover(386, 400)), sizing == 'plain') +
              frame(b'TPE1', b'\x00Artist', sizing == 'plain'))
    for name, data in tails.items():
        for n in (16, 40, 64):
            put('old-tail-%s-%d-%s' % (name, n, sizing), tag(frames, padded(n, data)))
print(made)
)PY";

// The random table: ID3v2.4 tags of 1 to 6 frames of different IDs (texts in Latin-1, UTF-16
// or UTF-8, a comment, a user text, a cover and a private frame of noise) with bodies of 1 to
// 900 bytes, their sizes all sync-safe, all plain or mixed, and padding of 0 to 64 bytes holding
// nothing or, somewhere, a leftover text, a stale frame, junk, the tail of an old value or an
// MPEG header; each in front of one of the MP3 audios or in a WAVE or AIFF file.
constexpr char kMakeRandom[] = R"PY(
rng = random.Random(20240117)
ids = [b'TIT2', b'TPE1', b'TPE2', b'TCON', b'COMM', b'TXXX', b'APIC', b'PRIV']
plants = {
    'none': b'',
    'leftover': b'\x00Old Title leftover\x00',
    'stale': frame(b'TIT2', b'\x00Stale Title', False),
    'junk': b'\x9c\x01\x5a\x33\xc4\x7e\x10\x2b',
    'tail': b'rtist',
    'mpeg': b'\xff\xfb\x90\x64',
}
def letters(n):
    return ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz ') for _ in range(n))
def noise(n):
    return bytes(rng.randrange(256) for _ in range(n))
def body(fid, n):
    if fid == b'APIC':
        return apic(b'\xff\xd8\xff\xe0' + noise(max(n - 18, 0)))
    if fid == b'PRIV':
        return b'org.example.random\x00' + noise(max(n - 19, 0))
    if fid == b'COMM':
        return b'\x00eng\x00' + letters(max(n - 5, 0)).encode()
    if fid == b'TXXX':
        return b'\x00note\x00' + letters(max(n - 6, 0)).encode()
    if n % 2 and n >= 5 and rng.random() < 0.5:
        return b'\x01' + letters((n - 5) // 2).encode('utf-16') + b'\x00\x00'
    return rng.choice((b'\x00', b'\x03')) + letters(n - 1).encode()
for i in range(int(os.environ.get('KORVANE_RANDOM_TAGS', '300'))):
    sizing = rng.choice(('syncsafe', 'plain', 'mixed'))
    frames = b''
    for fid in rng.sample(ids, rng.randint(1, 6)):
        n = rng.randint(1, 127) if rng.random() < 0.3 else rng.randint(128, 900)
        plain = sizing == 'plain' or (sizing == 'mixed' and rng.random() < 0.5)
        frames += frame(fid, body(fid, n), plain)
    pad = rng.randint(0, 64)
    plant = rng.choice(list(plants))
    if len(plants[plant]) > pad:
        plant = 'none'
    padding = padded(pad, plants[plant], rng.randint(0, pad - len(plants[plant])))
    put('random-%04d-%s-%s' % (i, sizing, plant), tag(frames, padding), (rng.choice(('info', 'xing', 'plain', 'wav', 'aif')),))
print(made)
)PY";

// Tags as old iTunes versions wrote them: ID3v2.4 with plain frame sizes, a title, a cover of
// 300 bytes (whose size read sync-safe, 172, lands inside the picture on a zero byte or not),
// an artist in UTF-16 with either byte-order mark or in Latin-1, no padding; and a random
// table of such tags with real covers and several UTF-16 texts. Sync-safe tags with a title
// of 300 bytes (556 read plain), a cover and an artist of 200 to 250 bytes together, and 1,024
// bytes of padding holding an old title one byte in. A title, a cover of 302 bytes with a
// plain size (174 read sync-safe) and a user text of 382 bytes, the declared size 1 to 20
// bytes short of the frames' end, the audio right behind them.
constexpr char kMakeItems[] = R"PY(
def utf16(text, mark):
    if mark == 'le':
        return b'\x01\xff\xfe' + text.encode('utf-16-le') + b'\x00\x00'
    if mark == 'be':
        return b'\x01\xfe\xff' + text.encode('utf-16-be') + b'\x00\x00'
    return b'\x00' + text.encode('latin-1')
for landing in ('zero', 'byte'):
    data = bytearray(cover(286, 300))
    data[158] = 0 if landing == 'zero' else 0x5a
    for mark in ('le', 'be', 'latin1'):
        frames = (frame(b'TIT2', b'\x00Title', True) + frame(b'APIC', apic(bytes(data)), True) +
                  frame(b'TPE1', utf16('Artist', mark), True))
        put('itunes-landing-%s-tpe1-%s' % (landing, mark), tag(frames, b''))
rng = random.Random(20261217)
words = ['Night', 'Blue', 'Song', 'of', 'the', 'River', 'Ünïcødé', 'Λόγος', '日本']
for i in range(40):
    w, h = rng.randint(8, 40), rng.randint(8, 40)
    art = picture('JPEG', w, h, seed=i) if i % 3 else picture('PNG', w, h, (rng.randrange(256), 20, 20))
    texts = [(fid, ' '.join(rng.choice(words) for _ in range(rng.randint(1, 6))))
             for fid in rng.sample([b'TIT2', b'TPE1', b'TALB', b'TCON', b'TPE2'], rng.randint(2, 5))]
    frames = b''
    for n, (fid, text) in enumerate(texts):
        if n == 1:
            frames += frame(b'APIC', apic(art, 'image/jpeg' if i % 3 else 'image/png'), True)
        frames += frame(fid, utf16(text, rng.choice(('le', 'le', 'be'))), True)
    put('itunes-random-%02d' % i, tag(frames, b''), (rng.choice(('info', 'xing', 'plain', 'wav', 'aif')),))
stale = padded(1024, frame(b'TIT2', b'\x00Stale Title', False), 1)
for together in range(200, 251, 5):
    frames = (frame(b'TIT2', b'\x00' + b'T' * 299, False) + frame(b'APIC', apic(cover(together - 94 - 14, 7)), False) +
              frame(b'TPE1', b'\x00' + b'A' * 93, False))
    put('stale-in-padding-%d' % together, tag(frames, stale), ('info', 'plain'))
for landing in ('zero', 'byte'):
    data = bytearray(cover(288, 302))
    data[174 - 14] = 0 if landing == 'zero' else 0x5a
    frames = (frame(b'TIT2', b'\x00Title', False) + frame(b'APIC', apic(bytes(data)), True) +
              frame(b'TXXX', b'\x00note\x00' + b'x' * 376, False))
    for short in (1, 4, 10, 20):
        put('declared-short-%s-by-%d' % (landing, short), tag(frames, b'', -short), ('info', 'plain'))
print(made)
)PY";

// Over the files of a table: the audios they are made with (the MP3 audios by the last part of
// their names), the table's script run, korvane run over them and each judged.
class FrameSizesTable : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
            GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
        fs::create_directories(home);
        fs::create_directories(songs);
        const std::string ffmpeg = "/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.3";
        const std::string lame = " -c:a libmp3lame -id3v2_version 0 -y ";
        int status = -1;
        korvane::test::RunCommand(ffmpeg + lame + "-b:a 64k " + Quote(dir / "info.mp3") + " && " + ffmpeg + lame +
                                      "-q:a 4 " + Quote(dir / "xing.mp3") + " && " + ffmpeg + lame +
                                      "-b:a 64k -write_xing 0 " + Quote(dir / "plain.mp3") + " && " + ffmpeg +
                                      ":r=48000" + lame + "-b:a 64k " + Quote(dir / "info48.mp3") + " && " + ffmpeg +
                                      " -y " + Quote(dir / "base.wav") + " && " + ffmpeg + " -y " +
                                      Quote(dir / "base.aif") + " 2>&1",
                                  &status);
        ASSERT_EQ(status, 0);
        // The encoder's Info or Xing frame first, or neither.
        for (const auto& [name, mark] : std::map<std::string, std::string>{
                 {"info", "Info"}, {"info48", "Info"}, {"xing", "Xing"}, {"plain", ""}}) {
            audios[name] = ReadFileBytes(dir / (name + ".mp3"));
            const Bytes& audio = audios[name];
            const std::string head(audio.begin(), audio.begin() + std::min<long>(64, long(audio.size())));
            EXPECT_EQ(head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos, !mark.empty())
                << name;
            ASSERT_NE(head.find(mark), std::string::npos) << name;
        }
    }

    // How many files the script made.
    std::string Make(const char* script)
    {
        return korvane::test::RunCommand(
            "/usr/bin/python3 -c " + Quote(std::string(korvane::test::cli::kPythonCover) + kPythonTags + script) + " " +
            Quote(songs) + " " + Quote(dir / "info.mp3") + " " + Quote(dir / "xing.mp3") + " " +
            Quote(dir / "plain.mp3") + " " + Quote(dir / "info48.mp3") + " " + Quote(dir / "base.wav") + " " +
            Quote(dir / "base.aif") + " 2>&1");
    }

    korvane::test::TempDir dir;
    fs::path home = dir / "home", songs = dir / "songs";
    std::map<std::string, Bytes> audios;
};

TEST_F(FrameSizesTable, EarlierPlainTagsPaddingsAndMixedSizesAreChangedAsThePeersReadThem)
{
    ASSERT_EQ(Make(kMakeTable), "993");
    ChangeAndJudge(songs, home, ByLastPart(audios));
}

TEST_F(FrameSizesTable, ITunesTagsStaleFramesAndShortDeclaredSizesAreChangedAsThePeersReadThem)
{
    ASSERT_EQ(Make(kMakeItems), "108");
    ChangeAndJudge(songs, home, ByLastPart(audios));
}

TEST_F(FrameSizesTable, RandomTagsWithSyncSafePlainAndMixedSizesLoseNoFrameAndNoAudio)
{
    // KORVANE_RANDOM_TAGS=6000 runs a larger table (300 by default).
    const char* count = getenv("KORVANE_RANDOM_TAGS");
    ASSERT_EQ(Make(kMakeRandom), count && *count ? count : "300");
    ChangeAndJudge(songs, home, ByLastPart(audios));
}

} // namespace framesizes
