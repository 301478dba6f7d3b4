/*
 * Runs the finder over temporary folders of real media files and compares the file names it
 * reports with the names expected. Files are copied from a fixture corpus, tagged through Python
 * or encoded by ffmpeg; then Run builds a finder, lets the caller set its conditions and starts
 * it. The finder calls back into a Collector, which sorts names by the tool's status into matches
 * and errors. Conditions have to be set before the start, and the delegate has to outlive the
 * finder. Tests whose fixtures or outside programs are absent are skipped.
 */
#include "engine/MediaFileToolFinder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/QtPaths.h"

namespace
{

using namespace korvane::test;
namespace fs = std::filesystem;
using Names = std::set<std::string>;

// Callers give an absolute path, because access does not search PATH.
bool HaveProgram(const char* path)
{
    return access(path, X_OK) == 0;
}

// Runs a Python snippet with mutagen on a file (the path in $ORACLE_PATH); true on success.
bool Mutagen(const fs::path& file, const std::string& code)
{
    // The script lies beside the media file, in the folder a finder will walk later, so it is
    // removed below whether or not Python succeeded.
    fs::path script = file.parent_path() / ".oracle.py";
    WriteFile(script, "import os, mutagen\nfrom mutagen.mp4 import MP4\npath = os.environ['ORACLE_PATH']\n" + code);
    // Passing the path through the environment spares escaping it inside the Python text; the
    // final 1 replaces the value left by an earlier call.
    setenv("ORACLE_PATH", file.c_str(), 1);
    const std::string command = "/usr/bin/python3 '" + script.string() + "'";
    int rc = system(command.c_str());
    fs::remove(script);
    // An uncaught Python exception exits with 1, which makes this status nonzero, so a failed save
    // counts as failure too.
    return rc == 0;
}

// Collects the names of the files found and of those that gave an error.
class Collector : public MediaFileToolDelegateProtocol
{
  public:
    int toolProcessFile(MediaFileTool* tool) override
    {
        // Dropping the folder lets expectations ignore where the temporary folder lies.
        const std::string name = QFileInfo(tool->currentFilepath()).fileName().toStdString();
        // A file that fails the conditions has kSkipErr and enters neither set, so a test sees it
        // only as a name absent from both.
        if (tool->status() == noErr)
            found.insert(name);
        else if (tool->status() != kSkipErr)
            errors.insert(name);
        return 0;
    }
    // Being sets, these ignore the order of the callbacks and would not show a file reported
    // twice.
    Names found, errors;
};

// The expected set for "all media" is built from this list, but other cases spell their names out,
// so a file added here may need adding to those as well.
const char* const kCorpus[] = {
    "silence-44-s.mp3",    // ID3v2.3 and ID3v1.1, title Silence, year 2004, 44100 Hz
    "silence-44-s-v1.mp3", // ID3v1.1 only
    "xing.mp3",            // no tags
    "no-tags.mp3",         // no tags
    "has-tags.m4a",        // artist and artwork
    "no-tags.m4a",
    "silence-44-s.flac", // title Silence, year 2004
};

class MediaFileToolFinderTest : public ::testing::Test
{
  protected:
    void SetUp() override { MediaFileUtilitiesInitialize(); }

    // Copies the corpus files and a text file into the folder.
    bool CopyCorpus()
    {
        for (const char* name : kCorpus)
            if (CopyFixture(std::string("peer-corpus/") + name, dir.path()).empty())
                return false;
        // Kept out of kCorpus so that it never counts among the expected matches.
        WriteFile(dir / "notes.txt", "not a media file\n");
        return true;
    }

    // Runs a Finder over the folder after `setUp` has set its conditions.
    Collector Run(const std::function<void(MediaFileToolFinder&)>& setUp)
    {
        // Declared before the finder, which holds a pointer to it, so that it is destroyed after
        // the finder.
        Collector collector;
        auto finder = MediaFileToolFinder::mediaFileToolFinder(Q(dir.path()), 0, &collector);
        setUp(*finder);
        // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. The
        // result is read as soon as start returns, so the callbacks must have been made by then.
        EXPECT_TRUE(finder->start(false));
        return collector;
    }

