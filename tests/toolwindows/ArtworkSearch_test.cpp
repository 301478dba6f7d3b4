// The artwork search window and the artwork search sheet against a loopback server that serves
// made-up result pages and small images: thumbnails, filters, history, clicks, stopping, adding
// the shown image to the media files of a folder, the stored image files, the drawers, and the
// sheet's words, OK and Cancel.
#include "app/toolwindows/ArtworkSearchSheetWindowController.h"
#include "app/toolwindows/ArtworkSearchThumbnails.h"
#include "app/toolwindows/ArtworkSearchWindowController.h"
#include "engine/NativePaths.h"

#include "app/common/MediaFileImageView.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "toolwindows/ToolWindowTestSupport.h"
#include "desktop/ImageBrowserMatrix.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileWrapper.h"
#include "engine/StringRules.h"
#include "support/LoopbackHTTPServer.h"
#include "support/MediaMakers.h"
#include "utility/Numbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QtEndian>

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test
{
namespace
{

// The PNG bytes of a one-colour image. The same bytes are served and later compared with the
// stored file.
QByteArray ImageData(int width, int height, QColor color = Qt::darkCyan)
{
    return ImageBytes(width, height, color, "PNG");
}

// A file that cannot be opened gives empty bytes, so a comparison with real image data fails
// instead of passing by accident.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The end of the album search's address. The server is given its answers by full request target,
// so this text has to match what the search code sends character for character, including the
// order of the parameters.
QString Rest()
{
    return QStringLiteral("&Continue.x=20&Continue.y=19&Continue=Find&ics=20&ico=0");
}

// The cells of a grid that hold an image, row by row.
QList<ImageBrowserButtonCell*> FilledCells(const ImageBrowserMatrix* matrix)
{
    // A grid can have cells without an image, for instance the last place of a two-column grid
    // with three images. Those and null cells are skipped, so the size of the list is the number
    // of images shown.
    QList<ImageBrowserButtonCell*> cells;
    for (int row = 0; row < matrix->numberOfRows(); ++row)
        for (int column = 0; column < matrix->numberOfColumns(); ++column)
            if (ImageBrowserButtonCell* cell = matrix->cellAtRow(row, column); cell && !cell->image().isNull())
                cells << cell;
    return cells;
}

// Sends a real mouse click to the middle of the cell, so the grid's own hit testing and modifier
// handling take part. The cell must exist at that row and column.
void ClickCell(ImageBrowserMatrix* matrix, int row, int column, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(matrix, Qt::LeftButton, modifiers, matrix->cellFrameAtRow(row, column).center());
}

// Points the search at a server on the local machine and offers the usual steps: Serve prepares
// the answers, OpenWindow sets up a window, Search runs one search to its end. Answers have to be
// registered before the search that asks for them.
class ArtworkSearchTest : public ToolWindowShellTest
{
  protected:
    void SetUp() override
    {
        ToolWindowShellTest::SetUp();
        // Both addresses are replaced, the one for result pages and the one for images, so neither
        // kind of request leaves the machine. This must happen before a search starts.
        for (const char* key : {kArtworkRetailerBaseURLKey, kArtworkRetailerImageBaseURLKey})
            UserDefaults::standardUserDefaults()->setObject(server.baseURL(), QString::fromLatin1(key));
    }

    // The result page of the words (every site-0 search of all fields or of albums) and its images.
    void Serve(const QString& words, const QList<std::pair<QString, QByteArray>>& images)
    {
        // The words go into the address as they are, so the caller passes them already encoded, as
        // in "Night+Train++". The image links are relative; the search code has to complete them
        // with the image address set in SetUp. The same page is registered under two targets, so
        // window and sheet can share it.
        QByteArray page = "<html>";
        for (const auto& [name, data] : images) {
            const QString target = "/images/150x150/" + name;
            page += "<img src=\"" + target.toUtf8() + "\">";
            server.answer(target, data);
        }
        page += "</html>";
        server.answer("/catalog/search-ng.gsp?search_constraint=4104&search_query=" + words, page);
        server.answer("/catalog/search-ng.gsp?search_constraint=ITEM_NAME.4104&search_query=" + words + Rest(), page);
    }

    // Search type 3 leads to the request without ITEM_NAME, which is why some tests register just
    // that address. Target index 0 is the site whose address SetUp replaced; both are set here so
    // that stored choices cannot steer the test.
    std::shared_ptr<ArtworkSearchWindowController> OpenWindow()
    {
        auto window = ArtworkSearchWindowController::make();
        window->showWindow(nullptr);
        window->setSearchType(3);
        window->searchWebTargetPopUp()->setCurrentIndex(0);
        return window;
    }
    // The start button also stops a running search, so this may be called just when none is
    // running. The downloader exists from the click until the search is over, so its presence
    // shows the start and its absence the end.
    static void Search(ArtworkSearchWindowController& window, const QString& words)
    {
        window.setSearchString(words);
        window.startButtonClicked(nullptr);
        EXPECT_NE(nullptr, window.artworkDownloader()) << words;
        EXPECT_TRUE(WaitUntil([&] { return !window.artworkDownloader(); })) << words;
    }
    // Builds the completion line with the counts in the order pages, images, errors; Complete(1,
    // 4, 0) is one page with four images and no error.
    static QString Complete(int pages, int images, int errors)
    {
        return LocalizedString("kArtworkSearchCompleteKey").arg(pages).arg(images).arg(errors);
    }

    // Lives in the fixture so that it is still there when the windows, which are locals of the
    // tests, are destroyed.
    LoopbackServer server;
};

// Follows one window through several searches, so the steps build on each other: the count of 3
// after the third search needs the one image the second left, and the later checks need the
// history as the earlier searches filled it.
TEST_F(ArtworkSearchTest, ThumbnailsFiltersAndHistory)
{
    const QByteArray tiny = ImageData(16, 16);
    // Six addresses, four images shown: thin.png is dropped for its width of 15, while 16 x 16 is
    // still taken, and junk.png cannot be decoded. Neither dropped one counts as an error, hence
    // Complete(1, 4, 0).
    Serve("first", {{"big.png", ImageData(40, 30)},
                    {"tiny.png", tiny},
                    {"thin.png", ImageData(15, 300)},
                    {"wide.png", ImageData(300, 150)},
                    {"tall.png", ImageData(150, 300)},
                    {"junk.png", "not an image"}});
    auto window = OpenWindow();
    Search(*window, "first");
    EXPECT_EQ(4, window->totalImages());
    EXPECT_EQ(Complete(1, 4, 0), window->searchStatusField()->text());
    EXPECT_EQ(LocalizedString("kStartButtonTitle"), window->startButton()->text());
    EXPECT_TRUE(window->startButton()->isEnabled());

    QList<ImageBrowserButtonCell*> cells = FilledCells(window->artworkMatrix());
    ASSERT_EQ(4, cells.size());
    QStringList names;
    for (const ImageBrowserButtonCell* cell : cells)
        names << QUrl(cell->propertiesDictionary().value("URL").toString()).fileName();
    // Sorted so that the check does not depend on the order in which the downloads end.
    names.sort();
    EXPECT_EQ(QStringList({"big.png", "tall.png", "tiny.png", "wide.png"}), names);
    for (const ImageBrowserButtonCell* cell : cells) {
        const QString url = cell->propertiesDictionary().value("URL").toString();
        EXPECT_TRUE(url.startsWith(server.baseURL() + "/images/150x150/")) << url;
        EXPECT_TRUE(cell->getFilePath().startsWith(window->temporaryImageFolder() + "/")) << cell->getFilePath();
        EXPECT_LE(cell->image().width(), kArtworkThumbnailImageSize);
        EXPECT_LE(cell->image().height(), kArtworkThumbnailImageSize);
        if (url.endsWith("tiny.png")) {
            // The buffer SizeToFormattedString writes the readable size into. The replacement of
            // spaces applies to that part alone; the text "{16, 16} - " keeps its ordinary spaces.
            char size[32];
            EXPECT_EQ("{16, 16} - " + QString::fromUtf8(SizeToFormattedString(uint64_t(tiny.size()), size))
                                          .replace(' ', QChar::Nbsp),
                      cell->title());
            // The stored file holds the bytes exactly as served; the scaled thumbnail is for the
            // grid and is not what ends up on disk.
            EXPECT_EQ(tiny, FileBytes(cell->getFilePath()));
        }
    }
    EXPECT_TRUE(window->temporaryImageFolder().endsWith("/Korvane/Artwork"));
    struct stat st {
    };
    ASSERT_EQ(0, stat(NativePathBytes(window->temporaryImageFolder()).constData(), &st));
    // The folder is open to its owner alone: the mask keeps the nine permission bits, and group
    // and others have none.
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    // Filter on (200 high, 100 wide): 300 x 150 goes, 150 x 300 stays; the grid was cleared.
    Serve("second", {{"wide2.png", ImageData(300, 150)}, {"tall2.png", ImageData(150, 300)}});
    window->filterImagesCheckBox()->setChecked(true);
    window->filterImagesHeightField()->setText("200");
    window->filterImagesWidthField()->setText("100");
    Search(*window, "second");
    cells = FilledCells(window->artworkMatrix());
    // 150 x 300 passes because 300 is at least 200 and 150 at least 100; 300 x 150 fails on its
    // height of 150. The four images of the first search are gone because the clear box is still
    // on.
    ASSERT_EQ(1, cells.size());
    EXPECT_TRUE(cells[0]->propertiesDictionary().value("URL").toString().endsWith("tall2.png"));
    EXPECT_EQ(1, window->totalImages());

    // Clear box off: the next search appends and keeps counting.
    Serve("third", {{"c.png", ImageData(20, 20)}, {"d.png", ImageData(30, 20)}});
    window->filterImagesCheckBox()->setChecked(false);
    window->clearArtworkOnNewSearchesCheckBox()->setChecked(false);
    Search(*window, "third");
    EXPECT_EQ(3, FilledCells(window->artworkMatrix()).size());
    // One image kept from the second search plus two new ones. The page count in the completion
    // line does not add up in the same way: it is 1 again.
    EXPECT_EQ(3, window->totalImages());
    EXPECT_EQ(Complete(1, 3, 0), window->searchStatusField()->text());

    // The history: newest first; with 11 items the last goes before the words are inserted.
    QComboBox* history = window->searchComboBox();
    EXPECT_EQ(QStringList({"third", "second", "first"}),
              QStringList({history->itemText(0), history->itemText(1), history->itemText(2)}));
    history->clear();
    for (int i = 0; i < 11; ++i)
        history->addItem(QStringLiteral("h%1").arg(i));
    Serve("fourth", {});
    Search(*window, "fourth");
    EXPECT_EQ(11, history->count());
    EXPECT_EQ("fourth", history->itemText(0));
    // Eleven items, h0 to h10, were there. h10 was dropped and "fourth" put in front, which moves
    // h9 to index 10 and leaves the count at 11.
    EXPECT_EQ("h9", history->itemText(10));
    EXPECT_EQ("fourth", history->currentText());

    // A site without an address: the search does not start, and names the setting it wants.
    const int requests = server.requests.size();
    window->searchWebTargetPopUp()->setCurrentIndex(1);
    window->startButtonClicked(nullptr);
    // The message is built from the error number and the localized name of the setting, so the
    // user learns which address to enter.
    EXPECT_EQ(LocalizedString("kArtworkSearchSiteNotSetKey")
                  .arg(kParamErr)
                  .arg(LocalizedString("kArtworkCatalogueBaseURL_us")),
              window->searchStatusField()->text());
    SaveScreenshot(window->window(), QStringLiteral("ArtworkSearchWindowController-StartFailed"));
    EXPECT_EQ(LocalizedString("kStartButtonTitle"), window->startButton()->text());
    EXPECT_EQ(11, history->count());

    // No words: nothing is asked.
    window->setSearchString("");
    window->startButtonClicked(nullptr);
    EXPECT_EQ(LocalizedString("kArtworkSearchNoStringErrorKey"), window->searchStatusField()->text());
    // Gives a request that was sent by mistake the time to reach the server; without this the
    // count below could be read too early.
    Settle();
    EXPECT_EQ(requests, server.requests.size());
    EXPECT_EQ(11, history->count());
}

// A site that cannot be reached, whether its name does not resolve or nobody listens at its port:
// the report says so in words.
TEST_F(ArtworkSearchTest, ASiteThatCannotBeReachedIsSaidSo)
{
    // Listening once makes the system pick a free port; after close() nobody answers there, so a
    // connection is refused. The port must be read before closing.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto window = OpenWindow();
    // Names ending in .invalid are reserved and never resolve, so the first address fails at the
    // name lookup and the second at the connection. Both must lead to the same wording.
    for (const QString& site :
         {QStringLiteral("http://nonexistent.invalid"), QStringLiteral("http://127.0.0.1:%1").arg(port)}) {
        SCOPED_TRACE(site.toStdString());
        UserDefaults::standardUserDefaults()->setObject(site, QString::fromLatin1(kArtworkRetailerBaseURLKey));
        Search(*window, QStringLiteral("covers"));
        const QString status = window->searchStatusField()->text();
        // The cause comes last in the status line, after a space, so the text in front of it may
        // change without affecting this check.
        EXPECT_TRUE(status.endsWith(QLatin1Char(' ') + LocalizedString("kStatusCauseServerUnreachableKey"))) << status;
        EXPECT_FALSE(status.contains(QLatin1String("Unknown error"))) << status;
    }
    SaveScreenshot(window->window(), QStringLiteral("ArtworkSearchWindowController-Unreachable"));
}

// Goes through the window as a user would: drawers, a plain click, a click with Alt, stopping a
// search that cannot end by itself, and closing and opening again.
TEST_F(ArtworkSearchTest, ClicksDrawersAndStopping)
{
    Serve("covers", {{"one.png", ImageData(64, 48, Qt::red)}, {"two.png", ImageData(48, 64, Qt::blue)}});
    auto window = OpenWindow();
    // Both drawers are opened first because the button check starts from a visible drawer, and the
    // state stored at closing is set from here on.
    window->previewDrawer()->show();
    window->changerDrawer()->show();
    // The drawer buttons follow the drawers, and open and close them.
    auto* previewButton = window->window()->findChild<QPushButton*>("buttonTogglePreviewDrawer");
    ASSERT_NE(nullptr, previewButton);
    EXPECT_TRUE(previewButton->isChecked());
    previewButton->click();
    EXPECT_TRUE(window->previewDrawer()->isHidden());
    previewButton->click();
    EXPECT_FALSE(window->previewDrawer()->isHidden());
    // No empty progress bar beside the status line while no search runs.
    EXPECT_TRUE(window->progressIndicator()->isHidden());
    Search(*window, "covers");
    EXPECT_TRUE(window->progressIndicator()->isHidden());
    ImageBrowserMatrix* matrix = window->artworkMatrix();
    ASSERT_EQ(2, FilledCells(matrix).size());

    // One click fills both drawers with the same file. The shown size is compared with that of the
    // stored file, so the drawer has to show the image itself and not a scaled thumbnail.
    ClickCell(matrix, 0, 0);
    const QString first = matrix->cellAtRow(0, 0)->getFilePath();
    EXPECT_EQ(first, window->previewImageView()->representedFilePath());
    EXPECT_EQ(first, window->changerImageView()->representedFilePath());
    EXPECT_EQ(QImage(first).size(), window->previewImageView()->image().size());
    EXPECT_TRUE(workspace.openedURLs.isEmpty());

    // Alt-click: the address opens, the drawers keep their image.
    ClickCell(matrix, 0, 1, Qt::AltModifier);
    // The address opened is that of the image on the server, not the path of the stored copy. The
    // plain click before opened nothing, so exactly one entry is expected.
    ASSERT_EQ(1, workspace.openedURLs.size());
    EXPECT_EQ(server.baseURL() + "/images/150x150/" +
                  QUrl(matrix->cellAtRow(0, 1)->propertiesDictionary().value("URL").toString()).fileName(),
              workspace.openedURLs[0].toString());
    EXPECT_EQ(first, window->previewImageView()->representedFilePath());
    EXPECT_EQ(first, window->changerImageView()->representedFilePath());
    window->setTargetFolder("/music/albums");
    SaveScreenshot(window->window(), QStringLiteral("ArtworkSearchWindowController"));

    // Stop: the downloads end, the button comes back with the completion report.
    QByteArray page = "<html>";
    for (int i = 0; i < 6; ++i) {
        const QString image = QStringLiteral("/images/150x150/slow%1.png").arg(i);
        page += "<img src=\"" + image.toUtf8() + "\">";
        // These answers never finish, which holds the search open for as long as the test needs
        // it. Had the images been served normally, the search might be over before the second
        // click, and that click would start a new one.
        server.answer(image, "", 200, LoopbackServer::Mode::Stall);
    }
    server.answer("/catalog/search-ng.gsp?search_constraint=4104&search_query=slow", page + "</html>");
    window->setSearchString("slow");
    window->startButtonClicked(nullptr);
    // Waits until the page has been read and an image download is really under way, so the stop
    // below has something to end. The downloader can be used without a null check because the
    // stalled answers keep the search alive.
    ASSERT_TRUE(WaitUntil([&] { return window->artworkDownloader()->activeArtworkDownloads() > 0; }));
    EXPECT_EQ(LocalizedString("kStopButtonTitle"), window->startButton()->text());
    EXPECT_TRUE(window->progressIndicator()->isVisible());
    window->startButtonClicked(nullptr);
    // Checked without waiting: stopping releases the downloader and resets the button within the
    // click itself.
    EXPECT_EQ(nullptr, window->artworkDownloader());
    EXPECT_TRUE(window->progressIndicator()->isHidden());
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_EQ(LocalizedString("kStartButtonTitle"), window->startButton()->text());
    // How far the search came before the stop is not fixed, so the text is compared just up to its
    // first place marker.
    EXPECT_TRUE(window->searchStatusField()->text().startsWith(
        LocalizedString("kArtworkSearchCompleteKey").section(QLatin1Char('%'), 0, 0)));

    // The drawers: the preview open and the changer closed at closing come back so, once.
    window->changerDrawer()->hide();
    window->close();
    // An open drawer is stored as 2, a closed one as 0.
    EXPECT_EQ(2, NSUserDefaultsExtensions::integerForKey(kArtworkSearchPreviewDrawerStateKey));
    EXPECT_EQ(0, NSUserDefaultsExtensions::integerForKey(kArtworkSearchFileChangerDrawerStateKey));
    auto again = OpenWindow();
    EXPECT_TRUE(again->previewDrawer()->isHidden());
    // The stored state is applied when the window becomes active, not when it is made, so the
    // drawer is still hidden before this call. The wait allows for it opening a little later.
    again->windowDidBecomeKey();
    EXPECT_TRUE(WaitUntil([&] { return !again->previewDrawer()->isHidden(); }));
    EXPECT_TRUE(again->changerDrawer()->isHidden());
    again->previewDrawer()->hide();
    // A second activation must not open a drawer the user has closed meanwhile. The events are
    // processed first so that an opening still queued would show.
    again->windowDidBecomeKey();
    QCoreApplication::processEvents();
    EXPECT_TRUE(again->previewDrawer()->isHidden());
    // The search words and their history come back too.
    EXPECT_EQ("slow", again->searchComboBox()->currentText());
    // The stopped search counts for the history too: "slow" is the newest entry and "covers" has
    // moved to second place.
    EXPECT_EQ("covers", again->searchComboBox()->itemText(1));
}

// Takes an image from the grid to the tags of two files of different formats, then reads the
// result back in two ways: with mutagen, and with the program's own MediaFileWrapper.
TEST_F(ArtworkSearchTest, AddToFilesGivesEveryFileTheShownImage)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    QTemporaryDir files;
    const QString folder = files.path();
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, folder + "/a.mp3"));
    ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::M4A, folder + "/b.m4a"));
    const QString audio = DecodedAudioMD5(folder + "/a.mp3");

    Serve("front", {{"front.png", ImageData(64, 48, Qt::darkGreen)}});
    auto window = OpenWindow();
    window->setTargetFolder(folder);

    // No image yet: nothing runs, nothing changes.
    window->addArtworkToFilesButtonClicked();
    EXPECT_EQ(LocalizedString("kFileProcessingFailedKey"), window->changerStatusField()->text());
    EXPECT_EQ(nullptr, window->completedFilesResultsWindow());
    EXPECT_TRUE(ReadTagsWithMutagen(folder + "/a.mp3").value("pictures").toList().isEmpty());

    Search(*window, "front");
    ClickCell(window->artworkMatrix(), 0, 0);
    ASSERT_TRUE(window->changerImageView()->hasImage());
    // The text of the refused try is still in the field. Without clearing it the wait below would
    // end at once, before the run has done anything.
    window->changerStatusField()->clear();
    window->addArtworkToFilesButtonClicked();
    ASSERT_TRUE(WaitUntil([&] { return !window->changerStatusField()->text().isEmpty(); }, kToolRunEndMilliseconds));
    EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(2).arg(0),
              window->changerStatusField()->text());

    // The tests look at the list through RecordingWindow, which keeps the title and rows it was
    // given. If the window were of another class the cast would give null and the test would end
    // here.
    auto* results = dynamic_cast<RecordingWindow*>(window->completedFilesResultsWindow().get());
    ASSERT_NE(nullptr, results);
    EXPECT_EQ(LocalizedString("kArtworkChangerResultsTitleKey"), results->title);
    EXPECT_EQ(2, results->rows.size());

    for (const char* name : {"a.mp3", "b.m4a"}) {
        const QString path = folder + "/" + name;
        const QVariantList pictures = ReadTagsWithMutagen(path).value("pictures").toList();
        ASSERT_EQ(1, pictures.size()) << name;
        EXPECT_EQ(3, pictures[0].toMap().value("type").toInt()) << name;
        EXPECT_EQ("image/jpeg", pictures[0].toMap().value("mime").toString()) << name;
        auto wrapper = MediaFileWrapper::mediaFileWithFileAtPath(path, false, nullptr);
        ASSERT_NE(nullptr, wrapper) << name;
        const QByteArray jpeg = wrapper->mediaFileDataForID(kMediaFileDataIDArtwork);
        // The image was served as a 64 x 48 PNG. It comes back as JPEG of the same size, so it is
        // converted but not scaled.
        EXPECT_EQ(QSize(64, 48), QImage::fromData(jpeg, "JPEG").size()) << name;
    }
    // Adding a picture rewrites the tag of the file; the decoded sound has to be the same as
    // before.
    EXPECT_EQ(audio, DecodedAudioMD5(folder + "/a.mp3"));
}

