// The Linux services on the test's Xvfb and a private session bus, in a Wayland session that
// answers late, as a loaded machine does at login: the probe comes after the start gave up
// waiting, the desktop's GlobalShortcuts portal (a stand-in) says it is there only 15 s after it
// is asked, and its session opens after the limit the hotkeys wait. The program starts on X11
// and moves up as each answer comes, with one line each: from then on the desktop holds the
// keys and its presses come through.
#include "Main/LinuxServices.h"

#include "Platform/DesktopHotkeys.h"
#include "Platform/DesktopRoad.h"
#include "Platform/GlobalHotkeys.h"
#include "Platform/Linux/Wayland/SessionProbe.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

struct Shortcut {
    QString name;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.name << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.name >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Shortcut)

namespace {

// A desktop portal slow to start: its GlobalShortcuts says its version `lateMs` after it is
// asked (RemoteDesktop it does not have), and opens a session `sessionLateMs` after it is asked,
// past the limit its caller waits; then it takes the shortcuts, lists each with a trigger of
// the desktop's, and tells a press of "paste" when the test asks.
class SlowPortal : public QDBusVirtualObject {
public:
    static constexpr int lateMs = 15000;
    static constexpr int sessionLateMs = 12000;

    explicit SlowPortal(QDBusConnection bus) : bus_(bus)
    {
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() == QLatin1String("Get")) {
            if (message.arguments().value(0).toString() != shortcutsInterface) {
                bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), QString()));
                return true;
            }
            ++versionAsks;
            QTimer::singleShot(lateMs, [this, message] {
                bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            });
            return true;
        }
        if (message.interface() != shortcutsInterface) {
            bus_.send(message.createReply());
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        int delayMs = 0;
        if (message.member() == QLatin1String("CreateSession")) {
            session = portalPath + QStringLiteral("/session/") + sender + QStringLiteral("/yendar");
            results[QStringLiteral("session_handle")] = session;
            delayMs = sessionLateMs;
        } else if (message.member() == QLatin1String("ListShortcuts")) {
            QList<Shortcut> listed{{QStringLiteral("paste"), {{QStringLiteral("trigger_description"), QStringLiteral("Meta+Alt+3")}}},
                                   {QStringLiteral("toggle-panel"), {{QStringLiteral("trigger_description"), QStringLiteral("Meta+Alt+4")}}}};
            results[QStringLiteral("shortcuts")] = QVariant::fromValue(listed);
        }
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << uint(0) << results;
        QTimer::singleShot(delayMs, [this, response] { bus_.send(response); });
        return true;
    }

    void press(const QString& name)
    {
        QDBusMessage activated = QDBusMessage::createSignal(portalPath, shortcutsInterface, QStringLiteral("Activated"));
        activated << QVariant::fromValue(QDBusObjectPath(session)) << name << quint64(0) << QVariantMap();
        bus_.send(activated);
    }

    int versionAsks = 0;
    QString session;

private:
    QDBusConnection bus_;
};

} // namespace

TEST(LinuxServicesX11, ALateProbeAndAPortalThatAnswersAfterFifteenSecondsUpgradeTheRun)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
    QDBusConnection portalBus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("slow-portal"));
    SlowPortal portal(portalBus);
    ASSERT_TRUE(portalBus.registerService(portalName));
    ASSERT_TRUE(portalBus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath));
    QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("services"));

    QTemporaryDir home;
    LinuxServices::Environment environment;
    // A Wayland session whose compositor offers nothing of ours.
    environment.waylandDisplay = "wayland-yendar-none";
    environment.runtimeDir = home.path();
    environment.dataHome = home.path() + QStringLiteral("/.local/share");
    environment.configHome = home.path() + QStringLiteral("/.config");
    // The real probe of the bus, after the start stopped waiting for it.
    const auto lateProbe = [bus](bool& entryWritten) {
        std::this_thread::sleep_for(LinuxServices::probeWait + std::chrono::seconds(2));
        entryWritten = false;
        SessionFacts facts = SessionProbe::run(QByteArray(), QString(), bus);
        facts.wayland = true;
        return facts;
    };

    TestEnv::markLog();
    {
        LinuxServices services(QStringLiteral("/opt/Yendar/yendar"), environment, bus, lateProbe);
        const PlatformServices platform = services.services();
        EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("Wayland 会话：探测还没有答复，先用 X11 的做法，答复到了再换")));
        EXPECT_EQ(platform.desktopHotkeys.status().route, DesktopHotkeys::Route::nothing);
        EXPECT_EQ(platform.road.state(), DesktopRoad::State());
        // The keys as capture binds them: the X grab holds them meanwhile.
        EXPECT_EQ(platform.hotkeys.grab(1, *HotkeySpec::parse(QStringLiteral("⌥⌘3"))), 0);
        EXPECT_EQ(platform.hotkeys.grab(2, *HotkeySpec::parse(QStringLiteral("⌥⌘4"))), 0);
        QList<quint32> pressed;
        QObject::connect(&platform.hotkeys, &GlobalHotkeys::pressed, [&](quint32 id) { pressed << id; });

        // The probe: what this desktop lacks is said as soon as it is known.
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return TestEnv::logSinceMark().contains(QStringLiteral("探测迟到了")); }, TestEnv::neverMs))
            << TestEnv::logSinceMark().toStdString();
        EXPECT_TRUE(platform.road.state().copyOnly);
        EXPECT_FALSE(platform.road.state().clipboardNotice.isEmpty());
        EXPECT_EQ(platform.desktopHotkeys.status().route, DesktopHotkeys::Route::nothing);

        // The portal, a quarter of a minute later: the desktop holds the keys from then on.
        ASSERT_TRUE(TestEnv::runEventsUntil(
            [&] {
                const DesktopHotkeys::Status status = platform.desktopHotkeys.status();
                return status.route == DesktopHotkeys::Route::portal && status.progress == DesktopHotkeys::Progress::done;
            },
            TestEnv::neverMs))
            << TestEnv::logSinceMark().toStdString();
        EXPECT_EQ(platform.desktopHotkeys.status().triggers.value(1), QStringLiteral("Meta+Alt+3"));
        const QString logged = TestEnv::logSinceMark();
        EXPECT_EQ(logged.count(QStringLiteral("Wayland 会话：门户迟到了，从此刻起改用：热键 GlobalShortcuts 门户")), 1)
            << logged.toStdString();
        EXPECT_TRUE(logged.contains(QStringLiteral("GlobalShortcuts 门户：会话迟到了，现已打开"))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QStringLiteral("不再可用"))) << logged.toStdString();
        EXPECT_GE(portal.versionAsks, 2) << "asked in the probe, and again";
        portal.press(QStringLiteral("paste"));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !pressed.isEmpty(); }, TestEnv::neverMs));
        EXPECT_EQ(pressed, QList<quint32>{1});
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("services"));
    portalBus.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("slow-portal"));
}
