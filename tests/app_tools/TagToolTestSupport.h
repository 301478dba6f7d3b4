// Helpers of the tag tools' tests (Duplicate Finder, Track Numberer, Find and Replace): media files
// made once by ffmpeg and copied per case, tags set and read through the tag library, file bytes,
// and an event log that counts what the tools report.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <map>
#include <memory>

#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"

namespace korvane::test {

// ToolRun that also keeps every processed file's status by its file name.
class StatusRun : public ToolRun
{
  public:
    int toolProcessFile(MediaFileTool* tool) override
    {
        statuses[QFileInfo(tool->currentFilepath()).fileName()] = tool->status();
        return ToolRun::toolProcessFile(tool);
    }
    std::map<QString, int> statuses;
};

// A file's whole contents hashed, to prove a file untouched.
inline QByteArray FileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

inline QByteArray Native(const QString& path)
{
    return NativePathBytes(path);
}

// A process-wide event log for the run of one test, read back through its counters and text.
class CapturedEventLog
{
  public:
    CapturedEventLog()
    {
        log_ = EventLogWindowController::eventLogWithName(QStringLiteral("test"), 0);
        std::shared_ptr<EventLogWindowController> log = log_;
        SetGlobalEventLogAccessor([log] { return log; });
    }
    ~CapturedEventLog() { SetGlobalEventLogAccessor({}); }
    uint32_t errors() const { return log_->errorCount(); }
    uint32_t warnings() const { return log_->warningCount(); }
    QString text() const { return log_->text(); }

  private:
    std::shared_ptr<EventLogWindowController> log_;
};

// One ffmpeg-made file per kind, made on first use (untagged unless tags are asked for) and kept
// for the whole program; tests copy it.
class MediaTemplates
{
  public:
    static QString path(MediaKind kind, const QMap<QString, QString>& tags = {})
    {
        static QDir* folder = nullptr;
        static std::map<QString, QString> made;
        if (!folder) {
            const QString root = QDir::tempPath() + QStringLiteral("/tag-tool-templates");
            QDir().mkpath(root);
            folder = new QDir(root);
        }
        QString key = MediaKindExtension(kind) + QString::number(int(kind));
        for (auto it = tags.cbegin(); it != tags.cend(); ++it)
            key += QLatin1Char('|') + it.key() + QLatin1Char('=') + it.value();
        auto found = made.find(key);
        if (found != made.end())
            return found->second;
        const QString file =
            folder->filePath(QStringLiteral("t%1.%2").arg(made.size()).arg(MediaKindExtension(kind)));
        if (!MakeTaggedMediaFile(kind, file, tags))
            return {};
        made[key] = file;
        return file;
    }
};

// The decoded audio's md5 of a template: every copy of it carries the same audio.
inline QString TemplateAudioMD5(MediaKind kind, const QMap<QString, QString>& tags = {})
{
    static std::map<QString, QString> sums;
    const QString path = MediaTemplates::path(kind, tags);
    if (path.isEmpty())
        return {};
    auto found = sums.find(path);
    if (found == sums.end())
        found = sums.emplace(path, DecodedAudioMD5(path)).first;
    return found->second;
}

// Copies the kind's template to `path`; false when it cannot be made.
inline bool CopyTemplate(MediaKind kind, const QString& path, const QMap<QString, QString>& tags = {})
{
    const QString from = MediaTemplates::path(kind, tags);
    if (from.isEmpty())
        return false;
    QFile::remove(path);
    if (!QFile::copy(from, path))
        return false;
    return QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Tag values to set through the tag library: strings by data ID, integers by data ID.
struct TagValues {
    std::map<MediaFileDataID, QString> strings;
    std::map<MediaFileDataID, int32_t> integers;
    std::map<MediaFileDataID, double> floats;
};

// Sets the values and writes the file with `options`; the first failing status, or 0.
inline OSStatus SetTags(const QString& path, const TagValues& values,
                        MediaFileUpdateOptions options = kMediaFileUpdateKeepTagVersions)
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(Native(path).constData(), &ref);
    if (err)
        return err;
    for (const auto& [id, text] : values.strings)
        if (!err)
            err = MediaFileSetString(ref, id, text.toUtf8().constData());
    for (const auto& [id, number] : values.integers)
        if (!err)
            err = MediaFileSetInteger(ref, id, number);
    for (const auto& [id, number] : values.floats)
        if (!err)
            err = MediaFileSetFloat(ref, id, number);
    if (!err)
        err = MediaFileUpdate(ref, options);
    MediaFileClose(ref);
    return err;
}

// Opens the file, runs `read` on it and closes it; the open's failure, else read's status.
template <typename Read>
OSStatus WithOpenFile(const QString& path, Read read)
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(Native(path).constData(), &ref);
    if (err)
        return err;
    err = read(ref);
    MediaFileClose(ref);
    return err;
}

// A text field as the tag library reads it; null when absent or unreadable.
inline QString ReadString(const QString& path, MediaFileDataID id)
{
    QString value;
    WithOpenFile(path, [&](MediaFileRef ref) {
        char* text = nullptr;
        const OSStatus err = MediaFileCopyString(ref, id, &text);
        if (err == noErr && text)
            value = QString::fromUtf8(text);
        free(text);
        return err;
    });
    return value;
}

// An integer or float field: its status, the value in *out.
inline OSStatus ReadInteger(const QString& path, MediaFileDataID id, int32_t* out)
{
    *out = 0;
    return WithOpenFile(path, [&](MediaFileRef ref) { return MediaFileGetInteger(ref, id, out); });
}

inline OSStatus ReadFloat(const QString& path, MediaFileDataID id, double* out)
{
    *out = 0;
    return WithOpenFile(path, [&](MediaFileRef ref) { return MediaFileGetFloat(ref, id, out); });
}

// The default that chooses the ID3 version of saves: an integer, or removed for "unset".
inline void SetDefaultID3Version(const QVariant& value)
{
    UserDefaults::standardUserDefaults()->setObject(value, QStringLiteral("kDefaultID3TagVersionStringKey"));
}

// "2.3", "2.4", "1.1", ...: the ID3 version mutagen reads ("" without ID3).
inline QString MutagenID3Version(const QString& path)
{
    const QVariantList version = ReadTagsWithMutagen(path).value(QStringLiteral("id3version")).toList();
    if (version.size() < 2)
        return {};
    return QStringLiteral("%1.%2").arg(version[0].toInt()).arg(version[1].toInt());
}

// The fixture of the tag tools' tests: media tools present, the tag library ready, saves keeping
// each file's own ID3 versions (kDefaultID3TagVersionStringKey 0), and a temporary folder.
class TagToolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HaveMediaTools())
            GTEST_SKIP() << "no /usr/bin/ffmpeg or /usr/bin/python3";
        MediaFileUtilitiesInitialize();
        SetDefaultID3Version(0);
    }
    void TearDown() override { SetDefaultID3Version(QVariant()); }

    // A new folder of that name in the temporary folder.
    QString folderFor(const std::string& name) const
    {
        const QString folder = QString::fromStdString((temp_.path() / name).string());
        QDir().mkpath(folder);
        return folder;
    }

    TempDir temp_;
};

} // namespace korvane::test
