/*
 * Carries the application's settings between the controls of one window, the stored defaults and
 * the tag library. Loading the window fills the controls from the defaults, except the filename
 * extension lists, which are read from the tag library. OK checks the site addresses before
 * anything is stored, then writes the defaults, updates the library and hides the window, while
 * Cancel saves only the selected tab. One table of check boxes and one of sites drive both loading
 * and storing, so both directions use the same keys. The controller becomes the shared one at the
 * end of loading.
 */
#include "app/shell/PreferencesWindowController.h"

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/common/VolumesPopUpButton.h"
#include "app/online/ArtworkDownloader.h"
#include "app/shell/AppDelegate.h"
#include "desktop/AutoSave.h"
#include "desktop/ControlValues.h"
#include "desktop/GenreComboBoxDataSource.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"
#include "engine/UserDefaults.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"
#include "ui_PreferencesWindowController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include <cstdlib>

namespace
{

// Holds null until awakeFromNib has finished once. Returned by reference, so the same slot is
// read, filled and reset through this one function.
std::shared_ptr<PreferencesWindowController>& SharedController()
{
    // Never destroyed, so that its window does not outlive the application object.
    static auto* shared = new std::shared_ptr<PreferencesWindowController>;
    return *shared;
}

constexpr char kArtworkRowHeight[] = "kArtworkRowHeightKey";
// Serves twice: as the height shown when none is stored, and as the replacement when OK finds a
// height outside the limits.
constexpr double kArtworkRowHeightDefault = 32.0;
constexpr char kTabViewKey[] = "_tabViewPreferences";

QString PreferenceKey(const char* key)
{
    return QString::fromLatin1(key);
}

} // namespace

