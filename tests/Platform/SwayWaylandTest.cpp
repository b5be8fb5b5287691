// Under a real headless sway 1.7 with XWayland: the session probe, the data-control clipboard,
// the front window from foreign-toplevel and sway's IPC, typing through the virtual keyboard, and
// the paste and panel keys bound in sway's config. One sway for the whole file.
#include "CompositorChecks.h"

#include "Platform/HotkeyTriggers.h"
#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/ForeignToplevelFrontWindow.h"
#include "Platform/Linux/Wayland/PairedFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"
#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"
#include "Platform/Linux/Wayland/VirtualKeyboardKeyInjector.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Core/Clock.h"
#include "Paste/PasteController.h"
#include "Paste/Typist.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <functional>
#include <unistd.h>

namespace {

class Sway : public CompositorTest<WaylandCompositor::Kind::sway> {
protected:
    // Focus moves by sway's own command, as a click would.
    static void focus(const QString& title)
    {
        command(QStringLiteral("[title=\"") + title + QStringLiteral("\"] focus"));
    }
    // sway's answer: [{"success": true}] for each command that worked.
    static QByteArray command(const QString& line)
    {
        return SwayIpcFrontWindow::request(compositor->swaySocket(), 0, line.toUtf8()).value_or(QByteArray());
    }

    // Types text through a typist over the injector, as the paste road does, and waits until
    // the window shows it after what it held already.
    template <class Keys>
    static void typeInto(Keys& keys, TestWindowProcess& window, const QString& text, const QString& already = {})
    {
        MemoryClipboard clipboard;
        Typist typist(keys, clipboard, Clock::system());
        bool delivered = false;
        QObject::connect(&typist, &Typist::delivered, [&] { delivered = true; });
        typist.type(text);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return delivered; }, TestEnv::neverMs));
        EXPECT_TRUE(window.waitForLine(QStringLiteral("TEXT ") + already + text, TestEnv::neverMs)) << window.lines().join(QLatin1Char('\n')).toStdString();
        // The characters' keys are let go of a moment later.
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !keys.keymapChanged(); }, TestEnv::neverMs));
    }
};

TEST_F(Sway, TheProbeFindsDataControlForeignToplevelAndTheIpc)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("probe"));
    const SessionFacts facts = SessionProbe::run(compositor->waylandDisplay().toUtf8(), compositor->swaySocket(), bus);
    EXPECT_TRUE(facts.wayland);
    EXPECT_TRUE(facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)));
    EXPECT_TRUE(facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel)));
    EXPECT_TRUE(facts.hasGlobal(QLatin1String(SessionFacts::virtualKeyboard)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::extDataControl)));
    EXPECT_FALSE(facts.hasName(QLatin1String(SessionFacts::kwinName)));
    EXPECT_TRUE(facts.swayIpc);

    const BackendChoice choice = BackendChoice::choose(facts);
    EXPECT_EQ(choice.clipboard, BackendChoice::Clipboard::wlrDataControl);
    EXPECT_EQ(choice.frontWindow, BackendChoice::FrontWindow::swayIpc);
    EXPECT_EQ(choice.frontWindowSecond, BackendChoice::FrontWindow::foreignToplevel);
    EXPECT_EQ(BackendChoice::clipboardNotice(choice), std::nullopt);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));

    // No ext-data-control in sway 1.7: that backend does not open.
    EXPECT_EQ(DataControlClipboard::open(DataControlClipboard::Protocol::ext), nullptr);
}

TEST_F(Sway, DataControlSeesANativeCopyAndSetsTheNativePaste)
{
    CompositorChecks::watchesANativeCopyAndSetsTheNativePaste(*compositor, DataControlClipboard::Protocol::wlr);
}

