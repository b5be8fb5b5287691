#pragma once

#include "Platform/MachineInfoSource.h"

#include <QString>

#include <array>

// Texts that describe this machine, for the feedback report and the environment summary, and
// the running system's version for the update check. Read afresh on each call.
namespace MachineInfo {

// "Linux " and the kernel's major, minor and patch numbers, always three ("Linux 6.1.0").
QString system(const MachineInfoSource& source);
// The hardware model; empty when unknown.
QString model(const MachineInfoSource& source);
// Physical memory in bytes; 0 when unknown.
qint64 memoryBytes(const MachineInfoSource& source);
// The kernel's major, minor and patch numbers.
std::array<qint64, 3> systemVersion(const MachineInfoSource& source);

// The leading dotted numbers of a kernel release ("6.1.0-18-amd64" → 6, 1, 0; "5.15" → 5, 15, 0);
// missing numbers are 0.
std::array<qint64, 3> versionOfRelease(const QString& release);

} // namespace MachineInfo
