#pragma once

#include "Updates/UpdateError.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Decides whether an unpacked update bundle may be installed, in this order:
//   1. bundle.json names "com.yendar.app" and a build that reads as `expectedBuild`
//      (else badBundleInfo);
//   2. the bundle holds its program `yendar` as a plain file (else unreadableSignature);
//   3. the running build holds a valid signing key (else noTrustedKey);
//   4. the manifest is signed by that key and the tree on disk equals it exactly, with no
//      device, fifo, setuid or setgid entry and no link leaving the bundle (else
//      badSignature with the SignatureStatus).
// Nothing on disk is changed.
namespace BundleVerifier {

std::optional<UpdateError> verify(const QString& bundle, qint64 expectedBuild, const QByteArray& publicKeyBase64);

// Step 4 alone, for a key that is known to be valid.
SignatureStatus checkSignature(const QString& bundle, const QByteArray& publicKeyBase64);

} // namespace BundleVerifier
