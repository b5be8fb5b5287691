// The built program as a user starts it: under Xvfb, on a private session bus, from a bundle
// laid out in a temporary folder with its own home and data folders.
#include "Core/Clock.h"
#include "Storage/DataLayout.h"
#include "Servers/ConnectFlowSshdKit.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "Uploads/UploaderSshdKit.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/X11Tools.h"
#include "fixtures/Xclip.h"
#include "fixtures/XtermWindow.h"
#include "fixtures/XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// Xlib's Status is a macro; here it would rename ServerRegistry::Status.
#undef Status

#include <csignal>
#include <functional>
#include <optional>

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

    // testData: the folder for YENDAR_DATA, none when empty.
    QProcessEnvironment environment(const QString& testData = {}) const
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
        if (!testData.isEmpty())
            env.insert(QStringLiteral("YENDAR_DATA"), testData);
        return env;
    }

    void start(QProcess& process, const QStringList& arguments = {}, const QString& testData = {}) const
    {
        process.setProcessEnvironment(environment(testData));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(bundle + QStringLiteral("/yendar"), arguments);
    }

    // The log of the user's data folder, or of another.
    QString log(const QString& folder = {}) const
    {
        QFile file((folder.isEmpty() ? data : folder) + QStringLiteral("/logs/yendar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int count(const QString& line, const QString& folder = {}) const { return int(log(folder).count(line)); }

    // Settings of a user who has been through the onboarding.
    bool onboarded() const
    {
        Settings settings;
        settings.onboardingDone = true;
        if (!QDir().mkpath(data))
            return false;
        Store(DataLayout(data)).write(settings, DataLayout(data).settingsFile());
        return QFileInfo::exists(DataLayout(data).settingsFile());
    }

    // A screenshot copied past the clipboard's start-up grace, as the program stored it in the
    // day's folder; empty when it was not stored.
    QString copyAShot() const
    {
        TestEnv::runEventsUntil([] { return false; }, 2500);
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/shot.png");
        if (!TestImages::writePng(TestImages::uiLike({640, 400}), file))
            return {};
        Xclip copy(file, QStringLiteral("image/png"));
        if (!copy.started())
            return {};
        QString stored;
        TestEnv::runEventsUntil(
            [&] {
                QDirIterator it(DataLayout(data).shotsFolder(), {QStringLiteral("*.png")}, QDir::Files,
                                QDirIterator::Subdirectories);
                return it.hasNext() && !(stored = it.next()).isEmpty();
            },
            TestEnv::neverMs);
        return stored;
    }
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

bool windowOnScreen(const QString& name)
{
    QByteArray out;
    return X11Tools::run(display(), QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, &out)
        && !out.trimmed().isEmpty();
}

// Focuses the window named by the pattern and presses the keys there. The keys are let go again
// on their own as well: where they close the window (Ctrl+Q), xdotool's release would go to a
// window that is gone, and the server would hold them down, repeating, into the next test.
void pressIn(const QString& name, const QString& keys)
{
    X11Tools::run(display(), QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name,
                   QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("%1"), QStringLiteral("key"), keys});
    X11Tools::run(display(), QStringLiteral("xdotool"), {QStringLiteral("keyup"), keys});
}

// Escape in the panel closes it.
bool closePanel()
{
    pressIn(QStringLiteral("^Yendar$"), QStringLiteral("Escape"));
    return TestEnv::runEventsUntil([] { return !panelOnScreen(); }, TestEnv::neverMs);
}

// Starts the program of a user past the onboarding; true once it has started and, with no tray
// there, shown its panel.
bool startOnboarded(const Installed& app, QProcess& program)
{
    if (!app.onboarded())
        return false;
    app.start(program);
    return TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs)
           && TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs);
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
    ASSERT_TRUE(process.waitForFinished(TestEnv::neverMs));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("Yendar "));
}

