// The built program as a user starts it: under Xvfb, on a private session bus, from a bundle
// laid out in a temporary folder with its own home and data folders.
#include "Servers/ConnectFlowSshdKit.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/X11Tools.h"
#include "fixtures/Xclip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// SIGTERM to a started program. A process that has already ended has no id (0), and
// kill(0, …) would end this test's whole process group, the test runner included.
void terminate(const QProcess& process)
{
    const pid_t pid = pid_t(process.processId());
    ASSERT_GT(pid, 0) << "the program is no longer running";
    ::kill(pid, SIGTERM);
}

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// A bundle and a home of its own; the data-directory override stays unset, since it turns
// single-instance handling off.
struct Installed {
    QTemporaryDir dir;
    QString bundle = dir.path() + QStringLiteral("/Yendar");
    QString home = dir.path() + QStringLiteral("/home");
    QString data = home + QStringLiteral("/.local/share/Yendar");
    // Short: ssh's control sockets live there, and a socket's path has room for 107 bytes.
    QTemporaryDir runtime{QDir::tempPath() + QStringLiteral("/yr-XXXXXX")};
    DbusDaemon bus;

    bool setUp()
    {
        QDir().mkpath(bundle);
        const QString built = QStringLiteral(YENDAR_BINARY_DIR "/Yendar/");
        return QFile::copy(built + QStringLiteral("yendar"), bundle + QStringLiteral("/yendar"))
            && QFile::copy(built + QStringLiteral("bundle.json"), bundle + QStringLiteral("/bundle.json"))
            && bus.start();
    }

    QProcessEnvironment environment(bool testData = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("YENDAR_DATA"));
        env.remove(QStringLiteral("YENDAR_LAUNCHD_AGENT"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("DISPLAY"), display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (testData)
            env.insert(QStringLiteral("YENDAR_DATA"), data);
        return env;
    }

    void start(QProcess& process, const QStringList& arguments = {}, bool testData = false) const
    {
        process.setProcessEnvironment(environment(testData));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(bundle + QStringLiteral("/yendar"), arguments);
    }

    QString log() const
    {
        QFile file(data + QStringLiteral("/logs/yendar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int count(const QString& line) const { return int(log().count(line)); }
};

bool panelOnScreen()
{
    QByteArray out;
    return X11Tools::run(display(), QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Yendar$")},
                         &out)
        && !out.trimmed().isEmpty();
}

bool ended(QProcess& process, int ms)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

} // namespace

TEST(ProgramX11, VersionNeedsNoDisplay)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess process;
    QProcessEnvironment env = app.environment();
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(app.bundle + QStringLiteral("/yendar"), {QStringLiteral("--version"), QStringLiteral("x")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("Yendar "));
}

TEST(ProgramX11, StartsShowsItsPanelWithoutATrayAndEndsCleanlyOnSigterm)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess first;
    app.start(first);
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, 15000)) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral(") 启动\n")));
    // No tray on a bare Xvfb: the panel opens by itself.
    EXPECT_TRUE(TestEnv::runEventsUntil(panelOnScreen, 5000));

    terminate(first);
    ASSERT_TRUE(ended(first, 10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(app.log().trimmed().endsWith(QStringLiteral("Yendar 退出"))) << app.log().toStdString();
}

TEST(ProgramX11, OneInstanceASecondStartWakesItAFreshMarkerTakesOver)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess first;
    app.start(first);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, 15000));
    ASSERT_TRUE(TestEnv::runEventsUntil(panelOnScreen, 5000));
    // Escape in the panel closes it.
    X11Tools::run(display(), QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Yendar$"),
                   QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("%1"), QStringLiteral("key"),
                   QStringLiteral("Escape")});
    ASSERT_TRUE(TestEnv::runEventsUntil([] { return !panelOnScreen(); }, 3000));

    // An ordinary second start: ends at once, and the first shows its panel.
    QProcess second;
    QElapsedTimer timer;
    timer.start();
    app.start(second);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(app.count(QStringLiteral("启动完成")), 1);
    EXPECT_TRUE(TestEnv::runEventsUntil(panelOnScreen, 5000));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A hand-over marker 5 s old: the first hands off and ends, the new one runs.
    const QString marker = app.data + QStringLiteral("/relaunch.flag");
    QFile flag(marker);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime);
    flag.close();
    QProcess third;
    app.start(third);
    ASSERT_TRUE(ended(first, 10000)) << app.log().toStdString();
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.count(QStringLiteral("启动完成")) == 2; }, 15000)) << app.log().toStdString();
    const QString log = app.log();
    EXPECT_TRUE(log.contains(QStringLiteral("另一个实例接手（崩溃重启任务 / 关闭它时的重开），本实例退出\n")));
    EXPECT_LT(log.indexOf(QStringLiteral("Yendar 退出（交接）")), log.lastIndexOf(QStringLiteral(") 启动")));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(third.state(), QProcess::Running);
    terminate(third);
    ASSERT_TRUE(ended(third, 10000));
    EXPECT_TRUE(app.log().trimmed().endsWith(QStringLiteral("Yendar 退出")));
}

