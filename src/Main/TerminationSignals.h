#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGHUP (logout, systemctl stop) turned into a Qt signal on the main thread
// through a self-pipe, so the program ends its event loop and writes its end line.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};