// Each row gives the check box's name in the form, its defaults key and the state to show while
// the key is unset. awakeFromNib and OKButtonClicked both walk this table, so a plain check box
// setting needs only a new row and a box of that name. A row whose box is not found is skipped in
// both directions.
const std::vector<PreferencesWindowController::CheckBoxSetting>& PreferencesWindowController::checkBoxSettings()
{
    static const std::vector<CheckBoxSetting> table = {
        {"checkBoxDontShowColumnAlbum", "kDontShowColumnAlbumKey", false},
        {"checkBoxDontShowColumnArtist", "kDontShowColumnArtistKey", false},
        {"checkBoxDontShowColumnTitle", "kDontShowColumnTitleKey", false},
        {"checkBoxDontShowColumnHasLyrics", "kDontShowColumnHasLyricsKey", false},
        {"checkBoxDontShowColumnHasArtwork", "kDontShowColumnHasArtworkKey", false},
        {"checkBoxDontShowColumnArtworkImage", "kDontShowColumnArtworkImageKey", true},
        {"checkBoxDontShowColumnIsCompilation", "kDontShowColumnIsCompilationKey", false},
        {"checkBoxDontShowColumnTrackNumber", "kDontShowColumnTrackNumberKey", false},
        {"checkBoxDontShowColumnTotalTracks", "kDontShowColumnTotalTracksKey", false},
        {"checkBoxDontShowColumnComposer", "kDontShowColumnComposerKey", false},
        {"checkBoxDontShowColumnFilename", "kDontShowColumnFilenameKey", false},
        {"checkBoxDontShowColumnLocationOnDisk", "kDontShowColumnLocationOnDiskKey", false},
        {"checkBoxDontShowColumnID3v1Tag", "kDontShowColumnID3v1TagKey", false},
        {"checkBoxDontShowColumnID3v2Tag", "kDontShowColumnID3v2TagKey", false},
        {"checkBoxDontShowColumnBitRate", "kDontShowColumnBitRateKey", false},
        {"checkBoxDontShowColumnSeason", "kDontShowColumnSeasonKey", false},
        {"checkBoxDontShowColumnGenre", "kDontShowColumnGenreKey", false},
        {"checkBoxDontShowColumnYear", "kDontShowColumnYearKey", false},
        {"checkBoxDontShowColumnBPM", "kDontShowColumnBPMKey", false},
        {"checkBoxDontShowColumnComment", "kDontShowColumnCommentKey", false},
        {"checkBoxDontShowColumnGrouping", "kDontShowColumnGroupingKey", false},
        {"onLaunchOpenArtworkSearch", "kOpenArtworkSearchOnLaunchKey", false},
        {"onLaunchOpenQuickEdit", "kOpenNewQuickEditOnLaunchKey", false},
        {"onLaunchOpenMediaScrubber", "kOpenMediaScrubbertOnLaunchKey", false},
        {"onLaunchOpenCataloger", "kOpenCatalogerOnLaunchKey", false},
        {"onLaunchOpenDataChanger", "kOpenDataChangerOnLaunchKey", false},
        {"onLaunchOpenDashboard", "kOpenDashboardOnLaunchKey", false},
        {"onLaunchOpenDuplicateFinder", "kOpenDuplicateFinderOnLaunchKey", false},
        {"onLaunchOpenOrganizer", "kOpenOrganizerOnLaunchKey", false},
        {"onLaunchOpenMultipleQuickEdit", "kOpenMultipleQuickEditOnLaunchKey", false},
        {"onLaunchOpenToolbar", "kOpenToolbarOnLaunchKey", false},
        {"onLaunchOpenTrackNumberer", "kOpenTrackNumbererOnLaunchKey", false},
        {"onLaunchOpenFileRenamer", "kOpenFileRenamerOnLaunchKey", false},
        {"onLaunchOpenFreeDBTagger", "kOpenFreeDBTaggerOnLaunchKey", false},
        {"onLaunchOpenConvertFilenamesToData", "kOpenConvertFilenamesToDataOnLaunchKey", false},
        {"onLaunchOpenEventLog", "kOpenEventLogOnLaunchKey", false},
        {"onLaunchOpenToolPreferencesManager", "kOpenToolPreferencesManagerOnLaunchKey", false},
        {"onLaunchOpenToolChainManager", "kOpenToolChainManagerOnLaunchKey", false},
        {"onLaunchOpenMediaConverter", "kOpenMediaConverterOnLaunchKey", false},
        {"onLaunchOpenDataRemover", "kOpenDataRemoverOnLaunchKey", false},
        {"checkBoxAutoStartSheetSearches", kAutoStartSearchesInSheetsKey, true},
        {"reuseSameResultsWindow", "kReuseResultsWindowKey", false},
        {"checkBoxHighlightDirtyControls", kDontHighlightDirtyControlsKey, false},
        {"checkBoxDontCheckForUpdates", kDontCheckForUpdatesKey, false},
        {"checkBoxDontRememberMQEPinStates", "kMultipleQuickEditDontRememberPinStates", false},
        // Unset, the writer uses the sync-safe form (see start-up), so the box shows it checked.
        {"checkBoxWriteSyncSafeID3v24", kWriteSyncSafeID3v24, true},
        {"keepSourceFoldersInSync", "kKeepSourceFoldersInSync", false},
        {"checkBoxUpdateModificationDateWhenChangingFiles", kDontChangeFileModificationDatesKey, false},
    };
    return table;
}

// The last value of a row tells whether the text is an address. Addresses must pass
// checkSiteAddresses before OK stores anything; the token is not an address, so it skips that
// check but is loaded and stored like the others.
const std::vector<PreferencesWindowController::SiteSetting>& PreferencesWindowController::siteSettings()
{
    // The four catalogue keys differ only in their ending: the locale is appended to the common
    // prefix, so the "jp" row's key is the prefix followed by "jp".
    const auto catalogue = [](const char* locale) {
        return QString::fromLatin1(kArtworkCatalogueBaseURLKeyPrefix) + QLatin1String(locale);
    };
    static const std::vector<SiteSetting> table = {
        {"textFieldRetailerBaseURL", PreferenceKey(kArtworkRetailerBaseURLKey), true},
        {"textFieldRetailerImageBaseURL", PreferenceKey(kArtworkRetailerImageBaseURLKey), true},
        {"textFieldCatalogueBaseURL_us", catalogue("us"), true},
        {"textFieldCatalogueBaseURL_jp", catalogue("jp"), true},
        {"textFieldCatalogueBaseURL_uk", catalogue("uk"), true},
        {"textFieldCatalogueBaseURL_de", catalogue("de"), true},
        {"textFieldCatalogueImageBaseURL", PreferenceKey(kArtworkCatalogueImageBaseURLKey), true},
        {"textFieldCatalogueToken", PreferenceKey(kArtworkCatalogueTokenKey), false},
        {"textFieldCoverSiteBaseURL", PreferenceKey(kArtworkCoverSiteBaseURLKey), true},
    };
    return table;
}

