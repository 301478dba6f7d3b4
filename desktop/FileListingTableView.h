// A list of files kept in an ObjectTableDataSource with the columns "number", "filename",
// "type" (titled "#", "File" and "Kind"), "fullpath" and "metaData": files and folders come from
// paths, the file chooser and drops (file URLs, and music-player track lists), under extension,
// invisibility and folder rules; rows are reordered by dragging inside the table and dragged out
// as file URLs; a message target is told of changes and may veto a selection change.
#pragma once

#include "desktop/AlternatingTableView.h"
#include "desktop/ObjectTableDataSource.h"

#include <QItemSelection>
#include <QStringList>

class FileListingTableView;

// The MIME type of a music player's track list: an XML property list whose "Tracks"
// dictionary holds one dictionary per track with its "Location" (a file URL).
inline constexpr char kITunesTracksMimeType[] = "application/x-korvane-itunes-tracks";

// Told of the list's changes; every call is optional (the defaults do nothing / allow).
class FileListingMessageTarget
{
  public:
    virtual ~FileListingMessageTarget() = default;
    virtual bool allowSelectionChange(FileListingTableView*) { return true; }
    virtual void fileListContentsChanged(FileListingTableView*) {}
    virtual void fileListingOrderChanged(FileListingTableView*) {}
};

class FileListingTableView : public AlternatingTableView, public ObjectTableDataSourceDelegate
{
    Q_OBJECT
  public:
    explicit FileListingTableView(QWidget* parent = nullptr);
    ~FileListingTableView() override;

    ObjectTableDataSource* dataSource() const { return dataSource_; }

    void setAcceptableFilesListString(const QString& extensions) { acceptableExtensions_ = extensions; }
    void setAcceptsFiles(bool accepts) { acceptsFiles_ = accepts; }
    void setAcceptsFolders(bool folders, bool recurseFoldersForFiles);
    void setAllowInvisibles(bool allow) { allowInvisibles_ = allow; }
    void setAllowedRowNumbersArray(const QVariantList& labels);
    void setMessageTarget(FileListingMessageTarget* target) { messageTarget_ = target; }
    void setKeepSortedWhenFileAdding(bool keepSorted) { keepSortedWhenFileAdding_ = keepSorted; }

    // Adding: the new row, or -1 when the extension is refused. Lists of special files replace
    // the test; every adding method and drop goes through it.
    virtual int addPathNoReload(const QString& path, int row = -1);
    int addPath(const QString& path);
    int addPathWithMetaData(const QString& path, const QVariant& metaData);
    void addPathsArray(const QStringList& paths, int row = -1);
    void addDirectoryContents(const QString& folder, int row = -1);
    // Asks the file chooser for files (and folders when they are accepted) and adds them.
    void addFiles();

    // Reading.
    int itemCount() const { return dataSource_->count(); }
    QStringList arrayOfFilesInList() const;
    QString getFilePathAtRow(int row) const;
    QString getFirstSelectedItemPath() const;
    QVariant getFirstSelectedItemMetaData() const;
    int getRowWithPath(const QString& path) const;
    int getRowWithFileName(const QString& name) const;
    QList<int> getSelectedRowArray() const;
    QStringList getSelectedRowPathsArray() const;
    QStringList pathArrayForRows(const QList<int>& rows) const;
    void selectRowsFromArray(const QList<int>& rows);

    // Changing.
    void updateRow(int row, const QString& path);
    void updateRowNumbers();
    virtual void sortByColumn(const QString& identifier);
    void removeFileAtRow(int row);
    void removeAllFiles();
    void removeSelectedFiles();
    int removeArrayOfFilesAtFullPaths(const QStringList& paths);
    int removeArrayOfFilesAtPaths(const QStringList& paths) { return removeArrayOfFilesAtFullPaths(paths); }
    int removeRowsWhichContain(const QString& text, const QString& column, bool canBeSubstring);
    void removeFilesWithNamesThatContain(const QString& text);
    void removeFilesWithExtension(const QString& extension);

    // Whether the path is shown to users (a leading "." or the invisible Finder flag hide
    // it); an item that cannot be looked up counts as visible.
    static bool fileIsVisible(const QString& path);
    bool extensionIsAcceptable(const QString& path) const;

    // Drag and drop (also reached through the data source).
    QMimeData* tableWriteRows(ObjectTableDataSource*, const QList<int>& rows) override;
    bool tableValidateDrop(ObjectTableDataSource*, const QMimeData* data, Qt::DropAction action, int row,
                           bool onto) override;
    bool tableAcceptDrop(ObjectTableDataSource*, const QMimeData* data, Qt::DropAction action, int row,
                         bool onto) override;
    unsigned respondsTo() const override { return kWriteRows | kValidateDrop | kAcceptDrop; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    bool fromThisTable(const QMimeData* data) const;
    void afterUserAdd(bool firstTime);
    void runVetoed(const std::function<void()>& change);

    ObjectTableDataSource* dataSource_;
    FileListingMessageTarget* messageTarget_ = nullptr;
    QString acceptableExtensions_;
    QVariantList allowedRowNumbers_;
    QPoint lastMouseClickPoint_{-1, -1};
    bool acceptsDirs_ = false;
    bool acceptsFiles_ = true;
    bool recurseFolders_ = false;
    bool allowInvisibles_ = false;
    bool keepSortedWhenFileAdding_ = false;
};
