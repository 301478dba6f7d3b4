/*
 * Builds the menu bar of each window from one shared table and routes its items. Closing is
 * handled here, document actions go to the window's document, and the rest goes to the window's
 * controller if it claims the action, otherwise to the application target. isItemEnabled and
 * performItem both walk this route and must keep the same order. An item acts on the window its
 * bar was installed in, not on whichever window is in front.
 */
#include "app/shell/MainMenu.h"

#include "app/shell/Document.h"
#include "app/shell/KorvaneWindowController.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/LocalizedStrings.h"

#include <QAction>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace
{

// A plain pointer that does not keep the target alive. While it is null, items that neither a
// document nor a controller handles are disabled, except closing.
MenuTarget* gApplicationTarget = nullptr;

QList<MainMenuItem>& MenuTable()
{
    // Built on first use and changed in place by addItem. A row holds menu key, title key, tag,
    // action and shortcut; one without a title key becomes a separator. The order of the rows is
    // the order on screen. With createWindow: the tag selects the window to open.
    static QList<MainMenuItem> table = [] {
        const QString app = QStringLiteral("kMenuKorvaneKey");
        const QString file = QStringLiteral("kMenuFileKey");
        const QString windows = QStringLiteral("kMenuWindowsKey");
        const QString tools = QStringLiteral("kMenuToolsKey");
        const QString help = QStringLiteral("kMenuHelpKey");
        const QString create = QStringLiteral("createWindow:");
        return QList<MainMenuItem>{
            {app, QStringLiteral("kMenuAboutKey"), 8, create, {}},
            {app, QStringLiteral("kMenuCheckForUpdatesKey"), 0, QStringLiteral("checkForUpdates:"), {}},
            {app, {}, 0, {}, {}},
            {app, QStringLiteral("kMenuPreferencesKey"), 15, create, QStringLiteral("Ctrl+,")},
            {app, QStringLiteral("kMenuSendFeedbackKey"), 0, QStringLiteral("sendFeedback:"), {}},
            {app, {}, 0, {}, {}},
            {app, QStringLiteral("kMenuQuitKey"), 0, QStringLiteral("terminate:"), QStringLiteral("Ctrl+Q")},
            {file, QStringLiteral("kMenuNewQuickEditKey"), 0, QStringLiteral("newDocument:"), QStringLiteral("Ctrl+N")},
            {file, QStringLiteral("kMenuOpenKey"), 0, QStringLiteral("openDocument:"), QStringLiteral("Ctrl+O")},
            {file, {}, 0, {}, {}},
            {file, QStringLiteral("kMenuSaveTagsKey"), 101, QStringLiteral("saveDocument:"), QStringLiteral("Ctrl+S")},
            {file, QStringLiteral("kMenuRevertTagsKey"), 102, QStringLiteral("revertDocumentToSaved:"), {}},
            {file, QStringLiteral("kMenuPlayFileKey"), 103, QStringLiteral("play:"), {}},
            {file, {}, 0, {}, {}},
            {file, QStringLiteral("kMenuSaveToolSettingsKey"), 399,
             QStringLiteral("savePreferencesObjectForActiveTool:"), {}},
            {file, {}, 0, {}, {}},
            {file, QStringLiteral("kMenuCloseWindowKey"), 0, QStringLiteral("performClose:"), QStringLiteral("Ctrl+W")},
            {windows, QStringLiteral("kMenuMediaListKey"), 4, create, QStringLiteral("Ctrl+L")},
            {windows, QStringLiteral("kMenuMultipleQuickEditKey"), 18, create, QStringLiteral("Ctrl+E")},
            {windows, QStringLiteral("kMenuMultipleQuickEditArtworkKey"), 1, create, {}},
            {windows, QStringLiteral("kMenuMultipleQuickEditLyricsKey"), 2, create, {}},
            {windows, QStringLiteral("kMenuPlayerKey"), 14, create, {}},
            {windows, QStringLiteral("kMenuAlbumBrowserKey"), 21, create, {}},
            {windows, {}, 0, {}, {}},
            {windows, QStringLiteral("kMenuDashboardKey"), 5, create, QStringLiteral("Ctrl+D")},
            {windows, QStringLiteral("kMenuToolbarKey"), 16, create, {}},
            {windows, QStringLiteral("kMenuEventLogKey"), 0, QStringLiteral("showEventLogWindow:"), {}},
            {tools, QStringLiteral("kMenuCatalogCreatorKey"), 3, create, {}},
            {tools, QStringLiteral("kMenuConvertFilenamesKey"), 12, create, {}},
            {tools, QStringLiteral("kMenuDataChangerKey"), 6, create, {}},
            {tools, QStringLiteral("kMenuDataImportExportKey"), 25, create, {}},
            {tools, QStringLiteral("kMenuDataMoverKey"), 23, create, {}},
            {tools, QStringLiteral("kMenuDataRemoverKey"), 28, create, {}},
            {tools, QStringLiteral("kMenuDuplicateFinderKey"), 7, create, {}},
            {tools, QStringLiteral("kMenuFileRenamerKey"), 9, create, {}},
            {tools, QStringLiteral("kMenuFinderKey"), 10, create, QStringLiteral("Ctrl+F")},
            {tools, QStringLiteral("kMenuFindAndReplaceKey"), 11, create, {}},
            {tools, QStringLiteral("kMenuMusicConverterKey"), 29, create, {}},
            {tools, QStringLiteral("kMenuOrganizerKey"), 13, create, {}},
            {tools, QStringLiteral("kMenuTrackNumbererKey"), 19, create, {}},
            {tools, {}, 0, {}, {}},
            {tools, QStringLiteral("kMenuArtworkFoldersIconsKey"), 22, create, {}},
            {tools, QStringLiteral("kMenuArtworkSearchKey"), 20, create, {}},
            {tools, QStringLiteral("kMenuCDDatabaseKey"), 17, create, {}},
            {tools, QStringLiteral("kMenuToolChainKey"), 26, create, {}},
            {help, QStringLiteral("kMenuUserGuideKey"), 0, QStringLiteral("showHelpFile:"), QStringLiteral("F1")},
            {help, QStringLiteral("kMenuQuickTourKey"), 24, create, {}},
        };
    }();
    return table;
}

// The document of a document window (or of a widget inside one), else null.
Document* DocumentOfWindow(QWidget* window)
{
    // Climbs through the parents, so a widget or dialog inside a document window finds the
    // document too. A null window skips the loop and gives null.
    for (QWidget* w = window; w; w = w->parentWidget()) {
        if (auto* documentWindow = qobject_cast<DocumentWindow*>(w))
            return documentWindow->document();
    }
    return nullptr;
}

// These three actions go to a document or nowhere: neither a window's controller nor the
// application target is asked about them.
bool IsDocumentAction(const QString& action)
{
    return action == QLatin1String("saveDocument:") || action == QLatin1String("revertDocumentToSaved:") ||
           action == QLatin1String("play:");
}

} // namespace

