// The table model, the striped table and the file list: rows in and out, sorting, stripes on
// grabbed pixels, the list's adding rules, drops, removal, the selection veto and drags out.
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "desktop/FileChooser.h"
#include "desktop/FileListingTableView.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/xattr.h>

using korvane::test::SaveScreenshot;

namespace
{

// Each row takes its text from the loop counter, so row i holds "ri" under "name" and a test can
// tell afterwards which rows moved or left. insertItem(-1) appends and returns the new row's
// index, which setItemObject needs at once. The source is a child of parent, which deletes it, so
// callers keep only the bare pointer.
ObjectTableDataSource* MakeRows(int count, QObject* parent)
{
    auto* source = new ObjectTableDataSource(parent);
    source->setColumnIdentifiers({"name"});
    for (int i = 0; i < count; ++i)
        source->setItemObject(QString("r%1").arg(i), source->insertItem(-1), "name");
    return source;
}

QStringList Column(const ObjectTableDataSource& source, const QString& key)
{
    QStringList values;
    // Values are read in row order through toString(), so numbers come out as text too: a "number"
    // column of 1, 2, 3 compares equal to "1", "2", "3".
    for (int row = 0; row < source.count(); ++row)
        values.append(source.itemObject(row, key).toString());
    return values;
}

TEST(ObjectTableDataSource, InsertItemPlacesRowsAndHonoursTheLimit)
{
    QObject owner;
    // The limit is compared with the count before the insert, and only a table already over it
    // loses a row. With 4 rows and a limit of 3, r0 goes, the new row lands at index 3 and the
    // count is 4 again. With 3 rows and a limit of 3 nothing goes and the count rises to 4. A
    // limit of -1 means none.
    struct Case {
        int rows, maxItems, insertAt, expectedIndex, expectedCount;
        QString expectedFirst;
    } cases[] = {
        {0, -1, 0, 0, 1, ""},     // 0 on an empty table appends
        {3, -1, 0, 0, 4, ""},     // 0 on a non-empty table goes to the top
        {3, -1, -1, 3, 4, "r0"},  // -1 appends
        {3, -1, 2, 2, 4, "r0"},   // 2 inserts at 2
        {4, 3, -1, 3, 4, "r1"},   // over the limit: row 0 leaves first
        {3, 3, -1, 3, 4, "r0"},   // at the limit: the table grows
    };
    for (const Case& c : cases) {
        ObjectTableDataSource* source = MakeRows(c.rows, &owner);
        // The limit is set after the rows are made; set earlier, it would already act on the
        // inserts in MakeRows and the over-the-limit case could not be built.
        source->setMaxItems(c.maxItems);
        EXPECT_EQ(source->insertItem(c.insertAt), c.expectedIndex) << c.rows << " " << c.insertAt;
        EXPECT_EQ(source->count(), c.expectedCount);
        EXPECT_EQ(source->itemObject(0, "name").toString(), c.expectedFirst);
    }
}

class RecordingDelegate : public ObjectTableDataSourceDelegate
{
  public:
    // The source learns from this value which callbacks the delegate handles, so a callback added
    // to this class also needs its flag here.
    unsigned respondsTo() const override { return kSetObjectValue; }
    void tableSetObjectValue(ObjectTableDataSource*, const QVariant& value, const QString&, int) override
    {
        edits.append(value);
    }
    // Kept in call order, so the size tells how many edits reached the delegate.
    QVariantList edits;
};

TEST(ObjectTableDataSource, ReadsFindsEditsAndImports)
{
    QObject owner;
    ObjectTableDataSource* source = MakeRows(3, &owner);
    // A key that no row holds gives an invalid variant, not an empty list, so callers can tell the
    // two apart.
    EXPECT_FALSE(source->getObjectsInColumnAsArray("missing").isValid());
    EXPECT_EQ(source->getObjectsInColumnAsArray("name").toList().size(), 3);
    EXPECT_EQ(source->findItemObjectRow(QString("r2"), "name"), 2);
    EXPECT_EQ(source->findItemObjectRow(QString("r9"), "name"), -1);

    RecordingDelegate delegate;
    source->setDelegate(&delegate);
    // One edit has two effects: the value is stored in the row and the delegate is told once. The
    // read-only case below checks that both stop together.
    EXPECT_TRUE(source->setData(source->index(1, 0), QString("edited")));
    EXPECT_EQ(source->itemObject(1, "name").toString(), "edited");
    EXPECT_EQ(delegate.edits.size(), 1);
    source->setReadOnly(true);
    // The return value is not checked; what counts is that the stored text stays "edited" and the
    // delegate's count stays at 1.
    source->setData(source->index(1, 0), QString("again"));
    EXPECT_EQ(source->itemObject(1, "name").toString(), "edited");
    EXPECT_EQ(delegate.edits.size(), 1);
    // Valid rows are 0 to 2, so row 3 is one past the end. The write must not add a row. The
    // source is still read-only at this point.
    source->tableViewSetObjectValue(QString("past the end"), "name", 3);
    EXPECT_EQ(source->count(), 3);

    QTemporaryDir dir;
    const QString plist = dir.filePath("rows.plist");
    // Zero means success. The assert stops the test here, as the import checks below mean nothing
    // without the file.
    ASSERT_EQ(PropertyListWriteFile(plist, QVariantList{QVariantMap{{"name", "p1"}, {"n", 1}}, QVariantMap{{"name", "p2"}}}), 0);
    // Imported rows go after the three existing ones, even though the source is read-only: that
    // setting stops edits, not imports. The absent file adds nothing and leaves the rows alone.
    source->importFromPListFile(plist);
    source->importFromPListFile(dir.filePath("absent.plist"));
    EXPECT_EQ(Column(*source, "name").mid(3), (QStringList{"p1", "p2"}));
    // "n" was never among the column identifiers, yet its value is kept: a row stores whatever
    // keys the imported dictionary has. Row 3 is the first imported row.
    EXPECT_EQ(source->itemObject(3, "n").toInt(), 1);
}

TEST(ObjectTableDataSource, SortsComparableRowsAndLeavesTheRestInPlace)
{
    QObject owner;
    const QDateTime day(QDate(2020, 1, 1), QTime(0, 0));
    // The expected lists show that only rows comparable with each other trade places. In "other
    // kinds stay", the strings at rows 0 and 2 swap to "a" and "c", while 7 stays at row 1 and the
    // date at row 3. Capitals sort before small letters, so "C" precedes "a", and whole and
    // fractional numbers compare with each other. Dates keep their order, and when row 0 has no
    // value nothing moves.
    struct Case {
        const char* name;
        QVariantList values; // invalid = no value
        QVariantList expected;
    } cases[] = {
        {"strings", {"b", "C", "a"}, {"C", "a", "b"}},
        {"numbers", {3, 1.5, 2}, {1.5, 2, 3}},
        {"dates keep their order", {day.addDays(2), day, day.addDays(1)}, {day.addDays(2), day, day.addDays(1)}},
        {"rows without the key stay", {"c", QVariant(), "a", "b"}, {"a", QVariant(), "b", "c"}},
        {"other kinds stay", {"c", 7, "a", day}, {"a", 7, "c", day}},
        {"row 0 without the key: no sort", {QVariant(), "b", "a"}, {QVariant(), "b", "a"}},
    };
    for (const Case& c : cases) {
        ObjectTableDataSource source(&owner);
        for (const QVariant& value : c.values) {
            const int row = source.insertItem(-1);
            // An invalid value is skipped rather than stored, so the row truly lacks the key.
            if (value.isValid())
                source.setItemObject(value, row, "k");
        }
        source.sortDataByColumnIdentifier("k");
        for (int row = 0; row < source.count(); ++row)
            EXPECT_EQ(source.itemObject(row, "k"), c.expected[row]) << c.name << " row " << row;
    }

    // A large random table of mixed kinds: the strings come out ascending in their places.
    ObjectTableDataSource big(&owner);
    // The fixed seed gives the same table on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (int i = 0; i < 5000; ++i) {
        const int row = big.insertItem(-1);
        // The four outcomes are a numeric string, a number, a date and no value at all, so the
        // string rows end up scattered among rows that must not move.
        switch (random.bounded(4)) {
        case 0: big.setItemObject(QString::number(random.bounded(1000)), row, "k"); break;
        case 1: big.setItemObject(random.bounded(1000), row, "k"); break;
        case 2: big.setItemObject(day.addDays(random.bounded(100)), row, "k"); break;
        default: break;
        }
    }
    // Row 0 must hold a string, or the sort could take another kind or do nothing, as the case of
    // row 0 without the key shows. The random draw does not promise one.
    big.data()[0].insert("k", QString("500"));
    big.sortDataByColumnIdentifier("k");
    QString previous;
    for (int row = 0; row < big.count(); ++row) {
        const QVariant value = big.itemObject(row, "k");
        // Rows of other kinds are passed over, so each string is compared with the last string
        // above it, however many rows lie between.
        if (value.typeId() != QMetaType::QString)
            continue;
        // The comparison is by text, not by number: "10" comes before "9". Equal strings are
        // likely among so many rows, hence less-or-equal.
        EXPECT_LE(previous, value.toString());
        previous = value.toString();
    }
}

