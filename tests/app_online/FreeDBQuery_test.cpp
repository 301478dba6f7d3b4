#include "app/online/FreeDBQuery.h"

#include "engine/EventLog.h"
#include "engine/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrlQuery>

#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/Fixtures.h"
#include "support/LoopbackHTTPSServer.h"
#include "support/LoopbackHTTPServer.h"

namespace
{

using korvane::test::LoopbackServer;
using korvane::test::RunUntil;
using korvane::test::Settle;
using korvane::test::TempDir;

// ---- a delegate that records every call ----

struct Heard {
    enum Kind { Results, Complete, Lookup } kind;
    long status;
    FreeDBQueryResponseRef response;
};

class FreeDBRecorder : public FreeDBQueryDelegateProtocol
{
  public:
    uint32_t freeDBQueryDelegateCalls() const override { return mask; }
    void freeDBQuerySearchResults(FreeDBQuery* q, long status, FreeDBQueryResponseRef r) override
    {
        record(q, Heard{Heard::Results, status, r});
    }
    void freeDBQuerySearchComplete(FreeDBQuery* q, long status, FreeDBQueryResponseRef r) override
    {
        record(q, Heard{Heard::Complete, status, r});
    }
    void freeDBQueryLookupComplete(FreeDBQuery* q, long status, FreeDBQueryResponseRef r) override
    {
        record(q, Heard{Heard::Lookup, status, r});
    }
    bool ended() const { return !calls.empty() && calls.back().kind != Heard::Results; }

    uint32_t mask = kAllCalls;
    std::vector<Heard> calls;
    std::function<void(FreeDBQuery*, const Heard&)> onCall;

