#pragma once

#include "Core/CancelToken.h"
#include "Core/LogFunction.h"

// What one piece of blocking work runs under: how long it may take, what cancels it and where
// it reports its progress (nowhere when empty).
struct TaskScope {
    double timeoutSeconds = 0;
    CancelToken cancel;
    LogFunction log;

    void write(const QString& line) const
    {
        if (log)
            log(line);
    }
    // The same cancel and log with another time limit.
    TaskScope within(double seconds) const { return TaskScope{seconds, cancel, log}; }
};
