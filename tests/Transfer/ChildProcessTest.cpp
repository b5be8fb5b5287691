#include "Transfer/ChildProcess.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Small shell scripts stand in for ssh.
class ChildProcessTest : public ::testing::Test {
protected:
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A script that says "started", then leaves `marker` and sleeps: once the marker is there,
    // so is the word in its output, however late the shell gets a turn.
    QString startedThenSleeping(const QString& name, const QString& marker)
    {
        return script(name, "echo started; touch '" + marker.toUtf8() + "'; exec sleep 30");
    }

    // Waits until the file is there (a minute stands for never).
    static bool appears(const QString& path)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(TestEnv::neverMs);
        while (!QFile::exists(path)) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(ChildProcessTest, AbsentEmptyAndPresentInput)
{
    const ChildProcess runner(script("in", "if [ -p /dev/stdin ]; then echo pipe; else echo other; fi; wc -c | tr -d ' '"));
    struct Case {
        std::optional<QByteArray> input;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "other\n0\n"},
        {QByteArray(), "pipe\n0\n"},
        {QByteArray("abc"), "pipe\n3\n"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runner.run({}, c.input, 10);
        EXPECT_EQ(r.stdOut, QString::fromLatin1(c.expected));
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.timedOut); // the deadline after a finished run changes nothing
        EXPECT_FALSE(r.cancelled);
    }
}

TEST_F(ChildProcessTest, ArgumentsAndExitStatusPassUnchanged)
{
    const ChildProcess runner(script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; exit 7"));
    const CommandResult r = runner.run({"-F", "a b", "$(id)", "; rm -rf /", QStringLiteral("截图")}, std::nullopt, 10);
    EXPECT_EQ(r.stdOut, QStringLiteral("[-F][a b][$(id)][; rm -rf /][截图]"));
    EXPECT_EQ(r.status, 7);
}

TEST_F(ChildProcessTest, EnvironmentGetsCLocaleAndNoAskpass)
{
    const QByteArray oldLcAll = qgetenv("LC_ALL");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ::setenv("YENDAR_RUNNER_MARK", "kept as is", 1);
    const ChildProcess runner(script("env", "echo \"$LC_ALL|$YENDAR_RUNNER_MARK|$SSH_ASKPASS_REQUIRE\""));
    const CommandResult r = runner.run({}, std::nullopt, 10);
    ::unsetenv("YENDAR_RUNNER_MARK");
    if (oldLcAll.isNull())
        ::unsetenv("LC_ALL");
    else
        ::setenv("LC_ALL", oldLcAll.constData(), 1);
    EXPECT_EQ(r.stdOut, QStringLiteral("C|kept as is|never\n"));
}

TEST_F(ChildProcessTest, ChildRunsInItsOwnSessionWithoutTerminal)
{
    const ChildProcess runner(script("session",
        "sid=$(cut -d' ' -f6 /proc/$$/stat); [ \"$sid\" = \"$$\" ] && echo leader\n"
        "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo notty; fi"));
    EXPECT_EQ(runner.run({}, std::nullopt, 10).stdOut, QStringLiteral("leader\nnotty\n"));
}

TEST_F(ChildProcessTest, TimeOutKeepsPartialOutput)
{
    const ChildProcess runner(script("slow", "echo partial; echo said >&2; exec sleep 30"));
    const CommandResult r = runner.run({}, std::nullopt, 0.3);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.stdOut, QStringLiteral("partial\n"));
    EXPECT_EQ(r.stdErr, QStringLiteral("said\n"));
}

TEST_F(ChildProcessTest, ChildIgnoringTermIsKilledAfterTheGrace)
{
    const ChildProcess runner(script("stubborn", "trap '' TERM; echo up; while :; do sleep 0.1; done"),
                              {.kill = std::chrono::milliseconds(200)});
    const CommandResult r = runner.run({}, std::nullopt, 0.2);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(r.stdOut, QStringLiteral("up\n"));
}

