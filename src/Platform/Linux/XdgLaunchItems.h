#pragma once

#include "Platform/LaunchItems.h"

#include <QString>

class CommandRunner;

// The launch items of a Linux desktop. The login item is the XDG autostart entry
// <config>/autostart/com.yendar.app.desktop; the keep-alive agent is the systemd user unit
// <config>/systemd/user/com.yendar.app.keepalive.service, driven with `systemctl --user`.
// Unregistering the agent disables it and removes its file without stopping a running
// instance, so that the caller (which may be that instance) is never killed by it.
class XdgLaunchItems : public LaunchItems {
public:
    // What the items are made of, from the environment main read.
    struct Setup {
        // $XDG_CONFIG_HOME, else ~/.config.
        QString config;
        // The executable the items start.
        QString program;
        // DISPLAY and XAUTHORITY (empty: not set), which an ordinary instance started from the
        // agent takes along.
        QString display = {};
        QString xauthority = {};
    };

    XdgLaunchItems(CommandRunner& runner, Setup setup);

    State loginItemState() override;
    std::optional<QString> registerLoginItem() override;
    std::optional<QString> unregisterLoginItem() override;
    State agentState() override;
    std::optional<QString> registerAgent() override;
    std::optional<QString> unregisterAgent() override;
    std::optional<QString> startOrdinaryInstance() override;

    QString autostartPath() const;
    QString unitPath() const;

    // Writes the program's application entry (LaunchItemTexts::applicationEntry) into
    // <dataHome>/applications, unless it is there already as it would be written; nothing on
    // success, else the reason. `written` (when given) tells whether the file was written now.
    static std::optional<QString> installApplicationEntry(const QString& dataHome, const QString& program,
                                                          bool* written = nullptr);
    static QString applicationEntryPath(const QString& dataHome);

    // The running program's executable (links resolved); empty when it cannot be read.
    static QString runningProgram();

    static constexpr double commandTimeout = 20;

private:
    // Nothing on success, else "<what>：<reason>".
    std::optional<QString> systemctl(const QStringList& arguments, const QString& what);

    CommandRunner& runner_;
    Setup setup_;
};
