// The Preferences window: what it shows with nothing stored, what OK stores (and applies to the
// tag library at once), what Cancel leaves alone, that there is only one window, and that the
// sites typed in its Sites section are the ones the artwork search asks.
#include "ShellTestSupport.h"
#include "engine/NativePaths.h"

#include "app/common/ControlFunctions.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/online/ArtworkDownloader.h"
#include "app/shell/PreferencesWindowController.h"
#include "app/toolwindows/ArtworkSearchWindowController.h"
#include "desktop/GenreComboBoxDataSource.h"
#include "desktop/LocalizedStrings.h"
#include "support/LoopbackHTTPServer.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"
#include "utility/plat/Files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>

#include <sys/stat.h>

using namespace korvane::test;

namespace
{

// Tests the Preferences window from its controls down to the defaults file, the tag library and
// the artwork search. A test opens the shared window, edits controls by their outlet names and
// presses OK or Cancel; Stored() then reads the file afresh, so a value held only in memory does
// not count. Opening again returns the same window with its edits, and so a test that wants values
// read back from the defaults first resets the shared controller. The tag library's extension
// lists, the MP3 options, the cache hooks and the mount table are shared by the whole process, so
// they are put back after use.
QString PreferenceKey(const char* key) { return QString::fromLatin1(key); }

// Asks the tag library for its current list, not the defaults. A failure gives a marker text that
// no real list equals, and a null text counts as an empty list.
QString LibraryList(MediaFileType type)
{
    char* text = nullptr;
    if (MediaFileCopyFilenameExtensionList(type, &text) != 0)
        return QStringLiteral("<error>");
    const QString list = QString::fromUtf8(text ? text : "");
    // The library hands over a copy made with malloc, which the caller frees once it is converted.
    std::free(text);
    return list;
}

// Gives each test a fresh Preferences controller and built-in extension lists, and undoes the
// process-wide changes that pressing OK can make. Without this, one test's settings would decide
// the next one's results.
class PreferencesWindowTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Taken before any window exists, because OK can change the MP3 options, for instance
        // through the sync-safe box.
        savedOptions = MP3GetOptions();
        MediaFileClearFilenameExtensionList();
        // A controller left from an earlier test would be returned by the next opening, with that
        // test's edits still in its fields.
        PreferencesWindowController::resetSharedControllerForTesting();
        WindowFactories::setFactory(QStringLiteral("PreferencesWindowController"),
                                    [] { return PreferencesWindowController::make(); });
    }
    void TearDown() override
    {
        PreferencesWindowController::resetSharedControllerForTesting();
        MediaFileClearFilenameExtensionList();
        MP3SetOptions(savedOptions);
        // The hooks set by the refresh test refer to a local list of that test, so they must not
        // outlive it.
        SetITunesCacheHooks({});
        ShellTest::TearDown();
    }

    // Opens through the same function as the application, so a second call returns the shared
    // controller. It uses EXPECT because a fatal gtest assertion cannot be used in a function that
    // returns a value; a caller may therefore get null.
    std::shared_ptr<PreferencesWindowController> Open()
    {
        auto made = std::dynamic_pointer_cast<PreferencesWindowController>(OpenPreferencesWindow(nullptr));
        EXPECT_TRUE(made);
        return made;
    }
    // Finds a control by its outlet name and type. A miss is reported with the name but still
    // returns null, so a test that uses the result directly relies on the name being right.
    template <class T> static T* Control(const std::shared_ptr<PreferencesWindowController>& prefs, const char* name)
    {
        T* control = prefs->outlet<T>(name);
        EXPECT_TRUE(control) << name;
        return control;
    }
    // The defaults as a fresh reader finds them in the file.
    static std::shared_ptr<UserDefaults> Stored()
    {
        return UserDefaults::userDefaultsWithFile(UserDefaults::standardUserDefaults()->filePath());
    }
    // The name a field of the Sites section goes by: its label in the window, without the colon.
    static QString SiteFieldName(const std::shared_ptr<PreferencesWindowController>& prefs, QLineEdit* field)
    {
        auto* form = prefs->window()->findChild<QFormLayout*>(QStringLiteral("sitesForm"));
        auto* label = form ? qobject_cast<QLabel*>(form->labelForField(field)) : nullptr;
        EXPECT_TRUE(label) << field->objectName().toStdString();
        QString name = label ? label->text() : QString();
        // The messages quote the field without the label's colon, so a label reading "Token:"
        // gives "Token".
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        return name;
    }
    // An artwork search window searching all fields for `words` on the site.
    static std::shared_ptr<ArtworkSearchWindowController> StartArtworkSearch(int site, const QString& words)
    {
        // Type, site and words are set before the start button is clicked, since the search starts
        // from them. The search may still be running on return; a caller that needs its result
        // waits until artworkDownloader() is null.
        auto search = ArtworkSearchWindowController::make();
        search->showWindow(nullptr);
        search->setSearchType(3);
        search->searchWebTargetPopUp()->setCurrentIndex(site);
        search->setSearchString(words);
        QTest::mouseClick(search->startButton(), Qt::LeftButton);
        return search;
    }

    // The MP3 library's options as they were before the test, put back in TearDown.
    uint32_t savedOptions = 0;
};

