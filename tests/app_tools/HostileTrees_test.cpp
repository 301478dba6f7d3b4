// The batch tools on trees a hostile user prepared: a named pipe among the music, links that lead
// out of the folders being worked on, nowhere or round in a loop, outputs whose names are links,
// and sources of one run that would be each other's outputs. Every tool finishes its run, reports
// what it passed over and leaves everything outside its folders as it was.
#include "ToolTestSupport.h"
#include "engine/NativePaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tools/AudioConverter.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolConvertFilenamesToData.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "engine/MediaFileToolPreferences.h"
#include "support/SmallDisk.h"
#include "tags/FileUpdate.h"

using namespace korvane::test;

namespace
{

// The kind MakeMedia gets for the music files in these cases, except where a case needs a second
// format (WAV or FLAC) beside it.
const MediaKind kMP3 = MediaKind::MP3v24;

// Gives each file the same album, "Album", whatever the title.
// NamesThatAreNotUtf8AreHandledByTheirOwnBytes depends on that: the Organizer sorting by album
// puts its files into out/Album, where the case looks for them.
Tags Titled(const QString& title)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("album"), QStringLiteral("Album")}};
}

// The target is stored exactly as given and need not exist. A relative one is resolved from the
// folder that holds the link, so "loop.mp3" placed at src/loop.mp3 points to itself and ".."
// placed at src/sub/up points to src. An existing entry at `path` is not replaced: symlink fails
// and the result is false.
bool Link(const QString& target, const QString& path)
{
    return symlink(NativePathBytes(target).constData(), NativePathBytes(path).constData()) == 0;
}

// The status the run gave the entry whose path ends with `tail` (-1 when it had none).
int StatusOf(const RecordingRun& run, const QString& tail)
{
    // Reads `paths` and `statuses` as parallel lists, and the first match wins. Callers pass the
    // tail with its slash: "/song.mp3" cannot match a file called "my-song.mp3".
    for (int i = 0; i < run.paths.size(); ++i)
        if (run.paths[i].endsWith(tail))
            return run.statuses[i];
    // Differs from the 0 of a handled file, so an entry the run never listed cannot pass for a
    // success.
    return -1;
}

// Names each file after its title: a.mp3 with the title "First" becomes First.mp3, which the link
// cases look for afterwards. Cases that use these settings must therefore give the files of one
// folder different titles.
std::shared_ptr<MediaFileToolPreferences> RenamerSettings(const QString& source)
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(source);
    prefs->setSearchExpressionString(QStringLiteral("%t"));
    prefs->setOptions(0);
    prefs->setLeadingZeroType(0);
    prefs->setExtensionHandlingType(2);
    return prefs;
}

// Takes the title from the file name: "(.*)" captures the name without its extension and "%t=$1"
// writes the capture as the title, so z.mp3 gets the title "z". The files made here already have a
// title, which is why the merge flag has to be the overwriting one; the link cases check that
// "Last" gave way to "z".
std::shared_ptr<MediaFileToolPreferences> ConvertSettings(const QString& source)
{
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(source);
    prefs->setOptions(0);
    prefs->setFileMergeFlags(kMediaFileMergeOverwrite);
    prefs->setAutoResolveAliases(true);
    prefs->setSearchExpressionString(QStringLiteral("(.*)"));
    prefs->setReplaceExpressionString(QStringLiteral("%t=$1"));
    return prefs;
}

} // namespace

