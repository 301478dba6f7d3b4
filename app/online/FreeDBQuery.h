// FreeDBQuery: the client of the online CD databases (GNUDB, FreeDB, TrackType). It searches a
// service for discs by words (one or several result pages, each reported as it arrives) and looks
// up one disc record by genre and disc ID. Every request is one HTTP GET through CFHTTPEngine on
// the calling thread's event loop; the results go to a delegate in a FreeDBQueryResponse. A
// request follows at most kMaxRedirects redirections in a row, to http or https addresses and
// never from https down to http; a reply is at most kMaxReplySize bytes (decoded) and a request
// lasts at most its total time-out, its redirections included.
//
// The services are settings: the user defaults kCDDatabaseBaseURL0..2 (scheme and host, optional
// port) and kCDDatabaseName0..2 (the names shown in the log). A service without a usable http(s)
// base URL is refused with kUnsupportedErr before anything is sent.
//
// The page readers and the disc-record reader are also offered as static functions of their own
// (read...), which take the state they need as arguments and use nothing but QtCore.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

#include "utility/plat/Status.h"

struct CFHTTPEngine;
class FreeDBQuery;

// Keys of a hit record and of a disc record.
inline constexpr char kFreeDBHitNumberKey[] = "Number";
inline constexpr char kDiscTitleStringKey[] = "kDiscTitleStringKey";
inline constexpr char kDiscGenreStringKey[] = "kDiscGenreStringKey";
inline constexpr char kDiscIDStringKey[] = "kDiscIDStringKey";
inline constexpr char kDiscArtistStringKey[] = "kDiscArtistStringKey";
inline constexpr char kDiscYearStringKey[] = "kDiscYearStringKey";
inline constexpr char kDiscTrackTitleArrayKey[] = "kDiscTrackTitleArrayKey";

// The services, by the number of the tagger window's server pop-up.
enum : int {
    kFreeDBServerGNUDB = 0,
    kFreeDBServerFreeDB = 1,
    kFreeDBServerTrackType = 2,
};

// The user defaults of the services: the key prefixes take the service number (0 to 2).
inline constexpr char kCDDatabaseBaseURLKeyPrefix[] = "kCDDatabaseBaseURL";
inline constexpr char kCDDatabaseNameKeyPrefix[] = "kCDDatabaseName";

// A service's base URL as set (the built-in one when the default is absent); any number other
// than 1 and 2 is GNUDB's. Trailing "/" characters are dropped.
QString FreeDBServiceBaseURL(int server);
// A service's display name; "Unknown" for a number other than 0, 1 and 2.
QString FreeDBServiceName(int server);
// True when the base URL is an http or https address of a host (optional port) with no user
// name, path, query or fragment: the only kind of address requests are sent to.
bool FreeDBServiceBaseURLIsUsable(const QString& baseURL);

// What one reply gave: fields the delegate reads directly.
struct FreeDBQueryResponse {
    // 0, kUnderrunErr for an empty search reply, kNoResourcesErr when FreeDB says that its web
    // search is down.
    int _databaseMessage = 0;
    // The hits of one search page: none when the page held no entries, an empty list when it
    // held entries but none with a disc ID. Each hit is a map of the four hit keys.
    std::optional<QVariantList> _albumsArray;
    // Set by the disc-record reader once the reply could be decoded.
    bool _resultFound = false;
    // The disc record of a lookup.
    std::optional<QVariantMap> _albumInfoDictionary;
    // Set on the last page of a search that was ended at its bound of pages or of discs kept
    // (FreeDBQuery::kMaxSearchPages, kMaxSearchDiscs): the list of hits is cut short.
    bool _listCut = false;
};

using FreeDBQueryResponseRef = std::shared_ptr<FreeDBQueryResponse>;

// The delegate of a query. Each call takes the query, a status (the engine's when not 0, else the
// HTTP status code when not 200, else 0) and the parsed reply (null after any failure). A
// delegate answers the calls its freeDBQueryDelegateCalls() mask names (read when the delegate is
// set); a call it does not answer is not made. The query may be released from inside a call.
class FreeDBQueryDelegateProtocol
{
  public:
    enum Call : uint32_t {
        kCallSearchResults = 1u << 0,
        kCallSearchComplete = 1u << 1,
        kCallLookupComplete = 1u << 2,
        kAllCalls = (1u << 3) - 1,
    };

    virtual ~FreeDBQueryDelegateProtocol() = default;
    virtual uint32_t freeDBQueryDelegateCalls() const { return kAllCalls; }

