/*
 * Shows pictures in a grid of equal square cells and lets the user click or drag them. A picture
 * goes through the active filters, is scaled and captioned, and takes the next place, with rows
 * added as needed. A mouse press selects a cell; the release runs the cell's action, which tells
 * the delegate, unless a drag began first. The cells belong to the matrix and are all dropped when
 * it is reset, so pointers to them end there.
 */
#include "desktop/ImageBrowserMatrix.h"

#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace
{

void RunStandardDrag(QWidget* source, QMimeData* data, const QImage& image, const QPoint& hotSpot)
{
    // Qt takes over the drag object, which in turn owns the data. The exec call returns when the
    // drag is over.
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot);
    }
    drag->exec(Qt::CopyAction);
}

QString Ellipsis()
{
    const QString key = QStringLiteral("kEllipsisKey");
    const QString text = HasLocalizedString(key) ? LocalizedString(key) : QString();
    return text.isEmpty() ? QStringLiteral("...") : text;
}

} // namespace

// ---- the plain functions ----

ImageBrowserPlacement ImageBrowserNextPlacement(int row, int column, int rows, int columns, int maxRows)
{
    // A column still inside the row is taken as it stands. With 3 columns, column 3 wraps to
    // column 0 of the next row, adding a row when rows are unlimited (maxRows -1).
    ImageBrowserPlacement place{row, column, rows};
    if (column <= columns - 1)
        return place;
    place.column = 0;
    if (maxRows == -1) {
        ++place.rows;
        ++place.row;
    } else if (row + 1 >= maxRows) {
        // The allowed rows are used up: placing starts again at the top, where the new picture
        // replaces an earlier one.
        place.row = 0;
    } else {
        if (rows < maxRows)
            ++place.rows;
        ++place.row;
    }
    return place;
}

bool ImageBrowserPassesDimensionFilter(int filterType, int limitWidth, int limitHeight, int width, int height)
{
    // Both sides must pass, and equality never does. With limits of 200 by 200, a picture of 300
    // by 150 fails either way.
    if (filterType < 0)
        return height < limitHeight && width < limitWidth;
    return height > limitHeight && width > limitWidth;
}

bool ImageBrowserPassesFileSizeFilter(int filterType, uint64_t limit, uint64_t fileSize)
{
    return filterType < 0 ? fileSize < limit : fileSize > limit;
}

QSizeF ImageBrowserScaledSize(const QSizeF& size, double width, double height, bool keepProportions)
{
    if (!keepProportions)
        return QSizeF(width, height);
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return size;
    // Large on both sides: the longer side is fitted. In a box of 100 by 100, 400 by 200 becomes
    // 100 by 50 and 200 by 400 becomes 50 by 100.
    if (w >= width && h >= height) {
        if (w == h)
            return QSizeF(width, height);
        if (w > h)
            return QSizeF(width, h * width / w);
        return QSizeF(w * height / h, height);
    }
    // More than 25 lower than the box: only the width can need shrinking. In the same box 300 by
    // 50 becomes 100 by 16.7, and 60 by 50 stays as it is.
    if (height - 25 > h)
        return w <= width ? size : QSizeF(width, h * width / w);
    if (w > width)
        return QSizeF(width, h * width / w);
    // Narrow enough but too near the box's height: 60 by 80 becomes 45 by 60.
    return size * 0.75;
}

QString ImageBrowserSizeText(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(QString::number(size.width()), QString::number(size.height()));
}

QFont StringDefaultMeasuringFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(12.0);
    return font;
}

std::pair<int, int> StringRemoveMiddleCharacter(QString& string)
{
    // Just left of the middle: "abcdef" gives index 2, so "c" goes and {2, 1} is returned. Fewer
    // than two characters give {0, 0}, which the truncation below reads as nothing removed.
    const int index = static_cast<int>(string.size()) / 2 - 1;
    if (index < 0)
        return {0, 0};
    // The whole user-perceived character holding the index: surrogate pairs and combining marks
    // go together.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    finder.setPosition(index);
    const qsizetype before = finder.isAtBoundary() ? index : finder.toPreviousBoundary();
    const int start = before < 0 ? 0 : static_cast<int>(before);
    finder.setPosition(start);
    const qsizetype after = finder.toNextBoundary();
    const int end = after <= start ? start + 1 : static_cast<int>(after);
    string.remove(start, end - start);
    return {start, end - start};
}

