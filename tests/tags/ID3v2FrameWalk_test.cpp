// Where an ID3v2 tag ends and the audio begins, and which way an ID3v2.4 tag's frame sizes are
// read. Tags are generated here frame by frame: ID3v2.4 with sync-safe and with plain frame
// sizes and ID3v2.3, a long frame whose size reads two ways (text, a picture last or first, a
// private frame), and at the place where the other reading of that size lands, in turn, a
// byte 0xFF that starts a JPEG, two MPEG audio frame headers, zeros to the end of the frame
// or the tag, and a frame header; sync-safe ID3v2.4 tags as mutagen writes them with a long
// last frame and padding that holds a stale frame, junk or an MPEG header; frames whose plain
// size lands on four printable bytes and a size byte with its top bit set; covers written
// with plain sizes; padding whose last byte 0xFF stands right before the audio. mutagen and
// TagLib are the oracle for the frames, the audio appended here for the rest
// (peers::JudgeUpdate): a written file ends in that audio byte for byte behind the new tag;
// where both peers read a tag alike, each reads every frame byte for byte as before, else every
// frame it read at least as long; a tag both read alike is written (one holding an MPEG header
// in its padding may be refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3v2.h"
#include "tags/mp3/MP3Tag.h"
#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"
#include "tests/tags/PeerReadings.h"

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

struct Case {
    std::string name;
    uint8_t major;
    bool syncSafe;
    std::vector<Frame> frames; // as the writer meant them, planted bytes included
    Bytes tag;
};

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
    return true;
}

// A frame of `size` body bytes of one kind: a comment, a picture or a private frame.
Frame LastFrame(const std::string& kind, size_t size)
{
    if (kind == "text") {
        Bytes body = {0, 'e', 'n', 'g', 0};
        body.resize(size, 'c');
        return {"COMM", body};
    }
    return BigFrame(kind, size);
}

// A sync-safe ID3v2.4 tag as mutagen writes it (a title, an artist, the last frame, then the
// padding), with `plant` at `at` bytes into the padding. False when it does not fit there.
bool PaddedCase(Case& c, const std::string& kind, size_t size, size_t padding, const std::string& plant, size_t at)
{
    static const std::map<std::string, Bytes> kPlants = {
        {"none", {}},
        {"stale", {'T', 'I', 'T', '2', 0, 0, 0, 12, 0, 0, 0, 'S', 't', 'a', 'l', 'e', ' ', 'T', 'i', 't', 'l', 'e'}},
        {"junk", {0x9C, 0x01, 0x5A, 0x33, 0xC4, 0x7E, 0x10, 0x2B}},
        {"mpeg", {0xFF, 0xFB, 0x90, 0x64}},
    };
    const Bytes& bytes = kPlants.at(plant);
    if (!bytes.empty() && at + bytes.size() > padding)
        return false;
    c.major = 4;
    c.syncSafe = true;
    c.frames = {{"TIT2", TextBody("Title")}, {"TPE1", TextBody("Artist")}, LastFrame(kind, size)};
    Bytes body = EncodeFrames(c.frames, true);
    const size_t end = body.size();
    body.resize(end + padding, 0);
    std::copy(bytes.begin(), bytes.end(), body.begin() + long(end + at));
    c.tag = WithHeader(4, body);
    c.name = "mutagen-" + kind + "-" + std::to_string(size) + "-padding-" + std::to_string(padding) + "-" + plant +
             (bytes.empty() ? "" : "-at-" + std::to_string(at));
    return true;
}

// A case of the frames in a tag of `major`: sync-safe sizes and 1,024 bytes of padding as
// mutagen writes them, or plain sizes padded to 512 bytes as this library wrote them.
Case TagOf(const std::string& name, uint8_t major, bool syncSafe, std::vector<Frame> frames)
{
    Case c;
    c.name = name;
    c.major = major;
    c.syncSafe = syncSafe;
    c.frames = std::move(frames);
    Bytes body = EncodeFrames(c.frames, syncSafe);
    body.resize(syncSafe ? body.size() + 1024 : (body.size() + 10 + 511) / 512 * 512 - 10, 0);
    c.tag = WithHeader(major, body);
    return c;
}

