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

class MediaFileToolPreferences;
class ObjectTableDataSource;
class QAbstractButton;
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
    static void addCheckedRowsToPreferences(QWidget* form, MediaFileToolPreferences* preferences);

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
    ObjectTableDataSource* _metaDataDataSource = nullptr;
    // The extended-attribute tab while it is out of the tab view.
    QPointer<QWidget> _fileSystemMetaDataTabItem;
};
