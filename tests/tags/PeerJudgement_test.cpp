// The judgement of an update by mutagen's and TagLib's readings (peers::JudgeUpdate) on files
// whose "update" mutagen made: a tag of a title, lyrics of 560 characters, an encapsulated
// object, a cover and a chapter holding its own title, read alike by both peers; after it, the
// title changed and, in turn, nothing else, the lyrics cut short, the object's data changed, the
// cover with bytes appended, the chapter without the frame inside it, an artist added (as an old
// frame taken in from the padding would be), a second object. Each alteration is named in the
// verdict, by both peers. On readings made by hand, which frames an update may bring out that a
// peer did not read before: the date frames the version written holds the year in, once each;
// IPL for TIPL in 2.2; a frame the other peer read. On a tag with old frames in its padding,
// read alike by both peers and otherwise: an album written twice, an old album or composer
// taken from the padding, the old album as a second text of the album, each named by both
// peers. And on a tag whose private frame's size is plain (0x83, no sync-safe byte) among
// sync-safe ones, which mutagen reads as its first three bytes and TagLib whole: that frame
// kept whole, cut, and changed where either peer read it.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/Fixtures.h"
#include "tests/tags/IFFTestSupport.h"
#include "tests/tags/PeerReadings.h"

namespace peerjudgement
{

namespace fs = std::filesystem;
namespace peers = korvane::test::peers;

// argv[1] the folder. "before.mp3", and one file for each alteration named by its file name.
constexpr char kMakeFiles[] = R"PY(
import sys, os, shutil
from mutagen.id3 import ID3, TIT2, TPE1, USLT, GEOB, APIC, CHAP
top = sys.argv[1]
frame = b'\xff\xfb\x90\x64' + bytes(413)
before = os.path.join(top, 'before.mp3')
open(before, 'wb').write(frame * 4)
t = ID3()
t.add(TIT2(encoding=3, text=['Title']))
t.add(USLT(encoding=1, lang='eng', desc='', text='La la la ' * 62 + 'La'))
t.add(GEOB(encoding=0, mime='application/octet-stream', filename='data.bin', desc='blob', data=bytes(range(250)) * 2))
t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=b'\xff\xd8\xff\xe0' + bytes(range(1, 200))))
t.add(CHAP(element_id='ch0', start_time=0, end_time=1000, sub_frames=[TIT2(encoding=3, text=['Chapter'])]))
t.save(before, v2_version=4)
def altered(name, change):
    path = os.path.join(top, name + '.mp3')
    shutil.copyfile(before, path)
    t = ID3(path)
    t['TIT2'] = TIT2(encoding=3, text=['New'])
    change(t)
    t.save(path, v2_version=4)
def cut_lyrics(t):
    t['USLT::eng'].text = 'La'
def change_object(t):
    t['GEOB:blob'].data = t['GEOB:blob'].data[:-1] + b'\x00'
def append_to_cover(t):
    t['APIC:'].data += bytes(256)
def empty_chapter(t):
    t['CHAP:ch0'].sub_frames.clear()
def add_artist(t):
    t.add(TPE1(encoding=3, text=['Stale']))
def add_object(t):
    t.add(GEOB(encoding=0, mime='application/octet-stream', filename='old.bin', desc='old', data=b'x' * 1000))
for name, change in (('title-only', lambda t: None), ('USLT-cut', cut_lyrics), ('GEOB-changed', change_object),
                     ('APIC-appended', append_to_cover), ('CHAP-emptied', empty_chapter),
                     ('TPE1-added', add_artist), ('GEOB-added', add_object)):
    altered(name, change)
print('made')
)PY";

