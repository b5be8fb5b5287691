#include "Storage/DataLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DataLayoutTest, OverrideCountsOnlyWhenNotEmpty)
{
    EXPECT_FALSE(DataLayout::overrideFromValue(nullptr));
    EXPECT_FALSE(DataLayout::overrideFromValue(""));
    EXPECT_EQ(DataLayout::overrideFromValue("/x").value(), QStringLiteral("/x"));
}

TEST(DataLayoutTest, DirectoryResolution)
{
    struct Case {
        std::optional<QString> override;
        QString xdg;
        QString expected;
    };
    const QString home = QStringLiteral("/home/u");
    const Case cases[] = {
        {std::nullopt, {}, QStringLiteral("/home/u/.local/share/Yendar")},
        {std::nullopt, QStringLiteral("/data/xdg"), QStringLiteral("/data/xdg/Yendar")},
        {std::nullopt, QStringLiteral("relative"), QStringLiteral("/home/u/.local/share/Yendar")},
        {QStringLiteral("~/tmp/x"), {}, QStringLiteral("/home/u/tmp/x")},
        {QStringLiteral("~"), {}, QStringLiteral("/home/u")},
        {QStringLiteral("/abs/dir/"), QStringLiteral("/ignored"), QStringLiteral("/abs/dir")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataLayout::resolveDirectory(c.override, home, c.xdg), c.expected) << c.expected.toStdString();
    EXPECT_EQ(DataLayout::resolveDirectory(QStringLiteral("rel"), home, {}), QDir::current().absoluteFilePath("rel"));
}

// The test process runs with YENDAR_DATA set (the tests' main): the layout says so.
TEST(DataLayoutTest, TheEnvironmentsOverrideIsMarked)
{
    const char* value = std::getenv("YENDAR_DATA");
    ASSERT_NE(value, nullptr);
    const DataLayout layout = DataLayout::fromEnvironment(QStringLiteral("/home/u"));
    EXPECT_TRUE(layout.overridden());
    EXPECT_EQ(layout.directory(), QDir::cleanPath(QString::fromUtf8(value)));
}

// Every file and folder lies directly in the data folder or in one of its folders, and no two
// share a path.
TEST(DataLayoutTest, EveryNameIsItsOwnPlaceInTheFolder)
{
    const DataLayout layout(QStringLiteral("/data/Yendar/"));
    EXPECT_EQ(layout.directory(), QStringLiteral("/data/Yendar"));
    const QString top = QStringLiteral("/data/Yendar/");
    const QStringList paths{layout.settingsFile(), layout.stateFile(),     layout.dayCounterFile(),
                            layout.sshConfig(),    layout.knownHosts(),    layout.programKey(),
                            layout.shotsFolder(),  layout.logsFolder(),    layout.updatesFolder(),
                            layout.relaunchFlag(), layout.logFile(),       layout.updaterLog(),
                            layout.handoffScript(), layout.installLog()};
    for (const QString& path : paths)
        EXPECT_TRUE(path.startsWith(top) && path.size() > top.size()) << path.toStdString();
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_EQ(QFileInfo(layout.logFile()).absolutePath(), layout.logsFolder());
    for (const QString& inUpdates : {layout.updaterLog(), layout.handoffScript(), layout.installLog()})
        EXPECT_EQ(QFileInfo(inUpdates).absolutePath(), layout.updatesFolder());
}
