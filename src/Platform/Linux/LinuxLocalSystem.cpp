#include "Platform/Linux/LinuxLocalSystem.h"

#include <QDir>
#include <QSysInfo>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace LinuxLocalSystem {
namespace {

QString loginName()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name != '\0')
        return QString::fromLocal8Bit(pw->pw_name);
    for (const char* variable : {"LOGNAME", "USER"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return QString::fromLocal8Bit(value);
    }
    return {};
}

QString homeDirectory()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::homePath();
}

} // namespace

LocalSystem read()
{
    return {loginName(), homeDirectory(), [] { return QSysInfo::machineHostName(); }};
}

} // namespace LinuxLocalSystem
