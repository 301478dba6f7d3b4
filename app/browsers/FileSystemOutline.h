// The folder tree beside the extended media list's table: its nodes (FileSystemItem), the model
// over them (OutlineViewFileSystemDataSource), the view that takes a dropped folder as its new
// root and draws a hint while it shows at most one row (OutlineViewFileSystemView), and the
// header that paints its sections on a brushed-metal strip (iTableColumnHeaderCell).
//
// Folders are read lazily, on the GUI thread, one level at a time: a node reads its folder the
// first time the view asks whether it can expand (that is, when its row first shows) and keeps
// the result for its lifetime. Changes on disk show only after a new root is set.
//
// GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

// One file or folder of the tree. Parents own their children.
class FileSystemItem
{
  public:
    // Keeps the path (the whole path for a root, the entry's name otherwise); reads nothing.
    FileSystemItem(const QString& path, FileSystemItem* parent);
    FileSystemItem(const FileSystemItem&) = delete;
    FileSystemItem& operator=(const FileSystemItem&) = delete;

    // The visible entries of the folder, read on the first call (entries in name-byte order,
    // those whose name begins with "." or that are marked invisible left out); null for a node
    // that is no folder (or names nothing).
    const std::vector<std::unique_ptr<FileSystemItem>>* children();
    // -1 for a node that is no folder, else the number of its visible entries.
    int numberOfChildren();
    FileSystemItem* childAtIndex(int index);

    const QString& relativePath() const { return _relativePath; }
    QString fullPath() const;
    FileSystemItem* parent() const { return _parent; }
    // The node's position in its parent's list (0 for a root).
    int row() const { return _row; }
    // Whether the children have been read.
    bool hasReadChildren() const { return _read; }

    // Visible unless the item (after following a link at the end of the path) is reported
    // invisible; any failure to ask counts as visible.
    static bool fileIsVisible(const QString& path);

    // Called with the folder's full path each time a node reads its folder (tests count reads).
    static void setFolderReadObserver(std::function<void(const QString&)> observer);

  private:
    void readChildren();

    QString _relativePath;
    FileSystemItem* _parent;
    int _row = 0;
    bool _read = false;
    bool _isLeaf = false;
    std::vector<std::unique_ptr<FileSystemItem>> _children;
};

// The outline's model: one top-level row (the root), then the folders' entries below it, with
// one column showing the last component of each node's path.
class OutlineViewFileSystemDataSource : public QAbstractItemModel
{
    Q_OBJECT
  public:
    // Rooted at defaultRootPath().
    explicit OutlineViewFileSystemDataSource(QObject* parent = nullptr);
    ~OutlineViewFileSystemDataSource() override;

    // The folder that holds the user's home folder (the parent of $HOME), unless tests set one.
    static QString defaultRootPath();
    static void setDefaultRootPathForTesting(const QString& path);

    FileSystemItem* getRootItem() const { return _rootItem.get(); }
    // A new root for the path (no parent); the old tree is let go and the views reload.
    void setRootItemWithPath(const QString& path);

    // The node of an index (null for the invalid index).
    static FileSystemItem* itemForIndex(const QModelIndex& index);
    QModelIndex indexForItem(FileSystemItem* item) const;

    // The item forms: null stands for "above the root".
    int numberOfChildrenOfItem(FileSystemItem* item) const;
    bool isItemExpandable(FileSystemItem* item) const;
    FileSystemItem* child(int index, FileSystemItem* item) const;
    QString objectValueForItem(FileSystemItem* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::unique_ptr<FileSystemItem> _rootItem;
};

// A column header painted on the metal strip, with an embossed centred title and no sort
// indicator; it looks the same in every state.
class iTableColumnHeaderCell : public QHeaderView
{
    Q_OBJECT
  public:
    explicit iTableColumnHeaderCell(QWidget* parent = nullptr);

    // The title of a section; an empty text reads "Title".
    void initTextCell(int section, const QString& text);
    QString title(int section) const;
    const QImage& metalBg() const { return _metalBg; }

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

  private:
    QImage _metalBg;
    QStringList _titles;
};

// The folder tree view.
class OutlineViewFileSystemView : public QTreeView
{
    Q_OBJECT
  public:
    explicit OutlineViewFileSystemView(QWidget* parent = nullptr);

    const QString& overlayText() const { return _overlayText; }
    void setOverlayText(const QString& text);
    void setAlwaysDrawOverlay(bool always);
    void setOverlayFontSize(double size);
    double overlayFontSize() const { return _overlayFontSize; }

    // How many rows the outline shows (the root, and the entries of expanded folders).
    int numberOfRows() const;
    // Whether the hint is drawn now.
    bool drawsOverlay() const;
    // Where the hint is drawn, in viewport coordinates: below the rows shown.
    QRectF overlayTextRect() const;

    // The first local path of a drop becomes the root; a drop without file names is ignored.
    void concludeDragOperation(const QStringList& paths);

  signals:
    // A click on the row that was already selected (its selection does not change, yet the
    // click asks to select it again).
    void selectedRowClicked(const QModelIndex& index);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString _overlayText;
    bool _alwaysDrawOverlay = false;
    double _overlayFontSize = 16.0;
};
