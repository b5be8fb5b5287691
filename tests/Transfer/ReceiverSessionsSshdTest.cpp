// The uploader's puts over receiver serves, against a real sshd with the receiver installed
// behind the program key.
#include "Transfer/ReceiverSessions.h"

#include "Transfer/ReceiverSshdFixture.h"
#include "fixtures/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {

class ReceiverSessionsSshd : public ReceiverSshdFixture {
protected:
    void SetUp() override
    {
        ReceiverSshdFixture::SetUp();
        sessions = std::make_unique<ReceiverSessions>(config);
    }

    void TearDown() override
    {
        sessions.reset();
        ReceiverSshdFixture::TearDown();
    }

    // The ssh channels the server opened so far, each a session of its own in its log.
    int channels() const { return static_cast<int>(sshd.log().count(QStringLiteral("Starting session:"))); }

    // The receiver as a program from before serves left it.
    void installReceiverWithoutServes()
    {
        QFile file(base + QStringLiteral("/yendar-receiver"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        ASSERT_TRUE(text.contains("ping | put | rm | purge | serve) ;;"));
        text.replace("ping | put | rm | purge | serve) ;;", "ping | put | rm | purge) ;;");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    std::optional<ReceiverFailure> put(const QString& name, const QByteArray& bytes, double timeout = 90)
    {
        return sessions->put(server, name, bytes, timeout);
    }

    std::unique_ptr<ReceiverSessions> sessions;
};

} // namespace

// Put after put goes over the one serve the first opened; a refused put ends it, and the next
// put opens another.
TEST_F(ReceiverSessionsSshd, PutsShareOneServe)
{
    const int before = channels();
    const QByteArray large = randomPng(2 * 1024 * 1024, 1);
    const QByteArray small = randomPng(200 * 1024, 2);
    const QByteArray tiny = randomPng(8, 3);
    ASSERT_EQ(put(QStringLiteral("20261218-101010-1.png"), large), std::nullopt) << sshd.log().toStdString();
    ASSERT_EQ(put(QStringLiteral("20261218-101010-2.png"), small), std::nullopt);
    ASSERT_EQ(put(QStringLiteral("20261218-101010-3.png"), tiny), std::nullopt);
    ASSERT_EQ(put(QStringLiteral("20261218-101010-1.png"), small), std::nullopt);
    EXPECT_EQ(channels(), before + 1);
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-1.png")) == small);
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-2.png")) == small);
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-3.png")) == tiny);

    EXPECT_EQ(put(QStringLiteral("20261218-101010-4.png"), QByteArray(100, 'x')),
              ReceiverFailure::receiver(QStringLiteral("bad-magic"), QStringLiteral("不是 PNG/JPEG，服务器端拒收")));
    ASSERT_EQ(put(QStringLiteral("20261218-101010-5.png"), tiny), std::nullopt);
    EXPECT_EQ(channels(), before + 2);
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-5.png")) == tiny);
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/shots/20261218-101010-4.png")));
}

// Several puts at once each take a serve of their own, and the serves wait for the next ones.
TEST_F(ReceiverSessionsSshd, PutsAtOnceEachTakeAServe)
{
    std::vector<std::thread> threads;
    std::vector<std::optional<ReceiverFailure>> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = put(QStringLiteral("20261218-10101%1-1.png").arg(i), randomPng(300000, i)); });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i], std::nullopt) << i;
        EXPECT_TRUE(shotFile(QStringLiteral("20261218-10101%1-1.png").arg(i)) == randomPng(300000, i)) << i;
    }
    const int after = channels();
    ASSERT_EQ(put(QStringLiteral("20261218-101020-1.png"), randomPng(1000)), std::nullopt);
    ASSERT_EQ(put(QStringLiteral("20261218-101020-2.png"), randomPng(1000)), std::nullopt);
    EXPECT_EQ(channels(), after);
}

