/*
 * Edits an ordered chain of media tools in a table, stores it in the user defaults and runs it on
 * a source folder. A row keeps its preferences object under kPreferenceObject, beside cells for
 * the check boxes, the tool's menu position and the summary text. The cells have the last word:
 * syncPreferencesOfRow copies them into the object before a save, a preflight or a run. A run goes
 * from processButtonClicked through createToolAndPreferencesArrayFromUI to the modal sheet, and
 * operationDidEndSelector then drops the tools. makeWindow must run before awakeFromNib, since it
 * creates the table's data source.
 */
#include "app/toolwindows/ToolChainWindowController.h"

#include "ui_ToolChainWindowController.h"

#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/shell/ToolLauncher.h"
#include "app/tools/MediaFileToolCatalogCreator.h"
#include "app/tools/MediaFileToolConvertFilenamesToData.h"
#include "app/tools/MediaFileToolCopier.h"
#include "app/tools/MediaFileToolDataMover.h"
#include "app/tools/MediaFileToolFindAndReplace.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "app/tools/MediaFileToolImportExport.h"
#include "app/tools/MediaFileToolMusicConverter.h"
#include "app/tools/MediaFileToolOrganizer.h"
#include "app/tools/MediaFileToolRenamer.h"
#include "app/tools/MediaFileToolTrackNumberer.h"
#include "app/toolwindows/ArtworkIconsAndMorePreferencesEditorViewController.h"
#include "app/toolwindows/CatalogCreatorPreferencesEditorViewController.h"
#include "app/toolwindows/DataChangerPreferencesEditorViewController.h"
#include "app/toolwindows/FileRenamerPreferencesViewController.h"
#include "app/toolwindows/MusicConverterPreferencesEditorViewController.h"
#include "app/toolwindows/ToolEditorContainerWindowController.h"
#include "app/toolwindows/ToolPreferencesDefaults.h"
#include "desktop/AlternatingTableView.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"
#include "engine/widgets/EventLogWindow.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace
{

using namespace ToolChainColumns;

// The tool updates of tools that take no preferences: keep each file's tag kinds and versions.
constexpr uint32_t kKeepTagVersions = 0x1000;

// Null for an identifier that is not in the table. Callers turn that into an empty name, menu
// position 0 or an untrimmed summary.
const ToolChainTool* ToolOfIdentifier(int identifier)
{
    for (const ToolChainTool& tool : kToolChainTools)
        if (tool.identifier == identifier)
            return &tool;
    return nullptr;
}

// A row's settings summary: the preferences' summary without the settings that only other tools
// read (the naming settings belong to the File Renamer, the output file to the Catalog Creator, the
// output folder to the Music Converter). The tool sections follow the preferences' own tool.
QString SummaryForTool(const MediaFileToolPreferences& preferences, int tool, bool oneEntryPerLine)
{
    // Pieces are cut out of the finished text, so the labels below must match the wording of
    // description letter for letter; a piece that is not found leaves the text as it is.
    QString text = preferences.description(false);
    if (ToolOfIdentifier(tool)) {
        const bool renamer = tool == kMediaFileToolIdentifierRenamer;
        const bool catalog = tool == kMediaFileToolIdentifierCatalogCreator;
        const bool converter = tool == kMediaFileToolIdentifierMusicConverter;
        // A text setting's piece, taken out where the tool does not read it.
        const auto dropText = [&text](bool read, const char* label, const QString& value) {
            // A null value means that there is no piece to look for; an empty but non-null value
            // still takes out its bare label.
            if (read || value.isNull())
                return;
            // The value is searched for as plain text and not as a pattern, since a search
            // expression may itself be full of regular-expression characters. For the folder "/m"
            // the piece is "outputFolderPath: /m; ".
            const QString piece = QLatin1String(label) + value + QLatin1String("; ");
            const qsizetype at = text.indexOf(piece);
            if (at >= 0)
                text.remove(at, piece.size());
        };
        // A piece with a fixed set of values (none of them holds "; ").
        const auto dropChoice = [&text](bool read, const char* pattern) {
            if (read)
                return;
            // Cuts the first match with its closing "; ", so that the neighbouring pieces stay
            // properly separated.
            const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern)).match(text);
            if (match.hasMatch())
                text.remove(match.capturedStart(), match.capturedLength());
        };
        // The summary is searched for the file name without its folder: "/a/b.txt" gives "b.txt".
        // Without a slash lastIndexOf returns -1, and mid(0) keeps the whole text. A null path
        // stays null, so dropText skips it.
        const QString outputFile = preferences.outputFilePath();
        dropText(converter, "outputFolderPath: ", preferences.outputFolderPath());
        dropText(catalog, "outputFileName: ",
                 outputFile.isNull() ? QString() : outputFile.mid(outputFile.lastIndexOf(QLatin1Char('/')) + 1));
        // -1 is taken as no limit set, and then no piece is looked for.
        if (!renamer && preferences.maxFileNameLength() != -1)
            dropText(false, "max name len: ", QString::number(preferences.maxFileNameLength()));
        dropText(renamer, "search expr: ", preferences.searchExpressionString());
        // Passing false drops the piece for each tool found in the table, the renamer included;
        // the same goes for the merge flags below.
        dropText(false, "replace expr: ", preferences.replaceExpressionString());
        dropText(renamer || catalog, "missing data string: ", preferences.missingDataString());
        dropText(renamer, "strip chars string: ", preferences.stripCharactersString());
        dropChoice(renamer, "extension: (?:hide|show|leave as is); ");
        dropChoice(renamer, "filename compat: (?:Mac|Win|ISO9660); ");
        dropChoice(false, "media info merge flags: (?:none|overwrite); ");
        dropChoice(catalog || converter, "overwrite existing files: [^;]*; ");
    }
    // Done last, because the cuts above rely on "; " as the end of a piece.
    if (oneEntryPerLine)
        text.replace(QLatin1String("; "), QLatin1String("\n"));
    return text;
}

