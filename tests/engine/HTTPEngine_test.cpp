/*
 * Runs CFHTTPEngine against small servers on the loopback address that share the thread and event
 * loop of the requests, so a synchronous send has to keep that loop turning while it waits or no
 * reply would ever come. A test fills `routes` with handlers that write reply bytes, sends through
 * Get or the engine call itself, then checks the returned status, the response, the Recorder's
 * event counts and the server's `hits`. Replies that stall, drip, break off or never end are
 * written by hand on the socket; ordinary ones go through Reply. The references returned in a
 * CFHTTPResponse belong to the test, which releases them, while those read from the engine stay
 * with the engine.
 */
#include "engine/net/HTTPEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace {

// A small HTTP server on 127.0.0.1 served by the same event loop as the requests.
class TestServer {
public:
    using Handler = std::function<void(QTcpSocket*, const QByteArray& request)>;

    TestServer()
    {
        // Port 0 lets the system choose a free port, which Url reads back. Two servers can
        // therefore live in one test.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
            // One signal may stand for more than one waiting connection, so the queue is emptied
            // here.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A request can arrive in pieces, so each connection gathers its bytes in a buffer
                // of its own, which the disconnected handler deletes.
                auto* buffer = new QByteArray();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer]() {
                    delete buffer;
                    // The socket is still emitting its signal here, so its deletion has to wait
                    // for the event loop.
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    *buffer += socket->readAll();
                    // The blank line ends the head of a request; until it has arrived, each call
                    // leaves the bytes in the buffer and waits for the next readyRead.
                    int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    QByteArray request = buffer->left(end);
                    buffer->clear();
                    // For "GET /auth HTTP/1.1" the word at index 1 is "/auth". value() gives an
                    // empty array when there is no second word, where at() would assert.
                    QByteArray path = request.split(' ').value(1);
                    // Counted before the route is looked up, so a path without a handler shows in
                    // the counts too.
                    ++hits[path.toStdString()];
                    auto it = routes.find(path.toStdString());
                    if (it != routes.end())
                        it->second(socket, request);
                    else
                        Reply(socket, "404 Not Found", "missing");
                });
            }
        });
    }

    // Content-Length is computed from `body`. `extra` goes into the head as it stands, so each
    // header line in it must carry its own "\r\n"; without that, the blank line that ends the head
    // would be lost.
    static void Reply(QTcpSocket* socket, const char* status, const QByteArray& body, const QByteArray& extra = {})
    {
        socket->write("HTTP/1.1 " + QByteArray(status) + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n" + extra + "\r\n" + body);
        // Closes only after the waiting bytes are written, so the body is not cut short.
        socket->disconnectFromHost();
    }

    QString Url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QString::fromLatin1(path));
    }

    // Keyed by the exact path of the request line. The map is searched anew for each request, so a
    // test may add handlers while the server is already listening.
    std::map<std::string, Handler> routes;
    std::map<std::string, int> hits;

private:
    // The accepted sockets are children of this server and are destroyed with it if they are still
    // open when the test ends.
    QTcpServer server_;
};

// The caller owns the result and must CFRelease it. Both sides use 16-bit UTF-16 units, so the
// cast and the length agree even for characters outside the basic plane.
CFStringRef CF(const QString& s)
{
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(s.utf16()), s.size());
}

// Handed to the engine as the callback's context pointer, so it must outlive the request. `status`
// starts at 1 rather than noErr, so a finish event that never came cannot pass for a success.
struct Recorder {
    int finished = 0;
    int progress = 0;
    OSStatus status = 1;
    static void Callback(CFHTTPEngine*, uint32_t event, OSStatus status, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        // Every event other than the finish counts as progress; the finish is counted rather than
        // flagged so that a second one would be noticed.
        if (event == kCFHTTPEngineEventFinished) {
            ++self->finished;
            self->status = status;
        } else {
            ++self->progress;
        }
    }
};

// Sends one GET and returns when it is over. `timeout` is the limit on silence, not on the whole
// request, and `extra` adds flags to the synchronous one. Without a recorder no callback is set.
// When `response` is given, the caller releases the headers and data it receives.
OSStatus Get(CFHTTPEngine* engine, const QString& url, double timeout, CFHTTPResponse* response,
             Recorder* recorder = nullptr, CFHTTPEngineFlags extra = 0)
{
    CFStringRef u = CF(url);
    OSStatus err = CFHTTPEngineSendRequest(engine, u, CFSTR("GET"), nullptr, nullptr,
                                           kCFHTTPEngineSynchronous | extra, timeout,
                                           recorder ? Recorder::Callback : nullptr, recorder, response);
    CFRelease(u);
    return err;
}

