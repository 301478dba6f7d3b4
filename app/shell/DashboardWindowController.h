// The Dashboard: one button per window of the application; a click opens the window the button
// names, and files or folders dropped on a button open it with those paths. Its frame is saved
// and restored under "Dashboard". It is the home window the application shows when no other is.
#pragma once

#include "app/shell/KorvaneWindowController.h"
#include "app/shell/ToolLauncher.h"

class DashboardWindowController : public KorvaneWindowController, public ToolLauncher
{
  public:
    static std::shared_ptr<DashboardWindowController> make();
    QString className() const override { return QStringLiteral("DashboardWindowController"); }
    QString windowNibName() const override { return QStringLiteral("Dashboard"); }

  protected:
    DashboardWindowController() = default;
    QWidget* makeWindow() override;
    void awakeFromNib() override;
};
