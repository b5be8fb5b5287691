#include "App/LaunchManager.h"

#include "Platform/AppInfo.h"
#include "Platform/LaunchItems.h"
#include "Storage/AtomicFile.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Storage/Settings.h"
#include "Storage/Store.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

LaunchManager::Environment LaunchManager::Environment::system(const QString& program)
{
    Environment env;
    env.applies = AppInfo::runsAsBundle() && !Paths::dataOverride();
    env.isAgent = AppInfo::isLaunchdAgent();
    env.dataDirectory = Paths::dataDirectory();
    env.program = program;
    return env;
}

LaunchManager::LaunchManager(LaunchItems& items, Environment environment) : items_(items), env_(std::move(environment))
{
}

QString LaunchManager::installStamp(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("?");
    return QString::number(static_cast<qint64>(info.st_mtim.tv_sec)) + QLatin1Char('-')
           + QString::number(static_cast<qint64>(info.st_size));
}

void LaunchManager::syncOnLaunch(Settings& settings, const Store& store)
{
    if (!env_.applies)
        return;
    if (!settings.launchDecided) {
        settings.launchDecided = true;
        if (items_.loginItemState() == LaunchItems::State::notRegistered && settings.launchAtLogin)
            items_.registerLoginItem();
        store.write(settings, store.filePath(Settings::fileName()));
    }
    if (settings.keepAliveAgent && !env_.isAgent) {
        if (items_.agentState() == LaunchItems::State::enabled)
            items_.unregisterAgent();
        items_.registerAgent();
        settings.keepAliveStamp = installStamp();
        store.write(settings, store.filePath(Settings::fileName()));
        Log::write(QStringLiteral("崩溃后自动重启：重新注册，交给 systemd 起的实例"));
    }
    if (!settings.keepAliveAgent && !env_.isAgent && items_.agentState() == LaunchItems::State::enabled)
        items_.unregisterAgent();
    settings.launchAtLogin = items_.loginItemState() == LaunchItems::State::enabled;
}

std::optional<QString> LaunchManager::setLoginItem(bool on)
{
    const bool enabled = items_.loginItemState() == LaunchItems::State::enabled;
    if (on)
        return enabled ? std::nullopt : items_.registerLoginItem();
    return enabled ? items_.unregisterLoginItem() : std::nullopt;
}

std::optional<QString> LaunchManager::setKeepAlive(bool on)
{
    if (on) {
        if (items_.agentState() == LaunchItems::State::enabled)
            items_.unregisterAgent();
        if (auto error = items_.registerAgent())
            return error;
        // The agent takes the login item's place.
        if (items_.loginItemState() == LaunchItems::State::enabled)
            items_.unregisterLoginItem();
        Log::write(QStringLiteral("崩溃后自动重启：已注册，等 systemd 起的实例接手"));
        return std::nullopt;
    }
    if (!env_.isAgent)
        return items_.unregisterAgent();
    // Inside the agent's instance: an ordinary instance takes over and unregisters the agent.
    writeRelaunchFlag(env_.dataDirectory);
    if (const auto error = items_.startOrdinaryInstance()) {
        Log::write(QStringLiteral("崩溃后自动重启：起普通实例失败 ") + *error + QStringLiteral("，直接注销"));
        items_.unregisterAgent();
        return std::nullopt;
    }
    Log::write(QStringLiteral("崩溃后自动重启：关闭，已起普通实例接手，由它注销"));
    return std::nullopt;
}

void LaunchManager::disableAgentIfEnabled()
{
    if (items_.agentState() == LaunchItems::State::enabled)
        items_.unregisterAgent();
}

QString LaunchManager::relaunchFlagPath(const QString& dataDirectory)
{
    return dataDirectory + QStringLiteral("/relaunch.flag");
}

bool LaunchManager::writeRelaunchFlag(const QString& dataDirectory)
{
    return !AtomicFile::write(relaunchFlagPath(dataDirectory), QByteArray(), 0600).has_value();
}

bool LaunchManager::isFresh(const QDateTime& flagTime, const QDateTime& now)
{
    if (!flagTime.isValid() || !now.isValid())
        return false;
    const qint64 age = flagTime.msecsTo(now);
    return age > -relaunchFlagFreshMs && age < relaunchFlagFreshMs;
}

bool LaunchManager::relaunchFlagIsFresh(const QString& dataDirectory, const QDateTime& now)
{
    const QFileInfo info(relaunchFlagPath(dataDirectory));
    return info.exists() && isFresh(info.lastModified(), now);
}
