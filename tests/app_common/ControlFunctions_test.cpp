// Moving tag values between media files and controls, highlighting, writing back with the music
// player refresh, free file names and Finder comments, on real files read back by mutagen.
#include "app/common/ControlFunctions.h"

#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "engine/ITunesRefresh.h"
#include "engine/StringRules.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// A file that cannot be opened gives an empty array, the same as a file with no content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own temporary folder and at most one open media file, held in file_. The
// preferences and the hooks are shared by the whole process, so SetUp removes the two keys before
// a test and TearDown clears the hooks after it. Without both, the outcome of a test would depend
// on the test that ran before it.
class ControlFunctionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can use dir_
        // unchecked.
        ASSERT_TRUE(dir_.isValid());
        MediaFileUtilitiesInitialize();
        CFStringUtilitiesInitialize();
        // The keys are removed rather than set to a value, because some tests check what an unset
        // preference does.
        defaults()->removeObjectForKey(QString::fromLatin1(kDontHighlightDirtyControlsKey));
        defaults()->removeObjectForKey(QString::fromLatin1(kRefreshiTunesKey));
    }
    void TearDown() override
    {
        if (file_)
            MediaFileClose(file_);
        // Hooks set by a test can refer to its local variables, which are gone by now, so they
        // must not stay in place for a later save.
        ITunesSetRefreshTrackHook(nullptr);
        SetITunesCacheHooks({});
    }

    static std::shared_ptr<UserDefaults> defaults() { return UserDefaults::standardUserDefaults(); }

    // A fresh tagged MP3 (ID3v2.4), opened; skips without ffmpeg.
    QString MakeMP3(const QMap<QString, QString>& tags = DefaultMediaTags())
    {
        // The name is fixed, so a test has one such file. An empty result tells MAKE_MP3_OR_SKIP
        // to skip, since GTEST_SKIP returns without a value and cannot stand in a function that
        // returns a string.
        const QString path = dir_.filePath(QStringLiteral("song.mp3"));
        if (!HaveMediaTools() || !MakeTaggedMediaFile(MediaKind::MP3v24, path, tags))
            return {};
        // EXPECT rather than ASSERT for the same reason: the bare return inside ASSERT does not
        // compile here.
        EXPECT_EQ(noErr, MediaFileOpen(path.toUtf8().constData(), &file_));
        return path;
    }

    // Gives a test a fresh handle on the file. The old handle is closed and file_ set to null
    // before the new open, so a failed open does not leave a closed handle for TearDown to close
    // again. The ASSERT ends this helper alone; the calling test goes on.
    void Reopen(const QString& path)
    {
        if (file_)
            MediaFileClose(file_);
        file_ = nullptr;
        ASSERT_EQ(noErr, MediaFileOpen(path.toUtf8().constData(), &file_));
    }

    // Removes the folder and its files when the fixture is destroyed, which is after TearDown has
    // closed file_.
    QTemporaryDir dir_;
    // Owned by the fixture. A test that closes it must also set it to null, because Reopen and
    // TearDown close whatever non-null handle they find.
    MediaFileRef file_ = nullptr;
};

// A macro and not a function, because the skip has to return from the test body itself. It also
// declares the path variable there, and the caller's semicolon ends the skip statement.
#define MAKE_MP3_OR_SKIP(path, ...)                                                                                    \
    const QString path = MakeMP3(__VA_ARGS__);                                                                         \
    if (path.isEmpty())                                                                                                \
    GTEST_SKIP() << "ffmpeg or python3 missing"

