/*
 * Shows one file at a time, either as a still picture or through Qt Multimedia, behind a common
 * interface. load() tries the picture decoder first and the media player second, and a stacked
 * widget shows the matching page: 0 for video, 1 for a picture. An empty path means that nothing
 * is loaded, and duration, position, seeking and play check it together with stillPicture. atEnd
 * records that the media ran out, so the end position is reported until a seek, a new play or
 * clear() resets it.
 */
#include "desktop/PlayerBackend.h"

#include "desktop/ScaledImageView.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"

#include <sys/stat.h>

#include <QAudioOutput>
#include <QBuffer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>

PlayerBackend::PlayerBackend(QObject* parent) : QObject(parent) {}

PlayerBackend::~PlayerBackend() = default;

namespace
{

PlayerBackendFactory& InstalledFactory()
{
    // Made on first use, so the factory can be set even while other static objects are being
    // built.
    static PlayerBackendFactory factory;
    return factory;
}

int gLoadTimeoutMilliseconds = 10000;

// A picture file: one QImageReader recognises by its contents and decodes.
QImage ReadStillPicture(const QString& path)
{
    // Decoded from the whole file's bytes: a decoder that met a failed read could give part of it.
    SmallFileRead read = ReadSmallFile(path, kPictureFileReadLimit);
    if (!read.read())
        return {};
    // The buffer works on read.bytes without copying it, so `read` has to outlive the reader.
    QBuffer buffer(&read.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The file name's suffix plays no part: a PNG named .jpg still decodes. A null image sends
    // load() on to the media player.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    return reader.read();
}

} // namespace

std::unique_ptr<PlayerBackend> CreatePlayerBackend()
{
    // Setting an empty function brings the Qt Multimedia backend back.
    if (InstalledFactory())
        return InstalledFactory()();
    return std::make_unique<QtMultimediaPlayerBackend>();
}

void SetPlayerBackendFactory(PlayerBackendFactory factory)
{
    InstalledFactory() = std::move(factory);
}

struct QtMultimediaPlayerBackend::Private {
    QMediaPlayer player;
    QAudioOutput audio;
    // The view that takes the stacked widget as its child also deletes it, perhaps before the
    // backend goes. These pointers then turn null, which is why their uses are guarded.
    QPointer<QStackedWidget> widget;
    QPointer<QVideoWidget> video;
    QPointer<ScaledImageView> still;
    QString path;
    QImage picture;
    bool stillPicture = false;
    bool atEnd = false;
    bool loops = false;
};

QtMultimediaPlayerBackend::QtMultimediaPlayerBackend() : d(std::make_unique<Private>())
{
    d->player.setAudioOutput(&d->audio);
    d->widget = new QStackedWidget;
    d->video = new QVideoWidget;
    d->still = new ScaledImageView;
    d->widget->addWidget(d->video);
    d->widget->addWidget(d->still);
    d->player.setVideoOutput(d->video.data());

    connect(&d->player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { emit playingChanged(state == QMediaPlayer::PlayingState); });
    connect(&d->player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        // After the end, further reports from the player are held back, so they cannot move a
        // slider off the end position.
        if (!d->atEnd)
            emit positionChanged(position);
    });
    connect(&d->player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia || d->path.isEmpty() || d->stillPicture)
            return;
        // Set before the signals, so a slot that calls position() or isPlaying() already gets the
        // answers for the end.
        d->atEnd = true;
        emit positionChanged(d->player.duration());
        emit finished();
    });
}

QtMultimediaPlayerBackend::~QtMultimediaPlayerBackend()
{
    d->player.stop();
    d->player.setVideoOutput(static_cast<QObject*>(nullptr));
    // The widget is the backend's until someone parents it.
    if (d->widget && !d->widget->parent())
        delete d->widget.data();
}

void QtMultimediaPlayerBackend::setLoadTimeoutMilliseconds(int milliseconds)
{
    gLoadTimeoutMilliseconds = milliseconds;
}

