// Under a real headless KWin 5.27 with XWayland: the session probe, the data-control clipboard,
// the front window from our KWin script's reports, and typing through KWin's fake input, which
// KWin offers only to a program an installed application entry names (no permission checks
// are turned off). One KWin for the whole file.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/FakeInputKeyInjector.h"
#include "Platform/Linux/Wayland/KWinScript.h"
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"
#include "Platform/Linux/XdgLaunchItems.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>

#include "fake-input-client-protocol.h"
#include "fixtures/TestEnv.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// The tests share one KWin, so whatever a test leaves in it (a loaded script, an application
// entry, a locked Caps Lock) is still there for the next.
class KWin : public CompositorTest<WaylandCompositor::Kind::kwin> {
};

// The user's own key press, through a fake input of the test's: one tap of an evdev key.
bool tapKey(const QByteArray& display, uint32_t code)
{
    wl_display* d = wl_display_connect(display.constData());
    if (d == nullptr)
        return false;
    // Stays null when KWin does not offer the interface to this process. As KWin offers it only to
    // a program an application entry names, tapKey works only once that entry is installed and
    // read.
    org_kde_kwin_fake_input* fake = nullptr;
    const wl_registry_listener listener{
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            // Sending keyboard keys came with version 4 of the interface, so an older one is
            // passed over and 4 is the version bound.
            if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
                *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &listener, &fake);
    // The globals are announced during this round trip, so the listener has run, and fake is set
    // or known to be missing, when it returns.
    wl_display_roundtrip(d);
    if (fake != nullptr) {
        org_kde_kwin_fake_input_authenticate(fake, "test", "Caps Lock");
        org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(fake, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        // Requests wait in the client's buffer. The round trip sends them and waits until KWin has
        // taken them; disconnecting straight away could lose the tap.
        wl_display_roundtrip(d);
        org_kde_kwin_fake_input_destroy(fake);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    // The object is already destroyed and its pointer is only compared with null. True means the
    // tap was sent, not that a window received it.
    return fake != nullptr;
}

constexpr uint32_t capsLockKey = 58; // KEY_CAPSLOCK
constexpr uint32_t aKey = 30;        // KEY_A

TEST_F(KWin, TheProbeFindsDataControlAndKWin)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("probe"));
    const SessionFacts facts = SessionProbe::run(compositor->waylandDisplay().toUtf8(), QString(), bus);
    EXPECT_TRUE(facts.wayland);
    EXPECT_TRUE(facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)));
    // KWin has data control but no foreign-toplevel list, so the choice below takes the clipboard
    // from the former and needs KWin's script for the front window, with no second source behind
    // it.
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel)));
    EXPECT_TRUE(facts.hasName(QLatin1String(SessionFacts::kwinName)));
    EXPECT_FALSE(facts.hasName(QLatin1String(SessionFacts::shellName)));
    EXPECT_FALSE(facts.swayIpc);

    const BackendChoice choice = BackendChoice::choose(facts);
    EXPECT_EQ(choice.clipboard, BackendChoice::Clipboard::wlrDataControl);
    EXPECT_EQ(choice.frontWindow, BackendChoice::FrontWindow::kwinScript);
    EXPECT_EQ(choice.frontWindowSecond, std::nullopt);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

TEST_F(KWin, DataControlSeesANativeCopyAndSetsTheNativePaste)
{
    CompositorChecks::watchesANativeCopyAndSetsTheNativePaste(*compositor, DataControlClipboard::Protocol::wlr);
}

