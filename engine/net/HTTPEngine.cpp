#include "engine/net/HTTPEngine.h"

#include "engine/CFStringBridge.h"

#include <QAuthenticator>
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

constexpr CFTypeID kTypeHTTPMessage = 101;

double Now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The decoder of a body sent with the "gzip" or "deflate" content coding. A body may hold several
// compressed members one after the other (as gzip allows); it is whole only when its last member
// ends with its check values intact.
class BodyDecoder
{
  public:
    BodyDecoder() { ready_ = inflateInit2(&stream_, 15 + 32) == Z_OK; }
    ~BodyDecoder()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Decodes `size` more bytes of the body and hands the decoded bytes to `take` a piece at a
    // time. Returns noErr, kResponseErr when the bytes are no compressed data, or the first status
    // other than noErr that `take` returns (decoding stops there).
    template <typename Take> OSStatus feed(const char* bytes, size_t size, Take&& take)
    {
        if (!ready_)
            return kNoMemoryErr;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        stream_.avail_in = static_cast<uInt>(size);
        while (stream_.avail_in > 0) {
            if (ended_) {
                // Another member follows the one that ended.
                if (inflateReset(&stream_) != Z_OK)
                    return kResponseErr;
                ended_ = false;
            }
            midMember_ = true;
            unsigned char out[32768];
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return result == Z_MEM_ERROR ? kNoMemoryErr : kResponseErr;
            const size_t produced = sizeof out - stream_.avail_out;
            if (produced > 0) {
                const OSStatus status = take(reinterpret_cast<const char*>(out), produced);
                if (status != noErr)
                    return status;
            }
            if (result == Z_STREAM_END) {
                ended_ = true;
                midMember_ = false;
            } else if (result == Z_BUF_ERROR && produced == 0) {
                break;
            }
        }
        return noErr;
    }
    // True unless a member was begun and has not ended.
    bool whole() const { return !midMember_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
    bool midMember_ = false;
};

}  // namespace

struct __CFHTTPMessage : __CFBase {
    __CFHTTPMessage() : __CFBase(kTypeHTTPMessage) {}
    bool isRequest = true;
    QString method;
    QString url;
    QString version;
    int32_t statusCode = 0;
    QString statusText;
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;
};

CFTypeID CFHTTPMessageGetTypeID() { return kTypeHTTPMessage; }

CFHTTPMessageRef CFHTTPMessageCreateRequest(CFAllocatorRef, CFStringRef method, CFStringRef url,
                                            CFStringRef httpVersion)
{
    if (!method || !url)
        return nullptr;
    auto* m = new (std::nothrow) __CFHTTPMessage();
    if (!m)
        return nullptr;
    m->method = QStringFromCFString(method);
    m->url = QStringFromCFString(url);
    m->version = httpVersion ? QStringFromCFString(httpVersion) : QStringLiteral("HTTP/1.1");
    return m;
}

CFHTTPMessageRef CFHTTPMessageCreateResponse(CFAllocatorRef, int32_t statusCode, CFStringRef statusDescription,
                                             CFStringRef httpVersion)
{
    auto* m = new (std::nothrow) __CFHTTPMessage();
    if (!m)
        return nullptr;
    m->isRequest = false;
    m->statusCode = statusCode;
    m->statusText = QStringFromCFString(statusDescription);
    m->version = httpVersion ? QStringFromCFString(httpVersion) : QStringLiteral("HTTP/1.1");
    return m;
}

bool CFHTTPMessageIsRequest(CFHTTPMessageRef message) { return message && message->isRequest; }

CFStringRef CFHTTPMessageCopyRequestURL(CFHTTPMessageRef message)
{
    return message && message->isRequest ? CFStringCreateWithQString(message->url) : nullptr;
}

CFStringRef CFHTTPMessageCopyRequestMethod(CFHTTPMessageRef message)
{
    return message && message->isRequest ? CFStringCreateWithQString(message->method) : nullptr;
}

int32_t CFHTTPMessageGetResponseStatusCode(CFHTTPMessageRef message)
{
    return message && !message->isRequest ? message->statusCode : 0;
}

