/*
 * Carries a batch-tool window from opening through its runs to closing. A start passes the source
 * check, the favourites, the results window and makeTool, then beginRun hands the tool to the
 * progress sheet. The sheet's end callback returns through the virtual operationDidEnd, so a
 * derived window can supply its own ending. The tool of the run is held in _mediaTool, and
 * releaseMediaTool stops it whenever it lets go. Outlets are QPointers because a widget may be
 * absent or already deleted.
 */
#include "app/toolwindows/ToolWindowFrame.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/toolwindows/PopUpButtonItemManager.h"
#include "desktop/AutoSave.h"
#include "desktop/ControlValues.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileTool.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <exception>

ToolWindowFrame::ToolWindowFrame() = default;

ToolWindowFrame::~ToolWindowFrame()
{
    // Covers a frame destroyed without being closed; after a close the tool is already gone and
    // this does nothing.
    releaseMediaTool();
}

PopUpButtonItemManager* ToolWindowFrame::addFavoritesPopUp(QComboBox* popUp, const QString& key, QLineEdit* pathField,
                                                           std::function<void(const QString& path)> chosen,
                                                           bool saveWhenRunStarts)
{
    if (!chosen)
        chosen = [this](const QString& path) { setSourceFolder(path); };
    auto manager = std::make_unique<PopUpButtonItemManager>();
    // The raw pointer is taken before the unique_ptr moves into _favorites. The manager itself
    // stays put when the vector grows, so the pointer held by the action and by the caller is good
    // until a close clears _favorites.
    PopUpButtonItemManager* made = manager.get();
    made->setPopUpButton(popUp);
    made->setAction([made, chosen = std::move(chosen)](QComboBox*) {
        const QString path = made->getFullpathForSelectedItem();
        if (!path.isEmpty())
            chosen(path);
    });
    made->addDefaultPathItems();
    made->setMaximumNumberOfItems(10);
    made->restoreItemsAsPathsWithKey(key);
    _favorites.push_back({std::move(manager), key, pathField, saveWhenRunStarts});
    return made;
}

void ToolWindowFrame::connectFrameButtons(QAbstractButton* start, QAbstractButton* chooseSource)
{
    _buttonStart = start;
    // The lambda calls the virtual method, so a derived window's own start runs. Call this once
    // per window: a second call would connect the button again and one click would start two runs.
    if (start)
        QObject::connect(start, &QAbstractButton::clicked, this, [this] { processButtonClicked(); });
    if (chooseSource)
        QObject::connect(chooseSource, &QAbstractButton::clicked, this, [this] { changeSourceFolderButtonClicked(); });
}

void ToolWindowFrame::adjustUIForProcessingStop(bool)
{
    if (_buttonStart)
        _buttonStart->setEnabled(true);
}

void ToolWindowFrame::rememberFavoriteFolders()
{
    for (Favorites& favorites : _favorites)
    {
        // The field's folder is added before the save, so the stored list already includes it.
        // Lists with saveWhenRunStarts false take the folder too but are stored only at closing.
        if (favorites.pathField)
            favorites.manager->addPathItem(favorites.pathField->text());
        if (favorites.saveWhenRunStarts)
            favorites.manager->saveCurrentItemsAsPathsWithKey(favorites.key);
    }
}

void ToolWindowFrame::saveFavoriteFolders()
{
    for (const Favorites& favorites : _favorites)
        favorites.manager->saveCurrentItemsAsPathsWithKey(favorites.key);
}

QString ToolWindowFrame::autoSaveKeyForControl(const QObject* control)
{
    // The key rests on the object name alone: renaming a control in the form loses its stored
    // value, and two unnamed controls would share the key "_".
    return QLatin1Char('_') + control->objectName();
}

int ToolWindowFrame::controlIntValue(const QObject* control)
{
    return StringIntValue(ControlStringValue(control));
}

void ToolWindowFrame::setTextColor(QWidget* field, const QColor& color) { SetControlTextColor(field, color); }

