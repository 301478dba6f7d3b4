#include "companion/SingleInstance.h"

#include "engine/NativePaths.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// How long a later start tries to reach the running one: that one takes the lock a moment
// before it listens.
constexpr int kConnectAttempts = 20;
constexpr int kConnectWaitMilliseconds = 250;
constexpr int kAttemptPauseMilliseconds = 50;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder))
{
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    if (lockDescriptor_ >= 0)
        close(lockDescriptor_);
}

QString SingleInstance::lockPath() const
{
    return folder_ + QStringLiteral("/Larkspin.lock");
}

QString SingleInstance::socketPath() const
{
    return folder_ + QStringLiteral("/Larkspin.socket");
}

SingleInstance::Role SingleInstance::start(std::function<void()> activated)
{
    if (folder_.isEmpty() || !PathIsFolder(folder_))
        return Role::kAlone;
    const int fd = open(NativePathBytes(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Role::kAlone;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK)
            return Role::kAlone; // a file system without locks: nobody to ask
        return tellRunningOne() ? Role::kOtherActivated : Role::kAlone;
    }
    lockDescriptor_ = fd;
    activated_ = std::move(activated);
    // A socket left by a killed program is removed; the lock says nobody listens on it.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath()))
        return Role::kRunning; // the lock still keeps later starts from running beside this one
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_->nextPendingConnection()) {
            connection->disconnectFromServer();
            connection->deleteLater();
            if (activated_)
                activated_();
        }
    });
    return Role::kRunning;
}

bool SingleInstance::tellRunningOne()
{
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(kConnectWaitMilliseconds)) {
            socket.write("activate\n");
            socket.waitForBytesWritten(kConnectWaitMilliseconds);
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(kAttemptPauseMilliseconds);
    }
    return false;
}