QString StringTruncateMiddleToWidth(const QString& string, double maxWidth, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString ellipsis = Ellipsis();
    // Room for one more ellipsis is held back from the start: with a width of 100 and an ellipsis
    // of 10, the text is cut until it measures under 90, its own ellipsis included.
    const double limit = maxWidth - metrics.horizontalAdvance(ellipsis);
    QString working = string;
    QString result = string;
    double width = metrics.horizontalAdvance(result);
    for (int removed = 0; width >= limit && removed < 200; ++removed) {
        const auto [location, length] = StringRemoveMiddleCharacter(working);
        // Position 0 would put the ellipsis before the whole text, so cutting ends there: "abcd"
        // gets as far as "a...cd" and no shorter.
        if (length == 0 || location == 0 || location >= working.size())
            break;
        // The ellipsis goes into a copy; the working text stays without it, so that the next cut
        // does not count or split it.
        result = working;
        result.insert(location, ellipsis);
        width = metrics.horizontalAdvance(result);
    }
    return result;
}

// ---- the matrix ----

ImageBrowserMatrix::ImageBrowserMatrix(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    awakeFromNib();
}

ImageBrowserMatrix* ImageBrowserMatrix::initWithFrame(const QRect& frame, QWidget* parent)
{
    auto* matrix = new ImageBrowserMatrix(parent);
    // Only the frame's corner counts; the size follows from the cells.
    matrix->move(frame.topLeft());
    return matrix;
}

void ImageBrowserMatrix::awakeFromNib()
{
    // Deletes all cells, so cell pointers handed out earlier are dead after this. The column count
    // and the filters are kept.
    _cells.clear();
    _selectedRow = _selectedColumn = -1;
    _row = _column = 0;
    _totalImagesAdded = 0;
    _maxRows = -1;
    sizeToCells();
}

void ImageBrowserMatrix::setNumberOfColumns(int columns)
{
    _columns = std::max(1, columns);
    // Existing rows have the old number of cells, so the grid starts empty again, with unlimited
    // rows.
    awakeFromNib();
}

void ImageBrowserMatrix::setImageFileSizeFilter(bool active, int filterType, unsigned fileSizeInBytes)
{
    _addImageFilterBySize = active;
    _addImageFilterType = filterType;
    _addImageFilterFileSize = fileSizeInBytes;
}

void ImageBrowserMatrix::setImageDimensionFilter(bool active, int filterType, float imageHeight, float imageWidth)
{
    _imageDimensionFilterActive = active;
    _imageDimensionFilterType = filterType;
    // Fractions are cut off: 99.9 becomes 99. The height comes before the width here, but after it
    // in the filter function.
    _imageLimitHeight = static_cast<int>(imageHeight);
    _imageLimitWidth = static_cast<int>(imageWidth);
}

bool ImageBrowserMatrix::addItemWithPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Decoded from the whole file's bytes: a decoder that met a failed read could give part of it.
    SmallFileRead read = ReadSmallFile(path, kPictureFileReadLimit);
    if (!read.read())
        return false;
    // The buffer reads from the bytes without copying them, so they must outlive the reader.
    QBuffer buffer(&read.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns the picture as its metadata says, so the width and height filtered below are those of
    // the turned picture.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    return addArtItemWithImage(image, path);
}

bool ImageBrowserMatrix::addArtItemWithImage(const QImage& image, const QString& path)
{
    if (_cells.empty()) {
        addRow();
        _row = _column = 0;
    }
    if (_imageDimensionFilterActive &&
        !ImageBrowserPassesDimensionFilter(_imageDimensionFilterType, _imageLimitWidth, _imageLimitHeight,
                                           image.width(), image.height()))
        return false;
    if (_addImageFilterBySize) {
        // A file whose size cannot be read passes neither way.
        struct stat st;
        if (stat(NativePathBytes(path).constData(), &st) != 0 ||
            !ImageBrowserPassesFileSizeFilter(_addImageFilterType, _addImageFilterFileSize,
                                              static_cast<uint64_t>(st.st_size)))
            return false;
    }
    // The caption gives the scaled size, not the file's own: in a box of 100, a picture of 300 by
    // 200 reads {100, 66.6667}.
    const QSizeF shown = ImageBrowserScaledSize(image.size(), kImageSize, kImageSize, true);
    addCell(scaleImage(image, kImageSize, kImageSize, true),
            StringTruncateMiddleToWidth(QFileInfo(path).fileName(), kCellSize) + QLatin1Char('\n') +
                ImageBrowserSizeText(shown),
            {{QStringLiteral("filepath"), path}}, [this](QWidget* sender) { imageClicked(sender); });
    return true;
}