// Runs the batch tools over prepared folders and checks three things afterwards: the status
// recorded for each entry, the log's text, and the files inside and outside the working folders.
// Cases build their tree with folder(), MakeMedia and Link, hand a tool to a RecordingRun and
// compare listings or bytes taken before and after. The suite is instantiated for both values of
// Bool(), and most cases pass threaded() on to the run. Cases with a named pipe among the sources
// go through runBesidePipe instead, which needs the test's own thread free to release a blocked
// tool.
class HostileTreesTest : public ToolTest
{
  protected:
    // Runs the tool on its own thread. A run held up by the pipe (a tool that opened it) is let go
    // by opening the pipe's other end, so that the test ends, and counts as a failure.
    bool runBesidePipe(RecordingRun* run, const std::shared_ptr<MediaFileTool>& tool, const QString& pipe)
    {
        // Asks for a run on another thread whatever threaded() says. A tool that blocked in open()
        // on the test's own thread would leave nobody to open the pipe's other end, and the
        // program would hang instead of failing.
        if (run->run(tool, true, 30000))
            return true;
        ADD_FAILURE() << "the run did not end: the pipe was opened";
        // Each turn sleeps 50 ms, so 600 turns allow the run at least 30 seconds to end once it
        // has been released. Events are processed in between so that whatever the run hands to
        // this thread still gets delivered.
        for (int i = 0; i < 600 && !run->ended; ++i) {
            // Opening a pipe for writing with O_NONBLOCK fails at once while nobody has it open
            // for reading; without the flag this thread would block too. When a reader is there,
            // the open wakes it if it waits in open(), and the close that follows gives it end of
            // file if it waits in read(). The loop repeats this because a tool may open the pipe
            // more than once.
            const int fd = open(NativePathBytes(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(50);
        }
        // Stays false even when the run ended after being released: needing the release is the
        // failure, and the caller's ASSERT_TRUE then leaves the case.
        return false;
    }
};

// Gives seven tools the same folder of a.mp3, a pipe called x.mp3, and z.mp3. The pipe must be
// reported as unsupported without being opened, and both songs must still be handled, so one odd
// entry does not cost the rest of the run. Both instances of the case use a second thread, since
// runBesidePipe does.
TEST_P(HostileTreesTest, APipeAmongTheFilesIsPassedOverByEveryTool)
{
    // Pairs a name for the trace with a function that builds the tool. The tool is built inside
    // the loop because its settings hold the paths of that turn's folders. Tools that work in the
    // source folder ignore `out`.
    struct ToolCase {
        const char* what;
        std::function<std::shared_ptr<MediaFileTool>(const QString& src, const QString& out)> make;
    };
    const ToolCase tools[] = {
        {"Renamer",
         [](const QString& src, const QString&) {
             return MediaFileToolRenamer::mediaFileToolWithPreferences(RenamerSettings(src), nullptr);
         }},
        {"Organizer",
         [](const QString& src, const QString& out) {
             auto tool = MediaFileToolOrganizer::mediaFileToolOrganizer(src, out, 0, 0, 0, 0, 0, nullptr);
             tool->setOrganizationTypeForTier1(1, 0, 0, 0, 0);
             return tool;
         }},
        {"Convert Filenames",
         [](const QString& src, const QString&) {
             return MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(ConvertSettings(src), nullptr);
         }},
        {"Import/Export",
         [](const QString& src, const QString& out) {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionSimpleM3U);
             tool->setExportArchiveOutputDirectory(out);
             return tool;
         }},
        {"Catalog Creator",
         [](const QString& src, const QString& out) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(src);
             prefs->setOutputFilePath(out + QStringLiteral("/catalogue.txt"));
             prefs->setOverwriteExisting(true);
             return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
         }},
        {"Music Converter",
         [](const QString& src, const QString& out) {
             auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
             prefs->setOutputFileType(kAudioConverterTypeWAVE);
             prefs->setOutputFolderPath(out);
             auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
             tool->addSourcePath(src);
             return tool;
         }},
        {"Folders and Icons",
         [](const QString& src, const QString&) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(src);
             prefs->setCreateSeparateImageFileForMediaFiles(true, false);
             return MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(prefs, nullptr);
         }},
    };
    for (const ToolCase& c : tools) {
        SCOPED_TRACE(c.what);
        // The replacement covers the whole string, not just the tool's name: "pipe
        // Import/Export/src" becomes the single folder "pipe Import_Export_src". Source and output
        // are thus two separate folders side by side, and neither is found when the other is
        // walked.
        const QString src = folder(QStringLiteral("pipe %1/src").arg(QLatin1String(c.what)).replace('/', '_'));
        const QString out = folder(QStringLiteral("pipe %1/out").arg(QLatin1String(c.what)).replace('/', '_'));
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Titled(QStringLiteral("A"))));
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/z.mp3"), Titled(QStringLiteral("Z"))));
        // The music extension matters: a tool that picks its files by name takes this entry for a
        // song, so the check of the file's type is what has to stop it.
        const QString pipe = src + QStringLiteral("/x.mp3");
        ASSERT_EQ(mkfifo(NativePathBytes(pipe).constData(), 0600), 0);

        RecordingRun run;
        auto tool = c.make(src, out);
        ASSERT_TRUE(tool);
        ASSERT_TRUE(runBesidePipe(&run, tool, pipe));
        // Asks for an entry with an error, not merely for the absence of a success: a pipe that
        // was silently left out would give -1 here. The count of two zeros then stands for a.mp3
        // and z.mp3.
        EXPECT_EQ(StatusOf(run, QStringLiteral("/x.mp3")), kUnsupportedErr) << run.paths.join(',').toStdString();
        EXPECT_EQ(run.statuses.count(0), 2) << run.paths.join(',').toStdString();
        // The full path is part of the text looked for. Each tool has a folder of its own, so a
        // line logged for an earlier tool cannot satisfy the check.
        EXPECT_TRUE(logText().contains(QStringLiteral("not a regular file, passed over: ") + pipe))
            << logText().toStdString();
        // The pipe must still be there under its own name and still be a pipe. This catches a tool
        // that renamed it or put a regular file in its place.
        struct stat st;
        EXPECT_TRUE(lstat(NativePathBytes(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

// Puts the pipe between two songs, so that a run that ignored the stop would show by going on to
// c.mp3.
TEST_P(HostileTreesTest, StopEndsARunThatMeetsAPipe)
{
    // A stop asked for while the run stands at the pipe's entry ends the run there.
    const QString src = folder(QStringLiteral("stop"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Titled(QStringLiteral("A"))));
    const QString pipe = src + QStringLiteral("/b.mp3");
    ASSERT_EQ(mkfifo(NativePathBytes(pipe).constData(), 0600), 0);
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/c.mp3"), Titled(QStringLiteral("C"))));
    RecordingRun run;
    // The callback sees each entry as the run comes to it, hence the comparison of the path: a
    // stop at a.mp3 would end the run before the pipe was met.
    run.onFile = [&](MediaFileTool* tool) {
        if (tool->currentFilepath().endsWith(QStringLiteral("/b.mp3")))
            tool->stop();
    };
    auto tool = MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(ConvertSettings(src), nullptr);
    ASSERT_TRUE(runBesidePipe(&run, tool, pipe));
    // The two entries are a.mp3 and the pipe b.mp3. A third would be c.mp3, met after the stop.
    EXPECT_EQ(run.paths.size(), 2) << run.paths.join(',').toStdString();
}

namespace
{

// One way of planting a link, with what the run must make of it. `plant` gets the case's base
// folder as well as the source, because some links lead to places beside the source. `logged` may
// hold "%1" for the source folder, whose path is known only once the case runs.
struct LinkCase {
    const char* what;
    std::function<bool(const QString& src, const QString& base)> plant; // adds the link to the source
    QString logged;                                                     // what the log says about it
    bool failsTheRun;                                                   // the run's status is the link's failure
};

} // namespace

// Runs two tools over five kinds of link, ten separate trees in all. In each, the folder outside
// must stay as it was, the link must be logged exactly once, and the two ordinary files must be
// handled. Whether the link also fails the run depends on the case: one that cannot be resolved
// does, one that is merely passed over does not.
TEST_P(HostileTreesTest, LinksOutOfTheSourceNowhereOrInALoop)
{
    const LinkCase cases[] = {
        {"a file link out",
         [](const QString& src, const QString& base) {
             return Link(base + QStringLiteral("/outside/victim.mp3"), src + QStringLiteral("/x.mp3"));
         },
         QStringLiteral("which lies outside the folders being"), false},
        {"a folder link out",
         [](const QString& src, const QString& base) {
             return Link(base + QStringLiteral("/outside"), src + QStringLiteral("/ext"));
         },
         QStringLiteral("which lies outside the folders being"), false},
        {"a dangling link",
         [](const QString& src, const QString& base) {
             // Nothing ever creates missing.mp3, so the link is there while its target is not.
             return Link(base + QStringLiteral("/missing.mp3"), src + QStringLiteral("/gone.mp3"));
         },
         QStringLiteral("resolving link: %1/gone.mp3"), true},
        {"a loop of links",
         [](const QString& src, const QString&) {
             // The target is the link's own name, relative to its own folder. Following it comes
             // back to the same link until the system gives up with an error.
             return Link(QStringLiteral("loop.mp3"), src + QStringLiteral("/loop.mp3"));
         },
         QStringLiteral("resolving link: %1/loop.mp3"), true},
        {"a link to the folder above",
         [](const QString& src, const QString&) {
             // sub/up leads back to the source itself. A walk that followed it would go on to
             // sub/up/sub/up and so on, meeting a.mp3 and z.mp3 again each time; the count of two
             // handled files below would show that.
             return QDir().mkpath(src + QStringLiteral("/sub")) &&
                    Link(QStringLiteral(".."), src + QStringLiteral("/sub/up"));
         },
         QStringLiteral("Link to a folder already walked, not walked again: %1/sub/up"), false},
    };
    enum { kRenamer, kConvert };
    int n = 0;
    for (int which : {kRenamer, kConvert}) {
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(std::string(which == kRenamer ? "Renamer: " : "Convert Filenames: ") + c.what);
            // Uses the number and then raises it, which is why the next two lines subtract one:
            // the first case gets links0, links0/outside and links0/src. The outside folder is
            // thus a neighbour of the source, not part of it.
            const QString base = folder(QStringLiteral("links%1").arg(n++));
            const QString outside = folder(QStringLiteral("links%1/outside").arg(n - 1));
            const QString src = folder(QStringLiteral("links%1/src").arg(n - 1));
            ASSERT_TRUE(MakeMedia(kMP3, outside + QStringLiteral("/victim.mp3"), Titled(QStringLiteral("Victim"))));
            ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Titled(QStringLiteral("First"))));
            ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/z.mp3"), Titled(QStringLiteral("Last"))));
            ASSERT_TRUE(c.plant(src, base));
            // Taken after the victim was made and before the run, so any difference found later is
            // the tool's doing.
            const QStringList before = Listing(outside);
            // arg() is called only where the text has a place for the path; QString prints a
            // warning when there is none.
            const QString logged = c.logged.contains(QLatin1String("%1")) ? c.logged.arg(src) : c.logged;
            // The text for links out of the source names no path and is shared by two cases under
            // both tools. Counting it before and after the run singles out the line this run
            // added.
            const qsizetype loggedBefore = logText().count(logged);

            RecordingRun run;
            std::shared_ptr<MediaFileTool> tool;
            if (which == kRenamer)
                tool = MediaFileToolRenamer::mediaFileToolWithPreferences(RenamerSettings(src), nullptr);
            else
                tool = MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(ConvertSettings(src), nullptr);
            ASSERT_TRUE(run.run(tool, threaded()));
            EXPECT_EQ(Listing(outside), before);
            EXPECT_EQ(logText().count(logged) - loggedBefore, 1) << logText().toStdString();
            // Both ordinary files were handled, once each.
            EXPECT_EQ(run.statuses.count(0), 2) << run.paths.join(',').toStdString();
            if (which == kRenamer) {
                EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("/First.mp3")));
                EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("/Last.mp3")));
            } else {
                // Reads the tag back to show the song after the link was really written: z.mp3 was
                // made with the title "Last" and must now hold "z", its own name.
                MediaFileRef ref = nullptr;
                ASSERT_EQ(MediaFileOpen(NativePathBytes(src + QStringLiteral("/z.mp3")).constData(), &ref), noErr);
                char* title = nullptr;
                EXPECT_EQ(MediaFileCopyString(ref, kMediaFileDataIDTitle, &title), noErr);
                EXPECT_STREQ(title, "z");
                // The string belongs to the caller. When the read above failed it is still null,
                // which free() accepts and EXPECT_STREQ reports as a plain mismatch.
                free(title);
                MediaFileClose(ref);
            }
            // An unresolvable link counts as one error and decides the final status although both
            // songs came out with 0. The final status must not be kSkipErr either, so the link is
            // not reported as a mere skip. Links that were deliberately passed over add no error.
            if (c.failsTheRun) {
                EXPECT_NE(run.finalStatus, noErr);
                EXPECT_NE(run.finalStatus, kSkipErr);
                EXPECT_EQ(run.errors, 1);
            } else {
                EXPECT_EQ(run.errors, 0) << logText().toStdString();
            }
        }
    }
}

