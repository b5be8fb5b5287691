// The uploader against two real sshd servers with the receiver behind the program key.
#include "Uploads/UploaderTestKit.h"

#include "Uploads/UploaderReceiverTransport.h"
#include "Uploads/UploaderSshdKit.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace UploaderTestKit;
using namespace UploaderSshdKit;

namespace {

// A file that can't be opened reads as an empty array, the same as an empty file. A copy that
// never arrived therefore shows up as a mismatch, as long as the local shot has content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(UploaderSshd, TwoServersThenOneStopped)
{
    SshdServer sshdA;
    SshdServer sshdB;
    SSHD_START_OR_SKIP(sshdA);
    SSHD_START_OR_SKIP(sshdB);

    QTemporaryDir keys;
    const DataLayout layout(keys.filePath(QStringLiteral("data")), false, TestEnv::layout().controlDirectory());
    const QString data = layout.directory();
    QString publicLine;
    // The set-up takes two passes because each side needs something from the other. This one gets
    // an empty server list, which skips the ssh configuration, and yields the public line that
    // installReceiver needs.
    ASSERT_EQ(writeProgramSide(layout, {&sshdA, &sshdB}, {}, &publicLine), QString());
    Server a;
    Server b;
    ASSERT_EQ(installReceiver(sshdA, TestEnv::sourceDir(), publicLine, QStringLiteral("A"), a), QString());
    ASSERT_EQ(installReceiver(sshdB, TestEnv::sourceDir(), publicLine, QStringLiteral("B"), b), QString());
    // The server records exist now, so this pass can write ssh_config. It also truncates
    // known_hosts and writes the same lines again. The receivers are bound to the key of the first
    // pass, so SSHKey::ensure has to come back with that same key.
    ASSERT_EQ(writeProgramSide(layout, {&sshdA, &sshdB}, {a, b}, nullptr), QString());
    const QString config = data + QStringLiteral("/ssh_config");

    Env env({a, b}, std::make_shared<UploaderReceiverTransport>(config));

    // Both up: the shot lands on both, byte for byte.
    const int first = env.captureNew(0);
    ASSERT_GT(first, 0);
    env.uploader->upload(env.name(first), false);
    ASSERT_TRUE(env.idle());
    const Shot shot = env.shot(first);
    // The fixture's home is a directory on this machine, so the uploaded copy is read straight
    // from disk instead of over ssh.
    for (const auto& [server, sshd] : {std::pair{a, &sshdA}, std::pair{b, &sshdB}}) {
        ASSERT_TRUE(env.record(first, server)) << server.name.toStdString();
        EXPECT_EQ(env.record(first, server)->state, Upload::State::done) << env.record(first, server)->error->toStdString();
        EXPECT_EQ(env.record(first, server)->remotePath, remoteFile(*sshd, shot.name));
        EXPECT_EQ(fileBytes(remoteFile(*sshd, shot.name)), fileBytes(shot.localPath));
    }
    // The names stand in the order in which the servers finished, and either of two real servers
    // may be first.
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
    env.uploader->upload(env.name(second), false);
    ASSERT_TRUE(env.idle());
    EXPECT_EQ(trailA.states(), (QStringList{"uploading", "done"}));
    // B gets two attempts and each leaves its own pair of states. The log count of 2 below matches
    // these two failures, while A succeeds at once and is logged once.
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
    EXPECT_FALSE(QFile::exists(remoteFile(sshdA, env.shot(second).name)));
}