// The project's image of a menu icon name; a null icon for other names.
QIcon NamedToolImage(const QString& imageName)
{
    // Goes from the image name to the icon file, the second half of the lookup that
    // translateToolIdentifierToPopUpIndex begins with the identifier.
    for (const ToolChainTool& tool : kToolChainTools)
        if (imageName == QLatin1String(tool.imageName))
            return QIcon(ToolIconPath(QLatin1String(tool.iconFile)));
    return QIcon();
}

// The cells of the chain table: check boxes for "on" and "use_path", the tool menu for "tool",
// small wrapping text for "preference"; the tool tips come from the window.
class ToolChainCellDelegate : public QStyledItemDelegate
{
  public:
    ToolChainCellDelegate(ToolChainWindowController* owner, QObject* parent)
        : QStyledItemDelegate(parent), _owner(owner)
    {
    }

    // Cells are told apart by column identifier and not by number. An index from another kind of
    // model gives an empty name and so gets the plain delegate behaviour.
    static QString columnOf(const QModelIndex& index)
    {
        auto* model = qobject_cast<const ObjectTableDataSource*>(index.model());
        return model ? model->columnIdentifiers().value(index.column()) : QString();
    }
    static bool isCheckBoxColumn(const QString& column) { return column == kOn || column == kUsePath; }
    static QFont preferenceFont(QFont font)
    {
        // awakeFromNib measures the row height with this same font, so a change of size here
        // changes the height of the rows too.
        font.setPointSizeF(9);
        return font;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The other columns get no editor: check boxes are handled in editorEvent, and the summary
        // text is not typed in.
        if (columnOf(index) != kTool || !_owner->toolMenu())
            return nullptr;
        auto* popUp = new QComboBox(parent);
        // The items are copied in the order of the window's menu, because the cell stores a
        // position in that menu.
        const QComboBox* menu = _owner->toolMenu();
        for (int item = 0; item < menu->count(); ++item)
            popUp->addItem(menu->itemIcon(item), menu->itemText(item), menu->itemData(item));
        // Hands in the choice as soon as it is made, without waiting for the editor to lose focus.
        // createEditor is const while the delegate's signals are not, hence the cast.
        QObject::connect(popUp, &QComboBox::activated, popUp, [this, popUp] {
            auto* self = const_cast<ToolChainCellDelegate*>(this);
            emit self->commitData(popUp);
            emit self->closeEditor(popUp);
        });
        return popUp;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The cell value is a menu position, so it can be used as the index without a lookup.
        if (auto* popUp = qobject_cast<QComboBox*>(editor))
            popUp->setCurrentIndex(index.data(Qt::EditRole).toInt());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Writes the position and not the tool identifier; getActiveToolTagOfRow does the
        // translation when the identifier is needed.
        if (auto* popUp = qobject_cast<QComboBox*>(editor))
            model->setData(index, popUp->currentIndex(), Qt::EditRole);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (!isCheckBoxColumn(columnOf(index)))
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        // A left release inside the cell or the space bar toggles; other events are reported as
        // not handled.
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease)
            toggle = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                     option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::KeyPress)
            toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        else if (event->type() == QEvent::MouseButtonDblClick)
            return true; // a double click on a box toggles it twice, it does not edit the row
        if (!toggle)
            return false;
        // Any value but 0 counts as checked and becomes 0; 0 becomes 1. The write goes through the
        // model, as an edit from the tool menu does.
        return model->setData(index, index.data(Qt::EditRole).toInt() ? 0 : 1, Qt::EditRole);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() == QEvent::ToolTip) {
            const QString tip =
                _owner->tableViewToolTipForCellRectTableColumnRowMouseLocation(columnOf(index), index.row());
            // A null tip hides a tip still showing from another cell. The event counts as handled
            // either way, so the default tool tip does not appear.
            if (tip.isNull())
                QToolTip::hideText();
            else
                QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString column = columnOf(index);
        if (isCheckBoxColumn(column)) {
            // The base call has filled the option from the model; the 0 or 1 of the cell is then
            // shown as a box, and the text is emptied so that nothing stands beside it.
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
            option->checkState = index.data(Qt::EditRole).toInt() ? Qt::Checked : Qt::Unchecked;
            option->text.clear();
        } else if (column == kTool) {
            const QComboBox* menu = _owner->toolMenu();
            const int item = index.data(Qt::EditRole).toInt();
            // The cell holds just a number, so the text and the icon are fetched from the menu
            // when the cell is drawn.
            option->text = menu ? menu->itemText(item) : QString();
            option->icon = menu ? menu->itemIcon(item) : QIcon();
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(16, 16);
        } else if (column == kPreference) {
            option->font = preferenceFont(option->font);
            option->features |= QStyleOptionViewItem::WrapText;
            option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        }
    }

  private:
    ToolChainWindowController* _owner;
};

} // namespace

std::shared_ptr<ToolChainWindowController> ToolChainWindowController::make()
{
    return std::shared_ptr<ToolChainWindowController>(new ToolChainWindowController);
}

