// The application delegate: start-up, the update schedule, the open-on-launch windows, the
// menu commands it answers and the launch of the program.
#include "ShellTestSupport.h"

#include "app/browsers/MultipleFileQuickEditWindowController.h"
#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileListingTableView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/shell/DashboardWindowController.h"
#include "app/shell/Document.h"
#include "app/shell/QuickTourAssistant.h"
#include "desktop/AboutBoxWindowController.h"
#include "desktop/Beep.h"
#include "desktop/GenreComboBoxDataSource.h"
#include "desktop/LocalizedStrings.h"
#include "engine/widgets/EventLogWindow.h"
#include "support/Files.h"
#include "support/LoopbackHTTPSServer.h"
#include "support/MediaMakers.h"
#include "support/PassThroughMount.h"
#include "tags/MediaFile.h"
#include "tags/mp3/MP3Tag.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <iterator>

using namespace korvane::test;

namespace
{

// A fixed present in UTC: the schedule cases count back from it, and the time stored by a check
// can be compared for equality.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The preference keys are C strings, while the defaults functions take a QString.
QString Key(const char* key) { return QString::fromLatin1(key); }

class AppDelegateTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    }
    void TearDown() override
    {
        // The delegate goes first, while what the base class set up for it is still there.
        delegate.reset();
        ShellTest::TearDown();
    }

    // Start-up with the fixed clock and the given update URL.
    std::shared_ptr<AppDelegate> Start(const QString& url = QString(), AppDelegate::Services services = {})
    {
        // An empty tag library function is taken to mean that no services were given. A test that
        // replaces a single function must therefore start from standardServices(), or its other
        // fields would be overwritten here.
        if (!services.mediaFileUtilitiesInitialize)
            services = AppDelegate::standardServices();
        // The clock and the address are replaced after the defaults are chosen, so they also hold
        // for services a test passes in.
        services.clock = [] { return kNow; };
        services.updateCheckURL = [url] { return url; };
        delegate = AppDelegate::init(services);
        // init returns null when the tag library cannot start, and then no shared delegate is
        // registered. What is registered is a raw pointer; the fixture's member is the owner.
        if (delegate)
            SetSharedAppDelegate(delegate.get());
        return delegate;
    }

    // A later launch (not the first), with updates checked unless told otherwise.
    void NotFirstRun() { NSUserDefaultsExtensions::setBool(true, Key(kHasLaunchedBeforeKey)); }

    // Owns the delegate of the latest Start or LaunchApplication; assigning a new one releases the
    // previous one.
    std::shared_ptr<AppDelegate> delegate;
};

// ---- start-up ----

TEST_F(AppDelegateTest, StartUpHandsTheStoredExtensionListsToTheTagLibrary)
{
    // .mpx and .flc are added because finding them in the library's lists shows that the stored
    // values were used.
    NSUserDefaultsExtensions::setObject(QStringLiteral(".mp3, .mpx"), Key(kMP3DefaultExtensionsKey));
    NSUserDefaultsExtensions::setObject(QStringLiteral(".flac, .flc"), Key(kFLACDefaultExtensionsKey));
    ASSERT_TRUE(Start());
    char* text = nullptr;
    // The library hands out a copy that the caller has to free, so each of the three lists is
    // freed before the pointer is used again.
    ASSERT_EQ(noErr, MediaFileCopyFilenameExtensionList(kMediaFileTypeMP3, &text));
    EXPECT_THAT(std::string(text), testing::HasSubstr(".mpx"));
    free(text);
    ASSERT_EQ(noErr, MediaFileCopyFilenameExtensionList(kMediaFileTypeFLAC, &text));
    EXPECT_THAT(std::string(text), testing::HasSubstr(".flc"));
    free(text);
    // Types without a stored list keep the built-in one.
    ASSERT_EQ(noErr, MediaFileCopyFilenameExtensionList(kMediaFileTypeMP4, &text));
    // A null list is replaced by an empty string, because a std::string must not be built from a
    // null pointer.
    EXPECT_THAT(std::string(text ? text : ""), testing::Not(testing::HasSubstr(".mpx")));
    free(text);
    // The lists live in the tag library and outlast the delegate, so the stored ones are taken out
    // again before other tests run.
    MediaFileSetFilenameExtensionList(kMediaFileTypeMP3, nullptr);
    MediaFileSetFilenameExtensionList(kMediaFileTypeFLAC, nullptr);
}

// The setting owns bit 0x40 of the MP3 options and leaves the others alone: 0x03 becomes 0x43 when
// it is on, 0x43 becomes 0x03 when it is off, and 0x02 without the bit stays 0x02.
TEST_F(AppDelegateTest, TheSyncSafeSettingSetsOrClearsOnlyItsBit)
{
    const uint32_t saved = MP3GetOptions();
    const struct {
        std::optional<bool> stored;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {std::nullopt, 0x03, 0x43}, // unset counts as sync-safe
        {true, 0x01, 0x41},
        {false, 0x43, 0x03},
        {false, 0x02, 0x02},
    };
    for (const auto& c : cases) {
        // Removing the key first keeps the value of the previous case from leaking in and makes
        // the unset case really unset.
        NSUserDefaultsExtensions::removeObjectForKey(Key(kWriteSyncSafeID3v24));
        if (c.stored)
            NSUserDefaultsExtensions::setBool(*c.stored, Key(kWriteSyncSafeID3v24));
        // The options are global to the library, so each case sets its own starting value before
        // the launch changes it, and the saved value returns at the end.
        MP3SetOptions(c.before);
        ASSERT_TRUE(Start());
        EXPECT_EQ(c.after, MP3GetOptions()) << "stored " << (c.stored ? int(*c.stored) : -1);
    }
    MP3SetOptions(saved);
}

