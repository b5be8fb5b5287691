#pragma once

class QThreadPool;

// The one thread pool for work that waits (ssh children, probes, connect flows, scripts).
// Sized for waiting, not computing: four uploads must not queue behind each other on a
// two-core machine, which Qt's global pool (one thread a core) would do.
//
// A task on this pool never waits for another task of this pool: once waiting tasks hold every
// thread, what they wait for never starts. Work that waits for children of its own runs them
// on threads of its own or inline (Connector::probe starts a thread per ssh child).
namespace WaitPool {

QThreadPool* instance();

} // namespace WaitPool