TEST_F(Sway, TheFrontWindowsClassTitleAndPidChooseTheTarget)
{
    auto toplevels = ForeignToplevelFrontWindow::open();
    ASSERT_NE(toplevels, nullptr);
    SwayIpcFrontWindow ipc(compositor->swaySocket(), qint32(::getpid()));

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("org.kde.konsole")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    FrontWindow::Info expected;
    expected.windowClass = QStringLiteral("konsole");
    expected.title = QStringLiteral("ops@srv-beta: ~");
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return toplevels->current() == expected; }, TestEnv::neverMs))
        << CompositorChecks::describe(toplevels->current());
    expected.pid = qint32(native.pid());
    EXPECT_EQ(ipc.current(), expected);

    PairedFrontWindow paired(std::make_unique<SwayIpcFrontWindow>(compositor->swaySocket(), qint32(::getpid())),
                             std::move(toplevels));
    ASSERT_EQ(paired.current(), expected);

    const CompositorChecks::TwoServers servers;
    auto target = [&] { return servers.target(paired.current()); };
    EXPECT_EQ(target(), PasteTarget::toServer(servers.beta));

    // A new title (the prompt after an ssh hop) is followed.
    native.retitle(QStringLiteral("dev@srv-alpha: /var/log"));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.alpha); }, TestEnv::neverMs));

    // An XWayland window is seen the same way, by its X11 class.
    TestWindowProcess xwayland;
    ASSERT_TRUE(xwayland.start(compositor->clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("XWIN ops@srv-beta"),
                               QStringLiteral("XTerm")));
    focus(QStringLiteral("XWIN ops@srv-beta"));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.beta); }, TestEnv::neverMs));
    const auto front = paired.current();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->windowClass, QStringLiteral("XTerm"));
    EXPECT_EQ(front->pid, qint32(xwayland.pid()));

    // A browser in front is no terminal.
    focus(QStringLiteral("dev@srv-alpha: /var/log"));
    TestWindowProcess browser;
    ASSERT_TRUE(browser.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("srv-beta docs"),
                              QStringLiteral("firefox")));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::notTerminal(); }, TestEnv::neverMs));
}

TEST_F(Sway, TheProgramCapturesANativeCopyAndItsCopiedPathReachesANativePaste)
{
    CompositorChecks::theProgramCapturesANativeCopyAndCopiesItsPath(
        *compositor, QStringLiteral("Wayland 会话：剪贴板 wlr-data-control，前台窗口 sway IPC，备用 foreign-toplevel"));
}

