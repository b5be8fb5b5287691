#include "Transfer/PasswordLogin.h"

#include "Transfer/ChildWait.h"
#include "Transfer/PasswordLoginTranscript.h"
#include "Transfer/PasswordLoginUtf8.h"
#include "Transfer/SSHConfigQuery.h"
#include "Transfer/SSHOptions.h"
#include "Storage/Log.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace PasswordLogin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t writeChunk = 4096;
constexpr std::size_t readChunk = 64 * 1024;
// A line longer than this is no prompt; only its end is kept for the checks.
constexpr qsizetype lineKeep = 4096;
// After the output has ended: how long to keep draining, and to wait for ssh to exit.
constexpr auto drainLimit = milliseconds(1000);
constexpr auto exitWait = milliseconds(2000);
// How long a child may take to leave after SIGTERM before it gets SIGKILL.
constexpr auto termGrace = milliseconds(2000);

bool containsCi(const QString& text, QLatin1StringView what)
{
    return text.contains(what, Qt::CaseInsensitive);
}

bool asksForPassword(const QString& text)
{
    return containsCi(text, QLatin1StringView("password:"))
        || containsCi(text, QLatin1StringView("password for "));
}

// True when `text` starts with one of ssh's two prompt forms naming user@host for one of the
// destination's names, and every prompt form on it names the destination: text printed before
// a jump host's own prompt on the same line (a banner without a line feed) must not make that
// prompt look like the destination's.
bool isDestinationPrompt(const QString& text, const QString& user, const QStringList& hostNames)
{
    static const QRegularExpression form(
        QStringLiteral(R"(\(([^\s()]+@[^\s()]+)\) |([^\s()]+@[^\s()]+)'s password:)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto isDestination = [&](QStringView who) {
        return std::any_of(hostNames.begin(), hostNames.end(), [&](const QString& host) {
            return who.compare(user + u'@' + host, Qt::CaseInsensitive) == 0;
        });
    };
    bool first = true;
    for (const QRegularExpressionMatch& match : form.globalMatch(text)) {
        if (first && match.capturedStart() != 0)
            return false;
        first = false;
        const QStringView who = match.hasCaptured(1) ? match.capturedView(1) : match.capturedView(2);
        if (!isDestination(who))
            return false;
    }
    return !first;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One login: the child on its pseudo-terminal, what has been read, what is still to write.
// The terminal is the one channel of the shared wait loop.
class Login : public ChildWait::Channel {
public:
    Login(Secret& password, const QByteArray& payload, const Command& command, const TaskScope& scope)
        : password_(password), payload_(payload), command_(command), scope_(scope)
    {
    }

    ~Login() override
    {
        wait_.reset(); // kills and reaps a child still there
        if (master_ >= 0)
            ::close(master_);
        password_.wipe();
    }

    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    Result run();

    int fd() const override { return outputEnded_ ? -1 : master_; }
    short events() const override
    {
        return static_cast<short>(POLLIN | (writes_.empty() || !canAct() ? 0 : POLLOUT));
    }
    void ready(short revents) override;

private:
    enum class Phase { prompt, awaitReady, running };

    struct Span {
        const char* data;
        std::size_t left;
        bool wipesPassword; // the password is wiped once this span is written
    };

    std::optional<Failure> spawn();
    // The password and the script are written only while nothing has asked ssh to end and
    // its output goes on; failures are still recognised after that.
    bool canAct() const { return !wait_->stopping() && !wait_->exited(); }
    std::optional<Failure> take(const QString& text, bool canAct);
    std::optional<Failure> checkLine(bool ended, bool canAct, bool* consumed);
    void queue(const char* data, std::size_t size, bool wipesPassword = false);
    void flushWrites();
    Result outcome();

    Secret& password_;
    const QByteArray& payload_;
    const Command& command_;
    const TaskScope& scope_;

    pid_t pid_ = -1;
    int master_ = -1;
    std::optional<ChildWait> wait_;
    std::optional<Failure> failure_;

    Phase phase_ = Phase::prompt;
    Utf8Stream decoder_;
    Transcript transcript_;
    QString line_;
    std::deque<Span> writes_;
    bool outputEnded_ = false;
};

std::optional<Failure> Login::spawn()
{
    // Everything the child needs is made before fork: after it only exec and _exit run.
    std::vector<QByteArray> words;
    words.reserve(static_cast<std::size_t>(command_.arguments.size()) + 1);
    words.push_back(QFile::encodeName(command_.program));
    for (const QString& argument : command_.arguments)
        words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The inherited environment, except what would send ssh's password question to a
    // graphical helper instead of this terminal, and with the shell that ssh runs a
    // ProxyCommand with: its words are quoted for a POSIX shell.
    static char posixShell[] = "SHELL=/bin/sh";
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "SSH_ASKPASS=", 12) == 0
            || std::strncmp(*entry, "SSH_ASKPASS_REQUIRE=", 20) == 0
            || std::strncmp(*entry, "SHELL=", 6) == 0)
            continue;
        envp.push_back(*entry);
    }
    envp.push_back(posixShell);
    envp.push_back(nullptr);

    // Fully raw: no echo, no line editing, no signal, flow-control or end-of-file characters,
    // no output processing, so the script reaches ssh byte for byte.
    struct termios settings {};
    ::cfmakeraw(&settings);
    settings.c_cflag |= CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B38400);
    ::cfsetospeed(&settings, B38400);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 200;

    // Tells the parent why exec failed; closes by itself when exec succeeds.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Failure::spawn(systemError(errno));

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &settings, &size);
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Failure::spawn(systemError(error));
    }
    if (pid == 0) {
        ::close(report[0]);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Descriptors of other threads' children must not live on in ssh.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const auto n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }

    pid_ = pid;
    master_ = master;
    ::close(report[1]);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return Failure::spawn(systemError(error));
    }
    return std::nullopt;
}

