/*
 * Holds a table as a list of dictionaries and presents it as a flat Qt model in which columns_
 * turns a column number into a dictionary key. A row may hold keys without a column; they can be
 * stored, searched and sorted by, but are not shown. An edit in a view arrives in setData() and
 * goes through tableViewSetObjectValue(), which stores the value and then tells the delegate. Drag
 * and drop is decided by the delegate, which is asked only for the calls its respondsTo() mask
 * claims.
 */
#include "desktop/ObjectTableDataSource.h"

#include "engine/PropertyList.h"

#include <QMimeData>

#include <algorithm>
#include <vector>

int ObjectTableValueKind(const QVariant& value)
{
    if (!value.isValid())
        return ObjectTableDataSource::kComparisonNone;
    switch (value.typeId()) {
    case QMetaType::QString:
        return ObjectTableDataSource::kComparisonString;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return ObjectTableDataSource::kComparisonNumber;
    default:
        return ObjectTableDataSource::kComparisonNone;
    }
}

ObjectTableDataSource::ObjectTableDataSource(QObject* parent) : QAbstractTableModel(parent) {}

void ObjectTableDataSource::setColumnIdentifiers(const QStringList& identifiers)
{
    beginResetModel();
    columns_ = identifiers;
    endResetModel();
}

void ObjectTableDataSource::setColumnTitle(const QString& identifier, const QString& title)
{
    titles_.insert(identifier, title);
    // A title may be set before its column exists; it is kept and used once the identifier appears
    // in columns_.
    const int column = columnOfIdentifier(identifier);
    if (column >= 0)
        emit headerDataChanged(Qt::Horizontal, column, column);
}

void ObjectTableDataSource::reload()
{
    // The rows were already changed by the caller. The empty reset makes the views drop what they
    // remember, the selection included, and read everything again.
    beginResetModel();
    endResetModel();
}

// Adds an empty row and returns the index it really got, which callers need for filling it. With 5
// rows and no limit, 0 inserts at the front, -1 appends at 5, 3 inserts at 3 and 9 is cut to 5.
// With maxItems_ 3, a table of 3 rows grows to 4, and the next insert first drops row 0 and ends
// at 4 again.
int ObjectTableDataSource::insertItem(int row)
{
    // The limit is checked before the new row goes in, so the table may hold one row more.
    if (maxItems_ > 0 && count() > maxItems_)
        removeItem(0);
    int index;
    if (row == 0 && count() >= 1)
        index = 0;
    else if (row < 1)
        index = count();
    else
        index = std::min(row, count());
    beginInsertRows({}, index, index);
    rows_.insert(index, QVariantMap());
    endInsertRows();
    return index;
}

void ObjectTableDataSource::removeItem(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

void ObjectTableDataSource::removeAllItems()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QVariant ObjectTableDataSource::itemObject(int row, const QString& key) const
{
    if (row < 0 || row >= count())
        return {};
    return rows_[row].value(key);
}

void ObjectTableDataSource::setItemObject(const QVariant& value, int row, const QString& key)
{
    if (row < 0 || row >= count())
        return;
    rows_[row].insert(key, value);
    // A key that is not a column is stored without a signal, as no cell shows it.
    const int column = columnOfIdentifier(key);
    if (column >= 0)
        emit dataChanged(index(row, column), index(row, column));
}

int ObjectTableDataSource::findItemObjectRow(const QVariant& object, const QString& key) const
{
    for (int row = 0; row < count(); ++row) {
        const QVariant value = rows_[row].value(key);
        // A row without the key yields an invalid value. Skipping those means that a search for an
        // invalid object returns -1, not the first row that lacks the key.
        if (value.isValid() && value == object)
            return row;
    }
    return -1;
}

QVariant ObjectTableDataSource::getObjectsInColumnAsArray(const QString& key) const
{
    // Rows without the key are left out, so positions in the result need not be row numbers: three
    // rows of which the middle one lacks the key give a list of two.
    QVariantList values;
    for (const QVariantMap& row : rows_) {
        const QVariant value = row.value(key);
        if (value.isValid())
            values.append(value);
    }
    if (values.isEmpty())
        return {};
    return values;
}

// Sorts ascending, with the value in row 0 deciding whether strings or numbers are compared. For
// "b", 5, "a" the kind is string, places becomes 0 and 2, and the result is "a", 5, "b".
void ObjectTableDataSource::sortDataByColumnIdentifier(const QString& key)
{
    if (key.isEmpty() || rows_.isEmpty())
        return;
    // Recorded even if nothing gets sorted below; comparisonType_ then stays kComparisonNone.
    lastSortHeader_ = key;
    comparisonType_ = kComparisonNone;
    const QVariant first = rows_[0].value(key);
    if (!first.isValid())
        return;
    comparisonType_ = ObjectTableValueKind(first);
    if (comparisonType_ == kComparisonNone)
        return;
    // Only the rows whose value is of row 0's kind can be ordered; the others keep their
    // places and the comparable rows are sorted into the remaining places. (Treating the
    // others as equal to everything is no ordering at all and undefined for a sort.)
    std::vector<int> places;
    QList<QVariantMap> comparable;
    for (int row = 0; row < count(); ++row) {
        if (ObjectTableValueKind(rows_[row].value(key)) == comparisonType_) {
            places.push_back(row);
            comparable.append(rows_[row]);
        }
    }
    const bool strings = comparisonType_ == kComparisonString;
    // A stable sort keeps rows with equal values in their former order, so sorting by one column
    // and then by another leaves ties in the order of the first.
    std::stable_sort(comparable.begin(), comparable.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        if (strings)
            return QString::compare(a.value(key).toString(), b.value(key).toString(), Qt::CaseSensitive) < 0;
        return a.value(key).toDouble() < b.value(key).toDouble();
    });
    beginResetModel();
    // comparable holds copies of the rows, so writing into rows_ cannot destroy a row that is
    // still to be placed.
    for (size_t i = 0; i < places.size(); ++i)
        rows_[places[i]] = comparable[static_cast<qsizetype>(i)];
    endResetModel();
}

