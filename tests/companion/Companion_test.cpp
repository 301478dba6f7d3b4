// The companion's windows and delegate against a scripted MPRIS2 player on a private bus; timers
// and fades are stepped by hand.
#include "companion/AppDelegate.h"
#include "companion/ControlWindowController.h"
#include "companion/PreferencesWindowController.h"
#include "companion/SingleInstance.h"
#include "desktop/AboutBoxWindowController.h"
#include "desktop/Categories.h"
#include "desktop/ITunesBridge.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "desktop/Workspace.h"
#include "engine/UserDefaults.h"
#include "support/FakeMprisPlayer.h"
#include "support/Files.h"
#include "support/GuiHarness.h"
#include "support/LayoutChecks.h"
#include "support/MediaMakers.h"
#include "support/PassThroughMount.h"
#include "tags/MediaFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>

using namespace korvane::test;

namespace
{

// Runs the control window, preferences window, about box and app delegate in one process, with a
// scripted player and an in-memory hot-key port in place of the real ones. A test usually scripts
// the player's state, opens the window, then calls the poll and timer methods itself and reads
// back fields, effects, stored settings or the player's log of calls. Settings, notifications and
// the shared workspace are process-wide, so the fixture resets its keys before a test, and tests
// that swap a shared object put it back. A scripted state has to be in place before the poll that
// is to see it.
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.companiontest";

QString Key(const char* key) { return QString::fromLatin1(key); }

// A hot-key port in memory: press() runs the handlers while a key is registered.
class FakeHotKeys : public GlobalHotKeyPort
{
  public:
    // Handlers pile up and are not replaced, so a controller that installed its handler again on
    // re-registering would show up as a size above 1.
    void installHandler(std::function<void()> handler) override { handlers.push_back(std::move(handler)); }
    bool registerHotKey(int keyCode, uint32_t modifiers) override
    {
        registered = {keyCode, modifiers};
        return true;
    }
    // Key code 0 stands for "nothing registered"; press() tests just that half of the pair.
    void unregisterHotKey() override { registered = {0, 0}; }
    void press()
    {
        // Handlers run inside a loop over the vector, so a handler must not call installHandler()
        // from here: the growth could invalidate the loop's iterators.
        if (registered.first)
            for (const auto& handler : handlers)
                handler();
    }
    std::vector<std::function<void()>> handlers;
    std::pair<int, uint32_t> registered{0, 0};
};

// Ends a fade without waiting for real time, by calling the stage timer of whichever effect exists
// until the controller has neither. A fade of 1/40 a step takes about 40 rounds, so the limit of
// 1000 only stops a fade that never finishes. Reaching the limit is not reported here; callers
// check the window's state afterwards.
void StepToEnd(ControlWindowController& controller)
{
    for (int i = 0; i < 1000 && (controller.moveInEffect() || controller.moveOutEffect()); ++i) {
        if (controller.moveInEffect())
            controller.moveInEffect()->effectStageTimer();
        else
            controller.moveOutEffect()->effectStageTimer();
    }
}

// Gives each test its own bus, hot keys and known settings. The player and the controller stay
// empty until StartPlayer() and Open() are called, so a test can also run without a player.
class CompanionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, but GoogleTest still calls
        // TearDown(), which therefore has to cope with a fixture that was never filled.
        if (!bus_.ok())
            GTEST_SKIP() << "dbus-run-session is not available, so no private bus can be started";
        // Values an earlier test stored must not reach this one: a left-over update-check time,
        // for example, would decide whether a launch checks for updates.
        for (const char* key : {kMPRISPlayerNameKey, kWindowShowStyle, kSecondsToShowWindow, kShowWindowKeyCode,
                                kShowWindowKeyModifierKeyCode1, kShowWindowKeyModifierKeyCode2, kLastUpdateCheckTimeKey,
                                kDontCheckForUpdatesKey})
            NSUserDefaultsExtensions::removeObjectForKey(Key(key));
        // The baseline the tests count on: style 1 hides the window after 8 seconds, and the hot
        // key is key 53 with modifier codes 8 and 0.
        SetSettings(1, 8, 53, 8, 0);
        MediaFileUtilitiesInitialize();
    }
    void TearDown() override
    {
        // The controller is null when the test never called Open() or was skipped.
        if (controller_)
            controller_->window()->hide();
    }
    static void SetSettings(int style, double seconds, int key, int modifier1, int modifier2)
    {
        NSUserDefaultsExtensions::setInteger(style, Key(kWindowShowStyle));
        NSUserDefaultsExtensions::setFloat(seconds, Key(kSecondsToShowWindow));
        NSUserDefaultsExtensions::setInteger(key, Key(kShowWindowKeyCode));
        NSUserDefaultsExtensions::setInteger(modifier1, Key(kShowWindowKeyModifierKeyCode1));
        NSUserDefaultsExtensions::setInteger(modifier2, Key(kShowWindowKeyModifierKeyCode2));
    }
    // Call it before Open() if the first display is to show a track. The function returns void
    // because ASSERT_TRUE leaves by a plain return, which ends this helper and not the calling
    // test.
    void StartPlayer(const MprisState& state)
    {
        player_ = std::make_unique<FakeMprisPlayer>(bus_.address(), kPlayer, bus_.dir(), state);
        ASSERT_TRUE(player_->ok());
    }
    // Replaces the fixture's controller and shows its window. Field() and Box() go through
    // controller_ without a check, so they may be used only after this; the returned reference is
    // good as long as controller_ holds the same object.
    ControlWindowController& Open()
    {
        controller_ = ControlWindowController::create(hotKeys_);
        controller_->showWindow(nullptr);
        return *controller_;
    }
    QLineEdit* Field(const char* name) { return controller_->outlet<QLineEdit>(name); }
    QComboBox* Box(const char* name) { return controller_->outlet<QComboBox>(name); }
    static std::string FileURL(const std::string& path)
    {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    }

    // Members are destroyed in reverse order, so the controller goes first, then the hot keys and
    // the player, and the bus they talk over goes last. Keep bus_ at the top.
    PrivateSessionBus bus_;
    std::unique_ptr<FakeMprisPlayer> player_;
    std::shared_ptr<FakeHotKeys> hotKeys_ = std::make_shared<FakeHotKeys>();
    std::shared_ptr<ControlWindowController> controller_;
};

