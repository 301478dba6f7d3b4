/*
 * Runs the small floating window that shows the player's current track and lets the user control
 * playback, rate the track and edit its tags. A timer polls the player, and
 * updateDisplayFromiTunes refills the controls when the track differs from the cached
 * _currentTrack strings. Edits are compared with those same strings and written to the track's
 * file while the player is paused. The window comes and goes through a fade-in and a fade-out
 * effect, each cancelling the other, with a single-shot timer that starts the automatic fade-out.
 * Controls are looked up by name and tested for null before use.
 */
#include "companion/ControlWindowController.h"

#include "desktop/ITunesBridge.h"
#include "desktop/NotificationCenter.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/UserDefaults.h"

#include "ui_ControlWindowController.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPollMilliseconds = 5000;
// For fades the user asked for; those started by the poll or the hide timer take kFadeSeconds.
constexpr float kUserFadeSeconds = 0.5f;
constexpr float kFadeSeconds = 2.0f;
constexpr uint32_t kKeepTagKinds = 0x1000;

// Set when an edit was written, so that the album-track box's next selection change (which the
// edit itself may cause) starts no track.
bool gEditWritten = false;

QPixmap Image(const char* name) { return QPixmap(QStringLiteral(":/korvane/companion/%1.png").arg(QLatin1String(name))); }

// Only a null text gives the placeholder; a text that is empty but not null is shown as it is.
QString TextOr(const QString& text, const char* placeholder)
{
    return text.isNull() ? QString::fromLatin1(placeholder) : text;
}

bool SameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// The object must be owned by a shared_ptr from the start, because installGlobalHotKey relies on
// weak_from_this.
std::shared_ptr<ControlWindowController> ControlWindowController::create(std::shared_ptr<GlobalHotKeyPort> hotKeys)
{
    return std::shared_ptr<ControlWindowController>(new ControlWindowController(std::move(hotKeys)));
}

ControlWindowController::ControlWindowController(std::shared_ptr<GlobalHotKeyPort> hotKeys)
    : _hotKeys(hotKeys ? std::move(hotKeys) : GlobalHotKeyPort::forSystem())
{
    // Only configured here; the first updateDisplayFromiTunes starts the polling.
    _updateTimer.setInterval(kPollMilliseconds);
    QObject::connect(&_updateTimer, &QTimer::timeout, this, [this] { timerUpdateDisplayFromiTunes(); });
    _hideDisplayTimer.setSingleShot(true);
    QObject::connect(&_hideDisplayTimer, &QTimer::timeout, this, [this] { startTimeToHideDisplayTimerFired(); });
}

ControlWindowController::~ControlWindowController()
{
    // The observer callbacks capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
    uninstallGlobalHotKey();
    _updateTimer.stop();
}

bool ControlWindowController::editWrittenFlag() { return gEditWritten; }

QWidget* ControlWindowController::makeWindow()
{
    auto* made = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    Ui::ControlWindowController form;
    form.setupUi(made);
    // Lets the poll bring up the window for a new track without taking the keyboard from the
    // application in use.
    made->setAttribute(Qt::WA_ShowWithoutActivating);
    return made;
}

