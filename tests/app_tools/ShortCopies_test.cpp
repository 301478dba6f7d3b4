// The tools that copy, move and convert songs, over a FUSE pass-through whose reads of a source
// end early while the file keeps its size (a share that passes a failed read on as the end of the
// file), or fail with EPERM or ENODATA, and onto one whose close fails (a file system that writes back on
// close): no copy or conversion shorter than its source is kept, no source is removed, no earlier
// output that a catalogue adds to is cut short, and each such failure has the status and event-log
// line the tool gives its other failures.
#include "ToolTestSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "app/tools/AudioConverter.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"
#include "support/PassThroughMount.h"

using namespace korvane::test;

namespace
{

// Past the song's header and tags (which every tool reads before it copies), well before its end.
constexpr int64_t kPastTags = 64 * 1024;

// A pass-through of a fresh folder: the folder served and the mount's path.
struct Volume {
    QString backing;
    QString mounted;
};

// A new mount with these options, for the rest of the program (the file catalogue knows items by
// device and inode, which a later mount may take again); empty paths where none can be made.
Volume Mount(const passthroughfs::Options& options)
{
    static struct Mounts {
        TempDir dir;
        std::vector<std::unique_ptr<passthroughfs::PassThroughMount>> mounts;
        ~Mounts() { mounts.clear(); }
    } all;
    const std::filesystem::path folder = all.dir / std::to_string(all.mounts.size());
    std::filesystem::create_directory(folder);
    const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(folder);
    all.mounts.push_back(std::make_unique<passthroughfs::PassThroughMount>(folder / "root", mountPoint, options));
    if (!all.mounts.back()->mounted())
        return {};
    return {Q(folder / "root"), Q(mountPoint)};
}

passthroughfs::Options ClosesFailing()
{
    passthroughfs::Options options;
    options.failClose = true;
    return options;
}

enum class Tool { kCopier, kCopierMove, kOrganizerCopy, kOrganizerMove, kMusicConverter, kExport, kCatalogue };

// The file every destination folder holds before the run: a catalogue made earlier, which the
// catalogue case adds to.
const QString kEarlier = QStringLiteral("earlier.txt");

// The event-log lines of the failures: %1 the song, %2 the file the tool was making, %3 the status.
const char kCopyFailed[] = "] Failed to copy the file at this location: %1\nto this location: %2.";
const char kMoveFailed[] = "] Failed to move the file at this location: %1\nto this location: %2.";
const char kCatalogueFailed[] = "] The catalogue file '%2' cannot be opened for writing (%3).";

// Where a side of the case lies: this program's own folder, or the mount of the options.
struct Side {
    const char* mount = nullptr; // null: a local folder
    passthroughfs::Options options;
};

struct Case {
    const char* what;
    Tool tool;
    Side source;
    Side destination;
    int status;          // the failed song's status, or the run's (kCatalogue); kMusicConverter: 0 for any but 0
    const char* logLine; // null: none asked for
    // The key of the sentence the song's failure is told with after its error entry; null: none asked for.
    const char* causeKey = nullptr;
    int causeNumber = EPERM; // the system's number whose words a sentence that names one gives
};

std::shared_ptr<MediaFileTool> MakeTool(Tool tool, const QString& source, const QString& out, RecordingRun* run)
{
    switch (tool) {
    case Tool::kCopier:
    case Tool::kCopierMove: {
        auto copier = MediaFileToolCopier::mediaFileToolCopier(source, 0, out, run);
        copier->setMoveFilesInsteadOfCopying(tool == Tool::kCopierMove);
        return copier;
    }
    case Tool::kOrganizerCopy:
    case Tool::kOrganizerMove: {
        auto organizer = MediaFileToolOrganizer::mediaFileToolOrganizer(source, out, 0,
                                                                        tool == Tool::kOrganizerMove
                                                                            ? MediaFileToolOrganizer::kOrganizerMove
                                                                            : MediaFileToolOrganizer::kOrganizerCopy,
                                                                        0, 0, 0, run);
        organizer->setOrganizationTypeForTier1(1, 0, 0, 0, 0);
        return organizer;
    }
    case Tool::kMusicConverter: {
        auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
        prefs->setOutputFileType(kAudioConverterTypeWAVE);
        prefs->setOutputFolderPath(out);
        auto converter = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, run);
        converter->addSourcePath(source);
        return converter;
    }
    case Tool::kExport: {
        auto exporter = MediaFileToolImportExport::mediaFileToolImportExport(source, false, 0, run);
        exporter->setActionType(MediaFileToolImportExport::kActionExport);
        return exporter;
    }
    case Tool::kCatalogue: {
        // Added to the earlier catalogue (not overwriting it).
        auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
        prefs->setSourceFolderPath(QFileInfo(source).path());
        prefs->setOutputFilePath(out + QLatin1Char('/') + kEarlier);
        prefs->setOverwriteExisting(false);
        const int32_t ids[5] = {kMediaFileDataIDTitle, kMediaFileDataIDAlbum, 0, 0, 0};
        prefs->setFormatIDs(ids);
        prefs->setFormatType(0);
        prefs->setValueSeparator(QStringLiteral(","));
        return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, run);
    }
    }
    return nullptr;
}

