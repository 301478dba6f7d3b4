// The Renamer and the Copier, run as the progress sheet runs them (threaded and not) on
// ffmpeg-made files: names checked on disk, statuses per file, log lines word for word.
#include "ToolTestSupport.h"
#include "engine/NativePaths.h"

#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tools/ItemTransfer.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

using namespace korvane::test;

namespace
{

// Neither an artist nor an album is set, and the cases with %a or %l rely on that. With the
// defaults and the expression "%#. %t" a file is named "01. Intro".
Tags Intro(const QString& title = QStringLiteral("Intro"), const QString& track = QStringLiteral("1/9"))
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("track"), track}};
}

// Every test starts from these values: no option bits, leading zero type 0, extension handling
// type 2. A test changes what it needs afterwards on the returned object, so its own setting wins.
// The source may be a folder or, as the link test does, a single path.
std::shared_ptr<MediaFileToolPreferences> Settings(const QString& source, const QString& expression)
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(source);
    prefs->setSearchExpressionString(expression);
    prefs->setOptions(0);
    prefs->setLeadingZeroType(0);
    prefs->setExtensionHandlingType(2);
    return prefs;
}

// The two defaulted members let a case stop its braces after the tags. For a text file the kind
// and the tags are not used, so such cases give any kind.
struct FileSpec {
    QString name;
    MediaKind kind;
    Tags tags;
    const char* finderType = nullptr; // set on the file when given
    bool text = false;                // a plain text file instead of media
};

// One row of the renamer's table. The text in what also names the case's folder, so each row needs
// its own text, or two rows would work on the same files.
struct RenameCase {
    const char* what;
    QList<FileSpec> files;
    QString expression;
    std::function<void(MediaFileToolPreferences&)> settings;
    // Must be in the sorted order in which Names gives them, not the order of handling: '#' sorts
    // before '.', so "01. Intro#1.mp3" stands before "01. Intro.mp3".
    QStringList expected; // the folder's names afterwards
    QList<int> statuses;  // per handled file, in list order
    QString logLine;      // a line the log holds (%1: the folder), or empty
};

const MediaKind kMP3 = MediaKind::MP3v24;

} // namespace

// Its bool parameter, read through threaded(), says whether the tool runs on a thread. runCase
// does one whole round: make the files, run the tool, then compare folder, statuses and log.
class RenamerTest : public ToolTest
{
  protected:
    // Runs the renamer over a folder made from the case; the handled files' statuses.
    void runCase(const RenameCase& c)
    {
        SCOPED_TRACE(c.what);
        // A slash in the case's text would make a subfolder out of one name, so it becomes an
        // underscore.
        const QString src = folder(QString::fromUtf8(c.what).replace(QLatin1Char('/'), QLatin1Char('_')));
        for (const FileSpec& f : c.files) {
            const QString path = src + QLatin1Char('/') + f.name;
            if (f.text) {
                WriteText(path, "just notes\n");
            } else {
                // ffmpeg picks the format by extension: make it named so, then rename.
                const QString made = src + QStringLiteral("/.making.") + MediaKindExtension(f.kind);
                // A failed ASSERT leaves only this helper, not the test: the loop over the table
                // still goes on to the next case.
                ASSERT_TRUE(MakeMedia(f.kind, made, f.tags));
                ASSERT_TRUE(QFile::rename(made, path));
            }
            // Set once the file has its final name. For a name without an extension, such as
            // "song", this type is what the expected extension comes from: "MPG3" leads to ".mp3".
            if (f.finderType) {
                ASSERT_TRUE(SetFinderType(path, f.finderType));
            }
        }
        auto prefs = Settings(src, c.expression);
        prefs->setIgnoreNonMediaFiles(false); // a file that is no media file has its status in the table
        // Runs after the common settings so that the case has the last word. A case that calls
        // setOptions replaces all the bits, it does not add to them.
        if (c.settings)
            c.settings(*prefs);
        // The tool is given the address of this object, so it is declared first and thereby
        // destroyed after the tool.
        RecordingRun run;
        auto tool = MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, &run);
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(Names(src), c.expected);
        EXPECT_EQ(run.statuses, c.statuses);
        if (!c.logLine.isEmpty()) {
            // The folder is known only here, so a case leaves %1 in its line for it. A line
            // without the mark is taken as it stands, since QString::arg warns when there is
            // nothing to replace.
            const QString line = c.logLine.contains(QLatin1String("%1")) ? c.logLine.arg(src) : c.logLine;
            EXPECT_TRUE(logText().contains(line)) << logText() << "\nwanted: " << line;
        }
        // Status and path of one file share an index. A file reported as renamed must have been
        // reported under a path that was there, so neither the name it gave up nor one it did not
        // get will do. Failed files are left out of this check.
        for (int i = 0; i < run.paths.size(); ++i) {
            if (run.statuses[i] == 0) {
                EXPECT_TRUE(run.pathExisted[i]) << run.paths[i];
            }
        }
    }
};

