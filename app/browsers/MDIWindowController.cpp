#include "app/browsers/MDIWindowController.h"

#include "ui_MDIWindowController.h"

#include "app/browsers/FileSystemOutline.h"
#include "app/browsers/MediaListPanels.h"
#include "app/shell/ToolLauncher.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/Beep.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"
#include "engine/UserDefaults.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <functional>
#include <map>

namespace
{

const QString kToolbarChangedNotification = QStringLiteral("NSToolbarDidChangeConfiguration toolbar");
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
static_assert(std::size(kToolItems) <= kToolsLastTag - kToolsFirstTag + 1);

// The items both list windows offer: identifier, label key, tool-tip key, image.
struct ToolbarItem {
    const char* identifier;
    const char* labelKey;
    const char* toolTipKey;
    const char* image;
};
constexpr ToolbarItem kToolbarItems[] = {
    {"quickedit", "kQuickEditNameKey", "kQuickEditToolTipKey", "QuickEdit"},
    {"toolPopUp", "kToolsKey", "kQuickEditToolTipKey", nullptr},
    {"quickchange", "kQuickChangeNameKey", "kQuickChangeToolTipKey", "DataChanger"},
    {"copyto", "kCopyToKey", "kCopyToToolTipKey", "DataMover"},
    {"inspector", "kInspectorKey", "kInspectorToolTipKey", "MediaScrubber"},
    {"add-files", "kAddFilesNameKey", "kAddFilesToolTipKey", "MediaScrubber"},
    {"trash", "kTrashNameKey", "kTrashToolTipKey", nullptr},
    {"reveal", "kRevealNameKey", "kRevealToolTipKey", "Finder"},
    {"play", "kPlayNameKey", "kPlayToolTipKey", "Player"},
};

QString ToolbarConfigurationKey()
{
    return QString::fromLatin1(kToolbarConfigurationKeyPrefix) + QString::fromLatin1(kMediaListToolbarIdentifier);
}

} // namespace

std::shared_ptr<MDIWindowController> MDIWindowController::make()
{
    return std::shared_ptr<MDIWindowController>(new MDIWindowController());
}

MDIWindowController::MDIWindowController() = default;

MDIWindowController::~MDIWindowController() = default;

QWidget* MDIWindowController::makeWindow()
{
    auto* window = new QMainWindow(nullptr);
    Ui::MDIWindowController ui;
    ui.setupUi(window);
    // The media list's own window becomes the pane beside the outline.
    QWidget* list = MediaListWindowController::makeWindow();
    list->setWindowFlags(Qt::Widget);
    list->layout()->setContentsMargins(0, 0, 0, 0);
    ui.mediaListPane->layout()->addWidget(list);
    window->setWindowTitle(list->windowTitle());
    window->resize(1100, 560);
    ui.splitter->setStretchFactor(0, 0);
    ui.splitter->setStretchFactor(1, 1);
    ui.splitter->setSizes({220, 880});
    return window;
}

void MDIWindowController::awakeFromNib()
{
    MediaListWindowController::awakeFromNib();
    _outlineViewFileSystem = outlet<OutlineViewFileSystemView>("outlineViewFileSystem");
    _toolbar = outlet<QToolBar>("toolbar");

    // Every column of the outline gets the metal header, titled as before.
    auto* header = new iTableColumnHeaderCell(_outlineViewFileSystem);
    const QStringList titles = _outlineViewFileSystem->property("headerTitles").toStringList();
    for (int column = 0; column < titles.size(); ++column)
        header->initTextCell(column, titles[column]);
    _outlineViewFileSystem->setHeader(header);
    _outlineViewFileSystem->setOverlayText(QString::fromLatin1(kOverlayText));

    _outlineViewFileSystemDataSource = new OutlineViewFileSystemDataSource(this);
    _outlineViewFileSystem->setModel(_outlineViewFileSystemDataSource);
    _outlineViewFileSystem->setSelectionMode(QAbstractItemView::SingleSelection);
    _outlineViewFileSystem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    header->setStretchLastSection(true);
    QObject::connect(_outlineViewFileSystem->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection& selected) {
                         for (const QModelIndex& index : selected.indexes())
                             outlineView(OutlineViewFileSystemDataSource::itemForIndex(index));
                         outlineViewSelectionDidChange();
                     });
    QObject::connect(
        _outlineViewFileSystem, &OutlineViewFileSystemView::selectedRowClicked, this,
        [this](const QModelIndex& index) { outlineView(OutlineViewFileSystemDataSource::itemForIndex(index)); });

    _menuTools = new QMenu(window());
    _menuTools->setObjectName(QStringLiteral("menuTools"));
    fillToolsMenu();
    setupToolbar();
    NotificationCenter::defaultCenter()->addObserver(
        this, kToolbarChangedNotification, nullptr,
        [this](const QString&, QObject*, const QVariantMap&) { setupToolbar(); });
}

