// The setup assistant (page switching, buttons, shared data, keys, power notices) on pages made
// by the test, and the quick tour built on it.
#include "ShellTestSupport.h"

#include "app/shell/QuickTourAssistant.h"
#include "app/shell/QuickTourSubViews.h"
#include "app/shell/SetupAssistant.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/PowerEvents.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <map>
#include <stdexcept>
#include <string_view>

using namespace korvane::test;

namespace
{

// A function-local static, so the log is shared by the pages of one process and outlives a test;
// SetUp clears it. Entries read "name:event", and the removal question adds its direction as a
// third part.
QStringList& PageCalls()
{
    static QStringList calls;
    return calls;
}

// A page whose two answers come from public flags and whose notices go to PageCalls. Both flags
// start out true, so a test sets one to false to make a page refuse to leave or to appear. The
// question about being added is answered without a log entry.
class TestPage : public SetupAssistantSubView
{
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override { return objectName(); }
    bool canRemoveSubView(SetupAssistant*, int direction) override
    {
        // Logged before the answer is given, so a refused removal leaves an entry too.
        PageCalls() += objectName() + ":canRemove:" + QString::number(direction);
        return canRemove;
    }
    bool subViewWillBeAdded(SetupAssistant*) override { return willBeAdded; }
    void subViewAdded(SetupAssistant*) override { PageCalls() += objectName() + ":added"; }
    void subViewRemoved(SetupAssistant*) override { PageCalls() += objectName() + ":removed"; }
    void keyDownOccurred(QKeyEvent*) override { PageCalls() += objectName() + ":key"; }
    void systemWillSleep() override { PageCalls() += objectName() + ":willSleep"; }
    void systemHasPoweredOn() override { PageCalls() += objectName() + ":poweredOn"; }

    bool canRemove = true;
    bool willBeAdded = true;
};

// Pages one -> two -> three, none naming a previous page; page one holds three fields placed out
// of reading order.
class TestAssistant : public SetupAssistant
{
  public:
    static std::shared_ptr<TestAssistant> make() { return std::shared_ptr<TestAssistant>(new TestAssistant); }
    // Finds a page by its object name; any name but "one", "two" or "three" gives null, which the
    // callers here dereference without a check.
    TestPage* page(const char* name) { return window()->findChild<TestPage*>(QLatin1String(name)); }