// Converts a folder to WAV with that same folder as the output. Overwriting is on, so the
// existence of song.wav alone is no reason to refuse it; what protects it is that it is a source
// of the same run.
TEST_P(HostileTreesTest, SourcesOfOneRunAreNeverItsOutputs)
{
    const QString src = folder(QStringLiteral("same names"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/song.mp3"), Titled(QStringLiteral("Song"))));
    ASSERT_TRUE(MakeMedia(MediaKind::WAV, src + QStringLiteral("/song.wav"), Titled(QStringLiteral("Song"))));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/other.mp3"), Titled(QStringLiteral("Other"))));
    const QStringList before = Listing(src);
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    prefs->setOutputFileType(kAudioConverterTypeWAVE);
    prefs->setOutputFolderPath(src);
    prefs->setOverwriteExisting(true);
    auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
    tool->addSourcePath(src);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, threaded()));
    // song.mp3 would become song.wav, another source of this run: refused; the rest goes on.
    EXPECT_EQ(StatusOf(run, QStringLiteral("/song.mp3")), kAlreadyExistsErr);
    // Converting song.wav to WAV leads to its own path, which is told apart from the clash above
    // by another status. The single 0 counted next is other.mp3.
    EXPECT_EQ(StatusOf(run, QStringLiteral("/song.wav")), kInUseErr);
    EXPECT_EQ(run.statuses.count(0), 1);
    QStringList after = Listing(src);
    EXPECT_EQ(after.filter(QStringLiteral("other.wav")).size(), 1);
    // Drops the line of the one new file so that the rest can be compared with the earlier
    // listing. The prefix includes the extension, so the line of other.mp3 stays in the
    // comparison.
    after.removeIf([](const QString& line) { return line.startsWith(QLatin1String("other.wav")); });
    EXPECT_EQ(after, before); // every source byte for byte as it was
}

// Plants a link to a file outside under the name each tool is about to write. Writing through the
// link would change that file, so the tool has to put a new regular file where the link was. The
// cases cover outputs written afresh as well as a catalogue that is added to.
TEST_P(HostileTreesTest, OutputsWhoseNameIsALinkReplaceTheLink)
{
    struct OutputCase {
        const char* what;
        QString name; // the output's name in the output folder
        std::function<std::shared_ptr<MediaFileTool>(const QString& src, const QString& out)> make;
    };
    const OutputCase cases[] = {
        {"playlist", QStringLiteral("MyPlaylist.m3u"),
         [](const QString& src, const QString& out) {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionSimpleM3U);
             tool->setExportArchiveOutputDirectory(out);
             tool->setExportFolderArchiveName(QStringLiteral("MyPlaylist.m3u"));
             return std::shared_ptr<MediaFileTool>(tool);
         }},
        {"catalogue", QStringLiteral("catalogue.txt"),
         [](const QString& src, const QString& out) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(src);
             prefs->setOutputFilePath(out + QStringLiteral("/catalogue.txt"));
             prefs->setOverwriteExisting(true);
             return std::shared_ptr<MediaFileTool>(
                 MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr));
         }},
        {"catalogue, added to", QStringLiteral("catalogue.txt"),
         [](const QString& src, const QString& out) {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(src);
             prefs->setOutputFilePath(out + QStringLiteral("/catalogue.txt"));
             // With overwriting off the tool adds to the catalogue it finds under this name, here
             // the link. The user's file behind it must not grow all the same.
             prefs->setOverwriteExisting(false);
             return std::shared_ptr<MediaFileTool>(
                 MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr));
         }},
        {"folder archive", QStringLiteral("Archive.plist"),
         [](const QString& src, const QString&) {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionExport);
             // One archive for the whole folder, written beside the music. That is why this case
             // ignores the output folder and why the loop below plants its link in the source.
             tool->setOnlyCreateOneExportFilePerFolder(true);
             tool->setOverwriteExistingFiles(true);
             tool->setExportFolderArchiveName(QStringLiteral("Archive.plist"));
             return std::shared_ptr<MediaFileTool>(tool);
         }},
    };
    int n = 0;
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = folder(QStringLiteral("outputs%1").arg(n++));
        const QString outside = folder(QStringLiteral("outputs%1/outside").arg(n - 1));
        const QString src = folder(QStringLiteral("outputs%1/src").arg(n - 1));
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Titled(QStringLiteral("A"))));
        WriteText(outside + QStringLiteral("/victim"), "the user's own file\n");
        // The archive goes into the music's folder, the others into an output folder.
        const bool archive = c.name.endsWith(QLatin1String(".plist"));
        const QString out = archive ? src : folder(QStringLiteral("outputs%1/out").arg(n - 1));
        const QString output = out + QLatin1Char('/') + c.name;
        ASSERT_TRUE(Link(outside + QStringLiteral("/victim"), output));
        const QStringList before = Listing(outside);

        RecordingRun run;
        ASSERT_TRUE(run.run(c.make(src, out), threaded()));
        EXPECT_EQ(run.errors, 0) << logText().toStdString();
        EXPECT_EQ(Listing(outside), before);
        const QFileInfo info(output);
        // The first check is the telling one: isFile() follows links and would also be true for a
        // link still leading to the victim.
        EXPECT_FALSE(info.isSymLink());
        EXPECT_TRUE(info.isFile());
        EXPECT_FALSE(ReadAll(output).isEmpty());
        // Nothing is left beside it.
        EXPECT_TRUE(Names(out).filter(QStringLiteral(".korvane")).isEmpty()) << Names(out).join(',').toStdString();
    }
}

