// MultipleFileQuickEditWindowController: edits the tags of many files one after another. A list of
// files on the left, one tag form for the selected file on the right, lyrics and artwork in two
// side panels (the drawers). Pins keep a field's value from one file to the next.
//
// The form loads the selected file and remembers each field's value as it was loaded or last
// saved (its baseline); a field differing from its baseline is dirty (pale yellow) and the title
// reads "QuickEdit [NAME]*". Before the selection moves on, a dirty file is offered for saving
// (Save, Don't Save, Cancel). Saving writes only the changed fields, the media kind and (MP3, MP4)
// the artwork, with the ID3 versions of the two pop-ups; a new file name moves the file inside its
// folder, never over another file.
//
// The loaded file stays open (MediaFileRef) from the load until closeCurrentFile. Questions go
// through the shared Prompter. GUI thread only.
#pragma once

#include "app/shell/KorvaneWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/FileListingTableView.h"
#include "engine/StatusNames.h"
#include "tags/MediaFile.h"
#include "utility/plat/Status.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class MediaFileImageView;
class MediaFileListingTableView;
class MediaFileTool;
class MediaFileToolSheetWindowController;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class QTextEdit;
class QWidget;

// User defaults of the window (the artwork drawer's state, kMultipleQuickEditArtworkDrawerStateKey, is
// the openers').
inline constexpr char kMultipleQuickEditDontRememberPinStates[] = "kMultipleQuickEditDontRememberPinStates";