// The order must match the items of the tag type pop-up in the form, because awakeFromNib pairs
// them by position. The combined choices are the bits of their parts: 0x80 | 0x02 gives 0x82, and
// 0x08 | 0x02 gives 0x0A. These numbers are what the defaults store, so changing one changes how
// stored settings are read.
const std::vector<int>& PreferencesWindowController::defaultTagTypeItemTags()
{
    // ID3v2.4, ID3v2.3, ID3v2.2, 2.4 with 1.1, 2.3 with 1.1, ID3v1.1 only.
    static const std::vector<int> tags = {0x80, 0x08, 0x04, 0x82, 0x0A, 0x02};
    return tags;
}

// Until a window has loaded, each call makes a separate controller that is not yet shared, so the
// caller must hold the returned pointer. Afterwards the shared one is returned.
std::shared_ptr<PreferencesWindowController> PreferencesWindowController::preferencesWindowController()
{
    if (SharedController())
        return SharedController();
    return std::shared_ptr<PreferencesWindowController>(new PreferencesWindowController);
}

// Drops only the shared reference; a controller held elsewhere lives on, and the next request
// makes a new one.
void PreferencesWindowController::resetSharedControllerForTesting() { SharedController().reset(); }

PreferencesWindowController::PreferencesWindowController() = default;

// The form object holds just pointers to the widgets it creates, so it may go at the end of this
// call. The widgets belong to the window, and awakeFromNib looks them up by name.
QWidget* PreferencesWindowController::makeWindow()
{
    auto* window = new QWidget;
    Ui::PreferencesWindowController form;
    form.setupUi(window);
    return window;
}

