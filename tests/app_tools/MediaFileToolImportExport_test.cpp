// The Import/Export tool on real media files: playlists compared bytewise and read by ffprobe and
// configparser, tag data exported, removed by mutagen and imported again (per file and per
// folder), the archive read by plistlib, and the path rules of playlist lines.
#include "app/tools/MediaFileToolImportExport.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "support/PassThroughMount.h"
#include "support/QtPaths.h"
#include "tags/MediaFile.h"
#include "tests/app_tools/DataToolsTestSupport.h"
#include "tests/app_tools/ToolFileSupport.h"
#include "tests/support/NestedPropertyLists.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace korvane::test;

namespace
{

using Tool = MediaFileToolImportExport;

// Runs `script` with `python3 -c`, so the first of `arguments` is `sys.argv[1]` in the script. An
// uncaught exception in the script makes the interpreter exit with a status other than 0, which is
// why callers check `outStatus` before they trust the printed text.
QByteArray Python(const QByteArray& script, const QStringList& arguments, int* outStatus)
{
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(script)};
    args << arguments;
    return RunProgram(QStringLiteral("/usr/bin/python3"), args, outStatus);
}

// A tool over `source` with the action set; `configure` sets the rest.
std::shared_ptr<Tool> MakeTool(const QString& source, uint32_t action,
                               const std::function<void(Tool&)>& configure = {})
{
    // The `false` and 0 stand where the round-trip test passes `true` and an ID3 version option
    // for its imports. Tests that need those values call the factory themselves.
    auto tool = Tool::mediaFileToolImportExport(source, false, 0, nullptr);
    // A null tool is passed on to the caller untouched. The action is set before `configure` runs,
    // so a callback may still replace it.
    if (tool) {
        tool->setActionType(action);
        if (configure)
            configure(*tool);
    }
    return tool;
}

// One line per recorded file, its name and then its status number. The tests attach it to failed
// checks, since a bare error count does not tell which file went wrong.
std::string StatusList(const RecordingRun& run)
{
    std::string text;
    for (const auto& entry : run.statuses)
        text += entry.first.toStdString() + " " + std::to_string(entry.second) + "\n";
    return text;
}

// The tagged files are made once for the suite and the tests work on copies of them, because
// imports rewrite files in place. A test that changed a file of the store itself would change the
// input of the tests after it.
class ImportExportTest : public TaggedFileStoreTest
{
  protected:
    static void SetUpTestSuite()
    {
        // intro.mp3: 3:58 of audio, title Intro, artist Band.
        MakeStore({{"intro.mp3", {{"title", "Intro"}, {"artist", "Band"}}, 238.0},
                   {"orchestra.mp3", {{"albumartist", "Orchestra"}}},
                   {"odd.mp3", {{"title", "Hit\tSong\r\nTwo"}, {"artist", "A\nB"}}}});
    }
    // A new folder of the work area holding copies of shared files under new names.
    QString folderWith(const QString& name, const QList<QPair<QString, QString>>& files)
    {
        // Each pair is the name in the store and the name of the copy, so one file can appear
        // several times in a folder. `QFile::copy` does not replace an existing target, so a
        // folder name used again in the same work area would keep its earlier files.
        const QString folder = work_.filePath(name);
        QDir().mkpath(folder);
        for (const auto& file : files)
            QFile::copy(store_->filePath(file.first), folder + QLatin1Char('/') + file.second);
        return folder;
    }
};

