// The client's mapping of runs to results, with a scripted stand-in for ssh.
#include "Transfer/ReceiverClient.h"

#include "fixtures/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>


namespace {

using Failure = ReceiverClient::Failure;
using Kind = ReceiverFailure::Kind;

Failure other(const QString& message)
{
    return Failure::of(Kind::other, message);
}

// Each call of client() rewrites the one script in dir_, so arguments() and input() tell of the
// latest run only. The script writes both files itself, which is what lets a test prove that no
// process was started.
class ReceiverClientTest : public ::testing::Test {
protected:
    // A fake ssh that records its arguments and input, then says what it is told.
    ReceiverClient client(const QByteArray& out, const QByteArray& err = {}, int status = 0, const QByteArray& extra = {})
    {
        const QString path = dir_.filePath(QStringLiteral("ssh"));
        QFile file(path);
        // Truncate matters because the tests call client() repeatedly: a shorter script must not
        // keep the tail of a longer one.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The out and err texts become printf formats inside single quotes, so "\\n" in a test
        // reaches the shell as \n and printf turns it into a line break. A quote or percent sign
        // in them would change the script. The extra command runs after the input is read and
        // before any output, so "sleep 5" holds back the whole answer.
        file.write("#!/bin/sh\nd='" + QFile::encodeName(dir_.path()) + "'\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                   "cat > \"$d/stdin\"\n" + extra + "\n"
                   "printf '" + out + "'\nprintf '" + err + "' >&2\nexit " + QByteArray::number(status) + "\n");
        // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Without this, arguments() would show an earlier run when the new client starts nothing.
        // The stdin file is not removed, so input() has meaning only after a run.
        QFile::remove(dir_.filePath(QStringLiteral("args")));
        // The space in the config path shows that it travels as one argument; the fake never opens
        // the file.
        return ReceiverClient(QStringLiteral("/data dir/ssh_config"), ChildProcess(path));
    }

