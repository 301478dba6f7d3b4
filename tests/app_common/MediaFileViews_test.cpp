// The artwork well (represented bytes, drops, drag-out files and picture), the drop-forwarding
// picture and the media-file list (values, refusals, marker and sorting), on real files.
#include "app/common/DragForwardImageView.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "app/common/TextArtworkFileFunctions.h"

#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileWrapper.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "support/PassThroughMount.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace korvane::test;

namespace
{

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the path on success and a null string on failure, so a caller can write and check in one
// expression. The format is passed on its own and does not depend on the file's ending.
QString WriteImage(const QString& path, const QSize& size, const char* format, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, format) ? path : QString();
}

// Sends a drag entering the widget; whether it was accepted (and with which action).
bool SendDragEnter(QWidget* widget, const QMimeData* data, Qt::DropAction* outAction = nullptr)
{
    // The source offers copy and link, which leaves the widget a choice; the action it picked is
    // read from the event afterwards.
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take over the event, so it can live on the stack and
    // its answer is ready on the next line.
    QApplication::sendEvent(widget, &event);
    if (outAction)
        *outAction = event.dropAction();
    return event.isAccepted();
}

// The counterpart of SendDragEnter for the release, with copy as the one action offered. It sends
// no drag-enter first, so a test that needs one has to send it.
bool SendDrop(QWidget* widget, const QMimeData* data)
{
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Recognises the picture format from the bytes themselves, so a test can tell a real conversion
// from a mere change of name. QBuffer wants an array it may change, hence the copy.
QByteArray FormatOf(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

// Gives each test a temporary folder for its pictures and media files, and readies the media
// library before any file is opened.
class MediaFileViewsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        MediaFileUtilitiesInitialize();
    }

    // An MP3 file with the tags and a JPEG cover of the size; empty when the tools are missing.
    QString MakeMP3WithCover(const QString& name, const QMap<QString, QString>& tags, const QSize& cover,
                             QByteArray* outCover = nullptr)
    {
        const QString path = dir_.filePath(name);
        if (!HaveMediaTools() || !MakeTaggedMediaFile(MediaKind::MP3v23, path, tags))
            return {};
        // The cover is also left beside the song as a picture file, named after it with ".jpg"
        // added.
        const QString image = WriteImage(dir_.filePath(name + ".jpg"), cover, "JPEG");
        OSStatus status = 0;
        auto wrapper = MediaFileWrapper::mediaFileWithFileAtPath(path, false, &status);
        if (!wrapper)
            return {};
        const QByteArray bytes = ReadBytes(image);
        // Setting the data changes the open file and update writes it out, so the order matters;
        // if the first fails, the second is not tried.
        if (wrapper->setMediaFileData(bytes, kMediaFileDataIDArtwork) != 0 || wrapper->update(0x80) != 0)
            return {};
        // Hands out the exact bytes that were stored, so that tests can compare covers byte for
        // byte.
        if (outCover)
            *outCover = bytes;
        // The wrapper is released on return, before the caller opens the same file again.
        return path;
    }

    QTemporaryDir dir_;
};

// Drops a JPEG, a PNG and two files at once. The JPEG's bytes are kept as they are, the PNG
// becomes a new JPEG, and the pair changes nothing.
TEST_F(MediaFileViewsTest, ArtworkViewTakesDroppedImageFiles)
{
    const QString jpeg = WriteImage(dir_.filePath("photo.jpg"), QSize(40, 30), "JPEG");
    const QString png = WriteImage(dir_.filePath("picture.png"), QSize(20, 10), "PNG", Qt::blue);
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_FALSE(png.isEmpty());

    struct Case {
        QStringList dropped;
        QByteArray expectedFormat; // empty: the view keeps what it had
        QString expectedPath;
        bool bytesUnchanged;
    };
    const Case cases[] = {
        {{jpeg}, "jpeg", jpeg, true},
        {{png}, "jpeg", png, false},
        {{jpeg, png}, "", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped.join(QLatin1Char(',')).toStdString());
        MediaFileImageView view;
        // These bytes are no picture, but they are easy to recognise if the drop leaves them in
        // place. They come with a name and no path, so the path stays null.
        view.setRepresentedRawImageData(QByteArray("before"), QStringLiteral("before.jpg"));
        std::unique_ptr<QMimeData> data(FileUrlMimeData(c.dropped));
        // The drag is accepted on entry even with two files; the number of files makes its
        // difference at the drop.
        EXPECT_TRUE(SendDragEnter(&view, data.get()));
        SendDrop(&view, data.get());
        if (c.expectedFormat.isEmpty()) {
            EXPECT_EQ(view.representedRawImageData(), QByteArray("before"));
            EXPECT_TRUE(view.representedFilePath().isNull());
            continue;
        }
        const QByteArray bytes = view.representedRawImageData();
        EXPECT_EQ(FormatOf(bytes), c.expectedFormat);
        // The path is that of the dropped file even for the PNG, whose represented bytes are no
        // longer those of the file.
        EXPECT_EQ(view.representedFilePath(), c.expectedPath);
        EXPECT_EQ(view.imageName(), QFileInfo(c.expectedPath).fileName());
        // Checks both directions: photo.jpg must match its file, and picture.png must not.
        EXPECT_EQ(bytes == ReadBytes(c.expectedPath), c.bytesUnchanged);
        // Only the sizes are compared, because a conversion to JPEG may alter the pixels.
        EXPECT_EQ(view.image().size(), QImage(c.expectedPath).size());
    }
}

