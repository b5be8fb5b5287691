// The receiver behind a real sshd, bound to a key with restrict,command="<receiver> <base>".
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"
#include "Transfer/ReceiverProtocol.h"

#include "fixtures/QtPrinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Drives the receiver through the real ssh client and checks both what comes back (output, exit
// code, ssh's own messages) and what is left on disk. SetUp makes a new key pair, installs the
// receiver and binds the public key to it; request() then sends protocol words with that key, and
// ReceiverProtocol's parsers judge the answer. Each test has its own server object and
// installation, so tests freely rewrite the authorized keys, the known hosts or the login script
// without putting them back.
class ReceiverSshd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the base folder and the key path below are taken from this server.
        SSHD_START_OR_SKIP(sshd);
        base = sshd.receiverBase();
        receiver = base + QStringLiteral("/yendar-receiver");
        programKey = sshd.directory() + QStringLiteral("/program_ed25519");
        // ssh-keygen writes two files: the private key at programKey, which ssh is given later,
        // and the public one beside it with .pub added, read next.
        const SshdServer::Result keygen = SshdServer::run(
            QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                    QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                                                    QStringLiteral("yendar@test"), QStringLiteral("-f"), programKey});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err.constData();
        QFile pub(programKey + QStringLiteral(".pub"));
        ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
        // The file ends in a newline. It has to go, as this text is embedded in longer lines and
        // the tests append their own line end.
        programPublicLine = pub.readAll().trimmed();

        // What install.sh lays out: the receiver in the base, images in base/shots.
        const QString error = sshd.installReceiver(TestEnv::sourceDir(), programPublicLine);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // The authorized_keys line for the program key, options first, then the key:
    // restrict,command="<base>/yendar-receiver <base>" ssh-ed25519 ... With it sshd runs the
    // receiver whatever command the client asks for. There is no newline at the end; the caller
    // adds it.
    QByteArray restrictedLine() const
    {
        return "restrict,command=\"" + QFile::encodeName(receiver) + ' ' + QFile::encodeName(base) + "\" "
               + programPublicLine;
    }

    // One receiver request with the program key, as the client sends it.
    SshdServer::Result request(const QStringList& words, const QByteArray& input = {},
                               const QStringList& extra = {}) const
    {
        // The words become one command string, blanks between them. An empty list gives an empty
        // string, which the forwarding checks use.
        return sshd.ssh(words.join(QLatin1Char(' ')), input, programKey, extra);
    }

    QByteArray shotFile(const QString& name) const { return sshd.receiverShot(name); }

    SshdServer sshd;
    QString base;
    QString receiver;
    QString programKey;
    QByteArray programPublicLine;
};

// The seed is fixed, so equal sizes give equal bytes. Only whole 4-byte words are filled: 4096
// gives 1024 words, while a size such as 4098 would leave the last two bytes zero. A size below 8
// would come back as 8 bytes, because the signature is put in whole.
QByteArray randomPng(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    bytes.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    return bytes;
}

} // namespace

