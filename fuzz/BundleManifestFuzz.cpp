// The update bundle's manifest parser. A manifest that parses must write back to the very
// same bytes, and the link rule must answer for every link it holds.
#include "Updates/BundleManifest.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<BundleManifest> manifest = BundleManifest::parse(text);
    if (!manifest)
        return 0;
    if (manifest->serialize() != text)
        std::abort();
    QHash<QByteArray, BundleManifestEntry::Type> types;
    for (const BundleManifestEntry& entry : manifest->entries())
        types.insert(entry.path, entry.type);
    for (const BundleManifestEntry& entry : manifest->entries()) {
        if (entry.type == BundleManifestEntry::Type::link)
            BundleManifest::linkStaysInside(entry.path, entry.value, types);
    }
    return 0;
}
