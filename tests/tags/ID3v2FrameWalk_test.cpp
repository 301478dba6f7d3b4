// Where an ID3v2 tag ends and the audio begins, and which way an ID3v2.4 tag's frame sizes are
// read. Tags are generated here frame by frame: ID3v2.4 with sync-safe and with plain frame
// sizes and ID3v2.3, a long frame whose size reads two ways (text, a picture last or first, a
// private frame), and at the place where the other reading of that size lands, in turn, a
// byte 0xFF that starts a JPEG, two MPEG audio frame headers, zeros to the end of the frame
// or the tag, and a frame header. Every tag reads as the reader's rule (restated here) takes
// it and survives three updates that keep its version (checked by our reader, by mutagen, and
// by the bytes: the new tag and then exactly the old audio), or, where the rule does not read
// it whole, every update is refused and the file stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Tag.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"

namespace id3v2walk
{

namespace fs = std::filesystem;
using korvane::test::TempDir;
using Bytes = std::vector<uint8_t>;

struct Frame {
    std::string id;
    Bytes body;
};

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void PutSize(Bytes& out, uint32_t v, bool syncSafe)
{
    if (syncSafe)
        v = (v & 0x7F) | (v & 0x3F80) << 1 | (v & 0x1FC000) << 2 | (v & 0xFE00000) << 3;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

uint32_t ReadBE(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t ReadSyncSafeField(const uint8_t* p)
{
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return ReadBE(p);
    return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
}

// The frames' bytes (without the tag header), sizes sync-safe or plain.
Bytes EncodeFrames(const std::vector<Frame>& frames, bool syncSafe)
{
    Bytes out;
    for (const Frame& f : frames) {
        out.insert(out.end(), f.id.begin(), f.id.end());
        PutSize(out, uint32_t(f.body.size()), syncSafe);
        out.push_back(0);
        out.push_back(0);
        out.insert(out.end(), f.body.begin(), f.body.end());
    }
    return out;
}

Bytes WithHeader(uint8_t major, const Bytes& body)
{
    Bytes tag = {'I', 'D', '3', major, 0, 0};
    PutSize(tag, uint32_t(body.size()), true);
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

Bytes TextBody(const std::string& text)
{
    Bytes body = {0};
    body.insert(body.end(), text.begin(), text.end());
    return body;
}

// Bytes that look like a picture: a JPEG start, then noise from a fixed seed (many 0xFF).
Bytes Noise(size_t size, uint32_t seed)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = uint8_t(seed >> 16);
    }
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    memcpy(data.data(), jpeg, std::min(size, sizeof jpeg));
    return data;
}

const char kMime[] = "image/jpeg";
constexpr size_t kPictureHead = 1 + sizeof kMime + 2; // encoding, MIME type, picture type, empty description
const char kOwner[] = "org.example.walk";

Frame BigFrame(const std::string& kind, size_t size)
{
    if (kind == "text")
        return {"TIT2", TextBody(std::string(size - 1, 'T'))};
    if (kind == "private") {
        Bytes body(kOwner, kOwner + sizeof kOwner);
        const Bytes data = Noise(size - body.size(), uint32_t(size));
        body.insert(body.end(), data.begin(), data.end());
        return {"PRIV", body};
    }
    Bytes body = {0};
    body.insert(body.end(), kMime, kMime + sizeof kMime);
    body.push_back(3);
    body.push_back(0);
    const Bytes data = Noise(size - body.size(), uint32_t(size));
    body.insert(body.end(), data.begin(), data.end());
    return {"APIC", body};
}

// The frames of a layout; *big is the index of the long frame.
std::vector<Frame> Layout(const std::string& layout, size_t size, size_t* big)
{
    const Frame title = {"TIT2", TextBody("Title 0")};
    const Frame artist = {"TPE1", TextBody("Artist 0")};
    const Frame album = {"TALB", TextBody("Album 0")};
    if (layout == "text") {
        *big = 2;
        return {artist, album, BigFrame("text", size)};
    }
    if (layout == "picture-first") {
        *big = 0;
        return {BigFrame("picture", size), title, artist, album};
    }
    *big = 3;
    return {title, artist, album, BigFrame(layout == "picture-last" ? "picture" : "private", size)};
}

// How far a walk over a tag body with one reading of the sizes gets: where its frames begin,
// and what follows them: nothing or zeros (clean), zeros then bytes that hold no MPEG sync
// (junk), or anything else (damaged). The audio behind the tag begins with 0xFF.
struct BodyWalk {
    std::vector<size_t> starts;
    std::vector<size_t> ends;
    enum { Clean, Junk, Damaged } after = Damaged;
    bool plainSign = false;
};

BodyWalk WalkBody(const Bytes& body, bool plain)
{
    BodyWalk w;
    size_t o = 0;
    while (o < body.size() && body.size() - o >= 10 && body[o] != 0) {
        for (int i = 0; i < 4; ++i)
            if (body[o + i] < 0x20 || body[o + i] > 0x7E)
                return w;
        if ((body[o + 4] | body[o + 5] | body[o + 6] | body[o + 7]) & 0x80)
            w.plainSign = true;
        const uint32_t size = plain ? ReadBE(&body[o + 4]) : ReadSyncSafeField(&body[o + 4]);
        if (size > body.size() - o - 10)
            return w;
        w.starts.push_back(o);
        w.ends.push_back(o + 10 + size);
        o += 10 + size;
    }
    bool zeros = true, sync = false;
    for (size_t i = o; i < body.size(); ++i) {
        zeros = zeros && body[i] == 0;
        sync = sync || (body[i] == 0xFF && (i + 1 == body.size() || body[i + 1] >= 0xE0));
    }
    w.after = zeros ? BodyWalk::Clean : sync ? BodyWalk::Damaged : BodyWalk::Junk;
    return w;
}

// The reading of an ID3v2.4 tag's sizes as the reader chooses it: a size with a top bit set
// means plain sizes; else the sync-safe reading wherever it ends clean; the plain one where
// it reads the tag whole and the sync-safe one does not, or needs junk where the plain one
// needs none; never a plain reading that lengthens a sync-safe frame by zeros alone or takes
// in a sync-safe frame with a well-formed ID. True for plain; nullopt when the tag is not
// read whole either way.
std::optional<bool> ChosenReading(const Bytes& body)
{
    const BodyWalk s = WalkBody(body, false), p = WalkBody(body, true);
    auto whole = [](const BodyWalk& w) { return w.after != BodyWalk::Damaged; };
    auto wellFormed = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            if (!((body[at + i] >= 'A' && body[at + i] <= 'Z') || (body[at + i] >= '0' && body[at + i] <= '9')))
                return i == 3 && body[at + i] == 0;
        return true;
    };
    bool suspect = false;
    for (size_t k = 0; k < p.starts.size(); ++k)
        for (size_t j = 0; j < s.starts.size(); ++j) {
            if (s.starts[j] == p.starts[k] && s.ends[j] < p.ends[k] &&
                std::all_of(body.begin() + long(s.ends[j]), body.begin() + long(p.ends[k]),
                            [](uint8_t b) { return b == 0; }))
                suspect = true;
            if (s.starts[j] > p.starts[k] && s.starts[j] < p.ends[k] && wellFormed(s.starts[j]))
                suspect = true;
        }
    if (p.plainSign)
        return whole(p) ? std::optional<bool>(true) : std::nullopt;
    if (s.after == BodyWalk::Clean)
        return false;
    if (whole(p) && !suspect && (!whole(s) || p.after == BodyWalk::Clean))
        return true;
    return whole(s) ? std::optional<bool>(false) : std::nullopt;
}

// The frames of a tag as one reading of the sizes gives them, up to where that reading stops.
std::vector<Frame> FramesReadAs(const Bytes& tag, bool plain)
{
    const Bytes body(tag.begin() + 10, tag.begin() + long(10 + ReadSyncSafeField(&tag[6])));
    const BodyWalk w = WalkBody(body, plain);
    std::vector<Frame> frames;
    for (size_t k = 0; k < w.starts.size(); ++k)
        frames.push_back({std::string(body.begin() + long(w.starts[k]), body.begin() + long(w.starts[k]) + 4),
                          Bytes(body.begin() + long(w.starts[k]) + 10, body.begin() + long(w.ends[k]))});
    return frames;
}

struct Case {
    std::string name;
    uint8_t major;
    bool syncSafe;
    std::vector<Frame> frames; // as the writer meant them, planted bytes included
    Bytes tag;
    // The tag is not read whole: every update is refused.
    bool notWhole = false;
};

// What the reader takes from the case's tag: the frames of the reading it chooses (the
// writer's frames for ID3v2.3, up to where they stop), or none when it reads it not whole.
void SetExpected(Case& c)
{
    const Bytes body(c.tag.begin() + 10, c.tag.end());
    const std::optional<bool> plain = c.major == 4 ? ChosenReading(body) : std::optional<bool>(true);
    c.notWhole = !plain || WalkBody(body, *plain).after == BodyWalk::Damaged;
    if (!c.notWhole)
        c.frames = FramesReadAs(c.tag, *plain);
}

// Builds the case's tag: the frames, the padding (enough for the other reading of the long
// frame's size to land inside the tag), and the plant at that place. False when there is
// nothing to plant there (the size reads one way, or the place is a frame header).
bool BuildCase(Case& c, const std::string& layout, size_t size, const std::string& plant)
{
    size_t big = 0;
    c.frames = Layout(layout, size, &big);
    Bytes body = EncodeFrames(c.frames, c.syncSafe);
    size_t bigStart = 0;
    for (size_t i = 0; i < big; ++i)
        bigStart += 10 + c.frames[i].body.size();
    const uint8_t* sizeBytes = &body[bigStart + 4];
    const uint32_t other = c.major == 3 || !c.syncSafe ? ReadSyncSafeField(sizeBytes) : ReadBE(sizeBytes);
    const size_t landing = bigStart + 10 + other;
    size_t padded = (body.size() + 10 + 511) / 512 * 512 - 10;
    while (padded < landing + 1024)
        padded += 512;
    body.resize(padded, 0);
    if (plant == "none") {
        c.tag = WithHeader(c.major, body);
        SetExpected(c);
        return true;
    }
    if (landing == bigStart + 10 + c.frames[big].body.size())
        return false;

    // The region the plant may fill: the rest of the frame body the landing falls in, or
    // the padding.
    size_t regionEnd = padded;
    size_t frame = c.frames.size();
    size_t at = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const size_t end = at + 10 + c.frames[i].body.size();
        if (landing < end) {
            if (landing < at + 10)
                return false;
            frame = i;
            regionEnd = end;
            break;
        }
        at = end;
    }
    Bytes bytes;
    if (plant == "jpeg") {
        bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    } else if (plant == "mpeg") {
        // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: frames of 417 bytes.
        const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
        bytes.assign(std::min<size_t>(417 + 4, regionEnd - landing), 0x55);
        memcpy(bytes.data(), header, std::min(bytes.size(), sizeof header));
        if (bytes.size() == 421)
            memcpy(bytes.data() + 417, header, 4);
    } else if (plant == "zeros") {
        bytes.assign(regionEnd - landing, 0);
    } else if (plant == "header") {
        bytes = {'T', 'X', 'X', 'X', 0, 0, 0, 16, 0, 0, 0, 'd', 0, 'v', 'a', 'l', 'u', 'e'};
        bytes.resize(26, 'x');
    }
    if (bytes.size() > regionEnd - landing)
        return false;
    std::copy(bytes.begin(), bytes.end(), body.begin() + long(landing));
    if (frame < c.frames.size()) {
        const size_t offset = landing - at - 10;
        std::copy(bytes.begin(), bytes.end(), c.frames[frame].body.begin() + long(offset));
    }
    c.tag = WithHeader(c.major, body);
    SetExpected(c);
    return true;
}