TEST_F(PreferencesWindowTest, ShowsTheDefaultsWithNothingStored)
{
    auto prefs = Open();
    ASSERT_TRUE(prefs);
    // The boxes that are on when nothing is stored. Any other box must be off, so a new setting
    // that defaults to on has to be added here.
    const QStringList checked = {"checkBoxDontShowColumnArtworkImage", "checkBoxAutoStartSheetSearches",
                                 "checkBoxWriteSyncSafeID3v24"};
    for (const auto& setting : PreferencesWindowController::checkBoxSettings()) {
        auto* box = Control<QCheckBox>(prefs, setting.outlet);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->isChecked(), checked.contains(QLatin1String(setting.outlet))) << setting.outlet;
    }
    // The tag type is kept as the item's data, not its position, so the number is compared with
    // currentData().
    EXPECT_EQ(Control<QComboBox>(prefs, "popUpButtonDefaultTagType")->currentData().toInt(), 0x80);
    EXPECT_EQ(Control<QComboBox>(prefs, "popUpButtonRefreshiTunes")->currentIndex(), 1);
    EXPECT_EQ(Control<QLineEdit>(prefs, "textFieldArtworkRowHeight")->text(), "32");
    // With nothing stored, the field shows the tag library's own list, read here from the library
    // itself.
    EXPECT_EQ(Control<QLineEdit>(prefs, "textFieldExtensionsMP3")->text(), LibraryList(kMediaFileTypeMP3));
    EXPECT_FALSE(Control<QLineEdit>(prefs, "textFieldExtensionsFLAC")->text().isEmpty());

    // Every tab, so that cut-off texts show; the first one is saved as the window's picture.
    auto* tabs = Control<QTabWidget>(prefs, "tabViewPreferences");
    // Counts down so that the first tab is the last one selected and the window is left on it.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        tabs->setCurrentIndex(i);
        SaveScreenshot(prefs->window(), i == 0 ? QStringLiteral("PreferencesWindowController")
                                               : QStringLiteral("PreferencesWindowController-%1").arg(i));
    }
}

// A bad height is replaced by 32, not moved to the nearest limit: 600 becomes 32, not 500. Both
// limits are themselves allowed, fractions are kept, and text that is no number counts as out of
// range.
TEST_F(PreferencesWindowTest, ArtworkRowHeightOutsideTwelveToFiveHundredBecomesThirtyTwo)
{
    const struct {
        const char* typed;
        double stored;
    } cases[] = {{"600", 32}, {"5", 32}, {"12", 12}, {"500", 500}, {"48.5", 48.5}, {"tall", 32}};
    auto prefs = Open();
    for (const auto& c : cases) {
        auto* field = Control<QLineEdit>(prefs, "textFieldArtworkRowHeight");
        field->setText(QString::fromLatin1(c.typed));
        prefs->OKButtonClicked();
        EXPECT_DOUBLE_EQ(Stored()->doubleForKey(PreferenceKey("kArtworkRowHeightKey")), c.stored) << c.typed;
        // OK also writes the corrected height back to the field, so the window, which lives on,
        // shows what was stored.
        EXPECT_DOUBLE_EQ(field->text().toDouble(), c.stored) << c.typed;
    }
}