ToolChainWindowController::ToolChainWindowController() = default;

ToolChainWindowController::~ToolChainWindowController()
{
    // The data source has this controller as its delegate; the link is cut before the members go,
    // so that no late call arrives at a half-destroyed object.
    if (_tableViewStorage)
        _tableViewStorage->setDelegate(nullptr);
    releasePreFlightWindow();
}

QWidget* ToolChainWindowController::makeWindow()
{
    QWidget* made = makeFormWindow(_ui);
    // Gives the menu items their tool identifiers by position, so the form must list the tools in
    // the order of kToolChainTools. An item beyond the table gets 0, which the rest of the code
    // reads as no tool.
    for (int item = 0; item < _ui->menuTools->count(); ++item)
        _ui->menuTools->setItemData(item,
                                    item < int(std::size(kToolChainTools)) ? kToolChainTools[item].identifier : 0);
    _tableViewStorage = new ObjectTableDataSource(this);
    // kPreferenceObject is not among the columns: the preferences object travels with its row but
    // is not shown.
    _tableViewStorage->setColumnIdentifiers({kOn, kTool, kUsePath, kPreference});
    _tableViewStorage->setColumnTitle(kOn, QStringLiteral("On"));
    _tableViewStorage->setColumnTitle(kTool, QStringLiteral("Tool"));
    _tableViewStorage->setColumnTitle(kUsePath, QStringLiteral("Previous Output"));
    _tableViewStorage->setColumnTitle(kPreference, QStringLiteral("Settings"));
    _tableViewStorage->setDelegate(this);
    return made;
}

void ToolChainWindowController::awakeFromNib()
{
    Ui::ToolChainWindowController& ui = *_ui;
    AlternatingTableView* table = ui.tableViewToolChain;
    // Comes before the selectionModel connection below, because setModel gives the view a new
    // selection model and a connection to the old one would be lost.
    table->setModel(_tableViewStorage);
    table->setOverlayText(LocalizedString("kNoToolsInTheChainOverlayTextKey"));
    table->setItemDelegate(new ToolChainCellDelegate(this, table));
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Room for three lines of the small summary font and 6 pixels of margin; the tool tip shows
    // the whole text.
    table->verticalHeader()->setDefaultSectionSize(
        3 * QFontMetrics(ToolChainCellDelegate::preferenceFont(table->font())).lineSpacing() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 36);
    table->setColumnWidth(1, 210);
    table->setColumnWidth(2, 124);
    setImagesForPopUpButtonCellMenuItems();
    // Double clicks in the check box columns are left out, because there the clicks toggle the
    // box.
    QObject::connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!ToolChainCellDelegate::isCheckBoxColumn(ToolChainCellDelegate::columnOf(index)))
            buttonClickedEditToolPreferences();
    });
    // Selection changes go through the data source, whose delegate is this controller, and end in
    // updateUIState.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { _tableViewStorage->tableViewSelectionDidChange(); });
    table->setDeleteAction([this] { removeTableRowButtonClicked(); });

    setUpAutoSaveControls({sourceField(), ui.checkBoxShowResultsInWindow});

    // Needs the model, and the tool identifiers that makeWindow put into the menu, to turn stored
    // identifiers into rows.
    restoreTableItems();
    table->setFocus();
    updateUIState();

    observeSourceFolderChanges();
    ToolWindowFrame::awakeFromNib();

    connectFrameButtons(ui.buttonStart, ui.buttonChooseSourceFolder);
    QObject::connect(ui.buttonAddRow, &QPushButton::clicked, this, [this] { addTableRowButtonClicked(); });
    QObject::connect(ui.buttonRemoveRow, &QPushButton::clicked, this, [this] { removeTableRowButtonClicked(); });
    QObject::connect(ui.buttonMoveUp, &QPushButton::clicked, this, [this] { buttonClickedMoveSelectedUp(); });
    QObject::connect(ui.buttonMoveDown, &QPushButton::clicked, this, [this] { buttonClickedMoveSelectedDown(); });
    QObject::connect(ui.buttonEditToolPreferences, &QPushButton::clicked, this,
                     [this] { buttonClickedEditToolPreferences(); });
    QObject::connect(ui.buttonPreflight, &QPushButton::clicked, this, [this] { buttonClickedPreflight(); });
}

void ToolChainWindowController::windowWillClose()
{
    // Saved first, while the rows and the window's controls are still there to be read.
    saveTableItems();
    _mediaToolAndPreferencesArray.clear();
    releasePreFlightWindow();
    ToolWindowFrame::windowWillClose();
}

// ---- a run ----

void ToolChainWindowController::processButtonClicked()
{
    // Checked before anything is built or opened, so a bad source path leaves no tools and no
    // results window behind.
    if (!isToolSetupValid()) {
        showProcessingFailed();
        return;
    }
    manageResultsWindowForProcessingStart(showResults(), LocalizedString("kDataChangerResultsTitleKey"));
    createToolAndPreferencesArrayFromUI();
    // Empty when the check boxes leave no row switched on, or when no tool could be made from the
    // rows that are.
    if (_mediaToolAndPreferencesArray.isEmpty()) {
        showProcessingFailed();
        return;
    }
    if (statusField())
        statusField()->clear();
    const std::shared_ptr<MediaFileToolSheetWindowController> sheet = MediaFileToolSheetWindowController::sheet();
    if (!sheet) {
        // The tools were made for this run alone, so they are dropped when there is no sheet to
        // run them.
        _mediaToolAndPreferencesArray.clear();
        showProcessingFailed();
        return;
    }
    // The end of the run arrives through the callback, so the array member is left filled here and
    // is cleared in operationDidEndSelector.
    sheet->beginSheetModalForWindow(
        window(), _mediaToolAndPreferencesArray, this, this,
        [this](MediaFileToolSheetWindowController* ended) { operationDidEndSelector(ended); });
}