// The frames our reader finds in a file: "ID:" and the body bytes.
std::vector<std::pair<std::string, Bytes>> OurFrames(const fs::path& path)
{
    std::vector<std::pair<std::string, Bytes>> frames;
    MP3Tag* tag = nullptr;
    if (MP3GetTagFromPath(path.c_str(), kMediaFileOpenSkipMPEGInfo, &tag) != 0)
        return frames;
    for (const ID3Frame* f = tag->firstFrame; f; f = f->next)
        frames.emplace_back(std::string(f->id4, 4), Bytes(f->data, f->data + f->size));
    MP3FreeTag(tag);
    return frames;
}

uint32_t Sum(const Bytes& b, size_t from = 0)
{
    uint32_t sum = 0;
    for (size_t i = from; i < b.size(); ++i)
        sum += b[i];
    return sum;
}

// What mutagen is expected to print for the frames (see MutagenReadings).
std::string ExpectedMutagen(const std::vector<Frame>& frames, uint8_t major)
{
    std::string out = "2." + std::to_string(major);
    for (const Frame& f : frames) {
        out += "|" + f.id + ":";
        if (f.id == "APIC")
            out += std::to_string(f.body.size() - kPictureHead) + ":" + std::to_string(Sum(f.body, kPictureHead));
        else if (f.id == "PRIV")
            out += std::to_string(f.body.size() - sizeof kOwner) + ":" + std::to_string(Sum(f.body, sizeof kOwner));
        else { // mutagen's first value: the text up to its first zero byte
            Bytes text(f.body.begin() + 1, f.body.end());
            text.erase(std::find(text.begin(), text.end(), 0), text.end());
            out += std::to_string(text.size()) + ":" + std::to_string(Sum(text));
        }
    }
    return out;
}

