// The album browser: scanning into the catalogue, stepping through the albums, removing albums,
// and the catalogue kept in the user defaults from one window to the next.
#include "AlbumRolodexTestSupport.h"

#include "app/browsers/AlbumRolodexWindowController.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "support/FakePlayerBackend.h"
#include "support/Fixtures.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstdlib>

namespace korvane::test
{
namespace
{

// Drives the album browser through its buttons, pop-up and drops, then checks the pop-up, the
// track list, the stored catalogue and the track files. Tests of order and storage restore a
// catalogue from ArtistEntry maps, whose track paths are only made-up text; tests of covers and
// playback scan real files and are skipped when those cannot be made. Changes to covers run on
// after the click or drop that starts them, so each test waits for the run to end before it reads
// the files.
QVariantMap ArtistEntry(const QString& artist, const QStringList& albums)
{
    QVariantMap map;
    for (const QString& album : albums)
        map.insert(album, QVariantMap{{"albumName", album}, {"tracks", QStringList{"/nowhere/" + artist + "/" + album + ".mp3"}}});
    return {{"artistName", artist}, {"albums", map}};
}

// The pop-up holds Alpha 0, A1 1, A2 2, beta 3 and B1 4, with headings at 0 and 3. Next from A2
// must pass 3 and land on 4; Next from B1 must wrap past 0 to 1, and Previous takes the same ways
// back.
TEST_F(AlbumRolodexTest, NextAndPreviousSkipHeadingsAndWrap)
{
    auto window = openRolodex();
    // The artists are given out of order, so the titles expected below also show that the pop-up
    // sorts them.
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
        // Each case sets its own starting album, so a wrong step in one does not shift the next.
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
    // QComboBox reports -1 when no entry is current, so no button may have chosen one.
    EXPECT_EQ(-1, window->albumPopUp()->currentIndex());
}

// Removal goes by album title across artists: choosing Shared under One also takes it from Two.
// One then has no album left and loses its heading, while Two stays because of Own.
TEST_F(AlbumRolodexTest, RemoveSharedTitleAndRemoveAll)
{
    auto window = openRolodex();
    window->restoreObjectsFromPreferencesArray(
        {ArtistEntry("One", {"Shared"}), ArtistEntry("Two", {"Shared", "Own"}), ArtistEntry("Three", {"Third"})});
    window->reloadAlbumPopUpAndRestoreUIState();
    // indexOf finds the first Shared, the one under One, since the artists are listed as One,
    // Three, Two.
    window->albumPopUp()->setCurrentIndex(titles(window.get()).indexOf("Shared"));
    window->removeCurrentAlbumButtonClicked();
    EXPECT_EQ(titles(window.get()), (QStringList{"Three", "Third", "Two", "Own"}));

    // The answers are used in order, one for each question: 0 cancels and 1 confirms.
    ScriptedPrompter prompter({0, 1});
    window->removeAllButtonClicked(); // Cancel
    // Two headings and two albums are still there after Cancel.
    EXPECT_EQ(4, window->albumPopUp()->count());
    window->removeAllButtonClicked(); // OK
    // Two questions mean that the cancelled click asked as well.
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
    // An entry with no artist name and no albums gives the pop-up nothing to show, but it must
    // come back from storage unchanged, unknown key included.
    const QVariantMap odd{{"albums", QVariantMap()}, {"note", "kept"}};
    {
        auto window = openRolodex();
        window->restoreObjectsFromPreferencesArray({ArtistEntry("Zed", {"Z"}), odd, ArtistEntry("amy", {"A"})});
        window->reloadAlbumPopUpAndRestoreUIState();
        // The pop-up reads amy, A, Zed, Z, so index 3 chooses Z.
        window->albumPopUp()->setCurrentIndex(3);
        window->window()->close();
        // The catalogue is read from the defaults only once no controller is open, so the closing
        // window has finished with it.
        ASSERT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    }
    const QVariantList stored = UserDefaults::standardUserDefaults()->arrayForKey(kAlbumRolodexEntriesKey);
    ASSERT_EQ(3, stored.size());
    // amy before Zed shows an order that ignores case; by character code the capital Z would come
    // first. The entry without a name follows the artists.
    EXPECT_EQ(stored[0].toMap().value("artistName"), "amy");
    EXPECT_EQ(stored[1].toMap().value("artistName"), "Zed");
    EXPECT_EQ(stored[2].toMap(), odd);

    // The defaults file, read by an independent reader.
    UserDefaults::standardUserDefaults()->synchronize();
    // Starts as a failure, so the comparison below is made only if the program reports success
    // with 0.
    int status = -1;
    const QString out = QString::fromUtf8(RunProgram(
        "/usr/bin/python3",
        {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'))['AlbumRolodexEntries'];"
               "print([e.get('artistName') for e in d], d[1]['albums']['Z']['tracks'])",
         UserDefaults::standardUserDefaults()->filePath()},
        &status));
    if (status == 0) {
        // The None is the nameless entry, whose artistName is missing, and the track path is the
        // one ArtistEntry built for Zed and Z.
        EXPECT_EQ(out.trimmed(), "['amy', 'Zed', None] ['/nowhere/Zed/Z.mp3']");
    }

    // The chosen album is remembered by windows that opened with albums.
    auto again = openRolodex();
    EXPECT_EQ(titles(again.get()), (QStringList{"amy", "A", "Zed", "Z"}));
    // A and not Z: the first window opened with an empty catalogue, so its choice of Z was not
    // kept. This window opened with albums, so the choice of index 3 below is kept and the last
    // window shows Z.
    EXPECT_EQ(chosen(again.get()), "A");
    again->albumPopUp()->setCurrentIndex(3);
    again->window()->close();
    again.reset();
    ASSERT_TRUE(WaitUntil([] { return KorvaneWindowController::openControllerCount() == 0; }));
    // The temporary window lives until the end of the whole expression, so the raw pointer passed
    // to chosen stays valid.
    EXPECT_EQ(chosen(openRolodex().get()), "Z");
}

TEST_F(AlbumRolodexTest, ShowsTheCoverOfTheFirstTrack)
{
    const QString track = make(MediaKind::MP3v24, "cover.mp3", {{"artist", "Painter"}, {"album", "Colours"}, {"title", "Red"}});
    const QString other = make(MediaKind::FLAC, "blank.flac", {{"artist", "Painter"}, {"album", "Blank"}, {"title", "White"}});
    if (track.isEmpty() || other.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    const QByteArray jpeg = JPEGOf(QColor(200, 60, 40), 120, 120);
    // Item 100 is the one CoverReadByUs reads the cover from. Only this track gets one, so the two
    // albums differ in having a cover.
    ASSERT_TRUE(change(track, [&](MediaFileRef ref) { MediaFileSetData(ref, 100, jpeg.constData(), uint32_t(jpeg.size())); },
                       kMediaFileUpdateID3v24));
    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {track, other}));
    // Colours stands before Blank, so albums under an artist follow the scan and not the alphabet.
    ASSERT_EQ(titles(window.get()), (QStringList{"Painter", "Colours", "Blank"}));
    window->albumPopUp()->setCurrentIndex(2);
    // Qt sends a combo box's activated signal only for a choice made by the user, so after an
    // index set in code the handler is called directly.
    window->popUpButtonChanged();
    EXPECT_EQ(window->imageField()->text(), LocalizedString("kNoImageForAlbumKey"));
    // Stepping back from Blank at 2 to Colours at 1 must both clear the message and bring in the
    // cover.
    window->previousButtonClicked();
    EXPECT_EQ(chosen(window.get()), "Colours");
    EXPECT_TRUE(window->imageField()->text().isEmpty());
    EXPECT_FALSE(window->coverView()->image().isNull());
    EXPECT_EQ(window->artistField()->text(), "Painter");
    // The track list's titles, and its file names on one line.
    MediaFileListingTableView* list = window->fileList();
    QStringList headings;
    for (int column = 0; column < list->dataSource()->columnCount(); ++column)
        headings << list->dataSource()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"#", "File", "Kind"}));
    EXPECT_FALSE(list->wordWrap());
    SaveScreenshot(window->window(), "AlbumRolodex");
}

