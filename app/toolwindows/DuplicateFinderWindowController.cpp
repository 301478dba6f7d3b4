/*
 * Gathers the comparison options from a set of check boxes, starts a duplicate search and shows
 * its list when the search is over. One table links each box to its outlet name and option bit,
 * and both the option word and the lookup by name walk it. Starting a run replaces the previous
 * tool, and the new one stays with the frame until operationDidEnd() has taken the list out of it.
 * Only then is the tool released.
 */
#include "app/toolwindows/DuplicateFinderWindowController.h"

#include "ui_DuplicateFinderWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/tools/MediaFileToolDuplicateFinder.h"
#include "desktop/LocalizedStrings.h"

#include <QCheckBox>

namespace
{

using Finder = MediaFileToolDuplicateFinder;

// Each check box and the option bit it stands for.
struct OptionBox {
    // A pointer to member and not to a widget, so the table can be a compile-time constant
    // although the form is created later; it is applied to *_ui at each use.
    QCheckBox* Ui::DuplicateFinderWindowController::*box;
    // The text checkBox() compares with; it has to match the outlet's spelling exactly.
    const char* name;
    uint32_t bit;
};

// The order of the rows has no effect, as bits are combined and names are searched. A new box
// needs a row here to reach the tool and also an entry in the auto-save list in awakeFromNib().
constexpr OptionBox kOptionBoxes[] = {
    {&Ui::DuplicateFinderWindowController::checkboxSkipFilesWithoutData, "checkboxSkipFilesWithoutData",
     Finder::kDuplicateFinderSkipFilesWithoutData},
    {&Ui::DuplicateFinderWindowController::checkboxExactMatch, "checkboxExactMatch",
     Finder::kDuplicateFinderExactMatch},
    {&Ui::DuplicateFinderWindowController::checkboxArtist, "checkboxArtist", Finder::kDuplicateFinderArtist},
    {&Ui::DuplicateFinderWindowController::checkboxAlbum, "checkboxAlbum", Finder::kDuplicateFinderAlbum},
    {&Ui::DuplicateFinderWindowController::checkboxTitle, "checkboxTitle", Finder::kDuplicateFinderTitle},
    {&Ui::DuplicateFinderWindowController::checkboxGenre, "checkboxGenre", Finder::kDuplicateFinderGenre},
    {&Ui::DuplicateFinderWindowController::checkboxFileSize, "checkboxFileSize", Finder::kDuplicateFinderFileSize},
    {&Ui::DuplicateFinderWindowController::checkboxYear, "checkboxYear", Finder::kDuplicateFinderYear},
    {&Ui::DuplicateFinderWindowController::checkboxTrackNumber, "checkboxTrackNumber",
     Finder::kDuplicateFinderTrackNumber},
    {&Ui::DuplicateFinderWindowController::checkboxTotalTracks, "checkboxTotalTracks",
     Finder::kDuplicateFinderTotalTracks},
    {&Ui::DuplicateFinderWindowController::checkboxDiscNumber, "checkboxDiscNumber",
     Finder::kDuplicateFinderDiscNumber},
    {&Ui::DuplicateFinderWindowController::checkboxTotalDiscs, "checkboxTotalDiscs",
     Finder::kDuplicateFinderTotalDiscs},
    {&Ui::DuplicateFinderWindowController::checkboxFilename, "checkboxFilename", Finder::kDuplicateFinderFilename},
    {&Ui::DuplicateFinderWindowController::checkboxExcludeNumbers, "checkboxExcludeNumbers",
     Finder::kDuplicateFinderExcludeNumbers},
};

} // namespace

std::shared_ptr<DuplicateFinderWindowController> DuplicateFinderWindowController::make()
{
    return std::shared_ptr<DuplicateFinderWindowController>(new DuplicateFinderWindowController);
}

DuplicateFinderWindowController::DuplicateFinderWindowController() = default;
DuplicateFinderWindowController::~DuplicateFinderWindowController() = default;

