#include "App/HotkeyBindings.h"
#include "App/LaunchManager.h"
#include "App/OpenUrl.h"
#include "Main/CommandLine.h"
#include "Main/EntryDecision.h"
#include "Main/LinuxServices.h"
#include "Main/Program.h"
#include "Main/TerminationSignals.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/ApplicationActions.h"
#include "Platform/Linux/LinuxLocalSystem.h"
#include "Platform/Linux/ProcProcessTable.h"
#include "Platform/Linux/SessionBusInstances.h"
#include "Platform/Linux/XdgLaunchItems.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Presence/SessionDetector.h"
#include "Servers/SystemRegistryFlow.h"
#include "Storage/DataLayout.h"
#include "Storage/Log.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "WebService/MachineInfo.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

std::optional<QDateTime> markerTime(const DataLayout& layout)
{
    const QFileInfo info(layout.relaunchFlag());
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}

// The data folder as one path, whichever way YENDAR_DATA names it.
QString dataFolderPath(const DataLayout& layout)
{
    const QFileInfo info(layout.directory());
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}

// Keeps this start to the one running instance of the user on its data folder. False: this
// process ends here.
bool takeSingleInstance(SessionBusInstances& instances, const DataLayout& layout, bool byAgent)
{
    const bool bundle = AppInfo::runsAsBundle();
    const bool override = layout.overridden();
    if (!bundle || !instances.connected())
        return true;
    instances.claim();
    const bool others = !instances.others().isEmpty();
    const bool fresh = others && !override && EntryDecision::markerFresh(markerTime(layout), QDateTime::currentDateTimeUtc());
    const StartFacts facts{.bundle = bundle,
                           .testFolder = override,
                           .othersRunning = others,
                           .byAgent = byAgent,
                           .freshMarker = fresh};
    switch (EntryDecision::decide(facts)) {
    case EntryDecision::Action::start:
        return true;
    case EntryDecision::Action::showMainWindow:
        instances.post(SessionBusInstances::Message::showMainWindow);
        return false;
    case EntryDecision::Action::handOff: {
        QFile::remove(layout.relaunchFlag());
        instances.post(SessionBusInstances::Message::handoff);
        const QDeadlineTimer deadline(8000);
        while (!instances.others().isEmpty() && !deadline.hasExpired())
            QThread::usleep(200000);
        return instances.others().isEmpty();
    }
    }
    return true;
}

// Said on standard error when there is no display to open: Qt would abort with a core dump.
void sayDisplayNeeded(const QString& display)
{
    const QString text = display.isEmpty()
        ? QStringLiteral("Yendar 需要图形界面：没有设置 DISPLAY，请在桌面会话里打开\n")
        : QStringLiteral("Yendar 需要图形界面：连不上显示 %1，请在桌面会话里打开\n").arg(display);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // One allocator arena, set before any thread starts: a tray program must give back what a
    // burst of large screenshots took, and malloc_trim (CaptureQueue, after the burst) returns
    // only the main arena's free top. Threads' arenas would keep tens of MB each.
    mallopt(M_ARENA_MAX, 1);
#endif
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (CommandLine::handle(arguments))
        return 0;

    // The one reading of the environment and the account: everything below is handed its part.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const LocalSystem local = LinuxLocalSystem::read(environment);
    const LinuxServices::Environment session = LinuxServices::Environment::read(environment, local.homeDirectory);
    if (!XConnection::reachable(session.display.toLocal8Bit())) {
        sayDisplayNeeded(session.display);
        return 1;
    }
    const DataLayout layout = DataLayout::fromEnvironment(environment, local.homeDirectory);
    const bool byAgent = AppInfo::startedByAgent(environment);
    // Tests: the panel opens at the start even with servers listed.
    const bool showPanelAtStart = environment.value(QStringLiteral("YENDAR_SHOW_MAIN")) == QLatin1String("1");
    Log::open(layout.logFile());
    const bool uiPlatformSet = LinuxServices::keepUiOnXWayland(session);
    QApplication app(argc, argv);
    if (uiPlatformSet)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Yendar"));

    SessionBusInstances instances(QDBusConnection::sessionBus(), -1,
                                  EntryDecision::instanceScope(layout.overridden(), dataFolderPath(layout)));
    if (!takeSingleInstance(instances, layout, byAgent))
        return 0;

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::received, &app, [] { QCoreApplication::exit(0); });

    // The platform services and the program live until the process ends.
    const QString executable = XdgLaunchItems::runningProgram();
    LinuxServices platform(executable, session, QDBusConnection::sessionBus());
    UpdaterEnvironment updater = UpdaterEnvironment::system();
    updater.systemVersion = MachineInfo::systemVersion(platform.services().machine);
    const auto table = std::make_shared<const ProcProcessTable>();
    Program program(
        layout, platform.services(),
        {.launch = LaunchManager::Environment::system(executable, layout, byAgent),
         .updater = std::move(updater),
         .registryFlow = SystemRegistryFlow::forAccount(local, layout),
         .transport = std::make_shared<UploaderReceiverTransport>(layout.sshConfig()),
         // The sessions smart mode reads, on worker threads that may outlive this frame. The
         // program's own sessions use its generated configuration; they are not the user's.
         .sessions =
             [table, ownConfig = layout.sshConfig()] {
                 return SessionDetector::activeSessions(qint32(QCoreApplication::applicationPid()), ownConfig, *table);
             },
         // The sessions in the front terminal, when its title is unknown.
         .sessionsUnder = [table, ownConfig = layout.sshConfig()](qint32 pid) {
             return SessionDetector::sessionsUnder(pid, ownConfig, *table);
         },
         .typing = Typist::Timing(),
         .local = local,
         .openUrl = &openWithDesktop},
        showPanelAtStart);
    QObject::connect(&instances, &SessionBusInstances::showMainWindowRequested, &program, &Program::showMainWindow);
    QObject::connect(&instances, &SessionBusInstances::handoffRequested, &program, &Program::handOff);
    instances.listen();
    // The desktop's actions: a key bound to the paste action takes the paste key's road.
    ApplicationActions actions(instances, uint(::getuid()));
    QObject::connect(&actions, &ApplicationActions::activateRequested, &program, [&] { program.openPanel(std::nullopt); });
    QObject::connect(&actions, &ApplicationActions::pasteRequested, &program.core().bindings, &HotkeyBindings::pastePressed);
    QObject::connect(&actions, &ApplicationActions::togglePanelRequested, &program, &Program::togglePanel);
    if (!instances.claimApplicationName() && instances.connected())
        Log::write(QStringLiteral("会话总线：") + instances.applicationName() + QStringLiteral(" 已被占用，桌面动作不可用"));
    QApplication::exec();
    program.terminate();
    return 0;
}
