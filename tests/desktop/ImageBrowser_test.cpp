// The image browser: where images go, which pass the filters, how they are scaled and their
// names shortened, what clicks, drags and keys do, and a picture of a filled grid.
#include "desktop/ImageBrowserButtonCell.h"
#include "desktop/ImageBrowserMatrix.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Workspace.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QUrl>

using korvane::test::SaveScreenshot;

namespace
{

// An image file of the given size in the folder; `noisy` makes it large on disk.
QString MakeImage(const QTemporaryDir& dir, const QString& name, int width, int height, QColor colour = Qt::blue,
                  bool noisy = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    if (noisy) {
        // Values that jump from pixel to pixel compress badly as PNG. The file-size test relies on
        // this to get a file more than ten times the size of a small one.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256));
    } else {
        // The painter is local to this branch, so it has finished with the image before the image
        // is saved.
        QPainter painter(&image);
        painter.setBrush(colour.lighter(170));
        painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG")) << path;
    return path;
}

// Takes the ellipsis from the localized strings when there is one and three dots otherwise, so the
// expected widths and cuts follow the text in use.
QString Ellipsis()
{
    const QString text = HasLocalizedString("kEllipsisKey") ? LocalizedString("kEllipsisKey") : QString();
    return text.isEmpty() ? QStringLiteral("...") : text;
}

// A missing cell gives a text that matches no path, so the comparison fails with a readable
// message instead of following a null pointer.
QString FileOf(const ImageBrowserMatrix& matrix, int row, int column)
{
    const ImageBrowserButtonCell* cell = matrix.cellAtRow(row, column);
    return cell ? cell->getFilePath() : QStringLiteral("<no cell>");
}

// Records each click in two lists of equal length, so the same index gives the sending matrix and
// the path of the clicked cell.
class ClickRecorder : public ImageBrowserMatrixDelegateProtocol
{
  public:
    void imageBrowserMatrixCellClicked(ImageBrowserMatrix* matrix, ImageBrowserButtonCell* cell) override
    {
        matrices.append(matrix);
        paths.append(cell->getFilePath());
    }
    QList<ImageBrowserMatrix*> matrices;
    QStringList paths;
};

// Global because Qt takes a plain function pointer as message handler, which cannot carry a list
// of its own.
QStringList gLogged;
void CollectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gLogged.append(message);
}

TEST(ImageBrowserMatrix, PlacementFillsRowsAndWrapsAtTheRowLimit)
{
    struct Case {
        int row, column, rows, maxRows;
        ImageBrowserPlacement expected;
    };
    const Case cases[] = {
        {0, 3, 1, -1, {0, 3, 1}}, // still inside the row
        {0, 4, 1, -1, {1, 0, 2}}, // past the last column: a new row
        {1, 4, 2, 2, {0, 0, 2}},  // the limit is reached: back to the first row
        {0, 4, 2, 2, {1, 0, 2}},  // a row that exists already is reused
        {0, 4, 1, 3, {1, 0, 2}},  // below the limit a row is added
        {0, 4, 1, 1, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The grid is 4 columns wide, so column 4 is one past the end. From row 1 of 2 with a
        // limit of 2 there is no next row and the position wraps to row 0; with -1 there is no
        // limit and a row is added.
        const ImageBrowserPlacement place = ImageBrowserNextPlacement(c.row, c.column, c.rows, 4, c.maxRows);
        EXPECT_EQ(place.row, c.expected.row) << c.row << "," << c.column << " max " << c.maxRows;
        EXPECT_EQ(place.column, c.expected.column) << c.row << "," << c.column << " max " << c.maxRows;
        EXPECT_EQ(place.rows, c.expected.rows) << c.row << "," << c.column << " max " << c.maxRows;
    }

    QTemporaryDir dir;
    QStringList paths;
    for (int i = 1; i <= 9; ++i)
        paths << MakeImage(dir, QStringLiteral("image%1.png").arg(i), 50 + i, 40);

    ImageBrowserMatrix matrix;
    EXPECT_EQ(matrix.numberOfRows(), 0);
    EXPECT_EQ(matrix.numberOfColumns(), 4);
    // Four images fill row 0 and the fifth opens row 1, which makes the widget two cells of 128
    // pixels high.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(matrix.addItemWithPath(paths[i]));
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(FileOf(matrix, 0, column), paths[column]);
    EXPECT_EQ(FileOf(matrix, 1, 0), paths[4]);
    EXPECT_EQ(matrix.numberOfRows(), 2);
    EXPECT_EQ(matrix.size(), QSize(4 * 128, 2 * 128));
    EXPECT_EQ(matrix.totalImagesAdded(), 5);

    ImageBrowserMatrix limited;
    limited.setMaxRows(2);
    // Two rows of four hold eight images. The ninth wraps to the first cell and replaces what was
    // there, while the other cells keep theirs.
    for (const QString& path : paths)
        ASSERT_TRUE(limited.addItemWithPath(path));
    EXPECT_EQ(limited.numberOfRows(), 2);
    EXPECT_EQ(FileOf(limited, 0, 0), paths[8]) << "the ninth replaces the first";
    EXPECT_EQ(FileOf(limited, 0, 1), paths[1]);
    EXPECT_EQ(FileOf(limited, 1, 3), paths[7]);

    EXPECT_FALSE(matrix.addItemWithPath(QString()));
    EXPECT_FALSE(matrix.addItemWithPath(dir.filePath("missing.png")));
    // Rejected paths are not counted.
    EXPECT_EQ(matrix.totalImagesAdded(), 5);
    // Sets the matrix back to its initial state, without rows and without a row limit.
    matrix.awakeFromNib();
    EXPECT_EQ(matrix.numberOfRows(), 0);
    EXPECT_EQ(matrix.maxRows(), -1);
}

TEST(ImageBrowserMatrix, FiltersByPixelSizeAndFileSize)
{
    struct Case {
        int type, width, height;
        bool passes;
    };
    // Type -1 wants both sides below the limit, types 0 and 1 want both above it. The comparison
    // is strict: a side of exactly 300 passes in neither direction, which is why 200 x 300 and 300
    // x 400 both fail.
    const Case cases[] = {
        {-1, 200, 250, true}, {-1, 200, 300, false}, {-1, 300, 200, false}, {0, 301, 301, true},
        {0, 300, 400, false}, {1, 400, 301, true},   {0, 200, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageBrowserPassesDimensionFilter(c.type, 300, 300, c.width, c.height), c.passes)
            << c.type << ": " << c.width << " x " << c.height;

    QTemporaryDir dir;
    const QString fits = MakeImage(dir, "fits.png", 200, 250);
    const QString tall = MakeImage(dir, "tall.png", 200, 300);
    ImageBrowserMatrix matrix;
    // The height of 300 in the second image shows the effect: it would be below 300.9, but it is
    // not below 300.
    matrix.setImageDimensionFilter(true, -1, 300.9f, 300.9f); // limits are truncated to 300
    EXPECT_TRUE(matrix.addItemWithPath(fits));
    EXPECT_FALSE(matrix.addItemWithPath(tall));
    // With the filter off, the image refused a moment ago is accepted, so a refusal is not
    // remembered.
    matrix.setImageDimensionFilter(false, -1, 300, 300);
    EXPECT_TRUE(matrix.addItemWithPath(tall));

    const QString small = MakeImage(dir, "small.png", 20, 20);
    const QString large = MakeImage(dir, "large.png", 300, 300, Qt::red, true);
    const qint64 smallSize = QFileInfo(small).size(), largeSize = QFileInfo(large).size();
    // Guards the limit chosen next. Half of the large size is then more than five times the small
    // size, so the two files lie clearly on either side.
    ASSERT_LT(smallSize * 10, largeSize);
    const unsigned limit = static_cast<unsigned>(largeSize / 2);
    EXPECT_TRUE(ImageBrowserPassesFileSizeFilter(-1, limit, smallSize));
    // A file exactly as large as the limit passes in neither direction.
    EXPECT_FALSE(ImageBrowserPassesFileSizeFilter(-1, limit, limit));
    EXPECT_FALSE(ImageBrowserPassesFileSizeFilter(0, limit, limit));

    ImageBrowserMatrix smaller;
    smaller.setImageFileSizeFilter(true, -1, limit);
    EXPECT_TRUE(smaller.addItemWithPath(small));
    EXPECT_FALSE(smaller.addItemWithPath(large));
    ImageBrowserMatrix larger;
    larger.setImageFileSizeFilter(true, 0, limit);
    EXPECT_FALSE(larger.addItemWithPath(small));
    EXPECT_TRUE(larger.addItemWithPath(large));
    // The size is that of the file a link leads to.
    const QString link = dir.filePath("link.png");
    ASSERT_TRUE(QFile::link(large, link));
    // The link itself holds little more than a path and would fall below the limit, so passing
    // shows that the target was measured.
    EXPECT_TRUE(larger.addItemWithPath(link));
    // An image whose file cannot be measured passes neither way.
    EXPECT_FALSE(larger.addArtItemWithImage(QImage(fits), dir.filePath("gone.png")));
    EXPECT_FALSE(smaller.addArtItemWithImage(QImage(fits), dir.filePath("gone.png")));
}

TEST(ImageBrowserMatrix, ScalingKeepsProportionsAndSmallImages)
{
    struct Case {
        QSizeF image;
        bool keep;
        QSizeF expected;
    };
    // The height decides first. An image at least 25 shorter than the target keeps its size unless
    // it is too wide; 300 x 50 is scaled by a third to 100 x 16.7. A taller one that fits, like 90
    // x 80, still shrinks, here to three quarters. Without keeping proportions the result is the
    // target size itself.
    const Case cases[] = {
        {{400, 200}, true, {100, 50}}, {{60, 40}, true, {60, 40}},   {{200, 400}, true, {50, 100}},
        {{300, 300}, true, {100, 100}}, {{300, 50}, true, {100, 50.0 / 3}}, // shorter, but wider than the target
        {{120, 80}, true, {100, 80.0 * 100 / 120}},                       // not 25 shorter, wider
        {{90, 80}, true, {67.5, 60}},                                     // not 25 shorter, not wider
        {{60, 40}, false, {100, 100}},
    };
    for (const Case& c : cases) {
        const QSizeF size = ImageBrowserScaledSize(c.image, 100, 100, c.keep);
        // Compared with a tolerance because sizes such as 50/3 have no exact binary value.
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9) << c.image.width() << " x " << c.image.height();
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9) << c.image.width() << " x " << c.image.height();
    }
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::green);
    EXPECT_EQ(ImageBrowserMatrix::scaleImage(wide, 100, 100, true).size(), QSize(100, 50));
    // Whole numbers are written without a decimal point, fractions with one.
    EXPECT_EQ(ImageBrowserSizeText(QSizeF(100, 50)), "{100, 50}");
    EXPECT_EQ(ImageBrowserSizeText(QSizeF(67.5, 60)), "{67.5, 60}");