  private:
    void record(FreeDBQuery* q, const Heard& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(q, call);
    }
};

QString S(const QVariant& v)
{
    return v.toString();
}
QVariantMap Hit(const FreeDBQueryResponseRef& r, int i)
{
    return r->_albumsArray->at(i).toMap();
}

// ---- made-up replies in the services' formats ----

struct Disc {
    const char* genre;
    const char* id; // nullptr: the entry shows none
    const char* title;
};

QByteArray GNUDBPage(const QString& base, const std::vector<Disc>& discs, const QString& next = QString(),
                     const char* lineEnd = "\n")
{
    QByteArray page = "<html><body><h2>Search results</h2>";
    if (!next.isNull())
        page += "<h2>Results found:</h2><br>\n<a href=\"" + next.toUtf8() + "\"><b> Get more search results</b></a>\n";
    for (const Disc& d : discs) {
        const QByteArray link = base.toUtf8() + "/cd/" + d.genre + "/" + (d.id ? d.id : "none");
        page += "<a href=\"" + link + "\"><b>" + QByteArray(d.title) + "</b></a><br>\n";
        if (d.id)
            page += "<a href=\"" + link + "\">Discid: " + d.genre + " / " + d.id;
        else
            page += "<a href=\"" + link + "\">no disc number";
        page += "</a><br>\n<hr size=\"1\">\n";
    }
    page += "</body></html>\n";
    if (QByteArray(lineEnd) != "\n")
        page.replace("\n", lineEnd);
    return page;
}

QByteArray FreeDBPage(const QString& base, const std::vector<Disc>& discs)
{
    QByteArray page = "<html><body><table>\n";
    for (const Disc& d : discs) {
        page += "<tr><td><a href=\"" + base.toUtf8() + "/freedb_search_fmt.php?cat=" + d.genre;
        if (d.id)
            page += QByteArray("&id=") + d.id;
        page += "\">" + QByteArray(d.title) + "</a></td></tr>\n";
    }
    page += "</table></body></html>\n";
    return page;
}

const QByteArray kTrackTypeReply = "211 Found inexact matches, list follows (until terminating `.')\n"
                                   "rock 7a0b2c0d Artist / Album\n"
                                   ".\n";

const QByteArray kDiscRecord = "# xmcd\n"
                               "#\n"
                               "DISCID=7a0b2c0d\n"
                               "DTITLE=Various / Best of\n"
                               "DTITLE= / Part 2\n"
                               "DYEAR=1999\n"
                               "DGENRE=Rock\n"
                               "TTITLE0=Intro\n"
                               "TTITLE1=\n"
                               "TTITLE2=A very long\n"
                               "TTITLE2= title\n"
                               "EXTD=\n"
                               "PLAYORDER=\n"
                               ".\n";

QByteArray WithCRLF(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// ======================================================================================
// The readers
// ======================================================================================

TEST(FreeDBReaders, EncodesWordsAndPathParts)
{
    struct Case {
        const char* text;
        const char* words;
        const char* component;
    } cases[] = {
        {"a b  c", "a+b++c", "a%20b%20%20c"},
        {"AC/DC & Bj\xC3\xB6rk #1", "AC%2FDC+%26+Bj%C3%B6rk+%231", "AC%2FDC%20%26%20Bj%C3%B6rk%20%231"},
        {"n/a", "n%2Fa", "n%2Fa"},
        {"Az09-._~", "Az09-._~", "Az09-._~"},
        {"a+b=c?d\te", "a%2Bb%3Dc%3Fd%09e", "a%2Bb%3Dc%3Fd%09e"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreeDBQuery::encodeSearchWords(QString::fromUtf8(c.text)), QLatin1String(c.words)) << c.text;
        EXPECT_EQ(FreeDBQuery::encodeComponent(QString::fromUtf8(c.text)), QLatin1String(c.component)) << c.text;
    }
}

TEST(FreeDBReaders, MarkerSearch)
{
    struct Case {
        const char* text;
        int index;
        const char* start; // nullptr: none
        const char* end;
        const char* found; // nullptr: nothing
        int location;
    } cases[] = {
        {"ab[cd]ef", 0, "[", "]", "cd", 3},
        {"ab[cd]ef[gh]", 5, "[", "]", "gh", 9},
        {"ab[cd]ef", 0, nullptr, "]", "ab[cd", 0},
        {"ab[cd]ef", 7, nullptr, "]", "ab[cd", 0}, // no start marker: the index is not used
        {"ab[cd]ef", 0, "[", nullptr, "cd]ef", 3},
        {"ab[cd]ef", 0, "[", "", "cd]ef", 3},
        {"ab[cd]ef", 8, "[", "]", nullptr, 0}, // index at the end
        {"ab[cd]ef", 3, "[", "]", nullptr, 0},
        {"ab[]ef", 0, "[", "]", nullptr, 0}, // empty inner text
        {"ab[cdef", 0, "[", "]", nullptr, 0},
        {"", 0, nullptr, nullptr, nullptr, 0},
        {"abc", 0, nullptr, nullptr, "abc", 0},
        {"x]y[z", 0, "[", "]", nullptr, 0}, // the end is searched after the start only
    };
    for (const Case& c : cases) {
        FreeDBTextRange range{-7, -7};
        const QString found = FreeDBQuery::substringFromString(QString::fromLatin1(c.text), c.index,
                                                               c.start ? QString::fromLatin1(c.start) : QString(),
                                                               c.end ? QString::fromLatin1(c.end) : QString(), &range);
        if (!c.found) {
            EXPECT_TRUE(found.isNull()) << c.text << " gave " << found.toStdString();
            EXPECT_EQ(range.location, -7) << c.text;
        } else {
            EXPECT_EQ(found, QLatin1String(c.found)) << c.text;
            EXPECT_EQ(range.location, c.location) << c.text;
            EXPECT_EQ(range.length, found.size()) << c.text;
        }
    }
}

TEST(FreeDBReaders, GNUDBPage)
{
    const QString base = QStringLiteral("https://db.test");
    const QByteArray page = GNUDBPage(base,
                                      {{"rock", "7a0b2c0d", "Artist / Album"},
                                       {"misc", nullptr, "No ID"},
                                       {"jazz", "0a0b0c0d", "Someone &amp; <i>Other</i>"}},
                                      QStringLiteral("/search.php?page=2"));
    for (const char* lineEnd : {"\n", "\r\n"}) {
        const QByteArray body = QByteArray(lineEnd) == "\n" ? page : WithCRLF(page);
        int count = 4;
        QString next;
        FreeDBQueryResponseRef r = FreeDBQuery::readGNUDBPage(body, base, count, &next);
        ASSERT_TRUE(r->_albumsArray) << lineEnd;
        ASSERT_EQ(r->_albumsArray->size(), 2);
        EXPECT_EQ(count, 6);
        EXPECT_EQ(next, QLatin1String("/search.php?page=2"));
        EXPECT_EQ(r->_databaseMessage, 0);
        // Numbers go on from the earlier pages; the entry without a disc ID takes none.
        EXPECT_EQ(Hit(r, 0)[kFreeDBHitNumberKey].toInt(), 5);
        EXPECT_EQ(S(Hit(r, 0)[kDiscTitleStringKey]), QLatin1String("Artist / Album"));
        EXPECT_EQ(S(Hit(r, 0)[kDiscGenreStringKey]), QLatin1String("rock"));
        EXPECT_EQ(S(Hit(r, 0)[kDiscIDStringKey]), QLatin1String("7a0b2c0d"));
        EXPECT_EQ(Hit(r, 1)[kFreeDBHitNumberKey].toInt(), 6);
        // Markup and entities stay as the page has them.
        EXPECT_EQ(S(Hit(r, 1)[kDiscTitleStringKey]), QLatin1String("Someone &amp; <i>Other</i>"));
        EXPECT_EQ(S(Hit(r, 1)[kDiscIDStringKey]), QLatin1String("0a0b0c0d"));
    }

    // Latin-1 text.
    int count = 0;
    FreeDBQueryResponseRef r =
        FreeDBQuery::readGNUDBPage(GNUDBPage(base, {{"rock", "01", "Bj\xF6rk"}}), base, count, nullptr);
    EXPECT_EQ(S(Hit(r, 0)[kDiscTitleStringKey]), QString::fromUtf8("Bj\xC3\xB6rk"));

    // No entries at all, entries without disc IDs, an empty reply, links to another host.
    count = 0;
    QString next = QStringLiteral("x");
    r = FreeDBQuery::readGNUDBPage("<html>nothing found</html>", base, count, &next);
    EXPECT_FALSE(r->_albumsArray);
    EXPECT_TRUE(next.isNull());
    r = FreeDBQuery::readGNUDBPage(GNUDBPage(base, {{"misc", nullptr, "No ID"}}), base, count, nullptr);
    ASSERT_TRUE(r->_albumsArray);
    EXPECT_TRUE(r->_albumsArray->isEmpty());
    EXPECT_EQ(count, 0);
    r = FreeDBQuery::readGNUDBPage(QByteArray(), base, count, nullptr);
    EXPECT_EQ(r->_databaseMessage, kUnderrunErr);
    EXPECT_FALSE(r->_albumsArray);
    r = FreeDBQuery::readGNUDBPage(GNUDBPage(QStringLiteral("https://other.test"), {{"rock", "01", "T"}}), base, count,
                                   nullptr);
    EXPECT_FALSE(r->_albumsArray);
    // An entry whose closing marker ends the page is not taken.
    QByteArray cut = GNUDBPage(base, {{"rock", "01", "T"}});
    cut.truncate(cut.indexOf("<hr size=\"1\">") + 13);
    r = FreeDBQuery::readGNUDBPage(cut, base, count, nullptr);
    EXPECT_FALSE(r->_albumsArray);
}

TEST(FreeDBReaders, FreeDBPage)
{
    const QString base = QStringLiteral("http://freedb.test");
    const QByteArray page = FreeDBPage(base, {{"rock", "01", "T"},
                                              {"rock", "02", "<font size=-1>(2)</font>"},
                                              {"rock", "03", "<font size=-1>(3)</font>"},
                                              {"misc", nullptr, "No ID"},
                                              {"jazz", "04", "U"}});
    FreeDBQueryResponseRef r = FreeDBQuery::readFreeDBPage(page, base);
    ASSERT_TRUE(r->_albumsArray);
    ASSERT_EQ(r->_albumsArray->size(), 4);
    const char* titles[] = {"T", "T (1)", "T (2)", "U"};
    const char* ids[] = {"01", "02", "03", "04"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Hit(r, i)[kFreeDBHitNumberKey].toInt(), i + 1);
        EXPECT_EQ(S(Hit(r, i)[kDiscTitleStringKey]), QLatin1String(titles[i]));
        EXPECT_EQ(S(Hit(r, i)[kDiscIDStringKey]), QLatin1String(ids[i]));
    }
    EXPECT_EQ(S(Hit(r, 3)[kDiscGenreStringKey]), QLatin1String("jazz"));

    r = FreeDBQuery::readFreeDBPage("<p>Sorry, the WEB-BASED SEARCH IS CURRENTLY DOWN.</p>\n" + page, base);
    EXPECT_EQ(r->_databaseMessage, kNoResourcesErr);
    EXPECT_FALSE(r->_albumsArray);
    r = FreeDBQuery::readFreeDBPage(QByteArray(), base);
    EXPECT_EQ(r->_databaseMessage, kUnderrunErr);
    // Not UTF-8: no hits, no message.
    r = FreeDBQuery::readFreeDBPage(FreeDBPage(base, {{"rock", "01", "Bj\xF6rk"}}), base);
    EXPECT_EQ(r->_databaseMessage, 0);
    EXPECT_FALSE(r->_albumsArray);
}

TEST(FreeDBReaders, TrackTypeReply)
{
    for (const QByteArray& reply : {kTrackTypeReply, WithCRLF(kTrackTypeReply)}) {
        int count = 0;
        FreeDBQueryResponseRef r = FreeDBQuery::readTrackTypeReply(reply, count);
        ASSERT_TRUE(r->_albumsArray);
        ASSERT_EQ(r->_albumsArray->size(), 1);
        EXPECT_EQ(Hit(r, 0)[kFreeDBHitNumberKey].toInt(), 1);
        EXPECT_EQ(S(Hit(r, 0)[kDiscGenreStringKey]), QLatin1String("rock"));
        EXPECT_EQ(S(Hit(r, 0)[kDiscIDStringKey]), QLatin1String("7a0b2c0d"));
        EXPECT_EQ(S(Hit(r, 0)[kDiscTitleStringKey]), QLatin1String("Artist / Album"));
        EXPECT_EQ(count, 1);
    }
    // A line without a disc ID takes no number; a line without a title shows "n/a".
    int count = 3;
    FreeDBQueryResponseRef r = FreeDBQuery::readTrackTypeReply("onlygenre\nrock 0a0b0c0d\njazz 01020304 T\n", count);
    ASSERT_EQ(r->_albumsArray->size(), 1);
    EXPECT_EQ(Hit(r, 0)[kFreeDBHitNumberKey].toInt(), 4);
    EXPECT_EQ(S(Hit(r, 0)[kDiscTitleStringKey]), QLatin1String("T"));
    EXPECT_EQ(count, 4);
    r = FreeDBQuery::readTrackTypeReply(QByteArray(), count);
    EXPECT_EQ(r->_databaseMessage, kUnderrunErr);
    r = FreeDBQuery::readTrackTypeReply("rock 7a0b2c0d \xC3\n", count);
    EXPECT_FALSE(r->_albumsArray);
}

TEST(FreeDBReaders, DiscRecord)
{
    for (const QByteArray& reply : {kDiscRecord, WithCRLF(kDiscRecord)}) {
        FreeDBQueryResponseRef r = FreeDBQuery::readDiscRecord(reply);
        EXPECT_TRUE(r->_resultFound);
        ASSERT_TRUE(r->_albumInfoDictionary);
        const QVariantMap& d = *r->_albumInfoDictionary;
        EXPECT_EQ(S(d[kDiscArtistStringKey]), QLatin1String("Various"));
        EXPECT_EQ(S(d[kDiscTitleStringKey]), QLatin1String("Best of / Part 2"));
        EXPECT_EQ(S(d[kDiscIDStringKey]), QLatin1String("7a0b2c0d"));
        EXPECT_EQ(S(d[kDiscYearStringKey]), QLatin1String("1999"));
        EXPECT_EQ(S(d[kDiscGenreStringKey]), QLatin1String("Rock"));
        EXPECT_EQ(d[kDiscTrackTitleArrayKey].toStringList(),
                  (QStringList{QStringLiteral("Intro"), QString(), QStringLiteral("A very long title")}));
        for (const QVariant& v : d)
            EXPECT_FALSE(v.toString().contains(QLatin1Char('\r')) || v.toStringList().join(QString()).contains('\r'));
    }
    // A title without " / "; no track lines; tracks in the order their keywords first appear.
    FreeDBQueryResponseRef r = FreeDBQuery::readDiscRecord("DTITLE=Just a title\nDYEAR=\n");
    ASSERT_TRUE(r->_albumInfoDictionary);
    EXPECT_EQ(S((*r->_albumInfoDictionary)[kDiscArtistStringKey]), QString());
    EXPECT_EQ(S((*r->_albumInfoDictionary)[kDiscTitleStringKey]), QString());
    EXPECT_TRUE((*r->_albumInfoDictionary).contains(kDiscYearStringKey));
    EXPECT_FALSE((*r->_albumInfoDictionary).contains(kDiscTrackTitleArrayKey));
    r = FreeDBQuery::readDiscRecord("TTITLE1=b\nTTITLE0=a\nTTITLE1=c\nTTITLE=x=y\n");
    EXPECT_EQ((*r->_albumInfoDictionary)[kDiscTrackTitleArrayKey].toStringList(),
              (QStringList{QStringLiteral("bc"), QStringLiteral("a"), QStringLiteral("x=y")}));
    // Not UTF-8.
    r = FreeDBQuery::readDiscRecord("DTITLE=Bj\xF6rk / x\n");
    EXPECT_FALSE(r->_resultFound);
    EXPECT_FALSE(r->_albumInfoDictionary);
    r = FreeDBQuery::readDiscRecord(QByteArray());
    EXPECT_TRUE(r->_resultFound);
}

// Every cut of the sample replies, and random bytes, go through every reader.
TEST(FreeDBReaders, TruncatedAndRandomReplies)
{
    const QString base = QStringLiteral("http://x.test");
    const QByteArray samples[] = {
        GNUDBPage(base, {{"rock", "01", "T"}, {"misc", nullptr, "U"}}, QStringLiteral("/next")),
        FreeDBPage(base, {{"rock", "01", "T"}, {"rock", "02", "<font>"}}),
        kTrackTypeReply,
        kDiscRecord,
    };
    auto readAll = [&](const QByteArray& data) {
        int count = 0;
        QString next;
        FreeDBQuery::readGNUDBPage(data, base, count, &next);
        FreeDBQuery::readFreeDBPage(data, base);
        FreeDBQuery::readTrackTypeReply(data, count);
        FreeDBQuery::readDiscRecord(data);
    };
    for (const QByteArray& sample : samples)
        for (qsizetype n = 0; n <= sample.size(); ++n) {
            readAll(sample.left(n));
            readAll(sample.mid(n));
        }
    std::mt19937 random(41);
    for (int i = 0; i < 200; ++i) {
        QByteArray data = samples[i % 4];
        for (int k = 0; k < 8; ++k)
            data[static_cast<qsizetype>(random() % data.size())] = static_cast<char>(random());
        readAll(data);
    }
    SUCCEED();
}

// ======================================================================================
// Requests
// ======================================================================================

class FreeDBQueryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        UserDefaults::resetStandardUserDefaults();
        for (int i = 0; i < 3; ++i)
            setBaseURL(i, server_.baseURL());
        SetGlobalEventLogAccessor([this]() { return log_; });
    }
    void TearDown() override
    {
        SetGlobalEventLogAccessor({});
        UserDefaults::resetStandardUserDefaults();
    }
    static void setBaseURL(int server, const QString& url)
    {
        UserDefaults::standardUserDefaults()->setObject(url, QStringLiteral("kCDDatabaseBaseURL%1").arg(server));
    }
    std::shared_ptr<FreeDBQuery> query(int server, double timeout = 5)
    {
        auto q = FreeDBQuery::initWithDelegate(&recorder_);
        q->setServer(server);
        q->setTimeout(timeout);
        return q;
    }
    // Searches and waits for the end of the search.
    void search(const std::shared_ptr<FreeDBQuery>& q, const QString& words, unsigned criteria = 0)
    {
        recorder_.calls.clear();
        ASSERT_EQ(q->startSearchWithString(words, criteria), noErr);
        ASSERT_TRUE(RunUntil([this]() { return recorder_.ended(); }));
    }
    void lookup(const std::shared_ptr<FreeDBQuery>& q, const QString& discID, const QString& genre)
    {
        recorder_.calls.clear();
        ASSERT_EQ(q->startCDLookup(discID, genre), noErr);
        ASSERT_TRUE(RunUntil([this]() { return recorder_.ended(); }));
    }

    TempDir dir_;
    LoopbackServer server_;
    FreeDBRecorder recorder_;
    std::shared_ptr<EventLogWindowController> log_ =
        EventLogWindowController::eventLogWithName(QStringLiteral("Log"), 0);
};

