/*
 * Builds the application's working objects over the given services, connects them and carries out
 * what the windows ask for. A clipboard image goes from the watcher through capture() to the
 * queue, and its outcome comes back to handleOutcome(), which starts the upload. Settings live in
 * settings_, with a locked copy in box_ for the paste path, and setSettings() keeps the two equal.
 * Construction only wires things up: start() must follow before the clipboard is watched, the
 * hotkeys are installed or the timers run. Views can follow the single signal changed(), into
 * which the signals of the parts are fed.
 */
#include "App/AppState.h"

#include "Capture/CaptureQueue.h"
#include "Capture/ClipboardWatcher.h"
#include "Capture/Sequencer.h"
#include "Core/HotkeySpec.h"
#include "Core/ToastTimes.h"
#include "Paste/Accessibility.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/PasteController.h"
#include "Paste/Typist.h"
#include "Platform/AppInfo.h"
#include "Platform/MachineInfoSource.h"
#include "Servers/ServerRegistry.h"
#include "WebService/MachineInfo.h"
#include "Updates/ProgramUpdaterHost.h"
#include "Updates/Updater.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Storage/StateStore.h"
#include "Uploads/Uploader.h"
#include "Uploads/UploaderReceiverTransport.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

AppState::AppState(Store store, AppServices services, QObject* parent)
    : QObject(parent), store_(std::move(store)), services_(std::move(services))
{
    // The services are dereferenced from here on without a test, so the pointers used in this
    // constructor must be set before the state is built.
    launch_ = std::make_unique<LaunchManager>(*services_.launchItems, services_.launch);
    // In this order: hotkeys, updater, settings, state store, registry, sequencer, shots,
    // uploader, the paste path's settings copy, paste controller, clipboard watcher.
    hotkeys_ = std::make_unique<HotkeyCenter>(*services_.hotkeys);
    UpdaterEnvironment updaterEnv = services_.updater;
    // Whatever layout the services carried is replaced by the store's, so the updater and the
    // state work in the same folders.
    updaterEnv.layout = store_.layout();
    // The lambda keeps a plain pointer to the launch manager, so launch_ has to stay alive for as
    // long as the updater host may call it.
    updaterHost_ = std::make_unique<ProgramUpdaterHost>([launch = launch_.get()](std::function<void()> then) {
        launch->disableAgentIfEnabled(std::move(then));
    });
    updater_ = std::make_unique<Updater>(std::move(updaterEnv), *services_.clock, *services_.webService, *updaterHost_,
                                         *services_.wake);
    accessibility_ = std::make_unique<Accessibility>(*services_.accessibility, [this] { pollAccessibility(); });
    // Remembers the starting value, so that pollAccessibility() reports a change from here on and
    // not the state found at launch.
    accessibilityTrusted_ = accessibility_->trusted();
    // Loaded before the shot store, the registry's default folder and box_ are set up, since each
    // of them takes values from it.
    settings_ = Settings::load(store_);
    stateStore_ = std::make_unique<StateStore>(store_);
    registry_ = services_.registryFlow ? std::make_unique<ServerRegistry>(*stateStore_, services_.registryFlow)
                                       : std::make_unique<ServerRegistry>(*stateStore_);
    // The time is read once for both the sequencer and the shot store. With two readings, a start
    // at midnight could give them different days.
    const QDateTime now = services_.clock->now();
    sequencer_ = std::make_unique<Sequencer>(store_, now);
    shots_ = std::make_unique<ShotStore>(*stateStore_, *sequencer_, now, settings_.keepHours);
    uploader_ = std::make_unique<Uploader>(
        *shots_, *registry_,
        services_.transport ? services_.transport
                            : std::make_shared<UploaderReceiverTransport>(ReceiverClient(store_.layout().sshConfig())),
        services_.sessions);
    {
        // Filled before the paste controller exists, so its settings callback cannot hand out a
        // default-made Settings.
        std::lock_guard lock(boxLock_);
        box_ = settings_;
    }
    registry_->setDefaultRemoteDir(settings_.defaultRemoteDir);
    // Keys go to real windows, which read them in real time: the typist waits on the system's clock.
    typist_ = std::make_unique<Typist>(*services_.keys, *services_.clipboard, Clock::system(), services_.typing);
    // The paste controller gets settingsCopy() and not settings_, because that copy is made under
    // the lock and can be taken from another thread while setSettings() runs.
    paste_ = std::make_unique<PasteController>(*shots_, *registry_, *uploader_, *services_.frontWindow,
                                               *services_.accessibility, *typist_, [this] { return settingsCopy(); });
    connect(paste_.get(), &PasteController::toast, this, &AppState::toast);

    // The conditions are worked out when the queue asks, not when the lambda is made, so a change
    // of settings or servers counts for images still waiting.
    captureQueue_ = std::make_unique<CaptureQueue>(*shots_, [this] {
        return CaptureQueue::Conditions{settings_, !registry_->activeServers().isEmpty()};
    });
    connect(captureQueue_.get(), &CaptureQueue::handled, this,
            [this](const ShotStore::Handled& outcome) { handleOutcome(outcome, clipboardSource()); });
    // The callbacks below hold this guarded pointer instead of this: one that arrives after the
    // state is gone finds null and does nothing.
    QPointer<AppState> self(this);
    watcher_ = std::make_unique<ClipboardWatcher>(
        *services_.clipboard,
        ClipboardWatcher::EncodedHandler([self](Clipboard::EncodedImage image, Moment at) {
            if (self)
                self->capture(std::move(image), clipboardSource(), at);
        }),
        *services_.clock);
    watcher_->isPaused = [this] { return shots_->paused(); };
    watcher_->wantsImage = [this] { return wantsImage(); };
    // The paste controller counts in seconds and the watcher in milliseconds: 0.5 becomes 500, and
    // a fraction of a millisecond is cut off.
    paste_->suppressClipboard = [self](double seconds) {
        if (self)
            self->watcher_->suppressFor(qint64(seconds * 1000.0));
    };

    // A view that watches only this object learns of servers, shots and updates too.
    connect(registry_.get(), &ServerRegistry::serversChanged, this, &AppState::changed);
    connect(registry_.get(), &ServerRegistry::statusChanged, this, &AppState::changed);
    connect(shots_.get(), &ShotStore::shotsChanged, this, &AppState::changed);
    connect(shots_.get(), &ShotStore::selectedChanged, this, &AppState::changed);
    connect(shots_.get(), &ShotStore::pausedChanged, this, &AppState::changed);
    connect(updater_.get(), &Updater::phaseChanged, this, &AppState::changed);
    connect(updater_.get(), &Updater::showPromptChanged, this, &AppState::changed);
    connect(updater_.get(), &Updater::manualResultChanged, this, &AppState::changed);
}

