/*
 * Builds the Linux services, hands them to the application state, and starts it; later it logs how
 * the program ends. launch() comes first, since it creates the objects the rest works with.
 * handOff() sets a flag that terminate() reads to choose its closing log line.
 */
#include "Main/AppDelegate.h"

#include "App/AppState.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Linux/X11Accessibility.h"
#include "Platform/Linux/X11FrontWindow.h"
#include "Platform/Linux/X11Hotkeys.h"
#include "Platform/Linux/X11KeyInjector.h"
#include "Platform/Linux/XConnection.h"
#include "Platform/Linux/XdgLaunchItems.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Storage/Store.h"
#include "Transfer/ChildProcessRunner.h"
#include "UI/FlashOverlay.h"

#include <QCoreApplication>
#include <QTimer>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

// Defined here, where the included headers complete the types that the unique_ptr members delete.
AppDelegate::~AppDelegate() = default;

void AppDelegate::launch()
{
    QString line = QStringLiteral("Yendar %1 (%2) 启动").arg(AppInfo::version(), AppInfo::build());
    if (Paths::dataOverride())
        line += QStringLiteral("，测试数据目录 ") + Paths::dataDirectory();
    Log::write(line);

    Store store(Paths::dataDirectory());
    // The folder is ensured before the state that uses the store is built and started.
    Paths::ensure(Paths::dataDirectory());

    // Made first: the four X11 objects below are built over this one connection.
    connection_ = std::make_unique<XConnection>();
    clipboard_ = std::make_unique<QtClipboard>();
    hotkeys_ = std::make_unique<X11Hotkeys>(*connection_);
    keys_ = std::make_unique<X11KeyInjector>(*connection_);
    frontWindow_ = std::make_unique<X11FrontWindow>(*connection_);
    accessibility_ = std::make_unique<X11Accessibility>(*connection_);
    runner_ = std::make_unique<ChildProcessRunner>();
    // Read once, so that the launch items and the launch environment name the same program.
    const QString program = XdgLaunchItems::runningProgram();
    launchItems_ = std::make_unique<XdgLaunchItems>(*runner_, XdgLaunchItems::configHome(), program);
    machine_ = std::make_unique<LinuxMachineInfoSource>();

    AppServices services;
    // The services are passed as raw pointers; this object keeps ownership, so they must live as
    // long as the state uses them.
    services.clipboard = clipboard_.get();
    services.hotkeys = hotkeys_.get();
    services.keys = keys_.get();
    services.frontWindow = frontWindow_.get();
    services.accessibility = accessibility_.get();
    services.launchItems = launchItems_.get();
    services.machine = machine_.get();
    services.launch = LaunchManager::Environment::system(program);
    state_ = std::make_unique<AppState>(std::move(store), std::move(services));

    // Connected before start(), so a toast raised during the start already has its overlay.
    flash_ = std::make_unique<FlashOverlay>();
    connect(state_.get(), &AppState::toast, flash_.get(), [this](const QString& text, double seconds) {
        // Set before the overlay is shown, so that this toast gets its own duration.
        flash_->duration = seconds;
        flash_->showFile(QString(), text);
    });

    // Windows of other work arrive here: the settings, onboarding and feedback windows set
    // state_->openSettings, openOnboarding, showFeedbackWindow and hideFeedbackWindow.

    state_->start();
}

void AppDelegate::showMainWindow()
{
}

void AppDelegate::handOff()
{
    // An instance on an overridden data folder ignores the hand-off and keeps running.
    if (Paths::dataOverride())
        return;
    handingOff_ = true;
    Log::write(QStringLiteral("另一个实例接手（崩溃重启任务 / 关闭它时的重开），本实例退出"));
    // The quit waits for the event loop, so the current call returns first.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void AppDelegate::terminate()
{
    Log::write(handingOff_ ? QStringLiteral("Yendar 退出（交接）") : QStringLiteral("Yendar 退出"));
    // Comes last, so that the closing line is flushed too.
    Log::flush();
}