TEST_F(FreeDBQueryTest, SearchAddressesByServiceAndCriterion)
{
    struct Case {
        int server;
        unsigned criteria;
        const char* target;
    } cases[] = {
        {0, 0, "/search.php?cmd=search&words=a+b++c&mode=&allcats=YES&grouping=none"},
        {0, 1, "/search.php?cmd=search&words=a+b++c&mode=artist&allcats=YES&grouping=none"},
        {0, 2, "/search.php?cmd=search&words=a+b++c&mode=album&allcats=YES&grouping=none"},
        {0, 3, "/search.php?cmd=search&words=a+b++c&mode=&allcats=YES&grouping=none"},
        {1, 0, "/freedb_search.php?words=a+b++c&mode=&allcats=YES&grouping=none"},
        {1, 1, "/freedb_search.php?words=a+b++c&mode=artist&allcats=YES&grouping=none"},
        {1, 2, "/freedb_search.php?words=a+b++c&mode=album&allcats=YES&grouping=none"},
        {1, 3,
         "/freedb_search.php?words=a+b++c&allfields=NO&fields=track&allcats=YES&grouping=none&allcats=YES&grouping="
         "none"},
        {2, 0, "/~cddb/cddb.cgi?cmd=cddb+album+a+b++c&hello=korvane+client&proto=6"},
        {2, 3, "/~cddb/cddb.cgi?cmd=cddb+album+a+b++c&hello=korvane+client&proto=6"},
        {7, 1, "/search.php?cmd=search&words=a+b++c&mode=artist&allcats=YES&grouping=none"},
    };
    for (const Case& c : cases) {
        server_.requests.clear();
        auto q = query(c.server);
        search(q, QStringLiteral("a b  c"), c.criteria);
        EXPECT_EQ(server_.requests, QStringList{QLatin1String(c.target)}) << c.server << "/" << c.criteria;
        ASSERT_EQ(recorder_.calls.size(), 1u);
        EXPECT_EQ(recorder_.calls[0].status, 404); // nothing is set up to answer
        EXPECT_FALSE(recorder_.calls[0].response);
    }
    EXPECT_TRUE(log_->text().contains(QStringLiteral("[FreeDBQuery] Search on 'gnudb.org' for URL: ") +
                                      server_.baseURL() + QLatin1String(cases[0].target)));
    EXPECT_TRUE(log_->text().contains(QStringLiteral("Search on 'Unknown' for URL")));
    EXPECT_TRUE(log_->text().contains(QStringLiteral("Search on 'TrackType' for URL")));
}