// Runs a table of playlists and compares the whole output bytewise, so line ends, key order and
// the closing lines are all fixed here. The expected texts are built from the real paths and play
// time of the copies.
TEST_F(ImportExportTest, PlaylistsHoldExactlyTheirEntries)
{
    const QString music = folderWith(QStringLiteral("music"), {{"intro.mp3", "01 Intro.mp3"}});
    const QString intro = music + QStringLiteral("/01 Intro.mp3");
    const QString out = work_.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // One output file serves all the cases, so each run must replace what the run before left
    // there. The order of the table matters for this: the simple M3U comes after the longer
    // extended one and would show a left-over tail.
    const QString playlist = out + QStringLiteral("/list.m3u");

    // `errors` is the number of files the run should report as failed. `stopAfter` is set by the
    // last case alone, to 1, and keeps its default of 0 for the cases that run to their end.
    struct Case {
        const char* title;
        QString source;
        uint32_t action;
        QString expression;
        QByteArray expected;
        int errors;
        int stopAfter = 0;
    };
    // This file has an album artist but neither title nor artist, so a PLS title must fall back on
    // the band and on the file name with its extension: "Orchestra - 01 Intro.mp3".
    const QString orchestra = folderWith(QStringLiteral("orch"), {{"orchestra.mp3", "01 Intro.mp3"}});
    const QString empty = folderWith(QStringLiteral("empty"), {});
    // Two entries are needed to show a stop: after the first file the PLS must still get its
    // closing lines, with `NumberOfEntries=1` for what was written and not 2 for what was found.
    const QString two = folderWith(QStringLiteral("two"), {{"intro.mp3", "01 Intro.mp3"}, {"intro.mp3", "02 Intro.mp3"}});
    const QByteArray path = intro.toUtf8();
    // The play time as the tag library reads it (for this 3:58 file, 238 when the library reads
    // the stream's bit rate rather than that of its first, header-only frame).
    const QByteArray seconds = QByteArray::number(PlayTimeOf(intro));
    // Both the expected text and the tool's output depend on the play time, so a reading of 0
    // could match on both sides and prove nothing.
    ASSERT_GT(seconds.toInt(), 0);
    const QByteArray orchestraPath = (orchestra + QStringLiteral("/01 Intro.mp3")).toUtf8();
    // The expression "%" cannot be evaluated, so that case expects the plain tag title "Intro" in
    // place of "Band - Intro" and one error, while the path line is still written. The folders
    // without audio show what belongs to the format itself: nothing for a simple M3U, the header
    // line for an extended one, header and count for a PLS.
    const QList<Case> cases = {
        {"extended M3U", music, Tool::kActionExtendedM3U, "%a - %t",
         "#EXTM3U\r\n#EXTINF:" + seconds + ",Band - Intro\r\n" + path + "\r\n", 0},
        {"PLS", music, Tool::kActionPLS, {},
         "[playlist]\r\nFile1=" + path + "\r\nTitle1=Band - Intro\r\nLength1=" + seconds + "\r\nNumberOfEntries=1\r\nVersion=2\r\n", 0},
        {"PLS title from the band and the file name", orchestra, Tool::kActionPLS, {},
         "[playlist]\r\nFile1=" + orchestraPath +
             "\r\nTitle1=Orchestra - 01 Intro.mp3\r\nLength1=" +
             QByteArray::number(PlayTimeOf(orchestra + QStringLiteral("/01 Intro.mp3"))) +
             "\r\nNumberOfEntries=1\r\nVersion=2\r\n",
         0},
        {"a failed expression lists the file and counts an error", music, Tool::kActionExtendedM3U, "%",
         "#EXTM3U\r\n#EXTINF:" + seconds + ",Intro\r\n" + path + "\r\n", 1},
        {"simple M3U, written after a longer playlist", music, Tool::kActionSimpleM3U, {}, path + "\r\n", 0},
        {"simple M3U of a folder without audio", empty, Tool::kActionSimpleM3U, {}, "", 0},
        {"extended M3U of a folder without audio", empty, Tool::kActionExtendedM3U, "%t", "#EXTM3U\r\n", 0},
        {"PLS of a folder without audio", empty, Tool::kActionPLS, {}, "[playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n", 0},
        {"PLS of a run stopped after its first file", two, Tool::kActionPLS, {},
         "[playlist]\r\nFile1=" + (two + QStringLiteral("/01 Intro.mp3")).toUtf8() + "\r\nTitle1=Band - Intro\r\nLength1=" +
             seconds + "\r\nNumberOfEntries=1\r\nVersion=2\r\n",
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto tool = MakeTool(c.source, c.action, [&](Tool& t) {
            t.setExportArchiveOutputDirectory(out);
            // The name stays `list.m3u` for the PLS cases too, which shows that the tool takes a
            // given name as it is and does not fit the extension to the action.
            t.setExportFolderArchiveName(QStringLiteral("list.m3u"));
            t.setPathSeparatorOption(Tool::kSeparatorSlash);
            t.setExpressionString(c.expression);
        });
        ASSERT_TRUE(tool);
        RecordingRun run;
        run.stopAfter = c.stopAfter;
        ASSERT_TRUE(run.run(tool, true));
        // Comparing the complete file also catches bytes left behind by an earlier case, which a
        // search for the expected lines would miss.
        EXPECT_EQ(ReadWholeFile(playlist), c.expected);
        EXPECT_EQ(run.errors, c.errors);
    }
}

// Checks the playlists from a reader's side: ffprobe must open what the M3U lines name, and
// configparser must accept the PLS. The folder holds the awkward inputs, namely a name that starts
// with "#", tags with line ends and a file in a subfolder.
TEST_F(ImportExportTest, PlaylistReadersFindEveryEntry)
{
    const QString folder = folderWith(QStringLiteral("readers"), {{"intro.mp3", "01 Intro.mp3"},
                                                                 {"odd.mp3", "#1 Hit.mp3"},
                                                                 {"orchestra.mp3", "Plain.mp3"}});
    // The file one level down makes the relative variants write a path with a folder in it, and it
    // brings the expected number of entries to four: three in the folder and one below it.
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QFile::copy(store_->filePath(QStringLiteral("odd.mp3")), folder + QStringLiteral("/sub/Deep.mp3"));

    struct Variant {
        uint32_t action;
        uint32_t relativity;
    };
    // Both M3U kinds run with absolute and with relative paths. The relative ones are the harder
    // test for "#1 Hit.mp3", since its line would start with "#" if the name stood there bare.
    const Variant variants[] = {{Tool::kActionSimpleM3U, Tool::kPathAbsolute},
                                {Tool::kActionSimpleM3U, Tool::kPathRelativeToOutputFolder},
                                {Tool::kActionExtendedM3U, Tool::kPathAbsolute},
                                {Tool::kActionExtendedM3U, Tool::kPathRelativeToOutputFolder}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(testing::Message() << "action " << v.action << " relativity " << v.relativity);
        auto tool = MakeTool(folder, v.action, [&](Tool& t) {
            // With the output in the source folder the run comes across its own playlist while it
            // lists files. It must pass over it with `kSkipErr`, and the error count of 0 below
            // shows that such a skip is not counted as an error.
            t.setExportArchiveOutputDirectory(folder); // the playlist lies in the source folder
            t.setPathSeparatorOption(Tool::kSeparatorSlash);
            t.setPathRelativityOption(v.relativity);
            t.setExpressionString(QStringLiteral("%a - %t"));
        });
        RecordingRun run;
        ASSERT_TRUE(run.run(tool, true));
        EXPECT_EQ(run.errors, 0) << StatusList(run);
        EXPECT_EQ(run.statusOf(QStringLiteral("MyPlaylist.m3u")), kSkipErr);
        // Splitting at the line feed leaves the carriage return on each line, so the loop can
        // demand it and then cut it off. The end of the last line yields an empty piece, which is
        // passed over.
        const QList<QByteArray> lines = ReadWholeFile(folder + QStringLiteral("/MyPlaylist.m3u")).split('\n');
        int entries = 0;
        for (QByteArray line : lines) {
            if (line.isEmpty())
                continue;
            ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
            line.chop(1);
            // A reader takes a line starting with "#" as a comment or directive. An entry written
            // as "#1 Hit.mp3" would land here and fail the check, and it would also be missing
            // from the count of entries.
            if (line.startsWith('#')) {
                EXPECT_TRUE(line == "#EXTM3U" || line.startsWith("#EXTINF:")) << line.toStdString();
                continue;
            }
            ++entries;
            // `absoluteFilePath` returns an absolute path as it is and resolves a relative one
            // against the folder, which is also where the playlist lies. The same line therefore
            // serves both relativity variants.
            const QString resolved = QDir(folder).absoluteFilePath(QString::fromUtf8(line));
            // Starting at -1 keeps a program that never ran from looking like a success.
            int status = -1;
            RunProgram(QStringLiteral("/usr/bin/ffprobe"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), resolved}, &status);
            EXPECT_EQ(status, 0) << line.toStdString();
        }
        EXPECT_EQ(entries, 4);
    }

    // The last M3U would be a stranger in the folder for the next run, whose own playlist is named
    // `list.pls`, so it is removed first.
    QFile::remove(folder + QStringLiteral("/MyPlaylist.m3u"));
    auto pls = MakeTool(folder, Tool::kActionPLS, [&](Tool& t) {
        t.setExportArchiveOutputDirectory(folder);
        t.setExportFolderArchiveName(QStringLiteral("list.pls"));
        t.setPathSeparatorOption(Tool::kSeparatorSlash);
    });
    RecordingRun run;
    ASSERT_TRUE(run.run(pls, true));
    EXPECT_EQ(run.errors, 0) << StatusList(run);
    // `optionxform = str` keeps the case of the keys, which configparser would otherwise turn to
    // lower case so that no key started with "File". `strict=True` makes a repeated key an error,
    // and `interpolation=None` lets a percent sign in a path or title stand for itself.
    const QByteArray script = "import configparser, json, sys\n"
                              "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
                              "p.optionxform = str\n"
                              "p.read(sys.argv[1], encoding='utf-8')\n"
                              "s = p['playlist']\n"
                              "print(json.dumps({'count': int(s['NumberOfEntries']), 'version': s['Version'],\n"
                              "  'files': [s[k] for k in s if k.startswith('File')],\n"
                              "  'titles': [s[k] for k in s if k.startswith('Title')]}))\n";
    int status = -1;
    const QByteArray parsed = Python(script, {folder + QStringLiteral("/list.pls")}, &status);
    ASSERT_EQ(status, 0) << parsed.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(parsed).object();
    EXPECT_EQ(object.value(QStringLiteral("count")).toInt(), 4);
    EXPECT_EQ(object.value(QStringLiteral("files")).toArray().size(), 4);
    // Tab, carriage return and line feed each become one space. The title "Hit\tSong\r\nTwo"
    // therefore gives "Hit Song  Two" with two spaces before "Two", and the artist "A\nB" gives "A
    // B".
    EXPECT_TRUE(object.value(QStringLiteral("titles")).toArray().contains(QJsonValue(QStringLiteral("A B - Hit Song  Two"))))
        << parsed.toStdString();
}

