/*
 * Runs a find and replace over a source file or folder with the settings of the window's controls.
 * processButtonClicked first has isToolSetupValid check the source, then opens the results window,
 * lets go of the former tool and starts a new one built from getPrefObjectForControls. When the
 * run ends, operationDidEnd gives the controls back.
 */
#include "app/toolwindows/FindAndReplaceWindowController.h"

#include "ui_FindAndReplaceWindowController.h"

#include "app/tools/MediaFileToolFindAndReplace.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

#include <QCheckBox>

// The constructor is protected, so std::make_shared could not reach it; a member function may call
// new itself.
std::shared_ptr<FindAndReplaceWindowController> FindAndReplaceWindowController::make()
{
    return std::shared_ptr<FindAndReplaceWindowController>(new FindAndReplaceWindowController);
}

FindAndReplaceWindowController::FindAndReplaceWindowController() = default;
FindAndReplaceWindowController::~FindAndReplaceWindowController() = default;

QWidget* FindAndReplaceWindowController::makeWindow()
{
    return makeFormWindow(_ui);
}

void FindAndReplaceWindowController::awakeFromNib()
{
    addFavoritesPopUp(_ui->popUpButtonSourcePathFavorites, QStringLiteral("PathFavorites_FindAndReplace_SourcePath"),
                      _ui->textFieldSourceFolderPath);
    setUpAutoSaveControls({_ui->textFieldSourceFolderPath, _ui->textFieldFind, _ui->textFieldReplace,
                           _ui->checkBoxIgnoreCase, _ui->checkBoxSearchNumbers, _ui->checkBoxSearchText});
    ToolWindowFrame::awakeFromNib();
    observeSourceFolderChanges();
    connectFrameButtons(_ui->buttonStart, _ui->buttonChangeSourceFolder);
}

bool FindAndReplaceWindowController::isToolSetupValid()
{
    return sourcePathExists(false);
}

std::shared_ptr<MediaFileToolPreferences> FindAndReplaceWindowController::getPrefObjectForControls()
{
    // The lines below read the controls through _ui, which must have been filled by loading the
    // window.
    loadWindow();
    auto prefs = MediaFileToolPreferences::mediaFileToolPreferences();
    prefs->setSourceFolderPath(sourceField()->text());
    prefs->setOptions(0);
    prefs->setSearchNumbers(_ui->checkBoxSearchNumbers->checkState() != Qt::Unchecked,
                            _ui->checkBoxSearchText->checkState() != Qt::Unchecked);
    prefs->setIgnoreCase(_ui->checkBoxIgnoreCase->checkState() != Qt::Unchecked);
    // Empty texts are given as empty strings, never as null ones.
    prefs->setFindString(_ui->textFieldFind->text().isNull() ? QString(QLatin1String("")) : _ui->textFieldFind->text());
    prefs->setReplaceString(_ui->textFieldReplace->text().isNull() ? QString(QLatin1String(""))
                                                                   : _ui->textFieldReplace->text());
    return prefs;
}

void FindAndReplaceWindowController::processButtonClicked()
{
    loadWindow();
    // The check comes before the results window and the former tool are touched, so a missing
    // source leaves both as they were.
    if (!isToolSetupValid()) {
        showProcessingFailed();
        return;
    }
    manageResultsWindowForProcessingStart(true, LocalizedString("kFindAndReplaceResultsTitleKey"));
    releaseMediaTool();
    beginRunRememberingFavorites(
        MediaFileToolFindAndReplace::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr));
}

void FindAndReplaceWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    // The frame finishes its own part of the run first; only then are the controls set back.
    ToolWindowFrame::operationDidEnd(sheet);
    adjustUIForProcessingStop(true);
}
