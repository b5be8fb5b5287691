#pragma once

#include "Servers/ConnectContext.h"
#include "Servers/ConnectOutcome.h"
#include "Servers/ConnectRequest.h"
#include "Servers/FlowScope.h"
#include "Servers/ConnectStage.h"
#include "Transfer/PasswordLoginSecret.h"
#include "Storage/Server.h"
#include "Core/CancelToken.h"
#include "Platform/CommandResult.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Takes one server from a bare address to a server that is ready for uploads, or re-checks
// one that was set up before: login name, program key, server side, ssh configuration,
// receiver check and restriction test. Blocking; the registry runs it on the WaitPool.
namespace ConnectFlow {

using StageFunction = std::function<void(Stage)>;

// `password` empty: no password. It is typed once by the password login and wiped; it never
// reaches the log or the outcome. Cancelling the scope ends the children that run and the flow
// at its next step (the outcome is then to be dropped).
Outcome run(const Request& request, PasswordLogin::Secret password, const StageFunction& onStage,
            const FlowScope& scope);

// Creates the layout's known_hosts empty with mode 0600 when it is missing; an existing file is
// never touched.
void touchKnownHosts(const DataLayout& layout);

// --- pure rules -----------------------------------------------------------------------------

// The remote base from the ping's shots directory: it must end in "/shots" and leave an
// absolute simple directory; nothing otherwise.
std::optional<QString> baseFromShotsDirectory(const QString& shotsDirectory);

// What the restriction test showed.
enum class Restriction {
    restricted,      // refused with "err bad-request" and status 2
    leak,            // a shell ran: the marker came back
    receiverMissing, // the key's forced command was not found (status 127, no reply)
    inconclusive,    // anything else (network, time-out, an unexpected answer)
};
Restriction classifyRestriction(const CommandResult& result);

// The setup shows a current install: key installed, receiver version 1, a known directory.
bool hasCurrentInstall(const Server& server);
// The server side was installed (receiver version 1, a known directory), whether or not the
// key is marked installed: a key that went in without proof that it is restricted, one that
// was revoked or refused since. The program key tells which at the next connect.
bool hasInstalledReceiver(const Server& server);

// The comment to install with: the one that the existing key's public line ends with when it
// is a valid key comment (the machine may have been renamed since), else `keyComment`.
QString installComment(const QString& publicLine, const QString& keyComment);

} // namespace ConnectFlow
