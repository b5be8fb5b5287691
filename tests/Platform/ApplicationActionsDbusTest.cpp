// The desktop's actions on a real (private) D-Bus daemon, called as a desktop key binding
// calls them: gapplication and gdbus from their own processes, one of them as another user.
#include "Platform/Linux/ApplicationActions.h"
#include "Platform/Linux/SessionBusInstances.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using Outcome = ApplicationActions::Outcome;
using Method = ApplicationActions::Method;

// Calls decide directly, with no bus, so rows that break two rules at once pin the order of its
// checks. "quit" from uid 1001 gives notOurUser, not unknownAction: the sender is checked before
// the name. Open from uid 1001 gives openNotSupported: that method is refused before the sender
// matters.
TEST(ApplicationActions, TheRuleForACall)
{
    const uint own = 1000;
    const struct {
        const char* call;
        Method method;
        const char* action;
        qsizetype parameters;
        // Uid the bus reports for the caller. nullopt means it could not tell, which must be
        // refused like a foreign uid; root's 0 gets no exception either.
        std::optional<uint> sender;
        Outcome outcome;
    } cases[] = {
        {"paste", Method::activateAction, "paste", 0, own, Outcome::paste},
        {"toggle-panel", Method::activateAction, "toggle-panel", 0, own, Outcome::togglePanel},
        {"activate", Method::activate, "", 0, own, Outcome::showPanel},
        {"paste from another uid", Method::activateAction, "paste", 0, 1001u, Outcome::notOurUser},
        {"paste from root", Method::activateAction, "paste", 0, 0u, Outcome::notOurUser},
        {"paste, sender unknown to the bus", Method::activateAction, "paste", 0, std::nullopt, Outcome::notOurUser},
        {"activate from another uid", Method::activate, "", 0, 1001u, Outcome::notOurUser},
        {"an unknown action", Method::activateAction, "quit", 0, own, Outcome::unknownAction},
        {"names match exactly", Method::activateAction, "Paste", 0, own, Outcome::unknownAction},
        {"an unknown action from another uid", Method::activateAction, "quit", 0, 1001u, Outcome::notOurUser},
        {"paste with a parameter", Method::activateAction, "paste", 1, own, Outcome::parameterNotTaken},
        {"open", Method::open, "", 0, own, Outcome::openNotSupported},
        {"open from another uid", Method::open, "", 0, 1001u, Outcome::openNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(ApplicationActions::decide(c.method, QString::fromLatin1(c.action), c.parameters, c.sender, own), c.outcome);
    }
}

namespace {

// Running totals over a whole test, not per call: after a paste and then a toggle-panel the value
// is {0, 1, 1}. Rows fill it by position, so the order of the fields must stay activate, paste,
// toggle.
struct Counts {
    int activate = 0;
    int paste = 0;
    int toggle = 0;
    bool operator==(const Counts&) const = default;
};

// What a client process left behind. The -1 stays when it did not start, did not end in time or
// crashed, so a caller expecting a refusal must look at the error text too: -1 also differs from
// 0.
struct Call {
    int exitCode = -1;
    QString error;
};

// Runs a client on the bus while this thread's loop serves the calls it makes.
Call run(const QString& address, const QStringList& command, bool asAnotherUser = false)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The clients take the session bus from this variable; without it they would call the bus of
    // the session the tests run in, not the private daemon.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    process.setProcessEnvironment(env);
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    if (asAnotherUser) {
        // The client becomes an argument of setpriv, which changes the ids and then executes it:
        // {gapplication, action, ...} turns into setpriv --reuid=65534 --regid=65534
        // --clear-groups gapplication action ... Changing to another uid needs privileges the test
        // process must already have.
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), program} + arguments;
        program = QStringLiteral("setpriv");
    }
    process.start(program, arguments);
    if (!process.waitForStarted(TestEnv::neverMs))
        return {};
    // Waiting with waitForFinished here would block the thread that has to answer the client, and
    // both would sit until the timeout. Running events lets the call be served while the process
    // is watched.
    if (!TestEnv::runEventsUntil([&] { return process.state() == QProcess::NotRunning; }, TestEnv::neverMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    // exitCode() means something only after a normal exit, so a crashed client is reported as -1
    // and cannot pass for a success.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// Each call through the real bus: what reaches the program, and what the caller is answered.
TEST(ApplicationActions, ADesktopBindingReachesTheRunningInstanceFromOurUidOnly)
{
    DbusDaemon daemon;
    // Users::any lets the client with uid 65534 onto the bus, so that its refusal comes from the
    // program, with the program's own text, and not from the daemon.
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none, DbusDaemon::Users::any)) << daemon.error().toStdString();
    const QString connection = QStringLiteral("actions");
    {
        // The inner block ends the objects using this connection before disconnectFromBus drops it
        // by name at the end of the test.
        SessionBusInstances instances(QDBusConnection::connectToBus(daemon.address(), connection), 101);
        ASSERT_TRUE(instances.claim());
        // Made after the instance's object is served, as the program does once it runs.
        ApplicationActions actions(instances, uint(::getuid()));
        ASSERT_TRUE(instances.claimApplicationName());
        EXPECT_TRUE(instances.ownsApplicationName());
        Counts counts;
        QObject::connect(&actions, &ApplicationActions::activateRequested, [&] { ++counts.activate; });
        QObject::connect(&actions, &ApplicationActions::pasteRequested, [&] { ++counts.paste; });
        QObject::connect(&actions, &ApplicationActions::togglePanelRequested, [&] { ++counts.toggle; });

        const QString gapplication = QStringLiteral("gapplication");
        // Common start of the gdbus calls; a row appends the full method name and its arguments,
        // for ActivateAction the action, an empty parameter array and an empty platform-data
        // dictionary.
        const QStringList gdbus{QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"),
                                QStringLiteral("--dest"), QStringLiteral("com.yendar.app"), QStringLiteral("--object-path"),
                                QStringLiteral("/com/yendar/app"), QStringLiteral("--method")};
        const auto method = [](const char* name) { return QStringLiteral("org.freedesktop.Application.") + QLatin1String(name); };
        const struct {
            const char* call;
            QStringList command;
            bool anotherUser;
            Counts after; // the counts so far
            const char* error; // the error's name and text; empty: answered without one
        } calls[] = {
            {"paste", {gapplication, "action", "com.yendar.app", "paste"}, false, {0, 1, 0}, ""},
            {"toggle-panel", {gapplication, "action", "com.yendar.app", "toggle-panel"}, false, {0, 1, 1}, ""},
            {"activate", {gapplication, "launch", "com.yendar.app"}, false, {1, 1, 1}, ""},
            {"gdbus paste", gdbus + QStringList{method("ActivateAction"), "paste", "[]", "{}"}, false, {1, 2, 1}, ""},
            {"an unknown action", {gapplication, "action", "com.yendar.app", "quit"}, false, {1, 2, 1},
             "org.freedesktop.DBus.Error.InvalidArgs: Yendar 没有这个动作，可用的是 paste、toggle-panel"},
            {"paste with a parameter", {gapplication, "action", "com.yendar.app", "paste", "'x'"}, false, {1, 2, 1},
             "org.freedesktop.DBus.Error.InvalidArgs: 这个动作不带参数"},
            {"open a file", gdbus + QStringList{method("Open"), "['file:///etc/hostname']", "{}"}, false, {1, 2, 1},
             "org.freedesktop.DBus.Error.NotSupported: Yendar 不打开文件"},
            {"paste as another user", {gapplication, "action", "com.yendar.app", "paste"}, true, {1, 2, 1},
             "org.freedesktop.DBus.Error.AccessDenied: Yendar 只听本用户的请求"},
            {"activate as another user", {gapplication, "launch", "com.yendar.app"}, true, {1, 2, 1},
             "org.freedesktop.DBus.Error.AccessDenied: Yendar 只听本用户的请求"},
            {"paste once more", {gapplication, "action", "com.yendar.app", "paste"}, false, {1, 3, 1}, ""},
        };
        for (const auto& c : calls) {
            SCOPED_TRACE(c.call);
            const Call done = run(daemon.address(), c.command, c.anotherUser);
            const QString error = QString::fromUtf8(c.error);
            if (error.isEmpty()) {
                EXPECT_EQ(done.exitCode, 0) << done.error.toStdString();
            } else {
                EXPECT_NE(done.exitCode, 0);
                EXPECT_TRUE(done.error.contains(error)) << done.error.toStdString();
            }
            // The answer went out before the action ran: let it run.
            TestEnv::runEventsUntil([&] { return counts == c.after; }, TestEnv::neverMs);
            // For a refused call the totals already match before the wait, so an action run by
            // mistake afterwards shows up in a later row: the closing paste must take paste from
            // exactly 2 to 3.
            EXPECT_EQ(counts.activate, c.after.activate);
            EXPECT_EQ(counts.paste, c.after.paste);
            EXPECT_EQ(counts.toggle, c.after.toggle);
        }
    }
    QDBusConnection::disconnectFromBus(connection);
}

