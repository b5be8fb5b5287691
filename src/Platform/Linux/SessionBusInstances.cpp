/*
 * Lets the instances of one group find and message each other over the session bus: each registers
 * a name ending in its pid, lists the names sharing its prefix, and broadcasts requests as D-Bus
 * signals. A received signal is acted on only after an asynchronous question to the bus about the
 * sender's uid. The number of open questions and the list of held Sync calls join the two ends:
 * the poster blocks on Sync, and the receiver replies only when no question is open.
 */
#include "Platform/Linux/SessionBusInstances.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

#include <utility>

#include <unistd.h>

SessionBusInstances::SessionBusInstances(QDBusConnection bus, qint64 pid, QString scope, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), pid_(pid >= 0 ? pid : qint64(::getpid())), scope_(std::move(scope))
{
}

// A bus name element may not begin with a digit, so the pid follows a "p": pid 42 gives
// com.yendar.app.instance.p42, and with scope t1 com.yendar.app.folder.t1.p42.
QString SessionBusInstances::namePrefix() const
{
    return scope_.isEmpty() ? QStringLiteral("com.yendar.app.instance.p")
                            : QStringLiteral("com.yendar.app.folder.") + scope_ + QStringLiteral(".p");
}

QString SessionBusInstances::objectPath() const
{
    const QString base = QStringLiteral("/com/yendar/app");
    return scope_.isEmpty() ? base : base + QLatin1Char('/') + scope_;
}

QString SessionBusInstances::applicationName() const
{
    const QString base = QStringLiteral("com.yendar.app");
    return scope_.isEmpty() ? base : base + QLatin1Char('.') + scope_;
}

bool SessionBusInstances::exportObject()
{
    // Both claims come through here; the flag keeps the second from registering a path already
    // taken by the first, which Qt would refuse. A failed attempt is made again on the next call.
    if (!exported_)
        exported_ = bus_.registerObject(objectPath(), this,
                                        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAdaptors);
    return exported_;
}

bool SessionBusInstances::claim()
{
    if (!bus_.isConnected())
        return false;
    // Comes before the name is registered, so an instance that finds the name can already reach
    // Sync.
    exportObject();
    return bus_.registerService(namePrefix() + QString::number(pid_));
}

bool SessionBusInstances::claimApplicationName()
{
    if (!bus_.isConnected() || !exportObject())
        return false;
    if (!ownsApplicationName_)
        ownsApplicationName_ = bus_.registerService(applicationName());
    return ownsApplicationName_;
}

QStringList SessionBusInstances::others() const
{
    QStringList result;
    if (!bus_.isConnected() || !bus_.interface())
        return result;
    const QDBusReply<QStringList> names = bus_.interface()->registeredServiceNames();
    // A failed listing looks the same to the caller as having no other instance.
    if (!names.isValid())
        return result;
    const QString prefix = namePrefix();
    const QString own = prefix + QString::number(pid_);
    for (const QString& name : names.value())
        if (name.startsWith(prefix) && name != own)
            result << name;
    return result;
}

QString SessionBusInstances::signalName(Message message)
{
    return message == Message::showMainWindow ? QStringLiteral("ShowMainWindow") : QStringLiteral("Handoff");
}

bool SessionBusInstances::post(Message message)
{
    if (!bus_.isConnected())
        return false;
    // The signal has no destination, so it goes to every listener on this path.
    const QDBusMessage signal = QDBusMessage::createSignal(objectPath(),
                                                           QString::fromLatin1(interfaceName), signalName(message));
    if (!bus_.send(signal))
        return false;
    // The bus keeps one sender's messages in order, so a receiver reads the signal before this
    // Sync.
    for (const QString& name : others()) {
        const QDBusMessage sync = QDBusMessage::createMethodCall(name, objectPath(),
                                                                 QString::fromLatin1(interfaceName),
                                                                 QStringLiteral("Sync"));
        // The reply is not examined: an instance that stays silent costs its second, three of them
        // up to three seconds, and the result is still true.
        bus_.call(sync, QDBus::Block, 1000);
    }
    // At least one round trip to the bus itself, also when nobody listens.
    if (bus_.interface())
        bus_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return true;
}

bool SessionBusInstances::listen()
{
    if (!bus_.isConnected())
        return false;
    const QString path = objectPath();
    const QString interface = QString::fromLatin1(interfaceName);
    // The empty service name accepts any sender; the uid check follows on receipt.
    const bool show = bus_.connect(QString(), path, interface, signalName(Message::showMainWindow), this,
                                   SLOT(onShowMainWindow(QDBusMessage)));
    const bool handoff = bus_.connect(QString(), path, interface, signalName(Message::handoff), this,
                                      SLOT(onHandoff(QDBusMessage)));
    return show && handoff;
}

bool SessionBusInstances::accepts(std::optional<uint> senderUid, uint ourUid)
{
    return senderUid.has_value() && *senderUid == ourUid;
}

void SessionBusInstances::checkSender(const QDBusMessage& message, Message kind)
{
    if (!bus_.interface() || message.service().isEmpty())
        return;
    // Counted before the handler returns, so a Sync read next is held.
    ++checking_;
    const QDBusPendingCall call = bus_.interface()->asyncCall(QStringLiteral("GetConnectionUnixUser"), message.service());
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, kind](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        --checking_;
        // An error reply becomes nullopt, which accepts() refuses.
        if (accepts(reply.isValid() ? std::optional<uint>(reply.value()) : std::nullopt, uint(::getuid())))
            Q_EMIT kind == Message::showMainWindow ? showMainWindowRequested() : handoffRequested();
        // Runs after a refusal too, or the waiting poster would run into its timeout.
        answerSyncs();
    });
}

void SessionBusInstances::Sync(const QDBusMessage& message)
{
    // Without this Qt would reply as soon as the slot returns, before the sender is known.
    message.setDelayedReply(true);
    syncs_ << message;
    answerSyncs();
}

void SessionBusInstances::answerSyncs()
{
    // With two questions open, the first answer leaves the count at 1 and returns here; the second
    // brings it to 0 and releases every held Sync.
    if (checking_ > 0)
        return;
    for (const QDBusMessage& sync : std::exchange(syncs_, {}))
        bus_.send(sync.createReply());
}

void SessionBusInstances::onShowMainWindow(const QDBusMessage& message)
{
    checkSender(message, Message::showMainWindow);
}

void SessionBusInstances::onHandoff(const QDBusMessage& message)
{
    checkSender(message, Message::handoff);
}
