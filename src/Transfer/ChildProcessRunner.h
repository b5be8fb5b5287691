#pragma once

#include "Platform/CommandRunner.h"

// CommandRunner over the program's one child-process primitive (SSHRunner): argument vector,
// no shell, its own session, LC_ALL=C, output capped, killed at the time-out.
class ChildProcessRunner : public CommandRunner {
public:
    Result run(const QString& program, const QStringList& arguments, double timeoutSeconds) override;
};
