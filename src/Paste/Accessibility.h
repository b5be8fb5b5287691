#pragma once

#include <QObject>

class AccessibilityProbe;

// The permission to send key presses to other applications. The plain check never shows
// anything; the prompting check is made only where the user asked to turn the permission on.
// On Linux nothing can prompt or reset: X grants every client, so the reset only logs and
// checks again, and there is no settings page to open. Main thread only.
class Accessibility : public QObject {
    Q_OBJECT
public:
    static constexpr int repromptDelayMs = 300;

    explicit Accessibility(const AccessibilityProbe& probe, QObject* parent = nullptr);

    bool trusted() const;
    // The check made where the user asked for the permission.
    bool promptingCheck() const;
    // Logs the reset, then 0.3 s later checks again and opens the settings page.
    void resetAndReprompt();
    void openSettings();

private:
    const AccessibilityProbe& probe_;
};
