/*
 * Runs a GET request on an engine of its own and turns the engine's events into progress bar
 * updates and delegate calls. start() replaces the previous engine, applies the limits, timeouts
 * and credentials and sends, so those settings must be made before it. The engine calls back
 * through a plain function into HTTPRequestEvent, which passes on progress and, at the end, builds
 * the response and status for the delegate. The engine stays held after that until the next
 * start() or the destructor.
 */
#include "desktop/InternetFileDownload.h"

#include "desktop/HTTPRequest.h"
#include "desktop/ProgressIndicator.h"
#include "engine/CFStringBridge.h"
#include "engine/net/HTTPEngine.h"

#include <QUrl>

namespace
{

// The context is the bare `this` handed over in start(), so the engine must be released before the
// object is gone, as the destructor does.
void InternetFileDownloadHTTPCallBack(CFHTTPEngine* engine, uint32_t event, OSStatus status, void* context)
{
    static_cast<InternetFileDownload*>(context)->HTTPRequestEvent(event, status, engine);
}

} // namespace

std::shared_ptr<InternetFileDownload> InternetFileDownload::initWithTargetURLString(
    const QString& url, InternetFileDownloadDelegateProtocol* delegate, QProgressBar* progressIndicator)
{
    // Uses new because std::make_shared cannot reach the protected constructor.
    return std::shared_ptr<InternetFileDownload>(new InternetFileDownload(url, delegate, progressIndicator));
}

InternetFileDownload::InternetFileDownload(const QString& url, InternetFileDownloadDelegateProtocol* delegate,
                                           QProgressBar* progressIndicator)
    : _targetURL(url), _progressIndicator(progressIndicator), _delegate(delegate)
{
}

// A transfer still running completes inside this destructor, so the delegate must still exist or
// have been cleared with setDelegate(nullptr).
InternetFileDownload::~InternetFileDownload()
{
    ProgressIndicatorStopAnimation(_progressIndicator);
    disposeEngine();
}

void InternetFileDownload::disposeEngine()
{
    // Cleared first: releasing a running engine reports its end, which must not find it again.
    if (CFHTTPEngine* engine = std::exchange(_engine, nullptr))
        CFHTTPEngineRelease(engine);
}

void InternetFileDownload::setAuthentication(bool useAuthentication, const QString& username,
                                             const QString& password)
{
    _useAuthentication = useAuthentication;
    _username = username;
    _password = password;
}

OSStatus InternetFileDownload::start()
{
    ProgressIndicatorStartAnimation(_progressIndicator);
    disposeEngine();
    const QUrl url(_targetURL, QUrl::StrictMode);
    if (!IsFetchableHTTPURL(url, false)) {
        ProgressIndicatorStopAnimation(_progressIndicator);
        return kFormatErr;
    }
    CFHTTPEngine* engine = nullptr;
    OSStatus err = CFHTTPEngineCreate(&engine);
    if (err != 0) {
        ProgressIndicatorStopAnimation(_progressIndicator);
        return err;
    }
    _engine = engine;
    if (_maxBodySize >= 0)
        CFHTTPEngineSetMaxBodySize(engine, _maxBodySize);
    CFHTTPEngineSetTotalTimeout(engine, _totalTimeout);
    if (_useAuthentication) {
        CFStringRef user = CFStringCreateWithQString(_username);
        CFStringRef password = CFStringCreateWithQString(_password);
        CFHTTPEngineSetAuthentication(engine, user, password);
        CFRelease(user);
        CFRelease(password);
    }
    // Set before sending, so that an end reported during the send leaves the flag false.
    _busy = true;
    err = HTTPEngineSendGET(engine, url, _timeout, InternetFileDownloadHTTPCallBack, this);
    if (err != 0) {
        _busy = false;
        disposeEngine();
        ProgressIndicatorStopAnimation(_progressIndicator);
    }
    return err;
}

void InternetFileDownload::stop()
{
    if (_engine)
        CFHTTPEngineStop(_engine, kCanceledErr);
}

void InternetFileDownload::HTTPRequestEvent(uint32_t event, OSStatus status, CFHTTPEngine* engine)
{
    const CFHTTPResponse* response = engine ? CFHTTPEngineGetResponse(engine) : nullptr;
    const int64_t received = response && response->data ? int64_t(CFDataGetLength(response->data)) : 0;
    if (event == kCFHTTPEngineEventProgress) {
        const int64_t total = CFHTTPEngineGetExpectedLength(engine);
        ProgressIndicatorSetDeterminate(_progressIndicator, received, total);
        if (_delegate && (_delegate->answeredCalls() & InternetFileDownloadDelegateProtocol::kAnswersProgress))
            _delegate->internetFileDownloadProgress(this, received, total);
        return;
    }
    ProgressIndicatorStopAnimation(_progressIndicator);
    const int32_t code = response && response->headers ? CFHTTPMessageGetResponseStatusCode(response->headers) : 0;
    QString responseLine;
    if (response && response->headers) {
        CFStringRef line = CFHTTPMessageCopyResponseStatusLine(response->headers);
        responseLine = QStringFromCFString(line);
        if (line)
            CFRelease(line);
    }
    QByteArray data;
    // A reply that breaks off after a 200 header hands over no bytes. An empty body becomes a
    // non-null QByteArray, which tells it from the null one of a failed download.
    if (code == 200 && status == 0) {
        data = received > 0 ? QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(response->data)), received)
                            : QByteArray("");
    }
    const InternetFileDownloadResponse result(_targetURL, responseLine, data);
    // A transfer error wins over the HTTP code: a timeout after a 200 header reports kTimeoutErr,
    // an undisturbed 404 reports 404.
    const int32_t reported = status != 0 ? status : (code == 200 ? 0 : code);
    // Cleared before the delegate is told, so isBusy() is already false inside its completion
    // call; no member is read after that call.
    _busy = false;
    if (_delegate && (_delegate->answeredCalls() & InternetFileDownloadDelegateProtocol::kAnswersComplete))
        _delegate->internetFileDownloadComplete(this, reported, result);
}