// Separates three places where a failure can show: on the file's status while the run goes on, as
// a run that does not start, and on the tool's own status. Callers need the difference, since a
// run that never started has no file to report on.
TEST_F(ImportExportTest, UnlistablePathsAndFailedWritesAreReported)
{
    // A name holding a line end cannot stand on a playlist line.
    const QString folder = folderWith(QStringLiteral("bad"), {{"odd.mp3", "bad\nname.mp3"}});
    // No name is set, so the playlist would be called `MyPlaylist.m3u` even for the PLS action.
    // The check for its absence below relies on that default.
    auto tool = MakeTool(folder, Tool::kActionPLS, [&](Tool& t) {
        t.setExportArchiveOutputDirectory(work_.path());
        t.setPathSeparatorOption(Tool::kSeparatorSlash);
    });
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_EQ(run.statusOf(QStringLiteral("bad\nname.mp3")), kPathErr);
    // Its only file gave no entry: the run made no playlist.
    EXPECT_FALSE(QFileInfo::exists(work_.filePath(QStringLiteral("MyPlaylist.m3u"))));

    // A playlist in a folder that does not exist does not start.
    auto nowhere = MakeTool(folder, Tool::kActionSimpleM3U,
                            [&](Tool& t) { t.setExportArchiveOutputDirectory(work_.filePath(QStringLiteral("no/such"))); });
    // `run` returns false when the tool refuses to start, so there is no file status to look at
    // here.
    RecordingRun nowhereRun;
    EXPECT_FALSE(nowhereRun.run(nowhere, true));

    // An archive that cannot be written reports its status.
    const QString music = folderWith(QStringLiteral("arch"), {{"intro.mp3", "a.mp3"}});
    // The archive name carries a folder that does not exist below the source folder. In contrast
    // to the playlist above, the run does start, and the missing folder turns up as the status of
    // the file whose export needed the archive.
    auto archive = MakeTool(music, Tool::kActionExport, [&](Tool& t) {
        t.setOnlyCreateOneExportFilePerFolder(true);
        t.setExportFolderArchiveName(QStringLiteral("missing/MediaFileData.plist"));
    });
    RecordingRun archiveRun;
    ASSERT_TRUE(archiveRun.run(archive, true));
    EXPECT_EQ(archiveRun.statusOf(QStringLiteral("a.mp3")), dirNFErr);

    // A playlist on a full device: the entries and the closing lines report it.
    if (access("/dev/full", W_OK) == 0) {
        auto full = MakeTool(music, Tool::kActionSimpleM3U, [&](Tool& t) {
            // Folder `/dev` and name `full` join to the device's path. A simple M3U has no header,
            // so the start of the run writes nothing and the entry for a.mp3 is the first thing to
            // meet the full device.
            t.setExportArchiveOutputDirectory(QStringLiteral("/dev"));
            t.setExportFolderArchiveName(QStringLiteral("full"));
        });
        RecordingRun fullRun;
        ASSERT_TRUE(fullRun.run(full, true));
        EXPECT_EQ(fullRun.statusOf(QStringLiteral("a.mp3")), dskFulErr);

        // The start of a PLS cannot be written: the run does not start.
        auto fullPLS = MakeTool(music, Tool::kActionPLS, [&](Tool& t) {
            t.setExportArchiveOutputDirectory(QStringLiteral("/dev"));
            t.setExportFolderArchiveName(QStringLiteral("full"));
        });
        RecordingRun fullPLSRun;
        EXPECT_FALSE(fullPLSRun.run(fullPLS, true));
        // The refused start leaves its reason on the tool itself, because no file was taken up
        // that could carry it.
        EXPECT_EQ(fullPLS->status(), dskFulErr);

        // With a header-less simple playlist of no entries, the failure comes at the end.
        const QString none = folderWith(QStringLiteral("none"), {});
        // A simple M3U without entries is zero bytes long, so no write reaches the device. The run
        // starts, ends and keeps the status `noErr`.
        auto fullEnd = MakeTool(none, Tool::kActionSimpleM3U, [&](Tool& t) {
            t.setExportArchiveOutputDirectory(QStringLiteral("/dev"));
            t.setExportFolderArchiveName(QStringLiteral("full"));
        });
        RecordingRun fullEndRun;
        ASSERT_TRUE(fullEndRun.run(fullEnd, true));
        EXPECT_EQ(fullEnd->status(), noErr); // nothing to write, nothing failed
    }
}

