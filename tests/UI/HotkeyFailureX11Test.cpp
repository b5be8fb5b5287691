// A combination that another X client holds when capture starts: a real grab conflict on
// the X server, met through the program's own hotkey centre. The hotkey page and the
// onboarding say so where they show the hotkey, with what to do; the recorder refuses the
// other hotkey's combination; a free combination binds and the lines go.
#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"
#include "App/SettingsHost.h"

#include "Paste/HotkeyCenter.h"
#include "Platform/AppInfo.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyboardMap.h"
#include "Platform/Linux/X11/XConnection.h"
#include "App/AppServerViewsHost.h"
#include "UI/Settings/HotkeyPage.h"
#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/Settings/SettingsWindow.h"

#include "fixtures/TestEnv.h"
#include "fixtures/X11Tools.h"
#include "fixtures/ChildNamed.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using Key = HotkeyCenter::Key;

namespace {

bool key(const QString& chord)
{
    return X11Tools::run(qEnvironmentVariable("DISPLAY"), QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}

const QString takenLine = QStringLiteral(
    "「粘贴截图路径」的 Alt+Super+3 没生效：别的程序占用了这个组合。到 设置 → 快捷键 点「改…」换一个。");

} // namespace

TEST(HotkeyFailureX11, AChordHeldByAnotherClientIsShownWhereTheHotkeyIsUntilAFreeOneIsRecorded)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_3), Mod1Mask | Mod4Mask, DefaultRootWindow(other), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    {
        XConnection connection;
        ASSERT_TRUE(connection.isOpen());
        X11Hotkeys backend(connection);
        AppStateKit::World world({AppStateKit::makeServer("A")}, false, &backend);
        AppCore& core = *world.core;
        OnboardingWindow onboarding(core.onboardingHost, core.serverViews);
        SettingsHost settingsHost(
            world.settingsParts(AppInfo::version(), AppInfo::build(), &X11KeyboardMap::unshiftedKeysym, [](const QUrl&) {}));
        SettingsWindow window(settingsHost);
        HotkeyRecorderRow* paste = childNamed<HotkeyRecorderRow>(&window, "pasteRow");
        HotkeyRecorderRow* panel = childNamed<HotkeyRecorderRow>(&window, "panelRow");
        EXPECT_TRUE(childNamed<QLabel>(&onboarding, "hotkeyFailures")->isHidden()) << "nothing is refused before capture starts";

        TestEnv::markLog();
        world.startCapture();
        EXPECT_TRUE(TestEnv::logSinceMark().contains("注册热键 paste 失败（10）")) << TestEnv::logSinceMark().toStdString();
        EXPECT_EQ(core.hotkeys.failure(Key::paste), HotkeyCenter::Failure::takenElsewhere);
        EXPECT_TRUE(core.hotkeys.isRegistered(Key::panel));
        EXPECT_EQ(paste->failure(), takenLine);
        EXPECT_EQ(panel->failure(), QString());
        EXPECT_FALSE(childNamed<QLabel>(&onboarding, "hotkeyFailures")->isHidden());
        EXPECT_EQ(childNamed<QLabel>(&onboarding, "hotkeyFailures")->text(), takenLine);

        window.present();
        const QString display = qEnvironmentVariable("DISPLAY");
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return window.isVisible(); }, TestEnv::neverMs));
        ASSERT_TRUE(X11Tools::focus(display, window.winId()));

        // The panel hotkey's combination is not taken for the paste hotkey.
        paste->start();
        EXPECT_EQ(paste->failure(), QString()) << "not while recording";
        ASSERT_TRUE(key(QStringLiteral("alt+super+4")));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !paste->hint().isEmpty(); }, TestEnv::neverMs));
        EXPECT_EQ(paste->hint(), "「打开 / 关闭面板」已经用了这个组合，换一个");
        EXPECT_TRUE(paste->isRecording());
        EXPECT_EQ(core.settings.settings().hotkeyPaste, "⌥⌘3");

        // A free combination: bound, and the lines are gone from both places.
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+5")));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !paste->isRecording(); }, TestEnv::neverMs));
        EXPECT_EQ(core.settings.settings().hotkeyPaste, "⌃⌥5");
        EXPECT_TRUE(core.hotkeys.isRegistered(Key::paste));
        EXPECT_TRUE(core.hotkeys.isRegistered(Key::panel));
        EXPECT_EQ(paste->failure(), QString());
        EXPECT_TRUE(childNamed<QLabel>(&onboarding, "hotkeyFailures")->isHidden());
        window.hide();
    }
    XCloseDisplay(other);
}
