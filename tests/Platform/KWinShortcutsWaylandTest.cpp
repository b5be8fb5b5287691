// Under a real headless KWin 5.27 with xdg-desktop-portal and its KDE backend: the paste and
// panel hotkeys held by the desktop through the GlobalShortcuts portal, pressed on KWin's
// fake-input keyboard while a native window has focus; the session closed when the hotkeys go;
// and the real program's paste road reached that way. One KWin for the whole file.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/PortalGlobalHotkeys.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

class KWinShortcuts : public KWinWithPortalTest {
};

// Whether the portal still serves the session at that path.
bool sessionOpen(QDBusConnection& bus, const QString& path)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.portal.Session") << QStringLiteral("version");
    return bus.call(get).type() == QDBusMessage::ReplyMessage;
}

TEST_F(KWinShortcuts, TheDesktopHoldsTheKeysAndAPressWithANativeWindowInFrontReachesUs)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("ours"));
    FakeGlobalHotkeys fallback;
    QString session;
    {
        // Names the program does not use: the desktop keeps what it once assigned to a name
        // (the preferred trigger counts only the first time), and the program's own run below
        // is to find its names new.
        PortalGlobalHotkeys hotkeys(bus, fallback, {{1, QStringLiteral("first"), QStringLiteral("粘贴截图路径")},
                                                    {2, QStringLiteral("second"), QStringLiteral("打开 / 关闭面板")}});
        QList<quint32> pressed;
        QObject::connect(&hotkeys, &GlobalHotkeys::pressed, [&](quint32 id) { pressed << id; });
        // Until the desktop answers, the X grab serves.
        EXPECT_EQ(hotkeys.grab(1, *HotkeySpec::parse(QStringLiteral("⌃⌥U"))), 0);
        EXPECT_EQ(hotkeys.grab(2, *HotkeySpec::parse(QStringLiteral("⌃⌥J"))), 0);
        EXPECT_EQ(fallback.bound.size(), 2);
        // Our other key's combination is refused here, as X refuses it.
        EXPECT_NE(hotkeys.grab(3, *HotkeySpec::parse(QStringLiteral("⌃⌥U"))), 0);

        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return hotkeys.state() == PortalGlobalHotkeys::State::open; }, TestEnv::neverMs))
            << int(hotkeys.state()) << "\n" << compositor->log().toStdString();
        EXPECT_EQ(hotkeys.triggers().value(1), QStringLiteral("Ctrl+Alt+U"));
        EXPECT_EQ(hotkeys.triggers().value(2), QStringLiteral("Ctrl+Alt+J"));
        EXPECT_TRUE(fallback.bound.isEmpty()) << "a key the desktop holds is not grabbed twice";
        session = hotkeys.sessionPath();
        EXPECT_TRUE(sessionOpen(bus, session));

        TestWindowProcess native;
        ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                                 QStringLiteral("foot")));
        ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
        ASSERT_TRUE(CompositorChecks::pressOnKWin(*compositor, {QStringLiteral("ctrl+alt+u")}));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return pressed.size() >= 1; }, TestEnv::neverMs)) << "no press arrived";
        EXPECT_EQ(pressed.takeFirst(), 1u);

        // A key let go (while one is recorded) is not acted on; bound again, it is.
        hotkeys.release(2);
        ASSERT_TRUE(CompositorChecks::pressOnKWin(*compositor, {QStringLiteral("ctrl+alt+j")}));
        TestEnv::runEventsUntil([] { return false; }, 500);
        EXPECT_TRUE(pressed.isEmpty());
        EXPECT_EQ(hotkeys.grab(2, *HotkeySpec::parse(QStringLiteral("⌃⌥J"))), 0);
        ASSERT_TRUE(CompositorChecks::pressOnKWin(*compositor, {QStringLiteral("ctrl+alt+j")}));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return pressed.size() >= 1; }, TestEnv::neverMs));
        EXPECT_EQ(pressed.takeFirst(), 2u);
    }
    // Gone with the hotkeys.
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !sessionOpen(bus, session); }, TestEnv::neverMs));
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}

TEST_F(KWinShortcuts, ThePasteHotkeyOverANativeWindowTakesTheProgramsPasteRoad)
{
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("zeroPermission"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("热键 GlobalShortcuts 门户"))) << program.log().toStdString();
    ASSERT_TRUE(program.waitForLog(QStringLiteral("GlobalShortcuts 门户：桌面登记了 paste=Meta+Alt+3"), TestEnv::neverMs))
        << program.log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    {
        CompositorChecks::WlCopy copy(*compositor, QStringLiteral("image/png"), TestImages::png(TestImages::uiLike(QSize(64, 48))));
        ASSERT_TRUE(program.waitForLog(QStringLiteral(" 已保存 "), TestEnv::neverMs)) << program.log().toStdString();
    }
    static const QRegularExpression saved(QStringLiteral("截图1 已保存 (\\S+\\.png) 64x48 "));
    const QRegularExpressionMatch shot = saved.match(program.log());
    ASSERT_TRUE(shot.hasMatch()) << program.log().toStdString();

    // The native window keeps the focus; the desktop hands the press to the program, which
    // puts the shot's path on the clipboard that window reads.
    ASSERT_TRUE(CompositorChecks::pressOnKWin(*compositor, {QStringLiteral("alt+super+3")}));
    EXPECT_TRUE(TestEnv::runEventsUntil(
        [&] {
            return std::any_of(native.lines().cbegin(), native.lines().cend(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("CLIP ")) && line.contains(QLatin1Char('/') + shot.captured(1));
            });
        },
        TestEnv::neverMs))
        << native.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();
    EXPECT_TRUE(program.stop());
    EXPECT_TRUE(program.log().contains(QStringLiteral("GlobalShortcuts 门户：会话已关闭"))) << program.log().toStdString();
}

} // namespace
