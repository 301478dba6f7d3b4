/*
 * Runs the Data Changer over temporary copies of sample songs and checks the outcome with mutagen,
 * so a mistake shared by the engine's own reader and writer cannot hide. A test sets up
 * preferences and usually hands them to Run, which fills in the source path, carries the run
 * through and returns a Recorder with one status per file name. Oracle then tells which fields the
 * files hold, while ReadFile and Listing show that files and folders which had to stay as they
 * were did so. Statuses are kept by bare file name, so the names within one run must differ even
 * across folders.
 */
#include "engine/MediaFileToolDataChanger.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ExtendedAttributes.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/StringRules.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/PicturesAndMovies.h"
#include "support/QtPaths.h"
#include "support/TempMarks.h"
#include "tags/FileUpdate.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;
using Prefs = std::shared_ptr<MediaFileToolPreferences>;

// Hidden names are included, so a leftover temporary file would show even if its name began with a
// dot.
std::set<std::string> Listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// What an independent reader (mutagen) sees: the common fields as "key=value" lines, several
// values joined by "|", an absent field as no line; for MP3 files also "id3=2.x".
std::map<std::string, std::string> Oracle(const fs::path& file)
{
    // `easy=True` gives the same key names for every format, so one list of keys serves them all.
    // A file mutagen does not recognise ends the script with status 3.
    static const char* const kScript = R"PY(
import os, sys, mutagen
from mutagen.id3 import ID3
path = os.environ['ORACLE_PATH']
f = mutagen.File(path, easy=True)
if f is None:
    sys.exit(3)
for key in ('artist', 'album', 'title', 'genre', 'date', 'tracknumber'):
    if f.tags is not None and key in f.tags:
        print('%s=%s' % (key, '|'.join(str(v) for v in f.tags[key])))
if path.endswith('.mp3'):
    try:
        tag = ID3(path)
        print('id3=2.%d' % tag.version[1])
        for frame in tag.getall('TOPE'):
            print('TOPE=%s' % frame.text[0])
    except Exception:
        print('id3=none')
)PY";
    std::map<std::string, std::string> fields;
    // The process id keeps test programs running side by side from overwriting each other's
    // script.
    fs::path script = fs::temp_directory_path() / ("oracle-" + std::to_string(getpid()) + ".py");
    WriteFile(script, kScript);
    // The path travels in the environment, so quotes, spaces or control characters in a file name
    // need no escaping for the shell.
    setenv("ORACLE_PATH", file.c_str(), 1);
    FILE* pipe = popen(("/usr/bin/python3 '" + script.string() + "'").c_str(), "r");
    if (!pipe)
        return fields;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // Only the first "=" separates, so a value may contain more of them: "title=a=b" gives the
        // key "title" and the value "a=b".
        size_t eq = text.find('=');
        if (eq != std::string::npos)
            fields[text.substr(0, eq)] = text.substr(eq + 1);
    }
    // A script that failed leaves an "error" entry, so comparing whole maps tells an unreadable
    // file from one without fields.
    if (pclose(pipe) != 0)
        fields["error"] = "1";
    fs::remove(script);
    return fields;
}

// An absent field and an empty one both give an empty string, so an expected "" in the tables
// below means that the field holds no text.
std::string Field(const std::map<std::string, std::string>& fields, const std::string& key)
{
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// The leading number of a track text ("2/10" gives 2).
int TrackOf(const std::map<std::string, std::string>& fields)
{
    // atoi stops at the slash, and an absent field gives 0.
    return atoi(Field(fields, "tracknumber").c_str());
}

// Records every processed file's name and status.
class Recorder : public MediaFileToolDelegateProtocol
{
  public:
    // Called for skipped and failed files as well as for changed ones. The path is read when the
    // file has been processed, so a file that was moved is recorded under the name it has by then.
    int toolProcessFile(MediaFileTool* tool) override
    {
        results[QFileInfo(tool->currentFilepath()).fileName().toStdString()] = tool->status();
        return 0;
    }
    std::map<std::string, int> results;
};

// A new fixture object is made for each test, so each has a folder of its own.
class MediaFileToolDataChangerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test needs to ask for
        // mutagen itself.
        if (!HavePeers(kMutagen))
            GTEST_SKIP() << "no /usr/bin/python3 with mutagen for the independent reader";
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
    }

    // Runs a Data Changer with `prefs` over `source` (a file or folder).
    Recorder Run(const Prefs& prefs, const fs::path& source)
    {
        // The tool is given a pointer to this local object, so the run has to be over before the
        // function returns.
        Recorder recorder;
        // Changes the caller's preferences: using them for a second run only replaces the source
        // path.
        prefs->setSourceFolderPath(Q(source));
        auto tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, &recorder);
        EXPECT_TRUE(tool->start(false));
        return recorder;
    }

    // Without a name the copy keeps that of the fixture, which is the key its status is found
    // under. The name may include a folder, which must exist already. The result is empty when the
    // copy failed.
    fs::path Copy(const char* fixture, const std::string& name = {})
    {
        return CopyFixture(std::string("peer-corpus/") + fixture, dir.path(), name);
    }

    TempDir dir;
};

