// Machine facts read from /sys, sysconf and uname.
#include "Platform/Linux/LinuxMachineInfoSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(LinuxMachineInfoSource, TheModelIsTheFirmwaresProductNameTrimmed)
{
    QTemporaryDir sys;
    ASSERT_TRUE(QDir().mkpath(sys.filePath(QStringLiteral("class/dmi/id"))));
    // The one source is asked three times while the file is missing, written and rewritten, so its
    // answer has to come from a fresh read on each call, and a missing file has to give an empty
    // name.
    const LinuxMachineInfoSource source(sys.path());
    EXPECT_EQ(source.productName(), QString());

    QFile file(sys.filePath(QStringLiteral("class/dmi/id/product_name")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("21HM0045GE ThinkPad X1\n");
    file.close();
    EXPECT_EQ(source.productName(), QStringLiteral("21HM0045GE ThinkPad X1"));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length is passed because the literal holds a NUL: 3 + 1 + 4 = 8 bytes. The name has to
    // end at that NUL, leaving "Box".
    file.write(QByteArray("Box\0junk", 8));
    file.close();
    EXPECT_EQ(source.productName(), QStringLiteral("Box"));
}

TEST(LinuxMachineInfoSource, MemoryAndKernelReleaseComeFromTheRunningSystem)
{
    const LinuxMachineInfoSource source;
    EXPECT_GT(source.physicalMemoryBytes(), 64ll * 1024 * 1024);
    EXPECT_FALSE(source.kernelRelease().isEmpty());
    EXPECT_TRUE(source.kernelRelease().at(0).isDigit());
}

} // namespace
