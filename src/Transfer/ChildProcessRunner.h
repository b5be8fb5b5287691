#pragma once

#include "Platform/CommandRunner.h"

// CommandRunner over the program's one child-process primitive (ChildProcess): argument
// vector, no shell, its own session, LC_ALL=C, output capped, ended at the time-out.
class ChildProcessRunner : public CommandRunner {
public:
    CommandResult run(const QString& program, const QStringList& arguments, double timeoutSeconds) override;
};
