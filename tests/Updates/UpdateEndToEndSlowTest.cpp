// One update from end to end, with the real hand-off: the release script signs build 58, the
// tests' web service offers it, the updater downloads, checks and stages it, installNow starts
// the hand-off detached, and the hand-off swaps the fake install folder once the stand-in
// "program" has exited and starts the new stand-in. Then the new build cleans up.
#include "fixtures/ServiceTestKit.h"
#include "fixtures/TestEnv.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace ServiceTestKit;

namespace {

class UpdateEndToEnd : public UpdaterFixture {};

TEST_F(UpdateEndToEnd, ASignedBuildReplacesTheInstallFolderAndStarts)
{
    // An install folder whose path holds a blank, a quote and a dollar sign.
    QDir(install).removeRecursively();
    install = tmp.filePath(QStringLiteral("opt/O'Neil $HOME x/Yendar"));
    ASSERT_TRUE(UpdateBundleKit::makeBundle(install, 57, QStringLiteral("1.4.2"),
                                            UpdateBundleKit::standIn(marker, QStringLiteral("1.4.2")), "com.yendar.app",
                                            kit.publicKey()));
    offer(newer(58, QStringLiteral("1.5.0"), publish(58, QStringLiteral("1.5.0"))));

    // The running program is a stand-in that exits half a second after the hand-off starts.
    QProcess program;
    program.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.5")});
    ASSERT_TRUE(program.waitForStarted(TestEnv::neverMs));

    UpdaterEnvironment env = environment();
    env.processId = program.processId();
    host.startForReal = true;
    env.handoff.waitTries = 100;
    env.handoff.adminProgram = QStringLiteral("/bin/false");
    Updater updater(env, clock, session, host, wake);
    ASSERT_TRUE(runCheck(updater, true));
    ASSERT_TRUE(updater.phase().is(UpdatePhase::Kind::ready));
    ASSERT_TRUE(updater.showPrompt());

    updater.installNow();
    ASSERT_TRUE(updater.phase().is(UpdatePhase::Kind::installing)) << updater.phase().message().toStdString();
    clock.advance(Updater::quitDelayMs);
    ASSERT_EQ(host.quits, 1);

    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return readAll(marker) == "1.5.0\n"; }, TestEnv::neverMs))
        << readAll(updates() + QStringLiteral("/install.log")).toStdString();
    EXPECT_EQ(readAll(install + QStringLiteral("/resources/readme.txt")), "Yendar 1.5.0\n");
    EXPECT_EQ(QDir(install + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Yendar")});
    const QString log = QString::fromUtf8(readAll(updates() + QStringLiteral("/install.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("已换成新版本\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("] 重新打开 ") + install + QLatin1Char('\n'))) << log.toStdString();

    // The new build, started from its folder, removes the stage it came from.
    UpdaterEnvironment next = environment();
    next.buildNumber = 58;
    Updater newBuild(next, clock, session, host, wake);
    newBuild.start();
    EXPECT_FALSE(QFileInfo::exists(updates() + QStringLiteral("/58")));
    EXPECT_TRUE(QFileInfo::exists(updates() + QStringLiteral("/updater.log")));
    EXPECT_TRUE(QFileInfo::exists(updates() + QStringLiteral("/install.log")));
}

} // namespace