TEST_F(ChildProcessTest, CancelledBeforeStartLaunchesNothing)
{
    const QString marker = dir_.filePath("ran");
    const ChildProcess runner(script("mark", "touch '" + marker.toUtf8() + "'"));
    CancelToken token;
    token.cancel();
    const CommandResult r = runner.run({}, QByteArray("x"), 10, token);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ChildProcessTest, CancelDuringRunEndsOnlyThatChild)
{
    const QString marker = dir_.filePath("started");
    const ChildProcess runner(startedThenSleeping("wait", marker));
    CancelToken first;
    CancelToken second;
    auto a = std::async(std::launch::async, [&] { return runner.run({}, std::nullopt, 30, first); });
    ASSERT_TRUE(appears(marker));
    auto b = std::async(std::launch::async, [&] { return runner.run({}, std::nullopt, 1.5, second); });
    first.cancel();
    const CommandResult ra = a.get();
    EXPECT_TRUE(ra.cancelled);
    EXPECT_FALSE(ra.timedOut);
    EXPECT_EQ(ra.status, 128 + SIGTERM);
    EXPECT_EQ(ra.stdOut, QStringLiteral("started\n"));
    const CommandResult rb = b.get();
    EXPECT_FALSE(rb.cancelled);
    EXPECT_TRUE(rb.timedOut);
}

// A cancelled child that outlives the deadline (it ignores SIGTERM until the kill) ran into
// the deadline as well: both flags are set.
TEST_F(ChildProcessTest, CancelThenDeadlineSetsBothFlags)
{
    const QString marker = dir_.filePath("started");
    const ChildProcess runner(script("stubborn", "trap '' TERM; touch '" + marker.toUtf8() + "'; while :; do sleep 0.1; done"),
                              {.kill = std::chrono::milliseconds(1500)});
    CancelToken token;
    auto run = std::async(std::launch::async, [&] { return runner.run({}, std::nullopt, 0.6, token); });
    // Cancelled once it runs (a cancel before the start would launch nothing).
    ASSERT_TRUE(appears(marker));
    token.cancel();
    const CommandResult r = run.get();
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGKILL);
}

TEST_F(ChildProcessTest, InvalidUtf8IsReplaced)
{
    const ChildProcess runner(script("bytes", "printf 'a\\377b\\n'; printf '\\303(\\n' >&2"));
    const CommandResult r = runner.run({}, std::nullopt, 10);
    EXPECT_EQ(r.stdOut, QStringLiteral("a\uFFFDb\n"));
    EXPECT_EQ(r.stdErr, QStringLiteral("\uFFFD(\n"));
}

TEST_F(ChildProcessTest, MissingOrUnusableExecutable)
{
    const QString missing = dir_.filePath("no-such-ssh");
    const QString notExecutable = dir_.filePath("plain");
    QFile plain(notExecutable);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& path : {missing, notExecutable}) {
        const CommandResult r = ChildProcess(path).run({"x"}, QByteArray("data"), 0.1);
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(r.stdOut.isEmpty());
        EXPECT_TRUE(r.stdErr.startsWith(QStringLiteral("无法启动 ") + path + QStringLiteral("："))) << r.stdErr.toStdString();
        EXPECT_GT(r.stdErr.size(), (QStringLiteral("无法启动 ") + path + QStringLiteral("：")).size());
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.cancelled);
    }
}

TEST_F(ChildProcessTest, LargeInputReadOrIgnored)
{
    const QByteArray tenMegabytes(10 * 1024 * 1024, 'x');
    const CommandResult reader = ChildProcess(script("count", "wc -c | tr -d ' '")).run({}, tenMegabytes, 30);
    EXPECT_EQ(reader.stdOut, QStringLiteral("10485760\n"));

    // The child never reads: the feed must neither hang (into the deadline) nor kill the program.
    const CommandResult ignorer = ChildProcess(script("ignore", "echo done")).run({}, tenMegabytes, 30);
    EXPECT_EQ(ignorer.status, 0);
    EXPECT_EQ(ignorer.stdOut, QStringLiteral("done\n"));
    EXPECT_FALSE(ignorer.timedOut);
}

TEST_F(ChildProcessTest, OutputIsCappedAndTheRestDrained)
{
    const ChildProcess runner(script("flood", "head -c 3000000 /dev/zero | tr '\\0' a; echo end >&2"));
    const CommandResult r = runner.run({}, std::nullopt, 30);
    EXPECT_EQ(r.status, 0); // the writer was drained, not cut off by a closed pipe
    EXPECT_EQ(r.stdOut.size(), ChildProcess::outputCap);
    EXPECT_TRUE(r.stdOutOverflowed);
    EXPECT_EQ(r.stdErr, QStringLiteral("end\n"));

    // Exactly the cap is all there was.
    const CommandResult full =
        ChildProcess(script("full", "head -c 1048576 /dev/zero | tr '\\0' a")).run({}, std::nullopt, 30);
    EXPECT_EQ(full.stdOut.size(), ChildProcess::outputCap);
    EXPECT_FALSE(full.stdOutOverflowed);
}