// Follows the folder archive through export and import. Its keys are file names without their
// extension, and the cases show what that means for renamed files, for two files of one base name
// and for a folder visited twice.
TEST_F(ImportExportTest, FolderArchivesKeyFilesByCleanName)
{
    const QString a = folderWith(QStringLiteral("A"), {{"intro.mp3", "a1.mp3"}, {"orchestra.mp3", "a2.mp3"}});
    const QString b = folderWith(QStringLiteral("B"), {{"intro.mp3", "b.mp3"}});
    const QString textOnly = folderWith(QStringLiteral("T"), {});
    WriteWholeFile(textOnly + QStringLiteral("/notes.txt"), "not audio");

    // No archive for a folder without audio files.
    auto none = MakeTool(textOnly, Tool::kActionNone);
    EXPECT_EQ(none->exportDataForContentsOfFolder(textOnly), noErr);
    EXPECT_FALSE(QFileInfo::exists(textOnly + QStringLiteral("/MediaFileData.plist")));

    // A folder met again after another folder is exported again: without overwriting, -6771.
    auto tool = Tool::mediaFileToolImportExport(a + QStringLiteral("/a1.mp3"), false, 0, nullptr);
    tool->addSourcePath(b + QStringLiteral("/b.mp3"));
    tool->addSourcePath(a + QStringLiteral("/a2.mp3"));
    tool->setActionType(Tool::kActionExport);
    tool->setOnlyCreateOneExportFilePerFolder(true);
    tool->setOverwriteExistingFiles(false);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_EQ(run.statusOf(QStringLiteral("a1.mp3")), noErr);
    EXPECT_EQ(run.statusOf(QStringLiteral("b.mp3")), noErr);
    EXPECT_EQ(run.statusOf(QStringLiteral("a2.mp3")), kAlreadyExistsErr);

    // A renamed file has no entry: -6727 and its tags stay.
    QFile::rename(a + QStringLiteral("/a1.mp3"), a + QStringLiteral("/renamed.mp3"));
    const QByteArray before = ReadWholeFile(a + QStringLiteral("/renamed.mp3"));
    // Overwriting of tag data is on, so unchanged bytes can only come from the missing entry and
    // not from a rule that keeps existing tags.
    auto import = MakeTool(a + QStringLiteral("/renamed.mp3"), Tool::kActionImportPerFolder,
                           [](Tool& t) { t.setOverwriteExistingData(true); });
    RecordingRun importRun;
    ASSERT_TRUE(importRun.run(import, true));
    EXPECT_EQ(importRun.statusOf(QStringLiteral("renamed.mp3")), kNotFoundErr);
    EXPECT_EQ(ReadWholeFile(a + QStringLiteral("/renamed.mp3")), before);

    // Song.mp3 and Song.m4a share the key Song: the one listed later (by name, Song.mp3) stays,
    // and both import it.
    const QString song = folderWith(QStringLiteral("S"), {{"intro.mp3", "Song.mp3"}});
    // The M4A gets a title of its own, "Other", so that the surviving entry tells which of the two
    // files wrote it. By name "Song.m4a" sorts before "Song.mp3", since "4" comes before "p".
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::M4A, song + QStringLiteral("/Song.m4a"),
                                    {{"title", "Other"}, {"artist", "Else"}}));
    auto exportSongs = MakeTool(song, Tool::kActionExport, [](Tool& t) { t.setOnlyCreateOneExportFilePerFolder(true); });
    RecordingRun exportRun;
    ASSERT_TRUE(exportRun.run(exportSongs, true));
    EXPECT_EQ(exportRun.errors, 0);
    const QByteArray script = "import plistlib, sys, json\n"
                              "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                              "print(json.dumps({k: d[k].get('kMediaFileDataIDTitle') for k in d}))\n";
    int status = -1;
    const QByteArray keys = Python(script, {song + QStringLiteral("/MediaFileData.plist")}, &status);
    ASSERT_EQ(status, 0);
    // Comparing the whole object shows two things at once: there is exactly one key for the two
    // files, and its title is that of the MP3.
    EXPECT_EQ(QJsonDocument::fromJson(keys).object(), QJsonObject({{QStringLiteral("Song"), QStringLiteral("Intro")}}))
        << keys.toStdString();
    auto importSongs = MakeTool(song, Tool::kActionImportPerFolder, [](Tool& t) { t.setOverwriteExistingData(true); });
    RecordingRun importSongsRun;
    ASSERT_TRUE(importSongsRun.run(importSongs, true));
    EXPECT_EQ(importSongsRun.errors, 0);
    // The key is the MP4 atom for the title. It held "Other" before the import, so "Intro" proves
    // that the M4A took the entry written from the MP3.
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(song + QStringLiteral("/Song.m4a")), QString::fromUtf8("\xC2\xA9nam")),
              QStringLiteral("Intro"));

    // A tool without an action opens every audio file and changes nothing.
    const QByteArray songBytes = ReadWholeFile(song + QStringLiteral("/Song.mp3"));
    // `setActionType` is left out on purpose, so this run shows the tool's initial action. It has
    // no errors, which means that the files could be opened, and the bytes are compared to show
    // that nothing was saved.
    auto idle = Tool::mediaFileToolImportExport(song, false, 0, nullptr);
    RecordingRun idleRun;
    ASSERT_TRUE(idleRun.run(idle, true));
    EXPECT_EQ(idleRun.errors, 0);
    EXPECT_EQ(ReadWholeFile(song + QStringLiteral("/Song.mp3")), songBytes);
    EXPECT_EQ(idle->friendlyName(), QStringLiteral("Import/Export"));
}