TEST_F(MediaFileToolDataChangerTest, FolderRunChangesEveryMediaFileAndNothingElse)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    const char* const media[] = {"silence-44-s-v1.mp3", "has-tags.m4a", "silence-44-s.flac", "multipagecomment.ogg"};
    for (const char* name : media)
        ASSERT_FALSE(Copy(name).empty());
    // Both hold a real MP3, so only their names can keep them from being changed.
    ASSERT_FALSE(Copy("silence-44-s.mp3", ".hidden.mp3").empty());
    ASSERT_FALSE(Copy("silence-44-s.mp3", "Icon\r").empty());
    WriteFile(dir / "notes.txt", "just text\n");
    const std::set<std::string> before = Listing(dir.path());
    const std::string hidden = ReadFile(dir / ".hidden.mp3");
    const std::string icon = ReadFile(dir / "Icon\r");

    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->addStringPropertyToChange(QStringLiteral("New Artist"), kMediaFileDataIDArtist);
    prefs->setMP3TagVersion(true, kMediaFileUpdateID3v23);
    prefs->setIgnoreNonMediaFiles(false); // the text file's failure is reported
    Recorder recorder = Run(prefs, dir.path());

    // Four songs and the text file. The count is checked before the lookups because [] adds a
    // missing name with status 0, which equals noErr, so a file that was never processed would
    // look like a success.
    ASSERT_EQ(5u, recorder.results.size());
    for (const char* name : media) {
        EXPECT_EQ(noErr, recorder.results[name]) << name;
        EXPECT_EQ("New Artist", Field(Oracle(dir / name), "artist")) << name;
    }
    // The text file must count as a failure and not as a skip, since ignoring non-media files is
    // switched off.
    EXPECT_NE(noErr, recorder.results["notes.txt"]);
    EXPECT_NE(kSkipErr, recorder.results["notes.txt"]);
    EXPECT_EQ("id3=2.3", "id3=" + Field(Oracle(dir / "silence-44-s-v1.mp3"), "id3"));
    // Invisible files are not listed and the custom-icon file is passed over.
    EXPECT_EQ(hidden, ReadFile(dir / ".hidden.mp3"));
    EXPECT_EQ(icon, ReadFile(dir / "Icon\r"));
    EXPECT_EQ("just text\n", ReadFile(dir / "notes.txt"));
    // No temporary file is left behind (the Ogg file is rewritten through one).
    EXPECT_EQ(before, Listing(dir.path()));
}

