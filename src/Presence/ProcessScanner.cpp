/*
 * Narrows the table's answer to one user's processes and passes argument lookups straight on.
 */
#include "Presence/ProcessScanner.h"

namespace ProcessScanner {

QList<Info> processes(const QString& named, quint32 uid, const ProcessTable& table)
{
    QList<Info> result;
    for (const ProcessTable::Process& process : table.processes(named)) {
        // The name is compared again, so a table that returns too much does no harm.
        if (process.euid == uid && process.name == named)
            result.append(Info{process.pid, process.ppid, uid, process.name});
    }
    return result;
}

std::optional<QStringList> arguments(qint32 pid, const ProcessTable& table)
{
    return table.arguments(pid);
}

} // namespace ProcessScanner
