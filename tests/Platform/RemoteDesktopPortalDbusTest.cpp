// The RemoteDesktop portal's session on a real (private) bus, against a stand-in portal that
// answers each request by its Response signal as xdg-desktop-portal does: the three steps, the
// user's answer, answers forged by others, the keys and the close; and the key injector over it,
// which keeps a refusal for the run and asks again after a failure or the desktop's end.
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"
#include "Platform/Linux/Wayland/RemoteDesktopPortal.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's side: records every call, answers each request after `delayMs` with the code the
// test set for that method.
class StandInPortal : public QDBusVirtualObject {
public:
    explicit StandInPortal(QDBusConnection bus) : bus_(bus) {}

    QString introspect(const QString&) const override { return {}; }
    // Each call is recorded before it is routed, so failed ones count too. Calls on other
    // interfaces, such as the session's Close, get an empty reply, and key events are noted and
    // acknowledged. What remains is taken as a portal request: its handle is returned at once and
    // its outcome follows as a signal.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls << message.member();
        callPaths << message.path();
        arguments << message.arguments();
        if (message.interface() != QStringLiteral("org.freedesktop.portal.RemoteDesktop")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QStringLiteral("NotifyKeyboardKeysym")) {
            // The session handle and the options come first, so the keysym and its state are
            // arguments 2 and 3.
            keys << std::pair{message.arguments().value(2).toInt(), message.arguments().value(3).toUInt()};
            connection.send(message.createReply());
            return true;
        }
        if (failing == message.member()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no")));
            return true;
        }
        // The options map is the last argument of all three steps, although their argument counts
        // differ.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        // The caller's unique name becomes a path element: ":1.5" loses its colon and turns into
        // "1_5". With its own token added, the caller can work out the request path beforehand and
        // listen there before the answer comes.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        lastRequest = request;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        uint code = 0;
        if (message.member() == QStringLiteral("CreateSession")) {
            session = portalPath + QStringLiteral("/session/") + sender + QLatin1Char('/') +
                      options.value(QStringLiteral("session_handle_token")).toString();
            // Handed out as a string, whereas the client passes it back as an object path in
            // SelectDevices.
            results[QStringLiteral("session_handle")] = session;
        } else if (message.member() == QStringLiteral("Start")) {
            code = startCode;
            results[QStringLiteral("devices")] = devices;
        }
        // Even with no delay this waits for the event loop, so the reply with the handle goes out
        // before the Response. The lambda copies the path, code and results, as these locals are
        // gone when it runs.
        QTimer::singleShot(delayMs, [this, request, code, results] { respond(bus_, request, code, results); });
        return true;
    }

    // Takes the connection as a parameter so that a test can send the very same signal from
    // someone other than the portal; only the sender then differs.
    static void respond(QDBusConnection from, const QString& request, uint code, const QVariantMap& results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << code << results;
        from.send(signal);
    }
    void closeSession()
    {
        bus_.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed")));
    }

    // Response code for Start alone: 0 is granted, 1 is cancelled by the user, 2 is ended in some
    // other way. The other two steps answer 0.
    uint startCode = 0;
    // Bit mask of the granted devices: 1 is the keyboard, 2 the pointer.
    uint devices = 1;
    int delayMs = 0;
    QString failing;
    // This list, callPaths and arguments grow together, so one index describes one call in all
    // three. After a plain open, index 1 is SelectDevices.
    QStringList calls;
    QStringList callPaths;
    QList<QVariantList> arguments;
    QList<std::pair<int, uint>> keys;
    QString lastRequest;
    QString session;

private:
    QDBusConnection bus_;
};

// One private bus with three parties: the code under test, the portal and an unrelated connection.
// All are served from the test's own thread, so nothing moves unless the event loop runs.
struct Bench {
    DbusDaemon daemon;
    std::optional<QDBusConnection> ours, portal, stranger;
    std::unique_ptr<StandInPortal> standIn;

