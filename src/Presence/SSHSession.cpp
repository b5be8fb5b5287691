/*
 * Turns a session into address text, and into a hash over the fields that equality compares.
 */
#include "Presence/SSHSession.h"

#include <QHashFunctions>

QString SSHSession::address() const
{
    QString text;
    if (user && !user->isEmpty())
        text = *user + QLatin1Char('@');
    const bool withPort = port && *port != 22;
    // Host ::1 with port 2222 gives [::1]:2222; with port 22 or none it stays ::1.
    if (withPort && host.contains(QLatin1Char(':')))
        text += QLatin1Char('[') + host + QLatin1Char(']');
    else
        text += host;
    if (withPort)
        text += QLatin1Char(':') + QString::number(*port);
    return text;
}

size_t qHash(const SSHSession& session, size_t seed) noexcept
{
    return qHashMulti(seed, session.user.has_value(), session.user.value_or(QString()), session.host,
                      session.port.has_value(), session.port.value_or(0));
}
