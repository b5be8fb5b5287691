#include "Core/WaitPool.h"

#include <QThreadPool>

namespace WaitPool {

QThreadPool* instance()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Each thread mostly sleeps in poll() on an ssh child, so threads are cheap here: 48
        // let uploads to a dozen servers, a few connects with their probe children and the
        // scripts all wait at once.
        p->setMaxThreadCount(48);
        // An idle program keeps no waiting threads for long.
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

void awaitTasks(const std::function<void()>& wait)
{
    // Qt's own way for a pool thread that sleeps on more work: its place is released for the
    // wait and taken back afterwards. On a thread outside the pool the limit grows by one
    // meanwhile.
    QThreadPool* pool = instance();
    pool->releaseThread();
    wait();
    pool->reserveThread();
}

} // namespace WaitPool
