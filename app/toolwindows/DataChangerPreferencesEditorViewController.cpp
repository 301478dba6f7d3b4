/*
 * Edits a preferences object for changing tags in a view that takes over the tabs of the Data
 * Changer window and adds one for sort fields. makeView puts the form together; awakeFromNib needs
 * that form to set up the file-kind pop-up, hand the attribute table to _metaData and connect the
 * buttons. loadMediaFileToolPreferencesIntoUI and getMediaFileToolPreferencesObjectForUI move
 * settings in and out, with DataChangerFieldForm handling the rows. Many controls are looked up by
 * object name, so renaming a widget in the form means changing its name here too.
 */
#include "app/toolwindows/DataChangerPreferencesEditorViewController.h"

#include "ui_DataChangerPreferencesEditorViewController.h"
#include "ui_DataChangerWindowController.h"

#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/ControlValues.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

// The first two strings of a row are widget object names and must match the form. The table goes
// to DataChangerFieldForm as an extra argument, so reset, load and save each make one call without
// it and one with it; a new operation on the rows needs both.
const std::array<DataChangerFieldRow, 5> DataChangerPreferencesEditorViewController::kSortRows = {{
    {"textFieldSortName", "checkboxChangeSortName", kMediaFileDataIDSortName, DataChangerFieldKind::String,
     DataChangerFieldValue::Text},
    {"textFieldSortArtist", "checkboxChangeSortArtist", kMediaFileDataIDSortArtist, DataChangerFieldKind::String,
     DataChangerFieldValue::Text},
    {"textFieldSortAlbum", "checkboxChangeSortAlbum", kMediaFileDataIDSortAlbum, DataChangerFieldKind::String,
     DataChangerFieldValue::Text},
    {"textFieldSortAlbumArtist", "checkboxChangeSortAlbumArtist", kMediaFileDataIDSortAlbumArtist,
     DataChangerFieldKind::String, DataChangerFieldValue::Text},
    {"textFieldSortComposer", "checkboxChangeSortComposer", kMediaFileDataIDSortComposer, DataChangerFieldKind::String,
     DataChangerFieldValue::Text},
}};

std::shared_ptr<DataChangerPreferencesEditorViewController> DataChangerPreferencesEditorViewController::make()
{
    return std::shared_ptr<DataChangerPreferencesEditorViewController>(new DataChangerPreferencesEditorViewController);
}

DataChangerPreferencesEditorViewController::DataChangerPreferencesEditorViewController() = default;
// Defined here, where the ui header makes the form class complete, so that _ui can delete it.
DataChangerPreferencesEditorViewController::~DataChangerPreferencesEditorViewController() = default;

QWidget* DataChangerPreferencesEditorViewController::makeView()
{
    auto* view = new QWidget;
    _ui = std::make_unique<Ui::DataChangerPreferencesEditorViewController>();
    _ui->setupUi(view);

    // The Data Changer window's form: its tabs come over, the rest of the window (source,
    // status, start) goes with the scratch widget.
    QWidget scratch;
    // form is only a set of pointers to widgets under scratch. Both go at the end of this method,
    // so whatever the view is to keep has to be reparented before then.
    Ui::DataChangerWindowController form;
    form.setupUi(&scratch);
    QTabWidget* tabs = form.tabView;
    _ui->formLayout->addWidget(tabs); // reparents the tabs into the view
    // Deleted one by one, since a widget inside the tabs would otherwise come into the view with
    // them. Qt takes a deleted child out of its parent and layout.
    for (QWidget* unused : std::initializer_list<QWidget*>{form.checkboxChangePodcast, form.popupButtonPodcast,
                                                           form.checkboxIgnoreNonMediaFiles})
        delete unused;
    // The page is looked up rather than numbered, so the sort tab lands right after it wherever it
    // stands. insertTab takes the SortFields page over from this view's own form.
    tabs->setTabText(tabs->indexOf(form.VideoAndPodcast), QStringLiteral("Video"));
    tabs->insertTab(tabs->indexOf(form.VideoAndPodcast) + 1, _ui->SortFields, QStringLiteral("Sorting"));
    tabs->setCurrentIndex(0);
    view->adjustSize();
    return view;
}

void DataChangerPreferencesEditorViewController::awakeFromNib()
{
    DataChangerFieldForm::setUpFileKindPopUp(outlet<QComboBox>("popupButtonAACKind"));
    _metaData.setUp(this, outlet<AlternatingTableView>("metaDataTableView"), outlet<QPushButton>("metaDataAddButton"),
                    outlet<QPushButton>("metaDataRemoveButton"));
    // Pairs a button's object name with its handler; a name without a button is skipped. The
    // lambda copies the member pointer, because this local table is gone once the method returns.
    const struct {
        const char* button;
        void (DataChangerPreferencesEditorViewController::*action)();
    } kButtons[] = {
        {"buttonReset", &DataChangerPreferencesEditorViewController::resetControlsClicked},
        {"buttonAddArtwork", &DataChangerPreferencesEditorViewController::addArtworkClicked},
        {"buttonClearArtwork", &DataChangerPreferencesEditorViewController::clearArtworkClicked},
        {"buttonFindArtwork", &DataChangerPreferencesEditorViewController::findArtworkClicked},
    };
    for (const auto& entry : kButtons)
        if (auto* button = outlet<QPushButton>(entry.button))
            QObject::connect(button, &QPushButton::clicked, this, [this, action = entry.action] { (this->*action)(); });
    enableAndDisableControlsAsConfigured();
}

// ---- the extended-attribute list ----

