// How a run of the tools that write outputs ends when it could do nothing, was stopped, or writes
// into a pipe that does not drain: the status it ends with, what the event log says, and which
// files it leaves at the outputs' names.
#include "ToolTestSupport.h"
#include "desktop/LocalizedStrings.h"
#include "engine/NativePaths.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tools/AudioConverter.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolConvertFilenamesToData.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolDataMover.h"
#include "app/tools/MediaFileToolDataRemover.h"
#include "app/tools/MediaFileToolDuplicateFinder.h"
#include "app/tools/MediaFileToolFindAndReplace.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "app/tools/MediaFileToolTrackNumberer.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"
#include "support/SmallDisk.h"

using namespace korvane::test;

namespace
{

const MediaKind kMP3 = MediaKind::MP3v24;

enum class Kind {
    Columns,
    Expression,
    M3U,
    PLS,
    Copier,
    Organizer,
    Renamer,
    Converter,
    SimpleM3U,
    Export,
    OrganizerMove,
    Changer,
    Finder,
    ConvertFilenames,
    Mover,
    Remover,
    Duplicates,
    FindAndReplace,
    FoldersAndIcons,
    Numberer,
};

struct ToolCase {
    const char* what;
    Kind kind;
    const char* output; // the file the tool writes, in the output folder; null for none
};

// Every tool that takes a source.
const ToolCase kToolCases[] = {
    {"catalogue, column format", Kind::Columns, "catalog.txt"},
    {"catalogue, expression format", Kind::Expression, "catalog.txt"},
    {"M3U playlist", Kind::M3U, "list.m3u"},
    {"PLS playlist", Kind::PLS, "list.pls"},
    {"Copier", Kind::Copier, nullptr},
    {"Organizer", Kind::Organizer, nullptr},
    {"Renamer", Kind::Renamer, nullptr},
    {"Music Converter", Kind::Converter, nullptr},
    {"simple M3U playlist", Kind::SimpleM3U, "simple.m3u"},
    {"tag-data export", Kind::Export, nullptr},
    {"Organizer, moving", Kind::OrganizerMove, nullptr},
    {"Data Changer", Kind::Changer, nullptr},
    {"Finder", Kind::Finder, nullptr},
    {"Convert Filenames to Data", Kind::ConvertFilenames, nullptr},
    {"Data Mover", Kind::Mover, nullptr},
    {"Data Remover", Kind::Remover, nullptr},
    {"Duplicate Finder", Kind::Duplicates, nullptr},
    {"Find and Replace", Kind::FindAndReplace, nullptr},
    {"Folders and Icons", Kind::FoldersAndIcons, nullptr},
    {"Track Numberer", Kind::Numberer, nullptr},
};

// The tools that write a catalogue, a playlist or an export.
const ToolCase kOutputCases[] = {
    {"catalogue, column format", Kind::Columns, "catalog.txt"},
    {"catalogue, expression format", Kind::Expression, "catalog.txt"},
    {"M3U playlist", Kind::M3U, "list.m3u"},
    {"simple M3U playlist", Kind::SimpleM3U, "simple.m3u"},
    {"PLS playlist", Kind::PLS, "list.pls"},
    {"tag-data export", Kind::Export, nullptr},
};

// The per-folder archive the export writes beside the files.
constexpr char kExportArchive[] = "MediaFileData.plist";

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
    case Kind::SimpleM3U:
    case Kind::PLS:
    case Kind::Export: {
        auto tool = MediaFileToolImportExport::mediaFileToolImportExport(source, false, 0, nullptr);
        if (!tool)
            return nullptr;
        if (kind == Kind::Export) {
            tool->setActionType(MediaFileToolImportExport::kActionExport);
            tool->setOnlyCreateOneExportFilePerFolder(true);
            return tool;
        }
        tool->setActionType(kind == Kind::M3U         ? MediaFileToolImportExport::kActionExtendedM3U
                            : kind == Kind::SimpleM3U ? MediaFileToolImportExport::kActionSimpleM3U
                                                      : MediaFileToolImportExport::kActionPLS);
        tool->setExpressionString(QStringLiteral("%t"));
        tool->setExportArchiveOutputDirectory(out);
        tool->setExportFolderArchiveName(QString::fromLatin1(kind == Kind::M3U         ? "list.m3u"
                                                             : kind == Kind::SimpleM3U ? "simple.m3u"
                                                                                       : "list.pls"));
        tool->setPathPrefixForEachFile(filler);
        // File names only: the same lines whichever way the files were reached.
        tool->setPathRelativityOption(3);
        return tool;
    }
    case Kind::Copier:
        return MediaFileToolCopier::mediaFileToolCopier(source, 0, out, nullptr);
    case Kind::Organizer:
    case Kind::OrganizerMove: {
        auto tool = MediaFileToolOrganizer::mediaFileToolOrganizer(
            source, out, 0,
            kind == Kind::Organizer ? MediaFileToolOrganizer::kOrganizerCopy : MediaFileToolOrganizer::kOrganizerMove,
            0, 0, 0, nullptr);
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
    case Kind::Changer: {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->addStringPropertyToChange(QStringLiteral("Changed Album"), kMediaFileDataIDAlbum);
        return MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr);
    }
    case Kind::Finder: {
        auto tool = MediaFileToolFinder::mediaFileToolFinder(source, 0, nullptr);
        tool->addStringPropertyToFind(QStringLiteral("Beta"), kMediaFileDataIDTitle);
        return tool;
    }
    case Kind::ConvertFilenames: {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->setOptions(0);
        prefs->setFileMergeFlags(kMediaFileMergeOverwrite);
        prefs->setSearchExpressionString(QStringLiteral("(.*)"));
        prefs->setReplaceExpressionString(QStringLiteral("%a=$1"));
        return MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(prefs, nullptr);
    }
    case Kind::Mover:
        return MediaFileToolDataMover::mediaFileToolDataMover(source, 0, 2, QStringLiteral("%t"), QStringLiteral("-"),
                                                              kMediaFileDataIDAlbum, 0, true, nullptr);
    case Kind::Remover: {
        auto tool = MediaFileToolDataRemover::mediaFileToolWithPreferences(nullptr, nullptr);
        tool->addSourcePath(source);
        tool->addMediaFileDataToRemove(kMediaFileDataIDTitle);
        return tool;
    }
    case Kind::Duplicates:
        return MediaFileToolDuplicateFinder::mediaFileToolDuplicateFinder(
            source, MediaFileToolDuplicateFinder::kDuplicateFinderFileSize, nullptr);
    case Kind::FindAndReplace: {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->setFindString(QStringLiteral("a"));
        prefs->setReplaceString(QStringLiteral("o"));
        prefs->setSearchNumbers(false, true);
        return MediaFileToolFindAndReplace::mediaFileToolWithPreferences(prefs, nullptr);
    }
    case Kind::FoldersAndIcons: {
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(source);
        prefs->setCreateSeparateImageFileForMediaFiles(true, false);
        return MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(prefs, nullptr);
    }
    case Kind::Numberer:
        return MediaFileToolTrackNumberer::mediaFileToolTrackNumberer(
            source, MediaFileToolTrackNumberer::kTrackNumbererByFileName, 0, 0, false, false, 0, nullptr);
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
    // A case's folder `name`: the source folder `source` of three tagged files, with `link` a
    // link "link" to it, and the output folder "out" holding `old` as the tool's earlier output
    // (when it has one) and as another file.
    QString caseFolder(const QString& name, const ToolCase& c, const QByteArray& old, const char* source, bool link)
    {
        const QString root = folder(name);
        Source(name + QLatin1Char('/') + QLatin1String(source));
        const QString out = folder(name + QStringLiteral("/out"));
        if (c.output)
            WriteText(out + QLatin1Char('/') + QLatin1String(c.output), old);
        WriteText(out + QStringLiteral("/old.txt"), old);
        if (link) {
            EXPECT_EQ(symlink(source, NativePathBytes(root + QStringLiteral("/link")).constData()), 0);
        }
        return root;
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
            // The Duplicate Finder only lists its files: it has no file to stop after.
            if (stopped && c.kind == Kind::Duplicates)
                continue;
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

namespace
{

// Set in this program run again as the user nobody, where a folder or a file can be closed to the
// user who owns it.
constexpr char kAsNobodyVariable[] = "KORVANE_TEST_RUN_OUTCOMES_AS_NOBODY";

// Runs this test again as the user nobody (root only); false, with why in *cannot, when it could
// not.
bool RanAgainAsNobody(bool threaded, QString* cannot)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(info->name()).section(QLatin1Char('/'), 0, 0);
    return RunAgainAsNobody(kAsNobodyVariable, QStringLiteral("1"),
                            QStringLiteral("*RunOutcomesTest.%1/%2").arg(name).arg(threaded ? 1 : 0), cannot);
}

bool AsOrdinaryUser()
{
    return geteuid() != 0;
}

// What a run did, as seen from the folder `root` it worked in: its status and error count, each
// handled entry (its path below `root`, its status), and every item below `root` afterwards (the
// link the run was given left out).
struct RunSeen {
    int finalStatus = 0;
    int errors = 0;
    QStringList entries;
    QStringList listing;
};

void ExpectSame(const RunSeen& link, const RunSeen& folder)
{
    EXPECT_EQ(link.finalStatus, folder.finalStatus);
    EXPECT_EQ(link.errors, folder.errors);
    EXPECT_EQ(link.entries, folder.entries);
    EXPECT_EQ(link.listing, folder.listing);
}

} // namespace

// A source that is a link to a folder (a music folder kept on another disk) is walked as that
// folder by every tool: the run, its statuses and every file it leaves are those of the same run
// given the folder itself.
TEST_P(RunOutcomesTest, ALinkToAFolderIsWalkedAsThatFolder)
{
    const QByteArray old = "OLD OUTPUT\nline\n";
    int n = 0;
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.what);
        RunSeen seen[2];
        for (const bool throughLink : {false, true}) {
            const QString root = caseFolder(QStringLiteral("walked %1 %2").arg(n).arg(throughLink ? "link" : "folder"),
                                            c, old, "real", throughLink);
            const QString out = root + QStringLiteral("/out");
            auto tool = MakeTool(c.kind, root + QLatin1String(throughLink ? "/link" : "/real"), out);
            ASSERT_TRUE(tool);
            RecordingRun run;
            ASSERT_TRUE(run.run(tool, threaded()));
            RunSeen& s = seen[throughLink ? 1 : 0];
            s.finalStatus = run.finalStatus;
            s.errors = run.errors;
            const QString canonical = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
            const auto below = [&](QString path) { return path.remove(canonical).remove(root + QLatin1Char('/')); };
            for (int i = 0; i < run.paths.size(); ++i)
                s.entries << below(run.paths[i]) + QStringLiteral(" %1").arg(run.statuses[i]);
            // The Duplicate Finder processes no file: its duplicates are what it found.
            if (auto finder = std::dynamic_pointer_cast<MediaFileToolDuplicateFinder>(tool))
                for (const QVariant& path : finder->getArrayOfDuplicates())
                    s.entries << below(path.toString());
            s.listing = Listing(root).filter(QRegularExpression(QStringLiteral("^(?!link -> )")));
            // A converted file's bytes may differ from one encoding to the next: its name counts.
            if (c.kind == Kind::Converter)
                s.listing = Tree(root).filter(QRegularExpression(QStringLiteral("^(?!link$)")));
        }
        EXPECT_FALSE(seen[0].entries.isEmpty());
        ExpectSame(seen[1], seen[0]);
        ++n;
    }
}

