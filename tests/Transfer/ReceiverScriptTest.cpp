// The receiver program run locally in bash: the server-side security boundary.
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
const QByteArray jpegMagic("\xff\xd8\xff\xe0\x00\x10JFIF", 10);

QString receiverPath()
{
    return TestEnv::sourceDir() + QStringLiteral("/resources/yendar-receiver");
}

QByteArray image(const QByteArray& magic, int size, char fill = 'x')
{
    QByteArray bytes = magic;
    bytes.append(QByteArray(size - magic.size(), fill));
    return bytes;
}

struct Reply {
    std::string out; // std::string: readable in test failures
    int status;
    QByteArray word(int i) const { return QByteArray::fromStdString(out).trimmed().split(' ').value(i); }
};

class ReceiverScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.filePath(QStringLiteral("home/yendar"));
        shots = base + QStringLiteral("/shots");
        ASSERT_TRUE(QDir().mkpath(shots));
    }

    // Runs the receiver as the forced command does: the base as its argument, the client's
    // command line in SSH_ORIGINAL_COMMAND (absent when `command` is null).
    Reply run(const char* command, const QByteArray& input = {}, const QString& baseArgument = {}) const
    {
        QStringList env{QStringLiteral("HOME=") + tmp.filePath(QStringLiteral("home"))};
        QStringList arguments;
        if (command != nullptr)
            env += QStringLiteral("SSH_ORIGINAL_COMMAND=") + QString::fromUtf8(command);
        else // the test process itself may run under ssh
            arguments << QStringLiteral("-u") << QStringLiteral("SSH_ORIGINAL_COMMAND");
        arguments << QStringLiteral("/bin/bash") << receiverPath() << (baseArgument.isNull() ? base : baseArgument);
        const SshdServer::Result r = SshdServer::run(QStringLiteral("/usr/bin/env"), arguments, input, TestEnv::neverMs, env);
        return {r.out.toStdString(), r.exitCode};
    }

    QStringList shotsEntries() const
    {
        return QDir(shots).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
    }

    // The shots folder's entries, hidden ones included, in name order.
    std::string listing() const { return shotsEntries().join(QLatin1Char(' ')).toStdString(); }

    void writeFile(const QString& path, const QByteArray& bytes, qint64 ageSeconds = 0) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        if (ageSeconds > 0) {
            const time_t when = time(nullptr) - ageSeconds;
            utimbuf times{when, when};
            ::utime(QFile::encodeName(path).constData(), &times);
        }
    }

    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir tmp;
    QString base;
    QString shots;
};

} // namespace

TEST_F(ReceiverScript, PassesBashSyntaxCheckAndShellcheck)
{
    const SshdServer::Result syntax = SshdServer::run(QStringLiteral("/bin/bash"), {QStringLiteral("-n"), receiverPath()});
    EXPECT_EQ(syntax.exitCode, 0) << syntax.err.constData();
    if (QFileInfo::exists(QStringLiteral("/usr/bin/shellcheck"))) {
        const SshdServer::Result lint = SshdServer::run(QStringLiteral("/usr/bin/shellcheck"), {receiverPath()});
        EXPECT_EQ(lint.exitCode, 0) << lint.out.constData();
    }
    // It travels inside install.sh's here-document: the end word and placeholders must not occur.
    const QByteArray text = readFile(receiverPath());
    EXPECT_FALSE(text.contains("YENDAR_RECEIVER_EOF"));
    EXPECT_FALSE(text.contains("__YENDAR_"));
}

