// The receiving side of the KWin script's and the Shell extension's reports, on a real
// (private) bus: a report counts only from the connection that owns the compositor's name.
#include "Platform/Linux/Wayland/KWinScript.h"
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds the call a compositor's reporter would make. The arguments are positional, and the
// receiver may be a unique bus name, as in the tests below.
QDBusMessage report(const QString& receiver, const QString& windowClass, const QString& title, int pid)
{
    QDBusMessage call = QDBusMessage::createMethodCall(receiver, QLatin1String(ReportedFrontWindow::objectPath),
                                                       QLatin1String(ReportedFrontWindow::interfaceName),
                                                       QStringLiteral("Report"));
    call << windowClass << title << pid;
    return call;
}

TEST(ReportedFrontWindow, TheRuleTakesTheCompositorsConnectionOfOurUidOnly)
{
    // The two connection names must be equal, and the uid must be known and be ours. Each of the
    // next lines breaks one condition; the last shows that two equal names do not suffice when
    // both are empty.
    EXPECT_TRUE(ReportedFrontWindow::accepts(QStringLiteral(":1.5"), QStringLiteral(":1.5"), 1000u, 1000u));
    EXPECT_FALSE(ReportedFrontWindow::accepts(QStringLiteral(":1.6"), QStringLiteral(":1.5"), 1000u, 1000u));
    EXPECT_FALSE(ReportedFrontWindow::accepts(QStringLiteral(":1.5"), QStringLiteral(":1.5"), 0u, 1000u));
    EXPECT_FALSE(ReportedFrontWindow::accepts(QStringLiteral(":1.5"), QStringLiteral(":1.5"), std::nullopt, 1000u));
    EXPECT_FALSE(ReportedFrontWindow::accepts(QString(), QString(), 1000u, 1000u)); // the name has no owner
}

TEST(ReportedFrontWindow, AcceptsTheShellsReportsAndNoOneElses)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    QDBusConnection ours = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("ours"));
    QDBusConnection shell = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("shell"));
    QDBusConnection stranger = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("stranger"));
    // The name decides whose reports count, so the shell connection has to own it before it
    // reports.
    ASSERT_TRUE(shell.registerService(QStringLiteral("org.gnome.Shell")));

    // 4242 is passed as the program's own pid; a report carrying it is taken as one of our
    // windows.
    ReportedFrontWindow window(ours, QStringLiteral("org.gnome.Shell"), ::getuid(), 4242);
    ASSERT_TRUE(window.listen());
    EXPECT_EQ(window.current(), std::nullopt);
    int reported = 0;
    // Counts accepted reports only, so each expected number below also shows that no refused
    // report slipped in before it.
    QObject::connect(&window, &ReportedFrontWindow::reported, [&] { ++reported; });

    // Someone else on the bus claims a window: not taken.
    stranger.asyncCall(report(ours.baseService(), QStringLiteral("org.kde.konsole"), QStringLiteral("root@evil"), 1));
    // A refusal gives no signal to wait for, so events run for 300 ms before the state is checked.
    TestEnv::runEventsUntil([] { return false; }, 300);
    EXPECT_EQ(window.current(), std::nullopt);

    shell.asyncCall(report(ours.baseService(), QStringLiteral("org.gnome.Terminal"), QStringLiteral("ops@srv-beta\x1b[2J"), 77));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return reported == 1; }, TestEnv::neverMs));
    ASSERT_TRUE(window.current().has_value());
    // The reported application id is turned into the window class "Gnome-terminal" rather than
    // kept as sent.
    EXPECT_EQ(window.current()->windowClass, QStringLiteral("Gnome-terminal"));
    // Only the escape byte is taken out of the title; the printable "[2J" after it stays.
    EXPECT_EQ(window.current()->title, QStringLiteral("ops@srv-beta[2J"));
    EXPECT_EQ(window.current()->pid, 77);

    EXPECT_FALSE(window.current()->ours);

    // One of our own windows taking focus puts the program itself in front; the next window
    // that takes focus is the front one again.
    shell.asyncCall(report(ours.baseService(), QStringLiteral("Yendar"), QStringLiteral("Yendar 引导"), 4242));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return reported == 2; }, TestEnv::neverMs));
    // Recognised by pid 4242, and the title comes through with its non-ASCII letters intact.
    EXPECT_TRUE(window.current()->ours);
    EXPECT_EQ(window.current()->title, QStringLiteral("Yendar 引导"));
    shell.asyncCall(report(ours.baseService(), QStringLiteral("xterm"), QStringLiteral("ops@srv-alpha"), 78));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return reported == 3; }, TestEnv::neverMs));
    EXPECT_EQ(window.current()->title, QStringLiteral("ops@srv-alpha"));
    EXPECT_FALSE(window.current()->ours);

    // Once the Shell's name goes elsewhere, the old connection is a stranger too.
    ASSERT_TRUE(shell.unregisterService(QStringLiteral("org.gnome.Shell")));
    // Works only after the shell has released the name, as a name that is still owned would not be
    // handed over.
    ASSERT_TRUE(stranger.registerService(QStringLiteral("org.gnome.Shell")));
    shell.asyncCall(report(ours.baseService(), QStringLiteral("xterm"), QStringLiteral("old"), 1));
    stranger.asyncCall(report(ours.baseService(), QStringLiteral("xterm"), QStringLiteral("new"), 2));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return reported == 4; }, TestEnv::neverMs));
    // Both reports are sent but one may count, taking the total from 3 to 4. The extra 200 ms lets
    // a wrongly accepted second one arrive, which would make it 5.
    TestEnv::runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(window.current()->title, QStringLiteral("new"));
    EXPECT_EQ(reported, 4);

    // These names are process-wide; one left behind would give a later test a connection to a bus
    // that has gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

TEST(ReportedFrontWindow, TheKWinScriptNamesOnlyABusName)
{
    const auto script = KWinScript::text(QStringLiteral(":1.42"));
    ASSERT_TRUE(script.has_value());
    // The name lands between quotes in the script's source, so only text that has the form of a
    // bus name may be filled in.
    EXPECT_TRUE(script->contains(QStringLiteral("var receiver = \":1.42\";")));
    EXPECT_FALSE(script->contains(QStringLiteral("@RECEIVER@")));
    EXPECT_TRUE(KWinScript::text(QStringLiteral("com.yendar.app")).has_value());
    // A quote would end the string literal and let the rest run as script. The others break the
    // form of a bus name: "com" has a single element, "a..b" an empty one, and ";" is not allowed.
    for (const char* bad : {"", "\"; callDBus(); \"", ":1.42\"", "com", "com.yendar.app;x", "a..b"})
        EXPECT_FALSE(KWinScript::text(QString::fromUtf8(bad)).has_value()) << bad;
}

} // namespace
