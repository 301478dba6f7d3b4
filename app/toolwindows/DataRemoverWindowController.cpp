/*
 * Collects up to three fields and one frame code from the form and loads them into a removal tool.
 * The three pop-ups are filled from one table with the data ID stored in each item, so a choice is
 * read back as an ID and not as a position. makeTool() works in two steps: a preferences object
 * carries the source path into the factory, then prepToolWithItemsToRemove() adds the removal
 * lists and tag choices that the preferences leave out. At the end of a run the frame's own
 * handling goes first and the Start button is enabled after it.
 */
#include "app/toolwindows/DataRemoverWindowController.h"

#include "ui_DataRemoverWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/toolwindows/DataChangerWindowController.h"
#include "app/tools/MediaFileToolDataRemover.h"
#include "desktop/LocalizedStrings.h"
#include "engine/MediaFileToolPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Rows appear in the pop-ups in this order. The size is fixed at 23 here and in the header: an
// extra row does not compile until both are raised, while a dropped row leaves a zeroed entry that
// would show as an untitled last item.
const std::array<DataRemoverFieldItem, 23> kDataRemoverFieldItems = {{
    {"Album", kMediaFileDataIDAlbum},
    {"Artist", kMediaFileDataIDArtist},
    {"Artwork", kMediaFileDataIDArtwork},
    {"Band or Orchestra", kMediaFileDataIDBandOrOrchestra},
    {"BPM", kMediaFileDataIDBPM},
    {"Comment", kMediaFileDataIDComment},
    {"Compilation", kMediaFileDataIDCompilation},
    {"Composer", kMediaFileDataIDComposer},
    {"Disk Number", kMediaFileDataIDDiskNumber},
    {"Encoded By", kMediaFileDataIDEncodedBy},
    {"Genre", kMediaFileDataIDGenre},
    {"Grouping", kMediaFileDataIDGrouping},
    {"Involved People", kMediaFileDataIDInvolvedPeople},
    {"ISRC", kMediaFileDataIDISRC},
    {"Lyrics", kMediaFileDataIDLyrics},
    {"Play Count", kMediaFileDataIDPlayCount},
    {"Podcast", kMediaFileDataIDPodcast},
    {"Publisher", kMediaFileDataIDPublisher},
    {"Relative Volume", kMediaFileDataIDVolume},
    {"Sort Order", kMediaFileDataIDSortOrder},
    {"Title", kMediaFileDataIDTitle},
    {"Track Number", kMediaFileDataIDTrackNumber},
    {"Year", kMediaFileDataIDYear},
}};

uint32_t FrameCodeFromText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    uint32_t code = 0;
    // Each round shifts the earlier bytes up and adds the next one, or zero past the end. The cast
    // to uint8_t matters where char is signed: a byte above 0x7F would otherwise be sign-extended
    // and overwrite the bytes already gathered. "é" is C3 A9 in UTF-8 and gives 0xC3A90000.
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | (i < bytes.size() ? uint8_t(bytes[i]) : 0u);
    return code;
}

std::shared_ptr<DataRemoverWindowController> DataRemoverWindowController::make()
{
    return std::shared_ptr<DataRemoverWindowController>(new DataRemoverWindowController);
}

DataRemoverWindowController::DataRemoverWindowController() = default;
// Needs the complete Ui class to delete the form, so it cannot be defaulted in the header.
DataRemoverWindowController::~DataRemoverWindowController() = default;

QWidget* DataRemoverWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::DataRemoverWindowController>();
    _ui->setupUi(window);
    // Names the source field, drop box and status line to the frame; sourceField() and
    // statusField() are relied on further down.
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    return window;
}

void DataRemoverWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    // The three pop-ups get identical items, and nothing stops the user from picking the same
    // field in two of them.
    for (QComboBox* popUp :
         {_ui->popUpButtonAttributeNumber1, _ui->popUpButtonAttributeNumber2, _ui->popUpButtonAttributeNumber3})
        for (const DataRemoverFieldItem& item : kDataRemoverFieldItems)
            popUp->addItem(QString::fromLatin1(item.title), uint(item.dataID));

    QObject::connect(_ui->buttonChooseSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });

    // Comes after the pop-ups are filled, so that they already have their items when they are
    // handed over for auto-saving.
    setUpAutoSaveControls({sourceField(), _ui->popUpButtonAttributeNumber1, _ui->popUpButtonAttributeNumber2,
                           _ui->popUpButtonAttributeNumber3, _ui->checkBoxRemoveAttributeNumber1,
                           _ui->checkBoxRemoveAttributeNumber2, _ui->checkBoxRemoveAttributeNumber3,
                           _ui->checkBoxRemoveID3Frame, _ui->textFieldID3FrameID, _ui->popupButtonIDv2,
                           _ui->popupButtonIDv1, _ui->checkboxChangeIDv2, _ui->checkboxChangeIDv1,
                           _ui->checkboxShowResultsInWindow, _ui->checkboxRemoveAllInstancesOfAttributes});
    observeSourceFolderChanges();
}

void DataRemoverWindowController::prepToolWithItemsToRemove(MediaFileToolDataRemover* tool)
{
    if (!tool || !_ui)
        return;
    const std::pair<QCheckBox*, QComboBox*> fields[] = {
        {_ui->checkBoxRemoveAttributeNumber1, _ui->popUpButtonAttributeNumber1},
        {_ui->checkBoxRemoveAttributeNumber2, _ui->popUpButtonAttributeNumber2},
        {_ui->checkBoxRemoveAttributeNumber3, _ui->popUpButtonAttributeNumber3},
    };
    // A field counts only if its box is ticked and its pop-up has a selection. Without the index
    // test an empty selection (-1) would yield an invalid variant, which toUInt() turns into ID 0.
    for (const auto& [box, popUp] : fields)
        if (box->isChecked() && popUp->currentIndex() >= 0)
            tool->addMediaFileDataToRemove(popUp->currentData().toUInt());
    if (_ui->checkBoxRemoveID3Frame->isChecked())
        tool->addID3FrameToRemove(FrameCodeFromText(_ui->textFieldID3FrameID->text()));
    // The Data Changer's form helper turns the two boxes and two version pop-ups into one pair:
    // whether to change the tags, and the option word that says how.
    const DataChangerFieldForm::ID3Choice id3 = DataChangerFieldForm::ID3OptionWord(
        _ui->checkboxChangeIDv2, _ui->popupButtonIDv2, _ui->checkboxChangeIDv1, _ui->popupButtonIDv1);
    tool->setRemoveAllInstancesOfAnAttribute(_ui->checkboxRemoveAllInstancesOfAttributes->isChecked());
    tool->setMP3TagVersion(id3.change, id3.option);
}

std::shared_ptr<MediaFileToolPreferences> DataRemoverWindowController::getPrefObjectForControls() const
{
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    // Before the window is loaded there is no source field, and the path is then empty.
    preferences->setSourceFolderPath(sourceField() ? sourceField()->text() : QString());
    preferences->setOptions(0);
    return preferences;
}

bool DataRemoverWindowController::resultsWindowWanted() const
{
    return _ui && _ui->checkboxShowResultsInWindow->isChecked();
}

QString DataRemoverWindowController::resultsWindowTitle() const
{
    return LocalizedString("kDataChangerResultsTitleKey");
}

std::shared_ptr<MediaFileTool> DataRemoverWindowController::makeTool()
{
    auto tool = MediaFileToolDataRemover::mediaFileToolWithPreferences(getPrefObjectForControls(), nullptr);
    if (statusField())
        statusField()->clear();
    // The factory's preferences hold no removal items, so a tool returned without this step would
    // have none of the form's choices. A null tool passes through untouched and is returned as
    // null.
    prepToolWithItemsToRemove(tool.get());
    return tool;
}

bool DataRemoverWindowController::isToolSetupValid()
{
    // The source path is not checked here: a path that names nothing ends the run at once.
    return true;
}

// The argument is ignored: the Start button is enabled for true and false alike.
void DataRemoverWindowController::adjustUIForProcessingStop(bool)
{
    if (_ui)
        _ui->buttonStart->setEnabled(true);
}

void DataRemoverWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    ToolWindowFrame::operationDidEnd(sheet);
    adjustUIForProcessingStop(true);
}