TEST_F(FreeDBQueryTest, LookupAddressesAndDiscRecord)
{
    struct Case {
        int server;
        const char* genre;
        const char* target;
    } cases[] = {
        {0, "rock", "/gnudb/rock/7a0b2c0d"},
        {1, "rock", "/freedb/rock/7a0b2c0d"},
        {2, "rock", "/~cddb/cddb.cgi?cmd=cddb+read+rock+7a0b2c0d&hello=korvane+client&proto=6"},
        {0, "", "/gnudb/rock/7a0b2c0d"},
        {1, "", "/freedb/rock/7a0b2c0d"},
        {5, "", "/gnudb/rock/7a0b2c0d"},
        {0, "n/a", "/gnudb/n%2Fa/7a0b2c0d"},
        {2, "new age", "/~cddb/cddb.cgi?cmd=cddb+read+new%20age+7a0b2c0d&hello=korvane+client&proto=6"},
    };
    for (const Case& c : cases) {
        server_.requests.clear();
        server_.answer(QLatin1String(c.target), c.server == 1 ? WithCRLF(kDiscRecord) : kDiscRecord);
        auto q = query(c.server);
        lookup(q, QStringLiteral("7a0b2c0d"), QLatin1String(c.genre));
        EXPECT_EQ(server_.requests, QStringList{QLatin1String(c.target)}) << c.server << " " << c.genre;
        ASSERT_EQ(recorder_.calls.size(), 1u);
        const Heard& call = recorder_.calls[0];
        EXPECT_EQ(call.kind, Heard::Lookup);
        EXPECT_EQ(call.status, 0);
        ASSERT_TRUE(call.response && call.response->_albumInfoDictionary);
        EXPECT_TRUE(call.response->_resultFound);
        const QVariantMap& d = *call.response->_albumInfoDictionary;
        EXPECT_EQ(S(d[kDiscTitleStringKey]), QLatin1String("Best of / Part 2"));
        EXPECT_EQ(d[kDiscTrackTitleArrayKey].toStringList().value(2), QLatin1String("A very long title"));
        EXPECT_EQ(q->genreString(), QLatin1String(c.genre));
    }
    EXPECT_TRUE(log_->text().contains(QStringLiteral("[FreeDBQuery] Disc ID look up on 'FreeDB' for URL: ") +
                                      server_.baseURL() + QStringLiteral("/freedb/rock/7a0b2c0d")));

    // A nil genre or disc ID is refused before anything is sent.
    server_.requests.clear();
    recorder_.calls.clear();
    auto q = query(0);
    EXPECT_EQ(q->startCDLookup(QStringLiteral("7a0b2c0d"), QString()), kParamErr);
    EXPECT_EQ(q->startCDLookup(QString(), QStringLiteral("rock")), kParamErr);
    Settle(20);
    EXPECT_TRUE(server_.requests.isEmpty());
    EXPECT_TRUE(recorder_.calls.empty());

    // Not UTF-8.
    server_.answer(QStringLiteral("/gnudb/rock/bad"), "DTITLE=Bj\xF6rk / x\n");
    lookup(q, QStringLiteral("bad"), QStringLiteral("rock"));
    ASSERT_TRUE(recorder_.calls[0].response);
    EXPECT_EQ(recorder_.calls[0].status, 0);
    EXPECT_FALSE(recorder_.calls[0].response->_resultFound);
    EXPECT_FALSE(recorder_.calls[0].response->_albumInfoDictionary);
}

TEST_F(FreeDBQueryTest, SearchRepliesOfEachService)
{
    const QString base = server_.baseURL();
    server_.answer(QStringLiteral("/freedb_search.php?words=T&mode=&allcats=YES&grouping=none"),
                   FreeDBPage(base, {{"rock", "01", "T"}, {"rock", "02", "<font>2</font>"}}));
    auto q = query(kFreeDBServerFreeDB);
    search(q, QStringLiteral("T"));
    ASSERT_EQ(recorder_.calls.size(), 1u);
    ASSERT_TRUE(recorder_.calls[0].response);
    EXPECT_EQ(recorder_.calls[0].status, 0);
    EXPECT_EQ(S(Hit(recorder_.calls[0].response, 1)[kDiscTitleStringKey]), QLatin1String("T (1)"));

    server_.answer(QStringLiteral("/freedb_search.php?words=down&mode=&allcats=YES&grouping=none"),
                   "<b>Our WEB-BASED SEARCH IS CURRENTLY DOWN</b>");
    search(q, QStringLiteral("down"));
    ASSERT_TRUE(recorder_.calls[0].response);
    EXPECT_EQ(recorder_.calls[0].status, 0);
    EXPECT_EQ(recorder_.calls[0].response->_databaseMessage, kNoResourcesErr);
    EXPECT_FALSE(recorder_.calls[0].response->_albumsArray);

    // TrackType, sent with CR LF line ends.
    server_.answer(QStringLiteral("/~cddb/cddb.cgi?cmd=cddb+album+x&hello=korvane+client&proto=6"),
                   WithCRLF(kTrackTypeReply));
    q = query(kFreeDBServerTrackType);
    search(q, QStringLiteral("x"));
    ASSERT_TRUE(recorder_.calls[0].response);
    ASSERT_EQ(recorder_.calls[0].response->_albumsArray->size(), 1);
    EXPECT_EQ(S(Hit(recorder_.calls[0].response, 0)[kDiscTitleStringKey]), QLatin1String("Artist / Album"));
}

