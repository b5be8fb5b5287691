#include "Paste/Accessibility.h"

#include "Storage/Log.h"

#include <QTimer>

Accessibility::Accessibility(const AccessibilityProbe& probe, std::function<void()> recheck, QObject* parent)
    : QObject(parent), probe_(probe), recheck_(std::move(recheck))
{
}

void Accessibility::reset()
{
    Log::write(QStringLiteral("辅助功能：Linux 上没有授权记录可重置，0.3 秒后重新检查"));
    QTimer::singleShot(recheckDelayMs, this, [this] { recheck_(); });
}
