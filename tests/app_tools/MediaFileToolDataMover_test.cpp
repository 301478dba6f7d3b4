/*
 * Checks the tool that builds a text from an expression such as %a and puts it into one tag field
 * of each file, with an optional second field that receives the previous value. The main test
 * walks a table: for each row it makes the files, runs the tool over their folder and compares
 * each file with its expected tags or, if it should fail, with its original bytes. Further tests
 * cover an exception thrown during a file, the values the factory hands to the tool, and the
 * static helpers that parse numbers and map options.
 */
#include "app/tools/MediaFileToolDataMover.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "DataToolsTestSupport.h"
#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/ITunesRefresh.h"

using namespace korvane::test;

namespace
{

using Tags = QMap<QString, QString>;

// A null argument leaves the key out of the map, so the file is made without that tag and not with
// an empty one. The rows on absent artists and titles depend on this.
Tags TitleArtist(const char* title, const char* artist)
{
    Tags tags;
    if (title)
        tags.insert(QStringLiteral("title"), QString::fromUtf8(title));
    if (artist)
        tags.insert(QStringLiteral("artist"), QString::fromUtf8(artist));
    return tags;
}

// A file uses either failure or check. The check may be null for a file that should fail, as the
// loop moves on before calling it, but a file that should succeed needs one. For a media file
// setup must not be null, because its first character is read.
struct MoverFile {
    const char* name; // a name ending in ".txt" makes a text file
    Tags tags;
    const char* setup;                              // mutagen statements run on the made file; empty for none
    const char* failure;                            // the status name the file is reported with; nullptr for success
    std::function<void(const QString& path)> check; // for a failed file: nothing (it must be unchanged)
};

// Rows fill the members by position. Destination and swap are both plain ints, so the compiler
// would not notice the two exchanged. A swap of 0 means no second field.
struct MoverCase {
    const char* what;
    QString expression; // null for none
    QString missing;    // null for none
    uint32_t options;
    int destination;
    int swap;
    bool overwrite;
    std::vector<MoverFile> files;
};

void ExpectTitleArtist(const QString& path, const char* title, const char* artist)
{
    const QVariantMap read = ReadTagsWithMutagen(path);
    EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")), QString::fromUtf8(title));
    EXPECT_EQ(MutagenText(read, QStringLiteral("TPE1")), QString::fromUtf8(artist));
    EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QString::fromUtf8(title));
    EXPECT_EQ(OurText(path, kMediaFileDataIDArtist), QString::fromUtf8(artist));
}

void ExpectTrack(const QString& path, int track)
{
    EXPECT_EQ(OurInteger(path, kMediaFileDataIDTrackNumber), track);
    // TRCK can hold a number and a total, as in 5/12, so only the part before the slash is
    // compared.
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), QStringLiteral("TRCK")).section(u'/', 0, 0).toInt(), track);
}

} // namespace

class DataMoverTest : public MediaToolTest
{
};

