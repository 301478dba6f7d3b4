// The media player backend, the multimedia views and the dropped-movie window.
#include "desktop/Beep.h"
#include "desktop/ExtendedImageView.h"
#include "desktop/ExtendedNSMovieView.h"
#include "desktop/Geometry.h"
#include "desktop/PlayerBackend.h"
#include "desktop/QuickTimeMovieViewWindowController.h"
#include "desktop/SuperDuperMultimediaView.h"
#include "desktop/TemporaryFiles.h"
#include "support/FakePlayerBackend.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "support/PassThroughMount.h"
#include "utility/Buffers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMediaFormat>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using korvane::test::FakeMedia;
using korvane::test::FakePlayerBackend;
using korvane::test::RunProgram;
using korvane::test::SaveScreenshot;
using korvane::test::ScopedFakePlayerBackends;

namespace
{

// A one-second 160 x 120 movie with sound, made by ffmpeg; empty when it could not be made.
QString MakeMovie(const QString& folder, const QString& name = QStringLiteral("clip.mp4"))
{
    const QString path = folder + QLatin1Char('/') + name;
    // Starts non-zero, so a run that leaves the status untouched counts as a failure in the return
    // below.
    int status = -1;
    RunProgram(QStringLiteral("/usr/bin/ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=160x120:rate=10:duration=1"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"),
                QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                QStringLiteral("-shortest"), path},
               &status);
    // Success needs both a zero exit status and a file on disk, and callers test for the empty
    // string instead of a path.
    return status == 0 && QFile::exists(path) ? path : QString();
}

// QImage::save picks the format from the suffix of name, so "still.png" is written as PNG. A
// failed save returns an empty string.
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
    // MakeMovie runs this same binary, so without it the test has no clip to open.
    if (!QFile::exists(QStringLiteral("/usr/bin/ffmpeg")))
        return QStringLiteral("/usr/bin/ffmpeg is missing");
    // MakeMovie encodes its video as MPEG-4, so the check asks for a decoder of that codec; having
    // a backend loaded is not enough.
    if (!QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).contains(QMediaFormat::VideoCodec::MPEG4))
        return QStringLiteral(
            "no QtMultimedia backend with an MPEG-4 video decoder loaded (GStreamer plugins missing?)");
    return {};
}

} // namespace

// One backend object takes the movie, the picture, the sound and the refused paths in turn, so
// each load must also replace what the load before it left behind.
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
    // Durations are in milliseconds: the one-second clip gives about 1000, and the tolerance of
    // 100 admits a container whose length is not exactly one second.
    EXPECT_NEAR(backend.duration(), 1000, 100);
    EXPECT_EQ(backend.naturalSize(), QSize(160, 120));
    EXPECT_EQ(backend.position(), 0);
    EXPECT_FALSE(backend.isPlaying());
    backend.setVolume(0.5f);
    EXPECT_FLOAT_EQ(backend.volume(), 0.5f);

    // Played to its end: stopped there, with one finished signal.
    QSignalSpy finished(&backend, &PlayerBackend::finished);
    // The clip carries a 440 Hz tone, so it is muted before it really plays.
    backend.setVolume(0.0f);
    backend.play();
    // The end of the clip is reported while events run, so the test waits for the signal count
    // instead of reading it straight after play(). The limit is far longer than the clip, to leave
    // room for a slow start.
    EXPECT_TRUE(korvane::test::WaitUntil([&] { return finished.count() > 0; }, 8000));
    EXPECT_FALSE(backend.isPlaying());
    EXPECT_EQ(finished.count(), 1);

    const QString picture = MakePicture(dir.path(), QStringLiteral("still.png"));
    ASSERT_TRUE(backend.load(picture));
    EXPECT_TRUE(backend.isStillPicture());
    EXPECT_EQ(backend.duration(), 0);
    EXPECT_EQ(backend.naturalSize(), QSize(64, 48));
    // At this level play() does nothing to a still picture. SuperDuperMultimediaView differs: it
    // reports a loaded picture as playing, as a later test checks.
    backend.play();
    EXPECT_FALSE(backend.isPlaying());

    // A sound: a duration, no picture size.
    const QString sound = dir.filePath(QStringLiteral("tone.mp3"));
    ASSERT_TRUE(korvane::test::MakeTaggedMediaFile(korvane::test::MediaKind::MP3v23, sound));
    ASSERT_TRUE(backend.load(sound));
    EXPECT_NEAR(backend.duration(), 1000, 100);
    // An empty natural size is how a sound shows that it has no shape; the frame tests below use
    // {0, 0} for the same case.
    EXPECT_TRUE(backend.naturalSize().isEmpty());

    QFile text(dir.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie at all\n");
    text.close();
    EXPECT_FALSE(backend.load(text.fileName()));
    // The sound was loaded just before, so this also shows that a refused load drops the earlier
    // media instead of keeping it.
    EXPECT_FALSE(backend.hasMedia());
    EXPECT_FALSE(backend.load(dir.path() + QStringLiteral("/absent.mp4")));
    EXPECT_FALSE(backend.load(dir.path()));
}

