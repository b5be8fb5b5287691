#pragma once

#include "Storage/Server.h"

#include <QList>
#include <QString>

#include <optional>

namespace ConnectFlow {

// One connect asked for: the server as stored, the login name to try first (a password's
// login), every listed server (for the generated configuration) and the comment a new key
// line gets.
struct Request {
    Server server;
    std::optional<QString> knownUser;
    QList<Server> allServers;
    QString keyComment;
};

} // namespace ConnectFlow
