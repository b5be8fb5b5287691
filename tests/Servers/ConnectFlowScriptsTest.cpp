// The server-script operations with the ssh runs replaced: how a run is read, which rule-block
// jobs run, and where the password goes.
#include "Servers/ServerScripts.h"
#include "fixtures/TestEnv.h"

#include <gtest/gtest.h>

using namespace ConnectFlow;

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// A run that ended by itself with an exit status, as opposed to cancelledRun.
CommandResult ran(int status, const QString& out, const QString& err = {})
{
    CommandResult r;
    r.status = status;
    r.stdOut = out;
    r.stdErr = err;
    return r;
}

// Sets no status, so the cancelled flag has to be read before the status means anything.
CommandResult cancelledRun()
{
    CommandResult r;
    r.cancelled = true;
    return r;
}

// The third field, "yendar@box-1", is the name the uninstall log line is expected to show.
const QString publicLine = q("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHq7m0e+Lr4kq/3Qb2h1cWZ8b6m8k9GJmH1C2d3E4f5G yendar@box-1");

// Stands in for both ways to reach a server, own ssh access and password login. It records what
// each was given and hands out the prepared answers in order.
struct Runs {
    // Both ways append here, so an empty list proves that nothing was sent by either.
    QList<QByteArray> scripts;  // what reached the server
    QList<QByteArray> passwords; // what a password login typed
    // Once these run out, an own-access run succeeds with empty output.
    QList<CommandResult> answers;
    // Taken without a check for an empty list, so a test must queue one for each login it causes.
    QList<PasswordLogin::Result> loginAnswers;

    // The callbacks hold a pointer to this object, so it must outlive the context and stay where
    // it is.
    Context context()
    {
        Context c;
        c.layout = TestEnv::layout();
        c.ownSsh = [this](const QStringList&, const QByteArray& input, const TaskScope& scope) {
            // Own access is given 60 seconds and a password login 90; a change to either limit
            // fails here.
            EXPECT_EQ(scope.timeoutSeconds, 60);
            scripts << input;
            return answers.isEmpty() ? ran(0, QString()) : answers.takeFirst();
        };
        c.passwordLogin = [this](const PasswordLogin::Target& target, PasswordLogin::Secret password,
                                 const QByteArray& script, const TaskScope& scope) {
            EXPECT_EQ(scope.timeoutSeconds, 90);
            // User and port must be those that connected() sets, which shows the login goes to the
            // server it was asked for.
            EXPECT_EQ(target.user, q("dev"));
            EXPECT_EQ(target.port, 2222);
            scripts << script;
            passwords << QByteArray(password.data(), static_cast<qsizetype>(password.size()));
            return loginAnswers.takeFirst();
        };
        return c;
    }
};

// A server that is already set up: applyRules needs the absolute remote folder, and ruleBlocks is
// what it takes as installed.
Server connected(const QStringList& ruleBlocks = {})
{
    Server s;
    s.host = q("box");
    s.port = 2222;
    s.user = q("dev");
    s.setup.remoteDirAbsolute = q("/home/dev/yendar");
    s.setup.ruleBlocks = ruleBlocks;
    return s;
}

PasswordLogin::Secret secret(const char* text)
{
    // The length leaves out the terminating null, so "pw-9" is recorded as exactly four bytes.
    return PasswordLogin::Secret(text, std::strlen(text));
}

} // namespace

TEST(ConnectFlowScriptsTest, OwnAccessRunIsReadByStatusThenDetail)
{
    struct Case {
        CommandResult run;
        // Has a value only for a run that should succeed; otherwise failure is compared, message
        // and kind.
        std::optional<QString> output; // success
        FlowError failure;
    };
    const FlowError askPassword{q("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword};
    // Longer than the 120 characters an error message keeps, so the cut is visible.
    const QString longLine(150, u'y');
    // The exit status decides first: status 0 succeeds without any result line, and status 1 fails
    // even when the output says OK. The message is then the reason from a FAIL line, else the
    // first non-blank error line, else the exit code. A refusal asks for the password only when it
    // is that first line, in any letter case; after "Connection closed" it does not count.
    const Case cases[] = {
        {ran(0, q("no result line\n")), q("no result line\n"), {}},
        {ran(1, q("YENDAR_UNINSTALL_OK 1 0\n")), std::nullopt, {q("退出码 1")}},
        {ran(255, QString(), q("\ndev@box: PERMISSION Denied (publickey).\n")), std::nullopt, askPassword},
        {ran(255, QString(), q("Connection closed\nPermission denied\n")), std::nullopt, {q("Connection closed")}},
        {ran(1, q("YENDAR_UNINSTALL_FAIL 读不了 authorized_keys\n"), q("oops\n")), std::nullopt,
         {q("读不了 authorized_keys")}},
        {ran(7, QString(), q("\n\n")), std::nullopt, {q("退出码 7")}},
        {ran(7, QString(), longLine), std::nullopt, {longLine.left(120)}},
        // Cancelled before ssh started: no exit status to tell.
        {cancelledRun(), std::nullopt, {q("已取消")}},
    };
    for (const Case& c : cases) {
        const FlowResult<QString> r = scriptRunResult(c.run);
        if (c.output) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), *c.output);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.failure) << c.failure.message.toStdString();
        }
    }
}

