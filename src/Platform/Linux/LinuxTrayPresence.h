#pragma once

#include "Platform/TrayPresence.h"

#include <QByteArray>
#include <QDBusConnection>

#include <memory>

class StatusNotifierPresence;
class X11TrayPresence;
class XConnection;

// A tray on a Linux desktop: a StatusNotifierItem host on the session bus, or an XEmbed tray
// on the X display (its own connection, for the root window's messages). Present while either
// is; `changed` when that moves.
class LinuxTrayPresence final : public TrayPresence {
    Q_OBJECT
public:
    // An empty display name means $DISPLAY.
    explicit LinuxTrayPresence(const QDBusConnection& bus, const QByteArray& display = {}, QObject* parent = nullptr);
    ~LinuxTrayPresence() override;

    bool present() const override { return present_; }

private:
    bool either() const;

    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<X11TrayPresence> embedded_;
    std::unique_ptr<StatusNotifierPresence> notifier_;
    bool present_ = false;
};
