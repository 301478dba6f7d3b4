// The companion's one window: the track the music player is playing (artwork, title, artist,
// album, genre, rating and the album's other tracks), edits of those texts written straight into
// the track's file, the player's buttons, and a jump to another track of the album. It polls the
// player every 5 seconds, fades in when the track changes, when the application becomes active
// or on the global hot key, and with kWindowShowStyle 1 fades out kSecondsToShowWindow seconds
// later (never while it is the active window).
//
// All player access goes through the player bridge (desktop/ITunesBridge.h), fades are
// TransparencyWindowEffects, file writes go through MediaFileWrapper. The window is a tool window
// kept above the others; "visible" means shown with an opacity above 0, and the end of a fade-out
// hides the window (it comes back where it was). The poll and hide timers are exposed so that
// tests fire them instead of waiting.
#pragma once

#include "companion/GlobalHotKey.h"
#include "desktop/WindowController.h"
#include "desktop/WindowEffects.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

inline constexpr char kWindowShowStyle[] = "kWindowShowStyle";
inline constexpr char kSecondsToShowWindow[] = "kSecondsToShowWindow";
inline constexpr char kShowWindowKeyCode[] = "kShowWindowKeyCode";
inline constexpr char kShowWindowKeyModifierKeyCode1[] = "kShowWindowKeyModifierKeyCode1";
inline constexpr char kShowWindowKeyModifierKeyCode2[] = "kShowWindowKeyModifierKeyCode2";
inline constexpr char kNotificationShowWindowKeyModifiersChanged[] = "kNotification_ShowWindowKeyModifiersChangedKey";
inline constexpr char kNotificationWindowShowParametersChanged[] = "kNotification_WindowShowParametersChangedKey";

class ControlWindowController : public WindowController
{
  public:
    // hotKeys: the global hot-key port (GlobalHotKeyPort::forSystem() when null).
    static std::shared_ptr<ControlWindowController> create(std::shared_ptr<GlobalHotKeyPort> hotKeys = nullptr);
    ~ControlWindowController() override;
    QString className() const override { return QStringLiteral("ControlWindowController"); }
    QString windowNibName() const override { return QStringLiteral("ControlWindowController"); }

    // ---- display ----
    void updateDisplayFromiTunes(bool userInitiated);
    void clearDisplay();
    void updateButtonStates();
    bool isWindowVisible();
    void toggleWindowVisibility();

    // ---- timers and fades ----
    void startDisplayUpdateTimer();
    void timerUpdateDisplayFromiTunes();
    void startTimeToHideDisplayTimer();
    void stopTimeToHideDisplayTimer();
    void startTimeToHideDisplayTimerFired();
    void startWindowMovingIntoView(bool userInitiated);
    void moveWindowIntoViewFinished();
    void startWindowMovingOutOfView(bool userInitiated);
    void moveWindowOutOfViewFinished();

    // ---- actions ----
    void buttonClickedPlayPauseiTunes();
    void buttonClickedStopiTunes();
    void buttonClickedNextiTunes();
    void buttonClickedPreviousiTunes();
    void buttonClickedQuit();
    void buttonClickedDismissWindow();
    void indicatorChangedRating(int value);
    void setRatingTimer();
    void popUpButtonTitleChanged();
    void comboBoxChanged();
    void genreComboBoxChanged(QObject* sender);

    // ---- edits and notifications ----
    void controlTextDidBeginEditing();
    void controlTextDidChange();
    void controlTextDidEndEditing(QObject* sender);
    void windowDidBecomeKey();
    void windowDidResignKey();
    void windowShowParametersChangedNotification();
    void modifiersChangedNotification();
    void installGlobalHotKey();
    void uninstallGlobalHotKey();
    void windowWillClose() override;

    // ---- state, for the application and tests ----
    QTimer* updateTimer() { return &_updateTimer; }
    QTimer* hideDisplayTimer() { return &_hideDisplayTimer; }
    TransparencyWindowEffect* moveInEffect() const { return _moveInEffect.get(); }
    TransparencyWindowEffect* moveOutEffect() const { return _moveOutEffect.get(); }
    float showWindowForSeconds() const { return _showWindowForSeconds; }
    bool hotKeyRegistered() const { return _hotKeyRegistered; }
    static bool editWrittenFlag();
    // What quitting does (QCoreApplication::quit unless replaced).
    void setQuitHandler(std::function<void()> quit) { _quit = std::move(quit); }

  protected:
    explicit ControlWindowController(std::shared_ptr<GlobalHotKeyPort> hotKeys);
    QWidget* makeWindow() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void connectControls();
    void restartHideTimerIfRunning();
    // Shows a hidden window at the place it had when the fade-out hid it.
    void showWindowWhereItWas();
    // The track's file when it may be written: a regular file (after links) the user may write.
    QString writableTrackPath() const;
    static void setAlbumTracks(QComboBox* box, const QStringList& names, const QString& title);

    QLabel* _imageView = nullptr;
    QLineEdit* _textFieldAlbum = nullptr;
    QLineEdit* _textFieldArtist = nullptr;
    QLineEdit* _textFieldTitle = nullptr;
    QAbstractButton* _buttonSubmit = nullptr;
    QSlider* _indicatorRating = nullptr;
    QComboBox* _popUpButtonAlbumTracks = nullptr;
    QComboBox* _comboBoxGenre = nullptr;
    QComboBox* _comboBoxAlbumTracks = nullptr;
    QAbstractButton* _buttonPlayPause = nullptr;
    QAbstractButton* _buttonStop = nullptr;
    QAbstractButton* _buttonNext = nullptr;
    QAbstractButton* _buttonPrevious = nullptr;

    float _showWindowForSeconds = 8.0f;
    QRect _placeWhileHidden;
    QTimer _updateTimer;
    QTimer _hideDisplayTimer;
    std::shared_ptr<TransparencyWindowEffect> _moveInEffect;
    std::shared_ptr<TransparencyWindowEffect> _moveOutEffect;
    int _lastIndicatorRating = 0;
    QString _currentTrackArtistStringRef;
    QString _currentTrackTitleStringRef;
    QString _currentTrackGenreStringRef;
    QString _currentTrackAlbumStringRef;
    QStringList _currentAlbumSongArrayRef;
    std::shared_ptr<GlobalHotKeyPort> _hotKeys;
    bool _hotKeyHandlerInstalled = false;
    bool _hotKeyRegistered = false;
    bool _updatingControls = false;
    std::function<void()> _quit;
};