// Follows one window through its whole life: launch, unchanged track, timed hiding, new track,
// focus, hot key, changed settings and a vanished player. The stages build on each other, so
// moving one changes what the later ones start from.
TEST_F(CompanionTest, NewTracksFadeInAndTheWindowHidesAfterTheChosenSeconds)
{
    StartPlayer({{"status", "Paused"}, {"title", "Song"}, {"artist", "Band"}, {"album", "Record"}});
    ControlWindowController& c = Open();
    EXPECT_TRUE(c.updateTimer()->isActive());
    EXPECT_EQ(5000, c.updateTimer()->interval());
    ASSERT_TRUE(c.moveInEffect());
    // An opacity change of 0.1 takes ten steps for a full fade and 1/40 takes forty; over 0.5 s
    // and 2 s both come to 50 ms a step.
    EXPECT_NEAR(0.1, c.moveInEffect()->transparencyChangeInc(), 1e-6); // launch: 0.5 s
    StepToEnd(c);
    EXPECT_TRUE(c.isWindowVisible());
    EXPECT_TRUE(c.hideDisplayTimer()->isActive());
    // The 8 seconds from SetSettings(), in milliseconds.
    EXPECT_EQ(8000, c.hideDisplayTimer()->interval());
    // Each modifier code is a bit position in the mask: codes 8 and 0 give (1 << 8) | (1 << 0) =
    // 257.
    EXPECT_EQ(std::make_pair(53, (1u << 8) | 1u), hotKeys_->registered);

    // The same track in another case is no new track.
    player_->SetState({{"status", "Paused"}, {"title", "SONG"}, {"artist", "band"}, {"album", "record"}});
    // The typed text is a marker. A poll that took the track for a new one would refill the field
    // and wipe it out.
    Field("textFieldTitle")->setText(QStringLiteral("typed"));
    c.timerUpdateDisplayFromiTunes();
    EXPECT_EQ(QStringLiteral("typed"), Field("textFieldTitle")->text());

    // The hide timer fades the window out over 2 s; a new track fades it in over 2 s.
    c.startTimeToHideDisplayTimerFired();
    ASSERT_TRUE(c.moveOutEffect());
    EXPECT_NEAR(1.0 / 40, c.moveOutEffect()->transparencyChangeInc(), 1e-6);
    // Taken before the fade-out, while the window is still in its place; the later checks compare
    // with this rectangle.
    const QRect place = c.window()->geometry();
    StepToEnd(c);
    EXPECT_FALSE(c.isWindowVisible());
    // Faded out is hidden, not a transparent window that still takes clicks.
    EXPECT_FALSE(c.window()->isVisible());
    // Wherever the window system would put it when it is mapped again, it comes back in its place.
    c.window()->move(place.topLeft() + QPoint(37, 23));
    player_->SetState({{"status", "Playing"}, {"title", "Next"}, {"artist", "Band"}, {"album", "Record"}});
    c.timerUpdateDisplayFromiTunes();
    ASSERT_TRUE(c.moveInEffect());
    EXPECT_NEAR(1.0 / 40, c.moveInEffect()->transparencyChangeInc(), 1e-6);
    // Stops the hide timer during the fade-in, so finding it active further down proves that the
    // end of the fade started it and that it was not simply left running.
    c.stopTimeToHideDisplayTimer();
    EXPECT_TRUE(c.window()->isVisible());
    EXPECT_EQ(place, c.window()->geometry());
    StepToEnd(c);
    EXPECT_TRUE(c.hideDisplayTimer()->isActive()); // 8 s after the fade-in ended
    EXPECT_EQ(QStringLiteral("Next"), Field("textFieldTitle")->text());

    // Not while the window is the active one.
    c.windowDidBecomeKey();
    EXPECT_FALSE(c.hideDisplayTimer()->isActive());
    // Losing the focus starts the countdown again, as the style still says to hide.
    c.windowDidResignKey();
    EXPECT_TRUE(c.hideDisplayTimer()->isActive());

    // The hot key fades over 0.5 s, out and back in; re-registering keeps one handler.
    NotificationCenter::defaultCenter()->postNotificationName(Key(kNotificationShowWindowKeyModifiersChanged));
    NotificationCenter::defaultCenter()->postNotificationName(Key(kNotificationShowWindowKeyModifiersChanged));
    EXPECT_EQ(1u, hotKeys_->handlers.size());
    hotKeys_->press();
    ASSERT_TRUE(c.moveOutEffect());
    // The window is fully shown, so the first press fades it out. The second press comes before
    // that fade has made a single step and has to turn it round instead of waiting for its end.
    EXPECT_FALSE(c.moveInEffect());
    EXPECT_NEAR(0.1, c.moveOutEffect()->transparencyChangeInc(), 1e-6);
    // A hide timer left running during the fade-out could fire while the window is already on its
    // way out.
    EXPECT_FALSE(c.hideDisplayTimer()->isActive());
    hotKeys_->press();
    ASSERT_TRUE(c.moveInEffect());
    EXPECT_NEAR(0.1, c.moveInEffect()->transparencyChangeInc(), 1e-6);
    // A fade-out to its end and the hot key again: hidden, then shown in the same place.
    StepToEnd(c);
    EXPECT_TRUE(c.isWindowVisible());
    hotKeys_->press();
    StepToEnd(c);
    EXPECT_FALSE(c.window()->isVisible());
    hotKeys_->press();
    EXPECT_TRUE(c.window()->isVisible());
    EXPECT_EQ(place, c.window()->geometry());
    StepToEnd(c);
    EXPECT_TRUE(c.isWindowVisible());

    // Out-of-range seconds are stored back as 8.0; style 0 keeps the window.
    for (double seconds : {0.5, 1000.0}) {
        // One value below the accepted range and one above it; both the value in use and the
        // stored one have to become 8.
        NSUserDefaultsExtensions::setFloat(seconds, Key(kSecondsToShowWindow));
        NotificationCenter::defaultCenter()->postNotificationName(Key(kNotificationWindowShowParametersChanged));
        EXPECT_FLOAT_EQ(8.0f, c.showWindowForSeconds());
        EXPECT_EQ(8.0, NSUserDefaultsExtensions::floatForKey(Key(kSecondsToShowWindow)));
    }
    NSUserDefaultsExtensions::setInteger(0, Key(kWindowShowStyle));
    NotificationCenter::defaultCenter()->postNotificationName(Key(kNotificationWindowShowParametersChanged));
    EXPECT_FALSE(c.hideDisplayTimer()->isActive());

    // Without a player the display is cleared.
    player_->Stop();
    // The bus name is gone now, and the next poll is what notices it: the title field is emptied
    // and disabled, not left with the last track.
    c.timerUpdateDisplayFromiTunes();
    EXPECT_FALSE(Field("textFieldTitle")->isEnabled());
    EXPECT_TRUE(Field("textFieldTitle")->text().isEmpty());
}

