/*
 * Runs a cover-art search as a chain of downloads fed from two queues, one of result pages and one
 * of images. startSearch queues and starts the first page; each finished page is parsed for
 * further pages and images, and internetFileDownloadComplete then fills the free download slots
 * from both queues. When no download is active after that, the delegate is told that the search is
 * complete. _activeDownloadArray owns the downloads, while _runningDownloads records which of them
 * still count as active. The search words and the site must be set before startSearch, which reads
 * the settings afresh each time.
 */
#include "app/online/ArtworkDownloader.h"

#include "app/common/SystemVersion.h"
#include "engine/EventLog.h"
#include "engine/StatusNames.h"
#include "engine/UserDefaults.h"

#include <QCoreApplication>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace
{

// Site n uses entry n - 1 of the table below: site 2 asks with locale "jp" and mode "music-jp".
struct CatalogueLocale {
    const char* locale;
    const char* mode;
};
// Sites 1 to 4.
constexpr CatalogueLocale kCatalogueLocales[] = {{"us", "music"}, {"jp", "music-jp"}, {"uk", "music"}, {"de", "music"}};

QString ArtworkDefaultsString(const char* key)
{
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
    return defaults ? defaults->stringForKey(QString::fromLatin1(key)) : QString();
}

QString BaseURLSetting(const QString& key)
{
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
    return ArtworkDownloader::usableBaseURL(defaults ? defaults->stringForKey(key) : QString());
}

// The downloads are let go once their own call into this downloader has returned.
void ReleaseLater(std::vector<std::shared_ptr<InternetFileDownload>> downloads)
{
    if (downloads.empty())
        return;
    // The queued call does nothing itself; its capture keeps the downloads alive until the event
    // loop has run it. Without an application object they are let go when this function returns.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [held = std::move(downloads)]() {}, Qt::QueuedConnection);
}

// The leading integer of a text, as the platform's intValue reads it.
int LeadingInteger(const QString& text)
{
    // "12 pages" gives 12 and "+7" gives 7. A text without digits gives 0, and so does a number
    // too long for 64 bits, while 3000000000 fits there and is clamped to 2147483647.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+')))
        ++end;
    // isDigit also accepts the digits of other scripts; the bound of 128 keeps to ASCII.
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    bool ok = false;
    const qlonglong value = trimmed.left(end).toLongLong(&ok);
    if (!ok)
        return 0;
    return static_cast<int>(std::clamp<qlonglong>(value, INT32_MIN, INT32_MAX));
}

QString ErrorName(OSStatus status)
{
    char buffer[256];
    return QString::fromUtf8(GetErrorString(status, buffer, sizeof buffer));
}

} // namespace

// ---- creation and settings ----

std::shared_ptr<ArtworkDownloader> ArtworkDownloader::artworkDownloader(ArtworkDownloaderDelegateProtocol* delegate)
{
    // Shared ownership is required: startSearch, stopSearch and internetFileDownloadComplete call
    // shared_from_this.
    return std::shared_ptr<ArtworkDownloader>(new ArtworkDownloader(delegate));
}

ArtworkDownloader::ArtworkDownloader(ArtworkDownloaderDelegateProtocol* delegate) : _delegate(delegate) {}

ArtworkDownloader::~ArtworkDownloader()
{
    // The downloads may outlive this object in ReleaseLater, so their delegate pointers must be
    // cleared here.
    killAllArtworkDownloads();
}

void ArtworkDownloader::setSearchLimits(uint32_t maxResultPages, uint32_t maxImages)
{
    // mayQueue reads these limits for each URL, so a change during a search affects what is queued
    // later and removes nothing already waiting.
    _maxResultPages = maxResultPages;
    _maxImages = maxImages;
}

void ArtworkDownloader::setBodyLimits(int64_t maxPageBytes, int64_t maxImageBytes)
{
    // Copied into each download when it is created; running downloads keep the limits they started
    // with. The time limits work the same way.
    _maxPageBytes = maxPageBytes;
    _maxImageBytes = maxImageBytes;
}