CFStringRef CFHTTPMessageCopyResponseStatusLine(CFHTTPMessageRef message)
{
    if (!message || message->isRequest)
        return nullptr;
    QString line = message->version + QLatin1Char(' ') + QString::number(message->statusCode);
    if (!message->statusText.isEmpty())
        line += QLatin1Char(' ') + message->statusText;
    return CFStringCreateWithQString(line);
}

void CFHTTPMessageSetHeaderFieldValue(CFHTTPMessageRef message, CFStringRef field, CFStringRef value)
{
    if (!message || !field)
        return;
    QString name = QStringFromCFString(field);
    for (auto it = message->headers.begin(); it != message->headers.end(); ++it) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value)
                it->second = QStringFromCFString(value);
            else
                message->headers.erase(it);
            return;
        }
    }
    if (value)
        message->headers.emplace_back(name, QStringFromCFString(value));
}

CFStringRef CFHTTPMessageCopyHeaderFieldValue(CFHTTPMessageRef message, CFStringRef field)
{
    if (!message || !field)
        return nullptr;
    QString name = QStringFromCFString(field);
    for (const auto& [key, value] : message->headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return CFStringCreateWithQString(value);
    return nullptr;
}

CFDictionaryRef CFHTTPMessageCopyAllHeaderFields(CFHTTPMessageRef message)
{
    if (!message)
        return nullptr;
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, value] : message->headers) {
        CFStringRef k = CFStringCreateWithQString(key);
        CFStringRef v = CFStringCreateWithQString(value);
        CFDictionarySetValue(dict, k, v);
        CFRelease(k);
        CFRelease(v);
    }
    return dict;
}

void CFHTTPMessageSetBody(CFHTTPMessageRef message, CFDataRef body)
{
    if (!message)
        return;
    message->body = body ? QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(body)),
                                      static_cast<int>(CFDataGetLength(body)))
                         : QByteArray();
}

CFDataRef CFHTTPMessageCopyBody(CFHTTPMessageRef message)
{
    if (!message)
        return nullptr;
    return CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(message->body.constData()), message->body.size());
}

OSStatus CFHTTPMessageSetHeaderFields(CFHTTPMessageRef message, CFDictionaryRef fields)
{
    if (!message || !fields)
        return kParamErr;
    CFIndex count = CFDictionaryGetCount(fields);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(fields, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i)
        CFHTTPMessageSetHeaderFieldValue(message, static_cast<CFStringRef>(keys[static_cast<size_t>(i)]),
                                         static_cast<CFStringRef>(values[static_cast<size_t>(i)]));
    return noErr;
}

OSStatus CFHTTPMessageCopyAllHeaderFieldsString(CFHTTPMessageRef message, CFMutableStringRef* outString)
{
    if (!message || !outString)
        return kParamErr;
    QString text;
    for (const auto& [key, value] : message->headers)
        text += key + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    CFMutableStringRef result = CFStringCreateMutable(nullptr, 0);
    if (!result)
        return kNoMemoryErr;
    CFStringAppendCharacters(result, reinterpret_cast<const UniChar*>(text.utf16()), text.size());
    *outString = result;
    return noErr;
}

OSStatus CFHTTPMessageSetHTTPForm(CFHTTPMessageRef message, CFDictionaryRef form)
{
    if (!message || !form)
        return kParamErr;
    CFIndex count = CFDictionaryGetCount(form);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(form, keys.data(), values.data());
    QByteArray text;
    for (CFIndex i = 0; i < count; ++i) {
        if (CFGetTypeID(values[static_cast<size_t>(i)]) != CFStringGetTypeID())
            return kMalformedErr;
        if (i > 0)
            text += '&';
        text += QStringFromCFString(static_cast<CFStringRef>(keys[static_cast<size_t>(i)])).toUtf8();
        text += '=';
        text += QUrl::toPercentEncoding(QStringFromCFString(static_cast<CFStringRef>(values[static_cast<size_t>(i)])));
    }
    message->body = text;
    CFHTTPMessageSetHeaderFieldValue(message, CFSTR("Content-Type"), CFSTR("application/x-www-form-urlencoded"));
    return noErr;
}

// ---------------------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------------------

