#pragma once

#include <QObject>

// Whether the desktop has a tray for the program's item, followed while the program runs: at
// login the program often starts before the desktop's panel, and a panel can go and come back.
// Main thread only.
class TrayPresence : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayPresence() override = default;

    virtual bool present() const = 0;

Q_SIGNALS:
    // present() has changed.
    void changed();
};
