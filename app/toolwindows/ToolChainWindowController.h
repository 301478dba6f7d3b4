// The tool chain window: an ordered list of configured tools, each row one tool kind with a
// complete preferences object, run one after the other over one source folder under a single
// progress sheet. A row's settings are edited in the tool-editor container with the tool's
// editor view; the list is kept in the user defaults ("kToolChainPreferenceDictionariesKey").
// A preflight summary lists every active tool with its settings in an event-log window of its
// own.
//
// The window shares the source folder, results window and progress sheet of ToolWindowFrame; it
// has no single tool, no favourites and does not save its settings as a preferences object.
#pragma once

#include "app/toolwindows/ToolWindowFrame.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/widgets/EventLogWindow.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class MediaFileTool;
class QComboBox;
class ToolPreferencesEditorViewController;

namespace Ui
{
class ToolChainWindowController;
}

// The user default that holds the chain: one preferences export dictionary per row.
inline constexpr char kToolChainPreferenceDictionariesKey[] = "kToolChainPreferenceDictionariesKey";

// The column identifiers of the chain table (and the row keys).
namespace ToolChainColumns
{
inline constexpr char kOn[] = "on";
inline constexpr char kTool[] = "tool";
inline constexpr char kUsePath[] = "use_path";
inline constexpr char kPreference[] = "preference";
inline constexpr char kPreferenceObject[] = "preferenceObject"; // not a column
} // namespace ToolChainColumns

// One tool of the tool menu, in menu order.
struct ToolChainTool {
    int popUpIndex;
    MediaFileToolIdentifier identifier;
    const char* imageName; // the menu item's icon
    const char* iconFile;  // the project's image of that name (a tool icon of the resources)
    const char* nameKey;   // the string-table key of the tool's name
};
inline constexpr ToolChainTool kToolChainTools[] = {
    {0, kMediaFileToolIdentifierFoldersAndIcons, "32x32_Blue_ArtworkIconsFolders", "ArtworkFoldersIconsAndMore",
     "kArtworkIconsNameKey"},
    {1, kMediaFileToolIdentifierCatalogCreator, "32x32_Blue_Catalog", "Catalog", "kCatalogerNameKey"},
    {2, kMediaFileToolIdentifierDataChanger, "32x32_Blue_DataChanger", "DataChanger", "kDataChangerNameKey"},
    {3, kMediaFileToolIdentifierRenamer, "32x32_Blue_Rename", "FileRenamer", "kFileRenamerNameKey"},
    {4, kMediaFileToolIdentifierMusicConverter, "32x32_Blue_Plug", "MediaConverter", "kMusicConverterKey"},
};

class ToolChainWindowController : public ToolWindowFrame, public ObjectTableDataSourceDelegate
{
  public:
    static std::shared_ptr<ToolChainWindowController> make();
    ~ToolChainWindowController() override;
    QString className() const override { return QStringLiteral("ToolChainWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ToolChainWindowController"); }

    void windowWillClose() override;

    // ---- a run ----
    void processButtonClicked() override;
    void operationDidEndSelector(MediaFileToolSheetWindowController* sheet);

    // The localized name of one of the five menu tools; empty for any other identifier.
    QString getMediaFileToolNameFromIdentifier(int identifier) const;

    // ---- commands ----
    void buttonClickedPreflight();
    void buttonClickedEditToolPreferences();
    void buttonClickedMoveSelectedUp();
    void buttonClickedMoveSelectedDown();
    void addTableRowButtonClicked();
    void removeTableRowButtonClicked();

    // ---- the table ----
    // After the data source stored an edited cell: the row's preferences follow it.
    void tableViewSetObjectValueForTableColumnRow(const QVariant& value, const QString& column, int row);
    // The "preference" column's tool tip: the row's settings, one per line; null for the others.
    QString tableViewToolTipForCellRectTableColumnRowMouseLocation(const QString& column, int row);
    void tableViewSelectionDidChange();
    void setImagesForPopUpButtonCellMenuItems();
    // Does nothing (Start follows the table, not the run).
    void adjustUIForProcessingStop(bool stopped) override;
    void updateUIState();
    // The source check without an event-log entry.
    bool isToolSetupValid() override;
    // Appends a Folders and Icons row with default preferences (the argument is not read).
    void addTableItem(int toolIdentifier);
    // The tools of the enabled rows, in table order (rows whose tool cannot be made left out).
    void createToolAndPreferencesArrayFromUI();
    // The identifier of the row's tool: 0 for a row outside the table or without a tool.
    int getActiveToolTagOfRow(int row) const;
    void selectItemWithToolTag(int tag, int row);
    // The menu index of an identifier (0 for one outside the menu), its image name and a new editor.
    static int translateToolIdentifierToPopUpIndex(int identifier, QString* imageName,
                                                   std::shared_ptr<ToolPreferencesEditorViewController>* editor);
    // New preferences with the smart defaults of the identifier's tool; null for 81 and unknown ones.
    static std::shared_ptr<MediaFileToolPreferences> createDefaultPreferencesForToolType(int identifier);
    std::shared_ptr<MediaFileTool> createToolObjectForToolTag(int tag,
                                                              std::shared_ptr<MediaFileToolPreferences> preferences);
    // An existing folder goes to the drop box; an existing file beeps; a missing path is ignored.
    void setSourceFolder(const QString& path) override;
    void saveTableItems();
    void restoreTableItems();

    // ---- state (tests, screenshots) ----
    ObjectTableDataSource* tableStorage() const { return _tableViewStorage; }
    std::shared_ptr<MediaFileToolPreferences> preferencesOfRow(int row) const;
    int selectedRow() const;
    void selectRow(int row);
    QComboBox* toolMenu() const;
    std::shared_ptr<EventLogWindowController> preFlightLog() const { return _preFlightWindowController; }
    EventLogWindow* preFlightWindow() const { return _preFlightWindow; }
    const QList<std::shared_ptr<MediaFileTool>>& mediaToolAndPreferencesArray() const
    {
        return _mediaToolAndPreferencesArray;
    }
    Ui::ToolChainWindowController* ui() const { return _ui.get(); }

    // ObjectTableDataSourceDelegate
    unsigned respondsTo() const override { return kSetObjectValue | kSelectionDidChange; }
    void tableSetObjectValue(ObjectTableDataSource*, const QVariant& value, const QString& column, int row) override;
    void tableSelectionDidChange(ObjectTableDataSource*) override { tableViewSelectionDidChange(); }

  protected:
    ToolChainWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    bool showResults() const;
    QString dropBoxPath() const;
    // Gives the row's preferences its tool and its two check boxes.
    void syncPreferencesOfRow(int row);
    void refreshSummaryOfRow(int row);
    void reloadTable();
    void moveSelectedRow(int offset);
    void releasePreFlightWindow();

    std::unique_ptr<Ui::ToolChainWindowController> _ui;
    ObjectTableDataSource* _tableViewStorage = nullptr;
    std::shared_ptr<EventLogWindowController> _preFlightWindowController;
    QPointer<EventLogWindow> _preFlightWindow;
    QList<std::shared_ptr<MediaFileTool>> _mediaToolAndPreferencesArray;
};
