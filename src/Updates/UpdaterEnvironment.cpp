#include "Updates/UpdaterEnvironment.h"

#include "Platform/AppInfo.h"
#include "WebService/ServiceConfig.h"
#include "WebService/WebServiceClient.h"

#include <QCoreApplication>

UpdaterEnvironment UpdaterEnvironment::system()
{
    UpdaterEnvironment env;
    env.serviceBase = WebServiceClient::defaultURL();
    env.version = AppInfo::version();
    env.buildNumber = AppInfo::buildNumber();
    env.runsAsBundle = AppInfo::runsAsBundle();
    env.bundleDirectory = AppInfo::executableDirectory();
    env.updateKey = ServiceConfig::updatePublicKey();
    env.processId = QCoreApplication::applicationPid();
    return env;
}
