/*
 * Runs short scripts on a server and turns what they print into values or errors. applyRules and
 * uninstall each render a script, hand it to runServerScript and parse the output. runServerScript
 * chooses the route: a password that is not empty goes through the password login, otherwise the
 * user's own ssh is run and scriptRunResult reads its outcome. Failures travel back as FlowError
 * values, and the first one ends the call. Programs, logins and the log are reached through the
 * FlowScope, and nothing is kept between calls.
 */
#include "Servers/ServerScripts.h"

#include "Core/JumpHost.h"
#include "Servers/ConnectorInstall.h"
#include "Servers/RulesScript.h"

namespace ConnectFlow {

namespace {

// A script run over the user's own access: the 8 s connect time-out and a short script that
// edits a few files.
constexpr double ownScriptTimeout = 60;
// Through the password login the prompt and the typed answer come on top, as for the install.
constexpr double passwordScriptTimeout = 90;

// Port 22 is handed on as no port at all, while 2222 is handed on as 2222.
std::optional<int> portOf(const Server& server)
{
    return server.port == 22 ? std::nullopt : std::optional<int>(server.port);
}

// The comment at the end of a public line, for the log.
QString commentOf(const QString& publicLine)
{
    // Section -1 is the text after the last space: "ssh-ed25519 AAAA me@mac" gives "me@mac". A
    // comment that holds spaces itself is cut to its last word.
    return publicLine.section(u' ', -1);
}

} // namespace

FlowError loginError(const PasswordLogin::Failure& failure)
{
    const QString description = failure.description();
    return FlowError{description.isEmpty() ? QStringLiteral("密码登录失败") : description,
                     failure.kind() == PasswordLogin::Failure::Kind::wrongPassword ? FlowError::Kind::wrongPassword
                                                                                  : FlowError::Kind::failed};
}

FlowResult<QString> scriptRunResult(const CommandResult& result)
{
    if (result.status == 0)
        return result.stdOut;
    const QString detail = Connector::failureDetail(result);
    if (detail.contains(QLatin1String("permission denied"), Qt::CaseInsensitive))
        return FlowError{QStringLiteral("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword};
    // The script reports its own reason on standard output, so that is tried before the general
    // detail, which is cut to 120 characters.
    if (const auto reason = InstallScript::parseFailure(result.stdOut))
        return FlowError{*reason};
    return FlowError{detail.left(120)};
}

FlowResult<QString> runServerScript(const Server& server, const QString& script, PasswordLogin::Secret password,
                                    const FlowScope& scope)
{
    // Both routes below dereference the login name, so a missing or empty one has to stop here.
    if (!server.user || server.user->isEmpty())
        return FlowError{QStringLiteral("没有登录名")};
    if (JumpHost::read(server.proxyJump).kind == JumpHost::Kind::invalid)
        return FlowError{jumpHostMessage()};
    const QByteArray payload = script.toUtf8();

    if (!password.isEmpty()) {
        const PasswordLogin::Target target{*server.user, server.host, portOf(server),
                                           JumpHost::read(server.proxyJump)};
        // The password is moved into this call and is gone afterwards, so the branch returns on
        // success and on failure alike and does not go on to the user's own ssh.
        const PasswordLogin::Result result =
            scope.context.passwordLogin(target, std::move(password), payload, scope.step(passwordScriptTimeout));
        if (result.ok())
            return result.output();
        return loginError(result.failure());
    }

    const ServerAddress address{server.user, server.host, portOf(server)};
    // The size passed is that of the UTF-8 bytes, not of the QString: a Chinese character counts
    // as one there but takes three bytes in the payload that is sent.
    const QStringList arguments =
        Connector::scriptArguments(address, *server.user, payload.size(),
                                   scope.context.layout.knownHosts(), server.proxyJump);
    return scriptRunResult(scope.context.ownSsh(arguments, payload, scope.step(ownScriptTimeout)));
}

FlowResult<QMap<QString, bool>> applyRules(const Server& server, const QStringList& wanted,
                                           PasswordLogin::Secret password, const FlowScope& scope)
{
    // The rule blocks are rendered with the absolute directory, so without a known one there is no
    // path to build shotsDir from.
    if (!server.setup.remoteDirAbsolute)
        return FlowError{QStringLiteral("先连接这台服务器")};
    const QString shotsDir = *server.setup.remoteDirAbsolute + QStringLiteral("/shots");
    const QStringList& installed = server.setup.ruleBlocks;

    // With a and b installed and b, c, c wanted, toInstall becomes c and toRemove becomes a. b is
    // left alone, and the second c is skipped as a repeat.
    QStringList toInstall;
    for (const QString& key : wanted) {
        if (!installed.contains(key) && !toInstall.contains(key))
            toInstall << key;
    }
    QStringList toRemove;
    for (const QString& key : installed) {
        if (!wanted.contains(key) && !toRemove.contains(key))
            toRemove << key;
    }

    struct Job {
        QString action;
        QStringList keys;
    };
    std::vector<Job> jobs;
    if (!toInstall.isEmpty())
        jobs.push_back({QStringLiteral("install"), toInstall});
    if (!toRemove.isEmpty())
        jobs.push_back({QStringLiteral("uninstall"), toRemove});

    // When nothing differs, jobs is empty: no login is made and the map comes back empty. It holds
    // the keys that the runs reported, so blocks left alone are not added to it here.
    QMap<QString, bool> results;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const InstallScript::Rendered rendered =
            RulesScript::render(job.action, job.keys, shotsDir,
                                scope.context.scripts.text(QStringLiteral("rules.sh")));
        if (!rendered.ok())
            return FlowError{rendered.error->description()};
        scope.write(QStringLiteral("规则块 ") + job.action + QStringLiteral("：") + job.keys.join(u' '));

        // Each run types the password once; a second run gets its own copy, wiped after use.
        PasswordLogin::Secret secret;
        // The last job takes the original and an earlier one a copy. With two jobs, i = 0 copies
        // and i = 1 moves; moving at i = 0 would leave the second run without a password.
        if (i + 1 == jobs.size())
            secret = std::move(password);
        else if (!password.isEmpty())
            secret = PasswordLogin::Secret(password.data(), password.size());
        const FlowResult<QString> output = runServerScript(server, rendered.text, std::move(secret), scope);
        if (!output.ok())
            return output.error();
        const auto parsed = RulesScript::parse(output.value());
        // Output that does not parse is searched for the script's own failure reason first, and
        // the general message is used only without one.
        if (!parsed) {
            if (const auto reason = InstallScript::parseFailure(output.value()))
                return FlowError{QStringLiteral("规则块失败：") + *reason};
            return FlowError{QStringLiteral("规则块脚本没有返回结果")};
        }
        for (auto it = parsed->cbegin(); it != parsed->cend(); ++it)
            results.insert(it.key(), it.value());
    }
    return results;
}

FlowResult<InstallScript::UninstallResult> uninstall(const Server& server, bool purgeDirectory,
                                                     PasswordLogin::Secret password, const QString& publicLine,
                                                     const FlowScope& scope)
{
    if (!server.user || server.user->isEmpty())
        return FlowError{QStringLiteral("还没有登录名，无法吊销")};
    // The script gets remoteDir as the record holds it, not the absolute directory, so an
    // uninstall can be rendered even when no absolute one is known.
    const InstallScript::Rendered rendered = InstallScript::renderUninstall(
        server.remoteDir, publicLine, purgeDirectory, scope.context.scripts.text(QStringLiteral("uninstall.sh")));
    if (!rendered.ok())
        return FlowError{rendered.error->description()};

    {
        QString line = QStringLiteral("移除：") + *server.user + u'@' + server.host + QStringLiteral(" 吊销 ")
                       + commentOf(publicLine);
        if (purgeDirectory)
            line += QStringLiteral(" 并清掉 ") + server.remoteDir;
        // Written before the run, so the log names the attempt even when the login fails.
        scope.write(line);
    }

    const FlowResult<QString> output =
        runServerScript(server, rendered.text, std::move(password), scope);
    if (!output.ok())
        return output.error();
    if (const auto result = InstallScript::parseUninstall(output.value()))
        return *result;
    if (const auto reason = InstallScript::parseFailure(output.value()))
        return FlowError{QStringLiteral("服务器端移除失败：") + *reason};
    return FlowError{QStringLiteral("服务器端移除没有返回结果")};
}

} // namespace ConnectFlow
