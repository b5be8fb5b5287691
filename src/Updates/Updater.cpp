/*
 * Finds a newer build, downloads and verifies it, and hands over to a script that replaces the
 * program's folder. A check runs through check, consider and download to stageReady; installNow
 * and handOff later start the script and quit. The phase steers this path: new checks begin only
 * from idle or failed. staged_ holds the build waiting to be installed and snoozed_ the one put
 * off. A bundle is verified after unpacking, when found from earlier, and once more before the
 * hand-off.
 */
#include "Updates/Updater.h"

#include "Core/Clock.h"
#include "Core/ClockTimer.h"
#include "Core/WhenFinished.h"
#include "Platform/WakeSignal.h"
#include "Updates/ArchiveExtractor.h"
#include "Updates/ArchiveFetch.h"
#include "Updates/BundleVerifier.h"
#include "Updates/FileSha256.h"
#include "Updates/FileTree.h"
#include "Updates/UpdateRules.h"
#include "Updates/UpdaterHost.h"
#include "Updates/UpdaterLog.h"
#include "WebService/UrlRedaction.h"
#include "WebService/WebServiceClient.h"
#include "WebService/WebServiceSession.h"
#include "Storage/AtomicFile.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Core/WaitPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 21600 / 3600 = 6 hours, the time for which later() holds back the prompt.
constexpr qint64 snoozeSeconds = 21600;

// Runs on the waiting pool: digest, unpacking and the bundle check of a fetched archive.
// Whatever fails is cleaned up as the archive rules say: a wrong digest deletes the archive,
// an unsafe archive or a refused bundle deletes the whole build folder.
std::optional<UpdateError> unpackAndVerify(const QString& zip, const QString& dir, const QString& expected,
                                           qint64 build, const QByteArray& key)
{
    QString reason;
    const std::optional<QString> digest = FileSha256::ofFile(zip, &reason);
    // A failed read leaves the archive where it is; the next download() of this build clears the
    // folder first.
    if (!digest)
        return UpdateError::fileSystem(reason);
    // The comparison is case-sensitive, so download() lowercases the announced digest beforehand.
    // It comes before unpacking, so nothing is extracted from an archive that does not match.
    if (*digest != expected) {
        QFile::remove(zip);
        return UpdateError::hashMismatch();
    }
    if (std::optional<UpdateError> error = ArchiveExtractor::extract(zip, dir, &reason)) {
        FileTree::remove(dir);
        return error;
    }
    // Once unpacked the archive is no longer needed, so a staged build does not keep its space
    // occupied.
    QFile::remove(zip);
    if (std::optional<UpdateError> error = BundleVerifier::verify(dir + QStringLiteral("/Yendar"), build, key)) {
        FileTree::remove(dir);
        return error;
    }
    return std::nullopt;
}

} // namespace

Updater::Updater(UpdaterEnvironment environment, const Clock& clock, WebServiceSession& session, UpdaterHost& host,
                 WakeSignal& wake, QObject* parent)
    : QObject(parent), env_(std::move(environment)), clock_(clock), session_(session), host_(host), wake_(wake)
{
}

Updater::~Updater() = default;

QString Updater::updatesDirectory() const
{
    return env_.layout.updatesFolder();
}

std::optional<QString> Updater::stagedBundle() const
{
    if (!staged_)
        return std::nullopt;
    return staged_->second;
}

void Updater::clearManualResult()
{
    setManualResult(std::nullopt);
}

