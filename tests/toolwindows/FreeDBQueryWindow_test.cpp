// The CD-database tagger window against a loopback CD database: searching over result pages,
// looking up a disc, the case pop-up, numbering the files by the checked tracks, matching files
// to tracks by name, and writing the files (checked against mutagen); and a search of a server
// whose result pages never end, in a process of its own whose peak memory is measured.
#include "app/toolwindows/FreeDBQueryWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/GenreComboBox.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/StringRules.h"
#include "support/LoopbackHTTPServer.h"
#include "support/MediaMakers.h"
#include "support/ProcessMemory.h"
#include "toolwindows/ToolWindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace korvane::test
{
namespace
{

// Feeds the tagger window prepared replies from a local HTTP server and reads its tables, its
// status line and the tags it writes. Replies are looked up by request target, so the search text
// and the chosen criteria must produce precisely the targets registered here. Queries finish later
// than the call that starts them, so tests wait for the search button or the status line before
// reading anything. The last two tests belong together: one starts this program again with an
// environment variable set, and the other does its work only when it finds that variable.
const QString kFirstPage = QStringLiteral("/search.php?cmd=search&words=best&mode=&allcats=YES&grouping=none");

// Each disc appears as two links with the same address, a bold title and a Discid line, and still
// has to end up as one hit. The links are absolute, while the link to the next page is given as a
// bare path.
QByteArray HitsPage(const QString& base, const QList<std::pair<const char*, const char*>>& discs,
                    const QString& next = QString())
{
    QByteArray page = "<html><body><h2>Search results</h2>";
    // Tests for null and not for empty: leaving the argument out is what makes this the last page.
    if (!next.isNull())
        page += "<h2>Results found:</h2><br>\n<a href=\"" + next.toUtf8() + "\"><b> Get more search results</b></a>\n";
    for (const auto& [id, title] : discs) {
        const QByteArray link = base.toUtf8() + "/cd/rock/" + id;
        page += "<a href=\"" + link + "\"><b>" + QByteArray(title) + "</b></a><br>\n";
        page += "<a href=\"" + link + "\">Discid: rock / " + id + "</a><br>\n<hr size=\"1\">\n";
    }
    return page + "</body></html>\n";
}

// Track keys count from 0 and titles from 1, so two tracks give TTITLE0=song 1 and TTITLE1=song 2.
// DTITLE holds artist and album around the slash, and a line with a single dot ends the record.
QByteArray DiscRecord(int tracks)
{
    QByteArray record = "# xmcd\nDISCID=0a0b0c0d\nDTITLE=The Band / best of\nDYEAR=1999\nDGENRE=rock\n";
    for (int t = 0; t < tracks; ++t)
        record += "TTITLE" + QByteArray::number(t) + "=song " + QByteArray::number(t + 1) + "\n";
    return record + "EXTD=\n.\n";
}

class FreeDBQueryWindowTest : public ToolWindowShellTest
{
  protected:
    void SetUp() override
    {
        ToolWindowShellTest::SetUp();
        // Stored before any window is made. The trailing 0 belongs to the first entry of the
        // server pop-up, which OpenWindow selects, so queries go to the loopback server.
        UserDefaults::standardUserDefaults()->setObject(server.baseURL(), QStringLiteral("kCDDatabaseBaseURL0"));
        server.answer(kFirstPage, HitsPage(server.baseURL(), {{"0a0b0c0d", "The Band / best of"}, {"02", "B / 2"}},
                                           QStringLiteral("/search.php?page=2")));
        server.answer(QStringLiteral("/search.php?page=2"), HitsPage(server.baseURL(), {{"03", "C / 3"}}));
    }

    // The window restores its last controls, so the ones that affect requests and shown texts are
    // put into a known state. Item 0 of the criteria pop-up belongs to the target in kFirstPage,
    // and the two boxes would alter the titles the tests expect.
    std::shared_ptr<FreeDBQueryWindowController> OpenWindow()
    {
        auto window = FreeDBQueryWindowController::make();
        window->showWindow(nullptr);
        window->serverPopUp()->setCurrentIndex(0);
        window->criteriaPopUp()->setCurrentIndex(0);
        window->changeCaseCheckBox()->setChecked(false);
        window->removeSpaceCheckBox()->setChecked(false);
        return window;
    }
    // Searches for "best" and looks up the first hit, whose record has `tracks` tracks.
    void LookUpDisc(FreeDBQueryWindowController& window, int tracks)
    {
        // Registered before the row is selected, because selecting it is what sends the request.
        server.answer(QStringLiteral("/gnudb/rock/0a0b0c0d"), DiscRecord(tracks));
        window.searchField()->setText(QStringLiteral("best"));
        window.performQueryButtonClicked();
        // The button is disabled while a query runs, so being enabled again marks its end,
        // including the pages that follow the first.
        ASSERT_TRUE(WaitUntil([&] { return window.searchButton()->isEnabled(); }));
        // Selecting a hit starts the lookup and disables the button at once, so the next wait
        // cannot pass on the state left by the search.
        window.albumTable()->selectRow(0);
        ASSERT_TRUE(WaitUntil([&] { return window.searchButton()->isEnabled(); }));
        ASSERT_EQ(tracks, window.trackData()->count());
    }
    // Handles pending events first, so numbering that is still queued is done before the column is
    // read. A file without a track shows a dash.
    QStringList FileNumbers(FreeDBQueryWindowController& window)
    {
        QCoreApplication::processEvents();
        QStringList numbers;
        for (int row = 0; row < window.fileTable()->itemCount(); ++row)
            numbers << window.fileTable()->dataSource()->itemObject(row, QStringLiteral("number")).toString();
        return numbers;
    }

    // Each test has its own fixture and so its own server, whose request log starts out empty.
    LoopbackServer server;
};

TEST_F(FreeDBQueryWindowTest, SearchListsHitsAndLookupShowsTheDisc)
{
    auto window = OpenWindow();
    // An old text, so that the blank line after the lookup shows that the window cleared it.
    window->statusLine()->setText(QStringLiteral("old"));
    LookUpDisc(*window, 3);
    // The order matters: the second page is fetched as part of the search, before any disc. The
    // lookup goes to its own path built from category and id, not to the address in the hit's
    // link.
    EXPECT_EQ(QStringList({kFirstPage, "/search.php?page=2", "/gnudb/rock/0a0b0c0d"}), server.requests);
    ASSERT_EQ(3, window->albumData()->count());
    const QString title = QString::fromLatin1(kDiscTitleStringKey);
    EXPECT_EQ("C / 3", window->albumData()->itemObject(2, title).toString()); // pages appended in order
    // Every track starts out checked and numbered from 1, and each one gets the artist taken from
    // the disc's title line.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(1, window->trackData()->itemObject(row, "->").toInt());
        EXPECT_EQ(row + 1, window->trackData()->itemObject(row, "number").toInt());
        EXPECT_EQ(QStringLiteral("song %1").arg(row + 1), window->trackData()->itemObject(row, "track").toString());
        EXPECT_EQ("The Band", window->trackData()->itemObject(row, "artist").toString());
    }
    EXPECT_EQ("best of", window->albumField()->text());
    EXPECT_EQ("1999", window->yearField()->text());
    EXPECT_EQ("rock", window->genreComboBox()->currentText());
    EXPECT_EQ(QString(), window->statusLine()->text());

    // The case pop-up rewrites the shown texts only while its box is on.
    window->changeCasePopUp()->setCurrentIndex(0);
    // Called directly because choosing the item already shown need not send a signal. With the box
    // off the texts must stay as they are.
    window->popUpChangedCase();
    EXPECT_EQ("song 1", window->trackData()->itemObject(0, "track").toString());
    // Ticking the box applies the chosen case at once, without another call to the pop-up's
    // handler.
    window->changeCaseCheckBox()->setChecked(true);
    EXPECT_EQ("SONG 1", window->trackData()->itemObject(0, "track").toString());
    EXPECT_EQ("THE BAND", window->trackData()->itemObject(2, "artist").toString());
    EXPECT_EQ("BEST OF", window->albumField()->text());
    EXPECT_EQ("ROCK", window->genreComboBox()->currentText());
    EXPECT_EQ("1999", window->yearField()->text());
    window->changeCaseCheckBox()->setChecked(false);

    // Empty files are enough here, since they are only listed and not tagged.
    QTemporaryDir files;
    for (const char* name : {"01 song 1.mp3", "02 song 2.mp3"}) {
        QFile file(files.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    window->addFilesArrayToTable({files.path() + "/01 song 1.mp3", files.path() + "/02 song 2.mp3"});
    SaveScreenshot(window->window(), QStringLiteral("FreeDBQueryWindowController"));

    // No hit selected: the lookup cannot start.
    window->albumTable()->clearSelection();
    // Clearing the selection counts as a lookup request too. It fails on the spot, with nothing to
    // wait for, and the button stays usable.
    EXPECT_EQ(LocalizedString("kFreeDBSearchFailedKey").arg("kCommandErr"), window->statusLine()->text());
    EXPECT_TRUE(window->searchButton()->isEnabled());

    // A reply to a replaced query changes nothing: the stalled lookup is abandoned by a new search.
    server.answer(QStringLiteral("/gnudb/rock/03"), QByteArray(), 200, LoopbackServer::Mode::Stall);
    window->albumTable()->selectRow(2);
    // Makes sure that the stalled lookup is really under way; otherwise there would be nothing to
    // abandon.
    ASSERT_FALSE(window->searchButton()->isEnabled());
    // Shares ownership, so the old query outlives its replacement in the window and its delegate
    // can still be examined.
    const std::shared_ptr<FreeDBQuery> abandoned = window->query();
    window->performQueryButtonClicked();
    EXPECT_NE(abandoned, window->query());
    // Without a delegate a late reply has nobody to report to, which is what keeps it out of the
    // tables.
    EXPECT_EQ(nullptr, abandoned->delegate());
    ASSERT_TRUE(WaitUntil([&] { return window->searchButton()->isEnabled(); }));
    EXPECT_EQ(LocalizedString("kFreeDBRetrievalStatusDoneKey").arg(3), window->statusLine()->text());
}

// The files go in the wrong way round and one track has no file. Sorting must reorder the files by
// title and uncheck the track left over.
TEST_F(FreeDBQueryWindowTest, SmartSortLinesFilesUpWithTracks)
{
    QTemporaryDir files;
    const QString longWay = files.path() + "/02 - The Long Way.mp3";
    const QString intro = files.path() + "/01 - Intro.mp3";
    for (const QString& path : {longWay, intro}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto window = OpenWindow();
    window->addFilesArrayToTable({longWay, intro});
    for (const char* track : {"Intro", "Missing Song", "The Long Way"}) {
        // Rows are added straight to the table, so this test sends no request.
        const int row = window->trackData()->insertItem(window->trackData()->count());
        // Every track starts checked, so it has to be the sort that unchecks Missing Song.
        window->trackData()->setItemObject(1, row, "->");
        window->trackData()->setItemObject(row + 1, row, "number");
        window->trackData()->setItemObject(QString::fromLatin1(track), row, "track");
    }
    window->smartSort();
    EXPECT_EQ(QStringList({intro, longWay}), window->fileTable()->arrayOfFilesInList());
    // These rows count from 1: the first and third track stay checked, and the second file
    // therefore gets number 3.
    EXPECT_EQ(QVariantList({1, 3}), window->getRowsWithSelectedCheckBoxes());
    EXPECT_EQ(QStringList({"1", "3"}), FileNumbers(*window));
}

// A click on a header of the file table sorts the files by that column and numbers the rows anew,
// by the checked tracks when a disc is shown.
TEST_F(FreeDBQueryWindowTest, HeaderClickSortsTheFilesAndRenumbers)
{
    QTemporaryDir files;
    // Names and types are picked so that the orders differ. By name it is a, b, c; by type flac,
    // mp3, ogg it is c, b, a; neither equals the order in which the files are added.
    const QString c = files.path() + "/c song.flac", a = files.path() + "/a song.ogg", b = files.path() + "/b song.mp3";
    for (const QString& path : {c, a, b}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto window = OpenWindow();
    window->addFilesArrayToTable({c, a, b});
    ASSERT_EQ(QStringList({c, a, b}), window->fileTable()->arrayOfFilesInList());
    LookUpDisc(*window, 2);
    // The disc has two tracks, so the third file has no number.
    ASSERT_EQ(QStringList({"1", "2", "-"}), FileNumbers(*window));

    FileListingTableView* table = window->fileTable();
    QHeaderView* header = table->horizontalHeader();
    // The columns' titles, and file names on one line.
    QStringList headings;
    for (int column = 0; column < table->dataSource()->columnCount(); ++column)
        headings << table->dataSource()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"#", "File", "Kind"}));
    EXPECT_FALSE(table->wordWrap());
    // Sends a real mouse click to the middle of the column's header, so the header's own signals
    // are tested along with the sorting.
    auto clickHeader = [&](const char* identifier) {
        const int column = table->dataSource()->columnOfIdentifier(QString::fromLatin1(identifier));
        EXPECT_GE(column, 0) << identifier;
        // A hidden column has no width, and the click would land on its neighbour.
        EXPECT_FALSE(header->isSectionHidden(column)) << identifier;
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // The header is a scroll area, so its viewport receives the mouse events and the point is
        // in viewport coordinates.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    const struct {
        const char* column;
        QStringList order;
    } cases[] = {
        {"filename", {a, b, c}}, {"type", {c, b, a}}, // flac, mp3, ogg
    };
    for (const auto& k : cases) {
        clickHeader(k.column);
        EXPECT_EQ(k.order, table->arrayOfFilesInList()) << k.column;
        // Numbers belong to the rows and not to the files: after each sort the last row has the
        // dash, whichever file is there.
        EXPECT_EQ(QStringList({"1", "2", "-"}), FileNumbers(*window)) << k.column << ": renumbered";
    }
    SaveScreenshot(window->window(), QStringLiteral("FreeDBQueryWindowController-sorted"));
}

// Ten files meet a disc of twelve tracks with two unchecked, so ten tracks remain and each file
// gets one, in order.
TEST_F(FreeDBQueryWindowTest, UpdateWritesCheckedTracksInFileOrder)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    QTemporaryDir folder;
    QStringList paths;
    for (int i = 1; i <= 10; ++i) {
        // Padded to two digits, file01 to file10, so that order by name and order by number agree.
        paths << folder.path() + QStringLiteral("/file%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v23, paths.last(),
                                        {{"title", "old"}, {"artist", "old artist"}, {"track", "1"}}));
    }
    // Taken before the update and compared at the end, to show that rewriting the tags leaves the
    // audio as it was.
    const QString audio = DecodedAudioMD5(paths[0]);

    auto window = OpenWindow();
    window->addFilesArrayToTable(paths);
    LookUpDisc(*window, 12);
    // Rows count from 0, so these are tracks 3 and 7, the two numbers absent from the list below.
    for (int row : {2, 6})
        window->trackData()->setData(window->trackData()->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(QStringList({"1", "2", "4", "5", "6", "8", "9", "10", "11", "12"}), FileNumbers(*window));

    // Neither ID3 tag chosen: the files keep their tag versions. A year that is no number writes none.
    window->id3v1PopUp()->setCurrentIndex(0);
    window->id3v2PopUp()->setCurrentIndex(0);
    window->yearField()->setText(QStringLiteral("abc"));
    // The total is that of the disc, 12, and not the number of checked tracks or files.
    window->updateTotalTrackCountCheckBox()->setChecked(true);
    window->compilationPopUp()->setCurrentIndex(1);
    window->buttonClickedUpdateFilesWithCurrentTitleInfo();
    // Works as a signal because the lookup leaves the status line blank; a text appears when the
    // update is done.
    ASSERT_TRUE(WaitUntil([&] { return !window->statusLine()->text().isEmpty(); }));
    EXPECT_EQ(LocalizedString("kProcessingFilesXCompleteShowErrorsKey").arg(10).arg(0), window->statusLine()->text());

    // File positions count from 0. The third file gets track 4 because track 3 is unchecked, and
    // the tenth file gets track 12.
    const struct {
        int file;
        const char* title;
        const char* track;
    } expected[] = {{0, "song 1", "1/12"}, {2, "song 4", "4/12"}, {9, "song 12", "12/12"}};
    for (const auto& e : expected) {
        const QVariantMap read = ReadTagsWithMutagen(paths[e.file]);
        EXPECT_EQ(QVariantList({2, 3, 0}), read.value("id3version").toList()) << e.file;
        EXPECT_EQ(QString::fromLatin1(e.title), MutagenText(read, "TIT2")) << e.file;
        EXPECT_EQ(QString::fromLatin1(e.track), MutagenText(read, "TRCK")) << e.file;
        EXPECT_EQ("The Band", MutagenText(read, "TPE1")) << e.file;
        EXPECT_EQ("best of", MutagenText(read, "TALB")) << e.file;
        EXPECT_EQ("1", MutagenText(read, "TCMP")) << e.file;
        // Looks for both frames, as ID3v2.3 keeps the year in TYER and ID3v2.4 in TDRC.
        EXPECT_TRUE(MutagenText(read, "TYER").isNull() && MutagenText(read, "TDRC").isNull()) << e.file;
    }
    EXPECT_EQ(audio, DecodedAudioMD5(paths[0]));
}

// The third file has no track, so its title, artist and track number stay, yet it still receives
// what belongs to the whole disc, such as the album.
TEST_F(FreeDBQueryWindowTest, ExtraFilesKeepTheirTracksAndSettingsAreRestored)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "no ffmpeg or mutagen";
    QTemporaryDir folder;
    QStringList paths;
    for (int i = 1; i <= 3; ++i) {
        paths << folder.path() + QStringLiteral("/f%1.mp3").arg(i);
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, paths.last(),
                                        {{"title", "keep"}, {"artist", "kept"}, {"track", "7"}}));
    }
    auto window = OpenWindow();
    window->addFilesArrayToTable(paths);
    LookUpDisc(*window, 2);
    EXPECT_EQ(QStringList({"1", "2", "-"}), FileNumbers(*window));
    // The files start with ID3v2.4 tags, and the version read back below is 2.3.0, so this choice
    // converts even the file without a track.
    window->id3v2PopUp()->setCurrentIndex(2);
    window->buttonClickedUpdateFilesWithCurrentTitleInfo();
    ASSERT_TRUE(WaitUntil([&] { return !window->statusLine()->text().isEmpty(); }));
    const QVariantMap read = ReadTagsWithMutagen(paths[2]);
    EXPECT_EQ("keep", MutagenText(read, "TIT2"));
    EXPECT_EQ("kept", MutagenText(read, "TPE1"));
    EXPECT_EQ("7", MutagenText(read, "TRCK"));
    EXPECT_EQ("best of", MutagenText(read, "TALB"));
    EXPECT_EQ(QVariantList({2, 3, 0}), read.value("id3version").toList());

    // The auto-saved controls come back in a new window.
    window->criteriaPopUp()->setCurrentIndex(2);
    window->changeCaseCheckBox()->setChecked(true);
    window->serverPopUp()->setCurrentIndex(1);
    window->window()->close();
    QCoreApplication::processEvents();
    // Made directly and not through OpenWindow, which would overwrite the controls that are to be
    // checked.
    auto again = FreeDBQueryWindowController::make();
    again->showWindow(nullptr);
    EXPECT_EQ("best", again->searchField()->text());
    EXPECT_EQ(2, again->criteriaPopUp()->currentIndex());
    EXPECT_TRUE(again->changeCaseCheckBox()->isChecked());
    EXPECT_EQ(2, again->id3v2PopUp()->currentIndex());
    EXPECT_EQ(1, again->serverPopUp()->currentIndex());
}

