/*
 * Keeps a catalogue of artists, their albums and the track paths of each, and shows one album at a
 * time with its cover and file list. Files reach the catalogue through a threaded scan: the worker
 * reads the tags and files each path under its artist and album, and the main thread shows
 * progress and rebuilds the pop-up when the scan ends. The catalogue is shared by both threads and
 * guarded by _catalogueLock, while the scan object has a second lock that protects its link to the
 * controller. The catalogue is read from the user defaults when the window wakes and written back
 * when it closes. A new cover image is written to the tracks in the file list by a media tool
 * running behind a sheet.
 */
#include "app/browsers/AlbumRolodexWindowController.h"

#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/MediaFileListingTableView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/shell/MediaFileToolSheetWindowController.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/AutoSave.h"
#include "desktop/Beep.h"
#include "desktop/FileChooser.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ProgressIndicator.h"
#include "desktop/Prompter.h"
#include "engine/EventLog.h"
#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/PathUtilities.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"

#include "ui_AlbumRolodex.h"

#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QStandardItemModel>
#include <QUrl>

namespace
{
// An album row carries its album name under Qt::UserRole and its artist under this role. Both are
// needed to find the tracks, because two artists can have albums of the same name.
constexpr int kArtistRole = Qt::UserRole + 1;

// The result code of the load is not looked at. The text starts out empty, so callers test for an
// empty string to learn that there is no usable tag.
QString TagText(MediaFileRef file, MediaFileDataID dataID)
{
    QString text;
    LoadControlFromMediaFileString(dataID, file, nullptr, &text);
    return text;
}

// An alert with OK and Cancel; true for OK.
bool ConfirmWithOKAndCancel(QWidget* window, const char* titleKey, const char* explanationKey)
{
    // Only the result 1 counts as consent. Any other answer gives false, and the callers then
    // leave the catalogue and the files as they are.
    return Prompter::sharedPrompter()->runAlert(window, LocalizedString(titleKey), LocalizedString(explanationKey),
                                                LocalizedString("kOKKey"), QString(), LocalizedString("kCancelKey")) == 1;
}

// The file names of a drop, or nothing when it carries none.
QStringList DroppedPaths(const QMimeData* data)
{
    // Null data gives an empty list, and URLs that are not local files are skipped. The drop
    // handler beeps when nothing is left.
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths << PathFromFileUrl(url);
    return paths;
}
} // namespace

// The scan's delegate: the worker reads each file into the catalogue; the main thread shows progress.
// The scan may outlive its window by the file the worker is reading: the owner is let go (forget)
// under a lock the worker holds while it uses the owner, so a window closed mid-scan is never
// touched from the worker again.
class AlbumRolodexScan : public FileProcessorDelegateProtocol
{
  public:
    // The window pointer is copied now, on the main thread, so that the worker can use it as the
    // context of its queued calls without asking the controller for it.
    explicit AlbumRolodexScan(AlbumRolodexWindowController* owner) : owner_(owner), window_(owner->window()) {}

    // Main thread: waits until the worker is done with the owner, then keeps it from it.
    void forget()
    {
        // This blocks while the worker is inside fileProcessorProcessFile(), so it can take as
        // long as reading one file. Don't call it while holding _catalogueLock: the worker takes
        // that lock while it holds this one, and the two threads would wait for each other.
        std::lock_guard lock(ownerLock_);
        owner_ = nullptr;
    }

    // Unlike fileProcessorProcessFile(), the callbacks that update the widgets use owner_ without
    // the lock and without a null check. They rely on running on the main thread, where forget()
    // also runs, and on not being called after it.
    void fileProcessorStarting(FileProcessor*) override
    {
        owner_->scanStatus(QString());
        ProgressIndicatorStartAnimation(owner_->_panelProgress_progressIndicator);
        owner_->_panelProgress_sheet->open();
    }
    int fileProcessorBuildListStarting(FileProcessor*) override
    {
        owner_->scanStatus(LocalizedString("kBuildingFileListStartedKey"));
        return 0;
    }
    int fileProcessorBuildListUpdated(FileProcessor* processor) override
    {
        owner_->scanStatus(LocalizedString("kBuildingFileListKey").arg(processor->totalFiles()));
        return 0;
    }
    void fileProcessorBuildListEnded(FileProcessor* processor) override
    {
        owner_->scanStatus(LocalizedString("kBuildingFileListCompleteKey").arg(processor->totalFiles()));
    }
    int fileProcessorProcessListStarting(FileProcessor*) override
    {
        owner_->scanStatus(LocalizedString("kProcessingFilesStartedKey"));
        return 0;
    }
    // Runs on the worker thread, so it must not touch a widget directly. The file is catalogued
    // here, and only the progress display is passed on to the main thread.
    int fileProcessorProcessFile(FileProcessor* processor) override
    {
        // Both numbers are copied before the call is queued, so the main thread shows the position
        // of this file even if the processor has moved on by then.
        const int index = processor->currentIndex();
        const int total = processor->totalFiles();
        std::lock_guard lock(ownerLock_);
        AlbumRolodexWindowController* owner = owner_;
        if (!owner)
            return 0;
        owner->addItemToAlbumArray(FSRefToNSStringPath(processor->currentFSRef()));
        // The window is the call's context: the call is dropped when the window has gone.
        QMetaObject::invokeMethod(
            window_,
            [owner, index, total] {
                // scanEnded() clears _busy, so a progress call still waiting in the event queue at
                // that point changes nothing.
                if (owner->_busy)
                    owner->scanProgress(index, total);
            },
            Qt::QueuedConnection);
        return 0;
    }
    void fileProcessorProcessListEnded(FileProcessor*) override { owner_->scanStatus(QString()); }
    // scanEnded() goes on to detachScan(), which hands the processor a callable that deletes this
    // object. Nothing here may use a member after this call.
    void fileProcessorEnded(FileProcessor*) override { owner_->scanEnded(); }

