#pragma once

#include "Core/LocalSystem.h"

// The login name and home folder from the account database (getpwuid), the host name from
// the kernel.
namespace LinuxLocalSystem {

LocalSystem read();

} // namespace LinuxLocalSystem