// A view must know its own drag, or letting go over the place where the drag began would load the
// picture into itself. The same data is offered to both views, so the difference lies in who made
// it.
TEST_F(MediaFileViewsTest, ArtworkViewRefusesItsOwnDragAndTakesAnotherViewsDrag)
{
    MediaFileImageView view, other;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // The picture is set without bytes or a path, and that is enough for the view to be dragged.
    view.setImage(picture);
    std::unique_ptr<QMimeData> ownDrag(view.dragMimeData());
    ASSERT_TRUE(ownDrag);
    EXPECT_FALSE(SendDragEnter(&view, ownDrag.get()));
    // The refusal is repeated at the drop, so it does not depend on the drag having been turned
    // away on entry.
    EXPECT_FALSE(SendDrop(&view, ownDrag.get()));
    EXPECT_TRUE(SendDragEnter(&other, ownDrag.get()));
    SendDrop(&other, ownDrag.get());
    EXPECT_TRUE(other.hasImage());
}

// Loads covers out of songs and checks the file made for a drag: its bytes are the stored cover,
// and its name comes from the album.
TEST_F(MediaFileViewsTest, ArtworkViewLoadsMediaFilesAndNamesItsDragFiles)
{
    QMap<QString, QString> withAlbum = DefaultMediaTags();
    withAlbum[QStringLiteral("album")] = QStringLiteral("Blue Train");
    QMap<QString, QString> slashAlbum = DefaultMediaTags();
    slashAlbum[QStringLiteral("album")] = QStringLiteral("a/b");
    QMap<QString, QString> dotAlbum = DefaultMediaTags();
    dotAlbum[QStringLiteral("album")] = QStringLiteral("../x");
    const QMap<QString, QString> untitled{{QStringLiteral("genre"), QStringLiteral("Jazz")}};
    struct Case {
        QMap<QString, QString> tags;
        QString dragName;
    };
    // A slash becomes "-", and a dot at the start becomes "_". So "../x" turns into "_." for the
    // two dots, "-" for the slash and then "x", which is a plain name inside the folder. A song
    // without an album gets "artwork".
    const Case cases[] = {
        {withAlbum, QStringLiteral("Blue Train.jpg")},
        {untitled, QStringLiteral("artwork.jpg")},
        {slashAlbum, QStringLiteral("a-b.jpg")},
        {dotAlbum, QStringLiteral("_.-x.jpg")},
    };
    // The folder where the view puts its drag files; the full paths below are built on it.
    const QString tempFolder = CreateTempFilesFolder();
    ASSERT_FALSE(tempFolder.isEmpty());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragName.toStdString());
        QByteArray cover;
        // The index gives each case its own song, because all of them share one folder.
        const QString path = MakeMP3WithCover(QStringLiteral("song%1.mp3").arg(index++), c.tags, QSize(60, 50), &cover);
        if (path.isEmpty())
            GTEST_SKIP() << "ffmpeg or mutagen missing";
        OSStatus status = 0;
        auto wrapper = MediaFileWrapper::mediaFileWithFileAtPath(path, true, &status);
        ASSERT_TRUE(wrapper);
        MediaFileImageView view;
        view.setImageForMediaFile(wrapper.get());
        EXPECT_EQ(view.representedRawImageData(), cover);
        EXPECT_EQ(view.image().size(), QSize(60, 50));
        // A cover from a song has no picture file of its own to offer, so the drag needs a new
        // file. A view that does represent a picture file hands out that file instead.
        EXPECT_FALSE(view.representsImageFile());
        const QString dragged = view.prepareDragFile();
        EXPECT_EQ(dragged, tempFolder + QLatin1Char('/') + c.dragName);
        EXPECT_EQ(ReadBytes(dragged), cover);
    }
}

