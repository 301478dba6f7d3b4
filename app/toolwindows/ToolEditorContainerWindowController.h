// ToolEditorContainerWindowController: the modal dialog that hosts one tool settings editor. It
// shows the tool's icon and name above the editor's view and OK and Cancel below it, sizes itself
// to the view, loads the given settings (or the defaults) into the editor and, after OK, hands
// back the settings the editor builds from its controls.
//
//   auto container = ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(
//       editor, rowPreferences);
//   if (container && container->runModal() == 1)
//       rowPreferences = container->mediaFileToolPreferences();
//
// The settings given at creation are never changed. runModal goes through the modal runner:
// QDialog::exec in the program; tests install one that sets controls and presses a button
// without a modal loop. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui
{
class ToolEditorContainerWindowController;
}

class ExpressionDesignerWindowController;
class MediaFileToolPreferences;
class ToolPreferencesEditorViewController;
class QLabel;
class QPushButton;

class ToolEditorContainerWindowController : public QDialog
{
  public:
    // Runs the dialog until a button or the close box ends it (the code is read from modalCode).
    using ModalRunner = std::function<void(ToolEditorContainerWindowController& container)>;

    // The container holding the editor's view and showing the settings (the defaults when
    // none); null when the editor's view cannot be made.
    static std::shared_ptr<ToolEditorContainerWindowController> toolEditorContainerWindowControllerWithToolView(
        const std::shared_ptr<ToolPreferencesEditorViewController>& editor,
        const std::shared_ptr<MediaFileToolPreferences>& preferences);
    ~ToolEditorContainerWindowController() override;
    QString className() const { return QStringLiteral("ToolEditorContainerWindowController"); }
    QString windowNibName() const { return QStringLiteral("ToolEditorContainerWindowController"); }

    // Runs the dialog through the modal runner, hides it and answers 1 after OK, -1 after Cancel
    // or closing.
    int runModal();
    // Replaces the program's modal runner (an empty one restores QDialog::exec).
    static void setModalRunner(ModalRunner runner);

    // Loads settings into the editor.
    void setMediaFileToolPreferences(const std::shared_ptr<MediaFileToolPreferences>& preferences);
    // New settings built from the editor's controls (null once the editor has been let go).
    std::shared_ptr<MediaFileToolPreferences> mediaFileToolPreferences() const;

    // Puts the editor's view in and sizes the dialog to it: the top-left corner stays, the size
    // changes by the view's size minus the placeholder's; that size becomes the minimum, and the
    // maximum too when the editor's maximum has width 0. False without an editor or a view.
    bool addToolPreferencesView(const std::shared_ptr<ToolPreferencesEditorViewController>& editor);
    // Empties the status line and answers the editor's check.
    bool isToolSetupValid();

    // The buttons' actions: end the modal run with 1 and -1.
    void buttonClickedOK();
    void buttonClickedCancel();
    // The code the run ended with (-1 until OK).
    int modalCode() const { return _modalCode; }

    // A new expression designer as a sheet on this dialog, starting empty; its end is
    // expressionDesignerDone, which lets it go (the expression is not used).
    void expressionDesignerButtonClicked();
    void expressionDesignerDone(ExpressionDesignerWindowController* designer, const QString& expression);
    void expressionSampleChanged() {}

    ToolPreferencesEditorViewController* toolPreferencesEditorViewController() const { return _editor.get(); }
    QWidget* toolView() const;
    QLabel* statusField() const;
    QLabel* toolNameField() const;
    QLabel* toolIconView() const;
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;

    // The image of an editor's toolIconName (null for a name the application has no image for).
    static QPixmap toolIconImage(const QString& iconName);

  protected:
    ToolEditorContainerWindowController();
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void reject() override;

  private:
    // Grows the dialog to what its controls need, once their sizes are known.
    void growToFitControls();
    void stopModal(int code);
    void windowWillClose();

    std::unique_ptr<Ui::ToolEditorContainerWindowController> _ui;
    std::shared_ptr<ToolPreferencesEditorViewController> _editor;
    std::shared_ptr<ExpressionDesignerWindowController> _designer;
    int _modalCode = -1;
};
