/*
 * Searches a file or folder for media files that pass the tests set in the window. awakeFromNib
 * connects the buttons and keeps the bit-rate field in step with its criterion. For a run,
 * makeTool creates the finder tool for the source path, then configureTool hands over the search
 * type and the tests with fixed choices, and prepToolWithItemsToFind adds the tag values whose
 * boxes are checked. Many choices travel as plain pop-up indexes, so the order of the entries in
 * the layout is part of the agreement with the engine.
 */
#include "app/toolwindows/FinderWindowController.h"

#include "ui_FinderWindowController.h"

#include "desktop/ControlValues.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolFinder.h"

namespace
{

constexpr char kFavoritesKey[] = "PathFavorites_Finder_SourcePath";

} // namespace

std::shared_ptr<FinderWindowController> FinderWindowController::make()
{
    // The protected constructor is out of reach for std::make_shared, hence the plain new.
    return std::shared_ptr<FinderWindowController>(new FinderWindowController);
}

FinderWindowController::FinderWindowController() = default;
FinderWindowController::~FinderWindowController() = default;

QWidget* FinderWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::FinderWindowController>();
    // setupUi creates the widgets and fills the pointers in _ui, so the outlets can be handed to
    // the frame only after it. awakeFromNib relies on them through sourceField().
    _ui->setupUi(window);
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    return window;
}

