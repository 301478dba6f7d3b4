// A PlayerBackend for window tests: it "opens" only the paths a test registers, with the duration
// and size given there, and time passes only when the test says so. A ScopedFakePlayerBackends
// installs the factory, so that every view made while it lives plays through fakes.
//
//   ScopedFakePlayerBackends fakes;
//   fakes.addMedia(path, {.durationMs = 2000, .size = {640, 480}});
//   ... the window loads and plays path ...
//   fakes.last()->finishPlaying();   // the end of the media
#pragma once

#include "desktop/PlayerBackend.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace korvane::test
{

struct FakeMedia {
    qint64 durationMs = 1000; // 0 (with stillPicture) for a picture
    QSize size{320, 240};     // empty for a sound
    bool stillPicture = false;
};

class FakePlayerBackend : public PlayerBackend
{
  public:
    // The media the fake opens; shared with the ScopedFakePlayerBackends that made it.
    explicit FakePlayerBackend(std::shared_ptr<QMap<QString, FakeMedia>> library) : library_(std::move(library)) {}
    ~FakePlayerBackend() override
    {
        if (widget_ && !widget_->parent())
            delete widget_.data();
    }

    bool load(const QString& path) override
    {
        clear();
        loadCount++;
        if (!library_ || !library_->contains(path))
            return false;
        path_ = path;
        media_ = library_->value(path);
        return true;
    }
    void clear() override
    {
        stop();
        path_.clear();
        media_ = {};
        position_ = 0;
    }
    QString path() const override { return path_; }
    bool isStillPicture() const override { return media_.stillPicture; }
    qint64 duration() const override { return path_.isEmpty() ? 0 : media_.durationMs; }
    qint64 position() const override { return position_; }
    void setPosition(qint64 milliseconds) override { position_ = qBound<qint64>(0, milliseconds, duration()); }
    QSize naturalSize() const override { return path_.isEmpty() ? QSize() : media_.size; }
    void play() override
    {
        if (path_.isEmpty() || media_.stillPicture || playing_)
            return;
        if (position_ >= duration())
            position_ = 0;
        playing_ = true;
        emit playingChanged(true);
    }
    void stop() override
    {
        if (!playing_)
            return;
        playing_ = false;
        emit playingChanged(false);
    }
    bool isPlaying() const override { return playing_; }
    float volume() const override { return volume_; }
    void setVolume(float volume) override { volume_ = qBound(0.0f, volume, 1.0f); }
    bool loops() const override { return loops_; }
    void setLoops(bool loops) override { loops_ = loops; }
    QWidget* videoWidget() override
    {
        if (!widget_)
            widget_ = new QWidget;
        return widget_.data();
    }

    // Moves playback on by `milliseconds`; reaching the end loops or finishes.
    void advance(qint64 milliseconds)
    {
        if (!playing_)
            return;
        position_ += milliseconds;
        if (position_ < duration()) {
            emit positionChanged(position_);
            return;
        }
        if (loops_) {
            position_ = duration() > 0 ? position_ % duration() : 0;
            emit positionChanged(position_);
            return;
        }
        position_ = duration();
        playing_ = false;
        emit positionChanged(position_);
        emit playingChanged(false);
        emit finished();
    }
    // Playback reaches the end of the media.
    void finishPlaying() { advance(duration() - position_); }

    int loadCount = 0;

  private:
    std::shared_ptr<QMap<QString, FakeMedia>> library_;
    QString path_;
    FakeMedia media_;
    qint64 position_ = 0;
    float volume_ = 1.0f;
    bool loops_ = false;
    bool playing_ = false;
    QPointer<QWidget> widget_;
};

// Installs the fake factory while it lives; keeps track of the fakes it made.
class ScopedFakePlayerBackends
{
  public:
    ScopedFakePlayerBackends()
    {
        SetPlayerBackendFactory([library = library_, made = made_]() -> std::unique_ptr<PlayerBackend> {
            auto backend = std::make_unique<FakePlayerBackend>(library);
            made->append(backend.get());
            return backend;
        });
    }
    ~ScopedFakePlayerBackends() { SetPlayerBackendFactory({}); }
    ScopedFakePlayerBackends(const ScopedFakePlayerBackends&) = delete;
    ScopedFakePlayerBackends& operator=(const ScopedFakePlayerBackends&) = delete;

    void addMedia(const QString& path, const FakeMedia& media = {}) { library_->insert(path, media); }
    // The fakes made so far that still exist, oldest first.
    QList<FakePlayerBackend*> backends() const
    {
        QList<FakePlayerBackend*> alive;
        for (const auto& backend : *made_)
            if (backend)
                alive.append(backend.data());
        return alive;
    }
    // The newest fake that still exists; nullptr when none does.
    FakePlayerBackend* last() const
    {
        const auto alive = backends();
        return alive.isEmpty() ? nullptr : alive.last();
    }

  private:
    std::shared_ptr<QMap<QString, FakeMedia>> library_ = std::make_shared<QMap<QString, FakeMedia>>();
    std::shared_ptr<QList<QPointer<FakePlayerBackend>>> made_ = std::make_shared<QList<QPointer<FakePlayerBackend>>>();
};

} // namespace korvane::test
