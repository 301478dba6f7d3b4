// The player bridge against scripted MPRIS2 players on a bus of the test's own.
#include "desktop/AppleScript.h"
#include "desktop/ITunesBridge.h"
#include "engine/ITunesRefresh.h"
#include "engine/MediaFileWrapper.h"
#include "engine/UserDefaults.h"
#include "support/FakeMprisPlayer.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

using namespace korvane::test;

namespace
{

// Drives the player bridge against fake MPRIS2 players on a private session bus and checks what it
// reads, which player it picks and which commands arrive. A player is scripted with a list of key
// and value pairs, which SetState exchanges while it runs, and the commands it received are read
// back from its log. The name of the preferred player lives in the user defaults, so the fixture
// clears it around each test. The last test uses neither bus nor player and covers the script
// calls, which run nothing here.
constexpr char kPlayerA[] = "org.mpris.MediaPlayer2.alpha";
// Both names carry the prefix that MPRIS prescribes for players on the bus. Alpha comes first both
// by name and by start order in the tests that use the two together.
constexpr char kPlayerB[] = "org.mpris.MediaPlayer2.beta";

class ITunesBridgeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!bus_.ok())
            GTEST_SKIP() << "dbus-run-session is not available, so no private bus can be started";
        NSUserDefaultsExtensions::removeObjectForKey(kMPRISPlayerNameKey);
    }
    // Googletest runs TearDown even when SetUp skipped or the body failed, so a preferred name
    // cannot leak into the next test.
    void TearDown() override { NSUserDefaultsExtensions::removeObjectForKey(kMPRISPlayerNameKey); }

    // The returned object stands for the player on the bus; a test holds it for as long as the
    // player should be there. The check is an EXPECT because the function returns a value.
    std::unique_ptr<FakeMprisPlayer> StartPlayer(const std::string& name, const MprisState& state)
    {
        auto player = std::make_unique<FakeMprisPlayer>(bus_.address(), name, bus_.dir(), state);
        EXPECT_TRUE(player->ok());
        return player;
    }
    // The file object closes at the end of the function, so the bytes are on disk before the
    // caller uses the path.
    std::string Write(const std::string& name, const QByteArray& bytes)
    {
        std::filesystem::path path = bus_.dir() / name;
        QFile file(QString::fromStdString(path.string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path.string();
    }
    static std::string FileURL(const std::string& path)
    {
        // toString() gives the readable form, in which a space stays a space. "/music/a b.mp3"
        // thus reaches the bridge as a URL with an unescaped space.
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    }

    // A fixture member, so it outlives the players that test bodies hold in local variables.
    PrivateSessionBus bus_;
};

TEST_F(ITunesBridgeTest, WithoutPlayerNothingRunsAndCommandsGoToThePreferredNameByActivation)
{
    EXPECT_FALSE(ITunesIsRunning());
    EXPECT_TRUE(ITunesCopyCurrentTrackName().isNull());
    EXPECT_TRUE(ITunesCopyCurrentTrackArtworkData().isNull());
    EXPECT_FALSE(ITunesIsPlaying());
    EXPECT_EQ(0, ITunesGetCurrentTrackRating());
    // Playing by name reports 0 when no player exists, whereas the plain commands below report
    // procNotFound.
    EXPECT_EQ(0, ITunesPlayTrackNamed(QStringLiteral("x")));
    EXPECT_EQ(procNotFound, ITunesPlay());
    EXPECT_EQ(procNotFound, ITunesNextTrack());

    // A startable preferred player: reading starts nothing, a command starts it.
    std::filesystem::path state = bus_.dir() / "started.state";
    std::filesystem::path log = bus_.dir() / "started.log";
    // The state is written first because the player is started later by the bus and takes its
    // title and status from this file.
    WriteMprisState(state, {{"status", "Stopped"}, {"title", "Woken"}});
    // Registers the name for D-Bus activation: the bus can start the player when a message is
    // addressed to it.
    AddMprisServiceFile(bus_, kPlayerA, state, log);
    NSUserDefaultsExtensions::setObject(QString::fromLatin1(kPlayerA), kMPRISPlayerNameKey);
    EXPECT_TRUE(ITunesCopyCurrentTrackName().isNull());
    EXPECT_FALSE(ITunesIsPlaying());
    // The log would exist if a player had been started, so its absence shows that the reads woke
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(0, ITunesPlay());
    EXPECT_EQ(std::vector<std::string>{"Play"}, FakeMprisPlayer::ReadLines(log));
    EXPECT_TRUE(ITunesIsRunning());
    EXPECT_EQ(QStringLiteral("Woken"), ITunesCopyCurrentTrackName());
    // The state file said "Stopped", so this status results from the Play command that started the
    // player.
    EXPECT_TRUE(ITunesIsPlaying());

    // A preferred name nothing can start: the command fails.
    NSUserDefaultsExtensions::setObject(QStringLiteral("org.mpris.MediaPlayer2.nobody"), kMPRISPlayerNameKey);
    EXPECT_EQ(procNotFound, ITunesPause());
}

TEST_F(ITunesBridgeTest, TrackValuesComeFromTheMetadata)
{
    // The length is explicit: one byte for the escape and 14 characters, without the closing zero.
    std::string art = Write("cover.png", QByteArray("\x89PNG not really", 15));
    struct Case {
        MprisState extra;
        const char* artist;
        const char* genre;
        bool hasLocation;
        int rating;
    };
    // A "|" separates list entries in the script, and the bridge joins them with ", ". Ratings go
    // from the range 0 to 1 to whole percent, so 0.333 becomes 33. Only a file URL yields a
    // location; a web address gives none.
    const Case cases[] = {
        {{{"artist", "Ann|Bob"}, {"genre", "Jazz"}, {"url", FileURL("/music/a b.mp3")}, {"rating", "0.8"}},
         "Ann, Bob",
         "Jazz",
         true,
         80},
        {{{"artist", "Solo"}, {"genre", "Pop|Rock"}, {"url", "http://example.invalid/a.mp3"}, {"rating", "0.333"}},
         "Solo",
         "Pop, Rock",
         false,
         33},
        {{{"artist", ""}}, nullptr, nullptr, false, 0},
    };
    auto player = StartPlayer(kPlayerA, {});
    for (const Case& c : cases) {
        MprisState state = {{"status", "Paused"}, {"title", "T\xC3\xADtulo"}, {"album", "Al"}};
        state.insert(state.end(), c.extra.begin(), c.extra.end());
        player->SetState(state);
        EXPECT_TRUE(ITunesIsRunning());
        EXPECT_FALSE(ITunesIsPlaying());
        EXPECT_EQ(QString::fromUtf8("T\xC3\xADtulo"), ITunesCopyCurrentTrackName());
        EXPECT_EQ(QStringLiteral("Al"), ITunesCopyCurrentTrackAlbum());
        EXPECT_EQ(c.artist ? QString::fromUtf8(c.artist) : QString(), ITunesCopyCurrentTrackArtist());
        EXPECT_EQ(c.genre ? QString::fromUtf8(c.genre) : QString(), ITunesCopyCurrentTrackGenre());
        EXPECT_EQ(c.hasLocation ? QStringLiteral("/music/a b.mp3") : QString(), ITunesCopyCurrentTrackLocation());
        EXPECT_EQ(c.rating, ITunesGetCurrentTrackRating());
    }
    // Setting a rating is not available and sends nothing.
    ITunesSetCurrentTrackRating(40);
    // Still empty after all the reads above, so reading track values leaves no entries in this
    // log.
    EXPECT_TRUE(player->LogLines().empty());

    // Artwork: the art file after 512 zero bytes.
    player->SetState({{"title", "x"}, {"artUrl", FileURL(art)}});
    QByteArray expected = QByteArray(512, '\0') + QByteArray("\x89PNG not really", 15);
    EXPECT_EQ(expected, ITunesCopyCurrentTrackArtworkData());
}

TEST_F(ITunesBridgeTest, ArtworkFallsBackToTheTracksFile)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg is needed to make the track";
    std::string mp3 = (bus_.dir() / "track.mp3").string();
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v23, QString::fromStdString(mp3)));
    MediaFileUtilitiesInitialize();
    QByteArray jpeg("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
    {
        OSStatus error = 0;
        auto file = MediaFileWrapper::mediaFileWithFileAtPath(QString::fromStdString(mp3), false, &error);
        ASSERT_TRUE(file) << error;
        ASSERT_EQ(0, file->setMediaFileData(jpeg, kMediaFileDataIDArtwork));
        ASSERT_EQ(0, file->update(0x1000));
    }
    std::string fifo = (bus_.dir() / "art.fifo").string();
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. If
    // the bridge simply opened the art file, this test would hang.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A FIFO or missing art file is passed over for the track's own artwork.
    for (const std::string& artUrl : {FileURL(fifo), FileURL("/nonexistent/art.png"), std::string("http://x/a.png")}) {
        // Created inside the loop, so one player is gone before the next claims the same bus name.
        auto player = StartPlayer(kPlayerA, {{"title", "x"}, {"url", FileURL(mp3)}, {"artUrl", artUrl}});
        EXPECT_EQ(QByteArray(512, '\0') + jpeg, ITunesCopyCurrentTrackArtworkData()) << artUrl;
    }
    auto player = StartPlayer(kPlayerA, {{"title", "x"}, {"url", "http://x/track.mp3"}});
    EXPECT_TRUE(ITunesCopyCurrentTrackArtworkData().isNull());
}

