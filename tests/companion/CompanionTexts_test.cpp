// The companion's own string table: its About box and new-version question name the companion and
// show texts (with their numbers), and its help opens the companion's guide, not the main
// program's.
#include "companion/AppDelegate.h"
#include "desktop/AboutBoxWindowController.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/ProductUpdateCheck.h"
#include "desktop/ProductUpdateCheckResponse.h"
#include "desktop/Workspace.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using namespace korvane::test;

namespace
{

// Puts a recording workspace in place of the shared one, so that a test can read from openedFiles
// what would have been opened. googletest builds a new fixture for each test, so the list starts
// empty.
class CompanionTextsTest : public ::testing::Test
{
  protected:
    void SetUp() override { Workspace::setSharedWorkspace(&workspace); }
    void TearDown() override
    {
        // The box is found through a static accessor and does not belong to the fixture, so one
        // left open would still be there for the next test.
        if (auto box = AboutBoxWindowController::currentAboutBox())
            box->close();
        // Closing may take effect only later; the wait lets the box go before the workspace is
        // withdrawn.
        WaitUntil([] { return !AboutBoxWindowController::currentAboutBox(); }, 2000);
        // Defaults are not part of the fixture: an address stored by one test would otherwise
        // reach the next.
        NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(kVersionCheckLocationKey));
        // The workspace is a member and is destroyed with the fixture, so the shared pointer must
        // be cleared first.
        Workspace::setSharedWorkspace(nullptr);
    }

    RecordingWorkspace workspace;
    ScriptedPrompter prompter{{}, -1};
};

TEST_F(CompanionTextsTest, EveryTextTheCompanionShowsIsInItsTable)
{
    for (const char* key :
         {"kApplicationNameKey", "kAboutBoxTitleKey", "kAboutBoxInfoKey", "kHelpFileNameKey", "kUpdateCheckFailedKey",
          "kNoUpdateAvailableKey", "kNewVersionAvailableKey", "kDownloadButtonTitle", "kMoreInformationButtonTitle",
          "kCancelKey", "kStandardGenreSeparatorKey", "kCustomGenreSeparatorKey"})
        EXPECT_TRUE(HasLocalizedString(QString::fromLatin1(key))) << key;
    // The keys come from the function itself, so a cause added to its list is checked here without
    // a change to the test.
    for (const char* key : StatusCauseKeys())
        EXPECT_TRUE(HasLocalizedString(QString::fromLatin1(key))) << key;
    // The texts that take a number or a version keep it.
    EXPECT_TRUE(LocalizedString("kUpdateCheckFailedKey").arg(404).contains(QLatin1String("404")));
    // QString::arg fills a place marker such as %1; a text that has lost its marker comes back
    // without the version and fails here.
    EXPECT_TRUE(LocalizedString("kNewVersionAvailableKey").arg(QStringLiteral("9.1")).contains(QLatin1String("9.1")));
}

