/*
 * Plays audio files one after another from a list and shows the current file's tags and artwork.
 * Buttons, double clicks and drops lead to playThisFile, which reads the tags, loads the movie,
 * marks its row and starts the idle timer. That timer notices the end of a file and asks for the
 * row after the marked one, so the list's indicated row is the play position that next and
 * previous count from. stopAndClearMovie returns the window to its idle look, and rememberFiles
 * stores the list for the next window when the check box asks for it.
 */
#include "app/browsers/PlayerWindowController.h"

#include "app/browsers/ListingColumns.h"
#include "engine/NativePaths.h"

#include "app/common/MediaFileListingTableView.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/DisclosureTriangle.h"
#include "desktop/Geometry.h"
#include "desktop/ImageView.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/MovieView.h"
#include "desktop/Prompter.h"
#include "engine/MediaFileWrapper.h"
#include "engine/PathUtilities.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"
#include "utility/FileOps.h"

#include "ui_PlayerWindowController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace
{
constexpr int kIdleIntervalMilliseconds = 100;
constexpr float kPlayerVolume = 0.7f;
// The height disclosureChanged takes away or gives back; it moves the frame by the same amount so
// that y plus height stays the same.
constexpr int kFrameHeightChange = PlayerWindowController::kExpandedFrameHeight -
                                   PlayerWindowController::kCollapsedFrameHeight;

// Both symbols are centred near x 16 of the 32 pixel square: the bars cover x 8 to 14 and 18 to
// 24, the triangle x 9 to 27.
QImage DrawPlayImage(bool pause)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(50, 50, 50));
    if (pause) {
        painter.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
    } else {
        QPainterPath triangle;
        triangle.moveTo(9, 5);
        triangle.lineTo(27, 16);
        triangle.lineTo(9, 27);
        triangle.closeSubpath();
        painter.drawPath(triangle);
    }
    return image;
}

QImage DrawHeadphones()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(40, 100, 210);
    painter.setPen(QPen(blue, 6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle. Its
    // centre is (32, 30) and its radius 22, so the band ends at (10, 30) and (54, 30), inside the
    // tops of the two ear pieces drawn below.
    painter.drawArc(QRectF(10, 8, 44, 44), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue.darker(120));
    painter.drawRoundedRect(QRectF(5, 30, 13, 24), 4, 4);
    painter.drawRoundedRect(QRectF(46, 30, 13, 24), 4, 4);
    return image;
}

QImage DrawFish()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 60, 90), 3));
    painter.setBrush(QColor(240, 170, 40));
    painter.drawEllipse(QRectF(20, 36, 72, 56));
    QPainterPath tail;
    // The tail's tip at x 88 lies inside the body, whose right edge is at x 92, so no gap shows
    // between the two.
    tail.moveTo(88, 64);
    tail.lineTo(120, 38);
    tail.lineTo(120, 90);
    tail.closeSubpath();
    painter.drawPath(tail);
    painter.setBrush(QColor(20, 60, 90));
    // This overload takes a centre and two radii, not a rectangle: the eye covers x 35 to 45 and y
    // 53 to 63.
    painter.drawEllipse(QPointF(40, 58), 5, 5);
    return image;
}
} // namespace

// The pictures are painted once, on the first call, and later calls return shared copies. The
// names must match exactly; an unknown name gives a null image, which clears an image view or
// leaves a button without an icon.
QImage PlayerWindowController::namedImage(const QString& name)
{
    static const QImage play = DrawPlayImage(false);
    static const QImage pause = DrawPlayImage(true);
    static const QImage headphones = DrawHeadphones();
    static const QImage fish = DrawFish();
    if (name == QLatin1String("Play"))
        return play;
    if (name == QLatin1String("Pause"))
        return pause;
    if (name == QLatin1String("64x64_Blue_Headphones"))
        return headphones;
    if (name == QLatin1String("OggFish128x128"))
        return fish;
    return {};
}

std::shared_ptr<PlayerWindowController> PlayerWindowController::make()
{
    return std::shared_ptr<PlayerWindowController>(new PlayerWindowController);
}

PlayerWindowController::PlayerWindowController() = default;

