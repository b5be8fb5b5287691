#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

// The one clock of the connecting lines: a 1 s tick that runs only while some view holds it, so
// any number of connecting cards cost one timer and idle cards none. Main thread only.
class SecondTicker : public QObject {
    Q_OBJECT
public:
    static SecondTicker& shared();

    // Starts the tick for `holder` until it releases it or is destroyed; holding twice is one hold.
    void hold(QObject* holder);
    void release(QObject* holder);
    bool isRunning() const { return timer_.isActive(); }
    int holders() const { return int(holders_.size()); }

Q_SIGNALS:
    void tick();

private:
    SecondTicker();

    QTimer timer_;
    QSet<QObject*> holders_;
};
