#pragma once

#include "Updates/UpdateError.h"

#include <QString>

#include <optional>

// Unpacks an update's zip archive in process with libarchive's secure extraction: no entry
// may climb out with "..", none may be absolute, nothing is written through a link, owners
// are not restored, no entry overwrites another, and only files, folders and links are made
// (setuid, setgid and sticky bits dropped). What it unpacks is bounded before it is written:
// at most `expansionLimit` times the archive's size (else extractFailed) and at most the free
// space of the destination's disk (else diskFull). The caller removes the folder after a
// failure.
namespace ArchiveExtractor {

// Unpacked bytes allowed for each byte of the archive: a bundle's program and resources
// compress to a third at best, a zip bomb to a thousandth.
inline constexpr qint64 expansionLimit = 32;

// Unpacks `archive` into the existing folder `destination`. On failure extractFailed (any
// entry refused, the archive unreadable or too large unpacked, a write that failed) or
// diskFull (the disk ran out of room), with the reason for the log in `reason`.
std::optional<UpdateError> extract(const QString& archive, const QString& destination, QString* reason = nullptr);

} // namespace ArchiveExtractor
