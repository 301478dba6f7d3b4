// Hand-off of work to the application's main thread.
//
// Calls that must run on the main thread (delegate calls of a threaded file run, event-log
// entries) go through a main-thread invoker: it runs the work on the main thread and returns only
// when the work has finished. On the main thread itself an invoker runs the work at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using MainThreadInvoker = std::function<void(const std::function<void()>& work)>;

// The process-wide invoker. Until one is installed, work runs inline on the calling thread, which
// is what the command-line tool needs (its runs are synchronous on its main thread). The desktop
// application installs one that posts to Qt's main thread and waits. An empty invoker restores
// the inline behaviour.
void SetMainThreadInvoker(MainThreadInvoker invoker);
MainThreadInvoker GetMainThreadInvoker();

// Runs `work` through the given invoker, or through the process-wide one when `invoker` is empty.
void PerformOnMainThreadAndWait(const std::function<void()>& work, const MainThreadInvoker& invoker = {});

// A main-thread queue that its owner serves by hand: the thread that creates it is the main
// thread; other threads hand work to it through invoker() and wait until it has run. Used by
// programs without an event loop and by tests.
class MainThreadQueue
{
  public:
    MainThreadQueue();
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // An invoker bound to this queue; work from the main thread runs at once. The invoker stays
    // safe to call after the queue is gone: the work then runs on the calling thread.
    MainThreadInvoker invoker() const;

    // Serves queued work on the calling (main) thread until `done` answers true. `done` is
    // tested before waiting and after each item, and whenever wake() is called.
    void serveUntil(const std::function<bool()>& done);

    // Runs the queued work that is waiting now, without blocking; returns how many items ran.
    int serveWaiting();

    // Wakes serveUntil so that it tests its condition again.
    void wake();

    std::thread::id mainThreadId() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
