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

} // namespace WaitPool
