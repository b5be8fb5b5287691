#include "App/LaunchManager.h"
#include "Main/CommandLine.h"
#include "Main/EntryDecision.h"
#include "Main/LinuxServices.h"
#include "Main/Program.h"
#include "Main/TerminationSignals.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/LinuxPlatform.h"
#include "Platform/Linux/SessionBusInstances.h"
#include "Platform/Linux/XdgLaunchItems.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Storage/Paths.h"
#include "Uploads/UploaderReceiverTransport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

std::optional<QDateTime> markerTime()
{
    const QFileInfo info(LaunchManager::relaunchFlagPath(Paths::dataDirectory()));
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}

// The data folder as one path, whichever way YENDAR_DATA names it.
QString dataFolderPath()
{
    const QFileInfo info(Paths::dataDirectory());
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}

// Keeps this start to the one running instance of the user on its data folder. False: this
// process ends here.
bool takeSingleInstance(SessionBusInstances& instances)
{
    const bool bundle = AppInfo::runsAsBundle();
    const bool override = Paths::dataOverride().has_value();
    if (!bundle || !instances.connected())
        return true;
    instances.claim();
    const bool others = !instances.others().isEmpty();
    const bool fresh = others && !override && EntryDecision::markerFresh(markerTime(), QDateTime::currentDateTimeUtc());
    switch (EntryDecision::decide(bundle, override, others, AppInfo::startedByAgent(), fresh)) {
    case EntryDecision::Action::start:
        return true;
    case EntryDecision::Action::showMainWindow:
        instances.post(SessionBusInstances::Message::showMainWindow);
        return false;
    case EntryDecision::Action::handOff: {
        QFile::remove(LaunchManager::relaunchFlagPath(Paths::dataDirectory()));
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
void sayDisplayNeeded()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QString text = display.isEmpty()
        ? QStringLiteral("Yendar 需要图形界面：没有设置 DISPLAY，请在桌面会话里打开\n")
        : QStringLiteral("Yendar 需要图形界面：连不上显示 %1，请在桌面会话里打开\n").arg(QString::fromLocal8Bit(display));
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

    if (!XConnection::reachable()) {
        sayDisplayNeeded();
        return 1;
    }
    LinuxPlatform::install();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Yendar"));

    SessionBusInstances instances(QDBusConnection::sessionBus(), -1,
                                  EntryDecision::instanceScope(Paths::dataOverride().has_value(), dataFolderPath()));
    if (!takeSingleInstance(instances))
        return 0;

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::received, &app, [] { QCoreApplication::exit(0); });

    // The platform services and the program live until the process ends.
    const QString program = XdgLaunchItems::runningProgram();
    LinuxServices platform(program);
    AppCore::Outside outside{
        LaunchManager::Environment::system(program),
        UpdaterEnvironment::system(),
        RegistryFlow::system(),
        std::make_shared<UploaderReceiverTransport>(),
        Uploader::SessionSource(), // the uploader reads the process table itself
        Typist::Timing(),
    };
    Program delegate(platform.services(), std::move(outside));
    delegate.launch();
    QObject::connect(&instances, &SessionBusInstances::showMainWindowRequested, &delegate,
                     &Program::showMainWindow);
    QObject::connect(&instances, &SessionBusInstances::handoffRequested, &delegate, &Program::handOff);
    instances.listen();
    QApplication::exec();
    delegate.terminate();
    return 0;
}
