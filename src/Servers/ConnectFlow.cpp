#include "Servers/ConnectFlow.h"

#include "Servers/ConnectorInstall.h"
#include "Servers/InstallScript.h"
#include "Servers/SSHConfigTargets.h"
#include "Core/JumpHost.h"
#include "Core/RemoteDirectory.h"
#include "Servers/ServerScripts.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Transfer/ReceiverProtocol.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace ConnectFlow {

namespace {

// Each probe child: ssh's own ConnectTimeout (8 s) and a few seconds for the key exchange and
// the probe command.
constexpr double probeTimeout = 11;
// The install copies the receiver and the script over the login and creates folders: a slow
// server or a password prompt must not cut it off half-way.
constexpr double installTimeout = 90;
// The ping and the restriction test each open a connection of their own: the 8 s connect
// time-out and a one-line command.
constexpr double checkTimeout = 20;

const QString shotsSuffix = QStringLiteral("/shots");

QString restrictionMessage()
{
    return QStringLiteral("受限钥匙没有生效（服务器允许了 shell），已停止使用");
}

QDateTime now()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// One pass of the flow over its own copy of the server. Every change of a field the flow owns
// goes through a setter, which records it in the update that the outcome carries.
class FlowRun {
public:
    FlowRun(const Request& request, PasswordLogin::Secret& password, const StageFunction& onStage,
            const FlowScope& scope)
        : server_(request.server), knownUser_(request.knownUser), password_(password),
          allServers_(request.allServers), keyComment_(request.keyComment), onStage_(onStage), scope_(scope),
          cancel_(scope.cancel), context_(scope.context)
    {
    }

    Outcome run();

private:
    std::optional<Outcome> probe();
    std::optional<Outcome> install();
    FlowResult<InstallScript::Result> passwordInstall(const QString& publicLine, const QString& comment);
    // Nothing only when `mayFallBack` and the program key was refused.
    std::optional<Outcome> check(bool mayFallBack);
    // The ping failed after ssh logged in: whatever answered may be a shell.
    Outcome testAfterFailedPing(const QString& message);
    // The key's command found no receiver on the server: install it again as a first connect
    // does, then check once more.
    Outcome reinstall();
    Outcome leak();

    void enter(Stage stage)
    {
        stage_ = stage;
        if (onStage_)
            onStage_(stage);
    }
    void log(const QString& line) const { scope_.write(line); }
    Outcome finish(bool ok, const QString& message, bool needsCredentials = false) const
    {
        return Outcome{update_, ok, message, needsCredentials, stage_, unrestrictedKeyLeft_};
    }
    Outcome cancelled() const { return finish(false, QStringLiteral("已取消")); }
    // A failed check. A key that this connect installed is kept only once the restriction test
    // proved it restricted: until then no upload may go through it.
    Outcome checkFailed(const QString& message, bool restrictionProven = false)
    {
        if (installedNow_ && !restrictionProven)
            setKeyInstalled(false);
        return finish(false, message);
    }

    void setUser(const QString& user, const std::optional<QString>& hostname)
    {
        server_.user = user;
        server_.matchKeywords = Server::defaultKeywords(server_.host, user, hostname);
        update_.user = user;
        update_.matchKeywords = server_.matchKeywords;
    }
    void setKeyInstalled(bool installed)
    {
        server_.setup.keyInstalled = installed;
        update_.keyInstalled = installed;
    }
    void setReceiverVersion(int version)
    {
        server_.setup.receiverVersion = version;
        update_.receiverVersion = version;
    }
    void setRemoteDirAbsolute(const QString& directory)
    {
        server_.setup.remoteDirAbsolute = directory;
        update_.remoteDirAbsolute = directory;
    }

    ServerAddress address(const std::optional<QString>& user) const
    {
        return ServerAddress{user, server_.host,
                             server_.port == 22 ? std::nullopt : std::optional<int>(server_.port)};
    }

    Server server_;
    const std::optional<QString>& knownUser_;
    PasswordLogin::Secret& password_;
    const QList<Server>& allServers_;
    const QString& keyComment_;
    const StageFunction& onStage_;
    const FlowScope& scope_;
    const CancelToken& cancel_;
    const Context& context_;

