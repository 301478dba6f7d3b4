/*
 * Runs the tool that turns folder and file names into tags over media files made in a temporary
 * folder, and checks what reached the disk. Settings makes preferences with everything off, a test
 * switches on what it needs, and RunTool builds the tool, runs it and hands back the error count,
 * the processed paths and the log. Tags are read back with mutagen as well as with the program's
 * own reader, so the two check each other. Where a media file is expected to fail, its bytes are
 * compared with a copy taken before the run.
 */
#include "app/tools/MediaFileToolConvertFilenamesToData.h"
#include "engine/NativePaths.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <sys/xattr.h>

#include "DataToolsTestSupport.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

using namespace korvane::test;

namespace
{

using Tool = MediaFileToolConvertFilenamesToData;
using Tags = QMap<QString, QString>;

// Settings for a run over `folder`: no folder codes, no expressions, no options, fill only.
std::shared_ptr<MediaFileToolPreferences> Settings(const QString& folder)
{
    std::shared_ptr<MediaFileToolPreferences> prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(folder);
    // Both values are set outright, so a result does not hang on what a fresh preferences object
    // starts with. Zero merge flags keep a field that already has a value.
    prefs->setOptions(0);
    prefs->setFileMergeFlags(0);
    return prefs;
}

struct Outcome {
    ToolRun run;
    QString log;
};

// The assertions here leave only this function and not the calling test. After a failed one the
// test goes on with an empty log.
void RunTool(const std::shared_ptr<MediaFileToolPreferences>& prefs, Outcome* out, bool threaded = true)
{
    EventLogCapture log;
    std::shared_ptr<Tool> tool = Tool::mediaFileToolWithPreferences(prefs, nullptr);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(out->run.run(tool, threaded));
    out->log = log.text();
}

const QString kClass = QStringLiteral("MediaFileToolConvertFilenamesToData");

// Holds a genre and nothing else. Title, artist, album, year and track start out empty, so a value
// found there after a run came from the tool, even when it only fills.
Tags NoTags()
{
    return {{QStringLiteral("genre"), QStringLiteral("Rock")}};
}

} // namespace

class ConvertFilenamesTest : public MediaToolTest
{
};

// Two runs over one file, in this order: the first writes the folder names, the second must fail
// and leave what the first wrote.
TEST_F(ConvertFilenamesTest, FolderNamesFillTheirFieldsAndADeeperCodeLeavesTheFileAlone)
{
    // Keeps the preferred ID3 version out of the update. Left unset, it can turn a 2.4 tag into
    // 2.3, as the ID3v1 test below shows.
    DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
    CaseFolder folder;
    const QString path = folder.file(QStringLiteral("Music/Band/Album/01 Song.mp3"));
    ASSERT_TRUE(MakeFile(MediaKind::MP3v23, path, NoTags()));
    const QString audio = AudioHash(path);

    {
        SCOPED_TRACE("album at the nearest level, artist at the next");
        std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
        // Each letter stands for one folder, counted from the file outwards: l takes Album as the
        // album, a takes Band as the artist. No letter is left for Music, so that name is not
        // used.
        prefs->setFolderHierarchyExpressionString(QStringLiteral("la"));
        Outcome out;
        RunTool(prefs, &out);
        EXPECT_EQ(out.run.errors, 0) << out.log;
        EXPECT_EQ(out.run.processedPaths, QStringList{path});
        const QVariantMap read = ReadTagsWithMutagen(path);
        EXPECT_EQ(MutagenText(read, QStringLiteral("TALB")), QStringLiteral("Album"));
        EXPECT_EQ(MutagenText(read, QStringLiteral("TPE1")), QStringLiteral("Band"));
        EXPECT_EQ(OurText(path, kMediaFileDataIDAlbum), QStringLiteral("Album"));
        EXPECT_EQ(OurText(path, kMediaFileDataIDArtist), QStringLiteral("Band"));
        EXPECT_EQ(AudioHash(path), audio);
    }
    {
        SCOPED_TRACE("a code deeper than the path");
        // Read again here, because the run above has rewritten the file.
        const QByteArray before = FileBytes(path);
        std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
        // The string has 1 + 120 + 1 = 122 characters, so c asks for the 122nd folder above the
        // file, beyond the root. The g in front does find a folder, so part of the work could be
        // done before the failure shows.
        prefs->setFolderHierarchyExpressionString(QStringLiteral("g") + QString(120, u'-') + QStringLiteral("c"));
        // With filling only, the genre Rock would be kept anyway and hide a wrong write of g.
        // Overwriting lets such a write change the bytes compared below.
        prefs->setFileMergeFlags(kMediaFileMergeOverwrite);
        // The file-name step alone would succeed.
        prefs->setSearchExpressionString(QStringLiteral(""));
        prefs->setReplaceExpressionString(QStringLiteral("%t=$_"));
        Outcome out;
        RunTool(prefs, &out);
        EXPECT_EQ(out.run.errors, 1);
        EXPECT_TRUE(out.log.contains(
            QStringLiteral("[%1] Population from folder names failed. This file was not modified: 01 Song.mp3")
                .arg(kClass)))
            << out.log;
        EXPECT_TRUE(out.log.contains(ErrorEntry(kClass, "kNotFoundErr", path))) << out.log;
        EXPECT_EQ(FileBytes(path), before);
    }
}

