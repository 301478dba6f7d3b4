// The media list window: a table with one row per media file and one column per tag field. Cells
// are edited in place and written straight back into the files; each written file's row is then
// re-read. The user fills it by dropping files or folders on it or with the Add Files button; the
// openers fill it with a list of paths; and every tool window uses one as its results window.
//
// As a results window (the ResultsWindow interface, app/shell/ResultsWindow.h) a tool window
// hands it its files in one of two ways:
//   - addFileResultToTableWithPath(path, reload, allowDupes): one file, read at once on the GUI
//     thread (the progress sheet sends each file a run processed without error this way);
//   - processFileArray(paths, sourcePath, allowDupes): files and folders listed on the window's own
//     worker; a second request while a listing runs is refused with a beep.
// Before a run it is titled (setWindowTitle) and, when reused, emptied (clearTable); it tells its
// close delegate when its window closes, after it stopped its own work, and then forgets it.
//
// Listing: a FileProcessor walks the sources on its worker thread; the worker reads each file into
// a row and posts the row to the GUI thread (in order), which drops duplicates when asked and
// appends it. The worker never waits for the table.
//
// GUI thread only, except the listing's per-file call.
#pragma once

#include "app/browsers/MediaListRows.h"
#include "app/shell/KorvaneWindowController.h"
#include "app/shell/ResultsWindow.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/FileProcessor.h"

#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

class AlternatingTableView;
class QLabel;
class QProgressBar;
class QPushButton;
class MediaListTableModel;
class MediaListInspector;
class MediaListQuickChangeSheet;
class MediaFileToolSheetWindowController;
class MediaListListing;
class QDialog;
class QComboBox;
class QLineEdit;
class MediaFileToolCatalogCreator;
class MediaFileToolCopier;
class CustomizableToolbar;
class VolumesPopUpButton;
class QAction;

// User defaults of the window (besides the 21 column-hiding keys, named in the .cpp).
inline constexpr char kArtworkRowHeightKey[] = "kArtworkRowHeightKey"; // float, default 32.0
inline constexpr char kDontShowColumnArtworkImageKey[] = "kDontShowColumnArtworkImageKey"; // bool, default YES
// The header layout (column order, widths) of the table.
inline constexpr char kMediaListHeaderAutosaveName[] = "scrubber_autosave";