// The order matters: the outlets are found first, since connecting the controls and filling the
// display both use them. The two settings handlers are then called once by hand, and after that by
// their notifications.
void ControlWindowController::awakeFromNib()
{
    _imageView = outlet<QLabel>("imageView");
    _textFieldAlbum = outlet<QLineEdit>("textFieldAlbum");
    _textFieldArtist = outlet<QLineEdit>("textFieldArtist");
    _textFieldTitle = outlet<QLineEdit>("textFieldTitle");
    _buttonSubmit = outlet<QAbstractButton>("buttonSubmit");
    _indicatorRating = outlet<QSlider>("indicatorRating");
    _popUpButtonAlbumTracks = outlet<QComboBox>("popUpButtonAlbumTracks");
    _comboBoxGenre = outlet<QComboBox>("comboBoxGenre");
    _comboBoxAlbumTracks = outlet<QComboBox>("comboBoxAlbumTracks");
    _buttonPlayPause = outlet<QAbstractButton>("buttonPlayPause");
    _buttonStop = outlet<QAbstractButton>("buttonStop");
    _buttonNext = outlet<QAbstractButton>("buttonNext");
    _buttonPrevious = outlet<QAbstractButton>("buttonPrevious");
    // Keeps Qt from adding typed text to the list when Return is pressed; the text is handled as a
    // tag edit instead.
    for (QComboBox* box : {_comboBoxGenre, _comboBoxAlbumTracks})
        if (box)
            box->setInsertPolicy(QComboBox::NoInsert);
    connectControls();
    window()->installEventFilter(this);

    updateDisplayFromiTunes(true);
    modifiersChangedNotification();
    // Runs after the first display update, so a hide timer started there is started again with the
    // stored number of seconds.
    windowShowParametersChangedNotification();
    SetWindowFrameUsingName(window(), windowNibName());
    updateButtonStates();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, QString::fromLatin1(kNotificationShowWindowKeyModifiersChanged), nullptr,
                        [this](const QString&, QObject*, const QVariantMap&) { modifiersChangedNotification(); });
    center->addObserver(this, QString::fromLatin1(kNotificationWindowShowParametersChanged), nullptr,
                        [this](const QString&, QObject*, const QVariantMap&) { windowShowParametersChangedNotification(); });
}

void ControlWindowController::connectControls()
{
    auto onClick = [this](QAbstractButton* button, void (ControlWindowController::*action)()) {
        if (button)
            QObject::connect(button, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
    };
    onClick(_buttonPlayPause, &ControlWindowController::buttonClickedPlayPauseiTunes);
    onClick(_buttonStop, &ControlWindowController::buttonClickedStopiTunes);
    onClick(_buttonNext, &ControlWindowController::buttonClickedNextiTunes);
    onClick(_buttonPrevious, &ControlWindowController::buttonClickedPreviousiTunes);
    onClick(outlet<QAbstractButton>("buttonQuit"), &ControlWindowController::buttonClickedQuit);
    onClick(outlet<QAbstractButton>("buttonDismiss"), &ControlWindowController::buttonClickedDismissWindow);
    // Submit sends each text field through the same handler as leaving the field does; a field
    // that still holds the cached text writes nothing.
    if (_buttonSubmit)
        QObject::connect(_buttonSubmit, &QAbstractButton::clicked, this, [this] {
            for (QLineEdit* field : {_textFieldTitle, _textFieldArtist, _textFieldAlbum})
                if (field)
                    controlTextDidEndEditing(field);
        });
    for (QLineEdit* field : {_textFieldAlbum, _textFieldArtist, _textFieldTitle}) {
        if (!field)
            continue;
        // textEdited fires for typing but not for setText, so a display refresh does not count as
        // the user editing.
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
    }
    if (_comboBoxGenre) {
        // lineEdit() is null when the box is not editable.
        if (QLineEdit* editor = _comboBoxGenre->lineEdit())
            QObject::connect(editor, &QLineEdit::editingFinished, this,
                             [this] { controlTextDidEndEditing(_comboBoxGenre); });
        // activated fires only for a choice made by the user, not for setCurrentIndex, so
        // refilling the boxes neither writes a genre nor starts a track. The two track boxes below
        // depend on the same rule.
        QObject::connect(_comboBoxGenre, &QComboBox::activated, this, [this] { genreComboBoxChanged(_comboBoxGenre); });
    }
    if (_comboBoxAlbumTracks)
        QObject::connect(_comboBoxAlbumTracks, &QComboBox::activated, this, [this] { comboBoxChanged(); });
    if (_popUpButtonAlbumTracks)
        QObject::connect(_popUpButtonAlbumTracks, &QComboBox::activated, this, [this] { popUpButtonTitleChanged(); });
    // Unlike activated, valueChanged also fires for setValue. Without the _updatingControls test,
    // showing a track's rating would send it straight back to the player.
    if (_indicatorRating)
        QObject::connect(_indicatorRating, &QSlider::valueChanged, this, [this](int value) {
            if (!_updatingControls)
                indicatorChangedRating(value);
        });
}

// Only watches the window gain and lose activation, to hold or restart the hide timer; the event
// itself goes on to the base class.
bool ControlWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (isWindowLoaded() && watched == window()) {
        if (event->type() == QEvent::WindowActivate)
            windowDidBecomeKey();
        else if (event->type() == QEvent::WindowDeactivate)
            windowDidResignKey();
    }
    return WindowController::eventFilter(watched, event);
}

