// The player window through a fake player backend: the order files play in, the transport
// buttons, what the window shows of the playing file, drops, collapsing, the remembered list, and
// the list's Trash, Quick Edit and Reveal actions.
#include "BrowsersTestSupport.h"

#include "app/browsers/PlayerWindowController.h"
#include "app/common/MediaFileListingTableView.h"
#include "app/shell/WindowFactories.h"
#include "desktop/Beep.h"
#include "desktop/DisclosureTriangle.h"
#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/MovieView.h"
#include "engine/NativePaths.h"
#include "support/FakePlayerBackend.h"
#include "support/Fixtures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMediaFormat>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <filesystem>

#include <sys/stat.h>

using namespace korvane::test;

namespace
{

// Takes the place of the shared document opener and only notes which paths it was asked to open,
// so a test can check Quick Edit requests without a document window appearing. It is handed over
// as a plain pointer, so a test that installs one on its stack has to uninstall it before
// returning.
class RecordingOpener : public DocumentOpener
{
  public:
    QObject* openDocumentWithContentsOfFile(const QString& path, bool) override
    {
        opened << path;
        return nullptr;
    }
    void newDocument(QObject*) override {}
    QStringList opened;
};

class PlayerWindowTest : public MediaListTest
{
  protected:
    void SetUp() override
    {
        MediaListTest::SetUp();
        // A file list or window frame stored by an earlier test would change what a new player
        // starts with. Clearing the keys lets each test begin with an empty list and no stored
        // frame.
        NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kPlayerWindowLastUsedFilesKey));
        NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("PlayerWindowController"));
        NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("NSWindow Frame PlayerWindowController"));
    }

    // Tagged files of the kinds, each known to the fake backend.
    QStringList files(const QList<std::pair<MediaKind, QString>>& kinds)
    {
        QStringList made;
        for (const auto& [kind, name] : kinds) {
            // The title equals the file name, so a test can tell from the title label alone which
            // file is shown.
            const QString file = make(kind, name, {{"title", name}, {"artist", "Artist"}, {"track", "2/7"}});
            // One file that could not be made empties the whole result. Callers test isEmpty() and
            // skip, so they never index into a shorter list than they asked for.
            if (file.isEmpty())
                return {};
            fakes.addMedia(file);
            made << file;
        }
        return made;
    }
    // The window is shown first, then the paths are appended. A remembered list may therefore
    // already be there when this returns, even with no paths given. The caller must hold the
    // returned pointer for as long as it uses a raw pointer taken from it.
    std::shared_ptr<PlayerWindowController> open(const QStringList& paths = {})
    {
        auto player = PlayerWindowController::make();
        player->showWindow(nullptr);
        player->addFileArrayToTable(paths);
        return player;
    }
    // The indicated row marks the playing file and is independent of the selection; it is -1 when
    // nothing plays.
    static int playing(PlayerWindowController* player) { return player->fileListing()->indicatedRow(); }
    // The button shows the action a click would take, so "Pause" means that the movie is running
    // and "Play" that it is paused or stopped.
    static QString image(PlayerWindowController* player)
    {
        return player->outlet<QAbstractButton>("buttonPlay")->property("imageName").toString();
    }
    // Ending the media in the backend is only half of it: the controller moves on when its idle
    // check runs. Calling the check directly makes the advance happen at once instead of after a
    // timer interval. The cast holds only because the fixture's fakes supply the backend.
    static void endOfMedia(PlayerWindowController* player)
    {
        static_cast<FakePlayerBackend*>(player->movieView()->backend())->finishPlaying();
        player->idleMovieCheckTimerFired();
    }

    // As a fixture member it outlives the players, which are locals of the test bodies, so a
    // player never loses its fake backend while it is still running.
    ScopedFakePlayerBackends fakes;
};