// Gives each tool an old output on a nearly full disk and lets the new one run out of room
// partway. The old content must survive whole, which rules out emptying or overwriting it before
// the new output is complete, and the failed attempt must leave nothing beside it.
TEST_P(HostileTreesTest, OutputsThatMeetAFullDiskLeaveTheOldOnesAsTheyWere)
{
    // The disk is mounted before any folder below it is made: folders made first would be hidden
    // by the mount, and the outputs would land on the ordinary disk instead.
    SmallDisk disk(std::filesystem::path(dir.path()) / "disk", 2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root and the right to mount";
    const QString src = folder(QStringLiteral("disk/music"));
    const QString out = folder(QStringLiteral("disk/out"));
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/%1.mp3").arg(QLatin1String(name)),
                              Titled(QString::fromLatin1(name))));
    // Every entry is longer than the room left on the disk, the start of each output is not.
    const QString padding(6000, QLatin1Char('x'));

    struct OutputCase {
        const char* what;
        QString name;
        std::function<std::shared_ptr<MediaFileTool>()> make;
    };
    // Shared by the case that replaces and the one that adds. A line is the title plus the
    // padding, at least 6,001 characters for a title such as "a", so the first line alone exceeds
    // the 4,096 bytes the disk is filled up to.
    auto catalogue = [&](bool overwrite) {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(src);
        prefs->setOutputFilePath(out + QStringLiteral("/catalog.txt"));
        prefs->setOverwriteExisting(overwrite);
        prefs->setFormatType(1);
        prefs->setCatalogExpressionString(QStringLiteral("%t") + padding);
        prefs->setAddHeaderDescriptionLine(false);
        return std::shared_ptr<MediaFileTool>(
            MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr));
    };
    const OutputCase cases[] = {
        {"catalogue", QStringLiteral("catalog.txt"), [&] { return catalogue(true); }},
        {"catalogue, added to", QStringLiteral("catalog.txt"), [&] { return catalogue(false); }},
        {"playlist", QStringLiteral("list.m3u"),
         [&] {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionExtendedM3U);
             tool->setExportArchiveOutputDirectory(out);
             tool->setExportFolderArchiveName(QStringLiteral("list.m3u"));
             tool->setExpressionString(QStringLiteral("%t"));
             // In a playlist the length comes from the prefix put before each path, which plays
             // the part the padded expression has in the catalogue.
             tool->setPathPrefixForEachFile(padding);
             return std::shared_ptr<MediaFileTool>(tool);
         }},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString output = out + QLatin1Char('/') + c.name;
        // The text names its case, as in "the old playlist", so content left over from an earlier
        // turn is not taken for this one's.
        const QByteArray old = QByteArray("the old ") + c.what + "\n";
        WriteText(output, old);
        // The names are noted once the old output is in place and before the run starts. Filling
        // the disk comes after writing the old output, so that the room left is there for the run
        // alone.
        const QStringList names = Names(out);
        disk.Fill(4096);

        // Kept in a variable, unlike in most cases, because the tool's own status is read after
        // the run.
        std::shared_ptr<MediaFileTool> tool = c.make();
        RecordingRun run;
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(tool->status(), dskFulErr) << logText().toStdString();
        EXPECT_EQ(ReadAll(output), old);
        EXPECT_EQ(Names(out), names) << "no temporary is left";
    }
}

// Lets two sources lead to one output name with overwriting on. Overwriting is meant for files
// from before the run, so the second source must be refused rather than replace what the first has
// just produced.
TEST_P(HostileTreesTest, NoOutputOfARunReplacesAnotherOfTheSameRun)
{
    struct SameNameCase {
        const char* what;
        QStringList sources; // under the source folder, in the order the run meets them
        // Relative to the case's base folder, not to the source: a conversion lands in "out/", an
        // export beside its source in "src/".
        QString output;      // the one output both would have
        std::function<std::shared_ptr<MediaFileTool>(const QString& src, const QString& out)> make;
    };
    const SameNameCase cases[] = {
        {"conversion",
         {QStringLiteral("d1/song.mp3"), QStringLiteral("d2/song.mp3")},
         QStringLiteral("out/song.wav"),
         [](const QString& src, const QString& out) {
             auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
             prefs->setOutputFileType(kAudioConverterTypeWAVE);
             prefs->setOutputFolderPath(out);
             prefs->setOverwriteExisting(true);
             auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
             tool->addSourcePath(src);
             return std::shared_ptr<MediaFileTool>(tool);
         }},
        {"export",
         {QStringLiteral("Song.flac"), QStringLiteral("Song.mp3")},
         QStringLiteral("src/Song.plist"),
         [](const QString& src, const QString&) {
             auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
             tool->setActionType(MediaFileToolImportExport::kActionExport);
             tool->setOverwriteExistingFiles(true);
             return std::shared_ptr<MediaFileTool>(tool);
         }},
    };
    int n = 0;
    for (const SameNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = folder(QStringLiteral("same%1").arg(n++));
        const QString src = folder(QStringLiteral("same%1/src").arg(n - 1));
        const QString out = folder(QStringLiteral("same%1/out").arg(n - 1));
        for (const QString& source : c.sources) {
            // Makes d1 and d2 for the conversion case; for the export, whose sources lie directly
            // in the folder, there is nothing to add.
            QDir().mkpath(QFileInfo(src + QLatin1Char('/') + source).path());
            const MediaKind kind = source.endsWith(QLatin1String(".flac")) ? MediaKind::FLAC : kMP3;
            // The title is the source's relative name, "Song.flac" or "Song.mp3", so the text of
            // an archive tells which of the two it came from.
            ASSERT_TRUE(MakeMedia(kind, src + QLatin1Char('/') + source, Titled(source)));
        }

        RecordingRun run;
        ASSERT_TRUE(run.run(c.make(src, out), threaded()));
        // The first output stays; the second is refused.
        ASSERT_EQ(run.statuses.size(), 2) << run.paths.join(',').toStdString();
        EXPECT_EQ(run.statuses[0], noErr) << run.paths[0].toStdString();
        EXPECT_EQ(run.statuses[1], kAlreadyExistsErr) << run.paths[1].toStdString();
        EXPECT_TRUE(run.paths[1].endsWith(c.sources[1])) << "the second source is the one listed";
        const QString output = base + QLatin1Char('/') + c.output;
        ASSERT_TRUE(QFileInfo::exists(output));
        // Statuses alone would not show an output that was replaced and then reported as refused.
        // For the archive the content settles it: it must name Song.flac, the first source.
        if (c.output.endsWith(QLatin1String(".plist"))) {
            EXPECT_TRUE(ReadAll(output).contains(c.sources[0].toUtf8())) << "the first source's export";
        }
        EXPECT_TRUE(Names(QFileInfo(output).path()).filter(QStringLiteral(".korvane")).isEmpty());
    }
}

// Stands in for the size limit of the formats that have one while it lives.
struct SizeLimitStandIn {
    // The limit outlives the object that set it unless it is taken back, so the destructor does
    // that. It also runs when an ASSERT leaves the case early, and later conversions get their
    // real limits again.
    explicit SizeLimitStandIn(int64_t bytes) { AudioConverterSetSizeLimitForTesting(bytes); }
    ~SizeLimitStandIn() { AudioConverterSetSizeLimitForTesting(0); }
};

