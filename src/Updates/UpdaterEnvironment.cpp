/*
 * Collects the running program's values into an environment and starts processes that outlive it.
 * A start failure comes back as text, and nullopt means that the process is running.
 */
#include "Updates/UpdaterEnvironment.h"

#include "Platform/AppInfo.h"
#include "WebService/ServiceConfig.h"
#include "WebService/WebServiceClient.h"

#include <QCoreApplication>
#include <QProcess>

UpdaterEnvironment UpdaterEnvironment::system()
{
    UpdaterEnvironment env;
    env.serviceBase = WebServiceClient::defaultURL();
    env.version = AppInfo::version();
    env.buildNumber = AppInfo::buildNumber();
    env.runsAsBundle = [] { return AppInfo::runsAsBundle(); };
    env.bundleDirectory = [] { return AppInfo::executableDirectory(); };
    env.updateKey = ServiceConfig::updatePublicKey();
    env.now = [] { return QDateTime::currentDateTime(); };
    env.processId = QCoreApplication::applicationPid();
    // exit(), not quit(): quit() asks the windows, and ours only hide when asked to close.
    env.quit = [] { QCoreApplication::exit(0); };
    env.startDetached = &UpdaterEnvironment::startDetachedProcess;
    return env;
}

std::optional<QString> UpdaterEnvironment::startDetachedProcess(const QStringList& argv)
{
    // Answered here because first() below needs at least one element.
    if (argv.isEmpty())
        return QStringLiteral("no program");
    // The object only describes the start: a detached child does not belong to it, so its
    // destruction on return leaves the child running. The null device keeps the child off this
    // program's streams.
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}