void ArtworkDownloader::setTimeLimits(double inactivitySeconds, double totalSeconds)
{
    _inactivityTimeout = inactivitySeconds;
    _totalTimeout = totalSeconds;
}

QString ArtworkDownloader::stringByRemovingBadURLCharacters(const QString& string)
{
    QString result = string;
    result.replace(QLatin1Char(' '), QLatin1Char('+'));
    result.replace(QLatin1Char('"'), QLatin1String("%27"));
    return result;
}

QString ArtworkDownloader::encodedSearchWords(const QString& words)
{
    // Works on the UTF-8 bytes, so one character may become several escapes: "Café 1" gives
    // "Caf%C3%A9+1". An "&" in the words becomes "%26" and cannot begin another query parameter.
    static const char kHex[] = "0123456789ABCDEF";
    QString result;
    for (const char c : words.toUtf8()) {
        // char may be signed; without the cast, a byte from 0x80 up would give a negative index
        // into kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ')
            result += QLatin1Char('+');
        else if (byte == '"')
            result += QLatin1String("%27");
        else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                 byte == '-' || byte == '.' || byte == '_' || byte == '~')
            result += QLatin1Char(static_cast<char>(byte));
        else
        {
            result += QLatin1Char('%');
            result += QLatin1Char(kHex[byte >> 4]);
            result += QLatin1Char(kHex[byte & 0xF]);
        }
    }
    return result;
}

QString ArtworkDownloader::usableBaseURL(const QString& setting)
{
    // Trailing slashes come off because searchURLForPage appends paths that begin with one.
    QString text = setting.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    // A setting that does not parse strictly, has no host or uses another scheme than http or
    // https counts as not set.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return text;
}

bool ArtworkDownloader::readSiteSettings()
{
    // Needs _has10Pt3Pt0OrLater, so initSearch must run first. The image base URLs and the token
    // may be empty; only the site's own base URL decides the result.
    _retailerImageBaseURL = BaseURLSetting(QString::fromLatin1(kArtworkRetailerImageBaseURLKey)).toStdString();
    _catalogueImageBaseURL = BaseURLSetting(QString::fromLatin1(kArtworkCatalogueImageBaseURLKey)).toStdString();
    _token = ArtworkDefaultsString(kArtworkCatalogueTokenKey);
    QString key;
    // Site 0 has the same key on every system. For the others an older system uses the one
    // cover-site key, and a newer one a key per locale: site 3 gets the prefix followed by "uk". A
    // site above 4 leaves the key empty.
    if (_site == 0)
        key = QString::fromLatin1(kArtworkRetailerBaseURLKey);
    else if (!_has10Pt3Pt0OrLater)
        key = QString::fromLatin1(kArtworkCoverSiteBaseURLKey);
    else if (_site <= 4)
        key =
            QString::fromLatin1(kArtworkCatalogueBaseURLKeyPrefix) + QLatin1String(kCatalogueLocales[_site - 1].locale);
    _siteBaseURL = key.isEmpty() ? QString() : BaseURLSetting(key);
    // Names the setting the user has to fill in. It stays empty for a site above 4, where no
    // setting would help.
    _missingSiteSetting = _siteBaseURL.isEmpty() ? key : QString();
    return !_siteBaseURL.isEmpty();
}

