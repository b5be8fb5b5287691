#pragma once

#include "Updates/UpdaterHost.h"

#include <functional>

// The running program's side of the hand-off: a detached QProcess, QCoreApplication::exit,
// and the keep-alive switch it is given.
class ProgramUpdaterHost final : public UpdaterHost {
public:
    using KeepAliveSwitch = std::function<void(std::function<void()> then)>;

    explicit ProgramUpdaterHost(KeepAliveSwitch disableKeepAlive);

    void disableKeepAlive(std::function<void()> then) override;
    std::optional<QString> startDetached(const QStringList& argv) override;
    void quit() override;

private:
    KeepAliveSwitch disableKeepAlive_;
};
