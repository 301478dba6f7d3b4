/*
 * Fills the Preferences window from the stored defaults and writes the whole set back whenever one
 * control changes. awakeFromNib finds the controls, gives the pop-up items their tags, selects the
 * stored values and only then connects the signals, which all lead to settingChanged. That method
 * reads the controls afresh, so they are the only copy of the settings held here. Controls missing
 * from the form are tolerated by null checks.
 */
#include "companion/PreferencesWindowController.h"

#include "companion/ControlWindowController.h"
#include "desktop/Categories.h"
#include "desktop/NotificationCenter.h"
#include "engine/UserDefaults.h"

#include "ui_PreferencesWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <vector>

namespace {

// Item tags in the order of the pop-ups' items.
constexpr int kModifierTags[] = {0, 8, 9, 11, 12};
// Virtual key codes: the first item is 53, Escape. These codes all have an entry in the keysym
// table of GlobalHotKey.cpp; one without an entry could be chosen here but not registered.
constexpr int kKeyTags[] = {53, 49, 36, 48, 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 115, 119, 37, 35};

// Pairs items and tags by position, so reordering the items in the form means reordering the table
// as well. The loop stops at the shorter of the two; surplus items get no tag from here.
template <size_t N> void TagItems(QComboBox* popUp, const int (&tags)[N])
{
    if (!popUp)
        return;
    for (int i = 0; i < popUp->count() && i < static_cast<int>(N); ++i)
        NSPopUpButtonExtensions::setTagOfItem(popUp, i, tags[i]);
}

// The windows made by ShowPreferencesWindow, each kept until it closes.
std::vector<std::shared_ptr<PreferencesWindowController>>& OpenWindows()
{
    static std::vector<std::shared_ptr<PreferencesWindowController>> windows;
    return windows;
}

} // namespace

std::shared_ptr<PreferencesWindowController> PreferencesWindowController::create()
{
    return std::shared_ptr<PreferencesWindowController>(new PreferencesWindowController);
}

QWidget* PreferencesWindowController::makeWindow()
{
    auto* made = new QWidget;
    Ui::PreferencesWindowController form;
    form.setupUi(made);
    // Closing only hides the widget, so the control pointers taken in awakeFromNib do not dangle
    // after a close.
    made->setAttribute(Qt::WA_DeleteOnClose, false);
    return made;
}