TEST_F(MediaFileToolDataChangerTest, ArtistAndTitleListsFollowTheProcessingOrder)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s-v1.mp3");
    const QString skip = QString::fromLatin1(kMediaFileToolSkipMarker);
    // The list position, counted from 1, is written as the track number along with the artist, so
    // each expected artist comes with a track.
    struct Expect {
        std::string artist;
        int track;
    };
    // For {"X", skip, "Z"} the first file takes X at position 1; the second passes the marker and
    // takes Z at position 3; the third finds the list used up and keeps "piman" and track 2. A
    // marker is thus used up without costing a file its turn.
    struct Case {
        const char* what;
        QVariantList artists;
        std::vector<Expect> files; // in name order; the originals are "piman", track 2
    } cases[] = {
        {"skip marker in the middle", {"X", skip, "Z"}, {{"X", 1}, {"Z", 3}, {"piman", 2}}},
        // A file that finds only skip markers left takes nothing from the list.
        {"skip marker at the end", {"X", skip}, {{"X", 1}, {"piman", 2}, {"piman", 2}}},
        {"list longer than the run", {"A", "B", "C", "D"}, {{"A", 1}, {"B", 2}, {"C", 3}}},
    };
    // Each case gets a folder of fresh copies, as the expected "piman" and 2 are the values of an
    // untouched file.
    for (const Case& c : cases) {
        TempDir run;
        for (const char* name : {"1.mp3", "2.mp3", "3.mp3"})
            ASSERT_FALSE(CopyFixture("peer-corpus/silence-44-s-v1.mp3", run.path(), name).empty());
        Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setArtistArrayToChange(c.artists);
        Recorder recorder = Run(prefs, run.path());
        for (size_t i = 0; i < c.files.size(); ++i) {
            const std::string name = std::to_string(i + 1) + ".mp3";
            auto fields = Oracle(run / name);
            EXPECT_EQ(noErr, recorder.results[name]) << c.what << " " << name;
            EXPECT_EQ(c.files[i].artist, Field(fields, "artist")) << c.what << " " << name;
            EXPECT_EQ(c.files[i].track, TrackOf(fields)) << c.what << " " << name;
        }
    }
}

TEST_F(MediaFileToolDataChangerTest, TitleListWinsTheTrackNumber)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.flac");
    ASSERT_FALSE(Copy("silence-44-s.flac").empty());
    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    const QString skip = QString::fromLatin1(kMediaFileToolSkipMarker);
    // The artist is taken from position 1 and the title, after two skip markers, from position 3.
    // Both lists would set the track number, and the 3 expected below shows that the title list
    // prevails.
    prefs->setArtistArrayToChange(QVariantList{"Artist One"});
    prefs->setTitleArrayToChange(QVariantList{skip, skip, "Third Title"});
    Run(prefs, dir.path());
    auto fields = Oracle(dir / "silence-44-s.flac");
    EXPECT_EQ("Artist One", Field(fields, "artist"));
    EXPECT_EQ("Third Title", Field(fields, "title"));
    EXPECT_EQ(3, TrackOf(fields));
}

