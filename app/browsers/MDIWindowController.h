// The media list window with a folder tree beside its table. The user drops a folder on the tree
// and browses it there; selecting a folder (or a file) in the tree lists its media files in the
// table, which then works exactly as the media list window's. Its toolbar adds an inspector
// toggle and a tools pop-up whose tools open on the listed files or folder.
//
// It shares the media list window's saved column layout ("scrubber_autosave") and toolbar
// configuration (the toolbar named "toolbar"); items that window does not know give none there.
//
// It is opened only by the "MDI" opener, always empty, and is never a tool's results window.
//
// GUI thread only.
#pragma once

#include "app/browsers/MediaListWindowController.h"

#include <QPointer>
#include <QToolButton>

class FileSystemItem;
class OutlineViewFileSystemDataSource;
class OutlineViewFileSystemView;
class QAction;
class QMenu;

class MDIWindowController : public MediaListWindowController
{
  public:
    static std::shared_ptr<MDIWindowController> make();
    ~MDIWindowController() override;

    QString className() const override { return QStringLiteral("MDIWindowController"); }
    QString windowNibName() const override { return QStringLiteral("MDIWindowController"); }

    OutlineViewFileSystemView* outlineViewFileSystem() const { return _outlineViewFileSystem; }
    OutlineViewFileSystemDataSource* outlineViewFileSystemDataSource() const
    {
        return _outlineViewFileSystemDataSource;
    }

    // The outline's delegate: empties the table and lists the item's path (a beep instead while
    // a listing runs, which goes on); every item may be selected.
    bool outlineView(FileSystemItem* item);
    void outlineViewSelectionDidChange() {}

    // The inspector item: hides a visible inspector, else shows it.
    void inspectorClicked();
    // The tools item itself does nothing: its menu's items carry their own actions.
    void toolBarMenuItemAction() {}

    // ---- toolbar ----
    // The media list window's lists with the tools pop-up and the inspector item.
    static QStringList toolbarAllowedItemIdentifiers();
    static QStringList toolbarDefaultItemIdentifiers();
    // A new item for the identifier: the window's own two, else the media list window's; null
    // for an identifier neither knows.
    QAction* toolbar(CustomizableToolbar* toolbar, const QString& identifier, bool willBeInserted);
    void setupToolbar() override;

    // ---- tools pop-up ----
    QMenu* menuTools() const { return _menuTools; }
    QToolButton* menuToolsPopUpView() const { return _menuToolsPopUpView; }
    // Opens the tool of the menu item's tag on the listed files (or the listed folder).
    void toolMenuItemClicked(int tag);
    // The folder the tools work on: the path last listed from the tree, else the folder of the
    // first row's file.
    QString toolSourcePath() const;

    bool respondsToMenuAction(const QString& action, int tag) const override;
    void performMenuAction(const QString& action, int tag) override;
    bool validateMenuItem(const QString& action, int tag) const override;

  protected:
    MDIWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    void fillToolsMenu();

    OutlineViewFileSystemView* _outlineViewFileSystem = nullptr;
    OutlineViewFileSystemDataSource* _outlineViewFileSystemDataSource = nullptr;
    QMenu* _menuTools = nullptr;
    QPointer<QToolButton> _menuToolsPopUpView;
    QString _listedPath;
};
