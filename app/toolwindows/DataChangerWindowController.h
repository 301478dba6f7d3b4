// The Data Changer window: the user ticks the tag fields to set, types their values (or drops one
// media file on the window to copy its values into the form), chooses case, space, swap and
// article treatments, the ID3 tag versions, cover art and extended attributes, and starts one run
// of the Data Changer over every file below the source folder.
//
// DataChangerFieldForm holds what the window and the Data Changer's preference editor share: the
// 45 rows of the form (value control, change box, data ID, the property list that receives the
// value), the relative-volume record and the ID3 option word (which the Data Remover uses too).
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"

#include "tags/MediaFile.h"

#include <QByteArray>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

class MediaFileToolPreferences;
class AlternatingTableView;
class ObjectTableDataSource;
class QAbstractButton;
class QPushButton;
class QAbstractSlider;
class QComboBox;
class QMimeData;
class QWidget;

namespace Ui
{
class DataChangerWindowController;
}

// User defaults of the window (besides its auto-saved controls).
inline constexpr char kDataChangerTabViewKey[] = "_tabView";
inline constexpr char kDataChangerMetaDataKey[] = "DataChangerMetaData";
// The identifier (page objectName) of the extended-attribute tab.
inline constexpr char kFileSystemMetaDataTabIdentifier[] = "FileSystemMetaData";

// The property list of the preferences that receives a row's value.
enum class DataChangerFieldKind
{
    String,
    Integer,
    Float, // the float value, then the same field's integer value (two entries)
    Data,
};

// How a row reads its value control.
enum class DataChangerFieldValue
{
    Text,          // the text as it stands (empty stays an empty string)
    Number,        // the text's number (empty or non-numeric: 0)
    SelectedIndex, // the pop-up's selected index
    SelectedTag,   // the pop-up's selected item data
    Artwork,       // the image view's picture as JPEG (empty without a picture)
    VolumeRecord,  // the slider as a 52-byte relative-volume record
};

struct DataChangerFieldRow
{
    const char* valueControl; // objectName of the value control
    const char* checkBox;     // objectName of its change box
    MediaFileDataID dataID;
    DataChangerFieldKind kind;
    DataChangerFieldValue value;
};

class DataChangerFieldForm
{
  public:
    // The rows, in the order their entries are added to the preferences.
    static const std::array<DataChangerFieldRow, 45> kRows;

    // Adds an entry for every row whose change box (found below `form` by name) is on, in row
    // order. Rows whose controls the form lacks are passed over.
    static void addCheckedRowsToPreferences(QWidget* form, MediaFileToolPreferences* preferences,
                                            std::span<const DataChangerFieldRow> rows = kRows);
    // The other way round: every entry of the preferences' string, integer and data lists whose
    // data ID a row of `rows` has sets that row's value control and turns its change box on
    // (float entries are not read; the integer entry of a float row sets it). An entry whose
    // value is not of its list's kind, or a volume record shorter than 52 bytes, is passed over.
    // Controls without an entry keep what they show; for one data ID the last entry counts.
    static void loadRowsFromPreferences(QWidget* form, const MediaFileToolPreferences& preferences,
                                        std::span<const DataChangerFieldRow> rows = kRows);
    // The slider value of a volume change (the inverse of volumeChangeForSliderValue).
    static int sliderValueForVolumeChange(int32_t change, int minimum, int maximum);

    // The option controls found below `form` by name (case, space, swap, artist articles, ID3
    // versions) into the preferences, and back.
    static void addOptionsToPreferences(QWidget* form, MediaFileToolPreferences* preferences);
    static void loadOptionsFromPreferences(QWidget* form, const MediaFileToolPreferences& preferences);
    // Fills the file-kind pop-up (item data: the kind written).
    static void setUpFileKindPopUp(QComboBox* popUp);
    // Empties the value fields (grouping, publisher and orchestra keep their text), the artwork
    // and the volume, puts the pop-ups on their first item and turns every change and option box
    // off, the boxes of `rows` included.
    static void resetFields(QWidget* form, std::span<const DataChangerFieldRow> rows = kRows);

