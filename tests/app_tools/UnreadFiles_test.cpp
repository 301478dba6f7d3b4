// The tools over a folder that holds a song the disk cannot read (a FUSE pass-through whose reads
// of that file fail with EIO) beside a good one: the good song gets its entry, the unread one is a
// failure of the run with the disk's cause, never an entry of empty fields.
#include "app/tools/AudioConverter.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolDuplicateFinder.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "engine/StringRules.h"
#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/QtPaths.h"
#include "tags/MediaFile.h"
#include "tests/app_tools/ToolFileSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

using namespace korvane::test;

namespace
{

const QString kGood = QStringLiteral("a.m4a");
const QString kUnread = QStringLiteral("unread.m4a");

QByteArray CoverBytes()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray Python(const QByteArray& script, const QStringList& arguments, int* status)
{
    return RunProgram(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments, status);
}

// An M4A song with a title, an artist and a JPEG cover (set by mutagen).
bool MakeSong(const QString& path, const QString& title, const QString& artist, const QByteArray& cover)
{
    if (!MakeTaggedMediaFile(MediaKind::M4A, path,
                             {{QStringLiteral("title"), title}, {QStringLiteral("artist"), artist}}))
        return false;
    const QString coverPath = path + QStringLiteral(".cover");
    if (!WriteWholeFile(coverPath, cover))
        return false;
    int status = -1;
    Python("import sys\n"
           "from mutagen.mp4 import MP4, MP4Cover\n"
           "f = MP4(sys.argv[1])\n"
           "f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), imageformat=MP4Cover.FORMAT_JPEG)]\n"
           "f.save()\n",
           {path, coverPath}, &status);
    QFile::remove(coverPath);
    return status == 0;
}

// The title of a tag-data export (a property list), read by plistlib; empty when there is none.
QString ExportedTitle(const QString& plist)
{
    int status = -1;
    const QByteArray out = Python("import plistlib, sys\n"
                                  "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                  "print(d.get('kMediaFileDataIDTitle', ''), end='')\n",
                                  {plist}, &status);
    return status == 0 ? QString::fromUtf8(out) : QString();
}

// The titles of the entries of a per-folder archive, read by plistlib, joined by blanks.
QString ArchivedTitles(const QString& plist)
{
    int status = -1;
    const QByteArray out = Python("import plistlib, sys\n"
                                  "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                  "print(' '.join(sorted(v.get('kMediaFileDataIDTitle', '') for v in d.values()\n"
                                  "                      if isinstance(v, dict))), end='')\n",
                                  {plist}, &status);
    return status == 0 ? QString::fromUtf8(out) : QStringLiteral("(unreadable)");
}

// How the disk fails the reads of every file named kUnread: with EIO from the file's first byte on,
// with 0 bytes from a byte on while the file keeps its size (a share that gives a failed read as
// the end of the file), with EPERM (a share's own failure), or with ENODATA (a medium error, never
// the end of the file).
struct UnreadMode {
    const char* what;
    int64_t from;
    int error;         // 0: the reads end early instead
    const char* cause; // the key of the sentence the messages give
};
const UnreadMode kUnreadModes[] = {
    {"reads failing with EIO from byte 0", 0, EIO, "kStatusCauseReadFailedKey"},
    {"reads ending early from byte 0", 0, 0, "kStatusCauseReadFailedKey"},
    {"reads ending early from 4 KiB", 4096, 0, "kStatusCauseReadFailedKey"},
    {"reads failing with EPERM from 4 KiB", 4096, EPERM, "kStatusCauseSystemReadFailedKey"},
    {"reads failing with ENODATA from 4 KiB", 4096, ENODATA, "kStatusCauseReadFailedKey"},
};

// A pass-through of a fresh folder for each mode, mounted for the rest of the program (the file
// catalogue knows items by device and inode, which a later mount may take again). The backing
// folder and the mount's path; empty paths where no mount can be made.
struct UnreadVolume {
    QString backing;
    QString mounted;
};
UnreadVolume Volume(const UnreadMode& mode)
{
    struct Made {
        TempDir dir;
        std::unique_ptr<passthroughfs::PassThroughMount> mount;
        ~Made() { mount.reset(); }
    };
    static std::map<const UnreadMode*, Made> volumes;
    Made& made = volumes[&mode];
    if (!made.mount) {
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(made.dir.path());
        passthroughfs::Options options = passthroughfs::Options::FailingOrEndingReadsPast(mode.error, mode.from);
        options.failing = [](const std::string& name) { return name == kUnread.toStdString(); };
        made.mount = std::make_unique<passthroughfs::PassThroughMount>(made.dir / "root", mountPoint, options);
    }
    if (!made.mount->mounted())
        return {};
    return {Q(made.dir / "root"), Q(made.dir / "mount")};
}

// The two songs of every case, made once: the good one titled "Unread" (so that a file keyed by
// the unread one's name matches it), the unread one "Other"; both with a cover.
bool CopySongs(const QString& folder)
{
    static QTemporaryDir store;
    static int made = -1;
    if (made < 0)
        made = MakeSong(store.filePath(kGood), QStringLiteral("Unread"), QStringLiteral("Band"), CoverBytes()) &&
               MakeSong(store.filePath(kUnread), QStringLiteral("Other"), QStringLiteral("Someone"), CoverBytes());
    QDir().mkpath(folder);
    return made == 1 && QFile::copy(store.filePath(kGood), folder + QLatin1Char('/') + kGood) &&
           QFile::copy(store.filePath(kUnread), folder + QLatin1Char('/') + kUnread);
}

// One tool over the folder of the two songs (on the mount), writing what it writes outside the
// source to `out`; `check` looks at what the run made of the good song.
struct ToolCase {
    const char* title;
    std::function<std::shared_ptr<MediaFileTool>(const QString& source, const QString& out)> make;
    std::function<void(const QString& source, const QString& out, MediaFileTool* tool)> check;
    int goodStatus = noErr;        // the good song's status
    bool unreadIsAFailure = true;  // false: the tool reports no file (the Duplicate Finder)
    int unreadStatus = kReadErr;   // the unread song's status
    QString goodHandledAs = kGood; // the name the good song is handled under (an output's, for a conversion)
};

std::shared_ptr<MediaFileToolImportExport> ImportExport(const QString& source, uint32_t action)
{
    auto tool = MediaFileToolImportExport::mediaFileToolImportExport(source, false, 0, nullptr);
    if (tool)
        tool->setActionType(action);
    return tool;
}

std::vector<ToolCase> Cases()
{
    using IE = MediaFileToolImportExport;
    return {
        {"export of each file's tags",
         [](const QString& source, const QString&) -> std::shared_ptr<MediaFileTool> {
             auto tool = ImportExport(source, IE::kActionExport);
             tool->setExportArtwork(true);
             return tool;
         },
         [](const QString& source, const QString&, MediaFileTool*) {
             EXPECT_EQ(ExportedTitle(source + QStringLiteral("/a.plist")), QStringLiteral("Unread"));
             EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/unread.plist")));
         }},
        {"export of a folder's tags",
         [](const QString& source, const QString&) -> std::shared_ptr<MediaFileTool> {
             auto tool = ImportExport(source, IE::kActionExport);
             tool->setOnlyCreateOneExportFilePerFolder(true);
             tool->setExportFolderArchiveName(QStringLiteral("archive.plist"));
             return tool;
         },
         [](const QString& source, const QString&, MediaFileTool*) {
             EXPECT_EQ(ArchivedTitles(source + QStringLiteral("/archive.plist")), QStringLiteral("Unread"));
         }},
        {"extended M3U playlist",
         [](const QString& source, const QString& out) -> std::shared_ptr<MediaFileTool> {
             auto tool = ImportExport(source, IE::kActionExtendedM3U);
             tool->setExportArchiveOutputDirectory(out);
             tool->setExportFolderArchiveName(QStringLiteral("list.m3u"));
             tool->setPathSeparatorOption(IE::kSeparatorSlash);
             tool->setExpressionString(QStringLiteral("%a - %t"));
             return tool;
         },
         [](const QString& source, const QString& out, MediaFileTool*) {
             const QString good = source + QLatin1Char('/') + kGood;
             EXPECT_EQ(ReadWholeFile(out + QStringLiteral("/list.m3u")),
                       "#EXTM3U\r\n#EXTINF:" + QByteArray::number(PlayTimeOf(good)) + ",Band - Unread\r\n" +
                           NativePathBytes(good) + "\r\n");
         }},
        {"catalogue of the media browsers' list export",
         [](const QString& source, const QString& out) -> std::shared_ptr<MediaFileTool> {
             auto prefs = MediaFileToolCatalogCreator::listExportPreferences(
                 out + QStringLiteral("/list.txt"),
                 {source + QLatin1Char('/') + kGood, source + QLatin1Char('/') + kUnread});
             return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [](const QString&, const QString& out, MediaFileTool*) {
             // The header line and the good song's line, which holds its title and artist.
             const QList<QByteArray> lines = ReadWholeFile(out + QStringLiteral("/list.txt")).split('\r');
             ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
             EXPECT_TRUE(lines[1].split('\t').contains("Unread")) << lines[1].toStdString();
             EXPECT_TRUE(lines[1].split('\t').contains("Band")) << lines[1].toStdString();
             EXPECT_TRUE(lines[2].isEmpty());
         }},
        {"catalogue in columns",
         [](const QString& source, const QString& out) -> std::shared_ptr<MediaFileTool> {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(source);
             prefs->setOutputFilePath(out + QStringLiteral("/columns.txt"));
             prefs->setOverwriteExisting(true);
             prefs->setLineEndingsType(2);
             const int32_t ids[5] = {kMediaFileDataIDTitle, kMediaFileDataIDArtist, 0, 0, 0};
             prefs->setFormatIDs(ids);
             prefs->setFormatType(0);
             prefs->setValueSeparator(QStringLiteral(","));
             prefs->setMissingDataString(QStringLiteral("-"));
             return MediaFileToolCatalogCreator::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [](const QString&, const QString& out, MediaFileTool*) {
             EXPECT_EQ(ReadWholeFile(out + QStringLiteral("/columns.txt")), QByteArray("Unread,Band,,,\n"));
         }},
        {"folders and icons: each song's cover beside it",
         [](const QString& source, const QString&) -> std::shared_ptr<MediaFileTool> {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(source);
             prefs->setCreateSeparateImageFileForMediaFiles(true, false);
             return MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [](const QString& source, const QString&, MediaFileTool*) {
             EXPECT_EQ(ReadWholeFile(source + QStringLiteral("/a.jpg")), CoverBytes());
             EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/unread.jpg")));
         }},
        {"finder: a condition the good song does not meet",
         [](const QString& source, const QString&) -> std::shared_ptr<MediaFileTool> {
             auto tool = MediaFileToolFinder::mediaFileToolFinder(source, 0, nullptr);
             tool->addStringPropertyToFind(QStringLiteral("Someone"), kMediaFileDataIDArtist);
             return tool;
         },
         [](const QString&, const QString&, MediaFileTool*) {}, kSkipErr},
        {"data changer",
         [](const QString& source, const QString&) -> std::shared_ptr<MediaFileTool> {
             auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
             prefs->setSourceFolderPath(source);
             prefs->addStringPropertyToChange(QStringLiteral("Changed"), kMediaFileDataIDTitle);
             return MediaFileToolDataChanger::mediaFileToolWithPreferences(prefs, nullptr);
         },
         [](const QString& source, const QString&, MediaFileTool*) {
             const QVariantMap read = ReadTagsWithMutagen(source + QLatin1Char('/') + kGood);
             EXPECT_EQ(MutagenText(read, QStringLiteral("\u00a9nam")), QStringLiteral("Changed"));
             EXPECT_EQ(MutagenText(read, QStringLiteral("\u00a9ART")), QStringLiteral("Band"));
         }},
        {"duplicate finder by title: the unread song keyed by its name",
         [](const QString& source, const QString&) -> std::shared_ptr<MediaFileTool> {
             return MediaFileToolDuplicateFinder::mediaFileToolDuplicateFinder(
                 source, MediaFileToolDuplicateFinder::kDuplicateFinderTitle, nullptr);
         },
         [](const QString&, const QString&, MediaFileTool* tool) {
             QStringList names;
             for (const QVariant& path : static_cast<MediaFileToolDuplicateFinder*>(tool)->getArrayOfDuplicates())
                 names << QFileInfo(path.toString()).fileName();
             EXPECT_EQ(names, (QStringList{kGood, kUnread}));
         },
         noErr, false},
        {"music converter: a source that does not open is its kTypeErr",
         [](const QString& source, const QString& out) -> std::shared_ptr<MediaFileTool> {
             auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
             prefs->setOutputFileType(kAudioConverterTypeWAVE);
             prefs->setOutputFolderPath(out);
             auto tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, nullptr);
             tool->addSourcePath(source);
             return tool;
         },
         [](const QString&, const QString& out, MediaFileTool*) {
             EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.wav")});
         },
         noErr, true, kTypeErr, QStringLiteral("a.wav")},
    };
}

} // namespace

TEST(UnreadFiles, EveryToolTellsASongTheDiskCannotReadAsAFailureAndKeepsTheGoodOne)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg and mutagen are needed to make the songs";
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();
    const std::shared_ptr<EventLogWindowController> log =
        EventLogWindowController::eventLogWithName(QStringLiteral("test"), 0);
    SetGlobalEventLogAccessor([log] { return log; });
    struct LogReset {
        ~LogReset() { SetGlobalEventLogAccessor({}); }
    } logReset;
    TempDir outputs;
    int index = 0;
    for (const UnreadMode& mode : kUnreadModes) {
        SCOPED_TRACE(mode.what);
        const UnreadVolume volume = Volume(mode);
        if (volume.mounted.isEmpty())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        for (const ToolCase& c : Cases()) {
            SCOPED_TRACE(c.title);
            const QString name = QString::number(index++);
            ASSERT_TRUE(CopySongs(volume.backing + QLatin1Char('/') + name));
            const QString source = volume.mounted + QLatin1Char('/') + name;
            const QString out = Q(outputs.path()) + QLatin1Char('/') + name;
            QDir().mkpath(out);
            const QByteArray unreadBefore = ReadWholeFile(volume.backing + QLatin1Char('/') + name + "/" + kUnread);
            ASSERT_FALSE(unreadBefore.isEmpty());

            std::shared_ptr<MediaFileTool> tool = c.make(source, out);
            ASSERT_TRUE(tool);
            RecordingRun run;
            const qsizetype logBefore = log->text().size();
            ASSERT_TRUE(run.run(tool, true));
            const QString logText = log->text().mid(logBefore);
            const QString unread = source + QLatin1Char('/') + kUnread;
            if (c.unreadIsAFailure) {
                EXPECT_EQ(run.statusOf(c.goodHandledAs), c.goodStatus);
                EXPECT_EQ(run.statusOf(kUnread), c.unreadStatus);
                EXPECT_EQ(run.errors, 1);
                // The messages tell it by the disk's sentence, or in the system's words for its number.
                const OSStatus cause = SaveRefusalCause(kReadErr, NativePathBytes(unread).constData());
                EXPECT_STREQ(StatusCauseKey(cause, StatusCauseUse::kRead), mode.cause);
                const QString sentence =
                    LocalizedString(mode.cause)
                        .replace(QStringLiteral("%1"), QString::fromLocal8Bit(std::strerror(mode.error)));
                EXPECT_TRUE(
                    logText.contains(QStringLiteral("] Error (%1) processing: %2")
                                         .arg(QLatin1String(GetErrorString(c.unreadStatus, nullptr, 0)), unread)))
                    << logText.toStdString();
                EXPECT_TRUE(logText.contains(QStringLiteral("] Why %1 failed: %2").arg(unread, sentence)))
                    << logText.toStdString() << "\nwanted: " << sentence.toStdString();
            } else {
                EXPECT_EQ(run.errors, 0);
            }
            c.check(source, out, tool.get());
            EXPECT_EQ(ReadWholeFile(volume.backing + QLatin1Char('/') + name + "/" + kUnread), unreadBefore)
                << "the unread song keeps every byte";
        }
    }
}

// An MP3 without any tag, on a disk that reads, is no failure of the Finder: its condition simply
// does not match.
TEST(UnreadFiles, AnUntaggedSongIsNoFailureOfTheFinder)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg and mutagen are needed to make the song";
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("plain.mp3"));
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, song, {}));
    int status = -1;
    Python("import sys\nfrom mutagen.id3 import delete\ndelete(sys.argv[1])\n", {song}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(ReadWholeFile(song).startsWith("ID3"));
    auto tool = MediaFileToolFinder::mediaFileToolFinder(dir.path(), 0, nullptr);
    tool->addStringPropertyToFind(QStringLiteral("Someone"), kMediaFileDataIDArtist);
    RecordingRun run;
    ASSERT_TRUE(run.run(tool, true));
    EXPECT_EQ(run.statusOf(QStringLiteral("plain.mp3")), kSkipErr);
    EXPECT_EQ(run.errors, 0);
}
