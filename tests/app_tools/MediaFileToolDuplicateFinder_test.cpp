// The Duplicate Finder: keys from the chosen fields, groups of equal keys, and a run that changes
// and reports nothing per file.
#include "app/tools/MediaFileToolDuplicateFinder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <vector>

#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/QtPaths.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"
#include "TagToolTestSupport.h"

namespace
{

using namespace korvane::test;
using Finder = MediaFileToolDuplicateFinder;

// One item of a case's folder.
struct Item {
    // Decides which of the fields below are used: MakeItems reads the tags and the size only for
    // media and the target only for links.
    enum Kind { Media, Text, Link } kind = Media;
    const char* name = "";
    TagValues tags;
    int64_t size = 0;         // media: grown (with zeros) to this many bytes when not 0
    const char* target = "";  // link: the name it points at
};

// An empty text or a zero year leaves the field out of the tags instead of storing an empty value,
// so "" in a row means a song without that field.
Item Song(const char* name, const char* artist, const char* album, const char* title, int32_t year = 0)
{
    Item item;
    // Only the pointer is kept, so the name must outlive the item, as the string literals in the
    // table do.
    item.name = name;
    if (*artist)
        item.tags.strings[kMediaFileDataIDArtist] = QString::fromUtf8(artist);
    if (*album)
        item.tags.strings[kMediaFileDataIDAlbum] = QString::fromUtf8(album);
    if (*title)
        item.tags.strings[kMediaFileDataIDTitle] = QString::fromUtf8(title);
    if (year)
        item.tags.integers[kMediaFileDataIDYear] = year;
    return item;
}

Item TextFile(const char* name)
{
    Item item;
    item.kind = Item::Text;
    item.name = name;
    return item;
}

Item LinkTo(const char* name, const char* target)
{
    Item item;
    item.kind = Item::Link;
    item.name = name;
    item.target = target;
    return item;
}

// A song that is given no tags, so that its size is what tells it from the others.
Item Sized(const char* name, int64_t size)
{
    Item item;
    item.name = name;
    item.size = size;
    return item;
}

struct Case {
    const char* label;
    uint32_t options;
    std::vector<Item> items;
    // Order counts, as the test compares the joined names. Groups come in the order of their keys:
    // the songs with an empty key stand before the text files keyed "readme".
    QStringList expected; // names of the duplicates, in order
};

// Text files carry no tags and are keyed by name: "Read Me.txt" and "read-me.text" both give
// "readme". Songs that lack the chosen field share the empty key and so form a group, unless files
// without data are skipped. A link to a song is not a copy of it.
std::vector<Case> Cases()
{
    // Artist and title are joined without a separator. "The Owls" with "Night" and "the owls" with
    // "night!" both give "theowlsnight" in the loose match; an exact match keeps them apart. For
    // the same reason "Red" with "Sky" equals "Reds" with "Ky".
    const uint32_t artistTitle = Finder::kDuplicateFinderArtist | Finder::kDuplicateFinderTitle;
    const uint32_t title = Finder::kDuplicateFinderTitle;
    // Dropping digits makes "Song 1" and "Song 2" both "song". The year is added after that step
    // and keeps its digits, so 1999, 2000 and 1999 give "song1999", "song2000" and "song1999", and
    // only the first and third match.
    const uint32_t noNumbers = title | Finder::kDuplicateFinderExcludeNumbers;
    // Sizes match as shown text, not as byte counts: 3407000 and 3409000 bytes both round to 3.25
    // MB, while 3500000 bytes give 3.34 MB.
    return {
        {"owls-loose",
         artistTitle,
         {Song("a.mp3", "The Owls", "", "Night"), Song("b.mp3", "the owls", "", "night!"),
          Song("c.mp3", "The Owls", "", "Day")},
         {"a.mp3", "b.mp3"}},
        {"owls-exact",
         artistTitle | Finder::kDuplicateFinderExactMatch,
         {Song("a.mp3", "The Owls", "", "Night"), Song("b.mp3", "the owls", "", "night!")},
         {}},
        {"exclude-numbers", noNumbers, {Song("a.mp3", "", "", "Song 1"), Song("b.mp3", "", "", "Song 2")},
         {"a.mp3", "b.mp3"}},
        {"exclude-numbers-year",
         noNumbers | Finder::kDuplicateFinderYear,
         {Song("a.mp3", "", "", "Song 1", 1999), Song("b.mp3", "", "", "Song 2", 2000),
          Song("c.mp3", "", "", "Song 3", 1999)},
         {"a.mp3", "c.mp3"}},
        {"unreadable-by-name",
         Finder::kDuplicateFinderArtist,
         {TextFile("Read Me.txt"), TextFile("read-me.text"), Song("x.mp3", "", "", "One"),
          Song("y.mp3", "", "", "Two"), Song("z.mp3", "Solo", "", "")},
         {"x.mp3", "y.mp3", "Read Me.txt", "read-me.text"}},
        {"unreadable-skip-empty",
         Finder::kDuplicateFinderArtist | Finder::kDuplicateFinderSkipFilesWithoutData,
         {TextFile("Read Me.txt"), TextFile("read-me.text"), Song("x.mp3", "", "", "One"),
          Song("y.mp3", "", "", "Two")},
         {"Read Me.txt", "read-me.text"}},
        {"three-and-one",
         title,
         {Song("c1.mp3", "", "", "Same"), Song("a2.mp3", "", "", "Same"), Song("d0.mp3", "", "", "Other"),
          Song("b3.mp3", "", "", "Same")},
         {"a2.mp3", "b3.mp3", "c1.mp3"}},
        {"no-duplicates", title, {Song("a.mp3", "", "", "One"), Song("b.mp3", "", "", "Two")}, {}},
        {"fields-run-together",
         Finder::kDuplicateFinderArtist | Finder::kDuplicateFinderAlbum,
         {Song("a.mp3", "Red", "Sky", ""), Song("b.mp3", "Reds", "Ky", "")},
         {"a.mp3", "b.mp3"}},
        {"japanese-different", title, {Song("a.mp3", "", "", "夜の歌"), Song("b.mp3", "", "", "朝の歌")}, {}},
        {"japanese-equal", title, {Song("a.mp3", "", "", "夜の歌"), Song("b.mp3", "", "", "夜の歌！")},
         {"a.mp3", "b.mp3"}},
        {"accented", title,
         {Song("a.mp3", "", "", "Café"), Song("b.mp3", "", "", "café!"), Song("c.mp3", "", "", "Cafe")},
         {"a.mp3", "b.mp3"}},
        {"file-size",
         Finder::kDuplicateFinderFileSize,
         {Sized("a.mp3", 3407000), Sized("b.mp3", 3409000), Sized("c.mp3", 3500000)},
         {"a.mp3", "b.mp3"}},
        {"link-is-no-copy", title, {Song("a.mp3", "", "", "Same"), LinkTo("b.mp3", "a.mp3")}, {}},
        {"link-and-copy",
         title,
         {Song("a.mp3", "", "", "Same"), LinkTo("b.mp3", "a.mp3"), Song("c.mp3", "", "", "Same")},
         {"a.mp3", "c.mp3"}},
    };
}

// Makes a case's items in `folder`.
bool MakeItems(const QString& folder, const std::vector<Item>& items)
{
    // Stops at the first item that cannot be made, leaving the earlier ones in place; the caller
    // then gives the test up.
    for (const Item& item : items) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(item.name);
        switch (item.kind) {
        case Item::Text: {
            QFile file(path);
            // The file is closed at the end of this block, so its text is on disk before the
            // finder runs.
            if (!file.open(QIODevice::WriteOnly) || file.write("plain text\n") < 0)
                return false;
            break;
        }
        case Item::Link:
            // symlink takes the target first and the new link second, and answers 0 for success.
            // The target is given with its folder, so the link does not depend on the current
            // directory.
            if (::symlink(Native(folder + QLatin1Char('/') + QString::fromUtf8(item.target)).constData(),
                          Native(path).constData()) != 0)
                return false;
            break;
        case Item::Media:
            if (!CopyTemplate(MediaKind::MP3v24, path))
                return false;
            // Tags are written before the size is set, because saving them can change the file's
            // length. With no tags given, the template stays as it was copied.
            if ((!item.tags.strings.empty() || !item.tags.integers.empty()) && SetTags(path, item.tags) != noErr)
                return false;
            if (item.size && !QFile::resize(path, item.size))
                return false;
            break;
        }
    }
    return true;
}

