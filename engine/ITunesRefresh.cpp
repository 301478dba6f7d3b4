/*
 * Keeps one process-wide hook in an atomic; a single load means a concurrent removal cannot null
 * it before the call.
 */
#include "engine/ITunesRefresh.h"

#include <atomic>

namespace {

std::atomic<ITunesRefreshTrackHook> gRefreshTrackHook{nullptr};

}  // namespace

void ITunesRefreshTrackAtPath(const char* path)
{
    ITunesRefreshTrackHook hook = gRefreshTrackHook.load();
    if (hook && path && *path)
        hook(path);
}

void ITunesSetRefreshTrackHook(ITunesRefreshTrackHook hook) { gRefreshTrackHook.store(hook); }