TEST_F(ReceiverScript, CommandTable)
{
    struct Case {
        const char* command; // nullptr: no SSH_ORIGINAL_COMMAND at all (a shell was asked for)
        const char* reply;
        int status;
    };
    const Case cases[] = {
        // Anything but the four commands, shells first.
        {nullptr, "err bad-request", 2},
        {"", "err bad-request", 2},
        {"   ", "err bad-request", 2},
        {"bash", "err bad-request", 2},
        {"bash -i", "err bad-request", 2},
        {"sh -c 'echo YENDAR-SHELL-LEAK'", "err bad-request", 2},
        {"/bin/bash", "err bad-request", 2},
        {"scp -t .", "err bad-request", 2},
        {"internal-sftp", "err bad-request", 2},
        {"PING", "err bad-request", 2},
        {"ping;bash", "err bad-request", 2},
        {"ping\nbash", "err bad-request", 2},
        {"ping\tx", "err bad-request", 2},
        {"ping x", "err bad-request", 2},
        {"put \xe6\x88\xaa\xe5\x9b\xbe.png 10", "err bad-request", 2},
        // Longer than any command of ours, even if blanks only.
        {"ping                                                                                                    "
         "                                                                                                    "
         "                                                                       ",
         "err bad-request", 2},
        {"serve x", "err bad-request", 2},
        {"SERVE", "err bad-request", 2},
        {"put", "err bad-request", 2},
        {"put 20261217-101010-1.png", "err bad-request", 2},
        {"put 20261217-101010-1.png 10 x", "err bad-request", 2},
        {"rm", "err bad-request", 2},
        {"rm a b", "err bad-request", 2},
        {"purge", "err bad-request", 2},
        {"purge 24", "err bad-request", 2},
        {"purge x 100", "err bad-request", 2},
        {"purge 24 -1", "err bad-request", 2},
        {"purge 024 100", "err bad-request", 2},
        {"purge 24 1000000000000000000000", "err bad-request", 2},
        // Hostile names, for put and rm alike.
        {"put ../20261217-101010-1.png 10", "err bad-name", 1},
        {"put 20261217-101010-0.png 10", "err bad-name", 1},
        {"put 20261217-101010-0000.png 10", "err bad-name", 1},
        {"put 20261217-101010-12345.png 10", "err bad-name", 1},
        {"put 20261217-101010-1.jpeg 10", "err bad-name", 1},
        {"put 20261217-101010-1.PNG 10", "err bad-name", 1},
        {"put 2026121-101010-1.png 10", "err bad-name", 1},
        {"put .20261217-101010-1.png 10", "err bad-name", 1},
        {"put 20261217-101010-1.png.sh 10", "err bad-name", 1},
        {"put /etc/passwd 10", "err bad-name", 1},
        {"put shots/20261217-101010-1.png 10", "err bad-name", 1},
        {"put $(touch${IFS}pwned).png 10", "err bad-name", 1},
        {"rm ../../.ssh/authorized_keys", "err bad-name", 1},
        {"rm *", "err bad-name", 1},
        {"rm 20261217-101010-0.jpg", "err bad-name", 1},
        // Sizes: digits only, no leading zero, under the cap.
        {"put 20261217-101010-1.png 0", "err bad-size", 1},
        {"put 20261217-101010-1.png -5", "err bad-size", 1},
        {"put 20261217-101010-1.png +5", "err bad-size", 1},
        {"put 20261217-101010-1.png 010", "err bad-size", 1},
        {"put 20261217-101010-1.png 0x10", "err bad-size", 1},
        {"put 20261217-101010-1.png 1e3", "err bad-size", 1},
        {"put 20261217-101010-1.png 9999999999", "err bad-size", 1},
        {"put 20261217-101010-1.png 99999999999999999999999", "err bad-size", 1},
        {"put 20261217-101010-1.png 67108865", "err too-big", 1},
        {"put 20261217-101010-1.png 67108864", "err short-read", 1},
        // The good ones, on an empty folder.
        {"ping", nullptr, 0},
        {"rm 20261217-101010-1.png", "ok", 0},
        {"rm 20261217-101010-0007.jpg", "ok", 0},
        {"purge 24 200000000", "ok 0 0", 0},
        {"  purge   24  200000000 ", "ok 0 0", 0},
        {"serve", "ok serve", 0},
    };
    for (const Case& c : cases) {
        const Reply r = run(c.command);
        const QByteArray what = c.command == nullptr ? QByteArray("<no command>") : QByteArray(c.command);
        if (c.reply != nullptr)
            EXPECT_EQ(r.out, std::string(c.reply) + '\n') << what.constData();
        else
            EXPECT_EQ(r.out, "ok 1 " + shots.toStdString() + " 0 " + r.word(4).toStdString() + '\n');
        EXPECT_EQ(r.status, c.status) << what.constData();
    }
    // Nothing that came in the command line was ever run, and nothing was left behind.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("home/pwned"))));
    EXPECT_EQ(listing(), "");
}

TEST_F(ReceiverScript, RestrictionTestIsRefusedWithoutReadingTheShellLine)
{
    const Reply r = run("bash", "echo YENDAR-SHELL-LEAK\n");
    EXPECT_EQ(r.out, "err bad-request\n");
    EXPECT_EQ(r.status, 2);
    // Even where the folder is missing: the refusal does not depend on the install.
    QDir(shots).removeRecursively();
    EXPECT_EQ(run("bash", "echo YENDAR-SHELL-LEAK\n").status, 2);
}

TEST_F(ReceiverScript, PutStoresExactBytesAndReplaces)
{
    const QByteArray png = image(pngMagic, 300000, '\0');
    Reply r = run("put 20261217-101010-1.png 300000", png);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-1.png")), png);
    EXPECT_EQ(QFileInfo(shots + QStringLiteral("/20261217-101010-1.png")).permissions() & 0x0777, 0x0600);

    // Bytes after the announced size are not stored.
    const QByteArray jpeg = image(jpegMagic, 5000, 'j');
    r = run("put 20261217-101011-2.jpg 5000", jpeg + "trailing");
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101011-2.jpg")), jpeg);

    // An updated shot replaces the earlier file.
    const QByteArray second = image(pngMagic, 1000, 'y');
    EXPECT_EQ(run("put 20261217-101010-1.png 1000", second).out, "ok\n");
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-1.png")), second);

    EXPECT_EQ(listing(), "20261217-101010-1.png 20261217-101011-2.jpg");
    r = run("ping");
    EXPECT_EQ(r.word(3), "6000") << r.out;
}