// One table run as one test: each row gets its own folder, while the log is read as a whole. A new
// rule of naming is best added as a row here.
TEST_P(RenamerTest, NamesStatusesAndLogLines)
{
    // Track number and title. With leading zero type 0, track "1/9" and title "Intro" give "01.
    // Intro".
    const QString E = QStringLiteral("%#. %t");
    // Both marks are filled with file names where the case is written, so runCase finds no %1 left
    // and uses the line unchanged.
    const QString already = QStringLiteral("[MediaFileToolRenamer] '%1' file already exists, renamed to '%2'");
    // The type is captured by value because the inner function is called later, from runCase. The
    // rows fix the widths for track 3: type 0 pads to at least two digits and to the width of the
    // total (of 9: 03, of 12: 03, of 120: 003), type 1 to the width of the total alone (3, 03,
    // 003), type 2 not at all (3).
    auto zeros = [](uint32_t type) { return [type](MediaFileToolPreferences& p) { p.setLeadingZeroType(type); }; };
    // Replaces the option bits and the characters to strip together, so a row without strip
    // characters also empties that string. Stripping spares the extension: "01. Intro" without '.'
    // and 'o' becomes "01 Intr", and ".mp3" keeps its dot.
    auto options = [](uint32_t bits, const QString& strip = QString()) {
        return [bits, strip](MediaFileToolPreferences& p) {
            p.setOptions(bits);
            p.setStripCharactersString(strip);
        };
    };
    // The three types are told apart by one title, "AC/DC: Live": type 0 puts a dash for the slash
    // and the colon (AC-DC- Live), type 1 drops both (ACDC Live), type 2 also drops the space and
    // lowers the case (acdclive).
    auto compat = [](uint32_t type) {
        return [type](MediaFileToolPreferences& p) { p.setFilenameCompatibilityType(type); };
    };
    // Holds a slash and a colon, two characters the compatibility types treat differently from one
    // another's rules.
    const Tags acdc = {{QStringLiteral("title"), QStringLiteral("AC/DC: Live")}};
    // For "%a - %t" the artist is empty. Without a text for missing data the file keeps its name
    // with kNotHandledErr; with "Unknown" set it becomes "Unknown - Intro.mp3".
    const Tags noArtist = Intro();
    // Here the album in the middle is missing: under "%a - %l - %t" the smart option must drop the
    // field together with one separator, giving "Artist - Title" and not "Artist -  - Title".
    const Tags noAlbum = {{QStringLiteral("title"), QStringLiteral("Title")},
                          {QStringLiteral("artist"), QStringLiteral("Artist")}};
    // Keeps its %1 open on purpose: runCase puts the case's folder there.
    const QString unhandled = QStringLiteral("[MediaFileToolRenamer] Error (kNotHandledErr) processing: %1/a.mp3");

    // Some rows need tracing. The maximum length counts the stem alone: "01. A very" is 10
    // characters. In "abcd" plus emoji the fifth UTF-16 unit is half a pair, so a limit of 5 cuts
    // to 4. In the last row T.mp3 keeps its name; T#1 finds T, T#1 and T#2 taken and becomes T#3;
    // T#2 then takes the T#1 just given up. Starting each search after the highest number seen
    // would miss that.
    const RenameCase cases[] = {
        {"mp3 typed, no extension", {{"song", kMP3, Intro(), "MPG3"}}, E, {}, {"01. Intro.mp3"}, {0}, {}},
        {"mp4 typed M4A, no extension", {{"song", MediaKind::M4A, Intro(), "M4A "}}, E, {}, {"01. Intro.m4a"}, {0}, {}},
        {"aiff untyped, no extension",
         {{"song", MediaKind::AIFF, Intro()}},
         E,
         {},
         {"song"},
         {kUnsupportedErr},
         QStringLiteral("[MediaFileToolRenamer] Error (kUnsupportedErr) processing: %1/song")},
        {"letters of the extension",
         {{"a.m4a", MediaKind::M4A, Intro()}},
         QStringLiteral("Live at the mp3"),
         {},
         {"Live at the mp3.m4a"},
         {0},
         {}},
        {"extension letters are no extension",
         {{"b.mp3", kMP3, Intro()}},
         QStringLiteral("Live at the mp3"),
         {},
         {"Live at the mp3.mp3"},
         {0},
         {}},
        {"equal names",
         {{"a.mp3", kMP3, Intro()}, {"b.mp3", kMP3, Intro()}, {"c.mp3", kMP3, Intro()}},
         E,
         {},
         {"01. Intro#1.mp3", "01. Intro#2.mp3", "01. Intro.mp3"},
         {0, 0, 0},
         already.arg(QStringLiteral("01. Intro.mp3"), QStringLiteral("01. Intro#2.mp3"))},
        {"maximum length",
         {{"a.mp3", kMP3, Intro(QStringLiteral("A very long title"))}},
         E,
         [](MediaFileToolPreferences& p) { p.setMaxFileNameLength(10); },
         {"01. A very.mp3"},
         {0},
         {}},
        {"maximum length never splits a pair",
         {{"a.mp3", kMP3, Intro(QStringLiteral("abcd\U0001F600x"))}},
         QStringLiteral("%t"),
         [](MediaFileToolPreferences& p) { p.setMaxFileNameLength(5); },
         {"abcd.mp3"},
         {0},
         {}},
        {"slash", {{"a.mp3", kMP3, Intro(QStringLiteral("Up/Down"))}}, E, {}, {"01. Up-Down.mp3"}, {0}, {}},
        {"mac names", {{"a.mp3", kMP3, acdc}}, QStringLiteral("%t"), compat(0), {"AC-DC- Live.mp3"}, {0}, {}},
        {"windows names", {{"a.mp3", kMP3, acdc}}, QStringLiteral("%t"), compat(1), {"ACDC Live.mp3"}, {0}, {}},
        {"iso names", {{"a.mp3", kMP3, acdc}}, QStringLiteral("%t"), compat(2), {"acdclive.mp3"}, {0}, {}},
        {"spaces", {{"a.mp3", kMP3, Intro()}}, E, options(0x01), {"01._Intro.mp3"}, {0}, {}},
        {"strip", {{"a.mp3", kMP3, Intro()}}, E, options(0x02, QStringLiteral(".o")), {"01 Intr.mp3"}, {0}, {}},
        {"articles",
         {{"a.mp3", kMP3, Intro(QStringLiteral("The Intro"))}},
         E,
         options(0x08),
         {"01. Intro.mp3"},
         {0},
         {}},
        {"zeros 0 of 9",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/9"))}},
         E,
         zeros(0),
         {"03. x.mp3"},
         {0},
         {}},
        {"zeros 0 of 12",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/12"))}},
         E,
         zeros(0),
         {"03. x.mp3"},
         {0},
         {}},
        {"zeros 0 of 120",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/120"))}},
         E,
         zeros(0),
         {"003. x.mp3"},
         {0},
         {}},
        {"zeros 1 of 9",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/9"))}},
         E,
         zeros(1),
         {"3. x.mp3"},
         {0},
         {}},
        {"zeros 1 of 12",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/12"))}},
         E,
         zeros(1),
         {"03. x.mp3"},
         {0},
         {}},
        {"zeros 1 of 120",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/120"))}},
         E,
         zeros(1),
         {"003. x.mp3"},
         {0},
         {}},
        {"zeros 2 of 12",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/12"))}},
         E,
         zeros(2),
         {"3. x.mp3"},
         {0},
         {}},
        {"zeros 2 of 120",
         {{"a.mp3", kMP3, Intro(QStringLiteral("x"), QStringLiteral("3/120"))}},
         E,
         zeros(2),
         {"3. x.mp3"},
         {0},
         {}},
        {"empty field",
         {{"a.mp3", kMP3, noArtist}},
         QStringLiteral("%a - %t"),
         {},
         {"a.mp3"},
         {kNotHandledErr},
         unhandled},
        {"missing-data text",
         {{"a.mp3", kMP3, noArtist}},
         QStringLiteral("%a - %t"),
         [](MediaFileToolPreferences& p) { p.setMissingDataString(QStringLiteral("Unknown")); },
         {"Unknown - Intro.mp3"},
         {0},
         {}},
        {"smart missing values",
         {{"a.mp3", kMP3, noAlbum}},
         QStringLiteral("%a - %l - %t"),
         options(0x100),
         {"Artist - Title.mp3"},
         {0},
         {}},
        {"text file", {{"notes.txt", kMP3, {}, nullptr, true}}, E, {}, {"notes.txt"}, {kUnsupportedErr}, {}},
        {"only audio files",
         {{"notes.txt", kMP3, {}, nullptr, true}},
         E,
         options(0x400),
         {"notes.txt"},
         {kSkipErr},
         {}},
        {"case only", {{"intro.mp3", kMP3, Intro()}}, QStringLiteral("%t"), {}, {"Intro.mp3"}, {0}, {}},
        {"unchanged", {{"Intro.mp3", kMP3, Intro()}}, QStringLiteral("%t"), {}, {"Intro.mp3"}, {0}, {}},
        {"a name given up is free again",
         {{"T#1.mp3", kMP3, Intro(QStringLiteral("T"))},
          {"T#2.mp3", kMP3, Intro(QStringLiteral("T"))},
          {"T.mp3", kMP3, Intro(QStringLiteral("T"))}},
         QStringLiteral("%t"),
         {},
         {"T#1.mp3", "T#3.mp3", "T.mp3"},
         {0, 0, 0},
         {}},
    };
    // The check after the loop reads the log of all the rows. Its text has the quote right before
    // Intro, so the lines of the row with equal names, which say '01. Intro#1.mp3', do not match
    // it.
    for (const RenameCase& c : cases)
        runCase(c);
    // A case-only change on this case-sensitive volume is one rename without a warning.
    EXPECT_FALSE(logText().contains(QStringLiteral("renamed to 'Intro#1.mp3'")));
}

