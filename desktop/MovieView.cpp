/*
 * Puts a controller bar under the backend's video widget and passes commands between the two.
 * Clicks and slider drags go to the backend, and the backend's signals come back to move the
 * slider and switch the button's icon. Play state, position and volume are asked of the backend
 * each time; the loop mode is kept here and handed over again with each movie. updateController()
 * re-reads the backend, so the calls that load, start, stop or seek run it afterwards.
 */
#include "desktop/MovieView.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

MovieView::MovieView(QWidget* parent) : QWidget(parent), backend_(CreatePlayerBackend())
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (QWidget* video = backend_->videoWidget())
        layout_->addWidget(video, 1);

    bar_ = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(2, 0, 2, 0);
    barLayout->setSpacing(4);
    playButton_ = new QToolButton(bar_);
    playButton_->setObjectName(QStringLiteral("movieControllerPlayButton"));
    playButton_->setAutoRaise(true);
    slider_ = new QSlider(Qt::Horizontal, bar_);
    slider_->setObjectName(QStringLiteral("movieControllerSlider"));
    barLayout->addWidget(playButton_);
    barLayout->addWidget(slider_, 1);
    bar_->setFixedHeight(controllerHeight_);
    bar_->hide();
    layout_->addWidget(bar_);

    connect(playButton_, &QToolButton::clicked, this, [this] { isPlaying() ? stop() : start(); });
    // sliderMoved comes only from the user's drag, not from setValue(), so the position updates
    // below do not return to the backend as seeks.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { gotoTime(value); });
    connect(backend_.get(), &PlayerBackend::playingChanged, this, [this] { updateController(); });
    connect(backend_.get(), &PlayerBackend::positionChanged, this, [this](qint64 position) {
        // While the user holds the handle, playback must not pull it away.
        if (!slider_->isSliderDown())
            slider_->setValue(static_cast<int>(position));
    });
    updateController();
}

MovieView::~MovieView()
{
    // The video widget is a child of this view: the backend must let go of it first.
    if (backend_)
        backend_->clear();
}

bool MovieView::setMovie(const QString& path)
{
    bool loaded = false;
    if (path.isEmpty())
        backend_->clear();
    else
        loaded = backend_->load(path);
    // Done after a failed load or a removal too, so the backend's loop setting always matches
    // loopMode_.
    backend_->setLoops(loopMode_ != 0);
    updateController();
    update();
    return loaded;
}

QString MovieView::movie() const
{
    return backend_->path();
}

bool MovieView::hasMovie() const
{
    return backend_->hasMedia();
}

void MovieView::start()
{
    backend_->play();
    updateController();
}

void MovieView::stop()
{
    backend_->stop();
    updateController();
}

bool MovieView::isPlaying() const
{
    return backend_->isPlaying();
}

void MovieView::gotoTime(qint64 milliseconds)
{
    backend_->setPosition(milliseconds);
    updateController();
}

float MovieView::volume() const
{
    return backend_->volume();
}

void MovieView::setVolume(float volume)
{
    backend_->setVolume(volume);
}

void MovieView::setLoopMode(int mode)
{
    loopMode_ = mode;
    backend_->setLoops(mode != 0);
}

void MovieView::showController(bool show, bool adjustingSize)
{
    // Without this return a repeated call would change the view's height a second time.
    if (show == controllerVisible_)
        return;
    controllerVisible_ = show;
    bar_->setVisible(show);
    // With a 22 pixel bar, a view 200 high becomes 222 on showing and 200 again on hiding.
    if (adjustingSize)
        resize(width(), qMax(0, height() + (show ? controllerHeight_ : -controllerHeight_)));
}

void MovieView::setControllerHeight(int height)
{
    // Only the bar changes; the view keeps its size, so a visible bar takes the difference from
    // the picture.
    controllerHeight_ = qMax(0, height);
    bar_->setFixedHeight(controllerHeight_);
}

void MovieView::updateController()
{
    const bool playing = backend_->isPlaying();
    playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playButton_->setEnabled(backend_->hasMedia() && !backend_->isStillPicture());
    // The slider counts milliseconds in an int, so the range is capped at INT_MAX, about 24.8
    // days.
    slider_->setRange(0, static_cast<int>(qMin<qint64>(backend_->duration(), INT_MAX)));
    if (!slider_->isSliderDown())
        slider_->setValue(static_cast<int>(backend_->position()));
    slider_->setEnabled(backend_->duration() > 0);
}