// Tag archives nested far past the reading limit (binary and XML, as the property list beside a
// file and as the folder archive) are refused as malformed before they are parsed: the run ends,
// each is reported once and no file changes. So are archives the disk does not read whole (reads
// failing with EIO or ENODATA, or ending before the file's size as a share gives a failed read),
// which are no missing archives: each is reported once, with the disk's words that name it, and a
// folder archive is the run's failure. Archives nested to the limit still import, and a property
// list beside a file that is a link is not followed.
TEST_F(ImportExportTest, ArchivesNestedTooDeepAreRefused)
{
    const PlistTextEntries title{{"kMediaFileDataIDTitle", "Deep Title"}};
    // Archives that import on a disk that reads them.
    const QByteArray soundList = NestedXMLPropertyList(1, {{"kMediaFileDataIDTitle", "Disk Title"}});
    // Both files have an entry here, so either would change if part of the archive were used. The
    // first 64 bytes end just inside the tag that opens song's entry: 21 for the XML declaration,
    // 21 for the plist tag, 6 for the dict and 15 for the key make 63.
    const QByteArray soundArchive =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>song</key><dict><key>kMediaFileDataIDTitle</key>"
        "<string>Disk Title</string></dict><key>other</key><dict><key>kMediaFileDataIDTitle</key>"
        "<string>Disk Title</string></dict></dict></plist>";
    // A folder archive whose entry for song.mp3 reaches the limit: the archive, the entry and
    // 510 arrays.
    const QByteArray archiveAtLimit =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>song</key><dict><key>kMediaFileDataIDTitle</key>"
        "<string>Deep Title</string><key>Nested</key>" +
        QByteArray("<array>").repeated(510) + "<integer>1</integer>" + QByteArray("</array>").repeated(510) +
        "</dict></dict></plist>";
    // One archive and the status it should give for song.mp3, or for the other file when a folder
    // archive is met there first. An unread folder archive gives `kReadErr`, while an unread list
    // beside a file gives `kParamErr`, the same status as a linked list, so there the log has to
    // tell the causes apart.
    struct Case {
        const char* name;
        bool perFolder;
        QByteArray archive;
        OSStatus expected;
        // Where the archive's reads fail with `diskError`, or end where it is 0 (-1: they do not).
        int64_t diskFailsPast = -1;
        int diskError = 0;
    } cases[] = {
        {"per file, binary 100000", false, NestedBinaryPropertyList(100000, title), kMalformedErr},
        {"per file, xml 1000000", false, NestedXMLPropertyList(1000000, title, false), kMalformedErr},
        {"per folder, binary 100000", true, NestedBinaryPropertyList(100000, {{"song", "x"}}), kMalformedErr},
        {"per folder, xml 1000000", true, NestedXMLPropertyList(1000000, {{"song", "x"}}, false), kMalformedErr},
        {"per file, binary 512", false, NestedBinaryPropertyList(512, title), noErr},
        {"per file, xml 512", false, NestedXMLPropertyList(512, title), noErr},
        {"per folder, xml 512", true, archiveAtLimit, noErr},
        {"per folder, reads failing with EIO", true, soundArchive, kReadErr, 0, EIO},
        {"per folder, reads failing with ENODATA past 64 bytes", true, soundArchive, kReadErr, 64, ENODATA},
        {"per folder, reads ending past 64 bytes", true, soundArchive, kReadErr, 64, 0},
        {"per file, reads failing with EIO", false, soundList, kParamErr, 0, EIO},
        {"per file, reads ending past 64 bytes", false, soundList, kParamErr, 64, 0},
    };
    // One capture serves the whole test. Each case remembers the length of the text before its run
    // and searches only what was added after it, so words from an earlier case cannot satisfy a
    // later one.
    EventLogCapture log;
    // The mounts stay until the end: the file catalogue knows items by device and inode, which a
    // later mount may take again.
    std::vector<std::unique_ptr<passthroughfs::PassThroughMount>> mounts;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("deep%1").arg(index++);
        // Two files, because the second one shows how far a bad archive reaches: per folder they
        // share it, per file each has its own list.
        QString folder = folderWith(name, {{"intro.mp3", "song.mp3"}, {"intro.mp3", "other.mp3"}});
        // The archive's disk: a pass-through of the folder whose reads of the archive fail.
        QString backing = folder;
        // The tool works through the mount while the test writes and compares through `backing`,
        // the plain folder underneath. Otherwise the test's own reads of the archive would fail as
        // well.
        if (c.diskFailsPast >= 0) {
            const std::filesystem::path here = work_.filePath(name + QStringLiteral("-disk")).toStdString();
            std::filesystem::create_directory(here);
            const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(here);
            // `MakeMountFolders` has already made a `root` folder. It is removed so that the
            // prepared folder can be moved into its place and become what the mount shows.
            std::filesystem::remove(here / "root");
            std::filesystem::rename(folder.toStdString(), here / "root");
            backing = Q(here / "root");
            passthroughfs::Options options =
                passthroughfs::Options::FailingOrEndingReadsPast(c.diskError, c.diskFailsPast);
            const std::string archiveName = c.perFolder ? "MediaFileData.plist" : "song.plist";
            // Only the archive under test fails. The audio files and `other.plist` are read
            // normally, so an error can be traced to the one file. The name is captured by value,
            // since the mount outlives this block.
            options.failing = [archiveName](const std::string& n) { return n == archiveName; };
            mounts.push_back(std::make_unique<passthroughfs::PassThroughMount>(here / "root", mountPoint, options));
            // Skipping leaves the test body at once. The seven cases that need no mount come first
            // in the table and have run by then, while the link check after the loop is not
            // reached.
            if (!mounts.back()->mounted())
                GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
            folder = Q(mountPoint);
        }
        const QString archivePath =
            folder + (c.perFolder ? QStringLiteral("/MediaFileData.plist") : QStringLiteral("/song.plist"));
        // Cuts the folder off the front of the archive's path and puts the rest behind `backing`.
        // Without a mount the two folders are the same, so the result is `archivePath` again.
        const QString backingArchive = backing + archivePath.mid(folder.size());
        ASSERT_TRUE(WriteWholeFile(backingArchive, c.archive));
        // Per file, the other file has a sound property list of its own and is imported.
        if (!c.perFolder) {
            ASSERT_TRUE(WriteWholeFile(backing + QStringLiteral("/other.plist"),
                                       NestedXMLPropertyList(1, {{"kMediaFileDataIDTitle", "Other Title"}})));
        }
        const QByteArray before = ReadWholeFile(backing + QStringLiteral("/song.mp3"));
        const QByteArray otherBefore = ReadWholeFile(backing + QStringLiteral("/other.mp3"));
        // With overwriting on, the title "Intro" that the file already has cannot be the reason
        // for an import that changes nothing.
        auto tool = MakeTool(folder, c.perFolder ? Tool::kActionImportPerFolder : Tool::kActionImportPerFile,
                             [](Tool& t) { t.setOverwriteExistingData(true); });
        RecordingRun run;
        const qsizetype logBefore = log.text().size();
        ASSERT_TRUE(run.run(tool, true));
        EXPECT_TRUE(run.ended);
        if (c.expected != noErr) {
            // One report: the file that met the archive. Per folder the other file is left as it
            // was; per file it is imported from its own property list.
            EXPECT_EQ(run.errors, 1) << StatusList(run);
            const int songStatus = run.statusOf(QStringLiteral("song.mp3"));
            const int otherStatus = run.statusOf(QStringLiteral("other.mp3"));
            QString failed = folder + QStringLiteral("/song.mp3");
            if (c.perFolder) {
                // Which file meets the archive first depends on the order in which the folder is
                // listed, so both outcomes are accepted. The file without the report has `noErr`,
                // and the byte comparisons show that it was not given tags from the archive
                // either.
                EXPECT_TRUE((songStatus == c.expected && otherStatus == noErr) ||
                            (songStatus == noErr && otherStatus == c.expected))
                    << StatusList(run);
                EXPECT_EQ(ReadWholeFile(backing + QStringLiteral("/other.mp3")), otherBefore);
                if (otherStatus != noErr)
                    failed = folder + QStringLiteral("/other.mp3");
            } else {
                EXPECT_EQ(songStatus, c.expected) << StatusList(run);
                EXPECT_EQ(otherStatus, noErr) << StatusList(run);
                // The list of the other file is sound, so its title must arrive. One bad list ends
                // the work on its own file and not the run.
                EXPECT_EQ(
                    MutagenText(ReadTagsWithMutagen(backing + QStringLiteral("/other.mp3")), QStringLiteral("TIT2")),
                    QStringLiteral("Other Title"));
            }
            EXPECT_EQ(ReadWholeFile(backing + QStringLiteral("/song.mp3")), before);
            // Refusing an archive must not replace, shorten or repair it.
            EXPECT_EQ(ReadWholeFile(backingArchive), c.archive);
            // The expected sentence is filled by one `arg` call with four values, which replaces
            // the places in a single pass, so a "%1" inside a path would not be taken for a place.
            // The cause comes from `LocalizedString`, so the check follows the wording of the
            // string table.
            if (c.diskFailsPast >= 0) {
                // The disk's words name the archive; a folder archive fails the run.
                const QString words = QStringLiteral("] Why %1 failed: %2 '%3' could not be read: %4")
                                          .arg(failed,
                                               c.perFolder ? QStringLiteral("Its folder's tag archive")
                                                           : QStringLiteral("Its property list"),
                                               archivePath, LocalizedString("kStatusCauseReadFailedKey"));
                EXPECT_TRUE(log.text().mid(logBefore).contains(words))
                    << log.text().mid(logBefore).toStdString() << "\nwanted: " << words.toStdString();
                // A folder archive concerns the whole run, so its failure must also be the final
                // status. Per file the other file went through, and the final status is left
                // unchecked.
                if (c.perFolder) {
                    EXPECT_EQ(run.finalStatus, c.expected);
                }
            }
            continue;
        }
        EXPECT_EQ(run.statusOf(QStringLiteral("song.mp3")), noErr) << StatusList(run);
        // These are the cases at exactly 512 levels. The title proves that the list was used,
        // which `noErr` alone would not show, as the unchanged file of a failed folder archive has
        // that status too.
        EXPECT_EQ(MutagenText(ReadTagsWithMutagen(folder + QStringLiteral("/song.mp3")), QStringLiteral("TIT2")),
                  QStringLiteral("Deep Title"));
    }

    // The property list beside a file is a link to one elsewhere: it is not followed.
    const QString elsewhere = folderWith(QStringLiteral("elsewhere"), {});
    ASSERT_TRUE(WriteWholeFile(elsewhere + QStringLiteral("/tags.plist"), NestedXMLPropertyList(1, title)));
    const QString linked = folderWith(QStringLiteral("linked"), {{"intro.mp3", "song.mp3"}});
    // The link's target is a sound list with a title to import, so the link itself is the only
    // thing that can keep the tags from changing. The assertion makes sure that a link was made,
    // because a missing list would also leave the file as it was.
    ASSERT_EQ(symlink(NativePathBytes(elsewhere + QStringLiteral("/tags.plist")).constData(),
                      NativePathBytes(linked + QStringLiteral("/song.plist")).constData()),
              0);
    const QByteArray before = ReadWholeFile(linked + QStringLiteral("/song.mp3"));
    auto tool = MakeTool(linked, Tool::kActionImportPerFile, [](Tool& t) { t.setOverwriteExistingData(true); });
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_EQ(run.statusOf(QStringLiteral("song.mp3")), kParamErr) << StatusList(run);
    EXPECT_EQ(ReadWholeFile(linked + QStringLiteral("/song.mp3")), before);
    // The log says why, of the link.
    EXPECT_TRUE(log.contains(
        QStringLiteral("Why %1/song.mp3 failed: Its property list '%1/song.plist' is a symbolic link").arg(linked)))
        << log.text().toStdString();
}