// Uses a track with nothing but a title, then one whose title is not in the player's track list.
TEST_F(CompanionTest, MissingTextsShowPlaceholdersAndAlbumListsHoldTheTitle)
{
    StartPlayer({{"status", "Paused"}, {"title", "Lonely"}});
    ControlWindowController& c = Open();
    StepToEnd(c);
    EXPECT_EQ(QStringLiteral("<unknown artist>"), Field("textFieldArtist")->text());
    EXPECT_EQ(QStringLiteral("<unknown album>"), Field("textFieldAlbum")->text());
    EXPECT_EQ(QStringLiteral("<unknown genre>"), Box("comboBoxGenre")->currentText());
    // Again a marker: this time the poll must overwrite it, since a track without an artist is
    // treated as new on each poll even when nothing changed.
    Field("textFieldArtist")->setText(QStringLiteral("typed"));
    c.timerUpdateDisplayFromiTunes(); // no artist: a new track every poll
    EXPECT_EQ(QStringLiteral("<unknown artist>"), Field("textFieldArtist")->text());

    // The text is given as UTF-8 bytes, so the check does not depend on how the compiler reads the
    // source file. The list holds "First" and "Second" but not the playing title.
    player_->SetState({{"status", "Paused"},
                       {"title", "\xE5\xA4\x9C\xE6\x9B\xB2"},
                       {"artist", "\xE6\xA5\xBD\xE5\x9B\xA3"},
                       {"album", "\xE6\x98\x9F\xE3\x81\xAE\xE6\xAD\x8C"},
                       {"genre", "J-Pop"},
                       {"tracklist", "1"},
                       {"track", "/t/1|First|\xE6\xA5\xBD\xE5\x9B\xA3|\xE6\x98\x9F\xE3\x81\xAE\xE6\xAD\x8C"},
                       {"track", "/t/2|Second|\xE6\xA5\xBD\xE5\x9B\xA3|\xE6\x98\x9F\xE3\x81\xAE\xE6\xAD\x8C"}});
    c.timerUpdateDisplayFromiTunes();
    QComboBox* tracks = Box("comboBoxAlbumTracks");
    // Two listed tracks plus the playing title, which matches neither and is put in front and
    // selected. Without it the box could not show the current track.
    ASSERT_EQ(3, tracks->count());
    EXPECT_EQ(QString::fromUtf8("\xE5\xA4\x9C\xE6\x9B\xB2"), tracks->itemText(0));
    EXPECT_EQ(QStringLiteral("First"), tracks->itemText(1));
    EXPECT_EQ(QString::fromUtf8("\xE5\xA4\x9C\xE6\x9B\xB2"), tracks->currentText());
    StepToEnd(c);
    // Full opacity is set directly so that the picture does not depend on the fade.
    c.window()->setWindowOpacity(1.0);
    SaveScreenshot(c.window(), QStringLiteral("ControlWindowController"));
}