TEST(PeerJudgement, NamesEveryFrameReadOtherwiseAfterAnUpdateOfATagBothPeersReadAlike)
{
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib))
        GTEST_SKIP() << "/usr/bin/python3 with mutagen, or TagLib, is missing";
    korvane::test::TempDir dir;
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " + ifftest::Quote(kMakeFiles) + " " +
                                        ifftest::Quote(dir.path()) + " 2>&1"),
              "made");
    const fs::path before = dir / "before.mp3";
    const struct {
        const char* name;
        const char* named; // the frame the verdict must name ("" for none)
    } cases[] = {{"title-only", ""},
                 {"USLT-cut", "USLT of "},
                 {"GEOB-changed", "GEOB of "},
                 {"APIC-appended", "APIC of "},
                 {"CHAP-emptied", "CHAP of "},
                 // New frames, by their values' lengths: 0x1E "Stale"; the MIME type, the file
                 // name, the description and 1,000 bytes of data, joined by 0x1E (mutagen orders
                 // frames by size: this object stands behind the first one).
                 {"TPE1-added", "TPE1 of 6 bytes new;"},
                 {"GEOB-added", "GEOB of 1037 bytes new;"}};
    std::vector<fs::path> files = {before};
    for (const auto& c : cases)
        files.push_back(dir / (std::string(c.name) + ".mp3"));
    auto mutagen = peers::MutagenReadings(files);
    peers::Update u;
    u.mutagenBefore = mutagen[before.string()];
    u.taglibBefore = peers::TagLibReading(before);
    ASSERT_EQ(u.mutagenBefore.text, u.taglibBefore.text);
    ASSERT_EQ(u.mutagenBefore.frames.size(), 5u) << u.mutagenBefore.text;
    u.written = u.audioKept = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".mp3");
        u.mutagenAfter = mutagen[file.string()];
        u.taglibAfter = peers::TagLibReading(file);
        const std::string verdict = peers::JudgeUpdate(u, "TIT2", "\x1eNew");
        if (!*c.named) {
            EXPECT_EQ(verdict, "");
            continue;
        }
        EXPECT_NE(verdict.find(std::string("mutagen reads ") + c.named), std::string::npos) << verdict;
        EXPECT_NE(verdict.find(std::string("TagLib reads ") + c.named), std::string::npos) << verdict;
    }
}

// A reading of an ID3v2.`version` tag of these frames (IDs and values), as the peers' readings
// hold it; each one a frame of the tag, or, where `walked` has any, the frames of the tag these.
peers::Reading ReadingOf(const std::vector<std::pair<std::string, std::string>>& frames, int version = 4,
                         const std::vector<std::pair<std::string, std::string>>& walked = {})
{
    peers::Reading r{"2." + std::to_string(version), frames};
    for (const auto& [id, value] : frames)
        r.text += "|" + peers::Entry(id, value);
    for (const auto& [id, value] : walked.empty() ? frames : walked)
        r.each.emplace_back(id, value.size());
    return r;
}

