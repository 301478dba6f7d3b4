/*
 * Presents a directory tree to a Qt tree view, with the nodes doing the disk access. The view's
 * calls to hasChildren, rowCount and index pass through the model's item forms to
 * FileSystemItem::children, which reads a folder at the first question and answers from memory
 * later. Model indexes carry raw node pointers, so they hold only while the current root lives. A
 * drop on the view goes through concludeDragOperation to setRootItemWithPath, which replaces the
 * whole tree inside a model reset. The header cell class is independent of the tree and only
 * paints column titles.
 */
#include "app/browsers/FileSystemOutline.h"

#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace
{

// One observer shared by all nodes; an empty function means that nobody is told.
std::function<void(const QString&)>& FolderReadObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

// While this is empty, defaultRootPath works from the home folder.
QString& TestRootPath()
{
    static QString path;
    return path;
}

} // namespace

// ---- FileSystemItem ----

FileSystemItem::FileSystemItem(const QString& path, FileSystemItem* parent) : _relativePath(path), _parent(parent) {}

void FileSystemItem::setFolderReadObserver(std::function<void(const QString&)> observer)
{
    FolderReadObserver() = std::move(observer);
}

// Built by walking up the parents, since a node keeps only its own name. A root "/Users" with
// children "Shared" and then "Music" gives "/Users/Shared/Music"; the slash test keeps a root of
// "/" from giving "//Users".
QString FileSystemItem::fullPath() const
{
    if (!_parent)
        return _relativePath;
    QString path = _parent->fullPath();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + _relativePath;
}

bool FileSystemItem::fileIsVisible(const QString& path)
{
    FSRef ref;
    // Both failure branches answer true, so an entry that cannot be queried is still listed.
    if (NSStringPathToFSRef(path, &ref) != noErr)
        return true;
    LSItemInfoRecord info{};
    if (LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) != noErr)
        return true;
    return (info.flags & kLSItemInfoIsInvisible) == 0;
}

void FileSystemItem::readChildren()
{
    // Set before anything can fail, so a path that is missing or no folder is not tried again: the
    // node stays a leaf even if a folder appears there later.
    _read = true;
    const QString path = fullPath();
    if (FolderReadObserver())
        FolderReadObserver()(path);
    const QByteArray encoded = NativePathBytes(path);
    struct stat info;
    // The folder test follows links, so a linked folder opens like the folder itself.
    if (path.isEmpty() || stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        _isLeaf = true;
        return;
    }
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QByteArray& name : FolderNameBytes(path)) {
        if (name[0] == '.')
            continue;
        const QString entry = PathFromNativeBytes(name);
        if (!fileIsVisible(prefix + entry))
            continue;
        auto child = std::make_unique<FileSystemItem>(entry, this);
        // The size before the append is the index the child is about to get. indexForItem relies
        // on the two agreeing, so the list must not be reordered or filtered afterwards.
        child->_row = int(_children.size());
        _children.push_back(std::move(child));
    }
}

const std::vector<std::unique_ptr<FileSystemItem>>* FileSystemItem::children()
{
    if (!_read)
        readChildren();
    return _isLeaf ? nullptr : &_children;
}

// Tells a leaf (-1) from an empty folder (0), which isItemExpandable depends on. The first call
// may read the disk.
int FileSystemItem::numberOfChildren()
{
    const auto* list = children();
    return list ? int(list->size()) : -1;
}

FileSystemItem* FileSystemItem::childAtIndex(int index)
{
    const auto* list = children();
    if (!list || index < 0 || index >= int(list->size()))
        return nullptr;
    return (*list)[size_t(index)].get();
}

// ---- OutlineViewFileSystemDataSource ----

OutlineViewFileSystemDataSource::OutlineViewFileSystemDataSource(QObject* parent)
    : QAbstractItemModel(parent), _rootItem(std::make_unique<FileSystemItem>(defaultRootPath(), nullptr))
{
}

OutlineViewFileSystemDataSource::~OutlineViewFileSystemDataSource() = default;