    bool start()
    {
        if (!daemon.start(DbusDaemon::Activation::none))
            return false;
        ours = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("ours"));
        portal = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("portal"));
        stranger = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("stranger"));
        standIn = std::make_unique<StandInPortal>(*portal);
        // SubPath sends calls on every path below the portal's to the same handler; without it a
        // Close on a session's path would not be recorded.
        return portal->registerService(portalName) &&
               portal->registerVirtualObject(portalPath, standIn.get(), QDBusConnection::SubPath);
    }
    // Connection names are shared by the whole process, and connectToBus hands back an existing
    // connection of the same name. The next Bench would otherwise get connections to a bus that
    // has ended.
    ~Bench()
    {
        for (const char* name : {"ours", "portal", "stranger"})
            QDBusConnection::disconnectFromBus(QLatin1String(name));
    }
};

// Connects before opening, so an outcome told from within open() is not missed. With no outcome by
// the deadline the result is empty, which equals none of the expected values.
std::optional<RemoteDesktopSession::Outcome> openAndWait(RemoteDesktopPortal& session)
{
    std::optional<RemoteDesktopSession::Outcome> outcome;
    QObject::connect(&session, &RemoteDesktopSession::opened, [&](RemoteDesktopSession::Outcome o) { outcome = o; });
    session.open();
    TestEnv::runEventsUntil([&] { return outcome.has_value(); }, TestEnv::neverMs);
    return outcome;
}

TEST(RemoteDesktopPortal, EachAnswerOfTheDesktop)
{
    using Outcome = RemoteDesktopSession::Outcome;
    struct Row {
        const char* what;
        std::function<void(StandInPortal&)> setup;
        Outcome outcome;
        QStringList calls;
    };
    const QStringList allSteps{"CreateSession", "SelectDevices", "Start"};
    // Once a session exists, a refusal or a failure must be followed by Close, or the desktop
    // would keep it. If CreateSession itself fails there is nothing to close, so the calls end
    // there.
    const Row rows[] = {
        {"granted with the keyboard", [](StandInPortal&) {}, Outcome::started, allSteps},
        {"the user cancels the dialog", [](StandInPortal& p) { p.startCode = 1; }, Outcome::refused, allSteps + QStringList{"Close"}},
        {"granted without the keyboard", [](StandInPortal& p) { p.devices = 2; }, Outcome::refused, allSteps + QStringList{"Close"}},
        {"the portal fails the dialog", [](StandInPortal& p) { p.startCode = 2; }, Outcome::failed, allSteps + QStringList{"Close"}},
        {"the portal refuses the call", [](StandInPortal& p) { p.failing = "CreateSession"; }, Outcome::failed, {"CreateSession"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bench bench;
        ASSERT_TRUE(bench.start()) << bench.daemon.error().toStdString();
        row.setup(*bench.standIn);
        RemoteDesktopPortal session(*bench.ours);
        EXPECT_EQ(openAndWait(session), row.outcome);
        // Waited for, not compared at once, because Close may reach the portal after the outcome
        // has been told.
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return bench.standIn->calls == row.calls; }, TestEnv::neverMs))
            << bench.standIn->calls.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(RemoteDesktopPortal, KeysGoToTheStartedSessionAndItIsClosedAtTheEnd)
{
    Bench bench;
    ASSERT_TRUE(bench.start()) << bench.daemon.error().toStdString();
    {
        // The inner scope ends the session while the bus and the portal still run, so the Close
        // sent by its destruction can be seen.
        RemoteDesktopPortal session(*bench.ours);
        session.pressKeysym(0x76, true); // not started: nothing goes out
        ASSERT_EQ(openAndWait(session), RemoteDesktopSession::Outcome::started);
        // Index 1 is SelectDevices: it must name the session just created and ask for type 1, the
        // keyboard, alone.
        const QVariantList select = bench.standIn->arguments.value(1);
        EXPECT_EQ(qvariant_cast<QDBusObjectPath>(select.value(0)).path(), bench.standIn->session);
        EXPECT_EQ(qdbus_cast<QVariantMap>(select.value(1)).value(QStringLiteral("types")).toUInt(), 1u);
        session.pressKeysym(0xffe3, true);
        session.pressKeysym(0xffe3, false);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return bench.standIn->keys.size() == 2; }, TestEnv::neverMs));
        // The early 0x76 would stand first here if it had gone out before the start.
        EXPECT_EQ(bench.standIn->keys, (QList<std::pair<int, uint>>{{0xffe3, 1u}, {0xffe3, 0u}}));
    }
    // (The stand-in answers on this thread, so the close is read after the destructor's wait.)
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return bench.standIn->calls.constLast() == QStringLiteral("Close"); }, TestEnv::neverMs));
    EXPECT_EQ(bench.standIn->callPaths.constLast(), bench.standIn->session);
}