// Changes the controls, presses OK and checks the type of the stored values as well as their
// content, then reads them back through a new window.
TEST_F(PreferencesWindowTest, OKStoresEveryKeyWithItsType)
{
    auto prefs = Open();
    for (const auto& setting : PreferencesWindowController::checkBoxSettings())
        Control<QCheckBox>(prefs, setting.outlet)->setChecked(true);
    // A mixed box counts as checked.
    auto* mixed = Control<QCheckBox>(prefs, "checkBoxDontShowColumnGenre");
    // A plain box has two states; it must be tristate for the partly checked state to be a proper
    // one.
    mixed->setTristate(true);
    mixed->setCheckState(Qt::PartiallyChecked);
    // The position chosen here is not what gets stored: item 4 carries the data 0x0A, which is
    // expected in the file below. The refresh pop-up differs, as its position itself is stored.
    Control<QComboBox>(prefs, "popUpButtonDefaultTagType")->setCurrentIndex(4);
    Control<QComboBox>(prefs, "popUpButtonRefreshiTunes")->setCurrentIndex(0);
    Control<QLineEdit>(prefs, "textFieldCustomGenres")->setText(QStringLiteral("Kwaito, Zouk"));
    Control<QLineEdit>(prefs, "textFieldExtensionsOgg")->setText(QStringLiteral("ogg oga"));
    Control<QLineEdit>(prefs, "textFieldArtworkRowHeight")->setText(QStringLiteral("64"));
    QTest::mouseClick(Control<QPushButton>(prefs, "okButton"), Qt::LeftButton);
    // An accepted OK hides the window, but the controller stays alive as the shared one.
    EXPECT_FALSE(prefs->window()->isVisible());

    const auto stored = Stored();
    for (const auto& setting : PreferencesWindowController::checkBoxSettings()) {
        const QVariant value = stored->objectForKey(PreferenceKey(setting.key));
        // The type is checked apart from the value, because toBool() would also accept a number or
        // a text such as "true".
        EXPECT_EQ(value.typeId(), QMetaType::Bool) << setting.key;
        EXPECT_TRUE(value.toBool()) << setting.key;
    }
    EXPECT_EQ(stored->objectForKey(PreferenceKey("kArtworkRowHeightKey")).typeId(), QMetaType::Double);
    EXPECT_EQ(stored->objectForKey(PreferenceKey(kDefaultID3TagVersionStringKey)), QVariant(qint64(0x0A)));
    EXPECT_EQ(stored->objectForKey(PreferenceKey(kRefreshiTunesKey)), QVariant(qint64(0)));
    EXPECT_EQ(stored->objectForKey(PreferenceKey(kCustomGenresStringKey)), QVariant(QStringLiteral("Kwaito, Zouk")));
    EXPECT_EQ(stored->objectForKey(PreferenceKey(kOggDefaultExtensionsKey)), QVariant(QStringLiteral("ogg oga")));
    // These three fields were not touched, yet OK stores them too, as text.
    for (const char* key : {kMP3DefaultExtensionsKey, kMP4DefaultExtensionsKey, kFLACDefaultExtensionsKey})
        EXPECT_EQ(stored->objectForKey(PreferenceKey(key)).typeId(), QMetaType::QString) << key;

    // A new window reads them back.
    PreferencesWindowController::resetSharedControllerForTesting();
    // Without the reset above, this would be the old window, whose controls still hold the edits
    // even if nothing had been stored.
    auto again = Open();
    EXPECT_TRUE(Control<QCheckBox>(again, "checkBoxDontShowColumnGenre")->isChecked());
    EXPECT_EQ(Control<QComboBox>(again, "popUpButtonDefaultTagType")->currentData().toInt(), 0x0A);
    EXPECT_EQ(Control<QComboBox>(again, "popUpButtonRefreshiTunes")->currentIndex(), 0);
    EXPECT_EQ(Control<QLineEdit>(again, "textFieldCustomGenres")->text(), "Kwaito, Zouk");
    EXPECT_EQ(Control<QLineEdit>(again, "textFieldArtworkRowHeight")->text(), "64");
}

