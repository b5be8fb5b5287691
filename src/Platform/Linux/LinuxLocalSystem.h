#pragma once

#include "Core/LocalSystem.h"

class QProcessEnvironment;

// The login name and home folder from the account database (getpwuid), the host name from
// the kernel.
namespace LinuxLocalSystem {

// `environment`, as main read it, gives the login name (LOGNAME, USER) and the home (HOME)
// only where the account database has none.
LocalSystem read(const QProcessEnvironment& environment);

} // namespace LinuxLocalSystem