    // The slider value as a volume change: values within 7 of 0 are 0, the slider range is mapped
    // onto -65535...65535.
    static int32_t volumeChangeForSliderValue(int value, int minimum, int maximum);
    // The 52-byte record: front channels only, both front changes set to the volume change.
    static QByteArray volumeRecordForSliderValue(int value, int minimum, int maximum);
    static QByteArray volumeRecordForSlider(const QAbstractSlider* slider);

    // The ID3 tag versions of two pop-ups, each counting only while its box is on.
    struct ID3Choice
    {
        bool change;     // a box is on: the files are written with `option`
        uint32_t option; // MediaFileUpdateOptions
    };
    static ID3Choice ID3OptionWord(const QAbstractButton* changeIDv2, QComboBox* popupIDv2,
                                   const QAbstractButton* changeIDv1, QComboBox* popupIDv1);
};

// The extended-attribute list of the form: rows {"add", "name", "data"} in a table with add and
// remove buttons.
class DataChangerMetaDataList
{
  public:
    // Gives the table its data source (owned by `owner`) and connects the buttons.
    void setUp(QObject* owner, AlternatingTableView* table, QPushButton* add, QPushButton* remove);
    // Fills the list from an array; elements that are not {number, text, text} are passed over.
    void restore(const QVariantList& elements);
    QVariantList rows() const;
    // A new row "< Item Name >" / "< Item Value >", its name being edited.
    void addRow();
    void removeSelectedRows();
    void clear();
    ObjectTableDataSource* dataSource() const { return _dataSource; }

  private:
    AlternatingTableView* _table = nullptr;
    ObjectTableDataSource* _dataSource = nullptr;
};

class DataChangerWindowController : public ToolWindowFrame
{
    Q_OBJECT

  public:
    static std::shared_ptr<DataChangerWindowController> make();
    ~DataChangerWindowController() override;
    QString className() const override { return QStringLiteral("DataChangerWindowController"); }
    QString windowNibName() const override { return QStringLiteral("DataChangerWindowController"); }

    // ---- the extended-attribute list ----
    void restoreMetaData();
    QVariantList saveMetaData();
    void metaDataRemoveButtonClicked();
    void metaDataAddButtonClicked();

    // ---- filling the form ----
    // Sets the value controls (not the change boxes) from the open file; true.
    bool loadFile(MediaFileRef file);
    // A drop on the window: one folder sets the total tracks, one media file fills the form.
    void concludeDragOperation(const QMimeData* data);

    // ---- a run ----
    // Builds the preferences from the controls and gives them to the tool (nothing for null).
    void prepToolWithItemsToChange(MediaFileTool* tool);
    void adjustUIForProcessingStop(bool stopped);
    // Always true: the start does not test the source path.
    bool isToolSetupValid() override;

    // ---- reset, artwork ----
    void resetControlsClicked();
    void resetSheetDidEnd(int returnCode);
    void addArtworkClicked();
    void artworkChoosePanelDidEnd(const QString& chosenPath);
    void clearArtworkClicked();
    void findArtworkClicked();
    // The artwork search sheet's answer: the chosen image file goes into the artwork view.
    Q_INVOKABLE void artworkSelectionDidEndSelector(QObject* sheet, const QString& imagePath);

    bool toolSupportsSavingAsPreferenceObject() const override { return true; }
    bool windowShouldClose() override;
    void windowWillClose() override;

    // The extended-attribute functions' presence (tests replace it; empty restores the default).
    static void setMetaDataAvailabilityCheck(std::function<bool()> check);

    Ui::DataChangerWindowController* ui() const { return _ui.get(); }

  protected:
    DataChangerWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool resultsWindowWanted() const override;
    QString resultsWindowTitle() const override;
    std::shared_ptr<MediaFileTool> makeTool() override;
    void operationDidEnd(MediaFileToolSheetWindowController* sheet) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void resetForm();

    std::unique_ptr<Ui::DataChangerWindowController> _ui;
    DataChangerMetaDataList _metaData;
    // The extended-attribute tab while it is out of the tab view.
    QPointer<QWidget> _fileSystemMetaDataTabItem;
};
