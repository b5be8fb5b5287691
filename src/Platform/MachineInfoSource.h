#pragma once

#include <QString>

// Facts about this machine for the feedback report and the update check. Implementations
// read afresh on every call and may be called from any thread; the program's is built at start
// and handed to whoever needs it.
class MachineInfoSource {
public:
    virtual ~MachineInfoSource() = default;

    // The hardware model as the firmware names it; empty when unknown.
    virtual QString productName() const = 0;
    // Physical memory in bytes; 0 when unknown.
    virtual qint64 physicalMemoryBytes() const = 0;
    // The running kernel's release text ("6.1.0-18-amd64"); empty when unknown.
    virtual QString kernelRelease() const = 0;
};
