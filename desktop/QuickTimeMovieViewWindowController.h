// QuickTimeMovieViewWindowController: a window that plays one movie in an ExtendedNSMovieView,
// sized to the movie, with the file's name beneath it. A single file dropped on the window or on
// the movie plays there (controller shown, played once, at half volume). The layout is the form
// QuickTimeMovieViewWindowController.ui; the controller owns its window.
#pragma once

#include "desktop/SuperDuperMultimediaView.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ExtendedNSMovieView;
class QLabel;
class QWidget;

namespace Ui
{
class QuickTimeMovieViewWindowController;
}

// What the window adds to the movie's height: the title bar (22), the controller (18) and the
// file name (13).
inline constexpr int kMovieWindowTitleBarHeight = 22;
inline constexpr int kMovieWindowControllerHeight = 18;
inline constexpr int kMovieWindowFileNameHeight = 13;

class QuickTimeMovieViewWindowController : public QObject, public MultimediaViewDelegateProtocol
{
    Q_OBJECT

  public:
    explicit QuickTimeMovieViewWindowController(QObject* parent = nullptr);
    ~QuickTimeMovieViewWindowController() override;

    static QString windowNibName() { return QStringLiteral("QuickTimeMovieViewWindowController"); }
    QWidget* window() const { return window_; }
    void showWindow(QObject* sender = nullptr);

    // Takes drops of files on the window and on the movie view.
    void awakeFromNib();
    bool windowShouldClose(QObject* sender = nullptr) { return (void)sender, true; }
    void windowWillClose() {}

    // Plays the file when the backend opens it: the controller shown or hidden, the window's
    // frame (keeping its bottom-left origin) the movie's natural width - or, for a sound, the
    // window's present width - by its natural height plus the title bar, controller and file
    // name, then the volume, the movie and the loop mode, the file's name shown and the movie
    // started. False, with nothing changed, when the file cannot be opened. The aspect-ratio
    // argument is not used.
    bool playThisFile(const QString& path, bool preserveAspectRatio, bool showController, int loopMode, float volume);

    uint32_t multimediaViewDelegateCalls() const override { return kAnswersFileDropped; }
    // Plays a dropped file (not a folder) with the controller, loop mode 0 and volume 0.5.
    void fileDropped(const QString& path) override;

    ExtendedNSMovieView* movieView() const;
    QLabel* filenameTextField() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<Ui::QuickTimeMovieViewWindowController> ui_;
    QPointer<QWidget> window_;
};