  private:
    // Guards owner_ between the worker and forget(). window_ needs no lock because the pointer
    // never changes after construction.
    std::mutex ownerLock_;
    AlbumRolodexWindowController* owner_;
    QWidget* const window_;
};

std::shared_ptr<AlbumRolodexWindowController> AlbumRolodexWindowController::make()
{
    return std::shared_ptr<AlbumRolodexWindowController>(new AlbumRolodexWindowController);
}

// Cuts the link to a scan that is still running, so its worker cannot reach a destroyed
// controller. Without a scan it does nothing.
AlbumRolodexWindowController::~AlbumRolodexWindowController() { detachScan(); }

// The form object is only a temporary holder of pointers. The widgets belong to the window, so the
// members copied from the form stay valid for as long as the window does.
QWidget* AlbumRolodexWindowController::makeWindow()
{
    auto* window = new QWidget;
    Ui::AlbumRolodex form;
    form.setupUi(window);
    _popUpButtonAlbumList = form._popUpButtonAlbumList;
    _buttonPlay = form._buttonPlay;
    _buttonNext = form._buttonNext;
    _buttonPrevious = form._buttonPrevious;
    _buttonRemove = form._buttonRemove;
    _buttonRemoveAll = form._buttonRemoveAll;
    _buttonAddArtwork = form._buttonAddArtwork;
    _buttonFindArtwork = form._buttonFindArtwork;
    _buttonRemoveArtwork = form._buttonRemoveArtwork;
    _buttonReload = form._buttonReload;
    _buttonAdd = form._buttonAdd;
    _imageViewAlbumCover = form._imageViewAlbumCover;
    _textFieldImage = form._textFieldImage;
    _textFieldArtist = form._textFieldArtist;
    _fileListingTableView = form._fileListingTableView;

    // The model is kept in a member because step() has to ask whether a row is enabled, and the
    // artist headings are disabled rows.
    _albumModel = new QStandardItemModel(_popUpButtonAlbumList);
    _popUpButtonAlbumList->setModel(_albumModel);

    // Being window modal, the sheet blocks input to the album window while it is open. It is shown
    // with open(), which returns at once, so the event loop keeps delivering progress.
    _panelProgress_sheet = new QDialog(window);
    _panelProgress_sheet->setWindowModality(Qt::WindowModal);
    _panelProgress_sheet->setObjectName(QStringLiteral("_panelProgress_sheet"));
    // The progress sheet: bar, status and Cancel.
    _panelProgress_progressIndicator = new QProgressBar;
    _panelProgress_statusTextField = new QLabel;
    _panelProgress_statusTextField->setMinimumWidth(320);
    _panelProgress_buttonCancel = new QPushButton(LocalizedString("kCancelKey"));
    // The bar, label and button were created without a parent. Adding them to this layout makes
    // the sheet their owner.
    auto* layout = new QVBoxLayout(_panelProgress_sheet);
    layout->addWidget(_panelProgress_progressIndicator);
    layout->addWidget(_panelProgress_statusTextField);
    layout->addWidget(_panelProgress_buttonCancel, 0, Qt::AlignRight);
    return window;
}

