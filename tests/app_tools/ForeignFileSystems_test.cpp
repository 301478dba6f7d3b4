// The tools on file systems that lack what ext4 has: a FUSE pass-through (tests/support) that
// refuses RENAME_NOREPLACE as NFS, 9p and ntfs-3g do, with and without hard links, and one that
// finds names regardless of case as vfat, exFAT and casefolded ext4 do.
#include "ToolTestSupport.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "app/tools/AudioConverter.h"
#include "app/tools/ItemTransfer.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "support/PassThroughMount.h"
#include "support/TempMarks.h"
#include "tags/FileReplace.h"

using namespace korvane::test;

namespace
{

const MediaKind kMP3 = MediaKind::MP3v24;

Tags Album(const QString& album)
{
    return {{QStringLiteral("title"), QStringLiteral("Song")}, {QStringLiteral("album"), album}};
}

// The path of a folder made for it.
std::string MadeFolder(const QString& path)
{
    QDir().mkpath(path);
    return NativePathBytes(path).toStdString();
}

// A pass-through of a fresh folder, mounted at another fresh folder, for the rest of the program:
// the catalogue knows items by device and inode, and a volume mounted after another is unmounted
// may get its device number and, for new files, its inode numbers.
struct Mounted {
    Mounted(const QString& root, const passthroughfs::Options& options)
        : path(root + QStringLiteral("/mount")),
          mount(MadeFolder(root + QStringLiteral("/backing")), MadeFolder(path), options)
    {
    }
    QString path;
    passthroughfs::PassThroughMount mount;
};

// A new mount with these options: its path, or empty where none can be made.
QString Mount(const passthroughfs::Options& options)
{
    static struct Mounts {
        TempDir dir;
        std::vector<std::unique_ptr<Mounted>> mounts;
        ~Mounts() { mounts.clear(); }
    } all;
    const QString root =
        PathFromNativeBytes(QByteArray::fromStdString(all.dir.path())) + QStringLiteral("/%1").arg(all.mounts.size());
    all.mounts.push_back(std::make_unique<Mounted>(root, options));
    return all.mounts.back()->mount.mounted() ? all.mounts.back()->path : QString();
}

} // namespace

class ForeignFileSystemTest : public ToolTest
{
  protected:
    std::shared_ptr<MediaFileToolOrganizer> organizer(const QString& source, const QString& destination,
                                                      uint32_t handling, RecordingRun* run)
    {
        auto tool = MediaFileToolOrganizer::mediaFileToolOrganizer(source, destination, 0, handling, 0, 0, 0, run);
        if (tool) {
            tool->setOrganizationTypeForTier1(1, 0, 0, 0, 0);
            tool->setOrganizeNonMediaFiles(true);
        }
        return tool;
    }
    // src/a.mp3 (album Night), src/b.mp3 (album Day), src/scans/cover.jpg.
    QString makeSource(const QString& root)
    {
        QDir().mkpath(root + QStringLiteral("/scans"));
        EXPECT_TRUE(MakeMedia(kMP3, root + QStringLiteral("/a.mp3"), Album(QStringLiteral("Night"))));
        EXPECT_TRUE(MakeMedia(kMP3, root + QStringLiteral("/b.mp3"), Album(QStringLiteral("Day"))));
        WriteText(root + QStringLiteral("/scans/cover.jpg"), "jpeg");
        return root;
    }
};

