#pragma once

// A real sshd with the receiver installed behind the program key, as the install script leaves
// it: restrict,command="<receiver> <base>" and our public line; the program's configuration
// for it in a data folder of the test's own, its connections shared as the program's are.
#include "Storage/Paths.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <ostream>

#include <gtest/gtest.h>

#include <unistd.h>

// Readable gtest messages for a failure.
inline void PrintTo(const ReceiverFailure& failure, std::ostream* os)
{
    *os << "{kind " << static_cast<int>(failure.kind) << ", \"" << failure.message.toStdString() << "\"}";
}

inline QByteArray randomPng(int size, quint32 seed = 7)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    bytes.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    return bytes;
}

class ReceiverSshdFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SSHD_START_OR_SKIP(sshd);
        data = dir.filePath(QStringLiteral("Yendar Data"));
        ASSERT_TRUE(Paths::ensure(data));
        const SSHKey::EnsureResult key = SSHKey::ensure(data + QStringLiteral("/id_ed25519"), QStringLiteral("yendar@test"));
        ASSERT_TRUE(key.ok()) << key.error.toStdString();
        publicLine = key.publicLine.toUtf8();
        writeKnownHosts(sshd.knownHostsLine());

        base = sshd.receiverBase();
        const QString error = sshd.installReceiver(TestEnv::sourceDir(), publicLine, &restrictedLine);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();

        server.host = sshd.host();
        server.port = sshd.port();
        server.user = sshd.user();
        config = layout().sshConfig();
        ASSERT_FALSE(SSHConfig::write({server}, layout()));
    }

    void TearDown() override
    {
        if (sshd.isRunning())
            ReceiverClient(config).closeSharedConnection(server);
    }

    // The test's own data folder, its connections shared as the program's are.
    DataLayout layout() const { return DataLayout(data, false, TestEnv::layout().controlDirectory()); }

    void writeKnownHosts(const QString& line)
    {
        QFile file(data + QStringLiteral("/known_hosts"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((line + QLatin1Char('\n')).toUtf8());
    }

    QByteArray shotFile(const QString& name) const { return sshd.receiverShot(name); }

    SshdServer sshd;
    QTemporaryDir dir;
    QString data;
    QString base;
    QString config;
    QByteArray publicLine;
    QByteArray restrictedLine;
    Server server;
};
