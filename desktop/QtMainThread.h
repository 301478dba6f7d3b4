// The desktop programs' main-thread invoker: work from the GUI thread (or from any thread while no
// QCoreApplication exists) runs at once; work from another thread is queued to the GUI thread and
// the calling thread waits until it has run. The GUI thread itself must never wait for a run,
// or a worker's hand-off would wait for ever.
#pragma once

#include "engine/MainThread.h"

MainThreadInvoker QtMainThreadInvoker();

// Installs QtMainThreadInvoker() as the process-wide invoker (SetMainThreadInvoker).
void InstallQtMainThreadInvoker();

// True on the GUI thread, and on any thread while no QCoreApplication exists.
bool IsOnMainThread();
