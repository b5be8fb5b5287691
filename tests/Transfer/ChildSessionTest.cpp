// A child kept running across exchanges, with small shell programs standing in for ssh.
#include "Transfer/ChildSession.h"

#include "fixtures/TestEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using Clock = ChildSession::Clock;

Clock::time_point never()
{
    return Clock::now() + std::chrono::milliseconds(TestEnv::neverMs);
}

std::unique_ptr<ChildSession> shell(const QByteArray& script)
{
    QString failure;
    auto session = ChildSession::start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)}, &failure);
    EXPECT_TRUE(session) << failure.toStdString();
    return session;
}

// Every line up to the end, then the end itself.
QList<QByteArray> linesUntilTheEnd(ChildSession& session)
{
    QList<QByteArray> lines;
    QByteArray line;
    ChildSession::Next next;
    while ((next = session.nextLine(&line, never())) == ChildSession::Next::line)
        lines << line;
    EXPECT_EQ(next, ChildSession::Next::ended);
    return lines;
}

} // namespace

// Requests and answers take turns over one child, which ends by itself once its input does.
TEST(ChildSession, AnswersLineByLineAcrossRequests)
{
    auto session = shell("while read -r line; do printf '%s\\n' \"got $line\"; done");
    ASSERT_TRUE(session);
    QByteArray line;
    for (const QByteArray word : {"one", "two", "three"}) {
        session->send(word + "\n");
        ASSERT_EQ(session->nextLine(&line, never()), ChildSession::Next::line);
        EXPECT_EQ(line, "got " + word);
        EXPECT_TRUE(session->running());
    }
    session->finish(std::chrono::milliseconds(TestEnv::neverMs)); // its input ends; it goes on by itself
    EXPECT_EQ(session->status(), 0);
}

// A line written in pieces is one line, a line past the cap comes in pieces of the cap, and
// the last line needs no newline; then the end, with the status and the error output.
TEST(ChildSession, OutputComesLineByLineToItsEnd)
{
    auto second = shell("head -c 300000 >/dev/null; printf 'a'; sleep 0.1; printf 'b\\n'; head -c 70000 /dev/zero | tr '\\0' x;"
                        " printf '\\nlast'; echo oops >&2; exit 3");
    ASSERT_TRUE(second);
    second->send(QByteArray(300000, 'i'));
    const QList<QByteArray> lines = linesUntilTheEnd(*second);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], QByteArray(ChildSession::lineCap, 'x'));
    EXPECT_EQ(lines[2], QByteArray(70000 - ChildSession::lineCap, 'x'));
    EXPECT_EQ(lines[3], "last");
    EXPECT_EQ(second->status(), 3);
    EXPECT_EQ(second->stdErr(), QStringLiteral("oops\n"));
    EXPECT_FALSE(second->running());
}

// A child that stops reading halfway: what it did not take is dropped, and nothing hangs.
TEST(ChildSession, InputTheChildNeverReadsIsDropped)
{
    auto session = shell("read -r first; echo \"$first\"; exec 0<&-; sleep 0.2; echo done");
    ASSERT_TRUE(session);
    session->send("hello\n");
    session->send(QByteArray(8 * 1024 * 1024, 'z'));
    const QList<QByteArray> lines = linesUntilTheEnd(*session);
    EXPECT_EQ(lines, (QList<QByteArray>{"hello", "done"}));
    EXPECT_EQ(session->status(), 0);
}

TEST(ChildSession, DeadlineCancelAndAStubbornChild)
{
    auto session = shell("echo ready; exec sleep 30");
    ASSERT_TRUE(session);
    QByteArray line;
    ASSERT_EQ(session->nextLine(&line, never()), ChildSession::Next::line);
    EXPECT_EQ(session->nextLine(&line, Clock::now() + std::chrono::milliseconds(100)), ChildSession::Next::timedOut);

    CancelToken cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.cancel();
    });
    EXPECT_EQ(session->nextLine(&line, never(), cancel), ChildSession::Next::cancelled);
    canceller.join();
    EXPECT_TRUE(session->running());
    session->finish(std::chrono::milliseconds(0));
    EXPECT_EQ(session->status(), 128 + SIGTERM);

    // Deaf to its input's end and to SIGTERM: killed.
    auto stubborn = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    ASSERT_TRUE(stubborn);
    ASSERT_EQ(stubborn->nextLine(&line, never()), ChildSession::Next::line);
    stubborn->finish(std::chrono::milliseconds(0));
    EXPECT_EQ(stubborn->status(), 128 + SIGKILL);
}

TEST(ChildSession, AProgramThatCannotStartSaysWhy)
{
    QString failure;
    EXPECT_FALSE(ChildSession::start(QStringLiteral("/nonexistent/ssh"), {}, &failure));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("无法启动 /nonexistent/ssh："))) << failure.toStdString();
}
