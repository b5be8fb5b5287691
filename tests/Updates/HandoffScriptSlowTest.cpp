// The hand-off script run for real on a fake install folder whose path holds a blank, a quote
// and a dollar sign, with stand-in programs that record being started, and the install
// folder's own swap helper. The administrator program is a stand-in too (pkexec is never used
// in tests): it records its arguments and runs them with the same rights.
#include "Updates/HandoffScript.h"
#include "fixtures/ServiceTestKit.h"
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
        ASSERT_TRUE(kit.isValid());
        installOld();
        stage(58);
        // The administrator stand-in records its arguments, does what a test asks of the time
        // while the password prompt would be up, and runs them with the same rights.
        admin = tmp.filePath(QStringLiteral("admin"));
        adminLog = tmp.filePath(QStringLiteral("admin.log"));
        duringPrompt = tmp.filePath(QStringLiteral("during-prompt"));
        writeExecutable(admin, "#!/bin/bash\nprintf '%s\\n' \"$*\" >>" + HandoffScript::shellQuote(adminLog).toUtf8()
                                   + "\n[[ -f " + HandoffScript::shellQuote(duringPrompt).toUtf8() + " ]] && . "
                                   + HandoffScript::shellQuote(duringPrompt).toUtf8() + "\nexec \"$@\"\n");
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

    // A process standing in for the running program (or another one). A stand-in that stays
    // waits in a shell builtin (read on its open input), so that its kill leaves no child behind.
    qint64 startProcess(const QString& program, const QStringList& arguments)
    {
        auto* p = new QProcess;
        processes.append(p);
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(TestEnv::neverMs));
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
        if (!process.waitForStarted(TestEnv::neverMs))
            return result;
        if (!TestEnv::runEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 2 * TestEnv::neverMs)) {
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

    // The installed build 57, which carries the maker's key and the swap helper.
    void installOld()
    {
        ASSERT_TRUE(UpdateBundleKit::makeBundle(dst, 57, QStringLiteral("old"), UpdateBundleKit::standIn(marker, QStringLiteral("old")),
                                                "com.yendar.app", kit.publicKey()));
    }

    // A build signed by the maker, staged as the updater leaves it.
    void stage(qint64 build, const UpdateBundleKit* signer = nullptr)
    {
        QDir(src).removeRecursively();
        ASSERT_TRUE(UpdateBundleKit::makeBundle(src, build, QStringLiteral("new"), UpdateBundleKit::standIn(marker, QStringLiteral("new")),
                                                "com.yendar.app", kit.publicKey()));
        const UpdateBundleKit::Release release = (signer ? *signer : kit).release(src, tmp.filePath(QStringLiteral("release.zip")));
        ASSERT_TRUE(release.ok) << release.output.toStdString();
    }

    // The install folder, the staged build and the logs as SetUp left them, for the next case
    // of a table.
    void startAfresh()
    {
        ::chmod(QFile::encodeName(base).constData(), 0755);
        QDir(dst).removeRecursively();
        installOld();
        stage(58);
        for (const QString& file : {log, marker, adminLog, duringPrompt, tmp.filePath(QStringLiteral("mv-refused"))})
            QFile::remove(file);
        QDir(tmp.filePath(QStringLiteral("bin"))).removeRecursively();
    }

    QString installed() const { return QString::fromUtf8(readAll(dst + QStringLiteral("/resources/readme.txt"))).trimmed(); }
    QStringList logLines() const { return QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    bool started(const QString& tag) const
    {
        return TestEnv::runEventsUntil([&] { return readAll(marker) == tag.toUtf8() + '\n'; }, TestEnv::neverMs);
    }
    QStringList leftovers() const
    {
        return QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir tmp;
    QString base, dst, updates, src, log, marker, admin, adminLog, duringPrompt;
    UpdateBundleKit kit;
    HandoffScript script;
    QList<QProcess*> processes;
};

TEST_F(Handoff, AfterTheProgramExitsTheFolderIsSwappedAndTheNewVersionStarted)
{
    const qint64 pid = startProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.6")});
    const SshdServer::Result r = run(pid);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // It waited for the program: gone (and reaped) by the time the hand-off ended.
    EXPECT_EQ(processes.constLast()->state(), QProcess::NotRunning);

    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
    EXPECT_TRUE(started(QStringLiteral("new")));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Yendar")});
    EXPECT_FALSE(QFileInfo::exists(adminLog));
    // The staged copy stays for the new instance's clean-up.
    EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("/yendar")));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] 等 Yendar（%1）退出").arg(pid)));
    EXPECT_EQ(lines[1], QStringLiteral("已换成新版本"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] 重新打开 ") + dst));
    EXPECT_EQ(modeOf(log), 0600u);

    // Each run appends; the lines of earlier runs stay. The same build twice is no update.
    ASSERT_EQ(run(999999).exitCode, 0);
    const QStringList again = logLines();
    EXPECT_EQ(again.mid(0, 3), lines);
    EXPECT_TRUE(again.contains(QStringLiteral("新版本没通过校验，保持旧版本"))) << again.join('\n').toStdString();
}