// Checks the written tags with mutagen and the sound with a decoded checksum, so a mistake in the
// program's own tag reader cannot hide one in its writer.
TEST_F(CompanionTest, EditsAreWrittenIntoTheTracksFile)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg and mutagen are needed";
    std::string mp3 = (bus_.dir() / "track.mp3").string();
    const QString qmp3 = QString::fromStdString(mp3);
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v23, qmp3,
                                    {{"title", "Song"}, {"artist", "Band"}, {"album", "Record"}, {"genre", "Rock"}}));
    // Taken before the first edit. The checksum covers the decoded audio, so it stays the same
    // when just the tags change.
    const QString audio = DecodedAudioMD5(qmp3);
    MprisState state = {{"status", "Playing"}, {"title", "Song"},     {"artist", "Band"},
                        {"album", "Record"},   {"genre", "Rock"},     {"url", FileURL(mp3)},
                        {"tracklist", "1"},    {"track", "/t/1|Song|Band|Record"}, {"track", "/t/2|Other|Band|Record"}};
    StartPlayer(state);
    ControlWindowController& c = Open();
    StepToEnd(c);
    // Drops the calls made while opening the window; the log then holds only what the edit causes.
    player_->ClearLog();

    QLineEdit* artist = Field("textFieldArtist");
    artist->setFocus();
    artist->setText(QStringLiteral("New Band"));
    // A real Return key press goes through the field's own signals, which also checks that the
    // field is wired to the controller. Later edits call the controller directly.
    QTest::keyClick(artist, Qt::Key_Return);
    QVariantMap read = ReadTagsWithMutagen(qmp3);
    EXPECT_EQ(QStringLiteral("New Band"), MutagenText(read, QStringLiteral("TPE1")));
    EXPECT_EQ(QStringLiteral("Song"), MutagenText(read, QStringLiteral("TIT2")));
    EXPECT_EQ(QStringLiteral("Record"), MutagenText(read, QStringLiteral("TALB")));
    // The file was made with ID3v2.3, and the edit must keep that version and not raise it to 2.4.
    EXPECT_EQ((QVariantList{2, 3, 0}), read.value(QStringLiteral("id3version")).toList());
    EXPECT_EQ(audio, DecodedAudioMD5(qmp3));
    // The track was playing, so it is paused while its file is rewritten and started again
    // afterwards, in this order.
    EXPECT_EQ((std::vector<std::string>{"Pause", "Play"}), player_->LogLines());
    EXPECT_TRUE(ControlWindowController::editWrittenFlag());

    // The selection change after an edit starts no track; the next one does.
    player_->ClearLog();
    c.comboBoxChanged();
    EXPECT_TRUE(player_->LogLines().empty());
    c.comboBoxChanged();
    // The box still has "Song" selected, which is /t/1 in the scripted list. The controller asks
    // for the list first to find the track's id, then goes to it.
    EXPECT_EQ((std::vector<std::string>{"GetTracksMetadata", "GoTo /t/1", "Play"}), player_->LogLines());

    // An edited title field wins over the album-track box, which still shows the old title.
    QLineEdit* title = Field("textFieldTitle");
    title->setText(QStringLiteral("Better Title"));
    c.controlTextDidEndEditing(title);
    EXPECT_EQ(QStringLiteral("Better Title"), MutagenText(ReadTagsWithMutagen(qmp3), QStringLiteral("TIT2")));

    // Files the player names but that are no regular, writable local file are left alone.
    std::string fifo = (bus_.dir() / "pipe.mp3").string();
    // Opening a FIFO normally blocks until the other end is opened too, so a write that did not
    // check the file type first could hang the program.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string link = (bus_.dir() / "null.mp3").string();
    // The link has a harmless name but leads to a character device, so a check has to look at what
    // the link points to.
    ASSERT_EQ(0, symlink("/dev/null", link.c_str()));
    for (const std::string& url : {std::string("http://example.invalid/track.mp3"), FileURL(fifo), FileURL(link)}) {
        MprisState other = state;
        // Only the URL differs from the earlier state; the track's texts stay the same, so the
        // edit is refused because of the file alone.
        for (auto& [k, v] : other)
            if (k == "url")
                v = url;
        player_->SetState(other);
        QLineEdit* album = Field("textFieldAlbum");
        album->setText(QStringLiteral("Never Written"));
        c.controlTextDidEndEditing(album);
        // The real file must keep its album as well: a refused edit may not fall back to the file
        // of the track before.
        EXPECT_EQ(QStringLiteral("Record"), MutagenText(ReadTagsWithMutagen(qmp3), QStringLiteral("TALB"))) << url;
    }
    struct stat info;
    // lstat() looks at the entry itself. A writer that saves to a new file and renames it over the
    // old one would have turned the FIFO into a regular file.
    ASSERT_EQ(0, lstat(fifo.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Starting larkspin while it runs activates the running one, which fades its hidden control window
// in, and the new start ends; once the running one was killed (kill -9), a start runs.
TEST_F(CompanionTest, ASecondStartActivatesTheRunningOneAndAStartAfterAKillRuns)
{
    // A runtime folder of its own keeps the test apart from a larkspin the user may have running,
    // as lock and socket are looked up there.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto startLarkspin = [&](QProcess& process) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KORVANE_LARKSPIN_PATH), {});
        return process.waitForStarted();
    };

    {
        // The block ends the delegate and the running instance before the second half, which needs
        // the same runtime folder free.
        AppDelegate delegate(hotKeys_);
        delegate.applicationDidFinishLaunching();
        ControlWindowController& c = *delegate.mainController();
        StepToEnd(c);
        // The user works in another program's window while the control window fades out.
        QWidget other;
        other.show();
        other.activateWindow();
        // Focus has to be elsewhere first, because the window is not hidden by its timer while it
        // is the active one.
        ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow(); }));
        c.startTimeToHideDisplayTimerFired();
        StepToEnd(c);
        QCoreApplication::processEvents();
        ASSERT_FALSE(c.window()->isVisible());
        SingleInstance running(runtime.path());
        // What activation found and did: the window hidden, then fading in.
        int activations = 0;
        bool hiddenWhenActivated = false, fadingIn = false;
        ASSERT_EQ(SingleInstance::Role::kRunning, running.start([&] {
            ++activations;
            // Read before the delegate is told, as activation itself makes the window visible
            // again. Reading it afterwards would say nothing about the state it was found in.
            hiddenWhenActivated = !c.window()->isVisible();
            delegate.applicationDidBecomeActive();
            fadingIn = c.moveInEffect() != nullptr;
        }));

        QProcess second;
        ASSERT_TRUE(startLarkspin(second));
        EXPECT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; })) << "the second start ends";
        // Handing over to the running instance is a normal end with code 0, not an error or a
        // crash.
        EXPECT_EQ(QProcess::NormalExit, second.exitStatus());
        EXPECT_EQ(0, second.exitCode());
        EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));
        EXPECT_TRUE(hiddenWhenActivated);
        EXPECT_TRUE(fadingIn) << "activation fades the hidden window in";
        StepToEnd(c);
        EXPECT_TRUE(c.isWindowVisible());
        EXPECT_TRUE(c.window()->isVisible());
        SaveScreenshot(c.window(), QStringLiteral("LarkspinControlWindow-Activated"));
        c.window()->hide();
    }

    // A larkspin of its own, killed: it leaves its lock file and its socket; the next start runs
    // and answers later starts.
    QProcess first;
    ASSERT_TRUE(startLarkspin(first));
    // Used for its path names only; it is never started, so it takes neither the lock nor the
    // socket.
    SingleInstance paths(runtime.path());
    // The socket's appearance shows that the child has got as far as claiming its place. Killing
    // it earlier might leave no files behind and test nothing.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(paths.socketPath()); }));
    // SIGKILL cannot be caught, so the child has no chance to remove its files.
    ASSERT_EQ(0, ::kill(pid_t(first.processId()), SIGKILL));
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_TRUE(QFileInfo::exists(paths.lockPath()));
    EXPECT_TRUE(QFileInfo::exists(paths.socketPath()));
    int activations = 0;
    SingleInstance next(runtime.path());
    // The files left behind must not pass for a live instance: this start takes over and becomes
    // the running one.
    EXPECT_EQ(SingleInstance::Role::kRunning, next.start([&] { ++activations; }));
    SingleInstance later(runtime.path());
    // Shows that the takeover is complete: a further start reaches the new instance and activates
    // it. It needs no handler of its own because it does not become the running one.
    EXPECT_EQ(SingleInstance::Role::kOtherActivated, later.start({}));
    EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));
}

