#pragma once

#include "Platform/Linux/Wayland/SessionFacts.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Looks at what the session offers, once at start: a wayland-client connection of its own
// lists the globals, the session bus says which compositor names have an owner, the portal's
// interfaces give their versions, SWAYSOCK is tried. Blocking (a few round trips, each call
// with a short time limit): run it off the main thread.
namespace SessionProbe {

constexpr const char* gnomeExtensionUuid = "front-window@yendar.app";

// An empty display means no Wayland session: only the bus is asked.
SessionFacts run(const QByteArray& waylandDisplay, const QString& swaySocket, QDBusConnection bus);

// How long a portal that did not answer in the probe is waited for afterwards.
constexpr int portalLateLimitMs = 120000;
// Asks the portal again for the interfaces' versions, without blocking; `answered` comes once
// on the context's thread with those that answered within `limitMs` (none when none did).
void askPortalLater(QDBusConnection bus, const QStringList& interfaces, int limitMs, QObject* context,
                    std::function<void(const QMap<QString, uint>& versions)> answered);

// The globals of interest that the display offers, by name with their version; nothing when
// it does not open.
std::optional<QMap<QString, uint>> globals(const QByteArray& display);

} // namespace SessionProbe