TEST_F(MediaFileToolDataChangerTest, FieldsAndCleanUps)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.m4a");
    using Setup = std::function<void(MediaFileToolPreferences&)>;
    // The values are captured by copy because the returned setup is run later, when the table row
    // is tried.
    auto strings = [](std::vector<std::pair<MediaFileDataID, const char*>> values) {
        return [values](MediaFileToolPreferences& p) {
            for (const auto& [id, text] : values)
                p.addStringPropertyToChange(QString::fromUtf8(text), id);
        };
    };
    // Runs `a` before `b`: the first sets the fields, the second asks for the clean-up of those
    // same fields.
    auto both = [](Setup a, Setup b) {
        return [a, b](MediaFileToolPreferences& p) {
            a(p);
            b(p);
        };
    };
    constexpr MediaFileDataID A = kMediaFileDataIDArtist, L = kMediaFileDataIDAlbum, T = kMediaFileDataIDTitle;
    // Every case starts from a file without tags, so a result can come only from the values set
    // and the clean-up applied to them. Swapping artist "X" with a title that is not there, for
    // instance, moves "X" to the title and leaves the artist empty.
    struct Case {
        const char* what;
        // The swap types are 0 for artist and album, 1 for artist and title, 2 for album and
        // title. Spaces are removed at the front with 0, at the end with 1 and at both with 2.
        // Articles go to the front with 1, to the end with 2 and away with 3. An unknown swap or
        // case type must leave the text alone and still succeed.
        Setup setUp;
        std::string artist, album, title;
    } cases[] = {
        {"title only", strings({{T, "Only Title"}}), "", "", "Only Title"},
        {"genre and album apart", both(strings({{L, "Another Album"}, {kMediaFileDataIDGenre, "Rock"}}), [](auto&) {}),
         "", "Another Album", ""},
        {"swap artist and title with no title",
         both(strings({{A, "X"}}), [](auto& p) { p.setSwapDataInFields(true, 1); }), "", "", "X"},
        {"swap artist and album",
         both(strings({{A, "A1"}, {L, "L1"}}), [](auto& p) { p.setSwapDataInFields(true, 0); }), "L1", "A1", ""},
        {"swap album and title", both(strings({{L, "L1"}, {T, "T1"}}), [](auto& p) { p.setSwapDataInFields(true, 2); }),
         "", "T1", "L1"},
        {"unknown swap type", both(strings({{A, "A1"}}), [](auto& p) { p.setSwapDataInFields(true, 3); }), "A1", "",
         ""},
        {"leading spaces", both(strings({{A, "  lead  "}}), [](auto& p) { p.setRemoveSpaceInFields(true, 0); }),
         "lead  ", "", ""},
        {"trailing spaces", both(strings({{A, "  trail  "}}), [](auto& p) { p.setRemoveSpaceInFields(true, 1); }),
         "  trail", "", ""},
        {"both, blanks only",
         both(strings({{A, "   "}, {T, " t "}}), [](auto& p) { p.setRemoveSpaceInFields(true, 2); }), "", "", "t"},
        {"upper case", both(strings({{A, "abba"}, {L, "gold"}}), [](auto& p) { p.setChangeCaseOfFields(true, 0); }),
         "ABBA", "GOLD", ""},
        {"title caps", both(strings({{T, "the best of the rest"}}), [](auto& p) { p.setChangeCaseOfFields(true, 2); }),
         "", "", "The Best Of The Rest"},
        {"title caps and roman numerals",
         both(strings({{T, "rocky ii"}}), [](auto& p) { p.setChangeCaseOfFields(true, 3); }), "", "", "Rocky II"},
        {"proper caps", both(strings({{T, "the best of the rest"}}), [](auto& p) { p.setChangeCaseOfFields(true, 6); }),
         "", "", "The Best of the Rest"},
        {"first upper, rest lower",
         both(strings({{T, "hELLO wORLD"}}), [](auto& p) { p.setChangeCaseOfFields(true, 5); }), "", "", "Hello world"},
        {"unknown case type leaves the text",
         both(strings({{A, "mIxEd"}}), [](auto& p) { p.setChangeCaseOfFields(true, 8); }), "mIxEd", "", ""},
        {"rearrange articles", both(strings({{A, "The Samples"}}), [](auto& p) { p.setArtistArticlesAction(2); }),
         "Samples, The", "", ""},
        {"articles to the front", both(strings({{A, "Samples, The"}}), [](auto& p) { p.setArtistArticlesAction(1); }),
         "The Samples", "", ""},
        {"remove articles", both(strings({{A, "The Samples"}}), [](auto& p) { p.setArtistArticlesAction(3); }),
         "Samples", "", ""},
    };
    for (const Case& c : cases) {
        TempDir run;
        fs::path file = CopyFixture("peer-corpus/no-tags.m4a", run.path());
        ASSERT_FALSE(file.empty());
        Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        c.setUp(*prefs);
        Recorder recorder = Run(prefs, file);
        EXPECT_EQ(noErr, recorder.results["no-tags.m4a"]) << c.what;
        auto fields = Oracle(file);
        EXPECT_EQ(c.artist, Field(fields, "artist")) << c.what;
        EXPECT_EQ(c.album, Field(fields, "album")) << c.what;
        EXPECT_EQ(c.title, Field(fields, "title")) << c.what;
        // The table has no column for the genre, so this one case is picked out by its label;
        // changing the label there means changing it here.
        if (std::string(c.what) == "genre and album apart") {
            EXPECT_EQ("Rock", Field(fields, "genre"));
        }
    }
}

TEST_F(MediaFileToolDataChangerTest, NumbersAndTagVersionsOfAnMP3File)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    fs::path file = Copy("silence-44-s.mp3");
    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->addIntegerPropertyToChange(12, kMediaFileDataIDYear);
    prefs->addIntegerPropertyToChange(7, kMediaFileDataIDTrackNumber);
    // The two flags are combined: the run has to write an ID3v2.4 tag and also the old 128-byte
    // block at the end of the file.
    prefs->setMP3TagVersion(true, kMediaFileUpdateID3v11 | kMediaFileUpdateID3v24);
    Recorder recorder = Run(prefs, file);
    ASSERT_EQ(noErr, recorder.results["silence-44-s.mp3"]);
    auto fields = Oracle(file);
    EXPECT_EQ("id3=2.4", "id3=" + Field(fields, "id3"));
    // Compared as a number, so a year written as "12" and one padded to "0012" both pass.
    EXPECT_EQ(12, atoi(Field(fields, "date").c_str()));
    EXPECT_EQ(7, TrackOf(fields));
    // The ID3v1.1 block: "TAG" in the last 128 bytes, a zero byte then the track at 125 and 126.
    const std::string bytes = ReadFile(file);
    // Without this the subtraction below would wrap around for a shorter file and substr would
    // throw.
    ASSERT_GE(bytes.size(), 128u);
    const std::string v1 = bytes.substr(bytes.size() - 128);
    EXPECT_EQ("TAG", v1.substr(0, 3));
    // The zero byte is what marks version 1.1: in the older form the comment field runs through
    // this place and there is no track.
    EXPECT_EQ('\0', v1[125]);
    EXPECT_EQ(7, uint8_t(v1[126]));
}

