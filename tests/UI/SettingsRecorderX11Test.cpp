// The key recorder on a real X server: keys pressed through the X keyboard, named by the
// key's unshifted keysym from the X keyboard map.
#include "App/AppStateKit.h"
#include "App/SettingsHost.h"

#include "Paste/HotkeyCenter.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/X11/X11KeyboardMap.h"
#include "UI/Settings/HotkeyPage.h"
#include "UI/Settings/SettingsWindow.h"

#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/ChildNamed.h"

#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

using Key = HotkeyCenter::Key;

namespace {

// Sends the chord, such as "ctrl+shift+3", through xdotool to the given display, so it takes the X
// server's way and not Qt's sendEvent(). False means that the tool did not run properly.
bool key(const QString& display, const QString& chord)
{
    return X11Tools::run(display, QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}

} // namespace

TEST(SettingsRecorderX11, ShiftedDigitsRecordTheirKeyKeypadIsRefusedEscapeStops)
{
    AppStateKit::World world;
    AppCore& core = *world.core;
    // The hotkeys are registered before recording starts, so the checks at the end can tell that
    // both are still in place.
    core.hotkeys.install(core.settings.settings());
    // The empty function stands in for opening links, so nothing leaves the window.
    SettingsHost host(
        world.settingsParts(AppInfo::version(), AppInfo::build(), &X11KeyboardMap::unshiftedKeysym, [](const QUrl&) {}));
    SettingsWindow window(host);
    window.present();
    const QString display = qEnvironmentVariable("DISPLAY");
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return window.isVisible(); }, TestEnv::neverMs));
    ASSERT_TRUE(X11Tools::focus(display, window.winId()));
    auto* token = window.findChild<QLineEdit*>(QStringLiteral("tokenFormat"));
    // Puts the focus into a text field, so a key that slips past the recorder would change its
    // text.
    token->setFocus();

    HotkeyRecorderRow* row = childNamed<HotkeyRecorderRow>(&window, "pasteRow");
    row->start();
    ASSERT_TRUE(key(display, QStringLiteral("ctrl+alt+KP_3")));
    ASSERT_TRUE(key(display, QStringLiteral("x")));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !row->hint().isEmpty(); }, TestEnv::neverMs)) << "keypad refused";
    // The condition never holds, so this just runs events for 200 ms and gives the "x" time to
    // arrive where it should not.
    TestEnv::runEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(row->isRecording());
    EXPECT_EQ(token->text(), "截图%d: %s ") << "typing reaches no widget while recording";

    ASSERT_TRUE(key(display, QStringLiteral("ctrl+shift+3")));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !row->isRecording(); }, TestEnv::neverMs));
    // Shift changes the symbol the key gives but not its unshifted keysym, so the digit is stored.
    EXPECT_EQ(core.settings.settings().hotkeyPaste, "⌃⇧3");
    EXPECT_TRUE(core.hotkeys.isRegistered(Key::paste));
    EXPECT_TRUE(core.hotkeys.isRegistered(Key::panel));

    // Escape stops the recording even with Ctrl held, and the old hotkey stays stored and
    // registered.
    childNamed<HotkeyRecorderRow>(&window, "panelRow")->start();
    ASSERT_TRUE(key(display, QStringLiteral("ctrl+Escape")));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !childNamed<HotkeyRecorderRow>(&window, "panelRow")->isRecording(); }, TestEnv::neverMs));
    EXPECT_EQ(core.settings.settings().hotkeyPanel, "⌥⌘4");
    EXPECT_TRUE(core.hotkeys.isRegistered(Key::panel));
}
