/*
 * Builds a main window that pairs a folder tree with the media list, and turns a pick in the tree
 * into a listing in the table. A picked item's path goes through outlineView() into _listedPath,
 * which toolSourcePath() later gives to the tools that work on a folder. The tools menu has to be
 * filled before the toolbar is set up, because the toolbar's pop-up shows that same menu. Menu
 * actions are told apart by tag: 250 to 269 are handled here, and other tags go to the base class.
 */
#include "app/browsers/MDIWindowController.h"

#include "ui_MDIWindowController.h"

#include "app/browsers/CustomizableToolbar.h"
#include "app/browsers/FileSystemOutline.h"
#include "app/browsers/MediaListPanels.h"
#include "app/shell/ToolLauncher.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/LocalizedStrings.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace
{

const char kOverlayText[] = "Drag a folder here to view the filesystem contents";

// The tag range of the tools pop-up's items, enabled while the table shows a row.
enum : int { kToolsFirstTag = 250, kToolsLastTag = 269 };

// The items of the tools pop-up: the tool (by its opener name) and its menu title. A tool that
// takes a list of files gets every listed file; the others get the listed folder.
struct ToolItem {
    const char* name;
    const char* titleKey;
    bool takesFiles;
};
// An entry's position decides its tag: the first is 250 and the sixteenth, "Database", is 265.
// Inserting or moving an entry therefore changes the tags of those after it.
constexpr ToolItem kToolItems[] = {
    {"DataChanger", "kMenuDataChangerKey", false},
    {"DataRemover", "kMenuDataRemoverKey", false},
    {"FindAndReplaceData", "kMenuFindAndReplaceKey", false},
    {"TrackNumberer", "kMenuTrackNumbererKey", false},
    {"FileRenamer", "kMenuFileRenamerKey", false},
    {"Organizer", "kMenuOrganizerKey", false},
    {"DataMover", "kMenuDataMoverKey", false},
    {"ConvertFilenamesToData", "kMenuConvertFilenamesKey", false},
    {"DuplicateFinder", "kMenuDuplicateFinderKey", false},
    {"Finder", "kMenuFinderKey", false},
    {"Catalog", "kMenuCatalogCreatorKey", false},
    {"ArtworkFoldersIconsAndMore", "kMenuArtworkFoldersIconsKey", false},
    {"MediaConverter", "kMenuMusicConverterKey", false},
    {"MultipleQuickEdit", "kMenuMultipleQuickEditKey", true},
    {"Player", "kMenuPlayerKey", true},
    {"Database", "kMenuCDDatabaseKey", true},
};
// Keeps the tags inside the range that the menu methods test for: 16 entries fit the 20 tags from
// 250 to 269.
static_assert(std::size(kToolItems) <= kToolsLastTag - kToolsFirstTag + 1);

} // namespace

std::shared_ptr<MDIWindowController> MDIWindowController::make()
{
    // The constructor is protected, so std::make_shared could not call it; the pointer is wrapped
    // by hand.
    return std::shared_ptr<MDIWindowController>(new MDIWindowController());
}

MDIWindowController::MDIWindowController() = default;

MDIWindowController::~MDIWindowController() = default;

QWidget* MDIWindowController::makeWindow()
{
    auto* window = new QMainWindow(nullptr);
    // Only holds pointers to the widgets. The window owns them, so this may go out of scope when
    // the method returns.
    Ui::MDIWindowController ui;
    ui.setupUi(window);
    // The media list's own window becomes the pane beside the outline.
    QWidget* list = MediaListWindowController::makeWindow();
    // The list was made as a window of its own; plain widget flags let it sit inside the pane, and
    // zero margins keep it from being inset twice.
    list->setWindowFlags(Qt::Widget);
    list->layout()->setContentsMargins(0, 0, 0, 0);
    ui.mediaListPane->layout()->addWidget(list);
    window->setWindowTitle(list->windowTitle());
    window->resize(1100, 560);
    // Extra width goes to the second pane when the window grows, while the first keeps its size.
    // The starting sizes, 220 and 880, add up to the window's 1100.
    ui.splitter->setStretchFactor(0, 0);
    ui.splitter->setStretchFactor(1, 1);
    ui.splitter->setSizes({220, 880});
    return window;
}

