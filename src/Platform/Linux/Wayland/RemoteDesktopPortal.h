#pragma once

#include "Platform/Linux/Wayland/RemoteDesktopSession.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

// The session of the xdg-desktop-portal RemoteDesktop interface, keyboard only:
// CreateSession, SelectDevices and Start, each answered later by its Request's Response
// signal, taken only from the portal's own bus name; Start shows the desktop's consent dialog.
// Portals before restore tokens ask again for each session, so a started one is kept until
// close(), which the destructor also does.
class RemoteDesktopPortal : public RemoteDesktopSession {
    Q_OBJECT
public:
    explicit RemoteDesktopPortal(const QDBusConnection& bus, QObject* parent = nullptr);
    ~RemoteDesktopPortal() override;

    void open() override;
    void pressKeysym(quint32 keysym, bool down) override;
    void close() override;

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results);
    void onSessionClosed();

private:
    enum class Step { idle, creating, selecting, starting, started };

    // Calls a portal method that answers through a Request; the answer reaches onResponse.
    void request(const QString& method, QVariantList arguments, const QString& token);
    void listen(const QString& requestPath);
    void stopListening();
    void finish(Outcome outcome);
    // Ends the session; waitForIt at quit only.
    void end(bool waitForIt);

    QDBusConnection bus_;
    Step step_ = Step::idle;
    QString requestPath_;
    QString sessionPath_;
    quint32 tokens_ = 0;
};
