// The texts that describe this machine.
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "WebService/MachineInfo.h"
#include "fixtures/ServiceTestKit.h"

#include <gtest/gtest.h>

namespace {

// Checks how MachineInfo turns a MachineInfoSource into the system text, the model, the memory
// size and the version numbers. This stub answers with a constant model and memory size and with
// the release given to its constructor, so exact results can be expected; the last test asks the
// real Linux source and can check just bounds.
class FixedMachine final : public MachineInfoSource {
public:
    explicit FixedMachine(QString release) : release_(std::move(release)) {}
    QString productName() const override { return QStringLiteral("ThinkPad X1"); }
    qint64 physicalMemoryBytes() const override { return 17179869184; }
    QString kernelRelease() const override { return release_; }

private:
    QString release_;
};

TEST(MachineInfo, TheSystemAlwaysHasThreeNumbers)
{
    const QList<std::pair<const char*, const char*>> cases = {
        {"6.1.0-18-amd64", "Linux 6.1.0"},
        {"5.15", "Linux 5.15.0"},
        {"6.8.0-rc1", "Linux 6.8.0"},
        {"6.10.12.4-custom", "Linux 6.10.12"},
        {"6", "Linux 6.0.0"},
        {"", "Linux 0.0.0"},
        {"weird", "Linux 0.0.0"},
    };
    for (const auto& [release, text] : cases) {
        SCOPED_TRACE(release);
        EXPECT_EQ(MachineInfo::system(FixedMachine(QString::fromUtf8(release))), QString::fromUtf8(text));
    }
}

TEST(MachineInfo, ModelAndMemoryComeFromTheSource)
{
    const FixedMachine machine(QStringLiteral("6.1.0"));
    EXPECT_EQ(MachineInfo::model(machine), QStringLiteral("ThinkPad X1"));
    // 17179869184 is 16 * 2^30, so the shift by 30 leaves 16 GiB.
    EXPECT_EQ(MachineInfo::memoryBytes(machine) >> 30, 16);
    EXPECT_EQ(MachineInfo::systemVersion(machine), (std::array<qint64, 3>{6, 1, 0}));
}

TEST(MachineInfo, ThisMachineAnswers)
{
    const LinuxMachineInfoSource machine;
    EXPECT_TRUE(MachineInfo::system(machine).startsWith(QStringLiteral("Linux ")));
    EXPECT_GT(MachineInfo::memoryBytes(machine), 0);
    EXPECT_GT(MachineInfo::systemVersion(machine)[0], 2);
}

} // namespace
