#include "desktop/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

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
        // The calling thread waits on a mutex and condition variable of ours rather than in Qt's
        // blocking call, whose semaphore a thread checker does not see: so the work is seen to
        // come after what this thread did before it, and what follows here after the work.
        struct HandOff {
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            void end()
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    done = true;
                }
                ended.notify_all();
            }
        };
        auto handOff = std::make_shared<HandOff>();
        // Ends the wait when the posted call goes, also unrun: Qt drops it where the application
        // goes away first, as it releases its own blocking call then.
        std::shared_ptr<void> ender(nullptr, [handOff](void*) { handOff->end(); });
        {
            std::lock_guard<std::mutex> lock(handOff->mutex);
        }
        QMetaObject::invokeMethod(
            app,
            [&work, handOff, ender = std::move(ender)]() {
                {
                    std::lock_guard<std::mutex> lock(handOff->mutex);
                }
                work();
                handOff->end();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(handOff->mutex);
        handOff->ended.wait(lock, [&] { return handOff->done; });
    };
}

void InstallQtMainThreadInvoker()
{
    SetMainThreadInvoker(QtMainThreadInvoker());
}
