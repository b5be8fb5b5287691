#include "Transfer/SSHConfigQuery.h"

#include "Transfer/ChildProcess.h"

namespace SSHConfigQuery {

std::optional<SSHConfigDump> ask(const QString& program, const QStringList& arguments, double timeoutSeconds,
                                 const CancelToken& cancel)
{
    const CommandResult result =
        ChildProcess(program).run(QStringList{QStringLiteral("-G")} + arguments, std::nullopt, timeoutSeconds, cancel);
    if (result.status != 0 || result.timedOut || result.cancelled || result.stdOutOverflowed)
        return std::nullopt;
    return SSHConfigDump::read(result.stdOut);
}

} // namespace SSHConfigQuery
