#include "Transfer/SSHConfig.h"
#include "Transfer/SSHOptions.h"
#include "Transfer/ProxyCommandKit.h"

#include "Storage/Paths.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

Server makeServer(const char* id, const QString& host, int port, std::optional<QString> user,
                  std::optional<QString> jump = std::nullopt)
{
    Server s;
    s.id = QUuid::fromString(QLatin1String(id));
    s.host = host;
    s.port = port;
    s.user = std::move(user);
    s.proxyJump = std::move(jump);
    return s;
}

const QString dataDir = QStringLiteral("/home/u/.local/share/Yendar 100%");
const QString prefix = QStringLiteral("/tmp/yendar-501/0b885c8b-");

const char* const header = "# Yendar 自动生成，别手改（改了也会被覆盖）。每台一段，只给 app 自己的受限钥匙用。\n";

QString block(const char* head, const char* controlPath = "  ControlPath \"/tmp/yendar-501/0b885c8b-%C\"\n")
{
    return QString::fromUtf8(head)
        + QStringLiteral("  IdentityFile \"/home/u/.local/share/Yendar 100%%/id_ed25519\"\n"
                         "  IdentitiesOnly yes\n"
                         "  BatchMode yes\n"
                         "  PasswordAuthentication no\n"
                         "  KbdInteractiveAuthentication no\n"
                         "  StrictHostKeyChecking yes\n"
                         "  UserKnownHostsFile \"/home/u/.local/share/Yendar 100%%/known_hosts\" ~/.ssh/known_hosts\n"
                         "  ClearAllForwardings yes\n"
                         "  ForwardAgent no\n"
                         "  ForwardX11 no\n"
                         "  RequestTTY no\n"
                         "  ControlMaster auto\n")
        + QString::fromUtf8(controlPath)
        + QStringLiteral("  ControlPersist 10m\n"
                         "  ServerAliveInterval 30\n"
                         "  ServerAliveCountMax 3\n"
                         "  ConnectTimeout 8\n"
                         "  ConnectionAttempts 1\n"
                         "  LogLevel ERROR\n");
}

const char* const firstHead = "Host yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427\n"
                              "  HostName 203.0.113.7\n"
                              "  Port 22\n"
                              "  User deploy\n";

Server first()
{
    return makeServer("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", QStringLiteral("203.0.113.7"), 22, QStringLiteral("deploy"),
                      QStringLiteral(" \t "));
}

Server secondWithoutJump()
{
    return makeServer("{00000000-0000-4000-8000-0000000000AB}", QStringLiteral("fe80::1%eth0"), 2222, QStringLiteral("ops"));
}

Server second()
{
    return makeServer("{00000000-0000-4000-8000-0000000000AB}", QStringLiteral("fe80::1%eth0"), 2222, QStringLiteral("ops"),
                      QStringLiteral("\tadmin@[fe80::2%eth0]:22 "));
}

// What ssh itself makes of a configuration for one alias.
QMap<QString, QString> sshReads(const QString& text, const QString& alias)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ssh_config"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    file.close();
    QProcess ssh;
    ssh.start(QStringLiteral("/usr/bin/ssh"), {QStringLiteral("-G"), QStringLiteral("-F"), path, QStringLiteral("--"), alias});
    ssh.waitForFinished(10000);
    QMap<QString, QString> options;
    for (const QString& line : QString::fromUtf8(ssh.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space > 0 && !options.contains(line.left(space)))
            options.insert(line.left(space), line.mid(space + 1));
    }
    return options;
}

} // namespace