// As an ordinary user: a source that is a link to a folder the user may not enter ends as that
// folder given directly does, with its status, the link and the cause in words in the event log,
// and every earlier output byte for byte as it was.
TEST_P(RunOutcomesTest, ALinkToAFolderTheUserMayNotEnterEndsAsThatFolderDoes)
{
    if (!AsOrdinaryUser()) {
        QString cannot;
        if (!RanAgainAsNobody(threaded(), &cannot))
            GTEST_SKIP() << cannot.toStdString();
        return;
    }
    const QByteArray old = "OLD OUTPUT\nline\n";
    const QString denied = QString::fromLocal8Bit(strerror(EACCES));
    int n = 0;
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.what);
        const QString root = caseFolder(QStringLiteral("closed %1").arg(n++), c, old, "closed", true);
        const QString closed = root + QStringLiteral("/closed"), link = root + QStringLiteral("/link");
        const QString out = root + QStringLiteral("/out");
        ASSERT_EQ(chmod(NativePathBytes(closed).constData(), 0), 0);
        const QStringList before = Listing(root);
        int status[2] = {0, 0};
        for (const bool throughLink : {false, true}) {
            const qsizetype logged = logText().size();
            RecordingRun run;
            auto tool = MakeTool(c.kind, throughLink ? link : closed, out);
            ASSERT_TRUE(tool);
            run.run(tool, threaded());
            status[throughLink ? 1 : 0] = run.ended ? run.finalStatus : tool->status();
            EXPECT_TRUE(run.statuses.isEmpty());
            const QString entries = logText().mid(logged);
            EXPECT_TRUE(entries.contains(throughLink ? link : closed)) << entries.toStdString();
            EXPECT_TRUE(entries.contains(denied)) << entries.toStdString();
            EXPECT_EQ(Listing(root), before);
        }
        EXPECT_NE(status[0], noErr);
        EXPECT_NE(status[0], kSkipErr);
        EXPECT_EQ(status[1], status[0]);
        chmod(NativePathBytes(closed).constData(), 0700);
    }
}

