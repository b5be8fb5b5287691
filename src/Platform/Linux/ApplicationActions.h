#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class SessionBusInstances;

// The program's actions for the desktop: org.freedesktop.Application on the running instance's
// path, so that a desktop key bound to `gapplication action com.yendar.app paste` reaches it.
// Activate shows the panel; ActivateAction runs "paste" or "toggle-panel" (neither takes a
// parameter); Open is refused, there are no files to open. Any process on the bus can call,
// so a call is acted on only when the bus says its sender runs as our uid; everything else is
// answered with an error and nothing is done. Served by the instances' object, whose name
// claim makes it reachable. Main thread.
class ApplicationActions : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static constexpr const char* interfaceName = "org.freedesktop.Application";

    enum class Method { activate, activateAction, open };
    enum class Outcome {
        showPanel,
        paste,
        togglePanel,
        notOurUser,
        unknownAction,
        parameterNotTaken,
        openNotSupported,
    };

    // ownUid: the uid whose calls count (the process's own in the program).
    ApplicationActions(SessionBusInstances& instances, uint ownUid);

    // The rule for one call: the method, the action's name and how many parameters came with
    // it, against the sender's uid as the bus reports it (none: unknown) and ours.
    static Outcome decide(Method method, const QString& action, qsizetype parameters, std::optional<uint> senderUid,
                          uint ownUid);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData, const QDBusMessage& message);
    void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platformData,
                        const QDBusMessage& message);
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message);

Q_SIGNALS:
    void activateRequested();
    void pasteRequested();
    void togglePanelRequested();

private:
    // Asks the bus for the sender's uid without blocking (a blocking call from inside the
    // bus's own delivery stalls), then answers the call and acts on it.
    void answer(const QDBusMessage& message, Method method, const QString& action, qsizetype parameters);
    void reply(const QDBusMessage& message, Outcome outcome);

    QDBusConnection bus_;
    uint ownUid_;
};