TEST_F(ReceiverSshd, PingPutRemovePurge)
{
    SshdServer::Result r = request(ReceiverProtocol::pingCommand());
    ASSERT_EQ(r.exitCode, 0) << r.err.constData() << sshd.log().toStdString();
    const auto ping = ReceiverProtocol::parsePing(QString::fromUtf8(r.out));
    // Asserted, not expected, since the lines below dereference it.
    ASSERT_TRUE(ping.has_value()) << r.out.constData();
    EXPECT_EQ(ping->version, ReceiverProtocol::version);
    EXPECT_EQ(ping->dir, base + QStringLiteral("/shots"));
    EXPECT_EQ(ping->usedBytes, 0);
    EXPECT_GT(ping->freeBytes, 0);

    // 2 MB byte for byte.
    const QByteArray image = randomPng(2 * 1024 * 1024);
    const QString name = QStringLiteral("20261217-101010-1.png");
    // The size travels in the command, ahead of the image on standard input.
    r = request(ReceiverProtocol::putCommand(name, image.size()), image);
    EXPECT_EQ(ReceiverProtocol::parse(QString::fromUtf8(r.out)), ReceiverProtocol::Reply::ok({})) << r.err.constData();
    EXPECT_EQ(r.exitCode, 0);
    const QByteArray stored = shotFile(name);
    EXPECT_EQ(stored.size(), image.size());
    // Comparing digests keeps a failure message short, where comparing the arrays could print two
    // megabytes.
    EXPECT_EQ(QCryptographicHash::hash(stored, QCryptographicHash::Sha256),
              QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(base + QStringLiteral("/shots/") + name).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, sshd.uid());
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    r = request(ReceiverProtocol::pingCommand());
    EXPECT_EQ(ReceiverProtocol::parsePing(QString::fromUtf8(r.out))->usedBytes, image.size());

    // A refusal travels back as err with its code.
    r = request(ReceiverProtocol::putCommand(QStringLiteral("20261217-101010-2.png"), 100), QByteArray(100, 'x'));
    // The announced size matches the 100 bytes sent, so it is the content that is refused, not the
    // length.
    EXPECT_EQ(ReceiverProtocol::parse(QString::fromUtf8(r.out)), ReceiverProtocol::Reply::err(QStringLiteral("bad-magic")));

    r = request(ReceiverProtocol::removeCommand(name));
    EXPECT_EQ(ReceiverProtocol::parse(QString::fromUtf8(r.out)), ReceiverProtocol::Reply::ok({}));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/shots/") + name));

    // Purge: one shot two days old goes, the fresh one stays.
    const QByteArray small = randomPng(4096);
    for (const char* shot : {"20261215-080000-1.png", "20261217-090000-2.png"}) {
        r = request(ReceiverProtocol::putCommand(QString::fromLatin1(shot), small.size()), small);
        ASSERT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    }
    // 48 * 3600 = 172800 seconds back, twice the 24 hours given to the purge. Both shots were
    // stored just now, so the modification time has to be set by hand.
    const time_t old = time(nullptr) - 48 * 3600;
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(QFile::encodeName(base + QStringLiteral("/shots/20261215-080000-1.png")).constData(), &times), 0);
    r = request(ReceiverProtocol::purgeCommand(24, 200000000));
    // One file gone and its 4096 bytes freed. The outer parentheses keep the comma in the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(ReceiverProtocol::parsePurge(QString::fromUtf8(r.out)), (ReceiverProtocol::Purged{1, 4096}))
        << r.out.constData();
    // Hidden files are listed too, so a leftover dot file from any put above, the refused one
    // included, would show here.
    EXPECT_EQ(QDir(base + QStringLiteral("/shots")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("20261217-090000-2.png")});
}

TEST_F(ReceiverSshd, KeyCannotOpenAShellAPtyOrAForward)
{
    const QByteArray marker = ReceiverProtocol::shellLeakMarker().toUtf8();
    // The restriction test.
    SshdServer::Result r = request(ReceiverProtocol::restrictionTestCommand(), ReceiverProtocol::restrictionTestInput());
    EXPECT_EQ(r.out, "err bad-request\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(ReceiverProtocol::isRestricted(QString::fromUtf8(r.out), r.exitCode));

    // No command at all (a login shell) is refused too.
    r = sshd.ssh(QString(), ReceiverProtocol::restrictionTestInput(), programKey);
    // The same input is sent as before: a login shell would read it as commands and its output
    // would differ from this line.
    EXPECT_EQ(r.out, "err bad-request\n");
    EXPECT_EQ(r.exitCode, 2);

    // A forced pseudo-terminal is refused.
    r = request(ReceiverProtocol::restrictionTestCommand(), ReceiverProtocol::restrictionTestInput(),
                {QStringLiteral("-tt")});
    // ssh only warns when a terminal is refused and carries on without one, so the check reads its
    // messages, not the exit code.
    EXPECT_TRUE(r.err.contains("PTY allocation request failed")) << r.err.constData();
    EXPECT_FALSE(r.out.contains(marker));

    // Port forwarding, local (stdio) and remote.
    r = request({}, {}, {QStringLiteral("-W"), QStringLiteral("127.0.0.1:%1").arg(sshd.port())});
    // 255 is ssh's own failure code. The target is the sshd itself, so a forward that worked would
    // print its "SSH-" banner.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains("administratively prohibited")) << r.err.constData();
    EXPECT_FALSE(r.out.startsWith("SSH-")) << r.out.constData();
    // Without ExitOnForwardFailure ssh would only warn, and with -N stay connected. Port 0 lets
    // the server choose, so a port in use cannot be the cause of the refusal.
    r = request({}, {},
                {QStringLiteral("-N"), QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"), QStringLiteral("-R"),
                 QStringLiteral("0:127.0.0.1:%1").arg(sshd.port())});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains("remote port forwarding failed")) << r.err.constData();

    // The same test notices a key line without the binding.
    ASSERT_TRUE(sshd.writeAuthorizedKeys(programPublicLine + '\n'));
    r = request(ReceiverProtocol::restrictionTestCommand(), ReceiverProtocol::restrictionTestInput());
    EXPECT_TRUE(r.out.contains(marker)) << r.out.constData();
    EXPECT_FALSE(ReceiverProtocol::isRestricted(QString::fromUtf8(r.out), r.exitCode));
}