QString ArtworkDownloader::searchURLForPage(int page) const
{
    // Only the catalogue's URL depends on the page number; the other forms give the same URL for
    // each page.
    if (_siteBaseURL.isEmpty())
        return {};
    const QString words = encodedSearchWords(_searchString);
    if (_site == 0) {
        const char* constraint = nullptr;
        switch (_searchType) {
        case 0:
            constraint = "ARTIST.4104";
            break;
        case 1:
            constraint = "ITEM_NAME.4104";
            break;
        case 2:
            constraint = "TRACK_LISTING.4104";
            break;
        default:
            // Any other search type asks with the bare constraint and without the form fields that
            // the named constraints carry.
            return _siteBaseURL + QLatin1String("/catalog/search-ng.gsp?search_constraint=4104&search_query=") + words;
        }
        return _siteBaseURL + QLatin1String("/catalog/search-ng.gsp?search_constraint=") +
               QLatin1String(constraint) + QLatin1String("&search_query=") + words +
               QLatin1String("&Continue.x=20&Continue.y=19&Continue=Find&ics=20&ico=0");
    }
    if (!_has10Pt3Pt0OrLater) {
        return _siteBaseURL + (_searchType == 1 ? QLatin1String("/covers/?artist=&album=")
                                                : QLatin1String("/covers/?artist=")) +
               words;
    }
    if (_site > 4)
        return {};
    // Site 0 has returned above, so sites 1 to 4 index entries 0 to 3.
    const CatalogueLocale& locale = kCatalogueLocales[_site - 1];
    // The words go in twice, as "t" and as "KeywordSearch". The token is encoded like them, which
    // is why logError looks for its encoded form too.
    return _siteBaseURL + QLatin1String("/onca/xml3?locale=") + QLatin1String(locale.locale) + QLatin1String("&t=") +
           words + QLatin1String("&dev-t=") + encodedSearchWords(_token) + QLatin1String("&KeywordSearch=") + words +
           QLatin1String("&mode=") + QLatin1String(locale.mode) + QLatin1String("&type=lite&page=") +
           QString::number(page) + QLatin1String("&f=xml");
}

// ---- searching ----

void ArtworkDownloader::Queue::clear()
{
    urls.clear();
    members.clear();
    // mayQueue counts taken URLs against the limit, so a new search must start again from 0.
    taken = 0;
}

// Puts back the state of the last search. The old downloads lose their delegate here, so none of
// them can report into the new search and disturb its counts.
void ArtworkDownloader::initSearch()
{
    _isStopping = false;
    _isSearching = false;
    _errorCount = 0;
    _lastErrorStatus = 0;
    _searchResultURLsProcessed = 0;
    _artworkURLsProcessed = 0;
    _activeSearchDownloads = 0;
    _activeArtworkDownloads = 0;
    killAllArtworkDownloads();
    _runningDownloads.clear();
    _visitedURLs.clear();
    _searchResultURLs.clear();
    _artworkURLs.clear();
    // Decided once per search, so the choice of settings key, the URL form and the parsing of
    // replies agree throughout.
    _has10Pt3Pt0OrLater = _systemVersionCheck ? _systemVersionCheck() : IsRunningSystemVersionOrLater(10, 3, 0);
}

OSStatus ArtworkDownloader::startSearch()
{
    // Cleared before the first check, so that after kParamErr a name left here means a missing
    // setting, and no name means empty search words or a site above 4.
    _missingSiteSetting.clear();
    if (_searchString.isEmpty())
        return kParamErr;
    // A download may report its end from inside its start, and the delegate may then drop its
    // reference; this one keeps the object alive until the method returns.
    const std::shared_ptr<ArtworkDownloader> self = shared_from_this();
    // Zero means that no reply has given the number of pages yet; parseCatalogueReply takes a
    // count only in that state.
    _pageCount = 0;
    initSearch();
    if (!readSiteSettings())
        return kParamErr;
    const std::string url = searchURLForPage(1).toStdString();
    if (url.empty())
        return kParamErr;
    // The first page goes in directly, without mayQueue, so it is fetched even with a page limit
    // of 0.
    _searchResultURLs.urls.push_back(url);
    _searchResultURLs.members.insert(url);
    const OSStatus status = downloadNextSearchURL();
    if (status == noErr)
        _isSearching = true;
    return status;
}

void ArtworkDownloader::stopSearch()
{
    // The delegate may release this downloader from a report sent during the stops.
    const std::shared_ptr<ArtworkDownloader> self = shared_from_this();
    _isStopping = true;
    stopAllArtworkDownloads();
}

