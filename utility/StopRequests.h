// Stops asked of the work under way, and the one rule for a call on a file that the system
// interrupted (EINTR): it is asked again until the work it serves was asked to stop. A share that
// hangs (FUSE, NFS) interrupts a read each time a signal reaches the process, and a file system may
// interrupt every read of a file: without a stop, such a read would be asked again without end.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>

namespace korvane
{

// Asks all the work of the process to stop, as a signal the program takes for "stop" does (the
// command line's SIGINT, SIGTERM and SIGHUP). Safe in a signal handler; never taken back.
void AskProcessToStop();
// Whether AskProcessToStop was called.
bool ProcessStopAsked();

// While it lives, the work on the calling thread counts as asked to stop whenever `asked` answers
// true (the Stop or abort of the run that thread serves). Scopes nest: any one that answers true
// is a stop.
class StopCheckScope
{
  public:
    explicit StopCheckScope(std::function<bool()> asked);
    ~StopCheckScope();
    StopCheckScope(const StopCheckScope&) = delete;
    StopCheckScope& operator=(const StopCheckScope&) = delete;

  private:
    friend bool StopAsked();
    std::function<bool()> asked_;
    StopCheckScope* previous_;
};

// While it lives, the calling thread sees no stop: a step that must finish what it began in a
// user's file (bytes written over the file's own, or put back after a failure) goes on, as it
// would after a failure of the disk.
class StopHeldOff
{
  public:
    StopHeldOff();
    ~StopHeldOff();
    StopHeldOff(const StopHeldOff&) = delete;
    StopHeldOff& operator=(const StopHeldOff&) = delete;
};

// Whether the work on the calling thread was asked to stop (the process, or the thread's run),
// unless a StopHeldOff holds it off.
bool StopAsked();

// The one rule for a read or a write (of a file, a pipe, a descriptor) that the system failed with
// the error number `err`: true (ask it again) only where it was interrupted (EINTR) and no stop was
// asked (StopAsked). Where a stop was asked, the call fails as interrupted, and the calling thread's
// count of calls given up for a stop grows. errno is left as it is.
bool AskAgainAfter(int err);

// Whether a call that failed with `err` was given up for a stop (AskAgainAfter answered no to an
// interrupted call): such a call fails with EINTR, which no call that ran its course leaves.
inline bool GivenUpForStop(int err)
{
    return err == EINTR;
}

// How many calls the calling thread has given up for a stop so far: work that compares it before
// and after tells a failure that a stop made (the file left as it was) from any other.
uint64_t CallsGivenUpForStop();

} // namespace korvane