// The table's row for the same option turns off the ignoring of non-media files and so gets a
// kSkipErr status. Here that preference is left as it comes, and the text file must not be
// reported at all.
TEST_P(RenamerTest, OnlyAudioFilesNeitherListsNorCountsOthers)
{
    const QString src = folder(QStringLiteral("only"));
    WriteText(src + QStringLiteral("/notes.txt"), "notes");
    auto prefs = Settings(src, QStringLiteral("%t"));
    prefs->setOptions(MediaFileToolRenamer::kRenamerOnlyAudioFiles);
    RecordingRun run;
    ASSERT_TRUE(run.run(MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, &run), threaded()));
    EXPECT_TRUE(run.processedPaths.isEmpty());
    EXPECT_EQ(run.errors, 0);
}

// A file name may take 255 bytes on the usual Linux volumes, counted in UTF-8 and not in
// characters. With ".mp3" taking 4, the stem has 251: 83 characters of 3 bytes make 249, and a
// further one would not fit.
TEST_P(RenamerTest, LongNamesFitTheVolume)
{
    const QString japanese = QString(200, QChar(0x65E5));                                     // 600 bytes
    // The 83 characters fill 249 bytes and the emoji needs 4, which would make 253 of the 251
    // allowed. It must be dropped whole, not cut after two bytes.
    const QString emojiAtCut = QString(83, QChar(0x65E5)) + QStringLiteral("\U0001F600tail"); // cut falls in the emoji
    for (const QString& title : {japanese, emojiAtCut}) {
        // The titles have 200 and 89 UTF-16 units, so the two rounds get different folders.
        const QString src = folder(QStringLiteral("long%1").arg(title.size()));
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), {{QStringLiteral("title"), title}}));
        RecordingRun run;
        ASSERT_TRUE(run.run(
            MediaFileToolRenamer::mediaFileToolWithPreferences(Settings(src, QStringLiteral("%t")), &run), threaded()));
        EXPECT_EQ(run.statuses, QList<int>{0});
        const QStringList names = Names(src);
        ASSERT_EQ(names.size(), 1);
        // Measured as the bytes that reach the disk, because the length of the QString says
        // nothing about the limit.
        const QByteArray bytes = NativePathBytes(names.first());
        EXPECT_LE(bytes.size(), 255);
        EXPECT_TRUE(bytes.endsWith(".mp3"));
        // Decoding takes place when the result is turned into a QString, so hasError is asked
        // after that. A character cut in half would be followed by the dot of ".mp3" and therefore
        // show as an error.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString back = decoder(bytes);
        EXPECT_FALSE(decoder.hasError());
        // Without the 4 characters of ".mp3" the name must be an unchanged beginning of the title.
        EXPECT_TRUE(title.startsWith(back.chopped(4)));
        // A lower bound, so that cutting far too much fails as well. Both titles come to 249 + 4 =
        // 253 bytes.
        EXPECT_GT(bytes.size(), 240);
    }
}

