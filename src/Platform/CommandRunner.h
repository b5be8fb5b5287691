#pragma once

#include "Platform/CommandResult.h"

#include <QString>
#include <QStringList>

// Runs one program with an argument vector (never through a shell) and waits for it; never on
// the main thread. The platform code that drives system tools takes it, so that tests can
// record the commands instead of running them.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const QString& program, const QStringList& arguments, double timeoutSeconds) = 0;
};
