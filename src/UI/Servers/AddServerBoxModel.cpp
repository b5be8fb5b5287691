/*
 * Decides what the add-server box offers and says, without touching a widget. The view passes in
 * its text, error and lists and draws what comes back.
 */
#include "UI/Servers/AddServerBoxModel.h"

#include "Core/Blanks.h"

bool AddServerBoxModel::canConnect(const QString& input)
{
    return !Blanks::trim(input).isEmpty();
}

AddServerBoxModel::Line AddServerBoxModel::line(const std::optional<QString>& inputError)
{
    if (inputError)
        return {*inputError, true};
    return {QStringLiteral("粘上地址点「连接」就行，登录名会自动找；平时怎么 ssh 它，现在就怎么能连上。"), false};
}

QList<SSHSession> AddServerBoxModel::suggestions(const QList<SSHSession>& sessions, const QList<Server>& servers)
{
    QList<SSHSession> offered;
    for (const SSHSession& session : sessions) {
        const QString host = session.host.toLower();
        // A session to "Box" without a port equals a listed "box" on 22 and is left out; on 2222
        // it is offered.
        const int port = session.port.value_or(22);
        bool listed = false;
        for (const Server& server : servers) {
            if (server.host.toLower() == host && server.port == port) {
                listed = true;
                break;
            }
        }
        // Sessions are not compared with each other, so two users on one unlisted host are both
        // offered.
        if (!listed)
            offered.append(session);
    }
    return offered;
}

QString AddServerBoxModel::suggestionToolTip(const SSHSession& session)
{
    return QStringLiteral("把 ") + session.address() + QStringLiteral(" 加进来并连接");
}
