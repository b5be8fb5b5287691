/*
 * Wires the application together and routes its windows. The constructor builds the core first,
 * then the toast, windows and tray over the core's hosts, and only then starts the core and
 * schedules the first window. At run time, the core's signals lead to the toast and the windows,
 * while requests from tray, shortcuts and router calls end in the short methods below, most of
 * which share the one panel. Leaving takes two steps: the event loop is told to exit, and
 * terminate() does the last work once it has ended.
 */
#include "Main/Program.h"

#include "Core/ToastKind.h"
#include "Main/MainMenu.h"
#include "Platform/AppInfo.h"
#include "Platform/FrontWindow.h"
#include "Platform/Linux/LinuxTrayPresence.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Storage/Store.h"
#include "UI/Common/WindowPlacement.h"
#include "UI/Feedback/FeedbackWindow.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/Panel/PanelView.h"
#include "UI/Panel/PanelWindow.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/Shots/ShotsTab.h"
#include "UI/Toast/ToastDuration.h"
#include "UI/Toast/ToastWindow.h"
#include "UI/Tray/TrayIcon.h"
#include "UI/Update/UpdateCheckAlert.h"
#include "UI/Update/UpdateWindow.h"
#include "WebService/WebServiceClient.h"
#include "WebService/WebServiceSession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QScreen>
#include <QTimer>

Program::Program(DataLayout layout, const PlatformServices& platform, AppCore::Outside outside, bool showPanelAtStart,
                 QObject* parent)
    : QObject(parent), layout_(std::move(layout))
{
    QString line = QStringLiteral("Yendar %1 (%2) 启动").arg(AppInfo::version(), AppInfo::build());
    if (layout_.overridden())
        line += QStringLiteral("，测试数据目录 ") + layout_.directory();
    Log::write(line);
    Paths::ensure(layout_.directory());

    webService_ = std::make_unique<WebServiceSession>();
    // The core gets this object as its router while panel_, settings_ and the other windows are
    // still null, so nothing may call the router before they are built below. The core also keeps
    // to the web session made just above, which is declared before it and therefore destroyed
    // after it.
    core_ = std::make_unique<AppCore>(Store(layout_), platform, std::move(outside), *webService_, *this);
    AppCore& core = *core_;

    // The toasts of the capture road, the paste and the server views, each of a kind that says
    // how long it stays; and every upload's outcome, with the shot's picture.
    toast_ = std::make_unique<ToastWindow>(platform.compositor);
    // All messages share one toast window, so each sets the duration anew before showing;
    // otherwise the time of the message before it would apply. An empty path means text without a
    // picture.
    const auto showToast = [toast = toast_.get()](const QString& text, ToastKind kind) {
        toast->duration = ToastDuration::seconds(kind);
        toast->showFile(QString(), text);
    };
    connect(&core.road, &CaptureRoad::toast, toast_.get(), showToast);
    connect(&core.paste, &PasteController::toast, toast_.get(), showToast);
    connect(&core.serverViews, &AppServerViewsHost::toast, toast_.get(), showToast);
    connect(&core.uploader, &Uploader::announced, toast_.get(), [toast = toast_.get()](const QString& path, const QString& line) {
        // Upload outcomes carry no kind of their own, so each one takes the standing duration,
        // whatever its line says.
        toast->duration = ToastDuration::seconds(ToastKind::standing);
        toast->showFile(path, line);
    });

    // The callback asks for the front window each time it is called, not once here. It gives
    // nullopt when there is no front window to name.
    panel_ = std::make_unique<PanelWindow>(core.panelHost, core.serverViews, platform.compositor, platform.clock,
                                           [&front = platform.frontWindow]() -> std::optional<QString> {
                                               const auto current = front.current();
                                               return current ? current->windowClass : std::nullopt;
                                           });
    panel_->view()->setShotsContent(new ShotsTab(core.shotsHost));
    updateWindow_ = std::make_unique<UpdateWindow>(core.updater);
    settings_ = std::make_unique<SettingsWindow>(core.settingsHost);
    onboarding_ = std::make_unique<OnboardingWindow>(core.onboardingHost, core.serverViews);
    feedback_ = std::make_unique<FeedbackWindow>(core.feedbackFacts, layout_, *webService_, WebServiceClient::defaultURL(),
                                                 platform.machine);
    // The feedback window is built over facts that shots and servers feed into, so a change in
    // either list refreshes it.
    connect(&core.shots, &ShotStore::shotsChanged, feedback_.get(), &FeedbackWindow::refresh);
    connect(&core.registry, &ServerRegistry::serversChanged, feedback_.get(), &FeedbackWindow::refresh);
    MainMenu::install({panel_.get(), settings_.get(), onboarding_.get(), feedback_.get(), updateWindow_.get()},
                      [this] { openSettings(); }, [this] { closePanel(); });

    trayPresence_ = std::make_unique<LinuxTrayPresence>(QDBusConnection::sessionBus());
    trayIcon_ = std::make_unique<TrayIcon>(
        core.trayHost, *trayPresence_, [this] { openPanel(PanelTab::servers); },
        [this](std::optional<QRect>) { togglePanel(); });
    // A tray that comes or goes after the start: the panel's quit button follows it.
    panel_->view()->setTrayShown(trayIcon_->shown());
    // The line above hands over the state the tray has now; this connection brings only later
    // changes.
    connect(trayIcon_.get(), &TrayIcon::shownChanged, panel_->view(), &PanelView::setTrayShown);

    // A repeated true while the window is already up does not present it a second time; false
    // hides it in either case.
    connect(&core.updater, &Updater::showPromptChanged, this, [this](bool showing) {
        if (showing && !updateWindow_->isVisible())
            updateWindow_->present();
        else if (!showing)
            updateWindow_->hide();
    });
    checkAlert_ = std::make_unique<UpdateCheckAlert>(core.updater);

    // Started last, when each window and connection that a signal or router call may need exists.
    core.start();
    // The panel is wanted when no server is listed yet or when the caller asks for it. With
    // servers listed, no such request and a tray present, nothing opens once the onboarding is
    // done.
    showFirstWindow(core.registry.servers().isEmpty() || showPanelAtStart);
}