TEST(RemoteDesktopPortal, AnAnswerForgedByAnotherConnectionIsIgnored)
{
    Bench bench;
    ASSERT_TRUE(bench.start()) << bench.daemon.error().toStdString();
    // Each step now takes 300 ms to be answered, which leaves time for the other connection's
    // signal to arrive first.
    bench.standIn->delayMs = 300;
    RemoteDesktopPortal session(*bench.ours);
    std::optional<RemoteDesktopSession::Outcome> outcome;
    QObject::connect(&session, &RemoteDesktopSession::opened, [&](RemoteDesktopSession::Outcome o) { outcome = o; });
    session.open();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return bench.standIn->calls.size() == 1; }, TestEnv::neverMs));
    // Right path and a granting code, but the wrong sender and another session. Were it taken,
    // SelectDevices would carry that session's path, which the last check rules out.
    StandInPortal::respond(*bench.stranger, bench.standIn->lastRequest, 0,
                           {{QStringLiteral("session_handle"), portalPath + QStringLiteral("/session/evil/s")}});
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return outcome.has_value(); }, TestEnv::neverMs));
    EXPECT_EQ(*outcome, RemoteDesktopSession::Outcome::started);
    EXPECT_EQ(bench.standIn->calls, (QStringList{"CreateSession", "SelectDevices", "Start"}));
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(bench.standIn->arguments.value(1).value(0)).path(), bench.standIn->session);
}

TEST(RemoteDesktopKeyInjector, ARefusalIsKeptForTheRunAFailureOrTheDesktopsEndAsksAgain)
{
    Bench bench;
    ASSERT_TRUE(bench.start()) << bench.daemon.error().toStdString();
    RemoteDesktopPortal session(*bench.ours);
    RemoteDesktopKeyInjector keys(session);
    // Gives an optional so that "answered no" and "never answered" differ: an empty result does
    // not equal false.
    auto open = [&] {
        std::optional<bool> ready;
        keys.open([&](bool answer) { ready = answer; });
        TestEnv::runEventsUntil([&] { return ready.has_value(); }, TestEnv::neverMs);
        return ready;
    };
    auto creates = [&] { return bench.standIn->calls.count(QStringLiteral("CreateSession")); };

    bench.standIn->startCode = 2;
    EXPECT_EQ(open(), false);
    // A failure is not the user's answer, so the paste chord stays on offer and the next open asks
    // again.
    EXPECT_EQ(keys.reach(), KeyInjector::Reach::pasteChord);

    bench.standIn->startCode = 0;
    EXPECT_EQ(open(), true);
    EXPECT_EQ(open(), true);
    // One session for the failed try and one for the granted; the second successful open reuses
    // the latter.
    EXPECT_EQ(creates(), 2);
    keys.pressPasteChord();
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return bench.standIn->keys.size() == 6; }, TestEnv::neverMs));
    // Control, Shift and v go down in that order and come up in reverse, so v is struck while both
    // modifiers are held and none stays down.
    EXPECT_EQ(bench.standIn->keys, (QList<std::pair<int, uint>>{
                                       {0xffe3, 1u}, {0xffe1, 1u}, {0x76, 1u}, {0x76, 0u}, {0xffe1, 0u}, {0xffe3, 0u}}));

    bool closed = false;
    QObject::connect(&session, &RemoteDesktopSession::closed, [&] { closed = true; });
    bench.standIn->closeSession();
    bench.standIn->startCode = 1;
    // Opening before the close has arrived would still find the old session and answer true.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return closed; }, TestEnv::neverMs));
    EXPECT_EQ(open(), false);
    // The end of the session made the injector ask a third time. This time the user refuses, and
    // the count staying at 3 below shows that the next open answers without asking.
    EXPECT_EQ(creates(), 3);
    EXPECT_EQ(keys.reach(), KeyInjector::Reach::nothing);
    EXPECT_EQ(open(), false);
    EXPECT_EQ(creates(), 3);
    keys.pressPasteChord();
    // That nothing comes cannot be waited for, so events run for 200 ms; the six keys are those of
    // the earlier chord.
    TestEnv::runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(bench.standIn->keys.size(), 6);
}

} // namespace
