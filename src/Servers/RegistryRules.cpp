/*
 * Holds the registry's decisions as plain functions from records and script results to new
 * records, yes-or-no answers and user texts. An edit is judged by comparing the listed record with
 * the edited one, a removal by turning the uninstall result into one of the RemoveResult cases,
 * and a rules run by merging its report into the known blocks. Nothing is stored here, so the
 * caller has to keep what is returned.
 */
#include "Servers/RegistryRules.h"

#include "Servers/RulesScript.h"
#include "Servers/ServerScripts.h"

#include <algorithm>

namespace RegistryRules {

Server newServer(const ServerAddress& address, const QString& remoteDir, const QDateTime& now)
{
    Server server;
    server.id = QUuid::createUuid();
    server.name = address.host;
    server.host = address.host;
    server.port = address.port.value_or(22);
    server.user = address.user;
    server.proxyJump = std::nullopt;
    server.enabled = true;
    server.matchKeywords = Server::defaultKeywords(address.host, address.user);
    server.smartOnly = false;
    server.remoteDir = remoteDir;
    server.setup = SetupState();
    server.addedAt = now;
    return server;
}

QString addedLogLine(const Server& server)
{
    QString target = server.host;
    // An unset and an empty login name both leave out the "user@" part: user ann on host box with
    // port 2222 gives "ann@box:2222", without a user "box:2222".
    if (server.user && !server.user->isEmpty())
        target = *server.user + u'@' + server.host;
    return QStringLiteral("添加服务器 ") + target + u':' + QString::number(server.port);
}

bool connectionChanged(const Server& listed, const Server& edited)
{
    // Optional fields also differ by presence, so a user going from unset to an empty string
    // counts as a change.
    return listed.user != edited.user || listed.port != edited.port || listed.proxyJump != edited.proxyJump
        || listed.remoteDir != edited.remoteDir;
}

bool sharedConnectionStale(const Server& listed, const Server& edited)
{
    // The remote directory is left out because an open ssh connection does not depend on it.
    return listed.host != edited.host || listed.user != edited.user || listed.port != edited.port
        || listed.proxyJump != edited.proxyJump;
}

QString revokedText(const InstallScript::UninstallResult& result)
{
    QString text = QStringLiteral("已吊销 ") + QString::number(result.removedKeyLines) + QStringLiteral(" 行钥匙");
    if (result.purged)
        text += QStringLiteral("，服务器上的目录已清掉");
    return text;
}

RemoveResult removeResult(const FlowResult<InstallScript::UninstallResult>& result,
                                          const Server& removed, bool purge)
{
    using R = RemoveResult;
    // The error may be read only once ok() is known to be false, and value() only when it is true.
    if (result.ok()) {
        QString text = QStringLiteral("已移除：吊销 ") + QString::number(result.value().removedKeyLines)
                     + QStringLiteral(" 行钥匙");
        if (result.value().purged)
            text += QStringLiteral("，服务器上的目录已清掉");
        return R::done(text);
    }
    // The record and the flag travel with the result, so the uninstall can be repeated with a
    // password after the server has left the list.
    if (result.error().kind == FlowError::Kind::needsPassword)
        return R::needsPassword(removed, purge);
    return R::unconfirmed(removed, purge, QStringLiteral("已从列表移除，但服务器端没清干净：") + result.error().message);
}

RemoveResult uninstallWithPasswordResult(const FlowResult<InstallScript::UninstallResult>& result,
                                         const Server& removed, bool purge)
{
    if (result.ok())
        return RemoveResult::done(revokedText(result.value()));
    // A password was already given for this attempt, so even a needsPassword error ends as
    // unconfirmed and does not lead to another prompt.
    return RemoveResult::unconfirmed(removed, purge, QStringLiteral("服务器端没清干净：") + result.error().message);
}

bool mayHoldServerSide(const Server& server, bool connectPastProbe)
{
    // One trace is enough, since a set-up that stopped halfway may have filled in only some of
    // these fields.
    return connectPastProbe || server.setup.keyInstalled || server.setup.receiverVersion.has_value()
        || server.setup.remoteDirAbsolute.has_value();
}

QStringList mergedRuleBlocks(const QStringList& current, const QMap<QString, bool>& reported)
{
    // Starting from the current blocks keeps tools the run did not report. With claude and gemini
    // in place, a report of claude false and codex true leaves gemini and codex here.
    QStringList in = current;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (it.value()) {
            if (!in.contains(it.key()))
                in.append(it.key());
        } else {
            in.removeAll(it.key());
        }
    }
    QStringList ordered;
    // Walking the fixed list restores the order, here codex then gemini, and also drops duplicates
    // and unknown keys.
    for (const QString& tool : RulesScript::tools()) {
        if (in.contains(tool))
            ordered.append(tool);
    }
    return ordered;
}

QString rulesText(const QMap<QString, bool>& reported)
{
    QStringList written;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (it.value())
            written.append(it.key());
    }
    std::sort(written.begin(), written.end());
    if (written.isEmpty())
        return QStringLiteral("规则块已全部卸载");
    return QStringLiteral("规则块已写入：") + written.join(QStringLiteral("、"));
}

} // namespace RegistryRules