// The folder that holds the files is renamed from their tags too, to "Owls - Night". If that
// happened while files were still waiting, their paths would lead nowhere; the statuses, the
// reported paths and the log are all checked for that.
TEST_P(RenamerTest, ParentFolderFollowsItsFiles)
{
    const Tags tags = {{QStringLiteral("artist"), QStringLiteral("Owls")},
                       {QStringLiteral("album"), QStringLiteral("Night")},
                       {QStringLiteral("title"), QStringLiteral("Song")}};
    // The second round has a folder of the wanted name beside the album. The album folder then
    // keeps its own name: it is neither merged into the other nor given a number, and this counts
    // as no error.
    for (bool siblingTaken : {false, true}) {
        SCOPED_TRACE(siblingTaken);
        const QString parent = folder(siblingTaken ? QStringLiteral("taken") : QStringLiteral("free"));
        const QString album =
            folder((siblingTaken ? QStringLiteral("taken") : QStringLiteral("free")) + QStringLiteral("/Album Folder"));
        if (siblingTaken)
            folder(QStringLiteral("taken/Owls - Night"));
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            ASSERT_TRUE(MakeMedia(kMP3, album + QLatin1Char('/') + QLatin1String(name), tags));
        // The source of the run is the very folder to be renamed, not its parent.
        auto prefs = Settings(album, QStringLiteral("%t"));
        prefs->setParentFolderExpression(QStringLiteral("%a - %l"));
        RecordingRun run;
        ASSERT_TRUE(run.run(MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, &run), threaded()));
        EXPECT_EQ(run.statuses, (QList<int>{0, 0, 0}));
        // The files were reported under paths that existed, even though their folder has a new
        // name at the end of the first round.
        EXPECT_EQ(run.pathExisted, (QList<bool>{true, true, true}));
        EXPECT_EQ(run.errors, 0);
        EXPECT_FALSE(logText().contains(QStringLiteral("path to process is not valid")));
        // Where the files are to be found afterwards: under the new folder name if it was free,
        // otherwise where they were.
        const QString renamed =
            parent + (siblingTaken ? QStringLiteral("/Album Folder") : QStringLiteral("/Owls - Night"));
        EXPECT_EQ(Names(renamed), (QStringList{"Song#1.mp3", "Song#2.mp3", "Song.mp3"}));
        // One entry shows that the folder was renamed and not copied; two show that the taken name
        // and the album folder both still stand.
        EXPECT_EQ(Names(parent).size(), siblingTaken ? 2 : 1);
    }
}

// Three runs share the files in "outside". None of them may change anything there, and the later
// ones depend on it, since their links point to the same orig.mp3.
TEST_P(RenamerTest, LinksRenameOnlyWhatTheRunWasGiven)
{
    const QString outside = folder(QStringLiteral("outside"));
    const QString outsideAlbum = folder(QStringLiteral("outside/album"));
    ASSERT_TRUE(MakeMedia(kMP3, outside + QStringLiteral("/orig.mp3"), Intro(QStringLiteral("Linked"))));
    ASSERT_TRUE(MakeMedia(kMP3, outsideAlbum + QStringLiteral("/far.mp3"), Intro(QStringLiteral("Far"))));

    {
        SCOPED_TRACE("links renamed");
        const QString src = folder(QStringLiteral("yes"));
        ASSERT_EQ(symlink(NativePathBytes(outside + QStringLiteral("/orig.mp3")).constData(),
                          NativePathBytes(src + QStringLiteral("/x alias")).constData()),
                  0);
        auto prefs = Settings(src, QStringLiteral("%t"));
        // The link gets the name, but the title and the extension come from the file it leads to:
        // "x alias" becomes "Linked.mp3" and has to stay a link, with the original untouched.
        prefs->setRenameAliasesNotOriginals(true);
        RecordingRun run;
        ASSERT_TRUE(run.run(MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, &run), threaded()));
        EXPECT_EQ(Names(src), QStringList{"Linked.mp3"});
        EXPECT_TRUE(QFileInfo(src + QStringLiteral("/Linked.mp3")).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/orig.mp3")));
    }
    {
        SCOPED_TRACE("a link given as the source, links renamed");
        const QString src = folder(QStringLiteral("given"));
        const QString link = src + QStringLiteral("/y alias");
        ASSERT_EQ(symlink(NativePathBytes(outside + QStringLiteral("/orig.mp3")).constData(),
                          NativePathBytes(link).constData()),
                  0);
        // The link itself is the source here, not the folder around it. Were the source path
        // resolved first, orig.mp3 outside would be renamed in its place.
        auto prefs = Settings(link, QStringLiteral("%t"));
        prefs->setRenameAliasesNotOriginals(true);
        RecordingRun run;
        ASSERT_TRUE(run.run(MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, &run), threaded()));
        EXPECT_EQ(Names(src), QStringList{"Linked.mp3"});
        EXPECT_TRUE(QFileInfo(src + QStringLiteral("/Linked.mp3")).isSymLink());
        EXPECT_EQ(Names(outside), (QStringList{"album", "orig.mp3"}));
        EXPECT_EQ(run.errors, 0) << logText();
    }
    {
        // With originals renamed, a link may lead the tool only to files inside the source folder.
        // The run holds one link to an inner file, one to an outer file and one to an outer
        // folder.
        SCOPED_TRACE("originals renamed, only inside");
        const QString src = folder(QStringLiteral("no"));
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/inner.mp3"), Intro(QStringLiteral("Inner"))));
        // A relative target, which is resolved from the folder of the link, so it means the
        // inner.mp3 beside it.
        ASSERT_EQ(symlink("inner.mp3", NativePathBytes(src + QStringLiteral("/in link")).constData()), 0);
        ASSERT_EQ(symlink(NativePathBytes(outside + QStringLiteral("/orig.mp3")).constData(),
                          NativePathBytes(src + QStringLiteral("/out link")).constData()),
                  0);
        // A link to a folder could bring in everything below it; far.mp3 must keep its name.
        ASSERT_EQ(symlink(NativePathBytes(outsideAlbum).constData(),
                          NativePathBytes(src + QStringLiteral("/album link")).constData()),
                  0);
        auto prefs = Settings(src, QStringLiteral("%t"));
        prefs->setRenameAliasesNotOriginals(false);
        RecordingRun run;
        ASSERT_TRUE(run.run(MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, &run), threaded()));
        EXPECT_EQ(Names(src), (QStringList{"Inner.mp3", "album link", "in link", "out link"}));
        EXPECT_EQ(Names(outside), (QStringList{"album", "orig.mp3"}));
        EXPECT_EQ(Names(outsideAlbum), QStringList{"far.mp3"});
        EXPECT_EQ(run.errors, 0);
        // The link is logged by the path the run was given, its target by the resolved one. The
        // two can differ when the temporary folder is itself reached through a link, hence
        // canonicalFilePath for the second.
        EXPECT_TRUE(logText().contains(
            QStringLiteral(
                "[MediaFileToolRenamer] '%1/out link' leads to '%2/orig.mp3', which lies outside the folders "
                "being renamed: left as it is")
                .arg(src, QFileInfo(outside).canonicalFilePath())))
            << logText();
        EXPECT_TRUE(logText().contains(QStringLiteral("'%1/album link' leads to").arg(src))) << logText();
    }
}