// Without a display to open: a sentence on standard error and exit status 1, not Qt's abort.
TEST(ProgramX11, WithoutADisplayItSaysOneIsNeededAndExitsWithOne)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    const struct {
        const char* display; // nullptr: unset
        const char* says;
    } cases[] = {
        {nullptr, "Yendar 需要图形界面：没有设置 DISPLAY"},
        {":987", "Yendar 需要图形界面：连不上显示 :987"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        QProcess process;
        QProcessEnvironment env = app.environment();
        env.remove(QStringLiteral("DISPLAY"));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        process.setProcessEnvironment(env);
        process.start(app.bundle + QStringLiteral("/yendar"));
        ASSERT_TRUE(process.waitForFinished(TestEnv::neverMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QString::fromUtf8(c.says)));
        EXPECT_FALSE(QFileInfo::exists(app.data + QStringLiteral("/logs/yendar.log")));
    }
}

TEST(ProgramX11, StartsShowsItsPanelWithoutATrayAndEndsCleanlyOnSigterm)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess first;
    app.start(first);
    ASSERT_TRUE(first.waitForStarted(TestEnv::neverMs));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs)) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral(") 启动\n")));
    // No tray on a bare Xvfb: the panel opens by itself.
    EXPECT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));

    terminate(first);
    ASSERT_TRUE(ended(first, TestEnv::neverMs));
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
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs));
    ASSERT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    ASSERT_TRUE(closePanel());

    // An ordinary second start: ends at once, and the first shows its panel.
    QProcess second;
    app.start(second);
    ASSERT_TRUE(second.waitForFinished(TestEnv::neverMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.count(QStringLiteral("启动完成")), 1);
    EXPECT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A hand-over marker 5 s old: the first hands off and ends, the new one runs.
    const QString marker = app.data + QStringLiteral("/relaunch.flag");
    QFile flag(marker);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime);
    flag.close();
    QProcess third;
    app.start(third);
    ASSERT_TRUE(ended(first, TestEnv::neverMs)) << app.log().toStdString();
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.count(QStringLiteral("启动完成")) == 2; }, TestEnv::neverMs)) << app.log().toStdString();
    const QString log = app.log();
    EXPECT_TRUE(log.contains(QStringLiteral("另一个实例接手（崩溃重启任务 / 关闭它时的重开），本实例退出\n")));
    EXPECT_LT(log.indexOf(QStringLiteral("Yendar 退出（交接）")), log.lastIndexOf(QStringLiteral(") 启动")));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(third.state(), QProcess::Running);
    terminate(third);
    ASSERT_TRUE(ended(third, TestEnv::neverMs));
    EXPECT_TRUE(app.log().trimmed().endsWith(QStringLiteral("Yendar 退出")));
}

namespace {

// A desktop key binding's command, run against the program's bus; true when it was answered
// without an error.
bool desktopCommand(const Installed& app, const QStringList& arguments)
{
    QProcess gapplication;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), app.bus.address());
    gapplication.setProcessEnvironment(env);
    gapplication.setProcessChannelMode(QProcess::ForwardedChannels);
    gapplication.start(QStringLiteral("gapplication"), arguments);
    return gapplication.waitForFinished(TestEnv::neverMs) && gapplication.exitStatus() == QProcess::NormalExit
           && gapplication.exitCode() == 0;
}

bool desktopAction(const Installed& app, const QString& action)
{
    return desktopCommand(app, {QStringLiteral("action"), QStringLiteral("com.yendar.app"), action});
}

} // namespace