TEST_F(AppDelegateTest, TheEventLogStartsWithItsFourHeaderLines)
{
    ASSERT_TRUE(Start());
    const auto log = GetGlobalEventLog();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Korvane Event Log"));
    // The header lines are separated by carriage returns and only the date line ends with a line
    // feed, which is why the fourth piece still carries one after the split.
    const QStringList lines = log->text().split(QLatin1Char('\r'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Process: Korvane " KORVANE_VERSION));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Operating System: "))) << lines[1];
    EXPECT_EQ(lines[2], QStringLiteral("Host: ") + QSysInfo::machineHostName());
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Date: "))) << lines[3];
    EXPECT_TRUE(lines[3].endsWith(QLatin1Char('\n'))) << lines[3];
}

TEST_F(AppDelegateTest, AStringRulesFailureIsLoggedAndATagLibraryFailureLeavesNoDelegate)
{
    AppDelegate::Services services = AppDelegate::standardServices();
    // The two failures differ in weight: this one is only logged and start-up goes on. The log
    // prints the status as unsigned hexadecimal, so -50 appears as 0xffffffce.
    services.cfStringUtilitiesInitialize = [] { return OSStatus(-50); };
    ASSERT_TRUE(Start(QString(), services));
    EXPECT_THAT(LogText().toStdString(),
                testing::HasSubstr("[AppDelegate] Error intialize CFStringUtilities: 0xffffffce"));

    const uint32_t saved = MP3GetOptions();
    // A start-up that went on would turn 0x01 into 0x41, since an unset sync-safe setting counts
    // as on. Finding 0x01 afterwards shows that it stopped at the tag library.
    MP3SetOptions(0x01);
    services.mediaFileUtilitiesInitialize = [] { return OSStatus(-108); };
    EXPECT_FALSE(Start(QString(), services));
    EXPECT_EQ(0x01u, MP3GetOptions()); // nothing after the failure ran
    MP3SetOptions(saved);
}

// ---- the update schedule ----

class UpdateScheduleTest : public AppDelegateTest
{
  protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        QString why;
        if (!LoopbackHTTPSIdentity(&why))
            GTEST_SKIP() << why.toStdString();
        // The server is made here and not as a plain member, so that it is built only once an
        // HTTPS identity is known to exist.
        server = std::make_unique<LoopbackHTTPSServer>();
        ASSERT_TRUE(server->listening());
        server->answer(QStringLiteral("/same.txt"), "Version: " KORVANE_VERSION "\n");
        server->answer(QStringLiteral("/newer.txt"), "Version: 9.0.0\nDownload URL: https://127.0.0.1/get\n"
                                                     "Info URL: https://127.0.0.1/info\nFurther Info: 100%d\n");
    }

    QString url(const char* path) const { return server->baseURL() + QLatin1String(path); }
    // Launches and answers whether an automatic check went out (and lets it finish).
    bool LaunchChecks(const QString& checkURL)
    {
        // The requests are counted around the launch: a check that started must have reached the
        // server exactly once, and a launch without one must not have reached it at all.
        const int before = int(server->requests.size());
        if (!Start(checkURL))
            return false;
        delegate->applicationDidFinishLaunching();
        // Read straight after the launch, before the event loop turns, so a check that went out
        // cannot have finished yet and be missed.
        const bool started = delegate->productUpdateCheck()->running();
        if (started) {
            // Waiting for the end lets the reply be handled, question included, before the caller
            // looks at the prompter or launches again.
            EXPECT_TRUE(WaitUntil([&] { return !delegate->productUpdateCheck()->running(); }));
        }
        EXPECT_EQ(started ? before + 1 : before, int(server->requests.size()));
        return started;
    }

    std::unique_ptr<LoopbackHTTPSServer> server;
    ScriptedPrompter prompter{{}, 1};
};

// The limit is inclusive: exactly 30 days is due, one hour less is not. A stored time in the
// future counts as not due, and a missing one as due.
TEST_F(UpdateScheduleTest, AutomaticChecksRunEveryThirtyDays)
{
    NotFirstRun();
    const struct {
        const char* name;
        std::optional<QDateTime> last;
        bool checks;
    } cases[] = {
        {"no stored time", std::nullopt, true},
        {"29 days 23 hours ago", kNow.addDays(-30).addSecs(3600), false},
        {"30 days ago", kNow.addDays(-30), true},
        {"in the future", kNow.addDays(2), false},
    };
    for (const auto& c : cases) {
        // Each case writes or removes the time itself, because a check in the case before has
        // stored kNow.
        if (c.last)
            NSUserDefaultsExtensions::setObject(*c.last, Key(kLastUpdateCheckTimeKey));
        else
            NSUserDefaultsExtensions::removeObjectForKey(Key(kLastUpdateCheckTimeKey));
        EXPECT_EQ(c.checks, LaunchChecks(url("/same.txt"))) << c.name;
        const QDateTime stored = NSUserDefaultsExtensions::objectForKey(Key(kLastUpdateCheckTimeKey)).toDateTime();
        // A launch that checks stores the clock's time; one that does not leaves the old value
        // alone. The case without a stored time does check, so the empty optional is never read.
        EXPECT_EQ(c.checks ? kNow : *c.last, stored) << c.name;
    }
    // An automatic check that finds nothing new says nothing.
    EXPECT_TRUE(prompter.questions().isEmpty());
}

