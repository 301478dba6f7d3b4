// MovieView: a view that plays one file through a PlayerBackend, with an optional controller bar
// (play/pause button and position slider) along its bottom edge. The multimedia views and the
// windows that preview or play media files build on it.
#pragma once

#include "desktop/PlayerBackend.h"

#include <QWidget>

#include <memory>

class QSlider;
class QToolButton;
class QVBoxLayout;

// The height of the controller bar unless a view sets another.
inline constexpr int kMovieControllerHeight = 22;

class MovieView : public QWidget
{
    Q_OBJECT

  public:
    // The backend comes from CreatePlayerBackend().
    explicit MovieView(QWidget* parent = nullptr);
    ~MovieView() override;

    PlayerBackend* backend() const { return backend_.get(); }

    // Loads the file in place of the current movie; an empty path only removes it. False, with
    // no movie, when the backend cannot open the file. Volume and loop mode carry over.
    bool setMovie(const QString& path);
    QString movie() const;
    bool hasMovie() const;

    void start();
    void stop();
    bool isPlaying() const;
    void gotoTime(qint64 milliseconds);

    float volume() const;
    void setVolume(float volume);
    // 0 plays once; any other mode loops.
    int loopMode() const { return loopMode_; }
    void setLoopMode(int mode);

    // Shows or hides the controller bar; adjustingSize grows or shrinks the view by the bar's
    // height so that the picture keeps its size.
    void showController(bool show, bool adjustingSize);
    bool isControllerVisible() const { return controllerVisible_; }
    void setControllerHeight(int height);
    int controllerHeight() const { return controllerHeight_; }

    // The controller bar's buttons (tests click them).
    QToolButton* playButton() const { return playButton_; }
    QSlider* positionSlider() const { return slider_; }

  private:
    void updateController();

    std::unique_ptr<PlayerBackend> backend_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* bar_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* slider_ = nullptr;
    int loopMode_ = 0;
    int controllerHeight_ = kMovieControllerHeight;
    bool controllerVisible_ = false;
};