// ---- a server whose result pages never end ----

// The hits per page of the case that runs in a process of its own.
constexpr char kEndlessPagesVariable[] = "KORVANE_FREEDB_ENDLESS_PAGES_HITS";
// More pages than a search follows, so that the search has to stop by itself before the chain runs
// out.
constexpr int kEndlessPages = 100;

using korvane::test::ProcessStatusKiB;

// Result page `n` of 100, each linking to the next and holding `hits` discs.
QByteArray EndlessPage(const QString& base, int n, int hits)
{
    QByteArray page = "<html><body><h2>Search results</h2>";
    // Only page 100 lacks the link to a next page.
    if (n < kEndlessPages)
        page += "<h2>Results found:</h2><br>\n<a href=\"/more.php?page=" + QByteArray::number(n + 1) +
                "\"><b> Get more search results</b></a>\n";
    // Every hit is the same disc. Repeats are counted like any others, so the number of rows
    // depends only on pages and hits.
    const QByteArray link = "<a href=\"" + base.toUtf8() + "/cd/rock/0a0b0c0d\">";
    const QByteArray hit =
        link + "<b>A / B</b></a><br>\n" + link + "Discid: rock / 0a0b0c0d</a><br>\n<hr size=\"1\">\n";
    // Reserves the final size, with 16 bytes to cover the closing tags, so a page of 16,000 hits
    // is not copied over and over while it grows.
    page.reserve(page.size() + hits * hit.size() + 16);
    for (int i = 0; i < hits; ++i)
        page += hit;
    return page + "</body></html>\n";
}

