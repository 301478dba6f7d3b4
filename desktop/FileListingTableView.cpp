/*
 * Fills, sorts, renumbers and empties a table of files, and answers its drags and drops. The rows
 * live in dataSource_ as maps; code that edits those maps in place follows up with
 * dataSource_->reload(). Paths from the chooser, from folders and from file drops meet in
 * addPathsArray, which filters them and hands them to addPathNoReload, where the row is made. A
 * row carries its number as a stored value, so after rows move or go, updateRowNumbers() has to
 * write the numbers again. Mouse presses, and keys other than delete, run through runVetoed, which
 * lets the message target undo a selection change.
 */
#include "desktop/FileListingTableView.h"

#include "desktop/Beep.h"
#include "desktop/FileChooser.h"
#include "desktop/FilesDroppedDelegate.h"
#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "utility/plat/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace
{
// Keys of a row's map. The first three are also the table's columns; the full path and the
// metadata travel with the row without being shown.
const QString kNumber = QStringLiteral("number");
const QString kFileName = QStringLiteral("filename");
const QString kType = QStringLiteral("type");
const QString kFullPath = QStringLiteral("fullpath");
const QString kMetaData = QStringLiteral("metaData");
// Marks a drag made by a file list, with the list's address, so that a drop can tell a
// reorder of its own rows from files coming from elsewhere.
const QString kSourceMimeType = QStringLiteral("application/x-korvane-file-listing-source");

// The address as decimal text: tableWriteRows stores it in a drag and fromThisTable compares it
// with its own.
QString SourceTag(const FileListingTableView* table) { return QString::number(reinterpret_cast<quintptr>(table)); }

// The file paths of a music player's track list ("Tracks" -> each track's "Location").
QStringList TrackListPaths(const QMimeData* data)
{
    // Null data, a missing format and a property list that cannot be read all give an empty list,
    // so tableAcceptDrop can call this for a plain file drop too.
    QStringList paths;
    const QString type = QString::fromLatin1(kITunesTracksMimeType);
    if (!data || !data->hasFormat(type))
        return paths;
    QVariant list;
    if (PropertyListFromBytes(data->data(type), &list) != 0)
        return paths;
    const QVariantMap tracks = list.toMap().value(QStringLiteral("Tracks")).toMap();
    // A QVariantMap is walked in key order, and the keys are text, so track "10" comes before
    // track "9".
    for (const QVariant& track : tracks) {
        const QUrl url(track.toMap().value(QStringLiteral("Location")).toString());
        if (url.isLocalFile())
            paths.append(PathFromFileUrl(url));
    }
    return paths;
}
} // namespace

FileListingTableView::FileListingTableView(QWidget* parent)
    : AlternatingTableView(parent), dataSource_(new ObjectTableDataSource(this))
{
    dataSource_->setColumnIdentifiers({kNumber, kFileName, kType});
    dataSource_->setColumnTitle(kNumber, QStringLiteral("#"));
    dataSource_->setColumnTitle(kFileName, QStringLiteral("File"));
    dataSource_->setColumnTitle(kType, QStringLiteral("Kind"));
    dataSource_->setMimeTypes(
        {QStringLiteral("text/uri-list"), QString::fromLatin1(kITunesTracksMimeType), kSourceMimeType});
    dataSource_->setReadOnly(true);
    dataSource_->setDelegate(this);
    setModel(dataSource_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A long name stays on its one row, shortened in the middle where its extension shows.
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A reorder is offered as a copy because tableAcceptDrop takes the old rows out itself; after
    // a move action the view would remove the selected rows as well.
    setDefaultDropAction(Qt::CopyAction);
}

// The data source is still alive after this body has run, so its pointer back to this table is
// cleared here, before the table's own part is gone.
FileListingTableView::~FileListingTableView()
{
    messageTarget_ = nullptr;
    dataSource_->setDelegate(nullptr);
}

void FileListingTableView::setAcceptsFolders(bool folders, bool recurseFoldersForFiles)
{
    acceptsDirs_ = folders;
    recurseFolders_ = recurseFoldersForFiles;
}

// Only stores the labels; they reach the rows at the next updateRowNumbers().
void FileListingTableView::setAllowedRowNumbersArray(const QVariantList& labels)
{
    allowedRowNumbers_ = labels;
}

// An empty list string accepts everything, and a name without an extension passes whatever the
// list says.
bool FileListingTableView::extensionIsAcceptable(const QString& path) const
{
    if (acceptableExtensions_.isEmpty())
        return true;
    const QString extension = QFileInfo(path).suffix();
    if (extension.isEmpty())
        return true;
    // The list is one string, searched as text without regard to case: with "jpg png", "a.PNG"
    // passes and "a.gif" does not.
    return acceptableExtensions_.contains(extension, Qt::CaseInsensitive);
}

bool FileListingTableView::fileIsVisible(const QString& path)
{
    FSRef ref{};
    const QByteArray bytes = NativePathBytes(path);
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(bytes.constData()), &ref, nullptr) != noErr)
        return true;
    LSItemInfoRecord info{};
    if (LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) != noErr)
        return true;
    return (info.flags & kLSItemInfoIsInvisible) == 0;
}

