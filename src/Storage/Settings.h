#pragma once

#include "Storage/PasteMode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class Store;

// Everything the user can set, plus a few flags the program keeps for itself; the whole of
// settings.json. A plain value: equality tells whether anything changed.
struct Settings {
    // Ranges of the settings page. keepHours and maxDirBytes are clamped into them when read,
    // because a tiny value would make the next purge delete every shot here and on every server.
    static constexpr int minKeepHours = 1;
    static constexpr int maxKeepHours = 720;
    static constexpr qint64 minDirBytes = 50'000'000;
    static constexpr qint64 maxDirBytesLimit = 2'000'000'000;

    QString hotkeyPaste = QStringLiteral("⌥⌘3");
    QString hotkeyPanel = QStringLiteral("⌥⌘4");
    int maxLongSide = 2560;           // 0 or less: no scaling
    qint64 maxShotBytes = 5'000'000;
    int dailyLimit = 500;
    int keepHours = 24;
    qint64 maxDirBytes = 200'000'000;
    PasteMode pasteMode = PasteMode::type;
    QString tokenFormat = QStringLiteral("截图%d: %s ");
    // WM_CLASS class strings of the windows in which the paste hotkey works.
    QStringList terminalBundleIDs = defaultTerminalClasses();
    // Regular expressions; a match in the front window's title means a local terminal.
    QStringList localTitlePatterns = defaultLocalTitlePatterns();
    bool resetSeqOnClear = false;     // never read, always written as false
    bool saveWhenNoServer = true;
    bool launchAtLogin = true;
    bool keepAliveAgent = false;
    std::optional<QUuid> defaultServerID;
    QString defaultRemoteDir = QStringLiteral("~/yendar");
    bool onboardingDone = false;
    bool launchDecided = false;
    QString keepAliveStamp;

    bool operator==(const Settings&) const = default;

    // Tolerant: a missing, null or mistyped key keeps its default.
    static Settings fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // settings.json from the store's directory, by the store's reading convention.
    static Settings load(const Store& store);
    static QString fileName() { return QStringLiteral("settings.json"); }

    static QStringList defaultTerminalClasses();
    // "^✳", "@" + this machine's short host name as a whole word, the login name + "@"
    // (names regex-escaped).
    static QStringList defaultLocalTitlePatterns();
    static QStringList localTitlePatternsFor(const QString& hostName, const QString& loginName);
};
