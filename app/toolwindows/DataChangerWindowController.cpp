/*
 * Moves tag edits between a Qt form, a media file and a preferences object, and runs the window
 * that hosts the form. Static form functions walk a table that pairs each value control with a
 * change box and a data ID; one direction turns ticked rows into entries of a
 * MediaFileToolPreferences, the other puts entries back and ticks their boxes. A separate list
 * object edits the extended-attribute rows and must be set up before it holds anything. The window
 * wires controls in awakeFromNib, can fill the form from a dropped file, and for a run builds a
 * tool whose preferences are a snapshot of the form. Tab choice and attribute rows go to the user
 * defaults.
 */
#include "app/toolwindows/DataChangerWindowController.h"

#include "engine/NativePaths.h"
#include "ui_DataChangerWindowController.h"

#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/common/ControlFunctions.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "desktop/ControlValues.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ObjectTableDataSource.h"
#include "desktop/Prompter.h"
#include "engine/ExtendedAttributes.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/UserDefaults.h"
#include "tags/mp3/ID3Frames.h"
#include "utility/Buffers.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QFileInfo>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

// ---- the form ----

using K = DataChangerFieldKind;
using V = DataChangerFieldValue;

// The controls are named by objectName and looked up at run time, so a misspelt name compiles and
// its row is just passed over. The last column picks how a control is read and written; the kind
// before it matters here only to tell a float from an integer among the Number rows. Rows are
// added to the preferences in this order. Keep the 45 in step with the rows: an extra row fails to
// compile, while a missing one leaves a zeroed row at the end.
const std::array<DataChangerFieldRow, 45> DataChangerFieldForm::kRows = {{
    {"textFieldArtist", "checkboxChangeArtist", kMediaFileDataIDArtist, K::String, V::Text},
    {"textFieldTitle", "checkboxChangeTitle", kMediaFileDataIDTitle, K::String, V::Text},
    {"textFieldAlbum", "checkboxChangeAlbum", kMediaFileDataIDAlbum, K::String, V::Text},
    {"comboBoxGenre", "checkboxChangeGenre", kMediaFileDataIDGenre, K::String, V::Text},
    {"textFieldBPM", "checkboxChangeBPM", kMediaFileDataIDBPM, K::Float, V::Number},
    {"textFieldYear", "checkboxChangeYear", kMediaFileDataIDYear, K::Integer, V::Number},
    {"textFieldTrackNumber", "checkboxChangeTrackNumber", kMediaFileDataIDTrackNumber, K::Integer, V::Number},
    {"textFieldTotalTracks", "checkboxChangeTotalTracks", kMediaFileDataIDTotalTracks, K::Integer, V::Number},
    {"textFieldDiskNumber", "checkboxChangeDiskNumber", kMediaFileDataIDDiskNumber, K::Integer, V::Number},
    {"textFieldTotalDisks", "checkboxChangeTotalDisks", kMediaFileDataIDTotalDisks, K::Integer, V::Number},
    {"popupButtonPartOfCompilation", "checkboxChangePartOfCompilation", kMediaFileDataIDCompilation, K::Integer,
     V::SelectedIndex},
    {"popupButtonPodcast", "checkboxChangePodcast", kMediaFileDataIDPodcast, K::Integer, V::SelectedIndex},
    {"imageViewArtwork1", "checkboxChangeArtwork1", kMediaFileDataIDArtwork, K::Data, V::Artwork},
    {"textFieldComment", "checkboxChangeComment", kMediaFileDataIDComment, K::String, V::Text},
    {"textFieldPeople", "checkboxChangePeople", kMediaFileDataIDInvolvedPeople, K::String, V::Text},
    {"textFieldSortBy", "checkboxChangeSortBy", kMediaFileDataIDSortOrder, K::String, V::Text},
    {"textFieldEncoder", "checkboxChangeEncoder", kMediaFileDataIDEncodedBy, K::String, V::Text},
    {"textFieldGrouping", "checkboxChangeGrouping", kMediaFileDataIDGrouping, K::String, V::Text},
    {"textFieldPublisher", "checkboxChangePublisher", kMediaFileDataIDPublisher, K::String, V::Text},
    {"textFieldOrchestra", "checkboxChangeOrchestra", kMediaFileDataIDBandOrOrchestra, K::String, V::Text},
    {"textFieldComposer", "checkboxChangeComposer", kMediaFileDataIDComposer, K::String, V::Text},
    {"sliderRelativeVolume", "checkboxChangeRelativeVolume", kMediaFileDataIDVolume, K::Data, V::VolumeRecord},
    {"textFieldDate", "checkboxChangeDate", kMediaFileDataIDDate, K::String, V::Text},
    {"textFieldLocation", "checkboxChangeLocation", kMediaFileDataIDLocation, K::String, V::Text},
    {"textFieldContact", "checkboxChangeContact", kMediaFileDataIDContact, K::String, V::Text},
    {"textFieldISRC", "checkboxChangeISRC", kMediaFileDataIDISRC, K::String, V::Text},
    {"textFieldDescription", "checkboxChangeDescription", kMediaFileDataIDDescription, K::String, V::Text},
    {"textFieldCopyright", "checkboxChangeCopyright", kMediaFileDataIDCopyright, K::String, V::Text},
    {"textFieldPerformer", "checkboxChangePerformer", kMediaFileDataIDPerformer, K::String, V::Text},
    {"textFieldLyricist", "checkboxChangeLyricist", kMediaFileDataIDLyricist, K::String, V::Text},
    {"textFieldLicense", "checkboxChangeLicense", kMediaFileDataIDLicense, K::String, V::Text},
    {"textFieldArranger", "checkboxChangeArranger", kMediaFileDataIDArranger, K::String, V::Text},
    {"textFieldEnsemble", "checkboxChangeEnsemble", kMediaFileDataIDEnsemble, K::String, V::Text},
    {"textFieldAuthor", "checkboxChangeAuthor", kMediaFileDataIDAuthor, K::String, V::Text},
    {"textFieldBWFDescription", "checkboxChangeBWFDescription", kMediaFileDataIDBWFDescription, K::String, V::Text},
    {"textFieldBWFOriginator", "checkboxChangeBWFOriginator", kMediaFileDataIDBWFOriginator, K::String, V::Text},
    {"textFieldBWFOriginatorRef", "checkboxChangeBWFOriginatorRef", kMediaFileDataIDBWFOriginatorReference, K::String,
     V::Text},
    {"textFieldBWFOriginatorDate", "checkboxChangeBWFOriginatorDate", kMediaFileDataIDBWFOriginatorDate, K::String,
     V::Text},
    {"textFieldBWFOriginatorTime", "checkboxChangeBWFOriginatorTime", kMediaFileDataIDBWFOriginatorTime, K::String,
     V::Text},
    {"textFieldBWFCodingHistory", "checkboxChangeBWFCodingHistory", kMediaFileDataIDBWFCodingHistory, K::String,
     V::Text},
    {"popupButtonAACKind", "checkboxChangeAACKind", kMediaFileDataIDFileKind, K::Integer, V::SelectedTag},
    {"textFieldSeason", "checkboxChangeSeason", kMediaFileDataIDTVSeason, K::Integer, V::Number},
    {"textFieldShow", "checkboxChangeShow", kMediaFileDataIDTVShow, K::String, V::Text},
    {"textFieldEpisode", "checkboxChangeEpisode", kMediaFileDataIDTVEpisode, K::String, V::Text},
    {"textFieldNetwork", "checkboxChangeNetwork", kMediaFileDataIDTVNetwork, K::String, V::Text},
}};

