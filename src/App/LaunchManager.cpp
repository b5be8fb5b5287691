/*
 * Registers and unregisters the program's launch items, and hands over between an ordinary
 * instance and the one the agent started. Agent work is queued by enqueue() and run one job at a
 * time by startNext(), which each finished job calls again. Login item calls are made directly by
 * the caller's thread. The queue and running_ are touched only outside the jobs, which is why they
 * need no lock.
 */
#include "App/LaunchManager.h"

#include "Core/WaitPool.h"
#include "Core/WhenFinished.h"
#include "Platform/AppInfo.h"
#include "Platform/LaunchItems.h"
#include "Storage/AtomicFile.h"
#include "Storage/Log.h"
#include "Storage/Settings.h"
#include "Storage/Store.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QFileInfo>

#include <sys/stat.h>

LaunchManager::Environment LaunchManager::Environment::system(const QString& program, const DataLayout& layout,
                                                             bool startedByAgent)
{
    Environment env;
    env.applies = AppInfo::runsAsBundle() && !layout.overridden();
    env.isAgent = startedByAgent;
    env.relaunchFlag = layout.relaunchFlag();
    env.program = program;
    return env;
}

LaunchManager::LaunchManager(LaunchItems& items, Environment environment, QObject* parent)
    : QObject(parent), items_(items), env_(std::move(environment))
{
}

LaunchManager::~LaunchManager()
{
    // The waiting jobs go first, then the running one is waited for, because it holds a reference
    // to items_.
    queue_.clear();
    if (running_)
        job_.waitForFinished();
}

void LaunchManager::enqueue(Work work, Done done)
{
    queue_.append({std::move(work), std::move(done)});
    if (!running_)
        startNext();
}

void LaunchManager::startNext()
{
    if (queue_.isEmpty()) {
        running_ = false;
        return;
    }
    auto [work, done] = queue_.takeFirst();
    running_ = true;
    job_ = QtConcurrent::run(WaitPool::instance(), std::move(work));
    // An answer that comes after this object is gone reaches nothing.
    whenFinished(job_, this, [this, done = std::move(done)](const std::optional<QString>& error) {
        // running_ is still true while done runs, so a job enqueued from inside it is appended and
        // started by the startNext() below, not alongside another.
        if (done)
            done(error);
        startNext();
    });
}

QString LaunchManager::installStamp(const QString& path)
{
    struct stat info {};
    // An empty path or a failed stat gives "?". A file of 4096 bytes modified at second 1700000000
    // gives "1700000000-4096".
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("?");
    return QString::number(static_cast<qint64>(info.st_mtim.tv_sec)) + QLatin1Char('-')
           + QString::number(static_cast<qint64>(info.st_size));
}

void LaunchManager::syncOnLaunch(Settings& settings, const Store& store)
{
    if (!env_.applies)
        return;
    // Runs once per settings file: launchDecided is stored straight away, so a login item the user
    // removes later is not registered again at the next start.
    if (!settings.launchDecided) {
        settings.launchDecided = true;
        if (items_.loginItemState() == LaunchItems::State::notRegistered && settings.launchAtLogin)
            items_.registerLoginItem();
        store.write(settings, store.layout().settingsFile());
    }
    const bool keepAlive = settings.keepAliveAgent;
    // The ordinary instance records the stamp of the executable it is about to register the agent
    // for; the agent's instance leaves it alone.
    if (keepAlive && !env_.isAgent) {
        settings.keepAliveStamp = installStamp();
        store.write(settings, store.layout().settingsFile());
    }
    // Read after the registration above, so the setting shows what the system holds, including a
    // registration that failed.
    settings.launchAtLogin = items_.loginItemState() == LaunchItems::State::enabled;
    // The agent's own instance stops here and so does not re-register the agent it runs under.
    if (env_.isAgent)
        return;
    // The job takes keepAlive by value, since the caller's settings may be gone when it runs on
    // another thread.
    enqueue(
        [&items = items_, keepAlive]() -> std::optional<QString> {
            const bool enabled = items.agentState() == LaunchItems::State::enabled;
            if (!keepAlive)
                return enabled ? items.unregisterAgent() : std::nullopt;
            // An enabled agent is taken down before it is registered anew. Only the registration's
            // error is returned.
            if (enabled)
                items.unregisterAgent();
            const std::optional<QString> error = items.registerAgent();
            Log::write(QStringLiteral("崩溃后自动重启：重新注册，交给 systemd 起的实例"));
            return error;
        },
        [](std::optional<QString> error) {
            if (error)
                Log::write(QStringLiteral("崩溃重启：") + *error);
        });
}

