#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the updater asks of the program around it at the hand-off.
class UpdaterHost {
public:
    virtual ~UpdaterHost() = default;

    // Disables the keep-alive unit, so that it does not start the old build again, off the main
    // thread; `then` runs on the main thread once that is answered.
    virtual void disableKeepAlive(std::function<void()> then) = 0;
    // Starts argv[0] with the other arguments, detached, all three streams on the null
    // device; the error's description when it cannot start.
    virtual std::optional<QString> startDetached(const QStringList& argv) = 0;
    // Ends the program through its normal path.
    virtual void quit() = 0;
};