TEST_F(ReceiverSshd, GreetingLoginScriptDoesNotHideTheReply)
{
    // bash run by sshd reads ~/.bashrc even for a command; a chatty one prints first.
    QFile bashrc(sshd.home() + QStringLiteral("/.bashrc"));
    ASSERT_TRUE(bashrc.open(QIODevice::WriteOnly));
    bashrc.write("echo 'Welcome to the test host'\n");
    bashrc.close();
    SshdServer::Result r = request(ReceiverProtocol::pingCommand());
    const QString out = QString::fromUtf8(r.out);
    // Whether bash does this depends on how it was built. Without the greeting in front there is
    // nothing to test.
    if (!out.startsWith(QLatin1String("Welcome")))
        GTEST_SKIP() << "this bash does not read ~/.bashrc for sshd commands";
    const auto ping = ReceiverProtocol::parsePing(out);
    ASSERT_TRUE(ping.has_value()) << r.out.constData();
    EXPECT_EQ(ping->dir, base + QStringLiteral("/shots"));
    r = request(ReceiverProtocol::restrictionTestCommand(), ReceiverProtocol::restrictionTestInput());
    // The output is now the greeting followed by the refusal, so comparing the whole text with the
    // err line would fail here.
    EXPECT_TRUE(ReceiverProtocol::isRestricted(QString::fromUtf8(r.out), r.exitCode)) << r.out.constData();
}

TEST_F(ReceiverSshd, TransportMessagesFromRealSsh)
{
    // Revoked: the key line is gone.
    ASSERT_TRUE(sshd.writeAuthorizedKeys(sshd.ownPublicLine().toUtf8() + '\n'));
    SshdServer::Result r = request(ReceiverProtocol::pingCommand());
    // The login fails before the receiver runs, so there is neither ok nor err to parse, and the
    // cause has to come from ssh's messages and exit code.
    ASSERT_EQ(ReceiverProtocol::parse(QString::fromUtf8(r.out)).kind, ReceiverProtocol::Reply::Kind::other);
    EXPECT_EQ(ReceiverProtocol::transportFailure(r.timedOut, QString::fromUtf8(r.err), r.exitCode),
              ReceiverFailure::of(ReceiverFailure::Kind::keyRefused, ReceiverProtocol::keyRejectedMessage()))
        << r.err.constData();

    // Another server answering at this address: the host key does not match.
    SshdServer other;
    SSHD_START_OR_SKIP(other);
    QFile hosts(sshd.knownHostsFile());
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first server's port paired with the second one's host key. The brackets are how
    // known_hosts writes a host with a port of its own.
    hosts.write(QStringLiteral("[127.0.0.1]:%1 %2\n").arg(sshd.port()).arg(other.hostKeyLine()).toUtf8());
    hosts.close();
    // The key is accepted again, so the failure below can come only from the host key.
    ASSERT_TRUE(sshd.writeAuthorizedKeys(restrictedLine() + '\n'));
    r = request(ReceiverProtocol::pingCommand());
    EXPECT_EQ(ReceiverProtocol::transportFailure(r.timedOut, QString::fromUtf8(r.err), r.exitCode),
              ReceiverFailure::of(ReceiverFailure::Kind::hostKey, ReceiverProtocol::hostKeyChangedMessage()))
        << r.err.constData();
}