// The copy stops near the count by a file size limit counted in KiB: counts at and around its
// steps, and inputs longer than the count by a little or by far more than a step.
TEST_F(ReceiverScript, PutStoresExactlyTheCountWhateverFollows)
{
    const struct {
        int count;
        int sent;
    } cases[] = {
        {8, 8}, {1023, 1023}, {1024, 1024}, {1025, 1025}, {2048, 2048}, {131072, 131072}, {131073, 131073},
        {2048, 2049}, {2048, 3072}, {2048, 3073}, {1000, 100000}, {300000, 300001},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QByteArray bytes = image(pngMagic, c.sent, 'z');
        const QString name = QStringLiteral("20261217-101010-%1.png").arg(++n);
        const Reply r = run(QStringLiteral("put %1 %2").arg(name).arg(c.count).toUtf8().constData(), bytes);
        EXPECT_EQ(r.out, "ok\n") << c.count << " of " << c.sent;
        EXPECT_EQ(readFile(shots + u'/' + name), bytes.left(c.count)) << c.count << " of " << c.sent;
        QFile::remove(shots + u'/' + name);
    }
    EXPECT_EQ(listing(), "");
}

TEST_F(ReceiverScript, ShortReadAndBadMagicLeaveNothing)
{
    struct Case {
        const char* command;
        QByteArray input;
        const char* reply;
    };
    const Case cases[] = {
        {"put 20261217-101010-1.png 5000", image(pngMagic, 4999), "err short-read\n"},
        {"put 20261217-101010-1.png 5000", QByteArray(), "err short-read\n"},
        {"put 20261217-101010-1.png 5000", image("GIF89a", 5000), "err bad-magic\n"},
        {"put 20261217-101010-1.png 5000", image("#!/bin/sh\n", 5000), "err bad-magic\n"},
        {"put 20261217-101010-1.jpg 4", QByteArray("\xff\xd8\xff", 3) + '\0', "ok\n"},
        {"put 20261217-101010-2.png 7", pngMagic.left(7), "err bad-magic\n"},
    };
    for (const Case& c : cases) {
        const Reply r = run(c.command, c.input);
        EXPECT_EQ(r.out, c.reply) << c.command;
        EXPECT_EQ(r.status, std::string(c.reply) == "ok\n" ? 0 : 1) << c.command;
    }
    EXPECT_EQ(listing(), "20261217-101010-1.jpg");

    // A failed update keeps the stored shot as it was.
    const QByteArray stored = image(pngMagic, 100);
    ASSERT_EQ(run("put 20261217-101010-3.png 100", stored).out, "ok\n");
    EXPECT_EQ(run("put 20261217-101010-3.png 200", image(pngMagic, 150)).out, "err short-read\n");
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-3.png")), stored);
    EXPECT_EQ(shotsEntries().size(), 2);
}

// A put counts its bytes from /proc; a server without /proc counts with wc instead, and the
// checks hold the same. Needs a private mount namespace (root).
TEST_F(ReceiverScript, PutCountsBytesWithoutProc)
{
    auto runWithoutProc = [&](const char* command, const QByteArray& input) {
        const SshdServer::Result r = SshdServer::run(
            QStringLiteral("/usr/bin/unshare"),
            {QStringLiteral("-m"), QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs none /proc || exit 99; exec /bin/bash \"$0\" \"$1\""), receiverPath(), base},
            input, 20000, {QStringLiteral("SSH_ORIGINAL_COMMAND=") + QString::fromUtf8(command)});
        return Reply{r.out.toStdString(), r.exitCode};
    };
    const QByteArray png = image(pngMagic, 70000);
    Reply r = runWithoutProc("put 20261217-101010-1.png 70000", png);
    if (r.status == 99 || (r.status != 0 && r.out.empty()))
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-1.png")), png);
    r = runWithoutProc("put 20261217-101010-2.png 70000", png.left(69999));
    EXPECT_EQ(r.out, "err short-read\n");
    EXPECT_EQ(listing(), "20261217-101010-1.png");
}

