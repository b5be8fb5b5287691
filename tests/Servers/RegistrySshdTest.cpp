// The server registry's actions end to end against a real OpenSSH sshd, through the real
// connect flow and server scripts: what the user sees in the status and the completions, and
// what is left on the server.
#include "Core/Clock.h"
#include "Servers/ConnectFlowSshdKit.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Json.h"
#include "Storage/DataLayout.h"
#include "Storage/StateStore.h"
#include "Transfer/ReceiverClient.h"
#include "Core/WaitPool.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace ConnectFlowSshdKit;
using Status = ServerRegistry::Status;
using RemoveResult = ServerRegistry::RemoveResult;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = TestEnv::neverMs)
{
    return TestEnv::runEventsUntil(done, ms);
}

QString describe(const Status& status)
{
    if (const auto* failed = status.as<Status::Failed>())
        return q("failed: ") + failed->message;
    if (const auto* connected = status.as<Status::Connected>())
        return q("connected: ") + connected->user;
    return status.is<Status::Connecting>() ? q("connecting") : q("unknown");
}

// A registry over its own state.json whose flow reaches the fixture as the user's own access.
struct World {
    QTemporaryDir dir;
    StateStore store{Store(DataLayout(dir.path()))};
    ConnectSshd access;
    ServerRegistry registry;

    explicit World(SshdServer& sshd) : access(sshd), registry(store, Clock::system(), std::make_shared<SystemRegistryFlow>(access.context(), TestEnv::localSystem().hostName)) {}
    ~World()
    {
        WaitPool::instance()->waitForDone(60000);
        QCoreApplication::processEvents();
    }

    bool settled(const QUuid& id) { return !registry.status(id).is<Status::Connecting>(); }
    // Adds the address as typed and waits for its connect; the server's id.
    QUuid addAndSettle(const QString& typed)
    {
        const QUuid id = registry.add(*ServerAddress::parse(typed).address).id;
        EXPECT_TRUE(waitFor([&] { return settled(id); }));
        return id;
    }
    QByteArray stateFile() const { return readFile(DataLayout(dir.path()).stateFile()); }
};

} // namespace

TEST(RegistrySshdTest, AddConnectsRevokeClosesTheSharedConnectionRemovePurges)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    World w(sshd);
    w.access.writeClientConfig(true);

    const auto added = w.registry.add(*ServerAddress::parse(q("127.0.0.1:") + QString::number(sshd.port())).address);
    const QUuid id = added.id;
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    ASSERT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();
    EXPECT_EQ(w.registry.status(id).as<Status::Connected>()->user, sshd.user());
    Server server = *w.registry.server(id);
    EXPECT_EQ(server.user, sshd.user());
    EXPECT_TRUE(server.setup.keyInstalled);
    EXPECT_EQ(server.setup.remoteDirAbsolute, sshd.home() + q("/yendar"));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);
    EXPECT_EQ(StateFile::fromJson(*Json::decodeObject(w.stateFile())).servers, w.registry.servers());

    // An upload-style request opens the shared connection that outlives it.
    const ReceiverClient client(TestEnv::layout().sshConfig());
    ASSERT_TRUE(client.ping(server, 20).ok());

    std::optional<std::pair<QString, bool>> revoked;
    w.registry.revokeKey(id, {}, [&](QString text, bool needs) { revoked = {text, needs}; });
    ASSERT_TRUE(waitFor([&] { return revoked.has_value(); }));
    EXPECT_EQ(*revoked, std::make_pair(q("已吊销 1 行钥匙"), false));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);
    EXPECT_EQ(w.registry.status(id), Status::failed(q("钥匙已吊销，再点「连接」可重新装"), false));
    EXPECT_TRUE(w.registry.activeServers().isEmpty());
    // The shared connection went with the key: a request now has to log in and is refused.
    EXPECT_FALSE(client.ping(server, 20).ok());

    // Connecting again installs the key anew; removing with purge takes line and directory.
    w.registry.connect(id);
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    ASSERT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);

    std::optional<RemoveResult> removed;
    w.registry.remove(id, true, [&](RemoveResult r) { removed = r; });
    EXPECT_TRUE(w.registry.servers().isEmpty());
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    EXPECT_EQ(*removed, RemoveResult::done(q("已移除：吊销 1 行钥匙，服务器上的目录已清掉")));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);
    EXPECT_EQ(sshd.authorizedKeys(), (sshd.ownPublicLine() + u'\n').toUtf8());
    EXPECT_FALSE(QDir(sshd.home() + q("/yendar")).exists());
}

