/*
 * Plays a movie, sound or still picture in a child movie view and keeps that view fitted to its
 * own size. loadThisFile() empties the old content, makes the movie view if needed, applies the
 * stored volume, controller and loop settings, and then fits the frame; a resize fits it again.
 * The settings live in this class, so they outlast the movie view and the loaded file. A repeating
 * timer and file drops report to the delegate, which is asked through its mask before each call.
 * The static overlay helpers use none of this state.
 */
#include "desktop/SuperDuperMultimediaView.h"

#include "desktop/FilesDroppedDelegate.h"
#include "desktop/Geometry.h"
#include "desktop/ScaledImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace
{

// The overlay's font at a size in points, where a point is one pixel of the device.
QFont OverlayFont(double size)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    // Converts pixels to typographic points: at 96 dpi a size of 100 becomes 75 points, which is
    // 100 pixels again.
    font.setPointSizeF(size * 72.0 / dpi);
    return font;
}

constexpr double kOverlayBand = 0.75;
constexpr double kOverlayLineSpacing = 1.1;

// Draws the lines centred in the rect's middle band, the block centred vertically.
void DrawOverlayLines(QPainter& painter, const QRectF& rect, const QStringList& lines, double fontSize,
                      bool allowTruncate)
{
    const QFont font = OverlayFont(fontSize);
    const QFontMetricsF metrics(font);
    const double bandWidth = rect.width() * kOverlayBand;
    const double bandLeft = rect.x() + (rect.width() - bandWidth) / 2;
    const double lineHeight = kOverlayLineSpacing * fontSize;
    // Two lines at size 20 are 22 high each, so the block of 44 starts 22 above the centre.
    double top = rect.center().y() - lines.size() * lineHeight / 2;
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const QString& line : lines) {
        const QString shown = allowTruncate ? metrics.elidedText(line, Qt::ElideRight, bandWidth) : line;
        // Without truncation a line wider than the band spills past it instead of being clipped.
        painter.drawText(QRectF(bandLeft, top, bandWidth, lineHeight), Qt::AlignCenter | Qt::TextDontClip, shown);
        top += lineHeight;
    }
    painter.restore();
}

} // namespace

QRectF PixelBorderAdjustedRect(int border, int viewBorder, const QRectF& rect)
{
    // `viewBorder` is only the threshold and `border` the inset: with both at 10, a 100 x 80 rect
    // becomes 80 x 60, while a 10 x 80 rect stays as it is.
    if (rect.width() > viewBorder && rect.height() > viewBorder)
        return QRectF(rect.x() + border, rect.y() + border, rect.width() - 2.0 * border, rect.height() - 2.0 * border);
    return rect;
}

void NotifyMultimediaDelegateOfFileDrop(MultimediaViewDelegateProtocol* delegate, const QString& path)
{
    if (delegate && (delegate->multimediaViewDelegateCalls() & MultimediaViewDelegateProtocol::kAnswersFileDropped))
        delegate->fileDropped(path);
}

void AcceptMultimediaDrag(QWidget* view, QDropEvent* event)
{
    // The action is set to copy before accepting, so a source that proposed a move is not told to
    // remove its file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    view->window()->update();
}

SuperDuperMultimediaView::SuperDuperMultimediaView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    // Only the period is set here; the timer runs once startMoviePlayCheckInterval() is called.
    playCheckTimer_.setInterval(1000);
    connect(&playCheckTimer_, &QTimer::timeout, this, &SuperDuperMultimediaView::moviePlayCheckInterval);
}

SuperDuperMultimediaView::~SuperDuperMultimediaView()
{
    playCheckTimer_.stop();
}

void SuperDuperMultimediaView::awakeFromNib()
{
    preserveMovieAspectRatio_ = true;
}

void SuperDuperMultimediaView::createImageView()
{
    // The movie view is only hidden and can be shown again, whereas createMovieView() deletes the
    // image view.
    if (movieSubView_)
        movieSubView_->hide();
    if (!imageView_) {
        imageView_ = new ScaledImageView(this);
        imageView_->setGeometry(rect());
    }
    imageView_->show();
}