TEST_F(CompanionTextsTest, TheAboutBoxNamesTheCompanionAndShowsTheCheckFailureWithItsStatus)
{
    AppDelegate delegate;
    delegate.createWindow(AppDelegate::kAboutBoxTag);
    auto box = AboutBoxWindowController::currentAboutBox();
    ASSERT_TRUE(box);
    const QString name = LocalizedString("kApplicationNameKey");
    // The one fixed name in this test. The comparisons with LocalizedString take their expected
    // value from the same table and would accept a wrong name there.
    EXPECT_EQ(QStringLiteral("Larkspin"), name);
    EXPECT_EQ(LocalizedString("kAboutBoxTitleKey").arg(name), box->window()->windowTitle());
    EXPECT_FALSE(box->window()->windowTitle().contains(QLatin1String("Korvane")));
    EXPECT_EQ(name, box->outlet<QLabel>("textFieldName")->text());

    // A check that cannot be sent (not https) reports at once, with its status and its cause.
    NSUserDefaultsExtensions::setObject(QStringLiteral("http://127.0.0.1:9/version.txt"),
                                        QString::fromLatin1(kVersionCheckLocationKey));
    // The refusal is complete when the click returns, so the status is read on the next line
    // without waiting.
    box->checkForUpdateButtonClicked();
    const QString status = box->statusField()->text();
    EXPECT_EQ(LocalizedString("kUpdateCheckFailedKey").arg(kFormatErr) + QLatin1Char(' ') +
                  LocalizedString("kStatusCauseAddressNotValidKey"),
              status);
    // The table's keys begin with "k". If a key were shown for a missing text, both sides of the
    // comparison above could agree on it, and this check would still catch it.
    EXPECT_FALSE(status.startsWith(QLatin1Char('k'))) << status;
    EXPECT_TRUE(status.contains(QString::number(kFormatErr))) << status;
    SaveScreenshot(box->window(), QStringLiteral("LarkspinAboutBox"));

    // A server whose name does not resolve: the cause in the companion's words.
    NSUserDefaultsExtensions::setObject(QStringLiteral("https://nonexistent.invalid/version.txt"),
                                        QString::fromLatin1(kVersionCheckLocationKey));
    // The same box is used again, so the new address has to be read from the defaults at the
    // click.
    box->checkForUpdateButtonClicked();
    // The wait below goes through this pointer, so the test must stop here if it is null.
    ASSERT_TRUE(box->productUpdateCheck());
    // The name lookup needs time, so the status is read only once the check has stopped. The
    // domain .invalid is reserved and never resolves.
    EXPECT_TRUE(WaitUntil([&] { return !box->productUpdateCheck()->running(); }));
    const QString unresolved = box->statusField()->text();
    // Only the cause at the end is compared; the number before it is left open.
    EXPECT_TRUE(unresolved.endsWith(QLatin1Char(' ') + LocalizedString("kStatusCauseServerUnreachableKey")))
        << unresolved;

    // Its guide button opens the companion's guide.
    box->outlet<QPushButton>("buttonUserGuide")->click();
    // Stops the test unless exactly one file was opened, as the next line reads the first entry.
    ASSERT_EQ(1, workspace.openedFiles.size());
    EXPECT_EQ(LocalizedString("kHelpFileNameKey"), QFileInfo(workspace.openedFiles[0]).fileName());
}

TEST_F(CompanionTextsTest, TheNewVersionQuestionNamesTheCompanion)
{
    AppDelegate delegate;
    // The body offers 9.1.0 against the 1.0 in the last argument, which makes the response a new
    // version.
    auto response = ProductUpdateCheckResponse::responseWithBody(
        "Version: 9.1.0\nDownload URL: https://example.org/get\n", QStringLiteral("https://example.org/v.txt"),
        QStringLiteral("1.0"));
    ASSERT_TRUE(response && response->isNewVersionAvailable());
    // The finished response is handed straight to the delegate, so no network is needed, and the
    // question has been asked when the call returns.
    delegate.productUpdateCheckComplete(0, response);
    ASSERT_EQ(1, prompter.questions().size());
    const auto& question = prompter.questions().constFirst();
    EXPECT_EQ(LocalizedString("kNewVersionAvailableKey").arg(QStringLiteral("9.1.0")), question.title);
    EXPECT_TRUE(question.title.startsWith(QLatin1String("Larkspin"))) << question.title;
    EXPECT_TRUE(question.title.contains(QLatin1String("9.1.0"))) << question.title;
    // The body gives only a version and a download address, and all three buttons are expected all
    // the same.
    EXPECT_EQ(LocalizedString("kDownloadButtonTitle"), question.defaultButton);
    EXPECT_EQ(LocalizedString("kMoreInformationButtonTitle"), question.alternateButton);
    EXPECT_EQ(LocalizedString("kCancelKey"), question.otherButton);
    for (const QString& text : {question.defaultButton, question.alternateButton, question.otherButton})
        EXPECT_FALSE(text.startsWith(QLatin1Char('k'))) << text;
}

TEST_F(CompanionTextsTest, HelpOpensTheCompanionsGuide)
{
    AppDelegate delegate;
    delegate.showHelpFile();
    ASSERT_EQ(1, workspace.openedFiles.size());
    const QString opened = workspace.openedFiles[0];
    EXPECT_EQ(QStringLiteral("LarkspinGuide.html"), QFileInfo(opened).fileName());
    // Guards against both programs sharing one guide name, which the fixed name above would not
    // show.
    EXPECT_NE(QFileInfo(HelpFilePath()).fileName(), QFileInfo(opened).fileName());
    // The workspace only records the path, so the guide's presence on the disk is checked
    // separately.
    EXPECT_TRUE(QFileInfo::exists(opened)) << opened;
}

} // namespace
