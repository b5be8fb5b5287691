#include "Transfer/SSHKey.h"

#include "fixtures/FifoReleaser.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <sys/stat.h>
#include <vector>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What OpenSSH itself reads from our private file.
QString keygenPublicLine(const QString& privateKeyPath)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), privateKeyPath});
    keygen.waitForFinished(10000);
    return QString::fromUtf8(keygen.readAllStandardOutput()).trimmed();
}

QByteArray keyBlob(const QByteArray& privateKeyText)
{
    QList<QByteArray> lines = privateKeyText.split('\n');
    QByteArray base64;
    for (qsizetype i = 1; i + 2 < lines.size(); ++i)
        base64 += lines[i];
    return QByteArray::fromBase64(base64);
}

quint32 uint32At(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The private section: the last string of the key blob.
QByteArray privateSection(const QByteArray& blob)
{
    qsizetype pos = 15;
    for (int i = 0; i < 3; ++i)
        pos += 4 + uint32At(blob, pos);
    pos += 4; // number of keys
    pos += 4 + uint32At(blob, pos);
    return blob.mid(pos + 4, uint32At(blob, pos));
}

const QByteArray seed(32, '\x11');
const QByteArray pub(32, '\x22');

} // namespace

TEST(SSHKeyTest, CommentFromMachineName)
{
    struct Case {
        QString name;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral("Alice's MacBook Pro"), "yendar@Alice-s-MacBook-Pro"},
        {QStringLiteral("Alice\u2019s MacBook Pro"), "yendar@Alice-s-MacBook-Pro"},
        {QStringLiteral("张三的电脑"), "yendar@linux"},
        {QString(), "yendar@linux"},
        {QStringLiteral("--a--b--"), "yendar@a-b"},
        {QStringLiteral("box 😀 1"), "yendar@box-1"},
        {QString(60, QLatin1Char('x')), "yendar@xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {QString(39, QLatin1Char('y')) + QStringLiteral(" z"), "yendar@yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SSHKey::comment(c.name), QString::fromUtf8(c.expected)) << c.name.toStdString();
}

TEST(SSHKeyTest, LayoutSizes)
{
    const SSHKey::Generated key = SSHKey::serialize(seed, pub, QStringLiteral("0123456789"));
    const QList<QByteArray> lines = key.privateKeyText.split('\n');
    ASSERT_EQ(lines.size(), 8); // marker, five base64 lines, marker, and the empty rest after the last line feed
    EXPECT_EQ(lines[0], "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(lines[6], "-----END OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(lines[7], "");
    const int lengths[] = {70, 70, 70, 70, 44};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i + 1].size(), lengths[i]);
    EXPECT_FALSE(key.privateKeyText.contains('\r'));

    const QByteArray blob = keyBlob(key.privateKeyText);
    EXPECT_EQ(blob.size(), 242);
    EXPECT_TRUE(blob.startsWith(QByteArray("openssh-key-v1\0", 15)));
    const QByteArray section = privateSection(blob);
    EXPECT_EQ(section.size(), 144);
    EXPECT_EQ(section.right(3), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(uint32At(section, 0), uint32At(section, 4));

    const QByteArray pubBlob = QByteArray::fromBase64(key.publicLine.split(QLatin1Char(' '))[1].toLatin1());
    EXPECT_EQ(pubBlob.size(), 51);
    EXPECT_EQ(key.publicLine, QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(pubBlob.toBase64()) + QStringLiteral(" 0123456789"));

    // 131 + 13 is a multiple of 8: no padding.
    const QByteArray unpadded = privateSection(keyBlob(SSHKey::serialize(seed, pub, QStringLiteral("abcdefghijklm")).privateKeyText));
    EXPECT_EQ(unpadded.size(), 144);
    EXPECT_TRUE(unpadded.endsWith("abcdefghijklm"));
    for (int length = 0; length < 16; ++length)
        EXPECT_EQ(privateSection(keyBlob(SSHKey::serialize(seed, pub, QString(length, QLatin1Char('c'))).privateKeyText)).size() % 8, 0);

    const QByteArray other = privateSection(keyBlob(SSHKey::serialize(seed, pub, QStringLiteral("0123456789")).privateKeyText));
    EXPECT_NE(uint32At(section, 0), uint32At(other, 0));
}

