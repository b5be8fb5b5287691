#pragma once

#include "Updates/BundleManifestEntry.h"
#include "Updates/SignatureStatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The list of everything in an update bundle, which the maker signs. Its text:
//
//     yendar-manifest 1
//     <path> TAB <d|f|l> TAB <mode, 4 octal digits> TAB <sha256 | link target | ->
//
// one line per entry, each ending with a line feed, sorted by path byte by byte, bundle.json
// included; the manifest itself (bundle.manifest) and its signature (bundle.manifest.sig, the
// raw 64-byte Ed25519 signature of the manifest's bytes) lie at the bundle's top and are not
// listed. Paths are relative, without "." or ".." parts, and hold no control characters.
class BundleManifest {
public:
    static constexpr const char* fileName = "bundle.manifest";
    static constexpr const char* signatureName = "bundle.manifest.sig";
    static constexpr const char* header = "yendar-manifest 1";
    // Larger manifests are refused unread.
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;

    BundleManifest() = default;
    explicit BundleManifest(QList<BundleManifestEntry> entries) : entries_(std::move(entries)) {}

    // Nothing unless the text follows the form above exactly.
    static std::optional<BundleManifest> parse(const QByteArray& text);
    QByteArray serialize() const;

    // The tree on disk as a manifest describes it, without following any link. Fails with
    // forbiddenEntry (device, fifo, socket, setuid or setgid bit), extraEntry (a name no
    // manifest can hold), linkOutside (see linkStaysInside) or unreadableTree.
    static std::variant<BundleManifest, SignatureStatus> scan(const QString& root);

    // The first difference between a signed manifest and the tree on disk, in path order;
    // valid when they are equal.
    static SignatureStatus compare(const BundleManifest& signedManifest, const BundleManifest& onDisk);

    // A relative path: not empty, no leading or trailing "/", no empty, "." or ".." part,
    // no control character, and not one of the two signature files at the top.
    static bool validPath(const QByteArray& path);

    // Whether a link at `linkPath` with `target` stays inside the bundle: the target is
    // relative, never climbs above the top, and every part it passes through before its last
    // is a real folder of the bundle (so no other link can lead it out).
    static bool linkStaysInside(const QByteArray& linkPath, const QByteArray& target,
                                const QHash<QByteArray, BundleManifestEntry::Type>& types);

    const QList<BundleManifestEntry>& entries() const { return entries_; }
    bool operator==(const BundleManifest&) const = default;

private:
    QList<BundleManifestEntry> entries_;
};
