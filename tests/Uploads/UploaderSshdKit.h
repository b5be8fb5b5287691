#pragma once

// Real servers for the uploader: the receiver laid out on an sshd fixture as the install
// script leaves it, bound to the program key, and the program's side (key, known hosts,
// generated ssh configuration) in a data directory.
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Storage/Server.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "fixtures/SshdServer.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

namespace UploaderSshdKit {

// Lays out <home>/yendar with the receiver and binds the program key to it. The server record
// is what the connect flow would have stored. Empty on success, else what went wrong.
inline QString installReceiver(SshdServer& sshd, const QString& sourceDir, const QString& publicLine,
                               const QString& name, Server& server)
{
    if (const QString error = sshd.installReceiver(sourceDir, publicLine.toUtf8()); !error.isEmpty())
        return error;
    const QString base = sshd.receiverBase();
    server = Server();
    server.name = name;
    server.host = sshd.host();
    server.port = sshd.port();
    server.user = sshd.user();
    server.setup.keyInstalled = true;
    server.setup.remoteDirAbsolute = base;
    return {};
}

// Program key, known hosts and ssh_config in the layout's folder for these servers. Empty on success.
inline QString writeProgramSide(const DataLayout& layout, const QList<const SshdServer*>& sshds,
                                const QList<Server>& servers, QString* publicLine)
{
    const QString data = layout.directory();
    if (!Paths::ensure(data))
        return QStringLiteral("data directory");
    const SSHKey::EnsureResult key = SSHKey::ensure(data + QStringLiteral("/id_ed25519"), QStringLiteral("yendar@test"));
    if (!key.ok())
        return key.error;
    if (publicLine)
        *publicLine = key.publicLine;
    QFile known(data + QStringLiteral("/known_hosts"));
    if (!known.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("known_hosts");
    for (const SshdServer* sshd : sshds)
        known.write((sshd->knownHostsLine() + QLatin1Char('\n')).toUtf8());
    known.close();
    if (!servers.isEmpty()) {
        if (const auto error = SSHConfig::write(servers, layout))
            return *error;
    }
    return {};
}

// Where a shot file lands on the fixture.
inline QString remoteFile(const SshdServer& sshd, const QString& name)
{
    return sshd.home() + QStringLiteral("/yendar/shots/") + name;
}

} // namespace UploaderSshdKit