class MediaListWindowController : public KorvaneWindowController,
                                  public ResultsWindow,
                                  public ObjectTableDataSourceDelegate
{
  public:
    static std::shared_ptr<MediaListWindowController> make();
    ~MediaListWindowController() override;

    QString className() const override { return QStringLiteral("MediaListWindowController"); }
    QString windowNibName() const override { return QStringLiteral("MediaListWindowController"); }

    // ---- ResultsWindow ----
    void setWindowTitle(const QString& title) override;
    void setCloseDelegate(CloseDelegate closeDelegate) override;
    void clearTable() override;
    int getNumberOfEntries() const override;
    void refreshTableViewData() override;
    void addFileResultToTableWithPath(const QString& path, bool reload, bool allowDupes) override;
    // Refused (a beep, answer true) while a listing runs; false when no listing can be made.
    void processFileArray(const QStringList& paths, const QString& sourcePath, bool allowDupes) override;
    bool startListing(const QStringList& paths, const QString& sourcePath, bool allowDupes);
    // A list opening where another one is shown (both at the saved frame) is cascaded from it.
    void showWindow(QObject* sender) override;

    // ---- listing ----
    bool isBusy() const { return _busy; }
    void stopCurrentOperation();
    void addFilesButtonClicked();
    // The paths of a drop: a listing with duplicates allowed.
    void filesDropped(const QStringList& paths);

    // ---- rows ----
    ObjectTableDataSource* tableStorage() const;
    AlternatingTableView* tableView() const { return _tableView; }
    // Reads the first row of the file at `path` again (and the inspector); false, the row left as
    // it was, where the file does not open.
    bool reloadMediaFileDataFromDiskAtPath(const QString& path);
    // The non-null values under the key, in row order, of every row or of the selected rows.
    QVariantList getArrayOfObjectsFromColumnIdentifier(const QString& key, bool mustBeSelected) const;
    void removeAllSelectedItemsFromList();
    void updateRowNumbers();
    void removeColumnWithIdentifier(const QString& key);
    QStringList shownColumnIdentifiers() const;
    QList<int> selectedRows() const;
    // The row the inspector shows: the current row when it is selected, else the last selected.
    int selectedRow() const;
    void selectRows(const QList<int>& rows);

    // ---- sorting ----
    void tableViewDidClickTableColumn(const QString& identifier);
    void doDefaultSorting();
    const MediaListSort& sortState() const { return _sort; }

    // ---- editing ----
    // Writes the row's value of the column into the row's file and re-reads the row; true always.
    // `before` is the cell's value before the edit, shown again where the edit does not reach a
    // file that is there but does not read.
    bool saveChangesToFileAtRow(int row, const QString& column, const QVariant& before = QVariant());
    // Whether the cell of the row and column can be used (by the row's file type).
    static bool cellEnabledForRow(const QVariantMap& row, const QString& column);
    static bool columnIsEditable(const QString& column);

    // ---- inspector ----
    // The inspector panel (made with the window; the Inspector button shows it).
    MediaListInspector* inspector() const { return _inspector; }
    void showInspector();
    void loadMediaFileIntoInspector(MediaFileRef file);
    void clearInspectorControls();
    // Writes the control into the selected row's file (always, changed or not) with the file's own
    // tag kinds plus the preferred version, then re-reads the row.
    void controlTextDidEndEditing(QObject* control);
    void inspectorUpdateArtworkClicked();
    void inspectorAddArtworkClicked();
    void inspectorClearArtworkClicked();
    void inspectorFindArtworkOnInternet();

    // ---- quick change ----
    MediaListQuickChangeSheet* quickChangePanel() const { return _quickChangePanel; }
    void doQuickChangeButtonClicked();
    void fillInTextFieldForQuickChangePopUp();
    // Writes the text into the chosen field of every selected row's file.
    void quickChangePanelChangeFilesClicked();
    void quickChangePanelCancelClicked();

    // ---- file actions ----
    // The selected rows' paths, in row order.
    QStringList selectedPaths() const;
    // The selected paths on the clipboard, each followed by a carriage return.
    void copy();
    void play();
    void openInQuickEditButtonClicked();
    void revealInFinderButtonClicked();
    // Copies the selected files into a chosen folder with the copier, under the progress sheet.
    void copyToButtonClicked();
    // After a warning, moves the selected files to the Trash; a file the Trash refused keeps its
    // row, with an error in the event log.
    void moveToTrashButtonClicked();
    // The export: a save panel proposing "<title>.txt", then doExport.
    void exportListButtonClicked();
    // Writes every row's file as one tab-separated line of a catalogue text file.
    void doExport(const QString& path);
    void makePlaylistButtonClicked();

    // ---- volumes ----
    // The volumes pop-up: an empty item, then every mounted volume but the root (filled when the
    // window opens and whenever the pop-up is clicked).
    VolumesPopUpButton* volumesPopup() const { return _volumesPopup; }
    void populateVolumesPopUp();
    // Lists the volume the pop-up shows (none: an iPod).
    void volumesPopupChanged();
    // Lists the named mounted volume; the empty name empties the list. Without a name, lists the
    // "iPod_Control" folder of the first volume that has one, and from then on every listing ends
    // with the default sort. False when nothing is listed.
    bool fillBrowserForVolumeNamed(const std::optional<QString>& name);
    // Lists the first iPod; with none the status says so and the list stays as it was.
    void browseiPod();

    // ---- toolbar ----
    CustomizableToolbar* toolbarView() const { return _toolbar; }
    // Made once, by awakeFromNib; a window with items of its own makes its own toolbar.
    virtual void setupToolbar();
    static QStringList toolbarAllowedItemIdentifiers();
    static QStringList toolbarDefaultItemIdentifiers();
    // A new item for one of the window's identifiers (its label, tool tip, image and action);
    // null for any other identifier.
    QAction* toolbar(CustomizableToolbar* toolbar, const QString& identifier, bool willBeInserted);

    // Menu items: 100 Copy, 103 Export List…, 201 Move to Trash, 10001-10012 the quick-change
    // fields.
    bool respondsToMenuAction(const QString& action, int tag) const override;
    void performMenuAction(const QString& action, int tag) override;
    bool validateMenuItem(const QString& action, int tag) const override;

    // ---- status ----
    QString statusText() const;

    // The table's forwarded calls.
    unsigned respondsTo() const override { return kSetObjectValue | kSelectionDidChange; }
    void tableSetObjectValue(ObjectTableDataSource*, const QVariant& value, const QString& column, int row) override;
    void tableSelectionDidChange(ObjectTableDataSource*) override;

    // Closing: rows removed, the listing and the tools stopped, the close delegate told.
    bool windowShouldClose() override;

  protected:
    MediaListWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Empties the list, leaving a running listing alone: its further rows are still added.
    void removeAllRowsKeepingListing();

    CustomizableToolbar* _toolbar = nullptr;

  private:
    friend class MediaListListing;

    // The listing's steps, on the GUI thread.
    void listingStarted();
    void listingStatus(const QString& text);
    void listingRowRead(quint64 generation, const QVariantMap& row, bool allowDupes, bool redisplay);
    void listingEnded();
    void detachListing();

    // An edit whose file did not open: refused with a beep and a log entry naming the file and
    // the status; the row is read again, or marked missing when the file is gone; a file there
    // that does not read keeps the row as read last, `column` showing `before` again.
    void refuseEditOfUnopenedFile(int row, const QString& path, OSStatus status, const QString& column,
                                  const QVariant& before);
    // The edited cell of a song that does not read now shows its value from before an edit that
    // did not reach the song ("" where it is not known).
    void showValueBeforeEdit(int row, const QString& column, const QVariant& before);
    // Reads the row again from the file at `path`, keeping its number; false (the row left as
    // it was) when the file gives no row.
    bool rereadRow(int row, const QString& path);
    // Redisplays every cell of the row.
    void rowChanged(int row);
    // Rows of a file that this program renamed or moved take its new path.
    void followMovedFile(const QString& oldPath, const QString& newPath);
    // Appends a read row (numbered) unless it is a duplicate that is not allowed.
    bool appendRow(QVariantMap row, bool allowDupes);
    int findRowOfPath(const QString& path) const;
    void rebuildPathIndex();
    void sortRows();
    void applyRowHeight();
    // The largest side, in pixels, at which rows keep their pictures for this window.
    int listPictureSide() const;
    void saveHeaderState() const;
    // The status line at the end of a copy or an export.
    void showToolCompletion(MediaFileToolSheetWindowController* sheet);

    MediaListTableModel* _tableViewStorage = nullptr;
    AlternatingTableView* _tableView = nullptr;
    QLabel* _progressText = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QPushButton* _buttonStop = nullptr;
    VolumesPopUpButton* _volumesPopup = nullptr;
    MediaListInspector* _inspector = nullptr;
    MediaListQuickChangeSheet* _quickChangePanel = nullptr;

    std::shared_ptr<FileProcessor> _fileProcessor;
    MediaListListing* _listing = nullptr; // the delegate of _fileProcessor; freed once it is let go
    quint64 _listingGeneration = 0;      // rows of an earlier generation are dropped
    bool _busy = false;
    bool _allowDupes = false;
    bool _iPodModeStartup = false;
    bool _imageColumnShown = false;

    MediaListSort _sort;
    CloseDelegate _closeDelegate;
    QHash<QString, int> _pathCounts; // listed paths and how many rows each has
};