QRgb PixelAtRow(AlternatingTableView& view, int y)
{
    // The viewport is drawn into an image and sampled 3 pixels in from its right edge, clear of
    // the short row texts at the left. y is in viewport coordinates, the same that
    // rowViewportPosition returns.
    const QImage image = view.viewport()->grab().toImage();
    return image.pixel(image.width() - 3, y);
}

TEST(AlternatingTableView, StripesRowsAndTheAreaBelowAndShowsTheOverlay)
{
    AlternatingTableView view;
    ObjectTableDataSource* source = MakeRows(3, &view);
    view.setModel(source);
    view.resize(300, 200);
    view.show();
    const QRgb even = AlternatingTableView::evenRowColor().rgb();
    const QRgb odd = AlternatingTableView::oddRowColor().rgb();
    // Adding half the row height puts each sample in the middle of a stripe, away from any line at
    // a row's edge.
    const int h = view.rowHeight(0);
    EXPECT_EQ(PixelAtRow(view, view.rowViewportPosition(0) + h / 2), even);
    EXPECT_EQ(PixelAtRow(view, view.rowViewportPosition(1) + h / 2), odd);
    EXPECT_EQ(PixelAtRow(view, view.rowViewportPosition(2) + h / 2), even);
    // Below the last row (2, even) the stripes go on: white, then pale blue.
    const int below = view.rowViewportPosition(2) + h;
    // The area below counts on from the last row: it would start with row 3, so odd, and then row
    // 4, so even.
    EXPECT_EQ(PixelAtRow(view, below + h / 2), odd);
    EXPECT_EQ(PixelAtRow(view, below + h + h / 2), even);
    source->removeItem(2); // last row now odd: the stripe under it is pale blue
    // With row 2 gone, the strip under row 1 stands where row 2 was and takes the even colour, so
    // the stripes follow the current row count.
    EXPECT_EQ(PixelAtRow(view, view.rowViewportPosition(1) + h + h / 2), even);
    SaveScreenshot(&view, "AlternatingTableView");

    AlternatingTableView empty;
    empty.setModel(new ObjectTableDataSource(&empty));
    empty.resize(300, 200);
    // The view is never shown, as grab() renders a hidden widget too. Only the overlay text
    // changes between the two images, so any difference comes from it.
    const QImage before = empty.viewport()->grab().toImage();
    empty.setOverlayText("Drop files here");
    const QImage after = empty.viewport()->grab().toImage();
    EXPECT_NE(before, after);
}