TEST_F(ReceiverScript, ConnectionTornDownMidTransferLeavesNothing)
{
    // A session's processes hung up together, while the image is still arriving.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), QStringLiteral("put 20261217-101010-1.png 5000"));
    process.setProcessEnvironment(env);
    // The receiver leads its own session and process group, as under sshd.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral("/bin/bash"), {receiverPath(), base});
    ASSERT_TRUE(process.waitForStarted());
    process.write(image(pngMagic, 100));
    process.waitForBytesWritten();
    for (int i = 0; i < 200 && listing().empty(); ++i)
        QThread::msleep(10);
    ASSERT_NE(listing(), "") << "the temporary file never appeared";
    // Hang-up, and the connection's pipe closes.
    ::kill(-pid_t(process.processId()), SIGHUP);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(TestEnv::neverMs));
    EXPECT_EQ(listing(), "");
}

namespace {

QByteArray putRequest(const QString& name, const QByteArray& bytes, qsizetype announced = -1)
{
    return QStringLiteral("put %1 %2\n").arg(name).arg(announced < 0 ? bytes.size() : announced).toUtf8() + bytes;
}

} // namespace

// A serve takes put after put from one input: each stored exactly, none eating the next
// request's bytes, a taken name replaced; the input's end ends it.
TEST_F(ReceiverScript, ServeStoresPutAfterPut)
{
    const QByteArray first = image(pngMagic, 300000, '\0');
    const QByteArray second = image(jpegMagic, 8193, 'j');
    const QByteArray third = image(pngMagic, 1, 'x').left(8);
    const QByteArray again = image(pngMagic, 5000, 'y');
    const Reply r = run("serve", putRequest(QStringLiteral("20261217-101010-1.png"), first)
                                     + putRequest(QStringLiteral("20261217-101011-2.jpg"), second)
                                     + putRequest(QStringLiteral("20261217-101012-3.png"), third)
                                     + putRequest(QStringLiteral("20261217-101010-1.png"), again));
    EXPECT_EQ(r.out, "ok serve\nok\nok\nok\nok\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-1.png")), again);
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101011-2.jpg")), second);
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101012-3.png")), third);
    EXPECT_EQ(listing(), "20261217-101010-1.png 20261217-101011-2.jpg 20261217-101012-3.png");
}

// Only puts are served, and any refusal ends the serve: what follows is never read as a
// request, and a refused put leaves nothing.
TEST_F(ReceiverScript, ServeEndsAtTheFirstRefusal)
{
    const QByteArray good = image(pngMagic, 2000);
    const QByteArray later = putRequest(QStringLiteral("20261217-101019-9.png"), good);
    const struct {
        QByteArray request;
        const char* reply;
        int status;
        bool more = true; // another put follows
    } cases[] = {
        {putRequest(QStringLiteral("../20261217-101010-2.png"), good), "err bad-name", 1},
        {putRequest(QStringLiteral("20261217-101010-2.png"), image("GIF89a", 2000)), "err bad-magic", 1},
        {putRequest(QStringLiteral("20261217-101010-2.png"), good, 0) + good, "err bad-size", 1},
        {"ping\n", "err bad-request", 2},
        {"serve\n", "err bad-request", 2},
        {"rm 20261217-101010-1.png\n", "err bad-request", 2},
        {"bash -i\n", "err bad-request", 2},
        {"put 20261217-101010-2.png\t10\n", "err bad-request", 2},
        {QByteArray(300, 'p') + '\n', "err bad-request", 2},
        // The input ends inside an image.
        {putRequest(QStringLiteral("20261217-101010-2.png"), good, 3000), "err short-read", 1, false},
    };
    for (const auto& c : cases) {
        const Reply r =
            run("serve", putRequest(QStringLiteral("20261217-101010-1.png"), good) + c.request + (c.more ? later : ""));
        EXPECT_EQ(r.out, "ok serve\nok\n" + std::string(c.reply) + '\n') << c.request.left(40).constData();
        EXPECT_EQ(r.status, c.status) << c.request.left(40).constData();
        EXPECT_EQ(listing(), "20261217-101010-1.png") << c.request.left(40).constData();
        QFile::remove(shots + QStringLiteral("/20261217-101010-1.png"));
    }
}