// A run that processed no file (its only source a pipe, a text file or a song cut short, every file
// refused to this user, the source folder removed by another program after the first file was
// listed, a stop before the first file): every catalogue, playlist and export it would write is left
// byte for byte as it was, the run fails, and the event log says why (a song cut short as such,
// never as the disk's failure). An empty folder still gives an
// empty catalogue or playlist and a run without failure.
TEST_P(RunOutcomesTest, ARunThatProcessedNoFileLeavesItsOutputsAsTheyWere)
{
    enum class Round {
        Pipe,
        TextFile,
        Unreadable,
        RemovedAfterFirstListed,
        StoppedBeforeFirstFile,
        EmptyFolder,
        CutShort
    };
    const char* const roundNames[] = {"a pipe as the source",
                                      "a text file as the source",
                                      "every file unreadable",
                                      "the folder removed after the first file was listed",
                                      "stopped before the first file",
                                      "an empty folder",
                                      "an M4A cut at 70 % as the source"};
    std::vector<Round> rounds = {Round::Pipe, Round::TextFile, Round::RemovedAfterFirstListed, Round::EmptyFolder,
                                 Round::CutShort};
    // A stop comes from the main thread while the run works: only a run on its own thread.
    if (threaded())
        rounds.push_back(Round::StoppedBeforeFirstFile);
    // A file closed to its owner is refused only to an ordinary user.
    if (AsOrdinaryUser())
        rounds.push_back(Round::Unreadable);
    const QByteArray old = "OLD OUTPUT\nline\n";
    int n = 0;
    for (const Round round : rounds) {
        for (const ToolCase& c : kOutputCases) {
            SCOPED_TRACE(std::string(c.what) + ", " + roundNames[int(round)]);
            const bool exported = c.kind == Kind::Export;
            // The archive lies in the folder the round removes.
            if (exported && round == Round::RemovedAfterFirstListed)
                continue;
            const QString root = folder(QStringLiteral("nothing %1").arg(n++));
            const QString out = folder(QStringLiteral("nothing %1/out").arg(n - 1));
            QString src = folder(QStringLiteral("nothing %1/src").arg(n - 1));
            QString given = src;
            if (round == Round::Pipe) {
                given = src + QStringLiteral("/x.mp3");
                ASSERT_EQ(mkfifo(NativePathBytes(given).constData(), 0600), 0);
            } else if (round == Round::TextFile) {
                given = src + QStringLiteral("/notes.txt");
                WriteText(given, "not media\n");
            } else if (round == Round::CutShort) {
                given = src + QStringLiteral("/cut.m4a");
                ASSERT_TRUE(MakeMedia(MediaKind::M4A, given, {{QStringLiteral("title"), QStringLiteral("Cut")}}));
                const QByteArray whole = ReadAll(given);
                WriteText(given, whole.left(whole.size() * 7 / 10));
            } else if (round != Round::EmptyFolder) {
                src = Source(QStringLiteral("nothing %1/src").arg(n - 1));
            }
            if (round == Round::Unreadable) {
                for (const QString& name : Names(src))
                    ASSERT_EQ(chmod(NativePathBytes(src + QLatin1Char('/') + name).constData(), 0), 0);
            }
            const QString output = exported ? src + QLatin1Char('/') + QLatin1String(kExportArchive)
                                            : out + QLatin1Char('/') + QLatin1String(c.output);
            WriteText(output, old);
            WriteText(out + QStringLiteral("/old.txt"), old);
            const QStringList before = Listing(out);

            auto tool = MakeTool(c.kind, given, out);
            ASSERT_TRUE(tool);
            // The text file is a failure of the run, not a file passed over.
            if (std::shared_ptr<MediaFileToolPreferences> settings = tool->preferences())
                settings->setIgnoreNonMediaFiles(false);
            RecordingRun run;
            run.onListed = [&](MediaFileTool* t) {
                if (run.listed != 1)
                    return;
                if (round == Round::RemovedAfterFirstListed)
                    QDir(src).removeRecursively();
                else if (round == Round::StoppedBeforeFirstFile)
                    t->stop();
            };
            const qsizetype logged = logText().size();
            ASSERT_TRUE(run.run(tool, threaded()));
            const QString entries = logText().mid(logged);
            if (round == Round::EmptyFolder) {
                // The export's own old archive is passed over.
                EXPECT_EQ(run.finalStatus, exported ? int(kSkipErr) : int(noErr)) << entries.toStdString();
                if (!exported) {
                    EXPECT_NE(ReadAll(output), old);
                }
                continue;
            }
            EXPECT_NE(run.finalStatus, noErr) << entries.toStdString();
            EXPECT_NE(run.finalStatus, kSkipErr);
            EXPECT_EQ(ReadAll(output), old);
            EXPECT_EQ(Listing(out), before);
            const QString cause = round == Round::StoppedBeforeFirstFile
                                      ? QStringLiteral("No file was processed, it was stopped before its first file: ")
                                      : QStringLiteral("No file was processed, every file it met failed");
            EXPECT_TRUE(entries.contains(cause)) << entries.toStdString();
            if (round == Round::CutShort) {
                EXPECT_TRUE(entries.contains(LocalizedString("kStatusCauseUnreadableKey") + QLatin1Char(')')))
                    << entries.toStdString();
                EXPECT_FALSE(entries.contains(LocalizedString("kStatusCauseReadFailedKey"))) << entries.toStdString();
            }
            EXPECT_TRUE(entries.contains(exported ? QStringLiteral("export is left as it was")
                                                  : QStringLiteral("'%1' is left as it was").arg(output)))
                << entries.toStdString();
        }
    }
    // The round of unreadable files, as the user nobody (where that user cannot run this program,
    // the other rounds stand alone).
    QString cannot;
    if (!AsOrdinaryUser())
        RanAgainAsNobody(threaded(), &cannot);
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
