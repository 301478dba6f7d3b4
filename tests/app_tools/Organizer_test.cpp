// The Organizer, run as the progress sheet runs it (threaded and not) on ffmpeg-made files:
// destination and source trees compared with expected lists, tags read back by the project's
// reader and by mutagen.
#include "ToolTestSupport.h"
#include "engine/NativePaths.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

#include "app/tools/ItemTransfer.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/UserDefaults.h"
#include "support/PassThroughMount.h"
#include "tags/MediaFile.h"

using namespace korvane::test;

namespace
{

// Default kind for the generated songs. Tests that depend on an ID3v2.3 tag, or on the compilation
// mark that ffmpeg writes only for MP4, name their own kind instead.
const MediaKind kMP3 = MediaKind::MP3v24;
using Organizer = MediaFileToolOrganizer;

// Null and empty differ here: a null artist or album leaves that tag out of the file altogether,
// while an empty but non-null string would still be inserted. Callers write {} or QString() for a
// missing tag, so Song({}, "Night") carries a title and an album only.
Tags Song(const QString& artist, const QString& album, const QString& title = QStringLiteral("Song"))
{
    Tags tags = {{QStringLiteral("title"), title}};
    if (!artist.isNull())
        tags.insert(QStringLiteral("artist"), artist);
    if (!album.isNull())
        tags.insert(QStringLiteral("album"), album);
    return tags;
}

// One file to put into a source tree. The name is relative to the source folder and may hold
// subfolders, as in "Bonus/02.mp3". When text is true, makeItems writes plain text and never looks
// at the tags or the kind.
struct Item {
    QString name;
    Tags tags;
    bool text = false;
    MediaKind kind = kMP3;
};

// How one organizer is set up beyond its factory.
struct OrgSetup {
    // Codes per folder level, as TierTypes pins them down: 1 album, 2 artist, 3 genre, 4 file
    // type, 5 year, 6 composer. A 0 leaves the level out and the levels after it move up, so the
    // default gives artist/album.
    int32_t tiers[5] = {2, 1, 0, 0, 0}; // artist, album
    uint32_t options = 0;
    uint32_t handling = Organizer::kOrganizerCopy;
    int32_t maxFolder = 0;
    bool alphabetize = false;
    bool missingData = true;
    bool compilations = false;
    bool nonMedia = false;
    // Null unless a test sets them. A level whose tag is missing takes its text from here, and one
    // left without any text gives no folder, as the "empty missing-data text" case and the songs
    // without an album show.
    QString missingArtist, missingAlbum, missingYear;
};

// One row for runCase: what goes into the source, how the organizer is set up, and what must be
// true after a single run.
struct OrganizeCase {
    // Used for the failure trace and also as the name of the source and destination folders, so it
    // has to be unique within a test.
    const char* what;
    QList<Item> items;
    OrgSetup setup;
    QStringList destination; // the destination tree afterwards
    // One status per listed file, in the order the run handles them, which for these cases is the
    // order of the items by name.
    QList<int> statuses;
    // Left empty when the log does not matter to the case, since runCase then skips the check.
    QString logLine; // %1: the destination
};

} // namespace

class OrganizerTest : public ToolTest
{
  protected:
    // Builds a configured organizer without running it. The result is null when the factory turns
    // the source down, and the setters are skipped then, so callers that expect success check it
    // or pass it straight to run(). The delegate is a plain pointer, which is why the tests
    // declare their RecordingRun before the tool: it is then destroyed after the tool.
    std::shared_ptr<Organizer> make(const QString& source, const QString& destination, const OrgSetup& s,
                                    MediaFileToolDelegateProtocol* delegate)
    {
        auto tool = Organizer::mediaFileToolOrganizer(source, destination, s.options, s.handling, 0, s.maxFolder, 0,
                                                      delegate);
        if (!tool)
            return tool;
        tool->setOrganizationTypeForTier1(s.tiers[0], s.tiers[1], s.tiers[2], s.tiers[3], s.tiers[4]);
        tool->setAlphabetizeUsingFirstFolderName(s.alphabetize);
        tool->setModifyIfMissingData(s.missingData);
        tool->setGroupCompilations(s.compilations);
        tool->setOrganizeNonMediaFiles(s.nonMedia);
        // Only the year, artist and album texts are ever filled in, as the third, fourth and fifth
        // arguments. The remaining ones stay null because no test here sets a missing text for
        // them.
        tool->setMissingDataTextForGenre(QString(), QString(), s.missingYear, s.missingArtist, s.missingAlbum,
                                         QString());
        return tool;
    }

    // Writes the items below a fresh folder and returns its path. Failures are recorded with
    // EXPECT, because googletest's ASSERT macros return without a value and so cannot be used in a
    // function that returns a string.
    QString makeItems(const QString& name, const QList<Item>& items)
    {
        const QString src = folder(name);
        for (const Item& item : items) {
            // Creates the parent of a nested name first; for "Bonus/02.mp3" that is the Bonus
            // folder, without which the file could not be written.
            QDir().mkpath(QFileInfo(src + QLatin1Char('/') + item.name).path());
            if (item.text)
                WriteText(src + QLatin1Char('/') + item.name, "not media");
            else
                EXPECT_TRUE(MakeMedia(item.kind, src + QLatin1Char('/') + item.name, item.tags));
        }
        return src;
    }

    // Takes one row from source to checked result: build the source, run the organizer once, then
    // compare tree, statuses and log. A failed ASSERT leaves only this function, so the loop in
    // EdgeCases still goes on to the rows that follow.
    void runCase(const OrganizeCase& c)
    {
        SCOPED_TRACE(c.what);
        // The case name becomes a folder name, and a slash in it would be read as a nested path.
        const QString name = QString::fromUtf8(c.what).replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString src = makeItems(name, c.items);
        const QString dest = folder(name + QStringLiteral(" dest"));
        RecordingRun run;
        auto tool = make(src, dest, c.setup, &run);
        ASSERT_TRUE(tool);
        ASSERT_TRUE(run.run(tool, threaded()));
        // Lists are compared with their order, so expected trees must be written sorted by
        // character: "Song#1.mp3" comes before "Song.mp3" because '#' sorts before '.'.
        EXPECT_EQ(Tree(dest), c.destination);
        EXPECT_EQ(run.statuses, c.statuses);
        // The %1 in the wanted line is filled with the destination path, which is only known once
        // the folder exists.
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logText().contains(c.logLine.arg(dest))) << logText() << "\nwanted: " << c.logLine.arg(dest);
        }
    }

    // Every item below `root` lies inside it, with a valid UTF-8 name of at most 255 bytes.
    static void ExpectContained(const QString& root)
    {
        // Hidden and System bring dot files and broken links into the walk. Links are listed but
        // not entered, because FollowSymlinks is not given, so a link that points back up cannot
        // make the walk endless.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // Both sides of the comparison below are canonical, so a temporary folder that is itself
        // reached through a link does not cause false failures.
        const QString real = QFileInfo(root).canonicalFilePath();
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray name = NativePathBytes(QFileInfo(path).fileName());
            // The limit counts bytes, not characters: U+590F takes three bytes in UTF-8, so a name
            // made of it can hold at most 85 of them.
            EXPECT_LE(name.size(), 255);
            QStringDecoder decoder(QStringDecoder::Utf8);
            decoder(name);
            EXPECT_FALSE(decoder.hasError()) << path;
            // Resolving the item first exposes a link that leads out of the root. The added slash
            // keeps a sibling such as "dest2" from passing as part of "dest". A dangling link has
            // an empty canonical path and fails here, so call this only on trees that hold none.
            EXPECT_TRUE(QFileInfo(path).canonicalFilePath().startsWith(real + QLatin1Char('/'))) << path;
        }
    }
};

