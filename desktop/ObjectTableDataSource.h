// The generic model behind the program's tables: rows are dictionaries keyed by column
// identifier. Windows fill it, read it back, sort it and find rows in it; the table view
// reads cells from it and hands edits to it, which it forwards to an optional delegate.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>

class QMimeData;
class ObjectTableDataSource;

// Receiver of the forwarded calls. Not owned. respondsTo() says which calls it takes; the
// others get the data source's own answer (nothing, no data, refused).
class ObjectTableDataSourceDelegate
{
  public:
    enum Call : unsigned {
        kSetObjectValue = 0x01,
        kSelectionDidChange = 0x02,
        kWriteRows = 0x04,
        kValidateDrop = 0x08,
        kAcceptDrop = 0x10,
    };
    virtual ~ObjectTableDataSourceDelegate() = default;
    virtual unsigned respondsTo() const = 0;
    virtual void tableSetObjectValue(ObjectTableDataSource*, const QVariant&, const QString& /*column*/, int /*row*/) {}
    virtual void tableSelectionDidChange(ObjectTableDataSource*) {}
    // The dragged rows (sorted); null for no drag.
    virtual QMimeData* tableWriteRows(ObjectTableDataSource*, const QList<int>&) { return nullptr; }
    // `onto` is a drop onto the row, else the drop goes above it (row == count: below the last).
    virtual bool tableValidateDrop(ObjectTableDataSource*, const QMimeData*, Qt::DropAction, int, bool) { return false; }
    virtual bool tableAcceptDrop(ObjectTableDataSource*, const QMimeData*, Qt::DropAction, int, bool) { return false; }
};

class ObjectTableDataSource : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum : int { kComparisonNone = 0, kComparisonString = 1, kComparisonNumber = 2 };

    explicit ObjectTableDataSource(QObject* parent = nullptr);

    // The column identifiers, in the view's column order (the headers show them unless a
    // title is set).
    void setColumnIdentifiers(const QStringList& identifiers);
    const QStringList& columnIdentifiers() const { return columns_; }
    void setColumnTitle(const QString& identifier, const QString& title);
    int columnOfIdentifier(const QString& identifier) const { return static_cast<int>(columns_.indexOf(identifier)); }

    // The rows themselves. A change made through this reference is shown after reload().
    QList<QVariantMap>& data() { return rows_; }
    const QList<QVariantMap>& data() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }
    // Tells the views that the rows changed.
    void reload();

    int insertItem(int row);
    void removeItem(int row);
    void removeAllItems();
    QVariant itemObject(int row, const QString& key) const;
    void setItemObject(const QVariant& value, int row, const QString& key);
    int findItemObjectRow(const QVariant& object, const QString& key) const;
    // Null (an invalid QVariant) when no row has a value under the key, else a QVariantList.
    QVariant getObjectsInColumnAsArray(const QString& key) const;
    void sortDataByColumnIdentifier(const QString& key);
    int comparisonType() const { return comparisonType_; }
    const QString& lastSortHeader() const { return lastSortHeader_; }

    ObjectTableDataSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(ObjectTableDataSourceDelegate* delegate) { delegate_ = delegate; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    int maxItems() const { return maxItems_; }
    void setMaxItems(int maxItems) { maxItems_ = maxItems; }

    void importFromArray(const QVariantList& rows);
    void importFromPListFile(const QString& path);

    // The table-view side.
    void tableViewSetObjectValue(const QVariant& value, const QString& column, int row);
    void tableViewSelectionDidChange();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    void setMimeTypes(const QStringList& types) { mimeTypes_ = types; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // Rows leave only through the data source's own calls: a finished move drag must not
    // take the dragged rows away behind the owner's back.
    bool removeRows(int, int, const QModelIndex& = {}) override { return false; }

  private:
    bool responds(unsigned call) const { return delegate_ && (delegate_->respondsTo() & call); }

    QList<QVariantMap> rows_;
    QStringList columns_;
    QVariantMap titles_;
    QStringList mimeTypes_;
    ObjectTableDataSourceDelegate* delegate_ = nullptr;
    bool readOnly_ = false;
    int maxItems_ = -1;
    QString lastSortHeader_;
    int comparisonType_ = kComparisonNone;
};

// The kind of a value for sorting: 1 string, 2 number, 0 anything else (dates included).
int ObjectTableValueKind(const QVariant& value);