struct CFHTTPEngine {
    QEventLoop* loop = nullptr;  // set while a synchronous send waits
    QNetworkAccessManager* manager = nullptr;
    QPointer<QNetworkReply> reply;
    QTimer* timer = nullptr;      // silence
    QTimer* totalTimer = nullptr; // the whole request
    double timeout = -1;
    double totalTimeout = kCFHTTPEngineDefaultTotalTimeout;
    int32_t redirectLimit = -1;           // negative: the default limit, and https may lead to http
    int32_t redirectsTaken = 0;           // by the current request
    QUrl currentUrl;                      // where the current request is now
    bool decodeBody = false;              // the request asked for compressed bodies itself
    std::unique_ptr<BodyDecoder> decoder; // the current response's body is compressed
    bool codingRefused = false;           // the current response's body has a coding not asked for
    CFHTTPEngineFlags flags = 0;
    OSStatus status = noErr;
    CFHTTPEngineCallBack callback = nullptr;
    void* context = nullptr;
    int32_t refs = 1;
    QString userName;
    QString password;
    bool hasCredentials = false;
    bool authenticationTried = false;
    bool proxyAuthenticationTried = false;
    CFHTTPMessageRef request = nullptr;
    CFHTTPResponse response{nullptr, nullptr};
    double lastProgressTime = 0;
    int32_t expectedLength = -1;
    int64_t maxBodySize = kCFHTTPEngineDefaultMaxBodySize;
    QUrl originalUrl;
    bool running = false;
};

namespace {

void Retain(CFHTTPEngine* engine) { ++engine->refs; }

void DropTimer(QTimer*& timer)
{
    if (timer) {
        timer->stop();
        delete timer;
        timer = nullptr;
    }
}

// Lets the current reply go (the request itself may go on with another).
void ReleaseReply(CFHTTPEngine* engine)
{
    if (QNetworkReply* reply = engine->reply.data()) {
        const bool unfinished = !reply->isFinished();
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
        // Qt's network thread may go on reading an aborted reply's connection into its own
        // buffers: a request ended early takes its manager (its thread and connections) along,
        // and the next request gets a new one.
        if (unfinished && engine->manager) {
            engine->manager->deleteLater();
            engine->manager = nullptr;
        }
    }
    engine->reply = nullptr;
}

void DropReply(CFHTTPEngine* engine)
{
    DropTimer(engine->timer);
    DropTimer(engine->totalTimer);
    ReleaseReply(engine);
}

void ReleaseResponse(CFHTTPEngine* engine)
{
    if (engine->response.headers)
        CFRelease(engine->response.headers);
    if (engine->response.data)
        CFRelease(engine->response.data);
    engine->response = CFHTTPResponse{nullptr, nullptr};
    engine->codingRefused = false;
}

void Free(CFHTTPEngine* engine)
{
    DropReply(engine);
    ReleaseResponse(engine);
    if (engine->request)
        CFRelease(engine->request);
    delete engine->manager;
    delete engine;
}

void Unretain(CFHTTPEngine* engine)
{
    if (--engine->refs == 0)
        Free(engine);
}

// A 401 is answered only on the host the request was sent to, and never after a redirect
// has left https for http: the site's password goes nowhere else.
bool MayAnswerChallenge(const CFHTTPEngine* engine, const QUrl& current)
{
    if (current.host().compare(engine->originalUrl.host(), Qt::CaseInsensitive) != 0)
        return false;
    if (engine->originalUrl.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
        current.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        return false;
    return true;
}

// The response header as a message: status, reason and the fields as received.
void TakeHeader(CFHTTPEngine* engine, QNetworkReply* reply)
{
    if (engine->response.headers)
        return;
    QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    CFStringRef reason = CFStringCreateWithQString(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    CFHTTPMessageRef header = CFHTTPMessageCreateResponse(nullptr, code.toInt(), reason, nullptr);
    CFRelease(reason);
    for (const auto& pair : reply->rawHeaderPairs())
        header->headers.emplace_back(QString::fromLatin1(pair.first), QString::fromLatin1(pair.second));
    engine->response.headers = header;
    QByteArray length = reply->rawHeader("Content-Length");
    if (reply->hasRawHeader("Content-Length")) {
        int64_t value = 0;
        for (char c : length) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
            if (value > INT32_MAX) {
                value = INT32_MAX;
                break;
            }
        }
        engine->expectedLength = static_cast<int32_t>(value);
    }
    // A body compressed at the engine's own request is decoded as it arrives; its decoded length
    // is not known beforehand.
    // Any other coding, or more than one (repeated fields arrive joined by commas), was not asked
    // for: such a body cannot be read, and the request fails rather than hand it over as it came.
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (engine->decodeBody && (coding == "gzip" || coding == "x-gzip" || coding == "deflate")) {
        engine->decoder = std::make_unique<BodyDecoder>();
        engine->expectedLength = -1;
    } else if (engine->decodeBody && !coding.isEmpty() && coding != "identity") {
        engine->codingRefused = true;
    }
}

void EnsureBody(CFHTTPEngine* engine)
{
    if (!engine->response.data)
        engine->response.data = CFDataCreateMutable(nullptr, 0);
}

OSStatus NetworkErrorStatus(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return kUnknownErr;
    case QNetworkReply::ConnectionRefusedError:
        return ECONNREFUSED;
    case QNetworkReply::RemoteHostClosedError:
        return ECONNRESET;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return kConnectionErr;
    case QNetworkReply::TimeoutError:
        return kTimeoutErr;
    case QNetworkReply::SslHandshakeFailedError:
        return kSecurityRequiredErr;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return kConnectionErr;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolFailure:
        return kResponseErr;
    default:
        return kUnknownErr;
    }
}

int64_t MillisecondsOf(double seconds)
{
    const double ms = seconds * 1000;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int64_t>(ms);
}

// The most redirections in a row of an engine without a limit of its own.
constexpr int32_t kDefaultMaxRedirects = 50;

// A redirection is followed only to another http or https address: a server must not be able to
// turn a request into a read of a local file or another protocol. An engine with a redirect limit
// never leaves https for http.
bool MayRedirectTo(const CFHTTPEngine* engine, const QUrl& target)
{
    const QString to = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (to != QLatin1String("http") && to != QLatin1String("https")))
        return false;
    const int32_t limit = engine->redirectLimit < 0 ? kDefaultMaxRedirects : engine->redirectLimit;
    if (engine->redirectsTaken >= limit)
        return false;
    return engine->redirectLimit < 0 ||
           !(engine->currentUrl.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
             to == QLatin1String("http"));
}

