// The CD-database client and the artwork downloader against loopback servers whose bodies never
// end: every request ends with kSizeErr at its limit, soon, and the memory of the process stays
// bounded. The peak resident memory of a case is that of a process of its own:
// the test runs its own program again with the case named in the environment. And the CD-database
// client against compressed replies that are cut, corrupt or swell without end.
#include "app/online/ArtworkDownloader.h"
#include "app/online/FreeDBQuery.h"

#include "engine/EventLog.h"
#include "engine/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/Fixtures.h"
#include "support/LoopbackHTTPServer.h"
#include "support/ProcessMemory.h"

namespace hostile_servers_test
{

using korvane::test::LoopbackServer;
using korvane::test::RunUntil;
using korvane::test::TempDir;

// Carries the name of a case from HostileServers to the process it starts. The other tests of this
// file skip themselves while it is set, so a child process cannot start children of its own.
constexpr char kCaseVariable[] = "KORVANE_HOSTILE_SERVER_CASE";
// The bound on the peak resident memory of a case's process.
constexpr long kMaxPeakKiB = 256 * 1024;
// A case whose process grows past this is ended at once, so that a regression cannot take the
// machine's memory.
constexpr long kRunawayKiB = 1024 * 1024;

using korvane::test::ProcessStatusKiB;

// One recorder serves both clients. Searches and lookups append to the same vector, so RunCase
// waits and checks in one way for both, and comparing the whole vector with a single kSizeErr also
// fails if a second completion has arrived by then.
class Delegates : public FreeDBQueryDelegateProtocol, public ArtworkDownloaderDelegateProtocol
{
  public:
    void freeDBQuerySearchComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef) override
    {
        cdStatuses.push_back(status);
    }
    void freeDBQueryLookupComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef) override
    {
        cdStatuses.push_back(status);
    }
    void artworkDownloadFileReceived(ArtworkDownloader*, const QByteArray& data, const QString&) override
    {
        // Keeps the size alone: an image that ran into its limit is expected here as well, with
        // empty data, which is where the eight zeros in RunCase come from.
        imageSizes.push_back(data.size());
    }
    void artworkDownloadComplete(ArtworkDownloader*, int32_t, uint32_t, uint32_t, uint32_t errors) override
    {
        artworkErrors = errors;
        ++artworkCompletions;
    }

    std::vector<long> cdStatuses;
    std::vector<qsizetype> imageSizes;
    uint32_t artworkErrors = 0;
    int artworkCompletions = 0;
};

struct Case {
    const char* name;
    const char* description;
};

// The name steers RunCase: a "cd-" prefix selects the CD-database client, with the two lookup
// names matched exactly and any other "cd-" name taken as the search; a name without the prefix
// goes to the artwork downloader. A new case needs its own branch there, or it repeats an existing
// one.
const Case kCases[] = {
    {"cd-lookup-endless", "a CD lookup answered by an endless body without length"},
    {"cd-lookup-endless-chunks", "a CD lookup answered by endless chunks"},
    {"cd-search-endless", "a CD search answered by an endless body without length"},
    {"artwork-eight-endless-images", "an artwork page linking 8 images whose bodies never end (half in chunks)"},
};