// The path is worked out at each call, but a model takes it only in its constructor, so a test
// root must be set before the model is made.
QString OutlineViewFileSystemDataSource::defaultRootPath()
{
    if (!TestRootPath().isEmpty())
        return TestRootPath();
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    // With a trailing slash QFileInfo would return the home folder itself: "/Users/Shared/" has
    // the path "/Users/Shared", whereas "/Users/Shared" has "/Users". A home of "/" is left as it
    // is.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return QFileInfo(home).path();
}

void OutlineViewFileSystemDataSource::setDefaultRootPathForTesting(const QString& path)
{
    TestRootPath() = path;
}

// The path is not checked: one that names no folder becomes a single row that cannot be opened.
// Node pointers obtained earlier, from getRootItem or from an index, dangle after this call.
void OutlineViewFileSystemDataSource::setRootItemWithPath(const QString& path)
{
    beginResetModel();
    // The old nodes are destroyed here, so this must stay between the begin and end calls, which
    // make the views drop their indexes into the old tree.
    _rootItem = std::make_unique<FileSystemItem>(path, nullptr);
    endResetModel();
}

FileSystemItem* OutlineViewFileSystemDataSource::itemForIndex(const QModelIndex& index)
{
    // The cast is unchecked, so the index must come from this model and from its current tree.
    return index.isValid() ? static_cast<FileSystemItem*>(index.internalPointer()) : nullptr;
}

QModelIndex OutlineViewFileSystemDataSource::indexForItem(FileSystemItem* item) const
{
    return item ? createIndex(item->row(), 0, item) : QModelIndex();
}

int OutlineViewFileSystemDataSource::numberOfChildrenOfItem(FileSystemItem* item) const
{
    return item ? item->numberOfChildren() : 1;
}

bool OutlineViewFileSystemDataSource::isItemExpandable(FileSystemItem* item) const
{
    return !item || item->numberOfChildren() != -1;
}

FileSystemItem* OutlineViewFileSystemDataSource::child(int index, FileSystemItem* item) const
{
    // Above the root the index is ignored and the root returned; index() therefore checks for row
    // 0 itself before it gets this far.
    return item ? item->childAtIndex(index) : _rootItem.get();
}

QString OutlineViewFileSystemDataSource::objectValueForItem(FileSystemItem* item) const
{
    if (!item)
        return _rootItem->relativePath();
    const QString& path = item->relativePath();
    // The last component, as a path's last component reads ("/" for the file-system root).
    QString trimmed = path;
    // "/Users/Shared/" is trimmed to "/Users/Shared" and reads "Shared", where the untrimmed text
    // would give an empty name. "/" keeps its one character, and a plain entry name has no slash
    // and passes through unchanged.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

QModelIndex OutlineViewFileSystemDataSource::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, _rootItem.get()) : QModelIndex();
    FileSystemItem* item = child(row, itemForIndex(parent));
    return item ? createIndex(row, 0, item) : QModelIndex();
}

QModelIndex OutlineViewFileSystemDataSource::parent(const QModelIndex& index) const
{
    FileSystemItem* item = itemForIndex(index);
    // The root has no parent node, so it yields the invalid index, which is how Qt recognises a
    // top-level row.
    return item ? indexForItem(item->parent()) : QModelIndex();
}

int OutlineViewFileSystemDataSource::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children. The invalid index has column -1 and passes, giving the one root
    // row.
    if (parent.column() > 0)
        return 0;
    // A file counts -1, which Qt must not see as a row count.
    return std::max(0, numberOfChildrenOfItem(itemForIndex(parent)));
}

int OutlineViewFileSystemDataSource::columnCount(const QModelIndex&) const
{
    return 1;
}

// Overridden because the default goes by the row count, which would take the expand arrow from an
// empty folder. Here just the nodes that are no folder lose it.
bool OutlineViewFileSystemDataSource::hasChildren(const QModelIndex& parent) const
{
    return parent.column() <= 0 && isItemExpandable(itemForIndex(parent));
}

