// One larkspin per user. On this platform a program is activated by starting it again: the first
// start holds a lock file and listens on a local socket beside it; a later start finds the lock
// held, tells the running program through the socket, and ends. The running program then does
// what activation does. The lock is the system's (flock), which ends with its process: after a
// program was killed (kill -9) the next start takes it and runs normally, and removes the socket
// the killed one left.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class SingleInstance : public QObject
{
  public:
    enum class Role {
        kRunning,        // this process holds the lock and answers later starts
        kOtherActivated, // another process holds it and was told to activate itself
        kAlone,          // no lock could be had or asked (no folder, no socket): run without one
    };

    // The lock and the socket live in `folder` (the user's runtime folder when empty).
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or activates the process that holds it. While this object lives and holds
    // the lock, `activated` runs (on this thread) for every later start.
    Role start(std::function<void()> activated);

    QString lockPath() const;
    QString socketPath() const;

  private:
    bool tellRunningOne();

    QString folder_;
    int lockDescriptor_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void()> activated_;
};
