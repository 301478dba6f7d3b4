// Shared steps of the Data Remover, Data Mover and Convert Filenames to Data tests: a private
// folder per case, files tagged by mutagen (an independent writer), reads through our own tag
// library, the event log's text and the user defaults the tools consult.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdlib>
#include <memory>

#include "engine/EventLog.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"

namespace korvane::test
{

// The tag library's extension lists, set up once per process.
inline void InitializeTagLibrary()
{
    static const bool initialized = MediaFileUtilitiesInitialize() == noErr;
    (void)initialized;
}

// The fixture of the cases that make media files: the tag library set up, skipped without ffmpeg
// or mutagen.
class MediaToolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitializeTagLibrary();
        if (!HaveMediaTools())
            GTEST_SKIP() << "ffmpeg or python3 with mutagen is missing";
    }
};

// A folder of its own for one case, below the test's private TMPDIR.
class CaseFolder
{
  public:
    CaseFolder() : dir_(QDir::tempPath() + QStringLiteral("/case-XXXXXX")) {}
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    // A path inside the folder; sub-folders on the way are made.
    QString file(const QString& relative) const
    {
        const QString full = dir_.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        return full;
    }

  private:
    QTemporaryDir dir_;
};

// Runs Python statements with mutagen on `path` (the name `path` in the script; the ID3 frame
// classes, MP4 and FLAC imported). Returns whether the script succeeded.
inline bool MutagenEdit(const QString& path, const QString& statements)
{
    const QString script =
        QStringLiteral("import sys\nfrom mutagen.id3 import ID3, COMM, TXXX, TRCK, TIT2\nfrom mutagen.mp4 import MP4\n"
                       "from mutagen.flac import FLAC\npath = sys.argv[1]\n") +
        statements + QLatin1Char('\n');
    int status = 0;
    RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, &status);
    return status == 0;
}

// A one-second file of `kind` at `path` with the tags given (ffmpeg -metadata names). Each kind
// and set of tags is made by ffmpeg once per process and copied after that.
inline bool MakeFile(MediaKind kind, const QString& path, const QMap<QString, QString>& tags)
{
    static QTemporaryDir cache(QDir::tempPath() + QStringLiteral("/made-XXXXXX"));
    static QMap<QString, QString> made;
    QString key = MediaKindExtension(kind) + QString::number(int(kind));
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        key += QLatin1Char('\n') + it.key() + QLatin1Char('=') + it.value();
    QString original = made.value(key);
    if (original.isEmpty()) {
        original = cache.path() + QStringLiteral("/%1.%2").arg(made.size()).arg(MediaKindExtension(kind));
        if (!MakeTaggedMediaFile(kind, original, tags, 1, 1.0))
            return false;
        made.insert(key, original);
    }
    QFile::remove(path);
    if (!QFile::copy(original, path))
        return false;
    return QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// A hash of a file's audio: for an MP3 file the bytes between its ID3v2 tag and its ID3v1 tag (a
// tag write must leave them as they are), for other kinds the decoded audio.
inline QString AudioHash(const QString& path)
{
    if (!path.endsWith(QLatin1String(".mp3")))
        return DecodedAudioMD5(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    qsizetype start = 0;
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        auto b = [&](int i) { return qsizetype(uint8_t(bytes[i])); };
        start = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
        if (bytes[3] == 4 && (uint8_t(bytes[5]) & 0x10))
            start += 10;
    }
    // The padding after the tag is the tag's: the audio begins at the first MPEG frame sync.
    while (start + 1 < bytes.size() && !(uint8_t(bytes[start]) == 0xFF && (uint8_t(bytes[start + 1]) & 0xE0) == 0xE0))
        ++start;
    qsizetype end = bytes.size();
    if (end - start >= 128 && bytes.mid(end - 128, 3) == "TAG")
        end -= 128;
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes).sliced(start, end - start), QCryptographicHash::Md5).toHex());
}

// What our own tag library reads: a text field (null when absent or unreadable) and an integer
// field (0 when absent).
inline QString OurText(const QString& path, MediaFileDataID dataID)
{
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &ref) != noErr || !ref)
        return {};
    char* text = nullptr;
    QString value;
    if (MediaFileCopyString(ref, dataID, &text) == noErr && text)
        value = QString::fromUtf8(text);
    free(text);
    MediaFileClose(ref);
    return value;
}

inline int32_t OurInteger(const QString& path, MediaFileDataID dataID)
{
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &ref) != noErr || !ref)
        return -1;
    int32_t value = 0;
    if (MediaFileGetInteger(ref, dataID, &value) != noErr)
        value = 0;
    MediaFileClose(ref);
    return value;
}

inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mutagen tag keys of a file (text frames, atoms or comment names).
inline QVariantMap MutagenTags(const QString& path)
{
    return ReadTagsWithMutagen(path).value(QStringLiteral("tags")).toMap();
}

// The texts mutagen reads under a key.
inline QStringList MutagenTexts(const QString& path, const QString& key)
{
    QStringList texts;
    for (const QVariant& value : MutagenTags(path).value(key).toList())
        texts << value.toString();
    return texts;
}

// Collects every entry of the process-wide event log while it lives.
class EventLogCapture
{
  public:
    EventLogCapture() : log_(EventLogWindowController::eventLogWithName(QStringLiteral("Test"), 0))
    {
        std::shared_ptr<EventLogWindowController> log = log_;
        SetGlobalEventLogAccessor([log] { return log; });
    }
    ~EventLogCapture() { SetGlobalEventLogAccessor({}); }
    QString text() const { return log_->text(); }
    bool contains(const QString& entry) const { return text().contains(entry); }

  private:
    std::shared_ptr<EventLogWindowController> log_;
};

// The "[class] Error (name) processing: path" entry the engine writes for a failed file.
inline QString ErrorEntry(const QString& className, const char* statusName, const QString& path)
{
    return QStringLiteral("[%1] Error (%2) processing: %3").arg(className, QLatin1String(statusName), path);
}

// Sets (or, with an invalid value, removes) a user default for the life of a case.
class DefaultSetting
{
  public:
    DefaultSetting(const char* key, const QVariant& value) : key_(QString::fromLatin1(key))
    {
        UserDefaults::standardUserDefaults()->setObject(value, key_);
    }
    ~DefaultSetting() { UserDefaults::standardUserDefaults()->removeObjectForKey(key_); }

  private:
    QString key_;
};

} // namespace korvane::test