void MDIWindowController::awakeFromNib()
{
    // The base class sets up its part first; the tree, the menu and the toolbar are added on top
    // of it.
    MediaListWindowController::awakeFromNib();
    _outlineViewFileSystem = outlet<OutlineViewFileSystemView>("outlineViewFileSystem");

    // Every column of the outline gets the metal header, titled as before.
    auto* header = new iTableColumnHeaderCell(_outlineViewFileSystem);
    const QStringList titles = _outlineViewFileSystem->property("headerTitles").toStringList();
    for (int column = 0; column < titles.size(); ++column)
        header->initTextCell(column, titles[column]);
    _outlineViewFileSystem->setHeader(header);
    _outlineViewFileSystem->setOverlayText(QString::fromLatin1(kOverlayText));

    _outlineViewFileSystemDataSource = new OutlineViewFileSystemDataSource(this);
    // The model has to be set before the selection signal is connected below, because setModel()
    // gives the view a new selection model and a connection to the earlier one would no longer
    // report anything.
    _outlineViewFileSystem->setModel(_outlineViewFileSystemDataSource);
    _outlineViewFileSystem->setSelectionMode(QAbstractItemView::SingleSelection);
    _outlineViewFileSystem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    header->setStretchLastSection(true);
    // A change that only deselects brings an empty selection, so the loop does nothing and the
    // table keeps its rows.
    QObject::connect(_outlineViewFileSystem->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection& selected) {
                         for (const QModelIndex& index : selected.indexes())
                             outlineView(OutlineViewFileSystemDataSource::itemForIndex(index));
                         outlineViewSelectionDidChange();
                     });
    // selectionChanged is not sent when the selection stays as it is, so clicks come in through
    // this signal as well and list the item again.
    QObject::connect(
        _outlineViewFileSystem, &OutlineViewFileSystemView::selectedRowClicked, this,
        [this](const QModelIndex& index) { outlineView(OutlineViewFileSystemDataSource::itemForIndex(index)); });

    // Must exist before the next calls: fillToolsMenu() adds to it, and setupToolbar() returns at
    // once while it is null.
    _menuTools = new QMenu(window());
    _menuTools->setObjectName(QStringLiteral("menuTools"));
    fillToolsMenu();
    setupToolbar();
}

// ---- outline ----

bool MDIWindowController::outlineView(FileSystemItem* item)
{
    // An index without an item leaves both the table and _listedPath as they were.
    if (!item)
        return true;
    removeAllRowsKeepingListing();
    // Remembered apart from the rows, so toolSourcePath() can still name the listed folder when
    // its files lie in subfolders. The file array passed next is empty because the path alone says
    // what to list.
    _listedPath = item->fullPath();
    processFileArray(QStringList(), _listedPath, false);
    return true;
}

void MDIWindowController::inspectorClicked()
{
    window();
    if (inspector()->isVisible())
        inspector()->hide();
    else
        showInspector();
}

// ---- toolbar ----

QStringList MDIWindowController::toolbarAllowedItemIdentifiers()
{
    return {"quickedit",
            "quickchange",
            "copyto",
            "trash",
            "reveal",
            "play",
            "toolPopUp",
            "add-files",
            kToolbarCustomizeItemIdentifier,
            kToolbarFlexibleSpaceItemIdentifier,
            kToolbarSpaceItemIdentifier,
            kToolbarSeparatorItemIdentifier,
            kToolbarFlexibleSpaceItemIdentifier,
            "inspector"};
}

QStringList MDIWindowController::toolbarDefaultItemIdentifiers()
{
    return {"add-files",
            kToolbarSeparatorItemIdentifier,
            "copyto",
            "trash",
            "reveal",
            "quickedit",
            "quickchange",
            "play",
            "toolPopUp",
            kToolbarSeparatorItemIdentifier,
            kToolbarCustomizeItemIdentifier,
            kToolbarFlexibleSpaceItemIdentifier,
            "inspector"};
}

// Builds the tools pop-up or the inspector item and leaves other identifiers to the base class.
// The new action starts disabled and is enabled only when both its label and its tooltip have a
// localized string; otherwise it stays disabled and without text.
QAction* MDIWindowController::toolbar(CustomizableToolbar* toolbar, const QString& identifier, bool willBeInserted)
{
    const bool popUp = identifier == QLatin1String("toolPopUp");
    if (!popUp && identifier != QLatin1String("inspector"))
        return MediaListWindowController::toolbar(toolbar, identifier, willBeInserted);
    const char* labelKey = popUp ? "kToolsKey" : "kInspectorKey";
    const char* toolTipKey = popUp ? "kQuickEditToolTipKey" : "kInspectorToolTipKey";
    QAction* action = nullptr;
    if (popUp) {
        // The tools pop-up shows its own view in the toolbar; its menu form is the tools menu.
        auto* item = new QWidgetAction(toolbar);
        auto* view = new QToolButton(toolbar);
        view->setObjectName(QStringLiteral("menuToolsPopUpView"));
        view->setMenu(_menuTools);
        view->setPopupMode(QToolButton::InstantPopup);
        view->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        view->setIcon(QIcon(ToolIconPath(QStringLiteral("ToolChain"))));
        view->setIconSize(toolbar->iconSize());
        // The action takes ownership of the button here. The button and the action share one menu,
        // which belongs to the window and so outlives a toolbar item that is removed.
        item->setDefaultWidget(view);
        item->setMenu(_menuTools);
        // A guarded pointer to the button made last; it turns null by itself when that button is
        // deleted along with its item.
        _menuToolsPopUpView = view;
        action = item;
        QObject::connect(action, &QAction::triggered, this, [this] { toolBarMenuItemAction(); });
    } else {
        action = new QAction(toolbar);
        action->setIcon(QIcon(QStringLiteral(":/korvane/32x32_Blue_AddFiles.svg")));
        QObject::connect(action, &QAction::triggered, this, [this] { inspectorClicked(); });
    }
    action->setEnabled(false);
    if (HasLocalizedString(QLatin1String(labelKey)) && HasLocalizedString(QLatin1String(toolTipKey))) {
        action->setText(LocalizedString(labelKey));
        action->setToolTip(LocalizedString(toolTipKey));
        action->setEnabled(true);
        if (_menuToolsPopUpView && popUp) {
            _menuToolsPopUpView->setText(action->text());
            _menuToolsPopUpView->setToolTip(action->toolTip());
        }
    }
    // Done after the text is set, since the size hint depends on it; fixing the size earlier could
    // cut the label off.
    if (_menuToolsPopUpView && popUp)
        _menuToolsPopUpView->setFixedSize(_menuToolsPopUpView->sizeHint());
    return action;
}