// Looks up the controls, connects the buttons and then loads the values. A control that is not
// found leaves a null pointer, which is why the uses here and in OKButtonClicked test for null
// first.
void PreferencesWindowController::awakeFromNib()
{
    _tabViewPreferences = outlet<QTabWidget>("tabViewPreferences");
    _textFieldArtworkRowHeight = outlet<QLineEdit>("textFieldArtworkRowHeight");
    _textFieldCustomGenres = outlet<QLineEdit>("textFieldCustomGenres");
    _popUpButtonDefaultTagType = outlet<QComboBox>("popUpButtonDefaultTagType");
    _popUpButtonRefreshiTunes = outlet<QComboBox>("popUpButtonRefreshiTunes");
    _popUpButtonTempFilesVolume = outlet<VolumesPopUpButton>("popUpButtonTempFilesVolume");
    _textFieldExtensionsMP3 = outlet<QLineEdit>("textFieldExtensionsMP3");
    _textFieldExtensionsMP4 = outlet<QLineEdit>("textFieldExtensionsMP4");
    _textFieldExtensionsOgg = outlet<QLineEdit>("textFieldExtensionsOgg");
    _textFieldExtensionsFLAC = outlet<QLineEdit>("textFieldExtensionsFLAC");

    if (auto* ok = outlet<QAbstractButton>("okButton"))
        QObject::connect(ok, &QAbstractButton::clicked, this, [this] { OKButtonClicked(); });
    if (auto* cancel = outlet<QAbstractButton>("cancelButton"))
        QObject::connect(cancel, &QAbstractButton::clicked, this, [this] { cancelButtonClicked(); });
    if (auto* reset = outlet<QAbstractButton>("resetExtensionsButton"))
        QObject::connect(reset, &QAbstractButton::clicked, this, [this] { resetExtensionsClicked(); });
    // Tags are attached to the items before the stored tag is looked up below, since findData
    // searches this item data. The loop stops at the shorter of the pop-up and the table, so
    // neither is read past its end.
    if (_popUpButtonDefaultTagType) {
        const std::vector<int>& tags = defaultTagTypeItemTags();
        for (int i = 0; i < _popUpButtonDefaultTagType->count() && i < int(tags.size()); ++i)
            _popUpButtonDefaultTagType->setItemData(i, tags[size_t(i)]);
    }

    if (_textFieldArtworkRowHeight) {
        const double height = NSUserDefaultsExtensions::floatForKeyWithDefault(PreferenceKey(kArtworkRowHeight),
                                                                               kArtworkRowHeightDefault);
        _textFieldArtworkRowHeight->setText(QString::number(height));
    }
    // With the key unset the row's own fallback decides: the artwork image column box starts
    // checked, the album column box unchecked.
    for (const CheckBoxSetting& setting : checkBoxSettings()) {
        if (auto* box = outlet<QCheckBox>(setting.outlet))
            box->setChecked(
                NSUserDefaultsExtensions::boolForKeyWithDefault(PreferenceKey(setting.key), setting.absentValue));
    }
    // A null string means there is no stored text, and the field then keeps what the form gave it.
    const QString genres = NSUserDefaultsExtensions::stringForKey(PreferenceKey(kCustomGenresStringKey));
    if (_textFieldCustomGenres && !genres.isNull())
        _textFieldCustomGenres->setText(genres);
    if (_popUpButtonDefaultTagType) {
        const int tag = int(
            NSUserDefaultsExtensions::integerForKeyWithDefault(PreferenceKey(kDefaultID3TagVersionStringKey), 0x80));
        // A stored 0x08 selects the second item, index 1. A tag that no item carries gives -1, and
        // the form's own selection stays.
        const int index = _popUpButtonDefaultTagType->findData(tag);
        if (index >= 0)
            _popUpButtonDefaultTagType->setCurrentIndex(index);
    }
    // Unlike the tag type, this setting is the item's position itself. Reordering the items in the
    // form would therefore change the meaning of values already stored, and OKButtonClicked tests
    // for position 2. A stored position outside the list is ignored.
    if (_popUpButtonRefreshiTunes) {
        const int index = int(NSUserDefaultsExtensions::integerForKeyWithDefault(PreferenceKey(kRefreshiTunesKey), 1));
        if (index >= 0 && index < _popUpButtonRefreshiTunes->count())
            _popUpButtonRefreshiTunes->setCurrentIndex(index);
    }
    // The tab view is registered under the window's name before the restore, which works by that
    // name. OK and Cancel save under the same name, so all three must agree.
    NSUserDefaultsAutoSave::addAutoSaveObjectForNameWithKey(_tabViewPreferences, windowNibName(),
                                                            PreferenceKey(kTabViewKey));
    NSUserDefaultsAutoSave::restoreAutoSaveObjectsForName(windowNibName());
    if (_popUpButtonTempFilesVolume)
        _popUpButtonTempFilesVolume->selectVolumeAtFullPath(
            NSUserDefaultsExtensions::stringForKey(PreferenceKey(kTempFilesVolumeKey)));
    // The extension fields show the lists the tag library is using now, not the texts in the
    // defaults.
    populateExtensionLists();
    for (const SiteSetting& setting : siteSettings()) {
        const QString text = NSUserDefaultsExtensions::stringForKey(setting.key);
        if (auto* field = outlet<QLineEdit>(setting.outlet); field && !text.isNull())
            field->setText(text);
    }
    center();
    // Done last, so that other callers get this controller only when its controls are filled.
    // shared_from_this needs a controller already held by a shared pointer, which
    // preferencesWindowController provides. The shared reference then keeps it alive after callers
    // let go.
    SharedController() = std::static_pointer_cast<PreferencesWindowController>(shared_from_this());
}