// Cancel leaves the settings alone, but the chosen tab is window state and is saved either way.
// The edits stay in the controls, because the window is hidden and not rebuilt.
TEST_F(PreferencesWindowTest, CancelStoresNothingButKeepsTheEditsAndTheTab)
{
    auto prefs = Open();
    Control<QCheckBox>(prefs, "onLaunchOpenOrganizer")->setChecked(true);
    Control<QTabWidget>(prefs, "tabViewPreferences")->setCurrentIndex(3);
    QTest::mouseClick(Control<QPushButton>(prefs, "cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(prefs->window()->isVisible());
    EXPECT_FALSE(Stored()->hasKey(PreferenceKey("kOpenOrganizerOnLaunchKey")));
    // The tab is stored by object name, under the window's own dictionary, so tab 3 appears as
    // tabLaunch. Renaming a tab's object would lose the remembered choice.
    EXPECT_EQ(Stored()->dictionaryForKey(QStringLiteral("PreferencesWindowController")).value("_tabViewPreferences"),
              QVariant(QStringLiteral("tabLaunch")));

    // Opened again: the same window, as it was left.
    auto again = Open();
    EXPECT_EQ(again, prefs);
    EXPECT_TRUE(again->window()->isVisible());
    EXPECT_TRUE(Control<QCheckBox>(again, "onLaunchOpenOrganizer")->isChecked());

    // OK remembers the tab too, and a new window starts on it.
    Control<QTabWidget>(prefs, "tabViewPreferences")->setCurrentIndex(1);
    prefs->OKButtonClicked();
    PreferencesWindowController::resetSharedControllerForTesting();
    auto fresh = Open();
    // The old controller is still held by prefs, so the new one cannot get its address and the
    // comparison is meaningful.
    EXPECT_NE(fresh, prefs);
    // Tab 1 was selected before OK, and its object name is tabSaving.
    EXPECT_EQ(Control<QTabWidget>(fresh, "tabViewPreferences")->currentWidget()->objectName(), "tabSaving");
}

// The reset button acts on the library directly, without waiting for OK. Cancel does not undo
// that, but it leaves the stored text alone, so the two may differ afterwards.
TEST_F(PreferencesWindowTest, ResetChangesTheTagLibraryAtOnceEvenWhenCancelled)
{
    const QString builtIn = LibraryList(kMediaFileTypeMP3);
    // The library and the defaults get the same custom list, as if it had been stored and
    // installed earlier.
    ASSERT_EQ(MediaFileSetFilenameExtensionList(kMediaFileTypeMP3, "mp3 mpx"), 0);
    NSUserDefaultsExtensions::setObject(QStringLiteral("mp3 mpx"), PreferenceKey(kMP3DefaultExtensionsKey));
    // Read back from the library, because the field shows the library's form of the list, which
    // need not match the text passed in.
    const QString custom = LibraryList(kMediaFileTypeMP3);
    ASSERT_NE(custom, builtIn);

    auto prefs = Open();
    auto* field = Control<QLineEdit>(prefs, "textFieldExtensionsMP3");
    EXPECT_EQ(field->text(), custom);
    QTest::mouseClick(Control<QPushButton>(prefs, "resetExtensionsButton"), Qt::LeftButton);
    EXPECT_EQ(LibraryList(kMediaFileTypeMP3), builtIn);
    EXPECT_EQ(field->text(), builtIn);
    prefs->cancelButtonClicked();
    EXPECT_EQ(LibraryList(kMediaFileTypeMP3), builtIn);
    // The reset reached the library and the field, but the stored text changes on OK, which was
    // not pressed.
    EXPECT_EQ(Stored()->stringForKey(PreferenceKey(kMP3DefaultExtensionsKey)), "mp3 mpx");
}

// An empty text is a value of its own: it is stored as an empty string and installed as an empty
// list, not replaced by the built-in one.
TEST_F(PreferencesWindowTest, ExtensionTextsAreStoredAndInstalledAsTyped)
{
    auto prefs = Open();
    auto* mp3 = Control<QLineEdit>(prefs, "textFieldExtensionsMP3");
    mp3->clear();
    prefs->OKButtonClicked();
    // An absent key would give an invalid QVariant, which does not equal an empty string, so this
    // also proves that the key exists.
    EXPECT_EQ(Stored()->objectForKey(PreferenceKey(kMP3DefaultExtensionsKey)), QVariant(QString()));
    EXPECT_EQ(LibraryList(kMediaFileTypeMP3), "");
    // An .mp3 file is still an MP3 file by the built-in list.
    MediaFileType type = 0;
    EXPECT_EQ(MediaFileDetermineType("/music/a.mp3", &type), 0);
    EXPECT_EQ(type, kMediaFileTypeMP3);

    mp3->setText(QStringLiteral("mp3 mpx"));
    prefs->OKButtonClicked();
    // Set back to 0, so that the MP3 type found above cannot make the next check pass.
    type = 0;
    // The extension mpx comes from the list just typed, so this shows that OK installs the list at
    // once.
    EXPECT_EQ(MediaFileDetermineType("/music/a.mpx", &type), 0);
    EXPECT_EQ(type, kMediaFileTypeMP3);
}

// Writes the same long title with the box on and off and reads the frame's size bytes straight
// from the file, since a tag reader could hide the difference.
TEST_F(PreferencesWindowTest, SyncSafeBoxDecidesHowID3v24FrameSizesAreWritten)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg or mutagen is missing";
    QTemporaryDir dir;
    auto prefs = Open();
    auto* box = Control<QCheckBox>(prefs, "checkBoxWriteSyncSafeID3v24");
    // With one byte for the text encoding, 199 letters make at least 200 bytes. The size must be
    // above 127, because smaller numbers look the same in both forms.
    const QString title = QString(199, QLatin1Char('t'));

    for (const bool syncSafe : {true, false}) {
        box->setChecked(syncSafe);
        // OK passes the box's state to the MP3 library, so it has to come before the file is
        // written.
        prefs->OKButtonClicked();
        const QString path = dir.filePath(syncSafe ? "safe.mp3" : "plain.mp3");
        ASSERT_TRUE(MakeTaggedMediaFile(MediaKind::MP3v24, path));
        MediaFileRef file = nullptr;
        ASSERT_EQ(MediaFileOpen(NativePathBytes(path).constData(), &file), 0);
        ASSERT_EQ(MediaFileSetString(file, kMediaFileDataIDTitle, title.toUtf8().constData()), 0);
        ASSERT_EQ(MediaFileUpdate(file, kMediaFileUpdateID3v24), 0);
        // Closed before the bytes are read, so that the check sees the finished file.
        MediaFileClose(file);

        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // The four bytes after the frame's name hold its size, highest byte first.
        const qsizetype at = bytes.indexOf("TIT2");
        ASSERT_GE(at, 0);
        // The step through uint8_t matters where char is signed: 0xC8 would otherwise widen to
        // 0xFFFFFFC8 and spoil the sum.
        const auto b = [&](int i) { return uint32_t(uint8_t(bytes[at + 4 + i])); };
        // A sync-safe number uses seven bits of each byte. The size 200 is written as 00 00 01 48,
        // and 1 * 128 + 72 gives 200 again; as a plain number it is 00 00 00 C8.
        const uint32_t asSyncSafe = (b(0) << 21) | (b(1) << 14) | (b(2) << 7) | b(3);
        const uint32_t asPlain = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        if (syncSafe) {
            EXPECT_TRUE(b(0) < 0x80 && b(1) < 0x80 && b(2) < 0x80 && b(3) < 0x80);
            EXPECT_GE(asSyncSafe, 200u);
            // The two bytes above 200 leave room for a terminator after the text, one or two bytes
            // long.
            EXPECT_LE(asSyncSafe, 202u);
            EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), "TIT2"), title);
        } else {
            EXPECT_GE(asPlain, 200u);
            EXPECT_LE(asPlain, 202u);
        }
    }
}