// Appends decoded body bytes, or says kSizeErr when they would pass the limit.
OSStatus AppendBody(CFHTTPEngine* engine, const char* bytes, size_t size)
{
    auto* body = const_cast<CFMutableDataRef>(engine->response.data);
    if (CFDataGetLength(body) + static_cast<int64_t>(size) > engine->maxBodySize)
        return kSizeErr;
    CFDataAppendBytes(body, reinterpret_cast<const uint8_t*>(bytes), static_cast<CFIndex>(size));
    return noErr;
}

// Starts a time limit of `seconds` (none when negative) that ends the request with kTimeoutErr.
void StartTimeOut(CFHTTPEngine* engine, QTimer** timer, double seconds)
{
    if (seconds < 0)
        return;
    *timer = new QTimer();
    (*timer)->setSingleShot(true);
    (*timer)->setInterval(std::chrono::milliseconds(MillisecondsOf(seconds)));
    QObject::connect(*timer, &QTimer::timeout, *timer, [engine]() { CFHTTPEngineStop(engine, kTimeoutErr); });
    (*timer)->start();
}

void RestartTimer(CFHTTPEngine* engine)
{
    if (engine->timer)
        engine->timer->start();
}

bool FollowRedirect(CFHTTPEngine* engine, QNetworkReply* reply);

