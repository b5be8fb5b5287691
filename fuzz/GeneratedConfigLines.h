#pragma once

// The lines that the program's own ssh configuration may hold for one server, whatever outside
// text its values came from: the Host line, then only the fixed directives, each indented, none
// with a carriage return.
#include <QString>
#include <QStringList>

namespace GeneratedConfigLines {

inline bool onlyFixedDirectives(const QString& text, const QString& hostLine, const QStringList& extra = {})
{
    static const QStringList fixed{QStringLiteral("HostName"), QStringLiteral("Port"), QStringLiteral("User"),
                                   QStringLiteral("IdentityFile"), QStringLiteral("IdentitiesOnly"),
                                   QStringLiteral("BatchMode"), QStringLiteral("PasswordAuthentication"),
                                   QStringLiteral("KbdInteractiveAuthentication"), QStringLiteral("StrictHostKeyChecking"),
                                   QStringLiteral("UserKnownHostsFile"), QStringLiteral("ClearAllForwardings"),
                                   QStringLiteral("ForwardAgent"), QStringLiteral("ForwardX11"), QStringLiteral("RequestTTY"),
                                   QStringLiteral("ControlMaster"), QStringLiteral("ControlPath"),
                                   QStringLiteral("ControlPersist"), QStringLiteral("ServerAliveInterval"),
                                   QStringLiteral("ServerAliveCountMax"), QStringLiteral("ConnectTimeout"),
                                   QStringLiteral("ConnectionAttempts"), QStringLiteral("LogLevel")};
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty() || line == hostLine)
            continue;
        const QString keyword = line.mid(2).section(u' ', 0, 0);
        if (!line.startsWith(QStringLiteral("  ")) || !(fixed.contains(keyword) || extra.contains(keyword))
            || line.contains(QLatin1Char('\r')))
            return false;
    }
    return true;
}

} // namespace GeneratedConfigLines