TEST_F(CompanionTest, LaunchStoresFirstRunValuesAndChecksForUpdatesEveryThirtyDays)
{
    // SetUp() stored these values; without them the launch is a first run.
    for (const char* key : {kWindowShowStyle, kSecondsToShowWindow, kShowWindowKeyCode, kShowWindowKeyModifierKeyCode1,
                            kShowWindowKeyModifierKeyCode2})
        NSUserDefaultsExtensions::removeObjectForKey(Key(key));
    // A fixed clock, handed to the delegate, lets the thirty-day limit be tested exactly.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    {
        AppDelegate delegate(hotKeys_, [&] { return now; });
        delegate.applicationDidFinishLaunching();
        EXPECT_FALSE(delegate.mainController()->hotKeyRegistered()); // the first run's values come next launch
        EXPECT_EQ(1, NSUserDefaultsExtensions::integerForKey(Key(kWindowShowStyle)));
        EXPECT_EQ(8, NSUserDefaultsExtensions::integerForKey(Key(kSecondsToShowWindow)));
        EXPECT_EQ(53, NSUserDefaultsExtensions::integerForKey(Key(kShowWindowKeyCode)));
        EXPECT_EQ(8, NSUserDefaultsExtensions::integerForKey(Key(kShowWindowKeyModifierKeyCode1)));
        EXPECT_EQ(0, NSUserDefaultsExtensions::integerForKey(Key(kShowWindowKeyModifierKeyCode2)));
        EXPECT_TRUE(delegate.productUpdateCheck());
        // With no earlier check on record the launch checks at once and stores the clock's time,
        // from which the next thirty days count.
        EXPECT_EQ(now, NSUserDefaultsExtensions::objectForKey(Key(kLastUpdateCheckTimeKey)).toDateTime());
        delegate.mainController()->window()->hide();
    }
    struct Case {
        double daysAgo;
        bool checks;
    };
    // Thirty days exactly is already enough, 29.9 is not. A last check three days in the future,
    // as after the clock was set back, does not start one either.
    for (const Case& c : {Case{29.9, false}, Case{30.0, true}, Case{-3.0, false}}) {
        // Thirty days are 30 * 86400000 = 2592000000 ms, more than a 32-bit int holds, hence the
        // qint64.
        const QDateTime last = now.addMSecs(static_cast<qint64>(-c.daysAgo * 86400000.0));
        NSUserDefaultsExtensions::setObject(last, Key(kLastUpdateCheckTimeKey));
        AppDelegate delegate(hotKeys_, [&] { return now; });
        delegate.applicationDidFinishLaunching();
        // The first launch above stored the key settings, so these launches find them and register
        // the hot key.
        EXPECT_TRUE(delegate.mainController()->hotKeyRegistered());
        EXPECT_EQ(c.checks, delegate.productUpdateCheck() != nullptr) << c.daysAgo;
        delegate.mainController()->window()->hide();
    }
}