// A window that was loaded but did not pass through windowWillClose still gets its list saved
// here. After a normal close, the _remembered flag turns this call into a no-op.
PlayerWindowController::~PlayerWindowController()
{
    if (isWindowLoaded()) {
        rememberFiles();
        if (_idleTimer)
            _idleTimer->stop();
    }
}

QWidget* PlayerWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    Ui::PlayerWindowController ui;
    ui.setupUi(window);
    return window;
}

void PlayerWindowController::awakeFromNib()
{
    _playerArtistTextField = outlet<QLabel>("playerArtistTextField");
    _playerTitleTextField = outlet<QLabel>("playerTitleTextField");
    _playerAlbumTextField = outlet<QLabel>("playerAlbumTextField");
    _textFieldGenre = outlet<QLabel>("textFieldGenre");
    _textFieldTrack = outlet<QLabel>("textFieldTrack");
    _playerArtworkImageView = outlet<ImageView>("playerArtworkImageView");
    _playerMovieView = outlet<MovieView>("playerMovieView");
    _buttonPlay = outlet<QAbstractButton>("buttonPlay");
    _checkBoxRememberFiles = outlet<QCheckBox>("checkBoxRememberFiles");
    _drawerOptions = outlet<QWidget>("drawerOptions");
    _listPanel = outlet<QWidget>("listPanel");
    _tableViewFileListing = outlet<MediaFileListingTableView>("tableViewFileListing");

    QWidget* window = this->window();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // The window's height is set by collapsing and expanding, not by what the list would like.
    if (window->layout())
        window->layout()->setSizeConstraint(QLayout::SetNoConstraint);

    _idleTimer = new QTimer(this);
    _idleTimer->setInterval(kIdleIntervalMilliseconds);
    QObject::connect(_idleTimer, &QTimer::timeout, this, [this] { idleMovieCheckTimerFired(); });
    // The signal only sets a flag; the next tick of the idle timer, about 100 ms later at most,
    // moves on to the next row. The movie is therefore not replaced from inside the backend's own
    // signal.
    if (_playerMovieView && _playerMovieView->backend())
        QObject::connect(_playerMovieView->backend(), &PlayerBackend::finished, this, [this] { _reachedEnd = true; });

    if (_tableViewFileListing) {
        _tableViewFileListing->setAcceptsFolders(true, true);
        ShowListingColumns(_tableViewFileListing, {"indicator", "number", "title", "artist", "album", "track", "time"});
        _tableViewFileListing->setOverlayText(LocalizedString("kNoFilesToPlayOverlayTextKey"));
        _tableViewFileListing->setOverlayFontSize(14.0);
        // Double clicks arrive at the table's viewport, not at the table itself, so the filter has
        // to sit there.
        _tableViewFileListing->viewport()->installEventFilter(this);
        QHeaderView* header = _tableViewFileListing->horizontalHeader();
        header->setSectionsClickable(true);
        // The header reports a column index while sorting goes by identifier, hence the lookup.
        // The row numbers are refreshed afterwards because sorting moves the rows.
        QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
            _tableViewFileListing->sortByColumn(
                _tableViewFileListing->dataSource()->columnIdentifiers().value(logical));
            _tableViewFileListing->updateRowNumbers();
        });
    }
    // Connects a button by its outlet name. A name without a button in the window is passed over,
    // so a layout may leave some of them out.
    auto onClick = [this](const char* name, std::function<void()> action) {
        if (auto* button = outlet<QAbstractButton>(name))
            QObject::connect(button, &QAbstractButton::clicked, this, [action] { action(); });
    };
    onClick("buttonPlay", [this] { buttonPlayClicked(); });
    onClick("buttonStop", [this] { buttonStopClicked(); });
    onClick("buttonNext", [this] { buttonNextClicked(); });
    onClick("buttonPrevious", [this] { buttonPreviousClicked(); });
    onClick("buttonMakePlaylist", [this] { makePlaylistButtonClicked(); });
    onClick("buttonMoveToTrash", [this] { moveToTrashButtonClicked(); });
    onClick("buttonOpenInQuickEdit", [this] { openInQuickEditButtonClicked(); });
    onClick("buttonRevealInFinder", [this] { revealInFinderButtonClicked(); });
    if (auto* disclosure = outlet<DisclosureTriangle>("disclosureTriangle")) {
        // The action is attached after this toggle, so setting the starting state cannot run
        // disclosureChanged and collapse the window.
        disclosure->toggle(); // the list shows at first
        disclosure->setAction([this](DisclosureTriangle*) { disclosureChanged(); });
    }

    // Register, restore, then read: the check box holds the user's stored choice only after the
    // restore, and the test below decides from it whether the old list comes back.
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_checkBoxRememberFiles, windowNibName(),
                                                            QStringLiteral("_checkBoxRememberFiles"));
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(windowNibName());
    if (_checkBoxRememberFiles && _checkBoxRememberFiles->isChecked() && _tableViewFileListing) {
        QStringList paths;
        for (const QVariant& path :
             NSUserDefaultsExtensions::arrayForKey(QString::fromLatin1(kPlayerWindowLastUsedFilesKey)))
            if (path.typeId() == QMetaType::QString)
                paths << path.toString();
        _tableViewFileListing->addPathsArray(paths);
    }
    if (_drawerOptions)
        _drawerOptions->setMaximumHeight(60);
    // Gives the new window its idle look: placeholder artwork, empty labels, the Play icon and no
    // marked row. With no row marked, the first "next" starts at row 0.
    stopAndClearMovie();
    // Must agree with the triangle toggled above, since disclosureChanged flips this flag instead
    // of asking the triangle.
    _isFullyExposed = true;
    KorvaneWindowController::awakeFromNib();
}

