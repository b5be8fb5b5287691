#pragma once

#include "Core/CancelToken.h"
#include "Transfer/SSHConfigDump.h"

#include <QString>
#include <QStringList>

#include <optional>

// Asks an ssh client what it would connect with: `<program> -G <arguments>` prints the
// configuration for the destination and connects nowhere (a "Match exec" of the user's runs,
// as for any ssh). Blocking; run it on the WaitPool.
namespace SSHConfigQuery {

// A configuration is read in milliseconds; a "Match exec" that hangs must not hold up a connect.
inline constexpr double limitSeconds = 5;

// The dump, or nothing when ssh refused the arguments or its configuration, did not answer
// within `timeoutSeconds` or was cancelled.
std::optional<SSHConfigDump> ask(const QString& program, const QStringList& arguments, double timeoutSeconds,
                                 const CancelToken& cancel);

} // namespace SSHConfigQuery
