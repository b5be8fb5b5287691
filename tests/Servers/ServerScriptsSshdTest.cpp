// The uninstall and the rule blocks against a real OpenSSH sshd, on a server that the connect
// flow has set up: over the user's own access, and with the login password when that access
// is refused.
#include "Servers/ConnectFlowSshdKit.h"
#include "Servers/ServerScripts.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace ConnectFlowSshdKit;

namespace {

QString publicLine()
{
    return SSHKey::publicLine(TestEnv::dataDirectory() + q("/id_ed25519")).value_or(QString());
}

} // namespace

TEST(ServerScriptsSshdTest, RuleBlocksThenUninstallWithAndWithoutPurge)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectSshd world(sshd);
    world.writeClientConfig(true);
    const Context context = world.context();

    Trail trail;
    Outcome o = world.connect(world.server(), std::nullopt, {}, trail);
    ASSERT_TRUE(o.ok) << o.message.toStdString() << "\n" << trail.text().toStdString();
    Server server = o.update.appliedTo(world.server());
    const QString claudeFile = sshd.home() + q("/.claude/CLAUDE.md");
    const QString codexFile = sshd.home() + q("/.codex/AGENTS.md");

    // Both tools, then codex alone.
    auto rules = applyRules(server, {q("claude"), q("codex")}, {}, {context, {}, defaultLog});
    ASSERT_TRUE(rules.ok()) << rules.error().message.toStdString();
    EXPECT_EQ(rules.value(), (QMap<QString, bool>{{q("claude"), true}, {q("codex"), true}}));
    const QByteArray claudeText = readFile(claudeFile);
    EXPECT_TRUE(claudeText.contains((*server.setup.remoteDirAbsolute + q("/shots")).toUtf8())) << claudeText.constData();
    // The block reaches the user's AI tools: it names the platform the shots come from.
    EXPECT_TRUE(claudeText.contains(q("（或 Linux 本地路径）= 用户在 Linux 上截的图").toUtf8())) << claudeText.constData();
    EXPECT_FALSE(claudeText.contains("Mac")) << claudeText.constData();
    EXPECT_FALSE(readFile(codexFile).isEmpty());

    server.setup.ruleBlocks = {q("claude"), q("codex")};
    rules = applyRules(server, {q("codex")}, {}, {context, {}, defaultLog});
    ASSERT_TRUE(rules.ok()) << rules.error().message.toStdString();
    EXPECT_EQ(rules.value(), (QMap<QString, bool>{{q("claude"), false}}));
    EXPECT_FALSE(readFile(claudeFile).contains((*server.setup.remoteDirAbsolute + q("/shots")).toUtf8()));
    EXPECT_TRUE(readFile(codexFile).contains((*server.setup.remoteDirAbsolute + q("/shots")).toUtf8()));

    // Uninstall without purge: the line goes, the directory and the user's own line stay.
    auto removed = uninstall(server, false, {}, publicLine(), {context, {}, defaultLog});
    ASSERT_TRUE(removed.ok()) << removed.error().message.toStdString();
    EXPECT_EQ(removed.value(), (InstallScript::UninstallResult{1, false}));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);
    EXPECT_EQ(sshd.authorizedKeys(), (sshd.ownPublicLine() + u'\n').toUtf8());
    EXPECT_TRUE(QDir(sshd.home() + q("/yendar/shots")).exists());

    // Connected again, then removed with the directory.
    Trail again;
    o = world.connect(server, server.user, {}, again);
    ASSERT_TRUE(o.ok) << o.message.toStdString() << "\n" << again.text().toStdString();
    EXPECT_EQ(again.stages, (QList<Stage>{Stage::checking, Stage::probing, Stage::installing, Stage::checking}));
    removed = uninstall(o.update.appliedTo(server), true, {}, publicLine(), {context, {}, defaultLog});
    ASSERT_TRUE(removed.ok()) << removed.error().message.toStdString();
    EXPECT_EQ(removed.value(), (InstallScript::UninstallResult{1, true}));
    EXPECT_FALSE(QDir(sshd.home() + q("/yendar")).exists());
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);
}

// A server set up with a password refuses the user's own access: the operation says it needs
// the password, and with it revokes exactly our line.
TEST(ServerScriptsSshdTest, RefusedOwnAccessNeedsThePasswordThenRevokes)
{
    SshdServer::Options options;
    options.password = true;
    SshdServer sshd(options);
    SSHD_START_OR_SKIP(sshd);
    const QString password = q("Pw-") + QString::number(::getpid()) + q("-x");
    ASSERT_TRUE(sshd.setPassword(password));
    ConnectSshd world(sshd);
    world.writeClientConfig(false);
    const Context context = world.context();

    Trail trail;
    const Outcome o = world.connect(world.server(), sshd.user(), password, trail);
    ASSERT_TRUE(o.ok) << o.message.toStdString() << "\n" << trail.text().toStdString();
    const Server server = o.update.appliedTo(world.server());

    const auto refusedRules = applyRules(server, {q("codex")}, {}, {context, {}, defaultLog});
    ASSERT_FALSE(refusedRules.ok());
    EXPECT_EQ(refusedRules.error(), (FlowError{q("这台是用密码登录的，再输一次密码"), FlowError::Kind::needsPassword}));

    const auto refused = uninstall(server, false, {}, publicLine(), {context, {}, defaultLog});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, FlowError::Kind::needsPassword);
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);

    QString typed = password;
    const auto removed =
        uninstall(server, false, PasswordLogin::Secret(std::move(typed)), publicLine(), {context, {}, defaultLog});
    ASSERT_TRUE(removed.ok()) << removed.error().message.toStdString();
    EXPECT_EQ(removed.value(), (InstallScript::UninstallResult{1, false}));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0);
}
