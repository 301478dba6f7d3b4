// The layout rules of an ID3v2 tag body, each on a small hand-made body: what follows the
// frames (padding, a leftover, a header), which reading of ID3v2.4 frame sizes is taken, and
// the bound set by the first provable audio frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/mp3/ID3v2Layout.h"

namespace layouttest
{

using namespace korvane::mp3::layout;
using Bytes = std::vector<uint8_t>;

enum class Size { SyncSafe, Plain };

void Frame(Bytes& out, const char* id, const Bytes& body, Size size)
{
    out.insert(out.end(), id, id + 4);
    uint32_t n = uint32_t(body.size());
    if (size == Size::SyncSafe)
        n = (n & 0x7F) | (n & 0x3F80) << 1 | (n & 0x1FC000) << 2 | (n & 0xFE00000) << 3;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(n >> shift));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
}

Bytes Text(const std::string& text)
{
    Bytes b = {0};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Picture-like bytes without an MPEG sync and without a zero byte.
Bytes Picture(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t(0x80 | ((seed >> 16) & 0x3F));
    }
    return b;
}

Bytes Append(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Taken {
    SizeRule rule; // one of the rules that read the reading taken
    bool whole, ambiguous;
    size_t frames;
    uint8_t rules = 0;
};

Taken Take(const Bytes& d, uint32_t major = 4)
{
    const Body body{d.data(), 0, d.size(), major, -1};
    const std::vector<Reading> readings = Readings(body);
    const Choice c = Choose(body, readings);
    const Reading& r = readings[size_t(c.index)];
    return {r.rule, c.whole, c.ambiguous, r.frames.size(), r.rules};
}

TEST(ID3v2Layout, WhatAFrameIDIs)
{
    // The standard's frame IDs are capital letters A-Z and digits 0-9 (four in ID3v2.3 and 2.4,
    // three in 2.2); a zero byte begins the padding; 0x7F and bytes over it are no ASCII
    // character, those under 0x20 are control codes, and a blank is no first letter of a name.
    // Other printable ASCII makes an ID of no standard frame; three capitals or digits and a
    // zero byte are an ID3v2.2 ID written into four bytes.
    const struct {
        const char* name;
        const char id[5];
        bool wide;
        IDForm form;
    } cases[] = {
        {"a title", "TIT2", true, IDForm::Standard},
        {"a user URL", "WXXX", true, IDForm::Standard},
        {"digits", "0123", true, IDForm::Standard},
        {"zero bytes", {0, 0, 0, 0}, true, IDForm::None},
        {"a zero byte first", {0, 'I', 'T', '2'}, true, IDForm::None},
        {"a zero byte inside", {'T', 0, 'T', '2'}, true, IDForm::None},
        {"a blank first", " IT2", true, IDForm::None},
        {"a blank last", "TIT ", true, IDForm::Printable},
        {"lower case", "tit2", true, IDForm::Printable},
        {"one lower-case letter", "TiT2", true, IDForm::Printable},
        {"punctuation", "T-T2", true, IDForm::Printable},
        {"0x7F", {'T', 'I', 'T', 0x7F}, true, IDForm::None},
        {"0xFF", {'\xff', 'I', 'T', '2'}, true, IDForm::None},
        {"a control code", {'T', 'I', '\n', '2'}, true, IDForm::None},
        {"three capitals and a zero byte", {'T', 'T', '2', 0}, true, IDForm::ShortForm},
        {"three digits and a zero byte", {'1', '2', '3', 0}, true, IDForm::ShortForm},
        {"three lower-case letters and a zero byte", {'t', 't', '2', 0}, true, IDForm::None},
        {"two capitals and two zero bytes", {'T', 'T', 0, 0}, true, IDForm::None},
        {"ID3v2.2: a title", "TT2", false, IDForm::Standard},
        {"ID3v2.2: a picture", "PIC", false, IDForm::Standard},
        {"ID3v2.2: lower case", "tt2", false, IDForm::Printable},
        {"ID3v2.2: a zero byte last", {'T', 'T', 0}, false, IDForm::None},
        {"ID3v2.2: 0x7F", {0x7F, 'T', '2'}, false, IDForm::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(FrameIDForm(reinterpret_cast<const uint8_t*>(c.id), c.wide)), int(c.form)) << c.name;
}

TEST(ID3v2Layout, WhatFollowsTheLastFrame)
{
    Bytes frames;
    Frame(frames, "TIT2", Text("Title"), Size::SyncSafe);
    Bytes withHeader;
    Frame(withHeader, "TPE1", Text("Old"), Size::SyncSafe);
    const struct {
        const char* name;
        Bytes rest;
        Rest expected;
    } cases[] = {
        {"zeros", Bytes(32), Rest::Clean},
        {"a leftover text and zeros", Append(Bytes{'r', 't', 'i', 's', 't'}, Bytes(27)), Rest::Junk},
        {"zero, a leftover text, zeros", Append(Bytes{0, 't', 'i', 's', 't'}, Bytes(27)), Rest::Junk},
        {"a byte 1, a leftover text, zeros", Append(Bytes{1, 't', 'i', 's', 't'}, Bytes(27)), Rest::Junk},
        {"a stale frame behind a zero", Append(Append(Bytes(10), withHeader), Bytes(8)), Rest::Junk},
        {"a stale frame right behind", Append(Append(Bytes{7}, withHeader), Bytes(8)), Rest::Damaged},
        {"an MPEG sync behind a zero", Append(Bytes{0, 0xFF, 0xFB, 0x90, 0x64}, Bytes(27)), Rest::Damaged},
        {"a leftover holding a sync", Append(Bytes{'r', 't', 0xFF, 0xE3}, Bytes(28)), Rest::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = Append(frames, c.rest);
        const Reading r = Walk(Body{d.data(), 0, d.size(), 4, -1}, SizeRule::SyncSafe);
        EXPECT_EQ(r.frames.size(), 1u);
        EXPECT_EQ(r.rest, c.expected);
    }
    // A frame with a well-formed ID past the end is damage, and says where it would end.
    Bytes cut = frames;
    Frame(cut, "TALB", Text(std::string(40, 'a')), Size::SyncSafe);
    cut.resize(cut.size() - 20);
    const Reading r = Walk(Body{cut.data(), 0, cut.size(), 4, -1}, SizeRule::SyncSafe);
    EXPECT_EQ(r.rest, Rest::Damaged);
    EXPECT_EQ(r.overrunEnd, cut.size() + 20);
}

TEST(ID3v2Layout, TheReadingTakenKeepsEveryByteAnyWholeReadingHolds)
{
    // A frame written with a plain size whose sync-safe reading lands inside its own text:
    // the frame behind it is read only plain.
    Bytes plainText;
    Frame(plainText, "TIT2", Text("Title"), Size::Plain);
    Bytes utf16 = {1, 0xFE, 0xFF};
    for (int i = 0; i < 149; ++i)
        utf16.insert(utf16.end(), {0, uint8_t('a' + i % 26)});
    Frame(plainText, "TPE2", utf16, Size::Plain);
    Frame(plainText, "TPE1", Text("Artist"), Size::Plain);
    plainText = Append(plainText, Append(Bytes{0}, Append(Text("Old Title leftover"), Bytes(12))));

    // A sync-safe tag whose last frame runs on into the padding when read plain.
    Bytes syncSafeLast;
    Frame(syncSafeLast, "TIT2", Text("Title"), Size::SyncSafe);
    Frame(syncSafeLast, "APIC", Picture(300, 1), Size::SyncSafe);
    syncSafeLast.resize(syncSafeLast.size() + 1024);

    // Sizes of both kinds: a sync-safe title of 642 bytes, a picture of 400 with a plain size
    // (a byte with its top bit set). Read plain, the title would swallow both frames.
    Bytes mixed;
    Frame(mixed, "TIT2", Text(std::string(641, 't')), Size::SyncSafe);
    Frame(mixed, "TPE1", Text("Artist"), Size::SyncSafe);
    Frame(mixed, "APIC", Picture(400, 2), Size::Plain);
    mixed.resize(mixed.size() + 1024);

    // A plain-size picture whose sync-safe reading lands on two printable headers inside it,
    // the cover last: the plain reading is taken, which keeps it whole.
    auto picture = [](bool wellFormed) {
        Bytes b = Picture(520, 3);
        Bytes inner;
        Frame(inner, wellFormed ? "TALB" : "abcd", Bytes{'x', 'x', 'x', 'x', 'x'}, Size::SyncSafe);
        Frame(inner, wellFormed ? "TCOM" : "efgh", Bytes{'y', 'y', 'y', 'y', 'y'}, Size::SyncSafe);
        std::copy(inner.begin(), inner.end(), b.begin() + 264);
        return b;
    };
    Bytes printableInside;
    Frame(printableInside, "TIT2", Text("Title"), Size::Plain);
    Frame(printableInside, "APIC", picture(false), Size::Plain);
    printableInside.resize(printableInside.size() + 64);
    // The same with well-formed frame headers inside: the reading that takes more frames wins
    // (as readers that count frames, and those that look where a size lands, read it); the
    // plain one takes the headers into the picture.
    Bytes wellFormedInside;
    Frame(wellFormedInside, "TIT2", Text("Title"), Size::Plain);
    Frame(wellFormedInside, "APIC", picture(true), Size::Plain);
    wellFormedInside.resize(wellFormedInside.size() + 64);

    // Plain sizes (no byte with its top bit set): a cover whose sync-safe reading lands on a zero
    // inside it, an artist in UTF-16 behind it whose byte-order mark FF FE has the shape of an
    // MPEG header; no padding.
    Bytes itunes;
    Frame(itunes, "TIT2", Text("Title"), Size::Plain);
    Bytes cover = Picture(286, 4);
    cover[158] = 0;
    Frame(itunes, "APIC", cover, Size::Plain);
    Frame(itunes, "TPE1", Bytes{1, 0xFF, 0xFE, 'A', 0, 'r', 0, 't', 0, 0, 0}, Size::Plain);

    // Sync-safe: a title of 300 bytes (556 read plain, over the frames behind it), 1,024 bytes of
    // padding holding an old title a byte in, where the title read plain ends.
    Bytes staleInPadding;
    Frame(staleInPadding, "TIT2", Text(std::string(299, 'T')), Size::SyncSafe);
    Frame(staleInPadding, "APIC", Picture(123, 5), Size::SyncSafe);
    Frame(staleInPadding, "TPE1", Text(std::string(93, 'A')), Size::SyncSafe);
    Bytes stale(1024);
    Bytes old;
    Frame(old, "TIT2", Text("Stale Title"), Size::SyncSafe);
    std::copy(old.begin(), old.end(), stale.begin() + 1);
    staleInPadding = Append(staleInPadding, stale);

    // A sync-safe title, a cover of 302 bytes whose plain size has no top bit (174 read
    // sync-safe), a sync-safe user text: only the reading by landing takes every frame.
    Bytes landing;
    Frame(landing, "TIT2", Text("Title"), Size::SyncSafe);
    Frame(landing, "APIC", Picture(302, 6), Size::Plain);
    Frame(landing, "TXXX", Text(std::string(381, 'x')), Size::SyncSafe);

    // Sync-safe, an album of 202 bytes last (330 read plain) and 1,024 bytes of padding holding,
    // ten bytes in, an old title or an MPEG header: mutagen and TagLib read the sync-safe sizes and
    // leave the padding out of every frame; with the MPEG header, the tag is not rewritten.
    auto standard = [](const Bytes& planted) {
        Bytes d;
        Frame(d, "TIT2", Text("Title"), Size::SyncSafe);
        Frame(d, "TPE1", Text("Artist"), Size::SyncSafe);
        Frame(d, "TALB", Text(std::string(201, 'A')), Size::SyncSafe);
        Bytes padding(1024);
        std::copy(planted.begin(), planted.end(), padding.begin() + 10);
        return Append(d, padding);
    };
    Bytes oldTitle;
    Frame(oldTitle, "TIT2", Text("Stale Title"), Size::SyncSafe);
    const Bytes oldFrameInPadding = standard(oldTitle), mpegInPadding = standard({0xFF, 0xFB, 0x90, 0x64});

    const struct {
        const char* name;
        const Bytes& body;
        Taken expected;
    } cases[] = {
        {"sync-safe, an old frame ten bytes into the padding", oldFrameInPadding, {SizeRule::SyncSafe, true, false, 3}},
        {"sync-safe, an MPEG header ten bytes into the padding", mpegInPadding, {SizeRule::SyncSafe, false, false, 3}},
        {"plain sizes, UTF-16 last", itunes, {SizeRule::Plain, true, false, 3}},
        {"sync-safe, an old frame in the padding", staleInPadding, {SizeRule::SyncSafe, true, false, 3}},
        {"a plain size among sync-safe ones", landing, {SizeRule::Landing, true, false, 3}},
        {"plain text frames", plainText, {SizeRule::Plain, true, false, 3}},
        {"sync-safe, last frame into the padding", syncSafeLast, {SizeRule::SyncSafe, true, false, 2}},
        {"sizes of both kinds", mixed, {SizeRule::PerFrame, true, false, 3}},
        {"printable headers in a plain picture", printableInside, {SizeRule::Plain, true, false, 2}},
        {"well-formed headers in a plain picture", wellFormedInside, {SizeRule::SyncSafe, true, false, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Taken t = Take(c.body);
        EXPECT_TRUE(t.rules & (1 << uint8_t(c.expected.rule))) << int(t.rule);
        EXPECT_EQ(t.whole, c.expected.whole);
        EXPECT_EQ(t.ambiguous, c.expected.ambiguous);
        EXPECT_EQ(t.frames, c.expected.frames);
    }
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: frames of 417 bytes.
Bytes MPEGFrames(int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes f(417, 0);
        f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = 0x64;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(ID3v2Layout, TheFirstProvenAudioFrameBoundsTheTag)
{
    // A tag body whose declared size takes in the first 20 bytes of the first audio frame.
    Bytes frames;
    Frame(frames, "TIT2", Text("Title"), Size::SyncSafe);
    const Bytes audio = MPEGFrames(4);
    const Bytes file = Append(frames, audio);
    const TagSource source(nullptr, 0, file.data(), file.size());
    const uint64_t declaredEnd = frames.size() + 20;
    EXPECT_EQ(FirstAudioIn(source, file.data(), declaredEnd, 0, 0, declaredEnd), frames.size());
    // Two frames are no proof; nor is a stream that ends before the declared end.
    const Bytes two = Append(frames, MPEGFrames(2));
    const TagSource shortSource(nullptr, 0, two.data(), two.size());
    EXPECT_EQ(FirstAudioIn(shortSource, two.data(), declaredEnd, 0, 0, declaredEnd), kNone);
    EXPECT_EQ(FirstAudioIn(source, file.data(), file.size(), 0, 0, file.size() + 1), kNone);
    // Behind zeros of padding.
    const Bytes padded = Append(Append(frames, Bytes(30)), audio);
    const TagSource paddedSource(nullptr, 0, padded.data(), padded.size());
    EXPECT_EQ(AudioBehindZeros(paddedSource, frames.size()), frames.size() + 30);
    EXPECT_EQ(AudioBehindZeros(paddedSource, 0), kNone);
}

} // namespace layouttest