TEST(PeerJudgement, NamesAFrameNeitherPeerReadBeforeButTheDateFramesTheVersionWrittenHoldsTheYearIn)
{
    using Frames = std::vector<std::pair<std::string, std::string>>;
    const std::string sep = "\x1e"; // between the fields of a value
    const std::pair<std::string, std::string> title = {"TIT2", sep + "Title"}, newTitle = {"TIT2", sep + "New"},
                                              year = {"TDRC", sep + "2024"}, oldYear = {"TYER", sep + "2024"},
                                              stamp = {"TDRC", sep + "2024-05-06T10:30"},
                                              spaced = {"TDRC", sep + "2024-05-06 10:30"}, day = {"TDAT", sep + "0605"},
                                              time = {"TIME", sep + "1030"},
                                              comment = {"COMM", "eng" + sep + sep + "Note"},
                                              people = {"TIPL", sep + "a" + sep + "b"}, ipl = {"IPLS", people.second};
    const struct {
        const char* name;
        int version; // the version written
        Frames before, taglibBefore, after;
        const char* named;             // "" for none
        const char* changed = "TIT2";  // the frame set
        const char* value = "\x1eNew"; // to this value
        Frames walked = {};            // the frames of the tag after, where not `after`
    } cases[] = {
        {"2.4: the year in TDRC", 4, {title, year}, {title, year}, {newTitle, year}, ""},
        {"2.4: TYER beside TDRC", 4, {title, year}, {title, year}, {newTitle, year, oldYear}, "TYER of 5 bytes new;"},
        {"2.4: TDAT beside TDRC", 4, {title, stamp}, {title, stamp}, {newTitle, stamp, day}, "TDAT of 5 bytes new;"},
        // 2.3 keeps TDRC, and holds the year, date and time in its own frames.
        {"2.3: year, date and time", 3, {title, stamp}, {title, stamp}, {newTitle, oldYear, day, time, stamp}, ""},
        // As mutagen shows a timestamp.
        {"2.3: year, date and time of a time after a space",
         3,
         {title, spaced},
         {title, spaced},
         {newTitle, oldYear, day, time, spaced},
         ""},
        {"2.3: a date the timestamp has not",
         3,
         {title, year},
         {title, year},
         {newTitle, oldYear, day, year},
         "TDAT of 5 bytes new;"},
        {"2.3: a second TDRC",
         3,
         {title, year},
         {title, year},
         {newTitle, oldYear, year, year},
         "TDRC of 5 bytes new;"},
        {"2.3: TYER twice",
         3,
         {title, year},
         {title, year},
         {newTitle, year, oldYear, oldYear},
         "TYER of 5 bytes new;"},
        {"2.3: a date frame where the tag held none", 3, {title}, {title}, {newTitle, oldYear}, "TYER of 5 bytes new;"},
        {"2.4: the year set",
         4,
         {title},
         {title},
         {title, {"TDRC", sep + "2025"}, {"TYER", sep + "2025"}},
         "",
         "TDRC",
         "\x1e"
         "2025"},
        {"2.4: the year set, TDRC twice",
         4,
         {title},
         {title},
         {title, {"TDRC", sep + "2025"}, {"TDRC", sep + "2025"}},
         "TDRC of 5 bytes new;",
         "TDRC",
         "\x1e"
         "2025"},
        // 2.2 has no TIPL: the involved people go into IPL (IPLS in mutagen's walk), read as TIPL.
        {"2.2: the people in IPL",
         2,
         {title, people},
         {title, people},
         {newTitle, people},
         "",
         "TIT2",
         "\x1eNew",
         {newTitle, ipl}},
        {"2.2: the people in IPL twice",
         2,
         {title, people},
         {title, people},
         {newTitle, people},
         "IPLS of 4 bytes new;",
         "TIT2",
         "\x1eNew",
         {newTitle, ipl, ipl}},
        {"2.3: the people in IPLS",
         3,
         {title, people},
         {title, people},
         {newTitle, people},
         "IPLS of 4 bytes new;",
         "TIT2",
         "\x1eNew",
         {newTitle, ipl}},
        // A frame only TagLib read (mutagen read the tag otherwise) may come out for mutagen too.
        {"a frame the other peer read", 4, {title}, {title, comment}, {newTitle, comment}, ""},
        {"a frame neither peer read", 4, {title}, {title}, {newTitle, comment}, "COMM of 9 bytes new;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::Update u;
        u.mutagenBefore = ReadingOf(c.before);
        u.taglibBefore = ReadingOf(c.taglibBefore);
        u.mutagenAfter = u.taglibAfter = ReadingOf(c.after, c.version, c.walked);
        u.written = u.audioKept = true;
        const std::string verdict = peers::JudgeUpdate(u, c.changed, c.value);
        if (!*c.named)
            EXPECT_EQ(verdict, "");
        else
            EXPECT_NE(verdict.find(std::string("mutagen reads ") + c.named), std::string::npos) << verdict;
    }
}

// argv[1] the folder. Two tags before an update, a title of 200 bytes, an album, a private
// frame of 131 bytes (owner and data) and an artist, the padding holding ten zero bytes and then
// an old album and an old composer, as an editor that shrank the tag in place leaves them:
// "alike.mp3", every size sync-safe; "otherwise.mp3", the private frame's size written plain, so
// that mutagen reads it as its first three bytes and no frame behind it, TagLib whole. And the
// tag as writes of a new title would leave it, by its file name (sizes sync-safe, no padding).
constexpr char kMakePadded[] = R"PY(
import sys, os, struct
top = sys.argv[1]
audio = (b'\xff\xfb\x90\x64' + bytes(413)) * 4
def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
def frame(fid, body, size=None):
    return fid + (size or syncsafe(len(body))) + b'\x00\x00' + body
def text(fid, value):
    return frame(fid, b'\x00' + value)
def put(name, frames):
    open(os.path.join(top, name + '.mp3'), 'wb').write(b'ID3\x04\x00\x00' + syncsafe(len(frames)) + frames + audio)
priv = b'org.example.random\x00' + bytes(range(128, 240))
album, artist = text(b'TALB', b'Album'), text(b'TPE1', b'Artist')
padding = bytes(10) + text(b'TALB', b'Old Album') + text(b'TCOM', b'Old Composer') + bytes(20)
title = text(b'TIT2', b'T' * 199)
put('alike', title + album + frame(b'PRIV', priv) + artist + padding)
put('otherwise', title + album + frame(b'PRIV', priv, struct.pack('>I', len(priv))) + artist + padding)
new = text(b'TIT2', b'New')
for name, frames in (('kept', [new, album, frame(b'PRIV', priv), artist]),
                     ('album-twice', [new, album, album, frame(b'PRIV', priv), artist]),
                     ('album-from-padding', [new, album, frame(b'PRIV', priv), artist, text(b'TALB', b'Old Album')]),
                     ('composer-from-padding', [new, album, frame(b'PRIV', priv), artist,
                                                text(b'TCOM', b'Old Composer')]),
                     ('album-text-from-padding', [new, text(b'TALB', b'Album\x00Old Album'), frame(b'PRIV', priv),
                                                  artist])):
    put(name, b''.join(frames))
print('made')
)PY";

