#pragma once

#include "Core/CancelToken.h"
#include "Transfer/CommandResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Runs one child process (the system ssh client) and collects its outcome. run() blocks the
// calling thread, so callers run it on the WaitPool; any number of runs may go at once.
//
// The child starts in a new session without a controlling terminal, with the program's
// environment plus LC_ALL=C and SSH_ASKPASS_REQUIRE=never, so ssh can never prompt. No
// descriptor but its three pipes reaches it. One poll loop feeds its input, drains its output
// and error, watches its exit (pidfd), the deadline and the cancel token.
class SSHRunner {
public:
    // Replies are a line or two: a child that floods its output must not fill our memory.
    static constexpr int outputCap = 1 << 20;

    static QString systemSsh() { return QStringLiteral("/usr/bin/ssh"); }

    explicit SSHRunner(QString executable = systemSsh());

    // input absent: the child reads /dev/null; present (even empty): a pipe that is closed
    // after the bytes are written. At the deadline or on cancel the child gets SIGTERM, and
    // SIGKILL when it is still there after the kill grace. A token that is already cancelled
    // starts nothing.
    CommandResult run(const QStringList& arguments, const std::optional<QByteArray>& input,
                      double timeoutSeconds, const CancelToken& cancel = CancelToken()) const;

    const QString& executable() const { return executable_; }

    // How long a child may take to end after SIGTERM before it gets SIGKILL.
    void setKillGraceMs(int ms) { killGraceMs_ = ms; }
    // How long to keep reading after the child has exited: a grandchild may hold a pipe open.
    void setExitGraceMs(int ms) { exitGraceMs_ = ms; }

private:
    QString executable_;
    // ssh closes its connection cleanly on SIGTERM within well under a second.
    int killGraceMs_ = 3000;
    // A connection-sharing master that ssh left running keeps the pipes open for minutes.
    int exitGraceMs_ = 300;
};
