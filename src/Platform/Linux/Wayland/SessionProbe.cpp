/*
 * Gathers what a desktop session offers by asking three sources in turn: the Wayland registry, the
 * session bus and the sway socket. run() does this with blocking calls and collects the answers in
 * one SessionFacts, where a question without an answer counts as not offered. Portal interfaces
 * that were too slow are noted apart, and askPortalLater() can ask for them again without
 * blocking, with the same version call and the same reading of the reply.
 */
#include "Platform/Linux/Wayland/SessionProbe.h"

#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

#include <wayland-client.h>

#include <cstring>

namespace SessionProbe {

namespace {

constexpr int callTimeoutMs = 2000;
// The portal starts on demand and serves nothing this probe's choice needs yet: it gets less.
constexpr int portalTimeoutMs = 1000;

const char* const interesting[] = {SessionFacts::extDataControl, SessionFacts::wlrDataControl,
                                   SessionFacts::foreignToplevel, SessionFacts::virtualKeyboard,
                                   SessionFacts::kdeFakeInput};

// libwayland calls this for each global the display announces, during the roundtrip in globals();
// data is the map given to wl_registry_add_listener. A name announced twice keeps the version that
// came last.
void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version)
{
    auto* found = static_cast<QMap<QString, uint>*>(data);
    for (const char* name : interesting) {
        if (std::strcmp(interface, name) == 0)
            found->insert(QString::fromLatin1(name), version);
    }
}
// Does nothing, but has to be there: libwayland calls through the listener table when a global
// goes away, and a null entry would abort the program.
void globalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener registryListener{global, globalRemove};

QDBusMessage versionCall(const QString& interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SessionFacts::portalName),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << QStringLiteral("version");
    return call;
}

// Empty for an error reply and also for a value that is no number, so a missing version is never
// mistaken for version 0.
std::optional<uint> versionOf(const QDBusReply<QDBusVariant>& reply)
{
    if (!reply.isValid())
        return std::nullopt;
    bool ok = false;
    const uint version = reply.value().variant().toUInt(&ok);
    return ok ? std::optional<uint>(version) : std::nullopt;
}

// No answer in time, as against an answer that the interface is not there.
bool late(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

bool extensionActive(QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SessionFacts::shellName), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell.Extensions"),
                                                       QStringLiteral("GetExtensionInfo"));
    call << QString::fromLatin1(gnomeExtensionUuid);
    const QDBusReply<QVariantMap> reply = bus.call(call, QDBus::Block, callTimeoutMs);
    // The Shell's ExtensionState: 1 is ENABLED (running).
    return reply.isValid() && reply.value().value(QStringLiteral("state")).toDouble() == 1.0;
}

int shellMajorVersion(QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SessionFacts::shellName), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(SessionFacts::shellName) << QStringLiteral("ShellVersion");
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid())
        return 0;
    // "43.9", "45.beta": the number before the first dot.
    const QString version = reply.value().variant().toString();
    bool ok = false;
    // "43.9" gives 43 and "45.beta" gives 45; text without a leading number, or a number outside 1
    // to 999, gives 0, the same as no answer.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok && major > 0 && major < 1000 ? major : 0;
}

} // namespace

std::optional<QMap<QString, uint>> globals(const QByteArray& display)
{
    wl_display* connection = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (connection == nullptr)
        return std::nullopt;
    QMap<QString, uint> found;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &found);
    // One roundtrip is enough: the compositor announces its globals on the registry request,
    // before it answers the sync that the roundtrip waits for, so found is filled when this
    // returns.
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    if (!answered)
        return std::nullopt;
    return found;
}

SessionFacts run(const QByteArray& waylandDisplay, const QString& swaySocket, QDBusConnection bus)
{
    SessionFacts facts;
    if (!waylandDisplay.isEmpty()) {
        if (const auto offered = globals(waylandDisplay)) {
            facts.wayland = true;
            facts.globals = *offered;
        }
    }
    if (bus.isConnected()) {
        for (const char* name : {SessionFacts::kwinName, SessionFacts::shellName, SessionFacts::mutterName,
                                 SessionFacts::portalName}) {
            const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QString::fromLatin1(name));
            facts.busNames.insert(QString::fromLatin1(name), owned.isValid() && owned.value());
        }
        // The portal starts on demand: asking for a version starts it.
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        // A portal that is not running but can be started is asked too; with neither, no call is
        // made and nothing is noted as late.
        if (facts.hasName(QLatin1String(SessionFacts::portalName)) ||
            (activatable.isValid() && activatable.value().contains(QLatin1String(SessionFacts::portalName)))) {
            for (const char* interface : {SessionFacts::globalShortcutsPortal, SessionFacts::remoteDesktopPortal}) {
                // There are three endings: a version is stored, a timeout goes into portalLate,
                // and another error, such as an unknown interface, is not recorded. With two
                // interfaces the wait is at most about 2 × 1000 ms.
                const QDBusReply<QDBusVariant> reply = bus.call(versionCall(QString::fromLatin1(interface)), QDBus::Block, portalTimeoutMs);
                if (const auto version = versionOf(reply))
                    facts.portalVersions.insert(QString::fromLatin1(interface), *version);
                else if (late(reply.error()))
                    facts.portalLate << QString::fromLatin1(interface);
            }
        }
        // Asked only when the Shell owns its name; each of the two calls may take up to 2000 ms,
        // so a silent Shell costs about 4 seconds.
        if (facts.hasName(QLatin1String(SessionFacts::shellName))) {
            facts.gnomeExtensionActive = extensionActive(bus);
            facts.gnomeShellMajor = shellMajorVersion(bus);
        }
    }
    // Without a Wayland connection the socket is not tried at all.
    facts.swayIpc = facts.wayland && SwayIpcFrontWindow::answers(swaySocket);
    return facts;
}

// The watchers become children of context, so call this on context's thread; if context is
// destroyed first, answered does not come. The calls all start at once, so limitMs bounds the
// whole wait and does not add up per interface.
void askPortalLater(QDBusConnection bus, const QStringList& interfaces, int limitMs, QObject* context,
                    std::function<void(const QMap<QString, uint>& versions)> answered)
{
    struct Asked {
        QMap<QString, uint> versions;
        qsizetype waiting = 0;
        std::function<void(const QMap<QString, uint>&)> answered;
    };
    auto asked = std::make_shared<Asked>();
    asked->waiting = interfaces.size();
    asked->answered = std::move(answered);
    if (interfaces.isEmpty()) {
        // Queued, so that answered does not run inside this call, just as with the replies below.
        QMetaObject::invokeMethod(context, [asked] { asked->answered(asked->versions); }, Qt::QueuedConnection);
        return;
    }
    for (const QString& interface : interfaces) {
        auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(versionCall(interface), limitMs), context);
        QObject::connect(watch, &QDBusPendingCallWatcher::finished, context, [asked, interface](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusReply<QDBusVariant> reply = *done;
            if (const auto version = versionOf(reply))
                asked->versions.insert(interface, *version);
            // An error or a timeout counts down too, without adding a version: with two interfaces
            // waiting goes 2, 1, 0, and the last reply hands over the map.
            if (--asked->waiting == 0)
                asked->answered(asked->versions);
        });
    }
}

} // namespace SessionProbe
