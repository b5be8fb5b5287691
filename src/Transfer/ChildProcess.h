#pragma once

#include "Core/CancelToken.h"
#include "Platform/CommandResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs one child process (the system ssh client, systemctl, systemd-run) and collects its
// outcome. run() blocks the calling thread, so callers run it on the WaitPool, never on the
// main thread; any number of runs may go at once.
//
// The child starts in a new session without a controlling terminal, with the program's
// environment plus LC_ALL=C and SSH_ASKPASS_REQUIRE=never, so ssh can never prompt. No
// descriptor but its three pipes reaches it. One wait loop (ChildWait) feeds its input, drains
// its output and error, watches its exit, the deadline and the cancel token.
class ChildProcess {
public:
    // Replies are a line or two: a child that floods its output must not fill our memory.
    static constexpr int outputCap = 1 << 20;

    struct Graces {
        // How long a child may take to end after SIGTERM before it gets SIGKILL; ssh closes
        // its connection cleanly on SIGTERM within well under a second.
        std::chrono::milliseconds kill{3000};
        // How long to keep reading after the child has exited: a connection-sharing master
        // that ssh left running keeps the pipes open for minutes.
        std::chrono::milliseconds exit{300};
    };

    explicit ChildProcess(QString executable);
    ChildProcess(QString executable, Graces graces);

    // The system's ssh client.
    static ChildProcess ssh();

    // input absent: the child reads /dev/null; present (even empty): a pipe that is closed
    // after the bytes are written. At the deadline or on cancel the child gets SIGTERM, and
    // SIGKILL when it is still there after the kill grace. A token that is already cancelled
    // starts nothing.
    CommandResult run(const QStringList& arguments, const std::optional<QByteArray>& input,
                      double timeoutSeconds, const CancelToken& cancel = CancelToken()) const;

    const QString& executable() const { return executable_; }

private:
    QString executable_;
    Graces graces_;
};
