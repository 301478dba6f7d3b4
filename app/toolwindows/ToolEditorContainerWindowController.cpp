/*
 * Hosts one settings editor's view in a modal dialog and turns the way the dialog ends into 1 or
 * -1. The factory puts the view in first and loads the settings after it, because loading goes
 * through the stored editor. The OK, Cancel, Escape and close paths all meet in stopModal, which
 * records the code that runModal reports. Once shown, the dialog may grow again, since controls
 * can need more room than the editor's view had when it was added. Closing the window lets the
 * editor go, and from then on no settings can be read back.
 */
#include "app/toolwindows/ToolEditorContainerWindowController.h"

#include "ui_ToolEditorContainerWindowController.h"

#include "app/shell/ToolLauncher.h"
#include "app/toolwindows/ExpressionDesignerWindowController.h"
#include "app/toolwindows/ToolPreferencesEditorViewController.h"
#include "desktop/Beep.h"
#include "engine/MediaFileToolPreferences.h"

#include <QCloseEvent>
#include <QLayout>
#include <QTimer>

namespace
{

// One runner for the whole process, shared by every container; it starts empty, which runModal
// takes as a call for exec().
ToolEditorContainerWindowController::ModalRunner& InstalledModalRunner()
{
    static ToolEditorContainerWindowController::ModalRunner runner;
    return runner;
}

// Lays the widget's children out at its current size, shown or not, so that their sizes can be
// read at once.
void LayOutNow(QWidget* widget)
{
    // Activating the layout and giving it the widget's rectangle places the children without
    // waiting for a show or resize event. A widget without a layout is left as it is.
    if (QLayout* layout = widget->layout()) {
        layout->activate();
        layout->setGeometry(widget->rect());
    }
}

} // namespace

std::shared_ptr<ToolEditorContainerWindowController>
ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(
    const std::shared_ptr<ToolPreferencesEditorViewController>& editor,
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    std::shared_ptr<ToolEditorContainerWindowController> container(new ToolEditorContainerWindowController);
    // This must come before setMediaFileToolPreferences, which does nothing while no editor is
    // stored. On failure the half-built dialog is dropped with its shared pointer.
    if (!container->addToolPreferencesView(editor))
        return nullptr;
    container->setSizeGripEnabled(editor->allowResize());
    container->_ui->textFieldToolName->setText(editor->toolName());
    container->setMediaFileToolPreferences(preferences ? preferences
                                                       : MediaFileToolPreferences::mediaFileToolPreferences());
    return container;
}

ToolEditorContainerWindowController::ToolEditorContainerWindowController()
    : _ui(std::make_unique<Ui::ToolEditorContainerWindowController>())
{
    _ui->setupUi(this);
    connect(_ui->buttonOK, &QPushButton::clicked, this, [this] { buttonClickedOK(); });
    connect(_ui->buttonCancel, &QPushButton::clicked, this, [this] { buttonClickedCancel(); });
}

ToolEditorContainerWindowController::~ToolEditorContainerWindowController() = default;

void ToolEditorContainerWindowController::setModalRunner(ModalRunner runner)
{
    InstalledModalRunner() = std::move(runner);
}

int ToolEditorContainerWindowController::runModal()
{
    // Reset for each run, so a runner that returns without pressing a button counts as a cancel
    // and an earlier OK cannot leak into this run.
    _modalCode = -1;
    if (const ModalRunner& runner = InstalledModalRunner())
        runner(*this);
    else
        exec();
    // An installed runner may return without ending the dialog, so it is hidden here in either
    // case.
    hide();
    return _modalCode == 1 ? 1 : -1;
}

// Records the code before done() ends the dialog, so the value is in place when exec() returns.
// runModal reads _modalCode and ignores the result of exec().
void ToolEditorContainerWindowController::stopModal(int code)
{
    _modalCode = code;
    done(code);
}

void ToolEditorContainerWindowController::buttonClickedOK()
{
    stopModal(1);
}

void ToolEditorContainerWindowController::buttonClickedCancel()
{
    stopModal(-1);
}

// QDialog calls this for Escape. Sending it through Cancel sets _modalCode as the button does;
// stopModal then uses done(), not reject(), so there is no recursion.
void ToolEditorContainerWindowController::reject()
{
    buttonClickedCancel();
}

// The base class handles the event first; the zero timer then puts the growth off until control is
// back in the event loop. With the dialog as the timer's context, the call is dropped if the
// dialog is destroyed before that.
bool ToolEditorContainerWindowController::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // The pop-ups take their contents' width as they are shown: the sizes are known after that.
    if (event->type() == QEvent::Show)
        QTimer::singleShot(0, this, [this] { growToFitControls(); });
    return handled;
}

