// PlayerBackend: the media player behind every movie view and player window. It opens one file
// at a time - a movie, a sound, or a still picture (any file QImageReader reads) - plays it,
// and gives a widget that shows its pictures. Times are milliseconds.
//
// The programs use the QtMultimedia backend (QMediaPlayer with a QVideoWidget; still pictures
// are shown by the backend itself). Tests install a factory that makes fakes
// (tests/support/FakePlayerBackend.h), so that windows play without a media framework and
// without waiting for real time to pass.
//
// Views never make a backend directly: they call CreatePlayerBackend(), which asks the
// installed factory.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

class PlayerBackend : public QObject
{
    Q_OBJECT

  public:
    explicit PlayerBackend(QObject* parent = nullptr);
    ~PlayerBackend() override;

    // Opens the file in place of the loaded one and waits until its duration and picture size
    // are known. False, with nothing loaded, when the file can be neither played nor shown.
    // A new file starts stopped at position 0; volume and looping carry over.
    virtual bool load(const QString& path) = 0;
    // Stops and unloads; the video widget goes blank.
    virtual void clear() = 0;
    bool hasMedia() const { return !path().isEmpty(); }
    // The loaded file; empty when nothing is loaded.
    virtual QString path() const = 0;
    // The loaded file is a still picture: duration 0, and it never plays.
    virtual bool isStillPicture() const = 0;

    virtual qint64 duration() const = 0; // 0 without media and for still pictures
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 milliseconds) = 0; // clamped to [0, duration]
    // The size of the pictures in pixels; empty for a sound and without media.
    virtual QSize naturalSize() const = 0;

    // Starts, or resumes from the current position; at the end, starts again from 0.
    virtual void play() = 0;
    // Pauses: the media and its position stay.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    virtual float volume() const = 0; // 0.0 (silent) to 1.0 (full); 1.0 at first
    virtual void setVolume(float volume) = 0;
    // Looping media starts again from 0 at its end instead of finishing.
    virtual bool loops() const = 0;
    virtual void setLoops(bool loops) = 0;

    // The widget that shows the pictures, made by the backend and owned by it until the caller
    // puts it into a layout or parents it (then the parent owns it, as usual in Qt).
    virtual QWidget* videoWidget() = 0;

  signals:
    // Playback reached the end of media that does not loop (it is then stopped at the end).
    void finished();
    // Playback started or stopped.
    void playingChanged(bool playing);
    void positionChanged(qint64 milliseconds);
};

// Makes the backend views use: the installed factory's, else a QtMultimediaPlayerBackend.
std::unique_ptr<PlayerBackend> CreatePlayerBackend();
using PlayerBackendFactory = std::function<std::unique_ptr<PlayerBackend>()>;
// Installs the factory CreatePlayerBackend asks; an empty one restores the QtMultimedia backend.
void SetPlayerBackendFactory(PlayerBackendFactory factory);

// QMediaPlayer (GStreamer) with a QAudioOutput and a QVideoWidget; still pictures are read with
// QImageReader and shown in the same widget. Main thread only.
class QtMultimediaPlayerBackend : public PlayerBackend
{
    Q_OBJECT

  public:
    QtMultimediaPlayerBackend();
    ~QtMultimediaPlayerBackend() override;

    // How long load() waits for the media framework to open a file (10000 at first).
    static void setLoadTimeoutMilliseconds(int milliseconds);

    bool load(const QString& path) override;
    void clear() override;
    QString path() const override;
    bool isStillPicture() const override;
    qint64 duration() const override;
    qint64 position() const override;
    void setPosition(qint64 milliseconds) override;
    QSize naturalSize() const override;
    void play() override;
    void stop() override;
    bool isPlaying() const override;
    float volume() const override;
    void setVolume(float volume) override;
    bool loops() const override;
    void setLoops(bool loops) override;
    QWidget* videoWidget() override;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
