// The image browser: a grid of 128 x 128 cells, four per row unless set otherwise, each an image
// above its shortened file name and its shown size. Images are added one at a time, optionally filtered by pixel size
// and file size; with a row limit, later images replace the cells of the first rows. A click tells
// the delegate, a drag carries the image file.
//
// Where an image goes, which images pass the filters, how an image is scaled and how a long name
// is shortened are plain functions below the class, so that they can be checked on their own.
#pragma once

#include "desktop/ImageBrowserButtonCell.h"

#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QPixmap;
class ImageBrowserMatrix;

class ImageBrowserMatrixDelegateProtocol
{
  public:
    enum : uint32_t { kAnswersCellClicked = 0x1 };

    virtual ~ImageBrowserMatrixDelegateProtocol() = default;
    virtual uint32_t answeredCalls() const { return kAnswersCellClicked; }
    virtual void imageBrowserMatrixCellClicked(ImageBrowserMatrix* /*matrix*/, ImageBrowserButtonCell* /*cell*/) {}
};

class ImageBrowserMatrix : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int kColumns = 4;
    static constexpr int kCellSize = 128;
    static constexpr int kImageSize = 100;

    // The same as initWithFrame with an empty frame.
    explicit ImageBrowserMatrix(QWidget* parent = nullptr);
    // A matrix at the frame (Qt coordinates of the parent), already reset as awakeFromNib does.
    static ImageBrowserMatrix* initWithFrame(const QRect& frame, QWidget* parent = nullptr);
    virtual QString className() const { return QStringLiteral("ImageBrowserMatrix"); }

    // Empties the grid: no rows, 128 x 128 cells, no row limit (the column count stays).
    void awakeFromNib();
    // The cells per row (at least 1); empties the grid.
    void setNumberOfColumns(int columns);

    void setDelegate(ImageBrowserMatrixDelegateProtocol* delegate) { _delegate = delegate; }
    ImageBrowserMatrixDelegateProtocol* delegate() const { return _delegate; }

    // -1 = no limit.
    void setMaxRows(int maxRows) { _maxRows = maxRows; }
    int maxRows() const { return _maxRows; }
    // type < 0: keep files smaller than the limit; otherwise larger.
    void setImageFileSizeFilter(bool active, int filterType, unsigned fileSizeInBytes);
    // type < 0: keep images smaller than the limits in both directions; otherwise larger.
    void setImageDimensionFilter(bool active, int filterType, float imageHeight, float imageWidth);

    // Loads the image file and adds it when it has a size; false when it was not added.
    bool addItemWithPath(const QString& path);
    // Adds the image of the file at `path` unless a filter refuses it; false then.
    bool addArtItemWithImage(const QImage& image, const QString& path);
    // Fills the next cell (rows added as ImageBrowserNextPlacement places it) with an image already
    // scaled, its title, properties and action, sizes the grid to its cells and counts the image.
    // The filters are not consulted.
    ImageBrowserButtonCell* addCell(const QImage& image, const QString& title, const QVariantMap& properties,
                                    ImageBrowserButtonCell::Action action);
    // The image at the size of ImageBrowserScaledSize.
    static QImage scaleImage(const QImage& image, float width, float height, bool keepProportions);

    // The action of every cell: tells the delegate about the selected cell.
    void imageClicked(QWidget* sender);
    // A copy of the selected cell's image at 128 x 128, with the size of `image` written white on
    // black at its top left; a null image without a selected cell.
    QImage getImageForDrag(const QImage& image) const;

    int numberOfRows() const { return static_cast<int>(_cells.size()); }
    int numberOfColumns() const { return _columns; }
    // The keyboard modifiers of the last click on a cell (the Alt key asks for the cell's link).
    Qt::KeyboardModifiers clickModifiers() const { return _clickModifiers; }
    // nullptr outside the grid.
    ImageBrowserButtonCell* cellAtRow(int row, int column) const;
    ImageBrowserButtonCell* selectedCell() const;
    void selectCellAtRow(int row, int column);
    int totalImagesAdded() const { return _totalImagesAdded; }
    // Where the next image goes (its column may lie past the last one until then).
    int nextRow() const { return _row; }
    int nextColumn() const { return _column; }
    QRect cellFrameAtRow(int row, int column) const;

    // What a drag of the selected cell carries: its file as a URL list; nullptr when the cell has
    // no file.
    QMimeData* dragData() const;
    // Runs a drag that has begun; the standard one runs QDrag (the image slides back when the
    // drop is refused). Tests install one that records.
    using DragStarter = std::function<void(QMimeData* data, const QImage& image, const QPoint& hotSpot)>;
    void setDragStarter(DragStarter starter) { _dragStarter = std::move(starter); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void addRow();
    void sizeToCells();
    bool cellAt(const QPoint& position, int* row, int* column) const;
    static QRect titleFrameIn(const QRect& cellFrame, const ImageBrowserButtonCell& cell);
    static QRect imageFrameIn(const QRect& cellFrame, const ImageBrowserButtonCell& cell);

    ImageBrowserMatrixDelegateProtocol* _delegate = nullptr;
    std::vector<std::vector<std::unique_ptr<ImageBrowserButtonCell>>> _cells;
    int _selectedRow = -1;
    int _selectedColumn = -1;
    bool _imageDimensionFilterActive = false;
    int _imageDimensionFilterType = 0;
    int _imageLimitWidth = 0;
    int _imageLimitHeight = 0;
    bool _addImageFilterBySize = false;
    int _addImageFilterType = 0;
    unsigned _addImageFilterFileSize = 0;
    int _totalImagesAdded = 0;
    int _row = 0;
    int _column = 0;
    int _maxRows = -1;
    int _columns = kColumns;
    Qt::KeyboardModifiers _clickModifiers;
    QPoint _pressPosition;
    bool _pressed = false;
    bool _dragging = false;
    DragStarter _dragStarter;
};

