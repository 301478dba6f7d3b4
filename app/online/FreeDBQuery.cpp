/*
 * Searches a CD-database service and looks up single disc records over HTTP, handing each parsed
 * reply to a delegate. A start method builds the address for the chosen server and sends it
 * through an engine kept in _engine; the callback passes the reply through replyStatus to a reader
 * and then to callDelegate. A search page that leaves a link in _nextPageLink starts the next
 * request, until no link is left or a bound clears it. The counters and requested addresses are
 * reset in startSearchWithString and not between pages, so they describe the search as a whole.
 * Callbacks from an engine other than _engine are dropped.
 */
#include "app/online/FreeDBQuery.h"

#include "engine/CFStringBridge.h"
#include "engine/EventLog.h"
#include "engine/net/HTTPEngine.h"
#include "engine/UserDefaults.h"

#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace
{

// Built-in values used while the user has set none. The position in kServiceDefaults is the server
// number and also the number at the end of the settings key, so the order of the rows must not
// change.
struct ServiceDefaults {
    const char* baseURL;
    const char* name;
};

// FreeDB and TrackType no longer answer at their old hosts: they stay unset until the user
// names a server that speaks their formats.
constexpr ServiceDefaults kServiceDefaults[] = {
    {"https://gnudb.org", "gnudb.org"},
    {"", "FreeDB"},
    {"", "TrackType"},
};

// Maps every number but the two known ones to 0, the gnudb.org row, so 7 or -1 cannot index past
// the table.
int ServiceIndex(int server)
{
    return server == kFreeDBServerFreeDB || server == kFreeDBServerTrackType ? server : 0;
}

QString DefaultsString(const char* prefix, int index, const char* fallback)
{
    const QString key = QString::fromLatin1(prefix) + QString::number(index);
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
    // Presence of the key decides, not its content: a stored empty string wins over the built-in
    // value.
    if (defaults && defaults->hasKey(key))
        return defaults->stringForKey(key);
    return QString::fromUtf8(fallback);
}

// One spelling for noting and comparing addresses. Both the insert into _requestedAddresses and
// the test in acceptNextPage must go through it, or a repeated page could go unrecognised.
QString AddressOf(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// The search-page parameters of a criterion: 1 artist, 2 album; FreeDB alone searches track
// titles (3); anything else searches all fields.
QString CriterionParameters(unsigned criteria, bool trackSearch)
{
    switch (criteria) {
    case 1:
        return QStringLiteral("&mode=artist");
    case 2:
        return QStringLiteral("&mode=album");
    case 3:
        // Without track search, criterion 3 falls through and searches all fields.
        if (trackSearch)
            return QStringLiteral("&allfields=NO&fields=track&allcats=YES&grouping=none");
        [[fallthrough]];
    default:
        return QStringLiteral("&mode=");
    }
}

} // namespace

QString FreeDBServiceBaseURL(int server)
{
    const int index = ServiceIndex(server);
    QString url = DefaultsString(kCDDatabaseBaseURLKeyPrefix, index, kServiceDefaults[index].baseURL);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString FreeDBServiceName(int server)
{
    // Unlike the base URL, a number outside 0 to 2 does not fall back to the first service here.
    if (server < 0 || server > 2)
        return QStringLiteral("Unknown");
    return DefaultsString(kCDDatabaseNameKeyPrefix, server, kServiceDefaults[server].name);
}

// ---- life cycle ----

std::shared_ptr<FreeDBQuery> FreeDBQuery::initWithDelegate(FreeDBQueryDelegateProtocol* delegate)
{
    // Ownership by a shared_ptr matters: the completion handlers take a second reference through
    // weak_from_this, which gives null for a query that no shared_ptr owns.
    return std::shared_ptr<FreeDBQuery>(new FreeDBQuery(delegate));
}

FreeDBQuery::FreeDBQuery(FreeDBQueryDelegateProtocol* delegate)
{
    // An unanswered call is only reported on stderr; the query is still usable and callDelegate
    // skips that call. A null delegate answers nothing, so all three lines are printed.
    const uint32_t calls = delegate ? delegate->freeDBQueryDelegateCalls() : 0;
    static const struct {
        FreeDBQueryDelegateProtocol::Call call;
        const char* selector;
    } kCalls[] = {
        {FreeDBQueryDelegateProtocol::kCallSearchComplete, "freeDBQuerySearchComplete:status:response:"},
        {FreeDBQueryDelegateProtocol::kCallSearchResults, "freeDBQuerySearchResults:status:response:"},
        {FreeDBQueryDelegateProtocol::kCallLookupComplete, "freeDBQueryLookupComplete:status:response:"},
    };
    for (const auto& entry : kCalls)
        if (!(calls & entry.call))
            fprintf(stderr, "Delegate does not respond selector, %s\n", entry.selector);
    setDelegate(delegate);
}

FreeDBQuery::~FreeDBQuery()
{
    // A request still running reports from inside this destructor, so the delegate can receive a
    // last completion with a pointer to a query that is going away. It must not keep that pointer.
    releaseEngine();
}

void FreeDBQuery::setDelegate(FreeDBQueryDelegateProtocol* delegate)
{
    _delegate = delegate;
    // The mask is read once here. A delegate that later answers other calls must be set again for
    // the change to count.
    _delegateCalls = delegate ? delegate->freeDBQueryDelegateCalls() : 0;
}

void FreeDBQuery::callDelegate(FreeDBQueryDelegateProtocol::Call call, long status,
                               const FreeDBQueryResponseRef& response)
{
    FreeDBQueryDelegateProtocol* delegate = _delegate;
    if (!delegate || !(_delegateCalls & call))
        return;
    switch (call) {
    case FreeDBQueryDelegateProtocol::kCallSearchResults:
        delegate->freeDBQuerySearchResults(this, status, response);
        break;
    case FreeDBQueryDelegateProtocol::kCallSearchComplete:
        delegate->freeDBQuerySearchComplete(this, status, response);
        break;
    case FreeDBQueryDelegateProtocol::kCallLookupComplete:
        delegate->freeDBQueryLookupComplete(this, status, response);
        break;
    default:
        break;
    }
}

// Releasing the engine of a running request makes it report kEndingErr to this query, which
// hands it on to the delegate like any failed completion.
void FreeDBQuery::releaseEngine()
{
    // _engine stays set during the release because the callbacks compare against it and would
    // otherwise drop the final report. That report reaches the delegate, which may change _engine,
    // so it is cleared only if it still names the released engine.
    if (CFHTTPEngine* engine = _engine) {
        CFHTTPEngineRelease(engine);
        if (_engine == engine)
            _engine = nullptr;
    }
}

// ---- sending ----

OSStatus FreeDBQuery::sendRequest(const QString& address, bool lookup)
{
    CFHTTPEngine* engine = nullptr;
    OSStatus err = CFHTTPEngineCreate(&engine);
    if (err != noErr)
        return err;
    // The address is parsed only to refuse a malformed one or one without a host; the text itself
    // is what gets sent. The engine already created must be released on this path.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        CFHTTPEngineRelease(engine);
        return kNoMemoryErr;
    }
    CFHTTPEngineSetMaxBodySize(engine, kMaxReplySize);
    CFHTTPEngineSetTotalTimeout(engine, _totalTimeout);
    CFHTTPEngineLimitRedirects(engine, kMaxRedirects);
    // Stored before sending, because the callbacks accept only the engine found in _engine.
    _engine = engine;
    _requestRunning = true;
    CFStringRef urlString = CFStringCreateWithQString(address);
    // The engine gets a bare pointer to this query as its context, which is why the destructor has
    // to release the engine.
    err = CFHTTPEngineSendRequest(engine, urlString, CFSTR("GET"), nullptr, nullptr, 0, _timeout,
                                  lookup ? FreeDBQueryLookupCallBack : FreeDBQuerySearchCallBack, this, nullptr);
    CFRelease(urlString);
    if (err != noErr) {
        // A request that did not start reports nothing: the engine is no longer ours when it ends.
        _engine = nullptr;
        _requestRunning = false;
        CFHTTPEngineRelease(engine);
    }
    return err;
}

void FreeDBQuery::FreeDBQuerySearchCallBack(CFHTTPEngine* engine, uint32_t, OSStatus status, void* context)
{
    auto* query = static_cast<FreeDBQuery*>(context);
    // Drops a report from an engine that a newer request has replaced, so an old reply cannot be
    // taken for the current one.
    if (query->_engine == engine)
        query->searchHTTPRequestComplete(status, engine);
}

void FreeDBQuery::FreeDBQueryLookupCallBack(CFHTTPEngine* engine, uint32_t, OSStatus status, void* context)
{
    auto* query = static_cast<FreeDBQuery*>(context);
    if (query->_engine == engine)
        query->lookupHTTPRequestComplete(status, engine);
}

long FreeDBQuery::replyStatus(OSStatus status, CFHTTPEngine* engine, QByteArray* body, bool* parse) const
{
    *parse = false;
    // The status has three sources: the engine's own error, kResponseErr for an incomplete
    // response, or the HTTP code, so a missing page reaches the delegate as 404. Only code 200
    // copies the body, sets parse and returns 0.
    if (status != noErr)
        return status;
    const CFHTTPResponse* response = CFHTTPEngineGetResponse(engine);
    if (!response || !response->headers || !response->data)
        return kResponseErr;
    const int32_t code = CFHTTPMessageGetResponseStatusCode(response->headers);
    if (code != 200)
        return code;
    *body = QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(response->data)),
                       static_cast<qsizetype>(CFDataGetLength(response->data)));
    *parse = true;
    return 0;
}