// Covers how downloaded images become files: through a whole search first, then by calling the
// naming and storing functions directly with awkward addresses.
TEST_F(ArtworkSearchTest, StoredImageFilesAreOwnAndPlain)
{
    // Two different images of one name: two files, two cells, each with its bytes.
    const QByteArray red = ImageData(20, 20, Qt::red), blue = ImageData(20, 20, Qt::blue);
    server.answer("/images/150x150/a/cover.png", red);
    server.answer("/images/150x150/b/cover.png", blue);
    server.answer("/catalog/search-ng.gsp?search_constraint=4104&search_query=same",
                  "<img src=\"/images/150x150/a/cover.png\"><img src=\"/images/150x150/b/cover.png\">");
    auto window = OpenWindow();
    Search(*window, "same");
    const QList<ImageBrowserButtonCell*> cells = FilledCells(window->artworkMatrix());
    ASSERT_EQ(2, cells.size());
    EXPECT_NE(cells[0]->getFilePath(), cells[1]->getFilePath());
    for (const ImageBrowserButtonCell* cell : cells) {
        // The colour is worked out from the address each cell carries, so the check holds
        // whichever of the two downloads ended first.
        const bool isRed = cell->propertiesDictionary().value("URL").toString().contains("/a/");
        EXPECT_EQ(isRed ? red : blue, FileBytes(cell->getFilePath()));
    }

    // The file names of addresses.
    const struct {
        const char* url;
        const char* name;
    } names[] = {
        {"http://h/a/cover.jpg", "cover.jpg"}, {"http://h/a/..", "image"},       {"http://h/a/.", "image"},
        {"http://h/a/", "image"},              {"http://h/.hidden.png", "hidden.png"},
        {"http://h/a%2F..%2Fx.png", "x.png"}, {"http://h/b%01c.png", "bc.png"},
    };
    // The name is what follows the last slash after decoding, so "a%2F..%2Fx.png" gives "x.png". A
    // leading dot and control characters are taken out, and where nothing usable remains, as for
    // "..", "." or an empty name, it becomes "image".
    for (const auto& c : names)
        EXPECT_EQ(QString::fromUtf8(c.name), ArtworkFileNameForURL(c.url)) << c.url;
    // 300 letters and ".png" make 304 bytes. The name is cut to 255 bytes, the usual limit of a
    // file name, and the cut is made before the extension, which leaves 251 letters.
    const QString longName = ArtworkFileNameForURL("http://h/" + QString(300, 'x') + ".png");
    EXPECT_EQ(255, longName.toUtf8().size());
    EXPECT_TRUE(longName.endsWith(".png"));

    // Stored inside the folder; the same bytes again use the same file; a planted link is left
    // alone and the bytes go beside it.
    QTemporaryDir outside;
    const QString folder = ArtworkSearchTemporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString dotDot = StoreArtworkData(red, "http://h/a/..", folder);
    EXPECT_EQ(folder + "/image", dotDot);
    // Another address, but the same name and the same bytes: the existing file is used again. With
    // other bytes a second file is made, as the two covers above show.
    EXPECT_EQ(dotDot, StoreArtworkData(red, "http://h/b/..", folder));
    const QString target = outside.filePath("target");
    // The link points to a file that does not exist, in a folder outside the artwork folder. It
    // must be there before the store call whose name it occupies.
    ASSERT_EQ(0, symlink(NativePathBytes(target).constData(), NativePathBytes(folder + "/planted.png").constData()));
    const QString planted = StoreArtworkData(blue, "http://h/planted.png", folder);
    // The number goes between the name and the extension, so the file keeps its ending.
    EXPECT_EQ(folder + "/planted#1.png", planted);
    EXPECT_EQ(blue, FileBytes(planted));
    // Writing through the link would have created this file, so its absence shows that the link
    // was not followed.
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A vector image that takes a long time to draw: 4000 x 4000 with translucent full-size shapes.
QByteArray SlowVectorImage()
{
    // The text stays tiny while the drawing is costly, so the effort lies in rendering and not in
    // the download.
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">";
    // Sixty rectangles, each turned by one degree more about the centre. Being translucent, none
    // hides those below it, so all have to be blended. The colour keeps six hex digits throughout:
    // the last one is 0x102030 + 59 * 997 = 0x1105F7.
    for (int i = 0; i < 60; ++i)
        svg += "<rect width=\"4000\" height=\"4000\" fill=\"#" + QByteArray::number(0x102030 + i * 997, 16) +
               "\" fill-opacity=\"0.3\" transform=\"rotate(" + QByteArray::number(i) + " 2000 2000)\"/>";
    return svg + "</svg>";
}

// A one-colour GIF (Qt writes none): each pixel a literal code, the code table cleared after every
// two so that the codes stay three bits wide.
QByteArray GifData(int width, int height)
{
    QByteArray gif("GIF89a");
    // GIF stores its 16-bit numbers with the low byte first; 300 would become 0x2C 0x01.
    auto word = [&](int value) { gif += char(value & 0xFF), gif += char(value >> 8); };
    word(width), word(height);
    // The lengths are given because the data contains zero bytes, at which a plain C string would
    // end.
    gif += QByteArray("\x80\x00\x00", 3) + QByteArray("\x20\x80\x60\xFF\xFF\xFF", 6); // two colours
    gif += ',', word(0), word(0), word(width), word(height), gif += char(0);
    QByteArray codes;
    uint32_t bits = 0;
    int count = 0;
    // Packs three-bit codes starting from the lowest bit. For 4, 0, 0 the count goes 3, 6, 9: at 9
    // the byte 0x04 is written and one bit stays for the next code.
    auto put = [&](uint32_t code) {
        bits |= code << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 0xFF);
    };
    // Each round writes the clear code 4 and two pixels of colour 0, so width times height should
    // be even; an odd product would give one pixel too many. For 40 x 30 there are 600 rounds.
    for (int pixel = 0; pixel < width * height; pixel += 2)
        put(4), put(0), put(0);
    // Code 5 ends the data. For 40 x 30 that makes 600 * 9 + 3 = 5403 bits, which is 675 whole
    // bytes and three bits left over; those go out in one last byte.
    put(5);
    if (count > 0)
        codes += char(bits & 0xFF);
    // The format states the code size of the pixels here, and the codes in the data start one bit
    // wider, hence the three bits used above.
    gif += char(2);
    // Image data is cut into blocks led by a one-byte length, so a block holds at most 255 bytes.
    // The 676 bytes of a 40 x 30 image become blocks of 255, 255 and 166.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    // An empty block ends the image data and the semicolon ends the file. The length 2 is needed
    // because the first byte is zero.
    return gif + QByteArray("\x00;", 2);
}