TEST_F(FreeDBQueryTest, WordsReachTheServerWhole)
{
    auto q = query(kFreeDBServerGNUDB);
    search(q, QString::fromUtf8("AC/DC & Bj\xC3\xB6rk #1"));
    ASSERT_EQ(server_.requests.size(), 1);
    const QUrlQuery parameters(server_.requests[0].mid(server_.requests[0].indexOf('?') + 1));
    EXPECT_EQ(parameters.queryItemValue(QStringLiteral("words"), QUrl::FullyDecoded).replace('+', ' '),
              QString::fromUtf8("AC/DC & Bj\xC3\xB6rk #1"));
    EXPECT_EQ(parameters.queryItemValue(QStringLiteral("allcats")), QLatin1String("YES"));
    EXPECT_EQ(parameters.queryItemValue(QStringLiteral("cmd")), QLatin1String("search"));
}

TEST_F(FreeDBQueryTest, GNUDBSearchOverThreePages)
{
    const QString base = server_.baseURL();
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    for (const char* lineEnd : {"\n", "\r\n"}) {
        server_.requests.clear();
        server_.answer(first, GNUDBPage(base, {{"rock", "01", "A / 1"}, {"rock", "02", "A / 2"}},
                                        QStringLiteral("/search.php?page=2"), lineEnd));
        server_.answer(QStringLiteral("/search.php?page=2"),
                       GNUDBPage(base, {{"misc", nullptr, "none"}, {"jazz", "03", "B / 3"}, {"jazz", "04", "B / 4"}},
                                 QStringLiteral("/search.php?page=3"), lineEnd));
        server_.answer(QStringLiteral("/search.php?page=3"),
                       GNUDBPage(base, {{"folk", "05", "C / 5"}}, QString(), lineEnd));
        auto q = query(kFreeDBServerGNUDB);
        search(q, QStringLiteral("x"));
        ASSERT_EQ(recorder_.calls.size(), 3u) << lineEnd;
        EXPECT_EQ(recorder_.calls[0].kind, Heard::Results);
        EXPECT_EQ(recorder_.calls[1].kind, Heard::Results);
        EXPECT_EQ(recorder_.calls[2].kind, Heard::Complete);
        int number = 1;
        for (const Heard& call : recorder_.calls) {
            EXPECT_EQ(call.status, 0);
            ASSERT_TRUE(call.response && call.response->_albumsArray);
            for (const QVariant& hit : *call.response->_albumsArray) {
                EXPECT_EQ(hit.toMap()[kFreeDBHitNumberKey].toInt(), number++);
                EXPECT_FALSE(S(hit.toMap()[kDiscIDStringKey]).contains('\r'));
                EXPECT_FALSE(S(hit.toMap()[kDiscTitleStringKey]).contains('\r'));
            }
        }
        EXPECT_EQ(number, 6);
        EXPECT_EQ(q->resultCount(), 5);
        EXPECT_EQ(server_.requests,
                  (QStringList{first, QStringLiteral("/search.php?page=2"), QStringLiteral("/search.php?page=3")}));
    }
}

TEST_F(FreeDBQueryTest, NextPageThatTimesOutEndsTheSearch)
{
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    server_.answer(first, GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}, QStringLiteral("/stall")));
    server_.answer(QStringLiteral("/stall"), QByteArray(), 200, LoopbackServer::Mode::Stall);
    // The first page has all the time it needs; the next one little.
    auto q = query(kFreeDBServerGNUDB);
    recorder_.onCall = [](FreeDBQuery* query, const Heard&) { query->setTimeout(0.2); };
    search(q, QStringLiteral("x"));
    recorder_.onCall = nullptr;
    ASSERT_EQ(recorder_.calls.size(), 2u);
    EXPECT_EQ(recorder_.calls[0].kind, Heard::Results);
    EXPECT_EQ(recorder_.calls[1].kind, Heard::Complete);
    EXPECT_EQ(recorder_.calls[1].status, kTimeoutErr);
    EXPECT_FALSE(recorder_.calls[1].response);
    Settle(300);
    EXPECT_EQ(server_.count(QStringLiteral("/stall")), 1);
    EXPECT_EQ(recorder_.calls.size(), 2u);
}

TEST_F(FreeDBQueryTest, NextPageStaysOnTheService)
{
    LoopbackServer other;
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    const QString links[] = {
        QStringLiteral("@evil.test/x"),
        QStringLiteral(".evil.test/x"),
        QStringLiteral("//evil.test/x"),
        other.baseURL() + QStringLiteral("/x"),
        QStringLiteral("//") + other.baseURL().mid(7) + QStringLiteral("/x"),
        QStringLiteral(":%1/x").arg(other.baseURL().section(':', 2)),
        first, // the page itself
    };
    for (const QString& link : links) {
        server_.requests.clear();
        server_.answer(first, GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}, link));
        auto q = query(kFreeDBServerGNUDB);
        search(q, QStringLiteral("x"));
        ASSERT_EQ(recorder_.calls.size(), 1u) << link.toStdString();
        EXPECT_EQ(recorder_.calls[0].kind, Heard::Complete);
        EXPECT_EQ(recorder_.calls[0].status, 0);
        ASSERT_TRUE(recorder_.calls[0].response);
        EXPECT_EQ(recorder_.calls[0].response->_albumsArray->size(), 1);
        EXPECT_EQ(server_.requests, QStringList{first}) << link.toStdString();
        EXPECT_TRUE(q->nextPageLink().isNull());
    }
    EXPECT_TRUE(other.requests.isEmpty());
}

TEST_F(FreeDBQueryTest, PagesLinkingInACircleEndAtTheFirstRepeat)
{
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    server_.answer(first, GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}, QStringLiteral("/p2")));
    server_.answer(QStringLiteral("/p2"), GNUDBPage(server_.baseURL(), {{"rock", "02", "U"}}, first));
    auto q = query(kFreeDBServerGNUDB);
    search(q, QStringLiteral("x"));
    ASSERT_EQ(recorder_.calls.size(), 2u);
    EXPECT_EQ(recorder_.calls[1].kind, Heard::Complete);
    EXPECT_EQ(server_.requests, (QStringList{first, QStringLiteral("/p2")}));
}

