// PlayerWindowController: plays a list of media files one after another and shows the playing
// file's artist, title, album, genre, track and cover art. The list comes from the openers, from
// drops on the window or the list, and from the list's own chooser; its files can be moved to the
// Trash, revealed in the file manager or opened in Quick Edit, and the list can be remembered from
// one use of the window to the next.
//
// Playback goes through the movie view's PlayerBackend. A repeating 0.1-second timer watches the
// playing file; at its end the next row plays, wrapping from the last row to the first, so the
// list plays until the user stops it or the window closes. GUI thread only.
#pragma once

#include "app/shell/KorvaneWindowController.h"
#include "app/shell/WindowFactories.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

class ImageView;
class MediaFileListingTableView;
class MovieView;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QTimer;

inline constexpr char kPlayerWindowLastUsedFilesKey[] = "PlayerWindowController_LastUsedFiles";

class PlayerWindowController : public KorvaneWindowController, public PlayerWindow
{
  public:
    // The heights of the window's frame (title bar included) when expanded and collapsed.
    static constexpr int kExpandedFrameHeight = 502;
    static constexpr int kCollapsedFrameHeight = 220;

    static std::shared_ptr<PlayerWindowController> make();
    ~PlayerWindowController() override;

    QString className() const override { return QStringLiteral("PlayerWindowController"); }
    QString windowNibName() const override { return QStringLiteral("PlayerWindowController"); }

    // PlayerWindow
    void addFileArrayToTable(const QStringList& paths) override;
    // Plays the file (a null path: the row after the playing one); with `addToFileList` the file
    // joins the list first.
    void playThisFile(const QString& path, bool addToFileList) override;

    void playNextFile() override;
    void stopAndClearMovie();
    // One playback step: at the end of the playing file the next row plays.
    void idleMovieCheckTimerFired();
    void buttonPlayClicked();
    void buttonStopClicked() { stopAndClearMovie(); }
    void buttonNextClicked() { playNextFile(); }
    void buttonPreviousClicked();
    void makePlaylistButtonClicked();
    void disclosureChanged();
    void moveToTrashButtonClicked();
    void openInQuickEditButtonClicked();
    void revealInFinderButtonClicked();
    // The list's double click; with `optionKeyDown` (Alt held) every selected file opens in
    // Quick Edit.
    void cellWasDoubleClicked(bool optionKeyDown);
    // A drop of file paths on the window: one file is added and played, more (or a folder) are
    // only added.
    void concludeDragOperation(const QStringList& paths);

    bool windowShouldClose() override;
    void windowWillClose() override;

    // The images the window shows by name: "Play", "Pause", "64x64_Blue_Headphones",
    // "OggFish128x128"; null for another name.
    static QImage namedImage(const QString& name);

    // State (tests).
    MediaFileListingTableView* fileListing() const { return _tableViewFileListing; }
    MovieView* movieView() const { return _playerMovieView; }
    bool isTimerRunning() const;
    bool isFullyExposed() const { return _isFullyExposed; }

  protected:
    PlayerWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setPlayButtonImage(const char* name);
    void clearFields();
    void rememberFiles();

    QLabel* _playerArtistTextField = nullptr;
    QLabel* _playerTitleTextField = nullptr;
    QLabel* _playerAlbumTextField = nullptr;
    QLabel* _textFieldGenre = nullptr;
    QLabel* _textFieldTrack = nullptr;
    ImageView* _playerArtworkImageView = nullptr;
    MovieView* _playerMovieView = nullptr;
    QAbstractButton* _buttonPlay = nullptr;
    QCheckBox* _checkBoxRememberFiles = nullptr;
    QWidget* _drawerOptions = nullptr;
    QWidget* _listPanel = nullptr;
    MediaFileListingTableView* _tableViewFileListing = nullptr;
    QTimer* _idleTimer = nullptr;
    bool _isFullyExposed = true;
    bool _reachedEnd = false;
    bool _remembered = false;
};