void ToolChainWindowController::operationDidEndSelector(MediaFileToolSheetWindowController* sheet)
{
    // The run is over, so the tools go now; the outcome shown below is read from the sheet.
    _mediaToolAndPreferencesArray.clear();
    manageResultsWindowForProcessingEnd();
    showCompletion(sheet);
}

QString ToolChainWindowController::getMediaFileToolNameFromIdentifier(int identifier) const
{
    const ToolChainTool* tool = ToolOfIdentifier(identifier);
    // An unknown identifier gives an empty text, which createToolObjectForToolTag tests for in
    // order to log the number in its place.
    return tool ? LocalizedString(tool->nameKey) : QString(QLatin1String(""));
}

void ToolChainWindowController::createToolAndPreferencesArrayFromUI()
{
    _mediaToolAndPreferencesArray.clear();
    if (!_tableViewStorage)
        return;
    // Tools are appended in row order, so the order of the table is the order handed to the sheet.
    for (int row = 0; row < _tableViewStorage->count(); ++row) {
        const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
        if (!preferences)
            continue;
        // The cells decide: preferences that came back from an editor carry default flags.
        syncPreferencesOfRow(row);
        // Has to follow the sync, since the enabled flag is copied from the row's check box there.
        if (!preferences->enabled())
            continue;
        // A tool that cannot be made has been logged and is left out; the rows after it are still
        // tried.
        if (std::shared_ptr<MediaFileTool> tool = createToolObjectForToolTag(getActiveToolTagOfRow(row), preferences))
            _mediaToolAndPreferencesArray.append(tool);
    }
}

std::shared_ptr<MediaFileTool>
ToolChainWindowController::createToolObjectForToolTag(int tag, std::shared_ptr<MediaFileToolPreferences> preferences)
{
    // With fresh default preferences the lines below need no null test, and the log entry has
    // options to describe.
    if (!preferences)
        preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    // Taken from the window at the time of the run, replacing what the row's preferences held from
    // an earlier save or edit.
    preferences->setShowResultsInWindow(showResults());
    preferences->setSourceFolderPath(dropBoxPath());
    const QString source = dropBoxPath();
    std::shared_ptr<MediaFileTool> tool;
    switch (tag) {
    case kMediaFileToolIdentifierFoldersAndIcons:
        tool = MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierCatalogCreator:
        tool = MediaFileToolCatalogCreator::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierConvertFilenamesToData:
        tool = MediaFileToolConvertFilenamesToData::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierCopier:
        tool = MediaFileToolCopier::mediaFileToolCopier(QString(), 0, QString(), nullptr);
        break;
    case kMediaFileToolIdentifierDataChanger:
        tool = MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierImportExport:
        tool = MediaFileToolImportExport::mediaFileToolImportExport(source, false, kKeepTagVersions, nullptr);
        break;
    case kMediaFileToolIdentifierDataMover:
        tool = MediaFileToolDataMover::mediaFileToolDataMover(source, 0, 0, QString(), QString(), 0, 0, false, nullptr);
        break;
    case kMediaFileToolIdentifierRenamer:
        tool = MediaFileToolRenamer::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierFindAndReplace:
        tool = MediaFileToolFindAndReplace::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierMusicConverter:
        tool = MediaFileToolMusicConverter::mediaFileToolWithPreferences(preferences, nullptr);
        break;
    case kMediaFileToolIdentifierOrganizer:
        tool = MediaFileToolOrganizer::mediaFileToolOrganizer(QString(), QString(), 0, 0, 0, 0, 0, nullptr);
        break;
    case kMediaFileToolIdentifierTrackNumberer:
        tool = MediaFileToolTrackNumberer::mediaFileToolTrackNumberer(QString(), 0, 0, 0, false, false,
                                                                      kKeepTagVersions, nullptr);
        break;
    // An unknown tag leaves the tool null and ends in the error entry below, the same path as a
    // factory that returns null.
    default:
        break;
    }
    if (!tool) {
        // The tool's name is preferred in the log; when the tag has no name, its number stands in,
        // so the entry still tells which row failed.
        QString kind = getMediaFileToolNameFromIdentifier(tag);
        if (kind.isEmpty())
            kind = QString::number(tag);
        AddErrorLogEntry(
            nullptr, "[%s] Error occurred attempting to create a %s tool with the provided options. Options are: %s",
            qUtf8Printable(className()), qUtf8Printable(kind), qUtf8Printable(preferences->description()));
        return nullptr;
    }
    AddStandardLogEntry(nullptr, "[%s] Added a '%s' tool with the provided options.\nTool info: %s",
                        qUtf8Printable(className()), qUtf8Printable(tool->friendlyName()),
                        qUtf8Printable(tool->description()));
    return tool;
}