// Title, artist, album, year, track and total, genre, comment and the cover's md5 as mutagen
// reads them, whatever the tag kind calls them.
QMap<QString, QString> Semantic(const QVariantMap& read)
{
    const QVariantMap tags = read.value(QStringLiteral("tags")).toMap();
    // Tries the keys in the order given and returns the first value of the first one that has any,
    // or an empty string. Earlier keys win, so a file with both TDRC and TYER is judged by TDRC.
    auto first = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
                if (it.key() == QString::fromUtf8(key) && !it.value().toList().isEmpty())
                    return it.value().toList().first().toString();
            }
        }
        return QString();
    };
    // The literal is split after `\xA9` because a hex escape in C++ runs on as long as hex digits
    // follow, and the "c" of "cmt" is one. The names starting with "A", "a" and "d" below are
    // split for the same reason, while "nam" and "gen" need no split.
    QString comment = first({"\xC2\xA9" "cmt", "COMMENT", "DESCRIPTION"});
    // Mutagen keys an ID3 comment by description and language as well, such as "COMM::eng", so an
    // exact name would not find it. The loop runs only while no comment has been found under the
    // other names.
    for (auto it = tags.cbegin(); comment.isEmpty() && it != tags.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("COMM")))
            comment = it.value().toList().value(0).toString();
    }
    // ID3 keeps number and total in one value, "3/12", while Vorbis comments keep them in two.
    // Joining "3" and "12" gives the same "3/12", and a value that already has a slash is left as
    // it is.
    QString track = first({"TRCK", "trkn", "TRACKNUMBER"});
    const QString total = first({"TRACKTOTAL", "TOTALTRACKS"});
    if (!total.isEmpty() && !track.contains(QLatin1Char('/')))
        track += QLatin1Char('/') + total;
    // The picture is compared by its checksum, and only the first one counts. A file without
    // pictures gives an empty string, which the round-trip test uses to tell the kinds with
    // artwork from the others.
    QString cover;
    const QVariantList pictures = read.value(QStringLiteral("pictures")).toList();
    if (!pictures.isEmpty())
        cover = pictures.first().toMap().value(QStringLiteral("md5")).toString();
    // Of the date only the first four characters count, so "2001-05-04" and "2001" are the same
    // year here.
    return {{"title", first({"TIT2", "\xC2\xA9nam", "TITLE"})},
            {"artist", first({"TPE1", "\xC2\xA9" "ART", "ARTIST"})},
            {"album", first({"TALB", "\xC2\xA9" "alb", "ALBUM"})},
            {"year", first({"TDRC", "TYER", "\xC2\xA9" "day", "DATE"}).left(4)},
            {"track", track},
            {"genre", first({"TCON", "\xC2\xA9gen", "GENRE"})},
            {"comment", comment},
            {"cover", cover}};
}

// A tool asked to stop as soon as it takes up song.mp3, before its work on the file begins.
class StoppedAtTheSong : public Tool
{
  public:
    // The stop is requested before the base method starts, so the archive has not yet been read
    // for this file when the request is made. Matching with the leading slash keeps names that
    // merely end in "song.mp3" from triggering it.
    int processFile(QString* path) override
    {
        if (path->endsWith(QStringLiteral("/song.mp3")))
            stop();
        return Tool::processFile(path);
    }
};

