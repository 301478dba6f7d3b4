// The About box: one window at a time, its update check, the new-version question and the help file.
#include "ShellTestSupport.h"

#include "desktop/AboutBoxWindowController.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ProgressIndicator.h"
#include "support/LoopbackHTTPSServer.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <gmock/gmock.h>

#include <cerrno>

using namespace korvane::test;

namespace
{

// The list is a function-local static because a Qt message handler is a plain function that can
// carry no state of its own. RecordMessage appends here, and a test empties the list before it
// installs the handler.
QStringList& SystemLogLines()
{
    static QStringList lines;
    return lines;
}

// Keeps only the message text and drops its type and context, so a test compares against the bare
// words the program logged.
void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& text) { SystemLogLines() += text; }

class AboutBoxTest : public ShellTest
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    }
    void TearDown() override
    {
        // The box is closed and waited for before the base class tears down, because
        // ShowAboutBoxWindow hands out an existing box and one left open would reach the next test
        // with its old status text.
        if (auto box = AboutBoxWindowController::currentAboutBox())
            box->close();
        WaitUntil([] { return !AboutBoxWindowController::currentAboutBox(); }, 2000);
        ShellTest::TearDown();
    }

    // Runs the box's check against the server's `path` until its status line changes.
    QString CheckAgainst(LoopbackHTTPSServer& server, const char* path)
    {
        return CheckAgainstURL(server.baseURL() + QLatin1String(path));
    }
    // The address travels through the user defaults, where the check looks it up, and not as an
    // argument. The box that is already open is reused, so a test can run several checks in a row
    // and still find the box through currentAboutBox after this returns.
    QString CheckAgainstURL(const QString& url)
    {
        NSUserDefaultsExtensions::setObject(url, QString::fromLatin1(kVersionCheckLocationKey));
        auto box = ShowAboutBoxWindow(nullptr);
        // The placeholder overwrites the result of an earlier check; without it a check that wrote
        // nothing would seem to repeat the previous answer.
        box->statusField()->setText(QStringLiteral("waiting"));
        box->checkForUpdateButtonClicked();
        EXPECT_TRUE(WaitUntil([&] { return !box->productUpdateCheck()->running(); }));
        return box->statusField()->text();
    }

    // Starts without scripted answers; a test that expects a question queues its answer with
    // addAnswer before it starts the check.
    ScriptedPrompter prompter{{}, -1};
};