TEST(PeerJudgement, NamesATextFrameWrittenTwiceOrTakenFromThePaddingWhetherThePeersReadTheTagAlikeOrNot)
{
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib))
        GTEST_SKIP() << "/usr/bin/python3 with mutagen, or TagLib, is missing";
    korvane::test::TempDir dir;
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " + ifftest::Quote(kMakePadded) + " " +
                                        ifftest::Quote(dir.path()) + " 2>&1"),
              "made");
    const struct {
        const char* name;
        const char* named;                    // what the verdict names of each peer's reading ("" for nothing)
        const char* namedOtherwise = nullptr; // of the tag the peers read otherwise, where it differs
    } cases[] = {
        {"kept", ""},
        // By the lengths of their values: 0x1E "Album", 0x1E "Old Album", 0x1E "Old Composer".
        {"album-twice", "TALB of 6 bytes new;"},
        {"album-from-padding", "TALB of 10 bytes new;"},
        {"composer-from-padding", "TCOM of 13 bytes new;"},
        // One album frame holding the old album as a second text.
        {"album-text-from-padding", "TALB of 6 bytes now longer, 16;", "TALB of 6 bytes now longer by a text, 16;"},
    };
    std::vector<fs::path> files = {dir / "alike.mp3", dir / "otherwise.mp3"};
    for (const auto& c : cases)
        files.push_back(dir / (std::string(c.name) + ".mp3"));
    auto mutagen = peers::MutagenReadings(files);
    for (const bool alike : {true, false}) {
        const fs::path before = files[alike ? 0 : 1];
        peers::Update u;
        u.mutagenBefore = mutagen[before.string()];
        u.taglibBefore = peers::TagLibReading(before);
        // Both read the four frames alike, or mutagen reads the private frame's first three bytes
        // as its owner, and no frame behind it.
        ASSERT_EQ(u.taglibBefore.each.size(), 4u) << u.taglibBefore.text;
        ASSERT_EQ(u.mutagenBefore.each.size(), alike ? 4u : 3u) << u.mutagenBefore.text;
        ASSERT_EQ(u.mutagenBefore.text == u.taglibBefore.text, alike) << u.mutagenBefore.text;
        u.written = u.audioKept = true;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (alike ? ", read alike" : ", read otherwise"));
            u.mutagenAfter = mutagen[files[i + 2].string()];
            u.taglibAfter = peers::TagLibReading(files[i + 2]);
            const std::string verdict = peers::JudgeUpdate(u, "TIT2", "\x1eNew");
            const char* named = !alike && c.namedOtherwise ? c.namedOtherwise : c.named;
            if (!*named) {
                EXPECT_EQ(verdict, "");
                continue;
            }
            // Each peer's clause names it.
            const std::string faults = verdict.substr(0, verdict.find('\n'));
            const size_t mutagenClause = faults.find("mutagen reads "), taglib = faults.find("TagLib reads ");
            EXPECT_LT(mutagenClause == std::string::npos ? mutagenClause : faults.find(named, mutagenClause), taglib)
                << verdict;
            EXPECT_NE(taglib == std::string::npos ? taglib : faults.find(named, taglib), std::string::npos) << verdict;
        }
    }
}