namespace
{

// Stands in for the owner of a view and records what it is told. The calls mask says which
// messages it answers; tests clear bits in it to check that a view asks before it sends.
struct DelegateRecorder : MultimediaViewDelegateProtocol {
    uint32_t calls = kAnswersFileDropped | kAnswersMovieFinishedPlaying;
    QStringList dropped;
    int finished = 0;
    uint32_t multimediaViewDelegateCalls() const override { return calls; }
    void fileDropped(const QString& path) override { dropped.append(path); }
    void movieFinishedPlaying(QWidget*) override { ++finished; }
};

// Drops the paths (as file URLs) on the widget: enter, move, drop.
void DropFiles(QWidget* target, const QStringList& paths)
{
    // The three events hold a pointer to this object and do not own it, so it has to outlive the
    // last sendEvent.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // Qt passes a move and a drop on to a widget that accepted the enter event, so the three must
    // be sent in this order, as in a real drag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
}

// These paths are registered with the fake backends through addMedia; the tests that use them
// create no files there.
const QString kMovie = QStringLiteral("/media/clip.mov");
const QString kPicture = QStringLiteral("/media/still.jpg");

} // namespace

// ---- frames ----

TEST(SuperDuperMultimediaView, PixelBorderMovesTheRectInOnlyWhenItIsLargerThanTheBorder)
{
    SuperDuperMultimediaView view;
    view.setPixelBorderSize(5);
    // The border comes off both sides: 400 - 2 * 5 = 390 wide and 300 - 2 * 5 = 290 high, with the
    // origin moved in by 5.
    EXPECT_EQ(view.adjustRectForPixelBorder(5, QRectF(0, 0, 400, 300)), QRectF(5, 5, 390, 290));
    // A width of 5 is not larger than the border of 5, so the whole rect comes back unchanged,
    // even though its height of 300 would have had room.
    EXPECT_EQ(view.adjustRectForPixelBorder(5, QRectF(0, 0, 5, 300)), QRectF(0, 0, 5, 300));
    EXPECT_EQ(view.adjustRectForPixelBorder(2, QRectF(10, 20, 6, 6)), QRectF(12, 22, 2, 2));
}

