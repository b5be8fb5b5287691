#include "Updates/UpdaterEnvironment.h"

#include "Platform/AppInfo.h"
#include "Storage/Paths.h"
#include "WebService/MachineInfo.h"
#include "WebService/ServiceConfig.h"
#include "WebService/WebServiceClient.h"

#include <QCoreApplication>

UpdaterEnvironment UpdaterEnvironment::system()
{
    UpdaterEnvironment env;
    env.dataDirectory = Paths::dataDirectory();
    env.serviceBase = WebServiceClient::defaultURL();
    env.version = AppInfo::version();
    env.buildNumber = AppInfo::buildNumber();
    env.runsAsBundle = AppInfo::runsAsBundle();
    env.bundleDirectory = AppInfo::executableDirectory();
    env.systemVersion = MachineInfo::systemVersion();
    env.updateKey = ServiceConfig::updatePublicKey();
    env.processId = QCoreApplication::applicationPid();
    return env;
}
