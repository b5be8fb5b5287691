#pragma once

#include "Core/CancelToken.h"
#include "Transfer/SSHConfigDump.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The user's own ssh client: the program that reaches servers with the user's keys and
// configuration, the configuration file that the probe's reader (SSHConfigLookup) goes
// through, and what the program says it would connect with (`program -G`, which reads
// Include, Match and every file of the user's as ssh itself does). Every member is set
// (of() for the program's own); logic tests give their own.
struct UserSsh {
    QString program;
    QString configFile;
    // `program -G <arguments>`; nothing when it gave no answer. Blocking.
    std::function<std::optional<SSHConfigDump>(const QStringList& arguments, const CancelToken& cancel)> dump;

    // `program`, asked through SSHConfigQuery within its limit.
    static UserSsh of(const QString& program, const QString& configFile);

    // The arguments that make ssh read its configuration for a destination as a connect to it
    // would: the port and login name when they are given, "--" and the host.
    static QStringList arguments(const QString& host, std::optional<int> port, const std::optional<QString>& user);
};