TEST(RegistrySshdTest, PasswordServerConnectsThenRemovalNeedsThePasswordAndRevokesOneLine)
{
    SshdServer::Options options;
    options.password = true;
    SshdServer sshd(options);
    SSHD_START_OR_SKIP(sshd);
    const QString password = q("Reg-Pw-") + QString::number(::getpid()) + q("-z");
    ASSERT_TRUE(sshd.setPassword(password));
    World w(sshd);
    w.access.writeClientConfig(false);
    TestEnv::markLog();

    // The user's own keys do not open it: the card asks for credentials.
    const auto added = w.registry.add(*ServerAddress::parse(sshd.user() + q("@127.0.0.1:") + QString::number(sshd.port())).address);
    const QUuid id = added.id;
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    ASSERT_TRUE(w.registry.status(id).is<Status::Failed>()) << describe(w.registry.status(id)).toStdString();
    EXPECT_TRUE(w.registry.status(id).as<Status::Failed>()->needsCredentials);

    QString typed = password;
    w.registry.connect(id, sshd.user(), PasswordLogin::Secret(std::move(typed)));
    EXPECT_EQ(w.registry.status(id).as<Status::Connecting>()->stage, Stage::installing);
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    ASSERT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);

    std::optional<RemoveResult> removed;
    w.registry.remove(id, false, [&](RemoveResult r) { removed = r; });
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    const auto* needs = removed->as<RemoveResult::NeedsPassword>();
    ASSERT_TRUE(needs) << removed->as<RemoveResult::Done>()->text.toStdString();
    EXPECT_EQ(needs->server.id, id);
    EXPECT_FALSE(needs->purge);
    EXPECT_TRUE(w.registry.servers().isEmpty());
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);

    std::optional<RemoveResult> text;
    typed = password;
    w.registry.uninstallWithPassword(needs->server, PasswordLogin::Secret(std::move(typed)), needs->purge,
                                     [&](RemoveResult t) { text = t; });
    ASSERT_TRUE(waitFor([&] { return text.has_value(); }));
    EXPECT_EQ(*text, RemoveResult::done(q("已吊销 1 行钥匙")));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);

    WaitPool::instance()->waitForDone(60000);
    EXPECT_FALSE(TestEnv::logSinceMark().contains(password));
    EXPECT_FALSE(w.stateFile().contains(password.toUtf8()));
    EXPECT_FALSE(readFile(TestEnv::dataDirectory() + q("/ssh_config")).contains(password.toUtf8()));
}

// "devbox" is known only to the user's ssh configuration (HostName and Port of its own): the
// install over the user's access reaches it, and so must every later run through the
// program's own configuration: the self-test, a re-check, an upload and the removal.
TEST(RegistrySshdTest, AnAliasOfTheUsersSshConfigurationWorksEndToEnd)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    World w(sshd);
    w.access.writeClientConfig(true, q("devbox"));

    const QUuid id = w.addAndSettle(q("devbox"));
    ASSERT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();
    Server server = *w.registry.server(id);
    // Stored as typed: the user's own ssh keeps reaching it by its alias.
    EXPECT_EQ(server.host, q("devbox"));
    EXPECT_EQ(server.port, 22);
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);

    w.registry.recheckAll();
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    ASSERT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();

    const QString name = q("20250301-080509-1.png");
    ASSERT_EQ(ReceiverClient(TestEnv::layout().sshConfig()).put(server, name, png, 20), std::nullopt);
    EXPECT_EQ(readFile(sshd.home() + q("/yendar/shots/") + name), png);

    std::optional<RemoveResult> removed;
    w.registry.remove(id, false, [&](RemoveResult r) { removed = r; });
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    EXPECT_EQ(*removed, RemoveResult::done(q("已移除：吊销 1 行钥匙")));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);
}

// The receiver deleted on the server: the start-up re-check (and "重试", the same connect)
// puts it back through the user's own access and checks again. When that cannot work either,
// the failure is in the log.
TEST(RegistrySshdTest, AReceiverRemovedOnTheServerIsReinstalledByTheRecheck)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    World w(sshd);
    w.access.writeClientConfig(true);

    const QUuid id = w.addAndSettle(q("127.0.0.1:") + QString::number(sshd.port()));
    ASSERT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();
    const QString receiver = sshd.home() + q("/yendar/yendar-receiver");
    ASSERT_TRUE(QFile::remove(receiver));

    TestEnv::markLog();
    w.registry.recheckAll();
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    EXPECT_TRUE(w.registry.status(id).is<Status::Connected>()) << describe(w.registry.status(id)).toStdString();
    EXPECT_TRUE(QFile::exists(receiver));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);
    const Server server = *w.registry.server(id);
    EXPECT_TRUE(server.setup.keyInstalled);
    EXPECT_EQ(ReceiverClient(TestEnv::layout().sshConfig()).put(server, q("20250301-080509-2.png"), png, 20), std::nullopt);
    EXPECT_TRUE(TestEnv::logSinceMark().contains(q("接收器不见了"))) << TestEnv::logSinceMark().toStdString();

    // Gone again, and the user's own key no longer opens the server: the card says so, and so
    // does the log.
    ASSERT_TRUE(QFile::remove(receiver));
    QByteArray keys;
    for (const QByteArray& line : sshd.authorizedKeys().split('\n')) {
        if (line.contains(programKeyBlob()))
            keys += line + '\n';
    }
    ASSERT_TRUE(sshd.writeAuthorizedKeys(keys));
    TestEnv::markLog();
    w.registry.connect(id);
    ASSERT_TRUE(waitFor([&] { return w.settled(id); }));
    ASSERT_TRUE(w.registry.status(id).is<Status::Failed>()) << describe(w.registry.status(id)).toStdString();
    const QString message = w.registry.status(id).as<Status::Failed>()->message;
    EXPECT_TRUE(TestEnv::logSinceMark().contains(q("127.0.0.1 连接失败：") + message)) << TestEnv::logSinceMark().toStdString();
}