  protected:
    void setupForm(QWidget* window) override
    {
        // The base form has to be built first, because the page store looked up next is found in
        // that window and becomes the parent of the pages.
        SetupAssistant::setupForm(window);
        auto* store = window->findChild<QWidget*>(QStringLiteral("pageStore"));
        const char* names[] = {"one", "two", "three"};
        for (int i = 0; i < 3; ++i) {
            auto* page = new TestPage(store);
            page->setObjectName(QLatin1String(names[i]));
            page->resize(400, 250);
            // The pages are chained by name through a property: one names two, two names three.
            // Three gets no property, and that is what makes it the last page, where Continue
            // turns into Done.
            if (i < 2)
                page->setProperty("nextSubView", QLatin1String(names[i + 1]));
        }
        auto* one = store->findChild<TestPage*>(QStringLiteral("one"));
        const struct {
            const char* name;
            int x, y;
        } fields[] = {{"below", 10, 120}, {"right", 220, 10}, {"left", 10, 10}};
        // Created in the order below, right, left, while reading order is left (10,10), right
        // (220,10), below (10,120). Focus that followed creation order would therefore fail the
        // Tab test.
        for (const auto& f : fields) {
            auto* field = new QLineEdit(one);
            field->setObjectName(QLatin1String(f.name));
            field->setGeometry(f.x, f.y, 150, 24);
        }
        window->setProperty("initialSubView", QStringLiteral("one"));
    }
};

// Stands in as the application's menu target. It answers to "terminate:" and just records the
// action, so the Quit path can run without ending the test process.
class RecordingQuit : public MenuTarget
{
  public:
    bool respondsToMenuAction(const QString& action) const override { return action == "terminate:"; }
    void performMenuAction(const QString& action, int, KorvaneWindowController*) override { calls += action; }
    QStringList calls;
};

// Holds power handlers in a map, so that a test can send sleep and wake notices by hand and see
// from the map whether an assistant has registered or let go.
class FakePowerEvents : public PowerEvents
{
  public:
    int addHandler(Handler handler) override
    {
        // The counter is raised before use, so registrations start at 1, and an id is not handed
        // out again after its handler is removed.
        handlers[++last] = std::move(handler);
        return last;
    }
    void removeHandler(int registration) override { handlers.erase(registration); }
    void notify(bool willSleep)
    {
        // Iterates over a copy, since a handler may add or remove registrations while it runs, and
        // erasing the current map entry would invalidate the iterator. A handler removed halfway
        // through is still called in that round.
        const auto copy = handlers;
        for (const auto& [id, handler] : copy)
            handler(willSleep);
    }
    std::map<int, Handler> handlers;
    int last = 0;
};

// Writes to WindowCalls, the same log in which the tour tests look for window calls, so one
// expected list can cover documents and windows alike. No document is opened, hence the null
// result.
class AssistantDocuments : public DocumentOpener
{
  public:
    QObject* openDocumentWithContentsOfFile(const QString& path, bool) override
    {
        WindowCalls() += "open:" + path;
        return nullptr;
    }
    void newDocument(QObject*) override { WindowCalls() += QStringLiteral("newDocument"); }
};

class AssistantTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PageCalls().clear();
        // Installed before a test opens an assistant, so that the assistant's handler lands in
        // this fake.
        PowerEvents::setSharedPowerEvents(&power);
        MainMenu::setApplicationTarget(&quit);
        // Very large timing values keep the tour's slide from running in tests that are not about
        // it; SlideInAnimation sets its own.
        QuickTourAssistant::setAnimationTimingForTesting(100000, 100000);
        // The factory makes a real tour, which OpenTour's cast depends on: a controller of another
        // type would come back as null.
        WindowFactories::setFactory(QStringLiteral("QuickTourAssistant"), [] { return QuickTourAssistant::make(); });
    }
    void TearDown() override
    {
        // The timing is static state, so it is put back here or it would carry over into later
        // tests.
        QuickTourAssistant::setAnimationTimingForTesting(500, 50);
        ShellTest::TearDown();
        // The fake stays installed during the base TearDown and is detached before the fixture,
        // which owns it, is destroyed.
        PowerEvents::setSharedPowerEvents(nullptr);
        DocumentOpener::setSharedDocumentOpener(nullptr);
    }

    // Gives a shown assistant on page one with an empty back stack. The zero delay makes Continue
    // act as soon as the event loop runs.
    std::shared_ptr<TestAssistant> OpenTestAssistant()
    {
        auto assistant = TestAssistant::make();
        assistant->setContinueDelayMilliseconds(0);
        assistant->showWindow(nullptr);
        return assistant;
    }
    std::shared_ptr<QuickTourAssistant> OpenTour()
    {
        return std::dynamic_pointer_cast<QuickTourAssistant>(OpenQuickTourWindow(nullptr, true));
    }
    static QString Current(const std::shared_ptr<SetupAssistant>& assistant)
    {
        // Without a current page this gives an empty string, so a comparison fails instead of
        // crashing on null.
        return assistant->getCurrentSubPanel() ? assistant->getCurrentSubPanel()->objectName() : QString();
    }
    // Continue, then the delayed step: the page changes, the window closes or the Quit path runs.
    void Continue(const std::shared_ptr<SetupAssistant>& assistant)
    {
        // Overrides a delay set earlier by the test, so a caller that needs a longer one has to
        // click the button itself.
        assistant->setContinueDelayMilliseconds(0);
        const QString before = Current(assistant);
        const qsizetype quits = quit.calls.size();
        QTest::mouseClick(assistant->continueButton(), Qt::LeftButton);
        // Three conditions are needed because each ending shows in a different place. On page
        // three, for example, the page and window stay as they are and just the quit count grows.
        // The wait's result is dropped: after 2000 ms without a change it returns, and the
        // caller's own check has to fail.
        WaitUntil([&] {
            return Current(assistant) != before || !assistant->window()->isVisible() || quit.calls.size() != quits;
        }, 2000);
    }

    FakePowerEvents power;
    RecordingQuit quit;
};