// Where the next image goes once `column` has run past the last column: the first column of the
// next row (a new row without a limit, or while the grid has fewer rows than the limit), or of
// row 0 when the row after `row` would reach the limit. Otherwise the place is unchanged.
struct ImageBrowserPlacement {
    int row = 0;
    int column = 0;
    int rows = 0; // rows the grid has afterwards
};
ImageBrowserPlacement ImageBrowserNextPlacement(int row, int column, int rows, int columns, int maxRows);

// type < 0: the image must be smaller than the limits in both directions; otherwise larger.
bool ImageBrowserPassesDimensionFilter(int filterType, int limitWidth, int limitHeight, int width, int height);
// type < 0: the file must be smaller than the limit; otherwise larger.
bool ImageBrowserPassesFileSizeFilter(int filterType, uint64_t limit, uint64_t fileSize);

// The size an image of `size` gets in a target of width x height. Without keeping proportions
// the target size. Keeping them: an image at least as large as the target in both directions
// fills it along its longer side; a smaller one keeps its size while it is more than 25 points
// shorter than the target and no wider; anything wider than the target gets the target width;
// what is left is shown at three quarters of its size.
QSizeF ImageBrowserScaledSize(const QSizeF& size, double width, double height, bool keepProportions);
// The shown size as text: "{w, h}".
QString ImageBrowserSizeText(const QSizeF& size);

// The font widths are measured in when no attributes are given.
QFont StringDefaultMeasuringFont();
// The string shortened in its middle, with an ellipsis where characters went, until it is
// narrower than `maxWidth` less the ellipsis's width (at most 200 characters go). A string that
// is narrow enough comes back unchanged. Whole characters only: a character made of several
// code units (a surrogate pair, a letter with its combining marks) goes as one.
QString StringTruncateMiddleToWidth(const QString& string, double maxWidth,
                                    const QFont& font = StringDefaultMeasuringFont());
// Removes the character at the string's middle (the one holding unit length / 2 - 1) and
// returns its range (start, length); (0, 0) and no change for a string shorter than two units.
std::pair<int, int> StringRemoveMiddleCharacter(QString& string);
