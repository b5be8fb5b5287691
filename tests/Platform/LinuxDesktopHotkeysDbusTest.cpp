// The desktop's route for the paste hotkey: the portal while it is tried, GNOME's keybinding
// once the portal's session does not open (what an earlier run added is read at once; a new
// one is written on request), sway's line, none in an X11 session. gsettings is recorded here;
// the real one is GnomeKeybindingTest's.
#include "Platform/Linux/Wayland/GnomeKeybinding.h"
#include "Platform/Linux/Wayland/LinuxDesktopHotkeys.h"
#include "Platform/Linux/Wayland/PortalGlobalHotkeys.h"

#include "fixtures/DbusDaemon.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/RecordingCommandRunner.h"
#include "fixtures/TestEnv.h"

#include <gtest/gtest.h>

using Route = DesktopHotkeys::Route;
using Progress = DesktopHotkeys::Progress;

TEST(LinuxDesktopHotkeys, WithoutThePortalsSessionGnomesKeybindingIsReadAndAddedOnRequest)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
    QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("ours"));
    const QString gsettings = GnomeKeybinding::commandLine();
    RecordingCommandRunner runner;
    // The entry's schema first: the list's name begins it.
    runner.answer(gsettings + QStringLiteral(" get ") + QLatin1String(GnomeKeybinding::entrySchema),
                  RecordingCommandRunner::reply(0, QStringLiteral("'<Alt><Super>3'\n")));
    runner.answer(gsettings + QStringLiteral(" get ") + QLatin1String(GnomeKeybinding::listSchema),
                  RecordingCommandRunner::reply(0, QStringLiteral("['%1']\n").arg(QLatin1String(GnomeKeybinding::entryPath))));
    FakeGlobalHotkeys fallback;
    {
        PortalGlobalHotkeys portal(bus, fallback, {{1, QStringLiteral("paste"), QStringLiteral("粘贴截图路径")}});
        LinuxDesktopHotkeys desktop(&portal, Route::gnomeKeybinding, runner);
        int changes = 0;
        QObject::connect(&desktop, &DesktopHotkeys::changed, [&] { ++changes; });
        EXPECT_EQ(desktop.status().route, Route::portal);
        EXPECT_EQ(desktop.status().progress, Progress::waiting);
        EXPECT_TRUE(runner.commands.isEmpty()) << "nothing of GNOME's is asked while the portal may answer";

        // No portal on this bus: its session does not open.
        portal.grab(1, *HotkeySpec::parse(QStringLiteral("⌥⌘3")));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return desktop.status().progress == Progress::done; }, TestEnv::neverMs))
            << int(desktop.status().route) << " " << int(desktop.status().progress);
        EXPECT_EQ(desktop.status().route, Route::gnomeKeybinding);
        EXPECT_EQ(desktop.status().binding, QStringLiteral("<Alt><Super>3")) << "the earlier run's, read at once";
        EXPECT_GT(changes, 0);

        runner.rules.clear();
        runner.answer(gsettings + QStringLiteral(" get"), RecordingCommandRunner::reply(0, QStringLiteral("@as []\n")));
        runner.commands.clear();
        desktop.addKeybinding(*HotkeySpec::parse(QStringLiteral("⌃⌥U")));
        EXPECT_EQ(desktop.status().progress, Progress::waiting);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return desktop.status().progress != Progress::waiting; }, TestEnv::neverMs));
        EXPECT_EQ(desktop.status().progress, Progress::done);
        EXPECT_EQ(desktop.status().binding, QStringLiteral("<Control><Alt>u"));
        EXPECT_EQ(runner.commands.size(), 5) << runner.commands.join(QLatin1Char('\n')).toStdString();

        // gsettings refusing: its words are kept for the page.
        runner.rules.clear();
        runner.answer(gsettings + QStringLiteral(" get"), RecordingCommandRunner::reply(1, {}, QStringLiteral("No such schema\n")));
        desktop.addKeybinding(*HotkeySpec::parse(QStringLiteral("⌃⌥U")));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return desktop.status().progress != Progress::waiting; }, TestEnv::neverMs));
        EXPECT_EQ(desktop.status().progress, Progress::refused);
        EXPECT_EQ(desktop.status().reason, QStringLiteral("No such schema"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}

TEST(LinuxDesktopHotkeys, OtherRoutesNeedNothingAsked)
{
    RecordingCommandRunner runner;
    for (const Route route : {Route::none, Route::swayConfig, Route::nothing}) {
        LinuxDesktopHotkeys desktop(nullptr, route, runner);
        EXPECT_EQ(desktop.status().route, route);
        EXPECT_EQ(desktop.status().progress, route == Route::none ? Progress::done : Progress::notYet);
        desktop.addKeybinding(*HotkeySpec::parse(QStringLiteral("⌥⌘3")));
        EXPECT_EQ(desktop.status().progress, route == Route::none ? Progress::done : Progress::notYet);
    }
    EXPECT_TRUE(runner.commands.isEmpty());
}

// The route follows the hotkeys' loop: a portal taken up late is the route while it is asked,
// and once the loop lets a refusing portal go, GNOME's keybinding is offered again, with what
// an earlier run added.
TEST(LinuxDesktopHotkeys, FollowsThePortalTheLoopUsesAndOffersGnomesKeybindingWhenItGoes)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
    QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("ours"));
    RecordingCommandRunner runner;
    runner.answer(GnomeKeybinding::commandLine() + QStringLiteral(" get ") + QLatin1String(GnomeKeybinding::entrySchema),
                  RecordingCommandRunner::reply(0, QStringLiteral("'<Alt><Super>3'\n")));
    runner.answer(GnomeKeybinding::commandLine() + QStringLiteral(" get ") + QLatin1String(GnomeKeybinding::listSchema),
                  RecordingCommandRunner::reply(0, QStringLiteral("['%1']\n").arg(QLatin1String(GnomeKeybinding::entryPath))));
    FakeGlobalHotkeys fallback;
    LinuxDesktopHotkeys desktop(nullptr, Route::nothing, runner);
    int changes = 0;
    QObject::connect(&desktop, &DesktopHotkeys::changed, [&] { ++changes; });
    {
        PortalGlobalHotkeys portal(bus, fallback, {{1, QStringLiteral("paste"), QStringLiteral("粘贴截图路径")}});
        desktop.follow(&portal, Route::gnomeKeybinding);
        EXPECT_EQ(desktop.status().route, Route::portal);
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(runner.commands.isEmpty());
    }
    // The loop let it go.
    EXPECT_EQ(desktop.status().route, Route::gnomeKeybinding);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return desktop.status().progress == Progress::done; }, TestEnv::neverMs));
    EXPECT_EQ(desktop.status().binding, QStringLiteral("<Alt><Super>3"));
    desktop.follow(nullptr, Route::gnomeKeybinding);
    const int before = changes;
    desktop.follow(nullptr, Route::gnomeKeybinding);
    EXPECT_EQ(changes, before) << "nothing changed, nothing said";
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}