TEST(SSHKeyTest, OpenSshReadsTheKeyWeWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key dir/id_ed25519"));
    const SSHKey::EnsureResult result = SSHKey::ensure(path, QStringLiteral("yendar@test-box"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.publicLine.startsWith(QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI")));
    EXPECT_TRUE(result.publicLine.endsWith(QStringLiteral(" yendar@test-box")));
    EXPECT_EQ(keygenPublicLine(path), result.publicLine);
    EXPECT_EQ(readAll(path + ".pub"), result.publicLine.toUtf8() + '\n');
    EXPECT_EQ(SSHKey::publicLine(path), result.publicLine);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
}

TEST(SSHKeyTest, ModesHoldWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("id_ed25519"));
        const mode_t old = ::umask(mask);
        const bool ok = SSHKey::ensure(path, QStringLiteral("yendar@m")).ok();
        ::umask(old);
        ASSERT_TRUE(ok);
        EXPECT_EQ(modeOf(path), 0600u) << mask;
        EXPECT_EQ(modeOf(path + ".pub"), 0644u) << mask;
    }
}

TEST(SSHKeyTest, MatchingPairIsReusedUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("id_ed25519"));
    const QString first = SSHKey::ensure(path, QStringLiteral("yendar@one")).publicLine;
    const QByteArray privateBefore = readAll(path);
    TestEnv::markLog();
    const SSHKey::EnsureResult again = SSHKey::ensure(path, QStringLiteral("yendar@two"));
    EXPECT_EQ(again.publicLine, first);
    EXPECT_EQ(readAll(path), privateBefore);
    EXPECT_TRUE(TestEnv::logSinceMark().isEmpty());

    // A pair made by ssh-keygen is reused as well.
    QTemporaryDir other;
    const QString keygenPath = other.filePath(QStringLiteral("id_ed25519"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "yendar@kg", "-f", keygenPath}), 0);
    const QByteArray pubText = readAll(keygenPath + ".pub");
    EXPECT_EQ(SSHKey::ensure(keygenPath, QStringLiteral("yendar@x")).publicLine, QString::fromUtf8(pubText).trimmed());
}

TEST(SSHKeyTest, BrokenOrMismatchedPairIsReplaced)
{
    QTemporaryDir spare;
    const QString sparePath = spare.filePath(QStringLiteral("id_ed25519"));
    const QString spareLine = SSHKey::ensure(sparePath, QStringLiteral("yendar@spare")).publicLine;
    const QByteArray sparePrivate = readAll(sparePath);

    struct Case {
        const char* what;
        std::function<void(const QString& path)> damage;
    };
    const Case cases[] = {
        {"public half of another key", [&](const QString& path) { writeFile(path + ".pub", spareLine.toUtf8() + '\n'); }},
        {"private half of another key", [&](const QString& path) { writeFile(path, sparePrivate); }},
        {"public key of another type", [](const QString& path) { writeFile(path + ".pub", "ssh-rsa AAAAB3NzaC1yc2E yendar@x\n"); }},
        {"private file missing", [](const QString& path) { QFile::remove(path); }},
        {"public file missing", [](const QString& path) { QFile::remove(path + ".pub"); }},
        {"private file truncated", [](const QString& path) { writeFile(path, readAll(path).left(200)); }},
        {"private file not a key", [](const QString& path) { writeFile(path, "hello\n"); }},
        // Neither waits on a FIFO nor reads a key through a link.
        {"private file a fifo",
         [](const QString& path) {
             QFile::remove(path);
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         }},
        {"private file a link to the right key",
         [](const QString& path) {
             QFile::rename(path, path + ".real");
             QFile::link(path + ".real", path);
         }},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("id_ed25519"));
        const QString original = SSHKey::ensure(path, QStringLiteral("yendar@box")).publicLine;
        c.damage(path);
        FifoReleaser release(path);
        TestEnv::markLog();
        const SSHKey::EnsureResult renewed = SSHKey::ensure(path, QStringLiteral("yendar@box"));
        ASSERT_TRUE(renewed.ok()) << c.what;
        EXPECT_NE(renewed.publicLine, original) << c.what;
        EXPECT_NE(renewed.publicLine, spareLine) << c.what;
        EXPECT_EQ(keygenPublicLine(path), renewed.publicLine) << c.what;
        EXPECT_EQ(SSHKey::publicLine(path), renewed.publicLine) << c.what;
        EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("已生成 app 小钥匙 id_ed25519（yendar@box）"))) << c.what;
    }
}

TEST(SSHKeyTest, ConcurrentCallersShareOneKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("id_ed25519"));
    std::vector<std::future<QString>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return SSHKey::ensure(path, QStringLiteral("yendar@c")).publicLine; }));
    const QString first = calls[0].get();
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].get(), first);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(SSHKeyTest, PublicLineAbsentWithoutFile)
{
    QTemporaryDir dir;
    EXPECT_FALSE(SSHKey::publicLine(dir.filePath(QStringLiteral("id_ed25519"))));
}