// argv[1] the folder. "before.mp3": a sync-safe title of 200 bytes, a private frame of 131
// bytes (owner and data) whose size is written plain, an artist. And one file for each update of
// it, by its file name: the title changed, the private frame's body as it is named, its size
// sync-safe.
constexpr char kMakePrivate[] = R"PY(
import sys, os, struct
top = sys.argv[1]
audio = (b'\xff\xfb\x90\x64' + bytes(413)) * 4
def syncsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
def frame(fid, body, size):
    return fid + size + b'\x00\x00' + body
def put(name, frames):
    body = frames + bytes(64)
    open(os.path.join(top, name + '.mp3'), 'wb').write(b'ID3\x04\x00\x00' + syncsafe(len(body)) + body + audio)
priv = b'org.example.random\x00' + bytes(range(128, 240))
artist = frame(b'TPE1', b'\x00Artist', syncsafe(7))
put('before', frame(b'TIT2', b'\x00' + b'T' * 199, syncsafe(200)) + frame(b'PRIV', priv, struct.pack('>I', len(priv))) +
    artist)
for name, body in (('kept', priv), ('cut', priv[:100]), ('data-changed', priv[:-1] + b'\x00'),
                   ('owner-changed', b'org.example.other\x00' + priv[19:]), ('start-changed', b'O' + priv[1:])):
    put(name, frame(b'TIT2', b'\x00New', syncsafe(4)) + frame(b'PRIV', body, syncsafe(len(body))) + artist)
print('made')
)PY";

TEST(PeerJudgement, NamesAPrivateFrameCutOrChangedThatOnePeerReadShortButKeptWholeIsNot)
{
    if (!peers::HavePeers(peers::kMutagen | peers::kTagLib))
        GTEST_SKIP() << "/usr/bin/python3 with mutagen, or TagLib, is missing";
    korvane::test::TempDir dir;
    ASSERT_EQ(korvane::test::RunCommand("/usr/bin/python3 -c " + ifftest::Quote(kMakePrivate) + " " +
                                        ifftest::Quote(dir.path()) + " 2>&1"),
              "made");
    const struct {
        const char* name;
        const char* mutagenNames; // what the verdict names of mutagen's reading ("" for nothing)
        const char* taglibNames;
    } cases[] = {
        {"kept", "", ""},
        // Within what mutagen read ("org"), each still begins with it: named by TagLib only.
        {"cut", "", "PRIV of 131 bytes now cut to 100;"},
        {"data-changed", "", "PRIV of 131 bytes now other, 131;"},
        {"owner-changed", "", "PRIV of 131 bytes now other, 130;"},
        {"start-changed", "PRIV of 4 bytes now other, 131;", "PRIV of 131 bytes now other, 131;"},
    };
    std::vector<fs::path> files = {dir / "before.mp3"};
    for (const auto& c : cases)
        files.push_back(dir / (std::string(c.name) + ".mp3"));
    auto mutagen = peers::MutagenReadings(files);
    peers::Update u;
    u.mutagenBefore = mutagen[files[0].string()];
    u.taglibBefore = peers::TagLibReading(files[0]);
    // mutagen reads the frame's first three bytes as its owner, TagLib all 131 bytes.
    ASSERT_EQ(u.mutagenBefore.frames.size(), 2u) << u.mutagenBefore.text;
    ASSERT_EQ(u.mutagenBefore.frames[1], std::make_pair(std::string("PRIV"), std::string("org\x1e")));
    ASSERT_EQ(u.taglibBefore.frames.size(), 3u) << u.taglibBefore.text;
    ASSERT_EQ(u.taglibBefore.frames[1].second.size(), 131u);
    u.written = u.audioKept = true;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        u.mutagenAfter = mutagen[files[i + 1].string()];
        u.taglibAfter = peers::TagLibReading(files[i + 1]);
        const std::string verdict = peers::JudgeUpdate(u, "TIT2", "\x1eNew");
        for (const auto& [who, named] : {std::pair{"mutagen reads", c.mutagenNames}, {"TagLib reads", c.taglibNames}}) {
            const size_t at = verdict.find(std::string(who) + " " + (*named ? named : "PRIV"));
            EXPECT_EQ(at != std::string::npos, *named != 0) << verdict;
        }
        if (!*c.mutagenNames && !*c.taglibNames) {
            EXPECT_EQ(verdict, "");
        }
    }
}

} // namespace peerjudgement
