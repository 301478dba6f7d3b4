// Shared pieces of the batch-tool tests: a captured event log, tagged media files made once per
// tag set and copied, folder listings, and a ToolRun that records every file's status.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "app/tools/ItemTransfer.h"
#include "engine/EventLog.h"
#include "engine/MediaFileTool.h"
#include "engine/NativePaths.h"
#include "engine/StringRules.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "support/QtPaths.h"
#include "tags/MediaFile.h"

namespace korvane::test {

// Tags as ffmpeg names them.
using Tags = QMap<QString, QString>;

// A tagged media file at `path`, copied from one made once per kind and tag set.
inline bool MakeMedia(MediaKind kind, const QString& path, const Tags& tags)
{
    static TempDir cache;
    static QMap<QString, QString> made;
    QString key = MediaKindExtension(kind) + QString::number(int(kind));
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
        key += QLatin1Char('\x1f') + it.key() + QLatin1Char('=') + it.value();
    if (!made.contains(key)) {
        const QString file = Q(cache.path()) + QStringLiteral("/m%1.").arg(made.size()) + MediaKindExtension(kind);
        if (!MakeTaggedMediaFile(kind, file, tags))
            return false;
        made.insert(key, file);
    }
    QFile::remove(path);
    return QFile::copy(made.value(key), path) && QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Sets the Finder file type (the first four bytes of the Finder information).
inline bool SetFinderType(const QString& path, const char type[4])
{
    char info[32] = {};
    memcpy(info, type, 4);
    return setxattr(NativePathBytes(path).constData(), "user.com.apple.FinderInfo", info, sizeof info, 0) == 0;
}

inline void WriteText(const QString& path, const QByteArray& bytes)
{
    WriteFile(NativePathBytes(path).toStdString(), bytes.toStdString());
}

inline QByteArray ReadAll(const QString& path)
{
    return QByteArray::fromStdString(ReadFile(NativePathBytes(path).toStdString()));
}

// The names in a folder, sorted (hidden ones included).
inline QStringList Names(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    return names;
}

// Every item below a folder as relative paths ("a/b.mp3"), sorted; links not followed.
inline QStringList Tree(const QString& root)
{
    QStringList items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        items << QDir(root).relativeFilePath(it.next());
    items.sort();
    return items;
}

// Every item below `root` with its kind and content (a link's own target text, a file's
// checksum); links are listed, never followed.
inline QStringList Listing(const QString& root)
{
    QStringList lines;
    for (const QString& item : Tree(root)) {
        const QString path = root + QLatin1Char('/') + item;
        const QByteArray native = NativePathBytes(path);
        struct stat st;
        if (lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(native.constData(), target, sizeof target);
            lines << item + QStringLiteral(" -> ") + PathFromNativeBytes(QByteArray(target, n > 0 ? int(n) : 0));
        } else if (QFileInfo(path).isDir()) {
            lines << item + QLatin1Char('/');
        } else {
            lines << item + QLatin1Char(' ') +
                         QString::fromLatin1(QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex());
        }
    }
    return lines;
}

// A fresh folder on /dev/shm when that is another volume than `here` (else unavailable: the
// test skips). It is removed, and any transfer failure hook with it, when the object dies.
class OtherVolumeFolder
{
  public:
    explicit OtherVolumeFolder(const std::filesystem::path& here)
    {
        struct stat a, b;
        if (stat(here.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
            return;
        char templ[] = "/dev/shm/korvane-test-XXXXXX";
        if (mkdtemp(templ))
            path_ = QString::fromUtf8(templ);
    }
    ~OtherVolumeFolder()
    {
        ItemTransfer::setFailureHook({});
        if (!path_.isEmpty())
            RemoveTree(NativePathBytes(path_).toStdString());
    }
    OtherVolumeFolder(const OtherVolumeFolder&) = delete;
    OtherVolumeFolder& operator=(const OtherVolumeFolder&) = delete;
    bool available() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

  private:
    QString path_;
};

// Every step a transfer can fail at before the source is deleted.
inline const ItemTransfer::Step kStepsBeforeDelete[] = {ItemTransfer::kStepCopyData, ItemTransfer::kStepSync,
                                                        ItemTransfer::kStepVerify, ItemTransfer::kStepPublish};

// Makes the transfers fail with `error` at `step` (and nowhere else).
inline void FailTransfersAt(ItemTransfer::Step step, int error)
{
    ItemTransfer::setFailureHook([step, error](ItemTransfer::Step s, const QString&) { return s == step ? error : 0; });
}

// A ToolRun that also keeps each handled file's status and path, and can act on each file.
class RecordingRun : public ToolRun
{
  public:
    int toolProcessFile(MediaFileTool* tool) override
    {
        statuses.append(tool->status());
        paths.append(tool->currentFilepath());
        pathExisted.append(QFileInfo::exists(tool->currentFilepath()) ||
                           QFileInfo(tool->currentFilepath()).isSymLink());
        if (onFile)
            onFile(tool);
        return ToolRun::toolProcessFile(tool);
    }
    // With onListed set (before the run), also called as each file is listed.
    uint32_t mediaFileToolDelegateCalls() const override
    {
        return ToolRun::mediaFileToolDelegateCalls() | (onListed ? kCallToolPreProcessFile : 0u);
    }
    int toolPreProcessFile(MediaFileTool* tool) override
    {
        ++listed;
        if (onListed)
            onListed(tool);
        return 0;
    }
    QList<int> statuses;
    QStringList paths;
    QList<bool> pathExisted;
    int listed = 0;
    std::function<void(MediaFileTool*)> onFile;
    std::function<void(MediaFileTool*)> onListed;
};

// Runs the tests of this program that `filter` names again as the user nobody, through setpriv
// (root only), with the environment variable `variable` set to `value`, from a copy of the program
// in a folder of /tmp that user may enter (this program's temporary folder is root's alone), with
// a temporary folder of its own there; all of it is removed after the run. True when the user
// nobody could run them (their failures are this test's); false, with why in *cannot, when it
// could not (the caller skips).
inline bool RunAgainAsNobody(const char* variable, const QString& value, const QString& filter, QString* cannot)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        *cannot = QStringLiteral("runs itself as the user nobody through setpriv, which needs root");
        return false;
    }
    const TempDir made("/tmp");
    if (made.path().empty()) {
        *cannot = QStringLiteral("no folder for the program's copy");
        return false;
    }
    const QString folder = PathFromNativeBytes(QByteArray::fromStdString(made.path().string()));
    chmod(made.path().c_str(), 0755);
    const std::string temporary = (made / "tmp").string();
    mkdir(temporary.c_str(), 0700);
    if (chown(temporary.c_str(), 65534, 65534) != 0) {
        *cannot = QStringLiteral("no temporary folder for the user nobody");
        return false;
    }
    // The build tree may lie in a folder only its owner may enter (a clone made under mktemp -d,
    // or in /root).
    const QString program = folder + QStringLiteral("/program");
    QFile::copy(QCoreApplication::applicationFilePath(), program);
    chmod(NativePathBytes(program).constData(), 0755);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    environment.insert(QStringLiteral("TMPDIR"), PathFromNativeBytes(QByteArray::fromStdString(temporary)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 program, QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(300000);
    const QByteArray output = child.readAll();
    if (output.contains("cannot") && !output.contains("[ RUN")) {
        *cannot = QStringLiteral("the user nobody cannot run this program: ") + QString::fromUtf8(output);
        return false;
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(output.contains("[  PASSED  ]") && !output.contains("[  FAILED  ]")) << output.toStdString();
    return true;
}

// Runs `tool` threaded into a pipe that `look` (open on it for reading, without blocking) watches:
// once the pipe is full, or has stopped filling, a line's write waits for room and `stop` is
// called. A run that has not ended 5 s later is a failure, and the pipe is then drained so that it
// ends. The milliseconds from the stop to the end of the run; -1 when no stop was made.
inline qint64 RunIntoStuckPipe(RecordingRun& run, const std::shared_ptr<MediaFileTool>& tool, int look,
                               const std::function<void()>& stop)
{
    const int capacity = fcntl(look, F_GETPIPE_SZ);
    QElapsedTimer sinceStop;
    QTimer poll;
    int lastQueued = -1;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        int queued = 0;
        if (sinceStop.isValid() || ioctl(look, FIONREAD, &queued) != 0)
            return;
        if ((capacity > 0 && queued >= capacity - 1) || (queued > 0 && queued == lastQueued)) {
            sinceStop.start();
            stop();
        }
        lastQueued = queued;
    });
    poll.start(20);
    const bool ended = run.run(tool, true, 5000);
    poll.stop();
    const qint64 elapsed = sinceStop.isValid() ? sinceStop.elapsed() : -1;
    if (!ended) {
        ADD_FAILURE() << "the run did not end on stop: the pipe is drained";
        char buffer[65536];
        for (int i = 0; i < 200 && !run.ended; ++i) {
            while (read(look, buffer, sizeof buffer) > 0) {
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    return elapsed;
}

// A test that captures the event log and runs either way (the parameter: threaded).
class ToolTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!HaveMediaTools())
            GTEST_SKIP() << "ffmpeg or mutagen is missing";
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        log = EventLogWindowController::eventLogWithName(QStringLiteral("test"), 0);
        SetGlobalEventLogAccessor([this] { return log; });
    }
    void TearDown() override { SetGlobalEventLogAccessor(nullptr); }

    bool threaded() const { return GetParam(); }
    QString logText() const { return log ? log->text() : QString(); }
    QString folder(const QString& name) const
    {
        const QString path = Q(dir.path()) + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    TempDir dir;
    std::shared_ptr<EventLogWindowController> log;
};

} // namespace korvane::test
