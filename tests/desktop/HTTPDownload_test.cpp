// The update check and the file download against an HTTPS server on 127.0.0.1.
#include "desktop/InternetFileDownload.h"
#include "desktop/ProductUpdateCheck.h"
#include "desktop/ProgressIndicator.h"
#include "engine/UserDefaults.h"
#include "support/GuiHarness.h"
#include "support/LoopbackHTTPSServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <vector>

using korvane::test::LoopbackHTTPSServer;
using korvane::test::WaitUntil;

namespace
{

// Runs the update check and the file download against a local HTTPS server and inspects what their
// delegates were told. A typical test scripts an answer for one path, starts a request with a
// recording delegate and the fixture's progress bar, then lets WaitUntil run the event loop until
// a call is recorded. Status 0 means success, HTTP codes such as 404 and 401 arrive unchanged, and
// the k...Err values mark requests that ended in another way. Where nothing more may arrive, a
// fixed wait gives a late call or request the time to show itself. Delegates are declared before
// the objects that point to them, so they are destroyed after them.
void Settle(int ms = 150)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Stores every completion instead of asserting inside the callback. Tests can then compare the
// number of calls as well, so a request that reported its end twice would be noticed.
struct CheckDelegate : ProductUpdateCheckDelegateProtocol {
    struct Call {
        int32_t status;
        // Null whenever the check ended without a usable reply, for example after a 404, a stop or
        // a restart.
        std::shared_ptr<ProductUpdateCheckResponse> response;
    };
    std::vector<Call> calls;
    void productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response) override
    {
        calls.push_back({status, std::move(response)});
    }
};

// Keeps completions and progress reports in separate lists. The sender pointer is ignored because
// each delegate in these tests watches a single download.
struct DownloadDelegate : InternetFileDownloadDelegateProtocol {
    struct Call {
        int32_t status;
        // A copy, because the callback only lends its response by reference and the tests read it
        // after the callback has returned.
        InternetFileDownloadResponse response;
    };
    std::vector<Call> calls;
    // Pairs of bytes received so far and expected total, in order of arrival.
    std::vector<std::pair<int64_t, int64_t>> progress;
    void internetFileDownloadProgress(InternetFileDownload*, int64_t soFar, int64_t total) override
    {
        progress.emplace_back(soFar, total);
    }
    void internetFileDownloadComplete(InternetFileDownload*, int32_t status,
                                      const InternetFileDownloadResponse& response) override
    {
        calls.push_back({status, response});
    }
};

// Three prefixed lines, then a detail text that runs to the end of the body: its first line
// follows the prefix and "The last line" belongs to it too. There is no final newline, so the end
// of the data has to close the last value.
const QByteArray kTextReply = "Version: 2.1.3\nDownload URL: https://example.org/get\nInfo URL: https://example.org/info\n"
                              "Further Info: Fixes\nThe last line";

// Carries other values than the text reply (2.2 against 2.1.3, other URLs), so a result shows
// which reply it was read from. The raw string opens directly with the XML declaration, which one
// case below expects back as a version string.
const QByteArray kPlistReply = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>kProductUpdate_VersionKey</key><string>2.2</string>
<key>kProductUpdate_DownloadURLKey</key><string>https://example.org/plist-get</string>
<key>kProductUpdate_InfoURLKey</key><string>https://example.org/plist-info</string>
<key>kProductUpdate_DetailInfoArrayKey</key><array><string>One</string><string>Two</string></array>
</dict></plist>
)";

