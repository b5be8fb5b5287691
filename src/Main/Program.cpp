#include "Main/Program.h"

#include "App/AppFeedbackFacts.h"
#include "App/AppState.h"
#include "App/OnboardingHost.h"
#include "App/ServerViewsStateHost.h"
#include "App/SettingsController.h"
#include "App/SettingsHost.h"
#include "App/ShotsHost.h"
#include "Platform/FrontWindow.h"
#include "Core/ToastKind.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/LinuxTrayPresence.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Storage/Store.h"
#include "Main/MainMenu.h"
#include "Servers/ServerRegistry.h"
#include "UI/Toast/ToastDuration.h"
#include "UI/Toast/ToastWindow.h"
#include "UI/Panel/PanelWindow.h"
#include "Updates/Updater.h"
#include "UI/Tray/TrayIcon.h"
#include "UI/Update/UpdateCheckAlert.h"
#include "UI/Update/UpdateWindow.h"
#include "WebService/WebServiceClient.h"
#include "WebService/WebServiceSession.h"
#include "Capture/ShotStore.h"
#include "UI/Feedback/FeedbackWindow.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/Panel/PanelView.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/Shots/ShotsTab.h"
#include "UI/Common/WindowPlacement.h"
#include "Uploads/Uploader.h"

#include <QJsonObject>

#include <QApplication>
#include <QDBusConnection>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

Program::Program(DataLayout layout, const PlatformServices& platform, AppCore::Outside outside, bool showPanelAtStart,
                 QObject* parent)
    : QObject(parent), layout_(std::move(layout)), platform_(platform), outside_(std::move(outside)),
      showPanelAtStart_(showPanelAtStart)
{
}

Program::~Program() = default;

void Program::launch()
{
    QString line = QStringLiteral("Yendar %1 (%2) 启动").arg(AppInfo::version(), AppInfo::build());
    if (layout_.overridden())
        line += QStringLiteral("，测试数据目录 ") + layout_.directory();
    Log::write(line);

    Store store(layout_);
    Paths::ensure(layout_.directory());

    webService_ = std::make_unique<WebServiceSession>();
    core_ = std::make_unique<AppCore>(std::move(store), platform_, std::move(outside_), *webService_, *this);
    AppState& state = core_->state();

    flash_ = std::make_unique<ToastWindow>(platform_.compositor);
    connect(&state, &AppState::toast, flash_.get(), [this](const QString& text, ToastKind kind) {
        flash_->duration = ToastDuration::seconds(kind);
        flash_->showFile(QString(), text);
    });
    // Every upload's outcome, with the shot's picture.
    connect(&core_->uploader(), &Uploader::announced, flash_.get(), [this](const QString& path, const QString& line) {
        flash_->duration = ToastDuration::seconds(ToastKind::standing);
        flash_->showFile(path, line);
    });

    viewsHost_ = std::make_unique<ServerViewsStateHost>(state);
    shotsHost_ = std::make_unique<ShotsHost>(state, &openWithDesktop);
    panel_ = std::make_unique<PanelWindow>(core_->panelHost(), *viewsHost_, platform_.compositor, [this]() -> std::optional<QString> {
        const auto front = platform_.frontWindow.current();
        return front ? front->windowClass : std::nullopt;
    });

    updateWindow_ = std::make_unique<UpdateWindow>(core_->updater());

    panel_->view()->setShotsContent(new ShotsTab(*shotsHost_));

    settingsHost_ = std::make_unique<SettingsHost>(
        state, platform_.desktopHotkeys, platform_.road, SettingsHost::Facts{AppInfo::version(), AppInfo::build(), layout_, platform_.unshiftedKeysym, &openWithDesktop});
    settings_ = std::make_unique<SettingsWindow>(*settingsHost_);

    onboardingHost_ = std::make_unique<OnboardingHost>(state, platform_.desktopHotkeys, platform_.road);
    onboarding_ = std::make_unique<OnboardingWindow>(*onboardingHost_, *viewsHost_);

    feedbackFacts_ = std::make_unique<AppFeedbackFacts>(state);
    feedback_ = std::make_unique<FeedbackWindow>(*feedbackFacts_, layout_, *webService_, WebServiceClient::defaultURL(),
                                                 platform_.machine);
    connect(&core_->shots(), &ShotStore::shotsChanged, feedback_.get(), &FeedbackWindow::refresh);
    connect(&core_->registry(), &ServerRegistry::serversChanged, feedback_.get(), &FeedbackWindow::refresh);

    MainMenu::install({panel_.get(), settings_.get(), onboarding_.get(), feedback_.get(), updateWindow_.get()},
                      [this] { openSettings(); }, [this] { closePanel(); });

    trayPresence_ = std::make_unique<LinuxTrayPresence>(QDBusConnection::sessionBus());
    statusItem_ = std::make_unique<TrayIcon>(
        core_->trayHost(), *trayPresence_, [this] { openPanel(PanelTab::servers); },
        [this](std::optional<QRect>) { togglePanel(); });
    // A tray that comes or goes after the start: the panel's quit button follows it.
    panel_->view()->setTrayShown(statusItem_->shown());
    connect(statusItem_.get(), &TrayIcon::shownChanged, panel_->view(), &PanelView::setTrayShown);

    Updater& updater = core_->updater();
    connect(&updater, &Updater::showPromptChanged, this, [this](bool showing) {
        if (showing && !updateWindow_->isVisible())
            updateWindow_->present();
        else if (!showing)
            updateWindow_->hide();
    });
    checkAlert_ = std::make_unique<UpdateCheckAlert>(updater);

    core_->start();
    showFirstWindow();
}

void Program::showFirstWindow()
{
    // The first window, shown half a second later, when the desktop has said whether it has a
    // tray.
    const bool showMain = core_->registry().servers().isEmpty() || showPanelAtStart_;
    if (!core_->settings().settings().onboardingDone) {
        QTimer::singleShot(500, this, [this] {
            if (statusItem_->shown()) {
                openOnboarding();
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
    } else {
        QTimer::singleShot(500, this, [this, showMain] {
            if (showMain || !statusItem_->shown())
                openPanel(showMain ? std::optional(PanelTab::servers) : std::nullopt);
        });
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

void Program::hidePanel()
{
    closePanel();
}

bool Program::panelVisible() const
{
    return panel_->isVisible();
}

void Program::showFeedbackWindow()
{
    closePanel();
    feedback_->showWindow();
}

void Program::openSettings()
{
    closePanel();
    settings_->present();
}

void Program::openOnboarding()
{
    onboarding_->present();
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
    if (core_)
        core_->registry().closeSharedConnections(3000);
    Log::write(handingOff_ ? QStringLiteral("Yendar 退出（交接）") : QStringLiteral("Yendar 退出"));
    Log::flush();
}