class MultipleFileQuickEditWindowController : public KorvaneWindowController,
                                              public MultipleFileQuickEditWindow,
                                              public FileListingMessageTarget
{
    Q_OBJECT

  public:
    // Files from this size on are saved under the progress sheet.
    static constexpr int64_t kProgressSheetFileSize = 22020096;

    static std::shared_ptr<MultipleFileQuickEditWindowController> make();
    ~MultipleFileQuickEditWindowController() override;

    QString className() const override { return QStringLiteral("MultipleFileQuickEditWindowController"); }
    QString windowNibName() const override { return QStringLiteral("MultipleFileQuickEditWindowController"); }

    // MultipleFileQuickEditWindow
    void addFilesArray(const QStringList& paths) override;
    void openLyricsDrawer(bool lyrics, bool artwork) override;

    // ---- the form ----
    // Takes the path by value: callers may pass the loaded file's own path, which closing it clears.
    bool loadFile(QString path);
    void loadSelectedFile();
    void closeCurrentFile();
    void clearLastContentStrings();
    void clearAllControls(bool respectPins);
    void clearAllBackgroundColors();
    void getCurrentControlValues();
    bool isLoadedFileDirty();
    void updateWindowTitle(bool dirty);
    void togglePins(bool on);
    void buttonClickedResetControls();
    void buttonClickedKeepListSorted();
    void buttonClickedEditArtwork();
    void buttonClickedEditLyrics();
    void buttonClickedFindArtwork();
    // The end of the cover-art search sheet: the chosen image file goes into the artwork view.
    Q_INVOKABLE void artworkSelectionDidEndSelector(QObject* sheet, const QString& imagePath);
    void buttonClickedClearArtwork();
    // Live marks while typing: the edited control alone decides the title's mark.
    void controlTextDidChange(QObject* control);
    void textDidChange();

    // ---- the list workflow ----
    void updateButtonStates();
    bool allowSelectionChange(FileListingTableView* list) override;
    void fileListContentsChanged(FileListingTableView* list) override;
    void fileListingOrderChanged(FileListingTableView* list) override;
    // The save question before the change `sender` stands for; true when the change went ahead.
    bool handleSavingChangesForCurrentFile(QObject* sender);
    void doButtonSelectionChange(QObject* sender);
    void selectNextRow();
    void selectPreviousRow();
    // The question about a changed file-name extension; true when the save may go on.
    bool preflightFileChanges();
    // Writes the loaded file. When another program changed it after it was loaded, asks first
    // (Save Anyway, Revert, Cancel); false for a failed or declined save, which keeps the file
    // loaded (Revert reloaded without the edits).
    bool saveCurrentFileChanges();
    // The row of the file at `path` (else the selected row) shows the file's tags as they read now;
    // the selection stays.
    void reloadRowOfFile(const QString& path);
    // The message of a failed save; it tells what the file holds now from `status` and from what
    // the loaded file's failed saves before it left (_saveLeft), which it then updates.
    void showSimpleErrorSheet(OSStatus status);
    void rowDoubleClicked();
    void buttonClickedAddFiles();
    void buttonClickedNext();
    void buttonClickedPrevious();
    void buttonClickedRemove();
    void buttonClickedRemoveAll();
    void buttonClickedSave();
    void buttonClickedSaveAndNext();
    void buttonClickedPlay();
    void buttonClickedRevealInFinder();
    void buttonClickedApplyArtworkToAllFiles();
    void operationDidEndSelector(MediaFileToolSheetWindowController* sheet);

    bool windowShouldClose() override;
    bool reviewUnsavedChangesBeforeQuit() override;
    void windowWillClose() override;
    bool validateMenuItem(const QString&, int) const override { return true; }

    // State (tests).
    QString currentFilePath() const { return _currentFilePath; }
    MediaFileRef mediaFileRef() const { return _mediaFileRef; }
    MediaFileListingTableView* fileListTable() const { return _fileListTable; }
    // How many times the progress sheet was shown while saving.
    int progressSheetShowCount() const { return _progressSheetShowCount; }
    // The running artwork tool, if any.
    std::shared_ptr<MediaFileTool> mediaTool() const { return _mediaTool; }

  protected:
    MultipleFileQuickEditWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A field of the form: its control, pin, data ID and baseline.
    struct Field {
        Field(const char* controlName, const char* pinName, MediaFileDataID id, bool isInteger)
            : control(controlName), pin(pinName), dataID(id), integer(isInteger)
        {
        }
        const char* control;
        const char* pin;
        MediaFileDataID dataID;
        bool integer;
        QWidget* widget = nullptr;
        QAbstractButton* pinButton = nullptr;
        QString baseline;
    };
    Field* field(MediaFileDataID dataID);
    bool pinOn(QAbstractButton* pin) const;
    void setArtworkBaselineFromView();
    void findOutlets();
    void connectControls();
    void fitWindowToDrawers();
    // Sets the form's changed values into the open file and writes it; the update's status. The
    // baselines stay until the caller knows the write succeeded.
    OSStatus writeFormToFile(MediaFileRef file);
    // A rename of the loaded file inside its folder; the new path, or null when it did not move.
    QString moveLoadedFileToName(const QString& name);

    std::vector<Field> _fields;
    QString _currentFilePath;
    MediaFileRef _mediaFileRef = nullptr;
    int _currentSelectionRow = -1;
    QString _lastContentsFileName;
    QString _lastContentsLyrics;
    int _lastContentsID3v1PopUp = 0;
    int _lastContentsID3v2PopUp = 0;
    int _lastContentsVideoKind = 0;
    int _lastContentsIsCompilation = 0;
    QSize _lastContentsArtworkSize{0, 0};
    // The user put another image into the artwork view since the load or the last save.
    bool _artworkReplaced = false;
    // The view shows the loaded file's own stored picture (none when the file has none).
    bool _artworkFromLoadedFile = false;
    // What the failed saves since the file was loaded or saved left in it.
    FailedChangeLeft _saveLeft = FailedChangeLeft::kFileAsItWas;
    // Set while the form itself fills the controls, so that those changes are not user edits.
    int _fillingForm = 0;
    int _resultFromSaveDontSaveSheet = 0;
    int _resultFromBadFileNameSheet = 0;
    int _progressSheetShowCount = 0;
    std::shared_ptr<MediaFileTool> _mediaTool;
    std::shared_ptr<MediaFileToolSheetWindowController> _toolSheet;

    MediaFileListingTableView* _fileListTable = nullptr;
    QTabWidget* _tabViewDataFields = nullptr;
    QCheckBox* _checkBoxKeepListSorted = nullptr;
    QComboBox* _popUpButtonVideoKind = nullptr;
    QComboBox* _popUpButtonID3v1 = nullptr;
    QComboBox* _popUpButtonID3v2 = nullptr;
    QCheckBox* _checkboxCompilation = nullptr;
    QTextEdit* _textViewLyrics = nullptr;
    MediaFileImageView* _imageViewArtwork = nullptr;
    QWidget* _textFieldFileName = nullptr;
    QLabel* _textFieldBitRate = nullptr;
    QAbstractButton* _buttonPinTVKind = nullptr;
    QAbstractButton* _buttonPinCompilation = nullptr;
    QAbstractButton* _buttonPinLyrics = nullptr;
    QAbstractButton* _buttonPinArtwork = nullptr;
    QAbstractButton* _buttonPinID3v1 = nullptr;
    QAbstractButton* _buttonPinID3v2 = nullptr;
    QAbstractButton* _buttonNext = nullptr;
    QAbstractButton* _buttonPrevious = nullptr;
    QAbstractButton* _buttonPlay = nullptr;
    QAbstractButton* _buttonRemove = nullptr;
    QAbstractButton* _buttonRemoveAll = nullptr;
    QAbstractButton* _buttonSave = nullptr;
    QAbstractButton* _buttonSaveAndNext = nullptr;
    QAbstractButton* _buttonRevealInFinder = nullptr;
    QAbstractButton* _buttonFindArtwork = nullptr;
    QAbstractButton* _buttonApplyArtworkToAllFiles = nullptr;
    QAbstractButton* _buttonClearArtwork = nullptr;
    QAbstractButton* _buttonClearLyrics = nullptr;
    QWidget* _drawerLyrics = nullptr;
    QWidget* _drawerArtwork = nullptr;
    QWidget* _progressSheet = nullptr;
    QWidget* _sheetProgressIndicator = nullptr;
};