// The actions a desktop binds keys to: toggle-panel and Activate show the panel, and paste
// takes the paste key's road: with the panel open it closes it first; over a terminal it types
// the newest shot's token there.
TEST(ProgramX11, TheDesktopsActionsReachTheRunningProgram)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess program;
    // No tray: the panel is shown at start.
    ASSERT_TRUE(startOnboarded(app, program)) << app.log().toStdString();

    for (const bool shown : {false, true, false}) {
        ASSERT_TRUE(desktopAction(app, QStringLiteral("toggle-panel")));
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return panelOnScreen() == shown; }, TestEnv::neverMs));
    }
    ASSERT_TRUE(desktopCommand(app, {QStringLiteral("launch"), QStringLiteral("com.yendar.app")}));
    EXPECT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    ASSERT_TRUE(desktopAction(app, QStringLiteral("paste")));
    EXPECT_TRUE(TestEnv::runEventsUntil([] { return !panelOnScreen(); }, TestEnv::neverMs));
    EXPECT_FALSE(desktopAction(app, QStringLiteral("quit")));
    EXPECT_EQ(program.state(), QProcess::Running);

    // A shot; no server, so its token names the local file.
    const QString stored = app.copyAShot();
    ASSERT_FALSE(stored.isEmpty()) << app.log().toStdString();

    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display(), QStringLiteral("shell"), XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::focus(display(), xterm.window()));
    ASSERT_TRUE(desktopAction(app, QStringLiteral("paste")));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("截图1 → 本机")); }, TestEnv::neverMs))
        << app.log().toStdString();
    ASSERT_TRUE(X11Tools::run(display(), QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    const std::optional<QByteArray> typed = xterm.waitOutput(TestEnv::neverMs);
    ASSERT_TRUE(typed);
    EXPECT_EQ(QString::fromUtf8(*typed), QStringLiteral("截图1: ") + stored + QLatin1Char(' '))
        << app.log().toStdString();

    terminate(program);
    ASSERT_TRUE(ended(program, TestEnv::neverMs));
    EXPECT_EQ(program.exitCode(), 0);
}

// The paste hotkey over the program's own onboarding window, a terminal under it: the front
// application is the program itself, no terminal. Nothing is typed into either window and the
// shot is not counted as pasted.
TEST(ProgramX11, ThePasteHotkeyOverOurOwnOnboardingTypesAndCountsNothing)
{
    const QString onboarding = QStringLiteral("开始设置");
    // Under every window the program opens.
    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display(), QStringLiteral("shell"), XtermWindow::lineScript()));
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess program;
    app.start(program);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs));
    // A first start without a tray: the onboarding, and the panel beside it.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return panelOnScreen() && windowOnScreen(onboarding); }, TestEnv::neverMs));

    // A shot; no server, so a token would name the local file.
    ASSERT_FALSE(app.copyAShot().isEmpty()) << app.log().toStdString();

    // The user turns to the onboarding, whose address field waits for a server: the panel gets
    // out of the way.
    ASSERT_TRUE(X11Tools::run(display(), QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), onboarding,
                               QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("%1")}));
    ASSERT_TRUE(TestEnv::runEventsUntil([] { return !panelOnScreen(); }, TestEnv::neverMs));
    ASSERT_TRUE(X11Tools::run(display(), QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+super+3")}));
    ASSERT_TRUE(TestEnv::runEventsUntil(
        [&] { return app.log().contains(QStringLiteral("⌥⌘3：前台不是终端（Yendar），不粘")); }, TestEnv::neverMs))
        << app.log().toStdString();
    // Whatever a paste would have done is done by now.
    TestEnv::runEventsUntil([] { return false; }, 1000);
    EXPECT_FALSE(app.log().contains(QStringLiteral("截图1 →"))) << app.log().toStdString();
    {
        QFile state(DataLayout(app.data).stateFile());
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        const QJsonArray shots = QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("shots")).toArray();
        ASSERT_EQ(shots.size(), 1);
        EXPECT_EQ(shots.first().toObject().value(QStringLiteral("pasted")).toInt(-1), 0);
    }

    // The terminal under it got nothing: the next line it reads is the one typed now.
    ASSERT_TRUE(X11Tools::focus(display(), xterm.window()));
    ASSERT_TRUE(X11Tools::run(display(), QStringLiteral("xdotool"),
                              {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("end\n")}));
    const std::optional<QByteArray> typed = xterm.waitOutput(10000);
    ASSERT_TRUE(typed);
    EXPECT_EQ(QString::fromUtf8(*typed), QStringLiteral("end"));

    terminate(program);
    ASSERT_TRUE(ended(program, TestEnv::neverMs));
    EXPECT_EQ(program.exitCode(), 0);
}