// The body is taken in reads of at most the read buffer's size as it arrives, decoded when it is
// compressed, and counted: the request ends the moment the (decoded) body passes the limit, so
// that neither Qt's buffer nor the body grows beyond its bound.
void OnBytesAvailable(CFHTTPEngine* engine)
{
    QNetworkReply* reply = engine->reply.data();
    if (!reply || FollowRedirect(engine, reply))
        return;
    TakeHeader(engine, reply);
    if (engine->codingRefused) {
        CFHTTPEngineStop(engine, kResponseErr);
        return;
    }
    EnsureBody(engine);
    if (engine->expectedLength > engine->maxBodySize) {
        CFHTTPEngineStop(engine, kSizeErr);
        return;
    }
    bool received = false;
    char chunk[32768];
    for (;;) {
        const qint64 n = reply->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        const size_t size = static_cast<size_t>(n);
        const auto append = [engine](const char* bytes, size_t length) { return AppendBody(engine, bytes, length); };
        const OSStatus status = engine->decoder ? engine->decoder->feed(chunk, size, append) : append(chunk, size);
        if (status != noErr) {
            CFHTTPEngineStop(engine, status);
            return;
        }
        received = true;
    }
    if (!received)
        return;
    RestartTimer(engine);
    if (engine->callback && (engine->flags & kCFHTTPEngineProgressEvents)) {
        double now = Now();
        if (now - engine->lastProgressTime > 0.3) {
            engine->lastProgressTime = now;
            Retain(engine);
            engine->callback(engine, kCFHTTPEngineEventProgress, noErr, engine->context);
            Unretain(engine);
        }
    }
}

void OnFinished(CFHTTPEngine* engine)
{
    QNetworkReply* reply = engine->reply.data();
    if (!reply)
        return;
    OnBytesAvailable(engine);
    if (!engine->running || engine->reply.data() != reply)
        return;
    TakeHeader(engine, reply);
    if (!engine->response.headers) {
        CFHTTPEngineStop(engine, NetworkErrorStatus(reply->error()));
        return;
    }
    // A connection lost after the header (a body shorter than its announced length) is no
    // whole reply: the caller must not take the part that came for all of it.
    const QNetworkReply::NetworkError error = reply->error();
    if (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) {
        CFHTTPEngineStop(engine, kResponseErr);
        return;
    }
    // Nor is a compressed body that stops before its end (the end carries its check values).
    if (engine->decoder && !engine->decoder->whole()) {
        CFHTTPEngineStop(engine, kResponseErr);
        return;
    }
    EnsureBody(engine);
    CFHTTPEngineStop(engine, noErr);
}

// Qt's event loops need an application object; a program without one gets a plain one.
void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvane";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

void EnsureManager(CFHTTPEngine* engine)
{
    if (engine->manager)
        return;
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    engine->manager = new QNetworkAccessManager();
    QObject::connect(engine->manager, &QNetworkAccessManager::authenticationRequired, engine->manager,
                     [engine](QNetworkReply* reply, QAuthenticator* authenticator) {
                         if (engine->authenticationTried || !engine->hasCredentials ||
                             !MayAnswerChallenge(engine, reply->url()))
                             return;
                         engine->authenticationTried = true;
                         authenticator->setUser(engine->userName);
                         authenticator->setPassword(engine->password);
                     });
    // A proxy is answered only with the credentials of the proxy settings themselves.
    QObject::connect(engine->manager, &QNetworkAccessManager::proxyAuthenticationRequired, engine->manager,
                     [engine](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                         if (engine->proxyAuthenticationTried || proxy.user().isEmpty())
                             return;
                         engine->proxyAuthenticationTried = true;
                         authenticator->setUser(proxy.user());
                         authenticator->setPassword(proxy.password());
                     });
}

// Sends the request's message (with `verb` and `body`) to `url` as the engine's current reply.
OSStatus SendTo(CFHTTPEngine* engine, const QUrl& url, const QByteArray& verb, const QByteArray& body)
{
    EnsureManager(engine);
    engine->currentUrl = url;
    QNetworkRequest request(url);
    // Redirections are followed by the engine itself (FollowRedirect), one new request each.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!(engine->flags & kCFHTTPEnginePersistentConnection))
        request.setRawHeader("Connection", "close");
    engine->decodeBody = true;
    for (const auto& [key, value] : engine->request->headers) {
        request.setRawHeader(key.toLatin1(), value.toUtf8());
        if (key.compare(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive) == 0)
            engine->decodeBody = false;
    }
    // Compressed bodies are asked for, and decoded, here rather than by Qt, which takes a body cut
    // short or failing its check for a whole one and counts only what it has decoded. A caller
    // that names its own codings gets the body as sent.
    if (engine->decodeBody)
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // A request without a body is sent without an upload device: with one (even an empty one), Qt
    // lets an endless chunked reply pile up in its network thread whatever the read buffer's size.
    QNetworkReply* reply = body.isEmpty() ? engine->manager->sendCustomRequest(request, verb)
                                          : engine->manager->sendCustomRequest(request, verb, body);
    if (!reply)
        return kRequestErr;
    // Qt stops reading from the connection while this much of the body waits to be read.
    reply->setReadBufferSize(kCFHTTPEngineReadBufferSize);
    engine->reply = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [engine]() { OnBytesAvailable(engine); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [engine]() { OnFinished(engine); });
    return noErr;
}

