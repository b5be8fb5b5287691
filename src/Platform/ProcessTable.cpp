/*
 * Keeps one process-wide pointer to the table in use, which install replaces and system follows.
 */
#include "Platform/ProcessTable.h"

namespace {

class EmptyProcessTable : public ProcessTable {
public:
    QList<Process> processes(const QString&) const override { return {}; }
    std::optional<QStringList> arguments(qint32) const override { return std::nullopt; }
};

const ProcessTable*& installedTable()
{
    static const EmptyProcessTable empty;
    static const ProcessTable* table = &empty;
    return table;
}

} // namespace

const ProcessTable& ProcessTable::system()
{
    return *installedTable();
}

// The table is not owned or copied; it has to live as long as anyone may use it.
void ProcessTable::install(const ProcessTable* table)
{
    if (table != nullptr)
        installedTable() = table;
}
