// Test helpers for HTTP clients: a small HTTP server on 127.0.0.1 served by the test's own event
// loop, and ways to run that loop until something has happened. Tests never reach the internet.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>

namespace korvane::test
{

// Hands each request head (the text before the blank line) that arrives on `socket` to `handle`;
// the socket is deleted when it disconnects.
inline void ReadRequestHeads(QTcpSocket* socket, const std::function<void(const QByteArray& head)>& handle)
{
    auto* buffer = new QByteArray();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer]() {
        delete buffer;
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, handle]() {
        *buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer->left(end);
            buffer->remove(0, end + 4);
            handle(head);
        }
    });
}

// Answers GET requests on 127.0.0.1 from a table keyed by the request target (path and query as
// sent); records every target. An answer may stall (send nothing), close early (a header that
// promises more than is sent), carry extra header lines (such as a Location) or be any size.
// A hostile answer never ends: an endless body (no length, the body as filler; or endless chunks) or a drip of one
// byte every `dripMilliseconds` after its header; the server writes an endless body only as fast
// as the client reads it, so that its own memory stays small. A target not in the table is
// answered by `bodyOnRequest` when it gives a body (for many large answers that need not all be
// held at once); else it gets 404.
class LoopbackServer
{
  public:
    enum class Mode { Normal, Stall, CloseEarly, Endless, EndlessChunked, Drip };
    struct Answer {
        QByteArray body;
        int status = 200;
        Mode mode = Mode::Normal;
        QByteArray headers; // extra header lines, each ending in "\r\n"
    };

    LoopbackServer()
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    void answer(const QString& target, const QByteArray& body, int status = 200, Mode mode = Mode::Normal,
                const QByteArray& headers = {})
    {
        answers_[target] = Answer{body, status, mode, headers};
    }
    int count(const QString& target) const
    {
        int n = 0;
        for (const QString& t : requests)
            n += t == target;
        return n;
    }

    QStringList requests;
    int dripMilliseconds = 250;
    std::function<QByteArray(const QString& target)> bodyOnRequest; // a null body: not found

  private:
    // Keeps an endless body going: writes more whenever less than a few pieces wait to be sent.
    static void Feed(QTcpSocket* socket, bool chunked)
    {
        static const QByteArray piece(16 * 1024, 'x');
        static const QByteArray chunk = "4000\r\n" + piece + "\r\n";
        const QByteArray& next = chunked ? chunk : piece;
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * next.size())
            socket->write(next);
    }

    void serveHostile(QTcpSocket* socket, const Answer& answer)
    {
        const bool chunked = answer.mode == Mode::EndlessChunked;
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" + answer.headers +
                                (chunked ? "Transfer-Encoding: chunked\r\n" : "") + "Connection: close\r\n\r\n";
        socket->write(head);
        if (answer.mode == Mode::Drip) {
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket]() { socket->write("x"); });
            timer->start(dripMilliseconds);
            return;
        }
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunked]() { Feed(socket, chunked); });
        Feed(socket, chunked);
    }

    void serve(QTcpSocket* socket)
    {
        ReadRequestHeads(socket, [this, socket](const QByteArray& head) {
            const QString target = QString::fromLatin1(head.split(' ').value(1));
            requests += target;
            const auto it = answers_.find(target);
            Answer answer = it != answers_.end() ? it->second : Answer{"not here", 404, Mode::Normal, {}};
            if (it == answers_.end() && bodyOnRequest) {
                const QByteArray body = bodyOnRequest(target);
                if (!body.isNull())
                    answer = Answer{body, 200, Mode::Normal, {}};
            }
            if (answer.mode == Mode::Stall)
                return;
            if (answer.mode == Mode::Endless || answer.mode == Mode::EndlessChunked || answer.mode == Mode::Drip) {
                serveHostile(socket, answer);
                return;
            }
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Length: " +
                               QByteArray::number(answer.body.size() + (answer.mode == Mode::CloseEarly ? 100 : 0)) +
                               "\r\n" + answer.headers + "Connection: close\r\n\r\n" + answer.body;
            socket->write(reply);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    std::map<QString, Answer> answers_;
};

// Runs the event loop until the condition holds; false when it still does not after a long grace
// (a hang guard, not a measured time: a loaded machine running the sanitizer build needs
// many seconds for a hundred requests).
inline bool RunUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets pending network events through, for checks that something did not happen.
inline void Settle(int ms = 100)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace korvane::test
