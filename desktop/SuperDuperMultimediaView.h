// SuperDuperMultimediaView: one view that plays any file the player backend opens - movies,
// sounds and still pictures - in a movie view it makes on demand, fitted to the view (optionally
// keeping the movie's proportions) inside a pixel border. A 1-second play check tells the
// delegate when a movie has stopped playing; files dropped on the view go to the delegate; the
// overlay-text helpers draw centred white text into a painter.
//
// Frames here are worked out as the view's frames were on the old desktop: origin at the bottom
// left, y up (the movie view is centred in the end, so the orientation shows only in where the
// controller's height is taken from).
#pragma once

#include "desktop/MovieView.h"
#include "desktop/ScaledImageView.h"

#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>

class QDropEvent;
class QPainter;

// The delegate of the multimedia views, with the mask of the calls it answers.
class MultimediaViewDelegateProtocol
{
  public:
    enum : uint32_t {
        kAnswersFileDropped = 0x1,
        kAnswersMovieFinishedPlaying = 0x2,
    };
    virtual ~MultimediaViewDelegateProtocol() = default;
    virtual uint32_t multimediaViewDelegateCalls() const { return 0; }
    // The first file of a drop on the view.
    virtual void fileDropped(const QString& /*path*/) {}
    // A play check found the view's movie not playing.
    virtual void movieFinishedPlaying(QWidget* /*view*/) {}
};

// Helpers the multimedia views share.
// `rect` moved in by `border` on each side when its width and height both exceed `viewBorder`.
QRectF PixelBorderAdjustedRect(int border, int viewBorder, const QRectF& rect);
// Sends fileDropped: when the delegate answers it.
void NotifyMultimediaDelegateOfFileDrop(MultimediaViewDelegateProtocol* delegate, const QString& path);
// Takes a drag over (or dropped on) a view as a copy and redraws the view's window.
void AcceptMultimediaDrag(QWidget* view, QDropEvent* event);

// The height the movie controller takes from a SuperDuperMultimediaView's movie frame.
inline constexpr int kSuperDuperControllerHeight = 22;
// Media of at most this many milliseconds counts as a still picture.
inline constexpr qint64 kStillPictureMaxDuration = 99;

class SuperDuperMultimediaView : public QWidget
{
    Q_OBJECT

  public:
    explicit SuperDuperMultimediaView(QWidget* parent = nullptr);
    ~SuperDuperMultimediaView() override;

    // Restores the settings of a new view (keeps the proportions of movies).
    void awakeFromNib();

    void createImageView();
    void createMovieView();

    // Loads the file into the movie view (made when missing) and, with `start`, plays it. False
    // for an empty path or a file the backend cannot open. The start time is not used.
    bool loadThisFile(const QString& path, bool start, qint64 startAtTime = 0);
    // Stops and empties the image and the movie.
    void clear();
    void startPlayback(QObject* sender = nullptr);
    void stopPlayback(QObject* sender = nullptr); // also stops the play check
    // Yes for a still picture; no without a movie view or while rotation is suspended.
    bool isPlaying() const;
    void goToMovieTime(qint64 milliseconds);
    qint64 getMovieDuration() const; // milliseconds; 0 without a movie
    QString getCurrentFilePath() const { return currentFilePath_; }
    bool isImageLoaded() const { return imageLoaded_; }

    void setLoopMode(int mode); // 0 plays once, others loop
    int loopMode() const { return loopMode_; }
    void setVolume(float volume);
    float volume() const { return volume_; }
    void setShowController(bool show);
    bool isControllerVisible() const;
    void setPreserveAspectRatio(bool preserve);
    bool preservesAspectRatio() const { return preserveMovieAspectRatio_; }
    void setPixelBorderSize(int size);
    int pixelBorderSize() const { return pixelBorderSize_; }
    void setSuspendRotation(bool suspend) { suspendRotation_ = suspend; }
    void setMovieSwitchInterval(int seconds) { movieSwitchInterval_ = seconds; }

    void doFrameAdjustments();
    // Fits the movie view to the view for the loaded movie; nothing without a movie view or movie.
    void doFrameAdjustmentsForMovie();
    void doFrameAdjustmentsForImage();
    // The rect moved in by `border` on each side, when its width and height both exceed the
    // view's border size; otherwise the rect as it is.
    QRectF adjustRectForPixelBorder(int border, const QRectF& rect) const;

    // The play check: a repeating 1-second timer (started only when none runs and a movie view
    // exists); each tick is moviePlayCheckInterval().
    void startMoviePlayCheckInterval(QObject* sender = nullptr);
    void stopMoviePlayCheckInterval(QObject* sender = nullptr);
    void resetPlayCheckInterval();
    void moviePlayCheckInterval();
    bool isPlayCheckRunning() const { return playCheckTimer_.isActive(); }
    int playCheckIntervalMilliseconds() const { return playCheckTimer_.interval(); }

    // Overlay text in white, in "DejaVu Sans": the text's words gathered into lines no wider than
    // 0.75 of the rect's width, each line centred in that band, the block centred vertically,
    // one line every 1.1 x the font size. A word wider than the band stands on its own line,
    // cut with an ellipsis when truncation is allowed.
    static void drawRectWithTextWithFontSizeAllowTruncate(QPainter& painter, const QRectF& rect, const QString& text,
                                                          double fontSize, bool allowTruncate);
    // One line per string, at the largest size (100 points down in 0.5-point steps) at which
    // the widest fits 0.75 of the rect's width.
    static void drawRectWithArrayOfStrings(QPainter& painter, const QRectF& rect, const QStringList& strings);
    // The lines the text makes at that size and width (before any truncation).
    static QStringList overlayLines(const QString& text, double fontSize, double width);
    // The font size drawRectWithArrayOfStrings picks; never below 0.5.
    static double overlayFontSizeForStrings(const QStringList& strings, double width);

    void setDelegate(MultimediaViewDelegateProtocol* delegate) { delegate_ = delegate; }
    void notifyDelegateOfFileDrop(const QString& path);

    MovieView* movieSubView() const { return movieSubView_; }
    ScaledImageView* imageView() const { return imageView_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The view's frame in its superview, y up.
    QRectF frameInSuperview() const;

    QTimer playCheckTimer_;
    QPointer<ScaledImageView> imageView_;
    QPointer<MovieView> movieSubView_;
    bool preserveMovieAspectRatio_ = true;
    int pixelBorderSize_ = 0;
    int loopMode_ = 0;
    int movieSwitchInterval_ = 0;
    bool suspendRotation_ = false;
    bool showController_ = false;
    float volume_ = 1.0f;
    QString currentFilePath_;
    bool imageLoaded_ = false;
    MultimediaViewDelegateProtocol* delegate_ = nullptr;
};
