/*
 * Builds a window on first use, watches its close, and keeps window frames as text in the user
 * defaults. Showing, centring and outlet lookups go through window(), which loads when needed,
 * whereas close() leaves an unloaded window alone. Close events reach eventFilter before the
 * widget sees them, and the hooks are consulted there. Frames are stored with y up, so saving and
 * restoring both convert with the main screen's height.
 */
#include "desktop/WindowController.h"

#include "desktop/Geometry.h"
#include "engine/UserDefaults.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

WindowController::WindowController() = default;

WindowController::~WindowController()
{
    // The window may be gone already, which the QPointer shows as null. The filter is removed
    // first: the subclass part is destroyed by now, so a late close event would run the base
    // hooks.
    if (_window) {
        _window->removeEventFilter(this);
        delete _window.data();
    }
}

QWidget* WindowController::window()
{
    loadWindow();
    return _window;
}

void WindowController::loadWindow()
{
    if (_window)
        return;
    QWidget* made = makeWindow();
    // Set before awakeFromNib runs, so that outlet() and window() called there find this window
    // instead of loading again.
    _window = made ? made : new QWidget;
    _window->setWindowFlag(Qt::Window);
    _window->installEventFilter(this);
    awakeFromNib();
}

QWidget* WindowController::makeWindow() { return new QWidget; }

void WindowController::showWindow(QObject*)
{
    QWidget* shown = window();
    // The frame it restored or the form's may not fit the screen it opens on (another screen, a
    // smaller one, another scale): it is put inside first.
    if (!shown->isVisible())
        PlaceWindowOnScreenForShowing(shown);
    BringWindowToFront(shown);
}

bool WindowController::close() { return _window ? _window->close() : true; }

void WindowController::center()
{
    QWidget* centred = window();
    QScreen* screen = centred->screen() ? centred->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // frameGeometry and move both count the title bar, so no correction is needed: a 400 by 300
    // frame in an available area of 1440 by 900 at 0,0 goes to 520,300.
    QRect frame = centred->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    centred->move(frame.topLeft());
}

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            // Ignoring the event makes QWidget::close() return false; returning true keeps it from
            // the widget's own handler.
            event->ignore();
            return true;
        }
        // The hooks may release the controller: keep it until the close is done.
        std::shared_ptr<WindowController> keep = weak_from_this().lock();
        windowWillClose();
        return false;
    }
    return QObject::eventFilter(watched, event);
}

QString WindowFrameDefaultsKey(const QString& name) { return QStringLiteral("NSWindow Frame ") + name; }

void SaveWindowFrameUsingName(QWidget* window, const QString& name)
{
    if (!window || name.isEmpty())
        return;
    const QRectF frame = WindowFrameFromQtGeometry(QRectF(window->geometry()), MainScreenHeight());
    NSUserDefaultsExtensions::setObject(QStringLiteral("%1 %2 %3 %4")
                                            .arg(qRound(frame.x()))
                                            .arg(qRound(frame.y()))
                                            .arg(qRound(frame.width()))
                                            .arg(qRound(frame.height())),
                                        WindowFrameDefaultsKey(name));
}

bool SetWindowFrameUsingName(QWidget* window, const QString& name)
{
    if (!window || name.isEmpty())
        return false;
    // Empty text gives no parts, and parts beyond the fourth are ignored.
    const QStringList parts =
        NSUserDefaultsExtensions::stringForKey(WindowFrameDefaultsKey(name)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return false;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    // The height includes the title bar, so it must exceed that for any content to remain.
    if (values[2] <= 0 || values[3] <= kWindowTitleBarHeight)
        return false;
    const QRectF geometry =
        QtWindowGeometryFromFrame(QRectF(values[0], values[1], values[2], values[3]), MainScreenHeight());
    window->setGeometry(geometry.toRect());
    return true;
}