void Updater::setPhase(const UpdatePhase& phase)
{
    // Equality covers the data too: a new download fraction is signalled although the kind is
    // unchanged, and an identical phase is not.
    if (phase_ == phase)
        return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void Updater::setShowPrompt(bool showing)
{
    if (showPrompt_ == showing)
        return;
    showPrompt_ = showing;
    Q_EMIT showPromptChanged(showing);
}

void Updater::setManualResult(std::optional<QString> text)
{
    // Clearing an empty result is silent, but setting the same text again does signal, so a
    // repeated manual check with the same outcome is still announced.
    if (!text && !manualResult_)
        return;
    manualResult_ = std::move(text);
    Q_EMIT manualResultChanged();
}

void Updater::log(const QString& message)
{
    // Redacting here covers every line sent through log(), whether or not the caller has done it
    // already.
    UpdaterLog::append(env_.layout.updaterLog(), clock_.now(), UrlRedaction::redact(message));
}

void Updater::start()
{
    // A set timer_ marks the updater as started, so a second call cannot double the timers and the
    // wake connection. Without a positive build number or a bundle there is neither clean-up nor
    // automatic checking.
    if (timer_ != nullptr || env_.buildNumber <= 0 || !env_.runsAsBundle)
        return;
    // The clean-up is done before the first check is scheduled, so it does not run alongside a
    // download that check starts.
    cleanUpOldDownloads();
    clock_.singleShot(firstCheckDelayMs, this, [this] { check(false); });
    timer_ = clock_.timer(this);
    connect(timer_, &ClockTimer::timeout, this, [this] { check(false); });
    timer_->start(checkIntervalMs, ClockTimer::Mode::repeating);
    // Each wake schedules its own delayed check. Several may come due close together; check()
    // turns away those that arrive while one is under way.
    connect(&wake_, &WakeSignal::woke, this, [this] { clock_.singleShot(wakeDelayMs, this, [this] { check(false); }); });
}

void Updater::check(bool userInitiated, std::function<void()> done)
{
    // The callback may be empty, so every way out goes through this wrapper.
    const auto finish = [done] {
        if (done)
            done();
    };
    switch (phase_.kind()) {
    case UpdatePhase::Kind::downloading:
    case UpdatePhase::Kind::checking:
    case UpdatePhase::Kind::installing:
        // The caller is told at once and does not wait for the work already under way.
        return finish();
    case UpdatePhase::Kind::ready:
        // No newer build is looked for while one is staged; the user sees the prompt again.
        if (userInitiated)
            setShowPrompt(true);
        return finish();
    case UpdatePhase::Kind::idle:
    case UpdatePhase::Kind::failed:
        break;
    }

    // Set before sending, so that a further call stops at the switch above instead of sending a
    // second request.
    setPhase(UpdatePhase::checking());
    QNetworkRequest request(UpdateRules::checkAddress(env_.serviceBase, env_.buildNumber));
    // 60000 ms is one minute; Qt aborts the request when no bytes move for that long.
    request.setTransferTimeout(60000);
    session_.send<UpdateInfo>(request, "GET", {}, this,
                               std::function<void(std::variant<UpdateInfo, WebServiceClient::Failure>)>(
                                   [this, userInitiated, finish](std::variant<UpdateInfo, WebServiceClient::Failure> answer) {
                                       if (const auto* failure = std::get_if<WebServiceClient::Failure>(&answer)) {
                                           // The text also goes to the phase and the manual
                                           // result, which do not pass through log(), so it is
                                           // redacted here.
                                           const QString d = UrlRedaction::redact(failure->message);
                                           setPhase(UpdatePhase::failed(d));
                                           const QString text = UpdateRules::checkFailed(d);
                                           if (userInitiated)
                                               setManualResult(text);
                                           log(text);
                                           return finish();
                                       }
                                       // The checking phase must end first, because consider()
                                       // drops any answer unless the phase is idle or failed.
                                       setPhase(UpdatePhase::idle());
                                       consider(std::get<UpdateInfo>(answer), userInitiated, finish);
                                   }));
}

void Updater::consider(const UpdateInfo& info, bool userInitiated, std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    // Setting the phase emits phaseChanged, and a directly connected slot could start another
    // check before this point; this answer is then dropped.
    if (!phase_.is(UpdatePhase::Kind::idle) && !phase_.is(UpdatePhase::Kind::failed))
        return finish();

    switch (UpdateRules::judge(info, env_.buildNumber, env_.systemVersion)) {
    case UpdateOffer::nothingNewer:
        if (userInitiated)
            setManualResult(UpdateRules::upToDate(env_.version));
        return finish();
    case UpdateOffer::systemTooOld:
        if (userInitiated)
            setManualResult(UpdateRules::needsNewerSystem(*info.version, *info.minimumSystem));
        return finish();
    case UpdateOffer::newer:
        break;
    }

    // A build left on disk by an earlier download is used again if it still verifies, which saves
    // fetching it twice.
    if (const std::optional<QString> bundle = existingStage(info)) {
        stageReady(info, *bundle);
        // A request by the user overrides a postponement that stageReady respected.
        if (userInitiated)
            setShowPrompt(true);
        return finish();
    }

    // On success download() has already staged the build. On failure it leaves the phase alone, so
    // this callback must set failed; otherwise the phase would stay at downloading and block later
    // checks.
    download(info, *info.version, *info.build, [this, userInitiated, finish](std::optional<UpdateError> error) {
        if (error) {
            const QString d = UrlRedaction::redact(error->message());
            setPhase(UpdatePhase::failed(d));
            const QString text = UpdateRules::downloadFailed(d);
            if (userInitiated)
                setManualResult(text);
            log(text);
        } else if (userInitiated) {
            setShowPrompt(true);
        }
        finish();
    });
}

std::optional<QString> Updater::existingStage(const UpdateInfo& info)
{
    if (!info.build)
        return std::nullopt;
    // Must match the layout download() creates: build 130 lies in 130/Yendar under the updates
    // folder.
    const QString bundle = updatesDirectory() + QLatin1Char('/') + QString::number(*info.build) + QStringLiteral("/Yendar");
    // lstat does not follow links, so even a dangling link counts as present and is left to
    // verify() to judge.
    struct stat st {};
    if (::lstat(QFile::encodeName(bundle).constData(), &st) != 0)
        return std::nullopt;
    // A bundle that fails is not deleted here; consider() goes on to download(), which clears its
    // folder.
    if (verify(bundle, *info.build, env_.updateKey))
        return std::nullopt;
    return bundle;
}

void Updater::stageReady(const UpdateInfo& info, const QString& bundle)
{
    // Stored before the phase changes, because slots on phaseChanged may ask for stagedBundle()
    // and the prompt decision below reads it.
    staged_ = std::make_pair(info, bundle);
    setPhase(UpdatePhase::ready(info.version.value_or(QString()), info.notes.value_or(QStringList())));
    promptIfAppropriate();
}

void Updater::promptIfAppropriate()
{
    const std::optional<qint64> stagedBuild = staged_ ? staged_->first.build : std::nullopt;
    const std::optional<qint64> snoozedBuild = snoozed_ ? std::optional<qint64>(snoozed_->first) : std::nullopt;
    // The null time is never compared: without a snoozed build, promptAllowed decides before it
    // looks at the time.
    const QDateTime until = snoozed_ ? snoozed_->second : QDateTime();
    if (UpdateRules::promptAllowed(phase_.is(UpdatePhase::Kind::ready), showPrompt_, stagedBuild, snoozedBuild, until,
                                   clock_.now()))
        setShowPrompt(true);
}

void Updater::later()
{
    if (staged_ && staged_->first.build) {
        // The postponement is tied to the build number: put off at 12:00, this build stays quiet
        // until 18:00, but another one does not. The phase stays ready and the staged build is
        // kept.
        snoozed_ = std::make_pair(*staged_->first.build, clock_.now().addSecs(snoozeSeconds));
    }
    setShowPrompt(false);
}

void Updater::download(const UpdateInfo& info, const QString& version, qint64 build,
                       std::function<void(std::optional<UpdateError>)> done)
{
    // Comes before the phase or the disk is touched, and guarantees that url and sha256 hold
    // values for the dereferences below.
    if (std::optional<UpdateError> error = UpdateRules::checkAnnouncement(info, env_.serviceBase))
        return done(error);
    const QString expected = info.sha256->toLower();
    setPhase(UpdatePhase::downloading(version, 0));

    const QString dir = updatesDirectory() + QLatin1Char('/') + QString::number(build);
    // Leftovers of a broken attempt must not mix with the new files; an entry the manifest does
    // not list would fail the bundle check.
    FileTree::remove(dir);
    if (!Paths::ensure(updatesDirectory()) || !Paths::ensure(dir))
        return done(UpdateError::fileSystem(dir, errno));
    const QString zip = dir + QStringLiteral("/Yendar.zip");

    // The callbacks capture copies of the path, digest and build, since the locals of this call
    // are gone when they run later.
    ArchiveFetch::start(
        // The program's one session; the archive request carries no header of ours.
        this, session_.manager(), QUrl(*info.url), zip, UpdateRules::downloadLimit(info),
        [this, version](double fraction) {
            // A late report after the phase moved on changes nothing.
            if (phase_.is(UpdatePhase::Kind::downloading))
                setPhase(UpdatePhase::downloading(version, fraction));
        },
        [this, info, version, build, expected, dir, zip, done](std::optional<UpdateError> error) {
            if (error)
                return done(error);
            // Copied out so that the worker thread uses its own values and never touches this
            // object.
            const QByteArray key = env_.updateKey;
            // Hashing and unpacking can take long, so they run on a pool thread. The phase stays
            // at downloading meanwhile, which keeps new checks away.
            whenFinished(QtConcurrent::run(WaitPool::instance(),
                                           [zip, dir, expected, build, key] {
                                               return unpackAndVerify(zip, dir, expected, build, key);
                                           }),
                         this, [this, info, version, build, dir, done](std::optional<UpdateError> failure) {
                             if (failure)
                                 return done(failure);
                             // Staging precedes done(), because the callback from consider() may
                             // raise the prompt and expects the build to be ready.
                             stageReady(info, dir + QStringLiteral("/Yendar"));
                             log(UpdateRules::verifiedLogLine(version, build));
                             done(std::nullopt);
                         });
        });
}

void Updater::cleanUpOldDownloads()
{
    const QDir updates(updatesDirectory());
    if (!updates.exists())
        return;
    // The System flag also lists entries such as broken links, which AllEntries alone would leave
    // out.
    const QStringList names = updates.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // A folder with the running build's own number goes too, since judge() offers only higher
        // builds.
        if (UpdateRules::isStaleBuildFolder(name, env_.buildNumber))
            FileTree::remove(updates.filePath(name));
    }
}

