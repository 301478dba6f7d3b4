// The album browser's scan, whose tag reads run on a worker: the catalogue it builds, a scan
// asked for while one runs, and a window closed while its scan runs.
#include "AlbumRolodexTestSupport.h"

#include "app/common/MediaFileListingTableView.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QLabel>
#include <QSet>
#include <QPushButton>

namespace korvane::test
{
namespace
{

TEST_F(AlbumRolodexTest, ScanGroupsArtistsCaseInsensitivelyAndSkipsImages)
{
    const QString first = make(MediaKind::MP3v24, "a.mp3", {{"artist", "The Band"}, {"album", "Early"}, {"title", "1"}});
    const QString second = make(MediaKind::M4A, "b.m4a", {{"artist", "the band"}, {"album", "Late"}, {"title", "2"}});
    const QString bare = makeUntaggedMP3("c.mp3");
    if (first.isEmpty() || second.isEmpty() || bare.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    QStringList sources = {first, second, bare, first};
    const QString jpeg = QString::fromStdString((FixturesDir() / "exif" / "Canon_40D.jpg").string());
    if (QFile::exists(jpeg)) {
        QFile::copy(jpeg, path("photo.jpg"));
        sources << path("photo.jpg");
    }
    auto window = openRolodex();
    const int beeps = BeepCount();
    ASSERT_TRUE(scan(window.get(), sources));
    EXPECT_EQ(beeps, BeepCount());

    const QString unknownArtist = LocalizedString("kUnknownArtistKey");
    const QString unknownAlbum = LocalizedString("kUnknownAlbumKey");
    EXPECT_EQ(titles(window.get()), (QStringList{"The Band", "Early", "Late", unknownArtist, unknownAlbum}));
    EXPECT_EQ(window->getArrayOfFilesWithAlbumName("Early", "The Band"), QStringList{first});
    EXPECT_EQ(window->getArrayOfFilesWithAlbumName(unknownAlbum, unknownArtist), QStringList{bare});
    EXPECT_EQ(window->getArtistForAlbumNamed("late"), "The Band");
    for (QPushButton* button : window->albumButtons())
        EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(chosen(window.get()), "Early");
    EXPECT_EQ(window->fileList()->arrayOfFilesInList(), QStringList{first});
    EXPECT_EQ(window->artistField()->text(), "The Band");

    // A scan while one runs only beeps; the chosen album stays chosen after the next scan.
    window->nextButtonClicked();
    ASSERT_EQ(chosen(window.get()), "Late");
    ASSERT_TRUE(window->processFileArray({first}));
    EXPECT_TRUE(window->processFileArray({second}));
    EXPECT_EQ(beeps + 1, BeepCount());
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(chosen(window.get()), "Late");

    // Reload drops the tracks that vanished.
    QFile::remove(second);
    window->buttonClickedReload();
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(titles(window.get()), (QStringList{"The Band", "Early", unknownArtist, unknownAlbum}));
}


TEST_F(AlbumRolodexTest, ClosingDuringAScanLeavesTheWorkerNothingOfTheWindow)
{
    const QString track = make(MediaKind::MP3v23, "seed.mp3", {{"artist", "Many"}, {"album", "Copies"}});
    if (track.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    const QString folder = path("copies");
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr int kCopies = 150;
    for (int i = 0; i < kCopies; ++i)
        ASSERT_TRUE(QFile::copy(track, QStringLiteral("%1/%2.mp3").arg(folder).arg(i, 3, 10, QLatin1Char('0'))));

    auto first = openRolodex();
    ASSERT_TRUE(first->processFileArray({folder}));
    first->window()->close();
    first.reset();
    ASSERT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    // What the closed window stored is some of the copies, each once.
    const QVariantList stored = UserDefaults::standardUserDefaults()->arrayForKey(kAlbumRolodexEntriesKey);
    const QStringList kept = stored.value(0).toMap().value("albums").toMap().value("Copies").toMap().value("tracks").toStringList();
    EXPECT_LE(kept.size(), kCopies);
    EXPECT_EQ(kept.size(), QSet<QString>(kept.begin(), kept.end()).size());

    // A new window scans the whole folder while the first scan may still wind down.
    auto second = openRolodex();
    ASSERT_TRUE(scan(second.get(), {folder}));
    EXPECT_EQ(second->getArrayOfFilesWithAlbumName("Copies", "Many").size(), kCopies);
}

} // namespace
} // namespace korvane::test