    // One result page of a search that has more pages to come.
    virtual void freeDBQuerySearchResults(FreeDBQuery*, long /*status*/, FreeDBQueryResponseRef) {}
    // The last (or only) page of a search, or its failure.
    virtual void freeDBQuerySearchComplete(FreeDBQuery*, long /*status*/, FreeDBQueryResponseRef) {}
    // The disc record of a lookup, or its failure.
    virtual void freeDBQueryLookupComplete(FreeDBQuery*, long /*status*/, FreeDBQueryResponseRef) {}
};

// Location and length of a text inside another, in UTF-16 units.
struct FreeDBTextRange {
    qsizetype location = 0;
    qsizetype length = 0;
};

class FreeDBQuery : public std::enable_shared_from_this<FreeDBQuery>
{
  public:
    static constexpr double kDefaultTimeout = 15.0;
    // The longest one request may take, however steadily data come.
    static constexpr double kDefaultTotalTimeout = 60.0;
    // Replies larger than this end their request with kSizeErr.
    static constexpr int64_t kMaxReplySize = int64_t(4) << 20;
    // More redirections in a row than this end a request with kResponseErr.
    static constexpr int32_t kMaxRedirects = 10;
    // A search reads at most this many result pages and keeps at most this many discs; past
    // either it ends with what it has, its last response saying the list is cut short.
    static constexpr int kMaxSearchPages = 50;
    static constexpr int kMaxSearchDiscs = 10000;

    // A new query. A delegate that does not answer one of the three calls is named on standard
    // error, one line per missing call; the query is made all the same. The delegate is not
    // owned: detach it (setDelegate(nullptr)) before it goes away.
    static std::shared_ptr<FreeDBQuery> initWithDelegate(FreeDBQueryDelegateProtocol* delegate);

    // Ends a request in progress: its delegate call comes with kEndingErr, from inside the
    // destructor (the query must not be used from that call).
    virtual ~FreeDBQuery();
    FreeDBQuery(const FreeDBQuery&) = delete;
    FreeDBQuery& operator=(const FreeDBQuery&) = delete;
    virtual QString className() const { return QStringLiteral("FreeDBQuery"); }

    // The service of the next request.
    void setServer(int server) { _server = server; }
    int server() const { return _server; }
    // nullptr detaches the delegate: no further call is made and no further page asked for.
    void setDelegate(FreeDBQueryDelegateProtocol* delegate);
    FreeDBQueryDelegateProtocol* delegate() const { return _delegate; }
    // Seconds without data after which a request ends with kTimeoutErr (15 unless changed).
    void setTimeout(double seconds) { _timeout = seconds; }
    double timeout() const { return _timeout; }
    // Seconds from a request's send after which it ends with kTimeoutErr (60 unless changed;
    // negative: no limit).
    void setTotalTimeout(double seconds) { _totalTimeout = seconds; }
    double totalTimeout() const { return _totalTimeout; }

    // Starts a search for the words (a null string does nothing and gives 0) by criterion (0 all
    // fields, 1 artist, 2 album, 3 track). Returns 0 when the first request is on its way, else
    // why it could not be sent (no delegate call follows then).
    OSStatus startSearchWithString(const QString& string, unsigned criteria);
    // Sends one search request for an absolute address (a first or a next page).
    OSStatus startSearchWithURLString(const QString& urlString);
    void searchHTTPRequestComplete(OSStatus status, CFHTTPEngine* engine);

    // The search-reply readers of the current service; the GNUDB reader also sets the next page.
    FreeDBQueryResponseRef getResponseObjectFromSearchRequest(const QByteArray& data);
    FreeDBQueryResponseRef getResponseObjectFromSearchRequest_GNUDB(const QByteArray& data);
    FreeDBQueryResponseRef getResponseObjectFromSearchRequest_TrackType(const QByteArray& data);
    FreeDBQueryResponseRef getResponseObjectFromSearchRequest_FreeDB(const QByteArray& data);
    // The hit builders: none for an empty list.
    std::optional<QVariantList> parseLinkArray_GNUDB(const QStringList& links);
    std::optional<QVariantList> parseLinkArray_TrackType(const QStringList& links);
    std::optional<QVariantList> parseLinkArray_FreeDB(const QStringList& links);

    QString getFreeDBServerName() const { return FreeDBServiceName(_server); }
    // The first-page address of the current search for the current service.
    QString constructFreeDBSearchRequestString() const;
    QString constructFreeDBSearchRequestString_GNUDB() const;
    QString constructFreeDBSearchRequestString_TrackType() const;
    QString constructFreeDBSearchRequestString_FreeDB() const;