namespace {

bool windowOnScreen(const QString& name)
{
    QByteArray out;
    return X11Tools::run(display(), QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, &out)
        && !out.trimmed().isEmpty();
}

// Focuses the window named by the pattern and presses the keys there.
void pressIn(const QString& name, const QString& keys)
{
    X11Tools::run(display(), QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name,
                   QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("%1"), QStringLiteral("key"), keys});
}

} // namespace

// The program's keys work in whichever of its windows has the focus, the panel hidden or not.
TEST(ProgramX11, CtrlWClosesThePanelCtrlCommaOpensTheSettingsCtrlQQuits)
{
    const QString panel = QStringLiteral("^Yendar$");
    const QString onboarding = QStringLiteral("开始设置");
    const QString settings = QStringLiteral("^Yendar 设置$");
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess process;
    app.start(process);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, 15000));
    // A first start: the onboarding, and without a tray the panel too.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return panelOnScreen() && windowOnScreen(onboarding); }, 5000));

    pressIn(panel, QStringLiteral("ctrl+w"));
    ASSERT_TRUE(TestEnv::runEventsUntil([] { return !panelOnScreen(); }, 3000));
    EXPECT_FALSE(windowOnScreen(settings));

    pressIn(onboarding, QStringLiteral("ctrl+comma"));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return windowOnScreen(settings); }, 3000));

    pressIn(settings, QStringLiteral("ctrl+q"));
    ASSERT_TRUE(ended(process, 10000)) << app.log().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(app.log().trimmed().endsWith(QStringLiteral("Yendar 退出"))) << app.log().toStdString();
}

namespace {

// The name of a window of ours on screen whose name holds `part`; empty when there is none.
QString shownWindowNamed(const QString& part)
{
    QByteArray ids;
    if (!X11Tools::run(display(), QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QRegularExpression::escape(part)},
                       &ids))
        return {};
    for (const QByteArray& id : ids.split('\n')) {
        QByteArray name;
        if (!id.trimmed().isEmpty()
            && X11Tools::run(display(), QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())},
                             &name))
            return QString::fromUtf8(name).trimmed();
    }
    return {};
}

} // namespace

// An upload's outcome reaches the user: a screenshot copied by another program goes to a real
// sshd set up by the real connect flow, and the toast at the top right names the server, with
// the check mark; with the server gone, the next one names it as failed.
TEST(ProgramX11, AnUploadEndsInAToastThatSaysHowItWent)
{
    using namespace ConnectFlowSshdKit;
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectSshd access(sshd);
    access.writeClientConfig(true);
    Installed app;
    ASSERT_TRUE(app.setUp());
    // The program runs on the data folder the connect flow set up, past its first start.
    app.data = Paths::dataDirectory();
    QString serverName;
    {
        StateStore state{Store(app.data)};
        ServerRegistry registry(state, RegistryFlow::system(access.context()));
        const auto address = ServerAddress::parse("127.0.0.1:" + QString::number(sshd.port())).address;
        ASSERT_TRUE(address);
        const QUuid id = registry.add(*address).id;
        ASSERT_TRUE(TestEnv::runEventsUntil(
            [&] { return !registry.status(id).is<ServerRegistry::Status::Connecting>(); }, 120000));
        ASSERT_TRUE(registry.status(id).is<ServerRegistry::Status::Connected>()) << app.log().right(2000).toStdString();
        serverName = registry.server(id)->name;
        Settings settings;
        settings.onboardingDone = true;
        Store(app.data).write(settings, app.data + "/" + Settings::fileName());
    }

    QProcess program;
    app.start(program, {}, true);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains("启动完成"); }, 15000)) << app.log().toStdString();
    // Past the clipboard watcher's first two seconds.
    TestEnv::runEventsUntil([] { return false; }, 2500);

    QTemporaryDir dir;
    const QString first = dir.path() + "/first.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({800, 500}), first));
    auto copy = std::make_unique<Xclip>(first, "image/png");
    ASSERT_TRUE(copy->started());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains("截图1 → " + serverName + " 已传 "); }, 60000))
        << app.log().right(3000).toStdString();
    QString toast;
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !(toast = shownWindowNamed("已传 ✅")).isEmpty(); }, 10000));
    EXPECT_TRUE(toast.startsWith("截图1  ")) << toast.toStdString();
    EXPECT_TRUE(toast.endsWith("  800x500  已传 ✅ " + serverName)) << toast.toStdString();

    sshd.stop();
    // Not too fast after the first.
    TestEnv::runEventsUntil([] { return false; }, 1200);
    const QString second = dir.path() + "/second.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({800, 500}, 1), second));
    copy = std::make_unique<Xclip>(second, "image/png");
    ASSERT_TRUE(copy->started());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !(toast = shownWindowNamed("失败")).isEmpty(); }, 60000))
        << app.log().right(3000).toStdString();
    EXPECT_TRUE(toast.startsWith("截图2  ")) << toast.toStdString();
    EXPECT_TRUE(toast.endsWith("❌ " + serverName + " 失败")) << toast.toStdString();

    terminate(program);
    ASSERT_TRUE(ended(program, 10000));
}