// The order matters: the catalogue is loaded first, then the pop-up is filled from it, and only
// then can a remembered selection be restored, because it needs rows to refer to. The album is
// displayed last, once the selection is settled.
void AlbumRolodexWindowController::awakeFromNib()
{
    QWidget* w = window();
    restoreObjectsFromPreferencesArray(UserDefaults::standardUserDefaults()->arrayForKey(kAlbumRolodexEntriesKey));
    reloadAlbumPopUpAndRestoreUIState();
    // Row 0 is an artist heading, so the first album is in row 1. The pop-up is registered for
    // auto-save only when it has rows.
    if (_popUpButtonAlbumList->count() > 0) {
        _popUpButtonAlbumList->setCurrentIndex(1);
        NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_popUpButtonAlbumList, QStringLiteral("AlbumRolodex"),
                                                                QStringLiteral("_popUpButtonAlbumList"));
    }
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(QStringLiteral("AlbumRolodex"));
    // The restored selection may be a heading or no row at all, and this moves it to the first
    // album.
    selectFirstItemIfNotSelected(_popUpButtonAlbumList->currentIndex());
    popUpButtonChanged();

    w->setAcceptDrops(true);
    w->installEventFilter(this);
    _fileListingTableView->setAcceptsFolders(true, true);
    _fileListingTableView->setAcceptableFilesListString(StringWithAcceptableFilenameExtensions());
    QObject::connect(_fileListingTableView, &QAbstractItemView::doubleClicked, w, [this] { rowDoubleClicked(); });
    // QComboBox emits activated only when the user picks a row. Code that calls setCurrentIndex()
    // must therefore call popUpButtonChanged() itself, as the methods below do.
    QObject::connect(_popUpButtonAlbumList, &QComboBox::activated, w, [this] { popUpButtonChanged(); });
    QObject::connect(_buttonNext, &QPushButton::clicked, w, [this] { nextButtonClicked(); });
    QObject::connect(_buttonPrevious, &QPushButton::clicked, w, [this] { previousButtonClicked(); });
    QObject::connect(_buttonPlay, &QPushButton::clicked, w, [this] { playButtonClicked(); });
    QObject::connect(_buttonRemove, &QPushButton::clicked, w, [this] { removeCurrentAlbumButtonClicked(); });
    QObject::connect(_buttonRemoveAll, &QPushButton::clicked, w, [this] { removeAllButtonClicked(); });
    QObject::connect(_buttonReload, &QPushButton::clicked, w, [this] { buttonClickedReload(); });
    QObject::connect(_buttonAdd, &QPushButton::clicked, w, [this] { addFilesButtonClicked(); });
    QObject::connect(_buttonAddArtwork, &QPushButton::clicked, w, [this] { addArtworkClicked(); });
    QObject::connect(_buttonFindArtwork, &QPushButton::clicked, w, [this] { findArtworkClicked(); });
    QObject::connect(_buttonRemoveArtwork, &QPushButton::clicked, w, [this] { removeArtworkClicked(); });
    _imageViewAlbumCover->installEventFilter(this);
    QObject::connect(_panelProgress_buttonCancel, &QPushButton::clicked, w, [this] { progressPanelCancelClicked(); });
    KorvaneToolWindowController::awakeFromNib();
}

// Watches the window and the cover view. Returning true consumes an event, returning false lets
// the watched widget handle it, and whatever is not dealt with here goes to the base class.
bool AlbumRolodexWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // An image dropped on the cover goes into the album once the view has taken it. A drop the
    // view did not take (several files, a file that is no image) leaves the tracks alone.
    if (watched == _imageViewAlbumCover && event->type() == QEvent::Drop) {
        // The filter sees the drop before the view does, so the image is still the old one here.
        // The queued lambda runs after the view has handled the drop and compares cache keys: the
        // same key means the view kept its image, and a different key on a non-null image means a
        // new cover to write to the tracks.
        const qint64 before = _imageViewAlbumCover->image().cacheKey();
        QMetaObject::invokeMethod(
            window(),
            [this, before] {
                const QImage shown = _imageViewAlbumCover->image();
                if (!shown.isNull() && shown.cacheKey() != before)
                    imageChangedAction();
            },
            Qt::QueuedConnection);
        return false;
    }
    if (watched == window() && event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Every drag is accepted at this point, and what it carries is examined only on the drop.
        // Proposing a copy tells the source that its files are not to be moved away.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    if (watched == window() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = DroppedPaths(drop->mimeData());
        if (paths.isEmpty())
            Beep();
        else
            filesDropped(paths);
        drop->acceptProposedAction();
        return true;
    }
    return KorvaneToolWindowController::eventFilter(watched, event);
}

// This is where the catalogue is written to the user defaults. Until then additions and removals
// exist in memory only. synchronize() comes after both the catalogue and the saved selection have
// been set, so that it covers them both.
void AlbumRolodexWindowController::windowWillClose()
{
    UserDefaults::standardUserDefaults()->setObject(catalogueForStorage(), kAlbumRolodexEntriesKey);
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(QStringLiteral("AlbumRolodex"));
    UserDefaults::standardUserDefaults()->synchronize();
    KorvaneToolWindowController::windowWillClose();
}

// The Add button is left out on purpose of this list's use: it must stay enabled when the
// catalogue is empty, or there would be no button for filling it again.
QList<QPushButton*> AlbumRolodexWindowController::albumButtons() const
{
    return {_buttonReload,    _buttonPlay,       _buttonNext,        _buttonPrevious,     _buttonRemove,
            _buttonRemoveAll, _buttonAddArtwork, _buttonFindArtwork, _buttonRemoveArtwork};
}