namespace
{

// The search goes down through nested children, so controls on the tab pages are found from the
// top widget. The result is a plain QObject, which callers cast to the control type they need; a
// null form or an unknown name gives null.
QObject* FindControl(QWidget* form, const char* name)
{
    return form ? form->findChild<QObject*>(QLatin1String(name)) : nullptr;
}

// A control's text, an empty text (never a null one) when it shows nothing.
QString ControlText(const QObject* control)
{
    const QString text = ControlStringValue(control);
    return text.isNull() ? QStringLiteral("") : text;
}

// A missing box counts as off, so a form that lacks an option behaves as if the option were not
// ticked.
bool IsOn(const QAbstractButton* box)
{
    return box && box->isChecked(); // a mixed state counts as on
}

} // namespace

// A row is added only when its value control exists and its box is on, which keeps "leave alone"
// apart from "make empty": Title ticked with no text adds an entry with an empty text, Title
// unticked adds no entry. Entries already in the preferences are not cleared first.
// loadRowsFromPreferences is the way back, so a new value type needs a branch in both.
void DataChangerFieldForm::addCheckedRowsToPreferences(QWidget* form, MediaFileToolPreferences* preferences,
                                                       std::span<const DataChangerFieldRow> rows)
{
    if (!form || !preferences)
        return;
    for (const DataChangerFieldRow& row : rows)
    {
        QObject* control = FindControl(form, row.valueControl);
        if (!control || !IsOn(qobject_cast<QAbstractButton*>(FindControl(form, row.checkBox))))
            continue;
        // Null for any control that is no combo box; the two pop-up cases below then add nothing.
        auto* popUp = qobject_cast<QComboBox*>(control);
        switch (row.value)
        {
        case V::Text: // an empty field writes an empty text, never nothing
            preferences->addStringPropertyToChange(ControlText(control), row.dataID);
            break;
        case V::Number:
            // The integer call runs for float rows too, so BPM lands in both lists. The integer
            // copy matters on the way back, since loadRowsFromPreferences reads integers, strings
            // and data but no floats.
            if (row.kind == K::Float)
                preferences->addFloatPropertyToChange(ToolWindowFrame::controlFloatValue(control), row.dataID);
            preferences->addIntegerPropertyToChange(ToolWindowFrame::controlIntValue(control), row.dataID);
            break;
        // The position in the pop-up is itself the stored value here, so reordering such a
        // pop-up's items changes what a run writes.
        case V::SelectedIndex:
            if (popUp)
                preferences->addIntegerPropertyToChange(popUp->currentIndex(), row.dataID);
            break;
        // The number stored with the item is written, not its position: "TV Show" is the fifth
        // title in kFileKindItems but writes 10.
        case V::SelectedTag:
            if (popUp)
                preferences->addIntegerPropertyToChange(popUp->currentData().toInt(), row.dataID);
            break;
        // The picture is taken from the view and encoded as JPEG, so the bytes written need not
        // equal those of the file it was loaded from.
        case V::Artwork:
            preferences->addDataPropertyToChange(
                JPEGDataFromImageView(qobject_cast<ImageView*>(control), kBitmapImageFileTypeJPEG), row.dataID);
            break;
        case V::VolumeRecord:
            preferences->addDataPropertyToChange(volumeRecordForSlider(qobject_cast<QAbstractSlider*>(control)),
                                                 row.dataID);
            break;
        }
    }
}

// Slider positions from -7 to 7 are flattened to 0 before the translation: 5 is passed on as 0,
// while 8 is passed on as 8. The slider's own limits are the source range, so its range can be
// changed in the form without touching this code; the dead zone, however, is in slider units and
// would then cover a different share of the travel.
int32_t DataChangerFieldForm::volumeChangeForSliderValue(int value, int minimum, int maximum)
{
    // A dead zone either side of 0, so that a slider near its middle changes nothing.
    if (value >= -7 && value <= 7)
        value = 0;
    return TranslateValue(minimum, maximum, value, -65535, 65535);
}