// A snapshot of what the user sees of the navigation. The defaulted comparison covers all four
// fields, so one changed title or enabled flag makes two snapshots differ.
struct ButtonState {
    bool continueEnabled, goBackEnabled;
    QString continueTitle, page;
    bool operator==(const ButtonState&) const = default;
};

ButtonState StateOf(const std::shared_ptr<TestAssistant>& assistant)
{
    return {assistant->continueButton()->isEnabled(), assistant->goBackButton()->isEnabled(),
            assistant->continueButton()->text(), assistant->subViewNameTextField()->text()};
}

// Each case gets a fresh assistant; arrange brings it to the starting point and act makes the one
// move under test. The expected stack lists pages from the oldest to the newest.
TEST_F(AssistantTest, SwitchingPages)
{
    const struct {
        const char* name;
        std::function<void(TestAssistant&)> arrange;
        std::function<void(TestAssistant&)> act;
        const char* page;
        QStringList backStack;
    } cases[] = {
        {"a page refusing removal keeps everything",
         [](TestAssistant& a) {
             // Moves to two and pushes one. Two then refuses to leave, so the next forward move
             // stops before its push: the page stays two and the stack stays {one}.
             a.goToNextSubView();
             a.page("two")->canRemove = false;
         },
         [](TestAssistant& a) { a.goToNextSubView(); }, "two", {"one"}},
        {"a refused target keeps the page, which a forward move still pushes",
         [](TestAssistant& a) { a.page("two")->willBeAdded = false; },
         [](TestAssistant& a) { a.goToNextSubView(); }, "one", {"one"}},
        {"back without a previous page returns to the last page left forward",
         [](TestAssistant& a) {
             // Two moves leave three current with the stack {one, two}. Going back takes two off
             // the end and shows it, which leaves {one}.
             a.goToNextSubView();
             a.goToNextSubView();
         },
         [](TestAssistant& a) { a.goToPreviousSubView(); }, "two", {"one"}},
        {"a jump pushes nothing", [](TestAssistant&) {},
         [](TestAssistant& a) { a.switchToSubView(a.page("three"), 0); }, "three", {}},
    };
    for (const auto& c : cases) {
        auto assistant = OpenTestAssistant();
        c.arrange(*assistant);
        // Taken after arrange and before act, so it reflects the effect of the tested move alone.
        const ButtonState before = StateOf(assistant);
        c.act(*assistant);
        EXPECT_EQ(Current(assistant), QLatin1String(c.page)) << c.name;
        QStringList stack;
        for (auto* page : assistant->visitedSubViews())
            stack += page->objectName();
        EXPECT_EQ(stack, c.backStack) << c.name;
        // The case is picked by the start of its name, so renaming it means changing this prefix
        // as well. The comparison does not suit the others: the refused target also keeps its
        // page, but its stack grows from empty to {one}, and the last two cases change the page.
        if (std::string_view(c.name).starts_with("a page refusing")) {
            EXPECT_TRUE(StateOf(assistant) == before) << c.name;
        }
        assistant->close();
    }
}

TEST_F(AssistantTest, ButtonsFollowThePageAndTheAllowFlag)
{
    auto assistant = OpenTestAssistant();
    SaveScreenshot(assistant->window(), "AssistantWindowController");
    // The label is set while page one is showing and has to wait: it appears once page three is
    // reached.
    assistant->setDoneButtonLabel(QStringLiteral("Done"));
    EXPECT_EQ(assistant->subViewNameTextField()->text(), "one");
    EXPECT_TRUE(assistant->continueButton()->isEnabled());
    EXPECT_FALSE(assistant->goBackButton()->isEnabled()); // no way back from the first page

    // The flag overrules the page: Continue was enabled a moment ago and is now off, although page
    // one still has a next page.
    assistant->setAllowActiveButtons(false);
    EXPECT_FALSE(assistant->continueButton()->isEnabled());
    EXPECT_FALSE(assistant->goBackButton()->isEnabled());
    // The flag blocks the buttons, not the move. The assistant goes on to page two, and arriving
    // there must not switch the buttons back on.
    assistant->goToNextSubView();
    EXPECT_FALSE(assistant->continueButton()->isEnabled());
    EXPECT_FALSE(assistant->goBackButton()->isEnabled());
    // Allowing the buttons again works out their state for the page now showing. On two both are
    // enabled, since there is a page after it and one lies on the stack.
    assistant->setAllowActiveButtons(true);
    EXPECT_TRUE(assistant->continueButton()->isEnabled());
    EXPECT_TRUE(assistant->goBackButton()->isEnabled());

    assistant->goToNextSubView();
    EXPECT_TRUE(assistant->continueButtonIsDone());
    EXPECT_EQ(assistant->continueButton()->text(), "Done");
}

