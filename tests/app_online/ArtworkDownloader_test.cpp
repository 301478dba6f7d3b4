// The cover-art search engine against a loopback server: the requests it sends for each site and
// type, the pages and images it follows, its limits, its reports and its log.
#include "app/common/SystemVersion.h"
#include "app/online/ArtworkDownloader.h"

#include "engine/EventLog.h"
#include "engine/UserDefaults.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QUrlQuery>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "support/Fixtures.h"
#include "support/LoopbackHTTPServer.h"

namespace
{

using korvane::test::LoopbackServer;
using korvane::test::RunUntil;
using korvane::test::Settle;
using korvane::test::TempDir;

constexpr char kToken[] = "K0RVANETESTTOKEN2026";

struct Completion {
    int32_t status;
    uint32_t totalURLs, totalImages, errors;
};

class Recorder : public ArtworkDownloaderDelegateProtocol
{
  public:
    void artworkDownloadProgress(ArtworkDownloader*, uint32_t, uint32_t, uint32_t) override { ++progress; }
    void artworkDownloadFileReceived(ArtworkDownloader*, const QByteArray& data, const QString& url) override
    {
        files.emplace_back(url, data);
    }
    void artworkDownloadComplete(ArtworkDownloader* downloader, int32_t status, uint32_t totalURLs,
                                 uint32_t totalImages, uint32_t errors) override
    {
        completions.push_back({status, totalURLs, totalImages, errors});
        if (onComplete)
            onComplete(downloader);
    }

    int progress = 0;
    std::vector<std::pair<QString, QByteArray>> files;
    std::vector<Completion> completions;
    std::function<void(ArtworkDownloader*)> onComplete;
};

class ArtworkDownloaderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        UserDefaults::resetStandardUserDefaults();
        const QString base = server_.baseURL();
        for (const char* key : {kArtworkRetailerBaseURLKey, kArtworkRetailerImageBaseURLKey,
                                kArtworkCatalogueImageBaseURLKey, kArtworkCoverSiteBaseURLKey})
            set(key, base);
        for (const char* locale : {"us", "jp", "uk", "de"})
            set((QString(kArtworkCatalogueBaseURLKeyPrefix) + locale).toLatin1().constData(), base);
        set(kArtworkCatalogueTokenKey, kToken);
        SetGlobalEventLogAccessor([this]() { return log_; });
    }
    void TearDown() override
    {
        SetGlobalEventLogAccessor({});
        UserDefaults::resetStandardUserDefaults();
    }
    static void set(const char* key, const QString& value)
    {
        UserDefaults::standardUserDefaults()->setObject(value, QString::fromLatin1(key));
    }
    std::shared_ptr<ArtworkDownloader> downloader(const QString& words, uint32_t site, uint32_t type = 3)
    {
        auto d = ArtworkDownloader::artworkDownloader(&recorder_);
        d->setSearchString(words);
        d->setSearchSite(site);
        d->setSearchType(type);
        return d;
    }
    // Starts the search and runs it to its first completion report.
    void run(const std::shared_ptr<ArtworkDownloader>& d)
    {
        ASSERT_EQ(d->startSearch(), noErr);
        EXPECT_TRUE(d->isBusy());
        ASSERT_TRUE(RunUntil([this]() { return !recorder_.completions.empty(); }));
    }
    QString url(const QString& target) const { return server_.baseURL() + target; }
    static QString retailerSearch(const QString& words)
    {
        return "/catalog/search-ng.gsp?search_constraint=4104&search_query=" + words;
    }
    static QString catalogueSearch(const QString& words, int page, const char* locale = "us",
                                   const char* mode = "music")
    {
        return QStringLiteral("/onca/xml3?locale=%1&t=%2&dev-t=%3&KeywordSearch=%2&mode=%4&type=lite&page=%5&f=xml")
            .arg(locale, words, kToken, mode)
            .arg(page);
    }
    QStringList imageRequests() const { return server_.requests.filter("/images/"); }

    TempDir dir_;
    LoopbackServer server_;
    Recorder recorder_;
    std::shared_ptr<EventLogWindowController> log_ =
        EventLogWindowController::eventLogWithName(QStringLiteral("Log"), 0);
};