// A song without a cover and a null song both leave the picture as it was. Clearing the view takes
// an explicit empty picture.
TEST_F(MediaFileViewsTest, ArtworkViewWithoutCoverOrWithAPhotoKeepsItsState)
{
    const QString path = dir_.filePath("plain.mp3");
    if (!HaveMediaTools() || !MakeTaggedMediaFile(MediaKind::MP3v23, path))
        GTEST_SKIP() << "ffmpeg missing";
    OSStatus status = 0;
    auto plain = MediaFileWrapper::mediaFileWithFileAtPath(path, false, &status);
    ASSERT_TRUE(plain);
    MediaFileImageView view;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    view.setImage(picture);
    view.setImageForMediaFile(plain.get());
    // The whole picture can be compared here, because it was never encoded.
    EXPECT_EQ(view.image(), picture);
    view.setImageForMediaFile(nullptr);
    EXPECT_TRUE(view.hasImage());
}

// Goes through the sources a view can draw on for its bytes and its drag file: the picture alone,
// nothing, a picture file that then disappears, and a file that is no picture.
TEST_F(MediaFileViewsTest, ArtworkViewRepresentedDataAndDragFallbacks)
{
    const QString tempFolder = CreateTempFilesFolder();
    ASSERT_FALSE(tempFolder.isEmpty());
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::cyan);

    // A picture without represented bytes answers a new JPEG of itself.
    {
        MediaFileImageView view;
        view.setImage(picture);
        // Nothing was represented, so these bytes are made from the picture when asked for.
        const QByteArray bytes = view.representedRawImageData();
        EXPECT_EQ(FormatOf(bytes), QByteArray("jpeg"));
        // The size is compared and not the pixels, as JPEG does not keep them exactly.
        EXPECT_EQ(QImage::fromData(bytes).size(), picture.size());
        // Nor a name: the picture is dragged as a lossless file.
        EXPECT_EQ(view.prepareDragFile(), tempFolder + QStringLiteral("/artwork.png"));
    }
    // Emptying the view clears everything.
    {
        MediaFileImageView view;
        const QString jpeg = WriteImage(dir_.filePath("cover.jpg"), QSize(10, 10), "JPEG");
        view.setImageForFileAtPath(jpeg);
        // Makes sure that there was a path, so that the null below shows it was cleared.
        ASSERT_FALSE(view.representedFilePath().isEmpty());
        view.setImage(QImage());
        EXPECT_TRUE(view.representedRawImageData().isEmpty());
        EXPECT_TRUE(view.representedFilePath().isNull());
        // The count runs on through the whole program, so the test looks at the difference: one
        // beep for a drag with nothing to offer.
        const int beeps = BeepCount();
        EXPECT_TRUE(view.prepareDragFile().isEmpty());
        EXPECT_EQ(BeepCount(), beeps + 1);
        EXPECT_EQ(view.dragMimeData(), nullptr);
    }
    // An image file offers itself while it exists, then its represented bytes.
    {
        MediaFileImageView view;
        const QString jpeg = WriteImage(dir_.filePath("gone.jpg"), QSize(12, 12), "JPEG");
        // Read while the file exists, to compare with what the view hands out after it is gone.
        const QByteArray original = ReadBytes(jpeg);
        view.setImageForFileAtPath(jpeg);
        // While the file is there its own path is offered, and no copy is made.
        EXPECT_EQ(view.prepareDragFile(), jpeg);
        QFile::remove(jpeg);
        const QString dragged = view.prepareDragFile();
        // The view still holds the bytes, so it writes them to the drag folder under the old name.
        EXPECT_EQ(dragged, tempFolder + QStringLiteral("/gone.jpg"));
        EXPECT_EQ(ReadBytes(dragged), original);
        // A link placed at the drag name is not followed: the picture goes out as PNG instead.
        const QString outside = dir_.filePath("outside");
        // Creates an empty file; the temporary QFile closes it at the end of the statement. Its
        // size stays 0 unless something is written through the link.
        QFile(outside).open(QIODevice::WriteOnly);
        // The earlier drag left a real file at this name, and a link cannot be made where a file
        // exists.
        QFile::remove(dragged);
        ASSERT_TRUE(QFile::link(outside, dragged));
        EXPECT_EQ(view.prepareDragFile(), tempFolder + QStringLiteral("/artwork.png"));
        EXPECT_EQ(QFileInfo(outside).size(), 0);
        // Removes the link and not the file it points to, so the shared drag folder holds no link
        // for later drags.
        QFile::remove(dragged);
    }
    // An unreadable image file leaves the picture and forgets only the path.
    {
        MediaFileImageView view;
        view.setImage(picture);
        // The name ends in ".jpg" but the content is text, so the refusal has to come from reading
        // the file.
        const QString text = dir_.filePath("notes.jpg");
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closing writes out the buffered text before the view reads the file.
        file.close();
        view.setImageForFileAtPath(text);
        EXPECT_EQ(view.image(), picture);
        EXPECT_TRUE(view.representedFilePath().isNull());
    }
}