TEST_F(DataMoverTest, SetsTheDestinationFromTheExpressionPerFile)
{
    // A default QString is null, which the tool takes as a missing expression; the last row
    // expects kParamErr for it.
    const QString kNull;
    // In the first row %a puts Band into the title, and the old title Song goes to the artist.
    // Without overwriting, an existing title stops both moves, while an empty one takes Band and
    // the artist keeps its value instead of being emptied. A track number of 0 counts as empty, so
    // 05 in the file name gives 5 there, but 7 stays. Where the swap field is the destination
    // itself, the previous value wins and the title is Song again.
    const std::vector<MoverCase> cases = {
        {"title and artist exchanged",
         QStringLiteral("%a"),
         kNull,
         0,
         kMediaFileDataIDTitle,
         kMediaFileDataIDArtist,
         true,
         {{"one.mp3", TitleArtist("Song", "Band"), "", nullptr,
           [](const QString& p) { ExpectTitleArtist(p, "Band", "Song"); }}}},
        {"without overwriting a title stays and an empty one takes the artist",
         QStringLiteral("%a"),
         kNull,
         0,
         kMediaFileDataIDTitle,
         kMediaFileDataIDArtist,
         false,
         {{"titled.mp3", TitleArtist("Song", "Band"), "", nullptr,
           [](const QString& p) { ExpectTitleArtist(p, "Song", "Band"); }},
          {"untitled.mp3", TitleArtist(nullptr, "Band"), "", nullptr,
           [](const QString& p) { ExpectTitleArtist(p, "Band", "Band"); }}}},
        {"a track number fills 0 or absent and keeps 7",
         QStringLiteral("%F"),
         kNull,
         0,
         kMediaFileDataIDTrackNumber,
         0,
         false,
         {{"05 absent.mp3", TitleArtist("A", "B"), "", nullptr, [](const QString& p) { ExpectTrack(p, 5); }},
          {"05 zero.mp3", TitleArtist("A", "B"),
           "t = ID3(path)\nt.add(TRCK(encoding=3, text='0'))\nt.save(v2_version=3)", nullptr,
           [](const QString& p) { ExpectTrack(p, 5); }},
          {"05 seven.mp3", TitleArtist("A", "B"),
           "t = ID3(path)\nt.add(TRCK(encoding=3, text='7'))\nt.save(v2_version=3)", nullptr,
           [](const QString& p) { ExpectTrack(p, 7); }}}},
        {"the year takes the leading number of the text",
         QStringLiteral("%l"),
         kNull,
         0,
         kMediaFileDataIDYear,
         0,
         true,
         {{"remaster.mp3",
           {{QStringLiteral("album"), QStringLiteral("1999 Remaster")}},
           "",
           nullptr,
           [](const QString& p) {
               // The album 1999 Remaster gives 1999, and Remaster in the next file gives 0. That 0
               // replaces the year 2004, since this row overwrites.
               EXPECT_EQ(OurInteger(p, kMediaFileDataIDYear), 1999);
               const QVariantMap read = ReadTagsWithMutagen(p);
               // Mutagen shows the year of a version 2.3 tag under the 2.4 frame name TDRC, so
               // this name fits although the file stays at 2.3.
               EXPECT_EQ(MutagenText(read, QStringLiteral("TDRC")), QStringLiteral("1999"));
           }},
          {"nodigits.mp3",
           {{QStringLiteral("album"), QStringLiteral("Remaster")}, {QStringLiteral("date"), QStringLiteral("2004")}},
           "",
           nullptr,
           [](const QString& p) { EXPECT_EQ(OurInteger(p, kMediaFileDataIDYear), 0); }}}},
        {"a swap field equal to the destination keeps the previous value",
         QStringLiteral("%a"),
         kNull,
         0,
         kMediaFileDataIDTitle,
         kMediaFileDataIDTitle,
         true,
         {{"same.mp3", TitleArtist("Song", "Band"), "", nullptr,
           [](const QString& p) { ExpectTitleArtist(p, "Song", "Band"); }}}},
        {"the missing-data text stands in for an absent artist",
         QStringLiteral("%a"),
         QStringLiteral("Nobody"),
         0,
         kMediaFileDataIDTitle,
         0,
         true,
         {{"noartist.mp3", TitleArtist("Song", nullptr), "", nullptr,
           [](const QString& p) {
               EXPECT_EQ(MutagenText(ReadTagsWithMutagen(p), QStringLiteral("TIT2")), QStringLiteral("Nobody"));
               EXPECT_EQ(OurText(p, kMediaFileDataIDTitle), QStringLiteral("Nobody"));
           }}}},
        {"an absent artist without a stand-in fails the file",
         QStringLiteral("%a"),
         kNull,
         0,
         kMediaFileDataIDTitle,
         0,
         true,
         {{"noartist.mp3", TitleArtist("Song", nullptr), "", "kNotHandledErr", nullptr},
          {"artist.mp3", TitleArtist("Song", "Band"), "", nullptr,
           [](const QString& p) { ExpectTitleArtist(p, "Band", "Band"); }}}},
        {"option 0x100 drops the empty field with its separators",
         QStringLiteral("%a - %t"),
         kNull,
         MediaFileToolDataMover::kDropEmptyFieldsOption,
         kMediaFileDataIDAlbum,
         0,
         true,
         {{"noartist.mp3", TitleArtist("Song", nullptr), "", nullptr,
           [](const QString& p) {
               // With no artist, the text would otherwise begin with a loose hyphen. The option
               // removes it with its blanks and leaves Song.
               EXPECT_EQ(MutagenText(ReadTagsWithMutagen(p), QStringLiteral("TALB")), QStringLiteral("Song"));
               EXPECT_EQ(OurText(p, kMediaFileDataIDAlbum), QStringLiteral("Song"));
           }}}},
        {"a text file fails while the others are processed",
         QStringLiteral("%t (%a)"),
         kNull,
         0,
         kMediaFileDataIDAlbum,
         0,
         false,
         {{"notes.txt", {}, "", "kUnsupportedErr", nullptr},
          {"song.mp3", TitleArtist("Song", "Band"), "", nullptr,
           [](const QString& p) {
               // Characters outside the % codes are copied as they stand, so %t (%a) becomes Song
               // (Band).
               EXPECT_EQ(MutagenText(ReadTagsWithMutagen(p), QStringLiteral("TALB")), QStringLiteral("Song (Band)"));
               EXPECT_EQ(OurText(p, kMediaFileDataIDAlbum), QStringLiteral("Song (Band)"));
           }}}},
        {"no expression fails every file",
         kNull,
         kNull,
         0,
         kMediaFileDataIDTitle,
         0,
         true,
         {{"a.mp3", TitleArtist("Song", "Band"), "", "kParamErr", nullptr},
          {"b.mp3", TitleArtist("Other", "Band"), "", "kParamErr", nullptr}}},
    };

    // The files keep their ID3 versions: no default version is added to the update.
    DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
    for (const MoverCase& c : cases) {
        SCOPED_TRACE(c.what);
        CaseFolder folder;
        ASSERT_TRUE(folder.isValid());
        // The three lists share the index of c.files. Each file must add one entry to each, or the
        // checks after the run would look at the wrong file.
        std::vector<QString> paths;
        std::vector<QByteArray> originals;
        std::vector<QString> audio;
        for (const MoverFile& f : c.files) {
            const QString path = folder.file(QString::fromUtf8(f.name));
            if (path.endsWith(QLatin1String(".txt"))) {
                QFile text(path);
                ASSERT_TRUE(text.open(QIODevice::WriteOnly));
                text.write("not a media file\n");
            } else {
                ASSERT_TRUE(MakeFile(MediaKind::MP3v23, path, f.tags));
                if (f.setup[0]) {
                    ASSERT_TRUE(MutagenEdit(path, QString::fromUtf8(f.setup)));
                }
            }
            paths.push_back(path);
            // Taken after the setup statements, so these are the bytes the tool itself meets.
            originals.push_back(FileBytes(path));
            audio.push_back(path.endsWith(QLatin1String(".mp3")) ? AudioHash(path) : QString());
        }

        EventLogCapture log;
        // The 2 is the leading zero type. It adds no option bits to the expression, as the last
        // test in this file shows.
        std::shared_ptr<MediaFileToolDataMover> tool = MediaFileToolDataMover::mediaFileToolDataMover(
            folder.path(), c.options, 2, c.expression, c.missing, c.destination, c.swap, c.overwrite, nullptr);
        ASSERT_TRUE(tool);
        ToolRun run;
        ASSERT_TRUE(run.run(tool, true));

        int failures = 0;
        for (size_t i = 0; i < c.files.size(); ++i) {
            const MoverFile& f = c.files[i];
            SCOPED_TRACE(f.name);
            if (f.failure) {
                ++failures;
                EXPECT_FALSE(run.processedPaths.contains(paths[i]));
                EXPECT_TRUE(log.contains(ErrorEntry(tool->className(), f.failure, paths[i]))) << log.text();
                EXPECT_EQ(FileBytes(paths[i]), originals[i]);
                continue;
            }
            EXPECT_TRUE(run.processedPaths.contains(paths[i])) << log.text();
            f.check(paths[i]);
            EXPECT_EQ(ReadTagsWithMutagen(paths[i]).value(QStringLiteral("id3version")).toList(),
                      (QVariantList{2, 3, 0}));
            EXPECT_EQ(AudioHash(paths[i]), audio[i]);
        }
        // An exact count, so an error that the table does not expect fails the row too.
        EXPECT_EQ(run.errors, failures);
    }
}