TEST_F(ControlFunctionsTest, LoadingShowsValuesAndHandsOutTheLoadedText)
{
    MAKE_MP3_OR_SKIP(path);
    QLineEdit title, track, bpm, composer;
    QString loaded;
    EXPECT_EQ(noErr, LoadControlFromMediaFileString(kMediaFileDataIDTitle, file_, &title, &loaded));
    EXPECT_EQ(QStringLiteral("Test Title"), title.text());
    EXPECT_EQ(QStringLiteral("Test Title"), loaded);

    // An absent string loads as the empty, non-null text with status 0.
    EXPECT_EQ(noErr, LoadControlFromMediaFileString(kMediaFileDataIDComposer, file_, &composer, &loaded));
    EXPECT_TRUE(loaded.isEmpty());
    // The difference matters when saving: a null loaded text means "write in any case", while an
    // empty one is compared with the control. A null here would cause an untouched empty field to
    // be written.
    EXPECT_FALSE(loaded.isNull());

    EXPECT_EQ(noErr, LoadControlFromMediaFileInteger(kMediaFileDataIDTrackNumber, file_, &track, &loaded));
    EXPECT_EQ(QStringLiteral("3"), track.text());
    EXPECT_EQ(QStringLiteral("3"), loaded);

    // Floats: trailing zeros and point go.
    struct FloatCase {
        double stored;
        const char* shown;
    };
    // All four numbers are exact in binary, so the shown text depends on the formatting and not on
    // rounding. 120.0 loses its point and decimal but keeps the zero before the point, and 33.25
    // keeps both decimals.
    for (const FloatCase& c :
         {FloatCase{120.0, "120"}, FloatCase{33.25, "33.25"}, FloatCase{0.5, "0.5"}, FloatCase{3.5, "3.5"}}) {
        // No update follows, so the load must see the value set on the open handle and not the one
        // on disk.
        ASSERT_EQ(noErr, MediaFileSetFloat(file_, kMediaFileDataIDBPM, c.stored));
        EXPECT_EQ(noErr, LoadControlFromMediaFileFloat(kMediaFileDataIDBPM, file_, &bpm, &loaded));
        EXPECT_EQ(QString::fromLatin1(c.shown), bpm.text()) << c.stored;
        EXPECT_EQ(QString::fromLatin1(c.shown), loaded);
    }

    // A control and out-parameter may be missing.
    EXPECT_EQ(noErr, LoadControlFromMediaFileString(kMediaFileDataIDTitle, file_, nullptr, nullptr));
}

// Follows a track number of 0 through loading, then saves controls nobody edited, then saves two
// edited ones and reads the file with another program's library.
TEST_F(ControlFunctionsTest, TrackZeroLoadsEmptyAndOnlyATypedValueIsWritten)
{
    MAKE_MP3_OR_SKIP(path);
    ASSERT_EQ(noErr, MediaFileSetInteger(file_, kMediaFileDataIDTrackNumber, 0));
    QLineEdit track;
    // Starts as other text to show that the load replaces it even when there is no number to
    // display.
    QString loaded = QStringLiteral("stale");
    const OSStatus status = LoadControlFromMediaFileInteger(kMediaFileDataIDTrackNumber, file_, &track, &loaded);
    // Either status will do; what counts is that the field and the loaded text come out empty.
    EXPECT_TRUE(status == noErr || status == kNotFoundErr) << status;
    EXPECT_TRUE(track.text().isEmpty());
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_FALSE(loaded.isNull());
    MediaFileClose(file_);
    // Reopen closes a non-null handle, so leaving the closed one here would close it twice.
    file_ = nullptr;

    // Untouched controls write nothing: the file stays byte for byte as it was.
    Reopen(path);
    QLineEdit title, year;
    QString titleLoaded, yearLoaded;
    LoadControlFromMediaFileString(kMediaFileDataIDTitle, file_, &title, &titleLoaded);
    LoadControlFromMediaFileInteger(kMediaFileDataIDYear, file_, &year, &yearLoaded);
    // Read after the loads and before the saves, so that the comparison covers just the two Save
    // calls.
    const QByteArray before = ReadAll(path);
    EXPECT_EQ(noErr, SaveControlStringToMediaFile(kMediaFileDataIDTitle, file_, &title, titleLoaded));
    EXPECT_EQ(noErr, SaveControlIntegerToMediaFile(kMediaFileDataIDYear, file_, &year, yearLoaded));
    EXPECT_EQ(before, ReadAll(path));

    // Typing 0 in the emptied track field writes 0; clearing the title writes an empty title.
    Reopen(path);
    QLineEdit trackEdit, titleEdit;
    QString trackLoaded;
    LoadControlFromMediaFileInteger(kMediaFileDataIDTrackNumber, file_, &trackEdit, &trackLoaded);
    LoadControlFromMediaFileString(kMediaFileDataIDTitle, file_, &titleEdit, &titleLoaded);
    // The comparison is between texts, not numbers: "0" differs from an empty loaded text and
    // therefore counts as an edit, although a stored 0 is itself shown as empty.
    trackEdit.setText(QStringLiteral("0"));
    titleEdit.clear();
    EXPECT_EQ(noErr, SaveControlIntegerToMediaFile(kMediaFileDataIDTrackNumber, file_, &trackEdit, trackLoaded));
    EXPECT_EQ(noErr, SaveControlStringToMediaFile(kMediaFileDataIDTitle, file_, &titleEdit, titleLoaded));
    // The Save calls change the values of the open file; this call puts them on disk, where
    // mutagen can read them.
    ASSERT_EQ(noErr, UpdateMediaFileAndRefreshiTunes(file_, kMediaFileUpdateID3v24));
    const QVariantMap read = ReadTagsWithMutagen(path);
    // An empty result would satisfy the title check below by itself, so it has to be ruled out
    // first.
    ASSERT_FALSE(read.isEmpty());
    EXPECT_TRUE(MutagenText(read, QStringLiteral("TIT2")).isEmpty()) << MutagenText(read, QStringLiteral("TIT2"));
    // The frame may hold a total after the number, as in "0/12", so only its start is compared.
    EXPECT_TRUE(MutagenText(read, QStringLiteral("TRCK")).startsWith(QLatin1Char('0')))
        << MutagenText(read, QStringLiteral("TRCK"));
    // The artist was neither loaded nor saved, which shows that writing two fields keeps the
    // others.
    EXPECT_EQ(QStringLiteral("Test Artist"), MutagenText(read, QStringLiteral("TPE1")));
}

