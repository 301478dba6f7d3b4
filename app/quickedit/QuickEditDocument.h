// QuickEditDocument: the single-file tag editor. One document window per media file: the document
// owns the open file (a MediaFileWrapper), chooses the editing panel by the file's kind, and around
// the panel supplies the tool pop-ups, import and export of tag data, play and reveal, three
// drawers (tools with a movie preview, the file's extended attributes, the tag-data dump; their
// methods live in QuickEditDrawers.cpp) and the save, which writes the file, reloads it and tells
// the other windows that the file changed.
//
// Questions go through the Prompter, choosers through the FileChooser; deferred work (drops,
// reverts, saves from buttons, drawer changes) runs through an injectable scheduler.
#pragma once

#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/shell/Document.h"
#include "engine/StatusNames.h"
#include "utility/plat/Status.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class MediaFileWrapper;
class ObjectTableDataSource;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace Ui
{
class QuickEditDocument;
}

// User defaults of the drawers: the state (0 closed, 2 open) of each when the last window closed.
inline constexpr char kQuickEditQuickToolsDrawerStateKey[] = "kQuickEditQuickToolsDrawerStateKey";
inline constexpr char kQuickEditDataDumpDrawerStateKey[] = "kQuickEditDataDumpDrawerStateKey";
inline constexpr char kQuickEditQuickMetaDataDrawerStateKey[] = "kQuickEditQuickMetaDataDrawerStateKey";
// Posted after a save with the saved file's path under the key "path" of the user info.
inline constexpr char kNotification_FileAtPathUpdatedKey[] = "kNotification_FileAtPathUpdatedKey";
inline constexpr char kNotificationPathKey[] = "path";
// Files from this size on show a busy dialog while they are saved.
inline constexpr qint64 kQuickEditBusyDialogFileSize = 22020096;

// Panel codes, by the file's kind.
enum QuickEditPanelCode : int {
    kQuickEditPanelNone = 0,
    kQuickEditPanelMP3 = 1,
    kQuickEditPanelMP4 = 2,
    kQuickEditPanelOggVorbis = 3,
    kQuickEditPanelIFF = 4,
    kQuickEditPanelEXIF = 5,
    kQuickEditPanelQuickTime = 6,
    kQuickEditPanelFLACArtwork = 7,
};

// What the document asks of the rest of the application; each hook is optional.
struct QuickEditDocumentHooks {
    // Opens the multi-file editor on the paths (no drawer opened) and brings it to the front.
    std::function<void(const QStringList& paths)> openMultipleFileQuickEditWindow;
    // Plays the file in the player window (and goes on to the next file there).
    std::function<void(const QString& path)> playFileInPlayerWindow;
    // Opens the player window on the files and plays.
    std::function<void(const QStringList& paths)> openPlayerWindow;
    // Told when the busy dialog of a large save shows (true) and goes (false).
    std::function<void(bool shown)> busyDialogShown;
    // Runs `work` after `milliseconds` while `context` lives (default: a single-shot QTimer).
    std::function<void(int milliseconds, QObject* context, std::function<void()> work)> schedule;
};

class QuickEditDocument : public Document
{
    Q_OBJECT

  public:
    static std::shared_ptr<QuickEditDocument> create();
    ~QuickEditDocument() override;
    QString className() const override { return QStringLiteral("QuickEditDocument"); }
    QString windowNibName() const override { return QStringLiteral("QuickEditDocument"); }

    static void setHooks(QuickEditDocumentHooks hooks);
    static const QuickEditDocumentHooks& hooks();

    // ---- document ----
    bool readFromFile(const QString& path, const QString& type) override;
    bool writeToFile(const QString& path, const QString& type) override;
    bool keepBackupFile() const { return false; }
    void saveDocument(QObject* sender) override;
    bool revertToSavedFromFile(const QString& path, const QString& type) override;
    // Menu tags 101 and 102 (save, revert) and 103; `inherited` is the enabled state the menu
    // would otherwise have.
    bool validateMenuItem(int tag, bool inherited) const override;

    // ---- window and drops ----
    // The drag's answer: no operation for a drag from a widget of this window, else copy.
    Qt::DropAction draggingUpdated(const QMimeData* data, QObject* source) const;
    bool performDragOperation(const QMimeData* data, QObject* source) const;
    // Takes the dropped files: they load after 0.15 s.
    void concludeDragOperation(const QMimeData* data);