void ToolEditorContainerWindowController::growToFitControls()
{
    // Never smaller than the controls need once they have their style's sizes (fonts and scales
    // differ from the sizes the editors name): squeezed, the rows of a form would be laid over
    // one another.
    QWidget* host = _ui ? _ui->toolView : nullptr;
    if (!host)
        return;
    // The layouts work their sizes out again, with the pop-ups' new widths.
    for (QLayout* inner : findChildren<QLayout*>())
        inner->invalidate();
    // Adds only what the host lacks, each direction on its own. With a dialog of 500x400, a host
    // of 300x200 and a hint of 340x180, the difference is (40, -20), cut to (40, 0), so 540x400 is
    // needed.
    const QSize needed = size() + (host->minimumSizeHint() - host->size()).expandedTo(QSize(0, 0));
    if (needed.width() <= minimumWidth() && needed.height() <= minimumHeight())
        return;
    const QSize least = minimumSize().expandedTo(needed);
    // The maximum is raised first: a fixed-size dialog has its maximum at the old size, and
    // resize() would be held to it.
    setMaximumSize(maximumSize().expandedTo(least));
    setMinimumSize(least);
    resize(size().expandedTo(least));
}

// Ends the run as a cancel before the editor is released, so after closing
// mediaFileToolPreferences() gives null.
void ToolEditorContainerWindowController::closeEvent(QCloseEvent* event)
{
    stopModal(-1);
    windowWillClose();
    event->accept();
}

void ToolEditorContainerWindowController::windowWillClose()
{
    _editor.reset();
}

void ToolEditorContainerWindowController::setMediaFileToolPreferences(
    const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    if (_editor)
        _editor->loadMediaFileToolPreferencesIntoUI(preferences);
}

std::shared_ptr<MediaFileToolPreferences> ToolEditorContainerWindowController::mediaFileToolPreferences() const
{
    return _editor ? _editor->getMediaFileToolPreferencesObjectForUI() : nullptr;
}

bool ToolEditorContainerWindowController::addToolPreferencesView(
    const std::shared_ptr<ToolPreferencesEditorViewController>& editor)
{
    if (!editor)
        return false;
    // The view has to exist before its size is asked for below. A failure returns before _editor
    // is set, so the container stays without an editor.
    if (!editor->loadNib()) {
        SystemLog(QStringLiteral("addToolPreferencesView failed to load tool view: %1").arg(editor->className()));
        return false;
    }
    _ui->imageViewToolIcon->setPixmap(toolIconImage(editor->toolIconName()));

    // The placeholder has its real size only after a layout pass, and the frame is worked out from
    // that size.
    LayOutNow(this);
    const QSize placeholder = _ui->toolView->size();
    const QSize wanted = editor->getDefaultSize();
    // Everything around the placeholder keeps its space. A dialog of 480x360 with a placeholder of
    // 440x240 and a view of 500x300 becomes 540x420.
    const QSize frame = size() + (wanted - placeholder);
    setMinimumSize(frame);
    if (editor->getFullViewMaximumSize().width() == 0)
        setMaximumSize(frame);

    QWidget* view = editor->view();
    // Adding the view to the layout gives it a parent inside the dialog, which from then on
    // deletes it; the editor's destructor leaves a view with a parent alone.
    _ui->toolView->layout()->addWidget(view);
    resize(frame); // the top-left corner stays where it is
    LayOutNow(this);
    _editor = editor;
    return true;
}

bool ToolEditorContainerWindowController::isToolSetupValid()
{
    _ui->textFieldStatus->clear();
    return _editor && _editor->isToolSetupValid();
}

void ToolEditorContainerWindowController::expressionDesignerButtonClicked()
{
    // A second click while a designer is running is ignored; one that has ended but is still held
    // is replaced.
    if (_designer && _designer->isRunning())
        return;
    _designer = ExpressionDesignerWindowController::make();
    _designer->beginSheetModalForWindow(
        this, QString(), this, [this](ExpressionDesignerWindowController* designer, const QString& expression) {
            expressionDesignerDone(designer, expression);
        });
}

void ToolEditorContainerWindowController::expressionDesignerDone(ExpressionDesignerWindowController*, const QString&)
{
    _designer.reset();
}

QPixmap ToolEditorContainerWindowController::toolIconImage(const QString& iconName)
{
    // The editors' image names and the tool icons that picture them.
    static const struct {
        const char* name;
        const char* toolIcon;
    } images[] = {
        {"Icon_Renamer", "FileRenamer"},
        {"Icon_Cataloger", "Catalog"},
        {"Icon_Plug", "MediaConverter"},
        {"Icon_DataChanger", "DataChanger"},
        {"64x64_Blue_ArtworkIconsFolders", "ArtworkFoldersIconsAndMore"},
    };
    for (const auto& image : images)
        if (iconName == QLatin1String(image.name))
            return QPixmap(ToolIconPath(QString::fromLatin1(image.toolIcon)));
    return QPixmap();
}

QWidget* ToolEditorContainerWindowController::toolView() const { return _ui->toolView; }
QLabel* ToolEditorContainerWindowController::statusField() const { return _ui->textFieldStatus; }
QLabel* ToolEditorContainerWindowController::toolNameField() const { return _ui->textFieldToolName; }
QLabel* ToolEditorContainerWindowController::toolIconView() const { return _ui->imageViewToolIcon; }
QPushButton* ToolEditorContainerWindowController::okButton() const { return _ui->buttonOK; }
QPushButton* ToolEditorContainerWindowController::cancelButton() const { return _ui->buttonCancel; }
