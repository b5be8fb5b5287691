/*
 * Sets the already built objects going one after another, then logs the shot and server counts and
 * whether accessibility is trusted.
 */
#include "App/Startup.h"

#include "App/CaptureRoad.h"
#include "App/Maintenance.h"
#include "App/SettingsController.h"
#include "Capture/ShotStore.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/Accessibility.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"
#include "Updates/Updater.h"

void Startup::run()
{
    settings.syncOnLaunch();
    registry.recheckAll();
    maintenance.start();
    road.start();
    hotkeys.install(settings.settings());
    updater.start();
    // The text says that watching has begun, so it has to follow road.start().
    Log::write(QStringLiteral("启动完成：%1 张恢复，%2 台服务器，辅助功能%3，监听已开始")
                   .arg(shots.shots().size())
                   .arg(registry.servers().size())
                   .arg(accessibility.trusted() ? QStringLiteral("已开") : QStringLiteral("未开")));
}
