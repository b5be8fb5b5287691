#include "Transfer/PasswordLogin.h"

#include "Transfer/PasswordLoginTranscript.h"
#include "Transfer/PasswordLoginUtf8.h"
#include "Transfer/SSHOptions.h"
#include "Storage/Log.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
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

constexpr auto pollSlice = milliseconds(200);
constexpr std::size_t writeChunk = 4096;
constexpr std::size_t readChunk = 64 * 1024;
// A line longer than this is no prompt; only its end is kept for the checks.
constexpr qsizetype lineKeep = 4096;
// After the output has ended: how long to keep draining, and to wait for ssh to exit.
constexpr auto drainLimit = milliseconds(1000);
constexpr auto exitWait = milliseconds(2000);
// How long a child may take to leave after SIGTERM before it gets SIGKILL.
constexpr auto termGrace = milliseconds(2000);
constexpr auto configLookupLimit = milliseconds(5000);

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
class Login {
public:
    Login(Secret& password, const QByteArray& payload, const QString& user,
          const QStringList& hostNames, const LogFunction& log)
        : password_(password), payload_(payload), user_(user), hostNames_(hostNames), log_(log)
    {
    }

    ~Login()
    {
        if (pid_ > 0 && !reaped_)
            stop(SIGKILL);
        if (master_ >= 0)
            ::close(master_);
        password_.wipe();
    }

    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    Result run(const QString& program, const QStringList& arguments, double timeoutSeconds,
               const CancelToken& cancel);

private:
    enum class Phase { prompt, awaitReady, running };

    struct Span {
        const char* data;
        std::size_t left;
        bool wipesPassword; // the password is wiped once this span is written
    };

    std::optional<Failure> spawn(const QString& program, const QStringList& arguments);
    std::optional<Failure> take(const QString& text, bool canAct);
    std::optional<Failure> checkLine(bool ended, bool canAct, bool* consumed);
    void queue(const char* data, std::size_t size, bool wipesPassword = false);
    void flushWrites();
    bool readOnce(std::optional<Failure>* failure);
    void drain(Clock::time_point deadline, std::optional<Failure>* failure);
    bool pollExit();
    void stop(int signal);
    Result fail(const Failure& failure);

    Secret& password_;
    const QByteArray& payload_;
    QString user_;
    QStringList hostNames_;
    const LogFunction& log_;

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    int status_ = 0;

    Phase phase_ = Phase::prompt;
    Utf8Stream decoder_;
    Transcript transcript_;
    QString line_;
    std::deque<Span> writes_;
    bool outputEnded_ = false;
};

Result Login::fail(const Failure& failure)
{
    if (pid_ > 0 && !reaped_)
        stop(failure.kind() == Failure::Kind::timeout ? SIGKILL : SIGTERM);
    return Result::failed(failure);
}

std::optional<Failure> Login::spawn(const QString& program, const QStringList& arguments)
{
    // Everything the child needs is made before fork: after it only exec and _exit run.
    std::vector<QByteArray> words;
    words.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    words.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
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
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
        return Failure::spawn(systemError(error));
    }
    return std::nullopt;
}

void Login::queue(const char* data, std::size_t size, bool wipesPassword)
{
    writes_.push_back(Span{data, size, wipesPassword});
    flushWrites();
}

// Writes what the terminal takes now; the poll loop calls again when it can take more.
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
        switch (classifyPrompt(line, finished, user_, hostNames_)) {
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
        if (classifyPrompt(line, finished, user_, hostNames_) == Prompt::other)
            return Failure::otherPrompt(line.trimmed().left(100));
    }
    return std::nullopt;
}

// Takes decoded output. `canAct` is false once the output has ended: the password and the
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

// One read. False when the output has ended (end of file or an error other than "later").
bool Login::readOnce(std::optional<Failure>* failure)
{
    char buffer[readChunk];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
        *failure = take(decoder_.decode(QByteArray::fromRawData(buffer, n)), true);
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    return false;
}

// Reads what is left once ssh has gone, bounded in time: a leftover process that still holds
// the terminal and keeps writing must not keep the login alive.
void Login::drain(Clock::time_point deadline, std::optional<Failure>* failure)
{
    const auto until = std::min(deadline, Clock::now() + drainLimit);
    while (!*failure && Clock::now() < until) {
        struct pollfd fd {master_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, outputEnded_ ? 0 : 50);
        if (ready <= 0)
            break;
        char buffer[readChunk];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        *failure = take(decoder_.decode(QByteArray::fromRawData(buffer, n)), false);
    }
    if (!*failure)
        *failure = take(decoder_.finish(), false);
}

bool Login::pollExit()
{
    if (reaped_)
        return true;
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD))
        reaped_ = true;
    return reaped_;
}

