#pragma once

#include <QDBusConnection>
#include <QString>

// Our KWin script (resources/kwin-front-window.js), which reports the active window's class,
// caption and process id to ReportedFrontWindow at the bus name it is given. It is written
// into a folder of ours (KWin loads scripts from files), loaded through KWin's Scripting
// interface and started; unloaded again at the end.
class KWinScript {
public:
    static constexpr const char* pluginName = "yendar-front-window";

    KWinScript(QDBusConnection bus, QString directory);
    ~KWinScript();
    KWinScript(const KWinScript&) = delete;
    KWinScript& operator=(const KWinScript&) = delete;

    // Loads the script so that it reports to `receiver` (our unique bus name or a name we
    // own); false when the name does not read as a bus name, the file cannot be written or
    // KWin refuses.
    bool load(const QString& receiver);
    void unload();

    // The script's text for that receiver; nothing when it is no bus name.
    static std::optional<QString> text(const QString& receiver);

private:
    QDBusConnection bus_;
    QString directory_;
    bool loaded_ = false;
};
