/*
 * Decides what the updater may do and words the results for the user and the logs. Everything a
 * decision depends on, the current time included, comes in as an argument, and no state is kept
 * between calls. For an update, judge chooses the offer first, then checkAnnouncement vets the
 * address, digest and size, and downloadLimit caps the transfer. The number parser decimal serves
 * both the version comparison and the choice of stale folders.
 */
#include "Updates/UpdateRules.h"

#include "WebService/WebServiceClient.h"

#include <QUrlQuery>

#include <climits>

namespace UpdateRules {

std::optional<qint64> decimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Refuses an empty text and a lone sign, neither of which would enter the loop.
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, because signed overflow is undefined. With value
        // -922337203685477580, digit 8 gives the bound -922337203685477580 and passes, landing
        // exactly on LLONG_MIN; digit 9 gives -922337203685477579 and is refused.
        if (value < (LLONG_MIN + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so 9223372036854775808 is refused although the same
    // digits with a minus are accepted.
    if (value == LLONG_MIN)
        return std::nullopt;
    return -value;
}

QUrl checkAddress(const QUrl& serviceBase, qint64 runningBuild)
{
    QUrl url = WebServiceClient::endpoint(serviceBase, QStringLiteral("api/update"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("channel"), QStringLiteral("stable"));
    query.addQueryItem(QStringLiteral("build"), QString::number(runningBuild));
    url.setQuery(query);
    return url;
}

std::array<qint64, 3> versionTriple(const QString& text)
{
    std::array<qint64, 3> numbers{0, 0, 0};
    size_t index = 0;
    for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const std::optional<qint64> number = decimal(piece);
        if (!number)
            continue;
        if (index < numbers.size())
            numbers[index++] = *number;
    }
    return numbers;
}

bool systemAtLeast(const QString& required, const std::array<qint64, 3>& running)
{
    // Arrays compare from the first number on, as numbers and not as text: 13.10.0 is above
    // 13.9.0, and an equal version suffices.
    return running >= versionTriple(required);
}

UpdateOffer judge(const UpdateInfo& info, qint64 runningBuild, const std::array<qint64, 3>& runningSystem)
{
    // An equal build is not newer. Requiring build and version here lets Updater::consider
    // dereference both for the other two offers.
    if (!info.available || !info.build || !(runningBuild < *info.build) || !info.version)
        return UpdateOffer::nothingNewer;
    // This offer implies that minimumSystem holds a value, which the caller's message relies on.
    if (info.minimumSystem && !systemAtLeast(*info.minimumSystem, runningSystem))
        return UpdateOffer::systemTooOld;
    return UpdateOffer::newer;
}

bool promptAllowed(bool ready, bool showing, std::optional<qint64> stagedBuild, std::optional<qint64> snoozedBuild,
                   const QDateTime& snoozedUntil, const QDateTime& now)
{
    if (!ready || showing || !stagedBuild)
        return false;
    // A postponement binds one build and excludes its end: build 130 put off until 18:00 stays
    // hidden at 17:59 and may show at 18:00, while build 131 may show at once.
    return !snoozedBuild || *snoozedBuild != *stagedBuild || !(now < snoozedUntil);
}

bool archiveAddressAllowed(const QUrl& archive, const QUrl& serviceBase)
{
    return archive.scheme() == QLatin1String("https") || serviceBase.scheme() == QLatin1String("http");
}

std::optional<UpdateError> checkAnnouncement(const UpdateInfo& info, const QUrl& serviceBase)
{
    if (!info.url)
        return UpdateError::incompleteInfo();
    // Strict parsing makes a malformed address invalid instead of mending it; isRelative then
    // turns away one without a scheme.
    const QUrl archive(*info.url, QUrl::StrictMode);
    if (!archive.isValid() || archive.isRelative() || !archiveAddressAllowed(archive, serviceBase) || !info.sha256)
        return UpdateError::incompleteInfo();
    // A missing size passes, since downloadLimit has a fallback for it, but a stated one becomes
    // the limit and must be positive.
    if (info.size && *info.size <= 0)
        return UpdateError::incompleteInfo();
    return std::nullopt;
}

qint64 downloadLimit(const UpdateInfo& info)
{
    return info.size.value_or(qint64(1) << 30);
}

bool isStaleBuildFolder(const QString& name, qint64 runningBuild)
{
    const std::optional<qint64> number = decimal(name);
    // With build 120 running, folders 119 and 120 are stale and 121 stays. A name too large for 64
    // bits is no number here, so it stays too.
    return number && *number <= runningBuild;
}

QString upToDate(const QString& runningVersion)
{
    return QStringLiteral("已经是最新版本（") + runningVersion + QStringLiteral("）");
}

QString needsNewerSystem(const QString& version, const QString& minimumSystem)
{
    return QStringLiteral("新版本 ") + version + QStringLiteral(" 需要 Linux ") + minimumSystem
        + QStringLiteral(" 或更新");
}

QString checkFailed(const QString& description)
{
    return QStringLiteral("检查更新失败：") + description;
}

QString downloadFailed(const QString& description)
{
    return QStringLiteral("下载更新失败：") + description;
}

QString startFailed(const QString& description)
{
    return QStringLiteral("没能开始更新：") + description;
}

QString verifiedLogLine(const QString& version, qint64 build)
{
    return QStringLiteral("新版本 ") + version + QStringLiteral("（") + QString::number(build)
        + QStringLiteral("）已下载并校验通过");
}

QString handoffLogLine(const QString& version, const QString& target)
{
    return QStringLiteral("开始更新到 ") + version + QStringLiteral("：换 ") + target;
}

QString programLogLine(const QString& targetName)
{
    return QStringLiteral("自动更新：开始换 ") + targetName + QStringLiteral("，退出");
}

} // namespace UpdateRules