TEST_P(ForeignFileSystemTest, CopiesAndMovesWithoutRenameNoReplace)
{
    if (threaded())
        GTEST_SKIP() << "the file system's answers are the same either way";
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "hard links" : "no hard links");
        const QString volume = Mount(passthroughfs::Options::WithoutNoReplace(links));
        if (volume.isEmpty())
            GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
        {
            // The file system under test refuses the flag, and links when asked to.
            const QByteArray a = NativePathBytes(volume + QStringLiteral("/a")), b = NativePathBytes(volume + "/b");
            WriteText(volume + QStringLiteral("/a"), "a");
            EXPECT_NE(renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE), 0);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(link(a.constData(), b.constData()) == 0, links);
            unlink(a.constData());
            unlink(b.constData());
        }
        const QString local = makeSource(folder(QStringLiteral("local %1").arg(links)));
        const QByteArray songBytes = ReadAll(local + QStringLiteral("/a.mp3"));
        const QStringList organized = {"Day",         "Day/b.mp3",   "Night",
                                       "Night/a.mp3", "Night/scans", "Night/scans/cover.jpg"};

        // The Organizer copying onto the volume, and moving on it and onto it.
        // (The picture inside the carried folder is listed as well: where the list finds it, it is
        // no media file; after a move to another volume it is gone from there.)
        struct OrganizerCase {
            const char* what;
            uint32_t handling;
            bool sourceOnVolume;
            QList<int> statuses;
        } cases[] = {
            {"organizer copy", MediaFileToolOrganizer::kOrganizerCopy, false, {0, 0, kUnsupportedErr}},
            {"organizer move on the volume", MediaFileToolOrganizer::kOrganizerMove, true, {0, 0, kUnsupportedErr}},
            {"organizer move onto the volume", MediaFileToolOrganizer::kOrganizerMove, false, {0, 0, 0}}};
        for (const OrganizerCase& c : cases) {
            SCOPED_TRACE(c.what);
            const QString name = QString::fromLatin1(c.what);
            const QString source = c.sourceOnVolume ? makeSource(volume + QLatin1Char('/') + name + " src")
                                                    : makeSource(folder(name + QStringLiteral(" %1 src").arg(links)));
            const QString destination = volume + QLatin1Char('/') + name;
            QDir().mkpath(destination);
            RecordingRun run;
            ASSERT_TRUE(run.run(organizer(source, destination, c.handling, &run), threaded()));
            EXPECT_EQ(run.statuses, c.statuses) << logText();
            EXPECT_EQ(Tree(destination), organized);
            EXPECT_EQ(ReadAll(destination + QStringLiteral("/Night/a.mp3")), songBytes);
            EXPECT_EQ(ReadAll(destination + QStringLiteral("/Night/scans/cover.jpg")), "jpeg");
            EXPECT_EQ(Tree(source).isEmpty(), c.handling == MediaFileToolOrganizer::kOrganizerMove);
        }

        // The Copier copying and moving a file onto the volume.
        for (const bool move : {false, true}) {
            SCOPED_TRACE(move ? "copier move" : "copier copy");
            const QString source = folder(QStringLiteral("copier %1 %2").arg(links).arg(move));
            ASSERT_TRUE(MakeMedia(kMP3, source + QStringLiteral("/a.mp3"), Album(QStringLiteral("Night"))));
            const QString destination = volume + (move ? QStringLiteral("/copier move") : QStringLiteral("/copier"));
            QDir().mkpath(destination);
            RecordingRun run;
            auto tool =
                MediaFileToolCopier::mediaFileToolCopier(source + QStringLiteral("/a.mp3"), 0, destination, &run);
            tool->setMoveFilesInsteadOfCopying(move);
            ASSERT_TRUE(run.run(tool, threaded()));
            EXPECT_EQ(run.statuses, QList<int>{0}) << logText();
            EXPECT_EQ(Names(destination), QStringList{"a.mp3"});
            EXPECT_EQ(ReadAll(destination + QStringLiteral("/a.mp3")), songBytes);
            EXPECT_EQ(QFileInfo::exists(source + QStringLiteral("/a.mp3")), !move);
        }

        // A whole folder moved onto the volume.
        {
            const QString source = makeSource(folder(QStringLiteral("folder %1").arg(links)));
            EXPECT_EQ(ItemTransfer::moveItem(source, volume + QStringLiteral("/folder")), noErr);
            EXPECT_EQ(Tree(volume + QStringLiteral("/folder")),
                      (QStringList{"a.mp3", "b.mp3", "scans", "scans/cover.jpg"}));
            EXPECT_EQ(ReadAll(volume + QStringLiteral("/folder/a.mp3")), songBytes);
            EXPECT_FALSE(QFileInfo::exists(source));
        }

        // A name taken while the copy was made is never replaced: a file and a folder.
        for (const bool isFolder : {false, true}) {
            SCOPED_TRACE(isFolder ? "folder, name taken" : "file, name taken");
            const QString source = isFolder ? makeSource(folder(QStringLiteral("taken folder %1").arg(links)))
                                            : local + QStringLiteral("/a.mp3");
            const QString target = volume + (isFolder ? QStringLiteral("/taken folder") : QStringLiteral("/taken.mp3"));
            ItemTransfer::setFailureHook([&](ItemTransfer::Step step, const QString&) {
                if (step == ItemTransfer::kStepPublish)
                    WriteText(target, "theirs");
                return 0;
            });
            EXPECT_NE(ItemTransfer::copyItem(source, target), noErr);
            ItemTransfer::setFailureHook({});
            EXPECT_EQ(ReadAll(target), "theirs");
            // Nothing of the copy is left beside it.
            EXPECT_EQ(Names(volume).filter(QStringLiteral(".korvane-transfer-")), QStringList());
            QFile::remove(target);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, ForeignFileSystemTest, ::testing::Bool());