// The titles are the capital letters A to E, so on a case-sensitive volume a renamed file, such as
// A.mp3, can be told from an untouched a.mp3.
TEST_P(RenamerTest, AbortKeepsLaterNames)
{
    const QString src = folder(QStringLiteral("abort"));
    const QStringList names = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"};
    for (const QString& name : names)
        ASSERT_TRUE(MakeMedia(kMP3, src + QLatin1Char('/') + name, Intro(name.left(1).toUpper())));
    RecordingRun run;
    // Asks for the abort from within the run, as soon as a file is reported.
    run.onFile = [](MediaFileTool* tool) { tool->abort(); };
    ASSERT_TRUE(run.run(MediaFileToolRenamer::mediaFileToolWithPreferences(Settings(src, QStringLiteral("%t")), &run),
                        threaded()));
    EXPECT_TRUE(run.ended);
    const QStringList after = Names(src);
    int kept = 0;
    // QStringList::contains heeds case by default, so A.mp3 does not count as a kept a.mp3.
    for (const QString& name : names)
        kept += after.contains(name) ? 1 : 0;
    // Two of the five may have been renamed, so the test does not demand that the run stops right
    // after its first file. What matters is that the later files keep their names.
    EXPECT_GE(kept, 3) << after.join(QLatin1Char(','));
}

// Files of one title in one folder: each free name is found after the numbers found taken
// before, so ten times the files take about ten times the looks (every number again from 1 would
// take a hundred times), and the names are those of the rule.
TEST_P(RenamerTest, FreeNamesGrowWithTheFiles)
{
    if (threaded())
        GTEST_SKIP() << "the same run either way";
    const QString made = folder(QStringLiteral("made")) + QStringLiteral("/one.mp3");
    ASSERT_TRUE(MakeMedia(kMP3, made, Intro(QStringLiteral("Same"))));
    // Names tried in the small and in the large run, compared with each other and not with a fixed
    // number.
    uint64_t tried[2] = {};
    const int counts[2] = {20, 200};
    for (int i = 0; i < 2; ++i) {
        const QString src = folder(QStringLiteral("same%1").arg(counts[i]));
        QStringList expected{QStringLiteral("Same.mp3")};
        for (int n = 0; n < counts[i]; ++n) {
            // One file is made by ffmpeg and then copied, which keeps 220 files cheap. All have
            // the same title, so every file after the first needs a number: 20 files give Same.mp3
            // and Same#1 to Same#19.
            ASSERT_TRUE(QFile::copy(made, src + QStringLiteral("/f%1.mp3").arg(n, 4, 10, QLatin1Char('0'))));
            if (n > 0)
                expected << QStringLiteral("Same#%1.mp3").arg(n);
        }
        RecordingRun run;
        auto tool = MediaFileToolRenamer::mediaFileToolWithPreferences(Settings(src, QStringLiteral("%t")), &run);
        ASSERT_TRUE(run.run(tool, false));
        EXPECT_EQ(run.errors, 0);
        // The list was built by number, but Names sorts as text, where Same#10 comes before
        // Same#2.
        expected.sort();
        EXPECT_EQ(Names(src), expected);
        // The factory hands out the base type, and the counter belongs to the renamer. It is read
        // here because each round has its own tool, which ends with the round.
        tried[i] = static_cast<MediaFileToolRenamer*>(tool.get())->freeNamesTried();
    }
    // Ten times the files may cost up to twenty times the looks, which leaves room for a fixed
    // share per file. Counting from 1 for each file would take about 190 numbers for 20 files and
    // 19900 for 200, some 105 times as many.
    EXPECT_LT(tried[1], 20 * tried[0]) << tried[0] << " " << tried[1];
}

// The naming rules without a run or files. An extension is what follows the last dot, provided it
// looks like one; otherwise a title such as "v1.0 final" would lose its end.
TEST(RenamerNames, ExtensionsAndCuts)
{
    EXPECT_EQ(MediaFileToolRenamer::extensionOfName(QStringLiteral("a.mp3")), QStringLiteral("mp3"));
    // A name that begins with its only dot is all stem.
    EXPECT_EQ(MediaFileToolRenamer::extensionOfName(QStringLiteral(".mp3")), QString());
    // Digits alone are taken as part of a title, not as an extension.
    EXPECT_EQ(MediaFileToolRenamer::extensionOfName(QStringLiteral("a.123")), QString());
    EXPECT_EQ(MediaFileToolRenamer::extensionOfName(QStringLiteral("a.b c")), QString());
    // Seventeen letters are too many for an extension.
    EXPECT_EQ(MediaFileToolRenamer::extensionOfName(QStringLiteral("a.abcdefghijklmnopq")), QString());
    EXPECT_EQ(MediaFileToolRenamer::extensionOfName(QStringLiteral("v1.0 final.m4a")), QStringLiteral("m4a"));
    // The extension is compared without regard to case, so "Song.MP3" is neither changed nor made
    // into "Song.MP3.mp3".
    EXPECT_EQ(MediaFileToolRenamer::fileNameForName(QStringLiteral("Song.MP3"), 0, QStringLiteral("mp3")),
              QStringLiteral("Song.MP3"));
    // The cut is taken from the stem: 255 - 4 = 251 letters stay, and the extension is whole.
    EXPECT_EQ(MediaFileToolRenamer::fileNameForName(QString(300, QLatin1Char('x')) + QStringLiteral(".mp3"), 0,
                                                    QStringLiteral("mp3")),
              QString(251, QLatin1Char('x')) + QStringLiteral(".mp3"));
}