double ToolWindowFrame::controlFloatValue(const QObject* control)
{
    return StringDoubleValue(ControlStringValue(control));
}

void ToolWindowFrame::setFrameOutlets(QLineEdit* sourceField, DragAndDropBox* dropBox, QLabel* statusField)
{
    _textFieldSourceFolderPath = sourceField;
    _dragAndDropBoxSourceFolder = dropBox;
    _textFieldStatus = statusField;
    if (dropBox)
        dropBox->setTextField(sourceField);
}

void ToolWindowFrame::setUpAutoSaveControls(const QList<QObject*>& controls)
{
    const QString name = windowNibName();
    // An exception ends the registration at the control that threw. Those before it stay
    // registered, and the restore after the catch still runs for them.
    try
    {
        for (QObject* control : controls)
        {
            // Testing control first matters: a null entry would otherwise equal a null source
            // outlet and reach setText through it.
            if (control && control == _textFieldSourceFolderPath &&
                NSUserDefaultsExtensions::boolForKeyWithDefault(QLatin1String(kKeepSourceFoldersInSyncKey), false))
            {
                // In step with the other tool windows: the folder last set in any of them, and
                // the field's own value is not kept.
                const QVariant shared = NSUserDefaultsExtensions::objectForKey(QLatin1String(kSourceFolderKey));
                // With no string stored the field keeps its present text, and it is still left out
                // of the auto-save.
                if (shared.typeId() == QMetaType::QString)
                    _textFieldSourceFolderPath->setText(shared.toString());
                continue;
            }
            if (control)
                NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(control, name, autoSaveKeyForControl(control));
        }
    }
    catch (const std::exception& error)
    {
        AddErrorLogEntry(nullptr, "[%s] Exception while registering controls: %s", qUtf8Printable(className()),
                         error.what());
    }
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(name);
}

void ToolWindowFrame::observeSourceFolderChanges()
{
    if (_dragAndDropBoxSourceFolder)
        _dragAndDropBoxSourceFolder->setNotificationName(QLatin1String(kSourceFolderDidChangeNotification),
                                                         QLatin1String(kSourceFolderDidChangePathKey),
                                                         QLatin1String(kSourceFolderKey));
}

void ToolWindowFrame::setSourceFolder(const QString& path)
{
    if (path.isEmpty() || !_dragAndDropBoxSourceFolder)
        return;
    // Stricter than sourcePathExists, which also accepts a file.
    if (PathIsFolder(path))
        _dragAndDropBoxSourceFolder->setPath(path);
}

void ToolWindowFrame::changeSourceFolderButtonClicked()
{
    const QString start = _textFieldSourceFolderPath ? _textFieldSourceFolderPath->text() : QString();
    const QString chosen = FileChooser::sharedChooser()->chooseFolder(window(), QString(), start);
    if (!chosen.isEmpty() && _dragAndDropBoxSourceFolder)
        _dragAndDropBoxSourceFolder->setPath(chosen);
}

bool ToolWindowFrame::sourcePathExists(bool logError)
{
    if (_textFieldStatus)
        _textFieldStatus->clear();
    if (!_textFieldSourceFolderPath)
        return false;
    // The colour is reset before the test, so red left by an earlier failed check disappears once
    // the path is valid. With logError false a missing path still turns the field red; only the
    // log entry is left out.
    SetControlTextColor(_textFieldSourceFolderPath, QColor());
    const QString path = _textFieldSourceFolderPath->text();
    if (PathExists(path))
        return true;
    SetControlTextColor(_textFieldSourceFolderPath, kMissingSourcePathColor);
    if (logError)
        AddErrorLogEntry(nullptr, "[%s] Source path does not exist on disk.", qUtf8Printable(className()));
    return false;
}

bool ToolWindowFrame::isToolSetupValid()
{
    return sourcePathExists(true);
}