// The one pairing of field and file type, used both to show the library's lists and to set them. A
// field may be null, so callers test it.
std::vector<std::pair<QLineEdit*, MediaFileType>> PreferencesWindowController::extensionFields() const
{
    return {{_textFieldExtensionsMP3, kMediaFileTypeMP3},
            {_textFieldExtensionsMP4, kMediaFileTypeMP4},
            {_textFieldExtensionsOgg, kMediaFileTypeOgg},
            {_textFieldExtensionsFLAC, kMediaFileTypeFLAC}};
}

// Also run after a reset, so it must overwrite whatever the fields hold. When the library reports
// an error or gives no text, that field is left as it was.
void PreferencesWindowController::populateExtensionLists()
{
    for (const auto& [field, type] : extensionFields()) {
        char* text = nullptr;
        if (MediaFileCopyFilenameExtensionList(type, &text) == 0 && text) {
            if (field)
                field->setText(QString::fromUtf8(text));
        }
        // The library hands over an allocated copy that is released here on each pass, whether or
        // not a field took it. free accepts null, so a failed call needs no separate path.
        std::free(text);
    }
}

// Stops at the first address that cannot be used and returns false, so the user is told about one
// field at a time. An empty field passes, as does a row whose field is missing from the form.
bool PreferencesWindowController::checkSiteAddresses()
{
    for (const SiteSetting& setting : siteSettings()) {
        auto* field = outlet<QLineEdit>(setting.outlet);
        if (!setting.isAddress || !field)
            continue;
        // Trimmed as in OKButtonClicked, so the text tested is the text that will be stored.
        const QString text = field->text().trimmed();
        if (text.isEmpty() || !ArtworkDownloader::usableBaseURL(text).isEmpty())
            continue;
        // The sites page is brought to the front before the field takes the focus, so the user
        // sees the selected text that needs correcting when the alert appears.
        if (_tabViewPreferences)
            if (QWidget* tab = _tabViewPreferences->findChild<QWidget*>(QStringLiteral("tabSites")))
                _tabViewPreferences->setCurrentWidget(tab);
        field->setFocus();
        field->selectAll();
        // The site's name in words is the table's text under the setting's key.
        Prompter::sharedPrompter()->runAlert(
            window(), LocalizedString("kSiteAddressNotValidKey").arg(LocalizedString(setting.key)),
            LocalizedString("kSiteAddressNotValidInfoKey"), QString(), QString(), QString());
        return false;
    }
    return true;
}