TEST_P(OrganizerTest, EdgeCases)
{
    // Artist on the first level and album on the third, with the second unused, below a folder for
    // the first letter. The gap must close up: "The Owls" gives T/The Owls/Night Road.
    OrgSetup alpha;
    alpha.tiers[0] = 2, alpha.tiers[1] = 0, alpha.tiers[2] = 1;
    alpha.alphabetize = true;
    // The same layout with articles rearranged. The letter folder has to follow the rearranged
    // name, so "The Owls" lands in O/Owls, The and not below T.
    OrgSetup articles = alpha;
    articles.options = Organizer::kOrganizerRearrangeArtistArticles;
    OrgSetup compilations;
    compilations.compilations = true;
    OrgSetup year;
    year.tiers[0] = 5, year.tiers[1] = 0;
    year.missingYear = QStringLiteral("No Year");
    // With missing-data handling off, the configured "No Year" must not be used: the song gets
    // kPathErr and the destination stays empty.
    OrgSetup noMissing = year;
    noMissing.missingData = false;
    // An empty but non-null text, unlike a filled one, drops the level. The year is missing from
    // the song, so its album becomes the top folder: Night/Song.mp3.
    OrgSetup emptyText;
    emptyText.tiers[0] = 5, emptyText.tiers[1] = 1;
    emptyText.missingYear = QStringLiteral("");
    OrgSetup albumOnly;
    albumOnly.tiers[0] = 1, albumOnly.tiers[1] = 0;
    OrgSetup skip = albumOnly;
    skip.options = Organizer::kOrganizerSkipExisting;
    // Paired with the 300-character album below, which has to come out as exactly 40 characters in
    // the folder name.
    OrgSetup max40 = albumOnly;
    max40.maxFolder = 40;
    OrgSetup nonMedia = albumOnly;
    nonMedia.nonMedia = true;
    OrgSetup moveNonMedia = nonMedia;
    moveNonMedia.handling = Organizer::kOrganizerMove;

    const Tags owls = Song(QStringLiteral("The Owls"), QStringLiteral("Night Road"));
    const Tags night = Song(QString(), QStringLiteral("Night"));
    const Tags bonus = Song(QString(), QStringLiteral("Bonus Album"));
    // The artist tag is set on purpose: the expected path begins with the compilations folder, so
    // grouping has to win over the artist level and "Various" must not appear.
    Tags compilation = Song(QStringLiteral("Various"), QStringLiteral("Hits"));
    compilation.insert(QStringLiteral("compilation"), QStringLiteral("1"));
    // Looked up rather than spelled out, so the expected folder matches whatever text the current
    // language gives it.
    const QString comp = LocalizedString("kCompilationsKey");
    const QString longAlbum = QString(300, QLatin1Char('a'));

    // In the non-media rows cover.jpg follows the songs into Night and still has its own place in
    // the list. When the run reaches it there, it reports kSkipErr instead of placing it twice;
    // with the option off it is kUnsupportedErr and stays behind. The slash and the colon of "A/B:
    // C" each become a dash, since a slash would otherwise split the name into two folders.
    const OrganizeCase cases[] = {
        {"articles off", {{"Song.mp3", owls}}, alpha,
         {"T", "T/The Owls", "T/The Owls/Night Road", "T/The Owls/Night Road/Song.mp3"}, {0}, {}},
        {"articles on", {{"Song.mp3", owls}}, articles,
         {"O", "O/Owls, The", "O/Owls, The/Night Road", "O/Owls, The/Night Road/Song.mp3"}, {0}, {}},
        // ffmpeg marks compilations in MP4 files only (in MP3 files it writes a user text).
        {"compilations", {{"Song.m4a", compilation, false, MediaKind::M4A}}, compilations,
         {comp, comp + "/Hits", comp + "/Hits/Song.m4a"}, {0}, {}},
        {"no year", {{"Song.mp3", night}}, year, {"No Year", "No Year/Song.mp3"}, {0}, {}},
        {"missing data off", {{"Song.mp3", night}}, noMissing, {}, {kPathErr},
         QStringLiteral("[MediaFileToolOrganizer] buildFolderHierarchyForMediaFile (tier1) failed appending path "
                        "component: %1.")},
        {"empty missing-data text", {{"Song.mp3", night}}, emptyText, {"Night", "Night/Song.mp3"}, {0}, {}},
        {"slash and colon", {{"Song.mp3", Song({}, QStringLiteral("A/B: C"))}}, albumOnly,
         {"A-B- C", "A-B- C/Song.mp3"}, {0}, {}},
        {"maximum 40", {{"Song.mp3", Song({}, longAlbum)}}, max40,
         {QString(40, QLatin1Char('a')), QString(40, QLatin1Char('a')) + "/Song.mp3"}, {0}, {}},
        {"non-media on", {{"a.mp3", night}, {"b.mp3", night}, {"cover.jpg", {}, true}}, nonMedia,
         {"Night", "Night/a.mp3", "Night/b.mp3", "Night/cover.jpg"}, {0, 0, kSkipErr}, {}},
        {"non-media off", {{"a.mp3", night}, {"b.mp3", night}, {"cover.jpg", {}, true}}, albumOnly,
         {"Night", "Night/a.mp3", "Night/b.mp3"}, {0, 0, kUnsupportedErr}, {}},
        {"move non-media", {{"a.mp3", night}, {"cover.jpg", {}, true}}, moveNonMedia,
         {"Night", "Night/a.mp3", "Night/cover.jpg"}, {0, kSkipErr}, {}},
        // A media file inside a folder carried along is organised by its own tags: copied out of
        // the source's folder, or moved out of the carried folder where the list finds it.
        {"media in a carried folder, copy", {{"01.mp3", night}, {"Bonus/02.mp3", bonus}}, nonMedia,
         {"Bonus Album", "Bonus Album/02.mp3", "Night", "Night/01.mp3", "Night/Bonus", "Night/Bonus/02.mp3"},
         {0, 0}, {}},
        {"media in a carried folder, move", {{"01.mp3", night}, {"Bonus/02.mp3", bonus}}, moveNonMedia,
         {"Bonus Album", "Bonus Album/02.mp3", "Night", "Night/01.mp3", "Night/Bonus"}, {0, 0}, {}},
    };
    for (const OrganizeCase& c : cases)
        runCase(c);

    // A second file of the same cleaned name: "#1"; with skip existing it stays where it is.
    for (bool skipExisting : {false, true}) {
        SCOPED_TRACE(skipExisting);
        const QString name = skipExisting ? QStringLiteral("same skip") : QStringLiteral("same");
        const QString first = makeItems(name + QStringLiteral(" 1"), {{"Song.mp3", night}});
        const QString second = makeItems(name + QStringLiteral(" 2"), {{"Song.mp3", night}});
        const QString dest = folder(name + QStringLiteral(" dest"));
        // Each source gets its own tool and its own run, so the second organizer meets the first
        // one's file on disk and cannot know it from memory.
        for (const QString& src : {first, second}) {
            RecordingRun run;
            ASSERT_TRUE(run.run(make(src, dest, skipExisting ? skip : albumOnly, &run), threaded()));
            // A file passed over because one already exists also counts as status 0, so the
            // difference between the two modes shows only in the destination tree.
            EXPECT_EQ(run.statuses, QList<int>{0});
        }
        EXPECT_EQ(Tree(dest), skipExisting ? (QStringList{"Night", "Night/Song.mp3"})
                                           : (QStringList{"Night", "Night/Song#1.mp3", "Night/Song.mp3"}));
        // True in both modes: a copy leaves the source alone, and so does a skipped file.
        EXPECT_EQ(Names(second), QStringList{"Song.mp3"});
    }
}

