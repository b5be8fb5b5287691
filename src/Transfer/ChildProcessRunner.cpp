#include "Transfer/ChildProcessRunner.h"

#include "Transfer/SSHRunner.h"

CommandRunner::Result ChildProcessRunner::run(const QString& program, const QStringList& arguments,
                                              double timeoutSeconds)
{
    const CommandResult result = SSHRunner(program).run(arguments, std::nullopt, timeoutSeconds);
    return {result.status, result.stdOut, result.stdErr, result.timedOut};
}