// The case itself, in the process made for it.
void RunCase(const std::string& name)
{
    TempDir dir;
    // The variable has to point into the temporary folder before the shared defaults are reset, so
    // that the settings written below land there and not in the user's own configuration.
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    UserDefaults::resetStandardUserDefaults();
    auto log = EventLogWindowController::eventLogWithName(QStringLiteral("Log"), 0);
    SetGlobalEventLogAccessor([log]() { return log; });

    // A runaway process ends the case before it takes the machine's memory.
    QTimer guard;
    bool runaway = false;
    QObject::connect(&guard, &QTimer::timeout, [&runaway]() {
        // VmRSS is what is resident now, sampled every 20 ms while the event loop runs; the peak
        // is read separately at the end.
        if (ProcessStatusKiB("VmRSS") > kRunawayKiB && !runaway) {
            runaway = true;
            ADD_FAILURE() << "resident memory passed " << kRunawayKiB << " KiB";
            // _exit runs no destructors and flushes no streams, so the failure text has to be
            // flushed by hand, or the parent would get an exit code of 3 and no reason.
            fflush(nullptr);
            _exit(3);
        }
    });
    guard.start(20);

    LoopbackServer server;
    Delegates delegates;
    QElapsedTimer clock;
    clock.start();
    if (name.rfind("cd-", 0) == 0) {
        UserDefaults::standardUserDefaults()->setObject(server.baseURL(), QStringLiteral("kCDDatabaseBaseURL0"));
        auto query = FreeDBQuery::initWithDelegate(&delegates);
        query->setServer(kFreeDBServerGNUDB);
        if (name == "cd-lookup-endless" || name == "cd-lookup-endless-chunks") {
            // The target is the category and then the disc ID: looking up 7a0b2c0d in rock asks
            // for /gnudb/rock/7a0b2c0d.
            server.answer(QStringLiteral("/gnudb/rock/7a0b2c0d"), {}, 200,
                          name == "cd-lookup-endless" ? LoopbackServer::Mode::Endless
                                                      : LoopbackServer::Mode::EndlessChunked);
            ASSERT_EQ(query->startCDLookup(QStringLiteral("7a0b2c0d"), QStringLiteral("rock")), noErr);
        } else {
            server.answer(QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none"), {}, 200,
                          LoopbackServer::Mode::Endless);
            ASSERT_EQ(query->startSearchWithString(QStringLiteral("x"), 0), noErr);
        }
        ASSERT_TRUE(RunUntil([&]() { return !delegates.cdStatuses.empty(); }));
        EXPECT_EQ(delegates.cdStatuses, std::vector<long>{kSizeErr});
        EXPECT_FALSE(query->isBusy());
    } else {
        // The "us" at the end of the key belongs with search site 1 and with locale=us in the page
        // request below; the three have to agree for the request to reach this server.
        UserDefaults::standardUserDefaults()->setObject(server.baseURL(),
                                                        QString::fromLatin1(kArtworkCatalogueBaseURLKeyPrefix) + "us");
        QByteArray page = "<?xml version=\"1.0\"?><ProductInfo>";
        for (int i = 0; i < 8; ++i) {
            const QString target = QStringLiteral("/images/%1.jpg").arg(i);
            // Even numbers get a body without length, odd ones chunks: four images of each kind on
            // one page.
            server.answer(target, {}, 200,
                          i % 2 ? LoopbackServer::Mode::EndlessChunked : LoopbackServer::Mode::Endless);
            page += "<Details><ImageUrlMedium>" + (server.baseURL() + target).toUtf8() + "</ImageUrlMedium></Details>";
        }
        page += "</ProductInfo>";
        auto downloader = ArtworkDownloader::artworkDownloader(&delegates);
        downloader->setSearchString(QStringLiteral("endless"));
        downloader->setSearchSite(1);
        downloader->setSearchType(3);
        downloader->setSystemVersionCheck([]() { return true; });
        // Half the usual image limit keeps the case short; four images still download at once.
        downloader->setBodyLimits(ArtworkDownloader::kDefaultMaxPageBytes,
                                  ArtworkDownloader::kDefaultMaxImageBytes / 2);
        server.answer(QStringLiteral("/onca/xml3?locale=us&t=endless&dev-t=&KeywordSearch=endless&mode=music&type=lite"
                                     "&page=1&f=xml"),
                      page);
        ASSERT_EQ(downloader->startSearch(), noErr);
        // A completion alone is not enough: the checks below count eight finished images, so the
        // wait also requires that no image and no page download is active.
        ASSERT_TRUE(RunUntil([&]() {
            return delegates.artworkCompletions > 0 && downloader->activeArtworkDownloads() == 0 &&
                   downloader->activeSearchDownloads() == 0;
        }));
        // The parentheses matter: they make eight zeros, while braces would make the two elements
        // 8 and 0.
        EXPECT_EQ(delegates.imageSizes, std::vector<qsizetype>(8, 0)) << "each image ends without data";
        EXPECT_EQ(delegates.artworkErrors, 8u);
        EXPECT_EQ(log->text().count(QStringLiteral("An error (kSizeErr) occurred getting URL")), 8)
            << log->text().toStdString();
        // The downloads are let go through the event loop: before the application object goes.
        downloader.reset();
        korvane::test::Settle(100);
    }
    // Ended by the size limit, not by a time limit.
    EXPECT_LT(clock.elapsed(), 30000);
    // VmHWM is the highest resident size over the life of the process and does not fall again, so
    // a case run after another in one process would inherit its peak.
    const long peak = ProcessStatusKiB("VmHWM");
    printf("peak resident memory of %s: %ld KiB\n", name.c_str(), peak);
    if (korvane::test::kCanMeasurePeakMemory) {
        EXPECT_LT(peak, kMaxPeakKiB);
    }
    SetGlobalEventLogAccessor({});
    UserDefaults::resetStandardUserDefaults();
}