TEST(SuperDuperMultimediaView, MovieFramesFollowTheViewTheControllerAndTheMovieShape)
{
    struct Case {
        const char* what;
        QSize view, natural;
        bool controller, aspect;
        int border;
        QSize expected;
    };
    // Expected sizes are the fitted size plus one, less the border on both sides: 400 + 1 - 10 =
    // 391. A 160 x 120 movie in a 300 x 400 view is bound by the width: 300 * 120 / 160 = 225, so
    // 301 x 226. The controller takes its 22 points (301 - 22 = 279) when the aspect is not kept;
    // with aspect fitting they are not taken off. An empty natural size has no ratio to fit, so it
    // gets the whole frame.
    const Case cases[] = {
        {"one point added before the border", {400, 300}, {160, 120}, false, false, 5, {391, 291}},
        {"the whole frame plus one", {400, 300}, {160, 120}, false, false, 0, {401, 301}},
        {"the controller takes 22 points", {400, 300}, {160, 120}, true, false, 0, {401, 279}},
        {"wide view, movie of the same shape", {400, 300}, {160, 120}, false, true, 0, {401, 301}},
        {"wide view, square movie: height bound", {400, 300}, {100, 100}, false, true, 0, {301, 301}},
        {"tall view, wide movie: width bound", {300, 400}, {160, 120}, false, true, 0, {301, 226}},
        {"tall view, tall movie", {300, 400}, {100, 200}, false, true, 0, {201, 401}},
        {"aspect fitting uses the full frame", {400, 300}, {160, 120}, true, true, 0, {401, 301}},
        {"a sound takes the whole frame", {400, 300}, {0, 0}, false, true, 0, {401, 301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to exist before the view, so that the view is given a fake backend. It is declared
        // before the window too, and so is destroyed after it and the view inside it.
        ScopedFakePlayerBackends fakes;
        // The fake's media are described by duration in milliseconds, natural size and whether it
        // is a still picture.
        fakes.addMedia(kMovie, {2000, c.natural, false});
        QWidget window;
        // The window is larger than the view and the view sits at (20, 20), so a frame worked out
        // from the window instead of the view would give the wrong size or position.
        window.resize(c.view.width() + 40, c.view.height() + 40);
        auto* view = new SuperDuperMultimediaView(&window);
        view->setGeometry(QRect(QPoint(20, 20), c.view));
        // The options are set before the load, because the movie frame is read straight after it
        // with no event loop running in between.
        view->setShowController(c.controller);
        view->setPreserveAspectRatio(c.aspect);
        view->setPixelBorderSize(c.border);
        ASSERT_TRUE(view->loadThisFile(kMovie, false));
        EXPECT_EQ(view->isControllerVisible(), c.controller);
        MovieView* movie = view->movieSubView();
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->size(), c.expected);
        // Centred in the view.
        EXPECT_NEAR(movie->x(), (c.view.width() - c.expected.width()) / 2.0, 1.0);
        // Positions are whole pixels while the centre may fall on a half: (300 - 291) / 2 = 4.5.
        // The plus-one sizes even give -0.5, hence the tolerance of 1.
        EXPECT_NEAR(movie->y(), (c.view.height() - c.expected.height()) / 2.0, 1.0);
    }
}

TEST(ExtendedNSMovieView, MovieFramesFitTheSuperviewByTheMovieShapeAlone)
{
    struct Case {
        const char* what;
        QSize natural;
        bool resize, controller;
        int border;
        QSize expected;
    };
    // Here the movie's own shape picks the side to fit, whatever the shape of the superview. A 120
    // x 160 movie takes the height, 300 * 120 / 160 = 225, giving 226 x 301; a square one also
    // goes by height and gives 301 x 301. The controller takes 20 points here, not the 22 of the
    // other view, and does so after the fitting: 301 - 20 = 281.
    const Case cases[] = {
        {"the superview plus one", {160, 120}, false, false, 0, {401, 301}},
        {"with a border", {160, 120}, false, false, 5, {391, 291}},
        {"wide movie: superview width", {160, 120}, true, false, 0, {401, 301}},
        {"tall movie: superview height, width may spill", {120, 160}, true, false, 0, {226, 301}},
        {"square movie in a wide superview spills", {100, 100}, true, false, 0, {301, 301}},
        {"the controller takes 20 points", {160, 120}, true, true, 0, {401, 281}},
        {"a sound takes the superview", {0, 0}, true, false, 0, {401, 301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFakePlayerBackends fakes;
        fakes.addMedia(kMovie, {2000, c.natural, false});
        QWidget superview;
        superview.resize(400, 300);
        // The superview owns the view and deletes it at the end of each round, so the test must
        // not delete it.
        auto* view = new ExtendedNSMovieView(&superview);
        view->setRandomMovieSelection(false);
        view->setResizeInSuperviewForMovieAspectRatio(c.resize);
        view->setPixelBorderSize(c.border);
        // The border, the controller and the fitting are set before loadNextMovie(), since the
        // size checked below is the one that load leaves.
        view->showController(c.controller, false);
        view->addArrayOfMoviePaths({kMovie});
        view->loadNextMovie();
        EXPECT_EQ(view->size(), c.expected);
        EXPECT_NEAR(view->x(), (400 - c.expected.width()) / 2.0, 1.0);
    }
}

// ---- playback through the fake backend ----

TEST(SuperDuperMultimediaView, StillPictureHidesTheControllerCountsAsPlayingAndNeverFinishes)
{
    ScopedFakePlayerBackends fakes;
    fakes.addMedia(kPicture, {0, {640, 480}, true});
    DelegateRecorder delegate;
    SuperDuperMultimediaView view;
    view.resize(320, 240);
    view.setDelegate(&delegate);
    view.setShowController(true);
    ASSERT_TRUE(view.loadThisFile(kPicture, true));
    EXPECT_TRUE(view.isImageLoaded());
    EXPECT_FALSE(view.isControllerVisible());
    // A shown picture counts as playing, although its backend has nothing to play. The controller
    // stays hidden too, in spite of setShowController(true).
    EXPECT_TRUE(view.isPlaying());
    EXPECT_EQ(view.getCurrentFilePath(), kPicture);
    view.startMoviePlayCheckInterval();
    EXPECT_TRUE(view.isPlayCheckRunning());
    EXPECT_EQ(view.playCheckIntervalMilliseconds(), 1000);
    // The ticks are called by hand, so the test does not wait for the one-second timer. The
    // picture has duration 0, and that must not be taken for a movie at its end.
    for (int tick = 0; tick < 3; ++tick)
        view.moviePlayCheckInterval();
    EXPECT_EQ(delegate.finished, 0);
}

TEST(SuperDuperMultimediaView, FinishedMovieIsReportedEveryTickUntilRestartedOrStopped)
{
    ScopedFakePlayerBackends fakes;
    fakes.addMedia(kMovie, {3000, {320, 240}, false});
    DelegateRecorder delegate;
    SuperDuperMultimediaView view;
    view.resize(320, 240);
    view.setDelegate(&delegate);
    view.setShowController(true);
    view.setLoopMode(0);
    // Set while no movie is loaded: the view has to remember the volume and the loop mode and pass
    // them to the backend when one is, which is checked after the load.
    view.setVolume(0.25f);

    // With no movie there is nothing to check, so the request starts no timer and has to be made
    // again after the load.
    view.startMoviePlayCheckInterval();
    EXPECT_FALSE(view.isPlayCheckRunning()) << "no movie view yet";
    ASSERT_TRUE(view.loadThisFile(kMovie, true));
    FakePlayerBackend* backend = fakes.last();
    ASSERT_NE(backend, nullptr);
    EXPECT_TRUE(view.isControllerVisible());
    EXPECT_TRUE(view.isPlaying());
    EXPECT_FLOAT_EQ(backend->volume(), 0.25f);
    EXPECT_FALSE(backend->loops());
    EXPECT_EQ(view.getMovieDuration(), 3000);

    view.startMoviePlayCheckInterval();
    view.moviePlayCheckInterval();
    EXPECT_EQ(delegate.finished, 0);
    // Puts the fake at the end of the movie, so the next tick finds it finished without 3000 ms of
    // real playing.
    backend->finishPlaying();
    view.moviePlayCheckInterval();
    view.moviePlayCheckInterval();
    // Two ticks give two reports: the view does not remember that it has already told the
    // delegate, so a delegate must expect repeats until it restarts or stops playback.
    EXPECT_EQ(delegate.finished, 2);

    view.startPlayback();
    // Playing again, the movie is no longer at its end, so this tick adds no report and the count
    // stays at 2.
    view.moviePlayCheckInterval();
    EXPECT_EQ(delegate.finished, 2);

    view.setSuspendRotation(true);
    EXPECT_FALSE(view.isPlaying());
    view.setSuspendRotation(false);

    view.stopPlayback();
    // stopPlayback() ends the timer as well as the movie, so no more ticks come by themselves
    // after it.
    EXPECT_FALSE(view.isPlayCheckRunning());
    EXPECT_FALSE(view.isPlaying());

    // A delegate that does not answer the call is not sent it.
    delegate.calls = MultimediaViewDelegateProtocol::kAnswersFileDropped;
    view.moviePlayCheckInterval();
    EXPECT_EQ(delegate.finished, 2);

    view.setLoopMode(1);
    // A change of loop mode reaches the backend of a loaded movie at once, without a new load.
    EXPECT_TRUE(backend->loops());
    view.goToMovieTime(1500);
    EXPECT_EQ(backend->position(), 1500);

    EXPECT_FALSE(view.loadThisFile(QString(), true));
    EXPECT_FALSE(view.loadThisFile(QStringLiteral("/media/unknown.mov"), true));
    // After the refused loads the view no longer gives the path of the movie it had before, so an
    // empty path means that nothing is loaded.
    EXPECT_TRUE(view.getCurrentFilePath().isEmpty());
}

TEST(SuperDuperMultimediaView, DropsGiveTheFirstFileToTheDelegate)
{
    DelegateRecorder delegate;
    SuperDuperMultimediaView view;
    view.setDelegate(&delegate);
    DropFiles(&view, {QStringLiteral("/media/a.mov"), QStringLiteral("/media/b.mov")});
    EXPECT_EQ(delegate.dropped, QStringList{QStringLiteral("/media/a.mov")});
    // With no bits set the drop is still sent to the view, but the delegate must not hear of it,
    // so the list keeps its one entry.
    delegate.calls = 0;
    DropFiles(&view, {QStringLiteral("/media/c.mov")});
    EXPECT_EQ(delegate.dropped.size(), 1);
}

TEST(ExtendedNSMovieView, PlaysTheListInOrderOrAtRandomAndMovesOnWhenAMovieStops)
{
    const QStringList movies{QStringLiteral("/m/one.mov"), QStringLiteral("/m/two.mov"),
                             QStringLiteral("/m/three.mov")};
    ScopedFakePlayerBackends fakes;
    for (const QString& movie : movies)
        fakes.addMedia(movie);
    fakes.addMedia(kPicture, {0, {64, 64}, true});

    QWidget superview;
    superview.resize(300, 200);
    auto* view = new ExtendedNSMovieView(&superview);
    EXPECT_TRUE(view->isRandomMovieSelection());
    // The view gets its backend when it is constructed and keeps it across loads, so this one
    // pointer shows which movie is current for the rest of the test.
    FakePlayerBackend* backend = fakes.last();
    view->setRandomMovieSelection(false);
    view->addArrayOfMoviePaths(movies);
    view->start();
    EXPECT_EQ(backend->path(), movies[0]);
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(view->isMovieCheckRunning());
    EXPECT_EQ(view->movieCheckIntervalMilliseconds(), 1000);

    view->checkMovieStatus();
    EXPECT_EQ(backend->path(), movies[0]) << "still playing";
    QStringList played;
    // Four moves over a list of three show the wrap: from index 0 to 1, 2, 0 and 1. The movie only
    // changes in checkMovieStatus(), after the current one has stopped.
    for (int i = 0; i < 4; ++i) {
        backend->finishPlaying();
        view->checkMovieStatus();
        played.append(backend->path());
        EXPECT_TRUE(view->isPlaying());
    }
    EXPECT_EQ(played, (QStringList{movies[1], movies[2], movies[0], movies[1]}));

    view->setSuspendRotation(true);
    // While rotation is suspended a finished movie stays where it is: the check leaves the path at
    // movies[1], the last one played above.
    backend->finishPlaying();
    view->checkMovieStatus();
    EXPECT_EQ(backend->path(), movies[1]);
    view->setSuspendRotation(false);

    // At random: the indices RangedRandom gives after the same seed.
    view->setRandomMovieSelection(true);
    // The same seed is set again before the view plays, so both loops draw the same numbers. This
    // holds as long as the view makes one RangedRandom(0, 2) draw for each move and nothing else
    // draws from std::rand in between.
    std::srand(7);
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected.append(movies[RangedRandom(0, 2)]);
    std::srand(7);
    played.clear();
    for (int i = 0; i < 6; ++i) {
        backend->finishPlaying();
        view->checkMovieStatus();
        played.append(backend->path());
    }
    EXPECT_EQ(played, expected);

    // A still picture stays for the still-picture interval (at least a second).
    view->addArrayOfMoviePaths({kPicture, movies[0]});
    view->setRandomMovieSelection(false);
    // The list was just replaced; the index is set to 0 and the current movie cleared, so that
    // start() begins with the picture instead of going on from the random run.
    view->startOnMovieIndex(0);
    view->setMovie(QString());
    view->setStillPictureSwitchInterval(3);
    view->start();
    EXPECT_EQ(backend->path(), kPicture);
    EXPECT_EQ(view->movieCheckIntervalMilliseconds(), 3000);
    view->setStillPictureSwitchInterval(0);
    // The new interval is put into effect by this call. Three seconds gave 3000 ms above; 0 is
    // raised to the one-second minimum.
    view->resetMovieCheckInterval();
    EXPECT_EQ(view->movieCheckIntervalMilliseconds(), 1000);
    // One check is enough to leave a picture, since it has no end to wait for: the time it stays
    // on screen lies wholly in the timer interval.
    view->checkMovieStatus();
    EXPECT_EQ(backend->path(), movies[0]);

    // Looping one movie: no check, and the movie loops.
    view->setLoopSameMovie(true);
    view->loadNextMovie();
    view->start();
    EXPECT_FALSE(view->isMovieCheckRunning());
    EXPECT_TRUE(backend->loops());
    // A single movie needs no check either.
    view->setLoopSameMovie(false);
    // The call replaces the list and does not add to it: after it there is one movie, with nowhere
    // to move on to, and so no timer.
    view->addArrayOfMoviePaths({movies[0]});
    view->resetMovieCheckInterval();
    EXPECT_FALSE(view->isMovieCheckRunning());

    DelegateRecorder delegate;
    view->setDelegate(&delegate);
    DropFiles(view, {movies[2]});
    EXPECT_EQ(delegate.dropped, QStringList{movies[2]});
}

// ---- the movie window ----

TEST(QuickTimeMovieViewWindowController, DroppedMoviePlaysWithControllerAtHalfVolumeInAWindowOfItsSize)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("dropped.mov"));
    // The unnamed QFile closes at the end of the statement and leaves an empty file behind. That
    // is enough for a drop of a real file, since the fake supplies the duration and the size.
    QFile(movie).open(QIODevice::WriteOnly);
    ScopedFakePlayerBackends fakes;
    fakes.addMedia(movie, {5000, {320, 240}, false});

    auto controller = QuickTimeMovieViewWindowController::create();
    EXPECT_EQ(controller->windowNibName(), QStringLiteral("QuickTimeMovieViewWindowController"));
    FakePlayerBackend* backend = fakes.last();
    ASSERT_NE(controller->movieView(), nullptr);
    ASSERT_NE(controller->filenameTextField(), nullptr);
    controller->window()->setGeometry(100, 120, 200, 150);
    const double screenHeight = NSScreenExtensions::screenFrames().value(0).height();
    // The frame is compared after conversion with the screen height, so what has to stay fixed is
    // the origin of that converted frame, not the corner Qt itself reports.
    const QRectF before = WindowFrameFromQtGeometry(QRectF(controller->window()->geometry()), screenHeight);

    // A folder, and two files, are not played.
    DropFiles(controller->window(), {dir.path()});
    DropFiles(controller->window(), {movie, movie});
    // The fake knows the movie path, so an empty backend here means that the window turned down
    // both drops before loading.
    EXPECT_FALSE(backend->hasMedia());

    DropFiles(controller->window(), {movie});
    EXPECT_EQ(backend->path(), movie);
    EXPECT_TRUE(backend->isPlaying());
    EXPECT_FALSE(backend->loops());
    EXPECT_FLOAT_EQ(backend->volume(), 0.5f);
    EXPECT_TRUE(controller->movieView()->isControllerVisible());
    EXPECT_EQ(controller->filenameTextField()->text(), QStringLiteral("dropped.mov"));
    const QRectF after = WindowFrameFromQtGeometry(QRectF(controller->window()->geometry()), screenHeight);
    EXPECT_EQ(after.width(), 320);
    // The movie's natural height and the 22 points of its controller, as in the frame cases above,
    // plus the 18 and 13 that the window keeps outside the movie view: 293 in all.
    EXPECT_EQ(after.height(), 240 + 22 + 18 + 13);
    EXPECT_EQ(after.topLeft(), before.topLeft()) << "the frame keeps its origin";

    // Dropped on the movie view, through its delegate.
    backend->stop();
    // The backend was stopped first, so finding it playing again shows that this second drop
    // started it.
    DropFiles(controller->movieView(), {movie});
    EXPECT_TRUE(backend->isPlaying());

    EXPECT_FALSE(controller->playThisFile(dir.filePath(QStringLiteral("absent.mov")), true, true, 0, 1.0f));
    EXPECT_TRUE(controller->windowShouldClose());
}

TEST(QuickTimeMovieViewWindowController, ScreenshotOfAPicture)
{
    QTemporaryDir dir;
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 240);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), gradient);
    // The painter must let go of the image before it is saved.
    painter.end();
    const QString picture = dir.filePath(QStringLiteral("Sunset over the harbour.png"));
    ASSERT_TRUE(image.save(picture));
    // No fake backends are installed here, so the picture is loaded by the backend the program
    // itself would use.
    auto controller = QuickTimeMovieViewWindowController::create();
    ASSERT_TRUE(controller->playThisFile(picture, true, true, 0, 0.5f));
    EXPECT_TRUE(controller->movieView()->backend()->isStillPicture());
    EXPECT_FALSE(SaveScreenshot(controller->window(), QStringLiteral("QuickTimeMovieViewWindowController")).isEmpty());
}