// Each child holds only its own three pipes, however many runs start at once; so one run's
// input reaches end of file even while a neighbour started later is still running.
TEST_F(ChildProcessTest, ConcurrentRunsDoNotInheritEachOthersPipes)
{
    const ChildProcess lister(script("fds", "cat >/dev/null; sleep 0.2; exec ls -l /proc/self/fd"));
    std::vector<std::future<CommandResult>> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return lister.run({}, QByteArray(200000, 'y'), 20); }));
    for (auto& run : runs) {
        const QString listing = run.get().stdOut;
        int pipes = 0;
        for (const QString& line : listing.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String("pipe:")))
                continue;
            ++pipes;
            EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(" [012] -> pipe:")))) << line.toStdString();
        }
        EXPECT_EQ(pipes, 3) << listing.toStdString();
    }

    // The sleepers would hold a leaked input pipe until they are stopped, after the reader's
    // deadline (a minute, for never).
    const ChildProcess sleeper(script("sleeper", "exec sleep 3600"));
    CancelToken stopSleepers;
    const ChildProcess reader(script("reader", "cat >/dev/null; echo eof"));
    std::vector<std::future<CommandResult>> sleepers;
    auto read = std::async(std::launch::async, [&] { return reader.run({}, QByteArray(4 << 20, 'z'), TestEnv::neverMs / 1000); });
    for (int i = 0; i < 6; ++i) {
        sleepers.push_back(std::async(std::launch::async, [&] { return sleeper.run({}, std::nullopt, 3600, stopSleepers); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const CommandResult got = read.get();
    EXPECT_EQ(got.stdOut, QStringLiteral("eof\n"));
    EXPECT_FALSE(got.timedOut);
    stopSleepers.cancel();
    for (auto& s : sleepers)
        s.get();
}

TEST_F(ChildProcessTest, GrandchildHoldingOutputDoesNotHoldTheResult)
{
    // The grandchild outlives the run's deadline (a minute, for never): waited for, the run
    // would time out.
    const ChildProcess runner(script("daemon", "(sleep 90 &); echo hi; echo there >&2"));
    const CommandResult r = runner.run({}, std::nullopt, TestEnv::neverMs / 1000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stdOut, QStringLiteral("hi\n"));
    EXPECT_EQ(r.stdErr, QStringLiteral("there\n"));
    EXPECT_FALSE(r.timedOut);
}

// A cancel reaches a run through a token linked to the one that was cancelled: the run's token
// is cancelled and its descriptor readable before cancel() returns, so the waiting run wakes at
// once and ends its child long before the child's deadline.
TEST_F(ChildProcessTest, ACancelWakesARunWaitingOnALinkedToken)
{
    const QString marker = dir_.filePath("started");
    const ChildProcess runner(startedThenSleeping("wait", marker));
    CancelToken parent;
    const CancelToken linked = parent.linked();
    const CancelToken other = CancelToken().linked();
    auto run = std::async(std::launch::async, [&] { return runner.run({}, std::nullopt, 60, linked); });
    ASSERT_TRUE(appears(marker));

    parent.cancel();
    EXPECT_TRUE(linked.isCancelled());
    pollfd woken{linked.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&woken, 1, 0), 1) << "the run's descriptor is readable as cancel() returns";
    EXPECT_FALSE(other.isCancelled());

    const CommandResult r = run.get();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.stdOut, QStringLiteral("started\n"));

    // Linked after the cancel: cancelled from the start, so nothing runs.
    const CancelToken late = parent.linked();
    EXPECT_TRUE(late.isCancelled());
    EXPECT_EQ(runner.run({}, std::nullopt, 60, late).status, -1);
    // Cancelling a linked token leaves the one it hangs on alone.
    CancelToken root;
    root.linked().cancel();
    EXPECT_FALSE(root.isCancelled());
}