TEST_F(DataMoverTest, AnExceptionInAFileIsAWarningAndTheRunGoesOn)
{
    // The music player's refresh after each save throws: the file has been written by then.
    struct Thrower {
        static void refresh(const char*) { throw std::runtime_error("the player went away"); }
    };
    DefaultSetting refreshEverySave(kRefreshiTunesKey, 2);
    DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
    ITunesSetRefreshTrackHook(&Thrower::refresh);
    CaseFolder folder;
    const QString first = folder.file(QStringLiteral("a.mp3"));
    const QString second = folder.file(QStringLiteral("b.mp3"));
    ASSERT_TRUE(MakeFile(MediaKind::MP3v23, first, TitleArtist("Song", "Band")));
    ASSERT_TRUE(MakeFile(MediaKind::MP3v23, second, TitleArtist("Song", "Band")));

    EventLogCapture log;
    std::shared_ptr<MediaFileToolDataMover> tool = MediaFileToolDataMover::mediaFileToolDataMover(
        folder.path(), 0, 2, QStringLiteral("%a"), QString(), kMediaFileDataIDTitle, 0, true, nullptr);
    ASSERT_TRUE(tool);
    ToolRun run;
    const bool ran = run.run(tool, false); // on this thread, where the refresh runs inline
    // The hook is not bound to this test's scope, so it is taken out before the result is
    // asserted; a failed assertion would leave the test at once.
    ITunesSetRefreshTrackHook(nullptr);
    ASSERT_TRUE(ran);
    // Checking both files shows that the exception in the first did not end the run. The title
    // Band shows that each was saved before the throw.
    for (const QString& path : {first, second}) {
        EXPECT_TRUE(
            log.contains(QStringLiteral("[MediaFileToolDataMover] An exception occurred processing '%1'").arg(path)))
            << log.text();
        EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QStringLiteral("Band"));
    }
    EXPECT_EQ(run.errors, 0);
    EXPECT_EQ(run.processedPaths.size(), 2);
}