// Larkspin.plist on a disk whose reads of it fail, or end early (as sshfs passes on a read its
// server failed): the launch says so once, naming the file and the disk's failure, checks for no
// update, and leaves the user's file as it was, byte for byte, through the session and its quit.
TEST_F(CompanionTest, ASettingsFileTheDiskDoesNotReadIsToldOnceAndKeptWhole)
{
    // Values that differ from the first-run ones, so a file rewritten with defaults would not
    // compare equal.
    const std::string settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>kWindowShowStyle</key><integer>2</integer>"
                                 "<key>kSecondsToShowWindow</key><real>4.5</real>"
                                 "<key>kMPRISPlayerNameKey</key><string>org.mpris.MediaPlayer2.mine</string>"
                                 "</dict></plist>\n";
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const struct {
        const char* what;
        int error; // 0: the reads end early instead
        int64_t from;
    } cases[] = {{"EIO", EIO, 0}, {"ENODATA", ENODATA, 0}, {"ending early", 0, 100}};
    // Two error codes and one silent early end. Cut at byte 100, the text stops inside the first
    // integer tag, so a reader that took the short read for the whole file would see broken XML.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(here.path().toStdString());
        // The same file as seen below the mount. It is written and compared through this path,
        // which the failing reads do not touch.
        const std::filesystem::path backing = here.path().toStdString() + "/root/Korvane/Larkspin.plist";
        WriteFile(backing, settings);
        passthroughfs::PassThroughMount mount(here.path().toStdString() + "/root", mountPoint,
                                              passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from));
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        qputenv("XDG_CONFIG_HOME", QByteArray(mountPoint.c_str()));
        UserDefaults::setStandardApplicationName(QStringLiteral("Larkspin"));
        // The reset comes after the folder and the name are set, so the next use of the defaults
        // opens the file on the mount and not the one used before.
        UserDefaults::resetStandardUserDefaults();
        // Declared outside the delegate's block so that it outlives the delegate and also catches
        // a question asked while quitting.
        ScriptedPrompter prompter;
        {
            AppDelegate delegate(hotKeys_);
            delegate.applicationDidFinishLaunching();
            ASSERT_EQ(prompter.questions().size(), 1);
            const QString told = prompter.questions().first().text;
            EXPECT_TRUE(told.contains(QString::fromStdString((mountPoint / "Korvane" / "Larkspin.plist").string())))
                << told.toStdString();
            EXPECT_TRUE(told.contains(LocalizedString("kStatusCauseReadFailedKey"))) << told.toStdString();
            // The time of the last check is unknown when the settings cannot be read, so the
            // launch does not assume that a check is due.
            EXPECT_FALSE(delegate.productUpdateCheck());
            // The session goes on with its settings in memory, and quits.
            NSUserDefaultsExtensions::setInteger(3, Key(kWindowShowStyle));
            delegate.mainController()->window()->hide();
        }
        // Drops the shared defaults before the comparison, so a write they might make on going
        // away is caught too.
        UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(ReadFile(backing), settings);
        // One entry in the folder: no temporary file or backup copy was left beside the settings.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backing.parent_path()),
                                std::filesystem::directory_iterator()),
                  1);
        EXPECT_EQ(prompter.questions().size(), 1);
    }
    // The environment and the defaults are process-wide, so the tests that follow need both back.
    qputenv("XDG_CONFIG_HOME", savedConfig);
    UserDefaults::setStandardApplicationName(QStringLiteral("Korvane"));
    UserDefaults::resetStandardUserDefaults();
}

