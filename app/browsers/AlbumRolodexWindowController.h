// The album browser: a catalogue of albums built by scanning folders and files, flipped through
// one album at a time. A pop-up lists the albums under disabled artist headings; the chosen album
// shows its tracks, the cover art and artist of its first track. The catalogue is stored under
// the user default "AlbumRolodexEntries" when the window closes and read when it opens.
//
// Catalogue: a list of artist entries {artistName, albums: {name: {albumName, tracks}}}; artist
// names are unique case-insensitively (the first spelling met stays), artists sorted
// case-insensitively whenever the pop-up is rebuilt. Stored entries that cannot be restored are
// kept aside unchanged and written back at closing, so nothing stored is lost.
//
// Scanning runs a FileProcessor on its worker; each file's tags are read there and the catalogue
// insert takes a lock that the main thread also takes while reading the catalogue.
#pragma once

#include "app/shell/KorvaneToolWindowController.h"
#include "engine/FileProcessor.h"
#include "engine/MediaFileTool.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QComboBox;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class MediaFileImageView;
class MediaFileListingTableView;
class AlbumRolodexScan;

inline constexpr char kAlbumRolodexEntriesKey[] = "AlbumRolodexEntries";

class AlbumRolodexWindowController : public KorvaneToolWindowController
{
  public:
    static std::shared_ptr<AlbumRolodexWindowController> make();
    ~AlbumRolodexWindowController() override;
    QString className() const override { return QStringLiteral("AlbumRolodexWindowController"); }
    QString windowNibName() const override { return QStringLiteral("AlbumRolodex"); }

    void windowWillClose() override;

    // Scans the path when something exists there.
    void setSourceFolder(const QString& path) override;
    // Starts a scan; beeps (and answers true) while one runs; false when none could be started.
    bool processFileArray(const QStringList& paths);
    bool isBusy() const { return _busy; }

    // Adds one file to the catalogue (thread-safe); EXIF images and movies are left out.
    void addItemToAlbumArray(const QString& path);
    void restoreObjectsFromPreferencesArray(const QVariantList& stored);
    void reloadAlbumPopUpAndRestoreUIState();
    void selectFirstItemIfNotSelected(int index);

    QStringList getArrayOfFilesWithAlbumName(const QString& album, const QString& artist) const;
    QString getArtistForAlbumNamed(const QString& album) const;
    void removeAlbumFromArrayWithName(const QString& album);

    // Actions.
    void popUpButtonChanged();
    void nextButtonClicked();
    void previousButtonClicked();
    void playButtonClicked();
    void rowDoubleClicked();
    void removeCurrentAlbumButtonClicked();
    void removeAllButtonClicked();
    void buttonClickedReload();
    void addFilesButtonClicked();
    void progressPanelCancelClicked();
    void filesDropped(const QStringList& paths);
    void addArtworkClicked();
    void findArtworkClicked();
    void removeArtworkClicked();
    // The cover view holds a new image (or none): it goes into every listed track.
    void imageChangedAction();
    // Runs the Data Changer over the listed tracks with the cover view's image; false (and an
    // error in the event log) when no run could be started.
    bool applyArtworkToAllFiles();
    // Whether such a run is under way, and how many have ended (their progress sheet closed).
    bool isChangingArtwork() const { return _mediaTool != nullptr; }
    int artworkRunsEnded() const { return _artworkRunsEnded; }

    // The catalogue as it is stored (restorable entries, then those kept aside).
    QVariantList catalogueForStorage() const;

    QComboBox* albumPopUp() const { return _popUpButtonAlbumList; }
    MediaFileListingTableView* fileList() const { return _fileListingTableView; }
    QLabel* artistField() const { return _textFieldArtist; }
    QLabel* imageField() const { return _textFieldImage; }
    MediaFileImageView* coverView() const { return _imageViewAlbumCover; }
    QList<QPushButton*> albumButtons() const;

  protected:
    AlbumRolodexWindowController() = default;
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class AlbumRolodexScan;
    struct Album
    {
        QString albumName;
        QStringList tracks;
    };
    struct Artist
    {
        QString artistName;
        QList<Album> albums;
    };

    Artist* artistWithName(const QString& name);
    void step(int direction);
    // Empties the catalogue, the pop-up, the file list and the cover.
    void emptyCatalogue();
    void setAlbumControlsEnabled(bool enabled);
    void scanStatus(const QString& text);
    void scanProgress(int index, int total);
    void scanEnded();
    void detachScan();

    int _artworkRunsEnded = 0;
    QComboBox* _popUpButtonAlbumList = nullptr;
    QStandardItemModel* _albumModel = nullptr;
    QPushButton* _buttonPlay = nullptr;
    QPushButton* _buttonNext = nullptr;
    QPushButton* _buttonPrevious = nullptr;
    QPushButton* _buttonRemove = nullptr;
    QPushButton* _buttonRemoveAll = nullptr;
    QPushButton* _buttonAddArtwork = nullptr;
    QPushButton* _buttonFindArtwork = nullptr;
    QPushButton* _buttonRemoveArtwork = nullptr;
    QPushButton* _buttonReload = nullptr;
    QPushButton* _buttonAdd = nullptr;
    MediaFileImageView* _imageViewAlbumCover = nullptr;
    QLabel* _textFieldImage = nullptr;
    QLabel* _textFieldArtist = nullptr;
    MediaFileListingTableView* _fileListingTableView = nullptr;
    QDialog* _panelProgress_sheet = nullptr;
    QProgressBar* _panelProgress_progressIndicator = nullptr;
    QLabel* _panelProgress_statusTextField = nullptr;
    QPushButton* _panelProgress_buttonCancel = nullptr;

    bool _busy = false;
    std::shared_ptr<FileProcessor> _fileProcessor;
    AlbumRolodexScan* _scan = nullptr;
    mutable std::mutex _catalogueLock;
    QList<Artist> _fileArray;
    QVariantList _unrestorableEntries;
    std::shared_ptr<MediaFileTool> _mediaTool;
};