// On a volume that folds case, Song.mp3 and song.flac converted (or exported) with overwriting on
// lead to one output name: the second file is refused instead of replacing the first's output.
TEST_P(ForeignFileSystemTest, ARunNeverReplacesItsOwnOutputWhereNamesFold)
{
    const QString volume = Mount(passthroughfs::Options::Folding([](const std::string& name) {
        return QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toUtf8().toStdString();
    }));
    if (volume.isEmpty())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    WriteText(volume + QStringLiteral("/Probe"), "probe");
    ASSERT_EQ(ReadAll(volume + QStringLiteral("/PROBE")), "probe") << "the volume does not fold case";

    const QStringList pairs[] = {{"Song", "song"}, {QStringLiteral("Äpfel"), QStringLiteral("äpfel")}};
    int index = 0;
    for (const QStringList& names : pairs) {
        SCOPED_TRACE(names.join(QLatin1Char(' ')).toStdString());
        const QString src = volume + QStringLiteral("/src%1").arg(index);
        const QString out = volume + QStringLiteral("/out%1").arg(index++);
        QDir().mkpath(src);
        QDir().mkpath(out);
        ASSERT_TRUE(MakeMedia(kMP3, src + QLatin1Char('/') + names[0] + QStringLiteral(".mp3"), Album(names[0])));
        ASSERT_TRUE(
            MakeMedia(MediaKind::FLAC, src + QLatin1Char('/') + names[1] + QStringLiteral(".flac"), Album(names[1])));

        auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
        prefs->setOutputFileType(kAudioConverterTypeWAVE);
        prefs->setOutputFolderPath(out);
        prefs->setCopyMetaDataIntoExportedFile(0);
        prefs->setOverwriteExisting(true);
        RecordingRun convert;
        auto converter = MediaFileToolMusicConverter::mediaFileToolWithPreferences(prefs, &convert);
        converter->addSourcePath(src);
        ASSERT_TRUE(convert.run(converter, threaded()));
        EXPECT_EQ(convert.statuses, (QList<int>{0, kAlreadyExistsErr})) << logText();
        EXPECT_EQ(Names(out), QStringList{names[0] + QStringLiteral(".wav")});

        RecordingRun exportRun;
        auto exporter = MediaFileToolImportExport::mediaFileToolImportExport(src, false, 0, &exportRun);
        exporter->setActionType(MediaFileToolImportExport::kActionExport);
        exporter->setOverwriteExistingFiles(true);
        ASSERT_TRUE(exportRun.run(exporter, threaded()));
        EXPECT_EQ(exportRun.statuses, (QList<int>{0, kAlreadyExistsErr})) << logText();
        EXPECT_EQ(Names(src).filter(QStringLiteral(".plist")), QStringList{names[0] + QStringLiteral(".plist")});
    }
}

