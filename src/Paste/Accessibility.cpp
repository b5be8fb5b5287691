#include "Paste/Accessibility.h"

#include "Platform/AccessibilityProbe.h"
#include "Storage/Log.h"

#include <QTimer>

Accessibility::Accessibility(const AccessibilityProbe& probe, QObject* parent) : QObject(parent), probe_(probe) {}

bool Accessibility::trusted() const
{
    return probe_.trusted();
}

bool Accessibility::promptingCheck() const
{
    return probe_.trusted();
}

void Accessibility::resetAndReprompt()
{
    // Linux keeps no permission record to reset; the line says the tool did not run.
    Log::write(QStringLiteral("辅助功能：已重置 Yendar 的授权记录（tccutil 没有运行：Linux 上没有这个工具），重新申请"));
    QTimer::singleShot(repromptDelayMs, this, [this] {
        promptingCheck();
        openSettings();
    });
}

void Accessibility::openSettings()
{
    // X has no permission page.
}