// Files of one name moved into one folder: each free name is found after the numbers found taken
// before, so ten times the files take about ten times the looks, and the names are those of the
// rule.
TEST_P(OrganizerTest, FreeNamesGrowWithTheFiles)
{
    // The measure is a count of names tried, not a time, so a threaded pass would only repeat the
    // work.
    if (threaded())
        GTEST_SKIP() << "the same run either way";
    // Only one song is encoded. The hundreds of files needed below are plain copies of it, which
    // spares a run of ffmpeg for each.
    const QString made = makeItems(QStringLiteral("one"), {{"Song.mp3", Song(QString(), QStringLiteral("Night"))}}) +
                         QStringLiteral("/Song.mp3");
    OrgSetup albumOnly;
    albumOnly.tiers[0] = 1, albumOnly.tiers[1] = 0;
    albumOnly.handling = Organizer::kOrganizerMove;
    uint64_t tried[2] = {};
    const int counts[2] = {20, 200};
    for (int i = 0; i < 2; ++i) {
        const QString src = folder(QStringLiteral("same%1").arg(counts[i]));
        QStringList expected{QStringLiteral("Night"), QStringLiteral("Night/Song.mp3")};
        for (int n = 0; n < counts[i]; ++n) {
            // Padding to four digits makes the order by name equal the order by number: 0002 comes
            // before 0010.
            const QString sub = src + QStringLiteral("/%1").arg(n, 4, 10, QLatin1Char('0'));
            ASSERT_TRUE(QDir().mkpath(sub));
            ASSERT_TRUE(QFile::copy(made, sub + QStringLiteral("/Song.mp3")));
            // The first song keeps the plain name and the n-th after it gets #n, so 20 files end
            // as Song.mp3 and Song#1.mp3 to Song#19.mp3.
            if (n > 0)
                expected << QStringLiteral("Night/Song#%1.mp3").arg(n);
        }
        const QString dest = folder(QStringLiteral("same%1 dest").arg(counts[i]));
        RecordingRun run;
        auto tool = make(src, dest, albumOnly, &run);
        ASSERT_TRUE(run.run(tool, false));
        EXPECT_EQ(run.errors, 0);
        // Needed because the names were added in number order, while the tree is in character
        // order, where Song#10.mp3 comes before Song#2.mp3.
        expected.sort();
        EXPECT_EQ(Tree(dest), expected);
        tried[i] = tool->freeNamesTried();
    }
    // Tells linear growth from quadratic. Ten times the files should cost about ten times the
    // looks. Starting again at #1 for each file would cost about 190 looks for 20 files and 19900
    // for 200, a factor above 100, so a limit of 20 leaves room on both sides.
    EXPECT_LT(tried[1], 20 * tried[0]) << tried[0] << " " << tried[1];

    // Copied instead, while another program removes Song#1.mp3 during the copy of the eighth file
    // (once Song#6.mp3 is in place): the ninth file takes the number freed, and the numbers stop
    // at ten.
    albumOnly.handling = Organizer::kOrganizerCopy;
    const QString src = folder(QStringLiteral("freed"));
    // Of twelve files, the first takes the plain name and the next seven take #1 to #7, with #1
    // removed during the eighth copy. The ninth fills #1 again and the last three take #8, #9 and
    // #10. That leaves eleven files, since the removed one is gone.
    for (int n = 0; n < 12; ++n) {
        const QString sub = src + QStringLiteral("/%1").arg(n, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QDir().mkpath(sub));
        ASSERT_TRUE(QFile::copy(made, sub + QStringLiteral("/Song.mp3")));
    }
    const QString dest = folder(QStringLiteral("freed dest"));
    const QString freed = dest + QStringLiteral("/Night/Song#1.mp3");
    bool removed = false;
    // The hook is called at the steps of a transfer and stands in for the other program. It
    // returns 0 each time so that no step fails, and the removed flag makes it act once only;
    // otherwise it would delete the refilled Song#1.mp3 as well.
    ItemTransfer::setFailureHook([&](ItemTransfer::Step step, const QString&) {
        if (step == ItemTransfer::kStepSync && !removed &&
            QFileInfo::exists(dest + QStringLiteral("/Night/Song#6.mp3")))
            removed = QFile::remove(freed);
        return 0;
    });
    RecordingRun run;
    const bool ran = run.run(make(src, dest, albumOnly, &run), false);
    // Cleared before any assertion can leave the test. The hook refers to local variables, so one
    // left installed would reach into a dead stack frame during the next transfer.
    ItemTransfer::setFailureHook({});
    ASSERT_TRUE(ran);
    // Shows that the interference really took place; without it, a hook that never fired would be
    // harder to tell from a numbering error.
    EXPECT_TRUE(removed);
    EXPECT_EQ(run.errors, 0);
    QStringList expected{QStringLiteral("Night"), QStringLiteral("Night/Song.mp3")};
    for (int n = 1; n <= 10; ++n)
        expected << QStringLiteral("Night/Song#%1.mp3").arg(n);
    expected.sort();
    EXPECT_EQ(Tree(dest), expected);
}