    TempDir dir;
};

TEST_F(MediaFileToolFinderTest, ConditionsOverAFolder)
{
    // One file stands for the whole corpus here; if another is missing, the next line fails the
    // test instead of skipping it.
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    ASSERT_TRUE(CopyCorpus());
    const Names allMedia(std::begin(kCorpus), std::end(kCorpus));
    // MP4 files carry no readable channel count or sample rate.
    Names withAudioFacts = allMedia;
    // Four MP3 files and the FLAC file remain. The "below 48000" case expects just these, so an
    // unknown rate must not be treated as 0, which would be below 48000.
    withAudioFacts.erase("has-tags.m4a");
    withAudioFacts.erase("no-tags.m4a");
    using F = MediaFileToolFinder;
    // With no conditions, "all" is met by each media file and "any" by none. Cases share one
    // folder, but Run makes a new finder for each, so conditions do not carry over.
    struct Case {
        const char* what;
        // Sample rates are given as an index, not in Hz: index 6 is 48000. The tag setter takes a
        // switch and a value for ID3v1, then the same for ID3v2, where 0 asks for files without
        // that tag.
        std::function<void(F&)> setUp;
        Names found;
    } cases[] = {
        {"no conditions, all", [](F&) {}, allMedia},
        {"no conditions, any", [](F& f) { f.setSearchType(F::kSearchTypeAny, false); }, {}},
        {"unknown search type finds everything",
         [](F& f) {
             // The title below matches no file, so a full result shows that the conditions are not
             // applied for this type.
             f.setSearchType(7, false);
             f.addStringPropertyToFind(QStringLiteral("nothing like it"), kMediaFileDataIDTitle);
         },
         allMedia},
        {"no ID3v1 tag: MP3 files only",
         [](F& f) { f.setCompareMP3v1Tag(true, 0, false, 0); },
         {"xing.mp3", "no-tags.mp3"}},
        {"any ID3v1 tag",
         [](F& f) { f.setCompareMP3v1Tag(true, 1, false, 0); },
         {"silence-44-s.mp3", "silence-44-s-v1.mp3"}},
        {"ID3v1.1", [](F& f) { f.setCompareMP3v1Tag(true, 3, false, 0); }, {"silence-44-s.mp3", "silence-44-s-v1.mp3"}},
        {"ID3v1.0", [](F& f) { f.setCompareMP3v1Tag(true, 2, false, 0); }, {}},
        {"ID3v2.3", [](F& f) { f.setCompareMP3v1Tag(false, 0, true, 3); }, {"silence-44-s.mp3"}},
        {"ID3v2.4", [](F& f) { f.setCompareMP3v1Tag(false, 0, true, 4); }, {}},
        {"no ID3v2 tag",
         [](F& f) { f.setCompareMP3v1Tag(false, 0, true, 0); },
         {"silence-44-s-v1.mp3", "xing.mp3", "no-tags.mp3"}},
        {"ID3v1.1 and ID3v2.3", [](F& f) { f.setCompareMP3v1Tag(true, 3, true, 3); }, {"silence-44-s.mp3"}},
        {"file type MP4", [](F& f) { f.setCompareFileType(true, F::kFileTypeMP4); }, {"has-tags.m4a", "no-tags.m4a"}},
        {"file type FLAC", [](F& f) { f.setCompareFileType(true, F::kFileTypeFLAC); }, {"silence-44-s.flac"}},
        // MP3 files answer their channel mode; joint stereo still counts as two channels.
        {"two channels", [](F& f) { f.setCompareChannels(true, 2); }, withAudioFacts},
        {"one channel", [](F& f) { f.setCompareChannels(true, 1); }, {}},
        {"with artwork", [](F& f) { f.setArtworkCompare(true, 1); }, {"has-tags.m4a"}},
        {"sample rate 44100", [](F& f) { f.setCompareSampleRate(true, F::kCompareEqual, 5); }, withAudioFacts},
        {"sample rate below 48000", [](F& f) { f.setCompareSampleRate(true, F::kCompareLess, 6); }, withAudioFacts},
        {"sample rate above 44100", [](F& f) { f.setCompareSampleRate(true, F::kCompareGreater, 5); }, {}},
        {"unknown comparison", [](F& f) { f.setCompareSampleRate(true, 9, 5); }, {}},
        // The FLAC file keeps its year in DATE, which is not the year field.
        {"year 2004",
         [](F& f) { f.addIntegerPropertyToFind(2004, kMediaFileDataIDYear); },
         {"silence-44-s.mp3", "silence-44-s-v1.mp3"}},
        {"title and an impossible bit rate, all",
         [](F& f) {
             // The title alone would match three files; the bit rate matches none, so requiring
             // both leaves nothing.
             f.addStringPropertyToFind(QStringLiteral("Silence"), kMediaFileDataIDTitle);
             f.setCompareBitRate(true, F::kCompareEqual, 1);
         },
         {}},
        {"title or an impossible bit rate, any",
         [](F& f) {
             // The same two conditions as above, now joined by "any", so the three titled files
             // come back.
             f.setSearchType(F::kSearchTypeAny, false);
             f.addStringPropertyToFind(QStringLiteral("Silence"), kMediaFileDataIDTitle);
             f.setCompareBitRate(true, F::kCompareEqual, 1);
         },
         {"silence-44-s.mp3", "silence-44-s-v1.mp3", "silence-44-s.flac"}},
    };
    for (const Case& c : cases) {
        Collector result = Run(c.setUp);
        EXPECT_EQ(c.found, result.found) << c.what;
        // The text file cannot be opened: an error, never silently passed over.
        EXPECT_EQ(Names{"notes.txt"}, result.errors) << c.what;
    }
}

TEST_F(MediaFileToolFinderTest, VariableBitRateMeansAnMP3WithAXingHeader)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/lame.mp3");
    // lame.mp3 starts with a LAME "Xing" header (variable bit rate); vbri.mp3 carries only a
    // Fraunhofer VBRI header, silence-44-s.mp3 none.
    for (const char* name : {"lame.mp3", "vbri.mp3", "silence-44-s.mp3", "silence-44-s.flac"})
        ASSERT_FALSE(CopyFixture(std::string("peer-corpus/") + name, dir.path()).empty());
    using F = MediaFileToolFinder;
    Collector vbr = Run([](F& f) { f.setCompareBitRate(true, F::kCompareVariableBitRate, 0); });
    EXPECT_EQ(Names{"lame.mp3"}, vbr.found);
    // Together the two runs account for all four files: FLAC counts as not variable rather than
    // being skipped.
    Collector other = Run([](F& f) { f.setCompareBitRate(true, F::kCompareNotVariableBitRate, 0); });
    EXPECT_EQ((Names{"vbri.mp3", "silence-44-s.mp3", "silence-44-s.flac"}), other.found);
}