QVariant OutlineViewFileSystemDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // A name that is not UTF-8 shows its bytes marked; the item keeps the name itself.
    const QVariant value = objectValueForItem(itemForIndex(index));
    return value.typeId() == QMetaType::QString ? QVariant(PathDisplayText(value.toString())) : value;
}

// ---- iTableColumnHeaderCell ----

iTableColumnHeaderCell::iTableColumnHeaderCell(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), _metalBg(QStringLiteral(":/korvane/metal_column_header.png"))
{
    setSortIndicatorShown(false);
    setHighlightSections(false);
}

void iTableColumnHeaderCell::initTextCell(int section, const QString& text)
{
    if (section < 0)
        return;
    // Grows the list up to the section: setting section 3 first adds four empty entries. Those
    // left empty read "Title".
    while (_titles.size() <= section)
        _titles << QString();
    _titles[section] = text;
    updateSection(section);
}

QString iTableColumnHeaderCell::title(int section) const
{
    const QString text = _titles.value(section);
    return text.isEmpty() ? QStringLiteral("Title") : text;
}

QSize iTableColumnHeaderCell::sectionSizeFromContents(int logicalIndex) const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, title(logicalIndex));
    // The strip's height is a minimum: text 14 high needs 20, so a strip 23 high makes the header
    // 23, while one 17 high leaves it at 20.
    return {text.width() + 16, std::max(text.height() + 6, _metalBg.isNull() ? 0 : _metalBg.height())};
}

void iTableColumnHeaderCell::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // The base class is not called, so no hover, pressed or sort state is drawn.
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // At 2 or less there would be no body left between the bare top line and the bottom line. In a
    // section 20 high the bottom line is at y + 19 and the body covers 18 rows from y + 1.
    if (!_metalBg.isNull() && h > 2) {
        const int iw = _metalBg.width(), ih = _metalBg.height();
        // The image's last row is the bottom line; the rest fills the body below a bare top line.
        painter->drawImage(QRectF(x, y + h - 1, w, 1), _metalBg, QRectF(0, ih - 1, iw, 1));
        painter->drawImage(QRectF(x, y + 1, w, h - 2), _metalBg, QRectF(0, 0, iw, ih - 1));
    }
    const QString text = title(logicalIndex);
    const QSizeF s = painter->fontMetrics().size(Qt::TextSingleLine, text);
    // The light copy lies half a unit left of and below the centre, and the black copy is moved
    // back by the same amount to sit exactly centred. The light one must come first so that only
    // its edge shows.
    const QRectF light(x + (w - s.width()) / 2 - 0.5, y + (h - s.height()) / 2 + 0.5, s.width(), s.height());
    painter->setPen(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.7f));
    painter->drawText(light, Qt::AlignCenter, text);
    painter->setPen(Qt::black);
    painter->drawText(light.translated(0.5, -0.5), Qt::AlignCenter, text);
    painter->restore();
}

// ---- OutlineViewFileSystemView ----

OutlineViewFileSystemView::OutlineViewFileSystemView(QWidget* parent) : QTreeView(parent)
{
    setAcceptDrops(true);
    // The viewport covers the view's area and is the widget that receives the drags, so it has to
    // accept drops as well.
    viewport()->setAcceptDrops(true);
    // A drop replaces the root wherever it lands, so a mark between rows would mislead.
    setDropIndicatorShown(false);
}

void OutlineViewFileSystemView::setOverlayText(const QString& text)
{
    _overlayText = text;
    // The hint is painted on the viewport, so it is the viewport that needs the repaint.
    viewport()->update();
}

void OutlineViewFileSystemView::setAlwaysDrawOverlay(bool always)
{
    _alwaysDrawOverlay = always;
    viewport()->update();
}

void OutlineViewFileSystemView::setOverlayFontSize(double size)
{
    _overlayFontSize = size;
    viewport()->update();
}