// ---- display ----

void ControlWindowController::updateDisplayFromiTunes(bool userInitiated)
{
    // Also resumes the polling that windowWillClose stopped.
    if (!_updateTimer.isActive())
        startDisplayUpdateTimer();
    if (!ITunesIsRunning()) {
        clearDisplay();
        return;
    }
    QString artist = ITunesCopyCurrentTrackArtist();
    QString title = ITunesCopyCurrentTrackName();
    QString album = ITunesCopyCurrentTrackAlbum();
    QString genre = ITunesCopyCurrentTrackGenre();
    // An unknown album on either side counts as changed. Case is ignored, so "Blue" and "BLUE" are
    // the same album.
    const bool albumChanged =
        album.isNull() || _currentTrackAlbumStringRef.isNull() || !SameIgnoringCase(album, _currentTrackAlbumStringRef);
    // Nothing is redrawn while title, artist and album all match, which keeps a poll from
    // overwriting a text being typed. If any of them is unknown, the match fails and every poll
    // redraws.
    if (!title.isNull() && !artist.isNull() && !_currentTrackTitleStringRef.isNull() &&
        !_currentTrackArtistStringRef.isNull() && SameIgnoringCase(title, _currentTrackTitleStringRef) &&
        SameIgnoringCase(artist, _currentTrackArtistStringRef) && !albumChanged)
        return;

    // From here on these are the values the edit handlers compare the controls with.
    _currentTrackArtistStringRef = artist;
    _currentTrackTitleStringRef = title;
    _currentTrackAlbumStringRef = album;
    _currentTrackGenreStringRef = genre;
    _currentAlbumSongArrayRef.clear();
    if (!isWindowVisible())
        startWindowMovingIntoView(userInitiated);

    // Held until the controls are filled, so that the rating slider's change below is not taken
    // for the user's.
    _updatingControls = true;
    if (_textFieldTitle)
        _textFieldTitle->setText(TextOr(title, "<unknown title>"));
    if (_textFieldAlbum && albumChanged)
        _textFieldAlbum->setText(TextOr(album, "<unknown album>"));
    if (_textFieldArtist)
        _textFieldArtist->setText(TextOr(artist, "<unknown artist>"));
    if (_comboBoxGenre)
        _comboBoxGenre->setEditText(TextOr(genre, "<unknown genre>"));

    QStringList names;
    if (!album.isNull() && !albumChanged) {
        // The boxes already list this album's tracks, so only the selection moves and the player
        // is not asked for the names. findText gives -1, no selection, when the title is not
        // listed.
        for (QComboBox* box : {_popUpButtonAlbumTracks, _comboBoxAlbumTracks})
            if (box) {
                box->setCurrentIndex(box->findText(title));
                if (box->isEditable())
                    box->setEditText(title);
            }
    } else {
        if (!album.isNull())
            names = ITunesCopyCurrentAlbumTrackNames();
        if (!names.isEmpty()) {
            // Makes sure the current title can be selected: a title "Intro" with names "A" and "B"
            // gives "Intro", "A", "B".
            if (!title.isNull() && !names.contains(title))
                names.prepend(title);
            _currentAlbumSongArrayRef = names;
        } else if (!title.isNull()) {
            // With no names from the player the list is the current title alone; with no title
            // either, both boxes end up empty.
            names = {title};
        }
        setAlbumTracks(_popUpButtonAlbumTracks, names, title);
        setAlbumTracks(_comboBoxAlbumTracks, names, title);
    }

    if (_imageView) {
        QByteArray artwork = ITunesCopyCurrentTrackArtworkData();
        QPixmap picture;
        // Decoding starts at byte 512. Data no longer than that leaves nothing to decode, so the
        // picture stays null and the missing-art image is shown in a sunken frame.
        if (!artwork.isNull())
            picture.loadFromData(artwork.mid(512));
        _imageView->setPixmap(picture.isNull() ? Image("missingArt") : picture);
        _imageView->setFrameStyle(picture.isNull() ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
    }
    if (_indicatorRating)
        _indicatorRating->setValue(ITunesGetCurrentTrackRating());
    // Undoes the disabling done by clearDisplay while the player was not running.
    for (QWidget* control : std::initializer_list<QWidget*>{_textFieldAlbum, _textFieldTitle, _textFieldArtist,
                                                          _popUpButtonAlbumTracks, _comboBoxAlbumTracks, _comboBoxGenre,
                                                          _buttonSubmit})
        if (control)
            control->setEnabled(true);
    _updatingControls = false;
    updateButtonStates();
    startTimeToHideDisplayTimer();
}

// The edit text is set apart from the selection, so an editable box shows the title even when the
// list lacks it.
void ControlWindowController::setAlbumTracks(QComboBox* box, const QStringList& names, const QString& title)
{
    if (!box)
        return;
    box->clear();
    box->addItems(names);
    box->setCurrentIndex(box->findText(title));
    if (box->isEditable())
        box->setEditText(title);
}

void ControlWindowController::clearDisplay()
{
    _updatingControls = true;
    if (_imageView) {
        _imageView->setPixmap(Image("notplaying"));
        _imageView->setFrameStyle(QFrame::NoFrame);
    }
    for (QLineEdit* field : {_textFieldAlbum, _textFieldTitle, _textFieldArtist})
        if (field) {
            field->clear();
            field->setEnabled(false);
        }
    for (QComboBox* box : {_popUpButtonAlbumTracks, _comboBoxAlbumTracks})
        if (box) {
            box->clear();
            box->setEnabled(false);
        }
    if (_buttonSubmit)
        _buttonSubmit->setEnabled(false);
    _updatingControls = false;
}

void ControlWindowController::updateButtonStates()
{
    if (_buttonPlayPause)
        _buttonPlayPause->setIcon(Image(ITunesIsPlaying() ? "pause_button" : "play_button"));
}

// A window at opacity 0 counts as hidden even though Qt still calls it visible.
bool ControlWindowController::isWindowVisible()
{
    return window()->isVisible() && window()->windowOpacity() > 0;
}

void ControlWindowController::toggleWindowVisibility()
{
    stopTimeToHideDisplayTimer();
    // A window that is fading out counts as already leaving, so toggling brings it back; one that
    // is fading in is sent away.
    if (isWindowVisible() && !_moveOutEffect) {
        startWindowMovingOutOfView(true);
        return;
    }
    showWindowWhereItWas(); // shown without taking the focus from the active application
    startWindowMovingIntoView(true);
}

// ---- timers and fades ----

void ControlWindowController::startDisplayUpdateTimer() { _updateTimer.start(); }

void ControlWindowController::timerUpdateDisplayFromiTunes() { updateDisplayFromiTunes(false); }

// Only show style 1 hides the window by itself, and not while it is active. Starting a running
// QTimer restarts it, so each call grants the full time again: 8 seconds becomes 8000 ms.
void ControlWindowController::startTimeToHideDisplayTimer()
{
    if (NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kWindowShowStyle)) != 1 ||
        window()->isActiveWindow())
        return;
    _hideDisplayTimer.start(static_cast<int>(_showWindowForSeconds * 1000.0f));
}

