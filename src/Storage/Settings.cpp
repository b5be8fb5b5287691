#include "Storage/Settings.h"

#include "Core/LocalSystem.h"
#include "Storage/Json.h"
#include "Storage/Store.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace {

std::optional<PasteMode> toPasteMode(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return PasteModes::fromText(value.toString());
}

} // namespace

QStringList Settings::defaultTerminalClasses()
{
    return {
        QStringLiteral("XTerm"), QStringLiteral("UXTerm"), QStringLiteral("Gnome-terminal"),
        QStringLiteral("konsole"), QStringLiteral("Xfce4-terminal"), QStringLiteral("Tilix"),
        QStringLiteral("Terminator"), QStringLiteral("URxvt"), QStringLiteral("Mate-terminal"),
        QStringLiteral("Lxterminal"), QStringLiteral("qterminal"), QStringLiteral("kitty"),
        QStringLiteral("Alacritty"), QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("dev.warp.Warp"), QStringLiteral("Code"),
        QStringLiteral("Cursor"),
    };
}

QStringList Settings::localTitlePatternsFor(const QString& hostName, const QString& loginName)
{
    QString shortName = hostName.section(QLatin1Char('.'), 0, 0);
    // An empty pattern would match every title and make every terminal local.
    if (shortName.isEmpty())
        shortName = QStringLiteral("localhost");
    // The host counts only where a title names this machine, "user@host": anywhere else it
    // may be a remote login or part of a remote host's name ("ubuntu@ip-10-0-0-5").
    return {QStringLiteral("^✳"),
            QLatin1Char('@') + QRegularExpression::escape(shortName) + QStringLiteral("(?![\\w-])"),
            QRegularExpression::escape(loginName) + QLatin1Char('@')};
}

QStringList Settings::defaultLocalTitlePatterns()
{
    return localTitlePatternsFor(LocalSystem::hostName(), LocalSystem::loginName());
}

Settings Settings::fromJson(const QJsonObject& o)
{
    Settings s;
    using namespace Json;
    take(o, QLatin1String("hotkeyPaste"), s.hotkeyPaste, toString);
    take(o, QLatin1String("hotkeyPanel"), s.hotkeyPanel, toString);
    take(o, QLatin1String("maxLongSide"), s.maxLongSide, toInt);
    take(o, QLatin1String("maxShotBytes"), s.maxShotBytes, toInt64);
    take(o, QLatin1String("dailyLimit"), s.dailyLimit, toInt);
    // Read wide so that a huge value is clamped to the top of the range, not dropped.
    qint64 keepHours = s.keepHours;
    take(o, QLatin1String("keepHours"), keepHours, toInt64);
    take(o, QLatin1String("maxDirBytes"), s.maxDirBytes, toInt64);
    take(o, QLatin1String("pasteMode"), s.pasteMode, toPasteMode);
    take(o, QLatin1String("tokenFormat"), s.tokenFormat, toString);
    take(o, QLatin1String("terminalBundleIDs"), s.terminalBundleIDs, toStringList);
    take(o, QLatin1String("localTitlePatterns"), s.localTitlePatterns, toStringList);
    // resetSeqOnClear is deliberately not read: clearing shots never resets the numbering.
    take(o, QLatin1String("saveWhenNoServer"), s.saveWhenNoServer, toBool);
    take(o, QLatin1String("launchAtLogin"), s.launchAtLogin, toBool);
    take(o, QLatin1String("keepAliveAgent"), s.keepAliveAgent, toBool);
    take(o, QLatin1String("defaultServerID"), s.defaultServerID, toUuid);
    take(o, QLatin1String("defaultRemoteDir"), s.defaultRemoteDir, toString);
    take(o, QLatin1String("onboardingDone"), s.onboardingDone, toBool);
    take(o, QLatin1String("launchDecided"), s.launchDecided, toBool);
    take(o, QLatin1String("keepAliveStamp"), s.keepAliveStamp, toString);

    s.keepHours = static_cast<int>(std::clamp<qint64>(keepHours, minKeepHours, maxKeepHours));
    s.maxDirBytes = std::clamp(s.maxDirBytes, minDirBytes, maxDirBytesLimit);
    return s;
}

QJsonObject Settings::toJson() const
{
    QJsonObject o{
        {QStringLiteral("hotkeyPaste"), hotkeyPaste},
        {QStringLiteral("hotkeyPanel"), hotkeyPanel},
        {QStringLiteral("maxLongSide"), maxLongSide},
        {QStringLiteral("maxShotBytes"), maxShotBytes},
        {QStringLiteral("dailyLimit"), dailyLimit},
        {QStringLiteral("keepHours"), keepHours},
        {QStringLiteral("maxDirBytes"), maxDirBytes},
        {QStringLiteral("pasteMode"), PasteModes::text(pasteMode)},
        {QStringLiteral("tokenFormat"), tokenFormat},
        {QStringLiteral("terminalBundleIDs"), QJsonArray::fromStringList(terminalBundleIDs)},
        {QStringLiteral("localTitlePatterns"), QJsonArray::fromStringList(localTitlePatterns)},
        {QStringLiteral("resetSeqOnClear"), resetSeqOnClear},
        {QStringLiteral("saveWhenNoServer"), saveWhenNoServer},
        {QStringLiteral("launchAtLogin"), launchAtLogin},
        {QStringLiteral("keepAliveAgent"), keepAliveAgent},
        {QStringLiteral("defaultRemoteDir"), defaultRemoteDir},
        {QStringLiteral("onboardingDone"), onboardingDone},
        {QStringLiteral("launchDecided"), launchDecided},
        {QStringLiteral("keepAliveStamp"), keepAliveStamp},
    };
    if (defaultServerID)
        o.insert(QStringLiteral("defaultServerID"), Json::uuidText(*defaultServerID));
    return o;
}

Settings Settings::load(const Store& store)
{
    if (const std::optional<QJsonObject> object = store.readObject(fileName()))
        return fromJson(*object);
    return Settings();
}