void Login::queue(const char* data, std::size_t size, bool wipesPassword)
{
    writes_.push_back(Span{data, size, wipesPassword});
    flushWrites();
}

// Writes what the terminal takes now; the wait loop calls again when it can take more.
void Login::flushWrites()
{
    while (!writes_.empty()) {
        Span& span = writes_.front();
        if (span.left > 0) {
            const ssize_t n = ::write(master_, span.data, std::min(span.left, writeChunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            if (n <= 0) {
                // The terminal is gone; nothing more will be typed.
                writes_.clear();
                password_.wipe();
                return;
            }
            span.data += n;
            span.left -= static_cast<std::size_t>(n);
            if (span.left > 0)
                continue;
        }
        if (span.wipesPassword)
            password_.wipe();
        writes_.pop_front();
    }
}

// Looks at the current line. `consumed` is set when the line must not be looked at again.
std::optional<Failure> Login::checkLine(bool ended, bool canAct, bool* consumed)
{
    const QString& line = line_;
    // A prompt that ssh waits on is the unfinished end of everything read so far; a character
    // still held back by the decoder comes after it.
    const bool finished = ended || decoder_.holdsBack();
    if (phase_ == Phase::prompt) {
        if (mentionsHostKeyFailure(line))
            return Failure::hostKey();
        switch (classifyPrompt(line, finished, command_.user, command_.hostNames)) {
        case Prompt::none:
            return std::nullopt;
        case Prompt::other:
            return Failure::otherPrompt(line.trimmed().left(100));
        case Prompt::destination:
            if (!canAct)
                return std::nullopt;
            static const char newline = '\n';
            queue(password_.data(), password_.size());
            queue(&newline, 1, true);
            // Whatever came before the password is not part of the result.
            transcript_.clear();
            phase_ = Phase::awaitReady;
            *consumed = true;
            return std::nullopt;
        }
    }
    if (phase_ == Phase::awaitReady) {
        if (line.contains(QLatin1StringView(readyMarker))) {
            if (!canAct)
                return std::nullopt;
            phase_ = Phase::running;
            *consumed = true;
            queue(payload_.constData(), static_cast<std::size_t>(payload_.size()));
            return std::nullopt;
        }
        if (containsCi(line, QLatin1StringView("permission denied")))
            return Failure::wrongPassword();
        if (mentionsHostKeyFailure(line))
            return Failure::hostKey();
        // The password has been typed: a second password prompt means it was refused.
        if (!finished && asksForPassword(line))
            return Failure::wrongPassword();
        if (classifyPrompt(line, finished, command_.user, command_.hostNames) == Prompt::other)
            return Failure::otherPrompt(line.trimmed().left(100));
    }
    return std::nullopt;
}

// Takes decoded output. `canAct` is false once the login is ending: the password and the
// script are then never written, but failures are still recognised.
std::optional<Failure> Login::take(const QString& text, bool canAct)
{
    QStringView rest(text);
    while (!rest.isEmpty()) {
        if (phase_ == Phase::running) {
            transcript_.append(rest.toString());
            return std::nullopt;
        }
        const qsizetype feed = rest.indexOf(u'\n');
        const bool ended = feed >= 0;
        const QStringView piece = ended ? rest.left(feed + 1) : rest;
        rest = rest.mid(piece.size());
        transcript_.append(piece.toString());
        line_.append(ended ? piece.chopped(1) : piece);
        if (line_.size() > lineKeep)
            line_.remove(0, line_.size() - lineKeep);
        bool consumed = false;
        if (auto failure = checkLine(ended, canAct, &consumed))
            return failure;
        if (ended || consumed)
            line_.clear();
    }
    return std::nullopt;
}

void Login::ready(short revents)
{
    if ((revents & POLLOUT) && canAct())
        flushWrites();
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    char buffer[readChunk];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // The terminal has closed; ssh leaves right after.
        outputEnded_ = true;
        wait_->endBy(ChildWait::Clock::now() + exitWait);
        return;
    }
    if (failure_)
        return; // ending already: the rest is read only to be drained
    const bool act = canAct();
    failure_ = take(decoder_.decode(QByteArray::fromRawData(buffer, n)), act);
    if (failure_ && act)
        wait_->terminate();
}

Result Login::outcome()
{
    switch (wait_->firstStop()) {
    case ChildWait::Stop::cancelled:
        return Result::failed(Failure::cancelled());
    case ChildWait::Stop::deadline:
        return Result::failed(Failure::timeout());
    case ChildWait::Stop::owner:
    case ChildWait::Stop::none:
        break;
    }
    if (!failure_)
        failure_ = take(decoder_.finish(), false);
    if (failure_)
        return Result::failed(*failure_);
    if (phase_ == Phase::running) {
        scope_.write(QStringLiteral("密码登录：远程脚本已跑完（退出码 %1）").arg(wait_->status()));
        return Result::success(transcript_.text());
    }
    return Result::failed(endFailure(phase_ == Phase::awaitReady, transcript_.text()));
}

Result Login::run()
{
    // Already cancelled: nothing starts, nothing is typed.
    if (scope_.cancel.isCancelled())
        return Result::failed(Failure::cancelled());
    ChildWait::Limits limits;
    limits.deadline = ChildWait::Clock::now()
        + std::chrono::duration_cast<ChildWait::Clock::duration>(
                          std::chrono::duration<double>(std::max(0.0, scope_.timeoutSeconds)));
    limits.killGrace = termGrace;
    // Reads what is left once ssh has gone, bounded in time: a leftover process that still
    // holds the terminal and keeps writing must not keep the login alive.
    limits.exitGrace = drainLimit;
    limits.killAtDeadline = true;
    // ssh and whatever it started on the terminal (its own process group).
    limits.wholeGroup = true;
    if (auto failure = spawn())
        return Result::failed(*failure);
    wait_.emplace(pid_, limits, scope_.cancel);
    wait_->add(*this);
    wait_->run();
    return outcome();
}

} // namespace

