#pragma once

#include "Platform/MachineInfoSource.h"

// Machine facts on Linux: the model from /sys/class/dmi/id/product_name, memory from
// sysconf, the kernel release from uname. The root folder can be moved for tests.
class LinuxMachineInfoSource final : public MachineInfoSource {
public:
    explicit LinuxMachineInfoSource(QString sysRoot = QStringLiteral("/sys"));

    QString productName() const override;
    qint64 physicalMemoryBytes() const override;
    QString kernelRelease() const override;

private:
    QString sysRoot_;
};