// Lowers the limit to 65,536 bytes so that one second of sound is already too long, and checks
// that it is applied by format. AIFF and WAVE need 176,400 bytes and are refused. Mu-law needs
// 88,200, which is also above the limit, and is still written because the limit does not concern
// it.
TEST_P(HostileTreesTest, ConversionsPastTheirFormatsSizeLimitAreRefusedAndRemoved)
{
    const QString src = folder(QStringLiteral("large/src"));
    const QString out = folder(QStringLiteral("large/out"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/long.mp3"), Titled(QStringLiteral("Long"))));
    // A second of 16-bit stereo at 44.1 kHz is 176,400 bytes of samples.
    const SizeLimitStandIn limit(64 * 1024);
    // The order matters, since the three runs share one output folder: the two refused formats
    // must leave it empty, and mu-law comes last because its file stays there.
    for (const OSType type : {kAudioConverterTypeAIFF, kAudioConverterTypeWAVE, kAudioConverterTypeULAW}) {
        SCOPED_TRACE(AudioConverterExtensionForType(type));
        auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
        prefs->setOutputFileType(type);
        prefs->setOutputFolderPath(out);
        auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
        tool->addSourcePath(src);
        RecordingRun run;
        ASSERT_TRUE(run.run(tool, threaded()));
        ASSERT_EQ(run.statuses.size(), 1);
        // mu-law has no such limit: its 88 KB are written.
        if (type == kAudioConverterTypeULAW) {
            EXPECT_EQ(run.statuses[0], noErr);
            EXPECT_EQ(Names(out), QStringList{QStringLiteral("long.ulaw")});
        } else {
            // The limit may be met after part of the file was written, so the empty folder is
            // checked along with the status: neither an output nor a temporary may remain.
            EXPECT_EQ(run.statuses[0], kSizeErr);
            EXPECT_TRUE(Names(out).isEmpty()) << Names(out).join(',').toStdString();
        }
    }
}

// Moves an album to another volume, where a move is a copy followed by deleting the source, and
// changes the source in between. What changed must not be deleted, since the copy does not have
// it. The move then reports a mismatch, leaves the changed file where it was and still finishes
// with the rest.
TEST_P(HostileTreesTest, AMoveAcrossVolumesKeepsWhatChangedAfterTheCompare)
{
    OtherVolumeFolder volume(dir.path());
    if (!volume.available())
        GTEST_SKIP() << "/dev/shm is not another volume here";
    struct ChangeCase {
        const char* what;
        ItemTransfer::Step step;
        bool append; // else a new file
    };
    const ChangeCase cases[] = {
        {"created before the copy is put in place", ItemTransfer::kStepPublish, false},
        {"appended to before the copy is put in place", ItemTransfer::kStepPublish, true},
        {"created as the source is deleted", ItemTransfer::kStepRemoveSource, false},
        {"appended to as the source is deleted", ItemTransfer::kStepRemoveSource, true},
    };
    // Each file gets this megabyte followed by its own name, so the three contents differ and a
    // mixed-up or shortened copy is noticed.
    const QByteArray large(1 << 20, 'm');
    int n = 0;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString album = folder(QStringLiteral("change%1/Album").arg(n));
        QDir().mkpath(album + QStringLiteral("/Scans"));
        for (const char* name : {"/1.mp3", "/2.mp3", "/Scans/3.mp3"})
            WriteText(album + QLatin1String(name), large + name);
        const QString target = volume.path() + QStringLiteral("/Album%1").arg(n++);
        // An append goes to a song that has already been copied; otherwise the change is a file
        // the copy knows nothing about.
        const QString changed = album + (c.append ? QStringLiteral("/Scans/3.mp3") : QStringLiteral("/Scans/new.txt"));
        // The hook serves as a clock here: it makes the change at the chosen step and returns 0
        // each time, so it asks for no failure.
        ItemTransfer::setFailureHook([&](ItemTransfer::Step step, const QString&) {
            if (step == c.step) {
                QFile file(changed);
                // Append mode creates new.txt where it is missing and adds to 3.mp3 where it
                // exists, so one line serves both kinds of change. If the step comes more than
                // once the text is added again, which the check of the file's ending allows for.
                EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
                file.write("saved during the move");
            }
            return 0;
        });
        // An EXPECT rather than an ASSERT, so that a mismatch cannot leave the case before the
        // hook is cleared. The hook refers to this turn's local variables and must not outlive
        // them.
        EXPECT_EQ(ItemTransfer::moveItem(album, target), kMismatchErr);
        ItemTransfer::setFailureHook({});
        // The change stays in the source, the rest went over whole.
        EXPECT_TRUE(ReadAll(changed).endsWith("saved during the move"));
        EXPECT_EQ(ReadAll(target + QStringLiteral("/1.mp3")), large + "/1.mp3");
        EXPECT_EQ(ReadAll(target + QStringLiteral("/2.mp3")), large + "/2.mp3");
        // The target holds the song as it was before the append. The added text exists only in the
        // source, which is why the source's file has to be kept.
        EXPECT_EQ(ReadAll(target + QStringLiteral("/Scans/3.mp3")), large + "/Scans/3.mp3");
        // mid() strips the album's path and its slash, giving "Scans/new.txt" or "Scans/3.mp3".
        // That file and its folder are all that stays; 1.mp3 and 2.mp3 are gone from the source.
        EXPECT_EQ(Tree(album), (QStringList{QStringLiteral("Scans"), changed.mid(album.size() + 1)}));
        EXPECT_TRUE(logText().contains(QStringLiteral("kept where it was: ") + changed)) << logText().toStdString();
    }
}

TEST_P(HostileTreesTest, AFolderSwappedForALinkDuringAMoveTakesNothingOutside)
{
    // While the Organizer moves 400 files into dest/Artist, another hand keeps exchanging that
    // folder with a link to a folder outside the destination.
    const QString src = folder(QStringLiteral("swap/src"));
    const QString dest = folder(QStringLiteral("swap/dest"));
    const QString outside = folder(QStringLiteral("swap/outside"));
    QDir().mkpath(dest + QStringLiteral("/Artist"));
    // Both names lie in the destination, so they can be exchanged in one step. From then on Artist
    // is either the real folder or the link, and is never missing.
    ASSERT_TRUE(Link(outside, dest + QStringLiteral("/decoy")));
    const Tags tags = {{QStringLiteral("artist"), QStringLiteral("Artist")}};
    const int count = 400;
    // Numbers are padded to three digits, so 7 becomes 007.mp3. The many files give the exchange
    // many chances to fall between a check of the folder and its use.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/%1.mp3").arg(i, 3, 10, QLatin1Char('0')), tags));
    auto tool = MediaFileToolOrganizer::mediaFileToolOrganizer(src, dest, 0, MediaFileToolOrganizer::kOrganizerMove, 0,
                                                               0, 0, nullptr);
    ASSERT_TRUE(tool);
    tool->setOrganizationTypeForTier1(MediaFileToolOrganizer::kOrganizerTierArtist, 0, 0, 0, 0);

    std::atomic<bool> done{false};
    const QByteArray a = NativePathBytes(dest + QStringLiteral("/Artist"));
    const QByteArray b = NativePathBytes(dest + QStringLiteral("/decoy"));
    std::thread swapper([&] {
        while (!done.load())
            renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    });
    RecordingRun run;
    // The result is kept and tested only after the swapping thread was stopped and joined. An
    // ASSERT here could return while the thread still runs, and destroying a joinable std::thread
    // ends the whole program.
    const bool ended = run.run(tool, threaded());
    done = true;
    swapper.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(Tree(outside).isEmpty()) << Tree(outside).join(',').toStdString();
    // Every file is in the source or in the destination, none twice.
    const QStringList moved = Tree(dest).filter(QStringLiteral(".mp3"));
    // Some moves may fail because of the exchange, and that is allowed as long as the file stays
    // in the source: 390 moved and 10 left add up to 400. The filter finds the songs under Artist
    // or decoy, whichever name the real folder ended with. The next line ties each reported
    // success to a file that arrived.
    EXPECT_EQ(Tree(src).size() + moved.size(), count);
    EXPECT_EQ(run.statuses.count(0), moved.size());
}

namespace
{

// The names in a folder as their bytes, with each file's bytes.
QMap<QByteArray, QByteArray> FilesByNameBytes(const QString& folder)
{
    // Works on raw bytes throughout, because turning a name that is not UTF-8 into a QString and
    // back may not return the same bytes. A folder that cannot be opened gives an empty map.
    QMap<QByteArray, QByteArray> files;
    const QByteArray base = NativePathBytes(folder);
    if (DIR* dir = opendir(base.constData())) {
        while (const struct dirent* entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            QFile file;
            const QByteArray path = base + '/' + name;
            struct stat st;
            // lstat looks at the entry itself, so links are left out along with sub-folders, "."
            // and "..".
            if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // Opened by its byte path and handed to QFile as a descriptor, since QFile's own names
            // are QStrings. AutoCloseHandle makes the QFile own the descriptor and close it at the
            // end of the turn.
            const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                files.insert(name, file.readAll());
        }
        closedir(dir);
    }
    return files;
}

} // namespace

TEST_P(HostileTreesTest, NamesThatAreNotUtf8AreHandledByTheirOwnBytes)
{
    // Latin-1 names as old rips have them, one beside a sibling whose name is that name with
    // "?" where the byte is that is not UTF-8.
    const QByteArray names[] = {"Caf\xe9.mp3", "x\xe9.mp3", "x?.mp3"};
    // Parallel to the names above. No title is part of another, so the search for each of them in
    // the archives cannot match by accident.
    const char* titles[] = {"TitleCafe", "TitleLatin", "TitleQuestion"};
    enum Kind { kCopy, kMove, kExport, kCopier };
    for (Kind kind : {kCopy, kMove, kExport, kCopier}) {
        SCOPED_TRACE(kind);
        const QString src = folder(QStringLiteral("latin%1/src").arg(kind));
        const QString out = folder(QStringLiteral("latin%1/out").arg(kind));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/made.mp3"), Titled(QLatin1String(titles[i]))));
            // The song is made under a plain name and then renamed with raw bytes, since the
            // helper that makes it takes a QString. The rename also frees made.mp3 for the next
            // turn.
            ASSERT_EQ(rename(NativePathBytes(src + QStringLiteral("/made.mp3")).constData(),
                             (NativePathBytes(src) + '/' + names[i]).constData()),
                      0);
        }
        const QMap<QByteArray, QByteArray> before = FilesByNameBytes(src);
        // Three entries show that the file system kept the three names apart, the Latin-1 one and
        // its "?" sibling included.
        ASSERT_EQ(before.size(), 3);

        std::shared_ptr<MediaFileTool> tool;
        if (kind == kExport) {
            auto exporter = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
            exporter->setActionType(MediaFileToolImportExport::kActionExport);
            tool = exporter;
        } else if (kind == kCopier) {
            tool = MediaFileToolCopier::mediaFileToolCopier(src, 0, out, nullptr);
        } else {
            auto organizer = MediaFileToolOrganizer::mediaFileToolOrganizer(
                src, out, 0,
                kind == kMove ? MediaFileToolOrganizer::kOrganizerMove : MediaFileToolOrganizer::kOrganizerCopy, 0, 0,
                0, nullptr);
            organizer->setOrganizationTypeForTier1(MediaFileToolOrganizer::kOrganizerTierAlbum, 0, 0, 0, 0);
            tool = organizer;
        }
        RecordingRun run;
        ASSERT_TRUE(run.run(tool, threaded()));
        EXPECT_EQ(run.statuses, (QList<int>{0, 0, 0})) << logText().toStdString();

        const QMap<QByteArray, QByteArray> sources = FilesByNameBytes(src);
        if (kind == kExport) {
            // Each file's archive beside it under its own name, holding its own title.
            for (int i = 0; i < 3; ++i) {
                // Cuts ".mp3" off the bytes, so the archive expected for the first song is "Caf",
                // the byte 0xE9 and ".plist".
                const QByteArray archive = names[i].chopped(4) + ".plist";
                ASSERT_TRUE(sources.contains(archive)) << archive.toStdString();
                // Looks for each title in each archive: present in its own, absent from the other
                // two. If the byte were turned into "?", two songs would share x?.plist and one
                // title would be missing or in the wrong place.
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(sources.value(archive).contains(titles[j]), i == j) << archive.toStdString();
            }
            // The three songs and their three archives, with no seventh file under an altered
            // name.
            EXPECT_EQ(sources.size(), 6);
        } else {
            // Each file in its place, byte for byte the one of that name.
            EXPECT_EQ(FilesByNameBytes(kind == kCopier ? out : out + QStringLiteral("/Album")), before);
            // A move must leave the source empty; a copy and the Copier must leave it with the
            // same names and bytes as before.
            EXPECT_EQ(sources, (kind == kMove ? QMap<QByteArray, QByteArray>() : before));
        }
    }
}