// A serve waiting for its next request when the connection hangs up keeps the shots it
// stored; the one still arriving goes.
TEST_F(ReceiverScript, ServeHungUpKeepsWhatItStored)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), QStringLiteral("serve"));
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral("/bin/bash"), {receiverPath(), base});
    ASSERT_TRUE(process.waitForStarted());
    const QByteArray shot = image(pngMagic, 4000);
    process.write(putRequest(QStringLiteral("20261217-101010-1.png"), shot));
    QByteArray out;
    while (!out.contains("ok serve\nok\n") && process.waitForReadyRead(TestEnv::neverMs))
        out += process.readAllStandardOutput();
    ASSERT_EQ(out, "ok serve\nok\n");
    // Half of the next image, then the hang-up.
    process.write(putRequest(QStringLiteral("20261217-101010-2.png"), shot, 8000));
    process.waitForBytesWritten();
    for (int i = 0; i < 500 && listing() == "20261217-101010-1.png"; ++i)
        QThread::msleep(10);
    ASSERT_EQ(shotsEntries().size(), 2) << "the second file never appeared";
    ::kill(-pid_t(process.processId()), SIGHUP);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(TestEnv::neverMs));
    EXPECT_EQ(listing(), "20261217-101010-1.png");
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-1.png")), shot);

    // Hung up while it waits: the shot stays.
    process.start(QStringLiteral("/bin/bash"), {receiverPath(), base});
    ASSERT_TRUE(process.waitForStarted());
    process.write(putRequest(QStringLiteral("20261217-101010-3.png"), shot));
    out.clear();
    while (!out.contains("ok serve\nok\n") && process.waitForReadyRead(TestEnv::neverMs))
        out += process.readAllStandardOutput();
    ::kill(-pid_t(process.processId()), SIGHUP);
    ASSERT_TRUE(process.waitForFinished(TestEnv::neverMs));
    EXPECT_EQ(listing(), "20261217-101010-1.png 20261217-101010-3.png");
}

TEST_F(ReceiverScript, NeverFollowsLinks)
{
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(outside + QStringLiteral("/20261217-101010-1.png"), "precious", 3 * 86400);

    // A link where a shot should be: put replaces the link itself, rm removes only the link.
    const QString link = shots + QStringLiteral("/20261217-101010-1.png");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/20261217-101010-1.png"), link));
    const QByteArray png = image(pngMagic, 64);
    EXPECT_EQ(run("put 20261217-101010-1.png 64", png).out, "ok\n");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(link), png);
    EXPECT_EQ(readFile(outside + QStringLiteral("/20261217-101010-1.png")), "precious");
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/20261217-101010-1.png"), link));
    EXPECT_EQ(run("rm 20261217-101010-1.png").out, "ok\n");
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(outside + QStringLiteral("/20261217-101010-1.png")), "precious");

    // A link named like an old shot is not purged, and neither is its target.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/20261217-101010-1.png"), link));
    EXPECT_EQ(run("purge 1 0").out, "ok 0 0\n");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(QFile::remove(link));

    // A directory named like a shot is neither replaced nor removed.
    ASSERT_TRUE(QDir().mkpath(shots + QStringLiteral("/20261217-101010-2.png/inner")));
    EXPECT_EQ(run("put 20261217-101010-2.png 64", png).out, "err bad-name\n");
    EXPECT_EQ(run("rm 20261217-101010-2.png").out, "err bad-name\n");
    EXPECT_TRUE(QFileInfo::exists(shots + QStringLiteral("/20261217-101010-2.png/inner")));
    ASSERT_TRUE(QDir(shots + QStringLiteral("/20261217-101010-2.png")).removeRecursively());

    // A linked shots folder (or base) is refused as missing, for every command.
    ASSERT_TRUE(QDir(shots).removeRecursively());
    ASSERT_TRUE(QFile::link(outside, shots));
    for (const char* command : {"ping", "put 20261217-101010-5.png 64", "rm 20261217-101010-1.png", "purge 1 0"})
        EXPECT_EQ(run(command, png).out, "err no-dir\n") << command;
    const QString realBase = tmp.filePath(QStringLiteral("realbase"));
    ASSERT_TRUE(QDir().mkpath(realBase + QStringLiteral("/shots")));
    const QString linkedBase = tmp.filePath(QStringLiteral("linkedbase"));
    ASSERT_TRUE(QFile::link(realBase, linkedBase));
    EXPECT_EQ(run("put 20261217-101010-5.png 64", png, linkedBase).out, "err no-dir\n");
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("20261217-101010-1.png")});
    EXPECT_TRUE(QDir(realBase + QStringLiteral("/shots")).isEmpty());
}

TEST_F(ReceiverScript, BaseArgument)
{
    struct Case {
        QString base;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("~/yendar"), true},
        {QStringLiteral("~/yendar/"), true},
        {base, true},
        {QString(""), false},
        {QStringLiteral("yendar"), false},
        {QStringLiteral("~yendar"), false},
        {base + QStringLiteral("/../yendar"), false},
        {base + QStringLiteral("/./"), false},
        {QStringLiteral("/tmp/a b"), false},
        {QStringLiteral("/tmp/$HOME"), false},
        {QStringLiteral("/"), false},
    };
    for (const Case& c : cases) {
        const Reply r = run("ping", {}, c.base);
        if (c.ok)
            EXPECT_EQ(r.out, "ok 1 " + shots.toStdString() + " 0 " + r.word(4).toStdString() + '\n')
                << c.base.toStdString();
        else
            EXPECT_EQ(r.out, "err no-dir\n") << c.base.toStdString();
    }
}