QList<MainMenuItem> MainMenu::items()
{
    // Returned by value, so a caller that changes the list leaves the menus as they are.
    return MenuTable();
}

void MainMenu::addItem(const MainMenuItem& item)
{
    QList<MainMenuItem>& table = MenuTable();
    // Ends up one past the last row of the item's menu, which keeps that menu in one block. In the
    // table as first built the first menu fills rows 0 to 6, so its new item goes in at 7, ahead
    // of the File rows. An unknown menu key leaves -1, and the row is appended as a new menu. Bars
    // already installed do not change.
    int insertAt = -1;
    for (int i = 0; i < table.size(); ++i) {
        if (table[i].menu == item.menu)
            insertAt = i + 1;
    }
    if (insertAt < 0)
        table.append(item);
    else
        table.insert(insertAt, item);
}

void MainMenu::setApplicationTarget(MenuTarget* target) { gApplicationTarget = target; }

MenuTarget* MainMenu::applicationTarget() { return gApplicationTarget; }

bool MainMenu::isItemEnabled(QWidget* window, const MainMenuItem& item)
{
    // Closing needs nothing but a window, so it is settled before any document, controller or
    // target is asked.
    if (item.action == QLatin1String("performClose:"))
        return window != nullptr;
    if (IsDocumentAction(item.action)) {
        // Only a document window has tags to save, revert or play.
        Document* document = DocumentOfWindow(window);
        if (!document)
            return false;
        // Save needs an edited document, revert an edited one with a file name, and play starts
        // out false. An edited document without a file name therefore gets true for save and false
        // for revert. The document has the last word and may overrule each of these.
        const bool inherited = item.action != QLatin1String("play:") && document->isDocumentEdited() &&
                               (item.action == QLatin1String("saveDocument:") || !document->fileName().isEmpty());
        return document->validateMenuItem(item.tag, inherited);
    }
    KorvaneWindowController* controller = KorvaneWindowController::controllerForWindow(window);
    // A controller that claims the item decides alone: when it answers false, the application
    // target is not asked instead.
    if (controller && controller->respondsToMenuAction(item.action, item.tag))
        return controller->validateMenuItem(item.action, item.tag);
    if (!gApplicationTarget || !gApplicationTarget->respondsToMenuAction(item.action))
        return false;
    // The target answers for createWindow: as a whole, so each window tag needs this check of its
    // own.
    if (item.action == QLatin1String("createWindow:") && !IsWindowTagAvailable(item.tag))
        return false;
    return gApplicationTarget->validateMenuItem(item.action, item.tag, controller);
}