// Builds the bytes of one MP3RelativeVolumeAdjustment as it lies in memory. Left and right front
// get the same change, which is why the loader can read back just one of them.
QByteArray DataChangerFieldForm::volumeRecordForSliderValue(int value, int minimum, int maximum)
{
    MP3RelativeVolumeAdjustment record;
    // Zeroing the whole record first gives the fields not set below, and any padding, a fixed
    // value; otherwise stray stack bytes would be copied into the result.
    std::memset(&record, 0, sizeof record);
    record.selectorBits = 1;
    record.rightFrontVolumeChange = record.leftFrontVolumeChange = volumeChangeForSliderValue(value, minimum, maximum);
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

// Without a slider the result is an empty array, not a record of zeros. The row's caller still
// adds that empty data, and loadRowsFromPreferences turns it down later because it is shorter than
// a record.
QByteArray DataChangerFieldForm::volumeRecordForSlider(const QAbstractSlider* slider)
{
    if (!slider)
        return QByteArray();
    return volumeRecordForSliderValue(slider->value(), slider->minimum(), slider->maximum());
}

// The reverse of volumeChangeForSliderValue, with source and target ranges swapped. The dead zone
// cannot be undone: a slider left at 5 was stored as the change for 0, so it comes back at the
// position for that change rather than at 5.
int DataChangerFieldForm::sliderValueForVolumeChange(int32_t change, int minimum, int maximum)
{
    return TranslateValue(-65535, 65535, change, minimum, maximum);
}

namespace
{

// Tests the stored type, not whether a conversion would work. A Bool, a Double or a text such as
// "12" is refused, although QVariant could turn each of them into an integer.
bool IsIntegerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The rows of one list entry: its data ID and value, when both are there and of the list's kind.
struct ListEntry {
    MediaFileDataID dataID;
    QVariant value;
};
// Filters a preferences list down to usable entries without failing on bad ones: an element that
// is no map becomes an empty map, both lookups give invalid values, and it is skipped. Order and
// duplicates are kept, so when two entries share a data ID the later one is applied last and wins.
std::vector<ListEntry> EntriesOfKind(const QVariantList& list, QMetaType::Type kind)
{
    std::vector<ListEntry> entries;
    for (const QVariant& element : list) {
        const QVariantMap entry = element.toMap();
        const QVariant dataID = entry.value(QLatin1String(kMediaFileToolPropertyDataIDKey));
        const QVariant value = entry.value(QLatin1String(kMediaFileToolPropertyValueKey));
        // Asking for Int accepts the integer widths listed in IsIntegerValue, so a number that was
        // stored as LongLong still counts. Other kinds must match the type exactly.
        const bool ofKind = kind == QMetaType::Int ? IsIntegerValue(value) : value.typeId() == kind;
        if (IsIntegerValue(dataID) && ofKind)
            entries.push_back({MediaFileDataID(dataID.toLongLong()), value});
    }
    return entries;
}

// Looks for the first row with this data ID whose value type is among those given. The type filter
// stops an entry from the wrong list reaching a control, for example an integer stored under the
// artist's ID, which finds no row. The pointer refers into the caller's rows and lives no longer
// than they do.
const DataChangerFieldRow* RowOfDataID(std::span<const DataChangerFieldRow> rows, MediaFileDataID dataID,
                                       std::initializer_list<DataChangerFieldValue> values)
{
    for (const DataChangerFieldRow& row : rows)
        if (row.dataID == dataID && std::find(values.begin(), values.end(), row.value) != values.end())
            return &row;
    return nullptr;
}

} // namespace

// Applies the stored entries on top of what the form shows. Boxes are turned on but never off, and
// rows without an entry keep their text and box, so a form that must match the preferences exactly
// has to be reset beforehand. Entries are taken list by list: integers, then strings, then data.
void DataChangerFieldForm::loadRowsFromPreferences(QWidget* form, const MediaFileToolPreferences& preferences,
                                                   std::span<const DataChangerFieldRow> rows)
{
    if (!form)
        return;
    // Sets the row's control (when the form has it) and then turns its box on.
    const auto load = [form](const DataChangerFieldRow* row, const std::function<bool(QObject*)>& set) {
        // A data ID without a row arrives as null and ends here, so entries this form does not
        // know are ignored. The box is ticked only after the setter reports success; a value that
        // could not be shown is therefore not marked for change.
        QObject* control = row ? FindControl(form, row->valueControl) : nullptr;
        if (!control || !set(control))
            return;
        if (auto* box = qobject_cast<QAbstractButton*>(FindControl(form, row->checkBox)))
            box->setChecked(true);
    };
    for (const ListEntry& entry : EntriesOfKind(preferences.integerPropertiesArray(), QMetaType::Int)) {
        const int value = entry.value.toInt();
        load(RowOfDataID(rows, entry.dataID, {V::Number, V::SelectedIndex, V::SelectedTag}), [&](QObject* control) {
            auto* popUp = qobject_cast<QComboBox*>(control);
            if (!popUp)
                return SetControlIntValue(control, value);
            // Undoes the two ways a pop-up is stored. A tag row looks the number up among the item
            // data: in a pop-up holding just kFileKindItems, 9 finds "Movie" at position 3. Other
            // rows use the number as the position directly.
            const int item = RowOfDataID(rows, entry.dataID, {V::SelectedTag}) ? popUp->findData(value) : value;
            // An unknown tag gives -1 from findData, and a stored position may lie past the last
            // item. Both leave the selection and the box as they were.
            if (item < 0 || item >= popUp->count())
                return false;
            popUp->setCurrentIndex(item);
            return true;
        });
    }
    for (const ListEntry& entry : EntriesOfKind(preferences.stringPropertiesArray(), QMetaType::QString))
        load(RowOfDataID(rows, entry.dataID, {V::Text}),
             [&](QObject* control) { return SetControlStringValue(control, entry.value.toString()); });
    for (const ListEntry& entry : EntriesOfKind(preferences.dataPropertiesArray(), QMetaType::QByteArray)) {
        const QByteArray data = entry.value.toByteArray();
        load(RowOfDataID(rows, entry.dataID, {V::Artwork}), [&](QObject* control) {
            // The outcome depends on the view alone: bytes that do not decode give a null image,
            // which empties the view and still ticks the box.
            auto* view = qobject_cast<ImageView*>(control);
            if (view)
                view->setImage(QImage::fromData(data));
            return view != nullptr;
        });
        load(RowOfDataID(rows, entry.dataID, {V::VolumeRecord}), [&](QObject* control) {
            auto* slider = qobject_cast<QAbstractSlider*>(control);
            MP3RelativeVolumeAdjustment record;
            if (!slider || data.size() < qsizetype(sizeof record))
                return false; // a short record would be read past its end
            // Copying into a local record avoids reading the struct straight from the byte array,
            // whose data need not be aligned for it. Bytes beyond the record's size are ignored.
            std::memcpy(&record, data.constData(), sizeof record);
            slider->setValue(sliderValueForVolumeChange(record.rightFrontVolumeChange, slider->minimum(),
                                                        slider->maximum()));
            return true;
        });
    }
}

// Pop-up positions are stored along with the on/off flags even when the flag is off, so a choice
// survives a round trip through loadOptionsFromPreferences while its option is inactive. A missing
// pop-up counts as position 0.
void DataChangerFieldForm::addOptionsToPreferences(QWidget* form, MediaFileToolPreferences* preferences)
{
    if (!form || !preferences)
        return;
    const auto box = [form](const char* name) { return form->findChild<QAbstractButton*>(QLatin1String(name)); };
    const auto item = [form](const char* name) {
        auto* popUp = form->findChild<QComboBox*>(QLatin1String(name));
        return popUp ? popUp->currentIndex() : 0;
    };
    preferences->setRemoveSpaceInFields(IsOn(box("checkboxRemoveSpace")), item("popupButtonRemoveSpace"));
    preferences->setChangeCaseOfFields(IsOn(box("checkboxChangeCase")), item("popupButtonChangeCase"));
    preferences->setSwapDataInFields(IsOn(box("checkboxSwapDataInFields")), item("popupButtonSwapDataInFields"));
    // A pop-up with nothing selected reports -1, which would turn into 4294967295 as an unsigned
    // number; the clamp makes it 0.
    preferences->setArtistArticlesAction(uint32_t(std::max(0, item("popUpModifyArtistArticles"))));
    const ID3Choice id3 = ID3OptionWord(box("checkboxChangeIDv2"), form->findChild<QComboBox*>("popupButtonIDv2"),
                                        box("checkboxChangeIDv1"), form->findChild<QComboBox*>("popupButtonIDv1"));
    preferences->setMP3TagVersion(id3.change, id3.option);
}

// Unlike the row loader, this sets the option boxes off as well as on, so what the form showed
// before does not linger in them.
void DataChangerFieldForm::loadOptionsFromPreferences(QWidget* form, const MediaFileToolPreferences& preferences)
{
    if (!form)
        return;
    const auto setBox = [form](const char* name, bool on) {
        if (auto* box = form->findChild<QAbstractButton*>(QLatin1String(name)))
            box->setChecked(on);
    };
    // A position outside the pop-up's items is ignored and the present selection stays, rather
    // than the pop-up being left with nothing selected.
    const auto setItem = [form](const char* name, int item) {
        auto* popUp = form->findChild<QComboBox*>(QLatin1String(name));
        if (popUp && item >= 0 && item < popUp->count())
            popUp->setCurrentIndex(item);
    };
    // The two ID3 boxes are worked out from the option word alone; the separate change flag that
    // addOptionsToPreferences stored is not consulted.
    const uint32_t option = preferences.getMP3TagOption();
    SelectMediaFileUpdateOptionsInPopUps(option, form->findChild<QComboBox*>("popupButtonIDv1"),
                                         form->findChild<QComboBox*>("popupButtonIDv2"));
    // The two masks share no bits, so each box answers to its own part of the word: 0x01 ticks the
    // IDv1 box alone, 0x04 the IDv2 box alone, 0x05 both.
    setBox("checkboxChangeIDv1", option & 0x03);
    setBox("checkboxChangeIDv2", option & 0x8C);
    setBox("checkboxRemoveSpace", preferences.removeSpaceInFields());
    setBox("checkboxChangeCase", preferences.changeCaseInFields());
    setBox("checkboxSwapDataInFields", preferences.swapDataInFields());
    setItem("popupButtonRemoveSpace", preferences.removeSpaceType());
    setItem("popupButtonChangeCase", preferences.changeCaseType());
    setItem("popupButtonSwapDataInFields", preferences.swapDataType());
    setItem("popUpModifyArtistArticles", int(preferences.artistArticlesAction()));
}

// Combines the two boxes and pop-ups into one change flag and one option word. The parameters run
// IDv2 first, then IDv1.
DataChangerFieldForm::ID3Choice DataChangerFieldForm::ID3OptionWord(const QAbstractButton* changeIDv2,
                                                                    QComboBox* popupIDv2,
                                                                    const QAbstractButton* changeIDv1,
                                                                    QComboBox* popupIDv1)
{
    // A pop-up counts only while its box is ticked; null stands for "not taking part" from here
    // on, so the selection of an unticked pop-up has no effect.
    QComboBox* v2 = IsOn(changeIDv2) ? popupIDv2 : nullptr;
    QComboBox* v1 = IsOn(changeIDv1) ? popupIDv1 : nullptr;
    // A counting pop-up on "none" removes that kind of tag from files that have one.
    const bool removes = (v2 && v2->currentIndex() == 0) || (v1 && v1->currentIndex() == 0);
    // Example: IDv2 ticked at position 0 and IDv1 unticked makes removes true, so the word starts
    // from kMediaFileUpdateRemoveUnwritten and the change flag is on. With both boxes off it
    // starts from 0 and the flag is off.
    const uint32_t base = removes ? kMediaFileUpdateRemoveUnwritten : 0;
    // GetMediaFileUpdateOptions takes IDv1 before IDv2, the opposite of this function's own
    // parameters. Both are combo boxes, so the compiler would not notice a swap.
    return {IsOn(changeIDv2) || IsOn(changeIDv1), GetMediaFileUpdateOptions(v1, v2, base)};
}

// ---- the window ----

namespace
{

// One function object shared by the whole program and created on first use. It is returned by
// reference so that the setter can assign to it; while it is empty, awakeFromNib asks
// MetaDataAPIsAvailable instead.
std::function<bool()>& MetaDataAvailabilityCheck()
{
    static std::function<bool()> check;
    return check;
}

// The auto-saved controls, in the order they are registered (objectNames).
const char* const kAutoSavedControls[] = {
    "textFieldArtist", "textFieldTitle", "textFieldAlbum", "textFieldTrackNumber", "textFieldTotalTracks",
    "textFieldTotalDisks", "textFieldDiskNumber", "textFieldBPM", "textFieldComposer", "textFieldYear",
    "textFieldPeople", "textFieldSortBy", "textFieldEncoder", "textFieldComment", "textFieldPerformer",
    "textFieldCopyright", "textFieldDescription", "textFieldLicense", "textFieldDate", "textFieldLocation",
    "textFieldContact", "textFieldISRC", "textFieldEnsemble", "textFieldAuthor", "textFieldLyricist",
    "textFieldGrouping", "textFieldPublisher", "textFieldOrchestra", "textFieldArranger", "comboBoxGenre",
    "imageViewArtwork1", "textFieldNetwork", "textFieldSeason", "textFieldEpisode", "textFieldShow",
    "popupButtonAACKind", "sliderRelativeVolume", "popupButtonPartOfCompilation", "checkboxChangeTitle",
    "checkboxChangeArtist", "checkboxChangeAlbum", "checkboxChangeTrackNumber", "checkboxChangeTotalTracks",
    "checkboxChangeTotalDisks", "checkboxChangeDiskNumber", "checkboxChangeBPM", "checkboxChangeComposer",
    "checkboxChangeYear", "checkboxChangePeople", "checkboxChangeSortBy", "checkboxChangeGrouping",
    "checkboxChangePublisher", "checkboxChangeOrchestra", "checkboxChangeEncoder", "checkboxChangeComment",
    "checkboxChangeCopyright", "checkboxChangeDescription", "checkboxChangeLicense", "checkboxChangeDate",
    "checkboxChangeLocation", "checkboxChangeContact", "checkboxChangeISRC", "checkboxChangeEnsemble",
    "checkboxChangeAuthor", "checkboxChangeLyricist", "checkboxChangeArranger", "checkboxChangeAACKind",
    "popupButtonPodcast", "checkboxChangePodcast", "checkboxChangeSeason", "checkboxChangeShow",
    "checkboxChangeEpisode", "checkboxChangeNetwork", "checkboxChangeArtwork1", "checkboxChangeRelativeVolume",
    "checkboxChangePartOfCompilation", "checkboxChangeGenre", "popupButtonIDv2", "popupButtonIDv1",
    "checkboxChangeIDv2", "checkboxChangeIDv1", "popUpModifyArtistArticles", "checkboxSwapDataInFields",
    "checkboxRemoveSpace", "checkboxChangeCase", "checkboxShowResultsInWindow", "checkboxChangeBWFDescription",
    "textFieldBWFDescription", "checkboxChangeBWFOriginator", "textFieldBWFOriginator",
    "checkboxChangeBWFOriginatorRef", "textFieldBWFOriginatorRef", "checkboxChangeBWFOriginatorDate",
    "textFieldBWFOriginatorDate", "checkboxChangeBWFOriginatorTime", "textFieldBWFOriginatorTime",
    "checkboxChangeBWFCodingHistory", "textFieldBWFCodingHistory", "popupButtonSwapDataInFields",
    "popupButtonRemoveSpace", "popupButtonChangeCase",
};

// The file kinds of the file-kind pop-up: title and the value written.
struct FileKindItem
{
    const char* title;
    // Kept as the item's data, which is what the tag rows read and look up. Titles and order can
    // therefore change without altering what is written, but these numbers cannot.
    int kind;
};
// The kinds have gaps, so position and value differ: the third title, "Music Video", writes 6.
// That is why the file-kind row uses SelectedTag and not SelectedIndex.
const FileKindItem kFileKindItems[] = {
    {"Music", 1}, {"Audiobook", 2}, {"Music Video", 6}, {"Movie", 9}, {"TV Show", 10}, {"Booklet", 11}, {"Ringtone", 14},
};

// The text fields a reset empties (grouping, publisher and orchestra keep their text).
const char* const kResetTextFields[] = {
    "textFieldTitle",    "textFieldArtist",   "textFieldAlbum",      "textFieldTrackNumber", "textFieldTotalTracks",
    "textFieldTotalDisks", "textFieldDiskNumber", "textFieldBPM",     "textFieldComposer",    "textFieldYear",
    "textFieldPeople",   "textFieldSortBy",   "textFieldEncoder",    "textFieldComment",     "textFieldNetwork",
    "textFieldSeason",   "textFieldEpisode",  "textFieldShow",       "textFieldPerformer",   "textFieldCopyright",
    "textFieldDescription", "textFieldLicense", "textFieldDate",      "textFieldLocation",    "textFieldContact",
    "textFieldISRC",     "textFieldEnsemble", "textFieldAuthor",     "textFieldLyricist",    "textFieldArranger",
    "comboBoxGenre",     "textFieldBWFDescription", "textFieldBWFOriginator", "textFieldBWFOriginatorRef",
    "textFieldBWFOriginatorDate", "textFieldBWFOriginatorTime", "textFieldBWFCodingHistory",
};

// The string fields a dropped file fills.
const std::pair<MediaFileDataID, const char*> kLoadedStringFields[] = {
    {kMediaFileDataIDArtist, "textFieldArtist"},
    {kMediaFileDataIDAlbum, "textFieldAlbum"},
    {kMediaFileDataIDTitle, "textFieldTitle"},
    {kMediaFileDataIDComposer, "textFieldComposer"},
    {kMediaFileDataIDInvolvedPeople, "textFieldPeople"},
    {kMediaFileDataIDSortOrder, "textFieldSortBy"},
    {kMediaFileDataIDGrouping, "textFieldGrouping"},
    {kMediaFileDataIDPublisher, "textFieldPublisher"},
    {kMediaFileDataIDBandOrOrchestra, "textFieldOrchestra"},
    {kMediaFileDataIDEncodedBy, "textFieldEncoder"},
    {kMediaFileDataIDComment, "textFieldComment"},
    {kMediaFileDataIDGenre, "comboBoxGenre"},
    {kMediaFileDataIDPerformer, "textFieldPerformer"},
    {kMediaFileDataIDContact, "textFieldContact"},
    {kMediaFileDataIDLocation, "textFieldLocation"},
    {kMediaFileDataIDCopyright, "textFieldCopyright"},
    {kMediaFileDataIDISRC, "textFieldISRC"},
    {kMediaFileDataIDEnsemble, "textFieldEnsemble"},
    {kMediaFileDataIDLyricist, "textFieldLyricist"},
    {kMediaFileDataIDAuthor, "textFieldAuthor"},
    {kMediaFileDataIDArranger, "textFieldArranger"},
    {kMediaFileDataIDLicense, "textFieldLicense"},
    {kMediaFileDataIDDate, "textFieldDate"},
    {kMediaFileDataIDDescription, "textFieldDescription"},
    {kMediaFileDataIDBWFDescription, "textFieldBWFDescription"},
    {kMediaFileDataIDBWFOriginator, "textFieldBWFOriginator"},
    {kMediaFileDataIDBWFOriginatorReference, "textFieldBWFOriginatorRef"},
    {kMediaFileDataIDBWFOriginatorDate, "textFieldBWFOriginatorDate"},
    {kMediaFileDataIDBWFOriginatorTime, "textFieldBWFOriginatorTime"},
    {kMediaFileDataIDBWFCodingHistory, "textFieldBWFCodingHistory"},
};
// BPM and the compilation pop-up are missing here because loadFile reads them separately, one as a
// float and the other with a range check.
const std::pair<MediaFileDataID, const char*> kLoadedIntegerFields[] = {
    {kMediaFileDataIDTrackNumber, "textFieldTrackNumber"}, {kMediaFileDataIDTotalTracks, "textFieldTotalTracks"},
    {kMediaFileDataIDYear, "textFieldYear"},               {kMediaFileDataIDDiskNumber, "textFieldDiskNumber"},
    {kMediaFileDataIDTotalDisks, "textFieldTotalDisks"},
};

// These three names serve twice, as the table's column identifiers and as the map keys of the
// stored rows. If one is changed, restore finds no value under the new key in lists saved earlier
// and drops their rows.
const char kMetaDataAdd[] = "add";
const char kMetaDataName[] = "name";
const char kMetaDataData[] = "data";

} // namespace

// Appends to whatever the pop-up holds, so a second call on the same pop-up would double its
// items. It has to run before a stored file kind is shown, because the loader finds the item by
// its data.
void DataChangerFieldForm::setUpFileKindPopUp(QComboBox* popUp)
{
    if (popUp)
        for (const FileKindItem& item : kFileKindItems)
            popUp->addItem(QString::fromLatin1(item.title), item.kind);
}

// Puts text fields, artwork, volume, three pop-ups and the change boxes back to their start. The
// file-kind, ID3, space, case and swap pop-ups keep their selection, although their boxes are
// turned off, and the source folder is left alone. The boxes come from the rows passed in, so a
// form with additional rows must pass those too.
void DataChangerFieldForm::resetFields(QWidget* form, std::span<const DataChangerFieldRow> rows)
{
    if (!form)
        return;
    for (const char* name : kResetTextFields)
        SetControlStringValue(FindControl(form, name), QString());
    if (auto* artwork = form->findChild<ImageView*>(QStringLiteral("imageViewArtwork1")))
        artwork->setImage(QImage());
    // 0 lies inside the dead zone of volumeChangeForSliderValue, so a reset slider is read as no
    // change from its middle.
    if (auto* volume = form->findChild<QAbstractSlider*>(QStringLiteral("sliderRelativeVolume")))
        volume->setValue(0);
    for (const char* name : {"popupButtonPodcast", "popupButtonPartOfCompilation", "popUpModifyArtistArticles"})
        if (auto* popUp = form->findChild<QComboBox*>(QLatin1String(name)))
            popUp->setCurrentIndex(0);
    for (const DataChangerFieldRow& row : rows)
        if (auto* box = qobject_cast<QAbstractButton*>(FindControl(form, row.checkBox)))
            box->setChecked(false);
    // Option boxes that belong to no table row. A form need not have them all; absent names are
    // skipped.
    for (const char* name : {"checkboxChangeIDv2", "checkboxChangeIDv1", "checkboxIgnoreNonMediaFiles",
                             "checkboxSwapDataInFields", "checkboxRemoveSpace", "checkboxChangeCase",
                             "checkboxShowResultsInWindow"})
        if (auto* box = form->findChild<QAbstractButton*>(QLatin1String(name)))
            box->setChecked(false);
}

// ---- the extended-attribute list ----

void DataChangerMetaDataList::setUp(QObject* owner, AlternatingTableView* table, QPushButton* add,
                                    QPushButton* remove)
{
    // Call this once, before any other method: the others do nothing while there is no data
    // source, and a second call would connect the buttons twice, so that one click added two rows.
    // The table and both buttons must exist. The table pointer is borrowed, and the handlers
    // capture this list, so it must live as long as they can be called.
    _table = table;
    _dataSource = new ObjectTableDataSource(owner);
    _dataSource->setColumnIdentifiers(
        {QLatin1String(kMetaDataAdd), QLatin1String(kMetaDataName), QLatin1String(kMetaDataData)});
    _dataSource->setColumnTitle(QLatin1String(kMetaDataAdd), QStringLiteral("Set"));
    _dataSource->setColumnTitle(QLatin1String(kMetaDataName), QStringLiteral("Name"));
    _dataSource->setColumnTitle(QLatin1String(kMetaDataData), QStringLiteral("Value"));
    // The model has to come before the column settings, since a header without a model has no
    // columns and would ignore the width. Column 1 is the name, from the order of the identifiers
    // above.
    table->setModel(_dataSource);
    // Selecting whole rows is what removeSelectedRows relies on: selectedRows reports a row only
    // when it is selected across its columns.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(1, 200);
    table->setDeleteAction([this] { removeSelectedRows(); });
    QObject::connect(add, &QPushButton::clicked, owner, [this] { addRow(); });
    QObject::connect(remove, &QPushButton::clicked, owner, [this] { removeSelectedRows(); });
}

// Replaces the list with the given rows, so an empty argument empties it. A row is taken only if
// its first value is a number and its name and value are texts; others are dropped whole, not
// repaired, and the remaining ones keep their order.
void DataChangerMetaDataList::restore(const QVariantList& elements)
{
    if (!_dataSource)
        return;
    _dataSource->removeAllItems();
    _dataSource->reload();
    for (const QVariant& element : elements)
    {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap row = element.toMap();
        const QVariant add = row.value(QLatin1String(kMetaDataAdd));
        const QVariant name = row.value(QLatin1String(kMetaDataName));
        const QVariant data = row.value(QLatin1String(kMetaDataData));
        // Several number types are accepted because a stored value may come back in a different
        // one from the int that addRow writes. The value itself is kept as it came, without
        // conversion.
        const bool addIsNumber = add.typeId() == QMetaType::Int || add.typeId() == QMetaType::LongLong ||
                                 add.typeId() == QMetaType::Double || add.typeId() == QMetaType::Bool ||
                                 add.typeId() == QMetaType::UInt || add.typeId() == QMetaType::ULongLong;
        if (!addIsNumber || name.typeId() != QMetaType::QString || data.typeId() != QMetaType::QString)
            continue;
        // The cells are addressed by the index insertItem returns, not by the -1 passed in.
        const int index = _dataSource->insertItem(-1);
        _dataSource->setItemObject(add, index, QLatin1String(kMetaDataAdd));
        _dataSource->setItemObject(name, index, QLatin1String(kMetaDataName));
        _dataSource->setItemObject(data, index, QLatin1String(kMetaDataData));
    }
    _dataSource->reload();
}

// Copies just the three known keys, in the shape restore accepts, so the result can be stored and
// read back. Each map is wrapped as one element of the list. Before setUp the result is an empty
// list.
QVariantList DataChangerMetaDataList::rows() const
{
    QVariantList rows;
    if (_dataSource)
        for (const QVariantMap& row : _dataSource->data())
            rows += QVariantMap{{QLatin1String(kMetaDataAdd), row.value(QLatin1String(kMetaDataAdd))},
                                {QLatin1String(kMetaDataName), row.value(QLatin1String(kMetaDataName))},
                                {QLatin1String(kMetaDataData), row.value(QLatin1String(kMetaDataData))}};
    return rows;
}

// Serves both the remove button and the table's delete action. With nothing selected the loop does
// not run and the list keeps its rows.
void DataChangerMetaDataList::removeSelectedRows()
{
    if (!_dataSource)
        return;
    QItemSelectionModel* selection = _table->selectionModel();
    QList<int> rows;
    // The row numbers are copied out first because the loop below changes the selection and the
    // model, which would disturb a list of indexes still in use.
    for (const QModelIndex& index : selection->selectedRows())
        rows += index.row();
    std::sort(rows.begin(), rows.end());
    // Removal goes from the highest row down so the remaining numbers stay valid. With rows 1 and
    // 3 selected, 3 goes first and then 1; the other way round, removing 1 would move the old row
    // 3 to position 2, and the next removal would hit the old row 4.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    {
        // Deselected while the row still exists, so that the selection does not pass to the row
        // that moves up into its place.
        selection->select(_dataSource->index(*it, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        _dataSource->removeItem(*it);
    }
    _dataSource->reload();
}

// Adds a row with placeholder texts and opens its name for editing at once. The texts are ordinary
// values: if the user leaves them, they are returned by rows and stored like any others.
void DataChangerMetaDataList::addRow()
{
    if (!_dataSource)
        return;
    const int row = _dataSource->insertItem(-1);
    // The number and the two strings have the types restore checks for; a value of another type
    // here would make the row vanish the next time the list is loaded.
    _dataSource->setItemObject(1, row, QLatin1String(kMetaDataAdd));
    _dataSource->setItemObject(QStringLiteral("< Item Name >"), row, QLatin1String(kMetaDataName));
    _dataSource->setItemObject(QStringLiteral("< Item Value >"), row, QLatin1String(kMetaDataData));
    _dataSource->reload();
    // The index is taken after the reload and by column identifier, so it refers to the table's
    // present state and follows the name column if the columns are reordered.
    const QModelIndex name = _dataSource->index(row, _dataSource->columnOfIdentifier(kMetaDataName));
    _table->selectionModel()->select(name, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    _table->setCurrentIndex(name);
    _table->edit(name); // the line editor starts with its text selected
}

// The selection goes first, while its rows still exist. This touches the shown list only; the
// stored copy changes when the window next saves it.
void DataChangerMetaDataList::clear()
{
    if (!_dataSource)
        return;
    _table->clearSelection();
    _dataSource->removeAllItems();
    _dataSource->reload();
}

// The check is read once per window, in awakeFromNib, so it must be set before the window is
// loaded. Passing an empty function brings back the built-in test.
void DataChangerWindowController::setMetaDataAvailabilityCheck(std::function<bool()> check)
{
    MetaDataAvailabilityCheck() = std::move(check);
}

std::shared_ptr<DataChangerWindowController> DataChangerWindowController::make()
{
    return std::shared_ptr<DataChangerWindowController>(new DataChangerWindowController);
}

DataChangerWindowController::DataChangerWindowController() = default;
// Destroying the unique_ptr to the Ui class needs that class's full definition, which the
// generated header supplies here.
DataChangerWindowController::~DataChangerWindowController() = default;

// Creates the widgets and hands the base class its source field, drop box and status field. That
// must happen before awakeFromNib, which already uses the source field and the Ui object.
QWidget* DataChangerWindowController::makeWindow()
{
    auto* window = new QWidget;
    _ui = std::make_unique<Ui::DataChangerWindowController>();
    _ui->setupUi(window);
    setFrameOutlets(_ui->textFieldSourceFolderPath, _ui->dragAndDropBoxSourceFolder, _ui->textFieldStatus);
    return window;
}

// The order matters: the base class first, then the file-kind items and the attribute list, then
// auto-saving, the stored tab and the stored rows, and last the watch on the source folder.
void DataChangerWindowController::awakeFromNib()
{
    ToolWindowFrame::awakeFromNib();
    // Dropped files fill the form; the window takes what its controls do not.
    window()->setAcceptDrops(true);

    // Filled before the controls are registered for auto-saving, so the pop-up already has its
    // items when setUpAutoSaveControls receives it.
    DataChangerFieldForm::setUpFileKindPopUp(_ui->popupButtonAACKind);
    _metaData.setUp(this, _ui->metaDataTableView, _ui->metaDataAddButton, _ui->metaDataRemoveButton);

    QObject::connect(_ui->buttonChooseSourceFolder, &QPushButton::clicked, this,
                     [this] { changeSourceFolderButtonClicked(); });
    QObject::connect(_ui->buttonStart, &QPushButton::clicked, this, [this] { processButtonClicked(); });
    QObject::connect(_ui->buttonReset, &QPushButton::clicked, this, [this] { resetControlsClicked(); });
    QObject::connect(_ui->buttonAddArtwork, &QPushButton::clicked, this, [this] { addArtworkClicked(); });
    QObject::connect(_ui->buttonClearArtwork, &QPushButton::clicked, this, [this] { clearArtworkClicked(); });
    QObject::connect(_ui->buttonFindArtwork, &QPushButton::clicked, this, [this] { findArtworkClicked(); });

    QList<QObject*> controls{sourceField()};
    for (const char* name : kAutoSavedControls)
        controls += window()->findChild<QObject*>(QLatin1String(name));
    setUpAutoSaveControls(controls);

    // The tab is remembered by the objectName of its page, so adding or moving tabs does not upset
    // it but renaming a page does. findChild also reaches widgets nested inside pages; the indexOf
    // test rejects a name that is not itself a page. Without a match the form's own first choice
    // stays.
    const QVariant tab = NSUserDefaultsExtensions::objectForKey(QLatin1String(kDataChangerTabViewKey));
    if (tab.typeId() == QMetaType::QString)
        if (auto* page = _ui->tabView->findChild<QWidget*>(tab.toString()); page && _ui->tabView->indexOf(page) >= 0)
            _ui->tabView->setCurrentWidget(page);

    // Needs setUp to have run, because restore returns at once while the list has no data source.
    restoreMetaData();

    const bool available = MetaDataAvailabilityCheck() ? MetaDataAvailabilityCheck()() : MetaDataAPIsAvailable();
    if (!available)
    {
        // removeTab takes the page out without deleting it, so the table and its rows live on and
        // saveMetaData still writes them back; the stored list is not lost where the tab is
        // hidden. If the hidden page was the one just selected, the tab widget moves to another.
        _fileSystemMetaDataTabItem = _ui->FileSystemMetaData;
        _ui->tabView->removeTab(_ui->tabView->indexOf(_ui->FileSystemMetaData));
    }

    observeSourceFolderChanges();
}

// ---- the extended-attribute list ----

void DataChangerWindowController::restoreMetaData()
{
    // With nothing stored the value converts to an empty list, and the table starts empty.
    _metaData.restore(NSUserDefaultsExtensions::objectForKey(QLatin1String(kDataChangerMetaDataKey)).toList());
}

// Reads and stores in one step: a caller that just wants the rows also overwrites the saved list.
// Starting a run therefore saves it, not just closing the window.
QVariantList DataChangerWindowController::saveMetaData()
{
    const QVariantList rows = _metaData.rows();
    NSUserDefaultsExtensions::setObject(rows, QLatin1String(kDataChangerMetaDataKey));
    return rows;
}

// A click on the button does not pass through here: setUp connects it straight to the list, so
// anything added to this method would not run for that connection.
void DataChangerWindowController::metaDataRemoveButtonClicked() { _metaData.removeSelectedRows(); }

void DataChangerWindowController::metaDataAddButtonClicked() { _metaData.addRow(); }

// ---- filling the form ----

bool DataChangerWindowController::loadFile(MediaFileRef file)
{
    // The caller opens the file and closes it again; it is only read here. The podcast and
    // file-kind pop-ups, the volume slider and the season, show, episode and network fields are
    // not filled and keep what they showed before.
    QWidget* form = window();
    for (const auto& [dataID, name] : kLoadedStringFields)
        LoadControlFromMediaFileString(dataID, file, FindControl(form, name), nullptr);
    for (const auto& [dataID, name] : kLoadedIntegerFields)
        LoadControlFromMediaFileInteger(dataID, file, FindControl(form, name), nullptr);
    LoadControlFromMediaFileFloat(kMediaFileDataIDBPM, file, _ui->textFieldBPM, nullptr);
    // The pop-up moves only if the read succeeded and the number is one of its positions: with two
    // items, 0 and 1 are taken, while 2 leaves the selection as it was.
    int32_t compilation = 0;
    if (MediaFileGetInteger(file, kMediaFileDataIDCompilation, &compilation) == noErr && compilation >= 0 &&
        compilation < _ui->popupButtonPartOfCompilation->count())
        _ui->popupButtonPartOfCompilation->setCurrentIndex(compilation);
    LoadImageViewFromMediaFileArtwork(file, kMediaFileDataIDArtwork, _ui->imageViewArtwork1, nullptr, nullptr);
    return true;
}

// Sorts a drop into four outcomes: no data at all beeps, anything but exactly one local path is
// ignored silently, a folder supplies just the track total, and a file fills the form. A file that
// cannot be opened beeps and leaves the form unchanged.
void DataChangerWindowController::concludeDragOperation(const QMimeData* data)
{
    if (!data || data->formats().isEmpty())
    {
        Beep();
        return;
    }
    QStringList paths;
    // Links that are not local files are left out before counting, so one file dropped together
    // with a web link still counts as a single path.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths += PathFromFileUrl(url);
    if (paths.size() != 1)
        return;
    const QString path = paths.first();
    if (PathIsFolder(path)) {
        _ui->textFieldTotalTracks->setText(QString::number(GetTotalTracksForPath(path)));
        return;
    }
    MediaFileRef file = nullptr;
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) != noErr || !file) {
        Beep();
        return;
    }
    loadFile(file);
    // Reached only after a successful open, so each opened file is closed once, when the controls
    // have already taken their values.
    MediaFileClose(file);
}

// Handles drags over the window itself; events for other objects go on to the base class.
// Returning true ends the handling of the drag events dealt with here.
bool DataChangerWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (isWindowLoaded() && watched == window())
    {
        switch (event->type())
        {
        // Accepted whatever is being dragged, since the contents are judged only at the drop. Qt
        // sends no drop to a widget that refused the drag. Enter and move events derive from
        // QDropEvent, which makes the shared cast valid.
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // The action is set before accept because acceptProposedAction would put the source's
            // own proposal back. Copy tells the source to keep its file, which is right for a drop
            // that just reads.
            static_cast<QDropEvent*>(event)->setDropAction(Qt::CopyAction);
            static_cast<QDropEvent*>(event)->accept();
            window()->update();
            return true;
        case QEvent::DragLeave:
            window()->update();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            concludeDragOperation(drop->mimeData());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            return true;
        }
        default:
            break;
        }
    }
    return ToolWindowFrame::eventFilter(watched, event);
}