// ---- overlay text ----

TEST(SuperDuperMultimediaView, OverlayFontSearchStartsAt100AndStepsDownByHalfPoints)
{
    // Both strings fit a width of 2000 at the first size tried, so the search returns its upper
    // limit of 100.
    EXPECT_EQ(SuperDuperMultimediaView::overlayFontSizeForStrings({QStringLiteral("A"), QStringLiteral("b")}, 2000),
              100.0);
    const QStringList strings{QStringLiteral("Now playing"), QStringLiteral("The Long and Winding Road")};
    const double width = 400;
    const double size = SuperDuperMultimediaView::overlayFontSizeForStrings(strings, width);
    ASSERT_LT(size, 100.0);
    EXPECT_GT(size, 5.0);
    // Half points are exact in binary, so the remainder can be compared with zero exactly: a size
    // of 23.5, say, leaves 76.5, which is 153 whole steps.
    EXPECT_DOUBLE_EQ(std::fmod(100.0 - size, 0.5), 0.0);
    // Each string fits on one line at that size; half a point more and the widest does not.
    bool oneBreaks = false;
    for (const QString& string : strings) {
        EXPECT_EQ(SuperDuperMultimediaView::overlayLines(string, size, width).size(), 1) << string;
        oneBreaks = oneBreaks || SuperDuperMultimediaView::overlayLines(string, size + 0.5, width).size() > 1;
    }
    // Shows that the size is the largest step that works and not merely one that fits: half a
    // point more must break at least one of the strings.
    EXPECT_TRUE(oneBreaks);
}