std::shared_ptr<MediaFileToolPreferences> ToolChainWindowController::createDefaultPreferencesForToolType(int identifier)
{
    // Pairs identifiers with class names, because the smart defaults are looked up by class name.
    // An identifier without an entry gives null, so callers must test the result.
    static const struct {
        int identifier;
        const char* toolClass;
    } kToolClasses[] = {
        {kMediaFileToolIdentifierFoldersAndIcons, "MediaFileToolFoldersAndIcons"},
        {kMediaFileToolIdentifierCatalogCreator, "MediaFileToolCatalogCreator"},
        {kMediaFileToolIdentifierConvertFilenamesToData, "MediaFileToolConvertFilenamesToData"},
        {kMediaFileToolIdentifierCopier, "MediaFileToolCopier"},
        {kMediaFileToolIdentifierDataChanger, "MediaFileToolDataChanger"},
        {kMediaFileToolIdentifierImportExport, "MediaFileToolImportExport"},
        {kMediaFileToolIdentifierDataMover, "MediaFileToolDataMover"},
        {kMediaFileToolIdentifierRenamer, "MediaFileToolRenamer"},
        {kMediaFileToolIdentifierFindAndReplace, "MediaFileToolFindAndReplace"},
        {kMediaFileToolIdentifierOrganizer, "MediaFileToolOrganizer"},
        {kMediaFileToolIdentifierTrackNumberer, "MediaFileToolTrackNumberer"},
    };
    for (const auto& entry : kToolClasses)
        if (entry.identifier == identifier)
            return mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QLatin1String(entry.toolClass));
    return nullptr;
}

// ---- the preflight summary ----

void ToolChainWindowController::buttonClickedPreflight()
{
    // Lets go of the summary of an earlier preflight first, so that one window is open at a time.
    releasePreFlightWindow();
    _preFlightWindowController =
        EventLogWindowController::eventLogWithName(LocalizedString("kPreflightTitleStringKey"), 0);
    EventLogWindowController& log = *_preFlightWindowController;
    // The window is built on the log before showLogWindow is called; the entries are then added to
    // the open log.
    _preFlightWindow = new EventLogWindow(_preFlightWindowController);
    log.showLogWindow();
    log.setStatusAreaHidden(true);
    log.setTextBackgroundColor(kEventLogColorWhite);

    const int rows = _tableViewStorage ? _tableViewStorage->count() : 0;
    log.addStandardLogEntryString("Tool Chain Preflight Summary");
    // Counts the rows of the table, switched off or not, so it can be higher than the last number
    // in the list below.
    log.addStandardLogEntryString("Total Tools: %d", rows);
    log.addStandardLogEntryString("Starting Path: \n\t%s",
                                  qUtf8Printable(sourceField() ? sourceField()->text() : QString()));
    log.addStandardLogEntryString("Show List of Processed Files: %s",
                                  qUtf8Printable(LocalizedString(showResults() ? "kYesKey" : "kNoKey")));
    log.addStandardLogEntryString("\n");
    log.addStandardLogEntryString("*Note that not all values listed below may be relevant for each tool.\n");
    log.addStandardLogEntryString("\n");

    // Numbers the listed tools without gaps: of three rows with the second switched off, the first
    // is [1] and the third is [2].
    int listed = 0;
    for (int row = 0; row < rows; ++row) {
        const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
        if (preferences)
            syncPreferencesOfRow(row);
        // A row that is switched off is passed over in silence. One without preferences goes on to
        // the warning below, since it cannot tell whether it is on.
        if (preferences && !preferences->enabled())
            continue;
        const int tag = getActiveToolTagOfRow(row);
        if (!preferences || tag == 0) {
            log.addWarningLogEntryString(
                "Failed to create preferences dictionary for a tool in the list (tool id=%d)\n", tag);
            continue;
        }
        // The same two values that a run puts into the preferences, so that the description shows
        // what the run would use.
        preferences->setShowResultsInWindow(showResults());
        preferences->setSourceFolderPath(dropBoxPath());
        log.addStandardLogEntryString("[%d] %s\n", ++listed, qUtf8Printable(getMediaFileToolNameFromIdentifier(tag)));
        // Written without formatting, because the description can hold expressions with % codes
        // such as "%a", which a format string would take for its own.
        log.addStandardLogEntryStringNoFormat(preferences->description(true));
        log.addStandardLogEntryStringNoFormat(QStringLiteral("\n"));
    }
    log.scrollToTop();
}

void ToolChainWindowController::releasePreFlightWindow()
{
    // The window goes before the log it was built on is let go. Deleting a null pointer does
    // nothing, so this can be called when no preflight is open.
    delete _preFlightWindow.data();
    _preFlightWindow = nullptr;
    _preFlightWindowController.reset();
}

// ---- editing the list ----

void ToolChainWindowController::buttonClickedEditToolPreferences()
{
    const int row = selectedRow();
    if (row < 0) {
        Beep();
        return;
    }
    const int tag = getActiveToolTagOfRow(row);
    // 0 stands for no tool, so there is nothing to choose an editor by.
    if (tag == 0)
        return;
    std::shared_ptr<ToolPreferencesEditorViewController> editor;
    // Here the returned position is not needed. For a tool without an editor the pointer stays
    // null and is passed on as it is.
    translateToolIdentifierToPopUpIndex(tag, nullptr, &editor);
    const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
    if (!preferences)
        return;
    // Set on the row's own object before the dialog opens, so the editor starts from the window's
    // current folder and results setting; a cancelled dialog does not take them back.
    preferences->setShowResultsInWindow(showResults());
    preferences->setSourceFolderPath(dropBoxPath());
    const std::shared_ptr<ToolEditorContainerWindowController> container =
        ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(editor, preferences);
    // Any result but 1 counts as cancelled, and the row keeps the object it had.
    if (!container || container->runModal() != 1)
        return;
    const std::shared_ptr<MediaFileToolPreferences> edited = container->mediaFileToolPreferences();
    if (!edited) {
        Beep();
        return;
    }
    // The identifier is set again on the object that came back, which takes the place of the row's
    // old one.
    edited->setToolIdentifier(tag);
    _tableViewStorage->setItemObject(QVariant::fromValue(edited), row, kPreferenceObject);
    syncPreferencesOfRow(row); // the summary shows the row's check boxes, not the editor's defaults
    refreshSummaryOfRow(row);
    reloadTable();
    // An accepted edit is stored at once and not just when the window closes.
    saveTableItems();
}

