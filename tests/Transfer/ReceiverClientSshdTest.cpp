// The client against a real sshd with the receiver installed behind the program key, as the
// install script leaves it: restrict,command="<receiver> <base>" and our public line.
#include "Transfer/ReceiverClient.h"

#include "Transfer/ReceiverSshdFixture.h"
#include "fixtures/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

namespace {

class ReceiverClientSshd : public ReceiverSshdFixture {};

} // namespace

TEST_F(ReceiverClientSshd, PingPutRemovePurge)
{
    const ReceiverClient client(config);
    const auto ping = client.ping(server, 20);
    ASSERT_TRUE(ping.ok()) << ping.failure->message.toStdString() << sshd.log().toStdString();
    EXPECT_EQ(ping.value->version, 1);
    EXPECT_EQ(ping.value->dir, base + QStringLiteral("/shots"));

    const QByteArray image = randomPng(2 * 1024 * 1024);
    const QString name = QStringLiteral("20261217-101010-1.png");
    const auto put = client.put(server, name, image, 90);
    EXPECT_FALSE(put) << put->message.toStdString();
    EXPECT_TRUE(shotFile(name) == image) << "stored bytes differ";

    const auto refused = client.put(server, QStringLiteral("20261217-101010-2.png"), QByteArray(100, 'x'), 90);
    EXPECT_EQ(refused, ReceiverFailure::receiver(QStringLiteral("bad-magic"), QStringLiteral("不是 PNG/JPEG，服务器端拒收")));

    EXPECT_FALSE(client.remove(server, name, 20));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/shots/") + name));

    const QByteArray small = randomPng(4096, 9);
    ASSERT_FALSE(client.put(server, QStringLiteral("20261215-080000-1.png"), small, 90));
    ASSERT_FALSE(client.put(server, QStringLiteral("20261217-090000-2.png"), small, 90));
    const time_t old = time(nullptr) - 48 * 3600;
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(QFile::encodeName(base + QStringLiteral("/shots/20261215-080000-1.png")).constData(), &times), 0);
    const auto purged = client.purge(server, 24, 200000000, 30);
    ASSERT_TRUE(purged.ok()) << purged.failure->message.toStdString();
    EXPECT_EQ(*purged.value, (ReceiverProtocol::Purged{1, 4096}));
}

// A shared connection keeps the restriction it was opened with, so only a connection of its
// own shows that the key line lost its binding.
TEST_F(ReceiverClientSshd, RestrictionIsTestedOnAFreshConnection)
{
    const ReceiverClient client(config);
    EXPECT_TRUE(client.verifyRestricted(server, 20)) << sshd.log().toStdString();
    ASSERT_TRUE(client.ping(server, 20).ok()); // the shared connection is up now

    ASSERT_TRUE(sshd.writeAuthorizedKeys(publicLine + '\n'));
    EXPECT_FALSE(client.verifyRestricted(server, 20));

    if (Paths::controlPathPrefix(layout()).has_value()) {
        // Over the old shared connection the same request still looks restricted.
        const CommandResult shared = ChildProcess::ssh().run(SSHConfig::arguments(server, ReceiverProtocol::restrictionTestCommand(), config),
                                                     ReceiverProtocol::restrictionTestInput(), 20);
        EXPECT_TRUE(ReceiverProtocol::isRestricted(shared.stdOut, shared.status)) << shared.stdOut.toStdString();
    }
}

TEST_F(ReceiverClientSshd, RevokedKeyGivesTheKeyMessage)
{
    const ReceiverClient client(config);
    ASSERT_TRUE(client.ping(server, 20).ok());
    ASSERT_TRUE(sshd.writeAuthorizedKeys(sshd.ownPublicLine().toUtf8() + '\n'));
    if (Paths::controlPathPrefix(layout()).has_value()) {
        EXPECT_TRUE(client.closeSharedConnection(server));
    }
    const auto ping = client.ping(server, 20);
    ASSERT_FALSE(ping.ok());
    EXPECT_EQ(*ping.failure, ReceiverFailure::of(ReceiverFailure::Kind::keyRefused, QStringLiteral("服务器不认这把钥匙了（被吊销？），请重新连接")));
}