TEST(SuperDuperMultimediaView, OverlayTextGathersWordsIntoLinesOfThreeQuartersOfTheWidth)
{
    const QString text = QStringLiteral("Drop a movie or a picture here to play it");
    EXPECT_EQ(SuperDuperMultimediaView::overlayLines(text, 12, 4000), QStringList{text});
    const QStringList lines = SuperDuperMultimediaView::overlayLines(text, 24, 300);
    EXPECT_GT(lines.size(), 1);
    // Joining the lines with single spaces gives the text back, so breaking it loses no word,
    // repeats none and leaves no stray spaces at the line ends.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), text);
    // A word wider than the band keeps a line of its own.
    EXPECT_EQ(SuperDuperMultimediaView::overlayLines(QStringLiteral("a Supercalifragilistic b"), 40, 100),
              (QStringList{QStringLiteral("a"), QStringLiteral("Supercalifragilistic"), QStringLiteral("b")}));
    // Text made of spaces has no words and gives no lines at all, not one empty line.
    EXPECT_TRUE(SuperDuperMultimediaView::overlayLines(QStringLiteral("   "), 12, 100).isEmpty());
}

TEST(SuperDuperMultimediaView, ScreenshotOfAPictureWithOverlayText)
{
    QTemporaryDir dir;
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 320);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(90, 160, 200));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(240, 200, 80));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(360, 90), 40, 40);
    painter.end();
    const QString picture = dir.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(image.save(picture));

    SuperDuperMultimediaView view;
    view.resize(400, 300);
    view.setPixelBorderSize(4);
    view.setShowController(true);
    ASSERT_TRUE(view.loadThisFile(picture, true));
    EXPECT_TRUE(view.isImageLoaded());
    EXPECT_FALSE(view.isControllerVisible());
    view.show();
    QPixmap grab = view.grab();
    // The overlay is painted on the grabbed pixmap and not by the view: the drawing functions are
    // static and work on whatever painter they are given. The upper half gets the strings at the
    // size found by the search, the lower half a text at a fixed size of 18.
    QPainter overlay(&grab);
    SuperDuperMultimediaView::drawRectWithArrayOfStrings(
        overlay, QRectF(0, 0, 400, 150), {QStringLiteral("Now Playing"), QStringLiteral("Harbour Lights")});
    SuperDuperMultimediaView::drawRectWithTextWithFontSizeAllowTruncate(
        overlay, QRectF(0, 150, 400, 150), QStringLiteral("Drop a movie, a sound or a picture on the view"), 18, true);
    // The painter has to be finished before the pixmap is handed to the label.
    overlay.end();
    QLabel shot;
    shot.setPixmap(grab);
    shot.resize(grab.size());
    EXPECT_FALSE(SaveScreenshot(&shot, QStringLiteral("SuperDuperMultimediaView")).isEmpty());
    // The picture fills the view inside the border; the overlay is white.
    const QImage pixels = grab.toImage();
    // With a border of 4 the picture area of the 300-high view ends at 296, so y = 290 is just
    // inside it and must show the picture.
    EXPECT_NE(pixels.pixelColor(200, 290), QColor(Qt::black));
}