// Googletest builds a new fixture object for each test, so every test has its own server, request
// log and progress bar.
class HTTPDownloadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QString why;
        // Without a certificate identity the HTTPS server cannot be used, so the test is skipped
        // with the reason given rather than failed. Skipping in SetUp also keeps the test body
        // from running.
        if (!korvane::test::LoopbackHTTPSIdentity(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(server.listening());
        // The version that replies are measured against: 2.1.3 and 2.2 count as newer than 2.0.
        // The setting is process-wide, so it is made again before each test.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    }

    // Runs a check of `path` to its end and returns the one delegate call.
    CheckDelegate::Call check(const QString& path)
    {
        CheckDelegate delegate;
        auto update = ProductUpdateCheck::initWithTargetURLString(server.baseURL() + path, &delegate, &bar);
        // These are EXPECT checks because the ASSERT macros return without a value and so cannot
        // be used in a function that returns one.
        EXPECT_EQ(update->start(), 0);
        // The event loop has not run since start, so the request must still be pending and the bar
        // must already show activity.
        EXPECT_TRUE(update->running());
        EXPECT_TRUE(ProgressIndicatorIsAnimating(&bar));
        EXPECT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
        // Checked as soon as the delegate call is seen: the request is no longer running and the
        // bar has stopped by then.
        EXPECT_FALSE(update->running());
        EXPECT_FALSE(ProgressIndicatorIsAnimating(&bar));
        EXPECT_EQ(delegate.calls.size(), 1u);
        // A failed EXPECT does not leave the function, and front() on an empty vector is
        // undefined. The substitute has status 1, which the callers' checks for 0 or 404 reject.
        return delegate.calls.empty() ? CheckDelegate::Call{1, nullptr} : delegate.calls.front();
    }

    // Answers by path and logs the requests and authorization headers it receives.
    LoopbackHTTPSServer server;
    QProgressBar bar;
};

// The reply is read as a property list when the path ends in ".plist" in lower case and the body
// really is one; otherwise it is read line by line. "/text-named.plist" covers the fallback for a
// body of plain text, and "/capitals.PLIST" shows that the suffix is compared with case.
TEST_F(HTTPDownloadTest, RepliesAreReadAsPropertyListsOrTextLines)
{
    QByteArray crlf = kTextReply;
    // The expected values for this body are the same as for the plain one, so no carriage return
    // may remain in a value, not even between the two detail lines.
    crlf.replace("\n", "\r\n");
    struct Case {
        const char* path;
        QByteArray body;
        QString version, download, info, detail;
        bool newer;
        bool plist;
    };
    // The length passed to left() is the index of the first newline, so the newline itself is left
    // out. Read as text, the property list has no version prefix on this line, and the whole line
    // becomes the version.
    const QString firstPlistLine = QString::fromLatin1(kPlistReply.left(kPlistReply.indexOf('\n')));
    const Case cases[] = {
        {"/update.plist", kPlistReply, "2.2", "https://example.org/plist-get", "https://example.org/plist-info",
         "One\nTwo\n", true, true},
        {"/update.txt", kTextReply, "2.1.3", "https://example.org/get", "https://example.org/info",
         "Fixes\nThe last line", true, false},
        {"/crlf.txt", crlf, "2.1.3", "https://example.org/get", "https://example.org/info", "Fixes\nThe last line",
         true, false},
        {"/text-named.plist", kTextReply, "2.1.3", "https://example.org/get", "https://example.org/info",
         "Fixes\nThe last line", true, false},
        {"/capitals.PLIST", kPlistReply, firstPlistLine, QString(), QString(), QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.answer(QString::fromLatin1(c.path), c.body);
        const auto call = check(QString::fromLatin1(c.path));
        EXPECT_EQ(call.status, 0);
        // Fatal, because the lines below dereference the response.
        ASSERT_TRUE(call.response);
        EXPECT_EQ(call.response->getVersionString(), c.version);
        // In the capitals case the other values come from XML lines read as plain text. They are
        // not compared, and the null strings in that row only fill the table.
        if (QString::fromLatin1(c.path) != QLatin1String("/capitals.PLIST")) {
            EXPECT_EQ(call.response->getDownloadURLString(), c.download);
            EXPECT_EQ(call.response->getInfoURLString(), c.info);
            EXPECT_EQ(call.response->getDetailString(), c.detail);
        }
        EXPECT_EQ(call.response->isNewVersionAvailable(), c.newer);
        // The dictionary doubles as the sign of the format: it has entries after a property list
        // and none after text lines.
        EXPECT_EQ(!call.response->getPropertiesDictionary().isEmpty(), c.plist);
    }
}

// Feeds bodies straight to the response class, with no server and an explicit current version. An
// extra component makes a release newer (2.0.1 over 2.0), while a beta comes before its release,
// so 2.0b3 is not offered to a user of 2.0.
TEST(ProductUpdateCheckResponseTest, VersionsCompareAsReleasesAndBetas)
{
    struct Case {
        const char* offered;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"2.0", "2.0", false}, {"2.0.1", "2.0", true}, {"2.0b3", "2.0", false},
        {"1.9", "2.0", false}, {"", "2.0", false},     {"3.0", "2.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        const auto response = ProductUpdateCheckResponse::responseWithBody(
            QByteArray("Version: ") + c.offered, QStringLiteral("https://example.org/v.txt"),
            QString::fromLatin1(c.current));
        EXPECT_EQ(response->isNewVersionAvailable(), c.newer);
    }
}

// Tests for null rather than empty, so a value that was not in the reply can be told from one that
// was sent empty.
TEST(ProductUpdateCheckResponseTest, AOneLineReplyLeavesTheOtherValuesNull)
{
    const auto response = ProductUpdateCheckResponse::responseWithBody(
        "Version: 2.0.1", QStringLiteral("https://example.org/v.txt"), QStringLiteral("2.0"));
    EXPECT_EQ(response->getVersionString(), QStringLiteral("2.0.1"));
    EXPECT_TRUE(response->getDownloadURLString().isNull());
    EXPECT_TRUE(response->getInfoURLString().isNull());
    EXPECT_TRUE(response->getDetailString().isNull());
    EXPECT_TRUE(response->isNewVersionAvailable());
    // A line without its prefix is kept whole.
    EXPECT_EQ(ProductUpdateCheckResponse::responseWithBody("2.5", QString(), QStringLiteral("2.0"))->getVersionString(),
              QStringLiteral("2.5"));
}

TEST_F(HTTPDownloadTest, A404ReachesBothDelegatesWithoutData)
{
    const auto call = check(QStringLiteral("/missing.txt"));
    EXPECT_EQ(call.status, 404);
    // The server did answer, but an error status yields no response object for the update check.
    // The download below does pass on a response, with the status line and without data.
    EXPECT_FALSE(call.response);

    DownloadDelegate delegate;
    auto download =
        InternetFileDownload::initWithTargetURLString(server.baseURL() + "/missing.jpg", &delegate, &bar);
    ASSERT_EQ(download->start(), 0);
    EXPECT_TRUE(download->isBusy());
    ASSERT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
    EXPECT_FALSE(download->isBusy());
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].status, 404);
    EXPECT_EQ(delegate.calls[0].response.responseLine(), QStringLiteral("HTTP/1.1 404 Answer"));
    // isNull() is stricter than isEmpty() here: an empty body that had been kept would fail it.
    EXPECT_TRUE(delegate.calls[0].response.data().isNull());
    EXPECT_EQ(delegate.calls[0].response.originalURL(), server.baseURL() + "/missing.jpg");
}