// Watches two objects: the window for drops and resizing, and the list's viewport for double
// clicks. Drag events are consumed here; resizes and double clicks still go on to the base class,
// so the list can do its own selecting.
bool PlayerWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (isWindowLoaded() && watched == window()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Copy is forced because after a move the drag's source may delete its originals. The
            // cast also holds for DragEnter, as Qt derives that event from QDragMoveEvent.
            static_cast<QDragMoveEvent*>(event)->setDropAction(Qt::CopyAction);
            static_cast<QDragMoveEvent*>(event)->accept();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            // The drag was accepted without looking at its content, so the sorting out happens
            // here. URLs that are not local files are dropped, and an empty result makes
            // concludeDragOperation do nothing.
            if (drop->mimeData())
                for (const QUrl& url : drop->mimeData()->urls())
                    if (url.isLocalFile())
                        paths << PathFromFileUrl(url);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            concludeDragOperation(paths);
            return true;
        }
        case QEvent::Resize:
            // Resizing runs an extra end check; it returns at once when the timer is not active.
            idleMovieCheckTimerFired();
            break;
        default:
            break;
        }
    }
    if (_tableViewFileListing && watched == _tableViewFileListing->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        // The modifier is read now because the event no longer exists when the delayed call runs.
        const bool option = static_cast<QMouseEvent*>(event)->modifiers() & Qt::AltModifier;
        // The list selects the clicked row first; the double action follows.
        QTimer::singleShot(0, this, [this, option] { cellWasDoubleClicked(option); });
    }
    return KorvaneWindowController::eventFilter(watched, event);
}

void PlayerWindowController::addFileArrayToTable(const QStringList& paths)
{
    if (_tableViewFileListing)
        _tableViewFileListing->addPathsArray(paths);
}