// ---- the image view ----

namespace
{

QString MakeImageFile(const QString& folder, const QString& name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + QLatin1Char('/') + name;
    return image.save(path) ? path : QString();
}

// A file that cannot be opened reads as empty, just like a file with no bytes, so a comparison
// proves something only when one side is known to have content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the place of the real drag, which would wait for the user to let go of the mouse. The
// runner copies what the tests need while the QDrag is at hand.
struct DragCatcher {
    DragCatcher()
    {
        ExtendedImageView::setDragRunnerForTesting([this](QDrag* drag) {
            urls = drag->mimeData()->urls();
            pixmapSize = drag->pixmap().size();
            hotSpot = drag->hotSpot();
            ++drags;
        });
    }
    // The installed function holds a pointer to this object, so it has to be removed before the
    // object goes.
    ~DragCatcher() { ExtendedImageView::setDragRunnerForTesting({}); }
    QList<QUrl> urls;
    QSize pixmapSize;
    QPoint hotSpot;
    int drags = 0;
};

// Qt programs start a drag once the mouse has moved a set distance with the button down. From (10,
// 10) to (60, 60) is well beyond the usual one. The move names no button of its own but has the
// left one held, as in real move events.
void DragOutOf(QWidget* view)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 60), QPointF(60, 60), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

} // namespace

