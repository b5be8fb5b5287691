// The single-instance messages on a real (private) D-Bus daemon.
#include "Platform/Linux/SessionBusInstances.h"
#include "fixtures/DbusDaemon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <QElapsedTimer>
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

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(second.post(SessionBusInstances::Message::showMainWindow));
    EXPECT_EQ(shown.load(), 1); // read before post() came back
    EXPECT_EQ(handedOff.load(), 0);
    EXPECT_TRUE(second.post(SessionBusInstances::Message::handoff));
    EXPECT_EQ(handedOff.load(), 1);
    EXPECT_EQ(shown.load(), 1);
    EXPECT_LT(timer.elapsed(), 900); // answered, not timed out

    QMetaObject::invokeMethod(first, [&] { delete first; }, Qt::BlockingQueuedConnection);
    running.quit();
    running.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}
