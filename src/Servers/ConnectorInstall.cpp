/*
 * Installs the server side by piping a rendered script into bash on the server, over the login
 * that the probe found. install() renders the script, sends it through the scope's ownSsh and lets
 * installResult() read the answer. The ssh arguments are the probe's with another command, so both
 * connect in the same way.
 */
#include "Servers/ConnectorInstall.h"

#include "Servers/Connector.h"
#include "Servers/ConnectContext.h"
#include "Servers/EmbeddedScripts.h"
#include "Transfer/ScriptOutput.h"

namespace Connector {

QStringList scriptArguments(const ServerAddress& address, const QString& user, qint64 scriptBytes,
                            const QString& appKnownHosts, const std::optional<QString>& proxyJump)
{
    // Relies on probeArguments() ending in target and command; the "--" before them stays in
    // place.
    QStringList arguments = probeArguments(address, user, appKnownHosts, proxyJump);
    arguments.removeLast(); // the probe command
    arguments.removeLast(); // the login target
    // head stops after the given count, so bash sees the end of its input without waiting for the
    // connection to close.
    arguments << user + u'@' + address.host << QStringLiteral("head -c %1 | bash").arg(scriptBytes);
    return arguments;
}

QString failureDetail(const CommandResult& result)
{
    // Perhaps never started: no exit status to tell.
    if (result.cancelled)
        return QStringLiteral("已取消");
    const QStringList lines = ScriptOutput::lines(result.stdErr);
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            return line;
    }
    return QStringLiteral("退出码 ") + QString::number(result.status);
}

FlowResult<InstallScript::Result> installResult(const CommandResult& result)
{
    // The result line alone is not enough: with a non-zero status the run falls through to the
    // failure rules.
    if (const auto parsed = InstallScript::parseResult(result.stdOut); parsed && result.status == 0)
        return *parsed;
    // Comes before the time-out, so a reason the script has already printed is not lost.
    if (const auto reason = InstallScript::parseFailure(result.stdOut))
        return FlowError{QStringLiteral("服务器端安装失败：") + *reason};
    if (result.timedOut)
        return FlowError{QStringLiteral("服务器端安装超时")};
    // The limit cuts the detail only, not the text before it.
    return FlowError{QStringLiteral("服务器端安装失败：") + failureDetail(result).left(120)};
}

FlowResult<InstallScript::Result> install(const ServerAddress& address, const InstallScript::Params& params,
                                          const std::optional<QString>& proxyJump,
                                          const ConnectFlow::FlowScope& scope)
{
    if (!address.user || address.user->isEmpty())
        return FlowError{QStringLiteral("没有登录名")};
    const EmbeddedScripts& scripts = scope.context.scripts;
    const InstallScript::Rendered rendered = InstallScript::render(
        params, scripts.text(QStringLiteral("install.sh")), scripts.text(QStringLiteral("yendar-receiver")));
    if (!rendered.ok())
        return FlowError{rendered.error->description()};

    // The count sent to head must be that of the UTF-8 bytes, not of the QString: a Chinese
    // character is one QChar but three bytes, and a count too small would cut the script's end
    // off.
    const QByteArray payload = rendered.text.toUtf8();
    scope.write(QStringLiteral("安装通道：") + *address.user + u'@' + address.host + QStringLiteral(" 跑 install.sh（")
                + QString::number(payload.size()) + QStringLiteral(" 字节，目录 ") + params.base + QStringLiteral("）"));
    const QStringList arguments =
        scriptArguments(address, *address.user, payload.size(),
                        scope.context.layout.knownHosts(), proxyJump);
    // As long as an install through the password login: a slow server must not cut it off.
    return installResult(scope.context.ownSsh(arguments, payload, scope.step(90)));
}

} // namespace Connector