TEST_F(AssistantTest, TwoQuickContinueClicksMoveTwoPages)
{
    auto assistant = OpenTestAssistant();
    // Long enough for both clicks to arrive before the first delayed step runs. Each click must
    // keep its own step; if the second replaced the first, the assistant would stop on two.
    assistant->setContinueDelayMilliseconds(100);
    QTest::mouseClick(assistant->continueButton(), Qt::LeftButton);
    QTest::mouseClick(assistant->continueButton(), Qt::LeftButton);
    EXPECT_EQ(Current(assistant), "one"); // both wait for their delay
    EXPECT_TRUE(WaitUntil([&] { return Current(assistant) == "three"; }, 3000));
    // The second step has to count as a move from two to three. Had it been handled as Done,
    // "terminate:" would be recorded here.
    EXPECT_TRUE(quit.calls.isEmpty());
}

TEST_F(AssistantTest, LastPageKeysAndDone)
{
    auto assistant = OpenTestAssistant();
    // A jump with direction 0 pushes nothing, so the one stack entry counted below can come just
    // from the key press.
    assistant->switchToSubView(assistant->page("three"), 0);
    PageCalls().clear();
    QTest::keyClick(assistant->window(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Current(assistant), "three");
    EXPECT_EQ(assistant->visitedSubViews().size(), 1); // the push stays
    EXPECT_TRUE(PageCalls().contains("three:key"));

    // Three has no next page, so Continue takes the Done path and asks the application to quit.
    // The recording target ignores that, which leaves the window open for the keys that follow.
    Continue(assistant);
    EXPECT_EQ(quit.calls, QStringList({"terminate:"}));

    QTest::keyClick(assistant->window(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Current(assistant), "three"); // three was pushed on itself
    // Three is the sole page this test has ever left forward, so no step back can lead anywhere
    // else.
    QTest::keyClick(assistant->window(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Current(assistant), "three");
}

TEST_F(AssistantTest, SharedData)
{
    auto assistant = OpenTestAssistant();
    // An empty key is refused even though there is a value to store.
    EXPECT_FALSE(assistant->addItemToSharedData(QStringLiteral("x"), QString()));
    EXPECT_TRUE(assistant->addItemToSharedData(QStringLiteral("Ada"), QStringLiteral("name")));
    EXPECT_EQ(assistant->getItemFromSharedDataForKey(QStringLiteral("name")), QVariant(QStringLiteral("Ada")));
    // Storing an invalid QVariant under an existing key counts as success and removes the entry,
    // rather than keeping an empty value.
    EXPECT_TRUE(assistant->addItemToSharedData(QVariant(), QStringLiteral("name")));
    EXPECT_FALSE(assistant->getSharedGlobalData().contains(QStringLiteral("name")));
}

TEST_F(AssistantTest, PowerNoticesReachThePage)
{
    auto assistant = OpenTestAssistant();
    assistant->setPoweredOnDelayMilliseconds(5);
    // One open assistant means exactly one registration; a second would deliver each notice twice.
    ASSERT_EQ(power.handlers.size(), 1u);
    power.notify(true);
    // The sleep notice arrives within the call, with no event loop in between. The filter is there
    // because the log also holds other entries for the page.
    EXPECT_EQ(PageCalls().filter("Sleep"), QStringList({"one:willSleep"}));
    power.notify(false);
    // No events are processed between the notice and this check, so a delayed call cannot have run
    // yet, however short the delay.
    EXPECT_FALSE(PageCalls().contains("one:poweredOn")); // after the delay
    EXPECT_TRUE(WaitUntil([] { return PageCalls().contains("one:poweredOn"); }, 3000));

    assistant->close();
    assistant.reset();
    // Closing alone is not what is tested: the test's reference and the shared controllers are
    // released and pending events run. The handler must be gone by then, or a later notice would
    // reach a destroyed assistant.
    KorvaneWindowController::releaseAllControllers();
    QCoreApplication::processEvents();
    EXPECT_TRUE(power.handlers.empty());
}

TEST_F(AssistantTest, TabFollowsReadingOrderAndLoops)
{
    auto assistant = OpenTestAssistant();
    QWidget* window = assistant->window();
    window->activateWindow();
    // Keyboard focus needs an active window. Without one focusWidget() may be null and the key
    // clicks below would have no target, so the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* left = window->findChild<QLineEdit*>("left");
    left->setFocus();
    QStringList visited;
    // Four presses for three fields, so the last two show the wrap from below to left and on to
    // right. The target is fetched anew on each round because the focus has moved.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited += QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, QStringList({"right", "below", "left", "right"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "left");

    // The two fields share the same y, so x decides: 10 comes before 220, which gives a negative
    // result. The Continue button is not a child of page one, and comparing it with a field throws
    // instead of inventing an order.
    EXPECT_LT(CompareViews(left, window->findChild<QLineEdit*>("right")), 0);
    EXPECT_THROW(CompareViews(left, assistant->continueButton()), std::logic_error);
}

// ---- the quick tour ----

TEST_F(AssistantTest, TourPagesTitlesAndRestartButton)
{
    auto tour = OpenTour();
    ASSERT_TRUE(tour);
    // The rows are in tour order, because the loop reaches each page by pressing Continue on the
    // one before. The introduction alone has no restart button, as there is nothing to go back to.
    const struct {
        const char* page;
        const char* key;
        bool restart;
    } pages[] = {{"introduction", "kQuickTourPanel_IntroductionKey", false},
                 {"quickEdit", "kQuickTourPanel_QuickEditKey", true},
                 {"artwork", "kQuickTourPanel_ArtworkKey", true},
                 {"cataloging", "kQuickTourPanel_CatalogCreatorKey", true},
                 {"filenames", "kQuickTourPanel_FilenamesKey", true},
                 {"organizer", "kQuickTourPanel_OrganizerKey", true},
                 {"scrubber", "kQuickTourPanel_ScrubberKey", true},
                 {"conclusion", "kQuickTourPanel_ConclusionKey", true}};
    for (const auto& p : pages) {
        EXPECT_EQ(Current(tour), QLatin1String(p.page));
        // The comparison below shows just that title and lookup agree; this check makes sure that
        // the string exists.
        EXPECT_TRUE(HasLocalizedString(QLatin1String(p.key))) << p.key;
        EXPECT_EQ(tour->subViewNameTextField()->text(), LocalizedString(p.key));
        EXPECT_EQ(tour->restartButton()->isVisible(), p.restart) << p.page;
        SaveScreenshot(tour->window(), QStringLiteral("QuickTourAssistant-%1").arg(QLatin1String(p.page)));
        // Continue on the conclusion would close the window, and the restart check below needs it
        // open.
        if (QLatin1String(p.page) != QLatin1String("conclusion"))
            Continue(tour);
    }
    EXPECT_FALSE(tour->continueButtonIsDone()); // the conclusion has a page after it

    // Restart from the conclusion: back to the introduction, the window still open.
    QTest::mouseClick(static_cast<QPushButton*>(tour->restartButton()), Qt::LeftButton);
    EXPECT_EQ(Current(tour), "introduction");
    EXPECT_TRUE(tour->window()->isVisible());
    EXPECT_FALSE(tour->restartButton()->isVisible());
}

TEST_F(AssistantTest, TourButtonsCallTheirOpeners)
{
    AssistantDocuments documents;
    DocumentOpener::setSharedDocumentOpener(&documents);
    auto tour = OpenTour();
    // Each row lists the complete calls in order. The artwork search, for instance, is loaded and
    // shown before it gets its search text and type, and the search starts last.
    const struct {
        const char* page;
        const char* button;
        QStringList calls;
    } cases[] = {
        {"quickEdit", "openQuickEditWindowButton", {"newDocument"}},
        {"artwork",
         "openArtworkSearchWindowButton",
         {"ArtworkSearchWindowController:load", "ArtworkSearchWindowController:show",
          "ArtworkSearchWindowController:setSearchString:" + QString::fromUtf8(kQuickTourSampleArtist),
          "ArtworkSearchWindowController:setSearchType:1", "ArtworkSearchWindowController:startButtonClicked"}},
        {"artwork",
         "openArtworkFoldersAndMoreWindowButton",
         {"ArtworkFoldersIconsAndMoreWindowController:load", "ArtworkFoldersIconsAndMoreWindowController:show"}},
        {"cataloging",
         "openCatalogCreatorButton",
         {"CatalogCreatorWindowController:load", "CatalogCreatorWindowController:show"}},
        {"filenames",
         "openFileRenamerToolWindowButton",
         {"FileRenamerWindowController:load", "FileRenamerWindowController:show"}},
        {"filenames",
         "openConvertFilenamesToolWindowButton",
         {"ConvertFilenamesToDataWindowController:load", "ConvertFilenamesToDataWindowController:show"}},
        {"organizer",
         "openOrganizerButton",
         {"OrganizerWindowController:load", "OrganizerWindowController:show"}},
        {"scrubber", "openMediaListButton", {"MediaListWindowController:load", "MediaListWindowController:show"}},
    };
    for (const auto& c : cases) {
        tour->switchToSubView(tour->subViewNamed(QLatin1String(c.page)), 0);
        // Cleared after the jump, so whatever opening the tour or switching pages wrote does not
        // count towards the button.
        WindowCalls().clear();
        auto* button = tour->getCurrentSubPanel()->findChild<QPushButton*>(QLatin1String(c.button));
        ASSERT_TRUE(button) << c.button;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(WindowCalls(), c.calls) << c.page << " " << c.button;
    }

    // The home page link opens in the browser; without a link the button is hidden.
    auto* link = tour->subViewNamed("conclusion")->findChild<QPushButton*>("goToURLButton");
    ASSERT_TRUE(link);
    // The conclusion is not the current page here, so isVisible() would be false either way.
    // isVisibleTo() asks whether the button would show along with its page.
    EXPECT_EQ(link->isVisibleTo(tour->subViewNamed("conclusion")), !QuickTourAssistant::homepageURL().isEmpty());
    // The button carries its address in this property. Setting it makes the result independent of
    // whether a home page is configured, and calling the handler directly works even if the button
    // is hidden.
    link->setProperty("alternateTitle", QStringLiteral("https://korvane.example/"));
    static_cast<QuickTourSubViewConclusion*>(tour->subViewNamed("conclusion"))->goToURLButtonClicked(link);
    EXPECT_EQ(workspace.openedURLs, QList<QUrl>({QUrl("https://korvane.example/")}));
}

TEST_F(AssistantTest, TourEnds)
{
    // Skipping the tour on the introduction closes it.
    {
        auto tour = OpenTour();
        // This choice changes what Continue does on the introduction: it closes the window instead
        // of moving on to quickEdit.
        tour->window()->findChild<QRadioButton*>("optionSkipTour")->setChecked(true);
        Continue(tour);
        EXPECT_FALSE(tour->window()->isVisible());
    }
    // Continue on the conclusion closes it through its forward move, never through Done.
    {
        auto tour = OpenTour();
        tour->switchToSubView(tour->subViewNamed("conclusion"), 0);
        EXPECT_TRUE(tour->allowQuitWithoutIntervention());
        Continue(tour);
        EXPECT_FALSE(tour->window()->isVisible());
    }
    // The quit record is not cleared between the two blocks, so this covers both ways of ending
    // the tour.
    EXPECT_TRUE(quit.calls.isEmpty());
}

TEST_F(AssistantTest, ClosingOnTheFirstRunOpensTheDashboard)
{
    for (const bool firstRun : {true, false}) {
        // Reset before the key is changed and the tour opened, so that the second pass does not
        // inherit the first one's answer. A missing key means a first run, and a stored true means
        // a later one.
        ResetFirstRunOfApplicationForTesting();
        if (firstRun)
            NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kHasLaunchedBeforeKey));
        else
            NSUserDefaultsExtensions::setBool(true, QString::fromLatin1(kHasLaunchedBeforeKey));
        auto tour = OpenTour();
        // Cleared after opening, so the dashboard entry can come from closing alone.
        WindowCalls().clear();
        tour->close();
        EXPECT_EQ(WindowCalls().contains("DashboardWindowController:show"), firstRun) << firstRun;
    }
}

// On a screen smaller than the tour, each page keeps the window inside it.
TEST_F(AssistantTest, PagesKeepTheTourOnASmallScreen)
{
    // Sets the screen in its constructor and restores it in its destructor, so the override also
    // ends when an ASSERT leaves the test early.
    struct SmallScreen {
        SmallScreen() { NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 640, 400)}); }
        ~SmallScreen() { NSScreenExtensions::setScreenFramesForTesting(std::nullopt); }
    } screen;
    auto tour = OpenTour();
    ASSERT_TRUE(tour);
    QCoreApplication::processEvents();
    QStringList pages;
    // The loop ends when the window closes, a page comes round again or a page names no next one.
    // The repeat check keeps a circular chain from running forever.
    while (tour->window()->isVisible() && !pages.contains(Current(tour)) &&
           tour->getCurrentSubPanel()->getNextSubView()) {
        pages << Current(tour);
        // The frame includes the window's decoration, so the title bar and borders have to fit on
        // the screen too.
        const QRect frame = tour->window()->frameGeometry();
        EXPECT_TRUE(QRect(0, 0, 640, 400).contains(frame))
            << Current(tour).toStdString() << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height();
        tour->goToNextSubView();
    }
    // Guards against a loop that ends early and passes after checking hardly any pages.
    EXPECT_GE(pages.size(), 7);
}