    QTemporaryDir dir;
    ImageBrowserMatrix matrix;
    ASSERT_TRUE(matrix.addItemWithPath(MakeImage(dir, "wide.png", 400, 200)));
    const ImageBrowserButtonCell* cell = matrix.cellAtRow(0, 0);
    EXPECT_EQ(cell->image().size(), QSize(100, 50));
    // The second line of the title gives the scaled size and not the 400 x 200 of the file.
    EXPECT_EQ(cell->title(), "wide.png\n{100, 50}");
}

TEST(ImageBrowserMatrix, LongNamesLoseWholeCharactersFromTheirMiddle)
{
    using Range = std::pair<int, int>;
    struct Case {
        QString text;
        // Start and length of the removed part, counted in UTF-16 units and not in visible
        // characters.
        Range removed;
        QString left;
    };
    const QString kanji = QString::fromUtf8("\xf0\xa0\xae\xb7"); // one character in two units
    const QString voiced = QString::fromUtf8("\xe3\x81\x8b\xe3\x82\x99"); // ka with a combining mark
    // The middle is the unit at (length - 1) / 2, rounded down: index 1 for "abcd". If that unit
    // lies inside a longer character, the whole character goes. In the pair of kanji, index 1 is
    // the second half of the first one, so units 0 and 1 are removed together.
    const Case cases[] = {
        {"abcd", {1, 1}, "acd"},
        {"a", {0, 0}, "a"},
        {"ab" + kanji + "cd", {2, 2}, "abcd"},
        {kanji + kanji, {0, 2}, kanji},                 // the middle unit is the second half of a pair
        {"a" + voiced + "bbb", {1, 2}, "abbb"},         // the middle unit is the combining mark
        {"aa" + voiced + "bb", {2, 2}, "aabb"},
    };
    for (const Case& c : cases) {
        // A copy, since the function shortens its argument in place.
        QString text = c.text;
        EXPECT_EQ(StringRemoveMiddleCharacter(text), c.removed) << c.text;
        EXPECT_EQ(text, c.left) << c.text;
    }

    const QFont font = StringDefaultMeasuringFont();
    const QFontMetricsF metrics(font);
    // The finished text, with its ellipsis included, has to measure less than the cell width minus
    // one more ellipsis.
    const double limit = 128 - metrics.horizontalAdvance(Ellipsis());
    EXPECT_EQ(StringTruncateMiddleToWidth("cover.jpg", 128), "cover.jpg");

    // The second name is full of surrogate pairs and combining marks, so a cut made by single
    // units would be likely to split a character.
    const QString names[] = {
        "A very long name of an album cover found on the web.jpg",
        QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac") + kanji + voiced + QString::fromUtf8("\xe3\x81\xae") + kanji +
            voiced + voiced + QString::fromUtf8("\xe5\xa4\x9c\xe6\x99\xaf") + kanji + voiced + kanji + ".jpg",
    };
    for (const QString& name : names) {
        const QString shortened = StringTruncateMiddleToWidth(name, 128);
        ASSERT_NE(shortened, name);
        EXPECT_LT(metrics.horizontalAdvance(shortened), limit) << shortened;
        const qsizetype at = shortened.indexOf(Ellipsis());
        // The ellipsis has to be present and must not come first, otherwise the head taken below
        // would be empty or meaningless.
        ASSERT_GT(at, 0) << shortened;
        const QString head = shortened.left(at), tail = shortened.mid(at + Ellipsis().size());
        EXPECT_TRUE(name.startsWith(head) && name.endsWith(tail)) << shortened;
        // Both parts end and begin on whole characters.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
        finder.setPosition(head.size());
        EXPECT_TRUE(finder.isAtBoundary()) << shortened;
        // The tail's start is counted back from the end of the original name, because the finder
        // works on that name and not on the shortened one.
        finder.setPosition(name.size() - tail.size());
        EXPECT_TRUE(finder.isAtBoundary()) << shortened;
    }
}

