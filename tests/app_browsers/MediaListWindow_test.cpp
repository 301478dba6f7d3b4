// The media list window: listing files on its worker, the columns and their hiding, sorting,
// removing rows, and writing edited cells into the files with the tag kinds the row chooses.
#include "BrowsersTestSupport.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "engine/EventLog.h"
#include "engine/ITunesRefresh.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/StatusNames.h"
#include "support/Files.h"
#include "support/SaveRefusals.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <utime.h>

using namespace korvane::test;

namespace
{

// The folder gets three MP3 files and three files of other kinds, so six entries must give three
// rows. Row numbers are checked against the row index, while names are gathered and sorted,
// because the test doesn't depend on the order in which the folder's files are read.
TEST_F(MediaListTest, AFolderListsOnlyItsAudioFilesNumberedInOrder)
{
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    QStringList made;
    for (const char* name : {"folder/a.mp3", "folder/b.mp3", "folder/c.mp3"})
        made << make(MediaKind::MP3v24, QLatin1String(name));
    // An empty path in the list means a file could not be made, and the test is then skipped
    // instead of failing on a machine without the encoder.
    if (made.contains(QString()))
        GTEST_SKIP() << "ffmpeg is needed";
    QFile::copy(QStringLiteral(":/korvane/korvane.svg"), path(QStringLiteral("folder/picture.svg")));
    QImage(8, 8, QImage::Format_RGB32).save(path(QStringLiteral("folder/cover.jpg")));
    QFile text(path(QStringLiteral("folder/notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    // A name that is no UTF-8 is listed by its own bytes.
    const QByteArray folderBytes = NativePathBytes(path(QStringLiteral("folder")));
    // The rename goes through the C call with raw bytes, as a lone 0xE9 followed by a dot is not
    // valid UTF-8. The folder's path is turned into native bytes first, so that both halves of
    // each name are bytes.
    ASSERT_EQ(0, ::rename((folderBytes + "/c.mp3").constData(), (folderBytes + "/caf\xe9.mp3").constData()));

    auto window = open();
    ASSERT_TRUE(list(window.get(), {path(QStringLiteral("folder"))}));
    ASSERT_EQ(3, window->getNumberOfEntries());
    QStringList names;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(row + 1, cell(window.get(), row, "number").toInt());
        names << cell(window.get(), row, "filenameonly").toString();
        EXPECT_EQ(QStringLiteral("MP3"), cell(window.get(), row, "filetype").toString());
        EXPECT_EQ(QStringLiteral("Test Artist"), cell(window.get(), row, "artist").toString());
        EXPECT_EQ(2001.0, cell(window.get(), row, "year").toDouble());
    }
    // Both lists are sorted before they are compared. The position of the renamed file therefore
    // doesn't matter, but its displayed text does.
    names.sort();
    // Shown with the byte that is not UTF-8 marked.
    QStringList expected{QStringLiteral("a.mp3"), QStringLiteral("b.mp3"),
                         PathDisplayText(PathFromNativeBytes(QByteArray("caf\xe9.mp3")))};
    expected.sort();
    EXPECT_EQ(expected, names);
    // A finished listing leaves no progress text behind in the window.
    EXPECT_TRUE(window->statusText().isEmpty());
}

// Add offers files and folders in one panel, several at once: a folder chosen with a file lists
// the folder's audio files, as a drop of the folder does, and the file.
TEST_F(MediaListTest, AddListsAFolderAndAFileChosenTogether)
{
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    const QStringList made{make(MediaKind::MP3v24, QStringLiteral("folder/a.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("folder/b.mp3")),
                           make(MediaKind::MP3v24, QStringLiteral("single.mp3"))};
    if (made.contains(QString()))
        GTEST_SKIP() << "ffmpeg is needed";
    // Returns the listed names sorted, so the comparisons below hold whatever order the worker
    // delivered the rows in.
    auto names = [](MediaListWindowController* window) {
        QStringList listed;
        for (int row = 0; row < window->getNumberOfEntries(); ++row)
            listed << cell(window, row, "filenameonly").toString();
        listed.sort();
        return listed;
    };

    auto window = open();
    ScriptedFileChooser chooser;
    // The answer has to be queued before the click, since the click is what asks the chooser. It
    // holds two paths in one answer: the folder, worth two rows, and the single file, worth one.
    chooser.addFilesAnswer({path(QStringLiteral("folder")), made[2]});
    auto* add = window->window()->findChild<QPushButton*>(QStringLiteral("addFilesButton"));
    ASSERT_TRUE(add);
    add->click();
    // The row count is part of the condition, so a window that is idle but has not listed the
    // files yet doesn't end the wait.
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy() && window->getNumberOfEntries() == 3; }));
    // Comparing with a list of one entry also checks that a single panel was asked for, not one
    // for files and another for folders.
    EXPECT_EQ(QStringList{QStringLiteral("files and folders several")}, chooser.kindsAsked());
    EXPECT_EQ((QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("single.mp3")}),
              names(window.get()));
    SaveScreenshot(window->window(), QStringLiteral("MediaListWindowController-AddFolderAndFile"));

    // The folder as a drop of it lists the same files.
    auto dropped = open();
    // A second window starts with an empty table, so the drop of the folder alone must give
    // exactly two rows.
    dropped->filesDropped({path(QStringLiteral("folder"))});
    ASSERT_TRUE(WaitUntil([&] { return !dropped->isBusy() && dropped->getNumberOfEntries() == 2; }));
    EXPECT_EQ((QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}), names(dropped.get()));
}