// Each TEST_P of the class runs twice, with false and with true; threaded() gives the value.
INSTANTIATE_TEST_SUITE_P(Both, RenamerTest, ::testing::Bool());

// ---- the Copier ----

class CopierTest : public ToolTest
{
};

// The order of the parts matters: the copy leaves the song.mp3 in "out" that the refusals run
// into, and the successful move comes last because it takes the source away.
TEST_P(CopierTest, CopiesMovesAndRefusals)
{
    const QString src = folder(QStringLiteral("src"));
    const QString out = folder(QStringLiteral("out"));
    const QString song = src + QStringLiteral("/song.mp3");
    ASSERT_TRUE(MakeMedia(kMP3, song, Intro()));
    // With the common umask 022 a newly made file would get 0644, so 0640 on the copy shows that
    // the mode was carried over.
    chmod(NativePathBytes(song).constData(), 0640);
    const QByteArray bytes = ReadAll(song);
    struct stat before;
    // Taken before the first run, as the time the copy has to show.
    ASSERT_EQ(stat(NativePathBytes(song).constData(), &before), 0);

    {
        SCOPED_TRACE("copy");
        RecordingRun run;
        auto tool = MediaFileToolCopier::mediaFileToolCopier(song, 0, out, &run);
        ASSERT_TRUE(tool);
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(run.statuses, QList<int>{0});
        EXPECT_EQ(ReadAll(out + QStringLiteral("/song.mp3")), bytes);
        struct stat after;
        ASSERT_EQ(stat(NativePathBytes(out + QStringLiteral("/song.mp3")).constData(), &after), 0);
        // The mask removes the bits for the kind of file and leaves the permissions.
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(ReadAll(song), bytes);
    }
    // What a refused transfer must look like. The member format is no pattern but the opening
    // words of the log line, and the missing folder is named in the log although it was not made.
    struct Refusal {
        const char* what;
        QString target;
        const char* format;
        bool move;
    } refusals[] = {
        {"copy onto an existing name", out, "Failed to copy", false},
        {"copy into a missing folder", src + QStringLiteral("/none"), "Failed to copy", false},
        {"move onto an existing name", out, "Failed to move", true},
        {"move into a missing folder", src + QStringLiteral("/none"), "Failed to move", true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        RecordingRun run;
        auto tool = MediaFileToolCopier::mediaFileToolCopier(song, 0, r.target, &run);
        tool->setMoveFilesInsteadOfCopying(r.move);
        ASSERT_TRUE(run.run(tool, threaded()));
        // The tool as a whole runs to its end; the refusal shows in the status of the file and in
        // the count of errors.
        EXPECT_EQ(run.statuses, QList<int>{wrErr});
        EXPECT_EQ(run.errors, 1);
        EXPECT_TRUE(logText().contains(
            QStringLiteral("[MediaFileToolCopier] %1 the file at this location: %2\nto this location: %3/song.mp3.")
                .arg(QLatin1String(r.format), song, r.target)))
            << logText();
        // Important above all for the moves: a source may not be removed when its target was not
        // written. It is also what lets the next refusal use the same song.
        EXPECT_EQ(ReadAll(song), bytes);
        EXPECT_EQ(ReadAll(out + QStringLiteral("/song.mp3")), bytes);
        EXPECT_EQ(Names(out), QStringList{"song.mp3"});
    }
    {
        // The last use of song, which is gone afterwards.
        SCOPED_TRACE("move on one volume");
        const QString moved = folder(QStringLiteral("moved"));
        RecordingRun run;
        auto tool = MediaFileToolCopier::mediaFileToolCopier(song, 0, moved, &run);
        tool->setMoveFilesInsteadOfCopying(true);
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(run.statuses, QList<int>{0});
        EXPECT_FALSE(QFileInfo::exists(song));
        EXPECT_EQ(ReadAll(moved + QStringLiteral("/song.mp3")), bytes);
    }
}

// Copying many files into one folder: the folder is cleared of the temporaries killed transfers
// left there once per run, not before every file, so that ten times the files look at the same
// names; a later run clears it again.
TEST_P(CopierTest, StaleTemporariesAreClearedOncePerRunAndFolder)
{
    if (threaded())
        GTEST_SKIP() << "the same run either way";
    // Leaves in a folder what a killed transfer would: a temporary by name and by attribute. It
    // uses EXPECT because an ASSERT needs a function that returns nothing, and this one returns
    // the path.
    const auto plantStale = [](const QString& folder) {
        const QString stale = folder + QStringLiteral("/.korvane-transfer-1-0.tmp");
        WriteText(stale, "left by a killed run");
        EXPECT_EQ(setxattr(NativePathBytes(stale).constData(), ItemTransfer::kTemporaryAttribute, "1", 1, 0), 0);
        return stale;
    };
    const int counts[2] = {20, 200};
    uint64_t looked[2] = {};
    // Declared outside the loop because the folder of the last round, already holding 205 files,
    // is used again by the run after it.
    QString out;
    for (int i = 0; i < 2; ++i) {
        const QString src = folder(QStringLiteral("many%1").arg(counts[i]));
        for (int n = 0; n < counts[i]; ++n)
            WriteText(src + QStringLiteral("/%1.txt").arg(n, 4, 10, QLatin1Char('0')), "text");
        out = folder(QStringLiteral("many%1 out").arg(counts[i]));
        // Files the tool did not make. The clearing must leave them alone, and the count below
        // includes them.
        for (int n = 0; n < 5; ++n)
            WriteText(out + QStringLiteral("/other%1").arg(n), "theirs");
        const QString stale = plantStale(out);
        RecordingRun run;
        auto tool = MediaFileToolCopier::mediaFileToolCopier(src, 0, out, &run);
        ASSERT_TRUE(run.run(tool, false));
        EXPECT_EQ(run.errors, 0);
        // The copied files and the five others, with nothing left over from the transfers.
        EXPECT_EQ(Names(out).size(), counts[i] + 5);
        EXPECT_FALSE(QFileInfo::exists(stale));
        // Read from the tool's own transfer object, so each round counts its own looks.
        looked[i] = tool->transfers().namesLooked();
    }
    EXPECT_GT(looked[0], 0u);
    // Clearing before each file would look at 5 names, then 6, and so on: about 290 for 20 files
    // and 20900 for 200, some 72 times as many. Once per run stays far below the bound of 20.
    EXPECT_LT(looked[1], 20 * looked[0]) << looked[0] << " and " << looked[1];

    // The next run into the same folder clears it again.
    const QString stale = plantStale(out);
    // A single file is enough here, as the clearing belongs to the run and not to the number of
    // files.
    const QString one = folder(QStringLiteral("one"));
    WriteText(one + QStringLiteral("/new.txt"), "text");
    RecordingRun run;
    ASSERT_TRUE(
        run.run(MediaFileToolCopier::mediaFileToolCopier(one + QStringLiteral("/new.txt"), 0, out, &run), false));
    EXPECT_EQ(run.statuses, QList<int>{0});
    EXPECT_FALSE(QFileInfo::exists(stale));
}

// Between volumes a rename is impossible, so a move is a copy followed by deleting the source.
// Whatever step fails before that deletion, the source must be whole and the other volume must
// hold nothing.
TEST_P(CopierTest, MoveToAnotherVolumeSurvivesEveryFailure)
{
    OtherVolumeFolder volume(dir.path());
    if (!volume.available())
        GTEST_SKIP() << "/dev/shm is not another volume here";
    const QString other = volume.path();

    const QString src = folder(QStringLiteral("src"));
    const QString song = src + QStringLiteral("/song.mp3");
    ASSERT_TRUE(MakeMedia(kMP3, song, Intro()));
    const QByteArray bytes = ReadAll(song);
    // One song serves all the rounds, which works only because each failed move leaves it in
    // place.
    for (ItemTransfer::Step step : kStepsBeforeDelete) {
        SCOPED_TRACE(step);
        // The hook is shared by all transfers and stays set after the run, so it is replaced in
        // each round and has to be taken away before the move that should succeed.
        FailTransfersAt(step, EIO);
        RecordingRun run;
        auto tool = MediaFileToolCopier::mediaFileToolCopier(song, 0, other, &run);
        tool->setMoveFilesInsteadOfCopying(true);
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(run.statuses, QList<int>{wrErr});
        EXPECT_EQ(ReadAll(song), bytes);
        EXPECT_TRUE(Names(other).isEmpty()) << Names(other).join(QLatin1Char(','));
    }
    // From here on no step is made to fail; the same move must now go through.
    ItemTransfer::setFailureHook({});
    RecordingRun run;
    auto tool = MediaFileToolCopier::mediaFileToolCopier(song, 0, other, &run);
    tool->setMoveFilesInsteadOfCopying(true);
    ASSERT_TRUE(run.run(tool, threaded()));
    EXPECT_EQ(run.statuses, QList<int>{0});
    EXPECT_FALSE(QFileInfo::exists(song));
    EXPECT_EQ(ReadAll(other + QStringLiteral("/song.mp3")), bytes);
}

// The Trash keeps an item in "files" and a record about it in "info". Two items of one name must
// both survive there, each with its own record.
TEST_P(CopierTest, TrashTakesLongNamesAndNamesItHolds)
{
    const QString trash = QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
    const QString src = folder(QStringLiteral("trash"));
    const QString longName = QString(30, QChar(0x97F3)) + QStringLiteral(".mp3"); // 94 bytes
    // The threaded and the unthreaded run may find the same Trash, so each uses its own name;
    // otherwise the second would meet the items of the first.
    const QString taken = QStringLiteral("taken %1.mp3").arg(threaded());
    // A first item of the same name goes to the Trash before.
    WriteText(src + QLatin1Char('/') + taken, "first");
    {
        RecordingRun run;
        // A target is passed although the file goes to the Trash, because the factory gives no
        // tool without one.
        auto tool = MediaFileToolCopier::mediaFileToolCopier(src + QLatin1Char('/') + taken, 0, src, &run);
        tool->setMoveFilesInsteadOfCopying(true);
        tool->setMoveFilesToTrash(true);
        ASSERT_TRUE(run.run(tool, threaded()));
        // An ASSERT, since the rest of the test needs this first item to be in the Trash.
        ASSERT_EQ(run.statuses, QList<int>{0});
    }
    WriteText(src + QLatin1Char('/') + taken, "second");
    ASSERT_TRUE(MakeMedia(kMP3, src + QLatin1Char('/') + longName, Intro()));
    RecordingRun run;
    auto tool = MediaFileToolCopier::mediaFileToolCopier(src, 0, src, &run);
    tool->setMoveFilesInsteadOfCopying(true);
    tool->setMoveFilesToTrash(true);
    ASSERT_TRUE(run.run(tool, threaded()));
    EXPECT_EQ(run.statuses, (QList<int>{0, 0}));
    EXPECT_TRUE(Names(src).isEmpty());
    const QStringList files = Names(trash + QStringLiteral("/files"));
    EXPECT_TRUE(files.contains(longName)) << files.join(QLatin1Char(','));
    EXPECT_TRUE(files.contains(taken));
    int secondCopies = 0;
    // The record bears the item's name in "files", including the one chosen when the wanted name
    // was taken, plus ".trashinfo".
    for (const QString& name : files) {
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"))) << name;
        // The name given to the second item is not fixed by the test: it must begin with "taken"
        // and the parameter, and the content tells it from the first.
        if (name.startsWith(taken.chopped(4)) && ReadAll(trash + QStringLiteral("/files/") + name) == "second")
            ++secondCopies;
    }
    EXPECT_EQ(secondCopies, 1);
    // The item that was there first keeps both its name and its content.
    EXPECT_EQ(ReadAll(trash + QStringLiteral("/files/") + taken), "first");
}

// Calls the tool step by step instead of through a run: prepTool first, then processFile for each
// path. A folder passed as one item must arrive with all that lies below it.
TEST_P(CopierTest, FolderGoesWholeAndNoTargetNoTool)
{
    const QString src = folder(QStringLiteral("whole"));
    const QString out = folder(QStringLiteral("whole-out"));
    folder(QStringLiteral("whole/Album/Scans"));
    WriteText(src + QStringLiteral("/Album/Scans/cover.jpg"), "jpeg");
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/Album/a.mp3"), Intro()));
    // The source may be empty when the paths are handed to processFile directly; the target may
    // not.
    auto tool = MediaFileToolCopier::mediaFileToolCopier(QString(), 0, out, nullptr);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->prepTool());
    QString path = src + QStringLiteral("/Album");
    // The path goes in by pointer, so the tool could change it. After a copy it must still name
    // the source.
    EXPECT_EQ(tool->processFile(&path), 0);
    EXPECT_EQ(path, src + QStringLiteral("/Album"));
    EXPECT_EQ(Tree(out + QStringLiteral("/Album")), Tree(src + QStringLiteral("/Album")));
    // An empty path and a null pointer are both answered with kPathErr.
    QString none;
    EXPECT_EQ(tool->processFile(&none), kPathErr);
    EXPECT_EQ(tool->processFile(nullptr), kPathErr);

    EXPECT_EQ(MediaFileToolCopier::mediaFileToolCopier(src, 0, QString(), nullptr), nullptr);
    // A refused call must not change the tool: the target set at the start is still there
    // afterwards.
    EXPECT_EQ(tool->setSourcePath(src, QString()), paramErr);
    EXPECT_EQ(tool->targetPath(), out);
    EXPECT_EQ(tool->friendlyName(), LocalizedString("kFileCopierNameKey"));
    // The comparison before would also hold if both sides were the bare key, so this one makes
    // sure that the key has a text.
    EXPECT_NE(tool->friendlyName(), QStringLiteral("kFileCopierNameKey"));
}