// With a loopback HTTPS server to ask.
class AboutBoxCheckTest : public AboutBoxTest
{
  protected:
    void SetUp() override
    {
        AboutBoxTest::SetUp();
        QString why;
        // The reason filled in by LoopbackHTTPSIdentity becomes the skip message. Skipping in
        // SetUp keeps the test body from running, while TearDown still runs.
        if (!LoopbackHTTPSIdentity(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(server.listening());
    }
    LoopbackHTTPSServer server;
};

TEST_F(AboutBoxTest, OneBoxAtATimeShowingTheVersion)
{
    auto first = ShowAboutBoxWindow(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, ShowAboutBoxWindow(nullptr));
    // The menu tag and the window name are two further ways to the same box; neither may make a
    // second one, which the comparison with the first pointer shows.
    CreateWindowForTag(8, nullptr); // the menu item
    OpenToolWindowByName(QStringLiteral("AboutBox"), nullptr, QStringList{QStringLiteral("/a")});
    EXPECT_EQ(first, AboutBoxWindowController::currentAboutBox());
    EXPECT_EQ(first->versionField()->text(), QStringLiteral(KORVANE_VERSION));
    EXPECT_TRUE(first->window()->isVisible());
    // No empty progress bar while no check runs.
    EXPECT_FALSE(first->progressIndicator()->isVisible());
    SaveScreenshot(first->window(), QStringLiteral("AboutBoxWindowController"));

    // Only a weak reference is kept from here on. With the strong one still held the controller
    // could not go away, and the wait for expired() below would run out.
    std::weak_ptr<AboutBoxWindowController> gone = first;
    first.reset();
    // The temporary from lock() keeps the controller alive until the whole statement, click
    // included, has finished.
    gone.lock()->window()->findChild<QPushButton*>(QStringLiteral("buttonDone"))->click();
    EXPECT_TRUE(WaitUntil([&] { return gone.expired(); }));
    auto second = ShowAboutBoxWindow(nullptr);
    EXPECT_TRUE(second->window()->isVisible());
}

TEST_F(AboutBoxCheckTest, TheCheckReportsInTheStatusLine)
{
    server.answer(QStringLiteral("/same.txt"), "Version: " KORVANE_VERSION "\n");
    // No answer was set for this path, so the server's 404 ends up as the number in the failure
    // text.
    EXPECT_EQ(CheckAgainst(server, "/missing.txt"), LocalizedString("kUpdateCheckFailedKey").arg(404));
    EXPECT_EQ(CheckAgainst(server, "/same.txt"), LocalizedString("kNoUpdateAvailableKey"));
    EXPECT_TRUE(prompter.questions().isEmpty());
    // The progress bar shows while the check runs, and only then.
    NSUserDefaultsExtensions::setObject(server.baseURL() + QStringLiteral("/same.txt"),
                                        QString::fromLatin1(kVersionCheckLocationKey));
    {
        auto box = ShowAboutBoxWindow(nullptr);
        box->checkForUpdateButtonClicked();
        // The click only starts the check. Its reply needs the event loop, which has not turned
        // yet, so the running state and the visible bar can be looked at here.
        ASSERT_TRUE(box->productUpdateCheck()->running());
        EXPECT_TRUE(box->progressIndicator()->isVisible());
        ASSERT_TRUE(WaitUntil([&] { return !box->productUpdateCheck()->running(); }));
        EXPECT_FALSE(box->progressIndicator()->isVisible());
    }

    // A URL that is not https is never asked: the failure shows at once and the bar stops.
    NSUserDefaultsExtensions::setObject(QStringLiteral("http://127.0.0.1:%1/same.txt").arg(server.port()),
                                        QString::fromLatin1(kVersionCheckLocationKey));
    // The count is taken before the click and compared after the events have been processed, so a
    // request that was merely queued would be noticed too.
    const int requests = int(server.requests.size());
    auto box = ShowAboutBoxWindow(nullptr);
    box->checkForUpdateButtonClicked();
    // The status's number stays, and the cause follows in words.
    EXPECT_EQ(box->statusField()->text(), LocalizedString("kUpdateCheckFailedKey").arg(kFormatErr) + QLatin1Char(' ') +
                                              LocalizedString("kStatusCauseAddressNotValidKey"));
    EXPECT_FALSE(ProgressIndicatorIsAnimating(box->progressIndicator()));
    EXPECT_FALSE(box->progressIndicator()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, int(server.requests.size()));

    // A server that cannot be reached (a port nobody listens on).
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one. Once the socket is closed
    // nobody answers there, and a connection is refused at once instead of timing out.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString unreachable = CheckAgainstURL(QStringLiteral("https://127.0.0.1:%1/same.txt").arg(port));
    // The number in the text is the system's ECONNREFUSED, compared by its symbol because its
    // value differs between platforms.
    EXPECT_TRUE(unreachable.startsWith(LocalizedString("kUpdateCheckFailedKey").arg(ECONNREFUSED))) << unreachable;
    EXPECT_TRUE(unreachable.endsWith(QLatin1Char(' ') + LocalizedString("kStatusCauseServerUnreachableKey")))
        << unreachable;
    // A name that does not resolve: the same words.
    const QString unresolved = CheckAgainstURL(QStringLiteral("https://nonexistent.invalid/same.txt"));
    // Only the ending is compared, so this check leaves open which number stands in front of the
    // words. The .invalid domain is reserved and never resolves.
    EXPECT_TRUE(unresolved.endsWith(QLatin1Char(' ') + LocalizedString("kStatusCauseServerUnreachableKey")))
        << unresolved;
}

TEST_F(AboutBoxCheckTest, ANewerVersionIsOfferedWithItsLinks)
{
    // The %d in the further information must arrive in the question unchanged, which shows that
    // the server's text is not used as a format string.
    server.answer(QStringLiteral("/newer.txt"), "Version: 9.1.0\nDownload URL: https://example.org/get\n"
                                                "Info URL: https://example.org/info\nFurther Info: Fixes %d cases\n");
    server.answer(QStringLiteral("/local.txt"), "Version: 9.1.0\nDownload URL: file:///etc/passwd\n"
                                                "Info URL: https://example.org/info\n");
    // Answer 1 opens the download address, 0 the information address and -1 nothing. The last case
    // also answers 1, but its download address is a file: URL, so nothing is opened.
    const struct {
        const char* path;
        int answer;
        QStringList opened;
    } cases[] = {
        {"/newer.txt", 1, {"https://example.org/get"}},
        {"/newer.txt", 0, {"https://example.org/info"}},
        {"/newer.txt", -1, {}},
        {"/local.txt", 1, {}},
    };
    for (const auto& c : cases) {
        workspace.openedURLs.clear();
        // The answer has to be queued first, since the question is asked while CheckAgainst is
        // still waiting for the check.
        prompter.addAnswer(c.answer);
        const int asked = int(prompter.questions().size());
        CheckAgainst(server, c.path);
        // Exactly one more question than before; otherwise last() below would return the question
        // of the previous case.
        ASSERT_EQ(asked + 1, prompter.questions().size()) << c.path;
        const auto& question = prompter.questions().last();
        EXPECT_EQ(question.title, LocalizedString("kNewVersionAvailableKey").arg(QStringLiteral("9.1.0")));
        // A check started from the box attaches its question to the box's window, unlike the call
        // without a window in the next test.
        EXPECT_EQ(question.window, AboutBoxWindowController::currentAboutBox()->window());
        EXPECT_EQ(question.defaultButton, LocalizedString("kDownloadButtonTitle"));
        if (QLatin1String(c.path) == QLatin1String("/newer.txt")) {
            EXPECT_THAT(question.text.toStdString(), testing::HasSubstr("Fixes %d cases"));
        }
        QStringList opened;
        for (const QUrl& url : workspace.openedURLs)
            opened += url.toString();
        EXPECT_EQ(opened, c.opened) << c.path << " answer " << c.answer;
    }
}

TEST_F(AboutBoxTest, WithoutAWindowTheQuestionIsAskedAndActedOnAtOnce)
{
    // Without a response the result is -2, which cannot be mistaken for one of the answers 1, 0
    // and -1.
    EXPECT_EQ(-2, PresentProductUpdateResponse(nullptr, nullptr, nullptr, {}));
    // This reply names a version and a download address but no information address and no further
    // text, so answer 0 has nothing to open and the question's text is empty.
    auto response = ProductUpdateCheckResponse::responseWithBody("Version: 9.0\nDownload URL: https://example.org/get\n",
                                                                 QStringLiteral("https://example.org/v.txt"),
                                                                 QStringLiteral(KORVANE_VERSION));
    prompter.addAnswer(0); // more information, which this reply has not
    EXPECT_EQ(0, PresentProductUpdateResponse(nullptr, response, nullptr, {}));
    EXPECT_TRUE(workspace.openedURLs.isEmpty());
    prompter.addAnswer(1);
    EXPECT_EQ(1, PresentProductUpdateResponse(nullptr, response, nullptr, {}));
    ASSERT_EQ(1, workspace.openedURLs.size());
    EXPECT_EQ(prompter.questions().last().window, nullptr);
    EXPECT_EQ(prompter.questions().last().text, QString(QLatin1String("")));
}

TEST_F(AboutBoxTest, LinkButtonsOpenOnlyWebAddressesAndAMissingGuideIsLogged)
{
    auto box = ShowAboutBoxWindow(nullptr);
    QPushButton link;
    // goToURLButtonClicked takes the address from the button's alternateTitle property. Of these
    // three only the https one may be opened, hence the single entry expected below.
    for (const char* url : {"not a url", "file:///etc/passwd", "https://example.org/korvane"}) {
        link.setProperty("alternateTitle", QString::fromLatin1(url));
        box->goToURLButtonClicked(&link);
    }
    ASSERT_EQ(1, workspace.openedURLs.size());
    EXPECT_EQ(workspace.openedURLs[0], QUrl(QStringLiteral("https://example.org/korvane")));

    SystemLogLines().clear();
    // The handler is process-wide, so the previous one is put back before the expectations run and
    // their own messages are not recorded.
    const QtMessageHandler previous = qInstallMessageHandler(RecordMessage);
    // The override points to a file that does not exist. An empty string removes it again, which
    // the last expectation needs to see the ordinary lookup.
    SetHelpFilePathForTesting(QDir(PrivateRoot()).filePath(QStringLiteral("missing.html")));
    ShowHelpFile();
    SetHelpFilePathForTesting(QString());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(SystemLogLines().contains(QStringLiteral("failed to find the help file for this localization!")));
    EXPECT_TRUE(workspace.openedFiles.isEmpty());
    // The guide of the source tree is found while the program is not installed.
    EXPECT_TRUE(HelpFilePath().endsWith(QLatin1String("/docs/UserGuide.html"))) << HelpFilePath();
}

} // namespace
