// Stops asked of the work under way, and the rule for an interrupted call.
#include "utility/StopRequests.h"

#include <atomic>
#include <cerrno>
#include <utility>

namespace korvane
{

namespace
{
// Set from a signal handler: a lock-free atomic is safe there.
std::atomic<bool> gProcessStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

thread_local StopCheckScope* tInnermostCheck = nullptr;
thread_local int tHeldOff = 0;
thread_local uint64_t tGivenUp = 0;
} // namespace

void AskProcessToStop()
{
    gProcessStop.store(true, std::memory_order_relaxed);
}

bool ProcessStopAsked()
{
    return gProcessStop.load(std::memory_order_relaxed);
}

StopCheckScope::StopCheckScope(std::function<bool()> asked) : asked_(std::move(asked)), previous_(tInnermostCheck)
{
    tInnermostCheck = this;
}

StopCheckScope::~StopCheckScope()
{
    tInnermostCheck = previous_;
}

StopHeldOff::StopHeldOff()
{
    ++tHeldOff;
}

StopHeldOff::~StopHeldOff()
{
    --tHeldOff;
}

bool StopAsked()
{
    if (tHeldOff > 0)
        return false;
    if (ProcessStopAsked())
        return true;
    for (const StopCheckScope* check = tInnermostCheck; check; check = check->previous_)
        if (check->asked_ && check->asked_())
            return true;
    return false;
}

bool AskAgainAfter(int err)
{
    if (err != EINTR)
        return false;
    const int saved = errno;
    const bool stop = StopAsked();
    errno = saved;
    if (stop)
        ++tGivenUp;
    return !stop;
}

uint64_t CallsGivenUpForStop()
{
    return tGivenUp;
}

} // namespace korvane