// ---- searching ----

OSStatus FreeDBQuery::startSearchWithString(const QString& string, unsigned criteria)
{
    // A null string starts nothing, leaves a running request alone and brings no delegate call,
    // though the result is noErr. An empty string that is not null goes on.
    if (string.isNull())
        return noErr;
    // Comes before the resets so that the old request's final report runs against the old search's
    // state and cannot disturb the new one. A search refused below for its base URL has therefore
    // still ended the earlier one.
    releaseEngine();
    _searchExpression = string;
    _criteria = criteria;
    _nextPageLink = QString();
    _resultCount = 0;
    _pagesRequested = 0;
    _discsKept = 0;
    _requestedAddresses.clear();
    if (!FreeDBServiceBaseURLIsUsable(FreeDBServiceBaseURL(_server)))
        return kUnsupportedErr;
    return startSearchWithURLString(constructFreeDBSearchRequestString());
}

OSStatus FreeDBQuery::startSearchWithURLString(const QString& urlString)
{
    AddLogEntryText(
        nullptr, kEventLogEntryTypeStandard,
        QStringLiteral("[%1] Search on '%2' for URL: %3").arg(className(), getFreeDBServerName(), urlString));
    // For a further page this lets go of the engine whose completion is still being handled.
    releaseEngine();
    // Counted and noted before sending, so the first page is known too and a later link back to it
    // is refused.
    ++_pagesRequested;
    _requestedAddresses.insert(AddressOf(QUrl(urlString)));
    return sendRequest(urlString, false);
}

