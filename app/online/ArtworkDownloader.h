// The engine of the cover-art search. Given search words, a search type and a site, it asks the
// site for its first result page, downloads result pages and images over HTTP, finds further
// result pages and image links on every page (HTML pages through the link scanner, the music
// catalogue's XML replies through an XML reader) and hands every downloaded image to its delegate.
// At most two result pages and four images download at once; no URL is requested twice.
//
// The sites are settings: user defaults holding base URLs (scheme, host, optional port) and the
// catalogue's developer token, which the user sets in the Sites section of the Preferences
// window. All are empty until set, and a site without a base URL cannot be searched. Only http
// and https are ever fetched, a search takes a bounded number of pages and images, and bodies are
// limited in size. Everything runs on the main thread's event loop.
#pragma once

#include "app/online/HTMLScanner.h"
#include "desktop/InternetFileDownload.h"
#include "utility/plat/Status.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class ArtworkDownloader;

// The settings of the sites.
inline constexpr char kArtworkRetailerBaseURLKey[] = "kArtworkRetailerBaseURL";
inline constexpr char kArtworkRetailerImageBaseURLKey[] = "kArtworkRetailerImageBaseURL";
inline constexpr char kArtworkCatalogueBaseURLKeyPrefix[] = "kArtworkCatalogueBaseURL_"; // + us, jp, uk, de
inline constexpr char kArtworkCatalogueImageBaseURLKey[] = "kArtworkCatalogueImageBaseURL";
inline constexpr char kArtworkCoverSiteBaseURLKey[] = "kArtworkCoverSiteBaseURL";
inline constexpr char kArtworkCatalogueTokenKey[] = "kArtworkCatalogueToken";

class ArtworkDownloaderDelegateProtocol
{
  public:
    enum : uint32_t { kAnswersProgress = 0x1, kAnswersFileReceived = 0x2, kAnswersComplete = 0x4 };

    virtual ~ArtworkDownloaderDelegateProtocol() = default;
    // Which of the calls below the delegate answers.
    virtual uint32_t answeredCalls() const { return kAnswersProgress | kAnswersFileReceived | kAnswersComplete; }
    // After each finished download while others still run.
    virtual void artworkDownloadProgress(ArtworkDownloader*, uint32_t /*artURLsProcessed*/,
                                         uint32_t /*searchURLsProcessed*/, uint32_t /*errorCount*/)
    {
    }
    // After each finished image download, failed ones too: the data is null unless the server
    // answered 200.
    virtual void artworkDownloadFileReceived(ArtworkDownloader*, const QByteArray& /*fileData*/,
                                             const QString& /*fileURL*/)
    {
    }
    // When no download runs any more, and once for every cancelled download.
    virtual void artworkDownloadComplete(ArtworkDownloader*, int32_t /*status*/, uint32_t /*totalURLs*/,
                                         uint32_t /*totalImages*/, uint32_t /*errorCount*/)
    {
    }
};