    // One argument per line, so empty arguments are dropped and one holding a line break would
    // come out as two. An empty list also stands for "the script never ran".
    QStringList arguments() const
    {
        QFile file(dir_.filePath(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QByteArray input() const
    {
        QFile file(dir_.filePath(QStringLiteral("stdin")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static Server server()
    {
        Server s;
        s.id = QUuid::fromString(QLatin1String("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}"));
        s.host = QStringLiteral("203.0.113.7");
        s.user = QStringLiteral("u");
        return s;
    }

    QTemporaryDir dir_;
};

// The host argument expected after "--": the id from server() in lower case and without braces.
// Neither the address nor the user of the server shows up in the expected arguments.
const QString alias = QStringLiteral("yendar-1b4e28ba-2fa1-11d2-883f-0016d3cca427");

} // namespace

TEST_F(ReceiverClientTest, RequestsAndTheirArguments)
{
    // The reply is preceded by an empty line, which must be skipped.
    auto ping = client("\\nok 1 /home/u/yendar/shots 1024 999999\\n").ping(server(), 5);
    ASSERT_TRUE(ping.ok());
    EXPECT_EQ(*ping.value, (ReceiverProtocol::Ping{1, QStringLiteral("/home/u/yendar/shots"), 1024, 999999}));
    EXPECT_EQ(arguments(), (QStringList{"-F", "/data dir/ssh_config", "--", alias, "ping"}));

    // With ControlMaster=yes this ssh is itself the master of the connection, and
    // ControlPersist=no keeps it from lingering in the background afterwards.
    client("ok 1 /x 1 2\\n").ping(server(), 5, {}, ReceiverClient::Connection::own);
    EXPECT_EQ(arguments(), (QStringList{"-F", "/data dir/ssh_config", "-o", "ControlMaster=yes", "-o",
                                        "ControlPersist=no", "--", alias, "ping"}));

    // The length is given explicitly: 8 signature bytes and 5 of " rest" make the 13 that must
    // appear as put's last argument. The line breaks and the non-text byte show that input is
    // passed on unchanged.
    const QByteArray image("\x89PNG\r\n\x1a\n rest", 13);
    // put() and remove() return the failure itself, so false means success here.
    EXPECT_FALSE(client("ok\\n").put(server(), QStringLiteral("20261217-101010-1.png"), image, 5));
    EXPECT_EQ(arguments(), (QStringList{"-F", "/data dir/ssh_config", "--", alias, "put", "20261217-101010-1.png", "13"}));
    EXPECT_EQ(input(), image);

    EXPECT_FALSE(client("ok gone\\n").remove(server(), QStringLiteral("20261217-101010-1.png"), 5));
    // mid(4) drops "-F", the config path, "--" and the alias, leaving the remote command.
    EXPECT_EQ(arguments().mid(4), (QStringList{"rm", "20261217-101010-1.png"}));

    auto purged = client("ok 3 4096\\n").purge(server(), 24, 209715200, 5);
    ASSERT_TRUE(purged.ok());
    EXPECT_EQ(*purged.value, (ReceiverProtocol::Purged{3, 4096}));
    EXPECT_EQ(arguments().mid(4), (QStringList{"purge", "24", "209715200"}));
}

TEST_F(ReceiverClientTest, RestrictionTestUsesItsOwnConnection)
{
    // Passing takes all three: the bad-request reply, exit status 2 and no trace of the echoed
    // marker. ControlPath=none keeps ssh off a shared connection, so the check logs in anew.
    EXPECT_TRUE(client("err bad-request\\n", {}, 2).verifyRestricted(server(), 5));
    EXPECT_EQ(arguments(), (QStringList{"-F", "/data dir/ssh_config", "-o", "ControlPath=none", "--", alias, "bash"}));
    EXPECT_EQ(input(), QByteArray("echo YENDAR-SHELL-LEAK\n"));
    EXPECT_FALSE(client("err bad-request\\n", {}, 1).verifyRestricted(server(), 5));
    EXPECT_FALSE(client("YENDAR-SHELL-LEAK\\nerr bad-request\\n", {}, 2).verifyRestricted(server(), 5));
    // No answer by the deadline counts as not restricted.
    EXPECT_FALSE(client("", {}, 2, "sleep 5").verifyRestricted(server(), 0.2));
}

TEST_F(ReceiverClientTest, FailuresCarryMessageAndCode)
{
    struct Case {
        QByteArray out;
        QByteArray err;
        int status;
        Failure expected;
    };
    const Failure malformed = other(QStringLiteral("服务器端回应格式不对"));
    // Rows one and two break the ping format: a path without a leading slash, then a missing
    // number. For "err quota and more" only the first word is the code. "OK" in capitals is no
    // reply, so ssh's own complaint decides that row.
    const Case pings[] = {
        {"ok 1 relative 1 2\\n", {}, 0, malformed},
        {"ok 1 /x 5\\n", {}, 0, malformed},
        {"err quota and more\\n", {}, 1, Failure::receiver(QStringLiteral("quota"), QStringLiteral("服务器端目录满了"))},
        {"err\\n", {}, 1, Failure::receiver(QStringLiteral("unknown"), QStringLiteral("服务器端返回 unknown"))},
        {"OK 1 /x 1 2\\n", "Permission denied (publickey).\\n", 255,
         Failure::of(Kind::keyRefused, QStringLiteral("服务器不认这把钥匙了（被吊销？），请重新连接"))},
        {{}, "Host key verification failed.\\n", 255, Failure::of(Kind::hostKey, QStringLiteral("服务器指纹变了，为安全起见已拒绝连接"))},
        {{}, {}, 255, other(QStringLiteral("ssh 退出码 255"))},
        {{}, {}, 0, other(QStringLiteral("服务器端没有按预期回应"))},
    };
    for (const Case& c : pings) {
        const auto ping = client(c.out, c.err, c.status).ping(server(), 5);
        // An ASSERT, because the next line dereferences the failure.
        ASSERT_FALSE(ping.ok()) << c.out.constData();
        EXPECT_EQ(*ping.failure, c.expected) << c.out.constData();
    }
    // The receiver's answer wins over ssh's exit status and complaints.
    EXPECT_FALSE(client("ok\\n", "Permission denied\\n", 255).put(server(), QStringLiteral("20261217-101010-1.png"), "x", 5));

    // A purge reply must hold exactly two numbers: one is too few, and a third word spoils it too.
    EXPECT_EQ(client("ok 3\\n").purge(server(), 24, 1, 5).failure, malformed);
    EXPECT_EQ(client("ok 3 4096 x\\n").purge(server(), 24, 1, 5).failure, malformed);

    // The script is still in its sleep at 0.3 s, before either printf, so the deadline alone
    // decides the result.
    const auto timedOut = client("", "Permission denied\\n", 0, "sleep 5").put(server(), QStringLiteral("20261217-101010-1.png"), "x", 0.3);
    EXPECT_EQ(timedOut, Failure::of(Kind::timeOut, QStringLiteral("连接超时")));

    // Endless output is no answer, even though the run ends at the deadline.
    const ReceiverClient flood = client("", {}, 0, "exec yes garbage");
    // exec puts yes in place of the shell, so the child that gets stopped is the one that writes.
    // The expected failure is the missing answer, not the time-out.
    EXPECT_EQ(flood.put(server(), QStringLiteral("20261217-101010-1.png"), "x", 1),
              other(QStringLiteral("服务器端没有按预期回应")));
    EXPECT_EQ(flood.ping(server(), 1).failure, other(QStringLiteral("服务器端没有按预期回应")));

    // Nothing was ever written under this name, so the start itself fails. Only the beginning of
    // the message is compared.
    const auto missing = ReceiverClient(QStringLiteral("/c"), ChildProcess(dir_.filePath(QStringLiteral("none")))).ping(server(), 1);
    ASSERT_TRUE(missing.failure);
    EXPECT_TRUE(missing.failure->message.startsWith(QStringLiteral("无法启动 "))) << missing.failure->message.toStdString();
}

// A request whose token was cancelled before it began ran no ssh: it says so instead of
// reporting an exit status of a child that never was.
TEST_F(ReceiverClientTest, CancelledRequestSaysSo)
{
    CancelToken cancelled;
    cancelled.cancel();
    // client() has just deleted the args file, so the empty list checked below proves that neither
    // request ran the script.
    ReceiverClient c = client("ok\\n");
    const Failure expected = other(QStringLiteral("已取消"));
    EXPECT_EQ(c.put(server(), QStringLiteral("20261217-101010-1.png"), "x", 5, cancelled), expected);
    EXPECT_EQ(c.ping(server(), 5, cancelled).failure, expected);
    EXPECT_TRUE(arguments().isEmpty());
    // Cancelled while it ran: the same.
    CancelToken later;
    // The lambda borrows the token and the fixture by reference; get() below waits for it, so both
    // outlive the thread. Until then the test must leave dir_ alone, since client() writes the
    // script from that thread.
    auto put = std::async(std::launch::async, [&] {
        return client("", {}, 0, "sleep 5").put(server(), QStringLiteral("20261217-101010-1.png"), "x", 30, later);
    });
    // Gives the thread time to start the script, so that the cancel hits a running child. The 5 s
    // sleep and the 30 s limit are both far off by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    later.cancel();
    EXPECT_EQ(put.get(), expected);
}

TEST_F(ReceiverClientTest, BadNameNeverReachesSsh)
{
    // In turn: a path that climbs out of the directory, a trailing line break, a wrong extension
    // and a final number of 0.
    for (const char* name : {"../x.png", "20261217-101010-1.png\n", "shot.gif", "20261217-101010-0.png"}) {
        ReceiverClient c = client("ok\\n");
        // The client's own refusal has the same form as a bad-name answer from the receiver, so
        // callers handle both alike.
        const Failure expected = Failure::receiver(QStringLiteral("bad-name"), QStringLiteral("文件名不合规"));
        EXPECT_EQ(c.put(server(), QString::fromUtf8(name), "x", 5), expected) << name;
        EXPECT_EQ(c.remove(server(), QString::fromUtf8(name), 5), expected) << name;
        EXPECT_TRUE(arguments().isEmpty()) << name;
    }
}

TEST_F(ReceiverClientTest, RemotePath)
{
    Server s = server();
    // Without the absolute directory in the setup there is no path to give; once it is set,
    // "/shots/" and the name are appended.
    EXPECT_FALSE(ReceiverClient::remotePath(s, QStringLiteral("20261217-101010-1.png")));
    s.setup.remoteDirAbsolute = QStringLiteral("/home/u/yendar");
    EXPECT_EQ(ReceiverClient::remotePath(s, QStringLiteral("20261217-101010-1.png")),
              QStringLiteral("/home/u/yendar/shots/20261217-101010-1.png"));
}
