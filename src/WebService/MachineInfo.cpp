/*
 * Answers each question from the MachineInfoSource it is given and keeps nothing between calls;
 * the system text is built from the three numbers parsed out of the kernel release.
 */
#include "WebService/MachineInfo.h"

namespace MachineInfo {

std::array<qint64, 3> versionOfRelease(const QString& release)
{
    std::array<qint64, 3> numbers{0, 0, 0};
    size_t index = 0;
    qsizetype i = 0;
    // isDigit also accepts digits of other scripts; without the bound of 128 such a character
    // would be stored as a 0.
    while (index < numbers.size() && i < release.size() && release[i].isDigit() && release[i].unicode() < 128) {
        qint64 value = 0;
        while (i < release.size() && release[i].unicode() >= u'0' && release[i].unicode() <= u'9') {
            // Growth stops at ten digits, so the value cannot overflow; further digits are still
            // skipped over.
            if (value < 1'000'000'000)
                value = value * 10 + (release[i].unicode() - u'0');
            ++i;
        }
        numbers[index++] = value;
        if (i < release.size() && release[i] == QLatin1Char('.'))
            ++i;
        else
            break;
    }
    return numbers;
}

std::array<qint64, 3> systemVersion(const MachineInfoSource& source)
{
    return versionOfRelease(source.kernelRelease());
}

QString system(const MachineInfoSource& source)
{
    const auto v = systemVersion(source);
    return QStringLiteral("Linux %1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]);
}

QString model(const MachineInfoSource& source)
{
    return source.productName();
}

qint64 memoryBytes(const MachineInfoSource& source)
{
    return source.physicalMemoryBytes();
}

} // namespace MachineInfo