// The order matters: the address check comes before the first write, so a refusal leaves the
// defaults and the library untouched. The selected tab is saved before synchronizing, so it is
// written out with the rest. Settings whose control is missing keep their stored value.
void PreferencesWindowController::OKButtonClicked()
{
    // A site address the artwork search would not ask keeps the window open, nothing stored.
    if (!checkSiteAddresses())
        return;
    // 1. The artwork row height, within 12 to 500 (anything else shows and stores 32).
    if (_textFieldArtworkRowHeight) {
        bool isNumber = false;
        double height = _textFieldArtworkRowHeight->text().trimmed().toDouble(&isNumber);
        // Both limits are accepted: 12 and 500 are kept, while 11.9, 501 or "tall" become 32. The
        // field is rewritten too, so it shows the value that is stored.
        if (!isNumber || height > 500.0 || height < 12.0) {
            height = kArtworkRowHeightDefault;
            _textFieldArtworkRowHeight->setText(QString::number(height));
        }
        NSUserDefaultsExtensions::setFloat(height, PreferenceKey(kArtworkRowHeight));
    }
    // 2. The check boxes; a partly checked box counts as checked.
    for (const CheckBoxSetting& setting : checkBoxSettings()) {
        if (auto* box = outlet<QCheckBox>(setting.outlet))
            NSUserDefaultsExtensions::setBool(box->checkState() != Qt::Unchecked, PreferenceKey(setting.key));
    }
    // 3. The volume, the extension texts, the refresh mode, the tag type and the genres.
    if (_popUpButtonTempFilesVolume) {
        // A null path means the current item names no volume. The key is then removed rather than
        // set to an empty text, leaving the setting unset.
        const QString volume = _popUpButtonTempFilesVolume->getFullPathOfCurrentItem();
        if (volume.isNull())
            NSUserDefaultsExtensions::removeObjectForKey(PreferenceKey(kTempFilesVolumeKey));
        else
            NSUserDefaultsExtensions::setObject(volume, PreferenceKey(kTempFilesVolumeKey));
    }
    const std::pair<QLineEdit*, const char*> extensionKeys[] = {{_textFieldExtensionsMP4, kMP4DefaultExtensionsKey},
                                                                 {_textFieldExtensionsMP3, kMP3DefaultExtensionsKey},
                                                                 {_textFieldExtensionsFLAC, kFLACDefaultExtensionsKey},
                                                                 {_textFieldExtensionsOgg, kOggDefaultExtensionsKey}};
    // This stores the texts only; the library receives the same fields in step 4.
    for (const auto& [field, key] : extensionKeys) {
        if (field)
            NSUserDefaultsExtensions::setObject(field->text(), PreferenceKey(key));
    }
    if (_popUpButtonRefreshiTunes)
        NSUserDefaultsExtensions::setInteger(_popUpButtonRefreshiTunes->currentIndex(),
                                             PreferenceKey(kRefreshiTunesKey));
    // Stores the item's tag, not its position: the fifth item stores 0x0A, which is 10. An item
    // without a tag would give 0, so the form's items and defaultTagTypeItemTags must stay the
    // same length.
    if (_popUpButtonDefaultTagType)
        NSUserDefaultsExtensions::setInteger(_popUpButtonDefaultTagType->currentData().toInt(),
                                             PreferenceKey(kDefaultID3TagVersionStringKey));
    if (_textFieldCustomGenres)
        NSUserDefaultsExtensions::setObject(_textFieldCustomGenres->text(), PreferenceKey(kCustomGenresStringKey));
    // The sites: addresses and token as typed, without surrounding blanks. The token is kept in the
    // defaults file like every other setting (a file only its owner may read).
    for (const SiteSetting& setting : siteSettings()) {
        // Token and addresses are both trimmed here, and an emptied field is stored as an empty
        // text.
        if (auto* field = outlet<QLineEdit>(setting.outlet))
            NSUserDefaultsExtensions::setObject(field->text().trimmed(), setting.key);
    }

    // 4. The tag library's lists, as typed.
    MediaFileClearFilenameExtensionList();
    // The old lists are cleared once before this loop. Clearing inside it would wipe the lists
    // already set for the earlier types.
    for (const auto& [field, type] : extensionFields()) {
        if (field)
            MediaFileSetFilenameExtensionList(type, field->text().toUtf8().constData());
    }
    // 5. The sync-safe option of the ID3 writer.
    if (auto* box = outlet<QCheckBox>("checkBoxWriteSyncSafeID3v24")) {
        // Reads the current options, changes the one bit and writes them back, so that the
        // writer's other options survive.
        uint32_t options = MP3GetOptions();
        if (box->checkState() != Qt::Unchecked)
            options |= kMP3OptionWriteSyncSafeID3v24;
        else
            options &= ~kMP3OptionWriteSyncSafeID3v24;
        MP3SetOptions(options);
    }
    // 6. The selected tab.
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(windowNibName());
    if (auto defaults = UserDefaults::standardUserDefaults())
        defaults->synchronize();
    // 7. Refreshing after every save needs the player's track cache.
    if (NSUserDefaultsExtensions::integerForKey(PreferenceKey(kRefreshiTunesKey)) == 2)
        RefreshiTunesInfoCache(false);
    // Hidden, not destroyed: the shared controller keeps its window and can show it again.
    window()->hide();
}

// Writes none of the settings in the controls to the defaults or the library; only the selected
// tab is remembered.
void PreferencesWindowController::cancelButtonClicked()
{
    NSUserDefaultsAutoSave::saveAutoSaveObjectsForName(windowNibName());
    if (auto defaults = UserDefaults::standardUserDefaults())
        defaults->synchronize();
    window()->hide();
}

// Clears the library's lists at once and shows what the library then reports. The defaults are not
// written here; the texts reach them when OK is clicked.
void PreferencesWindowController::resetExtensionsClicked()
{
    MediaFileClearFilenameExtensionList();
    populateExtensionLists();
}