// A search reads at most kMaxSearchPages pages and keeps at most kMaxSearchDiscs discs: past
// either it ends with what it has and its last response says the list is cut; one that ends
// of itself at a bound is whole.
TEST_F(FreeDBQueryTest, SearchEndsAtItsBoundsOfPagesAndDiscs)
{
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    const struct {
        int hitsPerPage;
        int pages; // offered, each linking to the next but the last
        int requests;
        int kept;
        bool cut;
    } cases[] = {
        {1, 120, FreeDBQuery::kMaxSearchPages, FreeDBQuery::kMaxSearchPages, true},
        {1, FreeDBQuery::kMaxSearchPages, FreeDBQuery::kMaxSearchPages, FreeDBQuery::kMaxSearchPages, false},
        {4000, 120, 3, FreeDBQuery::kMaxSearchDiscs, true},
        {FreeDBQuery::kMaxSearchDiscs / 2, 2, 2, FreeDBQuery::kMaxSearchDiscs, false},
        {FreeDBQuery::kMaxSearchDiscs / 2, 3, 2, FreeDBQuery::kMaxSearchDiscs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hitsPerPage << " hits on each of " << c.pages << " pages");
        const std::vector<Disc> discs(size_t(c.hitsPerPage), Disc{"rock", "1", "T"});
        for (int i = 1; i <= c.pages; ++i)
            server_.answer(
                i == 1 ? first : QStringLiteral("/p%1").arg(i),
                GNUDBPage(server_.baseURL(), discs, i < c.pages ? QStringLiteral("/p%1").arg(i + 1) : QString()));
        server_.requests.clear();
        auto q = query(kFreeDBServerGNUDB);
        search(q, QStringLiteral("x"));
        EXPECT_EQ(server_.requests.size(), c.requests);
        ASSERT_EQ(recorder_.calls.size(), size_t(c.requests));
        const Heard& last = recorder_.calls.back();
        EXPECT_EQ(last.kind, Heard::Complete);
        EXPECT_EQ(last.status, 0);
        ASSERT_TRUE(last.response);
        EXPECT_EQ(last.response->_listCut, c.cut);
        qsizetype kept = 0;
        for (const Heard& call : recorder_.calls)
            kept += call.response->_albumsArray->size();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(q->resultCount(), c.kept);
        EXPECT_EQ(Hit(last.response, int(last.response->_albumsArray->size()) - 1).value(kFreeDBHitNumberKey).toInt(),
                  c.kept);
    }
}

TEST_F(FreeDBQueryTest, FailedReplies)
{
    auto q = query(kFreeDBServerTrackType);
    const QString target = QStringLiteral("/~cddb/cddb.cgi?cmd=cddb+album+x&hello=korvane+client&proto=6");
    struct Case {
        QByteArray body;
        int status;
        LoopbackServer::Mode mode;
        long expected;
    } cases[] = {
        {"gone", 404, LoopbackServer::Mode::Normal, 404},
        {"oops", 500, LoopbackServer::Mode::Normal, 500},
        {QByteArray(FreeDBQuery::kMaxReplySize + 1, 'x'), 200, LoopbackServer::Mode::Normal, kSizeErr},
        {kTrackTypeReply.left(20), 200, LoopbackServer::Mode::CloseEarly, kResponseErr},
    };
    for (const Case& c : cases) {
        server_.answer(target, c.body, c.status, c.mode);
        search(q, QStringLiteral("x"));
        ASSERT_EQ(recorder_.calls.size(), 1u);
        EXPECT_EQ(recorder_.calls[0].kind, Heard::Complete);
        EXPECT_EQ(recorder_.calls[0].status, c.expected) << c.status;
        EXPECT_FALSE(recorder_.calls[0].response);
    }
    // A reply of exactly the limit is read.
    server_.answer(target, kTrackTypeReply + QByteArray(FreeDBQuery::kMaxReplySize - kTrackTypeReply.size(), ' '));
    search(q, QStringLiteral("x"));
    EXPECT_EQ(recorder_.calls[0].status, 0);
    ASSERT_TRUE(recorder_.calls[0].response);
}

TEST_F(FreeDBQueryTest, ReleasingOrRestartingMidRequest)
{
    server_.answer(QStringLiteral("/gnudb/rock/01"), QByteArray(), 200, LoopbackServer::Mode::Stall);
    const QString search = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    server_.answer(search, QByteArray(), 200, LoopbackServer::Mode::Stall);

    // Released during a lookup and during a search: one completion each, with kEndingErr.
    for (bool lookup : {true, false}) {
        recorder_.calls.clear();
        auto q = query(kFreeDBServerGNUDB);
        if (lookup)
            ASSERT_EQ(q->startCDLookup(QStringLiteral("01"), QStringLiteral("rock")), noErr);
        else
            ASSERT_EQ(q->startSearchWithString(QStringLiteral("x"), 0), noErr);
        ASSERT_TRUE(RunUntil([&]() { return server_.requests.size() == (lookup ? 1 : 2); }));
        q.reset();
        ASSERT_EQ(recorder_.calls.size(), 1u);
        EXPECT_EQ(recorder_.calls[0].kind, lookup ? Heard::Lookup : Heard::Complete);
        EXPECT_EQ(recorder_.calls[0].status, kEndingErr);
        EXPECT_FALSE(recorder_.calls[0].response);
        Settle(20);
        EXPECT_EQ(recorder_.calls.size(), 1u);
    }

    // A new search on the same query ends the lookup in progress.
    recorder_.calls.clear();
    auto q = query(kFreeDBServerGNUDB);
    ASSERT_EQ(q->startCDLookup(QStringLiteral("01"), QStringLiteral("rock")), noErr);
    server_.answer(QStringLiteral("/search.php?cmd=search&words=y&mode=&allcats=YES&grouping=none"),
                   GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}));
    ASSERT_EQ(q->startSearchWithString(QStringLiteral("y"), 0), noErr);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].kind, Heard::Lookup);
    EXPECT_EQ(recorder_.calls[0].status, kEndingErr);
    ASSERT_TRUE(RunUntil([this]() { return recorder_.calls.size() == 2; }));
    EXPECT_EQ(recorder_.calls[1].kind, Heard::Complete);
    EXPECT_EQ(recorder_.calls[1].status, 0);

    // The delegate may let the query go from inside its call.
    recorder_.calls.clear();
    std::shared_ptr<FreeDBQuery> held = query(kFreeDBServerGNUDB);
    recorder_.onCall = [&](FreeDBQuery*, const Heard&) { held.reset(); };
    ASSERT_EQ(held->startSearchWithString(QStringLiteral("y"), 0), noErr);
    ASSERT_TRUE(RunUntil([this]() { return recorder_.ended(); }));
    EXPECT_FALSE(held);
    EXPECT_EQ(recorder_.calls.size(), 1u);

    // ... also between pages: no further page is asked for and nothing more is heard.
    server_.answer(QStringLiteral("/search.php?cmd=search&words=z&mode=&allcats=YES&grouping=none"),
                   GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}, QStringLiteral("/z2")));
    server_.requests.clear();
    recorder_.calls.clear();
    held = query(kFreeDBServerGNUDB);
    ASSERT_EQ(held->startSearchWithString(QStringLiteral("z"), 0), noErr);
    ASSERT_TRUE(RunUntil([this]() { return !recorder_.calls.empty(); }));
    EXPECT_FALSE(held);
    Settle(50);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].kind, Heard::Results);
    EXPECT_EQ(server_.count(QStringLiteral("/z2")), 0);
    recorder_.onCall = nullptr;
}