// Rows can be added one at a time with addFileResultToTableWithPath or as a batch with
// processFileArray. In both, the last argument says whether a path that is already listed may get
// another row.
TEST_F(MediaListTest, DuplicatesAreAddedOnlyWhenAllowedAndASecondListingBeeps)
{
    const QString song = make(MediaKind::MP3v24, QStringLiteral("song.mp3"));
    if (song.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    window->addFileResultToTableWithPath(song, true, false);
    // With the last argument false the path stays at one row, and with true below it gets a
    // second.
    window->addFileResultToTableWithPath(song, true, false);
    EXPECT_EQ(1, window->getNumberOfEntries());
    window->addFileResultToTableWithPath(song, true, true);
    EXPECT_EQ(2, window->getNumberOfEntries());
    // A path with no file behind it adds no row, even though duplicates are allowed in this call.
    window->addFileResultToTableWithPath(path(QStringLiteral("missing.mp3")), true, true);
    EXPECT_EQ(2, window->getNumberOfEntries());

    window->clearTable();
    EXPECT_EQ(0, window->getNumberOfEntries());
    // The beep counter keeps counting across the program, so the test remembers its value and
    // checks the difference.
    const int beeps = BeepCount();
    // The two calls follow each other with no wait between them, so the first listing is still
    // busy when the second arrives. The second costs one beep.
    window->processFileArray({song}, QString(), false);
    window->processFileArray({song}, QString(), false); // refused while the first runs
    EXPECT_EQ(beeps + 1, BeepCount());
    ASSERT_TRUE(WaitUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(1, window->getNumberOfEntries());
    // The same file is listed twice more once the window is idle: with false the count stays at 1,
    // with true it rises to 2.
    ASSERT_TRUE(list(window.get(), {song}, false));
    EXPECT_EQ(1, window->getNumberOfEntries());
    ASSERT_TRUE(list(window.get(), {song}, true));
    EXPECT_EQ(2, window->getNumberOfEntries());
}

// Each file is prepared through the media file library first and listed afterwards, so the cells
// show what was read back from the file. Rows 0 to 3 are the 2.3 file, the MP4 file, the file with
// zero values and the malformed one.
TEST_F(MediaListTest, RowsShowBPMTagVersionsTextsAndArtworkAsTheFilesHoldThem)
{
    const QString v23 = make(MediaKind::MP3v23, QStringLiteral("v23.mp3"));
    const QString mp4 = make(MediaKind::M4A, QStringLiteral("song.m4a"));
    const QString zero = make(MediaKind::MP3v24, QStringLiteral("zero.mp3"));
    const QString malformed = makeMalformedTextMP3(QStringLiteral("malformed.mp3"));
    if (v23.isEmpty() || mp4.isEmpty() || zero.isEmpty() || malformed.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    const QByteArray jpeg = JPEGOf(Qt::red);
    ASSERT_TRUE(change(
        v23,
        [&](MediaFileRef f) {
            // A tempo with a fraction shows that the cell keeps it: 120.5 stays 120.5, while the
            // whole 128.0 of the MP4 file is shown as 128 without decimals.
            MediaFileSetFloat(f, kMediaFileDataIDBPM, 120.5);
            MediaFileSetData(f, kMediaFileDataIDArtwork, jpeg.constData(), uint32_t(jpeg.size()));
        },
        kMediaFileUpdateID3v23 | kMediaFileUpdateID3v11));
    ASSERT_TRUE(change(
        mp4, [](MediaFileRef f) { MediaFileSetFloat(f, kMediaFileDataIDBPM, 128.0); }, 0));
    ASSERT_TRUE(change(
        zero,
        [](MediaFileRef f) {
            // A stored zero counts as no value for tempo and year, so both cells must be empty and
            // not read 0.
            MediaFileSetFloat(f, kMediaFileDataIDBPM, 0);
            MediaFileSetFloat(f, kMediaFileDataIDYear, 0);
        },
        kMediaFileUpdateID3v24));

    auto window = open();
    for (const QString& file : {v23, mp4, zero})
        window->addFileResultToTableWithPath(file, true, true);
    ASSERT_EQ(3, window->getNumberOfEntries());
    EXPECT_EQ(QStringLiteral("120.5"), cell(window.get(), 0, "bpm").toString());
    // The tag cells hold small codes and not version numbers. In the ID3v1 column 2 is version
    // 1.1, in the ID3v2 column 2 is 2.3 and 3 is 2.4, and 0 in either means the file has no such
    // tag, as for the MP4 row.
    EXPECT_EQ(2, cell(window.get(), 0, "ID3v1").toInt());
    EXPECT_EQ(2, cell(window.get(), 0, "ID3v2").toInt());
    EXPECT_EQ(QMetaType::QImage, cell(window.get(), 0, "image").typeId());
    EXPECT_FALSE(cell(window.get(), 0, "artwork").toString().isEmpty());
    EXPECT_EQ(QStringLiteral("128"), cell(window.get(), 1, "bpm").toString());
    EXPECT_EQ(QStringLiteral("MP4"), cell(window.get(), 1, "filetype").toString());
    EXPECT_EQ(0, cell(window.get(), 1, "ID3v1").toInt());
    EXPECT_EQ(0, cell(window.get(), 1, "ID3v2").toInt());
    EXPECT_EQ(QString(), cell(window.get(), 2, "bpm").toString());
    EXPECT_EQ(QString(), cell(window.get(), 2, "year").toString());
    EXPECT_EQ(3, cell(window.get(), 2, "ID3v2").toInt());
    // A text that cannot be decoded properly is shown as a question mark, and the file still gets
    // its row.
    window->addFileResultToTableWithPath(malformed, true, true);
    EXPECT_EQ(QStringLiteral("?"), cell(window.get(), 3, "composer").toString());

    // Removing the artwork elsewhere and telling the lists leaves no picture in the row.
    ASSERT_TRUE(change(
        v23, [](MediaFileRef f) { MediaFileRemoveData(f, kMediaFileDataIDArtwork); },
        kMediaFileUpdateID3v23 | kMediaFileUpdateID3v11));
    // The row is found by the path in the notification. Its cells are read straight after the post
    // with no wait, so the refresh has to be done by the time the call returns.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("kNotification_FileAtPathUpdatedKey"),
                                                              nullptr, {{QStringLiteral("path"), v23}});
    EXPECT_FALSE(cell(window.get(), 0, "image").isValid());
    EXPECT_EQ(QString(), cell(window.get(), 0, "artwork").toString());
}

// Rows keep the picture at the size the window shows it: row height when the picture column is
// shown, a small copy when it is hidden; the picture itself (its colours, its proportions) stays.
TEST_F(MediaListTest, RowsKeepThePictureAtTheSizeTheWindowShowsIt)
{
    const QString song = make(MediaKind::MP3v23, QStringLiteral("wide.mp3"));
    if (song.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    // The picture is twice as wide as high, so its width is the larger side and the kept height
    // must be half the kept width. One flat colour lets a single pixel in the middle stand for the
    // whole picture.
    const QByteArray jpeg = JPEGOf(Qt::blue, 600, 300);
    ASSERT_TRUE(change(
        song,
        [&](MediaFileRef f) { MediaFileSetData(f, kMediaFileDataIDArtwork, jpeg.constData(), uint32_t(jpeg.size())); },
        kMediaFileUpdateID3v23));

    struct Case {
        const char* what;
        bool shown;
        float rowHeight;
        int side; // the picture's larger side the row keeps
    };
    // A shown picture is expected two less than the row height, 38 for 40 and 498 for 500. A
    // hidden one is kept at 64 whatever the row height, which is why that case gives 0 and doesn't
    // set it.
    const Case cases[] = {
        {"column hidden", false, 0, 64},
        {"column shown, rows 40 high", true, 40, 38},
        {"column shown, rows 500 high", true, 500, 498},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key says not to show the column, hence the negation. Both settings are written
        // before the window opens.
        NSUserDefaultsExtensions::setBool(!c.shown, QStringLiteral("kDontShowColumnArtworkImageKey"));
        if (c.shown)
            NSUserDefaultsExtensions::setFloat(c.rowHeight, QStringLiteral("kArtworkRowHeightKey"));
        auto window = open();
        ASSERT_TRUE(list(window.get(), {song}));
        ASSERT_EQ(1, window->getNumberOfEntries());
        const QImage kept = cell(window.get(), 0, "image").value<QImage>();
        // A shown picture is kept in device pixels and capped at 512. At a ratio of 2, rows 40
        // high give 38 * 2 = 76 wide and 38 high, and rows 500 high give 996, cut to 512 by 256.
        // The hidden copy is not scaled by the ratio.
        const qreal ratio = std::max(window->tableView()->devicePixelRatioF(), qreal(1));
        EXPECT_EQ(std::min(512, int(std::ceil(c.side * (c.shown ? ratio : 1)))), kept.width());
        EXPECT_EQ(kept.width() / 2, kept.height());
        const QColor middle = kept.pixelColor(kept.width() / 2, kept.height() / 2);
        // JPEG is lossy, so the blue is checked with limits and not for an exact value.
        EXPECT_GT(middle.blue(), 200);
        EXPECT_LT(middle.red(), 60);
        window->close();
    }
    // Both settings are removed so that they don't outlive this test.
    NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("kDontShowColumnArtworkImageKey"));
    NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("kArtworkRowHeightKey"));
}

// Three settings are tried in turn: the defaults, the hiding keys set, and the picture column
// switched on. Each window is closed before the preferences change, and the next one is opened
// afterwards to pick them up.
TEST_F(MediaListTest, TheHidingKeysRemoveTheirColumnsAndThePictureColumnSetsTheRowHeight)
{
    {
        auto window = open();
        const QStringList shown = window->shownColumnIdentifiers();
        // By default the picture column is hidden, 22 others are shown and the rows are 18 high.
        EXPECT_FALSE(shown.contains(QStringLiteral("image")));
        EXPECT_EQ(22, shown.size());
        EXPECT_EQ(18, window->tableView()->verticalHeader()->defaultSectionSize());
        window->close();
    }
    // The first 21 default keys are the column hiding keys. With all of them true just the number
    // and the file type remain, the two columns that these keys don't hide.
    for (const QString& key : MediaListDefaultKeys().mid(0, 21))
        NSUserDefaultsExtensions::setBool(true, key);
    // Whatever the closed window stored under this key is dropped, so the next window's columns
    // follow from the hiding keys alone.
    NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("scrubber_autosave"));
    {
        auto window = open();
        EXPECT_EQ((QStringList{"number", "filetype"}), window->shownColumnIdentifiers());
        window->close();
    }
    for (const QString& key : MediaListDefaultKeys().mid(0, 21))
        NSUserDefaultsExtensions::removeObjectForKey(key);
    NSUserDefaultsExtensions::removeObjectForKey(QStringLiteral("scrubber_autosave"));
    // False on a key that means not to show the column makes the picture column visible. The row
    // height key then replaces the default height of 18 with 40.
    NSUserDefaultsExtensions::setBool(false, QStringLiteral("kDontShowColumnArtworkImageKey"));
    NSUserDefaultsExtensions::setFloat(40.0, QStringLiteral("kArtworkRowHeightKey"));
    auto window = open();
    EXPECT_TRUE(window->shownColumnIdentifiers().contains(QStringLiteral("image")));
    EXPECT_EQ(40, window->tableView()->verticalHeader()->defaultSectionSize());

    // A moved column is where it was when the window opens again.
    QHeaderView* header = window->tableView()->horizontalHeader();
    // moveSection works with visual positions, so the model's column for the year is first
    // translated through visualIndex. Position 1 is the second place from the left.
    header->moveSection(header->visualIndex(window->tableStorage()->columnOfIdentifier(QStringLiteral("year"))), 1);
    window->close();
    auto again = open();
    // shownColumnIdentifiers gives the columns in their visual order. The value call returns an
    // empty text if the list is too short, so the check then fails instead of reading past the
    // end.
    EXPECT_EQ(QStringLiteral("year"), again->shownColumnIdentifiers().value(1));
}