// A null path means "the row after the marked one"; a given path is played as it is and joins the
// list first if addToFileList is set. The path has to be settled before stopAndClearMovie, which
// resets the marked row to -1.
void PlayerWindowController::playThisFile(const QString& givenPath, bool addToFileList)
{
    if (!_tableViewFileListing || !_playerMovieView)
        return;
    QString path = givenPath;
    if (path.isNull()) {
        // Wraps at the end: with 3 rows and row 2 marked, 3 is out of range and becomes 0. With no
        // row marked, -1 + 1 also gives row 0.
        int row = _tableViewFileListing->indicatedRow() + 1;
        if (row >= _tableViewFileListing->itemCount())
            row = 0;
        path = _tableViewFileListing->getFilePathAtRow(row);
        if (path.isEmpty())
            return;
    } else if (addToFileList) {
        _tableViewFileListing->addPath(path);
    }

    MediaFileRef file = nullptr;
    // Opened before anything is cleared, so a file that cannot be read leaves the current movie,
    // its labels and the marked row as they were.
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) != noErr || !file) {
        if (file)
            MediaFileClose(file);
        Beep();
        return;
    }
    stopAndClearMovie();
    // stopAndClearMovie has just put the headphones there. They are removed so that a file type
    // without a placeholder of its own below does not keep them.
    if (_playerArtworkImageView)
        _playerArtworkImageView->setImage(QImage());
    _reachedEnd = false;
    // The previous movie is already gone here, so a failure leaves the window idle, with the timer
    // off and no row marked.
    if (!_playerMovieView->setMovie(path)) {
        MediaFileClose(file);
        return;
    }

    // Reads one tag as UTF-8 text; a missing or unreadable tag gives an empty label. The string
    // belongs to the caller and is freed on every path, and free accepts null.
    auto text = [file](MediaFileDataID dataID) {
        char* value = nullptr;
        QString result = QLatin1String("");
        if (MediaFileCopyString(file, dataID, &value) == noErr && value)
            result = QString::fromUtf8(value);
        free(value);
        return result;
    };
    if (_playerArtistTextField)
        _playerArtistTextField->setText(text(kMediaFileDataIDArtist));
    if (_playerTitleTextField)
        _playerTitleTextField->setText(text(kMediaFileDataIDTitle));
    if (_playerAlbumTextField)
        _playerAlbumTextField->setText(text(kMediaFileDataIDAlbum));
    if (_textFieldGenre)
        _textFieldGenre->setText(text(kMediaFileDataIDGenre));
    if (_textFieldTrack)
        _textFieldTrack->setText(NSStringMediaFileExtensions::stringRepresentationOfTrackNumberForMediaFile(file));

    if (_playerArtworkImageView) {
        void* data = nullptr;
        uint32_t length = 0;
        // Stored artwork wins. A placeholder is chosen only when the file yields no data; data
        // that does not decode as an image leaves the view empty.
        if (MediaFileCopyData(file, kMediaFileDataIDArtwork, &data, &length) == noErr && data && length > 0) {
            QImage image;
            if (image.loadFromData(static_cast<const uchar*>(data), int(length)))
                _playerArtworkImageView->setImage(image);
        } else {
            // Starts as unsupported, so an undetermined type matches neither test below and no
            // placeholder is set.
            MediaFileType type = kMediaFileTypeUnsupported;
            MediaFileGetType(file, &type);
            if (type == kMediaFileTypeMP3 || type == kMediaFileTypeMP4 || type == kMediaFileTypeFLAC)
                _playerArtworkImageView->setImage(namedImage(QStringLiteral("64x64_Blue_Headphones")));
            else if (type == kMediaFileTypeOgg)
                _playerArtworkImageView->setImage(namedImage(QStringLiteral("OggFish128x128")));
        }
        free(data);
    }
    // The tag handle must stay open up to here, because the text lambda and the artwork code read
    // from it.
    MediaFileClose(file);

    // Applied on each start, so every file begins at the same volume.
    _playerMovieView->setVolume(kPlayerVolume);
    if (!_playerMovieView->isControllerVisible())
        _playerMovieView->showController(true, true);
    _playerMovieView->start();
    // Marks the row again after stopAndClearMovie unmarked it. The next and previous steps count
    // from this row, which is why a dropped file is added to the list before this point.
    _tableViewFileListing->setIndicatedRow(_tableViewFileListing->getRowWithPath(path));
    setPlayButtonImage("Pause");
    _idleTimer->start();
}

// The null string is what selects the next row in playThisFile; an empty but non-null string would
// be taken as a path.
void PlayerWindowController::playNextFile() { playThisFile(QString(), false); }

