// The application's one Preferences window: which windows open at launch, which columns the list
// windows hide, how saves behave (tag versions, file dates, music-player refresh, highlighting of
// changed fields), where temporary files go, the custom genres, the file-name extensions of MP3,
// MP4, Ogg Vorbis and FLAC files, and the sites of the artwork search (their addresses and the
// music catalogue's token). Its controls are loaded from the user defaults once, when the window
// is first loaded; OK stores every setting and applies the extension lists and the sync-safe
// option to the tag library at once, unless a site address is not one the artwork search can ask:
// then it says which and stores nothing. Cancel only hides the window (the edited controls are
// still there at the next opening).
//
// GUI thread only.
#pragma once

#include "app/common/VolumesPopUpButton.h"
#include "desktop/WindowController.h"
#include "tags/MediaFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QString>

#include <memory>
#include <utility>
#include <vector>


class PreferencesWindowController : public WindowController
{
  public:
    // The shared controller when its window has been loaded; otherwise a new one (which becomes
    // the shared one when its window loads).
    static std::shared_ptr<PreferencesWindowController> preferencesWindowController();
    static std::shared_ptr<PreferencesWindowController> make() { return preferencesWindowController(); }
    // Forgets the shared controller (tests).
    static void resetSharedControllerForTesting();

    QString className() const override { return QStringLiteral("PreferencesWindowController"); }
    QString windowNibName() const override { return QStringLiteral("PreferencesWindowController"); }

    void OKButtonClicked();
    void cancelButtonClicked();
    void resetExtensionsClicked();
    void populateExtensionLists();

    // The check boxes: outlet name (without the underscore), user-default key and the value shown
    // when the key is absent, in the order they are stored.
    struct CheckBoxSetting {
        const char* outlet;
        const char* key;
        bool absentValue;
    };
    static const std::vector<CheckBoxSetting>& checkBoxSettings();
    // The fields of the Sites section: outlet name (without the underscore), user-default key, and
    // whether it holds a site address (else it is the catalogue's token, shown as a password).
    struct SiteSetting {
        const char* outlet;
        QString key;
        bool isAddress;
    };
    static const std::vector<SiteSetting>& siteSettings();
    // The default-tag-type pop-up's items carry these ID3 option bits, in item order.
    static const std::vector<int>& defaultTagTypeItemTags();

  protected:
    PreferencesWindowController();
    QWidget* makeWindow() override;
    void awakeFromNib() override;

  private:
    // False, after saying which, when a site address field holds text that the artwork search
    // would not ask (an empty field is a site without an address).
    bool checkSiteAddresses();
    // The extension fields with the media types whose lists they show, in the order they fill.
    std::vector<std::pair<QLineEdit*, MediaFileType>> extensionFields() const;

    QPointer<QTabWidget> _tabViewPreferences;
    QPointer<QLineEdit> _textFieldArtworkRowHeight;
    QPointer<QLineEdit> _textFieldCustomGenres;
    QPointer<QComboBox> _popUpButtonDefaultTagType;
    QPointer<QComboBox> _popUpButtonRefreshiTunes;
    QPointer<VolumesPopUpButton> _popUpButtonTempFilesVolume;
    QPointer<QLineEdit> _textFieldExtensionsMP3;
    QPointer<QLineEdit> _textFieldExtensionsMP4;
    QPointer<QLineEdit> _textFieldExtensionsOgg;
    QPointer<QLineEdit> _textFieldExtensionsFLAC;
};