// A negative row appends. The caller has to reload the data source afterwards, which lets
// addPathsArray add many rows with one reload at its end.
int FileListingTableView::addPathNoReload(const QString& path, int row)
{
    if (!extensionIsAcceptable(path))
        return -1;
    const int index = dataSource_->insertItem(row < 0 ? -1 : row);
    if (index < 0)
        return -1;
    const QFileInfo info(path);
    QVariantMap& values = dataSource_->data()[index];
    // Right for this row only: rows pushed down by an insertion in the middle keep their old
    // numbers until updateRowNumbers() runs.
    values.insert(kNumber, index + 1);
    values.insert(kFileName, PathDisplayText(info.fileName()));
    values.insert(kType, info.suffix());
    values.insert(kFullPath, path);
    return index;
}

int FileListingTableView::addPath(const QString& path)
{
    const int row = addPathNoReload(path);
    dataSource_->reload();
    return row;
}

int FileListingTableView::addPathWithMetaData(const QString& path, const QVariant& metaData)
{
    const int row = addPathNoReload(path);
    if (row >= 0)
        dataSource_->data()[row].insert(kMetaData, metaData);
    dataSource_->reload();
    return row;
}

// Paths that fail a test are skipped silently and the rest still go in. The target is told once
// per call, even when nothing was added.
void FileListingTableView::addPathsArray(const QStringList& paths, int row)
{
    for (const QString& path : paths) {
        if (!PathExists(path))
            continue;
        if (!allowInvisibles_ && !fileIsVisible(path))
            continue;
        if (PathIsFolder(path)) {
            if (!acceptsDirs_)
                continue;
            if (recurseFolders_) {
                // The folder itself gets no row. addDirectoryContents calls back into
                // addPathsArray, so subfolders are opened the same way, and every level tells the
                // target: a folder holding one subfolder makes three calls in all.
                addDirectoryContents(path);
                continue;
            }
        } else if (!acceptsFiles_) {
            continue;
        }
        // The insertion row advances only past rows really added, which keeps the given order
        // without gaps: at row 2, paths a, b and c with b refused put a at 2 and c at 3. A row of
        // -1 stays -1, so each path is appended.
        if (addPathNoReload(path, row) >= 0 && row >= 0)
            ++row;
    }
    dataSource_->reload();
    if (messageTarget_)
        messageTarget_->fileListContentsChanged(this);
}

void FileListingTableView::addDirectoryContents(const QString& folder, int row)
{
    // The root folder already ends in a slash; adding another would give paths such as "//tmp",
    // which getRowWithPath would not match with "/tmp".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList entries;
    for (const QByteArray& name : FolderNameBytes(folder))
        entries.append(prefix + PathFromNativeBytes(name));
    // Entries meet the same tests as paths from elsewhere: a subfolder becomes a row, is opened in
    // turn or is skipped, depending on acceptsDirs_ and recurseFolders_.
    addPathsArray(entries, row);
    dataSource_->reload();
}

void FileListingTableView::addFiles()
{
    // Has to be read before the paths go in, as afterUserAdd sorts a list that was empty until
    // now.
    const bool firstTime = itemCount() == 0;
    // One panel: files when the list takes files, folders when it takes folders.
    const QStringList chosen = FileChooser::sharedChooser()->chooseFilesAndFolders(window(), QString(), QString(),
                                                                                   acceptsFiles_, acceptsDirs_, true);
    if (chosen.isEmpty())
        return;
    addPathsArray(chosen);
    afterUserAdd(firstTime);
}