void FinderWindowController::awakeFromNib()
{
    // _ui is filled by makeWindow, which must have run before this method.
    Ui::FinderWindowController& ui = *_ui;
    addFavoritesPopUp(ui.popUpButtonSourcePathFavorites, QLatin1String(kFavoritesKey), sourceField());
    // The encoder field and its check box are left out on purpose: they start as the layout has them.
    setUpAutoSaveControls({ui.checkBoxExactMatch,
                           ui.popUpButtonSearchType,
                           ui.textFieldComment,
                           ui.textFieldArtist,
                           ui.textFieldAlbum,
                           ui.textFieldTitle,
                           ui.textFieldComposer,
                           ui.textFieldTrackNumber,
                           ui.textFieldTotalTracks,
                           ui.textFieldDiscNumber,
                           ui.textFieldTotalDiscs,
                           ui.textFieldYear,
                           ui.comboBoxGenre,
                           ui.textFieldBitRate,
                           ui.popUpButtonSampleRate,
                           ui.popUpButtonBiteRateCriteria,
                           ui.popUpButtonChannels,
                           ui.popUpButtonSampleRateCriteria,
                           ui.popUpButtonID3v1Tag,
                           ui.popUpButtonID3v2Tag,
                           ui.popUpButtonFileType,
                           ui.popUpButtonArtwork,
                           ui.checkBoxArtist,
                           ui.checkBoxAlbum,
                           ui.checkBoxTitle,
                           ui.checkBoxComposer,
                           ui.checkBoxChannels,
                           ui.checkBoxTrackNumber,
                           ui.checkBoxTotalTracks,
                           ui.checkBoxDiscNumber,
                           ui.checkBoxTotalDiscs,
                           ui.checkBoxYear,
                           ui.checkBoxGenre,
                           ui.checkBoxBitRate,
                           ui.checkBoxSampleRate,
                           ui.checkBoxID3v1Tag,
                           ui.checkBoxArtwork,
                           ui.checkBoxID3v2Tag,
                           ui.checkBoxFileType,
                           ui.checkBoxBPM,
                           ui.checkBoxComment,
                           ui.checkBoxGrouping,
                           ui.textFieldBPM,
                           ui.textFieldGrouping,
                           sourceField()});
    ToolWindowFrame::awakeFromNib();

    QObject::connect(ui.buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(ui.buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
    QObject::connect(ui.popUpButtonBiteRateCriteria, &QComboBox::currentIndexChanged, this,
                     [this] { bitRatePopupChanged(); });
    // The signal above comes only when the index changes, so the state for the criterion the
    // window opens with has to be set once by hand.
    bitRatePopupChanged();
}

void FinderWindowController::bitRatePopupChanged()
{
    // The index is compared directly with the engine's kCompare constants; moving an entry of this
    // pop-up in the layout would disable the field for the wrong criteria.
    const int comparison = _ui->popUpButtonBiteRateCriteria->currentIndex();
    // These two criteria ask about the kind of bit rate and need no number to compare with.
    const bool enabled = comparison != MediaFileToolFinder::kCompareVariableBitRate &&
                         comparison != MediaFileToolFinder::kCompareNotVariableBitRate;
    _ui->textFieldBitRate->setEnabled(enabled);
    _ui->textLabelBitRate->setEnabled(enabled);
}

bool FinderWindowController::isToolSetupValid()
{
    return sourcePathExists(false);
}

QString FinderWindowController::resultsWindowTitle() const
{
    return LocalizedString("kFinderResultsTitleKey");
}

// Each test is passed on together with the state of its check box, even when that is off, so the
// tool learns of both cases. The tool must not be null here; makeTool checks it before the call.
void FinderWindowController::configureTool(MediaFileToolFinder* tool) const
{
    const Ui::FinderWindowController& ui = *_ui;
    tool->setSearchType(ui.popUpButtonSearchType->currentIndex(), ui.checkBoxExactMatch->isChecked());
    tool->setCompareMP3v1Tag(ui.checkBoxID3v1Tag->isChecked(), ui.popUpButtonID3v1Tag->currentIndex(),
                             ui.checkBoxID3v2Tag->isChecked(), ui.popUpButtonID3v2Tag->currentIndex());
    tool->setCompareFileType(ui.checkBoxFileType->isChecked(), ui.popUpButtonFileType->currentIndex());
    // The number is read even while the field is disabled for a variable or constant criterion;
    // the criterion passed beside it tells the two cases apart.
    tool->setCompareBitRate(ui.checkBoxBitRate->isChecked(), ui.popUpButtonBiteRateCriteria->currentIndex(),
                            controlIntValue(ui.textFieldBitRate));
    // Both values are places in pop-ups: the sample rate goes over as the index of its entry, not
    // as a number of hertz.
    tool->setCompareSampleRate(ui.checkBoxSampleRate->isChecked(), ui.popUpButtonSampleRateCriteria->currentIndex(),
                               ui.popUpButtonSampleRate->currentIndex());
    tool->setCompareChannels(ui.checkBoxChannels->isChecked(), ui.popUpButtonChannels->currentIndex());
    tool->setArtworkCompare(ui.checkBoxArtwork->isChecked(), ui.popUpButtonArtwork->currentIndex());
}

void FinderWindowController::prepToolWithItemsToFind(MediaFileToolFinder* tool) const
{
    if (!tool)
        return;
    const Ui::FinderWindowController& ui = *_ui;
    // One unnamed struct serves both tables: strings holds the tags compared as text, integers
    // those compared as numbers. A new tag test needs a row in the right table, since the table
    // decides which of the tool's two add methods gets it. The control is a plain QObject because
    // line edits and the genre combo box share the column.
    const struct
    {
        QCheckBox* box;
        QObject* control;
        MediaFileDataID dataID;
    } strings[] = {{ui.checkBoxArtist, ui.textFieldArtist, kMediaFileDataIDArtist},
                   {ui.checkBoxAlbum, ui.textFieldAlbum, kMediaFileDataIDAlbum},
                   {ui.checkBoxComposer, ui.textFieldComposer, kMediaFileDataIDComposer},
                   {ui.checkBoxTitle, ui.textFieldTitle, kMediaFileDataIDTitle},
                   {ui.checkBoxGenre, ui.comboBoxGenre, kMediaFileDataIDGenre},
                   {ui.checkBoxGrouping, ui.textFieldGrouping, kMediaFileDataIDGrouping},
                   {ui.checkBoxEncoder, ui.textFieldEncoder, kMediaFileDataIDEncodedBy},
                   {ui.checkBoxComment, ui.textFieldComment, kMediaFileDataIDComment}},
      integers[] = {{ui.checkBoxBPM, ui.textFieldBPM, kMediaFileDataIDBPM},
                    {ui.checkBoxYear, ui.textFieldYear, kMediaFileDataIDYear},
                    {ui.checkBoxTrackNumber, ui.textFieldTrackNumber, kMediaFileDataIDTrackNumber},
                    {ui.checkBoxTotalTracks, ui.textFieldTotalTracks, kMediaFileDataIDTotalTracks},
                    {ui.checkBoxDiscNumber, ui.textFieldDiscNumber, kMediaFileDataIDDiskNumber},
                    {ui.checkBoxTotalDiscs, ui.textFieldTotalDiscs, kMediaFileDataIDTotalDisks}};
    // Only the check box decides: a checked row with an empty field is still added, with whatever
    // text the control gives.
    for (const auto& entry : strings)
        if (entry.box->isChecked())
            tool->addStringPropertyToFind(ControlStringValue(entry.control), entry.dataID);
    // Numbers are not filtered by value either, so a checked box with 0 in its field adds a test
    // for 0.
    for (const auto& entry : integers)
        if (entry.box->isChecked())
            tool->addIntegerPropertyToFind(controlIntValue(entry.control), entry.dataID);
}

std::shared_ptr<MediaFileTool> FinderWindowController::makeTool()
{
    // Without a tool the method returns null before the status line is cleared, so a message shown
    // there stays.
    std::shared_ptr<MediaFileToolFinder> tool = MediaFileToolFinder::mediaFileToolFinder(sourceField()->text(), 0, nullptr);
    if (!tool)
        return nullptr;
    configureTool(tool.get());
    statusField()->clear();
    // The tag values are added last, to a tool that already has its search type and fixed tests;
    // the caller receives it ready to run.
    prepToolWithItemsToFind(tool.get());
    return tool;
}

void FinderWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    // The frame's own end-of-run work comes first, then the Start button is released.
    ToolWindowFrame::operationDidEnd(sheet);
    adjustUIForProcessingStop(true);
}

// The argument is not looked at: Start becomes usable again for either value.
void FinderWindowController::adjustUIForProcessingStop(bool)
{
    _ui->buttonStart->setEnabled(true);
}