void FreeDBQuery::searchHTTPRequestComplete(OSStatus status, CFHTTPEngine* engine)
{
    // The delegate may let the query go from inside its call.
    const std::shared_ptr<FreeDBQuery> keep = weak_from_this().lock();
    _requestRunning = false;
    // Cleared first so that only a link found in this reply can lead on; a failed reply ends the
    // search.
    _nextPageLink = QString();
    QByteArray body;
    bool parse = false;
    const long passed = replyStatus(status, engine, &body, &parse);
    FreeDBQueryResponseRef response = parse ? getResponseObjectFromSearchRequest(body) : nullptr;
    if (!_delegate)
        return;
    // Pages with a successor go out as search results, the last one as the completion: three pages
    // give two result calls and one completion.
    if (response && !_nextPageLink.isNull()) {
        const QString next = _nextPageLink;
        callDelegate(FreeDBQueryDelegateProtocol::kCallSearchResults, passed, response);
        // A query being destroyed, let go by its owner or left by its delegate during the call
        // asks for nothing more.
        if (!keep || keep.use_count() == 1 || !_delegate)
            return;
        const OSStatus err = startSearchWithURLString(next);
        // Pages already delivered stand; the completion then carries the error and no response.
        if (err != noErr)
            callDelegate(FreeDBQueryDelegateProtocol::kCallSearchComplete, err, nullptr);
        return;
    }
    callDelegate(FreeDBQueryDelegateProtocol::kCallSearchComplete, passed, response);
}