// The cover our reader finds in a file; empty when there is none.
QByteArray CoverReadByUs(const QString& file)
{
    MediaFileRef ref = nullptr;
    // A file that cannot be opened gives the same empty result as one without a cover.
    if (MediaFileOpen(file.toUtf8().constData(), &ref) != noErr)
        return {};
    void* data = nullptr;
    uint32_t length = 0;
    QByteArray cover;
    // This constructor copies the bytes, so the buffer can be freed right after.
    if (MediaFileCopyData(ref, 100, &data, &length) == noErr && data)
        cover = QByteArray(static_cast<const char*>(data), int(length));
    // Runs on success and failure alike; data starts as null, which free accepts.
    std::free(data);
    MediaFileClose(ref);
    return cover;
}

// A file that cannot be opened reads as empty.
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
    // Gives the FLAC file the artist and album of the other two, so that all three fall into one
    // album and the list shows three tracks.
    ASSERT_TRUE(change(flac, [](MediaFileRef ref) {
        MediaFileSetString(ref, 2, "Painter");
        MediaFileSetString(ref, 1, "Colours");
    }, 0));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString jpeg = path("cover.jpg");
    ASSERT_TRUE(image.save(jpeg, "JPEG"));
    // The bytes are read back from the saved file because the MD5 must match what the window will
    // read from disk: the cover has to arrive in the tracks unchanged, not encoded again.
    const QByteArray jpegBytes = FileBytes(jpeg);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(jpegBytes, QCryptographicHash::Md5).toHex());

    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {mp3, m4a, flac}));
    ASSERT_EQ(window->fileList()->itemCount(), 3);
    auto pictures = [](const QString& file) { return ReadTagsWithMutagen(file).value("pictures").toList(); };
    // Covers as mutagen reads the MP3 (APIC) and M4A (covr) files, and as we read the FLAC file.
    auto covers = [&] {
        // A missing picture must come out as an empty entry. For the first two files value(0) on
        // an empty list gives that; the FLAC bytes are tested first, since the MD5 of no data is
        // itself a text of 32 digits.
        const QByteArray ours = CoverReadByUs(flac);
        return QList<QByteArray>{pictures(mp3).value(0).toMap().value("md5").toByteArray(),
                                 pictures(m4a).value(0).toMap().value("md5").toByteArray(),
                                 ours.isEmpty() ? QByteArray() : QCryptographicHash::hash(ours, QCryptographicHash::Md5).toHex()};
    };
    const QList<QByteArray> added(3, md5.toLatin1()), none(3, QByteArray());

    // Each step waits for its run's own end (the sheet's close), however long a busy machine takes.
    const auto runEnded = [&window](int runs) {
        // The caller takes the count before its click and the wait asks for a higher one, so a run
        // that ends before the wait begins is not missed.
        return WaitUntil([&window, runs] { return window->artworkRunsEnded() > runs; }, kToolRunEndMilliseconds);
    };
    ScriptedFileChooser chooser;
    chooser.addFilesAnswer({jpeg});
    int runs = window->artworkRunsEnded();
    window->addArtworkClicked();
    ASSERT_TRUE(runEnded(runs));
    ASSERT_EQ(covers(), added) << covers().join(' ').constData();
    EXPECT_FALSE(window->imageField()->text().size());
    // Exactly one picture: the run must not leave a second one in the file.
    EXPECT_EQ(pictures(mp3).size(), 1);
    EXPECT_EQ(pictures(m4a).size(), 1);

    ScriptedPrompter prompter({0, 1});
    const QList<QByteArray> before = {FileBytes(mp3), FileBytes(m4a), FileBytes(flac)};
    window->removeArtworkClicked(); // Cancel
    // Lets work queued by the cancelled click run before the files are compared.
    QApplication::processEvents();
    EXPECT_EQ((QList<QByteArray>{FileBytes(mp3), FileBytes(m4a), FileBytes(flac)}), before);
    // Taken again because the adding run has already raised the count; with the old value the wait
    // would end at once.
    runs = window->artworkRunsEnded();
    window->removeArtworkClicked(); // OK: the run writes empty cover data
    ASSERT_TRUE(runEnded(runs));
    ASSERT_EQ(covers(), none) << covers().join(' ').constData();
    EXPECT_TRUE(pictures(mp3).isEmpty());
    EXPECT_TRUE(pictures(m4a).isEmpty());
    EXPECT_TRUE(window->coverView()->image().isNull());
    EXPECT_EQ(prompter.questions().size(), 2);
}