TEST(SSHConfigTest, GoldenTextForTwoServers)
{
    const QList<Server> servers{first(), makeServer("{00000000-0000-4000-8000-000000000001}", QStringLiteral("h"), 22, std::nullopt),
                                makeServer("{00000000-0000-4000-8000-000000000002}", QStringLiteral("h"), 22, QString()), secondWithoutJump()};
    const SSHConfig::Rendered rendered = SSHConfig::render(servers, dataDir, QStringLiteral("~/.ssh/known_hosts"), prefix);
    const QString expected = QString::fromUtf8(header) + QLatin1Char('\n') + block(firstHead) + QLatin1Char('\n')
        + block("Host yendar-00000000-0000-4000-8000-0000000000ab\n"
                "  HostName fe80::1%%eth0\n"
                "  Port 2222\n"
                "  User ops\n");
    EXPECT_EQ(rendered.text, expected);
    EXPECT_TRUE(rendered.skipped.isEmpty());

    const auto one = sshReads(rendered.text, QStringLiteral("yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(one.value(QStringLiteral("hostname")), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(one.value(QStringLiteral("port")), QStringLiteral("22"));
    EXPECT_EQ(one.value(QStringLiteral("user")), QStringLiteral("deploy"));
    EXPECT_EQ(one.value(QStringLiteral("batchmode")), QStringLiteral("yes"));
    EXPECT_TRUE(one.value(QStringLiteral("controlpath")).startsWith(prefix)) << one.value(QStringLiteral("controlpath")).toStdString();
    EXPECT_TRUE(one.value(QStringLiteral("userknownhostsfile")).startsWith(QStringLiteral("/home/u/.local/share/Yendar 100%/known_hosts ")));
    EXPECT_FALSE(one.contains(QStringLiteral("proxyjump")));
    const auto two = sshReads(rendered.text, QStringLiteral("yendar-00000000-0000-4000-8000-0000000000ab"));
    EXPECT_EQ(two.value(QStringLiteral("hostname")), QStringLiteral("fe80::1%eth0"));
    EXPECT_EQ(two.value(QStringLiteral("port")), QStringLiteral("2222"));
}

TEST(SSHConfigTest, NoBlocksAndNoSharing)
{
    EXPECT_EQ(SSHConfig::render({}, dataDir, QStringLiteral("~/.ssh/known_hosts"), prefix).text, QString::fromUtf8(header));
    const auto unshared = SSHConfig::render({first()}, dataDir, QStringLiteral("~/.ssh/known_hosts"), std::nullopt);
    EXPECT_EQ(unshared.text, QString::fromUtf8(header) + QLatin1Char('\n') + block(firstHead, "  ControlPath none\n"));
}

// A record from state.json that would add or change directives gets no block; the others stay.
TEST(SSHConfigTest, HostileRecordsAreSkipped)
{
    struct Case {
        Server server;
        const char* reason;
    };
    const char* id = "{00000000-0000-4000-8000-0000000000EE}";
    const QString ok = QStringLiteral("ok.example");
    const QString u = QStringLiteral("u");
    const Case cases[] = {
        {makeServer(id, QStringLiteral("h.example\n  ProxyCommand touch /tmp/owned"), 22, u), "地址不对：只能是 IP、域名或 ssh 别名（字母、数字、. - _）"},
        {makeServer(id, QStringLiteral("h.example ProxyCommand=x"), 22, u), "地址不对：只能是 IP、域名或 ssh 别名（字母、数字、. - _）"},
        {makeServer(id, QStringLiteral("-oProxyCommand=x"), 22, u), "地址不对：不能以 - 开头"},
        {makeServer(id, QStringLiteral("%d.evil"), 22, u), "地址不对：只能是 IP、域名或 ssh 别名（字母、数字、. - _）"},
        {makeServer(id, QString(), 22, u), "地址不对：主机不能为空"},
        {makeServer(id, ok, 22, QStringLiteral("root\n  ProxyCommand x")), "用户名不对：只能是字母、数字、. _ -"},
        {makeServer(id, ok, 22, QStringLiteral("-oProxyCommand=x")), "用户名不对：不能以 - 开头"},
        {makeServer(id, ok, 0, u), "端口不对：要在 1～65535 之间"},
        {makeServer(id, ok, 70000, u), "端口不对：要在 1～65535 之间"},
        {makeServer(id, ok, 22, u, QStringLiteral("jump1,jump2")), "（跳板机）：地址不对：只能是 IP、域名或 ssh 别名（字母、数字、. - _）"},
        {makeServer(id, ok, 22, u, QStringLiteral("-oProxyCommand=x")), "（跳板机）：地址不对：不能以 - 开头"},
        {makeServer(id, ok, 22, u, QStringLiteral("a;touch /tmp/x@j")), "（跳板机）：地址不对：中间不能有空格，只要 IP 或 用户@IP"},
        {makeServer(id, ok, 22, u, QStringLiteral("a$(id)@j")), "（跳板机）：用户名不对：只能是字母、数字、. _ -"},
        {makeServer(id, ok, 22, u, QStringLiteral("j\nHost *")), "（跳板机）：地址不对：中间不能有空格，只要 IP 或 用户@IP"},
        {makeServer(id, ok, 22, u, QStringLiteral("u@j:0")), "（跳板机）：端口不对：要在 1～65535 之间"},
        // Not blank, so a jump host, and one that does not read: the probe refuses it too.
        {makeServer(id, ok, 22, u, QStringLiteral("\n")), "（跳板机）：先粘上服务器地址"},
    };
    const QString good = QString::fromUtf8(header) + QLatin1Char('\n') + block(firstHead);
    for (const Case& c : cases) {
        const auto rendered = SSHConfig::render({c.server, first()}, dataDir, QStringLiteral("~/.ssh/known_hosts"), prefix);
        EXPECT_EQ(rendered.text, good) << c.reason;
        ASSERT_EQ(rendered.skipped.size(), 1) << c.reason;
        EXPECT_EQ(rendered.skipped[0], QStringLiteral("ssh 配置跳过 yendar-00000000-0000-4000-8000-0000000000ee")
                                           + (QString::fromUtf8(c.reason).startsWith(QStringLiteral("（")) ? QString() : QStringLiteral("："))
                                           + QString::fromUtf8(c.reason));
    }
}

TEST(SSHConfigTest, BlankJumpHostsGiveNoProxyJump)
{
    const char* id = "{00000000-0000-4000-8000-0000000000EE}";
    for (const QString& blank : {QStringLiteral(" \t "), QStringLiteral("\u3000"), QStringLiteral("\u00a0")}) {
        const Server server = makeServer(id, QStringLiteral("ok.example"), 22, QStringLiteral("u"), blank);
        const auto rendered = SSHConfig::render({server}, dataDir, QStringLiteral("~/.ssh/known_hosts"), prefix);
        EXPECT_TRUE(rendered.skipped.isEmpty());
        EXPECT_TRUE(rendered.text.contains(QStringLiteral("Host yendar-00000000-0000-4000-8000-0000000000ee\n")));
        EXPECT_FALSE(rendered.text.contains(QStringLiteral("ProxyJump")));
    }
}

TEST(SSHConfigTest, JumpHostNeedsADataPathTheShellTakesLiterally)
{
    const char* id = "{00000000-0000-4000-8000-0000000000EF}";
    const Server jumped = makeServer(id, QStringLiteral("ok.example"), 22, QStringLiteral("u"), QStringLiteral("j.example"));
    const Server direct = makeServer("{00000000-0000-4000-8000-0000000000F0}", QStringLiteral("ok.example"), 22, QStringLiteral("u"));
    for (const QString& path : {QStringLiteral("/home/a b/data"), QStringLiteral("/tmp/x;touch y"), QStringLiteral("/tmp/$(id)")}) {
        const auto rendered = SSHConfig::render({jumped, direct}, path, QStringLiteral("~/.ssh/known_hosts"), prefix);
        ASSERT_EQ(rendered.skipped.size(), 1) << path.toStdString();
        EXPECT_TRUE(rendered.skipped[0].endsWith(QStringLiteral("（跳板机）：数据目录路径含特殊字符，不能经跳板机连接")));
        EXPECT_FALSE(rendered.text.contains(QStringLiteral("ProxyJump")));
        EXPECT_TRUE(rendered.text.contains(QStringLiteral("Host yendar-00000000-0000-4000-8000-0000000000f0")));
    }
    const auto fine = SSHConfig::render({jumped, second()}, QStringLiteral("/home/u/.local/share/Yendar"),
                                        QStringLiteral("~/.ssh/known_hosts"), prefix);
    EXPECT_TRUE(fine.skipped.isEmpty());
    EXPECT_TRUE(fine.text.contains(QStringLiteral("  ProxyJump j.example\n")));
    EXPECT_TRUE(fine.text.contains(QStringLiteral("  ProxyJump admin@[fe80::2%%eth0]:22\n")));
    const auto jump = sshReads(fine.text, QStringLiteral("yendar-00000000-0000-4000-8000-0000000000ab"));
    EXPECT_EQ(jump.value(QStringLiteral("proxyjump")), QStringLiteral("admin@[fe80::2%%eth0]:22"));
}

// Jump hosts of the user's own configuration are reached by the user's own ssh, which reads that
// configuration for them (a jump host's alias, key and known hosts as the user's ssh has them):
// a ProxyCommand whose words ssh and the shell read back as written, whatever the program's path
// holds. A stored jump host wins; the data folder plays no part in this line.
TEST(SSHConfigTest, TheUsersJumpHostsAreReachedByTheUsersOwnSsh)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = ProxyCommandKit::writeArgumentPrinter(dir);

    struct Case {
        QStringList chain;
        QStringList words; // after "-o BatchMode=yes -o LogLevel=ERROR"
    };
    const Case cases[] = {
        {{"bastion"}, {"-W", "[10.0.0.5]:2301", "--", "bastion"}},
        {{"ops@gw:2222"}, {"-l", "ops", "-p", "2222", "-W", "[10.0.0.5]:2301", "--", "gw"}},
        {{"ops@gw:2222", "admin@[fe80::2%eth0]:22", "bastion"},
         {"-J", "ops@gw:2222,admin@[fe80::2%eth0]:22", "-W", "[10.0.0.5]:2301", "--", "bastion"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain.join(u',').toStdString());
        SSHConfig::Block block{makeServer("{00000000-0000-4000-8000-0000000000C1}", QStringLiteral("10.0.0.5"), 2301,
                                          QStringLiteral("u")),
                               {}, program};
        for (const QString& hop : c.chain)
            block.userJumps.append(JumpHost::read(hop));
        // Not a path the shell takes literally: that matters only to a stored jump host.
        const auto rendered =
            SSHConfig::renderBlocks({block}, QStringLiteral("/home/a b/data"), QStringLiteral("~/.ssh/known_hosts"), prefix);
        EXPECT_TRUE(rendered.skipped.isEmpty());
        EXPECT_FALSE(rendered.text.contains(QStringLiteral("ProxyJump")));
        const QString command = sshReads(rendered.text, QStringLiteral("yendar-00000000-0000-4000-8000-0000000000c1"))
                                    .value(QStringLiteral("proxycommand"));
        ASSERT_FALSE(command.isEmpty()) << rendered.text.toStdString();
        ProxyCommandKit::expectQuietJump(
            ProxyCommandKit::run(command, QStringLiteral("10.0.0.5"), QStringLiteral("2301"), dir.path()), c.words, dir);

        // A stored jump host goes instead, as ProxyJump.
        block.server.proxyJump = QStringLiteral("me@j.example");
        const auto stored = SSHConfig::renderBlocks({block}, QStringLiteral("/home/u/data"), QStringLiteral("~/.ssh/known_hosts"), prefix);
        EXPECT_TRUE(stored.text.contains(QStringLiteral("  ProxyJump me@j.example\n")));
        EXPECT_FALSE(stored.text.contains(QStringLiteral("ProxyCommand")));
    }

    // A chain with a jump host that does not read gives no block at all, not a direct one.
    SSHConfig::Block bad{makeServer("{00000000-0000-4000-8000-0000000000C2}", QStringLiteral("10.0.0.5"), 22, QStringLiteral("u")),
                         {JumpHost::read(QStringLiteral("gw")), JumpHost::read(QStringLiteral("x y"))}, program};
    const auto refused = SSHConfig::renderBlocks({bad}, dataDir, QStringLiteral("~/.ssh/known_hosts"), prefix);
    EXPECT_EQ(refused.text, QString::fromUtf8(header));
    ASSERT_EQ(refused.skipped.size(), 1);
    EXPECT_TRUE(refused.skipped[0].startsWith(
        QStringLiteral("ssh 配置跳过 yendar-00000000-0000-4000-8000-0000000000c2（用户 ssh 配置里的跳板机）：")))
        << refused.skipped[0].toStdString();
    bad.userJumps = {JumpHost::read(QStringLiteral("gw"))};
    bad.userSsh = QStringLiteral("/usr/bin/ssh\n  ProxyCommand touch /tmp/owned");
    EXPECT_EQ(SSHConfig::renderBlocks({bad}, dataDir, QStringLiteral("~/.ssh/known_hosts"), prefix).text, QString::fromUtf8(header));
}

// Found by fuzzing: a line break in the data or control folder's path started a directive.
TEST(SSHConfigTest, ALineBreakInAFolderPathNeverStartsADirective)
{
    for (const QString& path : {QStringLiteral("/home/u/data\n  ProxyCommand touch /tmp/owned"), QStringLiteral("/home/u/d\r")}) {
        const auto rendered = SSHConfig::render({first()}, path, QStringLiteral("~/.ssh/known_hosts"), prefix);
        EXPECT_EQ(rendered.text, QString::fromUtf8(header));
        ASSERT_EQ(rendered.skipped.size(), 1);
        EXPECT_EQ(rendered.skipped[0], QStringLiteral("ssh 配置跳过 yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427：数据目录路径含换行，ssh 配置里写不了"));
    }
    const auto unshared = SSHConfig::render({first()}, dataDir, QStringLiteral("~/.ssh/known_hosts"),
                                            QStringLiteral("/run/user/1000\n  ProxyCommand x/yendar/0b885c8b-"));
    EXPECT_EQ(unshared.text, QString::fromUtf8(header) + QLatin1Char('\n') + block(firstHead, "  ControlPath none\n"));
}

TEST(SSHConfigTest, ArgumentVectors)
{
    Server s = first();
    const QString cfg = QStringLiteral("/d/ssh_config");
    const QStringList purge = SSHConfig::arguments(s, {QStringLiteral("purge"), QStringLiteral("24"), QStringLiteral("209715200")}, cfg);
    EXPECT_EQ(purge, (QStringList{"-F", cfg, "--", "yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427", "purge", "24", "209715200"}));
    EXPECT_EQ(SSHConfig::closeArguments(s, cfg),
              (QStringList{"-F", cfg, "-O", "exit", "--", "yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427"}));
}

TEST(SSHConfigTest, WriteSetsModeAndLogsSkippedServers)
{
    QTemporaryDir dir;
    const DataLayout layout(dir.filePath(QStringLiteral("data")), false, TestEnv::layout().controlDirectory());
    const QString path = layout.sshConfig();
    ASSERT_TRUE(Paths::ensure(layout.directory()));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    TestEnv::markLog();
    const Server bad = makeServer("{00000000-0000-4000-8000-0000000000EE}", QStringLiteral("bad host"), 22, QStringLiteral("u"));
    ASSERT_FALSE(SSHConfig::write({bad, first()}, layout));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Host yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("bad host")));
    EXPECT_TRUE(text.contains(QStringLiteral("  IdentityFile \"") + dir.filePath(QStringLiteral("data/id_ed25519\""))));
    if (const std::optional<QString> prefix = Paths::controlPathPrefix(layout)) {
        EXPECT_TRUE(prefix->startsWith(TestEnv::layout().controlDirectory() + QLatin1Char('/')));
        EXPECT_TRUE(text.contains(QStringLiteral("  ControlPath \"") + *prefix + QStringLiteral("%C\"\n")));
    }
    EXPECT_TRUE(TestEnv::logSinceMark().contains(
        QStringLiteral("ssh 配置跳过 yendar-00000000-0000-4000-8000-0000000000ee：地址不对：只能是 IP")));
}

TEST(SSHConfigTest, UnsharedRunsPutControlPathNoneBeforeTheCommand)
{
    const Server server = first();
    const QStringList words{QStringLiteral("put"), QStringLiteral("--"), QStringLiteral("x")};
    EXPECT_EQ(SSHOptions::unshared(SSHConfig::arguments(server, words, QStringLiteral("/c"))),
              (QStringList{QStringLiteral("-F"), QStringLiteral("/c"), QStringLiteral("-o"), QStringLiteral("ControlPath=none"),
                           QStringLiteral("--"), SSHConfig::hostAlias(server), QStringLiteral("put"), QStringLiteral("--"),
                           QStringLiteral("x")}));
}
