// The companion's Preferences window: the hot key (two modifier pop-ups whose item tags are
// modifier bit numbers, a key pop-up whose tags are virtual key codes), whether and after how
// many seconds the window hides, and the launch-time update check. Every change is stored at
// once and announced to the control window by two notifications.
#pragma once

#include "desktop/WindowController.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

inline constexpr char kDontCheckForUpdatesKey[] = "kDontCheckForUpdatesKey";

class PreferencesWindowController : public WindowController
{
  public:
    static std::shared_ptr<PreferencesWindowController> create();
    QString className() const override { return QStringLiteral("PreferencesWindowController"); }
    QString windowNibName() const override { return QStringLiteral("PreferencesWindowController"); }

    // Stores the six settings in order, writes the defaults and posts both notifications.
    void settingChanged();
    void OKButtonClicked();

  protected:
    PreferencesWindowController() = default;
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    QComboBox* _popUpButtonKeyCombo1 = nullptr;
    QComboBox* _popUpButtonKeyCombo2 = nullptr;
    QComboBox* _popUpButtonKeyComboKey = nullptr;
    QCheckBox* _checkBoxDontCheckForUpdates = nullptr;
    QLineEdit* _textFieldSecondsToShow = nullptr;
    QButtonGroup* _matrixWindowShowStyle = nullptr; // row 0 keep visible, row 1 hide
};

// Makes and shows another Preferences window (each call makes a new one).
std::shared_ptr<PreferencesWindowController> ShowPreferencesWindow(QObject* sender);
