#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// How every child process of the transfer layer starts: in a new session without a
// controlling terminal (nothing can prompt on one), with the program's environment plus
// LC_ALL=C and SSH_ASKPASS_REQUIRE=never, the given descriptors as its standard input, output
// and error and no other descriptor of ours, and the default handling of the signals we
// ignore or catch.
namespace ChildSpawn {

struct Started {
    pid_t pid = -1;
    int error = 0; // errno when nothing started
};

Started start(const QString& executable, const QStringList& arguments, int in, int out, int err);

// "无法启动 <executable>：<reason>"
QString launchFailure(const QString& executable, int error);

// Our own writes to a pipe whose reader has gone must fail with EPIPE, not end the program.
void ignoreSigpipe();

} // namespace ChildSpawn
