/*
 * Sends every post through one Qt signal. Each observer is a separate connection to that signal,
 * and its lambda filters by name and sender before it calls the handler. Qt's connection rules
 * therefore choose the handler's thread and end the observation when the observer is destroyed.
 */
#include "desktop/NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <mutex>

NotificationCenter* NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        center = new NotificationCenter();
        // The move is possible because the centre was just made in the calling thread; Qt lets an
        // object be pushed to another thread only from its own.
        if (QCoreApplication* app = QCoreApplication::instance(); app && center->thread() != app->thread())
            center->moveToThread(app->thread());
    });
    return center;
}

void NotificationCenter::postNotificationName(const QString& name, QObject* sender, const QVariantMap& userInfo)
{
    emit notificationPosted(name, sender, userInfo);
}

QMetaObject::Connection NotificationCenter::addObserver(QObject* observer, const QString& name, QObject* sender,
                                                        Handler handler)
{
    if (!observer || !handler)
        return {};
    // A null wantedSender alone could mean that no sender was asked for or that the one asked for
    // is gone. anySender keeps these apart: once its sender is destroyed, the observer hears
    // nothing more instead of hearing everyone.
    QPointer<QObject> wantedSender(sender);
    const bool anySender = sender == nullptr;
    return connect(this, &NotificationCenter::notificationPosted, observer,
                   [name, wantedSender, anySender, handler = std::move(handler)](const QString& posted, QObject* from,
                                                                                 const QVariantMap& userInfo) {
                       if (!name.isEmpty() && posted != name)
                           return;
                       if (!anySender && (wantedSender.isNull() || from != wantedSender.data()))
                           return;
                       handler(posted, from, userInfo);
                   });
}

void NotificationCenter::removeObserver(QObject* observer)
{
    if (observer)
        disconnect(this, nullptr, observer, nullptr);
}