// Returns the window to idle and may be called repeatedly. It forgets the marked row, so a caller
// that needs the play position must read it beforehand. The file list itself is not touched.
void PlayerWindowController::stopAndClearMovie()
{
    if (_idleTimer)
        _idleTimer->stop();
    if (_playerMovieView) {
        _playerMovieView->stop();
        _playerMovieView->setMovie(QString());
    }
    // Reset after the movie is unloaded, so that a finished signal sent during the two calls above
    // does not count against the next file.
    _reachedEnd = false;
    if (_playerArtworkImageView)
        _playerArtworkImageView->setImage(namedImage(QStringLiteral("64x64_Blue_Headphones")));
    clearFields();
    setPlayButtonImage("Play");
    if (_tableViewFileListing)
        _tableViewFileListing->setIndicatedRow(-1);
}

void PlayerWindowController::clearFields()
{
    for (QLabel* field :
         {_playerArtistTextField, _playerTitleTextField, _playerAlbumTextField, _textFieldTrack, _textFieldGenre})
        if (field)
            field->clear();
}

// One name sets the icon, the accessible name and the "imageName" property together, so these
// cannot disagree. It has to be a name that namedImage knows.
void PlayerWindowController::setPlayButtonImage(const char* name)
{
    if (!_buttonPlay)
        return;
    _buttonPlay->setIcon(QIcon(QPixmap::fromImage(namedImage(QLatin1String(name)))));
    _buttonPlay->setAccessibleName(QLatin1String(name));
    _buttonPlay->setProperty("imageName", QLatin1String(name));
}

// Remains true while a file is paused, because pausing stops the movie but not the timer.
bool PlayerWindowController::isTimerRunning() const { return _idleTimer && _idleTimer->isActive(); }

// Runs on each timer tick and on window resizes, and hands over to the next row once the current
// file has ended. After the last row playThisFile wraps to the first, so the list repeats.
void PlayerWindowController::idleMovieCheckTimerFired()
{
    if (!_idleTimer || !_idleTimer->isActive())
        return;
    PlayerBackend* backend = _playerMovieView ? _playerMovieView->backend() : nullptr;
    if (!backend || !backend->hasMedia()) {
        _idleTimer->stop();
        return;
    }
    // A paused file waits; a file at its end hands over to the next row.
    const bool ended = _reachedEnd || (!backend->isPlaying() && backend->duration() > 0 &&
                                       backend->position() >= backend->duration());
    if (!ended)
        return;
    // Stopped before the next file is tried: if that file cannot be opened, playThisFile beeps
    // once and returns, instead of being called again on each tick.
    _idleTimer->stop();
    _reachedEnd = false;
    playNextFile();
}

// Works as a pause switch while a movie is loaded: stop keeps the movie, and start goes on with
// it. Without a movie it plays the first selected file, or the next row when nothing is selected.
void PlayerWindowController::buttonPlayClicked()
{
    if (!_playerMovieView)
        return;
    if (_playerMovieView->isPlaying()) {
        _playerMovieView->stop();
        setPlayButtonImage("Play");
    } else if (!_playerMovieView->hasMovie()) {
        const QString selected = _tableViewFileListing ? _tableViewFileListing->getFirstSelectedItemPath() : QString();
        // An empty selection is turned into a null string, because playThisFile tests for null,
        // not for empty, when it decides to take the next row.
        playThisFile(selected.isEmpty() ? QString() : selected, false);
    } else {
        setPlayButtonImage("Pause");
        _playerMovieView->start();
    }
}

void PlayerWindowController::buttonPreviousClicked()
{
    if (!_tableViewFileListing)
        return;
    // Wraps backwards: from row 0 the result is -1, which becomes the last row. With no row marked
    // it is -2 and also ends at the last row.
    int row = _tableViewFileListing->indicatedRow() - 1;
    if (row < 0)
        row = _tableViewFileListing->itemCount() - 1;
    const QString path = _tableViewFileListing->getFilePathAtRow(row);
    if (!path.isEmpty())
        playThisFile(path, false);
}

void PlayerWindowController::makePlaylistButtonClicked() { Beep(); }