// ---- outline ----

bool MDIWindowController::outlineView(FileSystemItem* item)
{
    if (!item)
        return true;
    removeAllRowsKeepingListing();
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

QStringList MDIWindowController::toolbarItemIdentifiers()
{
    const QVariantMap saved = NSUserDefaultsExtensions::dictionaryForKey(ToolbarConfigurationKey());
    const QVariant identifiers = saved.value(QString::fromLatin1(kToolbarItemIdentifiersKey));
    if (identifiers.typeId() != QMetaType::QVariantList && identifiers.typeId() != QMetaType::QStringList)
        return toolbarDefaultItemIdentifiers();
    return identifiers.toStringList();
}

void MDIWindowController::setToolbarItemIdentifiers(const QStringList& identifiers)
{
    QVariantMap saved = NSUserDefaultsExtensions::dictionaryForKey(ToolbarConfigurationKey());
    QVariantList list;
    for (const QString& identifier : identifiers)
        list << identifier;
    saved.insert(QString::fromLatin1(kToolbarItemIdentifiersKey), list);
    NSUserDefaultsExtensions::setObject(saved, ToolbarConfigurationKey());
    NotificationCenter::defaultCenter()->postNotificationName(kToolbarChangedNotification);
}

QAction* MDIWindowController::toolbar(QToolBar* toolbar, const QString& identifier, bool)
{
    const ToolbarItem* found = nullptr;
    for (const ToolbarItem& item : kToolbarItems) {
        if (identifier == QLatin1String(item.identifier)) {
            found = &item;
            break;
        }
    }
    if (!found)
        return nullptr;
    const QString id = QString::fromLatin1(found->identifier);
    QAction* action = nullptr;
    if (id == QLatin1String("toolPopUp")) {
        // The tools pop-up shows its own view in the toolbar; its menu form is the tools menu.
        auto* popUp = new QWidgetAction(toolbar);
        auto* view = new QToolButton(toolbar);
        view->setObjectName(QStringLiteral("menuToolsPopUpView"));
        view->setMenu(_menuTools);
        view->setPopupMode(QToolButton::InstantPopup);
        view->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        view->setIcon(QIcon(ToolIconPath(QStringLiteral("ToolChain"))));
        view->setIconSize(toolbar->iconSize());
        view->adjustSize();
        view->setFixedSize(view->sizeHint());
        popUp->setDefaultWidget(view);
        popUp->setMenu(_menuTools);
        _menuToolsPopUpView = view;
        action = popUp;
    } else {
        action = new QAction(toolbar);
        if (found->image)
            action->setIcon(QIcon(ToolIconPath(QString::fromLatin1(found->image))));
        else
            action->setIcon(toolbar->style()->standardIcon(QStyle::SP_TrashIcon));
    }
    action->setObjectName(id);
    action->setEnabled(false);
    const QString label = LocalizedString(found->labelKey);
    const QString toolTip = LocalizedString(found->toolTipKey);
    if (HasLocalizedString(QString::fromLatin1(found->labelKey)) &&
        HasLocalizedString(QString::fromLatin1(found->toolTipKey))) {
        action->setText(label);
        action->setToolTip(toolTip);
        action->setEnabled(true);
        if (auto* popUp = qobject_cast<QWidgetAction*>(action)) {
            if (auto* view = qobject_cast<QToolButton*>(popUp->defaultWidget())) {
                view->setText(label);
                view->setToolTip(toolTip);
                view->setFixedSize(view->sizeHint());
            }
        }
    }
    const std::map<QString, std::function<void()>> actions = {
        {"quickedit", [this] { openInQuickEditButtonClicked(); }},
        {"toolPopUp", [this] { toolBarMenuItemAction(); }},
        {"quickchange", [this] { doQuickChangeButtonClicked(); }},
        {"copyto", [this] { copyToButtonClicked(); }},
        {"inspector", [this] { inspectorClicked(); }},
        {"add-files", [this] { addFilesButtonClicked(); }},
        {"trash", [this] { moveToTrashButtonClicked(); }},
        {"reveal", [this] { revealInFinderButtonClicked(); }},
        {"play", [this] { play(); }},
    };
    QObject::connect(action, &QAction::triggered, this, actions.at(id));
    return action;
}

void MDIWindowController::setupToolbar()
{
    if (!_toolbar)
        return;
    const QList<QAction*> old = _toolbar->actions();
    _toolbar->clear();
    qDeleteAll(old);
    for (const QString& identifier : toolbarItemIdentifiers()) {
        if (identifier == QLatin1String(kToolbarSeparatorItemIdentifier)) {
            _toolbar->addSeparator();
        } else if (identifier == QLatin1String(kToolbarFlexibleSpaceItemIdentifier) ||
                   identifier == QLatin1String(kToolbarSpaceItemIdentifier)) {
            auto* space = new QWidget(_toolbar);
            if (identifier == QLatin1String(kToolbarFlexibleSpaceItemIdentifier))
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                space->setFixedWidth(16);
            _toolbar->addWidget(space);
        } else if (identifier == QLatin1String(kToolbarCustomizeItemIdentifier)) {
            QAction* customize = _toolbar->addAction(LocalizedString("kCustomizeToolbarKey"));
            customize->setObjectName(QString::fromLatin1(kToolbarCustomizeItemIdentifier));
            customize->setIcon(_toolbar->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
            QObject::connect(customize, &QAction::triggered, this, [this] { runToolbarCustomizationPalette(); });
        } else if (QAction* item = toolbar(_toolbar, identifier, true)) {
            _toolbar->addAction(item);
        }
    }
}

QDialog* MDIWindowController::runToolbarCustomizationPalette()
{
    auto* palette = new QDialog(window());
    palette->setObjectName(QStringLiteral("toolbarCustomizationPalette"));
    palette->setWindowTitle(LocalizedString("kCustomizeToolbarKey"));
    palette->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(palette);
    auto* items = new QListWidget(palette);
    items->setObjectName(QStringLiteral("toolbarItems"));
    const QStringList shown = toolbarItemIdentifiers();
    for (const ToolbarItem& item : kToolbarItems) {
        const QString identifier = QString::fromLatin1(item.identifier);
        if (!toolbarAllowedItemIdentifiers().contains(identifier))
            continue;
        auto* row = new QListWidgetItem(LocalizedString(item.labelKey), items);
        row->setData(Qt::UserRole, identifier);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(shown.contains(identifier) ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(items);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, palette);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, palette, &QDialog::reject);
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, palette, [palette] {
        setToolbarItemIdentifiers(toolbarDefaultItemIdentifiers());
        palette->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, palette, [palette, items, shown] {
        QStringList chosen = shown;
        for (int index = 0; index < items->count(); ++index) {
            const QString identifier = items->item(index)->data(Qt::UserRole).toString();
            if (items->item(index)->checkState() != Qt::Checked)
                chosen.removeAll(identifier);
            else if (!chosen.contains(identifier))
                chosen << identifier;
        }
        setToolbarItemIdentifiers(chosen);
        palette->accept();
    });
    palette->setWindowModality(Qt::WindowModal);
    palette->open();
    return palette;
}

// ---- tools pop-up ----

void MDIWindowController::fillToolsMenu()
{
    int tag = kToolsFirstTag;
    for (const ToolItem& tool : kToolItems) {
        QAction* item = _menuTools->addAction(LocalizedString(tool.titleKey));
        item->setObjectName(QString::fromLatin1(tool.name));
        item->setData(tag);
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
    if (!_listedPath.isEmpty())
        return _listedPath;
    const QVariantList files = getArrayOfObjectsFromColumnIdentifier(MediaListKeys::kFilename, false);
    return files.isEmpty() ? QString() : QFileInfo(files.first().toString()).path();
}

void MDIWindowController::toolMenuItemClicked(int tag)
{
    const int index = tag - kToolsFirstTag;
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
    if (tag >= kToolsFirstTag && tag <= kToolsLastTag)
        return getNumberOfEntries() > 0;
    return MediaListWindowController::validateMenuItem(action, tag);
}
