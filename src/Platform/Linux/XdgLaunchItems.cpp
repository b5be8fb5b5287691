/*
 * Registers the program with a Linux desktop by writing small text files and, for the agent,
 * driving the user's systemd. LaunchItemTexts supplies the file names and contents, while
 * writeText and removeFile put them on disk or take them off. The agent needs more than its file:
 * registerAgent writes the unit, reloads the manager and enables the unit, and turns to
 * unregisterAgent when a systemctl call fails. Operations that can fail return nothing on success
 * and a message for the user otherwise.
 */
#include "Platform/Linux/XdgLaunchItems.h"

#include "Platform/CommandRunner.h"
#include "Platform/LaunchItemTexts.h"
#include "Storage/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString systemctlProgram = QStringLiteral("/usr/bin/systemctl");
const QString systemdRunProgram = QStringLiteral("/usr/bin/systemd-run");

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 1 MiB (1048576 bytes) is read; a longer file comes back cut.
    return file.read(1 << 20);
}

// Creates a missing folder (and its parents) for the user alone; an existing one is left as
// the user has it.
bool ensureFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // mkdir also fails when something else made the folder in the meantime, so a second look
    // decides. A parent that mkpath could not create shows up here too, which is why its result
    // goes unused.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || QFileInfo(path).isDir();
}

std::optional<QString> writeText(const QString& path, const QString& text)
{
    if (!ensureFolder(QFileInfo(path).absolutePath()))
        return QStringLiteral("无法创建文件夹 ") + QFileInfo(path).absolutePath();
    return AtomicFile::write(path, text.toUtf8(), 0600);
}

std::optional<QString> removeFile(const QString& path)
{
    // A file that is already gone counts as removed, so unregistering twice succeeds.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return std::nullopt;
    return QStringLiteral("删不掉 ") + path + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(errno));
}

// Picks the most telling cause: a timeout, then the first line of the error output, then the exit
// status. Trimming before the split skips leading blank lines, so "\nFailed\nSee log" gives
// "Failed".
QString reason(const CommandResult& result)
{
    if (result.timedOut)
        return QStringLiteral("超时");
    const QString line = result.stdErr.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!line.isEmpty())
        return line.left(200);
    return QStringLiteral("退出码 ") + QString::number(result.status);
}

} // namespace

// Only a reference to the runner is kept, so it has to outlive this object.
XdgLaunchItems::XdgLaunchItems(CommandRunner& runner, Setup setup) : runner_(runner), setup_(std::move(setup)) {}

QString XdgLaunchItems::runningProgram()
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts silently and adds no terminator: a result that fills the buffer may be
    // incomplete and is refused, and the size is passed on explicitly.
    if (size <= 0 || static_cast<size_t>(size) >= sizeof buffer)
        return {};
    return QFile::decodeName(QByteArray(buffer, size));
}

QString XdgLaunchItems::autostartPath() const
{
    return setup_.config + QStringLiteral("/autostart/") + QLatin1String(LaunchItemTexts::autostartFileName);
}

QString XdgLaunchItems::unitPath() const
{
    return setup_.config + QStringLiteral("/systemd/user/") + QLatin1String(LaunchItemTexts::unitName);
}

QString XdgLaunchItems::applicationEntryPath(const QString& dataHome)
{
    return dataHome + QStringLiteral("/applications/") + QLatin1String(LaunchItemTexts::applicationFileName);
}

std::optional<QString> XdgLaunchItems::installApplicationEntry(const QString& dataHome, const QString& program,
                                                               bool* written)
{
    // Cleared first, so the caller reads false on the refused and the unchanged path too.
    if (written)
        *written = false;
    const std::optional<QString> text = LaunchItemTexts::applicationEntry(program);
    if (!text)
        return QStringLiteral("程序路径写不进应用项：") + program;
    const QString path = applicationEntryPath(dataHome);
    // Unchanged, it is left alone: a new file makes the desktop read every entry again.
    if (readFile(path) == text->toUtf8())
        return std::nullopt;
    // A missing or unreadable file reads as none, which never equals the text, so it ends up here
    // as well.
    const std::optional<QString> error = writeText(path, *text);
    if (written)
        *written = !error;
    return error;
}

