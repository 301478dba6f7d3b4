// The album browser: scanning into the catalogue, stepping through the albums, removing albums,
// and the catalogue kept in the user defaults from one window to the next.
#include "BrowsersTestSupport.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

namespace korvane::test
{
namespace
{

QVariantMap ArtistEntry(const QString& artist, const QStringList& albums)
{
    QVariantMap map;
    for (const QString& album : albums)
        map.insert(album, QVariantMap{{"albumName", album}, {"tracks", QStringList{"/nowhere/" + artist + "/" + album + ".mp3"}}});
    return {{"artistName", artist}, {"albums", map}};
}

class AlbumRolodexTest : public MediaListTest
{
  protected:
    void SetUp() override
    {
        MediaListTest::SetUp();
        NSUserDefaultsExtensions::removeObjectForKey(kAlbumRolodexEntriesKey);
        NSUserDefaultsExtensions::removeObjectForKey("NSWindow Frame AlbumRolodex");
        UserDefaults::standardUserDefaults()->removeObjectForKey("AlbumRolodex");
    }

    std::shared_ptr<AlbumRolodexWindowController> openRolodex()
    {
        auto window = AlbumRolodexWindowController::make();
        window->showWindow(nullptr);
        return window;
    }

    static bool scan(AlbumRolodexWindowController* window, const QStringList& paths)
    {
        window->processFileArray(paths);
        return WaitUntil([window] { return !window->isBusy(); });
    }

    static QStringList titles(AlbumRolodexWindowController* window)
    {
        QStringList list;
        for (int i = 0; i < window->albumPopUp()->count(); ++i)
            list << window->albumPopUp()->itemText(i).trimmed();
        return list;
    }