int OutlineViewFileSystemView::numberOfRows() const
{
    if (!model())
        return 0;
    int rows = 0;
    // indexBelow follows the rows as laid out, including those scrolled out of sight but not the
    // entries of collapsed folders. The cost grows with the number of rows.
    for (QModelIndex index = model()->index(0, 0, rootIndex()); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

bool OutlineViewFileSystemView::drawsOverlay() const
{
    // Comes before the always-draw switch, so an empty text or a view 80 wide or less shows no
    // hint even with that switch on.
    if (_overlayText.isEmpty() || width() <= 80)
        return false;
    if (_alwaysDrawOverlay)
        return true;
    // Two rows are enough to know.
    if (!model())
        return true;
    const QModelIndex first = model()->index(0, 0, rootIndex());
    // A collapsed root, or an expanded one without visible entries, has nothing below it and keeps
    // the hint; the first entry shown removes it.
    return !first.isValid() || !indexBelow(first).isValid();
}

void OutlineViewFileSystemView::concludeDragOperation(const QStringList& paths)
{
    // With another kind of model in the view the cast gives null and the drop has no effect.
    auto* source = qobject_cast<OutlineViewFileSystemDataSource*>(model());
    if (paths.isEmpty() || !source)
        return;
    source->setRootItemWithPath(paths.first());
}

// Accepts without looking at the data; dropEvent picks out the usable paths.
void OutlineViewFileSystemView::dragEnterEvent(QDragEnterEvent* event)
{
    viewport()->update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The base class would accept only where the model allows a drop on the row under the pointer.
// Here the whole view is one target, so it is not called.
void OutlineViewFileSystemView::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void OutlineViewFileSystemView::dragLeaveEvent(QDragLeaveEvent* event)
{
    viewport()->update();
    event->accept();
}

void OutlineViewFileSystemView::dropEvent(QDropEvent* event)
{
    // Reporting a copy keeps the drag's source from treating its files as moved and removing them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QStringList paths;
    if (const QMimeData* mime = event->mimeData(); mime && mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            // Other URLs are skipped, so a web link followed by two local files makes the first of
            // those files' paths the root.
            if (url.isLocalFile())
                paths << PathFromFileUrl(url);
        }
    }
    concludeDragOperation(paths);
}

void OutlineViewFileSystemView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Only a click on the row's own cell: one on its disclosure arrow just opens or closes it.
    const bool again = event->button() == Qt::LeftButton && index.isValid() && selectionModel() &&
                       selectionModel()->isSelected(index) && visualRect(index).contains(at);
    // The selection has to be looked at before this call, because the base class selects the row
    // itself and a first click would then look like a repeated one. The second look below leaves
    // out a click that deselected the row, as one with the toggle modifier can.
    QTreeView::mousePressEvent(event);
    if (again && selectionModel()->isSelected(index))
        emit selectedRowClicked(index);
}

void OutlineViewFileSystemView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the hint lies on top of them.
    QTreeView::paintEvent(event);
    if (!drawsOverlay())
        return;
    QPainter painter(viewport());
    QFont font = QApplication::font();
    font.setPointSizeF(_overlayFontSize);
    painter.setFont(font);
    painter.setPen(QColor(Qt::darkGray));
    painter.drawText(overlayTextRect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _overlayText);
}

QRectF OutlineViewFileSystemView::overlayTextRect() const
{
    // The whole visible area, so that a partial repaint (a hovered row) draws the hint in place.
    const QRectF area = viewport()->rect();
    const QRectF inset = area.adjusted(area.width() / 10, area.height() / 10, -area.width() / 10, -area.height() / 10);
    // Measured from the top of the viewport, not of the inset: an area 300 high has an inset 240
    // high and a top of 96.
    qreal top = 0.4 * inset.height();
    // On a short outline that height falls on the row shown: the hint starts below it instead.
    if (model()) {
        const QModelIndex first = model()->index(0, 0, rootIndex());
        if (first.isValid()) {
            const QRect row = visualRect(first);
            // For an area 50 high the top would be 16, inside a first row covering 0 to 19. The
            // row gives 19 + 1 + 5 = 25, and the larger value wins. A row without a valid
            // rectangle leaves the top as it was.
            if (row.isValid())
                top = std::max(top, qreal(row.bottom() + 1 + row.height() / 4));
        }
    }
    return QRectF(inset.x(), top, inset.width(), inset.height());
}
