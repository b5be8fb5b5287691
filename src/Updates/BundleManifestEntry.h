#pragma once

#include <QByteArray>

// One entry of an update bundle's manifest: a path relative to the bundle folder (raw bytes,
// as the file system names it), its type, its permission bits and its content: the SHA-256
// of a file in lower-case hex, the target of a link, "-" for a folder.
struct BundleManifestEntry {
    enum class Type : char { directory = 'd', file = 'f', link = 'l' };

    QByteArray path;
    Type type = Type::file;
    int mode = 0;
    QByteArray value;

    bool operator==(const BundleManifestEntry&) const = default;
};
