#pragma once

#include "Platform/AccessibilityProbe.h"

#include <QObject>

#include <functional>

// The permission to send key presses to other applications and what the user can do about
// it. Nothing here prompts or opens a page: X grants every client that reaches a display
// with XTEST, and keeps no record to reset, so the reset logs and looks again. Main thread
// only.
class Accessibility : public QObject {
    Q_OBJECT
public:
    static constexpr int recheckDelayMs = 300;

    // recheck: the application's own check, which publishes a change.
    Accessibility(const AccessibilityProbe& probe, std::function<void()> recheck, QObject* parent = nullptr);

    bool trusted() const { return probe_.trusted(); }
    AccessibilityProbe::Lack lack() const { return probe_.lack(); }
    // "重置授权记录": one log line, then the check again 0.3 s later.
    void reset();

private:
    const AccessibilityProbe& probe_;
    std::function<void()> recheck_;
};