void ToolChainWindowController::buttonClickedMoveSelectedUp()
{
    moveSelectedRow(-1);
}

void ToolChainWindowController::buttonClickedMoveSelectedDown()
{
    moveSelectedRow(1);
}

void ToolChainWindowController::moveSelectedRow(int offset)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // A row without preferences or without a known tool stays where it is.
    const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
    const int tag = getActiveToolTagOfRow(row);
    if (!preferences || tag == 0)
        return;
    preferences->setToolIdentifier(tag);
    preferences->setShowResultsInWindow(showResults());
    // A reference to the data source's own list. The change below goes past the model's signals,
    // so reloadTable must follow before the view is used again.
    QList<QVariantMap>& rows = _tableViewStorage->data();
    const QVariantMap item = rows.takeAt(row);
    int target = row + offset;
    // The size is read after the row was taken out. With four rows it is 3: row 0 moved up goes to
    // 3, the end; row 3 moved down equals the size and goes to 0; row 1 moved down goes to 2. A
    // single row stays at 0.
    if (offset < 0 && row == 0)
        target = int(rows.size()); // the first row goes to the end
    else if (offset > 0 && row == int(rows.size()))
        target = 0; // the last row goes to the top
    rows.insert(target, item);
    reloadTable();
    // reloadTable has selected the old row number again, where another tool may stand now; this
    // moves the selection along with the item, so it can be moved on by further clicks.
    selectRow(target);
}

void ToolChainWindowController::addTableRowButtonClicked()
{
    addTableItem(0);
    // Start depends on the number of rows and not on the selection, so the buttons are set again
    // after an addition and a removal.
    updateUIState();
}

void ToolChainWindowController::removeTableRowButtonClicked()
{
    const int row = selectedRow();
    if (row >= 0) {
        // The row's preferences object is part of the row data, so nothing else has to be removed
        // with it.
        _tableViewStorage->removeItem(row);
        reloadTable();
    }
    updateUIState();
}

void ToolChainWindowController::addTableItem(int)
{
    const std::shared_ptr<MediaFileToolPreferences> preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setShowResultsInWindow(showResults());
    preferences->setToolIdentifier(kMediaFileToolIdentifierFoldersAndIcons);
    const int row = _tableViewStorage->insertItem(-1);
    _tableViewStorage->setItemObject(QVariant::fromValue(preferences), row, kPreferenceObject);
    // 0 is the first menu position, which has to be the tool whose identifier was set above;
    // otherwise the next sync writes the menu's tool over it.
    _tableViewStorage->setItemObject(0, row, kTool);
    // Comes after the tool cell, because the summary is trimmed for the row's tool and
    // getActiveToolTagOfRow beeps on a row without that cell.
    refreshSummaryOfRow(row);
    _tableViewStorage->setItemObject(int(preferences->usePreviousToolOutputPathAsSource()), row, kUsePath);
    _tableViewStorage->setItemObject(int(preferences->enabled()), row, kOn);
    reloadTable();
    // The first row is selected for the user, so that the edit and move buttons can be used at
    // once.
    if (_tableViewStorage->count() == 1)
        selectRow(0);
}

// ---- the table ----

void ToolChainWindowController::tableSetObjectValue(ObjectTableDataSource*, const QVariant& value,
                                                    const QString& column, int row)
{
    tableViewSetObjectValueForTableColumnRow(value, column, row);
}

void ToolChainWindowController::tableViewSetObjectValueForTableColumnRow(const QVariant& value, const QString& column,
                                                                         int row)
{
    const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
    if (preferences) {
        if (column == kTool) {
            // The tag is read from the cell and not from value, so the data source must have
            // stored the new menu position before it calls here.
            const int tag = getActiveToolTagOfRow(row);
            if (tag != 0)
                preferences->setToolIdentifier(tag);
        } else if (column == kOn) {
            preferences->setEnabled(value.toInt() != 0);
        } else if (column == kUsePath) {
            preferences->setUsePreviousToolOutputPathAsSource(value.toInt() != 0);
        }
    }
    // Follows the setters, as the summary is written from the preferences and trimmed for the tool
    // now chosen.
    refreshSummaryOfRow(row);
    // Redrawn in place: a reset would close the cell's pop-up while it hands in its choice.
    if (row >= 0 && row < _tableViewStorage->count())
        emit _tableViewStorage->dataChanged(_tableViewStorage->index(row, 0),
                                            _tableViewStorage->index(row, _tableViewStorage->columnCount() - 1));
}