// A number a file's tag cannot hold leaves that whole file as it was (its other fields too) with
// kNumberNotHeldErr: a year below 0 in an ID3 tag, a track above 65535 in an MP4 file. Vorbis
// comments take both.
TEST_F(MediaFileToolDataChangerTest, ANumberTheTagCannotHoldLeavesTheFileAsItWas)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    struct Case {
        const char* fixture;
        MediaFileDataID dataID;
        int32_t value;
        int status;
    } const cases[] = {
        {"silence-44-s.mp3", kMediaFileDataIDYear, -1, kNumberNotHeldErr},
        {"has-tags.m4a", kMediaFileDataIDTrackNumber, 70000, kNumberNotHeldErr},
        {"silence-44-s.mp3", kMediaFileDataIDTrackNumber, -3, kNumberNotHeldErr},
        {"silence-44-s.mp3", kMediaFileDataIDTotalDisks, -1, kNumberNotHeldErr},
        {"has-tags.m4a", kMediaFileDataIDDiskNumber, -1, kNumberNotHeldErr},
        {"has-tags.m4a", kMediaFileDataIDTotalTracks, -2, kNumberNotHeldErr},
        {"silence-44-s.flac", kMediaFileDataIDYear, -1, noErr},
        {"silence-44-s.flac", kMediaFileDataIDTrackNumber, 70000, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.value));
        const fs::path file = Copy(c.fixture);
        const std::string before = ReadFile(file);
        Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->addIntegerPropertyToChange(c.value, c.dataID);
        // A second, harmless change goes with each number. If the tool wrote what it could and
        // dropped only the number, the byte comparison below would show it.
        prefs->addStringPropertyToChange(QStringLiteral("Other"), kMediaFileDataIDTitle);
        EXPECT_EQ(c.status, Run(prefs, file).results[c.fixture]);
        if (c.status != noErr) {
            EXPECT_EQ(before, ReadFile(file));
        } else {
            // Where the number is accepted, the title must have been written along with it.
            EXPECT_EQ("Other", Field(Oracle(file), "title"));
        }
        // Several cases use the same fixture under the same name, so the copy is removed before
        // the next one is made.
        fs::remove(file);
    }
}

TEST_F(MediaFileToolDataChangerTest, FrameCodeFieldsReachOnlyMP3Files)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    fs::path mp3 = Copy("silence-44-s.mp3");
    fs::path m4a = Copy("has-tags.m4a");
    const auto m4aBefore = Oracle(m4a);
    // The four bytes 54 4F 50 45 are the ASCII letters of the frame name, so the code itself
    // serves as the data ID.
    const MediaFileDataID kTOPE = 0x544F5045; // 'TOPE', original artist
    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->addStringPropertyToChange(QStringLiteral("Original Band"), kTOPE);
    Recorder recorder = Run(prefs, dir.path());
    EXPECT_EQ(noErr, recorder.results["silence-44-s.mp3"]);
    // A field the format has no place for is passed over, not reported as a failure.
    EXPECT_EQ(noErr, recorder.results["has-tags.m4a"]);
    auto fields = Oracle(mp3);
    EXPECT_EQ("Original Band", Field(fields, "TOPE"));
    // The artists already in the file stay, both of them, since only the one frame was to change.
    EXPECT_EQ("piman|jzig", Field(fields, "artist"));
    EXPECT_EQ(m4aBefore, Oracle(m4a));
}