// A cover chosen from a picture file that the disk does not read whole (reads failing with EIO or a
// share's own EPERM from its first byte, or ending before its size): nothing of it is taken, a JPEG
// cut short least of all; the view keeps the cover it had, and the user is told the file's name and
// why in words.
TEST_F(MediaFileViewsTest, ACoverFromAPictureTheDiskDoesNotReadWholeIsToldAndNotTaken)
{
    // Green, while the cover on the mount is red by WriteImage's default, so one pixel shows which
    // picture the view holds.
    const QString kept = WriteImage(dir_.filePath("kept.jpg"), QSize(20, 20), "JPEG", Qt::green);
    ASSERT_FALSE(kept.isEmpty());
    struct Case {
        const char* what;
        int error; // 0: the reads end early instead
        int64_t from;
        int expected; // the system's number the read fails with
        const char* cause;
    };
    // The error number chooses the explanation: EIO has a sentence of its own, and EPERM one that
    // quotes the system's words. Reads that end before the file's size count as EIO, whether they
    // give nothing or the first 100 bytes of a real JPEG.
    const Case cases[] = {
        {"reads failing with EIO from byte 0", EIO, 0, EIO, "kStatusCauseReadFailedKey"},
        {"reads failing with EPERM from byte 0", EPERM, 0, EPERM, "kStatusCauseSystemReadFailedKey"},
        {"reads ending at once", 0, 0, EIO, "kStatusCauseReadFailedKey"},
        {"reads ending after 100 bytes", 0, 100, EIO, "kStatusCauseReadFailedKey"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case mounts its own folder, so no case meets the files or the mount of another.
        const QString here = dir_.filePath(QStringLiteral("disk%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(here));
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(here.toStdString());
        // The picture is written straight into the folder behind the mount, before mounting. The
        // test then reads it through the mount point, where the failures are set up.
        ASSERT_FALSE(WriteImage(here + QStringLiteral("/root/cover.jpg"), QSize(300, 200), "JPEG").isEmpty());
        passthroughfs::Options options = passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from);
        // Stays mounted to the end of the round; the view is declared later and so is destroyed
        // first.
        passthroughfs::PassThroughMount mount((here + QStringLiteral("/root")).toStdString(), mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        const QString cover = QString::fromStdString(mountPoint.string()) + QStringLiteral("/cover.jpg");

        int readError = 0;
        // Asks the loader directly first, because it reports the error number, while the view
        // answers just true or false.
        EXPECT_TRUE(MediaFileImageView::getJPEGImageDataFromImageFile(cover, nullptr, &readError).isNull());
        EXPECT_EQ(readError, c.expected);

        MediaFileImageView view;
        // The good cover is loaded before the prompter exists, so the one message counted below
        // belongs to the failing load.
        ASSERT_TRUE(view.setImageForFileAtPath(kept));
        const QByteArray before = view.representedRawImageData();
        ScriptedPrompter prompter;
        EXPECT_FALSE(view.setImageForFileAtPath(cover));
        EXPECT_EQ(view.representedRawImageData(), before);
        EXPECT_EQ(view.representedFilePath(), kept);
        EXPECT_EQ(view.image().pixelColor(10, 10), QImage(kept).pixelColor(10, 10));
        // ASSERT, because the lines below take the first question and need it to be there.
        ASSERT_EQ(prompter.questions().size(), 1);
        EXPECT_TRUE(prompter.questions()[0].title.contains(QStringLiteral("cover.jpg")))
            << prompter.questions()[0].title.toStdString();
        // The sentence for EPERM has a place for the system's own text, which is filled in here as
        // well; the one for EIO is used as it stands.
        const QString sentence = c.error == EPERM
                                     ? LocalizedString(c.cause).arg(QString::fromLocal8Bit(strerror(EPERM)))
                                     : LocalizedString(c.cause);
        // Only the start is compared, so more text may follow the reason.
        EXPECT_TRUE(prompter.questions()[0].text.startsWith(sentence)) << prompter.questions()[0].text.toStdString();
    }
}

// Checks the reduced picture shown under the pointer and the shortening of drag file names, both
// of which have fixed limits.
TEST_F(MediaFileViewsTest, DragPictureIsSmallWithItsSizeLabel)
{
    QImage big(600, 600, QImage::Format_RGB32);
    big.fill(Qt::white);
    const QImage drag = MediaFileImageView::getImageForDrag(big);
    EXPECT_EQ(drag.size(), QSize(128, 128));
    // The label's black ground under the half-transparent picture shows grey at the top left.
    const QColor corner = drag.pixelColor(1, 1);
    // The source is pure white, with a red value of 255, so a value under 200 shows that something
    // dark lies under the picture.
    EXPECT_LT(corner.red(), 200);
    EXPECT_GT(corner.alpha(), 0);
    // 300 letters and ".jpg" are 304 bytes. The name is cut, not the ending: 251 letters and 4
    // bytes make exactly 255.
    EXPECT_EQ(
        MediaFileImageView::SafeDragFileName(QString(300, QLatin1Char('x')) + QStringLiteral(".jpg")).toUtf8().size(),
        255);
    // Three bytes for each character make 300, and 304 with the ending. The 251 bytes left for the
    // name are no multiple of three, so the cut stops at 249 and the result is 253 bytes long.
    const QString japanese = QString(100, QChar(0x97F3)) + QStringLiteral(".jpg");
    const QString cut = MediaFileImageView::SafeDragFileName(japanese);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(cut.size(), 83 + 4); // 251 bytes hold 83 three-byte characters
}

// Keeps each drop as its own list, so a test can tell one call with three paths from three calls
// with one. The sender is just remembered, not owned.
class DropRecorder : public FilesDroppedDelegate
{
  public:
    void filesDropped(QObject* sender, const QStringList& paths) override
    {
        calls.append(paths);
        lastSender = sender;
    }
    QList<QStringList> calls;
    QObject* lastSender = nullptr;
};

// Follows a drag of several files through entry and drop, then one of a single file, then clicks,
// and last a drop with no delegate.
TEST_F(MediaFileViewsTest, DragForwardImageViewHandsOnDropsAndDoubleClicks)
{
    DragForwardImageView view;
    view.resize(64, 64);
    view.setShowBezelWhenDragEntered(true);
    DropRecorder recorder;
    view.setDelegate(&recorder);
    // No files are made at these paths; the view passes them on without needing them to exist.
    const QStringList three{dir_.filePath("a"), dir_.filePath("b"), dir_.filePath("c")};
    std::unique_ptr<QMimeData> data(FileUrlMimeData(three));
    // Preset to copy, so the IgnoreAction found below must have come from the event.
    Qt::DropAction action = Qt::CopyAction;
    // Accepting the event and choosing an action are two answers: the view takes part in the drag
    // but names no operation yet.
    EXPECT_TRUE(SendDragEnter(&view, data.get(), &action));
    EXPECT_EQ(action, Qt::IgnoreAction); // several files: no operation until the drag moves
    EXPECT_TRUE(view.isHilited());
    EXPECT_TRUE(view.bezelShown());
    EXPECT_TRUE(SendDrop(&view, data.get()));
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls.first(), three);
    EXPECT_EQ(recorder.lastSender, &view);
    // The drop has to undo what the entry switched on, since no leave event follows a drop.
    EXPECT_FALSE(view.isHilited());
    EXPECT_FALSE(view.bezelShown());

    std::unique_ptr<QMimeData> one(FileUrlMimeData({three.first()}));
    EXPECT_TRUE(SendDragEnter(&view, one.get(), &action));
    EXPECT_EQ(action, Qt::CopyAction);

    // The spy counts from the moment it is created, so it must exist before the first click.
    QSignalSpy actions(&view, &DragForwardImageView::action);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(actions.count(), 0);
    // The single-file drag above entered and was not dropped; after a whole click the bezel is not
    // shown.
    EXPECT_FALSE(view.bezelShown());
    QTest::mouseDClick(&view, Qt::LeftButton);
    // A double click also contains ordinary presses and releases, and must still count as one
    // action.
    EXPECT_EQ(actions.count(), 1);

    // The recorder was declared after the view and is destroyed before it, so the view must not
    // keep the pointer.
    view.setDelegate(nullptr);
    EXPECT_TRUE(SendDrop(&view, data.get())); // taken and let go
}

// Adds songs one by one and checks their cells, then the play time of a long file, then the files
// the list refuses. A refused path gives -1 and leaves the rows alone.
TEST_F(MediaFileViewsTest, ListingTableListsAudioFilesWithTheirValues)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        QMap<QString, QString> tags;
        double seconds;
        QString track;
    };
    // The three tag sets cover a track with a total, a track without one, and no track at all:
    // "3/12" is shown as "3 / 12", "3" stays "3", and the bare song has an empty cell.
    QMap<QString, QString> full = DefaultMediaTags();
    full[QStringLiteral("track")] = QStringLiteral("3/12");
    full[QStringLiteral("TBPM")] = QStringLiteral("120");
    QMap<QString, QString> noTotal = DefaultMediaTags();
    noTotal[QStringLiteral("track")] = QStringLiteral("3");
    // Without a date the second song has no year, which the check for empty cells relies on.
    noTotal.remove(QStringLiteral("date"));
    const QMap<QString, QString> bare{{QStringLiteral("title"), QStringLiteral("Bare")}};
    const Case cases[] = {
        {full, 1.0, QStringLiteral("3 / 12")},
        {noTotal, 1.0, QStringLiteral("3")},
        {bare, 1.0, QString("")},
    };
    MediaFileListingTableView table;
    int index = 0;
    for (const Case& c : cases) {
        const QString path = dir_.filePath(QStringLiteral("t%1.mp3").arg(index));
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v23, path, c.tags, 2, c.seconds));
        const int row = table.addPathNoReload(path);
        // The later checks address rows by number, so each song must land in the row of its case.
        ASSERT_EQ(row, index);
        SCOPED_TRACE(path.toStdString());
        ObjectTableDataSource* rows = table.dataSource();
        EXPECT_EQ(rows->itemObject(row, QStringLiteral("track")).toString(), c.track);
        // The shown number counts from 1 and the ID from 0, so the first song has number 1 and ID
        // 0.
        EXPECT_EQ(rows->itemObject(row, QStringLiteral("number")).toInt(), row + 1);
        EXPECT_EQ(rows->itemObject(row, QStringLiteral("uniqueID")).toInt(), row);
        EXPECT_EQ(rows->itemObject(row, QStringLiteral("title")).toString(), c.tags.value(QStringLiteral("title")));
        EXPECT_EQ(rows->itemObject(row, QStringLiteral("fullpath")).toString(), path);
        // A new row has no marker entry at all, which is different from an empty one.
        EXPECT_FALSE(rows->data()[row].contains(QStringLiteral("indicator")));
        ++index;
    }
    ObjectTableDataSource* rows = table.dataSource();
    EXPECT_EQ(rows->itemObject(0, QStringLiteral("bpm")).toInt(), 120);
    EXPECT_EQ(rows->itemObject(0, QStringLiteral("year")).toInt(), DefaultMediaTags().value("date").toInt());
    // A year of 0 and an absent BPM are empty cells, not 0.
    EXPECT_EQ(rows->itemObject(1, QStringLiteral("year")), QVariant(QString("")));
    // Compared as a QVariant, because toInt would turn an empty cell into 0 and hide the
    // difference.
    EXPECT_EQ(rows->itemObject(1, QStringLiteral("bpm")), QVariant(QString("")));
    EXPECT_EQ(rows->itemObject(2, QStringLiteral("artist")), QVariant(QString("")));

    // The play time is the audio size over the bit rate: 251.4 s of 128 kbit/s CBR audio, without
    // a Xing frame, count as 251 s.
    const QString long_ = dir_.filePath("long.mp3");
    // Starts at -1, so a program that did not run cannot pass for one that ended with 0.
    int made = -1;
    RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
               {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=251.4", "-ac",
                "2", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", long_},
               &made);
    ASSERT_EQ(made, 0);
    const int longRow = table.addPathNoReload(long_);
    ASSERT_EQ(longRow, 3);
    // 128 kbit/s are 16,000 bytes a second, so the audio comes to about 4,022,400 bytes, or 251.4
    // seconds. The whole 251 are four minutes (240) and 11 seconds.
    EXPECT_EQ(rows->itemObject(longRow, QStringLiteral("time")).toString(), QStringLiteral("4:11"));
    // Takes the long file out again, so the final count covers the three songs alone.
    table.dataSource()->removeItem(longRow);

    // Pictures and movies are not audio files.
    const QString jpeg = WriteImage(dir_.filePath("photo.jpg"), QSize(8, 8), "JPEG");
    EXPECT_EQ(table.addPathNoReload(jpeg), -1);
    const QString movie = dir_.filePath("clip.mov");
    int exitStatus = -1;
    RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
               {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.2", movie}, &exitStatus);
    ASSERT_EQ(exitStatus, 0);
    EXPECT_EQ(table.addPathNoReload(movie), -1);
    EXPECT_EQ(table.addPathNoReload(QString()), -1);
    EXPECT_EQ(table.addPathNoReload(dir_.filePath("missing.mp3")), -1);
    // The four refused paths above, a picture, a movie, a null path and a missing file, added no
    // row.
    EXPECT_EQ(table.itemCount(), 3);
}