// Runs the suite's cases twice, with false and then true, including those defined further down.
// The instances end in /0 and /1, and OutputsKeepTheirPermissions names its own /0 when it starts
// the program again, so a change of the values or their order has to be carried over there.
INSTANTIATE_TEST_SUITE_P(Both, HostileTreesTest, ::testing::Bool());

// A catalogue or playlist that cannot be put in place fails the run, whatever the last file gave,
// and that is the status the end of the run is reported with: a PLS whose closing lines meet a
// full disk, a catalogue whose name has become a folder; each run's last file fails for its own
// reason.
TEST_P(HostileTreesTest, AnOutputThatCannotBePutInPlaceFailsTheRun)
{
    const QString src = folder(QStringLiteral("done"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Titled(QStringLiteral("A"))));
    // The name passes for music while the content does not, so the last file of each run fails for
    // a reason of its own. That lets the case tell the output's error from the last file's.
    WriteText(src + QStringLiteral("/z.m4a"), "no MP4 atoms here");

    {
        SCOPED_TRACE("catalogue, name become a folder");
        const QString catalogue = folder(QStringLiteral("done out")) + QStringLiteral("/catalog.txt");
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(src);
        prefs->setOutputFilePath(catalogue);
        prefs->setOverwriteExisting(true);
        prefs->setFormatType(0);
        RecordingRun run;
        // While the run stands at an entry, replaces the catalogue by a folder. The folder is
        // given something inside, since a rename cannot replace it with a file and a plain removal
        // of a non-empty folder fails. The test for a regular file keeps this from happening again
        // once the folder is there.
        run.onFile = [&](MediaFileTool*) {
            if (QFileInfo(catalogue).isFile()) {
                QFile::remove(catalogue);
                QDir().mkpath(catalogue + QStringLiteral("/inside"));
            }
        };
        auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
        ASSERT_TRUE(run.run(tool, threaded()));
        ASSERT_EQ(run.statuses.size(), 2);
        EXPECT_NE(run.statuses.last(), 0); // z.m4a
        EXPECT_NE(run.finalStatus, 0);
        // The status must come from the catalogue that could not be put in place, not be left over
        // from z.m4a.
        EXPECT_NE(run.finalStatus, run.statuses.last());
        EXPECT_TRUE(QFileInfo(catalogue + QStringLiteral("/inside")).isDir());
        EXPECT_TRUE(logText().contains(QStringLiteral("finishing the catalogue"))) << logText();
    }

    SmallDisk disk(std::filesystem::path(dir.path()) / "disk", 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root and the right to mount";
    SCOPED_TRACE("PLS, full disk at its closing lines");
    const QString out = folder(QStringLiteral("disk/out"));
    const QString playlist = out + QStringLiteral("/list.pls");
    // Builds the same playlist with a prefix of any length. It is used twice: with none to measure
    // the output, then with as many bytes as are needed to reach a page's end.
    auto pls = [&](const QString& prefix) {
        auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
        tool->setActionType(MediaFileToolImportExport::kActionPLS);
        tool->setExportArchiveOutputDirectory(out);
        tool->setExportFolderArchiveName(QStringLiteral("list.pls"));
        tool->setPathPrefixForEachFile(prefix);
        return tool;
    };
    // The header and the entry fill one page of the disk exactly; the closing lines need another.
    const QByteArray closing = "NumberOfEntries=1\r\nVersion=2\r\n";
    {
        RecordingRun run;
        ASSERT_TRUE(run.run(pls(QString()), threaded()));
    }
    // The length of the header and the one entry, found by taking off the 30 bytes of the closing
    // lines. There is one entry because z.m4a fails and gets none.
    const qsizetype opening = ReadAll(playlist).size() - closing.size();
    ASSERT_TRUE(ReadAll(playlist).endsWith(closing));
    // Keeps the padding below from being zero or negative: the opening has to be shorter than a
    // page before it can be stretched to one.
    ASSERT_LT(opening, 4096);
    const QByteArray old = "[playlist]\r\nthe old one\r\n";
    WriteText(playlist, old);
    const QStringList names = Names(out);
    disk.Fill(4096);
    RecordingRun run;
    // Each "x" adds one byte to the single entry. An opening of 120 bytes would get 3,976 of them
    // and come to exactly 4,096, the room left on the disk, so the entry fits and the 30 closing
    // bytes are what fails.
    auto tool = pls(QString(4096 - opening, QLatin1Char('x')));
    ASSERT_TRUE(run.run(tool, threaded()));
    EXPECT_EQ(run.statuses.size(), 2);
    EXPECT_NE(run.statuses.last(), 0);
    // The disk's error must win over that of z.m4a, which came last among the files.
    EXPECT_EQ(run.finalStatus, dskFulErr) << logText().toStdString();
    EXPECT_EQ(ReadAll(playlist), old);
    EXPECT_EQ(Names(out), names) << "no temporary is left";
}

// A pipe without a reader as the output: its writes wait without blocking the run, and a stop
// ends the run within a second.
TEST_P(HostileTreesTest, AnOutputPipeWithoutAReaderEndsOnStop)
{
    if (!threaded())
        GTEST_SKIP() << "a stop comes from the main thread while the run works";
    const QString src = folder(QStringLiteral("fifo"));
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/%1.mp3").arg(QLatin1String(name)),
                              Titled(QString::fromLatin1(name))));
    const QString pipe = folder(QStringLiteral("fifo out")) + QStringLiteral("/catalog.txt");
    ASSERT_EQ(mkfifo(NativePathBytes(pipe).constData(), 0600), 0);
    // Looks at how full the pipe is, never reading it.
    const int look = open(NativePathBytes(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // For the system this descriptor is a reader, though it never reads: the tool can open the
    // pipe for writing, and its writes fill the pipe instead of failing for want of a reader.
    ASSERT_GE(look, 0);
    // Pipes hold 64 KiB on most machines, more on some (a larger page size, another kernel):
    // each line is longer than this pipe says it holds and than the usual largest pipe, so that
    // the run can never end without a reader.
    const int capacity = fcntl(look, F_GETPIPE_SZ);
    // With the usual 65,536 bytes this gives 1,048,576 + 8,192 = 1,056,768 characters. The same
    // holds where the capacity cannot be asked for, since the -1 then loses to the larger value.
    const int lineLength = std::max(capacity, 1 << 20) + 8192;

    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(src);
    prefs->setOutputFilePath(pipe);
    prefs->setOverwriteExisting(true);
    prefs->setFormatType(1);
    // The first line alone is longer than the pipe, so the run gets stuck at the first song and
    // two more are still waiting when the stop comes.
    prefs->setCatalogExpressionString(QStringLiteral("%t") + QString(lineLength, QLatin1Char('x')));
    prefs->setAddHeaderDescriptionLine(false);
    auto tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
    RecordingRun run;
    const qint64 sinceStop = RunIntoStuckPipe(run, tool, look, [&] { tool->stop(); });
    // Closed only now that the run is over. Closing it earlier would make the tool's writes fail,
    // and the run would end without the stop having done anything.
    close(look);
    // Checked by itself because a negative result would also pass the test for less than 1,000 ms.
    ASSERT_GE(sinceStop, 0);
    EXPECT_LT(sinceStop, 1000);
    EXPECT_NE(run.finalStatus, 0);
}

namespace
{
// Set in the program run again as the user nobody: the folder the permission case works in.
constexpr char kPermissionFolderVariable[] = "KORVANE_TEST_PERMISSION_FOLDER";
} // namespace

// Run as an ordinary user (the program runs itself again as nobody): a catalogue or playlist the
// user may not write is refused and left as it is, also when a catalogue would be added to; a
// writable one in a folder the user may not write is written in place.
TEST_P(HostileTreesTest, OutputsKeepTheirPermissions)
{
    if (threaded())
        GTEST_SKIP() << "the same either way";
    // The variable decides which half of the case runs. Where it is set, the program is the second
    // one, started as nobody, and does the checks; where it is not, root prepares the folders
    // further down and starts that program.
    if (const char* base = getenv(kPermissionFolderVariable)) {
        // The case itself, as nobody.
        ASSERT_NE(geteuid(), 0u);
        const QString root = PathFromNativeBytes(base), src = root + QStringLiteral("/src");
        auto catalogue = [&](const QString& output, bool overwrite) {
            auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
            prefs->setSourceFolderPath(src);
            prefs->setOutputFilePath(output);
            prefs->setOverwriteExisting(overwrite);
            prefs->setFormatType(1);
            prefs->setCatalogExpressionString(QStringLiteral("%t"));
            prefs->setAddHeaderDescriptionLine(false);
            return std::shared_ptr<MediaFileTool>(
                MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr));
        };
        auto playlist = [&](const QString& folder) {
            auto tool = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, nullptr);
            tool->setActionType(MediaFileToolImportExport::kActionSimpleM3U);
            tool->setExportArchiveOutputDirectory(folder);
            tool->setExportFolderArchiveName(QStringLiteral("list.m3u"));
            return std::shared_ptr<MediaFileTool>(tool);
        };
        // The folder "w" may be written while its files may not. Putting a new file over the old
        // name would succeed here, so the refusal has to come from the permission of the file
        // itself. Adding must be refused just as replacing is.
        for (const bool overwrite : {true, false}) {
            SCOPED_TRACE(overwrite ? "catalogue replaced" : "catalogue added to");
            RecordingRun run;
            auto tool = catalogue(root + QStringLiteral("/w/catalog.txt"), overwrite);
            // The run is refused at its start, so the reason is read from the tool's own status.
            EXPECT_FALSE(run.run(tool, false));
            EXPECT_EQ(tool->status(), kPathErr);
        }
        {
            RecordingRun run;
            auto tool = playlist(root + QStringLiteral("/w"));
            EXPECT_FALSE(run.run(tool, false));
            EXPECT_EQ(tool->status(), kPathErr);
        }
        EXPECT_EQ(ReadAll(root + QStringLiteral("/w/catalog.txt")), "old catalogue\n");
        EXPECT_EQ(ReadAll(root + QStringLiteral("/w/list.m3u")), "old playlist\n");
        EXPECT_EQ(Names(root + QStringLiteral("/w")), (QStringList{"catalog.txt", "list.m3u"}));

        // The reverse of "w": the files may be written and the folder may not. No temporary can be
        // made or renamed there, which leaves writing into the existing file.
        const QString ro = root + QStringLiteral("/ro");
        // Replacing comes before adding, and the content checked below depends on it: the first
        // run turns "old catalogue" into "A\r" and the second adds another "A\r".
        for (const bool overwrite : {true, false}) {
            SCOPED_TRACE(overwrite ? "read-only folder, replaced" : "read-only folder, added to");
            RecordingRun run;
            ASSERT_TRUE(run.run(catalogue(ro + QStringLiteral("/catalog.txt"), overwrite), false));
            EXPECT_EQ(run.finalStatus, 0) << logText().toStdString();
        }
        EXPECT_EQ(ReadAll(ro + QStringLiteral("/catalog.txt")), "A\rA\r");
        RecordingRun run;
        ASSERT_TRUE(run.run(playlist(ro), false));
        EXPECT_EQ(run.finalStatus, 0) << logText().toStdString();
        EXPECT_TRUE(ReadAll(ro + QStringLiteral("/list.m3u")).contains("a.mp3"));
        EXPECT_EQ(Names(ro), (QStringList{"catalog.txt", "list.m3u"}));
        // Ends the part run as nobody; what follows is root's preparation and must not be repeated
        // here.
        return;
    }

    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "runs itself as the user nobody through setpriv, which needs root";
    const TempDir made("/tmp"); // where the user nobody may reach: this program's own folder is root's alone
    ASSERT_FALSE(made.path().empty());
    const QString root = PathFromNativeBytes(QByteArray::fromStdString(made.path().string()));
    // Hands a path to user and group 65534, the same user the checks run as, so the owner's bits
    // of the mode are the ones that count.
    const auto give = [](const QString& path, mode_t mode) {
        const QByteArray native = NativePathBytes(path);
        EXPECT_EQ(chown(native.constData(), 65534, 65534), 0);
        EXPECT_EQ(chmod(native.constData(), mode), 0);
    };
    // Lets nobody pass through the folder to reach what lies below; the two modes set after the
    // song is made do the same for the music.
    chmod(made.path().c_str(), 0755);
    QDir().mkpath(root + QStringLiteral("/src"));
    ASSERT_TRUE(MakeMedia(kMP3, root + QStringLiteral("/src/a.mp3"), Titled(QStringLiteral("A"))));
    chmod(NativePathBytes(root + QStringLiteral("/src")).constData(), 0755);
    chmod(NativePathBytes(root + QStringLiteral("/src/a.mp3")).constData(), 0644);
    for (const char* folder : {"w", "ro"}) {
        const QString at = root + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(at);
        WriteText(at + QStringLiteral("/catalog.txt"), "old catalogue\n");
        WriteText(at + QStringLiteral("/list.m3u"), "old playlist\n");
        // The two folders are mirror images. "w" gets files of mode 0444 in a folder of 0755, "ro"
        // gets files of 0644 in a folder of 0555.
        const bool readOnlyFiles = QLatin1String(folder) == QLatin1String("w");
        give(at + QStringLiteral("/catalog.txt"), readOnlyFiles ? 0444 : 0644);
        give(at + QStringLiteral("/list.m3u"), readOnlyFiles ? 0444 : 0644);
        // The folder itself comes last, after its files have been written and given their modes.
        give(at, readOnlyFiles ? 0755 : 0555);
    }
    QString cannot;
    // The filter names the /0 instance, the one with false, because the threaded one is skipped at
    // the top of the case. The folder's path travels in the variable.
    const bool ran = RunAgainAsNobody(kPermissionFolderVariable, root,
                                      QStringLiteral("*HostileTreesTest.OutputsKeepTheirPermissions/0"), &cannot);
    if (!ran)
        GTEST_SKIP() << cannot.toStdString();
}