// Each block has its own delegate and request on the same stalled path, and each ends the request
// in a different way: stop, restart, timeout or release.
TEST_F(HTTPDownloadTest, StopsTimeOutsAndRestartsReachTheDelegate)
{
    // No request to this path completes by itself, so each ending seen below was brought about on
    // the client side.
    server.answer(QStringLiteral("/stall"), "", 200, LoopbackHTTPSServer::Mode::Stall);
    {
        DownloadDelegate delegate;
        auto download = InternetFileDownload::initWithTargetURLString(server.baseURL() + "/stall", &delegate, &bar);
        ASSERT_EQ(download->start(), 0);
        // Waits for the request to reach the server, so that stop() meets a request in flight and
        // not one that is still connecting.
        ASSERT_TRUE(WaitUntil([&] { return server.requests.contains(QStringLiteral("/stall")); }));
        download->stop();
        // No event loop runs between stop() and this check, so the delegate must have been called
        // from inside stop().
        ASSERT_EQ(delegate.calls.size(), 1u);
        EXPECT_EQ(delegate.calls[0].status, kCanceledErr);
        EXPECT_TRUE(delegate.calls[0].response.data().isNull());
        EXPECT_FALSE(download->isBusy());
        EXPECT_FALSE(ProgressIndicatorIsAnimating(&bar));
    }
    {
        CheckDelegate delegate;
        auto update = ProductUpdateCheck::initWithTargetURLString(server.baseURL() + "/stall", &delegate, &bar);
        ASSERT_EQ(update->start(), 0);
        ASSERT_EQ(update->start(), 0); // ends the first request
        // The second start reports the end of the first request before it returns. kEndingErr sets
        // this apart from a stop asked for by the caller, which gives kCanceledErr below.
        ASSERT_EQ(delegate.calls.size(), 1u);
        EXPECT_EQ(delegate.calls[0].status, kEndingErr);
        EXPECT_FALSE(delegate.calls[0].response);
        // The report concerned the first request only; the second one is already running.
        EXPECT_TRUE(update->running());
        update->stop();
        ASSERT_EQ(delegate.calls.size(), 2u);
        EXPECT_EQ(delegate.calls[1].status, kCanceledErr);
    }
    {
        CheckDelegate delegate;
        auto update = ProductUpdateCheck::initWithTargetURLString(server.baseURL() + "/stall", &delegate, &bar);
        EXPECT_EQ(update->timeout(), ProductUpdateCheck::kDefaultTimeout);
        // Must be well below the time WaitUntil allows, or the wait would give up before the
        // timeout is reported.
        update->setTimeout(0.2);
        ASSERT_EQ(update->start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
        EXPECT_EQ(delegate.calls[0].status, kTimeoutErr);
        EXPECT_FALSE(ProgressIndicatorIsAnimating(&bar));
    }
    {
        DownloadDelegate delegate;
        auto download = InternetFileDownload::initWithTargetURLString(server.baseURL() + "/stall", &delegate, &bar);
        // The cast brings the constant to float, the type setTimeout is given below, so that
        // rounding cannot make equal values differ.
        EXPECT_EQ(download->timeout(), float(InternetFileDownload::kDefaultTimeout));
        download->setTimeout(0.2f);
        ASSERT_EQ(download->start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
        EXPECT_EQ(delegate.calls[0].status, kTimeoutErr);
    }
    {
        // Releasing a running download ends it; the delegate hears of it.
        DownloadDelegate delegate;
        auto download = InternetFileDownload::initWithTargetURLString(server.baseURL() + "/stall", &delegate, &bar);
        ASSERT_EQ(download->start(), 0);
        download.reset();
        // The call came during the release itself, since no event loop has run. A delegate
        // therefore has to outlive its download.
        ASSERT_EQ(delegate.calls.size(), 1u);
        EXPECT_EQ(delegate.calls[0].status, kEndingErr);
    }
}

// The first request goes out without credentials and the second one answers the challenge. If that
// is refused too, as with the wrong password, the 401 goes to the delegate and no third attempt is
// made.
TEST_F(HTTPDownloadTest, AChallengeIsAnsweredOnceWithTheCredentials)
{
    server.answer(QStringLiteral("/private.jpg"), "secret picture", 200, LoopbackHTTPSServer::Mode::Normal,
                  "reader:opensesame");
    struct Case {
        const char* password;
        int32_t status;
        const char* data;
    };
    const Case cases[] = {{"opensesame", 0, "secret picture"}, {"wrong", 401, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // Both cases share one server, and the counts below are meant for one case only.
        server.requests.clear();
        server.authorizations.clear();
        DownloadDelegate delegate;
        auto download =
            InternetFileDownload::initWithTargetURLString(server.baseURL() + "/private.jpg", &delegate, &bar);
        download->setAuthentication(true, QStringLiteral("reader"), QString::fromLatin1(c.password));
        ASSERT_EQ(download->start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
        EXPECT_EQ(delegate.calls[0].status, c.status);
        EXPECT_EQ(delegate.calls[0].response.data(), c.data ? QByteArray(c.data) : QByteArray());
        // A further attempt would arrive after the delegate call, so the count is taken only once
        // it has had time to do so.
        Settle();
        EXPECT_EQ(server.requests.size(), 2);
        ASSERT_EQ(server.authorizations.size(), 2);
        EXPECT_TRUE(server.authorizations[0].isEmpty());
        // Basic authentication sends the user name, a colon and the password, encoded together as
        // base64.
        EXPECT_EQ(server.authorizations[1], "Basic " + (QByteArray("reader:") + c.password).toBase64());
    }
}

TEST_F(HTTPDownloadTest, ProgressReportsTheTotalAndTheBodyIsLimited)
{
    const QByteArray body(200000, 'x');
    server.answer(QStringLiteral("/big.bin"), body);
    {
        DownloadDelegate delegate;
        auto download = InternetFileDownload::initWithTargetURLString(server.baseURL() + "/big.bin", &delegate, &bar);
        ASSERT_EQ(download->start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
        EXPECT_EQ(delegate.calls[0].status, 0);
        EXPECT_EQ(delegate.calls[0].response.data(), body);
        EXPECT_EQ(delegate.calls[0].response.responseLine(), QStringLiteral("HTTP/1.1 200 OK"));
        ASSERT_FALSE(delegate.progress.empty());
        // The total is right from the first report on, and the count never passes it. Steps
        // between reports are not checked because they depend on how the data arrives.
        for (const auto& [soFar, total] : delegate.progress) {
            EXPECT_EQ(total, body.size());
            EXPECT_LE(soFar, total);
        }
        // The bar takes the byte total as its maximum, so its scale is in bytes and not in
        // percent.
        EXPECT_EQ(bar.maximum(), body.size());
    }
    {
        DownloadDelegate delegate;
        auto download = InternetFileDownload::initWithTargetURLString(server.baseURL() + "/big.bin", &delegate, &bar);
        // The body has 200000 bytes, far above this limit. The download must fail as a whole,
        // without handing over the part below the limit.
        download->setMaxBodySize(4096);
        ASSERT_EQ(download->start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return !delegate.calls.empty(); }));
        EXPECT_EQ(delegate.calls[0].status, kSizeErr);
        EXPECT_TRUE(delegate.calls[0].response.data().isNull());
    }
}

TEST_F(HTTPDownloadTest, OnlyHttpsUpdateURLsAreFetched)
{
    // Same host and port as the running server, so the scheme is the only reason to refuse this
    // address.
    const QString httpURL = server.baseURL().replace(QStringLiteral("https:"), QStringLiteral("http:")) + "/v.txt";
    const QString urls[] = {QString(), httpURL, QStringLiteral("ftp://127.0.0.1/v.txt"), QStringLiteral("https:///v.txt"),
                            QStringLiteral("not a url")};
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        CheckDelegate delegate;
        auto update = ProductUpdateCheck::initWithTargetURLString(url, &delegate, &bar);
        // Refusal is reported by the return value alone. The delegate is not called, neither at
        // once nor during the wait that follows.
        EXPECT_EQ(update->start(), kFormatErr);
        EXPECT_FALSE(update->running());
        EXPECT_FALSE(ProgressIndicatorIsAnimating(&bar));
        Settle(50);
        EXPECT_TRUE(delegate.calls.empty());
    }
    // Downloads take http and https only.
    for (const QString& url : {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("https://")}) {
        SCOPED_TRACE(url.toStdString());
        DownloadDelegate delegate;
        auto download = InternetFileDownload::initWithTargetURLString(url, &delegate, &bar);
        EXPECT_EQ(download->start(), kFormatErr);
        EXPECT_FALSE(download->isBusy());
        Settle(50);
        EXPECT_TRUE(delegate.calls.empty());
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST(ProductUpdateCheckLocationTest, TheUserDefaultOverridesTheBuiltInURL)
{
    UserDefaults::resetStandardUserDefaults();
    auto defaults = UserDefaults::standardUserDefaults();
    // A value left in the store would hide the built-in address that is read next.
    defaults->removeObjectForKey(QString::fromLatin1(kVersionCheckLocationKey));
    const QString builtIn = ProductUpdateCheck::defaultTargetURLString();
    EXPECT_EQ(builtIn, QStringLiteral(KORVANE_UPDATE_CHECK_URL_FOR_TESTS));
    defaults->setObject(QStringLiteral("https://updates.example.org/v.plist"),
                        QString::fromLatin1(kVersionCheckLocationKey));
    EXPECT_EQ(ProductUpdateCheck::defaultTargetURLString(), QStringLiteral("https://updates.example.org/v.plist"));
    defaults->setObject(QString(""), QString::fromLatin1(kVersionCheckLocationKey));
    EXPECT_EQ(ProductUpdateCheck::defaultTargetURLString(), QString(""));
    // Removes the override so that it does not reach later tests through the shared defaults.
    defaults->removeObjectForKey(QString::fromLatin1(kVersionCheckLocationKey));
}

} // namespace