TEST_F(ITunesBridgeTest, ThePreferredPlayerBeatsAPlayingOneWhichBeatsTheFirst)
{
    auto a = StartPlayer(kPlayerA, {{"status", "Paused"}, {"title", "from alpha"}});
    // Neither player is playing at first, so the choice falls to the first one. It moves to beta
    // once that one plays.
    auto b = StartPlayer(kPlayerB, {{"status", "Stopped"}, {"title", "from beta"}});
    EXPECT_EQ(QStringLiteral("from alpha"), ITunesCopyCurrentTrackName());
    b->SetState({{"status", "Playing"}, {"title", "from beta"}});
    EXPECT_EQ(QStringLiteral("from beta"), ITunesCopyCurrentTrackName());
    EXPECT_TRUE(ITunesIsPlaying());
    EXPECT_EQ(0, ITunesNextTrack());
    EXPECT_EQ(std::vector<std::string>{"Next"}, b->LogLines());

    NSUserDefaultsExtensions::setObject(QString::fromLatin1(kPlayerA), kMPRISPlayerNameKey);
    EXPECT_EQ(QStringLiteral("from alpha"), ITunesCopyCurrentTrackName());
    EXPECT_FALSE(ITunesIsPlaying());
    EXPECT_EQ(0, ITunesPlayPause());
    EXPECT_EQ(0, ITunesStop());
    // The preferred player gets both commands although beta is the one playing, and beta's log
    // still holds only the earlier "Next".
    EXPECT_EQ((std::vector<std::string>{"PlayPause", "Stop"}), a->LogLines());
    EXPECT_EQ(std::vector<std::string>{"Next"}, b->LogLines());
}