// Signals ssh and whatever it started on the terminal (its own process group) and reaps it.
void Login::stop(int signal)
{
    if (reaped_)
        return;
    if (::kill(-pid_, signal) != 0)
        ::kill(pid_, signal);
    if (signal != SIGKILL) {
        const auto until = Clock::now() + termGrace;
        while (Clock::now() < until) {
            if (pollExit())
                return;
            std::this_thread::sleep_for(milliseconds(10));
        }
        if (::kill(-pid_, SIGKILL) != 0)
            ::kill(pid_, SIGKILL);
    }
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

Result Login::run(const QString& program, const QStringList& arguments, double timeoutSeconds,
                  const CancelToken& cancel)
{
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    if (auto failure = spawn(program, arguments))
        return Result::failed(*failure);

    std::optional<Failure> failure;
    while (true) {
        if (cancel.isCancelled())
            return fail(Failure::cancelled());
        const auto now = Clock::now();
        if (now >= deadline)
            return fail(Failure::timeout());

        const auto wait = std::min<Clock::duration>(pollSlice, deadline - now);
        const int waitMs = static_cast<int>(
            std::chrono::ceil<milliseconds>(wait).count());
        struct pollfd fds[2] = {
            {master_, static_cast<short>(POLLIN | (writes_.empty() ? 0 : POLLOUT)), 0},
            {cancel.fd(), POLLIN, 0},
        };
        const int ready = ::poll(fds, cancel.fd() >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            if (fds[0].revents & POLLOUT)
                flushWrites();
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!readOnce(&failure)) {
                    outputEnded_ = true;
                    break;
                }
                if (failure)
                    return fail(*failure);
            }
        }
        if (pollExit())
            break;
    }

    drain(deadline, &failure);
    if (failure)
        return fail(*failure);

    // The terminal has closed; ssh leaves right after.
    const auto exitBy = std::min(deadline, Clock::now() + exitWait);
    while (!pollExit() && Clock::now() < exitBy)
        std::this_thread::sleep_for(milliseconds(10));
    if (!reaped_)
        stop(SIGTERM);

    if (phase_ == Phase::running) {
        const int code = WIFEXITED(status_) ? WEXITSTATUS(status_)
                       : WIFSIGNALED(status_) ? 128 + WTERMSIG(status_)
                                               : -1;
        log_(QStringLiteral("密码登录：远程脚本已跑完（退出码 %1）").arg(code));
        return Result::success(transcript_.text());
    }
    return Result::failed(endFailure(phase_ == Phase::awaitReady, transcript_.text()));
}

// What ssh will print as the host in its prompts, when it differs from the typed host (an
// alias with a HostName, a HostKeyAlias, canonical names).
QStringList lookUpPromptHosts(const QString& program, const QStringList& arguments,
                              Clock::time_point deadline)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("-G")} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    const auto limit = std::min<Clock::duration>(
        configLookupLimit, std::max<Clock::duration>(Clock::duration::zero(), deadline - Clock::now()));
    const int limitMs = static_cast<int>(std::chrono::duration_cast<milliseconds>(limit).count());
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return promptHostNames(QString::fromUtf8(process.readAllStandardOutput()));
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

QStringList promptHostNames(const QString& configDump)
{
    QStringList names;
    const QStringList lines = configDump.split(u'\n');
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        const qsizetype blank = text.indexOf(u' ');
        if (blank <= 0)
            continue;
        const QString key = text.left(blank).toLower();
        const QString value = text.mid(blank + 1).trimmed();
        if ((key == QLatin1StringView("hostname") || key == QLatin1StringView("hostkeyalias"))
            && !value.isEmpty() && !value.contains(u' '))
            names << value;
    }
    return names;
}

Result drive(const QString& program, const QStringList& arguments, Secret& password,
             const QByteArray& payload, double timeoutSeconds, const QString& user,
             const QStringList& hostNames, const CancelToken& cancel, const LogFunction& log)
{
    Login login(password, payload, user, hostNames, log);
    return login.run(program, arguments, timeoutSeconds, cancel);
}

Result runScript(const Target& target, Secret password, const QByteArray& script,
                 double timeoutSeconds, const CancelToken& cancel, const LogFunction& log,
                 const QString& program)
{
    const auto start = Clock::now();
    const QString knownHosts = DataLayout(Paths::dataDirectory()).knownHosts();
    const QStringList words = arguments(target, script.size(), knownHosts, program);

    QStringList hosts{target.host};
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    for (const QString& name : lookUpPromptHosts(program, words, deadline)) {
        if (!hosts.contains(name, Qt::CaseInsensitive))
            hosts << name;
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    return drive(program, words, password, script, std::max(0.0, timeoutSeconds - spent),
                 target.user, hosts, cancel, log);
}

Result runScript(const ServerAddress& address, const QString& user, Secret password,
                 const QByteArray& script, double timeoutSeconds,
                 const std::optional<QString>& proxyJump, const CancelToken& cancel,
                 const LogFunction& log, const QString& program)
{
    return runScript(Target::of(address, user, proxyJump), std::move(password),
                     script, timeoutSeconds, cancel, log, program);
}

} // namespace PasswordLogin
