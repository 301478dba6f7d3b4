// ToolWindowFrame: what every batch-tool window shares, held once. A tool window derives from it
// (it is a KorvaneToolWindowController), builds its controls, and calls these steps; it never
// repeats them.
//
// Opening (the window's awakeFromNib, after the base's):
//   setFrameOutlets(sourceField, dropBox, statusField);   // or makeWindow: makeFormWindow(_ui)
//   setUpAutoSaveControls({ ...its controls in order..., sourceField, ... });
//       every control is saved under the window's nib name with the key "_" + objectName; the
//       source field instead takes the "sourceFolder" default when kKeepSourceFoldersInSync is
//       set (and is then not auto-saved); the registered controls are then restored.
//   ...the window's own set-up...
//   observeSourceFolderChanges();   // drop box: "sourceFolderDidChange" / "path" / "sourceFolder"
//   addFavoritesPopUp(popUp, "PathFavorites_<Window>_SourcePath", sourceField);   // when it has one
//   connectFrameButtons(startButton, chooseSourceButton);   // adjustUIForProcessingStop enables Start
//
// A run (the window's start button, as a rule processButtonClicked()):
//   isToolSetupValid()                      the standard source check (override for others)
//   manageResultsWindowForProcessingStart   when resultsWindowWanted(), titled resultsWindowTitle()
//   rememberFavoriteFolders()               each favourites pop-up adds its field's folder
//   makeTool()                              the window's tool (null: "kFileProcessingFailedKey")
//   the progress sheet runs it with this window as tool window and modal delegate;
//   operationDidEnd(sheet)                  the standard end: tool released, results window
//                                           shown (or dropped when empty), completion line.
// Windows with their own start call the pieces (sourcePathExists, beginRun or
// beginRunRememberingFavorites, showProcessingFailed, showCompletion) themselves; windows that add end work override operationDidEnd and call the
// base's first.
//
// Closing: windowShouldClose detaches the results window, stops the tool and saves and lets go of
// the favourites; windowWillClose stops the tool, saves the auto-saved controls and the defaults, then the base's close.
//
// kToolWindowTable lists every tool window with what differs from one to the next.
#pragma once

#include "app/shell/KorvaneToolWindowController.h"
#include "desktop/DragAndDropBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class PopUpButtonItemManager;
class QColor;
class QComboBox;
class MediaFileTool;
class MediaFileToolSheetWindowController;

// User defaults of the frame.
inline constexpr char kSourceFolderKey[] = "sourceFolder";
inline constexpr char kKeepSourceFoldersInSyncKey[] = "kKeepSourceFoldersInSync";
// The notification a source drop box posts (path under kSourceFolderDidChangePathKey).
inline constexpr char kSourceFolderDidChangeNotification[] = "sourceFolderDidChange";
inline constexpr char kSourceFolderDidChangePathKey[] = "path";

// The text colour of a source path that names nothing.
inline constexpr Qt::GlobalColor kMissingSourcePathColor = Qt::red;

class ToolWindowFrame : public KorvaneToolWindowController
{
  public:
    ~ToolWindowFrame() override;
    QString className() const override { return QStringLiteral("ToolWindowFrame"); }

    // The source folder of an opener or a favourite: an existing folder goes to the drop box
    // (field, "sourceFolder", notification); a file or a missing path changes nothing.
    void setSourceFolder(const QString& path) override;
    // Asks for one folder (starting at the source field's path); a chosen one goes to the drop
    // box, a cancel changes nothing.
    void changeSourceFolderButtonClicked();
    // The standard start of a run (see the header comment).
    virtual void processButtonClicked();

    bool windowShouldClose() override;
    void windowWillClose() override;

    // The standard source check: black text, empty status; an existing file or folder passes;
    // otherwise red text, the error entry "[<class>] Source path does not exist on disk." and
    // false.
    virtual bool isToolSetupValid();

    QLineEdit* sourceField() const { return _textFieldSourceFolderPath; }
    DragAndDropBox* sourceDropBox() const { return _dragAndDropBoxSourceFolder; }
    QLabel* statusField() const { return _textFieldStatus; }
    // The button given to connectFrameButtons, or null.
    QAbstractButton* startButton() const { return _buttonStart; }
    // Enables the start button (the argument is not read).
    virtual void adjustUIForProcessingStop(bool stopped);
    // The tool of the current or last run, null before the first and after each run's end.
    std::shared_ptr<MediaFileTool> mediaTool() const { return _mediaTool; }

    // The auto-save key of a control: "_" + its objectName.
    static QString autoSaveKeyForControl(const QObject* control);
    // A control's number as every tool window reads it: leading blanks, a sign and the leading
    // digits ("12abc" 12; "abc" and "" 0).
    static int controlIntValue(const QObject* control);
    static double controlFloatValue(const QObject* control);
    // The colour of a field's text (red marks a path or expression that does not work).
    static void setTextColor(QWidget* field, const QColor& color);

  protected:
    ToolWindowFrame();