TEST_F(ReceiverScript, PurgeByAgeThenBySize)
{
    const qint64 hour = 3600;
    // Name order is capture order; the size pass removes the oldest captures first.
    writeFile(shots + QStringLiteral("/20261215-080000-1.png"), image(pngMagic, 100), 30 * hour);
    writeFile(shots + QStringLiteral("/20261216-080000-1.png"), image(pngMagic, 200), 5 * hour);
    writeFile(shots + QStringLiteral("/20261216-090000-2.jpg"), image(jpegMagic, 300), 4 * hour);
    writeFile(shots + QStringLiteral("/20261216-100000-3.png"), image(pngMagic, 400), 3 * hour);
    writeFile(shots + QStringLiteral("/20261216-110000-4.png"), image(pngMagic, 500), 1 * hour);
    // Not ours: never touched, whatever their age.
    writeFile(shots + QStringLiteral("/notes.txt"), "keep", 100 * hour);
    writeFile(shots + QStringLiteral("/20261215-080000-0.png"), "keep", 100 * hour);
    // A put's temporary file: kept while fresh (an upload may be running), removed when stale.
    writeFile(shots + QStringLiteral("/.yendar-put.1.2"), "partial", 0);
    writeFile(shots + QStringLiteral("/.yendar-put.3.4"), "stale", 2 * hour);

    // Age 24 h removes the 30-hour-old shot and the stale temporary file (100 + 5 bytes).
    Reply r = run("purge 24 200000000");
    EXPECT_EQ(r.out, "ok 2 105\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(listing(), ".yendar-put.1.2 20261215-080000-0.png 20261216-080000-1.png 20261216-090000-2.jpg 20261216-100000-3.png 20261216-110000-4.png notes.txt");

    // 1400 bytes left; a limit of 1000 removes the two oldest (200 + 300): 900 <= 1000.
    r = run("purge 24 1000");
    EXPECT_EQ(r.out, "ok 2 500\n");
    EXPECT_TRUE(QFileInfo::exists(shots + QStringLiteral("/20261216-100000-3.png")));

    // Age 2 h then a limit that fits: the 3-hour-old shot goes.
    r = run("purge 2 1000");
    EXPECT_EQ(r.out, "ok 1 400\n");

    // A limit of 0 empties the folder of shots; others stay.
    r = run("purge 24 0");
    EXPECT_EQ(r.out, "ok 1 500\n");
    EXPECT_EQ(listing(), ".yendar-put.1.2 20261215-080000-0.png notes.txt");
}

// A put's temporary file is made new: a link planted under the name that the receiver picks
// first (bash's noclobber alone would open through a link to a device) is passed over and never
// written through, and the shot arrives whole.
TEST_F(ReceiverScript, TemporaryFileIsNeverOpenedThroughALink)
{
    // $RANDOM seeded the same way before the receiver runs: the name it would pick is known.
    const QByteArray png = image(pngMagic, 5000);
    const SshdServer::Result r = SshdServer::run(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"),
         QStringLiteral("RANDOM=7; n=$RANDOM$RANDOM; RANDOM=7; ln -s /dev/null \"$2/.yendar-put.$$.$n\" || exit 99; "
                        ". \"$0\" \"$1\""),
         receiverPath(), base, shots},
        png, 20000, {QStringLiteral("SSH_ORIGINAL_COMMAND=put 20261217-101010-1.png 5000")});
    ASSERT_NE(r.exitCode, 99);
    EXPECT_EQ(r.out.toStdString(), "ok\n");
    EXPECT_EQ(readFile(shots + QStringLiteral("/20261217-101010-1.png")), png);
    EXPECT_FALSE(QFileInfo(shots + QStringLiteral("/20261217-101010-1.png")).isSymLink());
    // The planted link is still there, untouched: nothing went through it.
    const QStringList entries = shotsEntries();
    ASSERT_EQ(entries.size(), 2) << listing();
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral(".yendar-put.")));
    EXPECT_EQ(QFileInfo(shots + u'/' + entries[0]).symLinkTarget(), QStringLiteral("/dev/null"));
}