void ArtworkDownloader::stopAllArtworkDownloads()
{
    // Each stop reports its end at once, and the delegate may release this downloader or start
    // it over from that report: work on a copy.
    std::vector<std::shared_ptr<InternetFileDownload>> downloads;
    // After the swap the member list is empty, so downloads that the delegate starts from a report
    // go into a fresh list and are not stopped by this loop.
    downloads.swap(_activeDownloadArray);
    for (const auto& download : downloads)
        download->stop();
    // The delegates are cleared only after the stops; done earlier, the cancelled ends would not
    // reach internetFileDownloadComplete and the search's own delegate would hear nothing.
    for (const auto& download : downloads)
        download->setDelegate(nullptr);
    ReleaseLater(std::move(downloads));
}

// The silent counterpart of stopAllArtworkDownloads: the delegate pointers are cleared without
// calling stop, so no end is reported. For the destructor and a new search.
void ArtworkDownloader::killAllArtworkDownloads()
{
    std::vector<std::shared_ptr<InternetFileDownload>> downloads;
    downloads.swap(_activeDownloadArray);
    for (const auto& download : downloads)
        download->setDelegate(nullptr);
    ReleaseLater(std::move(downloads));
}

OSStatus ArtworkDownloader::downloadNextSearchURL()
{
    return downloadNext(kSearchPage);
}

OSStatus ArtworkDownloader::downloadNextArtworkURL()
{
    return downloadNext(kArtwork);
}

OSStatus ArtworkDownloader::downloadNext(Kind kind)
{
    // References, so that the changes below reach the queue and counter of this kind.
    Queue& queue = kind == kSearchPage ? _searchResultURLs : _artworkURLs;
    uint32_t& active = kind == kSearchPage ? _activeSearchDownloads : _activeArtworkDownloads;
    // kPathErr also stands for "nothing to do": all slots taken or an empty queue.
    // internetFileDownloadComplete ignores it, while startSearch passes it on.
    if (active >= (kind == kSearchPage ? kMaxSearchDownloads : kMaxArtworkDownloads) || queue.urls.empty())
        return kPathErr;
    // The URL leaves the queue before its download starts, so that a download reporting its end
    // from inside its start never finds it again.
    const std::string url = queue.urls.front();
    queue.urls.pop_front();
    // The URL moves from the waiting set to the visited set, so a page linking to it again cannot
    // queue it a second time. A failed URL stays visited and is not tried again.
    queue.members.erase(url);
    ++queue.taken;
    _visitedURLs.insert(url);

    const QString target = QString::fromStdString(url);
    std::shared_ptr<InternetFileDownload> download = InternetFileDownload::initWithTargetURLString(target, this, nullptr);
    if (!download)
        return kPathErr;
    // The kind travels with the download, so that its end can be matched to the right counter and
    // parser.
    download->setContextPtr(reinterpret_cast<void*>(static_cast<uintptr_t>(kind)));
    download->setMaxBodySize(kind == kSearchPage ? _maxPageBytes : _maxImageBytes);
    download->setTimeout(static_cast<float>(_inactivityTimeout));
    download->setTotalTimeout(_totalTimeout);
    // Listed and counted before the start, because an end reported from inside start looks for the
    // download in both lists and lowers the counter.
    _activeDownloadArray.push_back(download);
    _runningDownloads.insert(download.get());
    ++active;
    const OSStatus status = download->start();
    if (status != noErr) {
        // The erase finds nothing when a report from inside start has already uncounted the
        // download, or when a new search has cleared the set. The counter is then left alone
        // instead of being lowered twice.
        if (_runningDownloads.erase(download.get()) != 0 && active > 0)
            --active;
        const auto it = std::find(_activeDownloadArray.begin(), _activeDownloadArray.end(), download);
        if (it != _activeDownloadArray.end()) {
            download->setDelegate(nullptr);
            _activeDownloadArray.erase(it);
            ReleaseLater({download});
        }
        logError(QStringLiteral("[%1] An error (%2) occurred downloading next %3 URL '%4'")
                     .arg(className(), ErrorName(status),
                          kind == kSearchPage ? QStringLiteral("search") : QStringLiteral("artwork"), target));
    }
    return status;
}

