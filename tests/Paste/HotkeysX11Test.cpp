// Global hotkeys on a real X server: xdotool presses keys through XTest as a keyboard would.
#include "Paste/HotkeyCenter.h"
#include "Storage/Settings.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/X11/XErrorTrap.h"
#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// The key goes from a separate process through the X server, so the counters cannot move until the
// caller has run the event loop.
bool xdotool(const QStringList& arguments)
{
    return X11Tools::run(display(), QStringLiteral("xdotool"), arguments);
}

// Lets queued calls and X events run for a while.
void settle(int ms = 150)
{
    // The condition never holds, so the whole time passes. This serves checks that something does
    // not happen, where there is no event to wait for.
    TestEnv::runEventsUntil([] { return false; }, ms);
}

struct Fixture {
    XConnection connection;
    X11Hotkeys backend{connection};
    int paste = 0;
    int panel = 0;
    HotkeyCenter center{backend, [this](HotkeyCenter::Key key) { ++(key == HotkeyCenter::Key::paste ? paste : panel); }};
    int rawPresses = 0; // every KeyPress our connection saw, repeats included

    Fixture()
    {
        connection.addHandler(this, [this](XEvent& event) {
            if (event.type == KeyPress)
                ++rawPresses;
        });
    }
    // The handler captures this fixture, so it is taken off, by the same key it was added under,
    // while the members it touches still exist.
    ~Fixture() { connection.removeHandlers(this); }

    void install(const QString& pasteKey = "⌥⌘3", const QString& panelKey = "⌥⌘4")
    {
        Settings settings;
        settings.hotkeyPaste = pasteKey;
        settings.hotkeyPanel = panelKey;
        center.install(settings);
    }
};

bool numLockOn(Display* display)
{
    unsigned state = 0;
    XkbGetIndicatorState(display, XkbUseCoreKbd, &state);
    return state & 2; // NumLock's indicator
}

} // namespace

TEST(HotkeysX11, APressCallsItsHandlerOnce)
{
    Fixture f;
    ASSERT_TRUE(f.connection.isOpen());
    f.install();
    EXPECT_TRUE(f.center.isRegistered(HotkeyCenter::Key::paste));
    EXPECT_TRUE(f.center.isRegistered(HotkeyCenter::Key::panel));
    ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 1; }, TestEnv::neverMs));
    ASSERT_TRUE(xdotool({"key", "super+alt+4"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.panel == 1; }, TestEnv::neverMs));
    // The count has already reached 1; running on gives a wrong second call the time to show up.
    settle();
    EXPECT_EQ(f.paste, 1);
    // Other combinations of the same key are not ours.
    ASSERT_TRUE(xdotool({"key", "alt+3", "super+3", "ctrl+alt+super+3", "3"}));
    settle();
    EXPECT_EQ(f.paste, 1);
}

TEST(HotkeysX11, NumLockAndCapsLockDoNotMatter)
{
    Fixture f;
    f.install();
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    // The lock is state of the server and changes after xdotool has returned. Waiting for the
    // indicator makes sure that the next press really carries the NumLock modifier.
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return numLockOn(f.connection.display()); }, TestEnv::neverMs));
    ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 1; }, TestEnv::neverMs));
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 2; }, TestEnv::neverMs));
    // Turns both locks off again, so the third press comes without either, and the tests that
    // follow on the same server do not inherit them.
    ASSERT_TRUE(xdotool({"key", "Num_Lock", "Caps_Lock"}));
    ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 3; }, TestEnv::neverMs));
}

TEST(HotkeysX11, HeldDownCountsOnce)
{
    Fixture f;
    f.install();
    ASSERT_TRUE(xdotool({"keydown", "alt+super+3"}));
    // Past the server's auto-repeat delay: the key repeats while it is held.
    settle(1500);
    ASSERT_TRUE(xdotool({"keyup", "3", "super", "alt"}));
    settle();
    // More than one raw press proves that the server did repeat the key; without it, a paste count
    // of 1 would show nothing.
    EXPECT_GT(f.rawPresses, 1);
    EXPECT_EQ(f.paste, 1);
    // Once released, the next press counts again.
    ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 2; }, TestEnv::neverMs));
}

TEST(HotkeysX11, ACombinationAnotherClientHoldsIsLoggedAndNeverCalls)
{
    // The other client holds only the NumLock variant: our plain grabs succeed first and
    // must be let go again when that one fails.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode three = XKeysymToKeycode(other, XK_3);
    // On the usual modifier map Mod1 is Alt, Mod4 is Super and Mod2 is NumLock, so this is
    // alt+super+3 with NumLock on.
    XGrabKey(other, three, Mod1Mask | Mod4Mask | Mod2Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    // XGrabKey is only queued on the client's side. The sync sends it and waits for the server, so
    // the grab stands before the fixture tries its own.
    XSync(other, False);
    {
        Fixture f;
        TestEnv::markLog();
        f.install();
        EXPECT_TRUE(TestEnv::logSinceMark().contains("注册热键 paste 失败（10）"))
            << TestEnv::logSinceMark().toStdString();
        EXPECT_FALSE(f.center.isRegistered(HotkeyCenter::Key::paste));
        EXPECT_TRUE(f.center.isRegistered(HotkeyCenter::Key::panel));

        // Nothing of ours is left grabbed: the other client can take the plain variant.
        XErrorTrap trap(other);
        // X answers a grab that another client already holds with BadAccess. An error count or
        // code of 0 from the trap means that this grab was accepted.
        XGrabKey(other, three, Mod1Mask | Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        EXPECT_EQ(trap.sync(), 0);
        ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
        settle(300);
        EXPECT_EQ(f.paste, 0);
        // Stronger than the check before it: the key event did not even arrive at our connection,
        // so no grab of ours caught it.
        EXPECT_EQ(f.rawPresses, 0);
    }
    // Closed after the inner block, because the trap in there was built on this display and must
    // end before it does.
    XCloseDisplay(other);
}

TEST(HotkeysX11, TheSameCombinationTwiceInOneProgramIsRefused)
{
    Fixture f;
    TestEnv::markLog();
    // X lets one client grab the same key again without an error, so the server would not report
    // this clash; the refusal has to come from our own side.
    f.install("⌥⌘3", "⌘⌥3");
    EXPECT_TRUE(TestEnv::logSinceMark().contains("注册热键 panel 失败（10）"))
        << TestEnv::logSinceMark().toStdString();
    ASSERT_TRUE(xdotool({"key", "alt+super+3"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 1; }, TestEnv::neverMs));
    settle();
    EXPECT_EQ(f.paste, 1);
    EXPECT_EQ(f.panel, 0);
}

TEST(HotkeysX11, AfterUninstallThePressReachesNobody)
{
    Fixture f;
    f.install();
    f.center.uninstallAll();
    ASSERT_TRUE(xdotool({"key", "alt+super+3", "alt+super+4"}));
    settle(300);
    EXPECT_EQ(f.paste + f.panel, 0);
    // Shows that letting everything go leaves the backend usable: a different combination can be
    // bound afterwards and works.
    f.center.registerKey(HotkeyCenter::Key::paste, HotkeySpec::effectivePaste("⌃⇧F5"));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+F5"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.paste == 1; }, TestEnv::neverMs));
}