// The values passed in all differ, so the getters would reveal two arguments exchanged inside the
// factory.
TEST(DataMover, FactoryOrderAndSettings)
{
    // A source that does not exist: no tool.
    EXPECT_FALSE(MediaFileToolDataMover::mediaFileToolDataMover(
        QStringLiteral("/nonexistent/korvane/folder"), 0, 0, QStringLiteral("%a"), QString(), 22, 0, false, nullptr));
    CaseFolder folder;
    std::shared_ptr<MediaFileToolDataMover> tool = MediaFileToolDataMover::mediaFileToolDataMover(
        folder.path(), 0x108, 1, QStringLiteral("%a"), QStringLiteral("?"), 22, 2, true, nullptr);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->options(), 0x108u);
    EXPECT_EQ(tool->leadingZeroType(), 1u);
    EXPECT_EQ(tool->expressionString(), QStringLiteral("%a"));
    EXPECT_EQ(tool->missingDataString(), QStringLiteral("?"));
    EXPECT_EQ(tool->mediaFileDataIDDestination(), 22);
    EXPECT_EQ(tool->swapDestination(), 2);
    EXPECT_TRUE(tool->overwriteExistingData());
    // The factory has no argument for the strip characters. They are set here so that clearOutData
    // has something to clear.
    tool->setStripCharactersString(QStringLiteral("x"));
    tool->clearOutData();
    EXPECT_TRUE(tool->expressionString().isNull());
    EXPECT_TRUE(tool->missingDataString().isNull());
    EXPECT_TRUE(tool->stripCharactersString().isNull());
    EXPECT_TRUE(tool->prepTool()); // a missing expression is accepted: the files fail one by one
    EXPECT_EQ(tool->className(), QStringLiteral("MediaFileToolDataMover"));
    EXPECT_EQ(tool->friendlyName(), LocalizedString("kDataMoverNameKey"));
    EXPECT_TRUE(HasLocalizedString(QStringLiteral("kDataMoverNameKey")));
}

TEST(DataMover, IntegerDestinationsAndLeadingNumbers)
{
    for (int dataID = 0; dataID < 600; ++dataID) {
        // Going through 600 IDs and not just these six also catches a text field wrongly treated
        // as a number, whose text would be cut down to its leading digits.
        const bool integer = dataID == 4 || dataID == 9 || dataID == 23 || dataID == 25 || dataID == 26 || dataID == 29;
        EXPECT_EQ(MediaFileToolDataMover::isIntegerDestination(dataID), integer) << dataID;
    }
    // The rule is blanks, one optional sign, then digits up to the first other character; with no
    // digit in that place the result is 0. So "- 3" gives 0, because a blank follows the sign.
    // Values outside the 32-bit range stop at its ends: 2147483648 is one too large and gives
    // 2147483647. The 20-digit rows would overflow even a 64-bit number.
    struct {
        const char* text;
        int32_t value;
    } numbers[] = {
        {"1999 Remaster", 1999},
        {"Remaster 1999", 0},
        {"", 0},
        {"  \t42", 42},
        {"+7", 7},
        {"-12abc", -12},
        {"- 3", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"\xD9\xA3", 0}, // an Arabic-Indic digit is not a decimal digit here
    };
    for (const auto& n : numbers)
        EXPECT_EQ(MediaFileToolDataMover::leadingIntegerValue(QString::fromUtf8(n.text)), n.value) << n.text;

    // The first argument picks a bit: 0 gives 0x02, 1 gives 0x04, and both 2 and 7 give none. Of
    // the second argument only 0x100 and 0x08 pass, so 0xFFFFFFFF yields 0x108. The two parts are
    // joined, as in 0x02 | 0x08 = 0x0A.
    EXPECT_EQ(MediaFileToolDataMover::expressionOptions(0, 0), 0x02u);
    EXPECT_EQ(MediaFileToolDataMover::expressionOptions(1, 0), 0x04u);
    EXPECT_EQ(MediaFileToolDataMover::expressionOptions(2, 0), 0x00u);
    EXPECT_EQ(MediaFileToolDataMover::expressionOptions(7, 0xFFFFFFFF), 0x108u);
    EXPECT_EQ(MediaFileToolDataMover::expressionOptions(0, 0x08), 0x0Au);
}