// A second start on a test folder wakes the instance that runs there; a start on the user's own
// folder runs beside it, and neither a fresh marker nor a hand-over ends the test instance.
TEST(ProgramX11, ASecondStartOnATestFolderWakesItsInstanceWhichNeverHandsOver)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    const QString folder = app.dir.path() + QStringLiteral("/test-data");
    QProcess first;
    app.start(first, {}, folder);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log(folder).contains(QStringLiteral("启动完成")); }, TestEnv::neverMs));
    ASSERT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    ASSERT_TRUE(closePanel());

    // The same folder, also with a fresh marker there: ends at once, the first shows its panel.
    const QString marker = folder + QStringLiteral("/relaunch.flag");
    QFile flag(marker);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    QProcess second;
    app.start(second, {}, folder);
    ASSERT_TRUE(second.waitForFinished(TestEnv::neverMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    EXPECT_EQ(app.count(QStringLiteral("启动完成"), folder), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The user's own folder with a fresh marker: a program of its own, which does not end the
    // test instance.
    QFile own(app.data + QStringLiteral("/relaunch.flag"));
    QDir().mkpath(app.data);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    QProcess third;
    app.start(third);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs)) << app.log().toStdString();
    TestEnv::runEventsUntil([] { return false; }, 500);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(third.state(), QProcess::Running);
    EXPECT_FALSE(app.log(folder).contains(QStringLiteral("另一个实例接手")));

    for (QProcess* process : {&first, &third}) {
        terminate(*process);
        ASSERT_TRUE(ended(*process, TestEnv::neverMs));
        EXPECT_EQ(process->exitCode(), 0);
    }
    EXPECT_TRUE(app.log(folder).trimmed().endsWith(QStringLiteral("Yendar 退出"))) << app.log(folder).toStdString();
}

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
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs));
    // A first start: the onboarding, and without a tray the panel too.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return panelOnScreen() && windowOnScreen(onboarding); }, TestEnv::neverMs));

    pressIn(panel, QStringLiteral("ctrl+w"));
    ASSERT_TRUE(TestEnv::runEventsUntil([] { return !panelOnScreen(); }, TestEnv::neverMs));
    EXPECT_FALSE(windowOnScreen(settings));

    pressIn(onboarding, QStringLiteral("ctrl+comma"));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return windowOnScreen(settings); }, TestEnv::neverMs));

    pressIn(settings, QStringLiteral("ctrl+q"));
    ASSERT_TRUE(ended(process, TestEnv::neverMs)) << app.log().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(app.log().trimmed().endsWith(QStringLiteral("Yendar 退出"))) << app.log().toStdString();
}

