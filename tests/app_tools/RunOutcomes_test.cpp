// How a run of the tools that write outputs ends when it could do nothing, was stopped, or writes
// into a pipe that does not drain: the status it ends with, what the event log says, and which
// files it leaves at the outputs' names.
#include "ToolTestSupport.h"
#include "engine/NativePaths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tools/AudioConverter.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "engine/MediaFileToolPreferences.h"
#include "support/SmallDisk.h"

using namespace korvane::test;

namespace
{

const MediaKind kMP3 = MediaKind::MP3v24;

enum class Kind { Columns, Expression, M3U, PLS, Copier, Organizer, Renamer, Converter };

struct ToolCase {
    const char* what;
    Kind kind;
    const char* output; // the file the tool writes, in the output folder; null for none
};

const ToolCase kToolCases[] = {
    {"catalogue, column format", Kind::Columns, "catalog.txt"},
    {"catalogue, expression format", Kind::Expression, "catalog.txt"},
    {"M3U playlist", Kind::M3U, "list.m3u"},
    {"PLS playlist", Kind::PLS, "list.pls"},
    {"Copier", Kind::Copier, nullptr},
    {"Organizer", Kind::Organizer, nullptr},
    {"Renamer", Kind::Renamer, nullptr},
    {"Music Converter", Kind::Converter, nullptr},
};

// The tool of a case over `source`, writing into `out`. `longText` makes each line of a text
// output at least that long (a missing-data text, an expression, a path prefix).
std::shared_ptr<MediaFileTool> MakeTool(Kind kind, const QString& source, const QString& out, int longText = 0)
{
    const QString filler(longText, QLatin1Char('x'));
    switch (kind) {
    case Kind::Columns:
    case Kind::Expression: {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->setOutputFilePath(out + QStringLiteral("/catalog.txt"));
        prefs->setOverwriteExisting(true);
        prefs->setAddHeaderDescriptionLine(true);
        prefs->setFormatType(kind == Kind::Columns ? 0 : 1);
        // Title, then a composer no file has: the missing-data text.
        const int32_t ids[5] = {22, 8, 0, 0, 0};
        prefs->setFormatIDs(ids);
        prefs->setMissingDataString(QStringLiteral("-") + filler);
        prefs->setValueSeparator(QStringLiteral("\\t"));
        prefs->setCatalogExpressionString(QStringLiteral("%t") + filler);
        return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
    }
    case Kind::M3U:
    case Kind::PLS: {
        auto tool = MediaFileToolImportExport::mediaFileToolImportExport(source, false, 0, nullptr);
        if (!tool)
            return nullptr;
        tool->setActionType(kind == Kind::M3U ? MediaFileToolImportExport::kActionExtendedM3U
                                              : MediaFileToolImportExport::kActionPLS);
        tool->setExpressionString(QStringLiteral("%t"));
        tool->setExportArchiveOutputDirectory(out);
        tool->setExportFolderArchiveName(QString::fromLatin1(kind == Kind::M3U ? "list.m3u" : "list.pls"));
        tool->setPathPrefixForEachFile(filler);
        return tool;
    }
    case Kind::Copier:
        return MediaFileToolCopier::mediaFileToolCopier(source, 0, out, nullptr);
    case Kind::Organizer: {
        auto tool = MediaFileToolOrganizer::mediaFileToolOrganizer(
            source, out, 0, MediaFileToolOrganizer::kOrganizerCopy, 0, 0, 0, nullptr);
        if (tool)
            tool->setOrganizationTypeForTier1(MediaFileToolOrganizer::kOrganizerTierArtist,
                                              MediaFileToolOrganizer::kOrganizerTierAlbum, 0, 0, 0);
        return tool;
    }
    case Kind::Renamer: {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->setSearchExpressionString(QStringLiteral("%t"));
        prefs->setOptions(0);
        prefs->setExtensionHandlingType(2);
        return MediaFileToolRenamer::mediaFileToolWithPreferences(prefs, nullptr);
    }
    case Kind::Converter: {
        auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
        prefs->setSourceFolderPath(source);
        prefs->setOutputFileType(kAudioConverterTypeMPEG4);
        prefs->setOutputFolderPath(out);
        return MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
    }
    }
    return nullptr;
}

} // namespace