// Takes a finished download out of the count and out of the owning list. The two steps are
// independent, since a download may already be gone from either.
void ArtworkDownloader::releaseInternetFileDownload(InternetFileDownload* download)
{
    if (_runningDownloads.erase(download) != 0) {
        uint32_t& active = reinterpret_cast<uintptr_t>(download->contextPtr()) == kSearchPage ? _activeSearchDownloads
                                                                                               : _activeArtworkDownloads;
        // The counter is unsigned; lowering it at 0 would wrap to 4294967295 and block further
        // downloads of this kind.
        if (active > 0)
            --active;
    }
    const auto it = std::find_if(_activeDownloadArray.begin(), _activeDownloadArray.end(),
                                 [download](const auto& held) { return held.get() == download; });
    if (it == _activeDownloadArray.end())
        return;
    // Holds the download while its list entry goes; the call usually comes from the download's own
    // report, so the last reference is handed to ReleaseLater.
    std::shared_ptr<InternetFileDownload> held = *it;
    _activeDownloadArray.erase(it);
    held->setDelegate(nullptr);
    ReleaseLater({held});
}

void ArtworkDownloader::internetFileDownloadComplete(InternetFileDownload* download, int32_t status,
                                                     const InternetFileDownloadResponse& response)
{
    const std::shared_ptr<ArtworkDownloader> self = shared_from_this();
    // A cancelled download ends here: nothing is parsed and no queued URL is started. The delegate
    // sees an ordinary completion with noErr.
    if (status == kCanceledErr) {
        reportComplete(noErr);
        return;
    }
    // An error is counted and logged, but the reply still goes through the steps below, so one bad
    // URL does not end the search.
    if (status != noErr) {
        ++_errorCount;
        _lastErrorStatus = status;
        logError(QStringLiteral("[%1] An error (%2) occurred getting URL '%3'")
                     .arg(className(), ErrorName(status), response.originalURL()));
        if (!response.responseLine().isEmpty())
            logError(QStringLiteral("[%1] Server response message was '%2'").arg(className(), response.responseLine()));
    }
    // Read before the release, which may drop the last reference to the download.
    const bool searchPage = reinterpret_cast<uintptr_t>(download->contextPtr()) & kSearchPage;
    releaseInternetFileDownload(download);
    if (searchPage)
        searchURLDownloadCompleted(response);
    else
        imageDownloadCompleted(response);

    // Parsing comes first, so that new links can start at once. One finished page may yield many
    // images, so as many starts are tried as there are slots; surplus calls return kPathErr and
    // change nothing.
    for (uint32_t i = 0; i < kMaxSearchDownloads; ++i)
        downloadNextSearchURL();
    for (uint32_t i = 0; i < kMaxArtworkDownloads; ++i)
        downloadNextArtworkURL();

    // Tested only after the refill: right after a release both counts may be 0 although the page
    // just parsed has queued more work.
    if (_activeSearchDownloads == 0 && _activeArtworkDownloads == 0)
        reportComplete(noErr);
    else if (_delegate && (_delegate->answeredCalls() & ArtworkDownloaderDelegateProtocol::kAnswersProgress))
        _delegate->artworkDownloadProgress(this, _artworkURLsProcessed, _searchResultURLsProcessed, _errorCount);
}

void ArtworkDownloader::reportComplete(int32_t status)
{
    // answeredCalls is a set of bits, and a delegate gets only the calls whose bit it sets. The
    // page count precedes the image count here, the reverse of the progress call.
    if (_delegate && (_delegate->answeredCalls() & ArtworkDownloaderDelegateProtocol::kAnswersComplete))
        _delegate->artworkDownloadComplete(this, status, _searchResultURLsProcessed, _artworkURLsProcessed,
                                           _errorCount);
}