namespace {

// The frame of the visible window named by the pattern, on that display; none when not shown.
std::optional<QRect> windowRect(const QString& on, const QString& name)
{
    QByteArray id;
    if (!X11Tools::run(on, QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--name"), name}, &id)
        || id.trimmed().isEmpty())
        return std::nullopt;
    QByteArray out;
    if (!X11Tools::run(on, QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id.trimmed().split('\n').first())}, &out))
        return std::nullopt;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(QString::fromLatin1(out));
    if (!m.hasMatch())
        return std::nullopt;
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// Clicks the panel's power button: inside the last header button, past the panel's 1 px edge
// and the header's 14 px margin on the right, its 10 px margin above.
bool clickQuitInPanel()
{
    const std::optional<QRect> panel = windowRect(display(), QStringLiteral("^Yendar$"));
    if (!panel)
        return false;
    const QPoint quit(panel->right() - 1 - 14 - 8, panel->top() + 1 + 10 + 10);
    return X11Tools::run(display(), QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QString::number(quit.x()), QString::number(quit.y()),
                          QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

// The first start without a tray: on a wide screen the onboarding opens centred in the room
// beside the panel, which stays top right; on a screen too small for both side by side the
// onboarding opens centred alone and the panel comes once it is put away.
TEST(ProgramX11, OnTheFirstStartThePanelAndTheOnboardingNeverCoverEachOther)
{
    const QString panel = QStringLiteral("^Yendar$");
    const QString onboarding = QStringLiteral("开始设置");
    {
        SCOPED_TRACE("1920 x 1080, no window manager");
        Installed app;
        ASSERT_TRUE(app.setUp());
        QProcess process;
        app.start(process);
        std::optional<QRect> panelRect, onboardingRect;
        ASSERT_TRUE(TestEnv::runEventsUntil([&] {
            panelRect = windowRect(display(), panel);
            onboardingRect = windowRect(display(), onboarding);
            return panelRect && onboardingRect;
        }, TestEnv::neverMs));
        EXPECT_EQ(*panelRect, QRect(1920 - 8 - 900, 6, 900, 640));
        EXPECT_FALSE(panelRect->intersects(*onboardingRect));
        // Centred in the 996 px left of the panel, and on the screen's height.
        EXPECT_EQ(onboardingRect->topLeft(), QPoint((1920 - 8 - 900 - 16 - 640) / 2, (1080 - 720) / 2));
        terminate(process);
        ASSERT_TRUE(ended(process, TestEnv::neverMs));
    }
    {
        SCOPED_TRACE("1280 x 800 with a window manager");
        XvfbServer small;
        const QString on = small.start(QStringLiteral("1280x800x24"));
        ASSERT_FALSE(on.isEmpty());
        ASSERT_TRUE(small.startWindowManager());
        Installed app;
        ASSERT_TRUE(app.setUp());
        QProcessEnvironment env = app.environment();
        env.insert(QStringLiteral("DISPLAY"), on);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(app.bundle + QStringLiteral("/yendar"));
        std::optional<QRect> onboardingRect;
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return (onboardingRect = windowRect(on, onboarding)).has_value(); }, TestEnv::neverMs));
        TestEnv::runEventsUntil([] { return false; }, 1000);
        EXPECT_FALSE(windowRect(on, panel)) << "the panel waits";
        // Centred on the screen; the frame adds a title bar and borders.
        EXPECT_LE(std::abs(onboardingRect->center().x() - 640), 16) << onboardingRect->x();
        EXPECT_LE(std::abs(onboardingRect->center().y() - 400), 40) << onboardingRect->y();

        // Closed from the window manager: now the panel. A busy window manager may not have
        // bound Alt+F4 yet when it first comes: pressed again while the onboarding stays.
        QDeadlineTimer again;
        EXPECT_TRUE(TestEnv::runEventsUntil(
            [&] {
                if (windowRect(on, panel))
                    return true;
                if (again.hasExpired() && windowRect(on, onboarding)) {
                    X11Tools::run(on, QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), onboarding,
                                   QStringLiteral("windowactivate"), QStringLiteral("--sync"), QStringLiteral("%1"),
                                   QStringLiteral("key"), QStringLiteral("alt+F4")});
                    X11Tools::run(on, QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt+F4")});
                    again.setRemainingTime(5000);
                }
                return false;
            },
            TestEnv::neverMs));
        EXPECT_FALSE(windowRect(on, onboarding));
        terminate(process);
        ASSERT_TRUE(ended(process, TestEnv::neverMs));
    }
}

// Without a tray and with the panel hotkey held by another program, the panel is the only
// way in, and it offers quitting: its power button is the header's last.
TEST(ProgramX11, APanelHotkeyHeldElsewhereIsLoggedAndThePanelQuitsWithoutATray)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_4), Mod1Mask | Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess process;
    app.start(process);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("启动完成")); }, TestEnv::neverMs));
    EXPECT_TRUE(app.log().contains(QStringLiteral("注册热键 panel 失败（10）"))) << app.log().toStdString();
    ASSERT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    ASSERT_TRUE(clickQuitInPanel());
    ASSERT_TRUE(ended(process, TestEnv::neverMs)) << app.log().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(app.log().trimmed().endsWith(QStringLiteral("Yendar 退出"))) << app.log().toStdString();
    XCloseDisplay(other);
}