// Convert Filenames to Data over a file that another hand keeps exchanging with a link to a file
// outside the folder: 100 runs with the exchange going on all the time (before the open, between
// the open and the write), and runs with one exchange at each step of the write itself. The file
// outside is never written.
TEST_P(HostileTreesTest, ConvertFilenamesNeverWritesThroughALinkSwappedIn)
{
    const QString src = folder(QStringLiteral("cfd/src"));
    const QString outside = folder(QStringLiteral("cfd/outside"));
    const QString victim = outside + QStringLiteral("/victim.mp3");
    ASSERT_TRUE(MakeMedia(kMP3, victim, Titled(QStringLiteral("Victim"))));
    const QByteArray victimBytes = ReadAll(victim);
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/song.mp3"), Titled(QStringLiteral("Song"))));
    // The link lies in the music folder as well, so the tool meets both names, and after an
    // exchange the link is the one called song.mp3.
    ASSERT_TRUE(Link(victim, src + QStringLiteral("/decoy.mp3")));
    const QByteArray a = NativePathBytes(src + QStringLiteral("/song.mp3"));
    const QByteArray b = NativePathBytes(src + QStringLiteral("/decoy.mp3"));

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done.load())
            renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    });
    for (int i = 0; i < 100; ++i) {
        RecordingRun run;
        auto tool = MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(ConvertSettings(src), nullptr);
        ASSERT_TRUE(run.run(tool, threaded()));
    }
    // The exchanges are stopped before the victim is read, and before the steps below make theirs
    // one at a time.
    done = true;
    swapper.join();
    EXPECT_EQ(ReadAll(victim), victimBytes);

    // One exchange at a step of the update: in place, or through a new file beside the old one.
    struct Swap {
        // Carries one planned exchange to the hook: the two paths and the step to do it at. Hook
        // is static because the update code takes a plain function with a context pointer.
        const QByteArray *a, *b;
        const char* at;
        static void Hook(const char* step, void* context)
        {
            auto* swap = static_cast<Swap*>(context);
            if (swap->at && strcmp(step, swap->at) == 0) {
                renameat2(AT_FDCWD, swap->a->constData(), AT_FDCWD, swap->b->constData(), RENAME_EXCHANGE);
                // Clears the step so that the exchange happens once in a run; a second one would
                // put the names back as they were.
                swap->at = nullptr;
            }
        }
    };
    for (const char* step : {"write", "temp-created", "temp-synced", "rename"}) {
        SCOPED_TRACE(step);
        Swap swap{&a, &b, step};
        korvane::tags::SetFileUpdateStepHook(&Swap::Hook, &swap);
        RecordingRun run;
        auto tool = MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(ConvertSettings(src), nullptr);
        ASSERT_TRUE(run.run(tool, threaded()));
        // Cleared before the turn ends, since the hook holds a pointer to this turn's `swap`.
        korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
        EXPECT_EQ(ReadAll(victim), victimBytes);
    }
}

