/*
 * Passes what LinuxLocalSystem supplies on to LocalSystem in one call.
 */
#include "Platform/Linux/LinuxPlatform.h"

#include "Core/LocalSystem.h"
#include "Platform/Linux/LinuxLocalSystem.h"

namespace LinuxPlatform {

void install()
{
    LocalSystem::install(LinuxLocalSystem::readers());
}

} // namespace LinuxPlatform
