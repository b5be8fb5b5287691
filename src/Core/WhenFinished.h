#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <type_traits>
#include <utility>

// Hands a future's result to `handle` on `context`'s thread (the main thread) once the future
// has finished. The watcher is the context's child: a result that arrives after the context is
// gone reaches nothing (a continuation bound to a context, `QFuture::then(context, …)`, would
// run on the finishing thread once its context is destroyed). A cancelled future's result is
// dropped.
template <typename T, typename Handler>
void whenFinished(QFuture<T> future, QObject* context, Handler handle)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle = std::move(handle)]() mutable {
        watcher->deleteLater();
        if (watcher->isCanceled())
            return;
        if constexpr (std::is_void_v<T>)
            handle();
        else
            handle(watcher->result());
    });
    watcher->setFuture(std::move(future));
}
