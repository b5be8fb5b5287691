#pragma once

#include <QObject>

// A timer that runs on a Clock: on the system clock a Qt timer, in tests a manual clock that
// fires it when the test lets time pass. Belongs to the thread it was made on.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    enum class Mode { once, repeating };

    using QObject::QObject;

    // Runs out `ms` from now (then every `ms` when repeating); a running timer starts over.
    virtual void start(qint64 ms, Mode mode = Mode::once) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void timeout();
};