// ---- a run ----

bool DataChangerWindowController::resultsWindowWanted() const
{
    // Before makeWindow has run there is no form, and the answer is no.
    return _ui && _ui->checkboxShowResultsInWindow->isChecked();
}

QString DataChangerWindowController::resultsWindowTitle() const
{
    return LocalizedString("kDataChangerResultsTitleKey");
}

// The tool starts without preferences and gets them from prepToolWithItemsToChange before it is
// returned, so callers receive it ready to run. The status text of the previous run is cleared on
// the way.
std::shared_ptr<MediaFileTool> DataChangerWindowController::makeTool()
{
    auto tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(nullptr, nullptr);
    if (statusField())
        statusField()->clear();
    prepToolWithItemsToChange(tool.get());
    return tool;
}

bool DataChangerWindowController::isToolSetupValid()
{
    // The source path is not checked here: a path that names nothing ends the run at once.
    return true;
}

// Collects the form into a fresh preferences object, so edits made during a run do not reach it
// and nothing carries over from an earlier one. Without a tool or a form it does nothing.
void DataChangerWindowController::prepToolWithItemsToChange(MediaFileTool* tool)
{
    if (!tool || !_ui)
        return;
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourceFolderPath(sourceField()->text());
    DataChangerFieldForm::addCheckedRowsToPreferences(window(), preferences.get());
    // Also writes the attribute list to the user defaults, as a side effect of saveMetaData.
    preferences->setMetaData(saveMetaData());
    DataChangerFieldForm::addOptionsToPreferences(window(), preferences.get());
    preferences->setIgnoreNonMediaFiles(IsOn(_ui->checkboxIgnoreNonMediaFiles));
    // Handed over last, when the object is complete, so the tool is not given half-filled
    // preferences.
    tool->setPreferences(preferences);
}

