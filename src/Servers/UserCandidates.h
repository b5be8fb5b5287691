#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The order of login names a probe tries.
namespace UserCandidates {

// Names tried when none is known.
QStringList defaults();

// An explicit name alone; otherwise the configured name, the defaults and the local name,
// each trimmed, empty and repeated names skipped (case-sensitive).
// The login name that `ssh -G` printed for a host, as a configured name: nothing when it is
// ssh's own default, the local login name (ssh always prints one), or not a login name by the
// address rules.
std::optional<QString> configured(const std::optional<QString>& printedBySsh, const QString& localUser);

QStringList ordered(const std::optional<QString>& explicitUser, const std::optional<QString>& configUser,
                    const QString& localUser, const QStringList& defaults);

} // namespace UserCandidates
