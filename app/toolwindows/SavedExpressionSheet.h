// What the expression designer and the regular-expression editor share: a window-modal dialog
// on the opener's window (shown with open(), the controller alive until OK or Cancel), a
// RegularExpressionPopUpButton of named expressions, and the name and delete panels (child
// dialogs) through which the user saves the current expression under a name or deletes saved
// ones.
//
// A name is refused (beep, the name panel stays open) when it is empty, shown in the pop-up, or
// the title of any built-in expression, so that a saved item is never hidden behind a built-in
// one in some pop-up.
#pragma once

#include "app/toolwindows/RegularExpressionPopUpButton.h"
#include "desktop/WindowController.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

class SavedExpressionSheet : public WindowController
{
  public:
    ~SavedExpressionSheet() override;

    // Shows the name panel.
    void buttonSaveClicked();
    // Shows the delete panel listing the saved expressions (nothing without any).
    void buttonDeleteClicked();
    // Deletes the expression chosen in the delete panel and hides the panel.
    void panelExpressionDeleteButtonDeleteClicked();
    // Saves the current expression under the typed name, or beeps.
    void namePanelButtonOKClicked();

    RegularExpressionPopUpButton* expressionPopUp() const { return _popUp; }
    QPushButton* deleteButton() const { return _buttonDelete; }
    QDialog* namePanel() const { return _panelExpressionName; }
    QLineEdit* namePanelField() const { return _panelExpressionName_textFieldName; }
    QDialog* deletePanel() const { return _panelExpressionDelete; }
    QComboBox* deletePanelPopUp() const { return _panelExpressionDelete_popUpName; }
    // Whether the sheet is up.
    bool isRunning() const { return _self != nullptr; }

  protected:
    SavedExpressionSheet() = default;

    // From the subclass's awakeFromNib: the outlets of the shared part; the panels are made here.
    void setUpSavedExpressions(RegularExpressionPopUpButton* popUp, QPushButton* save, QPushButton* remove);
    // Adds the current expression to the pop-up as a user item titled `name`.
    virtual void addUserExpression(const QString& name) = 0;
    void updateDeleteButton();

    // Shows the dialog on `parent` and keeps the controller alive; false without a parent.
    bool beginSheet(QWidget* parent);
    // Hides the dialog and lets go of the controller on the next turn of the event loop.
    void endSheet();

  private:
    QPointer<RegularExpressionPopUpButton> _popUp;
    QPointer<QPushButton> _buttonDelete;
    QPointer<QDialog> _panelExpressionName;
    QPointer<QLineEdit> _panelExpressionName_textFieldName;
    QPointer<QDialog> _panelExpressionDelete;
    QPointer<QComboBox> _panelExpressionDelete_popUpName;
    std::shared_ptr<WindowController> _self;
};
