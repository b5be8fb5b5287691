#include "Core/WaitPool.h"

#include <QThreadPool>

namespace WaitPool {

QThreadPool* instance()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(48);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

} // namespace WaitPool
