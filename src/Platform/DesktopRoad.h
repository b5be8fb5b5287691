#pragma once

#include <QObject>
#include <QString>

// What this desktop lets the program do for a paste, as the services found it, in the lines a
// user reads; it changes when a slow desktop answers late and a service moves to a better
// backend. Empty lines where nothing is kept from the program. Main thread only.
class DesktopRoad : public QObject {
    Q_OBJECT
public:
    struct State {
        // Native copies unseen (the panel's line).
        QString clipboardNotice;
        // How to let the desktop tell the front window (the settings', the onboarding's line).
        QString frontWindowNotice;
        // Sending keys where the desktop decides it: its consent dialog, or that no program may
        // type there and the path is only copied; empty where the X11 check holds.
        QString desktopConsent;
        // No key of ours reaches a native window: a paste can only copy the path.
        bool copyOnly = false;

        bool operator==(const State&) const = default;
    };

    using QObject::QObject;
    ~DesktopRoad() override = default;

    virtual State state() const = 0;

Q_SIGNALS:
    void changed();
};
