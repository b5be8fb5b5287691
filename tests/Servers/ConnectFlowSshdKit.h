#pragma once

// What the connect-flow and server-script tests against a real sshd share: the user's own
// ssh access pointed at the fixture, and small readers of what landed on the server.
#include "Servers/ConnectFlow.h"
#include "Servers/SystemRegistryFlow.h"
#include "Storage/Paths.h"
#include "Transfer/SSHKey.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace ConnectFlowSshdKit {

using namespace ConnectFlow;

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

inline const QString keyComment = q("yendar@test-host");

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return permissions == QFile::Permissions() || QFile::setPermissions(path, permissions);
}

// The key blob of the program key, which names our line in authorized_keys.
inline QByteArray programKeyBlob()
{
    return SSHKey::publicLine(TestEnv::dataDirectory() + q("/id_ed25519")).value_or(QString()).section(u' ', 1, 1).toUtf8();
}

inline int linesWith(const QByteArray& text, const QByteArray& what)
{
    int n = 0;
    for (const QByteArray& line : text.split('\n'))
        n += (!what.isEmpty() && line.contains(what)) ? 1 : 0;
    return n;
}

// One connect's trail: stages, log lines, the outcome.
struct Trail {
    QList<Stage> stages;
    QStringList log;
    std::mutex mutex;
    QString text() const { return log.join(u'\n'); }
};

// The user's own ssh access as the program would use it, pointed at the fixture: ssh reads
// the test's client configuration instead of ~/.ssh/config.
class ConnectSshd {
public:
    explicit ConnectSshd(SshdServer& sshd) : sshd_(sshd) {}

    // withOwnKey: the client offers the fixture's own key (authorized or not is the test's
    // business); withUser: the configuration names the login.
    // alias: the configuration names the fixture by this alias only (its HostName and Port),
    // as a user's "Host devbox" block does.
    void writeClientConfig(bool withUser, const QString& alias = {})
    {
        QString text = alias.isEmpty() ? q("Host 127.0.0.1\n")
                                       : q("Host ") + alias + q("\n  HostName 127.0.0.1\n  Port ")
                                             + QString::number(sshd_.port()) + u'\n';
        text += ownAccess(sshd_);
        if (withUser)
            text += q("  User ") + sshd_.user() + u'\n';
        writeClientConfigText(text);
    }

    // The user's configuration as written, the ssh that reads it in place of ~/.ssh/config.
    void writeClientConfigText(const QString& text)
    {
        ASSERT_TRUE(writeFile(config(), text.toUtf8()));
        ASSERT_TRUE(writeFile(wrapper(), (q("#!/bin/sh\nexec /usr/bin/ssh -F '") + config() + q("' \"$@\"\n")).toUtf8(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A new fixture has a new host key, maybe on a port an earlier one had.
        QFile::remove(layout.knownHosts());
    }

    // The client's own lines for one fixture: its key, no agent, no system-wide known hosts.
    static QString ownAccess(const SshdServer& sshd)
    {
        return q("  IdentityFile ") + sshd.ownKeyFile() + q("\n  IdentityAgent none\n  GlobalKnownHostsFile /dev/null\n");
    }

    // The data folder the flow works in.
    DataLayout layout = TestEnv::layout();

    Context context() const
    {
        Context c = systemContext(wrapper(), config(), TestEnv::localSystem().loginName, layout);
        if (!scriptsFolder.isEmpty())
            c.scripts = EmbeddedScripts(scriptsFolder);
        return c;
    }

    // A folder of scripts that go out instead of the shipped ones; none when empty.
    QString scriptsFolder;

    Server server() const
    {
        Server s;
        s.host = sshd_.host();
        s.name = s.host;
        s.port = sshd_.port();
        return s;
    }

    Outcome connect(const Server& server, std::optional<QString> knownUser, const QString& password, Trail& trail)
    {
        QString typed = password;
        PasswordLogin::Secret secret = password.isEmpty() ? PasswordLogin::Secret() : PasswordLogin::Secret(std::move(typed));
        const Context flowContext = context();
        return ConnectFlow::run({server, knownUser, {server}, keyComment}, std::move(secret),
                                [&](Stage stage) {
                                    std::lock_guard lock(trail.mutex);
                                    trail.stages << stage;
                                },
                                {flowContext, CancelToken(), [&](const QString& line) {
                                     std::lock_guard lock(trail.mutex);
                                     trail.log << line;
                                 }});
    }

    QString config() const { return tmp_.filePath(q("client_config")); }
    QString wrapper() const { return tmp_.filePath(q("ssh")); }

private:
    SshdServer& sshd_;
    QTemporaryDir tmp_;
};

using Stages = QList<Stage>;

inline const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');


} // namespace ConnectFlowSshdKit
