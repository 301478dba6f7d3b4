/*
 * Passes work to the caller's invoker, else to the global one, else runs it inline.
 * MainThreadQueue supplies such an invoker: another thread pushes an item and sleeps, while the
 * owner drains items in serveUntil, serveWaiting or the destructor and marks them done. Both sides
 * meet in Shared, guarded by its mutex.
 */
#include "engine/MainThread.h"

#include <utility>

namespace
{

std::mutex gInvokerMutex;
MainThreadInvoker gInvoker;

} // namespace

void SetMainThreadInvoker(MainThreadInvoker invoker)
{
    std::lock_guard<std::mutex> lock(gInvokerMutex);
    gInvoker = std::move(invoker);
}

MainThreadInvoker GetMainThreadInvoker()
{
    std::lock_guard<std::mutex> lock(gInvokerMutex);
    // The copy lets the caller run the invoker after the lock is gone, so work may itself install
    // another.
    return gInvoker;
}

void PerformOnMainThreadAndWait(const std::function<void()>& work, const MainThreadInvoker& invoker)
{
    if (!work)
        return;
    if (invoker) {
        invoker(work);
        return;
    }
    MainThreadInvoker global = GetMainThreadInvoker();
    if (global)
        global(work);
    else
        work();
}

struct MainThreadQueue::Shared {
    struct Item {
        std::function<void()> work;
        bool done = false;
    };

    std::mutex mutex;
    std::condition_variable queued;   // new work, or a wake-up for serveUntil
    std::condition_variable finished; // some item has run
    std::deque<std::shared_ptr<Item>> items;
    bool closed = false;
    bool woken = false;
    std::thread::id main;

    // Runs every waiting item on the calling thread; returns how many ran.
    int drain(std::unique_lock<std::mutex>& lock)
    {
        int ran = 0;
        while (!items.empty()) {
            std::shared_ptr<Item> item = items.front();
            items.pop_front();
            // Unlocked while the work runs, so it may call wake() and other threads may queue
            // more, which this loop also runs and counts.
            lock.unlock();
            item->work();
            lock.lock();
            item->done = true;
            ++ran;
            // Callers share this condition, so all wake and each tests its own item.
            finished.notify_all();
        }
        return ran;
    }
};

MainThreadQueue::MainThreadQueue() : shared_(std::make_shared<Shared>())
{
    shared_->main = std::this_thread::get_id();
}

MainThreadQueue::~MainThreadQueue()
{
    // Work still waiting runs here, on the main thread, so that no caller waits for ever.
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // Set under the lock that invokers test it under: an item is either queued earlier and drained
    // below, or its caller runs the work itself.
    shared_->closed = true;
    shared_->drain(lock);
}

MainThreadInvoker MainThreadQueue::invoker() const
{
    std::weak_ptr<Shared> weak = shared_;
    return [weak](const std::function<void()>& work) {
        std::shared_ptr<Shared> shared = weak.lock();
        // Queuing from the main thread would leave it waiting for an item only it drains.
        if (!shared || std::this_thread::get_id() == shared->main) {
            work();
            return;
        }
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->closed) {
            lock.unlock();
            work();
            return;
        }
        auto item = std::make_shared<Shared::Item>();
        item->work = work;
        shared->items.push_back(item);
        shared->queued.notify_all();
        shared->finished.wait(lock, [&] { return item->done; });
    };
}

void MainThreadQueue::serveUntil(const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    for (;;) {
        shared_->drain(lock);
        lock.unlock();
        bool finished = !done || done();
        lock.lock();
        if (finished)
            return;
        // Work queued or a wake() made while done() ran unlocked already satisfies this test, so
        // neither is missed.
        shared_->queued.wait(lock, [&] { return !shared_->items.empty() || shared_->woken; });
        shared_->woken = false;
    }
}

int MainThreadQueue::serveWaiting()
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->drain(lock);
}

void MainThreadQueue::wake()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->woken = true;
    shared_->queued.notify_all();
}

std::thread::id MainThreadQueue::mainThreadId() const
{
    return shared_->main;
}