// The case itself, in the process made for it: a search of 100 chained pages ends at the bound of
// pages or of discs kept, and the status line says that the list is cut.
TEST_F(FreeDBQueryWindowTest, EndlessPagesCase)
{
    const char* variable = std::getenv(kEndlessPagesVariable);
    if (!variable)
        GTEST_SKIP() << "runs in the process SearchOfEndlessPagesEndsAtItsBound makes for it";
    // A runaway process ends the case before it takes the machine's memory.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, []() {
        // Both sides are in KiB, so the limit is 1 GiB. The timer checks every 20 ms, but only
        // while the event loop runs.
        if (ProcessStatusKiB("VmRSS") > 1024 * 1024) {
            ADD_FAILURE() << "resident memory passed 1 GiB";
            // _exit skips the normal shutdown, so buffered output has to be flushed here or the
            // reason would be lost. The code 3 makes the parent's check for 0 fail.
            fflush(nullptr);
            _exit(3);
        }
    });
    guard.start(20);
    const int hits = std::atoi(variable);
    const QString base = server.baseURL();
    server.answer(kFirstPage, EndlessPage(base, 1, hits));
    // A page above the reply limit would end the search for its size, and the bounds under test
    // would not be reached.
    ASSERT_LT(EndlessPage(base, 1, hits).size(), FreeDBQuery::kMaxReplySize);
    // Later pages are built when requested. The server lives in the process being measured, so
    // holding them all would add to the peak. The number after the prefix selects the page.
    server.bodyOnRequest = [base, hits](const QString& target) {
        const QString prefix = QStringLiteral("/more.php?page=");
        return target.startsWith(prefix) ? EndlessPage(base, target.mid(prefix.size()).toInt(), hits) : QByteArray();
    };
    auto window = OpenWindow();
    window->searchField()->setText(QStringLiteral("best"));
    window->performQueryButtonClicked();
    // Shorter than the parent's wait of 180 seconds, so a search that hangs is reported here
    // first.
    ASSERT_TRUE(WaitUntil([&] { return window->searchButton()->isEnabled(); }, 120000));
    // The division rounds up. With bounds of 50 pages and 10,000 discs, 10 hits would need 1000
    // pages, so 50 pages and 500 rows remain; with 16,000 hits it is 25999 / 16000 = 1 page, cut
    // to 10,000 rows.
    const int pages = std::min(FreeDBQuery::kMaxSearchPages, (FreeDBQuery::kMaxSearchDiscs + hits - 1) / hits);
    const int rows = std::min(FreeDBQuery::kMaxSearchDiscs, pages * hits);
    EXPECT_EQ(pages, server.requests.size());
    EXPECT_EQ(rows, window->albumData()->count());
    EXPECT_EQ(LocalizedString("kFreeDBRetrievalStatusCutKey").arg(rows), window->statusLine()->text());
    // Only the run with few hits makes the picture.
    if (hits < 100)
        SaveScreenshot(window->window(), QStringLiteral("FreeDBQueryWindowController-cut"));
    // VmHWM is the highest resident size so far, so reading it once at the end covers the whole
    // search.
    const long peak = ProcessStatusKiB("VmHWM");
    printf("peak resident memory with %d hits a page: %ld KiB\n", hits, peak);
    if (korvane::test::kCanMeasurePeakMemory) {
        EXPECT_LT(peak, 512 * 1024);
    }
}

