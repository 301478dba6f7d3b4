/*
 * Turns the form's settings into a track numbering tool and runs it through the frame. It replaces
 * the frame's start and end: the start makes no source check and relies on makeTool returning
 * null, and the end consults the show-results box. The form in _ui exists only after makeWindow,
 * so methods that can be called earlier either load the window or test _ui.
 */
#include "app/toolwindows/TrackNumbererWindowController.h"

#include "ui_TrackNumbererWindowController.h"

#include "app/common/TextArtworkFileFunctions.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/tools/MediaFileToolTrackNumberer.h"
#include "desktop/LocalizedStrings.h"
#include "tags/MediaFile.h"

#include <QButtonGroup>
#include <QCheckBox>

std::shared_ptr<TrackNumbererWindowController> TrackNumbererWindowController::make()
{
    // make_shared cannot reach the protected constructor, hence the plain new.
    return std::shared_ptr<TrackNumbererWindowController>(new TrackNumbererWindowController);
}

TrackNumbererWindowController::TrackNumbererWindowController() = default;
// Defined here, where the ui header completes the form type; unique_ptr needs the full type to
// delete it.
TrackNumbererWindowController::~TrackNumbererWindowController() = default;

QWidget* TrackNumbererWindowController::makeWindow()
{
    QWidget* window = makeFormWindow(_ui);
    // The matrix's rows are the operation types.
    _ui->matrixProcessingType->setId(_ui->radioCreationDate, MediaFileToolTrackNumberer::kTrackNumbererByCreationDate);
    _ui->matrixProcessingType->setId(_ui->radioFileName, MediaFileToolTrackNumberer::kTrackNumbererByFileName);
    _ui->matrixProcessingType->setId(_ui->radioAddOffset, MediaFileToolTrackNumberer::kTrackNumbererAddOffset);
    return window;
}

void TrackNumbererWindowController::awakeFromNib()
{
    addFavoritesPopUp(_ui->popUpButtonSourcePathFavorites, QStringLiteral("PathFavorites_TrackNumberer_SourcePath"),
                      _ui->textFieldSourceFolderPath);
    setUpAutoSaveControls({_ui->textFieldSourceFolderPath, _ui->checkBoxOnlyAddDataIfMissing,
                           _ui->checkBoxShowResultsInWindow, _ui->checkBoxUpdateMP3Tags, _ui->matrixProcessingType,
                           _ui->popupButtonID3v1, _ui->popupButtonID3v2, _ui->textFieldOffsetNumber});
    ToolWindowFrame::awakeFromNib();
    // Follows the restore in setUpAutoSaveControls, so the box gets its notification name only
    // once the field holds its starting folder.
    observeSourceFolderChanges();
    connectFrameButtons(_ui->buttonStart, _ui->buttonChangeSourceFolder);
}

QButtonGroup* TrackNumbererWindowController::processingTypeMatrix() const
{
    return _ui ? _ui->matrixProcessingType : nullptr;
}

uint32_t TrackNumbererWindowController::mp3TagOption() const
{
    return _ui ? GetMediaFileUpdateOptions(_ui->popupButtonID3v1, _ui->popupButtonID3v2,
                                           kMediaFileUpdateRemoveUnwritten)
               : 0;
}

std::shared_ptr<MediaFileTool> TrackNumbererWindowController::makeTool()
{
    loadWindow();
    const bool onlyIfMissing = _ui->checkBoxOnlyAddDataIfMissing->checkState() != Qt::Unchecked;
    // checkedId() serves directly as the operation type because makeWindow set the ids; with no
    // button checked it is -1. The offset is read by leading digits, so "12abc" gives 12 and an
    // empty field 0.
    return MediaFileToolTrackNumberer::mediaFileToolTrackNumberer(
        sourceField()->text(), _ui->matrixProcessingType->checkedId(), onlyIfMissing ? 1 : 0,
        controlIntValue(_ui->textFieldOffsetNumber), onlyIfMissing,
        _ui->checkBoxUpdateMP3Tags->checkState() != Qt::Unchecked, mp3TagOption(), nullptr);
}

void TrackNumbererWindowController::processButtonClicked()
{
    loadWindow();
    manageResultsWindowForProcessingStart(_ui->checkBoxShowResultsInWindow->isChecked(),
                                          LocalizedString("kTrackNumbererResultsTitleKey"));
    releaseMediaTool();
    // makeTool runs after the release, so the earlier tool has stopped before the new one is
    // built.
    beginRunRememberingFavorites(makeTool());
}

void TrackNumbererWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    releaseMediaTool();
    // The frame's version is not called because it passes no box state. The box is read now, at
    // the end of the run, not remembered from the start.
    manageResultsWindowForProcessingEnd(_ui->checkBoxShowResultsInWindow->isChecked());
    adjustUIForProcessingStop(true);
    showCompletion(sheet);
}
