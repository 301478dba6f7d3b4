/*
 * Builds the Organizer's window from its form and turns the settings in it into a run.
 * awakeFromNib hands the fields to the ToolWindowFrame base and connects the buttons. Start leads
 * to processButtonClicked, which checks the folders and the name lengths, has makeOrganizer read
 * the controls into a tool and passes that tool to beginRun; operationDidEnd enables Start again.
 * The controls are reached through _ui, which is filled by makeWindow, so the methods that touch
 * them need a window that has been built.
 */
#include "app/toolwindows/OrganizerWindowController.h"

#include "ui_OrganizerWindowController.h"

#include "app/tools/MediaFileToolOrganizer.h"
#include "app/toolwindows/ToolWindowControls.h"
#include "desktop/Beep.h"
#include "desktop/ControlValues.h"
#include "desktop/FileChooser.h"
#include "desktop/LimitedInputFormatter.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/NativePaths.h"

#include <QFileInfo>

namespace
{

// The longest folder or file name the fields may ask for.
constexpr int kMaximumNameCharacters = 255;

} // namespace

std::shared_ptr<OrganizerWindowController> OrganizerWindowController::make()
{
    // std::make_shared could not reach the protected constructor, so the object is created with
    // new inside this member.
    return std::shared_ptr<OrganizerWindowController>(new OrganizerWindowController);
}

OrganizerWindowController::OrganizerWindowController() = default;
// Defined here and not in the header, because destroying _ui needs the complete form class, which
// the header only declares.
OrganizerWindowController::~OrganizerWindowController() = default;

QWidget* OrganizerWindowController::makeWindow()
{
    auto* window = new QWidget;
    // The control pointers in _ui are set by setupUi, so nothing may read them before that call.
    _ui = std::make_unique<Ui::OrganizerWindowController>();
    _ui->setupUi(window);
    ApplyNibTags(window);
    return window;
}

void OrganizerWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    addFavoritesPopUp(_ui->popUpButtonSourcePathFavorites, QLatin1String(kOrganizerSourceFavoritesKey),
                      _ui->textFieldSourceFolderPath);
    // The destination favourites take the run's destination too, but are saved only at closing.
    addFavoritesPopUp(
        _ui->popUpButtonOutputPathFavorites, QLatin1String(kOrganizerOutputFavoritesKey),
        _ui->textFieldOutputFolderPath, [this](const QString& path) { _ui->textFieldOutputFolderPath->setText(path); },
        false);

    // Three digits at most: a name never needs more than 255 characters.
    auto* formatter = new LimitedInputFormatter(window());
    // Three digits still let 256 to 999 through, so processButtonClicked has to compare the
    // numbers with kMaximumNameCharacters as well.
    formatter->setMaxCharacters(3);
    formatter->setAllowCharacters(false);
    // A QLineEdit does not take ownership of its validator, so both fields can share this one.
    _ui->textFieldMaxFolderCharacters->setValidator(formatter);
    _ui->textFieldMaxFileCharacters->setValidator(formatter);

    // Hands the base the controls it is to save. A setting added to the form has to be added here
    // too, besides being read in makeOrganizer.
    setUpAutoSaveControls({_ui->textFieldSourceFolderPath,
                           _ui->textFieldOutputFolderPath,
                           _ui->matrixMissingDataHandling,
                           _ui->textFieldStripCharacters,
                           _ui->textFieldUnknownGenreNamed,
                           _ui->textFieldUnknownArtistNamed,
                           _ui->textFieldUnknownComposerNamed,
                           _ui->textFieldUnknownAlbumNamed,
                           _ui->textFieldUnknownFileTypeNamed,
                           _ui->textFieldUnknownYearNamed,
                           _ui->textFieldMaxFolderCharacters,
                           _ui->textFieldMaxFileCharacters,
                           _ui->popupButtonOrganizeTier1,
                           _ui->popupButtonOrganizeTier2,
                           _ui->popupButtonOrganizeTier3,
                           _ui->popupButtonOrganizeTier4,
                           _ui->popupButtonOrganizeTier5,
                           _ui->popupButtonFilenameCompatibility,
                           _ui->popupButtonFileHandling,
                           _ui->checkBoxSkipDuplicates,
                           _ui->checkBoxStripNonStandardCharacters,
                           _ui->checkBoxRearrangeArtistArticles,
                           _ui->checkBoxRearrangeArtistArticlesAndUpdateTags,
                           _ui->checkBoxConvertSpacesToUnderscores,
                           _ui->checkBoxGroupCompilations,
                           _ui->checkBoxAlphabetize,
                           _ui->checkBoxOrganizeNonMediaFiles});
    observeSourceFolderChanges();

    QObject::connect(_ui->buttonChangeSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonChangeOutputFolder, &QPushButton::clicked, this,
                     [this] { changeOutputFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
}

void OrganizerWindowController::setSourceFolder(const QString& path)
{
    // Only an existing folder reaches the base method; for anything else the message replaces the
    // text of the field.
    if (PathIsFolder(path)) {
        ToolWindowFrame::setSourceFolder(path);
        return;
    }
    Beep();
    _ui->textFieldSourceFolderPath->setText(LocalizedString("kBadPathKey"));
}

void OrganizerWindowController::changeOutputFolderButtonClicked()
{
    const QString chosen =
        FileChooser::sharedChooser()->chooseFolder(window(), QString(), _ui->textFieldOutputFolderPath->text());
    // An empty result means no folder was chosen, and the destination field keeps its text.
    if (!chosen.isEmpty())
        _ui->textFieldOutputFolderPath->setText(chosen);
}

// Reads the controls afresh at each call, so the tool reflects the window at that moment. Five
// check boxes travel as option bits, the two pop-ups and the lengths as factory arguments, and the
// rest through setters once the tool exists.
std::shared_ptr<MediaFileToolOrganizer> OrganizerWindowController::makeOrganizer()
{
    uint32_t options = 0;
    // Pairs a check box with its option bit; a new option of this kind needs just one more row.
    const struct {
        const QCheckBox* box;
        uint32_t bit;
    } bits[] = {
        {_ui->checkBoxSkipDuplicates, MediaFileToolOrganizer::kOrganizerSkipExisting},
        {_ui->checkBoxStripNonStandardCharacters, MediaFileToolOrganizer::kOrganizerStripCharacters},
        {_ui->checkBoxRearrangeArtistArticles, MediaFileToolOrganizer::kOrganizerRearrangeArtistArticles},
        {_ui->checkBoxRearrangeArtistArticlesAndUpdateTags, MediaFileToolOrganizer::kOrganizerSaveRearrangedArtist},
        {_ui->checkBoxConvertSpacesToUnderscores, MediaFileToolOrganizer::kOrganizerSpacesToUnderscores},
    };
    // A partially checked box counts as set. With only the first and the last box checked, options
    // becomes kOrganizerSkipExisting | kOrganizerSpacesToUnderscores.
    for (const auto& entry : bits)
        if (entry.box->checkState() != Qt::Unchecked)
            options |= entry.bit;

    // currentIndex() is -1 when a pop-up has no selection. Without the std::max the cast to
    // uint32_t would turn that into 4294967295; with it the first item, 0, is used.
    std::shared_ptr<MediaFileToolOrganizer> tool = MediaFileToolOrganizer::mediaFileToolOrganizer(
        _ui->textFieldSourceFolderPath->text(), _ui->textFieldOutputFolderPath->text(), options,
        uint32_t(std::max(_ui->popupButtonFileHandling->currentIndex(), 0)),
        uint32_t(std::max(_ui->popupButtonFilenameCompatibility->currentIndex(), 0)),
        controlIntValue(_ui->textFieldMaxFolderCharacters), controlIntValue(_ui->textFieldMaxFileCharacters), nullptr);
    if (!tool)
        return nullptr;
    tool->setOrganizeNonMediaFiles(_ui->checkBoxOrganizeNonMediaFiles->isChecked());
    // Row 0 of the matrix gives false, and any other row gives true.
    tool->setModifyIfMissingData(MatrixSelectedRow(_ui->matrixMissingDataHandling) != 0);
    tool->setStripCharactersString(FieldText(_ui->textFieldStripCharacters));
    tool->setAlphabetizeUsingFirstFolderName(_ui->checkBoxAlphabetize->isChecked());
    tool->setGroupCompilations(_ui->checkBoxGroupCompilations->isChecked());
    // The order is genre, file type, year, artist, album, composer. All six arguments are texts,
    // so the compiler would not notice two of them swapped.
    tool->setMissingDataTextForGenre(
        FieldText(_ui->textFieldUnknownGenreNamed), FieldText(_ui->textFieldUnknownFileTypeNamed),
        FieldText(_ui->textFieldUnknownYearNamed), FieldText(_ui->textFieldUnknownArtistNamed),
        FieldText(_ui->textFieldUnknownAlbumNamed), FieldText(_ui->textFieldUnknownComposerNamed));
    // The position of an item in its pop-up is the value the tool receives, so reordering the
    // items in the form changes what a tier means. Here -1, for no selection, is passed on as it
    // is.
    tool->setOrganizationTypeForTier1(
        _ui->popupButtonOrganizeTier1->currentIndex(), _ui->popupButtonOrganizeTier2->currentIndex(),
        _ui->popupButtonOrganizeTier3->currentIndex(), _ui->popupButtonOrganizeTier4->currentIndex(),
        _ui->popupButtonOrganizeTier5->currentIndex());
    return tool;
}

bool OrganizerWindowController::isToolSetupValid()
{
    // The source is checked first and its result kept, rather than returned at once, so that one
    // click marks both folders when both are missing.
    const bool source = sourcePathExists(true);
    QLineEdit* destination = _ui->textFieldOutputFolderPath;
    // Resets the colour before the check, so the red of an earlier refusal does not stay on a
    // destination that has since become valid.
    SetControlTextColor(destination, QColor());
    // A good destination is not enough: the answer is then whatever the source check gave.
    if (PathIsFolder(destination->text()))
        return source;
    SetControlTextColor(destination, kMissingSourcePathColor);
    AddErrorLogEntry(nullptr, "[%s] Destination path does not exist on disk.", qUtf8Printable(className()));
    return false;
}

void OrganizerWindowController::processButtonClicked()
{
    // Comes before the checks, so it happens even when the start is then refused.
    releaseMediaTool();
    // A run needs both folders: the tool would otherwise start and end at once, looking like success.
    if (!isToolSetupValid()) {
        showProcessingFailed();
        return;
    }
    // 255 passes and 256 is refused. This refusal puts its own message in the status field instead
    // of calling showProcessingFailed.
    if (controlIntValue(_ui->textFieldMaxFolderCharacters) > kMaximumNameCharacters ||
        controlIntValue(_ui->textFieldMaxFileCharacters) > kMaximumNameCharacters) {
        _ui->textFieldStatus->setText(LocalizedString("kNumberOfCharactersToLargeForOrganizerKey"));
        return;
    }
    std::shared_ptr<MediaFileToolOrganizer> tool = makeOrganizer();
    if (!tool) {
        showProcessingFailed();
        return;
    }
    // Reached only after every check has passed and the tool exists, so the folders of a refused
    // start are not remembered.
    rememberFavoriteFolders();
    // Removes the message of an earlier refusal before the run begins; clearing after beginRun
    // could wipe out what the run itself writes.
    _ui->textFieldStatus->clear();
    beginRun(tool);
}

void OrganizerWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    // The base handles the end of the run first, and Start becomes available after that.
    ToolWindowFrame::operationDidEnd(sheet);
    adjustUIForProcessingStop();
}

void OrganizerWindowController::adjustUIForProcessingStop()
{
    _ui->buttonStart->setEnabled(true);
}