    // ---- opening ----
    // makeWindow of a window built from a Designer form whose source field, drop box and status
    // line carry the frame's outlet names: a new top-level widget with the form set up on it.
    template <class Form> QWidget* makeFormWindow(std::unique_ptr<Form>& form)
    {
        auto* made = new QWidget;
        form = std::make_unique<Form>();
        form->setupUi(made);
        setFrameOutlets(form->textFieldSourceFolderPath, form->dragAndDropBoxSourceFolder, form->textFieldStatus);
        return made;
    }
    void setFrameOutlets(QLineEdit* sourceField, DragAndDropBox* dropBox, QLabel* statusField);
    // Registers the controls under the nib name (the source field as described above), then
    // restores them. A failure while registering still restores what was registered.
    void setUpAutoSaveControls(const QList<QObject*>& controls);
    void observeSourceFolderChanges();
    // A favourite-folders pop-up: the defaults, at most 10 folders, the ones stored under `key`;
    // the folder of `pathField` is added when a run starts, and the list is saved then unless
    // `saveWhenRunStarts` is false (it is always saved at closing). A choice goes to `chosen`, by
    // default setSourceFolder.
    PopUpButtonItemManager* addFavoritesPopUp(QComboBox* popUp, const QString& key, QLineEdit* pathField,
                                              std::function<void(const QString& path)> chosen = {},
                                              bool saveWhenRunStarts = true);
    // The start button runs processButtonClicked, the choose button changeSourceFolderButtonClicked
    // (either may be null).
    void connectFrameButtons(QAbstractButton* start, QAbstractButton* chooseSource);

    // ---- a run ----
    // What the standard start asks of the window.
    virtual bool resultsWindowWanted() const { return false; }
    virtual QString resultsWindowTitle() const { return QString(); }
    // The window's tool for this run (delegate: this window); null when none can be made.
    virtual std::shared_ptr<MediaFileTool> makeTool() { return nullptr; }
    // The standard end: tool released, results window (manageResultsWindowForProcessingEnd),
    // completion line.
    virtual void operationDidEnd(MediaFileToolSheetWindowController* sheet);

    // Whether an item exists at the source field's path, with the colours, status and (when
    // `logError`) error entry of isToolSetupValid.
    bool sourcePathExists(bool logError);
    // Keeps the tool and runs it under the progress sheet, ending in operationDidEnd; false (the
    // failure shown) when there is no tool or no sheet. Without `listProcessedFiles` the sheet
    // adds no file to the results window.
    bool beginRun(std::shared_ptr<MediaFileTool> tool, bool listProcessedFiles = true);
    // A tool made before the favourites are touched: null shows the failure; otherwise the
    // favourites take the source folder, the status line is emptied and beginRun runs it.
    bool beginRunRememberingFavorites(std::shared_ptr<MediaFileTool> tool, bool listProcessedFiles = true);
    void showProcessingFailed();
    // The files processed and the errors of the run that ended under `sheet`, and whether it was
    // stopped.
    void showCompletion(const MediaFileToolSheetWindowController* sheet);
    // Stops and lets go of the tool, when there is one.
    void releaseMediaTool();
    // Adds each favourites pop-up's field folder to it and saves the favourites (those saved when
    // a run starts).
    void rememberFavoriteFolders();
    void saveFavoriteFolders();

  private:
    QPointer<QLineEdit> _textFieldSourceFolderPath;
    QPointer<DragAndDropBox> _dragAndDropBoxSourceFolder;
    QPointer<QLabel> _textFieldStatus;
    QPointer<QAbstractButton> _buttonStart;
    std::shared_ptr<MediaFileTool> _mediaTool;
    struct Favorites
    {
        std::unique_ptr<PopUpButtonItemManager> manager;
        QString key;
        QPointer<QLineEdit> pathField;
        bool saveWhenRunStarts = true;
    };
    std::vector<Favorites> _favorites;
};

// ---- the tool windows ----

enum class ToolWindowResults
{
    None,     // never asks for a results window
    CheckBox, // the window's show-results box decides
    Always,
};

enum class ToolWindowEndOfRun
{
    Standard,                      // the frame's three steps
    StandardThenAdjustUI,          // then the window re-enables its controls
    StandardWithShowResultsState,  // results shown only when the box is on, then controls
    StandardThenOpenCatalog,       // then opens the written catalogue when asked
    DuplicatesListed,              // the duplicates found listed and counted
    StatusLineOnly,                // completion line only
};

struct ToolWindowDescription
{
    const char* className;
    const char* nibName;
    ToolWindowResults results;
    const char* resultsTitleKey; // null without a results window
    ToolWindowEndOfRun endOfRun;
    const char* favoritesKeys[2]; // the favourites pop-ups' default keys (null: none)
    bool savesAsPreferenceObject;
};

// The 17 tool windows.
extern const std::array<ToolWindowDescription, 17> kToolWindowTable;
// The entry of a class, or null.
const ToolWindowDescription* ToolWindowDescriptionForClass(const QString& className);