TEST_F(UpdateScheduleTest, TheFirstRunOpensTheTourInsteadOfChecking)
{
    // NotFirstRun is deliberately not called here, so this launch counts as the first.
    EXPECT_FALSE(LaunchChecks(url("/same.txt")));
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("QuickTourAssistant:show")));
    // No check was made, so no time is stored, and the second launch below is due for one at once.
    EXPECT_FALSE(NSUserDefaultsExtensions::objectForKey(Key(kLastUpdateCheckTimeKey)).isValid());
    // The flag for later launches is already stored, yet the next line still answers true: the
    // answer is remembered for the process and not read from the settings again.
    EXPECT_TRUE(NSUserDefaultsExtensions::boolForKey(Key(kHasLaunchedBeforeKey)));
    EXPECT_TRUE(IsFirstRunOfApplication()); // the same answer for the rest of the process

    ResetFirstRunOfApplicationForTesting(); // the next launch
    EXPECT_TRUE(LaunchChecks(url("/same.txt")));
}

TEST_F(UpdateScheduleTest, TheDontCheckSettingStopsOnlyTheAutomaticCheck)
{
    NotFirstRun();
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    EXPECT_FALSE(LaunchChecks(url("/same.txt")));
    // The menu command ignores the setting, and unlike the automatic check it also reports when
    // there is nothing new.
    delegate->checkForUpdates();
    EXPECT_TRUE(delegate->productUpdateCheck()->running());
    ASSERT_TRUE(WaitUntil([&] { return prompter.questions().size() == 1; }));
    EXPECT_EQ(prompter.questions()[0].title, QStringLiteral(" "));
    EXPECT_EQ(prompter.questions()[0].text, LocalizedString("kUpToDateKey"));
    // The mark for a check the user asked for is cleared once its result has been shown; it is
    // what separates a check that reports everything from a quiet one.
    EXPECT_FALSE(delegate->userInitiatedProductUpdateCheck());
}

TEST_F(UpdateScheduleTest, MenuChecksReportFailuresAndANewVersionAsksAlways)
{
    NotFirstRun();
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    ASSERT_TRUE(Start(url("/missing.txt")));
    delegate->checkForUpdates();
    // Counted after the first command, so that only the second one, which meets the running check,
    // can add the beep.
    const int beeps = BeepCount();
    delegate->checkForUpdates(); // still running: a beep, nothing else
    EXPECT_EQ(beeps + 1, BeepCount());
    // Two commands were given but only one question follows, so the second neither started a check
    // nor queued one.
    ASSERT_TRUE(WaitUntil([&] { return prompter.questions().size() == 1; }));
    EXPECT_EQ(prompter.questions()[0].text, LocalizedString("kUpdateCheckFailedExtendedKey"));

    // A newer version is offered after an automatic check too, as a panel of its own.
    NSUserDefaultsExtensions::setBool(false, Key(kDontCheckForUpdatesKey));
    // With no stored time and the setting off again, the next launch is due for an automatic
    // check.
    NSUserDefaultsExtensions::removeObjectForKey(Key(kLastUpdateCheckTimeKey));
    prompter.addAnswer(-1);
    EXPECT_TRUE(LaunchChecks(url("/newer.txt")));
    ASSERT_EQ(2, prompter.questions().size());
    EXPECT_EQ(prompter.questions()[1].title, LocalizedString("kNewVersionAvailableKey").arg(QStringLiteral("9.0.0")));
    // The question stands alone, without a parent window, because no About box started this check.
    EXPECT_EQ(prompter.questions()[1].window, nullptr);
}

TEST_F(UpdateScheduleTest, AnEmptyURLStoresTheTimeSendsNothingAndTheMenuReportsAFailure)
{
    NotFirstRun();
    // With an empty address no check is left running after the launch, so this returns false. The
    // time is stored all the same, and the next automatic attempt comes only after the usual
    // interval.
    EXPECT_FALSE(LaunchChecks(QString()));
    EXPECT_EQ(kNow, NSUserDefaultsExtensions::objectForKey(Key(kLastUpdateCheckTimeKey)).toDateTime());
    EXPECT_TRUE(prompter.questions().isEmpty());
    delegate->checkForUpdates();
    // There is no wait here: an address that cannot be used fails inside the call, so the question
    // has already been asked when checkForUpdates returns.
    ASSERT_EQ(1, prompter.questions().size());
    EXPECT_EQ(prompter.questions()[0].text, LocalizedString("kUpdateCheckFailedExtendedKey") + QLatin1Char(' ') +
                                                LocalizedString("kStatusCauseAddressNotValidKey"));
    EXPECT_FALSE(delegate->userInitiatedProductUpdateCheck());
    EXPECT_TRUE(server->requests.isEmpty());
}