// As for the renamer, each test of the class runs unthreaded and threaded.
INSTANTIATE_TEST_SUITE_P(Both, CopierTest, ::testing::Bool());

// Free names go on from the numbers found taken while only the tool changes the folder; a number
// another program frees meanwhile (the folder's modification time moves) is found again.
TEST(FreeNamesInAFolder, ANumberAnotherProgramFreesIsTheLowestFreeAgain)
{
    korvane::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const auto make = [&](const QString& name) { WriteText(folder + QLatin1Char('/') + name, "x"); };
    for (const char* name : {"a.mp3", "a#1.mp3", "a#2.mp3"})
        make(QString::fromLatin1(name));
    // Keeps what it has learnt about a folder from one search to the next, so one object must
    // serve the whole test.
    FreeNames names;
    const auto numbered = [](uint32_t n) { return QStringLiteral("a#%1.mp3").arg(n); };
    const auto taken = [&](const QString& name) { return PathExists(folder + QLatin1Char('/') + name); };
    // The folder is identified anew for each search, so that a change made since the last one can
    // be seen. Finding a name does not take it; the file is made by own.
    const auto find = [&] {
        FreeNames::Folder id;
        EXPECT_TRUE(FreeNames::folderAtPath(folder, &id));
        return names.find(id, QStringLiteral("a.mp3"), numbered, taken);
    };
    // Plays the tool's part: first the change, then the folder is read again and reported as
    // changed by the tool. Read before the change, it would show the old time, and the next search
    // would take the tool's own file for the work of another program.
    const auto own = [&](const QString& name) {
        make(name);
        FreeNames::Folder id;
        ASSERT_TRUE(FreeNames::folderAtPath(folder, &id));
        names.changedByUs(id);
    };
    // The plain name and the numbers 1 and 2 are taken, so 3 is the first free one.
    EXPECT_EQ(find(), QStringLiteral("a#3.mp3"));
    own(QStringLiteral("a#3.mp3"));
    // The counter runs on over all searches, so the cost of one is the difference.
    const uint64_t before = names.namesTried();
    EXPECT_EQ(find(), QStringLiteral("a#4.mp3"));
    // The name, the number the tool took since, the next: not 1 and 2 again.
    EXPECT_EQ(names.namesTried() - before, 3u) << "the numbers found taken were looked at again";
    // Another program removes a#1.mp3; the folder's time moves (set apart from the tool's own).
    ASSERT_EQ(unlink(NativePathBytes(folder + QStringLiteral("/a#1.mp3")).constData()), 0);
    // The first entry is the access time, which is left as it is, the second the modification
    // time. A fixed time in the past cannot be mistaken for the tool's own change, which might
    // otherwise fall on the same clock tick as the removal.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    // Must follow the unlink, which sets the folder's modification time itself.
    ASSERT_EQ(utimensat(AT_FDCWD, NativePathBytes(folder).constData(), times, 0), 0);
    // With the moved time the remembered numbers no longer count, and the search begins at 1
    // again, although it had already reached 4.
    EXPECT_EQ(find(), QStringLiteral("a#1.mp3"));
}