TEST_F(Sway, TheVirtualKeyboardTypesAnyCharacterAndXTestStillTypesAfterwards)
{
    // The user's keyboard, there before the windows as in any session: a seat without one gives
    // windows no keyboard until a keyboard comes, and keys sent at once then are lost.
    auto user = VirtualKeyboardKeyInjector::open();
    ASSERT_NE(user, nullptr);
    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("VK-NATIVE"),
                             QStringLiteral("foot")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    auto keys = VirtualKeyboardKeyInjector::open();
    ASSERT_NE(keys, nullptr);

    // More distinct characters than one keymap of ours holds: they are bound in turns. Shifted
    // ASCII, Latin-1, CJK and one beyond the 16-bit plane.
    QString many;
    for (char16_t c = 0x4e00; c < 0x4e00 + 100; ++c)
        many += QChar(c);
    typeInto(*keys, native, QStringLiteral("/srv/Shots/截图3 ü_A~b|") + many + QStringLiteral("📷.png"));

    // An XWayland window still takes XTest typing, missing characters included, on the keymap
    // XWayland adopted from our keyboard.
    TestWindowProcess xwayland;
    ASSERT_TRUE(xwayland.start(compositor->clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("VK-XWIN"),
                               QStringLiteral("XTerm")));
    focus(QStringLiteral("VK-XWIN"));
    ASSERT_TRUE(xwayland.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    XConnection x11(compositor->x11Display().toUtf8());
    ASSERT_TRUE(x11.hasXTest());
    X11KeyInjector xtest(x11);
    typeInto(xtest, xwayland, QStringLiteral("X:/srv/a-B~1 截图.png|"));

    // And our keyboard types there too.
    typeInto(*keys, xwayland, QStringLiteral(" /home/ops/图3 ü.png"), QStringLiteral("X:/srv/a-B~1 截图.png|"));
}

// The roads a sway user sets up once, in the running program: a bindsym line whose nop command
// sway tells the program of on its socket (what the hotkey page shows), and one that runs the
// paste action through gapplication (any desktop's road). Each types the shot's path into the
// native terminal in front; the panel's nop line shows and hides the panel.
TEST_F(Sway, TheConfigsBindingsPasteTheShotIntoANativeTerminalAndToggleThePanel)
{
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("打字 virtual-keyboard"))) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("热键 sway bindsym"))) << program.log().toStdString();
    // A program on a data folder of its own (as in tests) owns the application name with the
    // folder's scope after it.
    QString name;
    QDBusConnection bus = compositor->bus(QStringLiteral("names"));
    static const QRegularExpression scoped(QStringLiteral("^com\\.yendar\\.app\\.d[0-9a-f]{16}$"));
    ASSERT_TRUE(TestEnv::runEventsUntil(
        [&] {
            const QStringList names = bus.interface()->registeredServiceNames().value().filter(scoped);
            name = names.value(0);
            return names.size() == 1;
        },
        TestEnv::neverMs));
    QDBusConnection::disconnectFromBus(QStringLiteral("names"));

    TestWindowProcess terminal;
    ASSERT_TRUE(terminal.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                               QStringLiteral("foot")));
    ASSERT_TRUE(terminal.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    const QString shot = CompositorChecks::captureANativeCopy(*compositor, program);
    ASSERT_FALSE(shot.isEmpty()) << program.log().toStdString();

    CompositorChecks::swayBindingsTypeTheToken(*compositor, program, terminal, shot,
                                               {{"nop", HotkeyTriggers::swayPasteCommand()},
                                                {"gapplication", QStringLiteral("exec gapplication action %1 paste").arg(name)}});

    // The user's keyboard for the panel's key.
    auto keyboard = VirtualKeyboardKeyInjector::open();
    ASSERT_NE(keyboard, nullptr);
    const auto press = [&](quint32 key) {
        return keyboard->pressChord({VirtualKeyboardKeyInjector::Modifier::control, VirtualKeyboardKeyInjector::Modifier::alt},
                                    key);
    };
    // The panel: a window of the program's named as it is, in sway's tree while shown.
    const auto panelShown = [&] {
        const QJsonDocument tree = QJsonDocument::fromJson(
            SwayIpcFrontWindow::request(compositor->swaySocket(), SwayIpcFrontWindow::getTree).value_or(QByteArray()));
        const std::function<bool(const QJsonObject&)> holds = [&](const QJsonObject& node) {
            if (node.value(QLatin1String("pid")).toInteger() == program.pid() &&
                node.value(QLatin1String("name")).toString() == QLatin1String("Yendar"))
                return true;
            for (const char* key : {"nodes", "floating_nodes"})
                for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
                    if (holds(child.toObject()))
                        return true;
            return false;
        };
        return holds(tree.object());
    };
    const QString panelBinding = QStringLiteral("Ctrl+Mod1+u");
    ASSERT_TRUE(command(QStringLiteral("bindsym %1 %2").arg(panelBinding, HotkeyTriggers::swayPanelCommand()))
                    .contains("\"success\": true"));
    const bool shownAtFirst = panelShown();
    for (const bool shown : {!shownAtFirst, shownAtFirst}) {
        ASSERT_TRUE(press(XKB_KEY_u));
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return panelShown() == shown; }, TestEnv::neverMs)) << "shown " << shown;
    }
    command(QStringLiteral("unbindsym ") + panelBinding);
    EXPECT_TRUE(program.stop());
}

} // namespace