TEST_F(ControlFunctionsTest, SavingComparesWithTheLoadedTextOnly)
{
    MAKE_MP3_OR_SKIP(path);
    QLineEdit edit;
    edit.setText(QStringLiteral("Same"));
    // Without a loaded text the value is always written.
    EXPECT_EQ(noErr, SaveControlStringToMediaFile(kMediaFileDataIDAlbum, file_, &edit, QString()));
    // The copied string belongs to the caller, who releases it with free.
    char* album = nullptr;
    ASSERT_EQ(noErr, MediaFileCopyString(file_, kMediaFileDataIDAlbum, &album));
    EXPECT_STREQ("Same", album);
    free(album);
    // Nothing without a file or a control, or for an object with no text value.
    QObject plain;
    // The loaded text is null in these three calls, which would force a write. They return noErr
    // because there is nowhere to write or nothing to read, not because the text is unchanged.
    EXPECT_EQ(noErr, SaveControlStringToMediaFile(kMediaFileDataIDAlbum, nullptr, &edit, QString()));
    EXPECT_EQ(noErr, SaveControlStringToMediaFile(kMediaFileDataIDAlbum, file_, nullptr, QString()));
    EXPECT_EQ(noErr, SaveControlStringToMediaFile(kMediaFileDataIDAlbum, file_, &plain, QString()));
    // A float form writes the text's number.
    edit.setText(QStringLiteral("128.5"));
    // "128.5" differs from the loaded "120", so the save goes ahead, and the number is then read
    // back from the open file.
    EXPECT_EQ(noErr, SaveControlFloatToMediaFile(kMediaFileDataIDBPM, file_, &edit, QStringLiteral("120")));
    double bpm = 0;
    EXPECT_EQ(noErr, MediaFileGetFloat(file_, kMediaFileDataIDBPM, &bpm));
    EXPECT_DOUBLE_EQ(128.5, bpm);
}

// The return value and the colour are checked apart, because the preference holds back the dirty
// colour but not the answer that the text has changed.
TEST_F(ControlFunctionsTest, HighlightingFollowsTheLoadedTextAndThePreference)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("Loaded"));
    struct Case {
        bool dontHighlight;
        QString text;
        bool changed;
        QColor colour;
    };
    // Painted on before each call; finding it again afterwards means that the call set no colour.
    const QColor untouched(10, 20, 30);
    // The last two rows show how far the preference reaches: edited text still answers true but
    // keeps its colour, while unchanged text is still painted clean.
    const Case cases[] = {
        {false, QStringLiteral("Loaded"), false, CleanControlColor()},
        {false, QStringLiteral("Edited"), true, DirtyControlColor()},
        {true, QStringLiteral("Edited"), true, untouched},
        {true, QStringLiteral("Loaded"), false, CleanControlColor()},
    };
    for (const Case& c : cases) {
        defaults()->setBool(c.dontHighlight, QString::fromLatin1(kDontHighlightDirtyControlsKey));
        // Needed in every round, or the colour left by the previous case could pass for the result
        // of this one.
        SetControlBackgroundColor(&edit, untouched);
        edit.setText(c.text);
        EXPECT_EQ(c.changed, HighlightControlIfChanged(&edit, QStringLiteral("Loaded"))) << c.text.toStdString();
        EXPECT_EQ(c.colour, ControlBackgroundColor(&edit)) << c.text.toStdString() << c.dontHighlight;
    }
    EXPECT_EQ(QColor::fromRgbF(1.0f, 1.0f, 0.5f), DirtyControlColor());
    // No control or no loaded text: NO, colours untouched.
    SetControlBackgroundColor(&edit, untouched);
    // The control holds text here, yet a null loaded text gives false. This is unlike saving,
    // where null means that the value is written.
    EXPECT_FALSE(HighlightControlIfChanged(&edit, QString()));
    EXPECT_FALSE(HighlightControlIfChanged(nullptr, QStringLiteral("x")));
    EXPECT_EQ(untouched, ControlBackgroundColor(&edit));
}