TEST_P(OrganizerTest, HostileValuesStayInsideTheDestination)
{
    OrgSetup setup;
    // 300 characters take 900 bytes in UTF-8, well over the 255 that one name may have, so the
    // folder name has to be shortened.
    const QString japanese = QString(300, QChar(0x590F));
    // Values that would change the path if used as they are: the names "." and "..", a climb
    // through "../../x", a lone slash, a line feed and an overlong name. Some sit in the artist
    // and some in the album, so both levels are tried.
    const QList<Tags> values = {
        Song(QStringLiteral("A"), QStringLiteral("..")),     Song(QStringLiteral("A"), QStringLiteral(".")),
        Song(QStringLiteral("A"), QStringLiteral("../../x")), Song(QStringLiteral("A"), QStringLiteral("/")),
        Song(QStringLiteral("A"), QString()),                Song(QStringLiteral("."), QStringLiteral("B")),
        Song(QStringLiteral("A"), japanese),                 Song(QStringLiteral("Line\nFeed"), QStringLiteral("B")),
    };
    for (bool alphabetize : {false, true}) {
        setup.alphabetize = alphabetize;
        // Gives the song without an album a ".." as well, this time through the missing-data text,
        // so the configured texts go through the same test as the tags.
        setup.missingAlbum = QStringLiteral("..");
        // The destination and all sources are neighbours in this folder. A path that climbed one
        // level out of the destination would therefore appear here as an extra name.
        const QString base = folder(QStringLiteral("hostile %1").arg(alphabetize));
        const QString dest = folder(QStringLiteral("hostile %1/dest").arg(alphabetize));
        for (int i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(i);
            const QString src = folder(QStringLiteral("hostile %1/src%2").arg(alphabetize).arg(i));
            ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/Song.mp3"), values[i]));
            RecordingRun run;
            ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
            EXPECT_EQ(run.statuses, QList<int>{0});
        }
        ExpectContained(dest);
        QStringList around = Names(base);
        around.removeAll(QStringLiteral("dest"));
        EXPECT_EQ(around.size(), values.size()); // nothing new beside the destination
        // Counts files by "Song", which is in every file name, numbered ones included, and in none
        // of the tag values used for folders. Eight values must give eight files, so none may
        // overwrite another.
        EXPECT_EQ(Tree(dest).filter(QStringLiteral("Song")).size(), values.size());
    }
}

TEST_P(OrganizerTest, TierTypes)
{
    Tags tags = Song(QStringLiteral("Artist"), QStringLiteral("Album"));
    tags.insert(QStringLiteral("genre"), QStringLiteral("Folk"));
    tags.insert(QStringLiteral("date"), QStringLiteral("1999"));
    tags.insert(QStringLiteral("composer"), QStringLiteral("Writer"));
    // Besides one row for each code, the rows fix the edges: unused levels close up ({0, 2, 0, 1,
    // 0} gives Artist/Album), a code above 6 counts as unused, a letter folder is not made when
    // there is no level to take it from, a leading digit serves as its own letter, and a
    // lower-case initial is raised for the letter folder only.
    struct TierCase {
        const char* what;
        int32_t tiers[5];
        bool alphabetize;
        Tags tags;
        QString folderPath;
    } cases[] = {
        {"album", {1, 0, 0, 0, 0}, false, tags, "Album"},
        {"artist", {2, 0, 0, 0, 0}, false, tags, "Artist"},
        {"genre", {3, 0, 0, 0, 0}, false, tags, "Folk"},
        {"file type", {4, 0, 0, 0, 0}, false, tags, "MP3"},
        {"year", {5, 0, 0, 0, 0}, false, tags, "1999"},
        {"composer", {6, 0, 0, 0, 0}, false, tags, "Writer"},
        {"closing up", {0, 2, 0, 1, 0}, false, tags, "Artist/Album"},
        {"above 6", {7, 1, 0, 0, 0}, false, tags, "Album"},
        {"alphabetize all 0", {0, 0, 0, 0, 0}, true, tags, ""},
        {"digit letter", {2, 0, 0, 0, 0}, true, Song(QStringLiteral("12 Lanterns"), {}), "1/12 Lanterns"},
        {"lower-case letter", {2, 0, 0, 0, 0}, true, Song(QStringLiteral("the Ferns"), {}), "T/the Ferns"},
    };
    for (const TierCase& c : cases) {
        SCOPED_TRACE(c.what);
        OrgSetup setup;
        std::copy(std::begin(c.tiers), std::end(c.tiers), setup.tiers);
        setup.alphabetize = c.alphabetize;
        const QString src = folder(QStringLiteral("tier %1").arg(QLatin1String(c.what)));
        const QString dest = folder(QStringLiteral("tier %1 dest").arg(QLatin1String(c.what)));
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/Song.mp3"), c.tags));
        RecordingRun run;
        ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
        EXPECT_EQ(run.statuses, QList<int>{0});
        // An empty folder path means that the song lies directly in the destination.
        const QString expected = c.folderPath.isEmpty() ? QStringLiteral("Song.mp3") : c.folderPath + QStringLiteral("/Song.mp3");
        // Checks only that the song is where it should be; the whole tree is printed on failure to
        // show where it went instead.
        EXPECT_TRUE(QFileInfo::exists(dest + QLatin1Char('/') + expected)) << Tree(dest).join(QLatin1Char(','));
    }
}

