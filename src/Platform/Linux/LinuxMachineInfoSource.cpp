/*
 * Answers each question with a fresh read of sysfs, sysconf or uname. A failed read gives an empty
 * string or 0, so callers must take those as unknown.
 */
#include "Platform/Linux/LinuxMachineInfoSource.h"

#include <QFile>

#include <sys/utsname.h>
#include <unistd.h>

LinuxMachineInfoSource::LinuxMachineInfoSource(QString sysRoot) : sysRoot_(std::move(sysRoot)) {}

QString LinuxMachineInfoSource::productName() const
{
    QFile file(sysRoot_ + QLatin1String("/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The firmware's text ends with a line feed; a NUL would end it too.
    QByteArray bytes = file.read(4096);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes).trimmed();
}

qint64 LinuxMachineInfoSource::physicalMemoryBytes() const
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying, so a 32-bit long cannot overflow: 2000000 pages of 4096 bytes
    // give 8192000000.
    return static_cast<qint64>(pages) * pageSize;
}

QString LinuxMachineInfoSource::kernelRelease() const
{
    struct utsname name {};
    if (::uname(&name) != 0)
        return {};
    return QString::fromUtf8(name.release);
}
