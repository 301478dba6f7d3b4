// The application menu. There is no screen-wide menu bar here, so every main window (and the
// event log) carries the same QMenuBar, built from one table of items: the menu it sits in, the
// key of its title in the string table, its tag, its action name and its shortcut ("Ctrl+..." for
// the old Command key).
//
// An item goes to the controller of the window whose bar it is on when that controller answers
// respondsToMenuAction (and is enabled by its validateMenuItem), else to the application target
// (the AppDelegate), else it is disabled. "createWindow:" items whose window cannot be made yet
// are disabled. Windows add their own items with addItem (for instance the media list window's
// tags 100, 103 and 201).
#pragma once

#include <QList>
#include <QString>

class KorvaneWindowController;
class QAction;
class QMenuBar;
class QWidget;

class MenuTarget
{
  public:
    virtual ~MenuTarget() = default;
    virtual bool respondsToMenuAction(const QString& action) const = 0;
    // `mainWindowController`: the controller of the window the menu belongs to, or null.
    virtual void performMenuAction(const QString& action, int tag, KorvaneWindowController* mainWindowController) = 0;
    virtual bool validateMenuItem(const QString& action, int tag, KorvaneWindowController* mainWindowController) const
    {
        (void)action, (void)tag, (void)mainWindowController;
        return true;
    }
};

struct MainMenuItem {
    QString menu;     // the title key of the menu ("kMenuFileKey", ...)
    QString titleKey; // the title key of the item; empty: a separator
    int tag = 0;
    QString action;   // "createWindow:", "checkForUpdates:", ...
    QString shortcut; // QKeySequence text, may be empty
};

class MainMenu
{
  public:
    // The table, in menu order.
    static QList<MainMenuItem> items();
    // Appends an item to its menu (a new menu goes last). Bars made afterwards show it.
    static void addItem(const MainMenuItem& item);

    // The target of items the window does not handle (not owned; null disables them).
    static void setApplicationTarget(MenuTarget* target);
    static MenuTarget* applicationTarget();

    // Builds the menu bar on the window (as its layout's menu bar, or a QMainWindow's).
    static QMenuBar* installMenuBar(QWidget* window);

    // Whether the item is enabled on that window, and what choosing it does.
    static bool isItemEnabled(QWidget* window, const MainMenuItem& item);
    static void performItem(QWidget* window, const MainMenuItem& item);

    // The action of a bar for the item with that title key (tests).
    static QAction* findAction(QMenuBar* bar, const QString& titleKey);
};