// A server answering a search with 100 chained result pages: of few hits each, the search ends
// after 50 pages; of nearly 4 MiB each, it ends within the first page at 10,000 discs. Either way
// the window says that the list is cut, and its process stays under 512 MB.
TEST(FreeDBQueryWindowBounds, SearchOfEndlessPagesEndsAtItsBound)
{
    // The child is this same program, so this check keeps it from starting children of its own.
    if (std::getenv(kEndlessPagesVariable))
        GTEST_SKIP() << "the case's own process";
    // 10 hits a page reach the bound on pages, and 16,000 reach the bound on discs.
    for (const int hits : {10, 16000}) {
        SCOPED_TRACE(hits);
        QProcess child;
        // Starts from the current environment, so the child keeps the settings this process runs
        // with and gains just the one variable.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kEndlessPagesVariable), QString::number(hits));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter limits the child to the one case, and full output is requested because its
        // report is searched below.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=*.EndlessPagesCase"), QStringLiteral("--gtest_brief=0")});
        ASSERT_TRUE(child.waitForStarted(30000));
        const bool finished = child.waitForFinished(180000);
        // Read before the checks, so that a child that timed out still shows what it printed.
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // A skipped case also exits with 0 but is not counted as passed, so this line is what
        // proves that the case ran.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
} // namespace korvane::test
