/*
 * Checks how the data folder is chosen and which paths are derived from it. The choice runs from a
 * non-empty override, through an absolute XDG data folder, to a fixed place under the home. The
 * tests take the steps one by one, then together through fromEnvironment, and finally look at the
 * names inside the folder. Apart from one test that reads the process's own environment, the
 * inputs are made up, and the paths are compared as text, so none of the folders has to exist.
 */
#include "Storage/DataLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(DataLayoutTest, OverrideCountsOnlyWhenNotEmpty)
{
    // An empty override must count as none; taken as a path, it would no longer let the XDG folder
    // or the home decide.
    EXPECT_FALSE(DataLayout::overrideFromValue(QString()));
    EXPECT_FALSE(DataLayout::overrideFromValue(QStringLiteral("")));
    EXPECT_EQ(DataLayout::overrideFromValue(QStringLiteral("/x")).value(), QStringLiteral("/x"));
}

TEST(DataLayoutTest, DirectoryResolution)
{
    struct Case {
        std::optional<QString> override;
        QString xdg;
        QString expected;
    };
    const QString home = QStringLiteral("/home/u");
    // An override is the data folder itself, so no Yendar is added to it: "~/tmp/x" gives
    // /home/u/tmp/x, while the XDG value /data/xdg gives /data/xdg/Yendar. A relative XDG value is
    // passed over in favour of the home.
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
    // Unlike a relative XDG value, a relative override is kept, and it is resolved against the
    // working directory, not the home.
    EXPECT_EQ(DataLayout::resolveDirectory(QStringLiteral("rel"), home, {}), QDir::current().absoluteFilePath("rel"));
}

// The test process runs with YENDAR_DATA set (the tests' main): the layout says so.
TEST(DataLayoutTest, TheEnvironmentsOverrideIsMarked)
{
    const char* value = std::getenv("YENDAR_DATA");
    ASSERT_NE(value, nullptr);
    const DataLayout layout = DataLayout::fromEnvironment(QProcessEnvironment::systemEnvironment(), QStringLiteral("/home/u"));
    EXPECT_TRUE(layout.overridden());
    // The expected value is only cleaned, with no "~" expanded and nothing made absolute, so this
    // holds when YENDAR_DATA is already an absolute path.
    EXPECT_EQ(layout.directory(), QDir::cleanPath(QString::fromUtf8(value)));
}

// Only the environment it is given counts: the folder, the home it falls back on and where
// the control sockets go.
TEST(DataLayoutTest, FromTheEnvironmentGiven)
{
    struct Case {
        QStringList variables; // NAME=value
        QString directory;
        bool overridden;
        QString controlDirectory;
    };
    // Without XDG_RUNTIME_DIR the control folder's name ends in the user's id, so the expected
    // value depends on who runs the tests.
    const QString uid = QString::number(::getuid());
    // /home/acct is the fallback handed in below, used when HOME is missing or relative. The "~"
    // in YENDAR_DATA follows the given HOME, so the result lies under /home/env. The last case
    // sets YENDAR_DATA to nothing, which must not mark the layout as overridden.
    const Case cases[] = {
        {{}, QStringLiteral("/home/acct/.local/share/Yendar"), false, QStringLiteral("/tmp/yendar-") + uid},
        {{QStringLiteral("HOME=/home/env")}, QStringLiteral("/home/env/.local/share/Yendar"), false,
         QStringLiteral("/tmp/yendar-") + uid},
        // A relative $HOME is no home: the account's is.
        {{QStringLiteral("HOME=rel")}, QStringLiteral("/home/acct/.local/share/Yendar"), false,
         QStringLiteral("/tmp/yendar-") + uid},
        {{QStringLiteral("HOME=/home/env"), QStringLiteral("XDG_DATA_HOME=/xdg"), QStringLiteral("XDG_RUNTIME_DIR=/run/user/7")},
         QStringLiteral("/xdg/Yendar"), false, QStringLiteral("/run/user/7/yendar")},
        {{QStringLiteral("HOME=/home/env"), QStringLiteral("YENDAR_DATA=~/test data")}, QStringLiteral("/home/env/test data"),
         true, QStringLiteral("/tmp/yendar-") + uid},
        {{QStringLiteral("YENDAR_DATA=")}, QStringLiteral("/home/acct/.local/share/Yendar"), false,
         QStringLiteral("/tmp/yendar-") + uid},
    };
    for (const Case& c : cases) {
        // This starts out empty, so the YENDAR_DATA of the test process itself cannot leak into a
        // case.
        QProcessEnvironment environment;
        // Splitting at the first "=" keeps later ones in the value, and "YENDAR_DATA=" becomes a
        // variable that is set but empty.
        for (const QString& variable : c.variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        const DataLayout layout = DataLayout::fromEnvironment(environment, QStringLiteral("/home/acct"));
        const std::string name = c.variables.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(layout.directory(), c.directory) << name;
        EXPECT_EQ(layout.overridden(), c.overridden) << name;
        EXPECT_EQ(layout.controlDirectory(), c.controlDirectory) << name;
    }
}

// Every file and folder lies directly in the data folder or in one of its folders, and no two
// share a path.
TEST(DataLayoutTest, EveryNameIsItsOwnPlaceInTheFolder)
{
    const DataLayout layout(QStringLiteral("/data/Yendar/"));
    EXPECT_EQ(layout.directory(), QStringLiteral("/data/Yendar"));
    const QString top = QStringLiteral("/data/Yendar/");
    // The list is kept by hand: a path newly added to the layout is checked here only once it is
    // listed.
    const QStringList paths{layout.settingsFile(), layout.stateFile(),     layout.dayCounterFile(),
                            layout.sshConfig(),    layout.knownHosts(),    layout.programKey(),
                            layout.shotsFolder(),  layout.logsFolder(),    layout.updatesFolder(),
                            layout.relaunchFlag(), layout.logFile(),       layout.updaterLog(),
                            layout.handoffScript(), layout.installLog()};
    // The closing slash in the prefix matters: without it a sibling such as /data/Yendar2 would
    // pass. The size check rules out the folder itself.
    for (const QString& path : paths)
        EXPECT_TRUE(path.startsWith(top) && path.size() > top.size()) << path.toStdString();
    // A set drops duplicates, so two members sharing a path would make it smaller than the list.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_EQ(QFileInfo(layout.logFile()).absolutePath(), layout.logsFolder());
    for (const QString& inUpdates : {layout.updaterLog(), layout.handoffScript(), layout.installLog()})
        EXPECT_EQ(QFileInfo(inUpdates).absolutePath(), layout.updatesFolder());
}
