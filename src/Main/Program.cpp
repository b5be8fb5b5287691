#include "Main/Program.h"

#include "App/AppFeedbackFacts.h"
#include "App/AppState.h"
#include "Core/ToastTimes.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/Linux/LogindWakeSignal.h"
#include "Platform/Linux/ProcProcessTable.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Accessibility.h"
#include "Platform/Linux/X11/X11CompositorProbe.h"
#include "Platform/Linux/X11/X11FrontWindow.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/XdgLaunchItems.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Storage/Store.h"
#include "Transfer/ChildProcessRunner.h"
#include "UI/Common/AppViewsHost.h"
#include "Main/MainMenu.h"
#include "Presence/SessionDetector.h"
#include "Servers/ServerRegistry.h"
#include "UI/Toast/ToastWindow.h"
#include "UI/Panel/PanelWindow.h"
#include "Updates/Updater.h"
#include "UI/Tray/TrayIcon.h"
#include "UI/Update/UpdateWindow.h"
#include "Capture/ShotStore.h"
#include "Platform/Linux/X11/X11KeyboardMap.h"
#include "UI/Feedback/FeedbackWindow.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/Panel/PanelView.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/Shots/ShotsTab.h"
#include "UI/Common/WindowPlacement.h"
#include "Uploads/Uploader.h"
#include "WebService/MachineInfo.h"
#include "WebService/WebServiceClient.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

Program::Program(DataLayout layout, QObject* parent) : QObject(parent), layout_(std::move(layout)) {}

Program::~Program() = default;