void ArtworkDownloader::imageDownloadCompleted(const InternetFileDownloadResponse& response)
{
    // Failed images count too, and whatever data their reply holds is passed on, so the delegate
    // must cope with data that is no image.
    ++_artworkURLsProcessed;
    if (_delegate && (_delegate->answeredCalls() & ArtworkDownloaderDelegateProtocol::kAnswersFileReceived))
        _delegate->artworkDownloadFileReceived(this, response.data(), response.originalURL());
}

void ArtworkDownloader::searchURLDownloadCompleted(const InternetFileDownloadResponse& response)
{
    ++_searchResultURLsProcessed;
    const QByteArray data = response.data();
    // On a system before 10.3 the cover-art site's pages are not read.
    if (_site == 0 || _has10Pt3Pt0OrLater)
        parseSearchURL(data, response.originalURL());
    // On a newer system a reply for site 1 is read twice, as HTML for links and as XML; for sites
    // 2 to 4 parseSearchURL returns without scanning, and only the XML reading counts.
    if (_has10Pt3Pt0OrLater && _site >= 1 && _site <= 4 && !data.isNull())
        parseCatalogueReply(data, response.originalURL());
}

void ArtworkDownloader::parseSearchURL(const QByteArray& data, const QString& baseURL)
{
    HTMLScannerContext context;
    HTMLScannerInit(&context);
    ArtworkLinkContext links;
    links.downloader = this;
    links.pageURL = baseURL.toStdString();
    // Points to a local, so the callbacks may use it only during the scan below.
    context.userData = &links;
    if (_site == 0) {
        context.hrefCallback = AddRetailerPageLink;
        context.srcCallback = AddRetailerImageLink;
    } else if (_site == 1) {
        context.hrefCallback = AddResultPageLink;
        context.srcCallback = AddCatalogueImageLink;
    } else {
        return;
    }
    if (data.isEmpty())
        return;
    HTMLScanBuffer(&context, data.constData(), static_cast<uint32_t>(data.size()));
}

// The catalogue's reply: the text of every element whose name holds "ImageURL" is an image, and
// the first reply's "TotalPages" element says how many result pages there are. An element's
// text is gathered whole before it is used, however the reader splits it.
void ArtworkDownloader::parseCatalogueReply(const QByteArray& data, const QString& pageURL)
{
    QXmlStreamReader xml(data);
    bool gettingImage = false;
    bool gettingPageCount = false;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument:
            gettingImage = gettingPageCount = false;
            break;
        case QXmlStreamReader::StartElement:
            // Matches any element name that contains the word in either case, such as
            // "ImageUrlLarge", so one product can give several images.
            if (xml.name().contains(QLatin1String("ImageURL"), Qt::CaseInsensitive)) {
                gettingImage = true;
                text.clear();
            }
            // Once a count other than 0 is known, later replies no longer change it. A count that
            // reads as 0 leaves the next reply free to supply one.
            if (_pageCount == 0 && xml.name().contains(QLatin1String("TotalPages"), Qt::CaseInsensitive)) {
                gettingPageCount = true;
                text.clear();
            }
            break;
        case QXmlStreamReader::Characters:
            if (gettingImage || gettingPageCount)
                text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (gettingImage)
                queueImageFromCatalogue(text);
            if (gettingPageCount && _pageCount == 0) {
                // A count of 5 queues pages 2 to 5; with 1 or less, nothing further is queued.
                _pageCount = LeadingInteger(text);
                if (_pageCount > 1)
                    queueFurtherCataloguePages();
            }
            // Any end tag stops the gathering, also that of a child element: text after the child
            // is not added to the URL.
            gettingImage = gettingPageCount = false;
            text.clear();
            break;
        default:
            break;
        }
    }
    // URLs queued before the error stay queued, and internetFileDownloadComplete still starts
    // them.
    if (xml.hasError()) {
        logError(QStringLiteral("[%1] An error occurred parsing search URL: %2.").arg(className(), xml.errorString()));
        logError(QStringLiteral("[%1] An error occurred attempting to parse URL as XML: %2.").arg(className(), pageURL));
        return;
    }
    downloadNextSearchURL();
}