TEST_F(ReceiverClientSshd, ChangedHostKeyGivesTheFingerprintMessage)
{
    writeKnownHosts(QStringLiteral("[127.0.0.1]:%1 %2").arg(sshd.port()).arg(sshd.ownPublicLine()));
    const auto ping = ReceiverClient(config).ping(server, 20);
    ASSERT_FALSE(ping.ok());
    EXPECT_EQ(*ping.failure, ReceiverFailure::of(ReceiverFailure::Kind::hostKey, QStringLiteral("服务器指纹变了，为安全起见已拒绝连接")));
}

// A key line whose command floods its output: the server is not answering as expected, which
// is not a time-out even though the run only ends at the deadline.
TEST_F(ReceiverClientSshd, EndlessOutputIsNotATimeOut)
{
    ASSERT_TRUE(sshd.writeAuthorizedKeys("restrict,command=\"exec yes garbage\" " + publicLine + '\n'));
    const ReceiverClient client(config);
    const ReceiverFailure expected = ReceiverFailure::of(ReceiverFailure::Kind::other, QStringLiteral("服务器端没有按预期回应"));
    // The flood runs until the deadline ends it; the deadline leaves a busy machine time to
    // connect and pass the output cap first.
    const double deadline = 15;
    const auto ping = client.ping(server, deadline, {}, ReceiverClient::Connection::own);
    ASSERT_FALSE(ping.ok());
    EXPECT_EQ(*ping.failure, expected);
    EXPECT_EQ(client.put(server, QStringLiteral("20261217-101010-1.png"), randomPng(4096), deadline), expected);
}

TEST_F(ReceiverClientSshd, StalledServerTimesOut)
{
    // Accepts connections (the kernel completes them) and never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Server stalled = server;
    stalled.id = QUuid::createUuid();
    stalled.port = ntohs(address.sin_port);
    ASSERT_FALSE(SSHConfig::write({server, stalled}, layout()));
    const auto ping = ReceiverClient(config).ping(stalled, 1.5);
    ::close(listener);
    ASSERT_FALSE(ping.ok());
    EXPECT_EQ(*ping.failure, ReceiverFailure::of(ReceiverFailure::Kind::timeOut, QStringLiteral("连接超时")));
}

// The connect flow's first ping joins no shared connection, but its ssh is a master of its own
// whose control socket lies where the uploads' do: where they cannot share, it fails too.
TEST_F(ReceiverClientSshd, TheFirstPingBypassesSharedConnectionsAndFailsWhereUploadsWould)
{
    QTemporaryDir sockets(QStringLiteral("/tmp/yc-XXXXXX"));
    ASSERT_TRUE(sockets.isValid());
    const QString control = sockets.filePath(QStringLiteral("c"));
    const DataLayout own(data, false, control);
    ASSERT_FALSE(SSHConfig::write({server}, own));
    const ReceiverClient client(config);
    const QDir folder(control);

    const auto first = client.ping(server, 20, {}, ReceiverClient::Connection::own);
    ASSERT_TRUE(first.ok()) << first.failure->message.toStdString() << sshd.log().toStdString();
    // Its master ended with it.
    EXPECT_TRUE(folder.isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));

    // A shared connection opened before the key was refused still answers; the first ping does
    // not take it.
    ASSERT_TRUE(client.ping(server, 20).ok());
    ASSERT_FALSE(folder.isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
    ASSERT_TRUE(sshd.writeAuthorizedKeys(sshd.ownPublicLine().toUtf8() + '\n'));
    EXPECT_TRUE(client.ping(server, 20).ok());
    const auto refused = client.ping(server, 20, {}, ReceiverClient::Connection::own);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure->kind, ReceiverFailure::Kind::keyRefused);
    EXPECT_TRUE(client.closeSharedConnection(server));
    ASSERT_TRUE(sshd.writeAuthorizedKeys(restrictedLine + '\n'));

    // The socket folder goes after the configuration was written: no upload can share, and
    // the first ping says so.
    ASSERT_TRUE(sockets.remove());
    const auto put = client.put(server, QStringLiteral("20261217-101010-1.png"), randomPng(4096), 20);
    ASSERT_TRUE(put.has_value());
    const auto ping = client.ping(server, 20, {}, ReceiverClient::Connection::own);
    ASSERT_FALSE(ping.ok());
    EXPECT_EQ(ping.failure->kind, put->kind);
    EXPECT_TRUE(client.verifyRestricted(server, 20));
}