TEST(ConnectFlowScriptsTest, NoLoginNameRunsNothing)
{
    Runs runs;
    // The login name is the only thing missing, so it alone must cause both errors.
    Server s = connected();
    s.user.reset();
    EXPECT_EQ(runServerScript(s, q("echo"), {}, {runs.context()}).error().message, q("没有登录名"));
    EXPECT_EQ(uninstall(s, false, {}, publicLine, {runs.context()}).error().message,
              q("还没有登录名，无法吊销"));
    EXPECT_TRUE(runs.scripts.isEmpty());
}

// Like the connect flow: a jump host that does not read sends nothing anywhere.
TEST(ConnectFlowScriptsTest, UnreadableJumpHostRunsNothing)
{
    Runs runs;
    Server s = connected();
    // Set but blank, which has to be an error and not count as having no jump host.
    s.proxyJump = q("\n");
    EXPECT_EQ(runServerScript(s, q("echo"), {}, {runs.context()}).error().message,
              q("跳板写法：user@host 或 user@host:端口"));
    // Repeated with a password because that takes the other route. No login answer is queued, so
    // the refusal must come before any login.
    EXPECT_EQ(runServerScript(s, q("echo"), secret("pw"), {runs.context()}).error().message,
              q("跳板写法：user@host 或 user@host:端口"));
    EXPECT_TRUE(runs.scripts.isEmpty());
    EXPECT_TRUE(runs.passwords.isEmpty());
}

TEST(ConnectFlowScriptsTest, PasswordRunReturnsTheOutputWhateverItSays)
{
    Runs runs;
    // Used up in order: the first answers the script run, the second the uninstall.
    runs.loginAnswers = {PasswordLogin::Result::success(q("YENDAR_READY\n")),
                         PasswordLogin::Result::failed(PasswordLogin::Failure::wrongPassword())};
    const FlowResult<QString> r = runServerScript(connected(), q("echo hi\n"), secret("pw"), {runs.context()});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), q("YENDAR_READY\n"));
    // The script reaches the server byte for byte, with nothing put around it.
    EXPECT_EQ(runs.scripts, QList<QByteArray>{"echo hi\n"});
    const auto u = uninstall(connected(), false, secret("pw"), publicLine, {runs.context()});
    // A failed login keeps its kind, so a caller can tell a wrong password from other errors.
    EXPECT_EQ(u.error(), (FlowError{q("密码不对"), FlowError::Kind::wrongPassword}));
}

TEST(ConnectFlowScriptsTest, RuleJobsFollowTheDifference)
{
    struct Case {
        QStringList installed;
        QStringList wanted;
        QStringList actions; // the jobs that ran, in order
    };
    // Only the difference runs, install before uninstall, with the names in the order of their
    // list. Going from claude to codex gives "install codex", then "uninstall claude"; equal lists
    // run nothing.
    const Case cases[] = {
        {{q("claude")}, {q("claude")}, {}},
        {{}, {}, {}},
        {{}, {q("codex"), q("claude")}, {q("install codex claude")}},
        {{q("claude"), q("codex")}, {}, {q("uninstall claude codex")}},
        {{q("claude")}, {q("codex")}, {q("install codex"), q("uninstall claude")}},
    };
    for (const Case& c : cases) {
        Runs runs;
        QStringList logged;
        // Both are queued for every case. A case with a single job reads the first, whichever job
        // that is, so the results themselves are not compared here.
        runs.answers = {ran(0, q("YENDAR_RULES_OK install codex=1 claude=1\n")),
                        ran(0, q("YENDAR_RULES_OK uninstall claude=0\n"))};
        const auto r = applyRules(connected(c.installed), c.wanted, {},
                                  {runs.context(), {}, [&](const QString& line) { logged << line; }});
        ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
        QStringList actions;
        for (const QString& line : logged) {
            if (line.startsWith(q("规则块 ")))
                actions << line.mid(4).replace(q("："), q(" "));
        }
        EXPECT_EQ(actions, c.actions);
        // Each job is one script, so the log cannot claim a job that did not run.
        EXPECT_EQ(runs.scripts.size(), c.actions.size());
        if (c.actions.isEmpty()) {
            EXPECT_TRUE(r.value().isEmpty());
        }
    }
}