// With three rows the indicated row goes 0, 1 (end of media), 2 (Next), 0 (Next wraps), 2
// (Previous wraps), 0 (end of media wraps), -1 (Stop) and 2 (Previous). Each step starts from the
// row the step before left, so inserting one shifts all later expectations.
TEST_F(PlayerWindowTest, FilesPlayInListOrderAndWrapAround)
{
    const QStringList list = files({{MediaKind::MP3v24, "a.mp3"}, {MediaKind::M4A, "b.m4a"}, {MediaKind::MP3v24, "c.mp3"}});
    if (list.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto player = open();
    PlayerWindowController* p = player.get();
    p->buttonNextClicked(); // an empty list: nothing
    EXPECT_FALSE(p->movieView()->hasMovie());
    p->addFileArrayToTable(list);

    // Play with nothing selected or loaded starts the first row.
    p->fileListing()->clearSelection();
    p->buttonPlayClicked();
    EXPECT_EQ(0, playing(p));
    EXPECT_EQ(list[0], p->movieView()->movie());
    EXPECT_TRUE(p->movieView()->isPlaying());
    EXPECT_TRUE(p->isTimerRunning());
    EXPECT_EQ(QStringLiteral("Pause"), image(p));
    // The volume was not set by any step here, so this is what the player starts with. The float
    // comparison allows for rounding, since 0.7 has no exact binary form.
    EXPECT_FLOAT_EQ(0.7f, p->movieView()->volume());

    // Pause keeps the file and the timer; a step while paused does not advance; Play resumes.
    p->buttonPlayClicked();
    EXPECT_FALSE(p->movieView()->isPlaying());
    EXPECT_EQ(QStringLiteral("Play"), image(p));
    // A paused movie is not playing, just like a finished one. If the idle check took the two for
    // the same, this call would move on to row 1.
    p->idleMovieCheckTimerFired();
    EXPECT_EQ(0, playing(p));
    EXPECT_TRUE(p->isTimerRunning());
    p->buttonPlayClicked();
    EXPECT_TRUE(p->movieView()->isPlaying());
    EXPECT_EQ(QStringLiteral("Pause"), image(p));

    endOfMedia(p);
    EXPECT_EQ(1, playing(p));
    p->buttonNextClicked();
    EXPECT_EQ(2, playing(p));
    p->buttonNextClicked(); // the last row wraps to the first
    EXPECT_EQ(0, playing(p));
    p->buttonPreviousClicked(); // the first row goes to the last
    EXPECT_EQ(2, playing(p));
    endOfMedia(p);
    EXPECT_EQ(0, playing(p));

    // Stop clears everything; Previous with nothing playing plays the last row.
    p->buttonStopClicked();
    EXPECT_EQ(-1, playing(p));
    EXPECT_FALSE(p->movieView()->hasMovie());
    EXPECT_FALSE(p->isTimerRunning());
    EXPECT_EQ(QStringLiteral("Play"), image(p));
    EXPECT_TRUE(p->outlet<QLabel>("playerTitleTextField")->text().isEmpty());
    p->buttonPreviousClicked();
    EXPECT_EQ(2, playing(p));
}

// After the only row comes that same row, so the end of the file has to start it again. Three
// rounds show that the restart leaves the player in a state from which it can restart once more.
TEST_F(PlayerWindowTest, AOneFileListRepeatsAndAnUnreadableFileStopsTheCycle)
{
    const QStringList list = files({{MediaKind::M4A, "a.m4a"}});
    if (list.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto player = open(list);
    PlayerWindowController* p = player.get();
    p->playThisFile(list[0], false);
    for (int round = 0; round < 3; ++round) {
        endOfMedia(p);
        EXPECT_EQ(0, playing(p));
        EXPECT_TRUE(p->movieView()->isPlaying());
    }

    // A file the tag library cannot open beeps and the current file plays on.
    auto garble = [](const QString& file) {
        // The file exists and can be read, but its 64 bytes of 'x' hold no tags or audio. QFile
        // closes when the lambda returns, so the bytes are on disk before the player looks at
        // them.
        QFile junk(file);
        return junk.open(QIODevice::WriteOnly | QIODevice::Truncate) && junk.write(QByteArray(64, 'x')) == 64;
    };
    const QString broken = path("broken.m4a");
    ASSERT_TRUE(garble(broken));
    // The beep count keeps running, so it is saved before each step and compared as a difference.
    int beeps = BeepCount();
    // The tags have to be opened before the current movie is given up; in the other order the
    // failure would leave the player without a file.
    p->playThisFile(broken, false);
    EXPECT_EQ(beeps + 1, BeepCount());
    EXPECT_EQ(list[0], p->movieView()->movie());
    EXPECT_TRUE(p->movieView()->isPlaying());

    // Reached by the automatic advance, it ends playback.
    ASSERT_TRUE(garble(list[0]));
    beeps = BeepCount();
    // The end of the only row leads back to the same file, which is now unreadable. Exactly one
    // beep and a stopped timer show that the player gives up instead of trying the row again and
    // again.
    endOfMedia(p);
    EXPECT_EQ(beeps + 1, BeepCount());
    EXPECT_FALSE(p->isTimerRunning());
    EXPECT_FALSE(p->movieView()->isPlaying());
}

TEST_F(PlayerWindowTest, ThePlayingFileShowsItsTagsAndArtworkOrThePlaceholderOfItsKind)
{
    const QStringList list = files({{MediaKind::MP3v24, "a.mp3"}, {MediaKind::Ogg, "b.ogg"},
                                    {MediaKind::WAV, "c.wav"}, {MediaKind::M4A, "d.m4a"}});
    if (list.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    // The cover is deliberately not square and has a size of its own. JPEG is lossy, so the test
    // recognises it later by its 30 by 20 size and not by its pixels.
    QImage cover(30, 20, QImage::Format_RGB32);
    cover.fill(Qt::green);
    const QByteArray jpeg = JPEGDataFromImage(cover, kBitmapImageFileTypeJPEG);
    // Only the M4A gets artwork, and it gets it before the player opens the list. The other three
    // have to fall back on what their kind shows.
    ASSERT_TRUE(change(
        list[3], [&](MediaFileRef ref) { MediaFileSetData(ref, kMediaFileDataIDArtwork, jpeg.constData(), jpeg.size()); },
        0));
    auto player = open(list);
    PlayerWindowController* p = player.get();
    auto* artwork = p->outlet<ImageView>("playerArtworkImageView");
    EXPECT_EQ(PlayerWindowController::namedImage("64x64_Blue_Headphones"), artwork->image());

    p->playThisFile(list[0], false);
    EXPECT_EQ(QStringLiteral("a.mp3"), p->outlet<QLabel>("playerTitleTextField")->text());
    EXPECT_EQ(QStringLiteral("Artist"), p->outlet<QLabel>("playerArtistTextField")->text());
    EXPECT_FALSE(p->outlet<QLabel>("textFieldTrack")->text().isEmpty());
    EXPECT_EQ(PlayerWindowController::namedImage("64x64_Blue_Headphones"), artwork->image());
    p->playThisFile(list[1], false);
    EXPECT_EQ(PlayerWindowController::namedImage("OggFish128x128"), artwork->image());
    // The WAV is played straight after the Ogg file, so an empty view also proves that the
    // previous picture was removed and not just left unreplaced.
    p->playThisFile(list[2], false);
    EXPECT_FALSE(artwork->hasImage());
    p->playThisFile(list[3], false);
    EXPECT_EQ(QSize(30, 20), artwork->image().size());
    EXPECT_FALSE(SaveScreenshot(p->window(), "PlayerWindowController").isEmpty());
}

TEST_F(PlayerWindowTest, TheTagFieldsShowWhatAnIndependentReaderReads)
{
    // The corpus file may be absent, in which case the test is skipped. The player works on a copy
    // in the temporary folder, which keeps the shared fixture unchanged.
    SKIP_WITHOUT_FIXTURE("peer-corpus/bad-POPM-frame.mp3");
    const std::filesystem::path copy =
        CopyFixture("peer-corpus/bad-POPM-frame.mp3", dir_.path().toStdString());
    const QString file = QString::fromStdString(copy.string());
    fakes.addMedia(file);
    auto player = open();
    player->playThisFile(file, true);
    // Passing true as the second argument also adds the file to the list, which takes it from 0
    // rows to 1.
    EXPECT_EQ(1, player->fileListing()->itemCount());
    // As peer-readings.tsv gives them.
    EXPECT_EQ(QStringLiteral("Emit and exude"), player->outlet<QLabel>("playerTitleTextField")->text());
    EXPECT_EQ(QStringLiteral("she"), player->outlet<QLabel>("playerArtistTextField")->text());
    // Album and title differ only in the case of the first letter, so an exact comparison catches
    // the two fields being swapped.
    EXPECT_EQ(QStringLiteral("emit and exude"), player->outlet<QLabel>("playerAlbumTextField")->text());
    EXPECT_EQ(QStringLiteral("Other"), player->outlet<QLabel>("textFieldGenre")->text());
    // Only the leading track number is checked, which leaves the wording after it open.
    EXPECT_TRUE(player->outlet<QLabel>("textFieldTrack")->text().startsWith('4'));
}

// A file whose name is not UTF-8, in a folder whose name is not UTF-8, plays with its own tags,
// not those of the files a wrong conversion of the name would reach.
TEST_F(PlayerWindowTest, AFileWhoseNameIsNotUtf8PlaysWithItsOwnTags)
{
    // The byte 0xE9 followed by a slash is not valid UTF-8. The folder is therefore made with the
    // system call on raw bytes, because a detour through text could change the name.
    const QByteArray folder = NativePathBytes(dir_.path()) + "/d\xe9";
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    // The second and third names are decoys. A lossy conversion turns the byte 0xFF into a
    // question mark or into U+FFFD, whose UTF-8 form is EF BF BD. Either would reach an existing
    // file with another title, so the test fails with QUESTION or REPLACEMENT and shows which
    // conversion happened.
    const std::pair<QByteArray, const char*> named[] = {
        {"f\xff.mp3", "BAD-BYTES"}, {"f?.mp3", "QUESTION"}, {"f\xef\xbf\xbd.mp3", "REPLACEMENT"}};
    for (const auto& [name, title] : named) {
        // Each file is made under a plain name and then renamed by its bytes. The rename also
        // frees made.mp3 for the next round.
        const QString made = make(MediaKind::MP3v24, QStringLiteral("made.mp3"), {{"title", QLatin1String(title)}});
        if (made.isEmpty())
            GTEST_SKIP() << "ffmpeg is needed";
        ASSERT_EQ(rename(NativePathBytes(made).constData(), (folder + '/' + name).constData()), 0);
    }
    const QString file = PathFromNativeBytes(folder + '/' + named[0].first);
    fakes.addMedia(file);
    auto player = open();
    player->playThisFile(file, true);
    // The row must give back the very same path string, so the unusual bytes have to survive being
    // stored in the list.
    EXPECT_EQ(player->fileListing()->getFilePathAtRow(0), file);
    EXPECT_EQ(player->outlet<QLabel>("playerTitleTextField")->text(), QStringLiteral("BAD-BYTES"));
    std::error_code ignored;
    // The folder is removed here by its raw bytes. The overload with an error code does not throw,
    // so a failed cleanup cannot fail the test.
    std::filesystem::remove_all(folder.toStdString(), ignored);
}

TEST_F(PlayerWindowTest, DropsAddAndPlayOneFileButOnlyAddSeveral)
{
    const QStringList list = files({{MediaKind::MP3v24, "a.mp3"}, {MediaKind::MP3v24, "b.mp3"}});
    if (list.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    const QString folder = path("sub");
    QDir().mkpath(folder);
    const QString inFolder = make(MediaKind::MP3v24, "sub/c.mp3");
    auto player = open();
    PlayerWindowController* p = player.get();
    // The enter event is sent before the drop, as in a real drag, where the window first decides
    // whether it accepts the data. Both events only point at the mime data, so it has to live
    // until the second one has been delivered.
    auto drop = [p](const QStringList& paths) {
        std::unique_ptr<QMimeData> data(FileUrlMimeData(paths));
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p->window(), &enter);
        QApplication::sendEvent(p->window(), &event);
    };
    drop({list[0]});
    EXPECT_EQ(1, p->fileListing()->itemCount());
    EXPECT_EQ(list[0], p->movieView()->movie());
    p->buttonStopClicked();
    // The file list[0] is already in row 0, and the count still goes from 1 to 3, so duplicates
    // are kept. The Stop before it matters: without it the first drop's movie would still be
    // loaded and hide whether this drop started one.
    drop({list[1], list[0]});
    EXPECT_EQ(3, p->fileListing()->itemCount());
    EXPECT_FALSE(p->movieView()->hasMovie());
    // The folder holds a single file, which becomes row 3, yet it does not play. What counts is
    // that one file was dropped, not that one file was added.
    drop({folder});
    EXPECT_EQ(4, p->fileListing()->itemCount());
    EXPECT_EQ(inFolder, p->fileListing()->getFilePathAtRow(3));
    EXPECT_FALSE(p->movieView()->hasMovie());
}

TEST_F(PlayerWindowTest, CollapsingAndExpandingKeepTheTopEdgeAndReturnTheFrame)
{
    auto player = open();
    PlayerWindowController* p = player.get();
    QWidget* window = p->window();
    // The height constants are 22 larger than the height of the widget's geometry, so the same
    // amount is taken off here and in the collapsed check below.
    window->setGeometry(100, 120, 560, PlayerWindowController::kExpandedFrameHeight - 22);
    // Pending events are handled first so that the geometry saved next is the settled one; every
    // later comparison is made against it.
    QApplication::processEvents();
    const QRect tall = window->geometry();
    auto* disclosure = p->outlet<DisclosureTriangle>("disclosureTriangle");
    QTest::mouseClick(disclosure, Qt::LeftButton);
    EXPECT_FALSE(p->isFullyExposed());
    EXPECT_EQ(tall.top(), window->geometry().top());
    EXPECT_EQ(PlayerWindowController::kCollapsedFrameHeight - 22, window->geometry().height());
    EXPECT_EQ(tall.width(), window->geometry().width());
    QTest::mouseClick(disclosure, Qt::LeftButton);
    EXPECT_TRUE(p->isFullyExposed());
    EXPECT_EQ(tall, window->geometry());
}

TEST_F(PlayerWindowTest, TheListIsRememberedOnlyWithTheCheckBoxOn)
{
    const QStringList list = files({{MediaKind::MP3v24, "b.mp3"}, {MediaKind::MP3v24, "a.mp3"}});
    if (list.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    const QString key = QString::fromLatin1(kPlayerWindowLastUsedFilesKey);
    // The box is set after the files are added, and the stored list is looked at only after
    // close(). Each call ends by destroying its player, so the next one has to start from the
    // stored defaults.
    auto cycle = [this](bool remember, const QStringList& paths) {
        auto player = open(paths);
        player->outlet<QCheckBox>("checkBoxRememberFiles")->setChecked(remember);
        EXPECT_TRUE(player->close());
    };
    cycle(true, list);
    // The files are b.mp3 and then a.mp3, so a list that was sorted on the way to the defaults
    // would not match.
    EXPECT_EQ(QVariantList({list[0], list[1]}), NSUserDefaultsExtensions::arrayForKey(key));
    {
        auto player = open();
        EXPECT_EQ(list, player->fileListing()->arrayOfFilesInList());
        player->outlet<QCheckBox>("checkBoxRememberFiles")->setChecked(false);
        // The list is emptied while the box is off. If closing stored it anyway, the two saved
        // paths would be lost, which the check after this block would notice.
        player->fileListing()->removeAllFiles();
        EXPECT_TRUE(player->close());
    }
    EXPECT_EQ(2, NSUserDefaultsExtensions::arrayForKey(key).size()); // left as stored
    {
        auto player = open();
        // Two paths are still stored, but the last window closed with the box off, so they are not
        // brought back.
        EXPECT_EQ(0, player->fileListing()->itemCount());
        player->outlet<QCheckBox>("checkBoxRememberFiles")->setChecked(true);
        EXPECT_TRUE(player->close());
    }
    // A valid object shows that an empty list was really written when the window closed with the
    // box on. The array check alone could not tell that from a key that was removed.
    EXPECT_TRUE(NSUserDefaultsExtensions::objectForKey(key).isValid());
    EXPECT_TRUE(NSUserDefaultsExtensions::arrayForKey(key).isEmpty());
}

TEST_F(PlayerWindowTest, ListActionsTrashOpenInQuickEditAndReveal)
{
    const QStringList list = files({{MediaKind::MP3v24, "a.mp3"}, {MediaKind::MP3v24, "b.mp3"}, {MediaKind::MP3v24, "c.mp3"}});
    if (list.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto player = open(list);
    PlayerWindowController* p = player.get();
    RecordingOpener opener;
    DocumentOpener::setSharedDocumentOpener(&opener);

    // Alt-double-click opens every selected row in Quick Edit; a plain one plays the row.
    p->fileListing()->selectRowsFromArray({0, 2});
    // The argument tells whether Alt was held. Rows 0 and 2 are selected, so a.mp3 and c.mp3 must
    // be opened in that order and b.mp3 left out.
    p->cellWasDoubleClicked(true);
    EXPECT_EQ(QStringList({list[0], list[2]}), opener.opened);
    p->cellWasDoubleClicked(false);
    EXPECT_EQ(list[0], p->movieView()->movie());
    // The opener is a local of this test, so the shared pointer is cleared as soon as the
    // recording is done.
    DocumentOpener::setSharedDocumentOpener(nullptr);

    // Trash: Cancel keeps everything; OK moves the files and drops their rows.
    p->fileListing()->selectRowsFromArray({0, 2});
    // The answers are used up in order, one for each question: 0 cancels the first click on the
    // button and 1 confirms the second.
    ScriptedPrompter prompter({0, 1});
    p->outlet<QAbstractButton>("buttonMoveToTrash")->click();
    // value(0) yields an empty question when none was asked, so a missing prompt shows up as a
    // failed comparison and not as an index out of range.
    EXPECT_EQ(LocalizedString("kMovingFilesToTrashWarningTitle"), prompter.questions().value(0).title);
    EXPECT_EQ(3, p->fileListing()->itemCount());
    p->outlet<QAbstractButton>("buttonMoveToTrash")->click();
    EXPECT_EQ(QStringList{list[1]}, p->fileListing()->arrayOfFilesInList());
    // The trash follows the freedesktop layout: the file itself goes under files and a record with
    // the added suffix .trashinfo under info. The test needs XDG_DATA_HOME to be set, since the
    // path is built from it.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    for (const QString& file : {list[0], list[2]}) {
        EXPECT_FALSE(QFile::exists(file));
        const QString name = QFileInfo(file).fileName();
        EXPECT_TRUE(QFile::exists(trash + "/files/" + name)) << name;
        EXPECT_TRUE(QFile::exists(trash + "/info/" + name + ".trashinfo")) << name;
    }

    p->fileListing()->clearSelection();
    const int beeps = BeepCount();
    // With no row selected there is nothing to reveal, so the button answers with a single beep.
    p->outlet<QAbstractButton>("buttonRevealInFinder")->click();
    EXPECT_EQ(beeps + 1, BeepCount());
}

} // namespace

namespace
{

// A PulseAudio daemon of the test's own with only a null sink, stopped by its process id.
class PrivatePulseAudio
{
  public:
    explicit PrivatePulseAudio(const QString& runtimeFolder)
    {
        // Without the daemon the process is never started, and the destructor then finds it not
        // running and does nothing.
        if (!QFile::exists(QStringLiteral("/usr/bin/pulseaudio")))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The daemon puts its socket below this folder, which keeps it apart from a sound server
        // the user may be running.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        process_.setProcessEnvironment(environment);
        process_.setProgram(QStringLiteral("/usr/bin/pulseaudio"));
        // The -n option skips the default script, so only the two modules named here are loaded.
        // The daemon stays in the foreground, which makes the child's process id its own, and the
        // idle time of -1 stops it from leaving while no client is connected.
        process_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--load=module-null-sink",
                               "--load=module-native-protocol-unix"});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        const QString socket = runtimeFolder + QStringLiteral("/pulse/native");
        // The wait also ends when the daemon dies, so a failed start does not cost the full ten
        // seconds. That is why the socket is checked once more before clients are pointed to it.
        if (process_.waitForStarted(5000) &&
            WaitUntil([&] { return QFile::exists(socket) || process_.state() == QProcess::NotRunning; }, 10000) &&
            QFile::exists(socket))
            qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    }
    ~PrivatePulseAudio()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        // The id must be positive, because kill() with 0 would signal the test's whole process
        // group.
        if (process_.processId() > 0)
            ::kill(pid_t(process_.processId()), SIGTERM);
        // The daemon has five seconds to end by itself before it is killed; the second wait
        // collects the killed process.
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
        qunsetenv("PULSE_SERVER");
    }

  private:
    QProcess process_;
};

// Built on the base fixture, without the fake backends, so real decoding and real time are
// involved.
TEST_F(MediaListTest, ThePlayerPlaysEverySampleToItsEndWithTheMediaFramework)
{
    if (!QMediaFormat().supportedAudioCodecs(QMediaFormat::Decode).contains(QMediaFormat::AudioCodec::MP3))
        GTEST_SKIP() << "no QtMultimedia backend with an MP3 decoder (GStreamer plugins missing?)";
    QStringList samples;
    for (const QString& name : QDir(QStringLiteral(KORVANE_SAMPLES_DIR)).entryList(QDir::Files, QDir::Name)) {
        const QString copy = path(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANE_SAMPLES_DIR "/") + name, copy));
        samples << copy;
    }
    // The expected order at the end is written out for four files, so adding a sample means
    // changing the counts and that list too.
    ASSERT_EQ(4, samples.size());
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Locals are destroyed in reverse order: the player goes first, then the daemon, then the
    // folder with its socket. Moving this line below the player would take the sound server away
    // from under it.
    PrivatePulseAudio pulse(runtime.path());

    auto player = PlayerWindowController::make();
    player->showWindow(nullptr);
    player->addFileArrayToTable(samples);
    ASSERT_EQ(4, player->fileListing()->itemCount());
    // The rows in the order they started playing.
    QList<int> order;
    // The row is polled, so repeats of the last noted row are dropped: readings of 0, 0, 1, 1 give
    // 0, 1. A row of -1 is ignored. A file shorter than the polling interval could be missed.
    auto note = [&] {
        const int row = player->fileListing()->indicatedRow();
        if (row >= 0 && (order.isEmpty() || order.last() != row))
            order << row;
    };
    player->playThisFile(samples[0], false);
    note();
    EXPECT_TRUE(WaitUntil(
        [&] {
            note();
            // Five entries are the four files and the first one again, which proves the wrap.
            return order.size() >= 5;
        },
        30000))
        << order.size();
    player->buttonStopClicked();
    // Every file played to its end in turn, and the list started over.
    EXPECT_EQ(QList<int>({0, 1, 2, 3, 0}), order.mid(0, 5));
    EXPECT_TRUE(player->close());
}

} // namespace