TEST_F(CompanionTest, PreferencesStoreEverySettingAndTellTheControlWindow)
{
    std::vector<QString> posted;
    QObject observer;
    // An empty name subscribes to notifications of every name, so an unexpected one would show up
    // in the list as well.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QString(), nullptr, [&](const QString& name, QObject*, const QVariantMap&) { posted.push_back(name); });
    // Not the usual 8, so the field can show 12 only by reading the stored setting.
    NSUserDefaultsExtensions::setFloat(12.0, Key(kSecondsToShowWindow));
    auto first = ShowPreferencesWindow(nullptr);
    auto second = ShowPreferencesWindow(nullptr);
    // Each call makes a window of its own, unlike the about box further down.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->window()->isVisible() && second->window()->isVisible());
    auto* key = first->outlet<QComboBox>("popUpButtonKeyComboKey");
    auto* modifier1 = first->outlet<QComboBox>("popUpButtonKeyCombo1");
    auto* modifier2 = first->outlet<QComboBox>("popUpButtonKeyCombo2");
    EXPECT_EQ(53, NSPopUpButtonExtensions::tagOfSelectedItem(key));
    EXPECT_EQ(8, NSPopUpButtonExtensions::tagOfSelectedItem(modifier1));
    EXPECT_EQ(QStringLiteral("12"), first->outlet<QLineEdit>("textFieldSecondsToShow")->text());
    EXPECT_TRUE(first->outlet<QRadioButton>("radioHideAfter")->isChecked());
    SaveScreenshot(first->window(), QStringLiteral("PreferencesWindowController"));

    NSPopUpButtonExtensions::selectItemWithTag(key, 122);
    NSPopUpButtonExtensions::selectItemWithTag(modifier2, 12);
    first->outlet<QRadioButton>("radioKeepVisible")->setChecked(true);
    first->outlet<QLineEdit>("textFieldSecondsToShow")->setText(QStringLiteral("20"));
    first->outlet<QCheckBox>("checkBoxDontCheckForUpdates")->setChecked(true);
    // Changing the controls may already have posted something; from here only settingChanged()
    // counts.
    posted.clear();
    first->settingChanged();
    EXPECT_TRUE(NSUserDefaultsExtensions::boolForKey(Key(kDontCheckForUpdatesKey)));
    EXPECT_EQ(122, NSUserDefaultsExtensions::integerForKey(Key(kShowWindowKeyCode)));
    EXPECT_EQ(8, NSUserDefaultsExtensions::integerForKey(Key(kShowWindowKeyModifierKeyCode1)));
    EXPECT_EQ(12, NSUserDefaultsExtensions::integerForKey(Key(kShowWindowKeyModifierKeyCode2)));
    // Keeping the window visible is stored as style 0, the same value that stops the hide timer in
    // the control window.
    EXPECT_EQ(0, NSUserDefaultsExtensions::integerForKey(Key(kWindowShowStyle)));
    EXPECT_EQ(20.0, NSUserDefaultsExtensions::floatForKey(Key(kSecondsToShowWindow)));
    // One notification for the hot key and one for the window, in this order, however many
    // settings changed. The control window listens to both.
    EXPECT_EQ((std::vector<QString>{Key(kNotificationShowWindowKeyModifiersChanged),
                                    Key(kNotificationWindowShowParametersChanged)}),
              posted);
    first->OKButtonClicked();
    second->OKButtonClicked();
    EXPECT_FALSE(first->window()->isVisible());

    // About twice: one window.
    AppDelegate delegate(hotKeys_);
    delegate.createWindow(AppDelegate::kAboutBoxTag);
    auto about = AboutBoxWindowController::currentAboutBox();
    delegate.createWindow(AppDelegate::kAboutBoxTag);
    EXPECT_TRUE(about);
    EXPECT_EQ(about, AboutBoxWindowController::currentAboutBox());
    if (about)
        about->window()->hide();
}