// Records the refresh hook's calls: the path and whether it ran on the GUI thread.
struct RefreshLog {
    // Guards the two fields below, since a hook called on the wrong thread could run alongside the
    // GUI thread.
    std::mutex mutex;
    QStringList paths;
    int offGuiThread = 0;
};
// The hook is a plain function that receives just a path, so it finds its log through this global.
// It must point to a living log whenever a save can call the hook, as RecordRefresh does not check
// it.
RefreshLog* gRefreshLog = nullptr;

void RecordRefresh(const char* path)
{
    std::lock_guard<std::mutex> lock(gRefreshLog->mutex);
    gRefreshLog->paths << QString::fromUtf8(path);
    // Calls from another thread are counted here and judged by the test at its end.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ++gRefreshLog->offGuiThread;
}

TEST_F(ControlFunctionsTest, RefreshHookRunsOnlyForEverySaveAndOnTheGuiThread)
{
    MAKE_MP3_OR_SKIP(path);
    RefreshLog log;
    gRefreshLog = &log;
    ITunesSetRefreshTrackHook(RecordRefresh);
    int panels = 0;
    // The hooks are, in order: is the player running, is its cache loaded, and show a panel.
    // Running but not loaded is the state in which a refresh asks, so each refresh shows up in
    // panels.
    SetITunesCacheHooks({[] { return true; }, [] { return false; },
                         [&panels](const QString& title, const QString&) {
                             EXPECT_FALSE(title.isEmpty());
                             ++panels;
                         }});

    // Key 1 (the default): never.
    EXPECT_EQ(noErr, UpdateMediaFileAndRefreshiTunes(file_, kMediaFileUpdateID3v24));
    // The save above ran with the key unset, as SetUp left it. An explicit 1 must give the same
    // result.
    defaults()->setInteger(1, QString::fromLatin1(kRefreshiTunesKey));
    EXPECT_EQ(noErr, UpdateMediaFileAndRefreshiTunes(file_, kMediaFileUpdateID3v24));
    EXPECT_TRUE(log.paths.isEmpty());
    EXPECT_EQ(0, panels);

    // Key 2: once per save, on the GUI thread, also from a worker.
    defaults()->setInteger(2, QString::fromLatin1(kRefreshiTunesKey));
    EXPECT_EQ(noErr, UpdateMediaFileAndRefreshiTunes(file_, kMediaFileUpdateID3v24));
    EXPECT_EQ(QStringList{path}, log.paths);
    EXPECT_EQ(1, panels);

    std::atomic<bool> done{false};
    // Starts at a value other than noErr, so a worker that stored nothing could not pass for a
    // success.
    std::atomic<OSStatus> workerStatus{1};
    std::thread worker([&] {
        workerStatus = UpdateMediaFileAndRefreshiTunes(file_, kMediaFileUpdateID3v24);
        done = true;
    });
    // Joining at once would block the GUI thread, which is the thread the hook has to run on.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    // After the join no other thread uses the log, so it is read below without the lock.
    worker.join();
    EXPECT_EQ(noErr, workerStatus.load());
    // One refresh from the direct save and one from the worker.
    EXPECT_EQ(2, log.paths.size());
    EXPECT_EQ(0, log.offGuiThread);

    // A failed update still refreshes, and hands back the update's status.
    ASSERT_EQ(noErr, MediaFileSetString(file_, kMediaFileDataIDTitle, "Changed"));
    // The title set above is still unwritten, so the coming update has something to write and runs
    // into the folder now at its path.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path)); // a folder where the file was: nothing can be written there
    const OSStatus failed = UpdateMediaFileAndRefreshiTunes(file_, kMediaFileUpdateID3v24);
    EXPECT_NE(noErr, failed);
    EXPECT_EQ(3, log.paths.size());
    // The log is about to go out of scope. The hook stays installed until TearDown, but nothing is
    // saved in between.
    gRefreshLog = nullptr;
}