// One line per file: the version, then each frame's ID, length and byte sum of its data
// (picture data, private data, Latin-1 text).
std::map<std::string, std::string> MutagenReadings(const std::vector<fs::path>& files)
{
    static const char kScript[] = R"PY(
import sys, os
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    try:
        t = ID3(path)
        parts = ['2.%d' % t.version[1]]
        for f in t.values():
            if f.FrameID == 'APIC':
                data = f.data
            elif f.FrameID == 'PRIV':
                data = f.data
            else:
                data = str(f.text[0]).encode('latin-1')
            parts.append('%s:%d:%d' % (f.FrameID, len(data), sum(data)))
        print(os.path.basename(path) + '|' + '|'.join(parts))
    except Exception as e:
        print(os.path.basename(path) + '|error ' + type(e).__name__)
)PY";
    std::string command = "/usr/bin/python3 -c " + Quote(kScript);
    for (const fs::path& f : files)
        command += " " + Quote(f.string());
    std::map<std::string, std::string> readings;
    std::istringstream out(korvane::test::RunCommand(command + " 2>&1"));
    for (std::string line; std::getline(out, line);) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            readings[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return readings;
}

// The bytes behind the ID3v2 tag at the start of a file.
Bytes AfterTag(const Bytes& data)
{
    if (data.size() < 10 || memcmp(data.data(), "ID3", 3) != 0)
        return data;
    const size_t end = 10 + ReadSyncSafeField(&data[6]);
    return Bytes(data.begin() + long(std::min(end, data.size())), data.end());
}

