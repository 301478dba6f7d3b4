// Helpers of the media list window tests: fresh user defaults, media files made by ffmpeg and
// changed through the project's writer, and a window opened on them.
#pragma once

#include "app/InstallWindowFactories.h"
#include "app/browsers/MediaListWindowController.h"
#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/AlternatingTableView.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace korvane::test
{

// A JPEG picture of one colour.
inline QByteArray JPEGOf(const QColor& color, int width = 64, int height = 64)
{
    return ImageBytes(width, height, color, "JPEG");
}

inline const QStringList& MediaListDefaultKeys()
{
    static const QStringList keys = {
        "kDontShowColumnTitleKey", "kDontShowColumnAlbumKey", "kDontShowColumnArtistKey",
        "kDontShowColumnHasLyricsKey", "kDontShowColumnHasArtworkKey", "kDontShowColumnArtworkImageKey",
        "kDontShowColumnIsCompilationKey", "kDontShowColumnTrackNumberKey", "kDontShowColumnTotalTracksKey",
        "kDontShowColumnComposerKey", "kDontShowColumnFilenameKey", "kDontShowColumnLocationOnDiskKey",
        "kDontShowColumnID3v1TagKey", "kDontShowColumnID3v2TagKey", "kDontShowColumnBitRateKey",
        "kDontShowColumnSeasonKey", "kDontShowColumnGenreKey", "kDontShowColumnYearKey", "kDontShowColumnBPMKey",
        "kDontShowColumnCommentKey", "kDontShowColumnGroupingKey", "kArtworkRowHeightKey", "scrubber_autosave",
        "kDefaultID3TagVersionStringKey", "kRefreshiTunesKey", "kDontChangeFileModificationDatesKey",
        "NSWindow Frame MediaListWindowController", "NSToolbar Configuration toolbar",
    };
    return keys;
}

class MediaListTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        for (const QString& key : MediaListDefaultKeys())
            NSUserDefaultsExtensions::removeObjectForKey(key);
#ifndef KORVANE_TESTS_WITHOUT_WINDOW_FACTORIES
        InstallWindowFactories();
#endif
    }
    void TearDown() override
    {
        QApplication::closeAllWindows();
        WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }, 2000);
        SetITunesCacheHooks({});
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A tagged file of the kind; empty (and the test should skip) without ffmpeg.
    QString make(MediaKind kind, const QString& name, const QMap<QString, QString>& tags = DefaultMediaTags())
    {
        const QString file = path(name);
        if (!HaveMediaTools() || !MakeTaggedMediaFile(kind, file, tags))
            return {};
        return file;
    }

    // An MP3 without any tag.
    QString makeUntaggedMP3(const QString& name)
    {
        const QString file = path(name);
        if (!HaveMediaTools())
            return {};
        int status = -1;
        RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
                   {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-id3v2_version", "0",
                    "-write_xing", "0", "-y", file},
                   &status);
        return status == 0 ? file : QString();
    }

    // An untagged MP3 with the bytes of a tag put in front of its audio.
    QString makeMP3WithTagBytes(const QString& name, const QByteArray& tag)
    {
        const QString file = makeUntaggedMP3(name);
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray audio = f.readAll();
        f.close();
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(tag + audio);
        return file;
    }

    static QByteArray syncSafe(int n)
    {
        return QByteArray{1, char((n >> 21) & 127)} + char((n >> 14) & 127) + char((n >> 7) & 127) + char(n & 127);
    }

    // An MP3 whose ID3v2.4 composer frame claims UTF-8 but holds bytes that are not.
    QString makeMalformedTextMP3(const QString& name)
    {
        const QByteArray body("\x03\xff\xfe bad", 7);
        const QByteArray frame = "TCOM" + syncSafe(int(body.size())) + QByteArray(2, 0) + body;
        return makeMP3WithTagBytes(name, QByteArray("ID3\x04\x00\x00", 6) + syncSafe(int(frame.size())) + frame);
    }

    // An MP3 whose ID3v2.3 title frame claims more bytes than its tag holds: the tag cannot be
    // read whole, so the writer refuses to rewrite it.
    QString makeTruncatedTagMP3(const QString& name)
    {
        const QByteArray frame = QByteArray("TIT2\x00\x00\x03\xe8\x00\x00", 10) + QByteArray("\x00Title", 6);
        return makeMP3WithTagBytes(name, QByteArray("ID3\x03\x00\x00", 6) + syncSafe(int(frame.size())) + frame);
    }

    // Changes the file through the project's writer and writes it with `options`.
    static bool change(const QString& file, const std::function<void(MediaFileRef)>& edit, uint32_t options)
    {
        MediaFileRef ref = nullptr;
        if (MediaFileOpenWithOptions(file.toUtf8().constData(), &ref, kMediaFileOpenAllowUntagged) != noErr)
            return false;
        edit(ref);
        const OSStatus status = MediaFileUpdate(ref, options);
        MediaFileClose(ref);
        return status == noErr;
    }

    // The tag versions our reader sees, as the row's indices.
    static std::pair<int, int> versions(const QString& file)
    {
        QVariantMap row;
        ReadMediaListRow(file, &row, QStringLiteral("x"));
        return {row.value(QStringLiteral("ID3v1")).toInt(), row.value(QStringLiteral("ID3v2")).toInt()};
    }

    // Whether the file ends in an ID3v1 tag, and its minor version (1 when it holds a track).
    static int id3v1Minor(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || f.size() < 128)
            return -1;
        f.seek(f.size() - 128);
        const QByteArray tag = f.read(128);
        if (!tag.startsWith("TAG"))
            return -1;
        return tag[125] == 0 && tag[126] != 0 ? 1 : 0;
    }

    std::shared_ptr<MediaListWindowController> open()
    {
        auto window = MediaListWindowController::make();
        window->showWindow(nullptr);
        return window;
    }

    static bool list(MediaListWindowController* window, const QStringList& paths, bool allowDupes = true)
    {
        window->processFileArray(paths, QString(), allowDupes);
        return WaitUntil([window] { return !window->isBusy(); });
    }

    static QVariant cell(MediaListWindowController* window, int row, const char* key)
    {
        return window->tableStorage()->itemObject(row, QLatin1String(key));
    }

    // Edits a cell as the table's editor does.
    static void edit(MediaListWindowController* window, int row, const char* key, const QVariant& value)
    {
        ObjectTableDataSource* model = window->tableStorage();
        const int column = model->columnOfIdentifier(QLatin1String(key));
        if (column >= 0)
            model->setData(model->index(row, column), value, Qt::EditRole);
        else
            model->tableViewSetObjectValue(value, QLatin1String(key), row);
    }

    QTemporaryDir dir_;
};

} // namespace korvane::test