// The rows are put straight into the model, so this test needs no media files. The four rows are
// chosen with equal artists and equal albums, which makes the order within a tie visible.
TEST_F(MediaListTest, SortingFollowsTheClickedColumnsAndTheDefaultSortTheirOrder)
{
    auto window = open();
    ObjectTableDataSource* model = window->tableStorage();
    const char* artists[] = {"b", "a", "c", "a"};
    const char* albums[] = {"x", "y", "x", "x"};
    const char* types[] = {"MP3", "MP4", "MP3", "MP4"};
    for (int row = 0; row < 4; ++row) {
        // An index of -1 appends, so the new row's index equals the loop counter used in the calls
        // that follow.
        model->insertItem(-1);
        model->setItemObject(row + 1, row, QStringLiteral("number"));
        model->setItemObject(QString::fromLatin1(artists[row]), row, QStringLiteral("artist"));
        model->setItemObject(QString::fromLatin1(albums[row]), row, QStringLiteral("album"));
        model->setItemObject(QString::fromLatin1(types[row]), row, QStringLiteral("filetype"));
    }
    // Joins a column's values from top to bottom into one text, so a sort order can be compared as
    // a short word such as aabc.
    auto column = [&](const char* key) {
        QStringList values;
        for (const QVariant& value : window->getArrayOfObjectsFromColumnIdentifier(QLatin1String(key), false))
            values << value.toString();
        return values.join(QString());
    };
    // The first click sorts ascending and a second click on the same column turns the order round.
    // From b, a, c, a this gives aabc and then cbaa.
    window->tableViewDidClickTableColumn(QStringLiteral("artist"));
    EXPECT_EQ(QStringLiteral("aabc"), column("artist"));
    window->tableViewDidClickTableColumn(QStringLiteral("artist"));
    EXPECT_EQ(QStringLiteral("cbaa"), column("artist"));
    // Clicking another column makes it the main one and keeps the descending direction, while the
    // former main column sorts ascending within equal values. The single y row, with artist a,
    // comes first, then the three x rows with artists a, b and c, so the artist column reads aabc.
    window->tableViewDidClickTableColumn(QStringLiteral("album"));
    EXPECT_TRUE(window->sortState().descending);
    EXPECT_EQ(QStringLiteral("yxxx"), column("album"));
    EXPECT_EQ(QStringLiteral("aabc"), column("artist")); // artist ascending below the album
    // The direction carries over once more, so the numbers run from 4 down to 1 at the first click
    // on this column.
    window->tableViewDidClickTableColumn(QStringLiteral("number"));
    EXPECT_EQ(QStringLiteral("4321"), column("number"));

    // Artist left of filetype: filetype becomes the main column.
    auto fresh = open();
    ObjectTableDataSource* other = fresh->tableStorage();
    for (int row = 0; row < 4; ++row) {
        other->insertItem(-1);
        other->setItemObject(QString::fromLatin1(artists[row]), row, QStringLiteral("artist"));
        other->setItemObject(QString::fromLatin1(types[row]), row, QStringLiteral("filetype"));
    }
    QHeaderView* header = fresh->tableView()->horizontalHeader();
    // The move changes just the order in the header. The column's index in the model stays as it
    // was, so later lookups by identifier still find the same column.
    header->moveSection(header->visualIndex(other->columnOfIdentifier(QStringLiteral("artist"))), 0);
    fresh->doDefaultSorting();
    EXPECT_EQ(QStringLiteral("filetype"), fresh->sortState().main);
    EXPECT_EQ(QStringLiteral("artist"), fresh->sortState().sub1);

    // Mixed values: numbers before texts, "" as absent against a number, first when ascending.
    MediaListSort sort{QStringLiteral("v"), {}, {}, false};
    auto row = [](const QVariant& v) { return QVariantMap{{QStringLiteral("v"), v}}; };
    // A negative result puts the first row before the second and a positive one after it. The last
    // check passes a row without the key at all, which sorts like an empty value, before any text.
    EXPECT_LT(CompareMediaListRows(row(QString()), row(3.0), sort), 0);
    EXPECT_LT(CompareMediaListRows(row(3.0), row(QStringLiteral("a")), sort), 0);
    EXPECT_LT(CompareMediaListRows(row(QString()), row(QStringLiteral("a")), sort), 0);
    EXPECT_LT(CompareMediaListRows(row(QStringLiteral("A")), row(QStringLiteral("b")), sort), 0);
    EXPECT_GT(CompareMediaListRows(row(QStringLiteral("b")), QVariantMap(), sort), 0);
}