void ControlWindowController::stopTimeToHideDisplayTimer() { _hideDisplayTimer.stop(); }

void ControlWindowController::startTimeToHideDisplayTimerFired()
{
    _hideDisplayTimer.stop();
    startWindowMovingOutOfView(false);
}

// Starts the wait even if no timer was running; only the conditions in startTimeToHideDisplayTimer
// hold it back.
void ControlWindowController::restartHideTimerIfRunning() { startTimeToHideDisplayTimer(); }

void ControlWindowController::startWindowMovingIntoView(bool userInitiated)
{
    // A fade already under way in this direction is left to finish, keeping its own length.
    if (_moveInEffect)
        return;
    // The opposite fade is stopped and dropped first, or both would change the opacity of the same
    // window.
    if (_moveOutEffect) {
        _moveOutEffect->stop();
        _moveOutEffect.reset();
    }
    showWindowWhereItWas();
    // Stored in the member before start(), so that calls made during the fade find it.
    _moveInEffect = TransparencyWindowEffect::create(window(), [this](WindowEffect&) { moveWindowIntoViewFinished(); });
    _moveInEffect->setFadeType(TransparencyWindowEffect::kFadeIn);
    _moveInEffect->setEffectLength(userInitiated ? kUserFadeSeconds : kFadeSeconds);
    _moveInEffect->start();
}