Program::~Program() = default;

// The first window, shown half a second later, when the desktop has said whether it has a tray.
void Program::showFirstWindow(bool showPanel)
{
    // Until the onboarding is done it comes first, and showPanel is not looked at. Both timers
    // have this object as context, so neither fires after it is destroyed.
    if (!core_->settings.settings().onboardingDone) {
        QTimer::singleShot(500, this, [this] {
            if (trayIcon_->shown()) {
                openOnboarding();
                return;
            }
            // Without a tray the panel is the only way in: it opens beside the onboarding, or,
            // on a screen too small for both side by side, once the onboarding is put away.
            const QScreen* screen = QGuiApplication::primaryScreen();
            // Holds a position only if both windows fit next to each other. Without a primary
            // screen it stays empty, which leads to the same path as a screen that is too small:
            // the panel waits until the onboarding is dismissed, and the single-shot connection
            // opens it for that first dismissal only.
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
        // For example, with no servers the panel opens on the servers tab; with servers but no
        // tray it opens without a tab.
        QTimer::singleShot(500, this, [this, showPanel] {
            if (showPanel || !trayIcon_->shown())
                openPanel(showPanel ? std::optional(PanelTab::servers) : std::nullopt);
        });
    }
}

void Program::openPanel(std::optional<PanelTab> tab)
{
    // The tray icon is built after the panel, so it may still be null here; the panel is then
    // shown without an anchor.
    panel_->show(trayIcon_ ? trayIcon_->anchorFrame() : std::nullopt, tab);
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
    // The panel is closed before the other window appears, here and in openSettings();
    // openOnboarding() leaves it open, since the two may stand side by side.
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
    // An instance on an overridden data folder ignores the message and keeps running.
    if (layout_.overridden())
        return;
    // Only chooses the wording of the end line in terminate().
    handingOff_ = true;
    Log::write(QStringLiteral("另一个实例接手（崩溃重启任务 / 关闭它时的重开），本实例退出"));
    // exit(), not quit(): quit() first asks every window to close, and ours only hide, which
    // cancels it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void Program::terminate()
{
    // ssh keeps each shared connection ten minutes after its last use; none outlives us.
    core_->registry.closeSharedConnections(3000);
    // The end line is written after the connections are closed, and the flush comes last so that
    // it covers this line too.
    Log::write(handingOff_ ? QStringLiteral("Yendar 退出（交接）") : QStringLiteral("Yendar 退出"));
    Log::flush();
}