TEST_F(KWin, TheScriptReportsTheActiveWindowAndItChoosesTheTarget)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("ours"));
    ReportedFrontWindow reports(bus, QLatin1String(SessionFacts::kwinName), ::getuid(), qint32(::getpid()));
    // Listening starts before the script is loaded, so its first report already finds a receiver.
    ASSERT_TRUE(reports.listen());
    KWinScript script(bus, compositor->runtimeDir() + QStringLiteral("/yendar"));
    // The script is given this connection's unique bus name to report to, so the test need not
    // register a well-known one.
    ASSERT_TRUE(script.load(bus.baseService()));

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("org.kde.konsole")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));

    const CompositorChecks::TwoServers servers;
    // Reads the latest report anew at each call. Reports arrive through the event loop, which is
    // why the checks below run events until the target changes.
    auto target = [&] { return servers.target(reports.current()); };
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.beta); }, TestEnv::neverMs))
        << CompositorChecks::describe(reports.current());
    // The window was started as org.kde.konsole, yet the reported class is its last part, konsole.
    EXPECT_EQ(reports.current()->windowClass, QStringLiteral("konsole"));
    EXPECT_EQ(reports.current()->pid, qint32(native.pid()));

    // Only the title changes here, not the focus, so the script has to report a new title by
    // itself for the target to move from beta to alpha.
    native.retitle(QStringLiteral("dev@srv-alpha: /var/log"));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.alpha); }, TestEnv::neverMs));

    // An XWayland terminal that takes focus is reported by its class.
    TestWindowProcess xwayland;
    ASSERT_TRUE(xwayland.start(compositor->clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("XWIN ops@srv-beta"),
                               QStringLiteral("XTerm")));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return reports.current() && reports.current()->windowClass == QStringLiteral("XTerm"); }, TestEnv::neverMs))
        << CompositorChecks::describe(reports.current());
    // The target was alpha until now, so beta can only come from the new window's title, where the
    // user and host follow another word.
    EXPECT_EQ(target(), PasteTarget::toServer(servers.beta));

    // Unloaded while the connection still works; otherwise the script would go on running in the
    // KWin the later tests use.
    script.unload();
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}