// The loop runs over the addresses of the members, so reset() empties the members themselves; a
// leftover effect would make the next fade request return early.
void ControlWindowController::moveWindowIntoViewFinished()
{
    for (auto* effect : {&_moveInEffect, &_moveOutEffect})
        if (*effect) {
            (*effect)->stop();
            effect->reset();
        }
    // Begins the wait afresh once the window is fully in view, so a slow fade-in does not use up
    // the display time.
    startTimeToHideDisplayTimer();
}

void ControlWindowController::startWindowMovingOutOfView(bool userInitiated)
{
    if (_moveOutEffect)
        return;
    if (_moveInEffect) {
        _moveInEffect->stop();
        _moveInEffect.reset();
    }
    _moveOutEffect =
        TransparencyWindowEffect::create(window(), [this](WindowEffect&) { moveWindowOutOfViewFinished(); });
    _moveOutEffect->setFadeType(TransparencyWindowEffect::kFadeOut);
    _moveOutEffect->setEffectLength(userInitiated ? kUserFadeSeconds : kFadeSeconds);
    _moveOutEffect->start();
}

void ControlWindowController::moveWindowOutOfViewFinished()
{
    for (auto* effect : {&_moveInEffect, &_moveOutEffect})
        if (*effect) {
            (*effect)->stop();
            effect->reset();
        }
    // A window at opacity 0 would still be mapped, above the others and taking clicks (and fully
    // drawn without a compositor): the faded-out window is hidden, and its place kept for the
    // next fade-in.
    QWidget* faded = window();
    if (faded->isVisible()) {
        // Read before hiding, for showWindowWhereItWas to put back.
        _placeWhileHidden = faded->geometry();
        faded->hide();
    }
}

void ControlWindowController::showWindowWhereItWas()
{
    QWidget* shown = window();
    if (shown->isVisible())
        return;
    // The rectangle is invalid until the first fade-out has hidden the window; until then the
    // window keeps its own place.
    if (_placeWhileHidden.isValid())
        shown->setGeometry(_placeWhileHidden);
    shown->show();
}

// ---- actions ----

void ControlWindowController::buttonClickedPlayPauseiTunes()
{
    // With no player on the bus the command goes to the preferred player, which the bus starts.
    if (ITunesPlayPause() == procNotFound && !ITunesIsRunning()) {
        updateButtonStates();
        return;
    }
    updateButtonStates();
    restartHideTimerIfRunning();
}

void ControlWindowController::buttonClickedStopiTunes()
{
    ITunesStop();
    clearDisplay();
}

void ControlWindowController::buttonClickedNextiTunes()
{
    ITunesNextTrack();
    // Shows the new track at once instead of at the next poll, up to five seconds later.
    updateDisplayFromiTunes(false);
    restartHideTimerIfRunning();
}

void ControlWindowController::buttonClickedPreviousiTunes()
{
    ITunesPreviousTrack();
    updateDisplayFromiTunes(false);
    restartHideTimerIfRunning();
}

void ControlWindowController::buttonClickedQuit()
{
    // A quit hook, when set, replaces the ordinary end of the application.
    if (_quit)
        _quit();
    else
        QCoreApplication::quit();
}

void ControlWindowController::buttonClickedDismissWindow() { startWindowMovingOutOfView(true); }

void ControlWindowController::indicatorChangedRating(int value)
{
    _lastIndicatorRating = value;
    // The player is told from the event loop, not within the slider's signal. Each queued call
    // reads the latest value: if 40 and then 60 arrive before the loop runs, both calls send 60.
    QTimer::singleShot(0, this, [this] { setRatingTimer(); });
    restartHideTimerIfRunning();
}

void ControlWindowController::setRatingTimer() { ITunesSetCurrentTrackRating(_lastIndicatorRating); }