// A server that cannot be reached, whether its name does not resolve or nobody listens at its
// port, is said so in words.
TEST_F(UpdateScheduleTest, AMenuCheckOfAServerThatCannotBeReachedSaysSo)
{
    NotFirstRun();
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    QTcpServer closed;
    // The system picks a free port, and closing the socket leaves it without a listener, so the
    // connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString urls[] = {QStringLiteral("https://nonexistent.invalid/same.txt"),
                            QStringLiteral("https://127.0.0.1:%1/same.txt").arg(port)};
    for (const QString& checkURL : urls) {
        SCOPED_TRACE(checkURL.toStdString());
        // The prompter keeps its questions across both addresses, so each round waits for one more
        // than it began with.
        const qsizetype asked = prompter.questions().size();
        // The address is bound into the services at start-up, which is why each one needs a new
        // delegate.
        ASSERT_TRUE(Start(checkURL));
        delegate->checkForUpdates();
        ASSERT_TRUE(WaitUntil([&] { return prompter.questions().size() == asked + 1; }));
        // The whole text is compared: unlike the status line of the About box, the menu's message
        // carries no error number.
        EXPECT_EQ(prompter.questions().last().text, LocalizedString("kUpdateCheckFailedExtendedKey") +
                                                        QLatin1Char(' ') +
                                                        LocalizedString("kStatusCauseServerUnreachableKey"));
    }
}

// ---- launch windows and menu commands ----

TEST_F(AppDelegateTest, OpenOnLaunchWindowsOpenInTheirOrder)
{
    NotFirstRun();
    // Automatic checks are switched off so that the launch does nothing but open windows.
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    const QStringList keys = OpenOnLaunchKeys();
    // Eighteen keys but seventeen names in the list below: the event log is not made by a
    // recording factory and is looked at separately.
    ASSERT_EQ(18, keys.size());
    for (const QString& key : keys)
        NSUserDefaultsExtensions::setBool(true, key);
    ASSERT_TRUE(Start());
    delegate->applicationDidFinishLaunching();
    QStringList shown;
    // A recorded call reads as class, colon, method and then its arguments. Only the calls ending
    // in :show are kept, cut at the first colon, which leaves the class names in the order they
    // were shown.
    for (const QString& call : WindowCalls()) {
        if (call.endsWith(QLatin1String(":show")))
            shown += call.section(QLatin1Char(':'), 0, 0);
    }
    EXPECT_EQ(shown, (QStringList{
                         "MediaListWindowController", "ArtworkSearchWindowController", "AlbumRolodexWindowController",
                         "CatalogCreatorWindowController", "ConvertFilenamesToDataWindowController",
                         "DataChangerWindowController", "DashboardWindowController", "DuplicateFinderWindowController",
                         "OrganizerWindowController", "MultipleFileQuickEditWindowController",
                         "TrackNumbererWindowController", "ToolbarWindowController", "FreeDBQueryWindowController",
                         "FileRenamerWindowController", "DataRemoverWindowController",
                         "MusicConverterWindowController", "ToolChainWindowController"}));
    ASSERT_TRUE(ApplicationEventLogWindow());
    EXPECT_TRUE(ApplicationEventLogWindow()->isVisible());
    // The launch passes no search type and no drawers.
    EXPECT_FALSE(WindowCalls().contains(QStringLiteral("ArtworkSearchWindowController:setSearchType:-1")));
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("MultipleFileQuickEditWindowController:openDrawers:lyrics=0,artwork=0")));
}

TEST_F(AppDelegateTest, TheToolSettingsItemFollowsTheActiveToolWindow)
{
    ASSERT_TRUE(Start());
    // The delegate is made the menu's application target, because it and not the tool window
    // answers this command.
    MainMenu::setApplicationTarget(delegate.get());
    MainMenuItem save;
    // If no item had this tag, save would stay empty and the assertion on its action would stop
    // the test.
    for (const MainMenuItem& item : MainMenu::items()) {
        if (item.tag == 399)
            save = item;
    }
    ASSERT_EQ(save.action, QStringLiteral("savePreferencesObjectForActiveTool:"));
    auto tool = RecordingWindow::make(QStringLiteral("DataChangerWindowController"));
    tool->showWindow(nullptr);
    // The item follows the active window's controller: a tool that does not support saving
    // disables it, and so does the plain widget further down, which has no controller.
    EXPECT_FALSE(MainMenu::isItemEnabled(tool->window(), save));
    tool->supportsSaving = true;
    EXPECT_TRUE(MainMenu::isItemEnabled(tool->window(), save));
    QWidget plain;
    EXPECT_FALSE(MainMenu::isItemEnabled(&plain, save));

    const int beeps = BeepCount();
    // The recording tool answers false to saving until told otherwise. A refused save beeps once
    // and logs a line under the tool's own class name.
    MainMenu::performItem(tool->window(), save);
    EXPECT_EQ(beeps + 1, BeepCount());
    EXPECT_THAT(LogText().toStdString(),
                testing::HasSubstr("[DataChangerWindowController] Failed to save global preferences object."));
    // A successful save is silent, so the beep count stays where the failed one left it.
    tool->saveAnswer = true;
    MainMenu::performItem(tool->window(), save);
    EXPECT_EQ(beeps + 1, BeepCount());
}

