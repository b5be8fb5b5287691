/*
 * Fills a LocalSystem with the login name, the home folder and a way to ask for the host name. The
 * account entry of the real uid comes first, and the given environment is the fallback.
 */
#include "Platform/Linux/LinuxLocalSystem.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace LinuxLocalSystem {
namespace {

QString loginName(const QProcessEnvironment& environment)
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name != '\0')
        return QString::fromLocal8Bit(pw->pw_name);
    // LOGNAME wins over USER; a variable that is set but empty counts as missing.
    for (const char* variable : {"LOGNAME", "USER"}) {
        if (const QString value = environment.value(QLatin1String(variable)); !value.isEmpty())
            return value;
    }
    return {};
}

QString homeDirectory(const QProcessEnvironment& environment)
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return QString::fromLocal8Bit(pw->pw_dir);
    // As QDir::homePath() reads it.
    const QString home = environment.value(QStringLiteral("HOME"));
    // An unset or empty HOME gives "/", and cleanPath turns "/home/u/" into "/home/u".
    return QDir::cleanPath(home.isEmpty() ? QDir::rootPath() : home);
}

} // namespace

LocalSystem read(const QProcessEnvironment& environment)
{
    // Both names are read now, the host name each time hostName is called.
    return {.loginName = loginName(environment),
            .homeDirectory = homeDirectory(environment),
            .hostName = [] { return QSysInfo::machineHostName(); }};
}

} // namespace LinuxLocalSystem