void ArtworkDownloader::queueFurtherCataloguePages()
{
    for (int page = 2; page <= _pageCount; ++page) {
        // Taken and waiting pages both count. With a limit of 3, page 1 taken and nothing waiting,
        // pages 2 and 3 are queued (1 + 0 and 1 + 1 are below 3), and page 4 ends the loop (1 +
        // 2).
        if (_searchResultURLs.taken + _searchResultURLs.urls.size() >= _maxResultPages)
            break;
        const std::string url = searchURLForPage(page).toStdString();
        if (isNewResultPage(url))
            appendResultPage(url);
    }
}

void ArtworkDownloader::queueImageFromCatalogue(const QString& text)
{
    // Line breaks and blanks around the element's text would otherwise become part of the URL and
    // defeat the comparison with known ones.
    const std::string url = text.trimmed().toStdString();
    if (isNewImage(url))
        appendImage(url);
}

// ---- the queues ----

bool ArtworkDownloader::mayQueue(const Queue& queue, uint32_t limit, const std::string& url) const
{
    // The limit covers the whole search, not just what is waiting, since taken never falls when a
    // download ends. A limit of 0 queues nothing.
    return IsWebURL(url) && _visitedURLs.count(url) == 0 && !queue.contains(url) &&
           queue.taken + queue.urls.size() < limit;
}

bool ArtworkDownloader::isNewResultPage(const std::string& url) const
{
    // Tests only whether the URL is known, not the limit or the form of the URL. The comparison is
    // exact, so two spellings of one address count as two.
    return _visitedURLs.count(url) == 0 && !_searchResultURLs.contains(url);
}

bool ArtworkDownloader::isNewImage(const std::string& url) const
{
    return _visitedURLs.count(url) == 0 && !_artworkURLs.contains(url);
}

void ArtworkDownloader::appendResultPage(const std::string& url)
{
    if (!mayQueue(_searchResultURLs, _maxResultPages, url))
        return;
    // List and set must change together: downloadNext takes the URL from the list and erases the
    // same one from the set.
    _searchResultURLs.urls.push_back(url);
    _searchResultURLs.members.insert(url);
}

void ArtworkDownloader::insertResultPageFirst(const std::string& url)
{
    if (!mayQueue(_searchResultURLs, _maxResultPages, url))
        return;
    // downloadNext takes from the front, so this page is fetched before the others waiting.
    _searchResultURLs.urls.push_front(url);
    _searchResultURLs.members.insert(url);
}

void ArtworkDownloader::appendImage(const std::string& url)
{
    if (!mayQueue(_artworkURLs, _maxImages, url))
        return;
    _artworkURLs.urls.push_back(url);
    _artworkURLs.members.insert(url);
}

void ArtworkDownloader::replaceImages(const std::string& url)
{
    // Drops only the waiting images; those already started go on and still count against the
    // limit. If the new URL was already visited, appendImage refuses it and the queue stays empty.
    _artworkURLs.urls.clear();
    _artworkURLs.members.clear();
    appendImage(url);
}

// ---- the log ----

// The catalogue's token stands in its request URLs; no log entry shows it.
void ArtworkDownloader::logError(const QString& text) const
{
    QString entry = text;
    if (!_token.isEmpty()) {
        entry.replace(_token, QStringLiteral("(token)"));
        // Request URLs carry the token percent-encoded, so a token such as "a/b" appears there as
        // "a%2Fb", which the first replacement does not find.
        const QString encoded = encodedSearchWords(_token);
        if (encoded != _token)
            entry.replace(encoded, QStringLiteral("(token)"));
    }
    AddLogEntryText(nullptr, kEventLogEntryTypeError, entry);
}