// Defined here because deleting what the unique_ptr members hold needs the full types, which this
// file includes.
AppState::~AppState() = default;

// --- settings ------------------------------------------------------------------------------

Settings AppState::settingsCopy() const
{
    // The copy is made while the lock is held, so a reader gets the settings from before or after
    // a change, not a mix.
    std::lock_guard lock(boxLock_);
    return box_;
}

// The order matters: memory and box_ first, so that slots run by the signals already read the new
// values, then the file, then the side effects, which need the old value to see what changed.
void AppState::setSettings(const Settings& value)
{
    const Settings old = settings_;
    settings_ = value;
    {
        std::lock_guard lock(boxLock_);
        box_ = settings_;
    }
    registry_->setDefaultRemoteDir(settings_.defaultRemoteDir);
    Q_EMIT settingsChanged();
    Q_EMIT changed();
    store_.write(settings_, store_.layout().settingsFile());
    // Comes last because a keep-alive answer can call setSettings() again; by then this change has
    // been announced and written.
    applySettingsSideEffects(old);
}

void AppState::applySettingsSideEffects(const Settings& old)
{
    // A change to either key registers both again. Keys are compared as stored, but registered in
    // their effective form.
    if (settings_.hotkeyPaste != old.hotkeyPaste || settings_.hotkeyPanel != old.hotkeyPanel) {
        const HotkeySpec paste = HotkeySpec::effectivePaste(settings_.hotkeyPaste);
        const HotkeySpec panel = HotkeySpec::effectivePanel(settings_.hotkeyPanel);
        // Before capture has started there is nothing to register again: startCapture() reads the
        // keys from the settings itself.
        if (capturing_ && hotkeys_->installed()) {
            hotkeys_->registerKey(HotkeyCenter::Key::paste, paste);
            hotkeys_->registerKey(HotkeyCenter::Key::panel, panel);
        }
        Log::write(QStringLiteral("快捷键改为 粘贴 ") + paste.display + QStringLiteral(" / 面板 ") + panel.display);
    }
    // Below this point come the login item and the keep-alive agent, which are left alone where
    // the launch manager does not apply.
    if (!launch_->applies())
        return;
    if (settings_.launchAtLogin != old.launchAtLogin) {
        if (const auto error = launch_->setLoginItem(settings_.launchAtLogin))
            Log::write(QStringLiteral("自动启动项：") + *error);
    }
    // The flag is up while keepAliveAnswered() puts a failed switch back. Without it, that change
    // from on to off would start another keep-alive job.
    if (settings_.keepAliveAgent != old.keepAliveAgent && !undoingKeepAlive_) {
        const bool on = settings_.keepAliveAgent;
        const QPointer<AppState> self(this);
        // The answer can come later, so the wanted value travels with it and can be compared with
        // the setting of that moment.
        launch_->setKeepAlive(on, [self, on](std::optional<QString> error) {
            if (self)
                self->keepAliveAnswered(on, error);
        });
    }
}