// Sync-safe ID3v2.4 tags with a comment of 200 bytes whose plain size (328) lands 128 bytes
// behind it inside a later frame's data, on four printable bytes and a size byte with its top
// bit set: in a TXXX ("abcdé") or a cover, where the plain reading runs past the tag; and in a
// private frame holding a frame header "abcd" of 233 bytes where the plain reading fits the
// tag exactly.
std::vector<Case> PrintableLandingCases()
{
    const Frame comment = LastFrame("text", 200);
    const Bytes landing = {'a', 'b', 'c', 'd', 0xE9};
    std::vector<Case> cases;
    auto add = [&](const std::string& name, std::vector<Frame> frames) {
        cases.push_back(TagOf(name, 4, true, std::move(frames)));
    };
    // The landing is 118 bytes into the TXXX data.
    Bytes txxx = {0, 'n', 'o', 't', 'e', 0};
    txxx.resize(118, 'x');
    txxx.insert(txxx.end(), landing.begin(), landing.end());
    txxx.resize(txxx.size() + 30, 'y');
    add("printable-landing-in-txxx", {{"TIT2", TextBody("Title")}, comment, {"TXXX", txxx}, {"TPE1", TextBody("A")}});
    Frame cover = LastFrame("picture", 600);
    std::copy(landing.begin(), landing.end(), cover.body.begin() + 118);
    add("printable-landing-in-cover", {{"TIT2", TextBody("Title")}, comment, cover});
    // Behind the comment: TIT2 (16 bytes), TPE1 (17), the PRIV header (10): the landing is
    // 85 bytes into the private data.
    Bytes priv(kOwner, kOwner + sizeof kOwner);
    priv.resize(85, 'p');
    const Bytes header = {'a', 'b', 'c', 'd', 0, 0, 0, 0xE9, 0, 0};
    priv.insert(priv.end(), header.begin(), header.end());
    priv.resize(priv.size() + 0xE9, 'q');
    add("printable-landing-fits", {comment, {"TIT2", TextBody("Title")}, {"TPE1", TextBody("Artist")}, {"PRIV", priv}});
    return cases;
}

// ID3v2.4 tags as this library wrote them with plain frame sizes, padded to 512 bytes: a
// title, an artist and a cover of 200, 300 and 2,624 bytes. The sync-safe reading of the
// largest cover's size (1,344) lands inside the picture on one zero byte, or on ten zeros with
// the cover first (further frames behind it) or last.
std::vector<Case> PlainCoverCases()
{
    std::vector<Case> cases;
    auto add = [&](const std::string& name, std::vector<Frame> frames) {
        cases.push_back(TagOf(name, 4, false, std::move(frames)));
    };
    const Frame title = {"TIT2", TextBody("Title")}, artist = {"TPE1", TextBody("Artist")};
    for (size_t size : {200, 300, 2624})
        add("plain-cover-" + std::to_string(size), {title, artist, BigFrame("picture", size)});
    for (size_t zeros : {1, 10}) {
        Frame cover = BigFrame("picture", 2624);
        std::fill_n(cover.body.begin() + 1344, zeros, 0);
        cover.body[1344 + zeros] = 0x55;
        add("plain-cover-2624-" + std::to_string(zeros) + "-zeros-last", {title, artist, cover});
        add("plain-cover-2624-" + std::to_string(zeros) + "-zeros-first", {cover, title, artist});
    }
    return cases;
}

// Tags whose padding ends in a byte 0xFF right before the audio's first frame header.
std::vector<Case> PaddingEndingInFFCases()
{
    std::vector<Case> cases;
    for (uint8_t major : {3, 4}) {
        cases.push_back(TagOf("padding-ending-in-ff-v2" + std::to_string(major), major, true,
                              {{"TIT2", TextBody("Title")}, {"TPE1", TextBody("Artist")}}));
        cases.back().tag.back() = 0xFF;
    }
    return cases;
}

// Sets the album and updates, keeping the tag's version.
OSStatus SetAlbum(const fs::path& path, const char* album)
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(path.c_str(), &ref);
    if (err)
        return err;
    err = MediaFileSetString(ref, kMediaFileDataIDAlbum, album);
    if (!err)
        err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
    MediaFileClose(ref);
    return err;
}

