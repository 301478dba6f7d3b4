// The folder tree: which entries it lists and in what order, when it reads folders, drops that
// set a new root, the hint over a near-empty tree and the metal header's titles.
#include "app/browsers/FileSystemOutline.h"
#include "engine/NativePaths.h"
#include "support/GuiHarness.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

using namespace korvane::test;

namespace
{

// The fixture builds a small folder tree in a temporary directory and runs the outline's data
// source and view against it. SetUp makes the entries and installs an observer that appends each
// folder read to reads_; show() then points the default root at a path and paints a view over it.
// The observer and the default root are static state shared by the whole process, so TearDown
// resets both. The tests go from single items up to the shown view: listing, reading, drops, the
// overlaid hint, and header titles.
class FileSystemOutlineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.filePath(QStringLiteral("tree"));
        QDir(root_).mkpath(QStringLiteral("a-folder/inner"));
        QDir(root_).mkpath(QStringLiteral("C-upper"));
        QDir(root_).mkpath(QStringLiteral(".dotdir"));
        QDir(root_).mkpath(QStringLiteral("unreadable"));
        for (const char* file : {"b.txt", ".hidden", "flagged", "a-folder/song.mp3"})
            touch(QLatin1String(file));
        QFile::link(root_ + QStringLiteral("/a-folder"), root_ + QStringLiteral("/link"));
        // Finder flags are bytes 8-9 of the Finder information; 0x4000 marks the item invisible.
        char finderInfo[32] = {};
        // Byte 8 is the high byte of the big-endian flag word, so 0x40 here and 0 in byte 9 give
        // 0x4000.
        finderInfo[8] = 0x40;
        // The outcome is stored, not asserted, because some file systems refuse user attributes;
        // the listing test skips itself in that case.
        flagged_ = setxattr(NativePathBytes(root_ + QStringLiteral("/flagged")).constData(),
                            "user.com.apple.FinderInfo", finderInfo, sizeof finderInfo, 0) == 0;
        // The callback captures this fixture, so it must be removed before the fixture is
        // destroyed.
        FileSystemItem::setFolderReadObserver([this](const QString& path) { reads_ << path; });
    }
    void TearDown() override
    {
        FileSystemItem::setFolderReadObserver({});
        OutlineViewFileSystemDataSource::setDefaultRootPathForTesting(QString());
        // Gives the owner access again before dir_ is destroyed, because QTemporaryDir then
        // deletes the tree and has to go through this folder.
        QFile::setPermissions(root_ + QStringLiteral("/unreadable"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The parent folder must already exist, since opening a file creates no folders; that is why
    // SetUp makes a-folder before a-folder/song.mp3.
    void touch(const QString& name) const
    {
        QFile file(root_ + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // For a file numberOfChildren() is -1, so the loop does not run and the list is empty, just as
    // for an empty folder.
    static QStringList names(FileSystemItem* item)
    {
        QStringList list;
        for (int i = 0; i < item->numberOfChildren(); ++i)
            list << item->childAtIndex(i)->relativePath();
        return list;
    }

    // A shown outline over the tree.
    struct Shown {
        // Declared before the view so that it is destroyed after it; the view never holds a model
        // that is already gone.
        OutlineViewFileSystemDataSource source;
        OutlineViewFileSystemView view;
    };
    std::unique_ptr<Shown> show(const QString& rootPath, const QString& overlay = QString())
    {
        // Has to come before the data source is made, which takes its root from this static value.
        OutlineViewFileSystemDataSource::setDefaultRootPathForTesting(rootPath);
        auto shown = std::make_unique<Shown>();
        shown->view.setModel(&shown->source);
        shown->view.setOverlayText(overlay);
        shown->view.resize(300, 240);
        shown->view.show();
        // Painting makes the view ask the model about its visible rows right away, so the folder
        // reads this causes are recorded when show() returns.
        shown->view.grab();
        return shown;
    }

    QTemporaryDir dir_;
    QString root_;
    bool flagged_ = false;
    // One entry per read, in order, so a folder that is read twice appears twice.
    QStringList reads_;
};

// How many pixels of the hint's dark grey the view shows.
int DarkGreyPixels(QWidget* view)
{
    // In this format each pixel is opaque 0xffRRGGBB, the same form QColor::rgb() gives, so the
    // two compare directly. Blended pixels at glyph edges do not match and are not counted.
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb grey = QColor(Qt::darkGray).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == grey;
    return count;
}

TEST_F(FileSystemOutlineTest, ListsVisibleEntriesInNameByteOrderAndTellsFoldersFromFiles)
{
    if (!flagged_)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    FileSystemItem root(root_, nullptr);
    // Upper case sorts first by byte value: 'C' is 0x43 and 'a' is 0x61. The two dot names and the
    // flagged file are left out.
    EXPECT_EQ((QStringList{"C-upper", "a-folder", "b.txt", "link", "unreadable"}), names(&root));

    struct Case {
        const char* name;
        int children; // -1: a file, which cannot expand
    };
    // C-upper gives 0 and b.txt gives -1, which keeps an empty folder apart from a file. The link
    // counts the two entries of its target.
    const Case cases[] = {{"C-upper", 0}, {"a-folder", 2}, {"b.txt", -1}, {"link", 2}};
    for (const Case& c : cases) {
        FileSystemItem* item = root.childAtIndex(int(names(&root).indexOf(QLatin1String(c.name))));
        ASSERT_NE(nullptr, item) << c.name;
        EXPECT_EQ(c.children, item->numberOfChildren()) << c.name;
        // The link keeps its own path here, not that of the folder it leads to.
        EXPECT_EQ(root_ + QLatin1Char('/') + QLatin1String(c.name), item->fullPath());
        EXPECT_EQ(&root, item->parent());
    }
    // Index 3 is the link in the order checked above.
    EXPECT_EQ((QStringList{"inner", "song.mp3"}), names(root.childAtIndex(3)));
    EXPECT_FALSE(FileSystemItem::fileIsVisible(root_ + QStringLiteral("/flagged")));
    // A path that does not exist is not reported as hidden; its absence shows in the child count
    // of -1 below.
    EXPECT_TRUE(FileSystemItem::fileIsVisible(root_ + QStringLiteral("/missing")));

    FileSystemItem missing(root_ + QStringLiteral("/missing"), nullptr);
    EXPECT_EQ(-1, missing.numberOfChildren());
}

TEST_F(FileSystemOutlineTest, AnUnreadableFolderIsExpandableAndEmpty)
{
    // Permission bits do not stop root, so the folder would still be readable.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads any folder";
    // An empty permission set removes all access, for the owner too.
    QFile::setPermissions(root_ + QStringLiteral("/unreadable"), QFileDevice::Permissions());
    FileSystemItem unreadable(root_ + QStringLiteral("/unreadable"), nullptr);
    EXPECT_EQ(0, unreadable.numberOfChildren());
}

TEST_F(FileSystemOutlineTest, EachFolderIsReadOnceWhenItsRowFirstShows)
{
    auto shown = show(root_);
    EXPECT_EQ(QStringList{root_}, reads_) << "the root's row shows; nothing below it is read";
    EXPECT_EQ(1, shown->view.numberOfRows());
    EXPECT_EQ(QFileInfo(root_).fileName(), shown->source.index(0, 0).data().toString());

    shown->view.expand(shown->source.index(0, 0));
    shown->view.grab();
    QStringList expected = {root_};
    // b.txt is in the list because asking a file for its children is reported to the observer as
    // well.
    for (const char* name : {"C-upper", "a-folder", "b.txt", "link", "unreadable"})
        expected << root_ + QLatin1Char('/') + QLatin1String(name);
    // Both lists are sorted since the test fixes which paths are read, not their order.
    QStringList sorted = reads_;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(expected, sorted) << "each row's own folder, and no level below";

    shown->view.collapse(shown->source.index(0, 0));
    shown->view.expand(shown->source.index(0, 0));
    shown->view.grab();
    // The count stays at six, the root and its five entries, so expanding again reads nothing.
    EXPECT_EQ(expected.size(), reads_.size()) << "read folders stay as they were";
}

TEST_F(FileSystemOutlineTest, ADropSetsTheFirstPathAsRootAndADropWithoutFilesIsIgnored)
{
    auto shown = show(root_);
    // Sends enter, move and drop to the viewport, where item views receive them, in the order of a
    // real drag. The events do not own the mime data, so it is deleted here.
    auto drop = [&](QMimeData* mime) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown->view.viewport(), &enter);
        QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown->view.viewport(), &move);
        EXPECT_TRUE(move.isAccepted());
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown->view.viewport(), &event);
        EXPECT_TRUE(event.isAccepted());
        delete mime;
        shown->view.grab();
    };
    auto* text = new QMimeData;
    text->setText(QStringLiteral("no files"));
    drop(text);
    // The text drop was accepted as an event, yet the root stays as it was.
    EXPECT_EQ(root_, shown->source.getRootItem()->fullPath());

    drop(FileUrlMimeData({root_ + QStringLiteral("/a-folder"), root_ + QStringLiteral("/C-upper")}));
    EXPECT_EQ(root_ + QStringLiteral("/a-folder"), shown->source.getRootItem()->fullPath());
    EXPECT_EQ(1, shown->source.rowCount());
    EXPECT_EQ(QStringLiteral("a-folder"), shown->source.index(0, 0).data().toString());
    EXPECT_TRUE(shown->source.hasChildren(shown->source.index(0, 0)));

    drop(FileUrlMimeData({root_ + QStringLiteral("/b.txt")}));
    EXPECT_EQ(1, shown->source.rowCount());
    EXPECT_FALSE(shown->source.hasChildren(shown->source.index(0, 0)));
    // Rows cannot be negative, so the model reports 0 for a file whose item says -1.
    EXPECT_EQ(0, shown->source.rowCount(shown->source.index(0, 0)));
}