void ToolWindowFrame::processButtonClicked()
{
    // The check comes first so that a refused start leaves the favourites, the results window and
    // any tool still held as they were.
    if (!isToolSetupValid())
    {
        showProcessingFailed();
        return;
    }
    rememberFavoriteFolders();
    manageResultsWindowForProcessingStart(resultsWindowWanted(), resultsWindowTitle());
    // The earlier tool is stopped before makeTool builds the next one. beginRun merely overwrites
    // _mediaTool, so a tool still held there would be dropped without a stop().
    releaseMediaTool();
    beginRun(makeTool());
}

bool ToolWindowFrame::beginRun(std::shared_ptr<MediaFileTool> tool, bool listProcessedFiles)
{
    _mediaTool = std::move(tool);
    std::shared_ptr<MediaFileToolSheetWindowController> sheet =
        _mediaTool ? MediaFileToolSheetWindowController::sheet() : nullptr;
    // Reached with a null tool, for which no sheet is requested, or when no sheet is available. In
    // the second case the tool was already stored, so it is released to leave mediaTool() null
    // after the failure.
    if (!sheet)
    {
        releaseMediaTool();
        showProcessingFailed();
        return false;
    }
    sheet->beginSheetModalForWindow(window(), _mediaTool, listProcessedFiles ? this : nullptr, this,
                                    [this](MediaFileToolSheetWindowController* ended) { operationDidEnd(ended); });
    return true;
}

bool ToolWindowFrame::beginRunRememberingFavorites(std::shared_ptr<MediaFileTool> tool, bool listProcessedFiles)
{
    // Tested before the favourites are touched, so a tool that could not be made adds no folder to
    // them.
    if (!tool)
    {
        showProcessingFailed();
        return false;
    }
    rememberFavoriteFolders();
    // Callers may have skipped sourcePathExists, which is what empties the line in the standard
    // start; without this the previous run's text would stay during the new one.
    if (_textFieldStatus)
        _textFieldStatus->clear();
    return beginRun(std::move(tool), listProcessedFiles);
}

void ToolWindowFrame::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    // The tool can go first because the completion text is read from the sheet, not from the tool.
    releaseMediaTool();
    manageResultsWindowForProcessingEnd();
    showCompletion(sheet);
}

void ToolWindowFrame::showProcessingFailed()
{
    if (_textFieldStatus)
        _textFieldStatus->setText(LocalizedString("kFileProcessingFailedKey"));
}

void ToolWindowFrame::showCompletion(const MediaFileToolSheetWindowController* sheet)
{
    if (_textFieldStatus && sheet)
        _textFieldStatus->setText(sheet->completionText());
}

void ToolWindowFrame::releaseMediaTool()
{
    // The member is emptied before stop() is called, so a call that comes back here during the
    // stop finds null and returns. The local pointer keeps the tool alive until stop() is done.
    // Repeated calls are harmless for the same reason, and the closing steps rely on that.
    if (std::shared_ptr<MediaFileTool> tool = std::exchange(_mediaTool, nullptr))
        tool->stop();
}

bool ToolWindowFrame::windowShouldClose()
{
    manageResultsWindowForToolWindowClose();
    releaseMediaTool();
    saveFavoriteFolders();
    // Clearing destroys the managers, so pointers returned by addFavoritesPopUp end here. It must
    // follow the save, and it leaves windowWillClose an empty list to save, so the stored folders
    // are not written twice.
    _favorites.clear();
    return true;
}

void ToolWindowFrame::windowWillClose()
{
    // Repeats the steps of windowShouldClose for a close that arrives without that question; after
    // it they find nothing left to do.
    releaseMediaTool();
    saveFavoriteFolders();
    _favorites.clear();
    // The control values go into the defaults before synchronize, so that they are part of what it
    // writes.
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(windowNibName());
    NSUserDefaultsExtensions::synchronize();
    KorvaneToolWindowController::windowWillClose();
}

// ---- the tool windows ----

using R = ToolWindowResults;
using E = ToolWindowEndOfRun;