TEST_F(MediaFileToolDataChangerTest, ExtendedAttributeEdits)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.m4a");
    fs::path file = Copy("no-tags.m4a");
    // Not every file system takes user attributes, so one is tried first and removed again before
    // the real run.
    if (setxattr(file.c_str(), "user.korvane.probe", "x", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    removexattr(file.c_str(), "user.korvane.probe");
    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    if (!prefs->metaDataAPIsAvailable())
        GTEST_SKIP() << "extended attributes not available";
    // Set here with the "user." prefix that Linux asks for, but named just "old" in the
    // preferences below: the tool adds the prefix itself.
    setxattr(file.c_str(), "user.old", "gone", 4, 0);
    // One attribute is added, one removed, and one removed that does not exist. The last must not
    // turn the run into a failure.
    prefs->setMetaData(QVariantList{
        QVariantMap{{"add", true}, {"name", "com.example.note"}, {"data", "hello"}},
        QVariantMap{{"add", false}, {"name", "old"}},
        QVariantMap{{"add", false}, {"name", "never.there"}},
    });
    prefs->addStringPropertyToChange(QStringLiteral("Someone"), kMediaFileDataIDArtist);
    Recorder recorder = Run(prefs, file);
    EXPECT_EQ(noErr, recorder.results["no-tags.m4a"]);
    // Filled with zeros because getxattr writes just the 5 bytes of the value, while the string
    // comparison needs an end.
    char value[16] = {};
    EXPECT_EQ(5, getxattr(file.c_str(), "user.com.example.note", value, sizeof value));
    EXPECT_STREQ("hello", value);
    // A negative result means that the attribute is gone.
    EXPECT_LT(getxattr(file.c_str(), "user.old", value, sizeof value), 0);
    EXPECT_EQ("Someone", Field(Oracle(file), "artist"));
}

// A picture or a movie, and a text file under such a name, is read but never written: each is told
// as not written (kReadOnlyKindErr) with every byte and attribute as it was, and takes no entry of
// the artist list; a JPEG without camera data keeps the refusal of its open. A run that ignores
// non-media files passes over all of them. The song beside them is written either way.
TEST_F(MediaFileToolDataChangerTest, PicturesAndMoviesAreToldAsNotWritten)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s-v1.mp3");
    if (!HavePictureTools())
        GTEST_SKIP() << "no /usr/bin/ffmpeg or /usr/bin/exiftool";
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignoring non-media files" : "reporting every file");
        TempDir run;
        ASSERT_TRUE(MakePicturesAndMovies(run.path()));
        ASSERT_FALSE(CopyFixture("peer-corpus/silence-44-s-v1.mp3", run.path(), "song.mp3").empty());
        std::vector<std::string> pictures = PictureAndMovieNames();
        // The plain JPEG is kept apart from the other names because a different refusal is
        // expected for it.
        pictures.push_back(kPlainPictureName);
        std::map<std::string, std::string> before;
        for (const std::string& name : pictures)
            before[name] = ReadFile(run / name);
        // Tells whether the file system takes attributes at all; if it does not, finding none on
        // the pictures would prove nothing.
        const bool attributes = setxattr((run / "song.mp3").c_str(), "user.korvane.probe", "x", 1, 0) == 0;

        Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        // A single entry on purpose: a picture processed before the song would use it up if
        // pictures took entries, and the song would keep its old artist.
        prefs->setArtistArrayToChange(QVariantList{"First"});
        prefs->setMetaData(QVariantList{QVariantMap{{"add", true}, {"name", "com.example.note"}, {"data", "hi"}}});
        prefs->setIgnoreNonMediaFiles(ignore);
        Recorder recorder = Run(prefs, run.path());

        EXPECT_EQ(noErr, recorder.results["song.mp3"]);
        EXPECT_EQ("First", Field(Oracle(run / "song.mp3"), "artist"));
        for (const std::string& name : pictures) {
            SCOPED_TRACE(name);
            // The plain JPEG already fails when opened and gives kTypeErr; the others open, but
            // are refused as a kind that is only read.
            const int refused = name == kPlainPictureName ? kTypeErr : kReadOnlyKindErr;
            EXPECT_EQ(ignore ? kSkipErr : refused, recorder.results[name]);
            EXPECT_EQ(before[name], ReadFile(run / name));
            if (attributes && prefs->metaDataAPIsAvailable()) {
                // With no buffer and a size of 0 the call only asks for the length of the value,
                // which is negative if the attribute is absent.
                EXPECT_LT(getxattr((run / name).c_str(), "user.com.example.note", nullptr, 0), 0);
            }
        }
    }
}

