#pragma once

#include <functional>

class QThreadPool;

// The one thread pool for work that waits (ssh children, probes, connect flows, scripts).
// Sized for waiting, not computing: four uploads must not queue behind each other on a
// two-core machine, which Qt's global pool (one thread a core) would do.
//
// A task on this pool waits for another task of this pool only through awaitTasks(): once
// waiting tasks hold every thread, what they wait for would otherwise never start.
namespace WaitPool {

QThreadPool* instance();

// Runs `wait`, which blocks until tasks of the pool have ended, while the calling thread's place
// in the pool goes to them (the probe waits so for its tries).
void awaitTasks(const std::function<void()>& wait);

} // namespace WaitPool
