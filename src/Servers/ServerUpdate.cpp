/*
 * Copies the fields that are set into a server record. An absent field leaves the record as it is,
 * while a present false for keyInstalled does overwrite a true.
 */
#include "Servers/ServerUpdate.h"

namespace ConnectFlow {

void ServerUpdate::applyTo(Server& server) const
{
    if (user)
        server.user = *user;
    if (matchKeywords)
        server.matchKeywords = *matchKeywords;
    if (lastProbe)
        server.setup.lastProbe = *lastProbe;
    if (keyInstalled)
        server.setup.keyInstalled = *keyInstalled;
    if (receiverVersion)
        server.setup.receiverVersion = *receiverVersion;
    if (remoteDirAbsolute)
        server.setup.remoteDirAbsolute = *remoteDirAbsolute;
    if (lastPing)
        server.setup.lastPing = *lastPing;
}

} // namespace ConnectFlow