// Covers how the preference, the player's state and the force flag combine. With key 0 a running
// player with no loaded cache leads to a panel only when forced, while an unset key asks without
// force. With key 2 a loaded cache silences the question until it is forced.
TEST_F(ControlFunctionsTest, RefreshingTheCacheAsksOnlyWhenItShould)
{
    struct Case {
        qint64 key; // -1: unset
        bool running, loaded, force;
        int panels;
    };
    const Case cases[] = {
        {0, true, false, false, 0},  {0, true, false, true, 1}, {-1, true, false, false, 1},
        {1, false, false, false, 0}, {2, true, true, false, 0}, {2, true, true, true, 1},
    };
    for (const Case& c : cases) {
        // An unset key is a case of its own and gives another result than a stored 0, so it is
        // made by removing the key.
        if (c.key < 0)
            defaults()->removeObjectForKey(QString::fromLatin1(kRefreshiTunesKey));
        else
            defaults()->setInteger(c.key, QString::fromLatin1(kRefreshiTunesKey));
        // The lambdas refer to this counter and to c, both of which last one round; the next round
        // installs new hooks before it calls anything.
        int panels = 0;
        SetITunesCacheHooks(
            {[&] { return c.running; }, [&] { return c.loaded; }, [&](const QString&, const QString&) { ++panels; }});
        EXPECT_EQ(noErr, RefreshiTunesInfoCache(c.force));
        EXPECT_EQ(c.panels, panels) << c.key << c.running << c.loaded << c.force;
    }
    // Drops the last round's lambdas, whose variables have ended, and then checks that even a
    // forced refresh succeeds without hooks.
    SetITunesCacheHooks({});
    EXPECT_EQ(noErr, RefreshiTunesInfoCache(true));
}

// The function takes a name and a folder and answers a bare name, not a path. A free name comes
// back as it is; a taken one gets "#1", "#2" and so on before its last dot, or at its end if it
// has none.
TEST_F(ControlFunctionsTest, UniqueFileNamesNumberBeforeTheExtension)
{
    const QString folder = dir_.path();
    // Makes an empty file, as only the names matter. A failed ASSERT leaves the lambda, not the
    // test.
    auto touch = [&](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    };
    touch(QStringLiteral("Notes"));
    touch(QStringLiteral("a.b.mp3"));
    touch(QStringLiteral("Song.mp3"));
    touch(QStringLiteral("Song#1.mp3"));
    // Looking through the link finds no file, so the expected "Gone#1.mp3" requires a check of the
    // link itself.
    ASSERT_EQ(0, symlink("/nonexistent/target", (folder + QStringLiteral("/Gone.mp3")).toUtf8().constData()));
    QString japanese;
    // Adds characters of three UTF-8 bytes while one more and the four bytes of ".mp3" still fit
    // in 250. The last is added at 243 bytes, which gives 82 characters in 246 bytes, and 250 with
    // the extension.
    while (japanese.toUtf8().size() + 3 + 4 <= 250)
        japanese += QChar(0x65E5);
    japanese += QStringLiteral(".mp3");
    ASSERT_LE(japanese.toUtf8().size(), 255);
    touch(japanese);

    struct Case {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Free.mp3"), QStringLiteral("Free.mp3")},
        {QStringLiteral("Notes"), QStringLiteral("Notes#1")},
        {QStringLiteral("a.b.mp3"), QStringLiteral("a.b#1.mp3")},
        {QStringLiteral("Song.mp3"), QStringLiteral("Song#2.mp3")},
        {QStringLiteral("Gone.mp3"), QStringLiteral("Gone#1.mp3")}, // a dangling link takes its name
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, MakeUniqueFilePath(c.name, folder)) << c.name.toStdString();

    const QString numbered = MakeUniqueFilePath(japanese, folder);
    // The limit is in bytes, so the length is taken from the UTF-8 form; the QString's own size
    // would count each of these characters as one.
    EXPECT_LE(numbered.toUtf8().size(), 255);
    EXPECT_TRUE(numbered.endsWith(QStringLiteral("#1.mp3"))) << numbered.toStdString();
    EXPECT_TRUE(numbered.startsWith(QChar(0x65E5)));
    EXPECT_FALSE(QFile::exists(folder + QLatin1Char('/') + numbered));
    // The cut falls between characters: the name is still valid UTF-8 of whole characters.
    EXPECT_EQ(numbered, QString::fromUtf8(numbered.toUtf8()));

    // Without a name or a folder the answer is a null string, which a caller can tell from a name.
    EXPECT_TRUE(MakeUniqueFilePath(QString(), folder).isNull());
    EXPECT_TRUE(MakeUniqueFilePath(QStringLiteral("x"), QString()).isNull());
}

