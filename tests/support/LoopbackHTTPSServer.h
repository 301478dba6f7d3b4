// An HTTPS server on 127.0.0.1 for the HTTP client tests, served by the test's own event loop. Its
// certificate is made once per process by /usr/bin/openssl and added to the default TLS
// configuration, so that clients trust it and nothing else changes. Answers come from a table
// keyed by the request target; unknown targets get 404. Every request's target and
// Authorization header are recorded.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/LoopbackHTTPServer.h"

#include <map>
#include <optional>

namespace korvane::test
{

// Both halves come from one openssl run, so the key always fits the certificate.
struct LoopbackIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// The server's certificate and key (made on first use and trusted from then on); nullopt with
// `why` set when openssl or TLS is unavailable.
inline const std::optional<LoopbackIdentity>& LoopbackHTTPSIdentity(QString* why = nullptr)
{
    // Kept beside the identity, so that later calls can still report why the first one failed.
    static QString reason;
    // The lambda runs on the first call only. A failure is remembered as well: later calls return
    // the same nullopt without trying openssl again.
    static const std::optional<LoopbackIdentity> identity = []() -> std::optional<LoopbackIdentity> {
        if (!QSslSocket::supportsSsl()) {
            reason = QStringLiteral("Qt has no TLS backend");
            return std::nullopt;
        }
        if (!QFile::exists(QStringLiteral("/usr/bin/openssl"))) {
            reason = QStringLiteral("/usr/bin/openssl is not installed");
            return std::nullopt;
        }
        // Removed with its files when the lambda returns, so both files are read into memory
        // before that.
        QTemporaryDir folder;
        const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
        const QString certPath = folder.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("/usr/bin/openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
        // Waiting also fails when openssl does not start or runs longer than 60 seconds.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            reason = QStringLiteral("openssl could not make a certificate: ") +
                     QString::fromLocal8Bit(openssl.readAllStandardError());
            return std::nullopt;
        }
        QFile keyFile(keyPath);
        QFile certFile(certPath);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
            reason = QStringLiteral("the certificate files cannot be read");
            return std::nullopt;
        }
        // These constructors report unreadable data through isNull(), not by an exception.
        // QSsl::Rsa must match the rsa:2048 asked for above.
        LoopbackIdentity made{QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa)};
        if (made.certificate.isNull() || made.key.isNull()) {
            reason = QStringLiteral("the certificate does not load");
            return std::nullopt;
        }
        // This is a copy, so the added certificate takes effect only once it is set back as the
        // default. The authorities already there stay.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(made.certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
        return made;
    }();
    // Written on every call, so a caller's string is emptied when the identity exists.
    if (why)
        *why = reason;
    return identity;
}

// A connection goes from the constructor's handler to serve(), which passes each complete request
// head to respond(). All of it runs in the event loop, so a test must keep that loop running while
// it waits for a reply.
class LoopbackHTTPSServer
{
  public:
    // Stall records the request but sends nothing and leaves the connection open.
    enum class Mode { Normal, Stall };
    struct Answer {
        QByteArray body;
        int status = 200;
        Mode mode = Mode::Normal;
        QByteArray credentials; // "user:password" the request must carry, or empty
        QByteArray headers;     // extra header lines (such as a Location), each ending in "\r\n"
    };

    // Listens when the identity exists; check listening() (or skip with LoopbackHTTPSIdentity's reason).
    LoopbackHTTPSServer()
    {
        const auto& identity = LoopbackHTTPSIdentity();
        if (!identity)
            return;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity->certificate);
        configuration.setPrivateKey(identity->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        // This signal comes once a connection is in the pending queue, which for QSslServer is
        // after the TLS handshake; the loop then empties the queue.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this]() {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which baseURL() and port() then report.
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return listening_; }
    QString baseURL() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }
    quint16 port() const { return server_.serverPort(); }
    void answer(const QString& target, const QByteArray& body, int status = 200, Mode mode = Mode::Normal,
                const QByteArray& credentials = {}, const QByteArray& headers = {})
    {
        // A second answer for the same target replaces the first, also between requests.
        answers_[target] = Answer{body, status, mode, credentials, headers};
    }

    // The two lists run in step: entry i of both belongs to the same request, with an empty
    // authorization where the header was missing.
    QStringList requests;
    QList<QByteArray> authorizations;

  private:
    void serve(QTcpSocket* socket)
    {
        ReadRequestHeads(socket, [this, socket](const QByteArray& head) { respond(socket, head); });
    }

    void respond(QTcpSocket* socket, const QByteArray& head)
    {
        // Splitting at "\n" leaves a "\r" on the lines, which trimmed() takes off the header
        // value. From "GET /a?b=1 HTTP/1.1" the target is "/a?b=1".
        const QList<QByteArray> lines = head.split('\n');
        const QString target = QString::fromLatin1(lines.value(0).split(' ').value(1));
        QByteArray authorization;
        for (const QByteArray& line : lines) {
            // Lower case is used only to match the 14 characters of the name; the value keeps its
            // case, which Base64 needs. "Authorization: Basic dTpw" gives "Basic dTpw".
            if (line.toLower().startsWith("authorization:"))
                authorization = line.mid(14).trimmed();
        }
        // Recorded before the stall check, so a test can wait for a request that gets no reply.
        requests += target;
        authorizations += authorization;
        const auto it = answers_.find(target);
        const Answer answer = it != answers_.end() ? it->second : Answer{"not here", 404, Mode::Normal, {}, {}};
        if (answer.mode == Mode::Stall)
            return;
        QByteArray extra = answer.headers;
        int status = answer.status;
        QByteArray body = answer.body;
        // "u:p" must arrive as "Basic dTpw". Otherwise the 401 replaces body and extra headers
        // alike, so nothing of the prepared answer but its place in the table is used.
        if (!answer.credentials.isEmpty() && authorization != "Basic " + answer.credentials.toBase64()) {
            status = 401;
            body = "who are you";
            extra = "WWW-Authenticate: Basic realm=\"loopback\"\r\n";
        }
        // The connection stays open after the reply, so Content-Length tells the client where the
        // body ends: 8 for "not here". Extra lines bring their own "\r\n"; the one after them
        // makes the blank line that ends the head.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Answer") +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body);
        socket->flush();
    }

    QSslServer server_;
    std::map<QString, Answer> answers_;
    bool listening_ = false;
};

} // namespace korvane::test
