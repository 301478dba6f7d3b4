/*
 * Runs a window that plays one movie. create() builds the controller and loads its window,
 * awakeFromNib() makes it the movie view's delegate, and playThisFile() loads a file, sizes the
 * window to it and starts it. Drops on the window arrive in eventFilter(), which passes a single
 * file to fileDropped(), the same method the delegate protocol offers the movie view.
 */
#include "desktop/QuickTimeMovieViewWindowController.h"

#include "desktop/ExtendedNSMovieView.h"
#include "desktop/FilesDroppedDelegate.h"
#include "desktop/Geometry.h"
#include "engine/NativePaths.h"
#include "ui_QuickTimeMovieViewWindowController.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>

std::shared_ptr<QuickTimeMovieViewWindowController> QuickTimeMovieViewWindowController::create()
{
    auto controller = std::shared_ptr<QuickTimeMovieViewWindowController>(new QuickTimeMovieViewWindowController);
    controller->loadWindow();
    return controller;
}

QWidget* QuickTimeMovieViewWindowController::makeWindow()
{
    auto* made = new QWidget;
    // The form object is needed only while the widgets are built; the accessors below ask for them
    // by name, so the names in the form must match those strings.
    Ui::QuickTimeMovieViewWindowController form;
    form.setupUi(made);
    return made;
}

void QuickTimeMovieViewWindowController::awakeFromNib()
{
    window()->setAcceptDrops(true);
    if (ExtendedNSMovieView* movie = movieView()) {
        movie->setAcceptDrops(true);
        movie->setDelegate(this);
        // The window's height leaves the controller its own 18 points.
        movie->setControllerHeight(kMovieWindowControllerHeight);
    }
}

ExtendedNSMovieView* QuickTimeMovieViewWindowController::movieView()
{
    return outlet<ExtendedNSMovieView>("movieView");
}

QLabel* QuickTimeMovieViewWindowController::filenameTextField()
{
    return outlet<QLabel>("filenameTextField");
}

bool QuickTimeMovieViewWindowController::playThisFile(const QString& path, bool, bool showController, int loopMode,
                                                      float volume)
{
    ExtendedNSMovieView* movie = movieView();
    // Loading comes before any other step, so a file that fails to open leaves the window's frame
    // and the shown name alone.
    if (!movie || path.isEmpty() || !movie->setMovie(path))
        return false;
    movie->showController(showController, true);

    QWidget* shown = window();
    const QList<QRectF> screens = NSScreenExtensions::screenFrames();
    const double screenHeight = screens.isEmpty() ? 0.0 : screens.constFirst().height();
    // The frame is worked out with y up, so keeping x and y holds the bottom-left corner in place
    // and a taller movie grows the window upwards.
    const QRectF frame = WindowFrameFromQtGeometry(QRectF(shown->geometry()), screenHeight);
    const QSize natural = movie->backend()->naturalSize();
    // A 320 x 240 movie gives 320 x 293 (240 + 22 + 18 + 13); a natural width of 0 keeps the
    // present width.
    const double width = natural.width() > 0 ? natural.width() : frame.width();
    const double height =
        natural.height() + kMovieWindowTitleBarHeight + kMovieWindowControllerHeight + kMovieWindowFileNameHeight;
    shown->setGeometry(QtWindowGeometryFromFrame(QRectF(frame.x(), frame.y(), width, height), screenHeight).toRect());

    movie->setVolume(volume);
    movie->setLoopMode(loopMode);
    if (QLabel* name = filenameTextField())
        name->setText(QFileInfo(path).fileName());
    movie->start();
    return true;
}

void QuickTimeMovieViewWindowController::fileDropped(const QString& path)
{
    if (PathIsFolder(path))
        return;
    playThisFile(path, true, true, 0, 0.5f);
}

bool QuickTimeMovieViewWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            AcceptMultimediaDrag(window(), static_cast<QDropEvent*>(event));
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            AcceptMultimediaDrag(window(), drop);
            const QStringList paths = DroppedFilePaths(drop->mimeData());
            // Several files at once are accepted as a drop but none is played.
            if (paths.size() == 1)
                fileDropped(paths.first());
            return true;
        }
        default:
            break;
        }
    }
    return WindowController::eventFilter(watched, event);
}
