#pragma once

#include "Core/CancelToken.h"
#include "Transfer/OutputLines.h"
#include "Transfer/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <memory>
#include <sys/types.h>

// A child process kept running across several exchanges (a receiver's serve over ssh): its
// input takes bytes as they are queued, its output is read a line at a time. It starts as
// ChildProcess's children do (ChildSpawn). Blocking and not thread-safe: one caller at a time,
// on the WaitPool. The child is ended and reaped when the session goes.
class ChildSession {
public:
    using Clock = std::chrono::steady_clock;

    // An output line longer than this is handed over in pieces of this length.
    static constexpr qsizetype lineCap = OutputLines::lineCap;
    // Output not yet taken as lines is held up to about this much; the child waits for more.
    static constexpr qsizetype outputHeld = 1024 * 1024;
    // What the child writes to its error is kept up to this much.
    static constexpr qsizetype errorCap = 64 * 1024;

    // Nothing when the child could not be started; `failure` then says why.
    static std::unique_ptr<ChildSession> start(const QString& executable, const QStringList& arguments,
                                               QString* failure = nullptr);
    ~ChildSession();
    ChildSession(const ChildSession&) = delete;
    ChildSession& operator=(const ChildSession&) = delete;

    // Queued for the child's input; written while the session waits for output. Bytes the
    // child no longer reads are dropped.
    void send(const QByteArray& bytes);

    enum class Next {
        line,      // `line` holds the next line of output, without its newline
        ended,     // the output ended and the child exited: stdErr() and status() tell how
        timedOut,  // the deadline came first
        cancelled, // the token fired first
    };
    Next nextLine(QByteArray* line, Clock::time_point deadline, const CancelToken& cancel = {});

    // Without waiting: the child runs and its output has not ended.
    bool running();
    // Closes the child's input and gives it `grace` to end by itself; then SIGTERM, and
    // SIGKILL two seconds later. Returns once the child is reaped.
    void finish(std::chrono::milliseconds grace);

    QString stdErr() const { return QString::fromUtf8(errBytes_); }
    // The exit status; 128 + the signal number when a signal ended the child; -1 while it runs.
    int status() const;

private:
    ChildSession() = default;

    // One turn of the wait: polls until something happened or `until`; false on the deadline.
    bool turn(Clock::time_point until, const CancelToken* cancel);
    void writeInput();
    void readOutput();
    void readError();
    void reap(bool block);

    pid_t pid_ = -1;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd error_;
    UniqueFd pidfd_;
    std::deque<QByteArray> pending_;
    qsizetype pendingOffset_ = 0;
    OutputLines outLines_;
    QByteArray errBytes_;
    bool exited_ = false;
    int waitStatus_ = 0;
};