void PreferencesWindowController::awakeFromNib()
{
    _popUpButtonKeyCombo1 = outlet<QComboBox>("popUpButtonKeyCombo1");
    _popUpButtonKeyCombo2 = outlet<QComboBox>("popUpButtonKeyCombo2");
    _popUpButtonKeyComboKey = outlet<QComboBox>("popUpButtonKeyComboKey");
    _checkBoxDontCheckForUpdates = outlet<QCheckBox>("checkBoxDontCheckForUpdates");
    _textFieldSecondsToShow = outlet<QLineEdit>("textFieldSecondsToShow");
    // Tags have to be in place before the stored values are selected below, since selection goes
    // by tag and not by index.
    TagItems(_popUpButtonKeyCombo1, kModifierTags);
    TagItems(_popUpButtonKeyCombo2, kModifierTags);
    TagItems(_popUpButtonKeyComboKey, kKeyTags);
    _matrixWindowShowStyle = new QButtonGroup(window());
    int row = 0;
    for (const char* name : {"radioKeepVisible", "radioHideAfter"}) {
        // The row number is the button's id and also the stored kWindowShowStyle value. It
        // advances even when a radio button is missing, so radioHideAfter keeps id 1.
        if (auto* radio = outlet<QRadioButton>(name))
            _matrixWindowShowStyle->addButton(radio, row);
        ++row;
    }

    auto key = [](const char* k) { return QString::fromLatin1(k); };
    // button() returns null for a stored number that has no row, and then neither radio button is
    // checked.
    if (QAbstractButton* selected =
            _matrixWindowShowStyle->button(static_cast<int>(NSUserDefaultsExtensions::integerForKey(key(kWindowShowStyle)))))
        selected->setChecked(true);
    // The cast drops the fraction: a stored 8.5 is shown as 8.
    if (_textFieldSecondsToShow)
        _textFieldSecondsToShow->setText(
            QString::number(static_cast<qint64>(NSUserDefaultsExtensions::floatForKey(key(kSecondsToShowWindow)))));
    if (_checkBoxDontCheckForUpdates)
        _checkBoxDontCheckForUpdates->setChecked(NSUserDefaultsExtensions::boolForKey(key(kDontCheckForUpdatesKey)));
    const std::pair<QComboBox*, const char*> popUps[] = {{_popUpButtonKeyComboKey, kShowWindowKeyCode},
                                                         {_popUpButtonKeyCombo1, kShowWindowKeyModifierKeyCode1},
                                                         {_popUpButtonKeyCombo2, kShowWindowKeyModifierKeyCode2}};
    for (const auto& [popUp, k] : popUps)
        if (popUp)
            NSPopUpButtonExtensions::selectItemWithTag(popUp,
                                                       static_cast<int>(NSUserDefaultsExtensions::integerForKey(key(k))));
    center();

    // The signals used here (activated, clicked, idClicked, editingFinished) come from user action
    // and not from setting values in code, so filling the controls does not write the defaults
    // back.
    for (QComboBox* popUp : {_popUpButtonKeyCombo1, _popUpButtonKeyCombo2, _popUpButtonKeyComboKey})
        if (popUp)
            QObject::connect(popUp, &QComboBox::activated, this, [this] { settingChanged(); });
    if (_checkBoxDontCheckForUpdates)
        QObject::connect(_checkBoxDontCheckForUpdates, &QCheckBox::clicked, this, [this] { settingChanged(); });
    if (_textFieldSecondsToShow)
        QObject::connect(_textFieldSecondsToShow, &QLineEdit::editingFinished, this, [this] { settingChanged(); });
    QObject::connect(_matrixWindowShowStyle, &QButtonGroup::idClicked, this, [this] { settingChanged(); });
    if (auto* ok = outlet<QAbstractButton>("buttonOK"))
        QObject::connect(ok, &QAbstractButton::clicked, this, [this] { OKButtonClicked(); });
}

// Takes no hint about which control changed; the six values are rewritten together, so a new
// setting has to be read here as well as loaded in awakeFromNib.
void PreferencesWindowController::settingChanged()
{
    auto key = [](const char* k) { return QString::fromLatin1(k); };
    auto tag = [](QComboBox* popUp) { return popUp ? NSPopUpButtonExtensions::tagOfSelectedItem(popUp) : 0; };
    NSUserDefaultsExtensions::setBool(_checkBoxDontCheckForUpdates && _checkBoxDontCheckForUpdates->isChecked(),
                                      key(kDontCheckForUpdatesKey));
    NSUserDefaultsExtensions::setInteger(tag(_popUpButtonKeyComboKey), key(kShowWindowKeyCode));
    NSUserDefaultsExtensions::setInteger(tag(_popUpButtonKeyCombo1), key(kShowWindowKeyModifierKeyCode1));
    NSUserDefaultsExtensions::setInteger(tag(_popUpButtonKeyCombo2), key(kShowWindowKeyModifierKeyCode2));
    NSUserDefaultsExtensions::setInteger(_matrixWindowShowStyle ? _matrixWindowShowStyle->checkedId() : 0,
                                         key(kWindowShowStyle));
    NSUserDefaultsExtensions::setFloat(_textFieldSecondsToShow ? _textFieldSecondsToShow->text().toDouble() : 0,
                                       key(kSecondsToShowWindow));
    NSUserDefaultsExtensions::synchronize();
    // Posted after the last value is stored, so an observer that reads the defaults in response
    // finds the complete new set.
    NotificationCenter::defaultCenter()->postNotificationName(key(kNotificationShowWindowKeyModifiersChanged));
    NotificationCenter::defaultCenter()->postNotificationName(key(kNotificationWindowShowParametersChanged));
}

// Nothing is left to save at this point, so the button merely hides the window; there is no cancel
// path that restores earlier values.
void PreferencesWindowController::OKButtonClicked() { window()->hide(); }

std::shared_ptr<PreferencesWindowController> ShowPreferencesWindow(QObject* sender)
{
    auto controller = PreferencesWindowController::create();
    controller->showWindow(sender);
    // The list shares ownership, so the window stays alive even if the caller drops the returned
    // pointer.
    OpenWindows().push_back(controller);
    return controller;
}
