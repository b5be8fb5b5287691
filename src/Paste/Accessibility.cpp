/*
 * Compares each new answer of the probe with the last one kept, so the signal goes out only on a
 * change; reset() merely schedules another such look.
 */
#include "Paste/Accessibility.h"

#include "Storage/Log.h"

#include <QTimer>

Accessibility::Accessibility(const AccessibilityProbe& probe, QObject* parent)
    : QObject(parent), probe_(probe), trusted_(probe.trusted())
{
}

void Accessibility::poll()
{
    const bool trusted = probe_.trusted();
    if (trusted == trusted_)
        return;
    // Stored before the signal, so a slot that calls trusted() gets the new value.
    trusted_ = trusted;
    Log::write(trusted ? QStringLiteral("辅助功能：已开启") : QStringLiteral("辅助功能：未开启"));
    Q_EMIT trustedChanged(trusted);
}

void Accessibility::reset()
{
    Log::write(QStringLiteral("辅助功能：Linux 上没有授权记录可重置，0.3 秒后重新检查"));
    QTimer::singleShot(recheckDelayMs, this, &Accessibility::poll);
}
