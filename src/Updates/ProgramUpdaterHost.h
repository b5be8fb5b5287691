#pragma once

#include "Updates/UpdaterHost.h"

#include <functional>

// The running program's side of the hand-off: a detached QProcess, QCoreApplication::exit,
// and the keep-alive switch it is given.
class ProgramUpdaterHost final : public UpdaterHost {
public:
    explicit ProgramUpdaterHost(std::function<void()> disableKeepAlive);

    void disableKeepAlive() override;
    std::optional<QString> startDetached(const QStringList& argv) override;
    void quit() override;

private:
    std::function<void()> disableKeepAlive_;
};