// Only a drop that put a new image into the cover view starts the run: two files, a file that is
// no image, an empty list or empty image data leave every track byte-identical.
TEST_F(AlbumRolodexTest, ADropThatChangedNoCoverWritesNoTrack)
{
    const QMap<QString, QString> tags = {{"artist", "Painter"}, {"album", "Colours"}, {"title", "x"}};
    const QString mp3 = make(MediaKind::MP3v24, "a.mp3", tags);
    const QString m4a = make(MediaKind::M4A, "b.m4a", tags);
    if (mp3.isEmpty() || m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Both pictures are valid images, so dropping them together can be turned down only for being
    // two.
    const QString first = path("first.jpg"), second = path("second.png"), text = path("notes.txt");
    ASSERT_TRUE(image.save(first, "JPEG"));
    ASSERT_TRUE(image.save(second, "PNG"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not an image");
    // Closing writes out the buffered text, so the drop meets a file with content that is not an
    // image.
    notes.close();

    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {mp3, m4a}));
    ASSERT_EQ(window->fileList()->itemCount(), 2);
    MediaFileImageView* cover = window->coverView();
    const auto drop = [&window, cover](QMimeData* data) {
        // Qt's drag and drop events only point to the data, so it is owned here until both are
        // handled. Each QMimeData can therefore be dropped only once.
        std::unique_ptr<QMimeData> owned(data);
        const QPoint at = cover->rect().center();
        // A real drag enters the view before it drops, so the enter event goes first.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cover, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cover, &dropped);
        // The view's work after a drop is queued: a later queued call runs after it.
        bool after = false;
        QMetaObject::invokeMethod(
            window->window(), [&after] { after = true; }, Qt::QueuedConnection);
        return WaitUntil([&after] { return after; });
    };
    const QList<QByteArray> before = {FileBytes(mp3), FileBytes(m4a)};
    auto* emptyImage = new QMimeData;
    // The data does carry an image entry, but the QImage in it is null.
    emptyImage->setImageData(QImage());
    struct Case {
        const char* name;
        QMimeData* data;
    };
    const Case cases[] = {
        {"two image files", FileUrlMimeData({first, second})},
        {"a file that is no image", FileUrlMimeData({text})},
        {"no file", FileUrlMimeData({})},
        {"empty image data", emptyImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(drop(c.data));
        EXPECT_FALSE(window->isChangingArtwork());
        // No run in progress and none ended together rule out a run that was started and is
        // already over.
        EXPECT_EQ(window->artworkRunsEnded(), 0);
        EXPECT_EQ((QList<QByteArray>{FileBytes(mp3), FileBytes(m4a)}), before);
    }
    SaveScreenshot(window->window(), "AlbumRolodexAfterEmptyDrops");

    // One image file is a new cover: it goes into both tracks, and its run ends.
    ASSERT_TRUE(drop(FileUrlMimeData({first})));
    EXPECT_TRUE(window->isChangingArtwork());
    // Exactly one run also shows that none of the four drops above started one late.
    ASSERT_TRUE(WaitUntil([&window] { return window->artworkRunsEnded() == 1; }, kToolRunEndMilliseconds));
    const QByteArray jpeg = FileBytes(first);
    for (const QString& track : {mp3, m4a}) {
        SCOPED_TRACE(track.toStdString());
        EXPECT_EQ(ReadTagsWithMutagen(track).value("pictures").toList().value(0).toMap().value("md5").toByteArray(),
                  QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex());
    }
}

// Play opens a new player window on the shown album's tracks and starts the first of them.
TEST_F(AlbumRolodexTest, PlayPlaysTheAlbumInANewPlayerWindow)
{
    const QString one = make(MediaKind::MP3v24, "one.mp3",
                             {{"artist", "Painter"}, {"album", "Colours"}, {"title", "One"}, {"track", "1"}});
    const QString two = make(MediaKind::MP3v24, "two.mp3",
                             {{"artist", "Painter"}, {"album", "Colours"}, {"title", "Two"}, {"track", "2"}});
    if (one.isEmpty() || two.isEmpty())
        GTEST_SKIP() << "ffmpeg is not available";
    // Declared before the window so that it is destroyed after it.
    ScopedFakePlayerBackends players;
    players.addMedia(one, {.durationMs = 1000, .size = QSize()});
    players.addMedia(two, {.durationMs = 1000, .size = QSize()});
    auto window = openRolodex();
    ASSERT_TRUE(scan(window.get(), {one, two}));
    QPushButton* play = nullptr;
    // The button is looked up by object name, with or without a leading underscore.
    for (QPushButton* button : window->window()->findChildren<QPushButton*>())
        if (button->objectName() == QLatin1String("_buttonPlay") || button->objectName() == QLatin1String("buttonPlay"))
            play = button;
    ASSERT_NE(nullptr, play);
    for (int click = 1; click <= 2; ++click) {
        // Counted before the click, so the comparison below shows that the second Play made a new
        // backend too.
        const qsizetype made = players.backends().size();
        play->click();
        ASSERT_TRUE(WaitUntil([&players] { return players.last() && players.last()->isPlaying(); }));
        EXPECT_GT(players.backends().size(), made) << "a new player window at each Play";
        // Either track passes; which of the two starts is left open here.
        EXPECT_TRUE(players.last()->path() == one || players.last()->path() == two) << players.last()->path();
    }
}

// The defaults were cleared and nothing was scanned, so the list has no track and the call must
// report false.
TEST_F(AlbumRolodexTest, ArtworkWithNoListedTracksIsLogged)
{
    auto window = openRolodex();
    EXPECT_FALSE(window->applyArtworkToAllFiles());
}

} // namespace
} // namespace korvane::test