// Tens of thousands of shots: one stat over all of them overflowed the argument list, and the
// error was taken for an empty folder ("ok 0 0" forever while the disk fills).
TEST_F(ReceiverScript, PingAndPurgeCountFortyThousandShots)
{
    constexpr int count = 40000;
    constexpr int size = 16;
    const time_t old = time(nullptr) - 48 * 3600;
    const timespec times[2] = {{old, 0}, {old, 0}};
    const QByteArray bytes = image(pngMagic, size);
    for (int i = 1; i <= count; ++i) {
        // 400 seconds of 100 shots each.
        const QByteArray path = QFile::encodeName(shots)
                                + QStringLiteral("/20261215-%1-%2.png").arg(i / 100, 6, 10, QLatin1Char('0')).arg(i % 100 + 1).toLatin1();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, bytes.constData(), size), size);
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    QElapsedTimer clock;
    clock.start();
    Reply r = run("ping");
    RecordProperty("pingMs", int(clock.elapsed()));
    EXPECT_EQ(r.word(0), "ok") << r.out;
    EXPECT_EQ(r.word(3), QByteArray::number(qint64(count) * size)) << r.out;
    clock.restart();
    r = run("purge 24 200000000");
    RecordProperty("purgeMs", int(clock.elapsed()));
    EXPECT_EQ(r.out, "ok " + std::to_string(count) + ' ' + std::to_string(qint64(count) * size) + '\n');
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(shotsEntries().size(), 0);
}

// A stat that fails on the shots (here a stand-in for stat, bound over it in a private mount
// namespace) is an error, not an empty folder. Needs root.
TEST_F(ReceiverScript, FailedStatIsAnError)
{
    writeFile(shots + QStringLiteral("/20261215-080000-1.png"), image(pngMagic, 100), 48 * 3600);
    const QString realStat = tmp.filePath(QStringLiteral("real-stat"));
    const QString brokenStat = tmp.filePath(QStringLiteral("broken-stat"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/stat"), realStat));
    writeFile(brokenStat, "#!/bin/bash\ncase \"$*\" in *.png*) echo 'stat: failed' >&2; exit 1 ;; esac\nexec "
                              + QFile::encodeName(realStat) + " \"$@\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(brokenStat).constData(), 0755), 0);
    auto runWithBrokenStat = [&](const char* command) {
        const SshdServer::Result r = SshdServer::run(
            QStringLiteral("/usr/bin/unshare"),
            {QStringLiteral("-m"), QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$2\" /usr/bin/stat || exit 99; exec /bin/bash \"$0\" \"$1\""),
             receiverPath(), base, brokenStat},
            {}, 20000, {QStringLiteral("SSH_ORIGINAL_COMMAND=") + QString::fromUtf8(command)});
        return Reply{r.out.toStdString(), r.exitCode};
    };
    Reply r = runWithBrokenStat("ping");
    if (r.status == 99 || r.out.empty())
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r.out, "err read-failed\n");
    EXPECT_EQ(r.status, 1);
    r = runWithBrokenStat("purge 24 0");
    EXPECT_EQ(r.out, "err read-failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(listing(), "20261215-080000-1.png");
}

namespace {

// An account that is not the one running the tests.
constexpr uid_t otherUid = 4242;

enum class Owner { us, other };

} // namespace

// sshd runs <base>/yendar-receiver as us: whoever can change or swap the base, the shots folder
// or a folder above them could put their own program there. Base and shots must be ours and
// writable by no one else; each folder above, up to the home folder or /, must be ours or
// root's and writable by no one else unless it is sticky like /tmp.
TEST_F(ReceiverScript, UsesOnlyFoldersNoOtherAccountCanChange)
{
    const bool root = ::geteuid() == 0;
    struct Dir {
        mode_t mode;
        Owner owner = Owner::us;
    };
    struct Case {
        const char* what;
        Dir above; // the folder above the parent
        Dir parent;
        Dir base;
        Dir shots;
        bool ok;
    };
    const Dir safe{0700};
    const Case cases[] = {
        {"all ours, private", safe, safe, safe, safe, true},
        {"readable by all", {0755}, {0755}, {0755}, {0755}, true},
        {"parent sticky and writable by all, like /tmp", safe, {01777}, safe, safe, true},
        {"parent writable by all", safe, {0777}, safe, safe, false},
        {"parent writable by the group", safe, {0770}, safe, safe, false},
        {"parent sticky but another account's", safe, {01777, Owner::other}, safe, safe, false},
        {"parent another account's", safe, {0755, Owner::other}, safe, safe, false},
        {"folder above ours writable by all", {0777}, safe, safe, safe, false},
        {"base another account's", safe, safe, {0700, Owner::other}, safe, false},
        {"base another account's, open to us", safe, {01777}, {0777, Owner::other}, safe, false},
        {"base writable by the group", safe, safe, {0770}, safe, false},
        {"base writable by others", safe, safe, {0702}, safe, false},
        {"base sticky and writable by all", safe, safe, {01777}, safe, false},
        {"shots another account's", safe, safe, safe, {0700, Owner::other}, false},
        {"shots writable by all", safe, safe, safe, {0777}, false},
        {"shots writable by the group", safe, safe, safe, {0720}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const bool needsRoot = c.above.owner == Owner::other || c.parent.owner == Owner::other
                               || c.base.owner == Owner::other || c.shots.owner == Owner::other;
        if (needsRoot && !root)
            continue;
        // <tmp>/c<n>/above/parent/yendar/shots, outside HOME: the check walks up to /.
        const QString above = tmp.filePath(QStringLiteral("c%1/above").arg(++n));
        const QString parent = above + QStringLiteral("/parent");
        const QString caseBase = parent + QStringLiteral("/yendar");
        ASSERT_TRUE(QDir().mkpath(caseBase + QStringLiteral("/shots")));
        const std::pair<QString, Dir> layout[] = {
            {above, c.above}, {parent, c.parent}, {caseBase, c.base}, {caseBase + QStringLiteral("/shots"), c.shots}};
        for (const auto& [path, dir] : layout) {
            const QByteArray name = QFile::encodeName(path);
            ASSERT_EQ(::chmod(name.constData(), dir.mode), 0);
            if (dir.owner == Owner::other) {
                ASSERT_EQ(::chown(name.constData(), otherUid, otherUid), 0);
            }
        }
        const Reply r = run("ping", {}, caseBase);
        // A put takes its bytes while the folders are looked at: refused, it leaves nothing,
        // its temporary file included.
        const Reply put = run("put 20261217-101010-1.png 64", image(pngMagic, 64), caseBase);
        const QStringList stored =
            QDir(caseBase + QStringLiteral("/shots")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.ok) {
            EXPECT_EQ(r.word(0), "ok") << c.what << ": " << r.out;
            EXPECT_EQ(put.out, "ok\n") << c.what;
            EXPECT_EQ(stored, QStringList{QStringLiteral("20261217-101010-1.png")}) << c.what;
        } else {
            EXPECT_EQ(r.out, "err no-dir\n") << c.what;
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_EQ(put.out, "err no-dir\n") << c.what;
            EXPECT_EQ(stored, QStringList()) << c.what;
        }
    }

    if (!root)
        GTEST_SKIP() << "folders of another account need root";
    // Every command refuses, and nothing is written into a folder another account controls.
    const QString foreign = tmp.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign + QStringLiteral("/shots")));
    for (const QString& path : {foreign, foreign + QStringLiteral("/shots")}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), otherUid, otherUid), 0);
    }
    writeFile(foreign + QStringLiteral("/shots/20261217-101010-1.png"), image(pngMagic, 64), 3 * 86400);
    for (const char* command : {"ping", "put 20261217-101010-5.png 64", "rm 20261217-101010-1.png", "purge 1 0"})
        EXPECT_EQ(run(command, image(pngMagic, 64), foreign).out, "err no-dir\n") << command;
    EXPECT_EQ(QDir(foreign + QStringLiteral("/shots")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("20261217-101010-1.png")});
}