// The order matters: fake input is shown to be withheld before the entry exists, then offered
// after it. The injector then types a token, pastes one it cannot type, copes with Caps Lock and
// types into an XWayland window.
TEST_F(KWin, FakeInputIsOfferedToOurEntryAndTypesATokenOrPastesOneTheLayoutLacks)
{
    const QByteArray display = compositor->waylandDisplay().toUtf8();
    const QString self = XdgLaunchItems::runningProgram();
    // The entry goes under the compositor's own runtime folder, not into the data folder of
    // whoever runs the test.
    const QString dataHome = compositor->runtimeDir() + QStringLiteral("/.local/share");
    // No entry names this test: KWin keeps its fake input from it.
    const auto before = SessionProbe::globals(display);
    // A probe that failed must not pass for one that found no fake input.
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->contains(QLatin1String(SessionFacts::kdeFakeInput)));
    EXPECT_EQ(FakeInputKeyInjector::open(display), nullptr);

    // The result carries an error, so no value means the entry was written.
    ASSERT_EQ(XdgLaunchItems::installApplicationEntry(dataHome, self), std::nullopt);
    // KWin reads a changed entry within a second or two.
    ASSERT_TRUE(TestEnv::runEventsUntil(
        [&] {
            // Each poll asks KWin for its globals again, and a failed probe just counts as not
            // yet.
            const auto after = SessionProbe::globals(display);
            return after && after->contains(QLatin1String(SessionFacts::kdeFakeInput));
        },
        TestEnv::neverMs));
    auto keys = FakeInputKeyInjector::open(display);
    ASSERT_NE(keys, nullptr);

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("org.kde.konsole")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    // Upper and lower case, a digit, spaces and punctuation together show that the right keys and
    // shift levels are used.
    const QString typed = QStringLiteral("/srv/shots/A_b~1 (x)+%.png|");
    ASSERT_TRUE(keys->canType(typed));
    // prepare returns how many characters from the start can be typed, here all 27.
    EXPECT_EQ(keys->prepare(typed), typed.size());
    keys->releaseModifiers();
    keys->typeChunk(typed);
    EXPECT_TRUE(native.waitForLine(QStringLiteral("TEXT ") + typed, TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    // The layout has no key for these: such a token goes by the clipboard and the paste chord.
    const QString cjk = QStringLiteral("/srv/shots/截图3 ü.png");
    EXPECT_FALSE(keys->canType(cjk));
    // The count stops at the first character without a key: the 11 of /srv/shots/ come before 截.
    // canType judges the whole token, so it is false all the same.
    EXPECT_EQ(keys->prepare(cjk), QStringLiteral("/srv/shots/").size());
    auto clipboard = DataControlClipboard::open(DataControlClipboard::Protocol::wlr);
    ASSERT_NE(clipboard, nullptr);
    clipboard->writeText(cjk);
    // The chord pastes whatever the clipboard holds at that moment, so the new text is read back
    // before the keys are pressed.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return clipboard->text() == cjk; }, TestEnv::neverMs));
    keys->pressPasteChord();
    // The window's TEXT line holds all it has received since it started, so the pasted token is
    // expected right behind the typed one.
    EXPECT_TRUE(native.waitForLine(QStringLiteral("TEXT ") + typed + cjk, TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    // The user's Caps Lock is locked: the letters still arrive as they are, and it is locked
    // again after the text.
    TestWindowProcess capsWindow;
    ASSERT_TRUE(capsWindow.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: /"),
                                 QStringLiteral("org.kde.konsole")));
    ASSERT_TRUE(capsWindow.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << capsWindow.lines().join(QLatin1Char('\n')).toStdString();
    // Locks Caps Lock as a user would, before the next injector is opened. The new window starts
    // with no text, so its lines show only what follows.
    ASSERT_TRUE(tapKey(display, capsLockKey));
    {
        auto capsKeys = FakeInputKeyInjector::open(display);
        ASSERT_NE(capsKeys, nullptr);
        EXPECT_EQ(capsKeys->prepare(typed), typed.size());
        capsKeys->typeChunk(typed);
        // Puts the user's lock back once the text is typed; the taps below test that.
        capsKeys->restoreKeymap();
        EXPECT_TRUE(capsWindow.waitForLine(QStringLiteral("TEXT ") + typed, TestEnv::neverMs)) << capsWindow.lines().join(QLatin1Char('\n')).toStdString();
    }
    // A bare A key shows the state of the lock: it gives A only if Caps Lock is on again after the
    // typing.
    ASSERT_TRUE(tapKey(display, aKey));
    EXPECT_TRUE(capsWindow.waitForLine(QStringLiteral("TEXT ") + typed + QLatin1Char('A'), TestEnv::neverMs))
        << capsWindow.lines().join(QLatin1Char('\n')).toStdString();
    // Unlocked, the same key adds a small a, so the text ends in Aa. This also leaves Caps Lock
    // off for the tests that follow.
    ASSERT_TRUE(tapKey(display, capsLockKey));
    ASSERT_TRUE(tapKey(display, aKey));
    EXPECT_TRUE(capsWindow.waitForLine(QStringLiteral("TEXT ") + typed + QStringLiteral("Aa"), TestEnv::neverMs))
        << capsWindow.lines().join(QLatin1Char('\n')).toStdString();

    // An XWayland terminal is typed the same way.
    TestWindowProcess xwayland;
    ASSERT_TRUE(xwayland.start(compositor->clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("XWIN ops@srv-beta"),
                               QStringLiteral("XTerm")));
    ASSERT_TRUE(xwayland.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << xwayland.lines().join(QLatin1Char('\n')).toStdString();
    // On a busy machine XWayland may not have the keyboard yet when the terminal says it is
    // active, and the keys then go nowhere: typed again while none arrived, for a minute.
    const auto anyText = [&] {
        const QStringList lines = xwayland.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) { return line.startsWith(QStringLiteral("TEXT ")); });
    };
    QElapsedTimer typing;
    typing.start();
    // Typing is repeated only while nothing at all has arrived. Once part of the text is there,
    // another round would append to it and spoil the line, so the loop ends and the check below
    // waits for the rest.
    do
        keys->typeChunk(typed);
    while (!xwayland.waitForLine(QStringLiteral("TEXT ") + typed, 5000) && !anyText() && typing.elapsed() < TestEnv::neverMs);
    EXPECT_TRUE(xwayland.waitForLine(QStringLiteral("TEXT ") + typed, TestEnv::neverMs)) << xwayland.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(KWin, TheProgramCapturesANativeCopyAndItsCopiedPathReachesANativePaste)
{
    CompositorChecks::theProgramCapturesANativeCopyAndCopiesItsPath(
        *compositor, QStringLiteral("Wayland 会话：剪贴板 wlr-data-control，前台窗口 KWin 脚本"));

    // The program's script went with it.
    QDBusConnection bus = compositor->bus(QStringLiteral("after"));
    QDBusMessage loaded = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                         QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"));
    loaded << QString::fromLatin1(KWinScript::pluginName);
    const QDBusReply<bool> reply = bus.call(loaded);
    // A failed call would also read as false, the very value expected below, so the reply must be
    // valid first.
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_FALSE(reply.value());
    QDBusConnection::disconnectFromBus(QStringLiteral("after"));
}

// The real program on KWin: it lays down its application entry, so KWin lets it type; the
// desktop's paste action, with a native terminal-like window in front, types the shot's path.
TEST_F(KWin, TheProgramTypesThePathIntoANativeWindowOnThePasteAction)
{
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    // A first start: KWin offers its fake input once it has read the entry just written.
    EXPECT_TRUE(program.waitForLog(QStringLiteral("打字 KWin fake input"), 2 * TestEnv::neverMs)) << program.log().toStdString();
    // The log must not say that typing fell back to another way while KWin was still reading the
    // entry.
    EXPECT_FALSE(program.log().contains(QStringLiteral("用不了，打字改用"))) << program.log().toStdString();

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("org.kde.konsole")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();
    {
        // The copy stays in scope until the save is logged, because on Wayland the clipboard's
        // bytes are fetched from the program that offered them.
        CompositorChecks::WlCopy copy(*compositor, QStringLiteral("image/png"), TestImages::png(TestImages::uiLike(QSize(40, 30))));
        ASSERT_TRUE(program.waitForLog(QStringLiteral(" 已保存 "), TestEnv::neverMs)) << program.log().toStdString();
    }
    // The size ties the log line to the 40 by 30 image just copied; the capture is the file name
    // looked for in the window.
    static const QRegularExpression saved(QStringLiteral("截图1 已保存 (\\S+\\.png) 40x30 "));
    const QRegularExpressionMatch shot = saved.match(program.log());
    ASSERT_TRUE(shot.hasMatch()) << program.log().toStdString();

    // The running instance's application name on a test folder: com.yendar.app.<scope>.
    QDBusConnection bus = compositor->bus(QStringLiteral("action"));
    // The suffix is required, so the plain name com.yendar.app does not match.
    static const QRegularExpression appName(QStringLiteral("^com\\.yendar\\.app\\.d[0-9a-f]{16}$"));
    QString name;
    ASSERT_TRUE(TestEnv::runEventsUntil(
        [&] {
            // The name is looked up again at each poll, as it may appear on the bus later than the
            // log line waited for above.
            for (const QString& service : bus.interface()->registeredServiceNames().value())
                if (appName.match(service).hasMatch())
                    name = service;
            return !name.isEmpty();
        },
        TestEnv::neverMs));
    QDBusConnection::disconnectFromBus(QStringLiteral("action"));
    QProcess action;
    // gapplication finds the session bus through its environment, so it needs the compositor's to
    // reach this program.
    action.setProcessEnvironment(compositor->clientEnvironment());
    action.start(QStringLiteral("gapplication"), {QStringLiteral("action"), name, QStringLiteral("paste")});
    ASSERT_TRUE(action.waitForFinished(TestEnv::neverMs));
    // This shows only that the action was handed over; whether the path was typed is checked
    // below.
    EXPECT_EQ(action.exitCode(), 0) << action.readAllStandardError().toStdString();

    // The slash in front makes the whole file name match, whatever folder the program saved it in.
    const QString file = QLatin1Char('/') + shot.captured(1);
    EXPECT_TRUE(TestEnv::runEventsUntil(
        [&] {
            return std::any_of(native.lines().cbegin(), native.lines().cend(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("TEXT ")) && line.contains(file);
            });
        },
        TestEnv::neverMs))
        << native.lines().join(QLatin1Char('\n')).toStdString() << "\n" << program.log().toStdString();
    EXPECT_TRUE(program.stop());
}

} // namespace