TEST(HostileServerCase, Run)
{
    const char* name = getenv(kCaseVariable);
    if (!name)
        GTEST_SKIP() << "runs in the process HostileServers makes for one case";
    RunCase(name);
}

TEST(HostileServers, EndlessBodiesEndAtTheirLimitsInBoundedMemory)
{
    if (getenv(kCaseVariable))
        GTEST_SKIP() << "the case's own process";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCaseVariable), QString::fromLatin1(c.name));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Brief output is switched off explicitly, because the check for the PASSED line below
        // needs it even where the environment asks for brief runs.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HostileServerCase.Run"), QStringLiteral("--gtest_brief=0")});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Far above the 30 seconds a case allows itself, so a slow case normally reports its own
        // failure before this wait gives up.
        const bool finished = child.waitForFinished(180000);
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not proof enough: a run in which the test skipped itself, or no test
        // matched the filter, also ends with 0. This text needs one test that ran and passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

// ---- compressed replies ----

// `size` bytes of `unit` repeated, compressed in gzip format a unit at a time.
QByteArray Gzip(qsizetype size, const QByteArray& unit)
{
    z_stream stream{};
    // 15 is the largest window, 32 KB; adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out;
    unsigned char buffer[65536];
    qsizetype offset = 0;
    for (;;) {
        // left() shortens the last piece: 10 bytes of a 4-byte unit go in as 4, 4 and 2, the last
        // with Z_FINISH. A size of 0 finishes at once with an empty stream. The unit must not be
        // empty when size is above 0, or offset would stand still.
        QByteArray in = unit.left(size - offset);
        offset += in.size();
        const int flush = offset >= size ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        // A full output buffer means that zlib may hold more, so deflate is called again until it
        // leaves room; by then it has taken the whole piece.
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer), qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return out;
}

QByteArray Gzip(const QByteArray& data)
{
    return Gzip(data.size(), data);
}

class CompressedRepliesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (getenv(kCaseVariable))
            GTEST_SKIP() << "the case's own process";
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::standardUserDefaults()->setObject(server_.baseURL(), QStringLiteral("kCDDatabaseBaseURL0"));
        // The lambda refers to the fixture, so TearDown has to clear the accessor before the
        // fixture is destroyed.
        SetGlobalEventLogAccessor([this]() { return log_; });
    }
    void TearDown() override
    {
        SetGlobalEventLogAccessor({});
        UserDefaults::resetStandardUserDefaults();
    }

    TempDir dir_;
    LoopbackServer server_;
    std::shared_ptr<EventLogWindowController> log_ =
        EventLogWindowController::eventLogWithName(QStringLiteral("Log"), 0);
};

// Brings searches and lookups to one form, a status and a count, so that the test can check both
// with the same lines. The status starts at 1, so that an unanswered request does not look like
// success.
class Replies : public FreeDBQueryDelegateProtocol
{
  public:
    void freeDBQuerySearchComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef response) override
    {
        take(status, response, response && response->_albumsArray ? response->_albumsArray->size() : -1);
    }
    void freeDBQueryLookupComplete(FreeDBQuery*, long status, FreeDBQueryResponseRef response) override
    {
        take(status, response,
             response && response->_albumInfoDictionary
                 ? response->_albumInfoDictionary->value(kDiscTrackTitleArrayKey).toList().size()
                 : -1);
    }
    void take(long s, const FreeDBQueryResponseRef& response, qsizetype n)
    {
        status = s;
        count = response ? n : -1;
        done = true;
    }

    bool done = false;
    long status = 1;
    qsizetype count = -1; // hits or track titles; -1 without a response
};