void SuperDuperMultimediaView::createMovieView()
{
    if (imageView_) {
        delete imageView_.data();
        imageView_ = nullptr;
    }
    if (!movieSubView_) {
        movieSubView_ = new MovieView(this);
        movieSubView_->setControllerHeight(kSuperDuperControllerHeight);
        movieSubView_->setGeometry(rect());
        movieSubView_->showController(showController_ && !imageLoaded_, false);
    }
    movieSubView_->show();
}

bool SuperDuperMultimediaView::loadThisFile(const QString& path, bool start, qint64)
{
    if (path.isEmpty())
        return false;
    // Emptying first means a failed load leaves no path and no still-picture flag from the file
    // before.
    clear();
    createMovieView();
    if (!movieSubView_->setMovie(path))
        return false;
    // This must be known before the controller is set, since a still picture gets none. A duration
    // of 99 ms counts as a still, 100 ms as a movie.
    imageLoaded_ = movieSubView_->backend()->duration() <= kStillPictureMaxDuration;
    movieSubView_->setVolume(volume_);
    movieSubView_->showController(showController_ && !imageLoaded_, false);
    movieSubView_->setLoopMode(loopMode_);
    // The fit comes after showController(), because it reads whether the controller is visible.
    doFrameAdjustmentsForMovie();
    currentFilePath_ = path;
    if (start)
        startPlayback(this);
    return true;
}

void SuperDuperMultimediaView::clear()
{
    if (imageView_)
        imageView_->setImage(QImage());
    // An empty path unloads the movie but keeps the view for the next load. Volume, loop mode and
    // the controller setting stay, and the play check timer is not touched.
    if (movieSubView_)
        movieSubView_->setMovie(QString());
    currentFilePath_.clear();
    imageLoaded_ = false;
}

void SuperDuperMultimediaView::startPlayback(QObject*)
{
    if (movieSubView_)
        movieSubView_->start();
}

void SuperDuperMultimediaView::stopPlayback(QObject*)
{
    if (movieSubView_)
        movieSubView_->stop();
    stopMoviePlayCheckInterval(this);
}

bool SuperDuperMultimediaView::isPlaying() const
{
    // Tested first, so a still picture counts as playing even while rotation is suspended.
    if (imageLoaded_)
        return true;
    if (!movieSubView_ || suspendRotation_)
        return false;
    return movieSubView_->isPlaying();
}

void SuperDuperMultimediaView::goToMovieTime(qint64 milliseconds)
{
    if (movieSubView_)
        movieSubView_->gotoTime(milliseconds);
}

qint64 SuperDuperMultimediaView::getMovieDuration() const
{
    return movieSubView_ ? movieSubView_->backend()->duration() : 0;
}

void SuperDuperMultimediaView::setLoopMode(int mode)
{
    // Kept here as well, so a movie view made later gets the mode in loadThisFile(); setVolume()
    // works the same way.
    loopMode_ = mode;
    if (movieSubView_)
        movieSubView_->setLoopMode(mode);
}

void SuperDuperMultimediaView::setVolume(float volume)
{
    volume_ = volume;
    if (movieSubView_)
        movieSubView_->setVolume(volume);
}

void SuperDuperMultimediaView::setShowController(bool show)
{
    showController_ = show;
    // Without a movie only the flag changes, and the next load applies it.
    if (movieSubView_ && movieSubView_->hasMovie()) {
        movieSubView_->showController(show && !imageLoaded_, false);
        doFrameAdjustmentsForMovie();
    }
}

bool SuperDuperMultimediaView::isControllerVisible() const
{
    return movieSubView_ && movieSubView_->isControllerVisible();
}