QString ToolChainWindowController::tableViewToolTipForCellRectTableColumnRowMouseLocation(const QString& column,
                                                                                          int row)
{
    if (column != kPreference)
        return QString();
    const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
    if (!preferences)
        return QString();
    const int tool = getActiveToolTagOfRow(row);
    // Brings the object in line with the tool cell before its description is made.
    preferences->setToolIdentifier(tool);
    // Built anew from the preferences with one setting on a line, since the cell's text runs on
    // and may be cut off after three lines.
    return SummaryForTool(*preferences, tool, true);
}

void ToolChainWindowController::tableViewSelectionDidChange()
{
    updateUIState();
}

void ToolChainWindowController::setImagesForPopUpButtonCellMenuItems()
{
    QComboBox* menu = toolMenu();
    if (!menu)
        return;
    for (int item = 0; item < menu->count(); ++item) {
        QString imageName;
        // The identifier in the item data leads to the image name, and that leads to the icon
        // file. An item without an image keeps the icon it has.
        translateToolIdentifierToPopUpIndex(menu->itemData(item).toInt(), &imageName, nullptr);
        const QIcon image = NamedToolImage(imageName);
        // Set on the window's menu, from which the cells and their pop-up editors take their
        // icons.
        if (!image.isNull())
            menu->setItemIcon(item, QIcon(image.pixmap(16, 16)));
    }
}

void ToolChainWindowController::adjustUIForProcessingStop(bool) {}

void ToolChainWindowController::updateUIState()
{
    // There is nothing to set before the form exists.
    if (!_ui)
        return;
    const bool selected = selectedRow() >= 0;
    for (QPushButton* button :
         {_ui->buttonEditToolPreferences, _ui->buttonRemoveRow, _ui->buttonMoveUp, _ui->buttonMoveDown})
        button->setEnabled(selected);
    // Rows that are switched off count here too; a chain with no enabled row is caught later, in
    // processButtonClicked.
    _ui->buttonStart->setEnabled(_tableViewStorage && _tableViewStorage->count() > 0);
}

bool ToolChainWindowController::isToolSetupValid()
{
    if (sourcePathExists(false))
        return true;
    showProcessingFailed();
    return false;
}

int ToolChainWindowController::getActiveToolTagOfRow(int row) const
{
    // A row outside the table gives 0 without a sound, unlike a row that exists but has no tool
    // cell, which beeps.
    if (!_tableViewStorage || row < 0 || row >= _tableViewStorage->count())
        return 0;
    const QVariant index = _tableViewStorage->itemObject(row, kTool);
    if (!index.isValid() || _tableViewStorage->columnOfIdentifier(kTool) < 0) {
        Beep();
        return 0;
    }
    const QComboBox* menu = toolMenu();
    const int item = index.toInt();
    // Item data is read within the menu's range alone; a position outside it, like an item without
    // an identifier, gives 0.
    return menu && item >= 0 && item < menu->count() ? menu->itemData(item).toInt() : 0;
}

void ToolChainWindowController::selectItemWithToolTag(int tag, int row)
{
    const QComboBox* menu = toolMenu();
    if (!menu || row < 0 || row >= _tableViewStorage->count())
        return;
    // The reverse of getActiveToolTagOfRow: from the identifier to the menu position that the cell
    // stores. A tag that the menu does not have leaves the row unchanged.
    const int item = menu->findData(tag);
    if (item >= 0) {
        _tableViewStorage->setItemObject(item, row, kTool);
        reloadTable();
    }
}

int ToolChainWindowController::translateToolIdentifierToPopUpIndex(
    int identifier, QString* imageName, std::shared_ptr<ToolPreferencesEditorViewController>* editor)
{
    // An unknown identifier returns 0, which is also the first menu position, and leaves both
    // outputs untouched.
    const ToolChainTool* tool = ToolOfIdentifier(identifier);
    if (!tool)
        return 0;
    if (imageName)
        *imageName = QLatin1String(tool->imageName);
    // The editor is made only on request, so a caller that wants the position or the image name
    // passes null and builds no view. Tools without a case leave the pointer as it was.
    if (editor) {
        switch (tool->identifier) {
        case kMediaFileToolIdentifierFoldersAndIcons:
            *editor = ArtworkIconsAndMorePreferencesEditorViewController::make();
            break;
        case kMediaFileToolIdentifierCatalogCreator:
            *editor = CatalogCreatorPreferencesEditorViewController::make();
            break;
        case kMediaFileToolIdentifierDataChanger:
            *editor = DataChangerPreferencesEditorViewController::make();
            break;
        case kMediaFileToolIdentifierRenamer:
            *editor = FileRenamerPreferencesViewController::make();
            break;
        case kMediaFileToolIdentifierMusicConverter:
            *editor = MusicConverterPreferencesEditorViewController::make();
            break;
        }
    }
    // Callers store this in the tool cell, so popUpIndex must agree with the item's place in the
    // form's menu.
    return tool->popUpIndex;
}

void ToolChainWindowController::setSourceFolder(const QString& path)
{
    // Refuses a path that exists but is a file. A path that does not exist is passed on to the
    // base class.
    if (PathExists(path) && !PathIsFolder(path)) {
        Beep();
        return;
    }
    ToolWindowFrame::setSourceFolder(path);
}

// ---- persistence ----