void AppState::keepAliveAnswered(bool on, const std::optional<QString>& error)
{
    // Logged before the test for a stale answer, so an error is on record even when the setting
    // has moved on. Switched on and quickly off, the answer for "on" finds the setting false and
    // ends below.
    if (error)
        Log::write(QStringLiteral("崩溃重启：") + *error);
    // Switched again meanwhile: the later job answers for the setting.
    if (settings_.keepAliveAgent != on)
        return;
    // Only a failed switch to on is rolled back. The return keeps the code below from stamping the
    // settings and from taking away the login item.
    if (on && error) {
        // Not on: the box goes back, and the login item stays as it was.
        keepAliveFailure_ = *error;
        Q_EMIT keepAliveFailureChanged();
        Settings undone = settings_;
        undone.keepAliveAgent = false;
        undone.keepAliveStamp.clear();
        undoingKeepAlive_ = true;
        setSettings(undone);
        undoingKeepAlive_ = false;
        return;
    }
    // A message left from an earlier failure is cleared by the next answer that gets this far; the
    // signal is sent only if there was one.
    if (keepAliveFailure_) {
        keepAliveFailure_.reset();
        Q_EMIT keepAliveFailureChanged();
    }
    Settings stamped = settings_;
    // The stamp belongs to an agent that is on; off leaves it empty. keepAliveAgent is the same
    // before and after this call, so the side effects start no new job.
    stamped.keepAliveStamp = on ? launch_->installStamp() : QString();
    setSettings(stamped);
    // The agent takes the login item's place.
    if (on && settings_.launchAtLogin) {
        // Turning the setting off through setSettings() also removes the login item, as a side
        // effect. It waits until the agent is known to be on, so a failure does not leave the user
        // without either.
        Settings withoutLogin = settings_;
        withoutLogin.launchAtLogin = false;
        setSettings(withoutLogin);
    }
}