// Follows the redirection a reply asks for, unless the caller said not to: its status is 301,
// 302, 303, 307 or 308 and it names a Location. The reply is let go as soon as its header is
// known, and the request goes on at the new address with a new reply, within the request's own
// time limits; a redirection the engine may not follow ends the request with kResponseErr. True
// when the reply was such a redirection.
bool FollowRedirect(CFHTTPEngine* engine, QNetworkReply* reply)
{
    if (engine->flags & kCFHTTPEngineDontFollowRedirects)
        return false;
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location").trimmed();
    if ((code != 301 && code != 302 && code != 303 && code != 307 && code != 308) || location.isEmpty())
        return false;
    const QUrl target = reply->url().resolved(QUrl(QString::fromUtf8(location)));
    if (!MayRedirectTo(engine, target)) {
        CFHTTPEngineStop(engine, kResponseErr);
        return true;
    }
    ++engine->redirectsTaken;
    // As browsers do: a 303, and a 301 or 302 of a POST, go on with GET and no body.
    QByteArray verb = engine->request->method.toLatin1();
    QByteArray body = engine->request->body;
    if ((code == 303 && verb != "HEAD") || ((code == 301 || code == 302) && verb == "POST")) {
        verb = "GET";
        body.clear();
    }
    ReleaseReply(engine);
    RestartTimer(engine);
    const OSStatus err = SendTo(engine, target, verb, body);
    if (err != noErr)
        CFHTTPEngineStop(engine, err);
    return true;
}

OSStatus SetUpRequest(CFHTTPEngine* engine)
{
    EnsureApplication();
    DropReply(engine);
    ReleaseResponse(engine);
    engine->expectedLength = -1;
    engine->decoder.reset();
    engine->redirectsTaken = 0;
    CFHTTPMessageRef message = engine->request;
    QUrl url(message->url);
    if (!url.isValid() || url.scheme().isEmpty())
        return kRequestErr;
    engine->originalUrl = url;
    const OSStatus err = SendTo(engine, url, message->method.toLatin1(), message->body);
    if (err != noErr)
        return err;
    StartTimeOut(engine, &engine->timer, engine->timeout);
    StartTimeOut(engine, &engine->totalTimer, engine->totalTimeout);
    return noErr;
}

}  // namespace

OSStatus CFHTTPEngineCreate(CFHTTPEngine** outEngine)
{
    if (!outEngine)
        return kParamErr;
    auto* engine = new (std::nothrow) CFHTTPEngine();
    if (!engine)
        return kNoMemoryErr;
    *outEngine = engine;
    return noErr;
}

void CFHTTPEngineRelease(CFHTTPEngine* engine)
{
    if (!engine)
        return;
    Retain(engine);
    CFHTTPEngineStop(engine, kEndingErr);
    Unretain(engine);
    Unretain(engine);
}

void CFHTTPEngineStop(CFHTTPEngine* engine, OSStatus status)
{
    if (!engine)
        return;
    Retain(engine);
    engine->status = status;
    engine->authenticationTried = false;
    engine->proxyAuthenticationTried = false;
    engine->running = false;
    DropReply(engine);
    if (engine->loop) {
        engine->loop->quit();
        engine->loop = nullptr;
    }
    if (CFHTTPEngineCallBack callback = engine->callback) {
        engine->callback = nullptr;
        callback(engine, kCFHTTPEngineEventFinished, status, engine->context);
    }
    if (engine->flags & kCFHTTPEngineReleaseWhenDone) {
        engine->flags &= ~kCFHTTPEngineReleaseWhenDone;
        Unretain(engine);
    }
    Unretain(engine);
}

OSStatus CFHTTPEngineSetAuthentication(CFHTTPEngine* engine, CFStringRef userName, CFStringRef password)
{
    if (!engine)
        return kParamErr;
    engine->userName = QStringFromCFString(userName);
    engine->password = QStringFromCFString(password);
    engine->hasCredentials = userName && password;
    return noErr;
}

