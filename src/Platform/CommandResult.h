#pragma once

#include <QString>

// The outcome of one child-process run. A run never throws; every failure is told here.
struct CommandResult {
    // The exit status; 128 + the signal number when a signal ended the child; -1 when no child
    // ran (it could not be started, or the work was cancelled before it began).
    int status = -1;
    // Output decoded as UTF-8, invalid bytes replaced by U+FFFD; each stream keeps at most
    // the first 1 MiB. When the child could not be started, stdErr holds the reason.
    QString stdOut;
    QString stdErr;
    // Standard output went on past the cap: what was kept is not all the child said.
    bool stdOutOverflowed = false;
    // The deadline passed while the child still ran, and it was asked to end.
    bool timedOut = false;
    // The cancel token fired while the run was under way (or before it began).
    bool cancelled = false;
};