TEST_F(AppDelegateTest, TheMenuBarDisablesWindowsThatCannotBeMadeYet)
{
    ASSERT_TRUE(Start());
    MainMenu::setApplicationTarget(delegate.get());
    // An empty factory stands for a window class that cannot be made, while the duplicate finder
    // keeps its recording factory for comparison.
    WindowFactories::setFactory(QStringLiteral("DataChangerWindowController"), {});
    QWidget window;
    window.setLayout(new QVBoxLayout);
    QMenuBar* bar = MainMenu::installMenuBar(&window);
    QAction* changer = MainMenu::findAction(bar, QStringLiteral("kMenuDataChangerKey"));
    QAction* finder = MainMenu::findAction(bar, QStringLiteral("kMenuDuplicateFinderKey"));
    ASSERT_TRUE(changer && finder);
    // The items get their enabled state when their menu is about to show, so the signal is sent by
    // hand instead of opening a menu on screen.
    emit qobject_cast<QMenu*>(changer->parent())->aboutToShow();
    EXPECT_FALSE(changer->isEnabled());
    EXPECT_TRUE(finder->isEnabled());
    finder->trigger();
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("DuplicateFinderWindowController:show")));
    // Only the enabled state changes; the disabled item keeps its ordinary title.
    EXPECT_EQ(changer->text(), LocalizedString("kMenuDataChangerKey"));
}

TEST_F(AppDelegateTest, FeedbackOpensTheConfiguredPageOrBeeps)
{
    ASSERT_TRUE(Start());
    const int beeps = BeepCount();
    // An empty address stands for no feedback page: nothing can be opened, and the user hears a
    // beep.
    AppDelegate::setFeedbackURLForTesting(QString());
    delegate->sendFeedback();
    EXPECT_EQ(beeps + 1, BeepCount());
    AppDelegate::setFeedbackURLForTesting(QStringLiteral("https://feedback.example.org/korvane"));
    delegate->sendFeedback();
    ASSERT_EQ(1, workspace.openedURLs.size());
    EXPECT_EQ(workspace.openedURLs[0].host(), QStringLiteral("feedback.example.org"));
    // From here on the workspace reports that it could not open the address, which counts as a
    // failure just like a missing one, so a second beep is expected.
    workspace.answer = false;
    delegate->sendFeedback();
    EXPECT_EQ(beeps + 2, BeepCount());
}

// The Quick Edit documents, recorded.
class RecordingDocuments : public DocumentOpener
{
  public:
    // Registers itself as the shared opener for its own lifetime. The destructor clears the
    // registration, so that no pointer to a finished test's local object remains.
    RecordingDocuments() { setSharedDocumentOpener(this); }
    ~RecordingDocuments() override { setSharedDocumentOpener(nullptr); }
    QObject* openDocumentWithContentsOfFile(const QString& path, bool display) override
    {
        // The display flag is written as a number, so opening /music/a.mp3 with display on is
        // recorded as open:/music/a.mp3:1.
        calls += QStringLiteral("open:%1:%2").arg(path).arg(display);
        // Null because no document is made; the test expects OpenFilesInQuickEdit to pass exactly
        // this on.
        return nullptr;
    }
    void newDocument(QObject*) override { calls += QStringLiteral("new"); }
    // Stands in for the questions about unsaved documents: mayQuit set to false plays a user who
    // cancels.
    bool reviewUnsavedDocumentsBeforeQuit() override
    {
        calls += QStringLiteral("review");
        return mayQuit;
    }
    QStringList calls;
    bool mayQuit = true;
};

