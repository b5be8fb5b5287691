// The uploader against two real sshd servers with the receiver behind the program key.
#include "Transfer/UploaderTestKit.h"

#include "Storage/Paths.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "Transfer/UploaderReceiverTransport.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace UploaderTestKit;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the install script leaves on a server: the receiver in <home>/yendar, bound to the
// program key; returns the server record as the connect flow would have stored it.
::testing::AssertionResult installReceiver(const SshdServer& sshd, const QString& publicLine, const QString& name,
                                           Server& server)
{
    const QString base = sshd.home() + QStringLiteral("/yendar");
    const QString receiver = base + QStringLiteral("/yendar-receiver");
    const passwd* account = ::getpwnam(sshd.user().toLocal8Bit().constData());
    if (!account || !QDir().mkpath(base + QStringLiteral("/shots"))
        || !QFile::copy(TestEnv::sourceDir() + QStringLiteral("/resources/yendar-receiver"), receiver))
        return ::testing::AssertionFailure() << "cannot lay out the receiver";
    for (const QString& path : {base, base + QStringLiteral("/shots"), receiver}) {
        if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0
            || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
            return ::testing::AssertionFailure() << "chown/chmod " << path.toStdString();
    }
    if (!const_cast<SshdServer&>(sshd).writeAuthorizedKeys("restrict,command=\"" + QFile::encodeName(receiver) + ' '
                                                           + QFile::encodeName(base) + "\" " + publicLine.toUtf8()
                                                           + '\n'))
        return ::testing::AssertionFailure() << "authorized_keys";
    server = makeServer(name);
    server.host = sshd.host();
    server.port = sshd.port();
    server.user = sshd.user();
    server.matchKeywords = {};
    server.setup.remoteDirAbsolute = base;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(UploaderSshd, TwoServersThenOneStopped)
{
    SshdServer sshdA;
    SshdServer sshdB;
    SSHD_START_OR_SKIP(sshdA);
    SSHD_START_OR_SKIP(sshdB);

    QTemporaryDir keys;
    const QString data = keys.filePath(QStringLiteral("data"));
    ASSERT_TRUE(Paths::ensure(data));
    const SSHKey::EnsureResult key = SSHKey::ensure(data + QStringLiteral("/id_ed25519"), QStringLiteral("yendar@test"));
    ASSERT_TRUE(key.ok()) << key.error.toStdString();
    Server a;
    Server b;
    ASSERT_TRUE(installReceiver(sshdA, key.publicLine, QStringLiteral("A"), a));
    ASSERT_TRUE(installReceiver(sshdB, key.publicLine, QStringLiteral("B"), b));
    QFile known(data + QStringLiteral("/known_hosts"));
    ASSERT_TRUE(known.open(QIODevice::WriteOnly));
    known.write((sshdA.knownHostsLine() + QLatin1Char('\n') + sshdB.knownHostsLine() + QLatin1Char('\n')).toUtf8());
    known.close();
    const QString config = data + QStringLiteral("/ssh_config");
    ASSERT_FALSE(SSHConfig::write({a, b}, config));

    Env env({a, b}, std::make_shared<UploaderReceiverTransport>(ReceiverClient(config)));

    // Both up: the shot lands on both, byte for byte.
    const int first = env.captureNew(0);
    ASSERT_GT(first, 0);
    env.uploader->upload(first, false);
    ASSERT_TRUE(env.idle());
    const Shot shot = env.shot(first);
    for (const auto& [server, sshd] : {std::pair{a, &sshdA}, std::pair{b, &sshdB}}) {
        ASSERT_TRUE(env.record(first, server)) << server.name.toStdString();
        EXPECT_EQ(env.record(first, server)->state, Upload::State::done) << env.record(first, server)->error->toStdString();
        EXPECT_EQ(env.record(first, server)->remotePath, sshd->home() + QStringLiteral("/yendar/shots/") + shot.name);
        EXPECT_EQ(fileBytes(sshd->home() + QStringLiteral("/yendar/shots/") + shot.name), fileBytes(shot.localPath));
    }
    EXPECT_TRUE(env.toast() == Uploader::head(shot) + QStringLiteral("  已传 ✅ A、B")
                || env.toast() == Uploader::head(shot) + QStringLiteral("  已传 ✅ B、A"))
        << env.toast().toStdString();

    // B goes away (and its shared connection with it).
    sshdB.stop();
    const int second = env.captureNew(1);
    ASSERT_GT(second, 0);
    RecordTrail trailA(env, second, a);
    RecordTrail trailB(env, second, b);
    TestEnv::markLog();
    env.uploader->upload(second, false);
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(trailA.states(), (QStringList{"uploading", "done"}));
    EXPECT_EQ(trailB.states(), (QStringList{"uploading", "failed", "uploading", "failed"}));
    ASSERT_TRUE(env.record(second, b));
    EXPECT_FALSE(env.record(second, b)->error.value_or(QString()).isEmpty());
    EXPECT_EQ(env.toast(), Uploader::head(env.shot(second)) + QStringLiteral("  ❌ B 失败 · ✅ A"));
    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count(QStringLiteral("截图%1 → B 失败：").arg(second)), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("截图%1 → A 已传 ").arg(second)), 1) << log.toStdString();

    // The remote clean-up reaches A.
    env.uploader->removeRemote(env.shot(second).name, {a});
    ASSERT_TRUE(env.idle());
    EXPECT_FALSE(QFile::exists(sshdA.home() + QStringLiteral("/yendar/shots/") + env.shot(second).name));
}