void AlbumRolodexWindowController::setAlbumControlsEnabled(bool enabled)
{
    _popUpButtonAlbumList->setEnabled(enabled);
    for (QPushButton* button : albumButtons())
        button->setEnabled(enabled);
}

// ---- the catalogue ----

void AlbumRolodexWindowController::restoreObjectsFromPreferencesArray(const QVariantList& stored)
{
    // Both lists are cleared first, so restoring replaces the contents and a second call adds no
    // duplicates.
    std::lock_guard lock(_catalogueLock);
    _fileArray.clear();
    _unrestorableEntries.clear();
    for (const QVariant& value : stored) {
        const QVariantMap entry = value.toMap();
        // An entry that is not a map, or whose artistName is not a string, cannot be shown. It is
        // kept exactly as it was read, and catalogueForStorage() appends it again, so saving does
        // not lose it.
        if (value.typeId() != QMetaType::QVariantMap || entry.value(QStringLiteral("artistName")).typeId() != QMetaType::QString) {
            _unrestorableEntries << value;
            continue;
        }
        Artist artist{entry.value(QStringLiteral("artistName")).toString(), {}};
        const QVariantMap albums = entry.value(QStringLiteral("albums")).toMap();
        // Looping over a QVariantMap yields its values in key order. As the keys are album names,
        // albums come back sorted by name whatever order they were added in: "Zebra" then "Apple"
        // returns as "Apple", "Zebra".
        for (const QVariant& albumValue : albums) {
            const QVariantMap album = albumValue.toMap();
            artist.albums.append(
                {album.value(QStringLiteral("albumName")).toString(), album.value(QStringLiteral("tracks")).toStringList()});
        }
        _fileArray.append(artist);
    }
}

// Builds the structure that restoreObjectsFromPreferencesArray() reads, so the key names in the
// two methods must be changed together. The lock lets it run while a scan is still adding files.
QVariantList AlbumRolodexWindowController::catalogueForStorage() const
{
    std::lock_guard lock(_catalogueLock);
    QVariantList stored;
    for (const Artist& artist : _fileArray) {
        // The album name is both the map key and a field of the inner map. Restoring reads the
        // field, and the key only sets the order.
        QVariantMap albums;
        for (const Album& album : artist.albums)
            albums.insert(album.albumName, QVariantMap{{QStringLiteral("albumName"), album.albumName},
                                                       {QStringLiteral("tracks"), album.tracks}});
        stored << QVariantMap{{QStringLiteral("artistName"), artist.artistName}, {QStringLiteral("albums"), albums}};
    }
    return stored + _unrestorableEntries;
}

// The caller must already hold _catalogueLock, since this takes no lock itself. The pointer leads
// into _fileArray and stops being valid once that list grows or is sorted. Case is ignored, so
// files tagged "ABBA" and "Abba" share one artist under whichever spelling came first. An artist
// with an empty name is never returned.
AlbumRolodexWindowController::Artist* AlbumRolodexWindowController::artistWithName(const QString& name)
{
    for (Artist& artist : _fileArray)
        if (!artist.artistName.isEmpty() && artist.artistName.compare(name, Qt::CaseInsensitive) == 0)
            return &artist;
    return nullptr;
}

// Called from the scan's worker for each file. The slow part, opening the file and reading its
// tags, is done without _catalogueLock, which is taken only for the insertion, so the main thread
// is not held up by the disk.
void AlbumRolodexWindowController::addItemToAlbumArray(const QString& path)
{
    if (path.isEmpty())
        return;
    MediaFileRef file = nullptr;
    // A file that cannot be opened is passed over without a message, so one bad file does not stop
    // the scan of a folder.
    if (MediaFileOpen(NativePathBytes(path).constData(), &file) != noErr)
        return;
    MediaFileType type = 0;
    // These two types are kept out of the catalogue. The file is open by now, so this early return
    // has to close it.
    if (MediaFileGetType(file, &type) != noErr || type == kMediaFileTypeEXIF || type == kMediaFileTypeQuickTime) {
        MediaFileClose(file);
        return;
    }
    QString artistName = TagText(file, 2);
    // The placeholder is needed for grouping: artistWithName() never matches an empty name, so
    // without it every untagged file would start a new artist. An empty album name would likewise
    // be skipped when the pop-up is filled.
    if (artistName.isEmpty())
        artistName = LocalizedString("kUnknownArtistKey");
    QString albumName = TagText(file, 1);
    if (albumName.isEmpty())
        albumName = LocalizedString("kUnknownAlbumKey");
    MediaFileClose(file);

    std::lock_guard lock(_catalogueLock);
    Artist* artist = artistWithName(artistName);
    if (!artist) {
        // Appending may move the list's storage, so the pointer is taken from the list afterwards.
        _fileArray.append({artistName, {}});
        artist = &_fileArray.last();
    }
    // Albums are compared exactly, unlike artists, so "Hits" and "hits" under one artist stay two
    // albums.
    auto album = std::find_if(artist->albums.begin(), artist->albums.end(),
                              [&](const Album& a) { return a.albumName == albumName; });
    if (album == artist->albums.end()) {
        artist->albums.append({albumName, {}});
        album = artist->albums.end() - 1;
    }
    // A path is listed once per album, so adding the same folder again does not double its tracks.
    if (!album->tracks.contains(path))
        album->tracks.append(path);
}