ImageBrowserButtonCell* ImageBrowserMatrix::addCell(const QImage& image, const QString& title,
                                                    const QVariantMap& properties, ImageBrowserButtonCell::Action action)
{
    if (_cells.empty()) {
        addRow();
        _row = _column = 0;
    }
    // _column stands one past the last cell filled, so the wrap to a new row happens only when
    // another picture arrives.
    const ImageBrowserPlacement place = ImageBrowserNextPlacement(_row, _column, numberOfRows(), _columns, _maxRows);
    while (numberOfRows() < place.rows)
        addRow();
    _row = place.row;
    _column = place.column;

    ImageBrowserButtonCell* cell = cellAtRow(_row, _column);
    cell->setImage(image);
    cell->setTitle(title);
    cell->setAction(std::move(action));
    cell->setPropertiesDictionary(properties);
    sizeToCells();
    update();
    ++_column;
    ++_totalImagesAdded;
    return cell;
}

QImage ImageBrowserMatrix::scaleImage(const QImage& image, float width, float height, bool keepProportions)
{
    if (image.isNull())
        return image;
    const QSizeF size = ImageBrowserScaledSize(image.size(), width, height, keepProportions);
    // A thin strip may round to nothing: 3000 by 2 in a box of 100 gives 100 by 0.07, so each side
    // is at least one pixel.
    const QSize pixels(std::max(1, static_cast<int>(std::lround(size.width()))),
                       std::max(1, static_cast<int>(std::lround(size.height()))));
    if (pixels == image.size())
        return image;
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ImageBrowserMatrix::imageClicked(QWidget*)
{
    // The sender is the whole matrix, so the clicked cell is found through the selection that the
    // press made.
    ImageBrowserButtonCell* cell = selectedCell();
    if (cell && _delegate && (_delegate->answeredCalls() & ImageBrowserMatrixDelegateProtocol::kAnswersCellClicked))
        _delegate->imageBrowserMatrixCellClicked(this, cell);
}

QImage ImageBrowserMatrix::getImageForDrag(const QImage& image) const
{
    const ImageBrowserButtonCell* cell = selectedCell();
    if (!cell || cell->image().isNull())
        return {};
    QImage drag = cell->image().scaled(kCellSize, kCellSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    drag = drag.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&drag);
    QFont font = cell->font();
    painter.setFont(font);
    const QString text = QStringLiteral("(%1 x %2)").arg(image.width()).arg(image.height());
    const QRectF box = QFontMetricsF(font).boundingRect(text).adjusted(-2, 0, 2, 0);
    const QRectF at(0, 0, box.width(), box.height());
    painter.fillRect(at, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(at, Qt::AlignCenter, text);
    return drag;
}

ImageBrowserButtonCell* ImageBrowserMatrix::cellAtRow(int row, int column) const
{
    // Out of range gives null, which lets the -1 of an empty selection pass through here.
    if (row < 0 || row >= numberOfRows() || column < 0 || column >= _columns)
        return nullptr;
    return _cells[static_cast<size_t>(row)][static_cast<size_t>(column)].get();
}

ImageBrowserButtonCell* ImageBrowserMatrix::selectedCell() const
{
    return cellAtRow(_selectedRow, _selectedColumn);
}

void ImageBrowserMatrix::selectCellAtRow(int row, int column)
{
    if (!cellAtRow(row, column))
        row = column = -1;
    _selectedRow = row;
    _selectedColumn = column;
    update();
}

QRect ImageBrowserMatrix::cellFrameAtRow(int row, int column) const
{
    return QRect(column * kCellSize, row * kCellSize, kCellSize, kCellSize);
}

// Ownership goes to the caller; null when nothing with a path is selected.
QMimeData* ImageBrowserMatrix::dragData() const
{
    const ImageBrowserButtonCell* cell = selectedCell();
    const QString path = cell ? cell->getFilePath() : QString();
    if (path.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls({UrlFromNativePath(path)});
    return data;
}

QSize ImageBrowserMatrix::sizeHint() const
{
    return QSize(_columns * kCellSize, numberOfRows() * kCellSize);
}

void ImageBrowserMatrix::addRow()
{
    std::vector<std::unique_ptr<ImageBrowserButtonCell>> row;
    for (int column = 0; column < _columns; ++column)
        row.push_back(std::make_unique<ImageBrowserButtonCell>());
    _cells.push_back(std::move(row));
}

void ImageBrowserMatrix::sizeToCells()
{
    const QSize size = sizeHint();
    setMinimumSize(size);
    resize(size);
    updateGeometry();
}

bool ImageBrowserMatrix::cellAt(const QPoint& position, int* row, int* column) const
{
    // Checked before dividing: integer division rounds towards zero, so a position just left of
    // the grid would land in column 0.
    if (position.x() < 0 || position.y() < 0)
        return false;
    *row = position.y() / kCellSize;
    *column = position.x() / kCellSize;
    return cellAtRow(*row, *column) != nullptr;
}

// The caption's two lines take the bottom of the cell; the image stands centred above them, made
// smaller only when the font leaves it too little room.
QRect ImageBrowserMatrix::titleFrameIn(const QRect& cellFrame, const ImageBrowserButtonCell& cell)
{
    // Two lines, rounded up, and 2 pixels more: a line spacing of 14.2 gives 29 + 2 = 31.
    const int height = static_cast<int>(std::ceil(2 * QFontMetricsF(cell.font()).lineSpacing())) + 2;
    // A little room on both sides, so that the captions of neighbouring cells never touch.
    return QRect(cellFrame.x() + 3, cellFrame.bottom() + 1 - height, cellFrame.width() - 6, height);
}

QRect ImageBrowserMatrix::imageFrameIn(const QRect& cellFrame, const ImageBrowserButtonCell& cell)
{
    const QRect area(cellFrame.x(), cellFrame.y() + 2, cellFrame.width(),
                     titleFrameIn(cellFrame, cell).top() - cellFrame.y() - 2);
    // Scaling alone would also enlarge; the bound undoes that. In an area of 100 by 67, 40 by 20
    // is scaled to 100 by 50 and cut back to 40 by 20, while 200 by 100 becomes 100 by 50.
    const QSize size = cell.image().size().scaled(area.size(), Qt::KeepAspectRatio).boundedTo(cell.image().size());
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

void ImageBrowserMatrix::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette colours = palette();
    for (int row = 0; row < numberOfRows(); ++row) {
        for (int column = 0; column < _columns; ++column) {
            const ImageBrowserButtonCell* cell = cellAtRow(row, column);
            const QRect frame = cellFrameAtRow(row, column);
            if (row == _selectedRow && column == _selectedColumn && !cell->image().isNull())
                painter.fillRect(frame.adjusted(2, 2, -2, -2), colours.color(QPalette::Highlight).lighter(160));
            if (!cell->image().isNull())
                painter.drawImage(imageFrameIn(frame, *cell), cell->image());
            if (!cell->title().isEmpty()) {
                painter.setFont(cell->font());
                painter.setPen(colours.color(QPalette::WindowText));
                painter.drawText(titleFrameIn(frame, *cell), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                 cell->title());
            }
        }
    }
}

void ImageBrowserMatrix::mousePressEvent(QMouseEvent* event)
{
    int row = -1, column = -1;
    if (event->button() != Qt::LeftButton || !cellAt(event->position().toPoint(), &row, &column)) {
        QWidget::mousePressEvent(event);
        return;
    }
    selectCellAtRow(row, column);
    _pressPosition = event->position().toPoint();
    _pressed = true;
    _dragging = false;
}

void ImageBrowserMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    _clickModifiers = event->modifiers();
    if (ImageBrowserButtonCell* cell = selectedCell())
        cell->trackMouse(this);
}

void ImageBrowserMatrix::mouseMoveEvent(QMouseEvent* event)
{
    // A small tremor during a click must not start a drag; the distance counts from the press.
    if (!_pressed || _dragging || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - _pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QMimeData* data = dragData();
    // Without a path there is nothing to drag; the press stays valid and can still end as a click.
    if (!data)
        return;
    _dragging = true;
    // Not null: dragData found its path through the same selection.
    const ImageBrowserButtonCell* cell = selectedCell();
    const QRect frame = cellFrameAtRow(_selectedRow, _selectedColumn);
    const QImage image = cell->image();
    // Keeps the pointer over the same point of the picture that was pressed.
    const QPoint hotSpot = _pressPosition - imageFrameIn(frame, *cell).topLeft();
    if (_dragStarter)
        _dragStarter(data, image, hotSpot);
    else
        RunStandardDrag(this, data, image, hotSpot);
    // The drag took the mouse up: no click follows.
    _pressed = _dragging = false;
}

void ImageBrowserMatrix::keyPressEvent(QKeyEvent* event)
{
    // Without a native scan code, Qt's own key code is logged instead. The base handler is not
    // called, so the event counts as handled and does not go on to the parent.
    const int code = event->nativeScanCode() != 0 ? static_cast<int>(event->nativeScanCode()) : event->key();
    SystemLog(QStringLiteral("keycode: %1").arg(code));
}