// Rows are found by class name, which can differ from the nib name, as in the ArtworkIconsAndMore
// row. A row with R::None has a null results title, so test the title before using it. A new row
// needs the 17 raised here and in the header: too many rows do not compile, while too few leave
// zeroed entries with null names.
const std::array<ToolWindowDescription, 17> kToolWindowTable = {{
    {"CatalogCreatorWindowController", "CatalogCreatorWindowController", R::CheckBox, "kCatalogerTitleKey",
     E::StandardThenOpenCatalog, {nullptr, nullptr}, true},
    {"DataChangerWindowController", "DataChangerWindowController", R::CheckBox, "kDataChangerResultsTitleKey",
     E::StandardThenAdjustUI, {nullptr, nullptr}, true},
    {"OrganizerWindowController", "OrganizerWindowController", R::None, nullptr, E::StandardThenAdjustUI,
     {"PathFavorites_Organizer_SourcePath", "PathFavorites_Organizer_OutputPath"}, true},
    {"DuplicateFinderWindowController", "DuplicateFinderWindowController", R::Always,
     "kDuplicateFinderResultsTitleKey", E::DuplicatesListed, {"PathFavorites_DuplicateFinder_SourcePath", nullptr},
     false},
    {"FileRenamerWindowController", "FileRenamerWindowController", R::CheckBox, "kFileRenamerResultsTitleKey",
     E::Standard, {nullptr, nullptr}, true},
    {"ConvertFilenamesToDataWindowController", "ConvertFilenamesToDataWindowController", R::CheckBox,
     "kFileRenamerResultsTitleKey", E::Standard, {nullptr, nullptr}, true},
    {"FinderWindowController", "FinderWindowController", R::Always, "kFinderResultsTitleKey",
     E::StandardThenAdjustUI, {"PathFavorites_Finder_SourcePath", nullptr}, false},
    {"FreeDBQueryWindowController", "FreeDBQueryWindowController", R::Always, "kArtworkChangerResultsTitleKey",
     E::Standard, {nullptr, nullptr}, false},
    {"FindAndReplaceWindowController", "FindAndReplaceWindowController", R::Always, "kFindAndReplaceResultsTitleKey",
     E::StandardThenAdjustUI, {"PathFavorites_FindAndReplace_SourcePath", nullptr}, true},
    {"TrackNumbererWindowController", "TrackNumbererWindowController", R::CheckBox, "kTrackNumbererResultsTitleKey",
     E::StandardWithShowResultsState, {"PathFavorites_TrackNumberer_SourcePath", nullptr}, false},
    {"ArtworkSearchWindowController", "ArtworkSearchWindowController", R::Always, "kArtworkChangerResultsTitleKey",
     E::Standard, {nullptr, nullptr}, false},
    {"ArtworkFoldersIconsAndMoreWindowController", "ArtworkIconsAndMore", R::None, nullptr, E::StatusLineOnly,
     {nullptr, nullptr}, true},
    {"DataMoverWindowController", "DataMoverWindowController", R::CheckBox, "kDataMoverResultsTitleKey", E::Standard,
     {"PathFavorites_DataMover_SourcePath", nullptr}, true},
    {"DataImportExportWindowController", "DataImportExportWindowController", R::None, nullptr, E::StatusLineOnly,
     {nullptr, nullptr}, true},
    {"ToolChainWindowController", "ToolChainWindowController", R::CheckBox, "kDataChangerResultsTitleKey",
     E::Standard, {nullptr, nullptr}, false},
    {"DataRemoverWindowController", "DataRemoverWindowController", R::CheckBox, "kDataChangerResultsTitleKey",
     E::StandardThenAdjustUI, {nullptr, nullptr}, true},
    {"MusicConverterWindowController", "MusicConverterWindowController", R::CheckBox, "kDataChangerResultsTitleKey",
     E::StandardThenAdjustUI, {nullptr, nullptr}, true},
}};

// The comparison is exact and case-sensitive. The result points into the constant table, so it
// stays valid for the whole run of the program and must not be deleted.
const ToolWindowDescription* ToolWindowDescriptionForClass(const QString& className)
{
    for (const ToolWindowDescription& entry : kToolWindowTable)
        if (className == QLatin1String(entry.className))
            return &entry;
    return nullptr;
}