// Both names must match exactly as stored, which they do when they come from the item data of a
// pop-up row. The result is a copy made under the lock, so the caller can use it while a scan
// changes the catalogue. No match gives an empty list.
QStringList AlbumRolodexWindowController::getArrayOfFilesWithAlbumName(const QString& album, const QString& artist) const
{
    std::lock_guard lock(_catalogueLock);
    for (const Artist& entry : _fileArray)
        if (entry.artistName == artist)
            for (const Album& a : entry.albums)
                if (a.albumName == album)
                    return a.tracks;
    return {};
}

// The search ignores case and does not stop at the first hit, so the last match wins. With "Hits"
// under both "Alpha" and "Beta", in that order, the answer is "Beta".
QString AlbumRolodexWindowController::getArtistForAlbumNamed(const QString& album) const
{
    if (album.isEmpty())
        return {};
    std::lock_guard lock(_catalogueLock);
    QString found;
    for (const Artist& entry : _fileArray)
        for (const Album& a : entry.albums)
            if (a.albumName.compare(album, Qt::CaseInsensitive) == 0)
                found = entry.artistName;
    return found;
}

void AlbumRolodexWindowController::removeAlbumFromArrayWithName(const QString& album)
{
    {
        // The inner block releases the lock before the pop-up is reloaded, because the reload
        // takes the same lock. Artists left without albums are dropped as well, so no heading
        // stands alone.
        std::lock_guard lock(_catalogueLock);
        for (Artist& artist : _fileArray)
            artist.albums.removeIf([&](const Album& a) { return a.albumName == album; });
        _fileArray.removeIf([](const Artist& artist) { return artist.albums.isEmpty(); });
    }
    reloadAlbumPopUpAndRestoreUIState();
}

// ---- the pop-up ----

void AlbumRolodexWindowController::reloadAlbumPopUpAndRestoreUIState()
{
    _fileListingTableView->removeAllFiles();
    // Read before the model is cleared, because clearing it loses the current row.
    const int remembered = _popUpButtonAlbumList->currentIndex();
    _albumModel->clear();
    {
    std::lock_guard lock(_catalogueLock);
    // This sorts the catalogue itself and not a copy, so the order is also the one that gets
    // stored. Case is ignored, and the stable sort keeps artists whose names compare equal in
    // their present order.
    std::stable_sort(_fileArray.begin(), _fileArray.end(), [](const Artist& a, const Artist& b) {
        return a.artistName.compare(b.artistName, Qt::CaseInsensitive) < 0;
    });
    for (const Artist& artist : _fileArray) {
        if (artist.albums.isEmpty())
            continue;
        auto* heading = new QStandardItem(artist.artistName);
        // A disabled row cannot be picked by the user, and step() uses the same flag to skip
        // headings.
        heading->setEnabled(false);
        _albumModel->appendRow(heading);
        for (const Album& album : artist.albums) {
            if (album.albumName.isEmpty())
                continue;
            // The spaces only indent the row beneath its heading. Look albums up by the item data,
            // since the visible text does not equal the album name.
            auto* item = new QStandardItem(QStringLiteral("    ") + album.albumName);
            item->setData(album.albumName, Qt::UserRole);
            item->setData(artist.artistName, kArtistRole);
            _albumModel->appendRow(item);
        }
    }
    }
    if (_popUpButtonAlbumList->count() > 0) {
        setAlbumControlsEnabled(true);
        selectFirstItemIfNotSelected(remembered);
    }
    // After refilling, the pop-up stands on no row or on the heading in row 0, and this moves it
    // to the first album. A caller that wants another album selected has to do so afterwards, as
    // scanEnded() does.
    selectFirstItemIfNotSelected(_popUpButtonAlbumList->currentIndex());
    popUpButtonChanged();
}

// An index of 0 or below means a heading or nothing, and becomes row 1. With 5 rows, -1 and 0 both
// lead to row 1, while 3 is left alone. Fewer than two rows means there is no album to select.
void AlbumRolodexWindowController::selectFirstItemIfNotSelected(int index)
{
    if (_popUpButtonAlbumList->count() > 1 && index <= 0) {
        _popUpButtonAlbumList->setCurrentIndex(1);
        popUpButtonChanged();
    }
}

