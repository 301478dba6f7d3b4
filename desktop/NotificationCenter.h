// The process-wide notification centre: a post names a notification (the system's own strings,
// such as "kNotification_FileAtPathUpdatedKey"), a sender (may be nullptr) and a user-info
// dictionary; every observer of that name (and, when it asked for one, of that sender) is told.
//
// Observers run on the thread their context object lives in: a post from the GUI thread reaches
// a GUI-thread observer at once, a post from a worker reaches it through the GUI thread's event
// loop. An observer is dropped when its context object is destroyed.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class NotificationCenter : public QObject
{
    Q_OBJECT

  public:
    using Handler = std::function<void(const QString& name, QObject* sender, const QVariantMap& userInfo)>;

    // Made on first use, in the GUI thread (or the thread that asks first when there is no
    // application object); lives for the rest of the process.
    static NotificationCenter* defaultCenter();

    void postNotificationName(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = {});

    // Calls `handler` in the context of `observer` for each post of `name` (an empty name: every
    // post) from `sender` (nullptr: from any sender).
    QMetaObject::Connection addObserver(QObject* observer, const QString& name, QObject* sender, Handler handler);
    // Drops every observation made in the context of `observer`.
    void removeObserver(QObject* observer);

  signals:
    void notificationPosted(const QString& name, QObject* sender, const QVariantMap& userInfo);

  private:
    NotificationCenter() = default;
};