    // Starts a lookup of a disc record; kParamErr when either text is null.
    OSStatus startCDLookup(const QString& discID, const QString& genre);
    void lookupHTTPRequestComplete(OSStatus status, CFHTTPEngine* engine);
    FreeDBQueryResponseRef getResponseObjectFromLookupRequest(const QByteArray& data);
    QString constructFreeDBCDLookupRequestStringWithGenre(const QString& genre, const QString& discID) const;

    // The text between a start marker (searched from `index`; none or empty: from the start of
    // the text, the index unused) and an end marker (searched after it; none or empty: to the
    // end). A null string when a marker is missing or the text between is empty; else the text,
    // and its place in `outRange` when one is given.
    static QString substringFromString(const QString& text, qsizetype index, const QString& startMarker,
                                       const QString& endMarker, FreeDBTextRange* outRange);

    // ---- the readers on their own ----

    // Search-word encoding: UTF-8, a blank as "+", every byte but A-Z a-z 0-9 - . _ ~ as %XX.
    static QString encodeSearchWords(const QString& words);
    // The same for a path or query part, a blank as %20.
    static QString encodeComponent(const QString& text);
    // A GNUDB result page. `resultCount` is the count of hits before this page and grows by its
    // hits; `nextPageText`, when given, receives the next-page link text as the page has it
    // (null when there is none).
    static FreeDBQueryResponseRef readGNUDBPage(const QByteArray& data, const QString& baseURL, int& resultCount,
                                                QString* nextPageText);
    static FreeDBQueryResponseRef readTrackTypeReply(const QByteArray& data, int& resultCount);
    static FreeDBQueryResponseRef readFreeDBPage(const QByteArray& data, const QString& baseURL);
    static FreeDBQueryResponseRef readDiscRecord(const QByteArray& data);
    static std::optional<QVariantList> hitsFromGNUDBEntries(const QStringList& entries, int& resultCount);
    static std::optional<QVariantList> hitsFromTrackTypeLines(const QStringList& lines, int& resultCount);
    static std::optional<QVariantList> hitsFromFreeDBItems(const QStringList& items);

    // ---- state, as the last request left it ----
    QString searchExpression() const { return _searchExpression; }
    unsigned criteria() const { return _criteria; }
    QString nextPageLink() const { return _nextPageLink; }
    int resultCount() const { return _resultCount; }
    QString CDIDString() const { return _CDIDString; }
    QString genreString() const { return _genreString; }
    bool isBusy() const { return _engine != nullptr && _requestRunning; }

  protected:
    explicit FreeDBQuery(FreeDBQueryDelegateProtocol* delegate);

  private:
    static void FreeDBQuerySearchCallBack(CFHTTPEngine* engine, uint32_t event, OSStatus status, void* context);
    static void FreeDBQueryLookupCallBack(CFHTTPEngine* engine, uint32_t event, OSStatus status, void* context);

    void releaseEngine();
    OSStatus sendRequest(const QString& address, bool lookup);
    // The status for the delegate and, after a whole reply with HTTP status 200, its body.
    long replyStatus(OSStatus status, CFHTTPEngine* engine, QByteArray* body, bool* parse) const;
    // The next page of a search, when the link text leads to a page of the same service that
    // this search has not asked for yet; else null.
    QString acceptNextPage(const QString& linkText) const;
    // Holds a search to its bounds of discs and pages: drops the hits of `response` past the
    // discs bound (`countBefore` is the result count before its page) and ends the search when
    // either bound is reached with more to come.
    void keepWithinBounds(FreeDBQueryResponse& response, int countBefore);
    void callDelegate(FreeDBQueryDelegateProtocol::Call call, long status, const FreeDBQueryResponseRef& response);

    CFHTTPEngine* _engine = nullptr;
    QString _CDIDString;
    QString _genreString;
    QString _searchExpression;
    QString _nextPageLink;
    int _resultCount = 0;
    int _server = kFreeDBServerGNUDB;
    unsigned _criteria = 0;
    FreeDBQueryDelegateProtocol* _delegate = nullptr;
    uint32_t _delegateCalls = 0;

    double _timeout = kDefaultTimeout;
    double _totalTimeout = kDefaultTotalTimeout;
    bool _requestRunning = false;
    int _pagesRequested = 0;
    int _discsKept = 0;
    QSet<QString> _requestedAddresses;
};