// Shows the selected album. Its first track stands for the whole album: the cover and the artist
// text are read from that file alone. The cover is cleared before the early returns, so the
// previous album's image never remains beside a selection that has no tracks.
void AlbumRolodexWindowController::popUpButtonChanged()
{
    _imageViewAlbumCover->setImage(QImage());
    const int index = _popUpButtonAlbumList->currentIndex();
    if (index < 0)
        return;
    const QString album = _popUpButtonAlbumList->itemData(index, Qt::UserRole).toString();
    const QString artist = _popUpButtonAlbumList->itemData(index, kArtistRole).toString();
    const QStringList tracks = getArrayOfFilesWithAlbumName(album, artist);
    if (tracks.isEmpty())
        return;
    MediaFileRef file = nullptr;
    if (MediaFileOpen(NativePathBytes(tracks.first()).constData(), &file) == noErr) {
        if (LoadImageViewFromMediaFileArtwork(file, 100, _imageViewAlbumCover, nullptr, nullptr) != noErr) {
            _textFieldImage->setText(LocalizedString("kNoImageForAlbumKey"));
            _buttonRemoveArtwork->setEnabled(false);
        } else {
            _textFieldImage->clear();
            _buttonRemoveArtwork->setEnabled(true);
        }
        _textFieldArtist->setText(TagText(file, 2));
        MediaFileClose(file);
    }
    // The list is filled even if the first track could not be opened, so the album's other files
    // stay reachable.
    _fileListingTableView->removeAllFiles();
    _fileListingTableView->addPathsArray(tracks);
    _imageViewAlbumCover->update();
}

// Moves one album forward or back and wraps at the ends. Adding count before the remainder keeps
// the result from going negative. With rows heading, album, heading, album, a step of 1 from row 3
// gives (3+1+4)%4 = 0, a heading, and the second try gives row 1. A step of -1 from row 1 passes
// row 0 and ends on row 3. Two tries are enough as long as every heading is followed by an album.
void AlbumRolodexWindowController::step(int direction)
{
    const int count = _popUpButtonAlbumList->count();
    if (count == 0)
        return;
    int index = _popUpButtonAlbumList->currentIndex();
    for (int steps = 0; steps < 2; ++steps) {
        index = (index + direction + count) % count;
        if (_albumModel->item(index)->isEnabled())
            break;
    }
    _popUpButtonAlbumList->setCurrentIndex(index);
    popUpButtonChanged();
}

void AlbumRolodexWindowController::nextButtonClicked() { step(1); }
void AlbumRolodexWindowController::previousButtonClicked() { step(-1); }

void AlbumRolodexWindowController::playButtonClicked()
{
    const int index = _popUpButtonAlbumList->currentIndex();
    if (_popUpButtonAlbumList->count() == 0 || index < 0)
        return;
    const QStringList tracks =
        getArrayOfFilesWithAlbumName(_popUpButtonAlbumList->itemData(index, Qt::UserRole).toString(),
                                     _popUpButtonAlbumList->itemData(index, kArtistRole).toString());
    // A new player window with the album's tracks, playing the first of them.
    const WindowControllerPtr made = OpenPlayerWindow(nullptr, tracks);
    // The cast is null when no window came back or it is of another type, and then nothing is
    // played.
    if (auto* player = dynamic_cast<PlayerWindow*>(made.get()))
        player->playNextFile();
}

void AlbumRolodexWindowController::rowDoubleClicked()
{
    const QString path = _fileListingTableView->getFirstSelectedItemPath();
    if (!path.isEmpty())
        OpenFilesInQuickEdit(nullptr, path);
}

void AlbumRolodexWindowController::removeCurrentAlbumButtonClicked()
{
    const int index = _popUpButtonAlbumList->currentIndex();
    if (index >= 0)
        removeAlbumFromArrayWithName(_popUpButtonAlbumList->itemData(index, Qt::UserRole).toString());
}

// Clears the catalogue and everything that displays it, but keeps the entries that could not be
// restored, so they are still written back on closing. Whether the controls are enabled is left to
// the caller.
void AlbumRolodexWindowController::emptyCatalogue()
{
    _textFieldArtist->setText(QStringLiteral("-"));
    _textFieldImage->setText(LocalizedString("kNoImageForAlbumKey"));
    {
        std::lock_guard lock(_catalogueLock);
        _fileArray.clear();
    }
    _fileListingTableView->removeAllFiles();
    _albumModel->clear();
    _imageViewAlbumCover->setImage(QImage());
}

void AlbumRolodexWindowController::removeAllButtonClicked()
{
    if (!ConfirmWithOKAndCancel(window(), "kRemoveAllTitleKey", "kRemoveAllExplanationKey"))
        return;
    emptyCatalogue();
    setAlbumControlsEnabled(false);
}