void ObjectTableDataSource::importFromArray(const QVariantList& rows)
{
    for (const QVariant& item : rows) {
        const QVariantMap values = item.toMap();
        // Rows are appended under the limit of insertItem(), which may drop row 0 on the way. With
        // maxItems_ 2, importing five rows into an empty table leaves the last three.
        const int row = insertItem(-1);
        if (row < 0)
            continue;
        for (auto it = values.begin(); it != values.end(); ++it)
            rows_[row].insert(it.key(), it.value());
    }
    // The cells were filled after each insertion had been announced, without dataChanged, so this
    // reset is what makes views show them.
    reload();
}

void ObjectTableDataSource::importFromPListFile(const QString& path)
{
    if (path.isEmpty())
        return;
    QVariant value;
    if (PropertyListReadFile(path, 64 * 1024 * 1024, &value) != 0)
        return;
    // A list whose root is not an array is ignored. Otherwise its rows are added behind the
    // existing ones.
    if (value.typeId() == QMetaType::QVariantList)
        importFromArray(value.toList());
}

void ObjectTableDataSource::tableViewSetObjectValue(const QVariant& value, const QString& column, int row)
{
    if (readOnly_ || row < 0 || row >= count())
        return;
    // Stored before the delegate is told, so a delegate that reads the cell back finds the new
    // value.
    setItemObject(value, row, column);
    if (responds(ObjectTableDataSourceDelegate::kSetObjectValue))
        delegate_->tableSetObjectValue(this, value, column, row);
}

void ObjectTableDataSource::tableViewSelectionDidChange()
{
    if (responds(ObjectTableDataSourceDelegate::kSelectionDidChange))
        delegate_->tableSelectionDidChange(this);
}

// A valid parent is a cell, and cells of a flat table have no children.
int ObjectTableDataSource::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int ObjectTableDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ObjectTableDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || index.column() >= columns_.size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return rows_[index.row()].value(columns_[index.column()]);
}

bool ObjectTableDataSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() >= columns_.size())
        return false;
    if (readOnly_)
        return false;
    tableViewSetObjectValue(value, columns_[index.column()], index.row());
    return true;
}

QVariant ObjectTableDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return titles_.value(columns_[section], columns_[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ObjectTableDataSource::flags(const QModelIndex& index) const
{
    // The drop flag is given for an invalid index too, which lets a drop land between rows or
    // below the last one.
    Qt::ItemFlags result = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
    return result;
}

QStringList ObjectTableDataSource::mimeTypes() const
{
    return mimeTypes_.isEmpty() ? QStringList{QStringLiteral("text/uri-list")} : mimeTypes_;
}

QMimeData* ObjectTableDataSource::mimeData(const QModelIndexList& indexes) const
{
    if (!responds(ObjectTableDataSourceDelegate::kWriteRows))
        return nullptr;
    QList<int> rows;
    // A drag lists each selected cell, so several indexes can name one row. Cells (3,0), (3,1) and
    // (1,0) become rows 1 and 3.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return delegate_->tableWriteRows(const_cast<ObjectTableDataSource*>(this), rows);
}

bool ObjectTableDataSource::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                            const QModelIndex& parent) const
{
    if (!responds(ObjectTableDataSourceDelegate::kValidateDrop))
        return false;
    const bool onto = parent.isValid();
    // Qt passes row -1 for a drop onto a cell, where the parent names the row, and for one on the
    // empty area, which is taken as below the last row. With 4 rows, the empty area gives target 4
    // and onto false.
    const int target = onto ? parent.row() : (row < 0 ? count() : row);
    return delegate_->tableValidateDrop(const_cast<ObjectTableDataSource*>(this), data, action, target, onto);
}

bool ObjectTableDataSource::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                         const QModelIndex& parent)
{
    if (!responds(ObjectTableDataSourceDelegate::kAcceptDrop))
        return false;
    const bool onto = parent.isValid();
    // Must stay the same mapping as in canDropMimeData(), so that the delegate accepts the very
    // position it validated.
    const int target = onto ? parent.row() : (row < 0 ? count() : row);
    return delegate_->tableAcceptDrop(this, data, action, target, onto);
}
