#pragma once

#include <QObject>

// Tells when the machine has woken from sleep. The base class never signals on its own: it
// stands for a machine without a sleep notice, and tests emit woke() themselves.
class WakeSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void woke();
};