// --- shared window state -------------------------------------------------------------------

void AppState::setPanelTab(PanelTab tab)
{
    // Choosing the tab already shown sends no signals, so views are not redrawn for nothing.
    if (panelTab_ == tab)
        return;
    panelTab_ = tab;
    Q_EMIT panelTabChanged(tab);
    Q_EMIT changed();
}

void AppState::setPendingRemoval(std::optional<PendingRemoval> removal)
{
    // Not compared with the value before: setting the same removal again, or clearing an empty
    // one, still sends both signals.
    pendingRemoval_ = std::move(removal);
    Q_EMIT pendingRemovalChanged();
    Q_EMIT changed();
}

void AppState::showToast(const QString& line, double seconds)
{
    Q_EMIT toast(line, seconds);
}

// --- start -----------------------------------------------------------------------------------

void AppState::start()
{
    // The launch manager corrects a copy. Comparing it with settings_ avoids a write and signals
    // when nothing differed, and a real change takes the full path through setSettings(), so box_,
    // the file and the side effects follow. It comes first, so the clean-up and the hotkeys below
    // use the corrected values.
    Settings synced = settings_;
    launch_->syncOnLaunch(synced, store_);
    if (synced != settings_)
        setSettings(synced);
    registry_->recheckAll();
    shots_->purgeLocal(settings_.keepHours, settings_.maxDirBytes, services_.clock->moment());
    startCapture();

    // A second start() replaces the timers instead of adding to them; otherwise the maintenance
    // would run twice per interval.
    for (QTimer* timer : std::as_const(timers_))
        delete timer;
    timers_.clear();
    auto* maintenance = new QTimer(this);
    maintenance->setInterval(maintenanceMs);
    connect(maintenance, &QTimer::timeout, this, &AppState::hourlyMaintenance);
    auto* accessibility = new QTimer(this);
    accessibility->setInterval(accessibilityPollMs);
    connect(accessibility, &QTimer::timeout, this, &AppState::pollAccessibility);
    timers_ = {maintenance, accessibility};
    maintenance->start();
    accessibility->start();

    updater_->start();
    Log::write(QStringLiteral("启动完成：%1 张恢复，%2 台服务器，辅助功能%3，监听已开始")
                   .arg(shots_->shots().size())
                   .arg(registry_->servers().size())
                   .arg(accessibilityTrusted_ ? QStringLiteral("已开") : QStringLiteral("未开")));
}

void AppState::startCapture()
{
    // Makes a repeated call harmless, so that start() can run again without installing the hotkeys
    // twice.
    if (capturing_)
        return;
    watcher_->start(clipboardPollMs);
    QPointer<AppState> self(this);
    hotkeys_->install(
        HotkeySpec::effectivePaste(settings_.hotkeyPaste), HotkeySpec::effectivePanel(settings_.hotkeyPanel),
        [self] {
            if (!self)
                return;
            // With the panel open X gave it the focus: close it, and type once the terminal
            // has the focus back.
            if (self->panelVisible()) {
                self->hidePanel();
                // The state is also the timer's context object, so Qt drops the delayed call if
                // the state is destroyed during the wait.
                QTimer::singleShot(panelHandBackMs, self, [self] {
                    if (self)
                        self->paste_->hotkeyPressed();
                });
                return;
            }
            self->paste_->hotkeyPressed();
        },
        [self] {
            if (self)
                self->togglePanel();
        });
    // Set once the hotkeys are installed; from then on applySettingsSideEffects() registers
    // changed keys directly.
    capturing_ = true;
    Q_EMIT capturingChanged(true);
    Q_EMIT changed();
}

// --- the screenshot road ---------------------------------------------------------------------