TEST_F(ControlFunctionsTest, FinderCommentsComeFromTheCommentAttribute)
{
    // The inner block closes the file before its attributes are used.
    const QString path = dir_.filePath(QStringLiteral("commented.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray utf8 = path.toUtf8();
    // No comment is not an error: the status is noErr, and the old text must be replaced by null.
    QString comment = QStringLiteral("stale");
    EXPECT_EQ(noErr, CopyFinderCommentForPath(utf8.constData(), &comment));
    EXPECT_TRUE(comment.isNull());

    const QByteArray text = QStringLiteral("Caf\u00e9 \u65e5\u672c").toUtf8();
    // The check for a file without a comment has already run, so a file system that refuses the
    // attribute skips only what follows.
    if (setxattr(utf8.constData(), "user.xdg.comment", text.constData(), text.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    EXPECT_EQ(noErr, CopyFinderCommentForPath(utf8.constData(), &comment));
    EXPECT_EQ(QStringLiteral("Caf\u00e9 \u65e5\u672c"), comment);

    const char bad[] = "\xff\xfe broken";
    // The bytes 0xff and 0xfe do not occur in UTF-8. The size leaves out the closing zero, and the
    // flag 0 lets this value replace the one set before.
    ASSERT_EQ(0, setxattr(utf8.constData(), "user.xdg.comment", bad, sizeof bad - 1, 0));
    EXPECT_EQ(kTextMalformedInputErr, CopyFinderCommentForPath(utf8.constData(), &comment));
    // The previous call left a good comment in the variable, so a null shows that a failure clears
    // it.
    EXPECT_TRUE(comment.isNull());

    // A missing file has its own status and is not reported as a file without a comment.
    EXPECT_EQ(fnfErr, CopyFinderCommentForPath((utf8 + "-missing").constData(), &comment));
}

} // namespace

namespace
{

// Every key the code looks up (LocalizedString("...") and translate("context", "...")) has a text
// in the program's table, so that no window shows a bare key.
TEST(StringTable, EveryKeyUsedHasAText)
{
    ASSERT_TRUE(InstallLocalizedStrings());
    // The optional first string is the context of translate, so LocalizedString("kName") and
    // translate("Context", "kName") both yield kName. White space may include line breaks, which
    // is why each file is searched as one text. A key passed in a variable does not match.
    const QRegularExpression lookups(
        QStringLiteral(R"re((?:LocalizedString|translate)\(\s*(?:"[^"]*"\s*,\s*)?"(k[A-Za-z0-9_]+)")re"));
    QStringList missing;
    // Counts every lookup, with or without a text, so the test can tell "nothing missing" from
    // "nothing found".
    int found = 0;
    for (const char* folder : {"app", "desktop", "engine", "companion", "plugin"}) {
        QDirIterator it(QStringLiteral(KORVANE_SOURCE_DIR "/") + QString::fromLatin1(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile source(it.next());
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(source.readAll());
            for (auto match = lookups.globalMatch(text); match.hasNext();) {
                const QString key = match.next().captured(1);
                ++found;
                if (!HasLocalizedString(key))
                    missing << key + QStringLiteral(" (") + it.fileName() + QLatin1Char(')');
            }
        }
    }
    // These keys come from a list at run time and not from the source text, so they are checked on
    // their own.
    for (const char* key : StatusCauseKeys())
        if (!HasLocalizedString(QString::fromLatin1(key)))
            missing << QString::fromLatin1(key);
    // A wrong folder or a pattern that matches nothing would leave the missing list empty; this
    // count makes such a run fail.
    EXPECT_GT(found, 5);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", "));
    // The engine's own lookups come from the same table.
    EXPECT_EQ(LocalizedString("kDataChangerNameKey"),
              QCoreApplication::translate("MediaFileToolDataChanger", "kDataChangerNameKey"));
    // Translation falls back to the key when there is no text, and then the comparison above would
    // hold for two bare keys.
    EXPECT_NE(QStringLiteral("kDataChangerNameKey"), LocalizedString("kDataChangerNameKey"));
}

} // namespace