    ServerUpdate update_;
    Stage stage_ = Stage::probing;
    bool unrestrictedKeyLeft_ = false;
    bool installedNow_ = false;
    std::optional<QString> publicLine_;
};

Outcome FlowRun::run()
{
    // ssh is told to write new host keys here: it must exist, private, before the first one.
    touchKnownHosts(context_.layout);
    if (cancel_.isCancelled())
        return cancelled();
    // The generated configuration leaves such a server out; no ssh of ours goes there without
    // the jump host either.
    if (JumpHost::read(server_.proxyJump).kind == JumpHost::Kind::invalid)
        return finish(false, jumpHostMessage());

    const bool hasPassword = !password_.isEmpty();
    const bool named = knownUser_ && !knownUser_->isEmpty();
    bool recheck = false;
    if (hasPassword && named) {
        std::optional<QString> hostname;
        if (server_.setup.lastProbe)
            hostname = server_.setup.lastProbe->hostname;
        setUser(*knownUser_, hostname);
        setKeyInstalled(false);
    } else if (!hasPassword && named && server_.user == knownUser_ && hasInstalledReceiver(server_)) {
        // A server set up with a password may refuse the user's own keys: the program key
        // decides, and the probe runs only when that key is refused. A key that an earlier
        // connect installed but could not prove restricted is tested so too, rather than
        // installed again (with the password again) at every try.
        recheck = true;
    } else if (auto failed = probe()) {
        return *failed;
    }

    if (recheck) {
        if (auto end = check(true))
            return *end;
        log(QStringLiteral("本程序钥匙被拒，重新找登录名并安装"));
        if (auto failed = probe())
            return *failed;
    }

    if (!hasCurrentInstall(server_)) {
        if (auto failed = install())
            return *failed;
    }
    return *check(false);
}

std::optional<Outcome> FlowRun::probe()
{
    enter(Stage::probing);
    const Connector::Report report = context_.probe(address(knownUser_), server_.proxyJump, scope_.step(probeTimeout));
    if (cancel_.isCancelled())
        return cancelled();

    ProbeRecord record;
    record.at = now();
    record.ok = report.ok;
    record.user = report.user;
    record.hostname = report.hostname;
    if (report.failure)
        record.error = report.failure->message;
    record.elapsed = report.elapsed;
    server_.setup.lastProbe = record;
    update_.lastProbe = record;

    if (!report.ok || !report.user || report.user->isEmpty()) {
        if (report.failure)
            return finish(false, report.failure->message, report.failure->needsCredentials);
        return finish(false, QStringLiteral("连接失败"));
    }
    setUser(*report.user, report.hostname);
    return std::nullopt;
}

std::optional<Outcome> FlowRun::install()
{
    enter(Stage::installing);
    const SSHKey::EnsureResult key = SSHKey::ensure(context_.layout.programKey(), keyComment_);
    if (!key.ok())
        return finish(false, QStringLiteral("生成本机钥匙失败：") + key.error);
    publicLine_ = key.publicLine;
    const QString comment = installComment(key.publicLine, keyComment_);

    const FlowResult<InstallScript::Result> result =
        password_.isEmpty()
            ? Connector::install(address(server_.user), {server_.remoteDir, key.publicLine, comment},
                                 server_.proxyJump, scope_)
            : passwordInstall(key.publicLine, comment);
    if (cancel_.isCancelled())
        return cancelled();
    if (!result.ok()) {
        setKeyInstalled(false);
        return finish(false, result.error().message, result.error().kind == FlowError::Kind::wrongPassword);
    }

    const InstallScript::Result& installed = result.value();
    setReceiverVersion(static_cast<int>(installed.protocolVersion));
    setKeyInstalled(true);
    installedNow_ = true;
    setRemoteDirAbsolute(installed.base);
    log(QStringLiteral("服务器端已就绪：") + installed.base + QStringLiteral("（") + installed.mode
        + QStringLiteral("，钥匙行 ") + QString::number(installed.keyLines) + QStringLiteral("）"));
    return std::nullopt;
}

FlowResult<InstallScript::Result> FlowRun::passwordInstall(const QString& publicLine, const QString& comment)
{
    const InstallScript::Rendered rendered =
        InstallScript::render({server_.remoteDir, publicLine, comment},
                              context_.scripts.text(QStringLiteral("install.sh")),
                              context_.scripts.text(QStringLiteral("yendar-receiver")));
    if (!rendered.ok())
        return FlowError{rendered.error->description()};
    const QByteArray payload = rendered.text.toUtf8();
    const QString user = server_.user.value_or(QString());
    log(QStringLiteral("安装通道（密码）：") + user + u'@' + server_.host + QStringLiteral(" 跑 install.sh（")
        + QString::number(payload.size()) + QStringLiteral(" 字节，目录 ") + server_.remoteDir + QStringLiteral("）"));

    const PasswordLogin::Target target{user, server_.host,
                                       server_.port == 22 ? std::nullopt : std::optional<int>(server_.port),
                                       JumpHost::read(server_.proxyJump)};
    const PasswordLogin::Result login =
        context_.passwordLogin(target, std::move(password_), payload, scope_.step(installTimeout));
    if (!login.ok())
        return loginError(login.failure());
    // The exit status plays no part here: the pseudo-terminal does not carry it.
    if (const auto parsed = InstallScript::parseResult(login.output()))
        return *parsed;
    if (const auto reason = InstallScript::parseFailure(login.output()))
        return FlowError{QStringLiteral("服务器端安装失败：") + *reason};
    return FlowError{QStringLiteral("服务器端安装没有返回结果")};
}

std::optional<Outcome> FlowRun::check(bool mayFallBack)
{
    enter(Stage::checking);
    QList<Server> servers = allServers_;
    bool replaced = false;
    for (Server& listed : servers) {
        if (listed.id == server_.id) {
            listed = server_;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        servers.append(server_);
    if (const auto error = SSHConfigTargets::write(servers, context_.userSsh, context_.layout, cancel_))
        return checkFailed(QStringLiteral("写 ssh 配置失败：") + *error);
    if (cancel_.isCancelled())
        return cancelled();

    const auto ping = context_.ping(server_, scope_.step(checkTimeout));
    if (cancel_.isCancelled())
        return cancelled();
    if (!ping.ok()) {
        const ReceiverFailure failure = ping.failure.value_or(
            ReceiverFailure::of(ReceiverFailure::Kind::other, ReceiverProtocol::noReplyMessage()));
        const QString message = QStringLiteral("自检失败：") + failure.message;
        switch (failure.kind) {
        case ReceiverFailure::Kind::keyRefused:
            setKeyInstalled(false);
            if (mayFallBack)
                return std::nullopt;
            return finish(false, message);
        case ReceiverFailure::Kind::hostKey:
            // ssh stopped before logging in: nothing ran on the server.
            return checkFailed(message);
        case ReceiverFailure::Kind::receiver:
        case ReceiverFailure::Kind::timeOut:
        case ReceiverFailure::Kind::other:
            break;
        }
        return testAfterFailedPing(message);
    }

    const ReceiverProtocol::Ping& reply = *ping.value;
    if (reply.version != ReceiverProtocol::version) {
        setReceiverVersion(reply.version);
        setKeyInstalled(false);
        return finish(false, QStringLiteral("服务器端版本不匹配（") + QString::number(reply.version)
                                 + QStringLiteral("），请再点一次连接"));
    }
    const std::optional<QString> base = baseFromShotsDirectory(reply.dir);
    if (!base)
        return checkFailed(QStringLiteral("自检失败：") + ReceiverProtocol::malformedReplyMessage());
    if (server_.setup.remoteDirAbsolute != base)
        setRemoteDirAbsolute(*base);

    const CommandResult test = context_.restrictionTest(server_, scope_.step(checkTimeout));
    if (cancel_.isCancelled())
        return cancelled();
    switch (classifyRestriction(test)) {
    case Restriction::restricted: {
        // Proven restricted now, whoever installed it.
        if (!server_.setup.keyInstalled)
            setKeyInstalled(true);
        const QDateTime at = now();
        server_.setup.lastPing = at;
        update_.lastPing = at;
        log(QStringLiteral("日常通道自检通过：") + SSHConfig::hostAlias(server_) + QStringLiteral(" → ") + *base);
        return finish(true, QStringLiteral("已连接"));
    }
    case Restriction::leak:
        return leak();
    case Restriction::receiverMissing: // the ping found it a moment ago: no proof either way
    case Restriction::inconclusive:
        break;
    }
    // Not a leak, only no proof: a key set up before stays as it is, and the next connect
    // tests again.
    const auto failure = ReceiverClient::failureOf(test);
    return checkFailed(QStringLiteral("自检失败：")
                       + (failure ? failure->message : ReceiverProtocol::malformedReplyMessage()));
}

Outcome FlowRun::testAfterFailedPing(const QString& message)
{
    // A line that lost its forced command runs the ping in a login shell, which answers with
    // anything but a receiver reply ("ping: command not found"): only the restriction test
    // tells that apart from a network fault.
    const CommandResult test = context_.restrictionTest(server_, scope_.step(checkTimeout));
    if (cancel_.isCancelled())
        return cancelled();
    switch (classifyRestriction(test)) {
    case Restriction::leak:
        return leak();
    case Restriction::restricted:
        return checkFailed(message, true);
    case Restriction::receiverMissing:
        // Once only: a receiver this connect installed and cannot find is a fault of its own.
        if (!installedNow_)
            return reinstall();
        break;
    case Restriction::inconclusive:
        break;
    }
    return checkFailed(message);
}

Outcome FlowRun::reinstall()
{
    log(QStringLiteral("自检：服务器上的接收器不见了，重新安装"));
    // The probe tells whether the user's own access still opens the server (else the card
    // asks for the password) and finds the login name again.
    if (password_.isEmpty()) {
        if (auto failed = probe())
            return *failed;
    }
    if (auto failed = install())
        return *failed;
    return *check(false);
}

Outcome FlowRun::leak()
{
    log(QStringLiteral("受限钥匙自检：服务器允许了 shell，删掉钥匙行"));
    std::optional<QString> publicLine = publicLine_;
    if (!publicLine)
        publicLine = SSHKey::publicLine(context_.layout.programKey());

    QString why = QStringLiteral("找不到本机公钥");
    if (publicLine) {
        const FlowResult<InstallScript::UninstallResult> removed =
            uninstall(server_, false, PasswordLogin::Secret(), *publicLine, scope_);
        if (removed.ok()) {
            log(QStringLiteral("已删掉 ") + QString::number(removed.value().removedKeyLines)
                + QStringLiteral(" 行钥匙"));
            setKeyInstalled(false);
            return finish(false, restrictionMessage());
        }
        why = removed.error().message;
    }
    // The line stays until a removal of the server takes it off: keep the server marked as
    // installed so that the removal runs the uninstall.
    setKeyInstalled(true);
    unrestrictedKeyLeft_ = true;
    log(QStringLiteral("钥匙行没删掉：") + why);
    return finish(false, restrictionMessage() + QStringLiteral("；服务器上的钥匙行没能删掉（") + why
                             + QStringLiteral("），移除这台服务器时会再删"));
}

} // namespace

Outcome run(const Request& request, PasswordLogin::Secret password, const StageFunction& onStage,
            const FlowScope& scope)
{
    FlowRun flow(request, password, onStage, scope);
    Outcome outcome = flow.run();
    password.wipe();
    return outcome;
}

void touchKnownHosts(const DataLayout& layout)
{
    Paths::ensure(layout.directory());
    const QByteArray path = QFile::encodeName(layout.knownHosts());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

std::optional<QString> baseFromShotsDirectory(const QString& shotsDirectory)
{
    if (!shotsDirectory.endsWith(shotsSuffix))
        return std::nullopt;
    const QString base = shotsDirectory.chopped(shotsSuffix.size());
    if (!RemoteDirectory::isValidAbsolute(base))
        return std::nullopt;
    return base;
}

Restriction classifyRestriction(const CommandResult& result)
{
    if (result.stdOut.contains(ReceiverProtocol::shellLeakMarker()))
        return Restriction::leak;
    if (ReceiverProtocol::isRestricted(result.stdOut, result.status))
        return Restriction::restricted;
    // 127 is the shell's "command not found": the forced command's receiver is gone. ssh
    // itself ends with 255, a receiver that ran with its own codes.
    if (result.status == 127 && !result.timedOut && !result.cancelled
        && ReceiverProtocol::parse(result.stdOut).kind == ReceiverProtocol::Reply::Kind::other)
        return Restriction::receiverMissing;
    return Restriction::inconclusive;
}

bool hasCurrentInstall(const Server& server)
{
    return server.setup.keyInstalled && hasInstalledReceiver(server);
}

bool hasInstalledReceiver(const Server& server)
{
    return server.setup.receiverVersion == ReceiverProtocol::version && server.setup.remoteDirAbsolute.has_value();
}

QString installComment(const QString& publicLine, const QString& keyComment)
{
    const QString stored = publicLine.section(u' ', -1);
    return InstallScript::isKeyComment(stored) ? stored : keyComment;
}

} // namespace ConnectFlow