// ssh keeps a shared connection ten minutes after its last use: the program ends its own when
// it quits. The server was set up before this start; a copied screenshot's upload opens the
// connection.
TEST(ProgramX11, ItsSharedSshConnectionsEndWhenItQuits)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    Installed app;
    ASSERT_TRUE(app.setUp());
    ASSERT_TRUE(QDir().mkpath(app.data));
    const SSHKey::EnsureResult key = SSHKey::ensure(app.data + QStringLiteral("/id_ed25519"), QStringLiteral("yendar@test"));
    ASSERT_TRUE(key.ok()) << key.error.toStdString();
    Server server;
    ASSERT_EQ(UploaderSshdKit::installReceiver(sshd, TestEnv::sourceDir(), key.publicLine, QStringLiteral("box"), server),
              QString());
    server.setup.receiverVersion = 1;
    server.matchKeywords = Server::defaultKeywords(server.host, server.user);
    {
        QFile known(app.data + QStringLiteral("/known_hosts"));
        ASSERT_TRUE(known.open(QIODevice::WriteOnly));
        known.write((sshd.knownHostsLine() + QLatin1Char('\n')).toUtf8());
        StateStore seed{Store(DataLayout(app.data))};
        seed.save(QList<Server>{server});
    }

    QProcess process;
    app.start(process);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("日常通道自检通过")); }, TestEnv::neverMs))
        << app.log().toStdString();
    // Past the clipboard's start-up grace.
    TestEnv::runEventsUntil([] { return false; }, 2500);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/shot.png");
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({640, 400}), file));
    Xclip xclip(file, QStringLiteral("image/png"));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral(" 已传 ")); }, TestEnv::neverMs))
        << app.log().toStdString();

    const auto shared = [&] {
        QProcess check;
        check.start(QStringLiteral("/usr/bin/ssh"), {QStringLiteral("-F"), app.data + QStringLiteral("/ssh_config"),
                                                     QStringLiteral("-O"), QStringLiteral("check"),
                                                     SSHConfig::hostAlias(server)});
        return check.waitForFinished(TestEnv::neverMs) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
    };
    ASSERT_TRUE(shared()) << "no shared connection to close";

    terminate(process);
    ASSERT_TRUE(ended(process, TestEnv::neverMs));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(shared());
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
    app.data = TestEnv::dataDirectory();
    QString serverName;
    {
        StateStore state{Store(DataLayout(app.data))};
        ServerRegistry registry(state, Clock::system(), std::make_shared<SystemRegistryFlow>(access.context(), TestEnv::localSystem().hostName));
        const auto address = ServerAddress::parse("127.0.0.1:" + QString::number(sshd.port())).address;
        ASSERT_TRUE(address);
        const QUuid id = registry.add(*address).id;
        ASSERT_TRUE(TestEnv::runEventsUntil(
            [&] { return !registry.status(id).is<ServerRegistry::Status::Connecting>(); }, 2 * TestEnv::neverMs));
        ASSERT_TRUE(registry.status(id).is<ServerRegistry::Status::Connected>()) << app.log().right(2000).toStdString();
        serverName = registry.server(id)->name;
        Settings settings;
        settings.onboardingDone = true;
        Store(DataLayout(app.data)).write(settings, DataLayout(app.data).settingsFile());
    }

    QProcess program;
    app.start(program, {}, app.data);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains("启动完成"); }, TestEnv::neverMs)) << app.log().toStdString();
    // Past the clipboard watcher's first two seconds.
    TestEnv::runEventsUntil([] { return false; }, 2500);

    QTemporaryDir dir;
    const QString first = dir.path() + "/first.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({800, 500}), first));
    auto copy = std::make_unique<Xclip>(first, "image/png");
    ASSERT_TRUE(copy->started());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains("截图1 → " + serverName + " 已传 "); }, TestEnv::neverMs))
        << app.log().right(3000).toStdString();
    QString toast;
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !(toast = shownWindowNamed("已传 ✅")).isEmpty(); }, TestEnv::neverMs));
    EXPECT_TRUE(toast.startsWith("截图1  ")) << toast.toStdString();
    EXPECT_TRUE(toast.endsWith("  800x500  已传 ✅ " + serverName)) << toast.toStdString();

    sshd.stop();
    // Not too fast after the first.
    TestEnv::runEventsUntil([] { return false; }, 1200);
    const QString second = dir.path() + "/second.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({800, 500}, 1), second));
    copy = std::make_unique<Xclip>(second, "image/png");
    ASSERT_TRUE(copy->started());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !(toast = shownWindowNamed("失败")).isEmpty(); }, TestEnv::neverMs))
        << app.log().right(3000).toStdString();
    EXPECT_TRUE(toast.startsWith("截图2  ")) << toast.toStdString();
    EXPECT_TRUE(toast.endsWith("❌ " + serverName + " 失败")) << toast.toStdString();

    terminate(program);
    ASSERT_TRUE(ended(program, TestEnv::neverMs));
}

