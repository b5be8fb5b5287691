#pragma once

class QThreadPool;

// The one thread pool for work that waits (ssh children, probes, connect flows, scripts).
// Sized for waiting, not computing: four uploads must not queue behind each other on a
// two-core machine, which Qt's global pool (one thread a core) would do.
namespace WaitPool {

QThreadPool* instance();

} // namespace WaitPool
