/*
 * Keeps one flag, whether a tray host is registered, current from the watcher name's owner
 * changes, its host signals and asynchronous reads of its property. Reads are numbered, and an
 * event that settles the state by itself also raises the number, so an answer asked for earlier
 * cannot overwrite it.
 */
#include "Platform/Linux/StatusNotifierPresence.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <utility>

namespace {

QDBusMessage hostQuestion()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(StatusNotifierPresence::watcherName),
                                                       QLatin1String(StatusNotifierPresence::watcherPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QLatin1String(StatusNotifierPresence::watcherName) << QStringLiteral("IsStatusNotifierHostRegistered");
    return call;
}

bool hostAnswer(const QDBusMessage& reply)
{
    // An error, such as no watcher on the bus, counts as no host.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

StatusNotifierPresence::StatusNotifierPresence(const QDBusConnection& bus, QObject* parent)
    : TrayPresence(parent), bus_(bus)
{
    if (!bus_.isConnected())
        return;
    const QString name = QLatin1String(watcherName);
    names_ = new QDBusServiceWatcher(name, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(names_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    // Drops any answer still on its way, which could otherwise report a host after
                    // the watcher has gone.
                    ++asked_;
                    set(false);
                } else
                    ask();
            });
    // Qt delivers a signal of a well-known name only from the name's current owner.
    for (const auto& [signal, slot] : {std::pair{"StatusNotifierHostRegistered", SLOT(hostRegistered())},
                                       std::pair{"StatusNotifierHostUnregistered", SLOT(hostUnregistered())}})
        bus_.connect(name, QLatin1String(watcherPath), name, QLatin1String(signal), this, slot);
    // Asked only after the subscriptions are in place, so a host that registers meanwhile is not
    // missed.
    ask();
}

void StatusNotifierPresence::hostRegistered()
{
    // If question 3 is open, this makes the number 4 and the answer to 3 is ignored.
    ++asked_;
    set(true);
}

void StatusNotifierPresence::hostUnregistered()
{
    // Another host may still be there.
    ask();
}

void StatusNotifierPresence::ask()
{
    const quint64 number = ++asked_;
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion()), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, number](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (number == asked_)
            set(hostAnswer(done->reply()));
    });
}

void StatusNotifierPresence::set(bool present)
{
    // Repeated answers with the same value emit nothing.
    if (present == present_)
        return;
    present_ = present;
    Q_EMIT changed();
}