// Needs `r.data` to be set. The length comes from the data object, so zero bytes in a body do not
// end the string early.
std::string Body(const CFHTTPResponse& r)
{
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(r.data)), static_cast<size_t>(CFDataGetLength(r.data)));
}

// An HTTP error status is still a completed exchange: the send returns noErr and the 404 is found
// in the headers. No route is set, so the server's fallback supplies the body "missing", whose 7
// bytes are the length checked below.
TEST(HTTPEngine, NotFoundIsAnAnswer)
{
    TestServer server;
    CFHTTPResponse response{};
    ASSERT_EQ(Get(nullptr, server.Url("/nothing"), 5, &response), noErr);
    EXPECT_EQ(CFHTTPMessageGetResponseStatusCode(response.headers), 404);
    EXPECT_EQ(Body(response), "missing");
    // The server wrote "Content-Length"; asking in lower case shows that field names are matched
    // without regard to case.
    CFStringRef length = CFHTTPMessageCopyHeaderFieldValue(response.headers, CFSTR("content-length"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(CFStringGetIntValue(length), 7);
    CFRelease(length);
    // Starts as null because the call creates the string, which the test then owns.
    CFMutableStringRef all = nullptr;
    ASSERT_EQ(CFHTTPMessageCopyAllHeaderFieldsString(response.headers, &all), noErr);
    EXPECT_TRUE(CFStringFind(all, CFSTR("Content-Length: 7\r\n"), 0).location >= 0);
    CFRelease(all);
    CFRelease(response.headers);
    CFRelease(response.data);
}

TEST(HTTPEngine, AsynchronousSendRefusesAResponseParameter)
{
    TestServer server;
    CFHTTPResponse response{};
    CFStringRef u = CF(server.Url("/x"));
    // Flags of 0 make the send asynchronous: it returns before there is an answer, so a place to
    // store one is refused with kRequestErr. A null URL is a different mistake and gives
    // kParamErr.
    EXPECT_EQ(CFHTTPEngineSendRequest(nullptr, u, CFSTR("GET"), nullptr, nullptr, 0, 5, nullptr, nullptr, &response),
              kRequestErr);
    EXPECT_EQ(CFHTTPEngineSendRequest(nullptr, nullptr, CFSTR("GET"), nullptr, nullptr, 0, 5, nullptr, nullptr,
                                      nullptr),
              kParamErr);
    CFRelease(u);
    EXPECT_TRUE(server.hits.empty());
}

TEST(HTTPEngine, StallTimesOutButASteadyStreamDoesNot)
{
    TestServer server;
    // Sends 3 of the 100 announced bytes and leaves the connection open, so only the limit on
    // silence can end the request.
    server.routes["/stall"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    };
    // Each byte comes 150 ms after the last, well inside the 0.5 s limit, although the whole body
    // takes longer than that limit. A limit that was not restarted by arriving data would fail
    // here.
    server.routes["/steady"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n");
        // As a child of the socket, the timer goes away with the connection if that ends before
        // the last byte.
        auto* timer = new QTimer(socket);
        auto* sent = new int(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent]() {
            socket->write("x");
            if (++*sent == 8) {
                // The timer stops before the counter is freed, so no later tick can read it.
                timer->stop();
                delete sent;
                socket->disconnectFromHost();
            }
        });
        timer->start(150);
    };
    CFHTTPEngine* engine = nullptr;
    ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
    Recorder stalled;
    // The same engine sends the next request too, so a timeout must leave it fit for use.
    EXPECT_EQ(Get(engine, server.Url("/stall"), 0.5, nullptr, &stalled), kTimeoutErr);
    EXPECT_EQ(stalled.finished, 1);
    EXPECT_EQ(stalled.status, kTimeoutErr);

    // 8 bytes over about 1.2 s with a 0.5 s idle limit.
    Recorder steady;
    CFHTTPResponse response{};
    EXPECT_EQ(Get(engine, server.Url("/steady"), 0.5, &response, &steady, kCFHTTPEngineProgressEvents), noErr);
    EXPECT_EQ(Body(response), "xxxxxxxx");
    EXPECT_EQ(steady.finished, 1);
    // How many bytes arrive together is up to the network stack, so only a minimum of one progress
    // event can be relied on.
    EXPECT_GE(steady.progress, 1);
    CFRelease(response.headers);
    CFRelease(response.data);
    CFHTTPEngineRelease(engine);
}

// The server refuses whatever it is sent. The first 401 makes the engine answer with the
// credentials; the second is handed back as the result. That gives two requests, one finish event
// and noErr, and no endless exchange of challenges.
TEST(HTTPEngine, OneRetryForTwoChallenges)
{
    TestServer server;
    server.routes["/auth"] = [](QTcpSocket* socket, const QByteArray&) {
        TestServer::Reply(socket, "401 Unauthorized", "no", "WWW-Authenticate: Basic realm=\"test\"\r\n");
    };
    CFHTTPEngine* engine = nullptr;
    ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
    CFHTTPEngineSetAuthentication(engine, CFSTR("user"), CFSTR("secret"));
    Recorder recorder;
    CFHTTPResponse response{};
    EXPECT_EQ(Get(engine, server.Url("/auth"), 5, &response, &recorder), noErr);
    EXPECT_EQ(CFHTTPMessageGetResponseStatusCode(response.headers), 401);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(server.hits["/auth"], 2);
    CFRelease(response.headers);
    CFRelease(response.data);
    CFHTTPEngineRelease(engine);
}

TEST(HTTPEngine, CredentialsDoNotFollowARedirectToAnotherHost)
{
    TestServer server;
    TestServer other;
    // Both servers listen on the same address, so the host is spelled differently here to make the
    // redirection lead to another host and not just to another port.
    QString target = other.Url("/auth").replace("127.0.0.1", "localhost");
    server.routes["/moved"] = [target](QTcpSocket* socket, const QByteArray&) {
        TestServer::Reply(socket, "302 Found", "", "Location: " + target.toLatin1() + "\r\n");
    };
    other.routes["/auth"] = [](QTcpSocket* socket, const QByteArray& request) {
        // Runs inside the handler, so it checks every request the second server receives, also one
        // sent in answer to its challenge.
        EXPECT_FALSE(request.contains("Authorization"));
        TestServer::Reply(socket, "401 Unauthorized", "no", "WWW-Authenticate: Basic realm=\"test\"\r\n");
    };
    CFHTTPEngine* engine = nullptr;
    ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
    CFHTTPEngineSetAuthentication(engine, CFSTR("user"), CFSTR("secret"));
    CFHTTPResponse response{};
    EXPECT_EQ(Get(engine, server.Url("/moved"), 5, &response), noErr);
    EXPECT_EQ(CFHTTPMessageGetResponseStatusCode(response.headers), 401);
    // A single request shows that the 401 was accepted as the answer and not met with the
    // credentials.
    EXPECT_EQ(other.hits["/auth"], 1);
    CFRelease(response.headers);
    CFRelease(response.data);
    CFHTTPEngineRelease(engine);
}

TEST(HTTPEngine, ReleaseMidRequestAndSizeLimitAndContentLength)
{
    TestServer server;
    // Takes the request and never replies, which keeps it pending until the engine is released.
    server.routes["/hang"] = [](QTcpSocket*, const QByteArray&) {};
    server.routes["/big"] = [](QTcpSocket* socket, const QByteArray&) {
        TestServer::Reply(socket, "200 OK", QByteArray(5000, 'b'));
    };
    server.routes["/cut"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
        socket->disconnectFromHost();
    };
    server.routes["/odd"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1234abc\r\nConnection: close\r\n\r\nshort");
        socket->disconnectFromHost();
    };

    CFHTTPEngine* engine = nullptr;
    ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
    Recorder recorder;
    CFStringRef u = CF(server.Url("/hang"));
    ASSERT_EQ(CFHTTPEngineSendRequest(engine, u, CFSTR("GET"), nullptr, nullptr, 0, -1, Recorder::Callback,
                                      &recorder, nullptr),
              noErr);
    CFRelease(u);
    // The release comes from the event loop while the request is still open. The loop runs on to
    // 600 ms so that the finish event has time to arrive, and a second one would be counted. The
    // engine must not be used after this, so a new one is created below.
    QTimer::singleShot(200, [engine]() { CFHTTPEngineRelease(engine); });
    QEventLoop wait;
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.status, kEndingErr);

    ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
    // The 5000-byte body exceeds the limit of 1000 and fails; with the limit set to 0 the same
    // body is accepted, so 0 means no limit.
    CFHTTPEngineSetMaxBodySize(engine, 1000);
    EXPECT_EQ(Get(engine, server.Url("/big"), 5, nullptr), kSizeErr);
    CFHTTPEngineSetMaxBodySize(engine, 0);
    EXPECT_EQ(Get(engine, server.Url("/big"), 5, nullptr), noErr);
    // The status is of no interest here: only the announced length is checked, and it is read from
    // the leading digits of "1234abc".
    Get(engine, server.Url("/odd"), 2, nullptr);
    EXPECT_EQ(CFHTTPEngineGetExpectedLength(engine), 1234);
    // The connection closes before the announced length: no whole reply.
    EXPECT_EQ(Get(engine, server.Url("/cut"), 2, nullptr), kResponseErr);
    CFHTTPEngineRelease(engine);
}

