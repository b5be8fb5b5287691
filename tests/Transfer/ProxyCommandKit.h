#pragma once

// A stand-in for ssh that prints its arguments, and a ProxyCommand run the way ssh runs one:
// its "%h" and "%p" filled in, "%%" read as "%", the line handed to a shell. What the words
// reach the program as, whatever its path and the jump hosts hold.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ProxyCommandKit {

// Writes the stand-in into `dir`, named with what a shell would act on ($(), backquotes, ";",
// quotes, "%"); its path.
inline QString writeArgumentPrinter(const QTemporaryDir& dir)
{
    const QString program = dir.filePath(QStringLiteral("a b'c $(touch pwned) %d\\x;`touch pwned`"));
    QFile out(program);
    if (out.open(QIODevice::WriteOnly))
        out.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

struct Run {
    int exitCode = -1;
    QStringList words;
    QString error;
};

// Runs the ProxyCommand for a destination in `directory` (where a "pwned" file would appear).
inline Run run(QString command, const QString& host, const QString& port, const QString& directory)
{
    command.replace(QStringLiteral("%%"), QStringLiteral("\x01"));
    command.replace(QStringLiteral("%h"), host);
    command.replace(QStringLiteral("%p"), port);
    command.replace(QStringLiteral("\x01"), QStringLiteral("%"));
    QProcess shell;
    shell.setWorkingDirectory(directory);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec ") + command});
    Run result;
    if (!shell.waitForFinished(10000))
        return result;
    result.exitCode = shell.exitCode();
    result.words = QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.error = QString::fromUtf8(shell.readAllStandardError());
    return result;
}

// The run went well, gave the stand-in the words of a quiet jump ("-o BatchMode=yes -o
// LogLevel=ERROR", then `after`), and no word ran as a command in `dir`.
inline void expectQuietJump(const Run& run, const QStringList& after, const QTemporaryDir& dir)
{
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_EQ(run.words, QStringList({QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                                      QStringLiteral("LogLevel=ERROR")})
                             + after);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}

} // namespace ProxyCommandKit
