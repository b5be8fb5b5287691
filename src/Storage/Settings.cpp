/*
 * Builds the settings from defaults, the machine's names and the stored JSON. load() reads the
 * file through the store and passes the object to fromJson(), which starts from a copy of the
 * defaults and replaces one field at a time. A value that has the wrong type or breaks its rule
 * costs only its own key, and load() logs that key. toJson() must use the same key names as
 * fromJson(), or a setting would fall back to its default on the next start.
 */
#include "Storage/Settings.h"

#include "Core/LocalSystem.h"
#include "Storage/Json.h"
#include "Storage/Log.h"
#include "Storage/SettingsRules.h"
#include "Storage/Store.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>


namespace {

// An unknown word gives nothing, just like a wrong type, so the key is rejected and the default
// mode stays.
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
        // Wayland app ids, for desktops that report them.
        QStringLiteral("foot"), QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.kde.konsole"),
    };
}

QStringList Settings::localTitlePatternsFor(const QString& hostName, const QString& loginName)
{
    // Only the part before the first dot is kept, so a title matches whether it shows the short or
    // the full host name.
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

// The title patterns depend on this machine and its user, so they are filled in here at run time.
Settings Settings::defaultsFor(const LocalSystem& local)
{
    Settings s;
    s.localTitlePatterns = localTitlePatternsFor(local.hostName(), local.loginName);
    return s;
}

// With "keepHours": "72" the text does not convert to an int, so the default stays and "keepHours"
// goes into the rejected list. With "keepHours": null the default stays too, but nothing is
// listed.
Settings Settings::fromJson(const QJsonObject& o, const Settings& defaults, QStringList* rejected)
{
    Settings s = defaults;
    using Problem = std::optional<SettingsRules::Problem>;
    // The key's value when it converts and does no harm; otherwise the default stays and the
    // key is named. A missing or null key is no value at all.
    auto take = [&](QLatin1String key, auto& field, auto convert, auto rule) {
        const QJsonValue value = o.value(key);
        if (value.isUndefined() || value.isNull())
            return;
        auto converted = convert(value);
        // A rule gives a problem or nothing, so an empty result means the value may be used. The
        // rule runs only after a successful conversion, as it needs the converted value.
        if (converted && !Problem(rule(*converted))) {
            field = std::move(*converted);
            return;
        }
        // The check keeps a key from being listed twice when the caller passes a list that already
        // holds it.
        if (rejected && !rejected->contains(key))
            rejected->append(key);
    };
    // For keys where the right type is enough: it never reports a problem.
    auto anyValue = [](const auto&) { return Problem(); };
    // Binds a range into a one-argument rule that take() can call. It accepts qint64, so the same
    // helper serves the int hours and the 64-bit byte count.
    auto range = [](SettingsRules::Range r) { return [r](qint64 v) { return SettingsRules::inRange(r, v); }; };
    using namespace Json;
    take(QLatin1String("hotkeyPaste"), s.hotkeyPaste, toString, anyValue);
    take(QLatin1String("hotkeyPanel"), s.hotkeyPanel, toString, anyValue);
    take(QLatin1String("maxLongSide"), s.maxLongSide, toInt, anyValue);
    take(QLatin1String("maxShotBytes"), s.maxShotBytes, toInt64, anyValue);
    take(QLatin1String("dailyLimit"), s.dailyLimit, toInt, anyValue);
    take(QLatin1String("keepHours"), s.keepHours, toInt, range(SettingsRules::storedKeepHours));
    take(QLatin1String("maxDirBytes"), s.maxDirBytes, toInt64, range(SettingsRules::storedDirBytes));
    take(QLatin1String("pasteMode"), s.pasteMode, toPasteMode, anyValue);
    take(QLatin1String("tokenFormat"), s.tokenFormat, toString, SettingsRules::storedToken);
    // The stored key and the field have different names; toJson() writes the field under this same
    // key.
    take(QLatin1String("terminalBundleIDs"), s.terminalClasses, toStringList, anyValue);
    take(QLatin1String("localTitlePatterns"), s.localTitlePatterns, toStringList, anyValue);
    // resetSeqOnClear is deliberately not read: clearing shots never resets the numbering.
    take(QLatin1String("saveWhenNoServer"), s.saveWhenNoServer, toBool, anyValue);
    take(QLatin1String("launchAtLogin"), s.launchAtLogin, toBool, anyValue);
    take(QLatin1String("keepAliveAgent"), s.keepAliveAgent, toBool, anyValue);
    take(QLatin1String("defaultServerID"), s.defaultServerID, toUuid, anyValue);
    take(QLatin1String("defaultRemoteDir"), s.defaultRemoteDir, toString, anyValue);
    take(QLatin1String("onboardingDone"), s.onboardingDone, toBool, anyValue);
    take(QLatin1String("launchDecided"), s.launchDecided, toBool, anyValue);
    take(QLatin1String("keepAliveStamp"), s.keepAliveStamp, toString, anyValue);
    return s;
}

// resetSeqOnClear is written here but not read by fromJson(), so after a load it has the default's
// value whatever the file holds.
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
        {QStringLiteral("terminalBundleIDs"), QJsonArray::fromStringList(terminalClasses)},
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
    // Left out when no server is chosen; fromJson() treats the missing key as no value and does
    // not reject it.
    if (defaultServerID)
        o.insert(QStringLiteral("defaultServerID"), Json::uuidText(*defaultServerID));
    return o;
}

Settings Settings::load(const Store& store, const Settings& defaults)
{
    const QString path = store.layout().settingsFile();
    const std::optional<QJsonObject> object = store.readObject(path);
    // Without a readable object there are no single keys to judge, so the defaults are returned
    // whole.
    if (!object)
        return defaults;
    QStringList rejected;
    const Settings settings = fromJson(*object, defaults, &rejected);
    // Logged here and not in fromJson(), which leaves the conversion free of side effects beyond
    // the caller's list. The line names the file and the key but not the refused value.
    for (const QString& key : std::as_const(rejected))
        Log::write(QStringLiteral("%1 里 %2 的值不能用，用默认值").arg(QFileInfo(path).fileName(), key));
    return settings;
}
