/*
 * Checks the hotkey center over a fake key source that records each grab and release as text.
 * install() takes both combinations from the settings and grabs paste as id 1, then panel as id 2;
 * a press comes back by id, is queued, and reaches the handler only once the event loop runs. So a
 * look at the list of handlers run says nothing about a press until settle() has been called. A
 * refused grab leaves its key unbound, with a reason that later calls replace or clear.
 */
#include "Paste/HotkeyCenter.h"

#include "Storage/Settings.h"

#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct Fixture {
    FakeGlobalHotkeys backend;
    QStringList ran;
    // The center is given the backend and its handler writes to ran, so both must stand above it:
    // members are built in this order and destroyed in reverse.
    HotkeyCenter center{backend, [this](HotkeyCenter::Key key) { ran << HotkeyCenter::keyName(key); }};

    void install(const QString& paste = "⌥⌘3", const QString& panel = "⌥⌘4")
    {
        Settings settings;
        settings.hotkeyPaste = paste;
        settings.hotkeyPanel = panel;
        center.install(settings);
    }
    // Lets queued calls run.
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST(HotkeyCenterTest, InstallRegistersPasteThenPanelAndRunsHandlersOnALaterTurn)
{
    Fixture f;
    EXPECT_FALSE(f.center.installed());
    f.install();
    EXPECT_TRUE(f.center.installed());
    EXPECT_EQ(f.backend.calls, QStringList({"grab 1 ⌥⌘3", "grab 2 ⌥⌘4"}));

    f.backend.press("⌥⌘3");
    // Never inside the system's delivery.
    EXPECT_TRUE(f.ran.isEmpty());
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"paste"}));
    // The modifiers stand in the other order than in the setting ⌥⌘4, and it must still be the
    // same combination.
    f.backend.press("⌘⌥4");
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"paste", "panel"}));
}

TEST(HotkeyCenterTest, InvalidSettingRegistersTheDefaultOfThatSlot)
{
    Fixture f;
    // ⇧3 is not accepted as a hotkey, so slot 1 falls back to ⌥⌘3, while the valid ⌃⌥P is kept:
    // one bad setting does not reset the other.
    f.install("⇧3", "⌃⌥P");
    EXPECT_EQ(f.backend.calls, QStringList({"grab 1 ⌥⌘3", "grab 2 ⌃⌥P"}));
}

TEST(HotkeyCenterTest, SameCombinationTwiceRefusesThePanelKeyAndPasteKeepsWorking)
{
    Fixture f;
    TestEnv::markLog();
    // Both strings mean one combination. Paste is grabbed first and so wins; the panel's grab is
    // the one refused.
    f.install("⌥⌘3", "⌘⌥3");
    EXPECT_TRUE(f.center.isRegistered(HotkeyCenter::Key::paste));
    EXPECT_FALSE(f.center.isRegistered(HotkeyCenter::Key::panel));
    EXPECT_TRUE(TestEnv::logSinceMark().contains("注册热键 panel 失败（10）")) << TestEnv::logSinceMark().toStdString();
    EXPECT_FALSE(TestEnv::logSinceMark().contains("注册热键 paste"));
    f.backend.press("⌥⌘3");
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"paste"}));
}

TEST(HotkeyCenterTest, RefusedReRegisterLeavesTheKeyWithoutAnyHotkey)
{
    Fixture f;
    f.install();
    f.backend.takenElsewhere.insert("⌃⌥9");
    f.backend.calls.clear();
    TestEnv::markLog();
    f.center.registerKey(HotkeyCenter::Key::paste, *HotkeySpec::parse("⌃⌥9"));
    // The old combination is let go before the new one is tried.
    EXPECT_EQ(f.backend.calls, QStringList({"release 1", "grab 1 ⌃⌥9"}));
    EXPECT_TRUE(TestEnv::logSinceMark().contains("注册热键 paste 失败（10）"));
    EXPECT_FALSE(f.center.isRegistered(HotkeyCenter::Key::paste));
    // Neither press may run anything: ⌥⌘3 was released before the attempt, and ⌃⌥9 was never
    // bound.
    f.backend.press("⌥⌘3");
    f.backend.press("⌃⌥9");
    f.settle();
    EXPECT_TRUE(f.ran.isEmpty());
    // A later register that is accepted works at once.
    f.center.registerKey(HotkeyCenter::Key::paste, *HotkeySpec::parse("⌃⌥8"));
    f.backend.press("⌃⌥8");
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"paste"}));
}