TEST_F(MediaFileToolDataChangerTest, DirectCallsAndRefusals)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    // The tool is used without start() and without a delegate, so these calls show what
    // processFile does with a path by itself.
    auto tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr);
    EXPECT_EQ("MediaFileToolDataChanger", tool->className().toStdString());
    EXPECT_EQ("kDataChangerNameKey", tool->friendlyName().toStdString());

    // A null pointer and an empty path are both kPathErr, while a folder, which a path may well
    // name, is merely skipped.
    EXPECT_EQ(kPathErr, tool->processFile(nullptr));
    QString empty;
    EXPECT_EQ(kPathErr, tool->processFile(&empty));
    QString folder = Q(dir.path());
    EXPECT_EQ(kSkipErr, tool->processFile(&folder));
    WriteFile(dir / "notes.txt", "text");
    QString text = Q(dir / "notes.txt");
    const int textStatus = tool->processFile(&text);
    EXPECT_NE(noErr, textStatus);
    EXPECT_NE(kSkipErr, textStatus);
    EXPECT_EQ("text", ReadFile(dir / "notes.txt"));

    // Without settings nothing is opened.
    fs::path mp3 = Copy("silence-44-s.mp3");
    const std::string original = ReadFile(mp3);
    auto bare = MediaFileToolDataChanger::mediaFileToolWithPreferences(nullptr, nullptr);
    QString path = Q(mp3);
    // The path is a good one, so the status can only come from the missing preferences.
    EXPECT_EQ(kParamErr, bare->processFile(&path));
    EXPECT_EQ(original, ReadFile(mp3));

    // The writers accept a missing file or value.
    EXPECT_EQ(noErr, tool->saveStringForDataID(kMediaFileDataIDArtist, nullptr, QStringLiteral("x")));
    EXPECT_EQ(noErr, tool->saveIntegerForDataID(kMediaFileDataIDYear, nullptr, 1));
    EXPECT_EQ(noErr, tool->saveFloatForDataID(kMediaFileDataIDBPM, nullptr, 1.5f));
    EXPECT_EQ(noErr, tool->saveDataForDataID(kMediaFileDataIDArtwork, nullptr, QByteArray("x")));
    // Now with an open file but a null text and null data: there is nothing to write, which again
    // counts as success.
    MediaFileRef ref = nullptr;
    ASSERT_EQ(noErr, MediaFileOpen(mp3.c_str(), &ref));
    EXPECT_EQ(noErr, tool->saveStringForDataID(kMediaFileDataIDArtist, ref, QString()));
    EXPECT_EQ(noErr, tool->saveDataForDataID(kMediaFileDataIDArtwork, ref, QByteArray()));
    MediaFileClose(ref);

    // Text helpers: NULL and text that is not UTF-8 give NULL.
    EXPECT_EQ(nullptr, MediaFileToolDataChanger::getStringRefByChangingCase(nullptr, 0));
    // The byte 0xFF occurs nowhere in UTF-8, so the text cannot be decoded.
    EXPECT_EQ(nullptr, MediaFileToolDataChanger::getStringRefByRemovingSpaces("\xff\xfe bad", 2));
    // Type 1 is lower case. The first letter lies outside ASCII, so a conversion byte by byte
    // would leave it as it is. The caller owns the string and releases it below.
    CFMutableStringRef lower = MediaFileToolDataChanger::getStringRefByChangingCase("ÄRGER", 1);
    ASSERT_NE(nullptr, lower);
    char buffer[32];
    ASSERT_TRUE(CFStringGetCString(lower, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_STREQ("ärger", buffer);
    CFRelease(lower);
}

} // namespace

