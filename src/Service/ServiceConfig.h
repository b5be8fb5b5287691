#pragma once

#include <QByteArray>
#include <QString>

// Values fixed when the program is built (CMake cache values), never read from settings,
// replies or the environment.
namespace ServiceConfig {

// YENDAR_SERVICE_URL: the maker's web service.
QString serviceAddress();
// YENDAR_UPDATE_PUBLIC_KEY: base64 of the raw Ed25519 public key that signs update bundles;
// empty when the build has none (then no update is ever installed).
QByteArray updatePublicKey();

} // namespace ServiceConfig