// Rebuilds the catalogue from the files themselves, so changed tags move a track to its new artist
// or album. The paths must be collected before emptyCatalogue(), which discards them.
void AlbumRolodexWindowController::buttonClickedReload()
{
    QStringList tracks;
    {
        std::lock_guard lock(_catalogueLock);
        for (const Artist& artist : _fileArray)
            for (const Album& album : artist.albums)
                tracks += album.tracks;
    }
    emptyCatalogue();
    // Tracks that no longer exist simply do not come back.
    tracks.removeIf([](const QString& path) { return !PathExists(path); });
    processFileArray(tracks);
}

void AlbumRolodexWindowController::addFilesButtonClicked()
{
    // An empty path means that no folder was chosen, and no scan is started.
    const QString folder = FileChooser::sharedChooser()->chooseFolder(window(), QString(), QString());
    if (!folder.isEmpty())
        processFileArray({folder});
}

void AlbumRolodexWindowController::filesDropped(const QStringList& paths) { processFileArray(paths); }

void AlbumRolodexWindowController::setSourceFolder(const QString& path)
{
    if (PathExists(path))
        processFileArray({path});
}

// ---- scanning ----

bool AlbumRolodexWindowController::processFileArray(const QStringList& paths)
{
    // The result is not used. The call is there for its effect of having the window ready, as the
    // scan reports into widgets that makeWindow() sets up.
    window();
    // Only one scan runs at a time. A request made during a scan beeps and is dropped, yet returns
    // true, because false is reserved for failing to get a processor.
    if (_fileProcessor || _busy) {
        Beep();
        return true;
    }
    std::shared_ptr<FileProcessor> processor = FileProcessor::fileProcessor();
    if (!processor)
        return false;
    // A raw pointer, because the scan must be able to outlive this controller. detachScan() passes
    // on the duty of deleting it.
    _scan = new AlbumRolodexScan(this);
    processor->setDelegate(_scan);
    QVariantList sources;
    for (const QString& path : paths)
        sources << path;
    if (!sources.isEmpty())
        processor->addSourcePathArray(sources);
    // Both members are set before the thread starts, because the callbacks depend on them:
    // progress is ignored while _busy is false, and detachScan() does nothing without
    // _fileProcessor.
    _fileProcessor = processor;
    _busy = true;
    _panelProgress_buttonCancel->setEnabled(true);
    processor->processThreaded();
    return true;
}

void AlbumRolodexWindowController::scanStatus(const QString& text) { _panelProgress_statusTextField->setText(text); }

// The bar moves for every file, but the text changes only for every twentieth: file 40 of 130
// updates both, and file 41 only the bar.
void AlbumRolodexWindowController::scanProgress(int index, int total)
{
    ProgressIndicatorSetDeterminate(_panelProgress_progressIndicator, index, total);
    if (index % 20 == 0)
        scanStatus(LocalizedString("kProcessingFilesXofXCompleteKey").arg(index).arg(total));
}

// Finishes a scan on the main thread. The selected album's name is read first, because the reload
// empties the model, and is then looked up again, since new artists and albums may have shifted
// the rows. If it is gone, the first album stays selected.
void AlbumRolodexWindowController::scanEnded()
{
    const int index = _popUpButtonAlbumList->currentIndex();
    const QString chosen = index >= 0 ? _popUpButtonAlbumList->itemData(index, Qt::UserRole).toString() : QString();
    ProgressIndicatorStopAnimation(_panelProgress_progressIndicator);
    _panelProgress_sheet->close();
    detachScan();
    _panelProgress_buttonCancel->setEnabled(false);
    reloadAlbumPopUpAndRestoreUIState();
    if (!chosen.isEmpty()) {
        const int again = _popUpButtonAlbumList->findData(chosen, Qt::UserRole);
        if (again >= 0)
            _popUpButtonAlbumList->setCurrentIndex(again);
    }
    popUpButtonChanged();
    setAlbumControlsEnabled(_popUpButtonAlbumList->count() > 0);
    // Cleared last. detachScan() has already let go of _fileProcessor, so during the reload this
    // flag alone keeps a new scan from starting.
    _busy = false;
}

// Safe to call repeatedly, since _fileProcessor is moved out first and a second call returns at
// once. forget() comes before the rest, so from then on the worker cannot reach the controller.
// The scan is not deleted directly, because the worker may still be calling it. Its deletion is
// handed to the processor instead.
void AlbumRolodexWindowController::detachScan()
{
    if (!_fileProcessor)
        return;
    std::shared_ptr<FileProcessor> processor = std::move(_fileProcessor);
    AlbumRolodexScan* scan = std::exchange(_scan, nullptr);
    scan->forget();
    processor->reset([scan] { delete scan; });
    processor->abort(kCanceledErr);
}

// Only asks the processor to stop. The sheet, the pop-up and the _busy flag are left for
// scanEnded() to settle.
void AlbumRolodexWindowController::progressPanelCancelClicked()
{
    if (_fileProcessor)
        _fileProcessor->abort(kCanceledErr);
}