// Replaces the system's mount table with a made-up one, so that the volume pop-up offers a known
// folder whatever is mounted on the machine.
TEST_F(PreferencesWindowTest, ChosenVolumeIsStoredAsItsMountPoint)
{
    QTemporaryDir dir;
    const QString media = dir.filePath("mnt/Media");
    QDir().mkpath(media);
    QDir().mkpath(dir.filePath("labels"));
    QFile table(dir.filePath("mountinfo"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The lines follow the format of Linux's mountinfo: mount id, parent id, device, root, mount
    // point and options, then the file system after the dash. The second line mounts the test's
    // folder below the root, 28.
    table.write("28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n");
    table.write(QStringLiteral("40 28 8:1 / %1 rw,relatime - ext4 /dev/sdz1 rw\n").arg(media).toUtf8());
    // Closing writes the buffered lines to disk before the table is read by its path.
    table.close();
    // Has to come before the window opens, so that the pop-up can list the folder.
    FSCatalogSetMountTableSourceForTesting(NativePathBytes(table.fileName()).constData(),
                                           NativePathBytes(dir.filePath("labels")).constData());

    auto prefs = Open();
    auto* volumes = Control<QComboBox>(prefs, "popUpButtonTempFilesVolume");
    // If the folder is not listed, findData gives -1, nothing is selected and the stored value
    // below does not match.
    volumes->setCurrentIndex(volumes->findData(media));
    prefs->OKButtonClicked();
    EXPECT_EQ(Stored()->stringForKey(PreferenceKey(kTempFilesVolumeKey)), media);

    PreferencesWindowController::resetSharedControllerForTesting();
    EXPECT_EQ(Open()->outlet<QComboBox>("popUpButtonTempFilesVolume")->currentData().toString(), media);
    // Ends the replacement, because the table and its folder are deleted with the temporary
    // directory when the test returns.
    FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
}

// Counts calls to the third hook. The pop-up's default, item 1, must cause none, and item 2 must
// cause exactly one when OK is pressed.
TEST_F(PreferencesWindowTest, RefreshingAfterEverySaveLoadsThePlayersCache)
{
    QStringList panels;
    SetITunesCacheHooks({[] { return true; }, [] { return false; },
                         [&](const QString& title, const QString&) { panels += title; }});
    auto prefs = Open();
    prefs->OKButtonClicked(); // item 1: no cache needed
    EXPECT_TRUE(panels.isEmpty());
    Control<QComboBox>(prefs, "popUpButtonRefreshiTunes")->setCurrentIndex(2);
    prefs->OKButtonClicked();
    EXPECT_EQ(panels.size(), 1);
}

// The address typed in a site's field, and the token, are what the artwork search asks; the token
// shows as a password, is kept in the defaults file (which only its owner may read) and never
// reaches the event log.
TEST_F(PreferencesWindowTest, SitesTypedHereAreTheOnesTheArtworkSearchAsks)
{
    LoopbackServer server;
    const QString token = QStringLiteral("K0RVANEPREFSTOKEN042");
    // Builds the request expected from a catalogue site. With "jp" and "music-jp", the locale
    // becomes jp and the mode music-jp, while the token goes into dev-t and the space in the words
    // is sent as a plus sign.
    const auto catalogue = [&](const char* locale, const char* mode) {
        return QStringLiteral("/onca/xml3?locale=%1&t=Blue+Train&dev-t=%2&KeywordSearch=Blue+Train&mode=%3&type=lite"
                              "&page=1&f=xml")
            .arg(QLatin1String(locale), token, QLatin1String(mode));
    };
    // Each row pairs a position in the search window's site pop-up with the field that gives its
    // address. The retailer's request carries no token.
    const struct {
        int site;
        const char* field;
        QString target;
    } cases[] = {
        {0, "textFieldRetailerBaseURL", "/catalog/search-ng.gsp?search_constraint=4104&search_query=Blue+Train"},
        {1, "textFieldCatalogueBaseURL_us", catalogue("us", "music")},
        {2, "textFieldCatalogueBaseURL_jp", catalogue("jp", "music-jp")},
        {3, "textFieldCatalogueBaseURL_uk", catalogue("uk", "music")},
        {4, "textFieldCatalogueBaseURL_de", catalogue("de", "music")},
    };
    auto prefs = Open();
    auto* tokenField = Control<QLineEdit>(prefs, "textFieldCatalogueToken");
    EXPECT_EQ(tokenField->echoMode(), QLineEdit::Password);
    // Typed once, before the loop. The window is shared and the loop clears address fields only,
    // so the token stays for all five sites.
    QTest::keyClicks(tokenField, token);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Only this site has an address, so that no other field can be the one asked.
        prefs = Open();
        // The token is among these settings too; isAddress keeps it from being cleared.
        for (const auto& setting : PreferencesWindowController::siteSettings())
            if (setting.isAddress)
                Control<QLineEdit>(prefs, setting.outlet)->clear();
        // The address ends in a slash and the expected targets start with one, so this also checks
        // that joining them does not double it.
        QTest::keyClicks(Control<QLineEdit>(prefs, c.field), server.baseURL() + QLatin1Char('/'));
        QTest::mouseClick(Control<QPushButton>(prefs, "okButton"), Qt::LeftButton);
        ASSERT_FALSE(prefs->window()->isVisible());

        // Drops the requests of the site before, so that the comparison below covers this search
        // alone.
        server.requests.clear();
        auto search = StartArtworkSearch(c.site, QStringLiteral("Blue Train"));
        // The downloader is gone once the search has ended; until then the list of requests may be
        // incomplete.
        ASSERT_TRUE(RunUntil([&] { return !search->artworkDownloader(); }));
        EXPECT_EQ(server.requests, QStringList{c.target});
        search->window()->close();
    }

    const auto stored = Stored();
    // The loop's last round filled in the German catalogue alone, so that address is stored with
    // the token, and the retailer's is an empty string and not a missing key.
    EXPECT_EQ(stored->objectForKey(QStringLiteral("kArtworkCatalogueToken")), QVariant(token));
    EXPECT_EQ(stored->objectForKey(QStringLiteral("kArtworkCatalogueBaseURL_de")), QVariant(server.baseURL() + "/"));
    EXPECT_EQ(stored->objectForKey(QStringLiteral("kArtworkRetailerBaseURL")), QVariant(QString()));
    struct stat st {
    };
    ASSERT_EQ(stat(NativePathBytes(stored->filePath()).constData(), &st), 0);
    // The mask leaves the permission bits: 0600 lets the owner read and write, and gives group and
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    // The catalogue's pages were not found, so their addresses are in the log, without the token.
    EXPECT_TRUE(LogText().contains(QLatin1String("/onca/xml3?locale=de"))) << LogText().toStdString();
    // Means something only together with the check above, which shows that the requested addresses
    // were logged at all.
    EXPECT_FALSE(LogText().contains(token));
}

// Each field of the Sites section is stored under its own setting and shown again by a new window.
TEST_F(PreferencesWindowTest, EverySiteFieldHasItsOwnSetting)
{
    // Each field gets an address built from its own key, so two fields with swapped keys cannot go
    // unnoticed. The texts must be usable addresses, because OK refuses others.
    const struct {
        const char* field;
        const char* key;
    } cases[] = {
        {"textFieldRetailerBaseURL", "kArtworkRetailerBaseURL"},
        {"textFieldRetailerImageBaseURL", "kArtworkRetailerImageBaseURL"},
        {"textFieldCatalogueBaseURL_us", "kArtworkCatalogueBaseURL_us"},
        {"textFieldCatalogueBaseURL_jp", "kArtworkCatalogueBaseURL_jp"},
        {"textFieldCatalogueBaseURL_uk", "kArtworkCatalogueBaseURL_uk"},
        {"textFieldCatalogueBaseURL_de", "kArtworkCatalogueBaseURL_de"},
        {"textFieldCatalogueImageBaseURL", "kArtworkCatalogueImageBaseURL"},
        {"textFieldCoverSiteBaseURL", "kArtworkCoverSiteBaseURL"},
        {"textFieldCatalogueToken", "kArtworkCatalogueToken"},
    };
    auto prefs = Open();
    for (const auto& c : cases)
        Control<QLineEdit>(prefs, c.field)->setText(QStringLiteral("https://%1.example.com").arg(c.key));
    prefs->OKButtonClicked();
    const auto stored = Stored();
    for (const auto& c : cases)
        EXPECT_EQ(stored->stringForKey(QLatin1String(c.key)), QStringLiteral("https://%1.example.com").arg(c.key))
            << c.key;

    PreferencesWindowController::resetSharedControllerForTesting();
    // The first loop compared the file with what was typed; this window shows that each field is
    // also filled from its own key.
    auto again = Open();
    for (const auto& c : cases)
        EXPECT_EQ(Control<QLineEdit>(again, c.field)->text(), QStringLiteral("https://%1.example.com").arg(c.key))
            << c.field;
}

// A site without an address: the artwork search names the field to fill in and the section.
TEST_F(PreferencesWindowTest, ASiteWithoutAnAddressNamesItsFieldInTheSitesSection)
{
    auto prefs = Open();
    auto* tabs = Control<QTabWidget>(prefs, "tabViewPreferences");
    // Found by object name, so the test keeps working when tabs are moved or their titles
    // reworded.
    const int sitesTab = tabs->indexOf(tabs->findChild<QWidget*>(QStringLiteral("tabSites")));
    ASSERT_GE(sitesTab, 0);
    const QString section = tabs->tabText(sitesTab);
    // In the order of the search window's site pop-up, so that the position in this list is also
    // the site chosen.
    const char* fields[] = {"textFieldRetailerBaseURL", "textFieldCatalogueBaseURL_us", "textFieldCatalogueBaseURL_jp",
                            "textFieldCatalogueBaseURL_uk", "textFieldCatalogueBaseURL_de"};
    for (int site = 0; site < 5; ++site) {
        const QString name = SiteFieldName(prefs, Control<QLineEdit>(prefs, fields[site]));
        auto search = StartArtworkSearch(site, QStringLiteral("Blue Train"));
        // Either there is no downloader or it is idle: the search must not start without an
        // address.
        EXPECT_FALSE(search->artworkDownloader() && search->artworkDownloader()->isBusy());
        const QString status = search->searchStatusField()->text();
        // The message takes the error code first and the field's name second, so a translation
        // needs both places.
        EXPECT_EQ(status, LocalizedString("kArtworkSearchSiteNotSetKey").arg(kParamErr).arg(name)) << fields[site];
        EXPECT_TRUE(status.contains(QStringLiteral("“%1”").arg(name))) << status.toStdString();
        EXPECT_TRUE(status.contains(section + QLatin1String(" section of the Preferences"))) << status.toStdString();
        if (site == 2)
            SaveScreenshot(search->window(), QStringLiteral("ArtworkSearchWindowController-SiteWithoutAddress"));
        search->window()->close();
    }
}

// An address the artwork search would not ask is refused on OK: the question names the field,
// the Sites section comes to the front and nothing is stored; a usable or empty one is stored.
TEST_F(PreferencesWindowTest, AnAddressTheSearchWouldNotAskIsRefused)
{
    // Takes the place of the real question window and keeps the questions asked, so that a refusal
    // does not wait for a user.
    ScriptedPrompter prompter;
    // The refused addresses must come first. Their checks expect the keys to be missing from the
    // file, and the first accepted OK stores them for the rest of the test.
    const struct {
        const char* typed;
        bool usable;
    } cases[] = {
        {"ftp://covers.example.com", false},
        {"covers.example.com", false},
        {"http://", false},
        {"file:///srv/covers", false},
        {"https://covers.example.com:8443/", true},
        {" http://127.0.0.1:8080 ", true},
        {"", true},
    };
    const QString key = QStringLiteral("kArtworkCatalogueBaseURL_jp");
    auto prefs = Open();
    auto* field = Control<QLineEdit>(prefs, "textFieldCatalogueBaseURL_jp");
    const QString name = SiteFieldName(prefs, field);
    auto* tabs = Control<QTabWidget>(prefs, "tabViewPreferences");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // An accepted case hides the window, so it is opened again. It is the same window, which
        // keeps the field and tab pointers valid.
        prefs = Open();
        // Starts away from the Sites tab, so that the refusal has to bring it forward for the
        // check below to pass.
        tabs->setCurrentIndex(0);
        field->setText(QString::fromUtf8(c.typed));
        // The prompter keeps its questions over all cases, so each case compares with the count
        // before its own click.
        const auto asked = prompter.questions().size();
        QTest::mouseClick(Control<QPushButton>(prefs, "okButton"), Qt::LeftButton);
        if (c.usable) {
            EXPECT_FALSE(prefs->window()->isVisible());
            EXPECT_EQ(prompter.questions().size(), asked);
            // Spaces around an address are removed before it is stored, and an empty field is
            // stored as an empty string.
            EXPECT_EQ(Stored()->objectForKey(key), QVariant(QString::fromUtf8(c.typed).trimmed()));
            continue;
        }
        EXPECT_TRUE(prefs->window()->isVisible());
        ASSERT_EQ(prompter.questions().size(), asked + 1);
        EXPECT_EQ(prompter.questions().last().title, LocalizedString("kSiteAddressNotValidKey").arg(name));
        EXPECT_EQ(prompter.questions().last().text, LocalizedString("kSiteAddressNotValidInfoKey"));
        EXPECT_EQ(tabs->currentWidget()->objectName(), "tabSites");
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "the typed text stays";
        EXPECT_FALSE(Stored()->hasKey(key));
        // The row height field holds a valid value that OK would normally store, so a missing key
        // shows that the addresses are checked before anything is written.
        EXPECT_FALSE(Stored()->hasKey(QStringLiteral("kArtworkRowHeightKey"))) << "nothing else is stored either";
    }
}

// Equal controllers alone would not rule out a stray second window, so the top-level widgets with
// the window's object name are counted as well.
TEST_F(PreferencesWindowTest, TwoOpeningsShowOneWindow)
{
    auto first = Open();
    auto second = Open();
    EXPECT_EQ(first, second);
    int windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows += window->objectName() == QLatin1String("PreferencesWindowController");
    EXPECT_EQ(windows, 1);
}

} // namespace