TEST_F(MediaFileViewsTest, ListingTableMarkerFollowsTheSelectedFileWhenSorted)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    MediaFileListingTableView table;
    table.dataSource()->setColumnIdentifiers(
        {QStringLiteral("indicator"), QStringLiteral("number"), QStringLiteral("title")});
    // Not in alphabetical order, so that sorting by title has to move rows.
    const QStringList titles{QStringLiteral("Cherry"), QStringLiteral("Apple"), QStringLiteral("Banana")};
    QStringList paths;
    for (const QString& title : titles) {
        QMap<QString, QString> tags{{QStringLiteral("title"), title}};
        paths.append(dir_.filePath(title + QStringLiteral(".mp3")));
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v23, paths.last(), tags));
    }
    table.addPathsArray(paths);
    ASSERT_EQ(table.itemCount(), 3);

    // Selected before the sort, which has to carry both the selection and the marker to the file's
    // new row.
    table.selectRowsFromArray({table.getRowWithPath(paths[0])}); // Cherry
    table.sortByColumn(QStringLiteral("title"));
    // Looked up again by path, because the row has changed: in ascending order Cherry goes from
    // row 0 to row 2.
    const int cherry = table.getRowWithPath(paths[0]);
    EXPECT_EQ(table.indicatedRow(), cherry);
    EXPECT_EQ(table.getSelectedRowArray(), QList<int>{cherry});
    // Adds up the stars in all rows, since a star left behind in the old row would not show in a
    // check of the new row alone.
    int markers = 0;
    for (int row = 0; row < table.itemCount(); ++row)
        markers += table.dataSource()->itemObject(row, QStringLiteral("indicator")).toString() == QStringLiteral("*");
    EXPECT_EQ(markers, 1);
    EXPECT_EQ(table.dataSource()->itemObject(cherry, QStringLiteral("indicator")).toString(), QStringLiteral("*"));

    // -1 means no marker. The cell is then an empty text.
    table.setIndicatedRow(-1);
    EXPECT_EQ(table.indicatedRow(), -1);
    EXPECT_EQ(table.dataSource()->itemObject(cherry, QStringLiteral("indicator")).toString(), QString(""));
    // Row 7 does not exist in a list of three. The number is kept as given, and no row shows a
    // star.
    table.setIndicatedRow(7);
    EXPECT_EQ(table.indicatedRow(), 7);
    for (int row = 0; row < table.itemCount(); ++row) {
        EXPECT_NE(table.dataSource()->itemObject(row, QStringLiteral("indicator")).toString(), QStringLiteral("*"));
    }
    // Sorting without a selection leaves the marker's row and the selection alone.
    table.clearSelection();
    table.sortByColumn(QStringLiteral("number"));
    // With no selected file to follow, the sort has no new row for the marker, so even this number
    // outside the list stays.
    EXPECT_EQ(table.indicatedRow(), 7);
    EXPECT_TRUE(table.getSelectedRowArray().isEmpty());
}

} // namespace