TEST_P(OrganizerTest, HandlingTypes)
{
    OrgSetup setup;
    setup.tiers[0] = 1, setup.tiers[1] = 0;
    const Tags tags = Song(QStringLiteral("A"), QStringLiteral("Night"));
    // The handling is given as a bare number, so that these values stay fixed, and 7 stands for a
    // value outside the known ones.
    struct HandlingCase {
        const char* what;
        uint32_t handling;
    } cases[] = {{"copy", 0}, {"move", 1}, {"alias", 2}, {"link", 3}, {"seven", 7}};
    for (const HandlingCase& c : cases) {
        SCOPED_TRACE(c.what);
        setup.handling = c.handling;
        const QString src = folder(QStringLiteral("handling %1").arg(QLatin1String(c.what)));
        const QString dest = folder(QStringLiteral("handling %1 dest").arg(QLatin1String(c.what)));
        const QString song = src + QStringLiteral("/Song.mp3");
        ASSERT_TRUE(MakeMedia(kMP3, song, tags));
        // Kept from before the run, since a move takes away the file to compare with.
        const QByteArray bytes = ReadAll(song);
        RecordingRun run;
        ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
        EXPECT_EQ(run.statuses, QList<int>{0});
        const QString placed = dest + QStringLiteral("/Night/Song.mp3");
        switch (c.handling) {
        case 0:
            EXPECT_EQ(ReadAll(song), bytes);
            EXPECT_EQ(ReadAll(placed), bytes);
            // The bytes alone would not tell a copy from a link, because reading a link gives the
            // bytes of its target.
            EXPECT_FALSE(QFileInfo(placed).isSymLink());
            break;
        case 1:
            EXPECT_FALSE(QFileInfo::exists(song));
            EXPECT_EQ(ReadAll(placed), bytes);
            break;
        case 2:
        case 3:
            // Alias and link come out alike, as symbolic links. The first check resolves the
            // target; the second asks readlink for the stored text, which must be the full source
            // path exactly as it was given.
            EXPECT_EQ(QFileInfo(placed).symLinkTarget(), QFileInfo(song).canonicalFilePath());
            EXPECT_EQ(PathFromNativeBytes(RunProgram(QStringLiteral("/usr/bin/readlink"), {placed}).trimmed()), song);
            EXPECT_EQ(ReadAll(song), bytes);
            break;
        default:
            // An unknown handling does nothing, yet the file has status 0. Not even the Night
            // folder may be made.
            EXPECT_TRUE(Tree(dest).isEmpty());
            EXPECT_EQ(ReadAll(song), bytes);
        }
    }

    // Copying twice with skip existing makes nothing new.
    setup.handling = 0;
    setup.options = Organizer::kOrganizerSkipExisting;
    const QString src = folder(QStringLiteral("twice"));
    const QString dest = folder(QStringLiteral("twice dest"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/Song.mp3"), tags));
    for (int i = 0; i < 2; ++i) {
        RecordingRun run;
        ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
        EXPECT_EQ(Tree(dest), (QStringList{"Night", "Night/Song.mp3"}));
    }

    // With the destination inside the source, a second run finds every file in place.
    setup.options = 0;
    setup.handling = Organizer::kOrganizerMove;
    setup.nonMedia = true;
    const QString inside = folder(QStringLiteral("inside"));
    ASSERT_TRUE(MakeMedia(kMP3, inside + QStringLiteral("/Song.mp3"), tags));
    WriteText(inside + QStringLiteral("/notes.txt"), "notes");
    const QString organized = folder(QStringLiteral("inside/Organized"));
    RecordingRun first;
    ASSERT_TRUE(first.run(make(inside, organized, setup, &first), threaded()));
    const QStringList afterFirst = Tree(inside);
    EXPECT_EQ(afterFirst, (QStringList{"Organized", "Organized/Night", "Organized/Night/Song.mp3",
                                       "Organized/Night/notes.txt"}));
    // All four ways of handling start from the same organized tree. None may copy, number, link or
    // move a file onto itself, and the tree must stay equal to the one after the first run.
    for (uint32_t handling : {0u, 1u, 2u, 3u}) {
        setup.handling = handling;
        RecordingRun again;
        ASSERT_TRUE(again.run(make(inside, organized, setup, &again), threaded()));
        EXPECT_EQ(Tree(inside), afterFirst) << handling;
    }
}

TEST_P(OrganizerTest, MoveToAnotherVolumeSurvivesEveryFailure)
{
    // A rename cannot cross volumes, so a move to this folder has to copy first and delete the
    // original afterwards. The steps in between are where a failure could cost a file.
    OtherVolumeFolder volume(dir.path());
    if (!volume.available())
        GTEST_SKIP() << "/dev/shm is not another volume here";
    const QString dest = volume.path();

    OrgSetup setup;
    setup.tiers[0] = 1, setup.tiers[1] = 0;
    setup.handling = Organizer::kOrganizerMove;
    setup.nonMedia = true;
    const QString src = folder(QStringLiteral("shm"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Song(QStringLiteral("A"), QStringLiteral("Night"))));
    folder(QStringLiteral("shm/scans"));
    WriteText(src + QStringLiteral("/scans/cover.jpg"), "jpeg");
    // A media file inside the folder carried along.
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/scans/02.mp3"),
                          Song(QStringLiteral("A"), QStringLiteral("Bonus Album"))));
    WriteText(src + QStringLiteral("/notes.txt"), "notes");
    // Tree and bytes are taken once before the first failure. Every failed run must leave the
    // source equal to them, which also makes each pass start from the same state as the one
    // before.
    const QStringList tree = Tree(src);
    const QByteArray bytes = ReadAll(src + QStringLiteral("/a.mp3"));
    // Goes through the steps that come before the original is deleted, failing one in each pass.
    // Since deletion is never reached, nothing may be missing from the source afterwards.
    for (ItemTransfer::Step step : kStepsBeforeDelete) {
        SCOPED_TRACE(step);
        FailTransfersAt(step, EIO);
        RecordingRun run;
        // A failed item does not fail the run: run() still returns true and the error shows up in
        // the statuses.
        ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
        EXPECT_EQ(Tree(src), tree);
        EXPECT_EQ(ReadAll(src + QStringLiteral("/a.mp3")), bytes);
        for (const QString& item : Tree(dest)) {
            EXPECT_TRUE(QFileInfo(dest + QLatin1Char('/') + item).isDir()) << item; // folders only, no partial file
        }
        EXPECT_TRUE(run.statuses.contains(kPathErr));
    }
    // Without this the last failing step would stay in force and the final run could not succeed.
    ItemTransfer::setFailureHook({});
    RecordingRun run;
    ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
    // ("Bonus Album" is the folder the failed runs made for 02.mp3, left empty.)
    EXPECT_EQ(Tree(dest), (QStringList{"Bonus Album", "Night", "Night/a.mp3", "Night/notes.txt", "Night/scans",
                                       "Night/scans/02.mp3", "Night/scans/cover.jpg"}));
    // The carried folder scans has to be gone from the source too, not only the files that were in
    // it.
    EXPECT_TRUE(Tree(src).isEmpty());
    EXPECT_EQ(ReadAll(dest + QStringLiteral("/Night/a.mp3")), bytes);
    // The moved neighbours were not handled a second time: the one placed by name is passed over,
    // the ones inside the carried folder are gone from where the list names them (status 0), the
    // media file among them staying in the carried folder.
    EXPECT_EQ(run.statuses, (QList<int>{0, kSkipErr, 0, 0}));
    EXPECT_EQ(run.errors, 0);
}

