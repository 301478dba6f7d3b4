/*
 * Keeps shown main windows alive, saves and restores their frames, and finds the controller behind
 * a widget. showWindow puts a shared pointer into one process-wide list and windowWillClose has it
 * taken out later; once the last reference goes, the destructor saves the frame. Because
 * showWindow uses shared_from_this, a controller must already be owned by a shared pointer when it
 * is shown.
 */
#include "app/shell/KorvaneWindowController.h"

#include "desktop/AutoSave.h"
#include "engine/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <vector>

namespace
{

constexpr char kControllerProperty[] = "korvaneWindowController";

// The main windows that are open; each entry keeps its controller alive. Never destroyed, so that
// no window outlives the application object in a static destructor.
std::vector<std::shared_ptr<WindowController>>& OpenControllers()
{
    static auto* controllers = new std::vector<std::shared_ptr<WindowController>>;
    return *controllers;
}

void Release(const WindowController* controller)
{
    auto& open = OpenControllers();
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->get() == controller) {
            // Erase first: the controller's destructor may close other windows.
            std::shared_ptr<WindowController> last = std::move(*it);
            open.erase(it);
            last.reset();
            return;
        }
    }
}

} // namespace

KorvaneWindowController::KorvaneWindowController() = default;

KorvaneWindowController::~KorvaneWindowController()
{
    // The name is empty until awakeFromNib has run, and without a name there is no entry to save
    // the frame under.
    if (isWindowLoaded() && !_frameName.isEmpty())
        SaveWindowFrameUsingName(window(), _frameName);
    NSUserDefaultsExtensions::synchronize();
}

void KorvaneWindowController::awakeFromNib()
{
    QWidget* own = window();
    own->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // Kept as a copy because the destructor needs it, and a virtual call there would no longer
    // reach the subclass's windowNibName.
    _frameName = windowNibName();
    SetFrameAutosaveName(own, _frameName);
    SetWindowFrameUsingName(own, _frameName);
}

void KorvaneWindowController::showWindow(QObject* sender)
{
    std::shared_ptr<WindowController> self = shared_from_this();
    auto& open = OpenControllers();
    bool held = false;
    // Showing a window again must not add a second entry: Release takes out only the first match,
    // and the controller would stay alive.
    for (const auto& controller : open)
        held = held || controller == self;
    if (!held)
        open.push_back(self);
    WindowController::showWindow(sender);
}

void KorvaneWindowController::windowWillClose()
{
    const WindowController* self = this;
    // The close handling may still be running in this object, so the release waits. If the
    // controller is freed before the timer fires, guard is null and nothing happens.
    QPointer<QObject> guard(this);
    QTimer::singleShot(0, QCoreApplication::instance(), [self, guard]() {
        if (guard)
            Release(self);
    });
}

bool KorvaneWindowController::respondsToMenuAction(const QString&, int) const { return false; }

void KorvaneWindowController::performMenuAction(const QString&, int) {}

bool KorvaneWindowController::validateMenuItem(const QString&, int) const { return true; }

KorvaneWindowController* KorvaneWindowController::controllerForWindow(const QWidget* window)
{
    if (!window)
        return nullptr;
    // Any widget inside the window will do, since window() goes up to the top-level one. A missing
    // property gives a null object, which the cast passes on as null.
    return dynamic_cast<KorvaneWindowController*>(window->window()->property(kControllerProperty).value<QObject*>());
}

int KorvaneWindowController::openControllerCount() { return int(OpenControllers().size()); }

void KorvaneWindowController::releaseAllControllers()
{
    auto& open = OpenControllers();
    while (!open.empty()) {
        // The entry leaves the list before its controller is released, since a destructor may
        // change the list itself.
        std::shared_ptr<WindowController> last = std::move(open.back());
        open.pop_back();
        last.reset();
    }
}
