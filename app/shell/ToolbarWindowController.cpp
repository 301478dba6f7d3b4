/*
 * Shows a floating tool bar in one of four shapes, each a separate view in the same window, with
 * one visible at a time. The shape button and a maximize request both go through windowShouldZoom,
 * which picks the next shape and hands it to setToolbarOrientation. The shape and the frame are
 * written to the user defaults on closing and read back on loading.
 */
#include "app/shell/ToolbarWindowController.h"

#include "app/shell/ModifierKeys.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "engine/UserDefaults.h"
#include "ui_Toolbar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>

std::shared_ptr<ToolbarWindowController> ToolbarWindowController::make()
{
    return std::shared_ptr<ToolbarWindowController>(new ToolbarWindowController);
}

QWidget* ToolbarWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Tool);
    Ui::Toolbar form;
    form.setupUi(window);
    return window;
}

void ToolbarWindowController::awakeFromNib()
{
    // Neither the saved frame of the base nor a menu bar: the tool bar keeps its own frame.
    _viewBigWide = outlet<QWidget>("viewBigWide");
    _viewSmallWide = outlet<QWidget>("viewSmallWide");
    _viewBigTall = outlet<QWidget>("viewBigTall");
    _viewSmallTall = outlet<QWidget>("viewSmallTall");
    // All four views start hidden, because setToolbarOrientation hides only the view it showed
    // last.
    for (QWidget* view : {_viewBigWide.data(), _viewSmallWide.data(), _viewBigTall.data(), _viewSmallTall.data()}) {
        if (view)
            view->hide();
    }
    connectToolButtons(this, window());
    for (QAbstractButton* button : window()->findChildren<QAbstractButton*>()) {
        if (button->property("shapeButton").toBool()) {
            button->setIcon(QIcon(ToolIconPath(QStringLiteral("Shape"))));
            button->setToolTip(LocalizedString(ToolTipKey(QStringLiteral("Shape"))));
            QObject::connect(button, &QAbstractButton::clicked, this, [this] { windowShouldZoom(QRectF()); });
        }
    }

    // The frame is restored before the shape is set, since the first shape is anchored to the
    // bottom-left corner of the geometry found then. Missing or empty frames leave the form's
    // position.
    const QString frameText = NSUserDefaultsExtensions::stringForKey(QString::fromLatin1(kLastToolbarFrameSizeKey));
    if (!frameText.isNull()) {
        const QRectF frame = NSRectFromString(frameText);
        if (frame.width() > 0 && frame.height() > 0)
            window()->setGeometry(QtWindowGeometryFromFrame(frame, MainScreenHeight()).toRect());
    }
    const qint64 stored = NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kLastToolbarOrientationKey));
    // A stored number that does not fit in an unsigned falls back to shape 0.
    setToolbarOrientation(stored >= 0 && stored <= 0xFFFFFFFF ? unsigned(stored) : 0);
}

// 0 is big and wide, 1 big and tall, 3 small and tall; 2 and any other number give small and wide.
void ToolbarWindowController::setToolbarOrientation(unsigned orientation)
{
    QWidget* window = this->window();
    const bool first = _currentView == nullptr;
    if (_currentView)
        _currentView->hide();
    QWidget* view = orientation == 0   ? _viewBigWide.data()
                    : orientation == 1 ? _viewBigTall.data()
                    : orientation == 3 ? _viewSmallTall.data()
                                       : _viewSmallWide.data();
    _currentView = view;
    _currentOrientation = orientation;
    if (!view)
        return;

    // The content is the view's size (the frame adds the title bar's 22 points to its height).
    const QRect old = window->geometry();
    const QSize size = view->size();
    QRect now(old.topLeft(), size);
    if (first) {
        // The first shape keeps the window's bottom-left corner.
        now.moveBottom(old.bottom());
    }
    // Equal limits stop the user from resizing the bar. They change before the geometry, or the
    // previous shape's limits would clamp the new size.
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->setGeometry(now);
    view->show();
}

bool ToolbarWindowController::windowShouldZoom(const QRectF&)
{
    // Rows are the current shape, columns without and with Alt. A plain click swaps big and small
    // in the same direction (0 and 2, 1 and 3); with Alt, 0 leads to 3 and 1 to 2.
    static const unsigned next[4][2] = {{2, 3}, {3, 2}, {0, 3}, {1, 2}};
    const bool option = IsOptionKeyDown();
    const unsigned shape = _currentOrientation <= 3 ? next[_currentOrientation][option ? 1 : 0] : (option ? 2 : 0);
    setToolbarOrientation(shape);
    return false;
}

void ToolbarWindowController::windowWillClose()
{
    NSUserDefaultsExtensions::setInteger(_currentOrientation, QString::fromLatin1(kLastToolbarOrientationKey));
    const QRectF frame = WindowFrameFromQtGeometry(QRectF(window()->geometry()), MainScreenHeight());
    NSUserDefaultsExtensions::setObject(NSStringFromRect(frame), QString::fromLatin1(kLastToolbarFrameSizeKey));
    KorvaneWindowController::windowWillClose();
}

bool ToolbarWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // A maximize request from the window manager changes the shape instead.
    if (event->type() == QEvent::WindowStateChange && isWindowLoaded() && watched == window() &&
        (window()->windowState() & Qt::WindowMaximized)) {
        // The maximized state is cleared first. That causes another state change event, which no
        // longer matches and goes on to the base class.
        window()->setWindowState(window()->windowState() & ~Qt::WindowMaximized);
        windowShouldZoom(QRectF());
        return true;
    }
    return KorvaneWindowController::eventFilter(watched, event);
}