class RunOutcomesTest : public ToolTest
{
  protected:
    // A source folder of three tagged files.
    QString Source(const QString& name)
    {
        const QString src = folder(name);
        for (const char* title : {"Alpha", "Beta", "Gamma"})
            EXPECT_TRUE(MakeMedia(kMP3, src + QStringLiteral("/%1.mp3").arg(QLatin1String(title)),
                                  {{QStringLiteral("title"), QString::fromLatin1(title)}}));
        return src;
    }
};

// Every tool whose only source went away before its run (a share no longer mounted: the folder
// gone, or a link to it left reaching nothing or a loop of links), and every tool stopped after its
// first file: the run ends with fnfErr or kCanceledErr. With the source gone, the event log names
// the source as given and every old output stays byte for byte, no new file beside it; a stopped
// catalogue or playlist still puts what it wrote at its name.
TEST_P(RunOutcomesTest, ARunThatFoundNoSourceOrWasStoppedSaysSo)
{
    enum class Round { FolderGone, DanglingLink, LinkLoop, Stopped };
    const QByteArray old = "OLD OUTPUT\nline\n";
    // A stop comes from the main thread while the run works: only a run on its own thread.
    std::vector<Round> rounds = {Round::FolderGone, Round::DanglingLink, Round::LinkLoop};
    if (threaded())
        rounds.push_back(Round::Stopped);
    for (const Round round : rounds) {
        const bool stopped = round == Round::Stopped;
        const bool link = round == Round::DanglingLink || round == Round::LinkLoop;
        for (const ToolCase& c : kToolCases) {
            const char* const roundNames[] = {", source gone", ", source a dangling link", ", source a link loop",
                                              ", stopped"};
            SCOPED_TRACE(std::string(c.what) + roundNames[int(round)]);
            const QString name = QStringLiteral("%1 %2").arg(int(c.kind)).arg(int(round));
            const QString src = Source(name + QStringLiteral(" src"));
            const QString out = folder(name + QStringLiteral(" out"));
            // The source as the tool is given it: the folder, or a link to it.
            const QString given = link ? Q(dir.path()) + QLatin1Char('/') + name + QStringLiteral(" link") : src;
            if (link) {
                ASSERT_EQ(symlink(NativePathBytes(src).constData(), NativePathBytes(given).constData()), 0);
            }
            if (c.output)
                WriteText(out + QLatin1Char('/') + QLatin1String(c.output), old);
            WriteText(out + QStringLiteral("/old.txt"), old);
            auto tool = MakeTool(c.kind, given, out);
            ASSERT_TRUE(tool);
            if (!stopped) {
                ASSERT_TRUE(QDir(src).removeRecursively());
            }
            if (round == Round::LinkLoop) {
                ASSERT_EQ(symlink(NativePathBytes(given).constData(), NativePathBytes(src).constData()), 0);
            }
            const QStringList before = Listing(Q(dir.path()));
            RecordingRun run;
            run.onFile = [&](MediaFileTool* t) {
                if (stopped && run.statuses.size() == 1)
                    t->stop();
            };
            ASSERT_TRUE(run.run(tool, stopped || threaded()));
            if (!stopped) {
                EXPECT_EQ(run.finalStatus, fnfErr) << logText().toStdString();
                EXPECT_TRUE(run.statuses.isEmpty());
                EXPECT_EQ(Listing(Q(dir.path())), before);
                EXPECT_TRUE(logText().contains(given)) << logText().toStdString();
                continue;
            }
            EXPECT_EQ(run.finalStatus, kCanceledErr) << logText().toStdString();
            EXPECT_EQ(run.statuses.size(), 1);
            if (c.output) {
                const QByteArray written = ReadAll(out + QLatin1Char('/') + QLatin1String(c.output));
                EXPECT_NE(written, old);
                EXPECT_FALSE(written.isEmpty());
            }
            EXPECT_FALSE(Names(out).join(' ').contains(QStringLiteral(".tmp"))) << Names(out).join(' ').toStdString();
        }
    }
}