// Every file below `root` (folders, which a tool may make before it fails, left out).
QStringList Files(const QString& root)
{
    QStringList files;
    for (const QString& item : Tree(root)) {
        if (!QFileInfo(root + QLatin1Char('/') + item).isDir())
            files << item;
    }
    return files;
}

} // namespace

class ShortCopiesTest : public ToolTest
{
};

TEST_P(ShortCopiesTest, NoShortCopyIsKeptAndNoSourceRemoved)
{
    using passthroughfs::Options;
    const Side local;
    const Side endsAtStart{"reads ending at 0", Options::EndingReadsPast(0)};
    const Side endsAt4K{"reads ending at 4 KiB", Options::EndingReadsPast(4096)};
    const Side endsPastTags{"reads ending past the tags", Options::EndingReadsPast(kPastTags)};
    const Side permStart{"reads failing with EPERM at 0", Options::FailingReadsWith(EPERM, 0)};
    const Side eioStart{"reads failing with EIO at 0", Options::FailingReadsWith(EIO, 0)};
    const Side permPastTags{"reads failing with EPERM past the tags", Options::FailingReadsWith(EPERM, kPastTags)};
    const Side nodataStart{"reads failing with ENODATA at 0", Options::FailingReadsWith(ENODATA, 0)};
    const Side nodataPastTags{"reads failing with ENODATA past the tags",
                              Options::FailingReadsWith(ENODATA, kPastTags)};
    const Side closeFails{"closes failing", ClosesFailing()};
    const Case cases[] = {
        {"copier: reads ending at the first byte", Tool::kCopier, endsAtStart, local, wrErr, kCopyFailed,
         "kStatusCauseReadFailedKey"},
        {"copier: reads ending at 4 KiB", Tool::kCopier, endsAt4K, local, wrErr, kCopyFailed,
         "kStatusCauseReadFailedKey"},
        {"copier: reads ending past the tags", Tool::kCopier, endsPastTags, local, wrErr, kCopyFailed,
         "kStatusCauseReadFailedKey"},
        {"copier: reads failing with EPERM", Tool::kCopier, permPastTags, local, wrErr, kCopyFailed,
         "kStatusCauseSystemReadFailedKey"},
        {"copier: reads failing with ENODATA", Tool::kCopier, nodataPastTags, local, wrErr, kCopyFailed,
         "kStatusCauseReadFailedKey"},
        {"copier: the copy's close failing", Tool::kCopier, local, closeFails, wrErr, kCopyFailed,
         "kStatusCauseCopyNotWrittenKey", EIO},
        {"copier move: reads ending past the tags", Tool::kCopierMove, endsPastTags, local, wrErr, kMoveFailed,
         "kStatusCauseReadFailedKey"},
        {"copier move: reads failing with EPERM", Tool::kCopierMove, permPastTags, local, wrErr, kMoveFailed,
         "kStatusCauseSystemReadFailedKey"},
        {"copier move: the copy's close failing", Tool::kCopierMove, local, closeFails, wrErr, kMoveFailed,
         "kStatusCauseCopyNotWrittenKey", EIO},
        {"organizer copy: reads ending past the tags", Tool::kOrganizerCopy, endsPastTags, local, kPathErr, kCopyFailed,
         "kStatusCauseReadFailedKey"},
        {"organizer copy: reads failing with EPERM", Tool::kOrganizerCopy, permPastTags, local, kPathErr, kCopyFailed,
         "kStatusCauseSystemReadFailedKey"},
        {"organizer move: reads ending past the tags", Tool::kOrganizerMove, endsPastTags, local, kPathErr, kMoveFailed,
         "kStatusCauseReadFailedKey"},
        {"organizer move: the copy's close failing", Tool::kOrganizerMove, local, closeFails, kPathErr, kMoveFailed,
         "kStatusCauseCopyNotWrittenKey", EIO},
        {"music converter: reads ending past the tags", Tool::kMusicConverter, endsPastTags, local, 0, nullptr},
        {"music converter: reads failing with EPERM", Tool::kMusicConverter, permPastTags, local, 0, nullptr},
        {"music converter: the output's close failing", Tool::kMusicConverter, local, closeFails, 0, nullptr},
        // A source that does not open is kTypeErr, the disk's failure told in the disk's words.
        {"music converter: reads failing with EIO from the first byte", Tool::kMusicConverter, eioStart, local,
         kTypeErr, nullptr, "kStatusCauseReadFailedKey"},
        {"music converter: reads ending at the first byte", Tool::kMusicConverter, endsAtStart, local, kTypeErr,
         nullptr, "kStatusCauseReadFailedKey"},
        {"music converter: reads failing with EPERM from the first byte", Tool::kMusicConverter, permStart, local,
         kTypeErr, nullptr, "kStatusCauseSystemReadFailedKey"},
        {"export: reads ending at the first byte", Tool::kExport, endsAtStart, local, kReadErr, nullptr},
        {"export: reads failing with EPERM", Tool::kExport, permStart, local, kReadErr, nullptr},
        {"export: reads failing with ENODATA", Tool::kExport, nodataStart, local, kReadErr, nullptr},
        {"catalogue added to: reads of the earlier one ending", Tool::kCatalogue, local, endsPastTags, ioErr,
         kCatalogueFailed},
        {"catalogue added to: reads of the earlier one failing with EIO", Tool::kCatalogue, local, eioStart, ioErr,
         kCatalogueFailed},
        {"catalogue added to: reads of the earlier one failing with ENODATA", Tool::kCatalogue, local, nodataStart,
         ioErr, kCatalogueFailed},
    };

    // One mount for each kind of side, made as a case first asks for it.
    std::map<std::string, Volume> volumes;
    const auto folderOn = [&](const Side& side, const QString& name) -> QString {
        if (!side.mount)
            return folder(name);
        auto made = volumes.find(side.mount);
        if (made == volumes.end())
            made = volumes.emplace(side.mount, Mount(side.options)).first;
        if (made->second.mounted.isEmpty())
            return {};
        QDir().mkpath(made->second.backing + QLatin1Char('/') + name);
        return made->second.mounted + QLatin1Char('/') + name;
    };
    const auto backingOf = [&](const Side& side, const QString& path) {
        if (!side.mount)
            return path;
        const Volume& volume = volumes.at(side.mount);
        return volume.backing + path.mid(volume.mounted.size());
    };

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::number(index++);
        const QString src = folderOn(c.source, name + QStringLiteral(" src"));
        const QString out = folderOn(c.destination, name + QStringLiteral(" out"));
        if (src.isEmpty() || out.isEmpty())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        // A ten-second song (about 130 KB), written where the mount serves it from.
        const QString song = src + QStringLiteral("/song.flac");
        const QString songBehind = backingOf(c.source, song);
        ASSERT_TRUE(MakeTaggedMediaFile(
            MediaKind::FLAC, songBehind,
            {{QStringLiteral("title"), QStringLiteral("Song")}, {QStringLiteral("album"), QStringLiteral("Night")}}, 2,
            10.0));
        const QByteArray bytes = ReadAll(songBehind);
        ASSERT_GT(bytes.size(), 2 * kPastTags);
        const QString earlierBehind = backingOf(c.destination, out + QLatin1Char('/') + kEarlier);
        QByteArray earlier;
        while (earlier.size() <= 2 * kPastTags)
            earlier += "Title,Album\nAn earlier song,An earlier album\n";
        WriteText(earlierBehind, earlier);

        RecordingRun run;
        std::shared_ptr<MediaFileTool> tool = MakeTool(c.tool, song, out, &run);
        ASSERT_TRUE(tool);
        const qsizetype logBefore = logText().size();
        const bool ran = run.run(tool, threaded());
        const QString log = logText().mid(logBefore);

        if (c.tool == Tool::kCatalogue) {
            // A catalogue that cannot begin is the run's failure: the run does not start.
            EXPECT_FALSE(ran);
            EXPECT_EQ(tool->status(), c.status) << log.toStdString();
        } else {
            ASSERT_TRUE(ran);
            ASSERT_EQ(run.statuses.size(), 1) << log.toStdString();
            if (c.tool == Tool::kMusicConverter && c.status == 0)
                EXPECT_NE(run.statuses[0], 0);
            else
                EXPECT_EQ(run.statuses[0], c.status);
            EXPECT_EQ(run.errors, 1);
        }
        if (c.logLine) {
            const QString made = c.tool == Tool::kCatalogue ? kEarlier
                                 : c.tool == Tool::kOrganizerCopy || c.tool == Tool::kOrganizerMove
                                     ? QStringLiteral("Night/song.flac")
                                     : QStringLiteral("song.flac");
            const QString line = QString::fromLatin1(c.logLine)
                                     .replace(QStringLiteral("%1"), song)
                                     .replace(QStringLiteral("%2"), out + QLatin1Char('/') + made)
                                     .replace(QStringLiteral("%3"), QString::number(c.status));
            EXPECT_TRUE(log.contains(line)) << log.toStdString() << "\nwanted: " << line.toStdString();
        }
        if (c.causeKey) {
            EXPECT_TRUE(log.contains(QStringLiteral("] Error (%1) processing: %2")
                                         .arg(QLatin1String(GetErrorString(c.status, nullptr, 0)), song)))
                << log.toStdString();
            // A sentence that names a number (a read's that is not the disk's, a copy's failed write)
            // gives the system's words for it.
            const QString sentence =
                LocalizedString(c.causeKey)
                    .replace(QStringLiteral("%1"), QString::fromLocal8Bit(std::strerror(c.causeNumber)));
            EXPECT_TRUE(log.contains(QStringLiteral("] Why %1 failed: %2").arg(song, sentence)))
                << log.toStdString() << "\nwanted: " << sentence.toStdString();
        }
        // Nothing of the song is kept at the destination (the export's would lie beside it), the
        // earlier catalogue there is as it was, and the source holds every byte it held.
        EXPECT_EQ(Files(out), QStringList{kEarlier}) << "kept at the destination";
        EXPECT_TRUE(ReadAll(earlierBehind) == earlier) << "the earlier catalogue keeps every byte";
        EXPECT_EQ(Files(src), QStringList{QStringLiteral("song.flac")}) << "beside the source";
        EXPECT_TRUE(ReadAll(songBehind) == bytes) << "the source keeps every byte";
    }
}

INSTANTIATE_TEST_SUITE_P(Unthreaded, ShortCopiesTest, ::testing::Values(false));