// The duplicates' file names, joined by blanks.
std::string Names(const QVariantList& paths)
{
    // Only the file names are kept, so the expected lists need no folder. A name with a blank in
    // it, such as "Read Me.txt", does no harm, as both sides are joined the same way.
    QStringList names;
    for (const QVariant& path : paths)
        names << QFileInfo(path.toString()).fileName();
    return names.join(QLatin1Char(' ')).toStdString();
}

using DuplicateFinderTest = TagToolTest;

// Each case runs twice over the same files, once synchronous and once threaded, and both runs must
// find the same groups.
TEST_F(DuplicateFinderTest, EdgeCasesBothWays)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        // The label also names the folder, so two cases must not share one or their files would
        // mix.
        const QString folder = folderFor(c.label);
        ASSERT_TRUE(MakeItems(folder, c.items));
        // Digests are taken before either run and compared after both. A link is listed among the
        // files too and is read through to its target.
        std::map<QString, QByteArray> before;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            before[name] = FileDigest(folder + QLatin1Char('/') + name);

        for (bool threaded : {false, true}) {
            SCOPED_TRACE(threaded ? "threaded" : "synchronous");
            CapturedEventLog log;
            // A new finder for each mode, so the groups of the first run cannot carry over into
            // the second.
            std::shared_ptr<Finder> finder = Finder::mediaFileToolDuplicateFinder(folder, c.options, nullptr);
            ASSERT_TRUE(finder);
            ToolRun run;
            ASSERT_TRUE(run.run(finder, threaded));
            EXPECT_EQ(Names(finder->getArrayOfDuplicates()), c.expected.join(QLatin1Char(' ')).toStdString());
            // Nothing is processed, counted or logged as a failure.
            EXPECT_EQ(run.totalFilesProcessed, 0);
            EXPECT_TRUE(run.processedPaths.isEmpty());
            EXPECT_EQ(run.errors, 0);
            EXPECT_EQ(log.errors(), 0u);
            EXPECT_EQ(log.warnings(), 0u);
        }
        for (const auto& [name, digest] : before)
            EXPECT_EQ(FileDigest(folder + QLatin1Char('/') + name), digest) << name.toStdString();
    }
}