TEST_F(FreeDBQueryTest, DetachedDelegateHearsNothingMore)
{
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    server_.answer(first, GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}, QStringLiteral("/p2")));
    server_.answer(QStringLiteral("/p2"), GNUDBPage(server_.baseURL(), {{"rock", "02", "U"}}, QStringLiteral("/p3")));
    server_.answer(QStringLiteral("/p3"), GNUDBPage(server_.baseURL(), {{"rock", "03", "V"}}));

    // Detached while handling the first page: the next page is not asked for.
    auto q = query(kFreeDBServerGNUDB);
    recorder_.onCall = [](FreeDBQuery* query, const Heard&) { query->setDelegate(nullptr); };
    ASSERT_EQ(q->startSearchWithString(QStringLiteral("x"), 0), noErr);
    ASSERT_TRUE(RunUntil([this]() { return !recorder_.calls.empty(); }));
    Settle(100);
    EXPECT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(server_.requests, QStringList{first});
    recorder_.onCall = nullptr;

    // Detached while the second page is on its way: how that request ends is not told (here a
    // time-out) and no third page is asked for.
    server_.answer(QStringLiteral("/p2"), QByteArray(), 200, LoopbackServer::Mode::Stall);
    server_.requests.clear();
    recorder_.calls.clear();
    q = query(kFreeDBServerGNUDB);
    recorder_.onCall = [](FreeDBQuery* query, const Heard&) { query->setTimeout(0.2); };
    ASSERT_EQ(q->startSearchWithString(QStringLiteral("x"), 0), noErr);
    ASSERT_TRUE(RunUntil([this]() { return server_.requests.size() == 2; }));
    q->setDelegate(nullptr);
    ASSERT_TRUE(RunUntil([&q]() { return !q->isBusy(); }));
    Settle(50);
    EXPECT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(server_.requests, (QStringList{first, QStringLiteral("/p2")}));
    recorder_.onCall = nullptr;
}