// Songs moved out of a share that goes away during the run (the pass-through unmounted and
// ended, as sshfs when its connection dies, once the second song is handled): the songs not
// reached are errors that say their folder or share went away, none status 0, and they stay on the
// share; a song another program removes while its folder stays is passed over with status 0.
TEST_P(OrganizerTest, SongsWhoseShareWentAwayAreErrorsNotMovedAway)
{
    // Spelled out here so that the test notices when the text shown to the user changes.
    const QString kFolderGone =
        QStringLiteral("The folder or share that held the file went away: it was unmounted, moved or deleted.");
    // The two ways a song can vanish look the same when the file is opened. These rows keep them
    // apart: with its folder gone the song is an error, with its folder still there it counts as
    // moved away.
    struct Case {
        const char* what;
        const char* below;   // the songs' folder below the share's root ("": the root)
        bool shareGoesAway;  // else another program removes the third song
        QList<int> statuses; // of 01.mp3 to 04.mp3
    };
    const Case cases[] = {
        {"songs at the share's root", "", true, {0, 0, kFolderGoneErr, kFolderGoneErr}},
        {"songs in a folder of the share", "Album", true, {0, 0, kFolderGoneErr, kFolderGoneErr}},
        {"a song removed, its folder staying", "Album", false, {0, 0, 0, 0}},
    };
    OrgSetup setup;
    setup.tiers[0] = 1, setup.tiers[1] = 0;
    setup.handling = Organizer::kOrganizerMove;
    const QStringList names = {"01.mp3", "02.mp3", "03.mp3", "04.mp3"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path base = dir.path() / c.what;
        std::filesystem::create_directories(base);
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(base);
        const std::filesystem::path below = c.below;
        // The songs have two paths: root is the real folder behind the share, songs is the way the
        // organizer sees it. The empty case is handled apart because joining an empty path in
        // std::filesystem adds a trailing slash, and the doubled slash would then not match the
        // paths in the log.
        const QString root = Q(base / "root" / below), songs = Q(below.empty() ? mountPoint : mountPoint / below);
        QDir().mkpath(root);
        for (const QString& name : names)
            ASSERT_TRUE(
                MakeMedia(kMP3, root + QLatin1Char('/') + name, Song(QStringLiteral("A"), QStringLiteral("Night"))));
        // Mounted after the songs were written to the real folder, and kept in this scope so that
        // the share outlives the run unless the callback stops it.
        passthroughfs::PassThroughMount mount(base / "root", mountPoint, passthroughfs::Options());
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here";
        const QString dest = folder(QString::fromUtf8(c.what) + QStringLiteral(" dest"));
        // The log keeps growing over the cases, so only the part written from here on is searched.
        // An earlier case's message would otherwise upset the check that the last case logs none.
        const qsizetype logBefore = logText().size();
        RecordingRun run;
        // Acts only while exactly two statuses are recorded, so 01.mp3 and 02.mp3 are finished and
        // 03.mp3 has none yet. The ASSERT returns from the lambda only, not from the test.
        run.onFile = [&](MediaFileTool*) {
            if (run.statuses.size() != 2)
                return;
            if (c.shareGoesAway)
                mount.stop();
            else
                ASSERT_TRUE(QFile::remove(songs + QStringLiteral("/03.mp3")));
        };
        ASSERT_TRUE(run.run(make(Q(mountPoint), dest, setup, &run), threaded()));
        EXPECT_EQ(run.statuses, c.statuses);
        const QString log = logText().mid(logBefore);
        if (c.shareGoesAway) {
            EXPECT_EQ(Tree(dest), (QStringList{"Night", "Night/01.mp3", "Night/02.mp3"}));
            // Read from the real folder, since the mount is gone: the two songs that were not
            // reached must still be there.
            EXPECT_EQ(Names(root), (QStringList{"03.mp3", "04.mp3"}));
            for (const QString& name : {QStringLiteral("03.mp3"), QStringLiteral("04.mp3")}) {
                const QString song = songs + QLatin1Char('/') + name;
                EXPECT_TRUE(
                    log.contains(QStringLiteral("[MediaFileToolOrganizer] Error (kFolderGoneErr) processing: ") + song))
                    << log.toStdString();
                EXPECT_TRUE(
                    log.contains(QStringLiteral("[MediaFileToolOrganizer] Why %1 failed: %2").arg(song, kFolderGone)))
                    << log.toStdString();
            }
            EXPECT_EQ(run.finalStatus, kFolderGoneErr);
        } else {
            // Only the removed song is missing. 04.mp3 comes after it and must still be moved, so
            // one vanished file does not end the run.
            EXPECT_EQ(Tree(dest), (QStringList{"Night", "Night/01.mp3", "Night/02.mp3", "Night/04.mp3"}));
            EXPECT_FALSE(log.contains(kFolderGone)) << log.toStdString();
            EXPECT_EQ(run.finalStatus, 0);
        }
    }
}

namespace
{

// The contents of every regular file below `root` (links not followed).
QList<QByteArray> FileContents(const QString& root)
{
    QList<QByteArray> contents;
    for (const QString& item : Tree(root)) {
        const QFileInfo info(root + QLatin1Char('/') + item);
        // isFile() is also true for a link to a file, so links need their own test. Counting them
        // would let one file appear in both source and destination and could hide a loss.
        if (!info.isSymLink() && info.isFile())
            contents << ReadAll(info.filePath());
    }
    return contents;
}

} // namespace