void ControlWindowController::popUpButtonTitleChanged()
{
    if (_popUpButtonAlbumTracks)
        ITunesPlayTrackNamed(_popUpButtonAlbumTracks->currentText());
}

void ControlWindowController::comboBoxChanged()
{
    if (!gEditWritten && _comboBoxAlbumTracks)
        ITunesPlayTrackNamed(_comboBoxAlbumTracks->currentText());
    // Cleared whether or not a track was started, so an edit suppresses one selection at most.
    gEditWritten = false;
    restartHideTimerIfRunning();
}

// Gives the playing track's path only if the file can be edited, else an empty string after
// telling why on standard error. stat follows symbolic links, so a link to a regular file is
// accepted, while a folder or device is not.
QString ControlWindowController::writableTrackPath() const
{
    QString path = ITunesCopyCurrentTrackLocation();
    if (path.isEmpty()) {
        fprintf(stderr, "larkspin: the playing track is no local file; the edit is not written\n");
        return {};
    }
    QByteArray native = NativePathBytes(path);
    struct stat info;
    if (stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || access(native.constData(), W_OK) != 0) {
        fprintf(stderr, "larkspin: %s is no regular file this user may write; the edit is not written\n",
                native.constData());
        return {};
    }
    return path;
}

void ControlWindowController::genreComboBoxChanged(QObject* sender)
{
    ITunesPause();
    if (sender == _comboBoxGenre && _comboBoxGenre && !_currentTrackGenreStringRef.isNull()) {
        QString path = writableTrackPath();
        auto file = path.isEmpty() ? nullptr : MediaFileWrapper::mediaFileWithFileAtPath(path, false, nullptr);
        // This comparison is exact, unlike the one that detects a new track: "rock" for "Rock" is
        // an edit.
        if (file && _comboBoxGenre->currentText() != _currentTrackGenreStringRef) {
            file->setMediaFileString(_comboBoxGenre->currentText(), kMediaFileDataIDGenre, true);
            _currentTrackGenreStringRef = ITunesCopyCurrentTrackGenre();
            file->update(kKeepTagKinds);
        }
    }
    ITunesPlay();
}

// ---- edits and notifications ----

void ControlWindowController::controlTextDidBeginEditing() { restartHideTimerIfRunning(); }

void ControlWindowController::controlTextDidChange() { restartHideTimerIfRunning(); }

// Collects the change in the control that sent the event; a string left null means unchanged. A
// tag the player does not know has a null cached string and is skipped, so the placeholder
// "<unknown artist>" is never written into a file as if it were a name.
void ControlWindowController::controlTextDidEndEditing(QObject* sender)
{
    QString album, artist, genre, title;
    if (sender == _textFieldAlbum && _textFieldAlbum && !_currentTrackAlbumStringRef.isNull() &&
        _textFieldAlbum->text() != _currentTrackAlbumStringRef)
        album = _textFieldAlbum->text();
    if (sender == _textFieldArtist && _textFieldArtist && !_currentTrackArtistStringRef.isNull() &&
        _textFieldArtist->text() != _currentTrackArtistStringRef)
        artist = _textFieldArtist->text();
    if (sender == _comboBoxGenre && _comboBoxGenre && !_currentTrackGenreStringRef.isNull() &&
        _comboBoxGenre->currentText() != _currentTrackGenreStringRef)
        genre = _comboBoxGenre->currentText();
    if (sender == _textFieldTitle && _textFieldTitle && !_currentTrackTitleStringRef.isNull()) {
        // An edit of the title field wins; the album-track box's text counts only when the field
        // still holds the track's title.
        if (_textFieldTitle->text() != _currentTrackTitleStringRef)
            title = _textFieldTitle->text();
        else if (_comboBoxAlbumTracks && _comboBoxAlbumTracks->currentText() != _currentTrackTitleStringRef)
            title = _comboBoxAlbumTracks->currentText();
    }
    // editingFinished also comes when a field merely loses the focus, so an unchanged text must
    // return before playback is touched.
    if (album.isNull() && artist.isNull() && genre.isNull() && title.isNull())
        return;
    restartHideTimerIfRunning();
    // Remembered so that a player that was not playing is not started by an edit.
    const bool wasPlaying = ITunesIsPlaying();
    if (wasPlaying)
        ITunesPause();
    QString path = writableTrackPath();
    // Without a writable path there is no file and nothing is written, but playback still resumes
    // below.
    auto file = path.isEmpty() ? nullptr : MediaFileWrapper::mediaFileWithFileAtPath(path, false, nullptr);
    if (file) {
        // An empty text is refused by the setter, so an emptied field writes nothing.
        if (!album.isNull())
            file->setMediaFileString(album, kMediaFileDataIDAlbum, true);
        if (!title.isNull())
            file->setMediaFileString(title, kMediaFileDataIDTitle, true);
        if (!artist.isNull())
            file->setMediaFileString(artist, kMediaFileDataIDArtist, true);
        if (!genre.isNull())
            file->setMediaFileString(genre, kMediaFileDataIDGenre, true);
        file->update(kKeepTagKinds);
        // Makes the next comboBoxChanged play nothing.
        gEditWritten = true;
    }
    if (wasPlaying)
        ITunesPlay();
}