void Program::launch()
{
    QString line = QStringLiteral("Yendar %1 (%2) 启动").arg(AppInfo::version(), AppInfo::build());
    if (layout_.overridden())
        line += QStringLiteral("，测试数据目录 ") + layout_.directory();
    Log::write(line);

    Store store(layout_);
    Paths::ensure(layout_.directory());

    connection_ = std::make_unique<XConnection>();
    clipboard_ = std::make_unique<QtClipboard>();
    hotkeys_ = std::make_unique<X11Hotkeys>(*connection_);
    keys_ = std::make_unique<X11KeyInjector>(*connection_);
    frontWindow_ = std::make_unique<X11FrontWindow>(*connection_);
    accessibility_ = std::make_unique<X11Accessibility>(*connection_);
    compositor_ = std::make_unique<X11CompositorProbe>(*connection_);
    runner_ = std::make_unique<ChildProcessRunner>();
    const QString program = XdgLaunchItems::runningProgram();
    launchItems_ = std::make_unique<XdgLaunchItems>(*runner_, XdgLaunchItems::configHome(), program);
    machine_ = std::make_unique<LinuxMachineInfoSource>();
    // logind on the system bus; without one there is no check after a wake.
    wake_ = std::make_unique<LogindWakeSignal>();

    AppServices services;
    services.clipboard = clipboard_.get();
    services.hotkeys = hotkeys_.get();
    services.keys = keys_.get();
    services.frontWindow = frontWindow_.get();
    services.accessibility = accessibility_.get();
    services.launchItems = launchItems_.get();
    services.machine = machine_.get();
    services.launch = LaunchManager::Environment::system(program, layout_);
    // The sessions smart mode reads, on worker threads that may outlive this object.
    services.sessions = [table = std::make_shared<const ProcProcessTable>(), ownConfig = layout_.sshConfig()] {
        // The program's own sessions use its generated configuration; they are not the user's.
        return SessionDetector::activeSessions(qint32(QCoreApplication::applicationPid()), ownConfig, *table);
    };
    services.updater.wake = wake_.get();
    services.updater.systemVersion = MachineInfo::systemVersion(*machine_);
    state_ = std::make_unique<AppState>(std::move(store), std::move(services));

    flash_ = std::make_unique<ToastWindow>(*compositor_);
    connect(state_.get(), &AppState::toast, flash_.get(), [this](const QString& text, double seconds) {
        flash_->duration = seconds;
        flash_->showFile(QString(), text);
    });
    // Every upload's outcome, with the shot's picture.
    connect(&state_->uploader(), &Uploader::announced, flash_.get(), [this](const QString& path, const QString& line) {
        flash_->duration = ToastTimes::standing;
        flash_->showFile(path, line);
    });

    viewsHost_ = std::make_unique<AppViewsHost>(*state_);
    panel_ = std::make_unique<PanelWindow>(*state_, *viewsHost_, *compositor_, [this]() -> std::optional<QString> {
        const auto front = frontWindow_->current();
        return front ? front->windowClass : std::nullopt;
    });

    updateWindow_ = std::make_unique<UpdateWindow>(state_->updater());

    panel_->view()->setShotsContent(new ShotsTab(*state_));

    SettingsHooks settingsHooks;
    settingsHooks.unshiftedKeysym = [](quint32 keycode, quint32 keysym) {
        return X11KeyboardMap::unshiftedKeysym(keycode, keysym);
    };
    settings_ = std::make_unique<SettingsWindow>(*state_, std::move(settingsHooks));
    state_->openSettings = [this] {
        closePanel();
        settings_->present();
    };

    onboarding_ = std::make_unique<OnboardingWindow>(*state_, *viewsHost_);
    state_->openOnboarding = [this] { onboarding_->present(); };

    feedbackFacts_ = std::make_unique<AppFeedbackFacts>(*state_);
    feedback_ = std::make_unique<FeedbackWindow>(*feedbackFacts_, layout_, WebServiceClient::defaultURL(), *machine_);
    connect(&state_->shots(), &ShotStore::shotsChanged, feedback_.get(), &FeedbackWindow::refresh);
    connect(&state_->registry(), &ServerRegistry::serversChanged, feedback_.get(), &FeedbackWindow::refresh);
    state_->showFeedbackWindow = [this] {
        closePanel();
        feedback_->showWindow();
    };
    state_->hideFeedbackWindow = [this] { feedback_->hideWindow(); };

    MainMenu::install({panel_.get(), settings_.get(), onboarding_.get(), feedback_.get(), updateWindow_.get()},
                      [this] { state_->openSettings(); }, [this] { closePanel(); });

    statusItem_ = std::make_unique<TrayIcon>(
        *state_, [this] { openPanel(PanelTab::servers); },
        [this](std::optional<QRect>) { togglePanel(); });

    state_->togglePanel = [this] { togglePanel(); };
    state_->hidePanel = [this] { closePanel(); };
    state_->panelVisible = [this] { return panel_->isVisible(); };

    Updater& updater = state_->updater();
    connect(&updater, &Updater::showPromptChanged, this, [this](bool showing) {
        if (showing && !updateWindow_->isVisible())
            updateWindow_->present();
        else if (!showing)
            updateWindow_->hide();
    });
    connect(&updater, &Updater::manualResultChanged, this, [this] {
        Updater& updater = state_->updater();
        if (!updater.manualResult())
            return;
        QMessageBox box(QMessageBox::Information, QStringLiteral("检查更新"), *updater.manualResult());
        box.setText(QStringLiteral("检查更新"));
        box.setInformativeText(*updater.manualResult());
        box.addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        box.exec();
        updater.clearManualResult();
    });

    state_->start();

    // The first window, decided now and shown half a second later.
    const bool noTray = !TrayIcon::trayAvailable();
    const bool showMain = state_->registry().servers().isEmpty() || qgetenv("YENDAR_SHOW_MAIN") == "1";
    if (!state_->settings().onboardingDone) {
        QTimer::singleShot(500, this, [this, noTray] {
            if (!noTray) {
                state_->openOnboarding();
                return;
            }
            // Without a tray the panel is the only way in: it opens beside the onboarding, or,
            // on a screen too small for both side by side, once the onboarding is put away.
            const QScreen* screen = QGuiApplication::primaryScreen();
            const std::optional<QPoint> beside =
                screen ? WindowPlacement::besidePanel(onboarding_->frameGeometry().size(), panel_->placement(std::nullopt),
                                                      screen->availableGeometry())
                       : std::nullopt;
            onboarding_->present(beside);
            if (beside)
                openPanel(std::nullopt);
            else
                connect(onboarding_.get(), &OnboardingWindow::dismissed, this, [this] { openPanel(std::nullopt); },
                        Qt::SingleShotConnection);
        });
    } else if (showMain || noTray) {
        QTimer::singleShot(500, this, [this, showMain] { openPanel(showMain ? std::optional(PanelTab::servers) : std::nullopt); });
    }
}

void Program::openPanel(std::optional<PanelTab> tab)
{
    panel_->show(statusItem_ ? statusItem_->anchorFrame() : std::nullopt, tab);
}

void Program::closePanel()
{
    panel_->close();
}

void Program::togglePanel()
{
    if (panel_->isVisible())
        closePanel();
    else
        openPanel(std::nullopt);
}

void Program::showMainWindow()
{
    openPanel(PanelTab::servers);
}

void Program::handOff()
{
    if (layout_.overridden())
        return;
    handingOff_ = true;
    Log::write(QStringLiteral("另一个实例接手（崩溃重启任务 / 关闭它时的重开），本实例退出"));
    // exit(), not quit(): quit() first asks every window to close, and ours only hide, which
    // cancels it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void Program::terminate()
{
    // ssh keeps each shared connection ten minutes after its last use; none outlives us.
    if (state_)
        state_->registry().closeSharedConnections(3000);
    Log::write(handingOff_ ? QStringLiteral("Yendar 退出（交接）") : QStringLiteral("Yendar 退出"));
    Log::flush();
}
