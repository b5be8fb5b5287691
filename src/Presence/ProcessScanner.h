#pragma once

#include "Platform/ProcessTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Two queries of the process table. Synchronous, stateless, callable from any thread.
namespace ProcessScanner {

struct Info {
    qint32 pid = 0;
    qint32 ppid = 0;
    quint32 uid = 0;
    QString name;
};

// The processes with exactly this short name whose effective uid is `uid`, in table order;
// empty when the table cannot be read. Other users' processes are never read further.
QList<Info> processes(const QString& named, quint32 uid, const ProcessTable& table);

// The argument vector of a process, or none.
std::optional<QStringList> arguments(qint32 pid, const ProcessTable& table);

} // namespace ProcessScanner