// A PNG whose header declares 60000 x 60000 pixels.
QByteArray HugeDeclaredImage()
{
    // Starts from a real 20 x 20 image and changes just its header, so the file stays small while
    // a decoder that believes the size would have to provide for 3.6 billion pixels.
    QByteArray png = ImageData(20, 20);
    // The IHDR chunk: length 8, type 12, width 16, height 20, its CRC 29 (over type and data).
    qToBigEndian<quint32>(60000, png.data() + 16);
    qToBigEndian<quint32>(60000, png.data() + 20);
    // The checksum covers 17 bytes from offset 12, four of type and thirteen of data, and is
    // stored right behind them at 29. It has to be computed after both sizes are written; with an
    // old checksum the image would be refused as damaged and not for its size.
    qToBigEndian<quint32>(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17), png.data() + 29);
    return png;
}

// What is shown must depend on the bytes alone. The table therefore gives vector images raster
// names and types, and raster images the name and type of a vector image; both the window and the
// sheet have to come to the same choice.
TEST_F(ArtworkSearchTest, OnlyRasterImagesAreDecodedWhateverTheirNameOrType)
{
    // Each image under a name and a type that claim something else.
    const struct {
        const char* name;
        QByteArray data;
        const char* type;
        bool shown;
    } images[] = {
        {"slow.jpg", SlowVectorImage(), "image/jpeg", false},
        {"plain.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"/>", "image/png", false},
        {"huge.png", HugeDeclaredImage(), "image/png", false},
        {"png.svg", ImageData(40, 30), "image/svg+xml", true},
        {"jpeg.svg", ImageBytes(40, 30, Qt::red, "JPEG"), "image/svg+xml", true},
        {"gif.svg", GifData(40, 30), "image/svg+xml", true},
        {"bmp.svg", ImageBytes(40, 30, Qt::blue, "BMP"), "image/svg+xml", true},
    };
    QByteArray page = "<html>";
    QStringList shown;
    for (const auto& image : images) {
        const QString target = QStringLiteral("/images/150x150/") + image.name;
        page += "<img src=\"" + target.toUtf8() + "\">";
        // The extra header line makes the server send the false type along with the image.
        server.answer(target, image.data, 200, LoopbackServer::Mode::Normal,
                      QByteArray("Content-Type: ") + image.type + "\r\n");
        if (image.shown)
            shown << image.name;
    }
    server.answer("/catalog/search-ng.gsp?search_constraint=4104&search_query=mixed", page + "</html>");
    // The sheet asks for albums and so uses another address than the window; both get the same
    // page.
    server.answer("/catalog/search-ng.gsp?search_constraint=ITEM_NAME.4104&search_query=mixed" + Rest(),
                  page + "</html>");
    const auto shownNames = [](const ImageBrowserMatrix* matrix) {
        QStringList names;
        for (const ImageBrowserButtonCell* cell : FilledCells(matrix))
            names << QUrl(cell->propertiesDictionary().value("URL").toString()).fileName();
        names.sort();
        return names;
    };
    shown.sort();
    // Runs the loop until `done`, and gives the longest time the loop was held at once.
    const auto longestHold = [](const std::function<bool()>& done) {
        qint64 longest = 0;
        QElapsedTimer tick;
        tick.start();
        EXPECT_TRUE(WaitUntil([&] {
            // The condition is called over and over while events are processed, so the time since
            // its last call is how long the work in between held the loop. Drawing the vector
            // image there would show up as one long gap.
            longest = std::max(longest, tick.restart());
            return done();
        }));
        return longest;
    };

    auto window = OpenWindow();
    window->setSearchString("mixed");
    window->startButtonClicked(nullptr);
    // The limit is in milliseconds and applies to the longest single gap, not to the whole search,
    // so a slow but responsive search still passes.
    EXPECT_LT(longestHold([&] { return !window->artworkDownloader(); }), 1000);
    EXPECT_EQ(shown, shownNames(window->artworkMatrix()));
    // Four images are shown. The three that were refused are not counted as errors.
    EXPECT_EQ(Complete(1, int(shown.size()), 0), window->searchStatusField()->text());

    // The sheet takes the same images.
    QWidget parent;
    parent.show();
    auto sheet = ArtworkSearchSheetWindowController::make();
    // No delegate and no method name: here just the sheet's grid matters, not what it hands back.
    sheet->beginSheetModalForWindow(&parent, "mixed", nullptr, nullptr);
    sheet->startSearch();
    EXPECT_LT(longestHold([&] { return !sheet->artworkDownloader(); }), 1000);
    EXPECT_EQ(shown, shownNames(sheet->artworkMatrix()));
    sheet->cancelButtonClicked();
}

// ---- the sheet ----

class SheetDelegate : public QObject
{
    Q_OBJECT

  public:
    // Q_INVOKABLE makes the method callable by its name, which is needed because the sheet
    // receives the receiver and the method as an object and a string.
    Q_INVOKABLE void artworkSelectionDidEnd(QObject* sheet, const QString& imagePath)
    {
        sheets << sheet;
        paths << imagePath;
    }
    // Every call is kept and not just the last, so the tests can also see that none came or how
    // many did.
    QList<QObject*> sheets;
    QStringList paths;
};

// Adds a visible parent window, a recording delegate and one sheet. The sheet is used for several
// rounds within a test, each begun with beginSheetModalForWindow and ended with OK or Cancel.
class ArtworkSearchSheetTest : public ArtworkSearchTest
{
  protected:
    void SetUp() override
    {
        ArtworkSearchTest::SetUp();
        parent.resize(400, 300);
        parent.show();
    }
    // Begins the sheet with the words and runs its search to the end.
    void BeginAndSearch(const QString& words)
    {
        // The search is started by hand here; beginning the sheet does not start one. The
        // assertions below end just this helper, not the test that called it.
        sheet->beginSheetModalForWindow(&parent, words, &delegate, "artworkSelectionDidEnd");
        sheet->startSearch();
        ASSERT_NE(nullptr, sheet->artworkDownloader());
        ASSERT_TRUE(WaitUntil([&] { return !sheet->artworkDownloader(); }));
    }
    // The request the sheet is expected to send. The words have to be given in their encoded form.
    static QString AlbumSearch(const QString& words)
    {
        return "/catalog/search-ng.gsp?search_constraint=ITEM_NAME.4104&search_query=" + words + Rest();
    }

    QWidget parent;
    SheetDelegate delegate;
    // Declared last and so destroyed first, while the parent window and the delegate it was given
    // still exist.
    std::shared_ptr<ArtworkSearchSheetWindowController> sheet = ArtworkSearchSheetWindowController::make();
};

// Checks the cleaning in three stages: the text placed in the field, the request that results, and
// the function that cuts out one bracketed part.
TEST_F(ArtworkSearchSheetTest, WordsAreCleanedAndEncoded)
{
    // Bracketed parts are cut out but the spaces around them stay, so "Night Train (Live) [Disc
    // 1]" ends in two spaces. At most two parts of each kind go: of (a) (b) (c) the last remains.
    // The ampersand becomes "and" in the request while the field still shows it.
    const struct {
        const char* given;
        const char* field;
        const char* sent; // as the request carries it
    } cases[] = {
        {"Night Train (Live) [Disc 1]", "Night Train  ", "Night+Train++"},
        {"A & B", "A & B", "A+and+B"},
        {"Lost (a) (b) (c)", "Lost   (c)", "Lost+++%2528c%2529"},
        {"a) b (c)", "a) b ", "a%2529+b+"},
        {"Say \"it's\" [x] [y] [z]", "Say \"it's\"   [z]", "Say+%2522it%2527s%2522+++%255Bz%255D"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that the comparison below also proves that just one request was
        // sent.
        server.requests.clear();
        sheet->beginSheetModalForWindow(&parent, QString::fromUtf8(c.given), nullptr, nullptr);
        EXPECT_EQ(QString::fromUtf8(c.field), sheet->searchTermsField()->text()) << c.given;
        sheet->startSearch();
        EXPECT_TRUE(WaitUntil([&] { return !sheet->artworkDownloader(); })) << c.given;
        EXPECT_EQ(QStringList{AlbumSearch(c.sent)}, server.requests) << c.given;
        // Ends this use of the sheet so that the next row can begin it anew with other words.
        sheet->cancelButtonClicked();
    }
    // The words the site reads keep "(c)" as "%28c%29".
    const QUrlQuery query(QUrl(AlbumSearch("Lost+++%2528c%2529")).query());
    // Brackets are encoded twice: "(" becomes %28 and its percent sign %25, which gives %2528. One
    // decoding therefore leaves %28. QUrlQuery does not turn plus signs into spaces, so that is
    // done by hand.
    EXPECT_EQ("Lost   %28c%29", query.queryItemValue("search_query", QUrl::FullyDecoded).replace('+', ' '));

    // The range is the position and length of what was cut. In "a (b) c" the bracket opens at 2
    // and closes at 4, giving {2, 3}. With start 3 the first bracket of "a (b) (c)" is passed
    // over. An empty end mark cuts to the end of the text, an empty start mark cuts from its
    // beginning.
    const struct {
        const char* string;
        int start;
        const char *open, *close, *result;
        std::pair<int, int> range;
    } removals[] = {
        {"", 0, "(", ")", "", {-1, -1}},
        {"a (b) c", 0, "(", ")", "a  c", {2, 3}},
        {"a (b) (c)", 3, "(", ")", "a (b) ", {6, 3}},
        {"a (b", 0, "(", ")", "a (b", {-1, -1}},
        {"a) (b", 0, "(", ")", "a) (b", {-1, -1}},
        {"x (b) c", 0, "(", "", "x ", {2, 5}},
        {"ab) c", 0, "", ")", " c", {0, 3}},
    };
    for (const auto& r : removals) {
        // Set to the value that is also expected when nothing is cut, so the function may either
        // write {-1, -1} or leave the range as it is.
        std::pair<int, int> range{-1, -1};
        EXPECT_EQ(QString::fromUtf8(r.result),
                  ArtworkSearchSheetWindowController::removeSubstringFromString(r.string, r.start, r.open, r.close,
                                                                               &range))
            << r.string;
        EXPECT_EQ(r.range, range) << r.string;
    }
}

// The sheet names the setting a site without an address wants, as the window does.
TEST_F(ArtworkSearchSheetTest, ASiteWithoutAnAddressNamesItsSetting)
{
    // An address with a scheme the search does not use is treated like a missing one, so the
    // search is refused before anything is sent.
    UserDefaults::standardUserDefaults()->setObject(QStringLiteral("ftp://127.0.0.1"),
                                                    QString::fromLatin1(kArtworkRetailerBaseURLKey));
    sheet->beginSheetModalForWindow(&parent, QStringLiteral("Night Train"), nullptr, nullptr);
    sheet->startSearch();
    EXPECT_EQ(
        LocalizedString("kArtworkSearchSiteNotSetKey").arg(kParamErr).arg(LocalizedString("kArtworkRetailerBaseURL")),
        sheet->statusField()->text());
    EXPECT_EQ(LocalizedString("kStartButtonTitle"), sheet->searchButton()->text());
    SaveScreenshot(sheet->window(), QStringLiteral("ArtworkSearchSheetWindowController-SiteWithoutAddress"));
    // Without this pause a request sent by mistake might not have arrived yet when the list is
    // checked.
    Settle();
    EXPECT_TRUE(server.requests.isEmpty());
    sheet->cancelButtonClicked();
}

// The sheet's report of a site whose name does not resolve says so in words too.
TEST_F(ArtworkSearchSheetTest, ASiteThatCannotBeReachedIsSaidSo)
{
    // Replaces the loopback address from SetUp, and must come before the search that
    // BeginAndSearch starts.
    UserDefaults::standardUserDefaults()->setObject(QStringLiteral("http://nonexistent.invalid"),
                                                    QString::fromLatin1(kArtworkRetailerBaseURLKey));
    BeginAndSearch("Night Train");
    const QString status = sheet->statusField()->text();
    EXPECT_TRUE(status.endsWith(QLatin1Char(' ') + LocalizedString("kStatusCauseServerUnreachableKey"))) << status;
    sheet->cancelButtonClicked();
}

// Runs the sheet through its possible endings one after another. The delegate's list grows to two
// entries and must stay there, since the later rounds either cancel or have nobody to tell.
TEST_F(ArtworkSearchSheetTest, OKHandsBackTheChosenImageAndCancelNothing)
{
    // The words are those left after cleaning, with a plus for each of the two spaces at the end.
    // With other words the server would have no page for this search.
    Serve("Night+Train++", {{"one.png", ImageData(50, 40, Qt::red)}, {"two.png", ImageData(40, 50, Qt::blue)},
                            {"three.png", ImageData(30, 30, Qt::green)}});
    BeginAndSearch("Night Train (Live) [Disc 1]");
    EXPECT_TRUE(sheet->isInUse());
    EXPECT_TRUE(sheet->progressIndicator()->isHidden());
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(&parent, sheet->window()->parentWidget());
    EXPECT_EQ(Complete(1, 3, 0), sheet->statusField()->text());
    // Three images in two columns take two rows, and the fourth cell stays empty.
    EXPECT_EQ(2, sheet->artworkMatrix()->numberOfColumns());
    EXPECT_EQ(2, sheet->artworkMatrix()->numberOfRows());
    // The button waits for a choice, although an image has already been found; the click below
    // enables it.
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    ClickCell(sheet->artworkMatrix(), 0, 1);
    const QString chosen = sheet->artworkMatrix()->cellAtRow(0, 1)->getFilePath();
    EXPECT_TRUE(chosen.startsWith(ArtworkSearchTemporaryFolder() + "/")) << chosen;
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    SaveScreenshot(sheet->window(), QStringLiteral("ArtworkSearchSheetWindowController"));

    sheet->okButtonClicked();
    // The delegate is told within the OK call, so no waiting is needed. It gets the path of the
    // stored file and the sheet itself.
    EXPECT_EQ(QStringList{chosen}, delegate.paths);
    EXPECT_EQ(QList<QObject*>{sheet.get()}, delegate.sheets);
    EXPECT_FALSE(sheet->isInUse());
    EXPECT_FALSE(sheet->window()->isVisible());
    // The sheet lets go of its parent when it closes, so it can be begun again on another window
    // and does not die with this one.
    EXPECT_EQ(nullptr, sheet->window()->parentWidget());

    // A second use, OK without a click: the first image again.
    sheet->beginSheetModalForWindow(&parent, "Night Train", &delegate, "artworkSelectionDidEnd");
    // Calls the action directly, so it does not depend on the button being enabled. The choice
    // from the first use is still held and is handed back again.
    sheet->okButtonClicked();
    EXPECT_EQ(QStringList({chosen, chosen}), delegate.paths);

    // Cancel after a click calls nothing.
    BeginAndSearch("Night Train (Live) [Disc 1]");
    ClickCell(sheet->artworkMatrix(), 0, 0);
    sheet->cancelButtonClicked();
    EXPECT_EQ(2, delegate.paths.size());
    EXPECT_FALSE(sheet->window()->isVisible());

    // A delegate without the method hears nothing; the sheet still closes.
    QObject mute;
    sheet->beginSheetModalForWindow(&parent, "x", &mute, "artworkSelectionDidEnd");
    sheet->okButtonClicked();
    EXPECT_FALSE(sheet->isInUse());

    // No window: nothing happens, and no search starts.
    server.requests.clear();
    // Without a parent the sheet does not come into use, and startSearch then does nothing either,
    // so neither a request nor a call to the delegate may follow.
    sheet->beginSheetModalForWindow(nullptr, "Night Train", &delegate, "artworkSelectionDidEnd");
    sheet->startSearch();
    EXPECT_FALSE(sheet->isInUse());
    Settle();
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(2, delegate.paths.size());

    // Stopped by OK during a search: the downloads go without a report, the counts stay those of
    // the last completed search.
    server.answer(AlbumSearch("slow"), "", 200, LoopbackServer::Mode::Stall);
    sheet->beginSheetModalForWindow(&parent, "slow", &delegate, "artworkSelectionDidEnd");
    // The progress bar shows while the search runs, and only then.
    EXPECT_TRUE(sheet->progressIndicator()->isHidden());
    sheet->startSearch();
    EXPECT_EQ(LocalizedString("kStopButtonTitle"), sheet->searchButton()->text());
    EXPECT_TRUE(sheet->progressIndicator()->isVisible());
    sheet->okButtonClicked();
    // OK ends the search before it returns, which is why the downloader, the progress bar and the
    // button are checked without waiting.
    EXPECT_EQ(nullptr, sheet->artworkDownloader());
    EXPECT_TRUE(sheet->progressIndicator()->isHidden());
    EXPECT_EQ(LocalizedString("kStartButtonTitle"), sheet->searchButton()->text());
    EXPECT_EQ(Complete(1, 0, 0), sheet->statusField()->text());
}

// Uses the sheet the way other windows do, through one function with a callback. Its controls are
// reached by object name, so those names have to be kept.
TEST_F(ArtworkSearchSheetTest, TheSharedSheetThroughTheHandler)
{
    // Must come first: the function below gets its window through the installed factories.
    InstallWindowFactories();
    Serve("Artist+Album", {{"one.png", ImageData(50, 40)}});
    QStringList handed;
    // Artist and album are joined by a space into one search, which the request carries as
    // "Artist+Album". The callback stores into a local list, so the list has to outlive the
    // sheet's use.
    BeginArtworkSearchSheetWithHandler(&parent, &parent, [&](const QString& path) { handed << path; },
                                       QStringLiteral("Artist"), QStringLiteral("Album"));
    auto* dialog = parent.findChild<QDialog*>("ArtworkSearchSheetWindowController");
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Qt::WindowModal, dialog->windowModality());
    auto* matrix = dialog->findChild<ImageBrowserMatrix*>("artworkMatrix");
    // Nobody clicks Search in this round. The search starts by itself, and the filled cell shows
    // that it has run.
    ASSERT_TRUE(WaitUntil([&] { return FilledCells(matrix).size() == 1; }));
    ClickCell(matrix, 0, 0);
    dialog->findChild<QPushButton*>("buttonOK")->click();
    // The callback has run by the time click() returns; an empty list would make the next line
    // fail on its first entry.
    ASSERT_EQ(1, handed.size());
    EXPECT_EQ(FilledCells(matrix)[0]->getFilePath(), handed[0]);

    // Searches in sheets that do not start by themselves wait for the Search button.
    NSUserDefaultsExtensions::setBool(false, kAutoStartSearchesInSheetsKey);
    server.requests.clear();
    BeginArtworkSearchSheetWithHandler(&parent, &parent, [&](const QString& path) { handed << path; },
                                       QStringLiteral("Artist"), QStringLiteral("Album"));
    Settle();
    EXPECT_TRUE(server.requests.isEmpty());
    // The dialog found in the first round is used again, so both rounds must share one sheet.
    dialog->findChild<QPushButton*>("buttonSearch")->click();
    // At least one and not exactly one, because the image of the page may already have been asked
    // for as well.
    EXPECT_TRUE(WaitUntil([&] { return server.requests.size() >= 1; }));
    dialog->findChild<QPushButton*>("buttonCancel")->click();
    // Cancel leaves the list at the one path from the first round, although a callback was given
    // this time too.
    EXPECT_EQ(1, handed.size());
}

} // namespace
} // namespace korvane::test

#include "ArtworkSearch_test.moc"