// ---- cover art ----

void AlbumRolodexWindowController::addArtworkClicked()
{
    const QStringList chosen = FileChooser::sharedChooser()->chooseFiles(window(), QString(), QString(), {}, false);
    if (chosen.isEmpty())
        return;
    // A file that is no picture, or whose read failed (which the view tells), changes no song.
    if (_imageViewAlbumCover->setImageForFileAtPath(chosen.first()))
        QMetaObject::invokeMethod(
            window(), [this] { imageChangedAction(); }, Qt::QueuedConnection);
}

void AlbumRolodexWindowController::findArtworkClicked()
{
    const int index = _popUpButtonAlbumList->currentIndex();
    const QString album = index >= 0 ? _popUpButtonAlbumList->itemData(index, Qt::UserRole).toString() : QString();
    // The handler takes the same route as addArtworkClicked(): the picture goes into the view
    // first, and the tracks are changed only if the view accepted it. The artist and album of the
    // current row are passed along as the starting point of the search.
    BeginArtworkSearchSheetWithHandler(
        window(), window(),
        [this](const QString& imagePath) {
            if (_imageViewAlbumCover->setImageForFileAtPath(imagePath))
                QMetaObject::invokeMethod(
                    window(), [this] { imageChangedAction(); }, Qt::QueuedConnection);
        },
        getArtistForAlbumNamed(album), album.isNull() ? QStringLiteral("") : album);
}

void AlbumRolodexWindowController::removeArtworkClicked()
{
    if (!ConfirmWithOKAndCancel(window(), "kRemoveAllArtworkTitleKey", "kRemoveAllArtworkExplanationKey"))
        return;
    // Removing a cover is treated as a change to an empty image, so it goes through the same
    // writing step as a new cover.
    _imageViewAlbumCover->setImage(QImage());
    QMetaObject::invokeMethod(window(), [this] { imageChangedAction(); }, Qt::QueuedConnection);
}

// Drop, Add, Find and Remove all end here, after the view has its new content. The callers queue
// this call, so it runs from the event loop and not inside their own handler.
void AlbumRolodexWindowController::imageChangedAction()
{
    _buttonRemoveArtwork->setEnabled(true);
    _textFieldArtist->clear();
    _textFieldImage->clear();
    applyArtworkToAllFiles();
}

// Writes the image in the cover view to every track in the file list. It reads the paths from the
// list and not from the catalogue, so what is shown is what gets changed.
bool AlbumRolodexWindowController::applyArtworkToAllFiles()
{
    const QStringList tracks = _fileListingTableView->arrayOfFilesInList();
    // A run that is still going is stopped before a new one is set up, so two tools do not write
    // to the same files.
    if (_mediaTool) {
        _mediaTool->stop();
        _mediaTool.reset();
    }
    std::shared_ptr<MediaFileToolSheetWindowController> sheet;
    if (!tracks.isEmpty()) {
        auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
        QVariantList sources;
        for (const QString& track : tracks)
            sources << track;
        preferences->setSourcePathArray(sources);
        const QVariant version = UserDefaults::standardUserDefaults()->objectForKey(kDefaultID3TagVersionStringKey);
        // The stored default tag version is used when there is one, and 0x80 otherwise.
        preferences->setMP3TagVersion(true, version.isValid() ? uint32_t(version.toUInt()) : 0x80u);
        // The item number 100 is the one popUpButtonChanged() uses to load the cover, so the two
        // must stay the same for a written image to be shown again.
        preferences->addDataPropertyToChange(_imageViewAlbumCover->representedRawImageData(), 100);
        _mediaTool = MediaFileToolDataChanger::mediaFileToolWithPreferences(preferences, nullptr);
        sheet = MediaFileToolSheetWindowController::sheet();
    }
    // An empty file list ends up here too, since neither the tool nor the sheet was created, and
    // it is logged like any other failure.
    if (!_mediaTool || !sheet) {
        AddErrorLogEntry(nullptr, "[%s] Error occurred attempting to add artwork to all files.",
                         className().toUtf8().constData());
        return false;
    }
    // The end of a run lets go of that run's tool only: a run's end may be reported after the
    // next run has begun.
    std::shared_ptr<MediaFileTool> tool = _mediaTool;
    // The lambda holds its own reference to the tool, which keeps it alive until its end is
    // reported. If run A is replaced by run B, A's handler finds B in _mediaTool and leaves it
    // there.
    sheet->beginSheetModalForWindow(window(), _mediaTool, nullptr, window(), [this, tool](MediaFileToolSheetWindowController*) {
        tool->stop();
        if (_mediaTool == tool)
            _mediaTool.reset();
        // Counts every reported end, including that of a run that has since been replaced.
        ++_artworkRunsEnded;
    });
    return true;
}