TEST_F(AssistantTest, SlideInAnimation)
{
    // Has to be set before the tour opens, since here the slide starts by itself. Zero removes the
    // wait before it, and 1 makes the steps follow quickly.
    QuickTourAssistant::setAnimationTimingForTesting(0, 1);
    auto tour = OpenTour();
    const int startY = tour->sideGraphic()->y();
    // Both conditions are needed: the frame count alone could be reached while a further step is
    // still due, and the exact count is checked next.
    EXPECT_TRUE(WaitUntil([&] { return tour->animationFrameCount() >= 26 && !tour->isAnimating(); }, 5000));
    EXPECT_EQ(tour->animationFrameCount(), 26);
    EXPECT_DOUBLE_EQ(tour->sideGraphicOffset(), 331.5);
    // The offset is kept as a fraction, while a widget's position is a whole number. The graphic
    // moves up, so y shrinks, and 26 steps adding up to 331.5 show as 332 pixels.
    EXPECT_EQ(startY - tour->sideGraphic()->y(), 332); // 331.5 rounded
    SaveScreenshot(tour->window(), "QuickTourAssistant");

    // Closing during the slide stops it: no step runs after the window has closed.
    QuickTourAssistant::setAnimationTimingForTesting(100000, 1);
    auto second = OpenTour();
    second->startAnimation();
    // At least two steps have to run first, so that the close really interrupts a slide in
    // progress.
    EXPECT_TRUE(WaitUntil([&] { return second->animationFrameCount() >= 2; }, 3000));
    second->close();
    const int steps = second->animationFrameCount();
    EXPECT_FALSE(second->isAnimating());
    // Gives a leftover step time to run; with so short a step time, one that survived the close
    // would raise the count.
    QTest::qWait(20);
    EXPECT_EQ(second->animationFrameCount(), steps);
}

} // namespace