// The first files added by the user are sorted by name; later ones stay where they were put unless
// keepSortedWhenFileAdding_ is set. Sorting moves whole rows with their old numbers, hence the
// renumbering.
void FileListingTableView::afterUserAdd(bool firstTime)
{
    if (firstTime || keepSortedWhenFileAdding_) {
        sortByColumn(kFileName);
        updateRowNumbers();
    }
    dataSource_->reload();
}

QStringList FileListingTableView::arrayOfFilesInList() const
{
    QStringList paths;
    for (const QVariantMap& row : dataSource_->data())
        if (row.contains(kFullPath))
            paths.append(row.value(kFullPath).toString());
    return paths;
}

QString FileListingTableView::getFilePathAtRow(int row) const
{
    return dataSource_->itemObject(row, kFullPath).toString();
}

// "First" means the topmost selected row, since getSelectedRowArray sorts; it is not the row
// clicked first.
QString FileListingTableView::getFirstSelectedItemPath() const
{
    const QList<int> rows = getSelectedRowArray();
    return rows.isEmpty() ? QString() : getFilePathAtRow(rows.first());
}

QVariant FileListingTableView::getFirstSelectedItemMetaData() const
{
    const QList<int> rows = getSelectedRowArray();
    return rows.isEmpty() ? QVariant() : dataSource_->itemObject(rows.first(), kMetaData);
}

// Searches from the bottom, so of several rows with the same path the last one is found. The
// comparison is exact, with regard to case.
int FileListingTableView::getRowWithPath(const QString& path) const
{
    for (int row = itemCount() - 1; row >= 0; --row)
        if (dataSource_->data()[row].value(kFullPath).toString() == path)
            return row;
    return -1;
}

// Compares with the name as displayed, which went through PathDisplayText, and not with the last
// part of the stored path.
int FileListingTableView::getRowWithFileName(const QString& name) const
{
    for (int row = itemCount() - 1; row >= 0; --row)
        if (dataSource_->data()[row].value(kFileName).toString() == name)
            return row;
    return -1;
}

QList<int> FileListingTableView::getSelectedRowArray() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model gives no promise of row order. removeSelectedFiles relies on ascending
    // rows, as do the methods that take the first one.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList FileListingTableView::getSelectedRowPathsArray() const { return pathArrayForRows(getSelectedRowArray()); }

// Rows without a stored path are left out, so the result can be shorter than `rows` and positions
// in the two need not match.
QStringList FileListingTableView::pathArrayForRows(const QList<int>& rows) const
{
    QStringList paths;
    for (int row : rows) {
        const QVariant path = dataSource_->itemObject(row, kFullPath);
        if (path.isValid())
            paths.append(path.toString());
    }
    return paths;
}