TEST_F(Handoff, AProgramThatDoesNotExitIsGivenUpWithoutTouchingAnything)
{
    const qint64 pid = startProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    script.waitTries = 3;
    const SshdServer::Result r = run(pid);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(installed(), QStringLiteral("Yendar old"));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Yendar 10 分钟没退出，放弃这次更新")));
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
    // Only the install folder's own helper, with the two paths as plain arguments.
    EXPECT_EQ(QString::fromUtf8(readAll(adminLog)),
              dst + QStringLiteral("/resources/swap-update.sh ") + src + QLatin1Char(' ') + dst + QLatin1Char('\n'));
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
    writeExecutable(bin + QStringLiteral("/mv"), "#!/bin/bash\n[[ $3 == *.updating/Yendar ]] && exit 1\nexec /bin/mv \"$@\"\n");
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
    // It leaves a file as it ends, which the hand-off sees only after it is gone.
    const QString ended = tmp.filePath(QStringLiteral("other-ended"));
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("sleep 1.2; : >\"$1\""), dst + QStringLiteral("/yendar"), ended});
    ASSERT_EQ(run(999999).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(ended)) << "the hand-off did not wait for it";
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));

    // One that stays (past the deadline of run()) is given up on after the limit, and the swap
    // goes on.
    ASSERT_TRUE(QDir(dst).removeRecursively());
    installOld();
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("read -t 3600"), dst + QStringLiteral("/yendar")});
    script.othersTries = 3;
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run(999999).exitCode, 0);
    // Three checks 0.2 s apart at least.
    EXPECT_GE(timer.elapsed(), 500);
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
}

TEST_F(Handoff, AProcessThatOnlyContainsTheProgramsPathIsNoMatch)
{
    // Text that holds DST/yendar, but is not it. Taken for the program, either would be waited
    // for past the deadline of run() (the limit is ten minutes here, the processes an hour).
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("read -t 3600"), dst + QStringLiteral("/yendar2")});
    startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("read -t 3600"), QStringLiteral("x") + dst + QStringLiteral("/yendar")});
    script.othersTries = 3000;
    const SshdServer::Result r = run(999999);
    ASSERT_FALSE(r.timedOut) << "waited for a process that only contains the path";
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(installed(), QStringLiteral("Yendar new"));
}

// A mv that refuses its first call, so that the user's own attempt fails as it does without
// rights to the install folder.
QStringList firstMoveRefused(const QString& dir)
{
    const QString bin = dir + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QByteArray once = HandoffScript::shellQuote(dir + QStringLiteral("/mv-refused")).toUtf8();
    writeExecutable(bin + QStringLiteral("/mv"),
                    "#!/bin/bash\nif [[ ! -e " + once + " ]]; then : >" + once + "; exit 1; fi\nexec /bin/mv \"$@\"\n");
    return {QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin")};
}

// What the helper installs is the copy it checked itself: a staged build changed after the
// program's check, even while the administrator's password is asked for, signed by another
// key, older than the installed one, or an install folder without the maker's key: nothing is
// swapped, and the old build starts again.
TEST_F(Handoff, OnlyACopyThatPassesItsOwnCheckIsInstalled)
{
    UpdateBundleKit stranger;
    ASSERT_TRUE(stranger.isValid());
    const auto appendTo = [](const QString& path) {
        QFile file(path);
        file.open(QIODevice::Append);
        file.write("#\n");
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool withoutRights;
        const char* outcome;
    };
    const QList<Case> cases = {
        {"changed after the check", [&] { appendTo(src + QStringLiteral("/resources/readme.txt")); }, false,
         "新版本没通过校验，保持旧版本"},
        {"changed while the password is asked for",
         [&] {
             QFile file(duringPrompt);
             file.open(QIODevice::WriteOnly);
             file.write("printf '#\\n' >>" + HandoffScript::shellQuote(src + QStringLiteral("/yendar")).toUtf8() + "\n");
         },
         true, "没换成，保持旧版本"},
        {"signed by another key", [&] { stage(58, &stranger); }, false, "新版本没通过校验，保持旧版本"},
        {"an older build", [&] { stage(56); }, false, "新版本没通过校验，保持旧版本"},
        {"an install folder without the key",
         [&] {
             QDir(dst).removeRecursively();
             ASSERT_TRUE(UpdateBundleKit::makeBundle(dst, 57, QStringLiteral("old"),
                                                     UpdateBundleKit::standIn(marker, QStringLiteral("old"))));
         },
         false, "新版本没通过校验，保持旧版本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        c.prepare();
        const SshdServer::Result r = run(999999, c.withoutRights ? firstMoveRefused(tmp.path()) : QStringList());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(installed(), QStringLiteral("Yendar old"));
        EXPECT_TRUE(logLines().contains(QString::fromUtf8(c.outcome))) << logLines().join('\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(adminLog), c.withoutRights);
        EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Yendar")});
        EXPECT_TRUE(started(QStringLiteral("old")));
    }
}

// The administrator is asked only when root alone can change the helper it would run: not
// when someone else may write a folder on the way or owns the helper.
TEST_F(Handoff, AHelperOthersCanChangeIsNeverRunByTheAdministrator)
{
    struct Case {
        const char* name;
        std::function<void()> loosen;
    };
    const QList<Case> cases = {
        {"a folder above the install folder that all may write",
         [&] { ::chmod(QFile::encodeName(base).constData(), 0777); }},
        {"a helper of another account",
         [&] { ::chown(QFile::encodeName(dst + QStringLiteral("/resources/swap-update.sh")).constData(), 65534, 65534); }},
        {"a manifest tool all may write",
         [&] { ::chmod(QFile::encodeName(dst + QStringLiteral("/resources/bundle-manifest.sh")).constData(), 0757); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        c.loosen();
        const SshdServer::Result r = run(999999, firstMoveRefused(tmp.path()));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(installed(), QStringLiteral("Yendar old"));
        EXPECT_FALSE(QFileInfo::exists(adminLog));
        const QStringList lines = logLines();
        EXPECT_TRUE(lines.contains(QStringLiteral("安装目录不是只有 root 能改，不请求管理员授权"))) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("没换成，保持旧版本")));
        EXPECT_TRUE(started(QStringLiteral("old")));
    }
}

} // namespace
