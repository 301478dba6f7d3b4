/*
 * Builds the Dashboard window from its Qt Designer form and connects its tool buttons.
 */
#include "app/shell/DashboardWindowController.h"

#include "ui_Dashboard.h"

std::shared_ptr<DashboardWindowController> DashboardWindowController::make()
{
    return std::shared_ptr<DashboardWindowController>(new DashboardWindowController);
}

QWidget* DashboardWindowController::makeWindow()
{
    auto* window = new QWidget;
    // Needed only during set-up; the widgets it creates belong to the window.
    Ui::Dashboard form;
    form.setupUi(window);
    return window;
}

void DashboardWindowController::awakeFromNib()
{
    KorvaneWindowController::awakeFromNib();
    connectToolButtons(this, window());
}