void MainMenu::performItem(QWidget* window, const MainMenuItem& item)
{
    // The state may have changed since the menu opened, and a shortcut fires without opening it,
    // so the item is checked again. The code below also relies on this check: it ensures a window
    // for performClose: and a document for the document actions.
    if (!isItemEnabled(window, item))
        return;
    if (item.action == QLatin1String("performClose:")) {
        // close() sends a close event, so a document window still gets to ask about unsaved
        // changes.
        window->window()->close();
        return;
    }
    if (IsDocumentAction(item.action)) {
        Document* document = DocumentOfWindow(window);
        if (item.action == QLatin1String("saveDocument:"))
            document->saveDocument(nullptr);
        else if (item.action == QLatin1String("revertDocumentToSaved:"))
            document->revertDocumentToSaved(nullptr);
        else
            document->play();
        return;
    }
    KorvaneWindowController* controller = KorvaneWindowController::controllerForWindow(window);
    // The same test as in isItemEnabled, so the receiver that enabled the item is the one that
    // performs it.
    if (controller && controller->respondsToMenuAction(item.action, item.tag))
        controller->performMenuAction(item.action, item.tag);
    else if (gApplicationTarget)
        gApplicationTarget->performMenuAction(item.action, item.tag, controller);
}

QMenuBar* MainMenu::installMenuBar(QWidget* window)
{
    if (!window)
        return nullptr;
    auto* bar = new QMenuBar(window);
    // Held weakly by the handlers below: once the window is destroyed, a triggered item does
    // nothing.
    QPointer<QWidget> owner(window);
    QMenu* menu = nullptr;
    QString menuKey;
    for (const MainMenuItem& item : std::as_const(MenuTable())) {
        // A menu begins wherever the key differs from the row before, so rows of one menu that
        // stood apart would give two menus with the same title.
        if (!menu || item.menu != menuKey) {
            menuKey = item.menu;
            menu = bar->addMenu(LocalizedString(item.menu));
        }
        if (item.titleKey.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(LocalizedString(item.titleKey));
        // Named by the key and not by the translated title, so findAction works in every language.
        action->setObjectName(item.titleKey);
        if (!item.shortcut.isEmpty())
            action->setShortcut(QKeySequence(item.shortcut));
        // The handlers need their own copy, because addItem can move the table's rows while this
        // bar is still in use.
        const MainMenuItem copy = item;
        QObject::connect(action, &QAction::triggered, bar, [owner, copy]() {
            if (owner)
                MainMenu::performItem(owner, copy);
        });
        // Validated each time its menu opens.
        QObject::connect(menu, &QMenu::aboutToShow, action,
                         [owner, copy, action]() { action->setEnabled(MainMenu::isItemEnabled(owner, copy)); });
    }
    // A plain window takes the bar into its layout, so the layout has to be set before this call.
    // With neither a main window nor a layout, the bar is only a child widget of the window.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    return bar;
}

QAction* MainMenu::findAction(QMenuBar* bar, const QString& titleKey)
{
    // The actions are children of the menus and not of the bar itself, so this relies on findChild
    // searching all levels. An unknown key gives null.
    return bar ? bar->findChild<QAction*>(titleKey) : nullptr;
}