TEST_P(OrganizerTest, PlantedLinksNeverTakeAWriteOutside)
{
    OrgSetup setup; // artist, then album; a missing album gives no folder
    setup.nonMedia = true;
    const Tags noAlbum = Song(QStringLiteral("A"), QString(), QStringLiteral("first"));
    // Each album is named after something that travels with a.mp3. Having no album, a.mp3 goes
    // straight into A and its neighbours follow, so when b.mp3 asks for A/Evil that name is
    // already a link leading outside. The file names double as titles, which gives the songs
    // different bytes.
    struct Later {
        const char* name;
        const char* album;
    } const later[] = {{"b.mp3", "Evil"}, {"c.mp3", "Sub"}, {"d.mp3", "dangling"}, {"e.mp3", "loop"}, {"f.mp3", "up"}};

    OtherVolumeFolder volume(dir.path());
    for (bool otherVolume : {false, true}) {
        if (otherVolume && !volume.available()) {
            std::cout << "[   INFO   ] /dev/shm is not another volume here: the case across volumes is left out\n";
            continue;
        }
        for (uint32_t handling : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(QStringLiteral("handling %1, other volume %2").arg(handling).arg(otherVolume).toStdString());
            setup.handling = handling;
            const QString base = folder(QStringLiteral("planted %1 %2").arg(handling).arg(otherVolume));
            const QString outside = folder(QStringLiteral("planted %1 %2/outside").arg(handling).arg(otherVolume));
            WriteText(outside + QStringLiteral("/keep.txt"), "keep");
            folder(QStringLiteral("planted %1 %2/outside/inner").arg(handling).arg(otherVolume));
            ASSERT_TRUE(MakeMedia(kMP3, outside + QStringLiteral("/inner/victim.mp3"),
                                  Song(QStringLiteral("V"), QStringLiteral("V"))));
            // Taken before any run and compared afterwards, so that any write through a planted
            // link into this folder is noticed.
            const QStringList outsideBefore = Listing(outside);

            const QString one = folder(QStringLiteral("planted %1 %2/src/one").arg(handling).arg(otherVolume));
            const QString two = folder(QStringLiteral("planted %1 %2/src/two").arg(handling).arg(otherVolume));
            ASSERT_TRUE(MakeMedia(kMP3, one + QStringLiteral("/a.mp3"), noAlbum));
            folder(QStringLiteral("planted %1 %2/src/one/Sub").arg(handling).arg(otherVolume));
            WriteText(one + QStringLiteral("/Sub/notes.txt"), "sub notes");
            // Four kinds of link: Evil leads to a real folder outside, dangling to a path that
            // does not exist, loop to itself, and up to the parent of wherever it lies. The last
            // is relative, so once it is in A it points at the destination itself.
            ASSERT_EQ(symlink(NativePathBytes(outside).constData(), NativePathBytes(one + "/Evil").constData()), 0);
            ASSERT_EQ(symlink(NativePathBytes(base + "/missing").constData(),
                              NativePathBytes(one + "/dangling").constData()), 0);
            ASSERT_EQ(symlink("loop", NativePathBytes(one + "/loop").constData()), 0);
            ASSERT_EQ(symlink("..", NativePathBytes(one + "/up").constData()), 0);
            for (const Later& l : later)
                ASSERT_TRUE(MakeMedia(kMP3, two + QLatin1Char('/') + QLatin1String(l.name),
                                      Song(QStringLiteral("A"), QString::fromUtf8(l.album), QString::fromUtf8(l.name))));
            // Taken from the source before the run, because a move empties it.
            QList<QByteArray> wanted = FileContents(base + QStringLiteral("/src"));
            const QString dest = otherVolume ? volume.path() + QStringLiteral("/d%1").arg(handling)
                                             : base + QStringLiteral("/dest");
            ASSERT_TRUE(QDir().mkpath(dest));

            RecordingRun run;
            ASSERT_TRUE(run.run(make(base + QStringLiteral("/src"), dest, setup, &run), threaded()));
            EXPECT_EQ(Listing(outside), outsideBefore);
            // A folder made through the dangling link would appear here under the name "missing".
            EXPECT_EQ(Names(base), otherVolume ? (QStringList{"outside", "src"}) : (QStringList{"dest", "outside", "src"}))
                << Names(base).join(QLatin1Char(','));

            // Each later file went into a real folder of the destination, beside the links.
            const QStringList tree = Tree(dest);
            // With alias and link, Sub itself arrives as a link and may not be written into, so
            // c.mp3 goes to Sub#1. With copy and move it is a real folder, and c.mp3 can join it.
            const bool links = handling >= 2;
            for (const char* placed : {"A/Evil#1/b.mp3", links ? "A/Sub#1/c.mp3" : "A/Sub/c.mp3",
                                       "A/dangling#1/d.mp3", "A/loop#1/e.mp3", "A/up#1/f.mp3"}) {
                EXPECT_TRUE(tree.contains(QString::fromUtf8(placed))) << placed << "\n" << tree.join(QLatin1Char('\n'));
                const QFileInfo folderInfo(dest + QLatin1Char('/') + QFileInfo(QString::fromUtf8(placed)).path());
                EXPECT_TRUE(folderInfo.isDir() && !folderInfo.isSymLink()) << placed;
            }
            for (const char* carried : {"A/Evil", "A/dangling", "A/loop", "A/up"}) {
                EXPECT_TRUE(QFileInfo(dest + QLatin1Char('/') + QLatin1String(carried)).isSymLink()) << carried;
            }
            // Checked on one new folder only, as A holds the carried links that lead out on
            // purpose. For alias and link the song is itself a link back to the source, so the
            // check would not apply.
            if (!links)
                ExpectContained(dest + QStringLiteral("/A/Evil#1"));

            // Every file whole somewhere: in the source (kept, or linked to) or in the destination.
            QList<QByteArray> found = FileContents(base + QStringLiteral("/src")) + FileContents(dest);
            // Each match is taken out of the found list, so two files with equal bytes need two
            // survivors.
            for (const QByteArray& bytes : wanted) {
                EXPECT_TRUE(found.removeOne(bytes)) << "a file was lost";
            }
            if (handling == Organizer::kOrganizerMove) {
                EXPECT_TRUE(FileContents(base + QStringLiteral("/src")).isEmpty());
            }
        }
    }
}

TEST_P(OrganizerTest, RearrangedArtistIsSavedInTheFilesVersion)
{
    OrgSetup setup;
    setup.tiers[0] = 2, setup.tiers[1] = 0;
    setup.options = Organizer::kOrganizerRearrangeArtistArticles | Organizer::kOrganizerSaveRearrangedArtist;
    auto defaults = UserDefaults::standardUserDefaults();
    // With the default stored as 0 the tag keeps the file's own version, 2.3; with no value stored
    // it is saved as 2.4. The audio has to be the same in both passes.
    for (bool keepVersion : {true, false}) {
        SCOPED_TRACE(keepVersion);
        if (keepVersion)
            defaults->setInteger(0, QStringLiteral("kDefaultID3TagVersionStringKey"));
        else
            defaults->removeObjectForKey(QStringLiteral("kDefaultID3TagVersionStringKey"));
        const QString src = folder(QStringLiteral("save %1").arg(keepVersion));
        const QString dest = folder(QStringLiteral("save %1 dest").arg(keepVersion));
        const QString song = src + QStringLiteral("/Song.mp3");
        ASSERT_TRUE(MakeMedia(MediaKind::MP3v23, song, Song(QStringLiteral("The Owls"), QStringLiteral("Night"))));
        const QString before = DecodedAudioMD5(song);
        RecordingRun run;
        ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
        EXPECT_EQ(run.statuses, QList<int>{0});
        EXPECT_EQ(Tree(dest), (QStringList{"Owls, The", "Owls, The/Song.mp3"}));
        // Both files are read because the run copies: the rearranged artist is saved in the source
        // file too, not only in the one placed in the destination.
        for (const QString& path : {song, dest + QStringLiteral("/Owls, The/Song.mp3")}) {
            const QVariantMap read = ReadTagsWithMutagen(path);
            EXPECT_EQ(MutagenText(read, QStringLiteral("TPE1")), QStringLiteral("Owls, The")) << path;
            // Mutagen gives the version as a list such as 2, 3, 0, so the entry at index 1 tells
            // 2.3 from 2.4.
            EXPECT_EQ(read.value(QStringLiteral("id3version")).toList().value(1).toInt(), keepVersion ? 3 : 4) << path;
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(NativePathBytes(path).constData(), &ref), noErr);
            char* artist = nullptr;
            EXPECT_EQ(MediaFileCopyString(ref, kMediaFileDataIDArtist, &artist), noErr);
            EXPECT_STREQ(artist, "Owls, The");
            // The string handed out belongs to the caller. The pointer starts as null, so this is
            // harmless even when the copy failed.
            free(artist);
            MediaFileClose(ref);
            EXPECT_EQ(DecodedAudioMD5(path), before);
        }
    }
    // The defaults object is shared, so the key must not stay behind for other tests.
    defaults->removeObjectForKey(QStringLiteral("kDefaultID3TagVersionStringKey"));
}

