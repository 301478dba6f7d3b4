// The media player backend, the multimedia views and the dropped-movie window.
#include "desktop/PlayerBackend.h"
#include "support/FakePlayerBackend.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMediaFormat>
#include <QSignalSpy>
#include <QTemporaryDir>

using korvane::test::FakeMedia;
using korvane::test::RunProgram;
using korvane::test::ScopedFakePlayerBackends;

namespace
{

// A one-second 160 x 120 movie with sound, made by ffmpeg; empty when it could not be made.
QString MakeMovie(const QString& folder, const QString& name = QStringLiteral("clip.mp4"))
{
    const QString path = folder + QLatin1Char('/') + name;
    int status = -1;
    RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10:duration=1"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path},
               &status);
    return status == 0 && QFile::exists(path) ? path : QString();
}

QString MakePicture(const QString& folder, const QString& name, QSize size = {64, 48})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    const QString path = folder + QLatin1Char('/') + name;
    return image.save(path) ? path : QString();
}

// Why the media framework cannot be used here; empty when it can.
QString MediaFrameworkMissing()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/ffmpeg")))
        return QStringLiteral("/usr/bin/ffmpeg is missing");
    if (!QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).contains(QMediaFormat::VideoCodec::MPEG4))
        return QStringLiteral("no QtMultimedia backend with an MPEG-4 video decoder loaded (GStreamer plugins missing?)");
    return {};
}

} // namespace

TEST(PlayerBackend, QtMultimediaBackendOpensMoviesPicturesAndRefusesOthers)
{
    const QString missing = MediaFrameworkMissing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QTemporaryDir dir;
    const QString movie = MakeMovie(dir.path());
    ASSERT_FALSE(movie.isEmpty());

    QtMultimediaPlayerBackend backend;
    ASSERT_TRUE(backend.load(movie));
    EXPECT_EQ(backend.path(), movie);
    EXPECT_FALSE(backend.isStillPicture());
    EXPECT_NEAR(backend.duration(), 1000, 100);
    EXPECT_EQ(backend.naturalSize(), QSize(160, 120));
    EXPECT_EQ(backend.position(), 0);
    EXPECT_FALSE(backend.isPlaying());
    backend.setVolume(0.5f);
    EXPECT_FLOAT_EQ(backend.volume(), 0.5f);

    // Played to its end: stopped there, with one finished signal.
    QSignalSpy finished(&backend, &PlayerBackend::finished);
    backend.setVolume(0.0f);
    backend.play();
    EXPECT_TRUE(korvane::test::WaitUntil([&] { return finished.count() > 0; }, 8000));
    EXPECT_FALSE(backend.isPlaying());
    EXPECT_EQ(finished.count(), 1);

    const QString picture = MakePicture(dir.path(), QStringLiteral("still.png"));
    ASSERT_TRUE(backend.load(picture));
    EXPECT_TRUE(backend.isStillPicture());
    EXPECT_EQ(backend.duration(), 0);
    EXPECT_EQ(backend.naturalSize(), QSize(64, 48));
    backend.play();
    EXPECT_FALSE(backend.isPlaying());

    QFile text(dir.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie at all\n");
    text.close();
    EXPECT_FALSE(backend.load(text.fileName()));
    EXPECT_FALSE(backend.hasMedia());
    EXPECT_FALSE(backend.load(dir.path() + QStringLiteral("/absent.mp4")));
    EXPECT_FALSE(backend.load(dir.path()));
}
