// The base of the application's main windows (media list windows, multi-file Quick Edit, player,
// Dashboard, tool bar and every tool window).
//
// Life cycle: an opener makes the controller (through its static factory) and shows it;
// showWindow puts the controller into a process-wide set, so that it lives on after the opener
// has let go of it; when its window closes, windowWillClose takes it out of the set on the next
// turn of the event loop, and the controller is freed (unless someone else still holds it).
// Subclasses that override windowWillClose do their own work first, then call the base's.
//
// Frames: the window's frame is saved under its windowNibName ("NSWindow Frame <name>" in the
// user defaults) when the controller is freed, and restored from there by awakeFromNib; a window
// with no saved frame keeps the frame its layout gives it. Subclasses that override awakeFromNib
// call the base's first.
//
// Menus: the application menu sends an item to the controller of the window it belongs to when
// that controller answers respondsToMenuAction; subclasses add their items that way.
#pragma once

#include "desktop/WindowController.h"

#include <QString>

#include <memory>

class KorvaneWindowController : public WindowController
{
  public:
    ~KorvaneWindowController() override;
    QString className() const override { return QStringLiteral("KorvaneWindowController"); }

    // Shows the window and keeps the controller alive until the window closes.
    void showWindow(QObject* sender) override;
    // Lets go of the controller on the next turn of the event loop.
    void windowWillClose() override;

    // Menu items the window itself handles (an action name such as "createWindow:" and the
    // item's tag). The base handles none.
    virtual bool respondsToMenuAction(const QString& action, int tag) const;
    virtual void performMenuAction(const QString& action, int tag);
    // Whether an item the window handles is enabled; the base enables them all.
    virtual bool validateMenuItem(const QString& action, int tag) const;

    // The controller of a window made by a KorvaneWindowController (null for other windows).
    static KorvaneWindowController* controllerForWindow(const QWidget* window);
    // How many controllers the process-wide set holds (windows shown and not yet closed).
    static int openControllerCount();
    // Takes every controller out of the set at once (at quit, after the windows closed).
    static void releaseAllControllers();

  protected:
    KorvaneWindowController();
    // Names the window's frame after windowNibName and restores the saved frame.
    void awakeFromNib() override;

  private:
    QString _frameName; // the name the frame was restored from, and is saved under
};