// One file with every field set, keyed with different options, so a difference between two keys
// comes from the options alone.
TEST_F(DuplicateFinderTest, KeysOfOneFile)
{
    const QString path = Q(temp_ / "The Owls - Night (Live).mp3");
    ASSERT_TRUE(CopyTemplate(MediaKind::MP3v24, path));
    TagValues tags;
    tags.strings = {{kMediaFileDataIDArtist, QStringLiteral("The Owls")},
                    {kMediaFileDataIDAlbum, QStringLiteral("Best Of")},
                    {kMediaFileDataIDTitle, QStringLiteral("Night")},
                    {kMediaFileDataIDGenre, QStringLiteral("Rock")}};
    tags.integers = {{kMediaFileDataIDYear, 1999},
                     {kMediaFileDataIDTrackNumber, 3},
                     {kMediaFileDataIDTotalTracks, 12},
                     {kMediaFileDataIDDiskNumber, 1},
                     {kMediaFileDataIDTotalDisks, 2}};
    ASSERT_EQ(SetTags(path, tags), noErr);
    // 3407872 is exactly 3.25 * 1048576, which gives "3.25 MB" without rounding. The size is set
    // after the tags so that saving them cannot alter it.
    ASSERT_TRUE(QFile::resize(path, 3407872));

    const uint32_t allText = Finder::kDuplicateFinderArtist | Finder::kDuplicateFinderAlbum |
                             Finder::kDuplicateFinderTitle | Finder::kDuplicateFinderGenre;
    const uint32_t allNumbers = Finder::kDuplicateFinderYear | Finder::kDuplicateFinderTrackNumber |
                                Finder::kDuplicateFinderTotalTracks | Finder::kDuplicateFinderDiscNumber |
                                Finder::kDuplicateFinderTotalDiscs;
    // With all numbers chosen, the key ends in year 1999, track 3, of 12, disc 1, of 2, which run
    // together as 199931212. The size belongs to the text part instead: "3.25 MB" becomes "325mb"
    // when simplified and "mb" when digits are dropped.
    const struct {
        uint32_t options;
        std::string key;
    } cases[] = {
        // Artist, album, title, genre, in that order, whatever the bits' order.
        {allText, "theowlsbestofnightrock"},
        {allText | Finder::kDuplicateFinderExactMatch, "The OwlsBest OfNightRock"},
        {Finder::kDuplicateFinderFilename, "theowlsnightlive"},
        {Finder::kDuplicateFinderFilename | Finder::kDuplicateFinderExactMatch, "The Owls - Night (Live)"},
        {Finder::kDuplicateFinderFileSize | Finder::kDuplicateFinderExactMatch, "3.25 MB"},
        {Finder::kDuplicateFinderFileSize, "325mb"},
        {Finder::kDuplicateFinderFileSize | Finder::kDuplicateFinderExcludeNumbers, "mb"},
        // The number part follows the simplified text and keeps its digits.
        {Finder::kDuplicateFinderTitle | allNumbers | Finder::kDuplicateFinderExcludeNumbers, "night199931212"},
        {0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::shared_ptr<Finder> finder = Finder::mediaFileToolDuplicateFinder(temp_.path().c_str(), c.options, nullptr);
        ASSERT_TRUE(finder);
        // The old text shows that the key is replaced and not appended to; with options of 0 the
        // result must be empty.
        std::string key = "stale";
        EXPECT_TRUE(finder->buildDescriptionStringForFile(path, &key));
        EXPECT_EQ(key, c.key);
    }
    // An empty key is refused only while files without data are skipped.
    std::shared_ptr<Finder> skipping =
        Finder::mediaFileToolDuplicateFinder(temp_.path().c_str(), Finder::kDuplicateFinderSkipFilesWithoutData, nullptr);
    std::string key;
    // The answer false tells the caller to leave this file out. In the row with options of 0 the
    // same empty key was accepted.
    EXPECT_FALSE(skipping->buildDescriptionStringForFile(path, &key));
    EXPECT_EQ(key, "");
}

TEST_F(DuplicateFinderTest, SizesOfThreeGigabytes)
{
    // A sparse file: the size is read as 64 bits, so 3 GB shows as such.
    const QString path = Q(temp_ / "big.mp3");
    ASSERT_TRUE(CopyTemplate(MediaKind::MP3v24, path));
    // The cast makes the shift a 64-bit one. The result, 3221225472, is above 2147483647, the most
    // a signed 32-bit size can hold.
    ASSERT_TRUE(QFile::resize(path, int64_t(3) << 30));
    std::shared_ptr<Finder> finder = Finder::mediaFileToolDuplicateFinder(
        temp_.path().c_str(), Finder::kDuplicateFinderFileSize | Finder::kDuplicateFinderExactMatch, nullptr);
    std::string key;
    EXPECT_TRUE(finder->buildDescriptionStringForFile(path, &key));
    EXPECT_EQ(key, "3 GB");
}

TEST(DuplicateFinderKeys, Simplification)
{
    // The factory wants an existing folder, though the texts below do not come from it.
    TempDir temp;
    // Simplifying lowers the case, accented letters included, and drops blanks, punctuation and
    // bytes that are not UTF-8, but keeps accents. An exact match skips this. Combined with
    // dropping digits, it removes only those, so "Song 12 (Live)" keeps both blanks that stood
    // around the number.
    const struct {
        uint32_t options;
        std::string in, out;
    } cases[] = {
        {0, "The Owls - Night (Live)", "theowlsnightlive"},
        {0, "the owls night live", "theowlsnightlive"},
        {0, "Café", "café"},
        {0, "ÉCOLE Ärger", "écoleärger"},
        {0, "夜の歌！", "夜の歌"},
        {0, "Song 12", "song12"},
        {0, std::string("bad\xff\xfe bytes"), "badbytes"},
        {Finder::kDuplicateFinderExcludeNumbers, "Song 12 (2001)", "song"},
        {Finder::kDuplicateFinderExactMatch, "Song 12 (Live)", "Song 12 (Live)"},
        {Finder::kDuplicateFinderExactMatch | Finder::kDuplicateFinderExcludeNumbers, "Song 12 (Live)", "Song  (Live)"},
        {0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::shared_ptr<Finder> finder = Finder::mediaFileToolDuplicateFinder(temp.path().c_str(), c.options, nullptr);
        ASSERT_TRUE(finder);
        std::string text = c.in;
        // Works in place, so the case's input is copied first and stays as it was for the trace.
        finder->simplifyString(&text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(DuplicateFinderKeys, FactoryAndGroups)
{
    MediaFileUtilitiesInitialize();
    TempDir temp;
    // An empty path and a folder that does not exist both give no finder, so callers must test the
    // result before using it.
    EXPECT_FALSE(Finder::mediaFileToolDuplicateFinder(QString(), 0, nullptr));
    EXPECT_FALSE(Finder::mediaFileToolDuplicateFinder(Q(temp / "missing"), 0, nullptr));
    std::shared_ptr<Finder> finder = Finder::mediaFileToolDuplicateFinder(temp.path().c_str(), 0x10, nullptr);
    ASSERT_TRUE(finder);
    EXPECT_EQ(finder->options(), 0x10u);
    // The processor is told to stop at the list of files, which fits a tool that has no work to do
    // on each one.
    EXPECT_TRUE(finder->fileProcessor()->onlyBuildFileList());
    EXPECT_FALSE(finder->friendlyName().isEmpty());

    // Text files are keyed by their simplified names: "B", "a", "b!" and "a." -> groups "a" and "b".
    for (const char* name : {"B.txt", "a.txt", "b!.txt", "a..txt", "c.txt"}) {
        // Empty files with a text extension have no tags to read, so the name alone decides the
        // key.
        Touch(temp / name, "");
    }
    // The answer is 0 for paths that are passed over as well, so it does not show whether a file
    // was entered; the count of entries below does.
    EXPECT_EQ(finder->preProcessFile(Q(temp / "missing.txt")), 0);
    EXPECT_EQ(finder->preProcessFile(temp.path().c_str()), 0); // a folder gets no entry
    EXPECT_EQ(finder->preProcessFile(QString()), 0);
    for (const char* name : {"B.txt", "a.txt", "b!.txt", "a..txt", "c.txt", "a.txt"})
        EXPECT_EQ(finder->preProcessFile(Q(temp / name)), 0);
    EXPECT_EQ(finder->allFiles().size(), 5u); // a.txt listed twice is one entry
    // Grouping works on the entries gathered so far, so it has to follow the last preProcessFile
    // call and come before the duplicates are read.
    finder->isolateDuplicates();
    // "c" has a single file and drops out. Group "a" comes before group "b" although B.txt was
    // handed in first, and within a group the names stand in the order they were handed in.
    EXPECT_EQ(Names(finder->getArrayOfDuplicates()), "a.txt a..txt B.txt b!.txt");
}

} // namespace