namespace
{

// Builds one ID3v2.3 text frame: a four-character id, the size, two zero flag bytes, then the
// body. The body starts with a zero byte that marks the text as Latin-1 and counts towards the
// size, so "The Owls" with its 8 characters is stored as size 9. In version 2.3 this size is a
// plain big-endian number. The id must have at least four characters.
QByteArray Frame23(const char* id, const QByteArray& text)
{
    const QByteArray body = QByteArray(1, '\0') + text;
    QByteArray frame(id, 4);
    const uint32_t size = uint32_t(body.size());
    frame += char(size >> 24), frame += char(size >> 16), frame += char(size >> 8), frame += char(size);
    frame += QByteArray(2, '\0');
    return frame + body;
}

// The file's audio behind an ID3v2.3 tag whose last frame claims more bytes than the tag holds:
// the reader keeps the frames before it, the writer refuses to save a tag it could not read whole.
QByteArray WithDamagedTag(const QByteArray& file)
{
    qsizetype audio = 0;
    if (file.startsWith("ID3") && file.size() > 10)
        audio = 10 + ((uint8_t(file[6]) << 21) | (uint8_t(file[7]) << 14) | (uint8_t(file[8]) << 7) | uint8_t(file[9]));
    QByteArray frames = Frame23("TPE1", "The Owls") + Frame23("TALB", "Night");
    // The claimed size of 0x7ffffff0 is far more than the tag holds. The length is passed
    // explicitly because the literal contains zero bytes, at which it would otherwise end.
    frames += QByteArray("TIT2\x7f\xff\xff\xf0\0\0\0Song", 14);
    QByteArray tag("ID3\x03\0\0", 6);
    // The tag's own size is correct; only the last frame lies. With frames of 19, 16 and 14 bytes
    // it is 49, which puts the audio at offset 59, so the file can still be recognised and read.
    const uint32_t size = uint32_t(frames.size());
    tag += char((size >> 21) & 0x7f), tag += char((size >> 14) & 0x7f), tag += char((size >> 7) & 0x7f),
        tag += char(size & 0x7f);
    return tag + frames + file.mid(audio);
}

} // namespace

TEST_P(OrganizerTest, RefusedSaveDoesNotStopTheItem)
{
    OrgSetup setup;
    setup.tiers[0] = 2, setup.tiers[1] = 0;
    setup.options = Organizer::kOrganizerRearrangeArtistArticles | Organizer::kOrganizerSaveRearrangedArtist;
    const QString src = folder(QStringLiteral("refused"));
    const QString dest = folder(QStringLiteral("refused dest"));
    const QString song = src + QStringLiteral("/Song.mp3");
    ASSERT_TRUE(MakeMedia(MediaKind::MP3v23, song, Song(QStringLiteral("x"), QStringLiteral("y"))));
    // The artist and album given to MakeMedia are replaced here, so the folder expected below
    // comes from the artist in the damaged tag.
    const QByteArray damaged = WithDamagedTag(ReadAll(song));
    WriteText(song, damaged);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(NativePathBytes(song).constData(), &ref), noErr);
    // Confirms the premise before the organizer runs: this file opens, but saving it fails and
    // leaves its bytes alone. Otherwise the test could pass without any save being refused.
    EXPECT_NE(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), noErr); // the writer refuses this tag
    MediaFileClose(ref);
    ASSERT_EQ(ReadAll(song), damaged);

    RecordingRun run;
    ASSERT_TRUE(run.run(make(src, dest, setup, &run), threaded()));
    // The refused save does not become the item's status. The folder still carries the rearranged
    // name, while source and copy both keep the damaged bytes unchanged.
    EXPECT_EQ(run.statuses, QList<int>{0});
    EXPECT_EQ(Tree(dest), (QStringList{"Owls, The", "Owls, The/Song.mp3"}));
    EXPECT_EQ(ReadAll(song), damaged);
    EXPECT_EQ(ReadAll(dest + QStringLiteral("/Owls, The/Song.mp3")), damaged);
}

TEST_P(OrganizerTest, DestinationMustBeAFolder)
{
    const QString src = folder(QStringLiteral("nodest"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/Song.mp3"), Song(QStringLiteral("A"), QStringLiteral("B"))));
    WriteText(src + QStringLiteral("/plain"), "x");
    // One path that does not exist and one that is a plain file. The factory accepts both, and it
    // is run() that refuses them before a single file is counted.
    for (const QString& dest : {src + QStringLiteral("/missing"), src + QStringLiteral("/plain")}) {
        SCOPED_TRACE(dest);
        RecordingRun run;
        auto tool = make(src, dest, OrgSetup(), &run);
        ASSERT_TRUE(tool);
        EXPECT_FALSE(run.run(tool, threaded()));
        EXPECT_FALSE(run.ended);
        EXPECT_EQ(tool->totalFiles(), 0);
        EXPECT_TRUE(tool->fileProcessor()); // finalizeTool did not run
    }
    // A source that is missing or null is turned down earlier than a bad destination: the factory
    // itself returns null, although the destination given here is a valid folder.
    EXPECT_EQ(make(src + QStringLiteral("/gone"), src, OrgSetup(), nullptr), nullptr);
    EXPECT_EQ(make(QString(), src, OrgSetup(), nullptr), nullptr);
    auto tool = make(src, src, OrgSetup(), nullptr);
    EXPECT_TRUE(tool->modifyIfMissingData());
    EXPECT_EQ(tool->friendlyName(), LocalizedString("kOrganizerNameKey"));
}

// Runs each test with the parameter false and true, for the unthreaded and the threaded run. A
// TEST_P suite that is not instantiated would run no tests.
INSTANTIATE_TEST_SUITE_P(Both, OrganizerTest, ::testing::Bool());