// A server that sends one byte at a time more often than the inactivity limit is ended by the
// total limit, with the status of silence.
TEST(HTTPEngine, TotalTimeLimitEndsASlowDrip)
{
    TestServer server;
    server.routes["/drip"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        // A byte every 100 ms keeps restarting the 5 s limit on silence, so that limit never ends
        // this request.
        QObject::connect(timer, &QTimer::timeout, socket, [socket]() { socket->write("x"); });
        timer->start(100);
    };
    struct Case {
        const char* name;
        // In seconds. At ten bytes a second only a handful of the 100000 announced bytes can
        // arrive in 0.6 s.
        double total;
        CFHTTPEngineFlags flags;
    } cases[] = {
        {"synchronous", 0.6, 0},
        {"with progress events", 0.6, kCFHTTPEngineProgressEvents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFHTTPEngine* engine = nullptr;
        ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
        CFHTTPEngineSetTotalTimeout(engine, c.total);
        Recorder recorder;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Get(engine, server.Url("/drip"), 5, nullptr, &recorder, c.flags), kTimeoutErr);
        // Well before the 5 s of silence could have ended it.
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_EQ(recorder.finished, 1);
        EXPECT_EQ(recorder.status, kTimeoutErr);
        // Belongs to the engine, which keeps the part received so far even after a failure. It has
        // to be read before the engine is released, and the test does not release it.
        const CFHTTPResponse* response = CFHTTPEngineGetResponse(engine);
        ASSERT_NE(response->data, nullptr);
        EXPECT_GT(CFDataGetLength(response->data), 0) << "the drip did reach the engine";
        CFHTTPEngineRelease(engine);
    }
}