TEST_F(ITunesBridgeTest, TracksArePlayedByNameThroughTheTrackList)
{
    // A track entry reads id, title, artist, album. Tracks 1, 2 and 4 match the current artist and
    // album without regard to case; track 3 shares the album but has another artist and must be
    // left out.
    MprisState state = {{"status", "Paused"},
                        {"title", "One"},
                        {"artist", "Band"},
                        {"album", "Record"},
                        {"track", "/t/1|One|Band|Record"},
                        {"track", "/t/2|Say \"Hi\" \\ now|band|RECORD"},
                        {"track", "/t/3|Other|Someone|Record"},
                        {"track", "/t/4|Three|Band|Record"}};
    auto player = StartPlayer(kPlayerA, state);
    // Without the track-list interface: not handled, and no album list.
    EXPECT_EQ(errAEEventNotHandled, ITunesPlayTrackNamed(QStringLiteral("One")));
    EXPECT_TRUE(ITunesCopyCurrentAlbumTrackNames().isEmpty());

    state.emplace_back("tracklist", "1");
    player->SetState(state);
    EXPECT_EQ((QStringList{QStringLiteral("One"), QStringLiteral("Say \"Hi\" \\ now"), QStringLiteral("Three")}),
              ITunesCopyCurrentAlbumTrackNames());
    // Drops what the album query logged, so that the comparison below covers the two play requests
    // only.
    player->ClearLog();
    EXPECT_EQ(0, ITunesPlayTrackNamed(QStringLiteral("say \"hi\" \\ NOW")));
    EXPECT_EQ(kNoSuchTrackErr, ITunesPlayTrackNamed(QStringLiteral("Missing")));
    // The player is told to go to the track before it is told to play. A name that is not found
    // ends after the metadata query, so playback is left alone.
    EXPECT_EQ((std::vector<std::string>{"GetTracksMetadata", "GoTo /t/2", "Play", "GetTracksMetadata"}),
              player->LogLines());
}

TEST_F(ITunesBridgeTest, RefreshAfterASaveAsksThePlayerForNothing)
{
    ITunesBridgeInstall();
    ITunesRefreshTrackAtPath("/Volumes/Music/A/b.mp3"); // no player: no cache either
    EXPECT_FALSE(ITunesLibraryTrackCacheIsBuilt());
    auto player = StartPlayer(kPlayerA, {{"title", "x"}});
    ITunesRefreshTrackAtPath("/Volumes/Music/A/b.mp3");
    // The cache is built once a player is present, yet that player's log stays empty.
    EXPECT_TRUE(ITunesLibraryTrackCacheIsBuilt());
    EXPECT_TRUE(player->LogLines().empty());
    // The hook is global, so it is removed to keep later saves from reaching the bridge.
    ITunesSetRefreshTrackHook(nullptr);
}

TEST(AppleScript, WithoutScriptingComponentNothingRuns)
{
    struct Case {
        DescType textType;
        OSStatus expected;
    };
    const Case cases[] = {{0x75746638 /* 'utf8' */, paramErr}, {typeChar, -6736}, {typeUnicodeText, -6736}};
    for (const Case& c : cases) {
        // Starts from a known null descriptor, so the check below shows that a failed run left no
        // result in it.
        AEDesc result{typeNull, nullptr};
        EXPECT_EQ(c.expected, AppleScriptExecuteWithResult(QStringLiteral("return 1"), &result, c.textType,
                                                           typeWildCard));
        EXPECT_EQ(typeNull, result.descriptorType);
    }
    EXPECT_EQ(-6736, AppleScriptRun("return 1"));
    // These helpers return no status. A failure shows as an empty list, a null string or 0, so the
    // 0 below means no result and not the script's value of 5.
    EXPECT_TRUE(AppleScriptCopyResultStringList("return {\"a\", \"b\", \"c\"}").isEmpty());
    EXPECT_TRUE(AppleScriptCopyResultString(QStringLiteral("return \"a\""), typeChar).isNull());
    EXPECT_EQ(0, AppleScriptGetResultLong("return 5"));
}

} // namespace
