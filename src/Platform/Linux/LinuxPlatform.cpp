#include "Platform/Linux/LinuxPlatform.h"

#include "Core/LocalSystem.h"
#include "Platform/Linux/LinuxLocalSystem.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/Linux/ProcProcessTable.h"

namespace LinuxPlatform {

void install()
{
    LocalSystem::install(LinuxLocalSystem::readers());
    static const ProcProcessTable processTable;
    ProcessTable::install(&processTable);
    static const LinuxMachineInfoSource machine;
    MachineInfoSource::install(&machine);
}

} // namespace LinuxPlatform