TEST_F(CompanionTest, AboutComesAboveTheControlWindowAndHelpWithoutABrowserNamesTheGuide)
{
    Open();
    // The control window floats above ordinary windows, so an about box without the same flag
    // would open hidden beneath it.
    ASSERT_TRUE(controller_->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    AppDelegate delegate(hotKeys_);
    delegate.createWindow(AppDelegate::kAboutBoxTag);
    auto about = AboutBoxWindowController::currentAboutBox();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->window()->isVisible());
    EXPECT_TRUE(about->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    about->window()->hide();

    // No program opens the guide: a message says where it is.
    RecordingWorkspace workspace;
    workspace.answer = false;
    Workspace::setSharedWorkspace(&workspace);
    ScriptedPrompter prompter;
    delegate.showHelpFile();
    // The shared workspace points to a local object, so it has to be unset before that object goes
    // out of scope.
    Workspace::setSharedWorkspace(nullptr);
    ASSERT_EQ(1, workspace.openedFiles.size());
    EXPECT_TRUE(workspace.openedFiles[0].endsWith(QLatin1String("/LarkspinGuide.html"))) << workspace.openedFiles[0];
    ASSERT_EQ(1, prompter.questions().size());
    EXPECT_EQ(LocalizedString("kHelpFileNotOpenedTitleKey"), prompter.questions()[0].title);
    // The message must name the very path that was tried, so the user can open the guide by hand.
    EXPECT_TRUE(prompter.questions()[0].text.contains(workspace.openedFiles[0])) << prompter.questions()[0].text;
    EXPECT_EQ(LocalizedString("kOKKey"), prompter.questions()[0].defaultButton);
}

// The companion's forms: no two sibling controls overlap and none is cut by its parent.
TEST_F(CompanionTest, FormsHaveNoOverlappingOrCutControls)
{
    StartPlayer({{"status", "Paused"}, {"title", "Song"}, {"artist", "Band"}, {"album", "Record"}});
    ControlWindowController& c = Open();
    StepToEnd(c);
    // Lets pending layout and resize events run first; before that the controls may not have their
    // final sizes.
    QCoreApplication::processEvents();
    QStringList problems = LayoutProblems(c.window(), QStringLiteral("ControlWindowController"));
    auto preferences = ShowPreferencesWindow(nullptr);
    ASSERT_TRUE(preferences);
    QCoreApplication::processEvents();
    // Problems of both forms are gathered and reported together, so one run shows them all.
    problems << LayoutProblems(preferences->window(), QStringLiteral("PreferencesWindowController"));
    preferences->window()->hide();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n'));
}

} // namespace

namespace
{

// Needs no bus or window, so it stands outside the fixture and runs even where those tests are
// skipped.
TEST(LarkspinDesktopEntry, PassesTheValidator)
{
    if (access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    // Starts as a failure: if the validator never sets a status, the test does not pass by
    // accident.
    int status = -1;
    QByteArray out = RunProgram(QStringLiteral("/usr/bin/desktop-file-validate"),
                                {QStringLiteral(KORVANE_SOURCE_DIR "/companion/larkspin.desktop")}, &status);
    EXPECT_EQ(0, status) << out.toStdString();
}

} // namespace