bool AppState::wantsImage()
{
    // While an image is on its way its outcome decides; the queue asks again in turn.
    if (!captureQueue_->isIdle())
        return true;
    // The same two conditions the queue uses: the settings, and whether at least one server is
    // active.
    const auto refused =
        shots_->refusal(settings_, !registry_->activeServers().isEmpty(), services_.clock->moment());
    if (!refused)
        return true;
    // A refused image does not reach the queue, so its outcome has to be logged and shown from
    // here.
    handleOutcome(*refused, clipboardSource());
    return false;
}

void AppState::capture(Clipboard::EncodedImage image, const QString& source, const Moment& at)
{
    // The source is not needed on this way: the queue's handled signal is connected to a lambda
    // that names the source itself.
    Q_UNUSED(source);
    captureQueue_->submit(std::move(image), at);
}

// Reached from two sides: from wantsImage() with a refusal and from the queue with a finished
// image. Only a saved shot gets past the switch to the upload.
void AppState::handleOutcome(const ShotStore::Handled& outcome, const QString& source)
{
    switch (outcome.kind) {
    case ShotStore::Handled::Kind::skipped:
        Log::write(QStringLiteral("来图（") + source + QStringLiteral("）跳过：") + outcome.reason);
        // Each skip is logged, but the outcome itself decides whether the user is told, so not
        // every skip raises a toast.
        if (outcome.isShown())
            showToast(outcome.reason, ToastTimes::standing);
        return;
    case ShotStore::Handled::Kind::duplicate:
        Log::write(QStringLiteral("来图（") + source + QStringLiteral("）和上一张一样，丢弃"));
        return;
    case ShotStore::Handled::Kind::saved:
        break;
    }
    uploader_->upload(outcome.name, outcome.isUpdate);
    // The day's shots 1, 6, 11, ...: the servers' own clean-up.
    if (outcome.n % 5 == 1)
        uploader_->purgeRemote(registry_->activeServers(), settings_.keepHours, settings_.maxDirBytes);
    // An open panel is moved to the tab where the new shot appears. A closed one keeps its tab.
    if (panelVisible() && panelTab_ != PanelTab::shots) {
        setPanelTab(PanelTab::shots);
        Log::write(QStringLiteral("面板开着，切到「截图」页"));
    }
}

void AppState::hourlyMaintenance()
{
    shots_->purgeLocal(settings_.keepHours, settings_.maxDirBytes, services_.clock->moment());
    // Goes to all registered servers, whereas the clean-up after a saved shot asks only the active
    // ones.
    uploader_->purgeRemote(registry_->servers(), settings_.keepHours, settings_.maxDirBytes);
}

void AppState::pollAccessibility()
{
    // Runs on a timer and also as the callback of Accessibility, so it acts only on a change:
    // without the comparison each tick would write a log line and send signals.
    const bool trusted = accessibility_->trusted();
    if (trusted == accessibilityTrusted_)
        return;
    accessibilityTrusted_ = trusted;
    Log::write(trusted ? QStringLiteral("辅助功能：已开启") : QStringLiteral("辅助功能：未开启"));
    Q_EMIT accessibilityTrustedChanged(trusted);
    Q_EMIT changed();
}

// --- actions ---------------------------------------------------------------------------------

void AppState::clearAll()
{
    // The names are gathered before removeAll() empties the store; afterwards there would be
    // nothing left to tell the servers.
    QStringList names;
    for (const Shot& shot : shots_->shots())
        names.append(shot.name);
    shots_->removeAll();
    for (const QString& name : std::as_const(names))
        uploader_->removeRemote(name, registry_->servers());
    Log::write(QStringLiteral("已清空 %1 张（编号不重置）").arg(names.size()));
}

