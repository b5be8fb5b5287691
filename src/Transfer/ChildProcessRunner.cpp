/*
 * Runs each command through a fresh ChildProcess without input, so the child reads /dev/null.
 */
#include "Transfer/ChildProcessRunner.h"

#include "Transfer/ChildProcess.h"

CommandResult ChildProcessRunner::run(const QString& program, const QStringList& arguments, double timeoutSeconds)
{
    return ChildProcess(program).run(arguments, std::nullopt, timeoutSeconds);
}
