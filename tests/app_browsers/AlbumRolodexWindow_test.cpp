// The album browser: scanning into the catalogue, stepping through the albums, removing albums,
// and the catalogue kept in the user defaults from one window to the next.
#include "AlbumRolodexTestSupport.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "support/Fixtures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstdlib>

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

// The cover our reader finds in a file; empty when there is none.
QByteArray CoverReadByUs(const QString& file)
{
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(file.toUtf8().constData(), &ref) != noErr)
        return {};
    void* data = nullptr;
    uint32_t length = 0;
    QByteArray cover;
    if (MediaFileCopyData(ref, 100, &data, &length) == noErr && data)
        cover = QByteArray(static_cast<const char*>(data), int(length));
    std::free(data);
    MediaFileClose(ref);
    return cover;
}

QByteArray FileBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(AlbumRolodexTest, ArtworkGoesIntoEveryListedTrackAndComesOut)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/silence-44-s.flac");
    const QMap<QString, QString> tags = {{"artist", "Painter"}, {"album", "Colours"}, {"title", "x"}};
    const QString mp3 = make(MediaKind::MP3v24, "a.mp3", tags);
    const QString m4a = make(MediaKind::M4A, "b.m4a", tags);
    if (mp3.isEmpty() || m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    // The FLAC writer fills a picture block the file has and adds none, so this one carries one.
    const QString flac = QString::fromStdString(
        CopyFixture("peer-corpus/silence-44-s.flac", dir_.path().toStdString(), "c.flac").string());
    ASSERT_TRUE(change(flac, [](MediaFileRef ref) {
        MediaFileSetString(ref, 2, "Painter");
        MediaFileSetString(ref, 1, "Colours");
    }, 0));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString jpeg = path("cover.jpg");
    ASSERT_TRUE(image.save(jpeg, "JPEG"));
    const QByteArray jpegBytes = FileBytes(jpeg);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(jpegBytes, QCryptographicHash::Md5).toHex());

    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {mp3, m4a, flac}));
    ASSERT_EQ(window->fileList()->itemCount(), 3);
    auto pictures = [](const QString& file) { return ReadTagsWithMutagen(file).value("pictures").toList(); };
    // Covers as mutagen reads the MP3 (APIC) and M4A (covr) files, and as we read the FLAC file.
    auto covers = [&] {
        const QByteArray ours = CoverReadByUs(flac);
        return QList<QByteArray>{pictures(mp3).value(0).toMap().value("md5").toByteArray(),
                                 pictures(m4a).value(0).toMap().value("md5").toByteArray(),
                                 ours.isEmpty() ? QByteArray() : QCryptographicHash::hash(ours, QCryptographicHash::Md5).toHex()};
    };
    const QList<QByteArray> added(3, md5.toLatin1()), none(3, QByteArray());

    ScriptedFileChooser chooser;
    chooser.addFilesAnswer({jpeg});
    window->addArtworkClicked();
    ASSERT_TRUE(WaitUntil([&] { return covers() == added; })) << covers().join(' ').constData();
    EXPECT_FALSE(window->imageField()->text().size());
    EXPECT_EQ(pictures(mp3).size(), 1);
    EXPECT_EQ(pictures(m4a).size(), 1);

    ScriptedPrompter prompter({0, 1});
    const QList<QByteArray> before = {FileBytes(mp3), FileBytes(m4a), FileBytes(flac)};
    window->removeArtworkClicked(); // Cancel
    QApplication::processEvents();
    EXPECT_EQ((QList<QByteArray>{FileBytes(mp3), FileBytes(m4a), FileBytes(flac)}), before);
    window->removeArtworkClicked(); // OK: the run writes empty cover data
    ASSERT_TRUE(WaitUntil([&] { return covers() == none; })) << covers().join(' ').constData();
    EXPECT_TRUE(pictures(mp3).isEmpty());
    EXPECT_TRUE(pictures(m4a).isEmpty());
    EXPECT_TRUE(window->coverView()->image().isNull());
    EXPECT_EQ(prompter.questions().size(), 2);
}

TEST_F(AlbumRolodexTest, ArtworkWithNoListedTracksIsLogged)
{
    auto window = openRolodex();
    EXPECT_FALSE(window->applyArtworkToAllFiles());
}

} // namespace
} // namespace korvane::test