TEST(ImageBrowserMatrix, ClicksDragsKeysAndLinks)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        paths << MakeImage(dir, QStringLiteral("cover%1.png").arg(i), 120, 90);
    ImageBrowserMatrix matrix;
    ClickRecorder recorder;
    matrix.setDelegate(&recorder);
    for (const QString& path : paths)
        matrix.addItemWithPath(path);
    matrix.show();

    QTest::mouseClick(&matrix, Qt::LeftButton, {}, matrix.cellFrameAtRow(1, 0).center());
    ASSERT_EQ(recorder.paths, QStringList{paths[4]});
    EXPECT_EQ(recorder.matrices.value(0), &matrix);
    QTest::mouseClick(&matrix, Qt::LeftButton, {}, matrix.cellFrameAtRow(0, 2).center());
    EXPECT_EQ(recorder.paths.value(1), paths[2]);
    // The cells end at x = 512, so 522 lies to the right of the last column.
    QTest::mouseClick(&matrix, Qt::LeftButton, {}, QPoint(4 * 128 + 10, 10)); // outside the cells
    EXPECT_EQ(recorder.paths.size(), 2);

    QList<QUrl> dragged;
    QImage draggedImage;
    // Stands in for a real drag, which would run its own loop and wait for a drop. The callback
    // receives ownership of the mime data and therefore deletes it.
    matrix.setDragStarter([&](QMimeData* data, const QImage& image, const QPoint&) {
        dragged = data->urls();
        draggedImage = image;
        delete data;
    });
    const QPoint start = matrix.cellFrameAtRow(0, 1).center();
    QTest::mousePress(&matrix, Qt::LeftButton, {}, start);
    // Far beyond Qt's default start distance of 10 pixels, so the movement counts as a drag.
    const QPoint end = start + QPoint(30, 30);
    // Built by hand so that the event states that the left button is held during the move.
    QMouseEvent move(QEvent::MouseMove, end, matrix.mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&matrix, &move);
    QTest::mouseRelease(&matrix, Qt::LeftButton, {}, end);
    EXPECT_EQ(dragged, QList<QUrl>{QUrl::fromLocalFile(paths[1])});
    // The drag carries the scaled picture: 120 x 90 is wider than 100 and becomes 100 x 75.
    EXPECT_EQ(draggedImage.size(), QSize(100, 75));
    EXPECT_EQ(recorder.paths.size(), 2) << "a drag is no click";

    const QImage forDrag = matrix.getImageForDrag(QImage(640, 480, QImage::Format_RGB32));
    EXPECT_EQ(forDrag.size(), QSize(128, 128));
    EXPECT_EQ(QColor(forDrag.pixel(1, 1)), QColor(Qt::black)) << "the size stands white on black";

    gLogged.clear();
    // The handler is process-wide, so it is installed for the one key press only and put back
    // before anything else is logged.
    const QtMessageHandler previous = qInstallMessageHandler(CollectMessages);
    QTest::keyClick(&matrix, Qt::Key_A);
    qInstallMessageHandler(previous);
    EXPECT_EQ(gLogged, QStringList{QStringLiteral("keycode: %1").arg(int(Qt::Key_A))});

    RecordingWorkspace workspace;
    // Links opened from here on are recorded by this object and do not reach the desktop.
    Workspace::setSharedWorkspace(&workspace);
    ImageBrowserButtonCell cell;
    EXPECT_EQ(cell.title(), "");
    EXPECT_FALSE(cell.isBordered());
    EXPECT_FALSE(cell.isTransparent());
    EXPECT_EQ(cell.font().pointSizeF(), 9.0);
    EXPECT_TRUE(cell.getFilePath().isNull());
    EXPECT_FALSE(cell.openURL()) << "no URL";
    // Only http and https links with a host are opened, and the scheme may be in capitals.
    const struct {
        const char* url;
        bool opened;
    } links[] = {
        {"http://127.0.0.1/cover.jpg", true}, {"HTTPS://example.com/a.jpg", true}, {"file:///etc/passwd", false},
        {"ftp://example.com/a.jpg", false},    {"javascript:alert(1)", false},      {"http://", false},
    };
    for (const auto& link : links) {
        cell.setPropertiesDictionary({{"URL", QString(link.url)}, {"filepath", paths[0]}});
        EXPECT_EQ(cell.openURL(), link.opened) << link.url;
    }
    // Equals the number of accepted rows, so the refused links never got as far as the workspace.
    EXPECT_EQ(workspace.openedURLs.size(), 2);
    EXPECT_EQ(cell.getFilePath(), paths[0]);
    // The shared pointer refers to a local object and has to be cleared before that object is
    // destroyed.
    Workspace::setSharedWorkspace(nullptr);
}