// The views show why a key has no hotkey: the reason stays until the key is bound again or
// let go, and each change is announced.
TEST(HotkeyCenterTest, ARefusalKeepsItsReasonUntilTheKeyIsBoundOrLetGo)
{
    using Failure = HotkeyCenter::Failure;
    using Key = HotkeyCenter::Key;
    Fixture f;
    int changes = 0;
    QObject::connect(&f.center, &HotkeyCenter::registrationChanged, [&] { ++changes; });
    f.backend.takenElsewhere.insert("⌥⌘3");
    f.install("⌥⌘3", "⌘⌥4");
    // One change for each key: a refusal is announced just as a successful grab is.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(f.center.failure(Key::paste), Failure::takenElsewhere);
    EXPECT_EQ(f.center.failure(Key::panel), std::nullopt);

    // The panel holds this combination as ⌘⌥4, so the reason must name our own other key and not
    // another program.
    f.center.registerKey(Key::paste, *HotkeySpec::parse("⌥⌘4"));
    EXPECT_EQ(f.center.failure(Key::paste), Failure::usedByOtherKey) << "our panel key holds it";
    f.backend.offKeyboard.insert("⌃F12");
    f.center.registerKey(Key::panel, *HotkeySpec::parse("⌃F12"));
    EXPECT_EQ(f.center.failure(Key::panel), Failure::notOnKeyboard);
    f.center.registerKey(Key::paste, *HotkeySpec::parse("⌃⌥5"));
    EXPECT_EQ(f.center.failure(Key::paste), std::nullopt);
    // Binding paste clears the reason of paste alone; the panel's refusal stands.
    EXPECT_EQ(f.center.failure(Key::panel), Failure::notOnKeyboard);

    changes = 0;
    f.center.uninstallAll();
    // Paste is bound and panel refused at this point, yet letting both go makes one announcement,
    // not two.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.center.failure(Key::panel), std::nullopt) << "a key let go has no hotkey and no failure";
}

TEST(HotkeyCenterTest, UninstallThenPressDoesNothingUntilRegisteredAgain)
{
    Fixture f;
    f.install();
    f.center.uninstallAll();
    EXPECT_TRUE(f.backend.bound.isEmpty());
    // installed() tells that install() has run, not that a key is bound, so it stays true and
    // registerKey() alone brings the keys back.
    EXPECT_TRUE(f.center.installed());
    f.backend.press("⌥⌘3");
    f.backend.press("⌥⌘4");
    f.settle();
    EXPECT_TRUE(f.ran.isEmpty());
    // A second uninstall has nothing to let go.
    f.backend.calls.clear();
    f.center.uninstallAll();
    EXPECT_TRUE(f.backend.calls.isEmpty());

    f.center.registerKey(HotkeyCenter::Key::paste, HotkeySpec::effectivePaste("⌥⌘3"));
    f.center.registerKey(HotkeyCenter::Key::panel, HotkeySpec::effectivePanel("⌥⌘4"));
    f.backend.press("⌥⌘4");
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"panel"}));
}

// The handler is the one given at construction: a second install binds nothing again and
// keeps one connection to the source, so a press runs it once.
TEST(HotkeyCenterTest, ASecondInstallChangesNothingAndAPressRunsTheHandlerOnce)
{
    Fixture f;
    f.install();
    f.backend.press("⌥⌘3");
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"paste"}));
    f.backend.calls.clear();
    // The new combinations are ignored as a whole: nothing is released or grabbed, and ⌥⌘3 goes on
    // working below.
    f.install("⌃⌥5", "⌃⌥6");
    EXPECT_TRUE(f.backend.calls.isEmpty());
    f.backend.press("⌥⌘3");
    f.settle();
    EXPECT_EQ(f.ran, QStringList({"paste", "paste"}));
}

TEST(HotkeyCenterTest, UnknownIdsAndPressesBeforeInstallAreIgnored)
{
    Fixture f;
    // Emits the signal directly, past the fake's own table of bound keys. Id 1 is paste's, but
    // nothing is installed yet.
    Q_EMIT f.backend.pressed(1);
    f.settle();
    f.install();
    // 0 and 3 lie just outside the two ids in use, 1 and 2.
    Q_EMIT f.backend.pressed(0);
    Q_EMIT f.backend.pressed(3);
    f.settle();
    EXPECT_TRUE(f.ran.isEmpty());
}