// A catalogue or playlist written into a pipe that nobody reads, or that a reader drains one byte a
// second: its writes wait, and a stop or an abort ends the run within a second, as stopped. The
// column format writes its sorted lines after the last file, where the stop reaches it too, and a
// catalogue's header (as long as its lines in the expression format) goes with its first line.
TEST_P(RunOutcomesTest, AnOutputPipeThatDoesNotDrainEndsOnStopAndAbort)
{
    if (!threaded())
        GTEST_SKIP() << "a stop comes from the main thread while the run works";
    const QString src = Source(QStringLiteral("pipe src"));
    int round = 0;
    for (const Kind kind : {Kind::Columns, Kind::Expression, Kind::M3U, Kind::PLS}) {
        for (const bool slowReader : {false, true}) {
            for (const bool abort : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << int(kind) << (slowReader ? ", slow reader" : ", no reader")
                             << (abort ? ", abort" : ", stop"));
                const QString out = folder(QStringLiteral("pipe out %1").arg(round++));
                const QString pipe = out + QLatin1Char('/') +
                                     QLatin1String(kind == Kind::M3U   ? "list.m3u"
                                                   : kind == Kind::PLS ? "list.pls"
                                                                       : "catalog.txt");
                ASSERT_EQ(mkfifo(NativePathBytes(pipe).constData(), 0600), 0);
                // Looks at how full the pipe is; reads it only as the slow reader.
                const int look = open(NativePathBytes(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(look, 0);
                // Each line is longer than the pipe holds (64 KiB on most machines, more on some).
                const int capacity = fcntl(look, F_GETPIPE_SZ);
                const int lineLength = std::max(capacity, 1 << 20) + 8192;
                std::atomic<bool> done{false};
                std::thread reader;
                if (slowReader)
                    reader = std::thread([&] {
                        while (!done) {
                            char byte;
                            if (read(look, &byte, 1) < 0 && errno != EAGAIN)
                                return;
                            for (int i = 0; i < 20 && !done; ++i)
                                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        }
                    });

                auto tool = MakeTool(kind, src, out, lineLength);
                ASSERT_TRUE(tool);
                RecordingRun run;
                const qint64 sinceStop = RunIntoStuckPipe(run, tool, look, [&] {
                    if (abort)
                        tool->abort();
                    else
                        tool->stop();
                });
                done = true;
                if (reader.joinable())
                    reader.join();
                close(look);
                ASSERT_GE(sinceStop, 0);
                EXPECT_LT(sinceStop, 1000);
                EXPECT_EQ(run.finalStatus, kCanceledErr) << logText().toStdString();
            }
        }
    }
}

// A catalogue whose first write meets a full disk, where no file stood at its name: no file is
// left there, whether the first write is its header (the run does not start) or its first line.
TEST_P(RunOutcomesTest, AFirstCatalogueOnAFullDiskLeavesNoFile)
{
    const QString src = Source(QStringLiteral("full src"));
    SmallDisk disk(std::filesystem::path(dir.path()) / "disk", 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root and the right to mount";
    const QString out = folder(QStringLiteral("disk/out"));
    disk.Fill(0);
    const QStringList before = Names(out);
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "header" : "first line");
        auto tool = MakeTool(Kind::Expression, src, out, 8192);
        tool->preferences()->setAddHeaderDescriptionLine(header);
        RecordingRun run;
        const bool started = run.run(tool, threaded());
        EXPECT_EQ(started, !header);
        EXPECT_EQ(header ? tool->status() : run.finalStatus, dskFulErr) << logText().toStdString();
        EXPECT_EQ(Names(out), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, RunOutcomesTest, ::testing::Bool());