TEST(ImageBrowserMatrix, Screenshot)
{
    QTemporaryDir dir;
    // Long and short names, Latin and Japanese text, and wide, tall, square and small pictures.
    // Six images fill one row of four and half of the next.
    const struct {
        const char* name;
        int width, height;
        QColor colour;
    } images[] = {
        {"Abbey Road (Remastered 2009) front cover large.jpg", 600, 600, QColor(40, 90, 160)},
        {"cover.png", 300, 150, QColor(170, 60, 40)},
        {"\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c\xe6\x99\xaf \xe3\x82\xa2\xe3\x83\xab\xe3\x83\x90\xe3\x83\xa0"
         "\xe3\x82\xb8\xe3\x83\xa3\xe3\x82\xb1\xe3\x83\x83\xe3\x83\x88.png",
         200, 400, QColor(60, 140, 80)},
        {"The Dark Side of the Moon - 50th Anniversary Edition.png", 500, 500, QColor(30, 30, 30)},
        {"small.png", 60, 40, QColor(200, 160, 40)},
        {"Symphony No. 9 in D minor, Op. 125 - Berliner Philharmoniker.png", 350, 250, QColor(120, 60, 150)},
    };
    ImageBrowserMatrix matrix;
    for (const auto& image : images)
        ASSERT_TRUE(matrix.addItemWithPath(
            MakeImage(dir, QString::fromUtf8(image.name), image.width, image.height, image.colour)));
    // Selects a cell so that the picture also shows how a selection is drawn.
    matrix.selectCellAtRow(0, 1);
    // Checks only that a screenshot was saved; its content is not compared with anything.
    EXPECT_FALSE(SaveScreenshot(&matrix, "ImageBrowserMatrix").isEmpty());
}

} // namespace