QWidget* DuplicateFinderWindowController::makeWindow()
{
    return makeFormWindow(_ui);
}

void DuplicateFinderWindowController::awakeFromNib()
{
    addFavoritesPopUp(_ui->popUpButtonSourcePathFavorites, QStringLiteral("PathFavorites_DuplicateFinder_SourcePath"),
                      _ui->textFieldSourceFolderPath);
    setUpAutoSaveControls({_ui->textFieldSourceFolderPath, _ui->checkboxSkipFilesWithoutData, _ui->checkboxArtist,
                           _ui->checkboxAlbum, _ui->checkboxTitle, _ui->checkboxGenre, _ui->checkboxFilename,
                           _ui->checkboxYear, _ui->checkboxFileSize, _ui->checkboxExactMatch,
                           _ui->checkboxExcludeNumbers, _ui->checkboxTrackNumber, _ui->checkboxTotalTracks,
                           _ui->checkboxDiscNumber, _ui->checkboxTotalDiscs});
    ToolWindowFrame::awakeFromNib();
    observeSourceFolderChanges();
    connectFrameButtons(_ui->buttonStart, _ui->buttonChangeSourceFolder);
}

QCheckBox* DuplicateFinderWindowController::checkBox(const char* name) const
{
    // Searches row by row. qstrcmp() copes with a null name, which matches no row, and before the
    // window is loaded the answer is null for any name.
    if (_ui)
        for (const OptionBox& option : kOptionBoxes)
            if (qstrcmp(option.name, name) == 0)
                return (*_ui).*option.box;
    return nullptr;
}

uint32_t DuplicateFinderWindowController::options() const
{
    // With just the artist and title boxes on, the result is kDuplicateFinderArtist |
    // kDuplicateFinderTitle. No box on, or no window yet, gives 0.
    uint32_t options = 0;
    if (_ui)
        for (const OptionBox& option : kOptionBoxes)
            if (((*_ui).*option.box)->checkState() != Qt::Unchecked)
                options |= option.bit;
    return options;
}

void DuplicateFinderWindowController::processButtonClicked()
{
    // Must come first: the source field and the check boxes are read below.
    loadWindow();
    // The results window is requested unconditionally, since this form has no box for turning it
    // off.
    manageResultsWindowForProcessingStart(true, LocalizedString("kDuplicateFinderResultsTitleKey"));
    // Lets go of the last run's tool before a new one is made.
    releaseMediaTool();
    // The list is the tool's, taken at the end: the sheet lists nothing while it runs.
    beginRunRememberingFavorites(
        MediaFileToolDuplicateFinder::mediaFileToolDuplicateFinder(sourceField()->text(), options(), nullptr), false);
}

// Takes the place of the frame's ending instead of extending it, so the release, the results
// window and the buttons are all dealt with here. The status line depends on duplicates and
// errors: 3 duplicates with 2 errors shows the count 3, none with no errors shows 0, and none with
// 2 errors shows the completion line.
void DuplicateFinderWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    QStringList duplicates;
    // A missing tool, or one of another type, leaves the list empty.
    if (auto finder = std::dynamic_pointer_cast<MediaFileToolDuplicateFinder>(mediaTool()))
        for (const QVariant& path : finder->getArrayOfDuplicates())
            duplicates += path.toString();
    // The tool only builds its list, so the sheet counts no processed files: the text gives the
    // number of duplicates alone, none found included.
    if (!duplicates.isEmpty() || sheet->totalErrors() == 0)
        statusField()->setText(LocalizedString("kNumberOfDuplicatesFoundKey").arg(duplicates.size()));
    else
        showCompletion(sheet);
    if (!duplicates.isEmpty())
        addFileArrayToResultsWindow(duplicates);
    // Has to wait until the paths have been copied out, because finder was obtained from this
    // tool.
    releaseMediaTool();
    manageResultsWindowForProcessingEnd(false);
    adjustUIForProcessingStop(true);
}