TEST(ID3v2FrameWalk, TagsReadAlikeByMutagenAndTagLibAreWrittenAsTheyReadThem)
{
    namespace peers = korvane::test::peers;
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib) || access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/ffmpeg, /usr/bin/python3 with mutagen or TagLib is missing";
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
    const struct {
        const char* name;
        uint8_t major;
        bool syncSafe;
    } writers[] = {{"v24-syncsafe", 4, true}, {"v24-plain", 4, false}, {"v23", 3, false}};
    for (const auto& w : writers)
        for (const char* layout : {"text", "picture-last", "picture-first", "private-last"})
            for (size_t size : {127, 128, 256, 300, 16384, 16385, 65536, 65842})
                for (const char* plant : {"none", "jpeg", "mpeg", "zeros", "header"}) {
                    Case c;
                    c.major = w.major;
                    c.syncSafe = w.syncSafe;
                    c.name = std::string(w.name) + "-" + layout + "-" + std::to_string(size) + "-" + plant;
                    if (BuildCase(c, layout, size, plant))
                        cases.push_back(std::move(c));
                }
    for (const char* kind : {"text", "picture", "private"})
        for (size_t size : {127, 128, 300, 16384})
            for (size_t padding : {0, 1, 9, 10, 11, 1024})
                for (const char* plant : {"none", "stale", "junk", "mpeg"})
                    for (size_t at : {0, 1, 10, 100}) {
                        Case c;
                        if ((std::string(plant) != "none" || at == 0) && PaddedCase(c, kind, size, padding, plant, at))
                            cases.push_back(std::move(c));
                    }
    for (auto more : {PrintableLandingCases(), PlainCoverCases(), PaddingEndingInFFCases()})
        cases.insert(cases.end(), more.begin(), more.end());
    ASSERT_GT(cases.size(), 600u);

    std::vector<fs::path> paths;
    std::vector<Bytes> inputs;
    for (const Case& c : cases) {
        paths.push_back(dir / (c.name + ".mp3"));
        inputs.push_back(c.tag);
        inputs.back().insert(inputs.back().end(), audio.begin(), audio.end());
        WriteAll(paths.back(), inputs.back());
    }
    auto mutagenBefore = peers::MutagenReadings(paths);
    std::vector<peers::Reading> taglibBefore;
    for (const fs::path& path : paths)
        taglibBefore.push_back(peers::TagLibReading(path));
    std::vector<OSStatus> results;
    for (const fs::path& path : paths)
        results.push_back(SetAlbum(path, "NewAlbum"));
    auto mutagenAfter = peers::MutagenReadings(paths);
    size_t agreed = 0, refused = 0, failed = 0;
    std::string refusedNames;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        peers::Update u;
        u.mutagenBefore = mutagenBefore[paths[i].string()];
        u.taglibBefore = taglibBefore[i];
        agreed += u.mutagenBefore.text == u.taglibBefore.text && u.mutagenBefore.text != "error";
        u.written = results[i] == 0;
        const Bytes now = ReadAll(paths[i]);
        u.unchanged = now == inputs[i];
        u.audioKept = peers::AudioBehindTag(now, audio);
        if (u.written) {
            u.mutagenAfter = mutagenAfter[paths[i].string()];
            u.taglibAfter = peers::TagLibReading(paths[i]);
        } else {
            ++refused;
            refusedNames += " " + c.name;
            EXPECT_EQ(results[i], kMalformedErr) << c.name;
        }
        const std::string wrong = peers::JudgeUpdate(u, "TALB", "\x1eNewAlbum");
        failed += !wrong.empty();
        EXPECT_EQ(wrong, "") << c.name;
    }
    // The tags that were written stay writable.
    std::vector<fs::path> written;
    std::map<std::string, std::string> first;
    for (size_t i = 0; i < cases.size(); ++i)
        if (!results[i]) {
            EXPECT_EQ(SetAlbum(paths[i], "Second"), 0) << cases[i].name;
            written.push_back(paths[i]);
            first[paths[i].string()] = peers::Without(mutagenAfter[paths[i].string()].text, "TALB");
        }
    for (const auto& [path, reading] : peers::MutagenReadings(written))
        EXPECT_EQ(peers::Without(reading.text, "TALB"), first[path]) << path;
    printf("%zu cases, %zu read alike by mutagen and TagLib, %zu refused, %zu judged wrong; refused:%s\n", cases.size(),
           agreed, refused, failed, refusedNames.c_str());
}

} // namespace id3v2walk