TEST_F(FileSystemOutlineTest, TheHintShowsOverOneRowOnlyOnAWideEnoughOutline)
{
    const QString hint = QStringLiteral("Drag a folder here");
    auto shown = show(root_, hint);
    EXPECT_TRUE(shown->view.drawsOverlay());
    const int withHint = DarkGreyPixels(&shown->view);
    EXPECT_GT(withHint, 20);

    shown->view.expand(shown->source.index(0, 0));
    EXPECT_FALSE(shown->view.drawsOverlay());
    // Compares with a quarter of the earlier count instead of zero, which leaves room for other
    // drawing in the same grey.
    EXPECT_LT(DarkGreyPixels(&shown->view), withHint / 4);

    shown->view.setAlwaysDrawOverlay(true);
    EXPECT_TRUE(shown->view.drawsOverlay());
    // The forced overlay still obeys the width limit: 80 is too narrow and 81 is enough.
    shown->view.resize(80, 240);
    EXPECT_FALSE(shown->view.drawsOverlay());
    shown->view.resize(81, 240);
    EXPECT_TRUE(shown->view.drawsOverlay());
    shown->view.setOverlayText(QString());
    EXPECT_FALSE(shown->view.drawsOverlay());
}

TEST_F(FileSystemOutlineTest, TheHintStartsBelowTheRowOnAShortOutline)
{
    auto shown = show(root_, QStringLiteral("Drag a folder here to view the filesystem contents"));
    const QRect row = shown->view.visualRect(shown->source.index(0, 0));
    ASSERT_TRUE(row.isValid());
    for (int height : {40, 60, 90, 240}) {
        shown->view.resize(240, height);
        // Lets the pending resize and layout work finish before the rectangles are measured.
        QApplication::processEvents();
        ASSERT_TRUE(shown->view.drawsOverlay());
        const QRectF hint = shown->view.overlayTextRect();
        // QRect::bottom() is the last pixel inside the row, so a row from 0 to 19 lets the hint
        // start at 20.
        EXPECT_GE(hint.top(), shown->view.visualRect(shown->source.index(0, 0)).bottom() + 1) << height;
    }
}

TEST_F(FileSystemOutlineTest, TheDefaultRootIsTheFolderAboveHomeAndHeadersReadTitleWhenEmpty)
{
    OutlineViewFileSystemDataSource::setDefaultRootPathForTesting(QString());
    OutlineViewFileSystemDataSource source;
    // With HOME at /home/user the root is /home, and its row reads "home".
    EXPECT_EQ(QFileInfo(qEnvironmentVariable("HOME")).path(), source.getRootItem()->fullPath());
    EXPECT_EQ(QFileInfo(source.getRootItem()->fullPath()).fileName(), source.index(0, 0).data().toString());

    iTableColumnHeaderCell header;
    header.initTextCell(0, QString());
    header.initTextCell(1, QStringLiteral("Folders"));
    EXPECT_EQ(QStringLiteral("Title"), header.title(0));
    EXPECT_EQ(QStringLiteral("Folders"), header.title(1));
    // Column 7 was never given a text and reads the same as column 0, whose text is empty.
    EXPECT_EQ(QStringLiteral("Title"), header.title(7));
    EXPECT_FALSE(header.metalBg().isNull());
}

} // namespace
