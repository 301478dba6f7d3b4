// Helpers of the catalogue and playlist tool tests: a run that records every file's status, MP3
// files tagged by mutagen (texts of any bytes, line ends and tabs included), and whole-file reads.
#pragma once

#include "engine/NativePaths.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvane::test
{

// A ToolRun that also keeps the status of every processed file, and can stop the run after a
// number of files.
class RecordingRun : public ToolRun
{
  public:
    int toolProcessFile(MediaFileTool* tool) override
    {
        statuses.append({tool->currentFilepath(), tool->status()});
        if (stopAfter > 0 && statuses.size() == stopAfter)
            tool->stop();
        return ToolRun::toolProcessFile(tool);
    }
    // The status of the file whose path ends with `name`; 1 when it was not processed.
    int statusOf(const QString& name) const
    {
        for (const auto& entry : statuses) {
            if (entry.first.endsWith(QLatin1Char('/') + name))
                return entry.second;
        }
        return 1;
    }
    QList<QPair<QString, int>> statuses;
    int stopAfter = 0;
};

// The play time our reader gives a file, in seconds (0 where it does not open).
inline int32_t PlayTimeOf(const QString& path)
{
    MediaFileRef file = nullptr;
    int32_t seconds = 0;
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) == noErr)
        MediaFileGetInteger(file, kMediaFileDataIDPlayTime, &seconds);
    if (file)
        MediaFileClose(file);
    return seconds;
}

inline QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// Makes an untagged MP3 file (`seconds` long) and gives it the tags with mutagen's EasyID3 names
// ("title", "artist", "album", "albumartist", "date", "tracknumber", "genre"); ID3v2.4.
inline bool MakeMP3TaggedByMutagen(const QString& path, const QMap<QString, QString>& tags, double seconds = 1.0)
{
    if (!MakeTaggedMediaFile(MediaKind::MP3v24, path, {}, 2, seconds))
        return false;
    QJsonObject object;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray script =
        "import sys, json\n"
        "from mutagen.easyid3 import EasyID3\n"
        "from mutagen.id3 import ID3NoHeaderError\n"
        "tags = json.loads(sys.stdin.read())\n"
        "try:\n"
        "    audio = EasyID3(sys.argv[1])\n"
        "except ID3NoHeaderError:\n"
        "    audio = EasyID3()\n"
        "for key in list(audio.keys()):\n"
        "    del audio[key]\n"
        "for key, value in tags.items():\n"
        "    audio[key] = value\n"
        "audio.save(sys.argv[1])\n";
    int status = -1;
    RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path}, &status,
               QJsonDocument(object).toJson());
    return status == 0;
}

// One MP3 file of a test suite's store.
struct StoredFile {
    QString name;
    QMap<QString, QString> tags; // mutagen's EasyID3 names
    double seconds = 1.0;
};

// A fixture whose suite makes its tagged MP3 files once (MakeStore in the suite's
// SetUpTestSuite); each test gets a fresh work folder and is skipped when the files could not be
// made.
class TaggedFileStoreTest : public ::testing::Test
{
  protected:
    static void MakeStore(const QList<StoredFile>& files)
    {
        MediaFileUtilitiesInitialize();
        if (!HaveMediaTools())
            return;
        store_ = new QTemporaryDir();
        ready_ = true;
        for (const StoredFile& file : files)
            ready_ = ready_ && MakeMP3TaggedByMutagen(store_->filePath(file.name), file.tags, file.seconds);
    }
    static void TearDownTestSuite()
    {
        delete store_;
        store_ = nullptr;
        ready_ = false;
    }
    void SetUp() override
    {
        if (!store_ || !ready_)
            GTEST_SKIP() << "ffmpeg and mutagen are needed to make the tagged files";
        ASSERT_TRUE(work_.isValid());
    }

    static inline QTemporaryDir* store_ = nullptr;
    static inline bool ready_ = false;
    QTemporaryDir work_;
};

} // namespace korvane::test