// Searches, next pages and lookups follow redirections to other hosts and ports, at most
// kMaxRedirects in a row and only to http or https; the reply limits of size and time hold across
// them.
TEST_F(FreeDBQueryTest, RedirectsAreFollowedWithinLimits)
{
    LoopbackServer other;
    const QString first = QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none");
    const QString lookupTarget = QStringLiteral("/gnudb/rock/7a0b2c0d");
    other.answer(first, GNUDBPage(server_.baseURL(), {{"rock", "09", "Elsewhere"}}));
    other.answer(QStringLiteral("/p2"), GNUDBPage(server_.baseURL(), {{"rock", "09", "Elsewhere"}}));
    other.answer(lookupTarget, kDiscRecord);
    server_.dripMilliseconds = 100;
    auto movedTo = [](const QString& address) { return "Location: " + address.toUtf8() + "\r\n"; };
    struct Case {
        const char* name;
        bool lookup;
        QString target;   // the request that is redirected
        QString location; // where to
        long status;      // of the last delegate call
        bool elsewhere;   // the other server is asked
        LoopbackServer::Mode mode = LoopbackServer::Mode::Normal; // of the redirection's own reply
    } cases[] = {
        {"search to another port", false, first, other.baseURL() + first, 0, true},
        {"next page to another port", false, QStringLiteral("/p2"), other.baseURL() + QStringLiteral("/p2"), 0, true},
        {"lookup to another port", true, lookupTarget, other.baseURL() + lookupTarget, 0, true},
        {"lookup to another host", true, lookupTarget,
         QString(server_.baseURL()).replace("127.0.0.1", "localhost") + QStringLiteral("/moved-record"), 0, false},
        {"search within the service", false, first, server_.baseURL() + QStringLiteral("/moved"), 0, false},
        {"lookup in a loop", true, lookupTarget, lookupTarget, kResponseErr, false},
        {"lookup to another scheme", true, lookupTarget, QStringLiteral("ftp://127.0.0.1/moved-record"), kResponseErr,
         false},
        {"lookup to an endless reply", true, lookupTarget, QStringLiteral("/endless"), kSizeErr, false},
        {"lookup to a drip", true, lookupTarget, QStringLiteral("/drip"), kTimeoutErr, false},
        {"lookup redirected by an endless reply", true, lookupTarget, QStringLiteral("/moved-record"), 0, false,
         LoopbackServer::Mode::Endless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.requests.clear();
        server_.answer(first, GNUDBPage(server_.baseURL(), {{"rock", "01", "T"}}, QStringLiteral("/p2")));
        server_.answer(QStringLiteral("/p2"), GNUDBPage(server_.baseURL(), {{"rock", "02", "U"}}));
        server_.answer(lookupTarget, kDiscRecord);
        server_.answer(QStringLiteral("/moved"), GNUDBPage(server_.baseURL(), {{"rock", "03", "V"}}));
        server_.answer(QStringLiteral("/moved-record"), kDiscRecord);
        server_.answer(QStringLiteral("/endless"), QByteArray(), 200, LoopbackServer::Mode::Endless);
        server_.answer(QStringLiteral("/drip"), QByteArray(), 200, LoopbackServer::Mode::Drip);
        server_.answer(c.target, QByteArray(), 302, c.mode, movedTo(c.location));
        other.requests.clear();
        auto q = query(kFreeDBServerGNUDB);
        q->setTotalTimeout(1);
        if (c.lookup)
            lookup(q, QStringLiteral("7a0b2c0d"), QStringLiteral("rock"));
        else
            search(q, QStringLiteral("x"));
        ASSERT_FALSE(recorder_.calls.empty());
        EXPECT_EQ(recorder_.calls.back().status, c.status);
        EXPECT_EQ(recorder_.calls.back().response != nullptr, c.status == 0);
        EXPECT_EQ(other.requests.isEmpty(), !c.elsewhere) << other.requests.join(' ').toStdString();
        if (c.target == c.location) {
            EXPECT_EQ(server_.count(c.target), FreeDBQuery::kMaxRedirects + 1);
        }
    }
}

// A service on https is never followed down to http: the redirection is the request's error and
// the http address is asked nothing.
TEST_F(FreeDBQueryTest, RedirectsNeverLeaveHttpsForHttp)
{
    QString why;
    if (!korvane::test::LoopbackHTTPSIdentity(&why))
        GTEST_SKIP() << why.toStdString();
    korvane::test::LoopbackHTTPSServer secure;
    ASSERT_TRUE(secure.listening());
    setBaseURL(kFreeDBServerGNUDB, secure.baseURL());
    const QString lookupTarget = QStringLiteral("/gnudb/rock/7a0b2c0d");
    server_.answer(lookupTarget, kDiscRecord);
    secure.answer(QStringLiteral("/moved"), kDiscRecord);
    const struct {
        const char* location;
        long status;
    } cases[] = {{"http", kResponseErr}, {"https", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server_.requests.clear();
        const QString location =
            QString::fromLatin1(c.location) == "http" ? server_.baseURL() + lookupTarget : secure.baseURL() + "/moved";
        secure.answer(lookupTarget, QByteArray(), 302, korvane::test::LoopbackHTTPSServer::Mode::Normal, {},
                      "Location: " + location.toUtf8() + "\r\n");
        auto q = query(kFreeDBServerGNUDB);
        lookup(q, QStringLiteral("7a0b2c0d"), QStringLiteral("rock"));
        ASSERT_FALSE(recorder_.calls.empty());
        EXPECT_EQ(recorder_.calls.back().status, c.status);
        EXPECT_TRUE(server_.requests.isEmpty());
    }
}

// A server that drips one byte more often than the inactivity limit is ended by the total limit,
// with the status of silence, for a search and a lookup.
TEST_F(FreeDBQueryTest, SlowDripsEndAtTheTotalLimit)
{
    server_.dripMilliseconds = 100;
    server_.answer(QStringLiteral("/search.php?cmd=search&words=x&mode=&allcats=YES&grouping=none"), QByteArray(), 200,
                   LoopbackServer::Mode::Drip);
    server_.answer(QStringLiteral("/gnudb/rock/01"), QByteArray(), 200, LoopbackServer::Mode::Drip);
    for (bool isLookup : {false, true}) {
        SCOPED_TRACE(isLookup ? "lookup" : "search");
        auto q = query(kFreeDBServerGNUDB, 5);
        EXPECT_EQ(q->totalTimeout(), FreeDBQuery::kDefaultTotalTimeout);
        q->setTotalTimeout(0.8);
        QElapsedTimer clock;
        clock.start();
        if (isLookup)
            lookup(q, QStringLiteral("01"), QStringLiteral("rock"));
        else
            search(q, QStringLiteral("x"));
        ASSERT_EQ(recorder_.calls.size(), 1u);
        EXPECT_EQ(recorder_.calls.back().status, kTimeoutErr);
        EXPECT_LT(clock.elapsed(), 4000) << "ended by the total limit, not by silence";
        EXPECT_FALSE(q->isBusy());
    }
}

TEST_F(FreeDBQueryTest, UnusableServicesSendNothing)
{
    struct Case {
        int server;
        const char* baseURL; // nullptr: the built-in setting
    } cases[] = {
        {kFreeDBServerFreeDB, nullptr},
        {kFreeDBServerTrackType, nullptr},
        {kFreeDBServerGNUDB, ""},
        {kFreeDBServerGNUDB, "ftp://127.0.0.1"},
        {kFreeDBServerGNUDB, "127.0.0.1:80"},
        {kFreeDBServerGNUDB, "http://user:secret@127.0.0.1"},
        {kFreeDBServerGNUDB, "http://127.0.0.1/path"},
        {kFreeDBServerGNUDB, "http://127.0.0.1?x=1"},
    };
    for (const Case& c : cases) {
        if (c.baseURL)
            setBaseURL(c.server, QString::fromUtf8(c.baseURL));
        else
            UserDefaults::standardUserDefaults()->removeObjectForKey(
                QStringLiteral("kCDDatabaseBaseURL%1").arg(c.server));
        auto q = query(c.server);
        EXPECT_EQ(q->startSearchWithString(QStringLiteral("x"), 0), kUnsupportedErr) << c.server;
        EXPECT_EQ(q->startCDLookup(QStringLiteral("01"), QStringLiteral("rock")), kUnsupportedErr) << c.server;
        EXPECT_FALSE(q->isBusy());
    }
    Settle(20);
    EXPECT_TRUE(server_.requests.isEmpty());
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_FALSE(log_->text().contains(QStringLiteral("for URL")));
    // A nil search text does nothing.
    auto q = query(kFreeDBServerGNUDB);
    EXPECT_EQ(q->startSearchWithString(QString(), 0), noErr);
}

TEST_F(FreeDBQueryTest, ServiceSettingsAndNames)
{
    UserDefaults::resetStandardUserDefaults();
    setenv("XDG_CONFIG_HOME", (dir_.path() / "fresh").c_str(), 1);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(FreeDBServiceBaseURL(0), QLatin1String("https://gnudb.org"));
    EXPECT_EQ(FreeDBServiceBaseURL(9), QLatin1String("https://gnudb.org"));
    EXPECT_EQ(FreeDBServiceBaseURL(1), QString());
    EXPECT_EQ(FreeDBServiceName(0), QLatin1String("gnudb.org"));
    EXPECT_EQ(FreeDBServiceName(1), QLatin1String("FreeDB"));
    EXPECT_EQ(FreeDBServiceName(2), QLatin1String("TrackType"));
    EXPECT_EQ(FreeDBServiceName(-1), QLatin1String("Unknown"));
    EXPECT_EQ(FreeDBServiceName(3), QLatin1String("Unknown"));
    UserDefaults::standardUserDefaults()->setObject(QStringLiteral("My DB"), QStringLiteral("kCDDatabaseName1"));
    setBaseURL(1, QStringLiteral("http://db.example:8080/"));
    EXPECT_EQ(FreeDBServiceName(1), QLatin1String("My DB"));
    EXPECT_EQ(FreeDBServiceBaseURL(1), QLatin1String("http://db.example:8080"));
    EXPECT_TRUE(FreeDBServiceBaseURLIsUsable(FreeDBServiceBaseURL(1)));
    EXPECT_TRUE(FreeDBServiceBaseURLIsUsable(QStringLiteral("https://gnudb.org")));
}

TEST_F(FreeDBQueryTest, DelegatesAnsweringFewerCalls)
{
    FreeDBRecorder partial;
    partial.mask = FreeDBQueryDelegateProtocol::kCallLookupComplete;
    testing::internal::CaptureStderr();
    auto q = FreeDBQuery::initWithDelegate(&partial);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Delegate does not respond selector, freeDBQuerySearchComplete:status:response:\n"
                    "Delegate does not respond selector, freeDBQuerySearchResults:status:response:\n");
    testing::internal::CaptureStderr();
    FreeDBQuery::initWithDelegate(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              said + "Delegate does not respond selector, freeDBQueryLookupComplete:status:response:\n");

    // Calls it does not answer are not made; the others are.
    q->setServer(kFreeDBServerGNUDB);
    ASSERT_EQ(q->startSearchWithString(QStringLiteral("x"), 0), noErr);
    ASSERT_TRUE(RunUntil([this]() { return !server_.requests.isEmpty(); }));
    Settle(100);
    EXPECT_TRUE(partial.calls.empty());
    ASSERT_EQ(q->startCDLookup(QStringLiteral("01"), QStringLiteral("rock")), noErr);
    ASSERT_TRUE(RunUntil([&]() { return !partial.calls.empty(); }));
    EXPECT_EQ(partial.calls[0].kind, Heard::Lookup);
    EXPECT_EQ(partial.calls[0].status, 404);
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing of the user's: settings and temporary files live in a folder of this run.
    static TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    setenv("TMPDIR", home.path().c_str(), 1);
    const std::string runtime = (home.path() / "runtime").string();
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // No proxy of the environment may take loopback requests elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
