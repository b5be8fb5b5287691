/*
 * Reads the program's identity from the bundle.json beside its executable, and decides from the
 * environment whether the agent started it. The questions without arguments find the folder, read
 * the file and hand the object to the matching "From" rule. A folder or file that can't be read
 * travels down that chain as an empty object, so the fallbacks live only in those rules.
 */
#include "Platform/AppInfo.h"

#include "Storage/Json.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <climits>
#include <unistd.h>

namespace AppInfo {

QString showMainWindowNotification()
{
    static const QString name = QStringLiteral("com.yendar.app.show-main-window");
    return name;
}

QString handoffNotification()
{
    static const QString name = QStringLiteral("com.yendar.app.handoff");
    return name;
}

QString executableDirectory()
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path without an error and adds no terminating zero. A result that fills
    // the buffer may therefore be cut and is refused, and the length is passed on explicitly
    // below.
    if (size <= 0 || static_cast<size_t>(size) >= sizeof buffer)
        return {};
    return QFileInfo(QFile::decodeName(QByteArray(buffer, size))).absolutePath();
}

QJsonObject readBundle(const QString& directory)
{
    // An empty folder, which executableDirectory() gives on failure, would otherwise make the path
    // "/bundle.json" in the file system's root.
    if (directory.isEmpty())
        return {};
    QFile file(directory + QLatin1String("/bundle.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Json::decodeObject(file.readAll()).value_or(QJsonObject());
}

QString versionFrom(const QJsonObject& bundle)
{
    return Json::toString(bundle.value(QLatin1String("version"))).value_or(QStringLiteral("0.1.0-dev"));
}

QString buildFrom(const QJsonObject& bundle)
{
    return Json::toString(bundle.value(QLatin1String("build"))).value_or(QStringLiteral("0"));
}

qint64 buildNumberFrom(const QString& build)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < build.size() && (build[i] == QLatin1Char('+') || build[i] == QLatin1Char('-'))) {
        negative = build[i] == QLatin1Char('-');
        ++i;
    }
    // Empty text or a lone sign has no digit.
    if (i == build.size())
        return 0;
    // Accumulate towards the negative side, which holds one more value than the positive.
    qint64 value = 0;
    for (; i < build.size(); ++i) {
        const char16_t c = build[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        // Tests before multiplying, as signed overflow is undefined. The division rounds towards
        // zero, which gives the exact limit: a value of -922337203685477580 still takes the digit
        // 8, but a 9 moves the limit to -922337203685477579 and is refused.
        if (value < (LLONG_MIN + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus fits only as a negative and can't be negated.
    if (value == LLONG_MIN)
        return 0;
    return -value;
}

bool runsAsBundleFrom(const QJsonObject& bundle)
{
    // A missing or non-string identifier is an empty optional, which equals no string.
    return Json::toString(bundle.value(QLatin1String("identifier"))) == QLatin1String(bundleIdentifier);
}

bool isAgentFlagValue(const char* value)
{
    return value != nullptr && QByteArray(value) == "1";
}

QString version()
{
    return versionFrom(readBundle(executableDirectory()));
}

QString build()
{
    return buildFrom(readBundle(executableDirectory()));
}

qint64 buildNumber()
{
    return buildNumberFrom(build());
}

bool runsAsBundle()
{
    return runsAsBundleFrom(readBundle(executableDirectory()));
}

bool startedByAgent(const QProcessEnvironment& environment)
{
    const QString name = QStringLiteral("YENDAR_LAUNCHD_AGENT");
    return environment.contains(name) && isAgentFlagValue(environment.value(name).toLocal8Bit().constData());
}

} // namespace AppInfo