// A stop ends the reading of a large folder archive: the file whose entry comes last in it is
// left as it was, and the run ends.
TEST_F(ImportExportTest, AStopEndsTheReadingOfALargeArchive)
{
    // The entry for song comes after 300000 others, so its title can be found only by reading the
    // archive to its end. If the stop were ignored, the import would succeed and the title would
    // become "Imported".
    const QString folder = folderWith(QStringLiteral("large"), {{"intro.mp3", "song.mp3"}});
    QByteArray archive = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < 300000; ++i)
        archive += "<key>other " + QByteArray::number(i) +
                   ".mp3</key><dict><key>kMediaFileDataIDTitle</key><string>Other</string></dict>\n";
    archive += "<key>song</key><dict><key>kMediaFileDataIDTitle</key><string>Imported</string></dict>\n"
               "</dict>\n</plist>\n";
    ASSERT_TRUE(WriteWholeFile(folder + QStringLiteral("/MediaFileData.plist"), archive));
    const QByteArray before = ReadWholeFile(folder + QStringLiteral("/song.mp3"));

    // The factory makes a plain tool, so the subclass is built directly and given its source with
    // `addSourcePath`.
    auto tool = std::make_shared<StoppedAtTheSong>();
    ASSERT_EQ(tool->addSourcePath(folder), noErr);
    tool->setActionType(Tool::kActionImportPerFolder);
    tool->setOverwriteExistingData(true);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_TRUE(run.ended);
    // The status has to be `kCanceledErr` and not `kNotFoundErr`: a reading that was broken off
    // says nothing about whether the file has an entry.
    EXPECT_EQ(run.statusOf(QStringLiteral("song.mp3")), kCanceledErr) << StatusList(run);
    EXPECT_EQ(ReadWholeFile(folder + QStringLiteral("/song.mp3")), before);
}

// Sends five kinds of media file through export, removal of their tags and import, once with a
// list per file and once with one archive per folder. Mutagen reads the tags before and after, so
// the tool is not checked by its own reader.
TEST_F(ImportExportTest, TagDataSurvivesExportRemovalAndImport)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 30));
    const QString cover = work_.filePath(QStringLiteral("cover.jpg"));
    ASSERT_TRUE(image.save(cover, "JPEG"));

    // `artwork` tells whether the preparing script puts a cover into the file. It does so for the
    // ID3 and MP4 kinds and not for FLAC and Ogg.
    struct Kind {
        MediaKind kind;
        const char* name;
        uint32_t tagOption; // the ID3 version to write back
        bool artwork;
    };
    // The base names all differ, which the test needs: exported lists and archive keys drop the
    // extension, so two files of one base name would share their data.
    const Kind kinds[] = {{MediaKind::MP3v23, "v23.mp3", 0x08, true},
                          {MediaKind::MP3v24, "v24.mp3", 0x80, true},
                          {MediaKind::M4A, "aac.m4a", 0, true},
                          {MediaKind::FLAC, "lossless.flac", 0, false},
                          {MediaKind::Ogg, "vorbis.ogg", 0, false}};
    // The branches tell MP4 by its class and Vorbis comments by the lack of a `version` on the
    // tags; the rest is ID3. The comment is moved from a TXXX frame to a real COMM frame. Saving
    // with the tag's own minor version matters, because mutagen would otherwise write ID3v2.4 and
    // the v2.3 case would be lost.
    const QByteArray addCover =
        "import sys, mutagen\n"
        "from mutagen.id3 import APIC\n"
        "from mutagen.mp4 import MP4Cover\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "from mutagen.id3 import COMM\n"
        "f = mutagen.File(sys.argv[1])\n"
        "if type(f).__name__ == 'MP4':\n"
        "    f.tags['covr'] = [MP4Cover(data, imageformat=MP4Cover.FORMAT_JPEG)]\n"
        "    f.save()\n"
        "elif not hasattr(f.tags, 'version'):\n"
        "    f['TRACKNUMBER'] = '3'\n"
        "    f['TRACKTOTAL'] = '12'\n"
        "    f['TOTALTRACKS'] = '12'\n"
        "    f.save()\n"
        "else:\n"
        "    f.tags.delall('TXXX:comment')\n"
        "    f.tags.add(COMM(encoding=3, lang='eng', desc='', text='Nice one'))\n"
        "    f.tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=data))\n"
        "    f.save(v2_version=f.tags.version[1])\n";
    // FLAC pictures lie outside the Vorbis comment, so deleting the tags would leave them in place
    // and they are cleared first. MP4 tags are emptied and saved, the other kinds lose their tags
    // as a whole.
    const QByteArray removeTags = "import sys, mutagen\n"
                                  "for p in sys.argv[1:]:\n"
                                  "    f = mutagen.File(p)\n"
                                  "    if hasattr(f, 'clear_pictures'):\n"
                                  "        f.clear_pictures()\n"
                                  "        f.save()\n"
                                  "    if type(f).__name__ == 'MP4':\n"
                                  "        f.tags.clear()\n"
                                  "        f.save()\n"
                                  "    else:\n"
                                  "        f.delete()\n";

    // The originals, made once; each mode works on copies.
    const QString originals = work_.filePath(QStringLiteral("originals"));
    QDir().mkpath(originals);
    // What the files hold before any export, by file name. The expected tags are read back with
    // mutagen instead of being taken from the input, so both sides of the later comparison went
    // through the same conversion.
    QMap<QString, QMap<QString, QString>> expected;
    QMap<QString, QString> audio;
    for (const Kind& k : kinds) {
        const QString path = originals + QLatin1Char('/') + k.name;
        QMap<QString, QString> tags = DefaultMediaTags();
        tags.insert(QStringLiteral("comment"), QStringLiteral("Nice one"));
        ASSERT_TRUE(MakeTaggedMediaFile(k.kind, path, tags));
        int status = -1;
        Python(addCover, {path, cover}, &status);
        ASSERT_EQ(status, 0) << k.name;
        expected.insert(k.name, Semantic(ReadTagsWithMutagen(path)));
        // The checksum is taken over the decoded audio, not the file, since rewriting tags changes
        // the file's bytes but must leave the sound alone.
        audio.insert(k.name, DecodedAudioMD5(path));
        // Without these checks a reader that found nothing would give empty values before and
        // after, and the round trip would pass on nothing.
        EXPECT_EQ(expected[k.name].value("title"), QStringLiteral("Test Title")) << k.name;
        EXPECT_EQ(expected[k.name].value("comment"), QStringLiteral("Nice one")) << k.name;
        EXPECT_EQ(expected[k.name].value("cover").isEmpty(), !k.artwork) << k.name;
    }

    // Each mode starts from fresh copies in a folder of its own, so lists written by the first
    // mode cannot feed the imports of the second.
    for (bool perFolder : {false, true}) {
        SCOPED_TRACE(perFolder ? "per folder" : "per file");
        const QString folder = work_.filePath(perFolder ? QStringLiteral("rt-folder") : QStringLiteral("rt-file"));
        QDir().mkpath(folder);
        QStringList paths;
        for (const Kind& k : kinds) {
            const QString path = folder + QLatin1Char('/') + k.name;
            ASSERT_TRUE(QFile::copy(originals + QLatin1Char('/') + k.name, path));
            paths << path;
        }

        // Artwork has to be asked for. Without it the covers would not come back after their
        // removal, and the comparison at the end includes them.
        auto exporter = MakeTool(folder, Tool::kActionExport, [&](Tool& t) {
            t.setOnlyCreateOneExportFilePerFolder(perFolder);
            t.setExportArtwork(true);
        });
        RecordingRun exportRun;
        ASSERT_TRUE(exportRun.run(exporter, true));
        EXPECT_EQ(exportRun.errors, 0);

        // plistlib reads what was written, with its header.
        const QByteArray script =
            "import plistlib, sys, json\n"
            "out = []\n"
            "for p in sys.argv[1:]:\n"
            "    d = plistlib.load(open(p, 'rb'))\n"
            "    items = list(d.values()) if 'kMediaFileDataExportKey' not in d else [d]\n"
            "    out += [i.get('kMediaFileDataExportKey') for i in items]\n"
            "print(json.dumps(out))\n";
        QStringList plists;
        if (perFolder) {
            plists << folder + QStringLiteral("/MediaFileData.plist");
        } else {
            // `completeBaseName` cuts off the last extension, so "v23.mp3" has its list in
            // "v23.plist" beside it.
            for (const QString& path : paths)
                plists << QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                              QStringLiteral(".plist");
        }
        int status = -1;
        const QByteArray headers = Python(script, plists, &status);
        ASSERT_EQ(status, 0) << headers.toStdString();
        const QJsonArray headerList = QJsonDocument::fromJson(headers).array();
        // Five in both modes: five lists with one header each, or one archive whose five entries
        // each carry the header. The script tells the two apart by whether the header key stands
        // at the top level.
        EXPECT_EQ(headerList.size(), 5);
        for (const QJsonValue& header : headerList)
            EXPECT_EQ(header.toString(), QStringLiteral("KORVANE MEDIA FILE DATA EXPORT"));

        Python(removeTags, paths, &status);
        ASSERT_EQ(status, 0);
        // Makes sure that the tags are really gone, so whatever is found after the import must
        // have come from the exported data.
        for (const QString& path : paths)
            EXPECT_TRUE(Semantic(ReadTagsWithMutagen(path)).value("title").isEmpty()) << path;

        for (const Kind& k : kinds) {
            const QString path = folder + QLatin1Char('/') + k.name;
            // Files are imported one at a time because the ID3 version to write belongs to the
            // tool and differs between the two MP3 files.
            auto importer = Tool::mediaFileToolImportExport(path, true, k.tagOption, nullptr);
            importer->setActionType(perFolder ? Tool::kActionImportPerFolder : Tool::kActionImportPerFile);
            importer->setOverwriteExistingData(true);
            RecordingRun importRun;
            ASSERT_TRUE(importRun.run(importer, true));
            EXPECT_EQ(importRun.errors, 0) << k.name;
            EXPECT_EQ(Semantic(ReadTagsWithMutagen(path)), expected[k.name]) << k.name;
            // An empty checksum on both sides would compare equal, so a failed decoding is ruled
            // out first.
            EXPECT_FALSE(audio[k.name].isEmpty()) << k.name;
            EXPECT_EQ(DecodedAudioMD5(path), audio[k.name]) << k.name;
        }
    }
}