void PlayerWindowController::disclosureChanged()
{
    QWidget* window = this->window();
    const double screenHeight = MainScreenHeight();
    QRectF frame = WindowFrameFromQtGeometry(QRectF(window->geometry()), screenHeight);
    if (_isFullyExposed) {
        frame.setHeight(kCollapsedFrameHeight);
        // The height is changed first and y moved by the difference, so their sum holds. With a
        // change of 300, y 100 and height 500 become y 400 and height 200, both adding up to 600.
        // In a frame measured from the bottom of the screen this keeps the title bar in place.
        frame.moveTop(frame.top() + kFrameHeightChange);
    } else {
        frame.setHeight(kExpandedFrameHeight);
        frame.moveTop(frame.top() - kFrameHeightChange);
    }
    _isFullyExposed = !_isFullyExposed;
    if (_listPanel)
        _listPanel->setVisible(_isFullyExposed);
    window->setGeometry(QtWindowGeometryFromFrame(frame, screenHeight).toRect());
}

// Works on the selected rows after a question; any answer but 1, the first button, leaves files
// and list alone. A path that cannot be turned into an FSSpec is not passed to the trash call.
void PlayerWindowController::moveToTrashButtonClicked()
{
    if (!_tableViewFileListing)
        return;
    const int answer = Prompter::sharedPrompter()->runAlert(
        window(), LocalizedString("kMovingFilesToTrashWarningTitle"),
        LocalizedString("kMovingFilesToTrashWarningExplanation"), LocalizedString("kOKKey"),
        LocalizedString("kCancelKey"), QString());
    if (answer != 1)
        return;
    for (const QString& path : _tableViewFileListing->getSelectedRowPathsArray()) {
        FSSpec spec{};
        if (NSStringPathToFSSpec(path, &spec) == noErr)
            FSpMoveToTrash(&spec);
    }
    _tableViewFileListing->removeSelectedFiles();
}

void PlayerWindowController::openInQuickEditButtonClicked()
{
    if (!_tableViewFileListing)
        return;
    for (const QString& path : _tableViewFileListing->getSelectedRowPathsArray())
        if (DocumentOpener* opener = DocumentOpener::sharedDocumentOpener())
            opener->openDocumentWithContentsOfFile(path, true);
}

void PlayerWindowController::revealInFinderButtonClicked()
{
    const QString path = _tableViewFileListing ? _tableViewFileListing->getFirstSelectedItemPath() : QString();
    if (path.isEmpty()) {
        Beep();
        return;
    }
    RevealPathItemInFinder(path);
}

// Acts on the selection, not on the click position, so it must run after the list has selected the
// clicked row; eventFilter delays the call for that reason.
void PlayerWindowController::cellWasDoubleClicked(bool optionKeyDown)
{
    if (optionKeyDown) {
        openInQuickEditButtonClicked();
        return;
    }
    const QString path = _tableViewFileListing ? _tableViewFileListing->getFirstSelectedItemPath() : QString();
    if (!path.isEmpty())
        playThisFile(path, false);
}

// A single file is added and played at once. Several items, or one folder, only extend the list
// and leave the current playback alone, so a folder path does not reach playThisFile from here.
void PlayerWindowController::concludeDragOperation(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (paths.size() > 1 || PathIsFolder(paths.first()))
        addFileArrayToTable(paths);
    else
        playThisFile(paths.first(), true);
}

// Playback ends as soon as closing is asked for; the window does not object to being closed.
bool PlayerWindowController::windowShouldClose()
{
    stopAndClearMovie();
    return true;
}

// Runs once per controller, as both windowWillClose and the destructor call it. With the check box
// off, the stored list stays as it was, but the box's own state is saved, and awakeFromNib looks
// at that before it loads any paths.
void PlayerWindowController::rememberFiles()
{
    if (_remembered)
        return;
    _remembered = true;
    if (_checkBoxRememberFiles && _checkBoxRememberFiles->isChecked() && _tableViewFileListing) {
        QVariantList paths;
        for (const QString& path : _tableViewFileListing->arrayOfFilesInList())
            paths << path;
        NSUserDefaultsExtensions::setObject(paths, QString::fromLatin1(kPlayerWindowLastUsedFilesKey));
    }
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(windowNibName());
    NSUserDefaultsExtensions::synchronize();
}

void PlayerWindowController::windowWillClose()
{
    rememberFiles();
    stopAndClearMovie();
    KorvaneWindowController::windowWillClose();
}