// A run is one batch of updates: it lists each folder it writes into once for what killed updates
// left there, whatever the number of songs in it; the next run looks again.
TEST_F(MediaFileToolDataChangerTest, ARunListsEachFolderItWritesIntoOnce)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    // The file names repeat the folder's letter, as in "a/a0.mp3" and "b/b0.mp3", because the
    // recorder keeps statuses by bare name and would otherwise show 12 entries instead of 24.
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(dir / folder);
        for (int i = 0; i < 12; ++i)
            ASSERT_FALSE(
                Copy("silence-44-s.mp3", std::string(folder) + "/" + folder + std::to_string(i) + ".mp3").empty());
    }
    // Lives across both runs, so its count adds up.
    korvane::test::StaleTempLooks looks;
    for (const int run : {1, 2}) {
        SCOPED_TRACE(run);
        Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->addStringPropertyToChange(QStringLiteral("Run ") + QString::number(run), kMediaFileDataIDTitle);
        Recorder recorder = Run(prefs, dir.path());
        EXPECT_EQ(recorder.results.size(), 24u);
        for (const auto& [name, status] : recorder.results)
            EXPECT_EQ(status, noErr) << name;
        // Two folders give 2 looks after the first run and 4 after the second. A look for each
        // song would give 24 in one run, and a result remembered between runs would leave the
        // count at 2.
        EXPECT_EQ(looks.count(), 2 * run);
    }
    // Reads one file of the second folder to confirm that the second run wrote its own title over
    // that of the first.
    EXPECT_EQ(Field(Oracle(dir / "b" / "b11.mp3"), "title"), "Run 2");
}

// Files are taken as the walk listed them, each checked by its first open: one moved between the
// walk and its turn is changed where it went, a file put in its place is read and changed as what it
// is, one gone is a failure, a pipe in its place is passed over without waiting; an Ogg file,
// written anew by its update, is changed too (the update's opens are its own to check).
TEST_F(MediaFileToolDataChangerTest, FileMovedOrReplacedAfterTheWalkIsFollowedNotMistaken)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        ASSERT_FALSE(Copy("silence-44-s.mp3", name).empty());
    ASSERT_FALSE(Copy("multipagecomment.ogg", "e.ogg").empty());
    TempDir other;
    const fs::path replacement = CopyFixture("peer-corpus/silence-44-s-v1.mp3", other.path(), "replacement.mp3");
    const std::string replacedGenre = Field(Oracle(replacement), "genre");
    // The two songs must differ in genre, or the check at the end could not tell the replacement
    // from the file it replaced.
    ASSERT_NE(replacedGenre, Field(Oracle(dir / "b.mp3"), "genre"));

    class Mover : public Recorder
    {
      public:
        // Called when the files are listed but none has been opened yet, which is the moment the
        // changes have to happen: earlier, the walk would list the new state; later, some files
        // would already be done.
        int toolProcessListStarting(MediaFileTool*) override
        {
            ChangeListedSongs(folder, replacement);
            return 0;
        }
        fs::path folder, replacement;
    } mover;
    mover.folder = dir.path();
    mover.replacement = replacement;
    Prefs prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->addStringPropertyToChange(QStringLiteral("New Title"), kMediaFileDataIDTitle);
    // Run makes a Recorder of its own, so the steps it takes are repeated here to hand the tool
    // this delegate.
    prefs->setSourceFolderPath(Q(dir.path()));
    auto tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, &mover);
    EXPECT_TRUE(tool->start(false));

    // Found under its new name, as the recorder reads the tool's current path and not the one that
    // was listed.
    EXPECT_EQ(noErr, mover.results["moved.mp3"]);
    EXPECT_EQ(noErr, mover.results["b.mp3"]);
    EXPECT_EQ(noErr, mover.results["e.ogg"]);
    EXPECT_NE(noErr, mover.results["c.mp3"]);
    // The pipe counts as a failure. Opening one with no writer in the ordinary way would block, so
    // a run that comes to an end at all shows that it was not waited for.
    EXPECT_NE(noErr, mover.results["d.mp3"]);
    EXPECT_EQ("New Title", Field(Oracle(dir / "moved.mp3"), "title"));
    EXPECT_EQ("New Title", Field(Oracle(dir / "e.ogg"), "title"));
    const auto b = Oracle(dir / "b.mp3");
    EXPECT_EQ("New Title", Field(b, "title"));
    EXPECT_EQ(replacedGenre, Field(b, "genre")) << "the replacement keeps its own fields";
    // "a.mp3" has become "moved.mp3", "c.mp3" is gone and the pipe is still there. Nothing more is
    // listed, so rewriting the Ogg file left no temporary file behind.
    EXPECT_EQ((std::set<std::string>{"b.mp3", "d.mp3", "e.ogg", "moved.mp3"}), Listing(dir.path()));
}