TEST(ExtendedImageView, DroppedFilesAreKeptAsOnePrivateCopyAndPlantedLinksAreLeftAlone)
{
    QTemporaryDir dir;
    // The two files differ in size, colour and suffix, so the checks below can tell which one the
    // view holds.
    const QString first = MakeImageFile(dir.path(), QStringLiteral("first.png"), {40, 30}, Qt::red);
    const QString second = MakeImageFile(dir.path(), QStringLiteral("second.jpg"), {50, 20}, Qt::green);
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // Links at the names the temporary copies once had in the shared temporary folder.
    const QString shared = QDir::tempPath();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList planted{shared + QStringLiteral("/artwork.tif"), shared + QStringLiteral("/artwork.png")};
    // Names with a time in them are covered from now to three seconds ahead, so a drop made a
    // little later still meets a link. With the two fixed names this makes ten links, all leading
    // to victim.txt, where a write through one of them would show.
    for (qint64 seconds = now; seconds <= now + 3; ++seconds)
        planted << shared + QStringLiteral("/artwork-%1.png").arg(seconds)
                << shared + QStringLiteral("/artwork-%1.jpg").arg(seconds);
    for (const QString& link : planted)
        ASSERT_TRUE(QFile::link(victim, link));

    ExtendedImageView view;
    view.resize(128, 128);
    DropFiles(&view, {first});
    const QString firstCopy = view.representedImageFilePath();
    ASSERT_FALSE(firstCopy.isEmpty());
    const QString folder = PerUserTemporaryFolder();
    EXPECT_EQ(QFileInfo(firstCopy).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(firstCopy).fileName().startsWith(QStringLiteral("artwork-")));
    EXPECT_TRUE(firstCopy.endsWith(QStringLiteral(".png")));
    struct stat st {
    };
    ASSERT_EQ(stat(folder.toUtf8().constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the folder must be open to its
    // owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadAll(firstCopy), ReadAll(first));
    EXPECT_EQ(view.image().size(), QSize(40, 30));

    DropFiles(&view, {second});
    const QString secondCopy = view.representedImageFilePath();
    // A new drop removes the copy made for the one before, so the view keeps no more than one file
    // in the folder.
    EXPECT_FALSE(QFile::exists(firstCopy));
    EXPECT_TRUE(secondCopy.endsWith(QStringLiteral(".jpg")));
    // The copy has the same bytes as the file dropped; saving the decoded image again as JPEG
    // would not give that.
    EXPECT_EQ(ReadAll(secondCopy), ReadAll(second));
    EXPECT_EQ(view.image().size(), QSize(50, 20));

    // Dragged out: the copy's URL, with the 128 x 128 drag image.
    {
        DragCatcher catcher;
        DragOutOf(&view);
        ASSERT_EQ(catcher.drags, 1);
        EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(secondCopy)});
        EXPECT_EQ(catcher.pixmapSize, QSize(128, 128));
        // The pointer holds the drag image 20 in from the left and 20 up from the bottom: 128 - 20
        // = 108.
        EXPECT_EQ(catcher.hotSpot, QPoint(20, 108));
    }

    // Two files at once: no copy, the old one gone.
    DropFiles(&view, {first, second});
    EXPECT_TRUE(view.representedImageFilePath().isEmpty());
    EXPECT_FALSE(QFile::exists(secondCopy));

    // Removing a link leaves its target alone. The check before it does not end the test on
    // failure, so the loop still gets to remove the other links from the shared folder.
    for (const QString& link : planted) {
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << link;
        QFile::remove(link);
    }
    EXPECT_EQ(ReadAll(victim), QByteArray("keep me"));
}