void CFHTTPEngineSetMaxBodySize(CFHTTPEngine* engine, int64_t bytes)
{
    if (engine)
        engine->maxBodySize = bytes > 0 ? bytes : kCFHTTPEngineDefaultMaxBodySize;
}

void CFHTTPEngineSetTotalTimeout(CFHTTPEngine* engine, double seconds)
{
    if (engine)
        engine->totalTimeout = seconds;
}

void CFHTTPEngineLimitRedirects(CFHTTPEngine* engine, int32_t count)
{
    if (engine)
        engine->redirectLimit = count < 0 ? -1 : count;
}

OSStatus CFHTTPEngineGetStatus(const CFHTTPEngine* engine) { return engine ? engine->status : kParamErr; }

int32_t CFHTTPEngineGetExpectedLength(const CFHTTPEngine* engine) { return engine ? engine->expectedLength : -1; }

const CFHTTPResponse* CFHTTPEngineGetResponse(const CFHTTPEngine* engine) { return engine ? &engine->response : nullptr; }

OSStatus CFHTTPEngineSendRequest(CFHTTPEngine* engine, CFStringRef url, CFStringRef method, CFDictionaryRef headers,
                                 CFDataRef body, CFHTTPEngineFlags flags, double timeoutSeconds,
                                 CFHTTPEngineCallBack callback, void* context, CFHTTPResponse* outResponse)
{
    if (!url || !method)
        return kParamErr;
    CFHTTPMessageRef request = CFHTTPMessageCreateRequest(nullptr, method, url, nullptr);
    if (!request)
        return kNoMemoryErr;
    if (headers)
        CFHTTPMessageSetHeaderFields(request, headers);
    if (body)
        CFHTTPMessageSetBody(request, body);
    OSStatus err = CFHTTPEngineSendMessage(engine, request, flags, timeoutSeconds, callback, context, outResponse);
    CFRelease(request);
    return err;
}

OSStatus CFHTTPEngineSendMessage(CFHTTPEngine* engine, CFHTTPMessageRef request, CFHTTPEngineFlags flags,
                                 double timeoutSeconds, CFHTTPEngineCallBack callback, void* context,
                                 CFHTTPResponse* outResponse)
{
    if (!request)
        return kParamErr;
    bool synchronous = flags & kCFHTTPEngineSynchronous;
    if (!synchronous && outResponse) {
        if (engine)
            DropReply(engine);
        return kRequestErr;
    }
    bool temporary = !engine;
    if (engine) {
        DropReply(engine);
        ReleaseResponse(engine);
        if (engine->request)
            CFRelease(engine->request);
        engine->request = nullptr;
    } else {
        OSStatus err = CFHTTPEngineCreate(&engine);
        if (err != noErr)
            return err;
        if (!synchronous)
            flags |= kCFHTTPEngineReleaseWhenDone;
    }
    engine->timeout = timeoutSeconds;
    engine->flags = flags;
    engine->status = noErr;
    engine->callback = callback;
    engine->context = context;
    engine->authenticationTried = false;
    engine->proxyAuthenticationTried = false;
    engine->request = static_cast<CFHTTPMessageRef>(const_cast<void*>(CFRetain(request)));
    engine->lastProgressTime = 0;
    engine->expectedLength = -1;
    OSStatus err = SetUpRequest(engine);
    if (err != noErr) {
        DropReply(engine);
        if (temporary)
            Unretain(engine);
        return err;
    }
    engine->running = true;
    if (!synchronous)
        return noErr;

    Retain(engine);
    if (engine->running) {
        QEventLoop loop;
        engine->loop = &loop;
        loop.exec();
        engine->loop = nullptr;
    }
    OSStatus result = engine->status;
    if (result == noErr && (!engine->response.headers || !engine->response.data))
        result = kResponseErr;
    if (result == noErr && outResponse) {
        outResponse->headers = static_cast<CFHTTPMessageRef>(const_cast<void*>(CFRetain(engine->response.headers)));
        outResponse->data = static_cast<CFDataRef>(CFRetain(engine->response.data));
    }
    Unretain(engine);
    if (temporary)
        Unretain(engine);
    return result;
}