std::optional<QString> LaunchManager::setLoginItem(bool on)
{
    // The current state is checked first, so asking for what already holds returns nothing without
    // touching the item.
    const bool enabled = items_.loginItemState() == LaunchItems::State::enabled;
    if (on)
        return enabled ? std::nullopt : items_.registerLoginItem();
    return enabled ? items_.unregisterLoginItem() : std::nullopt;
}

void LaunchManager::setKeepAlive(bool on, Done done)
{
    if (on) {
        enqueue(
            [&items = items_]() -> std::optional<QString> {
                if (items.agentState() == LaunchItems::State::enabled)
                    items.unregisterAgent();
                if (auto error = items.registerAgent())
                    return error;
                Log::write(QStringLiteral("崩溃后自动重启：已注册，等 systemd 起的实例接手"));
                return std::nullopt;
            },
            std::move(done));
        return;
    }
    if (!env_.isAgent) {
        enqueue([&items = items_] { return items.unregisterAgent(); }, std::move(done));
        return;
    }
    // Inside the agent's instance: an ordinary instance takes over and unregisters the agent.
    // Said at once, as the start goes on without this one waiting for it.
    writeRelaunchFlag(env_.relaunchFlag);
    Log::write(QStringLiteral("崩溃后自动重启：关闭，已起普通实例接手，由它注销"));
    // If the ordinary instance cannot be started, nobody is left to take over, so this job
    // unregisters the agent itself.
    enqueue(
        [&items = items_]() -> std::optional<QString> {
            if (const auto error = items.startOrdinaryInstance()) {
                Log::write(QStringLiteral("崩溃后自动重启：起普通实例失败 ") + *error + QStringLiteral("，直接注销"));
                items.unregisterAgent();
            }
            return std::nullopt;
        },
        std::move(done));
}

void LaunchManager::disableAgentIfEnabled(std::function<void()> done)
{
    enqueue(
        [&items = items_]() -> std::optional<QString> {
            if (items.agentState() == LaunchItems::State::enabled)
                return items.unregisterAgent();
            return std::nullopt;
        },
        [done = std::move(done)](std::optional<QString>) {
            if (done)
                done();
        });
}

bool LaunchManager::writeRelaunchFlag(const QString& flagPath)
{
    // AtomicFile::write() returns an error or nothing, so no value means success. Mode 0600 leaves
    // the marker to its owner.
    return !AtomicFile::write(flagPath, QByteArray(), 0600).has_value();
}

bool LaunchManager::isFresh(const QDateTime& flagTime, const QDateTime& now)
{
    if (!flagTime.isValid() || !now.isValid())
        return false;
    // The age is signed: a marker 5 s old gives 5000, one 5 s ahead of the clock gives -5000, and
    // both are fresh. Exactly 20000 either way is not.
    const qint64 age = flagTime.msecsTo(now);
    return age > -relaunchFlagFreshMs && age < relaunchFlagFreshMs;
}

bool LaunchManager::relaunchFlagIsFresh(const QString& flagPath, const QDateTime& now)
{
    const QFileInfo info(flagPath);
    return info.exists() && isFresh(info.lastModified(), now);
}