void DataChangerPreferencesEditorViewController::restoreMetaData(const QVariantList& elements)
{
    _metaData.restore(elements);
}

QVariantList DataChangerPreferencesEditorViewController::saveMetaData()
{
    return _metaData.rows();
}

void DataChangerPreferencesEditorViewController::metaDataRemoveButtonClicked()
{
    _metaData.removeSelectedRows();
}

void DataChangerPreferencesEditorViewController::metaDataAddButtonClicked()
{
    _metaData.addRow();
}

// ---- artwork, reset ----

void DataChangerPreferencesEditorViewController::artworkChoosePanelDidEnd(const QString& chosenPath)
{
    auto* artwork = outlet<MediaFileImageView>("imageViewArtwork1");
    // No image: an empty view; a file whose read failed is told, and the view stays as it was.
    bool readFailed = false;
    const QImage image =
        MediaFileImageView::readImageFile(chosenPath, view() ? view()->window() : nullptr, false, &readFailed);
    if (artwork && !readFailed)
        artwork->setImage(image);
}

void DataChangerPreferencesEditorViewController::addArtworkClicked()
{
    // Only the first path is used. An empty choice does not return early but goes on as a null
    // path, so artworkChoosePanelDidEnd decides what the view shows.
    const QStringList chosen = FileChooser::sharedChooser()->chooseFiles(view() ? view()->window() : nullptr, QString(),
                                                                         QString(), QStringList(), false);
    artworkChoosePanelDidEnd(chosen.isEmpty() ? QString() : chosen.first());
}

// Any code but 1 leaves the form untouched. The attribute list is in neither row table, so it is
// emptied separately.
void DataChangerPreferencesEditorViewController::resetSheetDidEnd(int returnCode)
{
    if (returnCode != 1 || !view())
        return;
    // The sort fields keep their texts, like grouping, publisher and orchestra.
    DataChangerFieldForm::resetFields(view());
    DataChangerFieldForm::resetFields(view(), kSortRows);
    _metaData.clear();
}

void DataChangerPreferencesEditorViewController::resetControlsClicked()
{
    // The answer comes back directly, so the reset happens within this click. Without a view the
    // alert gets no parent, and resetSheetDidEnd then changes nothing.
    const int answer = Prompter::sharedPrompter()->runAlert(
        view() ? view()->window() : nullptr, LocalizedString("kMsgTitleResetControlsTitleKey"),
        LocalizedString("kMsgExplanationResetControlsMessageKey"), LocalizedString("kOKKey"),
        LocalizedString("kCancelKey"), QString());
    resetSheetDidEnd(answer);
}

// Receives the image path from the artwork search that findArtworkClicked starts; the first
// argument is not used.
void DataChangerPreferencesEditorViewController::artworkSelectionDidEndSelector(QObject*, const QString& imagePath)
{
    if (auto* artwork = outlet<MediaFileImageView>("imageViewArtwork1"))
        artwork->setImageForFileAtPath(imagePath);
}

void DataChangerPreferencesEditorViewController::clearArtworkClicked()
{
    if (auto* artwork = outlet<MediaFileImageView>("imageViewArtwork1"))
        artwork->setImage(QImage());
}

void DataChangerPreferencesEditorViewController::findArtworkClicked()
{
    // A null text becomes an empty string that is not null, so the search gets two non-null terms
    // even when a field gives nothing.
    const auto text = [this](const char* name) {
        const QString value = ControlStringValue(outlet<QLineEdit>(name));
        return value.isNull() ? QStringLiteral("") : value;
    };
    // The method is passed as text, which the compiler does not check: renaming
    // artworkSelectionDidEndSelector means changing the string as well.
    BeginArtworkSearchSheet(view() ? view()->window() : nullptr, this, "artworkSelectionDidEndSelector",
                            text("textFieldArtist"), text("textFieldAlbum"));
}

// ---- the editor ----

std::shared_ptr<MediaFileToolPreferences>
DataChangerPreferencesEditorViewController::getMediaFileToolPreferencesObjectForUI()
{
    // Without a view this object is returned as created, so a caller gets default settings instead
    // of an error.
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    if (!view())
        return preferences;
    // The chain supplies the source and the show-results flag; the non-media setting keeps its
    // default.
    DataChangerFieldForm::addCheckedRowsToPreferences(view(), preferences.get());
    // Adds to the same object as the call above; without it the sort fields would be missing from
    // the result.
    DataChangerFieldForm::addCheckedRowsToPreferences(view(), preferences.get(), kSortRows);
    preferences->setMetaData(saveMetaData());
    DataChangerFieldForm::addOptionsToPreferences(view(), preferences.get());
    return preferences;
}

// Works in the opposite direction to getMediaFileToolPreferencesObjectForUI, but not as an exact
// mirror: the show-results flag is loaded here and not written there. With null preferences or no
// view, the controls keep their state.
void DataChangerPreferencesEditorViewController::loadMediaFileToolPreferencesIntoUI(
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    if (!preferences || !view())
        return;
    if (auto* box = outlet<QCheckBox>("checkboxShowResultsInWindow"))
        box->setChecked(preferences->showResultsInWindow());
    DataChangerFieldForm::loadOptionsFromPreferences(view(), *preferences);
    DataChangerFieldForm::loadRowsFromPreferences(view(), *preferences);
    DataChangerFieldForm::loadRowsFromPreferences(view(), *preferences, kSortRows);
    restoreMetaData(preferences->metaData());
    // Comes last, once the controls hold the loaded values, since an earlier call would go by the
    // previous ones.
    enableAndDisableControlsAsConfigured();
}
