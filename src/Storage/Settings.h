#pragma once

#include "Core/HotkeySpec.h"
#include "Storage/PasteMode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class Store;
struct LocalSystem;

// Everything the user can set, plus a few flags the program keeps for itself; the whole of
// settings.json. A plain value: equality tells whether anything changed.
struct Settings {
    QString hotkeyPaste = HotkeySpec::defaultPaste.toString();
    QString hotkeyPanel = HotkeySpec::defaultPanel.toString();
    int maxLongSide = 2560;           // 0 or less: no scaling
    qint64 maxShotBytes = 5'000'000;
    int dailyLimit = 500;
    int keepHours = 24;
    qint64 maxDirBytes = 200'000'000;
    PasteMode pasteMode = PasteMode::type;
    QString tokenFormat = QStringLiteral("截图%d: %s ");
    // WM_CLASS class strings of the windows in which the paste hotkey works.
    QStringList terminalClasses = defaultTerminalClasses();
    // Regular expressions; a match in the front window's title means a local terminal. The
    // default names this machine and its user, so it comes from defaultsFor().
    QStringList localTitlePatterns;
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

    // The settings a fresh settings.json holds on this machine: the members' initial values and
    // the local title patterns of its host and login names.
    static Settings defaultsFor(const LocalSystem& local);

    // Tolerant: a missing or null key keeps its value in `defaults`, and so does a value of the
    // wrong type or one that would do harm (SettingsRules: a token with a control character,
    // a retention that would delete every shot); the keys of those go into `rejected`. Every
    // other value is taken as it is, also one the settings window does not offer.
    static Settings fromJson(const QJsonObject& object, const Settings& defaults, QStringList* rejected = nullptr);
    QJsonObject toJson() const;

    // The settings file of the store's layout, by the store's reading convention (`defaults`
    // when there is none); one log line for each value that was not taken.
    static Settings load(const Store& store, const Settings& defaults);

    static QStringList defaultTerminalClasses();
    // "^✳", "@" + the machine's short host name as a whole word, the login name + "@"
    // (names regex-escaped).
    static QStringList localTitlePatternsFor(const QString& hostName, const QString& loginName);
};
