// Shows the toolkit's dialog records as Qt widgets and runs their modal loops: one QDialog per
// dialog (its objectName the form's name), one widget per item (objectName the item's name).
// Widgets and records are kept in step: update() brings the widgets to the records, and every
// edit, choice and focus change in the widgets goes straight back into the records. runModal
// runs a nested event loop until an item is hit: a button, a pop-up choice, Return or Enter
// (the default item), Escape (the cancel item).
#pragma once

#include "plugin/toolkit/Managers.h"

#include <QDialog>

// The toolkit's events and mouse in the program: the pointer and its button as Qt sees them
// (events reach the dialogs through their widgets, so none are queued here).
class QtEventSource : public ToolboxEventSource
{
  public:
    bool nextEvent(uint16_t mask, EventRecord* event) override;
    bool nextMouseSample() override;
    Point mouse() override;
};

class QtDialogPresenter : public DialogPresenter
{
  public:
    // The name the window of a dialog ID gets (its form's name).
    explicit QtDialogPresenter(std::map<int16_t, QString> windowNames);
    ~QtDialogPresenter() override;
    void show(DialogRef dialog) override;
    void hide(DialogRef dialog) override;
    void update(DialogRef dialog) override;
    DialogItemIndex runModal(DialogRef dialog) override;
    void dispose(DialogRef dialog) override;
    // A message box, modal over the front dialog's window when one shows.
    DialogItemIndex runAlert(AlertType type, const StandardAlertTexts& texts) override;

    // The window showing a dialog (NULL before it is shown).
    static QDialog* WindowOf(DialogRef dialog);

  private:
    QDialog* make(DialogRef dialog);
    std::map<int16_t, QString> names_;
};
