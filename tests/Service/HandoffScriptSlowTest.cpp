// The hand-off script run for real on a fake install folder whose path holds a blank, a quote
// and a dollar sign, with stand-in programs that record being started. The administrator
// program is a stand-in too (pkexec is never used in tests).
#include "Service/HandoffScript.h"
#include "ServiceTestKit.h"
#include "fixtures/SshdServer.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace ServiceTestKit;

namespace {

void writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

class Handoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.filePath(QStringLiteral("inst dir O'Neil $HOME x"));
        dst = base + QStringLiteral("/Yendar");
        updates = tmp.filePath(QStringLiteral("data/updates"));
        src = updates + QStringLiteral("/58/Yendar");
        log = updates + QStringLiteral("/install.log");
        marker = tmp.filePath(QStringLiteral("started.txt"));
        ASSERT_TRUE(UpdateBundleKit::makeBundle(dst, 57, QStringLiteral("old"), UpdateBundleKit::standIn(marker, QStringLiteral("old"))));
        ASSERT_TRUE(UpdateBundleKit::makeBundle(src, 58, QStringLiteral("new"), UpdateBundleKit::standIn(marker, QStringLiteral("new"))));
        // The administrator stand-in records its arguments and runs them with the same rights.
        admin = tmp.filePath(QStringLiteral("admin"));
        adminLog = tmp.filePath(QStringLiteral("admin.log"));
        writeExecutable(admin, "#!/bin/bash\nprintf '%s\\n' \"$*\" >>" + HandoffScript::shellQuote(adminLog).toUtf8()
                                   + "\nexec \"$@\"\n");
        script.adminProgram = admin;
        script.waitTries = 50;
        script.othersTries = 50;
    }

    void TearDown() override
    {
        for (QProcess* p : processes) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }

    // A process standing in for the running program (or another one).
    qint64 startProcess(const QString& program, const QStringList& arguments)
    {
        auto* p = new QProcess;
        processes.append(p);
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p->processId();
    }

    // Writes the rendered hand-off and runs it as the program would, to its end.
    SshdServer::Result run(qint64 pid, const QStringList& environment = {})
    {
        const QString path = updates + QStringLiteral("/install-update.sh");
        const std::optional<QString> text = script.render();
        EXPECT_TRUE(text.has_value());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text->toUtf8());
        file.close();
        // Run while the event loop turns, so that a stand-in program of ours that has exited is
        // reaped (a zombie would still answer kill -0).
        QProcess process;
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString& pair : environment)
                env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
            process.setProcessEnvironment(env);
        }
        process.start(QStringLiteral("/bin/bash"), {path, QString::number(pid), src, dst, log});
        SshdServer::Result result;
        if (!process.waitForStarted(5000))
            return result;
        if (!TestEnv::runEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 120000)) {
            process.kill();
            process.waitForFinished(5000);
            result.timedOut = true;
            return result;
        }
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    QString installed() const { return QString::fromUtf8(readAll(dst + QStringLiteral("/resources/readme.txt"))).trimmed(); }
    QStringList logLines() const { return QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    bool started(const QString& tag) const
    {
        return TestEnv::runEventsUntil([&] { return readAll(marker) == tag.toUtf8() + '\n'; }, 10000);
    }
    QStringList leftovers() const
    {
        return QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir tmp;
    QString base, dst, updates, src, log, marker, admin, adminLog;
    HandoffScript script;
    QList<QProcess*> processes;
};

TEST_F(Handoff, AfterTheProgramExitsTheFolderIsSwappedAndTheNewVersionStarted)
{
    const qint64 pid = startProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.6")});
    QElapsedTimer timer;
    timer.start();
    const SshdServer::Result r = run(pid);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_GE(timer.elapsed(), 400);

    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
    EXPECT_TRUE(started(QStringLiteral("new")));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Yendar")});
    EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/swap-update.sh")));
    EXPECT_FALSE(QFileInfo::exists(adminLog));
    // The staged copy stays for the new instance's clean-up.
    EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("/yendar")));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] 等 Yendar（%1）退出").arg(pid)));
    EXPECT_EQ(lines[1], QStringLiteral("已换成新版本"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] 重新打开 ") + dst));
    EXPECT_EQ(modeOf(log), 0600u);

    // Each run appends; the lines of earlier runs stay.
    ASSERT_EQ(run(999999).exitCode, 0);
    EXPECT_EQ(logLines().size(), 6);
}