// Makes the start button usable again; the argument is not looked at, so it does so however the
// run ended.
void DataChangerWindowController::adjustUIForProcessingStop(bool)
{
    if (_ui)
        _ui->buttonStart->setEnabled(true);
}

// The base class finishes its own work first, and only then can the user start another run.
void DataChangerWindowController::operationDidEnd(MediaFileToolSheetWindowController* sheet)
{
    ToolWindowFrame::operationDidEnd(sheet);
    adjustUIForProcessingStop(true);
}

// ---- reset, artwork ----

void DataChangerWindowController::resetControlsClicked()
{
    const int answer = Prompter::sharedPrompter()->runAlert(
        window(), LocalizedString("kMsgTitleResetControlsTitleKey"),
        LocalizedString("kMsgExplanationResetControlsMessageKey"), LocalizedString("kOKKey"),
        LocalizedString("kCancelKey"), QString());
    resetSheetDidEnd(answer);
}

// Kept apart from the prompt so that the decision can be made without showing it. The code 1
// resets; any other answer leaves the form as it is.
void DataChangerWindowController::resetSheetDidEnd(int returnCode)
{
    if (returnCode == 1)
        resetForm();
}

// Empties the attribute table along with the fields. The saved list stays in the user defaults
// until the next run or the closing of the window stores the now empty one.
void DataChangerWindowController::resetForm()
{
    DataChangerFieldForm::resetFields(window());
    _metaData.clear();
}

