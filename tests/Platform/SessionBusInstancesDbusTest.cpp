// The single-instance messages on a real (private) D-Bus daemon.
#include "Platform/Linux/SessionBusInstances.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

TEST(SessionBusInstances, OnlyOurOwnUidCounts)
{
    EXPECT_TRUE(SessionBusInstances::accepts(1000u, 1000u));
    EXPECT_FALSE(SessionBusInstances::accepts(0u, 1000u));
    EXPECT_FALSE(SessionBusInstances::accepts(1001u, 1000u));
    EXPECT_FALSE(SessionBusInstances::accepts(std::nullopt, 1000u)); // sender unknown to the bus
}

TEST(SessionBusInstances, ASecondStartSeesTheFirstAndItsMessagesArrive)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    // The running instance has its own thread and loop, as it has its own process in life: the
    // sender blocks until the receiver has read its message.
    QThread running;
    running.start();
    auto* first = new SessionBusInstances(QDBusConnection::connectToBus(daemon.address(), QStringLiteral("first")), 101);
    first->moveToThread(&running);
    std::atomic<int> shown = 0, handedOff = 0;
    QObject::connect(first, &SessionBusInstances::showMainWindowRequested, first, [&] { ++shown; }, Qt::DirectConnection);
    QObject::connect(first, &SessionBusInstances::handoffRequested, first, [&] { ++handedOff; }, Qt::DirectConnection);
    bool claimed = false, listening = false;
    QMetaObject::invokeMethod(first, [&] { claimed = first->claim(); listening = first->listen(); },
                              Qt::BlockingQueuedConnection);
    ASSERT_TRUE(claimed);
    ASSERT_TRUE(listening);

    SessionBusInstances second(QDBusConnection::connectToBus(daemon.address(), QStringLiteral("second")), 202);
    ASSERT_TRUE(second.claim());
    EXPECT_EQ(second.others(), QStringList{QStringLiteral("com.yendar.app.instance.p101")});

    EXPECT_TRUE(second.post(SessionBusInstances::Message::showMainWindow));
    EXPECT_EQ(shown.load(), 1); // read before post() came back
    EXPECT_EQ(handedOff.load(), 0);
    EXPECT_TRUE(second.post(SessionBusInstances::Message::handoff));
    EXPECT_EQ(handedOff.load(), 1);
    EXPECT_EQ(shown.load(), 1);
    // The round trip that post() waits for is answered, not left to its time limit.
    const QDBusMessage sync = QDBusMessage::createMethodCall(QStringLiteral("com.yendar.app.instance.p101"),
                                                             second.objectPath(),
                                                             QString::fromLatin1(SessionBusInstances::interfaceName),
                                                             QStringLiteral("Sync"));
    const QDBusMessage answer = second.connection().call(sync, QDBus::Block, TestEnv::neverMs);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();

    QMetaObject::invokeMethod(first, [&] { delete first; }, Qt::BlockingQueuedConnection);
    running.quit();
    running.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// An instance on a test folder is its own group: a start on that folder reaches it, a start on
// another folder or on the user's own never does (neither sees nor wakes nor hands it over).
TEST(SessionBusInstances, EachDataFolderIsAGroupOfItsOwn)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    QThread running;
    running.start();
    const QString scope = QStringLiteral("d0123456789abcdef");
    auto* first = new SessionBusInstances(QDBusConnection::connectToBus(daemon.address(), QStringLiteral("test-first")),
                                          101, scope);
    first->moveToThread(&running);
    std::atomic<int> shown = 0, handedOff = 0;
    QObject::connect(first, &SessionBusInstances::showMainWindowRequested, first, [&] { ++shown; }, Qt::DirectConnection);
    QObject::connect(first, &SessionBusInstances::handoffRequested, first, [&] { ++handedOff; }, Qt::DirectConnection);
    bool ready = false;
    QMetaObject::invokeMethod(first, [&] { ready = first->claim() && first->listen(); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(ready);
    EXPECT_EQ(first->namePrefix(), QStringLiteral("com.yendar.app.folder.d0123456789abcdef.p"));

    const struct {
        const char* start;
        QString scope;
        bool reaches;
    } starts[] = {
        {"the user's own folder", QString(), false},
        {"another test folder", QStringLiteral("dfedcba9876543210"), false},
        {"the same test folder", scope, true},
    };
    int n = 0;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.start);
        const QString connection = QStringLiteral("later-%1").arg(++n);
        const int shownBefore = shown.load();
        const int handedOffBefore = handedOff.load();
        {
            SessionBusInstances later(QDBusConnection::connectToBus(daemon.address(), connection), 200 + n, start.scope);
            ASSERT_TRUE(later.claim());
            EXPECT_EQ(later.others().isEmpty(), !start.reaches);
            EXPECT_TRUE(later.post(SessionBusInstances::Message::showMainWindow));
            EXPECT_TRUE(later.post(SessionBusInstances::Message::handoff));
        }
        QDBusConnection::disconnectFromBus(connection);
        // A start on the same folder syncs with the first: whatever reached it has been read.
        SessionBusInstances probe(QDBusConnection::connectToBus(daemon.address(), QStringLiteral("probe")), 300, scope);
        ASSERT_TRUE(probe.claim());
        probe.post(SessionBusInstances::Message::showMainWindow);
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        EXPECT_EQ(shown.load() - shownBefore, (start.reaches ? 1 : 0) + 1);
        EXPECT_EQ(handedOff.load() - handedOffBefore, start.reaches ? 1 : 0);
    }

    QMetaObject::invokeMethod(first, [&] { delete first; }, Qt::BlockingQueuedConnection);
    running.quit();
    running.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("test-first"));
}
