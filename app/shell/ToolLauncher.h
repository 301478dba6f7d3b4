// What the Dashboard and the floating tool bar share: buttons that open the window named by their
// "title" property (a name OpenToolWindowByName knows), by a click or by dropping files or folders
// on them, and a help button.
#pragma once

#include "desktop/FilesDroppedDelegate.h"

#include <QString>

class QObject;
class QWidget;

class ToolLauncher : public FilesDroppedDelegate
{
  public:
    // OpenToolWindowByName with the sender's title, the sender and no paths.
    void toolButtonClicked(QObject* sender);
    // OpenToolWindowByName with the drop target's title, the target and the dropped paths.
    void filesDropped(QObject* sender, const QStringList& paths) override;
    void helpButtonClicked();

  protected:
    // Gives every button below `root` that has a title its icon and tool tip and connects it
    // (clicks and drops); the button named "helpButton" opens the user guide.
    void connectToolButtons(QObject* context, QWidget* root);
};

// The resource path of a tool's icon and the string-table key of its tool tip.
QString ToolIconPath(const QString& title);
QString ToolTipKey(const QString& title);
