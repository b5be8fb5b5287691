/*
 * Runs the portal's handshake for a keyboard session as a chain of D-Bus requests, then sends key
 * events over the session it got. open() starts the chain; onResponse() takes each answer and, by
 * step_, sends the next request, until Start is granted and opened() is emitted. A refusal or a
 * failed call goes through finish(), which ends what exists before telling the listener.
 * requestPath_ names the one request listened to, and sessionPath_ is non-empty while there is a
 * session to close.
 */
#include "Platform/Linux/Wayland/RemoteDesktopPortal.h"

#include "Platform/Linux/Wayland/PortalBus.h"
#include "Platform/Linux/Wayland/SessionFacts.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace {

const QString service = PortalBus::service();
const QString objectPath = PortalBus::desktopPath();
const QString remoteDesktop = QLatin1String(SessionFacts::remoteDesktopPortal);
const QString requestInterface = PortalBus::requestInterface();
const QString sessionInterface = PortalBus::sessionInterface();
const QString sessionPrefix = objectPath + QStringLiteral("/session/");

constexpr uint keyboardDevice = 1;
// The portal answers a Request: 0 granted, 1 the user cancelled, 2 anything else.
constexpr uint granted = 0;
constexpr uint cancelled = 1;
// Closing at quit waits no longer than this.
constexpr int closeTimeoutMs = 1000;

} // namespace

RemoteDesktopPortal::RemoteDesktopPortal(const QDBusConnection& bus, QObject* parent)
    : RemoteDesktopSession(parent), bus_(bus)
{
}

RemoteDesktopPortal::~RemoteDesktopPortal()
{
    end(true);
}

void RemoteDesktopPortal::open()
{
    if (step_ != Step::idle)
        return;
    step_ = Step::creating;
    // tokens_ is never reset, so a new request does not share a path with an old one: the first
    // open() uses yendar_s1 and yendar_r1, its later requests yendar_r2 and yendar_r3, and a
    // second open() then starts at 4.
    const QString token = QStringLiteral("yendar_s%1").arg(++tokens_);
    request(QStringLiteral("CreateSession"),
            {QVariantMap{{QStringLiteral("handle_token"), QStringLiteral("yendar_r%1").arg(tokens_)},
                         {QStringLiteral("session_handle_token"), token}}},
            QStringLiteral("yendar_r%1").arg(tokens_));
}

void RemoteDesktopPortal::request(const QString& method, QVariantList arguments, const QString& token)
{
    // The Response may come before the call's reply, so the path it comes on is listened to
    // first: the portal builds it from our bus name and the token.
    listen(PortalBus::requestPath(bus_, token));

    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, remoteDesktop, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The step is remembered because the Response may overtake this reply: once it has moved step_
    // on, the old call's path or error must not touch the request now under way.
    const Step step = step_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step] {
        watcher->deleteLater();
        if (step_ != step)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError())
            return finish(Outcome::failed);
        // An older portal names its own path.
        if (reply.value().path() != requestPath_)
            listen(reply.value().path());
    });
}

void RemoteDesktopPortal::listen(const QString& requestPath)
{
    // One request is listened to at a time, so the old path is dropped first, also when the portal
    // names another path for the same request.
    stopListening();
    requestPath_ = requestPath;
    bus_.connect(service, requestPath_, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void RemoteDesktopPortal::stopListening()
{
    if (requestPath_.isEmpty())
        return;
    bus_.disconnect(service, requestPath_, requestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    requestPath_.clear();
}

void RemoteDesktopPortal::onResponse(uint code, const QVariantMap& results)
{
    stopListening();
    if (code == cancelled)
        return finish(Outcome::refused);
    if (code != granted)
        return finish(Outcome::failed);
    switch (step_) {
    case Step::idle:
    case Step::started:
        return;
    case Step::creating: {
        const QString session = results.value(QStringLiteral("session_handle")).toString();
        // A missing handle reads as an empty string and fails this test too; sessionPath_ is still
        // empty then, so end() sends no Close.
        if (!session.startsWith(sessionPrefix))
            return finish(Outcome::failed);
        sessionPath_ = session;
        bus_.connect(service, sessionPath_, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
        step_ = Step::selecting;
        const QString token = QStringLiteral("yendar_r%1").arg(++tokens_);
        return request(QStringLiteral("SelectDevices"),
                       {QVariant::fromValue(QDBusObjectPath(sessionPath_)),
                        QVariantMap{{QStringLiteral("handle_token"), token},
                                    {QStringLiteral("types"), QVariant::fromValue(keyboardDevice)}}},
                       token);
    }
    case Step::selecting: {
        step_ = Step::starting;
        const QString token = QStringLiteral("yendar_r%1").arg(++tokens_);
        // No parent window: the program's windows live on XWayland, which the portal cannot name.
        return request(QStringLiteral("Start"),
                       {QVariant::fromValue(QDBusObjectPath(sessionPath_)), QString(),
                        QVariantMap{{QStringLiteral("handle_token"), token}}},
                       token);
    }
    case Step::starting:
        // devices is a bit mask: 3 & 1 is 1 and goes on, while 2 & 1, or a missing entry read as
        // 0, gives 0 and counts as a refusal although the code was granted.
        if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice))
            return finish(Outcome::refused);
        step_ = Step::started;
        Q_EMIT opened(Outcome::started);
        return;
    }
}

void RemoteDesktopPortal::finish(Outcome outcome)
{
    // Closed first, so step_ is idle when the signal goes out and a listener may call open() from
    // its handler.
    close();
    Q_EMIT opened(outcome);
}

void RemoteDesktopPortal::onSessionClosed()
{
    const bool wasStarted = step_ == Step::started;
    bus_.disconnect(service, sessionPath_, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    sessionPath_.clear();
    stopListening();
    // Idle before either signal, so a handler may open again. A started session ends with
    // closed(); one still being set up answers the pending open() with failed.
    const Step before = std::exchange(step_, Step::idle);
    if (wasStarted)
        Q_EMIT closed();
    else if (before != Step::idle)
        Q_EMIT opened(Outcome::failed);
}

void RemoteDesktopPortal::pressKeysym(quint32 keysym, bool down)
{
    if (step_ != Step::started)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, remoteDesktop,
                                                       QStringLiteral("NotifyKeyboardKeysym"));
    // QtDBus picks the wire types from the C++ types, so the casts matter: the portal takes a
    // signed keysym and an unsigned state, 1 for pressed and 0 for released.
    call << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariantMap() << int(keysym) << uint(down ? 1 : 0);
    // Sent in order on the one connection; no answer is waited for.
    bus_.send(call);
}

void RemoteDesktopPortal::close()
{
    end(false);
}

void RemoteDesktopPortal::end(bool waitForIt)
{
    stopListening();
    step_ = Step::idle;
    if (sessionPath_.isEmpty())
        return;
    // Disconnected before Close is sent, so an end that we asked for does not come back through
    // onSessionClosed().
    bus_.disconnect(service, sessionPath_, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    const QDBusMessage call = QDBusMessage::createMethodCall(service, sessionPath_, sessionInterface, QStringLiteral("Close"));
    sessionPath_.clear();
    // At quit waited for briefly, so that the session ends before the program's connection does.
    if (waitForIt)
        bus_.call(call, QDBus::Block, closeTimeoutMs);
    else
        bus_.send(call);
}
