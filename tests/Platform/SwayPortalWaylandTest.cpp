// Under a real headless sway 1.7 with another desktop's GlobalShortcuts portal installed
// (xdg-desktop-portal falls back to KDE's backend there): the program tries the portal, which
// refuses, and its hotkeys go to the X grab; sway's nop binding of the README still pastes the
// shot's path into the native terminal in front, since sway's binding events are heard
// whatever holds the keys. One sway and portal for the whole file.
#include "CompositorChecks.h"

#include "Platform/HotkeyTriggers.h"

namespace {

class SwayWithKdePortal : public CompositorTest<WaylandCompositor::Kind::sway> {
protected:
    static void SetUpTestSuite()
    {
        compositor = new WaylandCompositor(WaylandCompositor::Kind::sway);
        if (compositor->start()) {
            compositor->exportToProcess();
            compositor->startPortal();
        }
    }
};

TEST_F(SwayWithKdePortal, ThePortalRefusesAndTheNopBindingStillPastesIntoANativeTerminal)
{
    CompositorChecks::RunningProgram program(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilWatching()) << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("热键 GlobalShortcuts 门户"))) << program.log().toStdString();
    ASSERT_TRUE(program.waitForLog(QStringLiteral("Wayland 会话：GlobalShortcuts 门户 不再可用（会话没有打开："), TestEnv::neverMs))
        << program.log().toStdString();
    EXPECT_TRUE(program.log().contains(QStringLiteral("热键改用 XGrabKey"))) << program.log().toStdString();

    TestWindowProcess terminal;
    ASSERT_TRUE(terminal.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                               QStringLiteral("foot")));
    ASSERT_TRUE(terminal.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs));
    const QString shot = CompositorChecks::captureANativeCopy(*compositor, program);
    ASSERT_FALSE(shot.isEmpty()) << program.log().toStdString();

    CompositorChecks::swayBindingsTypeTheToken(*compositor, program, terminal, shot, {{"nop", HotkeyTriggers::swayPasteCommand()}});
    EXPECT_TRUE(program.stop());
}

} // namespace