namespace {

// Whether a window of the process is embedded in the tray of trayer's panel.
bool inTrayOf(qint64 pid)
{
    Display* d = XOpenDisplay(display().toLocal8Bit().constData());
    if (d == nullptr)
        return false;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const std::function<bool(Window, bool)> walk = [&](Window window, bool inPanel) {
        if (inPanel) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool match = false;
            if (XGetWindowProperty(d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                    == Success
                && data != nullptr) {
                match = count == 1 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid;
            }
            if (data != nullptr)
                XFree(data);
            if (match)
                return true;
        }
        XClassHint hint{nullptr, nullptr};
        bool panel = inPanel;
        if (XGetClassHint(d, window, &hint)) {
            panel = panel || (hint.res_class != nullptr && QByteArray(hint.res_class) == "trayer"
                              && hint.res_name != nullptr && QByteArray(hint.res_name) == "panel");
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        bool found = false;
        if (XQueryTree(d, window, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i)
                found = walk(children[i], panel);
            if (children != nullptr)
                XFree(children);
        }
        return found;
    };
    const bool found = walk(DefaultRootWindow(d), false);
    XCloseDisplay(d);
    return found;
}

} // namespace

// At login the program often starts before the desktop's panel: a tray that comes later gets
// the icon, and once it goes the panel offers quitting again.
TEST(ProgramX11, ATrayThatComesAfterTheStartGetsTheIconAndThePanelQuitsOnceItGoes)
{
    Installed app;
    ASSERT_TRUE(app.setUp());
    QProcess program;
    // No tray yet: the panel is shown at start.
    ASSERT_TRUE(startOnboarded(app, program)) << app.log().toStdString();
    EXPECT_FALSE(inTrayOf(program.processId()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    QProcess trayer;
    trayer.setProcessEnvironment(env);
    trayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom")});
    ASSERT_TRUE(trayer.waitForStarted(10000));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("系统托盘出现")); }, TestEnv::neverMs))
        << app.log().toStdString();
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return inTrayOf(program.processId()); }, TestEnv::neverMs));

    trayer.kill();
    trayer.waitForFinished(10000);
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return app.log().contains(QStringLiteral("系统托盘不在了")); }, TestEnv::neverMs))
        << app.log().toStdString();

    // The panel's power button, the header's last, quits.
    if (!panelOnScreen()) {
        ASSERT_TRUE(desktopAction(app, QStringLiteral("toggle-panel")));
        ASSERT_TRUE(TestEnv::runEventsUntil(panelOnScreen, TestEnv::neverMs));
    }
    ASSERT_TRUE(clickQuitInPanel());
    ASSERT_TRUE(ended(program, TestEnv::neverMs)) << app.log().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
}