TEST(ID3v2FrameWalk, EveryTagReadsAsWrittenOrIsRefusedWhole)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0 || !korvane::test::HavePython())
        GTEST_SKIP() << "/usr/bin/ffmpeg or /usr/bin/python3 is missing";
    MediaFileUtilitiesInitialize();
    TempDir dir;
    const fs::path audioFile = dir / "audio.mp3";
    int status = -1;
    korvane::test::RunCommand("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.3 -c:a libmp3lame -b:a 64k "
                              "-id3v2_version 0 -write_xing 0 -y " +
                                  Quote(audioFile.string()) + " 2>&1",
                              &status);
    ASSERT_EQ(status, 0);
    const Bytes audio = ReadAll(audioFile);
    ASSERT_GT(audio.size(), 1000u);
    ASSERT_EQ(audio[0], 0xFF);

    std::vector<Case> cases;
    const std::vector<size_t> sizes = {127, 128, 256, 300, 16384, 16385, 65536, 65842};
    const struct {
        const char* name;
        uint8_t major;
        bool syncSafe;
    } writers[] = {{"v24-syncsafe", 4, true}, {"v24-plain", 4, false}, {"v23", 3, false}};
    for (const auto& w : writers)
        for (const char* layout : {"text", "picture-last", "picture-first", "private-last"})
            for (size_t size : sizes)
                for (const char* plant : {"none", "jpeg", "mpeg", "zeros", "header"}) {
                    Case c;
                    c.major = w.major;
                    c.syncSafe = w.syncSafe;
                    c.name = std::string(w.name) + "-" + layout + "-" + std::to_string(size) + "-" + plant;
                    if (BuildCase(c, layout, size, plant))
                        cases.push_back(std::move(c));
                }
    ASSERT_GT(cases.size(), 300u);

    std::vector<fs::path> paths;
    std::vector<bool> refused(cases.size(), false);
    for (size_t i = 0; i < cases.size(); ++i) {
        Case& c = cases[i];
        paths.push_back(dir / (c.name + ".mp3"));
        Bytes file = c.tag;
        file.insert(file.end(), audio.begin(), audio.end());
        WriteAll(paths[i], file);
        // Read as the reader's rule takes it, frame by frame and byte by byte.
        const auto frames = OurFrames(paths[i]);
        if (c.notWhole)
            continue;
        bool asMeant = frames.size() == c.frames.size();
        for (size_t k = 0; asMeant && k < frames.size(); ++k)
            asMeant = frames[k].first == c.frames[k].id && frames[k].second == c.frames[k].body;
        EXPECT_TRUE(asMeant) << c.name << ": read otherwise than the rule reads it";
    }

    size_t refusals = 0;
    for (int round = 1; round <= 3; ++round) {
        const std::string artist = "Artist " + std::to_string(round);
        const std::string album = "Album " + std::to_string(round);
        for (size_t i = 0; i < cases.size(); ++i) {
            Case& c = cases[i];
            if (refused[i])
                continue;
            SCOPED_TRACE(c.name + ", round " + std::to_string(round));
            const Bytes before = ReadAll(paths[i]);
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(paths[i].c_str(), &ref), 0);
            EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDArtist, artist.c_str()), 0);
            EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, album.c_str()), 0);
            const OSStatus err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
            MediaFileClose(ref);
            if (err) {
                EXPECT_EQ(err, kMalformedErr);
                EXPECT_TRUE(c.notWhole) << "refused, though the tag is read whole";
                EXPECT_TRUE(ReadAll(paths[i]) == before) << "a refused update changed the file";
                refused[i] = true;
                ++refusals;
                continue;
            }
            EXPECT_FALSE(c.notWhole) << "written, though the tag is not read whole";
            // The new tag, then exactly the old audio.
            const Bytes after = ReadAll(paths[i]);
            EXPECT_TRUE(AfterTag(after) == audio) << "the audio does not follow the tag directly";
            // The two fields take their frames' places, or are added last.
            for (const Frame& set : {Frame{"TPE1", TextBody(artist)}, Frame{"TALB", TextBody(album)}}) {
                auto it =
                    std::find_if(c.frames.begin(), c.frames.end(), [&](const Frame& f) { return f.id == set.id; });
                if (it == c.frames.end())
                    c.frames.push_back(set);
                else
                    it->body = set.body;
            }
            const auto frames = OurFrames(paths[i]);
            ASSERT_EQ(frames.size(), c.frames.size());
            for (size_t k = 0; k < frames.size(); ++k) {
                EXPECT_EQ(frames[k].first, c.frames[k].id);
                if (c.frames[k].id != "TPE1" && c.frames[k].id != "TALB") {
                    EXPECT_TRUE(frames[k].second == c.frames[k].body) << c.frames[k].id << " changed";
                }
            }
        }
        const auto readings = MutagenReadings(paths);
        for (size_t i = 0; i < cases.size(); ++i) {
            if (refused[i])
                continue;
            const std::string name = paths[i].filename().string();
            ASSERT_TRUE(readings.count(name)) << name;
            EXPECT_EQ(readings.at(name), ExpectedMutagen(cases[i].frames, cases[i].major)) << name;
        }
    }
    // Refusals are the exception: the bytes that read two ways alike.
    EXPECT_LT(refusals, cases.size() / 4);
    std::string names;
    for (size_t i = 0; i < cases.size(); ++i)
        names += refused[i] ? " " + cases[i].name : "";
    printf("%zu cases, %zu refused:%s\n", cases.size(), refusals, names.c_str());
}

} // namespace id3v2walk