// Checks the function that writes the path of a playlist line, with paths that need not exist. It
// is called without a tool, so the result depends on its arguments alone.
TEST(ImportExportPaths, PlaylistLinesFollowTheirOptions)
{
    // In the rows, relativity 0 keeps the whole path, 1 makes it relative to `folder` and 3 keeps
    // the file name only. Separator 0 writes backslashes, 1 colons and 2 slashes.
    struct Row {
        const char* path;
        uint32_t relativity;
        const char* prefix;
        int8_t separator;
        const char* folder;
        bool keepVolumes;
        const char* expected;
    };
    // The folder matches by whole components, so "/Music/AB" is not inside "/Music/A", and
    // "/VolumesX" keeps its name. A prefix takes the place of the folder and its slash, so
    // "/Share" gives "/ShareAlbum/x.mp3", while "/Share/" keeps the names apart. A line that would
    // start with "#" gets "./", ".\" or ":" in front, depending on the separator.
    const Row rows[] = {
        {"/Music/A/x.mp3", 1, "", 2, "/Music/A", false, "x.mp3"},
        {"/Music/A/x.mp3", 1, "", 2, "/Music/A/", false, "x.mp3"},
        {"/Music/A/x.mp3", 1, "", 2, "/Music//A", false, "x.mp3"},
        {"/Music/AB/x.mp3", 1, "", 2, "/Music/A", false, "/Music/AB/x.mp3"},
        {"/Music/A/B/x.mp3", 1, "", 0, "/Music/A", false, "B\\x.mp3"},
        {"/Music/Album/x.mp3", 1, "/Share", 2, "/Music", false, "/ShareAlbum/x.mp3"},
        {"/Music/Album/x.mp3", 1, "/Share/", 1, "/Music", false, ":Share:Album:x.mp3"},
        {"/Volumes/Disk/Music/a.mp3", 0, "", 2, "", false, "/Disk/Music/a.mp3"},
        {"/Volumes/Disk/Music/a.mp3", 0, "", 2, "", true, "/Volumes/Disk/Music/a.mp3"},
        {"/VolumesX/a.mp3", 0, "", 2, "", false, "/VolumesX/a.mp3"},
        {"/Volumes/Disk/a.mp3", 0, "", 0, "", false, "\\Disk\\a.mp3"},
        {"/Music/a.mp3", 3, "", 1, "", false, "a.mp3"},
        {"/Music/#1 Hit.mp3", 3, "", 2, "", false, "./#1 Hit.mp3"},
        {"/Music/#1 Hit.mp3", 3, "", 0, "", false, ".\\#1 Hit.mp3"},
        {"/Music/#1 Hit.mp3", 3, "", 1, "", false, ":#1 Hit.mp3"},
        {"/Music/#1 Hit.mp3", 1, "", 2, "/Music", false, "./#1 Hit.mp3"},
        {"/M\xC3\xBCsic/a.mp3", 0, "", 1, "", false, ":M\xC3\xBCsic:a.mp3"},
    };
    for (const Row& row : rows) {
        // The line is compared as bytes, so the row with "ü" also fixes the encoding as UTF-8.
        const QByteArray line = Tool::getProperPathLocationForMediaWrapper(
            nullptr, QString::fromUtf8(row.path), row.relativity, QString::fromUtf8(row.prefix), row.separator,
            QString::fromUtf8(row.folder), row.keepVolumes);
        EXPECT_EQ(line, QByteArray(row.expected)) << row.path << " in " << row.folder;
    }
}

} // namespace
