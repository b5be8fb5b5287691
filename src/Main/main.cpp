#include "Dev/DevCommands.h"
#include "Main/AppDelegate.h"
#include "Main/TerminationSignals.h"
#include "Platform/Linux/LinuxPlatform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (DevCommands::handle(arguments))
        return 0;

    LinuxPlatform::install();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Yendar"));

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::received, &app, [] { QCoreApplication::quit(); });

    // The only owner of the delegate: it lives until the process ends.
    AppDelegate delegate;
    delegate.launch();
    QApplication::exec();
    delegate.terminate();
    return 0;
}