// A gzip reply counts only when it ends whole: cut short (with a length that says so) or failing
// its check it is the request's error, and the decoded bytes are held to the reply limit, so that
// a small reply that swells past it ends there; for a search and a lookup alike.
TEST_F(CompressedRepliesTest, OnlyWholeRepliesWithinTheLimitCount)
{
    QByteArray page = "<html><body><h2>Search results</h2>";
    for (int i = 0; i < 400; ++i) {
        const QByteArray link = server_.baseURL().toUtf8() + "/cd/rock/" + QByteArray::number(0x10000 + i, 16);
        page += "<a href=\"" + link + "\"><b>Artist " + QByteArray::number(i) + " / Album</b></a><br>\n<a href=\"" +
                link + "\">Discid: rock / " + QByteArray::number(0x10000 + i, 16) + "</a><br>\n<hr size=\"1\">\n";
    }
    page += "</body></html>\n";
    QByteArray record = "# xmcd\nDISCID=7a0b2c0d\nDTITLE=Artist / Album\nDYEAR=1999\nDGENRE=rock\n";
    // 99 titles, the most tracks an audio CD can hold, from TTITLE0=Song number 1 to TTITLE98=Song
    // number 99.
    for (int t = 0; t < 99; ++t)
        record += "TTITLE" + QByteArray::number(t) + "=Song number " + QByteArray::number(t + 1) + "\n";
    record += "EXTD=\n.\n";
    // 64 MB of one line repeated: about 100 KB compressed.
    const QByteArray bomb = Gzip(64 << 20, QByteArray(1 << 20, 'x'));
    // The compressed bytes must stay well under the limit themselves; otherwise kSizeErr could
    // come from what was received and not from what it decodes to.
    ASSERT_LT(bomb.size(), FreeDBQuery::kMaxReplySize / 8);

    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> reply;
        long status;
    } cases[] = {
        {"whole", [](const QByteArray& body) { return Gzip(body); }, 0},
        {"cut to two thirds",
         [](const QByteArray& body) {
             const QByteArray z = Gzip(body);
             return z.left(z.size() * 2 / 3);
         },
         kResponseErr},
        {"corrupt check value",
         [](const QByteArray& body) {
             QByteArray z = Gzip(body);
             // A gzip stream ends with a 4-byte CRC and a 4-byte length, so the sixth byte from
             // the end lies in the CRC. The data still decodes in full and the check alone fails.
             z[z.size() - 6] = char(z[z.size() - 6] ^ 0x55);
             return z;
         },
         kResponseErr},
        {"bomb", [&bomb](const QByteArray&) { return bomb; }, kSizeErr},
    };
    for (const auto& c : cases) {
        for (const bool lookup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lookup ? " lookup" : " search"));
            const QByteArray body = lookup ? record : page;
            server_.answer(lookup ? QStringLiteral("/gnudb/rock/7a0b2c0d")
                                  : QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none"),
                           c.reply(body), 200, LoopbackServer::Mode::Normal, "Content-Encoding: gzip\r\n");
            // Declared before the query that is given its address, so it outlives that query; a
            // new one for each round starts with done unset.
            Replies replies;
            auto query = FreeDBQuery::initWithDelegate(&replies);
            query->setServer(kFreeDBServerGNUDB);
            ASSERT_EQ(lookup ? query->startCDLookup(QStringLiteral("7a0b2c0d"), QStringLiteral("rock"))
                             : query->startSearchWithString(QStringLiteral("x"), 0),
                      noErr);
            ASSERT_TRUE(RunUntil([&]() { return replies.done; }));
            EXPECT_EQ(replies.status, c.status);
            // A failure must come without hits, not with the part that was decoded before the
            // error: 400 links or 99 titles on success, -1 otherwise.
            EXPECT_EQ(replies.count, c.status == 0 ? (lookup ? 99 : 400) : -1);
        }
    }
}

} // namespace hostile_servers_test