void AppState::openShotsFolder() const
{
    const QString folder = store_.layout().shotsFolder();
    // Made before it is opened, since a file manager cannot show a folder that does not exist.
    Paths::ensure(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void AppState::copyPath(const QString& text, const QString& label)
{
    // Comes before the write, so the quiet period already covers the clipboard change that the
    // write causes.
    watcher_->suppressFor(copySuppressMs);
    services_.clipboard->writeText(text);
    showToast(QStringLiteral("📋 已复制 ") + label, ToastTimes::copied);
}

void AppState::copyShotPath(const QString& name)
{
    // An unknown name copies nothing and shows no toast. The label carries the shot's number: shot
    // 7 is announced as 截图7.
    if (const std::optional<Shot> shot = shots_->shotNamed(name))
        copyPath(shot->localPath, QStringLiteral("截图%1").arg(shot->n));
}

void AppState::deleteShot(const QString& name)
{
    // Checked first, so a name that is no longer in the store sends no removal to the servers.
    if (!shots_->shotNamed(name))
        return;
    shots_->remove(name);
    uploader_->removeRemote(name, registry_->servers());
}

void AppState::reupload(const QString& name)
{
    uploader_->fillMissing(name);
}

void AppState::selectShot(const std::optional<QString>& name)
{
    shots_->select(name);
}

void AppState::checkUpdates()
{
    updater_->check(true);
}

// --- derived values --------------------------------------------------------------------------

QMap<QString, QString> AppState::environmentSummary() const
{
    const MachineInfoSource& machine = *services_.machine;
    int connected = 0;
    // Counts by a lookup per server id, so status entries whose server has been removed from the
    // list add nothing.
    for (const Server& server : registry_->servers())
        connected += registry_->status().value(server.id).is<ServerRegistry::Status::Connected>() ? 1 : 0;
    QString paste;
    switch (settings_.pasteMode) {
    case PasteMode::type: paste = QStringLiteral("模拟打字"); break;
    case PasteMode::clipboard: paste = QStringLiteral("剪贴板 + Ctrl+Shift+V"); break;
    case PasteMode::zeroPermission: paste = QStringLiteral("零权限"); break;
    }
    // Memory is shown in whole units of 2^30 bytes, rounded down: 34359738368 bytes give 32 GB.
    // The trusted state is the one last polled, not a fresh reading.
    return {
        {QStringLiteral("app"), AppInfo::version() + QStringLiteral(" (") + AppInfo::build() + QLatin1Char(')')},
        {QStringLiteral("os"), MachineInfo::system(machine)},
        {QStringLiteral("model"), MachineInfo::model(machine)},
        {QStringLiteral("memory"), QString::number(MachineInfo::memoryBytes(machine) >> 30) + QStringLiteral(" GB")},
        {QStringLiteral("servers"), QStringLiteral("%1 台服务器（%2 台已连）· 今天 %3 张")
                                        .arg(registry_->servers().size())
                                        .arg(connected)
                                        .arg(shots_->todayCount(services_.clock->now()))},
        {QStringLiteral("paste"), QStringLiteral("粘贴方式：") + paste},
        {QStringLiteral("accessibility"),
         accessibilityTrusted_ ? QStringLiteral("辅助功能已开") : QStringLiteral("辅助功能未开")},
    };
}

PanelTab AppState::preferredTab() const
{
    // Both conditions must hold for the shots tab. With onboarding done but the last server
    // removed, the servers tab is preferred again.
    return settings_.onboardingDone && !registry_->servers().isEmpty() ? PanelTab::shots : PanelTab::servers;
}

bool AppState::onboardingConnected() const
{
    for (const Server& server : registry_->servers()) {
        // Searches without inserting or making a default, so a server that has no status yet
        // simply counts as not connected. One connected server is enough.
        const auto it = registry_->status().constFind(server.id);
        if (it != registry_->status().constEnd() && it->is<ServerRegistry::Status::Connected>())
            return true;
    }
    return false;
}

bool AppState::onboardingAccessibility() const
{
    // In zero-permission mode the step counts as done even while accessibility is not trusted, so
    // it cannot hold up the onboarding.
    return accessibilityTrusted_ || settings_.pasteMode == PasteMode::zeroPermission;
}
