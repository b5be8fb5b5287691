#pragma once

#include "Platform/Linux/Wayland/RemoteDesktopSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QTimer>

// A remote-desktop session straight from mutter's own D-Bus API, which the portal drives
// behind its consent dialog; a headless test cannot answer that dialog, so this stands in for
// the portal's session and the keys go the same way from there.
class MutterRemoteDesktop : public RemoteDesktopSession {
public:
    explicit MutterRemoteDesktop(const QDBusConnection& bus) : bus_(bus) {}
    ~MutterRemoteDesktop() override { close(); }

    void open() override
    {
        const QDBusReply<QDBusObjectPath> created = bus_.call(
            QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service,
                                           QStringLiteral("CreateSession")));
        Outcome outcome = Outcome::failed;
        if (created.isValid()) {
            path_ = created.value().path();
            const QDBusMessage started = bus_.call(session(QStringLiteral("Start")));
            if (started.type() == QDBusMessage::ReplyMessage)
                outcome = Outcome::started;
        }
        // The portal answers later, never within the call.
        QTimer::singleShot(0, this, [this, outcome] { Q_EMIT opened(outcome); });
    }
    void pressKeysym(quint32 keysym, bool down) override
    {
        QDBusMessage key = session(QStringLiteral("NotifyKeyboardKeysym"));
        key << uint(keysym) << down;
        bus_.call(key);
        keys.append({keysym, down});
    }
    void close() override
    {
        if (path_.isEmpty())
            return;
        bus_.call(session(QStringLiteral("Stop")));
        path_.clear();
    }

    // Every key sent, in order.
    QList<std::pair<quint32, bool>> keys;

private:
    static inline const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

    QDBusMessage session(const QString& method) const
    {
        return QDBusMessage::createMethodCall(service, path_, service + QStringLiteral(".Session"), method);
    }

    QDBusConnection bus_;
    QString path_;
};
