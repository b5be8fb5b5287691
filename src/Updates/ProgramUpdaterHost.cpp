/*
 * Carries out what an update needs from the running program: switching keep-alive off through a
 * function given at construction, starting a detached process and ending the event loop.
 */
#include "Updates/ProgramUpdaterHost.h"

#include <QCoreApplication>
#include <QProcess>

ProgramUpdaterHost::ProgramUpdaterHost(KeepAliveSwitch disableKeepAlive)
    : disableKeepAlive_(std::move(disableKeepAlive))
{
}

void ProgramUpdaterHost::disableKeepAlive(std::function<void()> then)
{
    disableKeepAlive_(std::move(then));
}

std::optional<QString> ProgramUpdaterHost::startDetached(const QStringList& argv)
{
    if (argv.isEmpty())
        return QStringLiteral("no program");
    // The null devices keep the child off this program's standard streams, as it is meant to
    // outlive them.
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Tells only whether the process started; how it ends is not observed.
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}

void ProgramUpdaterHost::quit()
{
    // exit(), not quit(): quit() asks the windows, and ours only hide when asked to close.
    QCoreApplication::exit(0);
}