void ToolChainWindowController::saveTableItems()
{
    if (!_tableViewStorage)
        return;
    QVariantList dictionaries;
    for (int row = 0; row < _tableViewStorage->count(); ++row) {
        const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
        const int tag = getActiveToolTagOfRow(row);
        if (!preferences || tag == 0)
            continue;
        // Brings check boxes and tool into the object before it is turned into a dictionary, which
        // would otherwise hold older flags.
        syncPreferencesOfRow(row);
        const QVariantMap dictionary = preferences->getDictionaryRepresentation();
        // One row that cannot be written is logged and left out, and the others are still saved.
        if (dictionary.isEmpty()) {
            AddWarningLogEntry(nullptr, "[%s] Failed to create preferences dictionary for tool: %d",
                               qUtf8Printable(className()), tag);
            continue;
        }
        dictionaries.append(dictionary);
    }
    // Written even when the list is empty, so that a chain the user has cleared does not come back
    // the next time.
    NSUserDefaultsExtensions::setObject(dictionaries, QLatin1String(kToolChainPreferenceDictionariesKey));
    NSUserDefaultsExtensions::synchronize();
}

void ToolChainWindowController::restoreTableItems()
{
    if (!_tableViewStorage)
        return;
    const QVariantList stored =
        NSUserDefaultsExtensions::arrayForKey(QLatin1String(kToolChainPreferenceDictionariesKey));
    for (const QVariant& item : stored) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const std::shared_ptr<MediaFileToolPreferences> preferences =
            MediaFileToolPreferences::mediaFileToolPreferences();
        // Any result but 0 is taken as a failed read. Such an entry, and one without a tool, is
        // dropped before a row is made for it.
        if (preferences->setValuesFromDictionaryRepresentation(item.toMap()) != 0 || preferences->toolIdentifier() == 0)
            continue;
        const int row = _tableViewStorage->insertItem(-1);
        _tableViewStorage->setItemObject(QVariant::fromValue(preferences), row, kPreferenceObject);
        // What is stored is the identifier and not the menu position, so it is translated here.
        // The cell must be set before the summary, which is trimmed for the row's tool.
        _tableViewStorage->setItemObject(
            translateToolIdentifierToPopUpIndex(preferences->toolIdentifier(), nullptr, nullptr), row, kTool);
        refreshSummaryOfRow(row);
        _tableViewStorage->setItemObject(int(preferences->usePreviousToolOutputPathAsSource()), row, kUsePath);
        _tableViewStorage->setItemObject(int(preferences->enabled()), row, kOn);
    }
    reloadTable();
    // On an empty table this clears the selection instead.
    selectRow(0);
}

// ---- helpers ----

std::shared_ptr<MediaFileToolPreferences> ToolChainWindowController::preferencesOfRow(int row) const
{
    if (!_tableViewStorage || row < 0 || row >= _tableViewStorage->count())
        return nullptr;
    // Hands out the row's own shared object and not a copy, so what a caller sets on it stays with
    // the row. A row without one gives null.
    return _tableViewStorage->itemObject(row, kPreferenceObject).value<std::shared_ptr<MediaFileToolPreferences>>();
}

int ToolChainWindowController::selectedRow() const
{
    if (!_ui || !_ui->tableViewToolChain->selectionModel())
        return -1;
    const QModelIndexList rows = _ui->tableViewToolChain->selectionModel()->selectedRows();
    // The first row of the selection stands for all of it; -1 means none, and callers test for
    // that before they touch the data source.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ToolChainWindowController::selectRow(int row)
{
    if (!_ui || !_tableViewStorage)
        return;
    // A row outside the table clears the selection, so callers need not check the range first.
    if (row < 0 || row >= _tableViewStorage->count()) {
        _ui->tableViewToolChain->clearSelection();
        return;
    }
    _ui->tableViewToolChain->selectRow(row);
}

QComboBox* ToolChainWindowController::toolMenu() const
{
    return _ui ? _ui->menuTools : nullptr;
}

bool ToolChainWindowController::showResults() const
{
    // False before the form exists, so it can be called at any time.
    return _ui && _ui->checkBoxShowResultsInWindow->isChecked();
}

QString ToolChainWindowController::dropBoxPath() const
{
    return sourceDropBox() ? sourceDropBox()->path() : QString();
}

void ToolChainWindowController::syncPreferencesOfRow(int row)
{
    const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
    if (!preferences)
        return;
    const int tag = getActiveToolTagOfRow(row);
    // When the cell names no tool, the object keeps the identifier it had.
    if (tag != 0)
        preferences->setToolIdentifier(tag);
    preferences->setUsePreviousToolOutputPathAsSource(_tableViewStorage->itemObject(row, kUsePath).toInt() != 0);
    preferences->setEnabled(_tableViewStorage->itemObject(row, kOn).toInt() != 0);
}

void ToolChainWindowController::refreshSummaryOfRow(int row)
{
    const std::shared_ptr<MediaFileToolPreferences> preferences = preferencesOfRow(row);
    // Reads the object and writes the cell, so changed check boxes or tools have to be copied into
    // the object before this is called.
    if (preferences)
        _tableViewStorage->setItemObject(SummaryForTool(*preferences, getActiveToolTagOfRow(row), false), row,
                                         kPreference);
}

void ToolChainWindowController::reloadTable()
{
    if (!_tableViewStorage)
        return;
    // The selection outlives the reload, as the user expects of a table that is redrawn.
    const int selected = selectedRow();
    _tableViewStorage->reload();
    // The same row number is selected again, whatever item stands there now. When it is no longer
    // in the table, the buttons are set directly, since no new selection is made.
    if (selected >= 0 && selected < _tableViewStorage->count())
        selectRow(selected);
    else
        updateUIState();
}