class ArtworkDownloader : public std::enable_shared_from_this<ArtworkDownloader>,
                          public InternetFileDownloadDelegateProtocol,
                          public ArtworkLinkTarget
{
  public:
    static constexpr uint32_t kMaxSearchDownloads = 2;
    static constexpr uint32_t kMaxArtworkDownloads = 4;
    static constexpr uint32_t kDefaultMaxResultPages = 50;
    static constexpr uint32_t kDefaultMaxImages = 200;
    static constexpr int64_t kDefaultMaxPageBytes = 4 * 1024 * 1024;
    static constexpr int64_t kDefaultMaxImageBytes = 16 * 1024 * 1024;

    // A new downloader with the delegate set (not owned).
    static std::shared_ptr<ArtworkDownloader> artworkDownloader(ArtworkDownloaderDelegateProtocol* delegate);
    // Downloads still running are ended without telling anyone.
    ~ArtworkDownloader() override;
    virtual QString className() const { return QStringLiteral("ArtworkDownloader"); }

    void setDelegate(ArtworkDownloaderDelegateProtocol* delegate) { _delegate = delegate; }
    void setSearchString(const QString& words) { _searchString = words; }
    // 0 artist, 1 album, 2 song, anything else all fields.
    void setSearchType(uint32_t type) { _searchType = type; }
    // 0 the retailer; 1 to 4 the catalogue in the locales us, jp, uk, de; on a system before
    // 10.3 every site but 0 is the cover-art site.
    void setSearchSite(uint32_t site) { _site = site; }

    // Builds and sends the first request: 0; kParamErr for missing words, a site without a
    // usable base URL or a site that does not exist; kPathErr or the download's status when the
    // first request could not be sent.
    OSStatus startSearch();
    // Ends every running download; the delegate hears of each as a completion.
    void stopSearch();
    // Whether a search was started.
    bool isBusy() const { return _isSearching; }
    void stopSearchDone() { _isSearching = false; }

    // Blanks become "+" and double quotes "%27".
    static QString stringByRemovingBadURLCharacters(const QString& string);
    // The search words as they stand in a query: blanks "+", a double quote "%27", every other
    // byte outside letters, digits and "-._~" percent-escaped from UTF-8.
    static QString encodedSearchWords(const QString& words);

    // The request URL of a result page of the current settings; empty when the site has none.
    QString searchURLForPage(int page) const;

    // A site address as the settings hold it, checked: the text without surrounding blanks and
    // trailing slashes when it is an http or https URL with a host; empty otherwise.
    static QString usableBaseURL(const QString& text);
    // After a startSearch that failed for want of a usable address: the key of the setting that
    // should hold it; empty otherwise (and for a site that does not exist).
    QString missingSiteSetting() const { return _missingSiteSetting; }

    // Starts the next download of its kind when a slot is free: 0, kPathErr when none could
    // start, or the status of the download's start.
    OSStatus downloadNextSearchURL();
    OSStatus downloadNextArtworkURL();

    // Counters of the current search.
    uint32_t errorCount() const { return _errorCount; }
    // The status of the search's last failed download (0 while none failed), whose cause a
    // report of the search may say in words.
    int32_t lastErrorStatus() const { return _lastErrorStatus; }
    uint32_t searchResultURLsProcessed() const { return _searchResultURLsProcessed; }
    uint32_t artworkURLsProcessed() const { return _artworkURLsProcessed; }
    uint32_t activeSearchDownloads() const { return _activeSearchDownloads; }
    uint32_t activeArtworkDownloads() const { return _activeArtworkDownloads; }
    int pageCount() const { return _pageCount; }

    // Test seams: the system-version answer (IsRunningSystemVersionOrLater(10, 3, 0) unless set),
    // the bounds of one search, and the body limits.
    void setSystemVersionCheck(std::function<bool()> check) { _systemVersionCheck = std::move(check); }
    void setSearchLimits(uint32_t maxResultPages, uint32_t maxImages);
    void setBodyLimits(int64_t maxPageBytes, int64_t maxImageBytes);
    // The time limits of every download: seconds of silence and seconds in all (the downloads'
    // own defaults unless set).
    void setTimeLimits(double inactivitySeconds, double totalSeconds);

    // What the link filters use.
    std::string catalogueImageBaseURL() const override { return _catalogueImageBaseURL; }
    std::string retailerImageBaseURL() const override { return _retailerImageBaseURL; }
    bool isNewResultPage(const std::string& url) const override;
    bool isNewImage(const std::string& url) const override;
    void appendResultPage(const std::string& url) override;
    void insertResultPageFirst(const std::string& url) override;
    void appendImage(const std::string& url) override;
    void replaceImages(const std::string& url) override;

    // The end of every download.
    void internetFileDownloadComplete(InternetFileDownload* download, int32_t status,
                                      const InternetFileDownloadResponse& response) override;
    uint32_t answeredCalls() const override { return kAnswersComplete; }

  protected:
    explicit ArtworkDownloader(ArtworkDownloaderDelegateProtocol* delegate);

  private:
    enum Kind { kSearchPage = 1, kArtwork = 2 };
    struct Queue {
        std::deque<std::string> urls;
        std::unordered_set<std::string> members;
        uint32_t taken = 0; // URLs that have left the queue for a download
        void clear();
        bool contains(const std::string& url) const { return members.count(url) != 0; }
    };

    void initSearch();
    bool readSiteSettings();
    OSStatus downloadNext(Kind kind);
    void releaseInternetFileDownload(InternetFileDownload* download);
    void searchURLDownloadCompleted(const InternetFileDownloadResponse& response);
    void imageDownloadCompleted(const InternetFileDownloadResponse& response);
    void parseSearchURL(const QByteArray& data, const QString& baseURL);
    void parseCatalogueReply(const QByteArray& data, const QString& pageURL);
    void queueFurtherCataloguePages();
    void queueImageFromCatalogue(const QString& text);
    bool mayQueue(const Queue& queue, uint32_t limit, const std::string& url) const;
    void stopAllArtworkDownloads();
    void killAllArtworkDownloads();
    void logError(const QString& text) const;
    void reportComplete(int32_t status);

    ArtworkDownloaderDelegateProtocol* _delegate = nullptr;
    QString _searchString;
    bool _isSearching = false;
    bool _isStopping = false;
    uint32_t _errorCount = 0;
    int32_t _lastErrorStatus = 0;
    uint32_t _searchResultURLsProcessed = 0;
    uint32_t _artworkURLsProcessed = 0;
    uint32_t _searchType = 0;
    uint32_t _site = 0;
    Queue _searchResultURLs;
    Queue _artworkURLs;
    std::unordered_set<std::string> _visitedURLs;
    std::vector<std::shared_ptr<InternetFileDownload>> _activeDownloadArray;
    std::unordered_set<InternetFileDownload*> _runningDownloads;
    uint32_t _activeSearchDownloads = 0;
    uint32_t _activeArtworkDownloads = 0;
    int _pageCount = 0;
    bool _has10Pt3Pt0OrLater = true;

    // The settings of the current search.
    std::string _retailerImageBaseURL;
    std::string _catalogueImageBaseURL;
    QString _siteBaseURL;
    QString _token;
    QString _missingSiteSetting;

    std::function<bool()> _systemVersionCheck;
    uint32_t _maxResultPages = kDefaultMaxResultPages;
    uint32_t _maxImages = kDefaultMaxImages;
    int64_t _maxPageBytes = kDefaultMaxPageBytes;
    int64_t _maxImageBytes = kDefaultMaxImageBytes;
    double _inactivityTimeout = InternetFileDownload::kDefaultTimeout;
    double _totalTimeout = InternetFileDownload::kDefaultTotalTimeout;
};