TEST(AlternatingTableView, DeleteKeysActOnlyWithoutModifiers)
{
    AlternatingTableView view;
    view.setModel(MakeRows(2, &view));
    int deletes = 0;
    view.setDeleteAction([&] { ++deletes; });
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(deletes, 2);
    // With a modifier the base view leaves the action uncalled, so the count stays at 2. The file
    // list differs: there Shift+Delete does remove the selected rows, as KeysClicksVetoAndDragsOut
    // checks.
    QTest::keyClick(&view, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deletes, 2);
}

class FileListingTest : public ::testing::Test
{
  protected:
    QString make(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The parent folders are made first, since opening a file for writing does not create
        // them; make("folder/inner/c.mp3") relies on this.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // ASSERT_TRUE would not compile here, because it returns without a value and this method
        // returns a string. The file stays empty and is closed when file goes out of scope.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    QStringList names() const
    {
        QStringList result;
        for (const QString& path : list.arrayOfFilesInList())
            result.append(QFileInfo(path).fileName());
        return result;
    }
    // The caller owns the result, so the tests hold it in a unique_ptr: the drop methods are
    // handed a plain pointer and do not take it over.
    static QMimeData* Files(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    // Members are destroyed in reverse order, so the list goes before the folder that holds its
    // files is deleted.
    QTemporaryDir dir;
    FileListingTableView list;
};

TEST_F(FileListingTest, ExtensionsInvisiblesAndMissingPaths)
{
    list.setAcceptableFilesListString("mp3 m4a aac");
    // Matching ignores case, so x.MP3 passes. It is also looser than whole extensions: x.m4 passes
    // though only m4a is listed, and so does a name without an extension. x.ogg is the one
    // refused.
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {{"x.MP3", true}, {"x.m4", true}, {"x.ogg", false}, {"noextension", true}};
    for (const Case& c : cases)
        EXPECT_EQ(list.addPath(make(c.name)) >= 0, c.accepted) << c.name;
    list.removeAllFiles();

    const QString hidden = make(".hidden.mp3");
    const QString flagged = make("flagged.mp3");
    unsigned char finderInfo[32] = {};
    finderInfo[8] = 0x40; // Finder flags, big-endian: 0x4000 invisible
    // Not every file system takes user attributes. Where the call fails, flagged.mp3 is an
    // ordinary visible file, and the expected list below includes it instead of the test failing.
    const bool haveFlag = setxattr(NativePathBytes(flagged).constData(), "user.com.apple.FinderInfo", finderInfo,
                                   sizeof finderInfo, 0) == 0;
    const QStringList paths{make("shown.mp3"), dir.filePath("missing.mp3"), hidden, flagged};
    list.addPathsArray(paths);
    const QStringList expected = haveFlag ? QStringList{"shown.mp3"} : QStringList({"shown.mp3", "flagged.mp3"});
    EXPECT_EQ(names(), expected);
    list.removeAllFiles();
    list.setAllowInvisibles(true);
    // The same four paths again: both invisible files now pass, in the order given, but the
    // missing one is still refused, so the existence check does not depend on this setting.
    list.addPathsArray(paths);
    EXPECT_EQ(names(), (QStringList{"shown.mp3", ".hidden.mp3", "flagged.mp3"}));
}

TEST_F(FileListingTest, FoldersWithRecursionAddNestedFilesAtTheEnd)
{
    list.addPath(make("x.mp3"));
    const QString a = make("a.mp3"), z = make("z.mp3");
    make("folder/b.mp3");
    make("folder/inner/c.mp3");
    // Inserting at row 0 puts a and z above x and keeps their order. The refused folder between
    // them leaves no gap.
    list.addPathsArray({a, dir.filePath("folder"), z}, 0);
    EXPECT_EQ(names(), (QStringList{"a.mp3", "z.mp3", "x.mp3"})) << "folders are refused until accepted";
    list.removeAllFiles();
    list.addPath(make("x.mp3"));
    list.setAcceptsFolders(true, true);
    // Row 0 counts only for the paths named directly. The folder itself gets no row; its files b
    // and c, found at two depths, go after x at the end.
    list.addPathsArray({a, dir.filePath("folder"), z}, 0);
    EXPECT_EQ(names(), (QStringList{"a.mp3", "z.mp3", "x.mp3", "b.mp3", "c.mp3"}));
    list.removeAllFiles();
    // Without recursion the folder becomes a row of its own and its contents are not read.
    list.setAcceptsFolders(true, false);
    list.addPathsArray({dir.filePath("folder")});
    EXPECT_EQ(names(), QStringList{"folder"});
}

// The list's open panel offers what the list takes, files and folders in one panel when it takes
// both, and adds the chosen folder as a drop of it does.
TEST_F(FileListingTest, TheOpenPanelOffersWhatTheListTakes)
{
    const QString a = make("a.mp3");
    make("folder/b.mp3");
    struct Case {
        bool files, folders;
        const char* kind;
        QStringList listed; // after choosing a.mp3 and the folder
    } cases[] = {
        {true, false, "files several", {"a.mp3"}},
        {true, true, "files and folders several", {"a.mp3", "b.mp3"}},
        {false, true, "folders several", {"folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        list.removeAllFiles();
        list.setAcceptsFiles(c.files);
        list.setAcceptsFolders(c.folders, c.files); // a folder's files only where files are taken
        // A new chooser for each case keeps kindsAsked() down to the one question that case asked.
        // It must exist before addFiles() runs, since it gives the answer.
        ScriptedFileChooser chooser;
        // The answer holds a file and a folder in all cases, even when the panel asked for one
        // kind only, so the list's own rules must drop the other: the first case leaves just a.mp3
        // and the last just the folder.
        chooser.addFilesAnswer({a, dir.filePath("folder")});
        list.addFiles();
        EXPECT_EQ(chooser.kindsAsked(), QStringList{QString::fromLatin1(c.kind)});
        EXPECT_EQ(names(), c.listed);
    }
}

// The panel of files and folders: its Open takes a folder and a file selected together (Qt's own
// panel would enter the folder), or one folder alone.
TEST(FilesAndFoldersPanel, OpenTakesTheSelectedFoldersAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    QFile file(dir.filePath("song.mp3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the name on disk matters; the file stays empty.
    file.close();
    for (const QStringList& selected : {QStringList{"folder", "song.mp3"}, QStringList{"folder"}}) {
        SCOPED_TRACE(selected.join(", ").toStdString());
        FilesAndFoldersDialog dialog(nullptr, "Add", dir.path(), true);
        // The lookups of "listView" and "buttonBox" below reach into the widgets of Qt's own
        // dialog, which a native panel would not have.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        dialog.show();
        auto* view = dialog.findChild<QListView*>("listView");
        ASSERT_TRUE(view);
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        ASSERT_TRUE(model);
        // QFileSystemModel reads folders in the background, so the view may be empty at first.
        // Both entries, the folder and the song, must be listed before they can be selected.
        ASSERT_TRUE(WaitUntil([&] { return model->rowCount(view->rootIndex()) == 2; }));
        for (const QString& name : selected)
            view->selectionModel()->select(model->index(dir.filePath(name)),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The button is clicked rather than accept() called, so the test takes the same path as a
        // user.
        auto* open = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
        ASSERT_TRUE(open);
        EXPECT_TRUE(open->isEnabled());
        if (selected.size() == 2)
            SaveScreenshot(&dialog, "FilesAndFoldersDialog");
        open->click();
        EXPECT_EQ(QDialog::Accepted, dialog.result());
        QStringList chosen = dialog.chosenPaths();
        // Both lists are sorted because the order of the chosen paths is not part of what is
        // checked.
        chosen.sort();
        QStringList expected;
        for (const QString& name : selected)
            expected << dir.filePath(name);
        expected.sort();
        EXPECT_EQ(chosen, expected);
    }
}

TEST_F(FileListingTest, ReorderingDropsAndTrackLists)
{
    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths.append(make(QString("f%1.mp3").arg(i)));
    for (const QString& path : paths)
        list.addPath(path);
    // tableWriteRows hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> drag(list.tableWriteRows(list.dataSource(), {1, 2, 5}));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->urls().size(), 3);
    // Qt passes a drop between rows as a row number with an invalid parent, and a drop onto a row
    // as -1, -1 with that row as parent. Only the first form is accepted.
    EXPECT_TRUE(list.dataSource()->canDropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    EXPECT_FALSE(list.dataSource()->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, list.dataSource()->index(4, 0)));
    // Row 4 is counted before the dragged rows leave. f1 and f2 stand above it, so the block lands
    // at 4 - 2 = 2, after f0 and f3 and before f4. The moved rows stay together in their old order
    // and end up selected as 2, 3, 4, and the numbers are written anew: row 6 shows 7.
    EXPECT_TRUE(list.dataSource()->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    EXPECT_EQ(names(), (QStringList{"f0.mp3", "f3.mp3", "f1.mp3", "f2.mp3", "f5.mp3", "f4.mp3", "f6.mp3"}));
    EXPECT_EQ(list.getSelectedRowArray(), (QList<int>{2, 3, 4}));
    EXPECT_EQ(list.dataSource()->itemObject(6, "number").toInt(), 7);

    // Onto a row: a beep and no change.
    const int beeps = BeepCount();
    std::unique_ptr<QMimeData> outside(Files({make("new.mp3")}));
    EXPECT_FALSE(list.dataSource()->dropMimeData(outside.get(), Qt::CopyAction, -1, -1, list.dataSource()->index(1, 0)));
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(list.itemCount(), 7);

    // A track list dropped between rows is appended.
    QByteArray xml;
    // The smallest list the drop needs: a "Tracks" dictionary whose entries each carry a
    // "Location" with a file URL.
    const QVariantMap tracks{{"Tracks", QVariantMap{{"1", QVariantMap{{"Location", QUrl::fromLocalFile(make("track.m4a")).toString()}}}}}};
    ASSERT_EQ(PropertyListCopyXML(tracks, {}, &xml), 0);
    QMimeData trackList;
    trackList.setData(kITunesTracksMimeType, xml);
    // The drop names row 0, yet the track goes to the end, so the position is ignored for this
    // format.
    EXPECT_TRUE(list.dataSource()->dropMimeData(&trackList, Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(names().last(), "track.m4a");
}

TEST_F(FileListingTest, FirstDropIsSortedLaterOnesAppendUnlessKeptSorted)
{
    std::unique_ptr<QMimeData> first(Files({make("c.mp3"), make("A.mp3"), make("b.mp3")}));
    // The list is empty here, which is what makes this drop sort its files.
    EXPECT_TRUE(list.dataSource()->dropMimeData(first.get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(names(), (QStringList{"A.mp3", "b.mp3", "c.mp3"}));
    std::unique_ptr<QMimeData> later(Files({make("z.mp3"), make("a2.mp3")}));
    // z stays before a2: a later drop keeps the order it came in.
    list.dataSource()->dropMimeData(later.get(), Qt::CopyAction, 3, 0, {});
    EXPECT_EQ(names(), (QStringList{"A.mp3", "b.mp3", "c.mp3", "z.mp3", "a2.mp3"}));
    list.setKeepSortedWhenFileAdding(true);
    std::unique_ptr<QMimeData> sorted(Files({make("0.mp3")}));
    // Dropped at row 5, the end, the new file still moves to the top. The whole list is sorted,
    // not just the new file, as a2 also leaves its place after z.
    list.dataSource()->dropMimeData(sorted.get(), Qt::CopyAction, 5, 0, {});
    EXPECT_EQ(names(), (QStringList{"0.mp3", "A.mp3", "a2.mp3", "b.mp3", "c.mp3", "z.mp3"}));
}

TEST_F(FileListingTest, ReadingNumberingAndRemoving)
{
    const QString a = make("a.mp3"), b = make("b.mp3");
    // The same path may be listed more than once. Searches return the last match: a is at rows 0
    // and 2, and 2 is found.
    for (const QString& path : {a, b, a, b})
        list.addPath(path);
    EXPECT_EQ(list.getRowWithPath(a), 2);
    EXPECT_EQ(list.getRowWithFileName("b.mp3"), 3);
    EXPECT_EQ(list.getRowWithPath("/nowhere"), -1);
    // Rows run from 0 to 3, so 4 is past the end and gives a null string.
    EXPECT_TRUE(list.getFilePathAtRow(4).isNull());

    // The given labels are used up from the top, and rows beyond them get "-". An empty array
    // brings back plain counting from 1, seen after the next removal.
    list.setAllowedRowNumbersArray({"A", "B"});
    list.updateRowNumbers();
    EXPECT_EQ(Column(*list.dataSource(), "number"), (QStringList{"A", "B", "-", "-"}));
    list.setAllowedRowNumbersArray({});

    // One listed path removes one row, though a is listed twice, and the unlisted path is not
    // counted. The removal renumbers the rows itself; updateRowNumbers() is not called here.
    EXPECT_EQ(list.removeArrayOfFilesAtFullPaths({a, dir.filePath("unlisted.mp3")}), 1);
    EXPECT_EQ(list.itemCount(), 3);
    EXPECT_EQ(Column(*list.dataSource(), "number"), (QStringList{"1", "2", "3"}));
    // The extension is given without a dot and matched without regard to case.
    list.removeFilesWithExtension("MP3");
    EXPECT_EQ(list.itemCount(), 0);
}

class VetoTarget : public FileListingMessageTarget
{
  public:
    bool allowSelectionChange(FileListingTableView*) override { return allow; }
    void fileListContentsChanged(FileListingTableView*) override { ++contentsChanged; }
    // Starts out refusing, so a selection change passes only after a test sets this to true.
    bool allow = false;
    int contentsChanged = 0;
};

TEST_F(FileListingTest, KeysClicksVetoAndDragsOut)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        list.addPath(make(name));
    list.resize(300, 200);
    // Shown at a fixed size, so that the row positions used for the clicks below are real.
    list.show();
    list.selectRowsFromArray({1});
    // Removes the selected row b.mp3, though Shift is held.
    QTest::keyClick(&list, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(names(), (QStringList{"a.mp3", "c.mp3", "d.mp3"}));

    VetoTarget target;
    list.setMessageTarget(&target);
    // The target refuses from here on, so this selection of row 0 must outlast both the mouse
    // click and the Down key below.
    list.selectRowsFromArray({0});
    const QPoint row2(20, list.rowViewportPosition(2) + list.rowHeight(2) / 2);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(list.getSelectedRowArray(), QList<int>{0});
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.getSelectedRowArray(), QList<int>{0});
    target.allow = true;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(list.getSelectedRowArray(), QList<int>{2});

    list.addPathsArray({make("e.mp3")});
    // Adding by array reports one change. The total of 1 also shows that the clicks and keys
    // before it reported none.
    EXPECT_EQ(target.contentsChanged, 1);

    // A drag with no rows takes the row clicked last.
    const QPoint row1(20, list.rowViewportPosition(1) + list.rowHeight(1) / 2);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, row1);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, row1);
    // With the selection empty, the remembered click is the only source left for the row. The drag
    // then carries row 1's file and selects that row again.
    list.clearSelection();
    std::unique_ptr<QMimeData> drag(list.tableWriteRows(list.dataSource(), {}));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(list.getFilePathAtRow(1))});
    EXPECT_EQ(list.getSelectedRowArray(), QList<int>{1});
    // The target is a local and is destroyed before the fixture's list, so the list must let go of
    // it first.
    list.setMessageTarget(nullptr);
}

} // namespace