FreeDBQueryResponseRef FreeDBQuery::getResponseObjectFromSearchRequest(const QByteArray& data)
{
    // Taken before the reader runs, so that keepWithinBounds can correct _resultCount if it cuts
    // the page.
    const int countBefore = _resultCount;
    FreeDBQueryResponseRef response;
    switch (_server) {
    case kFreeDBServerFreeDB:
        response = getResponseObjectFromSearchRequest_FreeDB(data);
        break;
    case kFreeDBServerTrackType:
        response = getResponseObjectFromSearchRequest_TrackType(data);
        break;
    default:
        response = getResponseObjectFromSearchRequest_GNUDB(data);
        break;
    }
    if (response)
        keepWithinBounds(*response, countBefore);
    return response;
}

// A hostile service could chain pages without end or fill each with hits: a search keeps what it
// has at either bound and says that the list is cut.
void FreeDBQuery::keepWithinBounds(FreeDBQueryResponse& response, int countBefore)
{
    if (response._albumsArray) {
        QVariantList& hits = *response._albumsArray;
        // If the bound were 100 with 90 discs kept, room would be 10: a page of 25 hits keeps its
        // first 10, and a _resultCount that went from 90 to 115 falls back to 100.
        const qsizetype room = std::max(0, kMaxSearchDiscs - _discsKept);
        if (hits.size() > room) {
            hits.erase(hits.begin() + room, hits.end());
            // The smaller value is taken because a reader need not advance the count; the FreeDB
            // one is not even given it.
            _resultCount = std::min(_resultCount, countBefore + int(room));
            response._listCut = true;
        }
        _discsKept += int(hits.size());
    }
    // Reaching a bound exactly counts as cut only if a further page was on offer. Clearing the
    // link makes searchHTTPRequestComplete report this page as the last.
    if (response._listCut ||
        (!_nextPageLink.isNull() && (_discsKept >= kMaxSearchDiscs || _pagesRequested >= kMaxSearchPages))) {
        response._listCut = true;
        _nextPageLink = QString();
    }
}

FreeDBQueryResponseRef FreeDBQuery::getResponseObjectFromSearchRequest_GNUDB(const QByteArray& data)
{
    QString linkText;
    FreeDBQueryResponseRef response =
        readGNUDBPage(data, FreeDBServiceBaseURL(kFreeDBServerGNUDB), _resultCount, &linkText);
    // Only this service sets a next link, so searches on the other two end after one page.
    _nextPageLink = linkText.isNull() ? QString() : acceptNextPage(linkText);
    return response;
}

FreeDBQueryResponseRef FreeDBQuery::getResponseObjectFromSearchRequest_TrackType(const QByteArray& data)
{
    return readTrackTypeReply(data, _resultCount);
}

FreeDBQueryResponseRef FreeDBQuery::getResponseObjectFromSearchRequest_FreeDB(const QByteArray& data)
{
    return readFreeDBPage(data, FreeDBServiceBaseURL(kFreeDBServerFreeDB));
}

std::optional<QVariantList> FreeDBQuery::parseLinkArray_GNUDB(const QStringList& links)
{
    return hitsFromGNUDBEntries(links, _resultCount);
}

std::optional<QVariantList> FreeDBQuery::parseLinkArray_TrackType(const QStringList& links)
{
    return hitsFromTrackTypeLines(links, _resultCount);
}

std::optional<QVariantList> FreeDBQuery::parseLinkArray_FreeDB(const QStringList& links)
{
    return hitsFromFreeDBItems(links);
}

// The next page must be a page of the same service: the link is a path ("/..." but not
// "//host..."), which together with the base URL keeps scheme, host and port. A page already
// asked for in this search ends the search instead of looping.
QString FreeDBQuery::acceptNextPage(const QString& linkText) const
{
    // "/search.php?page=2" passes, while "page2.html", "//host/x" and a full URL are refused.
    if (!linkText.startsWith(QLatin1Char('/')) || linkText.startsWith(QLatin1String("//")))
        return QString();
    const QString baseURL = FreeDBServiceBaseURL(kFreeDBServerGNUDB);
    const QUrl base(baseURL, QUrl::StrictMode);
    const QString address = baseURL + linkText;
    const QUrl url(address, QUrl::StrictMode);
    // Checks the joined address as parsed, not just the link's first characters. A base URL that
    // itself holds a user name therefore gets no further pages.
    if (!url.isValid() || url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port() != base.port() ||
        !url.userInfo().isEmpty())
        return QString();
    if (_requestedAddresses.contains(AddressOf(url)))
        return QString();
    return address;
}