void defaultLog(const QString& line)
{
    Log::write(line);
}

QString remoteCommand(qint64 scriptBytes)
{
    return QStringLiteral("echo %1; head -c %2 | bash").arg(QLatin1StringView(readyMarker)).arg(scriptBytes);
}

QStringList arguments(const Target& target, qint64 scriptBytes, const QString& appKnownHosts,
                      const QString& program)
{
    QStringList words;
    // No terminal on the remote side, whatever the user's configuration asks: the script
    // must reach the remote head byte for byte.
    words << QStringLiteral("-T");
    const QStringList options = {
        QStringLiteral("PreferredAuthentications=password,keyboard-interactive"),
        QStringLiteral("PubkeyAuthentication=no"),
        QStringLiteral("NumberOfPasswordPrompts=1"),
        QStringLiteral("ConnectTimeout=8"),
        QStringLiteral("ConnectionAttempts=1"),
        QStringLiteral("StrictHostKeyChecking=accept-new"),
        QStringLiteral("UserKnownHostsFile=") + SSHOptions::quotedPath(appKnownHosts)
            + QStringLiteral(" ~/.ssh/known_hosts"),
        QStringLiteral("ClearAllForwardings=yes"),
        QStringLiteral("ControlMaster=no"),
        QStringLiteral("ControlPath=none"),
        QStringLiteral("LogLevel=ERROR"),
    };
    for (const QString& option : options)
        words << QStringLiteral("-o") << option;
    if (target.port)
        words << QStringLiteral("-p") << QString::number(*target.port);
    words << SSHOptions::quietJumpArguments(program, target.jump);
    words << QStringLiteral("--") << target.user + u'@' + target.host << remoteCommand(scriptBytes);
    return words;
}