// On a volume that gives the exclusive lock only through a descriptor open for writing (NFS,
// simulated), a transfer's temporary that a gone process's mark names, as one made on another
// machine looks, is kept while its writer holds its lock, and cleared once the writer lets go.
TEST(ForeignFileSystem, ATemporaryIsClearedOnlyOnceItsWriterLetsGoWhereLocksNeedWriting)
{
    const QString volume = Mount(passthroughfs::Options::WithNFSFlock());
    if (volume.isEmpty())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    const std::string folder = NativePathBytes(volume).toStdString();
    const std::string name = ".korvane-transfer-1-1.tmp";
    const std::string path = folder + "/" + name;
    const int writer = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(fsetxattr(writer, ItemTransfer::kTemporaryAttribute, "1", 1, 0), 0);
    ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    {
        const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        errno = 0;
        EXPECT_NE(flock(reader, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EBADF) << "the volume locks as NFS does";
        close(reader);
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ItemTransfer::removeStaleTemporaries(dir, ".korvane-transfer-", ".tmp", ItemTransfer::kTemporaryAttribute);
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "a temporary whose writer holds it was removed";
    close(writer);
    ItemTransfer::removeStaleTemporaries(dir, ".korvane-transfer-", ".tmp", ItemTransfer::kTemporaryAttribute);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a temporary nobody holds was kept";
    close(dir);
}


// Where the lock cannot tell whether a temporary's writer is at work (a volume without locks), the
// mark alone does, and only of this machine: a temporary marked by a gone process of this boot is
// cleared; one of another boot (as a run on another machine that shares the folder marks it) or of
// an earlier version is kept. Where the lock can be had (on a volume that locks as NFS, through a
// descriptor open for writing), it tells, and those go too. One of a live process is always kept.
// A transfer marks its own temporaries, a file's and a folder's, on either volume.
TEST(ForeignFileSystem, WhereLocksCannotTellOnlyAMarkOfThisMachinesGoneProcessLetsATemporaryBeCleared)
{
    const std::string gone = MarkOfGoneProcess();
    ASSERT_FALSE(gone.empty());
    const std::string otherBoot = "00000000-0000-4000-8000-000000000000:" + std::to_string(getpid()) + ":1";
    const std::string live = korvane::tags::OwnTempMark();
    struct Row {
        bool folder;
        std::string mark;
    };
    const Row rows[] = {{false, gone}, {false, live}, {false, otherBoot}, {false, "1"},
                        {true, gone},  {true, live},  {true, otherBoot},  {true, "1"}};
    for (const bool nfs : {false, true}) {
        SCOPED_TRACE(nfs ? "locks as NFS" : "no locks");
        const QString volume =
            Mount(nfs ? passthroughfs::Options::WithNFSFlock() : passthroughfs::Options::WithoutFlock());
        if (volume.isEmpty())
            GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
        const std::string folder = NativePathBytes(volume).toStdString();
        // Whether a writer's lock is to be had on a file (through a descriptor open for writing)
        // and on a folder of this volume.
        bool locks[2] = {};
        {
            const std::string file = folder + "/probe", sub = folder + "/probe-folder";
            ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
            const int fds[2] = {open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600),
                                open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
            for (int k = 0; k < 2; ++k) {
                ASSERT_GE(fds[k], 0);
                locks[k] = flock(fds[k], LOCK_EX | LOCK_NB) == 0;
                close(fds[k]);
            }
            EXPECT_EQ(locks[0], nfs);
            unlink(file.c_str());
            rmdir(sub.c_str());
        }
        for (size_t i = 0; i < std::size(rows); ++i) {
            const std::string path = folder + "/.korvane-transfer-1-" + std::to_string(i) + ".tmp";
            if (rows[i].folder)
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            else
                WriteText(PathFromNativeBytes(QByteArray::fromStdString(path)), "half a copy");
            ASSERT_EQ(
                setxattr(path.c_str(), ItemTransfer::kTemporaryAttribute, rows[i].mark.data(), rows[i].mark.size(), 0),
                0);
        }
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        ItemTransfer::removeStaleTemporaries(dir, ".korvane-transfer-", ".tmp", ItemTransfer::kTemporaryAttribute);
        close(dir);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const std::string path = folder + "/.korvane-transfer-1-" + std::to_string(i) + ".tmp";
            const bool kept = rows[i].mark == live || (rows[i].mark != gone && !locks[rows[i].folder]);
            EXPECT_EQ(access(path.c_str(), F_OK) == 0, kept)
                << (rows[i].folder ? "a folder" : "a file") << " marked " << rows[i].mark;
        }

        // A transfer's own temporaries, a file's and a folder's, carry its mark while it runs.
        const QString source = volume + QStringLiteral("/source");
        QDir().mkpath(source + QStringLiteral("/inner"));
        WriteText(source + QStringLiteral("/inner/song.mp3"), "song");
        std::vector<std::string> marks;
        ItemTransfer::setFailureHook([&](ItemTransfer::Step step, const QString&) {
            if (step != ItemTransfer::kStepPublish)
                return 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".korvane-transfer-", 0) != 0 || name.rfind(".korvane-transfer-1-", 0) == 0)
                    continue;
                char mark[128] = {};
                const ssize_t length =
                    getxattr(entry.path().c_str(), ItemTransfer::kTemporaryAttribute, mark, sizeof mark);
                marks.push_back(length < 0 ? std::string("(none)") : std::string(mark, size_t(length)));
            }
            return 0;
        });
        EXPECT_EQ(
            ItemTransfer::copyItem(source + QStringLiteral("/inner/song.mp3"), volume + QStringLiteral("/song.mp3")),
            noErr);
        EXPECT_EQ(ItemTransfer::copyItem(source + QStringLiteral("/inner"), volume + QStringLiteral("/inner")), noErr);
        ItemTransfer::setFailureHook({});
        EXPECT_EQ(marks, std::vector<std::string>(2, korvane::tags::OwnTempMark()));
    }
}