QString FreeDBQuery::constructFreeDBSearchRequestString() const
{
    switch (_server) {
    case kFreeDBServerFreeDB:
        return constructFreeDBSearchRequestString_FreeDB();
    case kFreeDBServerTrackType:
        return constructFreeDBSearchRequestString_TrackType();
    default:
        return constructFreeDBSearchRequestString_GNUDB();
    }
}

QString FreeDBQuery::constructFreeDBSearchRequestString_GNUDB() const
{
    // For criterion 1 and encoded words W this gives the base URL followed by
    // "/search.php?cmd=search&words=W&mode=artist&allcats=YES&grouping=none".
    return FreeDBServiceBaseURL(kFreeDBServerGNUDB) + QStringLiteral("/search.php?cmd=search&words=") +
           encodeSearchWords(_searchExpression) + CriterionParameters(_criteria, false) +
           QStringLiteral("&allcats=YES&grouping=none");
}

QString FreeDBQuery::constructFreeDBSearchRequestString_FreeDB() const
{
    return FreeDBServiceBaseURL(kFreeDBServerFreeDB) + QStringLiteral("/freedb_search.php?words=") +
           encodeSearchWords(_searchExpression) + CriterionParameters(_criteria, true) +
           QStringLiteral("&allcats=YES&grouping=none");
}

QString FreeDBQuery::constructFreeDBSearchRequestString_TrackType() const
{
    // The criterion plays no part here: artist, album and title searches send the same request.
    return FreeDBServiceBaseURL(kFreeDBServerTrackType) + QStringLiteral("/~cddb/cddb.cgi?cmd=cddb+album+") +
           encodeSearchWords(_searchExpression) + QStringLiteral("&hello=korvane+client&proto=6");
}

// ---- looking up ----

OSStatus FreeDBQuery::startCDLookup(const QString& discID, const QString& genre)
{
    // Unlike a search with a null string, a lookup refused for a null argument has already ended
    // the running request.
    releaseEngine();
    if (discID.isNull() || genre.isNull())
        return kParamErr;
    _CDIDString = discID;
    _genreString = genre;
    if (!FreeDBServiceBaseURLIsUsable(FreeDBServiceBaseURL(_server)))
        return kUnsupportedErr;
    const QString address = constructFreeDBCDLookupRequestStringWithGenre(genre, discID);
    AddLogEntryText(
        nullptr, kEventLogEntryTypeStandard,
        QStringLiteral("[%1] Disc ID look up on '%2' for URL: %3").arg(className(), getFreeDBServerName(), address));
    return sendRequest(address, true);
}

QString FreeDBQuery::constructFreeDBCDLookupRequestStringWithGenre(const QString& genre, const QString& discID) const
{
    // Only an empty genre becomes "rock"; startCDLookup has turned a null one away before.
    const QString g = encodeComponent(genre.isEmpty() ? QStringLiteral("rock") : genre);
    const QString id = encodeComponent(discID);
    switch (_server) {
    case kFreeDBServerFreeDB:
        // Both values go into one arg call, which fills the markers in a single pass. Chained
        // calls would take the "%2" of an encoded "%2F" in the genre for the second marker.
        return FreeDBServiceBaseURL(_server) + QStringLiteral("/freedb/%1/%2").arg(g, id);
    case kFreeDBServerTrackType:
        return FreeDBServiceBaseURL(_server) +
               QStringLiteral("/~cddb/cddb.cgi?cmd=cddb+read+%1+%2&hello=korvane+client&proto=6").arg(g, id);
    default:
        return FreeDBServiceBaseURL(_server) + QStringLiteral("/gnudb/%1/%2").arg(g, id);
    }
}

void FreeDBQuery::lookupHTTPRequestComplete(OSStatus status, CFHTTPEngine* engine)
{
    // Keeps the query alive until callDelegate has returned, even if the delegate drops its last
    // reference during the call.
    const std::shared_ptr<FreeDBQuery> keep = weak_from_this().lock();
    _requestRunning = false;
    QByteArray body;
    bool parse = false;
    const long passed = replyStatus(status, engine, &body, &parse);
    FreeDBQueryResponseRef response = parse ? getResponseObjectFromLookupRequest(body) : nullptr;
    callDelegate(FreeDBQueryDelegateProtocol::kCallLookupComplete, passed, response);
}

FreeDBQueryResponseRef FreeDBQuery::getResponseObjectFromLookupRequest(const QByteArray& data)
{
    // One reader serves all three services, whereas search replies need one for each.
    return readDiscRecord(data);
}