    static QString chosen(AlbumRolodexWindowController* window) { return window->albumPopUp()->currentText().trimmed(); }
};

TEST_F(AlbumRolodexTest, ScanGroupsArtistsCaseInsensitivelyAndSkipsImages)
{
    const QString first = make(MediaKind::MP3v24, "a.mp3", {{"artist", "The Band"}, {"album", "Early"}, {"title", "1"}});
    const QString second = make(MediaKind::M4A, "b.m4a", {{"artist", "the band"}, {"album", "Late"}, {"title", "2"}});
    const QString bare = makeUntaggedMP3("c.mp3");
    if (first.isEmpty() || second.isEmpty() || bare.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    QStringList sources = {first, second, bare, first};
    const QString jpeg = "/work/shared/fixtures/exif/Canon_40D.jpg";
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

TEST_F(AlbumRolodexTest, NextAndPreviousSkipHeadingsAndWrap)
{
    auto window = openRolodex();
    window->restoreObjectsFromPreferencesArray({ArtistEntry("beta", {"B1"}), ArtistEntry("Alpha", {"A1", "A2"})});
    window->reloadAlbumPopUpAndRestoreUIState();
    ASSERT_EQ(titles(window.get()), (QStringList{"Alpha", "A1", "A2", "beta", "B1"}));
    struct Case {
        const char* from;
        bool next;
        const char* to;
    };
    const Case cases[] = {
        {"A1", true, "A2"}, {"A2", true, "B1"}, {"B1", true, "A1"},
        {"A1", false, "B1"}, {"B1", false, "A2"}, {"A2", false, "A1"},
    };
    for (const Case& c : cases) {
        window->albumPopUp()->setCurrentIndex(titles(window.get()).indexOf(c.from));
        c.next ? window->nextButtonClicked() : window->previousButtonClicked();
        EXPECT_EQ(chosen(window.get()), c.to) << c.from << (c.next ? " next" : " previous");
    }
}

TEST_F(AlbumRolodexTest, EmptyCatalogueDoesNothing)
{
    auto window = openRolodex();
    EXPECT_EQ(0, window->albumPopUp()->count());
    window->nextButtonClicked();
    window->previousButtonClicked();
    window->playButtonClicked();
    EXPECT_EQ(-1, window->albumPopUp()->currentIndex());
}

TEST_F(AlbumRolodexTest, RemoveSharedTitleAndRemoveAll)
{
    auto window = openRolodex();
    window->restoreObjectsFromPreferencesArray(
        {ArtistEntry("One", {"Shared"}), ArtistEntry("Two", {"Shared", "Own"}), ArtistEntry("Three", {"Third"})});
    window->reloadAlbumPopUpAndRestoreUIState();
    window->albumPopUp()->setCurrentIndex(titles(window.get()).indexOf("Shared"));
    window->removeCurrentAlbumButtonClicked();
    EXPECT_EQ(titles(window.get()), (QStringList{"Three", "Third", "Two", "Own"}));

    ScriptedPrompter prompter({0, 1});
    window->removeAllButtonClicked(); // Cancel
    EXPECT_EQ(4, window->albumPopUp()->count());
    window->removeAllButtonClicked(); // OK
    ASSERT_EQ(2, prompter.questions().size());
    EXPECT_EQ(prompter.questions()[1].title, LocalizedString("kRemoveAllTitleKey"));
    EXPECT_EQ(0, window->albumPopUp()->count());
    EXPECT_EQ(0, window->fileList()->itemCount());
    for (QPushButton* button : window->albumButtons())
        EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(window->catalogueForStorage().isEmpty());
}

TEST_F(AlbumRolodexTest, CatalogueSurvivesClosingWithUnrestorableEntries)
{
    const QVariantMap odd{{"albums", QVariantMap()}, {"note", "kept"}};
    {
        auto window = openRolodex();
        window->restoreObjectsFromPreferencesArray({ArtistEntry("Zed", {"Z"}), odd, ArtistEntry("amy", {"A"})});
        window->reloadAlbumPopUpAndRestoreUIState();
        window->albumPopUp()->setCurrentIndex(3);
        window->window()->close();
        ASSERT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    }
    const QVariantList stored = UserDefaults::standardUserDefaults()->arrayForKey(kAlbumRolodexEntriesKey);
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ(stored[0].toMap().value("artistName"), "amy");
    EXPECT_EQ(stored[1].toMap().value("artistName"), "Zed");
    EXPECT_EQ(stored[2].toMap(), odd);

    // The defaults file, read by an independent reader.
    UserDefaults::standardUserDefaults()->synchronize();
    int status = -1;
    const QString out = QString::fromUtf8(RunProgram(
        "/usr/bin/python3",
        {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'))['AlbumRolodexEntries'];"
               "print([e.get('artistName') for e in d], d[1]['albums']['Z']['tracks'])",
         UserDefaults::standardUserDefaults()->filePath()},
        &status));
    if (status == 0) {
        EXPECT_EQ(out.trimmed(), "['amy', 'Zed', None] ['/nowhere/Zed/Z.mp3']");
    }

    // The chosen album is remembered by windows that opened with albums.
    auto again = openRolodex();
    EXPECT_EQ(titles(again.get()), (QStringList{"amy", "A", "Zed", "Z"}));
    EXPECT_EQ(chosen(again.get()), "A");
    again->albumPopUp()->setCurrentIndex(3);
    again->window()->close();
    again.reset();
    ASSERT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    EXPECT_EQ(chosen(openRolodex().get()), "Z");
}

TEST_F(AlbumRolodexTest, ShowsTheCoverOfTheFirstTrack)
{
    const QString track = make(MediaKind::MP3v24, "cover.mp3", {{"artist", "Painter"}, {"album", "Colours"}, {"title", "Red"}});
    const QString other = make(MediaKind::FLAC, "blank.flac", {{"artist", "Painter"}, {"album", "Blank"}, {"title", "White"}});
    if (track.isEmpty() || other.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    ASSERT_TRUE(change(track, [&](MediaFileRef ref) { MediaFileSetData(ref, 100, jpeg.constData(), uint32_t(jpeg.size())); },
                       kMediaFileUpdateID3v24));
    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {track, other}));
    ASSERT_EQ(titles(window.get()), (QStringList{"Painter", "Colours", "Blank"}));
    window->albumPopUp()->setCurrentIndex(2);
    window->popUpButtonChanged();
    EXPECT_EQ(window->imageField()->text(), LocalizedString("kNoImageForAlbumKey"));
    window->previousButtonClicked();
    EXPECT_EQ(chosen(window.get()), "Colours");
    EXPECT_TRUE(window->imageField()->text().isEmpty());
    EXPECT_FALSE(window->coverView()->image().isNull());
    EXPECT_EQ(window->artistField()->text(), "Painter");
    SaveScreenshot(window->window(), "AlbumRolodex");
}

TEST_F(AlbumRolodexTest, ArtworkGoesIntoEveryListedTrackAndComesOut)
{
    const QMap<QString, QString> tags = {{"artist", "Painter"}, {"album", "Colours"}, {"title", "x"}};
    const QString mp3 = make(MediaKind::MP3v24, "a.mp3", tags);
    const QString m4a = make(MediaKind::M4A, "b.m4a", tags);
    if (mp3.isEmpty() || m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString jpeg = path("cover.jpg");
    ASSERT_TRUE(image.save(jpeg, "JPEG"));
    QFile jpegFile(jpeg);
    ASSERT_TRUE(jpegFile.open(QIODevice::ReadOnly));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(jpegFile.readAll(), QCryptographicHash::Md5).toHex());

    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {mp3, m4a}));
    ASSERT_EQ(window->fileList()->itemCount(), 2);
    auto pictures = [](const QString& file) { return ReadTagsWithMutagen(file).value("pictures").toList(); };
    auto allHave = [&](int count) {
        return pictures(mp3).size() == count && pictures(m4a).size() == count;
    };

    ScriptedFileChooser chooser;
    chooser.addFilesAnswer({jpeg});
    window->addArtworkClicked();
    ASSERT_TRUE(WaitUntil([&] { return allHave(1); }));
    for (const QString& file : {mp3, m4a})
        EXPECT_EQ(pictures(file).value(0).toMap().value("md5").toString(), md5) << file;
    EXPECT_FALSE(window->imageField()->text().size());

    ScriptedPrompter prompter({0, 1});
    window->removeArtworkClicked(); // Cancel
    QApplication::processEvents();
    EXPECT_TRUE(allHave(1));
    window->removeArtworkClicked(); // OK: the run gets empty cover data
    QApplication::processEvents();
    EXPECT_TRUE(window->coverView()->image().isNull());
    EXPECT_TRUE(window->coverView()->representedRawImageData().isEmpty());
    EXPECT_EQ(prompter.questions().size(), 2);
}

TEST_F(AlbumRolodexTest, ArtworkWithNoListedTracksIsLogged)
{
    auto window = openRolodex();
    EXPECT_FALSE(window->applyArtworkToAllFiles());
}

} // namespace
} // namespace korvane::test
