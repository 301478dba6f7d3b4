#include "desktop/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool IsOnMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

MainThreadInvoker QtMainThreadInvoker()
{
    return [](const std::function<void()>& work) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            work();
            return;
        }
        QMetaObject::invokeMethod(
            app, [&work]() { work(); }, Qt::BlockingQueuedConnection);
    };
}

void InstallQtMainThreadInvoker()
{
    SetMainThreadInvoker(QtMainThreadInvoker());
}