TEST_F(AppDelegateTest, UntitledDocumentsHelpAndTheMusicPlayerCacheAtLaunch)
{
    RecordingDocuments documents;
    NotFirstRun();
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    int playerAsked = 0;
    // The hook counts the call and then answers false through the comma operator, so the test sees
    // that the launch asked about the player without needing one.
    SetITunesCacheHooks({[&] { return ++playerAsked, false; }, {}, {}});
    NSUserDefaultsExtensions::setInteger(2, Key(kRefreshiTunesKey));
    NSUserDefaultsExtensions::setBool(true, Key(kOpenNewQuickEditOnLaunchKey));
    delegate = LaunchApplication(QStringList());
    ASSERT_TRUE(delegate);
    EXPECT_EQ(1, playerAsked);
    EXPECT_EQ(documents.calls, QStringList{QStringLiteral("new")});
    // The hook refers to a local variable of this test, so it is removed as soon as the launch has
    // been looked at.
    SetITunesCacheHooks({});

    // Quick Edit by path and without one.
    EXPECT_EQ(nullptr, OpenFilesInQuickEdit(nullptr, QStringLiteral("/music/a.mp3")));
    OpenFilesInQuickEdit(nullptr, QString());
    // A path opens that document for display; an empty path falls back to a new untitled one.
    EXPECT_EQ(documents.calls, (QStringList{"new", "open:/music/a.mp3:1", "new"}));

    // The help file, and its absence.
    SetHelpFilePathForTesting(QDir(PrivateRoot()).filePath(QStringLiteral("no-guide.html")));
    delegate->showHelpFile();
    EXPECT_TRUE(workspace.openedFiles.isEmpty());
    EXPECT_THAT(LogText().toStdString(), testing::HasSubstr("Failed to find the help file for this localization."));
    SetHelpFilePathForTesting(QStringLiteral(KORVANE_SOURCE_DIR "/docs/UserGuide.html"));
    delegate->showHelpFile();
    EXPECT_EQ(workspace.openedFiles, QStringList{QStringLiteral(KORVANE_SOURCE_DIR "/docs/UserGuide.html")});
    SetHelpFilePathForTesting(QString());

    // Quitting asks the documents; a cancelled quit keeps the temporary files.
    const QString temp = CreateTempFilesFolder();
    ASSERT_FALSE(temp.isEmpty());
    documents.mayQuit = false;
    // The delegate passes on the documents' refusal. The temporary folder must survive it, because
    // the program keeps running and may still need its files.
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(QFileInfo::exists(temp));
    documents.mayQuit = true;
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    // Asking whether to quit and quitting are two steps, and the folder is expected to be gone
    // only after this second one.
    delegate->applicationWillTerminate();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

// Quit asks about each edited Quick Edit document and the multi-file editor's edited file once:
// after "Don't Save" the windows the program closes at the end of its loop ask nothing more;
// Cancel keeps every window and every edit.
TEST_F(AppDelegateTest, QuitAsksEachEditedDocumentOnce)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NotFirstRun();
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    // This test needs the real windows and documents, not the recorded ones, since it follows real
    // edits and real closing.
    InstallWindowFactories();
    InstallQuickEditDocuments();
    // Whatever the outcome, every window closes without a question and the documents go.
    struct CloseEverything {
        // Done in a destructor so that it also happens when an assertion leaves the test early
        // with edited windows still open.
        ~CloseEverything()
        {
            // Answers any question with 0, Don't Save, so that no edited document can hold up the
            // closing below.
            ScriptedPrompter dontSave({}, 0);
            DocumentController::sharedDocumentController()->closeAllDocuments();
            QApplication::closeAllWindows();
            QCoreApplication::processEvents();
            DocumentOpener::setSharedDocumentOpener(nullptr);
        }
    } closeEverything;
    ASSERT_TRUE(Start());
    MainMenu::setApplicationTarget(delegate.get());
    DocumentController* controller = DocumentController::sharedDocumentController();
    // Returns an empty path when the file could not be made, which the callers' own checks then
    // turn into a failure.
    auto make = [&folder](const QString& name) {
        const QString path = folder.filePath(name);
        return MakeTaggedMediaFile(MediaKind::MP3v23, path) ? path : QString();
    };
    // Opens a fresh file, waits until the document has it loaded and types into its title. Null
    // means that one of these steps failed, so a caller that gets a document knows it is edited.
    auto openEdited = [&](const QString& name) -> QuickEditDocument* {
        const QString path = make(name);
        auto* document = qobject_cast<QuickEditDocument*>(OpenFilesInQuickEdit(nullptr, path));
        // Opening returns before the file is loaded, so the edit has to wait until the document
        // names this path as its current file.
        if (path.isEmpty() || !document || !WaitUntil([document, path] { return document->currentFilePath() == path; }))
            return nullptr;
        auto* title = document->window()->findChild<QLineEdit*>(QStringLiteral("textFieldTitle"));
        if (!title)
            return nullptr;
        // Typed key by key as a user would, since setting the text from code does not send the
        // line edit's textEdited signal.
        QTest::keyClicks(title, QStringLiteral(" edited"));
        return document->isDocumentEdited() ? document : nullptr;
    };
    MainMenuItem quit;
    for (const MainMenuItem& item : MainMenu::items())
        if (item.action == QLatin1String("terminate:"))
            quit = item;
    ASSERT_EQ(quit.shortcut, QStringLiteral("Ctrl+Q"));

    QuickEditDocument* first = openEdited(QStringLiteral("first.mp3"));
    QuickEditDocument* second = openEdited(QStringLiteral("second.mp3"));
    ASSERT_TRUE(first && second);
    const QString third = make(QStringLiteral("third.mp3"));
    auto editor = std::dynamic_pointer_cast<MultipleFileQuickEditWindowController>(
        OpenMultipleFileQuickEditWindow(nullptr, QStringList{third}, false, false));
    ASSERT_TRUE(editor);
    // The multi-file editor edits the selected row of its list, so the only file is selected and
    // loaded explicitly before its fields can be used.
    editor->fileListTable()->selectRowsFromArray({0});
    editor->loadSelectedFile();
    ASSERT_EQ(editor->currentFilePath(), third);
    auto* editorTitle = editor->outlet<QLineEdit>("textFieldTitle");
    ASSERT_TRUE(editorTitle);
    QTest::keyClicks(editorTitle, QStringLiteral(" edited"));
    ASSERT_TRUE(editor->isLoadedFileDirty());
    // Becomes null when the window is deleted, so the checks after the quit can tell a window that
    // is gone from one that is merely hidden.
    QPointer<QWidget> editorWindow(editor->window());

    // Don't Save for both documents, Cancel for the multi-file editor: nothing closes and every
    // edit stays.
    {
        // The answers are used in order: 0 for each of the two documents, then -1, which cancels
        // at the editor.
        ScriptedPrompter prompter({0, 0, -1});
        MainMenu::performItem(first->window(), quit);
        QCoreApplication::processEvents();
        EXPECT_EQ(prompter.questions().size(), 3);
        // Both documents were answered with Don't Save before the cancel came. They must still be
        // open and edited, so nothing may be closed or discarded until the last question has been
        // answered.
        for (QuickEditDocument* document : {first, second}) {
            EXPECT_FALSE(document->isClosed());
            EXPECT_TRUE(document->window()->isVisible());
            EXPECT_TRUE(document->isDocumentEdited());
        }
        EXPECT_TRUE(editorWindow && editorWindow->isVisible());
        EXPECT_EQ(editor->currentFilePath(), third);
        EXPECT_TRUE(editor->isLoadedFileDirty());
        SaveScreenshot(second->window(), QStringLiteral("QuickEditDocumentQuitCancelled"));
    }
    // Don't Save for all three: three questions in all, also when the program's windows close at
    // the end of its event loop.
    {
        ScriptedPrompter prompter({0, 0, 0}, -1);
        MainMenu::performItem(second->window(), quit);
        // Closes the windows as the end of the event loop would. A document that had forgotten its
        // Don't Save would ask again here and raise the count above three.
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
        EXPECT_EQ(prompter.questions().size(), 3);
        // The documents leave the controller's list with a delay, so their end is waited for and
        // not read at once.
        EXPECT_TRUE(WaitUntil([controller] { return controller->documents().isEmpty(); }));
        EXPECT_FALSE(editorWindow && editorWindow->isVisible());
    }
    // The test's own reference kept the editor's controller alive through the quit; it is given up
    // only after the last check.
    editor.reset();
}

