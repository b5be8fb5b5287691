// The portal's hotkeys where no session opens, on a private bus: no portal at all, a portal
// that answers CreateSession with a code other than 0, and one that never answers. Each time
// the X grab (a fake here) serves every key, and presses come through it.
#include "Platform/Linux/Wayland/PortalGlobalHotkeys.h"

#include "fixtures/DbusDaemon.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A stand-in for a portal whose GlobalShortcuts opens no session: CreateSession is answered
// with its request's path, and the request's Response carries `code`, or never comes.
class RefusingPortal : public QDBusVirtualObject {
public:
    explicit RefusingPortal(std::optional<uint> code) : code_(code) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("CreateSession"))
            return false;
        const QVariantMap options = message.arguments().value(0).toMap();
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QDBusConnection(connection).send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (code_) {
            QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << *code_ << QVariantMap();
            QDBusConnection(connection).send(response);
        }
        return true;
    }

private:
    std::optional<uint> code_;
};

} // namespace

TEST(PortalGlobalHotkeys, WhereNoSessionOpensTheXGrabServesEveryKey)
{
    const struct {
        const char* portal;
        bool present;
        std::optional<uint> code;
    } cases[] = {
        {"no portal on the bus", false, std::nullopt},
        {"a portal that refuses (code 2)", true, 2u},
        {"a portal that never answers", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portal);
        DbusDaemon daemon;
        ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
        RefusingPortal stand(c.code);
        QDBusConnection portalBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("portal"));
        if (c.present) {
            ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
            ASSERT_TRUE(portalBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &stand));
        }
        QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("ours"));
        FakeGlobalHotkeys fallback;
        {
            PortalGlobalHotkeys hotkeys(bus, fallback, {{1, QStringLiteral("paste"), QStringLiteral("粘贴截图路径")}}, 1500);
            QList<quint32> pressed;
            QObject::connect(&hotkeys, &GlobalHotkeys::pressed, [&](quint32 id) { pressed << id; });
            EXPECT_EQ(hotkeys.grab(1, *HotkeySpec::parse(QStringLiteral("⌥⌘3"))), 0);
            ASSERT_TRUE(TestEnv::runEventsUntil([&] { return hotkeys.state() == PortalGlobalHotkeys::State::refused; }, TestEnv::neverMs))
                << int(hotkeys.state());
            EXPECT_EQ(hotkeys.sessionPath(), QString());
            EXPECT_TRUE(hotkeys.triggers().isEmpty());
            EXPECT_EQ(fallback.bound.value(1).display, QStringLiteral("⌥⌘3"));
            fallback.press(QStringLiteral("⌥⌘3"));
            EXPECT_EQ(pressed, QList<quint32>{1});
            // A key bound again after the refusal goes straight to the X grab, with its answer.
            hotkeys.release(1);
            fallback.takenElsewhere.insert(QStringLiteral("⌃⌥5"));
            EXPECT_NE(hotkeys.grab(1, *HotkeySpec::parse(QStringLiteral("⌃⌥5"))), 0);
        }
        EXPECT_TRUE(fallback.bound.isEmpty());
        QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
        portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
}
