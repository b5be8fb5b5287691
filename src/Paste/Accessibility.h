#pragma once

#include "Platform/AccessibilityProbe.h"

#include <QObject>

// The permission to send key presses to other applications, as last seen, and what the user
// can do about it. Nothing here prompts or opens a page: X grants every client that reaches a
// display with XTEST, and keeps no record to reset, so the reset logs and looks again. Main
// thread only.
class Accessibility : public QObject {
    Q_OBJECT
public:
    static constexpr int recheckDelayMs = 300;

    // Looks once at construction.
    explicit Accessibility(const AccessibilityProbe& probe, QObject* parent = nullptr);

    // As of the last look.
    bool trusted() const { return trusted_; }
    AccessibilityProbe::Lack lack() const { return probe_.lack(); }
    // Looks again; a change is logged and published.
    void poll();
    // "重置授权记录": one log line, then a look again 0.3 s later.
    void reset();

Q_SIGNALS:
    void trustedChanged(bool trusted);

private:
    const AccessibilityProbe& probe_;
    bool trusted_ = false;
};