// The temporaries a killed catalogue, playlist or conversion left (marked as such) are removed by
// the next run into their folder; a hidden file of the same kind of name without the mark stays.
TEST_P(HostileTreesTest, KilledRunsTemporariesGoWithTheNextRun)
{
    const QString src = folder(QStringLiteral("stale"));
    ASSERT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/a.mp3"), Titled(QStringLiteral("A"))));
    const QString out = folder(QStringLiteral("stale out"));
    // Leaves a file as a killed run would, with its mark when an attribute is given and without
    // one when it is null.
    const auto plant = [&](const QString& name, const char* attribute) {
        const QString path = out + QLatin1Char('/') + name;
        WriteText(path, "left by a killed run");
        if (attribute) {
            EXPECT_EQ(setxattr(NativePathBytes(path).constData(), attribute, "1", 1, 0), 0);
        }
    };
    // Two kinds of temporary name, each planted once with its mark and once without. The pairs
    // look alike by name, so the mark is what must decide which of them goes.
    plant(QStringLiteral(".korvane-output-1-0.tmp"), "user.org.korvane.output-temp");
    plant(QStringLiteral(".a-0123abcd.wav"), "user.org.korvane.converter-temp");
    plant(QStringLiteral(".korvane-output-1-1.tmp"), nullptr);
    plant(QStringLiteral(".b-0123abcd.wav"), nullptr);

    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(src);
    prefs->setOutputFilePath(out + QStringLiteral("/catalog.txt"));
    prefs->setOverwriteExisting(true);
    RecordingRun catalogue;
    ASSERT_TRUE(catalogue.run(MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr), threaded()));
    auto convert = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    convert->setOutputFileType(kAudioConverterTypeWAVE);
    convert->setOutputFolderPath(out);
    // Tags are left out of this first conversion and copied in the second one below, so that the
    // output is checked for a leftover mark both ways.
    convert->setCopyMetaDataIntoExportedFile(0);
    RecordingRun converter;
    auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(convert, nullptr);
    tool->addSourcePath(src);
    ASSERT_TRUE(converter.run(tool, threaded()));
    EXPECT_EQ(converter.statuses, QList<int>{0});
    // Of the four planted files the two without a mark are left, joined by the two outputs. This
    // is checked after both tools have run into the folder.
    EXPECT_EQ(Names(out), (QStringList{".b-0123abcd.wav", ".korvane-output-1-1.tmp", "a.wav", "catalog.txt"}));
    // The output itself keeps no mark of a temporary, with its tags copied or not.
    char mark[4];
    EXPECT_LT(getxattr(NativePathBytes(out + QStringLiteral("/a.wav")).constData(), "user.org.korvane.converter-temp",
                       mark, sizeof mark),
              0);
    convert->setCopyMetaDataIntoExportedFile(1);
    // Another format gives the second conversion an output name of its own, so a.wav does not
    // stand in its way.
    convert->setOutputFileType(kAudioConverterTypeAIFF);
    RecordingRun tagged;
    auto again = MediaFileToolMusicConverter::mediaFileToolWithPreferences(convert, nullptr);
    again->addSourcePath(src);
    ASSERT_TRUE(tagged.run(again, threaded()));
    EXPECT_EQ(tagged.statuses, QList<int>{0});
    const QStringList names = Names(out);
    // The filter also matches a hidden temporary ending in .aif or .aiff, so a count of one means
    // that nothing but the output itself is there.
    EXPECT_EQ(names.filter(QStringLiteral(".aif")).size(), 1) << names.join(' ').toStdString();
    for (const QString& name : names.filter(QStringLiteral(".aif"))) {
        EXPECT_FALSE(name.startsWith('.')) << "a temporary was left";
        EXPECT_LT(getxattr(NativePathBytes(out + QLatin1Char('/') + name).constData(),
                           "user.org.korvane.converter-temp", mark, sizeof mark),
                  0);
    }
}
