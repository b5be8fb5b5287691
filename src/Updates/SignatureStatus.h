#pragma once

#include <QString>

// Why an update bundle's signature check failed. The number appears in the user's message
// ("更新包的签名不对（<n>），已丢弃"), so the values never change.
enum class SignatureStatus : int {
    valid = 0,
    // bundle.manifest or bundle.manifest.sig is missing or not a plain file.
    unsigned_ = 1,
    // The signature does not verify with the build's key.
    badSignature = 2,
    // The signed manifest does not read.
    malformedManifest = 3,
    // An entry of the manifest is not on disk.
    missingEntry = 4,
    // An entry on disk is not in the manifest.
    extraEntry = 5,
    // An entry differs in type, mode, content or link target.
    changedEntry = 6,
    // A device, fifo or socket, or a setuid or setgid bit.
    forbiddenEntry = 7,
    // A link that is absolute, leaves the bundle or passes through another link.
    linkOutside = 8,
    // The folder could not be read.
    unreadableTree = 9,
};
