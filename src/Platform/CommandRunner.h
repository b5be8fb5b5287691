#pragma once

#include <QString>
#include <QStringList>

// Runs one program with an argument vector (never through a shell) and waits for it. The
// platform code that drives system tools takes it, so that tests can record the commands
// instead of running them.
class CommandRunner {
public:
    struct Result {
        // The exit status; -1 when the program did not run or was killed.
        int status = -1;
        QString out;
        QString err;
        bool timedOut = false;
    };

    virtual ~CommandRunner() = default;
    virtual Result run(const QString& program, const QStringList& arguments, double timeoutSeconds) = 0;
};
