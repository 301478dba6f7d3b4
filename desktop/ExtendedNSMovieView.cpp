/*
 * Steps a movie view through a list of files. start() loads a file if there is none, plays it and
 * sets the timer; each tick calls checkMovieStatus(), which loads and starts the next file once
 * playing has stopped. loadNextMovie() picks the file through movieIndex_, which afterwards points
 * at the one to follow, and sizes the view for it. Dropped files do not enter the list but go to
 * the delegate.
 */
#include "desktop/ExtendedNSMovieView.h"

#include "desktop/FilesDroppedDelegate.h"
#include "desktop/Geometry.h"
#include "utility/Buffers.h"

#include <QDragEnterEvent>
#include <QDropEvent>

ExtendedNSMovieView::ExtendedNSMovieView(QWidget* parent) : MovieView(parent)
{
    setAcceptDrops(true);
    connect(&switchingTimer_, &QTimer::timeout, this, &ExtendedNSMovieView::checkMovieStatus);
}

ExtendedNSMovieView::~ExtendedNSMovieView()
{
    switchingTimer_.stop();
}

void ExtendedNSMovieView::awakeFromNib()
{
    randomlySelectMovie_ = true;
}

void ExtendedNSMovieView::loadNextMovie()
{
    if (moviesArray_.isEmpty())
        return;
    // The cap keeps the upper bound within uint16_t: 5 paths give 4, and 70000 give 65535.
    if (randomlySelectMovie_)
        movieIndex_ = RangedRandom(0, static_cast<uint16_t>(qMin<qsizetype>(moviesArray_.size(), 0x10000) - 1));
    // Wraps round to the first file: with 3 paths, index 3 becomes 0. It also catches a start
    // index set past the end.
    if (movieIndex_ >= static_cast<unsigned>(moviesArray_.size()))
        movieIndex_ = 0;
    // Read before the movie is replaced and set again once the new one is loaded.
    const float keptVolume = volume();
    setMovie(QString());
    setMovie(moviesArray_.at(static_cast<qsizetype>(movieIndex_)));
    movieIndex_++;
    doMovieFrameAdjustments();
    setVolume(keptVolume);
    if (loopSameMovie_)
        setLoopMode(1);
    if (parentWidget())
        parentWidget()->update();
}

void ExtendedNSMovieView::doMovieFrameAdjustments()
{
    if (!hasMovie())
        return;
    const QSize natural = backend()->naturalSize();
    const QSizeF super = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(size());
    double x = 0, y = 0, w = super.width() + 1, h = super.height() + 1;
    // Sounds have no picture size: they take the superview's frame.
    if (resizeInSuperViewForMovieAspectRatio_ && natural.width() > 0 && natural.height() > 0) {
        const double nw = natural.width(), nh = natural.height();
        // The longer side of the picture takes the superview's length and the other follows in
        // proportion. A 1920 x 1080 movie in a 640 x 480 superview gives w = 641 and h = 1080 *
        // (640 / 1920) + 1 = 361; with the controller showing, h becomes 341.
        if (nw > nh) {
            w = super.width() + 1;
            h = nh * (super.width() / nw) + 1;
        } else {
            h = super.height() + 1;
            w = nw * (super.height() / nh) + 1;
        }
        x = 1;
        y = 1;
    }
    if (isControllerVisible()) {
        h -= kExtendedMovieControllerHeight;
        y += kExtendedMovieControllerHeight;
    }
    const QRectF frame = adjustRectForPixelBorder(pixelBorderSize_, QRectF(x, y, w, h));
    // Only the size of the frame is used, as the centring below sets the position. A very low
    // superview can make the height negative once the controller is taken off, hence the limit at
    // 0.
    resize(QSizeF(qMax(0.0, frame.width()), qMax(0.0, frame.height())).toSize());
    NSViewGeometryExtensions::centerViewInSuperView(this, true);
    if (parentWidget())
        parentWidget()->update();
    update();
}

QRectF ExtendedNSMovieView::adjustRectForPixelBorder(int border, const QRectF& rect) const
{
    return PixelBorderAdjustedRect(border, pixelBorderSize_, rect);
}

qint64 ExtendedNSMovieView::getMovieDuration() const
{
    return backend()->duration();
}

void ExtendedNSMovieView::checkMovieStatus()
{
    // The timer keeps running while rotation is suspended, so the list moves on at the first tick
    // after the suspension ends.
    if (isPlaying() || suspendRotation_)
        return;
    loadNextMovie();
    // Calls the base class directly, so the running timer is left as it is.
    MovieView::start();
}

void ExtendedNSMovieView::start(QObject*)
{
    if (!hasMovie())
        loadNextMovie();
    MovieView::start();
    resetMovieCheckInterval();
}

void ExtendedNSMovieView::resetMovieCheckInterval()
{
    // Stopped before the test, so a timer from an earlier list cannot go on when there is nothing
    // to switch to.
    switchingTimer_.stop();
    if (moviesArray_.size() < 2 || loopSameMovie_)
        return;
    int seconds = 1;
    if (hasMovie() && getMovieDuration() <= kStillPictureMaxDuration)
        seconds = qMax(1, stillPictureSwitchInterval_);
    switchingTimer_.start(seconds * 1000);
}

void ExtendedNSMovieView::notifyDelegateOfFileDrop(const QString& path)
{
    NotifyMultimediaDelegateOfFileDrop(delegate_, path);
}

void ExtendedNSMovieView::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptMultimediaDrag(this, event);
}

void ExtendedNSMovieView::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptMultimediaDrag(this, event);
}

void ExtendedNSMovieView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    window()->update();
}

void ExtendedNSMovieView::dropEvent(QDropEvent* event)
{
    AcceptMultimediaDrag(this, event);
    const QStringList paths = DroppedFilePaths(event->mimeData());
    // Only the first path of a drop is passed on.
    if (!paths.isEmpty())
        notifyDelegateOfFileDrop(paths.first());
}