// A body that never ends (no length, the connection left open) ends the request once the limit
// is passed; the engine holds no more than the limit. A header announcing more than the limit
// ends it at once.
TEST(HTTPEngine, EndlessBodiesEndAtTheLimit)
{
    TestServer server;
    server.routes["/endless"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // Written only as fast as the engine reads.
        auto feed = [socket]() {
            static const QByteArray piece(8192, 'e');
            // Stops once 64 KB are waiting, that is after eight pieces on an idle socket. Without
            // that bound the loop would never return, and the engine, which shares the thread,
            // could not read.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
                socket->write(piece);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        // bytesWritten comes only after something was written, so the first pieces have to be sent
        // by hand.
        feed();
    };
    server.routes["/announced"] = [](QTcpSocket* socket, const QByteArray&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\nConnection: close\r\n\r\nabc");
    };
    // 1048576 bytes. The length announced by "/announced" is far above it, so that request must
    // fail although only 3 bytes of body are sent.
    constexpr int64_t kLimit = 1 << 20;
    for (const char* path : {"/endless", "/announced"}) {
        SCOPED_TRACE(path);
        CFHTTPEngine* engine = nullptr;
        ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
        CFHTTPEngineSetMaxBodySize(engine, kLimit);
        Recorder recorder;
        EXPECT_EQ(Get(engine, server.Url(path), 5, nullptr, &recorder), kSizeErr);
        EXPECT_EQ(recorder.finished, 1);
        const CFHTTPResponse* response = CFHTTPEngineGetResponse(engine);
        ASSERT_NE(response->data, nullptr);
        EXPECT_LE(CFDataGetLength(response->data), kLimit);
        CFHTTPEngineRelease(engine);
    }
}

// An engine with a redirect limit follows redirections to other hosts and ports, at most the limit
// in a row (a loop ends with kResponseErr after the limit), and never to a scheme other than http
// or https; without one, it follows at most 50 in a row.
TEST(HTTPEngine, LimitedRedirectsGoAnywhereWebButNotOnForever)
{
    TestServer server;
    TestServer other;
    // Builds a handler that redirects to `target`. The text is captured by value because the
    // handler runs long after this call. A target such as "/loop2" has no host, so the engine must
    // resolve it against the current URL.
    auto moved = [](const QString& target) {
        return [target](QTcpSocket* socket, const QByteArray&) {
            TestServer::Reply(socket, "302 Found", "", "Location: " + target.toLatin1() + "\r\n");
        };
    };
    server.routes["/ok"] = [](QTcpSocket* socket, const QByteArray&) { TestServer::Reply(socket, "200 OK", "here"); };
    other.routes["/ok"] = [](QTcpSocket* socket, const QByteArray&) { TestServer::Reply(socket, "200 OK", "there"); };
    server.routes["/port"] = moved(other.Url("/ok"));
    // Leads back to the first server under another host name, so both requests are counted there.
    server.routes["/host"] = moved(server.Url("/ok").replace("127.0.0.1", "localhost"));
    server.routes["/loop"] = moved(QStringLiteral("/loop2"));
    server.routes["/loop2"] = moved(QStringLiteral("/loop"));
    server.routes["/ftp"] = moved(QStringLiteral("ftp://127.0.0.1/ok"));
    // Makes the chain /hop1, /hop2, /hop3, /ok: three redirections and four requests. A limit of 3
    // just lets it through; a limit of 2 ends it after the third request.
    for (int hop = 1; hop <= 3; ++hop) {
        const std::string name = "/hop" + std::to_string(hop);
        server.routes[name] = moved(hop == 3 ? QStringLiteral("/ok") : QStringLiteral("/hop%1").arg(hop + 1));
    }
    struct Case {
        const char* path;
        int32_t limit;
        OSStatus expected;
        const char* body;
        // The first request plus the redirections followed to this server. "/loop" with a limit of
        // 3 gives 1 + 3 = 4, and with -1, which leaves the default of 50 in force, 1 + 50 = 51.
        // For "/port" the second request goes to the other server and is not counted.
        int requests; // made of the first server
    } cases[] = {
        {"/port", 3, noErr, "there", 1},     {"/host", 3, noErr, "here", 2},   {"/hop1", 3, noErr, "here", 4},
        {"/hop1", 2, kResponseErr, "", 3},   {"/ftp", 3, kResponseErr, "", 1}, {"/port", -1, noErr, "there", 1},
        {"/ftp", -1, kResponseErr, "", 1},   {"/hop1", -1, noErr, "here", 4},  {"/loop", 3, kResponseErr, "", 4},
        {"/loop", -1, kResponseErr, "", 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        // The server is shared by all the cases, so the counts of the last one have to go.
        server.hits.clear();
        CFHTTPEngine* engine = nullptr;
        ASSERT_EQ(CFHTTPEngineCreate(&engine), noErr);
        CFHTTPEngineLimitRedirects(engine, c.limit);
        CFHTTPResponse response{};
        // A response is asked for only where success is expected, so the failing cases have
        // nothing to release.
        EXPECT_EQ(Get(engine, server.Url(c.path), 5, c.expected == noErr ? &response : nullptr), c.expected);
        if (c.expected == noErr) {
            EXPECT_EQ(Body(response), c.body);
            CFRelease(response.headers);
            CFRelease(response.data);
        }
        int requests = 0;
        for (const auto& [path, count] : server.hits)
            requests += count;
        EXPECT_EQ(requests, c.requests);
        CFHTTPEngineRelease(engine);
    }
}

// A body in a coding the engine did not ask for (or in two) cannot be read: the request fails
// rather than hand it over as it came; one it asked for, or none, is the body. A caller that
// names its own codings gets the body as sent.
TEST(HTTPEngine, CodingsNotAskedForFail)
{
    TestServer server;
    // "/two-fields" spreads over two header lines what "/gzip-gzip" puts in one; HTTP treats
    // repeated lines as one list, so both must fail. The chunked body is one chunk of 4 bytes and
    // the closing empty chunk, which decode to "abcd".
    const struct {
        const char* path;
        QByteArray head; // the header lines after the status line
        QByteArray body;
        OSStatus status;
    } cases[] = {
        {"/br", "Content-Encoding: br\r\nContent-Length: 4\r\n", "abcd", kResponseErr},
        {"/compress", "Content-Encoding: compress\r\nContent-Length: 4\r\n", "abcd", kResponseErr},
        {"/gzip-gzip", "Content-Encoding: gzip, gzip\r\nContent-Length: 4\r\n", "abcd", kResponseErr},
        {"/gzip-identity", "Content-Encoding: gzip, identity\r\nContent-Length: 4\r\n", "abcd", kResponseErr},
        {"/two-fields", "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n", "abcd",
         kResponseErr},
        {"/identity", "Content-Encoding: identity\r\nContent-Length: 4\r\n", "abcd", noErr},
        {"/chunks", "Transfer-Encoding: chunked\r\n", "4\r\nabcd\r\n0\r\n\r\n", noErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The reference is to an element of `cases`, not to a copy, so the "/br" route still works
        // when it is used again after the loop.
        server.routes[c.path] = [&c](QTcpSocket* socket, const QByteArray&) {
            socket->write("HTTP/1.1 200 OK\r\n" + c.head + "Connection: close\r\n\r\n" + c.body);
            socket->disconnectFromHost();
        };
        CFHTTPResponse response{};
        EXPECT_EQ(Get(nullptr, server.Url(c.path), 5, &response), c.status);
        if (c.status == noErr) {
            EXPECT_EQ(Body(response), "abcd");
        }
        // The failing cases may leave these null, and CFRelease must not be given null.
        if (response.headers)
            CFRelease(response.headers);
        if (response.data)
            CFRelease(response.data);
    }

    // Asked for by the caller: the body as sent.
    CFMutableDictionaryRef headers =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The very reply that failed in the loop is accepted now, because the caller asked for that
    // coding itself and is left to decode it.
    CFDictionarySetValue(headers, CFSTR("Accept-Encoding"), CFSTR("br"));
    CFStringRef url = CF(server.Url("/br"));
    CFHTTPResponse response{};
    EXPECT_EQ(CFHTTPEngineSendRequest(nullptr, url, CFSTR("GET"), headers, nullptr, kCFHTTPEngineSynchronous, 5,
                                      nullptr, nullptr, &response),
              noErr);
    EXPECT_EQ(Body(response), "abcd");
    CFRelease(url);
    CFRelease(headers);
    if (response.headers)
        CFRelease(response.headers);
    if (response.data)
        CFRelease(response.data);
}

// Needs no server, as only the message is built. A space becomes %20 and not "+", "&" inside a
// value becomes %26 so that it cannot start a new pair, and U+00E9 becomes its two UTF-8 bytes,
// %C3%A9.
TEST(HTTPEngine, FormBody)
{
    CFHTTPMessageRef message = CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), CFSTR("http://x/"), nullptr);
    // Null callbacks mean the dictionary neither retains its entries nor compares them by content.
    // That is enough here, as CFSTR constants live as long as the program.
    CFMutableDictionaryRef form = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFDictionarySetValue(form, CFSTR("q"), CFSTR("a b&c"));
    CFDictionarySetValue(form, CFSTR("n"), CFSTR("\u00e9"));
    ASSERT_EQ(CFHTTPMessageSetHTTPForm(message, form), noErr);
    CFDataRef body = CFHTTPMessageCopyBody(message);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(body)), static_cast<size_t>(CFDataGetLength(body))),
              "q=a%20b%26c&n=%C3%A9");
    CFStringRef type = CFHTTPMessageCopyHeaderFieldValue(message, CFSTR("Content-Type"));
    EXPECT_TRUE(CFEqual(type, CFSTR("application/x-www-form-urlencoded")));
    CFRelease(type);
    CFRelease(body);
    CFRelease(form);
    CFRelease(message);
}

}  // namespace

// The tests bring their own main because Qt's sockets, timers and event loops need an application
// object, which must exist before the first test and outlive the last.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