std::optional<UpdateError> Updater::verify(const QString& bundle, qint64 expectedBuild, const QByteArray& key)
{
    return BundleVerifier::verify(bundle, expectedBuild, key);
}

void Updater::failStart(const QString& description)
{
    // The failed phase lets check() start again. staged_ is left alone here, so unless the caller
    // dropped it, installNow() can be tried once more.
    setPhase(UpdatePhase::failed(UpdateRules::startFailed(UrlRedaction::redact(description))));
}

// Returns the script's path, or nothing with the reason in *error, which must therefore point to a
// string. Success leaves *error untouched.
std::optional<QString> Updater::writeInstallScript(QString* error)
{
    if (!Paths::ensure(updatesDirectory())) {
        *error = updatesDirectory() + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    const std::optional<QString> text = env_.handoff.render();
    if (!text) {
        *error = QStringLiteral("程序里缺少更新脚本");
        return std::nullopt;
    }
    const QString path = env_.layout.handoffScript();
    // Mode 0700 lets the owner read, write and run the script and gives others no access.
    if (std::optional<QString> failure = AtomicFile::write(path, text->toUtf8(), 0700)) {
        *error = *failure;
        return std::nullopt;
    }
    return path;
}

void Updater::installNow()
{
    if (!staged_)
        return;
    // Set before the slower steps, so that a timer or wake check arriving while the hand-off waits
    // is ignored.
    setPhase(UpdatePhase::installing());
    setShowPrompt(false);

    // Only a Yendar install folder that this program runs from is ever replaced.
    const QString target = env_.bundleDirectory;
    // Failing here keeps the staged build, as nothing is wrong with the bundle itself.
    if (!env_.runsAsBundle || !HandoffScript::isReplaceableBundle(target))
        return failStart(UpdateError::notInstallable().message());

    // The staged copy may have changed since it was checked.
    // Named copies, not structured bindings: clang 14 cannot capture those in the lambda below.
    const UpdateInfo info = staged_->first;
    const QString bundle = staged_->second;
    if (std::optional<UpdateError> error = verify(bundle, info.build.value_or(0), env_.updateKey)) {
        // The parent of 130/Yendar is the folder 130, so the whole build folder goes and not just
        // the bundle.
        FileTree::remove(QFileInfo(bundle).absolutePath());
        // With this cleared, another installNow() does nothing, and a later check can fetch the
        // build afresh.
        staged_.reset();
        return failStart(error->message());
    }

    // An enabled agent must not start the program being replaced: the hand-off waits for it.
    host_.disableKeepAlive([self = QPointer<Updater>(this), info, bundle, target] {
        // The switch may answer after this object is gone; the QPointer is null by then and the
        // hand-off is dropped.
        if (self)
            self->handOff(info, bundle, target);
    });
}

void Updater::handOff(const UpdateInfo& info, const QString& bundle, const QString& target)
{
    QString error;
    const std::optional<QString> script = writeInstallScript(&error);
    if (!script)
        return failStart(error);

    // The hand-off appends to its log; it is private from the start.
    const QString logPath = env_.layout.installLog();
    // O_APPEND without O_TRUNC keeps earlier entries, and O_NOFOLLOW makes the open fail if the
    // log's name is a link.
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    // The mode given to open applies only to a file it creates, so fchmod narrows one that already
    // existed. A failed open does not stop the hand-off.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }

    const QStringList argv = HandoffScript::launchArguments(*script, env_.processId, bundle, target, logPath);
    const std::optional<QString> failure = host_.startDetached(argv);
    // If the script did not start, the program must keep running, so this returns before any quit
    // is scheduled.
    if (failure)
        return failStart(*failure);

    log(UpdateRules::handoffLogLine(info.version.value_or(QString()), target));
    Log::write(UpdateRules::programLogLine(QFileInfo(target).fileName()));
    // The phase stays at installing during the delay, so no new check begins before the program
    // exits.
    clock_.singleShot(quitDelayMs, this, [this] { host_.quit(); });
}