// The walk up ends at the home folder (what lies above it is the system's, which sshd trusts
// for authorized_keys too); the home folder itself is held to the rule.
TEST_F(ReceiverScript, HomeFolderEndsTheWalk)
{
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QByteArray tmpName = QFile::encodeName(tmp.path());
    ASSERT_EQ(::chmod(tmpName.constData(), 0777), 0);
    EXPECT_EQ(run("ping", {}, QStringLiteral("~/yendar")).word(0), "ok");
    EXPECT_EQ(run("ping").word(0), "ok");
    // Outside the home folder the same open folder is refused.
    const QString outside = tmp.filePath(QStringLiteral("outside/yendar"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/shots")));
    EXPECT_EQ(run("ping", {}, outside).out, "err no-dir\n");
    ASSERT_EQ(::chmod(tmpName.constData(), 0700), 0);

    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0775), 0);
    EXPECT_EQ(run("ping", {}, QStringLiteral("~/yendar")).out, "err no-dir\n");
    EXPECT_EQ(run("ping").out, "err no-dir\n");
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
}

// A link on the way is followed only when it is ours (or root's) and the folders it leads to
// pass the same test.
TEST_F(ReceiverScript, LinksAboveTheBaseLeadOnlyToSafeFolders)
{
    const QString real = tmp.filePath(QStringLiteral("disk/alice"));
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/yendar/shots")));
    const QString link = tmp.filePath(QStringLiteral("home/data"));
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(run("ping", {}, QStringLiteral("~/data/yendar")).word(0), "ok");

    // The real folders behind the link are open to others.
    const QByteArray disk = QFile::encodeName(tmp.filePath(QStringLiteral("disk")));
    ASSERT_EQ(::chmod(disk.constData(), 0777), 0);
    EXPECT_EQ(run("ping", {}, QStringLiteral("~/data/yendar")).out, "err no-dir\n");
    ASSERT_EQ(::chmod(disk.constData(), 0755), 0);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another account needs root";
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), otherUid, otherUid), 0);
    EXPECT_EQ(run("ping", {}, QStringLiteral("~/data/yendar")).out, "err no-dir\n");
}