// A receiver installed before serves refuses one and then gets each put alone, not asked again.
TEST_F(ReceiverSessionsSshd, AReceiverWithoutServesGetsEachPutAlone)
{
    installReceiverWithoutServes();
    const int before = channels();
    ASSERT_EQ(put(QStringLiteral("20261218-101010-1.png"), randomPng(300000, 1)), std::nullopt) << sshd.log().toStdString();
    EXPECT_EQ(channels(), before + 2); // the refused serve, then the put alone
    ASSERT_EQ(put(QStringLiteral("20261218-101010-2.png"), randomPng(300000, 2)), std::nullopt);
    EXPECT_EQ(channels(), before + 3);
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-1.png")) == randomPng(300000, 1));
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-2.png")) == randomPng(300000, 2));
    EXPECT_EQ(sshd.log().count(QStringLiteral("20261218-101010-1.png")), 0) << "a shot's name reached the log";
}

// A serve that ended while it waited (its receiver gone, or the shared connection closed as
// the registry closes it) is replaced without the put failing.
TEST_F(ReceiverSessionsSshd, AServeThatEndedWhileWaitingIsReplaced)
{
    ASSERT_EQ(put(QStringLiteral("20261218-101010-1.png"), randomPng(1000)), std::nullopt);
    // The receiver is killed on the server, and the put goes out at once.
    const SshdServer::Result killed = SshdServer::run(
        QStringLiteral("/usr/bin/pkill"), {QStringLiteral("-KILL"), QStringLiteral("-u"), sshd.user(), QStringLiteral("-f"), QStringLiteral("yendar-receiver")});
    ASSERT_EQ(killed.exitCode, 0) << killed.err.constData();
    ASSERT_EQ(put(QStringLiteral("20261218-101010-2.png"), randomPng(2000)), std::nullopt);

    ASSERT_TRUE(ReceiverClient(config).closeSharedConnection(server) || !Paths::controlPathPrefix(layout()));
    ASSERT_EQ(put(QStringLiteral("20261218-101010-3.png"), randomPng(3000)), std::nullopt);
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-2.png")) == randomPng(2000));
    EXPECT_TRUE(shotFile(QStringLiteral("20261218-101010-3.png")) == randomPng(3000));
}

// Closed by the program (a revocation): the next put asks the server anew and hears the refusal.
TEST_F(ReceiverSessionsSshd, ARevokedKeyIsHeardOnTheNextPut)
{
    ASSERT_EQ(put(QStringLiteral("20261218-101010-1.png"), randomPng(1000)), std::nullopt);
    ASSERT_TRUE(sshd.writeAuthorizedKeys(sshd.ownPublicLine().toUtf8() + '\n'));
    sessions->close(server);
    ReceiverClient(config).closeSharedConnection(server);
    const auto refused = put(QStringLiteral("20261218-101010-2.png"), randomPng(1000));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, ReceiverFailure::Kind::keyRefused) << refused->message.toStdString();
}

// A key whose command takes the bytes and never answers: the put runs into its time-out, and
// once the uploader closed the stalled connection, as it does on a time-out, puts go on.
TEST_F(ReceiverSessionsSshd, AServeThatNeverAnswersTimesOut)
{
    ASSERT_TRUE(sshd.writeAuthorizedKeys("restrict,command=\"exec cat >/dev/null\" " + publicLine + '\n'));
    const auto stalled = put(QStringLiteral("20261218-101010-1.png"), randomPng(1000), 2);
    EXPECT_EQ(stalled, ReceiverFailure::of(ReceiverFailure::Kind::timeOut, QStringLiteral("连接超时")));
    ASSERT_TRUE(sshd.writeAuthorizedKeys(restrictedLine + '\n'));
    sessions->close(server);
    ReceiverClient(config).closeSharedConnection(server);
    ASSERT_EQ(put(QStringLiteral("20261218-101010-2.png"), randomPng(1000)), std::nullopt);
}