// The window does not fade away while the user works in it; when it loses activation the full wait
// begins.
void ControlWindowController::windowDidBecomeKey() { stopTimeToHideDisplayTimer(); }

void ControlWindowController::windowDidResignKey() { startTimeToHideDisplayTimer(); }

void ControlWindowController::windowShowParametersChangedNotification()
{
    const QString key = QString::fromLatin1(kSecondsToShowWindow);
    _showWindowForSeconds = static_cast<float>(NSUserDefaultsExtensions::floatForKey(key));
    // A time outside 1 to 600 seconds is replaced by 8, not by the nearest limit, and stored back:
    // both 0 and 900 become 8.
    if (_showWindowForSeconds < 1.0f || _showWindowForSeconds > 600.0f) {
        _showWindowForSeconds = 8.0f;
        NSUserDefaultsExtensions::setFloat(8.0, key);
    }
    if (NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kWindowShowStyle)) != 1)
        stopTimeToHideDisplayTimer();
    else
        startTimeToHideDisplayTimer();
}

void ControlWindowController::modifiersChangedNotification()
{
    // The old combination is released before the settings are read again, or it would stay
    // registered beside the new one.
    uninstallGlobalHotKey();
    installGlobalHotKey();
}

void ControlWindowController::installGlobalHotKey()
{
    const qint64 modifier1 = NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kShowWindowKeyModifierKeyCode1));
    const qint64 modifier2 = NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kShowWindowKeyModifierKeyCode2));
    const qint64 keyCode = NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kShowWindowKeyCode));
    // A key code below 1 means no hot key; the old one is already gone by then.
    if (keyCode < 1)
        return;
    if (!_hotKeyHandlerInstalled) {
        // The handler is installed once and serves every later registration. It holds a weak
        // pointer, so it does not keep the controller alive and does nothing once the controller
        // is gone.
        std::weak_ptr<WindowController> weak = weak_from_this();
        _hotKeys->installHandler([weak] {
            if (auto self = std::static_pointer_cast<ControlWindowController>(weak.lock()))
                self->toggleWindowVisibility();
        });
        _hotKeyHandlerInstalled = true;
    }
    // Each setting is a bit position, not a mask: 8 and 0 give 256 | 1 = 257. The remainder keeps
    // the shift within 0 to 31, since shifting a 32-bit value further is undefined; equal settings
    // give a single bit.
    const uint32_t modifiers = (1u << (static_cast<uint64_t>(modifier1) % 32)) | (1u << (static_cast<uint64_t>(modifier2) % 32));
    _hotKeyRegistered = _hotKeys->registerHotKey(static_cast<int>(keyCode), modifiers);
}

void ControlWindowController::uninstallGlobalHotKey()
{
    // Does nothing unless the last registration succeeded, so it can be called repeatedly. The
    // handler stays installed.
    if (_hotKeyRegistered) {
        _hotKeys->unregisterHotKey();
        _hotKeyRegistered = false;
    }
}

void ControlWindowController::windowWillClose()
{
    // Saved under the name from which awakeFromNib restores the frame.
    SaveWindowFrameUsingName(window(), windowNibName());
    NSUserDefaultsExtensions::synchronize();
    _updateTimer.stop();
}