LaunchItems::State XdgLaunchItems::loginItemState()
{
    return LaunchItemTexts::autostartState(readFile(autostartPath()));
}

std::optional<QString> XdgLaunchItems::registerLoginItem()
{
    const std::optional<QString> text = LaunchItemTexts::desktopEntry(setup_.program);
    if (!text)
        return QStringLiteral("程序路径写不进自启动项：") + setup_.program;
    return writeText(autostartPath(), *text);
}

std::optional<QString> XdgLaunchItems::unregisterLoginItem()
{
    return removeFile(autostartPath());
}

LaunchItems::State XdgLaunchItems::agentState()
{
    if (!QFileInfo::exists(unitPath()))
        return State::notRegistered;
    const CommandResult result = runner_.run(
        systemctlProgram, {QStringLiteral("--user"), QStringLiteral("is-enabled"), QLatin1String(LaunchItemTexts::unitName)},
        commandTimeout);
    return LaunchItemTexts::agentState(true, result.stdOut, result.status);
}

std::optional<QString> XdgLaunchItems::systemctl(const QStringList& arguments, const QString& what)
{
    const CommandResult result = runner_.run(systemctlProgram, QStringList{QStringLiteral("--user")} + arguments,
                                                     commandTimeout);
    if (result.status == 0 && !result.timedOut)
        return std::nullopt;
    return what + QStringLiteral("：") + reason(result);
}

std::optional<QString> XdgLaunchItems::registerAgent()
{
    const std::optional<QString> text = LaunchItemTexts::unit(setup_.program);
    if (!text)
        return QStringLiteral("程序路径含有 systemd 不接受的字符（引号、反斜杠或控制字符）：") + setup_.program;
    if (const auto error = writeText(unitPath(), *text))
        return error;
    // The manager has to read the new file before it can enable the unit; --now also starts it at
    // once.
    std::optional<QString> error =
        systemctl({QStringLiteral("daemon-reload")}, QStringLiteral("systemctl --user daemon-reload"));
    if (!error)
        error = systemctl({QStringLiteral("enable"), QStringLiteral("--now"), QLatin1String(LaunchItemTexts::unitName)},
                          QStringLiteral("systemctl --user enable"));
    // Not registered: no unit file stays behind for a later login to find.
    if (error)
        unregisterAgent();
    // The caller hears the failure that stopped the registration; the result of the clean-up is
    // dropped.
    return error;
}

std::optional<QString> XdgLaunchItems::unregisterAgent()
{
    std::optional<QString> error;
    // Disabling comes before the removal, while systemctl can still find the unit. Its failure is
    // kept for the end but does not stop the removal.
    if (QFileInfo::exists(unitPath()))
        error = systemctl({QStringLiteral("disable"), QLatin1String(LaunchItemTexts::unitName)},
                          QStringLiteral("systemctl --user disable"));
    if (const auto removed = removeFile(unitPath()))
        return removed;
    // The manager forgets the unit; a failure here changes nothing the next login reads.
    systemctl({QStringLiteral("daemon-reload")}, QString());
    return error;
}

std::optional<QString> XdgLaunchItems::startOrdinaryInstance()
{
    // A transient unit of the user manager: outside the agent's cgroup, so stopping the agent
    // leaves it running. Arguments go as they are; no shell reads them.
    QStringList arguments{QStringLiteral("--user"), QStringLiteral("--collect"), QStringLiteral("--quiet"),
                          QStringLiteral("--setenv=YENDAR_LAUNCHD_AGENT=0")};
    for (const auto& [name, value] : {std::pair{"DISPLAY", setup_.display}, std::pair{"XAUTHORITY", setup_.xauthority}}) {
        // A variable that is not set is left out, not passed on as empty text.
        if (!value.isEmpty())
            arguments.append(QStringLiteral("--setenv=") + QLatin1String(name) + QLatin1Char('=') + value);
    }
    // The -- ends systemd-run's own options, so what follows is taken as the command.
    arguments << QStringLiteral("--") << setup_.program;
    // systemd-run returns once the unit is started, not when the program ends, so the timeout does
    // not limit the new instance's life.
    const CommandResult result = runner_.run(systemdRunProgram, arguments, commandTimeout);
    if (result.status == 0 && !result.timedOut)
        return std::nullopt;
    return QStringLiteral("systemd-run：") + reason(result);
}