TEST_F(Handoff, AProgramThatDoesNotExitIsGivenUpWithoutTouchingAnything)
{
    const qint64 pid = startProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    script.waitTries = 3;
    const SshdServer::Result r = run(pid);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(installed(), QStringLiteral("Yendar old"));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Yendar 10 分钟没退出，放弃这次更新")));
    EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/swap-update.sh")));
    TestEnv::runEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(Handoff, AFailedSwapAsksForAdministratorRightsAndOtherwiseKeepsTheOldVersion)
{
    // The staged bundle vanished between the check and the swap.
    ASSERT_TRUE(QDir(src).removeRecursively());
    const SshdServer::Result r = run(999999);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(installed(), QStringLiteral("Yendar old"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Yendar")});
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("没有权限直接换，请求管理员授权")));
    EXPECT_TRUE(lines.contains(QStringLiteral("没换成，保持旧版本")));
    EXPECT_EQ(QString::fromUtf8(readAll(adminLog)), QStringLiteral("/bin/bash -- ") + updates + QStringLiteral("/swap-update.sh\n"));
    EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/swap-update.sh")));
    // Whatever stands at the install folder is started again.
    EXPECT_TRUE(started(QStringLiteral("old")));
}

TEST_F(Handoff, ASwapThatSucceedsOnlyWithAdministratorRightsSaysSo)
{
    // The first attempt fails (a stand-in mv refuses once), the administrator's retry works.
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString once = tmp.filePath(QStringLiteral("mv-refused"));
    writeExecutable(bin + QStringLiteral("/mv"), "#!/bin/bash\nif [[ ! -e " + HandoffScript::shellQuote(once).toUtf8()
                                                     + " ]]; then : >" + HandoffScript::shellQuote(once).toUtf8()
                                                     + "; exit 1; fi\nexec /bin/mv \"$@\"\n");
    const SshdServer::Result r = run(999999, {QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
    EXPECT_TRUE(logLines().contains(QStringLiteral("已换成新版本（管理员授权）")));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Yendar")});
    EXPECT_TRUE(started(QStringLiteral("new")));
}

TEST_F(Handoff, WhenTheNewFolderCannotTakeItsPlaceTheOldOneIsPutBack)
{
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // mv -T -- STAGE DST fails; every other move works.
    writeExecutable(bin + QStringLiteral("/mv"), "#!/bin/bash\n[[ $3 == *.updating ]] && exit 1\nexec /bin/mv \"$@\"\n");
    const SshdServer::Result r = run(999999, {QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(installed(), QStringLiteral("Yendar old"));
    EXPECT_TRUE(logLines().contains(QStringLiteral("没换成，保持旧版本")));
    // The copy beside it may stay for the next run to remove; the old folder is back in place.
    EXPECT_FALSE(leftovers().contains(QStringLiteral("Yendar.old")));
    EXPECT_TRUE(started(QStringLiteral("old")));
}

TEST_F(Handoff, OnlyAFolderNamedYendarIsReplaced)
{
    const QString other = base + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(other));
    QFile(other + QStringLiteral("/precious")).open(QIODevice::WriteOnly);
    dst = other;
    const SshdServer::Result r = run(999999);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/precious")));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/yendar")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("没换成，保持旧版本")));
}

TEST_F(Handoff, OtherProcessesOfTheInstallFolderAreWaitedForUpToTheLimit)
{
    // Another copy of the program: one of its arguments is DST/yendar. The path holds "$",
    // which as a pattern would match nothing: the comparison is plain text.
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("sleep 1.2; true"), dst + QStringLiteral("/yendar")});
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run(999999).exitCode, 0);
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));

    // One that stays is given up on after the limit, and the swap goes on.
    ASSERT_TRUE(QDir(dst).removeRecursively());
    ASSERT_TRUE(UpdateBundleKit::makeBundle(dst, 57, QStringLiteral("old"), UpdateBundleKit::standIn(marker, QStringLiteral("old"))));
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("sleep 60; true"), dst + QStringLiteral("/yendar")});
    script.othersTries = 3;
    timer.restart();
    ASSERT_EQ(run(999999).exitCode, 0);
    EXPECT_GE(timer.elapsed(), 500);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
}

TEST_F(Handoff, AProcessThatOnlyContainsTheProgramsPathIsNoMatch)
{
    // Text that holds DST/yendar, but is not it.
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("sleep 60; true"), dst + QStringLiteral("/yendar2")});
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("sleep 60; true"), QStringLiteral("x") + dst + QStringLiteral("/yendar")});
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run(999999).exitCode, 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
}

} // namespace
