/*
 * Turns the controls of the converter window into a settings object and from that into the tool to
 * run. The output format travels as a number: makeWindow tags the pop-up's items with their
 * indexes, and the table in the header maps a tag to a file type and back. The helpers for this
 * are free functions because the tool chain's settings editor uses them too. Actions that need the
 * controls load the window first, while the const accessors to them only test the form pointer and
 * so never build the window.
 */
#include "app/toolwindows/MusicConverterWindowController.h"

#include "ui_MusicConverterWindowController.h"

#include "app/tools/MediaFileToolMusicConverter.h"
#include "desktop/Categories.h"
#include "desktop/DragAndDropBox.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "engine/NativePaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iterator>

OSType MusicConverterFileTypeForTag(int tag)
{
    // The valid tags are 0 to 5; a tag of -1 or 6, for example, ends here and gives AIFF instead
    // of reading outside the table.
    if (tag < 0 || tag >= int(std::size(kMusicConverterFileTypesByTag)))
        return kAudioConverterTypeAIFF;
    return kMusicConverterFileTypesByTag[tag];
}

int MusicConverterTagForFileType(OSType type)
{
    // The position in the table is the tag: WAVE is found at index 4 and returns 4. A result of 0
    // may mean either AIFF or an unknown type, so callers cannot tell the two apart.
    for (size_t tag = 0; tag < std::size(kMusicConverterFileTypesByTag); ++tag)
        if (kMusicConverterFileTypesByTag[tag] == type)
            return int(tag);
    return 0;
}

void TagMusicConverterFormatItems(QComboBox* popUp)
{
    // Since each tag is just the item's index, the order of the items in the form must match
    // kMusicConverterFileTypesByTag; reordering one alone would select the wrong format.
    for (int index = 0; index < popUp->count(); ++index)
        NSPopUpButtonExtensions::setTagOfItem(popUp, index, index);
}

std::shared_ptr<MusicConverterWindowController> MusicConverterWindowController::make()
{
    return std::shared_ptr<MusicConverterWindowController>(new MusicConverterWindowController);
}

MusicConverterWindowController::MusicConverterWindowController() = default;
// The form class is complete only in this source file, so the unique_ptr's deletion has to be
// compiled here.
MusicConverterWindowController::~MusicConverterWindowController() = default;

QWidget* MusicConverterWindowController::makeWindow()
{
    QWidget* window = makeFormWindow(_ui);
    TagMusicConverterFormatItems(_ui->popUpButtonFileFormat);
    _ui->dragAndDropBoxDestinationFolder->setTextField(_ui->textFieldDestinationFolderPath);
    return window;
}

void MusicConverterWindowController::awakeFromNib()
{
    setUpAutoSaveControls({_ui->textFieldSourceFolderPath, _ui->checkBoxOverwriteExistingFiles,
                           _ui->checkBoxRetainMetaData, _ui->checkboxShowResultsInWindow, _ui->popUpButtonFileFormat,
                           _ui->textFieldDestinationFolderPath});
    ToolWindowFrame::awakeFromNib();
    observeSourceFolderChanges();
    connectFrameButtons(_ui->buttonStart, _ui->buttonChangeSourceFolder);
    QObject::connect(_ui->buttonChangeDestinationFolder, &QPushButton::clicked, this,
                     [this] { changeDestinationFolderButtonClicked(); });
}

QLineEdit* MusicConverterWindowController::destinationField() const
{
    // Null until the form has been made, so callers must check the result.
    return _ui ? _ui->textFieldDestinationFolderPath : nullptr;
}

DragAndDropBox* MusicConverterWindowController::destinationDropBox() const
{
    return _ui ? _ui->dragAndDropBoxDestinationFolder : nullptr;
}

bool MusicConverterWindowController::isToolSetupValid()
{
    loadWindow();
    // Both fields go back to the normal colour first, so that red from an earlier check does not
    // stay on a path that has since been corrected.
    const QColor black = QApplication::palette().color(QPalette::Text);
    setTextColor(_ui->textFieldDestinationFolderPath, black);
    setTextColor(_ui->textFieldSourceFolderPath, black);
    statusField()->clear();
    // The paths are taken as typed; either a file or a folder will do.
    for (QLineEdit* field : {_ui->textFieldSourceFolderPath, _ui->textFieldDestinationFolderPath}) {
        if (PathExists(field->text()))
            continue;
        setTextColor(field, kMissingSourcePathColor);
        showProcessingFailed();
        return false;
    }
    return true;
}

void MusicConverterWindowController::setDestinationFolder(const QString& path)
{
    loadWindow();
    // The path goes in through the drop box, which makeWindow has tied to the destination text
    // field.
    if (PathIsFolder(path))
        _ui->dragAndDropBoxDestinationFolder->setPath(path);
}

void MusicConverterWindowController::changeDestinationFolderButtonClicked()
{
    loadWindow();
    const QString chosen =
        FileChooser::sharedChooser()->chooseFolder(window(), QString(), _ui->textFieldDestinationFolderPath->text());
    // An empty string means nothing was chosen. A chosen path still has to pass the folder test in
    // setDestinationFolder.
    if (!chosen.isEmpty())
        setDestinationFolder(chosen);
}

std::shared_ptr<MediaFileToolMusicConverterPrefs> MusicConverterWindowController::getPrefObjectForControls()
{
    loadWindow();
    auto prefs = MediaFileToolMusicConverterPrefs::mediaFileToolMusicConverterPrefs();
    // The source is set separately because the shared template covers only the controls that the
    // settings editor has as well.
    prefs->setSourceFolderPath(_ui->textFieldSourceFolderPath->text());
    // The overwrite and metadata boxes count as on in any state but unchecked, so a partially
    // checked box would also switch the option on.
    FillMusicConverterPreferences(*_ui, *prefs);
    return prefs;
}

bool MusicConverterWindowController::resultsWindowWanted() const
{
    // Without a form the answer is false, which keeps this const query from having to load the
    // window.
    return _ui && _ui->checkboxShowResultsInWindow->isChecked();
}

QString MusicConverterWindowController::resultsWindowTitle() const
{
    return LocalizedString("kDataChangerResultsTitleKey");
}

std::shared_ptr<MediaFileTool> MusicConverterWindowController::makeTool()
{
    // The settings are read from the controls at this moment, into a new object for each tool.
    std::shared_ptr<MediaFileTool> tool =
        MediaFileToolMusicConverter::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr);
    // The status line is cleared only once there is a tool; if none was made, its text stays.
    if (tool)
        statusField()->clear();
    return tool;
}

void MusicConverterWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    // The frame's own end-of-run handling comes first, then the controls are switched back from
    // processing.
    ToolWindowFrame::operationDidEnd(sheet);
    adjustUIForProcessingStop(true);
}