// Each row gives a file name, perhaps a comment attribute, the two expressions, and the artist and
// title that must come out. In the replace text %a and %t name the fields, $1 and $2 the groups
// and $_ the whole text parsed. So Band - Song with %a=$1 %t=$2 gives artist Band and title Song.
TEST_F(ConvertFilenamesTest, TheFileNameOrCommentIsParsedIntoFields)
{
    // 255 bytes: "Band - ", the title, ".mp3".
    static const std::string kLongestTitle(255 - 7 - 4, 't');
    // The title is 244 letters long, as 7 + 244 + 4 = 255. The table holds only pointers into
    // these two strings, so they must outlive it.
    static const std::string kLongestName = "Band - " + kLongestTitle + ".mp3";
    DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
    // Rows fill the members by position. The last two have defaults, so a row may stop after the
    // title and then gets an MP3 made with the kind's own arguments.
    struct {
        const char* what;
        const char* name;
        const char* comment; // user.xdg.comment, nullptr for none
        QString search;
        QString replace;
        uint32_t options;
        const char* artist; // nullptr: not checked
        const char* title;
        MediaKind kind = MediaKind::MP3v23;
        // ffmpeg's output arguments in place of the kind's own (a file that the update writes anew).
        QStringList made = {};
    } cases[] = {
        {"artist and title around a hyphen", "Band - Song.mp3", nullptr, QStringLiteral("(.+)\\s*-\\s*(.+)"),
         QStringLiteral("%a=$1 %t=$2"), 0, "Band", "Song"},
        {"the whole name without extension", "Band - Song.mp3", nullptr, QStringLiteral(""), QStringLiteral("%t=$_"), 0,
         nullptr, "Band - Song"},
        {"no comment: the name is parsed", "Name Band - Name Song.mp3", nullptr, QStringLiteral("(.+) - (.+)"),
         QStringLiteral("%a=$1 %t=$2"), Tool::kUseFinderCommentOption, "Name Band", "Name Song"},
        {"an empty comment: the name is parsed", "Name Band - Name Song.mp3", "", QStringLiteral("(.+) - (.+)"),
         QStringLiteral("%a=$1 %t=$2"), Tool::kUseFinderCommentOption, "Name Band", "Name Song"},
        {"a comment is parsed in the name's place", "Name Band - Name Song.mp3", "Note Band - Note Song",
         QStringLiteral("(.+) - (.+)"), QStringLiteral("%a=$1 %t=$2"), Tool::kUseFinderCommentOption, "Note Band",
         "Note Song"},
        {"without the option a comment is not read", "Name Band - Name Song.mp3", "Note Band - Note Song",
         QStringLiteral("(.+) - (.+)"), QStringLiteral("%a=$1 %t=$2"), 0, "Name Band", "Name Song"},
        {"a name as long as a folder entry may be", kLongestName.c_str(), nullptr, QStringLiteral("(.+) - (.+)"),
         QStringLiteral("%a=$1 %t=$2"), 0, "Band", kLongestTitle.c_str()},
        // Files the update writes anew: the change is written, and is no other program's.
        {"an M4A (AAC)", "Band - Song.m4a", nullptr, QStringLiteral("(.+) - (.+)"), QStringLiteral("%a=$1 %t=$2"), 0,
         "Band", "Song", MediaKind::M4A},
        {"an M4A (ALAC)",
         "Band - Song.m4a",
         nullptr,
         QStringLiteral("(.+) - (.+)"),
         QStringLiteral("%a=$1 %t=$2"),
         0,
         "Band",
         "Song",
         MediaKind::M4A,
         {QStringLiteral("-c:a"), QStringLiteral("alac")}},
        {"an M4A with its movie header first",
         "Band - Song.m4a",
         nullptr,
         QStringLiteral("(.+) - (.+)"),
         QStringLiteral("%a=$1 %t=$2"),
         0,
         "Band",
         "Song",
         MediaKind::M4A,
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart")}},
        {"an AIFF", "Band - Song.aif", nullptr, QStringLiteral("(.+) - (.+)"), QStringLiteral("%a=$1 %t=$2"), 0, "Band",
         "Song", MediaKind::AIFF},
        {"a WAVE", "Band - Song.wav", nullptr, QStringLiteral("(.+) - (.+)"), QStringLiteral("%a=$1 %t=$2"), 0, "Band",
         "Song", MediaKind::WAV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new folder, since several rows share a file name and would otherwise
        // meet the tags or comment of an earlier one.
        CaseFolder folder;
        const QString path = folder.file(QString::fromUtf8(c.name));
        if (c.made.isEmpty())
            ASSERT_TRUE(MakeFile(c.kind, path, NoTags()));
        else
            ASSERT_TRUE(MakeTaggedMediaFile(c.kind, path, NoTags(), 1, 1.0, c.made));
        // A null comment sets no attribute, while an empty one sets an attribute of length 0; in
        // both cases the name must be parsed. GTEST_SKIP returns from the whole test, so the rows
        // that follow are not run either.
        if (c.comment &&
            setxattr(NativePathBytes(path).constData(), "user.xdg.comment", c.comment, strlen(c.comment), 0) != 0) {
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        }
        const QString audio = AudioHash(path);
        std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
        prefs->setSearchExpressionString(c.search);
        prefs->setReplaceExpressionString(c.replace);
        prefs->setOptions(c.options);
        prefs->setFileMergeFlags(kMediaFileMergeOverwrite);
        Outcome out;
        RunTool(prefs, &out);
        EXPECT_EQ(out.run.errors, 0) << out.log;
        EXPECT_EQ(out.run.processedPaths, QStringList{path});
        const QVariantMap read = ReadTagsWithMutagen(path);
        // M4A keeps its tags under atom names of its own. The AIFF and WAVE rows are read through
        // the same ID3 frame names as MP3.
        const bool mp4 = c.kind == MediaKind::M4A;
        if (c.artist) {
            // The greedy group may keep the blank before the hyphen.
            EXPECT_EQ(MutagenText(read, mp4 ? QStringLiteral("\u00a9ART") : QStringLiteral("TPE1")).trimmed(),
                      QString::fromUtf8(c.artist));
            EXPECT_EQ(OurText(path, kMediaFileDataIDArtist).trimmed(), QString::fromUtf8(c.artist));
        }
        EXPECT_EQ(MutagenText(read, mp4 ? QStringLiteral("\u00a9nam") : QStringLiteral("TIT2")),
                  QString::fromUtf8(c.title));
        EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QString::fromUtf8(c.title));
        EXPECT_EQ(AudioHash(path), audio);
    }
}

// The file name step fails after the folder step has set an album in memory. Nothing of such a
// half-done update may be saved.
TEST_F(ConvertFilenamesTest, AFailingFileNameExpressionLeavesTheFileUnchanged)
{
    CaseFolder folder;
    const QString path = folder.file(QStringLiteral("Band - Song.mp3"));
    ASSERT_TRUE(MakeFile(MediaKind::MP3v23, path, NoTags()));
    const QByteArray before = FileBytes(path);
    std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
    prefs->setFolderHierarchyExpressionString(QStringLiteral("l")); // set in memory, then dropped
    // A parenthesis that is never closed makes the pattern itself invalid, which is a different
    // case from a valid pattern without a match.
    prefs->setSearchExpressionString(QStringLiteral("(unclosed"));
    prefs->setReplaceExpressionString(QStringLiteral("%t=$1"));
    Outcome out;
    RunTool(prefs, &out);
    EXPECT_EQ(out.run.errors, 1);
    EXPECT_TRUE(out.log.contains(ErrorEntry(kClass, "kFormatErr", path))) << out.log;
    // The text was not empty: no extra warning.
    EXPECT_FALSE(out.log.contains(QStringLiteral("Regex of file name failed"))) << out.log;
    EXPECT_EQ(FileBytes(path), before);
}

// Index 0 is the folder next to the file, 2001 - Record, and index 1 is Some Band. Unlike a folder
// code that fails, a bad expression here does not stop the file from being saved with what the
// others found.
TEST_F(ConvertFilenamesTest, PerFolderExpressionsParseTheirLevelAndAFailureIsOnlyAWarning)
{
    DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
    CaseFolder folder;
    const QString path = folder.file(QStringLiteral("Some Band/2001 - Record/song.mp3"));
    ASSERT_TRUE(MakeFile(MediaKind::MP3v23, path, NoTags()));
    std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
    // Index 0 appears twice: the first pattern is invalid and logs a warning, the second still
    // runs and splits 2001 - Record into year 2001 and album Record. Index 1 takes the whole name
    // as artist, and its entry without a replace text is passed over with no message.
    prefs->setFolderExpressions(QVariantList{
        QVariantMap{{QStringLiteral("index"), 0},
                    {QStringLiteral("search"), QStringLiteral("(")},
                    {QStringLiteral("replace"), QStringLiteral("%l=$1")}},
        QVariantMap{{QStringLiteral("index"), 0},
                    {QStringLiteral("search"), QStringLiteral("(\\d+) - (.+)")},
                    {QStringLiteral("replace"), QStringLiteral("%y=$1 %l=$2")}},
        QVariantMap{{QStringLiteral("index"), 1},
                    {QStringLiteral("search"), QStringLiteral("(.+)")},
                    {QStringLiteral("replace"), QStringLiteral("%a=$1")}},
        QVariantMap{{QStringLiteral("index"), 1}, {QStringLiteral("search"), QStringLiteral("(.+)")}}, // no replace
        QVariantMap{{QStringLiteral("index"), 400},
                    {QStringLiteral("search"), QStringLiteral("(.+)")},
                    {QStringLiteral("replace"), QStringLiteral("%g=$1")}}, // deeper than the path: passed over
    });
    prefs->setSearchExpressionString(QStringLiteral(""));
    prefs->setReplaceExpressionString(QStringLiteral("%t=$_"));
    Outcome out;
    RunTool(prefs, &out);
    EXPECT_EQ(out.run.errors, 0) << out.log;
    EXPECT_EQ(out.run.processedPaths, QStringList{path});
    // The message counts folders from 1, so index 0 is reported as parent folder 1, and index 1
    // would be parent folder 2.
    EXPECT_TRUE(out.log.contains(QStringLiteral("[%1] Regex of parent folder 1 failed for file song.mp3").arg(kClass)))
        << out.log;
    EXPECT_FALSE(out.log.contains(QStringLiteral("Regex of parent folder 2"))) << out.log;
    EXPECT_EQ(OurText(path, kMediaFileDataIDAlbum), QStringLiteral("Record"));
    EXPECT_EQ(OurInteger(path, kMediaFileDataIDYear), 2001);
    EXPECT_EQ(OurText(path, kMediaFileDataIDArtist), QStringLiteral("Some Band"));
    EXPECT_EQ(OurText(path, kMediaFileDataIDTitle), QStringLiteral("song"));
    EXPECT_EQ(OurText(path, kMediaFileDataIDGenre), QStringLiteral("Rock"));
    const QVariantMap read = ReadTagsWithMutagen(path);
    EXPECT_EQ(MutagenText(read, QStringLiteral("TALB")), QStringLiteral("Record"));
    EXPECT_EQ(MutagenText(read, QStringLiteral("TPE1")), QStringLiteral("Some Band"));
}

// Twelve MP3 files and three others share one folder, and the total written must be 12, not 15.
TEST_F(ConvertFilenamesTest, TotalTracksCountTheFoldersAudioFiles)
{
    DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
    CaseFolder folder;
    const QString first = folder.file(QStringLiteral("track01.mp3"));
    ASSERT_TRUE(MakeFile(MediaKind::MP3v23, first, NoTags()));
    QStringList audioFiles{first};
    for (int i = 2; i <= 12; ++i) {
        const QString copy = folder.file(QStringLiteral("track%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(first, copy));
        audioFiles << copy;
    }
    // Index 4 is track05.mp3. It is edited after the copies are made, so it alone starts with a
    // total.
    ASSERT_TRUE(MutagenEdit(audioFiles[4], QStringLiteral("t = ID3(path)\nt.add(TRCK(encoding=3, text='5/5'))\n"
                                                          "t.save(v2_version=3)")));
    QStringList others;
    for (const char* name : {"a.txt", "b.txt", "c.dat"}) {
        const QString other = folder.file(QString::fromLatin1(name));
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("other");
        others << other;
    }

    // Filling has to come first, as both passes work on the same files. Overwriting turns the 5 of
    // track05.mp3 into 12, and a filling pass after it would no longer find the 5.
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwriting" : "filling");
        std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
        prefs->setOptions(Tool::kCountTotalTracksOption);
        prefs->setFileMergeFlags(overwrite ? kMediaFileMergeOverwrite : 0);
        prefs->setIgnoreNonMediaFiles(false); // the files that are no media files are reported
        Outcome out;
        RunTool(prefs, &out);
        // The three files that are no media files are the run's errors.
        EXPECT_EQ(out.run.errors, 3) << out.log;
        for (const QString& other : others)
            EXPECT_TRUE(out.log.contains(ErrorEntry(kClass, "kUnsupportedErr", other))) << out.log;
        EXPECT_EQ(out.run.processedPaths.size(), 12);
        for (int i = 0; i < audioFiles.size(); ++i) {
            SCOPED_TRACE(audioFiles[i].toStdString());
            const int expected = (i == 4 && !overwrite) ? 5 : 12;
            EXPECT_EQ(OurInteger(audioFiles[i], kMediaFileDataIDTotalTracks), expected);
            const QString trck = MutagenText(ReadTagsWithMutagen(audioFiles[i]), QStringLiteral("TRCK"));
            // Only the part after the slash is checked, since eleven of the files were made
            // without a track number.
            EXPECT_TRUE(trck.endsWith(QStringLiteral("/%1").arg(expected))) << trck.toStdString();
        }
    }
}

// Saving alone adds the ID3v1 tag, so the first run needs no expression. The tag is the last 128
// bytes of a file and begins with TAG, which is how both blocks look for it.
TEST_F(ConvertFilenamesTest, AnMP3WithoutID3v1GainsOneAndOneWithItKeepsItsKinds)
{
    const Tags tags{{QStringLiteral("title"), QStringLiteral("Tagged")},
                    {QStringLiteral("track"), QStringLiteral("7")}};
    {
        SCOPED_TRACE("without ID3v1, the preferred version unset");
        // An empty QVariant stands for a preference that is not set. In that state the 2.4 tag
        // must come out as 2.3.
        DefaultSetting unset(kDefaultID3TagVersionStringKey, QVariant());
        CaseFolder folder;
        const QString path = folder.file(QStringLiteral("plain.mp3"));
        ASSERT_TRUE(MakeFile(MediaKind::MP3v24, path, tags));
        const QString audio = AudioHash(path);
        ASSERT_FALSE(FileBytes(path).right(128).startsWith("TAG"));
        std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
        Outcome out;
        RunTool(prefs, &out);
        EXPECT_EQ(out.run.errors, 0) << out.log;
        const QByteArray bytes = FileBytes(path);
        const QByteArray v1 = bytes.right(128);
        // For a file under 128 bytes, right() gives a shorter array, so the size is asserted
        // before bytes 125 and 126 are read.
        ASSERT_EQ(v1.size(), 128);
        EXPECT_TRUE(v1.startsWith("TAG"));
        // In ID3v1.1 a zero at byte 125 marks byte 126 as the track number, here 7. The title
        // takes the 30 bytes from offset 3.
        EXPECT_EQ(v1[125], 0);
        EXPECT_EQ(uint8_t(v1[126]), 7);
        EXPECT_TRUE(v1.mid(3, 30).startsWith("Tagged"));
        const QVariantMap read = ReadTagsWithMutagen(path);
        EXPECT_EQ(read.value(QStringLiteral("id3version")).toList(), (QVariantList{2, 3, 0}));
        EXPECT_EQ(MutagenText(read, QStringLiteral("TIT2")), QStringLiteral("Tagged"));
        EXPECT_EQ(AudioHash(path), audio);
    }
    {
        SCOPED_TRACE("with ID3v1, the file's versions kept");
        DefaultSetting keepVersions(kDefaultID3TagVersionStringKey, 0);
        CaseFolder folder;
        const QString path = folder.file(QStringLiteral("both.mp3"));
        ASSERT_TRUE(MakeFile(MediaKind::MP3v24, path, tags));
        // With v1=2 mutagen creates an ID3v1 tag even where the file has none, and v2_version=4
        // keeps the other tag at 2.4.
        ASSERT_TRUE(MutagenEdit(path, QStringLiteral("ID3(path).save(v1=2, v2_version=4)")));
        ASSERT_TRUE(FileBytes(path).right(128).startsWith("TAG"));
        std::shared_ptr<MediaFileToolPreferences> prefs = Settings(folder.path());
        prefs->setSearchExpressionString(QStringLiteral(""));
        prefs->setReplaceExpressionString(QStringLiteral("%l=$_"));
        Outcome out;
        RunTool(prefs, &out);
        EXPECT_EQ(out.run.errors, 0) << out.log;
        const QByteArray bytes = FileBytes(path);
        EXPECT_TRUE(bytes.right(128).startsWith("TAG"));
        const QVariantMap read = ReadTagsWithMutagen(path);
        EXPECT_EQ(read.value(QStringLiteral("id3version")).toList(), (QVariantList{2, 4, 0}));
        EXPECT_EQ(MutagenText(read, QStringLiteral("TALB")), QStringLiteral("both"));
        EXPECT_EQ(OurText(path, kMediaFileDataIDAlbum), QStringLiteral("both"));
    }
}

TEST(ConvertFilenames, ToolBasics)
{
    std::shared_ptr<Tool> tool =
        Tool::mediaFileToolWithPreferences(MediaFileToolPreferences::mediaFileToolPreferences(), nullptr);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->skipFoldersDuringProcessing());
    EXPECT_TRUE(tool->prepTool());
    EXPECT_EQ(tool->className(), kClass);
    EXPECT_EQ(tool->friendlyName(), LocalizedString("kConvertNamesNameKey"));
    EXPECT_TRUE(HasLocalizedString(QStringLiteral("kConvertNamesNameKey")));
    // A default QString is null, so the calls below cover a missing pointer and a pointer to a
    // missing path.
    QString none;
    EXPECT_EQ(tool->processFile(nullptr), kPathErr);
    EXPECT_EQ(tool->processFile(&none), kPathErr);
}