void SuperDuperMultimediaView::setPreserveAspectRatio(bool preserve)
{
    // Changes no frame by itself; the new value shows after the next doFrameAdjustments() or
    // resize. The same holds for setPixelBorderSize().
    preserveMovieAspectRatio_ = preserve;
}

void SuperDuperMultimediaView::setPixelBorderSize(int size)
{
    pixelBorderSize_ = size;
}

void SuperDuperMultimediaView::doFrameAdjustments()
{
    doFrameAdjustmentsForMovie();
    doFrameAdjustmentsForImage();
}

QRectF SuperDuperMultimediaView::frameInSuperview() const
{
    if (!parentWidget())
        return QRectF(0, 0, width(), height());
    return FlipRectInContainer(QRectF(geometry()), parentWidget()->height());
}

void SuperDuperMultimediaView::doFrameAdjustmentsForMovie()
{
    if (!movieSubView_ || !movieSubView_->hasMovie())
        return;
    const QRectF full = frameInSuperview();
    double x = full.x(), y = full.y(), w = full.width(), h = full.height();
    // The controller's strip is taken from the bottom, which with y up means a smaller height and
    // a larger y. A frame no higher than the strip is left whole, as nothing would remain for the
    // picture.
    if (isControllerVisible() && h > kSuperDuperControllerHeight) {
        h -= kSuperDuperControllerHeight;
        y += kSuperDuperControllerHeight;
    }
    // Sounds have no picture size to keep the proportions of: they take the whole frame.
    const QSize natural = movieSubView_->backend()->naturalSize();
    if (preserveMovieAspectRatio_ && natural.width() > 0 && natural.height() > 0) {
        const double fw = full.width(), fh = full.height();
        const double nw = natural.width(), nh = natural.height();
        // Both branches find the largest size with the movie's proportions that fits the full
        // frame; they differ in which side they try first. In a 400 x 300 frame a 200 x 100 movie
        // fits by width as 400 x 200, while a 100 x 100 movie would need a height of 400 and so
        // falls back to 300 x 300.
        if (fw > fh) {
            h = fw / nw * nh;
            if (h > fh) {
                h = fh;
                w = fh / nh * nw;
            } else {
                w = fw;
            }
        } else {
            w = fh / nh * nw;
            if (w > fw) {
                w = fw;
                h = fw / nw * nh;
            } else {
                h = fh;
            }
        }
        x = 1;
    }
    const QRectF frame = adjustRectForPixelBorder(pixelBorderSize_, QRectF(x, y, w + 1, h + 1));
    // The inset can turn a small rect negative: a width of 15 with a border of 10 gives -5. The
    // movie view then keeps its present size.
    if (frame.width() >= 0 && frame.height() >= 0)
        movieSubView_->resize(frame.size().toSize());
    // Only the size was taken from the frame above; the position comes from this centring.
    NSViewGeometryExtensions::centerViewInSuperView(movieSubView_, true);
    update();
    movieSubView_->update();
}

void SuperDuperMultimediaView::doFrameAdjustmentsForImage()
{
    if (!imageView_)
        return;
    // The image view gets the whole area inside the border and keeps the proportions itself when
    // it paints.
    imageView_->setKeepsProportions(preserveMovieAspectRatio_);
    const QRectF frame = adjustRectForPixelBorder(pixelBorderSize_, QRectF(0, 0, width(), height()));
    imageView_->resize(frame.size().toSize());
    NSViewGeometryExtensions::centerViewInSuperView(imageView_, true);
}

QRectF SuperDuperMultimediaView::adjustRectForPixelBorder(int border, const QRectF& rect) const
{
    return PixelBorderAdjustedRect(border, pixelBorderSize_, rect);
}

void SuperDuperMultimediaView::startMoviePlayCheckInterval(QObject*)
{
    // Starting a running QTimer would begin its second anew, so a repeated call here leaves the
    // rhythm alone; resetPlayCheckInterval() is the way to restart it.
    if (!playCheckTimer_.isActive() && movieSubView_)
        playCheckTimer_.start();
}

