/*
 * Provides the shared life cycle of a settings editor's view and the fallback answers for what a
 * subclass leaves out. loadNib makes the view once, sizes it, stores it and then lets the subclass
 * set up its controls; sizes and outlets are available only after that. The view is held through a
 * QPointer, so it reads as null once its window has deleted it.
 */
#include "app/toolwindows/ToolPreferencesEditorViewController.h"

#include "desktop/Beep.h"
#include "engine/MediaFileToolPreferences.h"

std::shared_ptr<ToolPreferencesEditorViewController> ToolPreferencesEditorViewController::make()
{
    return std::shared_ptr<ToolPreferencesEditorViewController>(new ToolPreferencesEditorViewController);
}

ToolPreferencesEditorViewController::ToolPreferencesEditorViewController() = default;

// The parent decides who deletes the view: with one, the parent does; without one, the editor
// does. If the window went first, the QPointer is already null and nothing is deleted twice.
ToolPreferencesEditorViewController::~ToolPreferencesEditorViewController()
{
    // A view no container took in is still the editor's.
    if (_currentToolView && !_currentToolView->parent())
        delete _currentToolView.data();
}

bool ToolPreferencesEditorViewController::loadNib()
{
    if (_currentToolView)
        return true;
    // The base nibName gives an empty name, so an editor that does not override it stops here
    // without a view.
    if (nibName().isEmpty())
        return false;
    QWidget* view = makeView();
    if (!view)
        return false;
    // A form without a size of its own starts at the size its layout asks for.
    if (!view->testAttribute(Qt::WA_Resized))
        view->resize(view->sizeHint().expandedTo(view->minimumSizeHint()));
    // Stored before awakeFromNib, because outlet() searches this view and would give null for
    // every control otherwise.
    _currentToolView = view;
    awakeFromNib();
    return true;
}

void ToolPreferencesEditorViewController::setPreferences(const std::shared_ptr<MediaFileToolPreferences>& preferences)
{
    loadMediaFileToolPreferencesIntoUI(preferences);
}

std::shared_ptr<MediaFileToolPreferences> ToolPreferencesEditorViewController::preferences()
{
    return getMediaFileToolPreferencesObjectForUI();
}

QString ToolPreferencesEditorViewController::nibName() const
{
    SystemLog(QStringLiteral("nibName not implemented"));
    return QString();
}

QString ToolPreferencesEditorViewController::toolIconName() const
{
    SystemLog(QStringLiteral("toolIconName not implemented"));
    return QString();
}

QString ToolPreferencesEditorViewController::toolName() const
{
    SystemLog(QStringLiteral("toolName not implemented"));
    return QString();
}

void ToolPreferencesEditorViewController::loadMediaFileToolPreferencesIntoUI(
    const std::shared_ptr<MediaFileToolPreferences>&)
{
    SystemLog(QStringLiteral("loadPreferencesIntoUI not implemented"));
}

std::shared_ptr<MediaFileToolPreferences> ToolPreferencesEditorViewController::getMediaFileToolPreferencesObjectForUI()
{
    SystemLog(QStringLiteral("getPreferencesForUI not implemented"));
    return nullptr;
}

// Width 0 is also what tells the container to fix its size, so an editor that keeps this answer
// gets a dialog held at its starting size.
QSize ToolPreferencesEditorViewController::getFullViewMaximumSize() const
{
    SystemLog(QStringLiteral("getFullViewMaximumSize not implemented"));
    return QSize(0, 0);
}

QSize ToolPreferencesEditorViewController::getFullViewMinimumSize() const
{
    SystemLog(QStringLiteral("getFullViewMinimumSize not implemented"));
    return QSize(0, 0);
}

// This is the view's live size, not a remembered one: the container reads it before its layout
// takes the view in and resizes it.
QSize ToolPreferencesEditorViewController::getDefaultSize() const
{
    return _currentToolView ? _currentToolView->size() : QSize(0, 0);
}