TEST(ExtendedImageView, DragWithoutACopyWritesArtworkPngAndWithoutAnImageDragsNothing)
{
    DragCatcher catcher;
    ExtendedImageView view;
    view.resize(128, 128);
    DragOutOf(&view);
    EXPECT_EQ(catcher.drags, 0);

    QImage image(90, 60, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // An image set this way has no file behind it, unlike a dropped one, so dragging it out has to
    // write a file first.
    view.setImage(image);
    DragOutOf(&view);
    ASSERT_EQ(catcher.drags, 1);
    const QString path = PerUserTemporaryFolder() + QStringLiteral("/artwork.png");
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    const QImage written(path);
    EXPECT_EQ(written.size(), QSize(90, 60));
    // PNG keeps colours exactly, so the pixel can be compared without a tolerance.
    EXPECT_EQ(written.pixelColor(5, 5), QColor(Qt::blue));

    // Without a private folder to write into: a beep and no drag.
    {
        QTemporaryDir otherTemp;
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", otherTemp.path().toUtf8());
        // Puts a link where the per-user folder would be made under the new TMPDIR. It leads to a
        // folder that can be written to, so following it would work; the link itself has to be
        // refused.
        ASSERT_TRUE(
            QFile::link(otherTemp.path(), otherTemp.filePath(QStringLiteral("korvane-temp-%1").arg(geteuid()))));
        // The count runs on for the whole program, so the test looks at the difference and not at
        // the total.
        const int beeps = BeepCount();
        DragOutOf(&view);
        qputenv("TMPDIR", savedTemp);
        EXPECT_EQ(BeepCount(), beeps + 1);
        EXPECT_EQ(catcher.drags, 1);
    }

    const QImage dragImage = ExtendedImageView::getImageForDrag(image);
    EXPECT_EQ(dragImage.size(), QSize(128, 128));
    EXPECT_EQ(dragImage.pixelColor(0, 0), QColor(Qt::black)) << "the size label's box";
    // Half of 255 is 127.5, and the tolerance of 2 allows for rounding while blending.
    EXPECT_NEAR(dragImage.pixelColor(100, 100).alpha(), 128, 2) << "the picture at half opacity";
}

// A copy of a file that the disk does not read whole (reads failing with EIO or a share's own EPERM
// from its first byte or from 1 MiB on, or ending there while the file keeps its size) is no copy:
// nothing is left in the folder, never a copy cut short. The same file read whole copies every byte.
TEST(TemporaryFiles, ACopyOfAFileTheDiskDoesNotReadWholeIsNone)
{
    struct Case {
        const char* what;
        int error; // 0: the reads end early instead
        // The offset in bytes from which reads go wrong; everything before it still reads
        // normally.
        int64_t from;
    };
    const Case cases[] = {
        {"reads failing with EIO from byte 0", EIO, 0},
        {"reads failing with EPERM from 1 MiB", EPERM, 1 << 20},
        {"reads ending at once", 0, 0},
        {"reads ending at 1 MiB", 0, 1 << 20},
    };
    // Three whole MiB and 5 bytes more, so a copy made in blocks also has to get a short last one
    // right.
    QByteArray bytes(3 * (1 << 20) + 5, '\0');
    // 251 is prime, so the pattern does not line up with blocks of a power of two: the byte at 1
    // MiB is 149, not 0. A block that was repeated, skipped or moved would change the bytes.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(dir.path().toStdString());
        QFile original(dir.filePath(QStringLiteral("root/picture.jpg")));
        ASSERT_TRUE(original.open(QIODevice::WriteOnly) && original.write(bytes) == bytes.size());
        original.close();
        const QString out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        // Copies the file directly first, to show that a later failure comes from the reads
        // through the mount and not from the file or the folder.
        EXPECT_EQ(ReadAll(CopyFileIntoFolder(original.fileName(), out, QStringLiteral("whole.jpg"))), bytes);

        passthroughfs::Options options = passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from);
        // Shows the root folder again at mountPoint, with the faulty reads. It is declared after
        // dir and so is destroyed first, while the temporary folder is still there.
        passthroughfs::PassThroughMount mount(dir.filePath(QStringLiteral("root")).toStdString(), mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        EXPECT_TRUE(CopyFileIntoFolder(QString::fromStdString(mountPoint.string()) + QStringLiteral("/picture.jpg"),
                                       out, QStringLiteral("copy.jpg"))
                        .isEmpty());
        // Hidden files are listed too, so a partial copy left under a dotted name would also be
        // found. The whole copy made above is the one file allowed.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("whole.jpg")});
    }
}

TEST(TemporaryFiles, WritingReplacesALinkInsteadOfFollowingIt)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("original");
    file.close();
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("out.png"))));
    // The name out.png is already a link to victim. The result has to be an ordinary file under
    // that name, and victim has to keep its bytes.
    const QString written = WriteFileInFolder(dir.path(), QStringLiteral("out.png"), "new bytes");
    EXPECT_EQ(written, dir.filePath(QStringLiteral("out.png")));
    EXPECT_FALSE(QFileInfo(written).isSymLink());
    EXPECT_EQ(ReadAll(written), QByteArray("new bytes"));
    EXPECT_EQ(ReadAll(victim), QByteArray("original"));
    // A name that would lead out of the folder is refused, and the empty result is the sign that
    // nothing was written.
    EXPECT_TRUE(WriteFileInFolder(dir.path(), QStringLiteral("../escape"), "x").isEmpty());
    EXPECT_TRUE(CopyFileIntoFolder(dir.filePath(QStringLiteral("absent")), dir.path(), QStringLiteral("c")).isEmpty());
    // The missing source must not leave an empty file behind under the new name.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("c"))));
}