void SuperDuperMultimediaView::stopMoviePlayCheckInterval(QObject*)
{
    playCheckTimer_.stop();
}

void SuperDuperMultimediaView::resetPlayCheckInterval()
{
    stopMoviePlayCheckInterval(this);
    startMoviePlayCheckInterval(this);
}

void SuperDuperMultimediaView::moviePlayCheckInterval()
{
    // Asks the movie view itself rather than isPlaying(), so suspending the rotation does not make
    // a playing movie look finished. The timer keeps running after a report, so the delegate hears
    // again at each tick for as long as the movie stays stopped.
    if (!movieSubView_ || movieSubView_->isPlaying() || imageLoaded_)
        return;
    if (delegate_ && (delegate_->multimediaViewDelegateCalls() & MultimediaViewDelegateProtocol::kAnswersMovieFinishedPlaying))
        delegate_->movieFinishedPlaying(this);
}

QStringList SuperDuperMultimediaView::overlayLines(const QString& text, double fontSize, double width)
{
    const QFontMetricsF metrics(OverlayFont(fontSize));
    const double band = width * kOverlayBand;
    QStringList lines;
    QString current;
    // Only spaces part words, and a run of them counts as one.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        // An empty line takes any word, so one wider than the band still gets a line. With a band
        // of 75, a space of 5 and words of 40, 40 and 30, the first two need 85 and part, while
        // the last two need exactly 75 and share a line.
        if (current.isEmpty() || metrics.horizontalAdvance(candidate) <= band) {
            current = candidate;
        } else {
            lines.append(current);
            current = word;
        }
    }
    // The loop adds a line only when the next word overflows it, so the last one is still waiting
    // here.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

double SuperDuperMultimediaView::overlayFontSizeForStrings(const QStringList& strings, double width)
{
    const double band = width * kOverlayBand;
    auto widest = [&](double size) {
        const QFontMetricsF metrics(OverlayFont(size));
        double most = 0;
        for (const QString& string : strings)
            most = qMax(most, metrics.horizontalAdvance(string));
        return most;
    };
    double size = 100.0;
    // The size falls by 0.5 until the widest string fits and stops at 0.5 even if it does not. An
    // empty list measures 0 and so keeps 100.
    while (size > 0.5 && widest(size) > band)
        size -= 0.5;
    return size;
}

void SuperDuperMultimediaView::drawRectWithTextWithFontSizeAllowTruncate(QPainter& painter, const QRectF& rect,
                                                                         const QString& text, double fontSize,
                                                                         bool allowTruncate)
{
    // The text is wrapped before it is cut, so an ellipsis appears only on a line made of a single
    // word too wide for the band.
    DrawOverlayLines(painter, rect, overlayLines(text, fontSize, rect.width()), fontSize, allowTruncate);
}

void SuperDuperMultimediaView::drawRectWithArrayOfStrings(QPainter& painter, const QRectF& rect,
                                                          const QStringList& strings)
{
    DrawOverlayLines(painter, rect, strings, overlayFontSizeForStrings(strings, rect.width()), false);
}

void SuperDuperMultimediaView::notifyDelegateOfFileDrop(const QString& path)
{
    NotifyMultimediaDelegateOfFileDrop(delegate_, path);
}

void SuperDuperMultimediaView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The child views are in no layout, so they follow this view's size only through this call.
    doFrameAdjustments();
}

void SuperDuperMultimediaView::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptMultimediaDrag(this, event);
}

void SuperDuperMultimediaView::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptMultimediaDrag(this, event);
}

void SuperDuperMultimediaView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    window()->update();
}

void SuperDuperMultimediaView::dropEvent(QDropEvent* event)
{
    AcceptMultimediaDrag(this, event);
    const QStringList paths = DroppedFilePaths(event->mimeData());
    // Of several dropped files only the first is reported; nothing is loaded here, so playing it
    // is up to the delegate.
    if (!paths.isEmpty())
        notifyDelegateOfFileDrop(paths.first());
}
