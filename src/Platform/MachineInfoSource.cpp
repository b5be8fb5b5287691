/*
 * Keeps one process-wide pointer to the source in use: install swaps it, system follows it, and at
 * first it points to a source that knows nothing.
 */
#include "Platform/MachineInfoSource.h"

namespace {

class UnknownMachine : public MachineInfoSource {
public:
    QString productName() const override { return {}; }
    qint64 physicalMemoryBytes() const override { return 0; }
    QString kernelRelease() const override { return {}; }
};

const MachineInfoSource*& installedSource()
{
    static const UnknownMachine unknown;
    static const MachineInfoSource* source = &unknown;
    return source;
}

} // namespace

const MachineInfoSource& MachineInfoSource::system()
{
    return *installedSource();
}

void MachineInfoSource::install(const MachineInfoSource* source)
{
    // Null is ignored, so system() can dereference without a check.
    if (source != nullptr)
        installedSource() = source;
}
