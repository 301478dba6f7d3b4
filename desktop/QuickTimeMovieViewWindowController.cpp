#include "desktop/QuickTimeMovieViewWindowController.h"

#include "desktop/ExtendedNSMovieView.h"
#include "desktop/FilesDroppedDelegate.h"
#include "desktop/Geometry.h"
#include "ui_QuickTimeMovieViewWindowController.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>

QuickTimeMovieViewWindowController::QuickTimeMovieViewWindowController(QObject* parent)
    : QObject(parent), ui_(std::make_unique<Ui::QuickTimeMovieViewWindowController>())
{
    window_ = new QWidget;
    ui_->setupUi(window_);
    window_->setObjectName(windowNibName());
    awakeFromNib();
}

QuickTimeMovieViewWindowController::~QuickTimeMovieViewWindowController()
{
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

void QuickTimeMovieViewWindowController::showWindow(QObject*)
{
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QuickTimeMovieViewWindowController::awakeFromNib()
{
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
    ui_->movieView->setAcceptDrops(true);
    ui_->movieView->setDelegate(this);
    // The window's height leaves the controller its own 18 points.
    ui_->movieView->setControllerHeight(kMovieWindowControllerHeight);
}

ExtendedNSMovieView* QuickTimeMovieViewWindowController::movieView() const
{
    return ui_->movieView;
}

QLabel* QuickTimeMovieViewWindowController::filenameTextField() const
{
    return ui_->filenameTextField;
}

bool QuickTimeMovieViewWindowController::playThisFile(const QString& path, bool, bool showController, int loopMode,
                                                      float volume)
{
    ExtendedNSMovieView* movie = ui_->movieView;
    if (path.isEmpty() || !movie->setMovie(path))
        return false;
    movie->showController(showController, true);

    const QList<QRectF> screens = NSScreenExtensions::screenFrames();
    const double screenHeight = screens.isEmpty() ? 0.0 : screens.constFirst().height();
    const QRectF frame = WindowFrameFromQtGeometry(QRectF(window_->geometry()), screenHeight);
    const QSize natural = movie->backend()->naturalSize();
    const double width = natural.width() > 0 ? natural.width() : frame.width();
    const double height =
        natural.height() + kMovieWindowTitleBarHeight + kMovieWindowControllerHeight + kMovieWindowFileNameHeight;
    window_->setGeometry(QtWindowGeometryFromFrame(QRectF(frame.x(), frame.y(), width, height), screenHeight).toRect());

    movie->setVolume(volume);
    movie->setLoopMode(loopMode);
    ui_->filenameTextField->setText(QFileInfo(path).fileName());
    movie->start();
    return true;
}

void QuickTimeMovieViewWindowController::fileDropped(const QString& path)
{
    if (QFileInfo(path).isDir())
        return;
    playThisFile(path, true, true, 0, 0.5f);
}

bool QuickTimeMovieViewWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        AcceptMultimediaDrag(window_, static_cast<QDropEvent*>(event));
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        AcceptMultimediaDrag(window_, drop);
        const QStringList paths = DroppedFilePaths(drop->mimeData());
        if (paths.size() == 1)
            fileDropped(paths.first());
        return true;
    }
    case QEvent::Close: {
        auto* close = static_cast<QCloseEvent*>(event);
        if (!windowShouldClose(this)) {
            close->ignore();
            return true;
        }
        windowWillClose();
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