// The chooser is given the text of the source field as its starting place. Cancelling gives an
// empty list, passed on as an empty path, which artworkChoosePanelDidEnd ignores, so the present
// picture stays.
void DataChangerWindowController::addArtworkClicked()
{
    const QStringList chosen =
        FileChooser::sharedChooser()->chooseFiles(window(), QString(), sourceField()->text(), QStringList(), false);
    artworkChoosePanelDidEnd(chosen.isEmpty() ? QString() : chosen.first());
}

void DataChangerWindowController::artworkChoosePanelDidEnd(const QString& chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    // A file that is no image leaves the view empty; one whose read failed is told, and the view
    // stays as it was.
    bool readFailed = false;
    const QImage image = MediaFileImageView::readImageFile(chosenPath, window(), false, &readFailed);
    if (!readFailed)
        _ui->imageViewArtwork1->setImage(image);
}

// Empties the view but not its change box: while that box is ticked, the artwork row is still
// added to the preferences of a run.
void DataChangerWindowController::clearArtworkClicked()
{
    _ui->imageViewArtwork1->setImage(QImage());
}

// The sheet reports back through the method name given as text, so renaming
// artworkSelectionDidEndSelector means changing it here as well; the compiler does not check it.
void DataChangerWindowController::findArtworkClicked()
{
    // Empty fields still search in the sheet (only null texts open the search window instead).
    BeginArtworkSearchSheet(window(), this, "artworkSelectionDidEndSelector", ControlText(_ui->textFieldArtist),
                            ControlText(_ui->textFieldAlbum));
}

// The form is tested because the call comes from the search sheet and not from one of the form's
// own controls.
void DataChangerWindowController::artworkSelectionDidEndSelector(QObject*, const QString& imagePath)
{
    if (_ui)
        _ui->imageViewArtwork1->setImageForFileAtPath(imagePath);
}

// ---- closing ----

bool DataChangerWindowController::windowShouldClose()
{
    // Saved under the page's objectName, which awakeFromNib looks up again. This happens before
    // the base class decides, so the tab is remembered even if the window then stays open.
    if (_ui && _ui->tabView->currentWidget())
        NSUserDefaultsExtensions::setObject(_ui->tabView->currentWidget()->objectName(),
                                            QLatin1String(kDataChangerTabViewKey));
    return ToolWindowFrame::windowShouldClose();
}

// The tool is released first, then the rows are saved while the table still exists, and the base
// class closes last. The pointer to the hidden page is merely forgotten, not deleted, since it was
// borrowed from the form.
void DataChangerWindowController::windowWillClose()
{
    releaseMediaTool();
    saveMetaData();
    _fileSystemMetaDataTabItem = nullptr;
    ToolWindowFrame::windowWillClose();
}
