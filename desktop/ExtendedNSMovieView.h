// ExtendedNSMovieView: a movie view that plays a list of files one after the other, in order or
// at random, each fitted to the view's superview. A check every second (for a still picture,
// every still-picture interval) moves on to the next file once the current one has stopped.
// Files dropped on the view go to the delegate.
#pragma once

#include "desktop/MovieView.h"
#include "desktop/SuperDuperMultimediaView.h"

#include <QStringList>
#include <QTimer>

// The height the controller takes from the movie frame of an ExtendedNSMovieView.
inline constexpr int kExtendedMovieControllerHeight = 20;

class ExtendedNSMovieView : public MovieView
{
    Q_OBJECT

  public:
    explicit ExtendedNSMovieView(QWidget* parent = nullptr);
    ~ExtendedNSMovieView() override;

    // Restores the settings of a new view (random selection on).
    void awakeFromNib();

    void setSuspendRotation(bool suspend) { suspendRotation_ = suspend; }
    bool isSuspendRotation() const { return suspendRotation_; }
    void setResizeInSuperviewForMovieAspectRatio(bool resize) { resizeInSuperViewForMovieAspectRatio_ = resize; }
    // Seconds a still picture stays before the next file.
    void setStillPictureSwitchInterval(int seconds) { stillPictureSwitchInterval_ = seconds; }
    int stillPictureSwitchInterval() const { return stillPictureSwitchInterval_; }
    void startOnMovieIndex(unsigned index) { movieIndex_ = index; }
    unsigned movieIndex() const { return movieIndex_; }
    void setPixelBorderSize(int size) { pixelBorderSize_ = size; }
    void setRandomMovieSelection(bool random) { randomlySelectMovie_ = random; }
    bool isRandomMovieSelection() const { return randomlySelectMovie_; }
    void setLoopSameMovie(bool loop) { loopSameMovie_ = loop; }
    // Keeps the list of paths to play.
    void addArrayOfMoviePaths(const QStringList& paths) { moviesArray_ = paths; }
    QStringList moviePaths() const { return moviesArray_; }

    // Loads the movie at the index (a random one with random selection; past the end, the first)
    // and moves the index on.
    void loadNextMovie();
    // Fits the view to its superview for the loaded movie.
    void doMovieFrameAdjustments();
    // The rect moved in by `border` on each side, when its width and height both exceed the
    // view's border size.
    QRectF adjustRectForPixelBorder(int border, const QRectF& rect) const;
    qint64 getMovieDuration() const; // milliseconds; 0 without a movie
    // Moves on to the next file when the current one has stopped and rotation is not suspended.
    void checkMovieStatus();
    // Loads a movie when there is none, starts it and resets the check.
    void start(QObject* sender = nullptr);
    // With two movies or more and not looping one: a repeating check every second, or every
    // still-picture interval (at least one second) while a still picture shows.
    void resetMovieCheckInterval();
    bool isMovieCheckRunning() const { return switchingTimer_.isActive(); }
    int movieCheckIntervalMilliseconds() const { return switchingTimer_.interval(); }

    void setDelegate(MultimediaViewDelegateProtocol* delegate) { delegate_ = delegate; }
    void notifyDelegateOfFileDrop(const QString& path);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QStringList moviesArray_;
    QTimer switchingTimer_;
    bool resizeInSuperViewForMovieAspectRatio_ = false;
    bool randomlySelectMovie_ = true;
    unsigned movieIndex_ = 0;
    int pixelBorderSize_ = 0;
    bool loopSameMovie_ = false;
    int stillPictureSwitchInterval_ = 0;
    bool suspendRotation_ = false;
    MultimediaViewDelegateProtocol* delegate_ = nullptr;
};