TEST_F(AppDelegateTest, ALaunchOnPathsListsThemAndShowsTheHomeWindow)
{
    NotFirstRun();
    NSUserDefaultsExtensions::setBool(true, Key(kDontCheckForUpdatesKey));
    // Without a Dashboard and a media list window the home window is the event log.
    WindowFactories::resetToStubs();
    delegate = LaunchApplication({QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b")});
    ASSERT_TRUE(delegate);
    // The stub factories make no windows, so listing the paths fails with this log line and the
    // event log is what remains to be shown.
    EXPECT_THAT(LogText().toStdString(), testing::HasSubstr("[WindowOpeners] MediaListWindowController is not available yet."));
    ASSERT_TRUE(ApplicationEventLogWindow());
    EXPECT_TRUE(ApplicationEventLogWindow()->isVisible());
    SaveScreenshot(ApplicationEventLogWindow(), QStringLiteral("MainMenu"));
    // Hidden so that the event log does not count as an open window in the launches that follow.
    ApplicationEventLogWindow()->hide();

    // With them, the paths are listed and the Dashboard is not needed.
    InstallRecordingFactories();
    delegate = LaunchApplication({QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b")});
    // Both paths reach the media list in one call and in the order given, joined by a comma in the
    // record.
    EXPECT_TRUE(WindowCalls().contains(
        QStringLiteral("MediaListWindowController:processFileArray:/music/a.mp3,/music/b;dupes")));
    EXPECT_FALSE(WindowCalls().contains(QStringLiteral("DashboardWindowController:show")));
    // The media list of the launch before is still visible and would keep the Dashboard from
    // opening, so everything is closed first.
    QApplication::closeAllWindows();
    QCoreApplication::processEvents();
    // Nothing visible: the Dashboard, centred.
    delegate = LaunchApplication(QStringList());
    EXPECT_TRUE(WindowCalls().contains(QStringLiteral("DashboardWindowController:show")));
}

// The settings file on a disk whose reads of it fail, or end early (as sshfs passes on a read its
// server failed): the launch says so once, naming the file and the disk's failure, and takes it
// for no first run (no tour) nor for a setting that allows an update check; what the session
// changes, and its quit, leave the user's file as it was, byte for byte. A file that holds no
// settings is told once too, with the name it is kept under, and is there whole after the quit.
TEST_F(AppDelegateTest, ASettingsFileNotReadIsToldOnceAndKeptWhole)
{
    // The first two keys make a launch that reads them a later one with update checks off. If the
    // unread file were taken for an empty one, the tour would open.
    const std::string settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>kHasLaunchedBeforeKey</key><true/>"
                                 "<key>kDontCheckForUpdatesKey</key><true/>"
                                 "<key>kCustomGenresStringKey</key><string>Gamelan, Zouk</string>"
                                 "<key>kArtworkSearchRetailerAddress</key><string>https://art.example/?q=%s</string>"
                                 "</dict></plist>\n";
    // from is the byte where the trouble begins: the first two cases fail from the start, the
    // third delivers 100 bytes and then ends as if the file were complete.
    const struct {
        const char* what;
        std::string bytes;
        int error; // -1: a file of the local disk; 0: reads over the pass-through ending early
        int64_t from;
    } cases[] = {
        {"EIO", settings, EIO, 0},
        {"ENODATA", settings, ENODATA, 0},
        {"ending early", settings, 0, 100},
        {"not a property list", "Gamelan, Zouk", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(here.path().toStdString());
        const std::filesystem::path root = here.path().toStdString() + "/root";
        const std::filesystem::path backing = root / "Korvane" / "Korvane.plist";
        // The file is written into the folder behind the mount, where it can be read back later
        // without passing through the failing reads.
        WriteFile(backing, c.bytes);
        // Declared after the temporary folder, so that the mount is taken down before the folder
        // beneath it is deleted.
        std::unique_ptr<passthroughfs::PassThroughMount> mount;
        if (c.error >= 0) {
            mount = std::make_unique<passthroughfs::PassThroughMount>(
                root, mountPoint, passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from));
            if (!mount->mounted())
                GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        }
        // The case without a mount reads the same folder directly from the local disk.
        const std::filesystem::path configHome = c.error >= 0 ? mountPoint : root;
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // The settings are read anew only after the variable points to this case's folder, and the
        // remembered first-run answer is dropped with them, so each case starts like a new
        // process.
        UserDefaults::resetStandardUserDefaults();
        ResetFirstRunOfApplicationForTesting();
        WindowCalls().clear();
        // Each case has its own prompter, so the count of one question covers this launch and this
        // quit alone.
        ScriptedPrompter prompter;

        ASSERT_TRUE(Start(QStringLiteral("https://127.0.0.1:9/version.txt")));
        delegate->applicationDidFinishLaunching();
        ASSERT_EQ(prompter.questions().size(), 1);
        const QString told = prompter.questions().first().text;
        // The message must name the file where the user knows it, under the configuration folder
        // in use and not under the folder behind the mount.
        const QString file = QString::fromStdString((configHome / "Korvane" / "Korvane.plist").string());
        EXPECT_TRUE(told.contains(QStringLiteral("“%1”").arg(file))) << told.toStdString();
        if (c.error >= 0) {
            EXPECT_TRUE(told.contains(LocalizedString("kStatusCauseReadFailedKey"))) << told.toStdString();
            EXPECT_FALSE(WindowCalls().contains(QStringLiteral("QuickTourAssistant:show")));
            // The stored setting forbids checks but could not be read; not knowing it must not be
            // taken as permission.
            EXPECT_FALSE(delegate->productUpdateCheck()->running());
        } else {
            // This file can be read but not understood, so it is kept under a second name, and the
            // message gives both names.
            EXPECT_TRUE(told.contains(QStringLiteral("“%1.unreadable”").arg(file))) << told.toStdString();
        }
        // The session goes on with its settings in memory, and quits.
        NSUserDefaultsExtensions::setObject(QStringLiteral("Polka"), Key(kCustomGenresStringKey));
        // Asks for the changed settings to be written out, which is the moment the user's file
        // would be overwritten if the failed read had been forgotten.
        NSUserDefaultsExtensions::synchronize();
        delegate->applicationWillTerminate();
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
        // Controllers, delegate and settings are released while the mount still stands, so
        // whatever they write at their end is covered by the comparison below.
        KorvaneWindowController::releaseAllControllers();
        delegate.reset();
        UserDefaults::resetStandardUserDefaults();

        if (c.error >= 0) {
            EXPECT_EQ(ReadFile(backing), c.bytes);
            // The folder must hold exactly one entry: no renamed copy and no half-written
            // replacement beside the untouched file.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backing.parent_path()),
                                    std::filesystem::directory_iterator()),
                      1);
        } else {
            EXPECT_EQ(ReadFile(backing.string() + ".unreadable"), c.bytes);
        }
        // Still the one question from the launch, so neither the changed setting nor the quit told
        // the user a second time.
        EXPECT_EQ(prompter.questions().size(), 1);
    }
    // Points the process back at the fixture's own configuration folder, since the case folders
    // are gone by now.
    setenv("XDG_CONFIG_HOME", NativePathBytes(config.path()).constData(), 1);
}

// The first run shows the quick tour; closing it, skipped or finished, leaves one Dashboard.
TEST_F(AppDelegateTest, TheFirstRunOpensOneDashboardAfterTheTour)
{
    // Drops the recording factories before the real ones are installed, because the test counts
    // real Dashboard windows.
    WindowFactories::resetToStubs();
    InstallWindowFactories();
    // Counts visible top-level windows whose controller is a Dashboard. Each match adds one, so a
    // second Dashboard would show up as 2.
    auto dashboards = [] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += window->isVisible() &&
                     dynamic_cast<DashboardWindowController*>(KorvaneWindowController::controllerForWindow(window));
        return count;
    };
    for (const bool skipped : {true, false}) {
        SCOPED_TRACE(skipped ? "skipped" : "finished");
        // Both the stored flag and the remembered answer have to go, or the second round would not
        // be a first run.
        NSUserDefaultsExtensions::removeObjectForKey(Key(kHasLaunchedBeforeKey));
        ResetFirstRunOfApplicationForTesting();
        delegate = LaunchApplication(QStringList());
        ASSERT_TRUE(delegate);
        // The tour may be deleted while its own button is being clicked; the guarded pointer then
        // turns null instead of dangling.
        QPointer<QWidget> tour;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == QLatin1String("QuickTourAssistant"))
                tour = window;
        ASSERT_TRUE(tour);
        // The Dashboard has to wait for the tour to close, so none may be visible yet.
        EXPECT_EQ(0, dashboards());
        if (skipped)
            tour->findChild<QRadioButton*>(QStringLiteral("optionSkipTour"))->setChecked(true);
        // Continue, page after page, until the tour has closed.
        auto* pageName = tour->findChild<QLabel*>(QStringLiteral("mSubViewNameTextField"));
        ASSERT_TRUE(pageName);
        // The limit of 12 clicks ends the loop if the tour never closes, and the expectation after
        // it then reports the failure.
        for (int page = 0; page < 12 && tour && tour->isVisible(); ++page) {
            const QString before = pageName->text();
            QTest::mouseClick(tour->findChild<QAbstractButton*>(QStringLiteral("mContinueButton")), Qt::LeftButton);
            // A page change is recognised by the new text in the name label. The label belongs to
            // the tour, so the tour is tested first and a deleted label is never read.
            ASSERT_TRUE(WaitUntil([&] { return !tour || !tour->isVisible() || pageName->text() != before; }, 5000));
        }
        EXPECT_FALSE(tour && tour->isVisible());
        // Lets events still queued by the closing tour run, so that a second Dashboard on its way
        // would be counted too.
        QCoreApplication::processEvents();
        EXPECT_EQ(1, dashboards());
        // The Dashboard of this round is closed and its controller released, so that the next
        // round starts from zero.
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
        KorvaneWindowController::releaseAllControllers();
    }
}

} // namespace
