#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The machine's process table, read afresh on every call. Implementations hold no mutable
// state and may be called from any thread; the program's is built at start and handed down.
class ProcessTable {
public:
    struct Process {
        qint32 pid = 0;
        qint32 ppid = 0;
        quint32 euid = 0;
        // The kernel's short command name (at most 15 bytes on Linux).
        QString name;
    };

    virtual ~ProcessTable() = default;

    // The processes whose short name is exactly `name`, in table order; empty when the table
    // cannot be read. Taking the name here lets an implementation skip the costlier reads
    // (owner, arguments) for every other process.
    virtual QList<Process> processes(const QString& name) const = 0;

    // The argument vector (argument 0 first), or none when the process is gone, is not ours
    // to read or has no arguments (a zombie, a kernel thread).
    virtual std::optional<QStringList> arguments(qint32 pid) const = 0;

    // The parent's process id, or none when the process is gone or cannot be read.
    virtual std::optional<qint32> parent(qint32 pid) const = 0;
};