// The selection has a gap on purpose. Removing index 1 moves the later rows up, so removing index
// 3 next without allowing for that would take /f4 and leave /f3. The expected rest is /f0, /f2 and
// /f4, numbered 1 to 3.
TEST_F(MediaListTest, DeletingRowsRenumbersTheRest)
{
    auto window = open();
    ObjectTableDataSource* model = window->tableStorage();
    for (int row = 0; row < 5; ++row) {
        model->insertItem(-1);
        model->setItemObject(row + 1, row, QStringLiteral("number"));
        model->setItemObject(QStringLiteral("/f%1").arg(row), row, QStringLiteral("filename"));
    }
    window->selectRows({1, 3});
    window->removeAllSelectedItemsFromList();
    ASSERT_EQ(3, window->getNumberOfEntries());
    QStringList left;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(row + 1, cell(window.get(), row, "number").toInt());
        left << cell(window.get(), row, "filename").toString();
    }
    EXPECT_EQ((QStringList{"/f0", "/f2", "/f4"}), left);
}

// The versions helper gives a pair of the ID3v1 and ID3v2 codes, the same codes as the cells show.
// The three files start as (0, 2), (2, 0) and no tag at all, and an ordinary edit must keep the
// first two as they are and give the third a 2.4 tag.
TEST_F(MediaListTest, EditedCellsKeepTheTagKindsTheRowShows)
{
    const QString v23 = make(MediaKind::MP3v23, QStringLiteral("v23.mp3"));
    const QString v11 = makeUntaggedMP3(QStringLiteral("v11.mp3"));
    const QString bare = makeUntaggedMP3(QStringLiteral("bare.mp3"));
    if (v23.isEmpty() || v11.isEmpty() || bare.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    // The track number matters here, because storing one is what sets ID3v1.1 apart from plain
    // ID3v1. The later check for minor version 1 relies on it.
    ASSERT_TRUE(change(
        v11,
        [](MediaFileRef f) {
            MediaFileSetString(f, kMediaFileDataIDArtist, "One");
            MediaFileSetInteger(f, kMediaFileDataIDTrackNumber, 4);
        },
        kMediaFileUpdateID3v11));
    // Confirms that the prepared file has an ID3v1.1 tag and no ID3v2 tag before the window reads
    // it.
    ASSERT_EQ((std::pair{2, 0}), versions(v11));

    auto window = open();
    for (const QString& file : {v23, v11, bare})
        window->addFileResultToTableWithPath(file, true, true);
    ASSERT_EQ(3, window->getNumberOfEntries());

    edit(window.get(), 0, "artist", QStringLiteral("Zweite Künstlerin"));
    EXPECT_EQ((std::pair{0, 2}), versions(v23));
    // A minor version of -1 means there is no ID3v1 tag, so the edit has not added one beside the
    // ID3v2 tag.
    EXPECT_EQ(-1, id3v1Minor(v23));
    // The file is read back with Mutagen, a separate tag library, so an error shared by this
    // program's own reader and writer would not go unnoticed.
    QVariantMap read = ReadTagsWithMutagen(v23);
    EXPECT_EQ(QStringLiteral("Zweite Künstlerin"), MutagenText(read, QStringLiteral("TPE1")));
    EXPECT_EQ((QVariantList{2, 3, 0}), read.value(QStringLiteral("id3version")).toList());
    EXPECT_EQ(QStringLiteral("Zweite Künstlerin"), cell(window.get(), 0, "artist").toString());

    edit(window.get(), 1, "title", QStringLiteral("Short"));
    EXPECT_EQ((std::pair{2, 0}), versions(v11));
    EXPECT_EQ(1, id3v1Minor(v11));
    EXPECT_EQ(QStringLiteral("Short"), cell(window.get(), 1, "title").toString());

    edit(window.get(), 2, "album", QStringLiteral("New"));
    // A file with no tag has no kind to keep, and the edit writes ID3v2.4 alone, code 3.
    EXPECT_EQ((std::pair{0, 3}), versions(bare));
    EXPECT_EQ((QVariantList{2, 4, 0}), ReadTagsWithMutagen(bare).value(QStringLiteral("id3version")).toList());

    // The tag-version cells add or change tag kinds.
    edit(window.get(), 0, "ID3v1", 2);
    // Setting the ID3v1 cell adds that tag and leaves the 2.3 tag in place, so (0, 2) becomes (2,
    // 2).
    EXPECT_EQ((std::pair{2, 2}), versions(v23));
    EXPECT_EQ(1, id3v1Minor(v23));
    edit(window.get(), 2, "ID3v2", 1);
    // Setting the ID3v2 cell changes the version of the existing tag from code 3 to code 1, and
    // the album typed earlier must survive the conversion.
    EXPECT_EQ((std::pair{0, 1}), versions(bare));
    EXPECT_EQ(QStringLiteral("New"), cell(window.get(), 2, "album").toString());

    // An edit ended with the same text still writes the file, with its kinds and values kept.
    utimbuf old{1000000000, 1000000000};
    // The modification time is set far into the past, so even a write within the same second as
    // the last one is seen as a later time.
    ASSERT_EQ(0, utime(v23.toUtf8().constData(), &old));
    // The digest covers the decoded audio and not the file's bytes, so it must stay the same
    // although the tags are written again.
    const QString before = DecodedAudioMD5(v23);
    edit(window.get(), 0, "artist", cell(window.get(), 0, "artist"));
    EXPECT_GT(QFileInfo(v23).lastModified().toSecsSinceEpoch(), 1000000000);
    EXPECT_EQ((std::pair{2, 2}), versions(v23));
    EXPECT_EQ(QStringLiteral("Zweite Künstlerin"), MutagenText(ReadTagsWithMutagen(v23), QStringLiteral("TPE1")));
    EXPECT_EQ(before, DecodedAudioMD5(v23));
}

// A Data Changer run over listed files (under the progress sheet, as the tool windows and the
// album browser run it) is read into the rows when it ends, so that a later cell edit writes the
// run's values back, not the old ones.
// Runs the tool under the progress sheet on the window, as the tool windows run theirs; true once
// the run ended.
bool RunUnderSheet(MediaListWindowController* window, const std::shared_ptr<MediaFileTool>& tool)
{
    bool ended = false;
    QObject delegate;
    // The call starts the run and returns, and the handler sets the flag when the run is over.
    // WaitUntil gives false if that doesn't happen within the time limit.
    MediaFileToolSheetWindowController::sheet()->beginSheetModalForWindow(
        window->window(), tool, nullptr, &delegate, [&ended](MediaFileToolSheetWindowController*) { ended = true; });
    return WaitUntil([&ended] { return ended; }, kToolRunEndMilliseconds);
}

// The run changes artist and album but not the title, and the edit afterwards changes just the
// title. The file must then hold all three new values, two from the run and one from the cell.
TEST_F(MediaListTest, RowsShowTheValuesOfAToolRunOnceItEnds)
{
    const QString a =
        make(MediaKind::MP3v24, QStringLiteral("a.mp3"), {{"artist", "Old"}, {"album", "Old Album"}, {"title", "A"}});
    const QString b =
        make(MediaKind::MP3v24, QStringLiteral("b.mp3"), {{"artist", "Old"}, {"album", "Old Album"}, {"title", "B"}});
    if (a.isEmpty() || b.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    ASSERT_TRUE(list(window.get(), {a, b}));
    ASSERT_EQ(2, window->getNumberOfEntries());
    // The order of the two rows is not assumed. The row of file a is found by its path, since the
    // later edit and the check of the file must concern the same one.
    const int rowA = cell(window.get(), 0, "filename").toString() == a ? 0 : 1;
    ASSERT_EQ(QStringLiteral("Old"), cell(window.get(), rowA, "artist").toString());

    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourcePathArray(QVariantList{a, b});
    preferences->addStringPropertyToChange(QStringLiteral("New Artist"), kMediaFileDataIDArtist);
    preferences->addStringPropertyToChange(QStringLiteral("New Album"), kMediaFileDataIDAlbum);
    auto tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(RunUnderSheet(window.get(), tool));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(QStringLiteral("New Artist"), cell(window.get(), row, "artist").toString());
        EXPECT_EQ(QStringLiteral("New Album"), cell(window.get(), row, "album").toString());
    }
    SaveScreenshot(window->window(), QStringLiteral("MediaListAfterToolRun"));

    // A later edit of another cell keeps the run's values in the file.
    edit(window.get(), rowA, "title", QStringLiteral("Edited"));
    const QVariantMap read = ReadTagsWithMutagen(a);
    EXPECT_EQ(QStringLiteral("Edited"), MutagenText(read, QStringLiteral("TIT2")));
    EXPECT_EQ(QStringLiteral("New Artist"), MutagenText(read, QStringLiteral("TPE1")));
    EXPECT_EQ(QStringLiteral("New Album"), MutagenText(read, QStringLiteral("TALB")));
}

// A row whose file was renamed behind the program's back: the edit is refused where the user
// sees and hears it, and the row never shows the value that was not written.
TEST_F(MediaListTest, AnEditOfARowWhoseFileMovedAwayIsRefusedVisibly)
{
    const QString song = make(MediaKind::MP3v24, QStringLiteral("song.mp3"), {{"artist", "Kept"}, {"title", "T"}});
    if (song.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    window->addFileResultToTableWithPath(song, true, true);
    ASSERT_EQ(QStringLiteral("Kept"), cell(window.get(), 0, "artist").toString());
    const QString moved = path(QStringLiteral("moved.mp3"));
    // The rename is made directly on the disk and tells the window nothing, so the row still holds
    // the old path when it is edited.
    ASSERT_EQ(0, std::rename(NativePathBytes(song).constData(), NativePathBytes(moved).constData()));
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    MediaFileRef none = nullptr;
    // The library is asked for the status it gives for the missing file, so the expected log line
    // is built from that status and not from a fixed number.
    const OSStatus status = MediaFileOpen(NativePathBytes(song).constData(), &none);
    ASSERT_NE(noErr, status);
    ResetApplicationEventLogForTesting();
    // A new log is installed just before the edit, so the count of error lines covers this edit
    // alone.
    InstallApplicationEventLog();
    const int beeps = BeepCount();
    edit(window.get(), 0, "artist", QStringLiteral("Never Written"));
    EXPECT_EQ(beeps + 1, BeepCount());
    const auto log = GetGlobalEventLog();
    ASSERT_TRUE(log);
    EXPECT_EQ(1, log->text().count(QStringLiteral("[MediaListWindowController] Error ("))) << log->text();
    EXPECT_TRUE(log->text().contains(QStringLiteral("[MediaListWindowController] Error (%1) opening to save: %2 %3")
                                         .arg(QString::fromStdString(StatusNameForMessage(status)), song,
                                              LocalizedString("kStatusCauseFileGoneKey"))))
        << log->text();
    ResetApplicationEventLogForTesting();
    SetGlobalEventLogAccessor({});

    // After the refusal the row has neither the typed artist nor the former one. Its file type
    // cell says that the file is missing, and its path is left as it was.
    EXPECT_EQ(QString(), cell(window.get(), 0, "artist").toString());
    EXPECT_EQ(LocalizedString("kMediaListFileMissingKey"), cell(window.get(), 0, "filetype").toString());
    EXPECT_EQ(song, cell(window.get(), 0, "filename").toString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(before, file.readAll());
    // The refused edit must not create a new file under the old name, and the moved file must be
    // the same byte for byte.
    EXPECT_FALSE(QFileInfo::exists(song));
}

// A row whose file a File Renamer run of this program renamed follows it to its new name, and
// a later edit writes the renamed file.
TEST_F(MediaListTest, RowsFollowAFileTheRenamerRenamed)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("src"))));
    const QString song =
        make(MediaKind::MP3v24, QStringLiteral("src/song.mp3"), {{"artist", "Old"}, {"title", "New Name"}});
    if (song.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    window->addFileResultToTableWithPath(song, true, true);
    ASSERT_EQ(1, window->getNumberOfEntries());

    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    // The renamer works on a whole folder, so the song has its own, and no other file of the test
    // can be renamed.
    preferences->setSourceFolderPath(path(QStringLiteral("src")));
    // The pattern %t takes the title from the tag, so song.mp3 with the title New Name becomes New
    // Name.mp3.
    preferences->setSearchExpressionString(QStringLiteral("%t"));
    preferences->setOptions(0);
    preferences->setLeadingZeroType(0);
    preferences->setExtensionHandlingType(2);
    auto tool = MediaFileToolRenamer::mediaFileToolWithPreferences(preferences, nullptr);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(RunUnderSheet(window.get(), tool));
    const QString renamed = path(QStringLiteral("src/New Name.mp3"));
    ASSERT_TRUE(QFileInfo::exists(renamed));
    // Both the full path and the short name must follow the rename. The edit below opens the file
    // through the row, so an old path there would make it fail.
    EXPECT_EQ(renamed, cell(window.get(), 0, "filename").toString());
    EXPECT_EQ(QStringLiteral("New Name.mp3"), cell(window.get(), 0, "filenameonly").toString());

    edit(window.get(), 0, "artist", QStringLiteral("After"));
    EXPECT_EQ(QStringLiteral("After"), MutagenText(ReadTagsWithMutagen(renamed), QStringLiteral("TPE1")));
    EXPECT_EQ(QStringLiteral("After"), cell(window.get(), 0, "artist").toString());
}