TEST(ConnectFlowScriptsTest, RuleFailures)
{
    Server unknownDir = connected();
    // Nothing is installed or wanted here, yet the call still fails: the folder is checked before
    // the difference.
    unknownDir.setup.remoteDirAbsolute.reset();
    Runs none;
    EXPECT_EQ(applyRules(unknownDir, {}, {}, {none.context()}).error().message, q("先连接这台服务器"));

    struct Case {
        QList<CommandResult> answers;
        FlowError error;
        // How many scripts went out; 1 shows that a failed install keeps the uninstall from
        // starting.
        int runs;
    };
    const Case cases[] = {
        {{ran(0, q("nothing\n"))}, {q("规则块脚本没有返回结果")}, 1},
        {{ran(0, q("YENDAR_INSTALL_FAIL 写不了 CLAUDE.md\n"))}, {q("规则块失败：写不了 CLAUDE.md")}, 1},
        {{ran(255, QString(), q("Permission denied (publickey).\n"))},
         {q("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword}, 1},
        // The install job's blocks stay; its results are not reported when the second job fails.
        {{ran(0, q("YENDAR_RULES_OK install codex=1\n")), ran(0, q("nothing"))}, {q("规则块脚本没有返回结果")}, 2},
    };
    for (const Case& c : cases) {
        Runs runs;
        runs.answers = c.answers;
        // Claude is installed and codex wanted, so two jobs are due in every case.
        const auto r = applyRules(connected({q("claude")}), {q("codex")}, {}, {runs.context()});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error) << c.error.message.toStdString();
        EXPECT_EQ(runs.scripts.size(), c.runs);
    }
}

TEST(ConnectFlowScriptsTest, BothRuleJobsGetThePassword)
{
    Runs runs;
    // The login's own ready line comes first in the output, so the result line has to be found
    // after it.
    runs.loginAnswers = {PasswordLogin::Result::success(q("YENDAR_READY\nYENDAR_RULES_OK install codex=1\n")),
                         PasswordLogin::Result::success(q("YENDAR_READY\nYENDAR_RULES_OK uninstall claude=0\n"))};
    const auto r = applyRules(connected({q("claude")}), {q("codex")}, secret("pw-9"), {runs.context()});
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    // The results of both jobs end up in one map: codex=1 becomes true and claude=0 false.
    EXPECT_EQ(r.value(), (QMap<QString, bool>{{q("codex"), true}, {q("claude"), false}}));
    // The secret is passed in once but needed for two logins, so the first must not use it up.
    EXPECT_EQ(runs.passwords, (QList<QByteArray>{"pw-9", "pw-9"}));
}

TEST(ConnectFlowScriptsTest, UninstallReadsItsResultLine)
{
    struct Case {
        QString output;
        std::optional<InstallScript::UninstallResult> result;
        QString failure;
    };
    // The first number goes into the result as it is and the second becomes the purged flag: "1 1"
    // reads as {1, true}.
    const Case cases[] = {
        {q("YENDAR_UNINSTALL_OK 1 1\n"), InstallScript::UninstallResult{1, true}, {}},
        {q("YENDAR_UNINSTALL_OK 0 0\n"), InstallScript::UninstallResult{0, false}, {}},
        {q("YENDAR_UNINSTALL_FAIL 远程目录不是本程序建的\n"), std::nullopt, q("服务器端移除失败：远程目录不是本程序建的")},
        {q("hello\n"), std::nullopt, q("服务器端移除没有返回结果")},
    };
    for (const Case& c : cases) {
        Runs runs;
        runs.answers = {ran(0, c.output)};
        QStringList logged;
        // Purging is asked for only where the case expects it, so request and answer agree.
        const auto r = uninstall(connected(), c.result && c.result->purged, {}, publicLine,
                                 {runs.context(), {}, [&](const QString& line) { logged << line; }});
        if (c.result) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), *c.result);
        } else {
            EXPECT_EQ(r.error().message, c.failure);
        }
        // The log line is expected in failing cases too, since it tells what was attempted and not
        // how it ended.
        const QString expectedLog = q("移除：dev@box 吊销 yendar@box-1")
                                    + (c.result && c.result->purged ? q(" 并清掉 ~/yendar") : QString());
        // Gives an empty string when nothing was logged, so the comparison fails without reading
        // past the end.
        EXPECT_EQ(logged.value(0), expectedLog);
    }
}