void MDIWindowController::setupToolbar()
{
    // Repeated calls add no second toolbar, and a call made before the tools menu exists does
    // nothing.
    if (_toolbar || !_menuTools)
        return;
    _toolbar = new CustomizableToolbar(
        QStringLiteral("toolbar"), toolbarAllowedItemIdentifiers(), toolbarDefaultItemIdentifiers(),
        [this](CustomizableToolbar* bar, const QString& identifier) { return toolbar(bar, identifier, true); },
        window());
    if (auto* main = qobject_cast<QMainWindow*>(window()))
        main->addToolBar(Qt::TopToolBarArea, _toolbar);
}

// ---- tools pop-up ----

void MDIWindowController::fillToolsMenu()
{
    int tag = kToolsFirstTag;
    for (const ToolItem& tool : kToolItems) {
        QAction* item = _menuTools->addAction(LocalizedString(tool.titleKey));
        item->setObjectName(QString::fromLatin1(tool.name));
        item->setData(tag);
        // The tag is captured by value, so each item keeps its own number although the variable is
        // counted up right after.
        QObject::connect(item, &QAction::triggered, this, [this, tag] { toolMenuItemClicked(tag); });
        ++tag;
    }
    // Validated each time the menu opens.
    QObject::connect(_menuTools, &QMenu::aboutToShow, this, [this] {
        for (QAction* item : _menuTools->actions())
            item->setEnabled(validateMenuItem(QString(), item->data().toInt()));
    });
}

QString MDIWindowController::toolSourcePath() const
{
    // The path picked in the tree wins even if the first row's file lies deeper. Without one, a
    // first row of "/Music/Album/a.mp3" gives "/Music/Album". With neither a path nor a row the
    // result is empty.
    if (!_listedPath.isEmpty())
        return _listedPath;
    const QVariantList files = getArrayOfObjectsFromColumnIdentifier(MediaListKeys::kFilename, false);
    return files.isEmpty() ? QString() : QFileInfo(files.first().toString()).path();
}

// Turns the tag back into a table index: 250 gives 0, "DataChanger", which gets the folder, and
// 263 gives 13, "MultipleQuickEdit", which gets the files. Tags 266 to 269 belong to the range but
// have no entry, so they end at the index check.
void MDIWindowController::toolMenuItemClicked(int tag)
{
    const int index = tag - kToolsFirstTag;
    // Validated again because performMenuAction() comes here directly, without the menu's
    // aboutToShow having run.
    if (index < 0 || index >= int(std::size(kToolItems)) || !validateMenuItem(QString(), tag))
        return;
    const ToolItem& tool = kToolItems[index];
    QStringList paths;
    if (tool.takesFiles) {
        for (const QVariant& file : getArrayOfObjectsFromColumnIdentifier(MediaListKeys::kFilename, false))
            paths << file.toString();
    } else {
        paths << toolSourcePath();
    }
    OpenToolWindowByName(QString::fromLatin1(tool.name), this, paths);
}

// ---- menus ----

bool MDIWindowController::respondsToMenuAction(const QString& action, int tag) const
{
    // Decided by the tag alone, so the action name plays no part for tags in the tools range.
    return (tag >= kToolsFirstTag && tag <= kToolsLastTag) ||
           MediaListWindowController::respondsToMenuAction(action, tag);
}

void MDIWindowController::performMenuAction(const QString& action, int tag)
{
    if (tag >= kToolsFirstTag && tag <= kToolsLastTag)
        toolMenuItemClicked(tag);
    else
        MediaListWindowController::performMenuAction(action, tag);
}

bool MDIWindowController::validateMenuItem(const QString& action, int tag) const
{
    // The tools need at least one row, even those that work on the folder.
    if (tag >= kToolsFirstTag && tag <= kToolsLastTag)
        return getNumberOfEntries() > 0;
    return MediaListWindowController::validateMenuItem(action, tag);
}