// An instance on a test folder owns a name of its own: a binding of the user's program never
// reaches it, nor takes the user's name from it.
TEST(ApplicationActions, AnInstanceOnATestFolderHasANameOfItsOwn)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
    // Becomes the last element of the bus name. Such an element may not begin with a digit, which
    // the leading d avoids.
    const QString scope = QStringLiteral("d0123456789abcdef");
    const QString connection = QStringLiteral("test-folder");
    {
        SessionBusInstances instances(QDBusConnection::connectToBus(daemon.address(), connection), 101, scope);
        ApplicationActions actions(instances, uint(::getuid()));
        ASSERT_TRUE(instances.claimApplicationName());
        EXPECT_EQ(instances.applicationName(), QStringLiteral("com.yendar.app.d0123456789abcdef"));
        int pasted = 0;
        QObject::connect(&actions, &ApplicationActions::pasteRequested, [&] { ++pasted; });

        const Call user = run(daemon.address(), {QStringLiteral("gapplication"), QStringLiteral("action"),
                                                 QStringLiteral("com.yendar.app"), QStringLiteral("paste")});
        EXPECT_NE(user.exitCode, 0);
        // Nobody owns the plain name yet and the daemon was started without activation, so the bus
        // itself answers; the instance never sees this call.
        EXPECT_TRUE(user.error.contains(QStringLiteral("ServiceUnknown"))) << user.error.toStdString();
        const Call own = run(daemon.address(), {QStringLiteral("gapplication"), QStringLiteral("action"),
                                                instances.applicationName(), QStringLiteral("paste")});
        EXPECT_EQ(own.exitCode, 0) << own.error.toStdString();
        // The client can exit before the signal is delivered, hence the wait. Exactly 1 also shows
        // that the first call did not count.
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return pasted == 1; }, TestEnv::neverMs));

        // The user's own program beside it takes its name as usual.
        const QString userConnection = QStringLiteral("user-folder");
        {
            // A connection name of its own matters: connectToBus with a name in use returns the
            // existing connection, and both instances would then be one owner on the bus.
            SessionBusInstances userInstance(QDBusConnection::connectToBus(daemon.address(), userConnection), 202);
            EXPECT_TRUE(userInstance.claimApplicationName());
            EXPECT_EQ(userInstance.applicationName(), QStringLiteral("com.yendar.app"));
        }
        QDBusConnection::disconnectFromBus(userConnection);
    }
    QDBusConnection::disconnectFromBus(connection);
}