TEST(ArtworkDownloaderWords, EncodingAndSystemVersion)
{
    EXPECT_EQ(ArtworkDownloader::stringByRemovingBadURLCharacters("say \"hi\" now"), "say+%27hi%27+now");
    const struct {
        const char* words;
        const char* encoded;
    } cases[] = {
        {"Abbey Road", "Abbey+Road"},
        {"Simon & Garfunkel #1", "Simon+%26+Garfunkel+%231"},
        {"a+b=c?d/e", "a%2Bb%3Dc%3Fd%2Fe"},
        {"say \"hi\"", "say+%27hi%27"},
        {"Björk", "Bj%C3%B6rk"},
        {"x-y._~", "x-y._~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtworkDownloader::encodedSearchWords(QString::fromUtf8(c.words)), c.encoded) << c.words;

    const struct {
        int major, minor, bugFix;
        bool later;
    } versions[] = {{10, 3, 0, true}, {10, 4, 0, true}, {9, 9, 9, true}, {10, 4, 1, false}, {10, 5, 0, false}, {11, 0, 0, false}};
    for (const auto& v : versions)
        EXPECT_EQ(IsRunningSystemVersionOrLater(v.major, v.minor, v.bugFix), v.later)
            << v.major << "." << v.minor << "." << v.bugFix;
}

TEST_F(ArtworkDownloaderTest, RefusedSearchesSendNothing)
{
    EXPECT_EQ(downloader("", 0)->startSearch(), kParamErr);
    EXPECT_EQ(downloader("words", 5)->startSearch(), kParamErr);
    set(kArtworkRetailerBaseURLKey, "");
    EXPECT_EQ(downloader("words", 0)->startSearch(), kParamErr) << "a site without a base URL";
    for (const char* base : {"file:///tmp", "ftp://127.0.0.1", "127.0.0.1", "http://"}) {
        set(kArtworkRetailerBaseURLKey, base);
        auto d = downloader("words", 0);
        EXPECT_EQ(d->startSearch(), kParamErr) << base;
        EXPECT_FALSE(d->isBusy());
    }
    Settle();
    EXPECT_TRUE(server_.requests.isEmpty()) << server_.requests.join(" ").toStdString();
    EXPECT_TRUE(recorder_.completions.empty());
}

// A site whose address is missing or not usable names the setting that should hold it; a search
// refused for any other reason names none.
TEST_F(ArtworkDownloaderTest, ASiteWithoutAnAddressNamesItsSetting)
{
    const struct {
        uint32_t site;
        bool earlierSystem;
        const char* key;
    } cases[] = {
        {0, false, "kArtworkRetailerBaseURL"},     {1, false, "kArtworkCatalogueBaseURL_us"},
        {2, false, "kArtworkCatalogueBaseURL_jp"}, {3, false, "kArtworkCatalogueBaseURL_uk"},
        {4, false, "kArtworkCatalogueBaseURL_de"}, {0, true, "kArtworkRetailerBaseURL"},
        {3, true, "kArtworkCoverSiteBaseURL"},
    };
    for (const auto& c : cases) {
        for (const char* value : {"", "ftp://127.0.0.1"}) {
            SCOPED_TRACE(std::string(c.key) + " = " + value);
            set(c.key, QString::fromLatin1(value));
            auto d = downloader("words", c.site);
            d->setSystemVersionCheck([&] { return !c.earlierSystem; });
            EXPECT_EQ(d->startSearch(), kParamErr);
            EXPECT_EQ(d->missingSiteSetting(), QLatin1String(c.key));
            set(c.key, server_.baseURL());
        }
    }
    auto d = downloader("words", 5);
    EXPECT_EQ(d->startSearch(), kParamErr);
    EXPECT_EQ(d->missingSiteSetting(), QString()) << "no such site";
    set(kArtworkRetailerBaseURLKey, "");
    d = downloader("", 0);
    EXPECT_EQ(d->startSearch(), kParamErr);
    EXPECT_EQ(d->missingSiteSetting(), QString()) << "no words";
    Settle();
    EXPECT_TRUE(server_.requests.isEmpty()) << server_.requests.join(" ").toStdString();
}

TEST_F(ArtworkDownloaderTest, FirstRequestOfEachSiteAndType)
{
    const QString rest = "&Continue.x=20&Continue.y=19&Continue=Find&ics=20&ico=0";
    const struct {
        uint32_t site, type;
        bool earlierSystem;
        QString words, target;
    } cases[] = {
        {0, 3, false, "Abbey Road", retailerSearch("Abbey+Road")},
        {0, 0, false, "Abbey Road", "/catalog/search-ng.gsp?search_constraint=ARTIST.4104&search_query=Abbey+Road" + rest},
        {0, 1, false, "a", "/catalog/search-ng.gsp?search_constraint=ITEM_NAME.4104&search_query=a" + rest},
        {0, 2, false, "a", "/catalog/search-ng.gsp?search_constraint=TRACK_LISTING.4104&search_query=a" + rest},
        {0, 3, true, "a", retailerSearch("a")},
        {1, 0, false, "The Beatles", catalogueSearch("The+Beatles", 1)},
        {2, 1, false, "Yellow", catalogueSearch("Yellow", 1, "jp", "music-jp")},
        {3, 2, false, "Yellow", catalogueSearch("Yellow", 1, "uk")},
        {4, 3, false, "Say \"Hi\"", catalogueSearch("Say+%27Hi%27", 1, "de")},
        {1, 1, true, "Abbey Road", "/covers/?artist=&album=Abbey+Road"},
        {7, 0, true, "Abbey Road", "/covers/?artist=Abbey+Road"},
        {1, 3, false, "Simon & Garfunkel #1", catalogueSearch("Simon+%26+Garfunkel+%231", 1)},
    };
    for (const auto& c : cases) {
        server_.requests.clear();
        recorder_.completions.clear();
        auto d = downloader(c.words, c.site, c.type);
        if (c.earlierSystem)
            d->setSystemVersionCheck([]() { return false; });
        run(d);
        EXPECT_EQ(server_.requests, QStringList{c.target}) << c.site << "/" << c.type;
    }
    // The words reach the server as one value of "t" and of "KeywordSearch".
    const QUrlQuery query(QUrl(server_.requests.value(0)).query());
    for (const char* key : {"t", "KeywordSearch"})
        EXPECT_EQ(query.queryItemValue(key, QUrl::FullyDecoded).replace('+', ' '), "Simon & Garfunkel #1") << key;
}

TEST_F(ArtworkDownloaderTest, EarlierSystemScansOnlyTheRetailersPages)
{
    const QByteArray page = "<a href=\"/x?page=2\">next</a><img src=\"/images/150x150/a.jpg\">"
                            "<img src=\"" + url("/images/b.jpg").toUtf8() + "\">";
    server_.answer(retailerSearch("old"), page);
    server_.answer("/covers/?artist=old", page);
    auto retailer = downloader("old", 0);
    retailer->setSystemVersionCheck([]() { return false; });
    run(retailer);
    EXPECT_EQ(server_.count("/images/150x150/a.jpg"), 1);

    server_.requests.clear();
    recorder_.completions.clear();
    auto cover = downloader("old", 1, 0);
    cover->setSystemVersionCheck([]() { return false; });
    run(cover);
    Settle();
    EXPECT_EQ(server_.requests, QStringList{"/covers/?artist=old"}) << "the cover-art site's pages are not read";
}

TEST_F(ArtworkDownloaderTest, CataloguePageCountsQueueFurtherPagesOnce)
{
    const auto reply = [](const char* pages, const QStringList& images) {
        QByteArray xml = "<?xml version=\"1.0\"?><ProductInfo>";
        if (pages)
            xml += QByteArray("<TotalPages>") + pages + "</TotalPages>";
        for (const QString& image : images)
            xml += "<Details><ImageUrlMedium>" + image.toUtf8() + "</ImageUrlMedium></Details>";
        return xml + "</ProductInfo>";
    };
    for (const char* pages : {"1", "0", static_cast<const char*>(nullptr)}) {
        server_.requests.clear();
        recorder_.completions.clear();
        server_.answer(catalogueSearch("Yellow", 1), reply(pages, {}));
        run(downloader("Yellow", 1));
        EXPECT_EQ(server_.requests, QStringList{catalogueSearch("Yellow", 1)}) << (pages ? pages : "none");
        EXPECT_EQ(recorder_.completions.back().totalURLs, 1u);
    }

    server_.requests.clear();
    recorder_.completions.clear();
    recorder_.files.clear();
    const QString a = url("/images/a.jpg"), b = url("/images/b.jpg");
    server_.answer("/images/a.jpg", "AAAA");
    server_.answer("/images/b.jpg", "BBBB");
    // The first reply names four pages, later ones nine; "a" stands on several pages and twice on
    // one; "b" comes in two pieces.
    server_.answer(catalogueSearch("Yellow", 1), reply("4", {a, a}));
    server_.answer(catalogueSearch("Yellow", 2), reply("9", {a}));
    server_.answer(catalogueSearch("Yellow", 3),
                   "<r><TotalPages>9</TotalPages><ImageURL>" + url("/images/").toUtf8() +
                       "<![CDATA[b.jpg]]></ImageURL></r>");
    server_.answer(catalogueSearch("Yellow", 4), reply(nullptr, {}));
    auto d = downloader("Yellow", 1);
    ASSERT_EQ(d->startSearch(), noErr);
    ASSERT_TRUE(RunUntil([&]() { return d->activeSearchDownloads() == 0 && d->activeArtworkDownloads() == 0 &&
                                        !recorder_.completions.empty(); }));
    Settle();
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(server_.count(catalogueSearch("Yellow", page)), 1) << page;
    EXPECT_EQ(server_.count(catalogueSearch("Yellow", 5)), 0);
    EXPECT_EQ(server_.count("/images/a.jpg"), 1);
    EXPECT_EQ(server_.count("/images/b.jpg"), 1);
    EXPECT_EQ(d->pageCount(), 4);
    ASSERT_EQ(recorder_.files.size(), 2u);
    const Completion& last = recorder_.completions.back();
    EXPECT_EQ(last.totalURLs, 4u);
    EXPECT_EQ(last.totalImages, 2u);
    EXPECT_EQ(last.errors, 0u);

    // A reply that is no XML is logged in both words.
    recorder_.completions.clear();
    server_.answer(catalogueSearch("Broken", 1), "<ProductInfo><TotalPages>2</Total");
    run(downloader("Broken", 1));
    EXPECT_TRUE(log_->text().contains("[ArtworkDownloader] An error occurred parsing search URL: "));
    EXPECT_TRUE(log_->text().contains("[ArtworkDownloader] An error occurred attempting to parse URL as XML: " +
                                      url(catalogueSearch("Broken", 1)).replace(kToken, "(token)") + "."));
}

TEST_F(ArtworkDownloaderTest, RetailerPagesImagesAndFailures)
{
    // A lone page without links.
    run(downloader("lonely", 0));
    ASSERT_EQ(recorder_.completions.size(), 1u);
    EXPECT_EQ(recorder_.completions[0].status, noErr);
    EXPECT_EQ(recorder_.completions[0].totalURLs, 1u);
    EXPECT_EQ(recorder_.completions[0].totalImages, 0u);
    EXPECT_EQ(recorder_.progress, 0);

    recorder_.completions.clear();
    server_.answer(retailerSearch("found"), "<html><a href=\"/catalog/product.do?id=7\">one</a>"
                                            "<img src=\"/images/150x150/front.jpg\"><IMG SRC=/images/150x150/gone.jpg>"
                                            "</html>");
    server_.answer("/catalog/product.do?id=7", "<img src=\"/images/150x150/front.jpg\"><img src=\"/images/150x150/"
                                               "front.jpg\">");
    server_.answer("/images/150x150/front.jpg", "JPEGDATA");
    run(downloader("found", 0));
    Settle();
    EXPECT_EQ(server_.count("/catalog/product.do?id=7"), 1);
    EXPECT_EQ(server_.count("/images/150x150/front.jpg"), 1);
    EXPECT_EQ(server_.count("/images/150x150/gone.jpg"), 1);
    ASSERT_EQ(recorder_.files.size(), 2u);
    for (const auto& [fileURL, data] : recorder_.files) {
        if (fileURL.endsWith("front.jpg")) {
            EXPECT_EQ(data, "JPEGDATA");
        } else {
            EXPECT_EQ(fileURL, url("/images/150x150/gone.jpg"));
            EXPECT_TRUE(data.isNull()) << "a failed image comes without data";
        }
    }
    ASSERT_EQ(recorder_.completions.size(), 1u);
    EXPECT_EQ(recorder_.completions[0].totalURLs, 2u);
    EXPECT_EQ(recorder_.completions[0].totalImages, 2u);
    EXPECT_EQ(recorder_.completions[0].errors, 1u);
    EXPECT_GE(recorder_.progress, 1);
    EXPECT_TRUE(log_->text().contains("occurred getting URL '" + url("/images/150x150/gone.jpg") + "'"));
    EXPECT_TRUE(log_->text().contains("[ArtworkDownloader] Server response message was 'HTTP/1.1 404 Answer'"))
        << log_->text().toStdString();
}

TEST_F(ArtworkDownloaderTest, AtMostTwoPagesAndFourImagesAtOnceAndStopping)
{
    QByteArray page = "<html>";
    for (int i = 0; i < 5; ++i) {
        const QString product = QStringLiteral("/catalog/product.do?id=%1").arg(i);
        page += "<a href=\"" + product.toUtf8() + "\">p</a>";
        server_.answer(product, "", 200, LoopbackServer::Mode::Stall);
    }
    for (int i = 0; i < 10; ++i) {
        const QString image = QStringLiteral("/images/150x150/%1.jpg").arg(i);
        page += "<img src=\"" + image.toUtf8() + "\">";
        server_.answer(image, "", 200, LoopbackServer::Mode::Stall);
    }
    server_.answer(retailerSearch("busy"), page + "</html>");
    auto d = downloader("busy", 0);
    ASSERT_EQ(d->startSearch(), noErr);
    ASSERT_TRUE(RunUntil([&]() { return server_.requests.size() == 7; }));
    Settle();
    EXPECT_EQ(server_.requests.size(), 7) << server_.requests.join(" ").toStdString();
    EXPECT_EQ(server_.requests.filter("/catalog/product.do").size(), 2);
    EXPECT_EQ(imageRequests().size(), 4);
    EXPECT_EQ(d->activeSearchDownloads(), 2u);
    EXPECT_EQ(d->activeArtworkDownloads(), 4u);
    EXPECT_EQ(recorder_.progress, 1) << "the first page ended while others run";
    EXPECT_TRUE(recorder_.completions.empty());

    d->stopSearch();
    ASSERT_EQ(recorder_.completions.size(), 6u) << "one report per cancelled download";
    for (const Completion& c : recorder_.completions)
        EXPECT_EQ(c.status, noErr);
    Settle();
    EXPECT_EQ(server_.requests.size(), 7) << "nothing more after stopping";
}

TEST_F(ArtworkDownloaderTest, DelegateThatLetsGoInItsFirstReport)
{
    QByteArray page;
    for (int i = 0; i < 3; ++i) {
        const QString image = QStringLiteral("/images/150x150/%1.jpg").arg(i);
        page += "<img src=\"" + image.toUtf8() + "\">";
        server_.answer(image, "", 200, LoopbackServer::Mode::Stall);
    }
    server_.answer(retailerSearch("three"), page);

    // Three downloads running, the delegate stays: three reports.
    auto d = downloader("three", 0);
    ASSERT_EQ(d->startSearch(), noErr);
    ASSERT_TRUE(RunUntil([&]() { return imageRequests().size() == 3; }));
    EXPECT_EQ(d->activeArtworkDownloads(), 3u);
    d->stopSearch();
    EXPECT_EQ(recorder_.completions.size(), 3u);

    // The delegate clears itself and lets the downloader go in the first report.
    recorder_.completions.clear();
    server_.requests.clear();
    std::shared_ptr<ArtworkDownloader> held = downloader("three", 0);
    recorder_.onComplete = [&](ArtworkDownloader* downloader) {
        downloader->setDelegate(nullptr);
        held.reset();
    };
    ASSERT_EQ(held->startSearch(), noErr);
    ASSERT_TRUE(RunUntil([&]() { return imageRequests().size() == 3; }));
    held->stopSearch();
    EXPECT_EQ(recorder_.completions.size(), 1u);
    EXPECT_EQ(held, nullptr);
    Settle();
}

TEST_F(ArtworkDownloaderTest, OnlyWebLinksAreFollowed)
{
    // A local file that a page could point to; were it read and scanned, its link would be asked.
    const QString secret = QString::fromStdString((dir_.path() / "secret.html").string());
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<a href=\"" + url("/catalog/product.do?from-local-file").toUtf8() + "\">x</a>");
    file.close();
    server_.answer(retailerSearch("local"),
                   "<a href=\"file://" + secret.toUtf8() + "?/catalog/product.do?x\">f</a>"
                   "<img src=\"file://" + secret.toUtf8() + "?150x150\">"
                   "<img src=\"ftp://127.0.0.1/150x150.jpg\">"
                   "<a href=\"/catalog/product.do?redirect\">r</a>");
    server_.answer("/catalog/product.do?redirect", "", 302, LoopbackServer::Mode::Normal,
                   "Location: file://" + secret.toUtf8() + "\r\n");
    run(downloader("local", 0));
    Settle();
    EXPECT_EQ(server_.requests, (QStringList{retailerSearch("local"), "/catalog/product.do?redirect"}));
    EXPECT_EQ(server_.count("/catalog/product.do?from-local-file"), 0);
    EXPECT_TRUE(recorder_.files.empty());
    EXPECT_EQ(recorder_.completions.back().errors, 1u) << "the redirect is not followed";
    EXPECT_TRUE(log_->text().contains("An error (kResponseErr) occurred getting URL '" +
                                      url("/catalog/product.do?redirect") + "'"))
        << log_->text().toStdString();

    // A redirect to another web address is followed.
    recorder_.completions.clear();
    server_.requests.clear();
    server_.answer(retailerSearch("hop"), "<a href=\"/catalog/product.do?hop\">r</a>");
    server_.answer("/catalog/product.do?hop", "", 302, LoopbackServer::Mode::Normal,
                   "Location: " + url("/catalog/product.do?landed").toUtf8() + "\r\n");
    server_.answer("/catalog/product.do?landed", "<html></html>");
    run(downloader("hop", 0));
    EXPECT_EQ(server_.requests.last(), "/catalog/product.do?landed");
    EXPECT_EQ(recorder_.completions.back().errors, 0u);
}

TEST_F(ArtworkDownloaderTest, EndlessSitesStopAtTheBounds)
{
    // Every page links the next.
    for (int i = 0; i < 20; ++i)
        server_.answer(QStringLiteral("/p?page=%1").arg(i),
                       QStringLiteral("<a href=\"/p?page=%1\">next</a><img src=\"%2/images/%1.jpg\">")
                           .arg(i + 1)
                           .arg(server_.baseURL())
                           .toUtf8());
    server_.answer(catalogueSearch("endless", 1), "<a href=\"/p?page=0\">first</a>");
    auto d = downloader("endless", 1);
    d->setSearchLimits(6, 3);
    run(d);
    Settle();
    EXPECT_EQ(server_.requests.filter("page").size(), 6) << server_.requests.join(" ").toStdString();
    EXPECT_EQ(imageRequests().size(), 3);
    EXPECT_EQ(recorder_.completions.size(), 1u);
    EXPECT_EQ(recorder_.completions[0].totalURLs, 6u);

    // A page count of a million queues pages only up to the bound.
    server_.requests.clear();
    recorder_.completions.clear();
    server_.answer(catalogueSearch("million", 1), "<r><TotalPages>1000000</TotalPages></r>");
    auto m = downloader("million", 1);
    run(m);
    EXPECT_EQ(server_.requests.size(), int(ArtworkDownloader::kDefaultMaxResultPages));
    EXPECT_EQ(recorder_.completions[0].totalURLs, ArtworkDownloader::kDefaultMaxResultPages);
    EXPECT_EQ(m->pageCount(), 1000000);
}

TEST_F(ArtworkDownloaderTest, TokenStaysOutOfTheLogAndLargeBodiesAreRefused)
{
    server_.answer(catalogueSearch("failing", 1),
                   "<r><TotalPages>2</TotalPages><ImageURL>" + url("/images/missing.jpg").toUtf8() + "</ImageURL></r>");
    run(downloader("failing", 1));
    EXPECT_EQ(recorder_.completions.back().errors, 2u); // page 2 and the image answer 404
    EXPECT_TRUE(log_->text().contains("occurred getting URL '" +
                                      url(catalogueSearch("failing", 2)).replace(kToken, "(token)") + "'"))
        << log_->text().toStdString();
    EXPECT_FALSE(log_->text().contains(kToken));

    recorder_.completions.clear();
    server_.answer(retailerSearch("large"), QByteArray(5000, 'x'));
    auto d = downloader("large", 0);
    d->setBodyLimits(4096, 4096);
    run(d);
    EXPECT_EQ(recorder_.completions.back().errors, 1u);
    EXPECT_TRUE(log_->text().contains("An error (kSizeErr) occurred getting URL '" + url(retailerSearch("large"))))
        << log_->text().toStdString();
}

// Pages and images that drip one byte more often than the inactivity limit are ended by the
// total limit (kTimeoutErr, logged like silence); the search then completes.
TEST_F(ArtworkDownloaderTest, SlowDripsEndAtTheTotalLimit)
{
    server_.dripMilliseconds = 100;
    const QString a = url("/images/a.jpg");
    server_.answer("/images/a.jpg", QByteArray(), 200, LoopbackServer::Mode::Drip);
    server_.answer(catalogueSearch("drip", 1),
                   "<ProductInfo><Details><ImageUrlMedium>" + a.toUtf8() + "</ImageUrlMedium></Details></ProductInfo>");
    server_.answer(retailerSearch("drip"), QByteArray(), 200, LoopbackServer::Mode::Drip);
    struct Case {
        const char* name;
        uint32_t site;
        QString dripping;
    } cases[] = {
        {"a page", 0, url(retailerSearch("drip"))},
        {"an image", 1, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_.completions.clear();
        auto d = downloader("drip", c.site);
        d->setTimeLimits(5, 0.8);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(d->startSearch(), noErr);
        ASSERT_TRUE(RunUntil([&]() {
            return !recorder_.completions.empty() && d->activeSearchDownloads() == 0 &&
                   d->activeArtworkDownloads() == 0;
        }));
        EXPECT_LT(clock.elapsed(), 4000) << "ended by the total limit, not by silence";
        EXPECT_EQ(recorder_.completions.back().errors, 1u);
        EXPECT_TRUE(log_->text().contains("An error (kTimeoutErr) occurred getting URL '" + c.dripping))
            << log_->text().toStdString();
    }
}

} // namespace