TEST_F(MediaFileToolFinderTest, StringConditionsBySubstringCaseAndExactness)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.m4a");
    if (!HavePeers(kMutagen))
        GTEST_SKIP() << "no /usr/bin/python3 with mutagen";
    // Genres written by an independent tagger.
    const std::pair<const char*, const char*> genres[] = {
        {"exact.m4a", "Rock"},
        {"other-case.m4a", "rock"},
        {"contains.m4a", "Rock and Roll"},
        {"contains-other-case.m4a", "Punk rock"},
        {"absent.m4a", nullptr},
        {"empty.m4a", ""},
    };
    for (const auto& [name, genre] : genres) {
        // Each row starts from the same untagged file, so the genre is the only intended
        // difference.
        fs::path file = CopyFixture("peer-corpus/no-tags.m4a", dir.path(), name);
        ASSERT_FALSE(file.empty());
        // A null genre leaves the field missing, while "" still runs the script and stores an
        // empty value.
        if (genre) {
            // The doubled backslash leaves the escape for Python to decode. The genre is pasted
            // between single quotes, so table values must contain no quote or backslash.
            ASSERT_TRUE(Mutagen(file, std::string("f = MP4(path)\nf['\\xa9gen'] = ['") + genre + "']\nf.save()\n"));
        }
    }
    using F = MediaFileToolFinder;
    struct Case {
        const char* what;
        const char* wanted;
        bool exact;
        // A whole value matches in either case, but a part must match case: "Rock" finds "rock"
        // and "Rock and Roll", not "Punk rock". An exact search respects case throughout. Empty
        // text, though contained in any string, finds only missing or empty genres.
        Names found;
    } cases[] = {
        {"substring", "Rock", false, {"exact.m4a", "other-case.m4a", "contains.m4a"}},
        {"substring, other case", "rock", false, {"exact.m4a", "other-case.m4a", "contains-other-case.m4a"}},
        {"exact", "Rock", true, {"exact.m4a"}},
        {"empty finds only empty fields", "", false, {"absent.m4a", "empty.m4a"}},
        {"empty, exact", "", true, {"absent.m4a", "empty.m4a"}},
    };
    for (const Case& c : cases) {
        Collector result = Run([&](F& f) {
            f.setSearchType(F::kSearchTypeAll, c.exact);
            f.addStringPropertyToFind(QString::fromUtf8(c.wanted), kMediaFileDataIDGenre);
        });
        EXPECT_EQ(c.found, result.found) << c.what;
        // No text file is copied in this test, so an error here would mean a tagged file could not
        // be read.
        EXPECT_TRUE(result.errors.empty()) << c.what;
    }
}

