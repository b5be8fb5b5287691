#pragma once

#include "Core/CancelToken.h"
#include "Core/LogFunction.h"
#include "Core/TaskScope.h"

namespace ConnectFlow {

struct Context;

// What a connect or a server script runs under: where it reaches the outside world, what
// cancels it (the children it runs end at once) and where it reports its steps.
struct FlowScope {
    const Context& context;
    CancelToken cancel = {};
    LogFunction log = {};

    void write(const QString& line) const
    {
        if (log)
            log(line);
    }
    // One step's scope: its own time limit, the flow's cancel and log.
    TaskScope step(double timeoutSeconds) const { return TaskScope{timeoutSeconds, cancel, log}; }
};

} // namespace ConnectFlow
