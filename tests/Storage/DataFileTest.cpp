/*
 * Puts one entry of each kind in a temporary folder, reads them all with a cap of 100 bytes and
 * compares status and bytes with a table. Sparse files then test sizes around the default cap
 * without filling the disk.
 */
#include "Storage/DataFile.h"

#include "Storage/StorageTestUtil.h"
#include "fixtures/FifoReleaser.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace StorageTestUtil;
using Status = DataFile::Status;

TEST(DataFileTest, ReadsOnlyARegularFileAndOnlyUpToTheCap)
{
    QTemporaryDir tmp;
    const auto at = [&](const char* name) { return tmp.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(writeFile(at("empty"), {}));
    ASSERT_TRUE(writeFile(at("at-cap"), QByteArray(100, 'a')));
    ASSERT_TRUE(writeFile(at("over-cap"), QByteArray(101, 'a')));
    ASSERT_TRUE(QFile::link(at("at-cap"), at("link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("zero")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(at("folder")));
    // The socket never listens: bind() alone creates the entry in the folder, and that is all the
    // read needs to meet.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(at("socket"));
    // Strictly less leaves room for the closing zero, which the zeroed address already holds. A
    // temporary path that is too long stops the test here, before the copy could overrun the
    // field.
    ASSERT_LT(socketPath.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        Status status;
        QByteArray bytes;
    };
    // 100 bytes pass and 101 do not, and a file over the cap yields no bytes at all, not its first
    // 100. The link leads to the file that reads fine by its own name, so its refusal shows that
    // links are not followed.
    const Case cases[] = {
        {"empty", Status::ok, {}},
        {"at-cap", Status::ok, QByteArray(100, 'a')},
        {"over-cap", Status::tooLarge, {}},
        {"missing", Status::missing, {}},
        {"link", Status::notRegular, {}},
        {"zero", Status::notRegular, {}},
        {"fifo", Status::notRegular, {}},
        {"socket", Status::notRegular, {}},
        {"folder", Status::unreadable, {}},
    };
    // Opening a FIFO to read can block until a writer comes, so this stands ready before the loop
    // reaches that entry.
    FifoReleaser release(at("fifo"));
    for (const Case& c : cases) {
        const DataFile::Content content = DataFile::read(at(c.name), 100);
        EXPECT_EQ(content.status, c.status) << c.name;
        EXPECT_EQ(content.bytes, c.bytes) << c.name;
    }
    ::close(listener);

    // A file far over the default cap is refused from its size, without reading it.
    const QString big = at("big");
    ASSERT_TRUE(writeFile(big, {}));
    ASSERT_TRUE(QFile(big).resize(DataFile::maxBytes + 1));
    EXPECT_EQ(DataFile::read(big).status, Status::tooLarge);
    ASSERT_TRUE(QFile(big).resize(DataFile::maxBytes));
    // Exactly maxBytes is not over the default cap, so the refusal here comes from the 1024 passed
    // in.
    EXPECT_EQ(DataFile::read(big, 1024).status, Status::tooLarge);
}