// An empty array leaves the present selection alone instead of clearing it; rows outside the table
// are skipped.
void FileListingTableView::selectRowsFromArray(const QList<int>& rows)
{
    if (rows.isEmpty() || !selectionModel())
        return;
    clearSelection();
    const bool multiple = selectionMode() == QAbstractItemView::ExtendedSelection ||
                          selectionMode() == QAbstractItemView::MultiSelection;
    for (int row : rows) {
        if (row < 0 || row >= itemCount())
            continue;
        // Where only one row may be selected, each row replaces the one before: {1, 3} ends with
        // row 3 selected.
        const auto flags = (multiple ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                           QItemSelectionModel::Rows;
        selectionModel()->select(dataSource_->index(row, 0), flags);
    }
}

// Points an existing row at another file. Its number and metadata stay, and the extension is not
// tested here.
void FileListingTableView::updateRow(int row, const QString& path)
{
    if (row < 0 || row >= itemCount())
        return;
    const QFileInfo info(path);
    QVariantMap& values = dataSource_->data()[row];
    values.insert(kFileName, PathDisplayText(info.fileName()));
    values.insert(kType, info.suffix());
    values.insert(kFullPath, path);
    dataSource_->reload();
}

void FileListingTableView::updateRowNumbers()
{
    QList<QVariantMap>& rows = dataSource_->data();
    for (int row = 0; row < rows.size(); ++row) {
        // With labels 1, invalid, 3 and four rows, the rows show 1, whatever the second had
        // before, 3 and "-".
        if (allowedRowNumbers_.isEmpty())
            rows[row].insert(kNumber, row + 1);
        else if (row < allowedRowNumbers_.size()) {
            if (allowedRowNumbers_[row].isValid())
                rows[row].insert(kNumber, allowedRowNumbers_[row]);
        } else
            rows[row].insert(kNumber, QStringLiteral("-"));
    }
    dataSource_->reload();
}

void FileListingTableView::sortByColumn(const QString& identifier)
{
    QList<QVariantMap>& rows = dataSource_->data();
    if (rows.isEmpty() || identifier.isEmpty())
        return;
    // The kind of the first string or number decides; rows of another kind or without a
    // value keep their places, the others are sorted into the remaining places.
    int kind = ObjectTableDataSource::kComparisonNone;
    for (const QVariantMap& row : rows) {
        kind = ObjectTableValueKind(row.value(identifier));
        if (kind != ObjectTableDataSource::kComparisonNone)
            break;
    }
    if (kind == ObjectTableDataSource::kComparisonNone)
        return;
    // `places` remembers which rows take part. For the values "b", none, "a" it holds 0 and 2; the
    // sorted rows go back there, giving "a", none, "b".
    std::vector<int> places;
    QList<QVariantMap> comparable;
    for (int row = 0; row < rows.size(); ++row)
        if (ObjectTableValueKind(rows[row].value(identifier)) == kind) {
            places.push_back(row);
            comparable.append(rows[row]);
        }
    // The sort is stable, so rows with equal values keep their order; text is compared in lower
    // case.
    std::stable_sort(comparable.begin(), comparable.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        if (kind == ObjectTableDataSource::kComparisonString)
            return a.value(identifier).toString().toLower().compare(b.value(identifier).toString().toLower()) < 0;
        return a.value(identifier).toDouble() < b.value(identifier).toDouble();
    });
    for (size_t i = 0; i < places.size(); ++i)
        rows[places[i]] = comparable[static_cast<qsizetype>(i)];
    dataSource_->reload();
}

void FileListingTableView::removeFileAtRow(int row)
{
    dataSource_->removeItem(row);
}

void FileListingTableView::removeAllFiles()
{
    dataSource_->removeAllItems();
    dataSource_->reload();
}

void FileListingTableView::removeSelectedFiles()
{
    QList<int> rows = getSelectedRowArray();
    // From the highest row down, because each removal shifts the rows below it: with 1 and 3
    // selected, removing 1 first would turn row 3 into row 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        dataSource_->removeItem(*it);
    updateRowNumbers();
    clearSelection();
}

int FileListingTableView::removeArrayOfFilesAtFullPaths(const QStringList& paths)
{
    int removed = 0;
    for (const QString& path : paths) {
        // Looked up afresh for each path, as earlier removals shift the rows. One given path takes
        // out one row: from a, b, a the path a removes the last and leaves a, b.
        const int row = getRowWithPath(path);
        if (row < 0)
            continue;
        dataSource_->removeItem(row);
        ++removed;
    }
    updateRowNumbers();
    clearSelection();
    return removed;
}

int FileListingTableView::removeRowsWhichContain(const QString& text, const QString& column, bool canBeSubstring)
{
    int removed = 0;
    // Walks upward so that a removal does not shift the rows still to be tested. With
    // canBeSubstring an empty text matches every row.
    for (int row = itemCount() - 1; row >= 0; --row) {
        const QString value = dataSource_->itemObject(row, column).toString();
        const bool matches = canBeSubstring ? value.contains(text, Qt::CaseInsensitive)
                                            : value.compare(text, Qt::CaseInsensitive) == 0;
        if (matches) {
            dataSource_->removeItem(row);
            ++removed;
        }
    }
    if (removed > 0)
        updateRowNumbers();
    return removed;
}

void FileListingTableView::removeFilesWithNamesThatContain(const QString& text)
{
    removeRowsWhichContain(text, kFileName, true);
}

// The whole extension has to match, without its dot and without regard to case; an empty one
// matches files that have none.
void FileListingTableView::removeFilesWithExtension(const QString& extension)
{
    removeRowsWhichContain(extension, kType, false);
}

bool FileListingTableView::fromThisTable(const QMimeData* data) const
{
    return data && data->hasFormat(kSourceMimeType) && QString::fromLatin1(data->data(kSourceMimeType)) == SourceTag(this);
}

