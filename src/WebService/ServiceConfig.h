#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Values fixed when the program is built: the configure step writes the CMake cache values
// YENDAR_SERVICE_URL and YENDAR_UPDATE_PUBLIC_KEY into the bundle's bundle.json ("service",
// "updateKey"), which is as protected as the program beside it. Never read from settings,
// replies or the environment.
namespace ServiceConfig {

// The address a build without one uses: no service exists behind it.
inline constexpr const char* placeholderAddress = "https://yendar.invalid/";

// The maker's web service, from the running program's bundle.
QString serviceAddress();
// Base64 of the raw Ed25519 public key that signs update bundles, from the running program's
// bundle; empty when it has none or does not run from its bundle (then no update is ever
// installed).
QByteArray updatePublicKey();

// The rules behind the two, over a bundle.json object: "service" when it is an http(s)
// address with a host, else the placeholder; "updateKey" of a bundle that names
// com.yendar.app, else empty.
QString serviceAddressFrom(const QJsonObject& bundle);
QByteArray updatePublicKeyFrom(const QJsonObject& bundle);

} // namespace ServiceConfig
