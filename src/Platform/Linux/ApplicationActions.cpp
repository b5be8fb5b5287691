/*
 * Turns D-Bus calls to activate the program, run an action or open files into signals, or into
 * error replies. The first two go through answer(), which asks the bus for the caller's user id
 * without blocking; decide() then picks an outcome from plain values, and reply() sends the answer
 * and emits the signal. Open skips the lookup, because it is refused whoever calls.
 */
#include "Platform/Linux/ApplicationActions.h"

#include "Platform/Linux/SessionBusInstances.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

// The adaptor is a child of `instances`, which exports it along with that object and deletes it.
ApplicationActions::ApplicationActions(SessionBusInstances& instances, uint ownUid)
    : QDBusAbstractAdaptor(&instances), bus_(instances.connection()), ownUid_(ownUid)
{
}

// The order of the checks decides which error a caller sees: the user comes before the action's
// name, and the name before its parameters. "paste" with one parameter gives parameterNotTaken,
// but an unknown name with one gives unknownAction.
ApplicationActions::Outcome ApplicationActions::decide(Method method, const QString& action, qsizetype parameters,
                                                       std::optional<uint> senderUid, uint ownUid)
{
    if (method == Method::open)
        return Outcome::openNotSupported;
    if (!SessionBusInstances::accepts(senderUid, ownUid))
        return Outcome::notOurUser;
    if (method == Method::activate)
        return Outcome::showPanel;
    Outcome outcome;
    if (action == QLatin1String("paste"))
        outcome = Outcome::paste;
    else if (action == QLatin1String("toggle-panel"))
        outcome = Outcome::togglePanel;
    else
        return Outcome::unknownAction;
    return parameters == 0 ? outcome : Outcome::parameterNotTaken;
}

void ApplicationActions::Activate(const QVariantMap&, const QDBusMessage& message)
{
    answer(message, Method::activate, QString(), 0);
}

void ApplicationActions::ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap&,
                                        const QDBusMessage& message)
{
    answer(message, Method::activateAction, action, parameter.size());
}

void ApplicationActions::Open(const QStringList&, const QVariantMap&, const QDBusMessage& message)
{
    message.setDelayedReply(true);
    reply(message, decide(Method::open, QString(), 0, std::nullopt, ownUid_));
}

void ApplicationActions::answer(const QDBusMessage& message, Method method, const QString& action, qsizetype parameters)
{
    // Keeps Qt from sending its own empty reply when the slot returns, before the user id is
    // known. From here on, every path must end in reply(), or the caller waits until its timeout.
    message.setDelayedReply(true);
    // Without a bus daemon or a sender name there is nobody to ask about, so the decision is made
    // at once with no user id.
    if (!bus_.interface() || message.service().isEmpty()) {
        reply(message, decide(method, action, parameters, std::nullopt, ownUid_));
        return;
    }
    const QDBusPendingCall call = bus_.interface()->asyncCall(QStringLiteral("GetConnectionUnixUser"), message.service());
    // As a child of the adaptor, the watcher goes with it, so the lambda never runs on a destroyed
    // object.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    // The message is captured by value, because the slot's reference is gone by the time the bus
    // answers.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, message, method, action, parameters](QDBusPendingCallWatcher* done) {
                // The watcher is still emitting its signal here, so it can't be deleted directly.
                done->deleteLater();
                const QDBusPendingReply<uint> uid = *done;
                // A failed lookup, for instance when the caller has already left the bus, counts
                // as no user id rather than as some default number.
                reply(message, decide(method, action, parameters,
                                      uid.isValid() ? std::optional<uint>(uid.value()) : std::nullopt, ownUid_));
            });
}

void ApplicationActions::reply(const QDBusMessage& message, Outcome outcome)
{
    // The answer goes out before the action runs, so that a caller waiting for it is not held
    // up by what the action does.
    const auto refuse = [&](QDBusError::ErrorType type, const QString& text) {
        bus_.send(message.createErrorReply(type, text));
    };
    switch (outcome) {
    case Outcome::showPanel:
        bus_.send(message.createReply());
        Q_EMIT activateRequested();
        return;
    case Outcome::paste:
        bus_.send(message.createReply());
        Q_EMIT pasteRequested();
        return;
    case Outcome::togglePanel:
        bus_.send(message.createReply());
        Q_EMIT togglePanelRequested();
        return;
    case Outcome::notOurUser:
        refuse(QDBusError::AccessDenied, QStringLiteral("Yendar 只听本用户的请求"));
        return;
    case Outcome::unknownAction:
        refuse(QDBusError::InvalidArgs, QStringLiteral("Yendar 没有这个动作，可用的是 paste、toggle-panel"));
        return;
    case Outcome::parameterNotTaken:
        refuse(QDBusError::InvalidArgs, QStringLiteral("这个动作不带参数"));
        return;
    case Outcome::openNotSupported:
        refuse(QDBusError::NotSupported, QStringLiteral("Yendar 不打开文件"));
        return;
    }
}