    // ---- actions ----
    void saveButtonClicked();
    void revertButtonClicked();
    void playButtonClicked();
    void play() override;
    void revealButtonClicked();
    void changeCasePopupChanged(int index);
    void swapFieldsPopupChanged(int index);
    void miscPopupChanged(int index);
    void importDataButtonClicked();
    void exportDataButtonClicked();
    // The drawers (QuickEditDrawers.cpp).
    void editMetaDataButtonClicked();
    void showDataDumpButtonClicked();
    void addMetaDataItemButtonClicked();
    void removeMetaDataItemButtonClicked();
    void tableViewDidClickTableColumn(int column);

    // ---- operations ----
    bool deferredFileLoad(const QStringList& paths);
    // Takes the path by value: callers pass the document's own path, which closing the file clears.
    bool loadMediaFileForDocument(QString path);
    void closeMediaFileForDocument();
    bool loadSubPanel();
    // Writes the panel's edits and reloads the file. When another program changed the file after
    // it was read, asks first (Save Anyway, Revert, Cancel); false for a failed or declined save.
    bool saveChangesToCurrentDocument();
    // The status of the last failed save (0 when none is known), and whether the user declined
    // it (Revert or Cancel in the changed-on-disk question), which needs no error message.
    OSStatus lastSaveStatus() const { return lastSaveStatus_; }
    bool saveDeclined() const { return saveDeclined_; }
    // The saving-error alert, with the cause of the last failed save.
    void presentSavingError();
    void presentErrorDialog(QWidget* window, const QString& title, const QString& text);
    void loadToolsDrawer();
    OSStatus loadFileSystemMetadataTable();
    OSStatus saveFileSystemMetadataTable();

    // ---- state ----
    QuickEditDocumentSubView* currentSubView() const { return currentSubView_; }
    int currentSubViewType() const { return currentSubViewType_; }
    MediaFileWrapper* mediaFileWrapper() const { return mediaFileWrapper_.get(); }
    QString currentFilePath() const { return currentFilePath_; }
    bool metaDataChanged() const { return metaDataChanged_; }
    ObjectTableDataSource* metaDataSource() const { return metaDataSource_; }
    // A drawer's state: 0 closed, 2 open.
    int toolsDrawerState() const;
    int metaDataDrawerState() const;
    int dataDumpDrawerState() const;
    Ui::QuickEditDocument* ui() const { return ui_.get(); }

  protected:
    DocumentWindow* makeWindow() override;
    void windowControllerDidLoadNib() override;
    void windowWillClose() override;

  private:
    QuickEditDocument();
    void schedule(int milliseconds, std::function<void()> work);
    void askToDeleteTags();
    // One write of the panel's edits through the open file and its reload (the panel's own
    // question first when `askPanel`); the busy dialog shows around it for a large file.
    bool writeAndReload(QuickEditDocumentSubView* panel, bool askPanel);
    void fitWindowToPanel();
    void setResizable(bool resizable);
    void applyWindowLimits();
    // Whether the window has room on its screen for the panel whole beside the dump drawer at its
    // full width.
    bool dataDumpDrawerFits() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setDrawerState(QWidget* drawer, bool open);
    void storeDrawerStates();

    std::unique_ptr<Ui::QuickEditDocument> ui_;
    QPointer<QuickEditDocumentSubView> currentSubView_;
    int currentSubViewType_ = kQuickEditPanelNone;
    std::shared_ptr<MediaFileWrapper> mediaFileWrapper_;
    QString currentFilePath_;
    QStringList deferredArray_;
    ObjectTableDataSource* metaDataSource_ = nullptr;
    bool showSheetOnFailure_ = false;
    // A revert's reload is under way: the edits it drops are not offered for saving.
    bool reverting_ = false;
    bool skipSubViewOKToSaveVerification_ = false;
    int resultFromSaveDontSaveSheet_ = 0;
    bool metaDataChanged_ = false;
    OSStatus lastSaveStatus_ = noErr;
    // What the failed saves since the file was read or saved left in it: a save tried again over a
    // file left part-written, or holding a change the disk may not keep, is told so.
    FailedChangeLeft saveLeft_ = FailedChangeLeft::kFileAsItWas;
    bool saveDeclined_ = false;
    bool toolsDrawerOpenedOnce_ = false;
    bool metaDataDrawerOpenedOnce_ = false;
    bool dataDumpDrawerOpenedOnce_ = false;
    bool dataDumpDrawerSized_ = false;
};

// Installs the document class in the shared document controller, the controller as the shell's
// opener of documents, and the hooks to the shell's multi-file editor and player window.
void InstallQuickEditDocuments();
