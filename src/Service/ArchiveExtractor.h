#pragma once

#include <QString>

// Unpacks an update's zip archive in process with libarchive's secure extraction: no entry
// may climb out with "..", none may be absolute, nothing is written through a link, owners
// are not restored, no entry overwrites another, and only files, folders and links are made
// (setuid, setgid and sticky bits dropped). The caller removes the folder after a failure.
namespace ArchiveExtractor {

// Unpacks `archive` into the existing folder `destination`. False with the reason in `error`
// (for the log) when any entry is refused or the archive does not read to its end.
bool extract(const QString& archive, const QString& destination, QString* error = nullptr);

} // namespace ArchiveExtractor