TEST_F(MediaFileToolFinderTest, SampleRateIndexTwoMeans22000Hz)
{
    if (!HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no /usr/bin/ffmpeg";
    // FLAC is used because it can store 22000 Hz, a rate MP3 does not have.
    for (int rate : {22000, 22050}) {
        const std::string command = "/usr/bin/ffmpeg -loglevel error -f lavfi -i anullsrc=r=" + std::to_string(rate) +
                                    ":cl=mono -t 0.2 -c:a flac '" + (dir / (std::to_string(rate) + ".flac")).string() +
                                    "'";
        ASSERT_EQ(0, system(command.c_str()));
    }
    using F = MediaFileToolFinder;
    // If index 2 meant 22050, this run would find 22050.flac and the next one nothing.
    EXPECT_EQ(Names{"22000.flac"}, Run([](F& f) { f.setCompareSampleRate(true, F::kCompareEqual, 2); }).found);
    EXPECT_EQ(Names{"22050.flac"}, Run([](F& f) { f.setCompareSampleRate(true, F::kCompareGreater, 2); }).found);
    // Indexes outside the table give 0 instead of a rate.
    EXPECT_EQ(0, F::sampleRateForIndex(7));
    EXPECT_EQ(0, F::sampleRateForIndex(-1));
    EXPECT_EQ(48000, F::sampleRateForIndex(6));
}

TEST_F(MediaFileToolFinderTest, ChannelCountOfMonoAndStereoMP3Files)
{
    if (!HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "no /usr/bin/ffmpeg";
    for (const char* layout : {"mono", "stereo"}) {
        const std::string command = std::string("/usr/bin/ffmpeg -loglevel error -f lavfi -i anullsrc=r=44100:cl=") +
                                    layout + " -t 0.2 -c:a libmp3lame '" +
                                    (dir / (std::string(layout) + ".mp3")).string() + "'";
        // Only ffmpeg itself was checked above, so a build without libmp3lame fails here rather
        // than skipping.
        ASSERT_EQ(0, system(command.c_str()));
    }
    using F = MediaFileToolFinder;
    // The corpus has no match for one channel, so this is where a mono match is proved.
    EXPECT_EQ(Names{"mono.mp3"}, Run([](F& f) { f.setCompareChannels(true, 1); }).found);
    EXPECT_EQ(Names{"stereo.mp3"}, Run([](F& f) { f.setCompareChannels(true, 2); }).found);
}

TEST_F(MediaFileToolFinderTest, ChangesNothingAndReportsBadPaths)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    fs::path file = CopyFixture("peer-corpus/silence-44-s.mp3", dir.path());
    const auto before = fs::file_size(file);
    // The time is compared as well as the size, since a rewrite of equal length would leave the
    // size unchanged.
    const auto stamp = fs::last_write_time(file);
    Collector result = Run(
        [](MediaFileToolFinder& f) { f.addStringPropertyToFind(QStringLiteral("Silence"), kMediaFileDataIDTitle); });
    EXPECT_EQ(Names{"silence-44-s.mp3"}, result.found);
    EXPECT_EQ(before, fs::file_size(file));
    EXPECT_EQ(stamp, fs::last_write_time(file));

    auto finder = MediaFileToolFinder::mediaFileToolFinder(QString(), 0, nullptr);
    EXPECT_EQ(0, finder->totalFiles());
    // A null pointer and an empty string are both refused with kPathErr.
    EXPECT_EQ(kPathErr, finder->processFile(nullptr));
    QString empty;
    EXPECT_EQ(kPathErr, finder->processFile(&empty));
    QString missing = Q(dir / "missing.mp3");
    // Neither success nor a skip: a missing file has to count as an error, not as one that failed
    // the conditions. The exact code is left open.
    EXPECT_NE(noErr, finder->processFile(&missing));
    EXPECT_NE(kSkipErr, finder->processFile(&missing));
    EXPECT_EQ("MediaFileToolFinder", finder->className().toStdString());
    EXPECT_EQ("kFinderNameKey", finder->friendlyName().toStdString());
    EXPECT_EQ(0, finder->setSourcePath(QString()));
}

// Files are taken as the walk listed them; one moved between the walk and its turn is still
// found where it went, and a file put in its place is looked at afresh as what it is (here a
// match of its own), never as the file that was listed.
TEST_F(MediaFileToolFinderTest, FileMovedOrReplacedAfterTheWalkIsFollowedNotMistaken)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.mp3");
    const fs::path renamed = CopyFixture("peer-corpus/silence-44-s.mp3", dir.path());
    fs::rename(renamed, dir / "a.mp3");
    fs::copy_file(dir / "a.mp3", dir / "b.mp3");
    fs::copy_file(dir / "a.mp3", dir / "c.mp3");
    fs::copy_file(dir / "a.mp3", dir / "d.mp3");
    // A second folder keeps the replacement out of the walk.
    TempDir other;
    fs::copy_file(dir / "a.mp3", other / "replacement.mp3");

    // A local class cannot use the test's local variables, so the paths are handed over as fields,
    // filled in before the start.
    class Mover : public Collector
    {
      public:
        // The test relies on this callback coming after the folder is listed and before its files
        // are processed; changes made any earlier would just be listed as they stand.
        int toolProcessListStarting(MediaFileTool*) override
        {
            ChangeListedSongs(folder, replacement);
            return 0;
        }
        fs::path folder, replacement;
    } mover;
    mover.folder = dir.path();
    mover.replacement = other / "replacement.mp3";
    // Run is not used because it creates a plain Collector, without the callback that changes the
    // folder.
    auto finder = MediaFileToolFinder::mediaFileToolFinder(Q(dir.path()), 0, &mover);
    finder->addStringPropertyToFind(QStringLiteral("Silence"), kMediaFileDataIDTitle);
    ASSERT_TRUE(finder->start(false));
    // All the copies carry the matching title, so the title condition cannot explain a missing
    // name; the set is exact, and a.mp3, c.mp3 and d.mp3 must not be reported as matches.
    EXPECT_EQ((Names{"b.mp3", "moved.mp3"}), mover.found);
}

TEST_F(MediaFileToolFinderTest, DescriptionBeforeTheRun)
{
    // The finder is never started, so the text shows its initial state; it is compared whole, so
    // wording and field order count too.
    auto finder = MediaFileToolFinder::mediaFileToolFinder(Q(dir.path()), 0, nullptr);
    EXPECT_EQ("[MediaFileToolFinder] Status: 0, Processing: 0, Skip Folders: 0, Autoresolve Aliases: 0",
              finder->description().toStdString());
}

} // namespace