bool QtMultimediaPlayerBackend::load(const QString& path)
{
    // The old file goes first, so a failed load leaves nothing loaded.
    clear();
    struct stat st;
    // stat() follows symbolic links, so a link to a regular file passes while folders, devices and
    // pipes are refused.
    if (path.isEmpty() || stat(NativePathBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    const QImage picture = ReadStillPicture(path);
    if (!picture.isNull()) {
        d->picture = picture;
        d->stillPicture = true;
        d->path = path;
        if (d->still)
            d->still->setImage(picture);
        if (d->widget)
            d->widget->setCurrentIndex(1);
        return true;
    }

    // The media framework opens files in the background: wait for its verdict.
    QEventLoop loop;
    bool decided = false;
    auto decide = [&] {
        const auto status = d->player.mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia ||
            d->player.error() != QMediaPlayer::NoError) {
            decided = true;
            loop.quit();
        }
    };
    const auto statusConnection = connect(&d->player, &QMediaPlayer::mediaStatusChanged, &loop, decide);
    const auto errorConnection = connect(&d->player, &QMediaPlayer::errorOccurred, &loop, decide);
    // The timer only ends the wait. Media that is still loading by then fails the status check
    // below.
    QTimer::singleShot(gLoadTimeoutMilliseconds, &loop, &QEventLoop::quit);
    d->player.setSource(UrlFromNativePath(QFileInfo(path).absoluteFilePath()));
    // The verdict may already have come during setSource(). A quit() before exec() has no effect,
    // so without this check and `decided` the loop would wait for the timeout.
    decide();
    // User input is held back, but timers, queued calls and other events still run, so other code
    // can be entered while load() waits.
    if (!decided)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(statusConnection);
    disconnect(errorConnection);

    if (d->player.mediaStatus() != QMediaPlayer::LoadedMedia || d->player.error() != QMediaPlayer::NoError ||
        (!d->player.hasAudio() && !d->player.hasVideo())) {
        d->player.setSource(QUrl());
        return false;
    }
    // Set only on success; until here the other methods treat the backend as empty.
    d->path = path;
    d->player.setLoops(d->loops ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    if (d->widget)
        d->widget->setCurrentIndex(0);
    return true;
}

void QtMultimediaPlayerBackend::clear()
{
    d->player.stop();
    if (!d->player.source().isEmpty())
        d->player.setSource(QUrl());
    d->path.clear();
    d->picture = QImage();
    d->stillPicture = false;
    d->atEnd = false;
    if (d->still)
        d->still->setImage(QImage());
    if (d->widget)
        d->widget->setCurrentIndex(0);
}

QString QtMultimediaPlayerBackend::path() const
{
    return d->path;
}

bool QtMultimediaPlayerBackend::isStillPicture() const
{
    return d->stillPicture;
}

qint64 QtMultimediaPlayerBackend::duration() const
{
    if (d->path.isEmpty() || d->stillPicture)
        return 0;
    return qMax<qint64>(0, d->player.duration());
}

qint64 QtMultimediaPlayerBackend::position() const
{
    if (d->path.isEmpty() || d->stillPicture)
        return 0;
    return d->atEnd ? duration() : qBound<qint64>(0, d->player.position(), duration());
}

void QtMultimediaPlayerBackend::setPosition(qint64 milliseconds)
{
    if (d->path.isEmpty() || d->stillPicture)
        return;
    // Cleared before the seek, or the player's position report would be held back. With a duration
    // of 5000, a request for 9000 goes to 5000 and one for -10 to 0.
    d->atEnd = false;
    d->player.setPosition(qBound<qint64>(0, milliseconds, duration()));
}

QSize QtMultimediaPlayerBackend::naturalSize() const
{
    if (d->stillPicture)
        return d->picture.size();
    if (d->path.isEmpty() || !d->player.hasVideo())
        return {};
    // Three sources are tried in turn until one gives a usable size: the file's metadata, the
    // active video track's metadata and the size the video sink reports.
    QSize size = d->player.metaData().value(QMediaMetaData::Resolution).toSize();
    if (!size.isValid() || size.isEmpty()) {
        const auto tracks = d->player.videoTracks();
        const int active = d->player.activeVideoTrack();
        if (active >= 0 && active < tracks.size())
            size = tracks.at(active).value(QMediaMetaData::Resolution).toSize();
    }
    if ((!size.isValid() || size.isEmpty()) && d->video && d->video->videoSink())
        size = d->video->videoSink()->videoSize();
    return size.isValid() ? size : QSize();
}

void QtMultimediaPlayerBackend::play()
{
    if (d->path.isEmpty() || d->stillPicture)
        return;
    // Playing again after the end starts over from 0; after stop() it goes on where it was.
    if (d->atEnd) {
        d->atEnd = false;
        d->player.setPosition(0);
    }
    d->player.play();
}

void QtMultimediaPlayerBackend::stop()
{
    // Pauses, because the player's own stop() would return to the beginning.
    if (d->player.playbackState() == QMediaPlayer::PlayingState)
        d->player.pause();
}

bool QtMultimediaPlayerBackend::isPlaying() const
{
    return !d->atEnd && d->player.playbackState() == QMediaPlayer::PlayingState;
}

float QtMultimediaPlayerBackend::volume() const
{
    return d->audio.volume();
}

void QtMultimediaPlayerBackend::setVolume(float volume)
{
    d->audio.setVolume(qBound(0.0f, volume, 1.0f));
}

bool QtMultimediaPlayerBackend::loops() const
{
    return d->loops;
}

void QtMultimediaPlayerBackend::setLoops(bool loops)
{
    // Remembered besides being passed on, because load() applies it to the player again for each
    // file.
    d->loops = loops;
    d->player.setLoops(loops ? QMediaPlayer::Infinite : QMediaPlayer::Once);
}

QWidget* QtMultimediaPlayerBackend::videoWidget()
{
    // Belongs to the backend until it is given a parent; null once that parent has deleted it.
    return d->widget.data();
}