// The counter stands outside the test because the hook below is a lambda without captures, which
// can reach just variables of static duration.
int gPlayerRefreshes = 0;

// The first half edits a good file with two values of the refresh setting and counts the calls to
// the player hooks. The second half edits a file whose tag is cut short, where the write must be
// refused and logged once.
TEST_F(MediaListTest, EditsRefreshThePlayerOnlyWhenAskedAndARefusedWriteIsLoggedOnce)
{
    const QString song = make(MediaKind::MP3v24, QStringLiteral("song.mp3"));
    const QString malformed = makeTruncatedTagMP3(QStringLiteral("malformed.mp3"));
    if (song.isEmpty() || malformed.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    for (const QString& file : {song, malformed})
        window->addFileResultToTableWithPath(file, true, true);
    ASSERT_EQ(2, window->getNumberOfEntries());

    ITunesSetRefreshTrackHook([](const char*) { ++gPlayerRefreshes; });
    // With the setting at 2 an edit reaches each counting hook once, and with 1 it reaches
    // neither. Both counters start again at 0 in each round, so a call in the first round cannot
    // hide in the second.
    for (const int refresh : {2, 1}) {
        NSUserDefaultsExtensions::setInteger(refresh, QStringLiteral("kRefreshiTunesKey"));
        int panels = 0;
        gPlayerRefreshes = 0;
        SetITunesCacheHooks(
            {[] { return true; }, [] { return false; }, [&](const QString&, const QString&) { ++panels; }});
        // The album text differs between the rounds, so each edit types a new value.
        edit(window.get(), 0, "album", QStringLiteral("Album %1").arg(refresh));
        EXPECT_EQ(refresh == 2 ? 1 : 0, panels) << refresh;
        EXPECT_EQ(refresh == 2 ? 1 : 0, gPlayerRefreshes) << refresh;
    }
    ITunesSetRefreshTrackHook(nullptr);

    ResetApplicationEventLogForTesting();
    InstallApplicationEventLog();
    QFile file(malformed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // The refusal must leave the file's bytes untouched, put one error in the log and show what
    // the file holds in place of the typed text.
    edit(window.get(), 1, "artist", QStringLiteral("Refused"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(before, file.readAll());
    EXPECT_EQ(QString(), cell(window.get(), 1, "artist").toString()); // read again from the file
    const auto log = GetGlobalEventLog();
    ASSERT_TRUE(log);
    EXPECT_EQ(1, log->text().count(QStringLiteral("[MediaListWindowController] Error ("))) << log->text();
    // The log and its accessor are global, so they are cleared here to keep later tests from
    // writing into this one's log.
    ResetApplicationEventLogForTesting();
    SetGlobalEventLogAccessor({});
}

// An edit refused for each cause the file shows (no permission, a file that cannot be read, a
// read-only file system, an immutable file, an Ogg file removed, a folder that takes no new file
// for a grown tag; FLAC files among them) is logged with the cause in words, never a system error's
// text. The window opens the file anew to save, so a file cut since it was listed is found cut.
TEST_F(MediaListTest, ARefusedEditIsLoggedWithItsCauseInWords)
{
    for (const SaveRefusalCase& c : SaveRefusalCases()) {
        SCOPED_TRACE(c.what);
        // mkpath also succeeds when the folder already exists, so cases may share one.
        ASSERT_TRUE(QDir(dir_.path()).mkpath(c.folder));
        // The case decides the file's format, with an MP3 file tagged 2.4 when it names none of
        // the other three.
        const QString song = make(c.ogg()    ? MediaKind::Ogg
                                  : c.mp4()  ? MediaKind::M4A
                                  : c.flac() ? MediaKind::FLAC
                                             : MediaKind::MP3v24,
                                  QString::fromStdString(c.fileName()), {{"artist", "Kept"}});
        if (song.isEmpty())
            GTEST_SKIP() << "ffmpeg is needed";
        ASSERT_EQ("", c.ready(NativePathBytes(song).toStdString()));
        // The contents are read before the case is armed, because some cases make the file
        // unreadable or alter it.
        const std::string before = ReadFile(NativePathBytes(song).toStdString());
        auto window = open();
        // The row is read while the file is still in order, so the refusal comes from saving and
        // not from listing.
        window->addFileResultToTableWithPath(song, true, true);
        ResetApplicationEventLogForTesting();
        InstallApplicationEventLog();
        {
            // The scene lasts just for the edit. Leaving the block ends it before the log is
            // checked and the file is read again.
            SaveRefusalScene scene(NativePathBytes(dir_.path()).toStdString(), NativePathBytes(song).toStdString());
            // A machine may be unable to set up a case, and the reason is then printed. GTEST_SKIP
            // would end the whole test here, while continue leaves out this case alone.
            if (const std::string why = scene.arm(c.kind); !why.empty()) {
                std::cout << "[  SKIPPED ] " << c.what << ": " << why << std::endl;
                continue;
            }
            edit(window.get(), 0, "artist", QString::fromStdString(c.typed("Never Written")));
        }
        const auto log = GetGlobalEventLog();
        ASSERT_TRUE(log);
        const QString text = log->text();
        EXPECT_EQ(1, text.count(QStringLiteral("[MediaListWindowController] Error ("))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char(' ') + CauseSentence(
                                                         c, NativePathBytes(song).toStdString(),
                                                         [](const char* key) { return LocalizedString(key); }, true)))
            << text.toStdString();
        // This is how the C library words an error number it doesn't know, which is what would
        // appear if a status of the media library were passed off as a system error.
        EXPECT_FALSE(text.contains(QLatin1String("Unknown error"))) << text.toStdString();
        if (c.flac()) {
            EXPECT_EQ("", ChainStatusReadAsSystemError(text.toStdString())) << text.toStdString();
        }
        if (c.kind != SaveRefusalKind::kFileGone) {
            // The expected bytes come from the case, since arming can itself change the file, as
            // when it is cut. Where the file is gone there is nothing to compare.
            EXPECT_EQ(c.armed(before), ReadFile(NativePathBytes(song).toStdString())) << "the file is as it was";
        }
        ResetApplicationEventLogForTesting();
        SetGlobalEventLogAccessor({});
    }
}

// Rows 0, 1 and 2 are an MP3, an MP4 and an AIFF file. The first half types numbers into cells and
// reads the files back, and the second asks the model which cells can be edited for each type.
TEST_F(MediaListTest, NumberCellsAndTheEditingRulesByFileType)
{
    const QString mp3 = make(MediaKind::MP3v24, QStringLiteral("song.mp3"));
    const QString mp4 = make(MediaKind::M4A, QStringLiteral("song.m4a"));
    const QString aiff = make(MediaKind::AIFF, QStringLiteral("song.aif"));
    if (mp3.isEmpty() || mp4.isEmpty() || aiff.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    auto window = open();
    for (const QString& file : {mp3, mp4, aiff})
        window->addFileResultToTableWithPath(file, true, true);
    ASSERT_EQ(3, window->getNumberOfEntries());

    // Emptying the cell removes the year 2001 that the file was made with, both in the row and in
    // the file's TDRC frame.
    edit(window.get(), 0, "year", QString());
    EXPECT_EQ(QString(), cell(window.get(), 0, "year").toString());
    EXPECT_NE(QStringLiteral("2001"), MutagenText(ReadTagsWithMutagen(mp3), QStringLiteral("TDRC")));
    edit(window.get(), 0, "bpm", QStringLiteral("120.5"));
    EXPECT_EQ(QStringLiteral("120.5"), cell(window.get(), 0, "bpm").toString());
    // The MP4 tempo field holds whole numbers, so 120.5 is stored as 120, and the cell shows the
    // stored value and not the typed one. The same text in the MP3 row above keeps its fraction.
    edit(window.get(), 1, "bpm", QStringLiteral("120.5"));
    EXPECT_EQ(QStringLiteral("120"), cell(window.get(), 1, "bpm").toString());
    EXPECT_EQ(QStringLiteral("120"), MutagenText(ReadTagsWithMutagen(mp4), QStringLiteral("tmpo")));
    edit(window.get(), 1, "track", QStringLiteral("7"));
    EXPECT_EQ(7.0, cell(window.get(), 1, "track").toDouble());

    ObjectTableDataSource* model = window->tableStorage();
    // The column is looked up by identifier, so the checks don't depend on where a column stands
    // in the table.
    auto flags = [&](int row, const char* key) {
        return model->flags(model->index(row, model->columnOfIdentifier(QLatin1String(key))));
    };
    // A cell that makes no sense for a file type is disabled altogether. The season is open for
    // MP4 but not MP3, the grouping for MP3 but not AIFF, and the ID3 version is closed for MP4.
    EXPECT_FALSE(flags(0, "season") & Qt::ItemIsEnabled);
    EXPECT_TRUE(flags(1, "season") & Qt::ItemIsEditable);
    EXPECT_FALSE(flags(2, "grouping") & Qt::ItemIsEnabled);
    EXPECT_TRUE(flags(0, "grouping") & Qt::ItemIsEditable);
    EXPECT_FALSE(flags(1, "ID3v2") & Qt::ItemIsEnabled);
    EXPECT_TRUE(flags(0, "ID3v1") & Qt::ItemIsEditable);
    // These cells describe the file or the list and are not tag fields that can be typed in, so
    // they must refuse editing even in the MP3 row.
    for (const char* readOnly : {"filetype", "filename", "filenameonly", "number", "bitrate"})
        EXPECT_FALSE(flags(0, readOnly) & Qt::ItemIsEditable) << readOnly;
    EXPECT_TRUE(flags(0, "compilation") & Qt::ItemIsUserCheckable);
}

// The window is used through the ResultsWindow interface until the cast, as a caller that doesn't
// know the concrete type would use it.
TEST_F(MediaListTest, AsResultsWindowItIsMadeByTheRegistryAndTellsItsCloseDelegate)
{
    const QString song = make(MediaKind::MP3v24, QStringLiteral("song.mp3"));
    if (song.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    std::shared_ptr<ResultsWindow> results = WindowFactories::makeResultsWindow();
    ASSERT_TRUE(results);
    ResultsWindow* told = nullptr;
    results->setCloseDelegate([&](ResultsWindow* closed) { told = closed; });
    results->setWindowTitle(QStringLiteral("Data Changer Results"));
    // The same path is added twice with duplicates not allowed, so one entry is expected.
    results->addFileResultToTableWithPath(song, false, false);
    results->addFileResultToTableWithPath(song, false, false);
    results->refreshTableViewData();
    EXPECT_EQ(1, results->getNumberOfEntries());
    results->showWindow(nullptr);
    // The cast checks that the registry made a media list window, and it is needed to reach the
    // title and to close the window.
    auto* window = dynamic_cast<MediaListWindowController*>(results.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(QStringLiteral("Data Changer Results"), window->window()->windowTitle());
    window->close();
    // The shared pointer still holds the window after closing, so the address passed to the
    // delegate can be compared with it.
    EXPECT_EQ(results.get(), told);
}

// Saves a picture of the window with Japanese tags, a cover and one selected row. It checks little
// beyond the row count and that a picture was saved.
TEST_F(MediaListTest, Screenshot)
{
    const QString first = make(MediaKind::MP3v23, QStringLiteral("first.mp3"),
                               {{"title", "夜明けの歌"},
                                {"artist", "山田花子"},
                                {"album", "朝"},
                                {"track", "1/10"},
                                {"date", "2004"},
                                {"genre", "J-Pop"}});
    const QString second = make(MediaKind::M4A, QStringLiteral("second.m4a"));
    if (first.isEmpty() || second.isEmpty())
        GTEST_SKIP() << "ffmpeg is needed";
    const QByteArray jpeg = JPEGOf(QColor(40, 90, 160));
    ASSERT_TRUE(change(
        first,
        [&](MediaFileRef f) { MediaFileSetData(f, kMediaFileDataIDArtwork, jpeg.constData(), uint32_t(jpeg.size())); },
        kMediaFileUpdateID3v23));
    // The picture column is hidden by default, so it is switched on before the window opens to
    // have the cover in the screenshot.
    NSUserDefaultsExtensions::setBool(false, QStringLiteral("kDontShowColumnArtworkImageKey"));
    auto window = open();
    window->setWindowTitle(QStringLiteral("メディアリスト"));
    window->window()->resize(1100, 300);
    ASSERT_TRUE(list(window.get(), {first, second}));
    ASSERT_EQ(2, window->getNumberOfEntries());
    window->selectRows({0});
    EXPECT_FALSE(SaveScreenshot(window->window(), QStringLiteral("MediaListWindowController")).isEmpty());
}

} // namespace