QStringList arguments(const ServerAddress& address, const QString& user, qint64 scriptBytes,
                      const QString& appKnownHosts, const std::optional<QString>& proxyJump,
                      const QString& program)
{
    return arguments(Target::of(address, user, proxyJump), scriptBytes, appKnownHosts, program);
}

Prompt classifyPrompt(const QString& line, bool ended, const QString& user,
                      const QStringList& hostNames)
{
    if (ended)
        return Prompt::none;
    const QString text = line.trimmed();
    if (asksForPassword(text))
        return isDestinationPrompt(text, user, hostNames) ? Prompt::destination : Prompt::other;
    // ssh prints every keyboard-interactive question as "(user@host) question:" and waits
    // without a line feed; one that asks for something other than a password (a one-time
    // code) cannot be answered here.
    static const QRegularExpression question(QStringLiteral(R"(^\([^\s()]+@[^\s()]+\) .*:$)"));
    if (question.match(text).hasMatch())
        return Prompt::other;
    return Prompt::none;
}

bool mentionsHostKeyFailure(const QString& text)
{
    return containsCi(text, QLatin1StringView("host key verification failed"))
        || containsCi(text, QLatin1StringView("identification has changed"));
}

Failure endFailure(bool passwordSent, const QString& output)
{
    if (passwordSent) {
        if (containsCi(output, QLatin1StringView("permission denied")))
            return Failure::wrongPassword();
        return Failure::noPrompt(QStringLiteral("登录后没有看到就绪标记"));
    }
    if (containsCi(output, QLatin1StringView("timed out")))
        return Failure::network(QStringLiteral("连接超时"));
    if (containsCi(output, QLatin1StringView("connection refused")))
        return Failure::network(QStringLiteral("端口拒绝连接"));
    if (containsCi(output, QLatin1StringView("could not resolve"))
        || containsCi(output, QLatin1StringView("nodename nor servname")))
        return Failure::network(QStringLiteral("找不到这个主机名"));
    if (containsCi(output, QLatin1StringView("host key"))
        || containsCi(output, QLatin1StringView("identification has changed")))
        return Failure::hostKey();
    const QStringList lines = output.split(u'\n');
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            return Failure::noPrompt(text.left(100));
    }
    return Failure::noPrompt(QString());
}

QStringList promptHostNames(const SSHConfigDump& dump)
{
    QStringList names;
    for (const auto& [keyword, value] : dump.entries()) {
        if ((keyword == QLatin1StringView("hostname") || keyword == QLatin1StringView("hostkeyalias"))
            && !value.isEmpty() && !value.contains(u' '))
            names << value;
    }
    return names;
}

QStringList promptHostNames(const QString& configDump)
{
    return promptHostNames(SSHConfigDump::read(configDump));
}

QStringList lookUpPromptHosts(const QString& program, const QStringList& arguments, const TaskScope& scope)
{
    const double limit = std::min(SSHConfigQuery::limitSeconds, std::max(0.0, scope.timeoutSeconds));
    const std::optional<SSHConfigDump> dump = SSHConfigQuery::ask(program, arguments, limit, scope.cancel);
    return dump ? promptHostNames(*dump) : QStringList();
}

Result drive(const Command& command, Secret& password, const QByteArray& payload, const TaskScope& scope)
{
    Login login(password, payload, command, scope);
    return login.run();
}

Result runScript(const Target& target, Secret password, const QByteArray& script, const TaskScope& scope,
                 const QString& appKnownHosts, const QString& program)
{
    const auto start = Clock::now();
    Command command{program, arguments(target, script.size(), appKnownHosts, program), target.user, {target.host}};
    for (const QString& name : lookUpPromptHosts(program, command.arguments, scope)) {
        if (!command.hostNames.contains(name, Qt::CaseInsensitive))
            command.hostNames << name;
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    return drive(command, password, script, scope.within(std::max(0.0, scope.timeoutSeconds - spent)));
}

} // namespace PasswordLogin