QMimeData* FileListingTableView::tableWriteRows(ObjectTableDataSource*, const QList<int>& rows)
{
    QStringList paths;
    QList<int> selected = rows;
    // Without rows from the caller, the row under the last mouse press is dragged; a press below
    // the last row gives no drag.
    if (rows.isEmpty()) {
        const int row = rowAt(lastMouseClickPoint_.y());
        if (row < 0)
            return nullptr;
        paths = pathArrayForRows({row});
        selected = {row};
    } else {
        paths = pathArrayForRows(rows);
    }
    if (paths.isEmpty())
        return nullptr;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(UrlFromNativePath(path));
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(kSourceMimeType, SourceTag(this).toLatin1());
    if (selectionModel()) {
        // The dragged rows become the selection without the selection model's signals. The view
        // hears nothing of the change either, so the viewport is repainted by hand below.
        const QSignalBlocker blocker(selectionModel());
        clearSelection();
        for (int row : selected)
            selectionModel()->select(dataSource_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    viewport()->update();
    return data;
}

bool FileListingTableView::tableValidateDrop(ObjectTableDataSource*, const QMimeData* data, Qt::DropAction, int,
                                             bool onto)
{
    // Drops are taken between rows only. A drag from this table needs no test of its own, as
    // tableWriteRows always gives it URLs.
    if (onto)
        return false;
    return data && (data->hasUrls() || data->hasFormat(QString::fromLatin1(kITunesTracksMimeType)));
}

bool FileListingTableView::tableAcceptDrop(ObjectTableDataSource*, const QMimeData* data, Qt::DropAction, int row,
                                           bool onto)
{
    if (!data || data->formats().isEmpty())
        return false;
    const bool hasFiles = data->hasUrls();
    const bool hasTracks = data->hasFormat(QString::fromLatin1(kITunesTracksMimeType));
    if (!hasFiles && !hasTracks)
        return false;
    if (onto) {
        Beep();
        return false;
    }
    // Read before the dragged rows are taken out; otherwise moving all rows at once would look
    // like a first filling and be sorted.
    const bool firstTime = itemCount() == 0;
    const QStringList paths = DroppedFilePaths(data);
    const bool reorder = fromThisTable(data);
    row = std::clamp(row, 0, itemCount());
    if (reorder) {
        for (const QString& path : paths) {
            const int current = getRowWithPath(path);
            if (current >= 0 && current < row)
                --row;
        }
        // The old rows go first, and addPathsArray then builds new ones from the paths. Added
        // before the removal, each file would be listed twice and getRowWithPath could find the
        // new row.
        for (const QString& path : paths) {
            const int current = getRowWithPath(path);
            if (current >= 0)
                dataSource_->removeItem(current);
        }
    }
    const int countBefore = itemCount();
    if (!paths.isEmpty())
        addPathsArray(paths, row);
    // Counted before the track list is added, so its rows stay out of the selection made for a
    // reorder.
    const int added = itemCount() - countBefore;
    for (const QString& path : TrackListPaths(data))
        addPathNoReload(path);
    // Needed even though afterUserAdd follows, because that renumbers only when it sorts.
    updateRowNumbers();
    afterUserAdd(firstTime);
    if (reorder && added > 0) {
        QList<int> moved;
        for (int i = 0; i < added; ++i)
            moved.append(row + i);
        selectRowsFromArray(moved);
    }
    if (messageTarget_)
        messageTarget_->fileListingOrderChanged(this);
    return true;
}

// The change is made first and the target asked afterwards, when the new selection can be compared
// with the old one. An unchanged selection asks nothing, and a refusal puts the saved one back.
void FileListingTableView::runVetoed(const std::function<void()>& change)
{
    const QItemSelection before = selectionModel() ? selectionModel()->selection() : QItemSelection();
    change();
    if (!selectionModel() || !messageTarget_)
        return;
    if (selectionModel()->selection() != before && !messageTarget_->allowSelectionChange(this))
        selectionModel()->select(before, QItemSelectionModel::ClearAndSelect);
}

void FileListingTableView::keyPressEvent(QKeyEvent* event)
{
    if (isDeleteKey(event->key())) {
        removeSelectedFiles();
        return;
    }
    runVetoed([&] { AlternatingTableView::keyPressEvent(event); });
}

void FileListingTableView::mousePressEvent(QMouseEvent* event)
{
    // Stored before the base class handles the press, in viewport coordinates as rowAt() expects;
    // tableWriteRows falls back on it.
    lastMouseClickPoint_ = event->position().toPoint();
    runVetoed([&] { AlternatingTableView::mousePressEvent(event); });
}
